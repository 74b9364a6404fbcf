/*
 * Compares an old texture payload with a new one and turns the result, with the other facts held
 * in TConversionWarnings, into lines of text. ComparePayloads, for payloads in memory, and
 * CompareWithExistingTexture, for an old file read in bands, both go through CompareWords, which
 * cuts the words into row stretches for CompareStretch. These add to one TPayloadDifference, which
 * must be fed in payload order, because its first pixel and its top and bottom rows depend on it.
 */
#include "texture/Warnings.h"

#include <algorithm>
#include <cstring>

#include "platform/Classes.h"
#include "platform/LittleEndian.h"
#include "platform/SysUtils.h"
#include "texture/Blok.h"

namespace {

// Adds the differing words of one stretch of a row to a difference: count
// words from column x of row y, in payload order.
void CompareStretch(const std::uint16_t* old, const std::uint16_t* now, std::int32_t count, std::int32_t x0,
                    std::int32_t y, TPayloadDifference& difference)
{
    // Most rows of an edited texture are as they were.
    if (std::memcmp(old, now, static_cast<std::size_t>(count) * 2) == 0) return;
    for (std::int32_t i = 0; i < count; ++i) {
        const std::uint16_t a = LittleEndianWord(old[i]);
        const std::uint16_t b = LittleEndianWord(now[i]);
        if (a == b) continue;
        // Bit 15 set in the old word and clear in the new is counted apart from other changes.
        // 0x8123 to 0x0123 raises only Bit15Cleared; 0x8123 to 0x0124 raises Count too; 0x0123 to
        // 0x8123, a bit gained, raises only Count.
        const auto lost = static_cast<std::uint16_t>(a & ~b & 0x8000);
        difference.Bit15Cleared += lost != 0;
        if ((a & ~lost) == b) continue;
        const std::int32_t x = x0 + i;
        // The first change starts the box at its own pixel; otherwise the zeros of an empty
        // difference would pull Left to 0.
        if (difference.Count == 0) {
            difference.Left = difference.Right = difference.FirstX = x;
            difference.Top = difference.FirstY = y;
            difference.FirstOld = a;
            difference.FirstNew = b;
        }
        ++difference.Count;
        difference.Left = std::min(difference.Left, x);
        difference.Right = std::max(difference.Right, x);
        // Rows arrive in rising order, so the latest one is the lowest and Top never needs to
        // move.
        difference.Bottom = y;
    }
}

// Adds the differing words among count words from payload index start, which
// may span rows of the given width.
void CompareWords(const std::uint16_t* old, const std::uint16_t* now, std::int64_t start, std::int64_t count,
                  std::int32_t width, TPayloadDifference& difference)
{
    // With width 10, 12 words from index 25 become 5 words at x 5, y 2 and then 7 words at x 0, y
    // 3.
    for (std::int64_t done = 0; done < count;) {
        const std::int64_t index = start + done;
        const auto x = static_cast<std::int32_t>(index % width);
        const auto y = static_cast<std::int32_t>(index / width);
        const auto stretch = static_cast<std::int32_t>(std::min<std::int64_t>(width - x, count - done));
        CompareStretch(old + done, now + done, stretch, x, y, difference);
        done += stretch;
    }
}

}  // namespace

TPayloadDifference ComparePayloads(const std::uint16_t* old, const std::uint16_t* now, std::int32_t width,
                                   std::int32_t height)
{
    TPayloadDifference difference;
    // An empty size gives an empty difference. Both sides are tested because two negative ones
    // would multiply to a positive count, and the product is widened first so that it cannot
    // overflow 32 bits.
    if (width > 0 && height > 0) CompareWords(old, now, 0, static_cast<std::int64_t>(width) * height, width, difference);
    return difference;
}

namespace {

// "x 3 to 7" or, for a span of one, "x 3".
std::string SpanText(const char* axis, std::int32_t first, std::int32_t last)
{
    return std::string(axis) + " " + IntToStr(first) + (first == last ? "" : " to " + IntToStr(last));
}

}  // namespace

// Means something only when Count is not 0, which Lines checks first. One pixel reads "at x 3, y
// 5", a wider box "in x 3 to 7, y 5".
std::string PlaceText(const TPayloadDifference& difference)
{
    const bool onePixel = difference.Left == difference.Right && difference.Top == difference.Bottom;
    return std::string(onePixel ? "at " : "in ") + SpanText("x", difference.Left, difference.Right) + ", " +
           SpanText("y", difference.Top, difference.Bottom);
}

// The conditions are independent, so several lines may come together, in this fixed order; with
// nothing to tell the list is empty.
std::vector<std::string> TConversionWarnings::Lines() const
{
    std::vector<std::string> lines;
    if (StillOpen) {
        lines.push_back("still open for writing by another program and may be incomplete; it will be packed again "
                        "when closed, if it changes");
    }
    if (Bit15Pixels != 0) {
        lines.push_back(CountText(Bit15Pixels,
                                  "pixel uses bit 15, which a BMP cannot keep; packing writes it without the bit",
                                  "pixels use bit 15, which a BMP cannot keep; packing writes them without it"));
    }
    if (NameNotKept) {
        lines.push_back("the name holds a \"$\": its picture packs to the name before the first \"$\", not back to "
                        "this one");
    }
    if (InexactPixels != 0) {
        lines.push_back(CountText(InexactPixels, "pixel is not an exact 5-bit colour and is rounded",
                                  "pixels are not exact 5-bit colours and are rounded"));
    }
    if (MissingRows != 0) {
        lines.push_back("the picture ends early: " + CountText(MissingRows, "row is", "rows are") + " packed black");
    }
    if (OtherAlphaPixels != 0) {
        lines.push_back(CountText(OtherAlphaPixels, "pixel has", "pixels have") + " an alpha that is neither " +
                        std::to_string(Bit15ClearAlpha) + " nor " + std::to_string(Bit15SetAlpha) +
                        ": read as bit 15 set below " + std::to_string(Bit15Threshold) + ", clear from " +
                        std::to_string(Bit15Threshold) + " up");
    }
    if (Changed && Changed->Count != 0) {
        lines.push_back(CountText(Changed->Count, "pixel", "pixels") + " changed, " + PlaceText(*Changed));
    }
    // Tested apart from Count, since a texture that lost nothing but bit 15 has a Count of 0 and
    // still needs this line.
    if (Changed && Changed->Bit15Cleared != 0) {
        lines.push_back(CountText(Changed->Bit15Cleared,
                                  "pixel had bit 15 set in the texture and is written without it",
                                  "pixels had bit 15 set in the texture and are written without it"));
    }
    if (OldSize) {
        lines.push_back("the texture's size changed from " + SizeText((*OldSize)[0], (*OldSize)[1]));
    }
    return lines;
}

void CompareWithExistingTexture(const std::string& texturePath, const TBlokHeader& header, const std::uint16_t* payload,
                                TConversionWarnings& warnings)
{
    try {
        TFileStream file(texturePath, fmOpenRead);
        CompareWithExistingTexture(file, texturePath, header, payload, warnings);
    } catch (const Exception&) {
        // An old texture that cannot be opened is not compared; packing goes on.
    }
}

void CompareWithExistingTexture(TStream& file, const std::string& texturePath, const TBlokHeader& header,
                                const std::uint16_t* payload, TConversionWarnings& warnings)
{
    // The old payload is read a band of words at a time, so that the
    // comparison costs little memory whatever the texture's size.
    constexpr std::int64_t BandWords = 256 * 1024;
    try {
        const std::optional<TBlokHeader> old = ReadBlokHeader(file);
        if (!old) return;
        CheckTextureSize(old->Width, old->Height, texturePath);
        const std::int64_t words = PayloadWords(old->Width, old->Height);
        // A payload cut short is not compared, not even by size; bytes trailing a whole one are
        // ignored.
        if (file.Remaining() < words * 2) return;
        // With another width the same index would be another pixel, and with more old words the
        // loop below would read past the end of payload. So only the old size is noted and Changed
        // is left alone.
        if (old->Width != header.Width || old->Height != header.Height) {
            warnings.OldSize = std::array{old->Width, old->Height};
            return;
        }
        TPayloadDifference difference;
        std::vector<std::uint16_t> band(static_cast<std::size_t>(std::min(words, BandWords)));
        for (std::int64_t start = 0; start < words; start += BandWords) {
            const std::int64_t count = std::min(BandWords, words - start);
            file.ReadBuffer(band.data(), static_cast<std::size_t>(count) * 2);
            // A band may end in mid-row, so start is passed on to keep the coordinates right: at
            // width 1000 the second band starts at index 262144, which is x 144, y 262.
            CompareWords(band.data(), payload + start, start, count, header.Width, difference);
        }
        // Set only once the last band is compared, so a read that fails midway leaves no partial
        // counts. A Changed with zero counts means that the payloads were compared and found
        // equal.
        warnings.Changed = difference;
    } catch (const Exception&) {
        // An old texture that cannot be read is not compared; packing goes on.
    }
}
