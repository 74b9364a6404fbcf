// The least work a converter built like blokconv can do, as a yardstick for
// it: the whole input read with one read into a new buffer, the pixels
// converted by a plain pointer loop into a second new buffer, the output
// written with one write. No picture object, no per-pixel calls, no checks
// beyond what keeps this program from reading past its buffers, no temporary
// file. It writes the same bytes as blokconv, under the same names, for the
// files blokconv itself writes: textures, and 24-bit BMPs stored bottom row
// first with a 54-byte header.
//
//   blok_floor unpack TEXTURE      -> TEXTURE$P1$P2.bmp
//   blok_floor pack PICTURE        -> the texture the picture's name gives
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/Bmp.h"
#include "platform/PixelBuffer.h"
#include "platform/LittleEndian.h"
#include "platform/SysUtils.h"
#include "texture/Blok.h"

namespace {

[[noreturn]] void Fail(const std::string& what)
{
    std::fprintf(stderr, "blok_floor: %s\n", what.c_str());
    std::exit(1);
}

TPixelBytes ReadWholeFile(const std::string& path)
{
    const int file = ::open(path.c_str(), O_RDONLY);
    struct stat status {};
    if (file < 0 || ::fstat(file, &status) != 0) Fail("cannot open " + path);
    TPixelBytes bytes = AllocatePixelBytes(status.st_size);
    if (::read(file, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) Fail("cannot read " + path);
    ::close(file);
    return bytes;
}

void WriteWholeFile(const std::string& path, const TPixelBytes& bytes)
{
    const int file = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (file < 0) Fail("cannot create " + path);
    if (::write(file, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) Fail("cannot write " + path);
    if (::close(file) != 0) Fail("cannot write " + path);
}

void Unpack(const std::string& path)
{
    const TPixelBytes texture = ReadWholeFile(path);
    if (texture.size() < BlokHeaderSize) Fail(path + " is too short");
    std::array<std::uint8_t, BlokHeaderSize> headerBytes{};
    std::memcpy(headerBytes.data(), texture.data(), BlokHeaderSize);
    const TBlokHeader header = DecodeBlokHeader(headerBytes);
    const std::int64_t width = header.Width;
    const std::int64_t height = header.Height;
    if (width <= 0 || height <= 0 ||
        static_cast<std::int64_t>(texture.size()) < static_cast<std::int64_t>(BlokHeaderSize) + width * height * 2) {
        Fail(path + " is no texture this program converts");
    }

    const std::int64_t stride = BytesPerScanLine(width, 24);
    TPixelBytes bmp = AllocatePixelBytes(static_cast<std::int64_t>(BmpHeadersSize) + stride * height);
    const auto headers = EncodeBmpHeaders(header.Width, header.Height, static_cast<std::uint32_t>(stride * height));
    std::memcpy(bmp.data(), headers.data(), headers.size());

    const std::uint8_t* word = texture.data() + BlokHeaderSize;
    for (std::int64_t y = 0; y < height; ++y) {
        std::uint8_t* pixel = bmp.data() + BmpHeadersSize + (height - 1 - y) * stride;
        for (std::int64_t x = 0; x < width; ++x, word += 2, pixel += 3) {
            const auto color = static_cast<std::uint32_t>(Rgb555ToColor(static_cast<std::int16_t>(GetLE16(word))));
            pixel[0] = static_cast<std::uint8_t>(color >> 16);
            pixel[1] = static_cast<std::uint8_t>(color >> 8);
            pixel[2] = static_cast<std::uint8_t>(color);
        }
        std::memset(pixel, 0, static_cast<std::size_t>(stride - width * 3));
    }
    WriteWholeFile(PictureFileName(path, header.Param1, header.Param2), bmp);
}

void Pack(const std::string& path)
{
    const auto name = ParsePictureName(ExtractFileName(path));
    if (!name) Fail(path + " has no texture name");
    const TPixelBytes bmp = ReadWholeFile(path);
    if (bmp.size() < BmpHeadersSize || GetLE32(&bmp[10]) != BmpHeadersSize || GetLE16(&bmp[28]) != 24) {
        Fail(path + " is no BMP this program converts");
    }
    const std::int64_t width = static_cast<std::int32_t>(GetLE32(&bmp[18]));
    const std::int64_t height = static_cast<std::int32_t>(GetLE32(&bmp[22]));
    const std::int64_t stride = BytesPerScanLine(width, 24);
    if (width <= 0 || height <= 0 || bmp.size() < BmpHeadersSize + static_cast<std::size_t>(stride * height)) {
        Fail(path + " is no BMP this program converts");
    }

    const TBlokHeader header = MakeBlokHeader(static_cast<std::int32_t>(width), static_cast<std::int32_t>(height),
                                              name->Param1, name->Param2);
    TPixelBytes texture = AllocatePixelBytes(BlokHeaderSize + width * height * 2);
    const auto headerBytes = EncodeBlokHeader(header);
    std::memcpy(texture.data(), headerBytes.data(), BlokHeaderSize);

    std::uint8_t* word = texture.data() + BlokHeaderSize;
    for (std::int64_t y = 0; y < height; ++y) {
        const std::uint8_t* pixel = bmp.data() + BmpHeadersSize + (height - 1 - y) * stride;
        for (std::int64_t x = 0; x < width; ++x, word += 2, pixel += 3) {
            PutLE16(word, static_cast<std::uint16_t>(ColorToRgb555(pixel[2] | (pixel[1] << 8) | (pixel[0] << 16))));
        }
    }
    WriteWholeFile(ExtractFilePath(path) + name->TextureName, texture);
}

}  // namespace

int main(int argc, char** argv)
{
    const std::string operation = argc == 3 ? argv[1] : "";
    if (operation == "unpack") {
        Unpack(argv[2]);
    } else if (operation == "pack") {
        Pack(argv[2]);
    } else {
        Fail("usage: blok_floor unpack TEXTURE | blok_floor pack PICTURE");
    }
    return 0;
}
