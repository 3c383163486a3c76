// The seam between the toolkit and a windowing system: one child window in
// the host's parent window, its events, and time. The X11 binding lives in
// toolkit/x11/, the test platform in toolkit/headless/.
#pragma once

#include <cstdint>
#include <memory>

#include "toolkit/gui_surface.h"
#include "toolkit/gui_types.h"

namespace morvel {

// One event of the platform window, in frame coordinates. `buttons` is the
// mouse state (GuiMouseState bits) after the event: a press carries its
// button, a release no longer does.
struct GuiEvent {
    enum class Type {
        Paint,       // `area` needs painting
        MouseDown,   // `where`, `buttons`
        MouseUp,     // `where`, `buttons`
        MouseMove,   // `where`, `buttons` (also a modifier change during a drag)
        Wheel,       // `where`, `distance` (positive: away from the user)
        KeyDown,     // `key`
        KeyUp,       // `key`
        FocusLost,   // the window lost the keyboard focus
        WindowGone,  // the window was destroyed from outside (its parent went away)
    };
    Type type = Type::Paint;
    GuiRect area;
    GuiPoint where;
    int32_t buttons = 0;
    float distance = 0.0f;
    GuiKeyCode key;
};

// The one entry point through which a platform window delivers its events.
class GuiEventSink {
public:
    virtual ~GuiEventSink() = default;
    virtual void handleEvent(const GuiEvent& event) = 0;
};

// A child window of the host's parent window at (0, 0) with the frame's size.
// Destroying it destroys the native window.
class PlatformWindow {
public:
    virtual ~PlatformWindow() = default;
    // Shows `area` of `image` (the frame's surface, same size as the window).
    virtual void present(const GuiSurface& image, const GuiRect& area) = 0;
    // Live pointer position relative to the window and live mouse state.
    virtual GuiPoint pointer() = 0;
    virtual int32_t mouseState() = 0;
    // Delivers every pending event to the sink.
    virtual void pumpEvents() = 0;
    // Delivers one pending paint request, if any; true when one was delivered.
    virtual bool pumpOnePaint() = 0;
    // Text entry over `area` begins / ends: the window takes / gives back the
    // keyboard so typed keys arrive as KeyDown events.
    virtual void beginTextEntry(const GuiRect& area) = 0;
    virtual void endTextEntry() = 0;
};

class Platform {
public:
    virtual ~Platform() = default;
    virtual const char* name() const = 0;
    // Null when no window can be made (no display, the parent is not a
    // window); nothing is printed and the process goes on.
    virtual std::unique_ptr<PlatformWindow> createChild(void* parentWindow, int32_t width,
                                                        int32_t height, GuiEventSink& sink) = 0;
    // Milliseconds from an arbitrary start, wrapping at 2^32.
    virtual uint32_t tickCount() = 0;
    virtual void sleepMs(uint32_t milliseconds) = 0;
};

// The process-wide choice of platform for windows created from now on.
// X11 is the default; a test host switches to Headless. Where the X11 binding
// is not linked in, X11 windows cannot be created (createChild gives null).
enum class PlatformKind { X11, Headless };
void selectPlatform(PlatformKind kind);
PlatformKind selectedPlatform();
Platform& currentPlatform();

}  // namespace morvel
