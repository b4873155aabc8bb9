#include "flows/payments/payment_session.h"

#include "blocs/basket_bloc.h"
#include "blocs/community_bloc.h"
#include "blocs/document_numbers.h"
#include "blocs/general_setting_bloc.h"
#include "blocs/local_config_bloc.h"
#include "blocs/owner_guard.h"
#include "blocs/payment_writes.h"
#include "blocs/service_registry.h"
#include "blocs/tender_bloc.h"
#include "blocs/vuvez_bloc.h"
#include "blocs/vuvez_saf_block.h"
#include "flows/card_terminal/vuvez_payment_steps.h"
#include "models/advise.h"
#include "models/basket_line.h"
#include "models/tender_type_enum.h"
#include "platform/halt_point.h"
#include "rules/payment_money.h"
#include "store/box.h"
#include "store/build_behind.h"
#include "store/store.h"
#include "store/store_error.h"

#include <QElapsedTimer>
#include <QHash>
#include <QLoggingCategory>
#include <QMap>
#include <QPointer>
#include <qcoro/qcorotimer.h>
#include <stdexcept>

namespace {

// The baskets whose payment is open, by guid (a count: a screen may open while the last one closes).
QHash<QString, int>& payingBaskets()
{
    static QHash<QString, int> paying;
    return paying;
}

const QString kAccount = QStringLiteral("Account");
const QString kPax = QStringLiteral("PAX");

Box* sessionBoxNamed(const char* name)
{
    return localStore().box(QString::fromLatin1(name));
}

bool named(const std::shared_ptr<TenderType>& method, const QString& name)
{
    return method && method->name == name;
}

void copyCardFields(Tender& to, const Tender& from)
{
    VUVEZPaymentSteps::copyCardFields(to, from);
}

qint64 categoryOf(const TenderType& method)
{
    return method.category.value_or(0);
}

void saveIfStored(StoreObject& record)
{
    if (record.isInBox())
        record.save();
}

// The basket and its lines to the backend, each write awaited in turn; nothing when the backend
// has this version already or the basket has no lines.
QCoro::Task<void> postBasket(std::shared_ptr<Basket> basket)
{
    BasketBloc& baskets = service<BasketBloc>();
    // The till may close (a restart, a sign-out) between two of these writes: the service goes,
    // and the upload pass of the next start sends the rest.
    const OwnerGuard alive(&baskets);
    const auto lines = baskets.linesOf(*basket);
    if (basket->isSynced || lines.empty())
        co_return;
    if (!basket->createdAt.isValid()) {
        for (const auto& line : lines) {
            if (!line->createdAt.isValid() && !line->isSynced)
                co_await baskets.insertBasketLineWBasketConveyan(line, basket);
            if (!alive)
                co_return;
        }
        // The upload pass may have sent the sale while its lines went: then it is the backend's
        // already, and a second insert would make a second sale there.
        if (!basket->createdAt.isValid())
            co_await baskets.insertBasketConveyan(basket);
        else if (!basket->isSynced)
            co_await baskets.updateBasketWithCreatedAtConveyan(basket);
        co_return;
    }
    for (const auto& line : lines) {
        if (line->isSynced)
            continue;
        if (line->createdAt.isValid())
            co_await baskets.updateBasketLineWBasketConveyan(line, basket);
        else
            co_await baskets.insertBasketLineWBasketConveyan(line, basket);
        if (!alive)
            co_return;
    }
    co_await baskets.updateBasketWithCreatedAtConveyan(basket);
}

} // namespace

qint64 saleChangeCents(qint64 dueCents, qint64 amountCents)
{
    return std::max<qint64>(amountCents - std::max<qint64>(dueCents, 0), 0);
}

void applyCardReply(Tender& tender, const QString& xml)
{
    VUVEZPaymentSteps::fillCardFields(tender, xml);
}

void applyCardApproval(Tender& tender, const CardPaymentSteps::Reply& reply)
{
    applyCardReply(tender, reply.xml);
    if (isEmptyText(tender.rrn) && !reply.rrn.isEmpty())
        tender.rrn = reply.rrn;
}

PaymentSession::PaymentSession(
    std::shared_ptr<Basket> basket, PaymentFigures figures, std::unique_ptr<CardPaymentSteps> card, QObject* parent)
    : QObject(parent)
    , m_basket(std::move(basket))
    , m_figures(figures)
    , m_card(card ? std::move(card) : std::make_unique<CardPaymentSteps>())
{
    if (!isEmptyText(m_basket->communityGuid))
        m_customer = service<CommunityBloc>().communityByGuid(*m_basket->communityGuid);
    const bool withoutAccount = m_customer && m_customer->type == QLatin1String("2");
    for (const auto& method : sessionBoxNamed("tenderTypeBox")->valuesAs<TenderType>()) {
        if (!(withoutAccount && named(method, kAccount)))
            m_tenderTypes.push_back(method);
    }
    m_basket->tenderTotal = m_figures.total;
    m_payingGuid = m_basket->guid.value_or(QString());
    // A payment the till stopped in is finished from where it stood: the tenders it kept (the cash
    // taken; a card it reversed is void) are paid already, and an account part is still to book.
    for (const auto& tender : service<TenderBloc>().standingTendersOf(m_payingGuid)) {
        m_totalPaidCents += money::cents(tender->amount);
        if (tender->title == kAccount)
            m_pendingAccountCents += money::cents(tender->amount);
    }
    ++payingBaskets()[m_payingGuid];
}

bool PaymentSession::isPaying(const QString& basketGuid)
{
    return payingBaskets().value(basketGuid) > 0;
}

PaymentSession::~PaymentSession()
{
    if (--payingBaskets()[m_payingGuid] <= 0)
        payingBaskets().remove(m_payingGuid);
    *m_alive = false;
}

bool PaymentSession::isRefund() const
{
    return money::cents(m_figures.subtotal) <= 0;
}

qint64 PaymentSession::totalCents() const
{
    return money::cents(m_figures.total);
}

bool PaymentSession::isChosen(const std::shared_ptr<TenderType>& method) const
{
    return std::any_of(m_chosen.begin(), m_chosen.end(), [&](const Chosen& c) { return c.method == method; });
}

bool PaymentSession::hasAccountMethod() const
{
    return std::any_of(m_chosen.begin(), m_chosen.end(), [](const Chosen& c) { return named(c.method, kAccount); });
}

void PaymentSession::toggle(const std::shared_ptr<TenderType>& method)
{
    if (isChosen(method))
        remove(method);
    else
        add(method);
}

void PaymentSession::add(const std::shared_ptr<TenderType>& method)
{
    // While a completion runs the methods and amounts it is booking stay as they are.
    if (m_isLoading || !method || isChosen(method))
        return;
    // What is still due, never past 0: a sale is offered no negative amount, a refund no positive one.
    const qint64 due = totalCents() - enteredCents() - m_totalPaidCents;
    const qint64 start = isRefund() ? std::min<qint64>(due, 0) : std::max<qint64>(due, 0);
    m_chosen.push_back({method, money::text(start)});
    recalculate();
}

void PaymentSession::remove(const std::shared_ptr<TenderType>& method)
{
    if (m_isLoading)
        return;
    std::erase_if(m_chosen, [&](const Chosen& c) { return c.method == method; });
    recalculate();
}

void PaymentSession::setAmountText(const std::shared_ptr<TenderType>& method, const QString& text)
{
    if (m_isLoading)
        return;
    for (Chosen& chosen : m_chosen) {
        if (chosen.method == method && chosen.amountText != text) {
            chosen.amountText = text;
            recalculate();
            return;
        }
    }
}

void PaymentSession::recalculate()
{
    m_basket->tenderTotal = money::amount(enteredCents());
    emit changed();
}

void PaymentSession::selectCustomer(const QString& guid)
{
    if (m_isLoading)
        return;
    auto customer = service<CommunityBloc>().communityByGuid(guid);
    if (!customer)
        return;
    m_customer = customer;
    m_basket->communityGuid = guid;
    saveIfStored(*m_basket);
    emit changed();
}

void PaymentSession::clearCustomer()
{
    if (m_isLoading)
        return;
    m_customer.reset();
    m_basket->communityGuid = QString();
    saveIfStored(*m_basket);
    emit changed();
}

void PaymentSession::setCashier(const QString& userGuid)
{
    m_basket->cashierGuid = userGuid;
    saveIfStored(*m_basket);
    emit changed();
}

qint64 PaymentSession::amountCents(const Chosen& chosen) const
{
    return money::parseCents(chosen.amountText);
}

qint64 PaymentSession::enteredCents() const
{
    qint64 sum = 0;
    for (const Chosen& chosen : m_chosen)
        sum += amountCents(chosen);
    return sum;
}

qint64 PaymentSession::sumOf(const QString& methodName) const
{
    qint64 sum = 0;
    for (const Chosen& chosen : m_chosen) {
        if (named(chosen.method, methodName))
            sum += amountCents(chosen);
    }
    return sum;
}

bool PaymentSession::covers(qint64 paidCents) const
{
    // A refund's amounts are negative: it is covered when what it pays out reaches its total.
    return isRefund() ? -paidCents >= -totalCents() : paidCents >= totalCents();
}

qint64 PaymentSession::changeCents() const
{
    // What a refund pays out goes where it was typed; what it leaves stays outstanding.
    if (isRefund())
        return 0;
    qint64 paid = m_totalPaidCents;
    qint64 change = 0;
    for (const Chosen& chosen : m_chosen) {
        const qint64 amount = amountCents(chosen);
        change += saleChangeCents(totalCents() - paid, amount);
        paid += amount;
    }
    return change;
}

qint64 PaymentSession::outstandingCents() const
{
    return totalCents() - m_totalPaidCents;
}

QString PaymentSession::mainButtonText() const
{
    const qint64 entered = enteredCents();
    const qint64 outstanding = outstandingCents();
    // A refund past its total is refused, so it is never offered as complete.
    if (covers(m_totalPaidCents + entered) && !(isRefund() && entered < outstanding))
        return isRefund() ? QStringLiteral("Complete Refund") : QStringLiteral("Complete Sale");
    return QStringLiteral("%1 %2 of %3")
        .arg(isRefund() ? QStringLiteral("Refund") : QStringLiteral("Pay"), money::text(entered),
            money::text(outstanding));
}

std::vector<std::shared_ptr<Tender>> PaymentSession::paidTenders() const
{
    return service<TenderBloc>().standingTendersOf(m_basket->guid.value_or(QString()));
}

std::shared_ptr<TenderType> PaymentSession::cashMethod() const
{
    // The method the "Change" tender goes on, as the tender service finds it.
    for (const auto& method : sessionBoxNamed("tenderTypeBox")->valuesAs<TenderType>()) {
        if (categoryOf(*method) == TenderTypeEnumExtension::value(TenderTypeEnum::cash))
            return method->guid ? method : nullptr;
    }
    return nullptr;
}

std::optional<PaymentNotice> PaymentSession::check() const
{
    if (!m_basket->tenderTotal || !m_basket->incl)
        return PaymentNotice {
            QStringLiteral("Error Processing Transaction"), QStringLiteral("Something went wrong, please try again.")};
    // The tenders kept from a stopped payment may cover the sale: it completes with nothing more.
    const bool paidAlready = m_totalPaidCents != 0 && covers(m_totalPaidCents);
    if (m_chosen.empty() && !paidAlready)
        return PaymentNotice {QStringLiteral("No Payment Method Selected"),
            QStringLiteral("Please select a Payment Method to complete the transaction.")};

    const bool cardChosen
        = std::any_of(m_chosen.begin(), m_chosen.end(), [](const Chosen& c) { return named(c.method, kPax); });
    if (cardChosen && !m_card->isConfigured())
        return PaymentNotice {QStringLiteral("Card Payment Unavailable"),
            QStringLiteral("The card terminal is not set up on this till. Please choose another payment method.")};
    // The card over-tender check: a card sale gives no change, a card refund no more than is due back.
    const qint64 card = sumOf(kPax);
    if (auto refusal = VUVEZPaymentSteps::overTenderCheck(totalCents(), m_totalPaidCents, card))
        return PaymentNotice {refusal->title, refusal->message, ScreenToastKind::error, refusal->durationMs};
    for (const Chosen& chosen : m_chosen) {
        if (named(chosen.method, kPax) && amountCents(chosen) == 0)
            return PaymentNotice {QStringLiteral("Invalid Card Amount"),
                QStringLiteral("The card amount must not be 0.00. Please enter the amount for the card terminal.")};
    }

    for (const Chosen& chosen : m_chosen) {
        // A text that is no amount is never taken as 0.00.
        bool readable = true;
        money::parseCents(chosen.amountText, &readable);
        if (!readable && !chosen.amountText.trimmed().isEmpty())
            return PaymentNotice {QStringLiteral("Invalid Payment Amount"),
                QStringLiteral("\"%1\" on %2 is not an amount a till takes. Please correct the amount.")
                    .arg(chosen.amountText.trimmed(), chosen.method->name.value_or(QStringLiteral("Unknown Method"))),
                ScreenToastKind::error};
    }
    for (const Chosen& chosen : m_chosen) {
        const qint64 amount = amountCents(chosen);
        if (!isRefund() && amount < 0)
            return PaymentNotice {QStringLiteral("Invalid Payment Amount"),
                QStringLiteral("A sale takes no negative amounts (%1 on %2). Please correct the amount.")
                    .arg(money::text(amount), chosen.method->name.value_or(QStringLiteral("Unknown Method"))),
                ScreenToastKind::error};
        if (isRefund() && amount > 0)
            return PaymentNotice {QStringLiteral("Invalid Refund Amount"),
                QStringLiteral("A refund is paid out as a negative amount. Please correct the amount.")};
    }

    const qint64 entered = enteredCents();
    const qint64 outstanding = outstandingCents();
    if (isRefund() && entered < outstanding)
        return PaymentNotice {QStringLiteral("Refund Exceeds Total"),
            QStringLiteral("The amount entered (%1) is more than the refund due (%2). Please reduce the amount.")
                .arg(money::text(entered), money::text(outstanding)),
            ScreenToastKind::error};

    const qint64 account = sumOf(kAccount);
    if (hasAccountMethod() || m_pendingAccountCents != 0) {
        if (!m_customer)
            return PaymentNotice {QStringLiteral("No Customer Selected"),
                QStringLiteral("Please select a customer for account payment.")};
        const bool limited = money::cents(m_customer->dailyLimit) == 100;
        if (limited
            && money::cents(m_customer->currentBalance) + m_pendingAccountCents + account
                > money::cents(m_customer->creditLimit))
            return PaymentNotice {QStringLiteral("Credit Limit Exceeded"),
                QStringLiteral("Transaction exceeds the customer's credit limit.")};
    }
    return std::nullopt;
}

void PaymentSession::setLoading(bool loading)
{
    m_isLoading = loading;
    emit changed();
}

QCoro::Task<PaymentSession::Outcome> PaymentSession::complete()
{
    if (m_isLoading)
        co_return Outcome {};
    setLoading(true);
    if (auto notice = check()) {
        setLoading(false);
        co_return Outcome {Result::refused, notice};
    }

    // Change is booked on the cash method: without one, stop before anything is stored.
    if (changeCents() > 0 && !cashMethod()) {
        setLoading(false);
        co_return Outcome {Result::failed,
            PaymentNotice {QStringLiteral("No Cash Payment Method"),
                QStringLiteral("Change is due, but this till has no cash payment method. Add one in the payment "
                               "method settings, then try again."),
                ScreenToastKind::error}};
    }

    const std::shared_ptr<bool> alive = m_alive;
    std::optional<CardPaymentSteps::Reply> reply;
    const Chosen* card = nullptr;
    for (const Chosen& chosen : m_chosen) {
        if (named(chosen.method, kPax))
            card = &chosen;
    }
    // The checks refused a card amount of 0: a chosen card is always authorised first.
    if (card) {
        const QString amountText = money::cardAmountText(amountCents(*card));
        try {
            reply = co_await m_card->authorise(amountText);
        } catch (...) {
            if (!*alive)
                co_return Outcome {};
            logBlocError(QStringLiteral("An error occurred saving to the cloud: "), std::current_exception());
            setLoading(false);
            co_return Outcome {Result::failed,
                PaymentNotice {QStringLiteral("Payment Failed"), errorText(std::current_exception()),
                    ScreenToastKind::error, 10000, true}};
        }
        if (!*alive)
            co_return Outcome {};
        const QString code = cardReplyField(reply->xml, QStringLiteral("ResponseCode"));
        const QString description = cardReplyField(reply->xml, QStringLiteral("ResponseDesc"));
        qCDebug(lcBlocs).noquote() << QStringLiteral("ResponseCode: %1").arg(code);
        if (!reply->approved) {
            setLoading(false);
            co_return Outcome {Result::declined,
                PaymentNotice {amountText.startsWith(QLatin1Char('-')) ? QStringLiteral("Refund Failed")
                                                                       : QStringLiteral("Payment Failed"),
                    code + QStringLiteral(" - ") + description, ScreenToastKind::error, 10000, true},
                reply->xml, amountText};
        }
        m_cardApproved = true;
    }

    TenderBloc& tenders = service<TenderBloc>();
    const QString basketGuid = m_basket->guid.value_or(QString());
    std::vector<std::shared_ptr<Tender>> made;
    // What a failed completion puts back.
    const BasketFields basketBefore = *m_basket;
    bool balancePromised = false;
    const qint64 account = sumOf(kAccount);
    const qint64 entered = enteredCents();
    bool completed = false;
    std::shared_ptr<Community> customer;
    std::exception_ptr failure;
    qint64 paid = m_totalPaidCents;
    try {
        for (const Chosen& chosen : m_chosen) {
            const qint64 amount = amountCents(chosen);
            // A card tender is made only from this completion's approval.
            const bool isCard = named(chosen.method, kPax);
            if (isCard && (&chosen != card || !reply || !reply->approved))
                throw std::logic_error("A card tender without a card approval.");
            auto tender = co_await tenders.createAndRetrieveTender(basketGuid, chosen.method->guid.value_or(QString()),
                int(categoryOf(*chosen.method)), chosen.method->name.value_or(QString()), money::amount(amount));
            made.push_back(tender);
            halt_point::pass("sale tender stored");
            const qint64 change = isRefund() ? 0 : saleChangeCents(totalCents() - paid, amount);
            if (change > 0) {
                made.push_back(co_await tenders.createAndRetrieveChangeTender(basketGuid, money::amount(change)));
                halt_point::pass("sale change stored");
            }
            if (isCard) {
                applyCardApproval(*tender, *reply);
                saveIfStored(*tender);
            }
            paid += amount;
        }
        if (covers(m_totalPaidCents + entered)) {
            const qint64 booked = m_pendingAccountCents + account;
            customer = booked != 0 ? m_customer : nullptr;
            // Promised before the sale is stored, owed once it is: a till stopped in between
            // finds the promise and keeps it only when the sale stands.
            if (customer) {
                service<CommunityBloc>().promiseBalanceChange(*customer, booked, basketGuid, BalanceChange::sale);
                balancePromised = true;
            }
            m_basket->tenderTotal = money::amount(m_totalPaidCents + entered);
            completeSale();
            halt_point::pass("sale stored");
            completed = true;
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (completed && !failure && customer)
        keepAccountBalance(basketGuid);
    if (failure) {
        logBlocError(QStringLiteral("Error saving payment: "), failure);
        // Only this completion's approval: an earlier partial card payment keeps its tender. Its
        // Reverse is stored before anything of the completion is taken back.
        bool reversed = true;
        if (reply && reply->approved) {
            qCDebug(lcBlocs).noquote() << QStringLiteral("Sending Reversal!!!!");
            try {
                co_await m_card->reverseApproval(reply->rrn);
            } catch (...) {
                reversed = false;
                logBlocError(QStringLiteral("Error storing the card reversal: "), std::current_exception());
            }
            if (!*alive)
                co_return Outcome {};
        }
        rollBack(made, basketBefore, balancePromised, reversed);
        setLoading(false);
        if (isDiskFull(failure))
            co_return Outcome {Result::failed,
                PaymentNotice {StoreMessages::diskFullTitle,
                    QStringLiteral("This payment could not be stored: the till's storage is full. Nothing was charged "
                                   "to the sale. Free some space on the device (or call support), then try again."),
                    ScreenToastKind::error}};
        co_return Outcome {Result::failed,
            PaymentNotice {QStringLiteral("Payment Not Saved"),
                QStringLiteral("This payment could not be stored on the till. Nothing was charged to the sale; "
                               "please try again."),
                ScreenToastKind::error}};
    }

    m_totalPaidCents += entered;
    m_basket->tenderTotal = money::amount(m_totalPaidCents);

    if (completed) {
        // The card approvals are confirmed, on the disk, before anything goes to the backend.
        if (m_cardApproved && m_card->isConfigured()) {
            try {
                co_await m_card->finalise();
            } catch (...) {
                // Still held: the next start sends the Final of a completed sale.
                logBlocError(QStringLiteral("Error storing the card finalise: "), std::current_exception());
            }
            if (!*alive)
                co_return Outcome {};
            halt_point::pass("sale card finalised");
        }
        // The till stays live while the disk confirms the sale, so a slow storage card is no stall.
        // The sale's writes are queued even when the payment screen has closed meanwhile: the sale
        // is stored and owed to the backend either way.
        const std::shared_ptr<Basket> sold = m_basket;
        std::optional<PaymentNotice> notice = co_await flushStore();
        halt_point::pass("sale flushed");
        queueTenderPosts(made);
        queueSaleWrites(sold, customer);
        halt_point::pass("sale writes queued");
        if (!*alive)
            co_return Outcome {};
        setLoading(false);
        co_return Outcome {Result::completed, notice};
    }

    queueTenderPosts(made);
    m_pendingAccountCents += account;
    const PaymentNotice notice {QStringLiteral("Payment Success"),
        QStringLiteral("%1 processed successfully, %2 is still outstanding. Please continue with another payment "
                       "method to complete the sale.")
            .arg(money::text(m_totalPaidCents), money::text(outstandingCents())),
        ScreenToastKind::success};
    m_chosen.clear();
    recalculate();
    halt_point::pass("sale partly paid");
    setLoading(false);
    co_return Outcome {Result::partial, notice};
}

void PaymentSession::rollBack(const std::vector<std::shared_ptr<Tender>>& made, const BasketFields& basketBefore,
    bool balancePromised, bool cardReversed)
{
    // The balance moves only once the sale is stored: a completion taken back owes nothing.
    if (balancePromised) {
        try {
            service<CommunityBloc>().withdrawBalancePromise(m_basket->guid.value_or(QString()), BalanceChange::sale);
        } catch (...) {
            logBlocError(QStringLiteral("Error restoring the customer balance: "), std::current_exception());
            service<CommunityBloc>().leaveBalancePromise(m_basket->guid.value_or(QString()), BalanceChange::sale);
        }
    }
    try {
        static_cast<BasketFields&>(*m_basket) = basketBefore;
        m_basket->tenderTotal = money::amount(enteredCents());
        saveIfStored(*m_basket);
    } catch (...) {
        logBlocError(QStringLiteral("Error restoring the basket: "), std::current_exception());
    }
    // A card tender whose Reverse could not be stored stays as the record of the approval: the next
    // start reverses it.
    for (const auto& tender : made) {
        if (!cardReversed && tender->title == kPax)
            continue;
        try {
            if (tender->isInBox())
                tender->delete_();
        } catch (...) {
            logBlocError(QStringLiteral("Error removing a tender: "), std::current_exception());
        }
    }
    service<BasketBloc>().notifyListeners();
}

void PaymentSession::keepAccountBalance(const QString& basketGuid)
{
    CommunityBloc& communities = service<CommunityBloc>();
    try {
        communities.keepBalancePromise(m_customer, basketGuid, BalanceChange::sale);
    } catch (...) {
        // The sale stands: the upload pass keeps its promise by it.
        logBlocError(QStringLiteral("Error keeping the customer balance: "), std::current_exception());
        communities.leaveBalancePromise(basketGuid, BalanceChange::sale);
    }
}

void PaymentSession::completeSale()
{
    Basket& basket = *m_basket;
    basket.excl = m_figures.subtotal;
    basket.discount = m_figures.discountTotal;
    basket.tip = m_figures.tip;
    basket.vat = m_figures.vat;
    basket.incl = m_figures.total;
    basket.tenderChange = money::amount(money::cents(basket.incl) - money::cents(basket.tenderTotal));
    // Numbered before it turns into a sale: the basket is in the box and would count itself.
    basket.documentNumber = generateDocNumber(HelperContext(), QStringLiteral("Sale"));
    basket.status = qint64(BasketStatus::sale);
    BasketBloc::stampMade(basket);
    basket.updatedAt = QDateTime::currentDateTime();
    basket.isSynced = false;
    basket.isUploaded = false;
    saveIfStored(basket);
    service<BasketBloc>().notifyListeners();
}

QCoro::Task<void> PaymentSession::syncToDisk(Flush flush)
{
    if (flush)
        flush();
    else
        co_await localStore().flushed();
}

QCoro::Task<std::optional<PaymentNotice>> PaymentSession::flushStore()
{
    try {
        co_await syncToDisk(m_flush);
    } catch (const std::exception& error) {
        logBlocError(QStringLiteral("Error saving the sale to disk: "), error);
        co_return PaymentNotice {QStringLiteral("Sale Not Saved to Disk"),
            QStringLiteral("The sale is complete, but the till could not confirm that it is safely stored. Please "
                           "check the device's storage before the next sale."),
            ScreenToastKind::error, 10000, true};
    }
    co_return std::nullopt;
}

void PaymentSession::queueTenderPosts(const std::vector<std::shared_ptr<Tender>>& tenders)
{
    for (const auto& tender : tenders) {
        PaymentWrites::instance().enqueue(
            QStringLiteral("tender"), [tender] { return service<TenderBloc>().insertTenderConveyan(tender); });
    }
}

void PaymentSession::queueSaleWrites(std::shared_ptr<Basket> basket, std::shared_ptr<Community> customer)
{
    PaymentWrites& writes = PaymentWrites::instance();
    if (customer) {
        writes.enqueue(QStringLiteral("customer balance"),
            [customer] { return service<CommunityBloc>().updateCustomerConveyan(customer); });
    }
    writes.enqueue(QStringLiteral("sale"), [basket] { return postBasket(basket); });
}

QCoro::Task<PaymentSession::Leaving> PaymentSession::leave()
{
    if (m_isLoading)
        co_return Leaving::refused;
    PaymentWrites& writes = PaymentWrites::instance();
    if (m_totalPaidCents != 0 && m_card->isConfigured()) {
        // The Reverse advices are on the disk before any tender is negated: a till that stops in
        // between still has every approval reversed, once.
        const std::shared_ptr<bool> alive = m_alive;
        setLoading(true);
        try {
            co_await m_card->reverse();
        } catch (...) {
            logBlocError(QStringLiteral("Error storing the card reversal: "), std::current_exception());
            if (*alive)
                setLoading(false);
            co_return Leaving::refused;
        }
        if (!*alive)
            co_return Leaving::refused;
        halt_point::pass("leave card reversed");
        const auto tenders = paidTenders();
        TenderBloc& tenderBloc = service<TenderBloc>();
        std::vector<std::shared_ptr<Tender>> reversals;
        std::exception_ptr failure;
        try {
            m_basket->status = qint64(BasketStatus::open);
            saveIfStored(*m_basket);
            for (const auto& tender : tenders) {
                qCDebug(lcBlocs).noquote()
                    << QStringLiteral("Create reverse tender: %1 - %2 - %3")
                           .arg(tender->title.value_or(QString()), tender->tenderTypeGuid.value_or(QString()),
                               money::text(money::cents(tender->amount)));
                // The exact negation of the tender, "Change" tenders included; a reversal never makes change.
                auto reversal = co_await tenderBloc.createAndRetrieveTender(m_basket->guid.value_or(QString()),
                    tender->tenderTypeGuid.value_or(QString()), tender->category.value_or(QStringLiteral("0")).toInt(),
                    tender->title.value_or(QString()), -money::amount(money::cents(tender->amount)));
                if (tender->title == kPax) {
                    copyCardFields(*reversal, *tender);
                    saveIfStored(*reversal);
                    qCDebug(lcBlocs).noquote()
                        << QStringLiteral("Generate new Reversal Tender: %1 %2")
                               .arg(reversal->resCode.value_or(QString()), reversal->rrn.value_or(QString()));
                }
                reversals.push_back(reversal);
                halt_point::pass("leave tender negated");
            }
        } catch (...) {
            failure = std::current_exception();
        }
        if (!*alive)
            co_return Leaving::reversed;
        // The approvals are reversed already: the screen closes on a cancelled payment, whose
        // "Done" (or the next start) settles what could not be negated here.
        if (failure)
            logBlocError(QStringLiteral("Error saving the reversal tenders: "), failure);
        m_totalPaidCents = 0;
        m_basket->tenderTotal = 0.0;
        queueTenderPosts(reversals);
        setLoading(false);
        co_return Leaving::reversed;
    }
    // A void approval and its reversal that "Done" kept stay as they are.
    for (const auto& tender : paidTenders()) {
        service<TenderBloc>().markRemoved(tender);
        writes.enqueue(
            QStringLiteral("tender delete"), [tender] { return service<TenderBloc>().deleteTenderConveyan(tender); });
    }
    m_totalPaidCents = 0;
    m_basket->status = qint64(BasketStatus::open);
    saveIfStored(*m_basket);
    service<BasketBloc>().notifyListeners();
    co_return Leaving::closed;
}

namespace {

// The card tender stays as the record of what the terminal did, void here and at the backend; one
// the backend never had is inserted as void.
void voidCardTender(const std::shared_ptr<Tender>& tender, const QDateTime& at)
{
    tender->deletedAt = at;
    tender->isSynced = false;
    tender->isUploaded = false;
    saveIfStored(*tender);
    // Queued behind the tender's own POST, and sent as an update once the backend has it.
    PaymentWrites::instance().enqueue(
        QStringLiteral("tender void"), [tender] { return service<TenderBloc>().updateTenderConveyan(tender); });
}

int settleTendersOf(const QString& basketGuid, QStringList* cancelled = nullptr)
{
    int deleted = 0;
    const QDateTime now = QDateTime::currentDateTime();
    for (const auto& tender : service<TenderBloc>().tendersOf(basketGuid)) {
        // Void already: the record of what the terminal did stays as it is.
        if (tender->deletedAt.isValid())
            continue;
        if (tender->title == kPax) {
            voidCardTender(tender, now);
            continue;
        }
        service<TenderBloc>().markRemoved(tender);
        ++deleted;
        if (cancelled)
            cancelled->append(QStringLiteral("%1 %2").arg(
                tender->title.value_or(QStringLiteral("Tender")), money::text(money::cents(tender->amount))));
        PaymentWrites::instance().enqueue(
            QStringLiteral("tender delete"), [tender] { return service<TenderBloc>().deleteTenderConveyan(tender); });
    }
    return deleted;
}

// A completed sale or account payment holds a standing card tender of that RRN.
bool approvalWasSold(const QString& rrn)
{
    if (rrn.isEmpty())
        return false;
    // An approval and its reversal on one sale book nothing of it.
    BasketBloc& baskets = service<BasketBloc>();
    qint64 booked = 0;
    for (const auto& tender : service<TenderBloc>().tendersWithRrn(rrn)) {
        if (tender->rrn != rrn || tender->deletedAt.isValid() || tender->title != kPax)
            continue;
        const auto basket = baskets.basketByGuid(tender->basketGuid);
        if (basket && !basket->deletedAt.isValid()
            && (basket->status == BasketStatus::sale || basket->status == BasketStatus::accountPayment))
            booked += money::cents(tender->amount);
    }
    return booked != 0;
}

// A reversed approval pays nothing: the tender that carries it is void, on whatever basket it
// stands (a parked sale taken back, another till's basket) so that no one books it as paid.
void voidReversedApproval(const QString& rrn)
{
    const QDateTime now = QDateTime::currentDateTime();
    BasketBloc& baskets = service<BasketBloc>();
    for (const auto& tender : service<TenderBloc>().tendersWithRrn(rrn)) {
        if (tender->rrn != rrn || tender->title != kPax || tender->deletedAt.isValid())
            continue;
        const auto basket = baskets.basketByGuid(tender->basketGuid);
        if (basket && (basket->status == BasketStatus::sale || basket->status == BasketStatus::accountPayment)
            && !basket->deletedAt.isValid())
            continue;
        voidCardTender(tender, now);
    }
}

QString reversedText(qint64 cents)
{
    return QStringLiteral("The last sale did not finish: its card payment of %1 was reversed.").arg(money::text(cents));
}

// The held advices a stopped till left: each is sent as the Final of its completed sale, else as
// its Reverse, told in `reversed` by its RRN.
void releaseHeldAdvices(QMap<QString, QString>* reversed)
{
    for (const auto& advice : VUVEZSafBlock::heldAdvices()) {
        QString rrn;
        try {
            rrn = SoapDocument::parse(advice->xml).firstOrEmpty(QStringLiteral("RRN"));
        } catch (const std::exception&) { }
        if (rrn.isEmpty())
            continue;
        const AdvType type = approvalWasSold(rrn) ? AdvType::finalise : AdvType::reverse;
        qCInfo(lcBlocs).noquote() << QStringLiteral("Settling the held card advice of RRN %1").arg(rrn);
        const bool released = releaseHeldAdvice(rrn, type, service<GeneralSettingBloc>());
        if (type == AdvType::reverse) {
            voidReversedApproval(rrn);
            if (released && reversed) {
                bool whole = false;
                qint64 cents = 0;
                try {
                    cents = SoapDocument::parse(advice->xml)
                                .firstOrEmpty(QStringLiteral("AmountTotal"))
                                .toLongLong(&whole);
                } catch (const std::exception&) { }
                if (whole && cents > 0)
                    reversed->insert(rrn, reversedText(cents));
            }
        }
    }
}

// This till's own basket, told by the device it was made on: a parked sale taken back is this
// till's whatever the backend has of it. A basket from before baskets carried their device: one the
// backend never had cannot have come from another till.
bool isOwnPayment(const Basket& basket)
{
    if (!isEmptyText(basket.deviceGuid)) {
        const QString here = LocalConfigBloc::installationGuid();
        return !here.isEmpty() && *basket.deviceGuid == here;
    }
    if (!basket.createdAt.isValid())
        return true;
    for (const auto& tender : service<TenderBloc>().tendersOf(basket.guid.value_or(QString()))) {
        if (!tender->deletedAt.isValid() && !tender->isUploaded)
            return true;
    }
    return false;
}

} // namespace

QCoro::Task<int> settleCancelledTenders(QString basketGuid)
{
    co_return settleTendersOf(basketGuid);
}

namespace {

// A tender that paid over the sale's total whose "Change" tender the stop cut off.
struct OwedChange
{
    QString basketGuid;
    qint64 cents = 0;
};

struct InterruptedBaskets
{
    std::vector<std::shared_ptr<Basket>> baskets;
    QSet<QString> guids;
};

InterruptedBaskets interruptedBaskets()
{
    InterruptedBaskets interrupted;
    for (const auto& basket : service<BasketBloc>().openBaskets()) {
        if (isEmptyText(basket->guid) || !isOwnPayment(*basket))
            continue;
        interrupted.baskets.push_back(basket);
        interrupted.guids.insert(*basket->guid);
    }
    return interrupted;
}

// How long the settlement waits for the tenders-by-RRN lookup before it finishes it at once.
constexpr qint64 kRrnLookupWaitMs = 3000;

// Below this many tenders those of the interrupted baskets are read in one turn.
constexpr qsizetype kTendersReadAtOnceBelow = 5000;

// The tenders of each of the baskets as the box is when the read ends: asked at start-up, while
// the lookup of a year's tenders is still made behind the screens, a large box's stored bytes are
// read a slice per turn.
QCoro::Task<QHash<QString, std::vector<std::shared_ptr<Tender>>>> tendersOfBasketsBehind(QSet<QString> guids)
{
    TenderBloc& tenders = service<TenderBloc>();
    const QPointer<Box> box(tenders.tenderBox());
    if (guids.isEmpty() || !box || tenders.tenderLookupIsMade() || box->length() < kTendersReadAtOnceBelow)
        co_return tenders.tendersOfBaskets(guids);
    const std::vector<BoxKey> keys = co_await keysWithStoredTextBehind(
        box, quint8(Tender::fields().storedNumberOf("basketGuid")), guids, [](const Record& record) {
            const auto* tender = dynamic_cast<const Tender*>(&record);
            return tender ? std::optional<QString>(tender->basketGuid) : std::nullopt;
        });
    QHash<QString, std::vector<std::shared_ptr<Tender>>> found;
    for (const BoxKey& key : keys) {
        if (auto tender = box->getAs<Tender>(key); tender && guids.contains(tender->basketGuid.value_or(QString())))
            found[*tender->basketGuid].push_back(std::move(tender));
    }
    co_return found;
}

int settleInterruptedBaskets(const InterruptedBaskets& interruptedBaskets,
    const QHash<QString, std::vector<std::shared_ptr<Tender>>>& tendersOf, QStringList* kept,
    QMap<QString, QString>* reversed, std::vector<OwedChange>* change)
{
    int settled = 0;
    const std::vector<std::shared_ptr<Basket>>& interrupted = interruptedBaskets.baskets;
    for (const auto& basket : interrupted) {
        const std::vector<std::shared_ptr<Tender>> ofBasket = tendersOf.value(*basket->guid);
        qint64 standing = 0;
        for (const auto& tender : ofBasket) {
            if (!tender->deletedAt.isValid())
                standing += money::cents(tender->amount);
        }
        if (standing == 0) {
            // A payment left and reversed, stopped before "Done": its card records become void as
            // "Done" makes them, once their Reverse is stored; nothing else changes.
            for (const auto& tender : ofBasket) {
                if (tender->title == kPax && !tender->deletedAt.isValid() && !isEmptyText(tender->rrn)
                    && queueReversalOfStoredApproval(*tender, service<GeneralSettingBloc>()))
                    voidCardTender(tender, QDateTime::currentDateTime());
            }
            continue;
        }
        // Without a card approval standing (or one whose held Reverse went just now, which made its
        // tender void already) nothing was taken back: the basket is on the till as it was paid.
        const auto oweChange = [&](qint64 standingCents) {
            const qint64 incl = money::cents(basket->incl);
            if (incl > 0 && standingCents > incl)
                change->push_back({*basket->guid, standingCents - incl});
        };
        if (std::none_of(ofBasket.begin(), ofBasket.end(), [reversed](const auto& tender) {
                return tender->title == kPax
                    && (!tender->deletedAt.isValid()
                        || (reversed && !isEmptyText(tender->rrn) && reversed->contains(*tender->rrn)));
            })) {
            oweChange(standing);
            continue;
        }
        qCInfo(lcBlocs).noquote() << QStringLiteral("Settling the unfinished payment of basket %1").arg(*basket->guid);
        // The card service approved these and nothing finalised them: they are reversed there,
        // before their records are marked void here. One whose Reverse cannot be stored now stays
        // standing for the next start.
        bool allReversed = true;
        for (const auto& tender : ofBasket) {
            if (tender->title != kPax || tender->deletedAt.isValid() || isEmptyText(tender->rrn))
                continue;
            if (!queueReversalOfStoredApproval(*tender, service<GeneralSettingBloc>()))
                allReversed = false;
            else if (reversed && !reversed->contains(*tender->rrn))
                reversed->insert(*tender->rrn, reversedText(money::cents(tender->amount)));
        }
        if (!allReversed)
            continue;
        // The card records become void; what else was paid stands, and the basket is on the till
        // to be finished for the rest.
        const QDateTime now = QDateTime::currentDateTime();
        QStringList paid;
        qint64 stillPaid = 0;
        for (const auto& tender : ofBasket) {
            if (tender->deletedAt.isValid())
                continue;
            if (tender->title == kPax) {
                voidCardTender(tender, now);
                continue;
            }
            stillPaid += money::cents(tender->amount);
            paid.append(QStringLiteral("%1 %2").arg(
                tender->title.value_or(QStringLiteral("Tender")), money::text(money::cents(tender->amount))));
        }
        oweChange(stillPaid);
        if (kept && !paid.isEmpty())
            kept->append(QStringLiteral("%1 (%2)").arg(
                paid.join(QStringLiteral(", ")), basket->documentNumber.value_or(QString())));
        ++settled;
    }
    if (settled > 0)
        service<BasketBloc>().notifyListeners();
    return settled;
}

} // namespace

// The held advices released and on the disk (the store's sync awaited, the event loop turning
// meanwhile), then the baskets settled.
QCoro::Task<int> settleInterruptedPayments(QStringList* kept, QStringList* reversed)
{
    QMap<QString, QString> reversals;
    // Each held advice asks the tenders of its approval: the lookup of a year's tenders by RRN,
    // made behind the screens since the start, is waited for rather than finished in one turn.
    if (!VUVEZSafBlock::heldAdvices().empty()) {
        QElapsedTimer waited;
        waited.start();
        while (waited.elapsed() < kRrnLookupWaitMs && !service<TenderBloc>().rrnLookupIsMade()
            && service<TenderBloc>().rrnLookupIsBeingMade())
            co_await QCoro::sleepFor(std::chrono::milliseconds(4));
    }
    releaseHeldAdvices(&reversals);
    try {
        co_await localStore().flushed();
    } catch (...) {
        logBlocError(QStringLiteral("Error saving the card advices to disk: "), std::current_exception());
    }
    std::vector<OwedChange> change;
    // The open baskets' lookup may have been made in this turn: their tenders are read in the next.
    const InterruptedBaskets interrupted = interruptedBaskets();
    co_await QCoro::sleepFor(std::chrono::milliseconds(0));
    const QHash<QString, std::vector<std::shared_ptr<Tender>>> tendersOf
        = co_await tendersOfBasketsBehind(interrupted.guids);
    const int settled = settleInterruptedBaskets(interrupted, tendersOf, kept, &reversals, &change);
    // The change the completion would have stored next: the sale then asks nothing more, and its
    // cash is what stays in the drawer.
    for (const OwedChange& owed : change) {
        try {
            const std::shared_ptr<Tender> tender = co_await service<TenderBloc>().createAndRetrieveChangeTender(
                owed.basketGuid, money::amount(owed.cents));
            PaymentWrites::instance().enqueue(
                QStringLiteral("tender"), [tender] { return service<TenderBloc>().insertTenderConveyan(tender); });
        } catch (...) {
            logBlocError(QStringLiteral("Error storing the change of a stopped payment: "), std::current_exception());
        }
    }
    if (reversed)
        *reversed = reversals.values();
    co_return settled;
}

bool isCancelledPayment(const Basket& basket)
{
    if (basket.status == BasketStatus::open)
        return true;
    const qint64 incl = money::cents(basket.incl);
    const qint64 tendered = money::cents(basket.tenderTotal);
    // A sale short of its total, or a refund of which nothing was paid out.
    return incl - tendered > 0 || (incl != 0 && tendered == 0);
}
