#pragma once

#include <QString>
#include <functional>
#include <memory>
#include <qcoro/qcorotask.h>

// The card terminal as the payment screens use it: authorise an amount, then confirm or cancel
// every authorisation approved while the screen was open. The card-terminal client implements it;
// until it is installed, the default says the terminal is not set up, and a "PAX" method is
// refused rather than booked as a plain payment.
class CardPaymentSteps
{
public:
    struct Reply
    {
        bool approved = false;
        // The terminal's reply document (or a local error document), whose elements the card
        // tender keeps.
        QString xml;
        // The RRN the till sent with this authorisation: the card tender keeps it when the reply
        // names none, and a failed save reverses the approval by it.
        QString rrn;
    };

    virtual ~CardPaymentSteps() = default;
    // All card-terminal settings hold values.
    virtual bool isConfigured() const { return false; }
    // `amountCents` is whole cents as text, negative for a refund.
    virtual QCoro::Task<Reply> authorise(QString amountCents);
    virtual QCoro::Task<void> finalise();
    // Cancels every approval not yet finalised.
    virtual QCoro::Task<void> reverse();
    // Cancels only the approval of that RRN, unless it was finalised or reversed already.
    virtual QCoro::Task<void> reverseApproval(QString rrn);
};

// A new card-step object for one payment screen.
using CardPaymentStepsFactory = std::function<std::unique_ptr<CardPaymentSteps>()>;
const CardPaymentStepsFactory& cardPaymentStepsFactory();
// Null puts the default back.
void setCardPaymentStepsFactory(CardPaymentStepsFactory factory);

// The text of the first element of that name (as written) anywhere in the reply, read as the card
// service's replies are read everywhere (SoapDocument); "" when absent or the reply is refused.
QString cardReplyField(const QString& xml, const QString& element);
