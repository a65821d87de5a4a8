#pragma once
// The instance state's markers. The state is, in the processor's byte order: the version double
// (10005.0), int32 1, one (parameter index, current range) int32 pair per range knob, the end
// marker twice, then one double per saved parameter (68 bytes with one range knob).

#include <cstdint>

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
