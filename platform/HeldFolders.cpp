#include "platform/HeldFolders.h"

#include <utility>

#include "platform/SysUtils.h"

namespace {

// The folder above, as its path tells (ending in a delimiter, or empty for
// the current folder); none above a root, the current folder, or a name
// such as "..", which the path alone does not place.
bool Above(const std::string& folder, std::string& parent, std::string& name)
{
    const std::string path = FolderOnDisk(folder);
    name = ExtractFileName(path);
    parent = ExtractFilePath(path);
    return !name.empty() && name != "." && name != ".." && parent.size() < folder.size();
}

}  // namespace

std::shared_ptr<const TFolder> THeldFolders::Find(const std::string& folder)
{
    if (std::shared_ptr<const TFolder> known = Known(folder)) return known;
    // Below a folder held, the rest of the way is gone from that one.
    std::string below;
    std::string parent;
    std::string name;
    for (std::string at = folder; Above(at, parent, name); at = parent) {
        below = below.empty() ? name : name + PathDelim + below;
        if (std::shared_ptr<const TFolder> held = Known(parent)) {
            std::shared_ptr<const TFolder> opened = OpenFolder(*held, below, folder);
            return opened ? Keep(folder, std::move(opened), false) : nullptr;
        }
    }
    std::shared_ptr<const TFolder> opened = OpenFolder(folder);
    return opened ? Keep(folder, std::move(opened), false) : nullptr;
}

std::shared_ptr<const TFolder> THeldFolders::Make(const std::string& folder)
{
    if (std::shared_ptr<const TFolder> found = Find(folder)) return found;
    std::string parent;
    std::string name;
    // A root, the current folder or ".." is there, or cannot be made.
    if (!Above(folder, parent, name)) {
        throw EFileStreamError("Cannot create folder " + FolderOnDisk(folder), LastSystemReason());
    }
    return Keep(folder, MakeFolder(*Make(parent), folder), true);
}

std::shared_ptr<const TFolder> THeldFolders::Known(const std::string& folder)
{
    {
        const std::lock_guard lock(FMutex);
        const auto found = FFolders.find(folder);
        if (found == FFolders.end()) return nullptr;
        if (found->second.Held) {
            FUses.splice(FUses.begin(), FUses, found->second.Use);
            return found->second.Held;
        }
    }
    // Gone since: made again where it is missing.
    std::shared_ptr<const TFolder> opened = OpenFolder(folder);
    return opened ? Keep(folder, std::move(opened), false) : nullptr;
}

std::shared_ptr<const TFolder> THeldFolders::Keep(const std::string& folder, std::shared_ptr<const TFolder> opened,
                                                  bool made)
{
    const std::lock_guard lock(FMutex);
    auto [entry, added] = FFolders.try_emplace(folder);
    TEntry& kept = entry->second;
    if (!added && kept.Identity != opened->Identity()) {
        if (!made) throw EFileStreamError("Cannot open folder " + FolderOnDisk(folder), SFolderReplaced);
        Close(kept);
    }
    // Another thread may have found it meanwhile: the one held stays.
    if (kept.Held) return kept.Held;
    kept.Identity = opened->Identity();
    kept.Held = std::move(opened);
    FUses.push_front(folder);
    kept.Use = FUses.begin();
    if (FUses.size() > HeldAtOnce) Close(FFolders.at(FUses.back()));
    return kept.Held;
}

void THeldFolders::Close(TEntry& entry)
{
    if (!entry.Held) return;
    entry.Held.reset();
    FUses.erase(entry.Use);
}
