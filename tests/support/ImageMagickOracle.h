// ImageMagick as a second decoder in the oracle tests: it writes a synthetic
// picture in the forms under test and reads each file back as raw samples.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace test_support {

// /usr/local/bin may hold another program of this name; only Debian's
// ImageMagick is the oracle.
inline constexpr const char* ImageMagickConvert = "/usr/bin/convert";

// Why the oracle cannot run here, or empty when it can: on Windows there is
// no Debian ImageMagick nor a POSIX shell to run it through.
inline std::string ImageMagickMissing()
{
#ifdef _WIN32
    return "the oracle is Debian's ImageMagick, run through a POSIX shell";
#else
    if (!std::filesystem::exists(ImageMagickConvert)) return std::string(ImageMagickConvert) + " is not installed";
    return "";
#endif
}

// Runs a shell command, its error output joined to its output; true when it
// succeeded.
inline bool RunCommand(const std::string& command) { return std::system((command + " 2>&1").c_str()) == 0; }

// The red, green and blue samples of the synthetic picture at (x, y): many
// distinct colours over a small picture.
inline std::uint8_t OracleRed(int x, int y) { return static_cast<std::uint8_t>(x * 19 + y * 3); }
inline std::uint8_t OracleGreen(int x, int y) { return static_cast<std::uint8_t>(y * 37 + x * 5); }
inline std::uint8_t OracleBlue(int x, int y) { return static_cast<std::uint8_t>(x * y * 11 + 7); }

}  // namespace test_support
