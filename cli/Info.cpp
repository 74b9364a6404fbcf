/*
 * Describes textures and pictures as ordered lists of labelled values, printed as text or as a
 * JSON array. Each file is opened once and its kind is found from its content, PNG first, then
 * BMP, then BLOK. The matching function decodes it and returns its facts; pictures are also packed
 * in memory, to count what packing would lose. Facts are gathered in full before any are printed,
 * so a file that fails leaves an error line and no half-written entry.
 */
#include "cli/Info.h"

#include <cstdint>
#include <optional>
#include <utility>

#include "cli/Console.h"
#include "cli/Convention.h"
#include "cli/ErrorLines.h"
#include "cli/Json.h"
#include "platform/Bmp.h"
#include "platform/Classes.h"
#include "platform/LittleEndian.h"
#include "platform/Png.h"
#include "platform/SysUtils.h"
#include "texture/Blok.h"
#include "texture/Fbmp.h"
#include "texture/TextureFile.h"

namespace {

// What info prints about one file: labelled values in order.
using TFacts = TJsonFields;

// The texture must have a header, as it is read without a test; DescribeFile raises an error first
// when there is none.
TFacts DescribeTexture(const std::string& path, const TTextureFile& texture)
{
    const TBlokHeader& header = *texture.Header;
    std::string payload = "complete";
    // Surplus is the payload's length against what the header calls for: -3 reads "short by 3
    // bytes", 0 "complete", and 2 "complete, 2 trailing bytes".
    if (texture.Surplus < 0) {
        payload = "short by " + CountText(-texture.Surplus, "byte", "bytes");
    } else if (texture.Surplus > 0) {
        payload = "complete, " + CountText(texture.Surplus, "trailing byte", "trailing bytes");
    }
    std::int64_t bit15 = 0;
    // The shift leaves only the top bit, so the sum counts the words that have it set: 0x8000 adds
    // 1, 0x7FFF adds 0.
    for (const std::uint16_t word : texture.Payload) bit15 += LittleEndianWord(word) >> 15;
    return {{"file", path},
            {"kind", "BLOK texture"},
            {"size", SizeText(header.Width, header.Height)},
            {"param1", std::to_string(header.Param1)},
            {"param2", std::to_string(header.Param2)},
            {"payload", payload},
            {"bit 15", CountText(bit15, "pixel", "pixels")}};
}

// What the picture's name says of its texture.
std::string NameText(const std::string& path)
{
    std::string nameText;
    // A name can fail in two ways: no result, or an exception that says why. Both become text
    // here, so a picture with an unsuitable name is still described.
    try {
        const std::optional<TPictureName> name = ParsePictureName(ExtractFileName(path));
        nameText = name ? "texture " + name->TextureName + ", param1 " + std::to_string(name->Param1) + ", param2 " +
                              std::to_string(name->Param2)
                        : "does not follow " + std::string(ConventionPattern);
    } catch (const Exception& error) {
        nameText = "does not follow " + std::string(ConventionPattern) + ": " + error.Message();
    }
    return nameText;
}

TFacts DescribeBmpPicture(const std::string& path, const TBmpDescription& description, TStream& file)
{
    TFBitmap picture;
    picture.LoadFromStream(file);
    // Packed only to count the inexact pixels. The parameters are 0 because the result is not
    // written or shown.
    const TPackedTexture packed = PackPicture(picture, 0, 0);
    const std::int32_t missing = picture.MissingRows();
    return {{"file", path},
            {"kind", "BMP picture"},
            {"size", SizeText(description.Width, description.Height)},
            {"bits per pixel", std::to_string(description.BitsPerPixel)},
            {"compression", description.Compression},
            {"header", description.HeaderKind + (description.TopDown ? ", top row first" : "")},
            {"rows", missing == 0 ? "complete" : std::to_string(missing) + " of " + std::to_string(description.Height) +
                                                      " missing or cut short"},
            {"name", NameText(path)},
            {"inexact", CountText(packed.InexactPixels, "pixel", "pixels")}};
}

// A PNG picture: its form, and what packing it gives: inexact colours and
// bit 15 from its alpha.
TFacts DescribePngPicture(const std::string& path, const TPngDescription& description, TStream& file)
{
    TFBitmap picture;
    picture.LoadFromStream(file);
    const TPackedTexture packed = PackPicture(picture, 0, 0);
    // Counted in the packed words, so it tells what the texture would hold rather than what the
    // PNG stores.
    std::int64_t bit15 = 0;
    for (const std::uint16_t word : packed.Payload) bit15 += LittleEndianWord(word) >> 15;
    std::string alpha = "none";
    if (picture.HasAlpha()) {
        // A colour type ending in "alpha" has an alpha channel of its own; for the others the
        // alpha came from a tRNS chunk.
        alpha = description.ColorType.ends_with("alpha") ? "channel" : "from tRNS";
        if (packed.OtherAlphaPixels != 0) {
            alpha += ", " + CountText(packed.OtherAlphaPixels, "pixel", "pixels") + " neither " +
                     std::to_string(Bit15ClearAlpha) + " nor " + std::to_string(Bit15SetAlpha);
        }
    }
    return {{"file", path},
            {"kind", "PNG picture"},
            {"size", SizeText(description.Width, description.Height)},
            {"colour type", description.ColorType},
            {"bit depth", std::to_string(description.BitDepth)},
            {"interlace", description.Interlaced ? "Adam7" : "none"},
            {"alpha", alpha},
            {"name", NameText(path)},
            {"inexact", CountText(packed.InexactPixels, "pixel", "pixels")},
            {"bit 15", CountText(bit15, "pixel", "pixels")}};
}

// The file is opened once and read from its start by a picture's reader if
// it starts as a PNG or a BMP file does, by the texture's otherwise.
TFacts DescribeFile(const std::string& path)
{
    TFileStream file(path, fmOpenRead);
    if (const std::optional<TPngDescription> png = DescribePng(file)) {
        // Describing the file has moved the position, and the picture's reader needs the file from
        // its first byte.
        file.Seek(0);
        return DescribePngPicture(path, *png, file);
    }
    const std::optional<TBmpDescription> description = DescribeBmp(file);
    // Done before the branch because both the BMP reader and the texture reader start at the
    // beginning.
    file.Seek(0);
    if (description) return DescribeBmpPicture(path, *description, file);
    const TTextureFile texture = ReadTextureFile(file, path);
    // No header means the texture reader did not recognise the file either, so no kind is left to
    // try.
    if (!texture.Header) throw Exception("neither a BLOK file nor a BMP or PNG picture");
    return DescribeTexture(path, texture);
}

}  // namespace

int RunInfo(const std::vector<std::string>& files, TInfoFormat format, const TConsole& console)
{
    const bool json = format == TInfoFormat::Json;
    bool failed = false;
    std::vector<std::string> objects;
    bool first = true;
    for (const std::string& path : files) {
        TFacts facts;
        try {
            facts = DescribeFile(path);
        } catch (const TStdoutError&) {
            // Let through ahead of the catch-all, so that a failure of standard output is not
            // reported as this file's error.
            throw;
        } catch (...) {
            failed = true;
            const std::string line = ErrorLineOf(path);
            console.Err(line);
            // The failed file keeps its place in the array, so the output has one object for each
            // path, in the order given.
            if (json) objects.push_back(JsonObject({{"file", path}, {"error", line}}));
            continue;
        }
        if (json) {
            objects.push_back(JsonObject(facts));
            continue;
        }
        // A blank line goes between entries, not before the first. Failed files do not count, as
        // they have left the loop by now.
        if (!first) console.Out("");
        first = false;
        // The first fact is printed without its label as the heading, so each describing function
        // must put the path first.
        console.Out(facts.front().second);
        for (std::size_t i = 1; i < facts.size(); ++i) {
            // Values line up in one column: "size" gets 12 blanks and "bits per pixel" gets 2. A
            // label must not exceed 16 characters, or the unsigned subtraction wraps to a huge
            // count.
            console.Out("  " + facts[i].first + std::string(16 - facts[i].first.size(), ' ') + facts[i].second);
        }
    }
    if (json) {
        std::string text = "[";
        // The array is written in one piece after the last file. With no files it is "[]",
        // otherwise each object has a line of its own.
        for (std::size_t i = 0; i < objects.size(); ++i) text += (i == 0 ? "\n  " : ",\n  ") + objects[i];
        // Escaped by JsonString for any stream, terminals included.
        console.OutVerbatim(text + (objects.empty() ? "]\n" : "\n]\n"));
    }
    return failed ? 1 : 0;
}
