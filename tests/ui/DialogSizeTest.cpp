// The batch dialogs open at a size that shows the columns of their detail
// view whole, at every scale, and at the size the user last gave them, in a
// later run too.
#include <QAction>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QScreen>
#include <QSettings>
#include <QTest>
#include <QToolButton>
#include <QTreeView>

#include <filesystem>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "GuiTestSupport.h"
#include "TestSupport.h"
#include "ui/Main.h"

namespace {

using gui_test::QtPath;
using gui_test::WhenShown;
using test_support::ScratchDir;

// A folder with a subfolder and a picture of 98,000 bytes, named as a long
// picture name is: a row of every type the dialogs show, with a size in KiB.
class TListedFolder {
public:
    TListedFolder()
    {
        std::filesystem::create_directory(FScratch.Path() / "castle");
        test_support::WriteFile(FScratch / "castle_wall.tex$7$-2.bmp", test_support::Bytes(98000, 'B'));
    }
    const std::filesystem::path& Path() const { return FScratch.Path(); }

private:
    ScratchDir FScratch;
};

// Opens the command's dialog on folder, waits until the folder is listed,
// shows its detail view and hands the dialog to look, then closes it.
void LookAtDetails(QAction& command, const std::filesystem::path& folder, std::function<void(QFileDialog&)> look)
{
    WhenShown<QFileDialog>([&](QFileDialog& dialog) {
        auto* files = dialog.findChild<QTreeView*>(QStringLiteral("treeView"));
        auto* details = dialog.findChild<QToolButton*>(QStringLiteral("detailModeButton"));
        if (files == nullptr || details == nullptr) {
            ADD_FAILURE() << "no detail view";
            dialog.reject();
            return;
        }
        dialog.setDirectory(QtPath(folder));
        details->click();
        if (!QTest::qWaitFor([files] { return files->model()->rowCount(files->rootIndex()) == 2; }, 10000)) {
            ADD_FAILURE() << "the folder was not listed";
        }
        look(dialog);
        dialog.reject();
    });
    command.trigger();
}

// Every column of the detail view is as wide as its cells' texts and the
// margins around them, and all of them lie within the list. On a screen too
// narrow for the dialog (the picture dialog's preview in a wide face on an
// 800-pixel screen), the dialog opens screen-wide and the name column takes
// what is left: there the other columns are still whole.
void ExpectColumnsWhole(QFileDialog& dialog)
{
    const auto& files = *dialog.findChild<QTreeView*>(QStringLiteral("treeView"));
    ASSERT_TRUE(files.isVisible());
    const QHeaderView& header = *files.header();
    const QFontMetrics metrics(files.font());
    const bool screenWide = dialog.width() >= dialog.screen()->availableGeometry().width();
    for (int column = screenWide ? 1 : 0; column < header.count(); ++column) {
        const std::string name = header.model()->headerData(column, Qt::Horizontal).toString().toStdString();
        SCOPED_TRACE(name);
        for (int row = 0; row < files.model()->rowCount(files.rootIndex()); ++row) {
            const QString text = files.model()->index(row, column, files.rootIndex()).data().toString();
            EXPECT_GE(header.sectionSize(column), metrics.horizontalAdvance(text)) << text.toStdString();
        }
        // What the view's own delegate asks for the rows it shows.
        const QAbstractItemView& view = files;
        EXPECT_GE(header.sectionSize(column), view.sizeHintForColumn(column)) << "cut";
    }
    if (!screenWide) {
        EXPECT_LE(header.length(), files.viewport()->width()) << "columns past the list's edge";
    }
}

// Run at scale 1 with the suite, and at each scale by ScreenScaleTest.
TEST(ScaledWindowTest, FileDialogsShowTheirColumnsWhole)
{
    const TListedFolder folder;
    TMainForm form;
    for (QAction* command : {form.IOpenNNT, form.IOpenBMP}) {
        SCOPED_TRACE(command->objectName().toStdString());
        LookAtDetails(*command, folder.Path(), ExpectColumnsWhole);
    }
}

// A dialog the user resized opens at that size the next time, in this run
// and in a later one; a dialog the user left as it was opens at the size
// that fits its columns. The size is the user's choice, smaller or larger.
TEST(DialogSizeTest, ADialogOpensAtTheSizeTheUserGaveIt)
{
    const TListedFolder folder;
    QSettings("blokpack", "blokpack").remove("Sizes");
    QSize fitting;
    QSize chosen;
    {
        TMainForm firstRun;
        LookAtDetails(*firstRun.IOpenNNT, folder.Path(), [&](QFileDialog& dialog) {
            fitting = dialog.size();
            chosen = fitting - QSize(40, 30);
            dialog.resize(chosen);
        });
        EXPECT_EQ(firstRun.OpenBLOK->size(), chosen);
        LookAtDetails(*firstRun.IOpenNNT, folder.Path(), [&](QFileDialog& dialog) {
            EXPECT_EQ(dialog.size(), chosen) << "in this run";
        });
        LookAtDetails(*firstRun.IOpenBMP, folder.Path(), [&](QFileDialog& dialog) {
            EXPECT_GE(dialog.width(), fitting.width()) << "the other dialog keeps its own size";
        });
    }
    EXPECT_EQ(QSettings("blokpack", "blokpack").value("Sizes/OpenBLOK").toSize(), chosen) << "kept in the settings";
    EXPECT_FALSE(QSettings("blokpack", "blokpack").contains("Sizes/OpenBMP")) << "a size nobody chose is not kept";

    TMainForm laterRun;
    LookAtDetails(*laterRun.IOpenNNT, folder.Path(), [&](QFileDialog& dialog) {
        EXPECT_EQ(dialog.size(), chosen) << "in a later run";
        // Larger, within the screen, which bounds every dialog's size.
        const QSize larger = (chosen + QSize(120, 60)).boundedTo(dialog.screen()->availableGeometry().size());
        dialog.resize(larger);
        chosen = larger;
    });
    LookAtDetails(*laterRun.IOpenNNT, folder.Path(), [&](QFileDialog& dialog) {
        EXPECT_EQ(dialog.size(), chosen) << "a second choice replaces the first";
    });
    QSettings("blokpack", "blokpack").remove("Sizes");
}

}  // namespace
