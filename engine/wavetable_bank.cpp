#include "engine/wavetable_bank.h"

#include <bit>
#include <cmath>
#include <cstdint>

namespace morvel {

namespace {

constexpr int kFamilySize = kTableCount * kTableSize;

// Static storage: about 5.3 MB that nothing allocates or frees.
float gSine[kTableSize];
float gFull[kFamilySize];
float gOdd[kFamilySize];
alignas(16) float gFloatPairs[2 * kFamilySize];

// One period over the table, with pi taken to 11 decimals; the tables are
// defined by this step, not by the exact 2 pi / 8192.
constexpr double kSineStep = 2.0 * 3.14159265359 / 8192.0;

// Sums harmonics first, first + step, .. up to 40 into the family: harmonic n
// with amplitude 1/n + 1 goes into every table k >= n - 1. The phase of each
// harmonic is accumulated rather than computed so every read lands exactly on
// an entry of the sine table. Table k holds the running sum of the harmonics
// up to k + 1, each addition rounded to float, so one pass over the harmonics
// per position fills every table in the order the sums are defined.
void sumHarmonics(float* family, int first, int step) {
    float phase[kTableCount] = {};
    float term[kTableCount + 1] = {};
    for (int i = 0; i < kTableSize; ++i) {
        for (int n = first; n <= kTableCount; n += step) {
            term[n] = float((1.0 / n + 1.0) * gSine[static_cast<int>(phase[n - 1])]);
            phase[n - 1] += float(n);
            while (phase[n - 1] >= float(kTableSize)) phase[n - 1] -= float(kTableSize);
        }
        float sum = 0.0f;
        for (int k = 0; k < kTableCount; ++k) {
            const int n = k + 1;
            if (n >= first && (n - first) % step == 0) sum = float(double(sum) + term[n]);
            family[k * kTableSize + i] = sum;
        }
    }
}

float signedMax(const float* values, int count, float floor) {
    float peak = floor;
    for (int i = 0; i < count; ++i)
        if (values[i] > peak) peak = values[i];
    return peak;
}

}  // namespace

WavetableBank::WavetableBank() : sine_(gSine), full_(gFull), odd_(gOdd), floatPairs_(gFloatPairs) {
    for (int i = 0; i < kTableSize; ++i) gSine[i] = float(std::sin(i * kSineStep));
    sumHarmonics(gFull, 1, 1);
    sumHarmonics(gOdd, 1, 2);

    // One scale for both families, deliberately: tables with fewer harmonics
    // stay quieter, so high notes (which read them) come out quieter.
    peak_ = signedMax(gOdd, kFamilySize, signedMax(gFull, kFamilySize, 1.0f));
    const double scale = 1.0 / peak_;
    for (int i = 0; i < kFamilySize; ++i) {
        gFull[i] = float(gFull[i] * scale);
        gOdd[i] = float(gOdd[i] * scale);
        gFloatPairs[2 * i] = gOdd[i];
        gFloatPairs[2 * i + 1] = gFull[i];
    }
}

const WavetableBank& WavetableBank::instance() {
    // Built once, on first use, under the guarantee that concurrent first
    // callers wait for it: a second effect object never sees the tables cleared
    // mid-build. It is released when the module is unloaded.
    static const WavetableBank bank;
    return bank;
}

namespace {

// The first positive double (as bits, +infinity the last) for which `holds`
// is true, given that it is false below some point and true from there on.
template <typename Predicate>
uint64_t firstHolding(Predicate holds) {
    uint64_t below = 0, from = std::bit_cast<uint64_t>(double(INFINITY));  // holds(from) is known true
    while (from - below > 1) {
        const uint64_t middle = below + (from - below) / 2;
        if (holds(std::bit_cast<double>(middle)))
            from = middle;
        else
            below = middle;
    }
    return from;
}

WavetableBank::TableRanges findTableRanges() {
    // tableNumberFor does not grow with the magnitude, so each table's
    // magnitudes form one range.
    WavetableBank::TableRanges ranges{};
    for (int k = 0; k < kTableCount; ++k) {
        ranges.low[k] = std::bit_cast<double>(
            firstHolding([k](double m) { return WavetableBank::tableNumberFor(m) <= k; }));
        ranges.high[k] = k == 0 ? INFINITY
                                : std::bit_cast<double>(firstHolding([k](double m) {
                                      return WavetableBank::tableNumberFor(m) < k;
                                  }) - 1);
    }
    return ranges;
}

}  // namespace

const WavetableBank::TableRanges& WavetableBank::tableRanges() {
    static const TableRanges ranges = findTableRanges();
    return ranges;
}

}  // namespace morvel
