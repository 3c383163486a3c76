// The built module loaded by the test host, its editor on the headless
// surface, and the geometry of the controls as a user would aim at them.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "host/editor_driver.h"
#include "host/plugin_host.h"

namespace morvel::test {

struct Rect {
    int32_t left, top, right, bottom;
};

// Rectangles of a few controls (left, top, right, bottom).
inline constexpr Rect kTWaveMix{8, 34, 31, 116};        // vertical slider, tag 8
inline constexpr Rect kAWaveMix{8, 161, 31, 243};       // vertical slider, tag 10
inline constexpr Rect kDelay1{18, 296, 100, 319};       // horizontal slider, tag 56
inline constexpr Rect kVolumeMajor{56, 374, 139, 391};  // horizontal slider, tag 92
inline constexpr Rect kFeedback1{111, 297, 132, 318};   // knob, tag 58
inline constexpr Rect kReverbWet{349, 322, 370, 343};   // knob, tag 80
inline constexpr Rect kReverbOn{314, 353, 333, 361};    // on/off, tag 76
inline constexpr Rect kMidiLearn{289, 378, 308, 386};   // on/off, tag 98
inline constexpr Rect kPolyUp{274, 395, 283, 404};      // kick, tag 105
inline constexpr Rect kPolyDown{283, 395, 292, 404};    // kick, tag 106
inline constexpr Rect kValueBox{318, 393, 368, 403};    // value box, tag 103

// Every tag in the layout (the value box first).
inline const std::vector<int32_t> kLayoutTags = {
    103, 8,  0,  2,  20, 22, 24, 32, 34, 36, 38, 10, 4,  6,  26, 28, 30, 40, 42,  44,  46,  12,  14,  16, 18, 96, 48, 50,
    52,  54, 56, 58, 60, 62, 64, 66, 70, 68, 74, 99, 84, 86, 88, 76, 78, 80, 82, 90, 101, 92, 98, 94, 105, 106, 107, 108};

// Middle of a vertical slider's handle (14 rows, 15 columns, 4 columns in)
// for a value: its top is trunc((1 - value) x 67) below the slider's top.
inline void vHandleCentre(const Rect& r, float value, int32_t& x, int32_t& y) {
    x = r.left + 4 + 7;
    y = r.top + int32_t(std::trunc((1.0 - double(value)) * 67.0)) + 7;
}
// Horizontal: left edge trunc(value x 66) right of the slider's left.
inline void hHandleCentre(const Rect& r, int32_t handleTop, float value, int32_t& x, int32_t& y) {
    x = r.left + int32_t(std::trunc(double(value) * 66.0)) + 7;
    y = r.top + handleTop + 7;
}

class EditorTest : public testing::Test {
protected:
    void SetUp() override { host = load(); editor = std::make_unique<host::EditorDriver>(*host); ASSERT_TRUE(editor->valid()); }

    static std::unique_ptr<host::PluginHost> load() {
        std::string error;
        auto loaded = host::PluginHost::load(MORVEL_MODULE_PATH, error);
        EXPECT_TRUE(loaded) << error;
        if (loaded) loaded->start(44100.0f, 512);
        return loaded;
    }

    void openEditor() { ASSERT_EQ(editor->open(), 1); }
    // The host's knob mode, which every instance in the process shares.
    void knobModeAll(int32_t mode) { host->dispatch(effSetEditKnobMode, 0, mode); }

    // Host calls of one opcode, in order, as (index, value as recorded).
    std::vector<const host::HostCall*> callsOf(int32_t opcode) const {
        std::vector<const host::HostCall*> found;
        for (const host::HostCall& call : host->calls())
            if (call.opcode == opcode) found.push_back(&call);
        return found;
    }
    // The edit-gesture calls (begin, automate, end) in order, as text: "B8 A8 A8 E8".
    std::string gestureTrace() const {
        std::string trace;
        for (const host::HostCall& call : host->calls()) {
            const char* kind = call.opcode == audioMasterBeginEdit ? "B"
                               : call.opcode == audioMasterAutomate ? "A"
                               : call.opcode == audioMasterEndEdit  ? "E"
                                                                    : nullptr;
            if (kind == nullptr) continue;
            if (!trace.empty()) trace += ' ';
            trace += kind;
            trace += std::to_string(call.index);
        }
        return trace;
    }
    // Collapses runs of the same entry: "B8 A8 A8 A8 E8" -> "B8 A8 E8".
    static std::string collapsed(const std::string& trace) {
        std::string out;
        std::string last;
        size_t start = 0;
        while (start < trace.size()) {
            size_t end = trace.find(' ', start);
            if (end == std::string::npos) end = trace.size();
            const std::string item = trace.substr(start, end - start);
            if (item != last) {
                if (!out.empty()) out += ' ';
                out += item;
            }
            last = item;
            start = end + 1;
        }
        return out;
    }

    std::unique_ptr<host::PluginHost> host;
    std::unique_ptr<host::EditorDriver> editor;
};

}  // namespace morvel::test
