// Parameter value mappings: how a stored value (normally 0..1) becomes the
// quantity the engine derives from it and the parameter's display shows. The
// engine's and the effects' setters and the parameter table's displays all
// call these, so the number a user reads is the number that sounds, to the
// last bit: displays truncate their digits, so the last bit shows (3 x 0.031f
// + 1 reads 1.093000 in double arithmetic, 1.092999 in float arithmetic).
#pragma once

#include <limits>

namespace morvel {

// A double result rounded to the float it is stored as. Magnitudes beyond
// float become infinite (the formatters show nothing for them) rather than
// an undefined conversion.
inline float storedAsFloat(double x) {
    if (x > std::numeric_limits<float>::max()) return std::numeric_limits<float>::infinity();
    if (x < -std::numeric_limits<float>::max()) return -std::numeric_limits<float>::infinity();
    return static_cast<float>(x);
}

constexpr float kMasterGainScale = 3.9810717f;  // +12 dB at full scale, 0x407EC9E1

// "A Freq Mult": the attack layer's frequency factor 3v + 1, in double.
inline float attackFreqFactorOf(float v) { return storedAsFloat(3.0 * static_cast<double>(v) + 1.0); }

// "Vib. Freq": the vibrato rate 19.99v + 0.01 Hz, the constants in double.
inline float vibratoRateOf(float v) { return storedAsFloat(static_cast<double>(v) * 19.99 + 0.01); }

// "Reverb Time": 4.9v + 0.1 seconds in single precision, the product rounded
// to float before the sum (a value beyond float range gives infinity).
inline float reverbTimeOf(float v) { return v * 4.9f + 0.1f; }

// "Volume Major": the linear master gain 3.9810717v. A product of two floats
// is exact in double, so this single-precision product is the double product
// rounded once.
inline float masterGainOf(float v) { return v * kMasterGainScale; }

}  // namespace morvel
