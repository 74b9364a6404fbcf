// Folder watches on Linux: one inotify instance for every folder, and an
// eventfd beside it for the wake-up; a wait is one poll() on the two.
#include "platform/FolderWatch.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <system_error>
#include <vector>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include "platform/SysUtils.h"

namespace {

std::string SystemReason(int error) { return std::generic_category().message(error); }

// A descriptor that is closed with its owner.
class TDescriptor {
public:
    explicit TDescriptor(int handle) : FHandle(handle) {}
    ~TDescriptor()
    {
        if (FHandle >= 0) ::close(FHandle);
    }
    TDescriptor(const TDescriptor&) = delete;
    TDescriptor& operator=(const TDescriptor&) = delete;
    int Get() const { return FHandle; }

private:
    int FHandle;
};

// What each watch listens for: every way a file's bytes or its name change,
// and the folder's own end. IN_EXCL_UNLINK: a file deleted while a program
// still has it open says nothing more.
constexpr std::uint32_t WatchedChanges = IN_CREATE | IN_MODIFY | IN_CLOSE_WRITE | IN_MOVED_TO | IN_ATTRIB | IN_DELETE |
                                         IN_MOVED_FROM | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR | IN_EXCL_UNLINK;

// The reason given when a watch cannot be had: the system's words, except
// where they would mislead ("No space left on device" for a limit of watches).
std::string WatchFailureReason(int error)
{
    if (error == ENOSPC) {
        return "the system's limit of folder watches is reached (fs.inotify.max_user_watches)";
    }
    return SystemReason(error);
}

std::string WatcherFailureReason(int error)
{
    if (error == EMFILE) {
        return SystemReason(error) + " (or the system's limit of inotify instances is reached, "
                                     "fs.inotify.max_user_instances)";
    }
    return SystemReason(error);
}

// The change an inotify event reports about a name in the folder.
TFolderChange NameChange(std::uint32_t mask)
{
    if ((mask & IN_CREATE) != 0) return (mask & IN_ISDIR) != 0 ? TFolderChange::Arrived : TFolderChange::Writing;
    if ((mask & IN_MODIFY) != 0) return TFolderChange::Writing;
    if ((mask & IN_CLOSE_WRITE) != 0) return TFolderChange::Closed;
    if ((mask & IN_MOVED_TO) != 0) return TFolderChange::Arrived;
    if ((mask & (IN_DELETE | IN_MOVED_FROM)) != 0) return TFolderChange::Removed;
    return TFolderChange::Changed;
}

class TInotifyWatcher final : public TFolderWatcher {
public:
    TInotifyWatcher()
        : FInotify(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)), FWakeUp(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC))
    {
        const int failed = FInotify.Get() < 0 ? FInotify.Get() : FWakeUp.Get();
        if (failed < 0) throw EFileStreamError("Cannot watch folders", WatcherFailureReason(errno));
    }

    void Watch(const std::string& folder) override
    {
        const std::lock_guard lock(FLock);
        if (FWatches.contains(folder)) return;
        const int watch = ::inotify_add_watch(FInotify.Get(), folder.c_str(), WatchedChanges);
        if (watch < 0) throw EFileStreamError("Cannot watch folder " + folder, WatchFailureReason(errno));
        // The same folder under another name (a link, "a" and "a/.") has the
        // same watch: its events are told under each name.
        FWatches[folder] = watch;
        FFolders[watch].push_back(folder);
    }

    void Unwatch(const std::string& folder) override
    {
        const std::lock_guard lock(FLock);
        const auto found = FWatches.find(folder);
        if (found == FWatches.end()) return;
        const int watch = found->second;
        FWatches.erase(found);
        std::vector<std::string>& names = FFolders[watch];
        std::erase(names, folder);
        if (!names.empty()) return;
        FFolders.erase(watch);
        ::inotify_rm_watch(FInotify.Get(), watch);
    }

    std::vector<TFolderEvent> Wait(std::optional<std::chrono::milliseconds> timeout) override
    {
        pollfd waited[] = {{FInotify.Get(), POLLIN, 0}, {FWakeUp.Get(), POLLIN, 0}};
        // A time-out is rounded up, so that a wait for part of a millisecond
        // does not come back early and spin.
        const int milliseconds =
            timeout ? static_cast<int>(std::clamp<std::chrono::milliseconds::rep>(timeout->count(), 0, INT_MAX)) : -1;
        // An interrupted poll (EINTR) returns like a wake-up: the handler
        // that interrupted it has noted why.
        if (::poll(waited, 2, milliseconds) <= 0) return {};
        if ((waited[1].revents & POLLIN) != 0) {
            std::uint64_t count = 0;
            [[maybe_unused]] const ssize_t got = ::read(FWakeUp.Get(), &count, sizeof count);
        }
        std::vector<TFolderEvent> events;
        if ((waited[0].revents & POLLIN) != 0) ReadEvents(events);
        return events;
    }

    void Wake() noexcept override
    {
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t put = ::write(FWakeUp.Get(), &one, sizeof one);
    }

private:
    // Reads every event the instance holds, until none is left.
    void ReadEvents(std::vector<TFolderEvent>& events)
    {
        alignas(inotify_event) char buffer[64 * 1024];
        for (;;) {
            const ssize_t got = ::read(FInotify.Get(), buffer, sizeof buffer);
            if (got <= 0) return;
            const std::lock_guard lock(FLock);
            for (ssize_t at = 0; at < got;) {
                inotify_event event;
                std::memcpy(&event, buffer + at, sizeof event);
                const char* name = buffer + at + sizeof event;
                Translate(event, event.len != 0 ? std::string(name, ::strnlen(name, event.len)) : std::string(),
                          events);
                at += static_cast<ssize_t>(sizeof event + event.len);
            }
        }
    }

    void Translate(const inotify_event& event, const std::string& name, std::vector<TFolderEvent>& events)
    {
        if ((event.mask & IN_Q_OVERFLOW) != 0) {
            events.push_back({TFolderChange::Overflow, {}, {}});
            return;
        }
        const auto found = FFolders.find(event.wd);
        // A folder no longer watched: its last events were on their way.
        if (found == FFolders.end()) return;
        // The folder's own end: removed (IN_DELETE_SELF, then IN_IGNORED),
        // its file system unmounted (IN_UNMOUNT, IN_IGNORED), or moved away,
        // after which inotify would follow it to its new place, which is no
        // longer the path watched.
        const std::uint32_t ended = IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT | IN_IGNORED;
        if ((event.mask & ended) != 0) {
            for (const std::string& folder : found->second) {
                events.push_back({TFolderChange::FolderGone, folder, {}});
                FWatches.erase(folder);
            }
            if ((event.mask & IN_IGNORED) == 0) ::inotify_rm_watch(FInotify.Get(), event.wd);
            FFolders.erase(found);
            return;
        }
        if (name.empty()) return;  // the folder's own times or permissions
        for (const std::string& folder : found->second) events.push_back({NameChange(event.mask), folder, name});
    }

    TDescriptor FInotify;
    TDescriptor FWakeUp;
    std::mutex FLock;                                  // the two maps, for Watch from another thread
    std::map<std::string, int> FWatches;               // folder → its watch
    std::map<int, std::vector<std::string>> FFolders;  // watch → the folders it watches
};

// ---- Interrupts -----------------------------------------------------------

constexpr int InterruptSignals[] = {SIGINT, SIGTERM, SIGHUP};

std::atomic<TFolderWatcher*> WakeOnInterrupt{nullptr};
std::atomic<int> InterruptSignal{0};
struct sigaction FormerActions[std::size(InterruptSignals)];
bool Installed[std::size(InterruptSignals)];

static_assert(std::atomic<TFolderWatcher*>::is_always_lock_free && std::atomic<int>::is_always_lock_free,
              "the signal handler reads them");

extern "C" void NoteInterrupt(int signal)
{
    const int saved = errno;
    InterruptSignal.store(signal);
    if (TFolderWatcher* watcher = WakeOnInterrupt.load()) watcher->Wake();
    errno = saved;
}

}  // namespace

std::unique_ptr<TFolderWatcher> MakeFolderWatcher() { return std::make_unique<TInotifyWatcher>(); }

TInterruptWake::TInterruptWake(TFolderWatcher& watcher)
{
    InterruptSignal.store(0);
    WakeOnInterrupt.store(&watcher);
    for (std::size_t i = 0; i < std::size(InterruptSignals); ++i) {
        Installed[i] = false;
        if (::sigaction(InterruptSignals[i], nullptr, &FormerActions[i]) != 0 ||
            FormerActions[i].sa_handler == SIG_IGN) {
            continue;
        }
        struct sigaction action {};
        action.sa_handler = &NoteInterrupt;
        sigemptyset(&action.sa_mask);
        Installed[i] = ::sigaction(InterruptSignals[i], &action, nullptr) == 0;
    }
}

TInterruptWake::~TInterruptWake()
{
    for (std::size_t i = 0; i < std::size(InterruptSignals); ++i) {
        if (Installed[i]) ::sigaction(InterruptSignals[i], &FormerActions[i], nullptr);
        Installed[i] = false;
    }
    WakeOnInterrupt.store(nullptr);
}

bool TInterruptWake::Interrupted() const { return InterruptSignal.load() != 0; }

int TInterruptWake::EndAsInterrupted()
{
    const int signal = InterruptSignal.load();
    for (std::size_t i = 0; i < std::size(InterruptSignals); ++i) {
        if (Installed[i]) ::sigaction(InterruptSignals[i], &FormerActions[i], nullptr);
        Installed[i] = false;
    }
    if (signal != 0) ::raise(signal);
    return 128 + signal;
}
