// The X11 binding on a real display (Xvfb in CI): the child window in the
// host's parent, painting on expose, pointer events at the right place,
// forwarded events, clean failure, and open/close cycles that leave nothing.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <X11/extensions/XTest.h>
#include <dirent.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "toolkit/gui_bitmap.h"
#include "toolkit/gui_controls.h"
#include "toolkit/gui_draw_context.h"
#include "toolkit/gui_editor_base.h"
#include "toolkit/gui_frame.h"
#include "toolkit/x11/x11_platform.h"

namespace morvel::test {
namespace {

// If either variable is set, a missing display makes SetUp fail rather than skip.
bool inContinuousIntegration() { return std::getenv("MORVEL_CI") != nullptr || std::getenv("CI") != nullptr; }

// Serves both as the editor's effect and as the controls' listener, so begin and end edits and
// value reports land in one ordered list. hostIdle is ignored.
struct Log : GuiEditorEffect, ControlListener {
    void beginEdit(int32_t index) override { entries.push_back("begin " + std::to_string(index)); }
    void endEdit(int32_t index) override { entries.push_back("end " + std::to_string(index)); }
    void hostIdle() override {}
    void valueChanged(GuiDrawContext*, GuiControl* control) override {
        entries.push_back("value " + std::to_string(control->getTag()));
    }
    std::vector<std::string> entries;
};

class PlainEditor : public GuiEditorBase {
public:
    // The rectangle is 160 wide and 120 tall, matching the frame built in open.
    explicit PlainEditor(GuiEditorEffect* effect) : GuiEditorBase(effect) {
        editorRect = GuiEditorRect{0, 0, 120, 160};
    }
    bool open(void* parent) override {
        GuiEditorBase::open(parent);
        frame = new GuiFrame(GuiRect{0, 0, 160, 120}, parent, this);
        // When the frame fails to open, close runs and false is returned. The failure tests then
        // expect getFrame to be null.
        if (frame->isOpen()) return true;
        close();
        return false;
    }
};

// Remembers where it was clicked and with which state.
class ClickProbe : public GuiView {
public:
    explicit ClickProbe(const GuiRect& rect) : GuiView(rect) {}
    void draw(GuiDrawContext* context) override { context->fillRect(size, kRedColor); }
    // Records the point in frame coordinates together with the buttons held at that moment.
    void mouse(GuiDrawContext* context, GuiPoint& where) override {
        clicks.push_back(where);
        states.push_back(context->getMouseButtons());
    }
    std::vector<GuiPoint> clicks;
    std::vector<int32_t> states;
};

// The Xlib error handler is a plain function with no user data, so the count lives in a global.
// SetUp resets it for each test.
int testErrors = 0;
int countTestErrors(Display*, XErrorEvent*) {
    ++testErrors;
    return 0;
}

// Counts the entries of /proc/self/fd, including "." and "..". Only differences between two counts
// are compared, so these constant extras cancel out.
int openFileCount() {
    int count = 0;
    if (DIR* dir = opendir("/proc/self/fd")) {
        while (readdir(dir) != nullptr) ++count;
        closedir(dir);
    }
    return count;
}

// Returns the kilobytes on the VmRSS line; atol skips the spaces after the 6-character prefix.
// Returns -1 if no such line is found.
long residentKilobytes() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
    return -1;
}

class X11Window : public ::testing::Test {
protected:
    // Without DISPLAY a local run skips, but a continuous-integration run fails.
    void SetUp() override {
        const char* name = std::getenv("DISPLAY");
        if (name == nullptr || *name == '\0') {
            if (inContinuousIntegration()) FAIL() << "CI must provide an X server (DISPLAY is not set)";
            GTEST_SKIP() << "no DISPLAY: the X11 window tests need an X server (.ci/run starts Xvfb)";
        }
        // A loaded server may turn a connection away for a moment.
        for (int attempt = 0; attempt < 20 && display == nullptr; ++attempt) {
            display = XOpenDisplay(nullptr);
            if (display == nullptr) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        ASSERT_NE(display, nullptr) << "DISPLAY=" << name << " is set but cannot be opened";
        // Installs a handler that counts errors and keeps the previous one, which TearDown puts
        // back.
        previousHandler = XSetErrorHandler(countTestErrors);
        testErrors = 0;
        selectPlatform(PlatformKind::X11);
        const int screen = DefaultScreen(display);
        // Creates a mapped 300 x 200 window at (10, 20) to stand as the host's parent. XSync makes
        // it exist on the server before the editor, on another connection, uses it.
        parent = XCreateSimpleWindow(display, RootWindow(display, screen), 10, 20, 300, 200, 0,
                                     BlackPixel(display, screen), BlackPixel(display, screen));
        XMapWindow(display, parent);
        XSync(display, False);
    }
    void TearDown() override {
        // A skipped test has no display. A test that destroyed the parent itself sets parent to 0.
        if (display == nullptr) return;
        if (parent != 0) XDestroyWindow(display, parent);
        XSync(display, False);
        XSetErrorHandler(previousHandler);
        XCloseDisplay(display);
    }
    // Passes the window id as an opaque pointer, as a host would.
    void* parentHandle() const { return reinterpret_cast<void*>(uintptr_t(parent)); }
    std::vector<Window> childrenOf(Window window) {
        Window root = 0, up = 0;
        Window* list = nullptr;
        unsigned int count = 0;
        std::vector<Window> result;
        // Returns an empty list when XQueryTree fails. The server-allocated list is freed only
        // after copying.
        if (XQueryTree(display, window, &root, &up, &list, &count)) {
            result.assign(list, list + count);
            if (list != nullptr) XFree(list);
        }
        return result;
    }
    // Lets the editor handle its events until `done` or two seconds pass.
    bool pumpUntil(GuiEditorBase& editor, const std::function<bool()>& done) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        while (std::chrono::steady_clock::now() < end) {
            XSync(display, False);
            editor.idle();
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return false;
    }
    uint32_t pixelOf(Window window, int x, int y) {
        // Reads one pixel, masked to 24 bits. If reading fails, it returns a value above 0xFFFFFF
        // that no masked pixel can match.
        XImage* image = XGetImage(display, window, x, y, 1, 1, AllPlanes, ZPixmap);
        if (image == nullptr) return 0xDEADBEEF;
        const uint32_t pixel = uint32_t(XGetPixel(image, 0, 0)) & 0xFFFFFFu;
        XDestroyImage(image);
        return pixel;
    }
    void clickAt(Window window, int x, int y, unsigned int button = 1) {
        int rootX = 0, rootY = 0;
        Window child = 0;
        // XTest wants root coordinates, so the window point is translated first, then the pointer
        // is moved there and pressed. The release is a separate call so tests can check state
        // while the button is held.
        XTranslateCoordinates(display, window, DefaultRootWindow(display), x, y, &rootX, &rootY, &child);
        XTestFakeMotionEvent(display, DefaultScreen(display), rootX, rootY, CurrentTime);
        XTestFakeButtonEvent(display, button, True, CurrentTime);
        XSync(display, False);
    }
    void releaseButton(unsigned int button = 1) {
        XTestFakeButtonEvent(display, button, False, CurrentTime);
        XSync(display, False);
    }
    void moveTo(Window window, int x, int y) {
        int rootX = 0, rootY = 0;
        Window child = 0;
        XTranslateCoordinates(display, window, DefaultRootWindow(display), x, y, &rootX, &rootY, &child);
        XTestFakeMotionEvent(display, DefaultScreen(display), rootX, rootY, CurrentTime);
        XSync(display, False);
    }

    Display* display = nullptr;
    XErrorHandler previousHandler = nullptr;
    Window parent = 0;
    Log log;
};

TEST_F(X11Window, MapsAChildOfTheFrameSizeAndPaintsOnExpose) {
    PlainEditor editor(&log);
    ASSERT_TRUE(editor.open(parentHandle()));
    GuiFrame* frame = editor.getFrame();
    // A 160 x 120 background filled with 0x3366CC, so any point outside the probe shows that
    // colour.
    GuiBitmap* ground = new GuiBitmap(160, 120, std::vector<uint32_t>(160 * 120, 0x3366CC).data());
    frame->setBackground(ground);
    ground->forget();
    frame->addView(new ClickProbe(GuiRect{10, 10, 30, 30}));
    const Window child = x11WindowId(frame->getPlatformWindow());
    ASSERT_NE(child, 0u);
    // The editor's window must be the parent's only child.
    EXPECT_EQ(childrenOf(parent), std::vector<Window>{child});

    // isFirstDrawPending clears once the first expose has been handled.
    ASSERT_TRUE(pumpUntil(editor, [&] { return !frame->isFirstDrawPending(); })) << "no expose arrived";
    XWindowAttributes attributes;
    ASSERT_TRUE(XGetWindowAttributes(display, child, &attributes));
    EXPECT_EQ(attributes.x, 0);
    EXPECT_EQ(attributes.y, 0);
    EXPECT_EQ(attributes.width, 160);
    EXPECT_EQ(attributes.height, 120);
    EXPECT_EQ(attributes.map_state, IsViewable);
    // The editor's image travels on its own connection: the server may take
    // this test's read first, so wait for the paint to land.
    EXPECT_TRUE(pumpUntil(editor, [&] { return pixelOf(child, 5, 5) == 0x3366CCu; }));
    // (15, 15) lies inside the probe at 10..30, which paints red.
    EXPECT_EQ(pixelOf(child, 15, 15), 0xFF0000u);

    // Spoil a region from outside, ask the server for an expose: repainted.
    GC gc = XCreateGC(display, child, 0, nullptr);
    XSetForeground(display, gc, 0x00FF00);
    XFillRectangle(display, child, gc, 0, 0, 160, 120);
    XFreeGC(display, gc);
    // The green fill covered the whole window. Exposures set to True make the server send an
    // expose for the top-left 40 x 40 area, which the editor repaints.
    XClearArea(display, child, 0, 0, 40, 40, True);
    EXPECT_TRUE(pumpUntil(editor, [&] { return pixelOf(child, 5, 5) == 0x3366CCu; }));
    EXPECT_EQ(pixelOf(child, 15, 15), 0xFF0000u);
    editor.close();
    EXPECT_EQ(testErrors, 0);
}

TEST_F(X11Window, PointerEventsArriveAtFrameCoordinates) {
    PlainEditor editor(&log);
    ASSERT_TRUE(editor.open(parentHandle()));
    GuiFrame* frame = editor.getFrame();
    // The probe covers the left half, x 0..80. The slider, with tag 5, sits at x 90..150 and y
    // 50..60 and has a 10 x 10 white handle.
    auto* probe = new ClickProbe(GuiRect{0, 0, 80, 120});
    frame->addView(probe);
    GuiBitmap* handle = new GuiBitmap(10, 10, std::vector<uint32_t>(100, 0xFFFFFF).data());
    auto* slider = new GuiHorizontalSlider(GuiRect{90, 50, 150, 60}, &log, 5, 90, 140, handle, nullptr);
    handle->forget();
    slider->setFreeClick(false);
    slider->setValue(0.0f);
    frame->addView(slider);
    const Window child = x11WindowId(frame->getPlatformWindow());
    ASSERT_TRUE(pumpUntil(editor, [&] { return !frame->isFirstDrawPending(); }));

    // (37, 45) falls inside the probe and outside the slider.
    clickAt(child, 37, 45);
    ASSERT_TRUE(pumpUntil(editor, [&] { return !probe->clicks.empty(); }));
    releaseButton();
    EXPECT_EQ(probe->clicks[0], (GuiPoint{37, 45}));
    // The left button is still held when mouse runs, because the release comes after the pump.
    EXPECT_EQ(probe->states[0] & kLButton, kLButton);

    // A drag through real events: press on the handle, move 25 pixels, release.
    clickAt(child, 93, 55);
    ASSERT_TRUE(pumpUntil(editor, [&] { return slider->isDragging(); }));
    // The press at 93 starts a drag on the handle at value 0. A 25-pixel move right is expected to
    // give exactly 0.5.
    moveTo(child, 118, 55);
    ASSERT_TRUE(pumpUntil(editor, [&] { return slider->getValue() > 0.0f; }));
    EXPECT_FLOAT_EQ(slider->getValue(), 0.5f);
    releaseButton();
    ASSERT_TRUE(pumpUntil(editor, [&] { return !slider->isDragging(); }));
    ASSERT_FALSE(log.entries.empty());
    // The drag is bracketed by begin and end edits carrying the slider's tag 5.
    EXPECT_EQ(log.entries.front(), "begin 5");
    EXPECT_EQ(log.entries.back(), "end 5");
    editor.close();
}

TEST_F(X11Window, TypedKeysReachAnOpenTextBoxUntilReturn) {
    PlainEditor editor(&log);
    ASSERT_TRUE(editor.open(parentHandle()));
    // Tag 103, with the text "0.50" that opening selects in full.
    auto* box = new GuiTextEdit(GuiRect{20, 20, 120, 40}, &log, 103, "0.50");
    editor.getFrame()->addView(box);
    const Window child = x11WindowId(editor.getFrame()->getPlatformWindow());
    ASSERT_TRUE(pumpUntil(editor, [&] { return !editor.getFrame()->isFirstDrawPending(); }));
    clickAt(child, 60, 30);
    releaseButton();
    ASSERT_TRUE(pumpUntil(editor, [&] { return box->isEditing(); }));
    Window focus = 0;
    int revert = 0;
    XSync(display, False);
    XGetInputFocus(display, &focus, &revert);
    EXPECT_EQ(focus, child) << "the field has the keyboard while open";
    // The whole selection is replaced: '7' gives "7", then "7." and "7.2". BackSpace gives "7."
    // again, '5' gives "7.5", and Return commits.
    for (const KeySym sym : {KeySym(XK_7), KeySym(XK_period), KeySym(XK_2), KeySym(XK_BackSpace), KeySym(XK_5),
                             KeySym(XK_Return)}) {
        const KeyCode code = XKeysymToKeycode(display, sym);
        // A keycode of 0 means the keysym is not in the server's keymap.
        ASSERT_NE(code, 0);
        XTestFakeKeyEvent(display, code, True, CurrentTime);
        XTestFakeKeyEvent(display, code, False, CurrentTime);
    }
    XSync(display, False);
    ASSERT_TRUE(pumpUntil(editor, [&] { return !box->isEditing(); }));
    EXPECT_EQ(box->getText(), "7.5");
    // One commit gives exactly one value report, with the box's tag.
    EXPECT_EQ(log.entries, (std::vector<std::string>{"value 103"}));
    XGetInputFocus(display, &focus, &revert);
    EXPECT_NE(focus, child) << "the keyboard goes back when the field closes";
    editor.close();
    EXPECT_EQ(testErrors, 0);
}

// A key pressed with the pointer over the editor, while no value is being
// typed, is the host's: it travels on to the parent window (a host's Space
// still starts its transport).
TEST_F(X11Window, KeysOverTheEditorGoToTheHostUnlessAValueIsTyped) {
    PlainEditor editor(&log);
    ASSERT_TRUE(editor.open(parentHandle()));
    const Window child = x11WindowId(editor.getFrame()->getPlatformWindow());
    ASSERT_TRUE(pumpUntil(editor, [&] { return !editor.getFrame()->isFirstDrawPending(); }));
    // The parent listens for key presses the way a host window would.
    XSelectInput(display, parent, KeyPressMask);
    // With PointerRoot the keyboard follows the pointer, so moving it over the child sends the key
    // there first.
    XSetInputFocus(display, PointerRoot, RevertToPointerRoot, CurrentTime);
    moveTo(child, 50, 50);
    const KeyCode space = XKeysymToKeycode(display, XK_space);
    ASSERT_NE(space, 0);
    XTestFakeKeyEvent(display, space, True, CurrentTime);
    XTestFakeKeyEvent(display, space, False, CurrentTime);
    XSync(display, False);
    XEvent event;
    bool hostGotIt = false;
    // Polls for up to about 200 ms for the key press to reach the parent.
    for (int tries = 0; tries < 100 && !hostGotIt; ++tries) {
        hostGotIt = XCheckTypedWindowEvent(display, parent, KeyPress, &event);
        if (!hostGotIt) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_TRUE(hostGotIt);
    editor.close();
    EXPECT_EQ(testErrors, 0);
}

TEST_F(X11Window, EventsForwardedThroughTheEventProcProperty) {
    PlainEditor editor(&log);
    ASSERT_TRUE(editor.open(parentHandle()));
    auto* probe = new ClickProbe(GuiRect{0, 0, 160, 120});
    editor.getFrame()->addView(probe);
    const Window child = x11WindowId(editor.getFrame()->getPlatformWindow());
    ASSERT_TRUE(pumpUntil(editor, [&] { return !editor.getFrame()->isFirstDrawPending(); }));

    // The property holds a function pointer in 32-bit items: one item when pointers are 4 bytes,
    // two when they are 8.
    const Atom atom = XInternAtom(display, "_XEventProc", False);
    Atom type = 0;
    int format = 0;
    unsigned long items = 0, remaining = 0;
    unsigned char* data = nullptr;
    ASSERT_EQ(XGetWindowProperty(display, child, atom, 0, 2, False, AnyPropertyType, &type, &format, &items,
                                 &remaining, &data),
              Success);
    ASSERT_NE(data, nullptr);
    ASSERT_EQ(format, 32);
    ASSERT_EQ(items, sizeof(void*) / 4);
    // Xlib hands format-32 data back as an array of long, each carrying 32 bits. The low half
    // comes first.
    const long* halves = reinterpret_cast<const long*>(data);
    uint64_t bits = uint64_t(uint32_t(halves[0]));
    if (items == 2) bits |= uint64_t(uint32_t(halves[1])) << 32;
    XFree(data);
    void (*proc)(XEvent*) = nullptr;
    // Rebuilds the function pointer from its raw bits.
    std::memcpy(&proc, &bits, sizeof(proc));
    ASSERT_NE(proc, nullptr);

    XEvent event;
    std::memset(&event, 0, sizeof(event));
    event.type = ButtonPress;
    event.xbutton.window = child;
    event.xbutton.x = 12;
    event.xbutton.y = 34;
    event.xbutton.button = Button1;
    // The time stamp together with the window marks the event, so sending it a second time is
    // treated as a repeat.
    event.xbutton.time = 4242;
    proc(&event);
    proc(&event);  // the same event once more (a host forwarding what we also saw): ignored
    ASSERT_EQ(probe->clicks.size(), 1u);
    EXPECT_EQ(probe->clicks[0], (GuiPoint{12, 34}));
    event.xbutton.window = parent;  // not ours: ignored
    // A new time rules out the repeat check, so only the foreign window causes the event to be
    // ignored.
    event.xbutton.time = 4243;
    proc(&event);
    EXPECT_EQ(probe->clicks.size(), 1u);
    editor.close();
}

TEST_F(X11Window, ParentDestroyedBeforeCloseAndErrorsOfOthersPassedOn) {
    PlainEditor editor(&log);
    ASSERT_TRUE(editor.open(parentHandle()));
    // While the editor is open, its own error handler is installed.
    EXPECT_TRUE(x11ErrorHandlerInstalled());
    // An error on the host's own connection still reaches the host's handler.
    XMapWindow(display, Window(0x7FFFFFF));
    XSync(display, False);
    EXPECT_EQ(testErrors, 1);

    // Destroying the parent also destroys the editor's child window. The editor must notice, and
    // its frame then reports that it is no longer open.
    XDestroyWindow(display, parent);
    XSync(display, False);
    parent = 0;
    EXPECT_TRUE(pumpUntil(editor, [&] { return !editor.getFrame()->isOpen(); })) << "window gone noticed";
    editor.idle();
    editor.close();  // destroying a window that is already gone is not an error to anyone
    // Neither the idle nor the close after the window is gone adds an error.
    EXPECT_EQ(testErrors, 1);
    EXPECT_FALSE(x11ErrorHandlerInstalled());
    // XSetErrorHandler returns the handler it replaces. This reads the current one, then the next
    // line puts it back unchanged.
    const XErrorHandler current = XSetErrorHandler(previousHandler);
    EXPECT_EQ(current, countTestErrors) << "the host's handler is current again";
    XSetErrorHandler(current);
}

TEST_F(X11Window, NotAWindowFailsCleanlyAndQuietly) {
    // Both a null handle and an id with no window must fail, print nothing and leave no frame or
    // handler behind.
    for (const uintptr_t bogus : {uintptr_t(0), uintptr_t(0x7FFFFFF)}) {
        PlainEditor editor(&log);
        testing::internal::CaptureStdout();
        EXPECT_FALSE(editor.open(reinterpret_cast<void*>(bogus)));
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
        EXPECT_EQ(editor.getFrame(), nullptr);
        EXPECT_FALSE(x11ErrorHandlerInstalled());
    }
    EXPECT_EQ(testErrors, 0);
}

TEST_F(X11Window, HundredOpenCloseCyclesLeaveNothingBehind) {
    auto cycle = [&] {
        PlainEditor editor(&log);
        ASSERT_TRUE(editor.open(parentHandle()));
        editor.getFrame()->addView(new ClickProbe(GuiRect{0, 0, 20, 20}));
        XSync(display, False);
        editor.idle();
        editor.close();
    };
    // Five cycles run before the baseline is taken, so the file and memory figures are measured
    // only after earlier cycles have happened.
    for (int i = 0; i < 5; ++i) cycle();
    const int files = openFileCount();
    const long resident = residentKilobytes();
    for (int i = 0; i < 100; ++i) cycle();
    XSync(display, False);
    EXPECT_TRUE(childrenOf(parent).empty());
    // An equal descriptor count means each cycle closed whatever it opened, including its display
    // connection.
    EXPECT_EQ(openFileCount(), files) << "every display connection closed";
    // Puts the memory growth in the test report whatever the outcome.
    RecordProperty("resident_growth_kb", std::to_string(residentKilobytes() - resident));
#if defined(__SANITIZE_ADDRESS__)
    (void)resident;  // the sanitizer keeps freed memory in quarantine; leaks are its own business
#else
    // Growth must stay under 1024 kB over the 100 measured cycles.
    EXPECT_LT(residentKilobytes() - resident, 1024) << "resident memory grew over 100 cycles";
#endif
    EXPECT_EQ(testErrors, 0);
}

// Needs no server: a display that cannot be opened.
TEST(X11NoDisplay, OpenFailsCleanlyWithoutADisplay) {
    // Runs without the fixture, so no server is needed.
    selectPlatform(PlatformKind::X11);
    EXPECT_STREQ(currentPlatform().name(), "x11") << "linking the binding makes it the X11 choice";
    const char* saved = std::getenv("DISPLAY");
    const std::string previous = saved != nullptr ? saved : "";
    // Points DISPLAY at a display number that the test expects no server to serve.
    setenv("DISPLAY", ":987", 1);
    Log log;
    PlainEditor editor(&log);
    testing::internal::CaptureStdout();
    EXPECT_FALSE(editor.open(reinterpret_cast<void*>(uintptr_t(0x400001))));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    // Idling after a failed open must not fail, and no error handler may be left installed.
    editor.idle();
    EXPECT_FALSE(x11ErrorHandlerInstalled());
    // Restores DISPLAY, or removes it if it was unset before.
    if (saved != nullptr)
        setenv("DISPLAY", previous.c_str(), 1);
    else
        unsetenv("DISPLAY");
}

}  // namespace
}  // namespace morvel::test
