/*
 * Describes the sales section as data: five report screens with their labels and permissions,
 * handed to ReportsGroupScreen, which holds the behaviour.
 */
#include "screens/reports/sales/reports_sales_manage_screen.h"

#include "screens/reports/sales/sales_audit_screen.h"
#include "screens/reports/sales/sales_daily_summary_screen.h"
#include "screens/reports/sales/sales_detailed_summary_screen.h"
#include "screens/reports/sales/sales_per_customer_screen.h"
#include "screens/reports/sales/sales_summary_screen.h"

// Static because the constructor calls it before the base class exists. The permissions repeat
// those of the hub's sales row: a report added only here would not open the section for a user who
// holds just its permission. The last three values fill hasDateField, startDaysBack and
// noReportsText by position.
ReportGroupSpec ReportsSalesManageScreen::spec()
{
    return {QStringLiteral("reportsSalesManageScreen"), QStringLiteral("Sales Reports"),
        {reportGroupEntry<SalesSummaryScreen>("Summary", "Sales Summary", "Sales Summary Report"),
            reportGroupEntry<SalesDetailedSummaryScreen>(
                "Detailed Summary", "Sales Detailed Summary", "Sales Detailed Summary Report"),
            reportGroupEntry<SalesDailySummaryScreen>(
                "Daily Summary", "Sales Daily Summary", "Sales Daily Summary Report"),
            reportGroupEntry<SalesPerCustomerScreen>("Per Customer", "Sales Per Customer", "Sales Per Customer Report"),
            reportGroupEntry<SalesAuditScreen>("Audit", "Sales Audit", "Sales Audit Report")},
        true, 1, QStringLiteral("Your role does not include any sales report.")};
}

ReportsSalesManageScreen::ReportsSalesManageScreen(std::function<void()> toggleSidebar, QWidget* parent)
    : ReportsGroupScreen(spec(), std::move(toggleSidebar), std::nullopt, parent)
{ }
