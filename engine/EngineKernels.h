#pragma once
// The vectorised block kernels of the saturation path and the per-block state they run on.
// The kernels exist three times, compiled for baseline x86-64, AVX2 and AVX-512; this header
// is all they share with the rest of the program, so it holds plain data only (no inline
// functions that an instruction-set-specific file could emit).

#include <cstdint>

// How a block is processed: frame by frame through the records' own steps, or by the kernels
// compiled for one instruction set. Direct and Baseline give the same samples bit for bit; the
// AVX2 and AVX-512 kernels fuse the filters' multiply-adds and stay within 1e-12 of them.
enum class EnginePath : int
{
    Direct = 0,   // the records' per-sample steps; also taken whenever the kernels do not apply
    Baseline = 1, // kernels for SSE2: every x86-64 processor
    Avx2 = 2,     // kernels for AVX2
    Avx512 = 3,   // kernels for AVX-512 F, VL, DQ, BW
};

// Curves the kernels evaluate in vector lanes; anything else goes through the unit's pointer.
enum EngineShapeKind : int32_t
{
    kEngineShapeGeneric = 0,
    kEngineShapeRationalA,
    kEngineShapeRationalB,
    kEngineShapeCubicSoftClip,
    kEngineShapeRootNormalised,
    kEngineShapeTangentBlend,
};

// Frames per pass; the work buffers hold this many frames behind kEnginePrefixFrames of history.
constexpr int kEngineChunkFrames = 128;
constexpr int kEnginePrefixFrames = 64;

// One block's worth of engine state in the kernels' layout. Lane 2*s + c of an eight-lane row is
// sub-sample s (0 to 3) of channel c (0 left, 1 right); lanes 0 to 3 of the unit rows are
// low L, low R, high L, high R. Filled from the records before a block and written back after it.
struct alignas(64) EngineKernelState
{
    // Filters: up row k holds tap s + 4k of channel c's up-sampler, down row k tap 3 - s + 4k of
    // its down-sampler (sub-sample s meets down-sampler row 3 - s); rows past a filter's length
    // are 0.
    alignas(64) double upCoefficients[kEnginePrefixFrames][8];
    alignas(64) double downCoefficients[kEnginePrefixFrames][8];
    int32_t upTaps = 0;   // rows used, the longer of the two channels
    int32_t downTaps = 0; // rows used
    alignas(64) double upGain[8];

    // Settings of the block.
    double inputGain = 1.0;
    alignas(16) double crossoverA[2] = {};
    alignas(16) double crossoverB[2] = {};
    alignas(32) double unitDrive[4] = {};         // dLow, dLow, dHigh, dHigh
    alignas(32) double unitEnvelopeScale[4] = {}; // 10, 10, 8, 8
    alignas(32) double unitLevel[4] = {};         // lowLevel, lowLevel, highLevel, highLevel
    double bandGain = 1.0;                        // outputGain * makeupGain
    int32_t shapeKind = kEngineShapeGeneric;
    double (*shapes[4])(double, double) = {};
    alignas(32) double shapeK[4] = {};
    alignas(32) double unitRise[4] = {};
    alignas(32) double unitFall[4] = {};
    alignas(32) double unitFloor[4] = {};
    bool riseNeedsFloor = true; // false when 1 - rise, rounded as in the block, is above the floor

    // Ramp: length N as a double, Ni, and the state.
    double fadeLength = 1.0;
    int32_t fadeLengthWhole = 1;
    bool fadeActive = false;
    int32_t fadeCounter = 0;

    // State carried between frames.
    alignas(16) double crossoverLow[2] = {};
    alignas(32) double unitLastMagnitude[4] = {};
    alignas(32) double unitEnvelope[4] = {};
    // Followers in member order; the averaging ones have attack = release = average, floor -inf.
    alignas(64) double followLevel[8];
    alignas(64) double followAttack[8];
    alignas(64) double followRelease[8];
    alignas(64) double followFloor[8];
    alignas(64) double lastPhaseSums[8]; // the last frame's phase sums, phase s in lane 2*s + c

    // Work buffers. x: gained input frames, each pair repeated over the four sub-sample lanes;
    // w: clipped band sums. Row kEnginePrefixFrames - 1 - k holds the frame k + 1 frames before
    // the chunk (before the first chunk: before the block; after the last one: the last frames).
    alignas(64) double x[kEnginePrefixFrames + kEngineChunkFrames][8];
    alignas(64) double u[kEngineChunkFrames][8];
    alignas(64) double w[kEnginePrefixFrames + kEngineChunkFrames][8];
};

// Runs frames (> 0) of the processing path: gain, up-sampling, crossover, shaper units, band sum,
// clip, down-sampling, clip, ramp and followers. The caller holds the audio floating-point mode.
namespace engine_baseline
{
void RenderSaturated(EngineKernelState& state, const double* inL, const double* inR, double* outL,
                     double* outR, int frames);
}
namespace engine_avx2
{
void RenderSaturated(EngineKernelState& state, const double* inL, const double* inR, double* outL,
                     double* outR, int frames);
}
namespace engine_avx512
{
void RenderSaturated(EngineKernelState& state, const double* inL, const double* inR, double* outL,
                     double* outR, int frames);
}

// Whether this processor (and its operating system) runs a path.
bool EnginePathSupported(EnginePath path);
// The kernels of the widest supported instruction set.
EnginePath BestEnginePath();
