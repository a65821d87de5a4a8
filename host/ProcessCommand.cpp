// kestrovane process: renders an audio file through the effect the way a host does.
#include "host/AudioFiles.h"
#include "host/AudioInput.h"
#include "host/CommandOptions.h"
#include "host/HostCommon.h"
#include "host/PresetCommands.h"
#include "host/SettingOptions.h"

#include <sndfile.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{
constexpr int kDefaultBlock = 512;
// This upper limit makes the later narrowing of the block size from long to int harmless.
constexpr int kMaxBlock = 65536;
constexpr double kProgressAfterSeconds = 1.0;

void PrintHelp()
{
    std::printf(
        "usage: kestrovane process IN OUT [options]\n\n"
        "Renders IN (mono or stereo, 1 to %d Hz) through the effect into OUT, in the format\n"
        "its extension names, at the rate and channel count of IN, with IN's text fields\n"
        "(title, artist, ...) where OUT's format holds them. IN may be - for standard input,\n"
        "read to its end (`ffmpeg -i in.m4a -f wav - | kestrovane process - out.wav`).\n"
        "Formats: %s.\n"
        "A .wav too large for a plain RIFF file (4 GiB) is written as RF64.\n\n"
        "  --in-gain DB               input gain, -24 to 24 dB (default 0)\n"
        "  --out-gain DB              output gain, -24 to 24 dB (default 0)\n"
        "  --saturation PCT           saturation depth, 0 to 100 %% (default 0)\n"
        "  --mode N                   voicing 0 to 5, or A to F as in the editor (default 0)\n"
        "  --bypass on|off            the effect's own bypass (default off)\n"
        "  --block N                  frames per block, 1 to 65536 (default 512)\n"
        "  --no-latency-compensation  keep the effect's delay instead of lining OUT up with IN\n"
        "  --bits 16|24               integer samples (default: 32-bit float where the format\n"
        "                             has it, else 24 or 16; none for Ogg, Opus and MP3)\n\n"
        "Values outside a parameter's range are clamped with a warning. The effect runs one\n"
        "second of silence before IN, so the file does not start with its fade-in.\n",
        kMaxInputSampleRate, OutputFormatList().c_str());
    std::fputs(PresetOptionsHelp(), stdout); // presets
}

// A progress bar on stderr, shown only on a terminal and only once a render runs for a while.
class Progress
{
public:
    explicit Progress(sf_count_t totalFrames)
        : total(totalFrames), onTerminal(isatty(STDERR_FILENO) == 1),
          start(std::chrono::steady_clock::now())
    {
    }

    void Update(sf_count_t done)
    {
        // No bar is drawn into a redirected stderr, nor when the length is unknown, as there would
        // be nothing to divide by.
        if (!onTerminal || total <= 0)
            return;
        const auto now = std::chrono::steady_clock::now();
        const double elapsed = std::chrono::duration<double>(now - start).count();
        // Two limits apply: nothing in the first second, and after that at most one drawing in 100
        // ms, so short runs do not spend their time on the terminal.
        if (elapsed < kProgressAfterSeconds || now - lastDraw < std::chrono::milliseconds(100))
            return;
        lastDraw = now;
        // Held at 1.0 because the total may be an estimate that the frames read exceed; a larger
        // fraction would make the padding below negative.
        const double fraction =
            std::min(1.0, static_cast<double>(done) / static_cast<double>(total));
        const int width = 40;
        // At half way 20 of the 40 cells are filled and the text says 50%. The leading carriage
        // return draws over the previous bar.
        const int filled = static_cast<int>(fraction * width);
        std::fprintf(stderr, "\r[%s%s] %3d%%",
                     std::string(static_cast<size_t>(filled), '#').c_str(),
                     std::string(static_cast<size_t>(width - filled), ' ').c_str(),
                     static_cast<int>(fraction * 100.0));
        std::fflush(stderr);
        shown = true;
    }

    // Has to run before another message goes to stderr, or that message would start on the bar's
    // line.
    void Finish()
    {
        if (shown)
        {
            // The bar takes 47 columns: two brackets, 40 cells, a space, three digits and the
            // percent sign. 48 blanks cover it, and the last carriage return puts the cursor back
            // at the start.
            std::fprintf(stderr, "\r%s\r", std::string(48, ' ').c_str());
            std::fflush(stderr);
        }
    }

    // Counts from construction. RunProcess creates the object after the warm-up and asks after
    // Commit, so loading and warm-up are left out and finishing the file is included.
    double Seconds() const
    {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }

private:
    sf_count_t total;
    bool onTerminal;
    bool shown = false;
    std::chrono::steady_clock::time_point start;
    std::chrono::steady_clock::time_point lastDraw{};
};

// What the output frames held so far.
struct OutputLevels
{
    float peak = 0.0f;        // of the finite samples, as written
    sf_count_t nonFinite = 0; // NaN and infinite samples
    sf_count_t limited = 0;   // finite samples beyond what the encoder takes
};

// How samples go to the output's encoder.
struct SampleRules
{
    bool keepNonFinite = false; // float output: NaN and infinity as they are
    float limit = 0.0f;         // larger magnitudes are written as +-limit; 0: none
};

// Frames [from, to) of the planes into dst, channel by channel, counted into levels.
// Non-finite samples (bypass copies them) are written as 0 unless the output keeps floats;
// finite ones beyond the encoder's limit are written at the limit.
template <int channels>
void Interleave(const float* const* planes, sf_count_t from, sf_count_t to, SampleRules rules,
                float* dst, OutputLevels& levels)
{
    float peak = levels.peak;
    sf_count_t nonFinite = 0, limited = 0;
    const float limit = rules.limit > 0.0f ? rules.limit : std::numeric_limits<float>::max();
    for (sf_count_t f = from; f < to; ++f)
        for (int c = 0; c < channels; ++c)
        {
            float v = planes[c][f];
            const float a = std::fabs(v);
            const bool finite = a <= std::numeric_limits<float>::max(); // false for NaN too
            const bool over = finite && a > limit;
            v = over ? std::copysign(limit, v) : v;
            const float written = over ? limit : a;
            peak = finite && written > peak ? written : peak;
            nonFinite += finite ? 0 : 1;
            limited += over ? 1 : 0;
            *dst++ = finite || rules.keepNonFinite ? v : 0.0f;
        }
    levels.peak = peak;
    levels.nonFinite += nonFinite;
    levels.limited += limited;
}

// "1 output sample is", "3 output samples are".
std::string SamplesAre(sf_count_t count)
{
    return std::to_string(count) + (count == 1 ? " output sample is" : " output samples are");
}

int UsageError(const std::string& message)
{
    ReportError("process", message);
    return kExitUsage;
}

int Failure(const std::string& message)
{
    ReportError("process", message);
    return kExitFailure;
}

// Renders frames of silence in blocks and discards them, so the effect's start-up and "Bypass"
// ramps are over before the file: a workstation's bounce runs through an instance that has
// been playing.
void WarmUp(CEffectProcess& process, sf_count_t frames, int block, float* const* inPlanes,
            float* const* outPlanes, size_t run)
{
    // Both planes are cleared whatever the channel count, as RunProcess allocates two even for
    // mono.
    std::fill(inPlanes[0], inPlanes[0] + run, 0.0f);
    std::fill(inPlanes[1], inPlanes[1] + run, 0.0f);
    const float* inputs[2] = {inPlanes[0], inPlanes[1]};
    for (sf_count_t done = 0; done < frames;)
    {
        // The last block may be shorter. 44100 frames in blocks of 512 are 86 full blocks and one
        // of 68. No block exceeds the planes, because run is at least one block, and the same
        // silence serves throughout.
        const int n = static_cast<int>(std::min<sf_count_t>(block, frames - done));
        process.Render(inputs, outPlanes, n);
        done += n;
    }
}
} // namespace

int RunProcess(const CommandLine& commandLine)
{
    const std::string command = "process";
    CommandOptions parser(command, PrintHelp);
    PresetOptions presetOptions;
    SettingOptions settings;
    std::string blockText, bitsText;
    bool noCompensation = false;
    std::vector<std::string> files;
    RegisterPresetOptions(parser, presetOptions); // presets
    settings.Register(parser);
    parser.Value("--block", blockText, "--block needs a whole number of frames from 1 to 65536");
    parser.Value("--bits", bitsText, "--bits needs 16 or 24");
    parser.Flag("--no-latency-compensation", noCompensation);
    parser.Files(files);
    if (const int rc = parser.Parse(commandLine.args); rc != CommandOptions::kParsed)
        return rc;
    if (const int rc = CheckPresetOptions(command, parser, presetOptions); rc != kExitOk)
        return rc;
    if (const int rc = settings.Check(command, parser); rc != kExitOk)
        return rc;
    long block = kDefaultBlock;
    if (parser.Given("--block") &&
        (!ParseInteger(blockText, block) || block < 1 || block > kMaxBlock))
        return UsageError("--block needs a whole number of frames from 1 to 65536 (got '" +
                          blockText + "')");
    long bits = 0;
    if (parser.Given("--bits") && (!ParseInteger(bitsText, bits) || (bits != 16 && bits != 24)))
        return UsageError("--bits needs 16 or 24 (got '" + bitsText + "')");
    if (files.size() != 2)
        return UsageError("needs an input and an output file (see 'kestrovane process --help')");
    const std::string& inPath = files[0];
    const std::string& outPath = files[1];
    const bool compensate = !noCompensation;

    // Files are compared as the system sees them, so a link or another spelling is caught too.
    if (inPath != "-" && SameFile(inPath, outPath))
        return Failure(outPath + ": is the input file; write the output to another name");
    if (!presetOptions.loadPath.empty() && SameFile(presetOptions.loadPath, outPath))
        return Failure(outPath + ": is the file --load reads; write the output to another name");
    const OutputFormat* format = OutputFormatForPath(outPath);
    if (!format)
        return Failure(outPath + ": cannot be written: unknown format (use one of " +
                       OutputFormatList() + ")");
    // A name that cannot be created fails now, not after the render.
    if (const std::string why = WhyNotWritable(outPath); !why.empty())
        return Failure(outPath + ": " + why);
    std::string error;

    AudioInput in;
    if (!in.Open(inPath, error))
        return Failure(inPath + ": " + error);
    if (in.IsFile(outPath)) // standard input redirected from OUT
        return Failure(outPath + ": is the input file; write the output to another name");
    const SF_INFO& inInfo = in.Info();
    if (inInfo.channels < 1 || inInfo.channels > 2)
        return Failure(inPath + ": " + std::to_string(inInfo.channels) +
                       " channels; only mono and stereo files can be processed");
    const int channels = inInfo.channels;

    LoadedBundle bundle;
    if (!bundle.Load(gBundlePath, error))
        return Failure(error);
    CEffectType* type = bundle.TypeForChannels(channels);
    ProcessPtr process(type ? type->CreateProcess() : nullptr);
    if (!process)
        return Failure("the bundle has no effect type for " + std::to_string(channels) +
                       " channels");

    // As a host: identify, set the rate and the block size, initialise (which resets).
    process->SetHostCode(kHostCommandLine);
    process->SetSampleRate(inInfo.samplerate);
    process->SetMaxBlockSize(static_cast<int>(block));
    process->Initialize(channels, channels);
    // -- presets: the loaded setting replaces the defaults of the flags not given.
    if (const int rc = ApplyPresetOptions(command, *process, presetOptions); rc != kExitOk)
        return rc;
    // -- end presets
    // The five audio parameters through automation, in index order, defaults included.
    settings.Apply(command, *process, true);

    // Files are read and written in runs of many blocks; the effect still sees --block frames.
    const size_t n = static_cast<size_t>(block);
    const size_t run = std::max<size_t>(n, (8192 / n) * n);
    std::vector<float> interleaved(run * static_cast<size_t>(channels));
    std::vector<float> planarIn(run * 2, 0.0f), planarOut(run * 2, 0.0f);
    float* const inPlanes[2] = {planarIn.data(), planarIn.data() + run};
    float* const outPlanes[2] = {planarOut.data(), planarOut.data() + run};

    // An empty block lets the effect report a latency changed by the parameters.
    {
        const float* inputs[2] = {inPlanes[0], inPlanes[1]};
        process->Render(inputs, outPlanes, 0);
    }
    const int latency = compensate ? std::max(0, process->Latency()) : 0;

    // The output must hold the whole render: refused now rather than after it, where the
    // length is known; else when the frames rendered no longer fit.
    const sf_count_t knownFrames = in.ExactFrames();
    const sf_count_t outFrames =
        knownFrames < 0 ? -1 : knownFrames + (compensate ? 0 : process->Latency());
    OutputPlan plan;
    if (!PlanOutput(*format, static_cast<int>(bits), channels, outFrames, plan, error) ||
        !CheckOutputRate(*format, plan, inInfo.samplerate, channels, error))
        return Failure(outPath + ": " + error);
    const int subtype = plan.format & SF_FORMAT_SUBMASK;
    SampleRules rules;
    rules.keepNonFinite = subtype == SF_FORMAT_FLOAT || subtype == SF_FORMAT_DOUBLE;
    rules.limit = SampleLimit(plan.format);

    // The time taken counts from here, the warm-up included.
    Progress progress(std::max<sf_count_t>(in.ExpectedFrames(), 0));
    WarmUp(*process, inInfo.samplerate, static_cast<int>(block), inPlanes, outPlanes, run);

    AudioWriter writer;
    if (!writer.Open(outPath, plan, inInfo.samplerate, channels, error))
        return Failure(outPath + ": " + error);
    CopyTextFields(in.File(), writer.File());

    sf_count_t toDrop = latency;
    sf_count_t tailLeft = latency;
    sf_count_t framesRead = 0;
    sf_count_t framesWritten = 0;
    OutputLevels levels;
    bool inputDone = false;
    for (;;)
    {
        sf_count_t got = 0;
        if (!inputDone)
        {
            got = in.Read(interleaved.data(), static_cast<sf_count_t>(run));
            inputDone = got == 0;
            const float* src = interleaved.data();
            if (channels == 2)
                for (sf_count_t f = 0; f < got; ++f, src += 2)
                {
                    inPlanes[0][f] = src[0];
                    inPlanes[1][f] = src[1];
                }
            else
                std::copy(src, src + got, inPlanes[0]);
            framesRead += got;
        }
        if (inputDone)
        {
            // Silence behind the file carries the delayed end out of the effect.
            got = std::min<sf_count_t>(tailLeft, static_cast<sf_count_t>(run));
            if (got == 0)
                break;
            tailLeft -= got;
            std::fill(planarIn.begin(), planarIn.end(), 0.0f);
        }

        for (sf_count_t done = 0; done < got; done += static_cast<sf_count_t>(n))
        {
            const int frames =
                static_cast<int>(std::min<sf_count_t>(static_cast<sf_count_t>(n), got - done));
            const float* inputs[2] = {inPlanes[0] + done, inPlanes[1] + done};
            float* outputs[2] = {outPlanes[0] + done, outPlanes[1] + done};
            process->Render(inputs, outputs, frames);
        }

        const sf_count_t skip = std::min(toDrop, got);
        toDrop -= skip;
        const sf_count_t keep = got - skip;
        if (channels == 2)
            Interleave<2>(outPlanes, skip, got, rules, interleaved.data(), levels);
        else
            Interleave<1>(outPlanes, skip, got, rules, interleaved.data(), levels);
        if (plan.maxFrames >= 0 && framesWritten + keep > plan.maxFrames)
        {
            progress.Finish();
            return Failure(outPath + ": " + format->name + " holds at most " +
                           std::to_string(plan.maxFrames) +
                           " frames of this kind; write .wav, .rf64, .w64 or .caf instead");
        }
        if (keep > 0 && !writer.Write(interleaved.data(), keep, error))
        {
            progress.Finish();
            return Failure(outPath + ": " + error);
        }
        framesWritten += keep;
        progress.Update(framesRead);
    }
    progress.Finish();

    const InputEnding ending = in.Finish(framesRead);
    if (ending.kind == InputEnding::kFailure)
        return Failure(inPath + ": " + ending.message);
    if (!writer.Commit(error))
        return Failure(outPath + ": " + error);
    if (ending.kind == InputEnding::kWarning)
        ReportWarning(command, inPath + ": " + ending.message);
    if (levels.nonFinite > 0)
        ReportWarning(command,
                      SamplesAre(levels.nonFinite) + " not finite (NaN or infinity); " +
                          (rules.keepNonFinite ? "kept as they are in the float output"
                                               : "written as 0, and left out of the peak"));
    if (levels.limited > 0)
    {
        char limitText[32];
        std::snprintf(limitText, sizeof limitText, "%g", double(rules.limit));
        ReportWarning(command, SamplesAre(levels.limited) + " beyond +-" + limitText +
                                   " (more than the " + format->name +
                                   " encoder takes); written as +-" + limitText);
    }

    const double seconds = progress.Seconds();
    const double duration = static_cast<double>(framesWritten) / inInfo.samplerate;
    char peakText[32] = "-inf dBFS";
    if (levels.peak > 0.0f)
        std::snprintf(peakText, sizeof peakText, "%g dBFS",
                      std::round(20.0 * std::log10(levels.peak) * 100.0) / 100.0);
    char speed[32];
    std::snprintf(speed, sizeof speed, "%.1fx", seconds > 0.0 ? duration / seconds : 0.0);
    std::printf("%s: %.2f s, %d channel%s, %d Hz, %.2f s taken, %s real time, peak %s\n",
                Escaped(outPath).c_str(), duration, channels, channels == 1 ? "" : "s",
                inInfo.samplerate, seconds, speed, peakText);
    return kExitOk;
}
