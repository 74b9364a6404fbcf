#include "texture/Blok.h"

#include <algorithm>
#include <cstring>

#include "platform/Bmp.h"
#include "platform/Classes.h"
#include "platform/LittleEndian.h"
#include "platform/SysUtils.h"
#include "texture/BatchEngine.h"
#include "texture/Fbmp.h"

namespace {

// The header's fields are signed 32-bit integers.
std::int32_t GetField(const std::uint8_t* p) { return static_cast<std::int32_t>(GetLE32(p)); }
void PutField(std::uint8_t* p, std::int32_t value) { PutLE32(p, static_cast<std::uint32_t>(value)); }

// The 32-bit size fields of a BMP file hold a little less than the largest
// texture's picture (1 x 1073741823 pixels take 4 GiB of rows): such a
// texture is refused before its payload is read, not after gigabytes of work.
// A PNG file holds any texture's picture that has pixels, but none 0 pixels
// wide or high, which a BMP saves as an empty file: such a texture is refused
// for PNG, rather than written as an empty file that is no PNG.
void CheckPictureSavable(const TBlokHeader& header, const std::string& path, TPictureFormat format)
{
    CheckTextureSize(header.Width, header.Height, path);
    if (format == TPictureFormat::Bmp && !BmpCanHold(header.Width, header.Height)) {
        throw EInvalidGraphic(path + " is too large to save as a BMP file: " + SizeText(header.Width, header.Height));
    }
    if (format == TPictureFormat::Png && (header.Width == 0 || header.Height == 0)) {
        throw EInvalidGraphic(path + " is too small to save as a PNG file: " + SizeText(header.Width, header.Height));
    }
}

}  // namespace

void CheckTextureSize(std::int32_t width, std::int32_t height, const std::string& what)
{
    if (width < 0 || height < 0) throw EInvalidGraphic(what + " has an invalid size of " + SizeText(width, height));
    if (PayloadSize(width, height) > MaxBlokPayload) {
        throw EInvalidGraphic(what + " is too large for a BLOK file: " + SizeText(width, height));
    }
}

TBlokHeader MakeBlokHeader(std::int32_t width, std::int32_t height, std::int32_t param1, std::int32_t param2)
{
    TBlokHeader header;
    header.Magic = BlokMagic;
    header.Version = BlokVersion;
    header.Width = width;
    header.Height = height;
    header.Param1 = param1;
    header.Param2 = param2;
    return header;
}

std::array<std::uint8_t, BlokHeaderSize> EncodeBlokHeader(const TBlokHeader& header)
{
    std::array<std::uint8_t, BlokHeaderSize> bytes{};
    std::copy(header.Magic.begin(), header.Magic.end(), bytes.begin());  // 0: magic
    PutField(&bytes[4], header.Version);                                 // 4: version
    PutField(&bytes[8], header.Width);                                   // 8: width
    PutField(&bytes[12], header.Height);                                 // 12: height
    PutField(&bytes[16], header.Param1);                                 // 16: param 1
    PutField(&bytes[20], header.Param2);                                 // 20: param 2
    return bytes;
}

TBlokHeader DecodeBlokHeader(const std::array<std::uint8_t, BlokHeaderSize>& bytes)
{
    TBlokHeader header;
    for (std::size_t i = 0; i < header.Magic.size(); ++i) header.Magic[i] = static_cast<char>(bytes[i]);
    header.Version = GetField(&bytes[4]);
    header.Width = GetField(&bytes[8]);
    header.Height = GetField(&bytes[12]);
    header.Param1 = GetField(&bytes[16]);
    header.Param2 = GetField(&bytes[20]);
    return header;
}

std::optional<TBlokHeader> ReadBlokHeader(TStream& stream)
{
    std::array<std::uint8_t, BlokHeaderSize> bytes{};
    const std::size_t got = stream.Read(bytes.data(), bytes.size());
    if (got < BlokMagic.size() || !std::equal(BlokMagic.begin(), BlokMagic.end(), bytes.begin())) return std::nullopt;
    if (got < bytes.size()) throw EReadError();
    return DecodeBlokHeader(bytes);
}

TPayloadWords ReadBlokPayload(TStream& stream, const TBlokHeader& header, const std::string& fileName)
{
    CheckTextureSize(header.Width, header.Height, fileName);
    const std::int64_t size = PayloadSize(header.Width, header.Height);
    if (stream.Remaining() < size) throw EReadError();
    TPayloadWords payload = AllocateUninitialized<std::uint16_t>(PayloadWords(header.Width, header.Height));
    stream.ReadBuffer(payload.data(), static_cast<std::size_t>(size));
    return payload;
}

std::string PictureFileName(const std::string& texturePath, std::int32_t param1, std::int32_t param2,
                            TPictureFormat format)
{
    return texturePath + "$" + IntToStr(param1) + "$" + IntToStr(param2) +
           (format == TPictureFormat::Png ? ".png" : ".bmp");
}

std::optional<TPictureName> ParsePictureName(std::string_view bareName)
{
    const std::size_t first = bareName.find('$');
    if (first == std::string_view::npos) return std::nullopt;
    TPictureName name;
    name.TextureName = std::string(bareName.substr(0, first));

    std::string_view rest = bareName.substr(first + 1);
    const std::size_t second = rest.find('$');
    if (second == std::string_view::npos) return std::nullopt;
    name.Param1 = StrToInt(rest.substr(0, second));

    rest.remove_prefix(second + 1);
    const std::size_t dot = rest.find('.');
    if (dot == std::string_view::npos) return std::nullopt;
    name.Param2 = StrToInt(rest.substr(0, dot));
    return name;
}

bool PictureNameKeeps(std::string_view textureBareName) { return textureBareName.find('$') == std::string_view::npos; }

namespace {

// A picture without columns has no pixels, however many rows it claims: its
// rows are not walked, or two billion of them would be.
std::int32_t RowsToWalk(const TFBitmap& picture) { return picture.Width() == 0 ? 0 : picture.Height(); }

}  // namespace

std::int64_t PayloadToPicture(const std::uint16_t* payload, TFBitmap& picture)
{
    const std::int32_t width = picture.Width();
    const std::int32_t rows = RowsToWalk(picture);
    const std::uint16_t* word = payload;
    std::int64_t bit15 = 0;
    for (std::int32_t y = 0; y < rows; ++y) {
        std::uint8_t* pixel = picture.ScanLine(y);
        for (std::int32_t x = 0; x < width; ++x, ++word, pixel += 3) {
            const std::uint16_t value = LittleEndianWord(*word);
            bit15 += value >> 15;
            TFBitmap::StoreColor(pixel, Rgb555ToColor(static_cast<std::int16_t>(value)));
        }
    }
    return bit15;
}

// The words are stored as 16-bit values rather than byte by byte: a byte store
// may alias anything, which would make the compiler reload the picture's
// fields for every pixel.
std::int64_t PictureToPayload(TFBitmap& picture, std::uint16_t* payload)
{
    // ColorToRgb555 with the rounded channels marked, in the depth of each
    // channel of the picture's file: the same words, and the count on the side.
    using blok_detail::ChannelToWord;
    using blok_detail::MaxChannelBits;
    using blok_detail::RoundedMark;
    const auto& depths = picture.ChannelBits();
    const auto tables = [&](std::size_t channel) -> const auto& {
        return ChannelToWord[std::clamp<int>(depths[channel], 1, MaxChannelBits) - 1][channel];
    };
    const auto& red = tables(0);
    const auto& green = tables(1);
    const auto& blue = tables(2);
    const auto marked = [&](std::uint32_t color) {
        return red[color & 0xFF] | green[(color >> 8) & 0xFF] | blue[(color >> 16) & 0xFF];
    };
    const std::int32_t width = picture.Width();
    const std::int32_t rows = RowsToWalk(picture);
    std::uint16_t* word = payload;
    std::int64_t rounded = 0;
    for (std::int32_t y = 0; y < rows; ++y) {
        // The marks of a row are gathered with one OR per pixel; only a row
        // that has any is walked again to count them, so that an exact
        // picture, the common case, pays next to nothing.
        const std::uint8_t* row = picture.ScanLine(y);
        const auto markedAt = [&](std::int32_t x) {
            return marked(static_cast<std::uint32_t>(TFBitmap::LoadColor(row + 3 * std::int64_t{x})));
        };
        unsigned marks = 0;
        for (std::int32_t x = 0; x < width; ++x, ++word) {
            const unsigned value = markedAt(x);
            marks |= value;
            *word = LittleEndianWord(static_cast<std::uint16_t>(value & 0x7FFF));
        }
        if ((marks & RoundedMark) == 0) continue;
        for (std::int32_t x = 0; x < width; ++x) rounded += (markedAt(x) & RoundedMark) != 0;
    }
    return rounded;
}

void Bit15ToAlpha(const std::uint16_t* payload, TFBitmap& picture)
{
    picture.SetAlphaPlane(true);
    const std::int32_t width = picture.Width();
    const std::int32_t rows = RowsToWalk(picture);
    const std::uint16_t* word = payload;
    for (std::int32_t y = 0; y < rows; ++y) {
        std::uint8_t* alpha = picture.AlphaLine(y);
        for (std::int32_t x = 0; x < width; ++x, ++word) {
            alpha[x] = (LittleEndianWord(*word) & 0x8000) != 0 ? Bit15SetAlpha : Bit15ClearAlpha;
        }
    }
}

std::int64_t AlphaToBit15(TFBitmap& picture, std::uint16_t* payload)
{
    if (!picture.HasAlpha()) return 0;
    const std::int32_t width = picture.Width();
    const std::int32_t rows = RowsToWalk(picture);
    std::uint16_t* word = payload;
    std::int64_t other = 0;
    for (std::int32_t y = 0; y < rows; ++y) {
        const std::uint8_t* alpha = picture.AlphaLine(y);
        for (std::int32_t x = 0; x < width; ++x, ++word) {
            const std::uint8_t a = alpha[x];
            other += a != Bit15ClearAlpha && a != Bit15SetAlpha;
            if (a < Bit15Threshold) {
                *word = LittleEndianWord(static_cast<std::uint16_t>(LittleEndianWord(*word) | 0x8000));
            }
        }
    }
    return other;
}

std::string NotBlokFileLine(const std::string& path) { return path + " is not a BLOK file."; }

void CheckTextureUnpackable(TStream& texture, const TBlokHeader& header, const std::string& texturePath,
                            TPictureFormat format)
{
    CheckPictureSavable(header, texturePath, format);
    if (texture.Remaining() < PayloadSize(header.Width, header.Height)) throw EReadError();
}

void UnpackTexture(TStream& texture, const TBlokHeader& header, const std::string& texturePath,
                   TPictureFormat format, TFBitmap& picture, std::int64_t& bit15Words)
{
    CheckPictureSavable(header, texturePath, format);
    const TPayloadWords payload = ReadBlokPayload(texture, header, texturePath);
    picture.SetWidth(header.Width);
    picture.SetHeight(header.Height);
    picture.SetPixelFormat(pf24bit);
    bit15Words = PayloadToPicture(payload.data(), picture);
    // A texture without bit 15 gives an RGB picture.
    if (format == TPictureFormat::Png && bit15Words != 0) Bit15ToAlpha(payload.data(), picture);
}

TPackedTexture PackPicture(TFBitmap& picture, std::int32_t param1, std::int32_t param2)
{
    const std::int32_t height = picture.Height();
    const std::int32_t width = picture.Width();
    TPackedTexture texture;
    texture.Header = MakeBlokHeader(width, height, param1, param2);
    // A loaded picture never exceeds MaxPicturePixels, which a texture holds
    // (see the static_assert beside MaxBlokPayload).
    texture.Payload = AllocateUninitialized<std::uint16_t>(PayloadWords(width, height));
    texture.InexactPixels = PictureToPayload(picture, texture.Payload.data());
    texture.OtherAlphaPixels = AlphaToBit15(picture, texture.Payload.data());
    texture.MissingRows = picture.MissingRows();
    return texture;
}

void WriteTexture(const TPackedTexture& texture, TStream& stream)
{
    const auto headerBytes = EncodeBlokHeader(texture.Header);
    stream.WriteBuffer(headerBytes.data(), headerBytes.size());
    stream.WriteBuffer(texture.Payload.data(),
                       static_cast<std::size_t>(PayloadSize(texture.Header.Width, texture.Header.Height)));
}

namespace {

// The converter's output list as a batch's observer: the line of a written
// file (Pack's before its texture is written, Unpack's after its picture is
// saved) or of a file without the magic; errors leave the call.
class TConverterLines final : public TBatchObserver {
public:
    explicit TConverterLines(TStrings& lines) : FLines(lines) {}

    void Writing(const TBatchFile&, const TBatchPlan& plan) override
    {
        if (plan.Operation == TBatchOperation::Pack) FLines.Add(ExtractFileName(plan.OutputPath));
    }

    void FileDone(const TBatchFile& file, const TFileReport& report) override
    {
        Report = report;
        if (report.Outcome == TFileOutcome::NotTexture) FLines.Add(NotBlokFileLine(file.Path));
        if (report.Outcome == TFileOutcome::Written && report.Plan.Operation == TBatchOperation::Unpack) {
            FLines.Add(ExtractFileName(report.Plan.OutputPath));
        }
    }

    TFileReport Report;

private:
    TStrings& FLines;
};

}  // namespace

bool TBlokConverter::Unpack(const std::string& path, TStrings& lines) { return Unpack(path, ExtractFilePath(path), lines); }

bool TBlokConverter::Pack(const std::string& path, TStrings& lines) { return Pack(path, ExtractFilePath(path), lines); }

bool TBlokConverter::Unpack(const std::string& path, const std::string& outputFolder, TStrings& lines)
{
    return Convert(TBatchOperation::Unpack, path, outputFolder, lines);
}

bool TBlokConverter::Pack(const std::string& path, const std::string& outputFolder, TStrings& lines)
{
    return Convert(TBatchOperation::Pack, path, outputFolder, lines);
}

bool TBlokConverter::Convert(TBatchOperation operation, const std::string& path, const std::string& outputFolder,
                             TStrings& lines)
{
    FWarnings = {};
    TBatchSettings settings;
    settings.Operation = operation;
    settings.Policy.Force = true;
    TConverterLines observer(lines);
    RunBatch({TBatchFile{path, outputFolder, true, {}}}, settings, observer);
    FWarnings = observer.Report.Warnings;
    return observer.Report.Outcome == TFileOutcome::Written;
}
