// A write that fails at any moment, or a target that cannot be written, must
// cost the user nothing: the error names what went wrong, the file that was
// there before is byte for byte what it was, and no temporary file is left.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#ifdef _WIN32
#include <windows.h>
#endif

#include "platform/Bmp.h"
#include "platform/Classes.h"
#include "platform/FileSystemFaults.h"
#include "cli/ErrorLines.h"
#include "platform/PixelBuffer.h"
#include "platform/SysUtils.h"
#include "TestSupport.h"
#include "texture/Blok.h"
#include "texture/Fbmp.h"

using namespace test_support;

namespace {

// The system's error codes the faulty disk fails with, and the reasons the
// errors carry for them.
#ifdef _WIN32
void SetSystemError(int posixError)
{
    ::SetLastError(posixError == ENOSPC ? ERROR_DISK_FULL : posixError == EPERM ? ERROR_INVALID_FUNCTION
                                                                                 : ERROR_GEN_FAILURE);
}
#else
void SetSystemError(int posixError) { errno = posixError; }
#endif
constexpr const char* DiskFullReason = "No space left on device";
constexpr const char* InputOutputReason = "Input/output error";

// Windows words its reasons its own way (and wine its own again), so there
// only their presence is checked.
void ExpectReason(const std::string& got, const std::string& expected)
{
#ifdef _WIN32
    (void)expected;
    EXPECT_FALSE(got.empty());
#else
    EXPECT_EQ(got, expected);
#endif
}

// A disk that takes a fixed number of bytes and then is full: the write that
// crosses the limit is cut short, every later one fails with ENOSPC. Close,
// the renames and the link can be made to fail as well, with EIO (a link
// with EPERM, as on a file system without hard links). The file system calls
// are plain function pointers, so the disk's state is global; TFaultyDisk's
// lifetime brackets it and puts the real calls back however the test ends.
class TFaultyDisk {
public:
    enum TFault { WritesFail, CloseFails, RenameFails, RenameNoReplaceUnsupported, LinkRefused, ReplaceNameFails };

    TFaultyDisk(TFault fault, std::int64_t bytesTaken) : FSaved(FileSystemCalls())
    {
        Real = FSaved;
        Room = bytesTaken;
        Failures = 0;
        switch (fault) {
        case WritesFail: FileSystemCalls().Write = &Write; break;
        case CloseFails: FileSystemCalls().Close = &Close; break;
        case RenameFails: FileSystemCalls().Rename = &Fail<EIO>; break;
        case RenameNoReplaceUnsupported: FileSystemCalls().RenameNoReplace = &Fail<EINVAL>; break;
        case LinkRefused: FileSystemCalls().Link = &FailLink<EPERM>; break;
        case ReplaceNameFails: FileSystemCalls().ReplaceName = &Fail<EIO>; break;
        }
    }
    ~TFaultyDisk() { FileSystemCalls() = FSaved; }
    TFaultyDisk(const TFaultyDisk&) = delete;
    TFaultyDisk& operator=(const TFaultyDisk&) = delete;

    // How often a call was made to fail.
    static inline int Failures = 0;

private:
    static std::int64_t Write(TFileHandle handle, const void* buffer, std::size_t count)
    {
        if (Room <= 0) {
            ++Failures;
            SetSystemError(ENOSPC);
            return -1;
        }
        const std::size_t taken = std::min<std::size_t>(count, static_cast<std::size_t>(Room));
        const std::int64_t put = Real.Write(handle, buffer, taken);
        if (put > 0) Room -= put;
        return put;
    }
    // The handle is released, as a failing close does; only the outcome is an
    // error (a deferred write error of a network file system).
    static bool Close(TFileHandle handle)
    {
        Real.Close(handle);
        ++Failures;
        SetSystemError(EIO);
        return false;
    }
    template <int Error>
    static bool Fail(TFileHandle, const std::string&, const std::string&)
    {
        ++Failures;
        SetSystemError(Error);
        return false;
    }
    template <int Error>
    static bool FailLink(TFileHandle, const std::string&, TFileHandle, const std::string&)
    {
        ++Failures;
        SetSystemError(Error);
        return false;
    }

    static inline std::int64_t Room = 0;
    static inline TFileSystemCalls Real{};
    TFileSystemCalls FSaved;
};

enum class TOperation { Pack, Unpack, SaveToFile };

// What stands at the target's path before the operation.
enum class TTarget {
    OldFile,        // a file of the same name, to be replaced
    ReadOnlyFile,   // the same, without any write permission
    Folder,         // a folder of that name
    MissingFolder,  // the target's folder does not exist
};

// Where the disk stops taking bytes, counted from the start of the file.
enum class TRoom { None, Header, HalfPayload, AllButLastByte, Unlimited };

struct TFaultCase {
    const char* Defect;
    TOperation Operation;
    std::int32_t Side;  // the picture is Side × Side pixels
    TFaultyDisk::TFault Fault;
    TRoom Room;
    TTarget Target;
    const char* Message;  // "%s" stands for the target's path
};

// 3 × 3 pixels fit in the stream's 64 KiB buffer: every byte waits for the
// final flush in Commit. At 200 × 200 the texture's payload goes to disk in
// one large write after the header, and the picture's rows partly before
// Commit and partly in it.
constexpr std::int32_t Small = 3;
constexpr std::int32_t Large = 200;

constexpr const char* WriteError = "Stream write error";
constexpr const char* CreateError = "Cannot create file %s";

const TFaultCase FaultCases[] = {
    // No space at all: the final flush fails at its first byte.
    {"pack, disk full", TOperation::Pack, Small, TFaultyDisk::WritesFail, TRoom::None, TTarget::OldFile, WriteError},
    // The payload write after the flushed header fails.
    {"pack, no space after the header", TOperation::Pack, Large, TFaultyDisk::WritesFail, TRoom::Header,
     TTarget::OldFile, WriteError},
    // The large payload write is cut short, then fails.
    {"pack, no space after half the payload", TOperation::Pack, Large, TFaultyDisk::WritesFail,
     TRoom::HalfPayload, TTarget::OldFile, WriteError},
    // Everything is buffered; Commit's flush cannot write the last byte.
    {"pack, final flush one byte short", TOperation::Pack, Small, TFaultyDisk::WritesFail, TRoom::AllButLastByte,
     TTarget::OldFile, WriteError},
    {"pack, close fails", TOperation::Pack, Large, TFaultyDisk::CloseFails, TRoom::Unlimited, TTarget::OldFile,
     WriteError},
    {"pack, rename fails", TOperation::Pack, Large, TFaultyDisk::RenameFails, TRoom::Unlimited, TTarget::OldFile,
     CreateError},
    {"pack over a read-only texture", TOperation::Pack, Small, TFaultyDisk::WritesFail, TRoom::Unlimited,
     TTarget::ReadOnlyFile, CreateError},
    {"pack onto a folder", TOperation::Pack, Small, TFaultyDisk::WritesFail, TRoom::Unlimited, TTarget::Folder,
     CreateError},

    {"unpack, disk full", TOperation::Unpack, Large, TFaultyDisk::WritesFail, TRoom::None, TTarget::OldFile,
     WriteError},
    // The first 64 KiB of rows are flushed, the rest fails.
    {"unpack, no space after the header", TOperation::Unpack, Large, TFaultyDisk::WritesFail, TRoom::Header,
     TTarget::OldFile, WriteError},
    {"unpack, no space after half the rows", TOperation::Unpack, Large, TFaultyDisk::WritesFail,
     TRoom::HalfPayload, TTarget::OldFile, WriteError},
    // The rows after the first 64 KiB wait for Commit, whose flush is cut short.
    {"unpack, final flush one byte short", TOperation::Unpack, Large, TFaultyDisk::WritesFail,
     TRoom::AllButLastByte, TTarget::OldFile, WriteError},
    {"unpack, small picture, final flush one byte short", TOperation::Unpack, Small, TFaultyDisk::WritesFail,
     TRoom::AllButLastByte, TTarget::OldFile, WriteError},
    {"unpack, close fails", TOperation::Unpack, Large, TFaultyDisk::CloseFails, TRoom::Unlimited, TTarget::OldFile,
     WriteError},
    {"unpack, rename fails", TOperation::Unpack, Large, TFaultyDisk::RenameFails, TRoom::Unlimited,
     TTarget::OldFile, CreateError},
    {"unpack over a read-only picture", TOperation::Unpack, Small, TFaultyDisk::WritesFail, TRoom::Unlimited,
     TTarget::ReadOnlyFile, CreateError},
    {"unpack onto a folder", TOperation::Unpack, Small, TFaultyDisk::WritesFail, TRoom::Unlimited, TTarget::Folder,
     CreateError},

    {"save, close fails", TOperation::SaveToFile, Small, TFaultyDisk::CloseFails, TRoom::Unlimited,
     TTarget::OldFile, WriteError},
    {"save over a read-only file", TOperation::SaveToFile, Small, TFaultyDisk::WritesFail, TRoom::Unlimited,
     TTarget::ReadOnlyFile, CreateError},
    {"save onto a folder", TOperation::SaveToFile, Small, TFaultyDisk::WritesFail, TRoom::Unlimited,
     TTarget::Folder, CreateError},
    {"save into a missing folder", TOperation::SaveToFile, Small, TFaultyDisk::WritesFail, TRoom::Unlimited,
     TTarget::MissingFolder, CreateError},
};

const Bytes OldContent = {'o', 'l', 'd', ' ', 'f', 'i', 'l', 'e', 0, 0xFF};

void PaintGradient(TFBitmap& picture, std::int32_t side)
{
    picture.SetWidth(side);
    picture.SetHeight(side);
    picture.SetPixelFormat(pf24bit);
    for (std::int32_t y = 0; y < side; ++y) {
        for (std::int32_t x = 0; x < side; ++x) picture.WritePixel(x, y, x * 0x010203 + y * 0x030201);
    }
}

std::int64_t BmpFileSize(std::int32_t side) { return static_cast<std::int64_t>(BmpHeadersSize) + BytesPerScanLine(side, 24) * side; }

// The bytes the disk takes before it is full, for a file of the given header
// and total size.
std::int64_t RoomFor(TRoom room, std::int64_t headerSize, std::int64_t fileSize)
{
    switch (room) {
    case TRoom::None: return 0;
    case TRoom::Header: return headerSize;
    case TRoom::HalfPayload: return headerSize + (fileSize - headerSize) / 2;
    case TRoom::AllButLastByte: return fileSize - 1;
    case TRoom::Unlimited: break;
    }
    return INT64_MAX;
}

// Each case runs with the temporary file the system gives (on Linux one
// without a name until the commit) and with the named one used where the
// file system has none without.
TEST(WriteFault, LeavesTheOldFileAndNoTemporaryFile)
{
    for (const bool named : {false, true}) {
        TNamedTemporaryFiles temporaries(named);
        for (const auto& c : FaultCases) {
            SCOPED_TRACE(std::string(c.Defect) + (named ? ", named temporary file" : ""));
            ScratchDir dir;
            std::string input;
            std::string target;
            std::int64_t headerSize = 0;
            std::int64_t fileSize = 0;
            TFBitmap picture;
            PaintGradient(picture, c.Side);
            switch (c.Operation) {
            case TOperation::Pack:
                input = dir / "t.tex$1$2.bmp";
                picture.SaveToFile(input);
                target = dir / "t.tex";
                headerSize = 24;
                fileSize = 24 + 2 * c.Side * c.Side;
                break;
            case TOperation::Unpack:
                input = dir / "t.tex";
                WriteFile(input,
                          MakeTexture(c.Side, c.Side, 1, 2, std::vector<std::uint16_t>(c.Side * c.Side, 0x1234)));
                target = dir / "t.tex$1$2.bmp";
                headerSize = 54;
                fileSize = BmpFileSize(c.Side);
                break;
            case TOperation::SaveToFile:
                target = c.Target == TTarget::MissingFolder ? dir / "missing/p.bmp" : dir / "p.bmp";
                headerSize = 54;
                fileSize = BmpFileSize(c.Side);
                break;
            }

            switch (c.Target) {
            case TTarget::OldFile: WriteFile(target, OldContent); break;
            case TTarget::ReadOnlyFile:
                WriteFile(target, OldContent);
                std::filesystem::permissions(target, std::filesystem::perms(0444));
                break;
            case TTarget::Folder: std::filesystem::create_directory(target); break;
            case TTarget::MissingFolder: break;
            }
            const Bytes inputBefore = input.empty() ? Bytes{} : ReadFile(input);
            const std::vector<std::string> entriesBefore = dir.Entries();

            TStringList msgBox;
            const std::string message = WithPath(c.Message, target);
            {
                TFaultyDisk disk(c.Fault, RoomFor(c.Room, headerSize, fileSize));
                const auto operation = [&] {
                    switch (c.Operation) {
                    case TOperation::Pack: TBlokConverter().Pack(input, msgBox); break;
                    case TOperation::Unpack: TBlokConverter().Unpack(input, msgBox); break;
                    case TOperation::SaveToFile: picture.SaveToFile(target); break;
                    }
                };
                // The system's reason and the line a command-line front prints.
                std::string reason;
                std::string line;
                const auto observed = [&] {
                    try {
                        operation();
                    } catch (const EStreamError& error) {
                        reason = error.SystemReason();
                        line = ErrorLineOf(target);
                        throw;
                    }
                };
                if (c.Message == WriteError) {
                    ExpectError<EWriteError>(observed, message);
                    ExpectReason(reason, c.Fault == TFaultyDisk::WritesFail ? DiskFullReason : InputOutputReason);
                    EXPECT_EQ(line, target + ": " + WriteError + ": " + reason + ".");
                } else {
                    ExpectError<EFCreateError>(observed, message);
                    EXPECT_FALSE(reason.empty());
                }
                if (c.Room != TRoom::Unlimited || c.Fault != TFaultyDisk::WritesFail) {
                    EXPECT_GT(TFaultyDisk::Failures, 0) << "the fault was reached";
                }
            }

            EXPECT_EQ(dir.Entries(), entriesBefore) << "no temporary file left, nothing else made";
            switch (c.Target) {
            case TTarget::OldFile: EXPECT_EQ(ReadFile(target), OldContent); break;
            case TTarget::ReadOnlyFile:
                EXPECT_EQ(ReadFile(target), OldContent);
                EXPECT_EQ(std::filesystem::status(target).permissions(), std::filesystem::perms(0444));
                break;
            case TTarget::Folder: EXPECT_TRUE(std::filesystem::is_empty(target)); break;
            case TTarget::MissingFolder: EXPECT_FALSE(std::filesystem::exists(dir / "missing")); break;
            }
            if (!input.empty()) {
                EXPECT_EQ(ReadFile(input), inputBefore);
            }
            // Packing names the texture before it creates it; unpacking names the
            // picture only once it is saved.
            const std::vector<std::string> lines =
                c.Operation == TOperation::Pack ? std::vector<std::string>{"t.tex"} : std::vector<std::string>{};
            EXPECT_EQ(msgBox.Lines(), lines);
        }
    }
}

// The same disk with room to spare writes the whole file: the faults above
// fail for the reason each row names, not for one the set-up brought along.
TEST(WriteFault, RoomForEveryByteWritesTheFile)
{
    ScratchDir dir;
    TFBitmap picture;
    PaintGradient(picture, Large);
    TFaultyDisk disk(TFaultyDisk::WritesFail, BmpFileSize(Large));
    picture.SaveToFile(dir / "p.bmp");
    EXPECT_EQ(static_cast<std::int64_t>(ReadFile(dir / "p.bmp").size()), BmpFileSize(Large));
    EXPECT_EQ(TFaultyDisk::Failures, 0);
}

// What stands at NAME~ after a commit that failed or succeeded.
enum class TBackupAfter {
    None,       // nothing: no backup was asked for, or no target to keep
    Older,      // the older backup, untouched
    OldTarget,  // the bytes the target had before the commit
};

struct TCommitFaultCase {
    const char* Defect;
    TCommitMode Mode;
    bool TargetExists;  // with the old content, and an older NAME~ beside it
    TFaultyDisk::TFault Fault;
    const char* Message;  // nullptr: the commit succeeds; "%s" stands for the target's path
    TBackupAfter Backup;
};

// Each step of a commit fails in turn: the target is either the new file or
// exactly what it was, the backup either the older one or the target's old
// bytes, and no temporary file stays.
const TCommitFaultCase CommitFaultCases[] = {
    {"backup, disk full at the final flush", TCommitMode::Backup, true, TFaultyDisk::WritesFail, WriteError,
     TBackupAfter::Older},
    {"backup, close fails", TCommitMode::Backup, true, TFaultyDisk::CloseFails, WriteError, TBackupAfter::Older},
    // No hard link for the backup: its bytes are copied instead.
    {"backup on a file system without hard links", TCommitMode::Backup, true, TFaultyDisk::LinkRefused, nullptr,
     TBackupAfter::OldTarget},
    {"backup, renaming the backup over NAME~ fails", TCommitMode::Backup, true, TFaultyDisk::ReplaceNameFails,
     "Cannot create file %s~", TBackupAfter::Older},
    // The backup is made; the target stays as it was, so NAME~ is a copy of it.
    {"backup, the final rename fails", TCommitMode::Backup, true, TFaultyDisk::RenameFails, CreateError,
     TBackupAfter::OldTarget},
    {"keep existing, close fails", TCommitMode::KeepExisting, false, TFaultyDisk::CloseFails, WriteError,
     TBackupAfter::None},
#ifndef _WIN32
    // Without RENAME_NOREPLACE a named file takes the name through link; the
    // unnamed one never asks for it.
    {"keep existing where rename cannot refuse to replace", TCommitMode::KeepExisting, false,
     TFaultyDisk::RenameNoReplaceUnsupported, nullptr, TBackupAfter::None},
#endif
};

const Bytes OlderBackup = {'o', 'l', 'd', 'e', 'r'};
const Bytes NewContent = {'n', 'e', 'w'};

TEST(WriteFault, CommitStepsFailSoundly)
{
    for (const bool named : {false, true}) {
        TNamedTemporaryFiles temporaries(named);
        for (const auto& c : CommitFaultCases) {
            SCOPED_TRACE(std::string(c.Defect) + (named ? ", named temporary file" : ""));
            ScratchDir dir;
            const std::string target = dir / "out.bin";
            const std::string backup = BackupFileName(target);
            if (c.TargetExists) {
                WriteFile(target, OldContent);
                WriteFile(backup, OlderBackup);
            }
            {
                TFileStream stream(target, fmCreate);
                stream.WriteBuffer(NewContent.data(), NewContent.size());
                TFaultyDisk disk(c.Fault, 0);
                if (c.Message == nullptr) {
                    EXPECT_TRUE(stream.Commit(c.Mode));
                } else if (c.Message == WriteError) {
                    ExpectError<EWriteError>([&] { stream.Commit(c.Mode); }, WriteError);
                } else {
                    ExpectError<EFCreateError>([&] { stream.Commit(c.Mode); }, WithPath(c.Message, target));
                }
                if (c.Message != nullptr || named) {
                    EXPECT_GT(TFaultyDisk::Failures, 0) << "the fault was reached";
                }
            }

            std::vector<std::string> entries;
            if (c.Message == nullptr) {
                EXPECT_EQ(ReadFile(target), NewContent);
                entries.push_back("out.bin");
            } else if (c.TargetExists) {
                EXPECT_EQ(ReadFile(target), OldContent);
                entries.push_back("out.bin");
            }
            switch (c.Backup) {
            case TBackupAfter::None: break;
            case TBackupAfter::Older: EXPECT_EQ(ReadFile(backup), OlderBackup); break;
            case TBackupAfter::OldTarget: EXPECT_EQ(ReadFile(backup), OldContent); break;
            }
            if (c.Backup != TBackupAfter::None) entries.push_back("out.bin~");
            EXPECT_EQ(dir.Entries(), entries) << "no temporary file left";
        }
    }
}

}  // namespace
