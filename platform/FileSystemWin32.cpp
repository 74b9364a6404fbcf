// The file layer on Windows. Paths arrive as UTF-8 and go to the system as
// UTF-16, so that every name works whatever the code page; long ones take the
// \\?\ form that lifts the 260-character limit.
#include "platform/FileSystem.h"
#include "platform/FileSystemFaults.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <vector>
#include <windows.h>

#include "platform/Classes.h"
#include "platform/SysUtils.h"

std::string Narrow(const std::wstring& wide)
{
    if (wide.empty()) return {};
    const int length = ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0,
                                             nullptr, nullptr);
    std::string text(static_cast<std::size_t>(length), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), text.data(), length, nullptr,
                          nullptr);
    return text;
}

namespace {

std::wstring Widen(const std::string& text)
{
    if (text.empty()) return {};
    const int length = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), length);
    return wide;
}

}  // namespace

// The system's words for an error code, in UTF-8 and without the full stop
// and line break that Windows ends them with.
std::string SystemReason(unsigned long error)
{
    wchar_t* text = nullptr;
    const DWORD length = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error,
        0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::wstring wide(text != nullptr ? text : L"", length);
    if (text != nullptr) ::LocalFree(text);
    while (!wide.empty() && (wide.back() == L'\r' || wide.back() == L'\n' || wide.back() == L'.' || wide.back() == L' ')) {
        wide.pop_back();
    }
    if (wide.empty()) return "Windows error " + std::to_string(error);
    return Narrow(wide);
}

// The UTF-16 path for a system call, made absolute (some calls, ReplaceFileW
// among them, fail on relative paths under wine). A path near the classic
// limit takes the \\?\ prefix (\\?\UNC\ for \\server\share), under which the
// system takes it as it stands, up to 32767 characters.
std::wstring SystemPath(const std::string& path)
{
    const std::wstring wide = Widen(path);
    if (wide.empty() || wide.starts_with(L"\\\\?\\")) return wide;
    const DWORD length = ::GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
    if (length == 0) return wide;
    std::wstring full(length, L'\0');
    full.resize(::GetFullPathNameW(wide.c_str(), length, full.data(), nullptr));
    constexpr std::size_t ClassicLimit = MAX_PATH - 12;  // room for an 8.3 name in a folder
    if (full.size() < ClassicLimit) return full;
    if (full.starts_with(L"\\\\")) return L"\\\\?\\UNC\\" + full.substr(2);
    return L"\\\\?\\" + full;
}

namespace {

HANDLE ToHandle(TFileHandle handle) { return reinterpret_cast<HANDLE>(handle); }
TFileHandle FromHandle(HANDLE handle) { return reinterpret_cast<TFileHandle>(handle); }

// The one place each kind of failure is raised, with GetLastError() still
// telling why.
[[noreturn]] void RaiseOpenError(const std::string& path) { throw EFOpenError(path, SystemReason(::GetLastError())); }
[[noreturn]] void RaiseCreateError(const std::string& path)
{
    throw EFCreateError(path, SystemReason(::GetLastError()));
}
[[noreturn]] void RaiseWriteError() { throw EWriteError(SystemReason(::GetLastError())); }

constexpr std::size_t MaxTransfer = std::size_t{1} << 30;

std::int64_t WriteSome(TFileHandle handle, const void* buffer, std::size_t count)
{
    DWORD put = 0;
    if (!::WriteFile(ToHandle(handle), buffer, static_cast<DWORD>(std::min(count, MaxTransfer)), &put, nullptr)) {
        return -1;
    }
    return put;
}

bool CloseChecked(TFileHandle handle) { return ::CloseHandle(ToHandle(handle)) != 0; }

// Virus scanners and indexers open new files for a moment; a rename that
// meets one of them is tried again for about half a second.
constexpr int RenameAttempts = 10;
constexpr DWORD RenameRetryMilliseconds = 50;

bool IsPassingConflict(DWORD error)
{
    return error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION || error == ERROR_ACCESS_DENIED ||
           error == ERROR_UNABLE_TO_MOVE_REPLACEMENT;
}

// The attributes a replaced file hands on to the file that replaces it.
constexpr DWORD KeptAttributes =
    FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

// Runs a move again while it meets a passing conflict; GetLastError tells
// why the last attempt failed.
template <typename Move>
bool WithRetries(Move move)
{
    for (int attempt = 1;; ++attempt) {
        if (move()) return true;
        const DWORD error = ::GetLastError();
        if (!IsPassingConflict(error) || attempt == RenameAttempts) {
            ::SetLastError(error);
            return false;
        }
        ::Sleep(RenameRetryMilliseconds);
    }
}

// ReplaceFileW keeps the replaced file's attributes, security and creation
// time; the attributes are set once more after it for systems whose
// ReplaceFileW drops them (wine). A file that does not exist yet is moved
// into place instead.
bool ReplaceOrMove(const std::string& from, const std::string& to)
{
    const std::wstring source = SystemPath(from);
    const std::wstring target = SystemPath(to);
    return WithRetries([&] {
        const DWORD attributes = ::GetFileAttributesW(target.c_str());
        const bool targetExists = attributes != INVALID_FILE_ATTRIBUTES;
        const bool done =
            targetExists ? ::ReplaceFileW(target.c_str(), source.c_str(), nullptr,
                                          REPLACEFILE_IGNORE_MERGE_ERRORS | REPLACEFILE_IGNORE_ACL_ERRORS, nullptr,
                                          nullptr) != 0
                         : ::MoveFileExW(source.c_str(), target.c_str(),
                                         MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
        if (done && targetExists && (attributes & KeptAttributes) != 0) {
            ::SetFileAttributesW(target.c_str(), attributes & KeptAttributes);
        }
        return done;
    });
}

// Fails with ERROR_ALREADY_EXISTS (or ERROR_FILE_EXISTS) when to is taken.
bool MoveUnlessTaken(const std::string& from, const std::string& to)
{
    const std::wstring source = SystemPath(from);
    const std::wstring target = SystemPath(to);
    return WithRetries([&] { return ::MoveFileExW(source.c_str(), target.c_str(), MOVEFILE_WRITE_THROUGH) != 0; });
}

// A plain rename that replaces what has the name, a symbolic link included,
// as a name, without handing that file's attributes on as ReplaceFileW would:
// the backup keeps the attributes of the file it holds.
bool MoveOver(const std::string& from, const std::string& to)
{
    const std::wstring source = SystemPath(from);
    const std::wstring target = SystemPath(to);
    return WithRetries([&] {
        return ::MoveFileExW(source.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
    });
}

bool LinkFile(const std::string& existing, const std::string& name)
{
    return ::CreateHardLinkW(SystemPath(name).c_str(), SystemPath(existing).c_str(), nullptr) != 0;
}

// Opened for writing so that FlushFileBuffers may write its data and its
// entry; shared with every other user, who may be reading it already.
bool FlushFileToDisk(const std::string& path)
{
    const HANDLE file = ::CreateFileW(SystemPath(path).c_str(), GENERIC_WRITE,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    const bool flushed = ::FlushFileBuffers(file) != 0;
    const DWORD reason = ::GetLastError();
    ::CloseHandle(file);
    ::SetLastError(reason);
    return flushed;
}

bool IsNameTaken(DWORD error) { return error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS; }

bool IsMissing(DWORD error) { return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND; }

// Checks that the target may be written: a missing file may; a folder, a
// file with the read-only attribute or a device (CON, NUL, a pipe) may not.
void CheckWritableTarget(const std::string& path)
{
    const std::wstring wide = SystemPath(path);
    const DWORD attributes = ::GetFileAttributesW(wide.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        if (::GetLastError() == ERROR_FILE_NOT_FOUND) return;
        RaiseCreateError(path);
    }
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        ::SetLastError(ERROR_DIRECTORY);
        RaiseCreateError(path);
    }
    if ((attributes & FILE_ATTRIBUTE_READONLY) != 0) {
        ::SetLastError(ERROR_ACCESS_DENIED);
        RaiseCreateError(path);
    }
    // Opened without any access, which neither disturbs a device nor is
    // refused by a file that others have open.
    const HANDLE file = ::CreateFileW(wide.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE) return;
    const bool onDisk = ::GetFileType(file) == FILE_TYPE_DISK;
    ::CloseHandle(file);
    if (!onDisk) {
        ::SetLastError(ERROR_BAD_FILE_TYPE);
        RaiseCreateError(path);
    }
}

// The file that writing to path changes: a symbolic link is followed to the
// file it names, so that the link stays a link.
std::string ResolveLinks(const std::string& path)
{
    const std::wstring wide = SystemPath(path);
    const DWORD attributes = ::GetFileAttributesW(wide.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) return path;
    const HANDLE file = ::CreateFileW(wide.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE) RaiseCreateError(path);
    std::wstring final(32768, L'\0');
    const DWORD length = ::GetFinalPathNameByHandleW(file, final.data(), static_cast<DWORD>(final.size()), 0);
    ::CloseHandle(file);
    if (length == 0 || length >= final.size()) RaiseCreateError(path);
    final.resize(length);
    return Narrow(final);
}

// Marks the open temporary file for deletion, or takes the mark back. While
// marked, the system deletes it when its handle closes, also when the
// program is killed.
bool MarkForDeletion(HANDLE file, bool mark)
{
    FILE_DISPOSITION_INFO disposition{};
    disposition.DeleteFile = mark ? TRUE : FALSE;
    return ::SetFileInformationByHandle(file, FileDispositionInfo, &disposition, sizeof disposition) != 0;
}

// A hidden name beside `beside` that nothing else uses.
std::string TemporaryName(const std::string& beside)
{
    static std::mt19937_64 random{std::random_device{}()};
    static constexpr char Digits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    std::string name = ExtractFilePath(beside) + ".blokpack-";
    for (int i = 0; i < 6; ++i) name += Digits[random() % 36];
    return name;
}

// Gives up the commit: the temporary file goes, and EFCreateError names path
// with the reason of the call that just failed.
[[noreturn]] void DiscardAndRaiseCreateError(TReplacement& replacement, const std::string& path)
{
    const DWORD reason = ::GetLastError();
    DiscardReplacement(replacement);
    ::SetLastError(reason);
    RaiseCreateError(path);
}

// Makes BackupFileName(Path) a second name of the target's file: first under
// a hidden name beside it (a copy where no hard link can be made, as on FAT
// or across volumes), then moved over the backup's name, which replaces an
// older backup, or a symbolic link there, as a name. Without a target there
// is nothing to keep.
void KeepBackup(TReplacement& replacement)
{
    const std::string backup = BackupFileName(replacement.Path);
    std::string hidden;
    for (int attempt = 0; attempt < 100 && hidden.empty(); ++attempt) {
        const std::string name = TemporaryName(backup);
        if (FileSystemCalls().Link(replacement.Target, name) ||
            (!IsNameTaken(::GetLastError()) && !IsMissing(::GetLastError()) &&
             ::CopyFileW(SystemPath(replacement.Target).c_str(), SystemPath(name).c_str(), TRUE))) {
            hidden = name;
        } else if (IsMissing(::GetLastError())) {
            return;
        } else if (!IsNameTaken(::GetLastError())) {
            DiscardAndRaiseCreateError(replacement, backup);
        }
    }
    if (hidden.empty()) DiscardAndRaiseCreateError(replacement, backup);
    if (!FileSystemCalls().ReplaceName(hidden, backup)) {
        const DWORD reason = ::GetLastError();
        ::DeleteFileW(SystemPath(hidden).c_str());
        ::SetLastError(reason);
        DiscardAndRaiseCreateError(replacement, backup);
    }
}

}  // namespace

TFileSystemCalls& FileSystemCalls()
{
    static TFileSystemCalls calls{&WriteSome, &CloseChecked, &ReplaceOrMove,  &MoveUnlessTaken,
                                  &LinkFile,  &MoveOver,     &FlushFileToDisk};
    return calls;
}

void UseUnnamedTemporaryFiles(bool) {}

TOpenedFile OpenFileForReading(const std::string& path)
{
    // Shared with deleting, as a POSIX reader is: a file read while it is
    // replaced (by a batch that read it ahead of writing it, or by another
    // program) goes on being read as it was, and the replacement is not held
    // up. Writers are refused: a file being written is not read half.
    const HANDLE file = ::CreateFileW(SystemPath(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (file == INVALID_HANDLE_VALUE) RaiseOpenError(path);
    // Only a file on a disk: a device name such as CON or NUL is none.
    BY_HANDLE_FILE_INFORMATION information{};
    LARGE_INTEGER size{};
    if (::GetFileType(file) != FILE_TYPE_DISK || !::GetFileInformationByHandle(file, &information) ||
        (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 || !::GetFileSizeEx(file, &size)) {
        ::CloseHandle(file);
        ::SetLastError(ERROR_BAD_FILE_TYPE);
        RaiseOpenError(path);
    }
    return {FromHandle(file), size.QuadPart};
}

TFileHandle OpenFileForReadingToEnd(const std::string& path)
{
    // Without FILE_FLAG_BACKUP_SEMANTICS a folder is refused as access denied.
    const HANDLE file = ::CreateFileW(SystemPath(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) RaiseOpenError(path);
    return FromHandle(file);
}

std::int64_t ReadFromFile(TFileHandle handle, void* buffer, std::size_t count)
{
    DWORD got = 0;
    if (!::ReadFile(ToHandle(handle), buffer, static_cast<DWORD>(std::min(count, MaxTransfer)), &got, nullptr)) {
        // A pipe whose writer has closed it ends there.
        return ::GetLastError() == ERROR_BROKEN_PIPE ? 0 : -1;
    }
    return got;
}

bool SeekFile(TFileHandle handle, std::int64_t position)
{
    LARGE_INTEGER distance{};
    distance.QuadPart = position;
    return ::SetFilePointerEx(ToHandle(handle), distance, nullptr, FILE_BEGIN) != 0;
}

void CloseFile(TFileHandle handle) noexcept { ::CloseHandle(ToHandle(handle)); }

std::optional<TFileState> FileStateOf(const std::string& path)
{
    // Opened without any access, which neither disturbs nor is refused by a
    // program that has the file open; a folder needs the backup flag.
    const HANDLE file = ::CreateFileW(SystemPath(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE) return std::nullopt;
    BY_HANDLE_FILE_INFORMATION information{};
    const bool known = ::GetFileInformationByHandle(file, &information) != 0;
    ::CloseHandle(file);
    if (!known) return std::nullopt;
    const auto join = [](DWORD high, DWORD low) { return (std::uint64_t{high} << 32) | low; };
    TFileState state;
    state.Folder = (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    state.Size = static_cast<std::int64_t>(join(information.nFileSizeHigh, information.nFileSizeLow));
    state.Modified = static_cast<std::int64_t>(
        join(information.ftLastWriteTime.dwHighDateTime, information.ftLastWriteTime.dwLowDateTime));
    state.Volume = information.dwVolumeSerialNumber;
    state.Identity = join(information.nFileIndexHigh, information.nFileIndexLow);
    return state;
}

TWriterHold WriterHoldOf(const std::string& path)
{
    // A reader that shares the file with readers alone, as
    // OpenFileForReading opens it, is refused while a writer has it open.
    const HANDLE file = ::CreateFileW(SystemPath(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
        ::CloseHandle(file);
        return TWriterHold::None;
    }
    return ::GetLastError() == ERROR_SHARING_VIOLATION ? TWriterHold::Locked : TWriterHold::None;
}

std::int64_t PhysicalMemoryBytes()
{
    MEMORYSTATUSEX status{};
    status.dwLength = sizeof status;
    return ::GlobalMemoryStatusEx(&status) ? static_cast<std::int64_t>(status.ullTotalPhys) : 0;
}

bool IsTerminal(TStandardStream stream)
{
    // The C library's _isatty is also true for the null device; only a
    // console has a console mode.
    DWORD mode = 0;
    return ::GetConsoleMode(::GetStdHandle(stream == TStandardStream::Output ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE),
                            &mode) != 0;
}

TReplacement BeginReplacement(const std::string& path, bool targetKnownMissing)
{
    if (!targetKnownMissing) CheckWritableTarget(path);
    TReplacement replacement{path, targetKnownMissing ? path : ResolveLinks(path), {}, NoFileHandle};
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string name = TemporaryName(replacement.Target);
        const HANDLE file = ::CreateFileW(SystemPath(name).c_str(), GENERIC_WRITE | DELETE, 0, nullptr, CREATE_NEW,
                                          FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE) {
            if (::GetLastError() == ERROR_FILE_EXISTS) continue;
            RaiseCreateError(path);
        }
        replacement.Handle = FromHandle(file);
        replacement.TemporaryPath = name;
        // Without the mark (a file system that refuses it) a killed program
        // leaves the file; everything else works as before.
        MarkForDeletion(file, true);
        return replacement;
    }
    RaiseCreateError(path);
}

void WriteToFile(TFileHandle handle, const void* buffer, std::size_t count)
{
    const auto* bytes = static_cast<const char*>(buffer);
    while (count > 0) {
        const std::int64_t put = FileSystemCalls().Write(handle, bytes, count);
        if (put <= 0) RaiseWriteError();
        bytes += put;
        count -= static_cast<std::size_t>(put);
    }
}

bool CommitReplacement(TReplacement& replacement, TCommitMode mode)
{
    const HANDLE file = ToHandle(replacement.Handle);
    replacement.Handle = NoFileHandle;
    MarkForDeletion(file, false);
    if (!FileSystemCalls().Close(FromHandle(file))) {
        const DWORD reason = ::GetLastError();
        DiscardReplacement(replacement);
        ::SetLastError(reason);
        RaiseWriteError();
    }
    switch (mode) {
    case TCommitMode::KeepExisting:
        if (FileSystemCalls().RenameNoReplace(replacement.TemporaryPath, replacement.Target)) {
            replacement.TemporaryPath.clear();
            return true;
        }
        if (!IsNameTaken(::GetLastError())) DiscardAndRaiseCreateError(replacement, replacement.Path);
        DiscardReplacement(replacement);
        return false;
    case TCommitMode::Backup: KeepBackup(replacement); break;
    case TCommitMode::Replace: break;
    }
    if (!FileSystemCalls().Rename(replacement.TemporaryPath, replacement.Target)) {
        DiscardAndRaiseCreateError(replacement, replacement.Path);
    }
    replacement.TemporaryPath.clear();
    return true;
}

void DiscardReplacement(TReplacement& replacement) noexcept
{
    if (replacement.Handle != NoFileHandle) ::CloseHandle(ToHandle(replacement.Handle));
    replacement.Handle = NoFileHandle;
    if (!replacement.TemporaryPath.empty()) ::DeleteFileW(SystemPath(replacement.TemporaryPath).c_str());
    replacement.TemporaryPath.clear();
}

// Windows syncs no volume without a privilege: each file is flushed.
struct TWrittenFileSystems::TNotes {
    std::vector<std::string> Files;
};

TWrittenFileSystems::TWrittenFileSystems() : FNotes(std::make_unique<TNotes>()) {}

TWrittenFileSystems::~TWrittenFileSystems() = default;

void TWrittenFileSystems::Note(const std::string& path) { FNotes->Files.push_back(path); }

void TWrittenFileSystems::Sync()
{
    const std::vector<std::string> files = std::move(FNotes->Files);
    FNotes->Files.clear();
    for (const std::string& file : files) {
        if (!FileSystemCalls().SyncToDisk(file)) {
            throw EFileStreamError("Cannot write " + file + " to disk", SystemReason(::GetLastError()));
        }
    }
}

struct TCleanupSignalsKeptAway::TSavedMask {};

TCleanupSignalsKeptAway::TCleanupSignalsKeptAway() = default;

TCleanupSignalsKeptAway::~TCleanupSignalsKeptAway() = default;
