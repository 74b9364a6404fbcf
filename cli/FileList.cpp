#include "cli/FileList.h"

#include <iostream>
#include <iterator>

#include "platform/Classes.h"

std::vector<std::string> ReadFileList(const std::string& source, bool nullSeparated)
{
    std::string text;
    if (source == "-") {
        text.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
    } else {
        TFileStream stream(source, fmOpenRead);
        text.resize(static_cast<std::size_t>(stream.Size()));
        stream.ReadBuffer(text.data(), text.size());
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
