#pragma once

#include <QAbstractListModel>
#include <QHash>
#include <QListView>
#include <QPointer>
#include <QSet>
#include <QWidget>
#include <memory>
#include <vector>

class Product;
class QLineEdit;
class QBoxLayout;
class QVariantAnimation;
class SupplierOrder;
class SupplierOrderLine;
class VStepper;

// What a line's row shows: the product's name with its SKU, "Quantity: …", the line total and,
// struck through, the total at the product's current cost (empty when the unit cost is the
// product's).
struct OrderLineTexts
{
    QString name;
    QString quantity;
    QString total;
    QString productTotal;
    bool operator==(const OrderLineTexts&) const = default;
};

// The lines of one supplier document as a list model, in the document's order. Setting the lines
// again tells the views only what changed: the rows whose texts changed, or the rows added and
// removed.
class OrderLineModel : public QAbstractListModel
{
    Q_OBJECT

public:
    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

    void setLines(std::vector<std::shared_ptr<SupplierOrderLine>> lines);
    const std::shared_ptr<SupplierOrderLine>& line(int row) const { return m_rows[std::size_t(row)].line; }
    const OrderLineTexts& texts(int row) const { return m_rows[std::size_t(row)].texts; }
    int rowOf(const QString& lineGuid) const;

private:
    struct Row
    {
        std::shared_ptr<SupplierOrderLine> line;
        OrderLineTexts texts;
    };
    std::vector<Row> m_rows;
};

// One line of a supplier document, expanded: its row (the chevron, the product, its quantity and
// totals, the cross that deletes it) over the quantity, unit cost and note. Every change goes
// through the document service, which does the arithmetic. The collapsed rows are painted by the
// line list; only an expanded line is a widget.
class OrderLine : public QWidget
{
    Q_OBJECT

public:
    OrderLine(std::shared_ptr<SupplierOrder> document, std::shared_ptr<SupplierOrderLine> line, bool isEditable,
        QWidget* parent = nullptr);

    const std::shared_ptr<SupplierOrderLine>& line() const { return m_line; }
    bool isEditable() const { return m_editable; }
    // Shows the line as it is stored now; the fields being typed in keep their text.
    void refresh(const OrderLineTexts& texts);
    const OrderLineTexts& texts() const { return m_texts; }
    // The height of the whole expanded line at this width.
    int fullHeight(int width) const;

    VStepper* stepper() const { return m_stepper; }
    QLineEdit* costField() const { return m_cost; }
    QLineEdit* noteField() const { return m_note; }
    QWidget* deleteButton() const { return m_delete; }

    // A line's texts: the quantity in its form text ("1.0"), the total with 2 decimals ("0.0"
    // without one), the unit cost of the cost field ("0.0" without one).
    static QString quantityTextOf(const SupplierOrderLine& line);
    static QString totalTextOf(const SupplierOrderLine& line);
    static QString unitCostTextOf(const SupplierOrderLine& line);
    // The total at the product's cost when the unit cost differs from it, else empty.
    static QString productTotalTextOf(const SupplierOrderLine& line, const Product& product);
    // Every text of the row; `product` null for a product that left the catalogue.
    static OrderLineTexts textsOf(const SupplierOrderLine& line, const Product* product);

signals:
    // The row (not a field of it) was tapped: the list collapses the line.
    void tapped();
    void deleteRequested();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    std::shared_ptr<Product> product() const;
    void buildEditSection();
    void placeParts();

    std::shared_ptr<SupplierOrder> m_document;
    std::shared_ptr<SupplierOrderLine> m_line;
    bool m_editable;
    OrderLineTexts m_texts;
    QWidget* m_delete = nullptr;
    QWidget* m_edit = nullptr;
    QBoxLayout* m_editLayout = nullptr;
    VStepper* m_stepper = nullptr;
    QLineEdit* m_quantityShown = nullptr;
    QLineEdit* m_cost = nullptr;
    QLineEdit* m_note = nullptr;
};

// The lines of a supplier document: a list view over the lines' model whose collapsed rows are
// painted, separated by thin dividers. A tap opens a line (its row grows in a short animation
// into an `OrderLine` with its fields) or closes it; the cross deletes it while the document is
// editable. The view is as tall as its rows: the editor's form scrolls it with the rest.
class OrderLineList : public QListView
{
    Q_OBJECT

public:
    explicit OrderLineList(std::shared_ptr<SupplierOrder> document, QWidget* parent = nullptr);
    ~OrderLineList() override;

    // The document's lines now; editable while the document is a draft.
    void setLines(std::vector<std::shared_ptr<SupplierOrderLine>> lines, bool editable);
    OrderLineModel* lineModel() const { return m_model; }
    int count() const;
    bool isEditable() const { return m_editable; }
    OrderLineTexts texts(int row) const;
    QString quantityText(int row) const { return texts(row).quantity; }

    bool isExpanded(int row) const;
    void toggle(int row);
    // The widget of an expanded line, once it is open; null while collapsed.
    OrderLine* expandedLine(int row) const;
    // Where a row is, and its cross, in the list's coordinates.
    QRect rowRect(int row) const;
    QRect deleteRect(int row) const;
    // Deletes the line on the backend and here; nothing unless editable.
    void deleteLine(int row);

    // How tall a collapsed row is at this width, its divider included.
    int collapsedHeight(int row, int width) const;
    // How tall a row is now (an opening or closing line somewhere between).
    int rowHeight(int row) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    QSize viewportSizeHint() const override;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    struct Opening
    {
        QPointer<OrderLine> widget;
        QVariantAnimation* animation = nullptr;
        bool closing = false;
    };

    void relayout();
    int cachedCollapsedHeight(int row) const;
    // The line's widget over its row, open at once.
    QHash<QString, Opening>::iterator openLine(const QString& guid);
    void animate(const QString& guid, bool open);
    void finishClosing(const QString& guid);
    void dropGone();

    std::shared_ptr<SupplierOrder> m_document;
    OrderLineModel* m_model;
    bool m_editable = false;
    int m_height = 0;
    int m_pressedRow = -1;
    // The collapsed rows' heights at the width they were measured at.
    mutable std::vector<int> m_heights;
    mutable int m_heightsWidth = -1;
    // The lines open or opening, by guid.
    QHash<QString, Opening> m_open;
    friend class OrderLineDelegate;
};
