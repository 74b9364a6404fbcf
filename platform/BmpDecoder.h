// Decoding of BMP files into 24-bit rows; used by TBitmap's loader.
#pragma once

#include <cstdint>

#include "platform/Graphics.h"

class TStream;

struct TDecodedBitmap {
    std::int32_t Width = 0;
    std::int32_t Height = 0;
    // Height rows of BytesPerScanLine(Width, 24) bytes, bottom row first as
    // TBitmap stores them, each pixel blue, green, red; padding bytes 0.
    TPixelBytes Pixels;
};

// Row `row` of a decoded picture, counted from the top.
inline const std::uint8_t* DecodedRow(const TDecodedBitmap& picture, std::int64_t row)
{
    return picture.Pixels.data() + (picture.Height - 1 - row) * BytesPerScanLine(picture.Width, 24);
}

// Reads one BMP file from the stream's position to its end, whatever its
// depth and compression, into 24-bit rows. An empty stream gives an empty
// picture; pixels that the file lacks are black. Raises EReadError "Stream
// read error" for a stream that ends inside the headers, the masks or the
// colour table, EInvalidGraphic for data that is no usable BMP and
// EOutOfResources when the memory for the picture cannot be had.
TDecodedBitmap DecodeBmp(TStream& stream);
