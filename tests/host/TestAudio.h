#pragma once
// Audio files for the host tests: written and read back with libsndfile, and `process` run on
// them.

#include "HostRun.h"

#include <sndfile.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

struct Audio
{
    int channels = 0;
    int rate = 0;
    int format = 0;
    std::vector<float> samples; // interleaved
    size_t Frames() const { return channels ? samples.size() / static_cast<size_t>(channels) : 0; }
};

// Interleaved sines, 441 Hz on the left and 661.5 Hz on the right.
inline std::vector<float> Sine(int channels, int frames, int rate, double amplitude = 0.5)
{
    std::vector<float> s(size_t(frames) * size_t(channels));
    for (int i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c)
            s[size_t(i * channels + c)] =
                float(amplitude * std::sin(2 * M_PI * (c == 0 ? 441.0 : 661.5) * i / rate));
    return s;
}

// Writes interleaved samples, with text fields (SF_STR_TITLE, ...) set before them and, for a
// coded format, a bitrate mode (SF_BITRATE_MODE_CONSTANT, ...; -1 keeps libsndfile's).
inline bool WriteAudio(const std::string& path, int channels, int rate, int format,
                       const std::vector<float>& samples,
                       const std::vector<std::pair<int, std::string>>& fields = {},
                       int bitrateMode = -1)
{
    SF_INFO info = {};
    info.samplerate = rate;
    info.channels = channels;
    info.format = format;
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!f)
        return false;
    for (const auto& [field, text] : fields)
        sf_set_string(f, field, text.c_str());
    if (bitrateMode >= 0)
        sf_command(f, SFC_SET_BITRATE_MODE, &bitrateMode, sizeof bitrateMode);
    const sf_count_t frames = static_cast<sf_count_t>(samples.size()) / channels;
    const bool ok = sf_writef_float(f, samples.data(), frames) == frames;
    return sf_close(f) == 0 && ok;
}

// Reads to the end of the file, whatever its header says; empty when it cannot be opened.
inline Audio ReadAudio(const std::string& path)
{
    Audio a;
    SF_INFO info = {};
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
    if (!f)
        return a;
    a.channels = info.channels;
    a.rate = info.samplerate;
    a.format = info.format;
    std::vector<float> block(4096 * static_cast<size_t>(info.channels));
    for (sf_count_t got; (got = sf_readf_float(f, block.data(), 4096)) > 0;)
        a.samples.insert(a.samples.end(), block.begin(), block.begin() + got * info.channels);
    sf_close(f);
    return a;
}

inline HostResult Process(const std::string& in, const std::string& out,
                          std::vector<std::string> extra = {})
{
    std::vector<std::string> args = {"process", in, out};
    args.insert(args.end(), extra.begin(), extra.end());
    return RunHost(args);
}
