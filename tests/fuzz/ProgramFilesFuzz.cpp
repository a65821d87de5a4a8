// Outside bytes as program and bank files.
#include "FuzzSupport.h"

#include "platform/ProgramFiles.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 16))
        return 0;
    Kestrovane& plugin = fuzz::Plugin();
    ReadProgramBytes(plugin, data, size);
    ReadBankBytes(plugin, data, size);
    for (int i = 0; i < plugin.paramCount; ++i)
    {
        const IParam* p = plugin.GetParam(i);
        // The range test is negated so that NaN, which fails both comparisons, traps as well;
        // testing for value < minimum or value > maximum would let it through.
        if (!(p->value >= p->minimum && p->value <= p->maximum))
            __builtin_trap();
    }
    return 0;
}
