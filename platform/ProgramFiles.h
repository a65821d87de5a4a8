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
#include <vector>

class IPlugBase;

constexpr int kProgramHeaderBytes = 60;
constexpr int kBankHeaderBytes = 160;
constexpr int kProgramNameBytes = 28;
// No file of this plug-in comes near it; anything larger is refused unread.
constexpr size_t kMaxPresetFileBytes = size_t(16) << 20;

// The bytes IPlugBase::WriteProgramFile and WriteBankFile write.
std::vector<unsigned char> ProgramFileBytes(IPlugBase& plug);
std::vector<unsigned char> BankFileBytes(IPlugBase& plug);

// The readers behind IPlugBase::ReadProgramFile and ReadBankFile, on bytes already in memory:
// false when the header is not this plug-in's (or is cut short); nothing past size is read.
bool ReadProgramBytes(IPlugBase& plug, const unsigned char* bytes, size_t size);
bool ReadBankBytes(IPlugBase& plug, const unsigned char* bytes, size_t size);
