// The offline render: drives one or more plug-in instances through a MIDI
// timeline block by block, as a sequencer would, mixes them and streams the
// result into an audio file, measuring level and the plug-in's own time.
#pragma once

#include <csignal>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "host/plugin_host.h"
#include "tools/audio_file.h"
#include "tools/loudness.h"
#include "tools/render_timeline.h"

namespace morvel::render {

struct Layer {
    std::unique_ptr<host::PluginHost> plugin;
    uint16_t channelMask = 0xFFFF;  // bit n: MIDI channel n + 1
};

struct RenderSettings {
    int32_t sampleRate = 44100;     // for the loudness measurement
    int32_t blockSize = 512;
    int64_t tailSamples = 0;        // most samples rendered past the timeline's end
    int64_t silenceSamples = 0;     // the tail stops once this many samples in a row were silent
    float silenceThreshold = 1.0f / 65536;  // about -96 dBFS: below the last bit of 16-bit audio
    float gain = 1.0f;              // linear gain on the mix
    bool pcmOutput = false;         // the file saturates at full scale (16- and 24-bit PCM)
    bool measureLoudness = true;    // integrated loudness and true peak of the mix
};

struct RenderStats {
    int64_t frames = 0;             // frames written
    float peak = 0.0f;              // largest magnitude over both channels
    double sumOfSquares = 0.0;      // over both channels, for RMS
    // Samples that a plug-in's output clamp cut off (all at its largest
    // magnitude, reached more than once), plus, in PCM files, samples of the
    // mix saturated at full scale.
    int64_t clippedSamples = 0;
    int64_t nonFiniteSamples = 0;   // NaN or infinity from the plug-in, written as 0
    int64_t messagesSent = 0;
    bool endedOnSilence = false;    // the tail stopped early
    double pluginSeconds = 0.0;     // time spent inside processReplacing
    double renderSeconds = 0.0;     // the whole render loop, file writing included
    double loudnessLufs = 0.0;      // integrated loudness; -inf for silence, NaN when not measured
    double truePeakDb = 0.0;        // dBTP; NaN when not measured

    double peakDb() const;
    double rmsDb() const;
};

// Called now and then with the fraction of the longest possible render done.
using ProgressCallback = std::function<void(double fraction)>;

// Renders the timeline and its tail into `writer` (which must be open). Stops
// with an error when `stop` becomes non-zero (a signal) or the file cannot be
// written. The writer is neither committed nor discarded here.
bool renderTimeline(const midi::Timeline& timeline, std::vector<Layer>& layers, const RenderSettings& settings,
                    audio::AudioFileWriter& writer, RenderStats& stats, std::string& error,
                    const volatile std::sig_atomic_t* stop = nullptr, const ProgressCallback& progress = {});

}  // namespace morvel::render
