/*
 * Hosts one VST 2 module in process. load() opens the library, finds its entry point and calls it
 * with a static callback. It then stores itself in the effect's user field, so later plug-in calls
 * reach answer() on the right instance. answer() records every call under a mutex and replies from
 * HostOptions. dispatch() is the single route into the plug-in's dispatcher and turns into a no-op
 * once effClose has gone out. Processing calls advance a VstTimeInfo that audioMasterGetTime hands
 * back by address.
 */
#include "host/plugin_host.h"

#include <dlfcn.h>
#include <link.h>

#include <algorithm>
#include <cstddef>
#include <cstring>

namespace morvel::host {

namespace {

// The entry point runs before the plug-in knows its AEffect's `user` field, so
// calls made during it find their host here.
thread_local PluginHost* tLoadingHost = nullptr;

using EntryPoint = AEffect* (*)(audioMasterCallback);

// dlsym also searches the module's dependencies; an entry point found there
// (a `main` of some other library) is not the plug-in's.
void* findEntry(void* library, const char* name) {
    // The symbol is accepted only when dladdr places it in the same file as the library's own
    // link-map entry; a match by name alone could come from a dependency.
    void* symbol = dlsym(library, name);
    if (!symbol) return nullptr;
    Dl_info info{};
    link_map* map = nullptr;
    if (dladdr(symbol, &info) == 0 || dlinfo(library, RTLD_DI_LINKMAP, &map) != 0 || !map) return nullptr;
    if (!info.dli_fname || !map->l_name || std::strcmp(info.dli_fname, map->l_name) != 0) return nullptr;
    return symbol;
}

// Every text query reads into a buffer of this size and forces its last byte to zero.
constexpr std::size_t kTextSize = 256;  // generous: plug-ins overrun the nominal lengths

}  // namespace

PluginHost::PluginHost(const HostOptions& options) : options_(options) {
    timeInfo_.sampleRate = options_.sampleRate;
    timeInfo_.tempo = options_.tempo;
    timeInfo_.timeSigNumerator = 4;
    timeInfo_.timeSigDenominator = 4;
    // The transport starts at sample 0, playing, in 4/4, with tempo and musical position marked
    // valid.
    timeInfo_.flags = kVstTempoValid | kVstTransportPlaying | kVstPpqPosValid;
}

PluginHost::~PluginHost() {
    // close() goes through dispatch, so a plug-in that is already closed is not closed twice; only
    // then is the library unloaded.
    close();
    if (library_) dlclose(library_);
}

std::unique_ptr<PluginHost> PluginHost::load(const std::string& path, std::string& error,
                                             const HostOptions& options) {
    error.clear();
    void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        const char* reason = dlerror();
        error = "cannot open " + path + ": " + (reason ? reason : "unknown reason");
        return nullptr;
    }
    void* entry = findEntry(library, "VSTPluginMain");
    if (!entry) entry = findEntry(library, "main");
    if (!entry) {
        dlclose(library);
        error = path + " has no VSTPluginMain or main entry point";
        return nullptr;
    }

    // The host owns the library from here on, so the early returns below unload it through the
    // destructor. effect_ is still null at that point, so no effClose is sent.
    std::unique_ptr<PluginHost> host(new PluginHost(options));
    host->library_ = library;
    // The previous loading host is saved and restored, so a load nested inside another load on the
    // same thread hands each callback the host it belongs to.
    PluginHost* const outer = tLoadingHost;
    tLoadingHost = host.get();
    AEffect* effect = reinterpret_cast<EntryPoint>(entry)(&PluginHost::callback);
    tLoadingHost = outer;

    if (!effect) {
        error = "the plug-in refused to start (entry point returned null)";
        return nullptr;
    }
    // Whatever came back is not a record we can safely call into, not even to close it.
    if (effect->magic != kEffectMagic) {
        error = "not a VST 2 plug-in (bad magic)";
        return nullptr;
    }
    effect->user = host.get();
    host->effect_ = effect;
    return host;
}

intptr_t PluginHost::callback(AEffect* effect, int32_t opcode, int32_t index, intptr_t value, void* ptr,
                              float opt) {
    // Calls carrying an effect whose user field is set go to that host. Calls made before load()
    // sets it, including from the entry point, fall back to the host loading on this thread. With
    // neither, the answer is 0.
    PluginHost* host = (effect && effect->user) ? static_cast<PluginHost*>(effect->user) : tLoadingHost;
    return host ? host->answer(opcode, index, value, ptr, opt) : 0;
}

intptr_t PluginHost::answer(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt) {
    // Only audioMasterCanDo carries text; other calls record an empty string.
    const char* text = (opcode == audioMasterCanDo && ptr) ? static_cast<const char*>(ptr) : "";
    {
        const std::lock_guard<std::mutex> lock(callsMutex_);
        // Calls beyond callLimit are counted in droppedCalls_ but not stored, which bounds memory
        // in long runs.
        if (calls_.size() < options_.callLimit)
            calls_.push_back(HostCall{opcode, index, value, opt, text});
        else
            ++droppedCalls_;
    }

    switch (opcode) {
        case audioMasterVersion: return options_.versionAnswer;
        // The plug-in gets the address of the member timeInfo_ itself, so it sees later tempo and
        // position changes without asking again.
        case audioMasterGetTime: return options_.sendsTimeInfo ? reinterpret_cast<intptr_t>(&timeInfo_) : 0;
        case audioMasterCanDo:
            if (std::strcmp(text, "sendVstTimeInfo") == 0) return options_.sendsTimeInfo ? 1 : 0;
            if (std::strcmp(text, "receiveVstMidiEvent") == 0 || std::strcmp(text, "sendVstMidiEvent") == 0)
                return 1;
            return 0;
        case audioMasterGetSampleRate: return static_cast<intptr_t>(options_.sampleRate);
        case audioMasterGetBlockSize: return options_.blockSize;
        case audioMasterWantMidi: return 1;
        case audioMasterAutomate: return 0;
        case audioMasterBeginEdit: return 1;
        case audioMasterEndEdit: return 1;
        case audioMasterIdle: return 0;
        case audioMasterUpdateDisplay: return 1;
        case audioMasterGetCurrentProcessLevel: return options_.processLevel;
        default: return 0;
    }
}

intptr_t PluginHost::dispatch(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt) {
    AEffect* const effect = effect_;
    if (!effect) return 0;
    // effect_ is cleared before the dispatcher runs, because after effClose the record is no
    // longer the host's to touch; every later call then returns 0.
    if (opcode == effClose) effect_ = nullptr;  // the plug-in deletes the record
    return effect->dispatcher(effect, opcode, index, value, ptr, opt);
}

void PluginHost::start(float sampleRate, int32_t blockSize) {
    options_.sampleRate = sampleRate;
    options_.blockSize = blockSize;
    timeInfo_.sampleRate = sampleRate;
    // The order is open, then sample rate, then block size, then switching the effect on.
    dispatch(effOpen);
    dispatch(effSetSampleRate, 0, 0, nullptr, sampleRate);
    dispatch(effSetBlockSize, 0, blockSize);
    dispatch(effMainsChanged, 0, 1);
}

void PluginHost::sendMidi(const std::vector<VstMidiEvent>& events) {
    midiEvents_ = events;
    // At least two pointer slots are allocated even for zero or one event. The pointers aim into
    // midiEvents_, the host's own copy, which keeps them valid until the next sendMidi replaces
    // it.
    const std::size_t slots = std::max<std::size_t>(events.size(), 2);
    eventList_.assign(offsetof(VstEvents, events) + slots * sizeof(VstEvent*), 0);
    auto* list = reinterpret_cast<VstEvents*>(eventList_.data());
    list->numEvents = static_cast<int32_t>(events.size());
    VstEvent** pointers = list->events;
    for (std::size_t i = 0; i < midiEvents_.size(); ++i)
        pointers[i] = reinterpret_cast<VstEvent*>(&midiEvents_[i]);
    sendEvents(list);
}

void PluginHost::sendEvents(VstEvents* events) { dispatch(effProcessEvents, 0, 0, events); }

void PluginHost::processReplacing(float* left, float* right, int32_t frames) {
    if (!effect_ || !effect_->processReplacing) return;
    float* outputs[2] = {left, right};
    float* inputs[2] = {nullptr, nullptr};
    effect_->processReplacing(effect_, inputs, outputs, frames);
    advanceTime(frames);
}

void PluginHost::process(float* left, float* right, int32_t frames) {
    if (!effect_ || !effect_->process) return;
    float* outputs[2] = {left, right};
    float* inputs[2] = {nullptr, nullptr};
    effect_->process(effect_, inputs, outputs, frames);
    advanceTime(frames);
}

void PluginHost::advanceTime(int32_t frames) {
    if (frames <= 0) return;
    timeInfo_.samplePos += frames;
    // The musical position is derived from the sample count, so a tempo change rescales the whole
    // position. At 44100 Hz and 120 bpm, 44100 frames give 1 second, which is 2 quarter notes.
    timeInfo_.ppqPos = timeInfo_.samplePos / timeInfo_.sampleRate * timeInfo_.tempo / 60.0;
}

void PluginHost::setParameter(int32_t index, float value) {
    if (effect_ && effect_->setParameter) effect_->setParameter(effect_, index, value);
}

float PluginHost::getParameter(int32_t index) {
    return (effect_ && effect_->getParameter) ? effect_->getParameter(effect_, index) : 0.0f;
}

std::string PluginHost::textQuery(int32_t opcode, int32_t index, intptr_t value) {
    char text[kTextSize] = {};
    dispatch(opcode, index, value, text);
    // The last byte is zeroed even if the plug-in wrote past its nominal length, so the string
    // always ends inside the buffer.
    text[kTextSize - 1] = '\0';
    return text;
}

std::string PluginHost::paramName(int32_t index) { return textQuery(effGetParamName, index); }
std::string PluginHost::paramLabel(int32_t index) { return textQuery(effGetParamLabel, index); }
std::string PluginHost::paramDisplay(int32_t index) { return textQuery(effGetParamDisplay, index); }
std::string PluginHost::programName() { return textQuery(effGetProgramName); }
std::string PluginHost::programNameIndexed(int32_t index) { return textQuery(effGetProgramNameIndexed, index); }
std::string PluginHost::effectName() { return textQuery(effGetEffectName); }
std::string PluginHost::vendorString() { return textQuery(effGetVendorString); }
std::string PluginHost::productString() { return textQuery(effGetProductString); }

bool PluginHost::string2Parameter(int32_t index, const std::string& text) {
    // A null-terminated copy is handed over, so the plug-in receives a writable C string.
    std::vector<char> copy(text.begin(), text.end());
    copy.push_back('\0');
    return dispatch(effString2Parameter, index, 0, copy.data()) != 0;
}

int32_t PluginHost::canDo(const std::string& text) {
    std::vector<char> copy(text.begin(), text.end());
    copy.push_back('\0');
    return static_cast<int32_t>(dispatch(effCanDo, 0, 0, copy.data()));
}

void PluginHost::setTempo(double bpm) {
    options_.tempo = bpm;
    timeInfo_.tempo = bpm;
}

void PluginHost::setSendsTimeInfo(bool yes) { options_.sendsTimeInfo = yes; }

void PluginHost::clearCalls() {
    const std::lock_guard<std::mutex> lock(callsMutex_);
    calls_.clear();
    droppedCalls_ = 0;
}

std::size_t PluginHost::countCalls(int32_t opcode) const {
    // Counts only the calls that were stored; calls dropped beyond callLimit are not included.
    return static_cast<std::size_t>(
        std::count_if(calls_.begin(), calls_.end(), [opcode](const HostCall& call) { return call.opcode == opcode; }));
}

void PluginHost::close() { dispatch(effClose); }

VstMidiEvent midiEvent(int32_t deltaFrames, uint8_t status, uint8_t data1, uint8_t data2) {
    VstMidiEvent event{};
    event.type = kVstMidiType;
    // byteSize is set to the struct's size, so a receiver can check which event layout it was
    // given.
    event.byteSize = sizeof(VstMidiEvent);
    event.deltaFrames = deltaFrames;
    event.midiData[0] = static_cast<char>(status);
    event.midiData[1] = static_cast<char>(data1);
    event.midiData[2] = static_cast<char>(data2);
    return event;
}

std::string fourCharText(int32_t code) {
    std::string text;
    // Bytes are taken from the most significant down, so they read in the order the code is
    // written; a code with bytes 0x41, 0x42, 0x01, 0x43 reads "AB?C".
    for (int shift = 24; shift >= 0; shift -= 8) {
        const char c = static_cast<char>((code >> shift) & 0xFF);
        text += (c >= 32 && c < 127) ? c : '?';
    }
    return text;
}

}  // namespace morvel::host
