// The platform's error classes and its text, number and path helpers.
#pragma once

#include <cstdint>
#include <exception>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Every error the system reports. The message is what the user reads.
class Exception : public std::exception {
public:
    explicit Exception(std::string message) : FMessage(std::move(message)) {}
    const std::string& Message() const noexcept { return FMessage; }
    const char* what() const noexcept override { return FMessage.c_str(); }

private:
    std::string FMessage;
};

// A silent error: it ends what is running without any message.
class EAbort : public Exception {
public:
    using Exception::Exception;
};

// An error of a stream. The message is the text the desktop program shows;
// the system's reason ("No such file or directory", "No space left on
// device"), when known, travels beside it for fronts that show both.
class EStreamError : public Exception {
public:
    explicit EStreamError(std::string message, std::string systemReason = {})
        : Exception(std::move(message)), FSystemReason(std::move(systemReason))
    {
    }
    const std::string& SystemReason() const noexcept { return FSystemReason; }

private:
    std::string FSystemReason;
};

// A file or folder that could not be opened or created.
class EFileStreamError : public EStreamError {
public:
    using EStreamError::EStreamError;
};

class EFOpenError : public EFileStreamError {
public:
    explicit EFOpenError(const std::string& path, std::string systemReason = {});
};

class EFCreateError : public EFileStreamError {
public:
    explicit EFCreateError(const std::string& path, std::string systemReason = {});
};

class EFilerError : public EStreamError {
public:
    using EStreamError::EStreamError;
};

class EReadError : public EFilerError {
public:
    EReadError();
    using EFilerError::EFilerError;
};

// Bytes that could not be written, or a file that could not be closed after
// them. The message is always "Stream write error"; the system's reason, when
// the failing call gave one, travels beside it.
class EWriteError : public EFilerError {
public:
    explicit EWriteError(std::string systemReason = {});
};

class EConvertError : public Exception {
public:
    using Exception::Exception;
};

class EInvalidGraphic : public Exception {
public:
    EInvalidGraphic();
    using Exception::Exception;
};

class EInvalidGraphicOperation : public Exception {
public:
    using Exception::Exception;
};

class EOutOfResources : public Exception {
public:
    EOutOfResources();
    using Exception::Exception;
};

class EOSError : public Exception {
public:
    using Exception::Exception;
};

class EWin32Error : public EOSError {
public:
    using EOSError::EOSError;
};

// Message texts shared by several raisers and by the tests.
inline constexpr const char* SReadError = "Stream read error";
inline constexpr const char* SWriteError = "Stream write error";
inline constexpr const char* SSeekError = "Stream seek error";
inline constexpr const char* SInvalidBitmap = "Bitmap image is not valid";
inline constexpr const char* SOutOfResources = "Out of system resources";
inline constexpr const char* SScanLineOutOfRange = "Scan line index out of range";
// The reason a file or folder is not made where its path leads: the folder
// the program held there has been replaced (renamed away, with another
// folder or a link put in its place).
inline constexpr const char* SFolderReplaced = "The folder was replaced by another";

// Decimal text of a signed value: minus sign when negative, no leading zeros.
std::string IntToStr(std::int32_t value);
std::string IntToStr(std::int64_t value);

// A count in a message, followed by the words that go with it: `one` for 1,
// `other` for any other count, 0 included ("1 pixel is rounded", "2 pixels
// are rounded"). Every message that counts something says it through this.
std::string CountText(std::int64_t count, std::string_view one, std::string_view other);

// "64 x 48 pixels": a picture's or a texture's size in messages.
std::string SizeText(std::int64_t width, std::int64_t height);

// Parses a signed 32-bit integer: leading blanks, then either an optional sign
// and decimal digits, or a hexadecimal number introduced by $, x, X, 0x or 0X
// (32 bits, values from 80000000 on taken as negative). Nothing may follow.
// Raises EConvertError "'text' is not a valid integer value".
std::int32_t StrToInt(std::string_view text);

// This platform's path delimiters. Every split of a path into its folder and
// bare name goes through IsPathDelimiter, the one place that knows them. On
// Windows both slashes delimit, and so does a drive's colon: "C:y.tex" is
// y.tex in the current folder of drive C.
#ifdef _WIN32
inline constexpr char PathDelim = '\\';
inline constexpr bool IsPathDelimiter(char c) { return c == '\\' || c == '/' || c == ':'; }
#else
inline constexpr char PathDelim = '/';
inline constexpr bool IsPathDelimiter(char c) { return c == PathDelim; }
#endif

// The text after the last path delimiter, or the whole path without one.
std::string ExtractFileName(std::string_view path);
// The path up to and including its last delimiter; empty without one.
std::string ExtractFilePath(std::string_view path);
// A folder path that ends in a delimiter: PathDelim added unless it already
// ends in one; an empty path stays empty (the current folder).
std::string IncludeTrailingPathDelimiter(std::string folder);
// A folder path without the separators it ends in, except the one that names
// a root: "/" stays "/", and on Windows "C:\" stays "C:\" (without it, the
// name would mean the current folder of drive C).
std::string ExcludeTrailingPathDelimiter(std::string folder);
// A folder path as the system is asked about it: without the delimiters it
// ends in (ExcludeTrailingPathDelimiter), and "." for an empty path, which
// names the current folder.
std::string FolderOnDisk(const std::string& folder);
// The deepest folder that holds every one of the paths, as their texts name
// it, ending in a delimiter: "maps/" of "maps/castle/wall.tex" and
// "maps/keep/wall.tex", a file's own folder when there is one path. The texts
// are compared part by part as they are spelled (on Windows either slash
// delimits, and a drive letter is a part), without asking the system.
// Empty when they share none: no paths, a relative path beside an absolute
// one, paths on two drives, or relative paths that meet only in the current
// folder.
std::string CommonFolder(const std::vector<std::string>& paths);
// path without folder in front, where folder (a folder path ending in a
// delimiter, as CommonFolder gives it) begins path and path goes on below
// it: "castle/wall.tex" of "maps/castle/wall.tex" below "maps/". The whole
// path otherwise, and where folder is empty.
std::string PathBelow(std::string_view path, std::string_view folder);
