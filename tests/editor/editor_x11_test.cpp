// The editor inside a real X11 window (Xvfb in CI), driven as a Linux host
// drives it: effEditOpen with the host's window id, effEditIdle from the
// host's loop, real pointer events through XTest.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "host/plugin_host.h"

namespace morvel::test {
namespace {

// Counts as CI when either variable is set at all, whatever its value, so an empty CI variable
// still turns a missing display into a failure.
bool inContinuousIntegration() { return std::getenv("MORVEL_CI") != nullptr || std::getenv("CI") != nullptr; }

// EXPECT rather than ASSERT records a load failure yet still returns the null pointer, so the
// caller's next dereference is where the test stops; a loaded plug-in is started at 44100 Hz with
// blocks of up to 512 frames before any editor call.
std::unique_ptr<host::PluginHost> loadPlugin() {
    std::string error;
    auto plugin = host::PluginHost::load(MORVEL_MODULE_PATH, error);
    EXPECT_TRUE(plugin) << error;
    if (plugin) plugin->start(44100.0f, 512);
    return plugin;
}

// Reads the "VmRSS:" line, e.g. "VmRSS:   51234 kB"; atol skips the spaces after the colon and
// stops at " kB", giving 51234. Returns 0 when the line is absent.
long residentKilobytes() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
    return 0;
}

// Each test gets its own display connection, opened in SetUp and closed in TearDown, and every
// window it creates goes through it.
class EditorX11Test : public testing::Test {
protected:
    void SetUp() override {
        display = XOpenDisplay(nullptr);
        if (display == nullptr) {
            // Inside CI a missing display is a failure, not a skip, so a broken Xvfb cannot make
            // the suite pass by skipping; the message shows DISPLAY, or nothing when it is unset.
            if (inContinuousIntegration()) FAIL() << "no X display in CI (DISPLAY=" << (std::getenv("DISPLAY") ?: "") << ")";
            GTEST_SKIP() << "no X display: run under Xvfb (.ci/run starts one)";
        }
        int eventBase = 0, errorBase = 0, major = 0, minor = 0;
        // XTest is required because pointerTo and button inject pointer events through it; without
        // the extension no drag could be driven.
        ASSERT_TRUE(XTestQueryExtension(display, &eventBase, &errorBase, &major, &minor)) << "the server lacks XTest";
    }
    void TearDown() override {
        if (display != nullptr) XCloseDisplay(display);
    }

    // A host's plug-in window: mapped, at a known place on the screen.
    Window makeParent(int x, int y) {
        // 384 x 410 is the size the tests expect the editor's child window to have, at border
        // width 0 and black border and background.
        const Window parent = XCreateSimpleWindow(display, DefaultRootWindow(display), x, y, 384, 410, 0, 0, 0);
        XMapWindow(display, parent);
        // XSync makes the server create and map the window before its id is handed to effEditOpen.
        XSync(display, False);
        return parent;
    }
    std::vector<Window> children(Window parent) {
        Window root = 0, up = 0;
        Window* list = nullptr;
        unsigned int count = 0;
        std::vector<Window> found;
        // XQueryTree returns zero on failure, leaving the result empty; the list is freed whenever
        // it was allocated, even with zero children.
        if (XQueryTree(display, parent, &root, &up, &list, &count) != 0) found.assign(list, list + count);
        if (list != nullptr) XFree(list);
        return found;
    }
    // The host's loop: idle calls for a while, as a host's timer gives them.
    void idleFor(std::initializer_list<host::PluginHost*> plugins, int milliseconds) {
        // The do-while runs at least one pass, so a duration of 0 ms still gives exactly one round
        // of idle calls, as the open/close cycle test relies on.
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
        do {
            // Flushes pending requests and fake events and waits for the server, so each idle sees
            // the pointer state set just before.
            XSync(display, False);
            for (host::PluginHost* plugin : plugins) plugin->dispatch(effEditIdle);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        } while (std::chrono::steady_clock::now() < until);
    }
    // Real pointer events at window coordinates of `window`.
    void pointerTo(Window window, int x, int y) {
        int rootX = 0, rootY = 0;
        Window child = 0;
        // XTest motion takes root-window coordinates, so a point in the editor window is
        // translated first; with the parent at (20, 20) and no border, editor (19, 74) lands at
        // about (39, 94).
        XTranslateCoordinates(display, window, DefaultRootWindow(display), x, y, &rootX, &rootY, &child);
        XTestFakeMotionEvent(display, DefaultScreen(display), rootX, rootY, CurrentTime);
        XSync(display, False);
    }
    void button(bool down) {
        // Button 1 is the left button; press and release share this one call.
        XTestFakeButtonEvent(display, 1, down ? True : False, CurrentTime);
        XSync(display, False);
    }
    // A block of the window's pixels, as the X server holds them.
    std::vector<unsigned long> grab(Window window, int x, int y, int width, int height) {
        std::vector<unsigned long> pixels;
        // Pixels come back row by row as the server's values, not as 0x00RRGGBB; a null image
        // yields an empty vector, which compares unequal to any real grab.
        XImage* image = XGetImage(display, window, x, y, unsigned(width), unsigned(height), AllPlanes, ZPixmap);
        if (image == nullptr) return pixels;
        for (int row = 0; row < height; ++row)
            for (int column = 0; column < width; ++column) pixels.push_back(XGetPixel(image, column, row));
        XDestroyImage(image);
        return pixels;
    }
    // The window id travels to effEditOpen as the pointer argument, widened through uintptr_t.
    void* asParent(Window window) { return reinterpret_cast<void*>(static_cast<uintptr_t>(window)); }

    Display* display = nullptr;
};

// "T Wave Mix": the handle (15 x 14) sits trunc((1 - value) x 67) rows below
// the slider's top at (8, 34), 4 columns in.
int handleTop(float value) { return 34 + int(std::trunc((1.0 - double(value)) * 67.0)); }

TEST_F(EditorX11Test, OpensInsideTheHostWindowAndFollowsARealDrag) {
    auto plugin = loadPlugin();
    plugin->setParameter(8, 0.5f);
    const Window parent = makeParent(20, 20);
    ASSERT_EQ(plugin->dispatch(effEditOpen, 0, 0, asParent(parent)), 1);
    idleFor({plugin.get()}, 300);
    const std::vector<Window> inside = children(parent);
    ASSERT_EQ(inside.size(), 1u) << "one child window in the host's";
    XWindowAttributes attributes{};
    XGetWindowAttributes(display, inside[0], &attributes);
    EXPECT_EQ(attributes.width, 384);
    EXPECT_EQ(attributes.height, 410);
    EXPECT_EQ(attributes.map_state, IsViewable);

    // At 0.5 the handle top is 34 + trunc(33.5) = 67; x 12 is the slider's left 8 plus 4, and x 19
    // with top + 7 is the handle's middle.
    const int top = handleTop(0.5f);
    const std::vector<unsigned long> handleBefore = grab(inside[0], 12, top, 15, 14);
    // Clearing first means the counts below cover only this drag.
    plugin->clearCalls();
    pointerTo(inside[0], 19, top + 7);
    button(true);
    idleFor({plugin.get()}, 50);
    // Six steps of 5 rows move the pointer 30 rows up, so the value should rise by 30/67 to about
    // 0.948, within a tolerance of 1.5 rows.
    for (int step = 1; step <= 6; ++step) {
        pointerTo(inside[0], 19, top + 7 - 5 * step);
        idleFor({plugin.get()}, 30);
    }
    button(false);
    idleFor({plugin.get()}, 200);

    const float value = plugin->getParameter(8);
    EXPECT_NEAR(value, 0.5 + 30.0 / 67.0, 1.5 / 67.0) << "up by 30 rows of 67";
    EXPECT_EQ(plugin->countCalls(audioMasterBeginEdit), 1u);
    EXPECT_EQ(plugin->countCalls(audioMasterEndEdit), 1u);
    EXPECT_GE(plugin->countCalls(audioMasterAutomate), 1u);
    // The handle's pixels moved with it.
    EXPECT_EQ(grab(inside[0], 12, handleTop(value), 15, 14), handleBefore);
    EXPECT_NE(grab(inside[0], 12, top, 15, 14), handleBefore);

    plugin->dispatch(effEditClose);
    XSync(display, False);
    EXPECT_TRUE(children(parent).empty());
    XDestroyWindow(display, parent);
}

TEST_F(EditorX11Test, HundredOpenCloseCyclesLeaveNoWindowAndNoGrowth) {
    auto plugin = loadPlugin();
    const Window parent = makeParent(0, 0);
    // Under the sanitizer build `before` is only written, hence the attribute.
    [[maybe_unused]] long before = 0;
    for (int cycle = 0; cycle < 110; ++cycle) {
        // The baseline is taken at cycle 10, so growth is measured over the last 100 of the 110
        // cycles.
        if (cycle == 10) before = residentKilobytes();  // after the first allocations settle
        ASSERT_EQ(plugin->dispatch(effEditOpen, 0, 0, asParent(parent)), 1) << "cycle " << cycle;
        // Values 0.0 to 0.9 repeat every ten cycles, so each opened editor has a fresh change to
        // draw in its single idle.
        plugin->setParameter(8, float(cycle % 10) / 10.0f);
        idleFor({plugin.get()}, 0);
        plugin->dispatch(effEditClose);
        XSync(display, False);
        // ASSERT stops at the first cycle whose close leaves a child window behind, naming that
        // cycle.
        ASSERT_TRUE(children(parent).empty()) << "cycle " << cycle;
    }
#if !defined(__SANITIZE_ADDRESS__)
    // (The sanitizer build keeps freed memory in quarantine; its leak check covers it.)
    EXPECT_LT(residentKilobytes() - before, 4096) << "kilobytes grown over 100 cycles";
#endif
    XDestroyWindow(display, parent);
}

TEST_F(EditorX11Test, TwoInstancesEditAtOnceEachItsOwnParameters) {
    auto first = loadPlugin();
    auto second = loadPlugin();
    first->setParameter(8, 0.5f);
    second->setParameter(8, 0.5f);
    const Window left = makeParent(0, 0);
    // The right parent starts at x 400, past the left one's 384 columns, so the two windows never
    // overlap and the pointer reaches only the second editor.
    const Window right = makeParent(400, 0);
    ASSERT_EQ(first->dispatch(effEditOpen, 0, 0, asParent(left)), 1);
    ASSERT_EQ(second->dispatch(effEditOpen, 0, 0, asParent(right)), 1);
    idleFor({first.get(), second.get()}, 300);
    ASSERT_EQ(children(left).size(), 1u);
    ASSERT_EQ(children(right).size(), 1u);
    const Window target = children(right)[0];
    const int top = handleTop(0.5f);
    pointerTo(target, 19, top + 7);
    button(true);
    idleFor({first.get(), second.get()}, 50);
    // 20 rows down from the handle's middle should lower the second instance to 0.5 - 20/67 while
    // the first keeps exactly 0.5.
    pointerTo(target, 19, top + 27);
    idleFor({first.get(), second.get()}, 50);
    button(false);
    idleFor({first.get(), second.get()}, 100);
    EXPECT_NEAR(second->getParameter(8), 0.5 - 20.0 / 67.0, 1.5 / 67.0);
    EXPECT_FLOAT_EQ(first->getParameter(8), 0.5f);
    first->dispatch(effEditClose);
    second->dispatch(effEditClose);
    XDestroyWindow(display, left);
    XDestroyWindow(display, right);
}

TEST_F(EditorX11Test, ParentDestroyedBeforeCloseDoesNotEndTheProcess) {
    auto plugin = loadPlugin();
    const Window parent = makeParent(0, 0);
    ASSERT_EQ(plugin->dispatch(effEditOpen, 0, 0, asParent(parent)), 1);
    idleFor({plugin.get()}, 100);
    // Destroying the parent also destroys the editor's child window on the server while the
    // plug-in still holds it open; idle and close must then run against a window that is gone.
    XDestroyWindow(display, parent);
    XSync(display, False);
    idleFor({plugin.get()}, 100);
    plugin->dispatch(effEditClose);
    // Still here, and the editor opens again in a new window.
    const Window again = makeParent(0, 0);
    ASSERT_EQ(plugin->dispatch(effEditOpen, 0, 0, asParent(again)), 1);
    idleFor({plugin.get()}, 50);
    EXPECT_EQ(children(again).size(), 1u);
    plugin->dispatch(effEditClose);
    XDestroyWindow(display, again);
}

TEST(EditorNoDisplay, OpenReportsFailureQuietlyAndTheEffectGoesOn) {
    const char* saved = std::getenv("DISPLAY");
    const std::string restore = saved != nullptr ? saved : "";
    // The plug-in is loaded only after DISPLAY is removed, so its editor cannot find a server to
    // connect to.
    unsetenv("DISPLAY");
    auto plugin = loadPlugin();
    // Anything printed to stdout would land in this file.
    fflush(stdout);
    char captured[] = "/tmp/morvel-stdout-XXXXXX";
    // mkstemp replaces the Xs and opens the file; stdout is then pointed at it with dup2, keeping
    // a duplicate to restore afterwards.
    const int capture = mkstemp(captured);
    const int savedOut = dup(STDOUT_FILENO);
    dup2(capture, STDOUT_FILENO);
    Window fakeParent = 0x1234;
    const intptr_t opened = plugin->dispatch(effEditOpen, 0, 0, reinterpret_cast<void*>(fakeParent));
    plugin->dispatch(effEditIdle);
    const intptr_t key = plugin->dispatch(effEditKeyDown, 0, 12, nullptr, 0.0f);
    plugin->dispatch(effEditClose);
    fflush(stdout);
    dup2(savedOut, STDOUT_FILENO);
    close(savedOut);
    // The offset of the file's end is the number of bytes written to stdout during the editor
    // calls.
    const off_t printed = lseek(capture, 0, SEEK_END);
    close(capture);
    unlink(captured);
    // DISPLAY is restored only if it held a non-empty value before.
    if (!restore.empty()) setenv("DISPLAY", restore.c_str(), 1);
    EXPECT_EQ(opened, 0);
    EXPECT_EQ(key, 0);
    EXPECT_EQ(printed, 0) << "nothing printed to stdout";
    plugin->setParameter(8, 0.25f);
    EXPECT_FLOAT_EQ(plugin->getParameter(8), 0.25f);
}

}  // namespace
}  // namespace morvel::test
