#pragma once

#include "rules/price_math.h"

#include <QWidget>
#include <functional>

class QLabel;
class QLineEdit;

// The cost, selling-price, markup and tax fields of a product form, tied together by PriceMath.
// The fields are filled from the record first and only then listened to: opening shows the
// derived markup but writes nothing.
class PriceBlock : public QWidget
{
    Q_OBJECT

public:
    struct Options
    {
        PriceMath::Mode mode = PriceMath::Mode::keepsSell;
        QString costLabel = QStringLiteral("Cost Price (Excl.) *");
        QString sellLabel = QStringLiteral("Selling Price (Incl.) *");
        bool costEnabled = true;
        bool showTax = true;
        // A fixed label and hint for the markup (a composite's or a variant's row); empty: the
        // label follows the sign of the markup ("Markup" or "Discount Percentage").
        QString markupLabel;
        QString markupHint = QStringLiteral("Enter...");
    };
    using Read = std::function<PriceMath::Prices()>;
    // Stores the update's prices in the record (and saves it).
    using Write = std::function<void(const PriceMath::PriceUpdate&)>;

    PriceBlock(Options options, Read read, Write write, QWidget* parent = nullptr);

    QLineEdit* costField() const { return m_cost; }
    QLineEdit* sellField() const { return m_sell; }
    QLineEdit* markupField() const { return m_markup; }
    QLineEdit* taxField() const { return m_tax; }
    QString markupLabel() const;
    // Writes texts as an update does: no edit runs from them.
    void showPrices(const PriceMath::Prices& prices);

private:
    void edited(PriceMath::Field field);
    void refreshLabel();

    Options m_options;
    Read m_read;
    Write m_write;
    bool m_updating = false;
    QLineEdit* m_cost;
    QLineEdit* m_sell;
    QLineEdit* m_markup;
    QLineEdit* m_tax;
    QLabel* m_markupLabel = nullptr;
};
