// morvel-bank-report: plays the reference phrase through factory programs and prints
// one line per program against the voicing targets; with --wav-dir it also writes
// the phrase of every program to a WAV file for listening (scripts/bank-listen.sh
// draws the spectrogram contact sheet from them).
#include <sndfile.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tests/bank/bank_phrase.h"

namespace morvel::bank {
namespace {

// Parameter indices of the module, passed to Bench::parameter and renderWith; kNetwork lists the
// four Delay/Feedback settings in the order the table's "D1/FB1 D2/FB2" column prints them.
constexpr int32_t kAFreqMult = 12;
constexpr int32_t kANoiseMix = 14;
constexpr int32_t kReverbOn = 76;
constexpr int32_t kDistOn = 84;
constexpr int32_t kVolumeMajor = 92;
constexpr int32_t kNetwork[4] = {56, 58, 60, 62};  // Delay 1, Feedback 1, Delay 2, Feedback 2

// Command-line settings filled in by main; first..last is an inclusive program range that main
// checks against 1..64 before run.
struct Options {
    std::string module = MORVEL_MODULE_PATH;
    int first = 1, last = 64;
    std::string wavDir;
    std::vector<std::pair<int32_t, float>> overrides;
    bool suggest = false;  // also print the "Volume Major" that meets the loudness target
    // targetLufs and chordPeakLimit only matter with suggest, where measure takes the smaller of
    // the two gains so that both limits hold.
    double targetLufs = -18.0;
    double chordPeakLimit = -3.5;  // dBFS the suggestion keeps the 8-note chord under
    int pairs = 12;                // closest pairs listed under the table
};

// The measurements of one program, filled in by measure and printed as one table line by run,
// which also counts them against the voicing limits.
struct Row {
    int program;
    std::string name;
    Loudness phrase;
    double chord8Peak, chord8TruePeak, chord4Peak;
    int64_t chord8Clamped, chord4Clamped;
    // Milliseconds from onsetSeconds; negative when that render stayed silent.
    double onsetE1Ms, onsetC1Ms;
    double monoC1, monoChord;
    double sustain2s, heldWidth;
    // Integrated LUFS of a single C4 at each of kVelocities, in the same order.
    double velocity[5];
    double c7MinusC4;
    double folded, foldedHz;
    std::vector<double> print;
    // Compared against the loudest selfDistance in the summary line.
    double selfDistance;  // the same program's fingerprint from a later render
    float network[4];
    double suggestedVolume = 0.0;
};

// Ascending, so run can call the curve monotonic by comparing neighbours alone.
const int kVelocities[5] = {40, 60, 80, 100, 120};

double lufs(const Audio& a) { return measureLoudness(a).integratedLufs; }

// Copies the frames between two times; both ends are clamped to the length, so a stretch reaching
// past the end comes back shorter. Example: 0.0 to 1.2 s gives frames 0 up to 52920.
Audio cut(const Audio& a, double from, double to) {
    Audio out;
    const size_t i0 = std::min(a.frames(), static_cast<size_t>(from * kSampleRate));
    const size_t i1 = std::min(a.frames(), static_cast<size_t>(to * kSampleRate));
    out.left.assign(a.left.begin() + static_cast<long>(i0), a.left.begin() + static_cast<long>(i1));
    out.right.assign(a.right.begin() + static_cast<long>(i0), a.right.begin() + static_cast<long>(i1));
    return out;
}

// One-note segment: note on at 0 with `velocity`, note off (velocity 0) at `hold`, rendered for
// `seconds` in all, so the release rings for seconds - hold.
Segment single(const char* name, int note, int velocity, double hold, double seconds) {
    return {name, seconds, {{0.0, static_cast<uint8_t>(note), static_cast<uint8_t>(velocity)}, {hold, static_cast<uint8_t>(note), 0}}};
}

// Writes a stereo 32-bit float WAV; sf_writef_float takes interleaved frames, so L and R are woven
// together first. False when the file cannot be opened or fewer frames were written than given.
bool writeWav(const std::string& path, const Audio& audio) {
    SF_INFO info{};
    info.samplerate = kSampleRate;
    info.channels = 2;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!file) return false;
    std::vector<float> interleaved(audio.frames() * 2);
    for (size_t i = 0; i < audio.frames(); ++i) {
        interleaved[2 * i] = audio.left[i];
        interleaved[2 * i + 1] = audio.right[i];
    }
    const sf_count_t written = sf_writef_float(file, interleaved.data(), static_cast<sf_count_t>(audio.frames()));
    sf_close(file);
    return written == static_cast<sf_count_t>(audio.frames());
}

// Makes a file-name part: each non-alphanumeric character becomes '-', then runs of dashes shrink
// to one. Example: "Soft  Pad/2" becomes "Soft--Pad-2" and then "Soft-Pad-2".
std::string fileTitle(const std::string& name) {
    std::string out;
    for (char c : name) out += (std::isalnum(static_cast<unsigned char>(c)) ? c : '-');
    while (out.find("--") != std::string::npos) out.erase(out.find("--"), 1);
    return out;
}


// Each Bench::render selects the program afresh, so no segment hears the tail of the one before;
// `whole` is the segments back to back, measured as the phrase.
Row measure(Bench& bench, int program, const Options& options) {
    Row row{};
    row.program = program;
    row.name = bench.programName(program);
    const auto& phrase = referencePhrase();
    std::vector<Audio> parts;
    Audio whole;
    for (const Segment& s : phrase) {
        // parts keeps phrase order, so SegmentIndex values index it.
        parts.push_back(bench.render(program, s));
        whole.append(parts.back());
    }
    row.phrase = measureLoudness(whole);
    const Loudness chord8 = measureLoudness(parts[Chord8]);
    row.chord8Peak = chord8.samplePeakDb;
    row.chord8TruePeak = chord8.truePeakDb;
    row.chord8Clamped = clampedSamples(parts[Chord8]);
    row.chord4Peak = measureLoudness(parts[Chord4]).samplePeakDb;
    row.chord4Clamped = clampedSamples(parts[Chord4]);
    row.onsetC1Ms = 1000.0 * onsetSeconds(parts[LowC1]);
    // E1 (note 28) is no part of the phrase; it is rendered on its own as a second bass onset.
    row.onsetE1Ms = 1000.0 * onsetSeconds(bench.render(program, single("E1", 28, 100, 0.3, 0.4)));
    row.monoC1 = monoLossDb(parts[LowC1]);
    row.monoChord = monoLossDb(parts[Chord8]);
    // Level near 2 s against the loudest 50 ms in the first half second; e.g. -40 dB there against
    // -10 dB gives -30, where run starts counting keys as quiet.
    row.sustain2s = rmsDb(parts[HeldC4], 1.9, 2.1) - peakRmsDb(parts[HeldC4], 0.0, 0.5);
    row.heldWidth = width(parts[HeldC4], 0.1, 2.0);
    for (int i = 0; i < 5; ++i) row.velocity[i] = lufs(bench.render(program, single("C4", 60, kVelocities[i], 0.4, 0.6)));
    // C7 against the first 1.2 s of the held C4; negative when C7 is quieter, and run counts
    // programs under -8.
    row.c7MinusC4 = lufs(parts[HighC7]) - lufs(cut(parts[HeldC4], 0.0, 1.2));
    // The second layer's frequency ratio: a parameter value of 0 gives 1, 0.5 gives 2.5, 1 gives
    // 4.
    const double ratio = 1.0 + 3.0 * bench.parameter(program, kAFreqMult);
    // Starts low so that the first note's reading normally replaces it; foldedHz stays 0 from
    // Row{} otherwise.
    row.folded = -200.0;
    // The worse of the two top notes is kept, with the frequency where it was found.
    for (int note : {103, 108}) {
        double at = 0.0;
        // Noise is no folded partial, and neither are the reverb's modes that the onset
        // rings beside the top partials: the check listens to the partials alone.
        const Audio top =
            bench.renderWith(program, single("top", note, 100, 0.4, 0.4), {{kANoiseMix, 0.0f}, {kReverbOn, 0.0f}});
        const double dbc = foldedPartialDbc(top, noteHz(note), ratio, &at);
        if (dbc > row.folded) row.folded = dbc, row.foldedHz = at;
    }
    // The fingerprint comes from held C4, run and low C1 together; the same three are rendered
    // again below for selfDistance.
    Audio printed = parts[HeldC4];
    printed.append(parts[Run]);
    printed.append(parts[LowC1]);
    row.print = fingerprint(printed);
    for (int i = 0; i < 4; ++i) row.network[i] = bench.parameter(program, kNetwork[i]);

    if (options.suggest) {
        // The chain is linear up to the clamp (distortion aside), so a render at a
        // quarter of the gain shows the unclamped levels, 12 dB down.
        const float volume = bench.parameter(program, kVolumeMajor);
        const bool distorted = bench.parameter(program, kDistOn) != 0.0f;
        // Distortion breaks the linearity, so a distorted program is rendered at its own volume.
        const double scale = distorted ? 1.0 : 0.25;
        Audio quiet;
        double chordPeak = 0.0;
        for (size_t i = 0; i < phrase.size(); ++i) {
            // renderWith replaces the volume only for this render; the program keeps its own value
            // afterwards.
            const Audio a = bench.renderWith(program, phrase[i], {{kVolumeMajor, static_cast<float>(volume * scale)}});
            if (i == Chord8) chordPeak = measureLoudness(a).samplePeakDb;
            quiet.append(a);
        }
        const double loud = measureLoudness(quiet).integratedLufs;
        const double gainForLoudness = options.targetLufs - loud;
        const double gainForPeak = options.chordPeakLimit - chordPeak;
        // Example: volume 0.5, scale 0.25, quiet phrase at -24 LUFS and chord peak at -12 dBFS,
        // targets -18 and -3.5: gains 6 and 8.5 dB, the smaller wins, giving 0.125 * 10^(6/20),
        // about 0.249.
        row.suggestedVolume = volume * scale * std::pow(10.0, std::min(gainForLoudness, gainForPeak) / 20.0);
    }

    // By now oscillator phases and noise have moved on: how far apart two renders of
    // one program read is the floor under any distance between programs.
    Audio again = bench.render(program, phrase[HeldC4]);
    again.append(bench.render(program, phrase[Run]));
    again.append(bench.render(program, phrase[LowC1]));
    // Compared with the fingerprint taken earlier in this call.
    row.selfDistance = fingerprintDistance(row.print, fingerprint(again));

    // Only with --wav-dir: the phrase segments in order, each followed by a quarter second of
    // silence (11025 frames).
    if (!options.wavDir.empty()) {
        Audio listened;
        const Audio gap{std::vector<float>(kSampleRate / 4, 0.0f), std::vector<float>(kSampleRate / 4, 0.0f)};
        for (const Audio& a : parts) {
            listened.append(a);
            listened.append(gap);
        }
        // Program 7 gives "07-"; eight bytes hold any prefix for 1..64 with its terminator.
        char prefix[8];
        std::snprintf(prefix, sizeof prefix, "%02d-", program);
        // The part of the name after the first ':' and the character following it, made file-safe.
        const std::string path = options.wavDir + "/" + prefix + fileTitle(row.name.substr(row.name.find(':') + 2)) + ".wav";
        if (!writeWav(path, listened)) std::fprintf(stderr, "cannot write %s\n", path.c_str());
    }
    return row;
}

// Programs held to the bass onset limits in run's slowBass count.
bool isBass(int program) { return program == 17 || (program >= 41 && program <= 44); }
// Programs held to the sustain and width limits in run's quietKeys count.
bool isKeys(int program) { return program == 16 || program == 26 || (program >= 29 && program <= 31) || program == 52; }

int run(const Options& options) {
    std::string error;
    auto bench = Bench::open(options.module, error);
    if (!bench) {
        std::fprintf(stderr, "morvel-bank-report: %s\n", error.c_str());
        return 1;
    }
    // Overrides are handed over before any render, so each program selection gets them.
    for (const auto& [param, value] : options.overrides) bench->override(param, value);
    std::vector<Row> rows;
    for (int p = options.first; p <= options.last; ++p) rows.push_back(measure(*bench, p, options));

    std::vector<double> levels;
    for (const Row& r : rows) levels.push_back(r.phrase.integratedLufs);
    std::vector<double> sorted = levels;
    std::sort(sorted.begin(), sorted.end());
    // Odd count: the middle value; even: the mean of the middle two, e.g. -20, -19, -17, -16 gives
    // -18. No rows give 0.
    const double median = sorted.empty() ? 0.0
                                         : (sorted.size() % 2 ? sorted[sorted.size() / 2]
                                                              : 0.5 * (sorted[sorted.size() / 2 - 1] + sorted[sorted.size() / 2]));

    std::printf("%-24s %6s %6s %5s %6s %6s %5s %5s %5s %6s %6s %6s %5s %5s %3s %6s %6s %-9s %4s %-19s", "program", "pk8", "tp8",
                "clip8", "pk4", "LUFS", "dLU", "onE1", "onC1", "monoC1", "monoCh", "sus2s", "width", "vspan", "mon",
                "C7-C4", "fold", "nearest", "self", "D1/FB1 D2/FB2");
    if (options.suggest) std::printf(" %8s", "volume");
    std::printf("\n");
    // Counters for the summary line; each adds a bool, so one program adds at most 1 to each.
    int clipped = 0, offLoudness = 0, slowBass = 0, monoLoss = 0, velocity = 0, nonMonotonic = 0, topFade = 0,
        folded = 0, quietKeys = 0;
    for (const Row& r : rows) {
        // Nearest other program by fingerprint; with one row, 1e9 and program 0 are printed.
        double nearest = 1e9;
        int nearestProgram = 0;
        for (const Row& o : rows) {
            if (o.program == r.program) continue;
            const double d = fingerprintDistance(r.print, o.print);
            if (d < nearest) nearest = d, nearestProgram = o.program;
        }
        bool monotonic = true;
        // Strictly rising: two equal neighbouring levels make the curve not monotonic.
        for (int i = 1; i < 5; ++i) monotonic = monotonic && r.velocity[i] > r.velocity[i - 1];
        // Loudness at velocity 120 minus at 40; e.g. -30 and -12 give 18, over the 15 counted
        // below.
        const double span = r.velocity[4] - r.velocity[0];
        const double dLu = r.phrase.integratedLufs - median;
        // A program counts as clipped by either a clamped sample or a sample peak above -3 dBFS in
        // the 8-note chord.
        clipped += r.chord8Clamped > 0 || r.chord8Peak > -3.0;
        offLoudness += std::fabs(dLu) > 2.0;
        slowBass += isBass(r.program) && (r.onsetE1Ms > 16.0 || r.onsetC1Ms > 20.0);
        monoLoss += r.monoC1 < -3.0 || r.monoChord < -3.0;
        velocity += span > 15.0;
        nonMonotonic += !monotonic;
        topFade += r.c7MinusC4 < -8.0;
        folded += r.folded > -40.0;
        quietKeys += isKeys(r.program) && (r.sustain2s < -30.0 || r.heldWidth < 0.05);
        // snprintf cuts the text to fit the 16 bytes.
        char nearText[16];
        std::snprintf(nearText, sizeof nearText, "%d(%.1f)", nearestProgram, nearest);
        std::printf("%-24s %6.1f %6.1f %5lld %6.1f %6.1f %+5.1f %5.1f %5.1f %6.1f %6.1f %6.1f %5.2f %5.1f %3s %+6.1f %6.1f@%-5.0f %-9s %4.1f %.2f/%.2f %.2f/%.2f",
                    r.name.c_str(), r.chord8Peak, r.chord8TruePeak, static_cast<long long>(r.chord8Clamped), r.chord4Peak,
                    r.phrase.integratedLufs, dLu, r.onsetE1Ms, r.onsetC1Ms, r.monoC1, r.monoChord, r.sustain2s,
                    r.heldWidth, span, monotonic ? "yes" : "NO", r.c7MinusC4, r.folded, r.foldedHz, nearText, r.selfDistance, r.network[0], r.network[1],
                    r.network[2], r.network[3]);
        if (options.suggest) std::printf(" %8.5f", r.suggestedVolume);
        std::printf("\n");
    }
    std::printf("median %.1f LUFS (spread %.1f LU); 8-note chord over -3 dBFS or clamped: %d; outside +-2 LU: %d; "
                "slow basses: %d; mono loss over 3 dB: %d; velocity span over 15 dB: %d; not monotonic: %d; "
                "C7 over 8 dB below C4: %d; folded partials over -40 dBc: %d; keys quiet at 2 s or mono: %d\n",
                median, sorted.empty() ? 0.0 : sorted.back() - sorted.front(), clipped, offLoudness, slowBass, monoLoss,
                velocity, nonMonotonic, topFade, folded, quietKeys);

    // Program 1 is fixed; the pairs that a re-voicing can still pull apart are among 2..64.
    std::vector<std::pair<int, std::vector<double>>> prints;
    // Taken over every row, program 1 included, unlike the pairs.
    double selfMax = 0.0;
    int selfWorst = 0;
    for (const Row& r : rows) {
        if (r.program >= 2) prints.push_back({r.program, r.print});
        if (r.selfDistance > selfMax) selfMax = r.selfDistance, selfWorst = r.program;
    }
    // Closest first, so printing stops after options.pairs of them.
    const std::vector<ProgramPair> pairs = pairsByDistance(prints);
    std::printf("closest pairs among 2..64:");
    for (size_t i = 0; i < pairs.size() && static_cast<int>(i) < options.pairs; ++i)
        std::printf(" %d-%d %.1f", pairs[i].first, pairs[i].second, pairs[i].distance);
    std::printf("\nlargest distance between two renders of one program: %.1f (%d)\n", selfMax, selfWorst);
    return 0;
}

}  // namespace
}  // namespace morvel::bank

// Flags are read in order; a flag needing a value takes the next argument, and exits with status 2
// when there is none.
int main(int argc, char** argv) {
    morvel::bank::Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto next = [&]() -> std::string {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "morvel-bank-report: %s needs a value\n", a.c_str());
                std::exit(2);
            }
            return argv[++i];
        };
        if (a == "--module") {
            options.module = next();
        } else if (a == "--programs") {
            const std::string range = next();
            // "5-9" gives 5..9, "12" gives 12..12; atoi reads a non-number as 0, which fails the
            // range check below.
            const size_t dash = range.find('-');
            options.first = std::atoi(range.substr(0, dash).c_str());
            options.last = dash == std::string::npos ? options.first : std::atoi(range.substr(dash + 1).c_str());
        } else if (a == "--wav-dir") {
            options.wavDir = next();
        } else if (a == "--set") {
            // "--set 92=0.3" adds an override of parameter 92 to 0.3; the flag may repeat.
            const std::string assignment = next();  // parameter index=value
            const size_t eq = assignment.find('=');
            options.overrides.push_back({std::atoi(assignment.substr(0, eq).c_str()),
                                         static_cast<float>(std::atof(assignment.substr(eq + 1).c_str()))});
        } else if (a == "--suggest") {
            options.suggest = true;
        } else if (a == "--chord-peak") {
            options.chordPeakLimit = std::atof(next().c_str());
        } else if (a == "--pairs") {
            options.pairs = std::atoi(next().c_str());
        } else if (a == "--target") {
            options.targetLufs = std::atof(next().c_str());
        } else {
            std::fprintf(stderr,
                         "usage: morvel-bank-report [--module ZarnMorvel.so] [--programs A-B] [--wav-dir DIR]\n"
                         "                          [--set INDEX=VALUE]... [--pairs N]\n"
                         "                          [--suggest [--target LUFS] [--chord-peak DBFS]]\n");
            // --help gets the usage and status 0; any other unknown argument gets it and status 2.
            return a == "--help" ? 0 : 2;
        }
    }
    // Rejects ranges outside 1..64 and reversed ones before anything is loaded.
    if (options.first < 1 || options.last > 64 || options.first > options.last) {
        std::fprintf(stderr, "morvel-bank-report: programs are 1..64\n");
        return 2;
    }
    return morvel::bank::run(options);
}
