// The platform of the tests: no display. Windows are pixel images the test
// can read; pointer, buttons, modifiers, events and the clock are set by the test.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include "toolkit/platform.h"

namespace morvel {

class HeadlessPlatform;

class HeadlessWindow : public PlatformWindow {
public:
    HeadlessWindow(HeadlessPlatform& platform, void* parentWindow, int32_t width, int32_t height,
                   GuiEventSink& sink);
    ~HeadlessWindow() override;

    void present(const GuiSurface& image, const GuiRect& area) override;
    GuiPoint pointer() override { return pointerPosition; }
    int32_t mouseState() override { return buttons; }
    void pumpEvents() override;
    bool pumpOnePaint() override;
    void beginTextEntry(const GuiRect& area) override;
    void endTextEntry() override;

    // What the test sees and sets.
    void* parent() const { return parentWindow; }
    // The shown image: what present() has copied so far (black at first).
    const GuiSurface& screen() const { return shown; }
    const std::vector<GuiRect>& presentedAreas() const { return presented; }
    void clearPresentedAreas() { presented.clear(); }
    bool isTextEntryActive() const { return textEntry; }
    GuiRect textEntryArea() const { return textArea; }
    void setPointer(const GuiPoint& where) { pointerPosition = where; }
    void setMouseState(int32_t state) { buttons = state; }
    // Queued events wait for pumpEvents (the editor's idle).
    void queueEvent(const GuiEvent& event) { pending.push_back(event); }
    size_t pendingEvents() const { return pending.size(); }
    // Delivered at once, as a platform callback would; keeps the pointer and
    // mouse state in step with pointer events.
    void sendEvent(const GuiEvent& event);

    void press(const GuiPoint& where, int32_t state);
    void move(const GuiPoint& where, int32_t state);
    void release(const GuiPoint& where, int32_t state);
    void expose(const GuiRect& area);
    void key(const GuiKeyCode& key);

private:
    HeadlessPlatform& platform;
    void* parentWindow;
    GuiEventSink& sink;
    GuiSurface shown;
    std::vector<GuiRect> presented;
    std::deque<GuiEvent> pending;
    GuiPoint pointerPosition;
    int32_t buttons = 0;
    bool textEntry = false;
    GuiRect textArea;
};

// One per process (headlessPlatform()). Creation fails for a null parent or
// when the test asks it to.
class HeadlessPlatform : public Platform {
public:
    const char* name() const override { return "headless"; }
    std::unique_ptr<PlatformWindow> createChild(void* parentWindow, int32_t width, int32_t height,
                                                GuiEventSink& sink) override;
    // The clock moves only when the test sets it or something sleeps.
    uint32_t tickCount() override { return ticks; }
    void sleepMs(uint32_t milliseconds) override;

    void setTickCount(uint32_t value) { ticks = value; }
    void advance(uint32_t milliseconds) { ticks += milliseconds; }
    uint32_t totalSlept() const { return slept; }
    void failNextCreate() { failCreate = true; }
    // Windows alive now, oldest first.
    const std::vector<HeadlessWindow*>& windows() const { return live; }
    HeadlessWindow* lastWindow() const { return live.empty() ? nullptr : live.back(); }
    int32_t windowsCreated() const { return created; }
    // Back to the start state (no windows may be alive).
    void reset();

private:
    friend class HeadlessWindow;
    uint32_t ticks = 0;
    uint32_t slept = 0;
    bool failCreate = false;
    int32_t created = 0;
    std::vector<HeadlessWindow*> live;
};

HeadlessPlatform& headlessPlatform();

}  // namespace morvel
