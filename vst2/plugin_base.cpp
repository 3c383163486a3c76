/*
 * Implements the plug-in side of the VST 2 C interface. The constructor fills the AEffect record
 * the host holds; its function pointers are free functions that recover the PluginBase from
 * effect->object and forward to members. dispatcher turns each opcode into a member call,
 * narrowing pointer-sized host values and passing text buffers through. The default name and text
 * members here leave an empty string. Calls back to the host go through callHost with this
 * instance's record. The record lives inside the object, so it stays valid from construction until
 * effClose deletes it.
 */
#include "vst2/plugin_base.h"

#include <cmath>
#include <cstring>

#include "vst2/text_format.h"

namespace morvel {

namespace {

// object is set to this in the constructor; a null effect yields null, and each entry point then
// does nothing.
PluginBase* owner(AEffect* effect) {
    return effect ? static_cast<PluginBase*>(effect->object) : nullptr;
}

intptr_t dispatchEntry(AEffect* effect, int32_t opcode, int32_t index, intptr_t value, void* ptr,
                       float opt) {
    PluginBase* self = owner(effect);
    if (!self) return 0;
    // close runs through the ordinary dispatcher first, so its cleanup sees a live object; only
    // then is the object deleted.
    if (opcode == effClose) {
        // The record lives inside the effect: after this the host's pointer is gone.
        self->dispatcher(effClose, index, value, ptr, opt);
        delete self;
        return 1;
    }
    return self->dispatcher(opcode, index, value, ptr, opt);
}

void processEntry(AEffect* effect, float** inputs, float** outputs, int32_t frames) {
    if (PluginBase* self = owner(effect)) self->process(inputs, outputs, frames);
}

void processReplacingEntry(AEffect* effect, float** inputs, float** outputs, int32_t frames) {
    if (PluginBase* self = owner(effect)) self->processReplacing(inputs, outputs, frames);
}

void setParameterEntry(AEffect* effect, int32_t index, float value) {
    if (PluginBase* self = owner(effect)) self->setParameter(index, value);
}

// Without an instance the host reads 0.0.
float getParameterEntry(AEffect* effect, int32_t index) {
    PluginBase* self = owner(effect);
    return self ? self->getParameter(index) : 0.0f;
}

// Host values arrive as pointer-sized integers; one outside the 32-bit range
// saturates instead of wrapping onto a valid index.
int32_t toInt32(intptr_t value) {
    // A plain cast would wrap 2^32 + 3 to 3, a plausible index; here it becomes INT32_MAX.
    if (value > INT32_MAX) return INT32_MAX;
    if (value < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(value);
}

// trunc(level x 32767); a level that is not finite reads as silence.
intptr_t vuReading(float level) {
    // A level of 0.5 gives 16383.5, truncated to 16383. A level above about 65538 in magnitude
    // passes the int32 range and also reads 0.
    const double scaled = static_cast<double>(level) * 32767.0;
    if (!std::isfinite(scaled) || std::fabs(scaled) > 2147483647.0) return 0;
    return static_cast<intptr_t>(scaled);
}

// The key record a host describes with (index, value, opt).
VstKeyCode keyCode(int32_t index, intptr_t value, float opt) {
    VstKeyCode key{};
    key.character = index;
    // virt keeps the low byte of value. A modifier outside 0..255, NaN included since it fails
    // both comparisons, becomes 0.
    key.virt = static_cast<unsigned char>(value);
    key.modifier = (opt >= 0.0f && opt < 256.0f) ? static_cast<unsigned char>(opt) : 0;
    return key;
}

void clearText(char* text) {
    if (text) text[0] = '\0';
}

}  // namespace

PluginBase::PluginBase(audioMasterCallback hostCallback, int32_t numPrograms, int32_t numParams)
    : hostCallback(hostCallback), numPrograms(numPrograms), numParams(numParams), cEffect{} {
    cEffect.magic = kEffectMagic;
    cEffect.dispatcher = dispatchEntry;
    cEffect.process = processEntry;
    cEffect.setParameter = setParameterEntry;
    cEffect.getParameter = getParameterEntry;
    cEffect.numPrograms = numPrograms;
    cEffect.numParams = numParams;
    cEffect.numInputs = 1;
    cEffect.numOutputs = 2;
    cEffect.flags = 0;
    cEffect.reserved1 = 0;
    cEffect.reserved2 = 0;
    cEffect.initialDelay = 0;
    cEffect.realQualities = 0;
    cEffect.offQualities = 0;
    cEffect.ioRatio = 1.0f;
    // owner() reads this pointer back in every entry point, so it must be set before the record
    // reaches the host.
    cEffect.object = this;
    cEffect.user = nullptr;
    cEffect.uniqueID = fourCharCode('N', 'o', 'E', 'f');
    cEffect.version = 1;
    // flags start at 0; setFlag and registerEditor set bits such as the editor flag later.
    cEffect.processReplacing = processReplacingEntry;
}

PluginBase::~PluginBase() = default;

intptr_t PluginBase::dispatcher(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt) {
    // ptr is a text buffer only for the naming and string opcodes; for the rest this alias goes
    // unused.
    char* text = static_cast<char*>(ptr);
    switch (opcode) {
        case effOpen: open(); return 0;
        case effClose: close(); return 0;
        // The upper bound is checked on the full host value before narrowing; a negative value
        // gets through here and setProgram rejects it.
        case effSetProgram: if (value < numPrograms) setProgram(toInt32(value)); return 0;
        case effGetProgram: return getProgram();
        case effSetProgramName: setProgramName(text); return 0;
        case effGetProgramName: getProgramName(text); return 0;
        case effGetParamLabel: getParamLabel(index, text); return 0;
        case effGetParamDisplay: getParamDisplay(index, text); return 0;
        case effGetParamName: getParamName(index, text); return 0;
        case effGetVu: return vuReading(getVu());
        case effSetSampleRate: setSampleRate(opt); return 0;
        case effSetBlockSize: setBlockSize(toInt32(value)); return 0;
        // A non-zero value switches processing on through resume; zero calls suspend.
        case effMainsChanged: if (value) resume(); else suspend(); return 0;
        case effEditGetRect: return editor ? editor->getRect(static_cast<ERect**>(ptr)) : 0;
        case effEditOpen: return editor ? editor->open(ptr) : 0;
        case effEditClose: if (editor) editor->close(); return 0;
        case effEditIdle: if (editor) editor->idle(); return 0;
        case effIdentify: return fourCharCode('N', 'v', 'E', 'f');
        // index is reduced to a flag passed on to both chunk calls.
        case effGetChunk: return getChunk(static_cast<void**>(ptr), index != 0);
        case effSetChunk: return setChunk(ptr, toInt32(value), index != 0);
        case effEditDraw: case effEditMouse: case effEditKey: case effEditTop: case effEditSleep: return 0;
        case effProcessEvents: return processEvents(static_cast<VstEvents*>(ptr));
        case effCanBeAutomated: return canParameterBeAutomated(index);
        case effString2Parameter: return string2Parameter(index, text);
        case effGetNumProgramCategories: return 1;
        case effGetProgramNameIndexed: return getProgramNameIndexed(toInt32(value), index, text);
        case effCopyProgram: return copyProgram(index);
        // Connection notices are answered 1 whatever the member does with them.
        case effConnectInput: inputConnected(index, value != 0); return 1;
        case effConnectOutput: outputConnected(index, value != 0); return 1;
        case effGetInputProperties: return getInputProperties(index, static_cast<VstPinProperties*>(ptr));
        case effGetOutputProperties: return getOutputProperties(index, static_cast<VstPinProperties*>(ptr));
        case effGetPlugCategory: return getPlugCategory();
        case effGetCurrentPosition: case effGetDestinationBuffer: return 0;
        case effOfflineNotify: return offlineNotify(ptr, toInt32(value), index != 0);
        case effOfflinePrepare: return offlinePrepare(ptr, toInt32(value));
        case effOfflineRun: return offlineRun(ptr, toInt32(value));
        case effProcessVarIo: return processVariableIo(ptr);
        // The protocol packs the input arrangement into value and the output one into ptr.
        case effSetSpeakerArrangement: return setSpeakerArrangement(reinterpret_cast<void*>(value), ptr);
        case effSetBlockSizeAndSampleRate: setBlockSizeAndSampleRate(toInt32(value), opt); return 1;
        case effSetBypass: return setBypass(value != 0);
        case effGetEffectName: return getEffectName(text);
        case effGetErrorText: return getErrorText(text);
        case effGetVendorString: return getVendorString(text);
        case effGetProductString: return getProductString(text);
        case effGetVendorVersion: return getVendorVersion();
        case effVendorSpecific: return vendorSpecific(index, value, ptr, opt);
        case effCanDo: return canDo(text);
        case effGetTailSize: case effIdle: case effGetIcon: return 0;
        case effSetViewPosition: return setViewPosition(index, toInt32(value));
        case effGetParameterProperties: return getParameterProperties(index, ptr);
        // A non-zero answer to this opcode means keys are not needed, hence the negation.
        case effKeysRequired: return !keysRequired();
        case effGetVstVersion: return getVstVersion();
        // Key opcodes are rebuilt into a VstKeyCode and answered 0 when no editor is registered.
        case effEditKeyDown: { VstKeyCode key = keyCode(index, value, opt); return editor ? editor->keyDown(key) : 0; }
        case effEditKeyUp: { VstKeyCode key = keyCode(index, value, opt); return editor ? editor->keyUp(key) : 0; }
        case effSetEditKnobMode: return editor ? editor->setKnobMode(toInt32(value)) : 0;
        case effGetMidiProgramName: case effGetMidiProgramCategory: case effHasMidiProgramsChanged: return 0;
        case effGetMidiKeyName: case effBeginSetProgram: case effEndSetProgram: return 0;
        // -1 reports that no MIDI program is current.
        case effGetCurrentMidiProgram: return -1;
        case effGetSpeakerArrangement: getSpeakerArrangement(reinterpret_cast<void**>(value), static_cast<void**>(ptr)); return 0;
        case effShellGetNextPlugin: case effStartProcess: case effStopProcess: return 0;
        case effSetPanLaw: case effBeginLoadBank: case effBeginLoadPreset: return 0;
        // The total sample count is echoed back unchanged.
        case effSetTotalSampleToProcess: return value;
        default: return 0;
    }
}

// The value is applied first, then the host gets audioMasterAutomate with the same index and
// value.
void PluginBase::setParameterAutomated(int32_t index, float value) {
    setParameter(index, value);
    callHost(audioMasterAutomate, index, 0, nullptr, value);
}

void PluginBase::setProgram(int32_t program) {
    // An out-of-range number leaves curProgram unchanged.
    if (program >= 0 && program < numPrograms) curProgram = program;
}

void PluginBase::getProgramName(char* name) { clearText(name); }
void PluginBase::getParamLabel(int32_t, char* label) { clearText(label); }
void PluginBase::getParamDisplay(int32_t, char* text) { clearText(text); }
void PluginBase::getParamName(int32_t, char* text) { clearText(text); }

// NaN, infinities, zero and negative rates are ignored, and the previous rate stays.
void PluginBase::setSampleRate(float rate) {
    if (std::isfinite(rate) && rate > 0.0f) sampleRate = rate;
}

void PluginBase::setBlockSizeAndSampleRate(int32_t size, float rate) {
    // The block size is stored as given; the rate is filtered the same way as in setSampleRate.
    blockSize = size;
    if (std::isfinite(rate) && rate > 0.0f) sampleRate = rate;
}

bool PluginBase::getSpeakerArrangement(void** input, void** output) {
    // Both slots are cleared and false returned, so no arrangement is offered.
    if (input) *input = nullptr;
    if (output) *output = nullptr;
    return false;
}

void PluginBase::setFlag(int32_t flag, bool state) {
    // Sets or clears bits in the record's flags, which the host reads directly.
    if (state)
        cEffect.flags |= flag;
    else
        cEffect.flags &= ~flag;
}

void PluginBase::registerEditor(EditorInterface* newEditor) {
    // reset releases any previous editor. Passing null clears both the editor and
    // effFlagsHasEditor.
    editor.reset(newEditor);
    setFlag(effFlagsHasEditor, newEditor != nullptr);
}

intptr_t PluginBase::callHost(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt) {
    // With no host callback, every query answers 0, and the helpers below turn that into their
    // fallbacks.
    return hostCallback ? hostCallback(&cEffect, opcode, index, value, ptr, opt) : 0;
}

intptr_t PluginBase::hostVersion() {
    // A host answering 0 is treated as version 1.
    const intptr_t version = callHost(audioMasterVersion);
    return version != 0 ? version : 1;
}

void PluginBase::hostIdle() { callHost(audioMasterIdle); }

void PluginBase::wantEvents(int32_t filter) { callHost(audioMasterWantMidi, 0, filter); }

VstTimeInfo* PluginBase::getTimeInfo(int32_t mask) {
    // The host's pointer-sized answer is reinterpreted as the time record; an answer of 0 gives
    // null.
    return reinterpret_cast<VstTimeInfo*>(callHost(audioMasterGetTime, 0, mask));
}

intptr_t PluginBase::canHostDo(const char* text) {
    return callHost(audioMasterCanDo, 0, 0, const_cast<char*>(text));
}

int32_t PluginBase::getCurrentProcessLevel() {
    return static_cast<int32_t>(callHost(audioMasterGetCurrentProcessLevel));
}

intptr_t PluginBase::beginEdit(int32_t index) { return callHost(audioMasterBeginEdit, index); }
intptr_t PluginBase::endEdit(int32_t index) { return callHost(audioMasterEndEdit, index); }

float PluginBase::hostSampleRate() {
    const intptr_t rate = callHost(audioMasterGetSampleRate);
    // Only a positive answer overwrites the stored rate; otherwise the last known rate is
    // returned.
    if (rate > 0) sampleRate = static_cast<float>(rate);
    return sampleRate;
}

int32_t PluginBase::hostBlockSize() {
    const intptr_t size = callHost(audioMasterGetBlockSize);
    // toInt32 saturates an oversized answer before it is stored.
    if (size > 0) blockSize = toInt32(size);
    return blockSize;
}

void PluginBase::decibelToText(float gain, char* text) { morvel::decibelToText(gain, text); }
// Conversions from sample counts use the stored sampleRate, so they follow whatever setSampleRate,
// setBlockSizeAndSampleRate or hostSampleRate last stored.
void PluginBase::hertzToText(float samples, char* text) { morvel::hertzToText(samples, sampleRate, text); }
void PluginBase::millisecondsToText(float samples, char* text) {
    morvel::millisecondsToText(samples, sampleRate, text);
}
void PluginBase::floatToText(float value, char* text) { morvel::floatToText(value, text); }
void PluginBase::integerToText(int32_t value, char* text) { morvel::integerToText(value, text); }

}  // namespace morvel
