// The folders a batch writes into, held open from the moment it first found
// or made each one.
#pragma once

#include <cstddef>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "platform/FileSystem.h"

// Folders by their paths (ending in a delimiter, or empty for the current
// folder), each held (TFolder) since it was first found or made, so that
// what is written into it goes there, not to where its path leads later.
// A folder below one of them is looked for, or made, in that one as held.
// The folders used last stay open (HeldAtOnce of them, however many a batch
// writes into); one closed meanwhile is opened again by its path and taken
// only if it is the same folder. Safe to use from several threads.
class THeldFolders {
public:
    static constexpr std::size_t HeldAtOnce = 32;

    // The folder when it is there: as held, or found on disk now, links
    // followed as the user's own, from the nearest folder above it that is
    // held. None when no folder is there. Raises EFileStreamError "Cannot
    // open folder <folder>" with SFolderReplaced when another folder stands
    // where one held before and closed since, this one or one above it, was.
    std::shared_ptr<const TFolder> Find(const std::string& folder);
    // The same, making the folder, and those above it, where they are
    // missing, each in the one above as held (MakeFolder). Raises what Find
    // and MakeFolder raise.
    std::shared_ptr<const TFolder> Make(const std::string& folder);

private:
    struct TEntry {
        TFileIdentity Identity;
        std::shared_ptr<const TFolder> Held;  // none once closed to make room
        std::list<std::string>::iterator Use;
    };

    // The folder as held, opened again if it was closed; none if unknown or
    // no longer there.
    std::shared_ptr<const TFolder> Known(const std::string& folder);
    // The folder opened or made, taken as the folder's own: one found must
    // be the folder known before, if any; one just made replaces a folder
    // that was gone.
    std::shared_ptr<const TFolder> Keep(const std::string& folder, std::shared_ptr<const TFolder> opened, bool made);
    // Under the lock: lets the folder go (those who use it keep it open).
    void Close(TEntry& entry);

    std::mutex FMutex;
    std::map<std::string, TEntry> FFolders;
    std::list<std::string> FUses;  // of the folders held, the most recently used first
};
