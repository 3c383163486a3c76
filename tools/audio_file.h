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

// Bytes one sample takes in the file (before any compression).
int32_t bytesPerSample(SampleFormat format);

// Whether a WAV of this many frames would outgrow the 32-bit size fields of a
// plain RIFF file (4 GiB, headers included) and must be written as RF64.
bool wavNeedsRf64(int64_t frames, int32_t channels, SampleFormat format);

class AudioFileWriter {
public:
    AudioFileWriter() = default;
    AudioFileWriter(const AudioFileWriter&) = delete;
    AudioFileWriter& operator=(const AudioFileWriter&) = delete;
    ~AudioFileWriter();  // discards an uncommitted file

    // Creates the temporary file. Fails when the destination's directory is
    // not writable, the destination is a directory, or the format does not
    // fit the container (FLAC has no float samples). `maxFrames` is the
    // longest the file may become: a WAV that could outgrow 4 GiB is started
    // as RF64, and written as plain WAV after all if it stays smaller.
    bool open(const std::string& path, FileType type, SampleFormat format, int32_t sampleRate,
              int32_t channels, std::string& error, int64_t maxFrames = 0);

    // Appends interleaved frames. PCM formats clip at full scale.
    bool write(const float* interleaved, int64_t frames, std::string& error);

    // Finishes the file and moves it onto the destination: finish, then publish.
    bool commit(std::string& error);

    // Completes the temporary file (headers, sizes); on failure it is deleted.
    bool finish(std::string& error);
    // Moves the finished temporary file onto the destination.
    bool publish(std::string& error);

    // Closes and deletes the temporary file; the destination is untouched.
    void discard();

    bool isOpen() const { return handle_ != nullptr; }
    // After finish(): the file was written as RF64 because it is over 4 GiB.
    bool wroteRf64() const { return rf64_; }
    int64_t framesWritten() const { return frames_; }
    const std::string& temporaryPath() const { return temporary_; }

private:
    void* handle_ = nullptr;  // SNDFILE*
    std::string path_;
    std::string temporary_;
    int64_t frames_ = 0;
    bool finished_ = false;
    bool rf64_ = false;
};

}  // namespace morvel::audio
