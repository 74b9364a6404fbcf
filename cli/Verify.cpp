/*
 * Compares what each picture packs to with the texture on disk that its name names. RunVerify
 * takes the pictures one at a time: the parsed name gives the texture's file name and the expected
 * parameters, VerifyPicture packs and compares, and the list it returns becomes one line on
 * standard output. An empty list is the only sign of an identical pair, so a texture that cannot
 * be opened or read is returned as a difference too. A picture that cannot be packed leaves
 * VerifyPicture as an exception, which RunVerify reports on standard error before going on.
 */
#include "cli/Verify.h"

#include <cstdint>
#include <optional>

#include "cli/Console.h"
#include "cli/Convention.h"
#include "cli/ErrorLines.h"
#include "platform/Forms.h"
#include "platform/SysUtils.h"
#include "texture/Blok.h"
#include "texture/TextureFile.h"
#include "texture/Warnings.h"

namespace {

std::string Hex16(std::uint16_t word)
{
    constexpr char digits[] = "0123456789ABCDEF";
    std::string text = "0x";
    // Takes four bits at a time from the top, so leading zeros stay: 31 gives "0x001F".
    for (int shift = 12; shift >= 0; shift -= 4) text += digits[(word >> shift) & 15];
    return text;
}

// "64 x 48": a size within a sentence that says what it measures.
std::string WidthByHeight(std::int64_t width, std::int64_t height)
{
    return std::to_string(width) + " x " + std::to_string(height);
}

// Packs the picture in memory and compares the result with its texture: the
// differences, each named, or none when the texture is what packing writes.
std::vector<std::string> VerifyPicture(const std::string& path, const TPictureName& name,
                                       const std::string& texturePath)
{
    // Stands outside the try below, so that a picture's own failure reaches RunVerify and is not
    // worded as a fault of the texture.
    const TPackedPicture picture = PackPictureInMemory(path);
    const std::int32_t width = picture.Width;
    const std::int32_t height = picture.Height;

    TTextureFile texture;
    try {
        texture = ReadTextureFile(texturePath);
    } catch (const EFOpenError& error) {
        return {"the texture cannot be opened: " + error.SystemReason()};
    } catch (const Exception& error) {
        // A texture cut short in its header or with an impossible size.
        return {"the texture cannot be read: " + error.Message()};
    }
    // Header is dereferenced from here on, so a texture without one has to return first.
    if (!texture.Header) return {"the texture is not a BLOK file"};
    const TBlokHeader& header = *texture.Header;

    std::vector<std::string> differences;
    if (header.Width != width || header.Height != height) {
        differences.push_back("size " + WidthByHeight(header.Width, header.Height) + " in the texture, " +
                              WidthByHeight(width, height) + " in the picture");
    }
    if (header.Param1 != name.Param1) {
        differences.push_back("param1 " + std::to_string(header.Param1) + " in the texture, " +
                              std::to_string(name.Param1) + " in the picture's name");
    }
    if (header.Param2 != name.Param2) {
        differences.push_back("param2 " + std::to_string(header.Param2) + " in the texture, " +
                              std::to_string(name.Param2) + " in the picture's name");
    }
    // Surplus is signed: -6 means six bytes are lacking, and is negated for the message.
    if (texture.Surplus < 0) {
        differences.push_back("the texture's payload is short by " + CountText(-texture.Surplus, "byte", "bytes"));
    } else if (texture.Surplus > 0) {
        differences.push_back("the texture has " + CountText(texture.Surplus, "byte", "bytes") + " after its payload");
    }
    // ComparePayloads gets bare pointers and one size for both buffers, so the sizes must agree
    // and the texture's payload must be complete before it runs.
    if (header.Width == width && header.Height == height && texture.Complete()) {
        const TPayloadDifference pixels =
            ComparePayloads(texture.Payload.data(), picture.Payload.data(), width, height);
        if (pixels.Count != 0) {
            std::string line = CountText(pixels.Count, "pixel differs", "pixels differ") + ", " + PlaceText(pixels);
            // The place of one pixel is the first's.
            if (pixels.Count > 1) {
                line += "; the first at (" + std::to_string(pixels.FirstX) + ", " + std::to_string(pixels.FirstY) + ")";
            }
            differences.push_back(line + ": texture " + Hex16(pixels.FirstOld) + ", picture " + Hex16(pixels.FirstNew));
        }
        // Tested apart from Count, so cleared bits are reported even when no pixel is counted as
        // differing.
        if (pixels.Bit15Cleared != 0) {
            differences.push_back(CountText(pixels.Bit15Cleared,
                                            "pixel has bit 15 set in the texture and packs without it",
                                            "pixels have bit 15 set in the texture and pack without it"));
        }
    }
    return differences;
}

}  // namespace

int RunVerify(const std::vector<std::string>& pictures, const TConsole& console)
{
    // Only ever goes from true to false; an empty list of pictures therefore returns 0.
    bool allIdentical = true;
    for (const std::string& path : pictures) {
        try {
            const std::optional<TPictureName> name = ParsePictureName(ExtractFileName(path));
            if (!name) {
                allIdentical = false;
                console.Err(MessageWithFullStop(path + ": the name does not follow " + std::string(ConventionPattern)));
                continue;
            }
            // No separator is added here: the folder part has to end with its own.
            const std::string texturePath = ExtractFilePath(path) + name->TextureName;
            const std::vector<std::string> differences = VerifyPicture(path, *name, texturePath);
            if (differences.empty()) {
                console.Out(path + ": identical to " + texturePath);
                continue;
            }
            allIdentical = false;
            std::string line = path + ": differs from " + texturePath + ": ";
            for (std::size_t i = 0; i < differences.size(); ++i) line += (i == 0 ? "" : "; ") + differences[i];
            console.Out(line);
        } catch (const TStdoutError&) {
            // Must precede the catch-all: console.Out runs inside this try, and its failure would
            // otherwise be reported against the picture and the loop would go on.
            throw;
        } catch (...) {
            allIdentical = false;
            console.Err(ErrorLineOf(path));
        }
    }
    return allIdentical ? 0 : 1;
}
