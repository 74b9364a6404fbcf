#include "ui/Main.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QScreen>
#include <QStyle>

#include <string>

#include <string>
#include <vector>

#include "platform/Forms.h"
#include "platform/SysUtils.h"
#include "texture/Blok.h"
#include "ui/AboutForm.h"
#include "ui/ListBoxStrings.h"
#include "ui/LocalText.h"
#include "ui/QtApplication.h"

TMainForm* MainForm = nullptr;

namespace {

using TOperation = bool (TBlokConverter::*)(const std::string&, TStrings&);

// Shows a running batch on the screen at most once per frame of the screen:
// both lists bring their last line into view and repaint. Pack lets the
// waiting events through after each line it adds; the lists hold back their
// repaints between frames, so that a batch of small files is not spent
// painting. Unpack does not let events through, so for an unpack batch the
// window repaints here, the place of the closed dialog included; only
// window-system events other than input are handled, so no command can start
// in the middle of an unpack.
class TBatchOnScreen {
public:
    TBatchOnScreen(TMainForm& form, bool packing) : FForm(form), FPacking(packing)
    {
        const QScreen* screen = form.screen();
        const qreal rate = screen != nullptr && screen->refreshRate() > 1 ? screen->refreshRate() : 60;
        FFrame = static_cast<qint64>(1e9 / rate);
        // The GUI tests look at the lists after every file.
        const QVariant frame = form.property("batchFrameNanoseconds");
        if (frame.isValid()) FFrame = frame.toLongLong();
        Show();
    }
    ~TBatchOnScreen()
    {
        ShowLastLines();
        SetListsPainting(true);
    }
    TBatchOnScreen(const TBatchOnScreen&) = delete;
    TBatchOnScreen& operator=(const TBatchOnScreen&) = delete;

    void FileDone()
    {
        if (FClock.nsecsElapsed() >= FFrame)
            Show();
        else if (FPacking)
            SetListsPainting(false);
    }

private:
    void Show()
    {
        ShowLastLines();
        if (FPacking)
            SetListsPainting(true);  // Pack's next look at the events paints them
        else
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        FClock.start();
    }

    void ShowLastLines()
    {
        FForm.FileBox->scrollToBottom();
        FForm.MsgBox->scrollToBottom();
    }

    void SetListsPainting(bool on)
    {
        FForm.FileBox->setUpdatesEnabled(on);
        FForm.MsgBox->setUpdatesEnabled(on);
    }

    TMainForm& FForm;
    bool FPacking;
    qint64 FFrame = 0;
    QElapsedTimer FClock;
};

// Batches started so far. A command chosen while Pack lets events through
// runs a batch nested in the call, which clears the lists; the outer batch
// then leaves the new lines alone.
int BatchesStarted = 0;

// Gives the output line of a conversion that warned a warning icon and the
// warnings in its tooltip below the line's full text; its text stays as the operation wrote it.
void MarkWarnings(QListWidget& list, int line, const TConversionWarnings& warnings)
{
    const std::vector<std::string> lines = warnings.Lines();
    QListWidgetItem* item = list.item(line);
    if (lines.empty() || item == nullptr) return;
    QStringList texts;
    for (const std::string& text : lines) texts << ToQString(MessageWithFullStop(text));
    item->setIcon(list.style()->standardIcon(QStyle::SP_MessageBoxWarning));
    item->setToolTip(item->text() + u'\n' + texts.join(u'\n'));
}

// One batch: the dialog, then both lists cleared and the operation run on
// every chosen file in the dialog's order. The file list is read anew before
// each file: a command chosen while Pack lets events through runs nested and
// may have run this dialog again, and the batch goes on with what it now holds.
void RunBatch(TMainForm& form, TOpenDialog& dialog, TOperation operation)
{
    if (dialog.exec() != QDialog::Accepted) return;
    ++BatchesStarted;
    form.FileBox->clear();
    form.MsgBox->clear();
    TListBoxStrings msgLines(*form.MsgBox);
    TBatchOnScreen screen(form, operation == static_cast<TOperation>(&TBlokConverter::Pack));
    TBlokConverter converter;
    for (qsizetype i = 0; i < dialog.Files().size(); ++i) {
        const std::string path = ToLocalText(dialog.Files().at(i));
        form.FileBox->AddLine(ToQString(ExtractFileName(path)));
        const int started = BatchesStarted;
        const int line = form.MsgBox->count();
        (converter.*operation)(path, msgLines);
        if (BatchesStarted == started) MarkWarnings(*form.MsgBox, line, converter.Warnings());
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
