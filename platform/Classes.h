// Streams and text lists.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/FileSystem.h"

// A sequence of bytes with a position. Read and Write return the number of
// bytes moved; ReadBuffer and WriteBuffer insist on all of them.
class TStream {
public:
    virtual ~TStream() = default;
    virtual std::size_t Read(void* buffer, std::size_t count) = 0;
    virtual std::size_t Write(const void* buffer, std::size_t count) = 0;
    virtual std::int64_t Size() const = 0;
    virtual std::int64_t Position() const = 0;

    // Raises EReadError "Stream read error" unless count bytes were read.
    void ReadBuffer(void* buffer, std::size_t count);
    // Raises EWriteError "Stream write error" unless count bytes were written,
    // with the system's reason when the file's write failed.
    void WriteBuffer(const void* buffer, std::size_t count);
    // Bytes between the position and the end.
    std::int64_t Remaining() const { return Size() - Position(); }
    // Moves the position to the given offset from the start, from 0 to Size().
    // Raises EStreamError "Stream seek error" for any other offset, and when
    // the stream cannot move there.
    void Seek(std::int64_t position);

protected:
    // Seek's move, with a position already checked against the size.
    virtual void MoveTo(std::int64_t position) = 0;
};

enum TFileMode { fmOpenRead, fmCreate, fmCreateNew };

// What TFileStream::Commit does with a file that stands at the target's path
// at the moment of the commit (not when the stream was opened: a file that
// appears meanwhile counts).
enum class TCommitMode {
    Replace,       // the new file replaces it
    KeepExisting,  // it stays untouched and the new file is dropped
    Backup,        // it is kept as BackupFileName(path), the new file replaces it
};

// The name under which a backup commit keeps the file it replaces: path + "~".
std::string BackupFileName(const std::string& path);

// A file on disk.
//
// fmOpenRead opens an existing regular file for reading ("Cannot open file %s").
// Small reads are served from a buffer of up to 64 KiB read ahead, and a seek
// back into it reads nothing again, so that a reader that takes a format's
// headers field by field, or looks at a file's start twice, costs one read
// of the system; larger reads go to the system directly.
//
// fmCreate never writes into the target itself: the bytes go to a temporary
// file in the target's folder, and Commit puts that file in the target's place
// once every byte is written and the file is closed without error. A stream
// destroyed without Commit removes its temporary file, so a failed write leaves
// an existing file of that name, and its backup, exactly as they were; a
// program ended while it writes leaves none either (see BeginReplacement). A
// target that cannot be written (a missing folder, a folder, device or pipe in
// its place, a read-only file) gives "Cannot create file %s" with the target's
// path. A file being created is written front to back: Seek raises
// EStreamError in that mode.
//
// fmCreateNew is fmCreate for a target that the caller knows to be missing
// and commits with KeepExisting: the target is not looked at before the
// commit (a look-up less for each new file), whose refusal to replace then
// leaves alone whatever has appeared there meanwhile, a link included.
//
// In both, the file is made in its folder as held from the moment the
// stream opens, or from before where the caller gives the folder as it holds
// it (BeginReplacement): a folder put in place of that one changes nothing
// but that Commit refuses with "Cannot create file %s" (SFolderReplaced).
class TFileStream final : public TStream {
public:
    TFileStream(const std::string& path, TFileMode mode, std::shared_ptr<const TFolder> folder = nullptr);
    ~TFileStream() override;
    TFileStream(const TFileStream&) = delete;
    TFileStream& operator=(const TFileStream&) = delete;

    std::size_t Read(void* buffer, std::size_t count) override;
    std::size_t Write(const void* buffer, std::size_t count) override;
    std::int64_t Size() const override;
    std::int64_t Position() const override { return FPosition; }

    // Create mode: writes out what is buffered, closes the file and puts it
    // in the target's place as mode says. Returns false when KeepExisting
    // found a file there (which stays untouched; the new file is dropped),
    // true otherwise. Raises what CommitReplacement raises: EWriteError with
    // the system's reason, or EFCreateError when the file cannot take the
    // target's place or the backup cannot be made.
    bool Commit(TCommitMode mode = TCommitMode::Replace);

protected:
    void MoveTo(std::int64_t position) override;

private:
    bool Writable() const;
    void WriteOut(const std::uint8_t* bytes, std::size_t count);
    void FlushBuffer();
    std::size_t ReadFromSystem(std::uint8_t* bytes, std::size_t count);

    TFileMode FMode;
    TFileHandle FHandle = NoFileHandle;  // read mode
    TReplacement FReplacement;           // create mode
    std::int64_t FPosition = 0;
    std::int64_t FSize = 0;
    std::vector<std::uint8_t> FWriteBuffer;
    bool FWriteFailed = false;
    // Read mode: the bytes read ahead, from FReadStart on, and where the
    // system's own position is.
    std::vector<std::uint8_t> FReadBuffer;
    std::int64_t FReadStart = 0;
    std::int64_t FSystemPosition = 0;
};

// Bytes in memory, for readers that are handed data rather than a file.
class TMemoryStream final : public TStream {
public:
    TMemoryStream() = default;
    explicit TMemoryStream(std::span<const std::uint8_t> bytes) : FBytes(bytes.begin(), bytes.end()) {}

    std::size_t Read(void* buffer, std::size_t count) override;
    std::size_t Write(const void* buffer, std::size_t count) override;
    std::int64_t Size() const override { return static_cast<std::int64_t>(FBytes.size()); }
    std::int64_t Position() const override { return static_cast<std::int64_t>(FPosition); }
    const std::vector<std::uint8_t>& Bytes() const { return FBytes; }
    // Empties the stream and keeps its memory, for a stream that takes one
    // file's bytes after another.
    void Clear()
    {
        FBytes.clear();
        FPosition = 0;
    }

protected:
    void MoveTo(std::int64_t position) override { FPosition = static_cast<std::size_t>(position); }

private:
    std::vector<std::uint8_t> FBytes;
    std::size_t FPosition = 0;
};

// A list of texts that operations append lines to.
class TStrings {
public:
    virtual ~TStrings() = default;
    virtual void Add(const std::string& line) = 0;
    virtual void Clear() = 0;
    virtual int Count() const = 0;
    virtual std::string Get(int index) const = 0;
};

class TStringList final : public TStrings {
public:
    void Add(const std::string& line) override { FLines.push_back(line); }
    void Clear() override { FLines.clear(); }
    int Count() const override { return static_cast<int>(FLines.size()); }
    std::string Get(int index) const override { return FLines.at(static_cast<std::size_t>(index)); }
    const std::vector<std::string>& Lines() const { return FLines; }

private:
    std::vector<std::string> FLines;
};
