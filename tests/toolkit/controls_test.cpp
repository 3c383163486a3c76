// Controls: drawing geometry and event-driven drags (sliders, knobs, on/off
// and kick buttons), the order of begin / value / end reaching the host, keys.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>
#include <utility>

#include "tests/toolkit/toolkit_fixture.h"

namespace morvel::test {
namespace {

constexpr uint32_t kTrack = 0x202020;
constexpr uint32_t kHandle = 0xE0E0E0;

// A vertical slider as the editor lays them out: 23 x 82 at (8, 34), travel
// 36..103, a 15 x 14 handle four columns in, free click off, opaque handle.
class SliderTest : public HeadlessTest {
protected:
    void SetUp() override {
        HeadlessTest::SetUp();
        editor = openEditor(200, 150);
        GuiBitmap* handle = solidBitmap(15, 14, kHandle);
        GuiBitmap* track = solidBitmap(23, 82, kTrack);
        slider = new GuiVerticalSlider(GuiRect{8, 34, 31, 116}, &listener, 8, 36, 103, handle, track);
        handle->forget();
        track->forget();
        slider->setHandleOffset(GuiPoint{4, 0});
        slider->setFreeClick(false);
        slider->setDrawTransparentHandle(false);
        slider->setValue(0.5f);
        editor->getFrame()->addView(slider);
        firstPaint(*editor);
        window = editor->window();
    }
    // The value the drag gives for a pointer row: grab offset 37 at value 0.5.
    static float valueAt(int32_t y) { return float(1.0 - double(y - 37) / 67.0); }

    std::unique_ptr<TestEditor> editor;
    GuiVerticalSlider* slider = nullptr;
    HeadlessWindow* window = nullptr;
};

TEST_F(SliderTest, GeometryOfTheTravel) {
    EXPECT_EQ(slider->getRange(), 67);
    EXPECT_EQ(slider->getLowClamp(), 2);
    EXPECT_EQ(slider->getHighClamp(), 83);
    struct {
        float value;
        int32_t top;
    } const cases[] = {{1.0f, 36}, {0.99f, 36} /* clamped */, {0.5f, 67}, {0.0f, 101}};
    for (const auto& c : cases) {
        slider->setValue(c.value);
        editor->idle();
        const GuiSurface& shown = window->screen();
        EXPECT_EQ(slider->handleRect(), (GuiRect{12, c.top, 27, c.top + 14})) << c.value;
        // The handle sits four columns in; the track shows around it.
        EXPECT_EQ(shown.pixel(12, c.top), kHandle) << c.value;
        EXPECT_EQ(shown.pixel(26, c.top + 13), kHandle) << c.value;
        EXPECT_EQ(shown.pixel(11, c.top), kTrack) << c.value;
        EXPECT_EQ(shown.pixel(12, c.top - 1), kTrack) << c.value;
        EXPECT_EQ(shown.pixel(12, c.top + 14), kTrack) << c.value;
    }
}

TEST_F(SliderTest, DragKeepsTheGrabOffsetAndBracketsValuesWithBeginAndEnd) {
    // Value 0.5: the handle is at rows 67..81 (unclamped position 34 + 33).
    window->press(GuiPoint{20, 70}, kLButton);
    EXPECT_EQ(editor->getFrame()->getFocusView(), slider);
    EXPECT_FLOAT_EQ(slider->getValue(), valueAt(70)) << "no jump beyond the truncation at the press";
    window->move(GuiPoint{25, 80}, kLButton);
    EXPECT_FLOAT_EQ(slider->getValue(), valueAt(80));
    window->move(GuiPoint{25, 200}, kLButton);
    EXPECT_EQ(slider->getValue(), 0.0f);
    window->move(GuiPoint{0, -50}, kLButton);
    EXPECT_EQ(slider->getValue(), 1.0f);
    // Back at the press row: the idle pump drew that value at the press, so
    // the slider is clean there and reports nothing (it reports when dirty).
    window->move(GuiPoint{25, 70}, kLButton);
    window->release(GuiPoint{25, 90}, 0);
    EXPECT_FLOAT_EQ(slider->getValue(), valueAt(70)) << "the release position is not a pass";
    EXPECT_EQ(log.entries, (std::vector<std::string>{"begin 8", "value 8", "value 8", "value 8", "value 8",
                                                     "end 8"}));
    EXPECT_EQ(listener.values, (std::vector<float>{valueAt(70), valueAt(80), 0.0f, 1.0f}));
    // Later motion without a drag does nothing.
    window->move(GuiPoint{25, 100}, 0);
    EXPECT_EQ(log.entries.size(), 6u);
}

TEST_F(SliderTest, ShiftMovesTenTimesFinerWithoutAJumpWhenPressed) {
    window->press(GuiPoint{20, 70}, kLButton);
    window->move(GuiPoint{20, 80}, kLButton);
    const float before = slider->getValue();
    // Shift alone (a modifier change arrives as a pointer event).
    window->move(GuiPoint{20, 80}, kLButton | kShift);
    EXPECT_EQ(slider->getValue(), before);
    // The same event again, as a polling loop would see it: still no change.
    window->move(GuiPoint{20, 80}, kLButton | kShift);
    EXPECT_EQ(slider->getValue(), before);
    window->move(GuiPoint{20, 90}, kLButton | kShift);
    EXPECT_NEAR(slider->getValue(), before - 10.0 / 670.0, 1e-6);
    window->move(GuiPoint{20, 100}, kLButton | kShift);
    EXPECT_NEAR(slider->getValue(), before - 20.0 / 670.0, 1e-6);
    // Releasing Shift hands the value back to the pointer's place on the
    // travel, as the polled drag loop computes it.
    window->move(GuiPoint{20, 100}, kLButton);
    EXPECT_FLOAT_EQ(slider->getValue(), valueAt(100));
    // The loop remembers the button state only while Shift is down, so Shift
    // pressed again in the same drag refines from where the first fine
    // stretch ended (before - 20/670), not from the value now.
    const float fineEnd = float(before - 20.0 / 670.0);
    window->move(GuiPoint{20, 100}, kLButton | kShift);
    window->move(GuiPoint{20, 80}, kLButton | kShift);
    EXPECT_NEAR(slider->getValue(), fineEnd + (valueAt(80) - fineEnd) / 10.0, 1e-6);
    window->release(GuiPoint{20, 80}, kShift);
    EXPECT_EQ(log.entries.back(), "end 8");
}

TEST_F(SliderTest, ClicksThatDoNotStartADrag) {
    struct {
        const char* name;
        GuiPoint where;
        int32_t buttons;
        float value;                    // after the click
        std::vector<std::string> seen;  // by host and listener
    } const cases[] = {
        {"beside_the_handle", {20, 50}, kLButton, 0.5f, {}},
        {"right_button_on_handle", {20, 70}, kRButton, 0.5f, {}},
        {"reset_click_anywhere", {9, 100}, kLButton | kControl, 0.5f, {}},  // already 0.5 and drawn
    };
    for (const auto& c : cases) {
        log.clear();
        window->press(c.where, c.buttons);
        window->move(GuiPoint{c.where.h, c.where.v + 5}, c.buttons);
        window->release(c.where, 0);
        EXPECT_EQ(slider->getValue(), c.value) << c.name;
        EXPECT_EQ(log.entries, c.seen) << c.name;
    }
    // A reset click on a moved slider reports 0.5, with no edit gesture.
    slider->setValue(0.9f);
    editor->idle();
    log.clear();
    window->press(GuiPoint{9, 100}, kLButton | kControl);
    window->release(GuiPoint{9, 100}, 0);
    EXPECT_EQ(slider->getValue(), 0.5f);
    EXPECT_EQ(log.entries, (std::vector<std::string>{"value 8"}));
}

TEST_F(SliderTest, FreeClickCentresTheHandleOnThePointer) {
    slider->setFreeClick(true);
    window->press(GuiPoint{20, 50}, kLButton);
    // Handle middle (7 rows into its 14) on the pointer: grab offset 34 + 7.
    EXPECT_FLOAT_EQ(slider->getValue(), float(1.0 - double(50 - 41) / 67.0));
    window->release(GuiPoint{20, 50}, 0);
    EXPECT_EQ(log.entries.front(), "begin 8");
    EXPECT_EQ(log.entries.back(), "end 8");
}

TEST_F(SliderTest, ClosingTheEditorMidDragStillEndsTheEdit) {
    window->press(GuiPoint{20, 70}, kLButton);
    window->move(GuiPoint{20, 75}, kLButton);
    editor->close();
    EXPECT_EQ(log.entries.front(), "begin 8");
    EXPECT_EQ(log.entries.back(), "end 8");
    EXPECT_EQ(std::count(log.entries.begin(), log.entries.end(), "end 8"), 1);
}

TEST_F(SliderTest, EveryPassRunsTheIdlePump) {
    headlessPlatform().setTickCount(10000);
    window->press(GuiPoint{20, 70}, kLButton);
    EXPECT_EQ(effect.hostIdles, 1);
    window->move(GuiPoint{20, 71}, kLButton);  // 0 ms later: sleeps, no full pass
    EXPECT_EQ(effect.hostIdles, 1);
    EXPECT_EQ(headlessPlatform().totalSlept(), 4u);
    headlessPlatform().advance(100);
    window->move(GuiPoint{20, 72}, kLButton);
    EXPECT_EQ(effect.hostIdles, 2);
    // The pump's idle redrew the slider at its dragged value.
    EXPECT_FALSE(slider->isDirty());
    EXPECT_EQ(window->screen().pixel(12, slider->handleRect().top), kHandle);
    window->release(GuiPoint{20, 72}, 0);
}

struct ArrowCase {
    const char* name;
    uint8_t virt;
    uint8_t modifier;
    float start;
    float expected;
    bool reported;
};

class SliderKeys : public SliderTest, public ::testing::WithParamInterface<ArrowCase> {};

TEST_P(SliderKeys, ArrowsStepByATenthOrAHundredthWithShift) {
    const ArrowCase& c = GetParam();
    slider->setValue(c.start);
    editor->idle();
    GuiKeyCode key{0, c.virt, c.modifier};
    EXPECT_EQ(editor->onKeyDown(key), 1) << "with no focus view the key reaches the slider";
    EXPECT_NEAR(slider->getValue(), c.expected, 1e-6);
    EXPECT_EQ(listener.values.size(), c.reported ? 1u : 0u);
    if (c.reported) {
        EXPECT_EQ(listener.contexts[0], nullptr) << "keys report without a drawing context";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SliderKeys,
    ::testing::Values(ArrowCase{"up", kVKeyUp, 0, 0.5f, 0.6f, true},
                      ArrowCase{"right", kVKeyRight, 0, 0.5f, 0.6f, true},
                      ArrowCase{"down", kVKeyDown, 0, 0.5f, 0.4f, true},
                      ArrowCase{"left_shift", kVKeyLeft, kModifierShift, 0.5f, 0.49f, true},
                      ArrowCase{"clamped_top", kVKeyUp, 0, 0.95f, 1.0f, true},
                      ArrowCase{"already_at_top", kVKeyUp, 0, 1.0f, 1.0f, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SliderTest, OtherKeysAreNotHandled) {
    GuiKeyCode key{'a', 0, 0};
    EXPECT_EQ(editor->onKeyDown(key), -1);
    GuiKeyCode escape{0, kVKeyEscape, 0};
    EXPECT_EQ(editor->onKeyDown(escape), -1);
}

// A 21 x 21 knob with a 3 x 3 dot, as the editor lays them out.
class KnobTest : public HeadlessTest {
protected:
    void SetUp() override {
        HeadlessTest::SetUp();
        editor = openEditor(200, 150);
        GuiBitmap* face = makeBitmap(21, 21, [](int32_t x, int32_t y) {
            const bool corner = (x < 3 || x > 17) && (y < 3 || y > 17);
            return corner ? kMagentaColor.toPixel() : 0x303030u;
        });
        face->setTransparentColor(kMagentaColor);
        GuiBitmap* dot = makeBitmap(3, 3, [](int32_t x, int32_t y) {
            return (x == 1 || y == 1) ? 0xFFFF00u : kMagentaColor.toPixel();
        });
        dot->setTransparentColor(kMagentaColor);
        knob = new GuiKnob(GuiRect{111, 97, 132, 118}, &listener, 58, face, dot);
        face->forget();
        dot->forget();
        knob->setTransparency(true);
        knob->setValue(0.5f);
        editor->getFrame()->addView(knob);
        GuiBitmap* ground = solidBitmap(200, 150, 0x0000AA);
        editor->getFrame()->setBackground(ground);
        ground->forget();
        firstPaint(*editor);
        window = editor->window();
    }
    GuiPoint at(int32_t x, int32_t y) const { return GuiPoint{111 + x, 97 + y}; }

    std::unique_ptr<TestEditor> editor;
    GuiKnob* knob = nullptr;
    HeadlessWindow* window = nullptr;
};

TEST_F(KnobTest, DefaultGeometry) {
    EXPECT_EQ(knob->getInsetValue(), 4);
    EXPECT_FLOAT_EQ(knob->getStartAngle(), 3.9269907f);
    EXPECT_FLOAT_EQ(knob->getRangeAngle(), -4.712389f);
    struct {
        float value;
        GuiPoint point;
    } const cases[] = {{0.0f, {6, 15}}, {0.5f, {11, 4}}, {1.0f, {15, 15}}};
    for (const auto& c : cases) {
        knob->setValue(c.value);
        GuiPoint point;
        knob->valueToPoint(point);
        EXPECT_EQ(point, c.point) << c.value;
    }
}

TEST_F(KnobTest, ValueAtAnAngleWithTheGapSnapping) {
    struct {
        GuiPoint local;
        float expected;
    } const cases[] = {
        {{10, 0}, 0.48990f},  {{21, 10}, 0.82324f}, {{0, 10}, 0.17676f}, {{20, 19}, 0.98823f},
        {{5, 20}, 0.0f},      {{10, 20}, 0.0f},     {{11, 20}, 1.0f},    {{16, 20}, 1.0f},
    };
    for (const auto& c : cases)
        EXPECT_NEAR(knob->valueFromPoint(c.local), c.expected, 2e-5) << c.local.h << "," << c.local.v;
}

TEST_F(KnobTest, DrawsTheFaceTransparentAndTheDotAtTheValue) {
    const GuiSurface& shown = window->screen();
    EXPECT_EQ(shown.pixel(111, 97), 0x0000AAu) << "magenta corner shows the background";
    EXPECT_EQ(shown.pixel(121, 107), 0x303030u);
    // Value 0.5: dot centred on (11, 4); its magenta corners let the face through.
    EXPECT_EQ(shown.pixel(111 + 11, 97 + 4), 0xFFFF00u);
    EXPECT_EQ(shown.pixel(111 + 10, 97 + 4), 0xFFFF00u);
    EXPECT_EQ(shown.pixel(111 + 10, 97 + 3), 0x303030u);
}

TEST_F(KnobTest, CircularDragPinsAtTheEndItCameFrom) {
    const GuiPoint path[] = {{21, 10}, {20, 19}, {16, 20}, {5, 20}, {0, 10}, {10, 0}, {21, 10}};
    const float expected[] = {0.82324f, 0.98823f, 1.0f, 1.0f, 1.0f, 1.0f, 0.82324f};
    window->press(at(10, 0), kLButton);
    EXPECT_NEAR(knob->getValue(), 0.48990f, 2e-5) << "the click sets the value at its angle";
    for (size_t i = 0; i < std::size(path); ++i) {
        window->move(at(path[i].h, path[i].v), kLButton);
        EXPECT_NEAR(knob->getValue(), expected[i], 2e-5) << i;
    }
    window->release(at(21, 10), 0);
    EXPECT_EQ(log.entries.front(), "begin 58");
    EXPECT_EQ(log.entries.back(), "end 58");
    EXPECT_EQ(editor->getFrame()->getFocusView(), knob);
}

TEST_F(KnobTest, ClickInTheGapGivesTheNearerEnd) {
    for (const auto& [local, value] : {std::pair{GuiPoint{7, 20}, 0.0f}, std::pair{GuiPoint{14, 20}, 1.0f}}) {
        window->press(at(local.h, local.v), kLButton);
        window->release(at(local.h, local.v), 0);
        EXPECT_EQ(knob->getValue(), value);
    }
}

TEST_F(KnobTest, LinearModeTwoHundredPixelsOrThreeHundredWithShift) {
    editor->setKnobMode(kLinearMode);
    window->press(at(10, 10), kLButton);
    EXPECT_EQ(knob->getValue(), 0.5f);
    window->move(at(50, 10), kLButton);
    EXPECT_NEAR(knob->getValue(), 0.7, 1e-6);
    window->move(at(50, -10), kLButton);  // up raises too
    EXPECT_NEAR(knob->getValue(), 0.8, 1e-6);
    // Shift changes the span at the next move without a jump.
    window->move(at(50, -10), kLButton | kShift);
    window->move(at(51, -10), kLButton | kShift);
    EXPECT_NEAR(knob->getValue(), 0.805, 1e-6);
    window->move(at(81, -10), kLButton | kShift);
    EXPECT_NEAR(knob->getValue(), 0.905, 1e-6);
    window->move(at(400, -10), kLButton | kShift);
    EXPECT_EQ(knob->getValue(), 1.0f);
    window->release(at(400, -10), 0);

    // The whole range in 200 pixels from 0.
    knob->setValue(0.0f);
    window->press(at(0, 0), kLButton);
    window->move(at(200, 0), kLButton);
    EXPECT_NEAR(knob->getValue(), 1.0, 1e-6);
    window->release(at(200, 0), 0);
}

TEST_F(KnobTest, AltAtThePressSwapsTheMode) {
    struct {
        int32_t mode;
        int32_t buttons;
        bool linear;
    } const cases[] = {{kCircularMode, kLButton, false}, {kCircularMode, kLButton | kAlt, true},
                       {kLinearMode, kLButton, true},    {kLinearMode, kLButton | kAlt, false}};
    for (const auto& c : cases) {
        editor->setKnobMode(c.mode);
        knob->setValue(0.5f);
        // A press at the top then a move 20 pixels right: circular follows the
        // angle, linear moves by 20 / 200.
        window->press(at(10, 0), c.buttons);
        window->move(at(30, 0), c.buttons);
        const float linearValue = 0.6f;
        const float circularValue = knob->valueFromPoint(GuiPoint{30, 0});
        EXPECT_NEAR(knob->getValue(), c.linear ? linearValue : circularValue, 1e-6) << c.mode << " " << c.buttons;
        window->release(at(30, 0), 0);
    }
}

TEST_F(KnobTest, ResetClickAndRightClick) {
    knob->setValue(0.1f);
    editor->idle();
    window->press(at(10, 10), kRButton);
    window->release(at(10, 10), 0);
    EXPECT_EQ(knob->getValue(), 0.1f);
    window->press(at(10, 10), kLButton | kControl);
    window->release(at(10, 10), 0);
    EXPECT_EQ(knob->getValue(), 0.5f);
    EXPECT_EQ(log.entries, (std::vector<std::string>{"value 58"}));
}

class ButtonTest : public HeadlessTest {
protected:
    void SetUp() override {
        HeadlessTest::SetUp();
        editor = openEditor(200, 150);
        window = editor->window();
    }
    // Two 9-row images: the upper one grey, the lower one white.
    static GuiBitmap* twoImages(int32_t width, int32_t height) {
        return makeBitmap(width, 2 * height, [height](int32_t, int32_t y) { return y < height ? 0x808080u : 0xFFFFFFu; });
    }
    std::unique_ptr<TestEditor> editor;
    HeadlessWindow* window = nullptr;
};

TEST_F(ButtonTest, OnOffTogglesOnEveryLeftClickWithoutAnEditGesture) {
    GuiBitmap* images = twoImages(19, 8);
    auto* button = new GuiOnOffButton(GuiRect{20, 20, 39, 28}, &listener, 64, images);
    images->forget();
    editor->getFrame()->addView(button);
    firstPaint(*editor);
    EXPECT_EQ(window->screen().pixel(25, 24), 0x808080u) << "off: upper image";
    struct {
        float start;
        int32_t buttons;
        float after;
        bool reported;
    } const cases[] = {{0.0f, kLButton, 1.0f, true},
                       {1.0f, kLButton, 0.0f, true},
                       {0.7f, kLButton, 1.0f, true},  // integer part 0: on
                       {1.3f, kLButton | kShift, 0.0f, true},
                       {0.0f, kRButton, 0.0f, false}};
    for (const auto& c : cases) {
        button->setValue(c.start);
        listener.values.clear();
        const int idlesBefore = effect.hostIdles;
        headlessPlatform().advance(1000);
        window->press(GuiPoint{25, 24}, c.buttons);
        window->release(GuiPoint{25, 24}, 0);
        EXPECT_EQ(button->getValue(), c.after) << c.start;
        EXPECT_EQ(listener.values.size(), c.reported ? 1u : 0u) << c.start;
        EXPECT_EQ(effect.hostIdles - idlesBefore, c.reported ? 1 : 0) << "one idle pump per toggle";
    }
    button->setValue(1.0f);
    editor->idle();
    EXPECT_EQ(window->screen().pixel(25, 24), 0xFFFFFFu) << "on: lower image";
    for (const std::string& entry : log.entries) EXPECT_EQ(entry.rfind("begin", 0), std::string::npos);
}

TEST_F(ButtonTest, KickButtonFollowsThePointerWhileHeld) {
    GuiBitmap* images = twoImages(9, 9);
    auto* kick = new GuiKickButton(GuiRect{50, 50, 59, 59}, &listener, 105, 9, images);
    images->forget();
    editor->getFrame()->addView(kick);
    firstPaint(*editor);

    // A report needs a change since the last drawing; time passes between
    // the events, so the drag's idle pump redraws in between.
    window->press(GuiPoint{54, 54}, kLButton);
    EXPECT_EQ(window->screen().pixel(54, 54), 0xFFFFFFu) << "pressed: lower image";
    headlessPlatform().advance(100);
    window->move(GuiPoint{70, 70}, kLButton);  // leaves
    headlessPlatform().advance(100);
    window->move(GuiPoint{59, 59}, kLButton);  // back on the edge (inclusive)
    headlessPlatform().advance(100);
    window->move(GuiPoint{58, 58}, kLButton);  // still inside: no change, no report
    window->release(GuiPoint{58, 58}, 0);
    EXPECT_EQ(log.entries, (std::vector<std::string>{"begin 105", "value 105", "value 105", "value 105", "end 105",
                                                     "value 105"}));
    EXPECT_EQ(listener.values, (std::vector<float>{1.0f, 0.0f, 1.0f, 0.0f}));
    editor->idle();
    EXPECT_EQ(window->screen().pixel(54, 54), 0x808080u);
}

TEST_F(ButtonTest, KickButtonOtherPressesAndCutShortPresses) {
    GuiBitmap* images = twoImages(9, 9);
    auto* kick = new GuiKickButton(GuiRect{50, 50, 59, 59}, &listener, 106, 9, images);
    images->forget();
    editor->getFrame()->addView(kick);
    firstPaint(*editor);
    struct {
        const char* name;
        int32_t pressButtons;
        int32_t laterButtons;  // a pointer event while still held, before the release
        std::vector<std::string> seen;
    } const cases[] = {
        // A modifier or a second button: one step at once, then 0; no gesture.
        {"shift_press", kLButton | kShift, kLButton | kShift, {"value 106", "value 106"}},
        {"two_buttons", kLButton | kRButton, kLButton, {"value 106", "value 106"}},
        // Shift during a plain press ends it like a release; later events do nothing.
        {"shift_mid_press", kLButton, kLButton | kShift, {"begin 106", "value 106", "end 106", "value 106"}},
    };
    for (const auto& c : cases) {
        log.clear();
        listener.values.clear();
        window->press(GuiPoint{54, 54}, c.pressButtons);
        window->move(GuiPoint{55, 55}, c.laterButtons);
        window->move(GuiPoint{56, 55}, kLButton);
        window->release(GuiPoint{56, 55}, 0);
        EXPECT_EQ(log.entries, c.seen) << c.name;
        EXPECT_EQ(listener.values, (std::vector<float>{1.0f, 0.0f})) << c.name;
        EXPECT_EQ(kick->getValue(), 0.0f);
    }
    // The editor closing while the button is held still ends the gesture.
    editor->idle();
    log.clear();
    window->press(GuiPoint{54, 54}, kLButton);
    editor->close();
    EXPECT_EQ(log.entries, (std::vector<std::string>{"begin 106", "value 106", "end 106", "value 106"}));
}

}  // namespace
}  // namespace morvel::test

namespace morvel::test {
namespace {

// Values come from the host: any float. Drawing and dragging stay in bounds
// and a drag brings the value back into 0..1.
TEST_F(KnobTest, HostileValuesDrawAndDragSafely) {
    GuiBitmap* handle = solidBitmap(15, 14, kHandle);
    auto* slider = new GuiHorizontalSlider(GuiRect{10, 10, 92, 33}, &listener, 56, 12, 78, handle, nullptr);
    handle->forget();
    editor->getFrame()->addView(slider);
    const float inf = std::numeric_limits<float>::infinity();
    for (const float hostile : {std::numeric_limits<float>::quiet_NaN(), inf, -inf, 1e30f, -1e30f}) {
        for (GuiControl* control : {static_cast<GuiControl*>(slider), static_cast<GuiControl*>(knob)}) {
            control->setValue(hostile);
            editor->idle();
            const GuiPoint inside{control->getViewSize().left + 5, control->getViewSize().top + 5};
            window->press(inside, kLButton);
            window->move(GuiPoint{inside.h + 3, inside.v - 2}, kLButton);
            window->release(inside, 0);
            if (control == knob) {
                EXPECT_GE(control->getValue(), 0.0f) << hostile;
                EXPECT_LE(control->getValue(), 1.0f) << hostile;
            }
        }
    }
    // The slider's free click brings it back too.
    slider->setValue(std::numeric_limits<float>::quiet_NaN());
    window->press(GuiPoint{50, 20}, kLButton);
    window->release(GuiPoint{50, 20}, 0);
    EXPECT_GE(slider->getValue(), 0.0f);
    EXPECT_LE(slider->getValue(), 1.0f);
}

TEST(FrameSize, AnEmptyOrAbsurdFrameMakesNoWindow) {
    selectPlatform(PlatformKind::Headless);
    int parent = 0;
    for (const GuiRect rect : {GuiRect{0, 0, 0, 0}, GuiRect{0, 0, 100000, 10}, GuiRect{0, 0, -5, 7}}) {
        GuiFrame frame(rect, &parent, nullptr);
        EXPECT_FALSE(frame.isOpen());
        frame.idle();
        frame.draw();
    }
    EXPECT_TRUE(headlessPlatform().windows().empty());
}

}  // namespace
}  // namespace morvel::test
