// What a screen reader learns of the windows, read through Qt's accessibility
// interface, the one the platform's bridge (AT-SPI on Linux) serves from.
#include <QAccessible>
#include <QLabel>

#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "GuiTestSupport.h"
#include "TestSupport.h"
#include "ui/AboutForm.h"
#include "ui/Main.h"

namespace {

using gui_test::Lines;
using test_support::ScratchDir;
using Strings = std::vector<std::string>;

std::string Text(QAccessibleInterface& element, QAccessible::Text which) { return element.text(which).toStdString(); }

// The objects related to element by relation.
std::vector<QObject*> Related(QAccessibleInterface& element, QAccessible::Relation relation)
{
    std::vector<QObject*> objects;
    for (const auto& [other, how] : element.relations(relation)) {
        if (other != nullptr && (how & relation)) objects.push_back(other->object());
    }
    return objects;
}

class AccessibilityTest : public testing::Test {
protected:
    // As while a screen reader runs: Qt then sends the interfaces its updates.
    void SetUp() override { QAccessible::setActive(true); }
    void TearDown() override { QAccessible::setActive(false); }

    QAccessibleInterface& Element(QWidget* widget)
    {
        QAccessibleInterface* element = QAccessible::queryAccessibleInterface(widget);
        if (element == nullptr) throw std::runtime_error("no accessible interface for " + widget->objectName().toStdString());
        return *element;
    }

    ScratchDir FScratch;
    TMainForm FForm;
};

TEST_F(AccessibilityTest, EachListIsNamedAndLabelledByItsLabel)
{
    struct TCase {
        QListWidget* List;
        QLabel* Label;
        const char* Name;
    };
    FForm.show();
    for (const TCase& c : {TCase{FForm.FileBox, FForm.Label1, "Input files"},
                           TCase{FForm.MsgBox, FForm.Label2, "Output files"}}) {
        SCOPED_TRACE(c.Name);
        QAccessibleInterface& list = Element(c.List);
        EXPECT_EQ(list.role(), QAccessible::List);
        EXPECT_EQ(Text(list, QAccessible::Name), c.Name);
        // The label tells what it labels; Qt's interface of an item view
        // reports no relations of its own, which is why the list carries
        // its label's words as its name.
        EXPECT_EQ(Related(Element(c.Label), QAccessible::Labelled), std::vector<QObject*>{c.List}) << "label for";
        EXPECT_EQ(c.Label->buddy(), c.List);
    }
}

TEST_F(AccessibilityTest, TheAboutBoxNamesItsIconAndTexts)
{
    TAboutBox box(&FForm);
    box.show();
    struct TCase {
        QLabel* Label;
        QAccessible::Role Role;
        const char* Name;
    };
    const TCase cases[] = {
        {box.ProgramIcon, QAccessible::Graphic, "BLOK Packer icon"},
        {box.ProductName, QAccessible::StaticText, "BLOK Packer/Unpacker 1.0"},
        {box.Label1, QAccessible::StaticText, "Credits"},
        {box.Version, QAccessible::StaticText, "Version 1.0"},
        {box.Copyright, QAccessible::StaticText, "© 2026 the BLOK Packer developers"},
        {box.Comments, QAccessible::StaticText, "Textures as BMPs"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Label->objectName().toStdString());
        QAccessibleInterface& label = Element(c.Label);
        EXPECT_EQ(label.role(), c.Role);
        EXPECT_EQ(Text(label, QAccessible::Name), c.Name);
    }
    EXPECT_EQ(Text(Element(box.OKButton), QAccessible::Name), "OK");
}

// A line whose conversion warned reads out its warnings, which the window
// shows as an icon; a line without warnings has no description.
TEST_F(AccessibilityTest, AWarnedOutputLineDescribesItsWarnings)
{
    FForm.show();
    test_support::Bytes flagged = test_support::MakeTexture(2, 1, 1, 2, {0x7FFF, 0x001F});
    flagged[25] |= 0x80;  // bit 15 of the first pixel, which a picture cannot keep
    test_support::WriteFile(FScratch / "a.tex", flagged);
    test_support::WriteFile(FScratch / "b.tex", test_support::MakeTexture(2, 1, 5, 6, {0x7FFF, 0x001F}));
    FForm.OpenPaths({QString::fromStdString(FScratch / "a.tex"), QString::fromStdString(FScratch / "b.tex")});
    ASSERT_EQ(Lines(*FForm.MsgBox), (Strings{"a.tex$1$2.bmp", "b.tex$5$6.bmp"}));

    QAccessibleInterface& list = Element(FForm.MsgBox);
    ASSERT_EQ(list.childCount(), 2);
    QAccessibleInterface* warned = list.child(0);
    QAccessibleInterface* quiet = list.child(1);
    ASSERT_NE(warned, nullptr);
    ASSERT_NE(quiet, nullptr);
    EXPECT_EQ(warned->role(), QAccessible::ListItem);
    EXPECT_EQ(Text(*warned, QAccessible::Name), "a.tex$1$2.bmp");
    const std::string description = Text(*warned, QAccessible::Description);
    EXPECT_EQ(description, FForm.MsgBox->item(0)->data(Qt::AccessibleDescriptionRole).toString().toStdString());
    EXPECT_NE(description.find("bit 15"), std::string::npos) << description;
    EXPECT_EQ(Text(*quiet, QAccessible::Name), "b.tex$5$6.bmp");
    EXPECT_EQ(Text(*quiet, QAccessible::Description), "");
}

}  // namespace
