/*
 * Packs pictures into textures through TBlokConverter and compares the files with bytes built by
 * MakeTexture, or the exception with an expected type and message. A picture's file name carries
 * the texture's name and two integers, NAME$P1$P2, so several tests vary little but the name. Each
 * test works in a ScratchDir of its own, so a listing of the folder shows what a call created or
 * left alone. The list passed to Pack is checked beside the files, because Pack adds its line
 * first and may still fail afterwards.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <random>
#include <sys/stat.h>

#include "platform/Classes.h"
#include "platform/SysUtils.h"
#include "TestSupport.h"
#include "texture/Blok.h"
#include "texture/Fbmp.h"
#include "texture/TextureFile.h"

using namespace test_support;

namespace {

// A 24-bit picture of the given size with a pattern of colours, saved as BMP.
void SavePicture(const std::string& path, int width, int height)
{
    TFBitmap picture;
    picture.SetWidth(width);
    picture.SetHeight(height);
    picture.SetPixelFormat(pf24bit);
    for (int y = 0; y < height; ++y) {
        // Red is in the lowest byte. From x = 7 the red product passes 255 (7 * 40 = 280) and
        // spills into green, so in wide pictures this is just a varied pattern; compare results
        // with another reading of the same file, not with these formulas.
        for (int x = 0; x < width; ++x) picture.WritePixel(x, y, (x * 40) | (y * 90) << 8 | ((x + y) * 25) << 16);
    }
    picture.SaveToFile(path);
}

struct NameCase {
    const char* name;
    // What packing does: writes this texture (with the two numbers), raises
    // the conversion error for this text, or rejects the name.
    enum { Packs, ConvertError, Rejected } outcome;
    // The texture's file name for Packs, the text quoted in the error for ConvertError, not read
    // for Rejected. The two numbers below count for Packs alone.
    const char* textureOrText;
    std::int32_t param1;
    std::int32_t param2;
};

// The name splits at its first two "$" and the second number ends at the first dot after them:
// "wall$1$2$3.bmp" fails on "2$3", while "wall.tex$1$2.old.bmp" gives 2. A number may have a
// leading space but no trailing one, and both "0x10" and "$10" read as 16. A name without a dot
// after the numbers is rejected, yet "wall$x$-2" raises the error for "x", so the first number is
// converted before the missing dot counts.
const NameCase NameCases[] = {
    {"wall.bmp", NameCase::Rejected, "", 0, 0},
    {"wall$7.bmp", NameCase::Rejected, "", 0, 0},
    {"wall$7$-2", NameCase::Rejected, "", 0, 0},
    {"wall$x$-2", NameCase::ConvertError, "x", 0, 0},
    {"wall$$1.bmp", NameCase::ConvertError, "", 0, 0},
    {"wall$5 $1.bmp", NameCase::ConvertError, "5 ", 0, 0},
    {"wall$1$2$3.bmp", NameCase::ConvertError, "2$3", 0, 0},
    {"a$b.tex$7$-2.bmp", NameCase::ConvertError, "b.tex", 0, 0},
    {"wall$ 5$0x10.bmp", NameCase::Packs, "wall", 5, 16},
    {"wall$1$$10.bmp", NameCase::Packs, "wall", 1, 16},
    {"wall.tex$1$2.old.bmp", NameCase::Packs, "wall.tex", 1, 2},
    {"wall.tex$7$-2.bmp", NameCase::Packs, "wall.tex", 7, -2},
};

TEST(Pack, ReadsTheTextureAndItsParametersFromThePictureName)
{
    for (const NameCase& c : NameCases) {
        SCOPED_TRACE(c.name);
        // A new folder for each row, so that the listings below hold this row's files alone.
        ScratchDir dir;
        SavePicture(dir / c.name, 3, 2);
        TStringList msgBox;
        switch (c.outcome) {
        case NameCase::Rejected:
            EXPECT_FALSE(TBlokConverter().Pack(dir / c.name, msgBox));
            EXPECT_EQ(msgBox.Count(), 0);
            // The picture is still the sole entry, so no texture was started.
            EXPECT_EQ(dir.Entries(), std::vector<std::string>{c.name});
            break;
        case NameCase::ConvertError:
            ExpectError<EConvertError>([&] { TBlokConverter().Pack(dir / c.name, msgBox); }, std::string("'") + c.textureOrText + "' is not a valid integer value");
            EXPECT_EQ(msgBox.Count(), 0);
            EXPECT_EQ(dir.Entries(), std::vector<std::string>{c.name});
            break;
        case NameCase::Packs: {
            EXPECT_TRUE(TBlokConverter().Pack(dir / c.name, msgBox));
            EXPECT_EQ(msgBox.Lines(), std::vector<std::string>{c.textureOrText});
            const Bytes texture = ReadFile(dir / c.textureOrText);
            // 24 header bytes and 3 * 2 pixels of 2 bytes make 36. The parameters lie at offsets
            // 16 and 20, and the casts bring back the sign of values such as -2.
            ASSERT_EQ(texture.size(), 36u);
            EXPECT_EQ(static_cast<std::int32_t>(GetLE32(texture, 16)), c.param1);
            EXPECT_EQ(static_cast<std::int32_t>(GetLE32(texture, 20)), c.param2);
            break;
        }
        }
    }
}

TEST(Pack, WritesHeaderAndPixelsOfThePicture)
{
    ScratchDir dir;
    const std::string picture = dir / "wall.tex$7$-2.bmp";
    {
        TFBitmap p;
        p.SetWidth(3);
        p.SetHeight(2);
        p.SetPixelFormat(pf24bit);
        // Red is the low byte here but the high five bits of a texture word, so 0x0000FF becomes
        // 0x7C00. Each channel keeps its top five bits: 0x80 gives 16, and 16 in all three places
        // is 0x4210.
        const std::int32_t colours[6] = {0x0000FF, 0x00FF00, 0xFF0000, 0x000000, 0xFFFFFF, 0x808080};
        for (int i = 0; i < 6; ++i) p.WritePixel(i % 3, i / 3, colours[i]);
        p.SaveToFile(picture);
    }
    TStringList msgBox;
    EXPECT_TRUE(TBlokConverter().Pack(picture, msgBox));
    EXPECT_EQ(ReadFile(dir / "wall.tex"),
              MakeTexture(3, 2, 7, -2, {0x7C00, 0x03E0, 0x001F, 0x0000, 0x7FFF, 0x4210}));
    EXPECT_EQ(msgBox.Lines(), std::vector<std::string>{"wall.tex"});
}

// Unpacked and packed again under the same name, a texture comes back the
// same but for the version, bit 15 of each pixel and any trailing bytes.
TEST(Pack, RoundTripsUnpackedTextures)
{
    // The fixed seed makes a failure repeatable.
    std::mt19937 random(12345);
    // Widths with and without row padding: 47 pixels take 141 bytes, padded to 144, while 64
    // pixels take 192 and need none.
    const std::pair<int, int> sizes[] = {{1, 1}, {3, 2}, {5, 7}, {47, 33}, {64, 64}, {255, 3}, {1, 300}};
    for (const auto& [width, height] : sizes) {
        SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height));
        ScratchDir dir;
        std::vector<std::uint16_t> words(static_cast<std::size_t>(width * height));
        for (auto& w : words) w = static_cast<std::uint16_t>(random());
        const auto param1 = static_cast<std::int32_t>(random());
        const auto param2 = static_cast<std::int32_t>(random());
        Bytes original = MakeTexture(width, height, param1, param2, words, 0x00010003);
        // Three bytes past the last pixel, which Unpack has to ignore.
        original.insert(original.end(), {0xAA, 0xBB, 0xCC});
        const std::string texture = dir / "t.tex";
        WriteFile(texture, original);

        TStringList msgBox;
        TBlokConverter converter;
        ASSERT_TRUE(converter.Unpack(texture, msgBox));
        // Get(0) is the bare picture name that Unpack reported. Packing it overwrites t.tex, so
        // the read below sees Pack's output and not the original.
        ASSERT_TRUE(converter.Pack(dir / msgBox.Get(0), msgBox));

        // A 24-bit BMP has no place for bit 15. The expected texture also leaves out the version
        // argument and the trailing bytes.
        for (auto& w : words) w &= 0x7FFF;
        EXPECT_EQ(ReadFile(texture), MakeTexture(width, height, param1, param2, words));
    }
}

TEST(Pack, WritesIntoThePicturesCurrentFolder)
{
    ScratchDir dir;
    WriteFile(dir / "w.tex", MakeTexture(2, 2, 1, 2, {1, 2, 3, 4}));
    TStringList msgBox;
    TBlokConverter().Unpack(dir / "w.tex", msgBox);
    // The folder's own "$" must not be taken for the start of the parameters.
    std::filesystem::create_directory(dir / "moved$1");
    std::filesystem::rename(dir / "w.tex$1$2.bmp", dir / "moved$1/w.tex$1$2.bmp");
    EXPECT_TRUE(TBlokConverter().Pack(dir / "moved$1/w.tex$1$2.bmp", msgBox));
    // Whole files can be compared because the words 1 to 4 have bit 15 clear and the source was
    // made with the default version.
    EXPECT_EQ(ReadFile(dir / "moved$1/w.tex"), ReadFile(dir / "w.tex"));
}

TEST(Pack, ReplacesAnExistingTextureButNotAReadOnlyOne)
{
    ScratchDir dir;
    SavePicture(dir / "w$1$2.bmp", 2, 2);
    WriteFile(dir / "w", {'o', 'l', 'd'});
    TStringList msgBox;
    EXPECT_TRUE(TBlokConverter().Pack(dir / "w$1$2.bmp", msgBox));
    EXPECT_EQ(ReadFile(dir / "w").size(), 24u + 8u);

    // The old bytes go back before the mode changes, since the test itself could not write them
    // afterwards.
    WriteFile(dir / "w", {'o', 'l', 'd'});
    ::chmod((dir / "w").c_str(), 0444);
    msgBox.Clear();
    ExpectError<EFCreateError>([&] { TBlokConverter().Pack(dir / "w$1$2.bmp", msgBox); }, "Cannot create file " + (dir / "w"));
    EXPECT_EQ(msgBox.Lines(), std::vector<std::string>{"w"}) << "the line comes before the file";
    EXPECT_EQ(ReadFile(dir / "w"), (Bytes{'o', 'l', 'd'}));
    // The failed call leaves no partial or temporary file behind.
    EXPECT_EQ(dir.Entries(), (std::vector<std::string>{"w", "w$1$2.bmp"}));
}

TEST(Pack, EmptyTextureNameCannotBeCreated)
{
    ScratchDir dir;
    SavePicture(dir / "$1$2.bmp", 1, 1);
    TStringList msgBox;
    // With nothing before the first "$", the texture's path is the folder itself, which cannot be
    // opened as a file. The empty name is still added to the list first.
    ExpectError<EFCreateError>([&] { TBlokConverter().Pack(dir / "$1$2.bmp", msgBox); }, "Cannot create file " + (dir / ""));
    EXPECT_EQ(msgBox.Lines(), std::vector<std::string>{""});
}

TEST(Pack, EmptyPictureGivesTheHeaderAlone)
{
    ScratchDir dir;
    // A file of no bytes loads as a picture of 0 x 0 pixels, not as an invalid one.
    WriteFile(dir / "e.tex$3$4.bmp", {});
    TStringList msgBox;
    EXPECT_TRUE(TBlokConverter().Pack(dir / "e.tex$3$4.bmp", msgBox));
    EXPECT_EQ(ReadFile(dir / "e.tex"), MakeTexture(0, 0, 3, 4, {}));
    EXPECT_EQ(msgBox.Lines(), std::vector<std::string>{"e.tex"});
}

TEST(Pack, LoadsThePictureBeforeLookingAtItsName)
{
    ScratchDir dir;
    // This name has no parameters and would just be rejected with false; the exception shows that
    // the content is read first. Twenty wrong bytes are an invalid bitmap, whereas the five below
    // end too early and give a read error.
    WriteFile(dir / "notes.txt", Bytes(20, 'x'));
    WriteFile(dir / "n$1$2.bmp", Bytes(5, 'B'));
    TStringList msgBox;
    const auto pack = [&](const std::string& name) {
        // The path is built now and kept by value, because the returned lambda runs after the
        // parameter "name" is gone.
        return [&msgBox, path = dir / name] { TBlokConverter().Pack(path, msgBox); };
    };
    ExpectError<EInvalidGraphic>(pack("notes.txt"), "Bitmap image is not valid");
    ExpectError<EReadError>(pack("n$1$2.bmp"), "Stream read error");
    ExpectError<EFOpenError>(pack("gone$1$2.bmp"), "Cannot open file " + (dir / "gone$1$2.bmp"));
    EXPECT_EQ(msgBox.Count(), 0);
}

// Pack appends the texture's name before the texture is written, so that a
// window showing its lines shows the name while the file is being made.
TEST(Pack, AppendsItsLineBeforeTheTextureIsWritten)
{
    ScratchDir dir;
    SavePicture(dir / "w$1$2.bmp", 2, 2);
    class TWatchingLines final : public TStrings {
    public:
        explicit TWatchingLines(std::string texture) : FTexture(std::move(texture)) {}
        void Add(const std::string& line) override
        {
            EXPECT_EQ(line, "w");
            // Runs inside Pack, at the moment the line arrives; a texture created any earlier
            // fails here.
            EXPECT_FALSE(std::filesystem::exists(FTexture));
            ++FCount;
        }
        void Clear() override {}
        int Count() const override { return FCount; }
        std::string Get(int) const override { return {}; }

    private:
        std::string FTexture;
        int FCount = 0;
    } lines(dir / "w");
    TBlokConverter converter;
    EXPECT_TRUE(converter.Pack(dir / "w$1$2.bmp", lines));
    EXPECT_EQ(lines.Count(), 1);
    EXPECT_TRUE(std::filesystem::exists(dir / "w"));
}

// Packing in memory gives the size and the payload that Pack writes, for a
// picture cut short too; a picture that cannot be opened is its error.
TEST(PackPictureInMemory, GivesWhatPackWrites)
{
    struct {
        const char* about;
        int width, height;
        std::uintmax_t cutTo;  // the BMP file's length, 0 to keep it whole
    } const cases[] = {
        {"one pixel", 1, 1, 0},
        {"odd width, rows padded", 47, 33, 0},
        {"empty picture", 0, 0, 0},
        {"rows the file lacks are black", 47, 33, 54 + 144 * 10 + 7},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.about);
        ScratchDir dir;
        const std::string picture = dir / "t.tex$7$-2.bmp";
        SavePicture(picture, c.width, c.height);
        // A row of 47 pixels takes 141 bytes, padded to 144, so the cut leaves the 54 header
        // bytes, ten whole rows and 7 bytes of the eleventh.
        if (c.cutTo != 0) SetFileLength(picture, c.cutTo);
        TStringList msgBox;
        ASSERT_TRUE(TBlokConverter().Pack(picture, msgBox));
        const Bytes texture = ReadFile(dir / "t.tex");

        const TPackedPicture packed = PackPictureInMemory(picture);
        EXPECT_EQ(packed.Width, c.width);
        EXPECT_EQ(packed.Height, c.height);
        const auto* payload = reinterpret_cast<const std::uint8_t*>(packed.Payload.data());
        // Each payload element is one two-byte word already in file order, so its raw bytes must
        // equal the texture after the 24-byte header. For the empty picture both ranges are empty.
        EXPECT_EQ(Bytes(payload, payload + 2 * packed.Payload.size()), Bytes(texture.begin() + 24, texture.end()));
    }
    ScratchDir dir;
    ExpectError<EFOpenError>([&] { PackPictureInMemory(dir / "gone$1$2.bmp"); },
                             "Cannot open file " + (dir / "gone$1$2.bmp"));
}

}  // namespace
