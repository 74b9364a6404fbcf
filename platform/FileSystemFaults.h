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
    // Names are bare names in folders (TFolder::Handle) that the file layer
    // holds.
    // Moves the finished file from over the target to, in one folder,
    // replacing it if it exists (on Windows keeping the replaced file's
    // attributes).
    bool (*Rename)(TFileHandle folder, const std::string& from, const std::string& to);
    // Moves the file from to to, in one folder, only if nothing has that
    // name; fails with EEXIST (ERROR_ALREADY_EXISTS) when something has. On
    // POSIX it fails with EINVAL or ENOSYS where the file system cannot do it.
    bool (*RenameNoReplace)(TFileHandle folder, const std::string& from, const std::string& to);
    // Gives the file existing, in existingFolder, a second name in folder (a
    // hard link; a symbolic link at existing is not followed); fails with
    // EEXIST (ERROR_ALREADY_EXISTS) when the name is taken.
    bool (*Link)(TFileHandle existingFolder, const std::string& existing, TFileHandle folder,
                 const std::string& name);
    // Moves the file from to the name to, in one folder, replacing whatever
    // has that name, a symbolic link included, as a name: how a backup takes
    // NAME~.
    bool (*ReplaceName)(TFileHandle folder, const std::string& from, const std::string& to);
    // Writes what the system holds in its cache for the file system of the
    // folder at path (POSIX: syncfs, or sync where there is none), or for
    // the file at path (Windows: FlushFileBuffers), to the disk.
    bool (*SyncToDisk)(const std::string& path);
    // Not a call of the system: BeginReplacement has the folder of the path
    // in hand (opened, or as its caller holds it) and has made nothing in it
    // yet. Fault tests put another folder in its place here.
    void (*FolderHeld)(const std::string& folder);
};
TFileSystemCalls& FileSystemCalls();

// Where the system offers temporary files without a name (Linux), file
// streams use them; tests turn this off to exercise the named fallback.
void UseUnnamedTemporaryFiles(bool use);
