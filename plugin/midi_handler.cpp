// MIDI intake: the host's events wait in the queue until their sample, then
// the message table below turns each into voice activity or a parameter change.
// Messages on every channel are treated alike.
#include "plugin/synth_effect.h"

namespace morvel {

namespace {
constexpr int kSustainPedal = 64;
constexpr int kAllNotesOff = 123;
constexpr int kMonoModeOn = 126;  // silences like all-notes-off
constexpr float kControllerStep = 0.007874016f;  // one step of the voice limit, 1/127

// Data bytes are 7 bits; a malformed byte from a host must not index beyond a note.
int dataByte(char byte) { return static_cast<uint8_t>(byte) & 0x7F; }
}  // namespace

int32_t SynthEffect::processEvents(VstEvents* list) { return events.queueEvents(list); }

void SynthEffect::handleMidiMessage(const VstMidiEvent& event) {
    const int status = static_cast<uint8_t>(event.midiData[0]) & 0xF0;
    const int data1 = dataByte(event.midiData[1]);
    const int data2 = dataByte(event.midiData[2]);
    switch (status) {
        case 0x80: voices.noteOff(data1); break;
        case 0x90:
            if (voices.noteOn(data1, data2)) networks.clearNetwork(data1);
            break;
        case 0xA0: voices.polyPressure(data1, data2); break;
        case 0xB0:
            if (data1 == kAllNotesOff || data1 == kMonoModeOn) voices.allNotesOff();
            else if (data1 == kSustainPedal) voices.sustainPedal(data2);
            else learner.onController(data1, data2, [this](int32_t index, float value) { setParameter(index, value); });
            break;
        case 0xC0: setProgram(data1); break;
        case 0xD0: voices.channelPressure(data1); break;
        case 0xE0: voices.pitchBend(data2); break;
        default: break;
    }
}

void SynthEffect::increaseVoiceLimit() {
    const int32_t limit = voices.voiceLimit();
    if (limit < 127) setParameter(Polyphony, static_cast<float>((limit + 1.0001) * kControllerStep));
}

void SynthEffect::decreaseVoiceLimit() {
    const int32_t limit = voices.voiceLimit();
    if (limit > 1) setParameter(Polyphony, static_cast<float>((limit - 0.0009) * kControllerStep));
}

}  // namespace morvel
