/*
 * Connects the toolkit to an X server. Each window made by createChild gets its own Display
 * connection, window and GC. While the window is being set up, the connection is held in
 * connectingDisplay. A process-wide error handler is installed for as long as a connection is
 * being set up or a window is alive. Events reach the window by two routes, its own pumpEvents or
 * a host calling the function published in the _XEventProc property. Both routes end in deliver,
 * which turns X events into GuiEvents and passes them to the sink. The liveWindows registry
 * connects onXError and eventProc to the windows they serve.
 */
#include "toolkit/x11/x11_platform.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

namespace morvel {

namespace {

class X11Window;

// Windows alive, and the connection being set up; all on the host's
// interface thread.
std::vector<X11Window*> liveWindows;
// The connection createChild is still setting up; onXError records its errors in connectingError
// instead of passing them on.
Display* connectingDisplay = nullptr;
int connectingError = 0;
XErrorHandler previousHandler = nullptr;
bool handlerInstalled = false;

int onXError(Display* display, XErrorEvent* error);

// Idempotent: the handler found on the first install is the one saved, so chaining always leads to
// the handler that was there before ours.
void installErrorHandler() {
    if (handlerInstalled) return;
    previousHandler = XSetErrorHandler(onXError);
    handlerInstalled = true;
}

// Back to the handler found at install time, unless someone has installed
// another since (then ours stays and keeps passing their errors on).
void restoreErrorHandler() {
    // While any window lives or a connection is being set up, their errors must still land in
    // onXError, so the handler stays.
    if (!handlerInstalled || !liveWindows.empty() || connectingDisplay != nullptr) return;
    const XErrorHandler current = XSetErrorHandler(previousHandler);
    if (current != onXError) {
        XSetErrorHandler(current);
        return;
    }
    // Only reached when the handler just replaced was ours, so the saved handler is now back in
    // place.
    handlerInstalled = false;
    previousHandler = nullptr;
}

// Maps an X state mask to GuiMouseState bits, with Mod1 standing for Alt; for example
// Button1Mask|ShiftMask gives kLButton|kShift.
int32_t mouseStateFrom(unsigned int state) {
    int32_t bits = 0;
    if (state & Button1Mask) bits |= kLButton;
    if (state & Button2Mask) bits |= kMButton;
    if (state & Button3Mask) bits |= kRButton;
    if (state & ShiftMask) bits |= kShift;
    if (state & ControlMask) bits |= kControl;
    if (state & Mod1Mask) bits |= kAlt;
    return bits;
}

// Wheel buttons 4 and 5 and any other extra button give 0, which deliver uses to drop them or
// treat them apart.
int32_t buttonBit(unsigned int button) {
    switch (button) {
    case Button1:
        return kLButton;
    case Button2:
        return kMButton;
    case Button3:
        return kRButton;
    default:
        return 0;
    }
}

// 0 means no virtual code; deliver then falls back to the typed character. Keypad keys share the
// codes of their main keys, except keypad Enter, which stays apart from Return.
uint8_t virtualKeyOf(KeySym sym) {
    switch (sym) {
    case XK_BackSpace:
        return kVKeyBack;
    case XK_Tab:
        return kVKeyTab;
    case XK_Return:
        return kVKeyReturn;
    case XK_KP_Enter:
        return kVKeyEnter;
    case XK_Escape:
        return kVKeyEscape;
    case XK_space:
        return kVKeySpace;
    case XK_End:
    case XK_KP_End:
        return kVKeyEnd;
    case XK_Home:
    case XK_KP_Home:
        return kVKeyHome;
    case XK_Left:
    case XK_KP_Left:
        return kVKeyLeft;
    case XK_Up:
    case XK_KP_Up:
        return kVKeyUp;
    case XK_Right:
    case XK_KP_Right:
        return kVKeyRight;
    case XK_Down:
    case XK_KP_Down:
        return kVKeyDown;
    case XK_Delete:
    case XK_KP_Delete:
        return kVKeyDelete;
    default:
        return 0;
    }
}

// The modifier a key itself changes (for drags that watch Shift and Alt).
unsigned int modifierMaskOf(KeySym sym) {
    switch (sym) {
    case XK_Shift_L:
    case XK_Shift_R:
        return ShiftMask;
    case XK_Control_L:
    case XK_Control_R:
        return ControlMask;
    case XK_Alt_L:
    case XK_Alt_R:
    case XK_Meta_L:
    case XK_Meta_R:
        return Mod1Mask;
    default:
        return 0;
    }
}

// Index of the lowest set bit, 0 for an empty mask; for example 0xFF00 gives 8.
int shiftOf(unsigned long mask) {
    int shift = 0;
    while (mask != 0 && (mask & 1ul) == 0) {
        mask >>= 1;
        ++shift;
    }
    return shift;
}

void eventProc(XEvent* event);

// What the window always listens to. Keys are added only while they are the
// editor's to handle (a value being typed, a drag whose modifiers set its
// precision): otherwise a key pressed over the editor goes on to the host's
// window, so the host's shortcuts (Space for the transport) keep working.
constexpr long kEventMask = ExposureMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask |
                            FocusChangeMask | StructureNotifyMask;
constexpr long kKeyMask = KeyPressMask | KeyReleaseMask;

// Owns one connection, its child window and GC; all of them are released in the destructor.
class X11Window : public PlatformWindow {
public:
    X11Window(Display* connection, Window parentId, Window id, GC context, GuiEventSink& eventSink)
        : display(connection), parent(parentId), window(id), gc(context), sink(eventSink) {
        // Registration lets onXError drop this connection's errors and lets eventProc find this
        // window by id.
        liveWindows.push_back(this);
    }

    ~X11Window() override {
        // The host may have destroyed the parent (and with it this window):
        // the errors that brings are ours and are dropped.
        XDestroyWindow(display, window);
        // The window is still in liveWindows during XSync, so any BadWindow errors from a parent
        // that is already gone reach onXError and are dropped there. Only then is the display
        // closed.
        XFreeGC(display, gc);
        XSync(display, False);
        XCloseDisplay(display);
        liveWindows.erase(std::remove(liveWindows.begin(), liveWindows.end(), this), liveWindows.end());
        // Done after the erase, so the last window to go puts the previous error handler back.
        restoreErrorHandler();
    }

    void present(const GuiSurface& image, const GuiRect& area) override {
        // Clipped to the surface, so XPutImage never reads outside the pixel buffer.
        const GuiRect r = area.intersection(image.bounds());
        if (r.isEmpty()) return;
        const int screen = DefaultScreen(display);
        Visual* visual = DefaultVisual(display, screen);
        const int depth = DefaultDepth(display, screen);
        // With 8 bits per channel at these masks, each 0x00RRGGBB surface pixel is already the
        // server's pixel value. The XImage wraps the surface memory with a stride of width*4 and
        // copies nothing.
        if ((depth == 24 || depth == 32) && visual->red_mask == 0xFF0000 && visual->green_mask == 0xFF00 &&
            visual->blue_mask == 0xFF) {
            // The surface's pixels are already the server's format.
            XImage* ximage = XCreateImage(display, visual, unsigned(depth), ZPixmap, 0,
                                          reinterpret_cast<char*>(const_cast<uint32_t*>(image.data())),
                                          unsigned(image.width()), unsigned(image.height()), 32,
                                          image.width() * 4);
            if (ximage == nullptr) return;
            XPutImage(display, window, gc, ximage, r.left, r.top, r.left, r.top, unsigned(r.width()),
                      unsigned(r.height()));
            // XDestroyImage would free data, but the memory belongs to the surface, so the pointer
            // is detached first.
            ximage->data = nullptr;
            XDestroyImage(ximage);
        } else {
            convertAndPut(image, r, visual, depth);
        }
        // The request is flushed now instead of waiting for the next event read.
        XFlush(display);
    }

    GuiPoint pointer() override {
        Window root = 0;
        Window child = 0;
        int rootX = 0, rootY = 0, x = 0, y = 0;
        unsigned int mask = 0;
        // XQueryPointer returns False when the pointer is on another screen; the origin is
        // returned then.
        if (!XQueryPointer(display, window, &root, &child, &rootX, &rootY, &x, &y, &mask)) return GuiPoint{};
        return GuiPoint{x, y};
    }

    int32_t mouseState() override {
        Window root = 0;
        Window child = 0;
        int rootX = 0, rootY = 0, x = 0, y = 0;
        unsigned int mask = 0;
        XQueryPointer(display, window, &root, &child, &rootX, &rootY, &x, &y, &mask);
        return mouseStateFrom(mask);
    }

    void pumpEvents() override {
        // Drains the queue completely; each event goes through deliver and its filters.
        while (XPending(display) > 0) {
            XEvent event;
            XNextEvent(display, &event);
            deliver(event);
        }
    }

    bool pumpOnePaint() override {
        XEvent event;
        // Takes only the first Expose of this window, and leaves every other queued event in its
        // place.
        if (!XCheckTypedWindowEvent(display, window, Expose, &event)) return false;
        deliver(event);
        return true;
    }

    void beginTextEntry(const GuiRect& /*area*/) override {
        // The flag is set before selectKeys, so the key mask is selected before the focus moves
        // here.
        typing = true;
        selectKeys();
        // Round trip: the focus is ours before the next key can be typed.
        XSetInputFocus(display, window, RevertToParent, CurrentTime);
        XSync(display, False);
    }

    void endTextEntry() override {
        typing = false;
        selectKeys();
        Window focus = 0;
        int revert = 0;
        XGetInputFocus(display, &focus, &revert);
        // The focus goes back to the parent only if this window still holds it, so a focus the
        // user moved elsewhere is left alone.
        if (focus == window) XSetInputFocus(display, parent, RevertToParent, CurrentTime);
        XSync(display, False);
    }

    // Events from our own connection, or forwarded by a host through
    // _XEventProc. A host that forwards may also let ours arrive: an event
    // already handled (same kind, time and detail) is skipped.
    void deliver(XEvent& xevent) {
        // Forwarded events for other windows are ignored.
        if (xevent.xany.window != window) return;
        if (isRepeat(xevent)) return;
        GuiEvent event;
        switch (xevent.type) {
        case Expose: {
            const XExposeEvent& e = xevent.xexpose;
            event.type = GuiEvent::Type::Paint;
            // GuiRect is built from edges: x=10, width=5 gives left 10, right 15.
            event.area = GuiRect{e.x, e.y, e.x + e.width, e.y + e.height};
            break;
        }
        case ButtonPress: {
            const XButtonEvent& e = xevent.xbutton;
            event.where = GuiPoint{e.x, e.y};
            // Button4 means away from the user (+1) and Button5 means toward the user (-1).
            if (e.button == Button4 || e.button == Button5) {
                event.type = GuiEvent::Type::Wheel;
                event.distance = e.button == Button4 ? 1.0f : -1.0f;
                event.buttons = mouseStateFrom(e.state);
                break;
            }
            if (buttonBit(e.button) == 0) return;
            // The keys are selected during a press, so Shift or Alt changes during a drag still
            // arrive.
            pressing = true;
            selectKeys();
            event.type = GuiEvent::Type::MouseDown;
            // The X state is the state before the event, so the pressed button is added here, and
            // on release it is taken out. A left press with nothing held gives kLButton.
            event.buttons = mouseStateFrom(e.state) | buttonBit(e.button);
            break;
        }
        case ButtonRelease: {
            const XButtonEvent& e = xevent.xbutton;
            if (buttonBit(e.button) == 0) return;
            pressing = false;
            selectKeys();
            event.type = GuiEvent::Type::MouseUp;
            event.where = GuiPoint{e.x, e.y};
            event.buttons = mouseStateFrom(e.state) & ~buttonBit(e.button);
            break;
        }
        case MotionNotify: {
            const XMotionEvent& e = xevent.xmotion;
            event.type = GuiEvent::Type::MouseMove;
            event.where = GuiPoint{e.x, e.y};
            event.buttons = mouseStateFrom(e.state);
            break;
        }
        case KeyPress:
        case KeyRelease: {
            XKeyEvent& e = xevent.xkey;
            char text[8] = {};
            KeySym sym = NoSymbol;
            // One byte is left for the terminator; the keysym comes back even when no text does.
            const int length = XLookupString(&e, text, sizeof(text) - 1, &sym, nullptr);
            if (const unsigned int mask = modifierMaskOf(sym)) {
                // A modifier change reaches a drag as a pointer event carrying it.
                GuiEvent change;
                change.type = GuiEvent::Type::MouseMove;
                change.where = GuiPoint{e.x, e.y};
                // Applies the key's own change to the state from before the event. Pressing Shift
                // while the left button is held gives kLButton|kShift.
                change.buttons = mouseStateFrom(xevent.type == KeyPress ? (e.state | mask) : (e.state & ~mask));
                sink.handleEvent(change);
                return;
            }
            event.type = xevent.type == KeyPress ? GuiEvent::Type::KeyDown : GuiEvent::Type::KeyUp;
            event.key.virt = virtualKeyOf(sym);
            if (event.key.virt == 0 && length == 1) event.key.character = static_cast<unsigned char>(text[0]);
            if (event.key.virt == kVKeySpace) event.key.character = ' ';
            if (e.state & ShiftMask) event.key.modifier |= kModifierShift;
            if (e.state & Mod1Mask) event.key.modifier |= kModifierAlternate;
            if (e.state & ControlMask) event.key.modifier |= kModifierControl;
            // Keys with neither a virtual code nor a single-byte character are dropped, for
            // example function keys or multibyte text.
            if (event.key.virt == 0 && event.key.character == 0) return;
            break;
        }
        case FocusOut: {
            const XFocusChangeEvent& e = xevent.xfocus;
            // Focus changes from grabs and ungrabs, moves into a child and pointer-related moves
            // are not a real loss of the keyboard.
            if (e.mode != NotifyNormal || e.detail == NotifyInferior || e.detail == NotifyPointer) return;
            event.type = GuiEvent::Type::FocusLost;
            break;
        }
        case DestroyNotify:
            // StructureNotify also reports destroyed children; only this window's own destruction
            // counts.
            if (xevent.xdestroywindow.window != window) return;
            event.type = GuiEvent::Type::WindowGone;
            break;
        default:
            return;
        }
        sink.handleEvent(event);
    }

    Display* display;
    Window parent;
    Window window;

private:
    // Remembers only the last handled button, key or motion event. A duplicate therefore counts
    // only when it comes right after the original. Other event types never count as repeats.
    bool isRepeat(const XEvent& xevent) {
        unsigned long time = 0;
        unsigned long detail = 0;
        switch (xevent.type) {
        case ButtonPress:
        case ButtonRelease:
            time = xevent.xbutton.time;
            detail = xevent.xbutton.button;
            break;
        case KeyPress:
        case KeyRelease:
            time = xevent.xkey.time;
            detail = xevent.xkey.keycode;
            break;
        case MotionNotify:
            time = xevent.xmotion.time;
            // Packs the position; for example x=3, y=4 gives 0x30004.
            detail = (unsigned long)(uint32_t(xevent.xmotion.x) << 16 ^ uint32_t(xevent.xmotion.y));
            break;
        default:
            return false;
        }
        if (xevent.type == lastType && time == lastTime && detail == lastDetail) return true;
        lastType = xevent.type;
        lastTime = time;
        lastDetail = detail;
        return false;
    }

    // Converts the surface to the server's pixel format in a buffer the size of r only, which is
    // why the image is put from (0, 0).
    void convertAndPut(const GuiSurface& image, const GuiRect& r, Visual* visual, int depth) {
        XImage* ximage = XCreateImage(display, visual, unsigned(depth), ZPixmap, 0, nullptr, unsigned(r.width()),
                                      unsigned(r.height()), 32, 0);
        if (ximage == nullptr) return;
        std::vector<char> buffer(size_t(ximage->bytes_per_line) * size_t(r.height()));
        ximage->data = buffer.data();
        const int redShift = shiftOf(visual->red_mask);
        const int greenShift = shiftOf(visual->green_mask);
        const int blueShift = shiftOf(visual->blue_mask);
        // Rescales an 8-bit channel to the mask's width, with rounding. For the mask 0xF800 (shift
        // 11, top 31), a channel of 128 gives (3968+127)/255 = 16, which is then shifted left by
        // 11.
        const auto scale = [](uint32_t channel, unsigned long mask, int shift) {
            const unsigned long top = mask >> shift;
            return ((channel * top + 127) / 255) << shift;
        };
        for (int32_t y = 0; y < r.height(); ++y)
            for (int32_t x = 0; x < r.width(); ++x) {
                const uint32_t p = image.pixel(r.left + x, r.top + y);
                XPutPixel(ximage, x, y,
                          scale((p >> 16) & 0xFF, visual->red_mask, redShift) |
                              scale((p >> 8) & 0xFF, visual->green_mask, greenShift) |
                              scale(p & 0xFF, visual->blue_mask, blueShift));
            }
        XPutImage(display, window, gc, ximage, 0, 0, r.left, r.top, unsigned(r.width()), unsigned(r.height()));
        // The vector owns the buffer, so it is detached before XDestroyImage frees the image.
        ximage->data = nullptr;
        XDestroyImage(ximage);
    }

    // Keys are selected exactly while typing or pressing holds. XSelectInput runs only on a
    // change, and the flush makes it take effect before the next key.
    void selectKeys() {
        const bool wanted = typing || pressing;
        if (wanted == keysSelected) return;
        keysSelected = wanted;
        XSelectInput(display, window, kEventMask | (wanted ? kKeyMask : 0));
        XFlush(display);
    }

    GC gc;
    GuiEventSink& sink;
    bool typing = false;        // a text field has the keyboard
    bool pressing = false;      // a mouse button is down on the window
    bool keysSelected = false;
    // The last event isRepeat saw: its type, server time and detail.
    int lastType = 0;
    unsigned long lastTime = 0;
    unsigned long lastDetail = 0;
};

// The connection being set up records its error code, and live windows' connections have their
// errors dropped. Errors on any other Display go on to the saved handler.
int onXError(Display* display, XErrorEvent* error) {
    if (display == connectingDisplay) {
        connectingError = error->error_code;
        return 0;
    }
    for (const X11Window* w : liveWindows)
        if (w->display == display) return 0;
    return previousHandler != nullptr ? previousHandler(display, error) : 0;
}

// For hosts that forward X events to the function named by the window's
// _XEventProc property.
void eventProc(XEvent* event) {
    // Sends a forwarded event to the live window with the same id; an event for any other window
    // is ignored.
    if (event == nullptr) return;
    for (X11Window* w : liveWindows)
        if (w->window == event->xany.window) {
            w->deliver(*event);
            return;
        }
}

// Stores eventProc's address in the window's _XEventProc property, so a forwarding host can call
// it.
void publishEventProc(Display* display, Window window) {
    const Atom atom = XInternAtom(display, "_XEventProc", False);
    void (*proc)(XEvent*) = eventProc;
    uint64_t bits = 0;
    static_assert(sizeof(proc) <= sizeof(bits));
    std::memcpy(&bits, &proc, sizeof(proc));
    // Format 32 carries 32 bits per item: the address as its low and high halves.
    long halves[2] = {long(bits & 0xFFFFFFFFu), long(bits >> 32)};
    // The item count is sizeof(proc)/4, which is 2 for an 8-byte function pointer; Xlib takes
    // format-32 data as an array of long.
    XChangeProperty(display, window, atom, atom, 32, PropModeReplace, reinterpret_cast<unsigned char*>(halves),
                    int(sizeof(proc) / 4));
}

// A busy server may turn a new connection away for a moment (the connect
// fails with EAGAIN, or the server resets it): a few short retries before
// giving up. Without a display name nothing is tried.
Display* openDisplay() {
    // XOpenDisplay(nullptr) reads DISPLAY as well, so without a name nothing is attempted.
    const char* name = std::getenv("DISPLAY");
    if (name == nullptr || *name == '\0') return nullptr;
    for (int attempt = 0; attempt < 5; ++attempt) {
        // errno is cleared first, so the retry test never sees a stale value.
        errno = 0;
        if (Display* display = XOpenDisplay(nullptr)) return display;
        if (errno != EAGAIN && errno != ECONNRESET) return nullptr;
        // The waits grow as 2, 4, 6, 8 and 10 ms, about 30 ms in all. The last wait is taken even
        // though no attempt follows it.
        timespec wait{0, long(attempt + 1) * 2000000L};
        nanosleep(&wait, nullptr);
    }
    return nullptr;
}

class X11Platform : public Platform {
public:
    const char* name() const override { return "x11"; }

    std::unique_ptr<PlatformWindow> createChild(void* parentWindow, int32_t width, int32_t height,
                                                GuiEventSink& sink) override {
        const Window parent = Window(reinterpret_cast<uintptr_t>(parentWindow));
        // A zero window id or a size that is not positive can never make a window.
        if (parent == 0 || width <= 0 || height <= 0) return nullptr;
        Display* display = openDisplay();
        if (display == nullptr) return nullptr;

        // Set before the first request that touches the parent, so a BadWindow for a bad id is
        // recorded here instead of reaching the host's handler.
        connectingDisplay = display;
        connectingError = 0;
        installErrorHandler();
        XWindowAttributes parentAttributes;
        const bool parentIsWindow = XGetWindowAttributes(display, parent, &parentAttributes) != 0;
        Window window = 0;
        if (parentIsWindow && connectingError == 0) {
            const int screen = DefaultScreen(display);
            XSetWindowAttributes attributes;
            std::memset(&attributes, 0, sizeof(attributes));
            // No background: the server does not clear what we are about to paint.
            attributes.background_pixmap = None;
            attributes.border_pixel = 0;
            attributes.colormap = DefaultColormap(display, screen);
            attributes.event_mask = kEventMask;
            window = XCreateWindow(display, parent, 0, 0, unsigned(width), unsigned(height), 0,
                                   DefaultDepth(display, screen), InputOutput, DefaultVisual(display, screen),
                                   CWBackPixmap | CWBorderPixel | CWColormap | CWEventMask, &attributes);
            // The round trip makes any error from XCreateWindow arrive before connectingError is
            // tested.
            XSync(display, False);
        }
        if (!parentIsWindow || connectingError != 0 || window == 0) {
            if (window != 0) XDestroyWindow(display, window);
            XSync(display, False);
            XCloseDisplay(display);
            // Cleared before restoreErrorHandler, which returns early while a connection is still
            // being set up.
            connectingDisplay = nullptr;
            restoreErrorHandler();
            return nullptr;
        }
        // The property is written before the window is mapped, so a host can find it as soon as
        // the window appears.
        publishEventProc(display, window);
        GC gc = XCreateGC(display, window, 0, nullptr);
        XMapWindow(display, window);
        XSync(display, False);
        // The constructor adds the window to liveWindows before connectingDisplay is cleared, so
        // this display's errors are covered throughout.
        auto created = std::make_unique<X11Window>(display, parent, window, gc, sink);
        connectingDisplay = nullptr;
        return created;
    }

    uint32_t tickCount() override {
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        // The monotonic milliseconds are cut to 32 bits, which gives the wrap at 2^32. For example
        // 5 s and 250000000 ns give 5250.
        return uint32_t(uint64_t(now.tv_sec) * 1000u + uint64_t(now.tv_nsec) / 1000000u);
    }

    void sleepMs(uint32_t milliseconds) override {
        // 1500 ms splits into {1 s, 500000000 ns}. Each EINTR writes back the time still left, and
        // the loop sleeps only that.
        timespec wait{time_t(milliseconds / 1000u), long(milliseconds % 1000u) * 1000000L};
        while (nanosleep(&wait, &wait) != 0 && errno == EINTR) {
        }
    }
};

}  // namespace

Platform& x11Platform() {
    static X11Platform platform;
    return platform;
}

unsigned long x11WindowId(PlatformWindow* window) {
    const auto* w = dynamic_cast<X11Window*>(window);
    // Windows of other platforms fail the cast and give 0.
    return w != nullptr ? w->window : 0ul;
}

bool x11ErrorHandlerInstalled() { return handlerInstalled; }

}  // namespace morvel

// A strong definition of the weak symbol that currentPlatform tests before it uses the X11
// binding.
extern "C" morvel::Platform* morvel_toolkit_x11_platform() { return &morvel::x11Platform(); }
