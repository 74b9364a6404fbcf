#include "platform/Classes.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <tuple>
#include <utility>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/SysUtils.h"

void TStream::ReadBuffer(void* buffer, std::size_t count)
{
    if (count != 0 && Read(buffer, count) != count) throw EReadError();
}

void TStream::WriteBuffer(const void* buffer, std::size_t count)
{
    if (count != 0 && Write(buffer, count) != count) throw EWriteError();
}

TFileSystemCalls& FileSystemCalls()
{
    static TFileSystemCalls calls{&::write, &::close, &::rename};
    return calls;
}

namespace {

constexpr std::size_t WriteBufferSize = 64 * 1024;

// The system's words for an error number ("No such file or directory").
std::string SystemReason(int error) { return std::generic_category().message(error); }

// Why a path that exists is no file to read or replace.
std::string NotARegularFileReason(mode_t mode) { return S_ISDIR(mode) ? SystemReason(EISDIR) : "Not a regular file"; }

// The two errors of a file that cannot be opened or created, carrying the
// reason of the system call that just failed unless another one is given.
[[noreturn]] void RaiseOpenError(const std::string& path, std::string reason = SystemReason(errno))
{
    throw EFOpenError(path, std::move(reason));
}

[[noreturn]] void RaiseCreateError(const std::string& path, std::string reason = SystemReason(errno))
{
    throw EFCreateError(path, std::move(reason));
}

constexpr mode_t AnyWriteBit = S_IWUSR | S_IWGRP | S_IWOTH;

// Permissions for a file made anew: what open(2) would give under the umask.
mode_t NewFileMode()
{
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

// Checks that the target may be written and returns the permissions that the
// finished file should carry: those of the file it replaces, if any. A file
// without any write bit counts as read-only even for a user whom the system
// would let write it, as it would on a desktop that honours the attribute.
mode_t CheckWritableTarget(const std::string& path)
{
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        if (errno == ENOENT) return NewFileMode();
        RaiseCreateError(path);
    }
    if (!S_ISREG(info.st_mode)) RaiseCreateError(path, NotARegularFileReason(info.st_mode));
    if ((info.st_mode & AnyWriteBit) == 0) RaiseCreateError(path, SystemReason(EACCES));
    if (::access(path.c_str(), W_OK) != 0) RaiseCreateError(path);
    return info.st_mode & 07777;
}

// The file that writing to path changes: a symbolic link is followed to the
// file it names, so that the finished file replaces that file and the link
// stays a link, as it would if the file were written in place.
std::string ResolveLinks(const std::string& path)
{
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return path;
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (resolved == nullptr) RaiseCreateError(path);
    std::string target(resolved);
    std::free(resolved);
    return target;
}

// Opens a regular file for reading and gives its handle and size. Folders,
// devices and pipes are refused: none of them is a file to convert.
std::pair<int, std::int64_t> OpenForReading(const std::string& path)
{
    // O_NONBLOCK keeps a named pipe from blocking the open; it does nothing to a
    // regular file.
    const int handle = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (handle < 0) RaiseOpenError(path);
    struct stat info {};
    const bool examined = ::fstat(handle, &info) == 0;
    if (!examined || !S_ISREG(info.st_mode)) {
        std::string reason = examined ? NotARegularFileReason(info.st_mode) : SystemReason(errno);
        ::close(handle);
        RaiseOpenError(path, std::move(reason));
    }
    return {handle, info.st_size};
}

}  // namespace

TFileStream::TFileStream(const std::string& path, TFileMode mode) : FPath(path), FMode(mode)
{
    if (mode == fmOpenRead) {
        std::tie(FHandle, FSize) = OpenForReading(path);
        return;
    }

    const mode_t permissions = CheckWritableTarget(path);
    FReplacedPath = ResolveLinks(path);
    std::string pattern = ExtractFilePath(FReplacedPath) + ".blokpack-XXXXXX";
    FHandle = ::mkstemp(pattern.data());
    if (FHandle < 0) RaiseCreateError(path);
    FTemporaryPath = pattern;
    if (::fchmod(FHandle, permissions) != 0) {
        std::string reason = SystemReason(errno);
        DiscardTemporary();
        RaiseCreateError(path, std::move(reason));
    }
    FWriteBuffer.reserve(WriteBufferSize);
}

TFileStream::~TFileStream()
{
    if (FMode == fmCreate) {
        DiscardTemporary();
    } else if (FHandle >= 0) {
        ::close(FHandle);
    }
}

void TFileStream::DiscardTemporary() noexcept
{
    if (FHandle >= 0) ::close(FHandle);
    FHandle = -1;
    if (!FTemporaryPath.empty()) ::unlink(FTemporaryPath.c_str());
    FTemporaryPath.clear();
}

std::size_t TFileStream::Read(void* buffer, std::size_t count)
{
    if (FMode != fmOpenRead) return 0;
    auto* bytes = static_cast<std::uint8_t*>(buffer);
    std::size_t done = 0;
    while (done < count) {
        const ssize_t got = ::read(FHandle, bytes + done, std::min<std::size_t>(count - done, 1u << 30));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        done += static_cast<std::size_t>(got);
    }
    FPosition += static_cast<std::int64_t>(done);
    return done;
}

namespace {

// Writes every byte or reports failure; a short write is retried with the rest.
bool WriteAll(int handle, const std::uint8_t* bytes, std::size_t count)
{
    while (count > 0) {
        const ssize_t put = FileSystemCalls().Write(handle, bytes, std::min<std::size_t>(count, 1u << 30));
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) return false;
        bytes += put;
        count -= static_cast<std::size_t>(put);
    }
    return true;
}

}  // namespace

std::size_t TFileStream::Write(const void* buffer, std::size_t count)
{
    if (FMode != fmCreate || FHandle < 0 || FWriteFailed) throw EWriteError();
    const auto* bytes = static_cast<const std::uint8_t*>(buffer);
    if (FWriteBuffer.size() + count > WriteBufferSize) {
        FlushBuffer();
        if (count >= WriteBufferSize) {
            if (!WriteAll(FHandle, bytes, count)) {
                FWriteFailed = true;
                throw EWriteError();
            }
            FPosition += static_cast<std::int64_t>(count);
            FSize = FPosition;
            return count;
        }
    }
    FWriteBuffer.insert(FWriteBuffer.end(), bytes, bytes + count);
    FPosition += static_cast<std::int64_t>(count);
    FSize = FPosition;
    return count;
}

void TFileStream::FlushBuffer()
{
    if (FWriteBuffer.empty()) return;
    if (!WriteAll(FHandle, FWriteBuffer.data(), FWriteBuffer.size())) {
        FWriteFailed = true;
        throw EWriteError();
    }
    FWriteBuffer.clear();
}

std::int64_t TFileStream::Size() const { return FSize; }

void TFileStream::Commit()
{
    if (FMode != fmCreate || FHandle < 0 || FWriteFailed) throw EWriteError();
    FlushBuffer();
    const int handle = FHandle;
    FHandle = -1;
    if (FileSystemCalls().Close(handle) != 0) throw EWriteError();
    if (FileSystemCalls().Rename(FTemporaryPath.c_str(), FReplacedPath.c_str()) != 0) RaiseCreateError(FPath);
    FTemporaryPath.clear();
}

std::size_t TMemoryStream::Read(void* buffer, std::size_t count)
{
    const std::size_t n = std::min(count, FBytes.size() - FPosition);
    if (n != 0) std::memcpy(buffer, FBytes.data() + FPosition, n);
    FPosition += n;
    return n;
}

std::size_t TMemoryStream::Write(const void* buffer, std::size_t count)
{
    const auto* bytes = static_cast<const std::uint8_t*>(buffer);
    if (FPosition + count > FBytes.size()) FBytes.resize(FPosition + count);
    std::copy(bytes, bytes + count, FBytes.begin() + static_cast<std::ptrdiff_t>(FPosition));
    FPosition += count;
    return count;
}
