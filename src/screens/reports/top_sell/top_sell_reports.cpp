/*
 * Shows two ranked reports, products grouped by category and customers in a single table. Each
 * screen moves an array out of the reply, and when its tables are built it collects pointers to
 * the rows and sorts those by the `rank` member, leaving the JSON in its own order. The chosen
 * sort order is not applied here: it goes out through inputs() as `extra`, and what is displayed
 * follows the ranks that come back. The cell functions share ownership of the reply, so a table
 * stays readable after a newer reply replaces the member.
 */
#include "screens/reports/top_sell/top_sell_reports.h"

#include "components/v_dropdown_pickers.h"
#include "flows/reports/report_values.h"
#include "screens/reports/report_filters.h"
#include "screens/reports/report_screen_constants.h"
#include "screens/reports/report_table.h"
#include "screens/reports/v_report_panels.h"

#include <QLabel>
#include <QVBoxLayout>

#include <algorithm>
#include <limits>

namespace json = boost::json;
namespace rv = report_values;
namespace RS = ReportScreens;

namespace {

// A missing or non-numeric rank becomes the largest double, which puts the row behind the ranked
// ones. A rank delivered as text, such as "3", counts as missing too. The is_number() test comes
// first because to_number() throws on other kinds.
double rankOf(const json::object& row)
{
    const json::value* rank = rv::member(row, "rank");
    return rank && rank->is_number() ? rank->to_number<double>() : std::numeric_limits<double>::max();
}

// Callers store the address of the result, so `value` has to outlive their list; the empty object
// is static for the same reason.
const json::object& asObject(const json::value& value)
{
    static const json::object none;
    return value.is_object() ? value.get_object() : none;
}

// Rows in the reply's order, then by rank; equal ranks keep that order.
void sortByRank(std::vector<const json::object*>& rows)
{
    // Ranks of 2, none, 1, 1 come out as 1, 1, 2, none, with the two 1s in their earlier order.
    // Only the pointers move.
    std::stable_sort(
        rows.begin(), rows.end(), [](const json::object* a, const json::object* b) { return rankOf(*a) < rankOf(*b); });
}

// The values of an object (Top Products' `products`), in the object's order, by rank.
std::vector<const json::object*> rankedRows(const json::object* rows)
{
    // Null leaves the list empty, so a category without products gets a table without rows. The
    // pointers are valid as long as the JSON behind `rows` is.
    std::vector<const json::object*> out;
    if (rows) {
        out.reserve(rows->size());
        for (const auto& entry : *rows)
            out.push_back(&asObject(entry.value()));
    }
    sortByRank(out);
    return out;
}

// The same for rows delivered as an array, as the customers are. Elements that are not objects
// stay in the list as empty rows.
std::vector<const json::object*> rankedRows(const json::array& rows)
{
    std::vector<const json::object*> out;
    out.reserve(rows.size());
    for (const json::value& value : rows)
        out.push_back(&asObject(value));
    sortByRank(out);
    return out;
}

VDropdownStrings* sortPicker(const QString& current, const QStringList& orders, VPickerChanged onPick)
{
    // The coroutine reads `orders` from the lambda's own copy. It runs without a co_await; adding
    // one before the co_return would make it depend on the lambda still existing when it resumes.
    auto* picker = new VDropdownStrings(
        current, [orders]() -> QCoro::Task<QList<QString>> { co_return orders; }, std::move(onPick));
    picker->setObjectName(QStringLiteral("sortPicker"));
    return picker;
}

// A pick that reportFilterValue() turns into nothing yields the fallback, so there is always an
// order to send. The log shows the raw pick, before that step.
QString sortValue(const std::optional<QString>& picked, const QString& fallback)
{
    qCDebug(lcReports).noquote() << picked.value_or(QStringLiteral("null"));
    const std::optional<QString> value = reportFilterValue(picked);
    return value ? *value : fallback;
}

} // namespace

// The first entry is also the fallback in pickSortOrder(), so the sequence matters. The entries
// serve both as the picker's text and as the value inputs() sends, so rewording one changes the
// request.
const QStringList& TopProductsScreen::sortOrders()
{
    static const QStringList orders {"Total Quantity", "Total Gross Profit"};
    return orders;
}

TopProductsScreen::TopProductsScreen(QString dateStart, QString dateEnd, QWidget* parent)
    : ReportScreenBase(ReportKind::topProducts, std::move(dateStart), std::move(dateEnd), parent)
    , m_categories(std::make_shared<json::array>())
{
    setObjectName(QStringLiteral("topProductsScreen"));
    setStoreRule({QStringLiteral("Select..."), false, false});
    startOnCurrentStore();
}

// Stores the order for the next inputs(); tables already shown are not sorted again.
void TopProductsScreen::pickSortOrder(const std::optional<QString>& order)
{
    m_sortOrder = sortValue(order, sortOrders().first());
}

QList<QWidget*> TopProductsScreen::buildFilters(bool narrow)
{
    // The picker's callback checks this guarded pointer, so a pick that arrives after the screen
    // is gone does nothing.
    QPointer<TopProductsScreen> self(this);
    auto* picker = sortPicker(m_sortOrder, sortOrders(), [self](const std::optional<QString>& order) {
        if (self)
            self->pickSortOrder(order);
    });
    return {filterColumn(QStringLiteral("Sort By"), picker, RS::pickerWidth, narrow)};
}

ReportInputs TopProductsScreen::inputs(const QString& currentSiteGuid) const
{
    ReportInputs in = ReportScreenBase::inputs(currentSiteGuid);
    in.extra = m_sortOrder;
    return in;
}

// The array sits two levels down, at `categories.categories`. Each level is checked before the
// next is read, and a refused reply leaves the earlier categories in place.
bool TopProductsScreen::takeReply(json::object reply)
{
    json::value* outer = reply.if_contains("categories");
    json::value* categories = outer && outer->is_object() ? outer->get_object().if_contains("categories") : nullptr;
    if (!categories || !categories->is_array())
        return false;
    m_categories = std::make_shared<json::array>(std::move(categories->get_array()));
    return true;
}

QString TopProductsScreen::resultSummary() const
{
    return QStringLiteral("%1 categories").arg(m_categories->size());
}

// Builds all sections within this call, unlike the queued sections of the In Stock screen. No
// categories gives nullptr.
QWidget* TopProductsScreen::buildTables(QWidget* parent)
{
    if (m_categories->empty())
        return nullptr;
    const int rowHeight = reportRowHeight(windowWidth());
    auto* sections = new QWidget(parent);
    auto* layout = new QVBoxLayout(sections);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    // The cell function below switches on these positions, and its default case is the last
    // column, GP %.
    const QList<ReportColumn> columns {{QStringLiteral("Rank"), 70, false}, {QStringLiteral("SKU"), 0, false},
        {QStringLiteral("Product"), 200, false}, {QStringLiteral("Onhand")}, {QStringLiteral("Total Sold")},
        {QStringLiteral("GP Amount")}, {QStringLiteral("GP %")}};
    static const json::object none;
    for (std::size_t i = 0; i < m_categories->size(); ++i) {
        const json::value& value = (*m_categories)[i];
        // An entry that is not an object still gets a section, headed "Uncategorized" and with no
        // rows.
        const json::object& category = value.is_object() ? value.get_object() : none;
        if (i > 0)
            layout->addWidget(reportDivider(sections));
        layout->addWidget(reportHeading(rv::text(category, "name", QStringLiteral("Uncategorized")), sections));
        // Sorted once per build; the cells then look rows up by index. The shared pointer lets
        // copies of the cell function use one list.
        auto rows = std::make_shared<std::vector<const json::object*>>(rankedRows(rv::object(category, "products")));
        // `reply` is not read in the body. It keeps alive the array that the row pointers lead
        // into once takeReply() replaces m_categories.
        auto cells = [reply = m_categories, rows](int row, int column) -> ReportCell {
            const json::object& product = *(*rows)[std::size_t(row)];
            // Rank and on-hand quantity appear as delivered, while total sold, amount and
            // percentage take the money format.
            switch (column) {
            case 0:
                return {rv::plain(rv::member(product, "rank"))};
            case 1:
                return {rv::text(product, "sku")};
            case 2:
                return {rv::text(product, "name")};
            case 3:
                return {rv::plain(rv::member(product, "onhand"))};
            case 4:
                return {rv::money(rv::member(product, "total_sold"))};
            case 5:
                return {rv::money(rv::member(product, "gp_amount"))};
            default:
                return {rv::money(rv::member(product, "gp_percent"))};
            }
        };
        auto* model = new ReportTableModel(columns, int(rows->size()), cells);
        layout->addWidget(reportBoxedTable(model, rowHeight, QStringLiteral("topProductsTable"), sections));
    }
    return sections;
}

// The tables share one object name, one table per category, so the search returns them together;
// without a body the list is empty.
QList<VReportTable*> TopProductsScreen::tables() const
{
    return body() ? body()->findChildren<VReportTable*>(QStringLiteral("topProductsTable")) : QList<VReportTable*>();
}

// As for the products, the first entry is the fallback and the text itself is what gets sent.
const QStringList& TopCustomersScreen::sortOrders()
{
    static const QStringList orders {"Total Spent", "Average Amount", "Total Sales"};
    return orders;
}

TopCustomersScreen::TopCustomersScreen(QString dateStart, QString dateEnd, QWidget* parent)
    : ReportScreenBase(ReportKind::topCustomers, std::move(dateStart), std::move(dateEnd), parent)
    , m_customers(std::make_shared<json::array>())
{
    setObjectName(QStringLiteral("topCustomersScreen"));
    setStoreRule({QStringLiteral("Select..."), false, false});
    startOnCurrentStore();
}

void TopCustomersScreen::pickSortOrder(const std::optional<QString>& order)
{
    m_sortOrder = sortValue(order, sortOrders().first());
}

QList<QWidget*> TopCustomersScreen::buildFilters(bool narrow)
{
    QPointer<TopCustomersScreen> self(this);
    auto* picker = sortPicker(m_sortOrder, sortOrders(), [self](const std::optional<QString>& order) {
        if (self)
            self->pickSortOrder(order);
    });
    return {filterColumn(QStringLiteral("Sort By"), picker, RS::pickerWidth, narrow)};
}

ReportInputs TopCustomersScreen::inputs(const QString& currentSiteGuid) const
{
    ReportInputs in = ReportScreenBase::inputs(currentSiteGuid);
    in.extra = m_sortOrder;
    return in;
}

// Here the array is directly under `customers`. An empty one is accepted, and buildTables() then
// returns nullptr.
bool TopCustomersScreen::takeReply(json::object reply)
{
    json::value* customers = reply.if_contains("customers");
    if (!customers || !customers->is_array())
        return false;
    m_customers = std::make_shared<json::array>(std::move(customers->get_array()));
    return true;
}

// Matches the number of table rows, since ranking drops no customer.
QString TopCustomersScreen::resultSummary() const
{
    return QStringLiteral("%1 customers").arg(m_customers->size());
}

QWidget* TopCustomersScreen::buildTables(QWidget* parent)
{
    if (m_customers->empty())
        return nullptr;
    // m_customers points to a const array, so the ranking orders a separate list of pointers into
    // it.
    auto ranked = std::make_shared<std::vector<const json::object*>>(rankedRows(*m_customers));
    const QList<ReportColumn> columns {{QStringLiteral("Rank"), 70, false}, {QStringLiteral("Customer"), 200, false},
        {QStringLiteral("Sale Count")}, {QStringLiteral("Total Value")}, {QStringLiteral("Average Value")}};
    auto cells = [reply = m_customers, ranked](int row, int column) -> ReportCell {
        const json::object& customer = *(*ranked)[std::size_t(row)];
        // A missing or null value shows as "0.00"; a present one appears as delivered, without the
        // money format that the product amounts get.
        const auto orZero = [](const json::value* value) {
            return value && !value->is_null() ? rv::plain(value) : QStringLiteral("0.00");
        };
        switch (column) {
        case 0:
            return {rv::plain(rv::member(customer, "rank"))};
        case 1:
            return {rv::text(customer, "name")};
        case 2:
            // A count of sales: a whole number.
            return {rv::fixed(rv::member(customer, "sale_count"), 0)};
        case 3:
            return {orZero(rv::member(customer, "total_value"))};
        default:
            return {orZero(rv::member(customer, "avg_value"))};
        }
    };
    auto* model = new ReportTableModel(columns, int(ranked->size()), cells);
    return reportBoxedTable(model, reportRowHeight(windowWidth()), QStringLiteral("topCustomersTable"), parent);
}

VReportTable* TopCustomersScreen::table() const
{
    return reportTableIn(body());
}
