// Texture files as small pictures, for the file manager's thumbnails. Reads
// with the conversion code's header reader and colour table; Qt only holds
// and scales the picture.
#pragma once

#include <string>

#include <QImage>

class TStream;

// The most pixels on each side of the picture decoded from a texture: a
// bigger texture is sampled (rows and columns at even steps), so that memory
// stays a few megabytes whatever size the header claims.
inline constexpr int MaxPreviewSide = 1024;
// The largest thumbnail drawn: freedesktop's largest size.
inline constexpr int MaxThumbnailSize = 1024;

// The texture's picture, every pixel when it is at most maxSide (> 0) on each
// side. A bigger texture keeps its shape: its longer side is sampled at
// maxSide pixels and its shorter side at the proportional number, rounded and
// at least 1, rows and columns picked at even steps (row r of a preview of n
// rows is the texture's row r * Height / n, and the same for columns).
// Raises Exception for a file that cannot be read, is no
// texture, has no pixels, an impossible size or a payload cut short (the
// message says what is wrong; opening errors name the file, the others leave
// that to the caller); the size is checked before anything is allocated.
QImage ReadTexturePreview(const std::string& path, int maxSide = MaxPreviewSide);
// The same for a texture that starts at the stream's position. A sampled
// texture is read only at its sampled rows, moving the stream over the rest.
QImage ReadTexturePreview(TStream& file, int maxSide = MaxPreviewSide);

// The texture's picture scaled down smoothly to fit size x size, keeping the
// texture's shape: the longer side is size pixels, the shorter the
// proportional number of the texture's own size, rounded and at least 1. A
// texture within size x size is kept as it is. Raises as ReadTexturePreview.
QImage TextureThumbnail(const std::string& path, int size);
