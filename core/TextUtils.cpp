#include "core/TextUtils.h"

#include <algorithm>
#include <dlfcn.h>
#include <sys/time.h>

void StripNonPrintable(std::string& text, bool removeBlanks)
{
    // The three passes of the POSIX classification collapse into one byte test: what survives
    // is printable ASCII, without the blank when blanks go too.
    const unsigned char lowest = removeBlanks ? 0x21 : 0x20;
    text.erase(std::remove_if(text.begin(), text.end(),
                              [lowest](char c)
                              {
                                  const auto b = static_cast<unsigned char>(c);
                                  return b < lowest || b > 0x7E;
                              }),
               text.end());
}

std::string ModulePathOfAddress(const void* address)
{
    Dl_info info{};
    if (!address || dladdr(address, &info) == 0 || !info.dli_fname)
        return std::string();
    return std::string(info.dli_fname);
}

uint32_t MillisecondTick(int64_t seconds, int64_t microseconds)
{
    // Unsigned arithmetic wraps modulo 2^32 without overflow.
    return static_cast<uint32_t>(seconds) * 1000u + static_cast<uint32_t>(microseconds / 1000);
}

uint32_t MillisecondClock()
{
    timeval now{};
    gettimeofday(&now, nullptr);
    return MillisecondTick(now.tv_sec, now.tv_usec);
}
