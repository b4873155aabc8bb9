/*
 * Turns a payout or account-payment request into one stored basket with one tender, and reports
 * the result as a SettlementOutcome. Each flow refuses unusable input before it stores anything,
 * builds the basket, writes basket and tender to the local boxes, flushes the store and only then
 * queues the backend uploads. A throw while storing leads to an undo and a null basket. A throw
 * from the card finalise or a failed flush, both after the payment stands, is logged and leaves
 * the payment in place. Account payments also change the customer's balance through a promise
 * keyed by the basket's guid, and may have a card approval to reverse.
 */
#include "flows/payments/settlement_flows.h"

#include "blocs/basket_bloc.h"
#include "blocs/catalogue_write.h"
#include "blocs/community_bloc.h"
#include "blocs/current_records.h"
#include "blocs/document_numbers.h"
#include "blocs/payment_writes.h"
#include "blocs/service_registry.h"
#include "blocs/tender_bloc.h"
#include "models/site.h"
#include "rules/payment_money.h"
#include "store/box.h"
#include "store/store.h"
#include "store/store_error.h"

namespace {

PaymentNotice fieldsNotice(const QString& what)
{
    return {QStringLiteral("Check that all fields are filled"),
        QStringLiteral("Failed to process %1, please try again").arg(what), ScreenToastKind::warning, 4000};
}

// Turns a failed flush into a notice instead of an exception, because by now the records are
// stored and the flow must still queue its uploads. Empty means the flush went through. Callers
// return the notice beside a basket that is not null, so the payment counts as made.
QCoro::Task<std::optional<PaymentNotice>> flushStore(PaymentSession::Flush flush)
{
    try {
        co_await PaymentSession::syncToDisk(std::move(flush));
    } catch (const std::exception& error) {
        logBlocError(QStringLiteral("Error saving the payment to disk: "), error);
        // The cast gives null for an error that is not a StoreError, so only a full disk gets the
        // advice to free space. Other errors fall through to the general notice below.
        if (const auto* stored = dynamic_cast<const StoreError*>(&error); stored && stored->isDiskFull())
            co_return PaymentNotice {StoreMessages::diskFullTitle,
                QStringLiteral("The payment is complete, but the till's storage is full, so it could not confirm "
                               "that it is safely stored. Free some space on the device (or call support)."),
                ScreenToastKind::error, 10000, true};
        co_return PaymentNotice {QStringLiteral("Payment Not Saved to Disk"),
            QStringLiteral("The payment is complete, but the till could not confirm that it is safely stored. "
                           "Please check the device's storage."),
            ScreenToastKind::error, 10000, true};
    }
    co_return std::nullopt;
}

// A basket of a settlement, filled and numbered before it is stored.
std::shared_ptr<Basket> settlementBasket(BasketStatus status, const QString& kind, qint64 amountCents,
    const QString& note, const std::shared_ptr<Community>& customer, const std::shared_ptr<User>& cashier)
{
    auto basket = std::make_shared<Basket>();
    basket->guid = newGuid();
    basket->id = randomLocalId();
    basket->sguid = guidOr0000(currentSiteOrEmpty()->guid);
    // The cashier of the request wins when it has a guid; without a cashier, or with a blank guid,
    // the current user is recorded.
    basket->cashierGuid = cashier && !isEmptyText(cashier->guid) ? cashier->guid : currentUserOrEmpty()->guid;
    basket->status = qint64(status);
    // All three totals get the same amount, so no tax is split off. completeAccountPayment later
    // reads the balance change back from incl.
    basket->excl = basket->incl = basket->tenderTotal = money::amount(amountCents);
    basket->note = note;
    basket->communityGuid = customer ? customer->guid.value_or(QString()) : QString();
    basket->documentNumber = generateDocNumber(HelperContext(), kind);
    BasketBloc::stampMade(*basket);
    basket->updatedAt = QDateTime::currentDateTime();
    return basket;
}

// Runs from the upload queue, after the flow has returned, so it looks at the basket's state at
// that moment: one that already has a createdAt or is marked synced is not inserted again. The
// shared pointer is taken by value to keep the basket alive while the insert is awaited.
QCoro::Task<void> postSettlementBasket(std::shared_ptr<Basket> basket)
{
    if (!basket->createdAt.isValid() && !basket->isSynced)
        co_await service<BasketBloc>().insertBasketConveyan(basket);
}

void dropBasket(const std::shared_ptr<Basket>& basket)
{
    // The basket may not be in the box, since the throw that led here can come from adding it or
    // from an earlier step. Listeners are told either way.
    if (basket->isInBox())
        basket->delete_();
    service<BasketBloc>().notifyListeners();
}

// Call it inside a try that ends in dropBasket, because adding to the box can throw.
void storeBasket(const std::shared_ptr<Basket>& basket)
{
    service<BasketBloc>().basketBox()->add(basket);
    service<BasketBloc>().notifyListeners();
}

} // namespace

QCoro::Task<SettlementOutcome> completePayout(PayoutRequest request, PaymentSession::Flush flush)
{
    // Only zero is refused. A negative amount passes, as cash going back into the drawer.
    if (request.amountCents == 0)
        co_return SettlementOutcome {nullptr, fieldsNotice(QStringLiteral("Payout"))};
    std::shared_ptr<TenderType> cash;
    // The first method named exactly "Cash" in box order is used. Without one the payout stops
    // here, before a basket exists.
    for (const auto& method : localStore().box(QStringLiteral("tenderTypeBox"))->valuesAs<TenderType>()) {
        if (method->name == QLatin1String("Cash")) {
            cash = method;
            break;
        }
    }
    if (!cash)
        co_return SettlementOutcome {nullptr,
            PaymentNotice {QStringLiteral("No Cash Payment Method"),
                QStringLiteral("A payout is paid in cash, but this till has no cash payment method. Add one in the "
                               "payment method settings, then try again."),
                ScreenToastKind::error}};

    auto basket = settlementBasket(BasketStatus::pettyCash, QStringLiteral("Petty Cash"), request.amountCents,
        request.reason, request.customer, request.cashier);
    // The tender carries the amount with its sign turned: a payout of 5000 cents gives a basket of
    // money::amount(5000) and a tender of minus that, while a request of -2000 gives a positive
    // tender.
    std::shared_ptr<Tender> tender;
    try {
        storeBasket(basket);
        tender = co_await service<TenderBloc>().createAndRetrieveTender(basket->guid.value_or(QString()),
            cash->guid.value_or(QString()), 0, cash->name.value_or(QString()), -money::amount(request.amountCents));
    } catch (...) {
        logBlocError(QStringLiteral("Error saving payout: "), std::current_exception());
        // If creating the tender throws, the basket is already stored, and it must not stay behind
        // without its tender.
        dropBasket(basket);
        co_return SettlementOutcome {nullptr,
            PaymentNotice {QStringLiteral("Payout Not Saved"),
                QStringLiteral("The payout could not be stored on the till. Please try again."),
                ScreenToastKind::error}};
    }
    // The flush comes before the uploads are queued, so the till has tried to secure its own copy
    // before the backend hears of the payout. A failed flush does not hold the uploads back.
    const auto notice = co_await flushStore(flush);
    PaymentWrites& writes = PaymentWrites::instance();
    // The lambdas hold shared pointers by value because they may run after this coroutine has
    // ended and its locals are gone.
    writes.enqueue(QStringLiteral("tender"), [tender] { return service<TenderBloc>().insertTenderConveyan(tender); });
    writes.enqueue(QStringLiteral("payout"), [basket] { return postSettlementBasket(basket); });
    co_return SettlementOutcome {basket, notice};
}

std::vector<std::shared_ptr<TenderType>> accountPaymentMethods()
{
    std::vector<std::shared_ptr<TenderType>> out;
    for (const auto& method : localStore().box(QStringLiteral("tenderTypeBox"))->valuesAs<TenderType>()) {
        // The name must match exactly, and a method without a name is kept, since an absent value
        // never equals "Account".
        if (method->name != QLatin1String("Account"))
            out.push_back(method);
    }
    return out;
}

// The order matters: the card is authorised before anything is stored, then come the balance
// promise, the basket, the tender, the keeping of the promise, the card finalise, the flush and
// the uploads. Until the tender is complete a throw undoes the payment; from the keeping of the
// promise onwards errors are logged and the payment stands.
QCoro::Task<SettlementOutcome> completeAccountPayment(
    AccountPaymentRequest request, std::shared_ptr<CardPaymentSteps> card, PaymentSession::Flush flush)
{
    const QString what = QStringLiteral("Customer Account Payment");
    // A missing method, a missing customer and a zero amount share one notice; a negative amount
    // gets its own below.
    if (!request.method || request.amountCents == 0 || !request.customer)
        co_return SettlementOutcome {nullptr, fieldsNotice(what)};
    if (request.amountCents < 0)
        co_return SettlementOutcome {nullptr,
            PaymentNotice {QStringLiteral("Invalid Amount"),
                QStringLiteral("An account payment must be more than 0.00."), ScreenToastKind::warning, 4000}};

    const bool isCard = request.method->name == QLatin1String("PAX");
    // Stays empty for payments without a card. Later steps test it to decide whether there is an
    // approval to write on the tender, reverse or finalise.
    std::optional<CardPaymentSteps::Reply> reply;
    if (isCard) {
        if (!card || !card->isConfigured())
            co_return SettlementOutcome {nullptr,
                PaymentNotice {QStringLiteral("Card Payment Unavailable"),
                    QStringLiteral("The card terminal cannot take this payment now. Please choose another payment "
                                   "method.")}};
        try {
            reply = co_await card->authorise(money::cardAmountText(request.amountCents));
        } catch (...) {
            // Nothing has been stored or promised yet, so there is nothing to undo on the till.
            logBlocError(QStringLiteral("Error generating customer payment tender: "), std::current_exception());
            co_return SettlementOutcome {nullptr,
                PaymentNotice {QStringLiteral("Error"),
                    QStringLiteral("Failed to process %1, please try again").arg(what), ScreenToastKind::warning,
                    4000}};
        }
        if (!reply->approved) {
            // The basket stays null, which tells the caller nothing was stored; the declined
            // fields carry what the slip needs.
            SettlementOutcome declined {nullptr,
                PaymentNotice {QStringLiteral("Payment Failed"),
                    cardReplyField(reply->xml, QStringLiteral("ResponseCode")) + QStringLiteral(" - ")
                        + cardReplyField(reply->xml, QStringLiteral("ResponseDesc")),
                    ScreenToastKind::error, 10000, true}};
            // Never stored: the slip and the document of the failed payment read it as it was asked.
            declined.declinedBasket = settlementBasket(BasketStatus::accountPayment, QStringLiteral("Account Payment"),
                request.amountCents, request.reference, request.customer, request.cashier);
            // A plain local value that is never given to a box; the basket guid ties it to the
            // declined basket.
            Tender tender;
            tender.title = request.method->name;
            tender.amount = money::amount(request.amountCents);
            tender.basketGuid = declined.declinedBasket->guid;
            applyCardReply(tender, reply->xml);
            declined.declinedTender = tender;
            declined.declinedAmountCents = money::cardAmountText(request.amountCents);
            co_return declined;
        }
    }

    auto basket = settlementBasket(BasketStatus::accountPayment, QStringLiteral("Account Payment"), request.amountCents,
        request.reference, request.customer, request.cashier);
    auto customer = request.customer;
    CommunityBloc& communities = service<CommunityBloc>();
    // Promise, withdrawal and keeping all find the same balance change by this guid, so it must
    // not change during the flow.
    const QString basketGuid = basket->guid.value_or(QString());
    std::shared_ptr<Tender> tender;
    // The undo has to await the card reversal, and C++ allows no co_await inside a catch handler,
    // so the handler only sets this flag.
    bool failed = false;
    bool promised = false;
    try {
        // Promised before the payment is stored, owed once it is: a till stopped in between finds
        // the promise and keeps it only when the payment stands.
        communities.promiseBalanceChange(*customer, -money::cents(basket->incl), basketGuid, BalanceChange::payment);
        // Set only after the promise call returned, so a promise that threw is not withdrawn. A
        // payment of 5000 cents promises a change of -5000.
        promised = true;
        storeBasket(basket);
        tender = co_await service<TenderBloc>().createAndRetrieveTender(basket->guid.value_or(QString()),
            request.method->guid.value_or(QString()), int(request.method->category.value_or(0)),
            request.method->name.value_or(QString()), money::amount(request.amountCents));
        // The approval is written onto the tender after its creation, hence the second save. It is
        // inside the try so that a failed save also reverses the card.
        if (reply) {
            applyCardApproval(*tender, *reply);
            tender->save();
        }
    } catch (...) {
        logBlocError(QStringLiteral("Error generating customer payment tender: "), std::current_exception());
        failed = true;
    }
    if (failed) {
        // The approval's Reverse is stored before the payment's records go; without it the card
        // tender stays as the record of the approval, and the next start reverses it.
        bool reversed = !reply;
        // Without a card there is nothing to reverse and reversed is already true. For an approved
        // card it becomes true only when reverseApproval returns without throwing.
        if (reply) {
            try {
                co_await card->reverseApproval(reply->rrn);
                reversed = true;
            } catch (...) {
                logBlocError(QStringLiteral("Error storing the card reversal: "), std::current_exception());
            }
        }
        try {
            // The balance moves only once the payment is stored whole.
            if (promised)
                communities.withdrawBalancePromise(basketGuid, BalanceChange::payment);
            if (tender && tender->isInBox() && reversed)
                tender->delete_();
            // The basket stays only beside a stored tender whose approval could not be reversed.
            // With the reversal done, or with no tender in the box, it goes.
            if (reversed || !tender || !tender->isInBox())
                dropBasket(basket);
        } catch (...) {
            logBlocError(QStringLiteral("Error removing the customer payment: "), std::current_exception());
        }
        co_return SettlementOutcome {nullptr,
            PaymentNotice {QStringLiteral("Error"), QStringLiteral("Failed to process %1, please try again").arg(what),
                ScreenToastKind::warning, 4000}};
    }

    try {
        communities.keepBalancePromise(customer, basketGuid, BalanceChange::payment);
    } catch (...) {
        // The payment stands: the upload pass keeps its promise by it.
        logBlocError(QStringLiteral("Error keeping the customer balance: "), std::current_exception());
        communities.leaveBalancePromise(basketGuid, BalanceChange::payment);
    }

    // The approval is confirmed on the disk before anything goes to the backend.
    if (reply) {
        // A failed finalise is only logged: the payment is already stored, so the flow goes on to
        // flush and upload.
        try {
            co_await card->finalise();
        } catch (...) {
            logBlocError(QStringLiteral("Error storing the card finalise: "), std::current_exception());
        }
    }
    const auto notice = co_await flushStore(flush);

    PaymentWrites& writes = PaymentWrites::instance();
    writes.enqueue(QStringLiteral("tender"), [tender] { return service<TenderBloc>().insertTenderConveyan(tender); });
    // Queued after the promise was handled above, so the customer record is sent with the balance
    // as that step left it.
    writes.enqueue(QStringLiteral("customer balance"),
        [customer] { return service<CommunityBloc>().updateCustomerConveyan(customer); });
    writes.enqueue(QStringLiteral("account payment"), [basket] { return postSettlementBasket(basket); });
    co_return SettlementOutcome {basket, notice};
}
