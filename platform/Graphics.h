// Pictures: the 24-bit bitmap with row access, loaded from BMP and PNG files
// by their content and saved as either, through the readers and writers of
// platform/Bmp.h and platform/Png.h.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "platform/PixelBuffer.h"

class TStream;

class TGraphic {
public:
    virtual ~TGraphic() = default;
    virtual void LoadFromFile(const std::string& path) = 0;
    virtual void SaveToFile(const std::string& path) const = 0;
};

// pfDevice is the state of a new picture; every picture stores 24-bit pixels.
enum TPixelFormat { pfDevice, pf24bit };

// The file formats of pictures.
enum class TPictureFormat { Bmp, Png };

// The format of the picture file whose bytes start at the stream's position,
// by its content: PNG when they start with the PNG signature, BMP otherwise
// (the BMP reader says what is wrong with a file that is neither). The
// position is left where it was.
TPictureFormat PictureFormatOf(TStream& stream);

// A preview of the picture file at the stream's position, by its content:
// DecodeBmpPreview or DecodePngPreview, with their errors.
TPicturePreview DecodePicturePreview(TStream& stream, std::int32_t maxSide);

// A picture of Width × Height pixels, 3 bytes each (blue, green, red), rows
// numbered from 0 at the top. The rows are stored bottom row first, as a BMP
// file holds them, so that saving writes the storage as it is. A new or
// resized picture is white; padding bytes at the end of each row are 0.
// Pictures loaded from files of any depth or compression are converted to
// this form. A picture may carry an alpha plane beside its colours (one byte
// a pixel, 255 opaque): one loaded from a PNG file with alpha has it, and a
// PNG saved from a picture that has it is RGBA. A BMP file ignores it.
class TBitmap : public TGraphic {
public:
    TBitmap() = default;
    TBitmap(const TBitmap&) = delete;
    TBitmap& operator=(const TBitmap&) = delete;

    std::int32_t Width() const { return FRows.Width; }
    std::int32_t Height() const { return FRows.Height; }
    TPixelFormat PixelFormat() const { return FPixelFormat; }
    // Rows that the file loaded last did not supply in full (black, wholly
    // or in part); 0 for a picture that was sized rather than loaded.
    std::int32_t MissingRows() const { return FRows.MissingRows; }
    // The bits of the red, green and blue channels in the file loaded last
    // (TPixelRows::ChannelBits); 8, 8, 8 for a picture that was sized rather
    // than loaded. Pixels written since are not held to them.
    const std::array<std::uint8_t, 3>& ChannelBits() const { return FRows.ChannelBits; }
    // Raise EInvalidGraphicOperation for a negative size and EOutOfResources
    // when the storage cannot be had.
    void SetWidth(std::int32_t width);
    void SetHeight(std::int32_t height);
    void SetPixelFormat(TPixelFormat format);

    // First byte of row `row` (0 = top). Raises EInvalidGraphicOperation
    // "Scan line index out of range" outside 0 to Height - 1.
    // Inline, so that a pixel loop calling it sees what it changes and keeps
    // the picture's fields in registers.
    std::uint8_t* ScanLine(std::int32_t row)
    {
        if (row < 0 || row >= FRows.Height) RaiseScanLineOutOfRange();
        ++FScanLineFetches;
        return FRows.Row(row);
    }
    std::int64_t RowStride() const { return FRows.Stride(); }

    bool HasAlpha() const { return FRows.HasAlpha(); }
    // Gives the picture an alpha plane, every pixel opaque, or takes it away.
    // Raises EOutOfResources when the plane cannot be had.
    void SetAlphaPlane(bool present);
    // First alpha byte of row `row` (0 = top). Raises EInvalidGraphicOperation
    // "Scan line index out of range" outside 0 to Height - 1, and "The
    // picture has no alpha plane" without one.
    std::uint8_t* AlphaLine(std::int32_t row);
    // How many rows ScanLine has handed out over the picture's life.
    std::uint64_t ScanLineFetches() const { return FScanLineFetches; }

    // A BMP or a PNG file, by its content (PictureFormatOf). A failed load
    // leaves the picture as it was.
    void LoadFromFile(const std::string& path) override;
    void LoadFromStream(TStream& stream);
    // An uncompressed 24-bit BMP, bottom row first; 0 bytes for an empty picture.
    void SaveToFile(const std::string& path) const override;
    // A BMP file as SaveToFile writes it, or a PNG file as EncodePng writes it.
    void SaveToStream(TStream& stream, TPictureFormat format = TPictureFormat::Bmp) const;

protected:
    // Called whenever the pixel storage is replaced, so that a subclass can
    // forget pointers into the old storage.
    virtual void StorageReplaced() {}

private:
    [[noreturn]] static void RaiseScanLineOutOfRange();
    void Allocate(std::int32_t width, std::int32_t height);

    TPixelRows FRows;
    TPixelFormat FPixelFormat = pfDevice;
    std::uint64_t FScanLineFetches = 0;
};
