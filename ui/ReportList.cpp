#include "ui/ReportList.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyleOptionFrame>
#include <QStyledItemDelegate>

#include <algorithm>
#include <cmath>

namespace {

// Rows of one size are laid out without asking every row for its size, so
// the list keeps its speed however many lines it holds; this delegate gives
// all of them the width of the widest line, which the list keeps up to date
// as lines arrive, and the height the style gives a row.
class TWidestRowDelegate final : public QStyledItemDelegate {
public:
    explicit TWidestRowDelegate(TReportList& list) : QStyledItemDelegate(&list), FList(list) {}

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        if (FList.RowHeight() > 0) return {FList.Widest(), FList.RowHeight()};
        QSize size = QStyledItemDelegate::sizeHint(option, index);
        size.setWidth(std::max(size.width(), FList.Widest()));
        return size;
    }

    QSize OwnSize(const QStyleOptionViewItem& option, const QModelIndex& index) const
    {
        return QStyledItemDelegate::sizeHint(option, index);
    }

protected:
    // The style's icons for a list (16 or 24 pixels) are taller than the rows
    // (13 with the layout's font), and the row cuts off what sticks out. An
    // icon is drawn scaled to the row's height, centred in a space as wide as
    // the style gives it, so that its line's text stays where it was.
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override
    {
        QStyledItemDelegate::initStyleOption(option, index);
        const int rowHeight = FList.RowHeight();
        if (rowHeight > 0 && option->decorationSize.height() > rowHeight) option->decorationSize.setHeight(rowHeight);
    }

private:
    TReportList& FList;
};

}  // namespace

TReportList::TReportList(QWidget* parent) : QListWidget(parent)
{
    setItemDelegate(new TWidestRowDelegate(*this));
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    setTextElideMode(Qt::ElideNone);
    // Every row has one size, the widest line's by the row height, so the
    // view need not measure each row again whenever a line is added: a batch
    // that adds thousands would spend its time laying the list out.
    setUniformItemSizes(true);
}

namespace {

// Where a line keeps the path of the file it names.
constexpr int LineFileRole = Qt::UserRole;

}  // namespace

void TReportList::AddLine(const QString& line, const QString& file, const QString& toolTip)
{
    auto* item = new QListWidgetItem(line);
    item->setToolTip(toolTip.isEmpty() ? line : toolTip);
    if (!file.isEmpty()) item->setData(LineFileRole, file);
    addItem(item);
}

QString TReportList::LineFile(int row) const
{
    const QListWidgetItem* line = item(row);
    return line != nullptr ? line->data(LineFileRole).toString() : QString();
}

QString TReportList::SelectedLines() const
{
    QStringList lines;
    for (int row = 0; row < count(); ++row) {
        if (item(row)->isSelected()) lines << item(row)->text();
    }
    return lines.join(QLatin1Char('\n'));
}

void TReportList::keyPressEvent(QKeyEvent* event)
{
    if (event->matches(QKeySequence::Copy)) {
        QGuiApplication::clipboard()->setText(SelectedLines());
        event->accept();
        return;
    }
    QListWidget::keyPressEvent(event);
}

void TReportList::SetLineIcon(int row, const QIcon& icon)
{
    QListWidgetItem* line = item(row);
    if (line == nullptr) return;
    line->setIcon(icon);
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    const auto& delegate = static_cast<const TWidestRowDelegate&>(*itemDelegate());
    const int own = delegate.OwnSize(option, indexFromItem(line)).width();
    if (own <= FWidest) return;
    FWidest = own;
    scheduleDelayedItemsLayout();
}

void TReportList::rowsInserted(const QModelIndex& parent, int start, int end)
{
    // The style lays out a row's text in full to tell its size, which costs
    // more than converting a small file; so it is asked once, for the margins
    // around the text, and each line's own width is its text's advance.
    const QFontMetrics metrics(font());
    for (int row = start; row <= end; ++row) {
        const QModelIndex index = model()->index(row, 0, parent);
        const QString text = index.data(Qt::DisplayRole).toString();
        if (FTextMargins < 0 && !text.isEmpty()) {
            QStyleOptionViewItem option;
            initViewItemOption(&option);
            const auto& delegate = static_cast<const TWidestRowDelegate&>(*itemDelegate());
            const QSize own = delegate.OwnSize(option, index);
            FTextMargins = std::max(0, own.width() - metrics.horizontalAdvance(text));
            // A row is one line of the list's font high, whatever the style
            // would pad it to: 13 pixels at 8 points, as the lists are laid out.
            FRowHeight = metrics.height();
        }
        FWidest = std::max(FWidest, metrics.horizontalAdvance(text) + std::max(FTextMargins, 0));
    }
    if (FHeld && !parent.isValid()) {
        // Laid out when the hold ends. Until then the view knows only the
        // rows before these, and asks about the others find no row.
        FHeldFrom = FHeldFrom < 0 ? start : std::min(FHeldFrom, start);
        return;
    }
    QListWidget::rowsInserted(parent, start, end);
}

void TReportList::HoldLayout(bool held)
{
    FHeld = held;
    if (held) {
        setUpdatesEnabled(false);
        return;
    }
    if (FHeldFrom >= 0 && FHeldFrom < count()) {
        QListWidget::rowsInserted(QModelIndex(), FHeldFrom, count() - 1);
        executeDelayedItemsLayout();
    }
    FHeldFrom = -1;
    setUpdatesEnabled(true);
}

void TReportList::reset()
{
    FWidest = 0;
    FHeldFrom = -1;
    QListWidget::reset();
}

void TReportList::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) {
        FTextMargins = -1;
        FRowHeight = 0;
    }
    QListWidget::changeEvent(event);
}

namespace {

// The colour the style draws a list's frame in, read from the frame drawn
// whole at one device pixel a pixel.
QColor FrameColour(const QStyle& style, QStyleOptionFrame option, const QWidget& list)
{
    QImage sample(16, 16, QImage::Format_ARGB32_Premultiplied);
    sample.fill(Qt::transparent);
    option.rect = sample.rect();
    QPainter painter(&sample);
    style.drawControl(QStyle::CE_ShapedFrame, &option, &painter, &list);
    return sample.pixelColor(sample.width() / 2, 0);
}

bool IsWholeRatio(qreal ratio)
{
    return qFuzzyCompare(ratio, std::round(ratio));
}

}  // namespace

bool TReportList::event(QEvent* event)
{
    if (event->type() == QEvent::Show || event->type() == QEvent::ScreenChangeInternal) {
        // The rows keep a pixel away from the frame drawn on whole pixels
        // (below): the viewport's own rounding would otherwise paint over it.
        const int margin = IsWholeRatio(devicePixelRatioF()) ? 0 : 1;
        setViewportMargins(margin, margin, margin, margin);
    }
    if (event->type() != QEvent::Paint || IsWholeRatio(devicePixelRatioF())) return QListWidget::event(event);
    // At a ratio such as 1.25 the list's edges fall between device pixels, and
    // the style's one-pixel frame lines land where the rounding of the list's
    // clip drops them: a list without its top or bottom border. The frame is
    // drawn here instead, one device pixel wide on the whole pixels inside the
    // list's edges, in the style's colour, on the list's base colour.
    QPainter painter(this);
    const QTransform toDevice = painter.deviceTransform();
    const QRectF device = toDevice.mapRect(QRectF(rect()));
    const qreal left = std::ceil(device.left() - 0.01);
    const qreal top = std::ceil(device.top() - 0.01);
    const qreal right = std::floor(device.right() + 0.01);
    const qreal bottom = std::floor(device.bottom() + 0.01);
    const QTransform fromDevice = toDevice.inverted();
    const auto fill = [&](qreal x0, qreal y0, qreal x1, qreal y1, const QBrush& brush) {
        painter.fillRect(fromDevice.mapRect(QRectF(QPointF(x0, y0), QPointF(x1, y1))), brush);
    };
    QStyleOptionFrame option;
    initStyleOption(&option);
    const QColor frame = FrameColour(*style(), option, *this);
    fill(left, top, right, bottom, palette().base());
    fill(left, top, right, top + 1, frame);
    fill(left, bottom - 1, right, bottom, frame);
    fill(left, top, left + 1, bottom, frame);
    fill(right - 1, top, right, bottom, frame);
    if (verticalScrollBar()->isVisible() && horizontalScrollBar()->isVisible()) {
        // The square between the two scroll bars, as the scroll area paints it.
        const QRect vertical = verticalScrollBar()->parentWidget()->geometry();
        const QRect horizontal = horizontalScrollBar()->parentWidget()->geometry();
        painter.fillRect(QRect(vertical.x(), horizontal.y(), vertical.width(), horizontal.height()), palette().window());
    }
    return true;
}
