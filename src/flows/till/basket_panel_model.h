#pragma once

// The basket panel without its widgets: which basket it shows, that basket's lines, the totals
// and the sale discount and tip. Totals follow the lines when the basket service reports a change,
// never when the panel paints; the basket is written only when a figure changed.

#include "models/basket.h"
#include "models/basket_line.h"
#include "models/discount_mode.h"

#include <QObject>
#include <QString>
#include <memory>
#include <vector>

class BasketBloc;

class BasketPanelModel : public QObject
{
    Q_OBJECT

public:
    explicit BasketPanelModel(BasketBloc& baskets, QObject* parent = nullptr);

    // Binds the panel to a basket (or none) and reads its lines.
    void setBasket(std::shared_ptr<Basket> basket);
    const std::shared_ptr<Basket>& basket() const { return m_basket; }
    // A basket is shown and still in the store.
    bool isShowing() const;
    // Every line of the basket, components included, in store order; and the top-level ones.
    const std::vector<std::shared_ptr<BasketLine>>& lines() const { return m_lines; }
    const std::vector<std::shared_ptr<BasketLine>>& topLevelLines() const { return m_topLevel; }
    bool hasLines() const { return isShowing() && !m_lines.empty(); }

    // In whole cents, as stored in the basket: excl (the tip in it) + VAT = total, with the sale
    // discount spread over the lines' VAT rates.
    double calculateSubtotal() const { return m_subtotal; }
    double calculateVat() const { return m_vat; }
    double calculateTotal() const { return m_total; }
    // Pay stores the rounded figures before the payment screen opens.
    void storeRoundedTotals();

    // The summary's rows.
    bool showsNoteRow() const;
    bool showsDiscountRow() const;
    QString discountRowText() const;
    // The sale discount plus every line's discount, in whole cents.
    double discountTotal() const;
    bool isRefund() const;

    // The two bases of the sale discount and the tip, over the top-level lines, in cents: before
    // the lines' own discounts, and what the lines charge.
    qint64 discountBaseCents() const;
    qint64 tipBaseCents() const;

    // The sale-discount text read in `mode`: false (and `message` for the debug log) when it is no
    // number or out of range. The cap is the total before the sale discount, in cents.
    bool validateDiscount(const QString& text, DiscountMode mode, QString* message = nullptr) const;
    // The text that shows the stored sale discount in `mode`.
    QString discountText(DiscountMode mode) const;
    // Applies a sale-discount text; false when refused (the caller shows discountText again).
    bool applyDiscountText(const QString& text, DiscountMode mode);
    // Applies a tip percentage text; a text that is no number counts as 0. A negative tip is
    // refused (false, the basket unchanged).
    bool applyTipText(const QString& text);
    // Whether the sale-discount control is offered: only while the first line carries no line
    // discount; when it does, the sale discount of the open basket is cleared (never that of a
    // completed or parked basket, nor of a refund).
    bool hasBasketLineDiscount();

signals:
    // The lines or the figures changed.
    void changed();

private:
    void reload();
    void recompute();
    // Writes a changed open basket through the basket service, and notifies.
    void commit();

    BasketBloc& m_baskets;
    std::shared_ptr<Basket> m_basket;
    std::vector<std::shared_ptr<BasketLine>> m_lines;
    std::vector<std::shared_ptr<BasketLine>> m_topLevel;
    double m_subtotal = 0;
    double m_vat = 0;
    double m_total = 0;
};

// Money read from a typed text: none when it is no finite number.
std::optional<double> parseTillNumber(const QString& text);
// Cents of an amount, for comparisons.
qint64 tillCents(double amount);
// The number as a debug line writes it: no trailing zeros.
QString tillPlainNumber(double value);
