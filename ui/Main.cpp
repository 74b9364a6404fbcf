#include "ui/Main.h"

#include <QStyle>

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

// Batches started so far. A command chosen while Pack lets events through
// runs a batch nested in the call, which clears the lists; the outer batch
// then leaves the new lines alone.
int BatchesStarted = 0;

// Gives the output line of a conversion that warned a warning icon and the
// warnings as its tooltip; its text stays as the operation wrote it.
void MarkWarnings(QListWidget& list, int line, const TConversionWarnings& warnings)
{
    const std::vector<std::string> lines = warnings.Lines();
    QListWidgetItem* item = list.item(line);
    if (lines.empty() || item == nullptr) return;
    QStringList texts;
    for (const std::string& text : lines) texts << ToQString(MessageWithFullStop(text));
    item->setIcon(list.style()->standardIcon(QStyle::SP_MessageBoxWarning));
    item->setToolTip(texts.join(u'\n'));
}

// One batch: the dialog, then both lists cleared and the operation run on
// every chosen file in the dialog's order. The file count is read anew before
// each file: a command chosen while Pack lets events through runs nested and
// may have run this dialog again, and the batch goes on with what it now holds.
void RunBatch(TMainForm& form, QFileDialog& dialog, TOperation operation)
{
    if (dialog.exec() != QDialog::Accepted) return;
    ++BatchesStarted;
    form.FileBox->clear();
    form.MsgBox->clear();
    TListBoxStrings msgLines(*form.MsgBox);
    TBlokConverter converter;
    for (qsizetype i = 0;; ++i) {
        const QStringList files = dialog.selectedFiles();
        if (i >= files.size()) break;
        const std::string path = ToLocalText(files.at(i));
        form.FileBox->addItem(ToQString(ExtractFileName(path)));
        const int started = BatchesStarted;
        const int line = form.MsgBox->count();
        (converter.*operation)(path, msgLines);
        if (BatchesStarted == started) MarkWarnings(*form.MsgBox, line, converter.Warnings());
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
