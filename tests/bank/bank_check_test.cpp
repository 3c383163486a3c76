// The factory bank as a musician first meets it: every program plays the reference
// phrase through the built module, and the bank must leave headroom on a full chord,
// sit at an even loudness, answer velocity in order and within a playable span, keep
// its top octave, keep its bass when summed to mono, have basses that speak on the
// beat and keys that still sound 2 s into a held note, and no two programs may sound
// nearly alike. Measured with libebur128.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "tests/bank/bank_phrase.h"

namespace morvel::bank {
namespace {

constexpr int kPrograms = 64;

// Programs that miss a target on purpose, and why. Program 1's values are fixed by
// the design: it clamps on a single note, is far louder than the rest and answers
// velocity over a wider span.
struct Exception {
    int program;
    bool clampsOnTheChord;
    bool outsideLoudnessWindow;
    bool wideVelocitySpan;
    const char* why;
};
const Exception kExceptions[] = {
    {1, true, true, true, "crystal pad is voiced by the design and stays bit-exact"},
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

// The keys family must sustain like keys, not die like plucks: a held C4 is still
// clearly heard 2 s in, and no key program is plain mono.
const int kKeys[] = {16, 26, 29, 30, 31, 52};

// Targets every program meets unless an exception above says otherwise.
constexpr double kChordPeakLimitDb = -3.0;     // 8-note chord at velocity 127
constexpr double kLoudnessWindowLu = 2.0;      // phrase against the bank median
constexpr double kVelocitySpanLimitDb = 15.0;  // velocity 40 to 120
constexpr double kTopOctaveLimitDb = -8.0;     // C7 against C4
constexpr double kMonoLossLimitDb = -3.0;      // below 120 Hz, on C1 and on the chord
constexpr double kKeySustainLimitDb = -30.0;   // 2 s into a held C4, against its first 0.5 s
constexpr double kKeyWidthMin = 0.05;          // 1 - correlation of a held C4
// Fingerprint distance (RMS dB over band levels in time) between any two of 2..64.
// Two renders of one program read up to 2.8 apart (noise and oscillator phases
// carry on between renders); the closest pair of the re-voiced bank reads 6.8, and
// the near-duplicates it replaced read 4.7 to 5.4.
constexpr double kDistinctProgramsMin = 5.0;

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
    double c7MinusC4Lu = 0.0;
    double monoLossC1Db = 0.0, monoLossChordDb = 0.0;
    double sustain2sDb = 0.0, heldWidth = 0.0;
    std::vector<double> print;
};

Audio firstSeconds(const Audio& audio, double seconds) {
    const size_t n = std::min(audio.frames(), static_cast<size_t>(seconds * kSampleRate));
    Audio out;
    out.left.assign(audio.left.begin(), audio.left.begin() + static_cast<long>(n));
    out.right.assign(audio.right.begin(), audio.right.begin() + static_cast<long>(n));
    return out;
}

TEST(FactoryBankAsHeard, HeadroomLoudnessVelocityBassOnsetTopOctaveMonoAndKeysAcrossTheBank) {
    std::string error;
    auto bench = Bench::open(MORVEL_MODULE_PATH, error);
    ASSERT_TRUE(bench) << error;
    ASSERT_EQ(bench->programCount(), kPrograms);

    std::vector<Measured> bank;
    for (int p = 1; p <= kPrograms; ++p) {
        Measured m;
        m.name = bench->programName(p);
        Audio phrase;
        std::vector<Audio> parts;
        for (const Segment& segment : referencePhrase()) {
            parts.push_back(bench->render(p, segment));
            phrase.append(parts.back());
        }
        m.phraseLufs = measureLoudness(phrase).integratedLufs;
        m.chordPeakDb = measureLoudness(parts[Chord8]).samplePeakDb;
        m.chordClamped = clampedSamples(parts[Chord8]);
        m.onsetC1Ms = 1000.0 * onsetSeconds(parts[LowC1]);
        m.c7MinusC4Lu = measureLoudness(parts[HighC7]).integratedLufs -
                        measureLoudness(firstSeconds(parts[HeldC4], 1.2)).integratedLufs;
        m.monoLossC1Db = monoLossDb(parts[LowC1]);
        m.monoLossChordDb = monoLossDb(parts[Chord8]);
        m.sustain2sDb = rmsDb(parts[HeldC4], 1.9, 2.1) - peakRmsDb(parts[HeldC4], 0.0, 0.5);
        m.heldWidth = width(parts[HeldC4], 0.1, 2.0);
        Audio printed = parts[HeldC4];
        printed.append(parts[SegmentIndex::Run]);
        printed.append(parts[LowC1]);
        m.print = fingerprint(printed);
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
            EXPECT_LE(m.chordPeakDb, kChordPeakLimitDb) << "8-note chord peak";
        }
        if (!(exception && exception->outsideLoudnessWindow)) {
            EXPECT_NEAR(m.phraseLufs, median, kLoudnessWindowLu)
                << "phrase loudness against the bank median " << median << " LUFS";
        }

        for (size_t i = 1; i < m.velocityLufs.size(); ++i)
            EXPECT_GT(m.velocityLufs[i], m.velocityLufs[i - 1])
                << "velocity " << kVelocities[i] << " is not louder than " << kVelocities[i - 1];
        if (!(exception && exception->wideVelocitySpan)) {
            EXPECT_LE(m.velocityLufs.back() - m.velocityLufs.front(), kVelocitySpanLimitDb)
                << "velocity 40 to 120 span: soft playing fades away";
        }

        EXPECT_GE(m.c7MinusC4Lu, kTopOctaveLimitDb) << "C7 against C4: the top octave fades";
        EXPECT_GE(m.monoLossC1Db, kMonoLossLimitDb) << "bass lost on C1 summed to mono";
        EXPECT_GE(m.monoLossChordDb, kMonoLossLimitDb) << "bass lost on the 8-note chord summed to mono";

        if (std::find(std::begin(kKeys), std::end(kKeys), p) != std::end(kKeys)) {
            EXPECT_GE(m.sustain2sDb, kKeySustainLimitDb) << "a held key has died away 2 s in";
            EXPECT_GE(m.heldWidth, kKeyWidthMin) << "a held key is mono";
        }

        if (const auto limits = kBassOnsetLimitsMs.find(p); limits != kBassOnsetLimitsMs.end()) {
            EXPECT_GE(m.onsetE1Ms, 0.0);
            EXPECT_LE(m.onsetE1Ms, limits->second.first) << "E1 onset";
            EXPECT_GE(m.onsetC1Ms, 0.0);
            EXPECT_LE(m.onsetC1Ms, limits->second.second) << "C1 onset";
        }
    }

    // Program 1 is fixed by the design, so only 2..64 are held apart.
    std::vector<std::pair<int, std::vector<double>>> prints;
    for (int p = 2; p <= kPrograms; ++p) prints.push_back({p, bank[static_cast<size_t>(p - 1)].print});
    for (const ProgramPair& pair : pairsByDistance(prints)) {
        if (pair.distance >= kDistinctProgramsMin) break;
        ADD_FAILURE() << bank[static_cast<size_t>(pair.first - 1)].name << " and "
                      << bank[static_cast<size_t>(pair.second - 1)].name << " sound nearly alike: fingerprint distance "
                      << pair.distance << " under " << kDistinctProgramsMin;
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

    // The fingerprint ignores level but not pitch: the same sine 12 dB down reads as
    // the same sound (within half a dB: bands with nothing in them sit at an absolute
    // floor), a sine two octaves up as a different one.
    Audio quieter = sine, higher = sine;
    for (float& v : quieter.left) v *= 0.25f;
    for (float& v : quieter.right) v *= 0.25f;
    for (size_t i = 0; i < higher.frames(); ++i)
        higher.left[i] = higher.right[i] =
            0.5f * static_cast<float>(std::sin(2.0 * 3.141592653589793 * 3988.0 * static_cast<double>(i) / kSampleRate));
    EXPECT_NEAR(fingerprintDistance(fingerprint(sine), fingerprint(quieter)), 0.0, 0.5);
    EXPECT_GT(fingerprintDistance(fingerprint(sine), fingerprint(higher)), 2 * kDistinctProgramsMin);
}

}  // namespace
}  // namespace morvel::bank
