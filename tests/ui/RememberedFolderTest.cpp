// The batch dialogs open, in a later run, in the folder last used with each.
#include <QFileDialog>
#include <QSettings>

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "GuiTestSupport.h"
#include "TestSupport.h"
#include "platform/Classes.h"
#include "texture/Blok.h"
#include "ui/Main.h"

namespace {

using gui_test::ChooseFiles;
using gui_test::QtPath;
using gui_test::WhenShown;
using test_support::ScratchDir;

// The folder the command's dialog shows when it opens; the dialog is closed.
std::string FolderShown(QAction& command)
{
    std::string folder;
    // The callback must be in place before the trigger, which returns only once the dialog has
    // closed; by then the callback has filled folder through its reference.
    WhenShown<QFileDialog>([&folder](QFileDialog& dialog) {
        folder = dialog.directory().absolutePath().toStdString();
        // Rejecting chooses no file, so looking at the folder starts no batch.
        dialog.reject();
    });
    command.trigger();
    return folder;
}

TEST(RememberedFolderTest, EachDialogOpensInItsLastFolderInALaterRun)
{
    // Both folders outlive the first window, so they still exist when the later one opens its
    // dialogs.
    ScratchDir textures;
    ScratchDir pictures;
    test_support::WriteFile(textures / "t.tex", test_support::MakeTexture(2, 1, 1, 2, {0x7FFF, 0}));
    test_support::WriteFile(pictures / "p.tex", test_support::MakeTexture(2, 1, 3, 4, {0x7FFF, 0}));
    {
        // Unpacking p.tex, made with 3 and 4, gives the picture p.tex$3$4.bmp that the second
        // dialog chooses below.
        TStringList lines;
        TBlokConverter().Unpack(pictures / "p.tex", lines);
    }
    {
        // The inner scope destroys this window before the next is made, so the later one can know
        // the folders only from what was stored.
        TMainForm firstRun;
        WhenShown<QFileDialog>([&](QFileDialog& dialog) { ChooseFiles(dialog, textures.Path(), {"t.tex"}); });
        firstRun.IOpenNNT->trigger();
        WhenShown<QFileDialog>([&](QFileDialog& dialog) { ChooseFiles(dialog, pictures.Path(), {"p.tex$3$4.bmp"}); });
        firstRun.IOpenBMP->trigger();
        // Two batches of one file each have run, and the list is expected to hold the line of the
        // last alone.
        ASSERT_EQ(firstRun.MsgBox->count(), 1);
    }

    TMainForm laterRun;
    EXPECT_EQ(FolderShown(*laterRun.IOpenNNT), QtPath(textures.Path()).toStdString());
    EXPECT_EQ(FolderShown(*laterRun.IOpenBMP), QtPath(pictures.Path()).toStdString());
    EXPECT_EQ(QSettings("blokpack", "blokpack").value("Folders/OpenBLOK").toString().toStdString(),
              QtPath(textures.Path()).toStdString())
        << "kept in the settings, not only in this run";
}

// A full path typed while the dialog shows another folder chooses a file
// there: that file's folder is the one to come back to, in this run and the next.
TEST(RememberedFolderTest, ATypedFullPathRemembersTheFolderOfItsFile)
{
    ScratchDir browsed;
    ScratchDir textures;
    test_support::WriteFile(textures / "t.tex", test_support::MakeTexture(2, 1, 1, 2, {0x7FFF, 0}));
    {
        TMainForm firstRun;
        WhenShown<QFileDialog>([&](QFileDialog& dialog) {
            // The dialog is left showing browsed while the typed file lies in textures, so
            // remembering the dialog's own folder would fail the checks below.
            dialog.setDirectory(QtPath(browsed.Path()));
            gui_test::TypeAndConfirm(dialog, QString::fromStdString(textures / "t.tex"));
        });
        firstRun.IOpenNNT->trigger();
        ASSERT_EQ(firstRun.MsgBox->count(), 1) << "Enter ran the batch";
        EXPECT_TRUE(std::filesystem::exists(textures / "t.tex$1$2.bmp"));
        EXPECT_EQ(FolderShown(*firstRun.IOpenNNT), QtPath(textures.Path()).toStdString()) << "reopened in this run";
    }

    TMainForm laterRun;
    EXPECT_EQ(FolderShown(*laterRun.IOpenNNT), QtPath(textures.Path()).toStdString());
    EXPECT_EQ(QSettings("blokpack", "blokpack").value("Folders/OpenBLOK").toString().toStdString(),
              QtPath(textures.Path()).toStdString());
}

TEST(RememberedFolderTest, AFolderGoneSinceIsPassedOver)
{
    const std::filesystem::path gone = std::filesystem::temp_directory_path() / "blok-test-gone-folder";
    std::filesystem::remove_all(gone);
    // This is the key that IOpenNNT's folder is read back from in the tests above; it is written
    // before the window exists, as an earlier run would leave it.
    QSettings("blokpack", "blokpack").setValue("Folders/OpenBLOK", QtPath(gone));

    TMainForm form;
    const std::string shown = FolderShown(*form.IOpenNNT);
    // Which folder is shown instead is left open: it only has to differ from the missing one and
    // not be empty, as it would be had no dialog appeared.
    EXPECT_NE(shown, QtPath(gone).toStdString());
    EXPECT_FALSE(shown.empty());
}

}  // namespace
