#pragma once

#include "components/slide_up_modal.h"
#include "flows/payments/payment_session.h"
#include "flows/till/till_services.h"

#include <QMap>
#include <QPointer>
#include <memory>

class PaymentMethodTile;
class QGridLayout;
class QLabel;
class QStackedWidget;
class QVBoxLayout;
class VButtonBase;
class VTextFieldCurrency;

// The payment of the till's basket: the methods as tiles, an amount block per chosen method (with
// the account customer for "Account"), the summary, what has been paid, the quick documents and
// the main button. A thin view over PaymentSession.
class TillPaymentScreen : public AuthModalCard
{
    Q_OBJECT

public:
    explicit TillPaymentScreen(SaleHandOver sale, QWidget* parent = nullptr);
    ~TillPaymentScreen() override;

    // Opens the screen over the window of `over`, sliding up from the bottom edge.
    static TillPaymentScreen* open(QWidget* over, SaleHandOver sale);

    PaymentSession& session() { return *m_session; }
    QList<PaymentMethodTile*> tiles() const { return m_tiles; }
    VTextFieldCurrency* amountField(const QString& methodName) const;
    VButtonBase* mainButton() const { return m_mainButton; }
    QString mainButtonText() const;
    QWidget* backButton() const { return m_back; }
    QStringList summaryLines() const;
    QStringList paidLines() const;

    void pressMainButton();
    void pressBack();

private:
    void build();
    void rebuildTiles();
    void rebuildBlocks();
    void refresh();
    QWidget* accountArea(QWidget* parent);
    QCoro::Task<void> runCompletion();
    // The failed-payment slip of a declined card, or its PDF at a till without printers.
    QCoro::Task<void> printFailedPaymentSlip(QString reply, QString cardAmount);
    QCoro::Task<void> runLeave();
    QCoro::Task<void> openDocument(QString kind);
    void closeAndComplete();

    SaleHandOver m_sale;
    std::unique_ptr<PaymentSession> m_session;
    QPointer<QWidget> m_over;
    bool m_narrow = false;
    QList<PaymentMethodTile*> m_tiles;
    QGridLayout* m_tileGrid = nullptr;
    QVBoxLayout* m_blocks = nullptr;
    QWidget* m_blocksHost = nullptr;
    QVBoxLayout* m_summary = nullptr;
    QWidget* m_summaryHost = nullptr;
    QWidget* m_paidHost = nullptr;
    QWidget* m_documentsHost = nullptr;
    QVBoxLayout* m_paid = nullptr;
    QStackedWidget* m_mainStack = nullptr;
    VButtonBase* m_mainButton = nullptr;
    QWidget* m_back = nullptr;
    QMap<QString, QPointer<VTextFieldCurrency>> m_fields; // by method guid
    std::vector<std::shared_ptr<TenderType>> m_shownChosen;
    std::shared_ptr<Community> m_shownCustomer;
};
