#include "platform/Classes.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utility>

#include "platform/SysUtils.h"
#include "TestSupport.h"

using namespace test_support;

namespace {

TEST(FileStream, ReadsAFileAndReportsItsSize)
{
    ScratchDir dir;
    WriteFile(dir / "a", {1, 2, 3, 4, 5});
    TFileStream stream(dir / "a", fmOpenRead);
    EXPECT_EQ(stream.Size(), 5);
    Bytes buffer(8, 0xEE);
    EXPECT_EQ(stream.Read(buffer.data(), 3), 3u);
    EXPECT_EQ(stream.Position(), 3);
    EXPECT_EQ(stream.Remaining(), 2);
    EXPECT_EQ(stream.Read(buffer.data() + 3, 8), 2u) << "a read stops at the end of the file";
    EXPECT_EQ(buffer, (Bytes{1, 2, 3, 4, 5, 0xEE, 0xEE, 0xEE})) << "the file's bytes in order, nothing beyond";
    EXPECT_EQ(stream.Read(buffer.data(), 1), 0u);
    ExpectError<EReadError>([&] { stream.ReadBuffer(buffer.data(), 1); }, SReadError);
}

// The message, then the system's reason that the command line adds to it.
template <typename TError, typename Action>
std::pair<std::string, std::string> MessageAndReason(Action action)
{
    try {
        action();
    } catch (const TError& error) {
        return {error.Message(), error.SystemReason()};
    }
    return {"(no error)", ""};
}

TEST(FileStream, CannotOpenWhatIsNoReadableFile)
{
    ScratchDir dir;
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0644), 0);
    const struct {
        std::string path;
        std::string reason;
    } cases[] = {
        {dir / "missing", "No such file or directory"},
        {dir.Path().string(), "Is a directory"},
        {dir / "no/such/folder/x", "No such file or directory"},
        {dir / "fifo", "Not a regular file"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(MessageAndReason<EFOpenError>([&] { TFileStream stream(c.path, fmOpenRead); }),
                  std::pair("Cannot open file " + c.path, c.reason));
    }
}

TEST(FileStream, CreateReplacesTheTargetOnlyOnCommit)
{
    ScratchDir dir;
    const std::string target = dir / "out.bin";
    WriteFile(target, {9, 9, 9});
    {
        TFileStream stream(target, fmCreate);
        stream.WriteBuffer("abc", 3);
        EXPECT_EQ(ReadFile(target), (Bytes{9, 9, 9})) << "target untouched before commit";
    }
    EXPECT_EQ(ReadFile(target), (Bytes{9, 9, 9})) << "abandoned stream leaves the target";
    EXPECT_EQ(dir.Entries(), std::vector<std::string>{"out.bin"}) << "no temporary file left";

    TFileStream stream(target, fmCreate);
    stream.WriteBuffer("abc", 3);
    stream.Commit();
    EXPECT_EQ(ReadFile(target), (Bytes{'a', 'b', 'c'}));
    EXPECT_EQ(dir.Entries(), std::vector<std::string>{"out.bin"});
}

TEST(FileStream, CommittedFileKeepsThePermissionsOfTheOneItReplaces)
{
    ScratchDir dir;
    const std::string target = dir / "out.bin";
    WriteFile(target, {1});
    ::chmod(target.c_str(), 0640);
    TFileStream stream(target, fmCreate);
    stream.WriteBuffer("x", 1);
    stream.Commit();
    struct stat info {};
    ASSERT_EQ(::stat(target.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0640u);
}

TEST(FileStream, WritingThroughASymbolicLinkKeepsTheLink)
{
    ScratchDir dir;
    std::filesystem::create_directory(dir / "real");
    WriteFile(dir / "real/file", {1});
    std::filesystem::create_symlink(dir / "real/file", dir / "link");
    TFileStream stream(dir / "link", fmCreate);
    stream.WriteBuffer("new", 3);
    stream.Commit();
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "link"));
    EXPECT_EQ(ReadFile(dir / "real/file"), (Bytes{'n', 'e', 'w'}));
    EXPECT_EQ(dir.Entries(), (std::vector<std::string>{"link", "real"})) << "no temporary file left";
}

TEST(FileStream, LargeWritesArriveWhole)
{
    ScratchDir dir;
    Bytes big(300000);
    for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<std::uint8_t>(i * 7);
    TFileStream stream(dir / "big", fmCreate);
    stream.WriteBuffer(big.data(), 10);
    stream.WriteBuffer(big.data() + 10, big.size() - 10);
    stream.Commit();
    EXPECT_EQ(ReadFile(dir / "big"), big);
}

TEST(FileStream, CannotCreateWhereNoFileMayBeWritten)
{
    ScratchDir dir;
    std::filesystem::create_directory(dir / "folder");
    WriteFile(dir / "readonly", {7});
    ::chmod((dir / "readonly").c_str(), 0444);
    const struct {
        std::string path;
        std::string reason;
    } cases[] = {
        {dir / "missing/x", "No such file or directory"},
        {dir / "folder", "Is a directory"},
        {dir / "folder/", "Is a directory"},
        {dir / "readonly", "Permission denied"},  // no write bit: read-only even for root
    };
    for (const auto& c : cases) {
        EXPECT_EQ(MessageAndReason<EFCreateError>([&] { TFileStream stream(c.path, fmCreate); }),
                  std::pair("Cannot create file " + c.path, c.reason));
    }
    EXPECT_EQ(ReadFile(dir / "readonly"), Bytes{7});
    EXPECT_EQ(dir.Entries(), (std::vector<std::string>{"folder", "readonly"}));
}

TEST(MemoryStream, ReadsWhatItHolds)
{
    const Bytes bytes{1, 2, 3};
    TMemoryStream stream(bytes);
    Bytes buffer(4, 0xEE);
    EXPECT_EQ(stream.Read(buffer.data(), 4), 3u);
    EXPECT_EQ(buffer, (Bytes{1, 2, 3, 0xEE}));
    EXPECT_EQ(stream.Remaining(), 0);
    TMemoryStream out;
    out.WriteBuffer("xy", 2);
    EXPECT_EQ(out.Bytes(), (Bytes{'x', 'y'}));
}

}  // namespace
