/*
 * Tests for how VoiceEngine hands out, steals, retriggers and frees its 128 note-indexed voices.
 * Each Voices test starts from the shared test patch and drives the engine through note, pedal,
 * pressure and bend calls, rendering with renderAll or renderVoice in between. The checks read
 * back per-note stage, level, ramp entries and phases, and the allocation ring. ringOrder turns
 * that ring into a list of notes, oldest first, so a test can assert the exact steal order.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <vector>

#include "engine/voice_engine.h"
#include "engine_test_util.h"

namespace morvel {
namespace {

using testsupport::applyTestPatch;
using testsupport::renderAll;

class Voices : public ::testing::Test {
protected:
    // Every test starts from the shared test patch; its voice limit of eight is what the stealing
    // tests count against.
    void SetUp() override { applyTestPatch(e); }

    // Walks count() slots forward from oldest(), wrapping from slot 127 to 0, and collects the
    // note stored in each, so the first element is the next note to be stolen.
    std::vector<int> ringOrder() const {
        std::vector<int> notes;
        const AllocationRing& r = e.ring();
        for (int i = 0, s = r.oldest(); i < r.count(); ++i, s = (s + 1) % 128) notes.push_back(r.slot(s));
        return notes;
    }

    // One engine per test; tests that loop over several settings build their own engine per case,
    // so no case inherits state from the previous one.
    VoiceEngine e;
};

// A fresh start sets the level straight to the velocity, with no ramp; noteOn returns true only in
// that case.
TEST_F(Voices, NoteOnStartsAnIdleVoiceFresh) {
    EXPECT_TRUE(e.noteOn(60, 100));
    EXPECT_TRUE(e.active(60));
    EXPECT_EQ(e.state(60), Attacking);
    EXPECT_EQ(e.noteVelocity(60), 100.0f);
    EXPECT_EQ(e.levelNow(60), 100.0f);
    EXPECT_EQ(e.voiceCount(), 1);
    EXPECT_FALSE(e.noteOn(60, 100)) << "a retrigger is not a fresh start";
}

// A zero velocity is handled by the note's current situation: an idle voice is left untouched, a
// sounding one goes to Releasing, and under the pedal it stays in its stage, held by the pedal.
TEST_F(Voices, VelocityZeroNoteOnIsANoteOff) {
    e.noteOn(40, 0);  // silent note: nothing at all
    EXPECT_FALSE(e.active(40));
    EXPECT_EQ(e.voiceCount(), 0);
    EXPECT_EQ(e.state(40), Attacking) << "an idle voice's stage is left alone";

    e.noteOn(60, 90);
    e.noteOn(60, 0);
    EXPECT_EQ(e.state(60), Releasing);

    e.sustainPedal(127);
    e.noteOn(62, 90);
    e.noteOn(62, 0);
    EXPECT_EQ(e.state(62), Attacking);
    EXPECT_TRUE(e.heldByPedal(62));
}

// A second note-off, and a direct releaseNote, on a voice already releasing must not restart the
// release; the level keeps falling from where it was.
TEST_F(Voices, NoteOffDuringReleaseDoesNotRestartIt) {
    e.noteOn(60, 100);
    renderAll(e, 2000);
    e.noteOff(60);
    renderAll(e, 100);
    ASSERT_EQ(e.state(60), Releasing);
    const float before = e.adsrLevel(60);
    e.noteOff(60);
    e.releaseNote(60);
    renderAll(e, 1);
    EXPECT_LT(e.adsrLevel(60), before);
    EXPECT_EQ(e.state(60), Releasing);
}

// value is the pedal byte; released and stillDown are what note 60, whose key is up, and the pedal
// itself should show afterwards.
struct PedalCase {
    int value;
    bool released;
    bool stillDown;
};

TEST_F(Voices, SustainPedalHoldsReleasesOrIgnores) {
    // The threshold lies between 63 and 64: 64 and above keep the pedal down, 63 and below lift it
    // and release every note the pedal was holding.
    const PedalCase cases[] = {{64, false, true}, {63, true, false}, {0, true, false}, {65, false, true},
                               {127, false, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        VoiceEngine v;
        applyTestPatch(v);
        v.sustainPedal(127);
        v.noteOn(60, 100);
        v.noteOn(64, 100);
        v.noteOff(60);
        ASSERT_TRUE(v.heldByPedal(60));
        v.sustainPedal(c.value);
        EXPECT_EQ(v.state(60) == Releasing, c.released);
        EXPECT_EQ(v.heldByPedal(60), !c.released);
        EXPECT_EQ(v.sustainDown(), c.stillDown);
        EXPECT_EQ(v.state(64), Attacking) << "a note still held by its key is not released";
    }
}

// With eight voices sounding, the ninth note takes the oldest slot: note 60 leaves the ring but
// keeps fading, so voiceCount stays 8 while nine notes are audible.
TEST_F(Voices, NinthNoteReleasesTheFirstWithLimitEight) {
    ASSERT_EQ(e.voiceLimit(), 8);
    for (int n = 60; n < 68; ++n) e.noteOn(n, 100);
    renderAll(e, 10);
    EXPECT_EQ(e.voiceCount(), 8);
    e.noteOn(68, 100);
    EXPECT_EQ(e.state(60), Releasing);
    EXPECT_TRUE(e.active(60)) << "a stolen note fades out";
    EXPECT_EQ(e.lastStolen(), 60);
    EXPECT_EQ(e.voiceCount(), 8);
    EXPECT_EQ(ringOrder(), (std::vector<int>{61, 62, 63, 64, 65, 66, 67, 68}));
}

// The one-second release keeps stolen notes audible. On the third steal the earliest stolen note,
// 60, is cut: it falls linearly over 24 renders to start/24 at k = 23, and the 25th render returns
// 0 and goes straight to Finished.
TEST_F(Voices, ThirdStealCutsTheEarliestStolenNoteShortOver24Samples) {
    e.setReleaseTime(1.0f);  // stolen notes would fade for a second
    for (int n = 60; n < 68; ++n) e.noteOn(n, 100);
    renderAll(e, 3000);
    e.noteOn(68, 100);
    e.noteOn(69, 100);
    EXPECT_EQ(e.lastStolen(), 61);
    EXPECT_EQ(e.previousStolen(), 60);
    EXPECT_EQ(e.state(60), Releasing);
    e.noteOn(70, 100);
    EXPECT_EQ(e.state(60), QuickReleasing);
    EXPECT_EQ(e.state(61), Releasing);
    EXPECT_EQ(e.previousStolen(), 61);
    EXPECT_EQ(e.lastStolen(), 62);

    const float start = e.adsrLevel(60);
    ASSERT_GT(start, 0.0f);
    for (int k = 0; k < 24; ++k) {
        e.renderVoice(60, false);
        ASSERT_EQ(e.state(60), QuickReleasing) << k;
        ASSERT_TRUE(e.active(60));
        EXPECT_FLOAT_EQ(e.adsrLevel(60), float(start * (1.0 - k / 24.0))) << k;
    }
    EXPECT_EQ(e.renderVoice(60, false), 0.0f);
    EXPECT_EQ(e.state(60), Finished) << "ended without ringing out";
    EXPECT_FALSE(e.active(60));
}

// kRampSteps as the ramp position means no ramp is running; an equal velocity leaves the level as
// it was.
TEST_F(Voices, RetriggerAtTheSameVelocityKeepsTheLevelWithoutARamp) {
    e.noteOn(60, 100);
    renderAll(e, 50);
    e.noteOn(60, 100);
    EXPECT_EQ(e.rampPosition(60), VoiceEngine::kRampSteps);
    EXPECT_EQ(e.levelNow(60), 100.0f);
    EXPECT_EQ(e.voiceCount(), 1) << "a retrigger re-registers, it does not add";
}

// A new velocity builds a 65-entry linear ramp, entry j = 100 - 60 * j / 64, so entry 32 is 70 and
// entry 64 is 40. Sixty-four renders reach 40, and the position then stays at 64.
TEST_F(Voices, RetriggerAtANewVelocityGlidesOver64Samples) {
    e.noteOn(60, 100);
    e.noteOn(60, 40);
    EXPECT_EQ(e.rampPosition(60), 0);
    EXPECT_EQ(e.levelRampEntry(60, 0), 100.0f);
    EXPECT_FLOAT_EQ(e.levelRampEntry(60, 32), 70.0f);
    EXPECT_FLOAT_EQ(e.levelRampEntry(60, 63), 100.0f - 60.0f * 63 / 64);
    EXPECT_EQ(e.levelRampEntry(60, 64), 40.0f);
    for (int i = 0; i < 64; ++i) e.renderVoice(60, false);
    EXPECT_EQ(e.levelNow(60), 40.0f);
    e.renderVoice(60, false);
    EXPECT_EQ(e.rampPosition(60), 64);
}

// After a retrigger the attack climbs from the sustain level 0.5 rather than from zero. It keeps
// the full-range slope of 1/attackLength per sample, so the first render holds 0.5 and the second
// adds 0.5/attackLength.
TEST_F(Voices, RetriggerRestartsTheAttackFromTheCurrentLevel) {
    e.setSustain(0.5f);
    e.noteOn(60, 100);
    renderAll(e, 6000);
    ASSERT_EQ(e.state(60), Sustaining);
    e.noteOn(60, 100);
    e.renderVoice(60, false);
    EXPECT_FLOAT_EQ(e.adsrLevel(60), 0.5f);
    e.renderVoice(60, false);
    EXPECT_FLOAT_EQ(e.adsrLevel(60), 0.5f + 0.5f / e.attackLength());
}

// Silenced notes keep their ring slots and still count towards the limit, so the next note-on
// steals the oldest of them, 60.
TEST_F(Voices, AllNotesOffSilencesAtOnceButTheNotesStillCount) {
    for (int n = 60; n < 68; ++n) e.noteOn(n, 100);
    e.allNotesOff();
    for (int n = 60; n < 68; ++n) EXPECT_FALSE(e.active(n));
    EXPECT_EQ(e.voiceCount(), 8);
    EXPECT_EQ(ringOrder(), (std::vector<int>{60, 61, 62, 63, 64, 65, 66, 67}));
    e.noteOn(70, 100);  // the limit is reached: the oldest silenced note is stolen
    EXPECT_EQ(e.voiceCount(), 8);
    EXPECT_EQ(e.lastStolen(), 60);
    EXPECT_EQ(ringOrder(), (std::vector<int>{61, 62, 63, 64, 65, 66, 67, 70}));
}

// data2 is the pitch-bend byte; bits is the expected bit pattern of the resulting factor.
struct BendCase {
    int data2;
    uint32_t bits;
};

TEST_F(Voices, PitchBendIsLinearWithExactUnityAtTheCentre) {
    // 0x3F800000 is the IEEE-754 pattern of exactly 1.0, so the centre value 64 must give unity
    // with no rounding error.
    const BendCase cases[] = {{64, 0x3F800000u}, {0, 0x3F60A652u}, {127, std::bit_cast<uint32_t>(1.1205487f)}};
    for (const auto& c : cases) {
        e.pitchBend(c.data2);
        EXPECT_EQ(std::bit_cast<uint32_t>(e.pitchBendFactor()), c.bits) << c.data2;
    }
    e.pitchBend(64);
    // Values outside 0 to 127 are dropped, so the factor stays at the 1.0 set by 64.
    e.pitchBend(128);  // not a data byte
    e.pitchBend(-1);
    EXPECT_EQ(e.pitchBendFactor(), 1.0f);
}

// With the attack layer off, one render advances tone oscillator 0 by the bend factor times its
// base increment. The expected value is computed in double and rounded once.
TEST_F(Voices, PitchBendScalesEveryOscillatorIncrement) {
    e.setAttackOn(0.0f);
    e.noteOn(60, 100);
    e.pitchBend(127);
    const float before = e.tonePhase(60, 0);
    e.renderVoice(60, false);
    const double expected = double(before) + double(e.pitchBendFactor()) * e.toneBaseIncrement(60);
    EXPECT_FLOAT_EQ(e.tonePhase(60, 0), float(expected));
}

// Without setAftertouch(true), neither kind of pressure starts a ramp or changes the level.
TEST_F(Voices, PressureIsIgnoredWhileAftertouchIsOff) {
    e.noteOn(60, 100);
    e.polyPressure(60, 127);
    e.channelPressure(127);
    EXPECT_EQ(e.rampPosition(60), VoiceEngine::kRampSteps);
    EXPECT_EQ(e.levelNow(60), 100.0f);
}

// Poly pressure 27 on velocity 100 ramps the level to 127. A later channel pressure of 10 targets
// 100 + 10 = 110, so it adds to the note's velocity, not to the 127 already reached. Note 62 goes
// from 50 to 60. Idle note 61 keeps the ramp that poly pressure gave it, because channel pressure
// skips voices that are not sounding.
TEST_F(Voices, PressureAddsToTheVelocityOverARamp) {
    e.setAftertouch(true);
    e.noteOn(60, 100);
    e.polyPressure(60, 27);
    EXPECT_EQ(e.rampPosition(60), 0);
    EXPECT_EQ(e.levelRampEntry(60, 64), 127.0f);
    for (int i = 0; i < 64; ++i) e.renderVoice(60, false);
    EXPECT_EQ(e.levelNow(60), 127.0f);

    e.noteOn(62, 50);
    e.polyPressure(61, 100);  // an idle voice takes the ramp too
    EXPECT_EQ(e.levelRampEntry(61, 64), 100.0f);
    e.channelPressure(10);
    EXPECT_EQ(e.levelRampEntry(60, 64), 110.0f);
    EXPECT_EQ(e.levelRampEntry(62, 64), 60.0f);
    EXPECT_EQ(e.levelRampEntry(61, 64), 100.0f) << "channel pressure reaches only sounding voices";
}

// A limit of zero or a negative limit is treated as one: the second note steals the first, which
// fades while note 62 becomes the only ring entry.
TEST_F(Voices, LimitZeroOrBelowBehavesLikeOne) {
    for (int32_t limit : {0, -5, 1}) {
        SCOPED_TRACE(limit);
        VoiceEngine v;
        applyTestPatch(v);
        v.setVoiceLimit(limit);
        v.noteOn(60, 100);
        EXPECT_EQ(v.voiceCount(), 1);
        EXPECT_EQ(v.state(60), Attacking);
        v.noteOn(62, 100);
        EXPECT_EQ(v.voiceCount(), 1);
        EXPECT_EQ(v.state(60), Releasing);
        EXPECT_EQ(v.lastStolen(), 60);
        EXPECT_EQ(v.ring().oldestNote(), 62);
    }
}

// 300 note-ons cycle round all 128 notes and take the ring index past its wrap more than twice.
// With no ring-out, the last eight notes remain, i = 292 to 299, which are notes 36 to 43.
TEST_F(Voices, StealingFollowsTheRingRoundItsWrap) {
    e.setRingOutLength(0);
    for (int i = 0; i < 300; ++i) {
        e.noteOn(i % 128, 100);
        renderAll(e, 3);
        ASSERT_LE(e.voiceCount(), 8);
    }
    std::vector<int> expected;
    for (int i = 292; i < 300; ++i) expected.push_back(i % 128);
    EXPECT_EQ(ringOrder(), expected);
}

// The ring holds at most 128 notes, so a limit of 1000 works as 128. After allNotesOff the
// silenced notes still occupy the ring, and twenty further note-ons leave the count at 128.
TEST_F(Voices, LimitAbove127NeverOverfillsTheRing) {
    e.setVoiceLimit(1000);
    for (int n = 0; n < 128; ++n) e.noteOn(n, 100);
    e.allNotesOff();
    for (int n = 0; n < 20; ++n) e.noteOn(n, 100);
    EXPECT_EQ(e.voiceCount(), 128);
}

// Once release and the 10-sample ring-out have run out, the finished note is removed from the
// ring; note 64 is still held and remains.
TEST_F(Voices, EndedVoiceLeavesTheRing) {
    e.setRingOutLength(10);
    e.noteOn(60, 100);
    e.noteOn(64, 100);
    e.noteOff(60);
    renderAll(e, 6000);
    EXPECT_FALSE(e.active(60));
    EXPECT_EQ(e.state(60), Finished);
    EXPECT_EQ(ringOrder(), (std::vector<int>{64}));
}

// The reset zeroes levels and phases, empties the ring (count 0, oldest at slot 1, newest at slot
// 0), clears both stolen markers to -1 and restores unity bend and zero vibrato. It does not
// rewrite each voice's stage.
TEST_F(Voices, ResetVoicesSilencesAndForgetsEverything) {
    for (int n = 60; n < 70; ++n) e.noteOn(n, 100);
    e.pitchBend(0);
    renderAll(e, 1000);
    e.resetVoices();
    for (int n = 0; n < 128; ++n) {
        EXPECT_FALSE(e.active(n));
        EXPECT_EQ(e.adsrLevel(n), 0.0f);
        EXPECT_EQ(e.tonePhase(n, 1), 0.0f);
        EXPECT_EQ(e.attackPhase(n, 2), 0.0f);
    }
    EXPECT_EQ(e.state(65), Decaying) << "the stage itself is left as it was";
    EXPECT_EQ(e.voiceCount(), 0);
    EXPECT_EQ(e.ring().oldest(), 1);
    EXPECT_EQ(e.ring().newest(), 0);
    EXPECT_EQ(e.lastStolen(), -1);
    EXPECT_EQ(e.previousStolen(), -1);
    EXPECT_EQ(e.pitchBendFactor(), 1.0f);
    EXPECT_EQ(e.vibratoPhase(), 0.0f);
    EXPECT_EQ(e.vibratoValue(), 0.0f);
}

// startNote rejects a note or velocity outside 0 to 127. The other calls ignore an out-of-range
// note: nothing is counted, active reports false and renderVoice returns 0.
TEST_F(Voices, OutOfRangeNotesAndVelocitiesAreIgnored) {
    EXPECT_FALSE(e.startNote(128, 100));
    EXPECT_FALSE(e.startNote(-1, 100));
    EXPECT_FALSE(e.startNote(60, 128));
    EXPECT_FALSE(e.startNote(60, -3));
    e.releaseNote(500);
    e.polyPressure(-7, 10);
    EXPECT_EQ(e.voiceCount(), 0);
    EXPECT_FALSE(e.active(128));
    EXPECT_EQ(e.renderVoice(128, true), 0.0f);
}

}  // namespace
}  // namespace morvel
