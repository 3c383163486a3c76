// The test hook of vst2/editor_probe.h: the editor on the headless surface,
// driven and read by a test host through plain C calls.
#include <algorithm>
#include <cstring>

#include "editor/synth_editor.h"
#include "toolkit/gui_frame.h"
#include "toolkit/headless/headless_platform.h"

namespace morvel {

namespace {

// Each probe function gets its editor back from the context pointer that probe() stores in the
// record.
SynthEditor& editorOf(void* context) { return *static_cast<SynthEditor*>(context); }

// Null when the editor has no frame or when the frame's platform window is not a headless one;
// every probe call below then does nothing or reports zero.
HeadlessWindow* windowOf(void* context) {
    GuiFrame* frame = editorOf(context).getFrame();
    if (frame == nullptr) return nullptr;
    return dynamic_cast<HeadlessWindow*>(frame->getPlatformWindow());
}

int32_t probeIsOpen(void* context) { return windowOf(context) != nullptr ? 1 : 0; }

// Without a window both sizes become 0 and the pointer is null; either size pointer may be null.
// The pixels are the headless screen's own storage.
const uint32_t* probePixels(void* context, int32_t* width, int32_t* height) {
    HeadlessWindow* window = windowOf(context);
    if (width != nullptr) *width = window != nullptr ? window->screen().width() : 0;
    if (height != nullptr) *height = window != nullptr ? window->screen().height() : 0;
    return window != nullptr ? window->screen().data() : nullptr;
}

void probePress(void* context, int32_t x, int32_t y, int32_t buttons) {
    if (HeadlessWindow* window = windowOf(context)) window->press(GuiPoint{x, y}, buttons);
}

void probeMove(void* context, int32_t x, int32_t y, int32_t buttons) {
    if (HeadlessWindow* window = windowOf(context)) window->move(GuiPoint{x, y}, buttons);
}

void probeRelease(void* context, int32_t x, int32_t y, int32_t buttons) {
    if (HeadlessWindow* window = windowOf(context)) window->release(GuiPoint{x, y}, buttons);
}

// Redraws the whole screen area, as a window system's expose would.
void probeExpose(void* context) {
    if (HeadlessWindow* window = windowOf(context)) window->expose(window->screen().bounds());
}

void probeTypeKey(void* context, int32_t character, int32_t virtualKey, int32_t modifiers) {
    if (HeadlessWindow* window = windowOf(context))
        window->key(GuiKeyCode{character, uint8_t(virtualKey), uint8_t(modifiers)});
}

// Returns the text's length, or 0 for no buffer, a capacity of zero or less, or no value box; the
// buffer starts empty so even a missing box leaves a terminated string.
int32_t probeValueBoxText(void* context, char* text, int32_t capacity) {
    GuiTextEdit* box = editorOf(context).getValueBox();
    if (text == nullptr || capacity <= 0) return 0;
    text[0] = '\0';
    if (box == nullptr) return 0;
    box->getText(text, capacity);
    return int32_t(std::strlen(text));
}

// The ticks, the failure switch and the window count belong to the process-wide headless platform,
// so the context is unused.
void probeAdvanceTicks(void*, uint32_t milliseconds) { headlessPlatform().advance(milliseconds); }

void probeFailNextOpen(void*) { headlessPlatform().failNextCreate(); }

int32_t probeLiveWindows(void*) { return int32_t(headlessPlatform().windows().size()); }

// -1 marks a tag with no control: an unknown tag, or any tag while the editor is closed.
float probeControlValue(void* context, int32_t tag) {
    GuiControl* control = editorOf(context).controlForTag(tag);
    return control != nullptr ? control->getValue() : -1.0f;
}

}  // namespace

// Selecting the headless platform before any open makes the next frame's window a HeadlessWindow,
// which windowOf can find. The record is held by the editor, so the returned pointer is valid
// while the editor is.
const MorvelEditorProbe* SynthEditor::probe() {
    selectPlatform(PlatformKind::Headless);
    probeRecord = MorvelEditorProbe{kEditorProbeVersion, this,          probeIsOpen,       probePixels,
                                    probePress,          probeMove,     probeRelease,      probeExpose,
                                    probeTypeKey,        probeValueBoxText, probeAdvanceTicks, probeFailNextOpen,
                                    probeLiveWindows,    probeControlValue};
    return &probeRecord;
}

}  // namespace morvel
