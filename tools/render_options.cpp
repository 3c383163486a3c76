/*
 * Reads the command line into RenderOptions, checking each value as it is read and then checking
 * the options against each other. Arguments are handled left to right: a "--name=value" form or
 * the next argument supplies each value, and a --set binds to the latest --layer seen before it.
 * After the loop, help stops all further checks; otherwise a mode is required, a missing output
 * name is derived from the input, and the sample format is checked against the output's file type.
 * The number parsers here are shared with plugin_control.cpp, and they accept only text they
 * consume completely. usageText holds the help printed for --help.
 */
#include "tools/render_options.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>

namespace morvel::render {

namespace {

// Bounds for --rate, --block, --tail and --gain; all of them are inclusive, as the comparisons
// below use < and >.
constexpr int32_t kMinSampleRate = 8000;
constexpr int32_t kMaxSampleRate = 192000;
constexpr int32_t kMaxBlockSize = 8192;
constexpr double kMaxTailSeconds = 3600.0;
constexpr double kMinGainDb = -120.0;
constexpr double kMaxGainDb = 24.0;

// Strips spaces and tabs only; blank text becomes empty.
std::string trim(const std::string& text) {
    const size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return "";
    const size_t last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

// Replaces the extension of the last path part with ".wav": "songs/piece.mid" becomes
// "songs/piece.wav", "dir.v2/track" becomes "dir.v2/track.wav" because the dot lies before the
// last '/', and ".hidden" becomes ".hidden.wav". Only '/' counts as a separator.
std::string defaultOutputFor(const std::string& input) {
    const size_t slash = input.find_last_of('/');
    const size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    const size_t dot = input.find_last_of('.');
    // A leading dot starts a hidden name, not an extension.
    const bool hasExtension = dot != std::string::npos && dot > nameStart;
    return (hasExtension ? input.substr(0, dot) : input) + ".wav";
}

// Always returns false, so each caller can fail in one statement.
bool rangeError(std::string& error, const std::string& option, const std::string& text, const std::string& range) {
    error = option + " " + text + " is out of range (" + range + ")";
    return false;
}

}  // namespace

// Without any --layer there is one layer with a default LayerRequest and the global program.
// Otherwise each layer that gives no program of its own takes --program, which may itself be
// empty.
std::vector<LayerRequest> RenderOptions::effectiveLayers() const {
    if (layers.empty()) {
        LayerRequest all;
        all.program = program;
        return {all};
    }
    std::vector<LayerRequest> result = layers;
    for (LayerRequest& layer : result)
        if (layer.program.empty()) layer.program = program;
    return result;
}

// The whole trimmed text must be consumed, and overflow (ERANGE), infinity and NaN are refused.
// errno is cleared first because strtod only ever sets it. " 0.5 " is accepted, while "1e400",
// "nan" and "0.5x" are not.
bool parseNumber(const std::string& text, double& value) {
    const std::string t = trim(text);
    if (t.empty()) return false;
    char* end = nullptr;
    errno = 0;
    const double parsed = std::strtod(t.c_str(), &end);
    if (end != t.c_str() + t.size() || errno == ERANGE || !std::isfinite(parsed)) return false;
    value = parsed;
    return true;
}

// Base 10 only, with the whole text consumed: "+7" is accepted, "7.0" and "0x10" are not, and
// values beyond long long fail with ERANGE.
bool parseInteger(const std::string& text, int64_t& value) {
    const std::string t = trim(text);
    if (t.empty()) return false;
    char* end = nullptr;
    errno = 0;
    const long long parsed = std::strtoll(t.c_str(), &end, 10);
    if (end != t.c_str() + t.size() || errno == ERANGE) return false;
    value = parsed;
    return true;
}

// The number is the leading run of digits, dots, signs and exponent letters, and the unit is the
// trimmed rest: "90min" is 90 × 60 = 5400 s, "8h" is 28800 s, "1e3s" is 1000 s and a bare "600" is
// 600 s. Units are case-sensitive, so "8H" fails. Negative values pass here, and the caller
// rejects them.
bool parseDuration(const std::string& text, double& seconds) {
    const std::string t = trim(text);
    const size_t unitStart = t.find_first_not_of("0123456789.+-eE");
    const std::string number = t.substr(0, unitStart);
    const std::string unit = unitStart == std::string::npos ? "" : trim(t.substr(unitStart));
    double value = 0;
    if (!parseNumber(number, value)) return false;
    double scale = 0;
    if (unit.empty() || unit == "s" || unit == "sec")
        scale = 1.0;
    else if (unit == "m" || unit == "min")
        scale = 60.0;
    else if (unit == "h")
        scale = 3600.0;
    else
        return false;
    seconds = value * scale;
    return true;
}

// "all" or "*" sets all 16 bits. Otherwise each comma-separated channel from 1 to 16 sets bit
// channel-1: "2,3" gives binary 110, which is 6. Repeats are harmless, but an empty item such as
// the end of "1," fails.
bool parseChannelList(const std::string& text, uint16_t& mask, std::string& error) {
    const std::string t = trim(text);
    if (t == "all" || t == "*") {
        mask = 0xFFFF;
        return true;
    }
    // The mask starts at 0, so a failure part way through leaves only the channels read so far.
    mask = 0;
    size_t start = 0;
    while (true) {
        const size_t comma = t.find(',', start);
        const std::string item = t.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        int64_t channel = 0;
        if (!parseInteger(item, channel) || channel < 1 || channel > 16) {
            error = "MIDI channel '" + trim(item) + "' is not a number from 1 to 16";
            return false;
        }
        mask = static_cast<uint16_t>(mask | (1u << (channel - 1)));
        if (comma == std::string::npos) return true;
        start = comma + 1;
    }
}

bool parseRenderOptions(int argc, const char* const* argv, RenderOptions& options, std::string& error) {
    // Starting from a value-initialised RenderOptions means nothing survives from an earlier call.
    options = RenderOptions{};
    bool outputGiven = false;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i] ? argv[i] : "";
        std::string inlineValue;
        bool hasInlineValue = false;
        // Only "--" options can carry "=value"; "-o=x" is not split, matches no option and is
        // reported as unknown.
        if (arg.rfind("--", 0) == 0) {
            // The split happens at the first '=', so "--set=A=0.5" carries the inline value
            // "A=0.5".
            const size_t eq = arg.find('=');
            if (eq != std::string::npos) {
                inlineValue = arg.substr(eq + 1);
                arg = arg.substr(0, eq);
                hasInlineValue = true;
            }
        }
        // The option's value: after '=' or in the next argument.
        auto value = [&](std::string& out) {
            if (hasInlineValue) {
                out = inlineValue;
                return true;
            }
            if (i + 1 >= argc || argv[i + 1] == nullptr) {
                error = arg + " needs a value";
                return false;
            }
            out = argv[++i];
            return true;
        };
        // A flag given an inline value, such as "--quiet=1", is an error rather than being
        // ignored.
        auto flag = [&](bool& target) {
            if (hasInlineValue) {
                error = arg + " takes no value";
                return false;
            }
            target = true;
            return true;
        };
        std::string text;

        if (arg == "-h" || arg == "--help") {
            if (!flag(options.help)) return false;
        } else if (arg == "--list-programs") {
            if (!flag(options.listPrograms)) return false;
        } else if (arg == "--list-params") {
            if (!flag(options.listParams)) return false;
        } else if (arg == "--info") {
            if (!flag(options.info)) return false;
        } else if (arg == "-q" || arg == "--quiet") {
            if (!flag(options.quiet)) return false;
        } else if (arg == "-v" || arg == "--verbose") {
            if (!flag(options.verbose)) return false;
        } else if (arg == "--follow-program-changes") {
            if (!flag(options.followProgramChanges)) return false;
        } else if (arg == "--max-length") {
            if (!value(text)) return false;
            double seconds = 0;
            if (!parseDuration(text, seconds)) {
                error = "--max-length expects a length such as 8h, 90min or 600 (seconds), got '" + text + "'";
                return false;
            }
            // kLongestMaxLengthSeconds comes from the header; the message describes it as 24
            // hours.
            if (seconds <= 0 || seconds > kLongestMaxLengthSeconds)
                return rangeError(error, "--max-length", text, "more than 0, at most 24 hours");
            options.maxLengthSeconds = seconds;
        } else if (arg == "-o" || arg == "--output") {
            if (!value(options.output)) return false;
            if (options.output.empty()) {
                error = "--output needs a file name";
                return false;
            }
            outputGiven = true;
        } else if (arg == "--plugin") {
            if (!value(options.plugin)) return false;
            if (options.plugin.empty()) {
                error = "--plugin needs a file name";
                return false;
            }
        } else if (arg == "-p" || arg == "--program") {
            if (!value(text)) return false;
            // The program is stored as trimmed text; it is not checked against the plug-in's
            // programs here.
            options.program = trim(text);
            if (options.program.empty()) {
                error = "--program needs a number or a name";
                return false;
            }
        } else if (arg == "-s" || arg == "--set") {
            if (!value(text)) return false;
            // Only the presence of '=' is checked now; applySetting checks the full setting later.
            if (text.find('=') == std::string::npos) {
                error = "--set expects NAME=VALUE, got '" + text + "'";
                return false;
            }
            // A setting after a --layer belongs to that layer; before any, to all of them.
            if (options.layers.empty())
                options.settings.push_back(text);
            else
                options.layers.back().settings.push_back(text);
        } else if (arg == "--layer") {
            if (!value(text)) return false;
            LayerRequest layer;
            // "2,3:crystal pad" gives channels 2 and 3 and the program "crystal pad". Without a
            // colon, substr(0, npos) is the whole text and the program stays empty, so
            // effectiveLayers fills it in.
            const size_t colon = text.find(':');
            if (!parseChannelList(text.substr(0, colon), layer.channelMask, error)) {
                // parseChannelList's message is prefixed with the whole layer text.
                error = "--layer " + text + ": " + error;
                return false;
            }
            if (colon != std::string::npos) layer.program = trim(text.substr(colon + 1));
            options.layers.push_back(layer);
        } else if (arg == "-r" || arg == "--rate") {
            if (!value(text)) return false;
            int64_t rate = 0;
            if (!parseInteger(text, rate)) {
                error = "--rate expects a whole number of Hz, got '" + text + "'";
                return false;
            }
            // A value of 0 or a negative rate also ends here, not in the parse error above,
            // because it parses as an integer.
            if (rate < kMinSampleRate || rate > kMaxSampleRate)
                return rangeError(error, "--rate", text, std::to_string(kMinSampleRate) + " to " + std::to_string(kMaxSampleRate) + " Hz");
            options.sampleRate = static_cast<int32_t>(rate);
        } else if (arg == "-b" || arg == "--block") {
            if (!value(text)) return false;
            int64_t block = 0;
            if (!parseInteger(text, block)) {
                error = "--block expects a whole number of samples, got '" + text + "'";
                return false;
            }
            if (block < 1 || block > kMaxBlockSize)
                return rangeError(error, "--block", text, "1 to " + std::to_string(kMaxBlockSize) + " samples");
            options.blockSize = static_cast<int32_t>(block);
        } else if (arg == "-f" || arg == "--format") {
            if (!value(text)) return false;
            // formatGiven is recorded so that the FLAC default below leaves an explicit choice
            // alone.
            if (!audio::parseSampleFormat(text, options.format)) {
                error = "--format expects float, 16 or 24, got '" + text + "'";
                return false;
            }
            options.formatGiven = true;
        } else if (arg == "-t" || arg == "--tail") {
            if (!value(text)) return false;
            double tail = 0;
            if (!parseNumber(text, tail)) {
                error = "--tail expects a number of seconds, got '" + text + "'";
                return false;
            }
            // Negative tails are refused; 0 is allowed.
            if (tail < 0 || tail > kMaxTailSeconds) return rangeError(error, "--tail", text, "0 to 3600 seconds");
            options.tailSeconds = tail;
        } else if (arg == "-g" || arg == "--gain") {
            if (!value(text)) return false;
            double gain = 0;
            if (!parseNumber(text, gain)) {
                error = "--gain expects a number of decibels, got '" + text + "'";
                return false;
            }
            if (gain < kMinGainDb || gain > kMaxGainDb) return rangeError(error, "--gain", text, "-120 to +24 dB");
            options.gainDb = gain;
        } else if (arg.size() > 1 && arg[0] == '-') {
            error = "unknown option '" + arg + "'";
            return false;
        } else {
            // Only one input file is allowed, and a second one is reported together with the
            // first.
            if (!options.input.empty()) {
                error = "more than one MIDI file given ('" + options.input + "' and '" + arg + "')";
                return false;
            }
            if (arg.empty()) {
                error = "empty MIDI file name";
                return false;
            }
            options.input = arg;
        }
    }

    // --help skips every later check, so it works even without a MIDI file.
    if (options.help) return true;
    // --output makes sense only when a file is rendered.
    if (!options.rendering() && outputGiven) {
        error = "--output given but no MIDI file to render";
        return false;
    }
    // The listing and info modes work without a MIDI file.
    if (!options.rendering() && !options.listPrograms && !options.listParams && !options.info) {
        error = "no MIDI file given";
        return false;
    }
    // The output name is derived only when none was given.
    if (options.rendering() && !outputGiven) options.output = defaultOutputFor(options.input);
    if (options.rendering()) {
        audio::FileType type{};
        // The output's extension decides its file type; fileTypeForPath writes its own message on
        // failure.
        if (!audio::fileTypeForPath(options.output, type, error)) return false;
        // FLAC has no float samples: it defaults to 24 bits, WAV to 32-bit float.
        if (type == audio::FileType::Flac && !options.formatGiven) options.format = audio::SampleFormat::Pcm24;
        // Reached only when float was asked for explicitly, since the default has already been
        // changed to 24 bits for FLAC.
        if (type == audio::FileType::Flac && options.format == audio::SampleFormat::Float32) {
            error = "FLAC stores 16- or 24-bit PCM only: use --format 16 or --format 24";
            return false;
        }
    }
    return true;
}

// Printed as it stands from a raw string literal; the rate and block ranges it quotes match
// kMinSampleRate, kMaxSampleRate and kMaxBlockSize.
std::string usageText() {
    return R"(Usage: morvel-render [options] INPUT.mid [-o OUTPUT.wav|.flac]
       morvel-render [--program P] [--set NAME=VALUE]... --list-programs | --list-params | --info

Renders a Standard MIDI File (format 0 or 1) through the Morvel plug-in.

Sound:
  -p, --program P        program number 1..64 or factory title ("crystal pad")
  -s, --set NAME=VALUE   set a parameter by name (any case) or index; repeatable.
                         A plain number from 0 to 1 is the normalised value, as
                         a host sends it ("Reverb Time=1" is the longest time,
                         5 s). With a unit it is a value in that unit:
                           %        any parameter, 0..100% of its range
                                    ("Reverb Wet=30%")
                           s, ms    "Reverb Time" 0.1..10 s ("Reverb Time=1s"),
                                    "Attack", "Decay", "Release" 0..1 s
                           Hz       "Vib. Freq" 0.01..20 Hz
                           dB       "Sustain", "Volume Minor" up to 0 dB,
                                    "Volume Major" up to +12 dB
                           x        "A Freq Mult" 1..4
                         A plain number above 1 is read in the parameter's unit
                         where it has one ("Reverb Time=2.5" is 2.5 s)
      --layer CH:P       one more plug-in instance with program P, playing MIDI
                         channels CH ("1", "2,3" or "all"); layers are mixed.
                         A --set after a --layer applies to that layer only
      --follow-program-changes
                         obey the file's program changes; by default they are
                         dropped (their numbers are General MIDI instruments
                         in most files, not programs of this bank) and the
                         programs chosen here play throughout
  -g, --gain DB          gain applied to the mix (default 0)
Output:
  -o, --output PATH      .wav or .flac (default: INPUT with .wav)
  -f, --format F         float, 24 or 16 (default: float for WAV, 24 for FLAC)
  -r, --rate HZ          sample rate, 8000..192000 (default 44100)
  -b, --block N          host block size, 1..8192 (default 512)
  -t, --tail SECONDS     render up to this long past the last event, stopping
                         once the output has been silent for 2 s (default 10)
      --max-length T     refuse pieces longer than T (default 6h; at most 24h).
                         A WAV that would pass 4 GiB is written as RF64
Information:
      --list-programs    program numbers and names
      --list-params      index, name, value, display and label of every parameter
      --info             what the module reports about itself
      --plugin PATH      module to load (default: ZarnMorvel.so beside this program)
  -q, --quiet            no progress bar and no summary
  -v, --verbose          also show settings, events and timing details
  -h, --help             this text

Exit status: 0 done, 1 render failed, 2 bad command line (unknown program or
parameter, value out of range, output that would replace the MIDI file),
3 unusable MIDI file (also: longer than --max-length), 4 plug-in not loadable,
5 output not writable (disk full, file size limit), 130 interrupted by a
signal. A failed or interrupted run leaves no output file.
)";
}

}  // namespace morvel::render
