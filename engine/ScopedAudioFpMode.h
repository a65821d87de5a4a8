#pragma once
// The audio path's fixed floating-point mode, held for one block: every exception masked,
// denormals read as zero and flushed to zero, rounding toward zero. The caller's mode comes
// back on every exit, exceptions included, with the exception status flags cleared.

#if defined(__SSE__) || defined(__x86_64__) || defined(_M_X64)
#include <xmmintrin.h>

class ScopedAudioFpMode
{
public:
    static constexpr unsigned int kAudioMxcsr = 0xFFC0u;
    static constexpr unsigned int kStatusFlags = 0x3Fu;

    ScopedAudioFpMode() noexcept : saved(_mm_getcsr()) { _mm_setcsr(kAudioMxcsr); }
    ~ScopedAudioFpMode() noexcept { _mm_setcsr(saved & ~kStatusFlags); }
    ScopedAudioFpMode(const ScopedAudioFpMode&) = delete;
    ScopedAudioFpMode& operator=(const ScopedAudioFpMode&) = delete;

private:
    unsigned int saved;
};
#else
#include <cfenv>

// No SSE control register here: the nearest equivalent is rounding toward zero through <cfenv>
// (flush-to-zero has no portable switch; where the processor has one, such as AArch64's FPCR.FZ,
// it belongs here). Exceptions are masked by default on these targets.
class ScopedAudioFpMode
{
public:
    ScopedAudioFpMode() noexcept : savedRounding(std::fegetround())
    {
        std::fesetround(FE_TOWARDZERO);
    }
    ~ScopedAudioFpMode() noexcept
    {
        std::fesetround(savedRounding);
        std::feclearexcept(FE_ALL_EXCEPT);
    }
    ScopedAudioFpMode(const ScopedAudioFpMode&) = delete;
    ScopedAudioFpMode& operator=(const ScopedAudioFpMode&) = delete;

private:
    int savedRounding;
};
#endif
