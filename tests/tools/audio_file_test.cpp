/*
 * Checks the audio file writer against libsndfile: every container and sample format reads back
 * within one quantization step, PCM clips at full scale, and the output stays in a temporary
 * beside the destination until commit. Discard or destruction without commit removes that
 * temporary, and bad destinations are refused in open. The tests also cover the umask-derived
 * permissions, byte-identical output for identical input, the RF64 size rule and the name parsers.
 * The fixture gives each test its own empty directory, so entries() counting to the expected
 * number shows that no temporary was left over.
 */
#include "tools/audio_file.h"

#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/stat.h>

#include <cmath>
#include <cstdint>
#include <iterator>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/tools/smf_builder.h"

namespace morvel::audio {
namespace {

namespace fs = std::filesystem;

class AudioFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The directory is built from a prefix and the current test's name, so each test works in
        // a directory of its own.
        dir_ = fs::path(::testing::TempDir()) /
               testsupport::uniqueTestDirName("morvel_audio_", ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Leftovers from an earlier run are removed first; otherwise entries() would count them.
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    std::string path(const std::string& name) const { return (dir_ / name).string(); }
    // Counts every entry in the test directory, temporaries included; tests compare it with the
    // number of committed files.
    size_t entries() const { return static_cast<size_t>(std::distance(fs::directory_iterator(dir_), fs::directory_iterator())); }

    // A stereo ramp from -1 to +1 on the left and its negation on the right.
    static std::vector<float> ramp(int64_t frames) {
        std::vector<float> samples(static_cast<size_t>(frames) * 2);
        for (int64_t i = 0; i < frames; ++i) {
            // Dividing by frames - 1 puts the first frame at exactly -1 and the last at exactly
            // +1; for 1000 frames, i = 999 gives -1 + 2 * 999 / 999 = 1.
            const float v = -1.0f + 2.0f * float(i) / float(frames - 1);
            // Samples are interleaved, left at even indices and right at odd ones.
            samples[size_t(2 * i)] = v;
            samples[size_t(2 * i + 1)] = -v;
        }
        return samples;
    }

    fs::path dir_;
};

struct FormatCase {
    const char* file;
    SampleFormat format;
    int expectedMajor;
    int expectedSubtype;
    // Largest absolute difference allowed between a written and a read-back sample.
    double tolerance;
};

TEST_F(AudioFileTest, WritesEveryFormatAndReadsBackTheSamples) {
    // PCM tolerances are one quantization step (1/32768 for 16-bit, 1/8388608 for 24-bit) plus a
    // little slack for float rounding; Float32 must round-trip exactly. The upper-case "c.WAV"
    // shows the extension is matched regardless of case.
    const FormatCase cases[] = {
        {"a.wav", SampleFormat::Float32, SF_FORMAT_WAV, SF_FORMAT_FLOAT, 0.0},
        {"b.wav", SampleFormat::Pcm16, SF_FORMAT_WAV, SF_FORMAT_PCM_16, 1.0 / 32768 + 1e-7},
        {"c.WAV", SampleFormat::Pcm24, SF_FORMAT_WAV, SF_FORMAT_PCM_24, 1.0 / 8388608 + 1e-9},
        {"d.flac", SampleFormat::Pcm16, SF_FORMAT_FLAC, SF_FORMAT_PCM_16, 1.0 / 32768 + 1e-7},
        {"e.flac", SampleFormat::Pcm24, SF_FORMAT_FLAC, SF_FORMAT_PCM_24, 1.0 / 8388608 + 1e-9},
    };
    const std::vector<float> samples = ramp(1000);
    for (const FormatCase& c : cases) {
        SCOPED_TRACE(c.file);
        FileType type{};
        std::string error;
        ASSERT_TRUE(fileTypeForPath(c.file, type, error)) << error;
        AudioFileWriter writer;
        ASSERT_TRUE(writer.open(path(c.file), type, c.format, 48000, 2, error)) << error;
        ASSERT_TRUE(writer.write(samples.data(), 600, error)) << error;
        // The second write starts at sample 1200, which is frame 600 in stereo, so the two writes
        // of 600 and 400 frames together hold the whole 1000-frame ramp in order.
        ASSERT_TRUE(writer.write(samples.data() + 1200, 400, error)) << error;
        ASSERT_TRUE(writer.commit(error)) << error;

        SF_INFO info{};
        SNDFILE* file = sf_open(path(c.file).c_str(), SFM_READ, &info);
        ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
        EXPECT_EQ(info.samplerate, 48000);
        EXPECT_EQ(info.channels, 2);
        EXPECT_EQ(info.frames, 1000);
        // The type mask isolates the container and the sub mask the sample encoding, so both must
        // match the requested pair.
        EXPECT_EQ(info.format & SF_FORMAT_TYPEMASK, c.expectedMajor);
        EXPECT_EQ(info.format & SF_FORMAT_SUBMASK, c.expectedSubtype);
        std::vector<float> back(2000);
        EXPECT_EQ(sf_readf_float(file, back.data(), 1000), 1000);
        sf_close(file);
        double worst = 0;
        for (size_t i = 0; i < back.size(); ++i) worst = std::max(worst, std::fabs(double(back[i]) - samples[i]));
        EXPECT_LE(worst, c.tolerance);
    }
    // Exactly one file per case remains, so each commit replaced its temporary rather than leaving
    // a copy.
    EXPECT_EQ(entries(), std::size(cases));  // no temporary files left behind
}

TEST_F(AudioFileTest, PcmClipsAtFullScaleInsteadOfWrapping) {
    // Values of ±1.5 lie beyond 16-bit full scale; converting them without clipping could wrap
    // them to the opposite sign.
    const float loud[] = {1.5f, -1.5f, 0.5f, -0.5f};
    AudioFileWriter writer;
    std::string error;
    ASSERT_TRUE(writer.open(path("clip.wav"), FileType::Wav, SampleFormat::Pcm16, 44100, 2, error)) << error;
    // Two stereo frames consume all four samples.
    ASSERT_TRUE(writer.write(loud, 2, error));
    ASSERT_TRUE(writer.commit(error));
    SF_INFO info{};
    SNDFILE* file = sf_open(path("clip.wav").c_str(), SFM_READ, &info);
    ASSERT_NE(file, nullptr);
    float back[4];
    ASSERT_EQ(sf_readf_float(file, back, 2), 2);
    sf_close(file);
    // Both out-of-range samples must read back near their own extreme, not near the opposite one.
    EXPECT_GT(back[0], 0.99f);
    EXPECT_LT(back[1], -0.99f);
}

TEST_F(AudioFileTest, DestinationAppearsOnlyOnCommit) {
    const std::string out = path("song.wav");
    {
        std::ofstream old(out);
        // A 13-byte non-audio file stands at the destination to show that it survives until
        // commit.
        old << "previous take";
    }
    AudioFileWriter writer;
    std::string error;
    ASSERT_TRUE(writer.open(out, FileType::Wav, SampleFormat::Float32, 44100, 2, error)) << error;
    const std::vector<float> samples = ramp(100);
    ASSERT_TRUE(writer.write(samples.data(), 100, error));
    // While rendering, the old file is untouched and the new one lives beside it.
    EXPECT_EQ(fs::file_size(out), std::string("previous take").size());
    EXPECT_TRUE(fs::exists(writer.temporaryPath()));
    // The temporary lives in the destination's directory, not in a system temporary directory.
    EXPECT_EQ(fs::path(writer.temporaryPath()).parent_path(), dir_);
    ASSERT_TRUE(writer.commit(error)) << error;
    // 100 frames × 2 channels × 4 bytes is 800 bytes of audio alone, so a larger file shows the
    // rendered audio replaced the 13-byte text.
    EXPECT_GT(fs::file_size(out), 100u * 8);
    // One entry left: the temporary became the destination instead of remaining beside it.
    EXPECT_EQ(entries(), 1u);
}

TEST_F(AudioFileTest, DiscardedOrAbandonedRenderLeavesNothing) {
    std::string error;
    const std::vector<float> samples = ramp(10);
    {
        AudioFileWriter writer;
        ASSERT_TRUE(writer.open(path("x.wav"), FileType::Wav, SampleFormat::Pcm24, 44100, 2, error));
        ASSERT_TRUE(writer.write(samples.data(), 10, error));
        // discard closes the writer and removes its temporary without creating the destination.
        writer.discard();
        EXPECT_FALSE(writer.isOpen());
    }
    {
        AudioFileWriter writer;  // destroyed without commit
        ASSERT_TRUE(writer.open(path("y.flac"), FileType::Flac, SampleFormat::Pcm16, 44100, 2, error));
        ASSERT_TRUE(writer.write(samples.data(), 10, error));
    }
    // Neither the discarded nor the abandoned render left a temporary or a destination behind.
    EXPECT_EQ(entries(), 0u);
}

TEST_F(AudioFileTest, CommittedFileGetsTheUsualPermissions) {
    // With umask 022, a file created with mode 0666 gets 0644; the committed file must end up with
    // exactly that mode.
    const mode_t old = ::umask(022);
    AudioFileWriter writer;
    std::string error;
    ASSERT_TRUE(writer.open(path("perm.wav"), FileType::Wav, SampleFormat::Pcm16, 44100, 2, error));
    ASSERT_TRUE(writer.commit(error));
    ::umask(old);
    struct stat info {};
    ASSERT_EQ(::stat(path("perm.wav").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0644u);
}

TEST_F(AudioFileTest, UnwritableDestinationsAreRefusedUpFront) {
    std::string error;
    AudioFileWriter writer;
    // A parent directory that does not exist is refused at open, before any audio is written.
    EXPECT_FALSE(writer.open(path("missing/dir/out.wav"), FileType::Wav, SampleFormat::Float32, 44100, 2, error));
    EXPECT_NE(error.find("cannot write"), std::string::npos) << error;
    EXPECT_FALSE(writer.open(dir_.string(), FileType::Wav, SampleFormat::Float32, 44100, 2, error));
    EXPECT_NE(error.find("directory"), std::string::npos) << error;
    // FLAC with float samples is refused, and the error names the container.
    EXPECT_FALSE(writer.open(path("f.flac"), FileType::Flac, SampleFormat::Float32, 44100, 2, error));
    EXPECT_NE(error.find("FLAC"), std::string::npos) << error;
    EXPECT_FALSE(writer.open("", FileType::Wav, SampleFormat::Float32, 44100, 2, error));
    EXPECT_FALSE(writer.isOpen());
    // After failed opens the writer holds no file, so write and commit must fail as well.
    EXPECT_FALSE(writer.write(nullptr, 1, error));
    EXPECT_FALSE(writer.commit(error));
    EXPECT_EQ(entries(), 0u);
}

// The first four bytes of a file: "RIFF" or "RF64".
std::string tagOf(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    char tag[4] = {};
    file.read(tag, 4);
    return std::string(tag, 4);
}

// Reads the whole file as raw bytes so two takes can be compared exactly.
std::string contentsOf(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

TEST_F(AudioFileTest, SameAudioGivesTheSameBytesWithNoTimeOfWriting) {
    // A render that could outgrow 4 GiB starts as RF64, which keeps a PEAK chunk
    // whatever it is told; the chunk's time stamp is what would make takes differ.
    struct Case { const char* name; SampleFormat format; int64_t maxFrames; };
    // maxFrames 0 describes a render of unknown length; the 4-hour case at 44.1 kHz is large
    // enough that the writer starts prepared for RF64.
    const Case cases[] = {
        {"plain.wav", SampleFormat::Float32, 0},
        {"long.wav", SampleFormat::Float32, 4 * 3600ll * 44100},
        {"pcm.wav", SampleFormat::Pcm24, 0},
    };
    const std::vector<float> samples = ramp(500);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string bytes[2];
        for (int take = 0; take < 2; ++take) {
            // The take number prefixes the name, so both takes exist side by side for the
            // comparison.
            const std::string out = path(std::to_string(take) + c.name);
            AudioFileWriter writer;
            std::string error;
            ASSERT_TRUE(writer.open(out, FileType::Wav, c.format, 44100, 2, error, c.maxFrames)) << error;
            ASSERT_TRUE(writer.write(samples.data(), 500, error)) << error;
            ASSERT_TRUE(writer.commit(error)) << error;
            bytes[take] = contentsOf(out);
        }
        EXPECT_EQ(bytes[0], bytes[1]);
        const size_t peak = bytes[0].find("PEAK");
        if (peak != std::string::npos) {
            // The PEAK chunk id, size and version take 4 bytes each, so its time stamp sits at
            // offsets 12 to 15; the size check keeps substr within the file.
            ASSERT_LT(peak + 16, bytes[0].size());
            EXPECT_EQ(bytes[0].substr(peak + 12, 4), std::string(4, '\0')) << "the PEAK chunk keeps a time stamp";
        }
    }
}

struct Rf64Case {
    const char* what;
    int64_t frames;
    int32_t channels;
    SampleFormat format;
    bool rf64;
};

TEST(WavSizeLimit, RendersThatCannotFitFourGibibytesNeedRf64) {
    // 4 GiB less room for the headers, in frames of 8 bytes (float stereo): 536870399.
    const int64_t lastFloatStereoFrame = (0xFFFFFFFFll - 4096) / 8;
    const Rf64Case cases[] = {
        {"nothing", 0, 2, SampleFormat::Float32, false},
        {"an hour at 44.1 kHz", 3600ll * 44100, 2, SampleFormat::Float32, false},
        {"3 h 22 min at 44.1 kHz", (3 * 3600ll + 22 * 60) * 44100, 2, SampleFormat::Float32, false},
        {"3 h 23 min at 44.1 kHz", (3 * 3600ll + 23 * 60) * 44100, 2, SampleFormat::Float32, true},
        {"46 min at 192 kHz", 46 * 60ll * 192000, 2, SampleFormat::Float32, false},
        {"47 min at 192 kHz", 47 * 60ll * 192000, 2, SampleFormat::Float32, true},
        {"the last frame that fits", lastFloatStereoFrame, 2, SampleFormat::Float32, false},
        {"one frame more", lastFloatStereoFrame + 1, 2, SampleFormat::Float32, true},
        {"6 h of 16-bit", 6 * 3600ll * 44100, 2, SampleFormat::Pcm16, false},
        {"7 h of 16-bit", 7 * 3600ll * 44100, 2, SampleFormat::Pcm16, true},
        {"4 h of 24-bit", 4 * 3600ll * 44100, 2, SampleFormat::Pcm24, false},
        {"5 h of 24-bit", 5 * 3600ll * 44100, 2, SampleFormat::Pcm24, true},
        {"a day at 192 kHz", 24 * 3600ll * 192000, 2, SampleFormat::Float32, true},
        {"absurdly many frames", INT64_MAX, 2, SampleFormat::Float32, true},
    };
    // For example, 3 h 22 min at 44.1 kHz is 534492000 frames × 8 = 4275936000 bytes, under the
    // limit, while 3 h 23 min is 537138000 frames, past 536870399. 7 h of 16-bit stereo is
    // 1111320000 × 4 bytes, which exceeds 4 GiB; INT64_MAX must still answer true although frames
    // × frame size would overflow 64 bits.
    for (const Rf64Case& c : cases) EXPECT_EQ(wavNeedsRf64(c.frames, c.channels, c.format), c.rf64) << c.what;
}

TEST_F(AudioFileTest, RenderThatMightOutgrowFourGibibytesEndsAsPlainWavWhenItStaysSmall) {
    // 2073600000 frames × 8 bytes is far beyond 4 GiB, so open prepares for RF64.
    const int64_t threeHours = 3 * 3600ll * 192000;
    AudioFileWriter writer;
    std::string error;
    ASSERT_TRUE(writer.open(path("long.wav"), FileType::Wav, SampleFormat::Float32, 192000, 2, error, threeHours));
    const std::vector<float> samples = ramp(100);
    ASSERT_TRUE(writer.write(samples.data(), 100, error)) << error;
    ASSERT_TRUE(writer.commit(error)) << error;
    // Only 100 frames were written, so commit must produce a plain RIFF file, and wroteRf64
    // reports that.
    EXPECT_FALSE(writer.wroteRf64());
    EXPECT_EQ(tagOf(path("long.wav")), "RIFF");
    SF_INFO info{};
    SNDFILE* file = sf_open(path("long.wav").c_str(), SFM_READ, &info);
    ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
    sf_close(file);
    EXPECT_EQ(info.frames, 100);
    // Prepared for RF64, it keeps the extensible format chunk of a RIFF file.
    EXPECT_TRUE((info.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_WAV || (info.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_WAVEX);
}

TEST(AudioFileNames, ContainerAndSampleFormatNames) {
    FileType type{};
    std::string error;
    EXPECT_TRUE(fileTypeForPath("/x/Take.FLAC", type, error));
    EXPECT_EQ(type, FileType::Flac);
    // An unknown extension fails, and the error lists the accepted ones.
    EXPECT_FALSE(fileTypeForPath("take.mp3", type, error));
    EXPECT_NE(error.find(".wav or .flac"), std::string::npos);
    // A bare "wav" with no dot is not taken as an extension.
    EXPECT_FALSE(fileTypeForPath("wav", type, error));

    struct Case { const char* text; bool ok; SampleFormat format; };
    const Case cases[] = {
        {"float", true, SampleFormat::Float32}, {"F32", true, SampleFormat::Float32},
        {"16", true, SampleFormat::Pcm16},      {"pcm24", true, SampleFormat::Pcm24},
        {"8", false, {}},                       {"", false, {}},
        {"32", false, {}},
    };
    for (const Case& c : cases) {
        // The output starts at Float32, and its value is checked only for accepted text, because a
        // rejected parse may leave it as it is.
        SampleFormat format = SampleFormat::Float32;
        EXPECT_EQ(parseSampleFormat(c.text, format), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(format, c.format) << c.text;
        }
    }
}

}  // namespace
}  // namespace morvel::audio
