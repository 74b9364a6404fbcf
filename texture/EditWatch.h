// The edit loop: pictures saved in a paint program are packed as soon as
// they are saved, once per save, and only when whole. These are its rules,
// over a folder watcher (platform/FolderWatch.h) and a clock that the fronts
// drive: blokconv watch waits on the watcher itself, the desktop program
// waits on a thread of its own; both hand what comes to Take and pack what
// Due gives through the batch engine.
//
// A save shows itself in many ways, all of which count as one: a temporary
// file renamed over the picture (the name arrives whole), the picture
// rewritten in place (a burst of writes, then the writer's close), the old
// picture renamed away and a new one written, a picture copied in. A picture
// is due when every one of these holds:
// - nothing has happened to it for the quiet time;
// - no writer still holds it open (WriterHoldOf): a picture written and not
//   closed yet (Linux reports closes), or found held, waits for the close;
//   where it can be read meanwhile (Linux), a writer that keeps it open for
//   HeldOpenLimit without a change has it packed all the same, as it stands,
//   with the warning that it is still open (TBatchFile::StillOpen), and
//   packed again after the close if it changed by then; where it cannot
//   (Windows), it waits until that writer lets go;
// - its size, time and file are the same as at its last change (it is looked
//   at again after the quiet time; a change without a notice restarts it);
// - it differs from what was last packed, or seen when the watch began: a
//   picture packed, or one that failed to pack, comes again only once it has
//   changed again, so a picture that cannot be read gives one error, not one
//   per notice.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/FileSystem.h"
#include "texture/Batch.h"

class TFolderWatcher;
struct TFolderEvent;

using TWatchTime = std::chrono::steady_clock::time_point;

// The edit loop's clock; tests give their own.
class TWatchClock {
public:
    virtual ~TWatchClock() = default;
    virtual TWatchTime Now() const = 0;
};
// The system's steady clock.
const TWatchClock& SteadyWatchClock();

// How long a picture that its writer still holds open waits, unchanged,
// before it is packed all the same, with a warning: a writer that keeps it
// open for good would otherwise keep its saves from ever being packed.
inline constexpr std::chrono::seconds HeldOpenLimit{2};

// A folder left unwatched, and why: the message and the system's reason of
// the EFileStreamError that refused it ("Cannot watch folder <folder>",
// "Permission denied").
struct TUnwatchedFolder {
    std::string Folder;
    std::string Message;
    std::string Reason;
};

struct TEditWatchSettings {
    // How long a picture stays unchanged after its last change before it is
    // packed: the changes of one save come within it.
    std::chrono::milliseconds QuietTime{200};
    bool Recursive = false;     // a folder's subfolders are watched too, those made later included
    bool PackExisting = false;  // the pictures there when the watch begins are due at once
};

class TEditWatch {
public:
    // The watcher and the clock must outlive the watch.
    TEditWatch(TFolderWatcher& watcher, const TEditWatchSettings& settings,
               const TWatchClock& clock = SteadyWatchClock());
    ~TEditWatch();
    TEditWatch(const TEditWatch&) = delete;
    TEditWatch& operator=(const TEditWatch&) = delete;

    // Watches a path: a folder for every picture named by the convention in
    // it (IsConventionPictureName), or one such picture, which need not
    // exist yet, in its folder. A path that is neither a folder nor a name
    // of that kind is taken for a folder, and refused as one. The pictures
    // there now are taken as they are: only a change makes them due (unless
    // PackExisting). Raises what the watcher's Watch raises, for the folder
    // or, with Recursive, a subfolder; EFileStreamError "Cannot open folder
    // <folder>" with the system's reason when it cannot be listed.
    void Add(const std::string& path);

    // Takes the changes a wait gave. A watched folder that goes (removed,
    // or renamed away) is looked out for from the nearest folder above it
    // that exists; when it is there again it is watched again, and every
    // picture in it counts as new. A subfolder made under a folder watched
    // with Recursive is watched, its pictures new. Where changes were lost,
    // every watched folder is looked at anew, and the pictures that differ
    // from what was last seen count as changed.
    //
    // Returns the subfolders that Recursive found after Add and could not
    // take in: one that may not be read, one gone again before it was
    // watched or listed. Each is left unwatched, with what the watcher's
    // Watch or the listing raised, and the watch goes on; a later notice
    // that names it tries it again. Raises what Add raises for a folder
    // named to Add that comes back and cannot be watched; EFileStreamError
    // "Cannot watch folder <folder>" for one gone with every folder above it.
    std::vector<TUnwatchedFolder> Take(const std::vector<TFolderEvent>& events);

    // When Due may next give a picture: the earliest end of a quiet time or
    // of a wait for a writer; none while nothing has changed.
    std::optional<TWatchTime> NextCheck() const;

    // The pictures due now, as files of a pack batch: Named for a picture
    // named to Add, whose texture is shown by its name alone, as blokconv
    // shows a named file's; the others by their path; StillOpen for one that
    // a writer still holds open. Each is taken as packed in its present
    // state, whether its pack then succeeds or fails.
    std::vector<TBatchFile> Due();

    // The folders watched for pictures.
    std::size_t FolderCount() const;

private:
    class TRules;
    std::unique_ptr<TRules> FRules;
};
