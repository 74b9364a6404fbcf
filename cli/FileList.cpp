#include "cli/FileList.h"

#include <cstdint>
#include <iostream>
#include <iterator>

#include "platform/FileSystem.h"
#include "platform/SysUtils.h"

namespace {

// An opened file, closed on every path out.
class TOpenedHandle {
public:
    explicit TOpenedHandle(TFileHandle handle) : FHandle(handle) {}
    ~TOpenedHandle() { CloseFile(FHandle); }
    TOpenedHandle(const TOpenedHandle&) = delete;
    TOpenedHandle& operator=(const TOpenedHandle&) = delete;
    TFileHandle Get() const { return FHandle; }

private:
    TFileHandle FHandle;
};

// The whole of a file read up to its end rather than by its size, which a
// pipe, a process substitution's /dev/fd name or a /proc file does not have.
std::string ReadToEnd(const std::string& path)
{
    const TOpenedHandle file(OpenFileForReadingToEnd(path));
    std::string text;
    char buffer[64 * 1024];
    for (;;) {
        const std::int64_t got = ReadFromFile(file.Get(), buffer, sizeof buffer);
        if (got < 0) throw EReadError();
        if (got == 0) return text;
        text.append(buffer, static_cast<std::size_t>(got));
    }
}

}  // namespace

std::vector<std::string> ReadFileList(const std::string& source, bool nullSeparated)
{
    std::string text;
    if (source == "-") {
        text.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
    } else {
        text = ReadToEnd(source);
    }
    const char separator = nullSeparated ? '\0' : '\n';
    std::vector<std::string> names;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find(separator, start);
        if (end == std::string::npos) end = text.size();
        if (end > start) names.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return names;
}
