// BLOK texture files: the header, the 15-bit colour conversions and the
// converter that unpacks textures into BMP or PNG pictures and packs them
// back.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Graphics.h"
#include "platform/PixelBuffer.h"
#include "texture/Warnings.h"

class TFBitmap;
class TStream;
class TStrings;
enum class TBatchOperation;

// The 24 bytes at the start of a texture file, all fields little-endian.
struct TBlokHeader {
    std::array<char, 4> Magic{};  // 0: "blok"
    std::int32_t Version = 0;     // 4: written as 0x00020000, never read
    std::int32_t Width = 0;       // 8: pixels in a row
    std::int32_t Height = 0;      // 12: rows
    std::int32_t Param1 = 0;      // 16: opaque, travels in the picture's name
    std::int32_t Param2 = 0;      // 20: opaque, travels in the picture's name
};

inline constexpr std::size_t BlokHeaderSize = 24;
inline constexpr std::array<char, 4> BlokMagic{'b', 'l', 'o', 'k'};
inline constexpr std::int32_t BlokVersion = 0x00020000;
// The payload size is a signed 32-bit quantity in the format.
inline constexpr std::int64_t MaxBlokPayload = 2147483647;
// Every picture that the platform loads or sizes fits a texture: its cap is
// the most pixels a payload can hold, 2 bytes each. Packing relies on this
// and checks no size of its own.
static_assert(MaxPicturePixels == MaxBlokPayload / 2);

// Pixel words and payload bytes of a texture of that size, in 64-bit
// arithmetic so that no header can overflow them.
inline std::int64_t PayloadWords(std::int32_t width, std::int32_t height)
{
    return static_cast<std::int64_t>(width) * height;
}
inline std::int64_t PayloadSize(std::int32_t width, std::int32_t height) { return PayloadWords(width, height) * 2; }

// A size the format cannot hold, or that no memory could: raises
// EInvalidGraphic "<what> has an invalid size of W x H pixels" for a negative
// side, "<what> is too large for a BLOK file: W x H pixels" for a payload
// over MaxBlokPayload. Called before anything is allocated for the size.
void CheckTextureSize(std::int32_t width, std::int32_t height, const std::string& what);

// The header of a texture of that size: the magic, the version that packing
// writes, the size and the two opaque values.
TBlokHeader MakeBlokHeader(std::int32_t width, std::int32_t height, std::int32_t param1, std::int32_t param2);

std::array<std::uint8_t, BlokHeaderSize> EncodeBlokHeader(const TBlokHeader& header);
TBlokHeader DecodeBlokHeader(const std::array<std::uint8_t, BlokHeaderSize>& bytes);

namespace blok_detail {

// The format's scale between 5-bit and 8-bit channels, 255.1 / 31, and its
// inverse. Each is the double nearest to the quotient; the conversions
// multiply by them rather than divide, which gives the same levels.
inline constexpr double FiveToEightScale = 255.1 / 31;
inline constexpr double EightToFiveScale = 31 / 255.1;

// 5-bit field v to 8 bits: v × 255.1 / 31, truncated toward zero.
inline constexpr std::array<std::uint8_t, 32> FiveToEight = [] {
    std::array<std::uint8_t, 32> table{};
    for (int v = 0; v < 32; ++v) table[v] = static_cast<std::uint8_t>(v * FiveToEightScale);
    return table;
}();

// 8-bit channel c to 5 bits: c × 31 / 255.1 + 0.5, truncated toward zero.
inline constexpr std::array<std::uint8_t, 256> EightToFive = [] {
    std::array<std::uint8_t, 256> table{};
    for (int c = 0; c < 256; ++c) table[c] = static_cast<std::uint8_t>(c * EightToFiveScale + 0.5);
    return table;
}();

// Whether packing keeps the 8-bit value c of a channel that the picture's
// file stores in `bits` bits (1 to 8, TBitmap::ChannelBits), widened to c by
// WidenChannel: whether the 5-bit level c packs to, said in that depth (the
// texture's colour FiveToEight, narrowed by NarrowChannel), is the value the
// file stored. In 8 bits, c is kept when it is the colour the texture
// unpacks to; in 5 bits, always; in 6 bits, for 32 of the 64 values: 0, 2,
// ..., 34, then 37, 39, 41, 42, 45, 47, ..., 63, which is what a paint
// program that rounds writes for the texture's colours.
constexpr bool KeptInDepth(int c, int bits)
{
    return WidenChannel(NarrowChannel(FiveToEight[EightToFive[c]], bits), bits) == c;
}

inline constexpr int MaxChannelBits = 8;

// ChannelToWord[bits - 1][channel][c]: EightToFive[c] placed where the
// channel goes in a pixel word (red at bit 10, green at bit 5, blue at bit
// 0), with bit 15 set for the values that a channel of that depth does not
// keep (KeptInDepth) and that packing therefore rounds. A colour is exact
// when none of its channels is marked. OR-ing the three entries gives the
// word and the mark at once, so that counting costs the pack loop next to
// nothing.
inline constexpr std::uint16_t RoundedMark = 0x8000;
inline constexpr auto ChannelToWord = [] {
    std::array<std::array<std::array<std::uint16_t, 256>, 3>, MaxChannelBits> tables{};
    for (int bits = 1; bits <= MaxChannelBits; ++bits) {
        for (int c = 0; c < 256; ++c) {
            const int mark = KeptInDepth(c, bits) ? 0 : RoundedMark;
            for (int channel = 0; channel < 3; ++channel) {
                const int word = (EightToFive[c] << (10 - 5 * channel)) | mark;
                tables[bits - 1][channel][c] = static_cast<std::uint16_t>(word);
            }
        }
    }
    return tables;
}();

}  // namespace blok_detail

// Pixel word (blue bits 0-4, green 5-9, red 10-14, bit 15 ignored) to colour
// value 0x00BBGGRR.
inline std::int32_t Rgb555ToColor(std::int16_t word)
{
    // Three lookups in a table of 32 bytes, which stays in the first-level
    // cache, rather than one in a table of every word (128 KiB): the words of
    // a texture come in any order, and most of those lookups missed it.
    using blok_detail::FiveToEight;
    const auto bits = static_cast<std::uint16_t>(word);
    return FiveToEight[(bits >> 10) & 31] | (FiveToEight[(bits >> 5) & 31] << 8) | (FiveToEight[bits & 31] << 16);
}

// Colour value 0x00BBGGRR (bits 24-31 ignored) to pixel word, 0 to 0x7FFF.
inline std::int16_t ColorToRgb555(std::int32_t color)
{
    using blok_detail::EightToFive;
    const auto bits = static_cast<std::uint32_t>(color);
    return static_cast<std::int16_t>((EightToFive[bits & 0xFF] << 10) | (EightToFive[(bits >> 8) & 0xFF] << 5) |
                                     EightToFive[(bits >> 16) & 0xFF]);
}

// Bit 15 of a pixel word in the alpha of a PNG picture. A word without it is
// an opaque pixel, one with it a half-transparent pixel of alpha
// Bit15SetAlpha: far enough from 0 that every editor keeps its colour (many
// drop the colour of a fully transparent pixel), and plain to see. Packing
// reads any other alpha by the nearer of the two: from Bit15Threshold up as
// clear, below it as set.
inline constexpr std::uint8_t Bit15ClearAlpha = 255;
inline constexpr std::uint8_t Bit15SetAlpha = 128;
inline constexpr std::uint8_t Bit15Threshold = 192;

// Reads the header at the stream's position. Empty when the stream does not
// start with the magic (fewer than 4 bytes included): it is no texture file.
// Raises EReadError when the magic is there but the header is cut short.
std::optional<TBlokHeader> ReadBlokHeader(TStream& stream);

// A texture's pixel words as the file stores them, little-endian (see
// LittleEndianWord), so that the payload is read and written whole.
using TPayloadWords = TUninitializedBuffer<std::uint16_t>;

// Reads the Width × Height pixel words after the header. Checks before
// allocating anything: a negative size or a payload over the format's limit
// raises EInvalidGraphic naming fileName; a stream holding fewer bytes than
// the payload raises EReadError.
TPayloadWords ReadBlokPayload(TStream& stream, const TBlokHeader& header, const std::string& fileName);

// The two pixel loops of the conversions, row by row from the top, x inner,
// so that the picture fetches each row once. PayloadToPicture stores the
// Width × Height payload words in a picture already sized to them and returns
// how many of the words have bit 15 set, which the picture cannot keep;
// PictureToPayload writes the picture's pixels to Width × Height words and
// returns how many of them were rounded: whose packed word, said in the depth
// of the channels of the picture's file (TBitmap::ChannelBits), is not the
// colour that file stores (blok_detail::KeptInDepth).
std::int64_t PayloadToPicture(const std::uint16_t* payload, TFBitmap& picture);
std::int64_t PictureToPayload(TFBitmap& picture, std::uint16_t* payload);

// Bit 15 between the payload and the picture's alpha plane, row by row as
// above. Bit15ToAlpha gives the picture an alpha plane that carries the
// payload's bit 15; AlphaToBit15 sets bit 15 of every payload word from the
// picture's alpha (a picture without alpha leaves the words as they are)
// and returns how many pixels had an alpha that is neither value.
void Bit15ToAlpha(const std::uint16_t* payload, TFBitmap& picture);
std::int64_t AlphaToBit15(TFBitmap& picture, std::uint16_t* payload);

// The picture's path for a texture: its full path, "$", param1, "$", param2,
// and ".bmp" or ".png".
std::string PictureFileName(const std::string& texturePath, std::int32_t param1, std::int32_t param2,
                            TPictureFormat format = TPictureFormat::Bmp);

// What a picture's bare name says about its texture.
struct TPictureName {
    std::string TextureName;  // before the first "$"; may be empty
    std::int32_t Param1 = 0;  // between the first and the second "$"
    std::int32_t Param2 = 0;  // between the second "$" and the next "."
};

// Empty when the name lacks the first "$", the second "$" or a "." after it.
// Raises EConvertError for a number text that is no integer; the first number
// is converted before the "." is looked for.
std::optional<TPictureName> ParsePictureName(std::string_view bareName);

// False when the picture of a texture of that bare name does not pack back
// to it: a name holding "$", which ParsePictureName ends at the first "$".
bool PictureNameKeeps(std::string_view textureBareName);

// The line for a file without the texture magic: "<path> is not a BLOK file."
std::string NotBlokFileLine(const std::string& path);

// Unpacking's checks before anything is converted: a texture whose size the
// format cannot hold, or whose picture no file of the format can hold,
// raises EInvalidGraphic naming texturePath ("... is too large to save as a
// BMP file: W x H pixels", "... is too small to save as a PNG file: 0 x H
// pixels"); a stream holding less than the payload raises EReadError. Reads
// nothing.
void CheckTextureUnpackable(TStream& texture, const TBlokHeader& header, const std::string& texturePath,
                            TPictureFormat format = TPictureFormat::Bmp);

// Unpacking's conversion: the payload that follows the header at the
// stream's position, every word converted into a new 24-bit picture to be
// saved in the given format; for PNG, bit 15 goes into an alpha plane when
// any word has it. Raises what CheckTextureUnpackable and ReadBlokPayload
// raise. bit15Words is set to the number of words with bit 15 set, which
// only a PNG picture keeps.
void UnpackTexture(TStream& texture, const TBlokHeader& header, const std::string& texturePath,
                   TPictureFormat format, TFBitmap& picture, std::int64_t& bit15Words);

// A texture made from a picture, in memory, ready to be written.
struct TPackedTexture {
    TBlokHeader Header;
    TPayloadWords Payload;
    std::int64_t InexactPixels = 0;  // colours rounded, in the depth of the picture's file (PictureToPayload)
    std::int32_t MissingRows = 0;    // rows the picture file did not supply, packed black
    std::int64_t OtherAlphaPixels = 0;  // alpha neither Bit15ClearAlpha nor Bit15SetAlpha
};

// Packing's conversion: the picture's pixels as a texture with the size of
// the picture and the two values of its name, bit 15 from its alpha.
TPackedTexture PackPicture(TFBitmap& picture, std::int32_t param1, std::int32_t param2);
// Writes the texture's header and payload to the stream, in two writes.
void WriteTexture(const TPackedTexture& texture, TStream& stream);

// The two conversions between texture files and BMP pictures, one file at a
// time. Each appends at most one line to the output list; errors leave it as
// exceptions. An existing output is replaced, whatever it holds. Each call
// is a batch of one file (texture/BatchEngine), so that a file takes the same
// way here as in every batch.
class TBlokConverter {
public:
    // Texture file to "<path>$<Param1>$<Param2>.bmp" beside it. Appends the
    // picture's bare name, or "<path> is not a BLOK file." and returns false.
    // A texture whose picture no BMP file can hold raises EInvalidGraphic
    // "<path> is too large to save as a BMP file: W x H pixels" before its
    // payload is read.
    bool Unpack(const std::string& path, TStrings& lines);
    // BMP picture to the texture its name names, in the picture's folder.
    // Appends the texture's name before the texture is written; returns false
    // without a line for a name that does not follow the convention.
    bool Pack(const std::string& path, TStrings& lines);

    // The same conversions writing into outputFolder (a path ending in a
    // delimiter, or empty for the working folder) instead of beside the input:
    // the picture as outputFolder + "<bare name>$<Param1>$<Param2>.bmp", the
    // texture as outputFolder + "<texture name>".
    bool Unpack(const std::string& path, const std::string& outputFolder, TStrings& lines);
    bool Pack(const std::string& path, const std::string& outputFolder, TStrings& lines);

    // What the last call warned of; reset when each call starts, so that a
    // front reads it after a call returns.
    const TConversionWarnings& Warnings() const { return FWarnings; }

private:
    bool Convert(TBatchOperation operation, const std::string& path, const std::string& outputFolder,
                 TStrings& lines);

    TConversionWarnings FWarnings;
};
