// Batches the main window runs over files and folders named from outside its
// dialogs: the program's arguments and files dropped on the window.
#include <QApplication>
#include <QDeadlineTimer>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMessageBox>
#include <QMimeData>
#include <QProgressDialog>
#include <QTimer>
#include <QUrl>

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

using gui_test::Lines;
using gui_test::WhenShown;
using test_support::ScratchDir;
using Strings = std::vector<std::string>;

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
        TBlokConverter().Unpack(FScratch / "sub/deeper/c", lines);
        std::filesystem::remove(FScratch / "sub/deeper/c");
    }

    void WriteTexture(const std::string& name, int param1, int param2)
    {
        test_support::WriteFile(FScratch / name, test_support::MakeTexture(2, 1, param1, param2, {0x7FFF, 0x001F}));
    }

    QString Path(const std::string& name) const { return QString::fromStdString(FScratch / name); }

    bool Exists(const std::string& name) const { return std::filesystem::exists(FScratch / name); }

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
        event.setAccepted(true);
        QApplication::sendEvent(&FForm, &event);
        return event.isAccepted();
    }

    void Drop(const QMimeData& data)
    {
        QDropEvent event(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&FForm, &event);
    }

    // Lets the event loop run until the file list holds count lines, or 10 s.
    void WaitForFiles(int count)
    {
        const QDeadlineTimer deadline(10000);
        while (FForm.FileBox->count() < count && !deadline.hasExpired()) QApplication::processEvents(QEventLoop::AllEvents, 20);
    }

    ScratchDir FScratch;
    TMainForm FForm;
};

TEST_F(OpenPathsTest, ArgumentsUnpackTexturesPackPicturesAndWalkFolders)
{
    FForm.show();
    test_support::WriteFile(FScratch / "notes.txt", {'n'});
    FForm.OpenPaths({Path("a.tex"), Path("sub"), Path("notes.txt")});

    EXPECT_EQ(Lines(*FForm.FileBox), (Strings{"a.tex", "b.tex", "c$3$4.bmp", "notes.txt"}));
    const Strings messages = Lines(*FForm.MsgBox);
    ASSERT_EQ(messages.size(), 4u);
    EXPECT_EQ(messages[0], "a.tex$1$2.bmp");
    EXPECT_EQ(messages[1], "b.tex$5$6.bmp");
    EXPECT_EQ(messages[3], NotBlokFileLine(FScratch / "notes.txt"));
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
    FForm.OpenPaths({Path("missing.tex"), Path("a.tex")});

    EXPECT_TRUE(shown.contains("missing.tex")) << shown.toStdString();
    EXPECT_FALSE(Exists("a.tex$1$2.bmp")) << "the batch ends at its error";
    EXPECT_FALSE(FForm.BatchRunning());
}

TEST_F(OpenPathsTest, DroppedFilesAndFoldersMakeOneBatch)
{
    FForm.show();
    const auto data = Dragged({Path("a.tex"), Path("sub")});
    EXPECT_TRUE(DragEnters(*data));
    Drop(*data);
    WaitForFiles(3);

    EXPECT_EQ(Lines(*FForm.FileBox), (Strings{"a.tex", "b.tex", "c$3$4.bmp"}));
    EXPECT_EQ(FForm.MsgBox->count(), 3);
    EXPECT_TRUE(Exists("a.tex$1$2.bmp"));
    EXPECT_TRUE(Exists("sub/deeper/c"));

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
    bool sawBatch = false;
    bool entered = true;
    QTimer::singleShot(0, &FForm, [&] {
        sawBatch = FForm.BatchRunning();
        entered = DragEnters(*late);
        Drop(*late);
    });
    FForm.OpenPaths({Path("a.tex"), Path("sub")});
    for (int i = 0; i < 10; ++i) QApplication::processEvents();

    EXPECT_TRUE(sawBatch);
    EXPECT_FALSE(entered) << "the cursor says no";
    EXPECT_FALSE(Exists("x.tex$7$8.bmp"));
    EXPECT_EQ(Lines(*FForm.FileBox), (Strings{"a.tex", "b.tex", "c$3$4.bmp"}));
    EXPECT_TRUE(DragEnters(*late)) << "taken again once the batch is over";
}

TEST_F(OpenPathsTest, PackingOntoAFileThatIsNoTextureAsksFirst)
{
    struct TCase {
        const char* Answer;
        bool Replaced;
        bool BatchGoesOn;
        Strings Messages;
    };
    const std::vector<TCase> cases = {
        {"Replace", true, true, {"c", "a.tex$1$2.bmp"}},
        {"Skip", false, true, {"$c exists, not replaced.", "a.tex$1$2.bmp"}},
        {"Cancel batch", false, false, {}},
    };
    FForm.show();
    const std::string picture = "sub/deeper/c$3$4.bmp";
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Answer);
        test_support::WriteFile(FScratch / "sub/deeper/c", {'n', 'o', 't', 'e'});
        std::filesystem::remove(FScratch / "a.tex$1$2.bmp");
        QString question;
        WhenShown<QMessageBox>([&](QMessageBox& box) {
            question = box.text();
            for (QAbstractButton* button : box.buttons()) {
                if (button->text() == c.Answer) button->click();
            }
        });
        FForm.OpenPaths({Path(picture), Path("a.tex")});

        EXPECT_TRUE(question.contains(QString::fromStdString(FScratch / "sub/deeper/c"))) << question.toStdString();
        EXPECT_EQ(test_support::ReadFile(FScratch / "sub/deeper/c").size() == 4, !c.Replaced);
        EXPECT_EQ(Exists("a.tex$1$2.bmp"), c.BatchGoesOn);
        Strings expected = c.Messages;
        if (!expected.empty() && expected[0].starts_with('$')) expected[0] = FScratch / "sub/deeper/c" + expected[0].substr(2);
        EXPECT_EQ(Lines(*FForm.MsgBox), expected);
        EXPECT_EQ(Lines(*FForm.FileBox)[0], "c$3$4.bmp");
    }
}

TEST_F(OpenPathsTest, ALongBatchShowsItsProgressAndCancelEndsItBetweenFiles)
{
    constexpr int count = 40;
    std::filesystem::create_directory(FScratch.Path() / "many");
    for (int i = 0; i < count; ++i) WriteTexture("many/t" + std::to_string(100 + i), i, 0);
    FForm.setProperty("batchProgressDelayMilliseconds", 0);
    FForm.show();
    QString label;
    WhenShown<QProgressDialog>([&label](QProgressDialog& progress) {
        label = progress.labelText();
        progress.cancel();
    });
    FForm.OpenPaths({Path("many")});

    // "File n of 40: tNNN", and the batch ends after file n - 1 or n.
    const QStringList parts = label.split(' ');
    ASSERT_EQ(parts.size(), 5) << label.toStdString();
    EXPECT_EQ(parts[2], "of");
    EXPECT_EQ(parts[3], "40:");
    const int shown = parts[1].toInt();
    const int done = FForm.FileBox->count();
    EXPECT_TRUE(done == shown || done == shown - 1) << done << " after " << label.toStdString();
    EXPECT_LT(done, count);
    for (int i = 0; i < count; ++i) {
        const std::string name = "many/t" + std::to_string(100 + i);
        EXPECT_EQ(Exists(name + "$" + std::to_string(i) + "$0.bmp"), i < done) << name;
    }
    for (const auto& entry : std::filesystem::recursive_directory_iterator(FScratch.Path())) {
        EXPECT_NE(entry.path().filename().string().front(), '.') << "no temporary left: " << entry.path();
    }
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr) << "the progress closes with the batch";
    EXPECT_FALSE(FForm.BatchRunning());
}

}  // namespace
