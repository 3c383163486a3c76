#include "shell/synth_effect.h"

namespace morvel {

// placeholder: events are accepted and dropped until the event queue lands.
int32_t SynthEffect::processEvents(VstEvents* /*events*/) { return 1; }

}  // namespace morvel
