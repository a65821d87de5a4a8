#pragma once
// Text and clock helpers shared by the presets and the history. All reentrant, no locks.

#include <cstdint>
#include <string>

// Removes, wherever they stand, every byte above 0x7E and every control character (0x00 to 0x1F,
// 0x7F); with removeBlanks also every white-space character, which after the first two passes
// leaves only the blank 0x20. What remains keeps its order: 0x20 to 0x7E, or 0x21 to 0x7E.
void StripNonPrintable(std::string& text, bool removeBlanks);

// The file path of the loaded module (program or bundle) holding the address; empty when the
// dynamic loader knows no module there.
std::string ModulePathOfAddress(const void* address);

// Wall-clock milliseconds in 32-bit arithmetic: wraps every 2^32 ms (about 49.7 days). Compare
// two ticks by their unsigned difference. Follows the wall clock when it is set back.
uint32_t MillisecondClock();

// The tick MillisecondClock gives for a wall-clock time of seconds plus microseconds.
uint32_t MillisecondTick(int64_t seconds, int64_t microseconds);
