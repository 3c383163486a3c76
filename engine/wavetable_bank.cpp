#include "engine/wavetable_bank.h"

#include <bit>
#include <cmath>
#include <cstdint>

namespace morvel {

namespace {

constexpr int kFamilySize = kTableCount * kTableSize;

// Static storage: about 2.6 MB that nothing allocates or frees. The two
// families are built straight into their woven form; no separate copy of
// either is kept.
float gSine[kTableSize];
alignas(16) float gFloatPairs[2 * kFamilySize];
constexpr int kOddLane = 0, kFullLane = 1;  // within a pair

// One period over the table, with pi taken to 11 decimals; the tables are
// defined by this step, not by the exact 2 pi / 8192.
constexpr double kSineStep = 2.0 * 3.14159265359 / 8192.0;

// Sums harmonics first, first + step, .. up to 40 into the family whose
// entries lie in `lane` of the woven pairs: harmonic n
// with amplitude 1/n + 1 goes into every table k >= n - 1. The phase of each
// harmonic is accumulated rather than computed so every read lands exactly on
// an entry of the sine table. Table k holds the running sum of the harmonics
// up to k + 1, each addition rounded to float, so one pass over the harmonics
// per position fills every table in the order the sums are defined.
void sumHarmonics(int lane, int first, int step) {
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
            gFloatPairs[2 * (k * kTableSize + i) + lane] = sum;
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

WavetableBank::WavetableBank() : sine_(gSine), floatPairs_(gFloatPairs) {
    for (int i = 0; i < kTableSize; ++i) gSine[i] = float(std::sin(i * kSineStep));
    sumHarmonics(kFullLane, 1, 1);
    sumHarmonics(kOddLane, 1, 2);

    // One scale for both families, deliberately: tables with fewer harmonics
    // stay quieter, so high notes (which read them) come out quieter.
    peak_ = signedMax(gFloatPairs, 2 * kFamilySize, 1.0f);
    const double scale = 1.0 / peak_;
    for (float& entry : gFloatPairs) entry = float(entry * scale);
}

float WavetableBank::entry(int lane, int table, int i) const {
    table = table < 0 ? 0 : table >= kTableCount ? kTableCount - 1 : table;
    return floatPairs_[2 * (table * kTableSize + (i & (kTableSize - 1))) + lane];
}

float WavetableBank::full(int table, int i) const { return entry(kFullLane, table, i); }

float WavetableBank::odd(int table, int i) const { return entry(kOddLane, table, i); }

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
