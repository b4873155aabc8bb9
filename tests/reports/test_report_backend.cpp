// The stand-in's stock and customer reports over many random stores: whatever was received,
// returned, counted and sold, each product's audit runs from its opening balance through its
// movements to its closing balance, the closing balance is the stock on hand, the In Stock totals
// are the sums of their rows, and a statement's closing balance is its opening plus its entries.

#include "flows/reports/report_utility.h"
#include "flows/reports/report_values.h"
#include "report_endpoints.h"
#include "support/backend_fixture.h"
#include "support/fake_platform.h"

#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>
#include <boost/json.hpp>

#include <cmath>

namespace json = boost::json;
namespace rv = report_values;

namespace {

// seed() files its records under these two guids and view() asks for them by default, so the two
// must stay in step.
const std::string kCompany = "co-1";
const std::string kSite = "site-1";

// Turns a JSON number into whole hundredths, so that sums compare exactly instead of as drifting
// doubles: 2.5 gives 250. A null pointer or a value that is not a number gives 0.
qint64 cents(const json::value* value)
{
    return value && value->is_number() ? std::llround(value->to_number<double>() * 100.0) : 0;
}

// The same for figures the reports send as text: "-2.00" gives -200. A JSON number gives 0 here,
// so the helper has to match the field's type: an audit's closing balance and movement quantities
// are text, its opening balance and stock on hand are numbers.
qint64 centsOfText(const json::value* value)
{
    return value && value->is_string() ? std::llround(rv::plain(value).toDouble() * 100.0) : 0;
}

// Writes a timestamp that many minutes after 08:00: minute 7 gives 08:07:00 on the given day.
// QTime wraps at midnight without changing the date, so minutes from 0 to 959 keep their order
// within the day.
std::string at(const QDate& day, int minute)
{
    return (day.toString(QStringLiteral("yyyy-MM-dd"))
        + QTime(8, 0).addSecs(minute * 60).toString(QStringLiteral(" HH:mm:ss")))
        .toStdString();
}

} // namespace

// Each test puts a new backend in m_backend, fills it with records or writes, then reads reports
// back through view(), which takes the client's own route. The first tests check figures against
// sums worked out here; the last two compare a backend that has lived through many writes with one
// just loaded from a copy of its data file.
class TestReportBackend : public QObject
{
    Q_OBJECT

private:
    // Tests reset this before assigning the next fixture. Assigning alone would build the new
    // fixture first and destroy the old one afterwards, and the old one's teardown would then
    // clear the address the new one had just set.
    std::unique_ptr<BackendFixture> m_backend;

    // Fetches a report as the client does and waits for the task to end. A reply without a view
    // comes back as an empty object, so a failed fetch shows up as missing fields and not as an
    // error of its own.
    json::object view(ReportKind kind, const QString& start, const QString& end, ReportOptions options = {},
        QString fixed = {}, std::optional<QString> extra = {}, QString company = QString::fromStdString(kCompany),
        QString site = QString::fromStdString(kSite))
    {
        ReportInputs inputs;
        inputs.cguid = company;
        inputs.sguid = site;
        inputs.dateStart = start;
        inputs.dateEnd = end;
        inputs.fixedValue = fixed;
        inputs.extra = extra;
        inputs.options = options;
        ReportUtility service;
        ReportReply reply = awaitTask(service.fetch(kind, std::move(inputs)));
        return reply.view ? *reply.view : json::object();
    }

    // A store with `products` products, stock received, returned, counted and sold on random
    // days of the last two weeks, and a customer's account sales and payments.
    void seed(QRandomGenerator& random, int products)
    {
        // The documents depend on the generator's draws and on today's date alone, so the same
        // generator seed gives the same store when run again on the same day. Adding, removing or
        // reordering a draw changes everything drawn after it.
        DevBackend& b = m_backend->backend();
        b.addRecord(QStringLiteral("/sites"), {{"guid", kSite}, {"cguid", kCompany}, {"name", "Main"}, {"live", 1}});
        b.addRecord(
            QStringLiteral("/categories"), {{"guid", "cat-a"}, {"cguid", kCompany}, {"name", "A"}, {"live", 1}});
        b.addRecord(QStringLiteral("/communities"),
            {{"guid", "cust"}, {"cguid", kCompany}, {"name", "Kim"}, {"type", 0}, {"live", 1}});
        const QDate today = QDate::currentDate();
        // Counts across all products, not per product, so document guids stay unique: six products
        // with eight movements each use d-1 to d-48.
        int document = 0;
        for (int p = 0; p < products; ++p) {
            const std::string guid = "p-" + std::to_string(p);
            // Odd products go to cat-a and even ones to "none", so both kinds of category appear
            // in the reports. Product 3 costs 4.0 and sells at 5.5; the margin is 1.5 for every
            // product.
            b.addRecord(QStringLiteral("/products"),
                {{"guid", guid}, {"cguid", kCompany}, {"name", "Product " + std::to_string(p)},
                    {"sku", "S" + std::to_string(p)}, {"category_id", p % 2 ? "cat-a" : "none"}, {"cost", 1.0 + p},
                    {"sell", 2.5 + p}, {"type", 1}, {"live", 1}, {"is_physical", 1}});
            // The stock on hand is what the product's movements leave.
            int stock = 0;
            // The movement's number is also its minute, so two movements of one product on the
            // same day still have different times.
            for (int m = 0; m < 8; ++m) {
                // The upper bound of bounded() is excluded, so a day lies between 13 days ago and
                // today. Nothing is dated after today, which the closing balance check in
                // balancesAndTotalsHold() relies on.
                const QDate day = today.addDays(-int(random.bounded(0, 14)));
                const std::string id = "d-" + std::to_string(++document);
                // Draws 0 to 5: two values make a supplier document, one a stock count and the
                // remaining three a sale, so about half of the movements are sales.
                switch (random.bounded(0, 6)) {
                case 0:
                case 1: {
                    // Type 2 brings stock in and type 3 takes it out. The quantity on the line is
                    // positive for both, from 1 to 11, and the sign comes from the type when the
                    // running stock is adjusted below.
                    const int type = random.bounded(0, 2) ? 2 : 3;
                    const int qty = random.bounded(1, 12);
                    b.addRecord(QStringLiteral("/supplierorder"),
                        {{"guid", id}, {"sguid", kSite}, {"type", type}, {"status", 1}, {"excl", 10.0}, {"vat", 1.5},
                            {"created_at", at(day, m)}});
                    // Cost and VAT are for the whole line, not per unit: product 2 with a quantity
                    // of 4 has a cost of 12 and VAT of 1.8. The movement guid marks the line as
                    // processed; without it the document would move no stock in the reports, and
                    // the stock counted here would not match.
                    b.addRecord(QStringLiteral("/supplierorderlines"),
                        {{"guid", id + "-l"}, {"order_guid", id}, {"product_guid", guid}, {"qty", qty},
                            {"cost", (1.0 + p) * qty}, {"vat", 0.15 * (1.0 + p) * qty}, {"movementguid", id + "-m"}});
                    stock += type == 2 ? qty : -qty;
                    break;
                }
                case 2: {
                    // Gives -3 to 3, so a count may find less, more or exactly what was expected.
                    const int difference = random.bounded(-3, 4);
                    b.addRecord(QStringLiteral("/stocktake"),
                        {{"guid", id}, {"sguid", kSite}, {"status", 1}, {"created_at", at(day, m)},
                            {"updated_at", at(day, m)}});
                    b.addRecord(QStringLiteral("/stocktakelines"),
                        {{"guid", id + "-l"}, {"stocktakeguid", id}, {"pguid", guid}, {"difference", difference}});
                    stock += difference;
                    break;
                }
                default: {
                    // An account sale names the customer on the basket and carries an "Account"
                    // tender of category 2; a cash sale has neither. The basket and the tender
                    // must agree on this flag, as the customer reports are checked on the same
                    // data.
                    const bool account = random.bounded(0, 2) == 1;
                    const double sell = 2.5 + p;
                    const int qty = random.bounded(1, 4);
                    // Nothing stops a sale at zero, so the stock may go negative, and the reports
                    // have to balance there too.
                    stock -= qty;
                    b.addRecord(QStringLiteral("/baskets"),
                        {{"guid", id}, {"sguid", kSite}, {"status", 3},
                            {"document_number", "S-" + std::to_string(document)}, {"incl", sell * qty},
                            {"community_guid", account ? "cust" : ""}, {"created_at", at(day, m)}});
                    b.addRecord(QStringLiteral("/basketlines"),
                        {{"guid", id + "-l"}, {"basket_guid", id}, {"product_guid", guid}, {"qty", qty}, {"sell", sell},
                            {"cost", 1.0 + p}, {"vat", 15}});
                    // The tender pays the basket in full, its amount being the same product of
                    // price and quantity as the basket's total: product 1 sold three times gives
                    // 10.5 in both.
                    b.addRecord(QStringLiteral("/tenders"),
                        {{"guid", id + "-t"}, {"sguid", kSite}, {"basket_guid", id},
                            {"title", account ? "Account" : "Cash"}, {"category", account ? "2" : "0"},
                            {"amount", sell * qty}});
                    // About half of the account sales are followed, a minute later, by a payment
                    // of 1 to 19 under status 5. The payment has no lines and leaves the running
                    // stock alone. For a cash sale the condition stops at its first half and draws
                    // nothing.
                    if (account && random.bounded(0, 2)) {
                        b.addRecord(QStringLiteral("/baskets"),
                            {{"guid", id + "-pay"}, {"sguid", kSite}, {"status", 5},
                                {"incl", double(random.bounded(1, 20))}, {"community_guid", "cust"},
                                {"created_at", at(day, m + 1)}});
                    }
                }
                }
            }
            // Written after the loop, when the running stock is final. This record is what the
            // audit's closing balance and the In Stock rows are measured against, so a movement
            // added above must also adjust the running stock.
            b.addRecord(QStringLiteral("/onhand"),
                {{"sguid", kSite}, {"pguid", guid}, {"onhand", double(stock)}, {"cost", 1.0 + p}, {"sell", 2.5 + p}});
        }
    }

private Q_SLOTS:
    void initTestCase()
    {
        // The check is static and so holds for every ReportUtility that view() creates. Granting
        // everything keeps user permissions out of these tests.
        ReportUtility::setPermissionCheck([](const QString&) { return true; });
    }
    void cleanupTestCase()
    {
        // Takes the permissive check away again, then ends the backend that the last test left
        // running.
        ReportUtility::setPermissionCheck({});
        m_backend.reset();
    }

    // The demo's stock is what its products opened with: after an espresso sold at the first site,
    // its Item Audit opens on the demo's level and closes on the stock on hand there.
    void theDemosAuditMeetsItsStock()
    {
        m_backend.reset();
        m_backend = std::make_unique<BackendFixture>();
        DevBackend& b = m_backend->backend();
        b.seedDemo();
        // Reads the level from the stored records and not from a report, so the audit below is
        // checked against an independent figure.
        const auto levelOf = [&](const char* site, const char* product) {
            for (const auto& record : b.records(QStringLiteral("/onhand"))) {
                if (rv::plain(record.if_contains("sguid")) == QLatin1String(site)
                    && rv::plain(record.if_contains("pguid")) == QLatin1String(product))
                    return rv::plain(record.if_contains("onhand")).toDouble();
            }
            // No such record gives -1, which the check that the opening level is above zero turns
            // into a failure.
            return -1.0;
        };
        const double opened = levelOf("demo-site-0001", "demo-product-espresso");
        QVERIFY(opened > 0);
        // Each entry is a path, a line break and a form body, split apart below. The line is
        // posted ahead of its basket, so when the basket arrives as completed (status 3) its line
        // is already held and the sale is whole.
        for (const QByteArray& write :
            {QByteArray("/basketlines\nguid=audit-line&basket_guid=audit-sale&line_no=1&product_guid=demo-product-"
                        "espresso&qty=1.0&sell=25.0&cost=8.5&vat=15"),
                QByteArray("/baskets\nguid=audit-sale&sguid=demo-site-0001&status=3&incl=25.0&excl=21.74&vat=3.26")}) {
            const QList<QByteArray> parts = write.split('\n');
            QNetworkRequest request(QUrl(b.baseUrl() + QString::fromLatin1(parts[0])));
            request.setHeader(QNetworkRequest::ContentTypeHeader, "application/x-www-form-urlencoded");
            QNetworkReply* reply = networkAccessManager().post(request, parts[1]);
            QSignalSpy finished(reply, &QNetworkReply::finished);
            // The spy hears only what is emitted after it was made, so a reply that has already
            // finished is tested for first; waiting for its signal would run into the five
            // seconds.
            QVERIFY(reply->isFinished() || finished.wait(5000));
            QCOMPARE(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 201);
            reply->deleteLater();
        }
        QCOMPARE(levelOf("demo-site-0001", "demo-product-espresso"), opened - 1);

        // Read after the writes, and the range starts a day earlier, so a sale posted just before
        // midnight is still inside the range.
        const QDate today = QDate::currentDate();
        for (const char* site : {"demo-site-0001", "demo-site-0002"}) {
            const json::object audit = view(ReportKind::itemAudit, reportStartText(today.addDays(-1)),
                reportEndText(today), {}, {}, {}, QStringLiteral("demo-company-0001"), QString::fromLatin1(site));
            QStringList listed;
            for (const json::value& category : rv::arrayOr(audit, "categories")) {
                for (const json::value& product : rv::arrayOr(category.get_object(), "products")) {
                    const json::object& row = product.get_object();
                    listed << rv::plain(row.if_contains("product_name"));
                    // The audit has to open on the level from before the sale, though no stored
                    // movement accounts for that level. Were the demo level 20, the opening would
                    // be 2000, the closing 1900, and the stock on hand 1900 as well.
                    QCOMPARE(cents(rv::member(row, "opening_balance")), std::llround(opened * 100));
                    QCOMPARE(centsOfText(rv::member(row, "closing_balance")), cents(rv::member(row, "onhand")));
                    QCOMPARE(centsOfText(rv::member(row, "closing_balance")), std::llround((opened - 1) * 100));
                }
            }
            // A product without a movement in the range is left out of the audit, so the second
            // site, where nothing was sold, lists nothing, and the first lists the espresso alone.
            QCOMPARE(listed,
                QLatin1String(site) == QLatin1String("demo-site-0001") ? QStringList {"Espresso"} : QStringList {});
        }
    }

    void balancesAndTotalsHold()
    {
        // The round's number seeds the generator, so a round that fails can be repeated by itself,
        // as long as it runs on the same day: the documents are dated back from today.
        for (quint32 round = 1; round <= 12; ++round) {
            // A new stand-in each round (the old one goes first: it clears the address when it goes).
            m_backend.reset();
            m_backend = std::make_unique<BackendFixture>();
            QRandomGenerator random(round);
            seed(random, 6);
            const QDate today = QDate::currentDate();
            // The range starts up to 13 days ago and ends up to 9 days after its start, so some
            // ranges stop before today and others run past it: a start two days ago plus five ends
            // three days ahead.
            const QDate from = today.addDays(-int(random.bounded(0, 14)));
            const QDate to = from.addDays(int(random.bounded(0, 10)));
            const QString start = reportStartText(from);
            const QString end = reportEndText(to);

            // Item Audit: opening + movements = closing; a range that reaches today closes on the stock.
            const json::object audit = view(ReportKind::itemAudit, start, end);
            for (const json::value& category : rv::arrayOr(audit, "categories")) {
                for (const json::value& product : rv::arrayOr(category.get_object(), "products")) {
                    const json::object& row = product.get_object();
                    // With an opening of 3 and movements of "5.00" and "-2.00" the sum runs 300,
                    // 800, 600, and the closing text must read "6.00".
                    qint64 sum = cents(rv::member(row, "opening_balance"));
                    for (const json::value& movement : rv::arrayOr(row, "movements"))
                        sum += centsOfText(rv::member(movement.get_object(), "qty"));
                    QCOMPARE(sum, centsOfText(rv::member(row, "closing_balance")));
                    // In a range that ends earlier, movements made after its end separate the
                    // closing balance from today's stock, so the two can be compared only when the
                    // range takes in today.
                    if (to >= today)
                        QCOMPARE(centsOfText(rv::member(row, "closing_balance")), cents(rv::member(row, "onhand")));
                }
            }

            // In Stock: each category's totals and the grand totals are the sums of the rows.
            const json::object stock = view(ReportKind::inStock, start, end, {}, QStringLiteral("false"));
            // These add up the rows across categories, so the grand totals are checked against the
            // rows themselves and not merely against the category totals.
            qint64 grandCost = 0;
            qint64 grandSell = 0;
            int rows = 0;
            for (const json::value& category : rv::arrayOr(*rv::object(stock, "instock"), "categories")) {
                qint64 cost = 0;
                qint64 sell = 0;
                // Products form a JSON object here, not an array as in the Item Audit, so each
                // entry is a key with its row as the value.
                for (const auto& entry : *rv::object(category.get_object(), "products")) {
                    cost += cents(rv::member(entry.value().get_object(), "cost"));
                    sell += cents(rv::member(entry.value().get_object(), "sell"));
                    ++rows;
                }
                const json::object& totals = *rv::object(category.get_object(), "totals");
                QCOMPARE(cents(rv::member(totals, "cost")), cost);
                QCOMPARE(cents(rv::member(totals, "sell")), sell);
                // Gross profit is held to the difference of the two row sums: rows worth 900 at
                // sell and 600 at cost must show 300.
                QCOMPARE(cents(rv::member(totals, "gross_profit")), sell - cost);
                grandCost += cost;
                grandSell += sell;
            }
            // The sums above would still agree with each other if a row were dropped from both the
            // list and its totals, so the count is checked separately. All six products must be
            // there, including one whose stock came out at zero.
            QCOMPARE(rows, 6);
            // The grand totals sit at the top of the report, beside "instock" and not inside it.
            QCOMPARE(cents(rv::member(*rv::object(stock, "totals"), "cost")), grandCost);
            QCOMPARE(cents(rv::member(*rv::object(stock, "totals"), "sell")), grandSell);

            // A statement closes on its opening plus its entries, and the balance of the range's
            // end is that closing.
            const json::object statement
                = view(ReportKind::customerStatement, start, end, {}, QStringLiteral("u-1"), QStringLiteral("cust"));
            // Amounts carry their own sign, so sales on account and payments are simply added. The
            // last value passed to view() is the guid of the customer that seed() made.
            qint64 running = cents(rv::member(statement, "opening_balance"));
            for (const json::value& entry : rv::arrayOr(statement, "transactions"))
                running += cents(rv::member(entry.get_object(), "amount"));
            QCOMPARE(running, cents(rv::member(statement, "closing_balance")));
            const json::object balances = view(ReportKind::customerBalances, start, end);
            // seed() makes one customer, so the first row is that customer's. The balances are
            // asked for the same range; a different end date could give a different balance.
            QCOMPARE(cents(rv::member(rv::objectAt(rv::arrayOr(balances, "customers"), 0), "balance")), running);
        }
    }

    // A composite moves its components' stock, not its own; a document moves stock once its
    // processing stamped its lines, never for being completed alone; a transfer leaves the sending
    // site for the receiving one.
    void stockMovesAsDocumentsAndSalesMoveIt()
    {
        m_backend.reset();
        m_backend = std::make_unique<BackendFixture>();
        DevBackend& b = m_backend->backend();
        b.addRecord(QStringLiteral("/sites"), {{"guid", kSite}, {"cguid", kCompany}, {"name", "Main"}, {"live", 1}});
        b.addRecord(
            QStringLiteral("/sites"), {{"guid", "site-2"}, {"cguid", kCompany}, {"name", "Other"}, {"live", 1}});
        // Both products get the same level and use their guid as their name, so the audit's rows
        // can be looked up as "combo" and "bun" below.
        for (const char* guid : {"combo", "bun"}) {
            b.addRecord(QStringLiteral("/products"),
                {{"guid", guid}, {"cguid", kCompany}, {"name", guid}, {"cost", 1.0}, {"sell", 2.0}, {"type", 1},
                    {"live", 1}, {"is_physical", 1}});
            b.addRecord(QStringLiteral("/onhand"), {{"sguid", kSite}, {"pguid", guid}, {"onhand", 20.0}});
        }
        const QDate today = QDate::currentDate();
        b.addRecord(QStringLiteral("/baskets"),
            {{"guid", "sale"}, {"sguid", kSite}, {"status", 3}, {"incl", 2.0}, {"created_at", at(today, 1)}});
        // The sale has two lines: the composite, which carries the price, and below it two buns at
        // no price, tied to the composite's line by parent_guid. That link is what marks the buns
        // as its components.
        b.addRecord(QStringLiteral("/basketlines"),
            {{"guid", "sale-combo"}, {"basket_guid", "sale"}, {"product_guid", "combo"}, {"qty", 1}, {"sell", 2.0}});
        b.addRecord(QStringLiteral("/basketlines"),
            {{"guid", "sale-bun"}, {"basket_guid", "sale"}, {"product_guid", "bun"}, {"qty", 2}, {"sell", 0.0},
                {"parent_guid", "sale-combo"}});
        // Adds a document with a single line for the bun. The movement argument is the stamp that
        // processing leaves on a line, given separately from the status so that the two can be
        // combined freely; the two locations matter for a transfer alone.
        const auto document = [&](const std::string& guid, int type, int status, const char* movement, double qty,
                                  const std::string& from = {}, const std::string& to = {}) {
            b.addRecord(QStringLiteral("/supplierorder"),
                {{"guid", guid}, {"sguid", kSite}, {"type", type}, {"status", status}, {"sending_location_guid", from},
                    {"receiving_location_guid", to}, {"created_at", at(today, 2)}});
            b.addRecord(QStringLiteral("/supplierorderlines"),
                {{"guid", guid + "-l"}, {"order_guid", guid}, {"product_guid", "bun"}, {"qty", qty}, {"cost", 1.0},
                    {"movementguid", movement}});
        };
        // The quantities 5, 7, 11 and 3 all differ, so the audit shows which document was counted.
        // The first has a stamp but status 0 and must count; the third has status 1 but no stamp
        // and must not.
        document("processed", 2, 0, "m-1", 5);
        document("draft", 2, 0, "", 7);
        document("completed", 2, 1, "", 11);
        document("transfer", 4, 1, "m-2", 3, kSite, "site-2");

        const QString start = reportStartText(today);
        const QString end = reportEndText(today);
        // Maps a product's name to its movements in the order the audit gives them, each as its
        // type and quantity, such as "Sale -2.00".
        QHash<QString, QStringList> moves;
        const json::object audit = view(ReportKind::itemAudit, start, end);
        for (const json::value& category : rv::arrayOr(audit, "categories")) {
            for (const json::value& product : rv::arrayOr(category.get_object(), "products")) {
                QStringList kinds;
                for (const json::value& movement : rv::arrayOr(product.get_object(), "movements"))
                    kinds << rv::text(movement.get_object(), "type") + QLatin1Char(' ')
                            + rv::plain(rv::member(movement.get_object(), "qty"));
                moves.insert(rv::text(product.get_object(), "product_name"), kinds);
            }
        }
        // A name that was not inserted also gives an empty list, so this holds whether the audit
        // leaves the composite out or lists it without movements.
        QVERIFY(moves.value(QStringLiteral("combo")).isEmpty());
        // The order counts too: the sale at 08:01 comes before the documents at 08:02. The 7 and
        // the 11 are absent, and the transfer appears at the sending site as a loss of 3.
        QCOMPARE(moves.value(QStringLiteral("bun")), (QStringList {"Sale -2.00", "Received 5.00", "Transfer -3.00"}));
    }

    // A receipt drafted two days ago (completed since) and processed today moved its stock today: the Item Audit and
    // the Movement Summary show it today and not on the day it was drafted.
    void aDocumentIsDatedWhenProcessed()
    {
        m_backend.reset();
        m_backend = std::make_unique<BackendFixture>();
        DevBackend& b = m_backend->backend();
        b.addRecord(QStringLiteral("/sites"), {{"guid", kSite}, {"cguid", kCompany}, {"name", "Main"}, {"live", 1}});
        b.addRecord(QStringLiteral("/products"),
            {{"guid", "bun"}, {"cguid", kCompany}, {"name", "Bun"}, {"cost", 1.0}, {"sell", 2.0}, {"type", 1},
                {"live", 1}, {"is_physical", 1}});
        b.addRecord(QStringLiteral("/onhand"), {{"sguid", kSite}, {"pguid", "bun"}, {"onhand", 0.0}});
        const QDate today = QDate::currentDate();
        const QDate drafted = today.addDays(-2);
        // The status is already 1, yet the line below has no movement guid, so up to the request
        // to /process-order the receipt has moved nothing.
        b.addRecord(QStringLiteral("/supplierorder"),
            {{"guid", "receipt"}, {"sguid", kSite}, {"type", 2}, {"status", 1}, {"excl", 10.0}, {"vat", 1.5},
                {"created_at", at(drafted, 0)}});
        // The cost is for the line as a whole: four buns for 10.0, equal to the document's amount
        // before VAT.
        b.addRecord(QStringLiteral("/supplierorderlines"),
            {{"guid", "receipt-l"}, {"order_guid", "receipt"}, {"line_no", 1}, {"product_guid", "bun"}, {"qty", 4},
                {"cost", 10.0}, {"sell", 2.5}, {"vat", 1.5}});
        QNetworkRequest request(QUrl(b.baseUrl() + QStringLiteral("/process-order")));
        request.setHeader(QNetworkRequest::ContentTypeHeader, "application/x-www-form-urlencoded");
        QNetworkReply* reply = networkAccessManager().post(request, QByteArray("guid=receipt"));
        QSignalSpy finished(reply, &QNetworkReply::finished);
        QVERIFY(reply->isFinished() || finished.wait(5000));
        // Processing answers 200, unlike the posts that create a record and answer 201.
        QCOMPARE(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200);
        reply->deleteLater();

        // Asks both reports for a single day and returns what each shows: the audit's movements as
        // a date and a type, and the summary's total before VAT for "Received" in cents. Taking
        // both from one call keeps them on the same day.
        const auto received = [&](const QDate& day) {
            QStringList audited;
            const json::object audit = view(ReportKind::itemAudit, reportStartText(day), reportEndText(day));
            for (const json::value& category : rv::arrayOr(audit, "categories")) {
                for (const json::value& product : rv::arrayOr(category.get_object(), "products")) {
                    for (const json::value& movement : rv::arrayOr(product.get_object(), "movements"))
                        audited << rv::text(movement.get_object(), "date").left(10) + QLatin1Char(' ')
                                + rv::text(movement.get_object(), "type");
                }
            }
            const json::object summary = view(ReportKind::movementSummary, reportStartText(day), reportEndText(day),
                ReportOptions {.siteFilter = true});
            qint64 excl = 0;
            for (const json::value& kind : rv::arrayOr(summary, "movements")) {
                if (rv::text(kind.get_object(), "type") == QLatin1String("Received"))
                    excl += cents(rv::member(*rv::object(kind.get_object(), "totals"), "excl"));
            }
            return std::pair {audited, excl};
        };
        const QString todayText = today.toString(QStringLiteral("yyyy-MM-dd"));
        // The receipt's 10.0 before VAT is 1000 cents. The qint64 gives this pair the same type as
        // the one the lambda returns.
        QCOMPARE(received(today), (std::pair {QStringList {todayText + QStringLiteral(" Received")}, qint64(1000)}));
        QCOMPARE(received(drafted), (std::pair {QStringList {}, qint64(0)}));

        // The Supplier Summary lists a document under its own date, the one its editor gave it.
        const auto listed = [&](const QDate& day) {
            // Walks stores, then document types, then orders, and keeps the first ten characters
            // of each timestamp, which are its date.
            QStringList dates;
            const json::object summary = view(ReportKind::supplierSummary, reportStartText(day), reportEndText(day),
                ReportOptions {.siteFilter = true});
            for (const json::value& store : rv::arrayOr(summary, "movements")) {
                for (const json::value& kind : rv::arrayOr(store.get_object(), "types")) {
                    for (const json::value& order : rv::arrayOr(kind.get_object(), "orders"))
                        dates << rv::text(order.get_object(), "created_at").left(10);
                }
            }
            return dates;
        };
        // The reverse of the two checks above: the same receipt is found on the day it was drafted
        // and is absent on the day it was processed.
        QCOMPARE(listed(drafted), QStringList {drafted.toString(QStringLiteral("yyyy-MM-dd"))});
        QCOMPARE(listed(today), QStringList {});
    }

    // The stand-in keeps what it works out from its records (levels, products in order, sales
    // with their figures) between reports. After every kind of write, in a random order, each
    // report it answers through the client is the one a freshly started stand-in works out from
    // the same records.
    void keptReportsFollowEveryWrite()
    {
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        // With a data file the backend's records reach the disk, which is what lets another
        // backend be started from the same state after each step.
        const QString dataFile = folder.filePath(QStringLiteral("backend.json"));
        m_backend.reset();
        m_backend = std::make_unique<BackendFixture>(dataFile);
        // A fixed seed, so the same sequence of writes comes back on each run.
        QRandomGenerator random(56);
        seed(random, 6);
        DevBackend& b = m_backend->backend();
        // seed() gives levels to the first site alone, so writes to this one also meet products it
        // holds no level for yet.
        b.addRecord(
            QStringLiteral("/sites"), {{"guid", "site-2"}, {"cguid", kCompany}, {"name", "Second"}, {"live", 1}});

        const QDate today = QDate::currentDate();
        // Thirteen days back is the oldest day seed() can draw, so the range covers every document
        // from there up to today.
        const QString start = reportStartText(today.addDays(-13));
        const QString end = reportEndText(today);
        // One report to ask for. The same four values go to both backends: through view() for the
        // one kept running, and through a request built by hand for the fresh one.
        struct Asked
        {
            ReportKind kind;
            ReportOptions options;
            QString fixed;
            std::optional<QString> extra;
        };
        ReportOptions allSites;
        allSites.siteFilter = false;
        ReportOptions oneSite;
        oneSite.siteFilter = true;
        ReportOptions oneCategory;
        oneCategory.categoryGuid = QStringLiteral("cat-a");
        ReportOptions oneProduct;
        oneProduct.productGuid = QStringLiteral("p-1");
        // Fifteen requests, each asked at two sites after each of the 32 steps, which makes 960
        // comparisons. A report added here is compared in the same way without further code.
        const std::vector<Asked> asked {{ReportKind::inStock, {}, QStringLiteral("true"), {}},
            {ReportKind::inStock, {}, QStringLiteral("false"), {}},
            {ReportKind::inStock, oneCategory, QStringLiteral("false"), {}},
            {ReportKind::inStock, oneProduct, QStringLiteral("false"), {}}, {ReportKind::lowStock, {}, {}, {}},
            {ReportKind::itemAudit, {}, {}, {}}, {ReportKind::movementSummary, allSites, {}, {}},
            {ReportKind::saleSummary, allSites, {}, {}}, {ReportKind::saleSummary, oneSite, {}, {}},
            {ReportKind::saleDetailedSummary, oneSite, {}, {}}, {ReportKind::saleDailySummary, {}, {}, {}},
            {ReportKind::saleAudit, oneSite, {}, {}},
            {ReportKind::topProducts, {}, {}, QStringLiteral("Total Quantity")},
            {ReportKind::topCustomers, {}, {}, QStringLiteral("Total Amount")},
            {ReportKind::customerBalances, {}, {}, {}}};

        // Sends a write over HTTP and waits until it is answered, so the reports asked afterwards
        // come after it. A custom request is used because the verb may be PATCH. A failed check in
        // here leaves this lambda alone, not the test, which is why the test looks for a failure
        // after the switch.
        const auto post = [&](const char* verb, const QString& path, const FormFields& form) {
            QNetworkRequest request(QUrl(b.baseUrl() + path));
            request.setHeader(QNetworkRequest::ContentTypeHeader, "application/x-www-form-urlencoded");
            QNetworkReply* reply = networkAccessManager().sendCustomRequest(request, verb, encodeForm(form));
            QSignalSpy finished(reply, &QNetworkReply::finished);
            QVERIFY(reply->isFinished() || finished.wait(5000));
            const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
            QVERIFY2(status >= 200 && status < 300, qPrintable(path + QStringLiteral(": %1").arg(status)));
            reply->deleteLater();
        };
        const auto text = [](auto number) { return QString::number(number); };
        // Numbers the products made during the run. They are named new-1, new-2 and so on, apart
        // from p-0 to p-5, so later steps do not change them.
        int made = 0;
        for (int step = 0; step < 32; ++step) {
            // The product and the site are drawn before the case is known, so they use up draws
            // even in steps that need neither. Two steps in three go to the first site.
            const QString product = QStringLiteral("p-%1").arg(random.bounded(0, 6));
            const QString site = random.bounded(0, 3) ? QString::fromStdString(kSite) : QStringLiteral("site-2");
            // Draws 0 to 6. Cases 0 to 5 are listed, out of order, and the default takes the 6, so
            // each kind of write is equally likely.
            switch (random.bounded(0, 7)) {
            case 0: {
                // A product made with a quantity at a store: its level opens the audit.
                const QString guid = QStringLiteral("new-%1").arg(++made);
                // The first product made costs 1.25, sells at 3.5 and goes to cat-a; the second
                // costs 2.5, sells at 7 and goes to "none". The level that follows repeats the
                // same prices.
                post("POST", QStringLiteral("/products"),
                    {{"guid", guid}, {"cguid", QString::fromStdString(kCompany)},
                        {"name", QStringLiteral("New %1").arg(made)}, {"sku", QStringLiteral("N%1").arg(made)},
                        {"category_id", made % 2 ? "cat-a" : "none"}, {"cost", text(1.25 * made)},
                        {"sell", text(3.5 * made)}, {"vat", "15"}, {"type", "1"}, {"live", "1"}, {"is_physical", "1"},
                        {"low_stock_warning_amount", "5"}});
                post("POST", QStringLiteral("/onhand"),
                    {{"sguid", site}, {"pguid", guid}, {"onhand", text(random.bounded(0, 9))},
                        {"cost", text(1.25 * made)}, {"sell", text(3.5 * made)}});
                break;
            }
            case 1:
                // A rename moves the product in every list sorted by name.
                post("PATCH", QStringLiteral("/products"),
                    {{"guid", product}, {"name", QStringLiteral("Renamed %1").arg(random.bounded(0, 100))},
                        {"sell", text(2.0 + random.bounded(0, 20))}});
                break;
            // Levels run from -3 to 11, so the reports also meet stock at zero and below. The
            // price sent along is 0 about half of the time and otherwise between 4.5 and 8.5.
            case 2:
                // A till sets a level over the one held (the product may have none at the store yet).
                post("POST", QStringLiteral("/onhand"),
                    {{"sguid", site}, {"pguid", product}, {"onhand", text(random.bounded(-3, 12))},
                        {"sell", text(random.bounded(0, 2) ? 0.0 : 4.5 + random.bounded(0, 5))}});
                break;
            // "Same" stands twice among the four names, so about half of these writes use it and
            // ties between products do come up.
            case 4: {
                // A product moved to the other category under a name another may share: its place
                // in the order moves, ties go by the list's order, and the category filter follows.
                const char* names[] = {"Same", "Same", "Apple", "Zulu"};
                post("PATCH", QStringLiteral("/products"),
                    {{"guid", product}, {"name", QString::fromLatin1(names[random.bounded(0, 4)])},
                        {"category_id", random.bounded(0, 2) ? "cat-a" : "none"}});
                break;
            }
            case 5:
                // Its prices, VAT and whether it is sold change its figures at every store, or take it off the list.
                post("PATCH", QStringLiteral("/products"),
                    {{"guid", product}, {"cost", text(0.5 + random.bounded(0, 8))},
                        {"vat", random.bounded(0, 2) ? "15" : "0"}, {"live", random.bounded(0, 4) ? "1" : "0"}});
                break;
            // "Alpha" and "Zed" fall at opposite ends of an alphabetical order, so switching
            // between them really moves the category. The step number keeps one "Zed" name apart
            // from the next.
            case 3:
                // A category renamed moves its products in the category order.
                post("PATCH", QStringLiteral("/categories"),
                    {{"guid", "cat-a"},
                        {"name", random.bounded(0, 2) ? QStringLiteral("Zed %1").arg(step) : QStringLiteral("Alpha")}});
                break;
            // The line and the tender go first and the basket last, so the sale is whole when its
            // completed status arrives. All three share the guid as their link, and the amounts
            // agree: three at 4.5 give 13.5 in both the tender and the basket.
            default: {
                // A completed sale moves stock and takings.
                const QString guid = QStringLiteral("kept-sale-%1").arg(step);
                const int qty = random.bounded(1, 4);
                const double sell = 2.5 + random.bounded(0, 10);
                post("POST", QStringLiteral("/basketlines"),
                    {{"guid", guid + QStringLiteral("-l")}, {"basket_guid", guid}, {"line_no", "1"},
                        {"product_guid", product}, {"qty", text(qty)}, {"sell", text(sell)}, {"cost", "1.0"},
                        {"vat", "15"}});
                post("POST", QStringLiteral("/tenders"),
                    {{"guid", guid + QStringLiteral("-t")}, {"sguid", site}, {"basket_guid", guid}, {"title", "Cash"},
                        {"category", "0"}, {"amount", text(sell * qty)}});
                post("POST", QStringLiteral("/baskets"),
                    {{"guid", guid}, {"sguid", site}, {"status", "3"}, {"incl", text(sell * qty)},
                        {"community_guid", random.bounded(0, 2) ? "cust" : ""}, {"document_number", guid}});
            }
            }
            // Stops at the first write that failed. Without this the test would go on to compare
            // reports after a step that did not take place as planned.
            if (QTest::currentTestFailed())
                return;

            // A stand-in started afresh on a copy of the data file works everything out anew.
            const QString copy = folder.filePath(QStringLiteral("fresh-%1.json").arg(step));
            // QFile::copy() does not overwrite, so each step needs a file name of its own. Working
            // on a copy also keeps the fresh backends off the file that the running one writes to.
            QVERIFY(QFile::copy(dataFile, copy));
            // What the writes since the file was last written whole are beside it.
            if (QFile::exists(DevBackend::journalFile(dataFile)))
                QVERIFY(QFile::copy(DevBackend::journalFile(dataFile), DevBackend::journalFile(copy)));
            for (const Asked& report : asked) {
                // In this loop the name hides the at() helper at the top, which makes timestamps.
                for (const QString& at : {QString::fromStdString(kSite), QStringLiteral("site-2")}) {
                    // One for each request: what a stand-in keeps of one request never answers another.
                    DevBackend fresh;
                    QVERIFY(fresh.setDataFile(copy));
                    // These must match what view() fills in for the same report, or the two
                    // answers would differ because of the question and not because of what was
                    // kept.
                    ReportInputs inputs;
                    inputs.cguid = QString::fromStdString(kCompany);
                    inputs.sguid = at;
                    inputs.dateStart = start;
                    inputs.dateEnd = end;
                    inputs.fixedValue = report.fixed;
                    inputs.extra = report.extra;
                    inputs.options = report.options;
                    // Path and query come from the client's own tables and query builder, so the
                    // fresh backend is asked what the client would ask, but by a direct call
                    // without the network.
                    HttpRequest request;
                    request.method = "GET";
                    request.path = QString::fromLatin1(reportRow(report.kind).path);
                    request.query = ReportUtility::queryOf(report.kind, inputs).pairs();
                    const auto anew = answerReport(fresh, request);
                    QVERIFY(anew && anew->status == 200);
                    const json::object kept
                        = view(report.kind, start, end, report.options, report.fixed, report.extra, inputs.cguid, at);
                    // The client has already parsed its answer, so the fresh body is parsed and
                    // written out again too, which removes differences in spacing and number
                    // format. The order of rows and keys still counts.
                    QCOMPARE(QString::fromStdString(json::serialize(kept)),
                        QString::fromStdString(json::serialize(json::parse(anew->body.toStdString()))));
                    if (report.kind == ReportKind::inStock) {
                        // The rows kept write by write are the bytes written afresh.
                        const auto held = answerReport(b, request);
                        QVERIFY(held && held->status == 200);
                        QCOMPARE(held->body, anew->body);
                    }
                }
            }
        }
    }

    // In Stock followed through many writes, one to three at a time: levels a till posts (for a
    // product the store keeps or not yet, of this company or another), products renamed, moved
    // between categories, repriced, taken off sale and added. After each, at two stores and under
    // each filter, the stand-in answers the bytes a freshly started one writes.
    void inStockFollowsEachWrite()
    {
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        const QString dataFile = folder.filePath(QStringLiteral("backend.json"));
        m_backend.reset();
        // The running backend stays the same for the whole test and takes in all the writes; the
        // fresh ones below are thrown away after a single answer.
        m_backend = std::make_unique<BackendFixture>(dataFile);
        DevBackend& b = m_backend->backend();
        QRandomGenerator random(5602);
        const QString company = QString::fromStdString(kCompany);
        const QStringList sites {QString::fromStdString(kSite), QStringLiteral("site-2")};
        b.addRecord(QStringLiteral("/sites"), {{"guid", kSite}, {"cguid", kCompany}, {"name", "Main"}, {"live", 1}});
        b.addRecord(
            QStringLiteral("/sites"), {{"guid", "site-2"}, {"cguid", kCompany}, {"name", "Second"}, {"live", 1}});
        b.addRecord(
            QStringLiteral("/categories"), {{"guid", "cat-a"}, {"cguid", kCompany}, {"name", "A"}, {"live", 1}});
        b.addRecord(
            QStringLiteral("/categories"), {{"guid", "cat-b"}, {"cguid", kCompany}, {"name", "B"}, {"live", 1}});
        // "Bread" is listed twice, so two draws in five give it and many products share a name,
        // which puts the order among equal names to the test.
        const QStringList names {"Bread", "Bread", "Milk", "Apple", "Zest"};
        const QStringList categories {"cat-a", "cat-b", "none"};
        const auto text = [](double number) { return QString::number(number); };
        // Takes a random entry. The list must have at least one, since at() needs a valid index.
        const auto pick = [&random](const QStringList& from) { return from.at(random.bounded(0, int(from.size()))); };
        // Both the number of products made so far and the number in the next guid.
        int products = 0;
        // Makes the next product for the given company by calling the backend directly, which
        // answers with an HTTP status. Cost lies between 0.25 and 9.75 and sell between 0.5 and
        // 29.5, in steps that a double holds exactly.
        const auto addProduct = [&](const QString& owner) {
            const QString guid = QStringLiteral("p-%1").arg(products++);
            QCOMPARE(b.applyWriteFromElsewhere(QStringLiteral("/products"), "POST",
                         {{"guid", guid}, {"cguid", owner}, {"name", pick(names)}, {"sku", QStringLiteral("S") + guid},
                             {"category_id", pick(categories)}, {"cost", text(0.25 * random.bounded(1, 40))},
                             {"sell", text(0.5 * random.bounded(1, 60))}, {"vat", "15"}, {"type", "1"}, {"live", "1"},
                             {"is_physical", "1"}}),
                201);
        };
        for (int p = 0; p < 24; ++p)
            addProduct(company);
        // The twelve even products get a level at the first site, some of them zero: p-4 holds 4,
        // p-6 holds 1 and p-10 holds 0. The odd ones, and the whole second site, start without
        // any, so later writes both change levels and add them.
        for (int p = 0; p < 24; p += 2)
            QCOMPARE(b.applyWriteFromElsewhere(QStringLiteral("/onhand"), "POST",
                         {{"sguid", sites.at(0)}, {"pguid", QStringLiteral("p-%1").arg(p)}, {"onhand", text(p % 5)}}),
                201);

        for (int step = 0; step < 60; ++step) {
            // One to three writes go in before the reports are asked again, so changes that pile
            // up between two reports have to be followed together.
            const int writes = random.bounded(1, 4);
            for (int w = 0; w < writes; ++w) {
                // Reaches two numbers past the last product made: with 24 products the draw runs
                // from p-0 to p-25, and the last two do not exist, so their writes are refused.
                const QString product = QStringLiteral("p-%1").arg(random.bounded(0, products + 2));
                int status = 0;
                switch (random.bounded(0, 6)) {
                case 0:
                case 1:
                    // Levels run from -2 to 8.5 in steps of a half, so fractions and negative
                    // stock are covered. Cost and sell are independently 0 or a set price, which
                    // gives all four combinations.
                    status = b.applyWriteFromElsewhere(QStringLiteral("/onhand"), "POST",
                        {{"sguid", pick(sites)}, {"pguid", product},
                            {"onhand", text(random.bounded(-2, 9) + 0.5 * random.bounded(0, 2))},
                            {"cost", text(random.bounded(0, 2) ? 0.0 : 1.75)},
                            {"sell", text(random.bounded(0, 2) ? 0.0 : 6.5)}});
                    break;
                case 2:
                    status = b.applyWriteFromElsewhere(QStringLiteral("/products"), "PATCH",
                        {{"guid", product}, {"name", pick(names)}, {"category_id", pick(categories)}});
                    break;
                case 3:
                    // The sku is sent with quotation marks around the step number, characters that
                    // JSON has to escape, so the comparison of bytes below covers escaping too.
                    // About one write in four takes the product off sale.
                    status = b.applyWriteFromElsewhere(QStringLiteral("/products"), "PATCH",
                        {{"guid", product}, {"cost", text(0.25 * random.bounded(1, 40))},
                            {"vat", random.bounded(0, 2) ? "15" : "0"}, {"live", random.bounded(0, 4) ? "1" : "0"},
                            {"sku", QStringLiteral("\"%1\"").arg(step)}});
                    break;
                case 4:
                    // About one write in three marks the product as not physical, while its price
                    // changes in the same write.
                    status = b.applyWriteFromElsewhere(QStringLiteral("/products"), "PATCH",
                        {{"guid", product}, {"is_physical", random.bounded(0, 3) ? "1" : "0"},
                            {"sell", text(random.bounded(1, 30))}});
                    break;
                default:
                    // About one new product in four belongs to another company. It takes its
                    // number from the same counter, so later writes can set a level for it at this
                    // company's sites. The status is set by hand because addProduct() checks its
                    // own answer.
                    addProduct(random.bounded(0, 4) ? company : QStringLiteral("co-other"));
                    status = 201;
                }
                // A product not (yet) held is refused, as the backend refuses it.
                QVERIFY2(status == 200 || status == 201 || status == 404, qPrintable(QString::number(status)));
            }

            // Each step has its own file name, as QFile::copy() refuses a target that exists.
            const QString copy = folder.filePath(QStringLiteral("fresh-%1.json").arg(step));
            QVERIFY(QFile::copy(dataFile, copy));
            // What the writes since the file was last written whole are beside it.
            if (QFile::exists(DevBackend::journalFile(dataFile)))
                QVERIFY(QFile::copy(DevBackend::journalFile(dataFile), DevBackend::journalFile(copy)));
            // One combination of the report's filters. The flag goes into the query as the text
            // "true" or "false" under zeroquantity.
            struct Filter
            {
                const char* category;
                const char* product;
                bool excludeZero;
            };
            // Five filters at two sites give ten comparisons a step, 600 in all. Product p-3
            // starts without a level at either site, so its report also follows the change from no
            // level to one, if a write brings it.
            for (const Filter filter : {Filter {"", "", false}, Filter {"", "", true}, Filter {"cat-a", "", false},
                     Filter {"none", "", true}, Filter {"", "p-3", false}}) {
                for (const QString& site : sites) {
                    // Written out by hand and handed unchanged to both backends, so any difference
                    // comes from what they hold. Fixed dates will do for the same reason.
                    HttpRequest request;
                    request.method = "GET";
                    request.path = QStringLiteral("/stock_report");
                    request.query = {{QStringLiteral("report_type"), QStringLiteral("In Stock")},
                        {QStringLiteral("cguid"), company}, {QStringLiteral("sguid"), site},
                        {QStringLiteral("date_start"), QStringLiteral("2026-01-01 00:00:00")},
                        {QStringLiteral("date_end"), QStringLiteral("2026-01-31 23:59:59")},
                        {QStringLiteral("category_guid"), QString::fromLatin1(filter.category)},
                        {QStringLiteral("product_guid"), QString::fromLatin1(filter.product)},
                        {QStringLiteral("zeroquantity"),
                            filter.excludeZero ? QStringLiteral("true") : QStringLiteral("false")}};
                    // Made anew for each request, so nothing it worked out for one filter or site
                    // can carry over into the next answer.
                    DevBackend fresh;
                    QVERIFY(fresh.setDataFile(copy));
                    const auto anew = answerReport(fresh, request);
                    const auto held = answerReport(b, request);
                    QVERIFY(anew && anew->status == 200 && held && held->status == 200);
                    // The bodies are compared as they are, without parsing, so row order, number
                    // format, escaping and spacing all have to match.
                    QCOMPARE(held->body, anew->body);
                }
            }
        }
    }
};

// Supplies main() with an application object, which the network requests and the waiting need for
// their event loop. The class is declared in a .cpp file, so its moc output has to be included
// here, after the class.
QTEST_MAIN(TestReportBackend)
#include "test_report_backend.moc"
