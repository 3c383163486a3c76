/*
 * Drives a loaded plug-in's editor through two routes. Window lifecycle and host keys go through
 * PluginHost::dispatch. Pointer, typed keys, clock ticks and reads of pixels, control values and
 * value-box text go through the probe record the module hands back. The probe is looked up once in
 * the constructor, and every probe-based method quietly does nothing, or returns 0, -1 or empty,
 * when the module gave none. open() is what brings a window into being, so pointer and pixel calls
 * only see an editor between open() and close().
 */
#include "host/editor_driver.h"

namespace morvel::host {

EditorDriver::EditorDriver(PluginHost& host) : host_(host) {
    // The module's answer to this vendor-specific query is taken as the address of its probe
    // record; any other module answers something that is either null or fails the version check
    // below.
    const intptr_t answer = host_.dispatch(effVendorSpecific, kEditorProbeIndex, kEditorProbeMagic);
    const auto* probe = reinterpret_cast<const MorvelEditorProbe*>(answer);
    // A record with another version is ignored, so probe_ stays null and valid() reports false
    // rather than calling through a layout this driver does not know.
    if (probe != nullptr && probe->version == kEditorProbeVersion) probe_ = probe;
}

ERect EditorDriver::rect() {
    ERect* rect = nullptr;
    // effEditGetRect reports through a pointer it fills in; a zero answer or an unfilled pointer
    // both give the all-zero rectangle.
    if (host_.dispatch(effEditGetRect, 0, 0, &rect) == 0 || rect == nullptr) return ERect{0, 0, 0, 0};
    return *rect;
}

intptr_t EditorDriver::open() {
    // Any non-null handle stands for the host's window on the headless surface.
    const intptr_t result = host_.dispatch(effEditOpen, 0, 0, &parentStandIn_);
    // The expose and idle only happen when the probe confirms a window actually opened, so a
    // refused open leaves no paint or idle behind.
    if (probe_ != nullptr && probe_->isOpen(probe_->context)) {
        probe_->expose(probe_->context);
        idle();
    }
    return result;
}

void EditorDriver::close() { host_.dispatch(effEditClose); }

void EditorDriver::idle() { host_.dispatch(effEditIdle); }

bool EditorDriver::isOpen() const { return probe_ != nullptr && probe_->isOpen(probe_->context) != 0; }

void EditorDriver::failNextOpen() {
    if (probe_ != nullptr) probe_->failNextOpen(probe_->context);
}

int32_t EditorDriver::liveWindows() const { return probe_ != nullptr ? probe_->liveWindows(probe_->context) : 0; }

void EditorDriver::press(int32_t x, int32_t y, int32_t buttons) {
    if (probe_ != nullptr) probe_->press(probe_->context, x, y, buttons);
}

void EditorDriver::move(int32_t x, int32_t y, int32_t buttons) {
    if (probe_ != nullptr) probe_->move(probe_->context, x, y, buttons);
}

void EditorDriver::release(int32_t x, int32_t y, int32_t buttons) {
    if (probe_ != nullptr) probe_->release(probe_->context, x, y, buttons);
}

void EditorDriver::drag(int32_t fromX, int32_t fromY, int32_t toX, int32_t toY, int32_t buttons, int32_t steps) {
    press(fromX, fromY, buttons);
    // Moves are spaced evenly by integer interpolation, ending exactly on the target: from (0,0)
    // to (80,40) in 8 steps gives (10,5), (20,10) and so on up to (80,40). With steps of zero or
    // less there are no moves, only press and release.
    for (int32_t i = 1; i <= steps; ++i)
        move(fromX + (toX - fromX) * i / steps, fromY + (toY - fromY) * i / steps, buttons);
    // The release clears the three mouse-button bits but keeps the modifier bits, so a shift-drag
    // is still shifted when it ends.
    release(toX, toY, buttons & ~(kLeft | kMiddle | kRight));
}

void EditorDriver::click(int32_t x, int32_t y, int32_t buttons) {
    press(x, y, buttons);
    release(x, y, buttons & ~(kLeft | kMiddle | kRight));
}

void EditorDriver::advanceTicks(uint32_t milliseconds) {
    if (probe_ != nullptr) probe_->advanceTicks(probe_->context, milliseconds);
}

intptr_t EditorDriver::hostKey(int32_t character, int32_t virtualKey, int32_t modifiers) {
    return host_.dispatch(effEditKeyDown, character, virtualKey, nullptr, float(modifiers));
}

void EditorDriver::typeKey(int32_t character, int32_t virtualKey, int32_t modifiers) {
    if (probe_ != nullptr) probe_->typeKey(probe_->context, character, virtualKey, modifiers);
}

void EditorDriver::typeText(const std::string& text) {
    // Each byte becomes one typeKey call; the cast keeps bytes above 127 from turning into
    // negative character codes.
    for (char c : text) typeKey(static_cast<unsigned char>(c));
}

std::string EditorDriver::valueBoxText() const {
    if (probe_ == nullptr) return {};
    // A zeroed 300-byte buffer whose size goes to the probe, so the result is empty if the probe
    // writes nothing.
    char text[300] = {};
    probe_->valueBoxText(probe_->context, text, int32_t(sizeof text));
    return text;
}

float EditorDriver::controlValue(int32_t tag) const {
    return probe_ != nullptr ? probe_->controlValue(probe_->context, tag) : -1.0f;
}

const uint32_t* EditorDriver::pixels() const {
    if (probe_ == nullptr) return nullptr;
    return probe_->pixels(probe_->context, nullptr, nullptr);
}

int32_t EditorDriver::width() const {
    int32_t w = 0;
    // The probe's pixel call reports the size through optional out-pointers; width and height each
    // ask for only their own.
    if (probe_ != nullptr) probe_->pixels(probe_->context, &w, nullptr);
    return w;
}

int32_t EditorDriver::height() const {
    int32_t h = 0;
    if (probe_ != nullptr) probe_->pixels(probe_->context, nullptr, &h);
    return h;
}

uint32_t EditorDriver::pixel(int32_t x, int32_t y) const {
    int32_t w = 0;
    int32_t h = 0;
    if (probe_ == nullptr) return 0;
    const uint32_t* image = probe_->pixels(probe_->context, &w, &h);
    if (image == nullptr || x < 0 || y < 0 || x >= w || y >= h) return 0;
    // Rows are stored top to bottom with w pixels each; the index is computed in size_t so y * w
    // cannot overflow int on large images.
    return image[size_t(y) * size_t(w) + size_t(x)];
}

}  // namespace morvel::host
