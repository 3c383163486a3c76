/*
 * Gives every view its background drawing, its reference to a background bitmap, and do-nothing
 * defaults for input and focus hooks. GuiControl adds dirtiness by value: a control is dirty while
 * its value differs from oldValue, the value last marked as drawn, or while the view's flag is
 * set. Controls pass begin and end of an edit through the frame with their tag, and pass value
 * changes to the listener.
 */
#include "toolkit/gui_view.h"

#include "toolkit/gui_bitmap.h"
#include "toolkit/gui_draw_context.h"
#include "toolkit/gui_editor_base.h"
#include "toolkit/gui_frame.h"

namespace morvel {

GuiView::GuiView(const GuiRect& rect) : size(rect) {}

GuiView::~GuiView() {
    // Releases the reference that setBackground took.
    if (background != nullptr) background->forget();
}

void GuiView::draw(GuiDrawContext* context) {
    if (background == nullptr || context == nullptr) return;
    if (transparent)
        background->drawTransparent(context, size, backOffset);
    else
        background->draw(context, size, backOffset);
}

void GuiView::drawRect(GuiDrawContext* context, const GuiRect& /*updateRect*/) { draw(context); }

// Tests pixel areas with right and bottom exclusive, unlike hitTest.
bool GuiView::checkUpdate(const GuiRect& updateRect) const { return size.rectOverlap(updateRect); }

void GuiView::mouse(GuiDrawContext* /*context*/, GuiPoint& /*where*/) {}

void GuiView::update(GuiDrawContext* context) {
    // isDirty is virtual, so for a control a changed value alone is enough to trigger a draw here.
    if (!isDirty()) return;
    draw(context);
    setDirty(false);
}

int32_t GuiView::notify(GuiView* /*sender*/, const char* /*message*/) { return 0; }
int32_t GuiView::onKeyDown(GuiKeyCode& /*key*/) { return -1; }
int32_t GuiView::onKeyUp(GuiKeyCode& /*key*/) { return -1; }
bool GuiView::onDrop(void** /*items*/, int32_t /*count*/, int32_t /*type*/, GuiPoint& /*where*/) { return false; }
bool GuiView::onWheel(GuiDrawContext* /*context*/, const GuiPoint& /*where*/, float /*distance*/) { return false; }
void GuiView::looseFocus(GuiDrawContext* /*context*/) {}
void GuiView::takeFocus(GuiDrawContext* /*context*/) {}
bool GuiView::dragStep(GuiDrawContext* /*context*/, GuiPoint& /*where*/, int32_t /*buttons*/) { return false; }
void GuiView::endDrag() {}
bool GuiView::keepsFocusOnClick(const GuiPoint& /*where*/) const { return false; }

void GuiView::setBackground(GuiBitmap* bitmap) {
    // The new bitmap is remembered before the old one is forgotten, so setting the same bitmap
    // again never drops its reference count in between.
    if (bitmap != nullptr) bitmap->remember();
    if (background != nullptr) background->forget();
    background = bitmap;
    setDirty();
}

void GuiView::doIdleStuff() {
    if (frame != nullptr && frame->getEditor() != nullptr) frame->getEditor()->doIdleStuff();
}

GuiControl::GuiControl(const GuiRect& rect, ControlListener* controlListener, int32_t controlTag,
                       GuiBitmap* bitmap)
    : GuiView(rect), listener(controlListener), tag(controlTag) {
    setBackground(bitmap);
    // A new control is dirty: its value (0) differs from the old value 1.
    GuiView::setDirty(false);
    oldValue.store(1.0f, std::memory_order_relaxed);
}

bool GuiControl::isDirty() const {
    return getValue() != getOldValue() || GuiView::isDirty();
}

void GuiControl::setDirty(bool state) {
    GuiView::setDirty(state);
    // With state true, oldValue becomes -1, or 0 if the value is exactly -1. With false it becomes
    // the current value.
    const float current = getValue();
    // Any value other than the current one will do to force a redraw.
    oldValue.store(state ? (current != -1.0f ? -1.0f : 0.0f) : current, std::memory_order_relaxed);
}

void GuiControl::bounceValue() {
    const float current = getValue();
    // Goes through the virtual setValue; with vmax 1, a value of 1.3 becomes 1.
    if (current > vmax)
        setValue(vmax);
    else if (current < vmin)
        setValue(vmin);
}

void GuiControl::beginEdit() {
    if (frame != nullptr) frame->beginEdit(tag);
}

void GuiControl::endEdit() {
    if (frame != nullptr) frame->endEdit(tag);
}

// context is passed on unchanged, and is null for changes made by keys.
void GuiControl::reportValue(GuiDrawContext* context) {
    if (listener != nullptr) listener->valueChanged(context, this);
}

}  // namespace morvel
