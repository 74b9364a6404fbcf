// The window's edit loop: a picture that a line of a report list names is
// opened in the system's program for its type, by a double-click on the
// line (or Enter) or Edit in the line's context menu, and watched from then
// on by the rules of texture/EditWatch; each save of it is handed to the
// window to pack. A line of the window names the pictures watched. The watch
// waits on a thread of its own, which hands what it hears to the GUI thread;
// the rules and the packs run there. Every watch ends when the window closes.
#pragma once

#include <QObject>
#include <QStringList>
#include <QTimer>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "texture/Batch.h"
#include "texture/BatchNames.h"

class QLabel;
class TEditWatch;
class TReportList;
class TFolderWatcher;
struct TFolderEvent;

class TEditLoop : public QObject {
    Q_OBJECT

public:
    // A loop of the window over the pictures that lines name (their
    // LineFile, when named by the convention), which shows the pictures
    // watched in line: empty and hidden while none is, their names otherwise
    // (as WatchedNames gives them, elided to the line's width), with their
    // full paths in its tooltip.
    TEditLoop(QWidget& window, TReportList& lines, QLabel& line);
    ~TEditLoop() override;
    TEditLoop(const TEditLoop&) = delete;
    TEditLoop& operator=(const TEditLoop&) = delete;

    // Opens the picture in the system's program for its type, and watches it
    // from then on (a picture watched already stays so). Raises Exception
    // "No program opened <picture>" when the system opens none; what
    // TEditWatch::Add raises when its folder cannot be watched.
    void Edit(const std::string& picture);
    // The pictures watched, in the order they were first edited.
    const QStringList& Watched() const { return FWatched; }
    // How the window's lines name the pictures watched and the textures they
    // pack to: the pictures are a batch that may span folders, and a picture
    // whose name another one shares is named by its path below their common
    // folder.
    TBatchNames WatchedNames() const;

signals:
    // A watched picture has been saved and is whole: it is due to be packed.
    void Saved(const TBatchFile& picture);

protected:
    // The window's close ends every watch; the line's font change elides it anew.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The picture the line at row names; empty for a line that names none.
    QString PictureOf(int row) const;
    void EditLine(int row);
    void ShowLineMenu(const QPoint& at);
    void Start();
    void EndWatches();
    void Take(const std::vector<TFolderEvent>& events);
    void Check();
    void ScheduleCheck();
    void ShowWatched();

    QWidget& FWindow;
    TReportList& FLines;
    QLabel& FLine;
    QStringList FWatched;
    QTimer FCheck;  // the next end of a quiet time
    std::unique_ptr<TFolderWatcher> FWatcher;
    std::unique_ptr<TEditWatch> FRules;
    std::atomic<bool> FStopping{false};
    std::thread FWaiting;  // waits on the watcher until the watches end
};
