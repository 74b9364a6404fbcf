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
#include <QProcess>
#include <QScreen>
#include <QTemporaryDir>

#include <map>
#include <string>

#include <gtest/gtest.h>

#include "GuiTestSupport.h"

#include "ui/AboutForm.h"
#include "ui/Main.h"

namespace {

// The height in device pixels of the rows where the label draws its text.
int InkHeight(QLabel& label)
{
    const QImage image = label.grab().toImage();
    int top = -1;
    int bottom = -1;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (qGray(image.pixel(x, y)) >= 128) continue;
            if (top < 0) top = y;
            bottom = y;
            break;
        }
    }
    return top < 0 ? 0 : bottom - top + 1;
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
