// What a conversion noticed that the user may want to know, and the
// comparison of payloads behind the pixels a pack changes.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class TStream;

struct TBlokHeader;

// Where two payloads of the same size differ.
struct TPayloadDifference {
    // Words that differ other than by losing bit 15 alone: a colour that
    // changes, or bit 15 that the new word sets.
    std::int64_t Count = 0;
    // The smallest rectangle holding them, columns and rows inclusive; only
    // meaningful when Count is not 0.
    std::int32_t Left = 0, Top = 0, Right = 0, Bottom = 0;
    // The first of them in payload order, with both words as numbers.
    std::int32_t FirstX = 0, FirstY = 0;
    std::uint16_t FirstOld = 0, FirstNew = 0;
    // Words whose bit 15 is set in the old payload and clear in the new one,
    // whether their colour changes or not.
    std::int64_t Bit15Cleared = 0;
};

// Compares Width × Height words of two payloads, word by word: a word that
// only loses bit 15 counts in Bit15Cleared alone, so that the pixels an edit
// changed stay apart from those a picture without alpha cannot keep.
TPayloadDifference ComparePayloads(const std::uint16_t* old, const std::uint16_t* now, std::int32_t width,
                                   std::int32_t height);

// Where a difference's Count words lie: "at x 4, y 2" for one pixel, else "in
// x 3 to 7, y 2 to 5", a side of one column or row said as that one ("in x 3
// to 7, y 2").
std::string PlaceText(const TPayloadDifference& difference);

// What a conversion noticed that the user may want to know; none of it
// changes what is written.
struct TConversionWarnings {
    bool StillOpen = false;          // pack: a picture still open for writing (TBatchFile::StillOpen)
    std::int64_t Bit15Pixels = 0;    // unpack to BMP: words with bit 15 set
    bool NameNotKept = false;        // unpack: a texture name that the picture's name does not give back
    std::int64_t InexactPixels = 0;  // pack: colours rounded, in the depth of the picture's file
    std::int32_t MissingRows = 0;    // pack: rows the picture file did not supply
    std::int64_t OtherAlphaPixels = 0;  // pack: alpha neither Bit15ClearAlpha nor Bit15SetAlpha
    // pack over an existing texture of the same size: the pixels that change,
    // and those whose bit 15 the pack clears
    std::optional<TPayloadDifference> Changed;
    // pack over an existing texture of another size: its width and height
    std::optional<std::array<std::int32_t, 2>> OldSize;

    // One sentence per warning, without the file's name; empty when none.
    // Counts are said with CountText.
    std::vector<std::string> Lines() const;
};

// Compares the payload a pack is about to write with the texture already at
// texturePath: the pixels that change (Changed), or the old size when it
// differs (OldSize). This only informs: a file that is missing, unreadable,
// not a texture or cut short is simply not compared.
void CompareWithExistingTexture(const std::string& texturePath, const TBlokHeader& header, const std::uint16_t* payload,
                                TConversionWarnings& warnings);
// The same with the texture open already, read from its start; texturePath
// names it in the errors that stop the comparison.
void CompareWithExistingTexture(TStream& texture, const std::string& texturePath, const TBlokHeader& header,
                                const std::uint16_t* payload, TConversionWarnings& warnings);
