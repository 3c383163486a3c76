#include "tools/audio_file.h"

#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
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

// mkstemp creates files readable by the owner only; a rendered file should
// get the permissions any new file of the user gets.
void applyUmaskPermissions(int fd) {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(fd, 0666 & ~mask);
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

AudioFileWriter::~AudioFileWriter() { discard(); }

bool AudioFileWriter::open(const std::string& path, FileType type, SampleFormat format, int32_t sampleRate,
                           int32_t channels, std::string& error) {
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
    const int container = type == FileType::Wav ? SF_FORMAT_WAV : SF_FORMAT_FLAC;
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
    handle_ = file;
    path_ = path;
    frames_ = 0;
    return true;
}

bool AudioFileWriter::write(const float* interleaved, int64_t frames, std::string& error) {
    if (handle_ == nullptr) {
        error = "no audio file is open";
        return false;
    }
    if (frames <= 0) return true;
    const sf_count_t written = sf_writef_float(asSndfile(handle_), interleaved, frames);
    if (written != frames) {
        error = "cannot write '" + path_ + "': " + sf_strerror(asSndfile(handle_));
        return false;
    }
    frames_ += frames;
    return true;
}

bool AudioFileWriter::commit(std::string& error) {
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
