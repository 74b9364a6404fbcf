// Bytes and files for the tests and the benchmarks alike: a little-endian
// byte builder, whole-file reads and writes, and a scratch folder. Standard
// library only, so that the benchmarks, which cannot link GoogleTest, use the
// same helpers as the tests.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

namespace test_support {

using Bytes = std::vector<std::uint8_t>;

// Writes the low `size` bytes of value at `at`, least significant first.
inline void PutLE(Bytes& bytes, std::size_t at, std::uint32_t value, int size)
{
    for (int i = 0; i < size; ++i) bytes.at(at + static_cast<std::size_t>(i)) = static_cast<std::uint8_t>(value >> (8 * i));
}

inline void PutLE16(Bytes& bytes, std::size_t at, std::uint16_t value) { PutLE(bytes, at, value, 2); }
inline void PutLE32(Bytes& bytes, std::size_t at, std::uint32_t value) { PutLE(bytes, at, value, 4); }

// Appends the low `size` bytes of value, least significant first.
inline void Append(Bytes& bytes, std::uint32_t value, int size)
{
    bytes.resize(bytes.size() + static_cast<std::size_t>(size));
    PutLE(bytes, bytes.size() - static_cast<std::size_t>(size), value, size);
}

inline std::uint32_t GetLE32(const Bytes& bytes, std::size_t at)
{
    return bytes.at(at) | (bytes.at(at + 1) << 8) | (bytes.at(at + 2) << 16) |
           (static_cast<std::uint32_t>(bytes.at(at + 3)) << 24);
}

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

// Cuts a file or lengthens it with zeros; a lengthened part is a hole where the
// file system has them, so a test can make a file of gigabytes that costs
// nothing. On Windows std::filesystem::resize_file goes through mingw's
// ftruncate64, which first walks the system's volumes for their free space and
// under wine sometimes fails that walk ("File too large"); _chsize_s only sets
// the end of the file.
inline void SetFileLength(const std::string& path, std::uintmax_t length)
{
#ifdef _WIN32
    const int fd = _wopen(PathFromText(path).c_str(), _O_BINARY | _O_RDWR);
    if (fd == -1) throw std::runtime_error("cannot open " + path);
    const errno_t failed = _chsize_s(fd, static_cast<__int64>(length));
    _close(fd);
    if (failed != 0) throw std::runtime_error("cannot set the length of " + path);
#else
    std::filesystem::resize_file(PathFromText(path), length);
#endif
}

}  // namespace test_support
