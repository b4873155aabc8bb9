/*
 * Shows products in a table whose columns fold into the first cell when the window is narrow.
 * fitColumns stores the window width, hides columns and sets the row height; the delegate reads
 * that width back when it paints and asks compactFacts for the lines that stand in for the hidden
 * columns. The limits 1200, 600 and 580 are therefore shared between these methods and have to
 * change together. A click on a cell goes through tapRow, which needs a product and the user's
 * permission before it calls back.
 */
#include "components/v_table_products.h"

#include "blocs/permission_checks.h"
#include "components/v_image_cache.h"
#include "components/v_palette.h"
#include "components/v_product_thumb.h"
#include "flows/products/product_table_model.h"

#include <QFontMetrics>
#include <QHeaderView>
#include <QPainter>
#include <QStyledItemDelegate>

namespace {

// "Active" in green, "Inactive" in orange, each in a rounded border of its colour.
void paintProductStatusPill(QPainter& painter, const QRect& pill, const QModelIndex& statusCell)
{
    // The colour follows activeRole while the label is the cell's display text, so a new wording
    // of the status needs no change here.
    const bool active = statusCell.data(ProductTableModel::activeRole).toBool();
    const QColor colour = active ? QColor(0x2E, 0xA0, 0x43) : QColor(0xF5, 0x8A, 0x07);
    painter.setPen(QPen(colour, 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(pill, 12, 12);
    painter.setFont(VKit::font(12, 600));
    painter.drawText(pill, Qt::AlignCenter, statusCell.data().toString());
}

// The product's picture through the shared cache, its letters on its category's colour while it
// loads, when it has none or when it cannot be had.
void paintProductPicture(
    QPainter& painter, const QRect& rect, const QModelIndex& productCell, const VTableProducts* table)
{
    const QString address = productCell.data(ProductTableModel::imagePathRole).toString();
    // The callback repaints the viewport so that a later paint can find the picture in the cache;
    // the letters would otherwise stay until something else caused a repaint. With no table there
    // is no viewport to repaint, so nothing is requested.
    if (table && !address.isEmpty()) {
        QWidget* view = table->viewport();
        VImageCache::request(address, view, [view] { view->update(); });
    }
    // The role holds a packed ARGB number. fromRgba keeps its alpha, which QColor's constructor
    // for such a number ignores.
    const QColor tile = QColor::fromRgba(productCell.data(ProductTableModel::categoryColorRole).value<quint32>());
    const QImage loaded = VImageCache::find(address);
    if (!loaded.isNull()) {
        paintProductThumb(painter, rect, tile, QString(), 8, loaded);
        return;
    }
    painter.setPen(Qt::NoPen);
    painter.setBrush(tile);
    painter.drawRoundedRect(rect, 8, 8);
    painter.setPen(Qt::white);
    painter.setFont(VKit::font(14, 700));
    painter.drawText(rect, Qt::AlignCenter, productCell.data(ProductTableModel::initialsRole).toString());
}

// Expects a VTableProducts as its parent, because paint reads the window width and the viewport
// through it. Under another parent it works as at 1200: no folded facts, no pill and no picture
// request.
class ProductCellDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        // The view uses one painter for many cells, so the pen, brush, font and antialiasing set
        // here must be put back at the end.
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        const VColorRoles& roles = VPalette::roles();
        const QRect r = option.rect;
        if (index.column() == ProductTableModel::productColumn) {
            const QRect picture(r.left() + 8, r.center().y() - 20, 40, 40);
            const auto* table = qobject_cast<const VTableProducts*>(parent());
            paintProductPicture(*painter, picture, index, table);
            QStringList facts = VTableProducts::compactFacts(index, table ? table->windowWidth() : 1200);
            const int windowWidth = table ? table->windowWidth() : 1200;
            // Under 580 compactFacts puts the status text last, so takeLast removes exactly that
            // one and the pill takes its place. With a different limit here, another fact could be
            // taken off the list instead.
            const bool pill = windowWidth < 580 && !facts.isEmpty();
            const QString status = pill ? facts.takeLast() : QString();
            // The picture and its margin use 48 pixels and the gap after it 12; 64 leaves a few
            // over at the right. A cell 250 wide gives the text 186, and from 364 on it stays at
            // 300.
            const int textWidth = std::min(300, r.width() - 64);
            const QFont nameFont = VKit::font(14, 700);
            const QFont factFont = VKit::font(12, 400);
            // The wrapped name is measured in a rectangle 1000 high and then held to two lines.
            // Drawing clips at that height, so a long name cannot run into the facts below it.
            const int nameHeight
                = std::min(QFontMetrics(nameFont)
                               .boundingRect(QRect(0, 0, textWidth, 1000), Qt::TextWordWrap, index.data().toString())
                               .height(),
                    QFontMetrics(nameFont).lineSpacing() * 2);
            const int factHeight = QFontMetrics(factFont).lineSpacing();
            // 28 is the pill's height of 24 plus the 4 above it. A name of 40, three facts of 15
            // and the pill make 113, so in a row of 145 the text starts 16 down. Content taller
            // than the row starts at its top edge.
            const int total = nameHeight + int(facts.size()) * factHeight + (pill ? 28 : 0);
            int y = r.top() + std::max(0, (r.height() - total) / 2);
            painter->setPen(roles.onSurface);
            painter->setFont(nameFont);
            painter->drawText(QRect(picture.right() + 12, y, textWidth, nameHeight), Qt::AlignLeft | Qt::TextWordWrap,
                index.data().toString());
            y += nameHeight;
            painter->setFont(factFont);
            for (const QString& fact : facts) {
                painter->drawText(QRect(picture.right() + 12, y, textWidth, factHeight), Qt::AlignLeft, fact);
                y += factHeight;
            }
            if (pill)
                paintProductStatusPill(*painter, QRect(picture.right() + 12, y + 4, 76, 24),
                    index.siblingAtColumn(ProductTableModel::statusColumn));
        } else if (index.column() == ProductTableModel::statusColumn) {
            paintProductStatusPill(*painter, QRect(r.left() + 4, r.center().y() - 12, 76, 24), index);
        } else {
            painter->setPen(roles.onSurface);
            painter->setFont(VKit::font(14, 400));
            painter->drawText(
                r.adjusted(8, 0, -8, 0), index.data(Qt::TextAlignmentRole).toInt(), index.data().toString());
        }
        painter->restore();
    }
};

} // namespace

VTableProducts::VTableProducts(ProductTableModel* model, OnTap onProductTap, QWidget* parent)
    : QTableView(parent)
    , m_model(model)
    , m_onTap(std::move(onProductTap))
{
    setObjectName(QStringLiteral("productTable"));
    setModel(model);
    // The parent gives the delegate an owner and is also how paint finds the table.
    setItemDelegate(new ProductCellDelegate(this));
    setShowGrid(false);
    setSelectionMode(NoSelection);
    setEditTriggers(NoEditTriggers);
    setFocusPolicy(Qt::NoFocus);
    verticalHeader()->hide();
    // Holds until the first call of fitColumns sets a height that suits the window.
    verticalHeader()->setDefaultSectionSize(60);
    horizontalHeader()->setFixedHeight(50);
    horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    setStyleSheet(
        QStringLiteral("QTableView { background: transparent; border: none; }"
                       "QHeaderView::section { background: transparent; border: none; font-weight: 600; color: %1; }")
            .arg(VPalette::roles().onSurface.name()));
    connect(this, &QTableView::clicked, this, [this](const QModelIndex& index) { tapRow(index.row()); });
}

void VTableProducts::tapRow(int row)
{
    const auto product = m_model->productAt(row);
    // The permission is checked only for a row that has a product.
    if (!product || !checkPermission(this, QStringLiteral("Allow Edit or Delete Products")))
        return;
    if (m_onTap)
        m_onTap(product);
}

// Reads the other columns as siblings of the product cell, hidden or not. At 1000 the result is
// the SKU and the inventory, at 590 the price follows, and at 500 the status comes last, where
// paint expects it.
QStringList VTableProducts::compactFacts(const QModelIndex& productCell, int w)
{
    QStringList facts;
    const auto text = [&](int column) { return productCell.siblingAtColumn(column).data().toString(); };
    if (w < 1200) {
        facts << QStringLiteral("SKU: ") + text(ProductTableModel::skuColumn);
        // Empty for products that keep no stock of their own.
        const QString inventory = text(ProductTableModel::inventoryColumn);
        if (!inventory.isEmpty())
            facts << QStringLiteral("Inventory: ") + inventory;
    }
    if (w < 600)
        facts << QStringLiteral("Price: ") + text(ProductTableModel::priceColumn);
    if (w < 580)
        facts << text(ProductTableModel::statusColumn);
    return facts;
}

// A column is hidden at the same width at which compactFacts starts to add its text, so a value
// shows in one place at a time. At 590 the SKU, inventory and price are folded, the status keeps
// its column and rows are 110 high.
void VTableProducts::fitColumns(int w)
{
    m_windowWidth = w;
    setColumnHidden(ProductTableModel::skuColumn, w < 1200);
    setColumnHidden(ProductTableModel::inventoryColumn, w < 1200);
    setColumnHidden(ProductTableModel::statusColumn, w < 580);
    setColumnHidden(ProductTableModel::priceColumn, w < 600);
    horizontalHeader()->setSectionResizeMode(ProductTableModel::productColumn, QHeaderView::Stretch);
    // Room for the facts the hidden columns leave to the product cell.
    verticalHeader()->setDefaultSectionSize(w >= 1200 ? 50 : w >= 600 ? 90 : w >= 580 ? 110 : 145);
}
