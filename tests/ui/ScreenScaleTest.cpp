// The windows on screens that scale (QT_SCALE_FACTOR, as a desktop at 125 to
// 200 % sets it): the letters grow with the screen and keep to the layout.
// The scale is fixed when the application object is made, so each scale runs
// in a process of its own: this suite's binary again, with the scale set,
// running the ScaledWindowTest cases, which measure the labels and record the
// figures in the process's JSON report (and, in DialogSizeTest.cpp, look at
// the file dialogs' columns).
#include <QFile>
#include <QFontDatabase>
#include <QFontInfo>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QListWidget>
#include <QProcess>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>

#include <map>
#include <string>

#include <gtest/gtest.h>

#include "GuiTestSupport.h"

#include "ui/AboutForm.h"
#include "ui/Main.h"
#include "ui/ReportList.h"

namespace {

// The height in device pixels of the rows of area (device pixels) where the
// image holds dark ink.
int InkHeight(const QImage& image, const QRect& area)
{
    int top = -1;
    int bottom = -1;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            if (qGray(image.pixel(x, y)) >= 128) continue;
            if (top < 0) top = y;
            bottom = y;
            break;
        }
    }
    return top < 0 ? 0 : bottom - top + 1;
}

// The height in device pixels of the rows where the label draws its text.
int InkHeight(QLabel& label)
{
    const QImage image = label.grab().toImage();
    return InkHeight(image, image.rect());
}

// Whether the list's frame shows on each of its four sides in the window's
// image: walking in from outside the list across the middle of each side, the
// first pixel that is not the window's colour is darker than the list's own.
void ExpectFrameWhole(const QImage& window, const QListWidget& list, qreal ratio)
{
    const QRectF device(QPointF(list.mapTo(list.window(), QPoint(0, 0))) * ratio, QSizeF(list.size()) * ratio);
    const QColor background = list.window()->palette().color(QPalette::Window);
    const QColor base = list.palette().color(QPalette::Base);
    const int middleX = static_cast<int>(device.center().x());
    const int middleY = static_cast<int>(device.center().y());
    struct TSide {
        const char* Name;
        QPoint From;
        QPoint Step;
    };
    const TSide sides[] = {
        {"top", {middleX, static_cast<int>(device.top()) - 2}, {0, 1}},
        {"bottom", {middleX, static_cast<int>(device.bottom()) + 2}, {0, -1}},
        {"left", {static_cast<int>(device.left()) - 2, middleY}, {1, 0}},
        {"right", {static_cast<int>(device.right()) + 2, middleY}, {-1, 0}},
    };
    for (const TSide& side : sides) {
        QPoint at = side.From;
        for (int step = 0; step < 8 && window.pixelColor(at) == background; ++step) at += side.Step;
        const QColor first = window.pixelColor(at);
        EXPECT_LT(qGray(first.rgb()), std::min(qGray(background.rgb()), qGray(base.rgb())))
            << list.objectName().toStdString() << " has no " << side.Name << " border: " << first.name().toStdString()
            << " at " << at.x() << ", " << at.y();
    }
}

// Every label of the main window and the About box shows its whole text on
// one line in the font the window shows at this process's scale; each
// label's ink height and width go to the report as "ink.<window>.<label>"
// and "width.<window>.<label>".
TEST(ScaledWindowTest, LabelsShowWholeAndAreMeasured)
{
    TMainForm form;
    TAboutBox box(nullptr);
    const qreal ratio = form.screen()->devicePixelRatio();
    form.show();
    box.show();
    EXPECT_EQ(form.centralWidget()->size(), QSize(212, 245)) << "the window keeps its layout";
    EXPECT_EQ(box.size(), QSize(245, 190)) << "the About box keeps its layout";
    for (QWidget* window : {static_cast<QWidget*>(&form), static_cast<QWidget*>(&box)}) {
        for (QLabel* label : window->findChildren<QLabel*>()) {
            if (label->text().isEmpty() || label->window() != window) continue;
            const std::string name = window->objectName().toStdString() + '.' + label->objectName().toStdString();
            SCOPED_TRACE(name);
            if (!qFuzzyCompare(ratio, 1.0)) {
                EXPECT_TRUE(QFontDatabase::isSmoothlyScalable(QFontInfo(label->font()).family()))
                    << QFontInfo(label->font()).family().toStdString() << " does not scale";
            }
            gui_test::ExpectLabelWhole(*label);
            testing::Test::RecordProperty("ink." + name, InkHeight(*label));
            testing::Test::RecordProperty("width." + name, label->width());
        }
    }
}

// The lists' lines are drawn in the window's face at this scale, and each
// list's frame is whole; the ink height of each list's first line goes to
// the report as "ink.<list>".
TEST(ScaledWindowTest, ListLinesAndFramesAreMeasured)
{
    TMainForm form;
    const qreal ratio = form.screen()->devicePixelRatio();
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    ExpectFrameWhole(form.grab().toImage(), *form.FileBox, ratio);
    ExpectFrameWhole(form.grab().toImage(), *form.MsgBox, ratio);
    form.FileBox->AddLine(QStringLiteral("brick.tex"));
    form.MsgBox->AddLine(QStringLiteral("brick.tex$7$-2.bmp"));
    QApplication::processEvents();
    for (TReportList* list : {form.FileBox, form.MsgBox}) {
        SCOPED_TRACE(list->objectName().toStdString());
        EXPECT_EQ(QFontInfo(list->font()).family().toStdString(), QFontInfo(form.Label1->font()).family().toStdString())
            << "the labels' face";
        const QImage drawn = list->viewport()->grab().toImage();
        const QRect row = list->visualItemRect(list->item(0));
        const QRect rowInDevice(QPointF(row.topLeft()).toPoint() * ratio, row.size() * ratio);
        EXPECT_GE(list->viewport()->height(), 3 * row.height()) << "rows outgrow the list";
        testing::Test::RecordProperty("ink." + list->objectName().toStdString(),
                                      InkHeight(drawn, rowInDevice.intersected(drawn.rect())));
    }
}

// The figures "ink.*" and "width.*" that the scaled run recorded.
using TFigures = std::map<std::string, int>;

// Runs this binary's ScaledWindowTest cases at a scale and returns their
// figures; the run must pass.
TFigures MeasureAtScale(const QString& scale)
{
    const QTemporaryDir scratch;
    const QString report = scratch.filePath(QStringLiteral("report.json"));
    // The screen of a laptop, 1920 x 1080 pixels: at 200 % it is 960 x 540,
    // room for the file dialogs, which are wider than the windows.
    const QString screen = scratch.filePath(QStringLiteral("screen.json"));
    QFile screenFile(screen);
    EXPECT_TRUE(screenFile.open(QIODevice::WriteOnly));
    screenFile.write(R"({"screens": [{"name": "laptop", "x": 0, "y": 0, "width": 1920, "height": 1080,)"
                     R"( "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})");
    screenFile.close();
    QProcess run;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_SCALE_FACTOR"), scale);
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen:configfile=") + screen);
    run.setProcessEnvironment(environment);
    run.setProcessChannelMode(QProcess::MergedChannels);
    run.start(QCoreApplication::applicationFilePath(),
              {QStringLiteral("--gtest_filter=ScaledWindowTest.*"), QStringLiteral("--gtest_output=json:") + report});
    EXPECT_TRUE(run.waitForFinished(60000));
    EXPECT_EQ(run.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(run.exitCode(), 0) << run.readAll().toStdString();

    TFigures figures;
    QFile file(report);
    if (!file.open(QIODevice::ReadOnly)) {
        ADD_FAILURE() << "no report from the run at scale " << scale.toStdString();
        return figures;
    }
    for (const QJsonValue suite : QJsonDocument::fromJson(file.readAll()).object().value("testsuites").toArray()) {
        for (const QJsonValue test : suite.toObject().value("testsuite").toArray()) {
            const QJsonObject fields = test.toObject();
            for (auto field = fields.begin(); field != fields.end(); ++field) {
                if (field.key().startsWith("ink.") || field.key().startsWith("width."))
                    figures[field.key().toStdString()] = field.value().toVariant().toInt();
            }
        }
    }
    return figures;
}

TEST(ScreenScaleTest, LettersGrowWithTheScaleAndEveryLabelKeepsToTheLayout)
{
    // The scaled runs themselves run only ScaledWindowTest.
    if (qEnvironmentVariableIsSet("QT_SCALE_FACTOR")) GTEST_SKIP() << "already scaled";
    struct TCase {
        const char* Scale;
        double LeastGrowth;  // of each label's ink height, against scale 1
        double MostGrowth;
        const char* About;
    };
    // The scalable face is 10 px high where the bitmap font is 11, so the ink
    // grows a little less than the scale. At 1.25 the rounding to device
    // pixels can leave a label's ink as high as at 1.
    const TCase cases[] = {
        {"1.25", 1.0, 1.25, "a laptop at 125 %"},
        {"1.5", 1.2, 1.5, "a laptop at 150 %"},
        {"1.75", 1.4, 1.75, "a screen at 175 %"},
        {"2", 1.6, 2.0, "about twice as high at 200 %"},
    };
    const TFigures plain = MeasureAtScale(QStringLiteral("1"));
    ASSERT_FALSE(plain.empty());
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.About);
        const TFigures scaled = MeasureAtScale(QString::fromLatin1(c.Scale));
        ASSERT_EQ(scaled.size(), plain.size()) << "the same labels measured";
        for (const auto& [name, value] : plain) {
            SCOPED_TRACE(name);
            ASSERT_EQ(scaled.count(name), 1u);
            ASSERT_GT(value, 0);
            if (name.starts_with("ink.")) {
                const double growth = static_cast<double>(scaled.at(name)) / value;
                EXPECT_GE(growth, c.LeastGrowth) << "letters stay small";
                EXPECT_LE(growth, c.MostGrowth) << "letters outgrow the layout";
            } else {
                EXPECT_LE(scaled.at(name), value) << "the label is wider than laid out";
            }
        }
    }
}

}  // namespace
