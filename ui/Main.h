// The main window: the menu with its three commands (F10 opens its first
// menu) and the two lists that report a batch. Layout, settings and the binding of the handlers to their
// menu items come from the form description Main.ui.
#pragma once

#include <QMainWindow>
#include <QStringList>

#include "ui_Main.h"

class QMimeData;

class TMainForm : public QMainWindow, public Ui::TMainForm {
    Q_OBJECT

public:
    explicit TMainForm(QWidget* parent = nullptr);

    // Runs one batch over files and folders named from outside the dialogs
    // (the command line, a drop): each texture unpacked, each picture named
    // by the convention packed, folders walked with their subfolders.
    void OpenPaths(const QStringList& paths);
    // True while a batch converts its files.
    bool BatchRunning() const { return FBatchRunning; }

public slots:
    void IOpenNNTClick();
    void IOpenBMPClick();
    void IAboutClick();

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    // The local files and folders a drag carries, when the window may take
    // them: none while a batch runs.
    QStringList TakenPaths(const QMimeData* data) const;

    friend class TBatchRunning;
    bool FBatchRunning = false;
};

// The main window, set by start-up.
extern TMainForm* MainForm;
