// The factory bank as a musician first meets it: every program plays the reference
// phrase through the built module, and the bank must leave headroom on a full chord,
// sit at an even loudness, answer velocity in order and have basses that speak on
// the beat. Measured with libebur128.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "tests/bank/bank_phrase.h"

namespace morvel::bank {
namespace {

constexpr int kPrograms = 64;

// Programs that miss a target on purpose, and why. Program 1's values are fixed by
// the design: it clamps on a single note and is far louder than the rest.
struct Exception {
    int program;
    bool clampsOnTheChord;
    bool outsideLoudnessWindow;
    const char* why;
};
const Exception kExceptions[] = {
    {1, true, true, "crystal pad is voiced by the design and stays bit-exact"},
};

const Exception* exceptionFor(int program) {
    for (const Exception& e : kExceptions)
        if (e.program == program) return &e;
    return nullptr;
}

// Basses must land on the beat: the first -20 dB of the note within these times.
const std::map<int, std::pair<double, double>> kBassOnsetLimitsMs = {
    // program: {E1 limit, C1 limit}
    {17, {16.0, 20.0}}, {41, {16.0, 20.0}}, {42, {16.0, 20.0}}, {43, {16.0, 20.0}}, {44, {16.0, 20.0}},
};

const int kVelocities[] = {40, 60, 80, 100, 120};

Segment singleNote(int note, int velocity, double hold, double seconds) {
    return {"note", seconds,
            {{0.0, static_cast<uint8_t>(note), static_cast<uint8_t>(velocity)}, {hold, static_cast<uint8_t>(note), 0}}};
}

struct Measured {
    std::string name;
    double phraseLufs = 0.0;
    double chordPeakDb = 0.0;
    int64_t chordClamped = 0;
    std::vector<double> velocityLufs;
    double onsetE1Ms = 0.0, onsetC1Ms = 0.0;
};

TEST(FactoryBankAsHeard, HeadroomLoudnessVelocityAndBassOnsetAcrossTheBank) {
    std::string error;
    auto bench = Bench::open(MORVEL_MODULE_PATH, error);
    ASSERT_TRUE(bench) << error;
    ASSERT_EQ(bench->programCount(), kPrograms);

    std::vector<Measured> bank;
    for (int p = 1; p <= kPrograms; ++p) {
        Measured m;
        m.name = bench->programName(p);
        Audio phrase;
        for (const Segment& segment : referencePhrase()) {
            const Audio part = bench->render(p, segment);
            if (&segment == &referencePhrase()[Chord8]) {
                m.chordPeakDb = measureLoudness(part).samplePeakDb;
                m.chordClamped = clampedSamples(part);
            }
            if (&segment == &referencePhrase()[LowC1]) m.onsetC1Ms = 1000.0 * onsetSeconds(part);
            phrase.append(part);
        }
        m.phraseLufs = measureLoudness(phrase).integratedLufs;
        for (int velocity : kVelocities)
            m.velocityLufs.push_back(measureLoudness(bench->render(p, singleNote(60, velocity, 0.4, 0.6))).integratedLufs);
        if (kBassOnsetLimitsMs.count(p)) m.onsetE1Ms = 1000.0 * onsetSeconds(bench->render(p, singleNote(28, 100, 0.2, 0.25)));
        bank.push_back(m);
    }

    std::vector<double> levels;
    for (const Measured& m : bank) levels.push_back(m.phraseLufs);
    std::sort(levels.begin(), levels.end());
    const double median = 0.5 * (levels[kPrograms / 2 - 1] + levels[kPrograms / 2]);

    for (int p = 1; p <= kPrograms; ++p) {
        const Measured& m = bank[static_cast<size_t>(p - 1)];
        SCOPED_TRACE(m.name);
        const Exception* exception = exceptionFor(p);
        ASSERT_TRUE(std::isfinite(m.phraseLufs)) << "silent phrase";

        if (!(exception && exception->clampsOnTheChord)) {
            EXPECT_EQ(m.chordClamped, 0) << "samples at the clamp on the 8-note chord at velocity 127";
            EXPECT_LE(m.chordPeakDb, -3.0) << "8-note chord peak";
        }
        if (!(exception && exception->outsideLoudnessWindow)) {
            EXPECT_NEAR(m.phraseLufs, median, 2.0) << "phrase loudness against the bank median " << median << " LUFS";
        }

        for (size_t i = 1; i < m.velocityLufs.size(); ++i)
            EXPECT_GT(m.velocityLufs[i], m.velocityLufs[i - 1])
                << "velocity " << kVelocities[i] << " is not louder than " << kVelocities[i - 1];

        if (const auto limits = kBassOnsetLimitsMs.find(p); limits != kBassOnsetLimitsMs.end()) {
            EXPECT_GE(m.onsetE1Ms, 0.0);
            EXPECT_LE(m.onsetE1Ms, limits->second.first) << "E1 onset";
            EXPECT_GE(m.onsetC1Ms, 0.0);
            EXPECT_LE(m.onsetC1Ms, limits->second.second) << "C1 onset";
        }
    }
}

// The measuring tools themselves, on signals whose answers are known.
TEST(FactoryBankAsHeard, MeasurementsReadKnownSignals) {
    Audio sine;
    for (int i = 0; i < kSampleRate * 2; ++i) {
        const float v = 0.5f * static_cast<float>(std::sin(2.0 * 3.141592653589793 * 997.0 * i / kSampleRate));
        sine.left.push_back(v);
        sine.right.push_back(v);
    }
    // A 1 kHz sine on both channels reads its level in dBFS as LUFS (EBU R 128 calibration).
    const Loudness l = measureLoudness(sine);
    EXPECT_NEAR(l.samplePeakDb, -6.02, 0.05);
    EXPECT_NEAR(l.truePeakDb, -6.02, 0.2);
    EXPECT_NEAR(l.integratedLufs, -6.02, 0.2);
    EXPECT_EQ(clampedSamples(sine), 0);
    EXPECT_NEAR(monoLossDb(sine, 2000.0), 0.0, 1e-6);

    Audio opposite = sine;
    for (float& v : opposite.right) v = -v;
    EXPECT_LT(monoLossDb(opposite, 2000.0), -60.0);
    EXPECT_NEAR(width(opposite, 0.0, 1.0), 2.0, 1e-6);

    Audio late = sine;
    std::fill(late.left.begin(), late.left.begin() + 441, 0.0f);
    std::fill(late.right.begin(), late.right.begin() + 441, 0.0f);
    late.left[5000] = 1.0f;
    EXPECT_EQ(clampedSamples(late), 1);
    EXPECT_NEAR(onsetSeconds(late, 0.1), 0.010, 0.0005);  // 10 ms of silence, then the sine
}

}  // namespace
}  // namespace morvel::bank
