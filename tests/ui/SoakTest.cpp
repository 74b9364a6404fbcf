// A long run of everything a user does in the window, for the sanitizers to
// watch: batches both ways, dialogs opened and cancelled, the About box
// opened in the middle of a batch, an Unpack run nested in a Pack, files
// deleted under an open dialog, a batch that ends in an error, a folder given
// as a path, and the program left idle at the end.
// BLOK_SOAK_ROUNDS sets the number of rounds (default 600).
#include <QAction>
#include <QFileSystemModel>
#include <QMessageBox>
#include <QTest>
#include <QTimer>

#include <cstdlib>
#include <filesystem>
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
using Strings = std::vector<std::string>;

int Rounds()
{
    const char* rounds = std::getenv("BLOK_SOAK_ROUNDS");
    return rounds != nullptr ? std::atoi(rounds) : 600;
}

class SoakTest : public testing::Test {
protected:
    void SetUp() override
    {
        for (int i = 0; i < 4; ++i) {
            FTextures.push_back("s" + std::to_string(i) + ".tex");
            FPictures.push_back(FTextures.back() + "$" + std::to_string(i) + "$-1.bmp");
            test_support::WriteFile(FScratch / FTextures.back(),
                                    test_support::MakeTexture(3 + i, 2, i, -1, std::vector<std::uint16_t>((3 + i) * 2, 0x1234)));
        }
        FForm.show();
    }

    QString Folder() const { return QString::fromStdString(FScratch.Path().string()); }

    // Waits until the dialog lists at least `count` entries of the folder.
    void WaitForListing(QFileDialog& dialog, int count)
    {
        auto* model = dialog.findChild<QFileSystemModel*>();
        ASSERT_NE(model, nullptr);
        dialog.setDirectory(Folder());
        EXPECT_TRUE(QTest::qWaitFor([&] { return model->rowCount(model->index(Folder())) >= count; }, 5000));
    }

    void Batch(QAction* command, const Strings& names)
    {
        WhenShown<QFileDialog>([&](QFileDialog& dialog) { ChooseFiles(dialog, FScratch.Path(), names); });
        command->trigger();
        EXPECT_EQ(Lines(*FForm.FileBox), names);
    }

    void Unpack() { Batch(FForm.IOpenNNT, FTextures); }
    void Pack() { Batch(FForm.IOpenBMP, FPictures); }

    void OpenAndCancel(QAction* command)
    {
        const Strings before = Lines(*FForm.MsgBox);
        WhenShown<QFileDialog>([](QFileDialog& dialog) { dialog.reject(); });
        command->trigger();
        EXPECT_EQ(Lines(*FForm.MsgBox), before);
    }

    void PackWithAboutInTheMiddle()
    {
        int boxes = 0;
        WhenShown<QFileDialog>([&](QFileDialog& dialog) {
            QTimer::singleShot(0, FForm.IAbout, &QAction::trigger);
            WhenShown<TAboutBox>([&](TAboutBox& box) {
                ++boxes;
                box.accept();
            });
            ChooseFiles(dialog, FScratch.Path(), FPictures);
        });
        FForm.IOpenBMP->trigger();
        EXPECT_EQ(boxes, 1);
        EXPECT_EQ(FForm.MsgBox->count(), static_cast<int>(FPictures.size()));
    }

    // Spare files appear and vanish while the dialog shows them; the batch
    // then runs on the textures.
    void DeleteUnderAnOpenDialog(int round)
    {
        Strings spares;
        for (int i = 0; i < 20; ++i) {
            spares.push_back("spare" + std::to_string(i) + ".bmp");
            test_support::WriteFile(FScratch / spares.back(), test_support::Bytes(10, 'x'));
        }
        WhenShown<QFileDialog>([&](QFileDialog& dialog) {
            WaitForListing(dialog, static_cast<int>(spares.size()));
            for (const auto& spare : spares) std::filesystem::remove(FScratch / spare);
            QTest::qWait(20);
            if (round % 2 == 0)
                ChooseFiles(dialog, FScratch.Path(), FTextures);
            else
                dialog.reject();
        });
        FForm.IOpenNNT->trigger();
    }

    // An Unpack chosen while a Pack batch lets events through runs nested in
    // it, between frames, when the lists hold back their layout; both
    // batches end with the lists laid out and showing their last lines.
    void UnpackNestedInPack()
    {
        bool nestedRan = false;
        WhenShown<QFileDialog>([&](QFileDialog& dialog) {
            QTimer::singleShot(0, FForm.IOpenNNT, &QAction::trigger);
            WhenShown<QFileDialog>([&](QFileDialog& nested) {
                nestedRan = FForm.BatchRunning();
                ChooseFiles(nested, FScratch.Path(), FTextures);
            });
            ChooseFiles(dialog, FScratch.Path(), FPictures);
        });
        FForm.IOpenBMP->trigger();
        EXPECT_TRUE(nestedRan);
        for (const TReportList* list : {FForm.FileBox, FForm.MsgBox}) {
            ASSERT_GT(list->count(), 0);
            EXPECT_TRUE(list->updatesEnabled());
            EXPECT_TRUE(list->viewport()->rect().contains(list->visualItemRect(list->item(list->count() - 1))));
        }
    }

    // The folder given as a path, as a drop or the command line gives it.
    void OpenThePathOfTheFolder()
    {
        FForm.OpenPaths({Folder()});
        EXPECT_FALSE(FForm.BatchRunning());
        EXPECT_GT(FForm.MsgBox->count(), 0);
    }

    void BatchEndingInAnError()
    {
        test_support::WriteFile(FScratch / "broken.tex$1$2.bmp", test_support::Bytes(40, 'X'));
        int messages = 0;
        WhenShown<QFileDialog>([&](QFileDialog& dialog) {
            WhenShown<QMessageBox>([&](QMessageBox& box) {
                ++messages;
                box.accept();
            });
            ChooseFiles(dialog, FScratch.Path(), {FPictures[0], "broken.tex$1$2.bmp", FPictures[1]});
        });
        FForm.IOpenBMP->trigger();
        EXPECT_EQ(messages, 1);
        EXPECT_EQ(FForm.FileBox->count(), 2);
        std::filesystem::remove(FScratch / "broken.tex$1$2.bmp");
    }

    test_support::ScratchDir FScratch;
    TMainForm FForm;
    Strings FTextures;
    Strings FPictures;
};

TEST_F(SoakTest, HundredsOfCommandsInARow)
{
    Unpack();
    const int rounds = Rounds();
    for (int round = 0; round < rounds && !HasFailure(); ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        switch (round % 9) {
        case 0: Unpack(); break;
        case 1: Pack(); break;
        case 2: OpenAndCancel(round % 2 == 0 ? FForm.IOpenNNT : FForm.IOpenBMP); break;
        case 3: PackWithAboutInTheMiddle(); break;
        case 4: DeleteUnderAnOpenDialog(round); break;
        case 5: BatchEndingInAnError(); break;
        case 6: Pack(); break;
        case 7: UnpackNestedInPack(); break;
        case 8: OpenThePathOfTheFolder(); break;
        }
    }
    // Idle, as the program is between commands: whatever the commands left
    // waiting runs now.
    QTest::qWait(1500);
    for (std::size_t i = 0; i < FTextures.size(); ++i) {
        const auto texture = test_support::ReadFile(FScratch / FTextures[i]);
        EXPECT_EQ(texture.size(), 24 + (3 + i) * 2 * 2) << FTextures[i];
    }
}

}  // namespace
