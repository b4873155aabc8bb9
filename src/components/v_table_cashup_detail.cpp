/*
 * Lays out one cash-up as a table of its lines with a total row below them. The constructor does
 * all the work: it checks that the cash-up is still stored, fetches its lines, sums them in cents,
 * then hands VTable a function that builds a cell for a row and column. The window width is read
 * once, here, and decides between four columns and one stacked column.
 */
#include "components/v_table_cashup_detail.h"

#include "blocs/cash_up_bloc.h"
#include "blocs/service_registry.h"
#include "components/v_table.h"
#include "components/v_table_cashup_common.h"
#include "rules/payment_money.h"

#include <QVBoxLayout>

namespace CUK = CashUpKit;

VTableCashUpDetail::VTableCashUpDetail(std::shared_ptr<CashUp> cashUp, QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("cashUpDetailTable"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // Leaves an empty widget, and table() then returns null, so callers must check it.
    if (!cashUp || !cashUp->isInBox())
        return;
    const bool compact = CUK::isCompact(parent ? parent : this);
    const auto lines = service<CashUpBloc>().linesOf(cashUp->guid);
    qint64 counted = 0;
    qint64 expected = 0;
    // Amounts become whole cents line by line before they are added, so the totals are sums of the
    // same cents the rows show.
    for (const auto& line : lines) {
        counted += money::cents(line->declared);
        expected += money::cents(line->calculated);
    }
    QList<VTable::Column> heads {{compact ? QStringLiteral("Tender Details") : QStringLiteral("Tender"), 2}};
    if (!compact)
        heads << VTable::Column {QStringLiteral("Amount Counted"), 2}
              << VTable::Column {QStringLiteral("Amount Expected"), 2}
              << VTable::Column {QStringLiteral("Difference"), 2};
    const int count = int(lines.size());
    // Captures by value, so the lines and totals outlive the constructor for whenever the table
    // asks for a cell.
    auto cells = [=](int row, int column, QWidget* parent) -> QWidget* {
        // The total sits one past the last line: with 3 lines, rows 0 to 2 are lines and row 3 is
        // the total, which must not index into lines.
        const bool total = row == count;
        const qint64 c = total ? counted : money::cents(lines[std::size_t(row)]->declared);
        const qint64 e = total ? expected : money::cents(lines[std::size_t(row)]->calculated);
        const int weight = total ? 600 : 400;
        const QString name = total ? QStringLiteral("Total") : lines[std::size_t(row)]->tenderName.value_or(QString());
        if (column == 0) {
            if (!compact)
                return CUK::text(name, parent, 14, 600);
            auto* box = new QWidget(parent);
            auto* v = new QVBoxLayout(box);
            v->setContentsMargins(0, 0, 0, 0);
            v->setSpacing(2);
            v->addWidget(CUK::text(name, box, 14, 600));
            if (!total)
                v->addWidget(CUK::text(QStringLiteral("Counted: ") + CUK::amountText(c), box, 12, weight));
            v->addWidget(CUK::text(QStringLiteral("Expected: ") + CUK::amountText(e), box, 12, weight));
            v->addWidget(CUK::text(
                QStringLiteral("Difference: ") + CUK::amountText(c - e), box, 12, weight, CUK::signColor(c - e)));
            return box;
        }
        if (column == 1)
            return CUK::text(CUK::amountText(c), parent, 14, weight);
        if (column == 2)
            return CUK::text(CUK::amountText(e), parent, 14, weight);
        // Counted 10050 less expected 10000 gives 50 cents, above 0 and so orange.
        return CUK::text(CUK::amountText(c - e), parent, 14, weight, CUK::signColor(c - e));
    };
    m_table = new VTable(heads, count + 1, cells, {}, this);
    CUK::fitToRows(m_table);
    layout->addWidget(m_table);
}
