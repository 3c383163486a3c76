// A host's user-interface thread switches programs and moves parameters while
// its audio thread plays and the host tempo sweeps. Run under ThreadSanitizer
// (scripts/setup-and-test.sh --tsan) these also show that the audio thread is
// the only one rebuilding the voices, the filters and the echo lines.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <new>
#include <random>
#include <string_view>
#include <thread>
#include <vector>

#include "params/param_id.h"
#include "plugin/synth_effect.h"
#include "tests/support/event_list.h"

// Allocations and frees made by threads that asked to be counted.
namespace {
std::atomic<long> gHeapCalls{0};
thread_local bool tCountHeapCalls = false;
}  // namespace

void* operator new(std::size_t size) {
    if (tCountHeapCalls) gHeapCalls.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    if (tCountHeapCalls) gHeapCalls.fetch_add(1, std::memory_order_relaxed);
    return std::malloc(size ? size : 1);
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept { return operator new(size, tag); }
// Not inlined: seen inside a caller, the free would look like a mismatch with new.
[[gnu::noinline]] void operator delete(void* p) noexcept {
    if (p && tCountHeapCalls) gHeapCalls.fetch_add(1, std::memory_order_relaxed);
    std::free(p);
}
[[gnu::noinline]] void operator delete[](void* p) noexcept { operator delete(p); }
[[gnu::noinline]] void operator delete(void* p, std::size_t) noexcept { operator delete(p); }
[[gnu::noinline]] void operator delete[](void* p, std::size_t) noexcept { operator delete(p); }

namespace morvel {
namespace {

// A live host: it renders to a sound card and its tempo is whatever the audio
// thread last set.
std::atomic<double> gHostTempo{120.0};
thread_local VstTimeInfo tTimeInfo{};

intptr_t liveHost(AEffect*, int32_t opcode, int32_t, intptr_t, void* ptr, float) {
    switch (opcode) {
        case audioMasterVersion: return 2400;
        case audioMasterGetCurrentProcessLevel: return kVstProcessLevelRealtime;
        case audioMasterCanDo:
            return ptr && std::string_view(static_cast<const char*>(ptr)) == "sendVstTimeInfo" ? 1 : 0;
        case audioMasterGetTime:
            tTimeInfo.tempo = gHostTempo.load();
            tTimeInfo.sampleRate = 44100.0;
            tTimeInfo.flags = kVstTempoValid;
            return reinterpret_cast<intptr_t>(&tTimeInfo);
        default: return 0;
    }
}

class LiveHost : public ::testing::Test {
protected:
    void SetUp() override {
        gHostTempo = 120.0;
        effect = std::make_unique<SynthEffect>(liveHost);
        effect->open();
        effect->setSampleRate(44100.0f);
        effect->resume();
    }
    void TearDown() override { effect->suspend(); }

    // One block on the calling thread; false when a sample is not finite.
    bool render(int32_t frames) {
        float* outputs[2] = {left.data(), right.data()};
        effect->processReplacing(nullptr, outputs, frames);
        for (int32_t j = 0; j < frames; ++j)
            if (!std::isfinite(left[j]) || !std::isfinite(right[j])) return false;
        return true;
    }
    // Tempo from 40 to 240 BPM and back, one step per block.
    static double rampTempo(int block) {
        const int phase = block % 400;
        return phase < 200 ? 40.0 + phase : 240.0 - (phase - 200);
    }

    std::unique_ptr<SynthEffect> effect;
    std::vector<float> left = std::vector<float>(512), right = std::vector<float>(512);
};

// The allocation ring a program change must never leave half made: the count
// matches the notes it holds and the oldest slot holds one whenever it is
// not empty (otherwise the voice limit stops being enforced).
void expectRingWhole(const AllocationRing& ring) {
    int inRing = 0;
    for (int slot = 0; slot < AllocationRing::kSlots; ++slot) inRing += ring.slot(slot) >= 0;
    EXPECT_EQ(inRing, ring.count());
    if (ring.count() > 0) {
        EXPECT_GE(ring.oldestNote(), 0);
    }
}

TEST_F(LiveHost, ProgramsResonanceAndLengthsFromAnotherThreadLeaveNothingTorn) {
    // The effect knows its audio thread from the first block on.
    ASSERT_TRUE(render(64));
    std::atomic<bool> playing{true};
    std::thread ui([&] {
        std::mt19937 random(7);
        std::uniform_real_distribution<float> unit(0.0f, 1.0f);
        while (playing.load()) {
            effect->setProgram(static_cast<int32_t>(random() % 4));  // 1 and 3 echo in time with the host
            effect->setParameter(XDelayOn, 1.0f);
            effect->setParameter(XdTempoSync, 1.0f);
            for (int k = 0; k < 20; ++k) {
                effect->setParameter(TLpRes, unit(random));
                effect->setParameter(ALpRes, unit(random));
                effect->setParameter(XdLengthL, unit(random));
                effect->setParameter(XdLengthR, unit(random));
                effect->setParameter(Polyphony, unit(random) * 0.1f);
                std::this_thread::yield();
            }
        }
    });

    testsupport::EventList notes;
    bool finite = true;
    for (int block = 0; block < 1500 && finite; ++block) {
        gHostTempo = rampTempo(block);
        notes = testsupport::EventList();
        for (int k = 0; k < 6; ++k) {
            const int note = 24 + (block * 7 + k * 13) % 84;
            notes.add(testsupport::midiEvent(k * 10, block % 3 == 0 ? 0x80 : 0x90, note, 100));
        }
        effect->processEvents(notes.get());
        finite = render(64 + block % 5 * 100);
    }
    playing = false;
    ui.join();
    EXPECT_TRUE(finite);

    // The last program change lands at the next block.
    ASSERT_TRUE(render(64));
    expectRingWhole(effect->voiceEngine().ring());

    // Everything released, then twelve notes against a limit of eight: the
    // four oldest are stolen.
    notes = testsupport::EventList();
    for (int note = 0; note < 128; ++note) notes.add(testsupport::midiEvent(0, 0x80, note, 0));
    effect->processEvents(notes.get());
    for (int block = 0; block < 200; ++block) ASSERT_TRUE(render(512));
    effect->setParameter(Polyphony, 8.5f / 127.0f);
    ASSERT_EQ(effect->voiceEngine().voiceLimit(), 8);
    notes = testsupport::EventList();
    for (int note = 40; note < 52; ++note) notes.noteOn(note - 40, note, 100);
    effect->processEvents(notes.get());
    ASSERT_TRUE(render(64));
    const AllocationRing& ring = effect->voiceEngine().ring();
    expectRingWhole(ring);
    EXPECT_EQ(ring.count(), 8);
    for (int slot = 0; slot < AllocationRing::kSlots; ++slot) {
        if (ring.slot(slot) >= 0) {
            EXPECT_GE(ring.slot(slot), 44) << "a stolen note still counts";
        }
    }
}

TEST_F(LiveHost, TheAudioThreadAllocatesNothingThroughATempoRamp) {
    effect->setProgram(0);  // cross delay on and in time with the host
    ASSERT_NE(effect->getParameter(XdTempoSync), 0.0f);
    testsupport::EventList chord;
    for (int note : {36, 48, 55, 60, 64, 67, 72}) chord.noteOn(0, note, 110);
    effect->processEvents(chord.get());
    ASSERT_TRUE(render(512));
    const int32_t sizeBefore = effect->crossDelayLine().size();

    gHeapCalls = 0;
    tCountHeapCalls = true;
    bool finite = true;
    for (int block = 0; block < 800 && finite; ++block) {
        gHostTempo = rampTempo(block);
        finite = render(256);
        if (block % 50 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(3));  // let the worker run
    }
    tCountHeapCalls = false;
    EXPECT_TRUE(finite);
    EXPECT_EQ(gHeapCalls.load(), 0);
    // The slow tempi were followed all the same.
    EXPECT_GT(effect->crossDelayLine().size(), sizeBefore);
}

}  // namespace
}  // namespace morvel
