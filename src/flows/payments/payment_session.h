#pragma once

#include "blocs/screen_context.h"
#include "flows/payments/card_payment_steps.h"
#include "models/basket.h"
#include "models/community.h"
#include "models/tender.h"
#include "models/tender_type.h"

#include <QObject>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>
#include <vector>

// What a payment step tells the cashier, in the product's words. The screen shows it as a toast.
struct PaymentNotice
{
    QString title;
    QString message;
    ScreenToastKind kind = ScreenToastKind::warning;
    int durationMs = 5000;
    bool centred = false;
};

// The figures the basket panel stored in the basket when it opened the payment.
struct PaymentFigures
{
    double subtotal = 0;
    double discountTotal = 0;
    double tip = 0;
    double vat = 0;
    double total = 0;
};

// The payment of one basket at the till, without a screen: the methods offered and chosen, the
// amount typed for each, the account customer, what has been paid, and the completion and leaving
// of the payment. TillPaymentScreen draws it and forwards the cashier's taps.
//
// Money is summed and compared in cents. A sale takes no negative amount and a refund (subtotal
// not above 0) no positive one. A sale's change is what a tender pays over what was still due; a
// refund books the tenders it paid out and gives no change: it completes once what it paid out
// reaches its total, and until then the rest stays outstanding. An amount beyond the refund is refused. An account sale
// raises the customer's balance only when the sale completes. The backend writes are queued (PaymentWrites) after the
// local completion, so the sale is complete on this till whether or not the backend answers.
class PaymentSession : public QObject
{
    Q_OBJECT

public:
    struct Chosen
    {
        std::shared_ptr<TenderType> method;
        QString amountText;
    };

    enum class Result {
        // A check failed or a completion was running: nothing changed.
        refused,
        // The card terminal declined: nothing changed.
        declined,
        // Something could not be stored on this till: nothing stays of the attempt, the screen stays.
        failed,
        // Processed, but the basket is not paid yet: the screen stays for the next method.
        partial,
        // The sale is complete: close, run the panel's reset, show the payment-complete screen.
        completed,
    };
    struct Outcome
    {
        Result result = Result::refused;
        std::optional<PaymentNotice> notice;
        // A declined card: the terminal's reply and the card amount in cents, for the failed-payment slip.
        QString cardReply;
        QString cardAmount;
    };

    enum class Leaving {
        // A completion is running.
        refused,
        // The tenders are gone and the basket is open again: close only.
        closed,
        // The payments were reversed: close, run the panel's reset, show the payment-complete screen.
        reversed,
    };

    // Syncs the store to disk; raises StoreError when that failed.
    using Flush = std::function<void()>;

    PaymentSession(std::shared_ptr<Basket> basket, PaymentFigures figures,
        std::unique_ptr<CardPaymentSteps> card = cardPaymentStepsFactory()(), QObject* parent = nullptr);
    ~PaymentSession() override;

    // Whether a payment of that basket is open: its figures are fixed until it closes.
    static bool isPaying(const QString& basketGuid);

    void setFlush(Flush flush) { m_flush = std::move(flush); }
    // Syncs the store with `flush`, or else waits for the store's sync thread to have put every
    // write so far on the disk while the screens go on; raises what the sync raised.
    static QCoro::Task<void> syncToDisk(Flush flush);

    const std::shared_ptr<Basket>& basket() const { return m_basket; }
    const PaymentFigures& figures() const { return m_figures; }
    bool isRefund() const;
    bool isLoading() const { return m_isLoading; }

    // The methods offered, fixed at opening.
    const std::vector<std::shared_ptr<TenderType>>& tenderTypes() const { return m_tenderTypes; }
    const std::vector<Chosen>& chosen() const { return m_chosen; }
    bool isChosen(const std::shared_ptr<TenderType>& method) const;
    bool hasAccountMethod() const;
    // Adds the method with the amount still due, or takes it out when it is chosen already.
    void toggle(const std::shared_ptr<TenderType>& method);
    void add(const std::shared_ptr<TenderType>& method);
    void remove(const std::shared_ptr<TenderType>& method);
    void setAmountText(const std::shared_ptr<TenderType>& method, const QString& text);

    const std::shared_ptr<Community>& selectedCustomer() const { return m_customer; }
    // An unknown guid chooses nobody.
    void selectCustomer(const QString& guid);
    void clearCustomer();
    void setCashier(const QString& userGuid);

    // S: the sum of the amount fields; O: the total less what this screen has processed.
    qint64 enteredCents() const;
    qint64 outstandingCents() const;
    qint64 totalCents() const;
    qint64 totalPaidCents() const { return m_totalPaidCents; }
    // The change the chosen amounts would give: a sale's amounts over what each still finds due;
    // a refund gives none.
    qint64 changeCents() const;
    // Whether that much paid (or, for a refund, paid out) completes the basket.
    bool covers(qint64 paidCents) const;
    // More change than any till gives out of its drawer: the cashier is asked before such a sale
    // completes (a code scanned into Cash Tendered, a slip of the finger).
    static constexpr qint64 largestPlainChangeCents = 200'000;
    bool changeNeedsConfirming() const { return !isRefund() && changeCents() > largestPlainChangeCents; }
    QString mainButtonText() const;
    // The tenders of the basket that stand, in box order: a void one is not paid.
    std::vector<std::shared_ptr<Tender>> paidTenders() const;

    QCoro::Task<Outcome> complete();
    QCoro::Task<Leaving> leave();

signals:
    void changed();

private:
    std::optional<PaymentNotice> check() const;
    std::shared_ptr<TenderType> cashMethod() const;
    qint64 amountCents(const Chosen& chosen) const;
    qint64 sumOf(const QString& methodName) const;
    void recalculate();
    void setLoading(bool loading);
    void completeSale();
    // The account's share of the completed sale, owed to the backend and shown on the customer.
    void keepAccountBalance(const QString& basketGuid);
    static void queueTenderPosts(const std::vector<std::shared_ptr<Tender>>& tenders);
    static void queueSaleWrites(std::shared_ptr<Basket> basket, std::shared_ptr<Community> customer);
    // Takes back what a failed completion stored; card tenders only once their Reverse is stored.
    void rollBack(const std::vector<std::shared_ptr<Tender>>& made, const BasketFields& basketBefore,
        bool balancePromised, bool cardReversed);
    QCoro::Task<std::optional<PaymentNotice>> flushStore();

    std::shared_ptr<Basket> m_basket;
    PaymentFigures m_figures;
    std::shared_ptr<CardPaymentSteps> m_card;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    QString m_payingGuid;
    Flush m_flush;
    std::vector<std::shared_ptr<TenderType>> m_tenderTypes;
    std::vector<Chosen> m_chosen;
    std::shared_ptr<Community> m_customer;
    qint64 m_totalPaidCents = 0;
    // Account amounts of earlier partial payments, booked to the balance when the sale completes.
    qint64 m_pendingAccountCents = 0;
    bool m_cardApproved = false;
    bool m_isLoading = false;
};

// "Done" on a cancelled payment: a plain tender is deleted here and at the backend; a card tender
// and its reversal are kept, both marked void, as the only record of what the terminal did.
// Returns the tenders deleted.
QCoro::Task<int> settleCancelledTenders(QString basketGuid);

// Start-up: an open basket whose tenders do not add up to nothing was being paid when the till
// stopped, before the sale completed. Its card approvals are reversed and their tenders made void;
// its other tenders (the cash taken) stand, so that the basket is on the till to be finished and
// the payment screen asks only for the rest. Returns the baskets whose card tenders it reversed;
// `kept` gets a line for each of those with tenders still standing ("Cash 20.00, Change -5.00
// (B-12)").
// `reversed` gets, per card approval the till reversed on its own (approved, or its request out,
// when it stopped), "The last sale did not finish: its card payment of 100.00 was reversed."
// The store's sync after the held advices is awaited without holding the event loop; `kept`
// and `reversed` must outlive the task.
QCoro::Task<int> settleInterruptedPayments(QStringList* kept = nullptr, QStringList* reversed = nullptr);

// The sixteen card fields of an approved reply, and "00" (sale) or "20" (refund) by the amount.
void applyCardReply(Tender& tender, const QString& xml);
// The same for an approval, whose tender keeps the RRN the till sent when the reply names none:
// a payment the till stops in can then still be reversed.
void applyCardApproval(Tender& tender, const CardPaymentSteps::Reply& reply);

// Cancelled: the basket was opened again, a sale's `tenderTotal` is short of its total, or a
// refund paid nothing out. The basket's own figures decide, never the sum of its tender records.
bool isCancelledPayment(const Basket& basket);

// The change one tender of a sale gives: what it pays over what is still due, never below 0
// (an amount of 0 after an over-tendered one gives none).
qint64 saleChangeCents(qint64 dueCents, qint64 amountCents);
