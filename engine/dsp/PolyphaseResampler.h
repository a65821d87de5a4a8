#pragma once
// Polyphase interpolator and decimator with fixed capacity: 8 phases of 64 taps.
// Design() runs on the main thread (it allocates the designer's scratch); the per-sample
// members below are allocation-free and run on the audio thread.

#include <cstdint>

// The rows below are sized by these.
constexpr int kResamplerMaxFactor = 8;
constexpr int kResamplerMaxTapsPerPhase = 64;

struct PolyphaseUpsampler // fixed capacity: nothing is allocated after construction
{
    int32_t phase = 0;               // state: counts down from factor - 1, one step per sub-sample
    int32_t taps = 0;                // design: N after clamping and raising to a multiple of factor
    int32_t tapsPerPhase = 0;        // design: taps / factor, the used length of each row
    int32_t factor = 0;              // design: oversampling factor, 1 to 8
    double gain = 0.0;               // design: applied to every phase output; equals the factor
    double phaseOutputs[8] = {};     // state: the outputs of the current host sample, one per phase
    double coefficients[8][64] = {}; // design: row p holds taps p, p + factor, p + 2*factor, ...
    double history[8][64] = {};      // state: Design() keeps it, so audio in flight passes on

    // The sample rate and the unused real are accepted for the record's signature only.
    PolyphaseUpsampler(int factor, double sampleRate, double cutoff, double unused, int window);

    // cutoff: cycles per high-rate sample, clamped to [0, 0.5]; taps clamped to [8, 504] and
    // raised to a multiple of the factor. Keeps history and phaseOutputs.
    void Design(int factor, double sampleRate, double cutoff, int taps, int window,
                double windowParameter);

    // One host-rate sample in: every row's delay line moves up one cell and takes x, and
    // each phase output is its row's dot product.
    void Push(double x)
    {
        phase = factor - 1;
        for (int p = 0; p < factor; ++p)
        {
            double* row = history[p];
            for (int k = tapsPerPhase - 1; k >= 1; --k)
                row[k] = row[k - 1];
            row[0] = x;
            double sum = 0.0;
            for (int k = 0; k < tapsPerPhase; ++k)
                sum += coefficients[p][k] * row[k];
            phaseOutputs[p] = sum;
        }
    }

    // Next high-rate sample: phases in descending order, factor - 1 first.
    double Next()
    {
        const double u = phaseOutputs[phase] * gain;
        phase = (phase == 0) ? factor - 1 : phase - 1;
        return u;
    }
};

struct PolyphaseDownsampler // fixed capacity: nothing is allocated after construction
{
    int32_t taps = 0;                // design: N after clamping and raising to a multiple of factor
    int32_t tapsPerPhase = 0;        // design: taps / factor, the used length of each row
    int32_t factor = 0;              // design: oversampling factor, 1 to 8
    int32_t phase = 0;               // state: row that takes the next high-rate sample
    double accumulator = 0.0;        // state: the host-rate output being built
    double coefficients[8][64] = {}; // design: row p holds taps p, p + factor, p + 2*factor, ...
    double history[8][64] = {};      // state: Design() keeps it, so audio in flight passes on

    PolyphaseDownsampler(int factor, double sampleRate, double cutoff, double unused, int window);

    // As PolyphaseUpsampler::Design; also clears phase and accumulator. Keeps history.
    void Design(int factor, double sampleRate, double cutoff, int taps, int window,
                double windowParameter);

    // One high-rate sample into the current row; the row's dot product joins the accumulator.
    void Push(double w)
    {
        double* row = history[phase];
        for (int k = tapsPerPhase - 1; k >= 1; --k)
            row[k] = row[k - 1];
        row[0] = w;
        double sum = 0.0;
        for (int k = 0; k < tapsPerPhase; ++k)
            sum += coefficients[phase][k] * row[k];
        accumulator += sum;
        phase = (phase == factor - 1) ? 0 : phase + 1;
    }

    // The finished host-rate sample; the next frame starts from row 0 and an empty sum.
    double TakeOutput()
    {
        const double out = accumulator;
        accumulator = 0.0;
        phase = 0;
        return out;
    }
};
