// Note life cycle: starting, releasing, stealing and ending voices, the
// sustain pedal, pressure and pitch bend.
#include "engine/voice_engine.h"

namespace morvel {

namespace {

constexpr float kLevelScale = 0.007874016f;     // MIDI units to gain, 1/127
constexpr float kOnsetStep = 0.041666668f;      // 1/24: the layer envelopes' onset
constexpr float kPitchBendScale = 0.0019134711f;  // 0x3AFACD70
constexpr float kPitchBendOffset = 0.87753785f;   // 0x3F60A652

bool isMidiByte(int value) { return value >= 0 && value <= 127; }

bool isReleased(EnvelopeState s) { return s == Releasing || s == RingingOut || s == QuickReleasing; }

}  // namespace

bool VoiceEngine::startNote(int note, int velocity) {
    if (!isNote(note) || !isMidiByte(velocity)) return false;
    const bool fresh = active_[note] == 0;
    registerNote(note);
    levelScale_[note] = kLevelScale;

    // Higher notes and softer velocities start with a lower cutoff sweep.
    const double frequency = noteFrequency_[note];
    const double keyFactor = 0.1 + 0.9 * (128 - note) * 0.0078125;
    const double velocityFactor = 0.01 + 0.99 * velocity * double(kLevelScale);

    toneBaseIncrement_[note] = attackBaseIncrement_[note] = float(double(phasePerHz_) * frequency);
    baseIncrementAsDouble_[note] = toneBaseIncrement_[note];
    // Every envelope restarts from where it is, so a retrigger never clicks.
    attackStart_[note] = adsrLevel_[note];
    toneAmpOnsetStart_[note] = ampOut_[note].tone;
    attackAmpOnsetStart_[note] = ampOut_[note].attack;
    ampDecaying_[note].tone = float(double(toneAmpMax_) - ampMin_.tone);
    ampDecaying_[note].attack = float(double(attackAmpMax_) - ampMin_.attack);
    cutoffDecaying_[note].tone =
        float((double(toneCutoffMax_) - toneCutoffMin_) * frequency * velocityFactor * keyFactor);
    cutoffFloor_[note].tone = float(frequency * toneCutoffMin_);
    cutoffDecaying_[note].attack =
        float((double(attackCutoffMax_) - attackCutoffMin_) * frequency * velocityFactor * keyFactor);
    cutoffFloor_[note].attack = float(frequency * attackCutoffMin_);

    state_[note] = Attacking;
    attackCount_[note] = decayCount_[note] = releaseCount_[note] = 0;
    quickReleaseCount_[note] = ringOutCount_[note] = 0;
    heldByPedal_[note] = 0;
    attackSlope_[note] = float((1.0 - attackStart_[note]) / attackLength_);
    decaySlope_[note] = float((1.0 - sustainLevel_) / decayLength_);
    toneAmpOnsetSlope_[note] = float((double(toneAmpMax_) - ampOut_[note].tone) * kOnsetStep);
    attackAmpOnsetSlope_[note] = float((double(attackAmpMax_) - ampOut_[note].attack) * kOnsetStep);

    if (!fresh) {
        // A retrigger glides from the level being played to the new velocity.
        const float now = levelNow(note);
        if (now != float(velocity)) {
            fillRamp(note, now, velocity);
            rampPosition_[note] = 0;
        } else {
            rampPosition_[note] = kRampSteps;
        }
    } else {
        // Oscillator phases deliberately carry on from the voice's last note.
        rampPosition_[note] = kRampSteps;
        filterStates_[note] = {};
    }
    levelRamp_[note][kRampSteps] = float(velocity);
    noteVelocity_[note] = float(velocity);
    active_[note] = 1;
    return fresh;
}

bool VoiceEngine::noteOn(int note, int velocity) {
    if (velocity == 0) {
        noteOff(note);
        return false;
    }
    return startNote(note, velocity);
}

void VoiceEngine::noteOff(int note) {
    if (active(note)) releaseNote(note);
}

void VoiceEngine::registerNote(int note) {
    if (active_[note]) {
        if (lastStolen_ == note) lastStolen_ = -1;
        if (previousStolen_ == note) previousStolen_ = -1;
        ring_.remove(note);
    }
    // The second test only matters for limits above 127: the ring holds 128.
    if (ring_.count() >= voiceLimit_ || ring_.count() >= AllocationRing::kSlots) stealOldestNote();
    ring_.append(note);
}

void VoiceEngine::stealOldestNote() {
    const int32_t oldest = ring_.oldestNote();
    // An empty ring (a limit of 0) has nothing to steal: the note is still
    // registered, so a limit of 0 behaves like a limit of 1.
    if (!isNote(oldest)) return;
    if (!isReleased(state_[oldest])) enterRelease(oldest);
    trackStolenNote(oldest);
    ring_.remove(oldest);
}

// At most two stolen notes fade at once: a third steal cuts the earliest
// of them short.
void VoiceEngine::trackStolenNote(int note) {
    if (isNote(previousStolen_)) {
        const int p = previousStolen_;
        if (active_[p] && state_[p] != RingingOut && state_[p] != QuickReleasing) {
            state_[p] = QuickReleasing;
            releaseStart_[p] = adsrLevel_[p];
        }
        previousStolen_ = -1;
    }
    if (isNote(lastStolen_)) previousStolen_ = lastStolen_;
    lastStolen_ = note;
}

void VoiceEngine::enterRelease(int note) {
    state_[note] = Releasing;
    releaseStart_[note] = adsrLevel_[note];
}

void VoiceEngine::endVoice(int note) {
    state_[note] = Finished;
    active_[note] = 0;
    adsrLevel_[note] = 0.0f;
    ring_.remove(note);
    if (lastStolen_ == note)
        lastStolen_ = -1;
    else if (previousStolen_ == note)
        previousStolen_ = -1;
}

void VoiceEngine::releaseNote(int note) {
    if (!isNote(note) || isReleased(state_[note])) return;
    if (sustainDown_) {
        heldByPedal_[note] = 1;
        return;
    }
    enterRelease(note);
}

void VoiceEngine::releaseSustainedNotes() {
    sustainDown_ = false;
    for (int n = 0; n < kVoices; ++n) {
        if (heldByPedal_[n]) releaseNote(n);
        heldByPedal_[n] = 0;
    }
}

void VoiceEngine::sustainPedal(int value) {
    if (value >= 65 && value <= 127)
        sustainDown_ = true;
    else if (value >= 0 && value <= 63)
        releaseSustainedNotes();
}

void VoiceEngine::fillRamp(int note, double from, double to) {
    for (int i = 0; i < kRampSteps; ++i) levelRamp_[note][i] = float(from + (to - from) * i * 0.015625);
}

// Pressure adds to the velocity, gliding there over 64 samples.
void VoiceEngine::rampLevel(int note, double target) {
    fillRamp(note, levelNow(note), target);
    levelRamp_[note][kRampSteps] = float(target);
    rampPosition_[note] = 0;
}

void VoiceEngine::polyPressure(int note, int value) {
    if (!aftertouch_ || !isNote(note) || !isMidiByte(value)) return;
    rampLevel(note, double(value) + noteVelocity_[note]);
}

void VoiceEngine::channelPressure(int value) {
    if (!aftertouch_ || !isMidiByte(value)) return;
    for (int n = 0; n < kVoices; ++n)
        if (active_[n]) rampLevel(n, double(value) + noteVelocity_[n]);
}

void VoiceEngine::pitchBend(int data2) {
    if (!isMidiByte(data2)) return;
    pitchBendFactor_ = float(data2 * double(kPitchBendScale) + kPitchBendOffset);
}

void VoiceEngine::allNotesOff() {
    for (uint8_t& a : active_) a = 0;
}

void VoiceEngine::resetVoices() {
    for (int n = 0; n < kVoices; ++n) {
        active_[n] = 0;
        adsrLevel_[n] = ampOut_[n].tone = ampOut_[n].attack = 0.0f;
        for (float& phase : phases_[n]) phase = 0.0f;
    }
    ring_.clear();
    lastStolen_ = previousStolen_ = -1;
    pitchBendFactor_ = 1.0f;
    vibratoPhase_ = vibratoValue_ = 0.0f;
}

void VoiceEngine::clearFilterStates() {
    for (FilterPairStates& states : filterStates_) states = {};
}

}  // namespace morvel
