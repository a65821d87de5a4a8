#pragma once
// Whole-file reading and replacing, shared by every file the plug-in and the host write or read:
// presets, states, audio renders and snapshots.

#include <cstddef>
#include <string>
#include <vector>

// Replaces one file as a whole. The new bytes go into a temporary in the target's folder (unnamed
// where the filesystem allows, so that not even a kill leaves it behind; else a hidden name of
// fixed length) that takes the target's name only in Commit. Until then the old file is
// untouched; a failure keeps it as it was.
//
// The target is the file a symbolic link names (the link stays), must be a regular file the user
// may write, and keeps its permission bits, extended attributes and access ACL (and owner, where
// permitted): no one gains access by the replacement. The replacement is a new file, so other
// hard links to the target keep the old content. A new file gets what the user's umask and the
// folder's default ACL allow.
class FileReplacement
{
public:
    FileReplacement() = default;
    ~FileReplacement(); // discards what was not committed
    FileReplacement(const FileReplacement&) = delete;
    FileReplacement& operator=(const FileReplacement&) = delete;

    // Checks the target and opens the temporary. false with Error() set when the target may not
    // be replaced ("is read-only", "is not a regular file"), its name is too long for its folder
    // or nothing can be created beside it ("cannot be written (cannot create a file in folder
    // F: Permission denied)").
    bool Open(const std::string& path);
    // The temporary's descriptor, open for reading and writing, for writers of their own that
    // read back what they wrote (libsndfile's header updates); -1 when not open.
    int Descriptor() const { return fd; }
    // Writes all of it; false with Error() set ("No space left on device").
    bool Write(const void* data, size_t size);
    // Flushes the temporary to disk and gives it the target's name.
    bool Commit();
    // Drops the temporary; the target stays as it was.
    void Discard();

    // The cause of the last failure, in words.
    const std::string& Error() const { return error; }

private:
    bool Fail(const std::string& cause);
    bool FailErrno(const char* what, int code);

    int fd = -1;
    bool unnamed = false;   // O_TMPFILE: the temporary has no name until Commit links it
    int folder = -1;        // the target's folder, open while a replacement is in progress
    std::string folderPath; // its path, for messages
    std::string targetName; // the regular file replaced (symbolic links followed), in folder
    std::string tempName;   // the temporary's name in folder while it has one
    int tempSlot = -1;      // its entry among the names removed on a fatal signal
    std::string error;
};

// Writes the bytes in place of path through a FileReplacement. false when any step fails, with
// the cause in *error when given; the old file is then untouched.
bool WriteFileAtomically(const std::string& path, const void* data, size_t size,
                         std::string* error = nullptr);

// Reads a whole regular file of at most maxBytes bytes, opening it once and never waiting on it (a
// FIFO or device is refused, not read). false with the cause in *error when given: "cannot be
// opened (...)", "is a folder", "is not a regular file", "is too large (N bytes, at most M)",
// "cannot be read (...)".
bool ReadWholeFile(const std::string& path, std::vector<unsigned char>& bytes, size_t maxBytes,
                   std::string* error = nullptr);

// Files no FileReplacement in this process may replace, by device and inode (links followed):
// what a host reads or writes itself while an editor it drives saves files. Open refuses them
// ("is a file this program is using"). owner: whoever holds the protection, until
// ReleaseProtectedFiles(owner). false when the path names no file (nothing to protect).
bool ProtectFromReplacement(const void* owner, const std::string& path);
void ReleaseProtectedFiles(const void* owner);

// Removes the named temporaries of replacements in progress. Async-signal-safe: a program's
// handler for SIGINT, SIGTERM and SIGHUP calls it before it exits, so an interrupted write leaves
// no file behind. Unnamed temporaries need nothing: the system drops them with the descriptor.
void RemovePendingTemporaries() noexcept;
