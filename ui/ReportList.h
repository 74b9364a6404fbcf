// A list of report lines (the main window's FileBox and MsgBox). Every line
// stays readable however long it is: the rows are as wide as the widest line,
// with a horizontal scroll bar when that is wider than the list, and each line
// added through AddLine carries its full text in its tooltip. A line's icon is
// drawn whole in its row, scaled down to the row's height when taller, in the
// space the style gives an icon, so that the text stays where the style puts
// it. Ctrl+C copies the selected lines.
#pragma once

#include <QListWidget>

class TReportList : public QListWidget {
    Q_OBJECT

public:
    explicit TReportList(QWidget* parent = nullptr);

    // Adds a line; one that names a file (a picture written) keeps the file's
    // full path, for LineFile. Its tooltip is toolTip, which holds the line's
    // text or more, or the line's text when that is empty. Given here, not
    // set afterwards: a change to a line lays out the rows held back.
    void AddLine(const QString& line, const QString& file = {}, const QString& toolTip = {});
    // The full path of the file the line at row names; empty for a line that
    // names none.
    QString LineFile(int row) const;
    // Gives the line at row an icon; the rows widen when the line with its
    // icon is wider than the widest so far, so that its text stays whole.
    void SetLineIcon(int row, const QIcon& icon);
    // The selected lines in the list's order, one per line of text.
    QString SelectedLines() const;
    // The width of the widest line, in pixels, margins included.
    int Widest() const { return FWidest; }
    // The height of a row, a line of the list's font, once a line has been
    // added; 0 before.
    int RowHeight() const { return FRowHeight; }
    // While held, the list is not painted and the lines added are not laid
    // out; released, it lays them out at once and paints again. A batch that
    // adds a line for each file and lets events through after each would
    // otherwise have every row laid out again for every file.
    void HoldLayout(bool held);

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void rowsInserted(const QModelIndex& parent, int start, int end) override;
    void reset() override;
    void changeEvent(QEvent* event) override;

private:
    int FWidest = 0;
    int FTextMargins = -1;  // what the style adds to a line's text advance; -1 until known
    int FRowHeight = 0;
    bool FHeld = false;
    int FHeldFrom = -1;  // the first row added while held and not laid out yet; -1 for none
};
