// Writes rendered audio through libsndfile, never leaving a half-written file
// at the destination: samples go to a temporary file in the same directory,
// which replaces the destination only when everything has been written.
#pragma once

#include <cstdint>
#include <string>

namespace morvel::audio {

enum class FileType { Wav, Flac };
enum class SampleFormat { Float32, Pcm16, Pcm24 };

// The container chosen by the path's extension (.wav, .flac; any case).
bool fileTypeForPath(const std::string& path, FileType& type, std::string& error);

// "float", "16" or "24" (also "pcm16", "pcm24", "f32").
bool parseSampleFormat(const std::string& text, SampleFormat& format);
const char* sampleFormatName(SampleFormat format);

class AudioFileWriter {
public:
    AudioFileWriter() = default;
    AudioFileWriter(const AudioFileWriter&) = delete;
    AudioFileWriter& operator=(const AudioFileWriter&) = delete;
    ~AudioFileWriter();  // discards an uncommitted file

    // Creates the temporary file. Fails when the destination's directory is
    // not writable, the destination is a directory, or the format does not
    // fit the container (FLAC has no float samples).
    bool open(const std::string& path, FileType type, SampleFormat format, int32_t sampleRate,
              int32_t channels, std::string& error);

    // Appends interleaved frames. PCM formats clip at full scale.
    bool write(const float* interleaved, int64_t frames, std::string& error);

    // Finishes the file and moves it onto the destination.
    bool commit(std::string& error);

    // Closes and deletes the temporary file; the destination is untouched.
    void discard();

    bool isOpen() const { return handle_ != nullptr; }
    int64_t framesWritten() const { return frames_; }
    const std::string& temporaryPath() const { return temporary_; }

private:
    void* handle_ = nullptr;  // SNDFILE*
    std::string path_;
    std::string temporary_;
    int64_t frames_ = 0;
};

}  // namespace morvel::audio
