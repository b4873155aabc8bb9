#pragma once

#include "flows/payments/payment_session.h"

#include <QAbstractButton>
#include <QString>
#include <functional>
#include <memory>

class Community;
class QGridLayout;
class QHBoxLayout;
class QLabel;
class QVBoxLayout;
class TenderType;

// Layout measures of the payment dialogs, in one place.
namespace PaymentLayout {
inline constexpr int narrowBelow = 700;
inline constexpr int tileColumns = 4;
inline constexpr int narrowTileColumns = 3;
inline constexpr int tileSpacing = 10;
inline constexpr double tileAspect = 1.5;
inline constexpr int tileIcon = 30;
inline constexpr int cashierPickerWidth = 250;
inline constexpr int controlHeight = 40;
inline constexpr int settingsNarrowBelow = 600;
} // namespace PaymentLayout

// A payment method's tile: its category's icon over its name, framed in the primary colour when
// chosen.
class PaymentMethodTile : public QAbstractButton
{
    Q_OBJECT

public:
    PaymentMethodTile(std::shared_ptr<TenderType> method, std::function<void()> onTap, QWidget* parent = nullptr);
    // A tile for a category alone (the payment-method settings).
    PaymentMethodTile(
        const QString& iconName, const QString& label, std::function<void()> onTap, QWidget* parent = nullptr);

    const std::shared_ptr<TenderType>& method() const { return m_method; }
    void setChosen(bool chosen);
    bool isChosen() const { return m_chosen; }
    void setFixedAspect(bool fixed) { m_fixedAspect = fixed; }
    bool hasHeightForWidth() const override { return m_fixedAspect; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::shared_ptr<TenderType> m_method;
    QString m_iconName;
    QString m_label;
    bool m_chosen = false;
    bool m_fixedAspect = true;
};

// The card of a chosen customer: avatar, name, contact line, optionally the balance, and a button
// that clears the choice.
QWidget* customerCard(const Community& customer, bool showBalance, std::function<void()> onClear, QWidget* parent);

// A row of a label on the left and an amount on the right.
QWidget* summaryRow(
    const QString& label, const QString& amount, QWidget* parent, bool strong = false, bool grey = false);

QLabel* sectionLabel(const QString& text, QWidget* parent, int pixelSize = 15, int weight = 600, bool grey = false);

// Shows the notice as the toast it asks for.
void showPaymentNotice(QWidget* over, const PaymentNotice& notice);

// The display name of a method: its name, "Unknown Method" without one.
QString methodName(const TenderType& method);
QString methodIconName(const TenderType& method);

// The signed-in user, a blank one when none.
std::shared_ptr<class User> signedInUserOrBlank();
// The cashier picker: the live users that are not deleted, with `selected` chosen.
QWidget* cashierPicker(const QString& selectedGuid, std::function<void(const QString& guid)> onChosen, QWidget* parent);
