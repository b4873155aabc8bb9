/*
 * Builds a long page of sales figures nested by store, cashier and category, with pickers that
 * narrow the request. The pickers only store their choice; inputs() adds the choices to the next
 * request, takeReply() keeps the answer, and buildTables() walks it into headings, cards and
 * tables. Only the first stretch of category tables is made at once in a scrolling page; the
 * others stand as placeholders that buildTablesInSight() fills as the scroll bar moves or its
 * range changes. Tables and placeholders point into the reply instead of copying it, so each
 * carries a shared pointer that keeps it alive.
 */
#include "screens/reports/sales/sales_detailed_summary_screen.h"

#include "components/v_dropdown_catalogue.h"
#include "components/v_dropdown_pickers.h"
#include "components/v_dropdown_product_select.h"
#include "components/v_palette.h"
#include "flows/reports/report_values.h"
#include "models/product.h"
#include "models/user.h"
#include "models/v_category.h"
#include "screens/reports/report_records.h"
#include "screens/reports/report_screen_constants.h"
#include "screens/reports/report_table.h"
#include "screens/reports/v_report_panels.h"

#include <QLabel>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

namespace json = boost::json;
namespace rv = report_values;
namespace RS = ReportScreens;

namespace {

// Figure columns start at table column 2, so column c reads entry c - 2: column 2 is "qty" and
// column 10 is "gp_percent". The order must match the headings in detailedColumns(), or figures
// appear under the wrong heading.
const char* const kDetailedFigureKeys[]
    = {"qty", "onhand", "discount", "cost", "sell_excl", "vat", "sell", "gp_amount", "gp_percent"};

QList<ReportColumn> detailedColumns(const QString& first, const QString& second)
{
    QList<ReportColumn> columns {{first, 80, false}, {second, 200, false}};
    for (const char* heading : {"Qty", "On Hand", "Discount", "Cost", "Sell Excl", "VAT", "Sell", "GP Amount", "GP %"})
        columns << ReportColumn {QString::fromLatin1(heading), 80, true};
    return columns;
}

// A picker can report "everything" as no value, an empty string or the text "null"; all three
// become nullopt, so inputs() has a single form of "no filter" to pass on.
std::optional<QString> detailedFilterValue(const std::optional<QString>& picked)
{
    if (!picked || picked->isEmpty() || *picked == QLatin1String("null"))
        return std::nullopt;
    return picked;
}

QLabel* detailedHeading(const QString& text, int size, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setFont(VKit::font(size, 700));
    return label;
}

// A card filled with the primary container colour.
class DetailedCard : public QWidget
{
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        VKit::paintCard(painter, rect(), VKit::radius, VPalette::roles().primaryContainer, Qt::transparent);
    }
};

// How tall a category table of `rows` data rows stands: the heading, the rows, the scroll bar under
// the figures and the box's edges.
int detailedTableHeight(int rows, int rowHeight)
{
    // Measured from a throwaway scroll bar on the first call and reused after that, so a later
    // change of style is not picked up.
    static const int scrollBar = QScrollBar(Qt::Horizontal).sizeHint().height();
    // With 3 rows of 40 this is 120 plus the heading, the scroll bar and 3 pixels. The Total row
    // has to be counted in rows by the caller.
    return VReportTable::headingHeight + rows * rowHeight + scrollBar + 1 + 2;
}

} // namespace

// A category's table, made when it first comes near the part of the page in sight; until then it
// stands as tall as the table will, so the page is as long as it will be from the start.
class DetailedLazyTable : public QWidget
{
public:
    // Only stores the maker function and reserves the height; nothing is built here. The maker
    // must own or keep alive whatever it reads, since it may run long after the page was laid out,
    // or not at all.
    DetailedLazyTable(std::function<VReportSplitTable*(QWidget*)> make, int height, QWidget* parent)
        : QWidget(parent)
        , m_make(std::move(make))
    {
        setObjectName(QStringLiteral("categoryPlaceholder"));
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        setMinimumHeight(height);
    }
    // The maker doubles as the flag: it is emptied once the table exists.
    bool isBuilt() const { return !m_make; }
    void build()
    {
        if (!m_make)
            return;
        VReportSplitTable* table = m_make(this);
        // Emptying the maker marks the table as built and also lets go of the reply it captured;
        // the table holds its own reference through its cell function.
        m_make = nullptr;
        // The reserved height has done its work; from here the table alone decides how tall this
        // widget is.
        setMinimumHeight(0);
        layout()->addWidget(table);
    }

private:
    std::function<VReportSplitTable*(QWidget*)> m_make;
};

SalesDetailedSummaryScreen::SalesDetailedSummaryScreen(QString dateStart, QString dateEnd, QWidget* parent)
    : ReportScreenBase(ReportKind::saleDetailedSummary, std::move(dateStart), std::move(dateEnd), parent)
    , m_sites(std::make_shared<json::array>())
    , m_totals(std::make_shared<json::object>())
{
    setObjectName(QStringLiteral("salesDetailedSummaryScreen"));
    // Four pickers share the bar: the store's is as wide as the other three.
    setStoreRule({.pickerWidth = RS::pickerWidth});
    startOnCurrentStore();
}

// Logs the guid as picked but stores the cleaned form. Nothing is requested here: the choice takes
// effect when inputs() is next read. The product and cashier versions work the same way.
void SalesDetailedSummaryScreen::pickCategory(const std::optional<QString>& guid)
{
    qCDebug(lcReports).noquote()
        << QStringLiteral("Selected category with guid: %1").arg(guid.value_or(QStringLiteral("null")));
    m_category = detailedFilterValue(guid);
}

void SalesDetailedSummaryScreen::pickProduct(const std::optional<QString>& guid)
{
    qCDebug(lcReports).noquote()
        << QStringLiteral("Selected product with guid: %1").arg(guid.value_or(QStringLiteral("null")));
    m_product = detailedFilterValue(guid);
}

void SalesDetailedSummaryScreen::pickCashier(const std::optional<QString>& guid)
{
    qCDebug(lcReports).noquote()
        << QStringLiteral("Selected cashier with guid: %1").arg(guid.value_or(QStringLiteral("null")));
    m_cashier = detailedFilterValue(guid);
}

QList<QWidget*> SalesDetailedSummaryScreen::buildFilters(bool narrow)
{
    // The picker callbacks may fire after the screen is gone, so they go through a guarded pointer
    // and do nothing once it is null.
    QPointer<SalesDetailedSummaryScreen> self(this);
    // The loaders capture nothing, so their coroutines do not depend on the lambda object staying
    // alive. Each puts an "all" entry first and then adds the stored records that are live.
    VCatalogueLoader<VCategory> categories = []() -> QCoro::Task<std::vector<std::shared_ptr<VCategory>>> {
        std::vector<std::shared_ptr<VCategory>> out {
            std::make_shared<VCategory>(VCategoryFields {.name = QStringLiteral("All Categories")})};
        for (auto& category : reportRecordsOf<VCategory>(QStringLiteral("categoryBox"))) {
            // Categories and products keep live as optional text, where only "1" counts; a record
            // without the value is left out.
            if (category->live.value_or(QString()) == QLatin1String("1"))
                out.push_back(std::move(category));
        }
        co_return out;
    };
    auto* category = new VDropdownCategories(
        QStringLiteral("All Categories"), categories,
        [self](const std::optional<QString>& guid) {
            if (self)
                self->pickCategory(guid);
        },
        [](const QString&) {}, false);
    category->setObjectName(QStringLiteral("categoryPicker"));

    VProductSelectLoader products = []() -> QCoro::Task<std::vector<std::shared_ptr<Product>>> {
        std::vector<std::shared_ptr<Product>> out {
            std::make_shared<Product>(ProductFields {.name = QStringLiteral("All Products")})};
        for (auto& product : reportRecordsOf<Product>(QStringLiteral("productBox"))) {
            if (product->live.value_or(QString()) == QLatin1String("1"))
                out.push_back(std::move(product));
        }
        co_return out;
    };
    auto* product = new VDropdownProductSelect(products, [self](const std::optional<QString>& guid) {
        if (self)
            self->pickProduct(guid);
    });
    product->setObjectName(QStringLiteral("productPicker"));

    VPickerLoader<VUserItem> users = []() -> QCoro::Task<QList<VUserItem>> {
        QList<VUserItem> out {
            VUserItem {QString(), QStringLiteral("All"), QStringLiteral("Users"), std::nullopt, true}};
        for (const auto& user : reportRecordsOf<User>(QStringLiteral("userBox"))) {
            // For users live is an optional bool, and a user with a valid deletion time is left
            // out even when still marked live.
            if (user->live.value_or(false) && !user->deletedAt.isValid())
                out << vUserItem(*user);
        }
        co_return out;
    };
    auto* cashier = new VDropdownUsers(
        QStringLiteral("All Cashiers"), users,
        [self](const std::optional<QString>& guid) {
            if (self)
                self->pickCashier(guid);
        },
        true);
    cashier->setObjectName(QStringLiteral("cashierPicker"));
    return {filterColumn(QStringLiteral("Choose a Category"), category, RS::pickerWidth, narrow),
        filterColumn(QStringLiteral("Choose a Product"), product, RS::pickerWidth, narrow),
        filterColumn(QStringLiteral("Choose a Cashier"), cashier, RS::pickerWidth, narrow)};
}

ReportInputs SalesDetailedSummaryScreen::inputs(const QString& currentSiteGuid) const
{
    // The base fills in the common inputs first; the three filters are then set on top, where an
    // unset one is passed on as nullopt.
    ReportInputs in = ReportScreenBase::inputs(currentSiteGuid);
    in.options.categoryGuid = m_category;
    in.options.productGuid = m_product;
    in.options.cashierGuid = m_cashier;
    return in;
}

// Nothing is moved until both parts have passed the check, so a refused reply leaves the earlier
// result whole. New objects are made each time because tables and placeholders of an older page
// may still point into the previous ones.
bool SalesDetailedSummaryScreen::takeReply(json::object reply)
{
    json::value* sites = reply.if_contains("sites");
    json::value* totals = reply.if_contains("totals");
    if (!sites || !sites->is_array() || !totals || !totals->is_object())
        return false;
    m_sites = std::make_shared<json::array>(std::move(sites->get_array()));
    m_totals = std::make_shared<json::object>(std::move(totals->get_object()));
    return true;
}

// Counts product rows over every store, cashier and category, passing over any level that is
// missing or of the wrong type. A product sold by two cashiers counts twice, and Total rows are
// not counted: two stores with one cashier, one category and 3 products each give "2 stores, 6
// product rows".
QString SalesDetailedSummaryScreen::resultSummary() const
{
    qsizetype products = 0;
    for (const json::value& site : *m_sites) {
        if (!site.is_object())
            continue;
        if (const json::array* cashiers = rv::array(site.get_object(), "cashiers")) {
            for (const json::value& cashier : *cashiers) {
                if (const json::array* categories
                    = cashier.is_object() ? rv::array(cashier.get_object(), "categories") : nullptr) {
                    for (const json::value& category : *categories) {
                        if (const json::object* rows
                            = category.is_object() ? rv::object(category.get_object(), "products") : nullptr)
                            products += qsizetype(rows->size());
                    }
                }
            }
        }
    }
    return QStringLiteral("%1 stores, %2 product rows").arg(m_sites->size()).arg(products);
}

QList<VReportSplitTable*> SalesDetailedSummaryScreen::categoryTables() const
{
    QList<VReportSplitTable*> out;
    if (body()) {
        for (auto* table : body()->findChildren<VReportSplitTable*>()) {
            // Category and grand total tables share one class, so the object name given by the
            // make functions is what tells them apart. Renaming it there empties this list.
            if (table->objectName() == QLatin1String("categoryTable"))
                out << table;
        }
    }
    return out;
}

QList<VReportSplitTable*> SalesDetailedSummaryScreen::totalsTables() const
{
    QList<VReportSplitTable*> out;
    if (body()) {
        for (auto* table : body()->findChildren<VReportSplitTable*>()) {
            if (table->objectName() == QLatin1String("grandTotalTable"))
                out << table;
        }
    }
    return out;
}

QWidget* SalesDetailedSummaryScreen::buildTables(QWidget* parent)
{
    if (m_sites->empty())
        return nullptr;
    const int rowHeight = reportRowHeight(windowWidth());
    const int rowCap = reportRowCap(windowWidth());
    auto* sections = new QWidget(parent);
    auto* layout = new QVBoxLayout(sections);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    // Drops the placeholders of the previous page, so buildTablesInSight() looks only at those
    // made below.
    m_lazyTables.clear();
    // In a page that scrolls the tables out of sight wait until they come near; the first of them
    // are made at once for the first screenful.
    QScrollArea* scroll = enclosingScrollArea();
    // Adds up the category tables only; headings, dividers and grand totals are left out, so the
    // real page is longer than this figure.
    int madeHeight = 0;
    // Twice the window's height but at least 1500: a window of 600 gives 1500, one of 900 gives
    // 1800. Without a scroll area nothing would ever trigger the waiting tables, so the limit is
    // lifted and all are made now.
    const int madeAtOnce = scroll ? std::max(2 * window()->height(), 1500) : std::numeric_limits<int>::max();
    bool first = true;
    for (const json::value& siteValue : *m_sites) {
        static const json::object none;
        const json::object& site = siteValue.is_object() ? siteValue.get_object() : none;
        if (!first) {
            layout->addSpacing(8);
            layout->addWidget(reportDivider(sections));
            layout->addSpacing(8);
        }
        first = false;
        layout->addWidget(detailedHeading(rv::text(site, "site_name", QStringLiteral("Unknown Site")), 18, sections));
        auto* card = new DetailedCard(sections);
        auto* cardLayout = new QVBoxLayout(card);
        cardLayout->setContentsMargins(16, 16, 16, 16);
        cardLayout->setSpacing(10);
        if (const json::array* cashiers = rv::array(site, "cashiers")) {
            for (const json::value& cashierValue : *cashiers) {
                const json::object& cashier = cashierValue.is_object() ? cashierValue.get_object() : none;
                cardLayout->addWidget(
                    detailedHeading(rv::text(cashier, "cashier_name", QStringLiteral("Unknown Cashier")), 14, card));
                const json::array* categories = rv::array(cashier, "categories");
                if (!categories)
                    continue;
                for (std::size_t i = 0; i < categories->size(); ++i) {
                    const json::object& category = (*categories)[i].is_object() ? (*categories)[i].get_object() : none;
                    if (i > 0)
                        cardLayout->addWidget(reportDivider(card));
                    auto* name
                        = new QLabel(rv::text(category, "category_name", QStringLiteral("Unknown Category")), card);
                    name->setFont(VKit::font(14, 500));
                    cardLayout->addWidget(name);
                    const json::object* products = rv::object(category, "products");
                    const json::object* totals = rv::object(category, "category_totals");
                    const int rows = int(products ? products->size() : 0) + (totals && !totals->empty() ? 1 : 0);
                    const int height = detailedTableHeight(rows, rowHeight);
                    // The height is added after the test, so the table that crosses the limit is
                    // still made. With a limit of 1500 and tables of 700, the ones starting at 0,
                    // 700 and 1400 are made and the fourth, at 2100, waits.
                    if (madeHeight < madeAtOnce) {
                        cardLayout->addWidget(makeDetailedCategoryTable(m_sites, category, rowHeight, card, rowCap));
                    } else {
                        // category is captured by reference, but it names an object inside the
                        // sites array or the static empty one, not a loop variable. The copied
                        // shared pointer keeps that array in place until the maker runs, even if a
                        // new reply has replaced m_sites.
                        auto* lazy = new DetailedLazyTable(
                            [sites = m_sites, &category, rowHeight, rowCap](QWidget* holder) {
                                return makeDetailedCategoryTable(sites, category, rowHeight, holder, rowCap);
                            },
                            height, card);
                        m_lazyTables.push_back(lazy);
                        cardLayout->addWidget(lazy);
                    }
                    madeHeight += height;
                }
            }
        }
        layout->addWidget(card);
        layout->addWidget(reportDivider(sections));
        layout->addWidget(makeDetailedTotalsTable(m_totals, rowHeight, sections));
    }
    // Connected once and kept over rebuilds: the slot reads m_lazyTables when it runs, so it also
    // serves later pages. Without the m_scrollWatch test each rebuild would add another pair of
    // connections.
    if (!m_lazyTables.empty() && scroll && !m_scrollWatch) {
        QPointer<SalesDetailedSummaryScreen> self(this);
        const auto look = [self] {
            if (self)
                self->buildTablesInSight();
        };
        // A scroll, or a page laid out anew (a taller window shows more of it).
        m_scrollWatch = connect(scroll->verticalScrollBar(), &QScrollBar::valueChanged, this, look);
        connect(scroll->verticalScrollBar(), &QScrollBar::rangeChanged, this, look);
    }
    return sections;
}

QScrollArea* SalesDetailedSummaryScreen::enclosingScrollArea() const
{
    // Walks up from the parent and takes the nearest scroll area; null when the screen is not
    // placed in one, which makes buildTables() build everything at once.
    for (QWidget* up = parentWidget(); up; up = up->parentWidget()) {
        if (auto* area = qobject_cast<QScrollArea*>(up))
            return area;
    }
    return nullptr;
}

void SalesDetailedSummaryScreen::buildTablesInSight()
{
    QScrollArea* scroll = enclosingScrollArea();
    if (!scroll)
        return;
    QWidget* view = scroll->viewport();
    // A screen's height beyond the view on both sides, so scrolling finds its tables made.
    const QRect near = view->rect().adjusted(0, -view->height(), 0, view->height());
    for (const auto& lazy : m_lazyTables) {
        // Not laid out yet: its place is not known.
        if (!lazy || lazy->isBuilt() || lazy->height() < lazy->minimumHeight())
            continue;
        // Mapping to the viewport takes the scroll position into account, so the place can be
        // compared with near directly. It needs the placeholder to be a descendant of that
        // viewport.
        const QRect place(lazy->mapTo(view, QPoint(0, 0)), lazy->size());
        if (place.intersects(near))
            lazy->build();
    }
}

// category must lie inside *sites, or otherwise outlive the table: sites is not read here, only
// captured to keep the rows and totals valid. The rows are pointers, so the array must not change
// while a table uses it.
VReportSplitTable* makeDetailedCategoryTable(
    std::shared_ptr<const json::array> sites, const json::object& category, int rowHeight, QWidget* parent, int rowCap)
{
    // The rows point into the reply, which the shared pointer keeps alive with the table.
    auto rows = std::make_shared<std::vector<const json::object*>>();
    static const json::object none;
    if (const json::object* products = rv::object(category, "products")) {
        rows->reserve(products->size());
        // A product that is not an object still gets a row, backed by the empty object, so the row
        // count stays equal to the number of entries.
        for (const auto& entry : *products)
            rows->push_back(entry.value().is_object() ? &entry.value().get_object() : &none);
    }
    const json::object* totals = rv::object(category, "category_totals");
    const int productRows = int(rows->size());
    // Decides whether the Total row exists. The cell function dereferences totals for rows from
    // productRows on, which is sound only because no such row is counted when totals is null or
    // empty.
    const bool withTotal = totals && !totals->empty();
    auto cells = [sites, rows, totals, productRows](int row, int column) -> ReportCell {
        const bool isTotal = row >= productRows;
        const json::object& figures = isTotal ? *totals : *(*rows)[std::size_t(row)];
        if (column == 0)
            return {isTotal ? QStringLiteral("Total") : rv::text(figures, "sku"), isTotal};
        if (column == 1)
            return {
                isTotal ? QString() : rv::text(figures, "product_name", QStringLiteral("Unknown Product")), isTotal};
        // Columns 0 and 1 have returned by now, so the index runs from 0 to 8.
        const char* key = kDetailedFigureKeys[column - 2];
        const json::value* value = rv::member(figures, key);
        if (column == 2)
            return {rv::fixed(value, 3), isTotal};
        if (column == 10)
            return {rv::percent(value), isTotal};
        return {rv::money(value), isTotal};
    };
    auto* model = new ReportTableModel(
        detailedColumns(QStringLiteral("SKU"), QStringLiteral("Product")), productRows + (withTotal ? 1 : 0), cells);
    auto* table = new VReportSplitTable(model, 2, rowHeight, false, parent, rowCap);
    table->setObjectName(QStringLiteral("categoryTable"));
    return table;
}

// Makes a table of one row, so the cell function ignores the row number. It shares ownership of
// the totals and reads them at each call.
VReportSplitTable* makeDetailedTotalsTable(std::shared_ptr<const json::object> totals, int rowHeight, QWidget* parent)
{
    auto cells = [totals](int, int column) -> ReportCell {
        if (column == 0)
            return {QStringLiteral("Total"), true};
        if (column == 1)
            return {QString(), true};
        const char* key = kDetailedFigureKeys[column - 2];
        // Unlike the category tables, no money or percent formatting is applied; the GP % column
        // only gets a percent sign after the reply's own text.
        const QString shown = rv::plain(rv::member(*totals, key));
        return {column == 10 ? shown + QLatin1Char('%') : shown, true};
    };
    auto* model = new ReportTableModel(detailedColumns(QStringLiteral("Grand Total"), QString()), 1, cells);
    auto* table = new VReportSplitTable(model, 2, rowHeight, true, parent);
    table->setObjectName(QStringLiteral("grandTotalTable"));
    return table;
}
