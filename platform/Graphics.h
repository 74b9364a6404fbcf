// Pictures: the 24-bit bitmap with row access, loaded from and saved to BMP
// files through the BMP reader and writer of platform/Bmp.h.
#pragma once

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

// A picture of Width × Height pixels, 3 bytes each (blue, green, red), rows
// numbered from 0 at the top. The rows are stored bottom row first, as a BMP
// file holds them, so that saving writes the storage as it is. A new or
// resized picture is white; padding bytes at the end of each row are 0.
// Pictures loaded from files of any depth or compression are converted to
// this form.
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
    // How many rows ScanLine has handed out over the picture's life.
    std::uint64_t ScanLineFetches() const { return FScanLineFetches; }

    // A failed load leaves the picture as it was.
    void LoadFromFile(const std::string& path) override;
    void LoadFromStream(TStream& stream);
    // An uncompressed 24-bit BMP, bottom row first; 0 bytes for an empty picture.
    void SaveToFile(const std::string& path) const override;
    void SaveToStream(TStream& stream) const;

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
