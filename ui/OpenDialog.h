// The open dialog of the batch commands. It watches the folder it shows only
// while it is up: a folder watched behind a closed dialog makes the program
// work through every change a batch, or any other program, makes there. Each
// time it opens, it lists its folder (the one last used) afresh and shows an
// empty file-name field, so that a former choice is never confirmed by
// accident; and it refuses a choice that names a file that does not exist.
// After a choice it opens in the folder of the chosen files, which is not
// always the folder it was showing (a full path may be typed), and otherwise
// where it was left. That folder is kept in the program's settings under the
// dialog's object name, and the first opening in a later run starts there.
//
// Each time it opens, the columns of its detail view (Size, Type, Date
// Modified) are made as wide as the texts they show take in the view's font,
// and the dialog wide enough to show them all beside a name column of a long
// picture name, within its screen; the name column takes the room the others
// leave. A size the user gives the dialog is kept in the settings beside its
// folder and is the size it opens at from then on, in this run and later
// ones, even when smaller than the columns need: the user chose it.
#pragma once

#include <QFileDialog>
#include <QFileIconProvider>
#include <QStringList>

class QFileSystemModel;
class QLineEdit;

// Icons and type names of the dialog's files by kind alone (folder or file),
// without asking the desktop's MIME and icon databases file by file: in a
// folder of thousands of textures those look-ups, made by the dialog's
// background listing, went on long after the dialog closed and slowed the
// batch it had started.
class TPlainFileIcons final : public QFileIconProvider {
public:
    QIcon icon(IconType type) const override { return QFileIconProvider::icon(type); }
    QIcon icon(const QFileInfo& info) const override;
    QString type(const QFileInfo& info) const override;
};

class TOpenDialog : public QFileDialog {
    Q_OBJECT

public:
    explicit TOpenDialog(QWidget* parent = nullptr);

    // The full path of every file of the last confirmed choice, in the order
    // of the dialog's file-name field.
    const QStringList& Files() const { return FFiles; }

    void setVisible(bool visible) override;

public slots:
    void accept() override;

protected:
    // Sizes the columns and the dialog before it is centred and drawn.
    void showEvent(QShowEvent* event) override;

private:
    void OpenAfresh();
    void RestoreFolder();
    // The size at which the dialog's list, listWidth wide now, is
    // listWidthNeeded wide: at least as wide as the dialog asks to be, as
    // high as it is, and no larger than its screen.
    QSize FittingSize(int listWidth, int listWidthNeeded) const;
    // The size the user gave the dialog, kept when it closes.
    void KeepChosenSize();
    // Makes the confirmed files the choice and their folder the one to open in.
    void TakeChoice(const QStringList& files);
    // Checks the names typed in the file-name field and makes them the choice:
    // false, after telling the user, when one of them does not exist.
    bool TakeTypedFiles();
    // The names in the file-name field, as full paths, in their order.
    QStringList TypedFiles() const;
    void ClearSelection();
    QFileSystemModel* Model() const;
    QLineEdit* FileNameEdit() const;

    TPlainFileIcons FIcons;
    QStringList FFiles;
    QString FStartFolder;  // where the next opening starts; empty or gone: where it was left
    bool FFolderRestored = false;
    QSize FOpenedSize;  // the size the dialog opened at: another at its close is the user's
};
