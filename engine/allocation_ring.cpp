/*
 * Keeps notes in a 128-slot circular array from oldest_ to newest_. append advances newest_, and
 * remove shifts the older entries over the gap and then advances oldest_.
 */
#include "engine/allocation_ring.h"

namespace morvel {

void AllocationRing::clear() {
    for (int32_t& s : slots_) s = -1;
    // Oldest one past newest means empty: the first append writes slot 1, which is then both ends.
    oldest_ = 1;
    newest_ = 0;
    count_ = 0;
}

void AllocationRing::append(int32_t note) {
    newest_ = after(newest_);
    slots_[newest_] = note;
    ++count_;
}

void AllocationRing::remove(int32_t note) {
    if (note < 0 || note >= kSlots) return;
    int32_t gap = oldest_;
    int searched = 0;
    while (slots_[gap] != note) {
        if (++searched == kSlots) return;
        gap = after(gap);
    }
    // Shift the older entries up by one so the ring stays contiguous.
    while (gap != oldest_) {
        const int32_t previous = before(gap);
        slots_[gap] = slots_[previous];
        gap = previous;
    }
    slots_[gap] = -1;
    oldest_ = after(oldest_);
    --count_;
}

}  // namespace morvel
