#include "ui/TextureThumbnail.h"

#include <algorithm>
#include <cstdint>
#include <new>
#include <optional>
#include <vector>

#include "platform/Classes.h"
#include "platform/LittleEndian.h"
#include "platform/SysUtils.h"
#include "texture/Blok.h"

namespace {

// Words read from the file at a time while looking for the sampled pixels.
constexpr std::int64_t ChunkWords = 64 * 1024;

std::string SizeText(std::int64_t width, std::int64_t height)
{
    return std::to_string(width) + " x " + std::to_string(height) + " pixels";
}

// Checks the header's size against the format and the file before anything
// is allocated for it.
void CheckPreviewSize(const TBlokHeader& header, TStream& file)
{
    const std::int64_t width = header.Width;
    const std::int64_t height = header.Height;
    if (width < 0 || height < 0) throw EInvalidGraphic("invalid size of " + SizeText(width, height));
    if (width * height * 2 > MaxBlokPayload) {
        throw EInvalidGraphic("too large for a BLOK file: " + SizeText(width, height));
    }
    if (width == 0 || height == 0) throw EInvalidGraphic("no pixels: " + SizeText(width, height));
    if (file.Remaining() < width * height * 2) {
        throw EReadError("cut short: its pixels need " + std::to_string(width * height * 2) +
                         " bytes after the header, it holds " + std::to_string(file.Remaining()));
    }
}

// The payload read front to back in chunks of words, handing out the word at
// any index not before the last one asked for.
class TWordReader {
public:
    explicit TWordReader(TStream& file, std::int64_t words)
        : FFile(file), FWords(words), FChunk(static_cast<std::size_t>(std::min(words, ChunkWords)))
    {
    }

    std::uint16_t At(std::int64_t index)
    {
        while (index >= FStart + FLoaded) {
            FStart += FLoaded;
            FLoaded = std::min<std::int64_t>(static_cast<std::int64_t>(FChunk.size()), FWords - FStart);
            FFile.ReadBuffer(FChunk.data(), static_cast<std::size_t>(FLoaded) * 2);
        }
        return LittleEndianWord(FChunk[static_cast<std::size_t>(index - FStart)]);
    }

private:
    TStream& FFile;
    std::int64_t FWords;
    std::vector<std::uint16_t> FChunk;
    std::int64_t FStart = 0;
    std::int64_t FLoaded = 0;
};

QRgb ToQRgb(std::uint16_t word)
{
    const std::int32_t color = Rgb555ToColor(static_cast<std::int16_t>(word));  // 0x00BBGGRR
    return qRgb(color & 0xFF, (color >> 8) & 0xFF, (color >> 16) & 0xFF);
}

}  // namespace

QImage ReadTexturePreview(const std::string& path, int maxSide)
{
    TFileStream file(path, fmOpenRead);
    std::optional<TBlokHeader> header;
    try {
        header = ReadBlokHeader(file);
    } catch (const EReadError&) {
        throw EReadError("cut short: the header needs " + std::to_string(BlokHeaderSize) + " bytes");
    }
    if (!header) throw EInvalidGraphic("not a BLOK texture");
    CheckPreviewSize(*header, file);

    const std::int64_t width = header->Width;
    const std::int64_t height = header->Height;
    const int columns = static_cast<int>(std::min<std::int64_t>(width, maxSide));
    const int rows = static_cast<int>(std::min<std::int64_t>(height, maxSide));
    QImage preview(columns, rows, QImage::Format_RGB32);
    if (preview.isNull()) throw std::bad_alloc();

    std::vector<std::int64_t> sourceColumn(static_cast<std::size_t>(columns));
    for (int column = 0; column < columns; ++column) sourceColumn[column] = column * width / columns;
    TWordReader words(file, width * height);
    for (int row = 0; row < rows; ++row) {
        const std::int64_t rowStart = row * height / rows * width;
        auto* line = reinterpret_cast<QRgb*>(preview.scanLine(row));
        for (int column = 0; column < columns; ++column) line[column] = ToQRgb(words.At(rowStart + sourceColumn[column]));
    }
    return preview;
}

QImage TextureThumbnail(const std::string& path, int size)
{
    const QImage preview = ReadTexturePreview(path);
    if (preview.width() <= size && preview.height() <= size) return preview;
    return preview.scaled(size, size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}
