// Text formatters for parameter displays. Every output fits the host's
// 9-byte display buffer (8 characters and the terminator).
#pragma once

#include <cstdint>

namespace morvel {

// Eight-character decimal text built digit by digit; values too large for
// eight characters (and NaN) leave the text empty.
void floatToText(float value, char* text);
// "-oo" for gains at or below zero, otherwise the gain in decibels.
void decibelToText(float gain, char* text);
// Frequency of a period of `samples` samples; 0 samples shows 0.
void hertzToText(float samples, float sampleRate, char* text);
void millisecondsToText(float samples, float sampleRate, char* text);
// Right-aligned in seven characters; "Huge!" above 99999999.
void integerToText(int32_t value, char* text);

}  // namespace morvel
