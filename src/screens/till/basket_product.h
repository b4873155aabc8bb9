#pragma once

#include "models/basket.h"
#include "models/basket_line.h"
#include "models/discount_mode.h"

#include <QFrame>
#include <memory>

class QLabel;
class QVBoxLayout;
class VButtonBase;
class VStepper;
class VTextField;
class VTextFieldCurrency;
class VTextFieldValueDiscount;

// One top-level line of the open basket: what was sold, and under it, when tapped, an editor for
// quantity, line discount, unit price and note. Every edit goes through the basket service.
class BasketProduct : public QFrame
{
    Q_OBJECT

public:
    BasketProduct(std::shared_ptr<Basket> basket, std::shared_ptr<BasketLine> line, QWidget* parent = nullptr);

    const std::shared_ptr<BasketLine>& line() const { return m_line; }
    void setBasket(std::shared_ptr<Basket> basket) { m_basket = std::move(basket); }
    // Redraws the row from the line and rewrites the editor's texts (unsubmitted text is lost).
    void refresh();
    // Redraws only when the line changed since the last drawing (a scan of another product
    // leaves the other rows as they are).
    void refreshIfChanged();
    // overTyping false: a field the cashier is typing in keeps its text.
    void allSetState(bool overTyping = true);

    bool isExpanded() const { return m_isExpanded; }
    void setExpanded(bool expanded);
    bool isAuthorised() const { return m_isAuthorised; }
    DiscountMode discountMode() const { return m_discountMode; }

    QLabel* nameLabel() const { return m_name; }
    QLabel* quantityLabel() const { return m_quantity; }
    QLabel* componentsLabel() const { return m_components; }
    // The promotion whose discount the line carries, by name ("Coffee Week -10%"); hidden otherwise.
    QLabel* promotionLabel() const { return m_promotion; }
    QLabel* priceLabel() const { return m_price; }
    QLabel* struckPriceLabel() const { return m_struckPrice; }
    QLabel* refundChip() const { return m_refund; }
    VButtonBase* deleteButton() const { return m_delete; }
    VStepper* stepper() const { return m_stepper; }
    VTextFieldValueDiscount* discountField() const { return m_discountField; }
    VTextFieldCurrency* sellField() const { return m_sellField; }
    VTextField* noteField() const { return m_noteField; }
    VButtonBase* authoriseButton() const { return m_authorise; }
    QWidget* editor() const { return m_editor; }

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void buildEditor();
    void permissionsChanged();
    void submitDiscount();
    // The field lost the focus: its text is applied unless the line has it already.
    void finishDiscount();
    void changeMode(DiscountMode mode);
    void applyDiscount(DiscountMode mode);
    void submitSell();
    void submitNote();
    // Leaving the field by Tab or a click commits what it shows.
    void finishSell();
    void finishNote();
    void deleteLine();
    bool isComposite() const;
    QString fingerprint() const;

    std::shared_ptr<Basket> m_basket;
    std::shared_ptr<BasketLine> m_line;
    bool m_isExpanded = false;
    bool m_isAuthorised = true;
    bool m_wideEditor = false;
    bool m_discountTyped = false;
    bool m_sellTyped = false;
    DiscountMode m_discountMode = DiscountMode::percentage;
    QString m_sellText;
    QString m_discountText;
    QString m_noteText;
    QString m_drawn;

    QLabel* m_arrow = nullptr;
    QLabel* m_name = nullptr;
    QLabel* m_quantity = nullptr;
    QLabel* m_components = nullptr;
    QLabel* m_promotion = nullptr;
    QLabel* m_refund = nullptr;
    QLabel* m_price = nullptr;
    QLabel* m_struckPrice = nullptr;
    VButtonBase* m_delete = nullptr;
    QWidget* m_editor = nullptr;
    QVBoxLayout* m_editorLayout = nullptr;
    VStepper* m_stepper = nullptr;
    VTextFieldValueDiscount* m_discountField = nullptr;
    VTextFieldCurrency* m_sellField = nullptr;
    VTextField* m_noteField = nullptr;
    VButtonBase* m_authorise = nullptr;
};
