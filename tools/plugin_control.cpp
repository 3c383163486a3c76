#include "tools/plugin_control.h"

#include <cctype>
#include <vector>

#include "tools/render_options.h"

namespace morvel::render {

namespace {

std::string lowercase(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

std::string trim(const std::string& text) {
    const size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return "";
    const size_t last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

bool allDigits(const std::string& text) {
    if (text.empty()) return false;
    for (char c : text)
        if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    return true;
}

int32_t programCount(host::PluginHost& plugin) { return plugin.effect() ? plugin.effect()->numPrograms : 0; }
int32_t parameterCount(host::PluginHost& plugin) { return plugin.effect() ? plugin.effect()->numParams : 0; }

// Program names are at most 23 characters: a longer title was cut to fit.
constexpr size_t kMaxProgramName = 23;

}  // namespace

std::string programTitle(const std::string& name) {
    size_t i = 0;
    while (i < name.size() && std::isdigit(static_cast<unsigned char>(name[i]))) ++i;
    if (i > 0 && i + 2 < name.size() && name[i] == ':' && name[i + 1] == ' ') return name.substr(i + 2);
    return name;
}

bool findProgram(host::PluginHost& plugin, const std::string& text, int32_t& index, std::string& error) {
    const std::string query = trim(text);
    const int32_t count = programCount(plugin);
    if (allDigits(query)) {
        int64_t number = 0;
        if (!parseInteger(query, number) || number < 1 || number > count) {
            error = "program " + query + " is out of range (1 to " + std::to_string(count) + ")";
            return false;
        }
        index = static_cast<int32_t>(number - 1);
        return true;
    }
    const std::string wanted = lowercase(query);
    std::vector<std::string> similar;
    for (int32_t i = 0; i < count; ++i) {
        const std::string name = plugin.programNameIndexed(i);
        const std::string lowerName = lowercase(trim(name));
        const std::string title = lowercase(trim(programTitle(name)));
        const bool cut = name.size() == kMaxProgramName;
        const std::string typedFull = lowercase(std::to_string(i + 1) + ": " + query);
        if (wanted == title || wanted == lowerName ||
            (cut && (typedFull.substr(0, kMaxProgramName) == lowerName || wanted.substr(0, kMaxProgramName) == lowerName))) {
            index = i;
            return true;
        }
        if (!wanted.empty() && title.find(wanted) != std::string::npos) similar.push_back(name);
    }
    error = "unknown program \"" + query + "\"";
    if (!similar.empty()) {
        error += "; did you mean";
        for (size_t i = 0; i < similar.size() && i < 5; ++i) error += (i ? ", \"" : " \"") + similar[i] + "\"";
        error += "?";
    } else {
        error += " (--list-programs shows them)";
    }
    return false;
}

bool findParameter(host::PluginHost& plugin, const std::string& text, int32_t& index, std::string& error) {
    const std::string query = trim(text);
    const int32_t count = parameterCount(plugin);
    if (allDigits(query)) {
        int64_t number = 0;
        if (!parseInteger(query, number) || number >= count) {
            error = "parameter index " + query + " is out of range (0 to " + std::to_string(count - 1) + ")";
            return false;
        }
        index = static_cast<int32_t>(number);
        return true;
    }
    const std::string wanted = lowercase(query);
    std::vector<int32_t> matches;
    std::vector<std::string> similar;
    for (int32_t i = 0; i < count; ++i) {
        const std::string name = plugin.paramName(i);
        const std::string lower = lowercase(name);
        if (lower == wanted)
            matches.push_back(i);
        else if (!wanted.empty() && lower.find(wanted) != std::string::npos)
            similar.push_back(name);
    }
    if (matches.size() == 1) {
        index = matches[0];
        return true;
    }
    if (matches.size() > 1) {
        error = "\"" + query + "\" names " + std::to_string(matches.size()) + " parameters: give an index instead";
        return false;
    }
    error = "unknown parameter \"" + query + "\"";
    if (!similar.empty()) {
        error += "; did you mean";
        for (size_t i = 0; i < similar.size() && i < 5; ++i) error += (i ? ", \"" : " \"") + similar[i] + "\"";
        error += "?";
    } else {
        error += " (--list-params shows them)";
    }
    return false;
}

bool applySetting(host::PluginHost& plugin, const std::string& setting, std::string& error) {
    const size_t eq = setting.rfind('=');
    if (eq == std::string::npos || trim(setting.substr(0, eq)).empty() || trim(setting.substr(eq + 1)).empty()) {
        error = "--set expects NAME=VALUE, got '" + setting + "'";
        return false;
    }
    const std::string name = trim(setting.substr(0, eq));
    const std::string text = trim(setting.substr(eq + 1));
    int32_t index = 0;
    if (!findParameter(plugin, name, index, error)) return false;
    double value = 0;
    if (!parseNumber(text, value)) {
        error = "value '" + text + "' for \"" + name + "\" is not a number";
        return false;
    }
    if (value >= 0.0 && value <= 1.0) {
        plugin.setParameter(index, static_cast<float>(value));
        return true;
    }
    if (plugin.string2Parameter(index, text)) return true;
    error = "value " + text + " for \"" + name + "\" is out of range: give 0 to 1, or a value in the parameter's own unit where it has one";
    return false;
}

}  // namespace morvel::render
