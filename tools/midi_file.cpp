/*
 * Parses Standard MIDI Files from a byte image, and reads them from a path. parseMidiFile checks
 * the MThd header and the time division, then walks the chunks. Each MTrk chunk gets its own
 * bounded ByteReader, so a track cannot read into the next chunk. parseTrack appends channel
 * messages and tempo events with absolute ticks to the shared MidiFile and raises endTick. Once
 * all tracks are read, messages and tempos are stably sorted by tick, and tempos on the same tick
 * collapse to the last one. readMidiFile checks the file type, checks the MThd tag, reads at most
 * maxBytes and then parses, turning std::bad_alloc into an error.
 */
#include "tools/midi_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>

namespace morvel::midi {

namespace {

// A cursor over the file image that never reads past its end: every read
// reports whether the bytes were there, so a truncated file is an error and
// never an overrun.
class ByteReader {
public:
    ByteReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}

    size_t offset() const { return offset_; }
    size_t remaining() const { return size_ - offset_; }
    bool atEnd() const { return offset_ >= size_; }

    bool readByte(uint8_t& value) {
        if (offset_ >= size_) return false;
        value = data_[offset_++];
        return true;
    }
    bool peekByte(uint8_t& value) const {
        if (offset_ >= size_) return false;
        value = data_[offset_];
        return true;
    }
    bool readBig16(uint32_t& value) { return readBig(2, value); }
    bool readBig32(uint32_t& value) { return readBig(4, value); }
    // `tag` must hold five chars; the terminator lets callers use strcmp on it.
    bool readTag(char tag[5]) {
        if (remaining() < 4) return false;
        std::memcpy(tag, data_ + offset_, 4);
        tag[4] = '\0';
        offset_ += 4;
        return true;
    }
    bool skip(size_t count) {
        if (remaining() < count) return false;
        offset_ += count;
        return true;
    }
    // Variable-length quantity: at most four bytes of seven bits each.
    bool readVarLen(uint32_t& value, bool& tooLong) {
        value = 0;
        tooLong = false;
        for (int i = 0; i < 4; ++i) {
            uint8_t byte = 0;
            if (!readByte(byte)) return false;
            // Each byte adds seven bits, high bits first. Example: 0x81 0x00 gives (1 << 7) | 0 =
            // 128. A fourth byte that still has its top bit set sets tooLong.
            value = (value << 7) | (byte & 0x7Fu);
            if ((byte & 0x80u) == 0) return true;
        }
        tooLong = true;
        return false;
    }

private:
    bool readBig(int bytes, uint32_t& value) {
        if (remaining() < size_t(bytes)) return false;
        value = 0;
        // Big-endian. Example: 0x00 0x60 reads as 96.
        for (int i = 0; i < bytes; ++i) value = (value << 8) | data_[offset_++];
        return true;
    }

    const uint8_t* data_;
    size_t size_;
    size_t offset_ = 0;
};

// Returns false, so callers can return its result directly.
bool fail(std::string& error, size_t offset, const std::string& what) {
    error = what + " (at byte " + std::to_string(offset) + ")";
    return false;
}

bool parseDivision(uint32_t raw, TimeDivision& division, std::string& error) {
    // When bit 15 is set, the high byte is the frame rate as a negative two's-complement number
    // and the low byte is ticks per frame. Example: 0xE728 has high byte 0xE7, which is -25, so 25
    // fps with 0x28 = 40 ticks per frame.
    if (raw & 0x8000u) {
        const int8_t frames = static_cast<int8_t>(raw >> 8);
        division.smpte = true;
        division.framesPerSecond = -frames;
        division.ticksPerFrame = static_cast<int32_t>(raw & 0xFFu);
        const int fps = division.framesPerSecond;
        if (fps != 24 && fps != 25 && fps != 29 && fps != 30) {
            error = "unsupported SMPTE time division: " + std::to_string(fps) + " frames per second";
            return false;
        }
        if (division.ticksPerFrame == 0) {
            error = "SMPTE time division with 0 ticks per frame";
            return false;
        }
        return true;
    }
    // Bit 15 is clear here, so the value fits. Example: 0x0060 gives 96 ticks per quarter note.
    division.ticksPerQuarter = static_cast<int32_t>(raw);
    if (division.ticksPerQuarter == 0) {
        error = "time division of 0 ticks per quarter note";
        return false;
    }
    return true;
}

// Holds references into the caller's file and error string. `index` is zero-based; messages show
// it one-based.
struct TrackContext {
    int32_t index;
    MidiFile& file;
    std::string& error;
    size_t chunkStart;  // file offset of the chunk body, for messages
};

bool parseTrack(ByteReader& reader, TrackContext& context) {
    MidiFile& file = context.file;
    // The reader's offset is relative to the chunk body, so `chunkStart` is added to give the
    // offset in the file.
    auto failHere = [&](const std::string& what) {
        return fail(context.error, context.chunkStart + reader.offset(),
                    "track " + std::to_string(context.index + 1) + ": " + what);
    };
    int64_t tick = 0;
    uint8_t runningStatus = 0;
    while (!reader.atEnd()) {
        uint32_t delta = 0;
        bool tooLong = false;
        if (!reader.readVarLen(delta, tooLong))
            return failHere(tooLong ? "delta time longer than four bytes" : "truncated delta time");
        tick += delta;

        uint8_t status = 0;
        if (!reader.peekByte(status)) return failHere("truncated event: delta time without an event");
        if (status & 0x80u) {
            // This cannot fail, because peekByte just found the byte.
            reader.skip(1);
        } else {
            // A data byte where a status should be: running status repeats the
            // last channel status. Meta and SysEx events in between do not end
            // it here, which accepts the files some sequencers write.
            if (runningStatus == 0) return failHere("data byte without a status (running status not set)");
            status = runningStatus;
        }

        if (status < 0xF0) {
            // Only channel statuses set running status.
            runningStatus = status;
            MidiMessage message;
            message.tick = tick;
            message.status = status;
            message.track = context.index;
            // Example: 0xC3 (program change) takes one data byte and leaves data2 at 0; 0x93 (note
            // on) takes two.
            const int count = dataBytesFor(status);
            uint8_t bytes[2] = {0, 0};
            for (int i = 0; i < count; ++i) {
                if (!reader.readByte(bytes[i])) return failHere("truncated channel message");
                // A status byte inside a message is refused, not taken as the start of a new
                // event.
                if (bytes[i] & 0x80u) return failHere("status byte inside a channel message");
            }
            message.data1 = bytes[0];
            message.data2 = bytes[1];
            file.messages.push_back(message);
            file.endTick = std::max(file.endTick, tick);
            continue;
        }

        if (status == 0xFF) {
            uint8_t type = 0;
            if (!reader.readByte(type)) return failHere("truncated meta event");
            uint32_t length = 0;
            if (!reader.readVarLen(length, tooLong))
                return failHere(tooLong ? "meta event length longer than four bytes" : "truncated meta event");
            // Checked up front, so the tempo reads and the skip below cannot run short; that is
            // why their results go unchecked.
            if (reader.remaining() < length) return failHere("meta event runs past the end of the track");
            if (type == 0x51) {
                if (length != 3) return failHere("tempo event of " + std::to_string(length) + " bytes, expected 3");
                uint8_t b0 = 0, b1 = 0, b2 = 0;
                reader.readByte(b0);
                reader.readByte(b1);
                reader.readByte(b2);
                // Example: 07 A1 20 gives 0x07A120 = 500000 microseconds per quarter note.
                const uint32_t micros = (uint32_t(b0) << 16) | (uint32_t(b1) << 8) | b2;
                if (micros == 0) return failHere("tempo event of 0 microseconds per quarter note");
                file.tempos.push_back({tick, micros});
                continue;
            }
            reader.skip(length);
            if (type == 0x2F) {
                // End of track: anything after it in the chunk is not part of the track.
                file.endTick = std::max(file.endTick, tick);
                return true;
            }
            continue;
        }

        // Both SysEx forms carry a length and data that are skipped whole. Running status is left
        // as it was.
        if (status == 0xF0 || status == 0xF7) {
            uint32_t length = 0;
            if (!reader.readVarLen(length, tooLong))
                return failHere(tooLong ? "SysEx length longer than four bytes" : "truncated SysEx event");
            if (!reader.skip(length)) return failHere("SysEx event runs past the end of the track");
            continue;
        }

        char hex[8];
        // The statuses left here are 0xF1 to 0xFE, other than 0xF7. "0xFE" and its terminator fit
        // in the buffer.
        std::snprintf(hex, sizeof hex, "0x%02X", status);
        return failHere(std::string("status byte ") + hex + " is not allowed in a MIDI file");
    }
    // A track without an end-of-track event: accepted, it ends with its last event.
    file.endTick = std::max(file.endTick, tick);
    return true;
}

}  // namespace

int dataBytesFor(uint8_t status) {
    // Only the high nibble counts: 0xC0 and 0xD0 take one data byte, and every other kind takes
    // two.
    const uint8_t kind = status & 0xF0u;
    return (kind == 0xC0 || kind == 0xD0) ? 1 : 2;
}

bool parseMidiFile(const uint8_t* data, size_t size, MidiFile& file, std::string& error) {
    // Resets `file`, so a reused MidiFile does not keep an earlier file's messages.
    file = MidiFile{};
    if (data == nullptr || size == 0) {
        error = "not a MIDI file: it is empty";
        return false;
    }
    ByteReader reader(data, size);
    char tag[5];
    if (!reader.readTag(tag) || std::strcmp(tag, "MThd") != 0) {
        error = "not a MIDI file: it does not start with an MThd header";
        return false;
    }
    uint32_t headerLength = 0, format = 0, tracks = 0, division = 0;
    if (!reader.readBig32(headerLength)) return fail(error, reader.offset(), "truncated MThd header");
    // Format, track count and division take two bytes each, so the header needs at least six.
    if (headerLength < 6) return fail(error, reader.offset(), "MThd header of " + std::to_string(headerLength) + " bytes, expected 6");
    // After this check, the three reads and the skip below cannot fail.
    if (reader.remaining() < headerLength) return fail(error, reader.offset(), "truncated MThd header");
    reader.readBig16(format);
    reader.readBig16(tracks);
    reader.readBig16(division);
    reader.skip(headerLength - 6);  // later revisions may add fields; they follow the known ones

    if (format == 2) {
        error = "MIDI format 2 (independent sequences) is not supported; use format 0 or 1";
        return false;
    }
    // Offsets 8 and 10 are where the format and track-count fields start, after the four-byte tag
    // and four-byte length.
    if (format > 2) return fail(error, 8, "unknown MIDI file format " + std::to_string(format));
    if (format == 0 && tracks != 1)
        return fail(error, 10, "format 0 file announces " + std::to_string(tracks) + " tracks, expected 1");
    file.format = static_cast<int32_t>(format);
    if (!parseDivision(division, file.division, error)) return false;

    int32_t found = 0;
    while (!reader.atEnd()) {
        const size_t chunkOffset = reader.offset();
        uint32_t length = 0;
        if (!reader.readTag(tag) || !reader.readBig32(length))
            return fail(error, chunkOffset, "truncated chunk header");
        // The length is checked before skipping, so each track reader's range lies inside the
        // image.
        if (reader.remaining() < length)
            return fail(error, chunkOffset,
                        std::string("truncated ") + tag + " chunk: it announces " + std::to_string(length) +
                            " bytes, " + std::to_string(reader.remaining()) + " remain");
        const size_t bodyOffset = reader.offset();
        reader.skip(length);
        if (std::strcmp(tag, "MTrk") != 0) continue;  // unknown chunks are skipped, as the format allows
        // A track missing its end-of-track event stops at the chunk boundary, not at the end of
        // the file.
        ByteReader track(data + bodyOffset, length);
        TrackContext context{found, file, error, bodyOffset};
        if (!parseTrack(track, context)) return false;
        ++found;
    }
    // More MTrk chunks than announced are all parsed and counted; only fewer is an error.
    if (found < int32_t(tracks))
        return fail(error, reader.offset(),
                    "truncated file: the header announces " + std::to_string(tracks) + " tracks, " +
                        std::to_string(found) + " found");
    file.trackCount = found;

    // Tracks were read one after the other; a stable sort by tick keeps track
    // order, then file order, for messages on the same tick.
    std::stable_sort(file.messages.begin(), file.messages.end(),
                     [](const MidiMessage& a, const MidiMessage& b) { return a.tick < b.tick; });
    std::stable_sort(file.tempos.begin(), file.tempos.end(),
                     [](const TempoEvent& a, const TempoEvent& b) { return a.tick < b.tick; });
    // Example: tempos on tick 0 from track 1 (500000) and then track 2 (400000) keep that order
    // through the stable sort, so 400000 is kept.
    std::vector<TempoEvent> unique;
    for (const TempoEvent& t : file.tempos) {
        if (!unique.empty() && unique.back().tick == t.tick)
            unique.back() = t;
        else
            unique.push_back(t);
    }
    file.tempos = std::move(unique);
    return true;
}

namespace {

std::string megabytes(uint64_t bytes) {
    char text[32];
    // Example: the default limit of 64 << 20 bytes shows as "64.0 MB".
    std::snprintf(text, sizeof text, "%.1f MB", double(bytes) / double(1 << 20));
    return text;
}

const char* fileKind(mode_t mode) {
    if (S_ISDIR(mode)) return "a directory";
    if (S_ISCHR(mode)) return "a character device";
    if (S_ISBLK(mode)) return "a block device";
    if (S_ISSOCK(mode)) return "a socket";
    // Any other type that is neither regular nor a pipe gets this generic wording.
    return "not a regular file";
}

// Reads until `buffer` holds `wanted` bytes or the input ends; false on a read error.
bool readUpTo(int fd, std::vector<uint8_t>& buffer, size_t wanted, int& readErrno) {
    while (buffer.size() < wanted) {
        const size_t before = buffer.size();
        // At most 64 KiB per read. The buffer grows before each read and shrinks to what arrived,
        // so its size only ever counts bytes read. A read of 0 means the input ended, which
        // returns true with fewer bytes than wanted.
        const size_t chunk = std::min<size_t>(wanted - before, 1 << 16);
        buffer.resize(before + chunk);
        const ssize_t got = ::read(fd, buffer.data() + before, chunk);
        if (got < 0 && errno == EINTR) {
            buffer.resize(before);
            continue;
        }
        if (got < 0) {
            readErrno = errno;
            buffer.resize(before);
            return false;
        }
        buffer.resize(before + size_t(got));
        if (got == 0) return true;
    }
    return true;
}

// Closes the descriptor on every return path of readAndParse.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

bool readAndParse(const std::string& path, MidiFile& file, std::string& error, size_t maxBytes) {
    // Devices and the like are refused before opening: opening some of them
    // has effects of its own. A pipe is opened, which waits for its writer.
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        error = "cannot open '" + path + "': " + std::strerror(errno);
        return false;
    }
    if (!S_ISREG(info.st_mode) && !S_ISFIFO(info.st_mode)) {
        error = "cannot read '" + path + "': it is " + fileKind(info.st_mode) + ", not a MIDI file or a pipe";
        return false;
    }
    // O_CLOEXEC keeps the descriptor from being inherited across exec.
    const FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) {
        error = "cannot open '" + path + "': " + std::strerror(errno);
        return false;
    }
    // What was opened may not be what was looked at: look again.
    if (::fstat(fd.get(), &info) != 0 || (!S_ISREG(info.st_mode) && !S_ISFIFO(info.st_mode))) {
        error = "cannot read '" + path + "': it is " + fileKind(info.st_mode) + ", not a MIDI file or a pipe";
        return false;
    }

    std::vector<uint8_t> bytes;
    int readErrno = 0;
    // The header's tag first: anything else is refused without reading on.
    if (!readUpTo(fd.get(), bytes, 4, readErrno)) {
        error = "cannot read '" + path + "': " + std::strerror(readErrno);
        return false;
    }
    if (bytes.size() < 4 || std::memcmp(bytes.data(), "MThd", 4) != 0) {
        error = path + ": not a MIDI file: " +
                (bytes.empty() ? std::string("it is empty") : std::string("it does not start with an MThd header"));
        return false;
    }
    const std::string tooLarge = path + ": larger than any MIDI file this program reads (" + megabytes(maxBytes) + " at most)";
    // A regular file's size is known, so an oversized one is refused before reading. The reserve
    // grows the buffer in one allocation.
    if (S_ISREG(info.st_mode)) {
        if (uint64_t(info.st_size) > maxBytes) {
            error = tooLarge + "; it holds " + megabytes(uint64_t(info.st_size));
            return false;
        }
        bytes.reserve(size_t(info.st_size));
    }
    // One byte more than allowed tells a pipe that goes on from one that ends in time.
    if (!readUpTo(fd.get(), bytes, maxBytes + 1, readErrno)) {
        error = "cannot read '" + path + "': " + std::strerror(readErrno);
        return false;
    }
    // Example: with the default limit, a pipe yielding 64 MiB plus one byte is refused, while
    // exactly 64 MiB is parsed.
    if (bytes.size() > maxBytes) {
        error = tooLarge;
        return false;
    }
    if (!parseMidiFile(bytes.data(), bytes.size(), file, error)) {
        // The parser's message already carries the byte offset; the path is put in front.
        error = path + ": " + error;
        return false;
    }
    return true;
}

}  // namespace

// std::bad_alloc can come from growing the read buffer or from storing messages. `file` is reset
// so no partial result remains.
bool readMidiFile(const std::string& path, MidiFile& file, std::string& error, size_t maxBytes) {
    try {
        return readAndParse(path, file, error, maxBytes);
    } catch (const std::bad_alloc&) {
        file = MidiFile{};
        error = "not enough memory to read '" + path + "' and its messages";
        return false;
    }
}

}  // namespace morvel::midi
