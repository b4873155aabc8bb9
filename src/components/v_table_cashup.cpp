/*
 * Shows the cash-up at the reviewing step as a table and writes edited counts back to its lines. A
 * change in the cash-ups, the tender types or the settings queues a rebuild, which reads
 * everything afresh and replaces the whole table. An edit goes from a field to submit, which
 * checks it, saves the line and announces the change, and that in turn queues the rebuild that
 * refreshes differences and totals. Calculations are done in whole cents.
 */
#include "components/v_table_cashup.h"

#include "blocs/bloc.h"
#include "blocs/cash_up_bloc.h"
#include "blocs/general_setting_bloc.h"
#include "blocs/service_registry.h"
#include "blocs/tender_type_bloc.h"
#include "components/v_table.h"
#include "components/v_table_cashup_common.h"
#include "components/v_textfield_currency_cashup.h"
#include "components/v_toast_error.h"
#include "models/tender_type.h"
#include "rules/expected_takings.h"
#include "rules/payment_money.h"

#include "rules/typed_number.h"

#include <QTimer>
#include <QVBoxLayout>
#include <chrono>
#include <cmath>

namespace CUK = CashUpKit;

VTableCashUp::VTableCashUp(
    std::function<void()> onPaymentMethodsChanged, std::function<void()> onAmountEdited, QWidget* parent)
    : QWidget(parent)
    , m_onPaymentMethodsChanged(std::move(onPaymentMethodsChanged))
    , m_onAmountEdited(std::move(onAmountEdited))
    , m_layout(new QVBoxLayout(this))
{
    setObjectName(QStringLiteral("cashUpTable"));
    m_layout->setContentsMargins(0, 0, 0, 0);
    // Collapses a burst of change signals into one rebuild on the next pass of the event loop. The
    // delay also matters for submit, which emits such a signal while running inside a callback of
    // a field that the rebuild will discard.
    const auto later = [this] {
        if (m_rebuildQueued)
            return;
        m_rebuildQueued = true;
        QTimer::singleShot(0, this, [this] {
            // Cleared before rebuilding, so that a change arriving during the rebuild queues
            // another one.
            m_rebuildQueued = false;
            rebuild();
        });
    };
    connect(&service<CashUpBloc>(), &Bloc::changed, this, later);
    connect(&service<TenderTypeBloc>(), &Bloc::changed, this, later);
    connect(&service<GeneralSettingBloc>(), &Bloc::changed, this, later);
    rebuild();
}

// Replaces the table from current data. It shows none when no cash-up is at the reviewing step or
// when a line's payment method can no longer be found.
void VTableCashUp::rebuild()
{
    CashUpBloc& cashUps = service<CashUpBloc>();
    const auto cashUp = cashUps.firstAtStep(cashup::kStepReviewing);
    if (m_table) {
        m_layout->removeWidget(m_table);
        // Deletion waits for the event loop. m_table is a QPointer, so after an early return below
        // it becomes null once the old table is gone.
        m_table->deleteLater();
    }
    if (!cashUp)
        return;
    const auto lines = cashUps.linesOf(cashUp->guid);
    const auto typeOf = cashUps.tenderTypeLookup();
    bool vanished = false;
    // One line without a known tender type is enough. Stopping here is also what lets the cells
    // below dereference the type and its lookup unchecked.
    for (const auto& line : lines)
        vanished = vanished || !line->tenderTypeGuid || !typeOf(*line->tenderTypeGuid);
    if (vanished) {
        const QString guid = cashUp->guid.value_or(QString());
        // Later signals rebuild again with the same missing method; remembering the cash-up keeps
        // the message from repeating.
        if (m_reportedFor != guid) {
            m_reportedFor = guid;
            QPointer<VTableCashUp> self(this);
            // Deferred because the constructor calls rebuild too: the owner's callback must not
            // run before this widget is fully constructed.
            QTimer::singleShot(0, this, [self] {
                if (!self)
                    return;
                VToastError::showToast(self,
                    QStringLiteral("Payment methods may have changed since you started the cash up. Please try again."),
                    QStringLiteral("An unexpected error occurred."),
                    {.autoCloseDuration = std::chrono::milliseconds(CUK::paymentMethodsToastMs)});
                if (self->m_onPaymentMethodsChanged)
                    self->m_onPaymentMethodsChanged();
            });
        }
        return;
    }
    const bool compact = CUK::isCompact(this);
    const bool blind = service<GeneralSettingBloc>().isSettingEnabled(QStringLiteral("blind_cashup"));
    // Expected amount and difference get their own columns only on a wide, non-blind table. A
    // compact one puts them under the method's name, and a blind one leaves them out in both
    // layouts.
    const bool columns = !compact && !blind;
    QList<VTable::Column> heads {{QStringLiteral("Tender"), 2}, {QStringLiteral("Amount Counted"), 2}};
    if (columns)
        heads << VTable::Column {QStringLiteral("Amount Expected"), 2}
              << VTable::Column {QStringLiteral("Difference"), 2};
    // Summed as integers, since adding fractional amounts as doubles gathers rounding errors.
    qint64 declared = 0;
    qint64 calculated = 0;
    for (const auto& line : lines) {
        declared += money::cents(line->declared);
        calculated += money::cents(line->calculated);
    }
    const int count = int(lines.size());
    QPointer<VTableCashUp> self(this);
    auto cells = [=](int row, int column, QWidget* parent) -> QWidget* {
        // The row after the last line is the total: with three lines, rows 0 to 2 are lines and
        // row 3 must not index the list.
        const bool total = row == count;
        const qint64 rowDeclared = total ? declared : money::cents(lines[std::size_t(row)]->declared);
        const qint64 rowCalculated = total ? calculated : money::cents(lines[std::size_t(row)]->calculated);
        // Counted minus expected, so a shortage is negative: 95.00 counted against 100.00 expected
        // gives -500 cents.
        const qint64 difference = rowDeclared - rowCalculated;
        if (column == 0) {
            auto* box = new QWidget(parent);
            auto* v = new QVBoxLayout(box);
            v->setContentsMargins(0, 0, 0, 0);
            v->setSpacing(2);
            const QString name = total ? QStringLiteral("Total")
                                       : typeOf(*lines[std::size_t(row)]->tenderTypeGuid)->name.value_or(QString());
            v->addWidget(CUK::text(name, box, 14, 600));
            if (compact && !blind) {
                v->addWidget(CUK::text(QStringLiteral("Expected: ") + CUK::amountText(rowCalculated), box, 12));
                v->addWidget(CUK::text(QStringLiteral("Difference: ") + CUK::amountText(difference), box, 12, 400,
                    CUK::signColor(difference)));
            }
            return box;
        }
        if (column == 1) {
            if (total)
                return CUK::text(CUK::amountText(declared), parent, 14, 600);
            const QString guid = lines[std::size_t(row)]->guid.value_or(QString());
            auto* field = new VTextFieldCurrencyCashup(
                [self, guid](const QString& text) {
                    if (self)
                        self->submit(guid, text);
                },
                parent);
            // The loop after the table's construction finds the field by this name, so both must
            // use the same pattern.
            field->setObjectName(QStringLiteral("counted_%1").arg(row));
            field->setText(CUK::amountText(rowDeclared));
            return field;
        }
        if (column == 2)
            return CUK::text(CUK::amountText(rowCalculated), parent, 14, total ? 600 : 400);
        return CUK::text(CUK::amountText(difference), parent, 14, total ? 600 : 400, CUK::signColor(difference));
    };
    // One row more than there are lines, for the total, and no tap callback for the rows.
    m_table = new VTable(heads, count + 1, cells, {}, this);
    // The counted amounts take taps: their cells pass the mouse on.
    for (int row = 0; row < count; ++row) {
        // The field's parent is the holder that VTable puts around each cell.
        if (auto* field = m_table->findChild<VTextFieldCurrencyCashup*>(QStringLiteral("counted_%1").arg(row)))
            field->parentWidget()->setAttribute(Qt::WA_TransparentForMouseEvents, false);
    }
    CUK::fitToRows(m_table);
    m_layout->addWidget(m_table);
}

namespace {
// 1e12 is 1e14 in cents, which fits a qint64 with ample room and which a double still holds
// exactly.
constexpr double kLargestCount = 1e12;
} // namespace

// Stores one counted amount. The text is checked first, then the cash-up and the line are looked
// up anew, and only a successful save is announced. Refused text leaves the stored amount
// untouched, and empty text is ignored without a message.
void VTableCashUp::submit(const QString& lineGuid, const QString& text)
{
    const TypedNumber read = readTypedNumber(text, {-kLargestCount, kLargestCount, 2});
    if (read.fault == TypedNumberFault::aboveMaximum || read.fault == TypedNumberFault::belowMinimum) {
        // Beyond what a till counts, and beyond what whole cents hold.
        VToastError::showToast(
            this, QStringLiteral("That amount is too large to be counted."), QStringLiteral("Invalid amount"));
        return;
    }
    // A counted amount that is no amount is said, never dropped while it stays in view.
    if (!read.ok()) {
        if (read.fault != TypedNumberFault::empty)
            VToastError::showToast(this,
                QStringLiteral("Enter the counted amount as a number, for example 12,50 or 12.50 (%1).")
                    .arg(typedNumberFaultText(read.fault, TypedNumberRange::money())),
                QStringLiteral("Invalid amount"));
        return;
    }
    const double value = *read.value;
    CashUpBloc& cashUps = service<CashUpBloc>();
    // The cash-up may have left the reviewing step since the field was built; the edit then has
    // nothing to apply to.
    const auto cashUp = cashUps.firstAtStep(cashup::kStepReviewing);
    if (!cashUp)
        return;
    const auto lines = cashUps.linesOf(cashUp->guid);
    for (const auto& line : lines) {
        if (line->guid != lineGuid)
            continue;
        // Only the cash in the till cannot be below nothing; another method's count may be (its
        // refunds above its sales).
        if (value < 0 && line == cashup::countedCashLine(lines, cashUps.tenderTypeLookup())) {
            VToastError::showToast(
                this, QStringLiteral("The cash counted cannot be negative."), QStringLiteral("Invalid amount"));
            return;
        }
        // Passing through cents stores a whole number of cents, the same unit that rebuild sums
        // and compares.
        line->declared = money::amount(money::cents(value));
        try {
            line->save();
        } catch (...) {
            logBlocError(QStringLiteral("Error saving a counted amount: "), std::current_exception());
            VToastError::showToast(this, QStringLiteral("The counted amount could not be stored on the till."),
                QStringLiteral("Not Saved"));
            return;
        }
        // Reached only after the save, as a failure returns above. The signal merely queues this
        // table's rebuild, so the owner's callback below still runs with the old table in place.
        Q_EMIT cashUps.changed();
        if (m_onAmountEdited)
            m_onAmountEdited();
        return;
    }
}
