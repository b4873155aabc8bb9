/*
 * Adapts the card terminal's payment steps to the CardPaymentSteps interface used by the payment
 * flows. It converts the amount, turns a local refusal into an exception and forwards finalise and
 * reversals to the wrapped object it owns.
 */
#include "flows/payments/terminal_card_steps.h"

#include "flows/card_terminal/vuvez_payment_steps.h"

#include <stdexcept>

TerminalCardSteps::TerminalCardSteps(std::unique_ptr<VUVEZPaymentSteps> steps)
    : m_steps(std::move(steps))
{ }

// Defined here because unique_ptr needs the complete type to destroy it, and the header only
// declares it.
TerminalCardSteps::~TerminalCardSteps() = default;

QCoro::Task<CardPaymentSteps::Reply> TerminalCardSteps::authorise(QString amountCents)
{
    bool ok = false;
    const qint64 cents = amountCents.toLongLong(&ok);
    if (!ok)
        throw std::invalid_argument("The card amount is not a number.");
    // The text holds whole cents and the terminal steps take a decimal amount: "1250" becomes
    // 12.5.
    const CardAuthorisationOutcome outcome = co_await m_steps->authorise(double(cents) / 100.0);
    // Refused before the terminal was asked: there is no reply document to show.
    if (outcome.refusedLocally)
        throw std::runtime_error(outcome.failure.message.toStdString());
    co_return Reply {outcome.approved, outcome.xml, outcome.rrn};
}

QCoro::Task<void> TerminalCardSteps::finalise()
{
    co_await m_steps->finalise();
}

QCoro::Task<void> TerminalCardSteps::reverse()
{
    co_await m_steps->reverse();
}

QCoro::Task<void> TerminalCardSteps::reverseApproval(QString rrn)
{
    // Without an RRN the steps would reverse every approval.
    if (!rrn.isEmpty())
        co_await m_steps->reverse(std::move(rrn));
}

void installTerminalCardSteps()
{
    setCardPaymentStepsFactory([]() -> std::unique_ptr<CardPaymentSteps> {
        // A null result means the terminal is not configured, and the default steps are handed out
        // instead.
        if (auto steps = VUVEZPaymentSteps::createIfConfigured())
            return std::make_unique<TerminalCardSteps>(std::move(steps));
        return std::make_unique<CardPaymentSteps>();
    });
}
