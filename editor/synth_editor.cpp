/*
 * Builds the synthesizer's editor window from the layout table and keeps its controls in step with
 * the effect's parameters. open() creates the frame and one control per layout row, indexes the
 * parameter controls by tag and loads each control's current value; close() drops those
 * references. A parameter change on any thread only sets an atomic flag and advances a sequence
 * number, and idle() applies the pending changes on the editor's thread, refreshing each flagged
 * control and showing the latest change's text. Clicking a slider or knob makes its parameter the
 * target of text typed into the value box, and SynthEditorPort passes the host's calls to the
 * editor.
 */
#include "editor/synth_editor.h"

#include <cstring>

#include "editor/editor_layout.h"
#include "editor/synth_controls.h"
#include "toolkit/gui_bitmap.h"
#include "toolkit/gui_frame.h"

namespace morvel {

namespace {

// Display texts of the effect fit in 32 bytes; the rest is headroom.
constexpr int32_t kDisplaySize = 64;

bool validParam(int32_t index) { return index >= 0 && index < kNumParams; }

}  // namespace

// A linear search of the 56 rows that returns the first row with the tag.
const LayoutRow* layoutRowForTag(int32_t tag) {
    for (const LayoutRow& row : kLayout)
        if (row.tag == tag) return &row;
    return nullptr;
}

SynthEditor::SynthEditor(PluginBase& effect, SynthEditorTarget& synthesizer)
    : GuiEditorBase(&hostLink), hostLink(effect), plugin(effect), synth(synthesizer) {
    // The fixed size the host is told before any artwork is loaded: height in the third field,
    // width in the fourth.
    editorRect = GuiEditorRect{0, 0, int16_t(kEditorHeight), int16_t(kEditorWidth)};
}

SynthEditor::~SynthEditor() { close(); }

// While the frame is closed every tag gives null; tags outside the parameter range, other than the
// value box's, also give null.
GuiControl* SynthEditor::controlForTag(int32_t tag) const {
    if (frame == nullptr) return nullptr;
    if (tag == kValueBoxTag) return valueBox;
    return validParam(tag) ? controls[tag] : nullptr;
}

bool SynthEditor::open(void* parentWindow) {
    // Reopening tears down the old frame first, so no control reference is left pointing into a
    // destroyed frame.
    if (frame != nullptr) close();
    GuiEditorBase::open(parentWindow);

    // Each shared bitmap is created once for all the controls that use it; this function's
    // references are released with forget at the end of open, or on the failure path.
    GuiBitmap* shared[kSharedBitmaps.size()];
    for (size_t i = 0; i < kSharedBitmaps.size(); ++i) shared[i] = new GuiBitmap(kSharedBitmaps[i]);
    // Null for a number outside the shared list, which makes a row load its own bitmap.
    auto sharedBitmap = [&](int32_t number) -> GuiBitmap* {
        for (size_t i = 0; i < kSharedBitmaps.size(); ++i)
            if (kSharedBitmaps[i] == number) return shared[i];
        return nullptr;
    };
    sharedBitmap(kKnobBitmap)->setTransparentColor(kMagentaColor);
    sharedBitmap(kKnobHandleBitmap)->setTransparentColor(kMagentaColor);

    GuiBitmap* background = sharedBitmap(kBackgroundBitmap);
    // The artwork decides the frame's size; without it the window keeps the
    // size the host was told.
    const int32_t width = background->getWidth() > 0 ? background->getWidth() : kEditorWidth;
    const int32_t height = background->getHeight() > 0 ? background->getHeight() : kEditorHeight;
    frame = new GuiFrame(GuiRect{0, 0, width, height}, parentWindow, this);
    if (!frame->isOpen()) {
        // No window system or no usable parent: report the failure instead
        // of an editor the host cannot show.
        delete frame;
        frame = nullptr;
        // No control was created, so the shared bitmaps are released at once.
        for (GuiBitmap* bitmap : shared) bitmap->forget();
        return false;
    }
    frame->setBackground(background);

    GuiBitmap* const sliderHandle = sharedBitmap(kSliderHandleBitmap);
    GuiBitmap* const knobHandle = sharedBitmap(kKnobHandleBitmap);
    for (const LayoutRow& row : kLayout) {
        GuiBitmap* own = nullptr;
        GuiBitmap* bitmap = nullptr;
        // A bitmap number of 0 leaves the control with a null background.
        if (row.bitmap != 0) {
            bitmap = sharedBitmap(row.bitmap);
            // An unshared background such as 10003 is loaded for this control alone and forgotten
            // once the control has been added to the frame.
            if (bitmap == nullptr) bitmap = own = new GuiBitmap(row.bitmap);
        }
        GuiControl* control = nullptr;
        switch (row.kind) {
        case ControlKind::ValueBox: {
            auto* box = new GuiTextEdit(row.rect, this, row.tag, nullptr, nullptr, k3DIn);
            box->setFont(6);
            box->setFontColor(kWhiteColor);
            box->setBackColor(kBlackColor);
            box->setFrameColor(kBlackColor);
            box->setHoriAlign(kCenterText);
            valueBox = box;
            control = box;
            break;
        }
        case ControlKind::VSlider: {
            auto* slider = new SynthVSlider(row.rect, this, row.tag, row.travelMin, row.travelMax, sliderHandle,
                                            bitmap, GuiPoint{0, 0}, kBottom);
            slider->setEditor(this);
            slider->setHandleOffset(row.handleOffset);
            slider->setDrawTransparentHandle(false);
            slider->setFreeClick(false);
            control = slider;
            break;
        }
        case ControlKind::HSlider: {
            auto* slider = new SynthHSlider(row.rect, this, row.tag, row.travelMin, row.travelMax, sliderHandle,
                                            bitmap, GuiPoint{0, 0}, kLeft);
            slider->setEditor(this);
            slider->setHandleOffset(row.handleOffset);
            slider->setDrawTransparentHandle(false);
            slider->setFreeClick(false);
            control = slider;
            break;
        }
        case ControlKind::Knob: {
            auto* knob = new SynthKnob(row.rect, this, row.tag, bitmap, knobHandle, GuiPoint{0, 0});
            knob->setEditor(this);
            knob->setInsetValue(kKnobInset);
            knob->setTransparency(true);
            control = knob;
            break;
        }
        case ControlKind::OnOff:
            control = new GuiOnOffButton(row.rect, this, row.tag, bitmap);
            break;
        case ControlKind::Kick:
            control = new GuiKickButton(row.rect, this, row.tag, kKickImageHeight, bitmap, GuiPoint{0, 0});
            break;
        }
        frame->addView(control);
        if (own != nullptr) own->forget();
        // Only parameter tags are indexed: the value box is kept in valueBox, and tags outside the
        // parameter range are reached only through the frame.
        if (row.kind != ControlKind::ValueBox && validParam(row.tag)) controls[row.tag] = control;
        // Kick buttons get no starting value; every other control starts from the effect's stored
        // value for its tag.
        if (row.kind != ControlKind::Kick) control->setValue(plugin.getParameter(row.tag));
    }
    for (GuiBitmap* bitmap : shared) bitmap->forget();
    // What changed while the editor was closed is in the values just read.
    forgetPendingChanges();
    return true;
}

void SynthEditor::close() {
    // Destroying the frame may still report: an unfinished drag ends its
    // edit gesture, an open text field commits. The references stay valid
    // until the frame is gone.
    GuiEditorBase::close();
    // Cleared after the frame is gone, so controlForTag and later refreshes never see a pointer to
    // a destroyed control.
    valueBox = nullptr;
    for (GuiControl*& control : controls) control = nullptr;
}

void SynthEditor::idle() {
    // Returns at once when called again during an idle cycle that is already running.
    if (isInIdleCycle()) return;
    if (frame != nullptr) applyPendingChanges();
    GuiEditorBase::idle();
}

void SynthEditor::setParameter(int32_t index, float /*value*/) {
    // Runs on whatever thread changed the parameter, the audio thread
    // included: atomic stores only, no text, no drawing.
    if (validParam(index)) changed[index].store(true, std::memory_order_relaxed);
    // When several changes arrive between idles, only the last index is kept for the text; every
    // flagged control is still refreshed.
    lastChanged.store(index, std::memory_order_relaxed);
    // The release pairs with the acquire loads of the sequence, so a reader that sees the new
    // count also sees the flag set before it.
    changeSequence.fetch_add(1, std::memory_order_release);
    postUpdate();
}

// Called after open has read every value: marking all changes as seen keeps the first idle from
// refreshing every control again and replacing the value box text.
void SynthEditor::forgetPendingChanges() {
    appliedSequence = changeSequence.load(std::memory_order_acquire);
    for (auto& flag : changed) flag.store(false, std::memory_order_relaxed);
}

void SynthEditor::applyPendingChanges() {
    const uint32_t sequence = changeSequence.load(std::memory_order_acquire);
    // The sequence is not recorded while the frame is closed; forgetPendingChanges resets it at
    // the next open.
    if (sequence == appliedSequence || frame == nullptr) return;
    appliedSequence = sequence;
    const int32_t latest = lastChanged.load(std::memory_order_relaxed);
    // A change published after the sequence was read is picked up now or at
    // the next pass (its sequence step is still ahead): none is lost.
    for (int32_t index = 0; index < kNumParams; ++index)
        if (changed[index].exchange(false, std::memory_order_acq_rel)) refreshControl(index);
    showChangeText(latest);
}

void SynthEditor::refreshControl(int32_t index) {
    // The stored value, not the one the notification carried: the effect
    // quantises some parameters.
    if (index == kValueBoxTag) {
        valueBox->setValue(plugin.getParameter(index));
        valueBox->setText("");
        return;
    }
    // The polyphony buttons are never given a value from the effect, as in open.
    if (index == kPolyphonyUpTag || index == kPolyphonyDownTag) return;
    // Null for a parameter that has no control in the layout.
    if (GuiControl* control = controls[index]) control->setValue(plugin.getParameter(index));
}

// The display text is cut to fit the buffer; while learning is armed, a prompt that depends on
// whether a controller target is already set replaces it.
void SynthEditor::showChangeText(int32_t index) {
    char text[kDisplaySize] = {};
    plugin.getParamDisplay(index, text);
    text[kDisplaySize - 1] = '\0';
    if (synth.learnArmed()) std::strcpy(text, synth.learnTarget() == NoController ? "MoveParam" : "MoveCC");
    valueBox->setText(text);
}

// The parameter chosen here is where valueChanged sends text typed into the value box.
void SynthEditor::showParamText(int32_t index) {
    if (frame == nullptr) return;
    // Changes that arrived earlier must not overwrite this text at the next idle.
    applyPendingChanges();
    entryTarget = index;
    char text[kDisplaySize] = {};
    plugin.getParamDisplay(index, text);
    text[kDisplaySize - 1] = '\0';
    valueBox->setText(text);
}

void SynthEditor::valueChanged(GuiDrawContext* /*context*/, GuiControl* control) {
    if (control == nullptr) return;
    const int32_t tag = control->getTag();
    if (tag == kValueBoxTag) {
        // Typed text is dropped until a slider or knob click has chosen a target.
        if (entryTarget == -1) return;
        char text[GuiTextEdit::kMaxTextLength + 1] = {};
        // One byte beyond the text edit's maximum length, for the terminator.
        static_cast<GuiTextEdit*>(control)->getText(text, int32_t(sizeof text));
        plugin.string2Parameter(entryTarget, text);
        return;
    }
    if (tag == kPolyphonyUpTag || tag == kPolyphonyDownTag) {
        // The release reports 0: only the press steps.
        if (control->getValue() != 1.0f) return;
        if (tag == kPolyphonyUpTag)
            synth.increaseVoiceLimit();
        else
            synth.decreaseVoiceLimit();
        // Changing the voice limit may report back through setParameter; applying those changes
        // first keeps the next idle from overwriting the polyphony text shown here.
        if (frame == nullptr || valueBox == nullptr) return;
        applyPendingChanges();
        char text[kDisplaySize] = {};
        plugin.getParamDisplay(Polyphony, text);
        text[kDisplaySize - 1] = '\0';
        valueBox->setText(text);
        return;
    }
    // Every other control sets its parameter directly from the control's value, as an automated
    // change.
    plugin.setParameterAutomated(tag, control->getValue());
}

// The text and the entry target are set before the base class handles the press, so the value box
// names this parameter from the first click on.
void SynthVSlider::mouse(GuiDrawContext* context, GuiPoint& where) {
    if (editor != nullptr) editor->showParamText(getTag());
    GuiVerticalSlider::mouse(context, where);
}

void SynthHSlider::mouse(GuiDrawContext* context, GuiPoint& where) {
    if (editor != nullptr) editor->showParamText(getTag());
    GuiHorizontalSlider::mouse(context, where);
}

void SynthKnob::mouse(GuiDrawContext* context, GuiPoint& where) {
    if (editor != nullptr) editor->showParamText(getTag());
    GuiKnob::mouse(context, where);
}

SynthEditorPort::SynthEditorPort(PluginBase& effect, SynthEditorTarget& synth)
    : synthEditor(std::make_unique<SynthEditor>(effect, synth)) {}

static_assert(sizeof(ERect) == sizeof(GuiEditorRect) && offsetof(ERect, right) == offsetof(GuiEditorRect, right),
              "the editor rectangle is handed to the host as it is");

// The host receives the editor's own rectangle, reinterpreted in place, so it stays valid only
// while the editor exists.
bool SynthEditorPort::getRect(ERect** rect) {
    if (rect == nullptr) return false;
    GuiEditorRect* own = nullptr;
    synthEditor->getRect(&own);
    *rect = reinterpret_cast<ERect*>(own);
    return true;
}

bool SynthEditorPort::open(void* parentWindow) { return synthEditor->open(parentWindow); }

void SynthEditorPort::close() { synthEditor->close(); }

void SynthEditorPort::idle() { synthEditor->idle(); }

// -1 from the editor means the key was not handled; the host is told false in that case.
bool SynthEditorPort::keyDown(VstKeyCode& key) {
    GuiKeyCode code{key.character, key.virt, key.modifier};
    return synthEditor->onKeyDown(code) != -1;
}

bool SynthEditorPort::keyUp(VstKeyCode& key) {
    GuiKeyCode code{key.character, key.virt, key.modifier};
    return synthEditor->onKeyUp(code) != -1;
}

// A nonzero result from the editor counts as success.
bool SynthEditorPort::setKnobMode(int32_t mode) { return synthEditor->setKnobMode(mode) != 0; }

}  // namespace morvel
