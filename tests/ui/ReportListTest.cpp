// The lines of the window's lists as drawn: a warned line's icon in its row.
#include <QApplication>
#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QStyle>
#include <QTest>

#include <gtest/gtest.h>

#include "ui/Main.h"
#include "ui/ReportList.h"

namespace {

QIcon Square(int side, QRgb color)
{
    QPixmap pixmap(side, side);
    pixmap.fill(color);
    return QIcon(pixmap);
}

QImage Drawn(TReportList& list)
{
    QApplication::processEvents();
    return list.viewport()->grab().toImage().convertToFormat(QImage::Format_ARGB32);
}

// The smallest rectangle holding every pixel of the picture that passes.
template <typename TTest>
QRect PixelsWhere(const QImage& picture, TTest passes)
{
    QRect found;
    for (int y = 0; y < picture.height(); ++y) {
        for (int x = 0; x < picture.width(); ++x) {
            if (passes(x, y)) found |= QRect(x, y, 1, 1);
        }
    }
    return found;
}

QRect PixelsOf(const QImage& picture, QRgb color)
{
    return PixelsWhere(picture, [&](int x, int y) { return picture.pixel(x, y) == color; });
}

QRect Differing(const QImage& before, const QImage& after)
{
    return PixelsWhere(before, [&](int x, int y) { return before.pixel(x, y) != after.pixel(x, y); });
}

// The part of a picture that is not transparent.
QRect Opaque(const QImage& picture)
{
    return PixelsWhere(picture, [&](int x, int y) { return qAlpha(picture.pixel(x, y)) != 0; });
}

class ReportListTest : public testing::Test {
protected:
    void SetUp() override
    {
        FForm.show();
        for (const char* line : {"a.tex$1$2.bmp", "b.tex$3$4.bmp", "c.tex$5$6.bmp"}) FForm.MsgBox->AddLine(line);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&FForm));
    }

    QRect Row(int row) const { return FForm.MsgBox->visualItemRect(FForm.MsgBox->item(row)); }

    TMainForm FForm;
};

// An icon of any size is drawn whole inside the 13-pixel row of its line,
// scaled down to the row's height when taller, and the rows keep their height.
TEST_F(ReportListTest, AnIconIsDrawnWholeWithinItsRow)
{
    struct TCase {
        int Side;
        int Drawn;
        const char* What;
    };
    const TCase cases[] = {
        {16, 13, "the style's small icon size, taller than a row"},
        {32, 13, "a large icon"},
        {13, 13, "the row's height"},
        {8, 8, "a small icon, not enlarged"},
    };
    const QRgb red = qRgb(255, 0, 0);
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        FForm.MsgBox->item(1)->setIcon(Square(c.Side, red));
        const QRect icon = PixelsOf(Drawn(*FForm.MsgBox), red);
        EXPECT_EQ(Row(1).height(), 13);
        EXPECT_TRUE(Row(1).contains(icon)) << "row " << Row(1).y() << ".." << Row(1).bottom() << ", icon "
                                           << icon.y() << ".." << icon.bottom();
        EXPECT_EQ(icon.size(), QSize(c.Drawn, c.Drawn)) << "cut or stretched";
    }
}

// The window's own warning icon is drawn whole in its row, as large as the
// row lets it be, and the other lines are drawn as they were.
TEST_F(ReportListTest, TheWarningIconIsDrawnWholeInItsRowAndLeavesTheOtherLines)
{
    const QIcon warning = FForm.MsgBox->style()->standardIcon(QStyle::SP_MessageBoxWarning);
    const QImage plain = Drawn(*FForm.MsgBox);
    FForm.MsgBox->item(1)->setIcon(warning);
    const QImage warned = Drawn(*FForm.MsgBox);
    // A transparent stand-in of the same size keeps the line's text where the
    // icon puts it, so that only the icon's pixels differ.
    QPixmap clear(64, 64);
    clear.fill(Qt::transparent);
    FForm.MsgBox->item(1)->setIcon(QIcon(clear));
    const QImage standIn = Drawn(*FForm.MsgBox);

    const QRect icon = Differing(standIn, warned);
    ASSERT_FALSE(icon.isEmpty()) << "no icon drawn";
    EXPECT_TRUE(Row(1).contains(icon)) << "row " << Row(1).y() << ".." << Row(1).bottom() << ", icon " << icon.y()
                                       << ".." << icon.bottom();
    const QSize whole = Opaque(warning.pixmap(QSize(Row(1).height(), Row(1).height())).toImage()).size();
    EXPECT_EQ(icon.size(), whole) << "cut: " << icon.width() << " x " << icon.height() << " of " << whole.width()
                                  << " x " << whole.height();
    const QRect changed = Differing(plain, warned);
    EXPECT_TRUE(Row(1).contains(changed)) << "a line beside the warned one changed";
    for (int row : {0, 1, 2}) EXPECT_EQ(Row(row).height(), 13) << row;
}

// The widest line given an icon widens the rows by the icon's room, so that
// its text is not cut at the right.
TEST_F(ReportListTest, AnIconWidensTheRowsWhenItsLineIsTheWidest)
{
    TReportList& list = *FForm.MsgBox;
    list.AddLine(QString(60, u'w'));
    QApplication::processEvents();
    const int plain = list.Widest();
    list.SetLineIcon(3, Square(13, qRgb(255, 0, 0)));
    QApplication::processEvents();
    EXPECT_GE(list.Widest(), plain + 13);
    EXPECT_EQ(list.visualItemRect(list.item(3)).width(), list.Widest());
    list.SetLineIcon(0, Square(13, qRgb(255, 0, 0)));
    EXPECT_EQ(list.visualItemRect(list.item(0)).width(), list.Widest()) << "a short line changes nothing";
}

// Lines added while the list is held are laid out when it is released, the
// widest of them widening every row; lines cleared while held leave nothing
// behind.
TEST_F(ReportListTest, LinesAddedWhileHeldAreLaidOutOnRelease)
{
    TReportList& list = *FForm.MsgBox;
    const QImage before = Drawn(list);
    list.HoldLayout(true);
    for (int i = 0; i < 500; ++i) list.AddLine(QStringLiteral("held %1").arg(i));
    list.AddLine(QString(80, u'w'));
    QApplication::processEvents();
    EXPECT_EQ(Drawn(list), before) << "a held list is not painted anew";
    EXPECT_FALSE(list.visualItemRect(list.item(list.count() - 1)).isValid()) << "nor laid out";

    list.HoldLayout(false);
    list.scrollToBottom();
    const QRect last = list.visualItemRect(list.item(list.count() - 1));
    EXPECT_TRUE(last.top() >= 0 && last.bottom() <= list.viewport()->rect().bottom()) << "laid out at once";
    EXPECT_EQ(last.width(), list.Widest());
    EXPECT_EQ(list.visualItemRect(list.item(0)).width(), list.Widest());
    EXPECT_NE(Drawn(list), before);

    list.HoldLayout(true);
    list.AddLine(QStringLiteral("gone"));
    list.clear();
    list.AddLine(QStringLiteral("kept"));
    list.HoldLayout(false);
    ASSERT_EQ(list.count(), 1);
    EXPECT_TRUE(list.viewport()->rect().contains(list.visualItemRect(list.item(0))));
}

}  // namespace
