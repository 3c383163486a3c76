// Whole-module reference renders: a few programs and situations rendered
// through the built module, each reduced to a digest of its output bits and
// compared with tests/plugin/reference_renders.txt. Any change to any output
// sample fails here, whichever part of the module made it.
//
// When the sound is meant to change, regenerate the file with
//   bash scripts/update-reference-renders.sh
// and say in that commit why the sound changed.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "params/param_id.h"
#include "tests/plugin/plugin_fixture.h"

namespace morvel {
namespace {

using testing::Stereo;
using testing::TimedEvent;

struct RenderCase {
    std::string name;
    int32_t program = 0;  // host index: 0 is program 1
    float sampleRate = 44100.0f;
    int32_t block = 512;
    double seconds = 1.5;
    std::vector<std::pair<int32_t, float>> parameters = {};  // set after the program
    std::function<std::vector<TimedEvent>(int64_t rate)> events = {};
};

std::vector<TimedEvent> phrase(int64_t rate) { return testing::phrase(rate); }

// More notes than a four-voice limit, each held: every new one steals the oldest.
std::vector<TimedEvent> crowd(int64_t rate) {
    std::vector<TimedEvent> e;
    const int notes[] = {48, 52, 55, 59, 62, 65, 69, 72, 76, 79};
    for (int i = 0; i < 10; ++i) e.push_back({i * rate / 16, 0x90, uint8_t(notes[i]), uint8_t(70 + 5 * i)});
    for (int i = 0; i < 10; ++i) e.push_back({rate, 0x80, uint8_t(notes[i]), 0});
    return e;
}

// The phrase under a bend sweeping down, past the centre and up to the top.
std::vector<TimedEvent> bent(int64_t rate) {
    std::vector<TimedEvent> e = testing::phrase(rate);
    for (int i = 0; i <= 32; ++i) e.push_back({rate / 8 + i * rate / 64, 0xE0, 0, uint8_t(i < 16 ? 64 - 4 * i : 4 * i - 1)});
    return e;
}

// Channel pressure rising and falling, and pressure on single keys.
std::vector<TimedEvent> pressed(int64_t rate) {
    std::vector<TimedEvent> e = testing::phrase(rate);
    for (int i = 0; i < 24; ++i) e.push_back({i * rate / 32, 0xD0, uint8_t(i < 12 ? 10 * i : 10 * (23 - i)), 0});
    e.push_back({rate / 5, 0xA0, 60, 127});
    e.push_back({rate / 3, 0xA0, 64, 5});
    return e;
}

// A chord held through the sustain pedal after its note-offs.
std::vector<TimedEvent> pedalled(int64_t rate) {
    return {{0, 0xB0, 64, 127},        {0, 0x90, 45, 100},        {rate / 10, 0x90, 57, 90},
            {rate / 5, 0x90, 64, 110}, {rate / 4, 0x80, 45, 0},   {rate / 4, 0x80, 57, 0},
            {rate / 4, 0x80, 64, 0},   {rate, 0xB0, 64, 0}};
}

const std::vector<RenderCase>& cases() {
    static const std::vector<RenderCase> all = {
        {.name = "program1_phrase", .events = phrase},
        {.name = "program1_block1", .block = 1, .seconds = 1.0, .events = phrase},
        {.name = "program1_block100", .block = 100, .events = phrase},
        {.name = "program1_22050Hz", .sampleRate = 22050.0f, .events = phrase},
        {.name = "program1_96000Hz", .sampleRate = 96000.0f, .block = 256, .seconds = 1.0, .events = phrase},
        {.name = "program1_stealing", .parameters = {{Polyphony, 4.0f / 127.0f}}, .events = crowd},
        {.name = "program1_pitch_bend", .events = bent},
        {.name = "program1_pressure", .parameters = {{AftertouchOn, 1.0f}}, .events = pressed},
        {.name = "program1_bus_effects",
         .parameters = {{XDelayOn, 1.0f}, {ReverbOn, 1.0f}, {ReverbTime, 0.37f}, {ReverbWet, 0.4f},
                        {DistOn, 1.0f}, {DistWet, 0.3f}},
         .events = phrase},
        {.name = "program17_pedal", .program = 16, .events = pedalled},
        {.name = "program40_phrase", .program = 39, .block = 64, .events = phrase},
        {.name = "program64_phrase", .program = 63, .sampleRate = 48000.0f, .events = phrase},
    };
    return all;
}

// FNV-1a over the left channel's bits, then the right's.
uint64_t digest(const Stereo& out) {
    uint64_t h = 0xcbf29ce484222325ull;
    for (const std::vector<float>* channel : {&out.left, &out.right}) {
        for (float sample : *channel) {
            uint32_t bits;
            std::memcpy(&bits, &sample, sizeof bits);
            for (int byte = 0; byte < 4; ++byte) {
                h ^= (bits >> (8 * byte)) & 0xFFu;
                h *= 0x100000001b3ull;
            }
        }
    }
    return h;
}

std::string hex(uint64_t v) {
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(v));
    return text;
}

uint64_t renderDigest(const RenderCase& c, float* peak = nullptr) {
    auto plugin = testing::startPlugin({}, c.sampleRate, c.block);
    if (!plugin) return 0;
    plugin->dispatch(effSetProgram, 0, c.program);
    for (const auto& [index, value] : c.parameters) plugin->setParameter(index, value);
    const int64_t rate = static_cast<int64_t>(c.sampleRate);
    const Stereo out = testing::render(*plugin, static_cast<int64_t>(c.seconds * c.sampleRate), c.block,
                                       c.events(rate));
    if (peak) *peak = out.peak();
    return digest(out);
}

std::map<std::string, std::string> readExpected(const std::string& path) {
    std::map<std::string, std::string> expected;
    std::ifstream file(path);
    std::string line;
    while (std::getline(file, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream fields(line);
        std::string name, value;
        if (fields >> name >> value) expected[name] = value;
    }
    return expected;
}

class ReferenceRender : public ::testing::TestWithParam<size_t> {};

TEST_P(ReferenceRender, OutputBitsMatchTheCheckedInDigest) {
    const RenderCase& c = cases()[GetParam()];
    const auto expected = readExpected(MORVEL_REFERENCE_RENDERS);
    const auto found = expected.find(c.name);
    ASSERT_NE(found, expected.end()) << c.name << " has no digest in " << MORVEL_REFERENCE_RENDERS
                                     << "; run scripts/update-reference-renders.sh";
    float peak = 0.0f;
    const std::string got = hex(renderDigest(c, &peak));
    EXPECT_GT(peak, 0.0f) << c.name << " rendered silence";
    EXPECT_EQ(got, found->second) << c.name << ": the output changed. If that is meant, regenerate with "
                                  << "scripts/update-reference-renders.sh and say in the commit why.";
}

INSTANTIATE_TEST_SUITE_P(Renders, ReferenceRender, ::testing::Range<size_t>(0, cases().size()),
                         [](const ::testing::TestParamInfo<size_t>& info) { return cases()[info.param].name; });

// Not a check: with MORVEL_WRITE_REFERENCE_RENDERS=<file> set, writes every
// case's digest there (what scripts/update-reference-renders.sh runs).
TEST(ReferenceRenderFile, WrittenOnRequest) {
    const char* path = std::getenv("MORVEL_WRITE_REFERENCE_RENDERS");
    if (!path) GTEST_SKIP() << "set MORVEL_WRITE_REFERENCE_RENDERS to write the digests";
    std::ofstream file(path);
    ASSERT_TRUE(file) << "cannot write " << path;
    file << "# Digests of the whole-module reference renders in tests/plugin/reference_render_test.cpp.\n"
         << "# Regenerate with: bash scripts/update-reference-renders.sh\n"
         << "# (only when the sound is meant to change; say in that commit why it changed)\n";
    for (const RenderCase& c : cases()) file << c.name << ' ' << hex(renderDigest(c)) << '\n';
    ASSERT_TRUE(file.good());
}

}  // namespace
}  // namespace morvel
