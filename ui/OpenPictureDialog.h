// The open dialog for pictures: a file dialog with a preview of the selected
// BMP or PNG picture beside the file list, drawn by the program's own readers
// so that the user sees exactly what Pack will read.
#pragma once

#include <QImage>

#include "ui/OpenDialog.h"

class QLabel;

class TOpenPictureDialog : public TOpenDialog {
    Q_OBJECT

public:
    explicit TOpenPictureDialog(QWidget* parent = nullptr);

    // What a preview shows for one file.
    struct TPreview {
        QString Path;
        bool IsPicture = false;
        int Width = 0;
        int Height = 0;
        QImage Image;  // null for an empty picture
    };

private:
    void SelectionChanged(const QString& path);
    void StartPreview(const QString& path);
    void PreviewDone(const TPreview& preview);

    QLabel* FPictureSize;
    QLabel* FPicture;
    // The file whose preview is wanted now; empty when it is no file.
    QString FWanted;
    // A preview is being made off the window's thread. One at a time: while
    // it runs, the highlight may move on, and only the last file highlighted
    // is previewed next.
    bool FBusy = false;
};
