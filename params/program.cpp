/*
 * Maps parameter indices to ProgramValues members through two tables generated from the same slot
 * list, so position i in kSlotMembers and kSlotParams always names one slot. SlotIndex inverts the
 * second table, and programValue and setProgramValue go from index to slot to member pointer.
 */
#include "params/program.h"

namespace morvel {

namespace {

constexpr float ProgramValues::* kSlotMembers[kNumProgramSlots] = {
#define MORVEL_SLOT_MEMBER(field, id, initial) &ProgramValues::field,
    MORVEL_PROGRAM_SLOTS(MORVEL_SLOT_MEMBER)
#undef MORVEL_SLOT_MEMBER
};

constexpr ParamId kSlotParams[kNumProgramSlots] = {
#define MORVEL_SLOT_PARAM(field, id, initial) id,
    MORVEL_PROGRAM_SLOTS(MORVEL_SLOT_PARAM)
#undef MORVEL_SLOT_PARAM
};

struct SlotIndex {
    int slot[kNumParams];
    constexpr SlotIndex() : slot() {
        for (int& s : slot) s = kNoSlot;
        // Indices the slot list never names, the spares among them, keep kNoSlot, so they read 0
        // and ignore writes.
        for (int i = 0; i < kNumProgramSlots; ++i) slot[kSlotParams[i]] = i;
    }
};
constexpr SlotIndex kSlotIndex;

}  // namespace

int slotOf(int32_t paramIndex) {
    if (paramIndex < 0 || paramIndex >= kNumParams) return kNoSlot;
    return kSlotIndex.slot[paramIndex];
}

ParamId paramOfSlot(int slot) { return kSlotParams[slot]; }

float programValue(const ProgramValues& values, int32_t paramIndex) {
    const int slot = slotOf(paramIndex);
    return slot == kNoSlot ? 0.0f : values.*kSlotMembers[slot];
}

void setProgramValue(ProgramValues& values, int32_t paramIndex, float value) {
    const int slot = slotOf(paramIndex);
    if (slot != kNoSlot) values.*kSlotMembers[slot] = value;
}

}  // namespace morvel
