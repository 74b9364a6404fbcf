#include "ui/Main.h"

#include <QCoreApplication>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QMessageBox>
#include <QMimeData>
#include <QProgressDialog>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QStyle>
#include <QTimer>
#include <QToolTip>
#include <QUrl>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "platform/Forms.h"
#include "platform/SysUtils.h"
#include "texture/Batch.h"
#include "texture/BatchEngine.h"
#include "texture/BatchNames.h"
#include "texture/Blok.h"
#include "ui/AboutForm.h"
#include "ui/EditLoop.h"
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
// waiting events through after each line it adds; between frames the lists
// hold back their layout and repaints, so that a batch of small files is not
// spent laying out and painting, and at a frame they show their last lines
// when Pack next lets the events through. Unpack does not let events
// through, so for an unpack batch the window repaints here, the place of the
// closed dialog included; only window-system events other than input are
// handled, so no command can start in the middle of an unpack.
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
        // A batch started from inside a Pack batch may find the lists held.
        ShowNow();
        if (!FPacking) QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        FClock.start();
    }
    ~TBatchOnScreen() { ShowNow(); }
    TBatchOnScreen(const TBatchOnScreen&) = delete;
    TBatchOnScreen& operator=(const TBatchOnScreen&) = delete;

    // The time of one frame of the screen, in nanoseconds.
    qint64 Frame() const { return FFrame; }

    void FileDone()
    {
        const bool frameDue = FClock.nsecsElapsed() >= FFrame;
        if (FPacking) {
            HoldLists(!frameDue);
        } else if (frameDue) {
            ShowLastLines();
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        }
        if (frameDue) FClock.start();
    }

    // Pack has added its line and is about to let the events through: lists
    // that are not held bring their last lines into view for the repaint.
    void EventsDue()
    {
        if (!FHeld) ShowLastLines();
    }

    // Before a question: the lists laid out, with their last lines in view.
    void ShowNow()
    {
        HoldLists(false);
        ShowLastLines();
    }

private:
    void ShowLastLines()
    {
        FForm.FileBox->scrollToBottom();
        FForm.MsgBox->scrollToBottom();
    }

    void HoldLists(bool held)
    {
        if (held == FHeld) return;
        FHeld = held;
        FForm.FileBox->HoldLayout(held);
        FForm.MsgBox->HoldLayout(held);
    }

    TMainForm& FForm;
    bool FPacking;
    bool FHeld = true;  // unknown before the first HoldLists: forces it to act
    qint64 FFrame = 0;
    QElapsedTimer FClock;
};

// The progress of a batch that runs longer than about half a second: file n
// of N and its name, with Cancel. Cancel ends the batch before the next file;
// each file is written whole or not at all, so what was converted stays.
// Until it shows the batch handles events as it would without it; once it
// shows, it keeps the window from input until the batch ends, so no command
// can start in the middle of the batch. It changes at most once per frame of
// the screen: a dialog redrawn for every small file would cost more than the
// files.
class TBatchProgress {
public:
    TBatchProgress(TMainForm& form, qint64 frameNanoseconds) : FForm(form), FFrame(frameNanoseconds)
    {
        const QVariant delay = form.property("batchProgressDelayMilliseconds");
        if (delay.isValid()) FDelay = delay.toLongLong();
        FClock.start();
    }
    TBatchProgress(const TBatchProgress&) = delete;
    TBatchProgress& operator=(const TBatchProgress&) = delete;

    bool Cancelled() const { return FDialog && FDialog->wasCanceled(); }

    // Called for file index (from 0) of count, named name. False once the
    // user has cancelled.
    bool Next(std::size_t index, std::size_t count, const QString& name)
    {
        if (!FDialog && FClock.elapsed() >= FDelay) Open(count);
        if (!FDialog) return true;
        if (FShown.isValid() && FShown.nsecsElapsed() < FFrame) return !FDialog->wasCanceled();
        FDialog->setMaximum(static_cast<int>(count));
        FDialog->setLabelText(QStringLiteral("File %1 of %2: %3").arg(index + 1).arg(count).arg(name));
        FDialog->setValue(static_cast<int>(index));  // lets the events through, Cancel's among them
        FShown.start();
        return !FDialog->wasCanceled();
    }

private:
    void Open(std::size_t count)
    {
        FDialog = std::make_unique<QProgressDialog>(QString(), QStringLiteral("Cancel"), 0, static_cast<int>(count),
                                                    &FForm);
        FDialog->setWindowTitle(QCoreApplication::applicationName());
        UseFormFont(*FDialog, FForm);
        FDialog->setWindowModality(Qt::WindowModal);
        FDialog->setMinimumDuration(0);
        FDialog->setAutoReset(false);
        FDialog->setAutoClose(false);
        // Room for a long name, so that the dialog does not grow as names change.
        FDialog->setLabelText(QStringLiteral("File %1 of %1: %2").arg(count).arg(QString(24, u'W')));
        FDialog->adjustSize();
        FDialog->move(CentredOverWindow(FDialog->size()));
        FDialog->show();
    }

    // Where a dialog of that size stands centred over the main window, moved
    // wholly onto the main window's screen, its title bar included.
    QPoint CentredOverWindow(const QSize& size) const
    {
        const QRect window = FForm.frameGeometry();
        QRect placed(QPoint(), size);
        placed.moveCenter(window.center());
        const QScreen* screen = FForm.screen();
        if (screen == nullptr) return placed.topLeft();
        // The dialog's frame is not known before it shows; the main window's
        // frame is a close estimate.
        const QMargins frame(FForm.geometry().left() - window.left(), FForm.geometry().top() - window.top(),
                             window.right() - FForm.geometry().right(), window.bottom() - FForm.geometry().bottom());
        const QRect room = screen->availableGeometry().marginsRemoved(frame);
        placed.moveLeft(std::clamp(placed.left(), room.left(), std::max(room.left(), room.right() - placed.width())));
        placed.moveTop(std::clamp(placed.top(), room.top(), std::max(room.top(), room.bottom() - placed.height())));
        return placed.topLeft();
    }

    TMainForm& FForm;
    qint64 FFrame;
    qint64 FDelay = 500;
    QElapsedTimer FClock;
    QElapsedTimer FShown;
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
// warnings in its tooltip below the file's full path and as its accessible
// description; its text stays as the operation wrote it.
void MarkWarnings(TReportList& list, int line, const TConversionWarnings& warnings, const QIcon& icon)
{
    const std::vector<std::string> lines = warnings.Lines();
    QListWidgetItem* item = list.item(line);
    if (lines.empty() || item == nullptr) return;
    QStringList texts;
    for (const std::string& text : lines) texts << ToQString(MessageWithFullStop(text));
    list.SetLineIcon(line, icon);
    item->setToolTip(item->toolTip() + u'\n' + texts.join(u'\n'));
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
    UseFormFont(box, form);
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

// A name of the lists in the system's spelling: '\\' between folders on
// Windows, where a path given as an argument may hold '/'.
QString ShownName(const TBatchNames& names, const std::string& file, const std::string& path)
{
    return QDir::toNativeSeparators(ToQString(names.Shown(file, path)));
}

// Adds a line about a file, which keeps the file's full path in its tooltip
// (absolute, in the system's spelling), so that a line shown by a bare name
// can be traced to its folder: the path alone for a line that names the
// file, the path above the line's text for a message that quotes the file
// as the batch was given it, and the text alone when that quotes the full
// path already. A line that names a picture keeps its path, for the edit
// loop.
int AddFileLine(TReportList& list, const QString& text, const std::string& file, const std::string& picture = {})
{
    const QString path = QDir::toNativeSeparators(QFileInfo(ToQString(file)).absoluteFilePath());
    const QString toolTip = text.contains(path) ? text : path.endsWith(text) ? path : path + u'\n' + text;
    list.AddLine(text, ToQString(picture), toolTip);
    return list.count() - 1;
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
// batch and is shown in a message box. A batch over paths names a file whose
// lines would repeat another's by its path below the batch's common folder
// (TBatchNames); every line's tooltip holds its file's full path.
class TWindowBatch final : public TBatchObserver {
public:
    TWindowBatch(TMainForm& form, TFilesShown shown, bool packing, TBatchNames names = {})
        : FForm(form),
          FShown(shown),
          FNames(std::move(names)),
          FRunning(ClearedForNewBatch(form)),
          FScreen(form, packing),
          FProgress(form, FScreen.Frame()),
          FStarted(BatchesStarted),
          // Looked up once: the style finds it in the icon theme, file by
          // file, which would cost more than converting a small texture.
          FWarningIcon(form.style()->standardIcon(QStyle::SP_MessageBoxWarning))
    {
    }

    // Runs the batch over files and says in the output list where a
    // cancelled batch ended.
    template <typename TFiles>
    void Run(const TFiles& files, const TBatchSettings& settings)
    {
        if (RunBatch(files, settings, *this) != TBatchEnd::Cancelled) return;
        AddFileLine(*FForm.MsgBox,
                    QStringLiteral("Batch cancelled at ") + FCurrent +
                        QStringLiteral(": it and the files after it are left as they were."),
                    FCurrentPath);
    }

    bool FileStarting(const TBatchFile& file, std::size_t index, std::size_t count) override
    {
        FCurrent = ShownName(FNames, file.Path, file.Path);
        FCurrentPath = file.Path;
        FIndex = index;
        FCount = count;
        FNameShown = false;
        if (FProgress.Cancelled()) return false;
        return FShown != TFilesShown::Every || ShowName(file);
    }

    TReplaceAnswer ReplaceExisting(const TBatchFile& file, const TBatchPlan& plan) override
    {
        ShowName(file);
        FScreen.ShowNow();
        return AskReplace(FForm, plan);
    }

    void Writing(const TBatchFile& file, const TBatchPlan& plan) override
    {
        ShowName(file);
        if (plan.Operation != TBatchOperation::Pack) return;
        FWarnedLine = AddFileLine(*FForm.MsgBox, ShownName(FNames, file.Path, plan.OutputPath), plan.OutputPath);
        FScreen.EventsDue();
        QCoreApplication::processEvents();
    }

    void FileDone(const TBatchFile& file, const TFileReport& report) override
    {
        const bool passedOver = report.Outcome == TFileOutcome::NotMatched && !file.Named;
        if (passedOver) ++FPassedOver;
        if (!passedOver) ShowName(file);
        switch (report.Outcome) {
        case TFileOutcome::Written:
            if (report.Plan.Operation == TBatchOperation::Unpack) {
                const std::string& picture = report.Plan.OutputPath;
                FWarnedLine = AddFileLine(*FForm.MsgBox, ShownName(FNames, file.Path, picture), picture, picture);
            }
            if (BatchesStarted == FStarted) MarkWarnings(*FForm.MsgBox, FWarnedLine, report.Warnings, FWarningIcon);
            break;
        case TFileOutcome::NotTexture:
            AddMessage(NotBlokFileLine(file.Path), file.Path);
            break;
        case TFileOutcome::NotMatched:
            if (!passedOver) AddMessage(NotBlokFileLine(file.Path), file.Path);
            break;
        case TFileOutcome::Clash:
            AddMessage(MessageWithFullStop(file.Path + ": " + ClashReason(report.Plan)), file.Path);
            break;
        case TFileOutcome::Kept:
            AddFileLine(*FForm.MsgBox, ToQString(NotReplacedLine(report.Plan)), report.Plan.OutputPath,
                        report.Plan.Operation == TBatchOperation::Unpack ? report.Plan.OutputPath : std::string());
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
    // Shows the file in the input list and the progress, once the batch is
    // known to report it: a file passed over is neither listed nor counted,
    // the total shrinking as such files are found. False when the user has
    // cancelled before a file chosen in a dialog is listed.
    bool ShowName(const TBatchFile& file)
    {
        if (FNameShown) return true;
        const bool goOn = FProgress.Next(FIndex - FPassedOver, FCount - FPassedOver, FCurrent);
        if (!goOn && FShown == TFilesShown::Every) return false;
        FNameShown = true;
        AddFileLine(*FForm.FileBox, ShownName(FNames, file.Path, file.Path), file.Path);
        return true;
    }

    void AddMessage(const std::string& message, const std::string& file)
    {
        AddFileLine(*FForm.MsgBox, ToQString(message), file);
    }

    TMainForm& FForm;
    TFilesShown FShown;
    TBatchNames FNames;
    TBatchRunning FRunning;
    TBatchOnScreen FScreen;
    TBatchProgress FProgress;
    int FStarted;
    QIcon FWarningIcon;
    bool FNameShown = false;
    int FWarnedLine = -1;
    std::size_t FPassedOver = 0;
    QString FCurrent;          // the file the batch is at, as the lists name it
    std::string FCurrentPath;  // and as the batch names it
    std::size_t FIndex = 0;
    std::size_t FCount = 0;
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
    batch.Run(TDialogFiles(dialog), settings);
}

// One batch over paths named from outside the dialogs, by the batch rules
// the command line applies without a verb: each texture unpacked, each
// picture named by the convention packed, folders walked.
void RunPathBatch(TMainForm& form, const QStringList& paths)
{
    std::vector<std::string> localPaths;
    for (const QString& path : paths) localPaths.push_back(ToLocalText(path));
    const std::vector<TBatchFile> files = CollectBatchFiles(localPaths, TBatchOperation::ByContent, true, "");
    std::vector<std::string> filePaths;
    for (const TBatchFile& file : files) filePaths.push_back(file.Path);
    TWindowBatch batch(form, TFilesShown::Reported, false, TBatchNames(filePaths));
    batch.Run(files, TBatchSettings());
}

// A watched picture's save, packed as the Pack batch packs a picture, with
// its lines added below what the lists hold: the picture's name in the input
// list, the texture's in the output list with its warnings marked, named as
// the edit loop names the pictures it watches. No batch runs that an error
// could end: an error is a line of its own, with the error icon and the
// message the message box would show.
class TSavedPack final : public TBatchObserver {
public:
    TSavedPack(TMainForm& form, TBatchNames names) : FForm(form), FNames(std::move(names)), FRunning(form) {}

    bool FileStarting(const TBatchFile& file, std::size_t, std::size_t) override
    {
        FPicture = file.Path;
        AddFileLine(*FForm.FileBox, ShownName(FNames, file.Path, file.Path), file.Path);
        return true;
    }

    TReplaceAnswer ReplaceExisting(const TBatchFile&, const TBatchPlan& plan) override
    {
        ShowLastLines();
        return AskReplace(FForm, plan);
    }

    void Writing(const TBatchFile& file, const TBatchPlan& plan) override
    {
        FLine = AddFileLine(*FForm.MsgBox, ShownName(FNames, file.Path, plan.OutputPath), plan.OutputPath);
    }

    void FileDone(const TBatchFile&, const TFileReport& report) override
    {
        if (report.Outcome == TFileOutcome::Written) {
            MarkWarnings(*FForm.MsgBox, FLine, report.Warnings,
                         FForm.style()->standardIcon(QStyle::SP_MessageBoxWarning));
        } else if (report.Outcome == TFileOutcome::Kept) {
            AddFileLine(*FForm.MsgBox, ToQString(NotReplacedLine(report.Plan)), report.Plan.OutputPath);
        }
        ShowLastLines();
    }

    bool FileFailed(const TBatchFile&) override
    {
        std::string message;
        try {
            throw;
        } catch (const Exception& error) {
            message = error.Message();
        } catch (const std::exception& error) {
            message = error.what();
        }
        const int line = AddFileLine(*FForm.MsgBox, ToQString(MessageWithFullStop(message)), FPicture);
        FForm.MsgBox->SetLineIcon(line, FForm.style()->standardIcon(QStyle::SP_MessageBoxCritical));
        ShowLastLines();
        return true;
    }

private:
    void ShowLastLines()
    {
        FForm.FileBox->scrollToBottom();
        FForm.MsgBox->scrollToBottom();
    }

    TMainForm& FForm;
    TBatchNames FNames;
    TBatchRunning FRunning;
    std::string FPicture;
    int FLine = -1;
};

// Packs a watched picture's save. While a batch runs the lists are its own:
// the save waits for its end.
void PackSaved(TMainForm& form, const TEditLoop& loop, const TBatchFile& picture)
{
    if (form.BatchRunning()) {
        QTimer::singleShot(100, &form, [&form, &loop, picture] { PackSaved(form, loop, picture); });
        return;
    }
    RunHandler([&] {
        TSavedPack pack(form, loop.WatchedNames());
        TBatchSettings settings;
        settings.Operation = TBatchOperation::Pack;
        RunBatch({picture}, settings, pack);
    });
}

// The edit loop, outside the menus: a picture's line in the output list
// opens the picture in the system's program for its type; the window packs
// each save of it from then on.
void AddEditLoop(TMainForm& form)
{
    auto* loop = new TEditLoop(form, *form.MsgBox, *form.WatchLine);
    QObject::connect(loop, &TEditLoop::Saved, &form,
                     [&form, loop](const TBatchFile& picture) { PackSaved(form, *loop, picture); });
}

// Why a drop is refused while a batch runs.
const QString BatchRunningText = QStringLiteral("A batch is running: drop the files when it has ended.");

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
    AddEditLoop(*this);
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

// A drag of files while a batch runs is refused, and the window says why at
// the cursor, as the drag's cursor alone does not.
void TMainForm::dragMoveEvent(QDragMoveEvent* event)
{
    if (!TakenPaths(event->mimeData()).isEmpty()) {
        event->acceptProposedAction();
        return;
    }
    event->ignore();
    if (FBatchRunning && !DraggedPaths(event->mimeData()).isEmpty()) {
        QToolTip::showText(mapToGlobal(event->position().toPoint()), BatchRunningText, this);
    }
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
