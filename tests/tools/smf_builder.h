// Builds Standard MIDI File images byte by byte for tests, so every fixture
// shows exactly which bytes it holds.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <initializer_list>
#include <string>
#include <vector>

namespace morvel::testsupport {

using Bytes = std::vector<uint8_t>;

inline void appendVarLen(Bytes& out, uint32_t value) {
    uint8_t groups[4];
    int count = 0;
    do {
        groups[count++] = static_cast<uint8_t>(value & 0x7F);
        value >>= 7;
    } while (value != 0 && count < 4);
    for (int i = count - 1; i >= 0; --i) out.push_back(static_cast<uint8_t>(groups[i] | (i > 0 ? 0x80 : 0)));
}

inline void appendBig(Bytes& out, uint32_t value, int bytes) {
    for (int i = bytes - 1; i >= 0; --i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// The events of one track, written with delta times as they are added.
class TrackBuilder {
public:
    // Raw event bytes after a delta time (status optional, for running status).
    TrackBuilder& event(uint32_t delta, std::initializer_list<uint8_t> bytes) {
        appendVarLen(body_, delta);
        body_.insert(body_.end(), bytes);
        return *this;
    }
    TrackBuilder& noteOn(uint32_t delta, uint8_t channel, uint8_t key, uint8_t velocity) {
        return event(delta, {static_cast<uint8_t>(0x90 | channel), key, velocity});
    }
    TrackBuilder& noteOff(uint32_t delta, uint8_t channel, uint8_t key) {
        return event(delta, {static_cast<uint8_t>(0x80 | channel), key, 0});
    }
    TrackBuilder& tempo(uint32_t delta, uint32_t microsPerQuarter) {
        appendVarLen(body_, delta);
        body_.insert(body_.end(), {0xFF, 0x51, 0x03});
        appendBig(body_, microsPerQuarter, 3);
        return *this;
    }
    TrackBuilder& meta(uint32_t delta, uint8_t type, const std::string& text) {
        appendVarLen(body_, delta);
        body_.push_back(0xFF);
        body_.push_back(type);
        appendVarLen(body_, static_cast<uint32_t>(text.size()));
        body_.insert(body_.end(), text.begin(), text.end());
        return *this;
    }
    TrackBuilder& sysex(uint32_t delta, std::initializer_list<uint8_t> payload) {
        appendVarLen(body_, delta);
        body_.push_back(0xF0);
        appendVarLen(body_, static_cast<uint32_t>(payload.size()));
        body_.insert(body_.end(), payload);
        return *this;
    }
    TrackBuilder& endOfTrack(uint32_t delta = 0) { return event(delta, {0xFF, 0x2F, 0x00}); }

    const Bytes& body() const { return body_; }

private:
    Bytes body_;
};

inline Bytes smfHeader(uint16_t format, uint16_t tracks, uint16_t division) {
    Bytes out = {'M', 'T', 'h', 'd'};
    appendBig(out, 6, 4);
    appendBig(out, format, 2);
    appendBig(out, tracks, 2);
    appendBig(out, division, 2);
    return out;
}

inline void appendChunk(Bytes& out, const char* tag, const Bytes& body) {
    out.insert(out.end(), tag, tag + 4);
    appendBig(out, static_cast<uint32_t>(body.size()), 4);
    out.insert(out.end(), body.begin(), body.end());
}

inline Bytes smfFile(uint16_t format, uint16_t division, std::initializer_list<TrackBuilder> tracks) {
    Bytes out = smfHeader(format, static_cast<uint16_t>(tracks.size()), division);
    for (const TrackBuilder& track : tracks) appendChunk(out, "MTrk", track.body());
    return out;
}

// A scratch directory name of its own for each test and process, so that two
// runs of the same suite (two build trees, parallel ctest) never share files.
inline std::string uniqueTestDirName(const std::string& prefix, const std::string& testName) {
    return prefix + testName + "_" + std::to_string(::getpid());
}

inline void writeBytes(const std::string& path, const Bytes& bytes) {
    std::ofstream stream(path, std::ios::binary | std::ios::trunc);
    stream.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace morvel::testsupport
