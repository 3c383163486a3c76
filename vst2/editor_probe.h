// Test hook: lets a test host drive the plug-in's editor without a display.
//
// A host sends effVendorSpecific with index kEditorProbeIndex and value
// kEditorProbeMagic. The module then creates every later editor window on its
// headless surface (process-wide: all instances in that process) and answers
// with the address of a MorvelEditorProbe for that effect's editor, or 0 when
// the effect has no editor. Any other index or value is answered 0 and
// changes nothing, so a real host never reaches it by accident.
//
// Plain C types only: the record crosses the module boundary.
#pragma once

#include <cstdint>

namespace morvel {

constexpr int32_t kEditorProbeIndex = 0x4D764864;          // 'MvHd'
constexpr intptr_t kEditorProbeMagic = 0x48656164'6C657373;  // "Headless"
constexpr uint32_t kEditorProbeVersion = 1;

extern "C" {

struct MorvelEditorProbe {
    uint32_t version;  // kEditorProbeVersion
    void* context;     // passed back to every function below

    // Is the editor open on a headless surface?
    int32_t (*isOpen)(void* context);
    // The pixels shown so far (0x00RRGGBB, rows top to bottom), null when closed.
    const uint32_t* (*pixels)(void* context, int32_t* width, int32_t* height);
    // Pointer events at frame coordinates, delivered at once as a window
    // system would; `buttons` is the mouse state after the event (1 left,
    // 2 middle, 4 right, 8 Shift, 16 Control, 32 Alt).
    void (*press)(void* context, int32_t x, int32_t y, int32_t buttons);
    void (*move)(void* context, int32_t x, int32_t y, int32_t buttons);
    void (*release)(void* context, int32_t x, int32_t y, int32_t buttons);
    // The window is asked to paint all of itself.
    void (*expose)(void* context);
    // A key typed into the window (reaches the value box while it is edited).
    void (*typeKey)(void* context, int32_t character, int32_t virtualKey, int32_t modifiers);
    // The value box's text (NUL-terminated, cut to `capacity`); its length.
    int32_t (*valueBoxText)(void* context, char* text, int32_t capacity);
    // The millisecond clock of the headless surface.
    void (*advanceTicks)(void* context, uint32_t milliseconds);
    // The next editor open finds no window system (as without a display).
    void (*failNextOpen)(void* context);
    // Headless windows alive in the process.
    int32_t (*liveWindows)(void* context);
    // The value of the control with that tag as the editor holds it; -1 when
    // the editor is closed or has no such control.
    float (*controlValue)(void* context, int32_t tag);
};

}  // extern "C"

}  // namespace morvel
