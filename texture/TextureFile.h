// Texture files read as they are, without converting anything, and pictures
// packed without writing anything: for comparing and describing them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "texture/Blok.h"

class TStream;

// A texture file as it is, for comparing and describing: its header, or none
// when it lacks the magic, and as much of its payload as it holds.
struct TTextureFile {
    std::optional<TBlokHeader> Header;
    TPayloadWords Payload;  // min(Width × Height, bytes present / 2) words
    // The bytes after the header beyond what its size calls for: negative
    // when the payload is cut short, positive when bytes trail it.
    std::int64_t Surplus = 0;

    bool Complete() const { return Surplus >= 0; }
};

// Reads a texture file without converting anything. Raises EFOpenError when it
// cannot be opened, EReadError for a header cut short and EInvalidGraphic for
// a negative or oversized size.
TTextureFile ReadTextureFile(const std::string& path);
// The same from an opened file at its start; path names it in messages.
TTextureFile ReadTextureFile(TStream& file, const std::string& path);

// A picture packed in memory: what packing it would write as its texture's
// size and payload.
struct TPackedPicture {
    std::int32_t Width = 0;
    std::int32_t Height = 0;
    TPayloadWords Payload;  // Width × Height words, as a texture file stores them
};

// Loads the picture, a BMP or a PNG file, and packs its pixels as
// TBlokConverter::Pack does: rows the file lacks as black, bit 15 from its
// alpha. Raises what loading the picture raises: EFOpenError when it cannot
// be opened, EReadError for a file that ends inside its headers,
// EInvalidGraphic for data that is no usable BMP or PNG, and EOutOfResources
// when its pixels do not fit in memory.
TPackedPicture PackPictureInMemory(const std::string& picturePath);
