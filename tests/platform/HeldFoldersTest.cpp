// The folders a batch writes into are held from the moment it found or made
// them: what takes a folder's place later is never written through.
#include "platform/HeldFolders.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "platform/FileSystem.h"
#include "platform/SysUtils.h"
#include "TestSupport.h"

using namespace test_support;

namespace {

// What happens to a folder while it is closed to make room for others.
enum class TMeanwhile { Nothing, Removed, ReplacedByAFolder, ReplacedByALink };

// A folder closed to make room is opened again by its path and taken only if
// it is the same folder: one put in its place is refused, one removed is made
// anew by Make.
TEST(HeldFolders, AFolderClosedMeanwhileIsTakenOnlyIfItIsTheSame)
{
    const struct {
        const char* about;
        TMeanwhile meanwhile;
    } rows[] = {
        {"left as it was", TMeanwhile::Nothing},
        {"removed", TMeanwhile::Removed},
        {"replaced by another folder", TMeanwhile::ReplacedByAFolder},
#ifndef _WIN32
        {"replaced by a link to another folder", TMeanwhile::ReplacedByALink},
#endif
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.about);
        ScratchDir dir;
        THeldFolders folders;
        const std::string first = dir / "0/";
        const TFileIdentity identity = folders.Make(first)->Identity();
        // The others are used after it: it is the one closed.
        for (std::size_t i = 1; i <= THeldFolders::HeldAtOnce; ++i) folders.Make(dir / (std::to_string(i) + "/"));
        const std::filesystem::path path = dir.Path() / "0";
        switch (row.meanwhile) {
        case TMeanwhile::Nothing: break;
        case TMeanwhile::Removed: std::filesystem::remove(path); break;
        case TMeanwhile::ReplacedByAFolder:
            std::filesystem::rename(path, dir.Path() / "0.moved");
            std::filesystem::create_directory(path);
            break;
        case TMeanwhile::ReplacedByALink:
            std::filesystem::rename(path, dir.Path() / "0.moved");
            std::filesystem::create_directory(dir.Path() / "elsewhere");
            std::filesystem::create_directory_symlink(dir.Path() / "elsewhere", path);
            break;
        }
        switch (row.meanwhile) {
        case TMeanwhile::Nothing: EXPECT_EQ(folders.Find(first)->Identity(), identity); break;
        case TMeanwhile::Removed:
            EXPECT_EQ(folders.Find(first), nullptr);
            EXPECT_NE(folders.Make(first), nullptr);
            EXPECT_TRUE(std::filesystem::is_directory(path));
            break;
        case TMeanwhile::ReplacedByAFolder:
        case TMeanwhile::ReplacedByALink:
            for (const bool making : {false, true}) {
                try {
                    making ? folders.Make(first) : folders.Find(first);
                    ADD_FAILURE() << "taken";
                } catch (const EFileStreamError& error) {
                    EXPECT_EQ(error.Message(), "Cannot open folder " + dir / "0");
                    EXPECT_EQ(error.SystemReason(), SFolderReplaced);
                }
            }
            break;
        }
    }
}

#ifndef _WIN32
// A folder that MakeFolder makes, or finds made meanwhile, is opened without
// following a link: a link that has taken its name is refused.
TEST(MakeFolder, RefusesALinkThatHasTakenTheFoldersName)
{
    ScratchDir dir;
    std::filesystem::create_directory(dir.Path() / "elsewhere");
    std::filesystem::create_directory_symlink(dir.Path() / "elsewhere", dir.Path() / "sub");
    const std::shared_ptr<const TFolder> parent = OpenFolder(dir / "");
    ASSERT_NE(parent, nullptr);
    try {
        MakeFolder(*parent, dir / "sub/");
        ADD_FAILURE() << "made";
    } catch (const EFileStreamError& error) {
        EXPECT_EQ(error.Message(), "Cannot create folder " + dir / "sub");
        EXPECT_EQ(error.SystemReason(), "Too many levels of symbolic links");
    }
}
#endif

}  // namespace
