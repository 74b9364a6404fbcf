// The file layer on POSIX systems.
#include "platform/FileSystem.h"
#include "platform/FileSystemFaults.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <system_error>
#include <unordered_set>
#include <utility>
#include <vector>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/Classes.h"
#include "platform/SysUtils.h"

namespace {

// The system's words for an error number ("No such file or directory").
std::string SystemReason(int error) { return std::generic_category().message(error); }

// Why a path that exists is no file to read or replace.
std::string NotARegularFileReason(mode_t mode) { return S_ISDIR(mode) ? SystemReason(EISDIR) : "Not a regular file"; }

// The one place each kind of failure is raised, with the reason of the system
// call that just failed unless another one is given.
[[noreturn]] void RaiseOpenError(const std::string& path, std::string reason = SystemReason(errno))
{
    throw EFOpenError(path, std::move(reason));
}

[[noreturn]] void RaiseCreateError(const std::string& path, std::string reason = SystemReason(errno))
{
    throw EFCreateError(path, std::move(reason));
}

[[noreturn]] void RaiseWriteError(std::string reason = SystemReason(errno)) { throw EWriteError(std::move(reason)); }

// ---- The calls that fault tests can replace -----------------------------

constexpr std::size_t MaxTransfer = std::size_t{1} << 30;

std::int64_t WriteSome(TFileHandle handle, const void* buffer, std::size_t count)
{
    for (;;) {
        const ssize_t put = ::write(static_cast<int>(handle), buffer, std::min(count, MaxTransfer));
        if (put >= 0 || errno != EINTR) return put;
    }
}

bool CloseChecked(TFileHandle handle) { return ::close(static_cast<int>(handle)) == 0; }

bool RenameFile(TFileHandle folder, const std::string& from, const std::string& to)
{
    const int at = static_cast<int>(folder);
    return ::renameat(at, from.c_str(), at, to.c_str()) == 0;
}

bool SyncFileSystemOf(const std::string& folder)
{
#ifdef __linux__
    const int handle = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (handle < 0) return false;
    const bool synced = ::syncfs(handle) == 0;
    const int reason = errno;
    ::close(handle);
    errno = reason;
    return synced;
#else
    (void)folder;
    ::sync();
    return true;
#endif
}

bool RenameFileNoReplace(TFileHandle folder, const std::string& from, const std::string& to)
{
#ifdef RENAME_NOREPLACE
    const int at = static_cast<int>(folder);
    return ::renameat2(at, from.c_str(), at, to.c_str(), RENAME_NOREPLACE) == 0;
#else
    (void)folder;
    (void)from;
    (void)to;
    errno = ENOSYS;
    return false;
#endif
}

bool LinkFile(TFileHandle existingFolder, const std::string& existing, TFileHandle folder, const std::string& name)
{
    return ::linkat(static_cast<int>(existingFolder), existing.c_str(), static_cast<int>(folder), name.c_str(), 0) == 0;
}

void NothingToDo(const std::string&) {}

// Every byte, or false with errno saying why.
bool WriteAll(TFileHandle handle, const void* buffer, std::size_t count)
{
    const auto* bytes = static_cast<const char*>(buffer);
    while (count > 0) {
        const std::int64_t put = FileSystemCalls().Write(handle, bytes, count);
        if (put <= 0) return false;
        bytes += put;
        count -= static_cast<std::size_t>(put);
    }
    return true;
}

// Closes a descriptor when it goes out of scope, keeping errno as it was.
class TDescriptor {
public:
    explicit TDescriptor(int handle) : FHandle(handle) {}
    ~TDescriptor()
    {
        if (FHandle < 0) return;
        const int saved = errno;
        ::close(FHandle);
        errno = saved;
    }
    TDescriptor(const TDescriptor&) = delete;
    TDescriptor& operator=(const TDescriptor&) = delete;
    int Get() const { return FHandle; }

private:
    int FHandle;
};

// ---- Temporary files that a signal must not leave behind ----------------
//
// The handler may only make async-signal-safe calls, so the names live in a
// fixed table of plain character arrays, each beside the descriptor of the
// folder that holds it (unlinkat); each slot's state says whether its name
// is complete. A name that does not fit, or a table that is full, only loses
// this protection, never the file. The folder stays open while its slot is in
// use: a TReplacement forgets its names before its folders close.

// A batch of several jobs holds a temporary file for each file in flight
// (up to four times 64), and a backup's hidden name besides.
constexpr std::size_t TemporarySlots = 272;
constexpr std::size_t TemporaryNameRoom = 32;

enum TSlotState : int { SlotFree, SlotFilling, SlotInUse };

struct TTemporarySlot {
    std::atomic<int> State{SlotFree};
    int Folder = -1;
    char Name[TemporaryNameRoom]{};
};
static_assert(std::atomic<int>::is_always_lock_free, "the signal handler reads the slots");

// Set up at compile time (zeroed memory, untouched until used), not by code
// run at start-up that would touch every slot's page.
constinit TTemporarySlot TemporaryFiles[TemporarySlots];

constexpr int CleanupSignals[] = {SIGINT, SIGTERM, SIGHUP};

// A name goes into the table before the file gets it, and the thread that
// gives it counts itself here until the file has it (or has not): the
// handler, which may run on another thread meanwhile, waits for the count to
// fall to 0 before it removes the names, so that no name made while it runs
// is missed. A thread that would begin a name once the handler has started
// waits for the end instead.
std::atomic<int> NamesInTheMaking{0};
std::atomic<bool> Ending{false};
static_assert(std::atomic<bool>::is_always_lock_free, "the signal handler sets the flag");

extern "C" void RemoveTemporaryFilesAndDie(int signal)
{
    Ending.store(true);
    // A name is made by a link or an open: a millisecond or so. A thread
    // stopped in the middle of one is given up on after a second.
    for (int waited = 0; NamesInTheMaking.load() > 0 && waited < 1000; ++waited) {
        const timespec pause{0, 1'000'000};
        ::nanosleep(&pause, nullptr);
    }
    for (TTemporarySlot& slot : TemporaryFiles) {
        if (slot.State.load() == SlotInUse) ::unlinkat(slot.Folder, slot.Name, 0);
    }
    // The handler was installed with SA_RESETHAND: the signal, raised again,
    // takes its default action once the handler returns, so that the program
    // ends as it would have without it (status 128 + signal in a shell).
    ::raise(signal);
}

// Installed once, for each signal whose action is still the default one: a
// signal the program ignores (nohup) or handles itself stays as it is.
void InstallCleanupHandlers()
{
    static std::once_flag installed;
    std::call_once(installed, [] {
        for (const int signal : CleanupSignals) {
            struct sigaction current {};
            if (::sigaction(signal, nullptr, &current) != 0 || current.sa_handler != SIG_DFL) continue;
            struct sigaction action {};
            action.sa_handler = &RemoveTemporaryFilesAndDie;
            sigemptyset(&action.sa_mask);
            action.sa_flags = SA_RESETHAND;
            ::sigaction(signal, &action, nullptr);
        }
    });
}

// Keeps the cleanup signals away from this thread while a temporary file
// comes into being and its name into the table, so that its own handler
// never runs between the two (TNameInTheMaking keeps the other threads'
// handlers away).
class TCleanupSignalsBlocked {
public:
    TCleanupSignalsBlocked()
    {
        sigset_t blocked;
        sigemptyset(&blocked);
        for (const int signal : CleanupSignals) sigaddset(&blocked, signal);
        pthread_sigmask(SIG_BLOCK, &blocked, &FSaved);
    }
    ~TCleanupSignalsBlocked() { pthread_sigmask(SIG_SETMASK, &FSaved, nullptr); }
    TCleanupSignalsBlocked(const TCleanupSignalsBlocked&) = delete;
    TCleanupSignalsBlocked& operator=(const TCleanupSignalsBlocked&) = delete;

private:
    sigset_t FSaved;
};

void RememberTemporaryFile(const TFolder& folder, const std::string& name)
{
    InstallCleanupHandlers();
    if (name.size() >= TemporaryNameRoom) return;
    for (TTemporarySlot& slot : TemporaryFiles) {
        int expected = SlotFree;
        if (!slot.State.compare_exchange_strong(expected, SlotFilling)) continue;
        slot.Folder = static_cast<int>(folder.Handle());
        std::memcpy(slot.Name, name.c_str(), name.size() + 1);
        slot.State.store(SlotInUse);
        return;
    }
}

void ForgetTemporaryFile(const TFolder& folder, const std::string& name) noexcept
{
    for (TTemporarySlot& slot : TemporaryFiles) {
        if (slot.State.load() == SlotInUse && slot.Folder == folder.Handle() && name == slot.Name) {
            slot.State.store(SlotFree);
            return;
        }
    }
}

// This thread is giving a file a hidden name (see NamesInTheMaking). Once the
// handler has begun on another thread, no name is begun: the thread waits,
// its signals held back, for the program to end.
class TNameInTheMaking {
public:
    TNameInTheMaking()
    {
        NamesInTheMaking.fetch_add(1);
        if (!Ending.load()) return;
        NamesInTheMaking.fetch_sub(1);
        for (;;) ::pause();
    }
    ~TNameInTheMaking() { NamesInTheMaking.fetch_sub(1); }
    TNameInTheMaking(const TNameInTheMaking&) = delete;
    TNameInTheMaking& operator=(const TNameInTheMaking&) = delete;
};

// ---- Folders ------------------------------------------------------------

// Opened for nothing but naming what is in them: Linux's O_PATH, POSIX's
// O_SEARCH, else for reading. A folder that may be entered but not listed
// is opened all the same where the system has either.
#if defined(O_PATH)
constexpr int FolderAccess = O_PATH;
#elif defined(O_SEARCH)
constexpr int FolderAccess = O_SEARCH;
#else
constexpr int FolderAccess = O_RDONLY;
#endif
constexpr int FolderFlags = FolderAccess | O_DIRECTORY | O_CLOEXEC;

TFileIdentity IdentityOf(const struct stat& info)
{
    return {static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
}

// The opened folder held, or none (the descriptor closed, errno saying why)
// when it cannot be looked at or is no folder.
std::shared_ptr<const TFolder> HoldFolder(int handle, std::string path)
{
    if (handle < 0) return nullptr;
    struct stat info {};
    const bool examined = ::fstat(handle, &info) == 0;
    if (!examined || !S_ISDIR(info.st_mode)) {
        if (examined) errno = ENOTDIR;
        const TDescriptor closed(handle);
        return nullptr;
    }
    try {
        return std::make_shared<const TFolder>(std::move(path), handle, IdentityOf(info));
    } catch (...) {
        ::close(handle);
        throw;
    }
}

std::string FolderOf(const std::string& path)
{
    const std::string folder = ExtractFilePath(path);
    return folder.empty() ? "./" : folder;
}

// ---- Replacing a file ---------------------------------------------------

constexpr mode_t AnyWriteBit = S_IWUSR | S_IWGRP | S_IWOTH;

std::atomic<bool> UnnamedTemporaries{true};

// The umask can only be read by setting it, which would change it for a
// moment under every other thread: it is read once, while the program starts
// on one thread.
mode_t ReadUmask()
{
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return mask;
}

const mode_t ProcessUmask = ReadUmask();

// Permissions for a file made anew: what open(2) would give under the umask.
mode_t NewFileMode() { return 0666 & ~ProcessUmask; }

std::string TargetName(const TReplacement& replacement) { return ExtractFileName(replacement.Target); }

// Checks that the target, as fstatat described it (a call that failed with
// errno set is nothing there), may be written and returns the permissions
// that the finished file should carry: those of the file it replaces, if
// any. A file without any write bit counts as read-only even for a user whom
// the system would let write it, as it would on a desktop that honours the
// attribute.
mode_t CheckWritableTarget(const TReplacement& replacement, bool found, const struct stat& info)
{
    const std::string& path = replacement.Path;
    if (!found) {
        if (errno == ENOENT) return NewFileMode();
        RaiseCreateError(path);
    }
    if (!S_ISREG(info.st_mode)) RaiseCreateError(path, NotARegularFileReason(info.st_mode));
    if ((info.st_mode & AnyWriteBit) == 0) RaiseCreateError(path, SystemReason(EACCES));
    const std::string name = ExtractFileName(path);
    if (::faccessat(static_cast<int>(replacement.PathFolder->Handle()), name.c_str(), W_OK, 0) != 0) {
        RaiseCreateError(path);
    }
    return info.st_mode & 07777;
}

// Finds the file that writing to Path changes, and the folder that holds it,
// and returns the permissions it keeps: a symbolic link is followed to the
// file it names, so that the finished file replaces that file and the link
// stays a link, as it would if the file were written in place. Anything but
// a link is looked at once, in the folder held.
mode_t ExamineWriteTarget(TReplacement& replacement)
{
    const std::string& path = replacement.Path;
    const int folder = static_cast<int>(replacement.PathFolder->Handle());
    const std::string name = ExtractFileName(path);
    struct stat info {};
    const bool found = ::fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0;
    if (!found || !S_ISLNK(info.st_mode)) {
        replacement.Target = path;
        replacement.Folder = replacement.PathFolder;
        return CheckWritableTarget(replacement, found, info);
    }
    const bool targetFound = ::fstatat(folder, name.c_str(), &info, 0) == 0;
    const mode_t permissions = CheckWritableTarget(replacement, targetFound, info);
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (resolved == nullptr) RaiseCreateError(path);
    std::string target(resolved);
    std::free(resolved);
    replacement.Folder = OpenFolder(FolderOf(target));
    if (!replacement.Folder) RaiseCreateError(path);
    // The link was followed from its folder as held, and along its path: both
    // must have led to the one file.
    struct stat reached {};
    if (::fstatat(static_cast<int>(replacement.Folder->Handle()), ExtractFileName(target).c_str(), &reached,
                  AT_SYMLINK_NOFOLLOW) != 0 ||
        IdentityOf(reached) != IdentityOf(info)) {
        RaiseCreateError(path, SFolderReplaced);
    }
    replacement.Target = std::move(target);
    return permissions;
}

// A file without a name in the folder, or NoFileHandle where the system or
// the file system has none to give. It is made with the mode given, less the
// umask: nothing can open it by name before the commit links it.
TFileHandle OpenUnnamedTemporary(const TFolder& folder, mode_t mode)
{
#ifdef O_TMPFILE
    // Systems before Linux 6.10 name the file at the commit through
    // /proc/self/fd (LinkOpenFile); without /proc it could never be kept.
    static const bool procMounted = ::access("/proc/self/fd", X_OK) == 0;
    if (!UnnamedTemporaries.load() || !procMounted) return NoFileHandle;
    const int handle = ::openat(static_cast<int>(folder.Handle()), ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
    return handle < 0 ? NoFileHandle : handle;
#else
    (void)folder;
    (void)mode;
    return NoFileHandle;
#endif
}

// Gives the open file a name in the folder (linkat refuses a name that is
// taken). Linux 6.10 on lets the process that opened a file link it by its
// descriptor; older systems refuse that (ENOENT) to anyone who cannot read
// every file, so the link is made from the file's /proc/self/fd entry then,
// which also costs a walk through /proc, and from then on for the rest of the
// process.
bool LinkOpenFile(TFileHandle handle, const TFolder& folder, const std::string& name)
{
    const int at = static_cast<int>(folder.Handle());
#ifdef AT_EMPTY_PATH
    static std::atomic<bool> byDescriptorRefused{false};
    const bool tried = !byDescriptorRefused.load(std::memory_order_relaxed);
    if (tried) {
        if (::linkat(static_cast<int>(handle), "", at, name.c_str(), AT_EMPTY_PATH) == 0) return true;
        if (errno != ENOENT && errno != EINVAL && errno != EPERM) return false;
    }
#endif
    const std::string procPath = "/proc/self/fd/" + std::to_string(handle);
    if (::linkat(AT_FDCWD, procPath.c_str(), at, name.c_str(), AT_SYMLINK_FOLLOW) != 0) return false;
#ifdef AT_EMPTY_PATH
    // Refused by descriptor, linked by /proc: the system is one of the older.
    if (tried) byDescriptorRefused.store(true, std::memory_order_relaxed);
#endif
    return true;
}

// A hidden name that nothing else uses, as far as chance goes: link, and
// open with O_EXCL, refuse a name taken.
std::string UnusedTemporaryName()
{
    thread_local std::mt19937_64 random{std::random_device{}()};
    static constexpr char Digits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    std::string name = ".blokpack-";
    for (int i = 0; i < 6; ++i) name += Digits[random() % 36];
    return name;
}

// Makes a file under a hidden name in the folder, known to the signal
// handler before the file has it, through `make`, which creates the file (a
// link, or a new file) at the name it is given and fails with EEXIST where
// the name is taken. The name, or empty when that fails; errno says why.
std::string MakeUnderHiddenName(const TFolder& folder, const std::function<bool(const std::string&)>& make)
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string name = UnusedTemporaryName();
        TCleanupSignalsBlocked blocked;
        TNameInTheMaking making;
        RememberTemporaryFile(folder, name);
        if (make(name)) return name;
        const int reason = errno;
        ForgetTemporaryFile(folder, name);
        errno = reason;
        if (reason != EEXIST) return {};
    }
    return {};
}

// Opens a new, empty file under a hidden name in the folder, with the given
// permissions: its descriptor and its name, or -1 and empty when that fails;
// errno says why.
std::pair<int, std::string> CreateUnderHiddenName(const TFolder& folder, mode_t permissions)
{
    int handle = -1;
    std::string name = MakeUnderHiddenName(folder, [&](const std::string& candidate) {
        handle = ::openat(static_cast<int>(folder.Handle()), candidate.c_str(),
                          O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, permissions);
        return handle >= 0;
    });
    return {handle, std::move(name)};
}

void RemoveTemporaryFile(const TFolder& folder, const std::string& name) noexcept
{
    const int saved = errno;
    ::unlinkat(static_cast<int>(folder.Handle()), name.c_str(), 0);
    ForgetTemporaryFile(folder, name);
    errno = saved;
}

// A hidden copy in `into` of the file existing in `from`, with its
// permissions, for a backup where no hard link can be made. The name, or
// empty when that fails; errno says why.
std::string CopyUnderHiddenName(const TFolder& from, const std::string& existing, const TFolder& into)
{
    const TDescriptor source(
        ::openat(static_cast<int>(from.Handle()), existing.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    struct stat info {};
    if (source.Get() < 0 || ::fstat(source.Get(), &info) != 0) return {};
    const auto [copy, name] = CreateUnderHiddenName(into, 0600);
    if (copy < 0) return {};
    bool copied = ::fchmod(copy, info.st_mode & 07777) == 0;
    std::vector<char> buffer(std::size_t{1} << 16);
    while (copied) {
        const std::int64_t got = ReadFromFile(source.Get(), buffer.data(), buffer.size());
        if (got == 0) break;
        copied = got > 0 && WriteAll(copy, buffer.data(), static_cast<std::size_t>(got));
    }
    if (!copied) {
        const int reason = errno;
        ::close(copy);
        errno = reason;
    }
    if (!copied || !FileSystemCalls().Close(copy)) {
        RemoveTemporaryFile(into, name);
        return {};
    }
    return name;
}

void RemoveTemporaryName(TReplacement& replacement) noexcept
{
    if (replacement.TemporaryName.empty()) return;
    RemoveTemporaryFile(*replacement.Folder, replacement.TemporaryName);
    replacement.TemporaryName.clear();
}

// Gives up the commit: the temporary file goes, and EFCreateError names path
// with the reason of the call that just failed, unless another is given.
[[noreturn]] void DiscardAndRaiseCreateError(TReplacement& replacement, const std::string& path,
                                             std::string reason = SystemReason(errno))
{
    DiscardReplacement(replacement);
    RaiseCreateError(path, std::move(reason));
}

// The folder of Path, looked up by its path once more, must be the one held.
void CheckFolderStillThere(TReplacement& replacement)
{
    struct stat info {};
    if (::stat(FolderOf(replacement.Path).c_str(), &info) != 0) {
        DiscardAndRaiseCreateError(replacement, replacement.Path);
    }
    if (IdentityOf(info) != replacement.PathFolder->Identity()) {
        DiscardAndRaiseCreateError(replacement, replacement.Path, SFolderReplaced);
    }
}

// Gives the unnamed temporary file a hidden name beside the target, from which
// a rename moves it into place.
void NameUnnamedTemporary(TReplacement& replacement)
{
    const TFolder& folder = *replacement.Folder;
    replacement.TemporaryName = MakeUnderHiddenName(
        folder, [&](const std::string& name) { return LinkOpenFile(replacement.Handle, folder, name); });
    if (replacement.TemporaryName.empty()) DiscardAndRaiseCreateError(replacement, replacement.Path);
}

// Closes the temporary file, whose last bytes may only now reach the disk
// (a network file system reports a failed write at the close).
void CloseTemporary(TReplacement& replacement)
{
    const TFileHandle handle = replacement.Handle;
    replacement.Handle = NoFileHandle;
    if (FileSystemCalls().Close(handle)) return;
    const std::string reason = SystemReason(errno);
    DiscardReplacement(replacement);
    RaiseWriteError(reason);
}

// KeepExisting for the unnamed temporary file: linkat gives it the target's
// name only while nothing has that name. The file is closed only then, as
// linkat needs it open; should the close fail, the name it has just taken is
// given up again, so that no file whose last bytes may be lost stays there.
bool LinkUnnamedUnlessTaken(TReplacement& replacement)
{
    struct stat written {};
    if (::fstat(static_cast<int>(replacement.Handle), &written) != 0) {
        DiscardAndRaiseCreateError(replacement, replacement.Path);
    }
    const TFolder& folder = *replacement.Folder;
    const std::string target = TargetName(replacement);
    if (!LinkOpenFile(replacement.Handle, folder, target)) {
        if (errno != EEXIST) DiscardAndRaiseCreateError(replacement, replacement.Path);
        DiscardReplacement(replacement);
        return false;
    }
    const TFileHandle handle = replacement.Handle;
    replacement.Handle = NoFileHandle;
    if (FileSystemCalls().Close(handle)) return true;
    const std::string reason = SystemReason(errno);
    struct stat named {};
    const int at = static_cast<int>(folder.Handle());
    if (::fstatat(at, target.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 && IdentityOf(named) == IdentityOf(written)) {
        ::unlinkat(at, target.c_str(), 0);
    }
    RaiseWriteError(reason);
}

// KeepExisting for a named temporary file: a rename that refuses to replace;
// where the file system has none, link, which refuses as well, and the
// temporary name is dropped after it.
bool MoveUnlessTaken(TReplacement& replacement)
{
    const TFolder& folder = *replacement.Folder;
    const std::string target = TargetName(replacement);
    if (FileSystemCalls().RenameNoReplace(folder.Handle(), replacement.TemporaryName, target)) {
        ForgetTemporaryFile(folder, replacement.TemporaryName);
        replacement.TemporaryName.clear();
        return true;
    }
    if ((errno == EINVAL || errno == ENOSYS) &&
        FileSystemCalls().Link(folder.Handle(), replacement.TemporaryName, folder.Handle(), target)) {
        RemoveTemporaryName(replacement);
        return true;
    }
    if (errno != EEXIST) DiscardAndRaiseCreateError(replacement, replacement.Path);
    DiscardReplacement(replacement);
    return false;
}

// Replace and Backup look at the target once more at the commit: a rename
// would put the file in place of anything but a folder, a device node or a
// pipe included, which the check in BeginReplacement refused.
void CheckTargetStillReplaceable(TReplacement& replacement)
{
    struct stat info {};
    if (::fstatat(static_cast<int>(replacement.Folder->Handle()), TargetName(replacement).c_str(), &info,
                  AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT) return;
        DiscardAndRaiseCreateError(replacement, replacement.Path);
    }
    if (!S_ISREG(info.st_mode)) {
        DiscardAndRaiseCreateError(replacement, replacement.Path, NotARegularFileReason(info.st_mode));
    }
}

// Makes BackupFileName(Path) a second name of the target's file: first under
// a hidden name beside it (a copy where no hard link can be made, such as
// across file systems or on one without links), then renamed over the
// backup's name, which replaces an older backup, or a symbolic link there,
// as a name. Without a target there is nothing to keep.
void KeepBackup(TReplacement& replacement)
{
    const std::string backup = BackupFileName(replacement.Path);
    const TFolder& into = *replacement.PathFolder;
    const TFolder& from = *replacement.Folder;
    const std::string target = TargetName(replacement);
    std::string hidden = MakeUnderHiddenName(into, [&](const std::string& name) {
        return FileSystemCalls().Link(from.Handle(), target, into.Handle(), name);
    });
    if (hidden.empty() && errno != ENOENT) hidden = CopyUnderHiddenName(from, target, into);
    if (hidden.empty()) {
        if (errno == ENOENT) return;
        DiscardAndRaiseCreateError(replacement, backup);
    }
    if (!FileSystemCalls().ReplaceName(into.Handle(), hidden, ExtractFileName(backup))) {
        RemoveTemporaryFile(into, hidden);
        DiscardAndRaiseCreateError(replacement, backup);
    }
    ForgetTemporaryFile(into, hidden);
}

void MoveIntoPlace(TReplacement& replacement)
{
    const TFolder& folder = *replacement.Folder;
    if (!FileSystemCalls().Rename(folder.Handle(), replacement.TemporaryName, TargetName(replacement))) {
        DiscardAndRaiseCreateError(replacement, replacement.Path);
    }
    // Renamed: the name is the target's now, and no longer the handler's to remove.
    ForgetTemporaryFile(folder, replacement.TemporaryName);
    replacement.TemporaryName.clear();
}

}  // namespace

// The folders noted, and for each file system the first folder noted on it.
struct TWrittenFileSystems::TNotes {
    std::unordered_set<std::string> Folders;
    std::map<dev_t, std::string> FileSystems;
};

TWrittenFileSystems::TWrittenFileSystems() : FNotes(std::make_unique<TNotes>()) {}

TWrittenFileSystems::~TWrittenFileSystems() = default;

void TWrittenFileSystems::Note(const std::string& path)
{
    const std::string named = ExtractFilePath(path);
    const std::string folder = named.empty() ? std::string(".") : named;
    if (!FNotes->Folders.insert(folder).second) return;
    struct stat info {};
    if (::stat(folder.c_str(), &info) == 0) FNotes->FileSystems.emplace(info.st_dev, folder);
}

void TWrittenFileSystems::Sync()
{
    const std::map<dev_t, std::string> fileSystems = std::move(FNotes->FileSystems);
    FNotes->FileSystems.clear();
    FNotes->Folders.clear();
    for (const auto& [device, folder] : fileSystems) {
        if (!FileSystemCalls().SyncToDisk(folder)) {
            throw EFileStreamError("Cannot write the file system of " + folder + " to disk", SystemReason(errno));
        }
    }
}

struct TCleanupSignalsKeptAway::TSavedMask {
    TCleanupSignalsBlocked Blocked;
};

TCleanupSignalsKeptAway::TCleanupSignalsKeptAway() : FSaved(std::make_unique<TSavedMask>()) {}

TCleanupSignalsKeptAway::~TCleanupSignalsKeptAway() = default;

TFileSystemCalls& FileSystemCalls()
{
    static TFileSystemCalls calls{&WriteSome, &CloseChecked, &RenameFile,       &RenameFileNoReplace,
                                  &LinkFile,  &RenameFile,   &SyncFileSystemOf, &NothingToDo};
    return calls;
}

void UseUnnamedTemporaryFiles(bool use) { UnnamedTemporaries.store(use); }

std::string LastSystemReason() { return SystemReason(errno); }

TOpenedFile OpenFileForReading(const std::string& path)
{
    // O_NONBLOCK keeps a named pipe from blocking the open; it does nothing to a
    // regular file.
    const int handle = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (handle < 0) RaiseOpenError(path);
    struct stat info {};
    const bool examined = ::fstat(handle, &info) == 0;
    if (!examined || !S_ISREG(info.st_mode)) {
        std::string reason = examined ? NotARegularFileReason(info.st_mode) : SystemReason(errno);
        ::close(handle);
        RaiseOpenError(path, std::move(reason));
    }
    return {handle, info.st_size};
}

TFileHandle OpenFileForReadingToEnd(const std::string& path)
{
    const int handle = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (handle < 0) RaiseOpenError(path);
    struct stat info {};
    if (::fstat(handle, &info) == 0 && S_ISDIR(info.st_mode)) {
        ::close(handle);
        RaiseOpenError(path, SystemReason(EISDIR));
    }
    return handle;
}

std::int64_t ReadFromFile(TFileHandle handle, void* buffer, std::size_t count)
{
    for (;;) {
        const ssize_t got = ::read(static_cast<int>(handle), buffer, std::min(count, MaxTransfer));
        if (got >= 0 || errno != EINTR) return got;
    }
}

bool SeekFile(TFileHandle handle, std::int64_t position)
{
    return ::lseek(static_cast<int>(handle), static_cast<off_t>(position), SEEK_SET) == position;
}

void CloseFile(TFileHandle handle) noexcept { ::close(static_cast<int>(handle)); }

std::optional<TFileState> FileStateOf(const std::string& path)
{
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return std::nullopt;
    TFileState state;
    state.Folder = S_ISDIR(info.st_mode);
    state.Size = info.st_size;
    state.Modified = static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec;
    state.Volume = info.st_dev;
    state.Identity = info.st_ino;
    return state;
}

TWriterHold WriterHoldOf([[maybe_unused]] const std::string& path)
{
#if defined(F_SETLEASE) && defined(F_SETSIG)
    // Only a regular file takes a lease; opening anything else could have
    // effects of its own (a device) or wait (a pipe).
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return TWriterHold::None;
    // O_NONBLOCK: a file under another program's lease is refused at once
    // instead of waited for until that lease is given up.
    const int file = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (file < 0) return TWriterHold::None;
    // A writer that opens the file while the lease stands breaks it, and the
    // lease's holder is told by a signal: SIGIO unless the descriptor names
    // another, and SIGIO would end this program. SIGURG, which the system
    // discards unless a handler takes it, is told instead.
    int refused = ::fcntl(file, F_SETSIG, SIGURG) != 0 ? errno : 0;
    if (refused == 0) refused = ::fcntl(file, F_SETLEASE, F_RDLCK) != 0 ? errno : 0;
    if (refused == 0) ::fcntl(file, F_SETLEASE, F_UNLCK);
    ::close(file);
    // EAGAIN: open for writing. EACCES, EPERM, EINVAL and the rest: no lease
    // may be had here, which tells nothing.
    return refused == EAGAIN ? TWriterHold::Readable : TWriterHold::None;
#else
    return TWriterHold::None;
#endif
}

std::int64_t PhysicalMemoryBytes()
{
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long pageSize = ::sysconf(_SC_PAGESIZE);
    return pages > 0 && pageSize > 0 ? std::int64_t{pages} * pageSize : 0;
}

bool IsTerminal(TStandardStream stream)
{
    return ::isatty(stream == TStandardStream::Output ? STDOUT_FILENO : STDERR_FILENO) == 1;
}

std::shared_ptr<const TFolder> OpenFolder(const std::string& path)
{
    return HoldFolder(::open(path.empty() ? "." : path.c_str(), FolderFlags), path);
}

std::shared_ptr<const TFolder> OpenFolder(const TFolder& from, const std::string& below, const std::string& path)
{
    return HoldFolder(::openat(static_cast<int>(from.Handle()), below.c_str(), FolderFlags), path);
}

std::shared_ptr<const TFolder> MakeFolder(const TFolder& parent, const std::string& path)
{
    const std::string folder = ExcludeTrailingPathDelimiter(path);
    const std::string name = ExtractFileName(folder);
    const int at = static_cast<int>(parent.Handle());
    const auto raise = [&] { throw EFileStreamError("Cannot create folder " + folder, SystemReason(errno)); };
    if (::mkdirat(at, name.c_str(), 0777) != 0 && errno != EEXIST) raise();
    std::shared_ptr<const TFolder> made = HoldFolder(::openat(at, name.c_str(), FolderFlags | O_NOFOLLOW), path);
    if (made) return made;
    // O_NOFOLLOW refuses a link as no folder: it is named as a link.
    struct stat info {};
    if (errno == ENOTDIR && ::fstatat(at, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(info.st_mode)) {
        errno = ELOOP;
    }
    raise();
    return nullptr;
}

TReplacement BeginReplacement(const std::string& path, bool targetKnownMissing, std::shared_ptr<const TFolder> folder)
{
    if (ExtractFileName(path).empty()) RaiseCreateError(path, SystemReason(EISDIR));
    TReplacement replacement;
    replacement.Path = path;
    replacement.PathFolder = folder ? std::move(folder) : OpenFolder(FolderOf(path));
    if (!replacement.PathFolder) RaiseCreateError(path);
    FileSystemCalls().FolderHeld(replacement.PathFolder->Path());
    mode_t permissions = NewFileMode();
    if (targetKnownMissing) {
        replacement.Target = path;
        replacement.Folder = replacement.PathFolder;
    } else {
        permissions = ExamineWriteTarget(replacement);
    }
    // A new file's permissions are what open gives under the umask; only a
    // replaced file's own are set apart (a call less for each new file).
    const bool newFile = permissions == NewFileMode();
    replacement.Handle = OpenUnnamedTemporary(*replacement.Folder, newFile ? 0666 : 0600);
    if (replacement.Handle == NoFileHandle) {
        auto [handle, name] = CreateUnderHiddenName(*replacement.Folder, 0600);
        if (handle < 0) RaiseCreateError(path);
        replacement.Handle = handle;
        replacement.TemporaryName = std::move(name);
    }
    // An unnamed file made with a new file's mode has it already.
    const bool modeGiven = newFile && replacement.TemporaryName.empty();
    if (!modeGiven && ::fchmod(static_cast<int>(replacement.Handle), permissions) != 0) {
        const int reason = errno;
        DiscardReplacement(replacement);
        errno = reason;
        RaiseCreateError(path);
    }
    return replacement;
}

void WriteToFile(TFileHandle handle, const void* buffer, std::size_t count)
{
    if (!WriteAll(handle, buffer, count)) RaiseWriteError();
}

bool CommitReplacement(TReplacement& replacement, TCommitMode mode)
{
    CheckFolderStillThere(replacement);
    const bool unnamed = replacement.TemporaryName.empty();
    if (mode == TCommitMode::KeepExisting && unnamed) return LinkUnnamedUnlessTaken(replacement);
    if (unnamed) NameUnnamedTemporary(replacement);
    CloseTemporary(replacement);
    switch (mode) {
    case TCommitMode::KeepExisting: return MoveUnlessTaken(replacement);
    case TCommitMode::Backup:
        CheckTargetStillReplaceable(replacement);
        KeepBackup(replacement);
        break;
    case TCommitMode::Replace: CheckTargetStillReplaceable(replacement); break;
    }
    MoveIntoPlace(replacement);
    return true;
}

void DiscardReplacement(TReplacement& replacement) noexcept
{
    if (replacement.Handle != NoFileHandle) ::close(static_cast<int>(replacement.Handle));
    replacement.Handle = NoFileHandle;
    RemoveTemporaryName(replacement);
}
