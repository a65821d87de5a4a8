// Outside bytes as an instance state: read at every start the host or a file may give, handed
// over as a session chunk, and compared with the live setting.
#include "FuzzSupport.h"

#include <cstdint>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 16))
        return 0;
    Kestrovane& plugin = fuzz::Plugin();
    IPlugProcessRTAS& process = fuzz::Process();
    const WDL_HeapBuf bytes(data, static_cast<int>(size));

    const int start = size > 0 ? data[0] % 16 : 0;
    const int end = plugin.ReadState(bytes, start);
    if (end != -1 && (end < start || end > static_cast<int>(size)))
        __builtin_trap();

    // The same bytes behind a chunk header, as the host's set and compare requests send them.
    std::vector<unsigned char> record(kChunkHeaderSize + size);
    auto* chunk = reinterpret_cast<SFicPlugInChunk*>(record.data());
    chunk->fSize = static_cast<int32_t>(record.size());
    if (size > 0)
        std::memcpy(record.data() + kChunkHeaderSize, data, size);
    bool equal = false;
    process.CompareChunk(process.ChunkIdentifier(), chunk, &equal);
    process.SetChunk(process.ChunkIdentifier(), chunk);
    process.CompareChunk(process.ChunkIdentifier(), chunk, &equal);

    // Whatever was read, the instance writes a well-formed state and every value in its bounds.
    WDL_HeapBuf state;
    plugin.WriteState(state);
    if (state.GetSize() != 68)
        __builtin_trap();
    for (int i = 0; i < plugin.paramCount; ++i)
    {
        const IParam* p = plugin.GetParam(i);
        if (!(p->value >= p->minimum && p->value <= p->maximum))
            __builtin_trap();
    }
    return 0;
}
