#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>
#include <thread>
#include <vector>

#include "engine/wavetable_bank.h"

namespace morvel {
namespace {

const WavetableBank& bank() { return WavetableBank::instance(); }

// What an entry should hold, summed directly from the harmonic law in double:
// harmonic n has amplitude 1/n + 1 and phase n * i over the table.
double expectedEntry(int table, int i, bool oddOnly) {
    const double step = 2.0 * 3.14159265359 / 8192.0;
    double sum = 0.0;
    for (int n = 1; n <= table + 1; n += oddOnly ? 2 : 1)
        sum += (1.0 / n + 1.0) * std::sin(double((n * i) % 8192) * step);
    return sum / bank().peak();
}

TEST(SineTable, HitsZeroPeakAndTheElevenDecimalPiResidue) {
    const float* sine = bank().sine();
    EXPECT_EQ(sine[0], 0.0f);
    EXPECT_FLOAT_EQ(sine[2048], 1.0f);
    EXPECT_FLOAT_EQ(sine[6144], -1.0f);
    // Not exactly zero: pi has only 11 decimals in the step.
    EXPECT_LT(sine[4096], 0.0f);
    EXPECT_NEAR(sine[4096], -2.07e-13, 0.01e-13);
}

TEST(Wavetables, TableZeroOfBothFamiliesIsTheScaledSine) {
    const float expected = float(2.0 / bank().peak());
    EXPECT_FLOAT_EQ(bank().full(0, 2048), expected);
    for (int i = 0; i < kTableSize; ++i) ASSERT_EQ(bank().full(0, i), bank().odd(0, i)) << i;
    EXPECT_NEAR(bank().full(0, 2048), 0.0644, 0.0001);
}

TEST(Wavetables, EntriesFollowTheHarmonicLaw) {
    for (int table : {0, 1, 2, 7, 20, 39}) {
        for (int i : {1, 100, 1000, 2048, 3001, 5000, 8191}) {
            SCOPED_TRACE(testing::Message() << "table " << table << " entry " << i);
            EXPECT_NEAR(bank().full(table, i), expectedEntry(table, i, false), 1e-5);
            EXPECT_NEAR(bank().odd(table, i), expectedEntry(table, i, true), 1e-5);
        }
    }
}

// Reads outside the bank stay inside it: the table number is limited, the
// entry wraps as a phase would.
TEST(Wavetables, ReadsOutsideTheBankStayInside) {
    EXPECT_EQ(bank().full(40, 5), bank().full(39, 5));
    EXPECT_EQ(bank().full(-3, 100), bank().full(0, 100));
    EXPECT_EQ(bank().odd(7, kTableSize + 3), bank().odd(7, 3));
    EXPECT_EQ(bank().odd(7, -1), bank().odd(7, kTableSize - 1));
}

TEST(Wavetables, OddFamilyTablesComeInEqualPairs) {
    // Table 2m+1 would add harmonic 2m+2, which is even and absent.
    for (int m = 0; m < kTableCount / 2; ++m) {
        SCOPED_TRACE(m);
        for (int i = 0; i < kTableSize; ++i) ASSERT_EQ(bank().odd(2 * m, i), bank().odd(2 * m + 1, i)) << i;
    }
}

TEST(Wavetables, RichestTablePeaksAtExactlyOneAndNothingExceedsIt) {
    EXPECT_NEAR(bank().peak(), 31.0504, 0.001);
    float maxFull39 = -1.0f;
    for (int i = 0; i < kTableSize; ++i) maxFull39 = std::max(maxFull39, bank().full(39, i));
    EXPECT_EQ(maxFull39, 1.0f);
    for (int table = 0; table < kTableCount; ++table) {
        for (int i = 0; i < kTableSize; ++i) {
            ASSERT_LE(bank().full(table, i), 1.0f) << table << " " << i;
            ASSERT_LE(bank().odd(table, i), 1.0f) << table << " " << i;
        }
    }
}

struct TableChoiceCase {
    double increment;
    int table;
};

TEST(Wavetables, TableChoiceKeepsHarmonicsBelowHalfTheRate) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const TableChoiceCase cases[] = {
        {4096.0, 1}, {4097.0, 0}, {100.0, 39}, {2048.0, 2}, {105.0, 39}, {106.0, 38},
        {1e-30, 39}, {0.0, 39},    {-100.0, 39}, {-4097.0, 0}, {nan, 0},  {inf, 0}, {-inf, 0},
    };
    for (const auto& c : cases) EXPECT_EQ(WavetableBank::tableNumberFor(c.increment), c.table) << c.increment;
}

// Each range is exact: its ends choose its table, the doubles just outside
// choose the neighbours, and the ranges meet without a gap.
TEST(Wavetables, TableRangesEndExactlyWhereTheChoiceChanges) {
    const WavetableBank::TableRanges& r = WavetableBank::tableRanges();
    const double inf = std::numeric_limits<double>::infinity();
    EXPECT_EQ(r.low[kTableCount - 1], std::numeric_limits<double>::denorm_min());
    EXPECT_EQ(r.high[0], inf);
    for (int k = 0; k < kTableCount; ++k) {
        EXPECT_EQ(WavetableBank::tableNumberFor(r.low[k]), k) << k;
        EXPECT_EQ(WavetableBank::tableNumberFor(r.high[k]), k) << k;
        if (k > 0) {
            EXPECT_EQ(WavetableBank::tableNumberFor(std::nextafter(r.high[k], inf)), k - 1) << k;
            EXPECT_EQ(std::nextafter(r.high[k], inf), r.low[k - 1]) << k;
        }
        if (k < kTableCount - 1) {
            EXPECT_EQ(WavetableBank::tableNumberFor(std::nextafter(r.low[k], 0.0)), k + 1) << k;
        }
    }
}

TEST(WavetableBankInstance, IsBuiltOnceAndSharedAcrossThreads) {
    const WavetableBank* seen[4] = {};
    std::vector<std::thread> threads;
    for (auto& s : seen) threads.emplace_back([&s] { s = &WavetableBank::instance(); });
    for (auto& t : threads) t.join();
    for (const auto* s : seen) EXPECT_EQ(s, &WavetableBank::instance());
    EXPECT_NEAR(WavetableBank::instance().peak(), 31.0504, 0.001);
    EXPECT_EQ(WavetableBank::instance().oddFullFloatPairs(), bank().oddFullFloatPairs());
}

TEST(WavetableBankInstance, LaterCallsDoNotRebuild) {
    bank();
    const auto start = std::chrono::steady_clock::now();
    const float* pairs = nullptr;
    for (int i = 0; i < 10000; ++i) pairs = WavetableBank::instance().oddFullFloatPairs();
    const auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(pairs, bank().oddFullFloatPairs());
    // A rebuild sums 60 harmonics over 8192 positions; 10000 of them would take minutes.
    EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count(), 50);
}

}  // namespace
}  // namespace morvel
