#include "components/v_table_cashup_detail.h"

#include "blocs/cash_up_bloc.h"
#include "blocs/service_registry.h"
#include "components/v_table.h"
#include "components/v_table_cashup_common.h"
#include "resources/payments/payment_money.h"

#include <QVBoxLayout>

namespace K = CashUpKit;

VTableCashUpDetail::VTableCashUpDetail(std::shared_ptr<CashUp> cashUp, QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("cashUpDetailTable"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    if (!cashUp || !cashUp->isInBox())
        return;
    const bool compact = K::isCompact(parent ? parent : this);
    const auto lines = service<CashUpBloc>().linesOf(cashUp->guid);
    qint64 counted = 0;
    qint64 expected = 0;
    for (const auto& line : lines) {
        counted += money::cents(line->declared);
        expected += money::cents(line->calculated);
    }
    QList<VTable::Column> heads {{compact ? QStringLiteral("Tender Details") : QStringLiteral("Tender"), 2}};
    if (!compact)
        heads << VTable::Column {QStringLiteral("Amount Counted"), 2} << VTable::Column {QStringLiteral("Amount Expected"), 2}
              << VTable::Column {QStringLiteral("Difference"), 2};
    const int count = int(lines.size());
    auto cells = [=](int row, int column, QWidget* parent) -> QWidget* {
        const bool total = row == count;
        const qint64 c = total ? counted : money::cents(lines[std::size_t(row)]->declared);
        const qint64 e = total ? expected : money::cents(lines[std::size_t(row)]->calculated);
        const int weight = total ? 600 : 400;
        const QString name = total ? QStringLiteral("Total") : lines[std::size_t(row)]->tenderName.value_or(QString());
        if (column == 0) {
            if (!compact)
                return K::text(name, parent, 14, 600);
            auto* box = new QWidget(parent);
            auto* v = new QVBoxLayout(box);
            v->setContentsMargins(0, 0, 0, 0);
            v->setSpacing(2);
            v->addWidget(K::text(name, box, 14, 600));
            if (!total)
                v->addWidget(K::text(QStringLiteral("Counted: ") + K::amountText(c), box, 12, weight));
            v->addWidget(K::text(QStringLiteral("Expected: ") + K::amountText(e), box, 12, weight));
            v->addWidget(K::text(QStringLiteral("Difference: ") + K::amountText(c - e), box, 12, weight, K::signColor(c - e)));
            return box;
        }
        if (column == 1)
            return K::text(K::amountText(c), parent, 14, weight);
        if (column == 2)
            return K::text(K::amountText(e), parent, 14, weight);
        return K::text(K::amountText(c - e), parent, 14, weight, K::signColor(c - e));
    };
    m_table = new VTable(heads, count + 1, cells, {}, this);
    K::fitToRows(m_table);
    layout->addWidget(m_table);
}
