#pragma once

#include "models/basket.h"

#include <QAbstractTableModel>
#include <QTableView>
#include <memory>
#include <vector>

// The columns the sales table shows at a window width.
enum class SalesTableLayout { wide, narrow, veryNarrow };
SalesTableLayout salesTableLayoutFor(int windowWidth);

// The rows of the sales table: one per basket of the page, in the given order, with the cashier's
// and customer's names looked up once per page.
class SalesTableModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    enum Role { basketRole = Qt::UserRole + 1, linesRole, badgeRole, badgeColorRole, unsyncedRole };

    explicit SalesTableModel(QObject* parent = nullptr);

    void setBaskets(std::vector<std::shared_ptr<Basket>> baskets);
    void setLayout(SalesTableLayout layout);
    SalesTableLayout layout() const { return m_layout; }
    std::shared_ptr<Basket> basketAt(int row) const;

    // The texts of a row, as shown.
    QString cashierName(int row) const;
    QString customerName(int row) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    struct Row
    {
        std::shared_ptr<Basket> basket;
        QString cashier;
        QString customer;
    };
    std::vector<Row> m_rows;
    SalesTableLayout m_layout = SalesTableLayout::wide;
};

// The table of the sales history: the document number, date, cashier, customer, a status badge
// and the total, its columns folded into the first cell on narrower windows. A tap on a row
// reports its basket.
class VTableSales : public QTableView
{
    Q_OBJECT

public:
    explicit VTableSales(QWidget* parent = nullptr);

    void setBaskets(std::vector<std::shared_ptr<Basket>> baskets);
    SalesTableModel* salesModel() const { return m_model; }
    // Follows the window's width; called on resize.
    void relayout();

Q_SIGNALS:
    void basketTapped(std::shared_ptr<Basket> basket);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    SalesTableModel* m_model;
};
