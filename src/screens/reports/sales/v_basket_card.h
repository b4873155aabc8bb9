#pragma once

#include <QWidget>
#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <memory>

class VReportSplitTable;
class VReportTable;

// One sale of the Sales Audit (and of Sales Per Customer, without its note and customer): the
// header, the lines table, and the footer with the totals and payments. `owner` keeps the reply
// the sale lives in.
struct BasketCardOptions
{
    bool withNoteAndCustomer = true;
    int rowHeight = 44;
};
QWidget* makeBasketCard(std::shared_ptr<const void> owner, const boost::json::object& sale,
    const BasketCardOptions& options, QWidget* parent);

// VTableSalesAudit: a sale's lines, and its Total row when the line totals are not empty.
VReportTable* makeSalesAuditTable(std::shared_ptr<const void> owner, const boost::json::array* lines,
    const boost::json::object* lineTotals, int rowHeight, QWidget* parent);
// VTableSalesAuditTotals: the store's name beside its totals, every figure as the reply has it.
VReportSplitTable* makeSalesAuditTotalsTable(std::shared_ptr<const void> owner, const QString& siteName,
    const boost::json::object* totals, int rowHeight, QWidget* parent);

// A column of basket cards on a shaded card, built a page at a time.
class VBasketCardList : public QWidget
{
    Q_OBJECT

public:
    VBasketCardList(std::shared_ptr<const void> owner, const boost::json::array* baskets, BasketCardOptions options,
        QWidget* parent = nullptr);

    // Builds the next page of cards; false when every card is built.
    bool addPage();
    bool isComplete() const { return m_next >= m_count; }
    int builtCount() const { return int(m_next); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::shared_ptr<const void> m_owner;
    const boost::json::array* m_baskets;
    BasketCardOptions m_options;
    std::size_t m_next = 0;
    std::size_t m_count = 0;
};
