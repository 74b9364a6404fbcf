/*
 * Decodes a BMP in one forward pass over the stream: file header, info header of either accepted
 * form, then the rows one at a time. The headers go through ReadBuffer, which raises on a short
 * stream, while the rows go through Read, which may come up short. Both header forms feed the same
 * local fields, so the checks after them serve both.
 */
#include "platform/BmpDecoder.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "platform/Classes.h"
#include "platform/Graphics.h"
#include "platform/SysUtils.h"

namespace {

std::uint32_t LE16(const std::uint8_t* p) { return p[0] | (p[1] << 8); }
std::uint32_t LE32(const std::uint8_t* p)
{
    // The cast keeps the top byte out of the sign bit of an int. The bytes 28 00 00 00 (hex) give
    // 40.
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

}  // namespace

// Provisional reader: uncompressed 24-bit files only.
TDecodedBitmap DecodeBmp(TStream& stream)
{
    TDecodedBitmap result;
    if (stream.Remaining() == 0) return result;
    std::array<std::uint8_t, 14> fileHeader{};
    stream.ReadBuffer(fileHeader.data(), fileHeader.size());
    if (fileHeader[0] != 'B' || fileHeader[1] != 'M') throw EInvalidGraphic();
    std::array<std::uint8_t, 4> sizeField{};
    stream.ReadBuffer(sizeField.data(), 4);
    const std::uint32_t headerSize = LE32(sizeField.data());
    std::int64_t width = 0, height = 0;
    std::uint32_t planes = 0, bpp = 0, compression = 0;
    if (headerSize == 12) {
        std::array<std::uint8_t, 8> h{};
        stream.ReadBuffer(h.data(), h.size());
        width = LE16(&h[0]);
        height = LE16(&h[2]);
        planes = LE16(&h[4]);
        bpp = LE16(&h[6]);
    } else if (headerSize >= 40 && headerSize <= 124) {
        std::array<std::uint8_t, 120> h{};
        // The size counts its own 4 bytes, already read: 40 leaves 36, and the largest accepted
        // size, 124, leaves exactly the array's 120.
        stream.ReadBuffer(h.data(), headerSize - 4);
        width = static_cast<std::int32_t>(LE32(&h[0]));
        height = static_cast<std::int32_t>(LE32(&h[4]));
        planes = LE16(&h[8]);
        bpp = LE16(&h[10]);
        compression = LE32(&h[12]);
    } else {
        throw EInvalidGraphic();
    }
    if (planes != 1) throw EInvalidGraphic();
    if (bpp != 24 || compression != 0 || width < 0) throw EInvalidGraphic();
    const bool topDown = height < 0;
    height = std::abs(height);
    // Two 32-bit magnitudes cannot overflow this 64-bit product, and the check must precede the
    // allocation sized from them.
    if (width * height > MaxPicturePixels) throw EInvalidGraphic();
    const std::int64_t stride = BytesPerScanLine(width, 24);
    result.Width = static_cast<std::int32_t>(width);
    result.Height = static_cast<std::int32_t>(height);
    // The zero fill is what makes pixels black where Read below delivers less than a row.
    result.Pixels.assign(static_cast<std::size_t>(stride * height), 0);
    for (std::int64_t i = 0; i < height; ++i) {
        const std::int64_t row = topDown ? i : height - 1 - i;
        std::uint8_t* line = result.Pixels.data() + row * stride;
        stream.Read(line, static_cast<std::size_t>(stride));
        // Overwrites whatever the file held in the row's padding.
        std::memset(line + width * 3, 0, static_cast<std::size_t>(stride - width * 3));
    }
    return result;
}
