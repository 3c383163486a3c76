// The one routine behind both audio callbacks: strictly sample by sample, so
// every event lands on its own sample and a block of n samples renders exactly
// like n blocks of one.
#include "shell/synth_effect.h"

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

void SynthEffect::pollHostTempo() {
    lastTimeInfo = getTimeInfo(kVstTempoValid);
    if (!lastTimeInfo || !crossDelay.setHostTempo(lastTimeInfo->tempo)) return;
    crossDelay.grow();
    crossDelay.reapplyLengths(true);
}

void SynthEffect::renderBlock(float** outputs, int32_t frames) {
    if (!outputs || frames <= 0) return;
    // A host that passes only one channel still gets it, with events and timing intact.
    float* left = outputs[0];
    float* right = outputs[1];
    for (int32_t i = 0; i < frames; ++i) {
        mixLeft = mixRight = 0.0f;
        events.drainDue([this](const VstMidiEvent& event) { handleMidiMessage(event); });

        if (tempoCheckCountdown == 0 && currentValues[XDelayOn] != 0.0f && tempoSyncOn()) pollHostTempo();
        voices.updateVibrato();

        const bool filterUpdateDue = filterUpdateCountdown == 0;
        const VoiceEngine::RenderedVoices& rendered = voices.renderActiveVoices(filterUpdateDue);
        for (int32_t k = 0; k < rendered.count; ++k) {
            const int note = rendered.note[k];
            float l, r;
            // A voice that ended on this sample still runs its network once.
            networks.process(note, rendered.sample[k], voices.toneAmpOut(note), voices.attackAmpOut(note),
                             voices.state(note) == QuickReleasing, l, r);
            mixLeft += l;
            mixRight += r;
        }

        output.applyMasterGain(mixLeft, mixRight);
        if (currentValues[XDelayOn] != 0.0f) crossDelay.process(mixLeft, mixRight, mixLeft, mixRight);
        if (output.distortionOn()) output.applyDistortion(mixLeft, mixRight);
        if (currentValues[ReverbOn] != 0.0f) reverb.process(mixLeft, mixRight, mixLeft, mixRight);
        output.applyPanning(mixLeft, mixRight);
        float outLeft, outRight;
        output.writeOutput(mixLeft, mixRight, outLeft, outRight);
        if (left) left[i] = outLeft;
        if (right) right[i] = outRight;

        if (filterUpdateCountdown == 0) filterUpdateCountdown = kFilterUpdateInterval;
        --filterUpdateCountdown;
        if (tempoCheckCountdown == 0) tempoCheckCountdown = kTempoCheckInterval;
        --tempoCheckCountdown;
        voices.advanceVibrato();
    }
}

}  // namespace morvel
