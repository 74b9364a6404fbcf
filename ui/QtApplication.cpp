#include "ui/QtApplication.h"

#include <QApplication>
#include <QEvent>
#include <QFontDatabase>
#include <QFontInfo>
#include <QIcon>
#include <QLabel>
#include <QLayout>
#include <QMenu>
#include <QMessageBox>
#include <QScreen>

#include <exception>
#include <string>

#include "platform/Forms.h"
#include "platform/SysUtils.h"
#include "ui/LocalText.h"

// Q_INIT_RESOURCE must be used outside any namespace: the icon resource lives
// in a static library, whose initialiser the linker would otherwise drop.
static void InitializeResources()
{
    Q_INIT_RESOURCE(BLOKPack);
}

namespace {

void ShowErrorMessage(const std::string& message)
{
    QMessageBox box(QMessageBox::Critical, QString::fromStdString(Application.Title),
                    ToQString(MessageWithFullStop(message)), QMessageBox::Ok);
    // A message quotes file names, which must never be read as markup.
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

// The windows are laid out for MS Sans Serif at 8 points, a font Linux
// systems lack; any other font there gives other widths, which cuts or wraps
// labels. Wine's fonts package (Debian: fonts-wine, which scripts/setup.sh
// installs) has a free version of it with the same metrics, kept out of the
// system's font list: the program takes it from there, and Wine's Tahoma
// beside it for screens that scale (LayoutFontFor).
void UseLayoutFont()
{
    for (const char* folder : {"/usr/share/wine/fonts/", "/usr/local/share/wine/fonts/"}) {
        const QString path = QString::fromLatin1(folder);
        if (!QFontDatabase::families().contains(QStringLiteral("MS Sans Serif"), Qt::CaseInsensitive))
            QFontDatabase::addApplicationFont(path + QStringLiteral("ms_sans_serif.ttf"));
        if (!QFontDatabase::families().contains(QStringLiteral("Tahoma"), Qt::CaseInsensitive))
            QFontDatabase::addApplicationFont(path + QStringLiteral("tahoma.ttf"));
    }
}

// A face that stands in for the layout's where the system lacks it or the
// screen scales a bitmap face, and the share of the layout's point size that
// gives labels no wider than the layout's face.
struct TStandInFace {
    const char* Family;
    qreal SizeShare;
};

// Most alike first: Microsoft Sans Serif is the scalable face Windows ships
// with MS Sans Serif's metrics; Tahoma comes with Windows and with Wine's
// fonts, DejaVu Sans Condensed with nearly every Linux system, both at 15/16
// of the size: at 8 points they are 10 px high against the bitmap's 11, so
// every label is at most as wide as in the bitmap font (Tahoma at 8 points
// would be up to 10 % wider).
constexpr TStandInFace StandInFaces[] = {
    {"Microsoft Sans Serif", 1.0},
    {"Tahoma", 15.0 / 16},
    {"DejaVu Sans Condensed", 15.0 / 16},
};


// The font a form laid out in layoutFont shows on a screen of the given
// device pixel ratio. Where the system lacks the layout's face, asking for it
// would get whatever the system substitutes (Windows' font mapper under Wine
// gives a serif face), so the first stand-in the system has is asked for
// instead. A bitmap font has one size of glyphs and draws them at that size
// whatever the ratio: on a screen that scales, the letters would stay small
// and spread apart; there the first scalable stand-in is shown, and the
// letters grow with the screen.
QFont LayoutFontFor(const QFont& layoutFont, qreal devicePixelRatio)
{
    const bool scales = !qFuzzyCompare(devicePixelRatio, 1.0);
    const QStringList families = QFontDatabase::families();
    const auto fits = [&](const QString& family) {
        return families.contains(family, Qt::CaseInsensitive) && (!scales || QFontDatabase::isSmoothlyScalable(family));
    };
    if (fits(layoutFont.family())) return layoutFont;
    for (const TStandInFace& standIn : StandInFaces) {
        const QString family = QString::fromLatin1(standIn.Family);
        if (!fits(family)) continue;
        QFont font = layoutFont;
        font.setFamilies({family});
        if (scales) font.setPointSizeF(layoutFont.pointSizeF() * standIn.SizeShare);
        return font;
    }
    return layoutFont;
}

// Autosized labels take the size of their text; with word wrap they keep
// their width and grow in height.
void SizeLabels(QWidget& form)
{
    for (QLabel* label : form.findChildren<QLabel*>()) {
        if (!label->property("autoSize").toBool()) continue;
        if (label->wordWrap())
            label->resize(label->width(), label->heightForWidth(label->width()));
        else
            label->resize(label->sizeHint());
    }
}

// Gives a form the layout font for its screen, and its labels their sizes in
// that font. The font of the form description is kept in the form, so that a
// move back to a screen of ratio 1 finds it again.
void FitLayoutFont(QWidget& form)
{
    const char* const kept = "layoutFont";
    if (!form.property(kept).isValid()) form.setProperty(kept, form.font());
    const QScreen* screen = form.screen() != nullptr ? form.screen() : QGuiApplication::primaryScreen();
    const QFont font = LayoutFontFor(form.property(kept).value<QFont>(), screen != nullptr ? screen->devicePixelRatio() : 1);
    if (font != form.font()) form.setFont(font);
    SizeLabels(form);
}

// Fits a form's layout font anew when the form moves to another screen,
// whose ratio may differ.
class TScreenFollower final : public QObject {
public:
    explicit TScreenFollower(QWidget& form) : QObject(&form), FForm(form) { form.installEventFilter(this); }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == &FForm && event->type() == QEvent::ScreenChangeInternal) FitLayoutFont(FForm);
        return false;
    }

private:
    QWidget& FForm;
};

}  // namespace

void InitializeApplication()
{
    InitializeResources();
    UseLayoutFont();
    Application.Title = "BLOK Packer 1.0";
    // The application name, not the display name: xcb appends a display name
    // to every window caption, and the main window's caption must stay as is.
    QCoreApplication::setApplicationName(QString::fromStdString(Application.Title));
    QGuiApplication::setDesktopFileName(QStringLiteral("blokpack"));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/MAINICON.bmp")));
}

void HandleException(const Exception& error)
{
    if (dynamic_cast<const EAbort*>(&error) != nullptr) return;
    ShowException(error);
}

void ShowException(const Exception& error)
{
    ShowErrorMessage(error.Message());
}

void RunHandler(const std::function<void()>& body)
{
    try {
        body();
    } catch (const Exception& error) {
        HandleException(error);
    } catch (const std::exception& error) {
        // Not of our family (an allocation that failed outside the picture
        // classes): still no reason to take the user's program down.
        ShowErrorMessage(error.what());
    }
}

void ApplyFormSettings(QWidget& form)
{
    // Popup menus are windows of their own, which do not take their parent's
    // font unless told to: without this they would show the application's
    // font beside a menu bar in the form's.
    for (QMenu* menu : form.findChildren<QMenu*>()) menu->setAttribute(Qt::WA_WindowPropagation);
    FitLayoutFont(form);
    new TScreenFollower(form);
    if (form.property("formFixedSize").toBool() && form.layout() != nullptr)
        form.layout()->setSizeConstraint(QLayout::SetFixedSize);

    const QVariant position = form.property("formPosition");
    if (position.isValid()) form.move(position.toPoint());
    if (form.property("formScreenCenter").toBool()) {
        const QScreen* screen = form.screen() != nullptr ? form.screen() : QGuiApplication::primaryScreen();
        // The window frame is not known before the window is shown, so the
        // client area is centred: the frame then lies evenly around it.
        QRect client(QPoint(0, 0), form.size());
        client.moveCenter(screen->geometry().center());
        form.setGeometry(client);
    }
}

void UseFormFont(QWidget& dialog, const QWidget& form)
{
    dialog.setFont(form.font());
}
