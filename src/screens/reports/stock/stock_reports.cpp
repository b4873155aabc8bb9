/*
 * Shows two stock reports, one valued by category and one a flat list of products. The first
 * accepts its data in two forms, a JSON tree or ready rows, and taking one form clears the other,
 * so a single source feeds both the tables and the summary. Its sections are queued as closures in
 * a ReportSectionList, each holding shared pointers to its data, so a newer reply can replace the
 * screen's members without pulling data from under them. Filter picks are kept in members and
 * passed on through inputs().
 */
#include "screens/reports/stock/stock_reports.h"

#include "components/v_dropdown_catalogue.h"
#include "components/v_dropdown_product_select.h"
#include "flows/reports/in_stock_rows.h"
#include "flows/reports/report_values.h"
#include "screens/reports/report_filters.h"
#include "screens/reports/report_screen_constants.h"
#include "screens/reports/report_table.h"
#include "screens/reports/v_report_panels.h"

#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>

namespace json = boost::json;
namespace rv = report_values;
namespace RS = ReportScreens;

namespace {

// Member names behind columns 2 to 8, in the order of the headings in inStockColumns(). The rows
// form applies the same offset of 2 to its own figures, so their order has to match the headings
// too.
const char* const kInStockFigures[]
    = {"unit_cost", "unit_sell", "onhand", "cost", "sell", "gross_profit", "gross_profit_percent"};

// Shared by the category tables and the grand totals, which gives both the same column order and
// widths; just the first two headings differ.
QList<ReportColumn> inStockColumns(const QString& first, const QString& second)
{
    QList<ReportColumn> columns {{first, 0, false}, {second, 200, false}};
    for (const char* heading : {"Unit Cost", "Unit Sell", "Onhand", "Cost", "Sell", "GP Amount", "GP %"})
        columns << ReportColumn {QString::fromLatin1(heading)};
    return columns;
}

// One category's rows (pointers into the reply the screen keeps) and, when not empty, its totals.
QWidget* inStockTable(std::shared_ptr<const json::array> reply, std::vector<const json::object*> products,
    const json::object* totals, int rowHeight, QWidget* parent)
{
    // Taken before `products` is moved into the shared vector below, after which its size can no
    // longer be relied on.
    const int productRows = int(products.size());
    const bool withTotal = totals && !totals->empty();
    // Held by a shared pointer, so that copying the cell function copies a pointer and not the
    // list.
    auto rows = std::make_shared<std::vector<const json::object*>>(std::move(products));
    // `reply` is not read in the body. Its capture keeps alive the array that the row and totals
    // pointers lead into.
    auto cells = [reply, rows, totals, productRows](int row, int column) -> ReportCell {
        const bool isTotal = row >= productRows;
        // With 5 products and filled totals, rows 0 to 4 are products and row 5 is the Total. That
        // extra row exists only when `withTotal` is true, so `*totals` is not reached through a
        // null pointer.
        const json::object& figures = isTotal ? *totals : *(*rows)[std::size_t(row)];
        if (column == 0)
            return {isTotal ? QStringLiteral("Total") : rv::text(figures, "sku"), isTotal};
        if (column == 1)
            return {isTotal ? QString() : rv::text(figures, "name"), isTotal};
        // The on-hand quantity and the percentage go through the money format as well as the
        // amounts.
        return {rv::money(rv::member(figures, kInStockFigures[column - 2])), isTotal};
    };
    auto* model = new ReportTableModel(
        inStockColumns(QStringLiteral("SKU"), QStringLiteral("Product")), productRows + (withTotal ? 1 : 0), cells);
    return reportBoxedTable(model, rowHeight, QStringLiteral("inStockTable"), parent);
}

// A figure of the rows as the tree's number would show.
QString inStockMoney(double figure)
{
    // rv::money() takes a pointer to a JSON value, so the number is wrapped in a local one that
    // lives until the text is made.
    const json::value value(figure);
    return rv::money(&value);
}

// One category of the rows and, when it has them, its totals.
QWidget* inStockRowTable(std::shared_ptr<const InStockRows> rows, std::size_t index, int rowHeight, QWidget* parent)
{
    // A reference into `rows`, so `index` must be a valid category. The cell function below
    // captures it by reference, which stays valid after this function returns because `rows` is
    // captured by value beside it.
    const InStockRows::Category& category = rows->categories[index];
    const int productRows = int(category.products.size());
    auto cells = [rows, &category, productRows](int row, int column) -> ReportCell {
        const bool isTotal = row >= productRows;
        // Null for the Total row; the uses below sit on branches where `isTotal` is false.
        const InStockRows::Product* product = isTotal ? nullptr : &category.products[std::size_t(row)];
        if (column == 0)
            return {isTotal ? QStringLiteral("Total") : rows->text(product->sku), isTotal};
        if (column == 1)
            return {isTotal ? QString() : rows->text(product->name), isTotal};
        const InStockRows::Figures& figures = isTotal ? category.totals : product->figures;
        return {inStockMoney(figures[std::size_t(column - 2)]), isTotal};
    };
    auto* model = new ReportTableModel(inStockColumns(QStringLiteral("SKU"), QStringLiteral("Product")),
        productRows + (category.hasTotals ? 1 : 0), cells);
    return reportBoxedTable(model, rowHeight, QStringLiteral("inStockTable"), parent);
}

// The object name set here differs from that of the category tables, and categoryTables() and
// grandTotalTable() rely on it to tell them apart.
QWidget* inStockRowTotalsTable(std::shared_ptr<const InStockRows> rows, int rowHeight, QWidget* parent)
{
    auto cells = [rows](int, int column) -> ReportCell {
        if (column == 0)
            return {QStringLiteral("Total"), true};
        if (column == 1)
            return {QString(), true};
        // Column 2 reads figure 0 and column 8 reads figure 6.
        return {inStockMoney(rows->totals[std::size_t(column - 2)]), true};
    };
    auto* model = new ReportTableModel(inStockColumns(QStringLiteral("Grand Total"), QString()), 1, cells);
    return reportBoxedTable(model, rowHeight, QStringLiteral("inStockTotalsTable"), parent);
}

// Counterpart of inStockRowTotalsTable() for the tree, under the same object name so that
// grandTotalTable() finds either. `totals` may be empty but not null.
QWidget* inStockTotalsTable(std::shared_ptr<const json::object> totals, int rowHeight, QWidget* parent)
{
    auto cells = [totals](int, int column) -> ReportCell {
        if (column == 0)
            return {QStringLiteral("Total"), true};
        if (column == 1)
            return {QString(), true};
        return {rv::money(rv::member(*totals, kInStockFigures[column - 2])), true};
    };
    auto* model = new ReportTableModel(inStockColumns(QStringLiteral("Grand Total"), QString()), 1, cells);
    return reportBoxedTable(model, rowHeight, QStringLiteral("inStockTotalsTable"), parent);
}

} // namespace

// The members start as an empty array and object, not as null, so the summary and the tables can
// dereference them before a reply has come.
InStockScreen::InStockScreen(QString dateStart, QString dateEnd, QWidget* parent)
    : ReportScreenBase(ReportKind::inStock, std::move(dateStart), std::move(dateEnd), parent)
    , m_categories(std::make_shared<json::array>())
    , m_totals(std::make_shared<json::object>())
{
    setObjectName(QStringLiteral("inStockScreen"));
    setStoreRule({QStringLiteral("Select..."), false, false, RS::pickerWidth});
    startOnCurrentStore();
}

// Stores the pick without rebuilding anything; it takes effect the next time inputs() is called.
void InStockScreen::pickCategory(const std::optional<QString>& guid)
{
    qCDebug(lcReports).noquote()
        << QStringLiteral("Selected category with guid: %1").arg(guid.value_or(QStringLiteral("null")));
    m_category = reportFilterValue(guid);
}

// Independent of the category: picking one does not reset the other, so both can be set at once.
void InStockScreen::pickProduct(const std::optional<QString>& guid)
{
    qCDebug(lcReports).noquote()
        << QStringLiteral("Selected product with guid: %1").arg(guid.value_or(QStringLiteral("null")));
    m_product = reportFilterValue(guid);
}

// Any choice other than "No" is stored as "true".
void InStockScreen::pickZeroQuantity(const QString& choice)
{
    m_zeroQuantity = choice == QLatin1String("No") ? QStringLiteral("false") : QStringLiteral("true");
    // Deferred to a later turn of the event loop, so the button handler that led here has returned
    // before the screen is rebuilt. With `this` as context the call is dropped if the screen is
    // destroyed first.
    QTimer::singleShot(0, this, [this] { rebuildAll(); });
}

QList<QWidget*> InStockScreen::buildFilters(bool narrow)
{
    // The callbacks hold a guarded pointer that becomes null when the screen is destroyed, so a
    // late pick does nothing.
    QPointer<InStockScreen> self(this);
    auto* category = reportCategoryPicker([self](const std::optional<QString>& guid) {
        if (self)
            self->pickCategory(guid);
    });
    auto* product = reportProductPicker([self](const std::optional<QString>& guid) {
        if (self)
            self->pickProduct(guid);
    });
    // The reverse of the mapping in pickZeroQuantity(). It restores the choice when the filters
    // are built again.
    const QString current = m_zeroQuantity == QLatin1String("false") ? QStringLiteral("No") : QStringLiteral("Yes");
    auto* zero
        = reportChoiceButtons({QStringLiteral("Yes"), QStringLiteral("No")}, current, [self](const QString& choice) {
              if (self)
                  self->pickZeroQuantity(choice);
          });
    zero->setObjectName(QStringLiteral("zeroQuantityChoice"));
    QWidget* zeroColumn = filterColumn(QStringLiteral("Exclude Zero Qty"), zero, 0, true);
    zeroColumn->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    return {filterColumn(QStringLiteral("Choose a Category"), category, RS::pickerWidth, narrow),
        filterColumn(QStringLiteral("Choose a Product"), product, RS::pickerWidth, narrow), zeroColumn};
}

// The base inputs come first, because the filters are written into that copy. A filter that is not
// set goes on as an empty optional, while the zero-quantity choice is text, "true" or "false".
ReportInputs InStockScreen::inputs(const QString& currentSiteGuid) const
{
    ReportInputs in = ReportScreenBase::inputs(currentSiteGuid);
    in.fixedValue = m_zeroQuantity;
    in.options.categoryGuid = m_category;
    in.options.productGuid = m_product;
    in.options.inStockRows = true;
    return in;
}

// Refuses a reply whose `instock.categories` is not an array, and does so before touching a
// member, so the earlier data stays. Missing totals are accepted and become an empty object.
bool InStockScreen::takeReply(json::object reply)
{
    json::value* instock = reply.if_contains("instock");
    json::value* categories
        = instock && instock->is_object() ? instock->get_object().if_contains("categories") : nullptr;
    if (!categories || !categories->is_array())
        return false;
    json::value* totals = reply.if_contains("totals");
    // `reply` is held by value, so its array can be moved out instead of copied. A new shared
    // array is made each time; tables built from the old one keep theirs.
    m_categories = std::make_shared<json::array>(std::move(categories->get_array()));
    m_totals = std::make_shared<json::object>(
        totals && totals->is_object() ? std::move(totals->get_object()) : json::object());
    // The rows take precedence wherever both forms are consulted, so rows left set would hide this
    // tree.
    m_rows.reset();
    return true;
}

// Accepts what it is given. A null pointer would leave both forms empty, and buildTables() would
// then return nullptr.
bool InStockScreen::takeInStockRows(std::shared_ptr<const InStockRows> rows)
{
    m_rows = std::move(rows);
    m_categories = std::make_shared<json::array>();
    m_totals = std::make_shared<json::object>();
    return true;
}

// Both forms give the same wording, and Total rows are not counted: two categories of 4 and 6
// products read "2 categories, 10 products". In the tree, a category without a `products` object
// still counts as a category.
QString InStockScreen::resultSummary() const
{
    if (m_rows) {
        std::size_t products = 0;
        for (const InStockRows::Category& category : m_rows->categories)
            products += category.products.size();
        return QStringLiteral("%1 categories, %2 products").arg(m_rows->categories.size()).arg(products);
    }
    qsizetype products = 0;
    for (const json::value& category : *m_categories) {
        if (const json::object* rows = category.is_object() ? rv::object(category.get_object(), "products") : nullptr)
            products += qsizetype(rows->size());
    }
    return QStringLiteral("%1 categories, %2 products").arg(m_categories->size()).arg(products);
}

// Needs m_rows to be set, which buildTables() checks. Without categories it returns nullptr, so no
// grand totals are shown either.
QWidget* InStockScreen::buildRowTables(QWidget* parent)
{
    if (m_rows->categories.empty())
        return nullptr;
    const int rowHeight = reportRowHeight(windowWidth());
    auto* list = new ReportSectionList(parent);
    QVBoxLayout* layout = list->sections();
    // The closures capture this local copy. Going through the member would read whichever reply is
    // current when a section gets built.
    const auto rows = m_rows;
    for (std::size_t i = 0; i < rows->categories.size(); ++i) {
        list->add([list, layout, rows, i, rowHeight] {
            const InStockRows::Category& category = rows->categories[i];
            if (i > 0)
                layout->addWidget(reportDivider(list));
            layout->addWidget(
                reportHeading(category.named ? rows->text(category.name) : QStringLiteral("Uncategorized"), list));
            layout->addWidget(inStockRowTable(rows, i, rowHeight, list));
        });
    }
    // Queued last, so the grand totals follow the categories. The divider needs no condition,
    // since at least one category precedes it.
    list->add([list, layout, rows, rowHeight] {
        layout->addWidget(reportDivider(list));
        layout->addWidget(inStockRowTotalsTable(rows, rowHeight, list));
    });
    list->start();
    return list;
}

QWidget* InStockScreen::buildTables(QWidget* parent)
{
    if (m_rows)
        return buildRowTables(parent);
    if (m_categories->empty())
        return nullptr;
    const int rowHeight = reportRowHeight(windowWidth());
    auto* list = new ReportSectionList(parent);
    QVBoxLayout* layout = list->sections();
    const auto categories = m_categories;
    for (std::size_t i = 0; i < categories->size(); ++i) {
        list->add([list, layout, categories, i, rowHeight] {
            // Static because its address may be stored in `products` and read by the cells after
            // this closure has returned.
            static const json::object none;
            const json::object& category = rv::objectAt(*categories, i);
            if (i > 0)
                layout->addWidget(reportDivider(list));
            layout->addWidget(reportHeading(rv::text(category, "name", QStringLiteral("Uncategorized")), list));
            // The rows in the order the reply's object holds them.
            std::vector<const json::object*> products;
            if (const json::object* rows = rv::object(category, "products")) {
                products.reserve(rows->size());
                // Collects pointers into the reply, not copies. They stay valid because the table
                // is handed `categories` as well.
                for (const auto& entry : *rows)
                    products.push_back(entry.value().is_object() ? &entry.value().get_object() : &none);
            }
            layout->addWidget(
                inStockTable(categories, std::move(products), rv::object(category, "totals"), rowHeight, list));
        });
    }
    const auto totals = m_totals;
    list->add([list, layout, totals, rowHeight] {
        layout->addWidget(reportDivider(list));
        layout->addWidget(inStockTotalsTable(totals, rowHeight, list));
    });
    list->start();
    return list;
}

// The name test leaves out the grand totals table, which is of the same type. The result covers
// the tables that exist at the time of the call.
QList<VReportTable*> InStockScreen::categoryTables() const
{
    QList<VReportTable*> out;
    if (body()) {
        for (auto* table : body()->findChildren<VReportTable*>()) {
            if (table->objectName() == QLatin1String("inStockTable"))
                out << table;
        }
    }
    return out;
}

// Null while there is no body, and until the totals section, the last one queued, has been built.
VReportTable* InStockScreen::grandTotalTable() const
{
    return body() ? body()->findChild<VReportTable*>(QStringLiteral("inStockTotalsTable")) : nullptr;
}

// Takes the text of each QLabel below the body at any depth, so a label added inside a section
// would turn up here too.
QStringList InStockScreen::headings() const
{
    QStringList out;
    if (body()) {
        for (auto* label : body()->findChildren<QLabel*>())
            out << label->text();
    }
    return out;
}

LowStockScreen::LowStockScreen(QString dateStart, QString dateEnd, QWidget* parent)
    : ReportScreenBase(ReportKind::lowStock, std::move(dateStart), std::move(dateEnd), parent)
    , m_rows(std::make_shared<json::array>())
{
    setObjectName(QStringLiteral("lowStockScreen"));
    setStoreRule({QStringLiteral("Select..."), false, false});
    startOnCurrentStore();
}

// An empty `low_stock` array is accepted; a missing one is refused and the earlier rows stay.
bool LowStockScreen::takeReply(json::object reply)
{
    json::value* rows = reply.if_contains("low_stock");
    if (!rows || !rows->is_array())
        return false;
    m_rows = std::make_shared<json::array>(std::move(rows->get_array()));
    return true;
}

QString LowStockScreen::resultSummary() const
{
    return QStringLiteral("%1 products").arg(m_rows->size());
}

QWidget* LowStockScreen::buildTables(QWidget* parent)
{
    const QList<ReportColumn> columns {{QStringLiteral("SKU"), 0, false}, {QStringLiteral("Product"), 200, false},
        {QStringLiteral("Threshold")}, {QStringLiteral("Onhand")}};
    // The cell function shares this array, so the table keeps the rows it was built from after
    // takeReply() has put a new array in m_rows.
    auto rows = m_rows;
    auto cells = [rows](int row, int column) -> ReportCell {
        static const json::object none;
        const json::value& value = (*rows)[std::size_t(row)];
        // The row count is the size of the array, so an element that is not an object keeps its
        // row and is read as a product without members.
        const json::object& product = value.is_object() ? value.get_object() : none;
        switch (column) {
        case 0:
            return {rv::text(product, "sku")};
        case 1:
            return {rv::text(product, "name")};
        case 2:
            return {rv::money(rv::member(product, "low_stock_warning_amount"))};
        default:
            return {rv::money(rv::member(product, "onhand"))};
        }
    };
    auto* model = new ReportTableModel(columns, int(rows->size()), cells);
    return reportBoxedTable(model, reportRowHeight(windowWidth()), QStringLiteral("lowStockTable"), parent);
}

VReportTable* LowStockScreen::table() const
{
    return reportTableIn(body());
}
