#pragma once

// The card steps of a payment, without a screen: the over-tender check, the authorisation, the
// card fields of the card tender, and the advices that finalise or reverse what was approved.
// The payment screens hold one for as long as they are open.

#include "blocs/vuvez_bloc.h"

#include <QString>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

class Tender;

// An error toast the screen shows in place of going on.
struct CardPaymentMessage
{
    QString title;
    QString message;
    int durationMs = 0;
};

// How a card authorisation ended.
struct CardAuthorisationOutcome
{
    bool approved = false;
    // The card amount in cents as sent (or refused), "-1250" for a refund of 12.50.
    QString cardAmount;
    QString responseCode;
    QString responseDesc;
    // The RRN the till sent; the card tender keeps it when the reply names none.
    QString rrn;
    // The reply (or error) document: the failed-payment slip reads its card fields.
    QString xml;
    // The toast to show when not approved.
    CardPaymentMessage failure;
    // True when the terminal was never called (a zero amount).
    bool refusedLocally = false;
};

class VUVEZPaymentSteps
{
public:
    // The screen's own client; null when the card integration is not configured.
    explicit VUVEZPaymentSteps(std::unique_ptr<VUVEZBloc> client);
    ~VUVEZPaymentSteps();

    // A client on the registered settings when the nine card-terminal settings are there, else none.
    static std::unique_ptr<VUVEZPaymentSteps> createIfConfigured();

    VUVEZBloc* client() const { return m_client.get(); }

    // The amount in whole cents as text: two decimals, point removed ("12.5" → "1250").
    static QString cardAmountText(double amount);

    // Before any tender is made, in cents; `due` is total − paid. A sale: the card amounts may not
    // exceed what is due (PAX payments give no change). A refund (a total below 0): card refunds
    // may not exceed the refund due. None when the payment may go on.
    static std::optional<CardPaymentMessage> overTenderCheck(qint64 totalCents, qint64 paidCents, qint64 cardCents);

    // Authorises the amount on the terminal. A zero amount is refused before the terminal is
    // called. Fails only for what the client itself raises (see VUVEZBloc::vuvezAuth).
    QCoro::Task<CardAuthorisationOutcome> authorise(double amount);

    // The fields of a reply on a tender (also the failed-payment slip's tender).
    static void fillCardFields(Tender& tender, const QString& replyXml);
    // A reversed card tender carries the fields of the tender it reverses.
    static void copyCardFields(Tender& to, const Tender& from);

    // After a completed payment: confirms every approval of this screen.
    QCoro::Task<void> finalise();
    // On leaving after payments: cancels every approval not yet finalised; with `rrn` (a failed
    // save), only the approval of that RRN.
    QCoro::Task<void> reverse(QString rrn = {});

private:
    std::unique_ptr<VUVEZBloc> m_client;
};
