#include "texture/BatchEngine.h"

#include <cerrno>
#include <filesystem>
#include <functional>
#include <map>
#include <system_error>
#include <tuple>
#include <gtest/gtest.h>
#ifdef __linux__
#include <sys/inotify.h>
#endif
#ifdef _WIN32
#include <windows.h>
#endif
#ifndef _WIN32
#include <csignal>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "cli/ErrorLines.h"
#include "platform/Classes.h"
#include "platform/FileSystemFaults.h"
#include "platform/SysUtils.h"
#include "texture/Blok.h"
#include "BmpBuilder.h"
#include "TestSupport.h"

using namespace test_support;

namespace {

const Bytes Texture = MakeTexture(2, 1, 7, -2, {0x7FFF, 0x001F});
const Bytes OtherTexture = MakeTexture(1, 1, 9, 9, {0x7C00});
// The picture a texture unpacks to.
Bytes PictureOf(const Bytes& texture)
{
    ScratchDir dir;
    WriteFile(dir / "t", texture);
    TStringList lines;
    TBlokConverter().Unpack(dir / "t", lines);
    return ReadFile(dir / "t$7$-2.bmp");
}

// Made on first use, not while the program starts: converting needs the file
// layer, whose own globals may not be made yet then.
const Bytes& Picture()
{
    static const Bytes picture = PictureOf(Texture);
    return picture;
}
const Bytes Notes{'n', 'o', 't', 'e', 's'};

// Hears a batch and writes down what it heard, one line per file: the
// outcome's name or "failed: <error line>". Each hook may be given an action.
class TRecorder final : public TBatchObserver {
public:
    std::vector<std::string> Heard;
    std::vector<std::string> ErrorLines;  // of the files that failed, as blokconv prints them
    std::vector<TFileReport> Reports;
    std::function<void(const TBatchPlan&)> OnWriting;
    std::function<TReplaceAnswer(const TBatchPlan&)> OnReplace;
    std::function<bool(std::size_t)> OnStarting;  // given the file's index
    std::function<void(std::size_t)> OnDone;      // given how many files are done
    bool KeepGoing = true;

    bool FileStarting(const TBatchFile&, std::size_t index, std::size_t) override
    {
        return OnStarting ? OnStarting(index) : true;
    }

    TReplaceAnswer ReplaceExisting(const TBatchFile& file, const TBatchPlan& plan) override
    {
        return OnReplace ? OnReplace(plan) : TBatchObserver::ReplaceExisting(file, plan);
    }
    void Writing(const TBatchFile&, const TBatchPlan& plan) override
    {
        if (OnWriting) OnWriting(plan);
    }
    void FileDone(const TBatchFile&, const TFileReport& report) override
    {
        static const char* const names[] = {"written", "would write", "not a texture", "not matched",
                                            "name skipped", "kept", "clash"};
        Heard.push_back(names[static_cast<int>(report.Outcome)]);
        Reports.push_back(report);
        if (OnDone) OnDone(Reports.size());
    }
    bool FileFailed(const TBatchFile& file) override
    {
        ErrorLines.push_back(ErrorLineOf(file.Path));
        try {
            throw;
        } catch (const Exception& error) {
            Heard.push_back("failed: " + error.Message());
        }
        return KeepGoing;
    }
};

// "t<i>.tex" for i from 0 to 99, built without string concatenation, on
// which GCC 12 at -O3 warns falsely (-Wrestrict).
std::string TextureName(int i)
{
    std::string name = i < 10 ? "t0.tex" : "t00.tex";
    if (i >= 10) name[1] = static_cast<char>('0' + i / 10);
    name[name.size() - 5] = static_cast<char>('0' + i % 10);
    return name;
}

TBatchSettings Settings(TBatchOperation operation, TOverwritePolicy policy = {}, bool dryRun = false)
{
    TBatchSettings settings;
    settings.Operation = operation;
    settings.Policy = policy;
    settings.DryRun = dryRun;
    return settings;
}

TBatchFile Named(const std::string& path, const std::string& outputFolder) { return {path, outputFolder, true, {}}; }

TEST(RunBatch, WritesIntoTheOutputFolderAndKeepsTheReplacedFile)
{
    ScratchDir dir;
    TRecorder recorder;
    const TOverwritePolicy backup{TExistingOutput::Backup, false};

    // Unpack into a folder that does not exist yet.
    WriteFile(dir / "w.tex", Texture);
    RunBatch({Named(dir / "w.tex", dir / "out/deep/")}, Settings(TBatchOperation::Unpack, backup), recorder);
    EXPECT_EQ(ReadFile(dir / "out/deep/w.tex$7$-2.bmp"), Picture());

    // Pack it back over the texture: the old one is kept as w.tex~, the new one has the same bytes.
    WriteFile(dir / "w.tex", Notes);
    const TOverwritePolicy forcedBackup{TExistingOutput::Backup, true};
    RunBatch({Named(dir / "out/deep/w.tex$7$-2.bmp", dir.Path().string() + "/")},
             Settings(TBatchOperation::Pack, forcedBackup), recorder);
    EXPECT_EQ(recorder.Heard, (std::vector<std::string>{"written", "written"}));
    ASSERT_EQ(recorder.Reports.size(), 2u);
    EXPECT_TRUE(recorder.Reports[1].Plan.Replaces);
    EXPECT_EQ(ReadFile(dir / "w.tex"), Texture);
    EXPECT_EQ(ReadFile(dir / "w.tex~"), Notes);
}

// The plan's look at the output is only a forecast: a file that appears in
// the output's place before the commit is left alone unless the user forced
// replacing. That holds as well in a folder that the batch makes, whose
// outputs the plan knows to be missing without a look.
TEST(RunBatch, APolicyHoldsAtTheCommitNotOnlyWhenPlanned)
{
    const struct {
        const char* about;
        TOverwritePolicy policy;
        const char* outcome;
        Bytes output;
    } cases[] = {
        {"-n", {TExistingOutput::Keep, false}, "kept", Notes},
        {"-n -f: -n still never replaces", {TExistingOutput::Keep, true}, "kept", Notes},
        {"replacing only files of the kind written", {TExistingOutput::Replace, false}, "kept", Notes},
        {"forced", {TExistingOutput::Replace, true}, "written", Picture()},
    };
    for (const auto& c : cases) {
        for (const char* outputFolder : {"", "new/"}) {
            SCOPED_TRACE(std::string(c.about) + ", output folder '" + outputFolder + "'");
            ScratchDir dir;
            WriteFile(dir / "w.tex", Texture);
            TRecorder recorder;
            recorder.OnWriting = [](const TBatchPlan& plan) {
                std::filesystem::create_directories(PathFromText(ExtractFilePath(plan.OutputPath)));
                WriteFile(plan.OutputPath, Notes);
            };
            RunBatch({Named(dir / "w.tex", dir / outputFolder)}, Settings(TBatchOperation::Unpack, c.policy),
                     recorder);
            EXPECT_EQ(recorder.Heard, std::vector<std::string>{c.outcome});
            EXPECT_EQ(ReadFile(dir / outputFolder + "w.tex$7$-2.bmp"), c.output);
            const std::filesystem::directory_iterator entries(PathFromText(dir / outputFolder));
            EXPECT_EQ(std::distance(entries, {}), *outputFolder ? 1 : 2) << "no temporary file left";
        }
    }
}

TEST(RunBatch, AFailedConversionLeavesTheOutputAndItsBackupAsTheyWere)
{
    ScratchDir dir;
    Bytes cut = Texture;
    cut.pop_back();
    WriteFile(dir / "w.tex", cut);
    const Bytes oldPicture = BuildBmp({.Width = 1, .Height = 1, .Pixels = {1, 2, 3, 0}});
    WriteFile(dir / "w.tex$7$-2.bmp", oldPicture);
    WriteFile(dir / "w.tex$7$-2.bmp~", Notes);
    TRecorder recorder;
    RunBatch({Named(dir / "w.tex", dir / "")}, Settings(TBatchOperation::Unpack, {TExistingOutput::Backup, false}),
             recorder);
    EXPECT_EQ(recorder.Heard, std::vector<std::string>{"failed: Stream read error"});
    EXPECT_EQ(ReadFile(dir / "w.tex$7$-2.bmp"), oldPicture);
    EXPECT_EQ(ReadFile(dir / "w.tex$7$-2.bmp~"), Notes);
}

// The input is opened once: a texture replaced on disk after its header was
// read (here while the user is asked about the output) is converted as it
// was planned, under the name its header gave, never under another file's.
TEST(RunBatch, TheConversionGoesOnFromWhatThePlanRead)
{
    ScratchDir dir;
    WriteFile(dir / "w.tex", Texture);
    WriteFile(dir / "w.tex$7$-2.bmp", Notes);
    TRecorder recorder;
    recorder.OnReplace = [&](const TBatchPlan&) {
        WriteFile(dir / "new.tex", OtherTexture);
        // Windows refuses to replace a file that is open, as the input is:
        // there the texture cannot change under the batch at all.
        std::error_code refused;
        std::filesystem::rename(dir / "new.tex", dir / "w.tex", refused);
        return TReplaceAnswer::Replace;
    };
    RunBatch({Named(dir / "w.tex", dir / "")}, Settings(TBatchOperation::Unpack), recorder);
    EXPECT_EQ(recorder.Heard, std::vector<std::string>{"written"});
    EXPECT_EQ(ReadFile(dir / "w.tex$7$-2.bmp"), Picture());
    EXPECT_FALSE(std::filesystem::exists(dir / "w.tex$9$9.bmp"));
}

TEST(RunBatch, TheUsersAnswerSkipsOrEndsTheBatch)
{
    ScratchDir dir;
    WriteFile(dir / "a.tex", Texture);
    WriteFile(dir / "a.tex$7$-2.bmp", Notes);
    WriteFile(dir / "b.tex", Texture);
    const std::vector<TBatchFile> files{Named(dir / "a.tex", dir / ""), Named(dir / "b.tex", dir / "")};

    TRecorder skipping;
    skipping.OnReplace = [](const TBatchPlan&) { return TReplaceAnswer::Skip; };
    EXPECT_EQ(RunBatch(files, Settings(TBatchOperation::Unpack), skipping), TBatchEnd::Completed);
    EXPECT_EQ(skipping.Heard, (std::vector<std::string>{"kept", "written"}));
    EXPECT_EQ(ReadFile(dir / "a.tex$7$-2.bmp"), Notes);

    std::filesystem::remove(dir / "b.tex$7$-2.bmp");
    TRecorder cancelling;
    cancelling.OnReplace = [](const TBatchPlan&) { return TReplaceAnswer::CancelBatch; };
    EXPECT_EQ(RunBatch(files, Settings(TBatchOperation::Unpack), cancelling), TBatchEnd::Cancelled);
    EXPECT_TRUE(cancelling.Heard.empty());
    EXPECT_FALSE(std::filesystem::exists(dir / "b.tex$7$-2.bmp"));
}

TEST(RunBatch, AFailedFileEndsTheBatchUnlessTheObserverGoesOn)
{
    ScratchDir dir;
    WriteFile(dir / "a.tex", Texture);
    WriteFile(dir / "c.tex", Texture);
    const std::vector<TBatchFile> files{Named(dir / "a.tex", dir / ""), Named(dir / "b.tex", dir / ""),
                                        Named(dir / "c.tex", dir / "")};
    const std::string missing = "failed: Cannot open file " + (dir / "b.tex");
    TRecorder goingOn;
    EXPECT_EQ(RunBatch(files, Settings(TBatchOperation::Unpack), goingOn), TBatchEnd::Completed);
    EXPECT_EQ(goingOn.Heard, (std::vector<std::string>{"written", missing, "written"}));
    TRecorder stopping;
    stopping.KeepGoing = false;
    EXPECT_EQ(RunBatch(files, Settings(TBatchOperation::Unpack), stopping), TBatchEnd::Stopped);
    EXPECT_EQ(stopping.Heard, (std::vector<std::string>{"written", missing}));
}

// A dry run reads each input as far as a real run does before writing, so
// that it fails where the real run fails; it writes nothing.
TEST(RunBatch, ADryRunFailsWhereARealRunFails)
{
    Bytes cut = Texture;
    cut.pop_back();
    const struct {
        const char* about;
        TBatchOperation operation;
        const char* name;
        Bytes input;
        const char* dry;
        const char* real;
    } cases[] = {
        {"a texture", TBatchOperation::Unpack, "w.tex", Texture, "would write", "written"},
        {"a texture whose payload is cut short", TBatchOperation::Unpack, "w.tex", cut, "failed: Stream read error",
         "failed: Stream read error"},
        {"a picture", TBatchOperation::Pack, "w.tex$7$-2.bmp", Picture(), "would write", "written"},
        {"notes named as a picture", TBatchOperation::Pack, "w.tex$7$-2.bmp", Bytes(20, 'n'),
         "failed: Bitmap image is not valid", "failed: Bitmap image is not valid"},
        {"a picture whose number is invalid", TBatchOperation::Pack, "w.tex$x$-2.bmp", Picture(),
         "failed: 'x' is not a valid integer value", "failed: 'x' is not a valid integer value"},
        {"a picture not named by the convention", TBatchOperation::Pack, "w.bmp", Picture(), "name skipped",
         "name skipped"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.about);
        ScratchDir dir;
        WriteFile(dir / c.name, c.input);
        TRecorder dry;
        RunBatch({Named(dir / c.name, dir / "")}, Settings(c.operation, {}, true), dry);
        EXPECT_EQ(dry.Heard, std::vector<std::string>{c.dry});
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), 1);
        TRecorder real;
        RunBatch({Named(dir / c.name, dir / "")}, Settings(c.operation), real);
        EXPECT_EQ(real.Heard, std::vector<std::string>{c.real});
    }
}


// Another program swaps a folder of the batch's output for a link to another
// folder that holds pictures of the outputs' names, once two files are in
// it: with --force these were overwritten through the link. The files after
// fail, each with a line that says why, and the folder put there is left as
// it was; the files before stay in the folder swapped away, which holds no
// temporary file; the files of other folders are written. Whether the files
// after were written to their temporary files before the swap (several
// jobs) or after it (one), and whether the folder swapped is the output's
// own or the one above it, in which the batch makes the next one. (With -n
// a file whose plan looks through the link finds its output there and keeps
// it, writing nothing.)
TEST(RunBatch, AFolderSwappedDuringTheBatchGetsNothing)
{
    const Bytes outside = BuildBmp({.Width = 1, .Height = 1, .Pixels = {1, 2, 3, 0}});
    const struct {
        const char* about;
        const char* swapped;      // the folder swapped, below DIR
        const char* elsewhere;    // what takes its place, below DIR
        const char* movedOutput;  // where the folder of the files before is then, below DIR
        bool otherWritten;        // the files of out/other/, which come last
    } rows[] = {
        {"the output folder", "out/sub", "elsewhere/sub", "out/sub.moved", true},
        {"the folder above it", "out", "elsewhere", "out.moved/sub", false},
    };
    for (const auto& row : rows) {
        for (const unsigned jobs : {1u, 4u}) {
            for (const TOverwritePolicy policy :
                 {TOverwritePolicy{}, TOverwritePolicy{TExistingOutput::Replace, true},
                  TOverwritePolicy{TExistingOutput::Backup, false}}) {
                SCOPED_TRACE(std::string(row.about) + ", " + std::to_string(jobs) + " jobs, " +
                             (policy.Force ? "--force" : policy.Existing == TExistingOutput::Backup ? "--backup" : ""));
                ScratchDir dir;
                std::vector<TBatchFile> files;
                std::map<std::string, Bytes> placed;
                for (const auto& [name, folder] : {std::pair{"a0.tex", "sub"}, {"a1.tex", "sub"}, {"a2.tex", "sub"},
                                                   {"a3.tex", "sub"}, {"b0.tex", "other"}, {"b1.tex", "other"}}) {
                    WriteFile(dir / name, Texture);
                    files.push_back(Named(dir / name, dir / "out/" + folder + "/"));
                    const std::string there = std::string("elsewhere/") + folder;
                    std::filesystem::create_directories(dir.Path() / there);
                    WriteFile(dir / there + "/" + name + "$7$-2.bmp", outside);
                    placed[there + "/" + name + "$7$-2.bmp"] = outside;
                }
                bool swapped = false;
                TRecorder recorder;
                recorder.OnWriting = [&](const TBatchPlan& plan) {
                    if (ExtractFileName(plan.OutputPath) == "a2.tex$7$-2.bmp") {
                        swapped = SwapFolder(dir / row.swapped, dir / row.elsewhere);
                    }
                };
                TBatchSettings settings = Settings(TBatchOperation::Unpack, policy);
                settings.Jobs = jobs;
                RunBatch(files, settings, recorder);
                if (!swapped) {
#ifdef _WIN32
                    // Windows refuses to rename a folder held open: every
                    // file goes where it belongs.
                    EXPECT_EQ(recorder.Heard, std::vector<std::string>(6, "written"));
#else
                    ADD_FAILURE() << "the folder was not swapped";
#endif
                    continue;
                }
                std::vector<std::string> heard{"written", "written"};
                std::vector<std::string> lines;
                for (const char* name : {"a2.tex", "a3.tex", "b0.tex", "b1.tex"}) {
                    const std::string output =
                        dir / (name[0] == 'a' ? "out/sub/" : "out/other/") + name + "$7$-2.bmp";
                    if (name[0] == 'b' && row.otherWritten) {
                        heard.push_back("written");
                        EXPECT_EQ(ReadFile(output), Picture());
                        continue;
                    }
                    heard.push_back("failed: Cannot create file " + output);
                    lines.push_back(dir / name + ": Cannot create file " + output + ": " + SFolderReplaced + ".");
                }
                EXPECT_EQ(recorder.Heard, heard);
                EXPECT_EQ(recorder.ErrorLines, lines);
                for (const auto& [file, bytes] : placed) EXPECT_EQ(ReadFile(dir / file), bytes) << file;
                EXPECT_EQ(FilesIn(dir / row.swapped).size(), row.otherWritten ? 4u : 2u) << "nothing added there";
                const std::map<std::string, Bytes> before{{"a0.tex$7$-2.bmp", Picture()},
                                                          {"a1.tex$7$-2.bmp", Picture()}};
                EXPECT_EQ(FilesIn(dir / row.movedOutput), before) << "no temporary file left";
            }
        }
    }
}

#ifndef _WIN32
// A link the user has to a folder before the batch is the user's way to that
// folder: an input's own folder, and an output folder, reached through one
// are written into, a folder the batch makes below it included.
TEST(RunBatch, FoldersTheUserLinksToAreWrittenThroughTheirLinks)
{
    ScratchDir dir;
    std::filesystem::create_directory(dir.Path() / "real");
    std::filesystem::create_directory_symlink(dir.Path() / "real", dir.Path() / "link");
    WriteFile(dir / "real/a.tex", Texture);
    WriteFile(dir / "b.tex", Texture);
    const std::vector<TBatchFile> files{Named(dir / "link/a.tex", dir / "link/"),
                                        Named(dir / "b.tex", dir / "link/new/")};
    for (const unsigned jobs : {1u, 2u}) {
        SCOPED_TRACE(std::to_string(jobs) + " jobs");
        TRecorder recorder;
        TBatchSettings settings = Settings(TBatchOperation::Unpack, {TExistingOutput::Backup, false});
        settings.Jobs = jobs;
        RunBatch(files, settings, recorder);
        EXPECT_EQ(recorder.Heard, (std::vector<std::string>{"written", "written"}));
        EXPECT_EQ(ReadFile(dir / "real/a.tex$7$-2.bmp"), Picture());
        EXPECT_EQ(ReadFile(dir / "real/new/b.tex$7$-2.bmp"), Picture());
        EXPECT_TRUE(std::filesystem::is_symlink(dir.Path() / "link"));
    }
}
#endif

// Every file under a folder, by its path below it, with its bytes: what a
// batch left behind, temporary files included.
std::map<std::string, Bytes> TreeOf(const ScratchDir& dir)
{
    std::map<std::string, Bytes> tree;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir.Path())) {
        if (entry.is_regular_file()) {
            // "/" between folders on every system, as the expectations name them.
            const std::filesystem::path below = std::filesystem::relative(entry.path(), dir.Path());
            tree[PathText(std::filesystem::path(below.generic_u8string()))] = ReadFile(PathText(entry.path()));
        }
    }
    return tree;
}

// A list that takes every kind of outcome, into one output folder: two
// textures that map to one picture (the second replaces the first, or is
// kept under -n), a texture whose picture an earlier file writes (read as it
// is then: a picture, no texture), notes, a texture cut short. Through a
// link, the second texture's output folder and the picture an earlier file
// writes are named through lnk, a link to the output folder: the batch must
// end as it does with the folder's own name.
struct TMixedBatch {
    ScratchDir Dir;
    std::vector<TBatchFile> Files;

    explicit TMixedBatch(bool throughLink = false)
    {
        for (const char* folder : {"a", "b", "out"}) std::filesystem::create_directory(Dir.Path() / folder);
        if (throughLink) std::filesystem::create_directory_symlink("out", Dir.Path() / "lnk");
        const char* linked = throughLink ? "lnk/" : "out/";
        Bytes cut = Texture;
        cut.pop_back();
        const std::tuple<std::string, Bytes, const char*> inputs[] = {
            {"a/x.tex", Texture, "out/"},
            {"notes.txt", Notes, "out/"},
            {"b/x.tex", MakeTexture(2, 1, 7, -2, {0x001F, 0x03E0}), linked},
            {std::string(linked) + "x.tex$7$-2.bmp", {}, "out/"},
            {"cut.tex", cut, "out/"},
            {"c.tex", OtherTexture, "out/"},
            {"d.tex", Texture, "out/"},
        };
        for (const auto& [name, bytes, output] : inputs) {
            if (!bytes.empty()) WriteFile(Dir / name, bytes);
            Files.push_back(Named(Dir / name, Dir / output));
        }
    }
};

// What a batch did: every observer call's line, and the files it left.
struct TBatchResult {
    std::vector<std::string> Heard;
    std::map<std::string, Bytes> Tree;
};

TBatchResult RunMixedBatch(TBatchSettings settings, unsigned jobs, bool keepGoing, bool throughLink = false)
{
    TMixedBatch batch(throughLink);
    TRecorder recorder;
    recorder.KeepGoing = keepGoing;
    settings.Jobs = jobs;
    RunBatch(batch.Files, settings, recorder);
    // Each run has a folder of its own: errors name it as DIR, and a file
    // named through the link as in the folder.
    const std::string dir = PathText(batch.Dir.Path());
    for (std::string& line : recorder.Heard) {
        if (const auto at = line.find(dir); at != std::string::npos) line.replace(at, dir.size(), "DIR");
        if (const auto at = line.find("DIR/lnk/"); at != std::string::npos) line.replace(at, 8, "DIR/out/");
    }
    return {recorder.Heard, TreeOf(batch.Dir)};
}

// Files read ahead on other threads end as they end one at a time: the same
// lines in the same order, the same files with the same bytes, whether an
// earlier file of the batch writes a later one's output or input or not.
TEST(RunBatch, SeveralJobsEndAsOneAtATime)
{
    const struct {
        const char* about;
        TBatchSettings settings;
        bool keepGoing;
    } cases[] = {
        {"an error ends the batch", Settings(TBatchOperation::Unpack), false},
        {"-k", Settings(TBatchOperation::Unpack), true},
        {"-n", Settings(TBatchOperation::Unpack, {TExistingOutput::Keep, false}), true},
        {"--backup", Settings(TBatchOperation::Unpack, {TExistingOutput::Backup, false}), true},
        {"a dry run", Settings(TBatchOperation::Unpack, {}, true), true},
        {"by content", Settings(TBatchOperation::ByContent), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.about);
        const TBatchResult one = RunMixedBatch(c.settings, 1, c.keepGoing);
        for (const bool throughLink : {false, true}) {
            if (throughLink && !CanLinkFolders) continue;
            for (const unsigned jobs : {1u, 2u, 4u}) {
                // A budget of one byte: every file waits for the one before
                // it to be written, as if there were one job.
                for (const std::int64_t budget : {std::int64_t{0}, std::int64_t{1}}) {
                    if (jobs == 1 && (budget != 0 || !throughLink)) continue;
                    SCOPED_TRACE(std::to_string(jobs) + " jobs, a budget of " + std::to_string(budget) +
                                 (throughLink ? ", through a link" : ""));
                    TBatchSettings settings = c.settings;
                    settings.MemoryBudget = budget;
                    const TBatchResult several = RunMixedBatch(settings, jobs, c.keepGoing, throughLink);
                    EXPECT_EQ(several.Heard, one.Heard);
                    EXPECT_EQ(several.Tree, one.Tree);
                }
            }
        }
    }
    // The rows compare with what one job does; here is what that is.
    const TBatchResult one = RunMixedBatch(Settings(TBatchOperation::Unpack), 1, true);
    EXPECT_EQ(one.Heard, (std::vector<std::string>{"written", "not a texture", "written", "not a texture",
                                                   "failed: Stream read error", "written", "written"}));
    EXPECT_EQ(one.Tree.at("out/x.tex$7$-2.bmp"), PictureOf(MakeTexture(2, 1, 7, -2, {0x001F, 0x03E0})));
}

// Files are started ahead up to the bound and no further.
TEST(RunBatch, SeveralJobsStartAtMostTheFilesInFlight)
{
    ScratchDir dir;
    std::vector<TBatchFile> files;
    for (int i = 0; i < 30; ++i) {
        WriteFile(dir / TextureName(i), Texture);
        files.push_back(Named(dir / TextureName(i), dir / "out/"));
    }
    // A budget of one byte too: files converted into the new folder hold
    // their share until their turn to be written, so the files after them
    // wait, and the next file to finish converts on the batch's thread.
    for (const auto& [jobs, budget] : {std::pair{1u, std::int64_t{0}}, std::pair{2u, std::int64_t{0}},
                                       std::pair{3u, std::int64_t{0}}, std::pair{3u, std::int64_t{1}}}) {
        SCOPED_TRACE(std::to_string(jobs) + " jobs, a budget of " + std::to_string(budget));
        std::filesystem::remove_all(dir / "out");
        std::size_t started = 0;
        std::size_t done = 0;
        std::size_t mostHeld = 0;
        TRecorder recorder;
        recorder.OnStarting = [&](std::size_t) {
            mostHeld = std::max(mostHeld, ++started - done);
            return true;
        };
        recorder.OnDone = [&](std::size_t count) { done = count; };
        TBatchSettings settings = Settings(TBatchOperation::Unpack);
        settings.Jobs = jobs;
        settings.MemoryBudget = budget;
        EXPECT_EQ(RunBatch(files, settings, recorder), TBatchEnd::Completed);
        EXPECT_EQ(done, files.size());
        EXPECT_EQ(mostHeld, FilesInFlight(jobs));
    }
    EXPECT_EQ(FilesInFlight(1), 1u);
    EXPECT_EQ(FilesInFlight(3), 12u);
}

// A batch that ends early, by the observer's answer or by an error out of it,
// while later files are read ahead: the files before are whole, nothing
// after is written, and no temporary file is left (named ones here, where
// one left behind would show).
TEST(RunBatch, SeveralJobsEndingEarlyLeaveNoTemporaryAndNoHalfFile)
{
    TNamedTemporaryFiles named(true);
    struct TStop {};
    const struct {
        const char* about;
        std::function<void(TRecorder&)> arrange;
        TBatchEnd end;
    } cases[] = {
        {"FileStarting refuses the third file",
         [](TRecorder& r) { r.OnStarting = [](std::size_t index) { return index != 2; }; }, TBatchEnd::Cancelled},
        {"the answer for the third file cancels",
         [](TRecorder& r) { r.OnReplace = [](const TBatchPlan&) { return TReplaceAnswer::CancelBatch; }; },
         TBatchEnd::Cancelled},
        {"the third file's error ends the batch", [](TRecorder& r) { r.KeepGoing = false; }, TBatchEnd::Stopped},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.about);
        ScratchDir dir;
        std::vector<TBatchFile> files;
        for (int i = 0; i < 8; ++i) {
            const std::string name = TextureName(i);
            WriteFile(dir / name, Texture);
            files.push_back(Named(dir / name, dir / ""));
        }
        // The third file's output is there already, and is no picture.
        WriteFile(dir / "t2.tex$7$-2.bmp", Notes);
        TRecorder recorder;
        c.arrange(recorder);
        TBatchSettings settings = Settings(TBatchOperation::Unpack);
        settings.Jobs = 4;
        EXPECT_EQ(RunBatch(files, settings, recorder), c.end);
        std::map<std::string, Bytes> expected;
        for (int i = 0; i < 8; ++i) expected[TextureName(i)] = Texture;
        expected["t0.tex$7$-2.bmp"] = Picture();
        expected["t1.tex$7$-2.bmp"] = Picture();
        expected["t2.tex$7$-2.bmp"] = Notes;
        EXPECT_EQ(TreeOf(dir), expected);
    }

    // An error thrown out of the observer (blokconv's closed stdout) leaves
    // the batch the same way.
    ScratchDir dir;
    std::vector<TBatchFile> files;
    for (int i = 0; i < 8; ++i) {
        WriteFile(dir / TextureName(i), Texture);
        files.push_back(Named(dir / TextureName(i), dir / ""));
    }
    TRecorder recorder;
    recorder.OnDone = [](std::size_t count) {
        if (count == 2) throw TStop();
    };
    TBatchSettings settings = Settings(TBatchOperation::Unpack);
    settings.Jobs = 4;
    EXPECT_THROW(RunBatch(files, settings, recorder), TStop);
    EXPECT_EQ(TreeOf(dir).size(), 10u);
}

// The file systems a batch wrote to are synced once it is done, each once
// (on Windows, which syncs files, each file once), and not at all when it
// wrote nothing, dry runs included, or when told not to. A sync that fails
// leaves the batch as an error naming the file system; the files are in
// place.
std::vector<std::string> SyncedPaths;
bool RecordSync(const std::string& path)
{
    SyncedPaths.push_back(path);
    return true;
}
bool FailSync(const std::string&)
{
    errno = EIO;
#ifdef _WIN32
    ::SetLastError(ERROR_WRITE_FAULT);
#endif
    return false;
}

TEST(RunBatch, SyncsWhatItWroteOnceAtTheEnd)
{
    ScratchDir dir;
    std::vector<TBatchFile> files;
    for (int i = 0; i < 4; ++i) {
        WriteFile(dir / TextureName(i), Texture);
        files.push_back(Named(dir / TextureName(i), dir / (i < 2 ? "one/" : "two/")));
    }
    const TFileSystemCalls saved = FileSystemCalls();
    FileSystemCalls().SyncToDisk = &RecordSync;
    const struct {
        const char* about;
        bool dryRun;
        bool sync;
        std::size_t syncs;
    } rows[] = {
        {"a batch", false, true, 1},
        {"a dry run", true, true, 0},
        {"told not to", false, false, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.about);
        SyncedPaths.clear();
        TRecorder recorder;
        TBatchSettings settings = Settings(TBatchOperation::Unpack, {}, row.dryRun);
        settings.Sync = row.sync;
        settings.Jobs = 2;
        RunBatch(files, settings, recorder);
#ifdef _WIN32
        EXPECT_EQ(SyncedPaths.size(), row.syncs * files.size());
#else
        EXPECT_EQ(SyncedPaths.size(), row.syncs) << "two folders on one file system";
#endif
    }
    FileSystemCalls().SyncToDisk = &FailSync;
    std::filesystem::remove_all(dir / "one");
    std::filesystem::remove_all(dir / "two");
    TRecorder recorder;
    try {
        RunBatch(files, Settings(TBatchOperation::Unpack), recorder);
        ADD_FAILURE() << "no error";
    } catch (const EFileStreamError& error) {
#ifdef _WIN32
        EXPECT_EQ(error.Message(), "Cannot write " + dir / "one/t0.tex$7$-2.bmp" + " to disk");
#else
        EXPECT_EQ(error.Message(), "Cannot write the file system of " + dir / "one/" + " to disk");
#endif
        EXPECT_FALSE(error.SystemReason().empty());
    }
    FileSystemCalls() = saved;
    EXPECT_EQ(recorder.Heard, std::vector<std::string>(4, "written"));
    EXPECT_EQ(ReadFile(dir / "two/t3.tex$7$-2.bmp"), Picture());
}

#ifdef __linux__
// Packing over an existing texture opens it once: the plan's look at what it
// is and the count of the pixels that change read the same open file. The
// opens are counted by the system's own notice of them.
TEST(RunBatch, PackOpensTheTextureItReplacesOnce)
{
    ScratchDir dir;
    WriteFile(dir / "w.tex", OtherTexture);
    WriteFile(dir / "w.tex$7$-2.bmp", Picture());
    const int notices = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(notices, 0);
    ASSERT_GE(::inotify_add_watch(notices, (dir / "w.tex").c_str(), IN_OPEN), 0);
    TRecorder recorder;
    RunBatch({Named(dir / "w.tex$7$-2.bmp", dir / "")}, Settings(TBatchOperation::Pack), recorder);
    EXPECT_EQ(recorder.Heard, std::vector<std::string>{"written"});
    ASSERT_EQ(recorder.Reports.size(), 1u);
    EXPECT_TRUE(recorder.Reports[0].Warnings.OldSize.has_value()) << "the old texture was compared";
    int opens = 0;
    alignas(inotify_event) char events[4096];
    for (ssize_t got; (got = ::read(notices, events, sizeof events)) > 0;) {
        for (char* at = events; at < events + got; at += sizeof(inotify_event) + reinterpret_cast<inotify_event*>(at)->len) {
            opens += (reinterpret_cast<inotify_event*>(at)->mask & IN_OPEN) != 0;
        }
    }
    ::close(notices);
    EXPECT_EQ(opens, 1);
}
#endif

#ifndef _WIN32
// The backup's hidden link, made on the batch's thread, with SIGTERM sent to
// the process while the name is being made and time for another thread to
// take it. A worker that took it would remove the names it knows of and end
// the program before this one was known.
bool LinkThenSignal(TFileHandle existingFolder, const std::string& existing, TFileHandle folder,
                    const std::string& name)
{
    const bool linked = ::linkat(static_cast<int>(existingFolder), existing.c_str(), static_cast<int>(folder),
                                 name.c_str(), 0) == 0;
    ::kill(::getpid(), SIGTERM);
    ::usleep(200'000);
    return linked;
}

// A signal that ends a batch of several jobs leaves no temporary file,
// whichever thread the system hands it to: the workers keep the signals
// away, so the batch's thread takes it, and only once the name it is making
// is in the table.
TEST(RunBatch, ASignalLeavesNoTemporaryFileAtAnyJobs)
{
    ScratchDir dir;
    std::vector<TBatchFile> files;
    for (int i = 0; i < 8; ++i) {
        WriteFile(dir / TextureName(i), Texture);
        WriteFile(dir / (TextureName(i) + "$7$-2.bmp"), Picture());
        files.push_back(Named(dir / TextureName(i), dir / ""));
    }
    const std::map<std::string, Bytes> before = TreeOf(dir);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // As in a program started from a terminal, SIGTERM is not ignored
        // (a test runner may have started this one ignoring it).
        struct sigaction current {};
        if (::sigaction(SIGTERM, nullptr, &current) == 0 && current.sa_handler == SIG_IGN) std::signal(SIGTERM, SIG_DFL);
        FileSystemCalls().Link = &LinkThenSignal;
        TRecorder recorder;
        TBatchSettings settings = Settings(TBatchOperation::Unpack, {TExistingOutput::Backup, false});
        settings.Jobs = 4;
        RunBatch(files, settings, recorder);
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the batch ended without the signal";
    EXPECT_EQ(WTERMSIG(status), SIGTERM);
    EXPECT_EQ(TreeOf(dir), before);
}
#endif

}  // namespace
