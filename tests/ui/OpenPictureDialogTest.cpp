// The picture open dialog's preview, driven through the dialog's own file list.
#include <QElapsedTimer>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QLabel>
#include <QListView>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "BmpBuilder.h"
#include "PngBuilder.h"
#include "TestSupport.h"
#include "ui/OpenPictureDialog.h"

namespace {

using test_support::Bytes;
using test_support::ScratchDir;

class OpenPictureDialogTest : public testing::Test {
protected:
    void SetUp() override
    {
        FDialog.show();
        FSize = FDialog.findChild<QLabel*>(QStringLiteral("previewSize"));
        FPicture = FDialog.findChild<QLabel*>(QStringLiteral("previewPicture"));
        ASSERT_NE(FSize, nullptr);
        ASSERT_NE(FPicture, nullptr);
    }

    std::string Write(const std::string& name, const Bytes& bytes)
    {
        const std::string path = FScratch / name;
        test_support::WriteFile(path, bytes);
        return path;
    }

    // Makes the file the current one of the dialog's file list, as a click would.
    void Highlight(const std::string& path)
    {
        auto* model = FDialog.findChild<QFileSystemModel*>();
        auto* list = FDialog.findChild<QListView*>(QStringLiteral("listView"));
        ASSERT_NE(model, nullptr);
        ASSERT_NE(list, nullptr);
        const QString file = QString::fromStdString(path);
        const QModelIndex index = model->index(file);
        ASSERT_TRUE(index.isValid());
        // The dialog lists its folder in the background and moves the
        // highlight when it has: open the folder first and wait for that.
        if (list->rootIndex() != index.parent()) {
            QSignalSpy loaded(model, &QFileSystemModel::directoryLoaded);
            FDialog.setDirectory(QFileInfo(file).path());
            ASSERT_TRUE(loaded.count() > 0 || loaded.wait(10000));
        }
        list->setCurrentIndex(index);
    }

    // Waits, answering events, until the preview names a size or "not a
    // picture"; returns what it says.
    QString ShownSize()
    {
        if (!QTest::qWaitFor([this] { return !FSize->text().isEmpty(); }, 10000)) return QStringLiteral("(nothing within 10 s)");
        return FSize->text();
    }

    ScratchDir FScratch;
    TOpenPictureDialog FDialog;
    QLabel* FSize = nullptr;
    QLabel* FPicture = nullptr;
};

// 4 MiB of rows that claim a picture of 1 x 1073741823 pixels, 4 GiB.
Bytes HostilePicture() { return test_support::BuildBmp({.Width = 1, .Height = -1073741823, .Pixels = Bytes(4 << 20, 0)}); }

// A picture of 16384 x 1500 pixels, 70 MiB, that the preview reads in full.
Bytes LargePicture()
{
    return test_support::BuildBmp({.Width = 16384, .Height = 1500, .BitCount = 8, .Palette = {0x000000, 0xFF0000},
                                   .Pixels = Bytes(std::size_t{16384} * 1500, 1)});
}

// A BMP and a PNG of the same grey picture, each read by its content: the
// PNG under a name that says BMP too.
TEST_F(OpenPictureDialogTest, PreviewShowsSizeAndPixels)
{
    const Bytes bmp = test_support::BuildBmp({.Width = 300, .Height = 200, .Pixels = Bytes(300 * 3 * 200, 0x40)});
    const Bytes png = test_support::BuildPng({.Width = 300, .Height = 200, .ColorType = 0,
                                              .Scanlines = test_support::Unfiltered(std::vector(200, Bytes(300, 0x40)))});
    for (const auto& [name, bytes] : {std::pair{"small.bmp", bmp}, std::pair{"small.png", png}, std::pair{"png.bmp", png}}) {
        SCOPED_TRACE(name);
        Highlight(Write(name, bytes));
        EXPECT_EQ(ShownSize(), "300 x 200 pixels");
        const QPixmap pixmap = FPicture->pixmap();
        ASSERT_FALSE(pixmap.isNull());
        EXPECT_EQ(pixmap.size(), QSize(128, 85));
        EXPECT_EQ(pixmap.toImage().pixel(64, 40), qRgb(0x40, 0x40, 0x40));
    }
}

TEST_F(OpenPictureDialogTest, FilesThatFailShowNotAPicture)
{
    for (const auto& [name, bytes] : {std::pair{"text.bmp", Bytes{'h', 'e', 'l', 'l', 'o'}},
                                      std::pair{"hostile.bmp", HostilePicture()}}) {
        SCOPED_TRACE(name);
        Highlight(Write(name, bytes));
        EXPECT_EQ(ShownSize(), "not a picture");
        EXPECT_TRUE(FPicture->pixmap().isNull());
    }
}

// While the preview of a hostile or a large picture is made, the dialog keeps
// handling events: a timer probe every 10 ms never waits 100 ms. The highlight
// moves on before the large picture is done: its preview is dropped and the
// last file's shown.
TEST_F(OpenPictureDialogTest, PreviewNeverBlocksTheDialog)
{
    const std::string hostile = Write("hostile.bmp", HostilePicture());
    const std::string large = Write("large.bmp", LargePicture());
    const std::string small = Write("small.bmp", test_support::BuildBmp({.Width = 2, .Height = 2, .Pixels = Bytes(16, 0)}));

    // The folder is listed first: the probe watches the previews alone.
    Highlight(small);
    EXPECT_EQ(ShownSize(), "2 x 2 pixels");

    QElapsedTimer clock;
    qint64 last = 0;
    qint64 longestGap = 0;
    QTimer probe;
    QObject::connect(&probe, &QTimer::timeout, [&] {
        const qint64 now = clock.elapsed();
        longestGap = std::max(longestGap, now - last);
        last = now;
    });
    clock.start();
    probe.start(10);

    Highlight(hostile);
    EXPECT_EQ(ShownSize(), "not a picture");
    Highlight(large);
    Highlight(small);
    EXPECT_EQ(ShownSize(), "2 x 2 pixels");
    QTest::qWait(200);
    EXPECT_EQ(FSize->text(), "2 x 2 pixels") << "a stale preview replaced the current one";
    Highlight(large);
    EXPECT_EQ(ShownSize(), "16384 x 1500 pixels");
    probe.stop();
    EXPECT_LT(longestGap, 100) << "ms between two ticks of the probe";
}

}  // namespace
