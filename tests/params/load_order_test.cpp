/*
 * Checks the fixed order in which a loaded program's stored values are applied. Two index tables,
 * one for plain values and one for controller partners, are compared against hand-built lists.
 * They are then cross-checked so that every stored index appears exactly once across both tables
 * and the tempo-sync mode comes before the cross-delay lengths. A final test pins which indices
 * load as zero whatever the program record holds.
 */
#include "params/load_order.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <map>
#include <vector>

#include "params/param_table.h"

namespace morvel {
namespace {

// Copies a fixed-size table into a vector so gtest can compare it whole and print both sides on a
// mismatch.
template <std::size_t N>
std::vector<int32_t> asVector(const int32_t (&list)[N]) {
    return std::vector<int32_t>(std::begin(list), std::end(list));
}

// Both ends are included, so range(20, 62) yields 20, 22, ..., 62, which is 22 values.
std::vector<int32_t> range(int32_t from, int32_t to) {  // every second index, inclusive
    std::vector<int32_t> out;
    for (int32_t i = from; i <= to; i += 2) out.push_back(i);
    return out;
}

// A fold over the comma operator appends each argument's elements in argument order; every part
// must provide begin and end.
template <class... Parts>
std::vector<int32_t> concat(const Parts&... parts) {
    std::vector<int32_t> out;
    (out.insert(out.end(), parts.begin(), parts.end()), ...);
    return out;
}

TEST(ProgramLoadOrder, ValuesInTheFixedOrder) {
    const std::vector<int32_t> expected =
        concat(std::vector<int32_t>{107, 0, 2, 108, 4, 6, 16, 18, 8, 10, 14, 12}, range(20, 62),
               std::vector<int32_t>{99, 64, 66, 68, 70, 74, 76, 78, 80, 82, 84, 86, 88, 90, 92, 101, 94, 96, 98, 104,
                                    105, 106, 103});
    EXPECT_EQ(asVector(kProgramValueOrder), expected);
}

TEST(ProgramLoadOrder, PartnersInTheFixedOrder) {
    const std::vector<int32_t> expected =
        concat(std::vector<int32_t>{1, 5, 3, 7, 17, 19, 9, 11, 15, 13}, range(21, 63),
               std::vector<int32_t>{100, 65, 67, 69, 71, 75, 77, 79, 81, 83, 85, 87, 89, 91, 93, 102, 95, 97});
    EXPECT_EQ(asVector(kProgramPartnerOrder), expected);
}

// Each stored index is applied exactly once per load; the inert pair never is.
TEST(ProgramLoadOrder, EveryStoredIndexAppliedOnce) {
    // Counts across both tables, so an index listed once in each would show a count of 2 and fail
    // below.
    std::map<int32_t, int> applied;
    for (int32_t i : kProgramValueOrder) ++applied[i];
    for (int32_t i : kProgramPartnerOrder) ++applied[i];
    // Only stored indices are required to appear once; the two unstored cross-delay indices are
    // checked by name after the loop.
    for (int32_t i = 0; i < kNumParams; ++i) {
        SCOPED_TRACE(i);
        if (isStoredParam(i)) {
            EXPECT_EQ(applied[i], 1);
        }
    }
    // count is used rather than operator[] so the lookup cannot insert a zero entry and hide a
    // real one.
    EXPECT_EQ(applied.count(XdFbR), 0u);
    EXPECT_EQ(applied.count(XdFbRCc), 0u);
    // Every partner entry must name a parameter it binds, so the partner table holds no plain
    // values.
    for (int32_t i : kProgramPartnerOrder) EXPECT_GE(partnerTarget(i), 0) << i;
    // 50 matches the number of partner indices counted in the index-space tests.
    EXPECT_EQ(std::size(kProgramPartnerOrder), 50u);
}

// Returns the table length for an absent index, so a missing XdTempoSync sorts last and fails the
// ordering checks.
std::ptrdiff_t positionOf(int32_t index) {
    return std::find(std::begin(kProgramValueOrder), std::end(kProgramValueOrder), index) - std::begin(kProgramValueOrder);
}

// A loaded program is consistent only if the mode is known before the lengths are set.
TEST(ProgramLoadOrder, TempoSyncBeforeTheCrossDelayLengths) {
    EXPECT_LT(positionOf(XdTempoSync), positionOf(XdLengthL));
    EXPECT_LT(positionOf(XdTempoSync), positionOf(XdLengthR));
}

TEST(ProgramLoadOrder, LearningAndSparesLoadAsZero) {
    // Value-initialised, so every field except the three set below is zero.
    ProgramValues values{};
    values.midiLearn = 1.0f;
    values.polyphony = 0.25f;
    values.reverbWet = 0.6f;
    // midiLearn holds 1.0 in the record, so this zero comes from the index rule and not from the
    // record.
    EXPECT_EQ(programLoadValue(values, MidiLearn), 0.0f);
    EXPECT_EQ(programLoadValue(values, Spare103), 0.0f);
    EXPECT_EQ(programLoadValue(values, Spare105), 0.0f);
    EXPECT_EQ(programLoadValue(values, Spare106), 0.0f);
    EXPECT_EQ(programLoadValue(values, Polyphony), 0.25f);
    EXPECT_EQ(programLoadValue(values, ReverbWet), 0.6f);
    // Checks the zero rule across the whole value table, so any new zero-loading index must also
    // be added to this list.
    for (int32_t i : kProgramValueOrder) {
        const bool zero = i == MidiLearn || i == Spare103 || i == Spare105 || i == Spare106;
        EXPECT_EQ(loadsAsZero(i), zero) << i;
    }
    for (int32_t i : kProgramPartnerOrder) EXPECT_FALSE(loadsAsZero(i)) << i;
}

}  // namespace
}  // namespace morvel
