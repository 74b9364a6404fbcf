#include "ui/Main.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QScreen>

#include <string>

#include "platform/SysUtils.h"
#include "texture/Blok.h"
#include "ui/AboutForm.h"
#include "ui/ListBoxStrings.h"
#include "ui/LocalText.h"
#include "ui/QtApplication.h"

TMainForm* MainForm = nullptr;

namespace {

using TOperation = bool (TBlokConverter::*)(const std::string&, TStrings&);

// Shows a running batch on the screen: after a file, at most once per frame
// of the screen, both lists bring their last line into view. Pack lets the
// waiting events through after each line it adds, and the window repaints
// then. Unpack does not, so for an unpack batch the window repaints here, the
// place of the closed dialog included; only window-system events other than
// input are handled, so no command can start in the middle of an unpack.
class TBatchOnScreen {
public:
    TBatchOnScreen(TMainForm& form, bool repaintHere) : FForm(form), FRepaintHere(repaintHere)
    {
        const QScreen* screen = form.screen();
        const qreal rate = screen != nullptr && screen->refreshRate() > 1 ? screen->refreshRate() : 60;
        FFrame = static_cast<qint64>(1e9 / rate);
        Show();
    }
    ~TBatchOnScreen()
    {
        FForm.FileBox->scrollToBottom();
        FForm.MsgBox->scrollToBottom();
    }
    TBatchOnScreen(const TBatchOnScreen&) = delete;
    TBatchOnScreen& operator=(const TBatchOnScreen&) = delete;

    void FileDone()
    {
        if (FClock.nsecsElapsed() >= FFrame) Show();
    }

private:
    void Show()
    {
        FForm.FileBox->scrollToBottom();
        FForm.MsgBox->scrollToBottom();
        if (FRepaintHere) QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        FClock.start();
    }

    TMainForm& FForm;
    bool FRepaintHere;
    qint64 FFrame = 0;
    QElapsedTimer FClock;
};

// One batch: the dialog, then both lists cleared and the operation run on
// every chosen file in the dialog's order. The file list is read anew before
// each file: a command chosen while Pack lets events through runs nested and
// may have run this dialog again, and the batch goes on with what it now holds.
void RunBatch(TMainForm& form, TOpenDialog& dialog, TOperation operation)
{
    if (dialog.exec() != QDialog::Accepted) return;
    form.FileBox->clear();
    form.MsgBox->clear();
    TListBoxStrings msgLines(*form.MsgBox);
    TBatchOnScreen screen(form, operation == &TBlokConverter::Unpack);
    TBlokConverter converter;
    for (qsizetype i = 0; i < dialog.Files().size(); ++i) {
        const std::string path = ToLocalText(dialog.Files().at(i));
        form.FileBox->AddLine(ToQString(ExtractFileName(path)));
        (converter.*operation)(path, msgLines);
        screen.FileDone();
    }
}

}  // namespace

TMainForm::TMainForm(QWidget* parent) : QMainWindow(parent)
{
    setupUi(this);
    ApplyFormSettings(*this);
}

void TMainForm::IOpenNNTClick()
{
    RunHandler([this] { RunBatch(*this, *OpenBLOK, &TBlokConverter::Unpack); });
}

void TMainForm::IOpenBMPClick()
{
    RunHandler([this] { RunBatch(*this, *OpenBMP, &TBlokConverter::Pack); });
}

void TMainForm::IAboutClick()
{
    RunHandler([this] {
        TAboutBox box(this);
        AboutBox = &box;
        box.exec();
        AboutBox = nullptr;
    });
}
