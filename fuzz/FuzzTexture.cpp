// Any bytes read as a texture file either give a payload of exactly
// Width × Height words or raise one of our errors. A small texture is then
// taken the whole way of an unpack and a pack in memory: every pixel word must
// come back with bit 15 cleared.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "platform/Classes.h"
#include "platform/LittleEndian.h"
#include "platform/SysUtils.h"
#include "texture/Blok.h"
#include "texture/Fbmp.h"

namespace {

// Above this many pixels (or rows) only the reader is exercised: sizing and
// saving a picture is plain memory traffic that would slow the search down.
constexpr std::int64_t MaxRoundTripPixels = 1 << 16;
constexpr std::int32_t MaxRoundTripRows = 1 << 12;

void RoundTrip(const TBlokHeader& header, const TPayloadWords& payload)
{
    TFBitmap unpacked;
    unpacked.SetWidth(header.Width);
    unpacked.SetHeight(header.Height);
    unpacked.SetPixelFormat(pf24bit);
    PayloadToPicture(payload.data(), unpacked);

    TMemoryStream file;
    unpacked.SaveToStream(file);
    TMemoryStream reopened(file.Bytes());
    TFBitmap packed;
    packed.LoadFromStream(reopened);
    if (header.Width != 0 && header.Height != 0 &&
        (packed.Width() != header.Width || packed.Height() != header.Height)) {
        std::abort();
    }

    TPayloadWords repacked(static_cast<std::size_t>(packed.Width()) * packed.Height());
    PictureToPayload(packed, repacked.data());
    for (std::size_t i = 0; i < repacked.size(); ++i) {
        if (LittleEndianWord(repacked[i]) != (LittleEndianWord(payload[i]) & 0x7FFF)) std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    TMemoryStream stream({data, size});
    try {
        const std::optional<TBlokHeader> header = ReadBlokHeader(stream);
        if (!header) return 0;
        const TPayloadWords payload = ReadBlokPayload(stream, *header, "fuzz.tex");
        const std::int64_t pixels = static_cast<std::int64_t>(header->Width) * header->Height;
        if (payload.size() != static_cast<std::size_t>(pixels)) std::abort();
        if (pixels <= MaxRoundTripPixels && header->Width <= MaxRoundTripRows && header->Height <= MaxRoundTripRows) {
            RoundTrip(*header, payload);
        }
    } catch (const Exception&) {
    }
    return 0;
}
