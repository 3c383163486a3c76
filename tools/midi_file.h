// Standard MIDI File reader: formats 0 and 1, any number of tracks, running
// status. Keeps the channel messages a synthesizer plays and the tempo map;
// every other meta event and all SysEx data are read past and dropped.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace morvel::midi {

// One channel message (0x80..0xEF) with the absolute tick it falls on.
struct MidiMessage {
    int64_t tick = 0;
    uint8_t status = 0;  // includes the channel in the low nibble
    uint8_t data1 = 0;
    uint8_t data2 = 0;   // 0 for program change and channel pressure
    int32_t track = 0;   // index of the MTrk chunk it came from
};

// A tempo meta event: microseconds per quarter note from `tick` on.
struct TempoEvent {
    int64_t tick = 0;
    uint32_t microsPerQuarter = 500000;
};

// How ticks relate to time: either ticks per quarter note (the tempo map
// applies) or SMPTE frames per second times ticks per frame (it does not).
struct TimeDivision {
    bool smpte = false;
    int32_t ticksPerQuarter = 0;  // when !smpte
    int32_t framesPerSecond = 0;  // 24, 25, 29 (meaning 29.97 drop-frame) or 30, when smpte
    int32_t ticksPerFrame = 0;    // when smpte
};

struct MidiFile {
    int32_t format = 0;
    int32_t trackCount = 0;
    TimeDivision division;
    // Every track's channel messages, merged in time order; messages on the
    // same tick keep track order, then file order.
    std::vector<MidiMessage> messages;
    // Tempo changes of all tracks in time order; one per tick at most (the
    // last one written for a tick wins).
    std::vector<TempoEvent> tempos;
    // The last tick the file reaches: its last message or the latest
    // end-of-track, whichever comes later. Rests at the end count.
    int64_t endTick = 0;
};

// Parses a whole file image. On failure returns false and explains why in
// `error` (with the byte offset of the fault); `file` is then unspecified.
bool parseMidiFile(const uint8_t* data, size_t size, MidiFile& file, std::string& error);

// The largest input read: far beyond any real MIDI file (the largest known
// ones are a few megabytes), small enough to hold in memory with its messages.
constexpr size_t kMaxMidiFileBytes = size_t(64) << 20;

// Reads and parses the file at `path`: a regular file or a pipe. Refuses at
// once, before reading the rest, anything that does not start with "MThd",
// anything larger than `maxBytes`, and devices, directories and sockets. Not
// enough memory for the file or its messages is an error, not an abort.
bool readMidiFile(const std::string& path, MidiFile& file, std::string& error,
                  size_t maxBytes = kMaxMidiFileBytes);

// Number of data bytes that follow a channel status byte (1 or 2).
int dataBytesFor(uint8_t status);

}  // namespace morvel::midi
