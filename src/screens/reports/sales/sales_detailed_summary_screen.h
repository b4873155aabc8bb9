#pragma once

#include "screens/reports/report_screen_base.h"

#include <boost/json/array.hpp>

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
    QList<VReportSplitTable*> categoryTables() const;
    QList<VReportSplitTable*> totalsTables() const;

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
};

// A category's table: its product rows and, when its totals are not empty, the Total row.
VReportSplitTable* makeDetailedCategoryTable(std::shared_ptr<const boost::json::array> sites,
    const boost::json::object& category, int rowHeight, QWidget* parent);
// The grand total: every figure exactly as the reply has it.
VReportSplitTable* makeDetailedTotalsTable(
    std::shared_ptr<const boost::json::object> totals, int rowHeight, QWidget* parent);
