// The host-editor protocol on top of a frame: open/close/idle, the idle pump
// used during drags, key forwarding and the process-wide knob mode.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "toolkit/gui_types.h"

namespace morvel {

class GuiFrame;

// The knob mode the host sets (GuiKnobMode), one for the whole process.
extern std::atomic<int32_t> knobMode;

// What the toolkit needs of the effect it edits.
class GuiEditorEffect {
public:
    // Host edit gestures (begin / end edit) for a parameter index.
    virtual void beginEdit(int32_t index) = 0;
    virtual void endEdit(int32_t index) = 0;
    // The host's idle callback.
    virtual void hostIdle() = 0;

protected:
    ~GuiEditorEffect() = default;
};

// Registration with the effect (editor reference, has-editor flag) is the
// concrete editor's business: it knows the effect's type.
class GuiEditorBase {
public:
    // Records the tick count of the selected platform.
    explicit GuiEditorBase(GuiEditorEffect* effect);
    // Destroys a frame still open.
    virtual ~GuiEditorBase();

    GuiEditorBase(const GuiEditorBase&) = delete;
    GuiEditorBase& operator=(const GuiEditorBase&) = delete;

    // Hands out editorRect; true.
    virtual bool getRect(GuiEditorRect** rect);
    // Stores the parent window and sets the update flag; a concrete editor
    // then builds its frame and reports failure when the frame is not open.
    virtual bool open(void* parentWindow);
    // Destroys the frame.
    virtual void close();
    // Unless inside the host's idle callback: a pending update runs update(),
    // then the frame's platform events are handled and dirty views redrawn.
    virtual void idle();
    virtual void update() {}
    // Any thread: only sets the flag.
    virtual void postUpdate() { updatePending.store(1, std::memory_order_relaxed); }
    // Forwarded to the frame; -1 without one.
    virtual int32_t onKeyDown(GuiKeyCode& key);
    virtual int32_t onKeyUp(GuiKeyCode& key);
    // Stores the process-wide knob mode; 1.
    virtual int32_t setKnobMode(int32_t mode);
    // To the frame at (0, 0) without a context; false without a frame.
    virtual bool onWheel(float distance);
    // Default: postUpdate.
    virtual void setParameter(int32_t index, float value);
    // The whole frame, when there is one.
    virtual void draw(GuiEditorRect* rect);
    // The idle pump called on every pass of a drag: at most one full pass per
    // 100 ms (idle, one paint request, the host's idle callback).
    virtual void doIdleStuff();

    GuiFrame* getFrame() const { return frame; }
    GuiEditorEffect* getEffect() const { return effect; }
    void* getParentWindow() const { return parentWindow; }
    bool isUpdatePending() const { return updatePending.load(std::memory_order_relaxed) != 0; }
    bool isInIdleCycle() const { return inIdleCycle; }
    uint32_t getLastIdleTicks() const { return lastIdleTicks; }

    // The frame's begin / end edit forwarding lands here.
    void beginEdit(int32_t index);
    void endEdit(int32_t index);

protected:
    // Brackets a call into the frame. A close from inside one (a control's
    // report reaching a host that closes the editor at once) must not delete
    // the frame under its own feet: the frame is detached and deleted when
    // the outermost call has returned.
    class FrameCall {
    public:
        explicit FrameCall(GuiEditorBase& editor) : editor_(editor) { ++editor_.frameCalls; }
        ~FrameCall() {
            --editor_.frameCalls;
            editor_.deleteClosedFrames();
        }
        FrameCall(const FrameCall&) = delete;
        FrameCall& operator=(const FrameCall&) = delete;

    private:
        GuiEditorBase& editor_;
    };
    void deleteClosedFrames();

    GuiEditorEffect* effect;
    void* parentWindow = nullptr;
    std::atomic<int32_t> updatePending{0};
    GuiEditorRect editorRect;
    GuiFrame* frame = nullptr;
    uint32_t lastIdleTicks;
    bool inIdleCycle = false;
    int32_t frameCalls = 0;
    std::vector<GuiFrame*> closedFrames;  // detached, waiting to be deleted
};

}  // namespace morvel
