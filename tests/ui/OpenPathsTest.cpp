// Batches the main window runs over files and folders named from outside its
// dialogs (the program's arguments, files dropped on the window), and what
// every batch shares with them: the progress of a long batch with its Cancel,
// and the question before replacing a file of another kind.
#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFontInfo>
#include <QMessageBox>
#include <QMimeData>
#include <QProgressDialog>
#include <QTest>
#include <QTimer>
#include <QToolTip>
#include <QUrl>

#include <algorithm>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "GuiTestSupport.h"
#include "TestSupport.h"
#include "platform/Classes.h"
#include "platform/SysUtils.h"
#include "texture/Blok.h"
#include "ui/Main.h"

namespace {

using gui_test::ChooseFiles;
using gui_test::Lines;
using gui_test::WhenShown;
using test_support::ScratchDir;
using Strings = std::vector<std::string>;

// Each test works on the tree that SetUp builds and starts its batch by one of three routes:
// OpenPaths, a drag and drop event, or a menu command with its dialog answered. The results are
// read from the window's two lists and from the disk.
class OpenPathsTest : public testing::Test {
protected:
    // a.tex beside the folder sub, which holds the texture b.tex, a note that
    // no rule takes, and in sub/deeper a picture named by the convention.
    void SetUp() override
    {
        std::filesystem::create_directories(FScratch.Path() / "sub" / "deeper");
        WriteTexture("a.tex", 1, 2);
        WriteTexture("sub/b.tex", 5, 6);
        test_support::WriteFile(FScratch / "sub/readme.txt", {'h', 'i'});
        WriteTexture("sub/deeper/c", 3, 4);
        TStringList lines;
        // Unpacking leaves c$3$4.bmp beside the texture. With the texture then removed, a file c
        // appearing in the folder later proves that the picture was packed.
        TBlokConverter().Unpack(FScratch / "sub/deeper/c", lines);
        std::filesystem::remove(FScratch / "sub/deeper/c");
    }

    void WriteTexture(const std::string& name, int param1, int param2)
    {
        test_support::WriteFile(FScratch / name, test_support::MakeTexture(2, 1, param1, param2, {0x7FFF, 0x001F}));
    }

    // How a batch starts: from the program's arguments, or from a menu
    // command with the names chosen in its dialog.
    enum class TStart { Arguments, UnpackCommand, PackCommand };

    // Runs a batch over files of one folder; from the arguments, an empty
    // name stands for the folder itself.
    void RunBatch(TStart start, const std::string& folder, const std::vector<std::string>& names)
    {
        if (start == TStart::Arguments) {
            QStringList paths;
            // Folder "textures" with the name "" gives the path of textures itself, with "t100"
            // that of textures/t100.
            for (const std::string& name : names) paths << Path(name.empty() ? folder : folder + "/" + name);
            FForm.OpenPaths(paths);
            return;
        }
        // Capturing the parameters by reference is sound because the trigger returns only after
        // the dialog has been answered, while they are still alive.
        WhenShown<QFileDialog>([&](QFileDialog& dialog) { ChooseFiles(dialog, FScratch.Path() / folder, names); });
        (start == TStart::UnpackCommand ? FForm.IOpenNNT : FForm.IOpenBMP)->trigger();
    }

    QString Path(const std::string& name) const { return QString::fromStdString(FScratch / name); }

    bool Exists(const std::string& name) const { return std::filesystem::exists(FScratch / name); }

    // The caller owns the data and must keep it alive while events use it, since a drag or drop
    // event holds a plain pointer.
    static std::unique_ptr<QMimeData> Dragged(const QStringList& paths)
    {
        auto data = std::make_unique<QMimeData>();
        QList<QUrl> urls;
        for (const QString& path : paths) urls << QUrl::fromLocalFile(path);
        data->setUrls(urls);
        return data;
    }

    // Sends a drag entering the window; true when the window takes it.
    bool DragEnters(const QMimeData& data)
    {
        QDragEnterEvent event(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        // Accepted beforehand, so a false result means that the window turned the drag down and
        // not merely that nobody touched the event.
        event.setAccepted(true);
        QApplication::sendEvent(&FForm, &event);
        return event.isAccepted();
    }

    // The tests send a drag entering before each drop, in the order of a real drag, even where the
    // window has refused it.
    void Drop(const QMimeData& data)
    {
        QDropEvent event(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&FForm, &event);
    }

    // Lets the event loop run until the file list holds count lines, or 10 s.
    void WaitForFiles(int count)
    {
        // On a time-out the test's checks of the lists say what is missing.
        static_cast<void>(QTest::qWaitFor([&] { return FForm.FileBox->count() >= count; }, 10000));
    }

    // The order of these two members matters: the window is destroyed first, while the folder its
    // dialogs may refer to still exists.
    ScratchDir FScratch;
    TMainForm FForm;
};

TEST_F(OpenPathsTest, ArgumentsUnpackTexturesPackPicturesAndWalkFolders)
{
    FForm.show();
    test_support::WriteFile(FScratch / "notes.txt", {'n'});
    // Replaces the a.tex of SetUp by one with the same parameters, so the picture's name stays
    // a.tex$1$2.bmp and the conversion has something to warn about.
    test_support::Bytes flagged = test_support::MakeTexture(2, 1, 1, 2, {0x7FFF, 0x001F});
    flagged[25] |= 0x80;  // bit 15 of the first pixel, which a picture cannot keep
    test_support::WriteFile(FScratch / "a.tex", flagged);
    FForm.OpenPaths({Path("a.tex"), Path("sub"), Path("notes.txt")});

    // The folder is walked at its place among the arguments. Its readme.txt is passed over without
    // a line, whereas notes.txt, named directly, gets a line and a complaint.
    EXPECT_EQ(Lines(*FForm.FileBox), (Strings{"a.tex", "b.tex", "c$3$4.bmp", "notes.txt"}));
    const Strings messages = Lines(*FForm.MsgBox);
    // Fatal, because the checks below index the messages up to 3.
    ASSERT_EQ(messages.size(), 4u);
    EXPECT_EQ(messages[0], "a.tex$1$2.bmp");
    EXPECT_EQ(messages[1], "b.tex$5$6.bmp");
    EXPECT_EQ(messages[3], NotBlokFileLine(FScratch / "notes.txt"));
    EXPECT_FALSE(FForm.MsgBox->item(0)->icon().isNull()) << "a conversion that warned is marked";
    EXPECT_TRUE(FForm.MsgBox->item(0)->toolTip().contains("bit 15")) << FForm.MsgBox->item(0)->toolTip().toStdString();
    EXPECT_TRUE(FForm.MsgBox->item(1)->icon().isNull());
    EXPECT_TRUE(Exists("a.tex$1$2.bmp"));
    EXPECT_TRUE(Exists("sub/b.tex$5$6.bmp"));
    EXPECT_TRUE(Exists("sub/deeper/c"));
    EXPECT_FALSE(FForm.BatchRunning());
}

TEST_F(OpenPathsTest, AnErrorEndsTheBatchInAMessageBox)
{
    FForm.show();
    QString shown;
    WhenShown<QMessageBox>([&shown](QMessageBox& box) {
        shown = box.text();
        box.accept();
    });
    // The missing file comes first, so that any picture of a.tex could only come from a batch that
    // went on after the error.
    FForm.OpenPaths({Path("missing.tex"), Path("a.tex")});

    EXPECT_TRUE(shown.contains("missing.tex")) << shown.toStdString();
    EXPECT_FALSE(Exists("a.tex$1$2.bmp")) << "the batch ends at its error";
    // The running state must be cleared on the way out through an error too; otherwise later drops
    // would be refused.
    EXPECT_FALSE(FForm.BatchRunning());
}

TEST_F(OpenPathsTest, DroppedFilesAndFoldersMakeOneBatch)
{
    FForm.show();
    const auto data = Dragged({Path("a.tex"), Path("sub")});
    EXPECT_TRUE(DragEnters(*data));
    Drop(*data);
    // The batch need not have run when the drop event returns. Three lines are due: a.tex, and
    // from sub the texture and the picture.
    WaitForFiles(3);

    EXPECT_EQ(Lines(*FForm.FileBox), (Strings{"a.tex", "b.tex", "c$3$4.bmp"}));
    EXPECT_EQ(FForm.MsgBox->count(), 3);
    EXPECT_TRUE(Exists("a.tex$1$2.bmp"));
    EXPECT_TRUE(Exists("sub/deeper/c"));

    // The URL ends in a texture's name, so it is the missing local path and not the extension that
    // has the drag refused.
    const auto web = std::make_unique<QMimeData>();
    web->setUrls({QUrl("https://example.org/a.tex")});
    EXPECT_FALSE(DragEnters(*web)) << "only local files are taken";
}

TEST_F(OpenPathsTest, DropWhileABatchRunsIsRefused)
{
    FForm.setProperty("batchFrameNanoseconds", 0);  // the batch lets events through after every file
    FForm.show();
    WriteTexture("x.tex", 7, 8);
    const auto late = Dragged({Path("x.tex")});
    // Both flags start with the value opposite to the expected one, so the checks fail if the
    // timer's lambda has not run at all.
    bool sawBatch = false;
    bool entered = true;
    QString toolTip;
    // Queued before the batch starts and run by the event loop, so it takes effect when the batch
    // lets events through for the first time.
    QTimer::singleShot(0, &FForm, [&] {
        sawBatch = FForm.BatchRunning();
        entered = DragEnters(*late);
        toolTip = QToolTip::text();
        // The drop is sent despite the refused drag, to show that the window does not take it
        // either.
        Drop(*late);
    });
    FForm.OpenPaths({Path("a.tex"), Path("sub")});
    // Had the drop been put off instead of refused, its batch would get the chance to start here,
    // before the checks that x.tex was left alone.
    for (int i = 0; i < 10; ++i) QApplication::processEvents();

    EXPECT_TRUE(sawBatch);
    EXPECT_FALSE(entered) << "the cursor says no";
    EXPECT_EQ(toolTip, "A batch is running: drop the files when it has ended.") << "and the window says why";
    EXPECT_FALSE(Exists("x.tex$7$8.bmp"));
    EXPECT_EQ(Lines(*FForm.FileBox), (Strings{"a.tex", "b.tex", "c$3$4.bmp"}));
    // The same data as before, so the earlier refusal was due to the running batch alone.
    EXPECT_TRUE(DragEnters(*late)) << "taken again once the batch is over";
}

// A line of a batch over paths names its file by its path below the folder
// common to the batch's files where another file's line would read the same,
// and by its bare name otherwise; a menu batch names every file bare. Every
// line's tooltip is the full path of the file it names.
TEST_F(OpenPathsTest, EveryLineCanBeTracedToItsFile)
{
    enum class TGiven { Arguments, Drop, UnpackCommand };
    using TLines = std::vector<std::pair<std::string, std::string>>;  // text, and the file it names
    struct TCase {
        const char* About;
        TGiven Given;
        Strings Paths;  // given, below the row's folder; "" for the folder itself
        TLines Files;
        TLines Outputs;
    };
    // In the first two rows wall.tex occurs in castle and in keep and needs its folder, while
    // gate.tex occurs once and stays bare. The walk in the second row yields gate.tex before
    // wall.tex within keep, unlike the order given in the first.
    const std::vector<TCase> cases = {
        {"arguments: one name in two folders",
         TGiven::Arguments,
         {"castle/wall.tex", "keep/wall.tex", "keep/gate.tex"},
         {{"castle/wall.tex", "castle/wall.tex"}, {"keep/wall.tex", "keep/wall.tex"}, {"gate.tex", "keep/gate.tex"}},
         {{"castle/wall.tex$1$2.bmp", "castle/wall.tex$1$2.bmp"},
          {"keep/wall.tex$3$4.bmp", "keep/wall.tex$3$4.bmp"},
          {"gate.tex$5$6.bmp", "keep/gate.tex$5$6.bmp"}}},
        {"a dropped folder, walked",
         TGiven::Drop,
         {""},
         {{"castle/wall.tex", "castle/wall.tex"}, {"gate.tex", "keep/gate.tex"}, {"keep/wall.tex", "keep/wall.tex"}},
         {{"castle/wall.tex$1$2.bmp", "castle/wall.tex$1$2.bmp"},
          {"gate.tex$5$6.bmp", "keep/gate.tex$5$6.bmp"},
          {"keep/wall.tex$3$4.bmp", "keep/wall.tex$3$4.bmp"}}},
        {"Unpack's dialog, full paths typed: bare names, as a menu batch has always shown them",
         TGiven::UnpackCommand,
         {"castle/wall.tex", "keep/wall.tex"},
         {{"wall.tex", "castle/wall.tex"}, {"wall.tex", "keep/wall.tex"}},
         {{"wall.tex$1$2.bmp", "castle/wall.tex$1$2.bmp"}, {"wall.tex$3$4.bmp", "keep/wall.tex$3$4.bmp"}}},
    };
    // '/' in the table stands for the system's delimiter.
    const auto native = [](std::string text) {
        std::replace(text.begin(), text.end(), '/', PathDelim);
        return text;
    };
    // The ASSERT leaves this lambda only, not the test; it protects the indexing of lines below
    // when the list has another length.
    const auto expectLines = [&](const TReportList& list, const std::string& folder, const TLines& lines) {
        ASSERT_EQ(list.count(), static_cast<int>(lines.size()));
        for (int row = 0; row < list.count(); ++row) {
            const auto& [text, file] = lines[static_cast<std::size_t>(row)];
            EXPECT_EQ(list.item(row)->text().toStdString(), native(text));
            // The table's file is relative to the row's folder, so castle/wall.tex in the first
            // row means maps1/castle/wall.tex in the scratch folder.
            const std::filesystem::path path = FScratch.Path() / folder / test_support::PathFromText(file);
            EXPECT_EQ(list.item(row)->toolTip().toStdString(), test_support::PathText(path.lexically_normal()))
                << "the file's full path";
        }
    };
    FForm.show();
    int row = 0;
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.About);
        // Each row gets its own folder, maps1 to maps3, so that pictures written by one row cannot
        // turn up as files of the next.
        const std::string folder = "maps" + std::to_string(++row);
        std::filesystem::create_directories(FScratch / (folder + "/castle"));
        std::filesystem::create_directories(FScratch / (folder + "/keep"));
        WriteTexture(folder + "/castle/wall.tex", 1, 2);
        WriteTexture(folder + "/keep/wall.tex", 3, 4);
        WriteTexture(folder + "/keep/gate.tex", 5, 6);
        QStringList paths;
        for (const std::string& given : c.Paths) paths << Path(given.empty() ? folder : folder + "/" + given);
        switch (c.Given) {
        case TGiven::Arguments:
            FForm.OpenPaths(paths);
            break;
        case TGiven::Drop: {
            // WaitForFiles waits for a count of at least three, which the three lines of the first
            // row would meet at once, before the dropped batch has run.
            FForm.FileBox->clear();  // the lines of the row before are not this batch's
            const auto dragged = Dragged(paths);
            EXPECT_TRUE(DragEnters(*dragged));
            Drop(*dragged);
            WaitForFiles(static_cast<int>(c.Files.size()));
            break;
        }
        case TGiven::UnpackCommand:
            WhenShown<QFileDialog>([&](QFileDialog& dialog) {
                // The two files lie in different folders, which the dialog cannot show together.
                // Its name field takes several quoted names separated by spaces, here full paths.
                QStringList quoted;
                for (const QString& path : paths) quoted << '"' + path + '"';
                gui_test::TypeAndConfirm(dialog, quoted.join(' '));
            });
            FForm.IOpenNNT->trigger();
            break;
        }
        expectLines(*FForm.FileBox, folder, c.Files);
        expectLines(*FForm.MsgBox, folder, c.Outputs);
    }
}

TEST_F(OpenPathsTest, PackingOntoAFileThatIsNoTextureAsksFirst)
{
    struct TCase {
        const char* Answer;
        bool Replaced;
        bool BatchGoesOn;
        Strings Messages;  // "$" stands for the path of the file asked about
    };
    const std::vector<TCase> cases = {
        {"Replace", true, true, {"c", "d"}},
        {"Skip", false, true, {"$ exists, not replaced.", "d"}},
        {"Cancel batch", false, false,
         {"Batch cancelled at c$3$4.bmp: it and the files after it are left as they were."}},
    };
    FForm.show();
    const std::string folder = "sub/deeper";
    // Brought to the system's separators, since this text is compared with the path shown in the
    // question and in the message list.
    const std::string asked = test_support::PathText((FScratch.Path() / folder / "c").make_preferred());
    // A second picture after the one asked about: whether d gets written tells if the batch went
    // on.
    std::filesystem::copy_file(FScratch / (folder + "/c$3$4.bmp"), FScratch / (folder + "/d$5$6.bmp"));
    for (const TStart start : {TStart::Arguments, TStart::PackCommand}) {
        for (const TCase& c : cases) {
            SCOPED_TRACE(std::string(c.Answer) + (start == TStart::Arguments ? " from the arguments" : " from Pack"));
            // Restored for each of the six runs, because Replace turns the note into a texture.
            // The d of an earlier run is removed as well, or it would look like the work of this
            // one.
            test_support::WriteFile(asked, {'n', 'o', 't', 'e'});
            std::filesystem::remove(FScratch / (folder + "/d"));
            QString question;
            QString face;
            WhenShown<QMessageBox>([&](QMessageBox& box) {
                question = box.text();
                face = QFontInfo(box.font()).family();
                for (QAbstractButton* button : box.buttons()) {
                    // The button is found by its caption, so the captions in the table must match
                    // those of the box exactly.
                    if (button->text() == c.Answer) button->click();
                }
            });
            RunBatch(start, folder, {"c$3$4.bmp", "d$5$6.bmp"});

            EXPECT_TRUE(question.contains(QString::fromStdString(asked))) << question.toStdString();
            EXPECT_EQ(face.toStdString(), QFontInfo(FForm.font()).family().toStdString()) << "the window's face";
            // The note is four bytes long and a packed texture longer, so a size of 4 means the
            // file was left alone.
            EXPECT_EQ(test_support::ReadFile(asked).size() == 4, !c.Replaced);
            EXPECT_EQ(Exists(folder + "/d"), c.BatchGoesOn);
            Strings expected = c.Messages;
            // Only a leading "$" is the placeholder. The cancel message has dollar signs inside
            // the picture's name, and those stay as they are.
            if (!expected.empty() && expected[0].starts_with('$')) expected[0] = asked + expected[0].substr(1);
            EXPECT_EQ(Lines(*FForm.MsgBox), expected);
            EXPECT_EQ(Lines(*FForm.FileBox)[0], "c$3$4.bmp");
        }
    }
}

TEST_F(OpenPathsTest, ALongBatchShowsItsProgressAndCancelEndsItBetweenFiles)
{
    // 40 textures and a note in one folder, their 40 pictures in another.
    constexpr int count = 40;
    std::filesystem::create_directory(FScratch.Path() / "textures");
    std::filesystem::create_directory(FScratch.Path() / "pictures");
    std::vector<std::string> textures;
    std::vector<std::string> pictures;
    TStringList lines;
    for (int i = 0; i < count; ++i) {
        // Starting at 100 keeps the numbers at three digits, so sorting by name, t100 to t139, is
        // also the order of i. For i = 7 the texture is t107 and its picture t107$7$0.bmp.
        textures.push_back('t' + std::to_string(100 + i));
        pictures.push_back(textures.back() + "$" + std::to_string(i) + "$0.bmp");
        WriteTexture("textures/" + textures.back(), i, 0);
        TBlokConverter().Unpack(FScratch / ("textures/" + textures.back()), FScratch / "pictures/", lines);
    }
    // The walk of the folder meets this file as well; the total shown must remain 40.
    test_support::WriteFile(FScratch / "textures/notes.txt", {'n'});
    // Without a delay the progress dialog appears even though the small files are done quickly.
    FForm.setProperty("batchProgressDelayMilliseconds", 0);
    FForm.setProperty("batchFrameNanoseconds", 0);  // the progress changes with every file
    FForm.show();

    struct TCase {
        TStart Start;
        std::string Folder;
        std::vector<std::string> Names;
        std::vector<std::string> Outputs;  // what each file writes into the folder, in order
    };
    const std::vector<TCase> cases = {
        {TStart::Arguments, "textures", {""}, pictures},
        {TStart::UnpackCommand, "textures", textures, pictures},
        {TStart::PackCommand, "pictures", pictures, textures},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.Start));
        QString label;
        QRect placed;
        QString face;
        // The dialog's state is copied while it is open, as it is gone when the batch returns. The
        // cancel then asks the batch to stop.
        WhenShown<QProgressDialog>([&label, &placed, &face](QProgressDialog& progress) {
            label = progress.labelText();
            placed = progress.geometry();
            face = QFontInfo(progress.font()).family();
            progress.cancel();
        });
        RunBatch(c.Start, c.Folder, c.Names);

        // "File n of 40: name", and the batch ends after file n - 1 or n.
        const QStringList parts = label.split(' ');
        // "File 5 of 40: t104" splits into five parts. If no progress appeared, the label is
        // empty, splits into one part and ends the test here.
        ASSERT_EQ(parts.size(), 5) << label.toStdString();
        EXPECT_EQ(parts[2], "of");
        EXPECT_EQ(parts[3], "40:") << "a file passed over is not counted";
        const int shown = parts[1].toInt();
        const int done = FForm.FileBox->count();
        // With file 5 in the label, four or five files may be done: the batch stops before that
        // file or after it, but not in the middle.
        EXPECT_TRUE(done == shown || done == shown - 1) << done << " after " << label.toStdString();
        EXPECT_LT(done, count);
        EXPECT_LE((placed.center() - FForm.geometry().center()).manhattanLength(), 10) << "centred over the window";
        EXPECT_EQ(face.toStdString(), QFontInfo(FForm.font()).family().toStdString()) << "the window's face";
        EXPECT_TRUE(FForm.screen()->availableGeometry().contains(placed)) << "wholly on the screen";
        for (int i = 0; i < count; ++i) {
            // Exactly the first done outputs exist: a file counted in the list is written
            // completely, and none beyond it has been started.
            EXPECT_EQ(Exists(c.Folder + "/" + c.Outputs[i]), i < done) << c.Outputs[i];
            // Clears the folder for the next case, which writes the same pictures into textures.
            // Removing a file that does not exist is no error.
            std::filesystem::remove(FScratch / (c.Folder + "/" + c.Outputs[i]));
        }
        // The cancelled batch must not leave partly written files behind; names starting with a
        // dot are taken as such leftovers.
        for (const auto& entry : std::filesystem::recursive_directory_iterator(FScratch.Path())) {
            EXPECT_NE(entry.path().filename().string().front(), '.') << "no temporary left: " << entry.path();
        }
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr) << "the progress closes with the batch";
        EXPECT_FALSE(FForm.BatchRunning());
    }
}

}  // namespace
