// The report endpoints: each sales report worked out from the records the stand-in holds, the way
// the backend does it, in the backend's reply shapes; and its PDF and spreadsheet exports.

#include "report_endpoints.h"

#include "dev_backend.h"
#include "record_shapes.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <boost/json.hpp>
#include <algorithm>
#include <cmath>
#include <map>
#include <xlsxwriter.h>

namespace json = boost::json;

namespace {

using record_shapes::textOf;

QByteArray bytesOf(const json::value& value)
{
    const std::string text = json::serialize(value);
    return QByteArray(text.data(), qsizetype(text.size()));
}

QByteArray errorBody(const QString& message)
{
    json::object body;
    body["code"] = "error";
    body["message"] = message.toStdString();
    return bytesOf(body);
}

QString text(const json::object& record, const char* key)
{
    const json::value* value = record.if_contains(key);
    if (!value || value->is_null())
        return {};
    return textOf(*value);
}

double number(const json::object& record, const char* key)
{
    bool ok = false;
    const double value = text(record, key).toDouble(&ok);
    return ok && std::isfinite(value) ? value : 0.0;
}

bool isUnset(const QString& value)
{
    return value.isEmpty() || value == QLatin1String("null");
}

qint64 cents(double amount)
{
    return std::llround(amount * 100.0);
}

double amount(qint64 cents)
{
    return double(cents) / 100.0;
}

// The sums the reports show, in cents (the quantity in thousandths).
struct Figures
{
    qint64 qty = 0;
    qint64 discount = 0;
    qint64 cost = 0;
    qint64 excl = 0;
    qint64 vat = 0;
    qint64 sell = 0;

    qint64 gp() const { return excl - cost; }
    double gpPercent() const { return excl == 0 ? 0.0 : std::round(double(gp()) * 10000.0 / double(excl)) / 100.0; }
    Figures& operator+=(const Figures& other)
    {
        qty += other.qty;
        discount += other.discount;
        cost += other.cost;
        excl += other.excl;
        vat += other.vat;
        sell += other.sell;
        return *this;
    }
};

// A line's figures: its price is per unit including VAT after its discount, its discount and
// cost per unit, its VAT a rate in percent.
Figures lineFigures(const json::object& line)
{
    const double qty = number(line, "qty");
    const double rate = number(line, "vat");
    Figures f;
    f.qty = std::llround(qty * 1000.0);
    f.sell = cents(qty * number(line, "sell"));
    f.vat = rate <= -100.0 ? 0 : std::llround(double(f.sell) * rate / (100.0 + rate));
    f.excl = f.sell - f.vat;
    f.cost = cents(qty * number(line, "cost"));
    f.discount = cents(qty * number(line, "discount"));
    return f;
}

// The figures as the backend writes them, every one a JSON number.
void putFigures(json::object& out, const Figures& f, bool withQty = true)
{
    if (withQty)
        out["qty"] = double(f.qty) / 1000.0;
    out["discount"] = amount(f.discount);
    out["cost"] = amount(f.cost);
    out["sell_excl"] = amount(f.excl);
    out["vat"] = amount(f.vat);
    out["sell"] = amount(f.sell);
    out["gp_amount"] = amount(f.gp());
    out["gp_percent"] = f.gpPercent();
}

struct Query
{
    QString reportType;
    QString cguid;
    QString sguid;
    QDateTime start;
    QDateTime end;
    bool siteFilter = false;
    QString category;
    QString product;
    QString cashier;
    QString customer;
    bool pdf = false;
    bool excel = false;
};

QDateTime queryDate(const QString& text)
{
    return QDateTime::fromString(text.left(19), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

// The sales of the period at the asked sites, with what the reports read of them, in the order
// the backend keeps them.
class SalesData
{
public:
    SalesData(const DevBackend& backend, const Query& query, bool allCompanySites)
    {
        for (const json::object& site : backend.records(QStringLiteral("/sites"))) {
            const QString guid = text(site, "guid");
            if (text(site, "cguid") != query.cguid)
                continue;
            if (!allCompanySites && guid != query.sguid)
                continue;
            sites.push_back(&site);
            m_siteNames.insert(guid, text(site, "name"));
        }
        for (const json::object& line : backend.records(QStringLiteral("/basketlines"))) {
            // A composite's components are priced in their top line.
            if (!isUnset(text(line, "parent_guid")))
                continue;
            m_lines[text(line, "basket_guid")].push_back(&line);
        }
        for (const json::object& tender : backend.records(QStringLiteral("/tenders")))
            m_tenders[text(tender, "basket_guid")].push_back(&tender);
        for (const json::object& product : backend.records(QStringLiteral("/products")))
            m_products.insert(text(product, "guid"), &product);
        for (const json::object& category : backend.records(QStringLiteral("/categories")))
            m_categories.insert(text(category, "guid"), text(category, "name"));
        for (const json::object& user : backend.records(QStringLiteral("/users")))
            m_users.insert(text(user, "guid"), (text(user, "fname") + QLatin1Char(' ') + text(user, "sname")).trimmed());
        for (const json::object& customer : backend.records(QStringLiteral("/communities")))
            m_customers.insert(text(customer, "guid"), &customer);
        for (const json::object& onhand : backend.records(QStringLiteral("/onhand")))
            m_onhand.insert(text(onhand, "sguid") + QLatin1Char('/') + text(onhand, "pguid"), number(onhand, "onhand"));

        for (const json::object& basket : backend.records(QStringLiteral("/baskets"))) {
            if (text(basket, "status") != QLatin1String("3") || !m_siteNames.contains(text(basket, "sguid")))
                continue;
            if (isUnset(text(basket, "deleted_at")) == false)
                continue;
            const auto at = record_shapes::dateOf(basket, "created_at");
            if (!at)
                continue;
            const QDateTime figures(at->date(), at->time());
            if ((query.start.isValid() && figures < query.start) || (query.end.isValid() && figures > query.end))
                continue;
            baskets.push_back(&basket);
        }
    }

    std::vector<const json::object*> sites;
    std::vector<const json::object*> baskets;

    QString siteName(const QString& guid) const { return m_siteNames.value(guid); }
    const std::vector<const json::object*>& linesOf(const json::object& basket) const
    {
        static const std::vector<const json::object*> none;
        const auto found = m_lines.find(text(basket, "guid"));
        return found == m_lines.end() ? none : found->second;
    }
    const std::vector<const json::object*>& tendersOf(const json::object& basket) const
    {
        static const std::vector<const json::object*> none;
        const auto found = m_tenders.find(text(basket, "guid"));
        return found == m_tenders.end() ? none : found->second;
    }
    const json::object* product(const QString& guid) const { return m_products.value(guid); }
    QString productName(const json::object& line) const
    {
        const json::object* found = product(text(line, "product_guid"));
        return found ? text(*found, "name") : QStringLiteral("Unknown Product");
    }
    QString categoryOf(const json::object& line) const
    {
        const json::object* found = product(text(line, "product_guid"));
        return found ? text(*found, "category_id") : QString();
    }
    QString categoryName(const QString& guid) const
    {
        return m_categories.contains(guid) ? m_categories.value(guid) : QStringLiteral("Uncategorised");
    }
    QString userName(const QString& guid) const { return m_users.value(guid); }
    const json::object* customer(const QString& guid) const { return m_customers.value(guid); }
    std::optional<double> onhand(const QString& site, const QString& product) const
    {
        const auto found = m_onhand.find(site + QLatin1Char('/') + product);
        if (found == m_onhand.end())
            return std::nullopt;
        return *found;
    }

private:
    QHash<QString, QString> m_siteNames;
    std::map<QString, std::vector<const json::object*>> m_lines;
    std::map<QString, std::vector<const json::object*>> m_tenders;
    QHash<QString, const json::object*> m_products;
    QHash<QString, QString> m_categories;
    QHash<QString, QString> m_users;
    QHash<QString, const json::object*> m_customers;
    QHash<QString, double> m_onhand;
};

// What an export prints: a heading row and the rows, as texts.
struct Table
{
    QStringList headings;
    QList<QStringList> rows;
};

QString money2(double value)
{
    return QString::number(value, 'f', 2);
}

QStringList figureCells(const json::object& figures, bool withQty)
{
    QStringList cells;
    if (withQty)
        cells << textOf(figures.at("qty"));
    for (const char* key : {"discount", "cost", "sell_excl", "vat", "sell", "gp_amount"})
        cells << money2(number(figures, key));
    cells << money2(number(figures, "gp_percent")) + QLatin1Char('%');
    return cells;
}

const QStringList kFigureHeadings {"Discount", "Cost", "Sell Excl", "VAT", "Sell", "GP Amount", "GP %"};

std::string utf8(const QString& value)
{
    return value.toStdString();
}

// Sales Summary: one row per store with sales, then the totals.
json::object salesSummary(const SalesData& data, Table& table)
{
    std::map<QString, std::pair<qint64, Figures>> bySite;
    for (const json::object* basket : data.baskets) {
        auto& [count, figures] = bySite[text(*basket, "sguid")];
        ++count;
        for (const json::object* line : data.linesOf(*basket))
            figures += lineFigures(*line);
    }
    table.headings = QStringList {"Store", "Total Sales"} + kFigureHeadings;
    json::array sites;
    qint64 totalCount = 0;
    Figures total;
    for (const json::object* site : data.sites) {
        const auto found = bySite.find(text(*site, "guid"));
        if (found == bySite.end())
            continue;
        json::object row;
        row["site_name"] = utf8(text(*site, "name"));
        row["total_sales"] = found->second.first;
        putFigures(row, found->second.second, false);
        table.rows << (QStringList {text(*site, "name"), QString::number(found->second.first)} + figureCells(row, false));
        sites.push_back(std::move(row));
        totalCount += found->second.first;
        total += found->second.second;
    }
    json::object totals;
    if (!sites.empty()) {
        totals["total_sales"] = totalCount;
        putFigures(totals, total, false);
        table.rows << (QStringList {"Total", QString::number(totalCount)} + figureCells(totals, false));
    }
    json::object reply;
    reply["sites"] = std::move(sites);
    reply["totals"] = std::move(totals);
    return reply;
}

// Sales Detailed Summary: store, cashier, category, product; the products of a category best
// sellers first, as the backend orders them.
json::object salesDetailedSummary(const SalesData& data, const Query& query, Table& table)
{
    struct ProductSum
    {
        QString sku;
        QString name;
        Figures figures;
    };
    struct CategorySum
    {
        QString name;
        std::vector<QString> order;
        std::map<QString, ProductSum> products;
    };
    struct CashierSum
    {
        QString name;
        std::vector<QString> order;
        std::map<QString, CategorySum> categories;
    };
    std::map<QString, std::pair<std::vector<QString>, std::map<QString, CashierSum>>> bySite;
    Figures grand;
    for (const json::object* basket : data.baskets) {
        const QString cashier = text(*basket, "cashier");
        if (!query.cashier.isEmpty() && cashier != query.cashier)
            continue;
        auto& [cashierOrder, cashiers] = bySite[text(*basket, "sguid")];
        for (const json::object* line : data.linesOf(*basket)) {
            const QString category = data.categoryOf(*line);
            const QString product = text(*line, "product_guid");
            if ((!query.category.isEmpty() && category != query.category)
                || (!query.product.isEmpty() && product != query.product))
                continue;
            if (!cashiers.count(cashier)) {
                cashierOrder.push_back(cashier);
                cashiers[cashier].name = data.userName(cashier);
            }
            CashierSum& c = cashiers[cashier];
            if (!c.categories.count(category)) {
                c.order.push_back(category);
                c.categories[category].name = data.categoryName(category);
            }
            CategorySum& cat = c.categories[category];
            if (!cat.products.count(product)) {
                cat.order.push_back(product);
                cat.products[product] = {text(*line, "sku"), data.productName(*line), {}};
            }
            const Figures f = lineFigures(*line);
            cat.products[product].figures += f;
            grand += f;
        }
    }
    table.headings = QStringList {"Store", "Cashier", "Category", "SKU", "Product", "Qty", "On Hand"} + kFigureHeadings;
    json::array sites;
    for (const json::object* site : data.sites) {
        const QString siteGuid = text(*site, "guid");
        const auto found = bySite.find(siteGuid);
        if (found == bySite.end())
            continue;
        json::array cashiers;
        for (const QString& cashierGuid : found->second.first) {
            CashierSum& cashier = found->second.second[cashierGuid];
            json::array categories;
            for (const QString& categoryGuid : cashier.order) {
                CategorySum& category = cashier.categories[categoryGuid];
                std::vector<QString> order = category.order;
                std::stable_sort(order.begin(), order.end(), [&](const QString& a, const QString& b) {
                    return category.products[a].figures.sell > category.products[b].figures.sell;
                });
                json::object products;
                Figures categoryTotal;
                for (const QString& productGuid : order) {
                    const ProductSum& sum = category.products[productGuid];
                    json::object row;
                    row["sku"] = utf8(sum.sku);
                    row["product_name"] = utf8(sum.name);
                    putFigures(row, sum.figures);
                    if (const auto onhand = data.onhand(siteGuid, productGuid))
                        row["onhand"] = *onhand;
                    table.rows << (QStringList {text(*site, "name"), cashier.name, category.name, sum.sku, sum.name,
                                       textOf(row.at("qty")), row.contains("onhand") ? textOf(row.at("onhand")) : QString()}
                        + figureCells(row, false));
                    products[utf8(productGuid.isEmpty() ? QStringLiteral("none") : productGuid)] = std::move(row);
                    categoryTotal += sum.figures;
                }
                json::object totals;
                putFigures(totals, categoryTotal);
                json::object entry;
                entry["category_name"] = utf8(category.name);
                entry["products"] = std::move(products);
                entry["category_totals"] = std::move(totals);
                categories.push_back(std::move(entry));
            }
            json::object entry;
            entry["cashier_name"] = utf8(cashier.name);
            entry["categories"] = std::move(categories);
            cashiers.push_back(std::move(entry));
        }
        json::object entry;
        entry["site_name"] = utf8(text(*site, "name"));
        entry["cashiers"] = std::move(cashiers);
        sites.push_back(std::move(entry));
    }
    json::object totals;
    if (!sites.empty()) {
        putFigures(totals, grand);
        table.rows << (QStringList {"Total", "", "", "", "", textOf(totals.at("qty")), ""} + figureCells(totals, false));
    }
    json::object reply;
    reply["sites"] = std::move(sites);
    reply["totals"] = std::move(totals);
    return reply;
}

// Sales Daily Summary: one entry per day with sales, the latest day first.
json::object salesDailySummary(const SalesData& data, Table& table)
{
    struct Day
    {
        Figures figures;
        qint64 incl = 0;
        std::vector<QString> tenderOrder;
        std::map<QString, qint64> tenders;
    };
    std::map<QDate, Day> days;
    Day all;
    for (const json::object* basket : data.baskets) {
        const QDate date = record_shapes::dateOf(*basket, "created_at")->date();
        Day& day = days[date];
        for (const json::object* line : data.linesOf(*basket)) {
            const Figures f = lineFigures(*line);
            day.figures += f;
            all.figures += f;
        }
        for (const json::object* tender : data.tendersOf(*basket)) {
            const QString title = text(*tender, "title");
            const qint64 paid = cents(number(*tender, "amount"));
            for (Day* into : {&day, &all}) {
                if (!into->tenders.count(title))
                    into->tenderOrder.push_back(title);
                into->tenders[title] += paid;
            }
        }
    }
    QStringList tenderNames;
    for (const QString& name : all.tenderOrder)
        tenderNames << name;
    table.headings = QStringList {"Date", "Sales"} + tenderNames + QStringList {"Discount", "Total", "GP Amount", "GP %"};
    const auto dayObject = [&](const Day& day, const QString& label) {
        json::object out;
        out["sales"] = amount(day.figures.sell);
        json::object tenders;
        for (const QString& name : day.tenderOrder)
            tenders[utf8(name)] = amount(day.tenders.at(name));
        out["tenders"] = std::move(tenders);
        out["discount"] = amount(day.figures.discount);
        out["total"] = amount(day.figures.sell);
        out["gp_amount"] = amount(day.figures.gp());
        out["gp_percent"] = day.figures.gpPercent();
        QStringList cells {label, money2(amount(day.figures.sell))};
        for (const QString& name : tenderNames)
            cells << money2(amount(day.tenders.count(name) ? day.tenders.at(name) : 0));
        cells << money2(amount(day.figures.discount)) << money2(amount(day.figures.sell))
              << money2(amount(day.figures.gp())) << money2(day.figures.gpPercent()) + QLatin1Char('%');
        table.rows << cells;
        return out;
    };
    json::object dayList;
    for (auto it = days.rbegin(); it != days.rend(); ++it) {
        const QString key = it->first.toString(QStringLiteral("yyyy-MM-dd"));
        dayList[utf8(key)] = dayObject(it->second, key);
    }
    json::object totals;
    if (!days.empty())
        totals = dayObject(all, QStringLiteral("Total"));
    json::object reply;
    reply["days"] = std::move(dayList);
    reply["totals"] = std::move(totals);
    return reply;
}

QString dateText(const json::object& basket)
{
    const auto at = record_shapes::dateOf(basket, "created_at");
    return at ? at->toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) : QString();
}

// One sale as the audit and the per-customer report show it; its rows go to the export.
json::object saleObject(const SalesData& data, const json::object& basket, bool withCustomer, const QString& group,
    Table& table, Figures* sum)
{
    json::object sale;
    const QString documentNumber = text(basket, "document_number");
    sale["document_number"] = utf8(documentNumber);
    sale["created_at"] = utf8(dateText(basket));
    sale["cashier"] = utf8(data.userName(text(basket, "cashier")));
    if (withCustomer) {
        sale["note"] = utf8(text(basket, "note"));
        const json::object* customer = data.customer(text(basket, "community_guid"));
        sale["customer_name"] = customer ? utf8(text(*customer, "name")) : "";
        sale["customer_number"] = customer ? utf8(text(*customer, "number")) : "";
        sale["customer_email"] = customer ? utf8(text(*customer, "email")) : "";
    }
    json::array lines;
    Figures total;
    for (const json::object* line : data.linesOf(basket)) {
        const Figures f = lineFigures(*line);
        json::object row;
        row["sku"] = utf8(text(*line, "sku"));
        row["product_name"] = utf8(data.productName(*line));
        putFigures(row, f);
        row["discount"] = number(*line, "discount_percentage");
        row["line_note"] = utf8(text(*line, "note"));
        table.rows << (QStringList {group, documentNumber, dateText(basket), text(row, "sku"), text(row, "product_name"),
                           textOf(row.at("qty")), money2(amount(f.sell)), money2(amount(f.vat)), money2(amount(f.gp()))});
        lines.push_back(std::move(row));
        total += f;
    }
    if (sum)
        *sum += total;
    sale["basket_lines"] = std::move(lines);
    json::object lineTotals;
    putFigures(lineTotals, total);
    sale["basket_line_totals"] = std::move(lineTotals);
    json::array tenders;
    for (const json::object* tender : data.tendersOf(basket)) {
        json::object entry;
        entry["title"] = utf8(text(*tender, "title"));
        entry["amount"] = amount(cents(number(*tender, "amount")));
        tenders.push_back(std::move(entry));
    }
    sale["tenders"] = std::move(tenders);
    sale["incl"] = amount(cents(number(basket, "incl")));
    sale["tender_total"] = amount(cents(number(basket, "tender_total")));
    sale["tender_change"] = amount(cents(number(basket, "tender_change")));
    return sale;
}

const QStringList kSaleHeadings {"Group", "Document", "Date", "SKU", "Product", "Qty", "Sell", "VAT", "GP Amount"};

json::object salesAudit(const SalesData& data, Table& table)
{
    table.headings = kSaleHeadings;
    table.headings[0] = QStringLiteral("Store");
    json::array sites;
    for (const json::object* site : data.sites) {
        const QString guid = text(*site, "guid");
        json::array baskets;
        Figures total;
        for (const json::object* basket : data.baskets) {
            if (text(*basket, "sguid") == guid)
                baskets.push_back(saleObject(data, *basket, true, text(*site, "name"), table, &total));
        }
        if (baskets.empty())
            continue;
        json::object entry;
        entry["site_name"] = utf8(text(*site, "name"));
        json::object totals;
        putFigures(totals, total);
        entry["site_totals"] = std::move(totals);
        entry["baskets"] = std::move(baskets);
        sites.push_back(std::move(entry));
    }
    json::object reply;
    reply["sites"] = std::move(sites);
    return reply;
}

json::object salesPerCustomer(const SalesData& data, const Query& query, Table& table)
{
    table.headings = kSaleHeadings;
    table.headings[0] = QStringLiteral("Customer");
    std::vector<QString> order;
    std::map<QString, std::vector<const json::object*>> byCustomer;
    for (const json::object* basket : data.baskets) {
        const QString customer = text(*basket, "community_guid");
        if (isUnset(customer) || !data.customer(customer))
            continue;
        if (!query.customer.isEmpty() && customer != query.customer)
            continue;
        if (!byCustomer.count(customer))
            order.push_back(customer);
        byCustomer[customer].push_back(basket);
    }
    json::array customers;
    for (const QString& guid : order) {
        const json::object& customer = *data.customer(guid);
        const QString name = text(customer, "name");
        json::array baskets;
        qint64 onAccount = 0;
        for (const json::object* basket : byCustomer[guid]) {
            baskets.push_back(saleObject(data, *basket, false, name, table, nullptr));
            for (const json::object* tender : data.tendersOf(*basket)) {
                if (text(*tender, "category") == QLatin1String("2"))
                    onAccount += cents(number(*tender, "amount"));
            }
        }
        json::object entry;
        entry["customer_name"] = utf8(name);
        entry["account_sale_total"] = amount(onAccount);
        entry["baskets"] = std::move(baskets);
        customers.push_back(std::move(entry));
    }
    json::object reply;
    reply["customers"] = std::move(customers);
    return reply;
}

QString queryValue(const HttpRequest& request, const char* key)
{
    return request.queryValue(QString::fromLatin1(key));
}

bool queryHas(const HttpRequest& request, const char* key)
{
    for (const auto& pair : request.query) {
        if (pair.first == QLatin1String(key))
            return true;
    }
    return false;
}

// PDF text: WinAnsi bytes with the string delimiters escaped; what Latin-1 cannot hold is "?".
QByteArray pdfString(const QString& text)
{
    QByteArray out;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        const char byte = u < 256 && u >= 32 ? char(u) : '?';
        if (byte == '(' || byte == ')' || byte == '\\')
            out += '\\';
        out += byte;
    }
    return out;
}

QString cellText(const QString& text, int width)
{
    QString cell = text.left(width);
    return cell + QString(width - cell.size() + 1, QLatin1Char(' '));
}

} // namespace

QByteArray reportPdf(const QString& title, const QStringList& headings, const QList<QStringList>& rows)
{
    // Fixed columns in a monospaced face, landscape A4, one line per row.
    constexpr int kLinesPerPage = 48;
    constexpr int kCellWidth = 14;
    const auto line = [&](const QStringList& cells) {
        QString out;
        for (const QString& cell : cells)
            out += cellText(cell, kCellWidth);
        return out.trimmed();
    };
    QList<QString> lines;
    for (const QStringList& row : rows)
        lines << line(row);
    QList<QList<QString>> pages;
    for (qsizetype i = 0; i < lines.size() || pages.isEmpty(); i += kLinesPerPage)
        pages << lines.mid(i, kLinesPerPage);

    QByteArray pdf = "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n";
    QList<qsizetype> offsets;
    const auto object = [&](const QByteArray& body) {
        offsets << pdf.size();
        pdf += QByteArray::number(offsets.size()) + " 0 obj\n" + body + "\nendobj\n";
    };
    const int pageCount = int(pages.size());
    // 1 catalog, 2 pages, 3 font, then a page and its content per page.
    object("<< /Type /Catalog /Pages 2 0 R >>");
    QByteArray kids;
    for (int i = 0; i < pageCount; ++i)
        kids += QByteArray::number(4 + 2 * i) + " 0 R ";
    object("<< /Type /Pages /Kids [" + kids + "] /Count " + QByteArray::number(pageCount) + " >>");
    object("<< /Type /Font /Subtype /Type1 /BaseFont /Courier /Encoding /WinAnsiEncoding >>");
    for (int i = 0; i < pageCount; ++i) {
        QByteArray content = "BT\n/F1 12 Tf\n30 560 Td\n(" + pdfString(title) + ") Tj\n/F1 7 Tf\n0 -22 Td\n";
        content += "(" + pdfString(line(headings)) + ") Tj\n0 -14 Td\n";
        for (const QString& text : pages[i])
            content += "(" + pdfString(text) + ") Tj\n0 -10 Td\n";
        content += "ET";
        object("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 842 595] /Resources << /Font << /F1 3 0 R >> >> "
               "/Contents "
            + QByteArray::number(5 + 2 * i) + " 0 R >>");
        object("<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content + "\nendstream");
    }
    const qsizetype xref = pdf.size();
    pdf += "xref\n0 " + QByteArray::number(offsets.size() + 1) + "\n0000000000 65535 f \n";
    for (const qsizetype offset : offsets)
        pdf += QByteArray::number(offset).rightJustified(10, '0') + " 00000 n \n";
    pdf += "trailer\n<< /Size " + QByteArray::number(offsets.size() + 1) + " /Root 1 0 R >>\nstartxref\n"
        + QByteArray::number(xref) + "\n%%EOF\n";
    return pdf;
}

QByteArray reportXlsx(const QString& title, const QStringList& headings, const QList<QStringList>& rows)
{
    QTemporaryDir dir;
    if (!dir.isValid())
        return {};
    const QByteArray path = QDir(dir.path()).filePath(QStringLiteral("report.xlsx")).toLocal8Bit();
    lxw_workbook* workbook = workbook_new(path.constData());
    if (!workbook)
        return {};
    QString sheetName = title.left(31);
    sheetName.replace(QRegularExpression(QStringLiteral("[\\[\\]:*?/\\\\]")), QStringLiteral("-"));
    lxw_worksheet* sheet = workbook_add_worksheet(workbook, sheetName.toUtf8().constData());
    lxw_format* bold = workbook_add_format(workbook);
    format_set_bold(bold);
    for (int column = 0; column < headings.size(); ++column)
        worksheet_write_string(sheet, 0, lxw_col_t(column), headings[column].toUtf8().constData(), bold);
    for (int r = 0; r < rows.size(); ++r) {
        const QStringList& row = rows[r];
        for (int column = 0; column < row.size(); ++column) {
            bool isNumber = false;
            QString cell = row[column];
            const bool percent = cell.endsWith(QLatin1Char('%'));
            const double value = (percent ? cell.chopped(1) : cell).toDouble(&isNumber);
            if (isNumber && !percent && !cell.isEmpty())
                worksheet_write_number(sheet, lxw_row_t(r + 1), lxw_col_t(column), value, nullptr);
            else
                worksheet_write_string(sheet, lxw_row_t(r + 1), lxw_col_t(column), cell.toUtf8().constData(), nullptr);
        }
    }
    if (workbook_close(workbook) != LXW_NO_ERROR)
        return {};
    QFile file(QString::fromLocal8Bit(path));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

std::optional<ReportAnswer> answerReport(const DevBackend& backend, const HttpRequest& request)
{
    static const QStringList kPaths {"/sales_report", "/stock_report", "/movement_report", "/top_report",
        "/community_report"};
    if (!kPaths.contains(request.path))
        return std::nullopt;
    if (request.method != "GET")
        return ReportAnswer {405, errorBody(QStringLiteral("Reports are read with GET"))};

    Query query;
    query.reportType = queryValue(request, "report_type");
    query.cguid = queryValue(request, "cguid");
    query.sguid = queryValue(request, "sguid");
    query.start = queryDate(queryValue(request, "date_start"));
    query.end = queryDate(queryValue(request, "date_end"));
    query.siteFilter = queryValue(request, "site_filter") == QLatin1String("true");
    query.category = queryValue(request, "category_guid");
    query.product = queryValue(request, "product_guid");
    query.cashier = queryValue(request, "cashier_guid");
    if (queryValue(request, "customer_filter") == QLatin1String("true"))
        query.customer = queryValue(request, "customer_guid");
    query.pdf = queryHas(request, "pdf");
    query.excel = queryHas(request, "excel");
    if (query.cguid.isEmpty())
        return ReportAnswer {400, errorBody(QStringLiteral("A report needs a cguid"))};
    if (!query.start.isValid() || !query.end.isValid())
        return ReportAnswer {400, errorBody(QStringLiteral("date_start and date_end must be yyyy-MM-dd HH:mm:ss"))};

    Table table;
    json::object reply;
    if (request.path == QLatin1String("/sales_report")) {
        // Without a site filter the summary, detailed summary and audit cover every store of the
        // company; the daily summary and the customer report always cover the store asked for.
        const bool filtered = query.siteFilter;
        if (query.reportType == QLatin1String("Sales Summary"))
            reply = salesSummary(SalesData(backend, query, !filtered), table);
        else if (query.reportType == QLatin1String("Sales Detailed Summary"))
            reply = salesDetailedSummary(SalesData(backend, query, !filtered), query, table);
        else if (query.reportType == QLatin1String("Sales Daily Summary"))
            reply = salesDailySummary(SalesData(backend, query, false), table);
        else if (query.reportType == QLatin1String("Sales Audit"))
            reply = salesAudit(SalesData(backend, query, !filtered), table);
        else if (query.reportType == QLatin1String("Sales Per Customer"))
            reply = salesPerCustomer(SalesData(backend, query, false), query, table);
        else
            return ReportAnswer {400, errorBody(QStringLiteral("Unknown report_type"))};
    } else {
        return ReportAnswer {404, errorBody(QStringLiteral("This report is not computed here yet"))};
    }

    if (query.pdf && !query.excel)
        return ReportAnswer {200, reportPdf(query.reportType, table.headings, table.rows), "application/pdf"};
    if (query.excel && !query.pdf) {
        const QByteArray workbook = reportXlsx(query.reportType, table.headings, table.rows);
        if (workbook.isEmpty())
            return ReportAnswer {500, errorBody(QStringLiteral("The workbook could not be written"))};
        return ReportAnswer {200, workbook, "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"};
    }
    if (query.pdf && query.excel)
        return ReportAnswer {400, errorBody(QStringLiteral("Ask for pdf or excel, not both"))};
    return ReportAnswer {200, bytesOf(reply)};
}
