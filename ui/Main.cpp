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
#include <QShortcut>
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
#include "texture/BatchEngine.h"
#include "texture/Blok.h"
#include "ui/AboutForm.h"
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

    // Called before file index (from 0) of count, named name. False once the
    // user has cancelled.
    bool Next(std::size_t index, std::size_t count, const QString& name)
    {
        if (!FDialog && FClock.elapsed() >= FDelay) {
            FDialog = std::make_unique<QProgressDialog>(QString(), QStringLiteral("Cancel"), 0, static_cast<int>(count),
                                                        &FForm);
            FDialog->setWindowTitle(QCoreApplication::applicationName());
            FDialog->setWindowModality(Qt::WindowModal);
            FDialog->setMinimumDuration(0);
            FDialog->setAutoReset(false);
            FDialog->setAutoClose(false);
            FDialog->show();
        }
        if (!FDialog) return true;
        FDialog->setMaximum(static_cast<int>(count));
        FDialog->setLabelText(QStringLiteral("File %1 of %2: %3").arg(index + 1).arg(count).arg(name));
        FDialog->setValue(static_cast<int>(index));  // lets the events through, Cancel's among them
        return !FDialog->wasCanceled();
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

// Gives the output line of a conversion that warned a warning icon and the
// warnings in its tooltip below the line's full text and as its accessible
// description; its text stays as the operation wrote it.
void MarkWarnings(QListWidget& list, int line, const TConversionWarnings& warnings)
{
    const std::vector<std::string> lines = warnings.Lines();
    QListWidgetItem* item = list.item(line);
    if (lines.empty() || item == nullptr) return;
    QStringList texts;
    for (const std::string& text : lines) texts << ToQString(MessageWithFullStop(text));
    item->setIcon(list.style()->standardIcon(QStyle::SP_MessageBoxWarning));
    item->setToolTip(item->text() + u'\n' + texts.join(u'\n'));
    // A screen reader reads the warnings, which a sighted user sees as the icon.
    item->setData(Qt::AccessibleDescriptionRole, texts.join(u'\n'));
}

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

// Which files of a batch the input list names.
enum class TFilesShown {
    Every,     // a dialog's batch: every chosen file, before it is converted
    Reported,  // a batch over paths: the files it converts or reports, not
               // those found in a folder that are neither textures nor
               // pictures named by the convention
};

// A batch of the window as the engine's observer, which shows it as the
// window's lists have always shown a batch: the bare name of each file in
// the input list, the converter's lines in the output list (the picture's
// name once it is saved; the texture's name before it is written, after
// which the waiting events are let through once, so that the lists repaint
// and a command chosen meanwhile runs nested), and an error that ends the
// batch and is shown in a message box.
class TWindowBatch final : public TBatchObserver {
public:
    TWindowBatch(TMainForm& form, TFilesShown shown, bool packing)
        : FForm(form),
          FShown(shown),
          FRunning(ClearedForNewBatch(form)),
          FScreen(form, packing),
          FProgress(form),
          FStarted(BatchesStarted)
    {
    }

    bool FileStarting(const TBatchFile& file, std::size_t index, std::size_t count) override
    {
        // Files passed over are not counted: the total shrinks as they are found.
        if (!FProgress.Next(index - FPassedOver, count - FPassedOver, ToQString(ExtractFileName(file.Path)))) return false;
        FNameShown = false;
        if (FShown == TFilesShown::Every) ShowName(file);
        return true;
    }

    TReplaceAnswer ReplaceExisting(const TBatchFile& file, const TBatchPlan& plan) override
    {
        ShowName(file);
        return AskReplace(FForm, plan);
    }

    void Writing(const TBatchFile& file, const TBatchPlan& plan) override
    {
        ShowName(file);
        if (plan.Operation != TBatchOperation::Pack) return;
        FWarnedLine = AddLine(ExtractFileName(plan.OutputPath));
        QCoreApplication::processEvents();
    }

    void FileDone(const TBatchFile& file, const TFileReport& report) override
    {
        const bool passedOver = report.Outcome == TFileOutcome::NotMatched && !file.Named;
        if (passedOver) ++FPassedOver;
        if (!passedOver) ShowName(file);
        switch (report.Outcome) {
        case TFileOutcome::Written:
            if (report.Plan.Operation == TBatchOperation::Unpack) FWarnedLine = AddLine(ExtractFileName(report.Plan.OutputPath));
            if (BatchesStarted == FStarted) MarkWarnings(*FForm.MsgBox, FWarnedLine, report.Warnings);
            break;
        case TFileOutcome::NotTexture:
            AddLine(NotBlokFileLine(file.Path));
            break;
        case TFileOutcome::NotMatched:
            if (!passedOver) AddLine(NotBlokFileLine(file.Path));
            break;
        case TFileOutcome::Clash:
            AddLine(MessageWithFullStop(file.Path + ": " + ClashReason(report.Plan)));
            break;
        case TFileOutcome::Kept:
            AddLine(NotReplacedLine(report.Plan));
            break;
        case TFileOutcome::NameSkipped:
        case TFileOutcome::WouldWrite:
            break;
        }
        FScreen.FileDone();
    }

    // The error ends the batch and travels on to the window's error display;
    // the input list's last line names the file.
    bool FileFailed(const TBatchFile& file) override
    {
        ShowName(file);
        throw;
    }

private:
    void ShowName(const TBatchFile& file)
    {
        if (FNameShown) return;
        FNameShown = true;
        FForm.FileBox->AddLine(ToQString(ExtractFileName(file.Path)));
    }

    int AddLine(const std::string& line)
    {
        FForm.MsgBox->AddLine(ToQString(line));
        return FForm.MsgBox->count() - 1;
    }

    TMainForm& FForm;
    TFilesShown FShown;
    TBatchRunning FRunning;
    TBatchOnScreen FScreen;
    TBatchProgress FProgress;
    int FStarted;
    bool FNameShown = false;
    int FWarnedLine = -1;
    std::size_t FPassedOver = 0;
};

// A dialog's choice as a batch's files, read anew before each file: a
// command chosen while Pack lets events through runs nested and may have run
// this dialog again, and the batch goes on with what it now holds.
class TDialogFiles final : public TBatchFileList {
public:
    explicit TDialogFiles(const TOpenDialog& dialog) : FDialog(dialog) {}
    std::size_t Count() const override { return static_cast<std::size_t>(FDialog.Files().size()); }
    TBatchFile At(std::size_t index) const override
    {
        const std::string path = ToLocalText(FDialog.Files().at(static_cast<qsizetype>(index)));
        return {path, ExtractFilePath(path), true, {}};
    }

private:
    const TOpenDialog& FDialog;
};

// One batch: the dialog, then both lists cleared and the operation run on
// every chosen file in the dialog's order. An existing output that is not of
// the kind written is replaced only when the user says so.
void RunBatch(TMainForm& form, TOpenDialog& dialog, TBatchOperation operation)
{
    if (dialog.exec() != QDialog::Accepted) return;
    TWindowBatch batch(form, TFilesShown::Every, operation == TBatchOperation::Pack);
    TBatchSettings settings;
    settings.Operation = operation;
    RunBatch(TDialogFiles(dialog), settings, batch);
}

// One batch over paths named from outside the dialogs, by the batch rules
// the command line applies without a verb: each texture unpacked, each
// picture named by the convention packed, folders walked.
void RunPathBatch(TMainForm& form, const QStringList& paths)
{
    std::vector<std::string> localPaths;
    for (const QString& path : paths) localPaths.push_back(ToLocalText(path));
    const std::vector<TBatchFile> files = CollectBatchFiles(localPaths, TBatchOperation::ByContent, true, "");
    TWindowBatch batch(form, TFilesShown::Reported, false);
    RunBatch(files, TBatchSettings(), batch);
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
    // F10 is the keyboard's way into the menus: it opens the first menu, and
    // the arrow keys go on from there.
    auto* openMenus = new QShortcut(QKeySequence(Qt::Key_F10), this);
    connect(openMenus, &QShortcut::activated, this, [this] { Menu->setActiveAction(Menu->actions().constFirst()); });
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
    RunHandler([this] { RunBatch(*this, *OpenBLOK, TBatchOperation::Unpack); });
}

void TMainForm::IOpenBMPClick()
{
    RunHandler([this] { RunBatch(*this, *OpenBMP, TBatchOperation::Pack); });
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
