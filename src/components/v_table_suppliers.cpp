/*
 * Draws and drives a table of suppliers whose cells are painted from the model's roles by one
 * delegate. The view holds two pieces of state that the delegate reads back while painting: the
 * hovered row and whether the table is narrow. A change of width goes through fitWidth, which sets
 * the narrow flag, hides or shows columns and sets the row height to match. Pointer movement
 * updates the hovered row and asks for a repaint, while a click goes through tapRow, which checks
 * the row and then the permission before it calls the handler.
 */
#include "components/v_table_suppliers.h"

#include "blocs/permission_checks.h"
#include "components/v_avatar.h"
#include "components/v_image_cache.h"
#include "components/v_palette.h"
#include "components/v_status_pill.h"
#include "components/v_table.h"
#include "flows/suppliers/supplier_table_model.h"

#include <QHeaderView>
#include <QPainter>
#include <QResizeEvent>
#include <QStyledItemDelegate>
#include <QTextLayout>

namespace {

const QString kSupplierRowEditPermission = QStringLiteral("Allow Edit or Delete Suppliers");
// The cells' inner margins, as the other back-office tables have them.
constexpr int kSupplierCellPadding = 20;
constexpr int kSupplierTextGap = 12;
constexpr int kSupplierColumnGap = 16;

QFont supplierNameFont()
{
    return VKit::font(14, 600);
}

// The status text in its colour inside a thin outline of it, as `VStatusPill` draws it; the size
// it took.
QSize paintSupplierPill(QPainter& painter, const QPoint& topLeft, bool active, const QString& text)
{
    const QColor colour = active ? VStatusPill::green() : VStatusPill::orange();
    painter.setFont(VKit::font(12, 500));
    const QFontMetrics metrics = painter.fontMetrics();
    // The 18 and the 10 are the room around the text, 9 at each side and 5 above and below: text
    // 40 wide and 15 high gives a pill of 58 by 25. The status cell works out this height for
    // itself before it calls here, so the font and the 10 must stay the same in both places.
    const QSize size(metrics.horizontalAdvance(text) + 18, metrics.height() + 10);
    // The half pixel inset centres the 1 px outline on whole pixels, which keeps it sharp under
    // antialiasing and inside the returned size.
    const QRectF box = QRectF(QRect(topLeft, size)).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(QPen(colour, 1));
    painter.setBrush(VKit::withAlpha(colour, 0.08));
    const qreal radius = std::min(25.0, box.height() / 2);
    painter.drawRoundedRect(box, radius, radius);
    painter.drawText(QRect(topLeft, size), Qt::AlignCenter, text);
    return size;
}

// The name in bold, at most two lines, the second cut with an ellipsis; the height it took.
int paintSupplierName(QPainter& painter, const QRect& box, const QString& name, Qt::Alignment vertical)
{
    painter.setFont(supplierNameFont());
    const QFontMetrics metrics = painter.fontMetrics();
    // The wrapped height tells one line from several: with a line spacing of 17, one line measures
    // about 17 and two about 34, against a limit of 25.5. A name that would wrap to three lines or
    // more also counts as two.
    const int lines = metrics.boundingRect(QRect(0, 0, box.width(), 10000), Qt::TextWordWrap, name).height()
            > metrics.lineSpacing() * 1.5
        ? 2
        : 1;
    const int height = metrics.lineSpacing() * lines;
    QString shown = name;
    if (lines == 2) {
        // The second line is what follows the first's last word break, cut to the width.
        QTextLayout layout(name, painter.font());
        // Laying out a single line is enough to find the break. Its textLength includes the space
        // at the break, which is why both halves are trimmed.
        layout.beginLayout();
        QTextLine first = layout.createLine();
        first.setLineWidth(box.width());
        layout.endLayout();
        const QString rest = name.mid(first.textLength());
        // The break is written into the text because the drawText call below gets no wrap flag and
        // so breaks only at this newline.
        shown = name.left(first.textLength()).trimmed() + QLatin1Char('\n')
            + metrics.elidedText(rest.trimmed(), Qt::ElideRight, box.width());
    }
    QRect textBox = box;
    // QRect::center rounds down when the height is even, and the + 1 makes up for it: in a box
    // from 10 to 49 the centre is 29, so a name 34 high starts at 13 and leaves 3 pixels above and
    // below.
    if (vertical == Qt::AlignVCenter)
        textBox = QRect(box.left(), box.center().y() - height / 2 + 1, box.width(), height);
    else
        textBox.setHeight(height);
    painter.drawText(textBox, Qt::AlignLeft | Qt::AlignTop, shown);
    return height;
}

class SupplierRowDelegate : public QStyledItemDelegate
{
public:
    explicit SupplierRowDelegate(VTableSuppliers* table)
        : QStyledItemDelegate(table)
        , m_table(table)
    { }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const VColorRoles& roles = VPalette::roles();
        // The painter is shared with the cells drawn after this one, so the pen, font and brush
        // set here must be undone by the restore at the end.
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        if (index.row() == m_table->hoveredRow())
            painter->fillRect(option.rect, VKit::withAlpha(VKit::grey(), 0.1));
        painter->setPen(QPen(roles.tertiary, 1));
        painter->drawLine(option.rect.bottomLeft(), option.rect.bottomRight());
        // The left inset is the same padding the constructor gives the header's style sheet, so
        // headings and cell contents line up.
        const QRect box = option.rect.adjusted(kSupplierCellPadding, 10, -8, -10);
        const bool active = index.data(SupplierTableModel::activeRole).toBool();
        switch (index.column()) {
        case SupplierTableModel::supplierColumn:
            paintSupplier(*painter, box, index, active);
            break;
        case SupplierTableModel::contactColumn:
            painter->setPen(roles.onSurface);
            painter->setFont(VKit::font(14, 400));
            painter->drawText(box, Qt::AlignLeft | Qt::AlignVCenter,
                painter->fontMetrics().elidedText(index.data().toString(), Qt::ElideRight, box.width()));
            break;
        case SupplierTableModel::statusColumn: {
            const int pillHeight = QFontMetrics(VKit::font(12, 500)).height() + 10;
            paintSupplierPill(
                *painter, QPoint(box.left(), box.center().y() - pillHeight / 2 + 1), active, index.data().toString());
            break;
        }
        }
        painter->restore();
    }

    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override
    {
        // Must give the same heights that fitWidth sets on the vertical header.
        return {160, m_table->isNarrow() ? VTableSuppliers::narrowRowHeight : VTableSuppliers::wideRowHeight};
    }

private:
    void paintSupplier(QPainter& painter, const QRect& box, const QModelIndex& index, bool active) const
    {
        const int size = VTableSuppliers::avatarSize;
        const bool narrow = m_table->isNarrow();
        const QString address = index.data(SupplierTableModel::imagePathRole).toString();
        // The picture is requested while its row is being painted. This pass draws whatever the
        // cache finds now, and the callback repaints the viewport so that a later pass can pick
        // the picture up.
        if (!address.isEmpty())
            VImageCache::request(address, m_table->viewport(), [view = m_table->viewport()] { view->update(); });
        const QPoint avatarAt(box.left(), narrow ? box.top() : box.center().y() - size / 2);
        painter.drawPixmap(avatarAt,
            VAvatar::render(index.data(SupplierTableModel::initialsRole).toString(), QColor(0x21, 0x96, 0xF3),
                QSize(size, size), VAvatar::Shape::circle, VImageCache::find(address), 0,
                painter.device()->devicePixelRatioF()));
        const QRect texts = box.adjusted(size + kSupplierTextGap, 0, 0, 0);
        painter.setPen(VPalette::roles().onSurface);
        const QString name = index.data().toString();
        if (!narrow) {
            paintSupplierName(painter, texts, name, Qt::AlignVCenter);
            return;
        }
        // From here y runs down the cell: name, 4 pixels, contact person, 4 pixels, pill. The
        // returned height pushes the rest down when the name takes two lines.
        int y = texts.top() + paintSupplierName(painter, texts, name, Qt::AlignTop) + 4;
        painter.setPen(VPalette::roles().onSurface);
        painter.setFont(VKit::font(13, 400));
        const int contactHeight = painter.fontMetrics().lineSpacing();
        painter.drawText(QRect(texts.left(), y, texts.width(), contactHeight), Qt::AlignLeft | Qt::AlignVCenter,
            painter.fontMetrics().elidedText(
                index.data(SupplierTableModel::contactRole).toString(), Qt::ElideRight, texts.width()));
        y += contactHeight + 4;
        // The index being painted is the supplier column's, so the status text comes from its
        // sibling. Hiding a column affects the view alone, and the model still answers for it.
        paintSupplierPill(painter, QPoint(texts.left(), y), active,
            index.siblingAtColumn(SupplierTableModel::statusColumn).data().toString());
    }

    VTableSuppliers* m_table;
};

} // namespace

VTableSuppliers::VTableSuppliers(SupplierTableModel* model, OnTap onTap, QWidget* parent)
    : QTableView(parent)
    , m_model(model)
    , m_onTap(std::move(onTap))
{
    setObjectName(QStringLiteral("suppliersTable"));
    setModel(m_model);
    // The view does not take ownership of a delegate; this one lives as long as the table because
    // its constructor makes the table its parent.
    setItemDelegate(new SupplierRowDelegate(this));
    setShowGrid(false);
    setFrameShape(QFrame::NoFrame);
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setFocusPolicy(Qt::NoFocus);
    // Without tracking, the entered signal that drives the hover would come only while a mouse
    // button is held down.
    setMouseTracking(true);
    setWordWrap(false);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    viewport()->setCursor(Qt::PointingHandCursor);
    verticalHeader()->hide();
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setDefaultSectionSize(wideRowHeight);
    QHeaderView* header = horizontalHeader();
    header->setSectionResizeMode(QHeaderView::Fixed);
    header->setStretchLastSection(true);
    header->setHighlightSections(false);
    header->setSectionsClickable(false);
    header->setFixedHeight(headerHeight);
    header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    header->setFont(VKit::font(12, 500));
    setStyleSheet(VTable::cardViewStyleSheet(
        VKit::withAlpha(VPalette::roles().onTertiary, 0.7), QStringLiteral("0 0 0 %1px").arg(kSupplierCellPadding)));
    connect(this, &QAbstractItemView::clicked, this, [this](const QModelIndex& index) { tapRow(index.row()); });
    connect(this, &QAbstractItemView::entered, this, [this](const QModelIndex& index) { setHoveredRow(index.row()); });
    // After a reset the old row number may stand for another supplier or for none, so the
    // highlight is dropped until the pointer enters a cell again.
    connect(m_model, &QAbstractItemModel::modelReset, this, [this] { m_hoveredRow = -1; });
    // Comes after setModel and the header setup, because hiding and resizing work on sections that
    // exist only once the model is set.
    fitWidth(width());
}

void VTableSuppliers::tapRow(int row)
{
    const std::shared_ptr<Community> supplier = m_model->supplierAt(row);
    // The row is checked first, so a row without a supplier ends here before the permission is
    // asked.
    if (!supplier || !checkPermission(this, kSupplierRowEditPermission))
        return;
    if (m_onTap)
        m_onTap(supplier);
}

void VTableSuppliers::setHoveredRow(int row)
{
    if (row == m_hoveredRow)
        return;
    m_hoveredRow = row;
    // Repaints the whole viewport, which clears the old row's highlight and draws the new one
    // together.
    viewport()->update();
}

void VTableSuppliers::leaveEvent(QEvent* event)
{
    QTableView::leaveEvent(event);
    setHoveredRow(-1);
}

void VTableSuppliers::resizeEvent(QResizeEvent* event)
{
    QTableView::resizeEvent(event);
    // For a scroll area the event carries the viewport's size, so a visible vertical scroll bar is
    // already taken off this width.
    fitWidth(event->size().width());
}

// The columns share the width 3 : 2 : 1; a narrow table keeps the supplier column alone, its rows
// taller for the contact person and the badge under the name.
void VTableSuppliers::fitWidth(int width)
{
    m_narrow = width < narrowBelow;
    setColumnHidden(SupplierTableModel::contactColumn, m_narrow);
    setColumnHidden(SupplierTableModel::statusColumn, m_narrow);
    verticalHeader()->setDefaultSectionSize(m_narrow ? narrowRowHeight : wideRowHeight);
    // The remaining column needs no size of its own: as the last visible section it stretches over
    // the full width.
    if (m_narrow)
        return;
    // As the kit's tables share a row: 20 at each end, 16 between the columns, the rest 3 : 2 : 1.
    // The status column, the last, stretches over what is left.
    const int shared = std::max(0, viewport()->width() - 2 * kSupplierCellPadding - 2 * kSupplierColumnGap);
    // A viewport 672 wide leaves 600 to share: the supplier section gets 300 + 16 = 316, the
    // contact section 200 + 16 = 216, and the status section stretches over the remaining 140, its
    // share of 100 plus the two end paddings.
    horizontalHeader()->resizeSection(SupplierTableModel::supplierColumn, shared * 3 / 6 + kSupplierColumnGap);
    horizontalHeader()->resizeSection(SupplierTableModel::contactColumn, shared * 2 / 6 + kSupplierColumnGap);
}
