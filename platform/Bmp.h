// BMP files: the reader that turns a file of any common form into 24-bit
// rows, and the writer of uncompressed 24-bit files.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/PixelBuffer.h"

class TStream;

// Reads one BMP file from the stream's position to its end, whatever its
// depth and compression, into 24-bit rows; padding bytes are 0. An empty
// stream gives an empty picture; pixels that the file lacks are black, and
// the rows they are in are counted in MissingRows.
// Raises EReadError "Stream read error" for a stream that ends inside the
// headers, the masks or the colour table, EInvalidGraphic for data that is no
// usable BMP or that claims far more picture than its pixel data can fill
// (over 64 MiB of rows and over 32 bytes of them for each byte of pixel
// data), and EOutOfResources when the memory for the picture cannot be had.
// Run-length data is read as it is decoded, up to where the decoding ends.
TPixelRows DecodeBmp(TStream& stream);

// Reads a BMP file as DecodeBmp does, with its errors, but keeps only a
// sample of at most maxSide × maxSide pixels: the memory it takes is the
// sample's and one stored row of the file, whatever size the file claims.
TPicturePreview DecodeBmpPreview(TStream& stream, std::int32_t maxSide);

// True when a 24-bit picture of that size fits the 32-bit size field of a
// BMP file.
bool BmpCanHold(std::int64_t width, std::int64_t height);

// What the headers of a BMP file say, for showing to a user.
struct TBmpDescription {
    std::int64_t Width = 0;
    std::int64_t Height = 0;           // without its sign
    bool TopDown = false;              // rows stored top row first
    std::uint32_t BitsPerPixel = 0;
    std::string Compression;           // "none", "RLE8", "RLE4", "bit fields", ...
    std::string HeaderKind;            // the info header's form and size
};

// Reads the headers at the stream's position. Empty when the stream does not
// start with "BM"; raises what DecodeBmp raises for the headers.
std::optional<TBmpDescription> DescribeBmp(TStream& stream);

// Writes the rows as an uncompressed 24-bit BMP file, bottom row first: the
// storage as it is, after the headers. An empty picture writes nothing.
// Raises what CheckBmpSavable raises, and EWriteError.
void EncodeBmp(const TPixelRows& picture, TStream& stream);

// Raises EInvalidGraphicOperation "Bitmap image is too large to save as a
// BMP file" unless BmpCanHold the picture.
void CheckBmpSavable(const TPixelRows& picture);

// The 54 bytes before the pixel rows of the file that EncodeBmp writes: file
// header and 40-byte info header of an uncompressed 24-bit picture of
// width × height pixels stored bottom row first, imageSize bytes of rows.
inline constexpr std::size_t BmpHeadersSize = 54;
std::array<std::uint8_t, BmpHeadersSize> EncodeBmpHeaders(std::int32_t width, std::int32_t height,
                                                          std::uint32_t imageSize);
