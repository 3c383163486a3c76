/*
 * Implements a rotary knob control. Its value maps linearly to an angle on an arc: compute sets
 * the coefficients, and valueToPoint and valueFromPoint convert in both directions. draw places a
 * handle bitmap, or a shadowed line, at that angle. A left press either resets the value to the
 * default (Control alone) or starts an edit in one of two modes: in linear mode pointer distance
 * moves the value, and in circular mode the pointer's angle sets it. The press makes the knob the
 * frame's drag view, so later pointer events arrive through dragStep, each running onePass, until
 * the button is released and endDrag closes the edit.
 */
#include <algorithm>
#include <cmath>
#include <numbers>

#include "toolkit/gui_bitmap.h"
#include "toolkit/gui_controls.h"
#include "toolkit/gui_editor_base.h"
#include "toolkit/gui_frame.h"

namespace morvel {

// Declared here and defined in the slider file, so knobs and sliders share one arrow-key handler.
int32_t guiStepByKey(GuiControl& control, const GuiKeyCode& key);

namespace {
constexpr double kTwoPi = 2.0 * std::numbers::pi;
}

// The handle's centre stays inset from the rim by half the handle width plus 2.5, truncated, so a
// 10-pixel handle gives 7; without a handle the inset is 3 pixels. radius is half the control's
// width.
GuiKnob::GuiKnob(const GuiRect& rect, ControlListener* controlListener, int32_t controlTag, GuiBitmap* bitmap,
                 GuiBitmap* handleBitmap, const GuiPoint& offset)
    : GuiControl(rect, controlListener, controlTag, bitmap),
      handle(handleBitmap),
      inset(handleBitmap != nullptr ? int32_t(double(handleBitmap->getWidth()) * 0.5 + 2.5) : 3),
      radius(float(rect.width()) / 2.0f) {
    setBackOffset(offset);
    // The handle bitmap is reference counted: remember here pairs with forget in the destructor.
    if (handle != nullptr) handle->remember();
    compute();
}

GuiKnob::~GuiKnob() {
    if (handle != nullptr) handle->forget();
}

void GuiKnob::setStartAngle(float angle) {
    startAngle = angle;
    compute();
}

void GuiKnob::setRangeAngle(float angle) {
    rangeAngle = angle;
    compute();
}

// value = aCoef * angle + bCoef, so startAngle gives vmin and startAngle + rangeAngle gives vmax.
// halfAngle is half of the dead zone outside the arc. This runs again whenever the start or range
// angle changes.
void GuiKnob::compute() {
    halfAngle = float((kTwoPi - std::fabs(double(rangeAngle))) / 2.0);
    aCoef = float((double(vmax) - double(vmin)) / double(rangeAngle));
    bCoef = float(double(vmin) - double(aCoef) * double(startAngle));
    GuiView::setDirty(true);
}

void GuiKnob::valueToPoint(GuiPoint& point) const {
    // Inverts the linear map to get an angle, then puts the tip on a circle of radius - inset
    // around the control's centre. The y term subtracts the sine because screen y grows downward.
    // With radius 20, inset 3 and angle 0 the point is (37, 20).
    const double alpha = (double(getValue()) - double(bCoef)) / double(aCoef);
    const double reach = double(radius) - double(inset);
    point.h = guiTruncate(double(radius) + std::cos(alpha) * reach + 0.5);
    point.v = guiTruncate(double(radius) - std::sin(alpha) * reach + 0.5);
}

float GuiKnob::valueFromPoint(const GuiPoint& point) const {
    // Pointer angle in local coordinates, with y flipped so angles grow counterclockwise,
    // normalised to [0, 2π).
    double alpha = std::atan2(double(radius) - double(point.v), double(point.h) - double(radius));
    if (alpha < 0.0) alpha += kTwoPi;
    alpha -= double(startAngle);
    // e is the angle from the arc's end, measured back toward the start and wrapped to [0, 2π); a
    // point on the arc has e in [0, -rangeAngle].
    double e = alpha - double(rangeAngle);
    e = std::fmod(e, kTwoPi);
    if (e < 0.0) e += kTwoPi;
    // The arc runs clockwise (a negative range angle), as the host's knobs do.
    if (e > double(halfAngle) - double(rangeAngle)) return vmax;
    if (e > -double(rangeAngle)) return vmin;
    // On the arc, aCoef is negative for a clockwise arc with vmax above vmin, so e = 0 gives vmax
    // and e = -rangeAngle gives vmin.
    return std::clamp(float(double(vmax) + double(aCoef) * e), vmin, vmax);
}

void GuiKnob::draw(GuiDrawContext* context) {
    if (context == nullptr) return;
    if (background != nullptr) {
        if (transparent)
            background->drawTransparent(context, size, backOffset);
        else
            background->draw(context, size, backOffset);
    }
    drawHandle(context);
    setDirty(false);
}

void GuiKnob::drawHandle(GuiDrawContext* context) {
    GuiPoint point;
    valueToPoint(point);
    if (handle != nullptr) {
        const int32_t w = handle->getWidth();
        const int32_t h = handle->getHeight();
        // The handle bitmap is centred on the point, then moved into frame coordinates.
        GuiRect r{point.h - w / 2, point.v - h / 2, point.h - w / 2 + w, point.v - h / 2 + h};
        r.offset(size.left, size.top);
        handle->drawTransparent(context, r);
        return;
    }
    const GuiPoint centre{size.left + int32_t(radius), size.top + int32_t(radius)};
    GuiPoint tip = point;
    tip.offset(size.left, size.top);
    // A shadow line one pixel down and right is drawn first, so the main line covers it.
    context->drawLine(GuiPoint{centre.h + 1, centre.v + 1}, GuiPoint{tip.h + 1, tip.v + 1}, colorShadowHandle);
    context->drawLine(centre, tip, colorHandle);
}

void GuiKnob::mouse(GuiDrawContext* context, GuiPoint& where) {
    if (!mouseEnabled || context == nullptr) return;
    const int32_t buttons = context->getMouseButtons();
    if (!(buttons & kLButton)) return;
    // Control with the left button and nothing else resets to the default value and starts no
    // drag.
    if (buttons == (kLButton | kControl)) {
        setValue(getDefaultValue());
        if (isDirty()) reportValue(context);
        return;
    }
    // The frame's knob mode is used when a frame exists, otherwise the control's own knobMode; Alt
    // flips the chosen mode for this drag.
    linear = (frame != nullptr ? frame->getKnobMode() : knobMode.load()) == kLinearMode;
    if (buttons & kAlt) linear = !linear;

    if (linear) {
        clickPoint = where;
        entryValue = getValue();
        // In linear mode, step is the value change per pixel: with a span of 200, a 200-pixel move
        // changes the value by 1. Shift widens the span by zoomFactor for finer control.
        pixelSpan = (buttons & kShift) ? 200.0f * zoomFactor : 200.0f;
        step = 1.0 / double(pixelSpan);
    } else {
        GuiPoint local = where;
        local.offset(-size.left, -size.top);
        // In circular mode, the value under the click seeds the jump guard in onePass.
        oldCircular = valueFromPoint(local);
    }
    beginEdit();
    if (frame != nullptr) frame->setFocusView(this);
    lastButtons = buttons;
    dragging = true;
    if (frame != nullptr) frame->beginDrag(this);
    // The first pass always runs.
    onePass(context, where, buttons);
    doIdleStuff();
    // Without a frame no dragStep will follow, so the edit closes after the first pass.
    if (frame == nullptr) endDrag();
}

void GuiKnob::onePass(GuiDrawContext* context, const GuiPoint& where, int32_t buttons) {
    lastWhere = where;
    if (linear) {
        // Moving right or up both raise the value: 10 pixels right and 10 up give a distance of
        // 20.
        const double distance = double((where.h - clickPoint.h) - (where.v - clickPoint.v));
        if (buttons != lastButtons) {
            const double oldStep = step;
            pixelSpan = (buttons & kShift) ? 200.0f * zoomFactor : 200.0f;
            step = 1.0 / double(pixelSpan);
            // When modifiers change mid-drag, entryValue is rebased so the value stays put. For
            // example, with distance 20 and step going from 0.005 to 0.0005, entry 0.3 becomes
            // 0.39 and the value stays 0.4.
            entryValue = float(double(entryValue) + distance * (oldStep - step));
        }
        setValue(float(double(entryValue) + distance * step));
        bounceValue();
    } else {
        GuiPoint local = where;
        local.offset(-size.left, -size.top);
        float v = valueFromPoint(local);
        const double half = (double(vmax) - double(vmin)) / 2.0;
        // A jump of more than half the range in one pass means the pointer crossed the dead zone.
        // The value then pins to the end it came from and oldCircular is kept, so the value
        // follows again only once the pointer returns within half the range. With range 0..1, old
        // 0.9 and new 0.1, the result is 1.
        if (double(oldCircular) - double(v) > half)
            v = vmax;
        else if (double(v) - double(oldCircular) > half)
            v = vmin;
        else
            oldCircular = v;
        setValue(v);
    }
    lastButtons = buttons;
    if (isDirty()) reportValue(context);
}

bool GuiKnob::dragStep(GuiDrawContext* context, GuiPoint& where, int32_t buttons) {
    // Returns false once no drag is running; releasing the left button ends the edit.
    if (!dragging) return false;
    if (!(buttons & kLButton)) {
        endDrag();
        return false;
    }
    // A pass runs only when the pointer has moved; a modifier change alone
    // waits for the next move, where it is compared with the last pass.
    if (!(where == lastWhere)) onePass(context, where, buttons);
    doIdleStuff();
    return dragging;
}

void GuiKnob::endDrag() {
    // Repeated calls end the edit only once.
    if (!dragging) return;
    dragging = false;
    endEdit();
}

int32_t GuiKnob::onKeyDown(GuiKeyCode& key) { return guiStepByKey(*this, key); }

bool GuiKnob::onWheel(GuiDrawContext* context, const GuiPoint& /*where*/, float distance) {
    if (!mouseEnabled) return false;
    // Shift makes each wheel unit a tenth of the step. Returns true when handled, and false when
    // mouse input is off.
    double change = double(distance) * double(stepIncrement);
    if (context != nullptr && (context->getMouseButtons() & kShift)) change /= 10.0;
    setValue(float(double(getValue()) + change));
    bounceValue();
    if (isDirty()) reportValue(context);
    return true;
}

}  // namespace morvel
