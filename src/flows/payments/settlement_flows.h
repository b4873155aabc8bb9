#pragma once

#include "models/tender.h"

#include "flows/payments/card_payment_steps.h"
#include "flows/payments/payment_session.h"
#include "models/basket.h"
#include "models/community.h"
#include "models/tender_type.h"
#include "models/user.h"

#include <memory>
#include <qcoro/qcorotask.h>

// The two payments at the till that are not sales: a customer paying towards the account balance
// (a basket of status 5 with one tender) and petty cash paid out of the drawer (status 6, one
// negative "Cash" tender). Each stores its basket and tender together or not at all, lowers the
// balance (account payments) on this till, syncs the store and queues the backend writes.
struct SettlementOutcome
{
    // Null when nothing was stored; the notice says why.
    std::shared_ptr<Basket> basket;
    std::optional<PaymentNotice> notice;
    // A card payment the terminal declined: the payment that was never stored (its basket and the
    // declined tender, with the terminal's answer) and the amount in cents as the terminal had it,
    // for the failed-payment slip or document.
    std::shared_ptr<Basket> declinedBasket;
    std::optional<Tender> declinedTender;
    QString declinedAmountCents;
};

struct PayoutRequest
{
    // May be negative: cash returned to the drawer.
    qint64 amountCents = 0;
    QString reason;
    std::shared_ptr<Community> customer;
    std::shared_ptr<User> cashier;
};

struct AccountPaymentRequest
{
    // Above zero.
    qint64 amountCents = 0;
    QString reference;
    std::shared_ptr<Community> customer;
    std::shared_ptr<TenderType> method;
    std::shared_ptr<User> cashier;
};

QCoro::Task<SettlementOutcome> completePayout(PayoutRequest request, PaymentSession::Flush flush = {});
QCoro::Task<SettlementOutcome> completeAccountPayment(
    AccountPaymentRequest request, std::shared_ptr<CardPaymentSteps> card, PaymentSession::Flush flush = {});

// The methods an account payment offers: every method but "Account", in box order.
std::vector<std::shared_ptr<TenderType>> accountPaymentMethods();
