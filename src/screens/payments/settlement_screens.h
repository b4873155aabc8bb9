#pragma once

#include "components/slide_up_modal.h"
#include "models/basket.h"
#include "models/community.h"
#include "models/tender_type.h"
#include "models/user.h"

#include <QPointer>
#include <memory>
#include <qcoro/qcorotask.h>

class PaymentMethodTile;
class QGridLayout;
class QLabel;
class QStackedWidget;
class QVBoxLayout;
class VButtonBase;
class VTextField;
class VTextFieldCurrency;

// What the two settlement dialogs share: the header with the cashier, the customer area (picker,
// or the chosen customer's card), the fields, and the button that becomes a spinner.
class SettlementScreen : public AuthModalCard
{
    Q_OBJECT

public:
    VTextFieldCurrency* amountField() const { return m_amount; }
    VTextField* referenceField() const { return m_reference; }
    VButtonBase* completeButton() const { return m_complete; }
    const std::shared_ptr<Community>& selectedCustomer() const { return m_customer; }
    void selectCustomer(const QString& guid);
    void pressComplete();
    void pressBack();

protected:
    SettlementScreen(QString title, QString referenceLabel, QString referenceHint, QString amountNote,
        QString completeLabel, QWidget* parent);
    // The customers the picker offers.
    virtual bool offers(const Community& community) const = 0;
    virtual QCoro::Task<void> complete() = 0;
    virtual bool canComplete() const;
    QVBoxLayout* extras() const { return m_extras; }
    // The customer area under its own heading, straight under the header (the account payment
    // asks for the customer before the amount).
    void placeCustomerFirst(const QString& heading);
    void setLoading(bool loading);
    void refresh();
    qint64 amountCents() const;
    void finish(std::shared_ptr<Basket> basket);

    std::shared_ptr<User> m_cashier;
    std::shared_ptr<Community> m_customer;

private:
    void rebuildCustomerArea();

    QVBoxLayout* m_customerArea = nullptr;
    QWidget* m_customerHost = nullptr;
    QLabel* m_customerHeading = nullptr;
    QVBoxLayout* m_extras = nullptr;
    VTextFieldCurrency* m_amount = nullptr;
    VTextField* m_reference = nullptr;
    QStackedWidget* m_completeStack = nullptr;
    VButtonBase* m_complete = nullptr;
    qint64 m_lastAmount = 0;
    bool m_loading = false;
};

// Petty cash out of the drawer, or with a negative amount cash put back.
class TillPayoutScreen : public SettlementScreen
{
    Q_OBJECT

public:
    explicit TillPayoutScreen(QWidget* parent = nullptr);
    static TillPayoutScreen* open(QWidget* over);

protected:
    bool offers(const Community& community) const override;
    QCoro::Task<void> complete() override;
};

// A customer paying towards the account balance.
class TillCustomerPaymentScreen : public SettlementScreen
{
    Q_OBJECT

public:
    explicit TillCustomerPaymentScreen(QWidget* parent = nullptr);
    static TillCustomerPaymentScreen* open(QWidget* over);

    QList<PaymentMethodTile*> tiles() const { return m_tiles; }
    void chooseMethod(const std::shared_ptr<TenderType>& method);

    // 4 columns of tiles, 3 when the dialog is narrow.
    int tileColumns() const { return m_columns; }

protected:
    bool offers(const Community& community) const override;
    QCoro::Task<void> complete() override;
    bool canComplete() const override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void layTiles();

    QList<PaymentMethodTile*> m_tiles;
    std::shared_ptr<TenderType> m_method;
    QGridLayout* m_grid = nullptr;
    int m_columns = 0;
};
