#pragma once

#include "screens/reports/report_screen_base.h"

class VReportTable;

// Sales Daily Summary: one row per day the backend reports, in the reply's order, with a column
// per payment method; always the table, never the no-data panel.
class SalesDailySummaryScreen : public ReportScreenBase
{
    Q_OBJECT

public:
    SalesDailySummaryScreen(QString dateStart, QString dateEnd, QWidget* parent = nullptr);

    VReportTable* table() const;

protected:
    bool takeReply(boost::json::object reply) override;
    QWidget* buildTables(QWidget* parent) override;
    QString resultSummary() const override;

private:
    std::shared_ptr<const boost::json::object> m_days;
    std::shared_ptr<const boost::json::object> m_totals;
};

VReportTable* makeSalesDailySummaryTable(std::shared_ptr<const boost::json::object> days,
    std::shared_ptr<const boost::json::object> totals, int rowHeight, QWidget* parent);
