/*
 * Implements the two button controls. The on/off button toggles on each left click and reports at
 * once. For the kick button, a plain left press starts an edit gesture and hands the drag to the
 * frame, so that later dragStep calls follow the pointer. dragStep or endDrag closes the gesture,
 * and finish always returns the value to 0 and reports it. Both buttons draw by shifting the
 * bitmap's source offset down one image when the value is non-zero.
 */
#include <cmath>

#include "toolkit/gui_bitmap.h"
#include "toolkit/gui_controls.h"
#include "toolkit/gui_frame.h"

namespace morvel {

GuiOnOffButton::GuiOnOffButton(const GuiRect& rect, ControlListener* controlListener, int32_t controlTag,
                               GuiBitmap* bitmap)
    : GuiControl(rect, controlListener, controlTag, bitmap) {}

void GuiOnOffButton::draw(GuiDrawContext* context) {
    if (context != nullptr && background != nullptr) {
        // The on image sits one control height below the off image: a 20-pixel-high button reads
        // its on image from y = 20.
        const GuiPoint offset{0, getValue() == 0.0f ? 0 : size.height()};
        if (transparent)
            background->drawTransparent(context, size, offset);
        else
            background->draw(context, size, offset);
    }
    setDirty(false);
}

void GuiOnOffButton::mouse(GuiDrawContext* context, GuiPoint& /*where*/) {
    if (!mouseEnabled || context == nullptr) return;
    if (!(context->getMouseButtons() & kLButton)) return;
    // Because of trunc, a value of 0.5 counts as off, so a click sets it to 1.
    setValue(std::trunc(getValue()) != 0.0f ? 0.0f : 1.0f);
    doIdleStuff();
    reportValue(context);
}

GuiKickButton::GuiKickButton(const GuiRect& rect, ControlListener* controlListener, int32_t controlTag,
                             int32_t imageHeight, GuiBitmap* bitmap, const GuiPoint& offset)
    : GuiControl(rect, controlListener, controlTag, bitmap), heightOfOneImage(imageHeight) {
    setBackOffset(offset);
}

void GuiKickButton::draw(GuiDrawContext* context) {
    if (context != nullptr && background != nullptr) {
        GuiPoint offset = backOffset;
        if (getValue() != 0.0f) offset.v += heightOfOneImage;
        if (transparent)
            background->drawTransparent(context, size, offset);
        else
            background->draw(context, size, offset);
    }
    setDirty(false);
}

void GuiKickButton::mouse(GuiDrawContext* context, GuiPoint& where) {
    if (!mouseEnabled || context == nullptr) return;
    const int32_t buttons = context->getMouseButtons();
    if (!(buttons & kLButton)) return;
    entryState = getValue();
    // Only the left button alone starts a gesture. Without a frame to drive the drag, the press
    // ends right after its first step.
    if (buttons == kLButton) {
        beginEdit();
        dragging = true;
        if (frame != nullptr) frame->beginDrag(this);
        dragStep(context, where, buttons);
        if (frame == nullptr) endDrag();
        return;
    }
    // A modifier or a second button: one toggle at once, no edit gesture.
    setValue(getValue() == 0.0f ? 1.0f : 0.0f);
    reportValue(context);
    finish(context);
}

bool GuiKickButton::dragStep(GuiDrawContext* context, GuiPoint& where, int32_t buttons) {
    if (!dragging) return false;
    // Anything but the plain left button (its release, another button, a
    // modifier) ends the press.
    if (buttons != kLButton) {
        dragging = false;
        endEdit();
        finish(context);
        return false;
    }
    // The button shows pressed, the opposite of its entry state, while the pointer is inside, and
    // its entry state outside. It reports only when the value changed, so moving within the button
    // does not repeat reports.
    setValue(size.pointInside(where) ? 1.0f - entryState : entryState);
    if (isDirty()) reportValue(context);
    doIdleStuff();
    return dragging;
}

void GuiKickButton::endDrag() {
    if (!dragging) return;
    dragging = false;
    endEdit();
    finish(nullptr);
}

void GuiKickButton::finish(GuiDrawContext* context) {
    setValue(0.0f);
    reportValue(context);
}

}  // namespace morvel
