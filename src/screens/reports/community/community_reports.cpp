/*
 * Turns the backend's JSON replies for four customer reports (balances, statement, purchase
 * summary and purchase detailed) into tables, and supplies the request values and customer pickers
 * of three of them. takeReply checks a reply and moves its array into a new shared, read-only one;
 * buildTables then makes table models whose cells are formatted on demand from that array. The
 * cell functions hold their own share of the array, so a table stays readable after a later reply
 * has replaced the screen's member. The two purchase screens share their filter, request and
 * sorting through CustomerSalesReportScreen and differ in how they build tables. Tables are found
 * again by object name, not through stored pointers.
 */
#include "screens/reports/community/community_reports.h"

#include "blocs/current_records.h"
#include "components/v_dropdown_communities.h"
#include "components/v_dropdown_pickers.h"
#include "components/v_palette.h"
#include "flows/reports/report_values.h"
#include "models/community.h"
#include "models/user.h"
#include "screens/reports/report_filters.h"
#include "screens/reports/report_records.h"
#include "screens/reports/report_screen_constants.h"
#include "screens/reports/report_table.h"
#include "screens/reports/v_report_panels.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

namespace json = boost::json;
namespace rv = report_values;
namespace RS = ReportScreens;

namespace {

using rv::arrayOr;
using rv::objectAt;

// A value shown as the backend sent it (a fractional number keeps its point: 12.0), or the
// fallback when it is absent.
QString sentOr(const json::value* value, const QString& fallback)
{
    // An absent key and an explicit JSON null are treated alike: both give the fallback.
    if (!value || value->is_null())
        return fallback;
    // Only values parsed as doubles take this path; integers and strings go through rv::plain
    // below.
    if (value->is_double())
        return VDropdownPicker::valueText(value->get_double());
    return rv::plain(value);
}

double numberOr0(const json::object& object, const char* key)
{
    // Integers and doubles are both accepted. A missing key, a null or a number sent as a string
    // gives 0.0, so the caller needs no check of its own.
    const json::value* value = rv::member(object, key);
    return value && value->is_number() ? value->to_number<double>() : 0.0;
}

QLabel* plainLine(const QString& text, QWidget* parent, int weight = 400, const QString& name = {})
{
    auto* label = new QLabel(text, parent);
    label->setFont(VKit::font(13, weight));
    label->setWordWrap(true);
    // Only labels that must be found again get an object name; the others keep Qt's empty one.
    if (!name.isEmpty())
        label->setObjectName(name);
    return label;
}

QWidget* customerSections(QWidget* parent, QVBoxLayout*& layout)
{
    // The caller receives two things: the container as the return value and its layout through the
    // reference, which is overwritten whatever it held before. Sections are added to the layout
    // and parented to the container.
    auto* sections = new QWidget(parent);
    layout = new QVBoxLayout(sections);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    return sections;
}

QList<VReportTable*> namedTables(QWidget* body, const QString& name)
{
    // findChildren searches the whole tree below the body, so tables nested in boxes or cards are
    // found too. A null body gives an empty list.
    return body ? body->findChildren<VReportTable*>(name) : QList<VReportTable*>();
}

// The purchase reports' rows are at least 55 high below the wide layout.
int purchaseRowHeight(int windowWidth)
{
    return windowWidth < RS::compactTablesBelow ? 55 : RS::rowHeight;
}

} // namespace

CustomerBalancesScreen::CustomerBalancesScreen(QString dateStart, QString dateEnd, QWidget* parent)
    : ReportScreenBase(ReportKind::customerBalances, std::move(dateStart), std::move(dateEnd), parent)
    , m_customers(std::make_shared<json::array>())
{
    // The array starts empty, not null, because resultSummary and buildTables dereference it
    // without a check and may do so before a reply has been taken.
    setObjectName(QStringLiteral("customerBalancesScreen"));
    setStoreRule({QStringLiteral("Select..."), false, false});
    startOnCurrentStore();
}

bool CustomerBalancesScreen::takeReply(json::object reply)
{
    // A reply without a customers array is refused before anything is stored, so the rows of the
    // previous reply stay in place. An empty array is a valid reply.
    json::value* customers = reply.if_contains("customers");
    if (!customers || !customers->is_array())
        return false;
    // A new array is made instead of changing the old one, since the cells of tables already built
    // may still be reading the old one.
    m_customers = std::make_shared<json::array>(std::move(customers->get_array()));
    return true;
}

QString CustomerBalancesScreen::resultSummary() const
{
    return QStringLiteral("%1 customers").arg(m_customers->size());
}

QWidget* CustomerBalancesScreen::buildTables(QWidget* parent)
{
    if (m_customers->empty())
        return nullptr;
    const QList<ReportColumn> columns {{QStringLiteral("Customer"), 0, false},
        {QStringLiteral("Customer Name"), 0, false}, {QStringLiteral("Email"), 0, false},
        {QStringLiteral("Number"), 0, false}, {QStringLiteral("Tax Reference"), 0, false}, {QStringLiteral("Balance")}};
    auto customers = m_customers;
    // The lambda captures the shared pointer by value and not the screen, so the rows live as long
    // as the table's model needs them.
    auto cells = [customers](int row, int column) -> ReportCell {
        static const char* const keys[] = {"customer", "customer_name", "email", "number", "tax_ref"};
        const json::object& customer = objectAt(*customers, std::size_t(row));
        // The balance has to be handled before the lookup below: keys has five entries, for
        // columns 0 to 4, and column 5 would read past its end.
        if (column == 5)
            return {rv::money(rv::member(customer, "balance"))};
        return {rv::text(customer, keys[column])};
    };
    auto* model = new ReportTableModel(columns, int(customers->size()), cells);
    return reportBoxedTable(model, reportRowHeight(windowWidth()), QStringLiteral("customerBalancesTable"), parent);
}

VReportTable* CustomerBalancesScreen::table() const
{
    return reportTableIn(body());
}

CustomerStatementScreen::CustomerStatementScreen(QString dateStart, QString dateEnd, QWidget* parent)
    : ReportScreenBase(ReportKind::customerStatement, std::move(dateStart), std::move(dateEnd), parent)
    , m_transactions(std::make_shared<json::array>())
{
    setObjectName(QStringLiteral("customerStatementScreen"));
    setStoreRule({QStringLiteral("Select..."), false, false});
    startOnCurrentStore();
    // The first account customer that is not switched off, in box order.
    m_customerName = QStringLiteral("Unknown Customer");
    for (const auto& community : reportRecordsOf<Community>(QStringLiteral("communityBox"))) {
        // A customer without a type is passed over, but one without a live value counts as
        // switched on. For example, type "0" with live unset is chosen, while type "0" with live
        // "0" is skipped. If nobody matches, the guid stays empty and the name stays "Unknown
        // Customer".
        if (community->type.value_or(QString()) == QLatin1String("0")
            && community->live.value_or(QString()) != QLatin1String("0")) {
            m_customerGuid = community->guid.value_or(QString());
            const QString name = community->name.value_or(QString());
            m_customerName = name.isEmpty() ? QStringLiteral("Unknown Customer") : name;
            break;
        }
    }
}

void CustomerStatementScreen::pickCustomer(const std::optional<QString>& guid)
{
    qCDebug(lcReports).noquote()
        << QStringLiteral("Selected customer with guid: %1").arg(guid.value_or(QStringLiteral("null")));
    // The guid is kept as a plain string, so no choice and an empty choice are the same here;
    // inputs reads it when the next request is put together.
    m_customerGuid = reportFilterValue(guid).value_or(QString());
}

QList<QWidget*> CustomerStatementScreen::buildFilters(bool narrow)
{
    // The picker's callback may outlive the screen. QPointer becomes null when the screen is
    // destroyed, and the check inside then drops the call.
    QPointer<CustomerStatementScreen> self(this);
    auto* picker = reportCustomerPicker(m_customerName.isEmpty() ? QStringLiteral("Select...") : m_customerName,
        {QStringLiteral("0")}, false, [self](const std::optional<QString>& guid) {
            if (self)
                self->pickCustomer(guid);
        });
    return {filterColumn(QStringLiteral("Choose a Customer"), picker, RS::pickerWidth, narrow)};
}

ReportInputs CustomerStatementScreen::inputs(const QString& currentSiteGuid) const
{
    // The base class fills in the common values first; this report only adds the signed-in user
    // and the customer on top.
    ReportInputs in = ReportScreenBase::inputs(currentSiteGuid);
    in.fixedValue = currentUserOrEmpty()->guid.value_or(QString());
    // Always sent, also empty (no account customer in the store).
    in.extra = m_customerGuid.isEmpty() ? QStringLiteral("") : m_customerGuid;
    if (!isDownloading()) {
        const QString site = storeFilter().isEmpty() ? QStringLiteral("Default site") : QStringLiteral("Selected site");
        qCDebug(lcReports).noquote() << QStringLiteral("%1 - Selected customer (%2)").arg(site, m_customerGuid);
    }
    return in;
}

bool CustomerStatementScreen::takeReply(json::object reply)
{
    // The array is checked before any member is written, so a refused reply leaves the heading,
    // balances and transactions of the last statement consistent with each other.
    json::value* transactions = reply.if_contains("transactions");
    if (!transactions || !transactions->is_array())
        return false;
    m_heading = rv::text(reply, "customer", QStringLiteral("Unknown Customer"));
    m_opening = numberOr0(reply, "opening_balance");
    m_closing = numberOr0(reply, "closing_balance");
    m_transactions = std::make_shared<json::array>(std::move(transactions->get_array()));
    return true;
}

QString CustomerStatementScreen::resultSummary() const
{
    return QStringLiteral("%1 transactions").arg(m_transactions->size());
}

QWidget* CustomerStatementScreen::buildTables(QWidget* parent)
{
    // A statement with balances but nothing in the range still shows them.
    if (m_transactions->empty() && m_opening == 0.0 && m_closing == 0.0)
        return nullptr;
    auto* sections = new QWidget(parent);
    auto* layout = new QVBoxLayout(sections);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    auto* heading = reportHeading(m_heading, sections);
    heading->setObjectName(QStringLiteral("statementHeading"));
    layout->addWidget(heading);
    const QList<ReportColumn> columns {{QStringLiteral("Date"), 0, false}, {QStringLiteral("Store"), 0, false},
        {QStringLiteral("Type"), 0, false}, {QStringLiteral("Payment Method"), 0, false},
        {QStringLiteral("Doc. No."), 0, false}, {QStringLiteral("Amount")}};
    const int count = int(m_transactions->size());
    // rv::money takes a pointer to a JSON value, so the two balances are wrapped as values. The
    // lambda copies them, and the pointers it passes on refer to its own copies, not to these
    // locals.
    const json::value opening(m_opening);
    const json::value closing(m_closing);
    auto cells = [transactions = m_transactions, count, opening, closing](int row, int column) -> ReportCell {
        static const char* const keys[] = {"date", "site", "type", "tender", "doc_number"};
        // Row 0 is the opening balance, rows 1 to count are transactions and row count + 1 is the
        // closing balance. With 3 transactions there are 5 rows: rows 1 to 3 show transactions 0
        // to 2 and row 4 closes the statement.
        if (row == 0 || row > count) {
            const bool first = row == 0;
            if (column == 0)
                return {first ? QStringLiteral("Opening Balance") : QStringLiteral("Closing Balance"), false, true};
            return {column == 5 ? rv::money(first ? &opening : &closing) : QString()};
        }
        // One is taken off because the opening balance occupies the first row.
        const json::object& transaction = objectAt(*transactions, std::size_t(row - 1));
        if (column == 5)
            return {rv::money(rv::member(transaction, "amount"))};
        return {sentOr(rv::member(transaction, keys[column]), QString())};
    };
    // The two extra rows are the opening and closing balances; the row test in cells depends on
    // this same count.
    auto* model = new ReportTableModel(columns, count + 2, cells);
    layout->addWidget(
        reportBoxedTable(model, reportRowHeight(windowWidth()), QStringLiteral("customerStatementTable"), sections));
    return sections;
}

VReportTable* CustomerStatementScreen::table() const
{
    return reportTableIn(body());
}

CustomerSalesReportScreen::CustomerSalesReportScreen(
    ReportKind kind, QString dateStart, QString dateEnd, QWidget* parent)
    : ReportScreenBase(kind, std::move(dateStart), std::move(dateEnd), parent)
    , m_customers(std::make_shared<json::array>())
{
    setStoreRule({QStringLiteral("Select..."), false, false});
    startOnCurrentStore();
}

void CustomerSalesReportScreen::pickCustomer(const std::optional<QString>& guid)
{
    qCDebug(lcReports).noquote()
        << QStringLiteral("Selected customer with guid: %1").arg(guid.value_or(QStringLiteral("null")));
    // An unset value stands for all customers, which is also how inputs passes it on and logs it.
    m_customer = reportFilterValue(guid);
}

QList<QWidget*> CustomerSalesReportScreen::buildFilters(bool narrow)
{
    QPointer<CustomerSalesReportScreen> self(this);
    auto* picker = reportCustomerPicker(QStringLiteral("All Customers"), {QStringLiteral("2"), QStringLiteral("0")},
        true, [self](const std::optional<QString>& guid) {
            if (self)
                self->pickCustomer(guid);
        });
    return {filterColumn(QStringLiteral("Choose a Customer"), picker, RS::pickerWidth, narrow)};
}

ReportInputs CustomerSalesReportScreen::inputs(const QString& currentSiteGuid) const
{
    // The customer goes out as an optional inside the options, unlike the statement, which sends a
    // plain string that may be empty.
    ReportInputs in = ReportScreenBase::inputs(currentSiteGuid);
    in.options.customerGuid = m_customer;
    if (!isDownloading()) {
        const QString site = storeFilter().isEmpty() ? QStringLiteral("Default site") : QStringLiteral("Selected site");
        const QString customer
            = m_customer ? QStringLiteral("Selected customer (%1)").arg(*m_customer) : QStringLiteral("All customers");
        qCDebug(lcReports).noquote() << site + QStringLiteral(" - ") + customer;
    }
    return in;
}

bool CustomerSalesReportScreen::takeReply(json::object reply)
{
    json::value* customers = reply.if_contains("customers");
    if (!customers || !customers->is_array())
        return false;
    // Sorting has to happen here, while the reply is still a modifiable local. Once stored, the
    // array is const, and the cells keep pointers into its baskets that a later reordering would
    // upset.
    for (json::value& customer : customers->get_array()) {
        // An entry that is not an object is only left unsorted; it stays in the array and is
        // counted in the summary.
        if (!customer.is_object())
            continue;
        if (json::value* baskets = customer.get_object().if_contains("baskets"); baskets && baskets->is_array())
            rv::sortBasketsByNumber(baskets->get_array());
    }
    m_customers = std::make_shared<json::array>(std::move(customers->get_array()));
    return true;
}

QString CustomerSalesReportScreen::resultSummary() const
{
    return QStringLiteral("%1 customers").arg(m_customers->size());
}

CustomerPurchaseSummaryScreen::CustomerPurchaseSummaryScreen(QString dateStart, QString dateEnd, QWidget* parent)
    : CustomerSalesReportScreen(ReportKind::customerPurchaseSummary, std::move(dateStart), std::move(dateEnd), parent)
{
    setObjectName(QStringLiteral("customerPurchaseSummaryScreen"));
}

QWidget* CustomerPurchaseSummaryScreen::buildTables(QWidget* parent)
{
    if (m_customers->empty())
        return nullptr;
    const int rowHeight = purchaseRowHeight(windowWidth());
    QVBoxLayout* layout = nullptr;
    QWidget* sections = customerSections(parent, layout);
    const QList<ReportColumn> columns {{QStringLiteral("Date"), 0, false}, {QStringLiteral("Doc No."), 0, false},
        {QStringLiteral("Sell Excl")}, {QStringLiteral("VAT")}, {QStringLiteral("Sell")},
        {QStringLiteral("Tenders"), 0, false}};
    for (std::size_t i = 0; i < m_customers->size(); ++i) {
        const json::object& customer = objectAt(*m_customers, i);
        // Dividers go between customers, so the first one gets none.
        if (i > 0)
            layout->addWidget(reportDivider(sections));
        layout->addWidget(
            reportHeading(rv::text(customer, "customer_name", QStringLiteral("Unknown Customer")), sections));
        layout->addWidget(plainLine(
            QStringLiteral("Total Sales: ") + sentOr(rv::member(customer, "sales_total"), QStringLiteral("0.00")),
            sections, 500, QStringLiteral("salesTotal")));
        // Both are plain pointers into the shared reply. They stay valid in the cells because the
        // lambda also captures m_customers, although it does not otherwise use it.
        const json::array* baskets = &arrayOr(customer, "baskets");
        const json::object* totals = rv::object(customer, "totals");
        const int saleRows = int(baskets->size());
        // Missing totals and an empty totals object both mean no total row. This also protects the
        // cells, which dereference totals only for that row.
        const bool withTotal = totals && !totals->empty();
        auto cells = [reply = m_customers, baskets, totals, saleRows](int row, int column) -> ReportCell {
            static const char* const amounts[] = {"excl", "vat", "incl"};
            // The total row follows the last sale. With 3 sales, rows 0 to 2 are sales and row 3
            // is the total.
            const bool isTotal = row >= saleRows;
            const json::object& sale = isTotal ? *totals : objectAt(*baskets, std::size_t(row));
            // Sales and totals use the same keys for their amounts, so these columns are served
            // before the two kinds of row part ways. Column 3, for instance, reads amounts[1],
            // "vat".
            if (column >= 2 && column <= 4)
                return {sentOr(rv::member(sale, amounts[column - 2]), QStringLiteral("0.0")), isTotal};
            if (isTotal)
                return {column == 0 ? QStringLiteral("Total") : QString(), true};
            if (column == 0)
                return {rv::text(sale, "created_at")};
            if (column == 1)
                return {rv::text(sale, "document_number")};
            // A sale can be paid in several ways; titles "Cash" and "Card" become "Cash, Card". A
            // tender that is not an object still takes its place, with an empty title.
            QStringList titles;
            for (const json::value& tender : arrayOr(sale, "tenders"))
                titles << (tender.is_object() ? rv::text(tender.get_object(), "title") : QString());
            return {titles.join(QStringLiteral(", "))};
        };
        auto* model = new ReportTableModel(columns, saleRows + (withTotal ? 1 : 0), cells);
        layout->addWidget(reportBoxedTable(model, rowHeight, QStringLiteral("purchaseSummaryTable"), sections));
    }
    return sections;
}

QList<VReportTable*> CustomerPurchaseSummaryScreen::tables() const
{
    // Each customer's table gets this same name, so the list holds one table per customer.
    return namedTables(body(), QStringLiteral("purchaseSummaryTable"));
}

CustomerPurchaseDetailedScreen::CustomerPurchaseDetailedScreen(QString dateStart, QString dateEnd, QWidget* parent)
    : CustomerSalesReportScreen(ReportKind::customerPurchaseDetailed, std::move(dateStart), std::move(dateEnd), parent)
{
    setObjectName(QStringLiteral("customerPurchaseDetailedScreen"));
}

namespace {

QList<ReportColumn> detailedLineColumns(bool grandTotal)
{
    // Line tables and grand total tables share one column order, which lets detailedFigure serve
    // both. The grand total only blanks the first two headings.
    return {{grandTotal ? QString() : QStringLiteral("SKU"), 0, false},
        {grandTotal ? QString() : QStringLiteral("Product"), 200, false}, {QStringLiteral("Qty")},
        {QStringLiteral("Sell Excl")}, {QStringLiteral("VAT")}, {QStringLiteral("Sell")}};
}

// The figures of a total row: Qty as sent (0.0 when absent), the amounts with 2 decimals.
ReportCell detailedFigure(const json::object& figures, int column, bool bold)
{
    // Used for ordinary lines as well as totals. The column must be 2 to 5: callers answer 0 and 1
    // themselves, because column - 2 would fall before the array. Column 4 reads keys[2], "vat".
    static const char* const keys[] = {"qty", "sell_excl", "vat", "sell"};
    if (column == 2)
        return {sentOr(rv::member(figures, "qty"), QStringLiteral("0.0")), bold};
    return {rv::money(rv::member(figures, keys[column - 2])), bold};
}

// Builds one sale from top to bottom: document number, date and cashier, the table of lines, then
// a footer with the sums on the left and the payments on the right. The reply is passed along with
// the sale only so that the table's cells can keep it alive, as the sale is a reference into it.
QWidget* detailedSaleBlock(
    std::shared_ptr<const json::array> reply, const json::object& sale, int rowHeight, int rowCap, QWidget* parent)
{
    auto* block = new QWidget(parent);
    auto* layout = new QVBoxLayout(block);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    layout->addWidget(plainLine(rv::text(sale, "document_number"), block, 700));
    layout->addWidget(
        plainLine(QStringLiteral("Sale Date: ") + sentOr(rv::member(sale, "created_at"), QString()), block));
    layout->addWidget(plainLine(QStringLiteral("Cashier: ") + sentOr(rv::member(sale, "cashier"), QString()), block));

    const json::array* lines = &arrayOr(sale, "basket_lines");
    const json::object* totals = rv::object(sale, "basket_line_totals");
    const int lineRows = int(lines->size());
    const bool withTotal = totals && !totals->empty();
    auto cells = [reply, lines, totals, lineRows](int row, int column) -> ReportCell {
        // The line totals form one extra row after the lines: with 2 lines, row 2 is the total. It
        // exists only when withTotal is true, so totals is not null here.
        const bool isTotal = row >= lineRows;
        const json::object& line = isTotal ? *totals : objectAt(*lines, std::size_t(row));
        if (isTotal && column < 2)
            return {column == 0 ? QStringLiteral("Total") : QString(), true};
        if (column == 0)
            return {sentOr(rv::member(line, "sku"), QString())};
        if (column == 1) {
            QString name = rv::text(line, "product_name", QStringLiteral("Unknown Product"));
            const json::value* discount = rv::member(line, "discount");
            // There are three cases: a missing or null discount adds a second line reading "Disc.
            // 0.00%", a discount of zero adds nothing, and any other value is shown as sent with a
            // percent sign.
            if (!discount || discount->is_null())
                name += QStringLiteral("\nDisc. 0.00%");
            else if (!rv::isZero(discount))
                name += QStringLiteral("\nDisc. ") + rv::plain(discount) + QLatin1Char('%');
            return {name};
        }
        return detailedFigure(line, column, isTotal);
    };
    auto* model = new ReportTableModel(detailedLineColumns(false), lineRows + (withTotal ? 1 : 0), cells);
    layout->addWidget(reportBoxedTable(model, rowHeight, QStringLiteral("purchaseDetailedTable"), block, rowCap));

    // The labels are parented to the block from the start, so they can be put into these column
    // layouts before the footer itself is attached to the block.
    auto* footer = new QHBoxLayout;
    auto* left = new QVBoxLayout;
    left->setSpacing(2);
    // Discount and VAT come from the line totals and fall back to 0.00 without them, while the
    // total including VAT is read from the sale itself.
    left->addWidget(plainLine(
        QStringLiteral("Discount: ") + (totals ? rv::money(rv::member(*totals, "discount")) : QStringLiteral("0.00")),
        block));
    left->addWidget(plainLine(QStringLiteral("VAT: ")
            + (totals ? sentOr(rv::member(*totals, "vat"), QStringLiteral("0.00")) : QStringLiteral("0.00")),
        block));
    left->addWidget(plainLine(
        QStringLiteral("Total Incl.: ") + sentOr(rv::member(sale, "incl"), QStringLiteral("0.00")), block, 600));
    footer->addLayout(left);
    footer->addStretch();
    auto* right = new QVBoxLayout;
    right->setSpacing(2);
    const auto rightLine = [&](const QString& text) {
        QLabel* label = plainLine(text, block);
        label->setAlignment(Qt::AlignRight);
        right->addWidget(label);
    };
    for (const json::value& tender : arrayOr(sale, "tenders")) {
        // Having a named object on both sides lets the conditional yield a reference, so no tender
        // is copied; a tender that is not an object is read as an empty one.
        static const json::object none;
        const json::object& entry = tender.is_object() ? tender.get_object() : none;
        rightLine(rv::text(entry, "title") + QStringLiteral(": ") + sentOr(rv::member(entry, "amount"), QString()));
    }
    rightLine(QStringLiteral("Tendered Total: ") + sentOr(rv::member(sale, "tender_total"), QStringLiteral("0.00")));
    rightLine(QStringLiteral("Change: ") + sentOr(rv::member(sale, "tender_change"), QStringLiteral("0.00")));
    footer->addLayout(right);
    // The alignment can only be set once both columns have been added, because QLayout looks for
    // them among its own items. Bottom alignment makes the shorter column end level with the
    // taller one.
    footer->setAlignment(left, Qt::AlignBottom);
    footer->setAlignment(right, Qt::AlignBottom);
    layout->addLayout(footer);
    return block;
}

} // namespace

QWidget* CustomerPurchaseDetailedScreen::buildTables(QWidget* parent)
{
    if (m_customers->empty())
        return nullptr;
    const int rowHeight = purchaseRowHeight(windowWidth());
    const int rowCap = reportRowCap(windowWidth());
    // A sale block is a step of its own: a customer with many sales is built over several turns.
    auto* list = new ReportSectionList(parent);
    list->sections()->setSpacing(10);
    QVBoxLayout* layout = list->sections();
    // The steps queued below may run after this method has returned and after a newer reply has
    // replaced m_customers. Each step captures this copy, which keeps the customer and basket
    // references it holds valid.
    const auto customers = m_customers;
    for (std::size_t i = 0; i < customers->size(); ++i) {
        const json::object& customer = objectAt(*customers, i);
        const json::array& baskets = arrayOr(customer, "baskets");
        // The card does not exist yet while the steps are being queued, so they share this slot:
        // the customer's first step fills it and the sale steps read it. The QPointer inside
        // becomes null if the box is destroyed in between.
        auto card = std::make_shared<QPointer<VReportBox>>();
        list->add([list, layout, customers, &customer, i, card, hasSales = !baskets.empty()] {
            if (i > 0)
                layout->addWidget(reportDivider(list));
            layout->addWidget(
                reportHeading(rv::text(customer, "customer_name", QStringLiteral("Unknown Customer")), list));
            layout->addWidget(plainLine(
                QStringLiteral("Total Sales: ") + sentOr(rv::member(customer, "sales_total"), QStringLiteral("0.00")),
                list, 500, QStringLiteral("salesTotal")));
            // Without sales the slot stays empty and the loop below queues no sale steps, so the
            // customer shows just the heading, the sales total and the grand total table.
            if (!hasSales)
                return;
            *card = new VReportBox(true, list);
            auto* cardLayout = new QVBoxLayout(card->data());
            cardLayout->setContentsMargins(16, 16, 16, 16);
            cardLayout->setSpacing(12);
            layout->addWidget(*card);
        });
        for (std::size_t k = 0; k < baskets.size(); ++k) {
            // The slot is captured, not the box, so that the card is looked up when the step runs.
            list->add([customers, &baskets, k, card, rowHeight, rowCap] {
                VReportBox* box = *card;
                if (!box)
                    return;
                // The cast relies on the first step having given the card a QVBoxLayout; changing
                // the layout type there means changing it here.
                auto* cardLayout = static_cast<QVBoxLayout*>(box->layout());
                if (k > 0)
                    cardLayout->addWidget(reportDivider(box));
                cardLayout->addWidget(detailedSaleBlock(customers, objectAt(baskets, k), rowHeight, rowCap, box));
            });
        }
        // Queued after the customer's sale steps so that the grand total comes below the card. It
        // goes into the list's own layout, not into the card.
        list->add([list, layout, customers, &customer, rowHeight] {
            const json::object* totals = rv::object(customer, "totals");
            const bool withTotal = totals && !totals->empty();
            // The row is ignored because there is at most one, and with no totals there is none,
            // so totals is not dereferenced when null.
            auto cells = [customers, totals](int, int column) -> ReportCell {
                if (column < 2)
                    return {column == 0 ? QStringLiteral("Grand Total") : QString(), true};
                return detailedFigure(*totals, column, true);
            };
            // A table is added even without totals, with its headings and no rows, so each
            // customer has one.
            auto* model = new ReportTableModel(detailedLineColumns(true), withTotal ? 1 : 0, cells);
            layout->addWidget(reportBoxedTable(model, rowHeight, QStringLiteral("purchaseDetailedTotalTable"), list));
        });
    }
    // Started only after the steps of all customers have been queued, in the order in which they
    // are to appear.
    list->start();
    return list;
}

QList<VReportTable*> CustomerPurchaseDetailedScreen::lineTables() const
{
    // Sale blocks are added step by step, so until the list has finished this returns only the
    // line tables built so far, one per sale.
    return namedTables(body(), QStringLiteral("purchaseDetailedTable"));
}

QList<VReportTable*> CustomerPurchaseDetailedScreen::totalTables() const
{
    return namedTables(body(), QStringLiteral("purchaseDetailedTotalTable"));
}
