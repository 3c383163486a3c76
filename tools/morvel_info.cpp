// morvel-info: loads a VST 2 instrument module the way a host does and prints
// what it reports about itself, then renders one second with a chord held.
//
//   morvel-info [path/to/ZarnMorvel.so]
//
// Without an argument it looks for ZarnMorvel.so next to its own executable.
#include <unistd.h>

#include <climits>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "host/plugin_host.h"

namespace {

std::string besideExecutable(const char* file) {
    char self[PATH_MAX] = {};
    // readlink does not terminate the text it writes, so the path is built from the returned
    // length; on failure the bare file name is returned.
    const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    if (length <= 0) return file;
    std::string path(self, static_cast<std::size_t>(length));
    const std::size_t slash = path.rfind('/');
    // The folder keeps its trailing slash so the file name can be appended directly; a path with
    // no slash gives an empty folder and thus the bare name.
    const std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    // Installed, the module is in the plug-in folder under the same prefix.
    const std::string beside = folder + file, installed = folder + MORVEL_INSTALLED_MODULE;
    // The installed path is chosen only when nothing is beside the executable and the installed
    // module exists; otherwise the beside path is returned even if it is missing, so a load error
    // names that path.
    return access(beside.c_str(), F_OK) != 0 && access(installed.c_str(), F_OK) == 0 ? installed : beside;
}

// Accumulated across both channels and every block of the render.
struct Level {
    float peak = 0.0f;
    long nonFinite = 0;
};

// Non-finite samples are counted and kept out of the peak, since the absolute value of an infinity
// would otherwise become the peak.
void measure(const std::vector<float>& samples, Level& level) {
    for (float s : samples) {
        if (!std::isfinite(s))
            ++level.nonFinite;
        else
            level.peak = std::fmax(level.peak, std::fabs(s));
    }
}

}  // namespace

int main(int argc, char** argv) {
    // More than one argument, or a help flag as the only argument, prints usage and exits with 2.
    if (argc > 2 || (argc == 2 && (std::string(argv[1]) == "-h" || std::string(argv[1]) == "--help"))) {
        std::fprintf(stderr, "usage: morvel-info [path/to/ZarnMorvel.so]\n");
        return 2;
    }
    const std::string path = argc == 2 ? argv[1] : besideExecutable("ZarnMorvel.so");

    std::string error;
    // On failure the loader fills error, which is printed before exiting with 1.
    auto plugin = morvel::host::PluginHost::load(path, error);
    if (!plugin) {
        std::fprintf(stderr, "morvel-info: %s\n", error.c_str());
        return 1;
    }
    const AEffect& effect = *plugin->effect();
    std::printf("module:      %s\n", path.c_str());
    std::printf("effect name: %s\n", plugin->effectName().c_str());
    std::printf("product:     %s\n", plugin->productString().c_str());
    std::printf("vendor:      %s (version %ld)\n", plugin->vendorString().c_str(),
                static_cast<long>(plugin->dispatch(effGetVendorVersion)));
    std::printf("unique id:   '%s' (%d), version %d, VST %ld\n", morvel::host::fourCharText(effect.uniqueID).c_str(), effect.uniqueID,
                effect.version, static_cast<long>(plugin->dispatch(effGetVstVersion)));
    // The category is asked for twice: once to print it and once to compare it with
    // kPlugCategSynth.
    std::printf("category:    %ld%s\n", static_cast<long>(plugin->dispatch(effGetPlugCategory)),
                plugin->dispatch(effGetPlugCategory) == kPlugCategSynth ? " (instrument)" : "");
    std::printf("audio:       %d in, %d out\n", effect.numInputs, effect.numOutputs);
    std::printf("flags:       0x%x%s%s%s%s\n", static_cast<unsigned>(effect.flags),
                (effect.flags & effFlagsCanReplacing) ? " can-replacing" : "",
                (effect.flags & effFlagsIsSynth) ? " synth" : "", (effect.flags & effFlagsHasClip) ? " clip" : "",
                (effect.flags & effFlagsHasEditor) ? " editor" : "");
    std::printf("programs:    %d, parameters: %d\n", effect.numPrograms, effect.numParams);
    // Each answer is printed as the raw number canDo returns.
    for (const char* capability : {"receiveVstEvents", "receiveVstMidiEvent", "receiveVstTimeInfo", "2in2out",
                                   "sendVstEvents", "bypass"})
        std::printf("canDo %-20s %d\n", capability, plugin->canDo(capability));

    const float sampleRate = 44100.0f;
    const int32_t block = 512;
    // start comes before the program queries, so the current program printed is the one left after
    // the plug-in is opened.
    plugin->start(sampleRate, block);
    std::printf("after open, current program %ld: \"%s\"\n", static_cast<long>(plugin->dispatch(effGetProgram)),
                plugin->programName().c_str());
    for (int32_t p = 0; p < effect.numPrograms; ++p)
        std::printf("  program %2d: %s\n", p, plugin->programNameIndexed(p).c_str());
    // Parameters whose name comes back empty are skipped.
    for (int32_t i = 0; i < effect.numParams; ++i) {
        const std::string name = plugin->paramName(i);
        if (!name.empty())
            std::printf("  param %3d %-16s %-9s %s\n", i, name.c_str(), plugin->paramDisplay(i).c_str(),
                        plugin->paramLabel(i).c_str());
    }

    // One second with a C major chord held from the first sample.
    plugin->sendMidi({morvel::host::midiEvent(0, 0x90, 60, 100), morvel::host::midiEvent(0, 0x90, 64, 100),
                      morvel::host::midiEvent(0, 0x90, 67, 100)});
    std::vector<float> left(block), right(block);
    Level level;
    // done grows by 512 while below 44100, so 87 blocks run (86 x 512 = 44032 is still below),
    // which is 44544 samples, a little over one second.
    for (int32_t done = 0; done < static_cast<int32_t>(sampleRate); done += block) {
        plugin->processReplacing(left.data(), right.data(), block);
        measure(left, level);
        measure(right, level);
        // An empty event list is sent after each block, so the three note-ons go with the first
        // block only; no note-off is ever sent, so the chord stays held.
        plugin->sendMidi({});
    }
    // A peak of 0.5 prints 20 x log10(0.5), about -6.0 dBFS; a zero peak has no logarithm and is
    // reported as silent.
    if (level.peak > 0.0f)
        std::printf("1 s with a chord held: peak %.1f dBFS", 20.0 * std::log10(static_cast<double>(level.peak)));
    else
        std::printf("1 s with a chord held: silent");
    std::printf(", %ld non-finite samples\n", level.nonFinite);
    std::printf("host calls made by the plug-in: %zu\n", plugin->calls().size());

    // effMainsChanged with 0 suspends the plug-in before it is closed.
    plugin->dispatch(effMainsChanged, 0, 0);
    plugin->close();
    // Any non-finite sample makes the exit status 1 even though everything else succeeded.
    return level.nonFinite == 0 ? 0 : 1;
}
