/*
 * Checks that ScopedAudioFpMode sets the SSE control register MXCSR for its lifetime and gives the
 * caller's mode back, also when an exception leaves the scope. The last test replaces the shaper
 * curves with a function that records the register from inside a rendered block.
 */
#include "EngineTestSupport.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <xmmintrin.h>

namespace
{
// A global, since a shaper curve is a plain function pointer and can carry no state of its own.
unsigned int seenMxcsr = 0;

double RecordingShape(double x, double)
{
    seenMxcsr = _mm_getcsr();
    return x;
}

// Restores the test's own mode whatever happens.
struct SavedMxcsr
{
    unsigned int value = _mm_getcsr();
    ~SavedMxcsr() { _mm_setcsr(value); }
};
} // namespace

TEST(ScopedAudioFpMode, HoldsTheAudioModeAndRestoresWithFlagsCleared)
{
    // Declared first, so it is destroyed last and undoes the changes even if the test stops early.
    const SavedMxcsr saved;
    const unsigned int caller = 0x1F80u | 0x21u; // default mode with two status flags raised
    _mm_setcsr(caller);
    {
        const ScopedAudioFpMode mode;
        // The low six bits are status flags and are masked off. 0xFFC0 is flush-to-zero, rounding
        // toward zero, the masked exceptions and denormals-are-zero.
        EXPECT_EQ(_mm_getcsr() & ~0x3Fu, 0xFFC0u);
    }
    EXPECT_EQ(_mm_getcsr(), caller & ~0x3Fu);
}

TEST(ScopedAudioFpMode, RestoresWhenAnExceptionPasses)
{
    const SavedMxcsr saved;
    _mm_setcsr(0x1F80u);
    try
    {
        const ScopedAudioFpMode mode;
        throw std::runtime_error("passing through");
    }
    catch (const std::runtime_error&)
    {
    }
    EXPECT_EQ(_mm_getcsr(), 0x1F80u);
}

TEST(ScopedAudioFpMode, RenderBlockRunsTheCurvesInTheAudioMode)
{
    const SavedMxcsr saved;
    for (EnginePath path : enginetest::SupportedPaths())
    {
        SCOPED_TRACE(enginetest::PathName(path));
        auto plug = enginetest::MakePlugin();
        plug->SelectEnginePath(path);
        enginetest::SetParam(*plug, kSaturation, 50.0);
        // Done after the set-up calls, because a voicing change would install its own curves
        // again.
        for (DynamicShaperUnit& unit : plug->shaperUnits)
            unit.shape = RecordingShape;
        // Zero cannot match the expected mode, so a path that never calls the curve fails.
        seenMxcsr = 0;
        _mm_setcsr(0x1F80u | 0x01u);
        enginetest::Render(*plug, enginetest::Programme(64, 1), 64);
        EXPECT_EQ(_mm_getcsr(), 0x1F80u);
        EXPECT_EQ(seenMxcsr & ~0x3Fu, 0xFFC0u);
    }
}
