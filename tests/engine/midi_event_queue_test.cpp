/*
 * Tests MidiEventQueue, which copies the MIDI events out of a host's VstEvents list, gives each a
 * frame offset, and hands them to a callback from drainDue, one call per sample. The Drainer
 * helper counts drains from 1, so an event at offset d arrives on drain d+1. framesUntilDue and
 * skipFrames let the render loop jump over samples with nothing due, and the tests check that
 * skipping delivers on the same drain as stepping. Nodes come from a pool sized by the constructor
 * and from the heap once the pool runs out; the tests check that order, copies and recycling hold
 * either way.
 */
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <memory>
#include <vector>

#include "engine/midi_event_queue.h"
#include "tests/support/event_list.h"

namespace morvel {
namespace {

using testsupport::EventList;

// status, data1 and data2 are the MIDI bytes; data1 lands in midiData[1], which the Drainer
// records as the note.
VstMidiEvent midi(int deltaFrames, unsigned char status, unsigned char data1, unsigned char data2) {
    return testsupport::midiEvent(deltaFrames, status, data1, data2);
}

// One delivery: the 1-based drain it came on and the note byte.
struct Handled {
    int drain;
    int note;
};

// Drains `count` samples and records at which drain (1-based, counted from
// the first call) each event arrived.
class Drainer {
public:
    explicit Drainer(MidiEventQueue& q) : q_(q) {}
    // drains_ is increased before drainDue, so the callback records the current drain's number.
    void drain(int count) {
        for (int i = 0; i < count; ++i) {
            ++drains_;
            q_.drainDue([this](const VstMidiEvent& e) { handled.push_back({drains_, int(e.midiData[1])}); });
        }
    }
    std::vector<Handled> handled;

private:
    // Holds a reference, so a Drainer must not outlive its queue.
    MidiEventQueue& q_;
    int drains_ = 0;
};

TEST(MidiEventQueue, EventFallsDueOnItsOwnSample) {
    // Offsets 0, 1, 3 and 7 arrive on drains 1, 2, 4 and 8; ten drains cover them all.
    for (int delta : {0, 1, 3, 7}) {
        MidiEventQueue q;
        EventList list;
        list.add(midi(delta, 0x90, 60, 100));
        // queueEvents returns 1 in every test here, for null and empty lists too.
        EXPECT_EQ(q.queueEvents(list.get()), 1);
        Drainer d(q);
        d.drain(10);
        ASSERT_EQ(d.handled.size(), 1u) << delta;
        EXPECT_EQ(d.handled[0].drain, delta + 1) << delta;
        EXPECT_TRUE(q.empty());
    }
}

TEST(MidiEventQueue, OffsetBeyondTheBlockCarriesIntoTheNextBlock) {
    MidiEventQueue q;
    Drainer d(q);
    EventList first;
    first.add(midi(5, 0x90, 60, 100));
    q.queueEvents(first.get());
    // Four drains use up four of the five frames, so note 60 still has one frame to wait.
    d.drain(4);  // block 1: four samples
    EXPECT_TRUE(d.handled.empty());
    EventList second;
    second.add(midi(0, 0x90, 61, 100));
    // The new block's offsets count from its first sample, drain 5: note 61 at 0 arrives there,
    // note 62 at 1 on drain 6.
    second.add(midi(1, 0x90, 62, 100));
    q.queueEvents(second.get());
    d.drain(4);  // block 2
    ASSERT_EQ(d.handled.size(), 3u);
    EXPECT_EQ(d.handled[0].note, 61);
    EXPECT_EQ(d.handled[0].drain, 5);
    // The carried-over note is heard on sample 1 of block 2: the sixth drain.
    EXPECT_EQ(d.handled[1].note, 60);
    EXPECT_EQ(d.handled[1].drain, 6);
    // 62 comes after the carried 60 on the same drain, because it was queued later.
    EXPECT_EQ(d.handled[2].note, 62);
    EXPECT_EQ(d.handled[2].drain, 6);
}

// The render loop asks how long it may render without handing an event
// over, then skips that many samples at once: skipping must land every event
// on the same drain as draining sample by sample would.
TEST(MidiEventQueue, SkippingUpToTheNextEventMatchesDrainingEverySample) {
    MidiEventQueue stepped, skipped;
    EventList list;
    // The note byte is delta % 128, so delta 200 becomes note 72; the two events at offset 3 share
    // a drain.
    for (int delta : {0, 3, 3, 17, 40, 41, 200}) list.add(midi(delta, 0x90, uint8_t(delta % 128), 1));
    stepped.queueEvents(list.get());
    skipped.queueEvents(list.get());
    Drainer expected(stepped);
    // 260 drains reach past the last offset, 200.
    expected.drain(260);

    std::vector<Handled> got;
    int drains = 0;
    // One drain per iteration, then the frames with nothing due are skipped and counted as drains,
    // keeping the stepped numbering. After drain 1 delivers offset 0, framesUntilDue is 2;
    // skipping 2 makes the next drain number 4, which delivers both offset-3 events.
    while (drains < 260) {
        ++drains;
        skipped.drainDue([&](const VstMidiEvent& e) { got.push_back({drains, int(e.midiData[1])}); });
        int32_t run = skipped.framesUntilDue();
        // kNothingQueued or a long gap is cut to what is left of the 260 drains.
        if (run > 260 - drains) run = 260 - drains;
        skipped.skipFrames(run);
        drains += run;
    }
    ASSERT_EQ(got.size(), expected.handled.size());
    for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].drain, expected.handled[i].drain) << i;
        EXPECT_EQ(got[i].note, expected.handled[i].note) << i;
    }
}

TEST(MidiEventQueue, FramesUntilDueAndOverlongSkips) {
    MidiEventQueue q;
    EXPECT_EQ(q.framesUntilDue(), MidiEventQueue::kNothingQueued);
    EventList list;
    list.add(midi(9, 0x90, 60, 1));
    list.add(midi(-4, 0x90, 61, 1));  // a host's negative offset is due at once
    list.add(midi(5, 0x90, 62, 1));
    q.queueEvents(list.get());
    // The event at offset -4 makes something due now, though the others wait.
    EXPECT_EQ(q.framesUntilDue(), 0);
    Drainer d(q);
    d.drain(1);
    ASSERT_EQ(d.handled.size(), 1u);
    EXPECT_EQ(d.handled[0].note, 61);
    EXPECT_EQ(q.framesUntilDue(), 4);  // note 62 arrives on the sixth drain
    // Skipping past an event makes it late, never lost.
    q.skipFrames(100);
    // Both remaining events are now overdue.
    EXPECT_EQ(q.framesUntilDue(), 0);
    d.drain(1);
    ASSERT_EQ(d.handled.size(), 3u);
    // Overdue events come out in the order they were queued, not by offset: 60 (offset 9) before
    // 62 (offset 5).
    EXPECT_EQ(d.handled[1].note, 60);
    EXPECT_EQ(d.handled[2].note, 62);
    EXPECT_TRUE(q.empty());
    q.skipFrames(5);  // on an empty queue: nothing happens
    EXPECT_EQ(q.framesUntilDue(), MidiEventQueue::kNothingQueued);
}

TEST(MidiEventQueue, EventsOfOneSampleKeepDeliveryOrder) {
    MidiEventQueue q;
    EventList list;
    list.add(midi(2, 0x90, 10, 1));
    list.add(midi(0, 0x90, 11, 1));
    list.add(midi(2, 0x80, 12, 0));
    list.add(midi(2, 0x90, 13, 1));
    list.add(midi(1, 0x90, 14, 1));
    q.queueEvents(list.get());
    Drainer d(q);
    d.drain(3);
    ASSERT_EQ(d.handled.size(), 5u);
    // Offsets 2, 0, 2, 2, 1 give 11 on drain 1, 14 on drain 2, then 10, 12, 13 on drain 3: sorted
    // by sample, list order kept within one sample, the note off 0x80 included.
    const int notes[] = {11, 14, 10, 12, 13};
    const int drains[] = {1, 2, 3, 3, 3};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(d.handled[i].note, notes[i]) << i;
        EXPECT_EQ(d.handled[i].drain, drains[i]) << i;
    }
}

TEST(MidiEventQueue, CopiesEventsVerbatimSoTheHostMayReuseItsList) {
    MidiEventQueue q;
    VstMidiEvent original = midi(0, 0x93, 64, 99);
    // Every field gets a non-default value, so any field left uncopied would show in the memcmp.
    original.flags = 1;
    original.noteLength = 1234;
    original.noteOffset = 56;
    original.midiData[3] = 7;
    original.detune = -12;
    original.noteOffVelocity = 33;
    original.reserved1 = 5;
    original.reserved2 = 6;
    {
        EventList list;
        list.add(original);
        q.queueEvents(list.get());
    }  // the host's events are gone now
    VstMidiEvent received{};
    q.drainDue([&](const VstMidiEvent& e) { received = e; });
    // The whole struct must match byte for byte, reserved fields included.
    EXPECT_EQ(0, std::memcmp(&received, &original, sizeof(VstMidiEvent)));
}

TEST(MidiEventQueue, SkipsNonMidiEventsAndNullEntries) {
    MidiEventQueue q;
    EventList list;
    // SysEx entries and a null pointer sit among the two MIDI events; only the MIDI events are
    // queued.
    list.addSysEx(0);
    list.add(midi(0, 0x90, 60, 100));
    list.addNull();
    list.add(midi(0, 0x80, 60, 0));
    list.addSysEx(0);
    EXPECT_EQ(q.queueEvents(list.get()), 1);
    EXPECT_EQ(q.size(), 2);
    Drainer d(q);
    d.drain(1);
    ASSERT_EQ(d.handled.size(), 2u);
}

TEST(MidiEventQueue, NullOrEmptyListAddsNothing) {
    MidiEventQueue q;
    // A null list, an empty list and a negative numEvents each add nothing and still return 1.
    EXPECT_EQ(q.queueEvents(nullptr), 1);
    EventList empty;
    EXPECT_EQ(q.queueEvents(empty.get()), 1);
    VstEvents negative{};
    negative.numEvents = -3;
    EXPECT_EQ(q.queueEvents(&negative), 1);
    EXPECT_TRUE(q.empty());
    EXPECT_EQ(q.size(), 0);
}

TEST(MidiEventQueue, PoolExhaustionFallsBackToTheHeapWithoutLossOrReordering) {
    // Pool of 4, so 16 of the 20 events need heap nodes.
    MidiEventQueue q(4);
    EventList list;
    // Offsets i % 3 form three groups of events.
    for (int i = 0; i < 20; ++i) list.add(midi(i % 3, 0x90, i, 100));
    q.queueEvents(list.get());
    EXPECT_EQ(q.size(), 20);
    EXPECT_EQ(q.heapNodes(), 16);
    Drainer d(q);
    d.drain(3);
    ASSERT_EQ(d.handled.size(), 20u);
    std::vector<int> expected;
    // Expected: offset 0 first (0, 3, ..., 18), then offset 1 (1, 4, ..., 19), then offset 2 (2,
    // 5, ..., 17), list order kept within each.
    for (int delta = 0; delta < 3; ++delta)
        for (int i = 0; i < 20; ++i)
            if (i % 3 == delta) expected.push_back(i);
    for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(d.handled[i].note, expected[i]) << i;

    // Heap nodes are recycled: the same load again needs no new allocation.
    q.queueEvents(list.get());
    // Draining returned all 20 nodes, so the second load takes 4 from the pool and reuses the 16
    // heap nodes.
    EXPECT_EQ(q.heapNodes(), 16);
    EXPECT_EQ(q.size(), 20);
}

TEST(MidiEventQueue, WorksWithoutAnyPool) {
    // With a pool of 0, every node comes from the heap; delivery order must still follow the list.
    MidiEventQueue q(0);
    EventList list;
    list.add(midi(0, 0x90, 1, 1));
    list.add(midi(0, 0x90, 2, 1));
    q.queueEvents(list.get());
    Drainer d(q);
    d.drain(1);
    ASSERT_EQ(d.handled.size(), 2u);
    EXPECT_EQ(d.handled[0].note, 1);
    EXPECT_EQ(d.handled[1].note, 2);
}

TEST(MidiEventQueue, ClearDropsPendingEventsAndKeepsTheQueueUsable) {
    MidiEventQueue q(2);
    EventList list;
    // All five at offset 10 with a pool of 2, so clear drops pool and heap nodes alike.
    for (int i = 0; i < 5; ++i) list.add(midi(10, 0x90, i, 100));
    q.queueEvents(list.get());
    q.clear();
    EXPECT_TRUE(q.empty());
    EXPECT_EQ(q.size(), 0);
    Drainer d(q);
    // 20 drains run well past offset 10, so any event clear had missed would show here.
    d.drain(20);
    EXPECT_TRUE(d.handled.empty());
    EventList again;
    again.add(midi(0, 0x90, 42, 1));
    q.queueEvents(again.get());
    d.drain(1);
    ASSERT_EQ(d.handled.size(), 1u);
    EXPECT_EQ(d.handled[0].note, 42);
}

TEST(MidiEventQueue, DestructionWithQueuedPoolAndHeapNodesReleasesAll) {
    // The leak checker of the sanitizer build fails this test if any node leaks.
    auto q = std::make_unique<MidiEventQueue>(3);
    EventList list;
    // Offset 100 with a pool of 3 means six heap nodes; the one drain delivers nothing, so all
    // nine are still queued when the queue is destroyed.
    for (int i = 0; i < 9; ++i) list.add(midi(100, 0x90, i, 100));
    q->queueEvents(list.get());
    Drainer d(*q);
    d.drain(1);
    EXPECT_EQ(q->size(), 9);
    q.reset();
}

}  // namespace
}  // namespace morvel
