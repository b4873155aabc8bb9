/*
 * Shows tenders as rows, each titled with the status and number of the sale it belongs to. The
 * constructor copies the list into the cell function, which looks the sale up through the basket
 * service when a cell is built. A wide window gets four columns, while a compact one stacks the
 * same texts in one cell. The table is then made as tall as its rows.
 */
#include "components/v_table_cashup_tenders.h"

#include "blocs/basket_bloc.h"
#include "blocs/service_registry.h"
#include "components/v_table.h"
#include "components/v_table_cashup_common.h"
#include "models/basket.h"
#include "models/tender.h"
#include "rules/expected_takings.h"
#include "rules/payment_money.h"

#include <QVBoxLayout>

namespace CUK = CashUpKit;

// Takes an optional so that a sale that was not found and a sale without a status go the same way.
QString VTableCashUpTenders::statusLabel(std::optional<qint64> status)
{
    return basketStatusName(status, StatusDisplay::cashUpTenders);
}

VTableCashUpTenders::VTableCashUpTenders(std::vector<std::shared_ptr<Tender>> tenders, QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("cashUpTendersTable"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // With no tenders no table is made, and table() returns null.
    if (tenders.empty())
        return;
    const bool compact = CUK::isCompact(parent ? parent : this);
    QList<VTable::Column> heads {{QStringLiteral("Transaction"), 3}};
    if (!compact)
        heads << VTable::Column {QStringLiteral("Tender"), 2} << VTable::Column {QStringLiteral("Date"), 3}
              << VTable::Column {QStringLiteral("Amount"), 2};
    BasketBloc& baskets = service<BasketBloc>();
    // The tenders are copied but the basket service is held by reference, so it must outlive this
    // table.
    auto cells = [tenders, compact, &baskets](int row, int column, QWidget* parent) -> QWidget* {
        const Tender& tender = *tenders[std::size_t(row)];
        const auto basket = baskets.basketByGuid(tender.basketGuid);
        // A tender without a valid time is shown with the time at which the cell is built.
        const QString date
            = cashup::dateAtText(tender.createdAt.isValid() ? tender.createdAt : QDateTime::currentDateTime());
        const QString amount = CUK::amountText(money::cents(tender.amount));
        if (column == 0) {
            // A sale that is not stored has no number: a dash stands in.
            const QString number = basket && basket->documentNumber && !basket->documentNumber->isEmpty()
                ? *basket->documentNumber
                : QStringLiteral("-");
            // Gives the status, then the number in brackets, such as "(1042)", or "(-)" when the
            // sale or its number is absent or empty.
            const QString title = statusLabel(basket ? basket->status : std::nullopt) + QStringLiteral(" (") + number
                + QLatin1Char(')');
            if (!compact)
                return CUK::text(title, parent, 14, 600);
            auto* box = new QWidget(parent);
            auto* v = new QVBoxLayout(box);
            v->setContentsMargins(0, 0, 0, 0);
            v->setSpacing(2);
            v->addWidget(CUK::text(title, box, 14, 600));
            v->addWidget(CUK::text(tender.title.value_or(QString()), box, 12));
            v->addWidget(CUK::text(date, box, 12));
            v->addWidget(CUK::text(QStringLiteral("Amount: ") + amount, box, 12));
            return box;
        }
        if (column == 1)
            return CUK::text(tender.title.value_or(QString()), parent);
        if (column == 2)
            return CUK::text(date, parent);
        return CUK::text(amount, parent);
    };
    m_table = new VTable(heads, int(tenders.size()), cells, {}, this);
    // Needs the rows in place, as it takes the height from the table's content.
    CUK::fitToRows(m_table);
    layout->addWidget(m_table);
}
