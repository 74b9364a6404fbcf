// Any bytes handed to the BMP reader either give a picture whose storage
// matches its size, or raise one of our errors. Anything else escaping,
// or a sanitizer report, is a finding.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "platform/Bmp.h"
#include "platform/Classes.h"
#include "platform/PixelBuffer.h"
#include "platform/SysUtils.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    TMemoryStream stream({data, size});
    try {
        const TPixelRows picture = DecodeBmp(stream);
        const std::int64_t pixels = static_cast<std::int64_t>(picture.Width) * picture.Height;
        if (picture.Width < 0 || picture.Height < 0 || pixels > MaxPicturePixels ||
            picture.Pixels.size() != static_cast<std::size_t>(BytesPerScanLine(picture.Width, 24) * picture.Height)) {
            std::abort();
        }
    } catch (const Exception&) {
    }
    return 0;
}
