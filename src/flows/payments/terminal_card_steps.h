#pragma once

// The payment screens' card steps on the till's card terminal: each payment screen gets its own
// terminal client when the card-terminal settings are all there, else the default that refuses
// "PAX".

#include "flows/payments/card_payment_steps.h"

class VUVEZPaymentSteps;

class TerminalCardSteps : public CardPaymentSteps
{
public:
    explicit TerminalCardSteps(std::unique_ptr<VUVEZPaymentSteps> steps);
    ~TerminalCardSteps() override;

    bool isConfigured() const override { return true; }
    QCoro::Task<Reply> authorise(QString amountCents) override;
    QCoro::Task<void> finalise() override;
    QCoro::Task<void> reverse() override;
    QCoro::Task<void> reverseApproval(QString rrn) override;

private:
    std::unique_ptr<VUVEZPaymentSteps> m_steps;
};

// Makes the payment screens use the card terminal whenever it is configured.
void installTerminalCardSteps();
