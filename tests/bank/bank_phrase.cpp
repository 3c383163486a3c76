/*
 * Renders programs through a loaded plug-in and measures what comes out. Bench selects a program
 * by its 1-based number, re-applies its stored overrides, turns a segment's note times into sample
 * positions and feeds them as MIDI in 512-frame blocks while collecting the replaced output.
 * referencePhrase supplies the fixed segments the bank test renders in order. The free functions
 * then read the resulting Audio: loudness and peaks through libebur128, clamped samples, onset,
 * low-band mono loss from a whole-signal FFT, RMS and width over time windows, the strongest
 * inharmonic bin, and a band-level fingerprint whose pairwise distances are sorted ascending.
 */
#include "tests/bank/bank_phrase.h"

#include <ebur128.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <limits>
#include <numbers>

namespace morvel::bank {

void Audio::append(const Audio& other) {
    left.insert(left.end(), other.left.begin(), other.left.end());
    right.insert(right.end(), other.right.begin(), other.right.end());
}

namespace {

// Every note-on is pushed before every note-off, and a note-off is a velocity-0 event, which
// renderSelected sends as status 0x80.
std::vector<NoteEvent> held(double on, double off, std::initializer_list<int> notes, int velocity) {
    std::vector<NoteEvent> events;
    for (int n : notes) events.push_back({on, static_cast<uint8_t>(n), static_cast<uint8_t>(velocity)});
    for (int n : notes) events.push_back({off, static_cast<uint8_t>(n), 0});
    return events;
}

std::vector<NoteEvent> staccatoRun() {
    // C major up at 120 and back down at 40, sixteenths at 150 bpm played short.
    const int scale[] = {60, 62, 64, 65, 67, 69, 71, 72};
    // A step of 0.1 s is a sixteenth at 150 bpm (60 / 150 / 4); notes last 60 ms, leaving 40 ms of
    // silence before the next. The 16 notes end by 1.6 s, inside the run segment's 2.0 s.
    const double step = 0.1, length = 0.06;
    std::vector<NoteEvent> events;
    double t = 0.0;
    for (int n : scale) {
        events.push_back({t, static_cast<uint8_t>(n), 120});
        events.push_back({t + length, static_cast<uint8_t>(n), 0});
        t += step;
    }
    // Descending from index 7 plays C5 (72) a second time straight after the ascent's last note,
    // now at velocity 40.
    for (int i = 7; i >= 0; --i) {
        events.push_back({t, static_cast<uint8_t>(scale[i]), 40});
        events.push_back({t + length, static_cast<uint8_t>(scale[i]), 0});
        t += step;
    }
    return events;
}

}  // namespace

const std::vector<Segment>& referencePhrase() {
    // Built once on first call. The bank test pushes one rendered part per segment in this order
    // and indexes the parts by position, so reordering these entries changes what each of its
    // indices points at.
    static const std::vector<Segment> phrase = {
        {"held C4", 2.4, held(0.0, 2.2, {60}, 100)},
        {"4-note chord", 1.2, held(0.0, 0.8, {48, 52, 55, 60}, 120)},
        {"8-note chord", 1.4, held(0.0, 1.0, {36, 43, 48, 52, 55, 60, 64, 67}, 127)},
        {"staccato run", 2.0, staccatoRun()},
        {"low C1", 1.2, held(0.0, 0.9, {24}, 100)},
        {"high C7", 1.2, held(0.0, 0.9, {96}, 100)},
    };
    return phrase;
}

// On a failed load this returns null and `error` holds whatever the loader reported. The maximum
// block of 512 given to start matches the block renderSelected uses.
std::unique_ptr<Bench> Bench::open(const std::string& modulePath, std::string& error) {
    auto plugin = host::PluginHost::load(modulePath, error);
    if (!plugin) return nullptr;
    plugin->start(static_cast<float>(kSampleRate), 512);
    return std::unique_ptr<Bench>(new Bench(std::move(plugin)));
}

// Reports 0 when the module has no effect object, so the test's program-count assertion fails
// rather than rendering.
int32_t Bench::programCount() { return plugin_->effect() ? plugin_->effect()->numPrograms : 0; }

std::string Bench::programName(int program) { return plugin_->programNameIndexed(program - 1); }

// Program numbers here start at 1 while the host index starts at 0: program 1 is index 0.
void Bench::select(int program) {
    plugin_->dispatch(effSetProgram, 0, program - 1);
    // Overrides are applied after every selection, so they hold for whichever program is rendered
    // or read.
    for (const auto& [param, value] : overrides_) plugin_->setParameter(param, value);
}

// The value read is after selection and overrides, i.e. what a render of that program would use.
float Bench::parameter(int program, int32_t param) {
    select(program);
    return plugin_->getParameter(param);
}

Audio Bench::render(int program, const Segment& segment) {
    select(program);
    return renderSelected(segment);
}

Audio Bench::renderWith(int program, const Segment& segment, const Changes& changes) {
    select(program);
    // A parameter set by the host edits the selected program itself, and selecting
    // the same program again keeps the edit: the old values go back after the render.
    Changes previous;
    // Each old value is captured just before its own set. Restoring in reverse then undoes repeats
    // correctly: changes {(3, 0.2), (3, 0.9)} on an original 0.5 record {(3, 0.5), (3, 0.2)}, and
    // the reverse pass sets 0.2, then 0.5.
    for (const auto& [param, value] : changes) {
        previous.push_back({param, plugin_->getParameter(param)});
        plugin_->setParameter(param, value);
    }
    Audio out = renderSelected(segment);
    for (auto it = previous.rbegin(); it != previous.rend(); ++it) plugin_->setParameter(it->first, it->second);
    return out;
}

Audio Bench::renderSelected(const Segment& segment) {
    // Selecting a program ramps the pan and output gains over 23 samples; that ramp
    // is part of what a host hears too, and it ends long before the first note matters.
    const int64_t frames = static_cast<int64_t>(segment.seconds * kSampleRate);
    const int32_t block = 512;
    Audio out;
    out.left.assign(static_cast<size_t>(frames), 0.0f);
    out.right.assign(static_cast<size_t>(frames), 0.0f);
    std::vector<std::pair<int64_t, NoteEvent>> due;
    // Event times round to the nearest sample. The stable sort keeps insertion order among events
    // on the same sample, so held's note-ons stay ahead of its note-offs.
    for (const NoteEvent& e : segment.events) due.push_back({static_cast<int64_t>(std::llround(e.at * kSampleRate)), e});
    std::stable_sort(due.begin(), due.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    size_t next = 0;
    for (int64_t pos = 0; pos < frames; pos += block) {
        const int32_t n = static_cast<int32_t>(std::min<int64_t>(block, frames - pos));
        std::vector<VstMidiEvent> midi;
        // Events due before this block ends are sent now, with their offset inside the block; an
        // offset is clamped at 0 for events timed before the block. Events at or after the
        // segment's last frame are never sent.
        while (next < due.size() && due[next].first < pos + n) {
            const NoteEvent& e = due[next].second;
            const int32_t offset = static_cast<int32_t>(std::max<int64_t>(0, due[next].first - pos));
            midi.push_back(host::midiEvent(offset, e.velocity ? 0x90 : 0x80, e.note, e.velocity));
            ++next;
        }
        // Called on every block, with an empty list when nothing is due.
        plugin_->sendMidi(midi);
        // The plug-in writes straight into the output buffers at this block's position.
        plugin_->processReplacing(out.left.data() + pos, out.right.data() + pos, n);
    }
    return out;
}

// --- measurements -------------------------------------------------------------------

Loudness measureLoudness(const Audio& audio) {
    // All three readings start at minus infinity, so a failed init, a silent input or a failed
    // query leaves a non-finite value; the bank test asserts the phrase loudness is finite.
    Loudness result{-std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                    -std::numeric_limits<double>::infinity()};
    ebur128_state* state =
        ebur128_init(2, kSampleRate, EBUR128_MODE_I | EBUR128_MODE_TRUE_PEAK | EBUR128_MODE_SAMPLE_PEAK);
    if (!state) return result;
    // libebur128 takes frames interleaved left, right.
    std::vector<float> interleaved(audio.frames() * 2);
    for (size_t i = 0; i < audio.frames(); ++i) {
        interleaved[2 * i] = audio.left[i];
        interleaved[2 * i + 1] = audio.right[i];
    }
    ebur128_add_frames_float(state, interleaved.data(), audio.frames());
    double lufs = 0.0;
    if (ebur128_loudness_global(state, &lufs) == EBUR128_SUCCESS) result.integratedLufs = lufs;
    double truePeak = 0.0, samplePeak = 0.0;
    for (unsigned channel = 0; channel < 2; ++channel) {
        double tp = 0.0, sp = 0.0;
        // The louder channel's linear peak wins; a peak of 0 on both leaves the dB reading at
        // minus infinity.
        if (ebur128_true_peak(state, channel, &tp) == EBUR128_SUCCESS) truePeak = std::max(truePeak, tp);
        if (ebur128_sample_peak(state, channel, &sp) == EBUR128_SUCCESS) samplePeak = std::max(samplePeak, sp);
    }
    if (truePeak > 0.0) result.truePeakDb = 20.0 * std::log10(truePeak);
    if (samplePeak > 0.0) result.samplePeakDb = 20.0 * std::log10(samplePeak);
    ebur128_destroy(&state);
    return result;
}

// Counts samples, not frames: a frame clipped on both channels adds 2.
int64_t clampedSamples(const Audio& audio) {
    int64_t count = 0;
    for (size_t i = 0; i < audio.frames(); ++i) {
        if (std::fabs(audio.left[i]) >= 1.0f) ++count;
        if (std::fabs(audio.right[i]) >= 1.0f) ++count;
    }
    return count;
}

// The threshold is a fraction of the louder channel's overall peak; the first frame where either
// channel reaches it gives the onset. Silent audio, or no crossing, gives -1.
double onsetSeconds(const Audio& audio, double fractionOfPeak) {
    float peak = 0.0f;
    for (size_t i = 0; i < audio.frames(); ++i) peak = std::max({peak, std::fabs(audio.left[i]), std::fabs(audio.right[i])});
    if (peak <= 0.0f) return -1.0;
    const float threshold = static_cast<float>(peak * fractionOfPeak);
    for (size_t i = 0; i < audio.frames(); ++i)
        if (std::fabs(audio.left[i]) >= threshold || std::fabs(audio.right[i]) >= threshold)
            return static_cast<double>(i) / kSampleRate;
    return -1.0;
}

namespace {

using Complex = std::complex<double>;

void fft(std::vector<Complex>& a) {
    const size_t n = a.size();
    // Iterative radix-2 transform: bit-reversal reordering, then butterflies with a negative
    // exponent and no scaling. The size must be a power of two, which every caller provides.
    for (size_t i = 1, j = 0; i < n; ++i) {
        size_t bit = n >> 1;
        for (; j & bit; bit >>= 1) j ^= bit;
        j ^= bit;
        if (i < j) std::swap(a[i], a[j]);
    }
    for (size_t len = 2; len <= n; len <<= 1) {
        const double angle = -2.0 * std::numbers::pi / static_cast<double>(len);
        const Complex step(std::cos(angle), std::sin(angle));
        for (size_t i = 0; i < n; i += len) {
            Complex w(1.0, 0.0);
            for (size_t k = 0; k < len / 2; ++k) {
                const Complex u = a[i + k], v = a[i + k + len / 2] * w;
                a[i + k] = u + v;
                a[i + k + len / 2] = u - v;
                w *= step;
            }
        }
    }
}

// Smallest power of two not below n; 0 and 1 both give 1.
size_t powerOfTwoAtLeast(size_t n) {
    size_t p = 1;
    while (p < n) p <<= 1;
    return p;
}

// Hann-windowed power spectrum of `count` samples from `from`, zero-padded.
std::vector<double> powerSpectrum(const std::vector<float>& x, size_t from, size_t count, size_t size) {
    // The Hann window spans `count` (not count - 1). Samples past the end of `x` stay zero, and
    // only the first size / 2 bins are returned.
    std::vector<Complex> a(size, Complex(0.0, 0.0));
    for (size_t i = 0; i < count && from + i < x.size(); ++i) {
        const double w = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * static_cast<double>(i) / static_cast<double>(count));
        a[i] = Complex(x[from + i] * w, 0.0);
    }
    fft(a);
    std::vector<double> power(size / 2);
    for (size_t k = 0; k < size / 2; ++k) power[k] = std::norm(a[k]);
    return power;
}

}  // namespace

double monoLossDb(const Audio& audio, double cutoffHz) {
    // The whole signal is zero-padded to a power of two. Bins 1..top skip DC, with top = cutoff *
    // size / rate truncated. Mono is the power of the channel average; stereo is the mean channel
    // power. Equal channels read 0 dB, opposite channels hit the 1e-30 floor, and silence below
    // the cutoff reads 0.
    const size_t size = powerOfTwoAtLeast(audio.frames());
    std::vector<Complex> l(size), r(size);
    for (size_t i = 0; i < audio.frames(); ++i) {
        l[i] = Complex(audio.left[i], 0.0);
        r[i] = Complex(audio.right[i], 0.0);
    }
    fft(l);
    fft(r);
    const size_t top = static_cast<size_t>(cutoffHz * static_cast<double>(size) / kSampleRate);
    double mono = 0.0, stereo = 0.0;
    for (size_t k = 1; k <= top; ++k) {
        mono += std::norm((l[k] + r[k]) * 0.5);
        stereo += 0.5 * (std::norm(l[k]) + std::norm(r[k]));
    }
    if (stereo <= 0.0) return 0.0;
    return 10.0 * std::log10(std::max(mono, 1e-30) / stereo);
}

// Mean power per frame averaged over both channels; an empty window or pure silence reads -200.
double rmsDb(const Audio& audio, double fromSeconds, double toSeconds) {
    const size_t a = std::min(audio.frames(), static_cast<size_t>(fromSeconds * kSampleRate));
    const size_t b = std::min(audio.frames(), static_cast<size_t>(toSeconds * kSampleRate));
    double sum = 0.0;
    for (size_t i = a; i < b; ++i) sum += 0.5 * (audio.left[i] * audio.left[i] + audio.right[i] * audio.right[i]);
    if (b <= a || sum <= 0.0) return -200.0;
    return 10.0 * std::log10(sum / static_cast<double>(b - a));
}

double peakRmsDb(const Audio& audio, double fromSeconds, double toSeconds) {
    double best = -200.0;
    // 50 ms windows every 25 ms. The 1e-9 lets a window end exactly at toSeconds: 0 to 0.5 s gives
    // 19 windows, starting at 0, 0.025 and so on up to 0.45.
    for (double t = fromSeconds; t + 0.05 <= toSeconds + 1e-9; t += 0.025) best = std::max(best, rmsDb(audio, t, t + 0.05));
    return best;
}

// One minus the normalized correlation: identical channels give 0, opposite channels 2,
// uncorrelated channels about 1. Silence on either side gives 0.
double width(const Audio& audio, double fromSeconds, double toSeconds) {
    const size_t a = std::min(audio.frames(), static_cast<size_t>(fromSeconds * kSampleRate));
    const size_t b = std::min(audio.frames(), static_cast<size_t>(toSeconds * kSampleRate));
    double ll = 0.0, rr = 0.0, lr = 0.0;
    for (size_t i = a; i < b; ++i) {
        ll += audio.left[i] * audio.left[i];
        rr += audio.right[i] * audio.right[i];
        lr += audio.left[i] * audio.right[i];
    }
    if (ll <= 0.0 || rr <= 0.0) return 0.0;
    return 1.0 - lr / std::sqrt(ll * rr);
}

// Equal temperament with note 69 at 440 Hz; note 60 gives about 261.63 Hz.
double noteHz(int note) { return 440.0 * std::pow(2.0, (note - 69) / 12.0); }

double foldedPartialDbc(const Audio& audio, double hz, double attackRatio, double* atHz) {
    // A steady stretch after the onset: 8192 samples from 60 ms in.
    const size_t from = static_cast<size_t>(0.06 * kSampleRate), count = 8192, size = 16384;
    std::vector<double> power = powerSpectrum(audio.left, from, count, size);
    const std::vector<double> right = powerSpectrum(audio.right, from, count, size);
    for (size_t k = 0; k < power.size(); ++k) power[k] += right[k];
    const double binHz = static_cast<double>(kSampleRate) / static_cast<double>(size);
    const double nyquist = kSampleRate / 2.0;
    auto isPartial = [&](double f) {
        for (double ratio : {1.0, attackRatio}) {
            // Harmonics of the fundamental and of hz * attackRatio count as partials until a
            // harmonic's lower tolerance edge passes Nyquist.
            for (int m = 1; m * hz * ratio * 0.98 < nyquist; ++m) {
                const double p = m * hz * ratio;
                // unison spread reaches 1.7 %; the window's main lobe 4 bins
                if (std::fabs(f - p) <= p * 0.02 + 4 * binHz) return true;
            }
        }
        return false;
    };
    double strongest = 0.0, folded = 0.0;
    // Starting at bin 2 skips DC and the lowest bin, and nothing under 40 Hz can count as folded.
    // The result is the loudest non-partial bin against the loudest bin overall, in dB; atHz is
    // written only when such a bin exists.
    for (size_t k = 2; k < power.size(); ++k) {
        strongest = std::max(strongest, power[k]);
        const double f = static_cast<double>(k) * binHz;
        if (f > 40.0 && !isPartial(f) && power[k] > folded) {
            folded = power[k];
            if (atHz) *atHz = f;
        }
    }
    if (strongest <= 0.0) return -200.0;
    return 10.0 * std::log10(std::max(folded, 1e-30) / strongest);
}

std::vector<double> fingerprint(const Audio& audio) {
    // 2048-sample frames every 4410 samples, each giving 20 log-spaced bands from 40 to 16000 Hz;
    // adjacent edges differ by 400^(1/20), about 1.35, so band 0 spans 40 to about 54 Hz. Audio
    // shorter than one frame gives no features.
    const size_t frame = 2048, hop = 4410;
    const int bands = 20;
    const double lo = 40.0, hi = 16000.0;
    std::vector<double> features;
    for (size_t from = 0; from + frame <= audio.frames(); from += hop) {
        std::vector<double> power = powerSpectrum(audio.left, from, frame, frame);
        const std::vector<double> right = powerSpectrum(audio.right, from, frame, frame);
        for (size_t k = 0; k < power.size(); ++k) power[k] += right[k];
        for (int b = 0; b < bands; ++b) {
            const double f0 = lo * std::pow(hi / lo, static_cast<double>(b) / bands);
            const double f1 = lo * std::pow(hi / lo, static_cast<double>(b + 1) / bands);
            // The 1e-12 start keeps an empty band finite at -120 dB instead of minus infinity.
            double sum = 1e-12;
            for (size_t k = 0; k < power.size(); ++k) {
                const double f = static_cast<double>(k) * kSampleRate / static_cast<double>(frame);
                if (f >= f0 && f < f1) sum += power[k];
            }
            features.push_back(10.0 * std::log10(sum));
        }
    }
    // Subtracting the mean of all bands over all frames cancels an overall gain: a quarter-level
    // copy shifts every non-floor band by the same -12 dB.
    double mean = 0.0;
    for (double v : features) mean += v;
    mean /= static_cast<double>(std::max<size_t>(1, features.size()));
    // Level differences are the loudness check's business; floor at -60 dB below the mean.
    for (double& v : features) v = std::max(v - mean, -60.0);
    return features;
}

double fingerprintDistance(const std::vector<double>& a, const std::vector<double>& b) {
    // Compares only the shorter length; RMS of the dB differences, and 0 when either print is
    // empty.
    const size_t n = std::min(a.size(), b.size());
    double sum = 0.0;
    for (size_t i = 0; i < n; ++i) sum += (a[i] - b[i]) * (a[i] - b[i]);
    return n ? std::sqrt(sum / static_cast<double>(n)) : 0.0;
}

// Every unordered pair once: 63 prints give 63 * 62 / 2 = 1953 pairs. Ascending order lets the
// caller stop at the first pair at or above its limit; the order among equal distances is
// unspecified.
std::vector<ProgramPair> pairsByDistance(const std::vector<std::pair<int, std::vector<double>>>& prints) {
    std::vector<ProgramPair> pairs;
    for (size_t i = 0; i < prints.size(); ++i)
        for (size_t j = i + 1; j < prints.size(); ++j)
            pairs.push_back({prints[i].first, prints[j].first, fingerprintDistance(prints[i].second, prints[j].second)});
    std::sort(pairs.begin(), pairs.end(), [](const ProgramPair& a, const ProgramPair& b) { return a.distance < b.distance; });
    return pairs;
}

}  // namespace morvel::bank
