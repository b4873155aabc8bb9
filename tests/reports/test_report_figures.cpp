// The stand-in's report figures over many random shops, against figures worked out here from the
// very records the shop sent: sales with line and sale discounts, tips, change, splits and refunds;
// receipts, returns and transfers (processed or not) and stock takes. Each figure must also agree
// across the reports that show it.

#include "flows/reports/report_utility.h"
#include "flows/reports/report_values.h"
#include "support/backend_fixture.h"
#include "support/fake_platform.h"

#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>
#include <boost/json.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>

namespace json = boost::json;
namespace rv = report_values;

namespace {

// The seeded records hang on these guids, and view() asks for the reports of kCompany and kSite.
// kOtherSite is only the far end of transfers, so no sale or stock level is recorded there.
const std::string kCompany = "co-1";
const std::string kSite = "site-1";
const std::string kOtherSite = "site-2";

// Turns a report figure into whole cents, so that comparisons are exact. Figures may come as text
// or as numbers: "43.17" and 43.17 both give 4317. Rounding matters because 43.17 times 100 need
// not land exactly on 4317 in a double. A missing member, null or other type gives 0, so a check
// that expects 0 cannot tell an absent figure from a zero one.
qint64 cents(const json::value* value)
{
    if (!value)
        return 0;
    if (value->is_string())
        return std::llround(rv::plain(value).toDouble() * 100.0);
    return value->is_number() ? std::llround(value->to_number<double>() * 100.0) : 0;
}

// The way back from cents() for writing records: 4317 becomes 43.17. Sums are kept in cents
// throughout and only turned into a double here, when a record is sent.
double money(qint64 cents)
{
    return double(cents) / 100.0;
}

// The time is local and the text carries no offset. That is what lets a sale at half past midnight
// test which day a report puts it on.
std::string stamp(const QDate& day, const QTime& time)
{
    return QDateTime(day, time).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")).toStdString();
}

// Cost and price are in cents for one unit. The cost is without VAT, while the price includes it
// at the whole percentage in rate.
struct Product
{
    std::string guid;
    std::string category;
    int rate = 15;
    qint64 cost = 0;
    qint64 price = 0;
    // Not sent with the product itself. It only decides whether seedDocuments writes a stock level
    // for this store, and whether Low Stock is expected to list the product.
    bool stockedHere = true;
};

// One sale line as the till sends it: sell is the unit price after the line discount.
struct Line
{
    // An index into m_products, not a guid.
    int product = 0;
    int qty = 1;
    // In cents with VAT included, as is discount, and both are for one unit: totals multiply them
    // by qty.
    qint64 sell = 0;
    qint64 discount = 0;
};

// Whole cents split pro rata, the cents left by rounding down going to the largest remainders,
// as a tax invoice spreads a discount over its rows.
std::vector<qint64> shares(qint64 total, const std::vector<qint64>& weights)
{
    std::vector<qint64> out(weights.size(), 0);
    qint64 sum = 0;
    for (qint64 w : weights)
        sum += w;
    // Weights that add up to nothing would mean a division by zero below. The shares then stay
    // zero and the total is not handed out.
    if (sum == 0)
        return out;
    // With a negative sum the shares are worked out with a positive divisor and turned back at the
    // end, so that rounding down means the same in both cases.
    const qint64 sign = sum < 0 ? -1 : 1;
    std::vector<std::pair<__int128, size_t>> remainders;
    qint64 given = 0;
    for (size_t i = 0; i < weights.size(); ++i) {
        // The product of two 64-bit amounts may not fit in 64 bits, hence the wider type until the
        // division is done.
        const __int128 part = __int128(total) * sign * weights[i] * sign;
        __int128 whole = part / (sum * sign);
        __int128 left = part % (sum * sign);
        // Integer division cuts towards zero, which for a negative part is rounding up. Taking one
        // more off and adding the divisor to the remainder makes it rounding down, with a
        // remainder from 0 to below the divisor.
        if (left < 0) {
            --whole;
            left += sum * sign;
        }
        out[i] = qint64(whole);
        given += out[i];
        remainders.push_back({left, i});
    }
    // A stable sort keeps equal remainders in their first order, so ties go to the earlier weight.
    // 100 over the weights 1, 1 and 1 gives 33 each with equal remainders, and the cent left goes
    // to the first: 34, 33, 33.
    std::stable_sort(
        remainders.begin(), remainders.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    // Rounding down loses less than one cent a share, so the cents left are fewer than the shares
    // and one pass places them all. Afterwards the shares add up to the total exactly.
    for (size_t k = 0; given < total * sign && k < remainders.size(); ++k, ++given)
        ++out[remainders[k].second];
    for (qint64& share : out)
        share *= sign;
    return out;
}

// What the sale's tax invoice states, and so what the till stores and sends as the basket's
// figures: the sale discount is shared over the VAT rates by what each rate's lines come to, and
// each rate's VAT is the VAT in what was charged at it, once, to the nearest cent. A tip carries
// no VAT and is no sale.
struct Expected
{
    // What was charged for the goods with VAT included, after both kinds of discount and without
    // the tip.
    qint64 sell = 0;
    qint64 vat = 0;
    qint64 cost = 0;
    // The line discounts and the sale discount together.
    qint64 discount = 0;
};

// Works out a sale's figures from its lines and from what was paid. Both a sale and its refund are
// worked out as a positive sale, and the caller applies the sign. Example: 40.00 at no VAT and
// 75.00 at 15%, paid with 109.25, is a discount of 5.75 shared as 2.00 and 3.75. That charges
// 38.00 and 71.25, and the VAT is 9.29.
Expected expectedSale(const std::vector<Line>& lines, const std::vector<Product>& products, qint64 incl, qint64 tip)
{
    // An ordered map, because the weights and the shares are matched by position: both loops below
    // must visit the rates in the same order.
    std::map<int, qint64> byRate;
    qint64 gross = 0;
    Expected out;
    for (const Line& line : lines) {
        const Product& product = products[size_t(line.product)];
        byRate[product.rate] += line.sell * line.qty;
        gross += line.sell * line.qty;
        out.cost += product.cost * line.qty;
        out.discount += line.discount * line.qty;
    }
    // The sale discount is not passed in but follows from the rest: lines of 115.00 and a tip of
    // 2.00 paid with 111.25 leave a discount of 5.75. The tip has to be added first, or it would
    // hide part of the discount.
    const qint64 saleDiscount = gross + tip - incl;
    std::vector<qint64> weights;
    for (const auto& [rate, amount] : byRate)
        weights.push_back(amount);
    const std::vector<qint64> rateShares = shares(saleDiscount, weights);
    size_t r = 0;
    for (const auto& [rate, amount] : byRate) {
        const qint64 charged = amount - rateShares[r++];
        out.sell += charged;
        // The charged amount already includes VAT, so the VAT is rate / (100 + rate) of it: 7125 *
        // 15 / 115 = 929.35, which rounds to 929. Rounding once per rate, not per line, is what
        // the reports are held to.
        out.vat += std::llround(double(charged) * rate / (100.0 + rate));
    }
    out.discount += saleDiscount;
    return out;
}

// Runs a program and returns what it printed. One that does not start, takes over twenty seconds
// or ends with an error gives a text naming it, which the callers' checks then show in their
// failure message.
QString run(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(20000) || process.exitCode() != 0)
        return QStringLiteral("<%1 failed>").arg(program);
    return QString::fromUtf8(process.readAllStandardOutput());
}

// In cents. It serves for the "Sale" kind of the Movement Summary as well as for supplier
// documents.
struct SupplierTotals
{
    qint64 excl = 0;
    qint64 vat = 0;
};

// A Movement Summary's totals by kind of movement.
std::map<QString, SupplierTotals> totalsByType(const json::object& movements)
{
    // The figures are copied out, so the map stays valid after the report is gone and a caller may
    // pass a temporary one.
    std::map<QString, SupplierTotals> out;
    for (const json::value& entry : rv::arrayOr(movements, "movements")) {
        const json::object& kind = entry.get_object();
        const json::object& totals = *rv::object(kind, "totals");
        // Assigned, not added: should a kind be listed twice, the later entry replaces the
        // earlier.
        out[rv::text(kind, "type")] = {cents(rv::member(totals, "excl")), cents(rv::member(totals, "vat"))};
    }
    return out;
}

} // namespace

// Each random test seeds a shop from a numbered round, and the seeding adds up the expected
// figures in the same pass as it sends the records. The reports are then fetched through view()
// and compared in cents. The expectations live in the members, so a test must seed, or at least
// set the backend and the two dates, before it calls view(). The later tests with hand-written
// sales carry their own expected figures instead.
class TestReportFigures : public QObject
{
    Q_OBJECT

private:
    // Each test that needs records replaces it, so no test sees another's shop.
    std::unique_ptr<BackendFixture> m_backend;

    // The shop's records and what the test expects of them.
    std::vector<Product> m_products;
    // The last day of the range view() asks for, with m_from as the first. A seeded range is
    // yesterday and today.
    QDate m_today;
    QDate m_from;
    // The sums over all sales, with refunds taken off.
    Expected m_sales;
    // Refunds are left out and do not lower it.
    qint64 m_saleCount = 0;
    // Net takings in cents by method, "Cash" or "Card". Change is already taken off the cash.
    std::map<QString, qint64> m_methods;
    // What customers paid, tips included and refunds taken off. The methods must add up to it.
    qint64 m_takings = 0;
    // What each local day took, sales made between midnight and the UTC offset included.
    std::map<QString, qint64> m_daySales;
    // By customer guid, the number of sales and the cents spent without tips. A refund lowers the
    // second but not the first, so one sale refunded in full leaves 1 and 0.
    std::map<std::string, std::pair<qint64, qint64>> m_customers;
    // By kind, the totals of processed documents dated within the range. The opening receipts and
    // unprocessed documents are not in it.
    std::map<QString, SupplierTotals> m_documents;
    // Each sale's invoice by its number: excl (the tip in it), VAT, incl.
    std::map<QString, std::array<qint64, 3>> m_invoices;
    // Quantities by product guid, not cents: what moved before m_from, and in m_during what moved
    // from that day on. move() keeps m_stock equal to the two together.
    std::map<std::string, double> m_before;
    std::map<std::string, double> m_during;
    std::map<std::string, double> m_stock;

    // Fetches a report for kSite over m_from to m_today and returns a copy of its view, or an
    // empty object if the reply has none. Callers take references into the result, so they must
    // keep it in a named variable for as long as they use those.
    json::object view(
        ReportKind kind, ReportOptions options = {}, QString fixed = {}, std::optional<QString> extra = {})
    {
        ReportInputs inputs;
        inputs.cguid = QString::fromStdString(kCompany);
        inputs.sguid = QString::fromStdString(kSite);
        inputs.dateStart = reportStartText(m_from);
        inputs.dateEnd = reportEndText(m_today);
        inputs.fixedValue = fixed;
        inputs.extra = extra;
        inputs.options = options;
        ReportUtility service;
        // The inputs are moved into the call and the service stays in scope until the task is
        // done.
        ReportReply reply = awaitTask(service.fetch(kind, std::move(inputs)));
        return reply.view ? *reply.view : json::object();
    }

    // Books a signed quantity, positive for stock coming in. Forty received a month ago and three
    // sold today give 40 before, -3 during and 37 in stock. All expected stock goes through here,
    // so a new kind of movement must call it too or the on-hand levels and Item Audit drift apart.
    void move(const Product& product, const QDate& day, double qty)
    {
        if (day < m_from)
            m_before[product.guid] += qty;
        else
            m_during[product.guid] += qty;
        m_stock[product.guid] += qty;
    }

    // Must run first, since sales and documents read prices, costs and rates from m_products. It
    // draws from the shared generator, so another draw added here changes all the later records of
    // a round.
    void seedCatalogue(QRandomGenerator& random)
    {
        DevBackend& b = m_backend->backend();
        b.addRecord(QStringLiteral("/companies"), {{"guid", kCompany}, {"name", "Bayside Traders"}, {"live", 1}});
        b.addRecord(QStringLiteral("/sites"), {{"guid", kSite}, {"cguid", kCompany}, {"name", "Main"}, {"live", 1}});
        b.addRecord(
            QStringLiteral("/sites"), {{"guid", kOtherSite}, {"cguid", kCompany}, {"name", "Second"}, {"live", 1}});
        for (const char* category : {"cat-a", "cat-b", "cat-unsold"})
            b.addRecord(QStringLiteral("/categories"),
                {{"guid", category}, {"cguid", kCompany}, {"name", category}, {"live", 1}});
        // The name is the same as the guid, so customers that a report lists by name can be
        // compared with m_customers, which is kept by guid.
        for (const char* customer : {"cust-1", "cust-2"})
            b.addRecord(QStringLiteral("/communities"),
                {{"guid", customer}, {"cguid", kCompany}, {"name", customer},
                    {"number", "ACC-" + std::string(customer)}, {"type", 0}, {"live", 1}});
        m_products.clear();
        // Products 0 to 5 are sold, 6 is stocked but not sold, and 7 has neither sales nor stock
        // here. The ranges drawn in seedSales and seedDocuments rely on these positions.
        for (int p = 0; p < 8; ++p) {
            Product product;
            product.guid = "p-" + std::to_string(p);
            product.category = p == 6 ? "cat-unsold" : (p % 2 ? "cat-a" : "cat-b");
            // The upper bound of bounded() is not included, so this draws 0, 1 or 2: about one
            // product in three carries no VAT, which gives sales with mixed rates.
            product.rate = random.bounded(0, 3) ? 15 : 0;
            product.cost = random.bounded(100, 2000);
            // At least 20 cents above cost, but with VAT in it. Cost 1000 and price 1020 at 15% is
            // 887 without VAT, so some products sell at a loss and negative profits are tested
            // too.
            product.price = product.cost + random.bounded(20, 1500);
            // The last product is the company's, but this store does not stock it.
            product.stockedHere = p != 7;
            m_products.push_back(product);
            b.addRecord(QStringLiteral("/products"),
                {{"guid", product.guid}, {"cguid", kCompany}, {"name", "Product " + std::to_string(p)},
                    {"sku", "S" + std::to_string(p)}, {"category_id", product.category}, {"cost", money(product.cost)},
                    {"sell", money(product.price)}, {"vat", product.rate}, {"type", 1}, {"live", 1}, {"is_physical", 1},
                    {"low_stock_warning_amount", 5}});
        }
    }

    // Sends thirty sales, some refunded, and adds each to the expected figures as it goes. The
    // catalogue must be there already, and the stock that the sales take must be booked before
    // seedDocuments writes the levels.
    void seedSales(QRandomGenerator& random)
    {
        DevBackend& b = m_backend->backend();
        for (int s = 0; s < 30; ++s) {
            const std::string guid = "sale-" + std::to_string(s);
            // Any second of the two days, those between local midnight and the UTC offset included.
            // The first sale each day is made at half past midnight, before the UTC day has turned here.
            const QDate day = s < 2 ? (s == 0 ? m_today : m_from) : random.bounded(0, 2) ? m_today : m_from;
            // The draw gives 0 to 86399 seconds, so the time stays within the day.
            const QTime time = s < 2 ? QTime(0, 30) : QTime(0, 0).addSecs(int(random.bounded(0, 86400)));
            std::vector<Line> lines;
            // One to four lines. The same product may come up twice in a sale, with a different
            // discount each time.
            for (int l = 0, count = random.bounded(1, 5); l < count; ++l) {
                Line line;
                // Only products 0 to 5, which keeps "cat-unsold" free of sales for the filter
                // test.
                line.product = random.bounded(0, 6);
                line.qty = random.bounded(1, 4);
                const qint64 price = m_products[size_t(line.product)].price;
                // About two lines in three have no discount. The others lose at most a fifth of
                // the price and one cent: with the lowest price of 120 that is 1 to 25 cents, so a
                // line is still sold for something.
                line.discount = random.bounded(0, 3) ? 0 : random.bounded(1, int(price / 5) + 2);
                line.sell = price - line.discount;
                lines.push_back(line);
            }
            // Here gross means after the line discounts but before the sale discount, as in
            // expectedSale.
            qint64 gross = 0, lineDiscounts = 0;
            for (const Line& line : lines) {
                gross += line.sell * line.qty;
                lineDiscounts += line.discount * line.qty;
            }
            // Half the sales have none, the others from one cent to a tenth of the gross and one
            // cent.
            const qint64 saleDiscount = random.bounded(0, 2) ? 0 : random.bounded(1, int(gross / 10) + 2);
            const qint64 tip = random.bounded(0, 3) ? 0 : random.bounded(1, 500);
            // expectedSale solves this same equation for the discount, so the two must change
            // together.
            const qint64 incl = gross - saleDiscount + tip;
            const bool customer = random.bounded(0, 3) == 0;
            const std::string customerGuid = customer ? (random.bounded(0, 2) ? "cust-1" : "cust-2") : "";

            // Paid exactly, with cash and change, by card, or split between card and cash.
            struct Tender
            {
                const char* title;
                const char* type;
                // In cents and signed: change is negative, so the tenders of a sale add up to what
                // was due.
                qint64 amount;
            };
            std::vector<Tender> tenders;
            switch (random.bounded(0, 4)) {
            case 0:
                tenders.push_back({"Cash", "tt-cash", incl});
                break;
            case 1: {
                // The next multiple of 50.00 strictly above the amount, so there is change in each
                // such sale. 123.45 is paid with 150.00 and gives -26.55 back; exactly 50.00 is
                // paid with 100.00.
                const qint64 handed = (incl / 5000 + 1) * 5000;
                tenders.push_back({"Cash", "tt-cash", handed});
                tenders.push_back({"Change", "tt-cash", incl - handed});
                break;
            }
            case 2:
                tenders.push_back({"Card", "tt-card", incl});
                break;
            default: {
                // The division drops an odd cent, and the cash part picks it up. For 10.01 the
                // card takes 5.00, the cash due is 5.01, 10.00 is handed over and 4.99 comes back.
                const qint64 card = incl / 2;
                const qint64 handed = ((incl - card) / 1000 + 1) * 1000;
                tenders.push_back({"Card", "tt-card", card});
                tenders.push_back({"Cash", "tt-cash", handed});
                tenders.push_back({"Change", "tt-cash", incl - card - handed});
                break;
            }
            }
            // A card payment reversed before the sale was paid stays on it as a voided tender.
            const bool voidedCard = random.bounded(0, 4) == 0;
            // Sends one basket with its lines and tenders and adds it to the expectations. A
            // refund is the same sale again with sign -1, on the same day and with a reference to
            // the original. Quantities, tenders and basket amounts turn negative, while unit
            // prices and discounts are sent as they were.
            const auto addBasket = [&](const std::string& id, int sign, const std::string& original) {
                // What was handed over, without the change: for 123.45 paid with 150.00 the record
                // says 150.00 tendered and -26.55 change.
                qint64 paid = 0;
                for (const Tender& tender : tenders)
                    paid += tender.amount > 0 ? tender.amount : 0;
                // Worked out for the positive sale in both cases and signed afterwards, so a
                // refund cancels its sale to the cent and rounding cannot differ between them.
                const Expected e = expectedSale(lines, m_products, incl, tip);
                // The till's own "discount" on a completed sale also holds the line discounts; its
                // excl holds the tip, which carries no VAT.
                b.addRecord(QStringLiteral("/baskets"),
                    {{"guid", id}, {"sguid", kSite}, {"status", 3}, {"document_number", "S-" + id},
                        {"excl", money(sign * (incl - e.vat))}, {"vat", money(sign * e.vat)},
                        {"incl", money(sign * incl)}, {"tip", money(sign * tip)},
                        {"discount", money(lineDiscounts + saleDiscount)}, {"tender_total", money(sign * paid)},
                        {"tender_change", money(sign * (incl - paid))}, {"community_guid", customerGuid},
                        {"original_guid", original}, {"cashier", "u-1"}, {"created_at", stamp(day, time)}});
                int number = 0;
                for (const Line& line : lines) {
                    b.addRecord(QStringLiteral("/basketlines"),
                        {{"guid", id + "-" + std::to_string(++number)}, {"basket_guid", id}, {"line_no", number},
                            {"product_guid", m_products[size_t(line.product)].guid}, {"qty", sign * line.qty},
                            {"sell", money(line.sell)}, {"discount", money(line.discount)},
                            {"cost", money(m_products[size_t(line.product)].cost)},
                            {"vat", m_products[size_t(line.product)].rate}});
                    // A sale takes stock out, and a refund, with its sign of -1, brings it back.
                    move(m_products[size_t(line.product)], day, -sign * line.qty);
                }
                // Tenders are numbered from 1 again. The "-t" in their guid sets them apart from
                // the lines.
                number = 0;
                for (const Tender& tender : tenders) {
                    b.addRecord(QStringLiteral("/tenders"),
                        {{"guid", id + "-t" + std::to_string(++number)}, {"sguid", kSite}, {"basket_guid", id},
                            {"title", tender.title}, {"tender_type_id", tender.type}, {"category", "0"},
                            {"amount", money(sign * tender.amount)}});
                    // Change is paid out of the method it was made on.
                    m_methods[QString::fromLatin1(tender.type == std::string("tt-cash") ? "Cash" : "Card")]
                        += sign * tender.amount;
                }
                // Left out of m_methods and m_takings on purpose: a report that counted it would
                // show a method and an amount that the test does not expect. The refund has no
                // such tender.
                if (voidedCard && sign > 0)
                    b.addRecord(QStringLiteral("/tenders"),
                        {{"guid", id + "-void"}, {"sguid", kSite}, {"basket_guid", id}, {"title", "PAX"},
                            {"tender_type_id", "tt-pax"}, {"category", "1"}, {"amount", money(incl / 2 + 1)},
                            {"deleted_at", stamp(day, time)}});
                // The excl is what remains after VAT, so the tip sits in it. Goods of 115.00 at
                // 15% with a tip of 5.00 are 105.00 excl, 15.00 VAT and 120.00 incl.
                m_invoices[QString::fromStdString("S-" + id)] = {sign * (incl - e.vat), sign * e.vat, sign * incl};
                m_sales.sell += sign * e.sell;
                m_sales.vat += sign * e.vat;
                m_sales.cost += sign * e.cost;
                m_sales.discount += sign * e.discount;
                m_takings += sign * incl;
                // By local day and without the tip, unlike m_takings one line up.
                m_daySales[day.toString(QStringLiteral("yyyy-MM-dd"))] += sign * e.sell;
            };
            addBasket(guid, 1, "");
            ++m_saleCount;
            if (customer) {
                // The tip is taken off, since Top Customers ranks by what was spent on goods.
                m_customers[customerGuid].first += 1;
                m_customers[customerGuid].second += incl - tip;
            }
            // Refunded in full: the customer spent nothing on it.
            if (random.bounded(0, 4) == 0) {
                // m_saleCount and the customer's own count stay as they are; only the amounts are
                // reversed.
                addBasket(guid + "-refund", -1, guid);
                if (customer)
                    m_customers[customerGuid].second -= incl - tip;
            }
        }
    }

    // Receipts, returns and transfers: processed ones move stock and are valued from their lines'
    // totals; a draft and a completed but unprocessed receipt move nothing.
    void seedDocuments(QRandomGenerator& random)
    {
        // Runs after seedSales, because the stock levels written at its end are the sum of all
        // movements, the sales included.
        DevBackend& b = m_backend->backend();
        int counter = 0;
        // Sends one document with its lines. The type is 2 for a receipt, 3 for a return to the
        // supplier and 4 for a transfer to the other site. The status is only passed on: processed
        // alone decides whether stock moves and whether the document is expected in a report.
        const auto document = [&](int type, const QDate& day, bool processed, int status,
                                  const std::vector<std::pair<int, int>>& lines) {
            const std::string guid = "doc-" + std::to_string(++counter);
            qint64 excl = 0, vat = 0;
            int number = 0;
            for (const auto& [p, qty] : lines) {
                const Product& product = m_products[size_t(p)];
                // Within fifty cents of the catalogue cost, so a report that valued documents at
                // the product's cost instead of their lines would give other totals. Costs start
                // at 100, so the unit stays above zero.
                const qint64 unit = product.cost + random.bounded(-50, 50);
                const qint64 lineExcl = unit * qty;
                // Here VAT is added on top of an amount without it and rounded for each line.
                // Sales go the other way: their VAT is taken out of an amount that includes it.
                const qint64 lineVat = std::llround(double(lineExcl) * product.rate / 100.0);
                excl += lineExcl;
                vat += lineVat;
                // The field names differ from a sale line's: "cost" holds the whole line without
                // VAT, "sell" the cost of one unit, and "vat" an amount, not a rate. Only lines of
                // a processed document name a movement.
                b.addRecord(QStringLiteral("/supplierorderlines"),
                    {{"guid", guid + "-" + std::to_string(++number)}, {"order_guid", guid}, {"line_no", number},
                        {"product_guid", product.guid}, {"qty", qty}, {"cost", money(lineExcl)}, {"sell", money(unit)},
                        {"vat", money(lineVat)},
                        {"movementguid", processed ? guid + "-m" + std::to_string(number) : ""}});
                if (processed) {
                    // Returns and transfers both leave this store, as it is the sending side of
                    // each transfer.
                    const double sign = type == 2 ? 1.0 : -1.0;
                    move(product, day, sign * qty);
                }
            }
            b.addRecord(QStringLiteral("/supplierorder"),
                {{"guid", guid}, {"sguid", kSite}, {"type", type}, {"status", status}, {"doc_number", "D-" + guid},
                    {"excl", money(excl)}, {"vat", money(vat)}, {"incl", money(excl + vat)},
                    {"sending_location_guid", type == 4 ? kSite : ""},
                    {"receiving_location_guid", type == 4 ? kOtherSite : ""},
                    {"created_at", stamp(day, QTime(0, 0).addSecs(int(random.bounded(0, 86400))))}});
            // The opening receipts are dated before the range, so they count as stock but not as
            // documents of the period.
            if (processed && day >= m_from) {
                const QString kind = type == 2 ? "Received" : type == 3 ? "Return" : "Transfer";
                m_documents[kind].excl += excl;
                m_documents[kind].vat += vat;
            }
        };
        // The stock the store opened with, weeks before the range.
        for (int p = 0; p < 7; ++p)
            document(2, m_today.addDays(-30), true, 1, {{p, 40}});
        // One to three lines of 1 to 8 units. Product 7 is not drawn, as the store does not stock
        // it.
        const auto someLines = [&] {
            std::vector<std::pair<int, int>> lines;
            for (int l = 0, count = random.bounded(1, 4); l < count; ++l)
                lines.emplace_back(random.bounded(0, 7), random.bounded(1, 9));
            return lines;
        };
        for (int d = 0; d < 4; ++d)
            document(2, random.bounded(0, 2) ? m_today : m_from, true, 1, someLines());
        // One return and one transfer, both processed and within the range, so both kinds have
        // something to compare in each round.
        document(3, m_today, true, 1, someLines());
        document(4, m_from, true, 1, someLines());
        // The draft with status 0 and the receipt after it with status 1 are both unprocessed.
        // Neither may show up in stock or in totals.
        document(2, m_today, false, 0, someLines());
        document(2, m_today, false, 1, someLines());

        // A stock take counted today.
        b.addRecord(QStringLiteral("/stocktake"),
            {{"guid", "take-1"}, {"sguid", kSite}, {"status", 1}, {"created_at", stamp(m_today, QTime(6, 0))},
                {"updated_at", stamp(m_today, QTime(6, 5))}});
        for (int p = 0; p < 3; ++p) {
            // From -3 to 3, zero included. The difference is what the count adds to the stock, so
            // it is booked as a movement of today.
            const int difference = random.bounded(-3, 4);
            b.addRecord(QStringLiteral("/stocktakelines"),
                {{"guid", "take-1-" + std::to_string(p)}, {"stocktakeguid", "take-1"},
                    {"pguid", m_products[size_t(p)].guid}, {"difference", difference}});
            move(m_products[size_t(p)], m_today, difference);
        }
        // The store's levels are what its movements leave.
        for (const Product& product : m_products) {
            // Product 7 gets no level at all rather than a level of zero, which would look like an
            // empty shelf in Low Stock.
            if (product.stockedHere)
                b.addRecord(QStringLiteral("/onhand"),
                    {{"sguid", kSite}, {"pguid", product.guid}, {"onhand", m_stock[product.guid]},
                        {"cost", money(product.cost)}, {"sell", money(product.price)}});
        }
    }

    // Builds a whole shop from the round number. The same round on the same day gives the same
    // records, so a failing one can be run again by itself.
    void seed(quint32 round)
    {
        // The old fixture is destroyed before the next one is made. Without this line the new one
        // would be constructed while the old one still exists.
        m_backend.reset();
        m_backend = std::make_unique<BackendFixture>();
        // The expected figures are running sums, so anything not cleared here would carry over
        // from the round before. m_products is cleared in seedCatalogue.
        m_sales = {};
        m_saleCount = 0;
        m_methods.clear();
        m_takings = 0;
        m_daySales.clear();
        m_customers.clear();
        m_documents.clear();
        m_invoices.clear();
        m_before.clear();
        m_during.clear();
        m_stock.clear();
        m_today = QDate::currentDate();
        m_from = m_today.addDays(-1);
        QRandomGenerator random(round);
        // The order is fixed: sales need the prices, and the levels written with the documents
        // need the stock the sales took.
        seedCatalogue(random);
        seedSales(random);
        seedDocuments(random);
    }

private Q_SLOTS:
    // Lets any report through for the whole run, so the tests are about figures and not about
    // rights. cleanupTestCase takes the check off again.
    void initTestCase()
    {
        ReportUtility::setPermissionCheck([](const QString&) { return true; });
    }
    void cleanupTestCase()
    {
        ReportUtility::setPermissionCheck({});
        m_backend.reset();
    }

    // Sixteen shops, each named after its seed so that a failure tells which one to seed again.
    // The stock test uses the same rows.
    void salesFiguresMatchTheSales_data()
    {
        QTest::addColumn<quint32>("round");
        for (quint32 round = 1; round <= 16; ++round)
            QTest::addRow("shop %u", round) << round;
    }
    // Compares six reports on the same sales with the sums kept while seeding, so the reports must
    // also agree with each other. A failed comparison leaves the function at once, and the later
    // reports of that round are then not looked at.
    void salesFiguresMatchTheSales()
    {
        QFETCH(quint32, round);
        seed(round);
        ReportOptions here;
        here.siteFilter = true;

        const json::object summary = view(ReportKind::saleSummary, here);
        // Points into summary, which therefore has to be a variable of its own.
        const json::object& totals = *rv::object(summary, "totals");
        // With VAT, without tips and with refunds taken off.
        QCOMPARE(cents(rv::member(totals, "sell")), m_sales.sell);
        QCOMPARE(cents(rv::member(totals, "vat")), m_sales.vat);
        QCOMPARE(cents(rv::member(totals, "sell_excl")), m_sales.sell - m_sales.vat);
        QCOMPARE(cents(rv::member(totals, "cost")), m_sales.cost);
        QCOMPARE(cents(rv::member(totals, "discount")), m_sales.discount);
        // Profit is counted on the price without VAT.
        QCOMPARE(cents(rv::member(totals, "gp_amount")), m_sales.sell - m_sales.vat - m_sales.cost);
        // Refunds lower the takings but are not sales.
        QCOMPARE(qint64(rv::member(totals, "total_sales")->to_number<double>()), m_saleCount);

        // The audit's sales add up to the summary, each sale to what was paid less its tip.
        const json::object audit = view(ReportKind::saleAudit, here);
        qint64 auditSell = 0, auditVat = 0;
        for (const json::value& site : rv::arrayOr(audit, "sites")) {
            for (const json::value& basket : rv::arrayOr(site.get_object(), "baskets")) {
                const json::object& lineTotals = *rv::object(basket.get_object(), "basket_line_totals");
                auditSell += cents(rv::member(lineTotals, "sell"));
                auditVat += cents(rv::member(lineTotals, "vat"));
                // Each sale's VAT is its invoice's, and its lines add up to it.
                const QString number = rv::text(basket.get_object(), "document_number");
                // The invoice amounts are signed, so refunds are compared as negative figures. A
                // number that was not seeded makes at() throw.
                QCOMPARE(cents(rv::member(lineTotals, "vat")), m_invoices.at(number)[1]);
                // Rounding each line by itself would not pass. Three lines of 0.50 at 15% are 6.52
                // cents of VAT each, 21 when rounded one by one, while the invoice takes 19.57 on
                // 1.50 and says 20.
                qint64 lineVat = 0;
                for (const json::value& line : rv::arrayOr(basket.get_object(), "basket_lines"))
                    lineVat += cents(rv::member(line.get_object(), "vat"));
                QCOMPARE(lineVat, m_invoices.at(number)[1]);
                // The voided card tender is no payment.
                for (const json::value& tender : rv::arrayOr(basket.get_object(), "tenders"))
                    QVERIFY(rv::text(tender.get_object(), "title") != QLatin1String("PAX"));
                // The line amounts must add up in the same way, with the sale discount spread over
                // them.
                qint64 lines = 0;
                for (const json::value& line : rv::arrayOr(basket.get_object(), "basket_lines"))
                    lines += cents(rv::member(line.get_object(), "sell"));
                QCOMPARE(lines, cents(rv::member(lineTotals, "sell")));
            }
        }
        QCOMPARE(auditSell, m_sales.sell);
        QCOMPARE(auditVat, m_sales.vat);

        // The purchase summary's rows are the invoices, tip and all, and its total row adds them.
        const json::object purchases = view(ReportKind::customerPurchaseSummary);
        // Counts the rows seen, since loops over an empty list would pass without comparing
        // anything.
        int listed = 0;
        for (const json::value& entry : rv::arrayOr(purchases, "customers")) {
            std::array<qint64, 3> sum {0, 0, 0};
            for (const json::value& row : rv::arrayOr(entry.get_object(), "baskets")) {
                const json::object& sale = row.get_object();
                const std::array<qint64, 3> shown {
                    cents(rv::member(sale, "excl")), cents(rv::member(sale, "vat")), cents(rv::member(sale, "incl"))};
                QCOMPARE(shown, m_invoices.at(rv::text(sale, "document_number")));
                for (int i = 0; i < 3; ++i)
                    sum[size_t(i)] += shown[size_t(i)];
                ++listed;
            }
            const json::object& totals = *rv::object(entry.get_object(), "totals");
            QCOMPARE((std::array<qint64, 3> {cents(rv::member(totals, "excl")), cents(rv::member(totals, "vat")),
                         cents(rv::member(totals, "incl"))}),
                sum);
        }
        // Rows are there exactly when some sale had a customer, so a round without any does not
        // fail.
        QCOMPARE(listed > 0, !m_customers.empty());

        // The day summary: change is taken off the method it was made on, and the methods add up
        // to the day's total, the tips with it.
        const json::object daily = view(ReportKind::saleDailySummary);
        const json::object& dayTotals = *rv::object(daily, "totals");
        const json::object& methods = *rv::object(dayTotals, "tenders");
        QVERIFY(!methods.contains("Change"));
        // A voided card tender took nothing.
        QVERIFY(!methods.contains("PAX"));
        qint64 methodSum = 0;
        for (const auto& [name, amount] : m_methods) {
            // A method that is missing from the report reads as 0 and fails, unless its expected
            // net amount is 0 as well.
            QCOMPARE(cents(methods.if_contains(name.toStdString())), amount);
            methodSum += amount;
        }
        // Checks the seeding itself: what was booked by method must equal what was booked as
        // takings, before the report is held to either.
        QCOMPARE(methodSum, m_takings);
        QCOMPARE(cents(rv::member(dayTotals, "total")), m_takings);
        // Tips are in the total above but not in the sales.
        QCOMPARE(cents(rv::member(dayTotals, "sales")), m_sales.sell);
        std::map<QString, qint64> days;
        for (const auto& entry : *rv::object(daily, "days"))
            days[QString::fromUtf8(entry.key().data(), qsizetype(entry.key().size()))]
                = cents(rv::member(entry.value().get_object(), "sales"));
        // The maps are compared whole, so a day too many or too few fails as well. The sale at
        // half past midnight would show up here if days were cut at UTC midnight.
        QCOMPARE(days, m_daySales);

        // The movement summary values the sales as the sales reports do.
        const json::object movements = view(ReportKind::movementSummary, here);
        // Not const, because the lookups below use the index operator, which gives zeros for a
        // kind that the report left out.
        std::map<QString, SupplierTotals> moved = totalsByType(movements);
        QCOMPARE(moved[QStringLiteral("Sale")].excl, m_sales.sell - m_sales.vat);
        QCOMPARE(moved[QStringLiteral("Sale")].vat, m_sales.vat);

        // Top customers: sales only, what they spent less their tips.
        const json::object top = view(ReportKind::topCustomers, {}, {}, QStringLiteral("Total Amount"));
        std::map<std::string, std::pair<qint64, qint64>> ranked;
        for (const json::value& row : rv::arrayOr(top, "customers")) {
            const json::object& customer = row.get_object();
            ranked[rv::text(customer, "name").toStdString()]
                = {qint64(rv::member(customer, "sale_count")->to_number<double>()),
                    cents(rv::member(customer, "total_value"))};
        }
        // Customers who bought nothing are in neither map, and one whose sales were all refunded
        // must still be listed, with the count kept and 0 spent.
        QCOMPARE(ranked, m_customers);
    }

    void stockFiguresMatchTheDocuments_data() { salesFiguresMatchTheSales_data(); }
    // Checks documents, stock movements and stock values on the same sixteen shops. Everything
    // expected comes from move() and m_documents, filled while seeding.
    void stockFiguresMatchTheDocuments()
    {
        QFETCH(quint32, round);
        seed(round);
        ReportOptions here;
        here.siteFilter = true;

        // Movement Summary and Supplier Summary value the same processed documents from their
        // lines, to the cent; drafts and unprocessed documents are in neither.
        const json::object movements = view(ReportKind::movementSummary, here);
        std::map<QString, SupplierTotals> moved = totalsByType(movements);
        const json::object suppliers = view(ReportKind::supplierSummary, here);
        std::map<QString, SupplierTotals> documented;
        // The two reports name the same kinds differently, so the Supplier Summary's names are
        // turned into those of the Movement Summary.
        const QHash<QString, QString> kindOf {
            {"Stock Received", "Received"}, {"Supplier Return", "Return"}, {"Stock Transfer", "Transfer"}};
        for (const json::value& store : rv::arrayOr(suppliers, "movements")) {
            for (const json::value& type : rv::arrayOr(store.get_object(), "types")) {
                const json::object& totals = *rv::object(type.get_object(), "totals");
                documented[kindOf.value(rv::text(type.get_object(), "type"))]
                    = {cents(rv::member(totals, "excl")), cents(rv::member(totals, "vat"))};
            }
        }
        // Each kind has at least one processed document with a positive value in the range. A kind
        // missing from a report therefore reads as 0 and fails.
        for (const QString kind : {"Received", "Return", "Transfer"}) {
            QCOMPARE(moved[kind].excl, m_documents[kind].excl);
            QCOMPARE(moved[kind].vat, m_documents[kind].vat);
            QCOMPARE(documented[kind].excl, m_documents[kind].excl);
            QCOMPARE(documented[kind].vat, m_documents[kind].vat);
        }

        // Item Audit worked forward from the movements: the opening is what moved before the
        // range, and a range that ends today closes on the stock on hand.
        const json::object audit = view(ReportKind::itemAudit);
        int audited = 0;
        for (const json::value& category : rv::arrayOr(audit, "categories")) {
            for (const json::value& entry : rv::arrayOr(category.get_object(), "products")) {
                const json::object& row = entry.get_object();
                // The guid is rebuilt from the number in the name: "Product 3" gives "p-3".
                const std::string guid
                    = "p-" + rv::text(row, "product_name").section(QLatin1Char(' '), 1).toStdString();
                // These are quantities. cents() multiplies by 100, so both sides are compared in
                // hundredths of a unit: 40 becomes 4000.
                QCOMPARE(cents(rv::member(row, "opening_balance")), std::llround(m_before[guid] * 100));
                QCOMPARE(
                    cents(rv::member(row, "closing_balance")), std::llround((m_before[guid] + m_during[guid]) * 100));
                QCOMPARE(cents(rv::member(row, "closing_balance")), cents(rv::member(row, "onhand")));
                ++audited;
            }
        }
        // Without this an empty audit would pass.
        QVERIFY(audited > 0);

        // Low Stock lists only what this store stocks.
        const json::object low = view(ReportKind::lowStock);
        QStringList listed;
        for (const json::value& row : rv::arrayOr(low, "low_stock"))
            listed << rv::text(row.get_object(), "name");
        QStringList expectedLow;
        for (size_t p = 0; p < m_products.size(); ++p) {
            // The 5 is the warning level given to the products in seedCatalogue, and a stock of
            // exactly 5 counts as low. Product 7 has a stock of 0 and would be expected too, were
            // it not for stockedHere.
            if (m_products[p].stockedHere && m_stock[m_products[p].guid] <= 5)
                expectedLow << QStringLiteral("Product %1").arg(p);
        }
        // Sorted on both sides, since the order of the report is not what is tested here.
        listed.sort();
        expectedLow.sort();
        QCOMPARE(listed, expectedLow);

        // In Stock: the profit is made on the price without VAT; the total adds the values.
        const json::object stock = view(ReportKind::inStock, {}, QStringLiteral("false"));
        qint64 grandCost = 0, grandProfit = 0;
        double grandOnhand = 0;
        for (const json::value& category : rv::arrayOr(*rv::object(stock, "instock"), "categories")) {
            // The products are an object with the guid as key, not an array.
            for (const auto& entry : *rv::object(category.get_object(), "products")) {
                const json::object& row = entry.value().get_object();
                const QString guid = QString::fromUtf8(entry.key().data(), qsizetype(entry.key().size()));
                // Cuts the "p-" off the guid; what is left is the index into m_products.
                const Product& product = m_products[size_t(guid.mid(2).toInt())];
                const double onhand = m_stock[product.guid];
                const qint64 cost = std::llround(double(product.cost) * onhand);
                const qint64 sell = std::llround(double(product.price) * onhand);
                // VAT is taken out of the value of the whole stock and not of one unit, which
                // would round differently. Three at 11.50 and 15% are 3450, or 3000 without VAT.
                const qint64 sellExcl = std::llround(double(sell) * 100.0 / (100.0 + product.rate));
                QCOMPARE(cents(rv::member(row, "sell")), sell);
                QCOMPARE(cents(rv::member(row, "gross_profit")), sellExcl - cost);
                // No percentage exists of a value of zero. Otherwise it is rounded to two
                // decimals: a profit of 1000 on 3000 is 33.33.
                if (sellExcl != 0)
                    QCOMPARE(rv::member(row, "gross_profit_percent")->to_number<double>(),
                        std::round(double(sellExcl - cost) * 10000.0 / double(sellExcl)) / 100.0);
                grandCost += cost;
                grandProfit += sellExcl - cost;
                grandOnhand += onhand;
            }
        }
        const json::object& grand = *rv::object(stock, "totals");
        QCOMPARE(cents(rv::member(grand, "cost")), grandCost);
        QCOMPARE(cents(rv::member(grand, "gross_profit")), grandProfit);
        // The average cost over all units on hand. Ten units at 2.00 and thirty at 4.00 are 140.00
        // over 40, so 3.50. With nothing on hand there is nothing to divide by.
        if (grandOnhand != 0)
            QCOMPARE(cents(rv::member(grand, "unit_cost")), std::llround(double(grandCost) / grandOnhand));
    }

    // The printed statement says whose it is, of which business and period, and cuts no cell; the
    // workbook holds amounts as numbers with two decimals and percentages as percentages.
    void exportsReadAsTheyShould()
    {
        // One fixed shop is enough, as the subject is how the files read and not the figures for
        // many shops.
        seed(7);
        QTemporaryDir downloads;
        FakeFolders folders;
        folders.downloads = downloads.path();
        ReportUtility::setFolders(&folders);
        // The folders object is local, so the pointer to it must be withdrawn before it goes. The
        // guard is declared after it and so runs first, also when a failed check leaves the
        // function early.
        auto restore = qScopeGuard([] { ReportUtility::setFolders(nullptr); });
        ReportUtility service;
        // Exports a report as either a PDF or a workbook and returns the path it was saved to. The
        // fixed value is the cashier of the seeded baskets, and the site filter is set only for
        // the sales summary.
        const auto exported = [&](ReportKind kind, bool pdf, std::optional<QString> extra = {}) {
            ReportInputs inputs;
            inputs.cguid = QString::fromStdString(kCompany);
            inputs.sguid = QString::fromStdString(kSite);
            inputs.dateStart = reportStartText(m_from);
            inputs.dateEnd = reportEndText(m_today);
            inputs.extra = extra;
            inputs.fixedValue = QStringLiteral("u-1");
            inputs.options.pdf = pdf;
            inputs.options.excel = !pdf;
            inputs.options.siteFilter = kind == ReportKind::saleSummary;
            return awaitTask(service.fetch(kind, std::move(inputs))).savedPath;
        };

        const QString statement = exported(ReportKind::customerStatement, true, QStringLiteral("cust-1"));
        QVERIFY(!statement.isEmpty());
        // Needs pdftotext on the machine. "-layout" keeps the columns side by side as printed, and
        // "-" sends the text to standard output, where run() reads it.
        const QString text
            = run(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), statement, QStringLiteral("-")});
        for (const QString& wanted :
            {QStringLiteral("Customer Statement"), QStringLiteral("Bayside Traders"),
                QStringLiteral("Customer: cust-1"), QStringLiteral("Account: ACC-cust-1"),
                QStringLiteral("Period: %1 to %2").arg(reportStartText(m_from), reportEndText(m_today)),
                QStringLiteral("Opening Balance"), QStringLiteral("Closing Balance"), QStringLiteral("Payment Method")})
            QVERIFY2(text.contains(wanted), qPrintable(wanted + QStringLiteral(" in\n") + text));

        const QString sheet = exported(ReportKind::saleSummary, false);
        QVERIFY(!sheet.isEmpty());
        // A workbook is a zip archive of XML files, so unzip can print the sheet and the styles
        // without saving them.
        const QString cells
            = run(QStringLiteral("unzip"), {QStringLiteral("-p"), sheet, QStringLiteral("xl/worksheets/sheet1.xml")});
        const QString styles
            = run(QStringLiteral("unzip"), {QStringLiteral("-p"), sheet, QStringLiteral("xl/styles.xml")});
        QVERIFY2(styles.contains(QLatin1String("formatCode=\"0.00%\""))
                && styles.contains(QLatin1String("formatCode=\"0.00\"")),
            qPrintable(styles));
        // Row 3 is the totals': its Sell (column G) and its GP % (column I) are numbers, not texts.
        const ReportOptions here {.siteFilter = true};
        // The same report and range as the workbook, fetched as figures to compare its cells with.
        const json::object summary = view(ReportKind::saleSummary, here);
        const json::object& totals = *rv::object(summary, "totals");
        // The last value brings a cell to the scale of the report. A cell with a percentage format
        // holds a fraction, so 0.25 in the file stands for 25 in the view.
        for (const auto& [column, key, scale] :
            {std::tuple {"G", "sell", 1.0}, std::tuple {"I", "gp_percent", 100.0}}) {
            // Finds the cell by its address, such as G3. The first capture is the rest of its
            // attributes, the second its value.
            const QRegularExpression cell(
                QStringLiteral("<c r=\"%1%2\"([^>]*)><v>([^<]*)</v>").arg(QLatin1String(column)).arg(3));
            const QRegularExpressionMatch match = cell.match(cells);
            QVERIFY2(match.hasMatch(), qPrintable(cells));
            // A cell that holds text says so in its "t" attribute; a plain number needs none.
            QVERIFY2(!match.captured(1).contains(QLatin1String("t=")), qPrintable(match.captured(0)));
            QCOMPARE(std::llround(match.captured(2).toDouble() * scale * 100),
                std::llround(rv::member(totals, key)->to_number<double>() * 100));
        }
    }

    // One sale as its tax invoice states it: every sales report shows the invoice's VAT and excl,
    // whether the basket carries its figures or the stand-in has to work them out of its lines.
    void aSaleReadsAsItsInvoice_data()
    {
        QTest::addColumn<QList<QList<int>>>("lines"); // unit price in cents, quantity, VAT rate
        QTest::addColumn<int>("saleDiscount");
        QTest::addColumn<bool>("carriesFigures");
        QTest::addColumn<QString>("invoice"); // "excl vat incl", as the invoice prints them
        // Here too the VAT must come from the sum. Line by line it is 1.30, 1.43 and 40.43,
        // together 43.16, while 331.00 at 15% holds 43.17. For the halves the lines give one cent
        // too many instead.
        const QList<QList<int>> big {{1000, 1, 15}, {1100, 1, 15}, {31000, 1, 15}};
        const QList<QList<int>> halves {{50, 1, 15}, {50, 1, 15}, {50, 1, 15}};
        // The lines come to 40.00 without VAT and 28.50 + 3 * 15.50 = 75.00 at 15%. The discount
        // of 5.75 takes 2.00 and 3.75 off them, and the VAT in the remaining 71.25 is 9.29.
        const QList<QList<int>> mixed {{2850, 1, 15}, {4000, 1, 0}, {1550, 3, 15}};
        for (const bool carried : {true, false}) {
            const char* how = carried ? "stored" : "worked out";
            QTest::addRow("331.00 in three lines, %s", how) << big << 0 << carried << "287.83 43.17 331.00";
            QTest::addRow("three lines of 0.50, %s", how) << halves << 0 << carried << "1.30 0.20 1.50";
            QTest::addRow("mixed rates less 5 %% of the sale, %s", how)
                << mixed << 575 << carried << "99.96 9.29 109.25";
        }
    }
    // Builds a single sale by hand instead of calling seed(), so the members with expected sums do
    // not belong to this shop and are not used.
    void aSaleReadsAsItsInvoice()
    {
        QFETCH(QList<QList<int>>, lines);
        QFETCH(int, saleDiscount);
        QFETCH(bool, carriesFigures);
        QFETCH(QString, invoice);
        m_backend.reset();
        m_backend = std::make_unique<BackendFixture>();
        DevBackend& b = m_backend->backend();
        b.addRecord(QStringLiteral("/sites"), {{"guid", kSite}, {"cguid", kCompany}, {"name", "Main"}, {"live", 1}});
        const QStringList printed = invoice.split(QLatin1Char(' '));
        const qint64 excl = std::llround(printed[0].toDouble() * 100);
        const qint64 vat = std::llround(printed[1].toDouble() * 100);
        const qint64 incl = std::llround(printed[2].toDouble() * 100);
        json::object basket {{"guid", "sale"}, {"sguid", kSite}, {"status", 3}, {"document_number", "S-1"},
            {"incl", money(incl)}, {"tender_total", money(incl)}, {"tender_change", 0},
            {"created_at", stamp(QDate::currentDate(), QTime(9, 0))}};
        // Without these two the basket has only its incl, and the reports have to get VAT and excl
        // from the lines.
        if (carriesFigures) {
            basket["excl"] = money(excl);
            basket["vat"] = money(vat);
        }
        b.addRecord(QStringLiteral("/baskets"), basket);
        qint64 gross = 0;
        for (int i = 0; i < lines.size(); ++i) {
            const std::string product = "p-" + std::to_string(i);
            b.addRecord(QStringLiteral("/products"),
                {{"guid", product}, {"cguid", kCompany}, {"name", "Product"}, {"cost", 0.1}, {"vat", lines[i][2]},
                    {"type", 1}, {"live", 1}, {"is_physical", 1}});
            b.addRecord(QStringLiteral("/basketlines"),
                {{"guid", "sale-" + std::to_string(i)}, {"basket_guid", "sale"}, {"line_no", i + 1},
                    {"product_guid", product}, {"qty", lines[i][1]}, {"sell", money(lines[i][0])}, {"cost", 0.1},
                    {"discount", 0}, {"vat", lines[i][2]}});
            gross += qint64(lines[i][0]) * lines[i][1];
        }
        // Checks the row of test data itself: lines less discount must be what the invoice asks
        // for.
        QCOMPARE(gross - saleDiscount, incl);
        // A range of one day, set before the first view() because that reads both dates.
        m_from = QDate::currentDate();
        m_today = m_from;
        const ReportOptions here {.siteFilter = true};

        const json::object summaryReply = view(ReportKind::saleSummary, here);
        const json::object& summary = *rv::object(summaryReply, "totals");
        QCOMPARE(cents(rv::member(summary, "vat")), vat);
        QCOMPARE(cents(rv::member(summary, "sell_excl")), excl);
        QCOMPARE(cents(rv::member(summary, "sell")), incl);
        const json::object detailed = view(ReportKind::saleDetailedSummary, here);
        QCOMPARE(cents(rv::member(*rv::object(detailed, "totals"), "vat")), vat);
        const json::object audit = view(ReportKind::saleAudit, here);
        // There is one site with one sale, so the first of each is the one.
        const json::object& sale = rv::arrayOr(rv::arrayOr(audit, "sites")[0].get_object(), "baskets")[0].get_object();
        QCOMPARE(cents(rv::member(*rv::object(sale, "basket_line_totals"), "vat")), vat);
        // The lines are added up one by one, since their rounded figures must still come to the
        // invoice's.
        qint64 lineVat = 0, lineExcl = 0;
        for (const json::value& line : rv::arrayOr(sale, "basket_lines")) {
            lineVat += cents(rv::member(line.get_object(), "vat"));
            lineExcl += cents(rv::member(line.get_object(), "sell_excl"));
        }
        QCOMPARE(lineVat, vat);
        QCOMPARE(lineExcl, excl);
        const std::map<QString, SupplierTotals> moved = totalsByType(view(ReportKind::movementSummary, here));
        QCOMPARE(moved.at(QStringLiteral("Sale")).vat, vat);
        QCOMPARE(moved.at(QStringLiteral("Sale")).excl, excl);
    }

    // A customer refunded in full spent nothing: Top Customers ranks them below one who kept a
    // smaller sale.
    void aCustomerRefundedInFullRanksOnNothing()
    {
        // Again a shop of its own without seed(). The two customers' guids are their names.
        m_backend.reset();
        m_backend = std::make_unique<BackendFixture>();
        DevBackend& b = m_backend->backend();
        b.addRecord(QStringLiteral("/sites"), {{"guid", kSite}, {"cguid", kCompany}, {"name", "Main"}, {"live", 1}});
        for (const char* customer : {"Ada", "Ben"})
            b.addRecord(QStringLiteral("/communities"),
                {{"guid", customer}, {"cguid", kCompany}, {"name", customer}, {"type", 0}, {"live", 1}});
        // One basket with one line. A refund has a negative incl, which becomes a quantity of -1
        // at a positive unit price.
        const auto sale = [&](const char* guid, const char* customer, double incl, const char* original) {
            b.addRecord(QStringLiteral("/baskets"),
                {{"guid", guid}, {"sguid", kSite}, {"status", 3}, {"incl", incl}, {"community_guid", customer},
                    {"original_guid", original}, {"created_at", stamp(QDate::currentDate(), QTime(9, 0))}});
            b.addRecord(QStringLiteral("/basketlines"),
                {{"guid", std::string(guid) + "-1"}, {"basket_guid", guid}, {"qty", incl < 0 ? -1 : 1},
                    {"sell", std::abs(incl)}, {"vat", 15}});
        };
        sale("ada-sale", "Ada", 100.0, "");
        sale("ada-refund", "Ada", -100.0, "ada-sale");
        sale("ben-sale", "Ben", 50.0, "");
        m_from = QDate::currentDate();
        m_today = m_from;
        const json::object top = view(ReportKind::topCustomers, {}, {}, QStringLiteral("Total Spent"));
        QStringList ranked;
        for (const json::value& row : rv::arrayOr(top, "customers")) {
            const json::object& customer = row.get_object();
            // Puts rank, name, number of sales and amount into one text, so a single comparison
            // covers the values and the order.
            ranked << QStringLiteral("%1 %2 %3 %4")
                          .arg(rv::plain(rv::member(customer, "rank")), rv::text(customer, "name"),
                              rv::plain(rv::member(customer, "sale_count")), rv::text(customer, "total_value"));
        }
        // Ada's count stays 1, as her refund is not a sale, but her 100.00 is gone and Ben's 50.00
        // comes first.
        QCOMPARE(ranked, (QStringList {"1 Ben 1 50.00", "2 Ada 1 0.00"}));
    }

    // A filter that matches no sale gives no store card, so the screen says "No Data Found".
    void aFilterWithoutSalesGivesNoStores()
    {
        // Only product 6 is in "cat-unsold", and seedSales does not draw it, so the empty answer
        // does not hang on the chosen round.
        seed(3);
        ReportOptions unsold;
        unsold.categoryGuid = QStringLiteral("cat-unsold");
        QVERIFY(rv::arrayOr(view(ReportKind::saleDetailedSummary, unsold), "sites").empty());
        // The counter-check: a filter that emptied the report for any category would pass the
        // first check but not this one.
        ReportOptions sold;
        sold.categoryGuid = QStringLiteral("cat-a");
        QVERIFY(!rv::arrayOr(view(ReportKind::saleDetailedSummary, sold), "sites").empty());
    }
};

// The class with Q_OBJECT is defined in this source file and not in a header, so the generated moc
// code has to be included here, after the class.
QTEST_MAIN(TestReportFigures)
#include "test_report_figures.moc"
