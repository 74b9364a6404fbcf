#include "ui/TextureThumbnail.h"

#include <algorithm>
#include <cstdint>
#include <new>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "platform/Classes.h"
#include "platform/LittleEndian.h"
#include "platform/SysUtils.h"
#include "texture/Blok.h"

namespace {

// The longest stretch of a sampled row read in one go, in words.
constexpr std::int64_t ChunkWords = 64 * 1024;
// The smallest gap between sampled pixels of a row that is skipped rather
// than read through: below a page the system fetches the skipped bytes anyway.
constexpr std::int64_t SkipWords = 2 * 1024;

// Checks the header's size before anything is allocated for it: the texture
// rules refuse a size no texture can have; a preview also needs pixels, and a
// file that holds them all.
void CheckPreviewSize(const TBlokHeader& header, TStream& file)
{
    CheckTextureSize(header.Width, header.Height, "the texture");
    if (header.Width == 0 || header.Height == 0) {
        throw EInvalidGraphic("no pixels: " + SizeText(header.Width, header.Height));
    }
    const std::int64_t needed = PayloadSize(header.Width, header.Height);
    if (file.Remaining() < needed) {
        throw EReadError("cut short: its pixels need " + CountText(needed, "byte", "bytes") +
                         " after the header, it holds " + std::to_string(file.Remaining()));
    }
}

QRgb ToQRgb(std::uint16_t word)
{
    const std::int32_t color = Rgb555ToColor(static_cast<std::int16_t>(word));  // 0x00BBGGRR
    return qRgb(color & 0xFF, (color >> 8) & 0xFF, (color >> 16) & 0xFF);
}

// The pixels at the sampled columns of the row whose first word is at offset
// in the file. Sampled columns close together are read as one stretch of the
// row, and the stream skips the gaps between stretches.
void ReadSampledRow(TStream& file, std::int64_t offset, std::span<const std::int64_t> sourceColumn,
                    std::vector<std::uint16_t>& words, QRgb* line)
{
    std::size_t first = 0;
    while (first < sourceColumn.size()) {
        std::size_t last = first;
        while (last + 1 < sourceColumn.size() && sourceColumn[last + 1] - sourceColumn[last] < SkipWords &&
               sourceColumn[last + 1] - sourceColumn[first] < ChunkWords) {
            ++last;
        }
        const std::int64_t start = offset + sourceColumn[first] * 2;
        if (file.Position() != start) file.Seek(start);
        file.ReadBuffer(words.data(), static_cast<std::size_t>(sourceColumn[last] - sourceColumn[first] + 1) * 2);
        for (std::size_t column = first; column <= last; ++column) {
            const auto index = static_cast<std::size_t>(sourceColumn[column] - sourceColumn[first]);
            line[column] = ToQRgb(LittleEndianWord(words[index]));
        }
        first = last + 1;
    }
}

// The pixels at the sampled rows and columns of a texture whose payload starts
// at the stream's position: only the sampled rows are read, so that a
// preview of a texture of gigabytes reads a few megabytes of it. A texture
// within the preview's size has every row and column sampled: it is read
// front to back, a row at a time.
void ReadSampledPixels(TStream& file, std::int64_t width, std::int64_t height, QImage& preview)
{
    const int columns = preview.width();
    const int rows = preview.height();
    std::vector<std::int64_t> sourceColumn(static_cast<std::size_t>(columns));
    for (int column = 0; column < columns; ++column) sourceColumn[column] = column * width / columns;
    std::vector<std::uint16_t> words(static_cast<std::size_t>(std::min(width, ChunkWords)));
    const std::int64_t payloadStart = file.Position();
    for (int row = 0; row < rows; ++row) {
        const std::int64_t sourceRow = row * height / rows;
        ReadSampledRow(file, payloadStart + sourceRow * width * 2, sourceColumn, words,
                       reinterpret_cast<QRgb*>(preview.scanLine(row)));
    }
}

// The size of a picture of width x height brought within side x side pixels
// without changing its shape: the longer side becomes side and the shorter
// the proportional number, rounded, never less than a pixel. One rule for the
// preview and for the thumbnail, so that both sample the same proportions.
QSize FitWithin(std::int64_t width, std::int64_t height, int side)
{
    const std::int64_t longer = std::max(width, height);
    if (longer <= side) return {static_cast<int>(width), static_cast<int>(height)};
    const auto proportional = [&](std::int64_t length) {
        return static_cast<int>(std::max<std::int64_t>(1, (length * side + longer / 2) / longer));
    };
    return {proportional(width), proportional(height)};
}

struct TPreview {
    std::int32_t Width = 0;  // the texture's own size
    std::int32_t Height = 0;
    QImage Picture;
};

TPreview ReadPreview(TStream& file, int maxSide)
{
    std::optional<TBlokHeader> header;
    try {
        header = ReadBlokHeader(file);
    } catch (const EReadError&) {
        throw EReadError("cut short: the header needs " + std::to_string(BlokHeaderSize) + " bytes");
    }
    if (!header) throw EInvalidGraphic("not a BLOK texture");
    CheckPreviewSize(*header, file);

    QImage picture(FitWithin(header->Width, header->Height, maxSide), QImage::Format_RGB32);
    if (picture.isNull()) throw std::bad_alloc();
    ReadSampledPixels(file, header->Width, header->Height, picture);
    return {header->Width, header->Height, std::move(picture)};
}

}  // namespace

QImage ReadTexturePreview(TStream& file, int maxSide) { return ReadPreview(file, maxSide).Picture; }

QImage ReadTexturePreview(const std::string& path, int maxSide)
{
    TFileStream file(path, fmOpenRead);
    return ReadTexturePreview(file, maxSide);
}

QImage TextureThumbnail(const std::string& path, int size)
{
    TFileStream file(path, fmOpenRead);
    const TPreview preview = ReadPreview(file, MaxPreviewSide);
    // The thumbnail's size comes from the texture's own, not from the
    // preview's already rounded one.
    const QSize fit = FitWithin(preview.Width, preview.Height, size);
    if (fit == preview.Picture.size()) return preview.Picture;
    return preview.Picture.scaled(fit, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}
