// AllocationRing: the notes that count against the voice limit, oldest first.
// A circular list of 128 slots; -1 marks an empty slot. Removing a note closes
// the gap toward the oldest end, so the order of the others never changes.
#pragma once

#include <cstdint>

namespace morvel {

class AllocationRing {
public:
    static constexpr int kSlots = 128;

    AllocationRing() { clear(); }

    // Empty: every slot -1, oldest one slot after newest.
    void clear();
    // Registers a note as the newest.
    void append(int32_t note);
    // Removes the first occurrence (searching from the oldest); a note that
    // is not in the ring, or a value outside 0..127, changes nothing.
    void remove(int32_t note);

    int32_t oldestNote() const { return slots_[oldest_]; }
    int32_t count() const { return count_; }
    int32_t oldest() const { return oldest_; }
    int32_t newest() const { return newest_; }
    int32_t slot(int index) const { return slots_[index & (kSlots - 1)]; }

private:
    static int32_t after(int32_t slot) { return (slot + 1) & (kSlots - 1); }
    static int32_t before(int32_t slot) { return (slot + kSlots - 1) & (kSlots - 1); }

    int32_t slots_[kSlots];
    int32_t oldest_ = 1;
    int32_t newest_ = 0;
    int32_t count_ = 0;
};

}  // namespace morvel
