/*
 * Tests for command-line parsing into RenderOptions, driven through parseRenderOptions with an
 * argv built from plain strings. The parseArgs helper turns a string list into argv, and parseOk
 * also expects success. The tests cover defaults, the output file name derived from the input,
 * long, short and "=" spellings, the output format chosen from the file extension, listing modes
 * that need no MIDI file, per-layer programs and settings, and refusals whose error text names the
 * reason. The last two tests cover --max-length units and the strict parseNumber and parseInteger
 * helpers.
 */
#include "tools/render_options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace morvel::render {
namespace {

// Takes args by value so it can prepend a program name; the parser treats the first entry as that
// name, which is why "morvel-render" never counts as a MIDI file. The c_str pointers in argv stay
// valid because args is not modified again before parseRenderOptions returns.
bool parseArgs(std::vector<std::string> args, RenderOptions& options, std::string& error) {
    args.insert(args.begin(), "morvel-render");
    std::vector<const char*> argv;
    for (const std::string& a : args) argv.push_back(a.c_str());
    return parseRenderOptions(static_cast<int>(argv.size()), argv.data(), options, error);
}

// Uses EXPECT rather than ASSERT, so a failed parse is reported with its error text but the
// options are still returned and the calling test carries on.
RenderOptions parseOk(std::vector<std::string> args) {
    RenderOptions options;
    std::string error;
    EXPECT_TRUE(parseArgs(std::move(args), options, error)) << error;
    return options;
}

TEST(RenderOptions, DefaultsRenderAt44100WithBlocksOf512IntoAWavBesideTheInput) {
    // With no -o, the output is the input path with its extension swapped for .wav.
    const RenderOptions o = parseOk({"songs/tune.mid"});
    EXPECT_EQ(o.input, "songs/tune.mid");
    EXPECT_EQ(o.output, "songs/tune.wav");
    EXPECT_EQ(o.sampleRate, 44100);
    EXPECT_EQ(o.blockSize, 512);
    EXPECT_EQ(o.format, audio::SampleFormat::Float32);
    EXPECT_DOUBLE_EQ(o.tailSeconds, 10.0);
    EXPECT_TRUE(o.program.empty());
    ASSERT_EQ(o.effectiveLayers().size(), 1u);
    // The mask has one bit per MIDI channel, so 0xFFFF means all 16 channels.
    EXPECT_EQ(o.effectiveLayers()[0].channelMask, 0xFFFF);
}

TEST(RenderOptions, DefaultOutputNameReplacesOnlyTheFileExtension) {
    // The extension is whatever follows the last dot in the final path component: a dot in a
    // directory name is ignored, an uppercase .MID is still replaced, and a leading dot as in
    // ".hidden" is not an extension.
    EXPECT_EQ(parseOk({"tune"}).output, "tune.wav");
    EXPECT_EQ(parseOk({"my.dir/tune"}).output, "my.dir/tune.wav");
    EXPECT_EQ(parseOk({"a.b.MID"}).output, "a.b.wav");
    EXPECT_EQ(parseOk({".hidden"}).output, ".hidden.wav");
}

TEST(RenderOptions, EveryOptionInBothSpellings) {
    // Mixes --name=value, --name value and short forms. "--gain -6" shows that a value beginning
    // with a dash is taken as the option's value, not as another option.
    const RenderOptions o = parseOk({"in.mid", "--output=out.flac", "-p", "smoky topaz", "--set", "Reverb Wet=0.3",
                                     "-s", "80=0.5", "--rate=48000", "-b", "64", "--format", "16", "--tail=2.5",
                                     "--gain", "-6", "--plugin", "/x/Z.so", "-q", "--verbose"});
    EXPECT_EQ(o.output, "out.flac");
    EXPECT_EQ(o.program, "smoky topaz");
    EXPECT_EQ(o.settings, (std::vector<std::string>{"Reverb Wet=0.3", "80=0.5"}));
    EXPECT_EQ(o.sampleRate, 48000);
    EXPECT_EQ(o.blockSize, 64);
    EXPECT_EQ(o.format, audio::SampleFormat::Pcm16);
    EXPECT_DOUBLE_EQ(o.tailSeconds, 2.5);
    EXPECT_DOUBLE_EQ(o.gainDb, -6.0);
    EXPECT_EQ(o.plugin, "/x/Z.so");
    EXPECT_TRUE(o.quiet);
    EXPECT_TRUE(o.verbose);
}

TEST(RenderOptions, FlacDefaultsTo24BitPcm) {
    // The .FLAC extension is matched regardless of case and switches the default format to 24-bit
    // PCM. A .wav output reaches the same format only through an explicit -f 24.
    EXPECT_EQ(parseOk({"in.mid", "-o", "out.FLAC"}).format, audio::SampleFormat::Pcm24);
    EXPECT_EQ(parseOk({"in.mid", "-o", "out.wav", "-f", "24"}).format, audio::SampleFormat::Pcm24);
}

TEST(RenderOptions, ListingNeedsNoMidiFile) {
    // --program 3 is accepted here with no input file, and rendering() reports false, so only the
    // listing and info actions apply.
    const RenderOptions o = parseOk({"--list-programs", "--list-params", "--info", "--program", "3"});
    EXPECT_FALSE(o.rendering());
    EXPECT_TRUE(o.listPrograms && o.listParams && o.info);
    EXPECT_TRUE(parseOk({"--help"}).help);
}

TEST(RenderOptions, LayersTakeChannelsAProgramAndTheSettingsThatFollowThem) {
    // Settings given before the first --layer go to o.settings. A --set after a --layer attaches
    // to that layer. In "all:1: crystal pad" only the first colon separates channels from program,
    // so the program keeps its inner colon and space.
    const RenderOptions o = parseOk({"in.mid", "--program", "7", "--set", "Panning=0.5", "--layer", "1:crystal pad",
                                     "--set", "Reverb Wet=0.2", "--layer", "2,3,16", "--layer", "all:1: crystal pad"});
    const std::vector<LayerRequest> layers = o.effectiveLayers();
    ASSERT_EQ(layers.size(), 3u);
    EXPECT_EQ(layers[0].channelMask, 0x0001);
    EXPECT_EQ(layers[0].program, "crystal pad");
    EXPECT_EQ(layers[0].settings, (std::vector<std::string>{"Reverb Wet=0.2"}));
    // Channels 2, 3 and 16 set bits 1, 2 and 15: 0x0002 | 0x0004 | 0x8000 = 0x8006.
    EXPECT_EQ(layers[1].channelMask, 0x8006);
    EXPECT_EQ(layers[1].program, "7");  // no program of its own: the --program default
    EXPECT_TRUE(layers[1].settings.empty());
    EXPECT_EQ(layers[2].channelMask, 0xFFFF);
    EXPECT_EQ(layers[2].program, "1: crystal pad");
    EXPECT_EQ(o.settings, (std::vector<std::string>{"Panning=0.5"}));  // shared by all three
}

struct BadCase {
    std::vector<std::string> args;
    const char* message;
};

TEST(RenderOptions, BadCommandLinesAreRefusedWithTheReason) {
    // Each message only needs to appear somewhere in the error text, so it can be a fragment of
    // the full sentence.
    const BadCase cases[] = {
        {{}, "no MIDI file"},
        {{"a.mid", "b.mid"}, "more than one MIDI file"},
        {{"--frobnicate", "a.mid"}, "unknown option '--frobnicate'"},
        {{"a.mid", "--rate"}, "--rate needs a value"},
        {{"a.mid", "--rate", "44.1k"}, "whole number of Hz"},
        {{"a.mid", "--rate", "4000"}, "out of range"},
        {{"a.mid", "--rate", "999999999999999999999"}, "whole number"},
        {{"a.mid", "--block", "0"}, "out of range"},
        {{"a.mid", "--block", "8193"}, "out of range"},
        {{"a.mid", "--tail", "-1"}, "out of range"},
        {{"a.mid", "--tail", "nan"}, "number of seconds"},
        {{"a.mid", "--tail", "inf"}, "number of seconds"},
        {{"a.mid", "--gain", "30"}, "out of range"},
        {{"a.mid", "--gain", "1e999"}, "number of decibels"},
        {{"a.mid", "--format", "8"}, "float, 16 or 24"},
        {{"a.mid", "-o", "out.mp3"}, ".wav or .flac"},
        {{"a.mid", "-o", "out.flac", "-f", "float"}, "FLAC stores"},
        {{"a.mid", "-o", ""}, "needs a file name"},
        {{"a.mid", "--set", "Reverb Wet"}, "NAME=VALUE"},
        {{"a.mid", "--program", " "}, "number or a name"},
        {{"a.mid", "--layer", "17:pad"}, "1 to 16"},
        {{"a.mid", "--layer", "0"}, "1 to 16"},
        {{"a.mid", "--layer", "1,,2:pad"}, "1 to 16"},
        {{"a.mid", "--quiet=yes"}, "takes no value"},
        {{"-o", "x.wav"}, "no MIDI file to render"},
    };
    for (const BadCase& c : cases) {
        std::string joined;
        // The brackets make empty arguments, such as the "" after -o, visible in the failure
        // trace.
        for (const std::string& a : c.args) joined += "[" + a + "]";
        SCOPED_TRACE(joined);
        // Fresh options and error for each case, so one refusal cannot leak state into the next.
        RenderOptions options;
        std::string error;
        EXPECT_FALSE(parseArgs(c.args, options, error));
        EXPECT_NE(error.find(c.message), std::string::npos) << "error was: " << error;
    }
}

TEST(RenderOptions, MaxLengthTakesSecondsMinutesOrHoursAndProgramChangesAreDroppedByDefault) {
    const RenderOptions defaults = parseOk({"a.mid"});
    EXPECT_DOUBLE_EQ(defaults.maxLengthSeconds, 6 * 3600.0);
    EXPECT_FALSE(defaults.followProgramChanges);
    EXPECT_TRUE(parseOk({"a.mid", "--follow-program-changes"}).followProgramChanges);

    struct Case { const char* text; double seconds; };  // seconds < 0: refused
    // Accepted units are none (seconds), s, m, min and h, with an optional space; 1.5h = 90 min =
    // 5400 s. 24h (86400 s) is the accepted upper bound while 25h is refused; zero, negatives,
    // "hours", a bare unit and an empty value are also refused.
    const Case cases[] = {
        {"600", 600}, {"90s", 90}, {"90 min", 5400}, {"90m", 5400}, {"1.5h", 5400}, {"24h", 86400},
        {"0", -1},    {"-1h", -1}, {"25h", -1},      {"8 hours", -1}, {"h", -1},   {"", -1},
    };
    for (const Case& c : cases) {
        RenderOptions options;
        std::string error;
        const bool ok = parseArgs({"a.mid", "--max-length", c.text}, options, error);
        EXPECT_EQ(ok, c.seconds >= 0) << c.text << ": " << error;
        if (ok) {
            EXPECT_DOUBLE_EQ(options.maxLengthSeconds, c.seconds) << c.text;
        } else {
            // Every --max-length refusal must name the option in its message.
            EXPECT_NE(error.find("--max-length"), std::string::npos) << error;
        }
    }
}

TEST(RenderOptions, StrictNumbers) {
    double d = 0;
    EXPECT_TRUE(parseNumber(" 0.25 ", d));
    EXPECT_DOUBLE_EQ(d, 0.25);
    EXPECT_TRUE(parseNumber("-1e-3", d));
    // parseNumber tolerates surrounding spaces but refuses leading or trailing junk, NaN,
    // infinities, values that overflow a double such as 1e400, and a comma as decimal separator.
    for (const char* bad : {"", "0.5x", "x0.5", "nan", "-inf", "1e400", "0,5"}) EXPECT_FALSE(parseNumber(bad, d)) << bad;
    int64_t i = 0;
    EXPECT_TRUE(parseInteger("42", i));
    EXPECT_EQ(i, 42);
    // parseInteger accepts only plain decimal digits that fit in int64_t; fractions, hex prefixes,
    // trailing letters and overflow are all refused.
    for (const char* bad : {"", "4.0", "0x10", "12a", "99999999999999999999"}) EXPECT_FALSE(parseInteger(bad, i)) << bad;
}

}  // namespace
}  // namespace morvel::render
