// The main window driven through its real menu items, dialogs and message boxes.
#include <QAction>
#include <QComboBox>
#include <QFileSystemModel>
#include <QFontInfo>
#include <QTest>
#include <QMenu>
#include <QMessageBox>
#include <QTimer>

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "GuiTestSupport.h"
#include "TestSupport.h"
#include "platform/Classes.h"
#include "platform/Forms.h"
#include "platform/SysUtils.h"
#include "texture/Blok.h"
#include "ui/AboutForm.h"
#include "ui/Main.h"
#include "ui/QtApplication.h"

namespace {

using gui_test::ChooseFiles;
using gui_test::Lines;
using gui_test::WhenShown;
using test_support::ScratchDir;
using Strings = std::vector<std::string>;

// What a message box showed.
struct TShownMessage {
    QString Caption;
    QMessageBox::Icon Icon = QMessageBox::NoIcon;
    QString Text;
    QMessageBox::StandardButtons Buttons;
};

// Answers the next message box with OK and records what it showed.
void RecordMessage(std::vector<TShownMessage>& shown)
{
    // The answer has to be arranged before the code that opens the box, since a modal box holds
    // its caller until it is closed. The lambda keeps a reference to shown, so the caller's vector
    // must outlive the box.
    WhenShown<QMessageBox>([&shown](QMessageBox& box) {
        shown.push_back({box.windowTitle(), box.icon(), box.text(), box.standardButtons()});
        // Accepting comes after the recording and ends the box's modal loop, so that the code
        // under test can return to the test.
        box.accept();
    });
}

// GoogleTest builds a new fixture object for each test, so list lines, dialog settings and files
// left by one test do not reach the next.
class MainFormTest : public testing::Test {
protected:
    // Three textures a, b, c in the scratch folder, unpacked into pictures;
    // the textures are removed so that packing visibly writes them anew.
    void MakePictures()
    {
        // Pass i makes one texture and its picture: i = 0 gives a.tex with the parameters 10 and
        // 0, i = 1 gives b.tex with 11 and -1. Differing parameters keep the three files
        // distinguishable when their bytes are compared later.
        for (int i = 0; i < 3; ++i) {
            const std::string name = std::string(1, static_cast<char>('a' + i)) + ".tex";
            FTextures.push_back(test_support::MakeTexture(3, 2, 10 + i, -i, {0x7C00, 0x03E0, 0x001F, 0x7FFF, 0, 0x1234}));
            test_support::WriteFile(FScratch / name, FTextures.back());
            // A new list for each pass, so that Get(0) below is the line of the texture just
            // unpacked and not that of the first one.
            TStringList lines;
            TBlokConverter().Unpack(FScratch / name, lines);
            // The line is the picture's bare file name, which the tests use both to choose the
            // file in a dialog and to find it below FScratch.
            FPictures.push_back(lines.Get(0));
            std::filesystem::remove(FScratch / name);
        }
    }

    // Declared before the window and therefore destroyed after it: the folder outlives the form
    // and its dialogs.
    ScratchDir FScratch;
    TMainForm FForm;
    // Parallel to FPictures: entry i of both stems from the same texture. The bytes are the
    // reference that a repacked file must match.
    std::vector<test_support::Bytes> FTextures;
    Strings FPictures;
};

TEST_F(MainFormTest, OpensAsLaidOut)
{
    FForm.show();
    EXPECT_EQ(FForm.windowTitle(), "Quarn BLOK Packer");
    EXPECT_EQ(FForm.pos(), QPoint(263, 109));
    EXPECT_EQ(FForm.centralWidget()->size(), QSize(212, 245));
    EXPECT_EQ(FForm.centralWidget()->y(), FForm.Menu->height()) << "client area lies below the menu bar";
    // Equal minimum and maximum sizes are what fixes a window's size in Qt; the next check makes
    // sure the window really has that size.
    EXPECT_EQ(FForm.minimumSize(), FForm.maximumSize()) << "the window cannot be resized";
    EXPECT_EQ(FForm.size(), FForm.minimumSize());
    EXPECT_FALSE(FForm.windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_TRUE(FForm.windowFlags() & Qt::WindowMinimizeButtonHint);
    EXPECT_EQ(QString::fromStdString(Application.Title), "BLOK Packer 1.0");
    EXPECT_EQ(QApplication::applicationName(), "BLOK Packer 1.0");

    // Two sample points stand for the whole drawing. QColor's comparison includes alpha, so both
    // pixels must also be fully opaque.
    const QImage icon = QApplication::windowIcon().pixmap(32, 32).toImage();
    EXPECT_EQ(icon.size(), QSize(32, 32));
    EXPECT_EQ(icon.pixelColor(16, 4), QColor(128, 128, 255)) << "light blue face";
    EXPECT_EQ(icon.pixelColor(31, 16), QColor(64, 64, 128)) << "dark slate blue right edge";

    // Menu bar items, their one item each, in order.
    const std::vector<std::pair<QMenu*, QAction*>> menu{
        {FForm.MFile, FForm.IOpenNNT}, {FForm.MFileBMP, FForm.IOpenBMP}, {FForm.MAbout, FForm.IAbout}};
    const QStringList barCaptions{"&Unpack", "&Pack", "&About"};
    const QStringList itemCaptions{"&Open files", "&Select BMPs", "&About"};
    // Fatal on a mismatch, because the loop below indexes the bar's actions up to 2.
    ASSERT_EQ(FForm.Menu->actions().size(), 3);
    for (int i = 0; i < 3; ++i) {
        // Compares pointers, not captions: the bar must hold the very action that belongs to this
        // menu, at this position.
        EXPECT_EQ(FForm.Menu->actions().at(i), menu[i].first->menuAction());
        EXPECT_EQ(menu[i].first->title(), barCaptions[i]);
        // Comparing with a list of one element checks the item and also that the menu holds no
        // further one.
        EXPECT_EQ(menu[i].first->actions(), QList<QAction*>{menu[i].second});
        EXPECT_EQ(menu[i].second->text(), itemCaptions[i]);
    }

    EXPECT_EQ(FForm.OpenBLOK->windowTitle(), "Select BLOK files");
    // The filter is read from the combo box the user sees. The object name is the one Qt gives
    // that box in its own widget dialog, so the lookup depends on a dialog built from Qt widgets,
    // not the system's native one.
    auto* blokFilter = FForm.OpenBLOK->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
    ASSERT_NE(blokFilter, nullptr);
    EXPECT_EQ(blokFilter->count(), 1);
    EXPECT_EQ(blokFilter->currentText(), "Pliki BLOK (*.*)");
    EXPECT_EQ(FForm.OpenBMP->nameFilters(), (QStringList{"Bitmaps (*.bmp)", "PNG pictures (*.png)"}));
    // The casts give both members one element type, which the braced list needs to be deduced.
    for (QFileDialog* dialog : {static_cast<QFileDialog*>(FForm.OpenBLOK), static_cast<QFileDialog*>(FForm.OpenBMP)})
        EXPECT_EQ(dialog->fileMode(), QFileDialog::ExistingFiles);
}

// F10 opens the first menu, as Alt and the arrows would; the arrows go on
// from there and Escape leaves the menus.
TEST_F(MainFormTest, F10OpensTheFirstMenu)
{
    FForm.show();
    FForm.activateWindow();
    // Activation is granted by the window system some time after the request, so the test waits
    // for it and stops here if it does not come.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&FForm));
    QTest::keyClick(&FForm, Qt::Key_F10);
    EXPECT_EQ(FForm.Menu->activeAction(), FForm.MFile->menuAction());
    // Fatal, because the arrow key below is sent to the active popup, which would be null without
    // an open menu.
    ASSERT_TRUE(QTest::qWaitFor([this] { return FForm.MFile->isVisible(); }, 5000)) << "the first menu is not open";
    EXPECT_EQ(QApplication::activePopupWidget(), FForm.MFile);

    // QTest delivers a key to the widget it is given and does not look for a keyboard grab, so the
    // key goes straight to the popup, which would receive it from a real keyboard.
    QTest::keyClick(QApplication::activePopupWidget(), Qt::Key_Right);
    EXPECT_EQ(FForm.Menu->activeAction(), FForm.MFileBMP->menuAction());
    EXPECT_TRUE(QTest::qWaitFor([this] { return FForm.MFileBMP->isVisible(); }, 5000));
    EXPECT_FALSE(FForm.MFile->isVisible());

    while (QWidget* popup = QApplication::activePopupWidget()) QTest::keyClick(popup, Qt::Key_Escape);
    // With the popups closed, the menu bar itself may still be in keyboard navigation; this last
    // Escape goes to the bar to end that too.
    QTest::keyClick(FForm.Menu, Qt::Key_Escape);
    EXPECT_FALSE(FForm.MFileBMP->isVisible());
}

// The popup menus are drawn in the window's font, as the menu bar is.
TEST_F(MainFormTest, MenusShowTheWindowsFont)
{
    FForm.show();
    // QFontInfo describes the font that is really drawn after matching, whereas QFont holds the
    // request. Two equal requests could hide a difference on screen, so both sides are compared
    // after matching.
    const QFontInfo window(FForm.font());
    for (const QWidget* shown : {static_cast<QWidget*>(FForm.Menu), static_cast<QWidget*>(FForm.MFile),
                                 static_cast<QWidget*>(FForm.MFileBMP), static_cast<QWidget*>(FForm.MAbout)}) {
        SCOPED_TRACE(shown->objectName().toStdString());
        const QFontInfo font(shown->font());
        EXPECT_EQ(font.family(), window.family());
        EXPECT_EQ(font.pixelSize(), window.pixelSize());
    }
}

// The window asks for a face the system has, the layout's or a stand-in in
// a known order, and gets that face, not a substitute the system picks.
TEST_F(MainFormTest, TheWindowGetsTheFaceItAsksFor)
{
    FForm.show();
    const QString asked = FForm.font().family();
    const QStringList known = {"MS Sans Serif", "Microsoft Sans Serif", "Tahoma", "DejaVu Sans Condensed"};
    // Membership alone is not enough: a form asking for Tahoma on a system without it passes here
    // but fails in the next check, where the matched family has another name.
    EXPECT_TRUE(known.contains(asked)) << asked.toStdString();
    EXPECT_EQ(QFontInfo(FForm.font()).family().toStdString(), asked.toStdString()) << "a substitute";
    EXPECT_EQ(QFontInfo(FForm.MsgBox->font()).family().toStdString(), asked.toStdString()) << "the list's";
}

// The files a dialog lists in the scratch folder, sorted.
Strings ListedFiles(QFileDialog& dialog, const ScratchDir& scratch, std::size_t expected)
{
    // The model is an internal child of Qt's widget dialog. If it is not found, the placeholder
    // entry makes the caller's comparison fail with a readable list instead of a crash.
    auto* model = dialog.findChild<QFileSystemModel*>();
    if (model == nullptr) return {"no model"};
    const QString folderPath = gui_test::QtPath(scratch.Path());
    dialog.setDirectory(folderPath);
    // The model fills the folder in the background, a few entries at a time.
    const auto listed = [&] {
        Strings names;
        // The folder's index is looked up anew on each call, as the model may change between two
        // polls while it loads.
        const QModelIndex folder = model->index(folderPath);
        for (int row = 0; row < model->rowCount(folder); ++row) {
            const QModelIndex entry = model->index(row, 0, folder);
            // A file system model may show entries its name filter rejects as disabled instead of
            // hiding them, so a row counts as listed only when it is enabled.
            if (model->flags(entry) & Qt::ItemIsEnabled) names.push_back(model->fileName(entry).toStdString());
        }
        // Sorting by character code makes the result independent of the dialog's own order.
        // Capitals come before small letters, hence B.BMP before a.bmp in the expected lists.
        std::sort(names.begin(), names.end());
        return names;
    };
    // Waits for at least the expected number, so a surplus entry still reaches the caller's
    // comparison. On a time-out the check fails and the partial list is returned all the same.
    EXPECT_TRUE(QTest::qWaitFor([&] { return listed().size() >= expected; }, 5000));
    return listed();
}

// Read literally, the filter's *.* demands a dot in the name. The file wall has none and must be
// listed nevertheless, as must a name with two dots.
TEST_F(MainFormTest, BlokDialogListsFilesWithAndWithoutAnExtension)
{
    for (const char* name : {"wall", "floor.tex", "sky.TEX.old"}) test_support::WriteFile(FScratch / name, {});
    EXPECT_EQ(ListedFiles(*FForm.OpenBLOK, FScratch, 3), (Strings{"floor.tex", "sky.TEX.old", "wall"}));
}

TEST_F(MainFormTest, PictureDialogListsEachFiltersPicturesWhateverTheCaseOfTheirExtension)
{
    // Three spellings of bmp, two of png, and two names that neither filter takes.
    for (const char* name : {"a.bmp", "B.BMP", "c.Bmp", "d.tex", "e", "f.png", "G.PNG"}) {
        test_support::WriteFile(FScratch / name, {});
    }
    EXPECT_EQ(ListedFiles(*FForm.OpenBMP, FScratch, 3), (Strings{"B.BMP", "a.bmp", "c.Bmp"}));
    // The second entry: the model filters its folder anew in the background.
    FForm.OpenBMP->selectNameFilter(FForm.OpenBMP->nameFilters().at(1));
    const Strings pngs{"G.PNG", "f.png"};
    Strings listed;
    // ListedFiles alone would not do here: the three bitmaps of the old filter already satisfy its
    // "at least 2" and it would return them at once. The outer wait repeats the listing until its
    // content is right.
    EXPECT_TRUE(QTest::qWaitFor([&] { return (listed = ListedFiles(*FForm.OpenBMP, FScratch, 2)) == pngs; }, 5000));
    EXPECT_EQ(listed, pngs);
}

// Both lists get a line beforehand, so that a command which empties them before the dialog is
// confirmed would be noticed.
TEST_F(MainFormTest, CancelledDialogKeepsBothLists)
{
    FForm.FileBox->addItem("earlier input");
    FForm.MsgBox->addItem("earlier output");
    for (QAction* command : {FForm.IOpenNNT, FForm.IOpenBMP}) {
        SCOPED_TRACE(command->objectName().toStdString());
        // Set up anew for each command and before its trigger, which does not return until the
        // dialog has been closed.
        WhenShown<QFileDialog>([](QFileDialog& dialog) { dialog.reject(); });
        command->trigger();
        EXPECT_EQ(Lines(*FForm.FileBox), Strings{"earlier input"});
        EXPECT_EQ(Lines(*FForm.MsgBox), Strings{"earlier output"});
    }
}

TEST_F(MainFormTest, PackBatchHandlesEveryChosenFileInTheDialogsOrder)
{
    MakePictures();
    FForm.FileBox->addItem("earlier input");
    FForm.MsgBox->addItem("earlier output");
    WhenShown<QFileDialog>([this](QFileDialog& dialog) { ChooseFiles(dialog, FScratch.Path(), FPictures); });
    FForm.IOpenBMP->trigger();

    Strings chosen;
    for (const QString& path : FForm.OpenBMP->selectedFiles()) chosen.push_back(ExtractFileName(path.toStdString()));
    EXPECT_EQ(chosen, FPictures);
    // The earlier lines are gone: a confirmed dialog starts both lists afresh, unlike the
    // cancelled one in the test before.
    EXPECT_EQ(Lines(*FForm.FileBox), chosen);
    EXPECT_EQ(Lines(*FForm.MsgBox), (Strings{"a.tex", "b.tex", "c.tex"}));
    for (int i = 0; i < 3; ++i) {
        const std::string name = std::string(1, static_cast<char>('a' + i)) + ".tex";
        // A comparison of the whole file shows that pixels and both parameters survive the way
        // from texture to picture and back.
        EXPECT_EQ(test_support::ReadFile(FScratch / name), FTextures[i]) << name;
    }
}

TEST_F(MainFormTest, UnpackBatchComplainsAboutANonTextureAndGoesOn)
{
    test_support::WriteFile(FScratch / "a.tex", test_support::MakeTexture(1, 1, 1, 2, {0x7FFF}));
    // The four letters alone do not make a texture; the file is reported and the batch proceeds to
    // c.tex.
    test_support::WriteFile(FScratch / "b.txt", {'B', 'L', 'O', 'K'});
    test_support::WriteFile(FScratch / "c.tex", test_support::MakeTexture(1, 1, 3, 4, {0}));
    WhenShown<QFileDialog>([this](QFileDialog& dialog) {
        EXPECT_EQ(dialog.windowTitle(), "Select BLOK files");
        ChooseFiles(dialog, FScratch.Path(), {"a.tex", "b.txt", "c.tex"});
    });
    FForm.IOpenNNT->trigger();

    EXPECT_EQ(Lines(*FForm.FileBox), (Strings{"a.tex", "b.txt", "c.tex"}));
    // The output names carry the texture's two parameters: MakeTexture(1, 1, 3, 4) under c.tex
    // gives c.tex$3$4.bmp. The complaint names its file by the full path, the outputs by bare
    // names.
    EXPECT_EQ(Lines(*FForm.MsgBox), (Strings{"a.tex$1$2.bmp", FScratch / "b.txt" + " is not a BLOK file.", "c.tex$3$4.bmp"}));
}

// Packing a picture without alpha over a texture whose first word has bit 15
// set clears the bit: its line warns, saying so in its tooltip; packing over
// an equal texture, or where none is, does not.
TEST_F(MainFormTest, AnOutputLineWhoseConversionWarnedCarriesAnIconAndTheWarnings)
{
    MakePictures();
    test_support::WriteFile(FScratch / "a.tex", FTextures[0]);
    test_support::Bytes flagged = FTextures[1];
    // Words are little-endian, so byte 25 is the high byte of the pixel word at offset 24. Its
    // value 0x7C00 becomes 0xFC00, which differs from the original in bit 15 alone.
    flagged[25] |= 0x80;
    test_support::WriteFile(FScratch / "b.tex", flagged);
    WhenShown<QFileDialog>([this](QFileDialog& dialog) { ChooseFiles(dialog, FScratch.Path(), FPictures); });
    FForm.IOpenBMP->trigger();

    EXPECT_EQ(Lines(*FForm.MsgBox), (Strings{"a.tex", "b.tex", "c.tex"}));
    for (const int quiet : {0, 2}) {
        EXPECT_TRUE(FForm.MsgBox->item(quiet)->icon().isNull()) << quiet;
        EXPECT_EQ(FForm.MsgBox->item(quiet)->toolTip().toStdString(), FScratch / Lines(*FForm.MsgBox)[quiet])
            << "only the file's full path";
    }
    const QListWidgetItem* warned = FForm.MsgBox->item(1);
    EXPECT_FALSE(warned->icon().isNull());
    EXPECT_EQ(warned->toolTip().toStdString(),
              FScratch / "b.tex" + "\n1 pixel had bit 15 set in the texture and is written without it.");
    // The warning does not hold back the result: the flagged file has been replaced by the texture
    // without the bit.
    EXPECT_EQ(test_support::ReadFile(FScratch / "b.tex"), FTextures[1]);
}

TEST_F(MainFormTest, ErrorEndsTheBatchAtItsFileAndTheNextCommandWorks)
{
    MakePictures();
    test_support::WriteFile(FScratch / FPictures[1], test_support::Bytes(64, 'X'));  // no BMP signature
    std::vector<TShownMessage> shown;
    WhenShown<QFileDialog>([this](QFileDialog& dialog) { ChooseFiles(dialog, FScratch.Path(), FPictures); });
    // Two answers are pending at once, one for the file dialog and one for the error box that
    // follows during the same trigger.
    RecordMessage(shown);
    FForm.IOpenBMP->trigger();

    // A file enters the input list before its conversion, so the failing second picture is there,
    // while the output list ends with the first file's result.
    EXPECT_EQ(Lines(*FForm.FileBox), (Strings{FPictures[0], FPictures[1]}));
    EXPECT_EQ(Lines(*FForm.MsgBox), Strings{"a.tex"});
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].Caption, "BLOK Packer 1.0");
    EXPECT_EQ(shown[0].Icon, QMessageBox::Critical);
    EXPECT_EQ(shown[0].Text, QString(SInvalidBitmap) + ".");
    EXPECT_EQ(shown[0].Buttons, QMessageBox::Ok);
    EXPECT_FALSE(std::filesystem::exists(FScratch / "c.tex")) << "the third file was handled";

    WhenShown<QFileDialog>([this](QFileDialog& dialog) { ChooseFiles(dialog, FScratch.Path(), {FPictures[2]}); });
    FForm.IOpenBMP->trigger();
    EXPECT_EQ(Lines(*FForm.FileBox), Strings{FPictures[2]});
    EXPECT_EQ(Lines(*FForm.MsgBox), Strings{"c.tex"});
    EXPECT_EQ(test_support::ReadFile(FScratch / "c.tex"), FTextures[2]);
    // Still the one message of the first batch: the second command ran without an error box.
    EXPECT_EQ(shown.size(), 1u);
}

// Pack lets waiting events through once per file: a command chosen at that
// moment runs at once, nested inside the batch, which then goes on.
TEST_F(MainFormTest, CommandChosenDuringPackRunsNestedAndTheBatchGoesOn)
{
    MakePictures();
    Strings linesWhenAboutShowed;
    int aboutBoxes = 0;
    WhenShown<QFileDialog>([this, &linesWhenAboutShowed, &aboutBoxes](QFileDialog& dialog) {
        // Queued now, the About command can only run once the batch lets events through.
        QTimer::singleShot(0, FForm.IAbout, &QAction::trigger);
        WhenShown<TAboutBox>([this, &linesWhenAboutShowed, &aboutBoxes](TAboutBox& box) {
            ++aboutBoxes;
            // A copy of the list at that moment. Looking at it after the trigger would show all
            // three lines and say nothing about when the box appeared.
            linesWhenAboutShowed = Lines(*FForm.MsgBox);
            box.accept();
        });
        ChooseFiles(dialog, FScratch.Path(), FPictures);
    });
    FForm.IOpenBMP->trigger();

    EXPECT_EQ(aboutBoxes, 1);
    EXPECT_EQ(linesWhenAboutShowed, Strings{"a.tex"}) << "the About box came up during the first file";
    EXPECT_EQ(Lines(*FForm.MsgBox), (Strings{"a.tex", "b.tex", "c.tex"}));
    EXPECT_EQ(test_support::ReadFile(FScratch / "c.tex"), FTextures[2]);
}

TEST(ErrorDisplayTest, MessageGetsItsFullStopInTheMessageBox)
{
    struct TCase {
        std::string Message;
        QString Shown;
        const char* About;
    };
    // The rows fix one rule: a full stop is added when the last character's code is above that of
    // '.', 0x2E. 'd' and '>' (0x3E) get it; '.' itself and ')' (0x29) do not.
    const TCase cases[] = {
        {SInvalidBitmap, "Bitmap image is not valid.", "a letter at the end gets the full stop"},
        {"x.", "x.", "a full stop is not doubled"},
        {"(x)", "(x)", "')' has a lower code than '.'"},
        {"", "", "an empty message stays empty"},
        {"<b>x</b>", "<b>x</b>.", "text, never markup"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.About);
        std::vector<TShownMessage> shown;
        RecordMessage(shown);
        // RunHandler turns the exception into the message box and returns once the box is
        // answered, so the record is complete on the next line.
        RunHandler([&c] { throw EConvertError(c.Message); });
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0].Text, c.Shown);
        EXPECT_EQ(shown[0].Caption, "BLOK Packer 1.0");
        EXPECT_EQ(shown[0].Icon, QMessageBox::Critical);
    }
}

TEST(ErrorDisplayTest, AbortIsSilent)
{
    // Had a box shown, this would close it and fail the test instead of hanging.
    QTimer guard;
    guard.setSingleShot(true);
    // A modal box runs its own event loop, in which this timer still fires; that is how the guard
    // gets to act while RunHandler is held up.
    QObject::connect(&guard, &QTimer::timeout, [] {
        if (auto* box = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
            ADD_FAILURE() << "a message box showed";
            box->reject();
        }
    });
    guard.start(2000);
    bool ranOn = false;
    RunHandler([] { throw EAbort("never shown"); });
    // An ordinary handler afterwards shows that an abort ends just its own handler and leaves
    // RunHandler working.
    RunHandler([&ranOn] { ranOn = true; });
    EXPECT_TRUE(ranOn);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

}  // namespace
