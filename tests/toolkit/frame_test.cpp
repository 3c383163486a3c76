// The frame: window binding, idle redraws of dirty views only, focus, key
// routing, mouse-down dispatch, the idle pump and two editors in one process.
#include <gtest/gtest.h>

#include "tests/toolkit/toolkit_fixture.h"

namespace morvel::test {
namespace {

using FrameTest = HeadlessTest;

// Logs focus changes, keys and clicks; answers keys with a set result.
class ProbeView : public GuiView {
public:
    // keyAnswer is what onKeyDown returns; the default -1 makes the view pass a key on to the next
    // view asked.
    ProbeView(const GuiRect& rect, const char* viewName, EventLog& eventLog, int32_t keyAnswer = -1)
        : GuiView(rect), name(viewName), log(eventLog), answer(keyAnswer) {}
    void looseFocus(GuiDrawContext*) override { log.add(name + " loses focus"); }
    void takeFocus(GuiDrawContext*) override { log.add(name + " takes focus"); }
    int32_t onKeyDown(GuiKeyCode&) override {
        log.add(name + " key");
        return answer;
    }
    // Logs the click point and the context's button mask, so a plain left click shows as 1.
    void mouse(GuiDrawContext* context, GuiPoint& where) override {
        log.add(name + " mouse " + std::to_string(where.h) + "," + std::to_string(where.v) + " " +
                std::to_string(context->getMouseButtons()));
    }
    std::string name;
    EventLog& log;
    int32_t answer;
};

// openEditor binds the editor to parentToken. The window's screen takes the frame's 120 by 90
// size, and closing removes the window from the platform.
TEST_F(FrameTest, OpensAChildOfTheParentWithTheFrameSize) {
    auto editor = openEditor(120, 90);
    HeadlessWindow* window = editor->window();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->parent(), &parentToken);
    EXPECT_EQ(window->screen().width(), 120);
    EXPECT_EQ(window->screen().height(), 90);
    editor->close();
    EXPECT_TRUE(headlessPlatform().windows().empty());
}

// Two failed opens: one with a null parent, and one where the platform refuses to create the
// window. Afterwards idle, onKeyDown and onWheel run without a frame and report -1 and false.
TEST_F(FrameTest, WithoutAWindowTheEditorDoesNotOpenAndIdleDoesNothing) {
    TestEditor noParent(&effect);
    EXPECT_FALSE(noParent.open(nullptr));
    EXPECT_EQ(noParent.getFrame(), nullptr);
    headlessPlatform().failNextCreate();
    TestEditor failed(&effect);
    EXPECT_FALSE(failed.open(&parentToken));
    failed.idle();
    GuiKeyCode key{0, kVKeyUp, 0};
    EXPECT_EQ(failed.onKeyDown(key), -1);
    EXPECT_FALSE(failed.onWheel(1.0f));
    EXPECT_TRUE(headlessPlatform().windows().empty());
}

// Views added before the first full paint are drawn by it, once each. After that, each idle draws
// only the views that are dirty and presents only their rectangles.
TEST_F(FrameTest, IdleRedrawsOnlyDirtyViewsAndOnlyAfterTheFirstFullPaint) {
    auto editor = openEditor();
    GuiFrame* frame = editor->getFrame();
    auto* a = new CountingView(GuiRect{10, 10, 30, 30}, 1, 0xFF0000);
    auto* b = new CountingView(GuiRect{40, 10, 60, 30}, 2, 0x0000FF);
    frame->addView(a);
    frame->addView(b);

    // Not yet painted in full: idle does nothing even though both are dirty.
    editor->idle();
    EXPECT_EQ(a->draws + b->draws, 0);
    EXPECT_TRUE(editor->window()->presentedAreas().empty());

    firstPaint(*editor);
    EXPECT_EQ(a->draws, 1);
    EXPECT_EQ(b->draws, 1);
    EXPECT_EQ(editor->window()->screen().pixel(20, 20), 0xFF0000u);
    editor->window()->clearPresentedAreas();

    editor->idle();
    // The sum stays at the two draws made by firstPaint.
    EXPECT_EQ(a->draws + b->draws, 2) << "nothing dirty, nothing drawn";

    a->setValue(0.25f);
    EXPECT_EQ(a->draws, 1) << "setting a value never draws";
    editor->idle();
    EXPECT_EQ(a->draws, 2);
    EXPECT_EQ(b->draws, 1);
    ASSERT_EQ(editor->window()->presentedAreas().size(), 1u);
    EXPECT_EQ(editor->window()->presentedAreas()[0], a->getViewSize()) << "only what changed is shown";

    // Back to the value last drawn before idle comes round: clean.
    a->setValue(0.75f);
    a->setValue(0.25f);
    EXPECT_FALSE(a->isDirty());
    editor->idle();
    EXPECT_EQ(a->draws, 2);

    // Forced redraw without a value change.
    b->setDirty(true);
    editor->idle();
    EXPECT_EQ(b->draws, 2);

    editor->close();
    a = nullptr;
    editor->idle();  // closed: nothing to do, nothing touched
}

// Per these expectations, a control is dirty while its value differs from the one recorded when it
// was last cleaned, or while setDirty(true) forces it. A new control starts with an old value of
// 1.0 and is dirty; after setDirty(false), 0.5 makes it dirty and 0.0 makes it clean again.
TEST_F(FrameTest, ANewControlIsDirtyAndDrawingClearsIt) {
    GuiControl control(GuiRect{0, 0, 4, 4});
    EXPECT_EQ(control.getOldValue(), 1.0f);
    EXPECT_TRUE(control.isDirty());
    control.setDirty(false);
    EXPECT_FALSE(control.isDirty());
    control.setValue(0.5f);
    EXPECT_TRUE(control.isDirty());
    control.setValue(0.0f);
    EXPECT_FALSE(control.isDirty());
    control.setDirty(true);
    EXPECT_TRUE(control.isDirty());
}

// The background bitmap gives pixel (x, y) the value x × 1000 + y, so a repaired (6, 6) reads 6 ×
// 1000 + 6. The background stays in use by the frame after the test's own reference is dropped by
// forget.
TEST_F(FrameTest, ExposeAfterTheFirstPaintRedrawsTheAreaFromBackgroundAndViews) {
    auto editor = openEditor(40, 30);
    GuiFrame* frame = editor->getFrame();
    GuiBitmap* background = makeBitmap(40, 30, [](int32_t x, int32_t y) { return uint32_t(x * 1000 + y); });
    frame->setBackground(background);
    background->forget();
    auto* view = new CountingView(GuiRect{20, 0, 40, 30}, 1, 0x00FF00);
    frame->addView(view);
    firstPaint(*editor);
    // Scribble on the surface, then let an expose of the left half repair it.
    GuiDrawContext scribble(frame, &frame->getSurface());
    scribble.fillRect(GuiRect{0, 0, 40, 30}, kRedColor);
    // The expose covers columns 5..24 and rows 5..9 and reaches into the view at columns 20..39.
    // So the view draws a second time, while pixels below row 9 keep the scribble.
    editor->window()->expose(GuiRect{5, 5, 25, 10});
    const GuiSurface& shown = editor->window()->screen();
    EXPECT_EQ(shown.pixel(6, 6), 6000u + 6u);
    EXPECT_EQ(shown.pixel(22, 6), 0x00FF00u);
    EXPECT_EQ(view->draws, 2);
    EXPECT_EQ(frame->getSurface().pixel(6, 12), kRedColor.toPixel()) << "outside the area: untouched";
}

// Each change ends the old focus before the new one starts, and focusing nullptr only ends b's.
TEST_F(FrameTest, NewFocusMakesTheOldOneLoseFocusFirst) {
    auto editor = openEditor();
    GuiFrame* frame = editor->getFrame();
    auto* a = new ProbeView(GuiRect{0, 0, 10, 10}, "a", log);
    auto* b = new ProbeView(GuiRect{10, 0, 20, 10}, "b", log);
    frame->addView(a);
    frame->addView(b);
    frame->setFocusView(a);
    frame->setFocusView(b);
    frame->setFocusView(nullptr);
    EXPECT_EQ(log.entries, (std::vector<std::string>{"a takes focus", "a loses focus", "b takes focus",
                                                     "b loses focus"}));
    EXPECT_EQ(frame->getFocusView(), nullptr);
}

struct KeyRouteCase {
    const char* name;
    int32_t answers[3];  // first, second, third view added
    int focus;           // index of the focus view, -1: none
    int32_t expected;
    std::vector<std::string> asked;
};

class KeyRouting : public HeadlessTest, public ::testing::WithParamInterface<KeyRouteCase> {};

// The focus view is asked first, then the others from the last added back to the first, skipping
// the focus view. Asking stops at the first answer other than -1, which becomes the result; if no
// view answers, -1 comes back.
TEST_P(KeyRouting, FocusViewFirstThenLastAddedToFirst) {
    const KeyRouteCase& c = GetParam();
    auto editor = openEditor();
    GuiFrame* frame = editor->getFrame();
    ProbeView* views[3];
    const char* names[3] = {"v0", "v1", "v2"};
    for (int i = 0; i < 3; ++i) {
        views[i] = new ProbeView(GuiRect{i * 10, 0, i * 10 + 10, 10}, names[i], log, c.answers[i]);
        frame->addView(views[i]);
    }
    if (c.focus >= 0) frame->setFocusView(views[c.focus]);
    // Clearing the log drops the "takes focus" entry, so only key entries are compared.
    log.clear();
    GuiKeyCode key{0, kVKeyUp, 0};
    EXPECT_EQ(editor->onKeyDown(key), c.expected);
    EXPECT_EQ(log.entries, c.asked);
}

// In focus_declines, v0 answers -1, v2 is asked next and also answers -1, and v1 stops the walk
// with 0, so 0 counts as an answer. In falls_through, v0 is asked last and its 7 is returned.
INSTANTIATE_TEST_SUITE_P(
    Cases, KeyRouting,
    ::testing::Values(KeyRouteCase{"nobody", {-1, -1, -1}, -1, -1, {"v2 key", "v1 key", "v0 key"}},
                      KeyRouteCase{"last_added_first", {1, -1, 1}, -1, 1, {"v2 key"}},
                      KeyRouteCase{"falls_through", {7, -1, -1}, -1, 7, {"v2 key", "v1 key", "v0 key"}},
                      KeyRouteCase{"focus_answers", {1, 1, 1}, 0, 1, {"v0 key"}},
                      KeyRouteCase{"focus_declines", {-1, 0, -1}, 0, 0, {"v0 key", "v2 key", "v1 key"}}),
    [](const auto& info) { return std::string(info.param.name); });

// The last added view that contains the point and takes the mouse gets the click; a point that
// hits only a disabled view, or no view, logs nothing.
TEST_F(FrameTest, MouseDownGoesToTheLastAddedEnabledViewEdgesIncluded) {
    auto editor = openEditor();
    GuiFrame* frame = editor->getFrame();
    frame->addView(new ProbeView(GuiRect{10, 10, 30, 30}, "under", log));
    frame->addView(new ProbeView(GuiRect{20, 20, 40, 40}, "over", log));
    auto* disabled = new ProbeView(GuiRect{35, 35, 50, 50}, "disabled", log);
    disabled->setMouseEnabled(false);
    frame->addView(disabled);
    firstPaint(*editor);
    struct {
        GuiPoint where;
        const char* expected;
    } const cases[] = {
        {{10, 10}, "under mouse 10,10 1"},  // top-left corner
        {{30, 15}, "under mouse 30,15 1"},  // right edge (inclusive for hits)
        {{25, 25}, "over mouse 25,25 1"},   // overlap: the last added
        {{40, 40}, "over mouse 40,40 1"},   // bottom-right corner; the disabled view above is skipped
        {{45, 45}, nullptr},                // only the disabled view
        {{31, 15}, nullptr},
    };
    for (const auto& c : cases) {
        log.clear();
        // Each case presses and releases at the same point, and only the press is expected to
        // reach a view.
        editor->window()->press(c.where, kLButton);
        editor->window()->release(c.where, 0);
        EXPECT_EQ(log.entries, c.expected ? std::vector<std::string>{c.expected} : std::vector<std::string>{})
            << c.where.h << "," << c.where.v;
    }
}

// The press clears the focus before anything else, even with the right button and at (100, 100),
// where no view is hit. The log's first entry must therefore be a's loss of focus.
TEST_F(FrameTest, MouseDownAnywhereTakesTheFocusAwayFirst) {
    auto editor = openEditor();
    GuiFrame* frame = editor->getFrame();
    auto* a = new ProbeView(GuiRect{0, 0, 10, 10}, "a", log);
    frame->addView(a);
    frame->addView(new ProbeView(GuiRect{20, 0, 30, 10}, "b", log));
    firstPaint(*editor);
    for (const GuiPoint where : {GuiPoint{25, 5}, GuiPoint{100, 100}}) {
        // a is focused again on each pass, since the previous press left no focus.
        frame->setFocusView(a);
        log.clear();
        editor->window()->press(where, kRButton);
        EXPECT_EQ(frame->getFocusView(), nullptr);
        ASSERT_FALSE(log.entries.empty());
        EXPECT_EQ(log.entries[0], "a loses focus");
        editor->window()->release(where, 0);
    }
}

// Dirtiness is per frame: the value change makes only the first editor draw and present. The knob
// mode set through one editor, a call that returns 1, shows in both frames.
TEST_F(FrameTest, TwoEditorsShareTheKnobModeAndRedrawOnlyTheirOwnViews) {
    auto first = openEditor();
    auto second = openEditor();
    auto* mine = new CountingView(GuiRect{0, 0, 10, 10}, 1);
    auto* theirs = new CountingView(GuiRect{0, 0, 10, 10}, 1);
    first->getFrame()->addView(mine);
    second->getFrame()->addView(theirs);
    firstPaint(*first);
    firstPaint(*second);
    second->window()->clearPresentedAreas();

    mine->setValue(0.5f);
    first->idle();
    second->idle();
    EXPECT_EQ(mine->draws, 2);
    EXPECT_EQ(theirs->draws, 1);
    EXPECT_TRUE(second->window()->presentedAreas().empty());

    EXPECT_EQ(first->setKnobMode(kLinearMode), 1);
    EXPECT_EQ(second->getFrame()->getKnobMode(), kLinearMode);
    EXPECT_EQ(first->getFrame()->getKnobMode(), kLinearMode);
}

// Handling the queued paint event ends the pending first draw, and the press reaches the view with
// buttons 9, that is kLButton | kShift. With kLButton logged as 1 elsewhere, this puts kShift at
// 8.
TEST_F(FrameTest, IdleHandlesQueuedEventsThenRedraws) {
    auto editor = openEditor();
    auto* view = new ProbeView(GuiRect{0, 0, 50, 50}, "v", log);
    editor->getFrame()->addView(view);
    GuiEvent expose;
    expose.type = GuiEvent::Type::Paint;
    expose.area = GuiRect{0, 0, 200, 150};
    GuiEvent press;
    press.type = GuiEvent::Type::MouseDown;
    press.where = GuiPoint{5, 6};
    press.buttons = kLButton | kShift;
    editor->window()->queueEvent(expose);
    editor->window()->queueEvent(press);
    editor->idle();
    EXPECT_EQ(editor->window()->pendingEvents(), 0u);
    EXPECT_FALSE(editor->getFrame()->isFirstDrawPending());
    EXPECT_EQ(log.entries, (std::vector<std::string>{"v mouse 5,6 9"}));
    EXPECT_EQ(editor->updates, 1) << "open posted one update";
}

// The idle right after open consumes the update that open posted. setParameter only marks an
// update as pending, and the next idle brings the count to 2.
TEST_F(FrameTest, ParameterNotificationsOnlyPostAnUpdate) {
    auto editor = openEditor();
    editor->idle();
    EXPECT_FALSE(editor->isUpdatePending());
    editor->setParameter(3, 0.5f);
    EXPECT_TRUE(editor->isUpdatePending());
    editor->idle();
    EXPECT_FALSE(editor->isUpdatePending());
    EXPECT_EQ(editor->updates, 2);
}

// fullPass says whether the host idle callback runs a second time; slept is how many ticks the
// second call spends sleeping.
struct PumpCase {
    const char* name;
    uint32_t lastIdleAdvance;  // how far the previous full pass lies back, before the call
    bool fullPass;
    uint32_t slept;
};

class IdlePump : public HeadlessTest, public ::testing::WithParamInterface<PumpCase> {};

// Per these cases, a call that is not yet due sleeps 4 ticks and then runs the full pass only if
// it is within 50 of the 100-tick interval. 45 + 4 = 49 leaves it 51 short, so it skips; 47 + 4 =
// 51 leaves it 49 short, so it runs; 100 or more runs at once with no sleep.
TEST_P(IdlePump, RunsAtMostOneFullPassPerHundredMilliseconds) {
    const PumpCase& c = GetParam();
    headlessPlatform().setTickCount(1000);
    auto editor = openEditor();  // records 1000
    editor->doIdleStuff();       // first pass: due at once
    ASSERT_EQ(effect.hostIdles, 1);
    ASSERT_EQ(editor->getLastIdleTicks(), 1100u);
    headlessPlatform().advance(c.lastIdleAdvance);
    const uint32_t sleptBefore = headlessPlatform().totalSlept();
    editor->doIdleStuff();
    EXPECT_EQ(effect.hostIdles, c.fullPass ? 2 : 1);
    EXPECT_EQ(headlessPlatform().totalSlept() - sleptBefore, c.slept);
}

INSTANTIATE_TEST_SUITE_P(Cases, IdlePump,
                         ::testing::Values(PumpCase{"right_after", 0, false, 4},
                                           PumpCase{"more_than_50_early", 45, false, 4},
                                           PumpCase{"within_50_after_sleep", 47, true, 4},
                                           PumpCase{"due", 100, true, 0}, PumpCase{"late", 400, true, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

// The host idle callback runs inside the editor's idle cycle. The idle call it makes there returns
// without drawing, and the pending value change is drawn by the next idle outside the cycle.
TEST_F(FrameTest, IdleDoesNotReenterFromTheHostIdleCallback) {
    auto editor = openEditor();
    auto* view = new CountingView(GuiRect{0, 0, 10, 10}, 1);
    editor->getFrame()->addView(view);
    firstPaint(*editor);
    headlessPlatform().setTickCount(5000);
    bool insideCycle = false;
    effect.onHostIdle = [&] {
        insideCycle = editor->isInIdleCycle();
        view->setValue(0.5f);
        editor->idle();  // a host that calls back into the editor from its idle
    };
    editor->doIdleStuff();
    EXPECT_TRUE(insideCycle);
    EXPECT_EQ(view->draws, 1) << "no redraw inside the host's idle callback";
    EXPECT_FALSE(editor->isInIdleCycle());
    editor->idle();
    EXPECT_EQ(view->draws, 2);
}

// The platform choice is shared across the process, so the test restores Headless for the tests
// that follow.
TEST_F(FrameTest, PlatformChoiceIsProcessWide) {
    selectPlatform(PlatformKind::X11);
    EXPECT_EQ(selectedPlatform(), PlatformKind::X11);
    EXPECT_STRNE(currentPlatform().name(), "headless");
    selectPlatform(PlatformKind::Headless);
    EXPECT_STREQ(currentPlatform().name(), "headless");
}

}  // namespace
}  // namespace morvel::test

namespace morvel::test {
namespace {

// A host may close the editor from inside a control's report (its automation
// callback closes the window at once). The frame on the call stack must
// survive until its handling returns, take no further events, and go with
// its window afterwards.
class ClosesOnClick : public GuiView {
public:
    ClosesOnClick(const GuiRect& rect, GuiEditorBase& owner, EventLog& eventLog)
        : GuiView(rect), editor(owner), log(eventLog) {}
    void mouse(GuiDrawContext*, GuiPoint&) override {
        log.add("click");
        editor.close();
        log.add("after close");  // still inside the closed frame's handling
    }
    // The editor that owns the frame holding this view, closed from inside the click.
    GuiEditorBase& editor;
    EventLog& log;
};

struct CloseInsideCase {
    const char* name;
    bool forwarded;  // delivered straight to the window, as a host forwarding X events does
};

class CloseInsideEvent : public HeadlessTest, public ::testing::WithParamInterface<CloseInsideCase> {};

// Both paths hand the press to a view that closes the editor. sendEvent delivers it to the window
// directly; the other path queues two presses and runs idle. Either way, both log entries must
// appear and the editor must report no frame right after the close.
TEST_P(CloseInsideEvent, TheFrameOutlivesItsOwnHandlingAndThenGoes) {
    auto editor = openEditor();
    editor->getFrame()->addView(new ClosesOnClick(GuiRect{0, 0, 50, 50}, *editor, log));
    HeadlessWindow* window = editor->window();
    GuiEvent press;
    press.type = GuiEvent::Type::MouseDown;
    press.where = GuiPoint{5, 5};
    press.buttons = kLButton;
    if (GetParam().forwarded) {
        window->sendEvent(press);
    } else {
        window->queueEvent(press);
        window->queueEvent(press);  // left unhandled: the frame is closed by then
        editor->idle();
    }
    EXPECT_EQ(log.entries, (std::vector<std::string>{"click", "after close"}));
    EXPECT_EQ(editor->getFrame(), nullptr);
    editor->idle();  // the next call into the editor deletes what waited
    EXPECT_TRUE(headlessPlatform().windows().empty());
    // And the editor opens again as usual.
    EXPECT_TRUE(editor->open(&parentToken));
    EXPECT_EQ(headlessPlatform().windows().size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Frame, CloseInsideEvent,
                         ::testing::Values(CloseInsideCase{"fromIdle", false}, CloseInsideCase{"forwarded", true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace morvel::test
