/*
 * Turns the nullable status, type, date and quantities of a take into shown text and colours, and
 * builds the labels and product cells of its tables. These are free functions with no state of
 * their own. productCell looks the product up in ProductBloc when it is called and draws its lines
 * through label, so a cell shows the product as it was then and must be built again to show a
 * change.
 */
#include "screens/inventory/stock_take/stock_take_style.h"

#include "backend/form_encoding.h"
#include "blocs/product_bloc.h"
#include "blocs/service_registry.h"
#include "components/v_display_helpers.h"
#include "components/v_product_thumb.h"
#include "flows/display_helpers.h"
#include "models/product.h"
#include "rules/shown_texts.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>
#include <algorithm>

namespace StockTakeScreens {

// An empty optional equals neither 0 nor 2, so a take without a status reads as "Complete".
QString statusLabel(const std::optional<qint64>& status)
{
    if (status == 0)
        return QStringLiteral("In Progress");
    if (status == 2)
        return QStringLiteral("Paused");
    return QStringLiteral("Complete");
}

// Tests the same values as statusLabel; a status added to one needs its case in the other, or
// badge text and colour disagree.
QColor statusColor(const std::optional<qint64>& status)
{
    if (status == 0)
        return orange();
    if (status == 2)
        return blue();
    return green();
}

// Only 1 is partial; no type at all reads as "Full".
QString typeLabel(const std::optional<qint64>& type)
{
    return type == 1 ? QStringLiteral("Partial") : QStringLiteral("Full");
}

QString dateText(const QDateTime& at)
{
    return dateAtText(at);
}

QString quantityText(const std::optional<double>& value)
{
    return formValue(value.value_or(0.0));
}

// No value shows as "0.00", and 2.5 as "2.50".
QString twoDecimals(const std::optional<double>& value)
{
    return QString::number(value.value_or(0.0), 'f', 2);
}

QLabel* label(const QString& text, int size, int weight, QWidget* parent, qreal opacity)
{
    auto* label = new QLabel(text, parent);
    label->setFont(VKit::font(size, weight));
    // A palette, not a style sheet: a page of the count table makes dozens of these per scan.
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, VKit::withAlpha(VPalette::roles().onSurface, opacity));
    label->setPalette(palette);
    return label;
}

QWidget* productCell(const QString& productGuid, const QString& extraLines, QWidget* parent)
{
    auto* cell = new QWidget(parent);
    auto* row = new QHBoxLayout(cell);
    row->setContentsMargins(0, 4, 0, 4);
    row->setSpacing(10);
    const auto product = service<ProductBloc>().productByGuid(productGuid);
    // These stand for a guid that finds no product; the name also stays for a found product whose
    // own name is empty.
    QString name = QStringLiteral("Unknown Product");
    QColor tile = VKit::grey();
    if (product) {
        if (product->type == 4)
            name = getVariantProductName(nullptr, *product);
        else if (!isEmptyText(product->name))
            name = *product->name;
        tile = categoryColor(nullptr, *product);
    }
    // Taken from the product's own name, even where the title shows a variant name: "Milk" gives
    // "MI", and no name gives no letters.
    const QString letters = product && product->name ? product->name->left(2).toUpper() : QString();
    auto* thumb = new VProductThumb(tile, letters, 40, cell);
    if (product)
        thumb->loadPicture(product->imagePath);
    row->addWidget(thumb, 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto* title = label(name, 14, 600, cell);
    title->setObjectName(QStringLiteral("productName"));
    title->setWordWrap(true);
    // With the minimum set below, a name 150 pixels wide gets at least 152, while one of 400 gets
    // at least 220 and wraps by 300.
    title->setMaximumWidth(300);
    // A wrapped label asks for little width: a short name keeps its one line.
    title->setMinimumWidth(std::min(title->fontMetrics().horizontalAdvance(name) + 2, 220));
    texts->addWidget(title);
    if (!extraLines.isEmpty()) {
        auto* extra = label(extraLines, 12, 400, cell, 0.65);
        extra->setWordWrap(true);
        extra->setMaximumWidth(300);
        texts->addWidget(extra);
    }
    row->addLayout(texts, 1);
    return cell;
}

} // namespace StockTakeScreens
