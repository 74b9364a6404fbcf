// Hostile texture files, one row per defect: each gives a stated outcome,
// never a crash, a hang or an allocation the file's own bytes do not justify.
#include <gtest/gtest.h>

#include <climits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/Classes.h"
#include "platform/PixelBuffer.h"
#include "platform/SysUtils.h"
#include "TestSupport.h"
#include "texture/BatchEngine.h"
#include "texture/Blok.h"

using namespace test_support;

namespace {

enum class TTextureOutcome {
    NotATexture,  // ReadBlokHeader is empty; Unpack appends "<path> is not a BLOK file."
    ReadError,    // EReadError "Stream read error"
    InvalidSize,  // EInvalidGraphic naming the file, raised before any allocation
    Picture,      // the payload is read; Unpack writes the picture
};

struct TTextureCase {
    std::string Defect;
    Bytes File;
    TTextureOutcome Outcome;
    std::string Message;  // InvalidSize: the message, "%s" standing for the file's path
    std::size_t PayloadBytes = 0;  // Picture: how many bytes of words ReadBlokPayload returns
    // Where Unpack refuses the file before the reader sees it: its outcome
    // and message.
    std::optional<std::pair<TTextureOutcome, std::string>> Unpack{};
};

Bytes Header(std::int32_t width, std::int32_t height) { return MakeTexture(width, height, 0, 0, {}); }

Bytes Concat(Bytes head, const Bytes& tail)
{
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
}

std::vector<TTextureCase> TextureCases()
{
    using enum TTextureOutcome;
    std::vector<TTextureCase> rows;
    const auto add = [&rows](std::string defect, Bytes file, TTextureOutcome outcome, std::string message = {},
                             std::size_t payloadBytes = 0) {
        rows.push_back({std::move(defect), std::move(file), outcome, std::move(message), payloadBytes});
    };

    // Files shorter than the header. Fewer than 4 bytes cannot hold the magic,
    // however they begin; with the magic but under 24 bytes the header is cut.
    const Bytes full = MakeTexture(1, 1, 7, -2, {0x1234});
    for (std::size_t size = 0; size < BlokHeaderSize; ++size) {
        const Bytes cut(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(size));
        add("header cut at " + std::to_string(size) + " bytes", cut, size < 4 ? NotATexture : ReadError);
        Bytes wrong = cut;
        if (!wrong.empty()) wrong[0] = 'B';
        add("wrong magic cut at " + std::to_string(size) + " bytes", wrong, NotATexture);
    }
    // The magic's letters in upper case are no magic, whatever follows.
    add("upper-case magic", Concat({'B', 'L', 'O', 'K'}, Bytes(full.begin() + 4, full.end())), NotATexture);

    // Payload shorter than Width × Height words.
    add("payload one word short", MakeTexture(2, 2, 0, 0, {1, 2, 3}), ReadError);
    add("payload one byte short", Concat(Header(2, 2), Bytes(7, 0x11)), ReadError);
    add("no payload at all", Header(3, 2), ReadError);
    // A size the file cannot back is refused from the file's length, before
    // 512 MiB are reserved for it.
    add("16384 x 16384 header over 8 bytes", Concat(Header(16384, 16384), Bytes(8, 0)), ReadError);
    // The last size the format can hold: 2147483646 bytes, read as missing.
    add("payload of 2^31 - 2 bytes, file tiny", Header(1073741823, 1), ReadError);

    // Sizes no texture can have.
    add("negative width", Header(-1, 2), InvalidSize, "%s has an invalid size of -1 x 2 pixels");
    add("negative height", Header(2, -1), InvalidSize, "%s has an invalid size of 2 x -1 pixels");
    // The product of two negative sizes is positive: still refused.
    add("both sizes negative", Header(-2, -3), InvalidSize, "%s has an invalid size of -2 x -3 pixels");
    add("INT_MIN width", Header(INT_MIN, 1), InvalidSize,
        "%s has an invalid size of -2147483648 x 1 pixels");
    add("INT_MIN height", Header(1, INT_MIN), InvalidSize,
        "%s has an invalid size of 1 x -2147483648 pixels");
    add("INT_MIN x INT_MIN", Header(INT_MIN, INT_MIN), InvalidSize,
        "%s has an invalid size of -2147483648 x -2147483648 pixels");
    // The first payload past the limit: 2147483648 bytes.
    add("payload of 2^31 bytes", Header(1073741824, 1), InvalidSize,
        "%s is too large for a BLOK file: 1073741824 x 1 pixels");
    add("32768 x 32768", Header(32768, 32768), InvalidSize,
        "%s is too large for a BLOK file: 32768 x 32768 pixels");
    add("3000000 x 2000000", Header(3000000, 2000000), InvalidSize,
        "%s is too large for a BLOK file: 3000000 x 2000000 pixels");
    // Width × Height overflows 32 bits, and × 2 nearly 64.
    add("INT_MAX x INT_MAX", Header(INT_MAX, INT_MAX), InvalidSize,
        "%s is too large for a BLOK file: 2147483647 x 2147483647 pixels");

    // A texture whose picture no BMP file can hold (over 2^32 - 55 bytes of
    // rows, 4 for each pixel of a 1-pixel row) is refused by Unpack before
    // its payload is read; the reader alone finds the payload missing.
    add("1 x 1073741810, the tallest picture a BMP file holds", Header(1, 1073741810), ReadError);
    rows.push_back({"1 x 1073741811, one row too tall for a BMP file", Header(1, 1073741811), ReadError, "", 0,
                    std::pair{InvalidSize, "%s is too large to save as a BMP file: 1 x 1073741811 pixels"}});
    rows.push_back({"1 x 1073741823, the largest texture", Header(1, 1073741823), ReadError, "", 0,
                    std::pair{InvalidSize, "%s is too large to save as a BMP file: 1 x 1073741823 pixels"}});

    // Sizes that give an empty picture: nothing to read, nothing to allocate.
    add("zero width", Header(0, 5), Picture);
    add("zero height", Header(5, 0), Picture);
    add("zero width, INT_MAX rows", Header(0, INT_MAX), Picture);
    // Bytes after the payload are ignored.
    add("trailing bytes", Concat(MakeTexture(1, 2, 0, 0, {1, 2}), Bytes(1000, 0xEE)), Picture, "", 4);
    return rows;
}

// Checks the class and the message of the error that `action` raises.
template <typename Action>
void ExpectTextureError(Action action, TTextureOutcome outcome, const std::string& message)
{
    if (outcome == TTextureOutcome::ReadError) {
        ExpectError<EReadError>(action, SReadError);
    } else {
        ExpectError<EInvalidGraphic>(action, message);
    }
}

TEST(BadTexture, Reader)
{
    for (const auto& c : TextureCases()) {
        SCOPED_TRACE(c.Defect);
        TMemoryStream stream(c.File);
        if (c.Outcome == TTextureOutcome::ReadError && c.File.size() < BlokHeaderSize) {
            ExpectTextureError([&] { ReadBlokHeader(stream); }, c.Outcome, SReadError);
            continue;
        }
        const std::optional<TBlokHeader> header = ReadBlokHeader(stream);
        if (c.Outcome == TTextureOutcome::NotATexture) {
            EXPECT_FALSE(header.has_value());
            continue;
        }
        ASSERT_TRUE(header.has_value());
        switch (c.Outcome) {
        case TTextureOutcome::Picture:
            EXPECT_EQ(ReadBlokPayload(stream, *header, "bad.tex").size() * 2, c.PayloadBytes);
            break;
        default:
            ExpectTextureError([&] { ReadBlokPayload(stream, *header, "bad.tex"); }, c.Outcome,
                        WithPath(c.Message, "bad.tex"));
        }
    }
}

TEST(BadTexture, Unpack)
{
    for (const auto& c : TextureCases()) {
        SCOPED_TRACE(c.Defect);
        ScratchDir dir;
        const std::string path = dir / "bad.tex";
        WriteFile(path, c.File);
        TStringList msgBox;
        const TTextureOutcome outcome = c.Unpack ? c.Unpack->first : c.Outcome;
        const std::string message = c.Unpack ? c.Unpack->second : c.Message;
        switch (outcome) {
        case TTextureOutcome::NotATexture:
            EXPECT_FALSE(TBlokConverter().Unpack(path, msgBox));
            EXPECT_EQ(msgBox.Lines(), std::vector<std::string>{path + " is not a BLOK file."});
            EXPECT_EQ(dir.Entries(), std::vector<std::string>{"bad.tex"});
            break;
        case TTextureOutcome::ReadError:
        case TTextureOutcome::InvalidSize:
            ExpectTextureError([&] { TBlokConverter().Unpack(path, msgBox); }, outcome, WithPath(message, path));
            EXPECT_EQ(msgBox.Count(), 0);
            EXPECT_EQ(dir.Entries(), std::vector<std::string>{"bad.tex"});
            break;
        case TTextureOutcome::Picture: {
            EXPECT_TRUE(TBlokConverter().Unpack(path, msgBox));
            TMemoryStream stream(c.File);
            const TBlokHeader header = ReadBlokHeader(stream).value();
            const std::string picture = PictureFileName(path, header.Param1, header.Param2);
            EXPECT_EQ(msgBox.Lines(), std::vector<std::string>{ExtractFileName(picture)});
            // An empty picture is saved as an empty file.
            const bool empty = header.Width == 0 || header.Height == 0;
            const std::int64_t expectedSize = empty ? 0 : 54 + BytesPerScanLine(header.Width, 24) * header.Height;
            EXPECT_EQ(static_cast<std::int64_t>(ReadFile(picture).size()), expectedSize);
            break;
        }
        }
    }
}

// A texture whose picture no BMP file can hold, with its whole 2 GiB payload
// there (a sparse file): refused before the payload is read, nothing written.
TEST(BadTexture, UnpackRefusesAnUnsavablePictureBeforeReadingIt)
{
    ScratchDir dir;
    const std::string path = dir / "tall.tex";
    WriteFile(path, Header(1, 1073741823));
    SetFileLength(path, BlokHeaderSize + std::uintmax_t{2147483646});
    TStringList msgBox;
    ExpectError<EInvalidGraphic>([&] { TBlokConverter().Unpack(path, msgBox); },
                                 path + " is too large to save as a BMP file: 1 x 1073741823 pixels");
    EXPECT_EQ(msgBox.Count(), 0);
    EXPECT_EQ(dir.Entries(), std::vector<std::string>{"tall.tex"});
}

// A texture with no pixels gives an empty BMP file, as an empty picture
// saves, but no PNG: PNG holds no picture 0 pixels wide or high. Unpacking
// to PNG refuses it, a dry run too, and writes nothing.
TEST(BadTexture, UnpackToPngRefusesATextureWithoutPixels)
{
    for (const auto& [width, height] : {std::pair{0, 5}, std::pair{5, 0}, std::pair{0, 0}}) {
        const std::string size = std::to_string(width) + " x " + std::to_string(height) + " pixels";
        SCOPED_TRACE(size);
        for (const bool dryRun : {false, true}) {
            ScratchDir dir;
            const std::string path = dir / "empty.tex";
            WriteFile(path, Header(width, height));
            TBatchSettings settings;
            settings.Operation = TBatchOperation::Unpack;
            settings.PictureFormat = TPictureFormat::Png;
            settings.DryRun = dryRun;
            TBatchObserver refuses;
            ExpectError<EInvalidGraphic>([&] { RunBatch({{path, dir / "", true, {}}}, settings, refuses); },
                                         path + " is too small to save as a PNG file: " + size);
            EXPECT_EQ(dir.Entries(), std::vector<std::string>{"empty.tex"});
        }
    }
}

}  // namespace
