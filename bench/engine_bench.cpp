// Render cost per voice-sample and real-time factor, with and without the bus
// effects, on the dispatched path and against the SSE2 fallback, and the cost
// of building a second instance.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <memory>
#include <vector>

#include "dsp/simd_path.h"
#include "effects/reverb.h"
#include "effects/voice_delay_network.h"
#include "params/param_id.h"
#include "plugin/synth_effect.h"
#include "tests/support/event_list.h"

namespace morvel {
namespace {

constexpr int32_t kBlock = 512;
constexpr double kRate = 44100.0;

enum class Chain { VoicesOnly, Full };

// Program index 0 is "1: crystal pad" (sustaining, every bus effect on, both
// "Delay" values equal); 1 is "2: glass lead" (vibrato, unequal delays).
std::unique_ptr<SynthEffect> makeEffect(int voices, Chain chain, int program = 0) {
    auto effect = std::make_unique<SynthEffect>(nullptr);
    effect->open();
    effect->setSampleRate(static_cast<float>(kRate));
    effect->resume();
    effect->setProgram(program);
    // Room for every note to keep sounding: a limit of 128 voices.
    effect->setParameter(Polyphony, 128.5f / 127.0f);
    if (chain == Chain::VoicesOnly) {
        effect->setParameter(ReverbOn, 0.0f);
        effect->setParameter(XDelayOn, 0.0f);
        effect->setParameter(DistOn, 0.0f);
    }
    testsupport::EventList notes;
    for (int i = 0; i < voices; ++i) notes.noteOn(0, voices == 128 ? i : 24 + (i * 96) / voices, 100);
    effect->processEvents(notes.get());
    // Past the attack: the voices are in their sustained life.
    std::vector<float> left(kBlock), right(kBlock);
    float* outputs[2] = {left.data(), right.data()};
    for (int i = 0; i < 20; ++i) effect->processReplacing(nullptr, outputs, kBlock);
    return effect;
}

void renderVoices(benchmark::State& state, Chain chain) {
    const int voices = static_cast<int>(state.range(0));
    auto effect = makeEffect(voices, chain);
    std::vector<float> left(kBlock), right(kBlock);
    float* outputs[2] = {left.data(), right.data()};
    for (auto _ : state) {
        effect->processReplacing(nullptr, outputs, kBlock);
        benchmark::DoNotOptimize(left.data());
        benchmark::ClobberMemory();
    }
    const double samples = static_cast<double>(state.iterations()) * kBlock;
    state.counters["ns_per_voice_sample"] =
        benchmark::Counter(samples * voices * 1e-9, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["realtime_x"] = benchmark::Counter(samples / kRate, benchmark::Counter::kIsRate);
}

// The dispatched path (AVX2 where the CPU has it) against the SSE2 fallback,
// interleaved block by block on two identical instances, so a machine that
// slows down slows both alike: only their ratio within one run means much on
// a shared machine. Each block is timed in this thread's CPU time, which
// leaves out the time other processes hold the core.
double threadSeconds() {
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + 1e-9 * double(t.tv_nsec);
}

void renderBothPaths(benchmark::State& state, Chain chain, int program = 0) {
    const int voices = static_cast<int>(state.range(0));
    const SimdPath dispatched = simdPath();
    auto fast = makeEffect(voices, chain, program);
    selectSimdPath(SimdPath::Sse2);
    auto fallback = makeEffect(voices, chain, program);
    std::vector<float> left(kBlock), right(kBlock);
    float* outputs[2] = {left.data(), right.data()};
    double fastSeconds = 0.0, fallbackSeconds = 0.0;
    for (auto _ : state) {
        selectSimdPath(dispatched);
        const double t0 = threadSeconds();
        fast->processReplacing(nullptr, outputs, kBlock);
        benchmark::DoNotOptimize(left.data());
        benchmark::ClobberMemory();
        const double t1 = threadSeconds();
        selectSimdPath(SimdPath::Sse2);
        fallback->processReplacing(nullptr, outputs, kBlock);
        benchmark::DoNotOptimize(left.data());
        benchmark::ClobberMemory();
        const double t2 = threadSeconds();
        fastSeconds += t1 - t0;
        fallbackSeconds += t2 - t1;
        state.SetIterationTime(t2 - t0);
    }
    selectSimdPath(dispatched);
    const double samples = static_cast<double>(state.iterations()) * kBlock;
    state.counters["ns_vs_fast"] = fastSeconds * 1e9 / (samples * voices);
    state.counters["ns_vs_sse2"] = fallbackSeconds * 1e9 / (samples * voices);
    state.counters["rt_fast"] = samples / kRate / fastSeconds;
    state.counters["rt_sse2"] = samples / kRate / fallbackSeconds;
    state.counters["speedup"] = fallbackSeconds / fastSeconds;
    state.SetLabel(dispatched == SimdPath::Avx2 ? "fast=avx2" : "fast=sse2 (no AVX2 here)");
}

// One voice's delay network alone, runs of 32 samples, the AVX2 kernel and
// the SSE2 one interleaved run by run on two identical banks: note 127's
// lines are 3 samples long, note 100's 16, note 60's 168, note 24's 1348.
// The second argument is "Delay 1" in percent, the third "Delay 2" in percent
// of "Delay 1"; at 0 every line reads what it wrote on the sample before.
// Equal delays (program 1 has both at a third) give each stage's two lines
// one write slot, and on short lines all four stages one slot.
void BM_PathsNetwork(benchmark::State& state) {
    const int note = static_cast<int>(state.range(0));
    const float delay = static_cast<float>(state.range(1)) / 100.0f;
    const float delay2 = delay * static_cast<float>(state.range(2)) / 100.0f;
    const SimdPath dispatched = simdPath();
    float frequency[VoiceDelayNetworkBank::kVoices];
    for (int n = 0; n < VoiceDelayNetworkBank::kVoices; ++n)
        frequency[n] = static_cast<float>(440.0 * std::pow(2.0, (n - 69) / 12.0));
    VoiceDelayNetworkBank banks[2];
    for (VoiceDelayNetworkBank& bank : banks) {
        bank.allocateNetworks(kRate, frequency);
        bank.setNetworkDelay(1, delay);
        bank.setNetworkDelay(2, delay2);
        bank.setNetworkFeedback(1, 0.9f);
        bank.setNetworkFeedback(2, 0.8f);
    }
    constexpr int32_t kRun = 32;
    alignas(16) NetworkInput input[kRun];
    for (int32_t j = 0; j < kRun; ++j)
        input[j] = NetworkInput::of(std::sin(0.1f * static_cast<float>(j)), 0.7f, 0.3f, false);
    alignas(16) float mix[2 * kRun] = {};
    double seconds[2] = {};
    for (auto _ : state) {
        double spent = 0.0;
        for (int path = 0; path < 2; ++path) {
            selectSimdPath(path == 0 ? dispatched : SimdPath::Sse2);
            const double t0 = threadSeconds();
            for (int r = 0; r < 64; ++r) banks[path].processRun(note, input, kRun, mix);
            benchmark::DoNotOptimize(mix);
            const double t1 = threadSeconds();
            seconds[path] += t1 - t0;
            spent += t1 - t0;
        }
        state.SetIterationTime(spent);
    }
    selectSimdPath(dispatched);
    const double samples = static_cast<double>(state.iterations()) * 64 * kRun;
    state.counters["ns_fast"] = seconds[0] * 1e9 / samples;
    state.counters["ns_sse2"] = seconds[1] * 1e9 / samples;
    state.counters["speedup"] = seconds[1] / seconds[0];
    state.SetLabel(dispatched == SimdPath::Avx2 ? "fast=avx2" : "fast=sse2 (no AVX2 here)");
}
BENCHMARK(BM_PathsNetwork)
    ->ArgsProduct({{127, 100, 60, 24}, {0, 60}, {60}})
    ->ArgsProduct({{127, 100, 60, 24}, {33}, {100}})
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

void BM_VoicesOnly(benchmark::State& state) { renderVoices(state, Chain::VoicesOnly); }
void BM_FullChain(benchmark::State& state) { renderVoices(state, Chain::Full); }
BENCHMARK(BM_VoicesOnly)->Arg(1)->Arg(8)->Arg(32)->Arg(128)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FullChain)->Arg(1)->Arg(8)->Arg(32)->Arg(128)->Unit(benchmark::kMicrosecond);

void BM_PathsVoicesOnly(benchmark::State& state) { renderBothPaths(state, Chain::VoicesOnly); }
void BM_PathsFullChain(benchmark::State& state) { renderBothPaths(state, Chain::Full); }
BENCHMARK(BM_PathsVoicesOnly)->Arg(8)->Arg(32)->Arg(128)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PathsFullChain)->Arg(8)->Arg(32)->Arg(128)->UseManualTime()->Unit(benchmark::kMicrosecond);
// The same with "2: glass lead", whose unequal delays take the networks' general path.
void BM_PathsFullChainGlassLead(benchmark::State& state) { renderBothPaths(state, Chain::Full, 1); }
BENCHMARK(BM_PathsFullChainGlassLead)->Arg(8)->Arg(32)->Arg(128)->UseManualTime()->Unit(benchmark::kMicrosecond);

// The wavetables are process-wide: a second instance must not rebuild them.
void BM_SecondInstanceConstruction(benchmark::State& state) {
    auto first = std::make_unique<SynthEffect>(nullptr);
    for (auto _ : state) {
        auto second = std::make_unique<SynthEffect>(nullptr);
        benchmark::DoNotOptimize(second.get());
    }
}
BENCHMARK(BM_SecondInstanceConstruction)->Unit(benchmark::kMillisecond);

// Resident memory a further instance adds while it plays an 8-note chord:
// the first instance is built, opened and played before the count starts, so
// what the process shares (the wavetables) is resident already.
double residentBytes() {
    long pages = 0, resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(f);
    }
    return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE));
}

void BM_FurtherInstanceResident(benchmark::State& state) {
    auto first = makeEffect(8, Chain::Full);
    double grown = 0.0;
    for (auto _ : state) {
        const double before = residentBytes();
        auto second = makeEffect(8, Chain::Full);
        grown = residentBytes() - before;
        benchmark::DoNotOptimize(second.get());
    }
    state.counters["resident_MB"] = grown / (1024.0 * 1024.0);
}
BENCHMARK(BM_FurtherInstanceResident)->Iterations(1)->Unit(benchmark::kMillisecond);

// A program change at 192 kHz after `notes` notes sounded: silencing the
// voices clears only the delay networks that ran since they were last
// cleared. Timed with the thread's CPU clock, the set-up between changes not.
void BM_ProgramChange192k(benchmark::State& state) {
    const int notes = static_cast<int>(state.range(0));
    auto effect = std::make_unique<SynthEffect>(nullptr);
    effect->open();
    effect->setSampleRate(192000.0f);
    effect->resume();
    effect->setParameter(Polyphony, 128.5f / 127.0f);
    std::vector<float> left(64), right(64);
    float* outputs[2] = {left.data(), right.data()};
    int program = 0;
    double worst = 0.0;
    for (auto _ : state) {
        testsupport::EventList chord;
        for (int i = 0; i < notes; ++i) chord.noteOn(0, notes == 128 ? i : 36 + i * 5, 100);
        effect->processEvents(chord.get());
        effect->processReplacing(nullptr, outputs, 64);
        timespec start{}, end{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &start);
        effect->setProgram(program);
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &end);
        const double seconds = static_cast<double>(end.tv_sec - start.tv_sec) +
                               static_cast<double>(end.tv_nsec - start.tv_nsec) * 1e-9;
        state.SetIterationTime(seconds);
        if (seconds > worst) worst = seconds;
        program = (program + 1) % 8;
        effect->setParameter(Polyphony, 128.5f / 127.0f);
    }
    state.counters["worst_us"] = worst * 1e6;
}
BENCHMARK(BM_ProgramChange192k)->Arg(0)->Arg(8)->Arg(128)->UseManualTime()->Unit(benchmark::kMicrosecond);

// The reverb alone, four lines at a time against line by line, interleaved
// block by block on two identical reverbs fed the same noise.
void BM_ReverbLinesAtOnce(benchmark::State& state) {
    auto reverbs = std::make_unique<Reverb[]>(2);
    for (int k = 0; k < 2; ++k) {
        reverbs[k].setTime(0.5f);
        reverbs[k].setWet(0.5f);
        reverbs[k].setDry(0.5f);
    }
    constexpr int kBlock = 256;
    float input[kBlock];
    uint32_t seed = 1;
    for (float& x : input) {
        seed = seed * 1664525u + 1013904223u;
        x = static_cast<float>(seed >> 8) / 16777216.0f - 0.5f;
    }
    double seconds[2] = {};
    float sink = 0.0f;
    for (auto _ : state) {
        double spent = 0.0;
        for (int form = 0; form < 2; ++form) {
            Reverb& reverb = reverbs[form];
            const double t0 = threadSeconds();
            for (int j = 0; j < kBlock; ++j) {
                float l, r;
                if (form == 0)
                    reverb.process(input[j], -input[j], l, r);
                else
                    reverb.processLineByLine(input[j], -input[j], l, r);
                sink += l - r;
            }
            const double t1 = threadSeconds();
            seconds[form] += t1 - t0;
            spent += t1 - t0;
        }
        benchmark::DoNotOptimize(sink);
        state.SetIterationTime(spent);
    }
    const double samples = static_cast<double>(state.iterations()) * kBlock;
    state.counters["ns_lines_at_once"] = seconds[0] * 1e9 / samples;
    state.counters["ns_line_by_line"] = seconds[1] * 1e9 / samples;
    state.counters["speedup"] = seconds[1] / seconds[0];
}
BENCHMARK(BM_ReverbLinesAtOnce)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace morvel

BENCHMARK_MAIN();
