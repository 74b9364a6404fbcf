// The window's edit loop: a picture's line in the output list opens the
// picture in the system's program for it (here a handler of file addresses
// that the test puts in the system's place, noting what it was asked to
// open), and each save of the picture after that is packed, its line added
// with its warnings. The saves are real files, seen by the system's watch.
#include <QApplication>
#include <QContextMenuEvent>
#include <QDesktopServices>
#include <QLabel>
#include <QMenu>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "GuiTestSupport.h"
#include "TestSupport.h"
#include "ui/Main.h"

namespace {

using gui_test::Lines;
using test_support::Bytes;
using test_support::ScratchDir;
using Strings = std::vector<std::string>;

// Stands in for the system's program for pictures while it lives.
class TPictureProgram : public QObject {
    Q_OBJECT

public:
    TPictureProgram() { QDesktopServices::setUrlHandler(QStringLiteral("file"), this, "Open"); }
    ~TPictureProgram() override { QDesktopServices::unsetUrlHandler(QStringLiteral("file")); }

    QList<QUrl> Opened;

public slots:
    void Open(const QUrl& url) { Opened << url; }
};

// Lets events through until the condition holds, for at most 10 s (saves are
// packed within a second; the rest is room for a busy machine).
bool Eventually(const std::function<bool()>& condition)
{
    QDeadlineTimer deadline(10000);
    while (!condition()) {
        if (deadline.hasExpired()) return false;
        QTest::qWait(20);
    }
    return true;
}

// Answers the next popup menu by choosing its action named text, once it is
// up; notes whether one came within 2 s, after which any popup is closed.
void WhenMenuShown(const QString& text, bool& shown)
{
    shown = false;
    auto* timer = new QTimer(qApp);
    const QDeadlineTimer deadline(2000);
    QObject::connect(timer, &QTimer::timeout, [timer, deadline, text, &shown] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (menu == nullptr && !deadline.hasExpired()) return;
        timer->deleteLater();
        timer->stop();
        if (menu == nullptr) return;
        shown = true;
        for (QAction* action : menu->actions()) {
            if (action->text() == text) menu->setActiveAction(action);
        }
        QTest::keyClick(menu, Qt::Key_Return);
    });
    timer->start(5);
}

class EditLoopTest : public testing::Test {
protected:
    // wall.tex unpacked by the window, and the texture written anew as the
    // first save packs it, so that its lines name what changed.
    void SetUp() override
    {
        test_support::WriteFile(FScratch / "wall.tex", test_support::MakeTexture(3, 2, 7, -2, {0, 0, 0, 0, 0, 0}));
        test_support::WriteFile(FScratch / "notes.txt", {'h', 'i'});
        FForm.show();
        FForm.OpenPaths({Path("wall.tex"), Path("notes.txt")});
        ASSERT_EQ(Lines(*FForm.MsgBox), (Strings{"wall.tex$7$-2.bmp", FScratch / "notes.txt is not a BLOK file."}));
        FPicture = FScratch / "wall.tex$7$-2.bmp";
    }

    QString Path(const std::string& name) const { return QString::fromStdString(FScratch / name); }

    // Saves the picture as many paint programs do: a temporary file beside
    // it, renamed over it. Each save paints its first pixel another colour.
    void Save() { Save(FPicture); }
    void Save(const std::string& path)
    {
        Bytes picture = test_support::ReadFile(path);
        picture.at(picture.size() - 8) = static_cast<std::uint8_t>(0x20 * ++FSaves);
        const std::filesystem::path temporary = test_support::PathFromText(path).parent_path() / ".wall.tmp";
        test_support::WriteFile(test_support::PathText(temporary), picture);
        std::filesystem::rename(temporary, test_support::PathFromText(path));
    }

    // A double-click on the output list's line: the first click, then the
    // second, which the system reports as the double-click.
    void DoubleClick(int row)
    {
        QTest::mouseClick(FForm.MsgBox->viewport(), Qt::LeftButton, {}, LineCentre(row));
        QTest::mouseDClick(FForm.MsgBox->viewport(), Qt::LeftButton, {}, LineCentre(row));
    }

    QPoint LineCentre(int row) const { return FForm.MsgBox->visualItemRect(FForm.MsgBox->item(row)).center(); }

    ScratchDir FScratch;
    TMainForm FForm;
    std::string FPicture;
    int FSaves = 0;
};

TEST_F(EditLoopTest, ADoubleClickOpensThePictureAndEachSaveIsPackedOnce)
{
    TPictureProgram program;
    DoubleClick(0);
    EXPECT_EQ(program.Opened, QList<QUrl>{QUrl::fromLocalFile(QString::fromStdString(FPicture))});
    EXPECT_TRUE(FForm.WatchLine->isVisible());
    EXPECT_EQ(FForm.WatchLine->text(), "Watching: wall.tex$7$-2.bmp");

    for (int save = 1; save <= 2; ++save) {
        SCOPED_TRACE(save);
        const int before = FForm.MsgBox->count();
        Save();
        ASSERT_TRUE(Eventually([&] { return FForm.MsgBox->count() > before; })) << "the save was not packed";
        const int line = FForm.MsgBox->count() - 1;
        EXPECT_EQ(FForm.MsgBox->item(line)->text(), "wall.tex");
        EXPECT_EQ(Lines(*FForm.FileBox).back(), "wall.tex$7$-2.bmp");
        EXPECT_FALSE(FForm.MsgBox->item(line)->icon().isNull()) << "no warning icon";
        EXPECT_TRUE(FForm.MsgBox->item(line)->toolTip().contains("1 pixel changed, at x 1, y 0."))
            << FForm.MsgBox->item(line)->toolTip().toStdString();
        QTest::qWait(1000);
        EXPECT_EQ(FForm.MsgBox->count(), before + 1) << "packed more than once";
    }
}

// Edit in a picture line's context menu opens it as a double-click does; a
// line that names no picture has no menu. Closing the window ends the watch.
TEST_F(EditLoopTest, EditInTheContextMenuAndTheWatchEndsWithTheWindow)
{
    TPictureProgram program;
    const auto requestMenu = [&](int row) {
        QContextMenuEvent event(QContextMenuEvent::Mouse, LineCentre(row),
                                FForm.MsgBox->viewport()->mapToGlobal(LineCentre(row)));
        QApplication::sendEvent(FForm.MsgBox->viewport(), &event);
    };
    bool shown = false;
    WhenMenuShown("&Edit", shown);
    requestMenu(1);
    Eventually([&] { return QApplication::activePopupWidget() == nullptr; });
    EXPECT_FALSE(shown) << "a menu for a line without a picture";
    EXPECT_TRUE(program.Opened.isEmpty());

    WhenMenuShown("&Edit", shown);
    requestMenu(0);
    EXPECT_TRUE(shown);
    EXPECT_EQ(program.Opened, QList<QUrl>{QUrl::fromLocalFile(QString::fromStdString(FPicture))});
    EXPECT_TRUE(FForm.WatchLine->isVisible());

    FForm.close();
    EXPECT_FALSE(FForm.WatchLine->isVisible());
    EXPECT_TRUE(FForm.WatchLine->text().isEmpty());
    const int before = FForm.MsgBox->count();
    Save();
    QTest::qWait(1000);
    EXPECT_EQ(FForm.MsgBox->count(), before) << "packed after the window closed";
}

// Pictures of one name in two folders, both watched: the watch line and the
// lines of each save name them by their paths below the folder the two
// share, and each line's tooltip begins with its file's full path.
TEST_F(EditLoopTest, PicturesOfOneNameInTwoFoldersAreToldApart)
{
    TPictureProgram program;
    const std::string castle = std::string("castle") + PathDelim;
    const std::string keep = std::string("keep") + PathDelim;
    for (const char* folder : {"castle", "keep"}) {
        std::filesystem::create_directory(FScratch.Path() / folder);
        test_support::WriteFile(FScratch / (std::string(folder) + "/wall.tex"),
                                test_support::MakeTexture(3, 2, 7, -2, {0, 0, 0, 0, 0, 0}));
    }
    FForm.OpenPaths({Path("castle/wall.tex"), Path("keep/wall.tex")});
    ASSERT_EQ(Lines(*FForm.MsgBox), (Strings{castle + "wall.tex$7$-2.bmp", keep + "wall.tex$7$-2.bmp"}));
    DoubleClick(0);
    DoubleClick(1);
    EXPECT_EQ(FForm.WatchLine->accessibleDescription().toStdString(),
              "Watching: " + castle + "wall.tex$7$-2.bmp, " + keep + "wall.tex$7$-2.bmp");

    Save(FScratch / "castle/wall.tex$7$-2.bmp");
    ASSERT_TRUE(Eventually([&] { return FForm.MsgBox->count() > 2; })) << "the save was not packed";
    const auto fullPath = [&](const std::string& name) {
        return test_support::PathText((FScratch.Path() / test_support::PathFromText(name)).lexically_normal());
    };
    const QListWidgetItem& picture = *FForm.FileBox->item(FForm.FileBox->count() - 1);
    const QListWidgetItem& texture = *FForm.MsgBox->item(FForm.MsgBox->count() - 1);
    EXPECT_EQ(picture.text().toStdString(), castle + "wall.tex$7$-2.bmp");
    EXPECT_EQ(picture.toolTip().toStdString(), fullPath("castle/wall.tex$7$-2.bmp"));
    EXPECT_EQ(texture.text().toStdString(), castle + "wall.tex");
    EXPECT_TRUE(texture.toolTip().startsWith(QString::fromStdString(fullPath("castle/wall.tex") + "\n")))
        << texture.toolTip().toStdString();
    EXPECT_TRUE(texture.toolTip().contains(" changed, ")) << "the warnings below the path";
}

}  // namespace

#include "EditLoopTest.moc"
