#include "tools/audio_file.h"

#include <fcntl.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace morvel::audio {

namespace {

std::string lowercase(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

bool endsWith(const std::string& text, const std::string& suffix) {
    return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

std::string directoryOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

SNDFILE* asSndfile(void* handle) { return static_cast<SNDFILE*>(handle); }

// Room kept for the chunks around the samples (format, fact and the like,
// well under this) when deciding whether a file still fits in 4 GiB.
constexpr uint64_t kWavHeaderAllowance = 4096;
// The largest value a RIFF size field holds.
constexpr uint64_t kRiffSizeLimit = 0xFFFFFFFFull;

// Whether the finished file at `path` starts with the RF64 tag.
bool startsWithRf64(const std::string& path) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) return false;
    char tag[4] = {};
    const bool read = std::fread(tag, 1, sizeof tag, file) == sizeof tag;
    std::fclose(file);
    return read && std::memcmp(tag, "RF64", 4) == 0;
}

// mkstemp creates files readable by the owner only; a rendered file should
// get the permissions any new file of the user gets.
void applyUmaskPermissions(int fd) {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(fd, 0666 & ~mask);
}

uint32_t little32(const unsigned char* bytes) {
    return uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24;
}

// libsndfile writes a PEAK chunk into RF64 files whatever it is told, and
// the chunk carries the time of writing. Its time stamp is set to 0 here, so
// that the same audio still gives the same bytes. The chunks before the
// samples are walked; nothing after them is read.
bool clearPeakTimeStamp(int fd) {
    unsigned char header[12];
    if (::pread(fd, header, sizeof header, 0) != ssize_t(sizeof header)) return false;
    if ((std::memcmp(header, "RIFF", 4) != 0 && std::memcmp(header, "RF64", 4) != 0) ||
        std::memcmp(header + 8, "WAVE", 4) != 0)
        return true;
    off_t at = 12;
    for (int chunks = 0; chunks < 64; ++chunks) {
        unsigned char chunk[16];
        if (::pread(fd, chunk, sizeof chunk, at) != ssize_t(sizeof chunk)) return true;
        const uint32_t size = little32(chunk + 4);
        if (std::memcmp(chunk, "data", 4) == 0) return true;
        if (std::memcmp(chunk, "PEAK", 4) == 0 && size >= 8) {
            const unsigned char zero[4] = {};
            return ::pwrite(fd, zero, sizeof zero, at + 12) == ssize_t(sizeof zero);
        }
        at += 8 + off_t(size) + off_t(size & 1u);
    }
    return true;
}

}  // namespace

bool fileTypeForPath(const std::string& path, FileType& type, std::string& error) {
    const std::string lower = lowercase(path);
    if (endsWith(lower, ".wav")) {
        type = FileType::Wav;
        return true;
    }
    if (endsWith(lower, ".flac")) {
        type = FileType::Flac;
        return true;
    }
    error = "cannot tell the audio format of '" + path + "': use a .wav or .flac file name";
    return false;
}

bool parseSampleFormat(const std::string& text, SampleFormat& format) {
    const std::string lower = lowercase(text);
    if (lower == "float" || lower == "f32" || lower == "32f" || lower == "float32") {
        format = SampleFormat::Float32;
    } else if (lower == "16" || lower == "pcm16" || lower == "s16") {
        format = SampleFormat::Pcm16;
    } else if (lower == "24" || lower == "pcm24" || lower == "s24") {
        format = SampleFormat::Pcm24;
    } else {
        return false;
    }
    return true;
}

const char* sampleFormatName(SampleFormat format) {
    switch (format) {
        case SampleFormat::Float32: return "32-bit float";
        case SampleFormat::Pcm16: return "16-bit PCM";
        case SampleFormat::Pcm24: return "24-bit PCM";
    }
    return "?";
}

int32_t bytesPerSample(SampleFormat format) {
    switch (format) {
        case SampleFormat::Float32: return 4;
        case SampleFormat::Pcm16: return 2;
        case SampleFormat::Pcm24: return 3;
    }
    return 4;
}

bool wavNeedsRf64(int64_t frames, int32_t channels, SampleFormat format) {
    if (frames <= 0 || channels <= 0) return false;
    const uint64_t frameBytes = uint64_t(channels) * uint64_t(bytesPerSample(format));
    // Compared as frames, so that no product can overflow.
    return uint64_t(frames) > (kRiffSizeLimit - kWavHeaderAllowance) / frameBytes;
}

AudioFileWriter::~AudioFileWriter() { discard(); }

bool AudioFileWriter::open(const std::string& path, FileType type, SampleFormat format, int32_t sampleRate,
                           int32_t channels, std::string& error, int64_t maxFrames) {
    discard();
    if (path.empty()) {
        error = "no output file name given";
        return false;
    }
    if (type == FileType::Flac && format == SampleFormat::Float32) {
        error = "FLAC stores 16- or 24-bit PCM only: choose --format 16 or --format 24";
        return false;
    }
    struct stat info {};
    if (::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
        error = "cannot write '" + path + "': it is a directory";
        return false;
    }

    SF_INFO sf{};
    sf.samplerate = sampleRate;
    sf.channels = channels;
    const bool rf64 = type == FileType::Wav && wavNeedsRf64(maxFrames, channels, format);
    const int container = type == FileType::Flac ? SF_FORMAT_FLAC : rf64 ? SF_FORMAT_RF64 : SF_FORMAT_WAV;
    const int subtype = format == SampleFormat::Float32 ? SF_FORMAT_FLOAT
                        : format == SampleFormat::Pcm16 ? SF_FORMAT_PCM_16
                                                        : SF_FORMAT_PCM_24;
    sf.format = container | subtype;
    if (!sf_format_check(&sf)) {
        error = "libsndfile cannot write this combination of format, rate and channels";
        return false;
    }

    // Same directory as the destination, so the final rename never crosses file systems.
    std::string pattern = directoryOf(path) + "/." + path.substr(path.find_last_of('/') + 1) + ".partial-XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    const int fd = ::mkstemp(name.data());
    if (fd < 0) {
        error = "cannot write '" + path + "': " + std::strerror(errno);
        return false;
    }
    temporary_ = name.data();
    applyUmaskPermissions(fd);
    SNDFILE* file = sf_open_fd(fd, SFM_WRITE, &sf, SF_TRUE);
    if (file == nullptr) {
        error = "cannot write '" + path + "': " + sf_strerror(nullptr);
        ::close(fd);
        ::unlink(temporary_.c_str());
        temporary_.clear();
        return false;
    }
    // Values past full scale saturate instead of wrapping around in PCM files.
    sf_command(file, SFC_SET_CLIPPING, nullptr, SF_TRUE);
    // The PEAK chunk carries the time of writing: without it, the same audio
    // always gives the same bytes.
    sf_command(file, SFC_SET_ADD_PEAK_CHUNK, nullptr, SF_FALSE);
    // Started as RF64 in case it grows past 4 GiB; a smaller file ends as a plain WAV.
    if (rf64) sf_command(file, SFC_RF64_AUTO_DOWNGRADE, nullptr, SF_TRUE);
    handle_ = file;
    path_ = path;
    frames_ = 0;
    finished_ = false;
    rf64_ = false;
    return true;
}

bool AudioFileWriter::write(const float* interleaved, int64_t frames, std::string& error) {
    if (handle_ == nullptr) {
        error = "no audio file is open";
        return false;
    }
    if (frames <= 0) return true;
    errno = 0;
    const sf_count_t written = sf_writef_float(asSndfile(handle_), interleaved, frames);
    if (written != frames) {
        // The process's file-size limit (SIGXFSZ is ignored, so the write fails with EFBIG).
        if (errno == EFBIG)
            error = "cannot write '" + path_ + "': the file size limit of this process was reached (ulimit -f)";
        else
            error = "cannot write '" + path_ + "': " + sf_strerror(asSndfile(handle_));
        return false;
    }
    frames_ += frames;
    return true;
}

bool AudioFileWriter::commit(std::string& error) { return finish(error) && publish(error); }

bool AudioFileWriter::finish(std::string& error) {
    if (handle_ == nullptr) {
        error = "no audio file is open";
        return false;
    }
    SNDFILE* file = asSndfile(handle_);
    const int closed = sf_close(file);
    handle_ = nullptr;
    if (closed != 0) {
        error = "cannot finish '" + path_ + "': " + sf_error_number(closed);
        ::unlink(temporary_.c_str());
        temporary_.clear();
        return false;
    }
    const int fd = ::open(temporary_.c_str(), O_RDWR | O_CLOEXEC);
    const bool stamped = fd >= 0 && clearPeakTimeStamp(fd);
    if (fd >= 0) ::close(fd);
    if (!stamped) {
        error = "cannot finish '" + path_ + "': " + std::strerror(errno);
        ::unlink(temporary_.c_str());
        temporary_.clear();
        return false;
    }
    finished_ = true;
    rf64_ = startsWithRf64(temporary_);
    return true;
}

bool AudioFileWriter::publish(std::string& error) {
    if (!finished_ || temporary_.empty()) {
        error = "no finished audio file to publish";
        return false;
    }
    finished_ = false;
    if (::rename(temporary_.c_str(), path_.c_str()) != 0) {
        error = "cannot write '" + path_ + "': " + std::strerror(errno);
        ::unlink(temporary_.c_str());
        temporary_.clear();
        return false;
    }
    temporary_.clear();
    return true;
}

void AudioFileWriter::discard() {
    finished_ = false;
    if (handle_ != nullptr) {
        sf_close(asSndfile(handle_));
        handle_ = nullptr;
    }
    if (!temporary_.empty()) {
        ::unlink(temporary_.c_str());
        temporary_.clear();
    }
}

}  // namespace morvel::audio
