// The edit loop's rules, over a watcher and a clock the test drives: the
// files are real, in a scratch folder, and the notices are those the systems
// give for each way of saving.
#include "texture/EditWatch.h"

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/FileSystem.h"
#include "platform/FolderWatch.h"
#include "platform/SysUtils.h"
#include "TestSupport.h"

using namespace test_support;
using namespace std::chrono_literals;

namespace {

// What goes wrong with the next watch of a folder.
enum class TWatchFault {
    Refused,  // the system refuses it, as a folder that may not be read
    Gone,     // the folder is removed as soon as it is watched
};

// Records which folders are watched; the notices come from the test.
class TFakeWatcher final : public TFolderWatcher {
public:
    std::set<std::string> Watched;
    std::map<std::string, TWatchFault> Faults;  // each for the next watch of its folder alone

    void Watch(const std::string& folder) override
    {
        if (!std::filesystem::is_directory(PathFromText(folder))) {
            throw EFileStreamError("Cannot watch folder " + folder, "No such file or directory");
        }
        const auto fault = Faults.find(folder);
        const std::optional<TWatchFault> what =
            fault == Faults.end() ? std::nullopt : std::optional<TWatchFault>(fault->second);
        if (what) Faults.erase(fault);
        if (what == TWatchFault::Refused) throw EFileStreamError("Cannot watch folder " + folder, "Permission denied");
        Watched.insert(folder);
        if (what == TWatchFault::Gone) std::filesystem::remove(PathFromText(folder));
    }
    void Unwatch(const std::string& folder) override { Watched.erase(folder); }
    std::vector<TFolderEvent> Wait(std::optional<std::chrono::milliseconds>) override { return {}; }
    void Wake() noexcept override {}
};

class TFakeClock final : public TWatchClock {
public:
    TWatchTime Time{std::chrono::hours(1)};
    TWatchTime Now() const override { return Time; }
};

const std::string Picture = "w.tex$7$-2.bmp";
const Bytes Old(2000, 'o');
const Bytes Whole(3000, 'w');
Bytes Part(std::size_t size) { return Bytes(Whole.begin(), Whole.begin() + static_cast<std::ptrdiff_t>(size)); }

// A watch over a scratch folder, driven as blokconv watch drives it: the
// pictures Due gives at each check are noted as "name size", the size the
// picture had at that moment, which is the size that would be packed, with
// " still open" added for one that a writer still held open.
class TWatchRig {
public:
    explicit TWatchRig(const TEditWatchSettings& settings = {}) : FWatch(Watcher, settings, Clock) {}

    ScratchDir Dir;
    TFakeWatcher Watcher;
    TFakeClock Clock;
    std::vector<std::string> Packed;

    std::string operator/(const std::string& name) const { return Dir / name; }
    void Add(const std::string& path) { FWatch.Add(path); }
    void Write(const std::string& name, const Bytes& bytes) { WriteFile(Dir / name, bytes); }
    void Notice(TFolderChange change, const std::string& name, const std::string& folder = "")
    {
        FWatch.Take({{change, folder.empty() ? Folder() : Dir / folder, name}});
    }
    // Lets time pass, with a check at every time the watch asks for one.
    void Pass(std::chrono::milliseconds time)
    {
        const TWatchTime end = Clock.Time + time;
        for (std::optional<TWatchTime> next; (next = FWatch.NextCheck()) && *next <= end;) {
            Clock.Time = std::max(Clock.Time, *next);
            Check();
        }
        Clock.Time = end;
        Check();
    }
    std::vector<TBatchFile> Due() { return FWatch.Due(); }
    std::vector<TUnwatchedFolder> Take(const std::vector<TFolderEvent>& events) { return FWatch.Take(events); }
    std::size_t FolderCount() const { return FWatch.FolderCount(); }

private:
    // The folder the picture table watches.
    std::string Folder() const { return ExcludeTrailingPathDelimiter(Dir / ""); }

    void Check()
    {
        for (const TBatchFile& file : FWatch.Due()) {
            Packed.push_back(ExtractFileName(file.Path) + " " + std::to_string(ReadFile(file.Path).size()) +
                             (file.StillOpen ? " still open" : ""));
        }
    }

    TEditWatch FWatch;
};

// Each way a picture is saved, or changed without being saved, with the
// notices it gives, and what is packed: once per save, and only whole.
TEST(EditWatch, PacksEachSaveOnceAndWhole)
{
    const struct {
        const char* about;
        std::function<void(TWatchRig&)> save;
        std::vector<std::string> packed;
    } cases[] = {
        {"a temporary file written and renamed over the picture",
         [](TWatchRig& r) {
             r.Write(".gimp-save", Whole);
             r.Notice(TFolderChange::Writing, ".gimp-save");
             r.Notice(TFolderChange::Closed, ".gimp-save");
             std::filesystem::rename(PathFromText(r / ".gimp-save"), PathFromText(r / Picture));
             r.Notice(TFolderChange::Removed, ".gimp-save");
             r.Notice(TFolderChange::Arrived, Picture);
             r.Pass(1s);
         },
         {Picture + " 3000"}},
        {"rewritten in place in three writes 200 ms apart, held open until the last",
         [](TWatchRig& r) {
             for (const std::size_t size : {1000, 2000, 3000}) {
                 r.Write(Picture, Part(size));
                 r.Notice(TFolderChange::Writing, Picture);
                 r.Pass(200ms);
             }
             r.Notice(TFolderChange::Closed, Picture);
             r.Pass(1s);
         },
         {Picture + " 3000"}},
        {"rewritten in three writes 100 ms apart, without closes (Windows)",
         [](TWatchRig& r) {
             for (const std::size_t size : {1000, 2000, 3000}) {
                 r.Write(Picture, Part(size));
                 r.Notice(TFolderChange::Changed, Picture);
                 r.Pass(100ms);
             }
             r.Pass(1s);
         },
         {Picture + " 3000"}},
        {"a burst of notices for one save",
         [](TWatchRig& r) {
             r.Write(Picture, Whole);
             for (int i = 0; i < 100; ++i) r.Notice(TFolderChange::Writing, Picture);
             r.Notice(TFolderChange::Changed, Picture);
             r.Notice(TFolderChange::Closed, Picture);
             r.Pass(1s);
         },
         {Picture + " 3000"}},
        {"written further after its last notice, while its quiet time ends",
         [](TWatchRig& r) {
             r.Write(Picture, Part(1000));
             r.Notice(TFolderChange::Changed, Picture);
             r.Pass(150ms);
             r.Write(Picture, Part(2000));
             r.Pass(100ms);
             r.Write(Picture, Whole);
             r.Pass(1s);
         },
         {Picture + " 3000"}},
        {"held open by a writer that never closes it: packed after the limit",
         [](TWatchRig& r) {
             r.Write(Picture, Whole);
             r.Notice(TFolderChange::Writing, Picture);
             r.Pass(1s);
             EXPECT_EQ(r.Packed, std::vector<std::string>{}) << "packed while held";
             r.Pass(HeldOpenLimit);
         },
         {Picture + " 3000"}},
        {"a new picture copied in",
         [](TWatchRig& r) {
             r.Write("new.tex$0$0.bmp", Whole);
             r.Notice(TFolderChange::Writing, "new.tex$0$0.bmp");
             r.Notice(TFolderChange::Writing, "new.tex$0$0.bmp");
             r.Notice(TFolderChange::Closed, "new.tex$0$0.bmp");
             r.Pass(1s);
         },
         {"new.tex$0$0.bmp 3000"}},
        {"touched after its pack without a change",
         [](TWatchRig& r) {
             r.Write(Picture, Whole);
             r.Notice(TFolderChange::Closed, Picture);
             r.Pass(1s);
             r.Notice(TFolderChange::Changed, Picture);
             r.Notice(TFolderChange::Closed, Picture);
             r.Pass(1s);
         },
         {Picture + " 3000"}},
        {"removed before its quiet time ended",
         [](TWatchRig& r) {
             r.Write(Picture, Whole);
             r.Notice(TFolderChange::Closed, Picture);
             r.Pass(50ms);
             std::filesystem::remove(PathFromText(r / Picture));
             r.Notice(TFolderChange::Removed, Picture);
             r.Pass(1s);
         },
         {}},
        {"one that cannot be packed comes again only once it has changed",
         [](TWatchRig& r) {
             r.Write(Picture, Bytes(10, 'x'));
             r.Notice(TFolderChange::Closed, Picture);
             r.Pass(1s);
             r.Notice(TFolderChange::Changed, Picture);
             r.Pass(1s);
             r.Write(Picture, Bytes(20, 'x'));
             r.Notice(TFolderChange::Closed, Picture);
             r.Pass(1s);
         },
         {Picture + " 10", Picture + " 20"}},
        {"files not named by the convention",
         [](TWatchRig& r) {
             r.Write("notes.txt", Whole);
             r.Notice(TFolderChange::Closed, "notes.txt");
             r.Write("w.tex", Whole);
             r.Notice(TFolderChange::Arrived, "w.tex");
             r.Pass(1s);
         },
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.about);
        TWatchRig rig;
        rig.Write(Picture, Old);
        rig.Add(rig / "");
        rig.Pass(1s);
        EXPECT_EQ(rig.Packed, std::vector<std::string>{}) << "packed at the start";
        c.save(rig);
        EXPECT_EQ(rig.Packed, c.packed);
    }
}

// A writer that holds the picture open longer than HeldOpenLimit without
// writing (one that fills it slowly): this test itself, through a stream it
// keeps open. Where a held picture can be read (Linux), it is packed as it
// stands with the warning that it is still open, and packed again once
// closed if it changed by then; where it cannot (Windows), it waits for the
// close.
TEST(EditWatch, PacksAPictureStillOpenWithAWarningAndAgainIfChangedWhenClosed)
{
    const struct {
        const char* about;
        Bytes held;                         // written, then held unchanged past the limit
        bool closeReported;                 // a close is reported meanwhile: another writer's
        bool restBeforeClose;               // the rest of the picture written before the close
        std::vector<std::string> readable;  // packed where a held picture can be read
        std::vector<std::string> locked;    // packed where it cannot
    } cases[] = {
        {"its first third held, then the rest written and closed", Part(1000), false, true,
         {Picture + " 1000 still open", Picture + " 3000"}, {Picture + " 3000"}},
        {"the whole held, then closed without a change", Whole, false, false, {Picture + " 3000 still open"},
         {Picture + " 3000"}},
        {"its first third held after another writer's close, then the rest written and closed", Part(1000), true,
         true, {Picture + " 1000 still open", Picture + " 3000"}, {Picture + " 3000"}},
    };
    const auto put = [](std::ofstream& writer, const Bytes& bytes) {
        writer.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        writer.flush();
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.about);
        TWatchRig rig;
        rig.Write(Picture, Old);
        rig.Add(rig / "");
        std::ofstream writer(PathFromText(rig / Picture), std::ios::binary | std::ios::trunc);
        put(writer, c.held);
        rig.Notice(TFolderChange::Writing, Picture);
        if (c.closeReported) rig.Notice(TFolderChange::Closed, Picture);
        const TWriterHold hold = WriterHoldOf(rig / Picture);
        if (hold == TWriterHold::None) GTEST_SKIP() << "the system does not tell that the test holds the picture";
        rig.Pass(1s);
        EXPECT_EQ(rig.Packed, std::vector<std::string>{}) << "packed before the limit";
        rig.Pass(HeldOpenLimit);
        if (c.restBeforeClose) {
            put(writer, Bytes(Whole.begin() + static_cast<std::ptrdiff_t>(c.held.size()), Whole.end()));
            rig.Notice(TFolderChange::Writing, Picture);
        }
        writer.close();
        rig.Notice(TFolderChange::Closed, Picture);
        rig.Pass(1s);
        EXPECT_EQ(rig.Packed, hold == TWriterHold::Readable ? c.readable : c.locked);
    }
}

TEST(EditWatch, PacksThePicturesThereAtTheStartOnlyWhenAsked)
{
    for (const bool packExisting : {false, true}) {
        TWatchRig rig({200ms, false, packExisting});
        rig.Write(Picture, Old);
        rig.Write("b.tex$1$1.bmp", Whole);
        rig.Add(rig / "");
        rig.Pass(0ms);
        const std::vector<std::string> packed{"b.tex$1$1.bmp 3000", Picture + " 2000"};
        EXPECT_EQ(rig.Packed, packExisting ? packed : std::vector<std::string>{});
    }
}

// A picture named alone, which need not exist yet: its folder is watched for
// it alone, and its texture is shown by its name, as blokconv shows a named
// file's.
TEST(EditWatch, WatchesAPictureNamedAlone)
{
    TWatchRig rig;
    rig.Add(rig / Picture);
    EXPECT_EQ(rig.Watcher.Watched, std::set<std::string>{ExcludeTrailingPathDelimiter(rig / "")});
    rig.Write("other.tex$1$1.bmp", Whole);
    rig.Notice(TFolderChange::Closed, "other.tex$1$1.bmp");
    rig.Write(Picture, Whole);
    rig.Notice(TFolderChange::Closed, Picture);
    rig.Clock.Time += 1s;
    const std::vector<TBatchFile> due = rig.Due();
    ASSERT_EQ(due.size(), 1u);
    EXPECT_EQ(due[0].Path, rig / Picture);
    EXPECT_TRUE(due[0].Named);
}

// A folder removed and made again (a tool that rewrites the whole folder, an
// undo in the file manager): the folder above it is watched meanwhile, the
// folder again once it is back, and its pictures are new.
TEST(EditWatch, WatchesAFolderAgainWhenItComesBack)
{
    TWatchRig rig;
    const std::string game = ExcludeTrailingPathDelimiter(rig / "game");
    const std::string pics = ExcludeTrailingPathDelimiter(rig / "game/pics");
    std::filesystem::create_directories(PathFromText(pics));
    rig.Write("game/pics/" + Picture, Whole);
    rig.Add(pics);
    EXPECT_EQ(rig.Watcher.Watched, std::set<std::string>{pics});

    // Gone with the folder above it: the scratch folder is the nearest left.
    std::filesystem::remove_all(PathFromText(game));
    rig.Take({{TFolderChange::Removed, pics, Picture}, {TFolderChange::FolderGone, pics, {}}});
    EXPECT_EQ(rig.Watcher.Watched, std::set<std::string>{ExcludeTrailingPathDelimiter(rig / "")});
    std::filesystem::create_directory(PathFromText(game));
    rig.Notice(TFolderChange::Arrived, "game");
    EXPECT_EQ(rig.Watcher.Watched, std::set<std::string>{game});
    std::filesystem::create_directory(PathFromText(pics));
    rig.Write("game/pics/" + Picture, Whole);
    rig.Take({{TFolderChange::Arrived, game, "pics"}});
    EXPECT_EQ(rig.Watcher.Watched, std::set<std::string>{pics});
    rig.Pass(1s);
    EXPECT_EQ(rig.Packed, std::vector<std::string>{Picture + " 3000"}) << "the same bytes, but a new picture";

    // Made again before its end is taken: no notice would come for it.
    std::filesystem::remove_all(PathFromText(pics));
    std::filesystem::create_directory(PathFromText(pics));
    rig.Write("game/pics/" + Picture, Whole);
    rig.Take({{TFolderChange::FolderGone, pics, {}}});
    EXPECT_EQ(rig.Watcher.Watched, std::set<std::string>{pics});
    rig.Pass(1s);
    EXPECT_EQ(rig.Packed, (std::vector<std::string>{Picture + " 3000", Picture + " 3000"}));
}

// Notices lost (the system's queue overflowed): the folders are listed again,
// and what differs from what was last seen is packed.
TEST(EditWatch, ListsTheFoldersAgainWhenNoticesWereLost)
{
    TWatchRig rig;
    rig.Write("a.tex$1$1.bmp", Old);
    rig.Write("b.tex$1$1.bmp", Old);
    rig.Write("c.tex$1$1.bmp", Old);
    rig.Add(rig / "");
    rig.Write("a.tex$1$1.bmp", Whole);
    std::filesystem::remove(PathFromText(rig / "b.tex$1$1.bmp"));
    rig.Write("d.tex$1$1.bmp", Whole);
    rig.Take({{TFolderChange::Overflow, {}, {}}});
    rig.Pass(1s);
    EXPECT_EQ(rig.Packed, (std::vector<std::string>{"a.tex$1$1.bmp 3000", "d.tex$1$1.bmp 3000"}));
}

// With Recursive, subfolders are watched, those made later too, whose
// pictures are new.
TEST(EditWatch, WatchesSubfoldersMadeLater)
{
    TWatchRig rig({200ms, true, false});
    std::filesystem::create_directories(PathFromText(rig / "a/b"));
    rig.Add(rig / "");
    const std::string root = ExcludeTrailingPathDelimiter(rig / "");
    const std::string made = root + PathDelim + "made";
    EXPECT_EQ(rig.Watcher.Watched,
              (std::set<std::string>{root, root + PathDelim + "a", root + PathDelim + "a" + PathDelim + "b"}));
    std::filesystem::create_directory(PathFromText(made));
    rig.Write("made/" + Picture, Whole);
    rig.Notice(TFolderChange::Arrived, "made");
    EXPECT_TRUE(rig.Watcher.Watched.contains(made));
    rig.Pass(1s);
    EXPECT_EQ(rig.Packed, std::vector<std::string>{Picture + " 3000"});
}

// With Recursive, a subfolder made later that cannot be taken in is left
// out and named with why, and the watch goes on; a later notice that names
// it tries it again.
TEST(EditWatch, LeavesOutASubfolderMadeLaterThatCannotBeWatched)
{
    const struct {
        const char* about;
        TWatchFault fault;
        const char* message;
        TFolderChange again;  // the notice once it can be watched
    } cases[] = {
        {"one that may not be read", TWatchFault::Refused, "Cannot watch folder ", TFolderChange::Changed},
        {"one gone again once watched, before it is listed", TWatchFault::Gone, "Cannot open folder ",
         TFolderChange::Arrived},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.about);
        TWatchRig rig({200ms, true, false});
        rig.Add(rig / "");
        const std::string root = ExcludeTrailingPathDelimiter(rig / "");
        const std::string sub = root + PathDelim + "sub";
        std::filesystem::create_directory(PathFromText(sub));
        rig.Watcher.Faults[sub] = c.fault;
        const std::vector<TUnwatchedFolder> left = rig.Take({{TFolderChange::Arrived, root, "sub"}});
        ASSERT_EQ(left.size(), 1u);
        EXPECT_EQ(left[0].Folder, sub);
        EXPECT_EQ(left[0].Message, c.message + sub);
        EXPECT_NE(left[0].Reason, "");
        EXPECT_EQ(rig.Watcher.Watched, std::set<std::string>{root});
        EXPECT_EQ(rig.FolderCount(), 1u);

        rig.Write(Picture, Whole);
        rig.Notice(TFolderChange::Closed, Picture);
        rig.Pass(1s);
        EXPECT_EQ(rig.Packed, std::vector<std::string>{Picture + " 3000"}) << "a save beside it";

        std::filesystem::create_directories(PathFromText(sub));
        rig.Write("sub/" + Picture, Whole);
        EXPECT_EQ(rig.Take({{c.again, root, "sub"}}).size(), 0u);
        EXPECT_EQ(rig.Watcher.Watched, (std::set<std::string>{root, sub}));
        rig.Pass(1s);
        EXPECT_EQ(rig.Packed, (std::vector<std::string>{Picture + " 3000", Picture + " 3000"})) << "its picture, new";
    }
}

}  // namespace
