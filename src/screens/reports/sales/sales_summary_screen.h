#pragma once

#include "screens/reports/report_screen_base.h"

#include <boost/json/array.hpp>

class VReportTable;

// Sales Summary: one row per store with its sales and gross profit, and the totals row.
class SalesSummaryScreen : public ReportScreenBase
{
    Q_OBJECT

public:
    SalesSummaryScreen(QString dateStart, QString dateEnd, QWidget* parent = nullptr);

    VReportTable* table() const;

protected:
    bool takeReply(boost::json::object reply) override;
    QWidget* buildTables(QWidget* parent) override;
    QString resultSummary() const override;

private:
    std::shared_ptr<const boost::json::array> m_sites;
    std::shared_ptr<const boost::json::object> m_totals;
};

// The table of the Sales Summary over its store rows and totals.
VReportTable* makeSalesSummaryTable(std::shared_ptr<const boost::json::array> sites,
    std::shared_ptr<const boost::json::object> totals, int rowHeight, QWidget* parent);
