/*
 * Tests how a batch gathers its files and what it decides for one of them before converting.
 * CollectBatchFiles turns the given paths into entries with an output folder; PlanBatchFile takes
 * one entry, works out the output path and picks a step from what lies there and from the
 * overwrite policy. Given TBatchInputs as well, it also notices an output that is itself an input.
 * The tests use real files in a ScratchDir, so inputs and existing outputs must be written before
 * the plan is asked for.
 */
#include "texture/Batch.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "platform/Classes.h"
#include "platform/SysUtils.h"
#include "texture/Blok.h"
#include "BmpBuilder.h"
#include "TestSupport.h"

using namespace test_support;

namespace {

// The 7 and -2 given here return in file names: unpacking this texture as w.tex gives
// w.tex$7$-2.bmp, which the tests below rely on.
const Bytes Texture = MakeTexture(2, 1, 7, -2, {0x7FFF, 0x001F});
// A 2 x 1 picture of the texture's colours, white and blue.
const Bytes Picture = BuildBmp({.Width = 2, .Height = 1, .Pixels = {0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0}});
const Bytes Notes{'n', 'o', 't', 'e', 's'};

// The files of a batch as "path -> output folder", named files marked with "!".
[[maybe_unused]] std::vector<std::string> Describe(const std::vector<TBatchFile>& files, const std::string& base)
{
    std::vector<std::string> lines;
    for (const TBatchFile& file : files) {
        // A path outside the base passes unchanged, so an empty output folder shows as nothing
        // after the arrow.
        const auto relative = [&](const std::string& path) {
            return path.starts_with(base) ? path.substr(base.size()) : path;
        };
        const std::string line = file.Named ? "!" : "";
        lines.push_back(line + relative(file.Path) + " -> " + relative(file.OutputFolder));
    }
    return lines;
}

TEST(CollectBatchFiles, WalksSortedKeepsTheTreeBelowTheOutputFolderAndFollowsNoFolderLink)
{
#ifdef _WIN32
    GTEST_SKIP() << "the walk's tree holds a named pipe and symbolic links, which need POSIX";
#else
    ScratchDir dir;
    const std::string base = dir.Path().string() + "/";
    std::filesystem::create_directories(dir / "game/sub/deep");
    // w$1$2.BMP holds texture bytes under a picture's name; the pack walk below still lists it, so
    // there the name decides, and capitals in the ending do not matter.
    for (const char* name : {"game/b.tex", "game/a.dat", "game/sub/deep/c.tex", "game/sub/z.tex", "game/w$1$2.BMP"}) {
        WriteFile(dir / name, Texture);
    }
    WriteFile(dir / "game/plain.bmp", Picture);
    // Opening a pipe for reading blocks until something opens it for writing, so the walk has to
    // pass over it.
    ASSERT_EQ(::mkfifo((dir / "game/fifo").c_str(), 0644), 0);
    // The target is relative to the link's own folder, so this leads to game/sub. A walk that
    // followed it would list c.tex and z.tex twice.
    std::filesystem::create_directory_symlink("sub", dir / "game/link-to-sub");
    std::filesystem::create_symlink("nowhere", dir / "game/dangling");
    WriteFile(dir / "named.tex", Texture);

    const std::vector<std::string> paths{dir / "game", dir / "named.tex"};
    EXPECT_EQ(Describe(CollectBatchFiles(paths, TBatchOperation::Unpack, true, dir / "work"), base),
              (std::vector<std::string>{
                  "game/a.dat -> work/",
                  "game/b.tex -> work/",
                  "game/dangling -> work/",  // read later: its error names it
                  "game/plain.bmp -> work/",
                  "game/sub/deep/c.tex -> work/sub/deep/",
                  "game/sub/z.tex -> work/sub/",
                  "game/w$1$2.BMP -> work/",
                  "!named.tex -> work/",
              }));
    // The pack walk drops plain.bmp, which has no numbers in its name, but named.tex stays because
    // it was named. With no output folder given, the walked file goes to its own folder.
    EXPECT_EQ(Describe(CollectBatchFiles(paths, TBatchOperation::Pack, true, ""), base),
              (std::vector<std::string>{"game/w$1$2.BMP -> game/", "!named.tex -> "}));
    EXPECT_EQ(Describe(CollectBatchFiles(paths, TBatchOperation::Unpack, false, ""), base),
              (std::vector<std::string>{"!game -> ", "!named.tex -> "}))
        << "without recursion a folder is a named file, whose reading fails";
#endif
}

// What is in the output's place before the batch writes it.
enum TExisting { Nothing, ATexture, ABmp, OtherFile, EmptyFile, AFolder };

void PlaceExisting(const std::string& path, TExisting existing)
{
    switch (existing) {
    case Nothing: break;
    case ATexture: WriteFile(path, Texture); break;
    case ABmp: WriteFile(path, Picture); break;
    case OtherFile: WriteFile(path, Notes); break;
    case EmptyFile: WriteFile(path, {}); break;
    case AFolder: std::filesystem::create_directory(path); break;
    }
}

TEST(PlanBatchFile, TheOverwritePolicyDecidesPerExistingOutput)
{
    // The keep policy carries the force flag too, so its rows also show that Keep wins over
    // forcing.
    const TOverwritePolicy replace{TExistingOutput::Replace, false};
    const TOverwritePolicy force{TExistingOutput::Replace, true};
    const TOverwritePolicy keep{TExistingOutput::Keep, true};
    const struct {
        const char* about;
        TBatchOperation operation;
        TExisting existing;
        TOverwritePolicy policy;
        TBatchStep step;
        // True only where an existing file is to be overwritten: an empty file counts, a folder
        // does not, although its step is Convert as well.
        bool replaces;
    } cases[] = {
        {"pack, nothing there", TBatchOperation::Pack, Nothing, replace, TBatchStep::Convert, false},
        {"pack over a texture", TBatchOperation::Pack, ATexture, replace, TBatchStep::Convert, true},
        {"pack over notes", TBatchOperation::Pack, OtherFile, replace, TBatchStep::Refuse, false},
        {"pack over notes, forced", TBatchOperation::Pack, OtherFile, force, TBatchStep::Convert, true},
        {"pack over a BMP is no texture either", TBatchOperation::Pack, ABmp, replace, TBatchStep::Refuse, false},
        {"pack over an empty file: nothing to lose", TBatchOperation::Pack, EmptyFile, replace, TBatchStep::Convert,
         true},
        {"pack over a folder: writing says why", TBatchOperation::Pack, AFolder, replace, TBatchStep::Convert, false},
        {"pack, keep existing outputs", TBatchOperation::Pack, ATexture, keep, TBatchStep::Keep, false},
        {"pack, keep even a folder", TBatchOperation::Pack, AFolder, keep, TBatchStep::Keep, false},
        {"unpack over a BMP", TBatchOperation::Unpack, ABmp, replace, TBatchStep::Convert, true},
        {"unpack over a texture", TBatchOperation::Unpack, ATexture, replace, TBatchStep::Refuse, false},
        {"unpack over notes, forced", TBatchOperation::Unpack, OtherFile, force, TBatchStep::Convert, true},
        {"by content: a texture is unpacked", TBatchOperation::ByContent, ABmp, replace, TBatchStep::Convert, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.about);
        ScratchDir dir;
        // ByContent falls on the unpack side because its input here is a texture; the plan must
        // then report Unpack, not ByContent.
        const bool packs = c.operation == TBatchOperation::Pack;
        const std::string input = packs ? dir / "w.tex$7$-2.bmp" : dir / "w.tex";
        const std::string output = packs ? dir / "w.tex" : dir / "w.tex$7$-2.bmp";
        WriteFile(input, packs ? Picture : Texture);
        PlaceExisting(output, c.existing);

        const TBatchPlan plan = PlanBatchFile({input, dir / "", true, {}}, c.operation, c.policy);
        EXPECT_EQ(plan.Step, c.step);
        EXPECT_EQ(plan.Operation, packs ? TBatchOperation::Pack : TBatchOperation::Unpack);
        EXPECT_EQ(plan.OutputPath, output);
        EXPECT_EQ(plan.Replaces, c.replaces);
    }
}

TEST(PlanBatchFile, LeavesAPictureWithoutAConventionNameToTheConverter)
{
    ScratchDir dir;
    // Neither name yields a texture name: the first has no numbers, and x in the second is not
    // one. The step is still Convert, with an empty output path.
    for (const char* name : {"plain.bmp", "w$x$1.bmp"}) {
        WriteFile(dir / name, Picture);
        const TBatchPlan plan = PlanBatchFile({dir / name, "", true, {}}, TBatchOperation::Pack, {});
        EXPECT_EQ(plan.Step, TBatchStep::Convert) << name;
        EXPECT_EQ(plan.OutputPath, "") << name;
    }
    // This name is well formed, so what throws is opening the absent file: planning needs the
    // input even for packing.
    EXPECT_THROW(PlanBatchFile({dir / "missing$1$2.bmp", "", true, {}}, TBatchOperation::Pack, {}), EFOpenError);
}

// However the picture is named: in the texture's folder, through a link to
// that folder, or by a second name of its file.
TEST(PlanBatchFile, ByContentLeavesATextureAndItsPictureInTheSameBatchAlone)
{
    const struct {
        const char* about;
        const char* pictureGivenAs;
    } rows[] = {
        {"side by side", "w.tex$7$-2.bmp"},
        {"through a link to the folder", "lnk/w.tex$7$-2.bmp"},
        {"by a second name", "second.bmp"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.about);
        ScratchDir dir;
        WriteFile(dir / "w.tex", Texture);
        WriteFile(dir / "w.tex$7$-2.bmp", Picture);
        // The link points back to its own folder, so lnk/w.tex$7$-2.bmp is the same picture by a
        // longer path. Where folders cannot be linked, just that row is skipped.
        if (CanLinkFolders) {
            std::filesystem::create_directory_symlink(dir.Path(), dir.Path() / "lnk");
        } else if (std::string(row.pictureGivenAs).starts_with("lnk/")) {
            continue;
        }
        // A hard link is a full second name, not a pointer to the first, so resolving paths cannot
        // match the two; the files themselves have to be compared.
        std::filesystem::create_hard_link(dir.Path() / "w.tex$7$-2.bmp", dir.Path() / "second.bmp");
        const std::vector<TBatchFile> files = {{dir / "w.tex", dir / "", true, {}},
                                              {dir / row.pictureGivenAs, dir / "", true, {}}};
        const TBatchInputs inputs(files);
        const TBatchPlan texture = PlanBatchFile(files[0], TBatchOperation::ByContent, {}, inputs);
        EXPECT_EQ(texture.Step, TBatchStep::Clash);
        // Without the inputs the same file is converted, since a BMP in the output's place may be
        // replaced. The clash thus comes from the batch list alone.
        EXPECT_EQ(PlanBatchFile(files[0], TBatchOperation::ByContent, {}).Step, TBatchStep::Convert);
    }
    // Both files of the pair are left alone when both are named by the convention.
    ScratchDir dir;
    WriteFile(dir / "w.tex", Texture);
    WriteFile(dir / "w.tex$7$-2.bmp", Picture);
    const std::vector<TBatchFile> files = CollectBatchFiles({dir.Path().string()}, TBatchOperation::ByContent, false, "");
    ASSERT_EQ(files.size(), 2u);
    const TBatchInputs inputs(files);
    for (const TBatchFile& file : files) {
        // w.tex would unpack to w.tex$7$-2.bmp, and that picture would pack to w.tex: whichever
        // ran first would overwrite the other's source.
        EXPECT_EQ(PlanBatchFile(file, TBatchOperation::ByContent, {}, inputs).Step, TBatchStep::Clash) << file.Path;
        EXPECT_EQ(PlanBatchFile(file, TBatchOperation::ByContent, {}).Step, TBatchStep::Convert) << file.Path;
    }
}

}  // namespace
