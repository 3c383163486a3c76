// morvel-render: plays a Standard MIDI File through the Morvel plug-in, the
// way a sequencer would, and writes what it hears into a WAV or FLAC file.

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <new>
#include <string>
#include <vector>

#include "host/plugin_host.h"
#include "tools/audio_file.h"
#include "tools/midi_file.h"
#include "tools/plugin_control.h"
#include "tools/render_options.h"
#include "tools/render_timeline.h"
#include "tools/renderer.h"

namespace morvel::render {
namespace {

using Clock = std::chrono::steady_clock;

// The tail ends once the output has been silent this long.
constexpr double kSilenceSeconds = 2.0;
// Renders longer than this say so before they start.
constexpr double kAnnounceSeconds = 3600.0;

volatile std::sig_atomic_t gStop = 0;
// Set while nothing but the temporary file needs undoing (reading the MIDI
// file, perhaps waiting for a pipe's writer, loading the plug-in): a signal
// then ends the run at once instead of asking the render loop to stop.
volatile std::sig_atomic_t gLeaveAtOnce = 0;
// The temporary output file, for the signal handlers: a run that dies must
// not leave a partial file behind either.
char gTemporaryPath[4096] = {};

// Signals that end a run cleanly: the render stops, the file is removed, exit 130.
constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM,
                                SIGVTALRM, SIGPROF, SIGXCPU, SIGPIPE};
// Faults: the file is removed and the signal does what it would have done.
constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS};

void removeTemporaryFile() {
    if (gTemporaryPath[0] != '\0') ::unlink(gTemporaryPath);  // async-signal-safe
}

void leaveInterrupted() {
    removeTemporaryFile();
    static const char kMessage[] = "morvel-render: interrupted; no output written\n";
    if (::write(STDERR_FILENO, kMessage, sizeof kMessage - 1) < 0) {
        // Nothing more can be said.
    }
    ::_exit(kExitInterrupted);
}

// The first signal asks the render loop to stop cleanly; a second one (a
// plug-in that does not return) removes the file and leaves at once.
void onStopSignal(int) {
    if (gStop != 0 || gLeaveAtOnce != 0) leaveInterrupted();
    gStop = 1;
}

void onFatalSignal(int signal) {
    removeTemporaryFile();
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

void installSignalHandlers() {
    struct sigaction stop {};
    stop.sa_handler = onStopSignal;
    sigemptyset(&stop.sa_mask);
    // No SA_RESTART: a signal must end a wait for a pipe's writer, not resume it.
    for (int signal : kStopSignals) {
        struct sigaction previous {};
        // A signal ignored by whoever started us (nohup, a background job) stays ignored.
        if (sigaction(signal, nullptr, &previous) == 0 && previous.sa_handler == SIG_IGN) continue;
        sigaction(signal, &stop, nullptr);
    }
    struct sigaction fatal {};
    fatal.sa_handler = onFatalSignal;
    sigemptyset(&fatal.sa_mask);
    for (int signal : kFatalSignals) sigaction(signal, &fatal, nullptr);
    // Past the file-size limit a write then fails with EFBIG and is reported
    // like any other write error, instead of killing the process.
    std::signal(SIGXFSZ, SIG_IGN);
}

// Holds the stop signals back while the temporary file changes hands, so
// that no handler sees it half registered.
class SignalsHeld {
public:
    SignalsHeld() {
        sigset_t held;
        sigemptyset(&held);
        for (int signal : kStopSignals) sigaddset(&held, signal);
        sigprocmask(SIG_BLOCK, &held, &previous_);
    }
    ~SignalsHeld() { sigprocmask(SIG_SETMASK, &previous_, nullptr); }
    SignalsHeld(const SignalsHeld&) = delete;
    SignalsHeld& operator=(const SignalsHeld&) = delete;

private:
    sigset_t previous_;
};

void rememberTemporaryFile(const std::string& path) {
    const size_t length = std::min(path.size(), sizeof gTemporaryPath - 1);
    path.copy(gTemporaryPath, length);
    gTemporaryPath[length] = '\0';
}

int fail(int code, const std::string& message) {
    std::fprintf(stderr, "morvel-render: %s\n", message.c_str());
    if (code == kExitUsage) std::fprintf(stderr, "Try 'morvel-render --help'.\n");
    return code;
}

std::string defaultPluginPath() {
    char self[4096];
    const ssize_t length = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (length <= 0) return "ZarnMorvel.so";
    std::string path(self, static_cast<size_t>(length));
    const size_t slash = path.find_last_of('/');
    const std::string folder = slash == std::string::npos ? std::string(".") : path.substr(0, slash);
    // In the build folder the module sits beside the program; installed, it
    // is in the plug-in folder under the same prefix.
    const std::string beside = folder + "/ZarnMorvel.so";
    const std::string installed = folder + "/" MORVEL_INSTALLED_MODULE;
    return ::access(beside.c_str(), F_OK) != 0 && ::access(installed.c_str(), F_OK) == 0 ? installed : beside;
}

std::string formatDb(double db, const char* unit = "dBFS") {
    char text[32];
    if (!std::isfinite(db))
        std::snprintf(text, sizeof text, "-inf %s", unit);
    else
        std::snprintf(text, sizeof text, "%.1f %s", db, unit);
    return text;
}

// "2 h 05 min 10 s", "12 min 03 s", "42.5 s".
std::string formatDuration(double seconds) {
    char text[48];
    const int64_t whole = static_cast<int64_t>(seconds);
    if (whole >= 3600)
        std::snprintf(text, sizeof text, "%lld h %02lld min %02lld s", static_cast<long long>(whole / 3600),
                      static_cast<long long>(whole / 60 % 60), static_cast<long long>(whole % 60));
    else if (whole >= 60)
        std::snprintf(text, sizeof text, "%lld min %02lld s", static_cast<long long>(whole / 60),
                      static_cast<long long>(whole % 60));
    else
        std::snprintf(text, sizeof text, "%.1f s", seconds);
    return text;
}

std::string formatBytes(double bytes) {
    char text[32];
    if (bytes >= double(1 << 30))
        std::snprintf(text, sizeof text, "%.2f GiB", bytes / double(1 << 30));
    else
        std::snprintf(text, sizeof text, "%.1f MiB", bytes / double(1 << 20));
    return text;
}

// "1 sample", "12 samples".
std::string counted(int64_t count, const char* thing) {
    return std::to_string(count) + " " + thing + (count == 1 ? "" : "s");
}

// Whether both names lead to one file (hard links and symbolic links included).
bool sameFile(const std::string& a, const std::string& b) {
    struct stat first {}, second {};
    return ::stat(a.c_str(), &first) == 0 && ::stat(b.c_str(), &second) == 0 && first.st_dev == second.st_dev &&
           first.st_ino == second.st_ino;
}

// Loads one instance and brings it to the state a sequencer would leave it
// in before playback: opened, rate and block size set, resumed, program chosen,
// settings applied.
int prepareLayer(const RenderOptions& options, const std::string& pluginPath, const LayerRequest& request, double tempo,
                 Layer& layer, bool firstLayer, bool verbose) {
    host::HostOptions hostOptions;
    hostOptions.sampleRate = options.sampleRate;
    hostOptions.blockSize = options.blockSize;
    // The plug-in reads the tempo as early as effOpen: it must already be the piece's.
    hostOptions.tempo = tempo;
    std::string error;
    layer.plugin = host::PluginHost::load(pluginPath, error, hostOptions);
    if (!layer.plugin) return fail(kExitPlugin, "cannot load the plug-in: " + error);
    AEffect* effect = layer.plugin->effect();
    if (effect->numOutputs < 1 || effect->numOutputs > 2)
        return fail(kExitPlugin, pluginPath + " has " + std::to_string(effect->numOutputs) + " outputs; only mono or stereo modules can be rendered");
    if ((effect->flags & effFlagsCanReplacing) == 0 || effect->processReplacing == nullptr)
        return fail(kExitPlugin, pluginPath + " does not offer replacing processing");
    layer.plugin->start(static_cast<float>(options.sampleRate), options.blockSize);
    layer.channelMask = request.channelMask;

    if (!request.program.empty()) {
        int32_t index = 0;
        if (!findProgram(*layer.plugin, request.program, index, error)) return fail(kExitUsage, error);
        layer.plugin->dispatch(effSetProgram, 0, index);
    }
    std::vector<std::string> settings = options.settings;
    settings.insert(settings.end(), request.settings.begin(), request.settings.end());
    for (size_t n = 0; n < settings.size(); ++n) {
        const std::string& setting = settings[n];
        std::string warning;
        if (!applySetting(*layer.plugin, setting, error, &warning)) return fail(kExitUsage, error);
        // Settings shared by every layer are reported once, with the first.
        if (!warning.empty() && (firstLayer || n >= options.settings.size()))
            std::fprintf(stderr, "morvel-render: warning: %s\n", warning.c_str());
        if (verbose) {
            int32_t index = 0;
            std::string ignored;
            findParameter(*layer.plugin, setting.substr(0, setting.rfind('=')), index, ignored);
            std::fprintf(stderr, "  set %d \"%s\" = %g (%s %s)\n", index, layer.plugin->paramName(index).c_str(),
                         double(layer.plugin->getParameter(index)), layer.plugin->paramDisplay(index).c_str(),
                         layer.plugin->paramLabel(index).c_str());
        }
    }
    return kExitOk;
}

void listPrograms(host::PluginHost& plugin) {
    const int32_t count = plugin.effect()->numPrograms;
    const int32_t current = static_cast<int32_t>(plugin.dispatch(effGetProgram));
    for (int32_t i = 0; i < count; ++i)
        std::printf("%s%s\n", plugin.programNameIndexed(i).c_str(), i == current ? "   (current)" : "");
}

void listParams(host::PluginHost& plugin) {
    const int32_t count = plugin.effect()->numParams;
    std::printf("%5s  %-16s %-10s %s\n", "index", "name", "value", "display");
    for (int32_t i = 0; i < count; ++i) {
        const std::string display = plugin.paramDisplay(i);
        const std::string label = plugin.paramLabel(i);
        std::printf("%5d  %-16s %-10.6g %s%s%s\n", i, plugin.paramName(i).c_str(), double(plugin.getParameter(i)),
                    display.c_str(), label.empty() ? "" : " ", label.c_str());
    }
}

void printInfo(host::PluginHost& plugin, const std::string& path) {
    AEffect* effect = plugin.effect();
    std::printf("module        %s\n", path.c_str());
    std::printf("effect name   %s\n", plugin.effectName().c_str());
    std::printf("product       %s\n", plugin.productString().c_str());
    std::printf("vendor        %s (version %ld)\n", plugin.vendorString().c_str(),
                static_cast<long>(plugin.dispatch(effGetVendorVersion)));
    std::printf("unique ID     '%s' (0x%08X), version %d\n", host::fourCharText(effect->uniqueID).c_str(),
                static_cast<unsigned>(effect->uniqueID), effect->version);
    std::printf("VST version   %ld, category %ld%s\n", static_cast<long>(plugin.dispatch(effGetVstVersion)),
                static_cast<long>(plugin.dispatch(effGetPlugCategory)),
                plugin.dispatch(effGetPlugCategory) == kPlugCategSynth ? " (synth)" : "");
    std::printf("programs      %d, parameters %d\n", effect->numPrograms, effect->numParams);
    std::printf("pins          %d in, %d out\n", effect->numInputs, effect->numOutputs);
    std::string flags;
    const struct { int32_t bit; const char* name; } kFlags[] = {
        {effFlagsHasEditor, "editor"},         {effFlagsHasClip, "clip"},      {effFlagsHasVu, "vu"},
        {effFlagsCanMono, "mono"},             {effFlagsCanReplacing, "replacing"},
        {effFlagsProgramChunks, "chunks"},     {effFlagsIsSynth, "synth"},     {effFlagsNoSoundInStop, "no-tail"},
        {effFlagsCanDoubleReplacing, "double"},
    };
    for (const auto& f : kFlags)
        if (effect->flags & f.bit) flags += std::string(flags.empty() ? "" : ", ") + f.name;
    std::printf("flags         0x%X (%s)\n", static_cast<unsigned>(effect->flags), flags.c_str());
    std::printf("initial delay %d samples\n", effect->initialDelay);
    for (int32_t pin = 0; pin < effect->numOutputs + 1; ++pin) {
        VstPinProperties properties{};
        const bool known = plugin.dispatch(effGetOutputProperties, pin, 0, &properties) != 0;
        properties.label[sizeof properties.label - 1] = '\0';
        if (known)
            std::printf("output %d      \"%s\", flags 0x%X\n", pin, properties.label, static_cast<unsigned>(properties.flags));
        else
            std::printf("output %d      (none)\n", pin);
    }
    const char* const kCanDo[] = {"receiveVstEvents", "receiveVstMidiEvent", "receiveVstTimeInfo", "sendVstEvents",
                                  "sendVstMidiEvent", "2in2out", "0in2out", "offline", "midiProgramNames", "bypass"};
    for (const char* text : kCanDo) {
        const int32_t answer = plugin.canDo(text);
        std::printf("canDo %-20s %2d (%s)\n", text, answer, answer > 0 ? "yes" : answer < 0 ? "no" : "don't know");
    }
}

class ProgressBar {
public:
    explicit ProgressBar(bool enabled) : enabled_(enabled), started_(Clock::now()), last_(started_) {}

    void update(double fraction) {
        if (!enabled_) return;
        const Clock::time_point now = Clock::now();
        // Short renders finish before a bar would help; after that, a few redraws a second.
        if (now - started_ < std::chrono::milliseconds(500) || now - last_ < std::chrono::milliseconds(100)) return;
        last_ = now;
        const int width = 40;
        const int filled = static_cast<int>(std::clamp(fraction, 0.0, 1.0) * width);
        std::fprintf(stderr, "\r[%s%s] %3d%%", std::string(size_t(filled), '#').c_str(),
                     std::string(size_t(width - filled), ' ').c_str(), static_cast<int>(fraction * 100.0));
        std::fflush(stderr);
        drawn_ = true;
    }
    void finish() {
        if (drawn_) std::fprintf(stderr, "\r%60s\r", "");
        drawn_ = false;
    }

private:
    bool enabled_;
    bool drawn_ = false;
    Clock::time_point started_, last_;
};

int run(int argc, char** argv) {
    const Clock::time_point runStarted = Clock::now();
    RenderOptions options;
    std::string error;
    if (!parseRenderOptions(argc, argv, options, error)) return fail(kExitUsage, error);
    if (options.help) {
        std::fputs(usageText().c_str(), stdout);
        return kExitOk;
    }
    const bool verbose = options.verbose && !options.quiet;
    const std::string pluginPath = options.plugin.empty() ? defaultPluginPath() : options.plugin;

    midi::MidiFile file;
    midi::Timeline timeline;
    audio::AudioFileWriter writer;
    size_t droppedProgramChanges = 0;
    int64_t maxFrames = 0;
    if (options.rendering()) {
        // From here on a signal ends the run, and no partial file stays behind.
        installSignalHandlers();
        gLeaveAtOnce = 1;
        // The render replaces its destination: that must not be the piece it plays.
        if (sameFile(options.input, options.output))
            return fail(kExitUsage, "the output '" + options.output + "' is the MIDI file itself; name another with -o");
        if (!midi::readMidiFile(options.input, file, error)) return fail(kExitInput, error);
        timeline = midi::buildTimeline(file, options.sampleRate);
        if (!options.followProgramChanges) droppedProgramChanges = midi::removeProgramChanges(timeline);
        const double seconds = double(timeline.endSample) / options.sampleRate;
        if (seconds > options.maxLengthSeconds)
            return fail(kExitInput, options.input + " lasts " + formatDuration(seconds) + ", longer than the " +
                                        formatDuration(options.maxLengthSeconds) +
                                        " --max-length allows; raise it to render the whole piece");
        maxFrames = timeline.endSample + static_cast<int64_t>(options.tailSeconds * options.sampleRate);
        audio::FileType type{};
        if (!audio::fileTypeForPath(options.output, type, error)) return fail(kExitUsage, error);
        const double maxSeconds = double(maxFrames) / options.sampleRate;
        if (maxSeconds > kAnnounceSeconds && !options.quiet) {
            const double bytes = double(maxFrames) * 2.0 * audio::bytesPerSample(options.format);
            std::fprintf(stderr, "morvel-render: %s lasts %s; with its tail the render takes up to %s, %s%s\n",
                         options.input.c_str(), formatDuration(seconds).c_str(), formatDuration(maxSeconds).c_str(),
                         type == audio::FileType::Flac ? ("under " + formatBytes(bytes) + " of FLAC").c_str()
                                                       : ("about " + formatBytes(bytes) + " of WAV").c_str(),
                         type == audio::FileType::Wav && audio::wavNeedsRf64(maxFrames, 2, options.format)
                             ? " (written as RF64 if it passes 4 GiB)"
                             : "");
        }
        {
            const SignalsHeld held;
            if (!writer.open(options.output, type, options.format, options.sampleRate, 2, error, maxFrames))
                return fail(kExitOutput, error);
            rememberTemporaryFile(writer.temporaryPath());
        }
        if (verbose) {
            std::fprintf(stderr, "%s: format %d, %d tracks, %zu messages, %zu tempo changes, %.3f s\n",
                         options.input.c_str(), file.format, file.trackCount, file.messages.size(),
                         timeline.tempos.size() - 1, seconds);
            if (options.followProgramChanges)
                std::fprintf(stderr, "program changes in the file are followed\n");
            else
                std::fprintf(stderr, "%s in the file dropped (--follow-program-changes keeps them)\n",
                             counted(int64_t(droppedProgramChanges), "program change").c_str());
        }
        file = midi::MidiFile{};  // the timeline holds all that is played
    }

    std::vector<Layer> layers;
    for (const LayerRequest& request : options.effectiveLayers()) {
        layers.emplace_back();
        if (verbose) std::fprintf(stderr, "layer %zu: loading %s\n", layers.size(), pluginPath.c_str());
        const double tempo = timeline.tempos.empty() ? 120.0 : timeline.tempos.front().bpm;
        const int code = prepareLayer(options, pluginPath, request, tempo, layers.back(), layers.size() == 1, verbose);
        if (code != kExitOk) return code;
        if (verbose) std::fprintf(stderr, "layer %zu: program \"%s\"\n", layers.size(), layers.back().plugin->programName().c_str());
    }
    const double loadSeconds = std::chrono::duration<double>(Clock::now() - runStarted).count();

    host::PluginHost& first = *layers.front().plugin;
    if (options.info) printInfo(first, pluginPath);
    if (options.listPrograms) listPrograms(first);
    if (options.listParams) listParams(first);
    if (!options.rendering()) return kExitOk;

    RenderSettings settings;
    settings.sampleRate = options.sampleRate;
    settings.blockSize = options.blockSize;
    settings.tailSamples = static_cast<int64_t>(options.tailSeconds * options.sampleRate);
    settings.silenceSamples = static_cast<int64_t>(kSilenceSeconds * options.sampleRate);
    settings.gain = static_cast<float>(std::pow(10.0, options.gainDb / 20.0));
    settings.pcmOutput = options.format != audio::SampleFormat::Float32;

    ProgressBar bar(!options.quiet && ::isatty(STDERR_FILENO));
    RenderStats stats;
    // The render loop watches the stop flag from here on.
    gLeaveAtOnce = 0;
    const bool rendered = renderTimeline(timeline, layers, settings, writer, stats, error, &gStop,
                                         [&bar](double fraction) { bar.update(fraction); });
    bar.finish();
    if (!rendered || gStop != 0) {
        writer.discard();
        if (gStop != 0) return fail(kExitInterrupted, "interrupted; no output written");
        return fail(kExitOutput, error);
    }
    const Clock::time_point finishStarted = Clock::now();
    layers.clear();  // effClose on every instance before the file is published
    if (!writer.finish(error)) return fail(kExitOutput, error);
    {
        // A signal from here on arrives after the decision, and the run has ended.
        const SignalsHeld held;
        if (gStop != 0) {
            writer.discard();
            return fail(kExitInterrupted, "interrupted; no output written");
        }
        const bool published = writer.publish(error);
        gTemporaryPath[0] = '\0';
        if (!published) return fail(kExitOutput, error);
    }
    const double finishSeconds = std::chrono::duration<double>(Clock::now() - finishStarted).count();
    const double runSeconds = std::chrono::duration<double>(Clock::now() - runStarted).count();

    if (stats.nonFiniteSamples > 0)
        std::fprintf(stderr, "morvel-render: warning: the plug-in produced %lld non-finite samples, written as 0\n",
                     static_cast<long long>(stats.nonFiniteSamples));
    if (options.quiet) return kExitOk;

    const double duration = double(stats.frames) / options.sampleRate;
    std::string levels = "peak " + formatDb(stats.peakDb()) + ", RMS " + formatDb(stats.rmsDb());
    if (!std::isnan(stats.loudnessLufs)) levels += ", " + formatDb(stats.loudnessLufs, "LUFS");
    if (!std::isnan(stats.truePeakDb)) levels += ", true peak " + formatDb(stats.truePeakDb, "dBTP");
    if (stats.peak == 0.0f) levels += " (silent)";
    std::string notes;
    if (stats.clippedSamples > 0) notes += "; " + counted(stats.clippedSamples, "sample") + " clipped";
    if (droppedProgramChanges > 0)
        notes += "; " + counted(int64_t(droppedProgramChanges), "program change") + " in the file ignored";
    // How much longer the whole run took than the plug-in's own processing.
    std::string share;
    if (stats.pluginSeconds >= 0.001) {
        char percent[32];
        std::snprintf(percent, sizeof percent, " (+%.1f%%)", (runSeconds / stats.pluginSeconds - 1.0) * 100.0);
        share = percent;
    }
    std::printf("%s: %.2f s, %d Hz, %s stereo%s; %s%s; rendered in %.2f s (%.1fx real time), "
                "%.3f s of it inside the plug-in%s\n",
                options.output.c_str(), duration, options.sampleRate, audio::sampleFormatName(options.format),
                writer.wroteRf64() ? " RF64 (over 4 GiB)" : "", levels.c_str(), notes.c_str(), runSeconds,
                runSeconds > 0 ? duration / runSeconds : 0.0, stats.pluginSeconds, share.c_str());
    if (verbose)
        std::fprintf(stderr,
                     "timing: load and open %.3f s, render loop %.3f s (inside processReplacing %.3f s), "
                     "close and finish %.3f s, whole run %.3f s; %lld messages sent, %s\n",
                     loadSeconds, stats.renderSeconds, stats.pluginSeconds, finishSeconds, runSeconds,
                     static_cast<long long>(stats.messagesSent),
                     stats.endedOnSilence ? "tail ended on silence" : "tail ran to its end");
    return kExitOk;
}

}  // namespace
}  // namespace morvel::render

int main(int argc, char** argv) {
    // Memory runs out on absurd inputs or settings; the destructors on the way
    // out remove the temporary file.
    try {
        return morvel::render::run(argc, argv);
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "morvel-render: out of memory; no output written\n");
        return morvel::render::kExitFailure;
    }
}
