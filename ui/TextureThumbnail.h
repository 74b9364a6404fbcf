// Texture files as small pictures, for the file manager's thumbnails. Reads
// with the conversion code's header reader and colour table; Qt only holds
// and scales the picture.
#pragma once

#include <string>

#include <QImage>

class TStream;

// The most pixels on each side of the picture decoded from a texture: a
// bigger texture is sampled (every n-th row and column), so that memory stays
// a few megabytes whatever size the header claims.
inline constexpr int MaxPreviewSide = 1024;
// The largest thumbnail drawn: freedesktop's largest size.
inline constexpr int MaxThumbnailSize = 1024;

// The texture's picture, every pixel when it is at most maxSide on each side,
// otherwise rows and columns picked at even steps so that neither side
// exceeds maxSide. Raises Exception for a file that cannot be read, is no
// texture, has no pixels, an impossible size or a payload cut short (the
// message says what is wrong; opening errors name the file, the others leave
// that to the caller); the size is checked before anything is allocated.
QImage ReadTexturePreview(const std::string& path, int maxSide = MaxPreviewSide);
// The same for a texture that starts at the stream's position. A sampled
// texture is read only at its sampled rows, moving the stream over the rest.
QImage ReadTexturePreview(TStream& file, int maxSide = MaxPreviewSide);

// The texture's picture scaled down (smoothly, keeping its aspect ratio) to
// fit size x size; a smaller picture is kept as it is.
QImage TextureThumbnail(const std::string& path, int size);
