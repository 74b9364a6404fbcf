// The seam through which fault tests make the file layer fail at a chosen
// step of a write or a commit. This header exists for those tests; the
// program itself never includes it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/FileSystem.h"

// The calls through which the file layer writes and commits. Each one that
// fails leaves the system's error code (errno, or GetLastError on Windows)
// saying why, as the real call does; the file layer reads the reason there.
struct TFileSystemCalls {
    // The number of bytes written, or -1 on an error.
    std::int64_t (*Write)(TFileHandle handle, const void* buffer, std::size_t count);
    // False when the system reports an error; the handle is released anyway.
    bool (*Close)(TFileHandle handle);
    // Moves the finished file at from over the target at to, replacing it if
    // it exists (on Windows keeping the replaced file's attributes).
    bool (*Rename)(const std::string& from, const std::string& to);
    // Moves the file at from to to only if nothing has that name; fails with
    // EEXIST (ERROR_ALREADY_EXISTS) when something has. On POSIX it fails
    // with EINVAL or ENOSYS where the file system cannot do it.
    bool (*RenameNoReplace)(const std::string& from, const std::string& to);
    // Gives the existing file a second name (a hard link), following a
    // symbolic link at existing; fails with EEXIST (ERROR_ALREADY_EXISTS)
    // when the name is taken.
    bool (*Link)(const std::string& existing, const std::string& name);
    // Moves the file at from to the name to, replacing whatever has that
    // name, a symbolic link included, as a name: how a backup takes NAME~.
    bool (*ReplaceName)(const std::string& from, const std::string& to);
    // Writes what the system holds in its cache for the file system of the
    // folder at path (POSIX: syncfs, or sync where there is none), or for
    // the file at path (Windows: FlushFileBuffers), to the disk.
    bool (*SyncToDisk)(const std::string& path);
};
TFileSystemCalls& FileSystemCalls();

// Where the system offers temporary files without a name (Linux), file
// streams use them; tests turn this off to exercise the named fallback.
void UseUnnamedTemporaryFiles(bool use);
