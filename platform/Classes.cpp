/*
 * Implements the checked calls of the base stream on top of the virtual Read, Write and MoveTo,
 * and the two concrete streams. The file stream works in one direction for its whole life: reading
 * through a read-ahead buffer, or writing through a second buffer into a replacement file that
 * Commit puts in place. When reading, FPosition is the caller's position and FSystemPosition the
 * handle's; they drift apart while the buffer serves reads and are brought together before the
 * next system read.
 */
#include "platform/Classes.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "platform/SysUtils.h"

void TStream::ReadBuffer(void* buffer, std::size_t count)
{
    if (count != 0 && Read(buffer, count) != count) throw EReadError();
}

void TStream::WriteBuffer(const void* buffer, std::size_t count)
{
    if (count != 0 && Write(buffer, count) != count) throw EWriteError();
}

void TStream::Seek(std::int64_t position)
{
    // The end itself is a valid target, so only offsets beyond Size() are refused.
    if (position < 0 || position > Size()) throw EStreamError(SSeekError);
    MoveTo(position);
}

namespace {

constexpr std::size_t WriteBufferSize = 64 * 1024;
constexpr std::size_t ReadAheadSize = 64 * 1024;

}  // namespace

std::string BackupFileName(const std::string& path) { return path + "~"; }

TFileStream::TFileStream(const std::string& path, TFileMode mode, std::shared_ptr<const TFolder> folder) : FMode(mode)
{
    if (mode == fmOpenRead) {
        const TOpenedFile file = OpenFileForReading(path);
        FHandle = file.Handle;
        FSize = file.Size;
        return;
    }
    FReplacement = BeginReplacement(path, mode == fmCreateNew, std::move(folder));
    FWriteBuffer.reserve(WriteBufferSize);
}

TFileStream::~TFileStream()
{
    // A writing stream never sets FHandle, so the mode decides which resource is released.
    if (FMode != fmOpenRead) {
        DiscardReplacement(FReplacement);
    } else if (FHandle != NoFileHandle) {
        CloseFile(FHandle);
    }
}

// Up to count bytes from the system at FPosition, as many as it gives.
std::size_t TFileStream::ReadFromSystem(std::uint8_t* bytes, std::size_t count)
{
    // Seeks only when needed: reads from the buffer and short moves change FPosition alone.
    if (FSystemPosition != FPosition) {
        if (!SeekFile(FHandle, FPosition)) return 0;
        FSystemPosition = FPosition;
    }
    std::size_t done = 0;
    // The system may return less than asked, so the loop goes on until the count is met. End of
    // file and a read error both end it and show only as a short count.
    while (done < count) {
        const std::int64_t got = ReadFromFile(FHandle, bytes + done, count - done);
        if (got <= 0) break;
        done += static_cast<std::size_t>(got);
    }
    FSystemPosition += static_cast<std::int64_t>(done);
    return done;
}

std::size_t TFileStream::Read(void* buffer, std::size_t count)
{
    if (FMode != fmOpenRead) return 0;
    auto* bytes = static_cast<std::uint8_t*>(buffer);
    std::size_t done = 0;
    const auto buffered = [&] {
        const std::int64_t end = FReadStart + static_cast<std::int64_t>(FReadBuffer.size());
        return FPosition >= FReadStart && FPosition < end ? static_cast<std::size_t>(end - FPosition) : 0;
    };
    if (const std::size_t ready = std::min(count, buffered()); ready != 0) {
        std::memcpy(bytes, FReadBuffer.data() + (FPosition - FReadStart), ready);
        done = ready;
        FPosition += static_cast<std::int64_t>(ready);
    }
    // Refills for a small remainder only. With 30 bytes buffered and 100 wanted, 30 are copied
    // above, up to 64 KiB is read ahead, and the other 70 come from that.
    if (done < count && count - done < ReadAheadSize) {
        // The buffer is as large as what is left of the file, up to its size.
        const std::int64_t left = std::max<std::int64_t>(Size() - FPosition, 0);
        // The lower bound of 1 still asks the system for a byte at the recorded end of the file.
        FReadBuffer.resize(static_cast<std::size_t>(std::clamp<std::int64_t>(left, 1, ReadAheadSize)));
        FReadStart = FPosition;
        // Shrinks the buffer to the bytes obtained, because its size marks where valid data ends.
        FReadBuffer.resize(ReadFromSystem(FReadBuffer.data(), FReadBuffer.size()));
        const std::size_t ready = std::min(count - done, FReadBuffer.size());
        std::memcpy(bytes + done, FReadBuffer.data(), ready);
        done += ready;
        FPosition += static_cast<std::int64_t>(ready);
    }
    // Serves large remainders straight into the caller's memory, and tries once more when a refill
    // came up short.
    if (done < count) {
        const std::size_t got = ReadFromSystem(bytes + done, count - done);
        done += got;
        FPosition += static_cast<std::int64_t>(got);
    }
    return done;
}

void TFileStream::MoveTo(std::int64_t position)
{
    if (FMode != fmOpenRead) throw EStreamError(SSeekError);
    // Within what was read ahead, or where the system is anyway, nothing
    // moves but the position; elsewhere the system's seek says whether it
    // can go there.
    const bool buffered =
        position >= FReadStart && position <= FReadStart + static_cast<std::int64_t>(FReadBuffer.size());
    // A position just past the buffered bytes counts as buffered too; ReadFromSystem then does any
    // seek still due.
    if (!buffered && position != FSystemPosition) {
        if (!SeekFile(FHandle, position)) throw EStreamError(SSeekError);
        FSystemPosition = position;
    }
    FPosition = position;
}

bool TFileStream::Writable() const
{
    return FMode != fmOpenRead && FReplacement.Handle != NoFileHandle && !FWriteFailed;
}

std::size_t TFileStream::Write(const void* buffer, std::size_t count)
{
    if (!Writable()) throw EWriteError();
    const auto* bytes = static_cast<const std::uint8_t*>(buffer);
    // Buffered bytes go out first to keep the file in order. With 60 KiB waiting, a 10 KiB write
    // flushes the 60 and buffers the 10, while a 64 KiB write bypasses the buffer after the flush.
    if (FWriteBuffer.size() + count > WriteBufferSize) {
        FlushBuffer();
        if (count >= WriteBufferSize) {
            WriteOut(bytes, count);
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

// A failed write leaves the file with a gap or a cut-off end: the stream
// refuses every later write and the commit.
void TFileStream::WriteOut(const std::uint8_t* bytes, std::size_t count)
{
    try {
        WriteToFile(FReplacement.Handle, bytes, count);
    } catch (const EWriteError&) {
        FWriteFailed = true;
        throw;
    }
}

void TFileStream::FlushBuffer()
{
    if (FWriteBuffer.empty()) return;
    WriteOut(FWriteBuffer.data(), FWriteBuffer.size());
    // Reached only when the write succeeded; after a failure the bytes stay, but FWriteFailed
    // blocks any further use of them.
    FWriteBuffer.clear();
}

std::int64_t TFileStream::Size() const { return FSize; }

bool TFileStream::Commit(TCommitMode mode)
{
    if (!Writable()) throw EWriteError();
    // The tail still in the buffer must reach the file before it takes the target's place.
    FlushBuffer();
    return CommitReplacement(FReplacement, mode);
}

std::size_t TMemoryStream::Read(void* buffer, std::size_t count)
{
    // The subtraction cannot wrap: Seek, Write and Clear all keep FPosition within the size.
    const std::size_t n = std::min(count, FBytes.size() - FPosition);
    if (n != 0) std::memcpy(buffer, FBytes.data() + FPosition, n);
    FPosition += n;
    return n;
}

std::size_t TMemoryStream::Write(const void* buffer, std::size_t count)
{
    const auto* bytes = static_cast<const std::uint8_t*>(buffer);
    // Overwrites in place and grows only for the excess: 5 bytes written at position 8 of 10 make
    // the size 13.
    if (FPosition + count > FBytes.size()) FBytes.resize(FPosition + count);
    std::copy(bytes, bytes + count, FBytes.begin() + static_cast<std::ptrdiff_t>(FPosition));
    FPosition += count;
    return count;
}
