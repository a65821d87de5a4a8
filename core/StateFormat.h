#pragma once
// The instance state's markers. The state is, in the processor's byte order: the version double
// (10005.0), int32 1, one (parameter index, current range) int32 pair per range knob, the end
// marker twice, then one double per saved parameter (68 bytes with one range knob).
//
// Header-only, so that the command-line host checks files by the same layout without linking the
// plug-in.

#include <cstddef>
#include <cstdint>
#include <cstring>

// Ends the range entries; stands twice after them.
constexpr int32_t StateEndMarker = -8675309;
// A stored value within kKeepValueTolerance of this leaves its parameter unchanged on reading.
constexpr double KeepValueMarker = -8675309.0;
constexpr double kKeepValueTolerance = 2.22045e-12;

// Version doubles outside [kStateVersionLowest, kStateVersionBeyond) mean a state without header.
constexpr double kStateVersionLowest = 10005.0;
constexpr double kStateVersionBeyond = 20000.0;

// Fade-in after a state read.
constexpr double kStateReadFadeSeconds = 0.35;

// True when the size bytes hold a version double at start that lies in the header's window (a NaN
// does not).
inline bool StateHasHeader(const unsigned char* bytes, size_t size, size_t start)
{
    if (!bytes || start > size || size - start < sizeof(double))
        return false;
    double version = 0.0;
    std::memcpy(&version, bytes + start, sizeof version);
    return version >= kStateVersionLowest && version < kStateVersionBeyond;
}

// Where a read of the state at start ends when it reads valueCount values, walked as
// Kestrovane::ReadState walks it: without header four bytes skipped, with header the version,
// the format word and the range entries up to the first marker; -1 when the bytes run out first.
inline int64_t StateEnd(const unsigned char* bytes, size_t size, size_t start, int valueCount)
{
    if (!bytes || start > size || valueCount < 0)
        return -1;
    const bool header = StateHasHeader(bytes, size, start);
    size_t p = start + (header ? 12 : 4);
    if (header)
    {
        for (;;)
        {
            if (p > size || size - p < 8)
                return -1;
            int32_t param = 0, range = 0;
            std::memcpy(&param, bytes + p, 4);
            std::memcpy(&range, bytes + p + 4, 4);
            p += 8;
            if (param == StateEndMarker || range == StateEndMarker)
                break;
        }
    }
    const size_t values = 8 * static_cast<size_t>(valueCount);
    if (p > size || size - p < values)
        return -1;
    return static_cast<int64_t>(p + values);
}
