#include "flows/payments/card_payment_steps.h"

#include "blocs/soap_envelope.h"
#include <stdexcept>

QCoro::Task<CardPaymentSteps::Reply> CardPaymentSteps::authorise(QString)
{
    throw std::runtime_error("The card terminal is not set up on this till.");
    co_return Reply {};
}

QCoro::Task<void> CardPaymentSteps::finalise()
{
    co_return;
}

QCoro::Task<void> CardPaymentSteps::reverse()
{
    co_return;
}

QCoro::Task<void> CardPaymentSteps::reverseApproval(QString)
{
    co_return;
}

namespace {

CardPaymentStepsFactory defaultFactory()
{
    return [] { return std::make_unique<CardPaymentSteps>(); };
}

CardPaymentStepsFactory& factorySlot()
{
    static CardPaymentStepsFactory slot = defaultFactory();
    return slot;
}

} // namespace

const CardPaymentStepsFactory& cardPaymentStepsFactory()
{
    return factorySlot();
}

void setCardPaymentStepsFactory(CardPaymentStepsFactory factory)
{
    factorySlot() = factory ? std::move(factory) : defaultFactory();
}

QString cardReplyField(const QString& xml, const QString& element)
{
    // The card service's one reader: the same names, the same refusal of a DTD or broken text, as
    // the terminal's own steps read the reply with.
    try {
        return SoapDocument::parse(xml).firstOrEmpty(element);
    } catch (const XmlReadError&) {
        return {};
    }
}
