/*
 * Builds tempo segments, each holding its start tick and the time elapsed there, so a tick
 * converts to a sample with one binary search and one exact 128-bit division rather than a sum
 * over every earlier tempo. The constructor completes the segments first. It then derives the
 * sample-position tempo points from them through sampleAt, so the points depend on the segment
 * list being finished.
 */
#include "tools/tempo_map.h"

#include <algorithm>
#include <limits>

namespace morvel::midi {

namespace {

constexpr unsigned __int128 kMicrosPerSecond = 1000000;
// Far beyond any render (about 6.6 million years at 44100 Hz), yet small
// enough that sample arithmetic on it never overflows.
constexpr int64_t kSampleCeiling = int64_t(1) << 62;

}  // namespace

TempoMap::TempoMap(const MidiFile& file, int32_t sampleRate)
    : division_(file.division), sampleRate_(sampleRate > 0 ? sampleRate : 1) {
    segments_.push_back({0, 0, kDefaultMicrosPerQuarter});
    for (const TempoEvent& tempo : file.tempos) {
        Segment& last = segments_.back();
        // Several tempo events on one tick leave the last one in force without adding a
        // zero-length segment.
        if (tempo.tick == last.tick) {
            last.microsPerQuarter = tempo.microsPerQuarter;
            continue;
        }
        // Elapsed time stays undivided by ticks-per-quarter, so no rounding accumulates from one
        // segment to the next.
        const unsigned __int128 elapsed =
            last.micros + static_cast<unsigned __int128>(tempo.tick - last.tick) * last.microsPerQuarter;
        segments_.push_back({tempo.tick, elapsed, tempo.microsPerQuarter});
    }
    for (const Segment& segment : segments_) {
        const TempoPoint point{sampleAt(segment.tick), 60000000.0 / segment.microsPerQuarter};
        // Two tempo changes a few ticks apart can round onto one sample; the later replaces the
        // earlier, keeping consecutive points on distinct samples.
        if (!points_.empty() && points_.back().sample == point.sample)
            points_.back() = point;
        else
            points_.push_back(point);
    }
}

int64_t TempoMap::toSample(unsigned __int128 numerator, unsigned __int128 denominator) const {
    const unsigned __int128 scaled = numerator * static_cast<unsigned __int128>(sampleRate_);
    // Adding half the denominator rounds halves up. At 44100 Hz, 480 ticks per quarter and 120
    // BPM, tick 480 gives 240000000 micros. This is over a denominator of 480000000, so 240000000
    // x 44100 / 480000000 = 22050.
    const unsigned __int128 rounded = (scaled + denominator / 2) / denominator;
    return rounded > static_cast<unsigned __int128>(kSampleCeiling) ? kSampleCeiling : static_cast<int64_t>(rounded);
}

int64_t TempoMap::sampleAt(int64_t tick) const {
    if (tick <= 0) return 0;
    if (division_.smpte) {
        // Ticks are absolute time: frames x ticks-per-frame per second, with
        // 29 standing for 30000/1001 frames per second.
        const auto ticks = static_cast<unsigned __int128>(tick);
        const auto perFrame = static_cast<unsigned __int128>(division_.ticksPerFrame);
        if (division_.framesPerSecond == 29) return toSample(ticks * 1001, perFrame * 30000);
        return toSample(ticks, perFrame * static_cast<unsigned __int128>(division_.framesPerSecond));
    }
    // The last segment that starts at or before the tick.
    auto it = std::upper_bound(segments_.begin(), segments_.end(), tick,
                               [](int64_t t, const Segment& s) { return t < s.tick; });
    // it - 1 is always valid here: the first segment starts at tick 0 and tick is positive at this
    // point.
    const Segment& segment = *(it - 1);
    const unsigned __int128 micros =
        segment.micros + static_cast<unsigned __int128>(tick - segment.tick) * segment.microsPerQuarter;
    return toSample(micros, kMicrosPerSecond * static_cast<unsigned __int128>(division_.ticksPerQuarter));
}

double TempoMap::bpmAt(int64_t sample) const {
    auto it = std::upper_bound(points_.begin(), points_.end(), sample,
                               [](int64_t s, const TempoPoint& p) { return s < p.sample; });
    // The first point lies at sample 0, so only a negative sample falls before it; it takes the
    // first tempo.
    return it == points_.begin() ? points_.front().bpm : (it - 1)->bpm;
}

}  // namespace morvel::midi
