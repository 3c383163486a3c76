// Text typed by the user into a parameter, turned into the value to store.
#pragma once

#include <cstdint>

namespace morvel {

// Parses `text` for parameter `index` (any index, partners and inert ones
// included). Four parameters accept their display unit first: "A Freq Mult"
// 1..4, "Vib. Freq" 0.01..20 Hz, "Reverb Time" 0.1..10 s, "Dist. Wet" -1..1,
// all bounds inclusive. Otherwise a number in 0..1 is taken as is.
// Returns false, leaving `value` untouched, for text that gives neither
// (including NaN and infinities). Leading blanks are skipped, trailing text
// ignored, and text without a number reads as 0. A null text is refused here;
// the host's "can text be typed?" question is answered before parsing.
bool parseTypedValue(int32_t index, const char* text, float& value);

}  // namespace morvel
