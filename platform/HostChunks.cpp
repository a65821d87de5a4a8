#include "platform/IPlugRTAS.h"

#include <cassert>
#include <cstring>

// The host's session chunks: the platform's 56-byte header, whose first word is the total size,
// followed by the plug-in's state bytes.

namespace
{
unsigned char* ChunkData(SFicPlugInChunk* chunk)
{
    return reinterpret_cast<unsigned char*>(chunk) + kChunkHeaderSize;
}
const unsigned char* ChunkData(const SFicPlugInChunk* chunk)
{
    return reinterpret_cast<const unsigned char*>(chunk) + kChunkHeaderSize;
}
// Bytes behind the header as the header's size word tells; 0 for a size below the header's own.
int ChunkDataLength(const SFicPlugInChunk* chunk)
{
    return chunk->fSize > kChunkHeaderSize ? chunk->fSize - kChunkHeaderSize : 0;
}
} // namespace

int IPlugProcessRTAS::GetChunkSize(uint32_t chunkId, int32_t* size)
{
    if (chunkId != productCode)
        return kHostUnknownChunkError;
    assert(size && plug);
    if (!size || !plug)
        return kHostUnknownChunkError;
    WDL_HeapBuf state;
    plug->WriteState(state);
    *size = state.GetSize() + kChunkHeaderSize;
    return kHostNoError;
}

int IPlugProcessRTAS::GetChunk(uint32_t chunkId, SFicPlugInChunk* chunk)
{
    if (chunkId != productCode)
        return kHostUnknownChunkError;
    assert(chunk && plug);
    if (!chunk || !plug)
        return kHostUnknownChunkError;
    WDL_HeapBuf state;
    plug->WriteState(state);
    // The host sized the record through GetChunkSize; nothing between the two calls changes the
    // state's length, which depends only on the number of range knobs and parameters.
    std::memset(chunk, 0, kChunkHeaderSize);
    chunk->fSize = state.GetSize() + kChunkHeaderSize;
    chunk->fVersion = plug->VersionNumber(true);
    chunk->fManufacturerID = plug->MakerId();
    chunk->fProductID = plug->UniqueId();
    chunk->fPlugInID = plug->UniqueId();
    chunk->fChunkID = chunkId;
    std::strncpy(chunk->fName, plug->EffectName().c_str(), sizeof(chunk->fName) - 1);
    if (state.GetSize() > 0)
        std::memcpy(ChunkData(chunk), state.Get(), static_cast<size_t>(state.GetSize()));
    return kHostNoError;
}

int IPlugProcessRTAS::SetChunk(uint32_t chunkId, const SFicPlugInChunk* chunk)
{
    if (chunkId != productCode)
        return kHostUnknownChunkError;
    assert(chunk && plug);
    if (!chunk || !plug)
        return kHostUnknownChunkError;
    const WDL_HeapBuf state(ChunkData(chunk), ChunkDataLength(chunk));
    // The reader's position is not looked at: whatever it made of the bytes is what the host gets.
    plug->ReadState(state, 0);
    plug->SendAllValuesToHost();
    return kHostNoError;
}

int IPlugProcessRTAS::CompareChunk(uint32_t chunkId, const SFicPlugInChunk* chunk, bool* isEqual)
{
    if (chunkId != productCode)
        return kHostUnknownChunkError;
    assert(chunk && isEqual && plug);
    if (!chunk || !isEqual || !plug)
        return kHostUnknownChunkError;
    // The comparison reads as many bytes as a live state holds; a shorter chunk cannot match and
    // must not be read past its end.
    WDL_HeapBuf live;
    plug->WriteState(live);
    *isEqual = ChunkDataLength(chunk) >= live.GetSize() && plug->StateMatches(ChunkData(chunk));
    return kHostNoError;
}
