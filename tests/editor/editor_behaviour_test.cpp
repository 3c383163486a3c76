// The editor as a host and a user meet it: the built module loaded by the
// test host, its editor on the headless surface, pointer and keys injected.
#include "tests/editor/editor_fixture.h"

namespace morvel::test {
namespace {

// Key codes and a modifier bit in the form typeKey and hostKey take them.
constexpr int32_t kReturnKey = 4;
constexpr int32_t kLeftKey = 11;
constexpr int32_t kUpKey = 12;
constexpr int32_t kDownKey = 14;
constexpr int32_t kShiftModifier = 1;

// Clicks the value box, types `text` and Return.
void typeIntoValueBox(host::EditorDriver& editor, const std::string& text) {
    // Clicks just inside the box's top left; the closing idle lets the editor pick up the entry
    // before callers read its state.
    editor.click(kValueBox.left + 10, kValueBox.top + 4);
    editor.typeText(text);
    editor.typeKey(0, kReturnKey);
    editor.idle();
}

// rect() is asked before any open, and the size it reports must match the window opened
// afterwards: 384 wide, 410 high.
TEST_F(EditorTest, HostSeesAnEditorOfFixedSizeBeforeTheFirstOpen) {
    EXPECT_EQ(host->effect()->flags, 0x113);
    const ERect rect = editor->rect();
    EXPECT_EQ(rect.top, 0);
    EXPECT_EQ(rect.left, 0);
    EXPECT_EQ(rect.bottom, 410);
    EXPECT_EQ(rect.right, 384);
    openEditor();
    EXPECT_EQ(editor->width(), 384);
    EXPECT_EQ(editor->height(), 410);
}

TEST_F(EditorTest, OpenShowsTheEffectsValuesAndReopenShowsChangesMadeWhileClosed) {
    // Set before the first open, so the open has to pick it up.
    host->setParameter(8, 0.25f);
    openEditor();
    // Every control but the two polyphony buttons starts at the effect's value.
    for (int32_t tag : kLayoutTags) {
        // 105 and 106 are the polyphony buttons, which hold no parameter value of their own.
        if (tag == 105 || tag == 106) continue;
        EXPECT_FLOAT_EQ(editor->controlValue(tag), host->getParameter(tag)) << "tag " << tag;
    }
    EXPECT_EQ(editor->valueBoxText(), "") << "the value box starts empty";
    editor->close();
    // -1 is how controlValue reads when there are no controls.
    EXPECT_FLOAT_EQ(editor->controlValue(8), -1.0f) << "no controls while closed";
    // Changes made while closed must show on the next open.
    host->setParameter(8, 0.75f);
    host->setParameter(76, 1.0f);
    openEditor();
    EXPECT_FLOAT_EQ(editor->controlValue(8), 0.75f);
    EXPECT_FLOAT_EQ(editor->controlValue(76), 1.0f);
}

TEST_F(EditorTest, NotificationsReplaceTheValueBoxTextAndMoveOnlyTheirOwnControl) {
    openEditor();
    struct Case {
        int32_t index;
        float value;
        bool hasControl;
    };
    const Case cases[] = {
        {72, 0.4f, false},   // "XD FB R": inert, no control
        {104, 0.5f, false},  // the voice limit: shown, no control
        {81, 0.25f, false},  // a controller partner: empty display
        {80, 0.3f, true},    // "Reverb Wet"
        {92, 0.6f, true},    // "Volume Major"
    };
    for (const Case& c : cases) {
        std::vector<float> before;
        // Every control's value before the notification, for comparing after it.
        for (int32_t tag : kLayoutTags) before.push_back(editor->controlValue(tag));
        host->setParameter(c.index, c.value);
        editor->idle();
        EXPECT_EQ(editor->valueBoxText(), host->paramDisplay(c.index)) << "index " << c.index;
        for (size_t i = 0; i < kLayoutTags.size(); ++i) {
            const int32_t tag = kLayoutTags[i];
            // Only a case that has a control may move, and only its own tag; all others keep their
            // earlier values.
            const float expected = (c.hasControl && tag == c.index) ? host->getParameter(tag) : before[i];
            EXPECT_FLOAT_EQ(editor->controlValue(tag), expected) << "index " << c.index << ", control " << tag;
        }
    }
    // The last case leaves the box showing 92's display.
    EXPECT_EQ(editor->valueBoxText(), host->paramDisplay(92));
    ASSERT_NE(editor->valueBoxText(), "");
    host->setParameter(103, 0.5f);
    editor->idle();
    EXPECT_EQ(editor->valueBoxText(), "") << "index 103 empties the value box";
}

TEST_F(EditorTest, LearnPromptsFollowTheLearnSteps) {
    openEditor();
    // Arming from the editor's own button: the host is told, the box asks for a control.
    editor->click(kMidiLearn.left + 5, kMidiLearn.top + 3);
    editor->idle();
    // Parameter 98 is "Midi Learn"; the button click reaches the host as 1.
    EXPECT_FLOAT_EQ(host->getParameter(98), 1.0f);
    EXPECT_EQ(editor->valueBoxText(), "MoveParam");
    // The first parameter touched becomes the target; touching 80 afterwards keeps the "MoveCC"
    // prompt.
    host->setParameter(102, 0.9f);  // touching anything makes it the target
    editor->idle();
    EXPECT_EQ(editor->valueBoxText(), "MoveCC");
    host->setParameter(80, 0.3f);
    editor->idle();
    EXPECT_EQ(editor->valueBoxText(), "MoveCC");
    // A controller completes the learn: "Midi Learn" drops and the button follows.
    host->sendMidi({host::midiEvent(0, 0xB0, 7, 64)});
    float left[64], right[64];
    host->processReplacing(left, right, 64);
    editor->idle();
    EXPECT_FLOAT_EQ(host->getParameter(98), 0.0f);
    EXPECT_FLOAT_EQ(editor->controlValue(98), 0.0f);
    EXPECT_EQ(editor->valueBoxText(), host->paramDisplay(98)) << "a formatted value again";
    host->setParameter(80, 0.5f);
    editor->idle();
    EXPECT_EQ(editor->valueBoxText(), host->paramDisplay(80));
}

TEST_F(EditorTest, SliderDragIsOneEditGestureWithTheTagAsIndex) {
    host->setParameter(8, 0.5f);
    openEditor();
    int32_t x = 0, y = 0;
    // Finds the handle of "T Wave Mix" at value 0.5 so the drag grabs it.
    vHandleCentre(kTWaveMix, 0.5f, x, y);
    host->clearCalls();
    editor->drag(x, y, x, y - 30);
    EXPECT_EQ(collapsed(gestureTrace()), "B8 A8 E8");
    // The drag moves in steps, and each step that changes the value sends its own automate.
    EXPECT_GE(callsOf(audioMasterAutomate).size(), 5u) << "one automate per change";
    // Up by 30 rows of a 67-row travel from 0.5.
    EXPECT_NEAR(host->getParameter(8), 0.5 + 30.0 / 67.0, 1.0 / 67.0);
    EXPECT_FLOAT_EQ(callsOf(audioMasterAutomate).back()->opt, host->getParameter(8));
    editor->idle();
    EXPECT_FLOAT_EQ(editor->controlValue(8), host->getParameter(8));
    EXPECT_EQ(editor->valueBoxText(), host->paramDisplay(8));
}

TEST_F(EditorTest, OnOffButtonsAutomateWithoutEditGestures) {
    openEditor();
    const float before = host->getParameter(76);
    host->clearCalls();
    editor->click(kReverbOn.left + 5, kReverbOn.top + 3);
    // Only an automate entry, with no gesture entries around it.
    EXPECT_EQ(gestureTrace(), "A76");
    // Toggles: 0 becomes 1, anything else becomes 0.
    EXPECT_FLOAT_EQ(host->getParameter(76), before == 0.0f ? 1.0f : 0.0f);
}

TEST_F(EditorTest, ResetClickSetsHalfThroughAutomationWithoutEditGestures) {
    host->setParameter(8, 0.9f);
    host->setParameter(56, 0.1f);
    host->setParameter(58, 0.2f);
    openEditor();
    struct Case {
        int32_t tag;
        int32_t x, y;  // anywhere on the control, not on the handle
    };
    // Values 0.9, 0.1 and 0.2 set above keep each handle away from the clicked point, so the 0.5
    // can only come from the reset.
    const Case cases[] = {{8, kTWaveMix.left + 2, kTWaveMix.bottom - 3},
                          {56, kDelay1.right - 3, kDelay1.top + 2},
                          {58, kFeedback1.left + 10, kFeedback1.top + 10}};
    for (const Case& c : cases) {
        host->clearCalls();
        editor->click(c.x, c.y, host::kLeft | host::kControlKey);
        EXPECT_EQ(gestureTrace(), std::string("A").append(std::to_string(c.tag))) << "tag " << c.tag;
        EXPECT_FLOAT_EQ(host->getParameter(c.tag), 0.5f) << "tag " << c.tag;
    }
}

TEST_F(EditorTest, ClickBesideAHandleChangesNothingButRetargetsTypedValues) {
    host->setParameter(8, 0.9f);
    host->setParameter(56, 0.2f);
    openEditor();
    host->clearCalls();
    // Near the bottom of "T Wave Mix", far from its handle near the top.
    editor->drag(kTWaveMix.left + 11, kTWaveMix.bottom - 5, kTWaveMix.left + 11, kTWaveMix.bottom - 40);
    EXPECT_EQ(gestureTrace(), "");
    EXPECT_FLOAT_EQ(host->getParameter(8), 0.9f);
    EXPECT_EQ(editor->valueBoxText(), host->paramDisplay(8)) << "the click shows the slider's value";
    // Goes to index 8, the last clicked slider, and leaves 56 alone.
    typeIntoValueBox(*editor, "0.125");
    EXPECT_FLOAT_EQ(host->getParameter(8), 0.125f);
    EXPECT_FLOAT_EQ(host->getParameter(56), 0.2f);
    EXPECT_FLOAT_EQ(editor->controlValue(8), 0.125f);
    EXPECT_EQ(editor->valueBoxText(), host->paramDisplay(8)) << "the typed text gives way to the display";
}

TEST_F(EditorTest, TypedValueBeforeAnyTargetDoesNothing) {
    openEditor();
    std::vector<float> before;
    // Indices 0..108 are all compared after the typed text.
    for (int32_t i = 0; i < 109; ++i) before.push_back(host->getParameter(i));
    host->clearCalls();
    typeIntoValueBox(*editor, "0.3");
    EXPECT_EQ(editor->valueBoxText(), "0.3") << "the text stays in the box";
    EXPECT_EQ(gestureTrace(), "");
    for (int32_t i = 0; i < 109; ++i) EXPECT_FLOAT_EQ(host->getParameter(i), before[size_t(i)]) << "index " << i;
}

TEST_F(EditorTest, ShiftMidDragMovesTenTimesFinerWithoutAJump) {
    host->setParameter(56, 0.5f);
    openEditor();
    int32_t x = 0, y = 0;
    // Handle of "Delay 1" at 0.5 so the press grabs it.
    hHandleCentre(kDelay1, 4, 0.5f, x, y);
    editor->press(x, y);
    editor->move(x + 10, y);
    const float plain = host->getParameter(56);
    // 10 pixels of a 66-pixel travel: about 0.5 + 0.152.
    EXPECT_NEAR(plain, 0.5 + 10.0 / 66.0, 1e-6);
    // Shift goes down with the pointer still: no jump.
    editor->move(x + 10, y, host::kLeft | host::kShiftKey);
    EXPECT_FLOAT_EQ(host->getParameter(56), plain);
    // 20 pixels more with Shift: a tenth of 20 pixels' worth.
    editor->move(x + 30, y, host::kLeft | host::kShiftKey);
    const float fine = host->getParameter(56);
    // 20 pixels with Shift count as 2, about 0.030 more.
    EXPECT_NEAR(fine, plain + 2.0 / 66.0, 1e-5);
    editor->release(x + 30, y);
}

TEST_F(EditorTest, KnobClickSetsTheValueAtTheClickAngle) {
    openEditor();
    knobModeAll(0);
    // Points relative to the knob's top left (21 x 21, centre 10.5).
    struct Case {
        int32_t dx, dy;
        float expected;
        const char* where;
    };
    const Case cases[] = {
        {10, 0, -1.0f, "top, half a pixel left of centre"},
        {11, 0, -1.0f, "top, half a pixel right of centre"},
        {0, 10, -1.0f, "left: 180 degrees"},
        {8, 20, 0.0f, "gap, left half"},
        {13, 20, 1.0f, "gap, right half"},
        {3, 18, 0.0f, "225 degrees"},
    };
    for (const Case& c : cases) {
        // Each case starts from 0.7, so any value read comes from the click.
        host->setParameter(80, 0.7f);
        editor->click(kReverbWet.left + c.dx, kReverbWet.top + c.dy);
        // Rows grow downward, so the y difference is flipped to measure the angle
        // counter-clockwise from the right.
        const double alpha = std::atan2(10.5 - c.dy, c.dx - 10.5);  // angle of the point
        // Fixed expectations are used as they stand; -1 asks for the value from the angle.
        // Example: dx 10, dy 0 gives alpha about 1.618 and a value about 0.490.
        const double expected = c.expected >= 0.0f ? c.expected : (3.9269907 - alpha) / 4.712389;
        EXPECT_NEAR(host->getParameter(80), expected, 1e-4) << c.where;
    }
}

TEST_F(EditorTest, KnobDragDoesNotWrapThroughTheGap) {
    openEditor();
    knobModeAll(0);
    const int32_t cx = kReverbWet.left + 10, cy = kReverbWet.top + 10;
    // From just above the gap's right end, clockwise into the gap and on to its left.
    editor->press(cx + 8, cy + 7);
    // The press alone already sets a value near the top of the range.
    EXPECT_GT(host->getParameter(80), 0.9f);
    editor->move(cx + 2, cy + 10);
    EXPECT_FLOAT_EQ(host->getParameter(80), 1.0f);
    editor->move(cx - 2, cy + 10);
    // Crossing the gap must not jump to the low end.
    EXPECT_FLOAT_EQ(host->getParameter(80), 1.0f) << "pinned at the end it came from";
    editor->move(cx - 8, cy + 7);
    EXPECT_FLOAT_EQ(host->getParameter(80), 1.0f);
    editor->release(cx - 8, cy + 7);
}

TEST_F(EditorTest, LinearKnobSpansTwoHundredPixelsOrThreeHundredWithShift) {
    openEditor();
    struct Case {
        int32_t mode;
        int32_t buttons;
        int32_t dx, dy;
        float expected;
    };
    const Case cases[] = {
        {2, host::kLeft, 100, 0, 0.5f},                     // right 100 of 200
        {2, host::kLeft, 0, -200, 1.0f},                    // up 200: the whole range
        {2, host::kLeft | host::kShiftKey, 150, 0, 0.5f},   // Shift: 150 of 300
        {2, host::kLeft | host::kShiftKey, 300, 0, 1.0f},
        {0, host::kLeft | host::kAltKey, 50, 0, 0.25f},     // Alt swaps circular to linear
    };
    for (const Case& c : cases) {
        knobModeAll(c.mode);
        // Each case starts from 0 so the expected value is the travel alone.
        host->setParameter(58, 0.0f);
        editor->idle();
        const int32_t x = kFeedback1.left + 10, y = kFeedback1.top + 10;
        editor->press(x, y, c.buttons);
        EXPECT_FLOAT_EQ(host->getParameter(58), 0.0f) << "the click alone moves nothing";
        // Ten steps, each a tenth of the way with integer division; e.g. 150 * 3 / 10 moves 45
        // pixels.
        for (int32_t step = 1; step <= 10; ++step) editor->move(x + c.dx * step / 10, y + c.dy * step / 10, c.buttons);
        editor->release(x + c.dx, y + c.dy);
        EXPECT_NEAR(host->getParameter(58), c.expected, 1e-5) << "mode " << c.mode << " buttons " << c.buttons;
    }
    // Back to circular, since knob mode reaches every instance.
    knobModeAll(0);
}

TEST_F(EditorTest, KnobModeIsSharedByEveryInstance) {
    // A second instance with its own host and editor.
    auto otherHost = load();
    host::EditorDriver other(*otherHost);
    openEditor();
    ASSERT_EQ(other.open(), 1);
    // The second instance's host asks for linear knobs; the first one's knobs follow.
    EXPECT_EQ(otherHost->dispatch(effSetEditKnobMode, 0, 2), 1);
    host->setParameter(58, 0.0f);
    const int32_t x = kFeedback1.left + 10, y = kFeedback1.top + 10;
    editor->drag(x, y, x + 100, y);
    EXPECT_NEAR(host->getParameter(58), 0.5f, 1e-5) << "linear: 100 of 200 pixels";
    EXPECT_EQ(otherHost->dispatch(effSetEditKnobMode, 0, 0), 1);
    // Circular again: the top centre of the knob reads about 0.5.
    editor->click(x, kFeedback1.top);  // circular again: top centre is about 0.5
    EXPECT_NEAR(host->getParameter(58), 0.5f, 0.02);
    editor->click(kFeedback1.left + 3, kFeedback1.top + 18);
    EXPECT_NEAR(host->getParameter(58), 0.0f, 1e-4);
    other.close();
}

TEST_F(EditorTest, PolyphonyButtonsStepTheLimitWithinOneTo127AndKeepTheEntryTarget) {
    openEditor();
    // Make "A Wave Mix" the target of typed values first.
    editor->click(kAWaveMix.left + 2, kAWaveMix.top + 2);
    struct Case {
        float start;  // the Polyphony value: voice limit trunc(127 v)
        Rect button;
        float expectedLimitValue;
    };
    const Case cases[] = {
        {8.5f / 127.0f, kPolyUp, 9.0f},
        {8.5f / 127.0f, kPolyDown, 7.0f},
        {1.0f, kPolyUp, 127.0f},           // stays at 127
        {1.5f / 127.0f, kPolyDown, 1.0f},  // stays at 1
    };
    for (const Case& c : cases) {
        host->setParameter(104, c.start);
        editor->idle();
        host->clearCalls();
        editor->click(c.button.left + 4, c.button.top + 4);
        // 'A' entries are the host being told of a value.
        EXPECT_EQ(gestureTrace().find('A'), std::string::npos) << "the host is not told of the voice limit";
        EXPECT_EQ(int32_t(std::trunc(127.0 * double(host->getParameter(104)))), int32_t(c.expectedLimitValue));
        EXPECT_EQ(editor->valueBoxText(), host->paramDisplay(104));
    }
    typeIntoValueBox(*editor, "0.625");
    EXPECT_FLOAT_EQ(host->getParameter(10), 0.625f) << "typed values still go to the slider";
}

TEST_F(EditorTest, ArrowKeysWithoutFocusMoveVolumeMajor) {
    host->setParameter(92, 0.5f);
    openEditor();
    struct Case {
        int32_t key, modifiers;
        float expected;
    };
    // Up from 0.5 adds 0.1 to 0.6; Shift-Down takes 0.01 to 0.59; Left takes 0.1 to 0.49.
    const Case cases[] = {{kUpKey, 0, 0.6f}, {kDownKey, kShiftModifier, 0.59f}, {kLeftKey, 0, 0.49f}};
    for (const Case& c : cases) {
        EXPECT_EQ(editor->hostKey(0, c.key, c.modifiers), 1);
        EXPECT_NEAR(host->getParameter(92), c.expected, 1e-6);
    }
    EXPECT_EQ(editor->hostKey('a', 0), 0) << "keys no control uses are left to the host";
    // After a drag on a knob the arrows go to the knob.
    knobModeAll(0);
    // Clicking the knob gives it the arrows; Up then adds 0.1 to it and leaves 92 at 0.49.
    editor->click(kReverbWet.left + 10, kReverbWet.top);
    const float clicked = host->getParameter(80);
    EXPECT_EQ(editor->hostKey(0, kUpKey), 1);
    EXPECT_NEAR(host->getParameter(80), clicked + 0.1f, 1e-6);
    EXPECT_NEAR(host->getParameter(92), 0.49f, 1e-6);
}

TEST_F(EditorTest, CloseMidDragEndsTheEditGesture) {
    host->setParameter(8, 0.5f);
    openEditor();
    int32_t x = 0, y = 0;
    vHandleCentre(kTWaveMix, 0.5f, x, y);
    host->clearCalls();
    editor->press(x, y);
    editor->move(x, y - 10);
    editor->close();
    // Closing mid-drag must give the same trace as a finished drag.
    EXPECT_EQ(collapsed(gestureTrace()), "B8 A8 E8");
    EXPECT_EQ(editor->liveWindows(), 0);
}

TEST_F(EditorTest, NoWindowSystemMeansOpenFailsAndTheEffectGoesOn) {
    // The next open fails as it would without a window system.
    editor->failNextOpen();
    EXPECT_EQ(editor->open(), 0);
    EXPECT_FALSE(editor->isOpen());
    EXPECT_EQ(editor->liveWindows(), 0);
    // Everything after a failed open is harmless.
    editor->idle();
    // With no window, arrow keys are left to the host.
    EXPECT_EQ(editor->hostKey(0, kUpKey), 0);
    host->setParameter(8, 0.3f);
    editor->close();
    EXPECT_FLOAT_EQ(host->getParameter(8), 0.3f);
    // The next open works.
    openEditor();
    EXPECT_FLOAT_EQ(editor->controlValue(8), 0.3f);
}

TEST_F(EditorTest, ManyOpenCloseCyclesLeaveNoWindow) {
    for (int i = 0; i < 100; ++i) {
        ASSERT_EQ(editor->open(), 1);
        // A value change between idles on each cycle, so every open has something to show.
        host->setParameter(8, float(i % 10) / 10.0f);
        editor->idle();
        editor->close();
    }
    EXPECT_EQ(editor->liveWindows(), 0);
}

}  // namespace
}  // namespace morvel::test
