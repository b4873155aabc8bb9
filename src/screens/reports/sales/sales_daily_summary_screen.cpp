/*
 * Shows one store's sales day by day in a table. takeReply() checks a reply and keeps its "days"
 * and "totals" objects behind shared pointers; buildTables() hands those pointers to
 * makeSalesDailySummaryTable(), which derives the columns from the payment methods and gives the
 * model a function that formats one cell on request. That function holds the same pointers, so a
 * table goes on showing the reply it was built from even after a newer one has replaced the
 * members.
 */
#include "screens/reports/sales/sales_daily_summary_screen.h"

#include "flows/reports/report_values.h"
#include "screens/reports/report_table.h"

#include <QFrame>
#include <QPainter>
#include <QVBoxLayout>

namespace json = boost::json;
namespace rv = report_values;

SalesDailySummaryScreen::SalesDailySummaryScreen(QString dateStart, QString dateEnd, QWidget* parent)
    : ReportScreenBase(ReportKind::saleDailySummary, std::move(dateStart), std::move(dateEnd), parent)
    , m_days(std::make_shared<json::object>())
    , m_totals(std::make_shared<json::object>())
{
    setObjectName(QStringLiteral("salesDailySummaryScreen"));
    // One store, the signed-in one to start with; the pick replaces it and asks for no site filter.
    setStoreRule({QStringLiteral("Select..."), false, false});
    startOnCurrentStore();
}

// Both parts are checked before either is moved, so a refused reply leaves the earlier days and
// totals as they were. Fresh objects are made instead of changing the old ones, which a table on
// show may still read.
bool SalesDailySummaryScreen::takeReply(json::object reply)
{
    json::value* days = reply.if_contains("days");
    json::value* totals = reply.if_contains("totals");
    if (!days || !days->is_object() || !totals || !totals->is_object())
        return false;
    m_days = std::make_shared<json::object>(std::move(days->get_object()));
    m_totals = std::make_shared<json::object>(std::move(totals->get_object()));
    return true;
}

QString SalesDailySummaryScreen::resultSummary() const
{
    return QStringLiteral("%1 days").arg(m_days->size());
}

VReportTable* SalesDailySummaryScreen::table() const
{
    // The table sits inside the box that buildTables() returns, so it has to be searched for; null
    // while there is no body.
    return body() ? body()->findChild<VReportTable*>() : nullptr;
}

QWidget* SalesDailySummaryScreen::buildTables(QWidget* parent)
{
    auto* box = new VReportBox(true, parent);
    box->setObjectName(QStringLiteral("dailySummaryBox"));
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(1, 1, 1, 1);
    layout->addWidget(makeSalesDailySummaryTable(m_days, m_totals, reportRowHeight(windowWidth()), box));
    return box;
}

VReportTable* makeSalesDailySummaryTable(std::shared_ptr<const json::object> days,
    std::shared_ptr<const json::object> totals, int rowHeight, QWidget* parent)
{
    const QStringList tenders = rv::tenderKeys(*days, *totals);
    QList<ReportColumn> columns {{QStringLiteral("Date"), 0, false}, {QStringLiteral("Sales")}};
    for (const QString& name : tenders)
        columns << ReportColumn {name};
    columns << ReportColumn {QStringLiteral("Discount")} << ReportColumn {QStringLiteral("Total")}
            << ReportColumn {QStringLiteral("GP Amount")} << ReportColumn {QStringLiteral("GP %")};
    // The entries in the reply's order, looked up by position.
    auto entries = std::make_shared<std::vector<const json::key_value_pair*>>();
    // These pointers lead into *days and hold only while that object lives unchanged, which is why
    // the cell function captures days next to entries.
    for (const auto& entry : *days)
        entries->push_back(&entry);
    const int dayRows = int(entries->size());
    const int tenderCount = int(tenders.size());
    auto cells = [days, totals, entries, tenders, dayRows, tenderCount](int row, int column) -> ReportCell {
        // Stands in for a day whose value is not an object: the row keeps its date and its figures
        // are looked up in an empty object.
        static const json::object none;
        const bool isTotal = row >= dayRows;
        const json::key_value_pair* entry = isTotal ? nullptr : (*entries)[std::size_t(row)];
        const json::object& day = isTotal ? *totals : (entry->value().is_object() ? entry->value().get_object() : none);
        if (column == 0)
            return {isTotal ? QStringLiteral("Total") : rv::keyText(*entry), isTotal};
        if (column == 1)
            return {rv::plain(rv::member(day, "sales")), isTotal};
        // With two tenders, columns 2 and 3 are tenders, and the switch below gets 0 for column 4
        // (Discount) up to 3 for column 7 (GP %).
        if (column < 2 + tenderCount) {
            const json::object* paid = rv::object(day, "tenders");
            const std::string name = tenders[column - 2].toStdString();
            return {rv::money(paid ? paid->if_contains(name) : nullptr), isTotal};
        }
        switch (column - 2 - tenderCount) {
        case 0:
            return {rv::money(rv::member(day, "discount")), isTotal};
        case 1:
            return {rv::money(rv::member(day, "total")), isTotal};
        case 2:
            return {rv::money(rv::member(day, "gp_amount")), isTotal};
        default:
            return {rv::percent(rv::member(day, "gp_percent")), isTotal};
        }
    };
    // Empty totals add no row: 7 days give 8 rows with totals and 7 without.
    const int rows = dayRows + (totals->empty() ? 0 : 1);
    auto* table = new VReportTable(new ReportTableModel(columns, rows, cells), rowHeight, parent);
    table->setObjectName(QStringLiteral("salesDailySummaryTable"));
    return table;
}
