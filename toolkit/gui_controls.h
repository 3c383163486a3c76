// The control kinds: sliders, knobs, on/off and kick buttons, a parameter
// display and the text box drawn by the toolkit.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "resources/embedded_resources.h"
#include "toolkit/gui_draw_context.h"
#include "toolkit/gui_view.h"

namespace morvel {

class GuiOffscreen;

// Slider style: orientation and the end where the value is 0.
enum GuiSliderStyle : int32_t {
    kHorizontal = 1,
    kVertical = 2,
    kLeft = 8,
    kRight = 16,
    kTop = 32,
    kBottom = 64,
};

// A handle bitmap moving along a background. minPos and maxPos are the
// handle's travel in frame coordinates along the slider (x or y); range =
// maxPos - minPos. A vertical slider with kBottom has value 1 at the top.
class GuiSlider : public GuiControl {
public:
    GuiSlider(const GuiRect& size, ControlListener* listener, int32_t tag, int32_t minPos,
              int32_t maxPos, GuiBitmap* handle, GuiBitmap* background,
              const GuiPoint& backOffset = GuiPoint{}, int32_t style = kLeft | kHorizontal);
    ~GuiSlider() override;

    void draw(GuiDrawContext* context) override;
    // Reset click (exactly left button + Control): default value, reported.
    // Left press on the handle (anywhere with free click): begin edit, focus,
    // first pass of the drag; later passes come from dragStep.
    void mouse(GuiDrawContext* context, GuiPoint& where) override;
    bool dragStep(GuiDrawContext* context, GuiPoint& where, int32_t buttons) override;
    void endDrag() override;
    // Arrows: left/down lower, up/right raise by the step (a tenth with Shift).
    int32_t onKeyDown(GuiKeyCode& key) override;
    bool onWheel(GuiDrawContext* context, const GuiPoint& where, float distance) override;
    void attached(GuiFrame* newFrame) override;

    // Across the travel (and along it: added to the handle's position).
    void setHandleOffset(const GuiPoint& offset);
    const GuiPoint& getHandleOffset() const { return handleOffset; }
    void setDrawTransparentHandle(bool state) { drawTransparentHandle = state; }
    bool getDrawTransparentHandle() const { return drawTransparentHandle; }
    // Off: a click must land on the handle. On (the default): a click beside
    // the handle centres the handle on the pointer and drags from there.
    void setFreeClick(bool state) { freeClick = state; }
    bool getFreeClick() const { return freeClick; }
    void setZoomFactor(float factor) { zoomFactor = factor; }
    float getZoomFactor() const { return zoomFactor; }
    int32_t getStyle() const { return style; }
    int32_t getRange() const { return range; }
    int32_t getLowClamp() const { return lowClamp; }
    int32_t getHighClamp() const { return highClamp; }
    bool isDragging() const { return dragging; }
    // The handle's rectangle for the current value (frame coordinates), as drawn.
    GuiRect handleRect() const;

protected:
    bool isVertical() const { return (style & kVertical) != 0; }
    // Fraction of the travel for a value (0 at the leading end).
    double travelFraction(float v) const;
    float valueFromFraction(double fraction) const;
    void onePass(GuiDrawContext* context, const GuiPoint& where, int32_t buttons);

    GuiBitmap* handle;
    int32_t style;
    int32_t minPos;
    int32_t maxPos;
    int32_t range;
    int32_t handleWidth = 0;
    int32_t handleHeight = 0;
    int32_t controlWidth;
    int32_t controlHeight;
    GuiPoint handleOffset;
    int32_t lowClamp = 0;
    int32_t highClamp = 0;
    float zoomFactor = 10.0f;
    bool drawTransparentHandle = true;
    bool freeClick = true;
    std::unique_ptr<GuiOffscreen> offscreen;

    // Drag state between events.
    bool dragging = false;
    int32_t grabOffset = 0;
    float oldDragValue = 0.0f;
    int32_t oldDragButtons = 0;
};

// A slider with vertical added to its style (kBottom unless kTop is given).
class GuiVerticalSlider : public GuiSlider {
public:
    GuiVerticalSlider(const GuiRect& size, ControlListener* listener, int32_t tag, int32_t minPos,
                      int32_t maxPos, GuiBitmap* handle, GuiBitmap* background,
                      const GuiPoint& backOffset = GuiPoint{}, int32_t style = kBottom);
};

// A slider with horizontal added to its style (kLeft unless kRight is given).
class GuiHorizontalSlider : public GuiSlider {
public:
    GuiHorizontalSlider(const GuiRect& size, ControlListener* listener, int32_t tag, int32_t minPos,
                        int32_t maxPos, GuiBitmap* handle, GuiBitmap* background,
                        const GuiPoint& backOffset = GuiPoint{}, int32_t style = kLeft);
};

// The knob modes of the host (process-wide, see knobMode).
enum GuiKnobMode : int32_t {
    kCircularMode = 0,
    kRelativCircularMode = 1,
    kLinearMode = 2,
};

// A round background with a handle bitmap (or, without one, a two-colour
// line) on an arc of 270 degrees: value 0 at 225 degrees, clockwise.
class GuiKnob : public GuiControl {
public:
    GuiKnob(const GuiRect& size, ControlListener* listener, int32_t tag, GuiBitmap* background,
            GuiBitmap* handle, const GuiPoint& backOffset = GuiPoint{});
    ~GuiKnob() override;

    void draw(GuiDrawContext* context) override;
    virtual void drawHandle(GuiDrawContext* context);
    void mouse(GuiDrawContext* context, GuiPoint& where) override;
    bool dragStep(GuiDrawContext* context, GuiPoint& where, int32_t buttons) override;
    void endDrag() override;
    int32_t onKeyDown(GuiKeyCode& key) override;
    bool onWheel(GuiDrawContext* context, const GuiPoint& where, float distance) override;

    void setInsetValue(int32_t value) { inset = value; }
    int32_t getInsetValue() const { return inset; }
    void setStartAngle(float angle);
    float getStartAngle() const { return startAngle; }
    void setRangeAngle(float angle);
    float getRangeAngle() const { return rangeAngle; }
    void setZoomFactor(float factor) { zoomFactor = factor; }
    float getZoomFactor() const { return zoomFactor; }
    void setColorHandle(GuiColor color) { colorHandle = color; }
    void setColorShadowHandle(GuiColor color) { colorShadowHandle = color; }
    bool isDragging() const { return dragging; }

    // The handle point for a value, relative to the knob's top left.
    void valueToPoint(GuiPoint& point) const;
    // The value at the angle of `point` (relative to the knob's top left);
    // the gap below the knob gives 0 on its left half, 1 on its right half.
    float valueFromPoint(const GuiPoint& point) const;

protected:
    void compute();
    void onePass(GuiDrawContext* context, const GuiPoint& where, int32_t buttons);

    GuiBitmap* handle;
    int32_t inset;
    GuiColor colorHandle = kWhiteColor;
    GuiColor colorShadowHandle = kGreyColor;
    float startAngle = 3.9269907f;
    float rangeAngle = -4.712389f;
    float halfAngle = 0.0f;
    float aCoef = 0.0f;  // slope
    float bCoef = 0.0f;  // intercept
    float radius;
    float zoomFactor = 1.5f;

    // Drag state between events.
    bool dragging = false;
    bool linear = false;
    GuiPoint clickPoint;
    GuiPoint lastWhere;
    int32_t lastButtons = 0;
    float entryValue = 0.0f;
    float oldCircular = 0.0f;
    float pixelSpan = 200.0f;
    double step = 1.0 / 200.0;
};

// Two images stacked vertically in the bitmap: off (value 0) above, on below.
// Every left click toggles and reports; no begin/end edit.
class GuiOnOffButton : public GuiControl {
public:
    GuiOnOffButton(const GuiRect& size, ControlListener* listener, int32_t tag, GuiBitmap* background);

    void draw(GuiDrawContext* context) override;
    void mouse(GuiDrawContext* context, GuiPoint& where) override;
};

// Pressed while held and the pointer is over it (image below), released
// image above. A plain left press is an edit gesture (begin/end edit);
// leaving and re-entering while held reports again; the release reports 0.
class GuiKickButton : public GuiControl {
public:
    GuiKickButton(const GuiRect& size, ControlListener* listener, int32_t tag, int32_t heightOfOneImage,
                  GuiBitmap* background, const GuiPoint& backOffset = GuiPoint{});

    void draw(GuiDrawContext* context) override;
    void mouse(GuiDrawContext* context, GuiPoint& where) override;
    bool dragStep(GuiDrawContext* context, GuiPoint& where, int32_t buttons) override;
    void endDrag() override;
    int32_t getHeightOfOneImage() const { return heightOfOneImage; }
    bool isDragging() const { return dragging; }

protected:
    void finish(GuiDrawContext* context);

    int32_t heightOfOneImage;
    bool dragging = false;
    float entryState = 0.0f;
};

// GuiParamDisplay style bits.
enum GuiDisplayStyle : int32_t {
    kShadowText = 4,
    k3DIn = 128,
    k3DOut = 256,
    kNoTextStyle = 2048,
    kNoDrawStyle = 4096,
    kDoubleClickStyle = 8192,
};

enum GuiTextFace : int32_t {
    kNormalFace = 0,
    kBoldFace = 1,
    kItalicFace = 2,
    kUnderlineFace = 4,
};

// Shows a value (or, in GuiTextEdit, a text) as one line of text.
class GuiParamDisplay : public GuiControl {
public:
    using ValueToText = void (*)(float value, char* text, void* userData);

    GuiParamDisplay(const GuiRect& size, GuiBitmap* background = nullptr, int32_t style = 0);

    void draw(GuiDrawContext* context) override;

    void setFont(int32_t fontIndex);
    int32_t getFont() const { return fontIndex; }
    void setFontColor(GuiColor color);
    GuiColor getFontColor() const { return fontColor; }
    void setBackColor(GuiColor color);
    GuiColor getBackColor() const { return backColor; }
    void setFrameColor(GuiColor color);
    GuiColor getFrameColor() const { return frameColor; }
    void setShadowColor(GuiColor color);
    GuiColor getShadowColor() const { return shadowColor; }
    void setHoriAlign(int32_t align);
    int32_t getHoriAlign() const { return horiAlign; }
    void setStyle(int32_t newStyle);
    int32_t getStyle() const { return style; }
    void setTxtFace(int32_t face) { txtFace = face; }
    int32_t getTxtFace() const { return txtFace; }
    void setTextTransparency(bool state) { textTransparent = state; }
    bool getTextTransparency() const { return textTransparent; }
    // Without a conversion the value is shown as "%2.2f".
    void setValueToText(ValueToText conversion, void* userData = nullptr);
    // Draw with this glyph atlas instead of the font table's (null: the table).
    void setFontFace(const resources::EmbeddedFont* face);
    const resources::EmbeddedFont& fontFace() const;

protected:
    // Background, fill and frame as the style says.
    void drawBackground(GuiDrawContext* context);
    // The text as one line, shadow first when asked.
    void drawText(GuiDrawContext* context, const char* text);

    int32_t style;
    int32_t fontIndex = 3;
    int32_t txtFace = kNormalFace;
    int32_t horiAlign = kCenterText;
    GuiColor fontColor = kWhiteColor;
    GuiColor backColor = kBlackColor;
    GuiColor frameColor = kBlackColor;
    GuiColor shadowColor = kRedColor;
    bool textTransparent = true;
    ValueToText valueToText = nullptr;
    void* valueToTextData = nullptr;
    const resources::EmbeddedFont* fontOverride = nullptr;
};

// A text box. A left click opens a one-line field drawn by the toolkit over
// the box: the whole text selected, typing replaces the selection, Backspace,
// Delete, Left, Right, Home and End edit, at most 255 characters. Return or
// the loss of focus commits: the text is taken, the listener is told only
// when it changed, then the frame hears "LooseFocus".
class GuiTextEdit : public GuiParamDisplay {
public:
    static constexpr int32_t kMaxTextLength = 255;

    GuiTextEdit(const GuiRect& size, ControlListener* listener, int32_t tag, const char* text = nullptr,
                GuiBitmap* background = nullptr, int32_t style = 0);

    // Any thread; never draws. Longer texts are cut at 255 characters; marks
    // the box dirty only when the text changes. Null is the empty text.
    void setText(const char* text);
    // Copies the text (NUL-terminated, at most `capacity` bytes including it).
    void getText(char* text, int32_t capacity = kMaxTextLength + 1) const;
    std::string getText() const;

    void draw(GuiDrawContext* context) override;
    void mouse(GuiDrawContext* context, GuiPoint& where) override;
    // While the field is open every key is taken (1); otherwise -1.
    int32_t onKeyDown(GuiKeyCode& key) override;
    int32_t onKeyUp(GuiKeyCode& key) override;
    void takeFocus(GuiDrawContext* context = nullptr) override;
    void looseFocus(GuiDrawContext* context = nullptr) override;
    bool keepsFocusOnClick(const GuiPoint& where) const override;

    bool isEditing() const { return editing; }
    // The field's text, caret and selection while open (caret and anchor are
    // character positions; the selection lies between them).
    const std::string& editText() const { return field; }
    int32_t caretPosition() const { return caret; }
    int32_t selectionAnchor() const { return anchor; }
    bool wasReturnPressed() const { return returnPressed; }

protected:
    void insertChar(char c);
    void deleteSelection();

private:
    // Writers from any thread take turns; the reader retries while a write runs.
    mutable std::atomic<uint32_t> textSequence{0};
    std::atomic<bool> textWriter{false};
    std::atomic<char> text[kMaxTextLength + 1] = {};

    bool editing = false;
    bool returnPressed = false;
    std::string field;
    int32_t caret = 0;
    int32_t anchor = 0;
};

}  // namespace morvel
