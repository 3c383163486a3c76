/*
 * Tests AllocationRing, a 128-slot circular record of note numbers in the order they were
 * appended, with -1 marking an empty slot. Removing an entry closes the gap by moving every older
 * entry one slot toward the newest, so the newest slot stays where it is and oldest moves forward.
 * The tests check that shift across the 127-to-0 wrap, with duplicates, absent or invalid notes, a
 * full ring and after clear.
 */
#include <gtest/gtest.h>

#include <vector>

#include "engine/allocation_ring.h"

namespace morvel {
namespace {

// The notes from oldest to newest.
std::vector<int> order(const AllocationRing& r) {
    std::vector<int> notes;
    // Walks count() slots from oldest(), wrapping 127 back to 0, so it reads the held notes
    // wherever in the ring they sit.
    for (int i = 0, s = r.oldest(); i < r.count(); ++i, s = (s + 1) % 128) notes.push_back(r.slot(s));
    return notes;
}

TEST(AllocationRing, StartsEmpty) {
    AllocationRing r;
    EXPECT_EQ(r.count(), 0);
    // An empty ring has oldest one slot past newest; the walk below shows the first append landing
    // in slot 1.
    EXPECT_EQ(r.oldest(), 1);
    EXPECT_EQ(r.newest(), 0);
    for (int s = 0; s < 128; ++s) EXPECT_EQ(r.slot(s), -1);
    EXPECT_EQ(r.oldestNote(), -1);
}

TEST(AllocationRing, RemovalKeepsTheOrderOfTheOthers) {
    AllocationRing r;
    for (int n : {60, 62, 64, 65, 67}) r.append(n);
    r.remove(64);
    EXPECT_EQ(order(r), (std::vector<int>{60, 62, 65, 67}));
    r.remove(67);
    EXPECT_EQ(order(r), (std::vector<int>{60, 62, 65}));
    r.remove(60);
    EXPECT_EQ(order(r), (std::vector<int>{62, 65}));
    EXPECT_EQ(r.oldestNote(), 62);
}

TEST(AllocationRing, RemovalAcrossTheWrapFromSlot127ToSlot0) {
    AllocationRing r;
    // Each append/remove pair moves oldest on by one slot, so starting from 1 the 125 pairs leave
    // it at 126.
    for (int i = 0; i < 125; ++i) {  // walk the ring round to slot 126
        r.append(i);
        r.remove(i);
    }
    ASSERT_EQ(r.oldest(), 126);
    for (int n : {10, 11, 12, 13}) r.append(n);  // slots 126, 127, 0, 1
    EXPECT_EQ(r.slot(127), 11);
    EXPECT_EQ(r.slot(0), 12);

    // Note 12 sat at slot 0; the older 11 moves from 127 to 0 and 10 from 126 to 127, so slot 126
    // empties and oldest becomes 127.
    r.remove(12);  // the gap at slot 0 closes from slot 127
    EXPECT_EQ(order(r), (std::vector<int>{10, 11, 13}));
    EXPECT_EQ(r.oldest(), 127);
    EXPECT_EQ(r.slot(126), -1);
    EXPECT_EQ(r.slot(127), 10);
    EXPECT_EQ(r.slot(0), 11);
    EXPECT_EQ(r.slot(1), 13);

    // 13 is the newest, in slot 1; 11 moves from 0 to 1 and 10 from 127 to 0, which leaves 127
    // empty and oldest at 0.
    r.remove(13);
    EXPECT_EQ(order(r), (std::vector<int>{10, 11}));
    EXPECT_EQ(r.oldest(), 0);
    EXPECT_EQ(r.newest(), 1);
    EXPECT_EQ(r.slot(127), -1);
}

TEST(AllocationRing, RemovingAnAbsentNoteOrANonNoteChangesNothing) {
    AllocationRing r;
    for (int n : {1, 2, 3}) r.append(n);
    // Note 4 is not held, and -1, 128 and 1000 lie outside the note range 0..127.
    for (int bad : {4, -1, 128, 1000}) r.remove(bad);
    EXPECT_EQ(order(r), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(r.count(), 3);
}

TEST(AllocationRing, DuplicateEntriesAreRemovedOldestFirst) {
    AllocationRing r;
    for (int n : {5, 6, 5, 7}) r.append(n);
    // Only the oldest of the two 5s goes; the later one keeps its place between 6 and 7.
    r.remove(5);
    EXPECT_EQ(order(r), (std::vector<int>{6, 5, 7}));
}

TEST(AllocationRing, FullRingRemovesCleanly) {
    AllocationRing r;
    for (int n = 0; n < 128; ++n) r.append(n);
    EXPECT_EQ(r.count(), 128);
    // Removes the newest entry and then the oldest, leaving 1..126 in order.
    r.remove(127);
    r.remove(0);
    EXPECT_EQ(r.count(), 126);
    const auto notes = order(r);
    ASSERT_EQ(notes.size(), 126u);
    for (int i = 0; i < 126; ++i) EXPECT_EQ(notes[i], i + 1);
}

TEST(AllocationRing, ClearEmptiesEverySlot) {
    AllocationRing r;
    for (int n = 0; n < 40; ++n) r.append(n);
    r.clear();
    EXPECT_EQ(r.count(), 0);
    // Clear returns the ring to exactly the state of a new one.
    EXPECT_EQ(r.oldest(), 1);
    EXPECT_EQ(r.newest(), 0);
    for (int s = 0; s < 128; ++s) EXPECT_EQ(r.slot(s), -1);
}

}  // namespace
}  // namespace morvel
