// A MIDI file laid out on the sample axis, and the cutting of a render into
// host blocks: each block carries the messages due in it, and no block spans
// a tempo change, so the tempo a plug-in asks for is right for every sample.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "tools/midi_file.h"
#include "tools/tempo_map.h"

namespace morvel::midi {

struct TimedMessage {
    int64_t sample = 0;
    uint8_t status = 0;
    uint8_t data1 = 0;
    uint8_t data2 = 0;
};

struct Timeline {
    std::vector<TimedMessage> messages;  // in time order
    std::vector<TempoPoint> tempos;      // starts at sample 0
    // Length of the piece in samples: up to its last tick (its last message
    // or a later end of track). A message on that very tick only reaches the
    // plug-in when a tail is rendered; it could not change the piece itself.
    int64_t endSample = 0;
};

Timeline buildTimeline(const MidiFile& file, int32_t sampleRate);

// Takes every program change (0xC0..0xCF) out of the timeline and returns how
// many there were. A file's program numbers are usually General MIDI ones,
// which mean nothing to the plug-in's bank and would override the program the
// user chose.
size_t removeProgramChanges(Timeline& timeline);

struct RenderBlock {
    int64_t start = 0;
    int32_t frames = 0;
    double bpm = 120.0;         // tempo in force for the whole block
    size_t firstMessage = 0;    // messages [firstMessage, firstMessage + messageCount) fall in the block
    size_t messageCount = 0;
};

class BlockPlanner {
public:
    BlockPlanner(const Timeline& timeline, int32_t blockSize);

    // The next block starting where the last one ended, at most blockSize
    // frames, ending at a tempo change and never past `limit`. Returns false
    // (and leaves `block` alone) once `limit` has been reached.
    bool next(int64_t limit, RenderBlock& block);

    int64_t position() const { return position_; }

private:
    const Timeline& timeline_;
    int32_t blockSize_;
    int64_t position_ = 0;
    size_t nextMessage_ = 0;
    size_t nextTempo_ = 0;
};

}  // namespace morvel::midi
