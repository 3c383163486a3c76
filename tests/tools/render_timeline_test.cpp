/*
 * Tests the path from a parsed MIDI file to rendered blocks. TempoMap converts ticks to sample
 * positions for a given sample rate and reports the tempo in force. buildTimeline gives each
 * message a sample position and fixes the end sample. BlockPlanner::next then hands out
 * RenderBlocks that tile the render from sample 0, each carrying a tempo and the range
 * firstMessage..firstMessage+messageCount of timeline.messages that falls inside it. Files come
 * from the smf_builder helpers, whose event times are deltas from the previous event in the same
 * track.
 */
#include "tools/render_timeline.h"

#include <gtest/gtest.h>

#include "tests/tools/smf_builder.h"
#include "tools/tempo_map.h"

namespace morvel::midi {
namespace {

using testsupport::Bytes;
using testsupport::TrackBuilder;

// EXPECT rather than ASSERT, so a parse failure is reported with its error and the test still
// receives the file as filled so far.
MidiFile parseOk(const Bytes& bytes) {
    MidiFile file;
    std::string error;
    EXPECT_TRUE(parseMidiFile(bytes.data(), bytes.size(), file, error)) << error;
    return file;
}

// 480 ticks per quarter: 120 BPM until tick 960 (two beats = 1 s), then 60 BPM.
MidiFile tempoChangeFile() {
    // The note deltas place notes at ticks 0, 960 and 1440, and endOfTrack(480) ends the track at
    // tick 1920.
    return parseOk(testsupport::smfFile(1, 480,
                                 {TrackBuilder().tempo(0, 500000).tempo(960, 1000000).endOfTrack(),
                                  TrackBuilder().noteOn(0, 0, 60, 100).noteOn(960, 0, 62, 100).noteOn(480, 0, 64, 100).endOfTrack(480)}));
}

struct TickCase {
    int32_t sampleRate;
    int64_t tick;
    int64_t sample;
};

TEST(TempoMap, TempoChangeMidFileLandsOnTheExactSample) {
    const MidiFile file = tempoChangeFile();
    const TickCase cases[] = {
        {44100, 0, 0},       {44100, 480, 22050}, {44100, 960, 44100},  // 120 BPM: 22050 samples a beat
        {44100, 1440, 88200}, {44100, 1441, 88292},                       // 60 BPM: 44100 a beat; 44100/480 = 91.875 per tick
        {48000, 960, 48000}, {48000, 1440, 96000}, {96000, 1200, 144000},
    };
    for (const TickCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.sampleRate << " Hz, tick " << c.tick);
        // A new TempoMap is built per case because the sample rate is fixed at construction.
        EXPECT_EQ(TempoMap(file, c.sampleRate).sampleAt(c.tick), c.sample);
    }
}

TEST(TempoMap, FractionalSamplesRoundToTheNearest) {
    // 7 ticks per quarter at 120 BPM and 48000 Hz: 24000/7 = 3428.57 samples per tick.
    const MidiFile file = parseOk(testsupport::smfFile(0, 7, {TrackBuilder().endOfTrack()}));
    const TempoMap map(file, 48000);
    // 3428.57 rounds up to 3429, and 6857.14 rounds down to 6857, so each tick is rounded from the
    // exact position rather than by adding per-tick steps.
    EXPECT_EQ(map.sampleAt(1), 3429);
    EXPECT_EQ(map.sampleAt(2), 6857);
    EXPECT_EQ(map.sampleAt(7), 24000);
}

TEST(TempoMap, RepeatedTempoEventsDoNotAccumulateRounding) {
    // A tempo event on every tick, each restating 120 BPM: a map that rounded
    // per segment would drift by 3 samples over the seven ticks.
    TrackBuilder track;
    // The first event sits at tick 0 and each later one a single tick after the last, giving tempo
    // events on ticks 0 through 6.
    for (int i = 0; i < 7; ++i) track.tempo(i == 0 ? 0 : 1, 500000);
    const MidiFile file = parseOk(testsupport::smfFile(0, 7, {track.endOfTrack(1)}));
    EXPECT_EQ(TempoMap(file, 48000).sampleAt(7), 24000);
}

TEST(TempoMap, DefaultTempoIs120BeatsPerMinute) {
    const MidiFile file = parseOk(testsupport::smfFile(0, 96, {TrackBuilder().endOfTrack()}));
    const TempoMap map(file, 44100);
    // 96 ticks is one quarter note; at the default 120 BPM that is half a second, 22050 samples at
    // 44100 Hz.
    EXPECT_EQ(map.sampleAt(96), 22050);
    // Even with no tempo event, the map holds one point carrying the default tempo.
    ASSERT_EQ(map.tempoPoints().size(), 1u);
    EXPECT_DOUBLE_EQ(map.tempoPoints()[0].bpm, 120.0);
}

TEST(TempoMap, TempoPointsGiveTheTempoInForceAtEachSample) {
    const TempoMap map(tempoChangeFile(), 44100);
    ASSERT_EQ(map.tempoPoints().size(), 2u);
    // The second point is the sample of tick 960, where the tempo falls to 60 BPM.
    EXPECT_EQ(map.tempoPoints()[1].sample, 44100);
    EXPECT_DOUBLE_EQ(map.bpmAt(0), 120.0);
    EXPECT_DOUBLE_EQ(map.bpmAt(44099), 120.0);
    EXPECT_DOUBLE_EQ(map.bpmAt(44100), 60.0);
    // Past the last tempo point, the last tempo stays in force however far out the query is.
    EXPECT_DOUBLE_EQ(map.bpmAt(1 << 30), 60.0);
}

TEST(TempoMap, SmpteTicksAreAbsoluteTimeWhateverTheTempo) {
    const TickCase cases[] = {
        {44100, 1000, 44100},  // 25 fps x 40 ticks = 1000 ticks a second
        {48000, 1, 48},
    };
    // 0xE728: 25 frames per second, 40 ticks per frame; the tempo event must not matter.
    const MidiFile file = parseOk(testsupport::smfFile(0, 0xE728, {TrackBuilder().tempo(0, 250000).endOfTrack()}));
    // At 250000 microseconds a quarter this tempo would mean 240 BPM, yet the expected samples
    // follow only the frame rate: 1000 ticks a second gives 44.1 samples a tick at 44100 Hz and 48
    // at 48000 Hz.
    for (const TickCase& c : cases) EXPECT_EQ(TempoMap(file, c.sampleRate).sampleAt(c.tick), c.sample);
    // 0xE301: 29.97 drop-frame (30000/1001 frames a second) at one tick per
    // frame: 30000 ticks are exactly 1001 s, 2997 ticks 99.9999 s.
    const MidiFile dropFrame = parseOk(testsupport::smfFile(0, 0xE301, {TrackBuilder().endOfTrack()}));
    // 1001 s × 44100 = 44144100 exactly. 99.9999 s × 44100 = 4409995.59, which rounds to 4409996.
    EXPECT_EQ(TempoMap(dropFrame, 44100).sampleAt(30000), 44144100);
    EXPECT_EQ(TempoMap(dropFrame, 44100).sampleAt(2997), 4409996);
}

TEST(TempoMap, HugeTickCountsDoNotOverflow) {
    // The longest delta times at the slowest tempo still give a sample position, monotonically.
    TrackBuilder track;
    // 0xFFFFFF is the largest 24-bit tempo in microseconds per quarter, and 0x0FFFFFFF the largest
    // variable-length delta. Sixty-four such deltas at 192000 Hz make the raw product of ticks,
    // microseconds and rate reach about 5.5e22, beyond int64_t.
    track.tempo(0, 0xFFFFFF);
    for (int i = 0; i < 64; ++i) track.noteOn(0x0FFFFFFF, 0, 60, 1);
    const MidiFile file = parseOk(testsupport::smfFile(0, 1, {track.endOfTrack()}));
    const TempoMap map(file, 192000);
    int64_t previous = 0;
    for (const MidiMessage& m : file.messages) {
        const int64_t sample = map.sampleAt(m.tick);
        // Strictly greater, because every message lies a further 0x0FFFFFFF ticks on, starting
        // from the previous 0.
        EXPECT_GT(sample, previous);
        previous = sample;
    }
}

TEST(Timeline, EndIsTheLastTickRestsIncluded) {
    // endOfTrack(480) puts the end of track at tick 960, one second, so the trailing rest counts
    // toward the end. Without that delta the end falls on the note-off at tick 480, 22050 samples.
    const Timeline withRest = buildTimeline(
        parseOk(testsupport::smfFile(0, 480, {TrackBuilder().noteOn(0, 0, 60, 1).noteOff(480, 0, 60).endOfTrack(480)})), 44100);
    EXPECT_EQ(withRest.endSample, 44100);
    const Timeline endingOnNote = buildTimeline(
        parseOk(testsupport::smfFile(0, 480, {TrackBuilder().noteOn(0, 0, 60, 1).noteOff(480, 0, 60).endOfTrack()})), 44100);
    EXPECT_EQ(endingOnNote.endSample, 22050);
    // Tick 1920 is 88200 samples at tick 1440 plus 480 ticks at 60 BPM, 44100 samples.
    EXPECT_EQ(buildTimeline(tempoChangeFile(), 44100).endSample, 88200 + 44100);
    const Timeline empty = buildTimeline(parseOk(testsupport::smfFile(0, 480, {TrackBuilder().endOfTrack()})), 44100);
    EXPECT_EQ(empty.endSample, 0);
}

// One message as seen from its block: its absolute sample, its offset into the block, and the
// block's tempo and start.
struct Delivery {
    int64_t sample;
    int32_t deltaFrames;
    double bpm;
    int64_t blockStart;
};

// Calls next until it returns false, recording every block when asked. For each message in a block
// it computes the in-block offset as sample minus block start.
std::vector<Delivery> deliver(const Timeline& timeline, int32_t blockSize, int64_t limit,
                              std::vector<RenderBlock>* blocks = nullptr) {
    BlockPlanner planner(timeline, blockSize);
    std::vector<Delivery> out;
    RenderBlock block;
    while (planner.next(limit, block)) {
        if (blocks) blocks->push_back(block);
        for (size_t i = 0; i < block.messageCount; ++i) {
            const TimedMessage& m = timeline.messages[block.firstMessage + i];
            out.push_back({m.sample, static_cast<int32_t>(m.sample - block.start), block.bpm, block.start});
        }
    }
    return out;
}

TEST(BlockPlanner, EveryMessageArrivesInItsBlockWithItsOffset) {
    const Timeline timeline = buildTimeline(tempoChangeFile(), 44100);
    // Sizes include 1, a size that is not a power of two (500) and one larger than many gaps
    // between events, so block cutting is checked in each case.
    for (int32_t blockSize : {1, 64, 500, 512, 4096}) {
        SCOPED_TRACE(blockSize);
        std::vector<RenderBlock> blocks;
        const auto deliveries = deliver(timeline, blockSize, timeline.endSample, &blocks);
        ASSERT_EQ(deliveries.size(), 3u);
        // The notes at ticks 0, 960 and 1440 fall on samples 0, 44100 and 88200.
        const int64_t expected[] = {0, 44100, 88200};
        for (size_t i = 0; i < 3; ++i) {
            EXPECT_EQ(deliveries[i].sample, expected[i]);
            EXPECT_GE(deliveries[i].deltaFrames, 0);
            EXPECT_LT(deliveries[i].deltaFrames, blockSize);
            EXPECT_EQ(deliveries[i].blockStart + deliveries[i].deltaFrames, expected[i]);
        }
        // Blocks tile the render without gaps and never exceed the block size.
        int64_t position = 0;
        for (const RenderBlock& b : blocks) {
            EXPECT_EQ(b.start, position);
            EXPECT_GT(b.frames, 0);
            EXPECT_LE(b.frames, blockSize);
            position += b.frames;
        }
        // With the limit equal to endSample, the blocks end exactly at the timeline's end.
        EXPECT_EQ(position, timeline.endSample);
    }
}

TEST(BlockPlanner, NoBlockSpansATempoChange) {
    const Timeline timeline = buildTimeline(tempoChangeFile(), 44100);
    std::vector<RenderBlock> blocks;
    deliver(timeline, 512, timeline.endSample, &blocks);
    bool sawCut = false;
    for (const RenderBlock& b : blocks) {
        // A block must finish by sample 44100 or start at or after it; anything else straddles the
        // tempo change.
        const bool before = b.start + b.frames <= 44100;
        const bool after = b.start >= 44100;
        EXPECT_TRUE(before || after) << "block at " << b.start << " spans the tempo change";
        EXPECT_DOUBLE_EQ(b.bpm, after ? 60.0 : 120.0);
        if (b.start + b.frames == 44100) sawCut = true;
    }
    EXPECT_TRUE(sawCut);  // 44100 is not a multiple of 512: the planner cut a short block
}

TEST(BlockPlanner, TailBlocksCarryNoMessagesAndStopAtTheLimit) {
    const Timeline timeline = buildTimeline(tempoChangeFile(), 44100);
    BlockPlanner planner(timeline, 512);
    RenderBlock block;
    int64_t last = 0;
    size_t messages = 0;
    // A limit 1000 samples past the end makes the planner keep producing blocks beyond the last
    // message.
    while (planner.next(timeline.endSample + 1000, block)) {
        messages += block.messageCount;
        last = block.start + block.frames;
    }
    EXPECT_EQ(messages, 3u);
    EXPECT_EQ(last, timeline.endSample + 1000);
    // Once the limit is reached, next returns false again for the same limit.
    EXPECT_FALSE(planner.next(timeline.endSample + 1000, block));
    // A later, larger limit resumes where the planner stopped.
    ASSERT_TRUE(planner.next(timeline.endSample + 1001, block));
    EXPECT_EQ(block.start, timeline.endSample + 1000);
    // Raising the limit by one sample yields a single one-frame block starting where the planner
    // stopped.
    EXPECT_EQ(block.frames, 1);
}

}  // namespace
}  // namespace morvel::midi
