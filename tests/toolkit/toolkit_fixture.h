// Shared pieces of the toolkit tests: a recording effect and listener, an
// editor that opens a bare frame on the headless platform, a view that
// counts its drawing, a tiny font and bitmap helpers.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "toolkit/gui_bitmap.h"
#include "toolkit/gui_controls.h"
#include "toolkit/gui_draw_context.h"
#include "toolkit/gui_editor_base.h"
#include "toolkit/gui_frame.h"
#include "toolkit/headless/headless_platform.h"

namespace morvel::test {

// One log for everything the host and the listener see, in order.
struct EventLog {
    std::vector<std::string> entries;
    void add(const std::string& entry) { entries.push_back(entry); }
    void clear() { entries.clear(); }
};

class RecordingEffect : public GuiEditorEffect {
public:
    explicit RecordingEffect(EventLog& eventLog) : log(eventLog) {}
    void beginEdit(int32_t index) override { log.add("begin " + std::to_string(index)); }
    void endEdit(int32_t index) override { log.add("end " + std::to_string(index)); }
    void hostIdle() override {
        ++hostIdles;
        if (onHostIdle) onHostIdle();
    }
    EventLog& log;
    int hostIdles = 0;
    std::function<void()> onHostIdle;
};

class RecordingListener : public ControlListener {
public:
    explicit RecordingListener(EventLog& eventLog) : log(eventLog) {}
    void valueChanged(GuiDrawContext* context, GuiControl* control) override {
        values.push_back(control->getValue());
        contexts.push_back(context);
        log.add("value " + std::to_string(control->getTag()));
    }
    EventLog& log;
    std::vector<float> values;
    std::vector<GuiDrawContext*> contexts;
};

// An editor with an empty frame; tests add the views they need.
class TestEditor : public GuiEditorBase {
public:
    TestEditor(GuiEditorEffect* effect, int32_t width = 200, int32_t height = 150) : GuiEditorBase(effect) {
        editorRect = GuiEditorRect{0, 0, int16_t(height), int16_t(width)};
    }
    bool open(void* parent) override {
        GuiEditorBase::open(parent);
        frame = new GuiFrame(GuiRect{0, 0, editorRect.right, editorRect.bottom}, parent, this);
        if (frame->isOpen()) return true;
        close();
        return false;
    }
    void update() override { ++updates; }
    HeadlessWindow* window() const {
        return frame != nullptr ? dynamic_cast<HeadlessWindow*>(frame->getPlatformWindow()) : nullptr;
    }
    int updates = 0;
};

// Counts how often it is drawn; a control so it has a value and a tag.
class CountingView : public GuiControl {
public:
    CountingView(const GuiRect& rect, int32_t tag, uint32_t colour = 0x00FF00)
        : GuiControl(rect, nullptr, tag), fill(GuiColor::fromPixel(colour)) {}
    void draw(GuiDrawContext* context) override {
        ++draws;
        context->fillRect(size, fill);
        setDirty(false);
    }
    int draws = 0;
    GuiColor fill;
};

// A bitmap from a generator of pixel values.
template <typename F>
GuiBitmap* makeBitmap(int32_t width, int32_t height, F pixelAt) {
    std::vector<uint32_t> pixels(size_t(width) * size_t(height));
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x) pixels[size_t(y) * size_t(width) + size_t(x)] = pixelAt(x, y);
    return new GuiBitmap(width, height, pixels.data());
}

inline GuiBitmap* solidBitmap(int32_t width, int32_t height, uint32_t colour) {
    return makeBitmap(width, height, [colour](int32_t, int32_t) { return colour; });
}

// A two-glyph font: 'A' a full 3 x 5 block, 'B' a 2 x 5 block at half
// coverage one pixel right of the pen; both advance 4. Height 7, ascent 6.
struct TinyFont {
    resources::EmbeddedGlyph glyphs[2] = {
        {4, 0, 5, 3, 5, 0},
        {4, 1, 5, 2, 5, 15},
    };
    uint8_t coverage[25];
    resources::EmbeddedFont font{7, 6, 1, 'A', 2, glyphs, coverage};
    TinyFont() {
        for (int i = 0; i < 15; ++i) coverage[i] = 255;
        for (int i = 15; i < 25; ++i) coverage[i] = 128;
    }
};

// Every toolkit test runs on the headless platform with a clean clock.
class HeadlessTest : public ::testing::Test {
protected:
    void SetUp() override {
        selectPlatform(PlatformKind::Headless);
        headlessPlatform().reset();
        knobMode.store(kCircularMode);
    }
    void TearDown() override { knobMode.store(kCircularMode); }

    // An open editor whose frame has been painted once in full.
    std::unique_ptr<TestEditor> openEditor(int32_t width = 200, int32_t height = 150) {
        auto editor = std::make_unique<TestEditor>(&effect, width, height);
        EXPECT_TRUE(editor->open(&parentToken));
        return editor;
    }
    void firstPaint(TestEditor& editor) {
        editor.window()->expose(GuiRect{0, 0, editor.getFrame()->getViewSize().width(),
                                        editor.getFrame()->getViewSize().height()});
    }

    EventLog log;
    RecordingEffect effect{log};
    RecordingListener listener{log};
    int parentToken = 0;
};

}  // namespace morvel::test
