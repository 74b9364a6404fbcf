// The file layer on Windows. Paths arrive as UTF-8 and go to the system as
// UTF-16, so that every name works whatever the code page; long ones take the
// \\?\ form that lifts the 260-character limit.
#include "platform/FileSystem.h"
#include "platform/FileSystemFaults.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>
#include <windows.h>
#include <winternl.h>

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
[[noreturn]] void RaiseCreateError(const std::string& path, std::string reason = SystemReason(::GetLastError()))
{
    throw EFCreateError(path, std::move(reason));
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

// ---- Names in held folders -----------------------------------------------
//
// A file is made, renamed, linked and removed by its name in a folder held
// open, through the system's calls below the Windows API (NtCreateFile and
// NtSetInformationFile with the folder's handle as RootDirectory), so that
// nothing goes through a path that another folder put in the held one's
// place would lead elsewhere. Only ReplaceFileW, which hands a replaced
// file's attributes, security and creation time on to the file replacing it,
// takes paths alone: it gets the path that the held folder has, which the
// folder keeps while it is held (it is held without FILE_SHARE_DELETE, so
// that it can be neither renamed nor removed), without any link on the way.

// The folder's path as the system resolved it when it was opened: \\?\C:\...
// or \\?\UNC\...; empty when the system does not tell.
std::wstring HeldPath(HANDLE folder)
{
    std::wstring path(32768, L'\0');
    const DWORD length = ::GetFinalPathNameByHandleW(folder, path.data(), static_cast<DWORD>(path.size()), 0);
    if (length == 0 || length >= path.size()) return {};
    path.resize(length);
    return path;
}

bool Failed(NTSTATUS status)
{
    if (status >= 0) return false;
    ::SetLastError(::RtlNtStatusToDosError(status));
    return true;
}

// Opens or makes name (bare names separated by backslashes) in the folder.
// INVALID_HANDLE_VALUE when that fails; GetLastError says why.
HANDLE OpenIn(HANDLE folder, const std::wstring& name, ACCESS_MASK access, ULONG share, ULONG disposition,
              ULONG options)
{
    UNICODE_STRING text{};
    text.Buffer = const_cast<wchar_t*>(name.c_str());
    text.Length = static_cast<USHORT>(name.size() * sizeof(wchar_t));
    text.MaximumLength = text.Length;
    OBJECT_ATTRIBUTES attributes{};
    InitializeObjectAttributes(&attributes, &text, OBJ_CASE_INSENSITIVE, folder, nullptr);
    IO_STATUS_BLOCK io{};
    HANDLE file = INVALID_HANDLE_VALUE;
    const NTSTATUS status = ::NtCreateFile(&file, access | SYNCHRONIZE, &attributes, &io, nullptr,
                                           FILE_ATTRIBUTE_NORMAL, share, disposition,
                                           options | FILE_SYNCHRONOUS_IO_NONALERT, nullptr, 0);
    return Failed(status) ? INVALID_HANDLE_VALUE : file;
}

constexpr ULONG ShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// Gives the file at handle the name `to` in the folder: renamed (linking is
// false) or linked. FILE_RENAME_INFORMATION and FILE_LINK_INFORMATION are one
// layout; a buffer smaller than the whole structure, as a name of one letter
// gives, is refused as an invalid parameter (wine).
bool NameIn(HANDLE file, HANDLE folder, const std::wstring& to, bool replace, bool linking)
{
    static_assert(sizeof(FILE_RENAME_INFORMATION) == sizeof(FILE_LINK_INFORMATION));
    std::vector<std::uint8_t> buffer(std::max(
        sizeof(FILE_RENAME_INFORMATION), offsetof(FILE_RENAME_INFORMATION, FileName) + to.size() * sizeof(wchar_t)));
    auto* information = reinterpret_cast<FILE_RENAME_INFORMATION*>(buffer.data());
    information->ReplaceIfExists = replace ? TRUE : FALSE;
    information->RootDirectory = folder;
    information->FileNameLength = static_cast<ULONG>(to.size() * sizeof(wchar_t));
    std::copy(to.begin(), to.end(), information->FileName);
    IO_STATUS_BLOCK io{};
    const auto kind = static_cast<FILE_INFORMATION_CLASS>(linking ? 11 /* FileLinkInformation */
                                                                  : 10 /* FileRenameInformation */);
    return !Failed(::NtSetInformationFile(file, &io, information, static_cast<ULONG>(buffer.size()), kind));
}

// Opens the file named `from` in fromFolder (access: DELETE to rename it,
// FILE_READ_ATTRIBUTES to link it) and gives it the name `to` in folder
// (NameIn); GetLastError tells why it failed.
bool NameFileIn(TFileHandle fromFolder, const std::string& from, DWORD access, TFileHandle folder,
                const std::string& to, bool replace, bool link)
{
    const HANDLE file = OpenIn(ToHandle(fromFolder), Widen(from), access, ShareAll, FILE_OPEN,
                               FILE_NON_DIRECTORY_FILE | FILE_OPEN_REPARSE_POINT);
    if (file == INVALID_HANDLE_VALUE) return false;
    const bool named = NameIn(file, ToHandle(folder), Widen(to), replace, link);
    const DWORD reason = ::GetLastError();
    ::CloseHandle(file);
    ::SetLastError(reason);
    return named;
}

// Renames from to `to`, in one folder, replacing what has that name or not.
bool RenameIn(TFileHandle folder, const std::string& from, const std::string& to, bool replace)
{
    return NameFileIn(folder, from, DELETE, folder, to, replace, false);
}

void DeleteIn(const TFolder& folder, const std::string& name) noexcept
{
    const HANDLE file = OpenIn(ToHandle(folder.Handle()), Widen(name), DELETE, ShareAll, FILE_OPEN,
                               FILE_NON_DIRECTORY_FILE | FILE_OPEN_REPARSE_POINT | FILE_DELETE_ON_CLOSE);
    if (file != INVALID_HANDLE_VALUE) ::CloseHandle(file);
}

// ReplaceFileW keeps the replaced file's attributes, security and creation
// time; the attributes are set once more after it for systems whose
// ReplaceFileW drops them (wine). A file that does not exist yet is moved
// into place instead.
bool ReplaceOrMove(TFileHandle folder, const std::string& from, const std::string& to)
{
    const std::wstring place = HeldPath(ToHandle(folder));
    if (place.empty()) return false;
    const std::wstring source = place + L'\\' + Widen(from);
    const std::wstring target = place + L'\\' + Widen(to);
    return WithRetries([&] {
        const DWORD attributes = ::GetFileAttributesW(target.c_str());
        const bool targetExists = attributes != INVALID_FILE_ATTRIBUTES;
        const bool done =
            targetExists ? ::ReplaceFileW(target.c_str(), source.c_str(), nullptr,
                                          REPLACEFILE_IGNORE_MERGE_ERRORS | REPLACEFILE_IGNORE_ACL_ERRORS, nullptr,
                                          nullptr) != 0
                         : RenameIn(folder, from, to, true);
        if (done && targetExists && (attributes & KeptAttributes) != 0) {
            ::SetFileAttributesW(target.c_str(), attributes & KeptAttributes);
        }
        return done;
    });
}

// Fails with ERROR_ALREADY_EXISTS (or ERROR_FILE_EXISTS) when to is taken.
bool MoveUnlessTaken(TFileHandle folder, const std::string& from, const std::string& to)
{
    return WithRetries([&] { return RenameIn(folder, from, to, false); });
}

// A plain rename that replaces what has the name, a symbolic link included,
// as a name, without handing that file's attributes on as ReplaceFileW would:
// the backup keeps the attributes of the file it holds.
bool MoveOver(TFileHandle folder, const std::string& from, const std::string& to)
{
    return WithRetries([&] { return RenameIn(folder, from, to, true); });
}

bool LinkFile(TFileHandle existingFolder, const std::string& existing, TFileHandle folder, const std::string& name)
{
    return NameFileIn(existingFolder, existing, FILE_READ_ATTRIBUTES, folder, name, false, true);
}

void NothingToDo(const std::string&) {}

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

// A hidden name that nothing else uses.
std::string TemporaryName()
{
    static std::mt19937_64 random{std::random_device{}()};
    static constexpr char Digits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    std::string name = ".blokpack-";
    for (int i = 0; i < 6; ++i) name += Digits[random() % 36];
    return name;
}

// Folders are held for naming what is in them and for no more: shared with
// readers and writers, but not with deletion, so that while held they can
// be neither renamed nor removed.
constexpr DWORD FolderAccess = FILE_TRAVERSE | FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES;
constexpr DWORD FolderShare = FILE_SHARE_READ | FILE_SHARE_WRITE;

TFileIdentity IdentityOf(const BY_HANDLE_FILE_INFORMATION& information)
{
    return {information.dwVolumeSerialNumber,
            (std::uint64_t{information.nFileIndexHigh} << 32) | information.nFileIndexLow};
}

// The opened folder held, or none (the handle closed, GetLastError saying
// why) when it cannot be looked at, is no folder, or, unless a link may be,
// is a link.
std::shared_ptr<const TFolder> HoldFolder(HANDLE handle, std::string path, bool linkMayBe)
{
    if (handle == INVALID_HANDLE_VALUE) return nullptr;
    BY_HANDLE_FILE_INFORMATION information{};
    DWORD reason = 0;
    if (!::GetFileInformationByHandle(handle, &information)) {
        reason = ::GetLastError();
    } else if ((information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        reason = ERROR_DIRECTORY;
    } else if (!linkMayBe && (information.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        reason = ERROR_CANT_RESOLVE_FILENAME;
    }
    if (reason != 0) {
        ::CloseHandle(handle);
        ::SetLastError(reason);
        return nullptr;
    }
    try {
        return std::make_shared<const TFolder>(std::move(path), FromHandle(handle), IdentityOf(information));
    } catch (...) {
        ::CloseHandle(handle);
        throw;
    }
}

std::string FolderOf(const std::string& path)
{
    const std::string folder = ExtractFilePath(path);
    return folder.empty() ? "." : folder;
}

std::string TargetName(const TReplacement& replacement) { return ExtractFileName(replacement.Target); }

// Gives up the commit: the temporary file goes, and EFCreateError names path
// with the reason of the call that just failed, unless another is given.
[[noreturn]] void DiscardAndRaiseCreateError(TReplacement& replacement, const std::string& path,
                                             std::string reason = SystemReason(::GetLastError()))
{
    DiscardReplacement(replacement);
    RaiseCreateError(path, std::move(reason));
}

// The folder of Path, looked up by its path once more, must be the one held.
void CheckFolderStillThere(TReplacement& replacement)
{
    const std::optional<TFileState> state = FileStateOf(FolderOf(replacement.Path));
    if (!state) DiscardAndRaiseCreateError(replacement, replacement.Path);
    if (TFileIdentity{state->Volume, state->Identity} != replacement.PathFolder->Identity()) {
        DiscardAndRaiseCreateError(replacement, replacement.Path, SFolderReplaced);
    }
}

// The file that writing to Path changes is a link's target: the folder that
// holds it is held too, and the file there must be the one the link leads to.
void HoldTargetsFolder(TReplacement& replacement)
{
    const std::string& path = replacement.Path;
    replacement.Folder = OpenFolder(FolderOf(replacement.Target));
    if (!replacement.Folder) RaiseCreateError(path);
    const std::optional<TFileState> linked = FileStateOf(path);
    const HANDLE file = OpenIn(ToHandle(replacement.Folder->Handle()), Widen(TargetName(replacement)),
                               FILE_READ_ATTRIBUTES, ShareAll, FILE_OPEN, FILE_OPEN_REPARSE_POINT);
    if (file == INVALID_HANDLE_VALUE) RaiseCreateError(path);
    BY_HANDLE_FILE_INFORMATION information{};
    const bool known = ::GetFileInformationByHandle(file, &information) != 0;
    ::CloseHandle(file);
    if (!known || !linked || TFileIdentity{linked->Volume, linked->Identity} != IdentityOf(information)) {
        RaiseCreateError(path, SFolderReplaced);
    }
}

// Makes BackupFileName(Path) a second name of the target's file: first under
// a hidden name beside it (a copy where no hard link can be made, as on FAT
// or across volumes), then moved over the backup's name, which replaces an
// older backup, or a symbolic link there, as a name. Without a target there
// is nothing to keep.
void KeepBackup(TReplacement& replacement)
{
    const std::string backup = BackupFileName(replacement.Path);
    const TFolder& into = *replacement.PathFolder;
    const TFolder& from = *replacement.Folder;
    const std::string target = TargetName(replacement);
    std::string hidden;
    for (int attempt = 0; attempt < 100 && hidden.empty(); ++attempt) {
        const std::string name = TemporaryName();
        if (FileSystemCalls().Link(from.Handle(), target, into.Handle(), name) ||
            (!IsNameTaken(::GetLastError()) && !IsMissing(::GetLastError()) &&
             ::CopyFileW((HeldPath(ToHandle(from.Handle())) + L'\\' + Widen(target)).c_str(),
                         (HeldPath(ToHandle(into.Handle())) + L'\\' + Widen(name)).c_str(), TRUE))) {
            hidden = name;
        } else if (IsMissing(::GetLastError())) {
            return;
        } else if (!IsNameTaken(::GetLastError())) {
            DiscardAndRaiseCreateError(replacement, backup);
        }
    }
    if (hidden.empty()) DiscardAndRaiseCreateError(replacement, backup);
    if (!FileSystemCalls().ReplaceName(into.Handle(), hidden, ExtractFileName(backup))) {
        const DWORD reason = ::GetLastError();
        DeleteIn(into, hidden);
        ::SetLastError(reason);
        DiscardAndRaiseCreateError(replacement, backup);
    }
}

}  // namespace

TFileSystemCalls& FileSystemCalls()
{
    static TFileSystemCalls calls{&WriteSome, &CloseChecked, &ReplaceOrMove,   &MoveUnlessTaken,
                                  &LinkFile,  &MoveOver,     &FlushFileToDisk, &NothingToDo};
    return calls;
}

std::string LastSystemReason() { return SystemReason(::GetLastError()); }

std::shared_ptr<const TFolder> OpenFolder(const std::string& path)
{
    const HANDLE handle = ::CreateFileW(SystemPath(path.empty() ? "." : path).c_str(), FolderAccess, FolderShare,
                                        nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    return HoldFolder(handle, path, true);
}

std::shared_ptr<const TFolder> OpenFolder(const TFolder& from, const std::string& below, const std::string& path)
{
    std::wstring name = Widen(below);
    std::replace(name.begin(), name.end(), L'/', L'\\');
    return HoldFolder(OpenIn(ToHandle(from.Handle()), name, FolderAccess, FolderShare, FILE_OPEN,
                             FILE_DIRECTORY_FILE | FILE_OPEN_FOR_BACKUP_INTENT),
                      path, true);
}

std::shared_ptr<const TFolder> MakeFolder(const TFolder& parent, const std::string& path)
{
    const std::string folder = ExcludeTrailingPathDelimiter(path);
    std::shared_ptr<const TFolder> made =
        HoldFolder(OpenIn(ToHandle(parent.Handle()), Widen(ExtractFileName(folder)), FolderAccess, FolderShare,
                          FILE_OPEN_IF, FILE_DIRECTORY_FILE | FILE_OPEN_REPARSE_POINT | FILE_OPEN_FOR_BACKUP_INTENT),
                   path, false);
    if (!made) throw EFileStreamError("Cannot create folder " + folder, SystemReason(::GetLastError()));
    return made;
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

TReplacement BeginReplacement(const std::string& path, bool targetKnownMissing, std::shared_ptr<const TFolder> folder)
{
    if (ExtractFileName(path).empty()) RaiseCreateError(path, SystemReason(ERROR_DIRECTORY));
    if (!targetKnownMissing) CheckWritableTarget(path);
    TReplacement replacement;
    replacement.Path = path;
    replacement.PathFolder = folder ? std::move(folder) : OpenFolder(FolderOf(path));
    if (!replacement.PathFolder) RaiseCreateError(path);
    FileSystemCalls().FolderHeld(replacement.PathFolder->Path());
    replacement.Target = targetKnownMissing ? path : ResolveLinks(path);
    if (replacement.Target == path) {
        replacement.Folder = replacement.PathFolder;
    } else {
        HoldTargetsFolder(replacement);
    }
    const HANDLE folderHandle = ToHandle(replacement.Folder->Handle());
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string name = TemporaryName();
        const HANDLE file = OpenIn(folderHandle, Widen(name), GENERIC_WRITE | DELETE, 0, FILE_CREATE,
                                   FILE_NON_DIRECTORY_FILE);
        if (file == INVALID_HANDLE_VALUE) {
            if (IsNameTaken(::GetLastError())) continue;
            RaiseCreateError(path);
        }
        replacement.Handle = FromHandle(file);
        replacement.TemporaryName = name;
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
    CheckFolderStillThere(replacement);
    const HANDLE file = ToHandle(replacement.Handle);
    replacement.Handle = NoFileHandle;
    MarkForDeletion(file, false);
    if (!FileSystemCalls().Close(FromHandle(file))) {
        const DWORD reason = ::GetLastError();
        DiscardReplacement(replacement);
        ::SetLastError(reason);
        RaiseWriteError();
    }
    const TFileHandle folder = replacement.Folder->Handle();
    switch (mode) {
    case TCommitMode::KeepExisting:
        if (FileSystemCalls().RenameNoReplace(folder, replacement.TemporaryName, TargetName(replacement))) {
            replacement.TemporaryName.clear();
            return true;
        }
        if (!IsNameTaken(::GetLastError())) DiscardAndRaiseCreateError(replacement, replacement.Path);
        DiscardReplacement(replacement);
        return false;
    case TCommitMode::Backup: KeepBackup(replacement); break;
    case TCommitMode::Replace: break;
    }
    if (!FileSystemCalls().Rename(folder, replacement.TemporaryName, TargetName(replacement))) {
        DiscardAndRaiseCreateError(replacement, replacement.Path);
    }
    replacement.TemporaryName.clear();
    return true;
}

void DiscardReplacement(TReplacement& replacement) noexcept
{
    if (replacement.Handle != NoFileHandle) ::CloseHandle(ToHandle(replacement.Handle));
    replacement.Handle = NoFileHandle;
    if (!replacement.TemporaryName.empty()) DeleteIn(*replacement.Folder, replacement.TemporaryName);
    replacement.TemporaryName.clear();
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
