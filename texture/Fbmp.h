// The picture through which both conversions move pixels one at a time.
#pragma once

#include <cstdint>

#include "platform/Graphics.h"

// A 24-bit picture with pixel access by colour value 0x00BBGGRR. It remembers
// the row it touched last, so that a sweep along a row fetches that row once.
// A position outside the picture is no error: reading gives -1, writing
// does nothing, and neither touches the remembered row.
class TFBitmap : public TBitmap {
public:
    TFBitmap() = default;
    ~TFBitmap() override = default;

    std::int32_t ReadPixel(std::int32_t x, std::int32_t y)
    {
        if (!Contains(x, y)) return -1;
        return LoadColor(CachedLine(y) + 3 * static_cast<std::int64_t>(x));
    }

    void WritePixel(std::int32_t x, std::int32_t y, std::int32_t color)
    {
        if (!Contains(x, y)) return;
        StoreColor(CachedLine(y) + 3 * static_cast<std::int64_t>(x), color);
    }

    // The colour value of the stored pixel at p (blue, green, red), and the
    // other way: for a loop that walks a row from ScanLine itself, which a
    // loop over a whole picture does so that the compiler need not reload the
    // picture's fields after every byte stored.
    static std::int32_t LoadColor(const std::uint8_t* p) { return p[2] | (p[1] << 8) | (p[0] << 16); }
    static void StoreColor(std::uint8_t* p, std::int32_t color)
    {
        const auto bits = static_cast<std::uint32_t>(color);
        p[0] = static_cast<std::uint8_t>(bits >> 16);
        p[1] = static_cast<std::uint8_t>(bits >> 8);
        p[2] = static_cast<std::uint8_t>(bits);
    }

    const std::uint8_t* CachedLinePointer() const { return FCachedLine; }
    std::int32_t CachedRow() const { return FCachedRow; }

protected:
    // A resize or a load replaces the storage: the row pointer would dangle,
    // so it is forgotten. A change of format keeps the storage and the row.
    void StorageReplaced() override
    {
        FCachedLine = nullptr;
        FCachedRow = 0;
    }

private:
    bool Contains(std::int32_t x, std::int32_t y) const { return x >= 0 && y >= 0 && x < Width() && y < Height(); }

    std::uint8_t* CachedLine(std::int32_t y)
    {
        if (FCachedLine == nullptr || y != FCachedRow) {
            FCachedRow = y;
            FCachedLine = ScanLine(y);
        }
        return FCachedLine;
    }

    std::uint8_t* FCachedLine = nullptr;
    std::int32_t FCachedRow = 0;
};
