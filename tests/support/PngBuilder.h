// Hand-built PNG files for the reader's tests: every kind a paint program
// saves, from samples given as PNG stores them, and, by changing one part,
// files with one defect. zlib compresses the image data and gives the CRCs.
#pragma once

#include <zlib.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "TestBytes.h"

namespace test_support {

// Writes value at `at`, most significant byte first.
inline void PutBE32(Bytes& bytes, std::size_t at, std::uint32_t value)
{
    for (std::size_t i = 0; i < 4; ++i) bytes.at(at + i) = static_cast<std::uint8_t>(value >> (24 - 8 * i));
}

inline void AppendBE32(Bytes& bytes, std::uint32_t value)
{
    bytes.resize(bytes.size() + 4);
    PutBE32(bytes, bytes.size() - 4, value);
}

// One chunk: length, type, data, and the CRC of type and data (or the CRC
// given, for a damaged chunk). Sized whole and filled in place: grown piece by
// piece, it drew false -Wstringop-overflow warnings from GCC 12 at -O3.
inline Bytes PngChunk(const std::string& type, const Bytes& data, std::optional<std::uint32_t> crc = {})
{
    Bytes chunk(12 + data.size());
    PutBE32(chunk, 0, static_cast<std::uint32_t>(data.size()));
    std::copy(type.begin(), type.end(), chunk.begin() + 4);
    std::copy(data.begin(), data.end(), chunk.begin() + 8);
    const uLong sum = ::crc32(0, chunk.data() + 4, static_cast<uInt>(4 + data.size()));
    PutBE32(chunk, 8 + data.size(), crc.value_or(static_cast<std::uint32_t>(sum)));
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

// Rows of pseudo-random samples (xorshift), which deflate cannot shrink: a
// picture of them takes about its own size in compressed data.
inline std::vector<Bytes> NoiseRows(std::size_t width, std::size_t height, std::size_t bytesPerPixel)
{
    std::uint32_t state = 2463534242u;
    std::vector<Bytes> rows(height, Bytes(width * bytesPerPixel));
    for (Bytes& row : rows) {
        for (std::uint8_t& sample : row) {
            state ^= state << 13;
            state ^= state >> 17;
            state ^= state << 5;
            sample = static_cast<std::uint8_t>(state >> 24);
        }
    }
    return rows;
}

// The types of a PNG file's chunks in their order, found by their lengths
// from the signature on, up to the end of the file or a chunk cut short.
inline std::vector<std::string> PngChunkTypes(const Bytes& file)
{
    std::vector<std::string> types;
    for (std::size_t at = 8; at + 12 <= file.size();) {
        const std::size_t length = std::size_t{file[at]} << 24 | std::size_t{file[at + 1]} << 16 |
                                   std::size_t{file[at + 2]} << 8 | file[at + 3];
        if (length > file.size() - at - 12) break;
        types.emplace_back(file.begin() + static_cast<std::ptrdiff_t>(at + 4),
                           file.begin() + static_cast<std::ptrdiff_t>(at + 8));
        at += 12 + length;
    }
    return types;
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
    Bytes header(13);
    PutBE32(header, 0, f.Width);
    PutBE32(header, 4, f.Height);
    header[8] = f.BitDepth;
    header[9] = f.ColorType;
    header[12] = f.Interlace;
    add(PngChunk("IHDR", header));
    for (const auto& [type, data] : f.Extra) add(PngChunk(type, data));
    if (!f.Palette.empty()) add(PngChunk("PLTE", f.Palette));
    if (!f.Transparency.empty()) add(PngChunk("tRNS", f.Transparency));
    add(PngChunk("IDAT", f.Idat.value_or(Deflate(f.Scanlines))));
    add(PngChunk("IEND", {}));
    return file;
}

}  // namespace test_support
