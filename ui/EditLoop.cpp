/*
 * Carries a picture's save from the folder watcher to the Saved signal. The thread begun by Start
 * waits on the watcher and queues what it hears to the GUI thread, where Take feeds the rules,
 * ScheduleCheck sets a one-shot timer for their next check, and Check emits Saved for the pictures
 * due and schedules again. Both threads use FWatcher, while FRules stays on the GUI thread;
 * EndWatches therefore joins the waiting thread before it destroys the watcher.
 */
#include "ui/EditLoop.h"

#include <QDesktopServices>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QFontMetrics>
#include <QLabel>
#include <QMenu>
#include <QUrl>

#include <algorithm>
#include <chrono>
#include <optional>
#include <utility>

#include "platform/FolderWatch.h"
#include "platform/SysUtils.h"
#include "texture/EditWatch.h"
#include "ui/LocalText.h"
#include "ui/QtApplication.h"
#include "ui/ReportList.h"

TEditLoop::TEditLoop(QWidget& window, TReportList& lines, QLabel& line)
    : QObject(&window), FWindow(window), FLines(lines), FLine(line)
{
    FCheck.setSingleShot(true);
    connect(&FCheck, &QTimer::timeout, this, [this] { Check(); });
    connect(&lines, &QListWidget::itemActivated, this, [this](QListWidgetItem* item) { EditLine(FLines.row(item)); });
    lines.setContextMenuPolicy(Qt::CustomContextMenu);
    connect(&lines, &QWidget::customContextMenuRequested, this, &TEditLoop::ShowLineMenu);
    window.installEventFilter(this);
    line.installEventFilter(this);
    ShowWatched();
}

// The line may be gone already (the window's widgets go before its other
// children): only the waiting thread is ended here.
TEditLoop::~TEditLoop() { EndWatches(); }

void TEditLoop::Edit(const std::string& picture)
{
    const QString path = ToQString(picture);
    // The address of a file is absolute; the picture's path may be relative
    // to the folder the program was started in.
    if (!QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath()))) {
        throw Exception("No program opened " + picture);
    }
    // A picture edited again is opened again, but enters the rules and the list once.
    if (FWatched.contains(path)) return;
    Start();
    // Add comes before the list, so a picture whose folder cannot be watched is not shown as
    // watched.
    FRules->Add(picture);
    FWatched << path;
    ShowWatched();
}

QString TEditLoop::PictureOf(int row) const
{
    const QString file = FLines.LineFile(row);
    return !file.isEmpty() && IsConventionPictureName(ExtractFileName(ToLocalText(file))) ? file : QString();
}

void TEditLoop::EditLine(int row)
{
    const QString picture = PictureOf(row);
    if (!picture.isEmpty()) RunHandler([&] { Edit(ToLocalText(picture)); });
}

// A line that names a picture has a menu of one command, Edit; other lines
// have none.
void TEditLoop::ShowLineMenu(const QPoint& at)
{
    const int row = FLines.row(FLines.itemAt(at));
    if (PictureOf(row).isEmpty()) return;
    QMenu menu(&FWindow);
    // The window's font, as its other menus take it.
    menu.setAttribute(Qt::WA_WindowPropagation);
    const QAction* edit = menu.addAction(QStringLiteral("&Edit"));
    // A menu dismissed without a choice returns null, which never equals the command.
    if (menu.exec(FLines.viewport()->mapToGlobal(at)) == edit) EditLine(row);
}

bool TEditLoop::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == &FWindow && event->type() == QEvent::Close) {
        EndWatches();
        // Cleared with the rules, so that a picture edited later is added to the new ones.
        FWatched.clear();
        ShowWatched();
    } else if (watched == &FLine && event->type() == QEvent::FontChange) {
        ShowWatched();
    }
    // Both events go on to their widgets.
    return false;
}

void TEditLoop::Start()
{
    if (FRules) return;
    FWatcher = MakeFolderWatcher();
    FRules = std::make_unique<TEditWatch>(*FWatcher, TEditWatchSettings{});
    // An earlier EndWatches leaves this set, and the new thread would end at once.
    FStopping.store(false);
    FWaiting = std::thread([this] {
        while (!FStopping.load()) {
            std::vector<TFolderEvent> events = FWatcher->Wait(std::nullopt);
            if (FStopping.load()) return;
            if (events.empty()) continue;
            QMetaObject::invokeMethod(
                this, [this, events = std::move(events)] { Take(events); }, Qt::QueuedConnection);
        }
    });
}

// Does nothing more the second time, as when the destructor follows a close. The flag is set
// before Wake, or the thread could find it clear, wait again and never be joined. The rules go
// before the watcher they were built on.
void TEditLoop::EndWatches()
{
    FCheck.stop();
    if (FWaiting.joinable()) {
        FStopping.store(true);
        FWatcher->Wake();
        FWaiting.join();
    }
    FRules.reset();
    FWatcher.reset();
}

// Changes that the waiting thread heard, handed over after the watches
// ended, find no rules and are dropped.
void TEditLoop::Take(const std::vector<TFolderEvent>& events)
{
    if (!FRules) return;
    RunHandler([&] { FRules->Take(events); });
    ScheduleCheck();
}

void TEditLoop::Check()
{
    if (!FRules) return;
    std::vector<TBatchFile> due;
    RunHandler([&] { due = FRules->Due(); });
    // A slot may show a dialog and let the window's close through; the list is this call's own,
    // and ScheduleCheck copes with rules that are gone.
    for (const TBatchFile& picture : due) emit Saved(picture);
    ScheduleCheck();
}

void TEditLoop::ScheduleCheck()
{
    const std::optional<TWatchTime> next = FRules ? FRules->NextCheck() : std::nullopt;
    if (!next) {
        FCheck.stop();
        return;
    }
    // Rounded up, so that the timer is not set short of the moment: 2.3 ms left gives 3 ms. A
    // moment already past gives 0.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(*next - SteadyWatchClock().Now());
    FCheck.start(std::max(left, std::chrono::milliseconds(0)));
}

TBatchNames TEditLoop::WatchedNames() const
{
    std::vector<std::string> pictures;
    for (const QString& path : FWatched) pictures.push_back(ToLocalText(path));
    return TBatchNames(pictures);
}

void TEditLoop::ShowWatched()
{
    if (FWatched.isEmpty()) {
        FLine.clear();
        FLine.setToolTip({});
        FLine.setAccessibleDescription({});
        FLine.hide();
        return;
    }
    // Named anew as a whole, since a picture just added may share its name with one already shown,
    // and both then need their paths.
    const TBatchNames shown = WatchedNames();
    QStringList names;
    QStringList fullPaths;
    for (const QString& path : FWatched) {
        const std::string picture = ToLocalText(path);
        names << QDir::toNativeSeparators(ToQString(shown.Shown(picture, picture)));
        fullPaths << QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath());
    }
    const QString text = QStringLiteral("Watching: ") + names.join(QStringLiteral(", "));
    FLine.setText(QFontMetrics(FLine.font()).elidedText(text, Qt::ElideRight, FLine.contentsRect().width()));
    FLine.setToolTip(QStringLiteral("Each save of these pictures is packed:\n") + fullPaths.join(u'\n'));
    // The full text, where the line itself may show it cut.
    FLine.setAccessibleDescription(text);
    FLine.show();
}
