/*
 * Adapts host editor calls to a GuiFrame and keeps the frame alive while it is handling a call.
 * Every call into the frame is bracketed by FrameCall, which counts nesting in frameCalls. close()
 * detaches the frame and, when a call is in progress, parks it in closedFrames. The outermost
 * FrameCall to finish then deletes the parked frames that have stopped handling events.
 * doIdleStuff rate-limits idle work during drags and flags inIdleCycle, so that idle() re-entered
 * from the host's callback does nothing.
 */
#include "toolkit/gui_editor_base.h"

#include "toolkit/gui_frame.h"
#include "toolkit/platform.h"

namespace morvel {

// Shared by every editor and frame in the process, which read it with relaxed loads.
std::atomic<int32_t> knobMode{0};

GuiEditorBase::GuiEditorBase(GuiEditorEffect* editedEffect)
    : effect(editedEffect), lastIdleTicks(currentPlatform().tickCount()) {}

GuiEditorBase::~GuiEditorBase() {
    delete frame;
    frame = nullptr;
    for (GuiFrame* closed : closedFrames) delete closed;
}

void GuiEditorBase::deleteClosedFrames() {
    // Runs only when no FrameCall is active.
    if (frameCalls > 0 || closedFrames.empty()) return;
    // A frame still handling an event (forwarded by the host straight to the
    // window) waits for the next call.
    std::vector<GuiFrame*> waiting;
    for (GuiFrame* closed : closedFrames) {
        if (closed->isHandlingEvent())
            waiting.push_back(closed);
        else
            delete closed;
    }
    // Frames still inside an event stay parked and are retried on the next outermost return.
    closedFrames.swap(waiting);
}

bool GuiEditorBase::getRect(GuiEditorRect** rect) {
    if (rect != nullptr) *rect = &editorRect;
    return true;
}

bool GuiEditorBase::open(void* parent) {
    parentWindow = parent;
    postUpdate();
    return true;
}

void GuiEditorBase::close() {
    // frame is cleared before any deletion, so code still running inside the frame sees the editor
    // as closed.
    GuiFrame* closing = frame;
    frame = nullptr;
    if (closing == nullptr) return;
    if (frameCalls > 0 || closing->isHandlingEvent()) {
        closing->stopHandlingEvents();
        closedFrames.push_back(closing);
        return;
    }
    delete closing;
}

void GuiEditorBase::idle() {
    if (inIdleCycle) return;
    FrameCall call(*this);
    // The flag is cleared atomically before update() runs, so a post arriving during update() is
    // kept for the next idle.
    if (updatePending.exchange(0, std::memory_order_relaxed) != 0) update();
    if (frame == nullptr) return;
    // pumpEvents may lead to close(), which is why frame is checked again below.
    frame->pumpEvents();
    // An event may have closed the editor.
    if (frame != nullptr) frame->idle();
}

int32_t GuiEditorBase::onKeyDown(GuiKeyCode& key) {
    FrameCall call(*this);
    return frame != nullptr ? frame->onKeyDown(key) : -1;
}

int32_t GuiEditorBase::onKeyUp(GuiKeyCode& key) {
    FrameCall call(*this);
    return frame != nullptr ? frame->onKeyUp(key) : -1;
}

int32_t GuiEditorBase::setKnobMode(int32_t mode) {
    knobMode.store(mode, std::memory_order_relaxed);
    return 1;
}

bool GuiEditorBase::onWheel(float distance) {
    FrameCall call(*this);
    return frame != nullptr && frame->onWheel(nullptr, GuiPoint{0, 0}, distance);
}

void GuiEditorBase::setParameter(int32_t /*index*/, float /*value*/) { postUpdate(); }

void GuiEditorBase::draw(GuiEditorRect* /*rect*/) {
    FrameCall call(*this);
    if (frame != nullptr) frame->draw();
}

void GuiEditorBase::doIdleStuff() {
    Platform& platform = currentPlatform();
    uint32_t now = platform.tickCount();
    // Ahead of the deadline: waits 4 ms and retries. For example, with lastIdleTicks at 1100, a
    // call at 1040 sleeps, reaches 1044 and returns, because 1044 is below 1050. A call at 1060
    // proceeds.
    if (now < lastIdleTicks) {
        platform.sleepMs(4);
        now += 4;
        if (now < lastIdleTicks - 50) return;
    }
    FrameCall call(*this);
    idle();
    if (frame != nullptr) frame->pumpOnePaint();
    // The next full pass is due 100 ticks after this one.
    lastIdleTicks = now + 100;
    // Set around the host callback, so an idle() the host calls from inside it returns at once.
    inIdleCycle = true;
    if (effect != nullptr) effect->hostIdle();
    inIdleCycle = false;
}

void GuiEditorBase::beginEdit(int32_t index) {
    if (effect != nullptr) effect->beginEdit(index);
}

void GuiEditorBase::endEdit(int32_t index) {
    if (effect != nullptr) effect->endEdit(index);
}

}  // namespace morvel
