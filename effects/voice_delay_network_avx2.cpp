// A voice's delay network for CPUs with AVX2: the eight lines side by side,
// the four stages' double arithmetic in two 256-bit registers, lane for lane
// what runSse2 does two lines at a time, so both give the same bytes.
//
// Built with -mavx2 and floating-point contraction off (a fused multiply-add
// rounds once where the SSE2 code rounds twice). This file calls no inline
// function of the project's headers: an out-of-line copy of one, built for
// AVX2, could be the copy the linker keeps for the SSE2 code as well. The
// suite checks that its object defines no shared (weak) symbol.
#include <immintrin.h>

#include <cstdint>
#include <bit>
#include <cstring>
#include <type_traits>

#include "effects/voice_delay_network.h"

namespace morvel {

namespace {

constexpr int kStride = VoiceDelayNetwork::kSlotFloats;

// The gains and the flush's constants, loaded once per run.
struct Constants {
    __m256d gainsLow, gainsHigh;  // gP1 gQ1 gP2 gQ2 | gP3 gQ3 gP4 gQ4
    __m128i magnitudeMask, belowTinyBound;  // as bit patterns: the bound's less one
    __m256i wideMagnitudeMask, wideBelowTinyBound;
};

// flushTiny, compared as integers: for floats that are not NaN the
// magnitudes order as their bit patterns do, and a NaN's pattern lies above
// the bound as its compare would leave it. An integer compare takes one
// cycle where a float compare takes four, and on short lines this lies on
// the path from one sample to the next. A value is kept where its magnitude
// lies above the bound's pattern less one: one compare and a mask, where
// "not below the bound" takes a third step.
inline __m128 flushTinyBits(const Constants& c, __m128 v) {
    const __m128i magnitude = _mm_and_si128(_mm_castps_si128(v), c.magnitudeMask);
    return _mm_castsi128_ps(_mm_and_si128(_mm_cmpgt_epi32(magnitude, c.belowTinyBound), _mm_castps_si128(v)));
}

inline __m256 flushTinyBits(const Constants& c, __m256 v) {
    const __m256i magnitude = _mm256_and_si256(_mm256_castps_si256(v), c.wideMagnitudeMask);
    return _mm256_castsi256_ps(
        _mm256_and_si256(_mm256_cmpgt_epi32(magnitude, c.wideBelowTinyBound), _mm256_castps_si256(v)));
}

// Where the lines write: each at its own slot, each stage's P and Q at one
// slot (the two "Delay" values equal), or all eight at one slot (equal
// delays on lines short enough that the stages' offsets round alike, and
// offsets of 1). A shared slot takes one store instead of eight.
enum class Writes { Lines, Pairs, Slot };

// The lines a write pointer is kept for: the first of each group sharing a slot.
template <Writes kWrites>
constexpr int kWriteStep = kWrites == Writes::Slot ? 8 : kWrites == Writes::Pairs ? 2 : 1;

// One sample: reads the slot at `read` (all eight lines), writes line L's new
// value at write[L] (only the first line of a group sharing a slot has its
// pointer) and adds the last stage's scaled output to out[0..1]. Everything
// is read before anything is written: a line whose offset is N writes onto
// the slot it just read.
//
// Where every line writes several samples ahead of its read, the shuffle
// unit is what limits the loop, so values reach their lanes by loads where
// they can: the broadcasts come from memory, and eight new samples at eight
// slots go out through a small buffer and scalar copies rather than a
// shuffle each. Where a line reads what it wrote one to a few samples before
// (kNearWrites), the loop waits on that store instead. A load that spans
// several smaller stores cannot take its value from them and waits until
// they reach the cache; a load the size of the store, at its address, takes
// it straight from the store, so the near loads follow the stores' shape:
// a float per line, a pair per stage, or two halves of the slot.
template <bool kNearWrites, Writes kWrites>
[[gnu::always_inline]] inline void networkSample(const Constants& c, const NetworkInput& in, const float* read,
                                                 float* const (&write)[8], float* out) {
    __m128 lowLines, highLines;  // P1 Q1 P2 Q2, P3 Q3 P4 Q4
    if constexpr (kNearWrites && kWrites == Writes::Lines) {
        lowLines = _mm_load_ss(read);
        lowLines = _mm_insert_ps(lowLines, _mm_load_ss(read + 1), 0x10);
        lowLines = _mm_insert_ps(lowLines, _mm_load_ss(read + 2), 0x20);
        lowLines = _mm_insert_ps(lowLines, _mm_load_ss(read + 3), 0x30);
        highLines = _mm_load_ss(read + 4);
        highLines = _mm_insert_ps(highLines, _mm_load_ss(read + 5), 0x10);
        highLines = _mm_insert_ps(highLines, _mm_load_ss(read + 6), 0x20);
        highLines = _mm_insert_ps(highLines, _mm_load_ss(read + 7), 0x30);
    } else if constexpr (kNearWrites && kWrites == Writes::Pairs) {
        const auto pairs = [](const float* at) {
            const __m128d first = _mm_load_sd(reinterpret_cast<const double*>(at));
            return _mm_castpd_ps(_mm_loadh_pd(first, reinterpret_cast<const double*>(at + 2)));
        };
        lowLines = pairs(read);
        highLines = pairs(read + 4);
    } else {
        lowLines = _mm_load_ps(read);
        highLines = _mm_load_ps(read + 4);
    }
    const __m256d low = _mm256_cvtps_pd(lowLines);
    const __m256d high = _mm256_cvtps_pd(highLines);
    // The last stage's P4 Q4, and below the middle stages' P2 Q2 P3 Q3: where
    // no store is near, loaded again rather than shuffled out of the lines
    // (a conversion that reads memory takes no shuffle; from a register it
    // does). A near store would not reach a load of another shape.
    __m128 last = _mm_movehl_ps(highLines, highLines);
    if constexpr (!kNearWrites) last = _mm_castpd_ps(_mm_load_sd(reinterpret_cast<const double*>(read + 6)));
    // What enters each stage's lines: the voice's sample for stage 1, the
    // previous stage's outputs for the others (its P output into the next Q
    // line, its Q output into the next P line), in the lanes of the line
    // whose output it is added to: x x P1 Q1 | P2 Q2 P3 Q3.
    __m256d intoLow;
    if constexpr (kNearWrites) {
        const __m256d x = _mm256_cvtps_pd(_mm_broadcast_ss(&in.x));
        intoLow = _mm256_blend_pd(_mm256_permute4x64_pd(low, 0x40), x, 0b0011);
    } else {  // P1 Q1 loaded into both halves, x blended in as floats
        const __m128 firstPair = _mm_castpd_ps(_mm_loaddup_pd(reinterpret_cast<const double*>(read)));
        intoLow = _mm256_cvtps_pd(_mm_blend_ps(firstPair, _mm_broadcast_ss(&in.x), 0b0011));
    }
    __m256d intoHigh = _mm256_permute2f128_pd(low, high, 0x21);
    if constexpr (!kNearWrites) intoHigh = _mm256_cvtps_pd(_mm_loadu_ps(read + 2));
    const __m256d sumLow = _mm256_add_pd(_mm256_mul_pd(low, c.gainsLow), intoLow);
    __m256d sumHigh = _mm256_add_pd(_mm256_mul_pd(high, c.gainsHigh), intoHigh);
    // The last stage follows the voice's loudness.
    const __m256d w = _mm256_cvtps_pd(_mm_broadcast_ss(&in.stageScale));
    sumHigh = _mm256_blend_pd(sumHigh, _mm256_mul_pd(sumHigh, w), 0b1100);
    __m128 writtenLow = _mm256_cvtpd_ps(sumLow);
    __m128 writtenHigh = _mm256_cvtpd_ps(sumHigh);
    __m256 written8;
    if constexpr (!kNearWrites && kWrites != Writes::Lines) {
        written8 = flushTinyBits(c, _mm256_insertf128_ps(_mm256_castps128_ps256(writtenLow), writtenHigh, 1));
    } else {
        writtenLow = flushTinyBits(c, writtenLow);
        writtenHigh = flushTinyBits(c, writtenHigh);
    }
    // The last stage's P and Q, scaled while a stolen voice fades, added to
    // the mix (before any write: `last` was loaded first).
    const __m128 scaled = _mm_mul_ps(last, _mm_broadcast_ss(&in.outputScale));
    const __m128 sum = _mm_add_ps(_mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(out))), scaled);
    _mm_storel_pi(reinterpret_cast<__m64*>(out), sum);
    // Lane 2k holds what enters Q_k, lane 2k + 1 what enters P_k.
    if constexpr (kWrites != Writes::Lines) {
        // Into slot order, P_k before Q_k: a shuffle per four or eight lines,
        // where eight stores would each need the store unit. Where no store
        // is near, both halves are flushed and put in order as one register,
        // and a slot all eight lines share is one store.
        __m128 slotLow, slotHigh;
        if constexpr (!kNearWrites) {
            const __m256 inSlotOrder = _mm256_permute_ps(written8, 0xB1);
            if constexpr (kWrites == Writes::Slot) {
                _mm256_store_ps(write[0], inSlotOrder);
                return;
            }
            slotLow = _mm256_castps256_ps128(inSlotOrder);
            slotHigh = _mm256_extractf128_ps(inSlotOrder, 1);
        } else {
            slotLow = _mm_permute_ps(writtenLow, 0xB1);
            slotHigh = _mm_permute_ps(writtenHigh, 0xB1);
            if constexpr (kWrites == Writes::Slot) {
                _mm_store_ps(write[0], slotLow);
                _mm_store_ps(write[0] + 4, slotHigh);
                return;
            }
        }
        _mm_storel_pi(reinterpret_cast<__m64*>(write[0]), slotLow);
        _mm_storeh_pi(reinterpret_cast<__m64*>(write[2]), slotLow);
        _mm_storel_pi(reinterpret_cast<__m64*>(write[4]), slotHigh);
        _mm_storeh_pi(reinterpret_cast<__m64*>(write[6]), slotHigh);
    } else if constexpr (kNearWrites) {
        const auto storeLane = [](float* to, __m128 v, auto lane) {
            const int bits = _mm_extract_ps(v, decltype(lane)::value);
            std::memcpy(to, &bits, sizeof bits);
        };
        _mm_store_ss(write[1], writtenLow);
        storeLane(write[0], writtenLow, std::integral_constant<int, 1>{});
        storeLane(write[3], writtenLow, std::integral_constant<int, 2>{});
        storeLane(write[2], writtenLow, std::integral_constant<int, 3>{});
        _mm_store_ss(write[5], writtenHigh);
        storeLane(write[4], writtenHigh, std::integral_constant<int, 1>{});
        storeLane(write[7], writtenHigh, std::integral_constant<int, 2>{});
        storeLane(write[6], writtenHigh, std::integral_constant<int, 3>{});
    } else {
        alignas(32) float written[8];
        _mm_store_ps(written, writtenLow);
        _mm_store_ps(written + 4, writtenHigh);
        for (int line = 0; line < 8; ++line) *write[line] = written[line ^ 1];
    }
}

// Lines of 32 samples or more wrap at most a few times in a run: the run is
// cut into stretches in which no position wraps, and inside one every slot
// just moves on by one. Shorter lines would cut a run into stretches of one
// to three samples, each with its set-up and a loop exit hard to predict;
// there every position wraps on its own in a register, sample by sample.
template <bool kNearWrites, Writes kWrites>
void runWrapping(const Constants& c, VoiceDelayNetwork& net, int32_t (&writes)[8], const NetworkInput* input,
                 int32_t count, float* mix) {
    constexpr int kStep = kWriteStep<kWrites>;
    const int32_t n = net.length;
    float* const slots = net.stages[0];
    int32_t position = net.position;
    for (int32_t j = 0; j < count; ++j) {
        float* write[8] = {};
        for (int line = 0; line < 8; line += kStep) write[line] = slots + kStride * writes[line] + line;
        networkSample<kNearWrites, kWrites>(c, input[j], slots + kStride * position, write, mix + 2 * j);
        position = position + 1 == n ? 0 : position + 1;
        for (int line = 0; line < 8; line += kStep) writes[line] = writes[line] + 1 == n ? 0 : writes[line] + 1;
    }
    net.position = position;
}

constexpr int32_t kPrefetchSlots = 24;

// An address only asked for, never read: past a line's end it may lie
// outside the block, so it is reached as a number, not through the pointer.
inline const void* slotsAhead(const float* slot) {
    return reinterpret_cast<const void*>(reinterpret_cast<uintptr_t>(slot) +
                                         kPrefetchSlots * kStride * sizeof(float));
}

template <bool kNearWrites, Writes kWrites>
void runStretches(const Constants& c, VoiceDelayNetwork& net, int32_t (&writes)[8], const NetworkInput* input,
                  int32_t count, float* mix) {
    constexpr int kStep = kWriteStep<kWrites>;
    const int32_t n = net.length;
    float* const slots = net.stages[0];
    int32_t position = net.position;
    for (int32_t done = 0; done < count;) {
        int32_t stretch = count - done;
        if (n - position < stretch) stretch = n - position;
        for (int line = 0; line < 8; line += kStep)
            if (n - writes[line] < stretch) stretch = n - writes[line];

        const float* read = slots + kStride * position;
        float* write[8] = {};
        for (int line = 0; line < 8; line += kStep) write[line] = slots + kStride * writes[line] + line;
        const NetworkInput* in = input + done;
        float* out = mix + 2 * done;
        for (int32_t j = 0; j < stretch; ++j) {
            if constexpr (!kNearWrites) {
                // A long line's slots were last touched a period ago, and with
                // 128 voices they have left the nearer caches; the hardware
                // follows too many streams to fetch them early. Asked for 24
                // slots ahead (12 and 48 measured slower), reads and writes.
                __builtin_prefetch(slotsAhead(read), 0, 3);
                __builtin_prefetch(slotsAhead(write[0]), 1, 3);
            }
            networkSample<kNearWrites, kWrites>(c, in[j], read, write, out + 2 * j);
            read += kStride;
            for (int line = 0; line < 8; line += kStep) write[line] += kStride;
        }

        done += stretch;
        position += stretch;
        if (position == n) position = 0;
        for (int line = 0; line < 8; line += kStep) {
            writes[line] += stretch;
            if (writes[line] == n) writes[line] = 0;
        }
    }
    net.position = position;
}

template <bool kNearWrites, Writes kWrites>
void runNetwork(const Constants& c, VoiceDelayNetwork& net, int32_t (&writes)[8], const NetworkInput* input,
                int32_t count, float* mix) {
    if (net.length < 32)
        runWrapping<kNearWrites, kWrites>(c, net, writes, input, count, mix);
    else
        runStretches<kNearWrites, kWrites>(c, net, writes, input, count, mix);
}

template <bool kNearWrites>
void runNetwork(const Constants& c, Writes shape, VoiceDelayNetwork& net, int32_t (&writes)[8],
                const NetworkInput* input, int32_t count, float* mix) {
    switch (shape) {
        case Writes::Slot: runNetwork<kNearWrites, Writes::Slot>(c, net, writes, input, count, mix); break;
        case Writes::Pairs: runNetwork<kNearWrites, Writes::Pairs>(c, net, writes, input, count, mix); break;
        case Writes::Lines: runNetwork<kNearWrites, Writes::Lines>(c, net, writes, input, count, mix); break;
    }
}

// A line reads what it wrote `offset` samples before; below this many the
// store has not reached the cache by then.
constexpr int32_t kNearOffset = 4;

}  // namespace

void VoiceDelayNetworkBank::runAvx2(VoiceDelayNetwork& net, const NetworkInput* input, int32_t count,
                                    float* mix) const {
    const Constants c{_mm256_load_pd(&stageGains_[0]), _mm256_load_pd(&stageGains_[4]),
                      _mm_set1_epi32(0x7FFFFFFF), _mm_set1_epi32(std::bit_cast<int32_t>(kTinyBound) - 1),
                      _mm256_set1_epi32(0x7FFFFFFF), _mm256_set1_epi32(std::bit_cast<int32_t>(kTinyBound) - 1)};
    const int32_t n = net.length;
    int32_t writes[8];
    int32_t nearest = n;
    for (int line = 0; line < 8; ++line) {
        const int32_t slot = net.position + net.tapOffsets[line];
        writes[line] = slot >= n ? slot - n : slot;
        if (net.tapOffsets[line] < nearest) nearest = net.tapOffsets[line];
    }
    bool pairs = true, oneSlot = true;
    for (int line = 0; line < 8; ++line) {
        if (net.tapOffsets[line] != net.tapOffsets[line & ~1]) pairs = false;
        if (net.tapOffsets[line] != net.tapOffsets[0]) oneSlot = false;
    }
    const Writes shape = oneSlot ? Writes::Slot : pairs ? Writes::Pairs : Writes::Lines;
    if (nearest < kNearOffset)
        runNetwork<true>(c, shape, net, writes, input, count, mix);
    else
        runNetwork<false>(c, shape, net, writes, input, count, mix);
}

// A network whose eight lines all write one slot a few samples ahead waits
// on that store every few samples, a chain far longer than the work of a
// sample; two such networks side by side overlap their waits. Sample j of
// the first is added to the mix before sample j of the second, as running
// them one after the other would.
bool VoiceDelayNetworkBank::runAvx2Pair(VoiceDelayNetwork& first, const NetworkInput* firstInput,
                                        int32_t firstCount, VoiceDelayNetwork& second,
                                        const NetworkInput* secondInput, int32_t secondCount, float* mix) const {
    const auto nearOneSlot = [](const VoiceDelayNetwork& net) {
        const int32_t offset = net.tapOffsets[0];
        if (offset >= kNearOffset) return false;
        for (int line = 1; line < 8; ++line)
            if (net.tapOffsets[line] != offset) return false;
        return true;
    };
    if (!nearOneSlot(first) || !nearOneSlot(second)) return false;
    const Constants c{_mm256_load_pd(&stageGains_[0]), _mm256_load_pd(&stageGains_[4]),
                      _mm_set1_epi32(0x7FFFFFFF), _mm_set1_epi32(std::bit_cast<int32_t>(kTinyBound) - 1),
                      _mm256_set1_epi32(0x7FFFFFFF), _mm256_set1_epi32(std::bit_cast<int32_t>(kTinyBound) - 1)};
    struct Walk {
        float* slots;
        int32_t n, read, write;
        explicit Walk(const VoiceDelayNetwork& net)
            : slots(net.stages[0]), n(net.length), read(net.position), write(net.position + net.tapOffsets[0]) {
            if (write >= n) write -= n;
        }
        void step() {
            read = read + 1 == n ? 0 : read + 1;
            write = write + 1 == n ? 0 : write + 1;
        }
    };
    Walk a(first), b(second);
    const int32_t common = firstCount < secondCount ? firstCount : secondCount;
    for (int32_t j = 0; j < common; ++j) {
        float* const writeA[8] = {a.slots + kStride * a.write};
        float* const writeB[8] = {b.slots + kStride * b.write};
        networkSample<true, Writes::Slot>(c, firstInput[j], a.slots + kStride * a.read, writeA, mix + 2 * j);
        networkSample<true, Writes::Slot>(c, secondInput[j], b.slots + kStride * b.read, writeB, mix + 2 * j);
        a.step();
        b.step();
    }
    first.position = a.read;
    second.position = b.read;
    // A voice that ended inside the run adds nothing after its last sample.
    if (firstCount > common) runAvx2(first, firstInput + common, firstCount - common, mix + 2 * common);
    if (secondCount > common) runAvx2(second, secondInput + common, secondCount - common, mix + 2 * common);
    return true;
}

}  // namespace morvel
