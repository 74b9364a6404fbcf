// The window while and after a batch runs: lines that appear file by file,
// lines readable however long, dialogs that open afresh and refuse missing
// files, and a font that fits the layout.
#include <QApplication>
#include <QClipboard>
#include <QFileSystemModel>
#include <QFontInfo>
#include <QLabel>
#include <QListView>
#include <QMessageBox>
#include <QProgressDialog>
#include <QScrollBar>
#include <QTest>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "GuiTestSupport.h"
#include "TestSupport.h"
#include "ui/AboutForm.h"
#include "ui/Main.h"

namespace {

using gui_test::ChooseFiles;
using gui_test::Lines;
using gui_test::WhenShown;
using test_support::ScratchDir;
using Strings = std::vector<std::string>;

// What the lists held each time the event loop ran during a batch.
struct TSeen {
    int Inputs;
    int Outputs;
    // Both flags are also true for a list without lines; see LastLineInView.
    bool LastInputInView;
    bool LastOutputInView;
    // Lets a test compare a whole recorded run with the expected one in a single EXPECT_EQ; the
    // operator below makes a mismatch readable.
    bool operator==(const TSeen&) const = default;
    friend std::ostream& operator<<(std::ostream& out, const TSeen& seen)
    {
        return out << '{' << seen.Inputs << ' ' << seen.Outputs << ' ' << seen.LastInputInView << ' '
                   << seen.LastOutputInView << '}';
    }
};

// Records what it sees each time the event loop runs: an event it posts to
// itself comes back on the loop's next look at the waiting events.
class TEventLoopProbe final : public QObject {
public:
    explicit TEventLoopProbe(std::function<void()> look) : FLook(std::move(look)) {}
    // The event must come from new, because postEvent takes ownership of it and Qt deletes it
    // after delivery.
    void Start() { QCoreApplication::postEvent(this, new QEvent(QEvent::User)); }
    // Only raises a flag. An event still waiting is then swallowed by event() without a look and
    // without a successor, which ends the chain.
    void Stop() { FStopped = true; }

protected:
    bool event(QEvent* event) override
    {
        if (event->type() != QEvent::User) return QObject::event(event);
        if (!FStopped) {
            // Each event gives one look and posts one successor, so the number of looks follows
            // the passes of the event loop.
            FLook();
            Start();
        }
        return true;
    }

private:
    std::function<void()> FLook;
    bool FStopped = false;
};

bool LastLineInView(const QListWidget& list)
{
    if (list.count() == 0) return true;
    // The whole rectangle has to lie in the viewport: a last line that is partly scrolled out, or
    // wider than the viewport, counts as not in view.
    return list.viewport()->rect().contains(list.visualItemRect(list.item(list.count() - 1)));
}

class BatchWindowTest : public testing::Test {
protected:
    // count textures t00.tex... of 2 x 1 pixels with Param1 = their number.
    Strings MakeTextures(int count)
    {
        Strings names;
        for (int i = 0; i < count; ++i) {
            // Adding 100 and dropping the first digit pads to two digits: 7 gives "107", then
            // "07", so t07.tex. The names stay distinct up to a count of 100; index 100 would give
            // "200" and repeat t00.tex.
            names.push_back('t' + std::to_string(100 + i).substr(1) + ".tex");
            test_support::WriteFile(FScratch / names.back(), test_support::MakeTexture(2, 1, i, 0, {0x7FFF, 0}));
        }
        return names;
    }

    // Runs the command on the chosen files with a probe that records the lists
    // each time the event loop runs.
    std::vector<TSeen> RunProbed(QAction* command, const Strings& names)
    {
        std::vector<TSeen> seen;
        TEventLoopProbe probe([&] {
            // Looks taken while the input list is still empty are left out, so the first record
            // belongs to the first file.
            if (FForm.FileBox->count() == 0) return;  // before the batch
            seen.push_back({FForm.FileBox->count(), FForm.MsgBox->count(), LastLineInView(*FForm.FileBox),
                            LastLineInView(*FForm.MsgBox)});
        });
        WhenShown<QFileDialog>([&](QFileDialog& dialog) {
            // Started from within the dialog's callback, before the files are chosen, so that an
            // event is already waiting when the batch begins. The batch runs inside trigger(), so
            // the record is complete once that returns.
            probe.Start();
            ChooseFiles(dialog, FScratch.Path(), names);
        });
        command->trigger();
        probe.Stop();
        return seen;
    }

    ScratchDir FScratch;
    TMainForm FForm;
};

TEST_F(BatchWindowTest, ListsShowEveryFileAsTheBatchRuns)
{
    // Frames of no length make every file due for display, so each look should find the lists up
    // to date.
    FForm.setProperty("batchFrameNanoseconds", 0);
    FForm.show();
    const Strings textures = MakeTextures(12);
    SCOPED_TRACE("unpack");
    const std::vector<TSeen> unpacking = RunProbed(FForm.IOpenNNT, textures);
    std::vector<TSeen> expected;
    // The look after file i finds i lines in both lists with the last ones in view. Comparing
    // whole vectors also demands exactly twelve looks, one per file.
    for (int i = 1; i <= 12; ++i) expected.push_back({i, i, true, true});
    EXPECT_EQ(unpacking, expected);

    // Copied before the second run, which fills the list anew: the output names of unpacking are
    // the input names of packing.
    Strings pictures = Lines(*FForm.MsgBox);
    // With the textures gone, packing has to create them instead of writing over the ones just
    // unpacked.
    for (const auto& name : textures) std::filesystem::remove(FScratch / name);
    SCOPED_TRACE("pack");
    const std::vector<TSeen> packing = RunProbed(FForm.IOpenBMP, pictures);
    // Pack lets the events through after adding its line, before writing.
    EXPECT_EQ(packing, expected);
    EXPECT_TRUE(LastLineInView(*FForm.FileBox));
    EXPECT_TRUE(LastLineInView(*FForm.MsgBox));
}

// With frames longer than the batch, Pack lets the events through after every
// file, but the lists and the progress change only at the frames: between
// them they keep what they last showed, and the batch ends with both lists
// showing their last lines.
TEST_F(BatchWindowTest, PackBetweenFramesHoldsTheListsAndProgressAndEndsShowingTheLastLines)
{
    // One hour in nanoseconds, so that no second frame falls due while the batch runs. The
    // progress delay of 0 below lets the progress dialog appear with the first file.
    FForm.setProperty("batchFrameNanoseconds", qint64(3'600'000'000'000));
    FForm.setProperty("batchProgressDelayMilliseconds", 0);
    FForm.show();
    const Strings textures = MakeTextures(30);
    // This run only produces the pictures to pack; its record is not used.
    RunProbed(FForm.IOpenNNT, textures);
    const Strings pictures = Lines(*FForm.MsgBox);
    for (const auto& name : textures) std::filesystem::remove(FScratch / name);

    std::vector<bool> painting;
    std::set<QString> progressShown;
    TEventLoopProbe probe([&] {
        if (FForm.FileBox->count() == 0) return;
        // Updates are disabled on a list that is held between frames, so this flag tells whether
        // the look fell on a frame.
        painting.push_back(FForm.MsgBox->updatesEnabled());
        if (painting.back()) {
            EXPECT_TRUE(LastLineInView(*FForm.FileBox) && LastLineInView(*FForm.MsgBox));
        }
        // The set merges equal texts: thirty looks that leave a single entry mean the label never
        // changed after the first file.
        if (const auto* progress = FForm.findChild<QProgressDialog*>()) progressShown.insert(progress->labelText());
    });
    WhenShown<QFileDialog>([&](QFileDialog& dialog) {
        probe.Start();
        ChooseFiles(dialog, FScratch.Path(), pictures);
    });
    FForm.IOpenBMP->trigger();
    probe.Stop();
    // An assertion, because front() below must not be called on an empty vector. Thirty looks for
    // thirty files also show that events got through after each one, held lists or not.
    ASSERT_EQ(painting.size(), 30u);
    EXPECT_TRUE(painting.front()) << "the first frame shows the first file";
    // Together with the check on front(), a count of 1 means that the other 29 looks all found the
    // list held.
    EXPECT_EQ(std::count(painting.begin(), painting.end(), true), 1) << "the rest wait for the next frame";
    EXPECT_EQ(progressShown, std::set<QString>{"File 1 of 30: " + QString::fromStdString(pictures[0])});

    EXPECT_EQ(FForm.MsgBox->count(), 30);
    // Updates have to be on again after the batch, or the lists would stay frozen at the first
    // frame.
    EXPECT_TRUE(FForm.MsgBox->updatesEnabled());
    EXPECT_TRUE(FForm.FileBox->updatesEnabled());
    EXPECT_TRUE(LastLineInView(*FForm.FileBox));
    EXPECT_TRUE(LastLineInView(*FForm.MsgBox));
}

TEST_F(BatchWindowTest, LongLinesKeepTheirFullTextWithTooltipsScrollingAndCopying)
{
    FForm.show();
    const std::string longName = std::string(60, 'w') + ".tex";
    // Thirty bytes of 'x' are no texture, so this file yields a complaint holding its full path,
    // far wider than the list. The good file after it shows that the batch carries on.
    test_support::WriteFile(FScratch / longName, test_support::Bytes(30, 'x'));
    test_support::WriteFile(FScratch / "a.tex", test_support::MakeTexture(1, 1, 1, 2, {0}));
    WhenShown<QFileDialog>([&](QFileDialog& dialog) { ChooseFiles(dialog, FScratch.Path(), {longName, "a.tex"}); });
    FForm.IOpenNNT->trigger();

    const std::string complaint = FScratch / longName + " is not a BLOK file.";
    ASSERT_EQ(Lines(*FForm.MsgBox), (Strings{complaint, "a.tex$1$2.bmp"}));
    for (const QListWidget* list : {static_cast<QListWidget*>(FForm.FileBox), static_cast<QListWidget*>(FForm.MsgBox)}) {
        for (int row = 0; row < list->count(); ++row) {
            // Contains and not equals: a tooltip may say more than its line, but must not shorten
            // it.
            EXPECT_TRUE(list->item(row)->toolTip().contains(list->item(row)->text()))
                << "the whole line in its tooltip: " << list->item(row)->toolTip().toStdString();
        }
    }
    // Pending layout work has to be done before item rectangles and scroll bars are measured.
    QApplication::processEvents();
    const QFontMetrics metrics(FForm.MsgBox->font());
    EXPECT_GE(FForm.MsgBox->visualItemRect(FForm.MsgBox->item(0)).width(),
              metrics.horizontalAdvance(QString::fromStdString(complaint)))
        << "the line is cut";
    EXPECT_TRUE(FForm.MsgBox->horizontalScrollBar()->isVisible());
    EXPECT_GT(FForm.MsgBox->horizontalScrollBar()->maximum(), 0);

    FForm.MsgBox->setCurrentRow(0);
    QTest::keyClick(FForm.MsgBox, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QString::fromStdString(complaint));
    // Copying a second line checks that the clipboard follows the current row and that the new
    // text replaces the old one.
    FForm.MsgBox->setCurrentRow(1);
    QTest::keyClick(FForm.MsgBox, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "a.tex$1$2.bmp");
}

TEST_F(BatchWindowTest, DialogsOpenWithAnEmptyNameFieldInTheFolderLastUsed)
{
    // One batch through each command first, so that both dialogs have a folder, names and a
    // selection which they could wrongly bring back.
    const Strings textures = MakeTextures(2);
    WhenShown<QFileDialog>([&](QFileDialog& dialog) { ChooseFiles(dialog, FScratch.Path(), textures); });
    FForm.IOpenNNT->trigger();
    ASSERT_EQ(FForm.MsgBox->count(), 2);
    const Strings pictures = Lines(*FForm.MsgBox);
    WhenShown<QFileDialog>([&](QFileDialog& dialog) { ChooseFiles(dialog, FScratch.Path(), pictures); });
    FForm.IOpenBMP->trigger();

    for (QAction* command : {FForm.IOpenNNT, FForm.IOpenBMP}) {
        SCOPED_TRACE(command->objectName().toStdString());
        bool checked = false;
        WhenShown<QFileDialog>([&](QFileDialog& dialog) {
            checked = true;
            // The field and the list are found by the object names in Qt's own file dialog, so
            // this needs that dialog and not a native one.
            EXPECT_EQ(dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->text(), "");
            EXPECT_TRUE(dialog.findChild<QListView*>(QStringLiteral("listView"))->selectionModel()->selectedRows().isEmpty());
            EXPECT_EQ(dialog.directory().absolutePath().toStdString(), gui_test::QtPath(FScratch.Path()).toStdString());
            dialog.reject();
        });
        command->trigger();
        EXPECT_TRUE(checked);
    }
}

TEST_F(BatchWindowTest, DialogRefusesAChoiceNamingAMissingFileAndNamesIt)
{
    const Strings textures = MakeTextures(2);
    // A line from before, to show that a refused and then cancelled choice leaves the output list
    // alone.
    FForm.MsgBox->addItem("earlier output");
    std::vector<QString> refusals;
    bool stayedUp = false;
    WhenShown<QFileDialog>([&](QFileDialog& dialog) {
        // Registered before the choice is made, because the message box opens inside ChooseFiles
        // and has to be accepted there before that call can go on.
        WhenShown<QMessageBox>([&](QMessageBox& box) {
            refusals.push_back(box.text());
            box.accept();
        });
        // Typed once the dialog lists the folder, as a user does: the dialog
        // then selects the two files that exist in its list.
        auto* model = dialog.findChild<QFileSystemModel*>();
        const QString folder = gui_test::QtPath(FScratch.Path());
        dialog.setDirectory(folder);
        // The model reads the folder in the background, so its two files are waited for, at most
        // five seconds.
        EXPECT_TRUE(QTest::qWaitFor([&] { return model->rowCount(model->index(folder)) == 2; }, 5000));
        // The missing name stands between two existing ones: the whole choice must be refused, not
        // just cut short at the gap.
        ChooseFiles(dialog, FScratch.Path(), {textures[0], "nosuch.tex", textures[1]});
        // Read before reject(), which closes the dialog in any case.
        stayedUp = dialog.isVisible();
        dialog.reject();
    });
    FForm.IOpenNNT->trigger();

    ASSERT_EQ(refusals.size(), 1u);
    EXPECT_TRUE(refusals[0].startsWith("nosuch.tex\n")) << refusals[0].toStdString();
    EXPECT_TRUE(refusals[0].contains("File not found"));
    EXPECT_TRUE(stayedUp);
    EXPECT_EQ(Lines(*FForm.MsgBox), Strings{"earlier output"});
    // The picture that the first, existing file would have given: MakeTextures stores 0 and 0 in
    // t00.tex, and both numbers go into the name.
    EXPECT_FALSE(std::filesystem::exists(FScratch / (textures[0] + "$0$0.bmp")));
}

// Closed, a dialog no longer follows its folder; opened again, it lists it anew.
TEST_F(BatchWindowTest, ClosedDialogLetsGoOfItsFolderAndListsItAfreshWhenReopened)
{
    MakeTextures(2);
    const QString folder = gui_test::QtPath(FScratch.Path());
    // The form keeps this dialog between commands, so the model can still be asked for its rows
    // while the dialog is closed.
    auto* model = FForm.OpenBLOK->findChild<QFileSystemModel*>();
    ASSERT_NE(model, nullptr);
    // The index is looked up on every call, since one kept from earlier may no longer be valid
    // once the model has changed.
    const auto rows = [&] { return model->rowCount(model->index(folder)); };
    WhenShown<QFileDialog>([&](QFileDialog& dialog) {
        dialog.setDirectory(folder);
        EXPECT_TRUE(QTest::qWaitFor([&] { return rows() == 2; }, 5000));
        dialog.reject();
    });
    FForm.IOpenNNT->trigger();

    for (int i = 0; i < 5; ++i) test_support::WriteFile(FScratch / ("new" + std::to_string(i)), {});
    std::filesystem::remove(FScratch / "t00.tex");
    // qWait runs the event loop, which gives a model that still followed the folder time to notice
    // the changes. Without it, a count of 2 would prove nothing.
    QTest::qWait(300);
    EXPECT_EQ(rows(), 2) << "the closed dialog still follows its folder";

    WhenShown<QFileDialog>([&](QFileDialog& dialog) {
        // Two files, five added and one removed make 6. The folder is not set again here, so the
        // dialog has to refresh the listing of its own accord.
        EXPECT_TRUE(QTest::qWaitFor([&] { return rows() == 6; }, 5000)) << rows();
        dialog.reject();
    });
    FForm.IOpenNNT->trigger();
}

// Every label of both windows shows its whole text on one line.
TEST(LayoutFontTest, NoLabelIsCutOrWrapped)
{
    TMainForm form;
    TAboutBox box(nullptr);
    for (QWidget* window : {static_cast<QWidget*>(&form), static_cast<QWidget*>(&box)}) {
        window->show();
        for (const QLabel* label : window->findChildren<QLabel*>()) {
            // findChildren also descends into child windows, whose labels are not part of this
            // layout, hence the test on window(). Labels without text have nothing to cut.
            if (label->text().isEmpty() || label->window() != window) continue;
            SCOPED_TRACE(label->objectName().toStdString());
            // QFontInfo names the font really in use, whereas the QFont would repeat the one asked
            // for even when a substitute is drawn, and the measurements below would then be of the
            // wrong font.
            EXPECT_EQ(QFontInfo(label->font()).family(), "MS Sans Serif")
                << "the layout font is missing (Debian package fonts-wine)";
            gui_test::ExpectLabelWhole(*label);
        }
        window->hide();
    }
}

}  // namespace
