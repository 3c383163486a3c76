// Turns MIDI ticks into sample positions through a file's tempo changes, in
// exact integer arithmetic so that a tick lands on the same sample however
// many tempo changes come before it.
#pragma once

#include <cstdint>
#include <vector>

#include "tools/midi_file.h"

namespace morvel::midi {

// The tempo a file plays at from a given sample on.
struct TempoPoint {
    int64_t sample = 0;
    double bpm = 120.0;
};

class TempoMap {
public:
    // A quarter note lasts 500000 microseconds (120 BPM) until the first tempo event.
    static constexpr uint32_t kDefaultMicrosPerQuarter = 500000;

    TempoMap(const MidiFile& file, int32_t sampleRate);

    // The sample a tick falls on, rounded to the nearest sample (halves go up).
    int64_t sampleAt(int64_t tick) const;

    // The tempo changes as sample positions, starting with the tempo in force
    // at sample 0. Consecutive points always have different samples.
    const std::vector<TempoPoint>& tempoPoints() const { return points_; }

    // The tempo in force at a sample position.
    double bpmAt(int64_t sample) const;

private:
    struct Segment {
        int64_t tick;              // where this tempo starts
        unsigned __int128 micros;  // elapsed time at `tick`, in microseconds x ticks-per-quarter
        uint32_t microsPerQuarter;
    };

    int64_t toSample(unsigned __int128 numerator, unsigned __int128 denominator) const;

    TimeDivision division_;
    int32_t sampleRate_;
    std::vector<Segment> segments_;
    std::vector<TempoPoint> points_;
};

}  // namespace morvel::midi
