// Drives the built module through our own host, as a real host would.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "host/plugin_host.h"

namespace morvel::testsupport {

struct Stereo {
    std::vector<float> left;
    std::vector<float> right;

    float peak() const {
        float p = 0.0f;
        for (size_t i = 0; i < left.size(); ++i) p = std::max({p, std::fabs(left[i]), std::fabs(right[i])});
        return p;
    }
    bool allFinite() const {
        for (size_t i = 0; i < left.size(); ++i)
            if (!std::isfinite(left[i]) || !std::isfinite(right[i])) return false;
        return true;
    }
    bool bitIdentical(const Stereo& other) const { return left == other.left && right == other.right; }
};

// A note event due `at` samples from the start of a render.
struct TimedEvent {
    int64_t at;
    uint8_t status, data1, data2;
};

inline std::unique_ptr<host::PluginHost> startPlugin(const host::HostOptions& options = {},
                                                      float sampleRate = 44100.0f, int32_t block = 512) {
    std::string error;
    auto plugin = host::PluginHost::load(MORVEL_MODULE_PATH, error, options);
    EXPECT_TRUE(plugin) << error;
    if (plugin) plugin->start(sampleRate, block);
    return plugin;
}

// Renders `frames` samples in blocks of `block`, handing every event to the
// block in which it falls, with its offset inside that block.
inline Stereo render(host::PluginHost& plugin, int64_t frames, int32_t block,
                     const std::vector<TimedEvent>& events = {}, int64_t startSample = 0) {
    Stereo out;
    out.left.assign(static_cast<size_t>(frames), 0.0f);
    out.right.assign(static_cast<size_t>(frames), 0.0f);
    for (int64_t pos = 0; pos < frames; pos += block) {
        const int32_t n = static_cast<int32_t>(std::min<int64_t>(block, frames - pos));
        std::vector<VstMidiEvent> due;
        for (const TimedEvent& e : events) {
            const int64_t t = e.at - startSample;
            if (t >= pos && t < pos + n)
                due.push_back(host::midiEvent(static_cast<int32_t>(t - pos), e.status, e.data1, e.data2));
        }
        plugin.sendMidi(due);
        plugin.processReplacing(out.left.data() + pos, out.right.data() + pos, n);
    }
    return out;
}

// A short phrase: a chord, a melody over it, everything released.
inline std::vector<TimedEvent> phrase(int64_t sampleRate = 44100) {
    const int64_t beat = sampleRate / 4;
    std::vector<TimedEvent> e = {
        {0, 0x90, 48, 100}, {0, 0x90, 55, 90}, {0, 0x90, 60, 100}, {0, 0x90, 64, 80},
        {beat, 0x90, 67, 110}, {2 * beat, 0x90, 72, 120}, {3 * beat, 0x90, 76, 64},
        {2 * beat, 0x80, 67, 0}, {3 * beat, 0x80, 72, 0}, {4 * beat, 0x80, 76, 0},
        {6 * beat, 0x80, 48, 0}, {6 * beat, 0x80, 55, 0}, {6 * beat, 0x80, 60, 0}, {6 * beat, 0x80, 64, 0},
    };
    return e;
}

}  // namespace morvel::testsupport
