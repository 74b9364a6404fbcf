/*
 * Unpacks textures through TBlokConverter and checks the picture's name, size and pixels, the line
 * reported, and what happens with files that are not textures or have bad headers. Textures are
 * built in memory by MakeTexture and written to a ScratchDir. A file without the signature gives
 * false and a line, while a damaged texture or a file error raises an exception and adds no line.
 * WatchedLines and IsOpenHere work together to show that the texture is already closed when the
 * complaint arrives.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "platform/Classes.h"
#include "platform/SysUtils.h"
#include "TestSupport.h"
#include "texture/Blok.h"
#include "texture/Fbmp.h"

using namespace test_support;

namespace {

// True while this process holds the file open.
#ifdef _WIN32
// Windows lets nobody rename a file that is open without FILE_SHARE_DELETE,
// as a file stream opens it.
bool IsOpenHere(const std::string& path)
{
    const auto file = PathFromText(path);
    auto moved = file;
    moved += ".moved";
    std::error_code error;
    // The failure of this rename is the answer, so the file must exist and be free to rename
    // otherwise. A rename that succeeds is undone below to leave the folder as it was.
    std::filesystem::rename(file, moved, error);
    if (error) return true;
    std::filesystem::rename(moved, file);
    return false;
}
#else
// Each entry of /proc/self/fd is a link to the file that the descriptor has open. The path is made
// canonical first, since the links hold resolved paths; this throws if the file does not exist.
bool IsOpenHere(const std::string& path)
{
    const auto target = std::filesystem::canonical(path);
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        // A descriptor may be gone by the time its link is read. The result is then an empty path,
        // which matches nothing.
        std::error_code ignored;
        if (std::filesystem::read_symlink(entry.path(), ignored) == target) return true;
    }
    return false;
}
#endif

// A list that runs a check each time a line arrives.
class WatchedLines final : public TStrings {
public:
    std::function<void(const std::string&)> OnAdd;
    void Add(const std::string& line) override
    {
        // The check runs before the line is stored, while the converter is still inside its call.
        // Without a check set, this is a plain list.
        if (OnAdd) OnAdd(line);
        FLines.Add(line);
    }
    void Clear() override { FLines.Clear(); }
    int Count() const override { return FLines.Count(); }
    std::string Get(int index) const override { return FLines.Get(index); }
    const std::vector<std::string>& Lines() const { return FLines.Lines(); }

private:
    TStringList FLines;
};

TEST(Unpack, WritesTheNamedPictureAndReportsItsBareName)
{
    ScratchDir dir;
    const std::string texture = dir / "wall.tex";
    WriteFile(texture, MakeTexture(3, 2, 7, -2, {0x7C00, 0x03E0, 0x001F, 0x0000, 0xFFFF, 0x4210}));
    WatchedLines msgBox;
    EXPECT_TRUE(TBlokConverter().Unpack(texture, msgBox));
    EXPECT_EQ(msgBox.Lines(), std::vector<std::string>{"wall.tex$7$-2.bmp"});

    TFBitmap picture;
    picture.LoadFromFile(dir / "wall.tex$7$-2.bmp");
    ASSERT_EQ(picture.Width(), 3);
    ASSERT_EQ(picture.Height(), 2);
    // Red is the low byte, so 0x7C00 reads as 0x0000FF. Five bits scale up by 255 / 31 and round
    // down: 16 gives 131, or 0x83. The word 0xFFFF is plain white, as bit 15 does not touch the
    // colour.
    const std::int32_t expected[2][3] = {{0x0000FF, 0x00FF00, 0xFF0000}, {0x000000, 0xFFFFFF, 0x838383}};
    for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 3; ++x) EXPECT_EQ(picture.ReadPixel(x, y), expected[y][x]) << x << "," << y;
    }
    // Three pixels take 9 bytes, padded to 12 per row, after 54 header bytes.
    EXPECT_EQ(ReadFile(dir / "wall.tex$7$-2.bmp").size(), 54u + 2 * 12);
}

TEST(Unpack, NamesThePictureAfterBothParameters)
{
    ScratchDir dir;
    struct {
        std::int32_t param1, param2;
        const char* picture;
    } const cases[] = {
        {0, 0, "t$0$0.bmp"},
        {-1, 2147483647, "t$-1$2147483647.bmp"},
        {INT32_MIN, 5, "t$-2147483648$5.bmp"},
    };
    // The texture is written anew for each row under the same name; the pictures differ in name
    // and pile up beside it.
    for (const auto& c : cases) {
        WriteFile(dir / "t", MakeTexture(1, 1, c.param1, c.param2, {0}));
        TStringList msgBox;
        TBlokConverter().Unpack(dir / "t", msgBox);
        EXPECT_EQ(msgBox.Lines(), std::vector<std::string>{c.picture});
        EXPECT_TRUE(std::filesystem::exists(dir / c.picture));
    }
}

TEST(Unpack, AcceptsAnyVersionAndReplacesAnExistingPicture)
{
    ScratchDir dir;
    WriteFile(dir / "a.tex", MakeTexture(1, 1, 1, 2, {0x7FFF}, 0xDEADBEEF));
    WriteFile(dir / "a.tex$1$2.bmp", {'o', 'l', 'd'});
    TStringList msgBox;
    EXPECT_TRUE(TBlokConverter().Unpack(dir / "a.tex", msgBox));
    // 54 header bytes and one pixel padded to 4 bytes, with nothing left of the old three.
    EXPECT_EQ(ReadFile(dir / "a.tex$1$2.bmp").size(), 58u);
}

TEST(Unpack, ComplainsAboutAFileThatIsNoTextureAfterClosingIt)
{
    ScratchDir dir;
    // "three" ends one byte short of the signature and counts as no texture. Once all four letters
    // are there, a short file is a read error instead, as the corrupt headers further down show.
    struct {
        const char* name;
        Bytes bytes;
    } const cases[] = {
        {"upper", MakeTexture(1, 1, 0, 0, {0})},
        {"empty", {}},
        {"three", {'b', 'l', 'o'}},
        {"text", {'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd'}},
    };
    for (auto c : cases) {
        // A valid texture but for one capital letter, so the signature's case matters. The loop
        // takes its rows by value to allow this change.
        if (std::string(c.name) == "upper") c.bytes[1] = 'L';
        const std::string path = dir / c.name;
        WriteFile(path, c.bytes);
        WatchedLines msgBox;
        msgBox.OnAdd = [&](const std::string&) { EXPECT_FALSE(IsOpenHere(path)) << "closed before the line"; };
        EXPECT_FALSE(TBlokConverter().Unpack(path, msgBox));
        // The complaint gives the full path, unlike the bare name reported on success.
        EXPECT_EQ(msgBox.Lines(), std::vector<std::string>{path + " is not a BLOK file."});
    }
    EXPECT_EQ(dir.Entries().size(), std::size(cases)) << "no picture written";
}

TEST(Unpack, EmptyTextureGivesAnEmptyPicture)
{
    ScratchDir dir;
    // A width of zero is enough to make the texture empty, whatever the height. The picture is
    // then a file of no bytes, without even a BMP header.
    WriteFile(dir / "e", MakeTexture(0, 5, 3, 4, {}));
    TStringList msgBox;
    EXPECT_TRUE(TBlokConverter().Unpack(dir / "e", msgBox));
    EXPECT_TRUE(ReadFile(dir / "e$3$4.bmp").empty());
    EXPECT_EQ(msgBox.Lines(), std::vector<std::string>{"e$3$4.bmp"});
}

TEST(Unpack, RaisesTheFileErrorsWithoutALine)
{
    ScratchDir dir;
    WriteFile(dir / "ok.tex", MakeTexture(1, 1, 1, 1, {0}));
    std::filesystem::create_directory(dir / "ok.tex$1$1.bmp");  // a folder where the picture goes
    WatchedLines msgBox;
    ExpectError<EFOpenError>([&] { TBlokConverter().Unpack(dir / "missing.tex", msgBox); },
                             "Cannot open file " + (dir / "missing.tex"));
    ExpectError<EFCreateError>([&] { TBlokConverter().Unpack(dir / "ok.tex", msgBox); },
                               "Cannot create file " + (dir / "ok.tex$1$1.bmp"));
    // Unpack reports a picture once it has been created, so a failure leaves the list empty. Pack
    // does the reverse and adds its line first.
    EXPECT_TRUE(msgBox.Lines().empty());
    EXPECT_FALSE(IsOpenHere(dir / "ok.tex")) << "the texture is closed when the error leaves";
}

TEST(Unpack, RefusesCorruptHeadersBeforeAllocating)
{
    ScratchDir dir;
    const std::string path = dir / "bad.tex";
    // The limit is on payload bytes: 32768 * 32768 * 2 is 2^31, one more than a signed 32-bit
    // number holds, and is refused. 16384 * 16384 * 2 is 2^29 and passes, so that row fails only
    // when the pixels turn out to be missing.
    struct {
        Bytes bytes;
        const char* message;  // with %s for the path
        const char* about;
    } const cases[] = {
        {MakeTexture(-1, 2, 0, 0, {}), "%s has an invalid size of -1 x 2 pixels", "negative width"},
        {MakeTexture(2, INT32_MIN, 0, 0, {}), "%s has an invalid size of 2 x -2147483648 pixels", "negative height"},
        {MakeTexture(3000000, 2000000, 0, 0, {}), "%s is too large for a BLOK file: 3000000 x 2000000 pixels",
         "payload past the limit"},
        {MakeTexture(32768, 32768, 0, 0, {}), "%s is too large for a BLOK file: 32768 x 32768 pixels",
         "payload of exactly 2^31 bytes"},
        {MakeTexture(16384, 16384, 0, 0, {}), "Stream read error", "large header, tiny file"},
        {MakeTexture(2, 2, 0, 0, {1, 2, 3}), "Stream read error", "one word short"},
        {Bytes{'b', 'l', 'o', 'k', 0, 0}, "Stream read error", "cut inside the header"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.about);
        WriteFile(path, c.bytes);
        TStringList msgBox;
        const auto unpack = [&] { TBlokConverter().Unpack(path, msgBox); };
        // The expected text also picks the expected type: a read error for data that ends early,
        // an invalid graphic for a size that is refused. The std::string makes this compare
        // characters, not pointers.
        if (c.message == std::string(SReadError)) {
            ExpectError<EReadError>(unpack, c.message);
        } else {
            ExpectError<EInvalidGraphic>(unpack, WithPath(c.message, path));
        }
        EXPECT_EQ(msgBox.Count(), 0);
    }
    // Each row overwrote the same file, so a second entry would be a picture left by a refused
    // texture.
    EXPECT_EQ(dir.Entries(), std::vector<std::string>{"bad.tex"});
}

}  // namespace
