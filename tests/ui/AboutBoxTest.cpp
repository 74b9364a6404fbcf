// The About command: a fresh modal box per command, closed by Enter, OK or its close box.
#include <QImage>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTest>

#include <functional>

#include <gtest/gtest.h>

#include "GuiTestSupport.h"
#include "ui/AboutForm.h"
#include "ui/Main.h"

namespace {

using gui_test::WhenShown;

// The box blocks trigger() until it is closed, so the checks run in a callback registered
// beforehand. The callback has to end by closing the box, or trigger() would not return.
TEST(AboutBoxTest, OpensCentredWithTheProgramsIconAndFixedSize)
{
    TMainForm form;
    form.show();
    form.move(10, 20);
    bool checked = false;
    WhenShown<TAboutBox>([&](TAboutBox& box) {
        // Set here and tested after trigger(): were the box never shown, none of these
        // expectations would run and the test would pass empty.
        checked = true;
        EXPECT_EQ(&box, AboutBox);
        EXPECT_EQ(box.windowTitle(), "About");
        EXPECT_TRUE(box.isModal());
        EXPECT_EQ(QApplication::activeModalWidget(), &box) << "the main window is blocked";
        EXPECT_EQ(box.size(), QSize(245, 190));
        EXPECT_EQ(box.minimumSize(), box.maximumSize());
        EXPECT_EQ(box.geometry().center(), box.screen()->geometry().center());
        EXPECT_FALSE(box.windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint));
        EXPECT_EQ(box.ProductName->text(), "BLOK Packer/Unpacker 1.0");
        EXPECT_EQ(box.ProgramIcon->size(), QSize(32, 32));
        // Both images are brought to one pixel format first, so that the comparison turns on their
        // colours and not on how each happens to be stored.
        EXPECT_EQ(box.ProgramIcon->pixmap().toImage().convertToFormat(QImage::Format_RGB32),
                  QImage(":/MAINICON.bmp").convertToFormat(QImage::Format_RGB32));
        EXPECT_TRUE(box.OKButton->isDefault());
        box.OKButton->click();
    });
    form.IAbout->trigger();
    EXPECT_TRUE(checked);
    EXPECT_EQ(AboutBox, nullptr);
}

TEST(AboutBoxTest, EachCommandShowsAFreshBoxThatEveryWayOfClosingEnds)
{
    struct TCase {
        const char* Way;
        std::function<void(TAboutBox&)> Close;
    };
    const TCase cases[] = {
        {"Enter presses OK", [](TAboutBox& box) { QTest::keyClick(&box, Qt::Key_Return); }},
        {"a click on OK", [](TAboutBox& box) { QTest::mouseClick(box.OKButton, Qt::LeftButton); }},
        {"the close box", [](TAboutBox& box) { box.close(); }},
    };
    TMainForm form;
    form.show();
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Way);
        // A QPointer turns null when its object is destroyed, so after trigger() it tells whether
        // the box was deleted and not merely hidden. It also starts out null, which is why
        // wasShown is tested first.
        QPointer<TAboutBox> shown;
        bool wasShown = false;
        WhenShown<TAboutBox>([&](TAboutBox& box) {
            wasShown = true;
            shown = &box;
            c.Close(box);
        });
        form.IAbout->trigger();
        EXPECT_TRUE(wasShown);
        EXPECT_TRUE(shown.isNull()) << "the box outlives its command";
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    }
}

}  // namespace
