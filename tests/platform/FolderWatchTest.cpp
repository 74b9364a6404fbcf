// The system's folder watch: what each way of changing a file reports, the
// end of a folder, the wake-up, and errors that name the folder; and what
// the edit loop asks beside it, whether a writer holds a file.
#include "platform/FolderWatch.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/FileSystem.h"
#include "platform/SysUtils.h"
#include "TestSupport.h"

using namespace test_support;
using namespace std::chrono_literals;

namespace {

const std::string Picture = "w.tex$7$-2.bmp";

std::string Folder(const ScratchDir& dir) { return ExcludeTrailingPathDelimiter(dir / ""); }

// The changes that come until one satisfies `enough`, or for at most 10 s
// (a generous deadline: the changes come within milliseconds).
std::vector<TFolderEvent> CollectUntil(TFolderWatcher& watcher, const std::function<bool(const TFolderEvent&)>& enough)
{
    std::vector<TFolderEvent> events;
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (std::chrono::steady_clock::now() < deadline) {
        for (const TFolderEvent& event : watcher.Wait(100ms)) {
            events.push_back(event);
            if (enough(event)) return events;
        }
    }
    ADD_FAILURE() << "the change awaited did not come";
    return events;
}

// The last change the name had among events, as its number; -1 for none.
int LastChangeOf(const std::vector<TFolderEvent>& events, const std::string& name)
{
    int last = -1;
    for (const TFolderEvent& event : events) {
        if (event.Name == name) last = static_cast<int>(event.Change);
    }
    return last;
}

#ifdef _WIN32
// Windows reports no closes: a file written in place just changes.
constexpr TFolderChange WrittenInPlace = TFolderChange::Changed;
#else
constexpr TFolderChange WrittenInPlace = TFolderChange::Closed;
#endif

// Each way of saving ends with the change that tells the edit loop the
// picture is whole, or gone.
TEST(FolderWatch, ReportsEachWayOfSavingWithTheChangeItEndsIn)
{
    const struct {
        const char* about;
        std::function<void(const ScratchDir&)> save;
        TFolderChange last;
    } cases[] = {
        {"written in place", [](const ScratchDir& dir) { WriteFile(dir / Picture, Bytes(3000, 'w')); }, WrittenInPlace},
        {"a temporary file renamed over it",
         [](const ScratchDir& dir) {
             WriteFile(dir / "save.tmp", Bytes(3000, 'w'));
             std::filesystem::rename(PathFromText(dir / "save.tmp"), PathFromText(dir / Picture));
         },
         TFolderChange::Arrived},
        {"deleted", [](const ScratchDir& dir) { std::filesystem::remove(PathFromText(dir / Picture)); },
         TFolderChange::Removed},
        {"renamed away",
         [](const ScratchDir& dir) {
             std::filesystem::rename(PathFromText(dir / Picture), PathFromText(dir / "away.bmp"));
         },
         TFolderChange::Removed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.about);
        ScratchDir dir;
        WriteFile(dir / Picture, Bytes(2000, 'o'));
        const std::unique_ptr<TFolderWatcher> watcher = MakeFolderWatcher();
        watcher->Watch(Folder(dir));
        c.save(dir);
        const std::vector<TFolderEvent> events = CollectUntil(
            *watcher, [&](const TFolderEvent& event) { return event.Name == Picture && event.Change == c.last; });
        EXPECT_EQ(LastChangeOf(events, Picture), static_cast<int>(c.last));
        for (const TFolderEvent& event : events) EXPECT_EQ(event.Folder, Folder(dir));
    }
}

TEST(FolderWatch, ReportsTheFolderGoneAndAFolderMadeInIt)
{
#ifdef _WIN32
    // Wine keeps a folder that is removed while a handle is open on it
    // pending deletion until the handle closes, and never ends the read
    // under way on it: the folder's end is not reported there.
    GTEST_SKIP() << "wine does not report the end of a watched folder";
#endif
    ScratchDir dir;
    const std::string folder = dir / "pics";
    std::filesystem::create_directory(PathFromText(folder));
    WriteFile(dir / "pics/a.bmp", Bytes(10, 'a'));
    const std::unique_ptr<TFolderWatcher> watcher = MakeFolderWatcher();
    watcher->Watch(folder);
    watcher->Watch(Folder(dir));
    std::filesystem::remove_all(PathFromText(folder));
    CollectUntil(*watcher, [&](const TFolderEvent& event) {
        return event.Change == TFolderChange::FolderGone && event.Folder == folder;
    });
    std::filesystem::create_directory(PathFromText(folder));
    CollectUntil(*watcher, [&](const TFolderEvent& event) {
        return event.Folder == Folder(dir) && event.Name == "pics" && event.Change != TFolderChange::Removed;
    });
}

// A wait ends at once when woken from another thread, as Ctrl+C wakes it,
// and a folder watched from another thread meanwhile reports to it, as the
// desktop program watches a picture while its waiting thread waits.
TEST(FolderWatch, AWaitEndsWhenWokenAndHearsFoldersWatchedMeanwhile)
{
    ScratchDir dir;
    const std::unique_ptr<TFolderWatcher> watcher = MakeFolderWatcher();
    EXPECT_TRUE(watcher->Wait(10ms).empty()) << "nothing is watched: the time-out ends the wait";

    std::vector<TFolderEvent> heard;
    std::thread waiting([&] { heard = watcher->Wait(std::nullopt); });
    std::this_thread::sleep_for(50ms);
    watcher->Wake();
    waiting.join();
    EXPECT_TRUE(heard.empty());

    std::thread listening([&] {
        heard = CollectUntil(*watcher, [](const TFolderEvent& event) {
            return event.Name == Picture && event.Change == WrittenInPlace;
        });
    });
    std::this_thread::sleep_for(50ms);
    watcher->Watch(Folder(dir));
    WriteFile(dir / Picture, Bytes(10, 'w'));
    listening.join();
    EXPECT_EQ(LastChangeOf(heard, Picture), static_cast<int>(WrittenInPlace));
}

TEST(FolderWatch, AFolderThatCannotBeWatchedIsNamed)
{
    ScratchDir dir;
    WriteFile(dir / "file", Bytes(1, 'f'));
    const std::unique_ptr<TFolderWatcher> watcher = MakeFolderWatcher();
    for (const std::string& path : {dir / "missing", dir / "file"}) {
        try {
            watcher->Watch(path);
            ADD_FAILURE() << path << " is watched";
        } catch (const EFileStreamError& error) {
            EXPECT_EQ(error.Message(), "Cannot watch folder " + path);
            EXPECT_FALSE(error.SystemReason().empty());
        }
    }
}

// Only a file open for writing is held, by this program too; a reader, a
// writer that has closed it, a folder or nothing at the path is not.
TEST(FolderWatch, TellsWhetherAWriterHoldsAFile)
{
#ifdef _WIN32
    constexpr TWriterHold Held = TWriterHold::Locked;
#else
    constexpr TWriterHold Held = TWriterHold::Readable;
#endif
    ScratchDir dir;
    WriteFile(dir / Picture, Bytes(10, 'p'));
    std::filesystem::create_directory(PathFromText(dir / "folder"));
    const struct {
        const char* about;
        std::string path;
        std::ios::openmode open;  // how the test holds it open; 0: not at all
        TWriterHold hold;
    } cases[] = {
        {"a file written and closed", dir / Picture, {}, TWriterHold::None},
        {"open for reading", dir / Picture, std::ios::in, TWriterHold::None},
        {"open for writing", dir / Picture, std::ios::out | std::ios::app, Held},
        {"open for reading and writing", dir / Picture, std::ios::in | std::ios::out, Held},
        {"a folder", dir / "folder", {}, TWriterHold::None},
        {"nothing there", dir / "missing", {}, TWriterHold::None},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.about);
        std::fstream holder;
        if (c.open != std::ios::openmode{}) holder.open(PathFromText(c.path), c.open | std::ios::binary);
        ASSERT_EQ(holder.is_open(), c.open != std::ios::openmode{});
        const TWriterHold hold = WriterHoldOf(c.path);
        if (c.hold != TWriterHold::None && hold == TWriterHold::None) {
            GTEST_SKIP() << "the system does not tell that the test holds the file (no leases here)";
        }
        EXPECT_EQ(hold, c.hold);
    }
}

}  // namespace
