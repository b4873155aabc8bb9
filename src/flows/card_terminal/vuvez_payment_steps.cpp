/*
 * Runs the card part of a payment through a VUVEZBloc client that each instance owns. Amounts are
 * checked in whole cents first; authorise then sends the amount and turns the reply into an
 * outcome, with a failure text ready to show. The reply's fields go onto a tender through one
 * shared table, and finalise or reverse follows once the payment's fate is known. The client can
 * be destroyed while authorise waits, so that method checks for it before reading the response.
 */
#include "flows/card_terminal/vuvez_payment_steps.h"

#include "blocs/general_setting_bloc.h"
#include "blocs/service_registry.h"
#include "models/tender.h"
#include "rules/payment_money.h"

#include <QLoggingCategory>
#include <QPointer>
#include <algorithm>
#include <cmath>

Q_LOGGING_CATEGORY(lcCardSteps, "tuvane.card.payment")

namespace {

constexpr int kOverTenderToastMs = 15'000;
constexpr int kDeclineToastMs = 10'000;

// Pairs an element name in the reply with the tender member that receives its text.
struct CardField
{
    const char* element;
    MaybeShared<QString> TenderFields::*field;
};

// Both fillCardFields and copyCardFields walk this table, so a row added here is read from replies
// and carried to reversals alike. transactionType is not in it, because it comes from the amount
// and not from the reply.
const CardField kCardFields[] = {
    {"MerchantID", &TenderFields::mid},
    {"TerminalID", &TenderFields::tid},
    {"RRN", &TenderFields::rrn},
    {"AuthID", &TenderFields::authId},
    {"CardNoMasked", &TenderFields::cardMasked},
    {"ResponseCode", &TenderFields::resCode},
    {"ResponseDesc", &TenderFields::resDesc},
    {"POSEntry", &TenderFields::posEntryCode},
    {"CVR", &TenderFields::cvr},
    {"Identifier", &TenderFields::identifier},
    {"TVR", &TenderFields::tvr},
    {"StatusInfo", &TenderFields::statusinfo},
    {"Certificate", &TenderFields::certificate},
    {"CVMResults", &TenderFields::cvmresults},
    {"BudgetPeriod", &TenderFields::budgetperiod},
    {"UUID", &TenderFields::eftuuid},
};

} // namespace

VUVEZPaymentSteps::VUVEZPaymentSteps(std::unique_ptr<VUVEZBloc> client)
    : m_client(std::move(client))
{ }

VUVEZPaymentSteps::~VUVEZPaymentSteps() = default;

std::unique_ptr<VUVEZPaymentSteps> VUVEZPaymentSteps::createIfConfigured()
{
    if (!checkVUVEZIntegration())
        return nullptr;
    return std::make_unique<VUVEZPaymentSteps>(std::make_unique<VUVEZBloc>(service<GeneralSettingBloc>()));
}

// Formatting to two decimals comes first, so the point removed has exactly two digits after it:
// -12.5 becomes "-12.50" and then "-1250". The minus sign stays, and authorise reads it to tell a
// refund from a payment.
QString VUVEZPaymentSteps::cardAmountText(double amount)
{
    return QString::number(amount, 'f', 2).remove(QLatin1Char('.'));
}

std::optional<CardPaymentMessage> VUVEZPaymentSteps::overTenderCheck(
    qint64 totalCents, qint64 paidCents, qint64 cardCents)
{
    const qint64 due = totalCents - paidCents;
    if (totalCents >= 0) {
        // An overpaid sale owes 0, not a negative amount. With a total of 10000, 4000 paid and
        // 7000 on the card, owed is 6000 and the payment is refused.
        const qint64 owed = std::max<qint64>(due, 0);
        if (cardCents > owed) {
            return CardPaymentMessage {QStringLiteral("Tendered Amount Exceeds Transaction Total"),
                QStringLiteral("The amount entered (%1) exceeds the total due (%2). PAX payments cannot include "
                               "change. Please reduce the amount or split with another payment method.")
                    .arg(money::text(cardCents), money::text(owed)),
                kOverTenderToastMs};
        }
        return std::nullopt;
    }
    // A refund: the card may give back no more than is still owed back.
    const qint64 refundDue = std::max<qint64>(-due, 0);
    // Refund amounts are negative, so the signs are turned before comparing. A total of -5000 with
    // -2000 paid leaves a refundDue of 3000, and a card amount of -3500 is refused as 3500.
    if (-cardCents > refundDue) {
        return CardPaymentMessage {QStringLiteral("Refund Amount Exceeds Refund Due"),
            QStringLiteral("The refund entered (%1) exceeds the refund due (%2). PAX refunds cannot exceed what "
                           "is owed back. Please reduce the amount or split with another payment method.")
                .arg(money::text(-cardCents), money::text(refundDue)),
            kOverTenderToastMs};
    }
    return std::nullopt;
}

QCoro::Task<CardAuthorisationOutcome> VUVEZPaymentSteps::authorise(double amount)
{
    CardAuthorisationOutcome outcome;
    outcome.cardAmount = cardAmountText(amount);
    const QString title = outcome.cardAmount.startsWith(QLatin1Char('-')) ? QStringLiteral("Refund Failed")
                                                                          : QStringLiteral("Payment Failed");
    // The test is on rounded cents, so 0.004 is refused just like 0.
    if (std::llround(amount * 100) == 0) {
        outcome.refusedLocally = true;
        outcome.failure = {title, QStringLiteral("The card amount must not be 0.00."), kDeclineToastMs};
        co_return outcome;
    }
    if (!m_client) {
        outcome.refusedLocally = true;
        outcome.failure = {title, QStringLiteral("The card terminal is not configured."), kDeclineToastMs};
        co_return outcome;
    }
    // The steps go with their screen, which may close while the terminal waits.
    QPointer<VUVEZBloc> alive(m_client.get());
    const VuVEZResponse response = co_await m_client->vuvezAuth(outcome.cardAmount);
    // The outcome then goes back with only its amount set: not approved, and with no failure text.
    if (!alive)
        co_return outcome;
    outcome.approved = response.approved;
    outcome.rrn = response.rrn;
    outcome.xml = response.xml;
    // A reply that cannot be parsed leaves the code and description empty. The approval is not
    // affected, as it comes from the client's response and not from this parse.
    try {
        const SoapDocument reply = SoapDocument::parse(response.xml);
        outcome.responseCode = reply.firstOrEmpty(QStringLiteral("ResponseCode"));
        outcome.responseDesc = reply.firstOrEmpty(QStringLiteral("ResponseDesc"));
    } catch (const std::exception&) { }
    qCDebug(lcCardSteps).noquote() << QStringLiteral("ResponseCode: %1").arg(outcome.responseCode);
    if (!outcome.approved)
        outcome.failure = {title, outcome.responseCode + QStringLiteral(" - ") + outcome.responseDesc, kDeclineToastMs};
    co_return outcome;
}

// Each field in the table is overwritten, with an empty string when the reply cannot be parsed, so
// nothing from an earlier reply stays on the tender.
void VUVEZPaymentSteps::fillCardFields(Tender& tender, const QString& replyXml)
{
    std::optional<SoapDocument> reply;
    try {
        reply = SoapDocument::parse(replyXml);
    } catch (const std::exception&) { }
    for (const CardField& field : kCardFields)
        tender.*field.field = reply ? reply->firstOrEmpty(QString::fromLatin1(field.element)) : QString();
    // Only an amount above 0 gives "00"; a negative, zero or missing one gives "20". The tender's
    // amount therefore has to be set before this call.
    tender.transactionType = tender.amount.value_or(0.0) > 0 ? QStringLiteral("00") : QStringLiteral("20");
}

void VUVEZPaymentSteps::copyCardFields(Tender& to, const Tender& from)
{
    for (const CardField& field : kCardFields)
        to.*field.field = from.*field.field;
    to.transactionType = from.transactionType;
}

// Without a client there is nothing to advise, and the task simply completes; reverse does the
// same.
QCoro::Task<void> VUVEZPaymentSteps::finalise()
{
    if (m_client)
        co_await m_client->vuvezAdv(AdvType::finalise);
}

// rrn is taken by value so that the coroutine frame owns it and the caller's string need not
// outlive the call.
QCoro::Task<void> VUVEZPaymentSteps::reverse(QString rrn)
{
    if (m_client)
        co_await m_client->vuvezAdv(AdvType::reverse, std::move(rrn));
}
