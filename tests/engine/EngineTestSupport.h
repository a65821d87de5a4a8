#pragma once
// Shared helpers of the engine tests: a plug-in at a rate, parameter changes through the hook,
// block-wise rendering, test signals and a naive reference of the processing path written
// straight from its formulas (shift-register delay lines, one sub-sample at a time).

#include "core/Kestrovane.h"
#include "engine/ScopedAudioFpMode.h"
#include "engine/dsp/FirDesign.h"
#include "VoicingRows.h"

#include <cmath>
#include <memory>
#include <random>
#include <vector>

namespace enginetest
{
inline std::unique_ptr<Kestrovane> MakePlugin(double rate = 44100.0)
{
    std::unique_ptr<Kestrovane> plug(CreateKestrovane());
    // The rate is stored before the reset so that the reset runs with it in place.
    plug->StoreSampleRate(rate);
    plug->HandleReset();
    return plug;
}

inline void SetParam(Kestrovane& plug, int index, double value)
{
    // The value goes in before the hook is called, because the hook receives just the index.
    plug.GetParam(index)->SetClamped(value);
    plug.HandleParamChange(index);
}

// Both channels are expected to have the same length; the helpers take the frame count from left.
struct Stereo
{
    std::vector<double> left, right;
};

// Renders in blocks of blockFrames (the last may be shorter).
inline Stereo Render(Kestrovane& plug, const Stereo& in, int blockFrames)
{
    Stereo out{std::vector<double>(in.left.size()), std::vector<double>(in.left.size())};
    const int total = static_cast<int>(in.left.size());
    // blockFrames must be positive, or the loop would not advance. With 1100 frames and blocks of
    // 512, the blocks are 512, 512 and 76.
    for (int done = 0; done < total; done += blockFrames)
    {
        const int n = std::min(blockFrames, total - done);
        double* inputs[2] = {const_cast<double*>(in.left.data()) + done,
                             const_cast<double*>(in.right.data()) + done};
        double* outputs[2] = {out.left.data() + done, out.right.data() + done};
        plug.RenderBlock(inputs, outputs, n);
    }
    return out;
}

// Noise in bursts: loud, quiet, exact silence and a slow sine, so that the envelopes rise and
// fall, the clips engage and the tiny-sample rule is reached.
inline Stereo Programme(int frames, unsigned seed, double peak = 1.5)
{
    // A fixed seed repeats the signal within one build. The standard leaves the distribution's
    // algorithm open, so another library may give other values; tests should compare two renders,
    // not stored samples.
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> dist(-1.0, 1.0);
    Stereo s{std::vector<double>(frames), std::vector<double>(frames)};
    for (int i = 0; i < frames; ++i)
    {
        // Sections last 700 frames and the pattern repeats every 2800: frame 1500 falls in section
        // 2, which is silent, and frame 2800 is loud again.
        const int section = (i / 700) % 4;
        double gain = peak;
        if (section == 1)
            gain = peak * 0.02;
        else if (section == 2)
            gain = 0.0;
        const double sine = std::sin(i * 0.013) * (section == 3 ? peak : 0.0);
        s.left[i] = section == 3 ? sine : gain * dist(rng);
        // The right channel gets its own noise and level, so swapped or mixed channels show up in
        // a comparison.
        s.right[i] = section == 3 ? -0.5 * sine + 0.1 * dist(rng) : gain * dist(rng) * 0.7;
    }
    return s;
}

// The processing path by its formulas. The voicing's settings come from the typed rows at the
// plug-in's rate; gains, saturation, fade length, followers and the running state are copied in.
class ReferenceEngine
{
public:
    ReferenceEngine(const Kestrovane& plug, int voicingNumber)
        : voicing(SettingsForVoicing(voicingNumber, plug.SampleRate())), upTaps(72), downTaps(124),
          settings(&plug)
    {
        for (ShapeFunction& f : shape)
            f = voicing.shape;
        DesignLowpassFir(upTaps.data(), 72, kFirWindowKaiserBesselDerived, 0.51 / 4, 2.0);
        DesignLowpassFir(downTaps.data(), 124, kFirWindowKaiserBesselDerived, 0.465 / 4, 2.0);
        for (int c = 0; c < 2; ++c)
        {
            for (int k = 0; k < 18; ++k)
                x[c][k] = plug.upsamplers[c].history[0][k];
            for (int row = 0; row < 4; ++row)
                for (int k = 0; k < 31; ++k)
                    w[c][row][k] = plug.downsamplers[c].history[row][k];
            low[c] = plug.crossover[c].state;
        }
        for (int n = 0; n < 4; ++n)
        {
            envelope[n] = plug.shaperUnits[n].envelope;
            lastMagnitude[n] = plug.shaperUnits[n].lastMagnitude;
        }
        for (int n = 0; n < 8; ++n)
            follower[n] = n < 6 ? plug.envelopes[n].level : plug.envelopes[n].meanSquare;
        fadeActive = plug.fadeActive;
        fadeCounter = plug.fadeCounter;
    }

    void Process(const Stereo& in, Stereo& out)
    {
        const ScopedAudioFpMode mode;
        const Kestrovane& p = *settings;
        const double N0 = p.meterRate * p.fadeSeconds;
        const double N = std::min(std::max(N0, 1.0), p.meterRate);
        const int Ni = static_cast<int>(N);
        const double dLow = voicing.lowDrive * p.saturationAmount;
        const double dHigh = p.saturationAmount * voicing.highDrive;
        const double gOut = p.outputGain * voicing.makeupGain;
        out.left.assign(in.left.size(), 0.0);
        out.right.assign(in.left.size(), 0.0);
        for (size_t i = 0; i < in.left.size(); ++i)
        {
            const double input[2] = {in.left[i], in.right[i]};
            double phaseOut[2][4];
            for (int c = 0; c < 2; ++c)
            {
                for (int k = 17; k >= 1; --k)
                    x[c][k] = x[c][k - 1];
                x[c][0] = std::isfinite(input[c]) ? input[c] * p.inputGain : 0.0;
                for (int ph = 0; ph < 4; ++ph)
                {
                    double sum = 0.0;
                    for (int k = 0; k < 18; ++k)
                        sum += upTaps[ph + 4 * k] * x[c][k];
                    phaseOut[c][ph] = sum;
                }
            }
            // In time order: sub-sample s is the interpolated sample at offset s of the frame,
            // the textbook zero-stuffed filter's phase s, and it meets the decimator's taps
            // 3 - s, 7 - s, ... (row 3 - s) on its way to the frame's output.
            double frame[2] = {0.0, 0.0};
            for (int s = 0; s < 4; ++s)
            {
                double band[4];
                for (int c = 0; c < 2; ++c)
                {
                    const double u = phaseOut[c][s] * 4.0;
                    low[c] = voicing.crossoverB * u + voicing.crossoverA * low[c];
                    band[c] = low[c];
                    band[2 + c] = u - low[c];
                }
                double unitOut[4];
                for (int n = 0; n < 4; ++n)
                    unitOut[n] = Unit(n, band[n], n < 2 ? 10.0 : 8.0, n < 2 ? dLow : dHigh);
                for (int c = 0; c < 2; ++c)
                {
                    double mixed =
                        (unitOut[c] * voicing.lowLevel + unitOut[2 + c] * voicing.highLevel) * gOut;
                    mixed = mixed < -0.999 ? -0.999 : (mixed > 0.999 ? 0.999 : mixed);
                    const int row = 3 - s;
                    for (int k = 30; k >= 1; --k)
                        w[c][row][k] = w[c][row][k - 1];
                    w[c][row][0] = mixed;
                    double sum = 0.0;
                    for (int k = 0; k < 31; ++k)
                        sum += downTaps[row + 4 * k] * w[c][row][k];
                    frame[c] += sum;
                }
            }
            for (double& y : frame)
                y = y < -0.999 ? -0.999 : (y > 0.999 ? 0.999 : y);
            if (fadeActive)
            {
                const int c = std::min(std::max(fadeCounter, 0), Ni + 100);
                const double g = std::min(std::max((c + 1) / (N + 2.22045e-15), 0.0), 1.0);
                frame[0] *= g;
                frame[1] *= g;
                fadeCounter = c + 1;
                if (c >= Ni)
                {
                    fadeActive = false;
                    fadeCounter = 0;
                }
            }
            out.left[i] = frame[0];
            out.right[i] = frame[1];
            const double a = std::fabs(frame[0]);
            const double b = std::fabs(frame[1]);
            const double peakIn[6] = {a, b, a, b, b, a};
            for (int n = 0; n < 6; ++n)
            {
                const VU_Envelope& e = p.envelopes[n];
                const double coef = peakIn[n] > follower[n] ? e.attackCoef : e.releaseCoef;
                follower[n] = (follower[n] - peakIn[n]) * coef + peakIn[n];
                if (follower[n] < e.floor)
                    follower[n] = 0.0;
            }
            follower[6] = (follower[6] - a * a) * p.envelopes[6].averageCoef + a * a;
            follower[7] = (follower[7] - b * b) * p.envelopes[7].averageCoef + b * b;
        }
    }

    const VoicingSettings voicing;
    ShapeFunction shape[4];  // the units' curves: the voicing's, unless a test puts others in
    double follower[8] = {}; // levels 0 to 5, mean squares 6 and 7
    double low[2] = {};
    // Indexed by shaper unit: 0 and 1 are the low bands of left and right, 2 and 3 the high bands.
    double envelope[4] = {};
    double lastMagnitude[4] = {};
    bool fadeActive = false;
    int fadeCounter = 0;

private:
    double Unit(int n, double v, double scale, double drive)
    {
        const double mag = std::fabs(v);
        if (lastMagnitude[n] > mag || kShaperFloor > mag)
            envelope[n] = voicing.fall * envelope[n];
        else
            envelope[n] = (envelope[n] - 1.0) * voicing.rise + 1.0;
        if (envelope[n] < kShaperFloor)
            envelope[n] = 0.0;
        lastMagnitude[n] = mag;
        if (mag < 0x1p-54 || !std::isfinite(v))
        {
            lastMagnitude[n] = 0.0;
            return 0.0;
        }
        const double y = shape[n](v, voicing.k);
        const double m = (envelope[n] * scale + 0.1) * drive;
        return v * (1.0 - m) + y * m;
    }

    std::vector<double> upTaps, downTaps;
    // Borrowed, not copied: the plug-in must outlive this object, and Process sees the settings as
    // they are when it runs.
    const Kestrovane* settings;
    double x[2][18] = {};    // input frames, newest first
    double w[2][4][31] = {}; // per decimator row: the sub-samples it met, newest first
};

// The paths this processor runs.
inline std::vector<EnginePath> SupportedPaths()
{
    // The list depends on the processor, so a test that loops over it skips the paths this machine
    // lacks.
    std::vector<EnginePath> paths;
    for (EnginePath p :
         {EnginePath::Direct, EnginePath::Baseline, EnginePath::Avx2, EnginePath::Avx512})
        if (EnginePathSupported(p))
            paths.push_back(p);
    return paths;
}

inline const char* PathName(EnginePath p)
{
    switch (p)
    {
    case EnginePath::Direct:
        return "direct";
    case EnginePath::Baseline:
        return "baseline";
    case EnginePath::Avx2:
        return "avx2";
    case EnginePath::Avx512:
        return "avx512";
    }
    return "?";
}
} // namespace enginetest
