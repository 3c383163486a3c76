// What a host hears: timing, block independence, both audio entries, silence.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "params/param_id.h"
#include "tests/plugin/plugin_fixture.h"

namespace morvel::testsupport {
namespace {

constexpr int64_t kRate = 44100;

// With no events at all, program 1 with reverb and cross delay running must still give exact
// zeros, not tiny tails or noise; every sample of one second is checked on both channels.
TEST(RenderLoop, NothingPlayingGivesExactZerosWithEveryEffectOn) {
    auto plugin = startPlugin();
    ASSERT_TRUE(plugin);
    ASSERT_EQ(plugin->getParameter(ReverbOn), 1.0f);  // program 1 runs reverb and cross delay
    ASSERT_EQ(plugin->getParameter(XDelayOn), 1.0f);
    const Stereo out = render(*plugin, kRate, 512);
    for (size_t i = 0; i < out.left.size(); ++i) {
        ASSERT_EQ(out.left[i], 0.0f) << i;
        ASSERT_EQ(out.right[i], 0.0f) << i;
    }
}

// Two instances get the same events over two seconds, one in 4096-sample blocks and one in
// single-sample blocks. bitIdentical compares exact float bits, so anything that depends on where
// a block starts breaks it, such as event placement, per-block smoothing or per-block rounding.
TEST(RenderLoop, OneBigBlockRendersBitIdenticalToSingleSampleBlocks) {
    const auto events = phrase();
    const int64_t frames = kRate * 2;
    auto big = startPlugin();
    auto tiny = startPlugin();
    ASSERT_TRUE(big && tiny);
    const Stereo a = render(*big, frames, 4096, events);
    const Stereo b = render(*tiny, frames, 1, events);
    // Guards against both renders being silent, which would match trivially.
    ASSERT_GT(a.peak(), 0.001f);
    EXPECT_TRUE(a.bitIdentical(b));
}

TEST(RenderLoop, EventsBeyondTheBlockCarryOverToTheRightSample) {
    // Every event is handed over in the very first 64-sample block, with offsets
    // far beyond it; the countdown must carry them to their sample.
    const auto events = phrase();
    const int64_t frames = kRate * 2;
    auto early = startPlugin();
    auto onTime = startPlugin();
    ASSERT_TRUE(early && onTime);
    std::vector<VstMidiEvent> all;
    // Event offsets are absolute sample positions, up to about 88200 for a two-second phrase, far
    // past a 64-sample block.
    for (const TimedEvent& e : events) all.push_back(host::midiEvent(static_cast<int32_t>(e.at), e.status, e.data1, e.data2));
    early->sendMidi(all);
    Stereo a;
    a.left.resize(frames);
    a.right.resize(frames);
    for (int64_t pos = 0; pos < frames; pos += 64) {
        // Every later block is handed an empty list, so only the countdown started by the first
        // hand-over can place the notes.
        if (pos > 0) early->sendMidi({});
        // The last block is shorter: 88200 frames are 1378 full blocks of 64 and one block of 8.
        const int32_t n = static_cast<int32_t>(std::min<int64_t>(64, frames - pos));
        early->processReplacing(a.left.data() + pos, a.right.data() + pos, n);
    }
    // The reference render uses the same 64-sample blocks, so the only difference is how early the
    // events arrive.
    const Stereo b = render(*onTime, frames, 64, events);
    ASSERT_GT(b.peak(), 0.001f);
    EXPECT_TRUE(a.bitIdentical(b));
}

// A single 8192-sample block with the note-on at offset 3000: samples 0 to 2999 must stay exactly
// zero, so the note starts at its offset and not at the block's start.
TEST(RenderLoop, ANoteIsSilentBeforeItsOffset) {
    auto plugin = startPlugin();
    ASSERT_TRUE(plugin);
    const Stereo out = render(*plugin, 8192, 8192, {{3000, 0x90, 60, 127}});
    for (int i = 0; i < 3000; ++i) ASSERT_EQ(out.left[i], 0.0f) << i;
    EXPECT_GT(out.peak(), 0.001f);
}

// Each block's buffers are prefilled with a different kind of garbage: NaN, 1e30, -7 and infinity.
// Equal outputs are only possible if both callbacks overwrite every sample, because a NaN left in
// place never compares equal.
TEST(RenderLoop, ProcessAndProcessReplacingAgreeAndBothOverwrite) {
    auto accumulating = startPlugin();
    auto replacing = startPlugin();
    ASSERT_TRUE(accumulating && replacing);
    const int32_t n = 512;
    std::vector<float> l1(n), r1(n), l2(n), r2(n);
    for (int block = 0; block < 40; ++block) {
        std::vector<VstMidiEvent> events;
        if (block == 0) events = {host::midiEvent(5, 0x90, 60, 100), host::midiEvent(7, 0x90, 67, 90)};
        // Only note 60 is released at block 20; note 67 keeps sounding for the remaining blocks.
        if (block == 20) events = {host::midiEvent(0, 0x80, 60, 0)};
        // Garbage the host left in its buffers must not leak into the output.
        std::fill(l1.begin(), l1.end(), std::numeric_limits<float>::quiet_NaN());
        std::fill(r1.begin(), r1.end(), 1e30f);
        std::fill(l2.begin(), l2.end(), -7.0f);
        std::fill(r2.begin(), r2.end(), std::numeric_limits<float>::infinity());
        accumulating->sendMidi(events);
        replacing->sendMidi(events);
        accumulating->process(l1.data(), r1.data(), n);
        replacing->processReplacing(l2.data(), r2.data(), n);
        ASSERT_EQ(l1, l2) << "block " << block;
        ASSERT_EQ(r1, r2) << "block " << block;
    }
}

TEST(RenderLoop, OutputNeverExceedsTheOutputGain) {
    auto plugin = startPlugin();
    ASSERT_TRUE(plugin);
    plugin->setParameter(VolumeMajor, 1.0f);  // +12 dB into the chain
    plugin->setParameter(VolumeMinor, 0.5f);
    std::vector<TimedEvent> chord;
    // Ten notes at full velocity: 36, 41, and so on up to 81.
    for (uint8_t n = 36; n < 84; n += 5) chord.push_back({0, 0x90, n, 127});
    const Stereo out = render(*plugin, kRate, 512, chord);
    EXPECT_TRUE(out.allFinite());
    // The ramp toward 0.5 settles one step short of it (23 of 24 entries).
    EXPECT_LE(out.peak(), 1.0f * (0.5f + 0.5f / 24.0f) + 1e-6f);
    // A lower bound as well, so that a chain that mutes or crushes the level does not pass.
    EXPECT_GT(out.peak(), 0.4f);
}

TEST(PitchBend, CentreLeavesThePitchExactlyUnchanged) {
    auto bent = startPlugin();
    auto plain = startPlugin();
    ASSERT_TRUE(bent && plain);
    // Bend bytes 0 and 64 give the 14-bit centre value 8192, sent at offset 0 ahead of the note.
    const Stereo a = render(*bent, 20000, 512, {{0, 0xE0, 0, 64}, {0, 0x90, 57, 100}});
    const Stereo b = render(*plain, 20000, 512, {{0, 0x90, 57, 100}});
    EXPECT_TRUE(a.bitIdentical(b));
}

TEST(Aftertouch, PolyPressureChangesNothingWhileSwitchedOff) {
    auto pressed = startPlugin();
    auto plain = startPlugin();
    ASSERT_TRUE(pressed && plain);
    ASSERT_EQ(pressed->getParameter(AftertouchOn), 0.0f);
    // Poly pressure at 2000 and full channel pressure at 4000 must not change a single bit while
    // AftertouchOn reads 0.
    const Stereo a = render(*pressed, 20000, 512, {{0, 0x90, 57, 100}, {2000, 0xA0, 57, 127}, {4000, 0xD0, 127, 0}});
    const Stereo b = render(*plain, 20000, 512, {{0, 0x90, 57, 100}});
    EXPECT_TRUE(a.bitIdentical(b));
}

TEST(Aftertouch, PressureRaisesTheLevelWhenSwitchedOn) {
    auto pressed = startPlugin();
    auto plain = startPlugin();
    ASSERT_TRUE(pressed && plain);
    pressed->setParameter(AftertouchOn, 1.0f);
    // Both instances have aftertouch on, so the pressure event is the only difference; velocity 60
    // leaves room for the level to rise.
    plain->setParameter(AftertouchOn, 1.0f);
    const Stereo a = render(*pressed, 30000, 512, {{0, 0x90, 57, 60}, {2000, 0xA0, 57, 127}});
    const Stereo b = render(*plain, 30000, 512, {{0, 0x90, 57, 60}});
    EXPECT_GT(a.peak(), b.peak() * 1.5f);
}

TEST(AllNotesOff, Controller123SilencesEveryVoiceOnItsSample) {
    auto plugin = startPlugin();
    ASSERT_TRUE(plugin);
    // Dry output only: no reverb or echo tails to hide the cut.
    plugin->setParameter(ReverbOn, 0.0f);
    plugin->setParameter(XDelayOn, 0.0f);
    const Stereo out = render(*plugin, 30000, 512, {{0, 0x90, 60, 100}, {0, 0x90, 64, 100}, {10000, 0xB0, 123, 0}});
    float before = 0.0f;
    // The last thousand samples before the controller must still carry sound, or the silence after
    // it would prove nothing.
    for (int i = 9000; i < 10000; ++i) before = std::max(before, std::fabs(out.left[i]));
    EXPECT_GT(before, 0.0f);
    // Silenced voices are no longer rendered, delay networks included: with the
    // bus effects off the output is exact silence from the controller's sample on.
    for (int i = 10000; i < 30000; ++i) ASSERT_EQ(out.left[i], 0.0f) << i;
}

}  // namespace
}  // namespace morvel::testsupport
