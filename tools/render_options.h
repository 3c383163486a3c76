// The command line of morvel-render, parsed into plain values. Names of
// programs and parameters stay text here: only a loaded plug-in can tell
// whether they exist.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/audio_file.h"

namespace morvel::render {

// Exit codes, one per kind of failure, so scripts can tell them apart.
enum ExitCode : int {
    kExitOk = 0,
    kExitFailure = 1,       // the render itself failed
    kExitUsage = 2,         // bad option, value out of range, unknown program or parameter
    kExitInput = 3,         // the MIDI file is missing, unreadable or malformed
    kExitPlugin = 4,        // the plug-in module cannot be loaded or refuses to start
    kExitOutput = 5,        // the output file cannot be written
    kExitInterrupted = 130  // stopped by a signal; no output left behind
};

// Pieces longer than this are refused unless --max-length allows more: a
// file that would run for days is far more likely a mistake than a piece.
constexpr double kDefaultMaxLengthSeconds = 6.0 * 3600.0;
// The most --max-length accepts.
constexpr double kLongestMaxLengthSeconds = 24.0 * 3600.0;

// One plug-in instance with its own program, playing the messages of some MIDI channels.
struct LayerRequest {
    uint16_t channelMask = 0xFFFF;         // bit n: MIDI channel n + 1
    std::string program;                   // number 1..N or factory title; empty keeps the plug-in's choice
    std::vector<std::string> settings;     // "Name=value", applied after the shared ones
};

struct RenderOptions {
    bool help = false;
    bool listPrograms = false;
    bool listParams = false;
    bool info = false;
    bool quiet = false;
    bool verbose = false;

    std::string input;   // MIDI file; empty when only listing
    std::string output;  // defaults to the input with a .wav extension
    std::string plugin;  // empty: ZarnMorvel.so beside the executable

    std::string program;                // for the single layer when no --layer is given
    std::vector<std::string> settings;  // "Name=value" for every layer
    std::vector<LayerRequest> layers;      // empty: one layer on all channels

    int32_t sampleRate = 44100;
    int32_t blockSize = 512;
    audio::SampleFormat format = audio::SampleFormat::Float32;
    bool formatGiven = false;
    double tailSeconds = 10.0;
    double gainDb = 0.0;
    bool followProgramChanges = false;  // by default the file's program changes are dropped
    double maxLengthSeconds = kDefaultMaxLengthSeconds;  // longer pieces are refused

    bool rendering() const { return !input.empty(); }
    // The layers to build: the given ones, or one on every channel.
    std::vector<LayerRequest> effectiveLayers() const;
};

// Parses argv (argv[0] is skipped). On failure returns false with a message
// that names the offending option.
bool parseRenderOptions(int argc, const char* const* argv, RenderOptions& options, std::string& error);

// "1", "1,2,10", "all" (channels as musicians count them, 1..16).
bool parseChannelList(const std::string& text, uint16_t& mask, std::string& error);

// Strict number parsing: the whole text must be the number, and it must be finite.
bool parseNumber(const std::string& text, double& value);
bool parseInteger(const std::string& text, int64_t& value);

// A length of time: seconds, or a number with s, min or h ("90", "90s", "1.5h").
bool parseDuration(const std::string& text, double& seconds);

std::string usageText();

}  // namespace morvel::render
