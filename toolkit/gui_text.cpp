/*
 * Shows a control's value as text, and builds a one-line text field on top of that display.
 * GuiParamDisplay's setters store one look setting each and mark the view dirty. Its draw turns
 * the value into a string, through the valueToText callback or "%2.2f", then paints the background
 * and the text. GuiTextEdit keeps its committed text in atomic characters guarded by a sequence
 * counter, so getText can read while setText writes. While the field is open, keys edit a separate
 * string `field` with a caret and anchor. looseFocus copies `field` back through setText and tells
 * the listener when the text changed.
 */
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "toolkit/gui_bitmap.h"
#include "toolkit/gui_controls.h"
#include "toolkit/gui_frame.h"

namespace morvel {

GuiParamDisplay::GuiParamDisplay(const GuiRect& rect, GuiBitmap* bitmap, int32_t displayStyle)
    : GuiControl(rect, nullptr, 0, bitmap), style(displayStyle) {}

void GuiParamDisplay::setFont(int32_t index) {
    fontIndex = index;
    // Calls GuiView's setDirty directly, so only the flag is set; oldValue, which
    // GuiControl::isDirty compares with the value, stays as it was.
    GuiView::setDirty(true);
}
void GuiParamDisplay::setFontColor(GuiColor color) {
    fontColor = color;
    GuiView::setDirty(true);
}
void GuiParamDisplay::setBackColor(GuiColor color) {
    backColor = color;
    GuiView::setDirty(true);
}
void GuiParamDisplay::setFrameColor(GuiColor color) {
    frameColor = color;
    GuiView::setDirty(true);
}
void GuiParamDisplay::setShadowColor(GuiColor color) {
    shadowColor = color;
    GuiView::setDirty(true);
}
void GuiParamDisplay::setHoriAlign(int32_t align) {
    horiAlign = align;
    GuiView::setDirty(true);
}
void GuiParamDisplay::setStyle(int32_t newStyle) {
    style = newStyle;
    GuiView::setDirty(true);
}
void GuiParamDisplay::setValueToText(ValueToText conversion, void* userData) {
    valueToText = conversion;
    valueToTextData = userData;
    GuiView::setDirty(true);
}
void GuiParamDisplay::setFontFace(const resources::EmbeddedFont* face) {
    fontOverride = face;
    GuiView::setDirty(true);
}

const resources::EmbeddedFont& GuiParamDisplay::fontFace() const {
    // A face given to setFontFace wins; with none, the face comes from guiFont(fontIndex).
    return fontOverride != nullptr ? *fontOverride : guiFont(fontIndex);
}

// A background bitmap replaces all colour drawing. Without one, a transparent view draws nothing;
// otherwise it fills with backColor, then adds either a plain frame or a two-colour bevel.
void GuiParamDisplay::drawBackground(GuiDrawContext* context) {
    if (background != nullptr) {
        if (transparent)
            background->drawTransparent(context, size, backOffset);
        else
            background->draw(context, size, backOffset);
        return;
    }
    if (transparent) return;
    context->fillRect(size, backColor);
    if (!(style & (k3DIn | k3DOut))) {
        context->frameRect(size, frameColor);
        return;
    }
    // k3DIn puts backColor on the top and left edges and frameColor on the bottom and right;
    // k3DOut swaps them. With both bits set, k3DIn decides.
    const GuiColor topLeft = (style & k3DIn) ? backColor : frameColor;
    const GuiColor bottomRight = (style & k3DIn) ? frameColor : backColor;
    // Right and bottom are exclusive, so the last pixel is one less: for size (0, 0, 10, 10) the
    // right and bottom lines lie at x = 9 and y = 9.
    const int32_t right = size.right - 1;
    const int32_t bottom = size.bottom - 1;
    context->drawLine(GuiPoint{size.left, bottom}, GuiPoint{size.left, size.top}, topLeft);
    context->drawLine(GuiPoint{size.left, size.top}, GuiPoint{right, size.top}, topLeft);
    context->drawLine(GuiPoint{right, size.top}, GuiPoint{right, bottom}, bottomRight);
    context->drawLine(GuiPoint{right, bottom}, GuiPoint{size.left, bottom}, bottomRight);
}

void GuiParamDisplay::drawText(GuiDrawContext* context, const char* string) {
    // kNoTextStyle skips the text and also its background fill.
    if (style & kNoTextStyle) return;
    const resources::EmbeddedFont& font = fontFace();
    if (!textTransparent) context->fillRect(size, backColor);
    // The shadow is drawn first, one pixel right and down, so the main text lies over it.
    if (style & kShadowText) {
        GuiRect shadow = size;
        shadow.offset(1, 1);
        context->drawString(string, shadow, shadowColor, horiAlign, font);
    }
    context->drawString(string, size, fontColor, horiAlign, font);
}

void GuiParamDisplay::draw(GuiDrawContext* context) {
    // With a null context or kNoDrawStyle nothing is painted, but the dirty state is still
    // cleared.
    if (context != nullptr && !(style & kNoDrawStyle)) {
        char string[256];
        if (valueToText != nullptr) {
            // The buffer starts empty, so a callback that writes nothing gives an empty string;
            // the next write ends the string even if the callback filled all 256 bytes.
            string[0] = '\0';
            valueToText(getValue(), string, valueToTextData);
            string[sizeof(string) - 1] = '\0';
        } else {
            // Default format: a value of 0.5 is shown as "0.50".
            std::snprintf(string, sizeof(string), "%2.2f", double(getValue()));
        }
        drawBackground(context);
        drawText(context, string);
    }
    setDirty(false);
}

GuiTextEdit::GuiTextEdit(const GuiRect& rect, ControlListener* controlListener, int32_t controlTag,
                         const char* initialText, GuiBitmap* bitmap, int32_t displayStyle)
    : GuiParamDisplay(rect, bitmap, displayStyle) {
    setListener(controlListener);
    setTag(controlTag);
    // A null initialText gives an empty text.
    setText(initialText);
}

// Text longer than kMaxTextLength is cut to that length. Concurrent writers wait on the textWriter
// flag, and readers never block.
void GuiTextEdit::setText(const char* newText) {
    if (newText == nullptr) newText = "";
    size_t length = std::strlen(newText);
    if (length > size_t(kMaxTextLength)) length = size_t(kMaxTextLength);
    // Writers take turns on a flag held only for the copy (no system call).
    while (textWriter.exchange(true, std::memory_order_acquire)) {
    }
    // The text is unchanged only if its first `length` characters match and a terminator sits at
    // `length`. An unchanged text leaves the sequence number and the dirty state alone.
    bool same = text[length].load(std::memory_order_relaxed) == '\0';
    for (size_t i = 0; same && i < length; ++i) same = text[i].load(std::memory_order_relaxed) == newText[i];
    if (!same) {
        // The first increment makes the sequence odd for the duration of the copy; the second
        // makes it even again.
        textSequence.fetch_add(1, std::memory_order_acq_rel);
        // Release stores, acquire loads: a reader that sees any new character
        // also sees the odd sequence number before it, and tries again.
        for (size_t i = 0; i < length; ++i) text[i].store(newText[i], std::memory_order_release);
        text[length].store('\0', std::memory_order_release);
        textSequence.fetch_add(1, std::memory_order_release);
    }
    textWriter.store(false, std::memory_order_release);
    // The view is marked dirty after the writer flag is released, so the flag is held only for the
    // copy.
    if (!same) GuiView::setDirty(true);
}

// Copies at most min(capacity - 1, kMaxTextLength) characters and always ends the string. It
// repeats the copy until the sequence was even at the start and unchanged at the end. For example,
// capacity 1 gives limit 0 and just a terminator.
void GuiTextEdit::getText(char* out, int32_t capacity) const {
    if (out == nullptr || capacity <= 0) return;
    const int32_t limit = std::min(capacity - 1, kMaxTextLength);
    for (;;) {
        const uint32_t before = textSequence.load(std::memory_order_acquire);
        int32_t i = 0;
        for (; i < limit; ++i) {
            const char c = text[i].load(std::memory_order_acquire);
            if (c == '\0') break;
            out[i] = c;
        }
        out[i] = '\0';
        if ((before & 1u) == 0 && textSequence.load(std::memory_order_relaxed) == before) return;
    }
}

std::string GuiTextEdit::getText() const {
    // kMaxTextLength + 1 bytes hold the longest text plus its terminator.
    char buffer[kMaxTextLength + 1];
    getText(buffer, sizeof(buffer));
    return std::string(buffer);
}

void GuiTextEdit::draw(GuiDrawContext* context) {
    if (context == nullptr || (style & kNoDrawStyle)) {
        setDirty(false);
        return;
    }
    // A closed field draws like the value display, but shows the committed text.
    if (!editing) {
        char buffer[kMaxTextLength + 1];
        getText(buffer, sizeof(buffer));
        drawBackground(context);
        drawText(context, buffer);
        setDirty(false);
        return;
    }
    // The open field: its text centred, the selection inverted, the caret a
    // one-pixel bar.
    const resources::EmbeddedFont& font = fontFace();
    context->fillRect(size, backColor);
    // start is drawString's return value minus the whole string's width; the width of the first n
    // characters added to it places the selection and the caret.
    const int32_t start = context->drawString(field.c_str(), size, fontColor, kCenterText, font) -
                          GuiDrawContext::getStringWidth(field.c_str(), font);
    const int32_t from = std::min(anchor, caret);
    const int32_t to = std::max(anchor, caret);
    // Centres a band of font height vertically: with a view height of 20 and a font height of 12,
    // the band starts 4 pixels below the top.
    const int32_t textTop = size.top + (size.height() - font.height) / 2;
    if (from < to) {
        const GuiRect selection{start + GuiDrawContext::getStringWidth(field.c_str(), from, font), textTop,
                                start + GuiDrawContext::getStringWidth(field.c_str(), to, font),
                                textTop + font.height};
        // The selection is filled in fontColor, then the text is drawn again in backColor, clipped
        // to the selection, so the selected characters appear inverted.
        context->fillRect(selection.intersection(size), fontColor);
        const GuiRect saved = context->getClipRect();
        GuiRect clip = selection.intersection(size);
        // The clip rectangle is in the context's offset coordinates, so the selection is shifted
        // by getOffset before it is cut to the clip that was already set.
        clip.offset(context->getOffset().h, context->getOffset().v);
        context->setClipRect(clip.intersection(saved));
        context->drawString(field.c_str(), size, backColor, kCenterText, font);
        context->setClipRect(saved);
    } else {
        const int32_t x = start + GuiDrawContext::getStringWidth(field.c_str(), caret, font);
        // The caret is one pixel wide and at least one pixel tall, even for a font of height 0.
        context->fillRect(GuiRect{x, textTop, x + 1, textTop + std::max(font.height, 1)}.intersection(size),
                          fontColor);
    }
    setDirty(false);
}

void GuiTextEdit::mouse(GuiDrawContext* context, GuiPoint& /*where*/) {
    // Only a left-button press on a closed field that takes the mouse opens it.
    if (!mouseEnabled || context == nullptr || editing) return;
    if (!(context->getMouseButtons() & kLButton)) return;
    // With a frame, focus is set through the frame; a view without a frame opens itself.
    if (frame != nullptr)
        frame->setFocusView(this);
    else
        takeFocus(context);
}

void GuiTextEdit::takeFocus(GuiDrawContext* /*context*/) {
    if (editing) return;
    editing = true;
    returnPressed = false;
    // The committed text is copied into `field` and selected in full (anchor 0, caret at its end),
    // so the first typed character replaces it.
    field = getText();
    anchor = 0;
    caret = int32_t(field.size());
    if (frame != nullptr) frame->beginTextEntry(size);
    GuiView::setDirty(true);
}

void GuiTextEdit::looseFocus(GuiDrawContext* context) {
    if (!editing) return;
    editing = false;
    // The old text is read before setText overwrites it. The listener hears only a real change,
    // and the frame gets "LooseFocus" last.
    const std::string before = getText();
    if (field.size() > size_t(kMaxTextLength)) field.resize(size_t(kMaxTextLength));
    setText(field.c_str());
    if (frame != nullptr) frame->endTextEntry();
    GuiView::setDirty(true);
    if (field != before) reportValue(context);
    if (frame != nullptr) frame->notify(this, "LooseFocus");
}

bool GuiTextEdit::keepsFocusOnClick(const GuiPoint& where) const { return editing && size.pointInside(where); }

// Erases [from, to) and collapses the selection there. For example, anchor 5 and caret 2 erase
// characters 2 to 4 and leave both at 2; with no selection nothing is erased.
void GuiTextEdit::deleteSelection() {
    const int32_t from = std::min(anchor, caret);
    const int32_t to = std::max(anchor, caret);
    field.erase(size_t(from), size_t(to - from));
    caret = anchor = from;
}

void GuiTextEdit::insertChar(char c) {
    deleteSelection();
    // The selection is removed first, which frees room. Only a full field with no selection drops
    // the character.
    if (field.size() >= size_t(kMaxTextLength)) return;
    field.insert(size_t(caret), 1, c);
    anchor = ++caret;
}

int32_t GuiTextEdit::onKeyDown(GuiKeyCode& key) {
    // A closed field passes keys on (-1). An open one takes every key (1), including keys it
    // ignores.
    if (!editing) return -1;
    // length is measured before any edit in this call.
    const int32_t length = int32_t(field.size());
    const bool selection = anchor != caret;
    switch (key.virt) {
    case kVKeyReturn:
    case kVKeyEnter:
        // returnPressed is set before the focus ends, so it is already true when looseFocus
        // commits.
        returnPressed = true;
        if (frame != nullptr)
            frame->setFocusView(nullptr);
        else
            looseFocus(nullptr);
        return 1;
    case kVKeyBack:
        if (selection)
            deleteSelection();
        else if (caret > 0)
            field.erase(size_t(--caret), 1);
        anchor = caret;
        break;
    case kVKeyDelete:
        if (selection)
            deleteSelection();
        else if (caret < length)
            field.erase(size_t(caret), 1);
        anchor = caret;
        break;
    case kVKeyLeft:
        // With a selection, Left collapses to its start and Right to its end. Without one, the
        // caret steps by one, held within 0..length.
        caret = selection ? std::min(anchor, caret) : std::max(0, caret - 1);
        anchor = caret;
        break;
    case kVKeyRight:
        caret = selection ? std::max(anchor, caret) : std::min(length, caret + 1);
        anchor = caret;
        break;
    case kVKeyHome:
        caret = anchor = 0;
        break;
    case kVKeyEnd:
        caret = anchor = length;
        break;
    default:
        // Space comes by its virtual key. Other characters are taken only when virt is 0 and the
        // code is printable ASCII, 32 to 126.
        if (key.virt == kVKeySpace)
            insertChar(' ');
        else if (key.virt == 0 && key.character >= 32 && key.character < 127)
            insertChar(char(key.character));
        break;
    }
    GuiView::setDirty(true);
    return 1;
}

// While the field is open, key releases are taken as well.
int32_t GuiTextEdit::onKeyUp(GuiKeyCode& /*key*/) { return editing ? 1 : -1; }

}  // namespace morvel
