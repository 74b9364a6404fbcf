// The open dialog for pictures: a file dialog with a preview of the selected
// BMP beside the file list, drawn by the program's own BMP reader so that the
// user sees exactly what Pack will read.
#pragma once

#include "ui/OpenDialog.h"

class QLabel;

class TOpenPictureDialog : public TOpenDialog {
    Q_OBJECT

public:
    explicit TOpenPictureDialog(QWidget* parent = nullptr);

private:
    void ShowPreview(const QString& path);

    QLabel* FPictureSize;
    QLabel* FPicture;
};
