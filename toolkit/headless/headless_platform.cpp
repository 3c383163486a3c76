/*
 * Implements test windows that hold pixels instead of showing them. Each HeadlessWindow adds
 * itself to its platform's live list when built and removes itself when destroyed. present copies
 * pixels into `shown` and records each area it copied. An event either reaches the sink at once
 * through sendEvent, which the press, move, release, expose and key helpers use, or waits in
 * `pending` for pumpEvents or pumpOnePaint. The platform's clock moves only through setTickCount,
 * advance or sleepMs.
 */
#include "toolkit/headless/headless_platform.h"

#include <algorithm>

namespace morvel {

HeadlessWindow::HeadlessWindow(HeadlessPlatform& owner, void* parent, int32_t width, int32_t height,
                               GuiEventSink& eventSink)
    : platform(owner), parentWindow(parent), sink(eventSink), shown(width, height, kBlackColor) {
    platform.live.push_back(this);
    ++platform.created;
}

HeadlessWindow::~HeadlessWindow() {
    auto& live = platform.live;
    live.erase(std::remove(live.begin(), live.end(), this), live.end());
}

void HeadlessWindow::present(const GuiSurface& image, const GuiRect& area) {
    // The area is cut to both the shown image and the source; for example, (-5, 0, 10, 10) on 8x8
    // images gives (0, 0, 8, 8). An empty result is neither copied nor recorded.
    const GuiRect r = area.intersection(shown.bounds()).intersection(image.bounds());
    if (r.isEmpty()) return;
    presented.push_back(r);
    for (int32_t y = r.top; y < r.bottom; ++y)
        std::copy(image.row(y) + r.left, image.row(y) + r.right, shown.row(y) + r.left);
}

void HeadlessWindow::pumpEvents() {
    // Events queued while pumping are delivered within this same loop.
    while (!pending.empty()) {
        // The event is copied before pop_front, which would invalidate a reference to the front.
        const GuiEvent event = pending.front();
        pending.pop_front();
        sendEvent(event);
    }
}

bool HeadlessWindow::pumpOnePaint() {
    // Delivers only the first pending Paint; the other events keep their order.
    const auto found = std::find_if(pending.begin(), pending.end(),
                                    [](const GuiEvent& e) { return e.type == GuiEvent::Type::Paint; });
    if (found == pending.end()) return false;
    const GuiEvent event = *found;
    pending.erase(found);
    sendEvent(event);
    return true;
}

void HeadlessWindow::beginTextEntry(const GuiRect& area) {
    textEntry = true;
    textArea = area;
}

void HeadlessWindow::endTextEntry() { textEntry = false; }

void HeadlessWindow::sendEvent(const GuiEvent& event) {
    switch (event.type) {
    case GuiEvent::Type::MouseDown:
    case GuiEvent::Type::MouseUp:
    case GuiEvent::Type::MouseMove:
        // Pointer and buttons are updated before the sink sees the event, so pointer() and
        // mouseState() give this event's values while it is being handled.
        pointerPosition = event.where;
        buttons = event.buttons;
        break;
    default:
        break;
    }
    sink.handleEvent(event);
}

namespace {
GuiEvent pointerEvent(GuiEvent::Type type, const GuiPoint& where, int32_t state) {
    GuiEvent event;
    event.type = type;
    event.where = where;
    event.buttons = state;
    return event;
}
}  // namespace

void HeadlessWindow::press(const GuiPoint& where, int32_t state) {
    sendEvent(pointerEvent(GuiEvent::Type::MouseDown, where, state));
}

void HeadlessWindow::move(const GuiPoint& where, int32_t state) {
    sendEvent(pointerEvent(GuiEvent::Type::MouseMove, where, state));
}

void HeadlessWindow::release(const GuiPoint& where, int32_t state) {
    sendEvent(pointerEvent(GuiEvent::Type::MouseUp, where, state));
}

void HeadlessWindow::expose(const GuiRect& area) {
    GuiEvent event;
    event.type = GuiEvent::Type::Paint;
    event.area = area;
    sendEvent(event);
}

void HeadlessWindow::key(const GuiKeyCode& code) {
    GuiEvent event;
    event.type = GuiEvent::Type::KeyDown;
    event.key = code;
    sendEvent(event);
}

std::unique_ptr<PlatformWindow> HeadlessPlatform::createChild(void* parentWindow, int32_t width, int32_t height,
                                                              GuiEventSink& sink) {
    // failCreate lasts one call: any failing call clears it, including a call that fails for a
    // null parent or a bad size.
    if (failCreate || parentWindow == nullptr || width <= 0 || height <= 0) {
        failCreate = false;
        return nullptr;
    }
    return std::make_unique<HeadlessWindow>(*this, parentWindow, width, height, sink);
}

void HeadlessPlatform::sleepMs(uint32_t milliseconds) {
    // Sleeping waits for nothing; it only advances the clock and adds to the sleep total.
    slept += milliseconds;
    ticks += milliseconds;
}

void HeadlessPlatform::reset() {
    // The live window list is not cleared here.
    ticks = 0;
    slept = 0;
    failCreate = false;
    created = 0;
}

HeadlessPlatform& headlessPlatform() {
    static HeadlessPlatform platform;
    return platform;
}

}  // namespace morvel
