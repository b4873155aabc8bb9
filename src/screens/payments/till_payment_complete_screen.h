#pragma once

#include <exception>

#include "components/slide_up_modal.h"
#include "flows/payments/payment_complete_model.h"

#include <QPointer>
#include <memory>
#include <qcoro/qcorotask.h>

class QLabel;
class QTimer;
class VButtonBase;

// The dialog that closes every payment at the till: how it ended, the change due, the automatic
// receipt and kitchen orders (or the document as a PDF without a printer), the drawer, reprints,
// the e-mailed receipt and the automatic sign-out.
class TillPaymentCompleteScreen : public AuthModalCard
{
    Q_OBJECT

public:
    TillPaymentCompleteScreen(std::shared_ptr<Basket> basket, bool skipKitchenOrder, QWidget* parent = nullptr);
    ~TillPaymentCompleteScreen() override;

    static TillPaymentCompleteScreen* open(QWidget* over, std::shared_ptr<Basket> basket, bool skipKitchenOrder);
    // The clock of the sign-out countdown; tests move it. Null puts the system clock back.
    static void setCountdownClock(SignOutCountdown::Clock clock);

    const PaymentCompleteModel& model() const { return m_model; }
    QString titleText() const;
    QString amountText() const;
    QString changeDueText() const;
    QStringList buttonTexts() const;
    const SignOutCountdown& countdown() const { return m_countdown; }
    // One look at the countdown (the screen's own timer does this a few times a second).
    void tick();

    void pressDone();
    void printTaxInvoiceAll();
    void printKitchenOrderAll();

private:
    void start();
    void build();
    QCoro::Task<void> printReceipt(bool cashUsed);
    QCoro::Task<void> sendCashDrawerCommand();
    QCoro::Task<void> reprintKitchenOrder();
    QCoro::Task<void> done();
    void viewDocument(bool byStatus);
    void signOut();
    std::vector<std::shared_ptr<ReceiptPrinter>> printers() const;
    std::vector<std::shared_ptr<BasketLine>> lines() const;

    PaymentCompleteModel m_model;
    SignOutCountdown m_countdown;
    QTimer* m_ticker = nullptr;
    QLabel* m_title = nullptr;
    QLabel* m_amount = nullptr;
    QLabel* m_change = nullptr;
    QWidget* m_ring = nullptr;
    QList<VButtonBase*> m_buttons;
    bool m_closing = false;
};
