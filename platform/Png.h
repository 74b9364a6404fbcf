// PNG files: the reader that turns a file of any PNG kind into 24-bit rows
// with its alpha, through libspng; and the writer of 8-bit RGB and RGBA
// files, which compresses with libdeflate.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "platform/PixelBuffer.h"

class TStream;

// The 8 bytes every PNG file starts with.
inline constexpr std::array<std::uint8_t, 8> PngSignature{0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};

// True when the bytes start with the PNG signature.
bool StartsWithPngSignature(std::span<const std::uint8_t> bytes);

// A PNG file's deflate data must hold at least one byte for every
// MaxInflateRatio bytes of the rows it claims (deflate's own limit is about
// 1032 to 1): a file that claims more cannot hold its picture, and is refused
// before anything is allocated for it.
inline constexpr std::int64_t MaxInflateRatio = 1032;

// Beyond the allowance every picture has whatever its file holds (64 MiB of
// 24-bit rows, platform/PixelBuffer.h), a PNG file's compressed image data
// must hold at least one byte for every PngPicturePerDataByte bytes of the
// 24-bit rows it loads into, so that a small file cannot claim a picture of
// gigabytes: 130 KB of data may claim at most 133 MB. Flat-coloured RGB and
// RGBA files, compressed as far as deflate goes, load into at most about 940
// and 730 bytes of rows a byte, and pass at any size; flat palette, grey and
// 1-bit files (2,200 to 25,000) pass up to the allowance, 4,700 x 4,700
// pixels, and are refused beyond it (docs/command-line.md has the table).
inline constexpr std::int64_t PngPicturePerDataByte = 1024;

// Reads one PNG file from the stream's position to its end, whatever its
// colour type, bit depth and interlacing, into 24-bit rows. Samples of fewer
// than 8 bits are widened as PNG defines it (v × 255 / (2^n − 1)); 16-bit
// samples are rounded to the nearest 8-bit level (v / 257). A file with an
// alpha channel or a tRNS chunk gives an alpha plane as well (palette and
// colour-key transparency applied), any other file none. Colour values are
// taken as stored: gAMA, cHRM, sRGB and iCCP are not applied.
// Before anything is allocated for the picture it checks the chunk layout
// (IHDR first, every chunk whole, IDAT present) and raises EInvalidGraphic
// "PNG image is too large: W x H pixels" for more than MaxPicturePixels, and
// "PNG image is not valid: <reason>" for a damaged file: a chunk cut short,
// no IDAT, deflate data too short for the rows (MaxInflateRatio) or for the
// picture (PngPicturePerDataByte), a CRC or deflate error, an unknown filter
// type. EOutOfResources when the memory for
// the picture cannot be had; a stream's own errors pass unchanged.
TPixelRows DecodePng(TStream& stream);

// Reads a PNG file as DecodePng does, with its errors, but keeps only a
// sample of at most maxSide × maxSide pixels, without alpha: the memory it
// takes is the sample's and a row of the file, whatever size the file claims.
TPicturePreview DecodePngPreview(TStream& stream, std::int32_t maxSide);

// What the IHDR chunk of a PNG file says, for showing to a user.
struct TPngDescription {
    std::int64_t Width = 0;
    std::int64_t Height = 0;
    std::uint32_t BitDepth = 0;   // bits per sample, or per index for a palette
    std::string ColorType;        // "greyscale", "RGB", "palette", "greyscale with alpha", "RGB with alpha"
    bool Transparency = false;    // a tRNS chunk before the image data
    bool Interlaced = false;      // Adam7
};

// Reads the chunk layout at the stream's position. Empty when the stream
// does not start with the PNG signature; raises what DecodePng raises for
// the layout and the size.
std::optional<TPngDescription> DescribePng(TStream& stream);

// Writes the rows as an 8-bit RGB PNG file, or RGBA when the picture has an
// alpha plane; not interlaced, without ancillary chunks, compressed for
// speed rather than size (the pictures are working copies, written far more
// often than kept). The image data is compressed whole before the first byte
// is written, in memory of about twice the rows' size. An empty picture
// writes nothing, as the BMP writer does. Raises EOutOfResources when that
// memory cannot be had, or what the stream raises.
void EncodePng(const TPixelRows& picture, TStream& stream);
