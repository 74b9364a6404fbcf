// Helpers shared by the tests: expected errors and messages, texture files.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <system_error>
#include <typeinfo>
#include <vector>

#include <gtest/gtest.h>

#include "platform/FileSystemFaults.h"
#include "platform/SysUtils.h"
#include "TestBytes.h"

namespace test_support {

// Whether the tests can make symbolic links to folders: the C++ runtime of
// the Windows build cannot.
#ifdef _WIN32
inline constexpr bool CanLinkFolders = false;
#else
inline constexpr bool CanLinkFolders = true;
#endif

// An expected message with "%s" standing for a file's path, filled in.
inline std::string WithPath(std::string message, const std::string& path)
{
    if (const auto at = message.find("%s"); at != std::string::npos) message.replace(at, 2, path);
    return message;
}

// Expects `action` to raise an error of class TError (or a class derived
// from it) with exactly this message. No error, or one of another class,
// fails the test.
template <typename TError, typename Action>
void ExpectError(Action action, const std::string& message)
{
    try {
        action();
        ADD_FAILURE() << "no error; expected " << typeid(TError).name() << " \"" << message << "\"";
    } catch (const Exception& error) {
        if (dynamic_cast<const TError*>(&error) == nullptr) {
            ADD_FAILURE() << "expected " << typeid(TError).name() << ", got " << typeid(error).name() << " \""
                          << error.Message() << "\"";
        }
        EXPECT_EQ(error.Message(), message);
    }
}

// A texture file's bytes: header fields as given, then the payload words.
// Built field by field rather than by the header encoder, so that the tests
// check the encoder against an independent layout.
inline Bytes MakeTexture(std::int32_t width, std::int32_t height, std::int32_t param1, std::int32_t param2,
                         const std::vector<std::uint16_t>& words, std::uint32_t version = 0x00020000)
{
    Bytes bytes{'b', 'l', 'o', 'k'};
    Append(bytes, version, 4);
    Append(bytes, static_cast<std::uint32_t>(width), 4);
    Append(bytes, static_cast<std::uint32_t>(height), 4);
    Append(bytes, static_cast<std::uint32_t>(param1), 4);
    Append(bytes, static_cast<std::uint32_t>(param2), 4);
    for (const std::uint16_t word : words) Append(bytes, word, 2);
    return bytes;
}

// Another program swaps a folder: the folder at path is renamed to path +
// ".moved", and the folder elsewhere takes its place, through a symbolic
// link to it or, on Windows, where a link needs a privilege, renamed there
// itself. False when the system refuses the first rename, as Windows does
// while the folder is held open.
inline bool SwapFolder(const std::string& path, const std::string& elsewhere)
{
    std::error_code refused;
    std::filesystem::rename(PathFromText(path), PathFromText(path + ".moved"), refused);
    if (refused) return false;
#ifdef _WIN32
    std::filesystem::rename(PathFromText(elsewhere), PathFromText(path));
#else
    std::filesystem::create_directory_symlink(PathFromText(elsewhere), PathFromText(path));
#endif
    return true;
}

// The files in a folder (a link to one followed), by name, with their bytes.
inline std::map<std::string, Bytes> FilesIn(const std::string& folder)
{
    std::map<std::string, Bytes> files;
    for (const auto& entry : std::filesystem::directory_iterator(PathFromText(folder))) {
        files[PathText(entry.path().filename())] = entry.is_regular_file() ? ReadFile(PathText(entry.path())) : Bytes{};
    }
    return files;
}

// Turns the temporary files without a name off for a test, so that it runs
// the named fallback, and back on after it.
class TNamedTemporaryFiles {
public:
    explicit TNamedTemporaryFiles(bool named) { UseUnnamedTemporaryFiles(!named); }
    ~TNamedTemporaryFiles() { UseUnnamedTemporaryFiles(true); }
    TNamedTemporaryFiles(const TNamedTemporaryFiles&) = delete;
    TNamedTemporaryFiles& operator=(const TNamedTemporaryFiles&) = delete;
};

}  // namespace test_support
