#include "tools/renderer.h"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace morvel::render {

namespace {

using Clock = std::chrono::steady_clock;

double secondsBetween(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double>(to - from).count();
}

double toDb(double linear) { return linear > 0.0 ? 20.0 * std::log10(linear) : -INFINITY; }

// Finds where a plug-in's output clamp cut the signal off. The clamp limits
// each sample to full scale and the output gain that follows it scales that
// limit, so every clamped sample of an instance, left or right, has one and
// the same magnitude: the largest the instance ever produces. A waveform
// that was not cut off does not reach its exact peak value twice, so the
// peak counts as clamped once it has been reached at two samples or more. A
// single clamped sample cannot be told from a peak and is not counted.
class ClampWatch {
public:
    void look(const float* samples, int32_t frames) {
        for (int32_t i = 0; i < frames; ++i) {
            const float magnitude = std::fabs(samples[i]);
            if (magnitude > top_) {
                top_ = magnitude;
                atTop_ = 1;
            } else if (magnitude == top_ && magnitude > 0.0f) {
                ++atTop_;
            }
        }
    }
    int64_t clamped() const { return atTop_ >= 2 ? atTop_ : 0; }

private:
    float top_ = 0.0f;
    int64_t atTop_ = 0;
};

struct LayerBuffers {
    std::vector<float> left, right;
    std::vector<VstMidiEvent> events;
    ClampWatch clamp;  // both channels: they share the output gain
};

}  // namespace

double RenderStats::peakDb() const { return toDb(peak); }

double RenderStats::rmsDb() const {
    return frames > 0 ? toDb(std::sqrt(sumOfSquares / (2.0 * static_cast<double>(frames)))) : -INFINITY;
}

bool renderTimeline(const midi::Timeline& timeline, std::vector<Layer>& layers, const RenderSettings& settings,
                    audio::AudioFileWriter& writer, RenderStats& stats, std::string& error,
                    const volatile std::sig_atomic_t* stop, const ProgressCallback& progress) {
    stats = RenderStats{};
    const Clock::time_point started = Clock::now();
    const int32_t blockSize = std::max<int32_t>(settings.blockSize, 1);
    const int64_t limit = timeline.endSample + std::max<int64_t>(settings.tailSamples, 0);

    // Everything the loop touches is allocated here, once.
    std::vector<LayerBuffers> buffers(layers.size());
    for (LayerBuffers& b : buffers) {
        b.left.assign(static_cast<size_t>(blockSize), 0.0f);
        b.right.assign(static_cast<size_t>(blockSize), 0.0f);
        b.events.reserve(64);
    }
    std::vector<float> interleaved(static_cast<size_t>(blockSize) * 2);
    audio::LoudnessMeter meter;
    if (settings.measureLoudness) meter.start(2, settings.sampleRate);

    midi::BlockPlanner planner(timeline, blockSize);
    midi::RenderBlock block;
    double tempo = -1.0;
    int64_t silentRun = 0;
    while (planner.next(limit, block)) {
        if (stop != nullptr && *stop != 0) {
            error = "interrupted";
            return false;
        }
        if (block.bpm != tempo) {
            tempo = block.bpm;
            for (Layer& layer : layers) layer.plugin->setTempo(tempo);
        }
        for (size_t n = 0; n < layers.size(); ++n) {
            // Many layers on long blocks take a while: a stop is seen between them too.
            if (stop != nullptr && *stop != 0) {
                error = "interrupted";
                return false;
            }
            Layer& layer = layers[n];
            LayerBuffers& b = buffers[n];
            b.events.clear();
            for (size_t i = 0; i < block.messageCount; ++i) {
                const midi::TimedMessage& m = timeline.messages[block.firstMessage + i];
                if ((layer.channelMask & (1u << (m.status & 0x0F))) == 0) continue;
                b.events.push_back(host::midiEvent(static_cast<int32_t>(m.sample - block.start), m.status, m.data1, m.data2));
            }
            if (!b.events.empty()) {
                layer.plugin->sendMidi(b.events);
                stats.messagesSent += static_cast<int64_t>(b.events.size());
            }
            // A plug-in must overwrite its outputs; silence is what a faulty one leaves.
            std::fill_n(b.left.begin(), block.frames, 0.0f);
            std::fill_n(b.right.begin(), block.frames, 0.0f);
            const Clock::time_point before = Clock::now();
            layer.plugin->processReplacing(b.left.data(), b.right.data(), block.frames);
            stats.pluginSeconds += secondsBetween(before, Clock::now());
            b.clamp.look(b.left.data(), block.frames);
            b.clamp.look(b.right.data(), block.frames);
        }

        int32_t keep = block.frames;
        for (int32_t i = 0; i < block.frames; ++i) {
            float sample[2] = {0.0f, 0.0f};
            for (const LayerBuffers& b : buffers) {
                sample[0] += b.left[size_t(i)];
                sample[1] += b.right[size_t(i)];
            }
            float loudest = 0.0f;
            for (int c = 0; c < 2; ++c) {
                float& s = sample[c];
                s *= settings.gain;
                if (!std::isfinite(s)) {
                    ++stats.nonFiniteSamples;
                    s = 0.0f;
                }
                const float magnitude = std::fabs(s);
                loudest = std::max(loudest, magnitude);
                if (settings.pcmOutput && magnitude > 1.0f) ++stats.clippedSamples;
                stats.sumOfSquares += double(s) * double(s);
            }
            stats.peak = std::max(stats.peak, loudest);
            interleaved[size_t(2 * i)] = sample[0];
            interleaved[size_t(2 * i + 1)] = sample[1];

            silentRun = loudest <= settings.silenceThreshold ? silentRun + 1 : 0;
            // Only the tail may be cut short: the piece itself, rests included, is always written.
            const int64_t written = block.start + i + 1;
            if (written >= timeline.endSample && written < limit && settings.silenceSamples > 0 &&
                silentRun >= settings.silenceSamples) {
                keep = i + 1;
                stats.endedOnSilence = true;
                break;
            }
        }
        if (!writer.write(interleaved.data(), keep, error)) return false;
        if (meter.running()) {
            // PCM files hold the mix saturated at full scale: measure what they hold.
            if (settings.pcmOutput)
                for (size_t n = 0; n < size_t(2 * keep); ++n) interleaved[n] = std::clamp(interleaved[n], -1.0f, 1.0f);
            meter.add(interleaved.data(), keep);
        }
        stats.frames += keep;
        if (progress) progress(limit > 0 ? double(block.start + keep) / double(limit) : 1.0);
        if (stats.endedOnSilence) break;
    }
    for (const LayerBuffers& b : buffers) stats.clippedSamples += b.clamp.clamped();
    stats.loudnessLufs = meter.integratedLufs();
    stats.truePeakDb = meter.truePeakDb();
    stats.renderSeconds = secondsBetween(started, Clock::now());
    return true;
}

}  // namespace morvel::render
