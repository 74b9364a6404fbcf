// The About box: the program's icon, its name, the credits and an OK button,
// all from the form description AboutForm.ui.
#pragma once

#include <QDialog>

#include "ui_AboutForm.h"

class TAboutBox : public QDialog, public Ui::TAboutBox {
    Q_OBJECT

public:
    explicit TAboutBox(QWidget* owner);
};

// The box the About command is showing; empty when none is up.
extern TAboutBox* AboutBox;
