// Any bytes handed to the PNG reader either give a picture whose storage
// matches its size, with an alpha plane of one byte a pixel or none, or
// raise one of our errors. Anything else escaping, or a sanitizer report, is
// a finding.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "platform/Classes.h"
#include "platform/PixelBuffer.h"
#include "platform/Png.h"
#include "platform/SysUtils.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    TMemoryStream stream({data, size});
    try {
        const TPixelRows picture = DecodePng(stream);
        const std::int64_t pixels = static_cast<std::int64_t>(picture.Width) * picture.Height;
        if (picture.Width <= 0 || picture.Height <= 0 || pixels > MaxPicturePixels ||
            picture.Pixels.size() != static_cast<std::size_t>(BytesPerScanLine(picture.Width, 24) * picture.Height) ||
            (picture.HasAlpha() && picture.Alpha.size() != static_cast<std::size_t>(pixels))) {
            std::abort();
        }
    } catch (const Exception&) {
    }
    return 0;
}
