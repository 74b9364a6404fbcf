// The main window: the menu with its three commands and the two lists that
// report a batch. Layout, settings and the binding of the handlers to their
// menu items come from the form description Main.ui.
#pragma once

#include <QMainWindow>

#include "ui_Main.h"

class TMainForm : public QMainWindow, public Ui::TMainForm {
    Q_OBJECT

public:
    explicit TMainForm(QWidget* parent = nullptr);

public slots:
    void IOpenNNTClick();
    void IOpenBMPClick();
    void IAboutClick();
};

// The main window, set by start-up.
extern TMainForm* MainForm;
