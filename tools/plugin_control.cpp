/*
 * Turns a musician's references to programs and parameters into indexes on a PluginHost, and turns
 * typed "NAME=VALUE" settings into parameter values. applySetting splits the setting at its last
 * '=', resolves the name with findParameter, and reads a number and an optional unit. It then
 * takes one of three paths: it sets a 0..1 value directly, routes a unit value through
 * applyUnitValue and its table of per-parameter rules, or passes the number to the plug-in's
 * string2Parameter. findProgram accepts a 1-based number, a title with or without its "N: "
 * prefix, or the full text of a title the plug-in cut at 23 characters. Each failure fills
 * `error`, and where names contain the query the message suggests up to five of them.
 */
#include "tools/plugin_control.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "tools/render_options.h"

namespace morvel::render {

namespace {

// Each byte goes through unsigned char before tolower, so bytes above 127 are not passed as
// negative values.
std::string lowercase(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// Strips only spaces and tabs; an all-blank string becomes empty.
std::string trim(const std::string& text) {
    const size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return "";
    const size_t last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

// Empty text is not all digits, so an empty query falls through to name matching; a sign such as
// "-1" also makes the text a name.
bool allDigits(const std::string& text) {
    if (text.empty()) return false;
    for (char c : text)
        if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    return true;
}

// With no effect loaded both counts are 0, so name loops find nothing and any number is out of
// range.
int32_t programCount(host::PluginHost& plugin) { return plugin.effect() ? plugin.effect()->numPrograms : 0; }
int32_t parameterCount(host::PluginHost& plugin) { return plugin.effect() ? plugin.effect()->numParams : 0; }

// Program names are at most 23 characters: a longer title was cut to fit.
constexpr size_t kMaxProgramName = 23;

// How a value typed in a unit becomes the parameter's 0..1 value.
enum class UnitMapping {
    Same,       // the value is the unit value (seconds of "Attack")
    TypedText,  // the plug-in's own text entry maps it (its display unit)
    Decibels,   // a gain in dB over `scale`: v = 10^(dB / 20) / scale
};

// One row of kUnitRules; `parameter` is compared with the lower-cased paramName, and `unit` with
// the canonical unit from canonicalUnit.
struct UnitRule {
    const char* parameter;  // lower case
    const char* unit;       // canonical: "s", "hz", "db", "x"
    double low, high;       // accepted range in the unit, both inclusive
    UnitMapping mapping;
    // Divides the linear gain in the Decibels mapping; the other mappings leave it at 1.0.
    double scale;
};

// The units the plug-in's displays show, and the ranges they cover.
constexpr double kMasterGainScale = 3.9810717;  // "Volume Major" 1.0 is +12 dB
// applyUnitValue scans the rows in order and uses the first row that matches both name and unit.
// For example, "Volume Major=12dB" gives 10^(12/20) ≈ 3.981, which divided by 3.981 is 1.0, and
// "Sustain=-6dB" gives 10^(-0.3) ≈ 0.501.
const UnitRule kUnitRules[] = {
    // parameter       unit   low    high    mapping                 scale
    {"attack",         "s",   0.0,   1.0,    UnitMapping::Same,      1.0},
    {"decay",          "s",   0.0,   1.0,    UnitMapping::Same,      1.0},
    {"release",        "s",   0.0,   1.0,    UnitMapping::Same,      1.0},
    {"reverb time",    "s",   0.1,   10.0,   UnitMapping::TypedText, 1.0},
    {"vib. freq",      "hz",  0.01,  20.0,   UnitMapping::TypedText, 1.0},
    {"a freq mult",    "x",   1.0,   4.0,    UnitMapping::TypedText, 1.0},
    {"sustain",        "db",  -HUGE_VAL, 0.0,  UnitMapping::Decibels, 1.0},
    {"volume minor",   "db",  -HUGE_VAL, 0.0,  UnitMapping::Decibels, 1.0},
    {"volume major",   "db",  -HUGE_VAL, 12.0, UnitMapping::Decibels, kMasterGainScale},
};

// The unit as typed, reduced to its canonical name (null when unknown); the
// typed value divided by `divisor` is in that unit.
const char* canonicalUnit(const std::string& typed, double& divisor) {
    // Matching ignores case; "ms" sets `divisor` to 1000, so "250ms" becomes 0.25 s, and "%" is
    // passed back for the caller to handle before the table.
    const std::string u = lowercase(typed);
    divisor = 1.0;
    if (u == "%") return "%";
    if (u == "s" || u == "sec" || u == "second" || u == "seconds") return "s";
    if (u == "ms") {
        divisor = 1000.0;
        return "s";
    }
    if (u == "hz") return "hz";
    if (u == "db") return "db";
    if (u == "x") return "x";
    return nullptr;
}

// Canonical names become display names; "s", "x" and "%" come back unchanged.
std::string unitName(const std::string& unit) {
    if (unit == "hz") return "Hz";
    if (unit == "db") return "dB";
    return unit;
}

// %g keeps six significant digits, enough for messages.
std::string formatNumber(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

std::string quote(const std::string& text) {
    std::string quoted(1, '"');
    quoted += text;
    quoted += '"';
    return quoted;
}

// Every digit a double holds, for the plug-in's own text entry.
std::string exactNumber(double value) {
    char text[40];
    std::snprintf(text, sizeof text, "%.17g", value);
    return text;
}

// The value typed with a unit, turned into the parameter's 0..1 value and set.
bool applyUnitValue(host::PluginHost& plugin, int32_t index, const std::string& name, double number,
                    const std::string& typedUnit, float& requested, std::string& error) {
    // canonicalUnit overwrites `divisor`; it stays 1.0 for every unit except ms.
    double divisor = 1.0;
    const char* canonical = canonicalUnit(typedUnit, divisor);
    const std::string quoted = quote(plugin.paramName(index));
    // An unknown unit fails before any parameter changes.
    if (canonical == nullptr) {
        error = "unknown unit '" + typedUnit + "' in the value for \"" + name + "\": use %, s, ms, Hz, dB or x";
        return false;
    }
    const std::string unit = canonical;
    // A percentage works for any parameter, mapped linearly over 0..1 with both ends inclusive:
    // 30% sets 0.3.
    if (unit == "%") {
        if (number < 0.0 || number > 100.0) {
            error = "value " + formatNumber(number) + "% for " + quoted + " is out of range (0 to 100%)";
            return false;
        }
        requested = static_cast<float>(number / 100.0);
        plugin.setParameter(index, requested);
        return true;
    }
    // Parameters are looked up in the table by their lower-cased names.
    const std::string wanted = lowercase(plugin.paramName(index));
    std::string known;
    for (const UnitRule& rule : kUnitRules) {
        if (wanted != rule.parameter) continue;
        // A row for this parameter in another unit only adds that unit to the message; for example
        // "Reverb Time=2Hz" ends with "given in s or as a percentage, not in Hz".
        if (unit != rule.unit) {
            if (!known.empty()) known += ", ";
            known += unitName(rule.unit);
            continue;
        }
        // The value in the canonical unit: "250ms" becomes 0.25.
        const double t = number / divisor;
        // Both bounds are inclusive; when the low bound is -HUGE_VAL the message says "up to"
        // instead of a lower figure.
        if (t < rule.low || t > rule.high) {
            error = "value " + formatNumber(t) + " " + unitName(unit) + " for " + quoted + " is out of range (" +
                    (std::isfinite(rule.low) ? formatNumber(rule.low) + " to " : "up to ") + formatNumber(rule.high) +
                    " " + unitName(unit) + ")";
            return false;
        }
        switch (rule.mapping) {
            case UnitMapping::Same:
                // The value in seconds is used directly as the 0..1 value: "Attack=0.4s" sets 0.4.
                requested = static_cast<float>(t);
                plugin.setParameter(index, requested);
                return true;
            case UnitMapping::TypedText:
                // `requested` only feeds inertSettingWarning, where a nonzero value keeps the
                // inert check meaningful.
                requested = 1.0f;  // some value: the plug-in maps it
                // The plug-in parses the value at full precision; its return value alone decides
                // success.
                if (plugin.string2Parameter(index, exactNumber(t))) return true;
                error = "the plug-in refused " + formatNumber(t) + " " + unitName(unit) + " for " + quoted;
                return false;
            case UnitMapping::Decibels:
                // The linear gain over `scale`, capped at 1 so a value at the top of the range
                // cannot exceed the parameter's range after rounding.
                requested = static_cast<float>(std::min(1.0, std::pow(10.0, t / 20.0) / rule.scale));
                plugin.setParameter(index, requested);
                return true;
        }
    }
    // Reached when no row matches both name and unit; an empty `known` means the parameter has no
    // rows at all.
    error = quoted + (known.empty() ? " has no unit of its own: give 0 to 1, or a percentage"
                                    : " is given in " + known + " or as a percentage, not in " + unitName(unit));
    return false;
}

// A setting that the plug-in takes but that changes nothing deserves a word.
std::string inertSettingWarning(host::PluginHost& plugin, int32_t index, float requested) {
    // Returns an empty string when there is nothing to say; the caller runs it after the value is
    // set, because the second check reads the value back.
    const std::string name = plugin.paramName(index);
    if (lowercase(name) == "xd fb r")
        return "\"XD FB R\" has no effect: the cross delay's feedback for both sides is \"XD FB L\"";
    // A parameter is reported only when a nonzero request reads back as 0, has an empty display
    // and is named exactly "(hidden)", with case significant here.
    if (requested != 0.0f && plugin.getParameter(index) == 0.0f && plugin.paramDisplay(index).empty() &&
        name == "(hidden)")
        return "parameter " + std::to_string(index) + " is inert: setting it has no effect";
    return "";
}

}  // namespace

// Strips the prefix only when at least one digit, ": " and at least one more character are
// present: "12: Pad" becomes "Pad", while "12: " and ": Pad" come back unchanged.
std::string programTitle(const std::string& name) {
    size_t i = 0;
    while (i < name.size() && std::isdigit(static_cast<unsigned char>(name[i]))) ++i;
    if (i > 0 && i + 2 < name.size() && name[i] == ':' && name[i + 1] == ' ') return name.substr(i + 2);
    return name;
}

bool findProgram(host::PluginHost& plugin, const std::string& text, int32_t& index, std::string& error) {
    // The query is trimmed first, so surrounding blanks never prevent a match.
    const std::string query = trim(text);
    const int32_t count = programCount(plugin);
    // Numbers count from 1; "0", anything above the count and digit strings too long for
    // parseInteger all give the range message.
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
        // Names are compared trimmed and lower-cased, both whole and without their "N: " prefix.
        const std::string lowerName = lowercase(trim(name));
        const std::string title = lowercase(trim(programTitle(name)));
        // A name of exactly 23 characters is treated as cut.
        const bool cut = name.size() == kMaxProgramName;
        // Rebuilds "N: query", so a full title typed without its number still matches a cut name
        // on its first 23 characters.
        const std::string typedFull = lowercase(std::to_string(i + 1) + ": " + query);
        // The first program in index order that matches wins.
        if (wanted == title || wanted == lowerName ||
            (cut && (typedFull.substr(0, kMaxProgramName) == lowerName || wanted.substr(0, kMaxProgramName) == lowerName))) {
            index = i;
            return true;
        }
        // Suggestions come from substring matches on the title part only.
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

// Parameter indexes count from 0, unlike program numbers.
bool findParameter(host::PluginHost& plugin, const std::string& text, int32_t& index, std::string& error) {
    const std::string query = trim(text);
    const int32_t count = parameterCount(plugin);
    if (allDigits(query)) {
        int64_t number = 0;
        // allDigits already excludes signs, so only the upper bound needs checking.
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
        // Only exact matches, ignoring case, count; two parameters with the same name make the
        // name ambiguous.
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

bool applySetting(host::PluginHost& plugin, const std::string& setting, std::string& error, std::string* warning) {
    // `warning` is cleared first, so every failure leaves it empty.
    if (warning != nullptr) warning->clear();
    // The last '=' splits the text, so "A=B=0.5" has the name "A=B" and the value "0.5".
    const size_t eq = setting.rfind('=');
    if (eq == std::string::npos || trim(setting.substr(0, eq)).empty() || trim(setting.substr(eq + 1)).empty()) {
        error = "--set expects NAME=VALUE, got '" + setting + "'";
        return false;
    }
    const std::string name = trim(setting.substr(0, eq));
    const std::string text = trim(setting.substr(eq + 1));
    int32_t index = 0;
    // The name is resolved before the value is read, so an unknown name is reported even when the
    // value is also bad.
    if (!findParameter(plugin, name, index, error)) return false;

    // A number, then perhaps a unit: "0.3", "30%", "1 s", "-6dB".
    char* end = nullptr;
    // strtod reads the leading number, and `end` marks where the unit begins: in "-6dB" the number
    // is -6 and the unit is "dB"; in "30 %" they are "30" and "%".
    const double number = std::strtod(text.c_str(), &end);
    const std::string numberText = trim(text.substr(0, size_t(end - text.c_str())));
    const std::string unit = trim(text.substr(size_t(end - text.c_str())));
    double value = 0;
    // The unit may hold only letters and '%'; an empty unit passes, because all_of over nothing is
    // true. Text such as "0.5 1" is rejected.
    const bool unitIsWord = std::all_of(unit.begin(), unit.end(), [](char c) {
        return c == '%' || std::isalpha(static_cast<unsigned char>(c));
    });
    // parseNumber checks the number text again, rejecting overflow; `end` equal to the start means
    // no number was read.
    if (end == text.c_str() || !parseNumber(numberText, value) || !std::isfinite(number) || !unitIsWord) {
        error = "value '" + text + "' for \"" + name + "\" is not a number";
        return false;
    }
    float requested = 0.0f;
    if (!unit.empty()) {
        if (!applyUnitValue(plugin, index, name, value, unit, requested, error)) return false;
    } else if (value >= 0.0 && value <= 1.0) {
        requested = static_cast<float>(value);
        plugin.setParameter(index, requested);
    } else if (plugin.string2Parameter(index, numberText)) {
        requested = 1.0f;  // some value outside 0..1: the plug-in mapped it
    } else {
        error = "value " + text + " for \"" + name +
                "\" is out of range: give 0 to 1, a percentage, or a value in the parameter's own unit where it has one";
        return false;
    }
    // The warning is worked out only after the parameter has been set.
    if (warning != nullptr) *warning = inertSettingWarning(plugin, index, requested);
    return true;
}

}  // namespace morvel::render
