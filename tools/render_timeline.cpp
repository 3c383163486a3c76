/*
 * Turns a parsed MIDI file into messages and tempo points on the sample axis, then hands the
 * render out in blocks. buildTimeline maps every message tick and the end tick through one
 * TempoMap. BlockPlanner walks the result with three cursors: sample position, next tempo and next
 * message. Each next() resumes where the last call stopped, so the timeline must outlive the
 * planner and stay unchanged while it is used.
 */
#include "tools/render_timeline.h"

#include <algorithm>

namespace morvel::midi {

Timeline buildTimeline(const MidiFile& file, int32_t sampleRate) {
    const TempoMap map(file, sampleRate);
    Timeline timeline;
    timeline.messages.reserve(file.messages.size());
    for (const MidiMessage& m : file.messages)
        timeline.messages.push_back({map.sampleAt(m.tick), m.status, m.data1, m.data2});
    timeline.tempos = map.tempoPoints();
    timeline.endSample = map.sampleAt(file.endTick);
    return timeline;
}

size_t removeProgramChanges(Timeline& timeline) {
    const size_t before = timeline.messages.size();
    std::erase_if(timeline.messages, [](const TimedMessage& m) { return (m.status & 0xF0) == 0xC0; });
    return before - timeline.messages.size();
}

BlockPlanner::BlockPlanner(const Timeline& timeline, int32_t blockSize)
    : timeline_(timeline), blockSize_(blockSize > 0 ? blockSize : 1) {}

bool BlockPlanner::next(int64_t limit, RenderBlock& block) {
    if (position_ >= limit) return false;
    const auto& tempos = timeline_.tempos;
    while (nextTempo_ < tempos.size() && tempos[nextTempo_].sample <= position_) ++nextTempo_;
    int64_t end = std::min(position_ + blockSize_, limit);
    // With blockSize 512, position 1000 and a tempo change at sample 1200, the block ends at 1200
    // and has 200 frames. The next call then starts on the new tempo.
    if (nextTempo_ < tempos.size()) end = std::min(end, tempos[nextTempo_].sample);

    block.start = position_;
    block.frames = static_cast<int32_t>(end - position_);
    block.bpm = nextTempo_ > 0 ? tempos[nextTempo_ - 1].bpm : 120.0;
    block.firstMessage = nextMessage_;
    const auto& messages = timeline_.messages;
    while (nextMessage_ < messages.size() && messages[nextMessage_].sample < end) ++nextMessage_;
    block.messageCount = nextMessage_ - block.firstMessage;
    position_ = end;
    return true;
}

}  // namespace morvel::midi
