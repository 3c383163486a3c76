// The reference phrase a musician tries every factory program with, rendered through
// the built module as a host would, and the measurements taken on it. Shared by the
// bank check in the suite and by the voicing report / listening aid.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "host/plugin_host.h"

namespace morvel::bank {

constexpr int kSampleRate = 44100;

struct Audio {
    std::vector<float> left;
    std::vector<float> right;
    size_t frames() const { return left.size(); }
    void append(const Audio& other);
};

struct NoteEvent {
    double at;  // seconds from the start of the segment
    uint8_t note;
    uint8_t velocity;  // 0: note off
};

// One part of the phrase: rendered on its own, right after the program is selected,
// so that no tail of an earlier part colours it.
struct Segment {
    const char* name;
    double seconds;
    std::vector<NoteEvent> events;
};

// Held C4; 4-note chord at velocity 120; 8-note chord at 127; a staccato run up at
// 120 and down at 40; a low C1; a high C7.
const std::vector<Segment>& referencePhrase();

// Indices into referencePhrase().
enum SegmentIndex { HeldC4, Chord4, Chord8, Run, LowC1, HighC7, kSegments };

class Bench {
public:
    // Loads the module and opens it at 44.1 kHz; null (with `error`) when it cannot.
    static std::unique_ptr<Bench> open(const std::string& modulePath, std::string& error);

    int32_t programCount();
    std::string programName(int program);  // program 1..64
    // Selects program 1..64 (freshly: voices, networks, echoes and reverb silent) and renders.
    Audio render(int program, const Segment& segment);
    // Renders with parameters replaced after the program is selected; the program
    // keeps its own values for later renders.
    using Changes = std::vector<std::pair<int32_t, float>>;
    Audio renderWith(int program, const Segment& segment, const Changes& changes);
    float parameter(int program, int32_t param);
    // Values set after every program selection, for trying a change without a rebuild.
    void override(int32_t param, float value) { overrides_.push_back({param, value}); }

private:
    explicit Bench(std::unique_ptr<host::PluginHost> plugin) : plugin_(std::move(plugin)) {}
    Audio renderSelected(const Segment& segment);
    void select(int program);
    std::unique_ptr<host::PluginHost> plugin_;
    std::vector<std::pair<int32_t, float>> overrides_;
};

// --- measurements -------------------------------------------------------------------

struct Loudness {
    double integratedLufs;  // -inf when everything falls under the gate
    double truePeakDb;      // dBTP, the larger channel
    double samplePeakDb;    // dBFS
};
Loudness measureLoudness(const Audio& audio);

// Samples at the clamp: the output stage limits to full scale, so a clamped sample
// comes out at exactly +-1 (times an output gain of 1 in every factory program).
int64_t clampedSamples(const Audio& audio);

// Seconds from the start until either channel first reaches `fractionOfPeak` of the
// segment's peak; negative when silent.
double onsetSeconds(const Audio& audio, double fractionOfPeak = 0.1);

// How much energy below `cutoffHz` is lost when left and right are summed to mono:
// 10 log10(E[(L+R)/2] / ((E[L] + E[R]) / 2)); 0 dB for identical channels, -3 dB for
// unrelated ones, very negative for opposite ones.
double monoLossDb(const Audio& audio, double cutoffHz = 120.0);

// RMS in dB of a stretch of both channels.
double rmsDb(const Audio& audio, double fromSeconds, double toSeconds);
// Largest 50 ms RMS in dB within a stretch.
double peakRmsDb(const Audio& audio, double fromSeconds, double toSeconds);

// 1 - correlation of left and right over a stretch (0: mono).
double width(const Audio& audio, double fromSeconds, double toSeconds);

// Strongest spectral component that is no partial of either layer (ratios 1 and
// `attackRatio` of `noteHz`, each with its unison spread), in dB relative to the
// strongest component, over a steady stretch. A folded-back partial shows up here.
double foldedPartialDbc(const Audio& audio, double noteHz, double attackRatio, double* atHz = nullptr);

double noteHz(int note);

// A coarse picture of a render: band levels (dB, mean removed) over time, for
// telling near-duplicate programs apart.
std::vector<double> fingerprint(const Audio& audio);
double fingerprintDistance(const std::vector<double>& a, const std::vector<double>& b);

struct ProgramPair {
    int first, second;
    double distance;
};
// Every pair of the given programs' fingerprints, closest first.
std::vector<ProgramPair> pairsByDistance(const std::vector<std::pair<int, std::vector<double>>>& prints);

}  // namespace morvel::bank
