#include "ui/OpenDialog.h"

#include <QAbstractItemView>
#include <QDir>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QSettings>

namespace {

// The program's settings: fixed names, whatever the application's title.
QSettings ProgramSettings() { return QSettings(QStringLiteral("blokpack"), QStringLiteral("blokpack")); }

QString FolderKey(const QString& dialogName) { return QStringLiteral("Folders/") + dialogName; }

}  // namespace

QIcon TPlainFileIcons::icon(const QFileInfo& info) const
{
    return icon(info.isDir() ? QAbstractFileIconProvider::Folder : QAbstractFileIconProvider::File);
}

QString TPlainFileIcons::type(const QFileInfo& info) const
{
    if (info.isDir()) return QStringLiteral("Folder");
    return info.suffix().isEmpty() ? QStringLiteral("File") : info.suffix() + QStringLiteral(" File");
}

TOpenDialog::TOpenDialog(QWidget* parent) : QFileDialog(parent)
{
    // The file list and the file-name field are the dialog's own widgets,
    // which only the non-native dialog has.
    setOption(QFileDialog::DontUseNativeDialog, true);
    setIconProvider(&FIcons);
    // A dialog watches its folder only while it is up: one never opened would
    // otherwise watch the working folder, often the very folder a batch
    // writes into, for as long as the program runs.
    if (QFileSystemModel* model = Model()) model->setOption(QFileSystemModel::DontWatchForChanges, true);
    connect(this, &QFileDialog::filesSelected, this, &TOpenDialog::TakeChoice);
}

void TOpenDialog::setVisible(bool visible)
{
    const bool opening = visible && !isVisible();
    if (opening) OpenAfresh();
    QFileDialog::setVisible(visible);
    // Coming back to the folder selects the folder itself in the list.
    if (opening) ClearSelection();
    if (!visible) {
        if (QFileSystemModel* model = Model()) model->setOption(QFileSystemModel::DontWatchForChanges, true);
        // The choice is in Files now; a large selection kept in the list
        // would be carried through every late change of the folder's listing.
        ClearSelection();
    }
}

void TOpenDialog::OpenAfresh()
{
    QFileSystemModel* model = Model();
    if (model == nullptr) return;
    model->setOption(QFileSystemModel::DontWatchForChanges, false);
    // Unwatched while the dialog was closed, the folder's listing may be old.
    // Leaving the folder marks it unlisted, so coming back lists it anew and
    // watches it again.
    RestoreFolder();
    const QString folder = QFileInfo(FStartFolder).isDir() ? FStartFolder : directory().absolutePath();
    FStartFolder.clear();
    model->setRootPath(QString());
    setDirectory(folder);
    ClearSelection();
    if (QLineEdit* field = FileNameEdit()) field->clear();
}

// Once per run, at the first opening: the folder a former run last chose
// files in with this dialog.
void TOpenDialog::RestoreFolder()
{
    if (FFolderRestored || objectName().isEmpty()) return;
    FFolderRestored = true;
    FStartFolder = ProgramSettings().value(FolderKey(objectName())).toString();
}

void TOpenDialog::TakeChoice(const QStringList& files)
{
    FFiles = files;
    if (files.isEmpty()) return;
    // The folder of the chosen files, not the one the dialog was browsing: a
    // full path typed in the file-name field chooses a file elsewhere.
    FStartFolder = QFileInfo(files.first()).absolutePath();
    if (!objectName().isEmpty()) ProgramSettings().setValue(FolderKey(objectName()), FStartFolder);
}

void TOpenDialog::accept()
{
    // A selection of a thousand files or more fills the field to its limit,
    // which cuts its last names: the selection in the list is the choice then.
    const QLineEdit* field = FileNameEdit();
    const bool fieldFull = field != nullptr && field->text().size() >= field->maxLength();
    if (!fieldFull && !TakeTypedFiles()) return;
    QFileDialog::accept();
}

bool TOpenDialog::TakeTypedFiles()
{
    const QStringList typed = TypedFiles();
    QStringList missing;
    for (const QString& path : typed) {
        if (!QFileInfo::exists(path)) missing << QFileInfo(path).fileName();
    }
    if (!missing.isEmpty()) {
        // The wording of the file dialog's own refusal of a single name.
        QMessageBox::warning(this, windowTitle(),
                             QFileDialog::tr("%1\nFile not found.\nPlease verify the "
                                             "correct file name was given.")
                                 .arg(missing.join(QLatin1Char('\n'))));
        return false;
    }
    // The field is the choice, every name in it in its order. Without this the
    // dialog would take the files selected in its list instead, which leaves
    // out a name the list does not show.
    if (!typed.isEmpty()) ClearSelection();
    return true;
}

QStringList TOpenDialog::TypedFiles() const
{
    const QLineEdit* field = FileNameEdit();
    if (field == nullptr) return {};
    const QString text = field->text();
    QStringList names;
    if (text.contains(QLatin1Char('"'))) {
        // "a" "b" "c": every other piece between the quotes is a name.
        const QStringList pieces = text.split(QLatin1Char('"'));
        for (qsizetype i = 1; i < pieces.size(); i += 2) {
            if (!pieces[i].isEmpty()) names << pieces[i];
        }
    } else if (!text.isEmpty()) {
        names << text;
    }
    const QDir folder = directory();
    QStringList paths;
    for (QString name : names) {
        if (name == QLatin1String("~") || name.startsWith(QLatin1String("~/"))) name.replace(0, 1, QDir::homePath());
        paths << QDir::cleanPath(folder.absoluteFilePath(name));
    }
    return paths;
}

void TOpenDialog::ClearSelection()
{
    if (auto* list = findChild<QListView*>(QStringLiteral("listView"))) list->selectionModel()->clear();
}

QFileSystemModel* TOpenDialog::Model() const { return findChild<QFileSystemModel*>(); }

QLineEdit* TOpenDialog::FileNameEdit() const { return findChild<QLineEdit*>(QStringLiteral("fileNameEdit")); }
