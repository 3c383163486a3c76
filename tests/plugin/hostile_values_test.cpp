// Hosts send what they send: no value reaching any parameter may crash the
// plug-in, index outside a buffer or put a non-finite sample on the output.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "params/param_id.h"
#include "tests/plugin/plugin_fixture.h"

namespace morvel::testsupport {
namespace {

const float kHostileValues[] = {
    std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
    -std::numeric_limits<float>::infinity(), -1.0f, 2.0f, 1e9f, -1e9f, 1e-30f,
};

std::vector<TimedEvent> busyPhrase() {
    auto events = phrase();
    events.push_back({100, 0xE0, 0, 127});
    events.push_back({200, 0xB0, 64, 127});
    events.push_back({300, 0xA0, 60, 127});
    events.push_back({400, 0xD0, 100, 0});
    return events;
}

// Each hostile value is set on every index from -1 to kNumParams + 2, which includes one negative
// index and three past the end. Program 0 is reselected before each set, and a separate render
// checks each value on its own index.
TEST(HostileValues, AnyValueOnAnyIndexKeepsTheOutputFinite) {
    auto plugin = startPlugin();
    ASSERT_TRUE(plugin);
    for (float value : kHostileValues) {
        for (int32_t index = -1; index <= kNumParams + 2; ++index) {
            plugin->dispatch(effSetProgram, 0, 0);
            plugin->setParameter(index, value);
            // 3000 frames in blocks of 512 gives six blocks. Every busyPhrase event from sample
            // 100 to 400 lands in the first block, and the rest of the render lets the notes and
            // controllers play out.
            const Stereo out = render(*plugin, 3000, 512, busyPhrase());
            ASSERT_TRUE(out.allFinite()) << "index " << index << " value " << value;
            ASSERT_LE(out.peak(), 1.0f) << "index " << index << " value " << value;
        }
    }
}

// Here every parameter carries the same hostile value at once. A sample-rate change followed by a
// resume must then still render finite audio before the next value is tried.
TEST(HostileValues, EveryIndexAtOnceThenAProgramLoadRecovers) {
    auto plugin = startPlugin();
    ASSERT_TRUE(plugin);
    for (float value : kHostileValues) {
        for (int32_t index = 0; index < kNumParams; ++index) plugin->setParameter(index, value);
        const Stereo wild = render(*plugin, 4000, 512, busyPhrase());
        ASSERT_TRUE(wild.allFinite()) << "value " << value;
        // The sample rate travels in the float opt argument of the dispatcher, not in value.
        plugin->dispatch(effSetSampleRate, 0, 0, nullptr, 48000.0f);
        plugin->dispatch(effMainsChanged, 0, 1);
        const Stereo after = render(*plugin, 2000, 512, busyPhrase());
        ASSERT_TRUE(after.allFinite()) << "value " << value;
    }
    // The factory bank is reloaded on open; a program load restores a sound.
    plugin->dispatch(effOpen);
    // effOpen reloads the factory bank, and the rate must be set again after it. Loading program 0
    // then has to produce an audible, finite sound despite all the earlier damage.
    plugin->dispatch(effSetSampleRate, 0, 0, nullptr, 44100.0f);
    plugin->dispatch(effSetProgram, 0, 0);
    const Stereo healed = render(*plugin, 44100, 512, phrase());
    EXPECT_TRUE(healed.allFinite());
    EXPECT_GT(healed.peak(), 0.001f);
}

// The rates include 1, 0, negative and NaN. A block of 333 matches no power of two and leaves a
// short last block: 2000 = 6 × 333 + 2.
TEST(HostileValues, StrangeSampleRatesAndBlockSizes) {
    auto plugin = startPlugin();
    ASSERT_TRUE(plugin);
    for (float rate : {8000.0f, 1.0f, 0.0f, -44100.0f, std::numeric_limits<float>::quiet_NaN(), 384000.0f, 44100.0f}) {
        plugin->dispatch(effSetSampleRate, 0, 0, nullptr, rate);
        plugin->dispatch(effMainsChanged, 0, 1);
        const Stereo out = render(*plugin, 2000, 333, busyPhrase());
        ASSERT_TRUE(out.allFinite()) << "rate " << rate;
    }
    // Frame counts of 0 and -5 are passed with uninitialised buffers. The test only requires that
    // neither call crashes.
    float left[4], right[4];
    plugin->processReplacing(left, right, 0);
    plugin->processReplacing(left, right, -5);
}

// Status bytes run from 0x80 in steps of 7 and reach every message family. Data bytes 0, 51, …,
// 255 and their mirrors 255 - d go beyond the 7-bit MIDI range. All offsets s % 50 fall inside the
// first block.
TEST(HostileValues, MalformedMidiBytesAreMaskedNotTrusted) {
    auto plugin = startPlugin();
    ASSERT_TRUE(plugin);
    std::vector<TimedEvent> junk;
    for (int s = 0x80; s <= 0xFF; s += 7)
        for (int d = 0; d < 256; d += 51) junk.push_back({s % 50, static_cast<uint8_t>(s), static_cast<uint8_t>(d), static_cast<uint8_t>(255 - d)});
    const Stereo out = render(*plugin, 6000, 512, junk);
    EXPECT_TRUE(out.allFinite());
    // A list with a null entry and a negative count is tolerated.
    VstEvents list{};
    list.numEvents = 1;
    list.events[0] = nullptr;
    plugin->sendEvents(&list);
    list.numEvents = -3;
    plugin->sendEvents(&list);
    plugin->sendEvents(nullptr);
    EXPECT_TRUE(render(*plugin, 512, 512).allFinite());
}

}  // namespace
}  // namespace morvel::testsupport
