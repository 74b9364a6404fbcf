/*
 * Keeps a picture's pixels in one TPixelRows value, which sizing builds afresh and loading takes
 * from the PNG or BMP reader. Both finish the new rows before moving them into FRows, so an
 * exception on the way leaves the old picture intact, and both then call StorageReplaced. Loading
 * picks the format by the stream's first bytes, while saving takes it from the caller.
 */
#include "platform/Graphics.h"

#include <array>
#include <cstring>
#include <span>

#include "platform/Bmp.h"
#include "platform/Classes.h"
#include "platform/Png.h"
#include "platform/SysUtils.h"

void TBitmap::SetWidth(std::int32_t width)
{
    // A new width discards the pixels and any alpha plane; the same width keeps both.
    if (width != Width()) Allocate(width, Height());
}

void TBitmap::SetHeight(std::int32_t height)
{
    if (height != Height()) Allocate(Width(), height);
}

// Every format is stored as 24-bit rows, so the storage stays as it is.
void TBitmap::SetPixelFormat(TPixelFormat format) { FPixelFormat = format; }

void TBitmap::Allocate(std::int32_t width, std::int32_t height)
{
    if (width < 0 || height < 0) throw EInvalidGraphicOperation("Invalid picture size");
    // Multiplied in 64 bits, because 65536 × 65536 is 4294967296, more than an int32 holds.
    if (static_cast<std::int64_t>(width) * height > MaxPicturePixels) throw EOutOfResources();

    TPixelRows rows{.Width = width, .Height = height, .Pixels = {}, .Alpha = {}, .MissingRows = 0};
    const std::int64_t stride = rows.Stride();
    rows.Pixels = AllocatePixelBytes(stride * height);
    // Without columns there is no storage to whiten: skipping the rows also
    // spares a 0-wide picture two billion empty steps.
    if (width > 0) {
        const auto pixelBytes = static_cast<std::size_t>(width) * 3;
        for (std::int64_t stored = 0; stored < height; ++stored) {
            std::uint8_t* line = rows.Pixels.data() + stored * stride;
            std::memset(line, 0xFF, pixelBytes);
            // With rows aligned to 4 bytes as in BMP, 5 pixels take 15 bytes and leave 1 to clear
            // here.
            std::memset(line + pixelBytes, 0, static_cast<std::size_t>(stride) - pixelBytes);
        }
    }
    FRows = std::move(rows);
    StorageReplaced();
}

void TBitmap::RaiseScanLineOutOfRange() { throw EInvalidGraphicOperation(SScanLineOutOfRange); }

void TBitmap::SetAlphaPlane(bool present)
{
    if (!present) {
        FRows.Alpha = {};
        return;
    }
    // A plane already there keeps its values rather than turning opaque again.
    if (HasAlpha()) return;
    FRows.Alpha = AllocatePixelBytes(static_cast<std::int64_t>(Width()) * Height());
    std::memset(FRows.Alpha.data(), 0xFF, FRows.Alpha.size());
}

std::uint8_t* TBitmap::AlphaLine(std::int32_t row)
{
    if (row < 0 || row >= FRows.Height) RaiseScanLineOutOfRange();
    if (!HasAlpha()) throw EInvalidGraphicOperation("The picture has no alpha plane");
    return FRows.AlphaRow(row);
}

TPictureFormat PictureFormatOf(TStream& stream)
{
    std::array<std::uint8_t, PngSignature.size()> bytes{};
    const std::int64_t start = stream.Position();
    const std::size_t got = stream.Read(bytes.data(), bytes.size());
    stream.Seek(start);
    // Only the bytes read are compared, so the zeros filling the array never count for a short
    // file.
    return StartsWithPngSignature(std::span(bytes.data(), got)) ? TPictureFormat::Png : TPictureFormat::Bmp;
}

TPicturePreview DecodePicturePreview(TStream& stream, std::int32_t maxSide)
{
    return PictureFormatOf(stream) == TPictureFormat::Png ? DecodePngPreview(stream, maxSide)
                                                          : DecodeBmpPreview(stream, maxSide);
}

void TBitmap::LoadFromFile(const std::string& path)
{
    TFileStream stream(path, fmOpenRead);
    LoadFromStream(stream);
}

void TBitmap::LoadFromStream(TStream& stream)
{
    FRows = PictureFormatOf(stream) == TPictureFormat::Png ? DecodePng(stream) : DecodeBmp(stream);
    FPixelFormat = pf24bit;
    StorageReplaced();
}

void TBitmap::SaveToStream(TStream& stream, TPictureFormat format) const
{
    if (format == TPictureFormat::Png) {
        EncodePng(FRows, stream);
    } else {
        EncodeBmp(FRows, stream);
    }
}

void TBitmap::SaveToFile(const std::string& path) const
{
    // Refused before the file is created, so that nothing is written for it.
    CheckBmpSavable(FRows);
    TFileStream stream(path, fmCreate);
    SaveToStream(stream);
    // Reached only when every write has succeeded; an exception leaves the stream uncommitted.
    stream.Commit();
}
