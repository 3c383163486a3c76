// The one routine behind both audio callbacks: strictly sample by sample, so
// every event lands on its own sample and a block of n samples renders exactly
// like n blocks of one.
#include "plugin/synth_effect.h"

namespace morvel {

namespace {
constexpr int32_t kFilterUpdateInterval = 4;  // voice cutoffs move every fourth sample
constexpr int32_t kTempoCheckInterval = 128;  // the host is asked for its tempo this often
}  // namespace

// Both host callbacks write the block; neither adds to what the host left there.
void SynthEffect::process(float** /*inputs*/, float** outputs, int32_t frames) { renderBlock(outputs, frames); }

void SynthEffect::processReplacing(float** /*inputs*/, float** outputs, int32_t frames) {
    renderBlock(outputs, frames);
}

void SynthEffect::chooseLineGrowth() {
    const bool realTime = linePreparer.running() && getCurrentProcessLevel() != kVstProcessLevelOffline;
    crossDelay.setPreparer(realTime ? &linePreparer : nullptr);
}

void SynthEffect::pollHostTempo() {
    lastTimeInfo = getTimeInfo(kVstTempoValid);
    if (!lastTimeInfo || !crossDelay.setHostTempo(lastTimeInfo->tempo)) return;
    chooseLineGrowth();
    crossDelay.grow();
    crossDelay.reapplyLengths(true);
}

// Strictly sample by sample in effect: events are handed over only where a
// run starts, and a run never passes the sample an event falls due on. Within
// a run the voices go first, then each voice's network over the whole run,
// then the bus effects sample by sample; nothing the voices or networks do
// reads what a later step of the same sample writes.
void SynthEffect::renderBlock(float** outputs, int32_t frames) {
    if (!outputs || frames <= 0) return;
    // A host that passes only one channel still gets it, with events and timing intact.
    float* left = outputs[0];
    float* right = outputs[1];
    handover.enterBlock();
    takeHandedOver();
    for (int32_t start = 0; start < frames;) {
        events.drainDue([this](const VstMidiEvent& event) { handleMidiMessage(event); });
        int32_t length = frames - start;
        if (length > VoiceRun::kMaxLength) length = VoiceRun::kMaxLength;
        const int32_t untilDue = events.framesUntilDue();
        if (untilDue < length) length = untilDue + 1;
        renderVoiceRun(length);
        events.skipFrames(length - 1);
        mixVoiceRun(length);
        renderBus(left ? left + start : nullptr, right ? right + start : nullptr, length);
        start += length;
    }
}

void SynthEffect::renderVoiceRun(int32_t length) {
    for (int32_t j = 0; j < length; ++j) {
        voices.updateVibrato();
        const VoiceEngine::RenderedVoices& rendered = voices.renderActiveVoices(filterUpdateCountdown == 0);
        for (int32_t k = 0; k < rendered.count; ++k) {
            // A voice that ended on this sample still runs its network once.
            const int note = rendered.note[k] & (VoiceRun::kVoices - 1);  // always a note number
            run.input[note][j] = NetworkInput::of(rendered.sample[k], voices.toneAmpOut(note),
                                                  voices.attackAmpOut(note), voices.state(note) == QuickReleasing);
            run.length[note] = j + 1;
        }
        if (j == 0) {
            run.noteCount = rendered.count;
            for (int32_t k = 0; k < rendered.count; ++k) run.notes[k] = rendered.note[k];
        }
        if (filterUpdateCountdown == 0) filterUpdateCountdown = kFilterUpdateInterval;
        --filterUpdateCountdown;
        voices.advanceVibrato();
    }
}

// Voice by voice in note order: each sample's sum then adds the same values
// in the same order as adding every voice's output sample by sample would.
void SynthEffect::mixVoiceRun(int32_t length) {
    for (int32_t j = 0; j < 2 * length; ++j) run.mix[j] = 0.0f;
    networks.processRuns(run.notes, run.noteCount, run.input[0], VoiceRun::kMaxLength, run.length, run.mix);
}

void SynthEffect::renderBus(float* left, float* right, int32_t length) {
    for (int32_t j = 0; j < length; ++j) {
        float mixLeft = run.mix[2 * j];
        float mixRight = run.mix[2 * j + 1];
        if (tempoCheckCountdown == 0 && currentValue(XDelayOn) != 0.0f && tempoSyncOn()) pollHostTempo();

        output.applyMasterGain(mixLeft, mixRight);
        if (currentValue(XDelayOn) != 0.0f) crossDelay.process(mixLeft, mixRight, mixLeft, mixRight);
        if (output.distortionOn()) output.applyDistortion(mixLeft, mixRight);
        if (currentValue(ReverbOn) != 0.0f) reverb.process(mixLeft, mixRight, mixLeft, mixRight);
        output.applyPanning(mixLeft, mixRight);
        float outLeft, outRight;
        output.writeOutput(mixLeft, mixRight, outLeft, outRight);
        if (left) left[j] = outLeft;
        if (right) right[j] = outRight;

        if (tempoCheckCountdown == 0) tempoCheckCountdown = kTempoCheckInterval;
        --tempoCheckCountdown;
    }
}

}  // namespace morvel
