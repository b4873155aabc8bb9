/*
 * Shows one row of sales figures per store, with a Total row when the reply has totals.
 * takeReply() stores the checked parts of the reply, and buildTables() passes them to
 * makeSalesSummaryTable(), whose cell function looks up and formats each figure when the model
 * asks for it. The function shares ownership of the data, so a later reply does not disturb a
 * table already built.
 */
#include "screens/reports/sales/sales_summary_screen.h"

#include "flows/reports/report_values.h"
#include "screens/reports/report_table.h"

namespace json = boost::json;
namespace rv = report_values;

SalesSummaryScreen::SalesSummaryScreen(QString dateStart, QString dateEnd, QWidget* parent)
    : ReportScreenBase(ReportKind::saleSummary, std::move(dateStart), std::move(dateEnd), parent)
    , m_sites(std::make_shared<json::array>())
    , m_totals(std::make_shared<json::object>())
{
    setObjectName(QStringLiteral("salesSummaryScreen"));
}

// Accepts the reply only if both parts have the right type, and moves them out only then; after a
// refusal the previous stores and totals are still in place.
bool SalesSummaryScreen::takeReply(json::object reply)
{
    json::value* sites = reply.if_contains("sites");
    json::value* totals = reply.if_contains("totals");
    if (!sites || !sites->is_array() || !totals || !totals->is_object())
        return false;
    m_sites = std::make_shared<json::array>(std::move(sites->get_array()));
    m_totals = std::make_shared<json::object>(std::move(totals->get_object()));
    return true;
}

QString SalesSummaryScreen::resultSummary() const
{
    return QStringLiteral("%1 stores").arg(m_sites->size());
}

VReportTable* SalesSummaryScreen::table() const
{
    // Here buildTables() returns the table itself with no box around it, so the body is cast, not
    // searched. Null when there is no body or it is some other widget.
    return qobject_cast<VReportTable*>(body());
}

QWidget* SalesSummaryScreen::buildTables(QWidget* parent)
{
    // Without stores no table is made, even if the reply has totals.
    if (m_sites->empty())
        return nullptr;
    return makeSalesSummaryTable(m_sites, m_totals, reportRowHeight(windowWidth()), parent);
}

VReportTable* makeSalesSummaryTable(std::shared_ptr<const json::array> sites,
    std::shared_ptr<const json::object> totals, int rowHeight, QWidget* parent)
{
    // Serves columns 2 to 7 as kFigures[column - 2], so column 2 is "discount" and column 7 is
    // "gp_amount". The order must follow the headings below; columns 0, 1 and 8 have their own
    // cases.
    static const char* const kFigures[] = {"discount", "cost", "sell_excl", "vat", "sell", "gp_amount"};
    const QList<ReportColumn> columns {{QStringLiteral("Store"), 0, false}, {QStringLiteral("Total Sales")},
        {QStringLiteral("Discount")}, {QStringLiteral("Cost")}, {QStringLiteral("Sell Excl")}, {QStringLiteral("VAT")},
        {QStringLiteral("Sell")}, {QStringLiteral("GP Amount")}, {QStringLiteral("GP %")}};
    const int storeRows = int(sites->size());
    // With 4 stores, rows 0 to 3 are stores and row 4 is the Total, which exists only when totals
    // is not empty.
    const int rows = storeRows + (totals->empty() ? 0 : 1);
    auto cells = [sites, totals, storeRows](int row, int column) -> ReportCell {
        const bool isTotal = row >= storeRows;
        static const json::object none;
        const json::object* found = totals.get();
        if (!isTotal) {
            const json::value& value = (*sites)[std::size_t(row)];
            // A store that is not an object keeps its row, and its figures are looked up in an
            // empty object.
            found = value.is_object() ? &value.get_object() : &none;
        }
        const json::object& figures = *found;
        switch (column) {
        case 0:
            return {isTotal ? QStringLiteral("Total") : rv::text(figures, "site_name"), isTotal};
        case 1:
            return {rv::plain(rv::member(figures, "total_sales")), isTotal};
        case 8:
            return {rv::percent(rv::member(figures, "gp_percent")), isTotal};
        default:
            return {rv::money(rv::member(figures, kFigures[column - 2])), isTotal};
        }
    };
    auto* model = new ReportTableModel(columns, rows, cells);
    auto* table = new VReportTable(model, rowHeight, parent);
    table->setObjectName(QStringLiteral("salesSummaryTable"));
    return table;
}
