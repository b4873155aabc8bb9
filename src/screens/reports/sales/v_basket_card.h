#pragma once

#include <QTimer>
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
    // The most a line's row grows to with its discount and note lines (0: no cap).
    int rowCap = 0;
    // How much of the list is made at once (a screenful); the rest of a page follows a few cards
    // an event-loop turn. 0: a whole page at once.
    int firstHeight = 0;
};
QWidget* makeBasketCard(std::shared_ptr<const void> owner, const boost::json::object& sale,
    const BasketCardOptions& options, QWidget* parent);

// VTableSalesAudit: a sale's lines, and its Total row when the line totals are not empty.
VReportTable* makeSalesAuditTable(std::shared_ptr<const void> owner, const boost::json::array* lines,
    const boost::json::object* lineTotals, int rowHeight, QWidget* parent, int rowCap = 0);
// VTableSalesAuditTotals: the store's name beside its totals, every figure as the reply has it.
VReportSplitTable* makeSalesAuditTotalsTable(std::shared_ptr<const void> owner, const QString& siteName,
    const boost::json::object* totals, int rowHeight, QWidget* parent, int rowCap = 0);

// A column of basket cards on a shaded card, built a page at a time: a screenful at once, then the
// rest of the page in slices, so that no turn of the event loop builds a whole page.
class VBasketCardList : public QWidget
{
    Q_OBJECT

public:
    VBasketCardList(std::shared_ptr<const void> owner, const boost::json::array* baskets, BasketCardOptions options,
        QWidget* parent = nullptr);

    // Builds the next page of cards; false when every card is built or planned.
    bool addPage();
    bool isComplete() const { return m_target >= m_count; }
    int builtCount() const { return int(m_next); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::shared_ptr<const void> m_owner;
    const boost::json::array* m_baskets;
    BasketCardOptions m_options;
    // Builds the planned cards: first at least `height` of them (estimated), then as many as a
    // short slice of time allows; the others in a later turn.
    void buildPlanned(int height);
    void addCard();

    std::size_t m_next = 0;
    std::size_t m_target = 0;
    std::size_t m_count = 0;
    QTimer m_slices;
};
