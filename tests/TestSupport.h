// Helpers shared by the tests: a scratch folder and whole-file reads and writes.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace test_support {

using Bytes = std::vector<std::uint8_t>;

// Paths as the conversion code takes them: UTF-8 on Windows, the file
// system's own bytes elsewhere.
inline std::string PathText(const std::filesystem::path& path)
{
#ifdef _WIN32
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
#else
    return path.string();
#endif
}

inline std::filesystem::path PathFromText(const std::string& text)
{
#ifdef _WIN32
    return std::filesystem::path(std::u8string(text.begin(), text.end()));
#else
    return std::filesystem::path(text);
#endif
}

// A fresh folder under the system's temporary folder, removed afterwards.
class ScratchDir {
public:
    ScratchDir()
    {
        std::random_device random;
        for (int attempt = 0; attempt < 100 && FPath.empty(); ++attempt) {
            const auto path = std::filesystem::temp_directory_path() / ("blok-test-" + std::to_string(random()));
            if (std::filesystem::create_directory(path)) FPath = path;
        }
        if (FPath.empty()) throw std::runtime_error("cannot make a scratch folder");
    }
    ~ScratchDir()
    {
        std::error_code ignored;
        std::filesystem::remove_all(FPath, ignored);
    }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    std::string operator/(const std::string& name) const { return PathText(FPath / PathFromText(name)); }
    const std::filesystem::path& Path() const { return FPath; }
    // Names of the entries in the folder, sorted.
    std::vector<std::string> Entries() const
    {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(FPath)) {
            names.push_back(PathText(entry.path().filename()));
        }
        std::sort(names.begin(), names.end());
        return names;
    }

private:
    std::filesystem::path FPath;
};

inline Bytes ReadFile(const std::string& path)
{
    std::ifstream in(PathFromText(path), std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteFile(const std::string& path, const Bytes& bytes)
{
    std::ofstream out(PathFromText(path), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path);
}

inline void PutLE16(Bytes& bytes, std::size_t at, std::uint16_t value)
{
    bytes[at] = static_cast<std::uint8_t>(value);
    bytes[at + 1] = static_cast<std::uint8_t>(value >> 8);
}

inline void PutLE32(Bytes& bytes, std::size_t at, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

inline std::uint32_t GetLE32(const Bytes& bytes, std::size_t at)
{
    return bytes[at] | (bytes[at + 1] << 8) | (bytes[at + 2] << 16) | (static_cast<std::uint32_t>(bytes[at + 3]) << 24);
}

// An expected message with "%s" standing for a file's path, filled in.
inline std::string WithPath(std::string message, const std::string& path)
{
    if (const auto at = message.find("%s"); at != std::string::npos) message.replace(at, 2, path);
    return message;
}

// The message of the error of class TError that `action` raises, or
// "(no error)" when it raises none. Errors of other classes pass on and fail
// the test.
template <typename TError, typename Action>
std::string ErrorMessage(Action action)
{
    try {
        action();
    } catch (const TError& error) {
        return error.Message();
    }
    return "(no error)";
}

// A texture file's bytes: header fields as given, then the payload words.
inline Bytes MakeTexture(std::int32_t width, std::int32_t height, std::int32_t param1, std::int32_t param2,
                         const std::vector<std::uint16_t>& words, std::uint32_t version = 0x00020000)
{
    Bytes bytes(24 + words.size() * 2);
    bytes[0] = 'b';
    bytes[1] = 'l';
    bytes[2] = 'o';
    bytes[3] = 'k';
    PutLE32(bytes, 4, version);
    PutLE32(bytes, 8, static_cast<std::uint32_t>(width));
    PutLE32(bytes, 12, static_cast<std::uint32_t>(height));
    PutLE32(bytes, 16, static_cast<std::uint32_t>(param1));
    PutLE32(bytes, 20, static_cast<std::uint32_t>(param2));
    for (std::size_t i = 0; i < words.size(); ++i) PutLE16(bytes, 24 + 2 * i, words[i]);
    return bytes;
}

}  // namespace test_support
