/*
 * Formats parameter values as texts of at most eight characters. decibelToText, hertzToText and
 * millisecondsToText each compute a number in double precision and pass it through floatToText, so
 * they share its empty result for NaN or out-of-range values. integerToText formats on its own.
 */
#include "vst2/text_format.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace morvel {

namespace {
constexpr int kTextWidth = 8;

// Gives the lowest decimal digit of the whole part of d, as a character. Every caller here passes
// a value that is not negative.
char digitOf(double d) { return static_cast<char>('0' + static_cast<int>(std::trunc(std::fmod(d, 10.0)))); }
}  // namespace

void floatToText(float value, char* text) {
    text[0] = '\0';
    double v = value;
    if (std::isnan(v)) return;
    bool negative = false;
    int count = 0;
    if (v < 0) {
        negative = true;
        v = -v;
        // The minus sign uses one of the eight characters, which is why negative values have a
        // lower limit.
        ++count;
        if (v > 9999999) return;
    } else if (v > 99999999) {
        return;
    }

    // Integer part, written from its last digit toward the front.
    char integer[kTextWidth + 2];
    int front = kTextWidth;  // integer[front..kTextWidth] holds the digits and the point
    integer[kTextWidth + 1] = '\0';
    integer[kTextWidth] = '.';
    double i = std::floor(v);
    integer[--front] = digitOf(i);
    count += 2;
    i *= 0.1;
    while (i >= 1 && count < kTextWidth) {
        integer[--front] = digitOf(i);
        i *= 0.1;
        ++count;
    }
    char* out = text;
    if (negative) *out++ = '-';
    std::strcpy(out, integer + front);
    if (count >= kTextWidth) return;

    // Fraction: n digits produced from the last to the first.
    const int n = kTextWidth - count;
    // For 3.25 the integer part gives "3." with count 2, so n is 6 and m is 250000. Its digits,
    // produced back to front, give "250000", and the text becomes "3.250000".
    double m = std::fmod(v, 1.0) * std::pow(10.0, n);
    char fraction[kTextWidth + 1];
    fraction[n] = '\0';
    for (int k = n - 1; k >= 0; --k) {
        fraction[k] = (m <= 0) ? '0' : digitOf(m);
        m *= 0.1;
    }
    std::strcat(text, fraction);
}

void decibelToText(float gain, char* text) {
    if (!(gain > 0)) {
        std::strcpy(text, "-oo");
        return;
    }
    floatToText(static_cast<float>(20.0 * std::log10(static_cast<double>(gain))), text);
}

void hertzToText(float samples, float sampleRate, char* text) {
    if (samples == 0) {
        floatToText(0.0f, text);
        return;
    }
    floatToText(static_cast<float>(static_cast<double>(sampleRate) / samples), text);
}

void millisecondsToText(float samples, float sampleRate, char* text) {
    floatToText(static_cast<float>(static_cast<double>(samples) * 1000.0 / sampleRate), text);
}

void integerToText(int32_t value, char* text) {
    if (value > 99999999) {
        std::strcpy(text, "Huge!");
        return;
    }
    char wide[16];
    std::snprintf(wide, sizeof wide, "%7d", value);
    // Anything longer than eight characters, such as a negative eight-digit value, is cut here so
    // it fits the 9-byte buffer.
    wide[kTextWidth] = '\0';
    std::strcpy(text, wide);
}

}  // namespace morvel
