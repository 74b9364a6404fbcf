// Hand-built BMP files for the reader's tests and benchmarks: sound files of
// every form and, by changing one field, files with one defect.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <vector>

#include "TestBytes.h"

namespace test_support {

// The fields of a BMP file, written in the layout of the header form that
// HeaderSize names. Colours are 0xRRGGBB.
struct TBmpFields {
    std::uint32_t HeaderSize = 40;
    std::int32_t Width = 0;
    std::int32_t Height = 0;
    std::uint16_t Planes = 1;
    std::uint16_t BitCount = 24;
    std::uint32_t Compression = 0;
    std::uint32_t ColorsUsed = 0;
    // Inside a header of 52 bytes or more, otherwise right after the header.
    std::vector<std::uint32_t> Masks{};
    std::vector<std::uint32_t> Palette{};
    // Bytes between the colour table and the pixel rows.
    Bytes Gap{};
    Bytes Pixels{};
    // The pixel row offset field; by default where the rows start.
    std::optional<std::uint32_t> PixelOffset{};
};

// The longest info header written out. A larger HeaderSize is stated in the
// header but not backed by bytes: a header that claims more than the file has.
inline constexpr std::size_t MaxWrittenHeader = 1024;

// A HeaderSize of 12 gives the OS/2 core header. Any other size gives the
// Windows form, cut or zero-padded to HeaderSize; a size below 4 still keeps
// the size field itself.
inline Bytes BuildBmp(const TBmpFields& f)
{
    Bytes info;
    Append(info, f.HeaderSize, 4);
    if (f.HeaderSize == 12) {
        Append(info, static_cast<std::uint32_t>(f.Width), 2);
        Append(info, static_cast<std::uint32_t>(f.Height), 2);
        Append(info, f.Planes, 2);
        Append(info, f.BitCount, 2);
    } else {
        Append(info, static_cast<std::uint32_t>(f.Width), 4);
        Append(info, static_cast<std::uint32_t>(f.Height), 4);
        Append(info, f.Planes, 2);
        Append(info, f.BitCount, 2);
        Append(info, f.Compression, 4);
        Append(info, static_cast<std::uint32_t>(f.Pixels.size()), 4);  // image size
        Append(info, 2835, 4);                                          // horizontal resolution
        Append(info, 2835, 4);                                          // vertical resolution
        Append(info, f.ColorsUsed, 4);
        Append(info, 0, 4);  // important colours
        if (f.HeaderSize >= 52) {
            for (std::size_t i = 0; i < 4 && info.size() + 4 <= f.HeaderSize; ++i) {
                Append(info, i < f.Masks.size() ? f.Masks[i] : 0, 4);
            }
        }
        info.resize(std::clamp<std::size_t>(f.HeaderSize, 4, MaxWrittenHeader), 0);
    }
    if (f.HeaderSize < 52) {
        for (const std::uint32_t mask : f.Masks) Append(info, mask, 4);
    }
    for (const std::uint32_t color : f.Palette) {
        Append(info, color & 0xFF, 1);
        Append(info, (color >> 8) & 0xFF, 1);
        Append(info, color >> 16, 1);
        if (f.HeaderSize != 12) Append(info, 0, 1);
    }
    const auto rowOffset = static_cast<std::uint32_t>(14 + info.size() + f.Gap.size());

    Bytes file{'B', 'M'};
    Append(file, rowOffset + static_cast<std::uint32_t>(f.Pixels.size()), 4);  // file size
    Append(file, 0, 4);                                                        // reserved
    Append(file, f.PixelOffset.value_or(rowOffset), 4);
    file.insert(file.end(), info.begin(), info.end());
    file.insert(file.end(), f.Gap.begin(), f.Gap.end());
    file.insert(file.end(), f.Pixels.begin(), f.Pixels.end());
    return file;
}

}  // namespace test_support
