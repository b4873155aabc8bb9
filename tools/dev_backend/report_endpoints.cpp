// The report endpoints: each sales report worked out from the records the stand-in holds, the way
// the backend does it, in the backend's reply shapes; and its PDF and spreadsheet exports.

#include "report_endpoints.h"

#include "dev_backend.h"
#include "record_shapes.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <algorithm>
#include <boost/json.hpp>
#include <charconv>
#include <clocale>
#include <cmath>
#include <functional>
#include <locale.h>
#include <map>
#include <string_view>
#include <xlsxwriter.h>

namespace json = boost::json;

namespace {

using record_shapes::textOf;

// Taken as an object: a json::value parameter would copy the whole reply first.
QByteArray bytesOf(const json::object& value)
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
    const json::value* value = record.if_contains(key);
    if (!value)
        return 0.0;
    // Numbers as they are (their text would read back the same); a text is read as a number.
    if (value->is_double())
        return std::isfinite(value->get_double()) ? value->get_double() : 0.0;
    if (value->is_int64())
        return double(value->get_int64());
    if (value->is_uint64())
        return double(value->get_uint64());
    if (!value->is_string())
        return 0.0;
    // The backend's decimal columns come as texts ("12.50"): read in place, and through QString
    // only what is not a plain numeral.
    const json::string& digits = value->get_string();
    double read = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), read);
    if (error == std::errc() && end == digits.data() + digits.size() && !digits.empty())
        return std::isfinite(read) ? read : 0.0;
    bool ok = false;
    read = textOf(*value).toDouble(&ok);
    return ok && std::isfinite(read) ? read : 0.0;
}

// text(record, key) == expected, without making a QString of a text.
bool textIs(const json::object& record, const char* key, std::string_view expected)
{
    const json::value* value = record.if_contains(key);
    if (value && value->is_string())
        return std::string_view(value->get_string()) == expected;
    if (value && value->is_int64() && expected == "0")
        return value->get_int64() == 0;
    return text(record, key) == QString::fromUtf8(expected.data(), qsizetype(expected.size()));
}

bool isUnset(const QString& value)
{
    return value.isEmpty() || value == QLatin1String("null") || value == QLatin1String("0000");
}

// The two forms the stand-in stores dates in, read without a date parser: "2026-03-04 10:15:00"
// (or with a "T") and "Wed, 04 Mar 2026 10:15:00 GMT". Their figures, as a local date and time.
std::optional<QDateTime> plainDate(std::string_view text)
{
    const auto digits = [&](std::size_t at, std::size_t count) {
        int value = 0;
        for (std::size_t i = at; i < at + count; ++i) {
            if (text[i] < '0' || text[i] > '9')
                return -1;
            value = value * 10 + (text[i] - '0');
        }
        return value;
    };
    const auto at = [](int y, int mo, int d, int h, int mi, int sec) -> std::optional<QDateTime> {
        const QDate date(y, mo, d);
        const QTime time(h, mi, sec);
        if (y < 0 || mo < 0 || d < 0 || h < 0 || mi < 0 || sec < 0 || !date.isValid() || !time.isValid())
            return std::nullopt;
        return QDateTime(date, time);
    };
    if (text.size() == 19 && text[4] == '-' && text[7] == '-' && (text[10] == ' ' || text[10] == 'T') && text[13] == ':'
        && text[16] == ':')
        return at(digits(0, 4), digits(5, 2), digits(8, 2), digits(11, 2), digits(14, 2), digits(17, 2));
    static constexpr std::string_view kMonths = "JanFebMarAprMayJunJulAugSepOctNovDec";
    if (text.size() == 29 && text[3] == ',' && text[4] == ' ' && text[7] == ' ' && text[11] == ' ' && text[16] == ' '
        && text[19] == ':' && text[22] == ':' && text.substr(25) == " GMT") {
        const std::size_t month = kMonths.find(text.substr(8, 3));
        if (month == std::string_view::npos || month % 3 != 0)
            return std::nullopt;
        return at(digits(12, 4), int(month / 3) + 1, digits(5, 2), digits(17, 2), digits(20, 2), digits(23, 2));
    }
    return std::nullopt;
}

// A record's date by its figures, as the reports compare and show it; invalid when it has none.
QDateTime recordDate(const json::object& record, const char* key = "created_at")
{
    const json::value* value = record.if_contains(key);
    if (value && value->is_string()) {
        if (const auto quick = plainDate(std::string_view(value->get_string())))
            return *quick;
    }
    const auto at = record_shapes::dateOf(record, key);
    return at ? QDateTime(at->date(), at->time()) : QDateTime();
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

bool isRefund(const json::object& basket)
{
    return !isUnset(text(basket, "original_guid")) || number(basket, "incl") < 0.0;
}

// The tip the customer added, with the sign of the basket (a refund's is negative whatever the
// till stored).
qint64 tipCents(const json::object& basket)
{
    const qint64 tip = std::llabs(cents(number(basket, "tip")));
    return isRefund(basket) ? -tip : tip;
}

// `total` split over `weights` pro rata in whole cents that add up to it exactly, the cents left
// by rounding down to the largest remainders; all zero when the weights add up to nothing. Worked
// on magnitudes, so that a refund spreads exactly as its sale did.
std::vector<qint64> spreadCents(qint64 total, const std::vector<qint64>& weights)
{
    std::vector<qint64> shares(weights.size(), 0);
    __int128 sum = 0;
    for (qint64 weight : weights)
        sum += weight;
    if (sum == 0 || total == 0)
        return shares;
    const int sign = sum < 0 ? -1 : 1;
    const __int128 whole = sum * sign;
    const __int128 wanted = __int128(total) * sign;
    std::vector<__int128> remainders(weights.size(), 0);
    __int128 given = 0;
    for (size_t i = 0; i < weights.size(); ++i) {
        const __int128 part = wanted * (__int128(weights[i]) * sign);
        __int128 quotient = part / whole;
        __int128 remainder = part % whole;
        if (remainder < 0) {
            quotient -= 1;
            remainder += whole;
        }
        shares[i] = qint64(quotient);
        remainders[i] = remainder;
        given += quotient;
    }
    std::vector<size_t> order(weights.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return remainders[a] > remainders[b]; });
    for (size_t k = 0; given < wanted && k < order.size(); ++k, ++given)
        shares[order[k]] += 1;
    for (qint64& share : shares)
        share *= sign;
    return shares;
}

// The VAT in an amount charged at `rate` percent, half a cent away from zero.
qint64 vatInCents(qint64 inclCents, double rate)
{
    if (rate == 0.0 || rate <= -100.0 || inclCents == 0)
        return 0;
    return std::llround(static_cast<long double>(inclCents) * rate / (100.0L + rate));
}

// The basket's lines as its documents show them: the sale discount (read from the basket's own
// total, lines + tip - incl, since the till's "discount" key also carries the line discounts on a
// completed sale) is spread over the VAT rates pro rata to what each rate's lines come to, then
// over each rate's lines; each rate's VAT is worked out once, of what was charged at it, and spread
// over its lines. The VAT the sale itself states (its "vat", the figure on its invoice) stands over
// anything worked out here: the lines carry it, so that they add up to the sale's own figures.
std::vector<Figures> saleLineFigures(const json::object& basket, const std::vector<const json::object*>& lines)
{
    std::vector<Figures> out;
    out.reserve(lines.size());
    qint64 linesIncl = 0;
    for (const json::object* line : lines) {
        out.push_back(lineFigures(*line));
        linesIncl += out.back().sell;
    }
    qint64 saleDiscount = linesIncl + tipCents(basket) - cents(number(basket, "incl"));
    // A header above its lines is no discount (a line repriced after the total was taken): the
    // lines stand.
    if (linesIncl == 0 || (saleDiscount < 0) != (linesIncl < 0))
        saleDiscount = 0;

    std::map<double, std::vector<size_t>> byRate;
    for (size_t i = 0; i < lines.size(); ++i) {
        const double rate = number(*lines[i], "vat");
        byRate[rate <= -100.0 ? 0.0 : rate].push_back(i);
    }
    std::vector<qint64> rateGross;
    for (const auto& [rate, members] : byRate) {
        qint64 gross = 0;
        for (size_t i : members)
            gross += out[i].sell;
        rateGross.push_back(gross);
    }
    const std::vector<qint64> rateShares = spreadCents(saleDiscount, rateGross);
    size_t r = 0;
    for (const auto& [rate, members] : byRate) {
        std::vector<qint64> gross;
        for (size_t i : members)
            gross.push_back(out[i].sell);
        const std::vector<qint64> shares = spreadCents(rateShares[r++], gross);
        std::vector<qint64> charged;
        qint64 rateCharged = 0;
        for (size_t k = 0; k < members.size(); ++k) {
            Figures& f = out[members[k]];
            f.sell -= shares[k];
            f.discount += shares[k];
            charged.push_back(f.sell);
            rateCharged += f.sell;
        }
        const std::vector<qint64> vats = spreadCents(vatInCents(rateCharged, rate), charged);
        for (size_t k = 0; k < members.size(); ++k)
            out[members[k]].vat = vats[k];
    }

    const json::value* stated = basket.if_contains("vat");
    if (stated && !stated->is_null() && !(stated->is_string() && stated->get_string().empty()) && !out.empty()) {
        qint64 worked = 0;
        for (const Figures& f : out)
            worked += f.vat;
        const qint64 difference = cents(number(basket, "vat")) - worked;
        if (difference != 0) {
            // On the lines that carry VAT, by what they were charged; on every line when none does.
            std::vector<qint64> weights;
            bool anyRated = false;
            for (size_t i = 0; i < lines.size(); ++i)
                anyRated = anyRated || number(*lines[i], "vat") != 0.0;
            for (size_t i = 0; i < lines.size(); ++i)
                weights.push_back(!anyRated || number(*lines[i], "vat") != 0.0 ? out[i].sell : 0);
            std::vector<qint64> shares = spreadCents(difference, weights);
            if (std::all_of(shares.begin(), shares.end(), [](qint64 share) { return share == 0; }))
                shares.front() = difference;
            for (size_t i = 0; i < out.size(); ++i)
                out[i].vat += shares[i];
        }
    }
    for (Figures& f : out)
        f.excl = f.sell - f.vat;
    return out;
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

// What the reports read of the records, worked out once for each state of the backend (its
// revision) and kept between requests, as a backend keeps its indexes: a report then reads the
// rows it needs instead of every product and level the backend holds.
class InStockRows;

struct KeptIndexes
{
    // scope -> the revision it was made at, and what was made
    std::map<QString, std::pair<quint64, std::shared_ptr<const void>>> byScope;
    // Whole replies by their request, the few asked last.
    struct Reply
    {
        quint64 revision = 0;
        quint64 lastUse = 0;
        QByteArray body;
    };
    std::map<QString, Reply> replies;
    // In Stock's rows by company, followed write by write.
    std::map<QString, std::shared_ptr<InStockRows>> inStockRows;
    quint64 uses = 0;
    static constexpr std::size_t repliesKept = 8;
};

KeptIndexes& keptIndexes(const DevBackend& backend)
{
    std::shared_ptr<void>& slot = backend.reportIndexes();
    if (!slot)
        slot = std::make_shared<KeptIndexes>();
    return *std::static_pointer_cast<KeptIndexes>(slot);
}

// A reply's bytes, kept under its request while the revision of what it reads stands: the same
// request gives the same bytes without working the report out again.
QByteArray keptReply(
    const DevBackend& backend, const QString& request, quint64 revision, const std::function<QByteArray()>& build)
{
    KeptIndexes& indexes = keptIndexes(backend);
    auto& replies = indexes.replies;
    const auto found = replies.find(request);
    if (found != replies.end() && found->second.revision == revision) {
        found->second.lastUse = ++indexes.uses;
        return found->second.body;
    }
    if (found != replies.end())
        replies.erase(found);
    QByteArray body = build();
    // Replies of an older revision are of no more use; past the few kept, the one asked longest ago goes.
    for (auto at = replies.begin(); at != replies.end();)
        at = at->second.revision != revision ? replies.erase(at) : std::next(at);
    while (replies.size() >= KeptIndexes::repliesKept) {
        auto oldest = replies.begin();
        for (auto at = replies.begin(); at != replies.end(); ++at) {
            if (at->second.lastUse < oldest->second.lastUse)
                oldest = at;
        }
        replies.erase(oldest);
    }
    replies[request] = {revision, ++indexes.uses, body};
    return body;
}

// What is kept under a scope, worked out again when the revision it was made at has moved: the
// backend's revision, or that of the lists it was made from.
template<class T>
std::shared_ptr<const T> kept(const DevBackend& backend, const QString& scope, quint64 revision,
    const std::function<std::shared_ptr<const T>()>& build)
{
    auto& [madeAt, held] = keptIndexes(backend).byScope[scope];
    if (!held || madeAt != revision) {
        held.reset();
        held = build();
        madeAt = revision;
    }
    return std::static_pointer_cast<const T>(held);
}

template<class T>
std::shared_ptr<const T> kept(
    const DevBackend& backend, const QString& scope, const std::function<std::shared_ptr<const T>()>& build)
{
    return kept<T>(backend, scope, backend.revision(), build);
}

// One completed sale as the sales reports read it.
struct SaleEntry
{
    const json::object* basket = nullptr;
    QString site;
    QDateTime at;
    // "yyyy-MM-dd HH:mm:ss", as the reports show it.
    QString atText;
    std::vector<const json::object*> lines;
    std::vector<const json::object*> tenders;
    // The figures of each line, the sale discount spread over them.
    std::vector<Figures> figures;
};

// The sales side of the records: every completed sale with its lines, tenders and figures, and the
// names and levels the sales reports show beside them.
struct SalesIndex
{
    explicit SalesIndex(const DevBackend& backend)
    {
        for (const json::object& site : backend.records(QStringLiteral("/sites")))
            sites.push_back(&site);
        std::map<QString, std::vector<const json::object*>> lines;
        for (const json::object& line : backend.records(QStringLiteral("/basketlines"))) {
            // A composite's components are priced in their top line.
            if (!isUnset(text(line, "parent_guid")))
                continue;
            lines[text(line, "basket_guid")].push_back(&line);
        }
        std::map<QString, std::vector<const json::object*>> tenders;
        for (const json::object& tender : backend.records(QStringLiteral("/tenders"))) {
            // A voided tender (a card payment reversed) is the record of what happened, not money taken.
            if (isUnset(text(tender, "deleted_at")))
                tenders[text(tender, "basket_guid")].push_back(&tender);
        }
        for (const json::object& category : backend.records(QStringLiteral("/categories")))
            categories.insert(text(category, "guid"), text(category, "name"));
        for (const json::object& user : backend.records(QStringLiteral("/users")))
            users.insert(text(user, "guid"), (text(user, "fname") + QLatin1Char(' ') + text(user, "sname")).trimmed());
        for (const json::object& customer : backend.records(QStringLiteral("/communities")))
            customers.insert(text(customer, "guid"), &customer);

        for (const json::object& basket : backend.records(QStringLiteral("/baskets"))) {
            if (text(basket, "status") != QLatin1String("3") || !isUnset(text(basket, "deleted_at")))
                continue;
            const QDateTime at = recordDate(basket);
            if (!at.isValid())
                continue;
            SaleEntry sale;
            sale.basket = &basket;
            sale.site = text(basket, "sguid");
            sale.at = at;
            sale.atText = at.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
            const QString guid = text(basket, "guid");
            if (const auto found = lines.find(guid); found != lines.end())
                sale.lines = found->second;
            if (const auto found = tenders.find(guid); found != tenders.end())
                sale.tenders = found->second;
            sale.figures = saleLineFigures(basket, sale.lines);
            sales.push_back(std::move(sale));
        }
        for (const SaleEntry& sale : sales)
            saleOf.insert(sale.basket, &sale);
    }

    std::vector<const json::object*> sites;
    // In the order the backend keeps them.
    std::vector<SaleEntry> sales;
    QHash<const json::object*, const SaleEntry*> saleOf;
    QHash<QString, QString> categories;
    QHash<QString, QString> users;
    QHash<QString, const json::object*> customers;
};

// The products and levels beside the sales, for the reports that name a line's product or show
// its stock: worked out only when one of them is asked for.
struct SalesLookups
{
    explicit SalesLookups(const DevBackend& backend)
    {
        for (const json::object& product : backend.records(QStringLiteral("/products")))
            products.insert(text(product, "guid"), &product);
        for (const json::object& level : backend.records(QStringLiteral("/onhand")))
            onhand.insert(text(level, "sguid") + QLatin1Char('/') + text(level, "pguid"), number(level, "onhand"));
    }

    QHash<QString, const json::object*> products;
    QHash<QString, double> onhand;
};

// The sales of the period at the asked sites, with what the reports read of them, in the order
// the backend keeps them.
class SalesData
{
public:
    SalesData(const DevBackend& backend, const Query& query, bool allCompanySites)
        : m_backend(backend)
        , m_index(kept<SalesIndex>(
              backend, QStringLiteral("sales"), [&backend] { return std::make_shared<const SalesIndex>(backend); }))
    {
        for (const json::object* site : m_index->sites) {
            const QString guid = text(*site, "guid");
            if (text(*site, "cguid") != query.cguid)
                continue;
            if (!allCompanySites && guid != query.sguid)
                continue;
            sites.push_back(site);
            m_siteNames.insert(guid, text(*site, "name"));
        }
        for (const SaleEntry& sale : m_index->sales) {
            if (!m_siteNames.contains(sale.site))
                continue;
            if ((query.start.isValid() && sale.at < query.start) || (query.end.isValid() && sale.at > query.end))
                continue;
            baskets.push_back(sale.basket);
        }
    }

    std::vector<const json::object*> sites;
    std::vector<const json::object*> baskets;

    QString siteName(const QString& guid) const { return m_siteNames.value(guid); }
    const std::vector<const json::object*>& linesOf(const json::object& basket) const { return saleOf(basket).lines; }
    const std::vector<const json::object*>& tendersOf(const json::object& basket) const
    {
        return saleOf(basket).tenders;
    }
    // The figures of each line of linesOf(basket), the sale discount spread over them.
    const std::vector<Figures>& figuresOf(const json::object& basket) const { return saleOf(basket).figures; }
    const QString& dateTextOf(const json::object& basket) const { return saleOf(basket).atText; }
    const QDateTime& dateOf(const json::object& basket) const { return saleOf(basket).at; }
    const json::object* product(const QString& guid) const { return lookups().products.value(guid); }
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
        const auto found = m_index->categories.constFind(guid);
        return found != m_index->categories.cend() ? *found : QStringLiteral("Uncategorised");
    }
    QString userName(const QString& guid) const { return m_index->users.value(guid); }
    const json::object* customer(const QString& guid) const { return m_index->customers.value(guid); }
    std::optional<double> onhand(const QString& site, const QString& product) const
    {
        const QHash<QString, double>& onhand = lookups().onhand;
        const auto found = onhand.constFind(site + QLatin1Char('/') + product);
        if (found == onhand.cend())
            return std::nullopt;
        return *found;
    }

private:
    const SalesLookups& lookups() const
    {
        if (!m_lookups) {
            m_lookups = kept<SalesLookups>(m_backend, QStringLiteral("sales/lookups"),
                [this] { return std::make_shared<const SalesLookups>(m_backend); });
        }
        return *m_lookups;
    }

    const SaleEntry& saleOf(const json::object& basket) const
    {
        static const SaleEntry none;
        const SaleEntry* found = m_index->saleOf.value(&basket);
        return found ? *found : none;
    }

    const DevBackend& m_backend;
    std::shared_ptr<const SalesIndex> m_index;
    mutable std::shared_ptr<const SalesLookups> m_lookups;
    QHash<QString, QString> m_siteNames;
};

// What an export prints: a heading row and the rows, as texts.
struct Table
{
    QStringList headings;
    QList<QStringList> rows;
    // What a printed report says above its table beyond its title: whose it is, of what.
    QStringList preamble;
    // Whether an export asked for the rows: a view of a big report is not formatted twice.
    bool rowsWanted = true;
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

// utf8(text(record, key)) without the round trip through a QString for a text.
std::string utf8Of(const json::object& record, const char* key)
{
    const json::value* value = record.if_contains(key);
    if (value && value->is_string())
        return std::string(value->get_string());
    return utf8(text(record, key));
}

// Sales Summary: one row per store with sales, then the totals.
json::object salesSummary(const SalesData& data, Table& table)
{
    std::map<QString, std::pair<qint64, Figures>> bySite;
    for (const json::object* basket : data.baskets) {
        auto& [count, figures] = bySite[text(*basket, "sguid")];
        // A refund lowers the takings but is no sale.
        if (!isRefund(*basket))
            ++count;
        for (const Figures& f : data.figuresOf(*basket))
            figures += f;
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
        table.rows << (QStringList {text(*site, "name"), QString::number(found->second.first)}
            + figureCells(row, false));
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
        const std::vector<const json::object*>& lines = data.linesOf(*basket);
        const std::vector<Figures>& figures = data.figuresOf(*basket);
        for (size_t i = 0; i < lines.size(); ++i) {
            const json::object* line = lines[i];
            const QString category = data.categoryOf(*line);
            const QString product = text(*line, "product_guid");
            if ((!query.category.isEmpty() && category != query.category)
                || (!query.product.isEmpty() && product != query.product))
                continue;
            // A store shows only once a line of it passes the filters.
            auto& [cashierOrder, cashiers] = bySite[text(*basket, "sguid")];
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
            const Figures& f = figures[i];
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
                                       textOf(row.at("qty")),
                                       row.contains("onhand") ? textOf(row.at("onhand")) : QString()}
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
        table.rows << (QStringList {"Total", "", "", "", "", textOf(totals.at("qty")), ""}
            + figureCells(totals, false));
    }
    json::object reply;
    reply["sites"] = std::move(sites);
    reply["totals"] = std::move(totals);
    return reply;
}

// The payment method a tender belongs to. Change is no method of its own: it is handed out from
// the method it was made on (its tender type, else cash), and lowers what that method took.
QString paymentMethodOf(const json::object& tender, const std::vector<const json::object*>& basketTenders)
{
    const QString title = text(tender, "title");
    if (title != QLatin1String("Change"))
        return title;
    const QString type = text(tender, "tender_type_id");
    if (!isUnset(type)) {
        for (const json::object* other : basketTenders) {
            if (other != &tender && text(*other, "tender_type_id") == type
                && text(*other, "title") != QLatin1String("Change"))
                return text(*other, "title");
        }
    }
    return QStringLiteral("Cash");
}

// Sales Daily Summary: one entry per day with sales, the latest day first.
json::object salesDailySummary(const SalesData& data, Table& table)
{
    struct Day
    {
        Figures figures;
        qint64 tips = 0;
        std::vector<QString> tenderOrder;
        std::map<QString, qint64> tenders;
    };
    std::map<QDate, Day> days;
    Day all;
    for (const json::object* basket : data.baskets) {
        const QDate date = data.dateOf(*basket).date();
        Day& day = days[date];
        for (const Figures& f : data.figuresOf(*basket)) {
            day.figures += f;
            all.figures += f;
        }
        day.tips += tipCents(*basket);
        all.tips += tipCents(*basket);
        const std::vector<const json::object*>& tenders = data.tendersOf(*basket);
        for (const json::object* tender : tenders) {
            const QString title = paymentMethodOf(*tender, tenders);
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
    table.headings
        = QStringList {"Date", "Sales"} + tenderNames + QStringList {"Discount", "Total", "GP Amount", "GP %"};
    const auto dayObject = [&](const Day& day, const QString& label) {
        json::object out;
        out["sales"] = amount(day.figures.sell);
        json::object tenders;
        for (const QString& name : day.tenderOrder)
            tenders[utf8(name)] = amount(day.tenders.at(name));
        out["tenders"] = std::move(tenders);
        out["discount"] = amount(day.figures.discount);
        // What the methods took: the sales and the tips paid with them.
        out["total"] = amount(day.figures.sell + day.tips);
        out["gp_amount"] = amount(day.figures.gp());
        out["gp_percent"] = day.figures.gpPercent();
        QStringList cells {label, money2(amount(day.figures.sell))};
        for (const QString& name : tenderNames)
            cells << money2(amount(day.tenders.count(name) ? day.tenders.at(name) : 0));
        cells << money2(amount(day.figures.discount)) << money2(amount(day.figures.sell + day.tips))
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

// One sale as the audit and the per-customer report show it; its rows go to the export.
json::object saleObject(const SalesData& data, const json::object& basket, bool withCustomer, const QString& group,
    Table& table, Figures* sum)
{
    json::object sale;
    const QString documentNumber = text(basket, "document_number");
    sale["document_number"] = utf8(documentNumber);
    sale["created_at"] = utf8(data.dateTextOf(basket));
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
    const std::vector<const json::object*>& saleLines = data.linesOf(basket);
    for (size_t i = 0; i < saleLines.size(); ++i) {
        const json::object* line = saleLines[i];
        const Figures& f = data.figuresOf(basket)[i];
        json::object row;
        row["sku"] = utf8(text(*line, "sku"));
        row["product_name"] = utf8(data.productName(*line));
        putFigures(row, f);
        row["discount"] = number(*line, "discount_percentage");
        row["line_note"] = utf8(text(*line, "note"));
        if (table.rowsWanted)
            table.rows << (QStringList {group, documentNumber, data.dateTextOf(basket), text(row, "sku"),
                text(row, "product_name"), textOf(row.at("qty")), money2(amount(f.sell)), money2(amount(f.vat)),
                money2(amount(f.gp()))});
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

// What the stock, movement and customer reports read: the company's stores, products and
// categories, the stock on hand, and every stock movement with its date and value.
struct StockMovement
{
    QDateTime at;
    QString site;
    QString product;
    QString type;
    double qty = 0;
    qint64 excl = 0;
    qint64 vat = 0;
    // A composite's own line carries the value of the sale, its components the stock.
    bool valueOnly = false;
};

QString at19(const QDateTime& at)
{
    return at.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

// The names of supplier documents by type, and the movement each makes at its store.
const char* supplierKindName(int type)
{
    switch (type) {
    case 1:
        return "Supplier Order";
    case 2:
        return "Stock Received";
    case 3:
        return "Supplier Return";
    case 4:
        return "Stock Transfer";
    case 5:
        return "Transfer Received";
    default:
        return "Supplier Document";
    }
}

bool isPhysicalLive(const json::object& product)
{
    return !textIs(product, "live", "0") && !textIs(product, "is_physical", "0");
}

// A product of the company with what the stock reports sort and filter it by.
struct StockProduct
{
    const json::object* record;
    QString guid;
    QString category;
    QString categoryName;
    QString name;
    bool physicalLive;
    // What In Stock reads of it, read once.
    std::string guid8;
    std::string sku8;
    std::string name8;
    double cost;
    double sell;
    double vat;
    // Its place in the backend's list, which breaks ties of the orders.
    std::size_t listIndex;
};

// A store's level of a product: its stock and, where it keeps them, its own prices (0 when not).
struct StockLevel
{
    double onhand = 0;
    double cost = 0;
    double sell = 0;
};

// The stock side of one company's records, kept while the backend's revision stands.
// One company's stores, products, categories and customers, with the products in the two orders
// the reports list them: kept while none of those lists changes (a sale leaves them as they are).
struct StockCatalogue
{
    StockCatalogue(const DevBackend& backend, const QString& cguid)
    {
        const std::string company = cguid.toStdString();
        for (const json::object& site : backend.records(QStringLiteral("/sites"))) {
            if (text(site, "cguid") != cguid)
                continue;
            sites.push_back(&site);
            siteNames.insert(text(site, "guid"), text(site, "name"));
        }
        for (const json::object& product : backend.records(QStringLiteral("/products"))) {
            if (!textIs(product, "cguid", company))
                continue;
            products.push_back(&product);
            productByGuid.insert(text(product, "guid"), &product);
        }
        for (const json::object& category : backend.records(QStringLiteral("/categories"))) {
            if (text(category, "cguid") == cguid)
                categories.push_back(&category);
            categoryNames.insert(text(category, "guid"), text(category, "name"));
        }
        for (const json::object& customer : backend.records(QStringLiteral("/communities")))
            communities.insert(text(customer, "guid"), &customer);
        // The two orders the reports list products in, ties kept in the list's order. The products
        // are kept in the first, where In Stock reads them one after the other.
        std::vector<StockProduct> listed;
        listed.reserve(products.size());
        for (const json::object* product : products) {
            const QString category = text(*product, "category_id");
            const QString guid = text(*product, "guid");
            listed.push_back({product, guid, category, categoryName(category), text(*product, "name"),
                isPhysicalLive(*product), utf8(guid), utf8Of(*product, "sku"), utf8Of(*product, "name"),
                number(*product, "cost"), number(*product, "sell"), number(*product, "vat"), listed.size()});
        }
        guidsUnique = productByGuid.size() == qsizetype(products.size());
        std::vector<std::size_t> order(listed.size());
        for (std::size_t i = 0; i < order.size(); ++i)
            order[i] = i;
        std::sort(order.begin(), order.end(), [&listed](std::size_t a, std::size_t b) {
            const StockProduct& pa = listed[a];
            const StockProduct& pb = listed[b];
            if (const int category = pa.categoryName.compare(pb.categoryName); category != 0)
                return category < 0;
            if (const int name = pa.name.compare(pb.name); name != 0)
                return name < 0;
            return a < b;
        });
        byCategory.reserve(listed.size());
        for (const std::size_t at : order)
            byCategory.push_back(std::move(listed[at]));
        byName.reserve(byCategory.size());
        for (const StockProduct& product : byCategory)
            byName.push_back(&product);
        std::sort(byName.begin(), byName.end(), [](const StockProduct* a, const StockProduct* b) {
            const int name = a->name.compare(b->name);
            return name != 0 ? name < 0 : a->listIndex < b->listIndex;
        });
    }

    QString categoryName(const QString& guid) const
    {
        return categoryNames.contains(guid) ? categoryNames.value(guid) : QStringLiteral("Uncategorized");
    }

    std::vector<const json::object*> sites;
    QHash<QString, QString> siteNames;
    std::vector<const json::object*> products;
    QHash<QString, const json::object*> productByGuid;
    std::vector<const json::object*> categories;
    QHash<QString, QString> categoryNames;
    QHash<QString, const json::object*> communities;
    std::vector<StockProduct> byCategory;
    std::vector<const StockProduct*> byName;
    bool guidsUnique = true;
};

// The lists the catalogue is made from, and those In Stock reads (the catalogue and the levels).
const std::initializer_list<const char*> kCatalogueLists {"/sites", "/products", "/categories", "/communities"};
const std::initializer_list<const char*> kInStockLists {
    "/sites", "/products", "/categories", "/communities", "/onhand"};

std::shared_ptr<const StockCatalogue> catalogueOf(const DevBackend& backend, const QString& cguid)
{
    return kept<StockCatalogue>(backend, QStringLiteral("catalogue/") + cguid, backend.revisionOf(kCatalogueLists),
        [&backend, &cguid] { return std::make_shared<const StockCatalogue>(backend, cguid); });
}

// Every store's levels, by store and product guid: kept while no level is written (a sale alone
// leaves them as they are).
struct StockLevels
{
    explicit StockLevels(const DevBackend& backend)
    {
        // Levels come site by site: the site's table is looked up again only when the site changes.
        std::string levelSite;
        QHash<QString, StockLevel>* siteLevels = nullptr;
        for (const json::object& onhand : backend.records(QStringLiteral("/onhand"))) {
            const json::value* site = onhand.if_contains("sguid");
            const bool sameSite
                = siteLevels && site && site->is_string() && std::string_view(site->get_string()) == levelSite;
            if (!sameSite) {
                // The table found stays valid until the next site is added; only a text site is
                // remembered, any other is looked up each time.
                siteLevels = &bySite[text(onhand, "sguid")];
                const bool remembered = site && site->is_string();
                levelSite = remembered ? std::string(site->get_string()) : std::string();
                if (!remembered) {
                    siteLevels->insert(text(onhand, "pguid"),
                        {number(onhand, "onhand"), number(onhand, "cost"), number(onhand, "sell")});
                    siteLevels = nullptr;
                    continue;
                }
            }
            siteLevels->insert(
                text(onhand, "pguid"), {number(onhand, "onhand"), number(onhand, "cost"), number(onhand, "sell")});
        }
    }

    // The levels a store keeps, by product guid; null when it keeps none.
    const QHash<QString, StockLevel>* at(const QString& site) const
    {
        const auto found = bySite.constFind(site);
        return found == bySite.cend() ? nullptr : &*found;
    }

    QHash<QString, QHash<QString, StockLevel>> bySite;
};

std::shared_ptr<const StockLevels> levelsOf(const DevBackend& backend)
{
    return kept<StockLevels>(backend, QStringLiteral("levels"), backend.revisionOf({"/onhand"}),
        [&backend] { return std::make_shared<const StockLevels>(backend); });
}

// The stock side of one company's records, kept while the backend's revision stands.
class StockData
{
public:
    StockData(const DevBackend& backend, const QString& cguid)
        : m_backend(backend)
        , m_catalogue(catalogueOf(backend, cguid))
        , m_levels(levelsOf(backend))
        , sites(m_catalogue->sites)
        , siteNames(m_catalogue->siteNames)
        , productByGuid(m_catalogue->productByGuid)
        , communities(m_catalogue->communities)
    {

        // A composite's stock is its components': the lines other lines hang from move nothing,
        // and its value is priced in its top line, as the sales reports read it.
        std::map<QString, std::vector<const json::object*>> topLines;
        std::map<QString, std::vector<const json::object*>> components;
        QSet<QString> parents;
        for (const json::object& line : backend.records(QStringLiteral("/basketlines"))) {
            if (isUnset(text(line, "parent_guid")))
                topLines[text(line, "basket_guid")].push_back(&line);
            else {
                parents.insert(text(line, "parent_guid"));
                components[text(line, "basket_guid")].push_back(&line);
            }
        }
        for (const json::object& basket : backend.records(QStringLiteral("/baskets"))) {
            const QString status = text(basket, "status");
            if ((status != QLatin1String("3") && status != QLatin1String("4")) || !isUnset(text(basket, "deleted_at"))
                || !siteNames.contains(text(basket, "sguid")))
                continue;
            // A void gave the money back, not the goods: its lines' stock stays moved (the items
            // come back only as a level a till posts), so they stand as sales of no value.
            const bool voided = status == QLatin1String("4");
            const auto moved = [](const json::object& line) { return !isUnset(text(line, "movementguid")); };
            const QDateTime at = recordDate(basket);
            const QString site = text(basket, "sguid");
            const std::vector<const json::object*>& lines = topLines[text(basket, "guid")];
            const std::vector<Figures> figures = saleLineFigures(basket, lines);
            for (size_t i = 0; i < lines.size(); ++i) {
                const bool composite = parents.contains(text(*lines[i], "guid"));
                if (voided && (composite || !moved(*lines[i])))
                    continue;
                movements.push_back({at, site, text(*lines[i], "product_guid"), QStringLiteral("Sale"),
                    composite ? 0.0 : -number(*lines[i], "qty"), voided ? 0 : figures[i].excl,
                    voided ? 0 : figures[i].vat, composite});
            }
            for (const json::object* line : components[text(basket, "guid")]) {
                if (!voided || moved(*line))
                    movements.push_back(
                        {at, site, text(*line, "product_guid"), QStringLiteral("Sale"), -number(*line, "qty"), 0, 0});
            }
        }
        // Levels a till set over the backend's (a void's items back): the change each made.
        for (const DevBackend::StockMove& move : backend.stockMoves()) {
            if (move.cause == QLatin1String("level") && siteNames.contains(move.site))
                movements.push_back(
                    {move.at, move.site, move.product, QStringLiteral("Stock Adjustment"), move.delta, 0, 0});
        }

        std::map<QString, std::vector<const json::object*>> orderLines;
        for (const json::object& line : backend.records(QStringLiteral("/supplierorderlines")))
            orderLines[text(line, "order_guid")].push_back(&line);
        // A document moves stock when it is processed, which may be days after it was drafted: its
        // movements are dated by the processing (the stock moves it made), else by the document.
        QHash<QString, QDateTime> processedAt;
        static const QString kOrderCause = QStringLiteral("order ");
        for (const DevBackend::StockMove& move : backend.stockMoves()) {
            if (move.cause.startsWith(kOrderCause) && move.at.isValid()) {
                const QString guid = move.cause.mid(kOrderCause.size());
                if (!processedAt.contains(guid))
                    processedAt.insert(guid, move.at.toLocalTime());
            }
        }
        for (const json::object& order : backend.records(QStringLiteral("/supplierorder"))) {
            if (!isUnset(text(order, "deleted_at")))
                continue;
            if (siteNames.contains(text(order, "sguid")))
                supplierDocuments.push_back({&order, orderLines[text(order, "guid")]});
            const int type = text(order, "type").toInt();
            // Only processing moves stock, and it stamps every line it moved; an order never moves any.
            if (type < 2)
                continue;
            const QDateTime at = processedAt.value(text(order, "guid"), recordDate(order));
            QString from = text(order, "sending_location_guid");
            QString to = text(order, "receiving_location_guid");
            if (isUnset(from))
                from = text(order, "sguid");
            if (isUnset(to))
                to = text(order, "sguid");
            const auto add = [&](const QString& site, const QString& product, const char* kind, double qty, qint64 excl,
                                 qint64 vat) {
                if (siteNames.contains(site))
                    movements.push_back({at, site, product, QString::fromLatin1(kind), qty, excl, vat});
            };
            for (const json::object* line : orderLines[text(order, "guid")]) {
                if (isUnset(text(*line, "movementguid")))
                    continue;
                // The till sends a line's totals: "cost" is the line excl, "vat" its VAT amount.
                const double qty = number(*line, "qty");
                const qint64 excl = cents(number(*line, "cost"));
                const qint64 vat = cents(number(*line, "vat"));
                const QString product = text(*line, "product_guid");
                if (type == 2)
                    add(to, product, "Received", qty, excl, vat);
                else if (type == 5)
                    add(to, product, "Transfer Received", qty, excl, vat);
                else if (type == 3)
                    add(from, product, "Return", -qty, excl, vat);
                else if (type == 4)
                    // The stock arrives when the receiving site processes its incoming transfer.
                    add(from, product, "Transfer", -qty, excl, vat);
            }
        }

        std::map<QString, std::vector<const json::object*>> takeLines;
        for (const json::object& line : backend.records(QStringLiteral("/stocktakelines")))
            takeLines[text(line, "stocktakeguid")].push_back(&line);
        // What each take's count did to a product's stock, as the backend applied it: by the line's
        // difference, or to the count whatever the level was.
        static const QString kTakeCause = QStringLiteral("stocktake ");
        QHash<QString, double> takeMoves;
        for (const DevBackend::StockMove& move : backend.stockMoves()) {
            if (move.cause.startsWith(kTakeCause))
                takeMoves[move.cause.mid(kTakeCause.size()) + QLatin1Char('/') + move.product] += move.delta;
        }
        for (const json::object& take : backend.records(QStringLiteral("/stocktake"))) {
            if (text(take, "status") != QLatin1String("1") || !siteNames.contains(text(take, "sguid")))
                continue;
            const QDateTime at
                = recordDate(take, "updated_at").isValid() ? recordDate(take, "updated_at") : recordDate(take);
            for (const json::object* line : takeLines[text(take, "guid")]) {
                const QString moveKey = text(take, "guid") + QLatin1Char('/') + text(*line, "pguid");
                const double difference
                    = takeMoves.contains(moveKey) ? takeMoves.value(moveKey) : number(*line, "difference");
                if (difference == 0.0)
                    continue;
                const json::object* product = productByGuid.value(text(*line, "pguid"));
                const qint64 excl = cents(difference * (product ? number(*product, "cost") : 0.0));
                movements.push_back({at, text(take, "sguid"), text(*line, "pguid"),
                    QStringLiteral("Stock Take Difference"), difference, excl, 0});
            }
        }
        std::stable_sort(movements.begin(), movements.end(),
            [](const StockMovement& a, const StockMovement& b) { return a.at < b.at; });
    }

    QString categoryName(const QString& guid) const { return m_catalogue->categoryName(guid); }
    double openingStock(const QString& site, const QString& product) const
    {
        return m_backend.openingStock(site, product);
    }
    // The levels a store keeps, by product guid; null when it keeps none.
    const QHash<QString, StockLevel>* levelsAt(const QString& site) const { return m_levels->at(site); }
    double onhand(const QString& site, const QString& product) const
    {
        const QHash<QString, StockLevel>* levels = levelsAt(site);
        const auto found = levels ? levels->constFind(product) : QHash<QString, StockLevel>::const_iterator();
        return levels && found != levels->cend() ? found->onhand : 0.0;
    }
    bool holds(const QString& site, const QString& product) const
    {
        const QHash<QString, StockLevel>* levels = levelsAt(site);
        return levels && levels->contains(product);
    }
    // Products of the company in category-name, then product-name order; and by name.
    const std::vector<StockProduct>& productsByCategory() const { return m_catalogue->byCategory; }
    const std::vector<const StockProduct*>& productsByName() const { return m_catalogue->byName; }
    // Whether no two of the company's product records share a guid.
    bool guidsUnique() const { return m_catalogue->guidsUnique; }

    struct SupplierDocument
    {
        const json::object* order;
        std::vector<const json::object*> lines;
    };

private:
    // First: the references below are bound to what it holds.
    const DevBackend& m_backend;
    std::shared_ptr<const StockCatalogue> m_catalogue;
    std::shared_ptr<const StockLevels> m_levels;

public:
    const std::vector<const json::object*>& sites;
    const QHash<QString, QString>& siteNames;
    const QHash<QString, const json::object*>& productByGuid;
    const QHash<QString, const json::object*>& communities;
    std::vector<StockMovement> movements;
    std::vector<SupplierDocument> supplierDocuments;
};

std::shared_ptr<const StockData> stockDataOf(const DevBackend& backend, const QString& cguid)
{
    return kept<StockData>(backend, QStringLiteral("stock/") + cguid,
        [&backend, &cguid] { return std::make_shared<const StockData>(backend, cguid); });
}

// JSON text written value by value, each value as the serializer writes it in a tree: for a reply
// too big to build as a tree first.
class JsonText
{
public:
    void raw(std::string_view text) { m_text.append(text); }
    void string(std::string_view value)
    {
        m_serializer.reset(value);
        drain();
    }
    void number(double value)
    {
        if (!std::isfinite(value)) {
            const json::value held(value);
            m_serializer.reset(&held);
            drain();
            return;
        }
        // The serializer's form: the shortest digits that read back the same, as "1.5E2",
        // "2E0", "-3.25E-1".
        char buffer[64];
        const auto written = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
        const std::string_view digits(buffer, std::size_t(written.ptr - buffer));
        const std::size_t e = digits.find('e');
        m_text.append(digits.substr(0, e));
        m_text.push_back('E');
        std::string_view exponent = digits.substr(e + 1);
        if (exponent.front() == '-')
            m_text.push_back('-');
        exponent.remove_prefix(1);
        while (exponent.size() > 1 && exponent.front() == '0')
            exponent.remove_prefix(1);
        m_text.append(exponent);
    }
    void reserve(std::size_t bytes) { m_text.reserve(bytes); }
    std::string& text() { return m_text; }

private:
    void drain()
    {
        char buffer[256];
        do
            m_text.append(m_serializer.read(buffer, sizeof buffer));
        while (!m_serializer.done());
    }

    json::serializer m_serializer;
    std::string m_text;
};

// In Stock's figures of a product, a category or the store. The selling value is shown with VAT;
// the profit is made on it without VAT, as in the sales reports. A total's unit figures are the
// averages over its stock, never sums of unit prices.
struct StockSum
{
    qint64 unitCost = 0, unitSell = 0, cost = 0, sell = 0, sellExcl = 0;
    double onhand = 0;
    double gpPercent() const
    {
        return sellExcl == 0 ? 0.0 : std::round(double(sellExcl - cost) * 10000.0 / double(sellExcl)) / 100.0;
    }
    void add(const StockSum& figures)
    {
        onhand += figures.onhand;
        cost += figures.cost;
        sell += figures.sell;
        sellExcl += figures.sellExcl;
    }
    StockSum averaged() const
    {
        StockSum sum = *this;
        sum.unitCost = sum.onhand == 0.0 ? 0 : std::llround(double(sum.cost) / sum.onhand);
        sum.unitSell = sum.onhand == 0.0 ? 0 : std::llround(double(sum.sell) / sum.onhand);
        return sum;
    }
};

// A product's figures at a store: the store's own prices where it keeps them, else the product's.
StockSum stockFiguresOf(const StockLevel* level, double productCost, double productSell, double rate)
{
    StockSum figures;
    figures.unitCost = cents(level && level->cost != 0.0 ? level->cost : productCost);
    figures.unitSell = cents(level && level->sell != 0.0 ? level->sell : productSell);
    figures.onhand = level ? level->onhand : 0.0;
    figures.cost = std::llround(double(figures.unitCost) * figures.onhand);
    figures.sell = std::llround(double(figures.unitSell) * figures.onhand);
    figures.sellExcl = rate <= -100.0 ? figures.sell : std::llround(double(figures.sell) * 100.0 / (100.0 + rate));
    return figures;
}

// The figures' members, after the members before them (`{` or a product's name).
void putStockSum(JsonText& out, const StockSum& sum)
{
    out.raw("\"unit_cost\":");
    out.number(amount(sum.unitCost));
    out.raw(",\"unit_sell\":");
    out.number(amount(sum.unitSell));
    out.raw(",\"onhand\":");
    out.number(sum.onhand);
    out.raw(",\"cost\":");
    out.number(amount(sum.cost));
    out.raw(",\"sell\":");
    out.number(amount(sum.sell));
    out.raw(",\"gross_profit\":");
    out.number(amount(sum.sellExcl - sum.cost));
    out.raw(",\"gross_profit_percent\":");
    out.number(sum.gpPercent());
    out.raw("}");
}

// In Stock: the store's stock by category, valued at cost and at selling price. Its many rows are
// written straight to the reply's text (and to the export's rows when one is asked for).
std::string inStock(
    const StockCatalogue& catalogue, const StockLevels& stock, const Query& query, bool excludeZero, Table& table)
{
    table.headings = QStringList {
        "Category", "SKU", "Product", "Unit Cost", "Unit Sell", "Onhand", "Cost", "Sell", "GP Amount", "GP %"};
    const bool writesReply = !table.rowsWanted;
    using Sum = StockSum;
    const auto put = [](JsonText& out, const Sum& sum) { putStockSum(out, sum); };
    const auto averaged = [](const Sum& sum) { return sum.averaged(); };
    const auto cellsOf = [](const Sum& sum) {
        return QStringList {money2(amount(sum.unitCost)), money2(amount(sum.unitSell)), money2(sum.onhand),
            money2(amount(sum.cost)), money2(amount(sum.sell)), money2(amount(sum.sellExcl - sum.cost)),
            money2(sum.gpPercent()) + QLatin1Char('%')};
    };
    JsonText reply;
    if (writesReply)
        reply.reserve(catalogue.byCategory.size() * 200);
    reply.raw("{\"instock\":{\"categories\":[");
    bool anyCategory = false;
    Sum grand;
    QString current;
    Sum categorySum;
    // A category's products go straight into the reply. Where two records share a guid (two
    // records of one product), they are held by guid in the order first met instead: a guid met
    // again keeps its place and takes the later figures, as a member set twice does.
    const bool direct = catalogue.guidsUnique;
    bool categoryOpen = false;
    std::size_t written = 0;
    std::vector<std::pair<std::string, std::string>> products;
    QHash<QString, std::size_t> productAt;
    const auto openCategory = [&] {
        if (writesReply) {
            reply.raw(anyCategory ? ",{\"name\":" : "{\"name\":");
            reply.string(utf8(current));
            reply.raw(",\"products\":{");
        }
        anyCategory = true;
        categoryOpen = true;
        written = 0;
    };
    const auto closeCategory = [&] {
        if (!categoryOpen)
            return;
        const Sum totals = averaged(categorySum);
        if (table.rowsWanted)
            table.rows << (QStringList {current, "Total", ""} + cellsOf(totals));
        if (writesReply) {
            for (std::size_t i = 0; i < products.size(); ++i) {
                if (i > 0)
                    reply.raw(",");
                reply.string(products[i].first);
                reply.raw(":");
                reply.raw(products[i].second);
            }
            reply.raw("},\"totals\":{");
            put(reply, totals);
            reply.raw("}");
        }
        categoryOpen = false;
        products.clear();
        productAt.clear();
        categorySum = Sum();
    };
    JsonText held;
    const QHash<QString, StockLevel>* levels = stock.at(query.sguid);
    for (const StockProduct& listed : catalogue.byCategory) {
        const QString& guid = listed.guid;
        if (!listed.physicalLive || (!query.category.isEmpty() && listed.category != query.category)
            || (!query.product.isEmpty() && guid != query.product))
            continue;
        const auto found = levels ? levels->constFind(guid) : QHash<QString, StockLevel>::const_iterator();
        const StockLevel* level = levels && found != levels->cend() ? &*found : nullptr;
        const double onhand = level ? level->onhand : 0.0;
        if (excludeZero && onhand == 0.0)
            continue;
        const QString& categoryName = listed.categoryName;
        if (!categoryOpen || categoryName != current) {
            closeCategory();
            current = categoryName;
            openCategory();
        }
        const Sum figures = stockFiguresOf(level, listed.cost, listed.sell, listed.vat);
        if (table.rowsWanted)
            table.rows << (QStringList {categoryName, text(*listed.record, "sku"), text(*listed.record, "name")}
                + cellsOf(figures));
        if (writesReply) {
            JsonText& row = direct ? reply : held;
            if (direct) {
                if (written++ > 0)
                    reply.raw(",");
                reply.string(listed.guid8);
                reply.raw(":");
            } else {
                held.text().clear();
            }
            row.raw("{\"sku\":");
            row.string(listed.sku8);
            row.raw(",\"name\":");
            row.string(listed.name8);
            row.raw(",");
            put(row, figures);
            if (!direct && !productAt.contains(guid)) {
                productAt.insert(guid, products.size());
                products.emplace_back(listed.guid8, held.text());
            } else if (!direct) {
                products[productAt.value(guid)].second = held.text();
            }
        }
        categorySum.add(figures);
        grand.add(figures);
    }
    closeCategory();
    reply.raw("]},\"totals\":{");
    if (anyCategory) {
        const Sum totals = averaged(grand);
        if (table.rowsWanted)
            table.rows << (QStringList {"Grand Total", "", ""} + cellsOf(totals));
        put(reply, totals);
    } else {
        reply.raw("}");
    }
    reply.raw("}");
    return std::move(reply.text());
}

// In Stock's rows of one company, kept as a backend keeps an index: each product's row up to its
// figures (the same at every store), and each store's figures of it with their text. A level or a
// product written changes only that product's row, and a renamed product's place in the order; a
// reply is the kept rows joined, byte for byte what the report worked out afresh writes.
class InStockRows
{
public:
    InStockRows(const DevBackend& backend, const QString& cguid)
        : m_backend(backend)
        , m_company(cguid.toStdString())
    { }

    // Brought up to the records the backend holds. False while two products of the company share
    // a guid: the report is then worked out afresh (a guid met again keeps its first place).
    bool follow()
    {
        const quint64 levelsNow = m_backend.revisionOf({"/onhand"});
        const quint64 productsNow = m_backend.revisionOf({"/products"});
        const quint64 categoriesNow = m_backend.revisionOf({"/categories"});
        std::vector<std::pair<QString, QString>> movedLevels;
        bool levelsAnew = !m_made;
        if (m_made && levelsNow != m_levelsAt) {
            const auto changed = m_backend.changedSince(QStringLiteral("/onhand"), m_levelsAt);
            levelsAnew = !changed || !followLevels(*changed, movedLevels);
        }
        if (levelsAnew) {
            makeLevels();
            m_stores.clear();
        }
        m_levelsAt = levelsNow;
        // A category renamed moves many products: the order is made again.
        bool productsAnew = !m_made || categoriesNow != m_categoriesAt;
        if (!productsAnew && productsNow != m_productsAt) {
            const auto changed = m_backend.changedSince(QStringLiteral("/products"), m_productsAt);
            productsAnew = !changed || !followProducts(*changed);
        }
        if (productsAnew) {
            makeProducts();
            m_stores.clear();
        }
        m_productsAt = productsNow;
        m_categoriesAt = categoriesNow;
        m_made = true;
        if (!m_guidsUnique) {
            m_stores.clear();
            return false;
        }
        for (const auto& [store, product] : movedLevels) {
            const auto kept = m_stores.find(store);
            const auto slot = m_slotOfGuid.constFind(product);
            if (kept != m_stores.end() && slot != m_slotOfGuid.cend())
                writeRow(kept->first, kept->second, *slot);
        }
        return true;
    }

    // The reply for a store and its filters: the rows that pass, joined, under their categories.
    // Written straight into the reply's bytes; the few pieces between the rows go through `out`.
    QByteArray reply(const Query& query, bool excludeZero)
    {
        const Store& store = storeOf(query.sguid);
        QByteArray bytes;
        bytes.reserve(qsizetype(m_products.size()) * 256 + 1024);
        JsonText out;
        const auto flush = [&] {
            bytes.append(out.text().data(), qsizetype(out.text().size()));
            out.text().clear();
        };
        out.raw("{\"instock\":{\"categories\":[");
        bool anyCategory = false;
        bool categoryOpen = false;
        const QString* current = nullptr;
        StockSum categorySum;
        StockSum grand;
        std::size_t written = 0;
        const auto closeCategory = [&] {
            if (!categoryOpen)
                return;
            out.raw("},\"totals\":{");
            putStockSum(out, categorySum.averaged());
            out.raw("}");
            categoryOpen = false;
            categorySum = StockSum();
        };
        for (const std::size_t slot : m_order) {
            const Product& product = m_products[slot];
            if (!product.physicalLive || (!query.category.isEmpty() && product.category != query.category)
                || (!query.product.isEmpty() && product.guid != query.product))
                continue;
            const StockSum& figures = store.figures[slot];
            if (excludeZero && figures.onhand == 0.0)
                continue;
            if (!categoryOpen || product.categoryName != *current) {
                closeCategory();
                current = &product.categoryName;
                out.raw(anyCategory ? ",{\"name\":" : "{\"name\":");
                out.string(utf8(*current));
                out.raw(",\"products\":{");
                anyCategory = true;
                categoryOpen = true;
                written = 0;
            }
            if (written++ > 0)
                out.raw(",");
            flush();
            bytes.append(product.head.data(), qsizetype(product.head.size()));
            const std::string& tail = store.tails[slot];
            bytes.append(tail.data(), qsizetype(tail.size()));
            categorySum.add(figures);
            grand.add(figures);
        }
        closeCategory();
        out.raw("]},\"totals\":{");
        if (anyCategory)
            putStockSum(out, grand.averaged());
        else
            out.raw("}");
        out.raw("}");
        flush();
        return bytes;
    }

private:
    struct Product
    {
        std::size_t position = 0; // in "/products": breaks ties of the order
        QString guid;
        QString category;
        QString categoryName;
        QString name;
        bool physicalLive = false;
        double cost = 0;
        double sell = 0;
        double vat = 0;
        std::string head; // its key and its members before the figures
    };
    // A store's figures of each product, by the product's slot, and their text.
    struct Store
    {
        std::vector<StockSum> figures;
        std::vector<std::string> tails;
    };

    // Where each store's level of each product is: the last record of the pair, as a member set
    // twice keeps its later value.
    void makeLevels()
    {
        m_levelKeys.clear();
        m_levelAt.clear();
        const std::vector<json::object>& levels = m_backend.records(QStringLiteral("/onhand"));
        m_levelKeys.reserve(levels.size());
        for (std::size_t at = 0; at < levels.size(); ++at) {
            QString store = text(levels[at], "sguid");
            QString product = text(levels[at], "pguid");
            m_levelAt[store].insert(product, at);
            m_levelKeys.emplace_back(std::move(store), std::move(product));
        }
    }

    // The levels changed or added since: false when one changed its store or product.
    bool followLevels(const std::vector<std::size_t>& changed, std::vector<std::pair<QString, QString>>& moved)
    {
        const std::vector<json::object>& levels = m_backend.records(QStringLiteral("/onhand"));
        for (const std::size_t at : changed) {
            if (at >= levels.size())
                return false;
            QString store = text(levels[at], "sguid");
            QString product = text(levels[at], "pguid");
            if (at < m_levelKeys.size()) {
                if (m_levelKeys[at].first != store || m_levelKeys[at].second != product)
                    return false;
            } else if (at == m_levelKeys.size()) {
                m_levelKeys.emplace_back(store, product);
                QHash<QString, std::size_t>& ofStore = m_levelAt[store];
                const auto held = ofStore.constFind(product);
                if (held == ofStore.cend() || *held < at)
                    ofStore.insert(product, at);
            } else {
                return false;
            }
            moved.emplace_back(std::move(store), std::move(product));
        }
        return true;
    }

    Product productOf(const json::object& record, std::size_t position)
    {
        Product product;
        product.position = position;
        product.guid = text(record, "guid");
        product.category = text(record, "category_id");
        product.categoryName = m_categoryNames.contains(product.category) ? m_categoryNames.value(product.category)
                                                                          : QStringLiteral("Uncategorized");
        product.name = text(record, "name");
        product.physicalLive = isPhysicalLive(record);
        product.cost = number(record, "cost");
        product.sell = number(record, "sell");
        product.vat = number(record, "vat");
        m_scratch.text().clear();
        m_scratch.string(utf8(product.guid));
        m_scratch.raw(":{\"sku\":");
        m_scratch.string(utf8Of(record, "sku"));
        m_scratch.raw(",\"name\":");
        m_scratch.string(utf8Of(record, "name"));
        m_scratch.raw(",");
        product.head = m_scratch.text();
        return product;
    }

    // Whether a product is listed before another: by category name, then name, then its place
    // in the backend's list.
    bool before(std::size_t a, std::size_t b) const
    {
        const Product& pa = m_products[a];
        const Product& pb = m_products[b];
        if (const int category = pa.categoryName.compare(pb.categoryName); category != 0)
            return category < 0;
        if (const int name = pa.name.compare(pb.name); name != 0)
            return name < 0;
        return pa.position < pb.position;
    }

    std::vector<std::size_t>::iterator placeOf(std::size_t slot)
    {
        return std::lower_bound(m_order.begin(), m_order.end(), slot,
            [this](std::size_t listed, std::size_t sought) { return before(listed, sought); });
    }

    void makeProducts()
    {
        m_categoryNames.clear();
        for (const json::object& category : m_backend.records(QStringLiteral("/categories")))
            m_categoryNames.insert(text(category, "guid"), text(category, "name"));
        m_products.clear();
        m_slotOfGuid.clear();
        m_slotOfPosition.clear();
        m_order.clear();
        m_guidsUnique = true;
        const std::vector<json::object>& products = m_backend.records(QStringLiteral("/products"));
        for (std::size_t at = 0; at < products.size(); ++at) {
            if (!textIs(products[at], "cguid", m_company))
                continue;
            const std::size_t slot = m_products.size();
            m_products.push_back(productOf(products[at], at));
            m_guidsUnique = m_guidsUnique && !m_slotOfGuid.contains(m_products.back().guid);
            m_slotOfGuid.insert(m_products.back().guid, slot);
            m_slotOfPosition.insert(at, slot);
            m_order.push_back(slot);
        }
        std::sort(m_order.begin(), m_order.end(), [this](std::size_t a, std::size_t b) { return before(a, b); });
    }

    // The products changed or added since: false when one changed its guid or company, or a new
    // one repeats a guid.
    bool followProducts(const std::vector<std::size_t>& changed)
    {
        const std::vector<json::object>& products = m_backend.records(QStringLiteral("/products"));
        for (const std::size_t at : changed) {
            if (at >= products.size())
                return false;
            const json::object& record = products[at];
            const bool ours = textIs(record, "cguid", m_company);
            const auto held = m_slotOfPosition.constFind(at);
            if (held != m_slotOfPosition.cend()) {
                const std::size_t slot = *held;
                if (!ours || text(record, "guid") != m_products[slot].guid)
                    return false;
                Product written = productOf(record, at);
                if (written.categoryName != m_products[slot].categoryName || written.name != m_products[slot].name) {
                    const auto place = placeOf(slot);
                    if (place == m_order.end() || *place != slot)
                        return false;
                    m_order.erase(place);
                    m_products[slot] = std::move(written);
                    m_order.insert(placeOf(slot), slot);
                } else {
                    m_products[slot] = std::move(written);
                }
                for (auto& [site, store] : m_stores)
                    writeRow(site, store, slot);
            } else if (ours) {
                Product added = productOf(record, at);
                if (m_slotOfGuid.contains(added.guid))
                    return false;
                const std::size_t slot = m_products.size();
                m_slotOfGuid.insert(added.guid, slot);
                m_slotOfPosition.insert(at, slot);
                m_products.push_back(std::move(added));
                m_order.insert(placeOf(slot), slot);
                for (auto& [site, store] : m_stores) {
                    store.figures.emplace_back();
                    store.tails.emplace_back();
                    writeRow(site, store, slot);
                }
            }
        }
        return true;
    }

    const Store& storeOf(const QString& site)
    {
        const auto kept = m_stores.find(site);
        if (kept != m_stores.end())
            return kept->second;
        Store& store = m_stores[site];
        store.figures.resize(m_products.size());
        store.tails.resize(m_products.size());
        for (std::size_t slot = 0; slot < m_products.size(); ++slot)
            writeRow(site, store, slot);
        return store;
    }

    // A product's figures at a store, from the store's level of it.
    void writeRow(const QString& site, Store& store, std::size_t slot)
    {
        const Product& product = m_products[slot];
        StockLevel level;
        const StockLevel* held = nullptr;
        if (const auto levels = m_levelAt.constFind(site); levels != m_levelAt.cend()) {
            if (const auto at = levels->constFind(product.guid); at != levels->cend()) {
                const json::object& record = m_backend.records(QStringLiteral("/onhand"))[*at];
                level = {number(record, "onhand"), number(record, "cost"), number(record, "sell")};
                held = &level;
            }
        }
        store.figures[slot] = stockFiguresOf(held, product.cost, product.sell, product.vat);
        m_scratch.text().clear();
        putStockSum(m_scratch, store.figures[slot]);
        store.tails[slot] = m_scratch.text();
    }

    const DevBackend& m_backend;
    const std::string m_company;
    bool m_made = false;
    quint64 m_levelsAt = 0;
    quint64 m_productsAt = 0;
    quint64 m_categoriesAt = 0;
    // By "/onhand" position: its store and product; and store -> product -> the level's position.
    std::vector<std::pair<QString, QString>> m_levelKeys;
    QHash<QString, QHash<QString, std::size_t>> m_levelAt;
    QHash<QString, QString> m_categoryNames;
    // The company's products by slot (their order of arrival), and in the report's order.
    std::vector<Product> m_products;
    QHash<QString, std::size_t> m_slotOfGuid;
    QHash<std::size_t, std::size_t> m_slotOfPosition;
    std::vector<std::size_t> m_order;
    bool m_guidsUnique = true;
    std::map<QString, Store> m_stores;
    JsonText m_scratch;
};

InStockRows& inStockRowsOf(const DevBackend& backend, const QString& cguid)
{
    std::shared_ptr<InStockRows>& rows = keptIndexes(backend).inStockRows[cguid];
    if (!rows)
        rows = std::make_shared<InStockRows>(backend, cguid);
    return *rows;
}

// Low Stock: the store's products at or under their warning amount, by name.
json::object lowStock(const StockData& data, const Query& query, Table& table)
{
    table.headings = QStringList {"SKU", "Product", "Threshold", "Onhand"};
    const QHash<QString, StockLevel>* levels = data.levelsAt(query.sguid);
    json::array rows;
    for (const StockProduct* listedAt : data.productsByName()) {
        const StockProduct& listed = *listedAt;
        const json::object* product = listed.record;
        const double warning = number(*product, "low_stock_warning_amount");
        if (!listed.physicalLive || warning <= 0 || !levels || !levels->contains(listed.guid))
            continue;
        const double onhand = levels->value(listed.guid).onhand;
        if (onhand > warning)
            continue;
        json::object row;
        row["sku"] = utf8(text(*product, "sku"));
        row["name"] = utf8(text(*product, "name"));
        row["low_stock_warning_amount"] = warning;
        row["onhand"] = onhand;
        table.rows << QStringList {text(*product, "sku"), text(*product, "name"), money2(warning), money2(onhand)};
        rows.push_back(std::move(row));
    }
    json::object reply;
    reply["low_stock"] = std::move(rows);
    return reply;
}

bool inRange(const QDateTime& at, const Query& query)
{
    return at.isValid() && at >= query.start && at <= query.end;
}

QString qtyText(double qty)
{
    return QString::number(qty, 'f', 2);
}

// Item Audit: the store's movements of the range product by product, from the balance its
// movements give before the range to the balance they give at its end. Worked forward, so that a
// stock level moved without a movement shows as a closing balance that is not the stock on hand.
json::object itemAudit(const StockData& data, const Query& query, const QString& movementType, Table& table)
{
    table.headings = QStringList {"Category", "Product", "Date", "Movement", "Qty"};
    std::map<QString, std::vector<const StockMovement*>> inRangeBy;
    std::map<QString, double> before;
    std::map<QString, double> during;
    for (const StockMovement& movement : data.movements) {
        if (movement.site != query.sguid || movement.valueOnly)
            continue;
        if (movement.at.isValid() && movement.at < query.start)
            before[movement.product] += movement.qty;
        else if (inRange(movement.at, query)) {
            during[movement.product] += movement.qty;
            if (movementType.isEmpty() || movement.type == movementType)
                inRangeBy[movement.product].push_back(&movement);
        }
    }
    json::array categories;
    QString current;
    json::array products;
    const auto closeCategory = [&] {
        if (products.empty())
            return;
        json::object entry;
        entry["category_name"] = utf8(current);
        entry["products"] = std::move(products);
        categories.push_back(std::move(entry));
        products = json::array();
    };
    for (const StockProduct& listed : data.productsByCategory()) {
        const json::object* product = listed.record;
        const QString& guid = listed.guid;
        const QString& category = listed.category;
        const auto found = inRangeBy.find(guid);
        if (found == inRangeBy.end() || (!query.category.isEmpty() && category != query.category)
            || (!query.product.isEmpty() && guid != query.product))
            continue;
        const QString& categoryName = listed.categoryName;
        if (categoryName != current) {
            closeCategory();
            current = categoryName;
        }
        const double onhand = data.onhand(query.sguid, guid);
        // The stock the product opened with at the store comes before all of its movements.
        const double opening = data.openingStock(query.sguid, guid) + before[guid];
        const double closing = opening + during[guid];
        json::array movements;
        for (const StockMovement* movement : found->second) {
            json::object row;
            row["date"] = utf8(at19(movement->at));
            row["type"] = utf8(movement->type);
            row["qty"] = utf8(qtyText(movement->qty));
            if (table.rowsWanted)
                table.rows << QStringList {
                    categoryName, text(*product, "name"), at19(movement->at), movement->type, qtyText(movement->qty)};
            movements.push_back(std::move(row));
        }
        json::object entry;
        entry["product_name"] = utf8(text(*product, "name"));
        entry["onhand"] = onhand;
        entry["opening_balance"] = std::round(opening * 1000.0) / 1000.0;
        entry["closing_balance"] = utf8(qtyText(closing));
        entry["movements"] = std::move(movements);
        products.push_back(std::move(entry));
    }
    closeCategory();
    json::object reply;
    reply["categories"] = std::move(categories);
    return reply;
}

const char* const kMovementOrder[]
    = {"Sale", "Received", "Transfer Received", "Return", "Transfer", "Stock Take Difference"};

// Movement Summary: each kind of movement valued per store (all the company's stores, or the one
// asked for with the site filter).
json::object movementSummary(const StockData& data, const Query& query, Table& table)
{
    table.headings = QStringList {"Movement", "Store", "Excl.", "VAT", "Incl."};
    json::array movements;
    for (const char* kind : kMovementOrder) {
        const QString type = QString::fromLatin1(kind);
        json::array sites;
        qint64 excl = 0, vat = 0;
        for (const json::object* site : data.sites) {
            const QString guid = text(*site, "guid");
            if (query.siteFilter && guid != query.sguid)
                continue;
            qint64 siteExcl = 0, siteVat = 0;
            bool any = false;
            for (const StockMovement& movement : data.movements) {
                if (movement.site == guid && movement.type == type && inRange(movement.at, query)) {
                    any = true;
                    siteExcl += movement.excl;
                    siteVat += movement.vat;
                }
            }
            if (!any)
                continue;
            json::object row;
            row["site"] = utf8(text(*site, "name"));
            row["excl"] = amount(siteExcl);
            row["vat"] = amount(siteVat);
            row["incl"] = amount(siteExcl + siteVat);
            table.rows << QStringList {type, text(*site, "name"), money2(amount(siteExcl)), money2(amount(siteVat)),
                money2(amount(siteExcl + siteVat))};
            sites.push_back(std::move(row));
            excl += siteExcl;
            vat += siteVat;
        }
        if (sites.empty())
            continue;
        json::object totals;
        totals["excl"] = amount(excl);
        totals["vat"] = amount(vat);
        totals["incl"] = amount(excl + vat);
        json::object entry;
        entry["type"] = utf8(type);
        entry["sites"] = std::move(sites);
        entry["totals"] = std::move(totals);
        movements.push_back(std::move(entry));
    }
    json::object reply;
    reply["movements"] = std::move(movements);
    return reply;
}

bool isProcessed(const StockData::SupplierDocument& document)
{
    return std::any_of(document.lines.begin(), document.lines.end(),
        [](const json::object* line) { return !isUnset(text(*line, "movementguid")); });
}

// Supplier Summary: the supplier documents of the range, store by store and kind by kind.
json::object supplierSummary(const StockData& data, const Query& query, Table& table)
{
    table.headings = QStringList {"Store", "Type", "Date", "Supplier", "Reference", "Lines", "Excl.", "VAT", "Incl."};
    json::array stores;
    for (const json::object* site : data.sites) {
        const QString guid = text(*site, "guid");
        if (query.siteFilter && guid != query.sguid)
            continue;
        json::array types;
        for (int type = 1; type <= 5; ++type) {
            json::array orders;
            qint64 lines = 0, excl = 0, vat = 0;
            for (const StockData::SupplierDocument& document : data.supplierDocuments) {
                const json::object& order = *document.order;
                const QDateTime at = recordDate(order);
                if (text(order, "sguid") != guid || text(order, "type").toInt() != type || !inRange(at, query))
                    continue;
                // A receipt, return or transfer is one once processed; a draft has moved nothing.
                if (type >= 2 && type <= 4 && !isProcessed(document))
                    continue;
                const json::object* supplier = data.communities.value(text(order, "supplierguid"));
                // Valued from its lines, as the movements are, so that both reports agree.
                qint64 orderExcl = 0, orderVat = 0;
                for (const json::object* line : document.lines) {
                    orderExcl += cents(number(*line, "cost"));
                    orderVat += cents(number(*line, "vat"));
                }
                if (document.lines.empty()) {
                    orderExcl = cents(number(order, "excl"));
                    orderVat = cents(number(order, "vat"));
                }
                json::object row;
                row["created_at"] = utf8(at19(at));
                row["supplier"] = supplier ? utf8(text(*supplier, "name")) : "";
                row["reference"] = utf8(text(order, "doc_number"));
                row["lines"] = qint64(document.lines.size());
                row["excl"] = amount(orderExcl);
                row["vat"] = amount(orderVat);
                row["incl"] = amount(orderExcl + orderVat);
                table.rows << QStringList {text(*site, "name"), QString::fromLatin1(supplierKindName(type)), at19(at),
                    supplier ? text(*supplier, "name") : QString(), text(order, "doc_number"),
                    QString::number(document.lines.size()), money2(amount(orderExcl)), money2(amount(orderVat)),
                    money2(amount(orderExcl + orderVat))};
                orders.push_back(std::move(row));
                lines += qint64(document.lines.size());
                excl += orderExcl;
                vat += orderVat;
            }
            if (orders.empty())
                continue;
            json::object totals;
            totals["lines"] = lines;
            totals["excl"] = amount(excl);
            totals["vat"] = amount(vat);
            totals["incl"] = amount(excl + vat);
            json::object entry;
            entry["type"] = supplierKindName(type);
            entry["orders"] = std::move(orders);
            entry["totals"] = std::move(totals);
            types.push_back(std::move(entry));
        }
        if (types.empty())
            continue;
        json::object entry;
        entry["site"] = utf8(text(*site, "name"));
        entry["types"] = std::move(types);
        stores.push_back(std::move(entry));
    }
    json::object reply;
    reply["movements"] = std::move(stores);
    return reply;
}

// Top Products: the store's products sold in the range, category by category, ranked by the
// quantity or by the gross profit; each category's object holds them in rank order.
json::object topProducts(
    const SalesData& sales, const StockData& stock, const Query& query, const QString& sortOrder, Table& table)
{
    table.headings = QStringList {"Category", "Rank", "SKU", "Product", "Onhand", "Total Sold", "GP Amount", "GP %"};
    std::map<QString, Figures> byProduct;
    for (const json::object* basket : sales.baskets) {
        const std::vector<const json::object*>& lines = sales.linesOf(*basket);
        for (size_t i = 0; i < lines.size(); ++i)
            byProduct[text(*lines[i], "product_guid")] += sales.figuresOf(*basket)[i];
    }
    const bool byProfit = sortOrder == QLatin1String("Total Gross Profit");
    std::map<QString, std::vector<QString>> byCategory;
    for (const auto& [guid, figures] : byProduct) {
        const json::object* product = stock.productByGuid.value(guid);
        byCategory[stock.categoryName(product ? text(*product, "category_id") : QString())].push_back(guid);
    }
    json::array categories;
    for (auto& [name, guids] : byCategory) {
        std::stable_sort(guids.begin(), guids.end(), [&](const QString& a, const QString& b) {
            const Figures& fa = byProduct[a];
            const Figures& fb = byProduct[b];
            return byProfit ? fa.gp() > fb.gp() : fa.qty > fb.qty;
        });
        json::object products;
        int rank = 0;
        for (const QString& guid : guids) {
            const Figures& f = byProduct[guid];
            const json::object* product = stock.productByGuid.value(guid);
            json::object row;
            row["rank"] = ++rank;
            row["sku"] = product ? utf8(text(*product, "sku")) : "";
            row["name"] = product ? utf8(text(*product, "name")) : "Unknown Product";
            if (stock.holds(query.sguid, guid))
                row["onhand"] = stock.onhand(query.sguid, guid);
            row["total_sold"] = double(f.qty) / 1000.0;
            row["gp_amount"] = amount(f.gp());
            row["gp_percent"] = f.gpPercent();
            table.rows << QStringList {name, QString::number(rank), text(row, "sku"), text(row, "name"),
                row.contains("onhand") ? textOf(row.at("onhand")) : QString(), money2(double(f.qty) / 1000.0),
                money2(amount(f.gp())), money2(f.gpPercent()) + QLatin1Char('%')};
            products[utf8(guid.isEmpty() ? QStringLiteral("none") : guid)] = std::move(row);
        }
        json::object entry;
        entry["name"] = utf8(name);
        entry["products"] = std::move(products);
        categories.push_back(std::move(entry));
    }
    json::object inner;
    inner["categories"] = std::move(categories);
    json::object reply;
    reply["categories"] = std::move(inner);
    return reply;
}

// Top Customers: the store's customers of the range ranked by what they spent, their average
// sale or their number of sales.
json::object topCustomers(const SalesData& sales, const QString& sortOrder, Table& table)
{
    table.headings = QStringList {"Rank", "Customer", "Sale Count", "Total Value", "Average Value"};
    struct Spend
    {
        qint64 count = 0;
        qint64 total = 0;
        qint64 average() const { return count == 0 ? 0 : std::llround(double(total) / double(count)); }
    };
    std::vector<QString> order;
    std::map<QString, Spend> byCustomer;
    // A refund takes back what its customer spent (a refund names the customer of its sale).
    for (const json::object* basket : sales.baskets) {
        const QString guid = text(*basket, "community_guid");
        if (isUnset(guid) || !sales.customer(guid))
            continue;
        if (!byCustomer.count(guid))
            order.push_back(guid);
        Spend& spend = byCustomer[guid];
        if (!isRefund(*basket))
            ++spend.count;
        spend.total += cents(number(*basket, "incl")) - tipCents(*basket);
    }
    std::stable_sort(order.begin(), order.end(), [&](const QString& a, const QString& b) {
        const Spend& sa = byCustomer[a];
        const Spend& sb = byCustomer[b];
        if (sortOrder == QLatin1String("Average Amount"))
            return sa.average() > sb.average();
        if (sortOrder == QLatin1String("Total Sales"))
            return sa.count > sb.count;
        return sa.total > sb.total;
    });
    json::array customers;
    int rank = 0;
    for (const QString& guid : order) {
        const Spend& spend = byCustomer[guid];
        json::object row;
        row["rank"] = ++rank;
        row["name"] = utf8(text(*sales.customer(guid), "name"));
        row["sale_count"] = spend.count;
        row["total_value"] = utf8(money2(amount(spend.total)));
        row["avg_value"] = utf8(money2(amount(spend.average())));
        table.rows << QStringList {QString::number(rank), text(row, "name"), QString::number(spend.count),
            money2(amount(spend.total)), money2(amount(spend.average()))};
        customers.push_back(std::move(row));
    }
    json::object reply;
    reply["customers"] = std::move(customers);
    return reply;
}

// One entry of a customer's account: a sale paid on account, or a payment into it.
struct AccountEntry
{
    QDateTime at;
    QString site;
    QString type;
    QString tender;
    QString documentNumber;
    qint64 amount = 0;
};

// The account entries of every customer of the company, oldest first.
std::map<QString, std::vector<AccountEntry>> accountEntries(const DevBackend& backend, const StockData& data)
{
    std::map<QString, std::vector<const json::object*>> tenders;
    for (const json::object& tender : backend.records(QStringLiteral("/tenders"))) {
        if (isUnset(text(tender, "deleted_at")))
            tenders[text(tender, "basket_guid")].push_back(&tender);
    }
    std::map<QString, std::vector<AccountEntry>> out;
    for (const json::object& basket : backend.records(QStringLiteral("/baskets"))) {
        const QString customer = text(basket, "community_guid");
        const QString status = text(basket, "status");
        if (isUnset(customer) || !data.siteNames.contains(text(basket, "sguid"))
            || !isUnset(text(basket, "deleted_at")))
            continue;
        const QString site = data.siteNames.value(text(basket, "sguid"));
        if (status == QLatin1String("3")) {
            for (const json::object* tender : tenders[text(basket, "guid")]) {
                if (text(*tender, "category") == QLatin1String("2"))
                    out[customer].push_back({recordDate(basket), site, QStringLiteral("Sale"), text(*tender, "title"),
                        text(basket, "document_number"), cents(number(*tender, "amount"))});
            }
        } else if (status == QLatin1String("5")) {
            QStringList titles;
            for (const json::object* tender : tenders[text(basket, "guid")])
                titles << text(*tender, "title");
            out[customer].push_back({recordDate(basket), site, QStringLiteral("Payment"),
                titles.join(QStringLiteral(", ")), text(basket, "document_number"), -cents(number(basket, "incl"))});
        }
    }
    for (auto& [guid, entries] : out)
        std::stable_sort(
            entries.begin(), entries.end(), [](const AccountEntry& a, const AccountEntry& b) { return a.at < b.at; });
    return out;
}

// Customer Balances: every account customer of the company with what it owed at the range's end.
json::object customerBalances(const DevBackend& backend, const StockData& data, const Query& query, Table& table)
{
    table.headings = QStringList {"Customer", "Customer Name", "Email", "Number", "Tax Reference", "Balance"};
    const auto entries = accountEntries(backend, data);
    std::vector<const json::object*> customers;
    for (const json::object* customer : data.communities) {
        if (text(*customer, "cguid") == query.cguid && text(*customer, "type") == QLatin1String("0")
            && text(*customer, "live") != QLatin1String("0"))
            customers.push_back(customer);
    }
    std::stable_sort(customers.begin(), customers.end(),
        [](const json::object* a, const json::object* b) { return text(*a, "name") < text(*b, "name"); });
    json::array rows;
    for (const json::object* customer : customers) {
        qint64 balance = 0;
        if (const auto found = entries.find(text(*customer, "guid")); found != entries.end()) {
            for (const AccountEntry& entry : found->second) {
                if (entry.at <= query.end)
                    balance += entry.amount;
            }
        }
        const QString fullName = (text(*customer, "fname") + QLatin1Char(' ') + text(*customer, "sname")).trimmed();
        json::object row;
        row["customer"] = utf8(text(*customer, "name"));
        row["customer_name"] = utf8(fullName);
        row["email"] = utf8(text(*customer, "email"));
        row["number"] = utf8(text(*customer, "number"));
        row["tax_ref"] = utf8(text(*customer, "tax_reference"));
        row["balance"] = amount(balance);
        table.rows << QStringList {text(*customer, "name"), fullName, text(*customer, "email"),
            text(*customer, "number"), text(*customer, "tax_reference"), money2(amount(balance))};
        rows.push_back(std::move(row));
    }
    json::object reply;
    reply["customers"] = std::move(rows);
    return reply;
}

// Customer Statement: one customer's account over the range between its two balances.
json::object customerStatement(const DevBackend& backend, const StockData& data, const Query& query, Table& table)
{
    table.headings = QStringList {"Date", "Store", "Type", "Payment Method", "Doc. No.", "Amount"};
    const auto entries = accountEntries(backend, data);
    const json::object* customer = data.communities.value(query.customer);
    qint64 opening = 0;
    qint64 closing = 0;
    json::array transactions;
    if (const auto found = entries.find(query.customer); found != entries.end()) {
        for (const AccountEntry& entry : found->second) {
            if (entry.at < query.start) {
                opening += entry.amount;
                continue;
            }
            if (entry.at > query.end)
                continue;
            json::object row;
            row["date"] = utf8(at19(entry.at));
            row["site"] = utf8(entry.site);
            row["type"] = utf8(entry.type);
            row["tender"] = utf8(entry.tender);
            row["doc_number"] = utf8(entry.documentNumber);
            row["amount"] = amount(entry.amount);
            table.rows << QStringList {at19(entry.at), entry.site, entry.type, entry.tender, entry.documentNumber,
                money2(amount(entry.amount))};
            transactions.push_back(std::move(row));
            closing += entry.amount;
        }
    }
    closing += opening;
    table.rows.prepend(QStringList {"Opening Balance", "", "", "", "", money2(amount(opening))});
    table.rows << QStringList {"Closing Balance", "", "", "", "", money2(amount(closing))};
    json::object reply;
    if (customer) {
        reply["customer"] = utf8(text(*customer, "name"));
        table.preamble << QStringLiteral("Customer: %1").arg(text(*customer, "name"));
        if (!text(*customer, "number").isEmpty())
            table.preamble << QStringLiteral("Account: %1").arg(text(*customer, "number"));
    }
    reply["opening_balance"] = amount(opening);
    reply["closing_balance"] = amount(closing);
    reply["transactions"] = std::move(transactions);
    return reply;
}

// The purchase reports: the store's sales of the range, customer by customer.
json::object customerPurchases(const SalesData& data, const Query& query, bool detailed, Table& table)
{
    table.headings = kSaleHeadings;
    table.headings[0] = QStringLiteral("Customer");
    std::vector<QString> order;
    std::map<QString, std::vector<const json::object*>> byCustomer;
    for (const json::object* basket : data.baskets) {
        const QString customer = text(*basket, "community_guid");
        if (isUnset(customer) || !data.customer(customer) || (!query.customer.isEmpty() && customer != query.customer))
            continue;
        if (!byCustomer.count(customer))
            order.push_back(customer);
        byCustomer[customer].push_back(basket);
    }
    json::array customers;
    for (const QString& guid : order) {
        const QString name = text(*data.customer(guid), "name");
        json::array baskets;
        Figures sum;
        qint64 sales = 0;
        // The summary's rows are the sales as their invoices state them: the tip, which carries no
        // VAT, is in the excl as it is in the incl, and the total row adds the rows.
        qint64 documentsExcl = 0, documentsVat = 0, documentsIncl = 0;
        for (const json::object* basket : byCustomer[guid]) {
            json::object sale = saleObject(data, *basket, false, name, table, &sum);
            sales += cents(number(*basket, "incl"));
            if (!detailed) {
                json::object brief;
                brief["created_at"] = sale["created_at"];
                brief["document_number"] = sale["document_number"];
                qint64 saleExcl = tipCents(*basket), saleVat = 0;
                for (const Figures& f : data.figuresOf(*basket)) {
                    saleExcl += f.excl;
                    saleVat += f.vat;
                }
                brief["excl"] = amount(saleExcl);
                brief["vat"] = amount(saleVat);
                brief["incl"] = amount(saleExcl + saleVat);
                documentsExcl += saleExcl;
                documentsVat += saleVat;
                documentsIncl += saleExcl + saleVat;
                json::array titles;
                for (const json::value& tender : sale["tenders"].get_array()) {
                    json::object title;
                    title["title"] = tender.get_object().at("title");
                    titles.push_back(std::move(title));
                }
                brief["tenders"] = std::move(titles);
                sale = std::move(brief);
            }
            baskets.push_back(std::move(sale));
        }
        json::object totals;
        if (detailed) {
            totals["qty"] = double(sum.qty) / 1000.0;
            totals["sell_excl"] = amount(sum.excl);
            totals["vat"] = amount(sum.vat);
            totals["sell"] = amount(sum.sell);
        } else {
            totals["excl"] = amount(documentsExcl);
            totals["vat"] = amount(documentsVat);
            totals["incl"] = amount(documentsIncl);
        }
        json::object entry;
        entry["customer_name"] = utf8(name);
        entry["sales_total"] = amount(sales);
        entry["baskets"] = std::move(baskets);
        entry["totals"] = std::move(totals);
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
    return text + QString(std::max<qsizetype>(0, width - text.size()), QLatin1Char(' '));
}

} // namespace

QByteArray reportPdf(
    const QString& title, const QStringList& headings, const QList<QStringList>& rows, const QStringList& preamble)
{
    // Fixed columns in a monospaced face on landscape A4, each as wide as its longest cell: no
    // cell is cut; a wide table gets a smaller face instead.
    constexpr double kPageWidth = 842.0;
    constexpr double kPageHeight = 595.0;
    constexpr double kMargin = 30.0;
    constexpr double kCourierAdvance = 0.6;
    QList<int> widths;
    const auto widen = [&](const QStringList& cells) {
        for (qsizetype c = 0; c < cells.size(); ++c) {
            if (widths.size() <= c)
                widths << 0;
            widths[c] = std::max(widths[c], int(cells[c].size()) + 2);
        }
    };
    widen(headings);
    for (const QStringList& row : rows)
        widen(row);
    int characters = 0;
    for (int width : widths)
        characters += width;
    const double size = std::clamp(
        std::floor((kPageWidth - 2 * kMargin) / (kCourierAdvance * std::max(characters, 1)) * 2) / 2, 3.0, 8.0);
    const double leading = size + 3.0;
    const auto line = [&](const QStringList& cells) {
        QString out;
        for (qsizetype c = 0; c < cells.size(); ++c)
            out += cellText(cells[c], widths.value(c));
        return out.trimmed();
    };
    QList<QString> lines;
    for (const QStringList& row : rows)
        lines << line(row);
    const double top = kPageHeight - kMargin - 5;
    const double headerHeight = 22 + 12.0 * preamble.size() + 14;
    const int linesPerPage = std::max(1, int((top - kMargin - headerHeight) / leading));
    QList<QList<QString>> pages;
    for (qsizetype i = 0; i < lines.size() || pages.isEmpty(); i += linesPerPage)
        pages << lines.mid(i, linesPerPage);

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
    const QByteArray sizeText = QByteArray::number(size, 'f', 1);
    for (int i = 0; i < pageCount; ++i) {
        QByteArray content = "BT\n/F1 12 Tf\n" + QByteArray::number(kMargin) + " " + QByteArray::number(top) + " Td\n("
            + pdfString(title) + ") Tj\n/F1 8 Tf\n";
        for (const QString& text : preamble)
            content += "0 -12 Td\n(" + pdfString(text) + ") Tj\n";
        content += "/F1 " + sizeText + " Tf\n0 -22 Td\n(" + pdfString(line(headings)) + ") Tj\n0 -14 Td\n";
        for (const QString& text : pages[i])
            content += "(" + pdfString(text) + ") Tj\n0 -" + QByteArray::number(leading, 'f', 1) + " Td\n";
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

namespace {

// libxlsxwriter prints its numbers and margins through the C library: on this thread, while the
// workbook is written, in the C locale whatever the process's (a German one writes "0,31").
class CNumericOnThisThread
{
public:
    CNumericOnThisThread()
        // The whole C locale, which the C library hands out without loading anything.
        : m_c(newlocale(LC_ALL_MASK, "C", nullptr))
        , m_before(m_c ? uselocale(m_c) : nullptr)
    { }
    ~CNumericOnThisThread()
    {
        if (!m_c)
            return;
        uselocale(m_before);
        freelocale(m_c);
    }
    CNumericOnThisThread(const CNumericOnThisThread&) = delete;
    CNumericOnThisThread& operator=(const CNumericOnThisThread&) = delete;

private:
    locale_t m_c;
    locale_t m_before;
};

} // namespace

QByteArray reportXlsx(const QString& title, const QStringList& headings, const QList<QStringList>& rows)
{
    const CNumericOnThisThread cNumbers;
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
    // Amounts with two decimals, counts whole, percentages as percentages; codes that happen to be
    // digits (a SKU, a document number, a phone number) stay text.
    lxw_format* decimals = workbook_add_format(workbook);
    format_set_num_format(decimals, "0.00");
    lxw_format* whole = workbook_add_format(workbook);
    format_set_num_format(whole, "0");
    lxw_format* percent = workbook_add_format(workbook);
    format_set_num_format(percent, "0.00%");
    static const QStringList kTextColumns {"SKU", "Document", "Reference", "Doc. No.", "Number", "Date",
        "Tax Reference", "Barcode", "Email", "Mobile", "Phone", "Customer Number"};
    for (int column = 0; column < headings.size(); ++column)
        worksheet_write_string(sheet, 0, lxw_col_t(column), headings[column].toUtf8().constData(), bold);
    for (int r = 0; r < rows.size(); ++r) {
        const QStringList& row = rows[r];
        for (int column = 0; column < row.size(); ++column) {
            const QString& cell = row[column];
            const bool asText = kTextColumns.contains(headings.value(column));
            const bool isPercent = cell.endsWith(QLatin1Char('%'));
            bool isNumber = false;
            const double value = (isPercent ? cell.chopped(1) : cell).trimmed().toDouble(&isNumber);
            const lxw_row_t at = lxw_row_t(r + 1);
            if (!asText && isNumber && !cell.trimmed().isEmpty() && std::isfinite(value)) {
                if (isPercent)
                    worksheet_write_number(sheet, at, lxw_col_t(column), value / 100.0, percent);
                else
                    worksheet_write_number(
                        sheet, at, lxw_col_t(column), value, cell.contains(QLatin1Char('.')) ? decimals : whole);
            } else {
                worksheet_write_string(sheet, at, lxw_col_t(column), cell.toUtf8().constData(), nullptr);
            }
        }
    }
    if (workbook_close(workbook) != LXW_NO_ERROR)
        return {};
    QFile file(QString::fromLocal8Bit(path));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

bool isReportPath(const QString& path)
{
    static const QStringList kPaths {
        "/sales_report", "/stock_report", "/movement_report", "/top_report", "/community_report"};
    return kPaths.contains(path);
}

std::optional<ReportAnswer> answerReport(const DevBackend& backend, const HttpRequest& request)
{
    if (!isReportPath(request.path))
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
    table.rowsWanted = query.pdf || query.excel;
    std::optional<json::object> reply;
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
    } else if (request.path == QLatin1String("/stock_report")) {
        if (query.reportType == QLatin1String("In Stock")) {
            // In Stock reads only the catalogue and the levels: it needs none of the movements.
            const bool excludeZero = queryValue(request, "zeroquantity") == QLatin1String("true");
            const auto work = [&] {
                if (!table.rowsWanted) {
                    InStockRows& rows = inStockRowsOf(backend, query.cguid);
                    if (rows.follow())
                        return rows.reply(query, excludeZero);
                }
                const auto catalogue = catalogueOf(backend, query.cguid);
                const auto levels = levelsOf(backend);
                std::string text = inStock(*catalogue, *levels, query, excludeZero, table);
                return QByteArray(text.data(), qsizetype(text.size()));
            };
            if (table.rowsWanted) {
                work();
            } else {
                // Its many rows are written once for each state of what it reads, and each store and filter.
                const QString asked = QStringList {query.reportType, query.cguid, query.sguid, query.category,
                    query.product, excludeZero ? QStringLiteral("1") : QStringLiteral("0")}
                                          .join(QLatin1Char('\n'));
                return ReportAnswer {200, keptReply(backend, asked, backend.revisionOf(kInStockLists), work)};
            }
        } else if (query.reportType == QLatin1String("Low Stock")) {
            reply = lowStock(*stockDataOf(backend, query.cguid), query, table);
        } else {
            return ReportAnswer {400, errorBody(QStringLiteral("Unknown report_type"))};
        }
    } else if (request.path == QLatin1String("/movement_report")) {
        const auto kept = stockDataOf(backend, query.cguid);
        const StockData& stock = *kept;
        if (query.reportType == QLatin1String("Item Audit"))
            reply = itemAudit(stock, query, queryValue(request, "movement_type"), table);
        else if (query.reportType == QLatin1String("Movement Summary"))
            reply = movementSummary(stock, query, table);
        else if (query.reportType == QLatin1String("Supplier Summary"))
            reply = supplierSummary(stock, query, table);
        else
            return ReportAnswer {400, errorBody(QStringLiteral("Unknown report_type"))};
    } else if (request.path == QLatin1String("/top_report")) {
        const SalesData sales(backend, query, false);
        if (query.reportType == QLatin1String("Top Products"))
            reply = topProducts(
                sales, *stockDataOf(backend, query.cguid), query, queryValue(request, "sort_order"), table);
        else if (query.reportType == QLatin1String("Top Customers"))
            reply = topCustomers(sales, queryValue(request, "sort_order"), table);
        else
            return ReportAnswer {400, errorBody(QStringLiteral("Unknown report_type"))};
    } else {
        if (query.reportType == QLatin1String("Customer Balances"))
            reply = customerBalances(backend, *stockDataOf(backend, query.cguid), query, table);
        else if (query.reportType == QLatin1String("Customer Statement")) {
            // The statement names its customer without the customer filter.
            query.customer = queryValue(request, "customer_guid");
            reply = customerStatement(backend, *stockDataOf(backend, query.cguid), query, table);
        } else if (query.reportType == QLatin1String("Purchase Summary"))
            reply = customerPurchases(SalesData(backend, query, false), query, false, table);
        else if (query.reportType == QLatin1String("Purchase Detailed"))
            reply = customerPurchases(SalesData(backend, query, false), query, true, table);
        else
            return ReportAnswer {400, errorBody(QStringLiteral("Unknown report_type"))};
    }

    QStringList preamble;
    for (const json::object& company : backend.records(QStringLiteral("/companies"))) {
        if (text(company, "guid") == query.cguid)
            preamble << (text(company, "trading_as").isEmpty() ? text(company, "name") : text(company, "trading_as"));
    }
    preamble += table.preamble;
    preamble << QStringLiteral("Period: %1 to %2").arg(at19(query.start), at19(query.end));
    if (query.pdf && !query.excel)
        return ReportAnswer {200, reportPdf(query.reportType, table.headings, table.rows, preamble), "application/pdf"};
    if (query.excel && !query.pdf) {
        const QByteArray workbook = reportXlsx(query.reportType, table.headings, table.rows);
        if (workbook.isEmpty())
            return ReportAnswer {500, errorBody(QStringLiteral("The workbook could not be written"))};
        return ReportAnswer {200, workbook, "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"};
    }
    if (query.pdf && query.excel)
        return ReportAnswer {400, errorBody(QStringLiteral("Ask for pdf or excel, not both"))};
    return ReportAnswer {200, bytesOf(*reply)};
}
