#pragma once

#include "screens/reports/report_screen_base.h"

#include <QPointer>
#include <boost/json/array.hpp>
#include <vector>

class DetailedLazyTable;
class QScrollArea;
class VReportSplitTable;

// Sales Detailed Summary: store, cashier, category and product, each category a table whose SKU
// and name stay in place while the figures scroll sideways, and the grand total after each store.
class SalesDetailedSummaryScreen : public ReportScreenBase
{
    Q_OBJECT

public:
    SalesDetailedSummaryScreen(QString dateStart, QString dateEnd, QWidget* parent = nullptr);

    std::optional<QString> categoryFilter() const { return m_category; }
    std::optional<QString> productFilter() const { return m_product; }
    std::optional<QString> cashierFilter() const { return m_cashier; }
    void pickCategory(const std::optional<QString>& guid);
    void pickProduct(const std::optional<QString>& guid);
    void pickCashier(const std::optional<QString>& guid);
    // The category tables made so far (in a scrolling page those out of sight wait), and the
    // grand totals.
    QList<VReportSplitTable*> categoryTables() const;
    QList<VReportSplitTable*> totalsTables() const;
    // Makes the category tables near the part of the page in sight.
    void buildTablesInSight();

protected:
    QList<QWidget*> buildFilters(bool narrow) override;
    ReportInputs inputs(const QString& currentSiteGuid) const override;
    bool takeReply(boost::json::object reply) override;
    QWidget* buildTables(QWidget* parent) override;
    QString resultSummary() const override;

private:
    std::optional<QString> m_category;
    std::optional<QString> m_product;
    std::optional<QString> m_cashier;
    std::shared_ptr<const boost::json::array> m_sites;
    std::shared_ptr<const boost::json::object> m_totals;
    std::vector<QPointer<DetailedLazyTable>> m_lazyTables;
    QMetaObject::Connection m_scrollWatch;

    QScrollArea* enclosingScrollArea() const;
};

// A category's table: its product rows and, when its totals are not empty, the Total row.
VReportSplitTable* makeDetailedCategoryTable(std::shared_ptr<const boost::json::array> sites,
    const boost::json::object& category, int rowHeight, QWidget* parent, int rowCap = 0);
// The grand total: every figure exactly as the reply has it.
VReportSplitTable* makeDetailedTotalsTable(
    std::shared_ptr<const boost::json::object> totals, int rowHeight, QWidget* parent);
