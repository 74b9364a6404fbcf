#include "platform/Classes.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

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

TEST(FileStream, CannotOpenWhatIsNoReadableFile)
{
    ScratchDir dir;
    for (const std::string& path : {dir / "missing", dir.Path().string(), dir / "no/such/folder/x"}) {
        ExpectError<EFOpenError>([&] { TFileStream stream(path, fmOpenRead); }, "Cannot open file " + path);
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
    for (const std::string& path : {dir / "missing/x", dir / "folder", dir / "folder/", dir / "readonly"}) {
        ExpectError<EFCreateError>([&] { TFileStream stream(path, fmCreate); }, "Cannot create file " + path);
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
