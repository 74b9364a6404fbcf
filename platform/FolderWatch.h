// Watching folders for changes to the files in them, for the edit loop: a
// picture saved in a paint program is packed at once. One implementation per
// system, beside the file layer's: inotify on Linux (FolderWatchLinux.cpp),
// ReadDirectoryChangesW on Windows (FolderWatchWin32.cpp). A wait costs no
// processor time: it blocks in the system until a change, a wake-up or its
// time-out.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// What happened to a name in a watched folder, or to the folder itself.
enum class TFolderChange {
    // A file was made or written under the name, and its writer may still
    // hold it open: a Closed follows when the writer lets it go (Linux).
    Writing,
    // A program that wrote the name's file has closed it (Linux).
    Closed,
    // A whole file or folder took the name: renamed or moved in, or a folder made.
    Arrived,
    // The name's file changed, and nothing says whether a writer still holds
    // it: its times or permissions (Linux); every change on Windows, which
    // reports no closes.
    Changed,
    // The name went: deleted, or renamed or moved away.
    Removed,
    // The watched folder itself was removed, renamed or moved away; its
    // watch has ended.
    FolderGone,
    // The system lost changes (its queue was full): every watched folder is
    // to be looked at anew.
    Overflow,
};

struct TFolderEvent {
    TFolderChange Change = TFolderChange::Changed;
    std::string Folder;  // as given to Watch; empty for an Overflow that concerns every folder
    std::string Name;    // the entry's bare name; empty for FolderGone and Overflow
};

// Watches folders, each for the names in it (not its subfolders' names).
// Watch and Unwatch may be called from any thread, also while another thread
// waits; Wait from one thread at a time.
class TFolderWatcher {
public:
    virtual ~TFolderWatcher() = default;

    // Starts watching the entries of a folder; one watched already stays as
    // it is. The folder is a path as the file layer takes it, not empty.
    // Raises EFileStreamError "Cannot watch folder <folder>" with the reason:
    // the system's (a missing folder, no permission to read it, not a
    // folder), or a sentence that names the system's limit when it is reached
    // (on Linux the watches a user may have, fs.inotify.max_user_watches).
    virtual void Watch(const std::string& folder) = 0;
    // Stops watching a folder; one not watched is passed over. Changes
    // already on their way may still come from the next Wait.
    virtual void Unwatch(const std::string& folder) = 0;
    // Waits until changes come, Wake is called or the time-out has passed
    // (none: no limit), and returns the changes that came, in order: empty
    // after a wake-up or the time-out alone.
    virtual std::vector<TFolderEvent> Wait(std::optional<std::chrono::milliseconds> timeout) = 0;
    // Makes the Wait under way, or else the next one, return at once. Safe
    // in a signal handler and from any thread.
    virtual void Wake() noexcept = 0;
};

// This system's watcher. Raises EFileStreamError "Cannot watch folders" with
// the reason when the system gives none (on Linux: too many open files, or
// the limit of inotify instances a user may have, fs.inotify.max_user_instances).
std::unique_ptr<TFolderWatcher> MakeFolderWatcher();

// While it lives, an interrupt (Ctrl+C; on POSIX also SIGTERM and SIGHUP, on
// Windows also Ctrl+Break) no longer ends the program at once: it is noted
// and wakes the watcher, so that a wait ends at once and the program ends in
// its own time, never in the middle of writing a file. An interrupt that the
// program ignores (as under nohup) stays ignored. One may live at a time;
// the watcher must outlive it.
class TInterruptWake {
public:
    explicit TInterruptWake(TFolderWatcher& watcher);
    ~TInterruptWake();
    TInterruptWake(const TInterruptWake&) = delete;
    TInterruptWake& operator=(const TInterruptWake&) = delete;

    bool Interrupted() const;
    // Ends the program as the interrupt would have ended it: on POSIX the
    // signal is raised again with the action it had before, so that a shell
    // shows its status (130 for SIGINT). Returns the exit status to end with
    // where that does not end the program: 128 + the signal's number, and on
    // Windows 130, the status shells show for Ctrl+C.
    int EndAsInterrupted();
};
