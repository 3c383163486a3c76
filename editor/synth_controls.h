// The editor's slider and knob kinds: the toolkit's controls, except that a
// click first shows the parameter's value and makes it the target of typed values.
#pragma once

#include "toolkit/gui_controls.h"

namespace morvel {

class SynthEditor;

class SynthVSlider : public GuiVerticalSlider {
public:
    using GuiVerticalSlider::GuiVerticalSlider;
    void setEditor(SynthEditor* owner) { editor = owner; }
    void mouse(GuiDrawContext* context, GuiPoint& where) override;

private:
    SynthEditor* editor = nullptr;
};

class SynthHSlider : public GuiHorizontalSlider {
public:
    using GuiHorizontalSlider::GuiHorizontalSlider;
    void setEditor(SynthEditor* owner) { editor = owner; }
    void mouse(GuiDrawContext* context, GuiPoint& where) override;

private:
    SynthEditor* editor = nullptr;
};

class SynthKnob : public GuiKnob {
public:
    using GuiKnob::GuiKnob;
    void setEditor(SynthEditor* owner) { editor = owner; }
    void mouse(GuiDrawContext* context, GuiPoint& where) override;

private:
    SynthEditor* editor = nullptr;
};

}  // namespace morvel
