// The life stage of a voice. Stored as a 32-bit integer because the voice's
// delay network reads it as well.
#pragma once

#include <cstdint>

namespace morvel {

enum EnvelopeState : int32_t {
    Attacking = 0,   // note started; the ADSR rises
    Decaying,        // the ADSR falls to the sustain level
    Sustaining,      // the ADSR holds the sustain level
    Releasing,       // note released; the ADSR falls to zero over the release time
    RingingOut,      // envelopes silent; the delay network rings out
    QuickReleasing,  // a stolen note cut short over 24 samples
    Finished,        // voice ended
};

}  // namespace morvel
