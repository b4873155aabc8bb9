#include "components/v_table_products.h"

#include "components/v_palette.h"
#include "resources/helper_methods_permissions.h"
#include "resources/products/product_table_model.h"

#include <QHeaderView>
#include <QPainter>
#include <QStyledItemDelegate>

namespace {

class ProductCellDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        const VColorRoles& roles = VPalette::roles();
        const QRect r = option.rect;
        if (index.column() == ProductTableModel::productColumn) {
            const QRect picture(r.left() + 8, r.center().y() - 20, 40, 40);
            painter->setPen(Qt::NoPen);
            painter->setBrush(VKit::accent());
            painter->drawRoundedRect(picture, 8, 8);
            painter->setPen(Qt::white);
            painter->setFont(VKit::font(14, 700));
            painter->drawText(picture, Qt::AlignCenter, index.data(ProductTableModel::initialsRole).toString());
            painter->setPen(roles.onSurface);
            painter->setFont(VKit::font(14, 700));
            painter->drawText(QRect(picture.right() + 12, r.top(), std::min(300, r.width() - 64), r.height()),
                Qt::AlignVCenter | Qt::TextWordWrap, index.data().toString());
        } else if (index.column() == ProductTableModel::statusColumn) {
            const bool active = index.data(ProductTableModel::activeRole).toBool();
            const QColor colour = active ? QColor(0x2E, 0xA0, 0x43) : QColor(0xF5, 0x8A, 0x07);
            const QRect pill(r.left() + 4, r.center().y() - 12, 76, 24);
            painter->setPen(QPen(colour, 1));
            painter->setBrush(Qt::NoBrush);
            painter->drawRoundedRect(pill, 12, 12);
            painter->setFont(VKit::font(12, 600));
            painter->drawText(pill, Qt::AlignCenter, index.data().toString());
        } else {
            painter->setPen(roles.onSurface);
            painter->setFont(VKit::font(14, 400));
            painter->drawText(r.adjusted(8, 0, -8, 0), index.data(Qt::TextAlignmentRole).toInt(), index.data().toString());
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
    setItemDelegate(new ProductCellDelegate(this));
    setShowGrid(false);
    setSelectionMode(NoSelection);
    setEditTriggers(NoEditTriggers);
    setFocusPolicy(Qt::NoFocus);
    verticalHeader()->hide();
    verticalHeader()->setDefaultSectionSize(60);
    horizontalHeader()->setFixedHeight(50);
    horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    setStyleSheet(QStringLiteral("QTableView { background: transparent; border: none; }"
                                 "QHeaderView::section { background: transparent; border: none; font-weight: 600; color: %1; }")
                      .arg(VPalette::roles().onSurface.name()));
    connect(this, &QTableView::clicked, this, [this](const QModelIndex& index) { tapRow(index.row()); });
}

void VTableProducts::tapRow(int row)
{
    const auto product = m_model->productAt(row);
    if (!product || !checkPermission(this, QStringLiteral("Allow Edit or Delete Products")))
        return;
    if (m_onTap)
        m_onTap(product);
}

void VTableProducts::fitColumns(int w)
{
    setColumnHidden(ProductTableModel::skuColumn, w < 1200);
    setColumnHidden(ProductTableModel::inventoryColumn, w < 1200);
    setColumnHidden(ProductTableModel::statusColumn, w < 580);
    setColumnHidden(ProductTableModel::priceColumn, w < 600);
    horizontalHeader()->setSectionResizeMode(ProductTableModel::productColumn, QHeaderView::Stretch);
    verticalHeader()->setDefaultSectionSize(w >= 1200 ? 50 : 60);
}
