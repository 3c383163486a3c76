/*
 * Implements sliders whose handle moves along one axis over a pixel travel of maximum - minimum,
 * plus the arrow-key stepping shared with knobs. The value, taken as a fraction of that travel,
 * places the handle. draw composes the background and handle in an offscreen made when the slider
 * is attached, then copies the result to the window. A left press on the handle, or anywhere when
 * freeClick is set, starts an edit and makes the slider the frame's drag view. Each dragStep then
 * turns the pointer position back into a value until the button is released.
 */
#include <algorithm>
#include <cmath>

#include "toolkit/gui_bitmap.h"
#include "toolkit/gui_controls.h"
#include "toolkit/gui_frame.h"

namespace morvel {

namespace {

// Arrow keys shared by sliders and knobs: the step, a tenth of it with Shift.
int32_t stepByKey(GuiControl& control, const GuiKeyCode& key) {
    // Up and Right raise the value, Down and Left lower it; any other key returns -1, so the frame
    // offers it to the next view.
    double direction = 0.0;
    if (key.virt == kVKeyUp || key.virt == kVKeyRight)
        direction = 1.0;
    else if (key.virt == kVKeyDown || key.virt == kVKeyLeft)
        direction = -1.0;
    else
        return -1;
    double step = control.getStepIncrement();
    // Shift steps by a tenth, so a step of 0.1 becomes 0.01.
    if (key.modifier & kModifierShift) step /= 10.0;
    control.setValue(float(double(control.getValue()) + direction * step));
    control.bounceValue();
    // The listener is told, with a null context, only when the value actually changed after
    // bouncing.
    if (control.isDirty() && control.getListener() != nullptr) control.getListener()->valueChanged(nullptr, &control);
    return 1;
}

}  // namespace

// Exposed outside this file for GuiKnob.
int32_t guiStepByKey(GuiControl& control, const GuiKeyCode& key) { return stepByKey(control, key); }

// range is the handle's pixel travel: minimum 10 and maximum 110 give 100.
GuiSlider::GuiSlider(const GuiRect& rect, ControlListener* controlListener, int32_t controlTag, int32_t minimum,
                     int32_t maximum, GuiBitmap* handleBitmap, GuiBitmap* bitmap, const GuiPoint& offset,
                     int32_t sliderStyle)
    : GuiControl(rect, controlListener, controlTag, bitmap),
      handle(handleBitmap),
      style(sliderStyle),
      minPos(minimum),
      maxPos(maximum),
      range(maximum - minimum),
      controlWidth(rect.width()),
      controlHeight(rect.height()) {
    setBackOffset(offset);
    if (handle != nullptr) {
        handle->remember();
        handleWidth = handle->getWidth();
        handleHeight = handle->getHeight();
    }
    // Computes the clamps from the handle size read just above, so it must come after it.
    setHandleOffset(GuiPoint{});
}

GuiSlider::~GuiSlider() {
    if (handle != nullptr) handle->forget();
}

// The clamps are in the control's own coordinates. They start at minPos, with size.left or
// size.top subtracted, plus the offset, and they span the travel plus one handle, which keeps
// handleRect inside that band.
void GuiSlider::setHandleOffset(const GuiPoint& offset) {
    handleOffset = offset;
    if (isVertical()) {
        lowClamp = handleOffset.v + minPos - size.top;
        highClamp = lowClamp + range + handleHeight;
    } else {
        lowClamp = handleOffset.h + minPos - size.left;
        highClamp = lowClamp + range + handleWidth;
    }
    GuiView::setDirty(true);
}

double GuiSlider::travelFraction(float v) const {
    // Vertical sliders put value 0 at the bottom unless kTop is set; horizontal ones put it at the
    // left unless kRight is set.
    const bool invert = isVertical() ? (style & kTop) == 0 : (style & kRight) != 0;
    return invert ? 1.0 - double(v) : double(v);
}

float GuiSlider::valueFromFraction(double fraction) const {
    // Applying the same inversion undoes travelFraction, mapping a pointer fraction back to a
    // value.
    const bool invert = isVertical() ? (style & kTop) == 0 : (style & kRight) != 0;
    return float(invert ? 1.0 - fraction : fraction);
}

GuiRect GuiSlider::handleRect() const {
    // With range 100, a vertical slider without kTop and value 0.25, the fraction is 0.75 and the
    // handle sits 75 pixels down.
    const int32_t along = guiTruncate(travelFraction(getValue()) * range);
    GuiRect r;
    if (isVertical()) {
        r.left = handleOffset.h;
        r.right = r.left + handleWidth;
        r.top = std::max(handleOffset.v + along, lowClamp);
        r.bottom = std::min(r.top + handleHeight, highClamp);
    } else {
        r.top = handleOffset.v;
        r.bottom = r.top + handleHeight;
        r.left = std::max(handleOffset.h + along, lowClamp);
        r.right = std::min(r.left + handleWidth, highClamp);
    }
    // The rectangle is returned in frame coordinates.
    return r.offset(size.left, size.top);
}

void GuiSlider::attached(GuiFrame* newFrame) {
    GuiView::attached(newFrame);
    // The offscreen matches the control's size and lives while the slider is attached; detaching
    // frees it.
    if (newFrame != nullptr)
        offscreen = std::make_unique<GuiOffscreen>(newFrame, controlWidth, controlHeight, kBlackColor);
    else
        offscreen.reset();
}

void GuiSlider::draw(GuiDrawContext* context) {
    if (context == nullptr) return;
    // The offscreen is also made here when draw runs before any attach.
    if (!offscreen) offscreen = std::make_unique<GuiOffscreen>(frame, controlWidth, controlHeight, kBlackColor);
    // Background and handle meet in the offscreen first, so the window gets
    // one copy and a moving handle never flickers.
    const GuiRect local{0, 0, controlWidth, controlHeight};
    if (background != nullptr) {
        if (transparent)
            background->drawTransparent(offscreen.get(), local, backOffset);
        else
            background->draw(offscreen.get(), local, backOffset);
    }
    if (handle != nullptr) {
        GuiRect r = handleRect();
        // handleRect gives frame coordinates, but the offscreen needs control-local ones.
        r.offset(-size.left, -size.top);
        if (drawTransparentHandle)
            handle->drawTransparent(offscreen.get(), r);
        else
            handle->draw(offscreen.get(), r);
    }
    offscreen->copyFrom(context, size);
    setDirty(false);
}

void GuiSlider::mouse(GuiDrawContext* context, GuiPoint& where) {
    if (!mouseEnabled || context == nullptr) return;
    const int32_t buttons = context->getMouseButtons();
    // Control-click resets to the default and is tested before the left-button check.
    if (buttons == (kLButton | kControl)) {
        setValue(getDefaultValue());
        if (isDirty()) reportValue(context);
        return;
    }
    if (!(buttons & kLButton)) return;

    // The hit test uses the unclamped handle position.
    const int32_t along = guiTruncate(travelFraction(getValue()) * range);
    GuiRect onHandle;
    if (isVertical()) {
        onHandle.left = size.left + handleOffset.h;
        onHandle.top = size.top + handleOffset.v + along;
    } else {
        onHandle.left = size.left + handleOffset.h + along;
        onHandle.top = size.top + handleOffset.v;
    }
    onHandle.right = onHandle.left + handleWidth;
    onHandle.bottom = onHandle.top + handleHeight;
    const int32_t pointer = isVertical() ? where.v : where.h;
    if (onHandle.pointInside(where)) {
        // With grabOffset = pointer - along, the first pass gives pointer - grabOffset = along, so
        // the value is unchanged and the handle keeps the same spot under the pointer.
        grabOffset = pointer - along;
    } else if (freeClick) {
        // The handle's middle goes to the pointer.
        grabOffset = isVertical() ? size.top + handleOffset.v + handleHeight / 2
                                  : size.left + handleOffset.h + handleWidth / 2;
    } else {
        // A click off the handle without freeClick starts nothing.
        return;
    }

    beginEdit();
    if (frame != nullptr) frame->setFocusView(this);
    oldDragValue = getValue();
    oldDragButtons = buttons;
    dragging = true;
    if (frame != nullptr) frame->beginDrag(this);
    onePass(context, where, buttons);
    doIdleStuff();
    // Without a frame no dragStep will follow, so the edit closes after the first pass.
    if (frame == nullptr) endDrag();
}

void GuiSlider::onePass(GuiDrawContext* context, const GuiPoint& where, int32_t buttons) {
    // oldDragValue is the anchor for Shift drags. It is reset when Shift is pressed or the other
    // buttons change, and held otherwise; without Shift it follows the value on every pass.
    if (buttons != oldDragButtons && (buttons & kShift)) {
        oldDragValue = getValue();
        oldDragButtons = buttons;
    } else if (!(buttons & kShift)) {
        oldDragValue = getValue();
    }
    const int32_t pointer = isVertical() ? where.v : where.h;
    // A slider without travel keeps its value.
    float v = range > 0 ? valueFromFraction(double(pointer - grabOffset) / double(range)) : getValue();
    // Shift scales the move from the anchor down by zoomFactor: with anchor 0.5, pointer value 0.7
    // and zoom 10, the result is 0.52.
    if (buttons & kShift) v = float(double(oldDragValue) + (double(v) - double(oldDragValue)) / double(zoomFactor));
    setValue(v);
    bounceValue();
    if (isDirty()) reportValue(context);
}

bool GuiSlider::dragStep(GuiDrawContext* context, GuiPoint& where, int32_t buttons) {
    if (!dragging) return false;
    if (!(buttons & kLButton)) {
        endDrag();
        return false;
    }
    // Every pointer event runs a pass, whether or not the pointer moved.
    onePass(context, where, buttons);
    doIdleStuff();
    return dragging;
}

void GuiSlider::endDrag() {
    if (!dragging) return;
    dragging = false;
    endEdit();
}

int32_t GuiSlider::onKeyDown(GuiKeyCode& key) { return stepByKey(*this, key); }

bool GuiSlider::onWheel(GuiDrawContext* context, const GuiPoint& /*where*/, float distance) {
    if (!mouseEnabled) return false;
    double step = double(distance) * double(stepIncrement);
    // Shift divides the wheel step by zoomFactor.
    if (context != nullptr && (context->getMouseButtons() & kShift)) step /= double(zoomFactor);
    setValue(float(double(getValue()) + step));
    bounceValue();
    if (isDirty()) reportValue(context);
    return true;
}

// The horizontal bit is cleared and the vertical bit set, whatever the caller passed;
// setHandleOffset then recomputes the clamps.
GuiVerticalSlider::GuiVerticalSlider(const GuiRect& rect, ControlListener* controlListener, int32_t controlTag,
                                     int32_t minimum, int32_t maximum, GuiBitmap* handleBitmap, GuiBitmap* bitmap,
                                     const GuiPoint& offset, int32_t sliderStyle)
    : GuiSlider(rect, controlListener, controlTag, minimum, maximum, handleBitmap, bitmap, offset,
                (sliderStyle & ~kHorizontal) | kVertical) {
    setHandleOffset(GuiPoint{});
}

// The vertical bit is cleared and the horizontal bit set, whatever the caller passed; the clamps
// are then recomputed.
GuiHorizontalSlider::GuiHorizontalSlider(const GuiRect& rect, ControlListener* controlListener,
                                         int32_t controlTag, int32_t minimum, int32_t maximum,
                                         GuiBitmap* handleBitmap, GuiBitmap* bitmap, const GuiPoint& offset,
                                         int32_t sliderStyle)
    : GuiSlider(rect, controlListener, controlTag, minimum, maximum, handleBitmap, bitmap, offset,
                (sliderStyle & ~kVertical) | kHorizontal) {
    setHandleOffset(GuiPoint{});
}

}  // namespace morvel
