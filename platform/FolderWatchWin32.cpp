// Folder watches on Windows: each folder opened for overlapped
// ReadDirectoryChangesW, every one of them tied to a single completion port,
// on which a wait blocks; a wake-up is a packet posted to the port.
#include "platform/FolderWatch.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>
#include <windows.h>

#include "platform/FileSystem.h"
#include "platform/SysUtils.h"

namespace {

// A handle that is closed with its owner, or earlier by Close.
class THandle {
public:
    explicit THandle(HANDLE handle = nullptr) : FHandle(handle == INVALID_HANDLE_VALUE ? nullptr : handle) {}
    ~THandle() { Close(); }
    THandle(const THandle&) = delete;
    THandle& operator=(const THandle&) = delete;
    HANDLE Get() const { return FHandle; }
    void Close() noexcept
    {
        if (FHandle != nullptr) ::CloseHandle(FHandle);
        FHandle = nullptr;
    }

private:
    HANDLE FHandle;
};

// The changes each folder's read asks for: names made, removed or renamed,
// and a file's size and last write.
constexpr DWORD WatchedChanges = FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_DIR_NAME |
                                 FILE_NOTIFY_CHANGE_SIZE | FILE_NOTIFY_CHANGE_LAST_WRITE |
                                 FILE_NOTIFY_CHANGE_CREATION;

// The completion key of a wake-up; each folder's key is its own, from 1 on.
constexpr ULONG_PTR WakeUpKey = 0;

// One folder's read under way. Its buffer and OVERLAPPED belong to the system
// from the read's start to its completion packet, so the watch lives until
// that packet has come, also after Unwatch.
struct TFolderRead {
    TFolderRead(std::string folder, HANDLE handle) : Folder(std::move(folder)), Handle(handle) {}

    std::string Folder;
    THandle Handle;
    OVERLAPPED Overlapped{};
    // Over a network a read takes at most 64 KiB; the records are DWORD-aligned.
    alignas(DWORD) std::byte Buffer[64 * 1024];
    bool Closing = false;  // unwatched: its handle is closed and its last packet awaited
};

[[noreturn]] void RaiseWatchError(const std::string& folder, DWORD error)
{
    throw EFileStreamError("Cannot watch folder " + folder, SystemReason(error));
}

bool IsFolder(const std::string& folder)
{
    const DWORD attributes = ::GetFileAttributesW(SystemPath(folder).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

TFolderChange ChangeOf(DWORD action)
{
    switch (action) {
    case FILE_ACTION_RENAMED_NEW_NAME: return TFolderChange::Arrived;
    case FILE_ACTION_REMOVED:
    case FILE_ACTION_RENAMED_OLD_NAME: return TFolderChange::Removed;
    default: return TFolderChange::Changed;
    }
}

class TDirectoryWatcher final : public TFolderWatcher {
public:
    TDirectoryWatcher() : FPort(::CreateIoCompletionPort(INVALID_HANDLE_VALUE, nullptr, 0, 1))
    {
        if (FPort.Get() == nullptr) throw EFileStreamError("Cannot watch folders", SystemReason(::GetLastError()));
    }

    ~TDirectoryWatcher() override
    {
        const std::lock_guard lock(FLock);
        for (auto& [key, read] : FReads) {
            read->Closing = true;
            ::CancelIoEx(read->Handle.Get(), &read->Overlapped);
            read->Handle.Close();
        }
        // Each cancelled read still sends its packet, after which its buffer
        // is free; a read whose packet does not come within a second (never
        // seen) is left to the system rather than freed under it.
        while (!FReads.empty()) {
            DWORD bytes = 0;
            ULONG_PTR key = 0;
            OVERLAPPED* overlapped = nullptr;
            if (!::GetQueuedCompletionStatus(FPort.Get(), &bytes, &key, &overlapped, 1000) && overlapped == nullptr) {
                for (auto& [left, read] : FReads) read.release();
                break;
            }
            FReads.erase(key);
        }
    }

    void Watch(const std::string& folder) override
    {
        const std::lock_guard lock(FLock);
        if (FKeys.contains(folder)) return;
        // Every sharing granted, so that the folder and its files may still be
        // renamed and removed while it is watched.
        auto read = std::make_unique<TFolderRead>(
            folder, ::CreateFileW(SystemPath(folder).c_str(), FILE_LIST_DIRECTORY,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                  FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OVERLAPPED, nullptr));
        if (read->Handle.Get() == nullptr) RaiseWatchError(folder, ::GetLastError());
        if (!IsFolder(folder)) RaiseWatchError(folder, ERROR_DIRECTORY);
        const ULONG_PTR key = FNextKey++;
        if (::CreateIoCompletionPort(read->Handle.Get(), FPort.Get(), key, 0) == nullptr) {
            RaiseWatchError(folder, ::GetLastError());
        }
        if (!StartRead(*read)) RaiseWatchError(folder, ::GetLastError());
        FKeys[folder] = key;
        FReads[key] = std::move(read);
    }

    void Unwatch(const std::string& folder) override
    {
        const std::lock_guard lock(FLock);
        const auto found = FKeys.find(folder);
        if (found == FKeys.end()) return;
        TFolderRead& read = *FReads.at(found->second);
        FKeys.erase(found);
        read.Closing = true;
        ::CancelIoEx(read.Handle.Get(), &read.Overlapped);
        read.Handle.Close();
    }

    std::vector<TFolderEvent> Wait(std::optional<std::chrono::milliseconds> timeout) override
    {
        std::vector<TFolderEvent> events;
        DWORD milliseconds = INFINITE;
        if (timeout) {
            milliseconds = static_cast<DWORD>(std::clamp<std::chrono::milliseconds::rep>(timeout->count(), 0, INFINITE - 1));
        }
        // The first packet is waited for; those queued behind it are taken
        // at once, so that one save's changes come back together.
        for (;;) {
            DWORD bytes = 0;
            ULONG_PTR key = 0;
            OVERLAPPED* overlapped = nullptr;
            const BOOL done = ::GetQueuedCompletionStatus(FPort.Get(), &bytes, &key, &overlapped, milliseconds);
            if (!done && overlapped == nullptr) return events;  // the time-out
            if (key == WakeUpKey) return events;
            Completed(key, done ? ERROR_SUCCESS : ::GetLastError(), bytes, events);
            milliseconds = 0;
        }
    }

    void Wake() noexcept override { ::PostQueuedCompletionStatus(FPort.Get(), 0, WakeUpKey, nullptr); }

private:
    static bool StartRead(TFolderRead& read)
    {
        read.Overlapped = OVERLAPPED{};
        return ::ReadDirectoryChangesW(read.Handle.Get(), read.Buffer, sizeof read.Buffer, FALSE, WatchedChanges,
                                       nullptr, &read.Overlapped, nullptr) != 0;
    }

    // One folder's read has ended: its changes are taken and the next read
    // is started, or the folder is found gone.
    void Completed(ULONG_PTR key, DWORD error, DWORD bytes, std::vector<TFolderEvent>& events)
    {
        const std::lock_guard lock(FLock);
        const auto found = FReads.find(key);
        if (found == FReads.end()) return;
        TFolderRead& read = *found->second;
        if (read.Closing) {
            FReads.erase(found);
            return;
        }
        // More changes than the buffer holds (nothing read), or a read that
        // the system gave up: the changes are lost.
        const bool lost = error == ERROR_NOTIFY_ENUM_DIR || error == ERROR_OPERATION_ABORTED;
        if (error == ERROR_SUCCESS && bytes != 0) {
            TakeChanges(read, bytes, events);
        } else if (error == ERROR_SUCCESS || lost) {
            events.push_back({TFolderChange::Overflow, read.Folder, {}});
        }
        // A folder that is removed ends its read with an error, or with none
        // and nothing read; the folder is then gone (or pending deletion,
        // which reads as gone until the last handle on it closes).
        if ((error == ERROR_SUCCESS || lost) && IsFolder(read.Folder) && StartRead(read)) return;
        events.push_back({TFolderChange::FolderGone, read.Folder, {}});
        FKeys.erase(read.Folder);
        read.Closing = true;
        // Closed without a read under way: no packet will come.
        FReads.erase(found);
    }

    static void TakeChanges(const TFolderRead& read, DWORD bytes, std::vector<TFolderEvent>& events)
    {
        for (DWORD at = 0; at + sizeof(FILE_NOTIFY_INFORMATION) <= bytes;) {
            const auto* record = reinterpret_cast<const FILE_NOTIFY_INFORMATION*>(read.Buffer + at);
            const std::wstring name(record->FileName, record->FileNameLength / sizeof(WCHAR));
            events.push_back({ChangeOf(record->Action), read.Folder, Narrow(name)});
            if (record->NextEntryOffset == 0) break;
            at += record->NextEntryOffset;
        }
    }

    THandle FPort;
    std::mutex FLock;                                             // the two maps, for Watch from another thread
    std::map<ULONG_PTR, std::unique_ptr<TFolderRead>> FReads;     // completion key → its folder's read
    std::map<std::string, ULONG_PTR> FKeys;                       // folder → its key
    ULONG_PTR FNextKey = WakeUpKey + 1;
};

// ---- Interrupts -----------------------------------------------------------

std::atomic<TFolderWatcher*> WakeOnInterrupt{nullptr};
std::atomic<bool> InterruptNoted{false};

// The console calls this on a thread of its own.
BOOL WINAPI NoteInterrupt(DWORD event)
{
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
    InterruptNoted.store(true);
    if (TFolderWatcher* watcher = WakeOnInterrupt.load()) watcher->Wake();
    return TRUE;
}

}  // namespace

std::unique_ptr<TFolderWatcher> MakeFolderWatcher() { return std::make_unique<TDirectoryWatcher>(); }

TInterruptWake::TInterruptWake(TFolderWatcher& watcher)
{
    InterruptNoted.store(false);
    WakeOnInterrupt.store(&watcher);
    ::SetConsoleCtrlHandler(&NoteInterrupt, TRUE);
}

TInterruptWake::~TInterruptWake()
{
    ::SetConsoleCtrlHandler(&NoteInterrupt, FALSE);
    WakeOnInterrupt.store(nullptr);
}

bool TInterruptWake::Interrupted() const { return InterruptNoted.load(); }

int TInterruptWake::EndAsInterrupted() { return 130; }
