/*
 * Holds a window's views in stacking order over one pixel surface and routes platform events to
 * them. handleEvent is the single entry point. It records the pointer state for the duration of
 * the event, draws on paint, sends clicks to the focused or topmost view, feeds drag steps to
 * dragView, and presents the area a draw context touched. Removing a view or ending the frame
 * first clears the drag, focus and modal references to it. Views report focus loss back through
 * notify. Redraws in idle() wait until the first paint request has drawn the whole frame.
 */
#include "toolkit/gui_frame.h"

#include <algorithm>
#include <cstring>

#include "toolkit/gui_bitmap.h"
#include "toolkit/gui_draw_context.h"
#include "toolkit/gui_editor_base.h"
#include "toolkit/gui_view.h"

namespace morvel {

GuiFrame::GuiFrame(const GuiRect& rect, void* parent, GuiEditorBase* ownerEditor)
    : size(rect), editor(ownerEditor), parentWindow(parent), surface(rect.width(), rect.height()) {
    // No surface (an empty or absurd size): no window, the frame stays closed.
    if (surface.width() > 0)
        window = currentPlatform().createChild(parentWindow, rect.width(), rect.height(), *this);
    // The frame is open only when the platform window was created.
    open = window != nullptr;
}

GuiFrame::~GuiFrame() {
    // A drag cut short still ends its edit gesture, and an open text field
    // commits as on any loss of focus.
    endDrag();
    setFocusView(nullptr);
    if (textEntry) endTextEntry();
    // Each view is detached before deletion, so it no longer refers to the frame.
    for (GuiView* view : views) {
        view->attached(nullptr);
        delete view;
    }
    views.clear();
    if (background != nullptr) background->forget();
    closeWindow();
}

void GuiFrame::closeWindow() {
    open = false;
    window.reset();
}

void GuiFrame::setBackground(GuiBitmap* bitmap) {
    // The new bitmap is retained before the old one is released, so setting the same bitmap again
    // does not drop it.
    if (bitmap != nullptr) bitmap->remember();
    if (background != nullptr) background->forget();
    background = bitmap;
    frameDirty = true;
}

bool GuiFrame::addView(GuiView* view) {
    // Duplicates are rejected, so a view appears in the list at most once.
    if (view == nullptr || isChild(view)) return false;
    views.push_back(view);
    view->attached(this);
    return true;
}

bool GuiFrame::removeView(GuiView* view) {
    const auto found = std::find(views.begin(), views.end(), view);
    if (found == views.end()) return false;
    // Drag, focus and modal references are cleared first, so no later event reaches the deleted
    // view.
    if (dragView == view) endDrag();
    if (focusView == view) setFocusView(nullptr);
    if (modalView == view) modalView = nullptr;
    views.erase(std::find(views.begin(), views.end(), view));
    view->attached(nullptr);
    delete view;
    return true;
}

GuiView* GuiFrame::getView(int32_t index) const {
    return index >= 0 && index < int32_t(views.size()) ? views[size_t(index)] : nullptr;
}

bool GuiFrame::isChild(const GuiView* view) const {
    return std::find(views.begin(), views.end(), view) != views.end();
}

void GuiFrame::setFocusView(GuiView* view) {
    GuiView* previous = focusView;
    if (previous == view) return;
    // focusView changes before looseFocus runs. takeFocus runs only if no callback during
    // looseFocus moved the focus elsewhere.
    focusView = view;
    if (previous != nullptr) previous->looseFocus();
    if (view != nullptr && focusView == view) view->takeFocus();
}

bool GuiFrame::isDirty() const {
    if (frameDirty) return true;
    return std::any_of(views.begin(), views.end(), [](const GuiView* v) { return v->isDirty(); });
}

void GuiFrame::present(const GuiRect& area) {
    // Presentation is limited to the surface bounds, and an empty area is not sent to the window.
    const GuiRect shown = area.intersection(surface.bounds());
    if (window && !shown.isEmpty()) window->present(surface, shown);
}

void GuiFrame::draw(GuiDrawContext* context) {
    if (!open) return;
    GuiDrawContext own(this, &surface);
    // A caller's context may target another surface. In that case the frame's window is not
    // presented.
    GuiDrawContext* dc = context != nullptr ? context : &own;
    const GuiRect all{0, 0, size.width(), size.height()};
    if (background != nullptr) background->draw(dc, all);
    for (GuiView* view : views) {
        view->draw(dc);
        view->setDirty(false);
    }
    frameDirty = false;
    firstDrawPending = false;
    if (dc->getSurface() == &surface) present(all);
}

void GuiFrame::drawRect(GuiDrawContext* context, const GuiRect& updateRect) {
    if (!open) return;
    GuiDrawContext own(this, &surface);
    GuiDrawContext* dc = context != nullptr ? context : &own;
    // The update rectangle is turned into surface coordinates and narrowed by the current clip.
    // The previous clip is restored after drawing.
    const GuiRect savedClip = dc->getClipRect();
    GuiRect clip = updateRect;
    clip.offset(dc->getOffset().h, dc->getOffset().v);
    dc->setClipRect(clip.intersection(savedClip));
    // The background's source origin equals the update rectangle's origin, so it lines up with the
    // full-frame draw.
    if (background != nullptr) background->draw(dc, updateRect, GuiPoint{updateRect.left, updateRect.top});
    for (GuiView* view : views)
        if (view->checkUpdate(updateRect)) view->drawRect(dc, updateRect);
    dc->setClipRect(savedClip);
    if (dc->getSurface() == &surface) present(updateRect);
}

void GuiFrame::idle() {
    // Nothing redraws before the first paint request, nor when neither the frame nor any view is
    // dirty.
    if (!open || firstDrawPending || !isDirty()) return;
    if (frameDirty) {
        draw();
        return;
    }
    GuiDrawContext dc(this, &surface);
    // Views redraw their own dirty parts. Only the union of what they touched is presented.
    for (GuiView* view : views) view->update(&dc);
    present(dc.getDrawnArea());
}

void GuiFrame::mouse(GuiDrawContext* context, GuiPoint& where) {
    if (!open) return;
    if (focusView != nullptr) {
        // The focused view may keep a click. Any other click drops the focus before hit testing.
        if (focusView->keepsFocusOnClick(where)) {
            focusView->mouse(context, where);
            return;
        }
        setFocusView(nullptr);
    }
    // Searched from the back of the list, so the view added last is treated as topmost.
    for (auto it = views.rbegin(); it != views.rend(); ++it) {
        GuiView* view = *it;
        if (view->getMouseEnabled() && view->hitTest(where)) {
            view->mouse(context, where);
            return;
        }
    }
}

int32_t GuiFrame::onKeyDown(GuiKeyCode& key) {
    if (!open) return -1;
    if (focusView != nullptr) {
        // -1 means unhandled. The key is offered to the focused view, then the modal view, then
        // every view from top to bottom.
        const int32_t result = focusView->onKeyDown(key);
        if (result != -1) return result;
    }
    if (modalView != nullptr) {
        const int32_t result = modalView->onKeyDown(key);
        if (result != -1) return result;
    }
    for (auto it = views.rbegin(); it != views.rend(); ++it) {
        const int32_t result = (*it)->onKeyDown(key);
        if (result != -1) return result;
    }
    return -1;
}

int32_t GuiFrame::onKeyUp(GuiKeyCode& key) {
    if (!open) return -1;
    if (focusView != nullptr) {
        const int32_t result = focusView->onKeyUp(key);
        if (result != -1) return result;
    }
    if (modalView != nullptr) {
        const int32_t result = modalView->onKeyUp(key);
        if (result != -1) return result;
    }
    for (auto it = views.rbegin(); it != views.rend(); ++it) {
        const int32_t result = (*it)->onKeyUp(key);
        if (result != -1) return result;
    }
    return -1;
}

bool GuiFrame::onWheel(GuiDrawContext* context, const GuiPoint& where, float distance) {
    if (!open) return false;
    GuiView* view = getViewAt(where, true);
    return view != nullptr && view->onWheel(context, where, distance);
}

GuiView* GuiFrame::getViewAt(const GuiPoint& where, bool mouseEnabledOnly) const {
    for (auto it = views.rbegin(); it != views.rend(); ++it)
        if ((!mouseEnabledOnly || (*it)->getMouseEnabled()) && (*it)->hitTest(where)) return *it;
    return nullptr;
}

int32_t GuiFrame::getKnobMode() const { return knobMode.load(std::memory_order_relaxed); }

void GuiFrame::beginEdit(int32_t tag) {
    if (editor != nullptr) editor->beginEdit(tag);
}

void GuiFrame::endEdit(int32_t tag) {
    if (editor != nullptr) editor->endEdit(tag);
}

int32_t GuiFrame::notify(GuiView* sender, const char* message) {
    if (message != nullptr && std::strcmp(message, "LooseFocus") == 0) {
        // Only the pointer is cleared here, so looseFocus is not called a second time.
        if (focusView == sender) focusView = nullptr;
        return 1;
    }
    return 0;
}

void GuiFrame::endDrag() {
    GuiView* view = dragView;
    // dragView is cleared before the view is told, so a re-entrant endDrag does nothing.
    dragView = nullptr;
    if (view != nullptr) view->endDrag();
}

int32_t GuiFrame::getMouseState() const {
    // While an event is being handled, its recorded state is used instead of the live one.
    if (eventStateValid) return eventButtons;
    return window ? window->mouseState() : 0;
}

GuiPoint GuiFrame::getMousePosition() const {
    if (eventStateValid) return eventWhere;
    return window ? window->pointer() : GuiPoint{};
}

void GuiFrame::beginTextEntry(const GuiRect& area) {
    textEntry = true;
    if (window) window->beginTextEntry(area);
}

void GuiFrame::endTextEntry() {
    textEntry = false;
    if (window) window->endTextEntry();
}

void GuiFrame::mouseDownEvent(const GuiEvent& event) {
    GuiDrawContext dc(this, &surface);
    GuiPoint where = event.where;
    mouse(&dc, where);
    present(dc.getDrawnArea());
}

void GuiFrame::dragEvent(const GuiEvent& event) {
    GuiDrawContext dc(this, &surface);
    GuiPoint where = event.where;
    GuiView* view = dragView;
    // A false return ends the drag, unless the step has already started a different drag.
    if (!view->dragStep(&dc, where, event.buttons) && dragView == view) dragView = nullptr;
    present(dc.getDrawnArea());
}

void GuiFrame::handleEvent(const GuiEvent& event) {
    if (!open) return;
    // The state an event carries is what controls read while it is handled;
    // nested deliveries (a paint inside a drag's idle pump) keep the outer one.
    const bool savedValid = eventStateValid;
    const int32_t savedButtons = eventButtons;
    const GuiPoint savedWhere = eventWhere;
    // Only pointer events replace the recorded state. The saved values are restored on the way
    // out.
    const bool pointerEvent = event.type == GuiEvent::Type::MouseDown ||
                              event.type == GuiEvent::Type::MouseUp ||
                              event.type == GuiEvent::Type::MouseMove || event.type == GuiEvent::Type::Wheel;
    if (pointerEvent) {
        eventStateValid = true;
        eventButtons = event.buttons;
        eventWhere = event.where;
    }
    // pumpEvents checks this depth to avoid pumping the window again from inside an event.
    ++dispatchDepth;
    switch (event.type) {
    case GuiEvent::Type::Paint:
        // The first paint request draws everything; that opens idle redraws.
        if (firstDrawPending)
            draw();
        else
            drawRect(nullptr, event.area);
        break;
    case GuiEvent::Type::MouseDown:
        if (dragView != nullptr)
            dragEvent(event);
        else
            mouseDownEvent(event);
        break;
    case GuiEvent::Type::MouseUp:
    case GuiEvent::Type::MouseMove:
        if (dragView != nullptr) dragEvent(event);
        break;
    case GuiEvent::Type::Wheel: {
        GuiDrawContext dc(this, &surface);
        onWheel(&dc, event.where, event.distance);
        break;
    }
    case GuiEvent::Type::KeyDown: {
        // The window has the keyboard only while a text field is open.
        GuiKeyCode key = event.key;
        if (textEntry) onKeyDown(key);
        break;
    }
    case GuiEvent::Type::KeyUp: {
        GuiKeyCode key = event.key;
        if (textEntry) onKeyUp(key);
        break;
    }
    case GuiEvent::Type::FocusLost:
        // Losing the window focus while a text field is open clears the view focus.
        if (textEntry) setFocusView(nullptr);
        break;
    case GuiEvent::Type::WindowGone:
        endDrag();
        // Once the window is gone the frame stays closed, and no drawing or further events are
        // handled.
        open = false;
        break;
    }
    --dispatchDepth;
    eventStateValid = savedValid;
    eventButtons = savedButtons;
    eventWhere = savedWhere;
}

void GuiFrame::pumpEvents() {
    // Only at the outermost level.
    if (open && window && dispatchDepth == 0) window->pumpEvents();
}

bool GuiFrame::pumpOnePaint() { return open && window && window->pumpOnePaint(); }

}  // namespace morvel
