#include "texture/EditWatch.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <system_error>
#include <utility>

#include "platform/FolderWatch.h"
#include "platform/SysUtils.h"

namespace fs = std::filesystem;

namespace {

class TSteadyClock final : public TWatchClock {
public:
    TWatchTime Now() const override { return std::chrono::steady_clock::now(); }
};

// A folder's key, the name under which it is watched: the folder as the
// system is asked about it.
std::string FolderKey(const std::string& path) { return FolderOnDisk(path); }

// The folder that holds a folder, by its path alone; empty at the top.
std::string FolderAbove(const std::string& key)
{
    if (key == ".") return {};
    const std::string above = FolderKey(ExtractFilePath(key));
    return above == key ? std::string() : above;
}

// A folder, or a link to one: what a named path may be.
bool IsFolder(const std::string& path)
{
    const std::optional<TFileState> state = FileStateOf(path);
    return state && state->Folder;
}

// A folder itself, not a link to one: what a walk goes into, as the batch
// walk does (texture/Batch).
bool IsOwnFolder(const fs::path& path)
{
    std::error_code error;
    return fs::is_directory(fs::symlink_status(path, error));
}

}  // namespace

const TWatchClock& SteadyWatchClock()
{
    static const TSteadyClock clock;
    return clock;
}

class TEditWatch::TRules {
public:
    TRules(TFolderWatcher& watcher, const TEditWatchSettings& settings, const TWatchClock& clock)
        : FWatcher(watcher), FSettings(settings), FClock(clock)
    {
    }

    void Add(const std::string& path)
    {
        const std::string name = ExtractFileName(path);
        if (IsFolder(path) || !IsConventionPictureName(name)) {
            AddFolder(FolderKey(path), {IncludeTrailingPathDelimiter(path), true, {}, FSettings.Recursive, true},
                      TListing::Start);
            return;
        }
        const std::string prefix = ExtractFilePath(path);
        AddFolder(FolderKey(prefix), {prefix, false, {name}, false, true}, TListing::Start);
    }

    std::vector<TUnwatchedFolder> Take(const std::vector<TFolderEvent>& events)
    {
        FUnwatched.clear();
        for (const TFolderEvent& event : events) {
            switch (event.Change) {
            case TFolderChange::Overflow: LookAgain(event.Folder); break;
            case TFolderChange::FolderGone: FolderGone(event.Folder); break;
            default: NameChanged(event.Folder, event.Name, event.Change); break;
            }
        }
        return std::exchange(FUnwatched, {});
    }

    std::optional<TWatchTime> NextCheck() const
    {
        std::optional<TWatchTime> next;
        for (const auto& [path, changed] : FChanged) {
            const TWatchTime check = changed.Last + (changed.Held ? std::max<std::chrono::milliseconds>(
                                                                        FSettings.QuietTime, HeldOpenLimit)
                                                                  : FSettings.QuietTime);
            if (!next || check < *next) next = check;
        }
        return next;
    }

    std::vector<TBatchFile> Due()
    {
        const TWatchTime now = FClock.Now();
        std::vector<TBatchFile> due;
        for (auto it = FChanged.begin(); it != FChanged.end();) {
            const std::string& path = it->first;
            TChanged& changed = it->second;
            if (now < changed.Last + FSettings.QuietTime || (changed.Held && now < changed.Last + HeldOpenLimit)) {
                ++it;
                continue;
            }
            const TWriterHold hold = WriterHoldOf(path);
            if (hold == TWriterHold::Locked) {
                // It cannot be read yet: looked at again after another quiet
                // time.
                changed.Last = now;
                ++it;
                continue;
            }
            if (hold == TWriterHold::Readable && !changed.Held) {
                // Held by a writer whose writing was not reported, or not
                // since another writer's close: its close, or the limit, is
                // waited for as for one reported.
                changed.Held = true;
                ++it;
                continue;
            }
            const std::optional<TFileState> state = FileStateOf(path);
            if (state && state != changed.State) {
                // Changed since its last notice: a writer still at work.
                changed.State = state;
                changed.Last = now;
                ++it;
                continue;
            }
            const auto seen = FSeen.find(path);
            if (state && !state->Folder && (seen == FSeen.end() || seen->second != *state)) {
                FSeen[path] = *state;
                TBatchFile picture{path, ExtractFilePath(path), changed.Named, {}};
                picture.StillOpen = hold == TWriterHold::Readable;
                due.push_back(std::move(picture));
            }
            it = FChanged.erase(it);
        }
        return due;
    }

    std::size_t FolderCount() const { return FFolders.size(); }

private:
    // A folder watched for pictures.
    struct TFolder {
        std::string Prefix;           // how its pictures' paths begin: its path with a delimiter, or empty
        bool AllPictures = false;     // every picture named by the convention; else those in Names
        std::set<std::string> Names;  // pictures named to Add
        bool Recursive = false;       // its subfolders are watched as it is
        bool Named = false;           // named to Add, itself or a picture in it: looked out for when gone
    };

    // A picture that has changed and is not due yet.
    struct TChanged {
        TWatchTime Last;                  // its last change
        bool Held = false;                // written, and its writer has not closed it since
        std::optional<TFileState> State;  // as it was at its last change
        bool Named = false;
    };

    // How the pictures of a folder being listed are taken.
    enum class TListing {
        Start,   // as they are; or due at once, with PackExisting
        New,     // each as a new picture: the folder is new, or has come back
        Again,   // as changed where they differ from what was last seen
    };

    // Watches a folder first and lists it after, so that no picture made in
    // between is missed.
    void AddFolder(const std::string& key, const TFolder& added, TListing listing)
    {
        FWatcher.Watch(key);
        const auto [at, made] = FFolders.try_emplace(key, added);
        if (!made) {
            TFolder& folder = at->second;
            folder.AllPictures = folder.AllPictures || added.AllPictures;
            folder.Names.insert(added.Names.begin(), added.Names.end());
            folder.Recursive = folder.Recursive || added.Recursive;
            folder.Named = folder.Named || added.Named;
        }
        List(key, listing);
    }

    void List(const std::string& key, TListing listing)
    {
        const TFolder folder = FFolders.at(key);
        std::set<std::string> pictures = folder.Names;
        std::vector<std::string> subfolders;
        if (folder.AllPictures || folder.Recursive) {
            std::error_code error;
            for (fs::directory_iterator it(key, error), end; !error && it != end; it.increment(error)) {
                const std::string name = it->path().filename().string();
                if (folder.Recursive && IsOwnFolder(it->path())) {
                    subfolders.push_back(name);
                } else if (folder.AllPictures && IsConventionPictureName(name)) {
                    pictures.insert(name);
                }
            }
            if (error) throw EFileStreamError("Cannot open folder " + key, error.message());
        }
        if (listing == TListing::Again) {
            // Pictures gone while their notices were lost.
            std::erase_if(FSeen, [&](const auto& seen) {
                return ExtractFilePath(seen.first) == folder.Prefix && !pictures.contains(ExtractFileName(seen.first));
            });
        }
        for (const std::string& name : pictures) Found(folder.Prefix + name, folder.Names.contains(name), listing);
        for (const std::string& name : subfolders) {
            const std::string subfolder = folder.Prefix + name;
            if (listing == TListing::Again && FFolders.contains(subfolder)) continue;
            AddSubfolder(subfolder, listing == TListing::Again ? TListing::New : listing);
        }
    }

    // Watches a subfolder that Recursive takes in. At the start one that
    // cannot be watched ends the watch before it begins, as a folder named
    // to Add does; after it, that subfolder alone is left out, and noted.
    void AddSubfolder(const std::string& key, TListing listing)
    {
        const TFolder added{key + PathDelim, true, {}, true, false};
        if (listing == TListing::Start) {
            AddFolder(key, added, listing);
            return;
        }
        const bool known = FFolders.contains(key);
        try {
            AddFolder(key, added, listing);
        } catch (const EFileStreamError& error) {
            // Refused by the watcher, or watched and then not listed; the
            // listing fails before it takes any picture or subfolder, so
            // the watch is all there is to undo.
            if (!known) {
                FFolders.erase(key);
                if (!FLookouts.contains(key)) FWatcher.Unwatch(key);
            }
            FUnwatched.push_back({key, error.Message(), error.SystemReason()});
        }
    }

    void Found(const std::string& path, bool named, TListing listing)
    {
        const std::optional<TFileState> state = FileStateOf(path);
        if (!state || state->Folder) return;
        const TWatchTime now = FClock.Now();
        switch (listing) {
        case TListing::Start:
            if (FSettings.PackExisting) {
                FChanged[path] = {now - FSettings.QuietTime, false, state, named};
            } else {
                FSeen[path] = *state;
            }
            return;
        case TListing::New:
            FSeen.erase(path);
            FChanged[path] = {now, false, state, named};
            return;
        case TListing::Again:
            if (const auto seen = FSeen.find(path); seen != FSeen.end() && seen->second == *state) return;
            if (!FChanged.contains(path)) FChanged[path] = {now, false, state, named};
            return;
        }
    }

    void NameChanged(const std::string& key, const std::string& name, TFolderChange change)
    {
        if (const auto lookout = FLookouts.find(key); lookout != FLookouts.end()) {
            std::vector<std::string> back;
            for (const auto& [gone, under] : lookout->second) {
                if (under == name) back.push_back(gone);
            }
            for (const std::string& gone : back) Restore(gone);
        }
        const auto found = FFolders.find(key);
        if (found == FFolders.end()) return;
        const TFolder& folder = found->second;
        const std::string path = folder.Prefix + name;
        const bool named = folder.Names.contains(name);
        if (named || (folder.AllPictures && IsConventionPictureName(name))) {
            NoteChange(path, named, change);
        } else if (folder.Recursive && change != TFolderChange::Removed && !FFolders.contains(path) &&
                   IsOwnFolder(path)) {
            // A subfolder made, or moved in: the folder it is removed from, or
            // moved out of, reports that as its own end.
            AddSubfolder(path, TListing::New);
        }
    }

    void NoteChange(const std::string& path, bool named, TFolderChange change)
    {
        if (change == TFolderChange::Removed) {
            FChanged.erase(path);
            FSeen.erase(path);
            return;
        }
        TChanged& changed = FChanged[path];
        changed.Last = FClock.Now();
        changed.Named = named;
        if (change == TFolderChange::Writing) changed.Held = true;
        // A close, or a whole file that took the name: no writer holds it.
        if (change == TFolderChange::Closed || change == TFolderChange::Arrived) changed.Held = false;
        changed.State = FileStateOf(path);
    }

    void FolderGone(const std::string& key)
    {
        std::map<std::string, std::string> awaited;
        if (const auto lookout = FLookouts.find(key); lookout != FLookouts.end()) {
            awaited = std::move(lookout->second);
            FLookouts.erase(lookout);
        }
        std::optional<TFolder> folder;
        if (const auto found = FFolders.find(key); found != FFolders.end()) {
            folder = found->second;
            FFolders.erase(found);
            Forget(folder->Prefix);
        }
        FWatcher.Unwatch(key);
        if (folder && folder->Named) {
            FGone[key] = *folder;
            LookOut(key);
        }
        for (const auto& [gone, under] : awaited) LookOut(gone);
    }

    // Drops what is known of the pictures of a folder that has gone.
    void Forget(const std::string& prefix)
    {
        const auto inFolder = [&](const auto& entry) { return ExtractFilePath(entry.first) == prefix; };
        std::erase_if(FChanged, inFolder);
        std::erase_if(FSeen, inFolder);
    }

    // Watches a gone folder's nearest folder above that exists and can be
    // watched, for the name under which it, or the next folder on the way
    // down to it, comes back; or restores it when it is already back.
    void LookOut(const std::string& gone)
    {
        if (IsFolder(gone)) {
            Restore(gone);
            return;
        }
        std::string below = gone;
        for (std::string above = FolderAbove(gone);; below = above, above = FolderAbove(above)) {
            if (above.empty()) {
                throw EFileStreamError("Cannot watch folder " + gone, "it is gone, and so is every folder above it");
            }
            if (!IsFolder(above)) continue;
            try {
                FWatcher.Watch(above);
            } catch (const Exception&) {
                continue;
            }
            FLookouts[above][gone] = ExtractFileName(below);
            break;
        }
        // Made again between the look and the watch: no notice will come.
        if (IsFolder(below)) Restore(gone);
    }

    // A gone folder, or a folder on the way down to it, is back.
    void Restore(const std::string& gone)
    {
        for (auto lookout = FLookouts.begin(); lookout != FLookouts.end(); ++lookout) {
            if (lookout->second.erase(gone) == 0) continue;
            if (lookout->second.empty()) {
                const std::string key = lookout->first;
                FLookouts.erase(lookout);
                if (!FFolders.contains(key)) FWatcher.Unwatch(key);
            }
            break;
        }
        if (!IsFolder(gone)) {
            LookOut(gone);
            return;
        }
        const TFolder folder = FGone.at(gone);
        AddFolder(gone, folder, TListing::New);
        FGone.erase(gone);
    }

    // Changes were lost: every watched folder, or the one named, is listed
    // again, and the gone folders are looked for.
    void LookAgain(const std::string& key)
    {
        std::vector<std::string> keys;
        for (const auto& [folder, what] : FFolders) {
            if (key.empty() || folder == key) keys.push_back(folder);
        }
        for (const std::string& folder : keys) {
            if (FFolders.contains(folder)) List(folder, TListing::Again);
        }
        std::vector<std::string> gone;
        for (const auto& [folder, what] : FGone) gone.push_back(folder);
        for (const std::string& folder : gone) {
            if (FGone.contains(folder) && IsFolder(folder)) Restore(folder);
        }
    }

    TFolderWatcher& FWatcher;
    TEditWatchSettings FSettings;
    const TWatchClock& FClock;
    std::map<std::string, TFolder> FFolders;  // folder key → what is watched in it
    std::map<std::string, TFolder> FGone;     // a named folder gone → what was watched in it
    // A folder watched on behalf of gone folders below it → each of them →
    // the name in it under which the way down to that folder comes back.
    std::map<std::string, std::map<std::string, std::string>> FLookouts;
    std::map<std::string, TChanged> FChanged;  // picture → its change, not due yet
    std::map<std::string, TFileState> FSeen;   // picture → as last packed, or seen unchanged
    std::vector<TUnwatchedFolder> FUnwatched;  // subfolders left out during the present Take
};

TEditWatch::TEditWatch(TFolderWatcher& watcher, const TEditWatchSettings& settings, const TWatchClock& clock)
    : FRules(std::make_unique<TRules>(watcher, settings, clock))
{
}

TEditWatch::~TEditWatch() = default;

void TEditWatch::Add(const std::string& path) { FRules->Add(path); }

std::vector<TUnwatchedFolder> TEditWatch::Take(const std::vector<TFolderEvent>& events)
{
    return FRules->Take(events);
}

std::optional<TWatchTime> TEditWatch::NextCheck() const { return FRules->NextCheck(); }

std::vector<TBatchFile> TEditWatch::Due() { return FRules->Due(); }

std::size_t TEditWatch::FolderCount() const { return FRules->FolderCount(); }
