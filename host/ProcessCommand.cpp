#include "host/HostCommon.h"

#include <sndfile.h>

#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{
constexpr int kDefaultBlock = 512;

void PrintHelp()
{
    std::printf("usage: kestrovane process IN OUT [--block N]\n\n"
                "Renders IN (mono or stereo) through the effect into OUT.\n");
}
} // namespace

int RunProcess(const CommandLine& cl)
{
    if (cl.WantsHelp())
    {
        PrintHelp();
        return kExitOk;
    }
    std::vector<std::string> files;
    long block = kDefaultBlock;
    for (size_t i = 0; i < cl.args.size(); ++i)
    {
        const std::string& a = cl.args[i];
        if (a == "--block")
        {
            if (i + 1 >= cl.args.size() || !ParseInteger(cl.args[i + 1], block) || block < 1 || block > 65536)
            {
                ReportError("process", "--block needs a whole number of frames from 1 to 65536");
                return kExitUsage;
            }
            ++i;
        }
        else if (!a.empty() && a[0] == '-' && a.size() > 1)
        {
            ReportError("process", "unknown option '" + a + "'");
            return kExitUsage;
        }
        else
        {
            files.push_back(a);
        }
    }
    if (files.size() != 2)
    {
        ReportError("process", "needs an input and an output file (see 'kestrovane process --help')");
        return kExitUsage;
    }
    const std::string& inPath = files[0];
    const std::string& outPath = files[1];

    SF_INFO inInfo = {};
    SNDFILE* in = sf_open(inPath.c_str(), SFM_READ, &inInfo);
    if (!in)
    {
        ReportError("process", inPath + ": " + sf_strerror(nullptr));
        return kExitFailure;
    }
    if (inInfo.channels < 1 || inInfo.channels > 2)
    {
        sf_close(in);
        ReportError("process", inPath + ": " + std::to_string(inInfo.channels) +
                                   " channels; only mono and stereo files can be processed");
        return kExitFailure;
    }

    LoadedBundle bundle;
    std::string error;
    if (!bundle.Load(gBundlePath, error))
    {
        sf_close(in);
        ReportError("process", error);
        return kExitFailure;
    }
    CEffectType* type = bundle.TypeForChannels(inInfo.channels);
    ProcessPtr process(type ? type->CreateProcess() : nullptr);
    if (!process)
    {
        sf_close(in);
        ReportError("process", "the bundle has no effect type for " + std::to_string(inInfo.channels) + " channels");
        return kExitFailure;
    }
    process->SetHostCode(kHostCommandLine);
    process->SetSampleRate(inInfo.samplerate);
    process->SetMaxBlockSize(static_cast<int>(block));
    process->Initialize(inInfo.channels, inInfo.channels);

    SF_INFO outInfo = {};
    outInfo.samplerate = inInfo.samplerate;
    outInfo.channels = inInfo.channels;
    outInfo.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    const std::string tempPath = outPath + ".partial";
    SNDFILE* out = sf_open(tempPath.c_str(), SFM_WRITE, &outInfo);
    if (!out)
    {
        sf_close(in);
        ReportError("process", outPath + ": cannot be written (" + sf_strerror(nullptr) + ")");
        return kExitFailure;
    }

    const int channels = inInfo.channels;
    const size_t n = static_cast<size_t>(block);
    std::vector<float> interleaved(n * static_cast<size_t>(channels));
    std::vector<float> planarIn(n * 2), planarOut(n * 2);
    const float* inputs[2] = {planarIn.data(), planarIn.data() + n};
    float* outputs[2] = {planarOut.data(), planarOut.data() + n};
    bool ok = true;
    for (;;)
    {
        const sf_count_t got = sf_readf_float(in, interleaved.data(), static_cast<sf_count_t>(block));
        if (got <= 0)
            break;
        for (sf_count_t f = 0; f < got; ++f)
            for (int c = 0; c < channels; ++c)
                planarIn[static_cast<size_t>(c) * n + static_cast<size_t>(f)] =
                    interleaved[static_cast<size_t>(f) * static_cast<size_t>(channels) + static_cast<size_t>(c)];
        process->Render(inputs, outputs, static_cast<int>(got));
        for (sf_count_t f = 0; f < got; ++f)
            for (int c = 0; c < channels; ++c)
                interleaved[static_cast<size_t>(f) * static_cast<size_t>(channels) + static_cast<size_t>(c)] =
                    planarOut[static_cast<size_t>(c) * n + static_cast<size_t>(f)];
        if (sf_writef_float(out, interleaved.data(), got) != got)
        {
            ok = false;
            break;
        }
    }
    sf_close(in);
    if (sf_close(out) != 0)
        ok = false;
    if (!ok || std::rename(tempPath.c_str(), outPath.c_str()) != 0)
    {
        unlink(tempPath.c_str());
        ReportError("process", outPath + ": writing failed");
        return kExitFailure;
    }
    return kExitOk;
}
