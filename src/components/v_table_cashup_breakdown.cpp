/*
 * Shows the cash breakdown of a cash-up as a table with a single row: sales, tips, petty cash and
 * their resulting total. The figures and the layout are settled once in the constructor, so other
 * amounts or another width need a new widget.
 */
#include "components/v_table_cashup_breakdown.h"

#include "components/v_table.h"
#include "components/v_table_cashup_common.h"
#include "output/pdfs/data/cashup_data.h"

#include <QVBoxLayout>

namespace CUK = CashUpKit;

VTableCashUpBreakdown::VTableCashUpBreakdown(
    double salesTotal, double pettyCashTotal, double tipsTotal, QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("cashUpBreakdownTable"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    const bool compact = CUK::isCompact(parent ? parent : this);
    // The report prints the same four figures from the same function.
    const auto figures = cashBreakdownFigures(salesTotal, tipsTotal, pettyCashTotal);
    // This order must match both the headings and the names in the compact cell, which pick
    // figures by position.
    const QList<qint64> values {figures.sales, figures.tips, figures.pettyCash, figures.total};
    QList<VTable::Column> heads {{QString(), 2}};
    if (!compact)
        heads << VTable::Column {QStringLiteral("Sales Total"), 2} << VTable::Column {QStringLiteral("Tips Total"), 2}
              << VTable::Column {QStringLiteral("Petty Cash Total"), 2} << VTable::Column {QStringLiteral("Total"), 2};
    auto cells = [values, compact](int, int column, QWidget* parent) -> QWidget* {
        // Column 0 is the label, so column 1 shows values[0], the sales, and column 4 shows
        // values[3], the total.
        if (column > 0)
            return CUK::text(CUK::amountText(values[column - 1]), parent);
        if (!compact)
            return CUK::text(QStringLiteral("Cash"), parent, 14, 600);
        // In the compact layout the label is the only column, so its cell lists all four figures
        // under the label.
        auto* box = new QWidget(parent);
        auto* v = new QVBoxLayout(box);
        v->setContentsMargins(0, 0, 0, 0);
        v->setSpacing(2);
        v->addWidget(CUK::text(QStringLiteral("Cash"), box, 14, 600));
        const QStringList names {QStringLiteral("Amount: "), QStringLiteral("Tips Total: "),
            QStringLiteral("Petty Cash Total: "), QStringLiteral("Total: ")};
        for (int i = 0; i < 4; ++i)
            v->addWidget(CUK::text(names[i] + CUK::amountText(values[i]), box, 12));
        return box;
    };
    m_table = new VTable(heads, 1, cells, {}, this);
    CUK::fitToRows(m_table);
    layout->addWidget(m_table);
}
