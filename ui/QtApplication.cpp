#include "ui/QtApplication.h"

#include <QApplication>
#include <QFontDatabase>
#include <QIcon>
#include <QLabel>
#include <QLayout>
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
// system's font list: the program takes it from there.
void UseLayoutFont()
{
    const QString family = QStringLiteral("MS Sans Serif");
    if (QFontDatabase::families().contains(family, Qt::CaseInsensitive)) return;
    for (const char* file : {"/usr/share/wine/fonts/ms_sans_serif.ttf", "/usr/local/share/wine/fonts/ms_sans_serif.ttf"}) {
        if (QFontDatabase::addApplicationFont(QString::fromLatin1(file)) >= 0) return;
    }
}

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
    for (QLabel* label : form.findChildren<QLabel*>()) {
        if (!label->property("autoSize").toBool()) continue;
        if (label->wordWrap())
            label->resize(label->width(), label->heightForWidth(label->width()));
        else
            label->resize(label->sizeHint());
    }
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
