#pragma once
// Program (.fxp) and bank (.fxb) file layouts. Header integers are 32-bit big-endian, codes are
// their four characters in order; the opaque chunk starts with "tffp" and 00 00 01 00.
//
// Program: "CcnK", byte size (chunk size + 60, the whole file), "FPCh", 1, plug-in id, version,
// parameter count (the whole parameter list), 28-byte program name, chunk size, chunk. Reading
// also takes the plain form "FxCk": one big-endian normalised float per list entry after the name.
// Bank: "CcnK", byte size (chunk size + 160), "FBCh", 2, plug-in id, version, program count,
// current program, 124 zero bytes, chunk size, chunk (the framework's serialised presets).

#include <cstddef>
#include <cstdint>
#include <vector>

class IPlugBase;

constexpr int kProgramHeaderBytes = 60;
constexpr int kBankHeaderBytes = 160;
constexpr int kProgramNameBytes = 28;
// No file of this plug-in comes near it; anything larger is refused unread.
constexpr size_t kMaxPresetFileBytes = size_t(16) << 20;

// The opaque chunk of a program file: where it starts, its length and what its size word says.
// Header-only, so that the command-line host can tell why a file was refused.
struct ProgramChunk
{
    size_t offset = 0;
    size_t length = 0;
    int64_t claimed = 0; // the signed size word at offset 56
};
// false when the file is cut short: shorter than the header, or a size word that is negative or
// claims more bytes than follow it. The byte size at offset 4 is not used: writers differ on it.
inline bool FindProgramChunk(const unsigned char* bytes, size_t size, ProgramChunk& chunk)
{
    constexpr size_t kSizeOffset = kProgramHeaderBytes - 4;
    if (!bytes || size < static_cast<size_t>(kProgramHeaderBytes))
        return false;
    const unsigned char* w = bytes + kSizeOffset;
    chunk.claimed = static_cast<int32_t>((uint32_t(w[0]) << 24) | (uint32_t(w[1]) << 16) |
                                         (uint32_t(w[2]) << 8) | uint32_t(w[3]));
    chunk.offset = kProgramHeaderBytes;
    chunk.length = 0;
    if (chunk.claimed < 0 || static_cast<uint64_t>(chunk.claimed) > size - chunk.offset)
        return false;
    chunk.length = static_cast<size_t>(chunk.claimed);
    return true;
}
// The normalised values a plain ("FxCk") program file holds after its name.
inline size_t PlainProgramValues(size_t size)
{
    constexpr size_t kFirst = kProgramHeaderBytes - 4;
    return size < kFirst ? 0 : (size - kFirst) / 4;
}

// The bytes IPlugBase::WriteProgramFile and WriteBankFile write.
std::vector<unsigned char> ProgramFileBytes(IPlugBase& plug);
std::vector<unsigned char> BankFileBytes(IPlugBase& plug);

// The readers behind IPlugBase::ReadProgramFile and ReadBankFile, on bytes already in memory:
// false when the header is not this plug-in's or the file is cut short (a program's chunk beyond
// the file, a state the reader would run out of, a plain form with a value missing); a refused
// file is not read at all. Nothing past size is read.
bool ReadProgramBytes(IPlugBase& plug, const unsigned char* bytes, size_t size);
bool ReadBankBytes(IPlugBase& plug, const unsigned char* bytes, size_t size);
