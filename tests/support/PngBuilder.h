// Hand-built PNG files for the reader's tests: every kind a paint program
// saves, from samples given as PNG stores them, and, by changing one part,
// files with one defect. zlib compresses the image data and gives the CRCs.
#pragma once

#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "TestBytes.h"

namespace test_support {

inline void AppendBE32(Bytes& bytes, std::uint32_t value)
{
    for (int shift = 24; shift >= 0; shift -= 8) bytes.push_back(static_cast<std::uint8_t>(value >> shift));
}

// One chunk: length, type, data, and the CRC of type and data (or the CRC
// given, for a damaged chunk).
inline Bytes PngChunk(const std::string& type, const Bytes& data, std::optional<std::uint32_t> crc = {})
{
    Bytes chunk;
    AppendBE32(chunk, static_cast<std::uint32_t>(data.size()));
    chunk.insert(chunk.end(), type.begin(), type.end());
    chunk.insert(chunk.end(), data.begin(), data.end());
    uLong sum = ::crc32(0, reinterpret_cast<const Bytef*>(type.data()), 4);
    // zlib gives 0 for a null buffer, whatever the sum so far.
    if (!data.empty()) sum = ::crc32(sum, data.data(), static_cast<uInt>(data.size()));
    AppendBE32(chunk, crc.value_or(static_cast<std::uint32_t>(sum)));
    return chunk;
}

// A zlib stream of the bytes.
inline Bytes Deflate(const Bytes& raw)
{
    uLongf size = ::compressBound(static_cast<uLong>(raw.size()));
    Bytes packed(size);
    if (::compress2(packed.data(), &size, raw.data(), static_cast<uLong>(raw.size()), 9) != Z_OK) {
        throw std::runtime_error("compress2 failed");
    }
    packed.resize(size);
    return packed;
}

// Rows of samples as the image data stores them unfiltered: each row after
// a filter type byte of 0.
inline Bytes Unfiltered(const std::vector<Bytes>& rows)
{
    Bytes scanlines;
    for (const Bytes& row : rows) {
        scanlines.push_back(0);
        scanlines.insert(scanlines.end(), row.begin(), row.end());
    }
    return scanlines;
}

// The rows of the seven Adam7 passes, unfiltered, of a picture whose pixels
// take bytesPerPixel whole bytes each (8 bits a sample and up).
inline Bytes Adam7Scanlines(const std::vector<Bytes>& rows, std::size_t bytesPerPixel)
{
    constexpr int x0[] = {0, 4, 0, 2, 0, 1, 0}, y0[] = {0, 0, 4, 0, 2, 0, 1};
    constexpr int dx[] = {8, 8, 4, 4, 2, 2, 1}, dy[] = {8, 8, 8, 4, 4, 2, 2};
    const auto width = static_cast<int>(rows.front().size() / bytesPerPixel);
    const auto height = static_cast<int>(rows.size());
    Bytes scanlines;
    for (int pass = 0; pass < 7; ++pass) {
        if (x0[pass] >= width) continue;
        for (int y = y0[pass]; y < height; y += dy[pass]) {
            scanlines.push_back(0);
            for (int x = x0[pass]; x < width; x += dx[pass]) {
                const auto at = rows[static_cast<std::size_t>(y)].begin() + x * static_cast<std::ptrdiff_t>(bytesPerPixel);
                scanlines.insert(scanlines.end(), at, at + static_cast<std::ptrdiff_t>(bytesPerPixel));
            }
        }
    }
    return scanlines;
}

// The parts of a PNG file, written in this order: signature, IHDR, Extra,
// PLTE, tRNS, IDAT (the compressed Scanlines, or Idat as it stands), IEND.
struct TPngFields {
    std::uint32_t Width = 0;
    std::uint32_t Height = 0;
    std::uint8_t BitDepth = 8;
    std::uint8_t ColorType = 2;
    std::uint8_t Interlace = 0;
    std::vector<std::pair<std::string, Bytes>> Extra{};  // ancillary chunks before the palette
    Bytes Palette{};                                      // PLTE's data; no chunk when empty
    Bytes Transparency{};                                 // tRNS's data; no chunk when empty
    Bytes Scanlines{};                                    // the image data before compression
    std::optional<Bytes> Idat{};                          // the IDAT chunk's data instead of the compressed Scanlines
};

inline Bytes BuildPng(const TPngFields& f)
{
    Bytes file{0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    const auto add = [&](const Bytes& chunk) { file.insert(file.end(), chunk.begin(), chunk.end()); };
    Bytes header;
    AppendBE32(header, f.Width);
    AppendBE32(header, f.Height);
    header.insert(header.end(), {f.BitDepth, f.ColorType, 0, 0, f.Interlace});
    add(PngChunk("IHDR", header));
    for (const auto& [type, data] : f.Extra) add(PngChunk(type, data));
    if (!f.Palette.empty()) add(PngChunk("PLTE", f.Palette));
    if (!f.Transparency.empty()) add(PngChunk("tRNS", f.Transparency));
    add(PngChunk("IDAT", f.Idat.value_or(Deflate(f.Scanlines))));
    add(PngChunk("IEND", {}));
    return file;
}

}  // namespace test_support
