// kestrovane process: renders an audio file through the effect the way a host does.
#include "host/HostCommon.h"
#include "host/PresetCommands.h"
#include "platform/SafeFile.h"

#include <sndfile.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{
constexpr int kDefaultBlock = 512;
constexpr int kMaxBlock = 65536;
constexpr int kFirstParamControl = 2; // host control N + 2 is parameter N
constexpr double kProgressAfterSeconds = 1.0;

void PrintHelp()
{
    std::printf(
        "usage: kestrovane process IN OUT [options]\n\n"
        "Renders IN (mono or stereo) through the effect into OUT, in the format its extension\n"
        "names (.wav, .aiff, .flac), at the rate and channel count of IN.\n\n"
        "  --in-gain DB               input gain, -24 to 24 dB (default 0)\n"
        "  --out-gain DB              output gain, -24 to 24 dB (default 0)\n"
        "  --saturation PCT           saturation depth, 0 to 100 %% (default 0)\n"
        "  --mode N                   voicing 0 to 5 (default 0)\n"
        "  --bypass on|off            the effect's own bypass (default off)\n"
        "  --block N                  frames per block, 1 to 65536 (default 512)\n"
        "  --no-latency-compensation  keep the effect's delay instead of lining OUT up with IN\n"
        "  --bits 16|24               integer samples (default: 32-bit float; 24 for FLAC)\n\n"
        "Values outside a parameter's range are clamped with a warning.\n");
    std::fputs(PresetOptionsHelp(), stdout); // presets
}

// One audio parameter as the host automates it.
struct ParamSetting
{
    const char* option;
    double value;
    bool given;
};

struct OutputFormat
{
    int major = 0;
    bool allowsFloat = false;
};

std::string LowerExtension(const std::string& path)
{
    const size_t slash = path.rfind('/');
    const size_t dot = path.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return "";
    std::string ext = path.substr(dot + 1);
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return ext;
}

bool FormatForPath(const std::string& path, OutputFormat& format)
{
    const std::string ext = LowerExtension(path);
    if (ext == "wav")
        format = {SF_FORMAT_WAV, true};
    else if (ext == "aiff" || ext == "aif")
        format = {SF_FORMAT_AIFF, true};
    else if (ext == "flac")
        format = {SF_FORMAT_FLAC, false};
    else
        return false;
    return true;
}

std::string FormatNumber(double v)
{
    char text[64];
    std::snprintf(text, sizeof text, "%g", v);
    return text;
}

// The output in a temporary beside OUT that replaces it only when everything succeeded.
class PendingOutput
{
public:
    ~PendingOutput()
    {
        if (file)
            sf_close(file);
    }

    bool Open(const std::string& outPath, SF_INFO& info, std::string& error)
    {
        if (!replacement.Open(outPath))
        {
            error = outPath + ": " + replacement.Error();
            return false;
        }
        // libsndfile leaves the descriptor open: the replacement still needs it to commit.
        file = sf_open_fd(replacement.Descriptor(), SFM_WRITE, &info, SF_FALSE);
        if (!file)
        {
            error = outPath + ": cannot be written (" + sf_strerror(nullptr) + ")";
            return false;
        }
        // Integer formats saturate rather than wrap for samples beyond full scale (bypass).
        sf_command(file, SFC_SET_CLIPPING, nullptr, SF_TRUE);
        // No PEAK chunk: it carries the time of writing, and equal renders give equal files.
        sf_command(file, SFC_SET_ADD_PEAK_CHUNK, nullptr, SF_FALSE);
        return true;
    }

    bool Write(const float* interleaved, sf_count_t frames)
    {
        return sf_writef_float(file, interleaved, frames) == frames;
    }

    bool Commit(const std::string& outPath, std::string& error)
    {
        const int closed = sf_close(file);
        file = nullptr;
        if (closed != 0)
        {
            error = outPath + ": writing failed (" + sf_error_number(closed) + ")";
            return false;
        }
        if (!replacement.Commit())
        {
            error = outPath + ": " + replacement.Error();
            return false;
        }
        return true;
    }

private:
    FileReplacement replacement;
    SNDFILE* file = nullptr;
};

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
        if (!onTerminal || total <= 0)
            return;
        const auto now = std::chrono::steady_clock::now();
        const double elapsed = std::chrono::duration<double>(now - start).count();
        if (elapsed < kProgressAfterSeconds || now - lastDraw < std::chrono::milliseconds(100))
            return;
        lastDraw = now;
        const double fraction =
            std::min(1.0, static_cast<double>(done) / static_cast<double>(total));
        const int width = 40;
        const int filled = static_cast<int>(fraction * width);
        std::fprintf(stderr, "\r[%s%s] %3d%%",
                     std::string(static_cast<size_t>(filled), '#').c_str(),
                     std::string(static_cast<size_t>(width - filled), ' ').c_str(),
                     static_cast<int>(fraction * 100.0));
        std::fflush(stderr);
        shown = true;
    }

    void Finish()
    {
        if (shown)
        {
            std::fprintf(stderr, "\r%s\r", std::string(48, ' ').c_str());
            std::fflush(stderr);
        }
    }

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

// Frames [from, to) of the planes into dst, channel by channel; returns their peak magnitude.
float Interleave(const float* const* planes, int channels, sf_count_t from, sf_count_t to,
                 float* dst)
{
    float peak = 0.0f;
    if (channels == 2)
    {
        const float* left = planes[0];
        const float* right = planes[1];
        for (sf_count_t f = from; f < to; ++f)
        {
            const float l = left[f];
            const float r = right[f];
            dst[0] = l;
            dst[1] = r;
            dst += 2;
            const float a = std::max(std::fabs(l), std::fabs(r));
            peak = a > peak ? a : peak;
        }
        return peak;
    }
    for (sf_count_t f = from; f < to; ++f)
    {
        const float v = planes[0][f];
        *dst++ = v;
        const float a = std::fabs(v);
        peak = a > peak ? a : peak;
    }
    return peak;
}

int UsageError(const std::string& message)
{
    ReportError("process", message);
    return kExitUsage;
}
} // namespace

int RunProcess(const CommandLine& commandLine)
{
    // -- presets: --load FILE / --factory NAME are taken out here and applied after the reset.
    CommandLine cl = commandLine;
    PresetOptions presetOptions;
    if (const int rc = TakePresetOptions("process", cl.args, presetOptions); rc != kExitOk)
        return rc;
    // -- end presets
    if (cl.WantsHelp())
    {
        PrintHelp();
        return kExitOk;
    }

    ParamSetting params[5] = {
        {"--in-gain", 0.0, false}, {"--out-gain", 0.0, false}, {"--saturation", 0.0, false},
        {"--bypass", 0.0, false},  {"--mode", 0.0, false},
    };
    std::vector<std::string> files;
    long block = kDefaultBlock;
    bool compensate = true;
    long bits = 0;
    for (size_t i = 0; i < cl.args.size(); ++i)
    {
        const std::string& a = cl.args[i];
        const bool hasValue = i + 1 < cl.args.size();
        if (a == "--block")
        {
            if (!hasValue || !ParseInteger(cl.args[i + 1], block) || block < 1 || block > kMaxBlock)
                return UsageError("--block needs a whole number of frames from 1 to 65536");
            ++i;
        }
        else if (a == "--bits")
        {
            if (!hasValue || !ParseInteger(cl.args[i + 1], bits) || (bits != 16 && bits != 24))
                return UsageError("--bits needs 16 or 24");
            ++i;
        }
        else if (a == "--bypass")
        {
            const std::string v = hasValue ? cl.args[i + 1] : "";
            if (v != "on" && v != "off")
                return UsageError("--bypass needs on or off");
            params[3].value = v == "on" ? 1.0 : 0.0;
            params[3].given = true;
            ++i;
        }
        else if (a == "--no-latency-compensation")
        {
            compensate = false;
        }
        else if (a == "--in-gain" || a == "--out-gain" || a == "--saturation" || a == "--mode")
        {
            ParamSetting& p = a == "--in-gain"      ? params[0]
                              : a == "--out-gain"   ? params[1]
                              : a == "--saturation" ? params[2]
                                                    : params[4];
            double v = 0.0;
            if (!hasValue || !ParseNumber(cl.args[i + 1], v))
                return UsageError(a + " needs a number" +
                                  (hasValue ? " (got '" + cl.args[i + 1] + "')" : ""));
            if (a == "--mode" && v != std::trunc(v))
                return UsageError("--mode needs a whole number from 0 to 5 (got '" +
                                  cl.args[i + 1] + "')");
            p.value = v;
            p.given = true;
            ++i;
        }
        else if (!a.empty() && a[0] == '-' && a.size() > 1)
        {
            return UsageError("unknown option '" + a + "'");
        }
        else
        {
            files.push_back(a);
        }
    }
    if (files.size() != 2)
        return UsageError("needs an input and an output file (see 'kestrovane process --help')");
    const std::string& inPath = files[0];
    const std::string& outPath = files[1];

    SF_INFO inInfo = {};
    SNDFILE* in = sf_open(inPath.c_str(), SFM_READ, &inInfo);
    if (!in)
    {
        ReportError("process", inPath + ": " + sf_strerror(nullptr));
        return kExitFailure;
    }
    struct InputCloser
    {
        SNDFILE* f;
        ~InputCloser() { sf_close(f); }
    } inCloser{in};
    if (inInfo.channels < 1 || inInfo.channels > 2)
    {
        ReportError("process", inPath + ": " + std::to_string(inInfo.channels) +
                                   " channels; only mono and stereo files can be processed");
        return kExitFailure;
    }
    OutputFormat format;
    if (!FormatForPath(outPath, format))
    {
        ReportError("process",
                    outPath + ": cannot be written: unknown format (use .wav, .aiff or .flac)");
        return kExitFailure;
    }

    LoadedBundle bundle;
    std::string error;
    if (!bundle.Load(gBundlePath, error))
    {
        ReportError("process", error);
        return kExitFailure;
    }
    const int channels = inInfo.channels;
    CEffectType* type = bundle.TypeForChannels(channels);
    ProcessPtr process(type ? type->CreateProcess() : nullptr);
    if (!process)
    {
        ReportError("process",
                    "the bundle has no effect type for " + std::to_string(channels) + " channels");
        return kExitFailure;
    }

    // As a host: identify, set the rate and the block size, initialise (which resets).
    process->SetHostCode(kHostCommandLine);
    process->SetSampleRate(inInfo.samplerate);
    process->SetMaxBlockSize(static_cast<int>(block));
    process->Initialize(channels, channels);
    // -- presets: the loaded setting replaces the defaults of the flags not given.
    if (const int rc = ApplyPresetOptions("process", *process, presetOptions); rc != kExitOk)
        return rc;
    // -- end presets

    // The five audio parameters through automation, in index order, defaults included.
    for (int index = 0; index < 5; ++index)
    {
        const int control = index + kFirstParamControl;
        const HostControlInfo info = process->ControlInfo(control);
        double v = params[index].given || !presetOptions.Any()
                       ? params[index].value
                       : process->ControlValue(control); // presets
        if (v < info.minimum || v > info.maximum)
        {
            const double clamped = std::clamp(v, info.minimum, info.maximum);
            std::fprintf(
                stderr, "kestrovane process: warning: %s %s is outside %s to %s; using %s\n",
                params[index].option, FormatNumber(v).c_str(), FormatNumber(info.minimum).c_str(),
                FormatNumber(info.maximum).c_str(), FormatNumber(clamped).c_str());
            v = clamped;
        }
        process->SetControlValue(control, v);
    }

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
        float* outputs[2] = {outPlanes[0], outPlanes[1]};
        process->Render(inputs, outputs, 0);
    }
    const int latency = compensate ? std::max(0, process->Latency()) : 0;

    SF_INFO outInfo = {};
    outInfo.samplerate = inInfo.samplerate;
    outInfo.channels = channels;
    int subtype = SF_FORMAT_FLOAT;
    if (bits == 16)
        subtype = SF_FORMAT_PCM_16;
    else if (bits == 24 || !format.allowsFloat)
        subtype = SF_FORMAT_PCM_24;
    outInfo.format = format.major | subtype;
    if (!sf_format_check(&outInfo))
    {
        ReportError("process", outPath + ": cannot be written in this format at " +
                                   std::to_string(inInfo.samplerate) + " Hz");
        return kExitFailure;
    }
    PendingOutput pending;
    if (!pending.Open(outPath, outInfo, error))
    {
        ReportError("process", error);
        return kExitFailure;
    }

    Progress progress(inInfo.frames);
    sf_count_t toDrop = latency;
    sf_count_t tailLeft = latency;
    sf_count_t framesRead = 0;
    sf_count_t framesWritten = 0;
    float peak = 0.0f;
    bool inputDone = false;
    for (;;)
    {
        sf_count_t got = 0;
        if (!inputDone)
        {
            got = sf_readf_float(in, interleaved.data(), static_cast<sf_count_t>(run));
            if (got < 0)
                got = 0;
            if (got == 0)
            {
                if (sf_error(in) != SF_ERR_NO_ERROR)
                {
                    ReportError("process", inPath + ": reading failed (" + sf_strerror(in) + ")");
                    return kExitFailure;
                }
                inputDone = true;
            }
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
        peak = std::max(peak, Interleave(outPlanes, channels, skip, got, interleaved.data()));
        if (keep > 0 && !pending.Write(interleaved.data(), keep))
        {
            progress.Finish();
            ReportError("process", outPath + ": writing failed (" + sf_strerror(nullptr) + ")");
            return kExitFailure;
        }
        framesWritten += keep;
        progress.Update(framesRead);
    }
    progress.Finish();
    if (!pending.Commit(outPath, error))
    {
        ReportError("process", error);
        return kExitFailure;
    }

    const double seconds = progress.Seconds();
    const double duration = static_cast<double>(framesWritten) / inInfo.samplerate;
    const std::string peakText =
        peak > 0.0f ? FormatNumber(std::round(20.0 * std::log10(peak) * 100.0) / 100.0) + " dBFS"
                    : std::string("-inf dBFS");
    char speed[32];
    std::snprintf(speed, sizeof speed, "%.1fx", seconds > 0.0 ? duration / seconds : 0.0);
    std::printf("%s: %.2f s, %d channel%s, %d Hz, %.2f s taken, %s real time, peak %s\n",
                outPath.c_str(), duration, channels, channels == 1 ? "" : "s", inInfo.samplerate,
                seconds, speed, peakText.c_str());
    return kExitOk;
}
