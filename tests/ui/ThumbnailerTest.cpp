// The thumbnailer command: the PNG it writes is the unpacked picture scaled
// down, big textures are sampled, and hostile files are refused by name.
#include <QImage>
#include <QProcess>
#include <QString>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/resource.h>
#endif

#include "TestSupport.h"
#include "platform/Classes.h"
#include "platform/SysUtils.h"
#include "texture/Blok.h"
#include "ui/TextureThumbnail.h"

// Sizes in failure messages as "128 x 64" rather than their bytes.
inline void PrintTo(const QSize& size, std::ostream* out) { *out << size.width() << " x " << size.height(); }

namespace {

using test_support::Bytes;
using test_support::MakeTexture;
using test_support::ReadFile;
using test_support::ScratchDir;
using test_support::WriteFile;

// Outcome of one run. A test compares the exit code with the expected one and shows or checks
// Errors, the full text of standard error. The -1 default is the value RunThumbnailer also gives
// for a run that did not exit normally, so it cannot be mistaken for success.
struct TRun {
    int ExitCode = -1;
    std::string Errors;
};

// Runs the thumbnailer; a fileSizeLimit over 0 caps, in bytes, the size of
// any file it writes (RLIMIT_FSIZE, as `ulimit -f`): a full disk without
// filling one. The signal of a write past the limit, SIGXFSZ, is set to end
// the program, whatever the test runner chose, so that only the thumbnailer's
// own choice keeps it alive. A run ended by a signal has the exit code -1.
TRun RunThumbnailer(const QStringList& arguments, std::int64_t fileSizeLimit = 0)
{
    QProcess process;
#ifndef _WIN32
    if (fileSizeLimit > 0) {
        // The modifier runs in the child between fork and exec, so the limit binds the thumbnailer
        // and not the test process. Soft and hard limits are set alike, which keeps an
        // unprivileged child from raising its own cap.
        process.setChildProcessModifier([fileSizeLimit] {
            const rlimit limit{static_cast<rlim_t>(fileSizeLimit), static_cast<rlim_t>(fileSizeLimit)};
            ::setrlimit(RLIMIT_FSIZE, &limit);
            // An ignored signal stays ignored across exec, while a default one stays default.
            // Without this line a runner that ignores SIGXFSZ would pass that on, and the run
            // would prove nothing about the thumbnailer's own handling.
            std::signal(SIGXFSZ, SIG_DFL);
        });
    }
#else
    (void)fileSizeLimit;
#endif
    process.start(BLOK_THUMBNAILER, arguments);
    // EXPECT rather than ASSERT, since a fatal assertion cannot be used in a function that returns
    // a value. Waiting for the end also means that standard error is complete when it is read
    // below.
    EXPECT_TRUE(process.waitForFinished(30000));
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            process.readAllStandardError().toStdString()};
}

// Pixel words that differ in every channel from pixel to pixel.
std::vector<std::uint16_t> Pattern(int width, int height)
{
    std::vector<std::uint16_t> words;
    for (int y = 0; y < height; ++y) {
        // Row by row, left to right. A step right adds 7 * 37 = 259 and a step down adds 131 * 37
        // = 4847, modulo 65536, so a picture read one column or row off does not match.
        for (int x = 0; x < width; ++x) words.push_back(static_cast<std::uint16_t>((x * 7 + y * 131) * 37 % 65536));
    }
    return words;
}

// The picture the converter unpacks from the texture beside it, as Qt reads
// it; the converter's line is the picture's name.
QImage UnpackedPicture(const std::string& texture)
{
    TStringList lines;
    EXPECT_TRUE(TBlokConverter().Unpack(texture, lines));
    // The converter's result is the reference the tests compare with, so it must have run before
    // this line. RGB32 on both sides of a comparison leaves the pixels alone to decide it,
    // whatever format the file was stored in.
    return QImage(QString::fromStdString(ExtractFilePath(texture) + lines.Get(0))).convertToFormat(QImage::Format_RGB32);
}

// Runs the command on whole textures and compares pixel by pixel with Qt's smooth scaling of the
// unpacked picture. The longer side takes the requested size: 300 x 200 at 128 gives 200 * 128 /
// 300 = 85.33, so 85 rows.
TEST(ThumbnailerTest, WritesThePictureScaledToFitKeepingItsShape)
{
    struct {
        int Width, Height, Size;
        QSize Expected;
    } const cases[] = {
        {300, 200, 128, {128, 85}},  // wide: scaled down
        {90, 150, 100, {60, 100}},   // tall
        {64, 48, 128, {64, 48}},     // fits: kept as it is, never enlarged
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.Width) + " x " + std::to_string(c.Height) + " at " + std::to_string(c.Size));
        ScratchDir dir;
        const std::string texture = dir / "wall.tex";
        WriteFile(texture, MakeTexture(c.Width, c.Height, 7, -2, Pattern(c.Width, c.Height)));
        const std::string png = dir / "wall.png";
        const TRun run = RunThumbnailer({"-s", QString::number(c.Size), QString::fromStdString(texture),
                                         QString::fromStdString(png)});
        ASSERT_EQ(run.ExitCode, 0) << run.Errors;

        const QImage thumbnail = QImage(QString::fromStdString(png), "PNG").convertToFormat(QImage::Format_RGB32);
        EXPECT_EQ(thumbnail.size(), c.Expected);
        QImage expected = UnpackedPicture(texture);
        // scaled() would also enlarge, so a picture that already fits must skip it: 64 x 48 at 128
        // would otherwise become 128 x 96 here and differ from the expected size.
        if (expected.width() > c.Size || expected.height() > c.Size) {
            expected = expected.scaled(c.Size, c.Size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        }
        EXPECT_EQ(thumbnail, expected);
    }
}

// With one colour everywhere, neither the choice of sampled pixels nor the smoothing between them
// can alter the result, so a failure points to the proportions or to the colour conversion.
TEST(ThumbnailerTest, KeepsTheShapeOfATextureSampledForItsPreview)
{
    // Textures over MaxPreviewSide on a side, one colour all over: the
    // thumbnail has the texture's proportions (rounded, at least a pixel) and
    // that colour everywhere.
    struct {
        int Width, Height, Size;
        QSize Expected;
    } const cases[] = {
        {2048, 1024, 128, {128, 64}},  // wide, 2 : 1
        {2048, 1024, 256, {256, 128}},
        {3000, 1000, 128, {128, 43}},  // 42.67 rounded
        {3000, 1000, 256, {256, 85}},  // 85.33 rounded
        {1, 3000, 128, {1, 128}},      // a column: its width stays a pixel
        {1, 3000, 256, {1, 256}},
        {5000, 2, 128, {128, 1}},      // a strip: 0.05 of a pixel tall is 1
        {5000, 2, 256, {256, 1}},
    };
    constexpr std::uint16_t Word = 0x2A6B;
    const std::int32_t color = Rgb555ToColor(static_cast<std::int16_t>(Word));
    // Rgb555ToColor puts red in the lowest byte and blue in the third, while qRgb takes red, green
    // and blue in that order, so the bytes are handed over from the low end up.
    const QRgb expectedPixel = qRgb(color & 0xFF, (color >> 8) & 0xFF, (color >> 16) & 0xFF);
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.Width) + " x " + std::to_string(c.Height) + " at " + std::to_string(c.Size));
        ScratchDir dir;
        const std::string texture = dir / "wide.tex";
        WriteFile(texture, MakeTexture(c.Width, c.Height, 0, 0,
                                       std::vector<std::uint16_t>(static_cast<std::size_t>(c.Width) * c.Height, Word)));
        const std::string png = dir / "wide.png";
        const TRun run = RunThumbnailer({"-s", QString::number(c.Size), QString::fromStdString(texture),
                                         QString::fromStdString(png)});
        ASSERT_EQ(run.ExitCode, 0) << run.Errors;

        const QImage thumbnail = QImage(QString::fromStdString(png), "PNG").convertToFormat(QImage::Format_RGB32);
        ASSERT_EQ(thumbnail.size(), c.Expected);
        for (int y = 0; y < thumbnail.height(); ++y) {
            // A fatal assertion ends the test at the first wrong pixel; a wrong colour in a 256 x
            // 128 thumbnail would otherwise report 32768 failures.
            for (int x = 0; x < thumbnail.width(); ++x) ASSERT_EQ(thumbnail.pixel(x, y), expectedPixel) << x << "," << y;
        }
    }
}

// Calls ReadTexturePreview directly, without the command, and with a tiny limit, so that small
// textures go through the sampling and each pixel can be traced to its source.
TEST(ThumbnailerTest, SamplesRowsAndColumnsOfABigTexture)
{
    struct {
        int Width, Height, MaxSide;
        QSize Expected;
        const char* What;
    } const cases[] = {
        {10, 7, 4, {4, 3}, "wide: 2.8 rows rounded to 3"},
        {7, 10, 4, {3, 4}, "tall"},
        {9, 9, 4, {4, 4}, "square"},
        {10, 1, 4, {4, 1}, "a single row stays one"},
        {13, 2, 4, {4, 1}, "0.62 of a row is 1"},
        {4, 3, 4, {4, 3}, "within the limit: read whole"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        ScratchDir dir;
        const std::string texture = dir / "big.tex";
        WriteFile(texture, MakeTexture(c.Width, c.Height, 0, 0, Pattern(c.Width, c.Height)));
        const QImage picture = UnpackedPicture(texture);

        const QImage preview = ReadTexturePreview(texture, c.MaxSide);
        ASSERT_EQ(preview.size(), c.Expected);
        for (int y = 0; y < preview.height(); ++y) {
            for (int x = 0; x < preview.width(); ++x) {
                // Preview pixel x comes from source column x * Width / columns, rounded down, and
                // rows work likewise. For 10 x 7 sampled to 4 x 3 these are columns 0, 2, 5, 7 and
                // rows 0, 2, 4. Source pixels are copied, not averaged, so equality is exact.
                EXPECT_EQ(preview.pixel(x, y),
                          picture.pixel(x * c.Width / preview.width(), y * c.Height / preview.height()))
                    << x << "," << y;
            }
        }
    }

    ScratchDir dir;
    const std::string texture = dir / "big.tex";
    WriteFile(texture, MakeTexture(10, 7, 0, 0, Pattern(10, 7)));
    // No limit is passed here, so the default applies, and 10 x 7 lies within it.
    EXPECT_EQ(ReadTexturePreview(texture), UnpackedPicture(texture)) << "a texture within the limit is read whole";
}

// The height alone is over the limit, yet the width shrinks with it to keep the shape. Rows are
// taken about 2.44 apart: preview row 1 is source row 2, and the last, 1023, is source row 2497.
TEST(ThumbnailerTest, SamplesTheRowsOfATextureTallerThanThePreview)
{
    ScratchDir dir;
    const std::string texture = dir / "tall.tex";
    WriteFile(texture, MakeTexture(30, 2500, 0, 0, Pattern(30, 2500)));
    const QImage picture = UnpackedPicture(texture);

    const QImage preview = ReadTexturePreview(texture);
    ASSERT_EQ(preview.size(), QSize(12, MaxPreviewSide)) << "30 columns in proportion: 12.29";
    for (int y = 0; y < preview.height(); ++y) {
        for (int x = 0; x < preview.width(); ++x) {
            ASSERT_EQ(preview.pixel(x, y), picture.pixel(x * 30 / 12, y * 2500 / MaxPreviewSide)) << x << "," << y;
        }
    }
}

// A texture made up as it is read: the header, then pixel words computed from
// their index, so that one of gigabytes takes no memory. Counts the bytes
// taken from it.
class TMadeUpTexture final : public TStream {
public:
    // MakeTexture without pixel words yields the bare header, which states the full size all the
    // same. FSize adds the payload that ByteAt computes on demand, two bytes a pixel, so the size
    // claimed in the header and the stream's length agree.
    TMadeUpTexture(std::int32_t width, std::int32_t height)
        : FHeader(MakeTexture(width, height, 0, 0, {})),
          FSize(static_cast<std::int64_t>(BlokHeaderSize) + std::int64_t{width} * height * 2)
    {
    }

    // The word at an index of the payload: neighbours differ in every row and column.
    static std::uint16_t Word(std::int64_t index) { return static_cast<std::uint16_t>(index * 40503 ^ index >> 11); }

    std::size_t Read(void* buffer, std::size_t count) override
    {
        // A read near the end is cut to the bytes left, and one at the end returns 0, as with a
        // real file.
        count = static_cast<std::size_t>(std::min<std::int64_t>(static_cast<std::int64_t>(count), FSize - FPosition));
        auto* bytes = static_cast<std::uint8_t*>(buffer);
        for (std::size_t i = 0; i < count; ++i, ++FPosition) bytes[i] = ByteAt(FPosition);
        FBytesRead += static_cast<std::int64_t>(count);
        return count;
    }
    std::size_t Write(const void*, std::size_t) override { return 0; }
    std::int64_t Size() const override { return FSize; }
    std::int64_t Position() const override { return FPosition; }
    std::int64_t BytesRead() const { return FBytesRead; }

protected:
    // Moving adds nothing to FBytesRead, so skipped rows and pixels leave no trace in the count
    // that the test checks.
    void MoveTo(std::int64_t position) override { FPosition = position; }

private:
    std::uint8_t ByteAt(std::int64_t position) const
    {
        if (position < static_cast<std::int64_t>(FHeader.size())) return FHeader[static_cast<std::size_t>(position)];
        const std::int64_t offset = position - static_cast<std::int64_t>(FHeader.size());
        // Words are stored low byte first: an even offset gives the low byte, an odd one the high
        // byte. Offset 3 lies in word 1, which is 0x9E37, and the shift by 8 gives 0x9E.
        return static_cast<std::uint8_t>(Word(offset / 2) >> (offset % 2 * 8));
    }

    Bytes FHeader;
    std::int64_t FSize;
    std::int64_t FPosition = 0;
    std::int64_t FBytesRead = 0;
};

// Checks both the pixels and the cost of getting them. For 8192 x 8191 the bound is the header
// plus 1024 rows of 16 KiB, about 16 MiB out of 128; a reader that went through the whole payload
// would exceed it.
TEST(ThumbnailerTest, ReadsOnlyTheSampledRowsOfAHugeTexture)
{
    struct {
        std::int32_t Width, Height;
        QSize Expected;
        std::int64_t MostBytesRead;
        const char* What;
    } const cases[] = {
        {8192, 8191, {MaxPreviewSide, MaxPreviewSide}, BlokHeaderSize + std::int64_t{MaxPreviewSide} * 8192 * 2,
         "128 MiB: the sampled rows, each in one read"},
        {16384, 4096, {MaxPreviewSide, 256}, BlokHeaderSize + 256 * 16384 * 2,
         "128 MiB, 4 : 1: only the 256 sampled rows"},
        {1 << 24, 16, {MaxPreviewSide, 1}, BlokHeaderSize + MaxPreviewSide * 2,
         "512 MiB of 16 rows: one sampled row, pixels 32 KiB apart read one by one"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        TMadeUpTexture texture(c.Width, c.Height);
        const QImage preview = ReadTexturePreview(texture);
        ASSERT_EQ(preview.size(), c.Expected);
        const int columns = preview.width();
        const int rows = preview.height();
        for (int y = 0; y < rows; ++y) {
            // The division must come before the multiplication by Width, so that the result is the
            // start of a whole row. In the first case row 1 gives 8191 / 1024 = 7 and word 7 *
            // 8192 = 57344; multiplying first would give 65528, near the end of that row.
            const std::int64_t rowStart = std::int64_t{y} * c.Height / rows * c.Width;
            for (int x = 0; x < columns; ++x) {
                const std::int32_t color = Rgb555ToColor(
                    static_cast<std::int16_t>(TMadeUpTexture::Word(rowStart + std::int64_t{x} * c.Width / columns)));
                ASSERT_EQ(preview.pixel(x, y), qRgb(color & 0xFF, (color >> 8) & 0xFF, (color >> 16) & 0xFF))
                    << x << "," << y;
            }
        }
        // An upper bound, not an exact count: reading less is welcome as long as the pixels above
        // are right.
        EXPECT_LE(texture.BytesRead(), c.MostBytesRead);
    }
}

TEST(ThumbnailerTest, RefusesBadFilesNamingThemAndWritesNothing)
{
    // Headers without pixels let a tiny file claim any size, so the limits are tested without
    // large files. In the last case 4000 * 4000 * 2 = 32000000 bytes are claimed, and three words
    // make the 6 bytes held.
    struct {
        const char* Name;
        Bytes Contents;
        const char* Reason;
    } const cases[] = {
        {"note.txt", {'h', 'e', 'l', 'l', 'o'}, "not a BLOK texture."},
        {"header.tex", {'b', 'l', 'o', 'k', 0, 0}, "cut short: the header needs 24 bytes."},
        {"negative.tex", MakeTexture(-1, 5, 0, 0, {}), "the texture has an invalid size of -1 x 5 pixels."},
        {"huge.tex", MakeTexture(2000000000, 2000000000, 0, 0, {}),
         "the texture is too large for a BLOK file: 2000000000 x 2000000000 pixels."},
        // The payload limit's boundary pair: 2^30 - 1 words fit, 2^30 do not.
        {"largest.tex", MakeTexture(32767, 32769, 0, 0, {}),
         "cut short: its pixels need 2147483646 bytes after the header, it holds 0."},
        {"over.tex", MakeTexture(32768, 32768, 0, 0, {}),
         "the texture is too large for a BLOK file: 32768 x 32768 pixels."},
        {"empty.tex", MakeTexture(0, 100, 0, 0, {}), "no pixels: 0 x 100 pixels."},
        {"short.tex", MakeTexture(4000, 4000, 0, 0, {1, 2, 3}),
         "cut short: its pixels need 32000000 bytes after the header, it holds 6."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        ScratchDir dir;
        const std::string texture = dir / c.Name;
        WriteFile(texture, c.Contents);
        const std::string png = dir / "out.png";
        const TRun run = RunThumbnailer({QString::fromStdString(texture), QString::fromStdString(png)});
        EXPECT_EQ(run.ExitCode, 1);
        // The whole of standard error is compared, so a second line or a stray library warning
        // fails the test too.
        EXPECT_EQ(run.Errors, "blokpack-thumbnailer: " + texture + ": " + c.Reason + "\n");
        EXPECT_FALSE(std::filesystem::exists(png));
    }

    ScratchDir dir;
    // Never created, so opening it fails and the reason is the system's own text.
    const std::string missing = dir / "missing.tex";
    const TRun run = RunThumbnailer({QString::fromStdString(missing), QString::fromStdString(dir / "out.png")});
    EXPECT_EQ(run.ExitCode, 1);
    EXPECT_EQ(run.Errors, "blokpack-thumbnailer: " + missing + ": Cannot open file: No such file or directory.\n");
}

// What a path holds, to compare before and after a run: its kind, and the
// bytes of a file.
struct TPathState {
    // The type tells a missing path from an empty file, whose Contents are equally empty.
    std::filesystem::file_type Type;
    Bytes Contents;
    bool operator==(const TPathState&) const = default;
};

TPathState StateOf(const std::string& path)
{
    const auto type = std::filesystem::status(path).type();
    // Reading is limited to regular files: a folder has no bytes to read, and /dev/full delivers
    // zeros without end. A missing path is no error for status(), which returns the type
    // not_found.
    return {type, type == std::filesystem::file_type::regular ? ReadFile(path) : Bytes{}};
}

// The names in a folder, none when it does not exist.
std::vector<std::string> NamesIn(const std::string& folder)
{
    std::vector<std::string> names;
    std::error_code error;
    // With the error argument a folder that cannot be opened gives an empty range instead of an
    // exception.
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        names.push_back(entry.path().filename().string());
    }
    // Directory order is unspecified, so two listings can be compared only once sorted.
    std::sort(names.begin(), names.end());
    return names;
}

// Each case makes the write fail in its own way, then requires an unchanged output path, an
// unchanged folder listing and one line of error that names the output.
TEST(ThumbnailerTest, RefusesAnOutputItCannotWriteLeavingWhatWasThere)
{
    enum class TBefore { Nothing, OldThumbnail, Folder };
    struct {
        const char* What;
        std::string Output;  // relative to the scratch folder, unless absolute
        TBefore Before;
        std::int64_t FileSizeLimit;  // bytes, see RunThumbnailer; 0 for none
    } const cases[] = {
        {"a folder that does not exist", "missing/wall.png", TBefore::Nothing, 0},
        {"a folder in the file's place", "wall.png", TBefore::Folder, 0},
#ifndef _WIN32
        {"a device that takes no bytes", "/dev/full", TBefore::Nothing, 0},
        {"a full disk, replacing a thumbnail", "wall.png", TBefore::OldThumbnail, 512},
        {"a full disk, a new thumbnail", "wall.png", TBefore::Nothing, 512},
#endif
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        ScratchDir dir;
        const std::string texture = dir / "wall.tex";
        // Noise that no PNG packs into 512 bytes.
        WriteFile(texture, MakeTexture(300, 200, 0, 0, Pattern(300, 200)));
        const std::string output = c.Output.starts_with('/') ? c.Output : dir / c.Output;
        if (c.Before == TBefore::OldThumbnail) WriteFile(output, {0x89, 'P', 'N', 'G', 'o', 'l', 'd'});
        if (c.Before == TBefore::Folder) std::filesystem::create_directory(output);
        // Both snapshots are taken after the texture and any old output are in place and before
        // the run, so a difference afterwards is the thumbnailer's doing.
        const TPathState before = StateOf(output);
        const std::string folder = std::filesystem::path(output).parent_path().string();
        const std::vector<std::string> namesBefore = NamesIn(folder);

        const TRun run = RunThumbnailer({QString::fromStdString(texture), QString::fromStdString(output)},
                                        c.FileSizeLimit);
        // Under the size limit, a thumbnailer ended by SIGXFSZ would give -1; a 1 shows that it
        // outlived the failed write and reported it.
        EXPECT_EQ(run.ExitCode, 1) << run.Errors;
        const std::string named = "blokpack-thumbnailer: " + output + ": ";
        // The reason differs from case to case, so just the frame is checked: the prefix with the
        // output's path, a closing full stop, and a first newline that is also the last character,
        // which makes it a single line.
        EXPECT_TRUE(run.Errors.starts_with(named) && run.Errors.ends_with(".\n") &&
                    run.Errors.find('\n') == run.Errors.size() - 1)
            << run.Errors;
        EXPECT_TRUE(StateOf(output) == before) << "the output was changed";
        EXPECT_EQ(NamesIn(folder), namesBefore) << "a temporary file was left";
    }
}

// Exit code 2 sets a usage error apart from the 1 given for a file that fails. The file names are
// placeholders that the test does not create: the size has to be refused before a missing input is
// reported.
TEST(ThumbnailerTest, RefusesABadSizeAsAUsageError)
{
    for (const char* size : {"0", "-5", "1025", "big"}) {
        SCOPED_TRACE(size);
        const TRun run = RunThumbnailer({"-s", size, "in.tex", "out.png"});
        EXPECT_EQ(run.ExitCode, 2);
        EXPECT_NE(run.Errors.find("Try 'blokpack-thumbnailer --help'"), std::string::npos) << run.Errors;
    }
}

}  // namespace
