// The file system calls under the file streams, one implementation per system:
// FileSystemPosix.cpp and FileSystemWin32.cpp. Paths are UTF-8 on Windows
// (converted to UTF-16 at each call) and the file system's own bytes elsewhere.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#ifdef _WIN32
// UTF-16 text from the system as UTF-8, the form in which this layer takes
// paths and gives the system's messages.
std::string Narrow(const std::wstring& wide);
#endif

// A file descriptor on POSIX systems, a HANDLE on Windows.
using TFileHandle = std::intptr_t;
inline constexpr TFileHandle NoFileHandle = -1;

struct TOpenedFile {
    TFileHandle Handle;
    std::int64_t Size;
};

// Opens an existing regular file for reading; other programs may read it
// meanwhile. Folders, devices and pipes are refused. Raises EFOpenError.
TOpenedFile OpenFileForReading(const std::string& path);
// Opens any file that is read from its start to its end, whose size may not
// be known: a regular file, a pipe, a device, a /proc file, a descriptor's
// /dev/fd name. Read it with ReadFromFile until that gives 0. Opening a
// named pipe waits for a writer. A folder is refused. Raises EFOpenError.
TFileHandle OpenFileForReadingToEnd(const std::string& path);
// Reads up to count bytes: the number read, 0 at the end of the file (of a
// pipe: once its writers have closed it), -1 on an error.
std::int64_t ReadFromFile(TFileHandle handle, void* buffer, std::size_t count);
// Moves the position of an opened file to the given offset from its start:
// false on an error.
bool SeekFile(TFileHandle handle, std::int64_t position);
void CloseFile(TFileHandle handle) noexcept;

enum class TStandardStream { Output, Error };
// Whether standard output or standard error is a terminal (a console on
// Windows) rather than a file, a pipe or the null device.
bool IsTerminal(TStandardStream stream);

// A new file on its way to replacing the one at a path. Its bytes go to a
// temporary file in the target's folder that takes the target's place only
// on CommitReplacement, so that a failed or interrupted write leaves an
// existing file exactly as it was and no temporary file behind:
// - on Linux the temporary file has no name until the commit (O_TMPFILE);
//   where the file system lacks that, it has a hidden name that a handler
//   for SIGINT, SIGTERM and SIGHUP removes before the signal ends the
//   program with its usual status;
// - on Windows the temporary file is marked for deletion until the commit,
//   so that the system removes it when the program ends in any way.
struct TReplacement {
    std::string Path;           // as the caller gave it, for messages
    std::string Target;         // the file that is replaced: Path with symbolic links resolved
    std::string TemporaryPath;  // empty while the temporary file has no name
    TFileHandle Handle = NoFileHandle;
};

// Checks that the target may be written (not a folder, not read-only) and
// opens the temporary file. Raises EFCreateError naming the path.
TReplacement BeginReplacement(const std::string& path);
// Closes the temporary file and puts it in the target's place, keeping the
// target's permissions or attributes. Raises EWriteError when closing fails
// and EFCreateError when the file cannot take the target's place; either
// way the temporary file is gone.
void CommitReplacement(TReplacement& replacement);
// Closes and removes the temporary file.
void DiscardReplacement(TReplacement& replacement) noexcept;

// Where the system offers temporary files without a name (Linux), file
// streams use them; tests turn this off to exercise the named fallback.
void UseUnnamedTemporaryFiles(bool use);

// The calls through which file streams write and commit. Fault tests replace
// them to make a write, a close or the final rename fail at a chosen moment.
struct TFileSystemCalls {
    // The number of bytes written, or -1 on an error.
    std::int64_t (*Write)(TFileHandle handle, const void* buffer, std::size_t count);
    // False when the system reports an error; the handle is released anyway.
    bool (*Close)(TFileHandle handle);
    // Moves the file at from over the file at to, replacing it if it exists.
    bool (*Rename)(const std::string& from, const std::string& to);
};
TFileSystemCalls& FileSystemCalls();
