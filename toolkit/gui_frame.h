// The top-level container bound to the host's parent window: an ordered list
// of views on one pixel surface, focus, key routing, drags and idle redraws.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "toolkit/gui_surface.h"
#include "toolkit/gui_types.h"
#include "toolkit/platform.h"

namespace morvel {

class GuiBitmap;
class GuiDrawContext;
class GuiEditorBase;
class GuiView;

class GuiFrame : public GuiEventSink {
public:
    // Creates the child window at once, through the selected platform. When
    // that fails the frame stays closed: isOpen() is false and it draws nothing.
    GuiFrame(const GuiRect& size, void* parentWindow, GuiEditorBase* editor);
    // Ends a drag in progress (its end-edit still reaches the host), deletes
    // every view, releases the background, destroys the window.
    ~GuiFrame() override;

    GuiFrame(const GuiFrame&) = delete;
    GuiFrame& operator=(const GuiFrame&) = delete;

    bool isOpen() const { return open; }
    // True while an event is being handled (the frame is on the call stack).
    bool isHandlingEvent() const { return dispatchDepth > 0; }
    // A frame closed while it handles an event: it takes no further events
    // and keeps its window until it is deleted, once nothing of it runs.
    void stopHandlingEvents() { open = false; }
    const GuiRect& getViewSize() const { return size; }
    GuiEditorBase* getEditor() const { return editor; }
    void* getParentWindow() const { return parentWindow; }
    PlatformWindow* getPlatformWindow() const { return window.get(); }
    GuiSurface& getSurface() { return surface; }

    // Holds a reference (null: none).
    void setBackground(GuiBitmap* bitmap);
    GuiBitmap* getBackground() const { return background; }

    // Takes ownership; the view joins the drawing order at the end.
    bool addView(GuiView* view);
    // Deletes the view (ending its drag or focus first).
    bool removeView(GuiView* view);
    int32_t getNbViews() const { return int32_t(views.size()); }
    GuiView* getView(int32_t index) const;
    bool isChild(const GuiView* view) const;

    // The previous focus view loses focus first.
    void setFocusView(GuiView* view);
    GuiView* getFocusView() const { return focusView; }
    void setModalView(GuiView* view) { modalView = view; }
    GuiView* getModalView() const { return modalView; }

    // Background, then every view in order; clears the first-draw wait.
    void draw(GuiDrawContext* context = nullptr);
    // The background part, then the views meeting the rectangle.
    void drawRect(GuiDrawContext* context, const GuiRect& updateRect);
    // When open, drawn once in full and something is dirty: one context for
    // the window, update() on every view in order, then present what changed.
    void idle();
    void setDirty(bool state = true) { frameDirty = state; }
    bool isDirty() const;
    bool isFirstDrawPending() const { return firstDrawPending; }

    // A mouse-down: the focus view loses focus (unless the click belongs to
    // its open field), then the last-added view with mouse input enabled
    // whose rectangle holds the point (edges included) gets `mouse`.
    void mouse(GuiDrawContext* context, GuiPoint& where);
    // Focus view, then the modal view, then every view from last to first;
    // the first answer other than -1, or -1.
    int32_t onKeyDown(GuiKeyCode& key);
    int32_t onKeyUp(GuiKeyCode& key);
    // To the view under the point.
    bool onWheel(GuiDrawContext* context, const GuiPoint& where, float distance);
    GuiView* getViewAt(const GuiPoint& where, bool mouseEnabledOnly = false) const;

    int32_t getKnobMode() const;
    void beginEdit(int32_t tag);
    void endEdit(int32_t tag);
    // "LooseFocus" from the focus view clears the focus.
    int32_t notify(GuiView* sender, const char* message);

    // Drags: a view's `mouse` calls beginDrag(this); pointer events go to its
    // dragStep until it returns false. endDrag ends a drag cut short.
    void beginDrag(GuiView* view) { dragView = view; }
    GuiView* getDragView() const { return dragView; }
    void endDrag();

    // The live mouse state and pointer (frame coordinates); while an event is
    // handled, the state and position it carries.
    int32_t getMouseState() const;
    GuiPoint getMousePosition() const;

    // Text entry hooks of the platform window (used by GuiTextEdit).
    void beginTextEntry(const GuiRect& area);
    void endTextEntry();
    bool isTextEntryActive() const { return textEntry; }

    // The one entry point of platform events.
    void handleEvent(const GuiEvent& event) override;
    // Lets the platform deliver its pending events (not while one is handled).
    void pumpEvents();
    // Delivers one pending paint request, if any.
    bool pumpOnePaint();

private:
    void closeWindow();
    void present(const GuiRect& area);
    void mouseDownEvent(const GuiEvent& event);
    void dragEvent(const GuiEvent& event);

    GuiRect size;
    GuiEditorBase* editor;
    void* parentWindow;
    GuiSurface surface;
    std::unique_ptr<PlatformWindow> window;
    GuiBitmap* background = nullptr;
    std::vector<GuiView*> views;
    GuiView* focusView = nullptr;
    GuiView* modalView = nullptr;
    GuiView* dragView = nullptr;
    bool open = false;
    bool firstDrawPending = true;
    bool frameDirty = false;
    bool textEntry = false;
    int32_t dispatchDepth = 0;
    bool eventStateValid = false;
    int32_t eventButtons = 0;
    GuiPoint eventWhere;
};

}  // namespace morvel
