// WavetableBank: the sine table and the two families of 40 band-limited
// wavetables every oscillator reads. Built once per process and read-only
// afterwards, so the voice path needs no trigonometry or harmonic synthesis.
#pragma once

#include <bit>
#include <cstdint>

namespace morvel {

constexpr int kTableSize = 8192;
constexpr int kTableCount = 40;

class WavetableBank {
public:
    // Builds the tables on the first call (thread-safe); later calls only
    // return the finished bank, so no instance ever sees a partial table.
    static const WavetableBank& instance();

    // One period of a sine, 8192 entries, not normalised.
    const float* sine() const { return sine_; }
    // Entry i of table k of each family: the full family's table k holds
    // harmonics 1..k+1, the odd family's the odd ones up to k+1. The table
    // number is limited to 0..39 and the entry wraps into the table.
    float full(int table, int i) const;
    float odd(int table, int i) const;
    // Both families woven together, the only copy kept: entry i of table k
    // is the pair {odd, full} at 2 * (k * 8192 + i), so an oscillator's two
    // reads are one 8-byte load.
    const float* oddFullFloatPairs() const { return floatPairs_; }
    // The largest value over both families before normalisation.
    float peak() const { return peak_; }

    // The table whose harmonics all stay below half the sample rate for an
    // oscillator advancing `increment` entries per sample: trunc(4096 / inc),
    // at most 39. A non-finite, zero or negative increment still gives a
    // valid table (by its magnitude; NaN gives the pure sine, table 0).
    static int tableNumberFor(double increment) {
        const double harmonics = 4096.0 / (increment < 0.0 ? -increment : increment);
        if (harmonics >= 39.0) return 39;
        if (harmonics >= 0.0) return static_cast<int>(harmonics);
        return 0;  // NaN
    }

    // The increment magnitudes each table serves: tableNumberFor(m) is k for
    // every m in low[k]..high[k] (bounds included) and for no other positive
    // m. Found once by bisection over the doubles, so they are exact; a
    // kernel that keeps a voice's range tests two compares per sample and
    // divides only when the increment leaves it. Zero lies in no range.
    struct TableRanges {
        double low[kTableCount];
        double high[kTableCount];
    };
    static const TableRanges& tableRanges();

private:
    WavetableBank();
    WavetableBank(const WavetableBank&) = delete;
    WavetableBank& operator=(const WavetableBank&) = delete;

    float entry(int lane, int table, int i) const;

    const float* sine_;
    const float* floatPairs_;
    float peak_;
};

// An oscillator's increment rarely changes between samples, so its table
// number is kept with the increment it came from. The key is the increment's
// bit pattern: +0 and -0 (which choose different tables) never share an entry.
class CachedTableNumber {
public:
    int lookup(double increment) {
        const uint64_t bits = std::bit_cast<uint64_t>(increment);
        if (bits != key_) {
            key_ = bits;
            table_ = WavetableBank::tableNumberFor(increment);
        }
        return table_;
    }

private:
    uint64_t key_ = 0;  // +0.0
    int table_ = WavetableBank::tableNumberFor(0.0);
};

}  // namespace morvel
