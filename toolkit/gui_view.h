// Views and controls: rectangles in a frame that draw themselves, take the
// mouse and keys, and (controls) carry a tag and a value reported to a listener.
#pragma once

#include <atomic>
#include <cstdint>

#include "toolkit/gui_types.h"

namespace morvel {

class GuiBitmap;
class GuiControl;
class GuiDrawContext;
class GuiFrame;

class ControlListener {
public:
    // Called by a control after it changed its value; `context` is null for
    // changes made by keys.
    virtual void valueChanged(GuiDrawContext* context, GuiControl* control) = 0;

protected:
    ~ControlListener() = default;
};

class GuiView {
public:
    explicit GuiView(const GuiRect& size);
    virtual ~GuiView();

    GuiView(const GuiView&) = delete;
    GuiView& operator=(const GuiView&) = delete;

    virtual void draw(GuiDrawContext* context);
    // Draws restricted to `updateRect` (the default simply draws).
    virtual void drawRect(GuiDrawContext* context, const GuiRect& updateRect);
    // Does the view meet `updateRect`?
    virtual bool checkUpdate(const GuiRect& updateRect) const;
    // A mouse-down inside the view (frame coordinates).
    virtual void mouse(GuiDrawContext* context, GuiPoint& where);
    // If dirty: draw, then clear the dirty state.
    virtual void update(GuiDrawContext* context);
    // Messages between views and the frame (the frame hears "LooseFocus").
    virtual int32_t notify(GuiView* sender, const char* message);
    // -1: not handled.
    virtual int32_t onKeyDown(GuiKeyCode& key);
    virtual int32_t onKeyUp(GuiKeyCode& key);
    virtual bool onDrop(void** items, int32_t count, int32_t type, GuiPoint& where);
    virtual bool onWheel(GuiDrawContext* context, const GuiPoint& where, float distance);
    virtual void looseFocus(GuiDrawContext* context = nullptr);
    virtual void takeFocus(GuiDrawContext* context = nullptr);
    virtual bool isDirty() const { return dirty.load(std::memory_order_relaxed); }
    virtual void setDirty(bool state = true) { dirty.store(state, std::memory_order_relaxed); }

    // Drags run on events: after `mouse` has called GuiFrame::beginDrag(this),
    // the frame hands every later pointer event (motion, another button,
    // release, a modifier change) to dragStep, one pass of the drag loop with
    // the pointer position and mouse state the event carries. dragStep
    // returns false when the drag is over (the view has already ended it).
    // endDrag ends a drag cut short (the frame closing) as a release would.
    virtual bool dragStep(GuiDrawContext* context, GuiPoint& where, int32_t buttons);
    virtual void endDrag();
    // While this view has the focus, does a click at `where` belong to it
    // rather than end its focus first (an open text field)?
    virtual bool keepsFocusOnClick(const GuiPoint& where) const;
    // Called when the view is added to a frame (null when it leaves it).
    virtual void attached(GuiFrame* newFrame) { frame = newFrame; }

    // Point inside the rectangle, all four edges included.
    bool hitTest(const GuiPoint& where) const { return size.pointInside(where); }
    const GuiRect& getViewSize() const { return size; }
    void setViewSize(const GuiRect& rect) { size = rect; setDirty(); }
    int32_t getWidth() const { return size.width(); }
    int32_t getHeight() const { return size.height(); }
    GuiFrame* getFrame() const { return frame; }
    // Holds a reference to the bitmap (null: none).
    void setBackground(GuiBitmap* bitmap);
    GuiBitmap* getBackground() const { return background; }
    void setBackOffset(const GuiPoint& offset) { backOffset = offset; }
    const GuiPoint& getBackOffset() const { return backOffset; }
    void setMouseEnabled(bool state = true) { mouseEnabled = state; }
    bool getMouseEnabled() const { return mouseEnabled; }
    void setTransparency(bool state) { transparent = state; }
    bool getTransparency() const { return transparent; }
    // The idle pump: the frame's editor's doIdleStuff.
    void doIdleStuff();

protected:
    GuiRect size;
    GuiFrame* frame = nullptr;
    GuiBitmap* background = nullptr;
    GuiPoint backOffset;
    std::atomic<bool> dirty{false};
    bool mouseEnabled = true;
    bool transparent = false;
};

// Value 0..1 (not clamped by setValue), tag, listener. A control is dirty
// while its value differs from the value it was last drawn with.
class GuiControl : public GuiView {
public:
    GuiControl(const GuiRect& size, ControlListener* listener = nullptr, int32_t tag = 0,
               GuiBitmap* background = nullptr);

    bool isDirty() const override;
    // false: the current value counts as drawn; true: force a redraw.
    void setDirty(bool state = true) override;

    // May be called from any thread; never draws, never notifies.
    virtual void setValue(float newValue) { value.store(newValue, std::memory_order_relaxed); }
    virtual float getValue() const { return value.load(std::memory_order_relaxed); }
    float getOldValue() const { return oldValue.load(std::memory_order_relaxed); }
    void setDefaultValue(float newValue) { defaultValue = newValue; }
    float getDefaultValue() const { return defaultValue; }
    void setMin(float newMin) { vmin = newMin; }
    float getMin() const { return vmin; }
    void setMax(float newMax) { vmax = newMax; }
    float getMax() const { return vmax; }
    // Clamps the value to min..max.
    void bounceValue();
    // Step of the arrow keys and the wheel.
    void setStepIncrement(float step) { stepIncrement = step; }
    float getStepIncrement() const { return stepIncrement; }
    void setTag(int32_t newTag) { tag = newTag; }
    int32_t getTag() const { return tag; }
    void setListener(ControlListener* newListener) { listener = newListener; }
    ControlListener* getListener() const { return listener; }
    uint32_t getDoubleClickMs() const { return doubleClickMs; }

    // Forward the tag through the frame to the editor's effect (host begin /
    // end of an edit gesture).
    void beginEdit();
    void endEdit();

protected:
    // Tells the listener, if any.
    void reportValue(GuiDrawContext* context);

    ControlListener* listener;
    int32_t tag;
    std::atomic<float> value{0.0f};
    std::atomic<float> oldValue{1.0f};
    float defaultValue = 0.5f;
    float vmin = 0.0f;
    float vmax = 1.0f;
    float stepIncrement = 0.1f;
    uint32_t doubleClickMs = 250;
};

}  // namespace morvel
