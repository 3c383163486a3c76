// The audio thread's share of the editor: a parameter change with the editor
// open allocates nothing (it may arrive inside the host's audio callback).
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "plugin/synth_effect.h"
#include "toolkit/platform.h"

namespace {
std::atomic<bool> counting{false};
std::atomic<int> allocations{0};
}  // namespace

// Every form is replaced, so whatever the code uses, new and delete stay a pair.
void* operator new(std::size_t size) {
    if (counting.load(std::memory_order_relaxed)) allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    if (counting.load(std::memory_order_relaxed)) allocations.fetch_add(1, std::memory_order_relaxed);
    return std::malloc(size == 0 ? 1 : size);
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept { return operator new(size, tag); }
// Not inlined: seen inside a caller, the free would look like a mismatch with new.
[[gnu::noinline]] void operator delete(void* p) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete(void* p, std::size_t) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete[](void* p) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace morvel {
namespace {

intptr_t quietHost(AEffect*, int32_t opcode, int32_t, intptr_t, void*, float) {
    return opcode == audioMasterVersion ? 2400 : 0;
}

TEST(EditorNotification, ParameterChangesWithTheEditorOpenAllocateNothing) {
    selectPlatform(PlatformKind::Headless);
    SynthEffect effect(&quietHost);
    AEffect* record = effect.getAEffect();
    int parent = 0;
    ASSERT_EQ(record->dispatcher(record, effEditOpen, 0, 0, &parent, 0.0f), 1);
    // Every index, the learn prompts' state changes and a controller through
    // the MIDI path as the audio thread makes them.
    counting = true;
    for (int32_t index = 0; index < 112; ++index) record->setParameter(record, index, 0.25f);
    record->setParameter(record, MidiLearn, 1.0f);
    record->setParameter(record, ReverbWet, 0.5f);
    VstMidiEvent controller{};
    controller.type = kVstMidiType;
    controller.byteSize = sizeof controller;
    controller.midiData[0] = char(0xB0);
    controller.midiData[1] = 7;
    controller.midiData[2] = 64;
    effect.handleMidiMessage(controller);
    counting = false;
    EXPECT_EQ(allocations.load(), 0);
    // The interface thread then shows them.
    record->dispatcher(record, effEditIdle, 0, 0, nullptr, 0.0f);
    EXPECT_FLOAT_EQ(effect.getParameter(MidiLearn), 0.0f);
    record->dispatcher(record, effEditClose, 0, 0, nullptr, 0.0f);
}

}  // namespace
}  // namespace morvel
