#pragma once
// Whole-file reading and writing for the preset files.

#include <cstddef>
#include <string>
#include <vector>

// Writes the bytes to a new file beside path and renames it over path, so that a failed write
// leaves no partial file and keeps what was there. false when any step fails.
bool WriteFileAtomically(const std::string& path, const void* data, size_t size);

// Reads a whole regular file of at most maxBytes bytes; false when it cannot be opened or read,
// is not a regular file, or is larger.
bool ReadWholeFile(const std::string& path, std::vector<unsigned char>& bytes, size_t maxBytes);
