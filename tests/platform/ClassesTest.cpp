#include "platform/Classes.h"

#include <gtest/gtest.h>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <initializer_list>
#include <sys/stat.h>
#include <utility>
#include <vector>
#ifdef _WIN32
#include <windows.h>
#else
#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "platform/FileSystemFaults.h"
#include "platform/SysUtils.h"
#include "TestSupport.h"

using namespace test_support;

namespace {

#ifndef _WIN32
// A listening Unix socket bound to a path, closed afterwards.
class TSocket {
public:
    explicit TSocket(const std::string& path) : FHandle(::socket(AF_UNIX, SOCK_STREAM, 0))
    {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        EXPECT_LT(path.size(), sizeof address.sun_path);
        std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        EXPECT_EQ(::bind(FHandle, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    }
    ~TSocket() { ::close(FHandle); }
    TSocket(const TSocket&) = delete;
    TSocket& operator=(const TSocket&) = delete;

private:
    int FHandle;
};
#endif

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

// Windows words its reasons its own way (and wine its own again), so there
// only their presence is checked.
void ExpectMessageAndReason(const std::pair<std::string, std::string>& got, const std::string& message,
                            const std::string& reason)
{
    EXPECT_EQ(got.first, message);
#ifdef _WIN32
    (void)reason;
    EXPECT_FALSE(got.second.empty()) << message;
#else
    EXPECT_EQ(got.second, reason) << message;
#endif
}

TEST(FileStream, CannotOpenWhatIsNoReadableFile)
{
    ScratchDir dir;
    struct TCase {
        std::string path;
        std::string reason;
    };
    std::vector<TCase> cases = {
        {dir / "missing", "No such file or directory"},
        {dir.Path().string(), "Is a directory"},
        {dir / "no/such/folder/x", "No such file or directory"},
    };
#ifndef _WIN32
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0644), 0);
    cases.push_back({dir / "fifo", "Not a regular file"});
#endif
    for (const auto& c : cases) {
        ExpectMessageAndReason(MessageAndReason<EFOpenError>([&] { TFileStream stream(c.path, fmOpenRead); }),
                               "Cannot open file " + c.path, c.reason);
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

// What stands at a name when the stream is opened.
enum class TAt {
    Nothing,
    File,         // a file: "old" at the target, "older" at NAME~
    LinkToOther,  // a symbolic link to the file "other" beside it
};

// What a commit does with what stands at the target, and at its NAME~, at the
// moment of the commit. The stream writes "new".
struct TCommitModeCase {
    const char* What;
    TCommitMode Mode;
    TAt TargetBefore;
    bool TargetAppears;  // the file "late" appears at the target after the stream was opened
    TAt BackupBefore;
    bool Commits;  // false: the stream is destroyed without a commit, as when a conversion fails
    bool Result;
    const char* TargetAfter;  // nullptr: nothing there
    const char* BackupAfter;  // nullptr: no NAME~
};

const TCommitModeCase CommitModeCases[] = {
    {"replace without a target", TCommitMode::Replace, TAt::Nothing, false, TAt::Nothing, true, true, "new", nullptr},
    {"replace over a target", TCommitMode::Replace, TAt::File, false, TAt::Nothing, true, true, "new", nullptr},
    {"keep existing without a target", TCommitMode::KeepExisting, TAt::Nothing, false, TAt::Nothing, true, true,
     "new", nullptr},
    {"keep existing over a target", TCommitMode::KeepExisting, TAt::File, false, TAt::Nothing, true, false, "old",
     nullptr},
    {"keep existing, a target appears before the commit", TCommitMode::KeepExisting, TAt::Nothing, true,
     TAt::Nothing, true, false, "late", nullptr},
    {"backup without a target makes none", TCommitMode::Backup, TAt::Nothing, false, TAt::Nothing, true, true, "new",
     nullptr},
    {"backup over a target", TCommitMode::Backup, TAt::File, false, TAt::Nothing, true, true, "new", "old"},
    {"backup replaces an older backup", TCommitMode::Backup, TAt::File, false, TAt::File, true, true, "new", "old"},
    {"backup, a target appears before the commit", TCommitMode::Backup, TAt::Nothing, true, TAt::Nothing, true, true,
     "new", "late"},
#ifndef _WIN32
    // As cp --backup does: the link is replaced, "other" is never written.
    {"backup where NAME~ is a link to another file", TCommitMode::Backup, TAt::File, false, TAt::LinkToOther, true,
     true, "new", "old"},
#endif
    {"no commit leaves the target and the older backup", TCommitMode::Backup, TAt::File, false, TAt::File, false,
     false, "old", "older"},
};

Bytes BytesOf(const char* text) { return Bytes(text, text + std::strlen(text)); }

TEST(FileStream, CommitModesDecideByWhatIsThereAtTheCommit)
{
    for (const bool named : {false, true}) {
        TNamedTemporaryFiles temporaries(named);
        for (const auto& c : CommitModeCases) {
            SCOPED_TRACE(std::string(c.What) + (named ? ", named temporary file" : ""));
            ScratchDir dir;
            const std::string target = dir / "out.bin";
            const std::string backup = BackupFileName(target);
            ASSERT_EQ(backup, target + "~");
            if (c.TargetBefore == TAt::File) WriteFile(target, BytesOf("old"));
            if (c.BackupBefore == TAt::File) WriteFile(backup, BytesOf("older"));
            if (c.BackupBefore == TAt::LinkToOther) {
                WriteFile(dir / "other", BytesOf("other"));
                std::filesystem::create_symlink(dir / "other", backup);
            }
            {
                TFileStream stream(target, fmCreate);
                stream.WriteBuffer("new", 3);
                if (c.TargetAppears) WriteFile(target, BytesOf("late"));
                if (c.Commits) {
                    EXPECT_EQ(stream.Commit(c.Mode), c.Result);
                }
            }

            std::vector<std::string> entries;
            if (c.TargetAfter != nullptr) {
                EXPECT_EQ(ReadFile(target), BytesOf(c.TargetAfter));
                entries.push_back("out.bin");
            }
            if (c.BackupAfter != nullptr) {
                EXPECT_FALSE(std::filesystem::is_symlink(PathFromText(backup)));
                EXPECT_EQ(ReadFile(backup), BytesOf(c.BackupAfter));
                entries.push_back("out.bin~");
            }
            if (c.BackupBefore == TAt::LinkToOther) {
                EXPECT_EQ(ReadFile(dir / "other"), BytesOf("other"));
                entries.insert(entries.begin(), "other");
            }
            EXPECT_EQ(dir.Entries(), entries) << "no temporary file left";
        }
    }
}

// A file made where the caller found nothing is begun without a look at the
// target: whatever has taken the name by the commit stays as it is, a link
// and the file it names included, and the new file goes.
TEST(FileStream, CreateNewLeavesWhatAppearedMeanwhile)
{
    for (const bool named : {false, true}) {
        TNamedTemporaryFiles temporaries(named);
#ifdef _WIN32
        const TAt appearing[] = {TAt::Nothing, TAt::File};  // links need a privilege
#else
        const TAt appearing[] = {TAt::Nothing, TAt::File, TAt::LinkToOther};
#endif
        for (const TAt appears : appearing) {
            static const char* const what[] = {"nothing appears", "a file appears", "a link appears"};
            SCOPED_TRACE(std::string(what[static_cast<int>(appears)]) + (named ? ", named temporary file" : ""));
            ScratchDir dir;
            const std::string target = dir / "out.bin";
            {
                TFileStream stream(target, fmCreateNew);
                stream.WriteBuffer("new", 3);
                if (appears == TAt::File) WriteFile(target, BytesOf("late"));
                if (appears == TAt::LinkToOther) {
                    WriteFile(dir / "other", BytesOf("other"));
                    std::filesystem::create_symlink(dir / "other", PathFromText(target));
                }
                EXPECT_EQ(stream.Commit(TCommitMode::KeepExisting), appears == TAt::Nothing);
            }
            if (appears == TAt::LinkToOther) {
                EXPECT_TRUE(std::filesystem::is_symlink(PathFromText(target)));
                EXPECT_EQ(ReadFile(dir / "other"), BytesOf("other"));
                EXPECT_EQ(dir.Entries(), (std::vector<std::string>{"other", "out.bin"})) << "no temporary file left";
            } else {
                EXPECT_EQ(ReadFile(target), BytesOf(appears == TAt::Nothing ? "new" : "late"));
                EXPECT_EQ(dir.Entries(), std::vector<std::string>{"out.bin"}) << "no temporary file left";
            }
        }
    }
}

// When another program swaps the target's folder during a write.
enum class TSwapped {
    AsTheStreamHoldsTheFolder,  // the stream has opened the folder and made nothing yet
    BeforeTheCommit,            // the bytes are written
    BeforeTheStreamOpens,       // the caller holds the folder and gives it to the stream
};

// The FolderHeld seam swaps the folder SwapWhenHeld once for SwapFor.
std::string SwapWhenHeld;
std::string SwapFor;
bool SwappedWhenHeld = false;
void SwapOnce(const std::string&)
{
    if (SwapWhenHeld.empty()) return;
    SwappedWhenHeld = SwapFolder(SwapWhenHeld, SwapFor);
    SwapWhenHeld.clear();
}

// The real file system calls back in place however the test ends.
class TCallsRestored {
public:
    TCallsRestored() : FSaved(FileSystemCalls()) {}
    ~TCallsRestored() { FileSystemCalls() = FSaved; }
    TCallsRestored(const TCallsRestored&) = delete;
    TCallsRestored& operator=(const TCallsRestored&) = delete;

private:
    TFileSystemCalls FSaved;
};

// The folder is swapped for a link to another that holds files of the
// target's and the backup's names (on Windows, where a link needs a
// privilege, for that folder itself). The stream goes on in its folder as
// held, makes nothing through what took its place, and its commit refuses to
// put the file where the path leads now: the files there stay as they were,
// and the folder swapped away keeps what it had and no temporary file.
TEST(FileStream, AFolderSwappedDuringAWriteGetsNothing)
{
    const Bytes old = BytesOf("old");
    const Bytes outside = BytesOf("outside");
    for (const bool named : {false, true}) {
        TNamedTemporaryFiles temporaries(named);
        for (const TSwapped when :
             {TSwapped::AsTheStreamHoldsTheFolder, TSwapped::BeforeTheCommit, TSwapped::BeforeTheStreamOpens}) {
            for (const TCommitMode mode : {TCommitMode::Replace, TCommitMode::KeepExisting, TCommitMode::Backup}) {
                static const char* const whens[] = {"as the stream holds the folder", "before the commit",
                                                    "before the stream opens"};
                static const char* const modes[] = {"replace", "keep existing", "backup"};
                SCOPED_TRACE(std::string(whens[static_cast<int>(when)]) + ", " + modes[static_cast<int>(mode)] +
                             (named ? ", named temporary file" : ""));
                ScratchDir dir;
                std::filesystem::create_directory(dir.Path() / "out");
                std::filesystem::create_directory(dir.Path() / "elsewhere");
                const std::string target = dir / "out/t.bin";
                // Keep existing as a batch commits a file new to a folder it
                // made, without a look at the target.
                const bool newFile = mode == TCommitMode::KeepExisting;
                if (!newFile) WriteFile(target, old);
                WriteFile(dir / "elsewhere/t.bin", outside);
                WriteFile(dir / "elsewhere/t.bin~", outside);
                const std::map<std::string, Bytes> placed = FilesIn(dir / "elsewhere");

                bool swapped = false;
                std::pair<std::string, std::string> error;
                {
                    std::shared_ptr<const TFolder> held;
                    if (when == TSwapped::BeforeTheStreamOpens) {
                        held = OpenFolder(dir / "out/");
                        ASSERT_TRUE(held);
                        swapped = SwapFolder(dir / "out", dir / "elsewhere");
                    }
                    std::optional<TFileStream> stream;
                    {
                        const TCallsRestored restored;
                        if (when == TSwapped::AsTheStreamHoldsTheFolder) {
                            SwapWhenHeld = dir / "out";
                            SwapFor = dir / "elsewhere";
                            FileSystemCalls().FolderHeld = &SwapOnce;
                        }
                        stream.emplace(target, newFile ? fmCreateNew : fmCreate, held);
                    }
                    if (when == TSwapped::AsTheStreamHoldsTheFolder) swapped = SwappedWhenHeld;
                    stream->WriteBuffer("new", 3);
                    if (when == TSwapped::BeforeTheCommit) swapped = SwapFolder(dir / "out", dir / "elsewhere");
                    if (swapped) {
                        EXPECT_EQ(FilesIn(dir / "out"), placed) << "nothing made in the folder put there";
                    }
                    error = MessageAndReason<EFCreateError>([&] { stream->Commit(mode); });
                }
                if (!swapped) {
#ifdef _WIN32
                    // Windows refuses to rename a folder held open: the file
                    // goes where it belongs.
                    EXPECT_EQ(error.first, "(no error)");
                    EXPECT_EQ(ReadFile(target), BytesOf("new"));
#else
                    ADD_FAILURE() << "the folder was not swapped";
#endif
                    continue;
                }
                EXPECT_EQ(error.first, "Cannot create file " + target);
                EXPECT_EQ(error.second, SFolderReplaced);
                EXPECT_EQ(FilesIn(dir / "out"), placed);
                const std::map<std::string, Bytes> before =
                    newFile ? std::map<std::string, Bytes>{} : std::map<std::string, Bytes>{{"t.bin", old}};
                EXPECT_EQ(FilesIn(dir / "out.moved"), before) << "no temporary file left, no backup made";
            }
        }
    }
}

#ifndef _WIN32
// A pipe that takes the target's place after the stream was opened is no
// more replaced than one that was there before.
TEST(FileStream, CommitReplacesNoPipeThatTookTheTargetsPlace)
{
    for (const TCommitMode mode : {TCommitMode::Replace, TCommitMode::Backup, TCommitMode::KeepExisting}) {
        SCOPED_TRACE(static_cast<int>(mode));
        ScratchDir dir;
        const std::string target = dir / "out.bin";
        TFileStream stream(target, fmCreate);
        stream.WriteBuffer("new", 3);
        ASSERT_EQ(::mkfifo(target.c_str(), 0644), 0);
        if (mode == TCommitMode::KeepExisting) {
            EXPECT_FALSE(stream.Commit(mode));
        } else {
            ExpectMessageAndReason(MessageAndReason<EFCreateError>([&] { stream.Commit(mode); }),
                                   "Cannot create file " + target, "Not a regular file");
        }
        EXPECT_TRUE(std::filesystem::is_fifo(target));
        EXPECT_EQ(dir.Entries(), std::vector<std::string>{"out.bin"});
    }
}
#endif

#ifdef _WIN32
// The Windows counterpart of the permissions: the replaced file's attributes.
TEST(FileStream, CommittedFileKeepsTheAttributesOfTheOneItReplaces)
{
    ScratchDir dir;
    const std::string target = dir / "out.bin";
    WriteFile(target, {1});
    const std::wstring wideTarget = PathFromText(target).wstring();
    ASSERT_TRUE(::SetFileAttributesW(wideTarget.c_str(), FILE_ATTRIBUTE_HIDDEN));
    TFileStream stream(target, fmCreate);
    stream.WriteBuffer("x", 1);
    stream.Commit();
    EXPECT_EQ(ReadFile(target), Bytes{'x'});
    EXPECT_NE(::GetFileAttributesW(wideTarget.c_str()) & FILE_ATTRIBUTE_HIDDEN, 0u);
}
#else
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
#endif

TEST(FileStream, WritingThroughASymbolicLinkKeepsTheLink)
{
#ifdef _WIN32
    GTEST_SKIP() << "symbolic links need a privilege on Windows";
#endif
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
    struct TCase {
        std::string path;
        std::string reason;
    };
    std::vector<TCase> cases = {
        {dir / "missing/x", "No such file or directory"},
        {dir / "folder", "Is a directory"},
        {dir / "folder/", "Is a directory"},
        {dir / "readonly", "Permission denied"},  // no write bit: read-only even for root
    };
    // A rename over a device node, a pipe or a socket would replace it, for
    // a user allowed to write its folder (root over /dev/null).
#ifdef _WIN32
    cases.push_back({"NUL", ""});
#else
    cases.push_back({"/dev/full", "Not a regular file"});
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0644), 0);
    cases.push_back({dir / "fifo", "Not a regular file"});
    const TSocket socket(dir / "socket");
    cases.push_back({dir / "socket", "Not a regular file"});
    std::filesystem::create_symlink("/dev/full", dir / "link-to-device");
    cases.push_back({dir / "link-to-device", "Not a regular file"});
#endif
    for (const auto& c : cases) {
        ExpectMessageAndReason(MessageAndReason<EFCreateError>([&] { TFileStream stream(c.path, fmCreate); }),
                               "Cannot create file " + c.path, c.reason);
    }
    EXPECT_EQ(ReadFile(dir / "readonly"), Bytes{7});
#ifdef _WIN32
    EXPECT_EQ(dir.Entries(), (std::vector<std::string>{"folder", "readonly"}));
#else
    EXPECT_EQ(dir.Entries(), (std::vector<std::string>{"fifo", "folder", "link-to-device", "readonly", "socket"}));
    EXPECT_TRUE(std::filesystem::is_fifo(dir / "fifo"));
    EXPECT_TRUE(std::filesystem::is_socket(dir / "socket"));
#endif
}

// Names outside any 8-bit code page, and a path longer than Windows' classic
// limit of 260 characters.
TEST(FileStream, AnyNameAndLongPathsWork)
{
    ScratchDir dir;
    const std::string nonLatin = "Текстура 紋理.tex";
    const std::string folder = std::string(200, 'f');
    std::filesystem::create_directory(dir.Path() / folder);
    for (const std::string& name : {nonLatin,
                                    folder + "/" + std::string(100, 'n') + ".tex"}) {
        SCOPED_TRACE(name);
        const std::string path = dir / name;
        {
            TFileStream stream(path, fmCreate);
            stream.WriteBuffer("\r\n\x1a", 3);
            stream.Commit();
        }
        TFileStream stream(path, fmOpenRead);
        std::uint8_t bytes[4] = {};
        EXPECT_EQ(stream.Read(bytes, 4), 3u) << "every byte as written, none translated";
        EXPECT_EQ(bytes[2], 0x1a);
    }
    EXPECT_EQ(dir.Entries(), (std::vector<std::string>{folder, nonLatin}));
}

#ifdef _WIN32
// While a file is being read, other programs may read it and replace it as
// a commit does (as on POSIX, the reader goes on with the file it opened: a
// batch replaces a file it read ahead), but not write it.
TEST(FileStream, FileBeingReadIsSharedWithReadersAndReplacersOnly)
{
    ScratchDir dir;
    WriteFile(dir / "a", {1, 2});
    WriteFile(dir / "b", {3, 4});
    const std::wstring path = PathFromText(dir / "a").wstring();
    TFileStream stream(dir / "a", fmOpenRead);
    const HANDLE reader =
        ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, 0, nullptr);
    EXPECT_NE(reader, INVALID_HANDLE_VALUE);
    if (reader != INVALID_HANDLE_VALUE) ::CloseHandle(reader);
    EXPECT_EQ(::CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, 0, nullptr),
              INVALID_HANDLE_VALUE);
    EXPECT_TRUE(::ReplaceFileW(path.c_str(), PathFromText(dir / "b").wstring().c_str(), nullptr, 0, nullptr, nullptr))
        << ::GetLastError();
    std::uint8_t bytes[2] = {};
    EXPECT_EQ(stream.Read(bytes, 2), 2u);
    EXPECT_EQ(bytes[0], 1) << "the file opened, not the one that took its name";
}

// The temporary file is marked for deletion until the commit: when a killed
// program's handles are closed by the system, the file goes with them.
TEST(FileStream, TemporaryFileGoesWithItsHandle)
{
    ScratchDir dir;
    TReplacement replacement = BeginReplacement(dir / "out.bin");
    ASSERT_FALSE(replacement.TemporaryName.empty());
    CloseFile(replacement.Handle);
    EXPECT_TRUE(dir.Entries().empty());
    replacement.Handle = NoFileHandle;
    replacement.TemporaryName.clear();
}
#else
#ifdef O_TMPFILE
// On Linux the file being written has no name before the commit, so that not
// even SIGKILL can leave it behind.
TEST(FileStream, FileBeingWrittenHasNoNameBeforeTheCommit)
{
    ScratchDir dir;
    const int probe = ::open(dir.Path().c_str(), O_TMPFILE | O_WRONLY, 0600);
    if (probe < 0) GTEST_SKIP() << "the file system has no unnamed files";
    ::close(probe);
    TFileStream stream(dir / "out.bin", fmCreate);
    stream.WriteBuffer(Bytes(100000).data(), 100000);
    EXPECT_TRUE(dir.Entries().empty());
    stream.Commit();
    EXPECT_EQ(dir.Entries(), std::vector<std::string>{"out.bin"});
}
#endif

// Where the temporary file has a name, a signal that ends the program while
// it is written removes it, and the program ends as the signal would have
// ended it (status 128 + the signal's number in a shell).
TEST(FileStream, SignalWhileWritingLeavesNoTemporaryFile)
{
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(::strsignal(signal));
        ScratchDir dir;
        const std::string target = dir / "out.bin";
        WriteFile(target, {'o', 'l', 'd'});
        int ready[2];
        ASSERT_EQ(::pipe(ready), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // As in a program started from a terminal, none of the signals is
            // ignored (a test runner may have started this one ignoring some).
            for (const int s : {SIGINT, SIGTERM, SIGHUP}) {
                struct sigaction current {};
                if (::sigaction(s, nullptr, &current) == 0 && current.sa_handler == SIG_IGN) {
                    std::signal(s, SIG_DFL);
                }
            }
            try {
                UseUnnamedTemporaryFiles(false);
                TFileStream stream(target, fmCreate);
                stream.WriteBuffer(Bytes(100000).data(), 100000);
                const char written = 1;
                if (::write(ready[1], &written, 1) != 1) ::_exit(3);
                for (;;) ::pause();
            } catch (...) {
                ::_exit(2);
            }
        }
        ::close(ready[1]);
        char written = 0;
        ASSERT_EQ(::read(ready[0], &written, 1), 1) << "the child wrote";
        ::close(ready[0]);
        EXPECT_EQ(dir.Entries().size(), 2u) << "the temporary file is there";
        ::kill(child, signal);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFSIGNALED(status));
        EXPECT_EQ(WTERMSIG(status), signal);
        EXPECT_EQ(dir.Entries(), std::vector<std::string>{"out.bin"});
        EXPECT_EQ(ReadFile(target), (Bytes{'o', 'l', 'd'}));
    }
}
#endif

// Seek on both kinds of stream over the bytes 0 to 9, in an order that moves
// back and forth; a refused offset leaves the position where it was.
TEST(Streams, SeekMovesToAnOffsetWithinTheStream)
{
    struct {
        std::int64_t Offset;
        Bytes Next;  // what a read of up to 3 bytes then gives; empty when the seek is refused
        const char* What;
    } const cases[] = {
        {4, {4, 5, 6}, "the middle"},
        {0, {0, 1, 2}, "back to the start"},
        {9, {9}, "the last byte"},
        {10, {}, "the end: nothing left to read"},
        {11, {}, "past the end: refused"},
        {-1, {}, "before the start: refused"},
        {std::int64_t{1} << 40, {}, "far past the end: refused"},
    };
    const Bytes bytes{0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    ScratchDir dir;
    WriteFile(dir / "ten", bytes);
    TFileStream file(dir / "ten", fmOpenRead);
    TMemoryStream memory(bytes);
    for (TStream* stream : std::initializer_list<TStream*>{&file, &memory}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(stream == &file ? "file: " : "memory: ") + c.What);
            const std::int64_t before = stream->Position();
            if (c.Offset < 0 || c.Offset > 10) {
                ExpectError<EStreamError>([&] { stream->Seek(c.Offset); }, SSeekError);
                EXPECT_EQ(stream->Position(), before);
                continue;
            }
            stream->Seek(c.Offset);
            EXPECT_EQ(stream->Position(), c.Offset);
            Bytes buffer(3);
            buffer.resize(stream->Read(buffer.data(), buffer.size()));
            EXPECT_EQ(buffer, c.Next);
            EXPECT_EQ(stream->Position(), c.Offset + static_cast<std::int64_t>(c.Next.size()));
        }
    }

    // A file being created is written in order.
    TFileStream created(dir / "new", fmCreate);
    ExpectError<EStreamError>([&] { created.Seek(0); }, SSeekError);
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
