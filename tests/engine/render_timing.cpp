// Prints what one voice costs per sample with all 128 voices sounding: both
// layers on, noise and vibrato on, a cutoff update every fourth sample.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "engine/voice_engine.h"
#include "engine_test_util.h"

// Usage: engine_render_timing [voices]   (default 128, spread over the keyboard)
int main(int argc, char** argv) {
    using namespace morvel;
    const int voices = argc > 1 ? std::atoi(argv[1]) : VoiceEngine::kVoices;
    if (voices < 1 || voices > VoiceEngine::kVoices) return 1;
    static VoiceEngine e;
    testsupport::applyTestPatch(e);
    e.setSustain(0.8f);
    e.setVoiceLimit(128);
    for (int i = 0; i < voices; ++i) e.startNote(i * VoiceEngine::kVoices / voices, 100);
    const int samples = 44100;
    volatile float sink = 0.0f;
    // CPU time as well as wall time: on a shared machine the wall clock also
    // counts other processes.
    auto cpuNow = [] {
        timespec t{};
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
        return t.tv_sec * 1e9 + t.tv_nsec;
    };
    const double cpuStart = cpuNow();
    const auto start = std::chrono::steady_clock::now();
    int rendered = 0;
    for (int i = 0; i < samples; ++i) {
        e.updateVibrato();
        float sum = 0.0f;
        for (int n = 0; n < VoiceEngine::kVoices; ++n) {
            if (!e.active(n)) continue;
            sum += e.renderVoice(n, (i & 3) == 0);
            ++rendered;
        }
        sink = sink + sum;
        e.advanceVibrato();
    }
    const double ns = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
    const double cpu = cpuNow() - cpuStart;
    std::printf("%d voice-samples: wall %.1f ms (%.1f ns per voice and sample), cpu %.1f ms (%.1f ns)\n", rendered,
                ns / 1e6, ns / rendered, cpu / 1e6, cpu / rendered);
    return 0;
}
