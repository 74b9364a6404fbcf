// The file system calls under the file streams, one implementation per system:
// FileSystemPosix.cpp and FileSystemWin32.cpp. Paths are UTF-8 on Windows
// (converted to UTF-16 at each call) and the file system's own bytes elsewhere.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#ifdef _WIN32
// UTF-16 text from the system as UTF-8, the form in which this layer takes
// paths and gives the system's messages.
std::string Narrow(const std::wstring& wide);
// A path as the system's wide calls take it: UTF-16, made absolute, with the
// \\?\ prefix where it is long. For the platform's other Windows back ends.
std::wstring SystemPath(const std::string& path);
// The system's words for an error code (GetLastError), in UTF-8 and without
// the full stop Windows ends them with.
std::string SystemReason(unsigned long error);
#endif

// The system's words for why this thread's last failed call failed (errno,
// or GetLastError on Windows), for the calls here documented to leave it.
std::string LastSystemReason();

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

// What a path names at one moment, for telling whether a file has changed
// since: equal states are the same file, of the same size, last written at
// the same time.
struct TFileState {
    bool Folder = false;
    std::int64_t Size = 0;
    // The last write's time in the system's units: nanoseconds on POSIX,
    // 100-nanosecond ticks on Windows.
    std::int64_t Modified = 0;
    std::uint64_t Volume = 0;    // the device or volume that holds the file
    std::uint64_t Identity = 0;  // the file's number there (inode, file index)

    bool operator==(const TFileState&) const = default;
};
// The state of what a path names, symbolic links followed; none when nothing
// is there or it cannot be looked at.
std::optional<TFileState> FileStateOf(const std::string& path);
// Whether a program holds a file open for writing, as far as the system
// tells, and whether the file can be read meanwhile.
enum class TWriterHold {
    // No program holds it open for writing; or the system cannot tell: the
    // file is missing or no regular file, or, on Linux, this program may not
    // take a lease on it (not its owner, or a file system without leases).
    None,
    // A program, this one included, holds it open for writing, and it can be
    // read meanwhile, as it stands: perhaps half written (Linux).
    Readable,
    // A program holds it open for writing, or keeps readers out, and
    // OpenFileForReading is refused until that program lets it go (Windows).
    Locked,
};
// Linux: a read lease, which the system refuses while any descriptor holds
// the file open for writing, taken and released at once. A writer that opens
// the file in that instant waits for the release (one that opens it without
// waiting, O_NONBLOCK, is refused), and this program is sent SIGURG, which the
// system discards unless the program handles it. Windows: an open for
// reading that shares the file with readers alone, as OpenFileForReading
// opens it, refused with a sharing violation. Other systems: None.
TWriterHold WriterHoldOf(const std::string& path);

// The machine's physical memory in bytes; 0 when the system does not tell.
std::int64_t PhysicalMemoryBytes();

enum class TStandardStream { Output, Error };
// Whether standard output or standard error is a terminal (a console on
// Windows) rather than a file, a pipe or the null device.
bool IsTerminal(TStandardStream stream);

// Which file or folder a path led to when it was looked at: equal identities
// are one file, however its path is spelled (links, "..", case).
struct TFileIdentity {
    std::uint64_t Volume = 0;    // the device or volume that holds it
    std::uint64_t Identity = 0;  // its number there (inode, file index)

    bool operator==(const TFileIdentity&) const = default;
};

// A folder held open. What is made through it (BeginReplacement, MakeFolder)
// goes into this folder and no other, wherever its path leads meanwhile: the
// folder renamed, and another folder, or a link to one, put in its place. On
// Windows it can be neither renamed nor removed while it is held.
class TFolder {
public:
    // Takes over the handle, which is closed with the object.
    TFolder(std::string path, TFileHandle handle, TFileIdentity identity)
        : FPath(std::move(path)), FHandle(handle), FIdentity(identity)
    {
    }
    ~TFolder() { CloseFile(FHandle); }
    TFolder(const TFolder&) = delete;
    TFolder& operator=(const TFolder&) = delete;

    const std::string& Path() const { return FPath; }  // as it was opened
    TFileHandle Handle() const { return FHandle; }
    const TFileIdentity& Identity() const { return FIdentity; }

private:
    std::string FPath;
    TFileHandle FHandle;
    TFileIdentity FIdentity;
};

// Opens the folder at path (empty: the current folder), following links on
// the way and at its end: a folder the user reaches through a link is the
// folder the link names. None when no folder can be opened there; then
// LastSystemReason says why.
std::shared_ptr<const TFolder> OpenFolder(const std::string& path);
// Opens the folder at below, a relative path of bare names (no "." or "..")
// inside from as held, following links as OpenFolder does; path is the
// folder's whole path, which it keeps. None when no folder can be opened
// there; then LastSystemReason says why.
std::shared_ptr<const TFolder> OpenFolder(const TFolder& from, const std::string& below, const std::string& path);
// Makes the folder at path in parent, the folder that holds it as the caller
// holds it, or takes the folder that has appeared there meanwhile; either is
// opened without following a link, so that a link put in its place is
// refused, never followed. Raises EFileStreamError "Cannot create folder
// <path>" with the system's reason (for a link: "Too many levels of symbolic
// links"; on Windows its own words for a link met).
std::shared_ptr<const TFolder> MakeFolder(const TFolder& parent, const std::string& path);

// How a finished file takes the target's place; the values and what each
// means for a caller are declared beside TFileStream in platform/Classes.h.
enum class TCommitMode;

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
// The folders are held (TFolder) from the start: the temporary file, the
// commit and the backup are made in them by name, never by a path that a
// folder put in their place meanwhile would lead elsewhere.
struct TReplacement {
    std::string Path;    // as the caller gave it, for messages and the backup's name
    std::string Target;  // the file that is replaced: Path with symbolic links resolved
    // The folder of Path, which holds the backup, and the folder of Target,
    // which holds the temporary file: one folder unless Path is a symbolic
    // link to a file in another.
    std::shared_ptr<const TFolder> PathFolder;
    std::shared_ptr<const TFolder> Folder;
    std::string TemporaryName;  // its name in Folder; empty while the temporary file has none
    TFileHandle Handle = NoFileHandle;
};

// Checks that the target may be written (a regular file that is not
// read-only, or nothing yet; a folder, a device, a pipe or a socket may not)
// and opens the temporary file. Raises EFCreateError naming the path, with
// the system's reason or "Not a regular file". With targetKnownMissing the
// caller has found nothing at the path and will commit with KeepExisting:
// the target is taken as missing, the path as it is, without a look. folder
// is the folder of path as the caller holds it, from the moment it made or
// found it (THeldFolders), so that a folder put in its place since changes
// nothing; without it the folder is opened here, following links.
TReplacement BeginReplacement(const std::string& path, bool targetKnownMissing = false,
                              std::shared_ptr<const TFolder> folder = nullptr);
// Writes every byte to the temporary file (a short write is continued with
// the rest). Raises EWriteError with the system's reason ("No space left on
// device", "File too large").
void WriteToFile(TFileHandle handle, const void* buffer, std::size_t count);
// Closes the temporary file and puts it in the target's place, keeping the
// target's permissions or attributes. What stands at the target is looked at
// only now, by the operation that puts the file in place:
// - Replace: the file takes the target's place in one rename. Returns true.
// - KeepExisting: the file takes the target's name only if nothing has it,
//   by an operation that refuses to replace (linking the unnamed file to the
//   name; renameat2 with RENAME_NOREPLACE, or link and unlink where the file
//   system lacks it; MoveFileExW without MOVEFILE_REPLACE_EXISTING). When
//   something has the name it is left untouched, the temporary file is
//   removed and the result is false.
// - Backup: as Replace, but an existing target first becomes
//   BackupFileName(Path): a second name for the target's file (a copy of its
//   bytes where the file system has no hard links), made beside it under a
//   hidden name and renamed over the backup's name, so that a symbolic link
//   there is replaced as a name and the file it named is never written.
//   Without a target no backup is made. Should the final rename fail, the
//   target is unchanged and the backup already holds its bytes.
// Before any of it, the folder of Path, looked up by its path, must still be
// the folder held: else the file is not put in place, so that a file reported
// in its place is where its path leads. Raises EFCreateError naming Path with
// SFolderReplaced when another folder (or a link to one) is there now, with
// the system's reason when none is.
// Raises EWriteError with the system's reason when closing fails;
// EFCreateError naming BackupFileName(Path) when the backup cannot be made;
// EFCreateError naming Path when the target is no longer a regular file or
// the file cannot take its place. Either way the temporary files are gone
// and the target is as it was.
bool CommitReplacement(TReplacement& replacement, TCommitMode mode);
// Closes and removes the temporary file.
void DiscardReplacement(TReplacement& replacement) noexcept;

// The file systems that a batch has written to, made durable together once
// it is done: a program that reports its files written may be followed by a
// power cut, and a file system writes its cache to the disk in its own time
// (half a minute or more). Syncing each file as it is written would cost a
// wait for the disk per file; syncing each file system once at the end costs
// one wait for all of them.
class TWrittenFileSystems {
public:
    TWrittenFileSystems();
    ~TWrittenFileSystems();
    TWrittenFileSystems(const TWrittenFileSystems&) = delete;
    TWrittenFileSystems& operator=(const TWrittenFileSystems&) = delete;

    // A file now in its place at path. Cheap for the files of a folder
    // noted already.
    void Note(const std::string& path);
    // Writes what the system holds for the noted files to their disks, each
    // file system once (Linux: syncfs on a folder of it; other POSIX systems:
    // sync; Windows, which syncs no volume without a privilege:
    // FlushFileBuffers on each file), and forgets the notes. Raises
    // EFileStreamError "Cannot write the file system of FOLDER to disk" (on
    // Windows "Cannot write FILE to disk") with the system's reason.
    void Sync();

private:
    struct TNotes;
    std::unique_ptr<TNotes> FNotes;
};

// Keeps the signals that end the program and remove its temporary files
// (SIGINT, SIGTERM, SIGHUP) away from the calling thread while it lives, and
// from every thread started meanwhile for that thread's whole life (a new
// thread starts with its starter's signal mask): a batch starts its workers
// so, and the signal is taken by the batch's own thread, which then writes
// and reports nothing more. Nothing on Windows, whose temporary files the
// system removes.
class TCleanupSignalsKeptAway {
public:
    TCleanupSignalsKeptAway();
    ~TCleanupSignalsKeptAway();
    TCleanupSignalsKeptAway(const TCleanupSignalsKeptAway&) = delete;
    TCleanupSignalsKeptAway& operator=(const TCleanupSignalsKeptAway&) = delete;

private:
    struct TSavedMask;
    std::unique_ptr<TSavedMask> FSaved;
};
