#include "ui/OpenDialog.h"

#include <QAbstractItemView>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QListView>
#include <QLocale>
#include <QMessageBox>
#include <QScreen>
#include <QSettings>
#include <QStackedWidget>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QTreeView>

#include <algorithm>

namespace {

// The program's settings: fixed names, whatever the application's title.
QSettings ProgramSettings() { return QSettings(QStringLiteral("blokpack"), QStringLiteral("blokpack")); }

QString FolderKey(const QString& dialogName) { return QStringLiteral("Folders/") + dialogName; }

QString SizeKey(const QString& dialogName) { return QStringLiteral("Sizes/") + dialogName; }

// The detail view's columns, as the file system model numbers them.
enum TColumn { NameColumn = 0, SizeColumn = 1, TypeColumn = 2, DateColumn = 3 };

// The width a cell of the detail view takes to show its text whole, with an
// icon of the view's size when it has one, as the view's style lays out a
// cell: the text's advance in the view's font and the margins around it.
int CellWidth(const QTreeView& files, const QString& text, bool icon = false)
{
    QStyleOptionViewItem option;
    option.initFrom(&files);
    option.font = files.font();
    option.fontMetrics = QFontMetrics(files.font());
    option.features = QStyleOptionViewItem::HasDisplay;
    option.text = text;
    if (icon) {
        option.features |= QStyleOptionViewItem::HasDecoration;
        option.decorationSize = files.iconSize().isValid()
                                    ? files.iconSize()
                                    : QSize(1, 1) * files.style()->pixelMetric(QStyle::PM_SmallIconSize, nullptr, &files);
    }
    return files.style()->sizeFromContents(QStyle::CT_ItemViewItem, &option, QSize(), &files).width();
}

int WidestCell(const QTreeView& files, const QStringList& texts)
{
    int widest = 0;
    for (const QString& text : texts) widest = std::max(widest, CellWidth(files, text));
    return widest;
}

// Sizes as the view writes them, in the system's locale, as long as they
// get: the largest count of bytes, and four digits and the decimals of each
// larger unit.
QStringList SizeSamples()
{
    const QLocale locale = QLocale::system();
    QStringList samples;
    for (int unit = 1; unit <= 4; ++unit) samples << locale.formattedDataSize((qint64(1) << (10 * unit)) - 1);
    return samples;
}

// Times as the view writes them, in the system's locale's short form: two-digit
// day, hour, minute and second, in each month (whose names differ in width).
QStringList DateSamples()
{
    const QLocale locale = QLocale::system();
    QStringList samples;
    for (int month = 1; month <= 12; ++month) {
        samples << locale.toString(QDateTime(QDate(2028, month, 28), QTime(22, 58, 58)), QLocale::ShortFormat);
    }
    return samples;
}

// The types of the files the dialogs are for, and of a folder.
QStringList TypeSamples(const QFileIconProvider& icons)
{
    QStringList samples{icons.type(QFileInfo(QDir::rootPath()))};
    for (const char* name : {"sample.tex", "sample.bmp", "sample.png"}) samples << icons.type(QFileInfo(name));
    return samples;
}

// The widths the columns of the detail view take to show their texts whole
// in the view's font.
struct TDetailColumns {
    int Name = 0;       // a long picture name and its icon
    int LeastName = 0;  // a short one: the least the name column is given
    int Size = 0;
    int Type = 0;
    int Date = 0;

    int Others() const { return Size + Type + Date; }
};

TDetailColumns MeasureColumns(const QTreeView& files, const QFileIconProvider& icons)
{
    // A header's own label, with room for its sort arrow, is as wide as a cell.
    const QHeaderView& header = *files.header();
    const auto column = [&](TColumn number, int cells) { return std::max(cells, header.sectionSizeHint(number)); };
    TDetailColumns widths;
    widths.Name = column(NameColumn, CellWidth(files, QStringLiteral("castle_wall.tex$-32768$-32768.bmp"), true));
    widths.LeastName = column(NameColumn, CellWidth(files, QStringLiteral("wall.tex$7$-2.bmp"), true));
    widths.Size = column(SizeColumn, WidestCell(files, SizeSamples()));
    widths.Type = column(TypeColumn, WidestCell(files, TypeSamples(icons)));
    widths.Date = column(DateColumn, WidestCell(files, DateSamples()));
    return widths;
}

// The dialog sizes its columns once, when it is made, in its font of that
// time and for texts shorter than the ones its list writes ("10/29/81
// 02:02PM" against "28 Dec 2028 22:58:58"), which it cuts. The last column
// stretches to the list's edge by itself: what it is given is its least.
void SetColumns(QTreeView& files, const TDetailColumns& widths, int name)
{
    QHeaderView& header = *files.header();
    header.resizeSection(NameColumn, name);
    header.resizeSection(SizeColumn, widths.Size);
    header.resizeSection(TypeColumn, widths.Type);
    header.resizeSection(DateColumn, widths.Date);
}

// What the list takes around its columns: its frame and a vertical scroll bar.
int ListFrame(const QTreeView& files)
{
    return 2 * files.frameWidth() + files.style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, &files);
}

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
    if (!visible && isVisible()) KeepChosenSize();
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

void TOpenDialog::showEvent(QShowEvent* event)
{
    auto* files = findChild<QTreeView*>(QStringLiteral("treeView"));
    const auto* pages = findChild<const QStackedWidget*>(QStringLiteral("stackedWidget"));
    if (files != nullptr && pages != nullptr) {
        const TDetailColumns columns = MeasureColumns(*files, FIcons);
        const QSize chosen =
            objectName().isEmpty() ? QSize() : ProgramSettings().value(SizeKey(objectName())).toSize();
        if (chosen.isValid()) {
            resize(chosen.boundedTo(screen()->availableSize()));
        } else {
            // The list's width follows the dialog's through the layout and
            // the splitter beside it: a second look finds it where it was meant.
            for (int pass = 0; pass < 3; ++pass) {
                const QSize fitting = FittingSize(pages->width(), ListFrame(*files) + columns.Name + columns.Others());
                if (fitting == size()) break;
                resize(fitting);
            }
        }
        // The name column takes the room the others leave: more in a wide
        // dialog, less in one that its screen or its user made narrower than
        // its columns, though never less than a short picture name.
        const int room = pages->width() - ListFrame(*files) - columns.Others();
        SetColumns(*files, columns, std::max(room, columns.LeastName));
    }
    FOpenedSize = size();
    // Centres the dialog, at its new size, over its parent.
    QFileDialog::showEvent(event);
}

QSize TOpenDialog::FittingSize(int listWidth, int listWidthNeeded) const
{
    const QSize fitting(std::max(sizeHint().width(), width() - listWidth + listWidthNeeded), height());
    return fitting.boundedTo(screen()->availableSize());
}

void TOpenDialog::KeepChosenSize()
{
    if (objectName().isEmpty() || size() == FOpenedSize) return;
    ProgramSettings().setValue(SizeKey(objectName()), size());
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
