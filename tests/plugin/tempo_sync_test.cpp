// The cross delay follows the host's tempo: polled every 128 samples while the
// delay is on and synchronised.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "params/param_id.h"
#include "plugin/synth_effect.h"

namespace morvel {
namespace {

struct FakeHost {
    double tempo = 120.0;
    bool sendsTime = true;
    int timeQueries = 0;
    int32_t processLevel = kVstProcessLevelOffline;
    VstTimeInfo info{};
};
FakeHost host;

intptr_t hostCallback(AEffect*, int32_t opcode, int32_t, intptr_t, void* ptr, float) {
    switch (opcode) {
        case audioMasterVersion: return 2400;
        case audioMasterGetCurrentProcessLevel: return host.processLevel;
        case audioMasterCanDo:
            return host.sendsTime && ptr && std::strcmp(static_cast<char*>(ptr), "sendVstTimeInfo") == 0 ? 1 : 0;
        case audioMasterGetTime:
            ++host.timeQueries;
            if (!host.sendsTime) return 0;
            host.info.tempo = host.tempo;
            host.info.flags = kVstTempoValid;
            return reinterpret_cast<intptr_t>(&host.info);
        default: return 0;
    }
}

class TempoSync : public ::testing::Test {
protected:
    void SetUp() override {
        host = FakeHost{};
        effect = std::make_unique<SynthEffect>(hostCallback);
        effect->open();  // program 1: cross delay on and synchronised
        effect->setSampleRate(44100.0f);
        effect->resume();
    }
    void render(int32_t frames) {
        std::vector<float> left(frames), right(frames);
        float* outputs[2] = {left.data(), right.data()};
        effect->processReplacing(nullptr, outputs, frames);
    }
    // Playing live at 120 BPM, then the host slows to 40 BPM: the lines the
    // new lengths need (264600 samples) are owed, the ones in use hold 88200.
    void slowToFortyWhilePlayingLive() {
        host.processLevel = kVstProcessLevelRealtime;
        render(300);
        host.tempo = 40.0;
        render(128);
    }
    std::unique_ptr<SynthEffect> effect;
};

TEST_F(TempoSync, ProgramOneSelectsDivisionsOfTheBar) {
    ASSERT_EQ(effect->getParameter(XdTempoSync), 1.0f);
    EXPECT_EQ(effect->crossDelayLine().size(), 88200);
    EXPECT_EQ(effect->crossDelayLine().lengthA(), 16537);  // "3/4" of a beat at 120 BPM
    EXPECT_EQ(effect->crossDelayLine().lengthB(), 33075);  // "3/2"
}

TEST_F(TempoSync, AHalvedTempoGrowsTheLinesWithin128Samples) {
    render(300);
    host.tempo = 60.0;
    render(128);
    EXPECT_EQ(effect->crossDelayLine().size(), 176400);
    EXPECT_EQ(effect->crossDelayLine().lengthA(), 33075);
    EXPECT_EQ(effect->crossDelayLine().lengthB(), 66150);
}

// Playing live, the audio thread may not allocate: longer lines are made by
// the effect's own worker, and until they exist the lengths stay within the
// old ones.
TEST_F(TempoSync, AtRealTimeLongerLinesComeFromTheWorker) {
    slowToFortyWhilePlayingLive();
    EXPECT_EQ(effect->crossDelayLine().size(), 88200);
    EXPECT_EQ(effect->crossDelayLine().lengthA(), 49612);
    EXPECT_EQ(effect->crossDelayLine().lengthB(), 88200);  // 99225 does not fit yet
    for (int tries = 0; tries < 400 && effect->crossDelayLine().size() == 88200; ++tries) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        render(64);
    }
    EXPECT_EQ(effect->crossDelayLine().size(), 264600);
    EXPECT_EQ(effect->crossDelayLine().lengthA(), 49612);
    EXPECT_EQ(effect->crossDelayLine().lengthB(), 99225);
}

// A host that stops playing before the worker delivered gets the lines made
// in place when it suspends.
TEST_F(TempoSync, SuspendingMakesTheOwedLinesInPlace) {
    slowToFortyWhilePlayingLive();
    effect->suspend();
    EXPECT_EQ(effect->crossDelayLine().size(), 264600);
    EXPECT_EQ(effect->crossDelayLine().lengthB(), 99225);
}

TEST_F(TempoSync, TheHostIsAskedOnlyEvery128Samples) {
    // After a program load the first check comes on the 129th sample: samples
    // 128, 256, .. 1152 of the first 1280.
    const int before = host.timeQueries;
    render(1280);
    EXPECT_EQ(host.timeQueries - before, 9);
    render(128);
    EXPECT_EQ(host.timeQueries - before, 10);
    effect->setParameter(XDelayOn, 0.0f);
    render(1280);
    EXPECT_EQ(host.timeQueries - before, 10);
}

TEST_F(TempoSync, AHostWithoutTimeKeepsTheLastTempo) {
    host.sendsTime = false;
    render(1024);
    EXPECT_EQ(effect->crossDelayLine().hostTempo(), 120.0f);
    EXPECT_EQ(effect->crossDelayLine().lengthA(), 16537);
}

}  // namespace
}  // namespace morvel
