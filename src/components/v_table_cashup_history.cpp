/*
 * Lists cash-ups with their date, kind and outcome, and passes a tapped one to the caller. The
 * constructor first gathers the users' names by guid, so that cells look a cashier up in a map
 * instead of searching the users again. One status function makes the outcome badge for both
 * layouts: in its own column on a wide window, under the title on a compact one. Cells and taps
 * index the same captured list by row, so its order is the order on screen.
 */
#include "components/v_table_cashup_history.h"

#include "blocs/service_registry.h"
#include "blocs/user_bloc.h"
#include "components/v_table.h"
#include "components/v_table_cashup_common.h"
#include "models/cash_up.h"
#include "models/user.h"
#include "rules/expected_takings.h"
#include "rules/payment_money.h"
#include "store/box.h"

#include <QHash>
#include <QVBoxLayout>

namespace CUK = CashUpKit;

VTableCashUpHistory::VTableCashUpHistory(std::function<void(std::shared_ptr<CashUp>)> onCashUpSelected,
    std::vector<std::shared_ptr<CashUp>> cashUps, QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("cashUpHistoryTable"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    const bool compact = CUK::isCompact(parent ? parent : this);
    QHash<QString, QString> names;
    // Users without a guid are skipped, and the first user with a given guid wins over later ones.
    for (const auto& user : service<UserBloc>().userBox()->valuesAs<User>()) {
        if (user->guid && !names.contains(*user->guid))
            names.insert(
                *user->guid, user->fname.value_or(QString()) + QLatin1Char(' ') + user->sname.value_or(QString()));
    }
    QList<VTable::Column> heads {{QStringLiteral("Cash Up"), 3}, {QStringLiteral("Type"), 2}};
    if (!compact)
        heads << VTable::Column {QStringLiteral("Status"), 1};
    auto status = [](const CashUp& c, QWidget* parent) {
        // In cents, as the cash-up's own page reads it: a hair over is balanced in both.
        const qint64 difference = money::cents(c.difference);
        // A difference of 1 cent reads "Over", -1 reads "Under" and 0 reads "Complete"; the badge
        // colour below follows the same three cases.
        const QString shown = difference > 0 ? QStringLiteral("Over")
                                             : (difference < 0 ? QStringLiteral("Under") : QStringLiteral("Complete"));
        return CUK::badge(
            shown, parent, difference > 0 ? CUK::orange() : (difference < 0 ? CUK::deepOrange() : CUK::green()));
    };
    auto cells = [cashUps, compact, names, status](int row, int column, QWidget* parent) -> QWidget* {
        // Entries are dereferenced unchecked, so the list must hold no null pointers.
        const CashUp& c = *cashUps[std::size_t(row)];
        if (column == 0) {
            const QString title = QStringLiteral("Cash Up - ") + cashup::dateAtText(c.createdAt);
            if (!compact)
                return CUK::text(title, parent, 14, 600);
            auto* box = new QWidget(parent);
            auto* v = new QVBoxLayout(box);
            v->setContentsMargins(0, 0, 0, 0);
            v->setSpacing(4);
            v->addWidget(CUK::text(title, box, 14, 600));
            // The compact layout has no third column, so the status goes here; the left alignment
            // keeps the badge from stretching across the cell.
            v->addWidget(status(c, box), 0, Qt::AlignLeft);
            return box;
        }
        if (column == 1) {
            // A cashier who is no longer stored is shown by an empty name.
            const QString type = c.cashupType == cashup::kStoreCashUp ? QStringLiteral("Store")
                                                                      : QStringLiteral("Cashier (")
                    + names.value(c.userGuid.value_or(QString())).trimmed() + QLatin1Char(')');
            return CUK::badge(type, parent);
        }
        return status(c, parent);
    };
    // Built even for an empty list, so table() is not null here.
    m_table = new VTable(
        heads, int(cashUps.size()), cells,
        [cashUps, onCashUpSelected](int row) {
            if (onCashUpSelected)
                onCashUpSelected(cashUps[std::size_t(row)]);
        },
        this);
    layout->addWidget(m_table);
}
