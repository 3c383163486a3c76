// The plug-in's editor window: the layout table built into a frame, the
// routing of control changes to the effect, and the way parameter changes
// made anywhere (host, MIDI, learning, the editor itself) reach the screen.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "params/param_id.h"
#include "toolkit/gui_controls.h"
#include "toolkit/gui_editor_base.h"
#include "vst2/editor_probe.h"
#include "vst2/plugin_base.h"

namespace morvel {

// What the editor needs of the synthesizer beyond the generic effect layer.
class SynthEditorTarget {
public:
    // One voice more or less (1..127), without telling the host.
    virtual void increaseVoiceLimit() = 0;
    virtual void decreaseVoiceLimit() = 0;
    // MIDI learn state: armed, and the index touched since arming
    // (NoController when nothing has been).
    virtual bool learnArmed() const = 0;
    virtual int32_t learnTarget() const = 0;

protected:
    ~SynthEditorTarget() = default;
};

class SynthEditor : public GuiEditorBase, public ControlListener {
public:
    SynthEditor(PluginBase& effect, SynthEditorTarget& synth);
    ~SynthEditor() override;

    // Builds the frame from the layout table with the effect's current values.
    // False (and nothing built) when no window can be made: no display, or
    // the parent is not a window.
    bool open(void* parentWindow) override;
    void close() override;
    // Applies the parameter changes handed over since the last pass, then
    // the toolkit's idle (platform events, redraw of what changed).
    void idle() override;
    // The effect's notification after every setParameter, from any thread.
    // Lock-free and allocation-free: it only marks the index as changed and
    // publishes it as the latest change; the user-interface thread applies
    // it at its next idle pass (or before it writes the value box itself).
    void setParameter(int32_t index, float value) override;

    void valueChanged(GuiDrawContext* context, GuiControl* control) override;

    // A click on a slider or knob: typed values go to `index` from now on,
    // and the value box shows its value.
    void showParamText(int32_t index);

    int32_t getEntryTarget() const { return entryTarget; }
    GuiTextEdit* getValueBox() const { return valueBox; }
    // The control carrying `tag` while open, else null.
    GuiControl* controlForTag(int32_t tag) const;

    // The test hook handed to a host through the vendor-specific opcode.
    const MorvelEditorProbe* probe();

private:
    // Forwards the toolkit's edit gestures and idle callback to the host.
    class HostLink : public GuiEditorEffect {
    public:
        explicit HostLink(PluginBase& owner) : effect(owner) {}
        void beginEdit(int32_t index) override { effect.beginEdit(index); }
        void endEdit(int32_t index) override { effect.endEdit(index); }
        void hostIdle() override { effect.hostIdle(); }

    private:
        PluginBase& effect;
    };

    void buildFrame();
    // User-interface thread: brings controls and the value box up to date
    // with the changes published by setParameter.
    void applyPendingChanges();
    void refreshControl(int32_t index);
    void showChangeText(int32_t index);
    void forgetPendingChanges();

    HostLink hostLink;
    PluginBase& plugin;
    SynthEditorTarget& synth;
    int32_t entryTarget = -1;
    GuiTextEdit* valueBox = nullptr;
    GuiControl* controls[kNumParams] = {};

    // Hand-over from any thread to the user-interface thread.
    std::atomic<bool> changed[kNumParams] = {};
    std::atomic<int32_t> lastChanged{-1};
    std::atomic<uint32_t> changeSequence{0};
    uint32_t appliedSequence = 0;

    MorvelEditorProbe probeRecord{};
};

// The object the effect registers with its dispatcher: it owns the editor and
// translates the host's records.
class SynthEditorPort : public EditorInterface {
public:
    SynthEditorPort(PluginBase& effect, SynthEditorTarget& synth);
    SynthEditor& editor() { return *synthEditor; }

    bool getRect(ERect** rect) override;
    bool open(void* parentWindow) override;
    void close() override;
    void idle() override;
    // True when a control used the key (the frame answered other than -1).
    bool keyDown(VstKeyCode& key) override;
    bool keyUp(VstKeyCode& key) override;
    bool setKnobMode(int32_t mode) override;

private:
    std::unique_ptr<SynthEditor> synthEditor;
};

}  // namespace morvel
