/*
 * Fills a TTextureFile from a stream's header and whatever payload follows it, the path overload
 * only opening the file first, and packs a loaded picture into words held in memory.
 */
#include "texture/TextureFile.h"

#include <algorithm>
#include <utility>

#include "platform/Classes.h"
#include "texture/Fbmp.h"

TTextureFile ReadTextureFile(const std::string& path)
{
    TFileStream file(path, fmOpenRead);
    return ReadTextureFile(file, path);
}

TTextureFile ReadTextureFile(TStream& file, const std::string& path)
{
    TTextureFile texture;
    texture.Header = ReadBlokHeader(file);
    // Without the magic Surplus stays 0 and Complete() gives true, so a caller must test Header
    // first.
    if (!texture.Header) return texture;
    CheckTextureSize(texture.Header->Width, texture.Header->Height, path);
    const std::int64_t expected = PayloadSize(texture.Header->Width, texture.Header->Height);
    const std::int64_t present = file.Remaining();
    // Never more words than the file holds, so that a header cannot make this
    // reserve more memory than the file's own size.
    const std::int64_t words = std::min(expected, present) / 2;
    texture.Payload = AllocateUninitialized<std::uint16_t>(words);
    file.ReadBuffer(texture.Payload.data(), static_cast<std::size_t>(words * 2));
    // Counted in bytes: a 4 × 2 texture expects 16, so 11 present give 5 words and a Surplus of
    // -5.
    texture.Surplus = present - expected;
    return texture;
}

TPackedPicture PackPictureInMemory(const std::string& picturePath)
{
    TFBitmap picture;
    picture.LoadFromFile(picturePath);
    TPackedTexture texture = PackPicture(picture, 0, 0);
    return {texture.Header.Width, texture.Header.Height, std::move(texture.Payload)};
}
