// morvel-render run as a user runs it: a separate process with the real module.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sndfile.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/tools/smf_builder.h"

// The POSIX environment block, passed on so the render sees the same environment as this process.
extern char** environ;

namespace morvel::testsupport {
namespace {

namespace fs = std::filesystem;

// What a finished run left behind. exitCode stays -1 when the process could not be started.
struct RunResult {
    int exitCode = -1;
    std::string out;
    std::string err;
};

// Reads a whole file as text. A file that cannot be opened gives an empty string.
std::string slurp(const fs::path& path) {
    std::ifstream stream(path);
    std::stringstream text;
    text << stream.rdbuf();
    return text.str();
}

// `keepIgnored`: a signal this process ignores that the render inherits ignored, as under nohup.
pid_t spawnRender(const std::vector<std::string>& args, const fs::path& out, const fs::path& err,
                  int keepIgnored = 0) {
    // The binary and the module path come first, so any --plugin in args comes later on the
    // command line. The module-load error cases rely on that later one taking effect.
    std::vector<std::string> all = {MORVEL_RENDER_PATH, "--plugin", MORVEL_MODULE_PATH};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // argv points into the strings of all, which live until after the spawn. The list must end
    // with a null pointer.
    for (std::string& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // stdout and stderr go to files opened afresh and truncated at each spawn, so the fixture can
    // reuse the same two paths run after run.
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // As from a terminal: every signal at its default and none blocked, whatever
    // this test inherited (a background job ignores SIGINT, and the render
    // keeps an ignored signal ignored).
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t every, none;
    sigfillset(&every);
    // Leaving keepIgnored out of the set passes on this process's disposition for it, so a signal
    // ignored here stays ignored in the render.
    if (keepIgnored != 0) sigdelset(&every, keepIgnored);
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attributes, &every);
    posix_spawnattr_setsigmask(&attributes, &none);
    // Without these flags posix_spawn disregards the default set and the mask given above.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, MORVEL_RENDER_PATH, &actions, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawn reports failure through its return value, not errno, so only a zero means pid is
    // valid.
    return spawned == 0 ? pid : -1;
}

// Maps a wait status to one number: the exit status for a normal exit, otherwise 1000 plus the
// signal, so a kill by SIGKILL (9) gives 1009.
int exitCodeOf(int status) {
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    return 1000 + WTERMSIG(status);  // killed by a signal: never a valid exit code
}

int waitExit(pid_t pid) {
    int status = 0;
    // -1 when waitpid fails, a value that no exit status or signal code can take.
    if (waitpid(pid, &status, 0) != pid) return -1;
    return exitCodeOf(status);
}

// A run that should end by itself: one that hangs is killed and reported as -2.
int waitExitWithin(pid_t pid, std::chrono::seconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        int status = 0;
        // WNOHANG polls without blocking. A 0 means the child is still running, and the loop
        // sleeps 5 ms between polls until the deadline.
        const pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid) return exitCodeOf(status);
        if (done < 0) return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // The hung process is killed and then reaped, so it leaves no zombie behind.
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    return -2;
}

// A decoded render held as 32-bit floats, whatever the file's own sample format.
struct Audio {
    int sampleRate = 0;
    int channels = 0;
    int64_t frames = 0;
    std::vector<float> samples;  // interleaved
    // Root mean square over every interleaved sample of both channels together. An empty render
    // gives 0 rather than dividing by zero.
    double rms() const {
        double sum = 0;
        for (float s : samples) sum += double(s) * s;
        return samples.empty() ? 0.0 : std::sqrt(sum / double(samples.size()));
    }
};

bool readAudio(const fs::path& path, Audio& audio) {
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (!file) return false;
    audio.sampleRate = info.samplerate;
    audio.channels = info.channels;
    audio.frames = info.frames;
    // One float per channel per frame, so 88200 stereo frames take 176400 floats.
    audio.samples.resize(size_t(info.frames) * size_t(info.channels));
    const sf_count_t got = sf_readf_float(file, audio.samples.data(), info.frames);
    sf_close(file);
    // A short read counts as failure, even though the fields above are already filled in.
    return got == info.frames;
}

// 480 ticks a quarter; 120 BPM for two beats, then 60 BPM for one: exactly 2 s.
// Channel 1 plays a note in each tempo; channel 2 a chord across the change.
Bytes twoSecondPiece() {
    // Format 1 with 480 ticks a quarter. The first track holds only tempo: 120 BPM from tick 0, 60
    // BPM from tick 960, ending 480 ticks later. Deltas are relative, so channel 1 sounds from
    // tick 0 to 900 and from 960 to 1360. Channel 2's chord sounds from 240 to 1200; its later
    // events are data bytes only, under running status.
    return smfFile(1, 480,
                   {TrackBuilder().tempo(0, 500000).tempo(960, 1000000).endOfTrack(480),
                    TrackBuilder().noteOn(0, 0, 60, 110).noteOff(900, 0, 60).noteOn(60, 0, 67, 110).noteOff(400, 0, 67).endOfTrack(),
                    TrackBuilder().noteOn(240, 1, 48, 100).event(0, {55, 100}).event(960, {48, 0}).event(0, {55, 0}).endOfTrack()});
}

// One row of --list-params: index, name (16 columns), value, then display and label.
struct ParamRow {
    int index = -1;
    std::string name;
    float value = 0;
    std::string display;
};

// The first line is a header and is skipped. Every other line is cut at fixed columns, so this
// depends on the listing's exact layout.
std::vector<ParamRow> parseParamTable(const std::string& text) {
    std::istringstream lines(text);
    std::vector<ParamRow> rows;
    std::string line;
    std::getline(lines, line);  // header
    while (std::getline(lines, line)) {
        ParamRow row;
        // Columns 0 to 4 hold the index and 7 to 22 the name; the value and display start at
        // column 24.
        row.index = std::stoi(line.substr(0, 5));
        row.name = line.substr(7, 16);
        // The blanks padding the name are trimmed. An all-blank name becomes empty, because npos +
        // 1 wraps to 0.
        row.name.erase(row.name.find_last_not_of(' ') + 1);
        std::istringstream rest(line.substr(24));
        rest >> row.value;
        // After the value, leading whitespace is skipped and the display keeps the rest of the
        // line, label included.
        std::getline(rest >> std::ws, row.display);
        rows.push_back(row);
    }
    return rows;
}

class RenderCli : public ::testing::Test {
protected:
    void SetUp() override {
        // Each test gets a directory named from its own name, so tests run side by side never
        // share files.
        dir_ = fs::path(::testing::TempDir()) /
               uniqueTestDirName("morvel_cli_", ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Removes whatever an earlier, aborted run of the same test left behind.
        fs::remove_all(dir_);
        fs::create_directories(dir_ / "out");
        // Every test can use piece.mid, while out/ starts empty and holds only what a render
        // writes.
        writeBytes(path("piece.mid"), twoSecondPiece());
    }
    void TearDown() override { fs::remove_all(dir_); }

    std::string path(const std::string& name) const { return (dir_ / name).string(); }

    // Spawns the render, waits with no time limit and collects both output files. Runs that must
    // be signalled, or may hang, use spawnRender directly.
    RunResult run(const std::vector<std::string>& args) {
        RunResult result;
        const pid_t pid = spawnRender(args, dir_ / "stdout.txt", dir_ / "stderr.txt");
        EXPECT_GT(pid, 0);
        // A failed spawn has already failed the test through EXPECT_GT. The result goes back with
        // exitCode -1 and empty output.
        if (pid <= 0) return result;
        result.exitCode = waitExit(pid);
        result.out = slurp(dir_ / "stdout.txt");
        result.err = slurp(dir_ / "stderr.txt");
        return result;
    }

    // Files in out/: a failed run must leave none, not even a temporary one.
    std::vector<std::string> outputs() const {
        std::vector<std::string> names;
        // Directory order is unspecified, so callers compare counts or single-entry lists only.
        for (const auto& entry : fs::directory_iterator(dir_ / "out")) names.push_back(entry.path().filename().string());
        return names;
    }

    fs::path dir_;
};

struct ErrorCase {
    const char* name;
    std::vector<std::string> args;  // $ stands for the test's directory
    // As the cases below show: 2 for bad options and values, 3 for input that cannot be used, 4
    // for a module that will not load, and 5 when the output cannot be written.
    int exitCode;
    // A substring that stderr must contain.
    const char* message;
};

TEST_F(RenderCli, EveryBadInputFailsClearlyAndLeavesNoFile) {
    // A RIFF header and a few bytes: the wrong magic for a MIDI file.
    writeBytes(path("not-midi.mid"), Bytes{'R', 'I', 'F', 'F', 1, 2, 3, 4, 5, 6});
    const Bytes whole = twoSecondPiece();
    // Dropping the last 7 bytes leaves the final MTrk chunk declaring more bytes than the file
    // holds.
    const Bytes truncated(whole.begin(), whole.end() - 7);  // the last track's chunk now runs past the end
    writeBytes(path("truncated.mid"), truncated);
    Bytes malformed = smfHeader(0, 1, 96);
    // After the delta time 0 comes 60, a byte below 0x80, as the track's first event, with no
    // earlier status byte for it to run on.
    appendChunk(malformed, "MTrk", Bytes{0x00, 60, 100});  // a data byte where a status must be
    writeBytes(path("malformed.mid"), malformed);
    // The ELF magic followed by three zero bytes, too little to be a loadable library.
    writeBytes(path("fake.so"), Bytes{0x7F, 'E', 'L', 'F', 0, 0, 0});
    // A directory where an output file would go. It is also why every case expects out/ to hold
    // exactly "taken.wav".
    fs::create_directories(dir_ / "out" / "taken.wav");
    // Sparse files: their size is what matters, not their bytes. A 3 GB file
    // of anything and a MIDI header followed by more than any MIDI file holds.
    writeBytes(path("huge.mid"), Bytes{'R', 'I', 'F', 'F'});
    // 3 << 30 bytes is 3 GiB; resize_file extends the file without writing those bytes.
    fs::resize_file(path("huge.mid"), 3ull << 30);
    writeBytes(path("oversized.mid"), smfHeader(0, 1, 96));
    // 64 << 20 plus one byte is one byte over 64 MiB, the size the message names as the most
    // allowed.
    fs::resize_file(path("oversized.mid"), (64ull << 20) + 1);

    const ErrorCase cases[] = {
        {"missing file", {"$/nothing.mid", "-o", "$/out/a.wav"}, 3, "cannot open"},
        {"unreadable file", {"$/out", "-o", "$/out/a.wav"}, 3, "cannot read"},
        {"not a MIDI file", {"$/not-midi.mid", "-o", "$/out/a.wav"}, 3, "not a MIDI file"},
        {"truncated chunk", {"$/truncated.mid", "-o", "$/out/a.wav"}, 3, "truncated"},
        {"malformed track", {"$/malformed.mid", "-o", "$/out/a.wav"}, 3, "running status not set"},
        {"unknown program name", {"$/piece.mid", "-o", "$/out/a.wav", "--program", "no such patch"}, 2, "unknown program"},
        {"program number too high", {"$/piece.mid", "-o", "$/out/a.wav", "--program", "65"}, 2, "out of range"},
        {"unknown parameter", {"$/piece.mid", "-o", "$/out/a.wav", "--set", "Loudness=0.5"}, 2, "unknown parameter"},
        {"parameter index too high", {"$/piece.mid", "-o", "$/out/a.wav", "--set", "109=0.5"}, 2, "out of range"},
        {"value out of range", {"$/piece.mid", "-o", "$/out/a.wav", "--set", "80=1.5"}, 2, "out of range"},
        {"value not a number", {"$/piece.mid", "-o", "$/out/a.wav", "--set", "80=half"}, 2, "not a number"},
        {"layer program unknown", {"$/piece.mid", "-o", "$/out/a.wav", "--layer", "1:no such patch"}, 2, "unknown program"},
        {"module missing", {"$/piece.mid", "-o", "$/out/a.wav", "--plugin", "$/none.so"}, 4, "cannot load the plug-in"},
        {"module not a library", {"$/piece.mid", "-o", "$/out/a.wav", "--plugin", "$/fake.so"}, 4, "cannot load the plug-in"},
        {"output directory missing", {"$/piece.mid", "-o", "$/out/no/such/dir/a.wav"}, 5, "cannot write"},
        {"output is a directory", {"$/piece.mid", "-o", "$/out/taken.wav"}, 5, "is a directory"},
        {"output format unknown", {"$/piece.mid", "-o", "$/out/a.mp3"}, 2, ".wav or .flac"},
        {"bad option", {"$/piece.mid", "--louder"}, 2, "unknown option"},
        {"sample rate out of range", {"$/piece.mid", "-o", "$/out/a.wav", "--rate", "1000000"}, 2, "out of range"},
        {"endless device", {"/dev/zero", "-o", "$/out/a.wav"}, 3, "character device"},
        {"3 GB of something else", {"$/huge.mid", "-o", "$/out/a.wav"}, 3, "not a MIDI file"},
        {"MIDI header on 64 MB and more", {"$/oversized.mid", "-o", "$/out/a.wav"}, 3, "64.0 MB at most"},
        {"piece longer than allowed", {"$/piece.mid", "-o", "$/out/a.wav", "--max-length", "1s"}, 3, "--max-length"},
        {"length limit out of range", {"$/piece.mid", "-o", "$/out/a.wav", "--max-length", "25h"}, 2, "out of range"},
        {"length limit not a length", {"$/piece.mid", "-o", "$/out/a.wav", "--max-length", "soon"}, 2, "--max-length"},
        {"percentage out of range", {"$/piece.mid", "-o", "$/out/a.wav", "--set", "Reverb Wet=130%"}, 2, "out of range"},
        {"unit foreign to the parameter", {"$/piece.mid", "-o", "$/out/a.wav", "--set", "Reverb Wet=2s"}, 2, "no unit"},
    };
    for (const ErrorCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args;
        for (std::string a : c.args) {
            // Only a leading '$' is replaced by the directory's path; options such as "--plugin"
            // pass through unchanged.
            if (!a.empty() && a[0] == '$') a = dir_.string() + a.substr(1);
            args.push_back(a);
        }
        const auto started = std::chrono::steady_clock::now();
        const RunResult result = run(args);
        // Refused up front: nothing is read, rendered or allocated first.
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
        EXPECT_EQ(result.exitCode, c.exitCode) << result.err;
        EXPECT_NE(result.err.find(c.message), std::string::npos) << "stderr: " << result.err;
        // rfind at position 0 tests for a prefix: every message must start with "morvel-render: ".
        EXPECT_EQ(result.err.rfind("morvel-render: ", 0), 0u) << result.err;
        EXPECT_TRUE(result.out.empty()) << result.out;
        // Nothing was added beside the pre-made taken.wav directory, not even a temporary file.
        EXPECT_EQ(outputs(), std::vector<std::string>{"taken.wav"});
    }
}

TEST_F(RenderCli, FailedRunLeavesAnExistingOutputUntouched) {
    {
        // The inner scope closes the stream, so the old contents are on disk before the render
        // starts.
        std::ofstream old(path("out/take.wav"));
        old << "the previous take";
    }
    // The unknown parameter is refused with status 2. The file must still hold its old text and
    // remain the only entry in out/.
    const RunResult result = run({path("piece.mid"), "-o", path("out/take.wav"), "--set", "Loudness=1"});
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_EQ(slurp(dir_ / "out" / "take.wav"), "the previous take");
    EXPECT_EQ(outputs().size(), 1u);
}

TEST_F(RenderCli, RendersTheRequestedLengthRateAndFormat) {
    struct Case { const char* file; std::vector<std::string> extra; int rate; int64_t frames; int subtype; };
    // Frames are the 2 s of the piece at each rate, since --tail 0 adds nothing; for example,
    // 96000 × 2 = 192000. A WAV without --format stores floats, and a FLAC stores 24-bit PCM.
    const Case cases[] = {
        {"a.wav", {"--tail", "0"}, 44100, 88200, SF_FORMAT_FLOAT},
        {"b.wav", {"--tail", "0", "--rate", "48000", "--format", "16"}, 48000, 96000, SF_FORMAT_PCM_16},
        {"c.flac", {"--tail", "0", "--rate", "96000", "--block", "100"}, 96000, 192000, SF_FORMAT_PCM_24},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        std::vector<std::string> args = {path("piece.mid"), "-o", path(std::string("out/") + c.file)};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        const RunResult result = run(args);
        ASSERT_EQ(result.exitCode, 0) << result.err;
        Audio audio;
        ASSERT_TRUE(readAudio(dir_ / "out" / c.file, audio));
        EXPECT_EQ(audio.sampleRate, c.rate);
        EXPECT_EQ(audio.channels, 2);
        EXPECT_EQ(audio.frames, c.frames);
        // The file is opened again only to read its format field, which readAudio does not keep.
        SF_INFO info{};
        SNDFILE* file = sf_open((dir_ / "out" / c.file).c_str(), SFM_READ, &info);
        ASSERT_NE(file, nullptr);
        sf_close(file);
        // SF_FORMAT_SUBMASK separates the sample encoding from the container type.
        EXPECT_EQ(info.format & SF_FORMAT_SUBMASK, c.subtype);
        // The one-line summary names the file and its length.
        EXPECT_NE(result.out.find(std::string("out/") + c.file + ": 2.00 s"), std::string::npos) << result.out;
        EXPECT_NE(result.out.find("peak"), std::string::npos);
        EXPECT_NE(result.out.find("real time"), std::string::npos);
    }
    // Each case leaves exactly its own file and no temporary one.
    EXPECT_EQ(outputs().size(), std::size(cases));
}

TEST_F(RenderCli, TailStaysWithinItsLimit) {
    // -q keeps stdout empty. The tail may add up to 3 s of sound after the piece.
    const RunResult result = run({path("piece.mid"), "-o", path("out/t.wav"), "--tail", "3", "-q"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_TRUE(result.out.empty());  // --quiet
    Audio audio;
    ASSERT_TRUE(readAudio(dir_ / "out" / "t.wav", audio));
    // The length must lie between the 2 s piece alone, 88200 frames, and that plus 3 s: 88200 +
    // 132300 = 220500 frames.
    EXPECT_GE(audio.frames, 88200);
    EXPECT_LE(audio.frames, 88200 + 3 * 44100);
}

// Goes green once the engine makes sound: the fixture's notes must be heard,
// and its ending ring out into the tail.
TEST_F(RenderCli, RenderedPieceIsAudible) {
    const RunResult result = run({path("piece.mid"), "-o", path("out/s.wav"), "--tail", "2"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    Audio audio;
    ASSERT_TRUE(readAudio(dir_ / "out" / "s.wav", audio));
    ASSERT_GE(audio.frames, 88200);
    // The first 2 s, 88200 frames of two interleaved channels, are judged apart from the tail, so
    // sound that only rings out afterwards still fails.
    const Audio body{audio.sampleRate, 2, 88200, std::vector<float>(audio.samples.begin(), audio.samples.begin() + 2 * 88200)};
    EXPECT_GT(body.rms(), 1e-3) << "the piece renders as silence";
    float peak = 0;
    for (float s : audio.samples) {
        // Every sample, tail included, must be finite and within full scale.
        ASSERT_TRUE(std::isfinite(s));
        peak = std::max(peak, std::fabs(s));
    }
    EXPECT_LE(peak, 1.0f);
    // The summary must not call the render silent.
    EXPECT_EQ(result.out.find("(silent)"), std::string::npos) << result.out;
}

TEST_F(RenderCli, BlockSizeDoesNotChangeTheSound) {
    // Events carry their exact sample offset, so cutting the render differently must not change a sample.
    std::vector<Audio> takes;
    // Blocks of 512, 37 and 1 frames cut the piece at different points, and the takes are then
    // compared sample for sample with exact equality.
    for (const char* block : {"512", "37", "1"}) {
        const std::string out = path(std::string("out/b") + block + ".wav");
        const RunResult result = run({path("piece.mid"), "-o", out, "--block", block, "--tail", "0.5", "-q"});
        ASSERT_EQ(result.exitCode, 0) << result.err;
        takes.emplace_back();
        ASSERT_TRUE(readAudio(out, takes.back()));
    }
    for (size_t i = 1; i < takes.size(); ++i) {
        // Block size must not change the length either.
        ASSERT_EQ(takes[i].frames, takes[0].frames);
        size_t differing = 0;
        // Counts every differing interleaved sample rather than stopping at the first, so a
        // failure reports how many differ.
        for (size_t s = 0; s < takes[0].samples.size(); ++s) differing += takes[i].samples[s] != takes[0].samples[s];
        EXPECT_EQ(differing, 0u) << "take " << i;
    }
}

TEST_F(RenderCli, LayerPlaysOnlyItsOwnChannels) {
    // Channel 1 alone, once from the two-channel piece through a layer, once from a file holding only it.
    writeBytes(path("channel1.mid"),
               smfFile(1, 480,
                       {TrackBuilder().tempo(0, 500000).tempo(960, 1000000).endOfTrack(480),
                        TrackBuilder().noteOn(0, 0, 60, 110).noteOff(900, 0, 60).noteOn(60, 0, 67, 110).noteOff(400, 0, 67).endOfTrack()}));
    // --layer 1:3 plays channel 1 with program 3 and leaves channel 2's chord out. --program 3 on
    // the file holding only channel 1 must give the same samples.
    const RunResult layered = run({path("piece.mid"), "-o", path("out/l.wav"), "--layer", "1:3", "--tail", "0", "-q"});
    const RunResult alone = run({path("channel1.mid"), "-o", path("out/c.wav"), "--program", "3", "--tail", "0", "-q"});
    ASSERT_EQ(layered.exitCode, 0) << layered.err;
    ASSERT_EQ(alone.exitCode, 0) << alone.err;
    Audio a, b;
    ASSERT_TRUE(readAudio(dir_ / "out" / "l.wav", a));
    ASSERT_TRUE(readAudio(dir_ / "out" / "c.wav", b));
    // Whole-vector equality: the same length and every float identical.
    EXPECT_EQ(a.samples, b.samples);
}

TEST_F(RenderCli, TwoLayersAreMixed) {
    // Each channel through its own instance, summed: the same as adding two single-channel renders.
    writeBytes(path("ch1.mid"), smfFile(0, 480, {TrackBuilder().noteOn(0, 0, 60, 110).noteOff(480, 0, 60).endOfTrack(480)}));
    writeBytes(path("both.mid"),
               smfFile(0, 480, {TrackBuilder().noteOn(0, 0, 60, 110).noteOn(0, 1, 64, 90).noteOff(480, 0, 60).noteOff(0, 1, 64).endOfTrack(480)}));
    writeBytes(path("ch2.mid"), smfFile(0, 480, {TrackBuilder().noteOn(0, 1, 64, 90).noteOff(480, 1, 64).endOfTrack(480)}));
    // Channel 1 with program 2 and channel 2 with program 5, each through its own instance. They
    // are compared with single-channel renders using the same programs.
    ASSERT_EQ(run({path("both.mid"), "-o", path("out/mix.wav"), "--layer", "1:2", "--layer", "2:5", "--tail", "0", "-q"}).exitCode, 0);
    ASSERT_EQ(run({path("ch1.mid"), "-o", path("out/1.wav"), "--program", "2", "--tail", "0", "-q"}).exitCode, 0);
    ASSERT_EQ(run({path("ch2.mid"), "-o", path("out/2.wav"), "--program", "5", "--tail", "0", "-q"}).exitCode, 0);
    Audio mix, one, two;
    ASSERT_TRUE(readAudio(dir_ / "out" / "mix.wav", mix));
    ASSERT_TRUE(readAudio(dir_ / "out" / "1.wav", one));
    ASSERT_TRUE(readAudio(dir_ / "out" / "2.wav", two));
    ASSERT_EQ(mix.samples.size(), one.samples.size());
    ASSERT_EQ(mix.samples.size(), two.samples.size());
    // Exact float equality: the mix must be the plain sum of the two layers, with no step after
    // it.
    for (size_t i = 0; i < mix.samples.size(); ++i)
        ASSERT_EQ(mix.samples[i], one.samples[i] + two.samples[i]) << "sample " << i;
}

TEST_F(RenderCli, GainScalesTheMix) {
    ASSERT_EQ(run({path("piece.mid"), "-o", path("out/0.wav"), "--tail", "0", "-q"}).exitCode, 0);
    // -20 dB is a factor of 10 in amplitude, so each quiet sample must equal the full one times
    // 0.1f exactly.
    ASSERT_EQ(run({path("piece.mid"), "-o", path("out/6.wav"), "--tail", "0", "-q", "--gain", "-20"}).exitCode, 0);
    Audio full, quiet;
    ASSERT_TRUE(readAudio(dir_ / "out" / "0.wav", full));
    ASSERT_TRUE(readAudio(dir_ / "out" / "6.wav", quiet));
    ASSERT_EQ(full.samples.size(), quiet.samples.size());
    for (size_t i = 0; i < full.samples.size(); ++i) ASSERT_EQ(quiet.samples[i], full.samples[i] * 0.1f) << i;
}

// The cross delay synchronised to one beat on both sides and heard in full,
// with nothing after it that would blur where its echoes fall.
const std::vector<std::string> kSyncedEcho = {
    "--set", "XDelay On=1",      "--set", "XD Tempo Sync=1", "--set", "XD Length L=0.55",
    "--set", "XD Length R=0.55", "--set", "XD FB L=0.5",     "--set", "XD Mix=1",
    "--set", "Reverb On=0",      "--set", "Dist. On/Off=0",  "--tail", "0", "-q"};

// One short note at `noteTick`, after `tempos` (tick, microseconds per quarter), lasting to `endTick`.
Bytes echoPiece(std::initializer_list<std::pair<uint32_t, uint32_t>> tempos, uint32_t noteTick, uint32_t noteTicks,
                uint32_t endTick) {
    // One tempo event per pair. Ticks are absolute and must rise, since each delta is the tick
    // minus the previous one.
    TrackBuilder conductor;
    uint32_t at = 0;
    for (const auto& [tick, micros] : tempos) {
        conductor.tempo(tick - at, micros);
        at = tick;
    }
    // endTick is absolute too and must lie past the last tempo tick, or the unsigned subtraction
    // wraps.
    conductor.endOfTrack(endTick - at);
    TrackBuilder notes;
    // Channel 1 plays pitch 72 at velocity 120 from noteTick for noteTicks; endTick must also lie
    // past the note's end.
    notes.noteOn(noteTick, 0, 72, 120).noteOff(noteTicks, 0, 72).endOfTrack(endTick - noteTick - noteTicks);
    return smfFile(1, 480, {conductor, notes});
}

// First frame at which two renders differ, or -1.
int64_t firstDifference(const Audio& a, const Audio& b) {
    const size_t n = std::min(a.samples.size(), b.samples.size());
    // Samples are interleaved stereo, so sample i belongs to frame i / 2. Only the length both
    // renders share is compared.
    for (size_t i = 0; i < n; ++i)
        if (a.samples[i] != b.samples[i]) return int64_t(i / 2);
    return -1;
}

TEST_F(RenderCli, SynchronisedEchoesFollowTheFilesTempoFromTheFirstSample) {
    // The same 62.5 ms note at sample 0, at 120 and at 60 BPM; both pieces last 3 s.
    writeBytes(path("at120.mid"), echoPiece({{0, 500000}}, 0, 60, 2880));
    // 60 ticks at 120 BPM, 480 ticks a quarter, last 60/480 × 0.5 s = 62.5 ms, and 2880 ticks last
    // 3 s. At 60 BPM, 30 ticks give the same 62.5 ms and 1440 ticks 3 s.
    writeBytes(path("at60.mid"), echoPiece({{0, 1000000}}, 0, 30, 1440));
    // With delayOn false, a later --set turns the delay off again. The dry reference differs from
    // the echo renders only if that later setting takes effect.
    auto render = [&](const std::string& in, const std::string& out, bool delayOn) {
        std::vector<std::string> args = {path(in), "-o", path(out)};
        args.insert(args.end(), kSyncedEcho.begin(), kSyncedEcho.end());
        if (!delayOn) args.insert(args.end(), {"--set", "XDelay On=0"});
        const RunResult result = run(args);
        EXPECT_EQ(result.exitCode, 0) << result.err;
        Audio audio;
        EXPECT_TRUE(readAudio(dir_ / out, audio));
        return audio;
    };
    // One dry render serves both tempos, since both files play the same note starting at sample 0.
    const Audio dry = render("at60.mid", "dry.wav", false);
    const Audio echo120 = render("at120.mid", "e120.wav", true);
    const Audio echo60 = render("at60.mid", "e60.wav", true);
    ASSERT_GT(dry.rms(), 1e-4);
    // Until its first echo a render equals the dry one; one beat lasts
    // trunc((1 / bpm) x beats x rate x 60) samples.
    const int64_t beat120 = int64_t((1.0 / 120.0) * 1.0 * 44100.0 * 60.0);
    const int64_t beat60 = int64_t((1.0 / 60.0) * 1.0 * 44100.0 * 60.0);
    const int64_t first120 = firstDifference(echo120, dry);
    const int64_t first60 = firstDifference(echo60, dry);
    ASSERT_GT(first120, 0);
    ASSERT_GT(first60, 0);
    EXPECT_EQ(first60 - first120, beat60 - beat120)
        << "the echo at 60 BPM starts " << first60 << " samples in, at 120 BPM " << first120;
}

TEST_F(RenderCli, TempoChangeMidFileReachesTheSynchronisedDelay) {
    // Each piece plays its note at sample 66150 and lasts 198450 samples:
    // 120 BPM turning to 60 after one beat, 60 BPM throughout, 120 BPM throughout.
    writeBytes(path("change.mid"), echoPiece({{0, 500000}, {480, 1000000}}, 960, 30, 2400));
    // In change.mid, 480 ticks at 120 BPM take 0.5 s and the next 480 at 60 BPM take 1 s, so the
    // note at tick 960 starts at 1.5 s = 66150 samples; the remaining 1440 ticks take 3 s. 720
    // ticks at 60 BPM and 1440 at 120 BPM also reach 1.5 s. All three end at 4.5 s = 198450
    // samples.
    writeBytes(path("slow.mid"), echoPiece({{0, 1000000}}, 720, 30, 2160));
    writeBytes(path("fast.mid"), echoPiece({{0, 500000}}, 1440, 60, 4320));
    std::vector<Audio> takes;
    for (const char* name : {"change", "slow", "fast"}) {
        std::vector<std::string> args = {path(std::string(name) + ".mid"), "-o", path(std::string("out/") + name + ".wav")};
        args.insert(args.end(), kSyncedEcho.begin(), kSyncedEcho.end());
        const RunResult result = run(args);
        ASSERT_EQ(result.exitCode, 0) << result.err;
        takes.emplace_back();
        ASSERT_TRUE(readAudio(dir_ / "out" / (std::string(name) + ".wav"), takes.back()));
        ASSERT_EQ(takes.back().frames, 198450) << name;
    }
    ASSERT_GT(takes[0].rms(), 1e-4);
    // The same note at the same sample, with the delay at 60 BPM, must match slow.mid sample for
    // sample from the first one.
    EXPECT_EQ(firstDifference(takes[0], takes[1]), -1) << "after the change the delay must run at 60 BPM";
    // The fast take must part from the change take somewhere after the note starts, where echoes
    // at 120 BPM would fall.
    EXPECT_GT(firstDifference(takes[0], takes[2]), 66150) << "the delay must not have stayed at 120 BPM";
}

TEST_F(RenderCli, EverySignalThatEndsARunLeavesNoFile) {
    // Ten minutes of rest to render: long enough to be interrupted midway.
    writeBytes(path("long.mid"), smfFile(0, 1, {TrackBuilder().noteOn(0, 0, 60, 100).endOfTrack(1200)}));
    // One tick a quarter and no tempo event, so the default 120 BPM makes 1200 ticks last 600 s.
    // Each signal listed must end the run the same way: status 130, "interrupted" on stderr, and
    // no file left.
    for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGPIPE, SIGXCPU}) {
        SCOPED_TRACE(strsignal(signal));
        const pid_t pid = spawnRender({path("long.mid"), "-o", path("out/long.wav"), "--tail", "0", "--block", "16"},
                                      dir_ / "stdout.txt", dir_ / "stderr.txt");
        ASSERT_GT(pid, 0);
        // Wait until the temporary file exists, i.e. the render has begun.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        // The render's temporary file in out/ shows that it has begun; the loop waits at most 30 s
        // for it.
        while (outputs().empty() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ASSERT_FALSE(outputs().empty()) << "the render never started";
        // A further 100 ms lets the render get some way into writing before the signal arrives.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        kill(pid, signal);
        // A render killed by the signal itself would come back as 1000 plus the signal, not 130.
        EXPECT_EQ(waitExitWithin(pid, std::chrono::seconds(30)), 130);
        EXPECT_NE(slurp(dir_ / "stderr.txt").find("interrupted"), std::string::npos);
        EXPECT_TRUE(outputs().empty());
    }
}

TEST_F(RenderCli, SignalIgnoredByWhoeverStartedTheRenderStaysIgnored) {
    // Twenty seconds of rest: a moment to render, long enough to be signalled midway.
    writeBytes(path("rest.mid"), smfFile(0, 1, {TrackBuilder().noteOn(0, 0, 60, 100).endOfTrack(40)}));
    struct sigaction ignore {}, previous {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    // SIGHUP is ignored here only around the spawn, and it is passed as keepIgnored so the render
    // inherits it ignored.
    ASSERT_EQ(sigaction(SIGHUP, &ignore, &previous), 0);
    const pid_t pid = spawnRender({path("rest.mid"), "-o", path("out/nohup.wav"), "--tail", "0", "--block", "16", "-q"},
                                  dir_ / "stdout.txt", dir_ / "stderr.txt", SIGHUP);
    // Restored at once, so the rest of this process handles SIGHUP as before.
    ASSERT_EQ(sigaction(SIGHUP, &previous, nullptr), 0);
    ASSERT_GT(pid, 0);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (outputs().empty() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // The ignored SIGHUP must not end the run. It finishes with status 0 and leaves its file under
    // its final name.
    kill(pid, SIGHUP);
    EXPECT_EQ(waitExitWithin(pid, std::chrono::seconds(60)), 0) << slurp(dir_ / "stderr.txt");
    EXPECT_EQ(outputs(), std::vector<std::string>{"nohup.wav"});
}

TEST_F(RenderCli, InterruptWhileWaitingForAPipeEndsTheRun) {
    const std::string fifo = path("pipe.mid");
    // Opening a FIFO for reading blocks until a writer opens it, and none ever does here.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const pid_t pid = spawnRender({fifo, "-o", path("out/p.wav")}, dir_ / "stdout.txt", dir_ / "stderr.txt");
    ASSERT_GT(pid, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // blocked opening the pipe by now
    kill(pid, SIGINT);
    // The signal must end the blocked open, with "interrupted" reported and status 130.
    EXPECT_EQ(waitExitWithin(pid, std::chrono::seconds(10)), 130);
    EXPECT_NE(slurp(dir_ / "stderr.txt").find("interrupted"), std::string::npos);
    EXPECT_TRUE(outputs().empty());
}

TEST_F(RenderCli, MidiFileFromAPipeIsRendered) {
    const std::string fifo = path("pipe.mid");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const pid_t pid = spawnRender({fifo, "-o", path("out/p.wav"), "--tail", "0", "-q"}, dir_ / "stdout.txt",
                                  dir_ / "stderr.txt");
    ASSERT_GT(pid, 0);
    // Must come after the spawn, since this open blocks until the render opens the FIFO for
    // reading.
    writeBytes(fifo, twoSecondPiece());  // opening for writing waits for the reader
    ASSERT_EQ(waitExitWithin(pid, std::chrono::seconds(60)), 0) << slurp(dir_ / "stderr.txt");
    Audio audio;
    ASSERT_TRUE(readAudio(dir_ / "out" / "p.wav", audio));
    // With --tail 0, the piece read from the pipe gives its 2 s, 88200 frames.
    EXPECT_EQ(audio.frames, 88200);
}

TEST_F(RenderCli, FileSizeLimitIsAWriteErrorAndLeavesNoFile) {
    // The limit is inherited at spawn: it applies to the render, not to this test.
    rlimit previous{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &previous), 0);
    rlimit limited = previous;
    // 64 KiB is far below the render's output: 2 s of stereo floats at 44100 Hz is 88200 × 2 × 4 =
    // 705600 bytes.
    limited.rlim_cur = 64 * 1024;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    const pid_t pid = spawnRender({path("piece.mid"), "-o", path("out/big.wav")}, dir_ / "stdout.txt", dir_ / "stderr.txt");
    // Restored right after the spawn, so only the render runs under the limit.
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &previous), 0);
    ASSERT_GT(pid, 0);
    // Hitting the limit counts as a write error: status 5, "file size limit" on stderr, and no
    // partial file left.
    EXPECT_EQ(waitExitWithin(pid, std::chrono::seconds(60)), 5);
    EXPECT_NE(slurp(dir_ / "stderr.txt").find("file size limit"), std::string::npos) << slurp(dir_ / "stderr.txt");
    EXPECT_TRUE(outputs().empty());
}

TEST_F(RenderCli, NeverWritesOverItsInput) {
    // A MIDI file that happens to end in .wav, and names that lead to the input.
    writeBytes(path("song.wav"), twoSecondPiece());
    // A hard link shares the input's inode, so writing to hard.wav would overwrite piece.mid.
    fs::create_hard_link(path("piece.mid"), path("hard.wav"));
    // A symlink to the input. It must still be a symlink afterwards, not replaced by a file.
    fs::create_symlink(path("piece.mid"), path("soft.wav"));
    const std::vector<std::vector<std::string>> cases = {
        {path("song.wav")},  // the default output name is the input's own
        {path("song.wav"), "-o", path("song.wav")},
        {path("piece.mid"), "-o", path("hard.wav")},
        {path("piece.mid"), "-o", path("soft.wav")},
    };
    for (const std::vector<std::string>& args : cases) {
        SCOPED_TRACE(args.back());
        const RunResult result = run(args);
        // Each case is refused with status 2.
        EXPECT_EQ(result.exitCode, 2);
        EXPECT_NE(result.err.find("is the MIDI file itself"), std::string::npos) << result.err;
    }
    const Bytes piece = twoSecondPiece();
    // Both inputs must still hold exactly the bytes of the piece.
    EXPECT_EQ(slurp(dir_ / "song.wav"), std::string(piece.begin(), piece.end()));
    EXPECT_EQ(slurp(dir_ / "piece.mid"), std::string(piece.begin(), piece.end()));
    EXPECT_TRUE(fs::is_symlink(dir_ / "soft.wav"));
}

TEST_F(RenderCli, LongPiecesAnnounceThemselvesAndMaxLengthRefusesLongerOnes) {
    // Hours of rest at 120 BPM, one tick a quarter note: 7200 ticks an hour.
    writeBytes(path("7h.mid"), smfFile(0, 1, {TrackBuilder().noteOn(0, 0, 60, 100).endOfTrack(7 * 7200)}));
    // At the default 120 BPM with one tick a quarter, a tick lasts 0.5 s, so 7 × 7200 = 50400
    // ticks last 7 h and 25200 ticks last 3.5 h.
    writeBytes(path("3.5h.mid"), smfFile(0, 1, {TrackBuilder().noteOn(0, 0, 60, 100).endOfTrack(7 * 3600)}));
    // With no --max-length the limit is 6 h, so the 7-hour piece is refused with status 3 and
    // nothing is written.
    const RunResult refused = run({path("7h.mid"), "-o", path("out/r.wav")});
    EXPECT_EQ(refused.exitCode, 3);
    EXPECT_NE(refused.err.find("lasts 7 h 00 min 00 s, longer than the 6 h 00 min 00 s --max-length allows"),
              std::string::npos) << refused.err;
    EXPECT_TRUE(outputs().empty());

    struct Case { const char* file; std::vector<std::string> extra; const char* announced; };
    // For the 7-hour WAV at 8000 Hz: 25210 s × 8000 × 2 channels × 4 bytes ≈ 1.50 GiB. For 3.5 h
    // plus the same 10 s at 44100 Hz: 12610 × 44100 × 8 ≈ 4.14 GiB. Half of that at 16 bits, 2.07
    // GiB, bounds the FLAC.
    const Case cases[] = {
        {"7h.mid", {"--max-length", "8h", "--rate", "8000"}, "lasts 7 h 00 min 00 s; with its tail the render takes up to 7 h 00 min 10 s, about 1.50 GiB of WAV"},
        {"3.5h.mid", {}, "about 4.14 GiB of WAV (written as RF64 if it passes 4 GiB)"},
        {"3.5h.mid", {"--format", "16", "-o", path("out/l.flac")}, "under 2.07 GiB of FLAC"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.announced);
        std::vector<std::string> args = {path(c.file), "-o", path("out/l.wav")};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        // The announcement must be on stderr by the time the temporary file exists. SIGTERM then
        // stops hours of work and must leave no file.
        const pid_t pid = spawnRender(args, dir_ / "stdout.txt", dir_ / "stderr.txt");
        ASSERT_GT(pid, 0);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (outputs().empty() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ASSERT_FALSE(outputs().empty()) << "the render never started: " << slurp(dir_ / "stderr.txt");
        kill(pid, SIGTERM);
        EXPECT_EQ(waitExitWithin(pid, std::chrono::seconds(30)), 130);
        EXPECT_NE(slurp(dir_ / "stderr.txt").find(c.announced), std::string::npos) << slurp(dir_ / "stderr.txt");
        EXPECT_TRUE(outputs().empty());
    }
}

// A piece that asks for General MIDI program 1 (a piano) on both channels before playing on channel 1.
Bytes pieceWithProgramChanges(bool withThem) {
    TrackBuilder track;
    // Status bytes 0xC0 and 0xC1 are program changes on channels 1 and 2, each with data byte 0.
    if (withThem) track.event(0, {0xC0, 0}).event(0, {0xC1, 0});
    // Two notes on channel 1 held 700 ticks, with the track ending 260 ticks later: 960 ticks, 1 s
    // at the default 120 BPM.
    track.noteOn(0, 0, 60, 110).noteOn(0, 0, 64, 100).noteOff(700, 0, 60).noteOff(0, 0, 64).endOfTrack(260);
    return smfFile(0, 480, {track});
}

TEST_F(RenderCli, TheFilesProgramChangesAreDroppedUnlessFollowed) {
    writeBytes(path("gm.mid"), pieceWithProgramChanges(true));
    writeBytes(path("plain.mid"), pieceWithProgramChanges(false));
    struct Case {
        const char* name;
        std::vector<std::string> args;       // for gm.mid
        std::vector<std::string> reference;  // what it must sound like
        // Whether the file's two program changes must be reported, as ignored on stdout and as
        // dropped on stderr.
        bool reportsDropped;
    };
    const Case cases[] = {
        {"--program wins", {"--program", "3"}, {"plain.mid", "--program", "3"}, true},
        {"--layer wins", {"--layer", "1,2:3"}, {"plain.mid", "--program", "3"}, true},
        // Followed, the file's program decides, whatever was asked for.
        {"followed", {"--program", "3", "--follow-program-changes"},
         {"gm.mid", "--program", "5", "--follow-program-changes"}, false},
        {"followed by a layer", {"--layer", "all:3", "--follow-program-changes"},
         {"gm.mid", "--layer", "all:5", "--follow-program-changes"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = {path("gm.mid"), "-o", path("out/gm.wav"), "--tail", "0", "-v"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        std::vector<std::string> reference = {path(c.reference[0]), "-o", path("out/ref.wav"), "--tail", "0"};
        // The reference's first entry is its input file, and the rest are its options.
        reference.insert(reference.end(), c.reference.begin() + 1, c.reference.end());
        const RunResult played = run(args);
        ASSERT_EQ(played.exitCode, 0) << played.err;
        ASSERT_EQ(run(reference).exitCode, 0);
        Audio a, b;
        ASSERT_TRUE(readAudio(dir_ / "out" / "gm.wav", a));
        ASSERT_TRUE(readAudio(dir_ / "out" / "ref.wav", b));
        ASSERT_GT(b.rms(), 1e-3);
        EXPECT_EQ(a.frames, b.frames);
        // The same length and not one differing sample.
        EXPECT_EQ(firstDifference(a, b), -1);
        EXPECT_EQ(played.out.find("2 program changes in the file ignored") != std::string::npos, c.reportsDropped)
            << played.out;
        EXPECT_EQ(played.err.find("2 program changes in the file dropped") != std::string::npos, c.reportsDropped)
            << played.err;
    }
    // And the two programs do sound different, or none of the above would show anything.
    ASSERT_EQ(run({path("plain.mid"), "-o", path("out/3.wav"), "--tail", "0", "--program", "3"}).exitCode, 0);
    ASSERT_EQ(run({path("plain.mid"), "-o", path("out/5.wav"), "--tail", "0", "--program", "5"}).exitCode, 0);
    Audio three, five;
    ASSERT_TRUE(readAudio(dir_ / "out" / "3.wav", three));
    ASSERT_TRUE(readAudio(dir_ / "out" / "5.wav", five));
    EXPECT_NE(firstDifference(three, five), -1);
}

TEST_F(RenderCli, SummaryGivesLoudnessTruePeakAndClampedSamples) {
    // At +12 dB of master gain the plug-in's output clamp cuts the peaks off.
    const RunResult loud = run({path("piece.mid"), "-o", path("out/loud.wav"), "--tail", "0", "--set", "Volume Major=12dB"});
    // +12 dB on Volume Major drives the plug-in into its output clamp. The second run is the same
    // loud render turned down 20 dB by --gain.
    const RunResult soft = run({path("piece.mid"), "-o", path("out/soft.wav"), "--tail", "0", "--set", "Volume Major=12dB",
                                "--gain", "-20"});
    // Program 3 with no volume change must not clip at all.
    const RunResult tame = run({path("piece.mid"), "-o", path("out/tame.wav"), "--tail", "0", "--program", "3"});
    for (const RunResult* r : {&loud, &soft, &tame}) ASSERT_EQ(r->exitCode, 0) << r->err;
    Audio audio;
    ASSERT_TRUE(readAudio(dir_ / "out" / "loud.wav", audio));
    // Clamped samples all sit at the largest magnitude of the render (full
    // scale times the output gain that follows the clamp), left or right.
    float top = 0;
    for (float s : audio.samples) top = std::max(top, std::fabs(s));
    int64_t atFullScale = 0;
    // Counts the samples whose magnitude equals the largest exactly. More than 100 of them means
    // the clamp was reached.
    for (float s : audio.samples) atFullScale += std::fabs(s) == top;
    ASSERT_GT(atFullScale, 100) << "the fixture no longer reaches the clamp; make it louder";
    // The summary must report that exact count, and the soft render must report the same one.
    const std::string clipped = "; " + std::to_string(atFullScale) + " samples clipped";
    EXPECT_NE(loud.out.find(clipped), std::string::npos) << loud.out;
    // Turned down after the plug-in, the samples were still cut off.
    EXPECT_NE(soft.out.find(clipped), std::string::npos) << soft.out;
    EXPECT_EQ(tame.out.find("clipped"), std::string::npos) << tame.out;

    // "..., -16.7 LUFS, true peak -3.1 dBTP": 20 dB less gain, 20 dB less of both.
    auto figure = [](const std::string& line, const std::string& unit) {
        // Finds " LUFS" or " dBTP" and reads the word before it, starting from the blank that
        // precedes it. Gives NAN when the unit is absent.
        const size_t at = line.find(" " + unit);
        if (at == std::string::npos) return NAN;
        return std::stof(line.substr(line.rfind(' ', at - 1) + 1));
    };
    const double lufs = figure(loud.out, "LUFS"), truePeak = figure(loud.out, "dBTP");
    ASSERT_TRUE(std::isfinite(lufs)) << loud.out;
    ASSERT_TRUE(std::isfinite(truePeak)) << loud.out;
    // Measured against the largest positive sample, not the largest magnitude, with 0.05 dB of
    // slack: the true peak may not lie below the sample peak.
    EXPECT_GE(truePeak, 20.0 * std::log10(audio.samples.empty() ? 1.0f : *std::max_element(audio.samples.begin(), audio.samples.end())) - 0.05);
    // 20 dB less gain must lower both figures by 20 dB, within 0.11.
    EXPECT_NEAR(figure(soft.out, "LUFS"), lufs - 20.0, 0.11) << soft.out;
    EXPECT_NEAR(figure(soft.out, "dBTP"), truePeak - 20.0, 0.11) << soft.out;
}

TEST_F(RenderCli, IdenticalRendersAreIdenticalFiles) {
    for (const char* name : {"a.wav", "b.wav"})
        ASSERT_EQ(run({path("piece.mid"), "-o", path(std::string("out/") + name), "--tail", "0.5", "-q"}).exitCode, 0);
    // Two renders of the same input with the same options must give byte-identical files.
    const std::string first = slurp(dir_ / "out" / "a.wav");
    EXPECT_EQ(first, slurp(dir_ / "out" / "b.wav"));
    // Takes in the same second would match even with a time stamp: there must be none.
    EXPECT_EQ(first.find("PEAK"), std::string::npos);
}

TEST_F(RenderCli, ListingsShowWhatTheModuleHolds) {
    const RunResult info = run({"--info"});
    ASSERT_EQ(info.exitCode, 0) << info.err;
    EXPECT_NE(info.out.find("Morvel"), std::string::npos);
    EXPECT_NE(info.out.find("Zarn Revev Orazid"), std::string::npos);
    EXPECT_NE(info.out.find("'ZrMv'"), std::string::npos);
    EXPECT_NE(info.out.find("0 in, 2 out"), std::string::npos);
    // The search is limited to the canDo line itself, so a " 1 (yes)" elsewhere in the output
    // cannot satisfy it.
    const size_t canDo = info.out.find("canDo receiveVstEvents ");
    ASSERT_NE(canDo, std::string::npos) << info.out;
    EXPECT_NE(info.out.substr(canDo, info.out.find('\n', canDo) - canDo).find(" 1 (yes)"), std::string::npos) << info.out;

    // --program 5 marks the fifth line, index 4, as current, and not the first line.
    const RunResult programs = run({"--list-programs", "--program", "5"});
    ASSERT_EQ(programs.exitCode, 0) << programs.err;
    std::istringstream lines(programs.out);
    std::vector<std::string> names;
    for (std::string line; std::getline(lines, line);) names.push_back(line);
    // The listing has no header: exactly one line per program.
    ASSERT_EQ(names.size(), 64u);
    EXPECT_NE(names[4].find("(current)"), std::string::npos) << names[4];
    EXPECT_EQ(names[0].find("(current)"), std::string::npos);

    // The --set is applied before the listing is printed, so parameter 0 shows 0.25.
    const RunResult params = run({"--list-params", "--set", "0=0.25"});
    ASSERT_EQ(params.exitCode, 0) << params.err;
    const std::vector<ParamRow> rows = parseParamTable(params.out);
    // 109 rows after the header, with indexes 0 to 108 in order.
    ASSERT_EQ(rows.size(), 109u);
    for (int i = 0; i < 109; ++i) EXPECT_EQ(rows[size_t(i)].index, i);
    EXPECT_FLOAT_EQ(rows[0].value, 0.25f);
}

TEST_F(RenderCli, ProgramsAndParametersByName) {
    const RunResult programs = run({"--list-programs", "--program", "Smoky Topaz"});
    ASSERT_EQ(programs.exitCode, 0) << programs.err;
    // The name typed in another case selects the program; the listing shows the stored name and
    // marks it current.
    EXPECT_NE(programs.out.find("5: smoky topaz   (current)"), std::string::npos) << programs.out;
    const RunResult params = run({"--list-params", "--set", "reverb wet=0.3", "--set", "Reverb Time=2.5"});
    ASSERT_EQ(params.exitCode, 0) << params.err;
    const std::vector<ParamRow> rows = parseParamTable(params.out);
    ASSERT_EQ(rows.size(), 109u);
    EXPECT_EQ(rows[80].name, "Reverb Wet");
    EXPECT_FLOAT_EQ(rows[80].value, 0.3f);
    EXPECT_EQ(rows[78].name, "Reverb Time");
    // Reverb Time set as 2.5 s is displayed in seconds, with its label.
    EXPECT_NEAR(std::stod(rows[78].display), 2.5, 1e-4) << rows[78].display;  // shown in seconds
    EXPECT_NE(rows[78].display.find("Seconds"), std::string::npos) << rows[78].display;
}

TEST_F(RenderCli, HelpDescribesEveryOption) {
    const RunResult help = run({"--help"});
    EXPECT_EQ(help.exitCode, 0);
    // Every option and the exit status section must appear in the --help output. So must how --set
    // reads its numbers, with both quoted examples, along with --follow-program-changes,
    // --max-length and RF64.
    for (const char* option : {"--program", "--set", "--layer", "--tail", "--list-programs", "--list-params", "--info",
                               "--quiet", "--rate", "--block", "--format", "--gain", "--plugin", "Exit status"})
        EXPECT_NE(help.out.find(option), std::string::npos) << option;
    // Which numbers mean what in --set.
    for (const char* text : {"normalised", "\"Reverb Wet=30%\"", "\"Reverb Time=1s\"", "--follow-program-changes",
                             "--max-length", "RF64"})
        EXPECT_NE(help.out.find(text), std::string::npos) << text;
}

}  // namespace
}  // namespace morvel::testsupport
