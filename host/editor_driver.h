// Drives a plug-in's editor the way a host and a user would, without a
// display: the module's test hook (vst2/editor_probe.h) puts the editor on a
// headless surface; this class opens, idles and closes it through the
// dispatcher and injects the pointer, buttons, modifiers and keys.
#pragma once

#include <cstdint>
#include <string>

#include "host/plugin_host.h"
#include "vst2/editor_probe.h"

namespace morvel::host {

// Mouse-state bits as the probe takes them.
enum EditorButtons : int32_t {
    kLeft = 1,
    kMiddle = 2,
    kRight = 4,
    kShiftKey = 8,
    kControlKey = 16,
    kAltKey = 32,
};

class EditorDriver {
public:
    // Asks the module for its test hook; valid() is false when it has none.
    explicit EditorDriver(PluginHost& host);

    bool valid() const { return probe_ != nullptr; }
    // effEditGetRect: top, left, bottom, right; all 0 when refused.
    ERect rect();
    // effEditOpen on a stand-in parent, then a first full paint and an idle
    // pass, as a window system and host would do. The dispatcher's answer.
    intptr_t open();
    void close();  // effEditClose
    void idle();   // effEditIdle
    bool isOpen() const;
    // The next open finds no window system.
    void failNextOpen();
    int32_t liveWindows() const;

    // Pointer events at frame coordinates, delivered at once.
    void press(int32_t x, int32_t y, int32_t buttons = kLeft);
    void move(int32_t x, int32_t y, int32_t buttons = kLeft);
    void release(int32_t x, int32_t y, int32_t buttons = 0);
    // Press, move through `path` in steps, release: one drag gesture.
    void drag(int32_t fromX, int32_t fromY, int32_t toX, int32_t toY, int32_t buttons = kLeft, int32_t steps = 8);
    // Press and release at one point.
    void click(int32_t x, int32_t y, int32_t buttons = kLeft);
    void advanceTicks(uint32_t milliseconds);

    // A key from the host (effEditKeyDown): the dispatcher's answer.
    intptr_t hostKey(int32_t character, int32_t virtualKey, int32_t modifiers = 0);
    // Keys typed into the window (what the value box receives while edited).
    void typeKey(int32_t character, int32_t virtualKey = 0, int32_t modifiers = 0);
    void typeText(const std::string& text);

    std::string valueBoxText() const;
    // The value the control with `tag` holds; -1 while closed or for no control.
    float controlValue(int32_t tag) const;
    // 0x00RRGGBB of the shown image; 0 outside it or while closed.
    uint32_t pixel(int32_t x, int32_t y) const;
    int32_t width() const;
    int32_t height() const;
    // Whole shown image (rows top to bottom) or null while closed.
    const uint32_t* pixels() const;

private:
    PluginHost& host_;
    const MorvelEditorProbe* probe_ = nullptr;
    int parentStandIn_ = 0;
};

}  // namespace morvel::host
