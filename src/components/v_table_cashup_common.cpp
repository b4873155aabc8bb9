#include "components/v_table_cashup_common.h"

#include "components/v_palette.h"
#include "components/v_table.h"
#include "resources/payments/payment_money.h"

#include <QApplication>
#include <QScrollBar>

namespace CashUpKit {

QColor signColor(qint64 cents)
{
    return cents > 0 ? orange() : (cents < 0 ? deepOrange() : green());
}

QString amountText(qint64 cents)
{
    return money::text(cents);
}

QLabel* text(const QString& value, QWidget* parent, int size, int weight, QColor color)
{
    auto* label = new QLabel(value, parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(VKit::font(size, weight));
    const QColor shown = color.isValid() ? color : VPalette::roles().onSurface;
    label->setStyleSheet(QStringLiteral("color: %1;").arg(shown.name(QColor::HexArgb)));
    return label;
}

QLabel* badge(const QString& value, QWidget* parent, QColor color)
{
    auto* label = new QLabel(value, parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(VKit::font(12, 500));
    if (color.isValid())
        label->setStyleSheet(QStringLiteral("color: %1; border: 1px solid %1; border-radius: 10px; padding: 2px 10px;")
                                 .arg(color.name()));
    else
        label->setStyleSheet(QStringLiteral("color: %1; background: %2; border-radius: 10px; padding: 2px 10px;")
                                 .arg(VPalette::roles().onSurface.name(), VKit::withAlpha(VKit::grey(), 0.25).name(QColor::HexArgb)));
    return label;
}

int windowWidth(const QWidget* widget)
{
    const QWidget* top = widget ? widget->window() : nullptr;
    if (top && top != widget)
        return top->width();
    if (QWidget* active = QApplication::activeWindow())
        return active->width();
    return top ? top->width() : 1280;
}

bool isCompact(const QWidget* widget)
{
    return windowWidth(widget) < compactBreak;
}

void fitToRows(VTable* table)
{
    table->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    if (QWidget* content = table->widget()) {
        content->adjustSize();
        table->setFixedHeight(content->sizeHint().height() + 2);
    }
}

} // namespace CashUpKit
