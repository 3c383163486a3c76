/*
 * Checks the standard MIDI file reader. Files are assembled in memory with the testsupport
 * builders and parsed with parseMidiFile, or written to disk, a directory or a FIFO and read with
 * readMidiFile. The tests cover absolute ticks for channel messages, running status, time-ordered
 * merging of format-1 tracks, tempo collection, skipping of meta, SysEx and unknown chunks, and
 * division decoding. They also require a specific reason for each malformed file, rejection of
 * every truncation and survival of single-byte corruption. Further tests cover the size limit and
 * file-type checks when reading from disk and from pipes.
 */
#include "tools/midi_file.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <thread>
#include <string>

#include "tests/tools/smf_builder.h"

namespace morvel::midi {
namespace {

using testsupport::Bytes;
using testsupport::TrackBuilder;

bool parse(const Bytes& bytes, MidiFile& file, std::string& error) {
    // Passes the vector's buffer and length, so the reader can see only the bytes the test built.
    return parseMidiFile(bytes.data(), bytes.size(), file, error);
}

// A failed parse is recorded as a non-fatal failure and the partial file is still returned, so the
// later checks report as well.
MidiFile parseOk(const Bytes& bytes) {
    MidiFile file;
    std::string error;
    EXPECT_TRUE(parse(bytes, file, error)) << error;
    return file;
}

TEST(MidiFileReading, FormatZeroKeepsEveryChannelMessageWithItsTick) {
    // Delta times accumulate: 0, 10, 15, 20, 25 and 30, then 450 more for the note-off at 480.
    const Bytes bytes = testsupport::smfFile(0, 480,
                                      {TrackBuilder()
                                           .noteOn(0, 0, 60, 100)
                                           .event(10, {0xB1, 7, 90})     // controller
                                           .event(5, {0xC2, 12})         // program change: one data byte
                                           .event(5, {0xD3, 40})         // channel pressure: one data byte
                                           .event(5, {0xA4, 60, 33})     // poly pressure
                                           .event(5, {0xE5, 0x00, 0x40}) // pitch bend
                                           .noteOff(450, 0, 60)
                                           .endOfTrack()});
    const MidiFile file = parseOk(bytes);
    EXPECT_EQ(file.format, 0);
    EXPECT_EQ(file.trackCount, 1);
    EXPECT_FALSE(file.division.smpte);
    EXPECT_EQ(file.division.ticksPerQuarter, 480);
    struct Expected { int64_t tick; uint8_t status, data1, data2; };
    const Expected expected[] = {
        {0, 0x90, 60, 100}, {10, 0xB1, 7, 90}, {15, 0xC2, 12, 0}, {20, 0xD3, 40, 0},
        {25, 0xA4, 60, 33}, {30, 0xE5, 0x00, 0x40}, {480, 0x80, 60, 0},
    };
    ASSERT_EQ(file.messages.size(), std::size(expected));
    for (size_t i = 0; i < std::size(expected); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(file.messages[i].tick, expected[i].tick);
        EXPECT_EQ(file.messages[i].status, expected[i].status);
        EXPECT_EQ(file.messages[i].data1, expected[i].data1);
        EXPECT_EQ(file.messages[i].data2, expected[i].data2);
    }
    // End of track follows the last note with no delta, so the piece ends at 480.
    EXPECT_EQ(file.endTick, 480);
}

TEST(MidiFileReading, NoteAtTickZeroIsKept) {
    const MidiFile file = parseOk(testsupport::smfFile(0, 96, {TrackBuilder().noteOn(0, 0, 36, 1).endOfTrack()}));
    ASSERT_EQ(file.messages.size(), 1u);
    EXPECT_EQ(file.messages[0].tick, 0);
    // A note at tick 0 with velocity 1, the smallest nonzero velocity, must survive.
    EXPECT_EQ(file.messages[0].data2, 1);
}

TEST(MidiFileReading, RunningStatusRepeatsTheLastChannelStatus) {
    // Note-on, then two more notes and their releases (velocity 0) with the status left out.
    const MidiFile file = parseOk(testsupport::smfFile(0, 96,
                                                {TrackBuilder()
                                                     .event(0, {0x93, 60, 90})
                                                     .event(0, {64, 91})
                                                     .event(0, {67, 92})
                                                     .event(96, {60, 0})
                                                     .event(0, {0xC3, 5})
                                                     .event(1, {6})  // running status with a one-byte message
                                                     .endOfTrack()}));
    ASSERT_EQ(file.messages.size(), 6u);
    // The three status-less events reuse 0x93; the velocity-0 event at index 3 is kept as 0x93
    // rather than rewritten as a note-off.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(file.messages[i].status, 0x93) << i;
    EXPECT_EQ(file.messages[1].data1, 64);
    EXPECT_EQ(file.messages[2].data2, 92);
    EXPECT_EQ(file.messages[3].tick, 96);
    EXPECT_EQ(file.messages[3].data2, 0);
    EXPECT_EQ(file.messages[5].status, 0xC3);
    EXPECT_EQ(file.messages[5].data1, 6);
    // Running status after a program change takes a single data byte; ticks 96 + 0 + 1 give 97.
    EXPECT_EQ(file.messages[5].tick, 97);
}

TEST(MidiFileReading, RunningStatusSurvivesMetaAndSysExEvents) {
    const MidiFile file = parseOk(testsupport::smfFile(0, 96,
                                                {TrackBuilder()
                                                     .noteOn(0, 1, 60, 90)
                                                     .meta(0, 0x01, "text")
                                                     .sysex(0, {0x7E, 0x7F, 0x09, 0x01, 0xF7})
                                                     .event(10, {62, 80})
                                                     .endOfTrack()}));
    // Only the two channel messages become messages; the meta and SysEx events in between are
    // dropped.
    ASSERT_EQ(file.messages.size(), 2u);
    // 0x91 persists across the meta and SysEx events, and the data-only event lands at tick 0 + 0
    // + 0 + 10.
    EXPECT_EQ(file.messages[1].status, 0x91);
    EXPECT_EQ(file.messages[1].data1, 62);
    EXPECT_EQ(file.messages[1].tick, 10);
}

TEST(MidiFileReading, FormatOneMergesTracksInTimeOrderKeepingTrackOrderOnTies) {
    const MidiFile file = parseOk(testsupport::smfFile(1, 480,
                                                {TrackBuilder().tempo(0, 600000).endOfTrack(1920),
                                                 TrackBuilder().noteOn(0, 0, 60, 100).noteOff(480, 0, 60).endOfTrack(),
                                                 TrackBuilder().noteOn(240, 1, 40, 90).noteOn(240, 1, 41, 90).endOfTrack()}));
    EXPECT_EQ(file.format, 1);
    EXPECT_EQ(file.trackCount, 3);
    // The tempo event is not counted as a message; only the four note events are.
    ASSERT_EQ(file.messages.size(), 4u);
    EXPECT_EQ(file.messages[0].tick, 0);
    EXPECT_EQ(file.messages[1].tick, 240);
    // The track-3 note-on at 240 sorts before the track-2 note-off at 480, although track 2 comes
    // first in the file.
    EXPECT_EQ(file.messages[1].data1, 40);
    // Tick 480 holds a note-off from track 2 and a note-on from track 3: track order decides.
    EXPECT_EQ(file.messages[2].tick, 480);
    EXPECT_EQ(file.messages[2].status, 0x80);
    // track is zero-based: 1 is the second chunk and 2 the third.
    EXPECT_EQ(file.messages[2].track, 1);
    EXPECT_EQ(file.messages[3].status, 0x91);
    EXPECT_EQ(file.messages[3].track, 2);
    ASSERT_EQ(file.tempos.size(), 1u);
    EXPECT_EQ(file.tempos[0].microsPerQuarter, 600000u);
    // The conductor track's end-of-track at tick 1920 is a rest that belongs to the piece.
    EXPECT_EQ(file.endTick, 1920);
}

TEST(MidiFileReading, TempoEventsFromAnyTrackAreMergedAndTheLastOnATickWins) {
    const MidiFile file = parseOk(testsupport::smfFile(1, 96,
                                                {TrackBuilder().tempo(0, 500000).tempo(96, 400000).endOfTrack(),
                                                 TrackBuilder().tempo(48, 300000).tempo(48, 250000).endOfTrack()}));
    // Track 2's tempos land at 48 and 96, and track 1's at 0 and 96. Tick 96 holds two tempos and
    // keeps only the one read later in the file, so three entries remain.
    ASSERT_EQ(file.tempos.size(), 3u);
    EXPECT_EQ(file.tempos[0].tick, 0);
    EXPECT_EQ(file.tempos[1].tick, 48);
    EXPECT_EQ(file.tempos[1].microsPerQuarter, 300000u);
    EXPECT_EQ(file.tempos[2].tick, 96);
    EXPECT_EQ(file.tempos[2].microsPerQuarter, 250000u);  // track 2 comes later in the file
}

TEST(MidiFileReading, UnknownChunksMetaAndSysExAreSkipped) {
    Bytes bytes = testsupport::smfHeader(1, 1, 96);
    // An unknown chunk between the header and the track is skipped by its length and is not
    // counted as a track.
    testsupport::appendChunk(bytes, "XFIH", Bytes{1, 2, 3, 4, 5});
    testsupport::appendChunk(bytes, "MTrk",
                      TrackBuilder()
                          .meta(0, 0x03, "Lead")
                          .event(0, {0xF7, 0x02, 0x01, 0x02})  // SysEx continuation packet
                          .noteOn(12, 0, 70, 64)
                          .event(0, {0xFF, 0x7F, 0x03, 0x00, 0x00, 0x41})  // sequencer-specific
                          .endOfTrack()
                          .body());
    const MidiFile file = parseOk(bytes);
    ASSERT_EQ(file.messages.size(), 1u);
    // The meta, escape and sequencer-specific events take no time, so the note sits at 0 + 0 + 12.
    EXPECT_EQ(file.messages[0].tick, 12);
    EXPECT_TRUE(file.tempos.empty());
}

TEST(MidiFileReading, LongerHeaderAndTrailingBytesAfterEndOfTrackAreTolerated) {
    // The header declares 8 bytes instead of 6; the two extra bytes after format 0, one track and
    // division 96 must be skipped by length.
    Bytes bytes = {'M', 'T', 'h', 'd', 0, 0, 0, 8, 0, 0, 0, 1, 0, 96, 0xAA, 0xBB};
    Bytes track = TrackBuilder().noteOn(0, 0, 60, 1).endOfTrack().body();
    // Read as an event, 0x00 0x90 would be a channel message missing its data bytes.
    track.insert(track.end(), {0x00, 0x90});  // garbage after the end of track is not read
    testsupport::appendChunk(bytes, "MTrk", track);
    const MidiFile file = parseOk(bytes);
    EXPECT_EQ(file.messages.size(), 1u);
}

TEST(MidiFileReading, TrackWithoutEndOfTrackEndsAtItsLastEvent) {
    const MidiFile file = parseOk(testsupport::smfFile(0, 96, {TrackBuilder().noteOn(0, 0, 60, 1).noteOff(200, 0, 60)}));
    // Without end of track, the piece ends at its last event's tick, 0 + 200.
    EXPECT_EQ(file.endTick, 200);
}

TEST(MidiFileReading, SmpteDivisionIsDecoded) {
    // 0xE728: -25 frames per second, 40 ticks per frame.
    const MidiFile file = parseOk(testsupport::smfFile(0, 0xE728, {TrackBuilder().endOfTrack()}));
    EXPECT_TRUE(file.division.smpte);
    EXPECT_EQ(file.division.framesPerSecond, 25);
    EXPECT_EQ(file.division.ticksPerFrame, 40);
}

TEST(MidiFileReading, MaximalFourByteDeltaTimeIsRead) {
    // 0x0FFFFFFF is the largest delta that a four-byte variable-length quantity can hold, 7 bits
    // per byte.
    const MidiFile file = parseOk(testsupport::smfFile(0, 96, {TrackBuilder().noteOn(0x0FFFFFFF, 0, 60, 1).endOfTrack()}));
    ASSERT_EQ(file.messages.size(), 1u);
    EXPECT_EQ(file.messages[0].tick, 0x0FFFFFFF);
}

struct MalformedCase {
    const char* name;
    Bytes bytes;
    // Matched as a substring of the parser's error.
    const char* message;  // part of the error text
};

// Builds a header followed by exactly one MTrk chunk; the announced track count can differ from
// that one chunk.
Bytes withTrack(const Bytes& body, uint16_t format = 0, uint16_t tracks = 1, uint16_t division = 96) {
    Bytes bytes = testsupport::smfHeader(format, tracks, division);
    testsupport::appendChunk(bytes, "MTrk", body);
    return bytes;
}

std::vector<MalformedCase> malformedCases() {
    Bytes truncatedChunk = testsupport::smfHeader(0, 1, 96);
    // The MTrk chunk claims 20 bytes of body, but only 3 follow.
    truncatedChunk.insert(truncatedChunk.end(), {'M', 'T', 'r', 'k', 0, 0, 0, 20, 0x00, 0x90, 60});
    Bytes truncatedChunkHeader = testsupport::smfHeader(0, 1, 96);
    truncatedChunkHeader.insert(truncatedChunkHeader.end(), {'M', 'T', 'r'});
    // In these cases, 0xE9 as a signed byte is -23 frames per second and 0xE700 is 25 fps with 0
    // ticks per frame. 0x81 has its continuation bit set, so four of them plus 0x01 make a
    // five-byte delta. A trailing 0x05 is a delta with no event after it. 0x80 inside a note-on is
    // a status byte where a data byte belongs.
    return {
        {"Empty", {}, "empty"},
        {"NotMidi", {'R', 'I', 'F', 'F', 0, 0, 0, 0}, "not a MIDI file"},
        {"HeaderCutShort", {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0}, "truncated MThd"},
        {"HeaderLengthTooSmall", {'M', 'T', 'h', 'd', 0, 0, 0, 4, 0, 0, 0, 1}, "expected 6"},
        {"FormatTwo", withTrack(TrackBuilder().endOfTrack().body(), 2), "format 2"},
        {"FormatThree", withTrack(TrackBuilder().endOfTrack().body(), 3), "unknown MIDI file format 3"},
        {"FormatZeroWithTwoTracks", withTrack(TrackBuilder().endOfTrack().body(), 0, 2), "format 0 file announces 2"},
        {"ZeroDivision", withTrack(TrackBuilder().endOfTrack().body(), 0, 1, 0), "0 ticks per quarter"},
        {"SmpteRate23", withTrack(TrackBuilder().endOfTrack().body(), 0, 1, 0xE901), "unsupported SMPTE"},
        {"SmpteZeroTicks", withTrack(TrackBuilder().endOfTrack().body(), 0, 1, 0xE700), "0 ticks per frame"},
        {"ChunkLongerThanFile", truncatedChunk, "truncated MTrk chunk"},
        {"ChunkHeaderCutShort", truncatedChunkHeader, "truncated chunk header"},
        {"MissingTrack", withTrack(TrackBuilder().endOfTrack().body(), 1, 3), "announces 3 tracks, 1 found"},
        {"DeltaTimeTooLong", withTrack({0x81, 0x81, 0x81, 0x81, 0x01, 0x90, 60, 1}), "longer than four bytes"},
        {"DeltaTimeCutShort", withTrack({0x00, 0x90, 60, 1, 0x81}), "truncated delta time"},
        {"DeltaWithoutEvent", withTrack({0x00, 0x90, 60, 1, 0x05}), "delta time without an event"},
        {"DataByteFirst", withTrack({0x00, 60, 1}), "running status not set"},
        {"ChannelMessageCutShort", withTrack({0x00, 0x90, 60}), "truncated channel message"},
        {"StatusInsideMessage", withTrack({0x00, 0x90, 60, 0x80}), "status byte inside"},
        {"TempoOfTwoBytes", withTrack({0x00, 0xFF, 0x51, 0x02, 0x07, 0xA1}), "expected 3"},
        {"TempoOfZero", withTrack({0x00, 0xFF, 0x51, 0x03, 0, 0, 0}), "0 microseconds"},
        {"MetaPastEnd", withTrack({0x00, 0xFF, 0x01, 0x10, 'a'}), "runs past the end"},
        {"MetaTypeMissing", withTrack({0x00, 0xFF}), "truncated meta event"},
        {"SysExPastEnd", withTrack({0x00, 0xF0, 0x05, 0x01}), "runs past the end"},
        {"SystemCommonInFile", withTrack({0x00, 0xF4}), "0xF4"},
        {"RealTimeInFile", withTrack({0x00, 0xF8}), "0xF8"},
    };
}

TEST(MidiFileErrors, EveryMalformedFileIsRejectedWithAReason) {
    for (const MalformedCase& c : malformedCases()) {
        SCOPED_TRACE(c.name);
        MidiFile file;
        std::string error;
        // Every case must fail, with an error that contains its expected text.
        EXPECT_FALSE(parse(c.bytes, file, error));
        EXPECT_NE(error.find(c.message), std::string::npos) << "error was: " << error;
    }
}

TEST(MidiFileErrors, EveryTruncationOfAValidFileIsRejectedWithoutOverrun) {
    // The 0xFFFF delta needs a three-byte variable-length quantity, so cuts also fall inside a
    // multi-byte delta, a SysEx and a meta event.
    const Bytes full = testsupport::smfFile(1, 480,
                                     {TrackBuilder().tempo(0, 500000).meta(0, 0x03, "Conductor").endOfTrack(),
                                      TrackBuilder()
                                          .noteOn(0, 0, 60, 100)
                                          .event(10, {62, 100})
                                          .sysex(5, {1, 2, 3, 0xF7})
                                          .event(0xFFFF, {0xE0, 0, 64})
                                          .noteOff(480, 0, 60)
                                          .endOfTrack()});
    // Every proper prefix must fail, from zero bytes up to one short of the end, and each failure
    // must give a reason.
    for (size_t size = 0; size < full.size(); ++size) {
        SCOPED_TRACE(size);
        // A heap copy of exactly `size` bytes, so the sanitizer build sees any read past it.
        const Bytes cut(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(size));
        MidiFile file;
        std::string error;
        EXPECT_FALSE(parse(cut, file, error));
        EXPECT_FALSE(error.empty());
    }
}

TEST(MidiFileErrors, CorruptedBytesNeverCrashTheReader) {
    const Bytes full = testsupport::smfFile(1, 96,
                                     {TrackBuilder().tempo(0, 500000).endOfTrack(),
                                      TrackBuilder().noteOn(0, 0, 60, 100).event(10, {62, 100}).noteOff(96, 0, 60).endOfTrack()});
    // The replacements cover both data-byte extremes, the lowest status byte, the SysEx start and
    // the meta prefix.
    const uint8_t replacements[] = {0x00, 0x7F, 0x80, 0xF0, 0xFF};
    int accepted = 0, rejected = 0;
    for (size_t i = 0; i < full.size(); ++i) {
        for (uint8_t value : replacements) {
            Bytes bytes = full;
            bytes[i] = value;
            MidiFile file;
            std::string error;
            if (parse(bytes, file, error)) {
                ++accepted;
                // A corrupted file that is accepted must still yield a bounded number of messages.
                EXPECT_LE(file.messages.size(), 3u + full.size());
            } else {
                ++rejected;
                EXPECT_FALSE(error.empty());
            }
        }
    }
    // Both outcomes must occur, so the corruptions exercise the rejecting paths and the accepting
    // ones.
    EXPECT_GT(rejected, 0);
    EXPECT_GT(accepted, 0);
}

TEST(MidiFileErrors, MissingFileAndDirectoryAreReported) {
    MidiFile file;
    std::string error;
    EXPECT_FALSE(readMidiFile("/nonexistent/morvel/none.mid", file, error));
    EXPECT_NE(error.find("cannot open"), std::string::npos) << error;
    // "/" opens but is a directory, so the failure comes at reading, not at opening.
    EXPECT_FALSE(readMidiFile("/", file, error));
    EXPECT_NE(error.find("cannot read"), std::string::npos) << error;
}

TEST(MidiFileReading, ReadsFromDiskTheSameAsFromMemory) {
    const Bytes bytes = testsupport::smfFile(0, 96, {TrackBuilder().noteOn(3, 0, 60, 100).endOfTrack()});
    // The name comes from a prefix and a fixed test name; the file is removed at the end.
    const std::string path = ::testing::TempDir() + testsupport::uniqueTestDirName("morvel_midi_", "disk") + ".mid";
    testsupport::writeBytes(path, bytes);
    MidiFile file;
    std::string error;
    ASSERT_TRUE(readMidiFile(path, file, error)) << error;
    ASSERT_EQ(file.messages.size(), 1u);
    EXPECT_EQ(file.messages[0].tick, 3);
    std::remove(path.c_str());
}

TEST(MidiFileReading, OnlyWhatAMidiFileCanBeIsRead) {
    const std::string dir = ::testing::TempDir() + testsupport::uniqueTestDirName("morvel_midi_", "limits");
    std::filesystem::create_directories(dir);
    const Bytes piece = testsupport::smfFile(0, 96, {TrackBuilder().noteOn(3, 0, 60, 100).endOfTrack()});
    // With the limit at the piece's own size, the piece is accepted and one extra byte is
    // rejected.
    const size_t limit = piece.size();  // the piece itself just fits
    Bytes longer = piece;
    longer.push_back(0);
    testsupport::writeBytes(dir + "/fits.mid", piece);
    testsupport::writeBytes(dir + "/longer.mid", longer);
    testsupport::writeBytes(dir + "/empty.mid", {});
    testsupport::writeBytes(dir + "/riff.mid", {'R', 'I', 'F', 'F', 0, 0, 0, 0});
    testsupport::writeBytes(dir + "/short.mid", {'M', 'T'});

    struct Case { std::string path; const char* message; };  // empty message: read
    const Case cases[] = {
        {dir + "/fits.mid", ""},
        {dir + "/longer.mid", "larger than any MIDI file"},
        {dir + "/empty.mid", "it is empty"},
        {dir + "/riff.mid", "does not start with an MThd header"},
        {dir + "/short.mid", "does not start with an MThd header"},
        {"/dev/null", "character device"},
        {dir, "a directory"},
    };
    for (const Case& c : cases) {
        MidiFile file;
        std::string error;
        const bool read = readMidiFile(c.path, file, error, limit);
        // Only the case with an empty expected message should read successfully.
        EXPECT_EQ(read, *c.message == '\0') << c.path << ": " << error;
        if (!read) {
            EXPECT_NE(error.find(c.message), std::string::npos) << c.path << ": " << error;
        }
    }

    // A pipe's length is not known in advance: it is read up to one byte past the limit.
    const std::vector<const Bytes*> feeds = {&piece, &longer};
    for (const Bytes* fed : feeds) {
        const std::string fifo = dir + "/pipe.mid";
        // The FIFO is recreated on each pass because it is removed at the end of the previous one.
        ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
        // Opening a FIFO for writing blocks until a reader opens it, so the bytes are written on
        // another thread while this one reads.
        std::thread writer([&] { testsupport::writeBytes(fifo, *fed); });
        MidiFile file;
        std::string error;
        // The reader stops one byte past the limit, which is enough to tell the longer feed from
        // the one that fits.
        const bool read = readMidiFile(fifo, file, error, limit);
        // The writer thread is joined only after the read, since its write finishes only once the
        // reader has consumed it.
        writer.join();
        EXPECT_EQ(read, fed == &piece) << error;
        if (fed == &longer) {
            EXPECT_NE(error.find("larger than any MIDI file"), std::string::npos) << error;
        } else {
            EXPECT_EQ(file.messages.size(), 1u);
        }
        std::filesystem::remove(fifo);
    }
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace morvel::midi
