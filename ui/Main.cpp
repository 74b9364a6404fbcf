#include "ui/Main.h"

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

// One batch: the dialog, then both lists cleared and the operation run on
// every chosen file in the dialog's order. The file count is read anew before
// each file: a command chosen while Pack lets events through runs nested and
// may have run this dialog again, and the batch goes on with what it now holds.
void RunBatch(TMainForm& form, QFileDialog& dialog, TOperation operation)
{
    if (dialog.exec() != QDialog::Accepted) return;
    form.FileBox->clear();
    form.MsgBox->clear();
    TListBoxStrings msgLines(*form.MsgBox);
    TBlokConverter converter;
    for (qsizetype i = 0;; ++i) {
        const QStringList files = dialog.selectedFiles();
        if (i >= files.size()) break;
        const std::string path = ToLocalText(files.at(i));
        form.FileBox->addItem(ToQString(ExtractFileName(path)));
        (converter.*operation)(path, msgLines);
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
