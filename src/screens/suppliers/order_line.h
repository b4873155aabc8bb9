#pragma once

#include <QWidget>
#include <memory>

class Product;
class QLabel;
class QLineEdit;
class QBoxLayout;
class SupplierOrder;
class SupplierOrderLine;
class VStepper;

// One line of a supplier document: the product with its quantity and line total (and, struck
// through, the total at the product's current cost when the line's unit cost differs), a cross
// that deletes it, and, expanded, the quantity, unit cost and note. Every change goes through the
// document service, which does the arithmetic.
class OrderLine : public QWidget
{
    Q_OBJECT

public:
    OrderLine(std::shared_ptr<SupplierOrder> document, std::shared_ptr<SupplierOrderLine> line, bool isEditable,
        QWidget* parent = nullptr);

    const std::shared_ptr<SupplierOrderLine>& line() const { return m_line; }
    bool isEditable() const { return m_editable; }
    bool isExpanded() const { return m_expanded; }
    void toggle();
    // Shows the line as it is stored now; the fields being typed in keep their text.
    void refresh();

    QString nameText() const;
    QString quantityText() const;
    QString totalText() const;
    // Empty when the line's unit cost is the product's.
    QString productTotalText() const;
    VStepper* stepper() const { return m_stepper; }
    QLineEdit* costField() const { return m_cost; }
    QLineEdit* noteField() const { return m_note; }
    QWidget* deleteButton() const { return m_delete; }
    // Deletes the line on the backend and here; nothing unless editable.
    void deleteLine();

    // A line's texts: the quantity in its form text ("1.0"), the total with 2 decimals ("0.0"
    // without one), the unit cost of the cost field ("0.0" without one).
    static QString quantityTextOf(const SupplierOrderLine& line);
    static QString totalTextOf(const SupplierOrderLine& line);
    static QString unitCostTextOf(const SupplierOrderLine& line);
    // The total at the product's cost when the unit cost differs from it, else empty.
    static QString productTotalTextOf(const SupplierOrderLine& line, const Product& product);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    std::shared_ptr<Product> product() const;
    void buildEditSection();
    void placeEditFields();

    std::shared_ptr<SupplierOrder> m_document;
    std::shared_ptr<SupplierOrderLine> m_line;
    bool m_editable;
    bool m_expanded = false;
    QLabel* m_chevron;
    // Which chevron it shows: -1 none yet, 0 down, 1 up.
    int m_chevronShown = -1;
    QLabel* m_name;
    QLabel* m_quantity;
    QLabel* m_total;
    QLabel* m_productTotal;
    QWidget* m_delete;
    QWidget* m_edit = nullptr;
    QBoxLayout* m_editLayout = nullptr;
    VStepper* m_stepper = nullptr;
    QLineEdit* m_quantityShown = nullptr;
    QLineEdit* m_cost = nullptr;
    QLineEdit* m_note = nullptr;
};
