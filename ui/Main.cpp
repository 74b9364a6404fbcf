#include "ui/Main.h"

#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QMimeData>
#include <QProgressDialog>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QTimer>
#include <QUrl>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/Forms.h"
#include "platform/SysUtils.h"
#include "texture/Batch.h"
#include "texture/Blok.h"
#include "ui/AboutForm.h"
#include "ui/ListBoxStrings.h"
#include "ui/LocalText.h"
#include "ui/QtApplication.h"

TMainForm* MainForm = nullptr;

// Marks the window busy while a batch converts, so that a drop waits its turn.
class TBatchRunning {
public:
    explicit TBatchRunning(TMainForm& form) : FForm(form), FWas(form.FBatchRunning) { form.FBatchRunning = true; }
    ~TBatchRunning() { FForm.FBatchRunning = FWas; }
    TBatchRunning(const TBatchRunning&) = delete;
    TBatchRunning& operator=(const TBatchRunning&) = delete;

private:
    TMainForm& FForm;
    bool FWas;
};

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

// The progress of a batch that runs longer than about half a second: file n
// of N and its name, with Cancel. Cancel ends the batch before the next file;
// each file is written whole or not at all, so what was converted stays.
// Until it shows the batch handles events as it would without it; once it
// shows, it keeps the window from input until the batch ends, so no command
// can start in the middle of the batch.
class TBatchProgress {
public:
    explicit TBatchProgress(TMainForm& form) : FForm(form)
    {
        const QVariant delay = form.property("batchProgressDelayMilliseconds");
        if (delay.isValid()) FDelay = delay.toLongLong();
        FClock.start();
    }
    TBatchProgress(const TBatchProgress&) = delete;
    TBatchProgress& operator=(const TBatchProgress&) = delete;

    // Called before file index (from 0) of count, named name.
    void Next(int index, int count, const QString& name)
    {
        if (!FDialog && FClock.elapsed() >= FDelay) {
            FDialog = std::make_unique<QProgressDialog>(QString(), QStringLiteral("Cancel"), 0, count, &FForm);
            FDialog->setWindowTitle(QCoreApplication::applicationName());
            FDialog->setWindowModality(Qt::WindowModal);
            FDialog->setMinimumDuration(0);
            FDialog->setAutoReset(false);
            FDialog->setAutoClose(false);
            FDialog->show();
        }
        if (!FDialog) return;
        FDialog->setMaximum(count);
        FDialog->setLabelText(QStringLiteral("File %1 of %2: %3").arg(index + 1).arg(count).arg(name));
        FDialog->setValue(index);  // lets the events through, Cancel's among them
        if (FDialog->wasCanceled()) throw EAbort("Batch cancelled");
    }

private:
    TMainForm& FForm;
    qint64 FDelay = 500;
    QElapsedTimer FClock;
    std::unique_ptr<QProgressDialog> FDialog;
};

// Batches started so far. A command chosen while Pack lets events through
// runs a batch nested in the call, which clears the lists; the outer batch
// then leaves the new lines alone.
int BatchesStarted = 0;

// Counts a new batch and clears both lists for it.
TMainForm& ClearedForNewBatch(TMainForm& form)
{
    ++BatchesStarted;
    form.FileBox->clear();
    form.MsgBox->clear();
    return form;
}

// What every batch of the window holds while it runs: the lists cleared for
// it, the window marked busy, the lines the converter writes, the batch on the
// screen and its progress.
struct TWindowBatch {
    TWindowBatch(TMainForm& form, bool packing)
        : Running(ClearedForNewBatch(form)), MsgLines(*form.MsgBox), Screen(form, packing), Progress(form)
    {
    }

    TBatchRunning Running;
    TListBoxStrings MsgLines;
    TBatchOnScreen Screen;
    TBatchProgress Progress;
    TBlokConverter Converter;
};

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

// Runs one conversion and marks its output line when it warned, unless a
// batch started meanwhile (nested in Pack) and cleared the lists.
template <typename TConvert>
void ConvertMarkingWarnings(TMainForm& form, const TBlokConverter& converter, TConvert convert)
{
    const int started = BatchesStarted;
    const int line = form.MsgBox->count();
    convert();
    if (BatchesStarted == started) MarkWarnings(*form.MsgBox, line, converter.Warnings());
}

enum class TReplaceAnswer { Replace, Skip, CancelBatch };

// Asks whether an existing file that is not of the kind the batch writes may
// be replaced, naming it.
TReplaceAnswer AskReplace(TMainForm& form, const TBatchPlan& plan)
{
    QMessageBox box(QMessageBox::Warning, QCoreApplication::applicationName(),
                    ToQString(plan.OutputPath) + QStringLiteral(" exists and is not ") +
                        ToQString(KindWritten(plan)) + QStringLiteral(".\nReplace it?"),
                    QMessageBox::NoButton, &form);
    QPushButton* replace = box.addButton(QStringLiteral("Replace"), QMessageBox::AcceptRole);
    QPushButton* skip = box.addButton(QStringLiteral("Skip"), QMessageBox::RejectRole);
    box.addButton(QStringLiteral("Cancel batch"), QMessageBox::DestructiveRole);
    box.setDefaultButton(skip);
    box.setEscapeButton(skip);
    box.exec();
    if (box.clickedButton() == replace) return TReplaceAnswer::Replace;
    if (box.clickedButton() == skip) return TReplaceAnswer::Skip;
    return TReplaceAnswer::CancelBatch;
}

// For a plan that refuses to replace an existing file of another kind: asks
// the user. True when the file may be replaced; false when it is skipped (the
// message list says so); Cancel batch ends the batch.
bool ReplaceConfirmed(TMainForm& form, const TBatchPlan& plan, TStrings& msgLines)
{
    switch (AskReplace(form, plan)) {
    case TReplaceAnswer::Replace:
        return true;
    case TReplaceAnswer::Skip:
        msgLines.Add(NotReplacedLine(plan));
        return false;
    case TReplaceAnswer::CancelBatch:
        break;
    }
    throw EAbort("Batch cancelled");
}

// Whether a file chosen in a dialog may be converted: it may, unless its
// output exists, is not of the kind written and the user does not want it
// replaced. A file the look ahead cannot read is left to the conversion,
// which reports it in its own words.
bool MayConvertChosenFile(TMainForm& form, const std::string& path, TOperation operation, TStrings& msgLines)
{
    const bool packing = operation == static_cast<TOperation>(&TBlokConverter::Pack);
    TBatchPlan plan;
    try {
        plan = PlanBatchFile(TBatchFile{path, ExtractFilePath(path), true, ""},
                             packing ? TBatchOperation::Pack : TBatchOperation::Unpack,
                             TOverwritePolicy());
    } catch (const Exception&) {
        return true;
    }
    return plan.Step != TBatchStep::Refuse || ReplaceConfirmed(form, plan, msgLines);
}

// One batch: the dialog, then both lists cleared and the operation run on
// every chosen file in the dialog's order. The file list is read anew before
// each file: a command chosen while Pack lets events through runs nested and
// may have run this dialog again, and the batch goes on with what it now holds.
void RunBatch(TMainForm& form, TOpenDialog& dialog, TOperation operation)
{
    if (dialog.exec() != QDialog::Accepted) return;
    TWindowBatch batch(form, operation == static_cast<TOperation>(&TBlokConverter::Pack));
    for (qsizetype i = 0; i < dialog.Files().size(); ++i) {
        const std::string path = ToLocalText(dialog.Files().at(i));
        const QString name = ToQString(ExtractFileName(path));
        batch.Progress.Next(static_cast<int>(i), static_cast<int>(dialog.Files().size()), name);
        form.FileBox->AddLine(name);
        if (MayConvertChosenFile(form, path, operation, batch.MsgLines))
            ConvertMarkingWarnings(form, batch.Converter, [&] { (batch.Converter.*operation)(path, batch.MsgLines); });
        batch.Screen.FileDone();
    }
}

// One file of a batch by content, shown as a dialog batch shows it: its bare
// name in the file list, the converter's lines in the message list. A file
// found in a folder that is neither a texture nor a picture named by the
// convention is passed over; one named by the user is reported as an unpack
// of it would report it. An existing output that is not of the kind written
// is replaced only when the user says so.
void ConvertByContent(TMainForm& form, const TBatchFile& file, const std::set<std::string>& inputs,
                      TBlokConverter& converter, TStrings& msgLines)
{
    const TOverwritePolicy policy;
    TBatchPlan plan = PlanBatchFile(file, TBatchOperation::ByContent, policy, inputs);
    if (plan.Step == TBatchStep::NotMatched && !file.Named) return;
    form.FileBox->AddLine(ToQString(ExtractFileName(file.Path)));
    switch (plan.Step) {
    case TBatchStep::NotMatched:
    case TBatchStep::NotTexture:
        msgLines.Add(NotBlokFileLine(file.Path));
        return;
    case TBatchStep::Clash:
        msgLines.Add(MessageWithFullStop(file.Path + ": " + ClashReason(plan)));
        return;
    case TBatchStep::Keep:  // not with replacing allowed
        return;
    case TBatchStep::Refuse:
        if (!ReplaceConfirmed(form, plan, msgLines)) return;
        plan.Step = TBatchStep::Convert;
        [[fallthrough]];
    case TBatchStep::Convert:
        ConvertMarkingWarnings(form, converter, [&] { ConvertBatchFile(file, plan, policy, converter, msgLines); });
        return;
    }
}

// Whether a batch by content passes over a file without a line: one found in
// a folder that is neither a texture nor a picture named by the convention.
// A file that cannot be read is not passed over: its error ends the batch
// when its turn comes.
bool PassedOver(const TBatchFile& file)
{
    if (file.Named || !file.ListError.empty() || IsConventionPictureName(ExtractFileName(file.Path))) return false;
    try {
        return !IsTextureFile(file.Path);
    } catch (const Exception&) {
        return false;
    }
}

// One batch over paths named from outside the dialogs, by the batch rules
// the command line applies without a verb. The progress counts only the
// files the batch converts or reports.
void RunPathBatch(TMainForm& form, const QStringList& paths)
{
    std::vector<std::string> localPaths;
    for (const QString& path : paths) localPaths.push_back(ToLocalText(path));
    std::vector<TBatchFile> files = CollectBatchFiles(localPaths, TBatchOperation::ByContent, true, "");
    const std::set<std::string> inputs = BatchInputs(files);
    std::erase_if(files, PassedOver);
    TWindowBatch batch(form, false);
    for (std::size_t i = 0; i < files.size(); ++i) {
        batch.Progress.Next(static_cast<int>(i), static_cast<int>(files.size()), ToQString(ExtractFileName(files[i].Path)));
        ConvertByContent(form, files[i], inputs, batch.Converter, batch.MsgLines);
        batch.Screen.FileDone();
    }
}

// The local files and folders a drag carries; empty when it carries anything else.
QStringList DraggedPaths(const QMimeData* data)
{
    QStringList paths;
    if (data == nullptr || !data->hasUrls()) return paths;
    for (const QUrl& url : data->urls()) {
        if (!url.isLocalFile()) return {};
        paths << url.toLocalFile();
    }
    return paths;
}

}  // namespace

TMainForm::TMainForm(QWidget* parent) : QMainWindow(parent)
{
    setupUi(this);
    ApplyFormSettings(*this);
    setAcceptDrops(true);
}

void TMainForm::OpenPaths(const QStringList& paths)
{
    if (paths.isEmpty() || FBatchRunning) return;
    RunHandler([this, &paths] { RunPathBatch(*this, paths); });
}

// A drop is taken only when it carries local files or folders and no batch
// runs; otherwise the drag is ignored and the cursor says so.
QStringList TMainForm::TakenPaths(const QMimeData* data) const
{
    return FBatchRunning ? QStringList() : DraggedPaths(data);
}

void TMainForm::dragEnterEvent(QDragEnterEvent* event) { dragMoveEvent(event); }

void TMainForm::dragMoveEvent(QDragMoveEvent* event)
{
    if (!TakenPaths(event->mimeData()).isEmpty())
        event->acceptProposedAction();
    else
        event->ignore();
}

// The batch runs once the drop has returned, so that the program the files
// came from is not held while they convert.
void TMainForm::dropEvent(QDropEvent* event)
{
    const QStringList paths = TakenPaths(event->mimeData());
    if (paths.isEmpty()) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    QTimer::singleShot(0, this, [this, paths] { OpenPaths(paths); });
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
