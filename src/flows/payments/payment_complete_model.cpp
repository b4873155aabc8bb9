/*
 * Works out the texts of the payment-complete dialog from a basket, and how long the dialog may
 * stay before it signs out. The basket is read again on each call, so a change to the shared
 * object shows in the next text. The countdown stores a deadline instead of ticking: start sets
 * it, the queries compare it with the clock, and nothing happens at zero until a caller asks
 * isDue.
 */
#include "flows/payments/payment_complete_model.h"

#include "blocs/bloc.h"
#include "blocs/service_registry.h"
#include "blocs/tender_bloc.h"
#include "flows/payments/payment_session.h"
#include "models/product.h"
#include "rules/payment_money.h"
#include "store/box.h"
#include "store/store.h"

#include <QSet>
#include <cmath>

PaymentCompleteModel::PaymentCompleteModel(std::shared_ptr<Basket> basket, bool skipKitchenOrder)
    : m_basket(std::move(basket))
    , m_skipKitchenOrder(skipKitchenOrder)
{ }

bool PaymentCompleteModel::isCancelled() const
{
    return isCancelledPayment(*m_basket);
}

bool PaymentCompleteModel::isSettlement() const
{
    return m_basket->status == BasketStatus::accountPayment || m_basket->status == BasketStatus::pettyCash;
}

QString PaymentCompleteModel::title() const
{
    // Asked before the status, so a basket marked as a sale but tendered short of its total is
    // still titled as cancelled.
    if (isCancelled())
        return QStringLiteral("Cancelled");
    switch (BasketStatus(m_basket->status.value_or(0))) {
    case BasketStatus::accountPayment:
        return QStringLiteral("Account Payment Complete");
    case BasketStatus::pettyCash:
        return QStringLiteral("Complete");
    case BasketStatus::sale:
    case BasketStatus::voided: {
        const qint64 excl = money::cents(m_basket->excl);
        return excl > 0 ? QStringLiteral("Sale Complete") : excl < 0 ? QStringLiteral("Refund Complete") : QString();
    }
    default:
        return QString();
    }
}

QString PaymentCompleteModel::amountText() const
{
    return isCancelled() ? QStringLiteral("0.00") : money::text(money::cents(m_basket->incl));
}

QString PaymentCompleteModel::changeDueText() const
{
    // completeSale stores the total minus what was tendered: 50.00 paid on 42.00 gives -8.00,
    // shown here as 8.00.
    return money::text(std::llabs(money::cents(m_basket->tenderChange)));
}

bool PaymentCompleteModel::cashUsed() const
{
    for (const auto& tender : service<TenderBloc>().standingTendersOf(m_basket->guid.value_or(QString()))) {
        if (tender->title == QLatin1String("Cash") || tender->title == QLatin1String("Change"))
            return true;
    }
    return false;
}

SignOutCountdown::SignOutCountdown(Clock clock)
    : m_clock(std::move(clock))
{ }

std::optional<int> SignOutCountdown::secondsFor(bool fiveMinutes, bool fiveSeconds)
{
    if (fiveSeconds)
        return 5;
    if (fiveMinutes)
        return 300;
    return std::nullopt;
}

QDateTime SignOutCountdown::now() const
{
    return m_clock ? m_clock() : QDateTime::currentDateTime();
}

void SignOutCountdown::start(int seconds)
{
    m_seconds = seconds;
    m_deadline = now().addSecs(seconds);
}

int SignOutCountdown::secondsLeft() const
{
    if (!isRunning())
        return 0;
    const qint64 ms = now().msecsTo(m_deadline);
    // Adding 999 before the division rounds up: 4001 ms left gives 5, and 1 ms still gives 1.
    return ms <= 0 ? 0 : int((ms + 999) / 1000);
}

double SignOutCountdown::fractionLeft() const
{
    if (!isRunning() || m_seconds <= 0)
        return 0;
    // A clock set back after the start would give more than 1, hence the upper bound.
    return std::clamp(double(now().msecsTo(m_deadline)) / (m_seconds * 1000.0), 0.0, 1.0);
}

bool SignOutCountdown::isDue() const
{
    return isRunning() && now() >= m_deadline;
}
