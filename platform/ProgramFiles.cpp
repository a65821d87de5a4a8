/*
 * Turns a plug-in's state into program and bank file bytes and reads such bytes back. Writing
 * builds the whole image in memory, header first and then the prefixed chunk, before
 * WriteFileAtomically touches the disk. Reading goes the other way: ReadWholeFile loads the file
 * under a size cap, the header is matched against the plug-in, and only then are a program's
 * values applied. A successful read ends with SendAllValuesToHost, while a refused one returns
 * false before any value is applied.
 */
#include "platform/ProgramFiles.h"

#include "platform/IPlugBase.h"
#include "platform/SafeFile.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <mutex>
#include <string>

namespace
{
constexpr uint32_t kChunkMagic = MakeCode('C', 'c', 'n', 'K');
constexpr uint32_t kOpaqueProgram = MakeCode('F', 'P', 'C', 'h');
constexpr uint32_t kPlainProgram = MakeCode('F', 'x', 'C', 'k');
constexpr uint32_t kOpaqueBank = MakeCode('F', 'B', 'C', 'h');
constexpr unsigned char kChunkPrefix[8] = {'t', 'f', 'f', 'p', 0x00, 0x00, 0x01, 0x00};

void PutBigEndian(std::vector<unsigned char>& out, uint32_t v)
{
    out.push_back(static_cast<unsigned char>(v >> 24));
    out.push_back(static_cast<unsigned char>(v >> 16));
    out.push_back(static_cast<unsigned char>(v >> 8));
    out.push_back(static_cast<unsigned char>(v));
}

// The caller must have checked that four bytes can be read at p. Each byte is widened to unsigned
// before shifting, since a top byte of 0x80 or more would overflow a signed int.
uint32_t BigEndianAt(const unsigned char* p)
{
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

// The size word counts the 8 prefix bytes as well as the payload, so a payload of 100 bytes is
// announced as 108. FindProgramChunk relies on this to tell where a program's chunk ends.
void AppendChunk(std::vector<unsigned char>& out, const WDL_HeapBuf& payload)
{
    PutBigEndian(out, static_cast<uint32_t>(payload.GetSize() + 8));
    out.insert(out.end(), kChunkPrefix, kChunkPrefix + 8);
    out.insert(out.end(), payload.Get(), payload.Get() + payload.GetSize());
}
} // namespace

std::vector<unsigned char> ProgramFileBytes(IPlugBase& plug)
{
    WDL_HeapBuf state;
    plug.WriteState(state);
    std::vector<unsigned char> out;
    out.reserve(static_cast<size_t>(kProgramHeaderBytes + 8 + state.GetSize()));
    PutBigEndian(out, kChunkMagic);
    // For a state of 100 bytes this is 100 + 8 + 60 = 168, the length of the whole file: the 60
    // already includes the chunk's own size word.
    PutBigEndian(out, static_cast<uint32_t>(state.GetSize() + 8 + kProgramHeaderBytes));
    PutBigEndian(out, kOpaqueProgram);
    PutBigEndian(out, 1);
    PutBigEndian(out, plug.UniqueId());
    PutBigEndian(out, static_cast<uint32_t>(plug.VersionNumber(true)));
    PutBigEndian(out, static_cast<uint32_t>(plug.NParams()));
    unsigned char name[kProgramNameBytes] = {};
    const std::string presetName = plug.CurrentPresetName();
    // At most 27 bytes are copied into the zeroed field, so a longer name is cut and the last byte
    // stays a terminator.
    std::memcpy(name, presetName.data(), std::min(presetName.size(), sizeof(name) - 1));
    out.insert(out.end(), name, name + sizeof(name));
    AppendChunk(out, state);
    return out;
}

std::vector<unsigned char> BankFileBytes(IPlugBase& plug)
{
    WDL_HeapBuf presets;
    plug.SerializePresets(presets);
    std::vector<unsigned char> out;
    out.reserve(static_cast<size_t>(kBankHeaderBytes + 8 + presets.GetSize()));
    PutBigEndian(out, kChunkMagic);
    PutBigEndian(out, static_cast<uint32_t>(presets.GetSize() + 8 + kBankHeaderBytes));
    PutBigEndian(out, kOpaqueBank);
    PutBigEndian(out, 2);
    PutBigEndian(out, plug.UniqueId());
    PutBigEndian(out, static_cast<uint32_t>(plug.VersionNumber(true)));
    PutBigEndian(out, static_cast<uint32_t>(plug.NPresets()));
    PutBigEndian(out, static_cast<uint32_t>(plug.CurrentPresetIdx()));
    // Eight words and these zeros make 32 + 124 = 156 bytes, which puts the chunk's size word last
    // in the 160-byte header.
    out.insert(out.end(), 124, 0);
    AppendChunk(out, presets);
    return out;
}

bool ReadProgramBytes(IPlugBase& plug, const unsigned char* bytes, size_t size)
{
    // 56 bytes cover every header word read below; the opaque form needs 60, which
    // FindProgramChunk checks itself.
    if (!bytes || size < static_cast<size_t>(kProgramHeaderBytes - 4))
        return false;
    const uint32_t form = BigEndianAt(bytes + 8);
    if (BigEndianAt(bytes) != kChunkMagic || BigEndianAt(bytes + 12) != 1 ||
        BigEndianAt(bytes + 16) != plug.UniqueId() ||
        BigEndianAt(bytes + 24) != static_cast<uint32_t>(plug.NParams()))
        return false;
    if (form == kOpaqueProgram)
    {
        ProgramChunk span;
        if (!FindProgramChunk(bytes, size, span) || span.length > kMaxPresetFileBytes)
            return false;
        const WDL_HeapBuf chunk(bytes + span.offset, static_cast<int>(span.length));
        // Skips the 8-byte prefix that AppendChunk writes; a chunk without it is read from its
        // first byte.
        const bool prefixed =
            chunk.GetSize() >= 4 && std::memcmp(chunk.Get(), kChunkPrefix, 4) == 0;
        const int start = prefixed ? 8 : 0;
        // A state cut short would load a value of 0 where it ends and leave the rest: refused.
        if (plug.StateReadEnd(chunk, start) < 0)
            return false;
        // Whatever the reader makes of a complete state, a matching header counts as success.
        plug.ReadState(chunk, start);
    }
    else if (form == kPlainProgram)
    {
        // One normalised big-endian float per entry of the parameter list, after the name. Only
        // the saved parameters take theirs: a setting never moves the command parameters.
        const size_t first = kProgramHeaderBytes - 4;
        // The division rounds down, so a partly present float does not count: 10 parameters need
        // 56 + 40 = 96 bytes, and 95 give 39 / 4 = 9 and are refused.
        if (PlainProgramValues(size) < static_cast<size_t>(plug.NParams()))
            return false;
        std::lock_guard<std::recursive_mutex> lock(plug.pluginMutex);
        for (int i = 0; i < plug.paramCount && i < plug.NParams(); ++i)
        {
            const float normalised =
                std::bit_cast<float>(BigEndianAt(bytes + first + 4 * size_t(i)));
            // A NaN or infinity leaves that parameter at its current value, and the rest still
            // load.
            if (std::isfinite(normalised))
                plug.GetParam(i)->ApplyNormalised(normalised);
        }
    }
    else
    {
        return false;
    }
    plug.SendAllValuesToHost();
    return true;
}

bool ReadBankBytes(IPlugBase& plug, const unsigned char* bytes, size_t size)
{
    if (!bytes || size < static_cast<size_t>(kBankHeaderBytes) ||
        BigEndianAt(bytes) != kChunkMagic || BigEndianAt(bytes + 8) != kOpaqueBank ||
        BigEndianAt(bytes + 16) != plug.UniqueId())
        return false;
    // The bank carries the framework's preset list. The framework keeps no preset slots once a
    // process holds the instance, so there is nothing to restore from it.
    plug.SendAllValuesToHost();
    return true;
}

bool IPlugBase::WriteProgramFile(const char* path)
{
    if (!path || !*path)
        return false;
    const std::vector<unsigned char> bytes = ProgramFileBytes(*this);
    return WriteFileAtomically(path, bytes.data(), bytes.size());
}

bool IPlugBase::ReadProgramFile(const char* path)
{
    std::vector<unsigned char> bytes;
    if (!path || !*path || !ReadWholeFile(path, bytes, kMaxPresetFileBytes))
        return false;
    return ReadProgramBytes(*this, bytes.data(), bytes.size());
}

bool IPlugBase::WriteBankFile(const char* path)
{
    if (!path || !*path)
        return false;
    const std::vector<unsigned char> bytes = BankFileBytes(*this);
    return WriteFileAtomically(path, bytes.data(), bytes.size());
}

bool IPlugBase::ReadBankFile(const char* path)
{
    std::vector<unsigned char> bytes;
    if (!path || !*path || !ReadWholeFile(path, bytes, kMaxPresetFileBytes))
        return false;
    return ReadBankBytes(*this, bytes.data(), bytes.size());
}
