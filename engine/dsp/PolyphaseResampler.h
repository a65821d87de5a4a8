#pragma once
// Polyphase interpolator and decimator with fixed capacity: 8 phases of 64 taps.
// Design() runs on the main thread (it allocates the designer's scratch); the per-sample
// members below are allocation-free and run on the audio thread.
//
// Sub-sample order. With F = factor and h the designed taps, row p holds h[p], h[p + F], ...
// - Up-sampler: the zero-stuffed input z[Fn] = x[n] filtered by h gives, at offset p inside
//   frame n, y[Fn + p] = sum_k h[p + Fk] x[n - k]: row p's dot product. Phase output p is
//   therefore sub-sample p, and Next() hands them out in ascending order, phase 0 first.
// - Down-sampler: the filtered high-rate stream taken at the frame's last sub-sample is
//   sum_j h[j] w[Fn + F - 1 - j], so row r meets sub-sample F - 1 - r. Push() feeds sub-sample s
//   into row F - 1 - s: phase counts down from F - 1.
// The crossover and shapers between the two thus see each frame's sub-samples in time order.
// A linear up-down path cannot tell: reversing the order in both stages cancels there, while the
// shapers' harmonics would fold back into the audio band.

#include <cstdint>

// The rows below are sized by these.
constexpr int kResamplerMaxFactor = 8;
constexpr int kResamplerMaxTapsPerPhase = 64;

struct PolyphaseUpsampler // fixed capacity: nothing is allocated after construction
{
    int32_t phase = 0;               // state: the phase Next() hands out; Push() sets 0, steps up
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
        phase = 0;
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

    // Next high-rate sample of the frame: phase 0 first, factor - 1 last.
    double Next()
    {
        const double u = phaseOutputs[phase] * gain;
        phase = (phase == factor - 1) ? 0 : phase + 1;
        return u;
    }
};

struct PolyphaseDownsampler // fixed capacity: nothing is allocated after construction
{
    int32_t taps = 0;                // design: N after clamping and raising to a multiple of factor
    int32_t tapsPerPhase = 0;        // design: taps / factor, the used length of each row
    int32_t factor = 0;              // design: oversampling factor, 1 to 8
    int32_t phase = 0;               // state: row for the next sample; counts down from factor - 1
    double accumulator = 0.0;        // state: the host-rate output being built
    double coefficients[8][64] = {}; // design: row p holds taps p, p + factor, p + 2*factor, ...
    double history[8][64] = {};      // state: Design() keeps it, so audio in flight passes on

    PolyphaseDownsampler(int factor, double sampleRate, double cutoff, double unused, int window);

    // As PolyphaseUpsampler::Design; also clears the accumulator and sets phase to factor - 1.
    // Keeps history.
    void Design(int factor, double sampleRate, double cutoff, int taps, int window,
                double windowParameter);

    // One high-rate sample into the current row; the row's dot product joins the accumulator.
    // Sub-sample s of a frame lands in row factor - 1 - s.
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
        phase = (phase == 0) ? factor - 1 : phase - 1;
    }

    // The finished host-rate sample; the next frame starts from row factor - 1 and an empty sum.
    double TakeOutput()
    {
        const double out = accumulator;
        accumulator = 0.0;
        phase = factor - 1;
        return out;
    }
};
