/*
 * Tests the bank of program records: allocation and default names, bounded name reads and writes,
 * copying one record onto another, loading the factory bank, and how every operation behaves
 * before allocation. Tests plant edits and inspect results through record(i), and sameValues
 * compares whole value blocks byte for byte. Every fixture test allocates in SetUp; the
 * unallocated store is tested separately.
 */
#include "params/program_store.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

namespace morvel {
namespace {

bool sameValues(const ProgramValues& a, const ProgramValues& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

class ProgramStoreTest : public testing::Test {
protected:
    // ASSERT in SetUp stops the test, so no test body runs against an unallocated store.
    void SetUp() override { ASSERT_TRUE(store.allocate()); }
    ProgramStore store;
};

TEST_F(ProgramStoreTest, StartsWithDefaultRecordsNamedByNumber) {
    // The number is right-aligned in seven characters and followed by " - default", which makes 17
    // characters.
    EXPECT_STREQ(store.record(0).name, "      0 - default");
    EXPECT_STREQ(store.record(7).name, "      7 - default");
    EXPECT_STREQ(store.record(63).name, "     63 - default");
    const ProgramValues defaults{};
    for (int32_t i = 0; i < kNumPrograms; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(std::strlen(store.record(i).name), 17u);
        EXPECT_TRUE(sameValues(store.record(i).values, defaults));
    }
}

TEST_F(ProgramStoreTest, AllocatingAgainKeepsTheRecords) {
    store.record(3).values.attack = 0.7f;
    // A second allocation succeeds and keeps every existing record.
    ASSERT_TRUE(store.allocate());
    EXPECT_EQ(store.record(3).values.attack, 0.7f);
}

TEST_F(ProgramStoreTest, NameOfAnyProgramCanBeRead) {
    char text[40];
    ASSERT_TRUE(store.copyName(12, text));
    EXPECT_STREQ(text, "     12 - default");
}

TEST_F(ProgramStoreTest, NamesOutsideTheBankAreRefusedWithoutWriting) {
    for (int32_t index : {-1, 64, 65, INT32_MIN, INT32_MAX}) {
        SCOPED_TRACE(index);
        // A refused read must leave the caller's buffer untouched.
        char text[8] = "keep";
        EXPECT_FALSE(store.copyName(index, text));
        EXPECT_STREQ(text, "keep");
    }
    // A null destination is refused as well.
    EXPECT_FALSE(store.copyName(0, nullptr));
}

TEST_F(ProgramStoreTest, LongNamesKeepTheirFirst23Characters) {
    // Names are cut at 23 characters, so these 30 keep 'a' to 'w'.
    store.setName(4, "abcdefghijklmnopqrstuvwxyz1234");  // 30 characters
    EXPECT_STREQ(store.record(4).name, "abcdefghijklmnopqrstuvw");

    // Read back into a host buffer: 23 characters and the terminator, nothing beyond.
    char text[40];
    std::memset(text, 'x', sizeof text);
    ASSERT_TRUE(store.copyName(4, text));
    EXPECT_EQ(text[23], '\0');
    // Bytes past the terminator must keep their 'x', so the read copies no padding.
    for (std::size_t b = 24; b < sizeof text; ++b) EXPECT_EQ(text[b], 'x') << b;

    store.setName(5, "exactly twenty-three ch");
    EXPECT_STREQ(store.record(5).name, "exactly twenty-three ch");
    // An empty name is stored as it is, not replaced by the default.
    store.setName(6, "");
    EXPECT_STREQ(store.record(6).name, "");
}

TEST_F(ProgramStoreTest, NameChangesWithoutTextOrOutsideTheBankAreIgnored) {
    store.setName(2, nullptr);
    store.setName(64, "lost");
    store.setName(-1, "lost");
    EXPECT_STREQ(store.record(2).name, "      2 - default");
    for (int32_t i = 0; i < kNumPrograms; ++i) EXPECT_STRNE(store.record(i).name, "lost");
}

TEST_F(ProgramStoreTest, CopyProgramCopiesEverySlotAndTheName) {
    Program& from = store.record(5);
    from.values.attack = 0.3f;
    from.values.xdFbR = 0.9f;  // inert, but copied with the record
    from.values.aUnderAdsrCc = 0.0078125f;
    store.setName(5, "my patch");

    // Copying returns true and overwrites the destination's values and name together.
    ASSERT_TRUE(store.copyProgram(5, 10));
    EXPECT_TRUE(sameValues(store.record(10).values, from.values));
    EXPECT_STREQ(store.record(10).name, "my patch");
    // The source stays as it was, and neighbours are untouched.
    EXPECT_STREQ(store.record(5).name, "my patch");
    EXPECT_STREQ(store.record(11).name, "     11 - default");

    // Copying a record onto itself succeeds and leaves it unchanged.
    EXPECT_TRUE(store.copyProgram(5, 5));
    EXPECT_TRUE(sameValues(store.record(5).values, store.record(10).values));
}

TEST_F(ProgramStoreTest, CopyProgramOutsideTheBankChangesNothing) {
    store.record(1).values.decay = 0.42f;
    for (int32_t to : {-1, 64, INT32_MAX}) EXPECT_FALSE(store.copyProgram(1, to)) << to;
    // A source outside the bank is refused too, and nothing else is written.
    EXPECT_FALSE(store.copyProgram(64, 1));
    EXPECT_FALSE(store.copyProgram(-1, 1));
    EXPECT_EQ(store.record(1).values.decay, 0.42f);
    const ProgramValues defaults{};
    for (int32_t i = 0; i < kNumPrograms; ++i) {
        if (i != 1) {
            EXPECT_TRUE(sameValues(store.record(i).values, defaults)) << i;
        }
    }
}

TEST_F(ProgramStoreTest, FactoryBankOverwritesEveryRecordAndName) {
    store.record(0).values.attack = 0.77f;
    store.setName(0, "user edit");
    store.record(63).values.midiLearn = 1.0f;

    store.loadFactoryBank();

    EXPECT_STREQ(store.record(0).name, "1: crystal pad");
    EXPECT_STREQ(store.record(63).name, "64: voices on the wind");
    // The planted edits are overwritten: record 0's attack changes and record 63 loads with
    // learning off.
    EXPECT_NE(store.record(0).values.attack, 0.77f);
    EXPECT_EQ(store.record(63).values.midiLearn, 0.0f);
    for (int32_t i = 0; i < kNumPrograms; ++i) {
        SCOPED_TRACE(i);
        const std::string name = store.record(i).name;
        EXPECT_EQ(name.find("default"), std::string::npos);
        // rfind from position 0 tests only the prefix: record i starts with its one-based number
        // and a colon, so record 0 starts "1: ".
        EXPECT_EQ(name.rfind(std::to_string(i + 1) + ": ", 0), 0u);
    }
}

TEST(ProgramStoreUnallocated, RefusesEverything) {
    ProgramStore store;
    EXPECT_FALSE(store.allocated());
    char text[8] = "keep";
    EXPECT_FALSE(store.copyName(0, text));
    EXPECT_STREQ(text, "keep");
    EXPECT_FALSE(store.copyProgram(0, 1));
    store.setName(0, "ignored");
    // Neither call allocates, so setName and loadFactoryBank do nothing on an unallocated store.
    store.loadFactoryBank();
    EXPECT_FALSE(store.allocated());
}

}  // namespace
}  // namespace morvel
