/*
 * Builds three stock movement reports from backend replies: values per movement type and store,
 * supplier documents per store and kind, and product movements between two balances. In each
 * screen takeReply() moves the reply's array into a shared read-only one, resultSummary() counts
 * its entries and buildTables() turns it into headings and tables. Table rows are read from that
 * JSON on demand, so the cell lambdas hold the shared array. The first two screens build in one
 * call, while the item audit queues steps that may run over several event loop turns.
 */
#include "screens/reports/movements/movement_reports.h"

#include "components/v_dropdown_catalogue.h"
#include "components/v_dropdown_product_select.h"
#include "components/v_dropdown_report_type.h"
#include "components/v_palette.h"
#include "flows/reports/report_values.h"
#include "screens/reports/report_filters.h"
#include "screens/reports/report_screen_constants.h"
#include "screens/reports/report_table.h"
#include "screens/reports/v_report_panels.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

namespace json = boost::json;
namespace rv = report_values;
namespace RS = ReportScreens;

namespace {

using rv::arrayOr;
using rv::objectAt;

// A figure the backend sends as text: its value with 2 decimals, 0.00 when it is no number.
QString decimalOrZero(const json::value* value)
{
    const QString shown = rv::money(value);
    bool ok = false;
    shown.toDouble(&ok);
    return ok ? shown : rv::money(nullptr);
}

// Store rows and the kind's totals: Store, Excl., VAT, Incl.
QWidget* movementSummaryTable(
    std::shared_ptr<const json::array> reply, const json::object& entry, int rowHeight, QWidget* parent)
{
    // sites and totals point into entry, so reply must be the array that holds entry. The lambda's
    // copy of reply keeps them valid after the screen takes a newer reply.
    const json::array* sites = &arrayOr(entry, "sites");
    const json::object* totals = rv::object(entry, "totals");
    const int siteRows = int(sites->size());
    // The total row exists only when the backend sent figures for it. With 3 stores, rows 0 to 2
    // are stores and row 3 is the total; without totals the model stops at row 2.
    const bool withTotal = totals && !totals->empty();
    auto cells = [reply, sites, totals, siteRows](int row, int column) -> ReportCell {
        static const char* const keys[] = {"excl", "vat", "incl"};
        const bool isTotal = row >= siteRows;
        const json::object& figures = isTotal ? *totals : objectAt(*sites, std::size_t(row));
        if (column == 0)
            return {isTotal ? QStringLiteral("Total") : rv::text(figures, "site"), isTotal};
        // Column 0 is the store name and has no key, hence the shift: column 1 reads keys[0],
        // excl, and column 3 reads keys[2], incl.
        return {rv::money(rv::member(figures, keys[column - 1])), isTotal};
    };
    const QList<ReportColumn> columns {{QStringLiteral("Store"), 0, false}, {QStringLiteral("Excl.")},
        {QStringLiteral("VAT")}, {QStringLiteral("Incl.")}};
    auto* model = new ReportTableModel(columns, siteRows + (withTotal ? 1 : 0), cells);
    return reportBoxedTable(model, rowHeight, QStringLiteral("movementSummaryTable"), parent);
}

// One kind of supplier document: Date, Supplier, Reference, Lines, Excl., VAT, Incl.
QWidget* suppliersSummaryTable(
    std::shared_ptr<const json::array> reply, const json::object& kind, int rowHeight, QWidget* parent)
{
    const json::array* orders = &arrayOr(kind, "orders");
    const json::object* totals = rv::object(kind, "totals");
    const int orderRows = int(orders->size());
    const bool withTotal = totals && !totals->empty();
    auto cells = [reply, orders, totals, orderRows](int row, int column) -> ReportCell {
        // Here keys covers column 0 too, so the column number is the index, and the order must
        // match the headers below.
        static const char* const keys[] = {"created_at", "supplier", "reference", "lines", "excl", "vat", "incl"};
        const bool isTotal = row >= orderRows;
        const json::object& figures = isTotal ? *totals : objectAt(*orders, std::size_t(row));
        if (column < 3) {
            if (isTotal)
                return {column == 0 ? QStringLiteral("Total") : QString(), true};
            return {rv::text(figures, keys[column])};
        }
        // A count: a whole number.
        if (column == 3)
            return {rv::fixed(rv::member(figures, "lines"), 0), isTotal};
        return {rv::money(rv::member(figures, keys[column])), isTotal};
    };
    const QList<ReportColumn> columns {{QStringLiteral("Date"), 0, false}, {QStringLiteral("Supplier"), 0, false},
        {QStringLiteral("Reference"), 0, false}, {QStringLiteral("Lines")}, {QStringLiteral("Excl.")},
        {QStringLiteral("VAT")}, {QStringLiteral("Incl.")}};
    auto* model = new ReportTableModel(columns, orderRows + (withTotal ? 1 : 0), cells);
    return reportBoxedTable(model, rowHeight, QStringLiteral("suppliersSummaryTable"), parent);
}

// One product's movements between its opening and closing balance: Date, Movement, Qty.
QWidget* itemAuditTable(
    std::shared_ptr<const json::array> reply, const json::object& product, int rowHeight, QWidget* parent)
{
    const json::array* movements = &arrayOr(product, "movements");
    const QString opening = rv::money(rv::member(product, "opening_balance"));
    const QString closing = decimalOrZero(rv::member(product, "closing_balance"));
    const int movementRows = int(movements->size());
    // Two balance rows frame the movements, so each movement sits one row below its index. With 2
    // movements, row 0 is the opening balance, rows 1 and 2 read movements[0] and [1], and row 3
    // is the closing balance.
    auto cells = [reply, movements, opening, closing, movementRows](int row, int column) -> ReportCell {
        if (row == 0 || row > movementRows) {
            const bool first = row == 0;
            if (column == 0)
                return {first ? QStringLiteral("Opening Balance") : QStringLiteral("Closing Balance")};
            return {column == 1 ? QString() : (first ? opening : closing)};
        }
        const json::object& movement = objectAt(*movements, std::size_t(row - 1));
        if (column == 0)
            return {rv::text(movement, "date")};
        if (column == 1)
            return {rv::text(movement, "type")};
        return {decimalOrZero(rv::member(movement, "qty"))};
    };
    const QList<ReportColumn> columns {
        {QStringLiteral("Date"), 0, false}, {QStringLiteral("Movement")}, {QStringLiteral("Qty")}};
    auto* model = new ReportTableModel(columns, movementRows + 2, cells);
    return reportBoxedTable(model, rowHeight, QStringLiteral("itemAuditTable"), parent);
}

QWidget* sectionsWidget(QWidget* parent, QVBoxLayout*& layout)
{
    auto* sections = new QWidget(parent);
    layout = new QVBoxLayout(sections);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    return sections;
}

// A card of sections, filled with the primary container colour.
VReportBox* sectionCard(QWidget* parent, QVBoxLayout*& layout)
{
    auto* card = new VReportBox(true, parent);
    layout = new QVBoxLayout(card);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(10);
    return card;
}

// Searches the whole tree below body, since the tables sit inside boxes and cards. Only tables
// that exist at the call are found; a null body gives an empty list.
QList<VReportTable*> namedTables(QWidget* body, const QString& name)
{
    QList<VReportTable*> out;
    if (body) {
        for (auto* table : body->findChildren<VReportTable*>()) {
            if (table->objectName() == name)
                out << table;
        }
    }
    return out;
}

// A reply without a movements array returns false and leaves the earlier rows in place. On success
// a new array replaces the old one instead of being written into it, because cell lambdas of
// existing tables may still point into the old one.
bool takeMovements(json::object& reply, std::shared_ptr<const json::array>& into)
{
    json::value* movements = reply.if_contains("movements");
    if (!movements || !movements->is_array())
        return false;
    into = std::make_shared<json::array>(std::move(movements->get_array()));
    return true;
}

} // namespace

// m_movements starts as an empty array, not null, so resultSummary() and buildTables() can read it
// before a reply has come.
MovementSummaryScreen::MovementSummaryScreen(QString dateStart, QString dateEnd, QWidget* parent)
    : ReportScreenBase(ReportKind::movementSummary, std::move(dateStart), std::move(dateEnd), parent)
    , m_movements(std::make_shared<json::array>())
{
    setObjectName(QStringLiteral("movementSummaryScreen"));
    startOnCurrentStore();
}

bool MovementSummaryScreen::takeReply(json::object reply)
{
    return takeMovements(reply, m_movements);
}

QString MovementSummaryScreen::resultSummary() const
{
    return QStringLiteral("%1 movement types").arg(m_movements->size());
}

QWidget* MovementSummaryScreen::buildTables(QWidget* parent)
{
    if (m_movements->empty())
        return nullptr;
    const int rowHeight = reportRowHeight(windowWidth());
    QVBoxLayout* layout = nullptr;
    QWidget* sections = sectionsWidget(parent, layout);
    for (std::size_t i = 0; i < m_movements->size(); ++i) {
        const json::object& entry = objectAt(*m_movements, i);
        if (i > 0)
            layout->addWidget(reportDivider(sections));
        layout->addWidget(reportHeading(rv::text(entry, "type", QStringLiteral("Unknown Movement")), sections));
        layout->addWidget(movementSummaryTable(m_movements, entry, rowHeight, sections));
    }
    return sections;
}

QList<VReportTable*> MovementSummaryScreen::tables() const
{
    return namedTables(body(), QStringLiteral("movementSummaryTable"));
}

SupplierSummaryScreen::SupplierSummaryScreen(QString dateStart, QString dateEnd, QWidget* parent)
    : ReportScreenBase(ReportKind::supplierSummary, std::move(dateStart), std::move(dateEnd), parent)
    , m_movements(std::make_shared<json::array>())
{
    setObjectName(QStringLiteral("supplierSummaryScreen"));
    startOnCurrentStore();
}

bool SupplierSummaryScreen::takeReply(json::object reply)
{
    return takeMovements(reply, m_movements);
}

QString SupplierSummaryScreen::resultSummary() const
{
    // Each top-level entry of this reply is one store, so the entry count is the store count.
    return QStringLiteral("%1 stores").arg(m_movements->size());
}

// Each store gets a heading and a card, and each kind of document a smaller heading and a table
// inside that card. 2 stores with 3 kinds each make 6 tables, 1 divider between the stores and 2
// in each card.
QWidget* SupplierSummaryScreen::buildTables(QWidget* parent)
{
    if (m_movements->empty())
        return nullptr;
    const int rowHeight = reportRowHeight(windowWidth());
    QVBoxLayout* layout = nullptr;
    QWidget* sections = sectionsWidget(parent, layout);
    for (std::size_t i = 0; i < m_movements->size(); ++i) {
        const json::object& store = objectAt(*m_movements, i);
        if (i > 0)
            layout->addWidget(reportDivider(sections));
        layout->addWidget(reportHeading(rv::text(store, "site", QStringLiteral("Unknown Site")), sections));
        QVBoxLayout* cardLayout = nullptr;
        VReportBox* card = sectionCard(sections, cardLayout);
        const json::array& types = arrayOr(store, "types");
        for (std::size_t k = 0; k < types.size(); ++k) {
            const json::object& kind = objectAt(types, k);
            if (k > 0)
                cardLayout->addWidget(reportDivider(card));
            cardLayout->addWidget(reportHeading(rv::text(kind, "type", QStringLiteral("Unknown Movement")), card, 14));
            cardLayout->addWidget(suppliersSummaryTable(m_movements, kind, rowHeight, card));
        }
        layout->addWidget(card);
    }
    return sections;
}

QList<VReportTable*> SupplierSummaryScreen::tables() const
{
    return namedTables(body(), QStringLiteral("suppliersSummaryTable"));
}

// The text All Movements is repeated literally in pickMovementType(), buildFilters(), inputs() and
// the starting value of m_movementType, so a change of wording has to reach all of them.
const QStringList& ItemAuditScreen::movementTypes()
{
    static const QStringList types {
        "All Movements", "Sale", "Received", "Transfer Received", "Return", "Transfer", "Stock Take Difference"};
    return types;
}

ItemAuditScreen::ItemAuditScreen(QString dateStart, QString dateEnd, QWidget* parent)
    : ReportScreenBase(ReportKind::itemAudit, std::move(dateStart), std::move(dateEnd), parent)
    , m_categories(std::make_shared<json::array>())
{
    setObjectName(QStringLiteral("itemAuditScreen"));
    setStoreRule({QStringLiteral("Select..."), false, false, RS::pickerWidth});
    startOnCurrentStore();
}

// An absent or empty pick, the text null and All Movements all end as an empty string, while Sale
// stays Sale. Before the first pick the field holds All Movements, so readers must take both forms
// as no filter.
void ItemAuditScreen::pickMovementType(const std::optional<QString>& type)
{
    qCDebug(lcReports).noquote() << QStringLiteral("Selected %1").arg(type.value_or(QStringLiteral("null")));
    const std::optional<QString> picked = reportFilterValue(type);
    m_movementType = !picked || *picked == QLatin1String("All Movements") ? QString() : *picked;
}

// The log shows the pick as it came, while the field holds it normalised. Nothing is requested
// here; inputs() reads the field later.
void ItemAuditScreen::pickCategory(const std::optional<QString>& guid)
{
    qCDebug(lcReports).noquote()
        << QStringLiteral("Selected category with guid: %1").arg(guid.value_or(QStringLiteral("null")));
    m_category = reportFilterValue(guid);
}

void ItemAuditScreen::pickProduct(const std::optional<QString>& guid)
{
    qCDebug(lcReports).noquote()
        << QStringLiteral("Selected product with guid: %1").arg(guid.value_or(QStringLiteral("null")));
    m_product = reportFilterValue(guid);
}

QList<QWidget*> ItemAuditScreen::buildFilters(bool narrow)
{
    // The pickers receive these callbacks, and a QPointer turns null when the screen is destroyed,
    // so a late pick is dropped.
    QPointer<ItemAuditScreen> self(this);
    // Captured by the loader, a coroutine whose captures live in the closure and not in its frame.
    // It has no co_await, and a QCoro task starts running at the call, so types is read before the
    // call returns.
    const QStringList types = movementTypes();
    auto* type = new VDropdownReportType(
        m_movementType.isEmpty() ? QStringLiteral("All Movements") : m_movementType,
        [types]() -> QCoro::Task<QList<QString>> { co_return types; },
        [self](const std::optional<QString>& picked) {
            if (self)
                self->pickMovementType(picked);
        });
    type->setObjectName(QStringLiteral("movementTypePicker"));
    auto* category = reportCategoryPicker([self](const std::optional<QString>& guid) {
        if (self)
            self->pickCategory(guid);
    });
    auto* product = reportProductPicker([self](const std::optional<QString>& guid) {
        if (self)
            self->pickProduct(guid);
    });
    return {filterColumn(QStringLiteral("Choose a Movement Type"), type, RS::pickerWidth, narrow),
        filterColumn(QStringLiteral("Choose a Category"), category, RS::pickerWidth, narrow),
        filterColumn(QStringLiteral("Choose a Product"), product, RS::pickerWidth, narrow)};
}

// Adds this screen's filters to the base class's inputs. The movement type is set only for a real
// type, while category and product are assigned even when they hold no value.
ReportInputs ItemAuditScreen::inputs(const QString& currentSiteGuid) const
{
    ReportInputs in = ReportScreenBase::inputs(currentSiteGuid);
    if (!m_movementType.isEmpty() && m_movementType != QLatin1String("All Movements"))
        in.options.movementType = m_movementType;
    in.options.categoryGuid = m_category;
    in.options.productGuid = m_product;
    return in;
}

// Returns false and keeps the categories already held unless the reply has a categories array,
// which then replaces the old one whole.
bool ItemAuditScreen::takeReply(json::object reply)
{
    json::value* categories = reply.if_contains("categories");
    if (!categories || !categories->is_array())
        return false;
    m_categories = std::make_shared<json::array>(std::move(categories->get_array()));
    return true;
}

// An entry that is no object, or has no products array, still counts as a category: entries with 3
// and 2 products and a malformed one read "3 categories, 5 products".
QString ItemAuditScreen::resultSummary() const
{
    qsizetype products = 0;
    for (const json::value& category : *m_categories) {
        if (const json::array* rows = category.is_object() ? rv::array(category.get_object(), "products") : nullptr)
            products += qsizetype(rows->size());
    }
    return QStringLiteral("%1 categories, %2 products").arg(m_categories->size()).arg(products);
}

// The loop builds no section itself: it queues one step per category and one per product, in
// display order. A category with 2 products makes 3 steps, first its heading and card, then a
// table each.
QWidget* ItemAuditScreen::buildTables(QWidget* parent)
{
    if (m_categories->empty())
        return nullptr;
    const int rowHeight = reportRowHeight(windowWidth());
    auto* list = new ReportSectionList(parent);
    QVBoxLayout* layout = list->sections();
    // Captured by every step, so steps left for later turns still find their rows after
    // m_categories has been given a newer reply.
    const auto categories = m_categories;
    for (std::size_t i = 0; i < categories->size(); ++i) {
        const json::object& category = objectAt(*categories, i);
        // The card of the category, made by its first step and filled by its products' steps.
        auto card = std::make_shared<QPointer<VReportBox>>();
        // Shared because the card does not exist yet when the steps are queued: the category's
        // step writes the layout pointer and its products' steps read it.
        auto cardLayout = std::make_shared<QVBoxLayout*>(nullptr);
        list->add([list, layout, categories, i, card, cardLayout] {
            if (i > 0)
                layout->addWidget(reportDivider(list));
            layout->addWidget(reportHeading(
                rv::text(objectAt(*categories, i), "category_name", QStringLiteral("Uncategorized")), list));
            *card = sectionCard(list, *cardLayout);
            layout->addWidget(*card);
        });
        const json::array& products = arrayOr(category, "products");
        for (std::size_t k = 0; k < products.size(); ++k) {
            // &products refers to the array inside categories, not to the loop's local reference,
            // so it holds as long as the captured categories does. The card is tested first
            // because cardLayout belongs to it and goes with it.
            list->add([categories, &products, k, card, cardLayout, rowHeight] {
                VReportBox* box = *card;
                if (!box)
                    return;
                const json::object& product = objectAt(products, k);
                if (k > 0)
                    (*cardLayout)->addWidget(reportDivider(box));
                auto* line = new QHBoxLayout;
                line->addWidget(
                    reportHeading(rv::text(product, "product_name", QStringLiteral("Unknown Product")), box, 14), 1);
                const json::value* onhand = rv::member(product, "onhand");
                auto* stock = new QLabel(QStringLiteral("Currently in-stock: ")
                        + (onhand && !onhand->is_null() ? rv::plain(onhand) : QStringLiteral("0.00")),
                    box);
                stock->setObjectName(QStringLiteral("inStockLine"));
                stock->setFont(VKit::font(13, 500));
                line->addWidget(stock, 0, Qt::AlignRight);
                (*cardLayout)->addLayout(line);
                (*cardLayout)->addWidget(itemAuditTable(categories, product, rowHeight, box));
            });
        }
    }
    // Comes after the loop because start() runs steps at once and schedules a further turn only if
    // steps are still waiting then.
    list->start();
    return list;
}

// The list grows while the body is still building, since a table exists only once its step has
// run.
QList<VReportTable*> ItemAuditScreen::tables() const
{
    return namedTables(body(), QStringLiteral("itemAuditTable"));
}
