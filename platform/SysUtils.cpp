/*
 * Gives the error classes their message texts and implements the text, number and path helpers as
 * functions that keep no state between calls. Number parsing consumes a view of the text and
 * reports every refusal through one raiser. The path helpers work on spelling alone and never ask
 * the file system. Splitting a path rests on one search for its last delimiter, and comparing two
 * paths rests on one count of matching leading characters. CommonFolder combines both, and its
 * result suits PathBelow, which cuts that folder off again.
 */
#include "platform/SysUtils.h"

#include <utility>

EFOpenError::EFOpenError(const std::string& path, std::string systemReason)
    : EFileStreamError("Cannot open file " + path, std::move(systemReason))
{
}
EFCreateError::EFCreateError(const std::string& path, std::string systemReason)
    : EFileStreamError("Cannot create file " + path, std::move(systemReason))
{
}
EReadError::EReadError() : EFilerError(SReadError) {}
EWriteError::EWriteError(std::string systemReason) : EFilerError(SWriteError, std::move(systemReason)) {}
EInvalidGraphic::EInvalidGraphic() : Exception(SInvalidBitmap) {}
EOutOfResources::EOutOfResources() : Exception(SOutOfResources) {}

std::string IntToStr(std::int32_t value) { return std::to_string(value); }
std::string IntToStr(std::int64_t value) { return std::to_string(value); }

std::string CountText(std::int64_t count, std::string_view one, std::string_view other)
{
    // Only exactly 1 takes the first wording, so 0 and -1 both take the other.
    return std::to_string(count) + ' ' + std::string(count == 1 ? one : other);
}

std::string SizeText(std::int64_t width, std::int64_t height)
{
    return std::to_string(width) + " x " + std::to_string(height) + " pixels";
}

namespace {

// Takes the caller's whole text, so the message quotes leading blanks and prefix too. Being
// noreturn, it lets the callers go on without a branch for the failed case.
[[noreturn]] void RaiseNotAnInteger(std::string_view text)
{
    throw EConvertError("'" + std::string(text) + "' is not a valid integer value");
}

// Gives 0 to 15, or -1 for any other character: 'f' and 'F' both give 15.
int HexDigitValue(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Length of the hexadecimal prefix at the start of rest, 0 when there is none.
std::size_t HexPrefixLength(std::string_view rest)
{
    // A bare "0" has no prefix and is left to the decimal branch; "0x1F" gives 2 and "$1F" gives
    // 1.
    if (rest.starts_with("0x") || rest.starts_with("0X")) return 2;
    if (rest.starts_with('$') || rest.starts_with('x') || rest.starts_with('X')) return 1;
    return 0;
}

}  // namespace

std::int32_t StrToInt(std::string_view text)
{
    // Digits are consumed from rest, while text stays whole for the error message.
    std::string_view rest = text;
    while (rest.starts_with(' ')) rest.remove_prefix(1);

    // A sign is not skipped before this test, so "-$10" goes to the decimal branch and is refused
    // at the '$'.
    if (const std::size_t prefix = HexPrefixLength(rest); prefix != 0) {
        rest.remove_prefix(prefix);
        if (rest.empty()) RaiseNotAnInteger(text);
        std::uint64_t value = 0;
        for (const char c : rest) {
            const int digit = HexDigitValue(c);
            if (digit < 0) RaiseNotAnInteger(text);
            value = value * 16 + static_cast<unsigned>(digit);
            // Checked after every digit, so value is below 2^32 before each multiplication by 16
            // and cannot overflow 64 bits, however long the text is.
            if (value > 0xFFFFFFFFu) RaiseNotAnInteger(text);
        }
        // The bits are kept and reread as signed: "$FFFFFFFF" gives -1.
        return static_cast<std::int32_t>(static_cast<std::uint32_t>(value));
    }

    bool negative = false;
    if (rest.starts_with('+') || rest.starts_with('-')) {
        negative = rest.front() == '-';
        rest.remove_prefix(1);
    }
    // Refuses an empty text, blanks alone and a lone sign.
    if (rest.empty()) RaiseNotAnInteger(text);
    std::int64_t magnitude = 0;
    for (const char c : rest) {
        if (c < '0' || c > '9') RaiseNotAnInteger(text);
        magnitude = magnitude * 10 + (c - '0');
        // The limit is 2^31, one above the largest positive result, so that "-2147483648" gets
        // through; the same digits without a minus are refused after the loop.
        if (magnitude > 2147483648LL) RaiseNotAnInteger(text);
    }
    const std::int64_t value = negative ? -magnitude : magnitude;
    if (value > 2147483647LL) RaiseNotAnInteger(text);
    return static_cast<std::int32_t>(value);
}

namespace {

// Index of the first character after the last delimiter: 5 for "maps/wall.tex", 0 without a
// delimiter, and the path's size when it ends in one. Here i stays one past the character tested,
// so the unsigned index never drops below 0.
std::size_t FileNameStart(std::string_view path)
{
    for (std::size_t i = path.size(); i > 0; --i) {
        if (IsPathDelimiter(path[i - 1])) return i;
    }
    return 0;
}

}  // namespace

std::string ExtractFileName(std::string_view path) { return std::string(path.substr(FileNameStart(path))); }

std::string ExtractFilePath(std::string_view path) { return std::string(path.substr(0, FileNameStart(path))); }

namespace {

// Two characters of two spellings of one path: the same, or two slashes of
// a system on which both delimit.
bool SamePathCharacter(char a, char b)
{
    // Letter case counts, on Windows too: "Maps" and "maps" differ.
    return a == b || (IsPathDelimiter(a) && IsPathDelimiter(b) && a != ':' && b != ':');
}

// Characters match one to one, so the count is valid in both texts, but it may end inside a name.
std::size_t CommonLength(std::string_view a, std::string_view b)
{
    std::size_t length = 0;
    while (length < a.size() && length < b.size() && SamePathCharacter(a[length], b[length])) ++length;
    return length;
}

// How much of path names the root it starts from: "/", on Windows also
// "C:\", "C:" (drive C's current folder) and "\\server\share\"; nothing for
// a path relative to the current folder.
std::size_t RootLength(std::string_view path)
{
#ifdef _WIN32
    // Counts the two leading delimiters, the one after the server and the one after the share:
    // "\\one\maps\" gives 11. A path that ends sooner is all root.
    if (path.size() >= 2 && IsPathDelimiter(path[0]) && IsPathDelimiter(path[1])) {
        std::size_t length = 0;
        for (int delimiters = 0; length < path.size() && delimiters < 4; ++length) {
            if (IsPathDelimiter(path[length])) ++delimiters;
        }
        return length;
    }
    if (path.size() >= 2 && path[1] == ':') return path.size() > 2 && IsPathDelimiter(path[2]) ? 3 : 2;
#endif
    return !path.empty() && IsPathDelimiter(path[0]) ? 1 : 0;
}

}  // namespace

std::string CommonFolder(const std::vector<std::string>& paths)
{
    if (paths.empty()) return {};
    // A view into the first path, only ever shortened, and copied into a string on return.
    std::string_view common = paths.front();
    common = common.substr(0, FileNameStart(common));
    for (const std::string& path : paths) {
        const std::string_view folder = std::string_view(path).substr(0, FileNameStart(path));
        // "maps/castle/" and "maps/cave/" leave "maps/ca", which the cut after the loop reduces to
        // "maps/".
        common = common.substr(0, CommonLength(common, folder));
    }
    // Texts that part in the middle of a name ("maps/castle/" and
    // "maps/cave/") share the folder before it; texts that part before
    // their roots end ("\\one\maps\" and "\\two\maps\") share none.
    common = common.substr(0, FileNameStart(common));
    return common.size() < RootLength(paths.front()) ? std::string() : std::string(common);
}

std::string PathBelow(std::string_view path, std::string_view folder)
{
    // The size test must come before path[folder.size()] is read. A second delimiter there, as in
    // "maps//wall.tex", returns the whole path, since the remainder would look absolute.
    const bool below = !folder.empty() && CommonLength(path, folder) == folder.size() && path.size() > folder.size() &&
                       !IsPathDelimiter(path[folder.size()]);
    return std::string(below ? path.substr(folder.size()) : path);
}

std::string IncludeTrailingPathDelimiter(std::string folder)
{
    // On Windows "C:" already counts as ended; a backslash added to it would name the drive's root
    // instead.
    if (!folder.empty() && !IsPathDelimiter(folder.back())) folder += PathDelim;
    return folder;
}

std::string ExcludeTrailingPathDelimiter(std::string folder)
{
    // Both lambdas read the last character, so the loop tests for an empty folder first.
    const auto endsInSeparator = [&folder] { return IsPathDelimiter(folder.back()) && folder.back() != ':'; };
    const auto isRoot = [&folder] {
        // Size 1 is settled first, which keeps the index size() - 2 in range. The colon matters
        // only where it delimits, so elsewhere "a:/" loses its slash.
        return folder.size() == 1 || (IsPathDelimiter(':') && folder[folder.size() - 2] == ':');
    };
    while (!folder.empty() && endsInSeparator() && !isRoot()) folder.pop_back();
    return folder;
}

std::string FolderOnDisk(const std::string& folder)
{
    return folder.empty() ? "." : ExcludeTrailingPathDelimiter(folder);
}
