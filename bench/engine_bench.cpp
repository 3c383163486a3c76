// Render cost per voice-sample and real-time factor, with and without the bus
// effects, and the cost of building a second instance.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <vector>

#include "params/param_id.h"
#include "plugin/synth_effect.h"
#include "tests/support/event_list.h"

namespace morvel {
namespace {

constexpr int32_t kBlock = 512;
constexpr double kRate = 44100.0;

enum class Chain { VoicesOnly, Full };

std::unique_ptr<SynthEffect> makeEffect(int voices, Chain chain) {
    auto effect = std::make_unique<SynthEffect>(nullptr);
    effect->open();
    effect->setSampleRate(static_cast<float>(kRate));
    effect->resume();
    effect->setProgram(0);  // "1: crystal pad": sustaining, every bus effect on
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

void BM_VoicesOnly(benchmark::State& state) { renderVoices(state, Chain::VoicesOnly); }
void BM_FullChain(benchmark::State& state) { renderVoices(state, Chain::Full); }
BENCHMARK(BM_VoicesOnly)->Arg(1)->Arg(8)->Arg(32)->Arg(128)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FullChain)->Arg(1)->Arg(8)->Arg(32)->Arg(128)->Unit(benchmark::kMicrosecond);

// The wavetables are process-wide: a second instance must not rebuild them.
void BM_SecondInstanceConstruction(benchmark::State& state) {
    auto first = std::make_unique<SynthEffect>(nullptr);
    for (auto _ : state) {
        auto second = std::make_unique<SynthEffect>(nullptr);
        benchmark::DoNotOptimize(second.get());
    }
}
BENCHMARK(BM_SecondInstanceConstruction)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace morvel

BENCHMARK_MAIN();
