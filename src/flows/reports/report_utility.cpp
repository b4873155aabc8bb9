/*
 * Asks the backend for a report and hands back either its parsed contents or the path of a saved
 * export. The public methods pack their arguments into ReportInputs and pass them to fetch, which
 * takes all that differs between reports from a row of kReportRows: path, query keys, file prefix,
 * texts and permission. fetch checks the permission, builds the address and sends it. A view's
 * bytes stream into a StreamedParse, which may run a worker thread beside the transfer, while an
 * export's bytes are checked and saved. The folders and the permission check are process-wide
 * statics, to be set before the requests that need them.
 */
#include "flows/reports/report_utility.h"

#include "flows/reports/in_stock_rows.h"

#include "backend/download_file.h"
#include "backend/http_client.h"
#include "backend/http_streamed.h"
#include "blocs/permission_checks.h"
#include "config/backend_config.h"
#include "platform/folders.h"

#include <boost/json/monotonic_resource.hpp>
#include <boost/json/stream_parser.hpp>
#include <boost/json/value.hpp>

#include <QFuture>
#include <QPromise>
#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <qcoro/qcorofuture.h>
#include <thread>

Q_LOGGING_CATEGORY(lcReports, "tuvane.reports")

namespace json = boost::json;

namespace {

using K = ReportKey;
using F = ReportFixedKey;
using R = ReportKind;

// One row per report method, in the order of ReportKind.
constexpr ReportRow kReportRows[kReportKindCount] = {
    {R::saleSummary, "getSaleSummary", "/sales_report", "Sales Summary", F::none, {K::siteFilter}, "Sales-Summary-",
        "Failed to load sale summary", false, "Sales Summary Report"},
    {R::saleDetailedSummary, "getSaleDetailedSummary", "/sales_report", "Sales Detailed Summary", F::none,
        {K::siteFilter, K::category, K::product, K::cashier}, "Sales-Detailed-Summary-",
        "Failed to load sale detailed summary", false, "Sales Detailed Summary Report"},
    {R::saleDailySummary, "getSaleDailySummary", "/sales_report", "Sales Daily Summary", F::none, {},
        "Sales-Daily-Summary-", "Failed to load sale daily summary", false, "Sales Daily Summary Report"},
    {R::salePerCustomer, "getSalePerCustomer", "/sales_report", "Sales Per Customer", F::none, {K::customer},
        "Sales-Per-Customer-", "Failed to load sale per customer", true, "Sales Per Customer Report"},
    {R::saleAudit, "getSaleAudit", "/sales_report", "Sales Audit", F::none, {K::siteFilter}, "Sales-Audit-",
        "Failed to load sale audit", false, "Sales Audit Report"},
    {R::inStock, "getInStock", "/stock_report", "In Stock", F::zeroQuantity, {K::category, K::product}, "In-Stock-",
        "Failed to load in stock", true, "In Stock Report"},
    {R::lowStock, "getLowStock", "/stock_report", "Low Stock", F::none, {}, "Low-Stock-", "Failed to load low stock",
        true, "Low Stock Report"},
    {R::movementSummary, "getMovementSummary", "/movement_report", "Movement Summary", F::none, {K::siteFilter},
        "Movement-Summary-", "Failed to load movement summary", false, "Movement Summary Report"},
    {R::supplierSummary, "getSupplierSummary", "/movement_report", "Supplier Summary", F::none, {K::siteFilter},
        "Supplier-Summary-", "Failed to load supplier summary", false, "Supplier Summary Report"},
    {R::itemAudit, "getItemAudit", "/movement_report", "Item Audit", F::none,
        {K::movementType, K::category, K::product}, "Item-Audit-", "Failed to load item audit", true,
        "Movement Audit Report"},
    {R::topProducts, "getTopProducts", "/top_report", "Top Products", F::none, {K::sortOrder}, "Top-Products-",
        "Failed to load top products", true, "Top Products Report"},
    {R::topCustomers, "getTopCustomers", "/top_report", "Top Customers", F::none, {K::sortOrder}, "Top-Customers-",
        "Failed to load top customers", true, "Top Customers Report"},
    {R::customerBalances, "getCustomerBalances", "/community_report", "Customer Balances", F::none, {},
        "Customer-Balances-", "Failed to load customer balances", true, "Customer Balances Report"},
    {R::customerStatement, "getCustomerStatement", "/community_report", "Customer Statement", F::cashierGuid,
        {K::statementCustomer}, "Customer-Statement-", "Failed to load customer statement", true,
        "Customer Statements Report"},
    {R::customerPurchaseSummary, "getCustomerPurchaseSummary", "/community_report", "Purchase Summary", F::none,
        {K::customer}, "Purchase-Summary-", "Failed to load sale per customer", true,
        "Customer Purchase Summary Report"},
    {R::customerPurchaseDetailed, "getCustomerPurchaseDetailed", "/community_report", "Purchase Detailed", F::none,
        {K::customer}, "Purchase-Detailed-", "Failed to load sale per customer", true,
        "Customer Purchase Detailed Report"},
};

// A view's reply parsed as its bytes arrive: a big reply (In Stock at many thousand products) on
// a thread of its own, beside its transfer rather than after it, with the event loop free for the
// screens meanwhile; a small one when it is whole. Fed and finished from the thread that made it.
class StreamedParse
{
public:
    // rows: In Stock's reply read into its rows, its tree only when the rows cannot be read.
    explicit StreamedParse(bool rows)
        : m_rows(rows ? std::make_unique<InStockRowReader>() : nullptr)
    { }
    // Stops a worker that is still waiting for pieces, as when fetch throws on a bad status and
    // finish was never called. Without the join, destroying a joinable std::thread would end the
    // process.
    ~StreamedParse()
    {
        // A small reply never started a thread, so there is nothing to stop.
        if (!m_worker.joinable())
            return;
        {
            const std::lock_guard lock(m_mutex);
            // Set under the lock so that the worker cannot test the flag, miss the change and then
            // go to sleep after the notify. The worker looks at it between batches, so the join
            // below lasts until the batch in hand is parsed.
            m_cancelled = true;
        }
        m_wake.notify_one();
        m_worker.join();
    }
    // The worker's lambda holds this object's address, so it may be neither copied nor moved;
    // declaring these also keeps the implicit moves away.
    StreamedParse(const StreamedParse&) = delete;
    StreamedParse& operator=(const StreamedParse&) = delete;

    // Queues a piece and decides who parses it. With pieces of 100 KiB, the first two only wait in
    // the queue; the third brings the total to 300 KiB, past the 256 KiB limit, and starts the
    // worker, which finds all three. Later pieces just wake it.
    void feed(QByteArray bytes)
    {
        if (bytes.isEmpty())
            return;
        m_fed += bytes.size();
        {
            const std::lock_guard lock(m_mutex);
            // Queued before the thread may start, so a new worker finds its first batch at once.
            m_pending.push_back(std::move(bytes));
        }
        // A small reply is parsed when it is whole, without a thread; a big one from here on.
        if (!m_worker.joinable() && m_fed >= kParseAsItComes)
            m_worker = std::thread([this] { run(); });
        else
            m_wake.notify_one();
    }
    // The input is whole; the future finishes when the value is parsed (at once for a small one).
    QFuture<void> finish()
    {
        {
            const std::lock_guard lock(m_mutex);
            // No piece may be fed after this: run takes the flag together with the queue and
            // treats that batch as the last one.
            m_ended = true;
        }
        // Without a worker, run is called right here. Its wait returns at once because m_ended is
        // already set, and it goes through its loop a single time.
        if (m_worker.joinable())
            m_wake.notify_one();
        else
            run();
        // For a small reply the future is already finished when it is returned; for a big one it
        // finishes on the worker's side.
        return m_done.future();
    }
    // After the future finished: the value, or null when the bytes were not one JSON value (or
    // were read as rows).
    json::value take() { return std::move(m_value); }
    // Null when the tree was read instead. Like take, it empties the member, so a second call
    // gives null.
    std::shared_ptr<InStockRows> takeRows() { return std::move(m_rowsRead); }

private:
    // Drains the queue until the end or a cancel, and leaves its result in m_value or m_rowsRead,
    // never in both. It runs once per object, on the worker or inside finish. The results are
    // written without the lock: the other thread may read them only after m_done has finished.
    void run()
    {
        m_done.start();
        json::stream_parser parser;
        // The reply's values live in one arena, released with the last of them: a big reply is
        // built without an allocation per value.
        parser.reset(json::make_shared_resource<json::monotonic_resource>());
        // Once set it stays set: later pieces are still taken from the queue but no longer parsed,
        // and m_value stays null.
        boost::system::error_code error;
        // Read as rows, the pieces are kept for the tree until the rows are whole.
        std::vector<QByteArray> kept;
        // True as long as the row reader has accepted everything so far; once it turns false the
        // tree parser takes over for good.
        bool asRows = m_rows != nullptr;
        const auto parse = [&](const QByteArray& bytes) {
            if (!error)
                parser.write(bytes.constData(), std::size_t(bytes.size()), error);
        };
        bool ended = false;
        while (!ended) {
            std::deque<QByteArray> batch;
            {
                std::unique_lock lock(m_mutex);
                // The condition is tested before sleeping as well, so a notify sent while the
                // worker was busy parsing is not lost.
                m_wake.wait(lock, [this] { return m_cancelled || m_ended || !m_pending.empty(); });
                // A cancel leaves ended false, so both closing steps below are skipped and no
                // result is stored.
                if (m_cancelled)
                    break;
                // The whole queue is taken in one swap and parsed outside the lock, so feed does
                // not have to wait for the parsing.
                batch.swap(m_pending);
                // Read under the same lock as the swap: if it is true, the batch holds every piece
                // fed before the end. Read later, it could be true while a last piece still sat in
                // the queue.
                ended = m_ended;
            }
            for (QByteArray& bytes : batch) {
                if (asRows && m_rows->write(bytes.constData(), std::size_t(bytes.size()))) {
                    // The piece is moved away only after the reader accepted it; a refused piece
                    // is still intact for the tree parser below.
                    kept.push_back(std::move(bytes));
                    continue;
                }
                if (asRows) {
                    // Not the rows' form: the tree reads it all.
                    asRows = false;
                    // The tree parser has seen nothing yet, so the kept pieces go first and in
                    // order. If A and B were accepted and C is refused, it gets A, B, then C from
                    // the call below, and D directly when it comes.
                    for (const QByteArray& before : kept)
                        parse(before);
                    kept.clear();
                }
                parse(bytes);
            }
        }
        if (ended && asRows) {
            // Each piece may have been accepted and the whole still not be readable as rows, so
            // the kept pieces are held until this answer. If rows come back, the tree is never
            // built.
            m_rowsRead = m_rows->finish();
            if (!m_rowsRead) {
                asRows = false;
                for (const QByteArray& before : kept)
                    parse(before);
            }
        }
        if (ended && !asRows && !error) {
            // Tells the parser that no more input comes, which turns a reply cut off in the
            // middle, or an empty one, into an error instead of a partial value.
            parser.finish(error);
            if (!error)
                m_value = parser.release();
        }
        // Reached after a parse error too, so whoever waits for the future goes on and finds a
        // null value there.
        m_done.finish();
    }

    // In bytes, compared with the running total of the reply and not with the size of one piece.
    static constexpr qsizetype kParseAsItComes = 256 * 1024;

    // Touched by the feeding thread alone, so it needs no lock.
    qsizetype m_fed = 0;
    // Guards m_pending, m_ended and m_cancelled, the state both threads change or read while the
    // reply is arriving.
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<QByteArray> m_pending;
    bool m_ended = false;
    bool m_cancelled = false;
    QPromise<void> m_done;
    json::value m_value;
    // Null when the reply is to be read as a tree from the start. After construction only run uses
    // it.
    std::unique_ptr<InStockRowReader> m_rows;
    std::shared_ptr<InStockRows> m_rowsRead;
    // Started by the piece that makes the reply big (only the thread that feeds touches it).
    std::thread m_worker;
};

// Not owned: whoever sets it keeps it alive while exports may be saved. Null means the system's
// folders.
Folders* s_reportFolders = nullptr;
// When empty, fetch falls back to checkPermission.
ReportUtility::PermissionCheck s_reportPermits;

void logReportCustomer(const QString& guid)
{
    qCDebug(lcReports).noquote() << QStringLiteral("Customer passed correctly (%1), adding query param").arg(guid);
}

// How many entries the reply's main list or object holds, for the log line.
qsizetype reportItemCount(const json::object& reply)
{
    // The first of these keys that holds an array or an object wins; one that holds null or a
    // plain value is passed over. With none of them the reply's own members are counted, so an
    // object with just "instock" and "totals" logs 2 items.
    for (const char* key : {"sites", "customers", "days", "products", "movements", "suppliers", "transactions"}) {
        if (const json::value* value = reply.if_contains(key)) {
            if (value->is_array())
                return qsizetype(value->get_array().size());
            if (value->is_object())
                return qsizetype(value->get_object().size());
        }
    }
    return qsizetype(reply.size());
}

QString latinText(const char* latin1)
{
    return QString::fromLatin1(latin1);
}

} // namespace

// The enum's value is the index, with no range check and no search by kind. A new report therefore
// needs its row at the same position as its enumerator, and kReportKindCount raised with it.
const ReportRow& reportRow(ReportKind kind)
{
    return kReportRows[int(kind)];
}

void ReportUtility::setFolders(Folders* folders)
{
    s_reportFolders = folders;
}

void ReportUtility::setPermissionCheck(PermissionCheck check)
{
    s_reportPermits = std::move(check);
}

// Puts the common keys first, then the row's fixed key, the export flags and the row's optional
// keys in the row's own order. An option the row does not list is silently left out: siteFilter
// set for Low Stock sends nothing, because that row has no optional keys.
FormFields ReportUtility::queryOf(ReportKind kind, const ReportInputs& inputs)
{
    const ReportRow& row = reportRow(kind);
    const ReportOptions& options = inputs.options;
    FormFields query;
    query.add(QStringLiteral("report_type"), latinText(row.reportType))
        .add(QStringLiteral("cguid"), inputs.cguid)
        .add(QStringLiteral("sguid"), inputs.sguid)
        .add(QStringLiteral("date_start"), inputs.dateStart)
        .add(QStringLiteral("date_end"), inputs.dateEnd);
    if (row.fixedKey == ReportFixedKey::zeroQuantity)
        query.add(QStringLiteral("zeroquantity"), inputs.fixedValue);
    else if (row.fixedKey == ReportFixedKey::cashierGuid)
        query.add(QStringLiteral("cashier_guid"), inputs.fixedValue);
    if (options.pdf)
        query.add(QStringLiteral("pdf"), QStringLiteral("true"));
    if (options.excel)
        query.add(QStringLiteral("excel"), QStringLiteral("true"));
    // The array has four places, and those a row does not fill are zero, which is ReportKey::none.
    // Sales Detailed Summary fills all four; Top Products fills one and passes three times through
    // the empty case.
    for (const ReportKey key : row.optionalKeys) {
        switch (key) {
        case ReportKey::none:
            break;
        case ReportKey::siteFilter:
            if (options.siteFilter)
                query.add(QStringLiteral("site_filter"), QStringLiteral("true"));
            break;
        case ReportKey::customer:
            // The flag and the guid travel as a pair, so the filter is never switched on without a
            // customer to filter by.
            if (options.customerGuid) {
                query.add(QStringLiteral("customer_filter"), QStringLiteral("true"))
                    .add(QStringLiteral("customer_guid"), *options.customerGuid);
            }
            break;
        case ReportKey::statementCustomer:
            // A statement's customer comes from the positional extra, not from
            // options.customerGuid, and goes without the customer_filter flag. The sort order uses
            // the same field, which works because no row lists both keys.
            query.addIfSet(QStringLiteral("customer_guid"), inputs.extra);
            break;
        case ReportKey::sortOrder:
            query.addIfSet(QStringLiteral("sort_order"), inputs.extra);
            break;
        case ReportKey::movementType:
            query.addIfSet(QStringLiteral("movement_type"), options.movementType);
            break;
        case ReportKey::category:
            query.addIfSet(QStringLiteral("category_guid"), options.categoryGuid);
            break;
        case ReportKey::product:
            query.addIfSet(QStringLiteral("product_guid"), options.productGuid);
            break;
        case ReportKey::cashier:
            query.addIfSet(QStringLiteral("cashier_guid"), options.cashierGuid);
            break;
        }
    }
    return query;
}

QUrl ReportUtility::addressOf(ReportKind kind, const ReportInputs& inputs)
{
    // The form encoder: a blank is "+", and everything but the unreserved characters is %XX, so
    // that no value can change the query's shape.
    const QByteArray address
        = backendBaseUrl().toUtf8() + QByteArray(reportRow(kind).path) + '?' + encodeForm(queryOf(kind, inputs));
    // The text is already percent-encoded, so it is read as such; taking it as plain text could
    // encode the escapes again.
    return QUrl::fromEncoded(address, QUrl::StrictMode);
}

// Low Stock as a workbook on 4 March 2026 at 09:05:07 gives "Low-Stock-2026-03-04 09:05:07.xlsx".
QString ReportUtility::exportFileName(ReportKind kind, bool pdf, const QDateTime& now)
{
    return latinText(reportRow(kind).filePrefix) + now.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))
        + (pdf ? QStringLiteral(".pdf") : QStringLiteral(".xlsx"));
}

bool ReportUtility::looksLikePdf(const QByteArray& bytes)
{
    return bytes.startsWith("%PDF-");
}

bool ReportUtility::looksLikeXlsx(const QByteArray& bytes)
{
    // Compares just the opening four bytes; an empty or shorter reply fails.
    return bytes.startsWith(QByteArray("PK\x03\x04", 4));
}

// Carries one request from the permission check to the result, and reports its refusals and
// failures as a ReportError, which reaches the caller when it awaits the task. inputs is taken by
// value because the coroutine's frame must own the texts across the waits. On success the reply
// has one of view, inStockRows or savedPath filled.
QCoro::Task<ReportReply> ReportUtility::fetch(ReportKind kind, ReportInputs inputs)
{
    // Refers to the constant table, so it stays valid across the co_awaits.
    const ReportRow& row = reportRow(kind);
    const QString permission = latinText(row.permission);
    const bool permitted = s_reportPermits ? s_reportPermits(permission) : checkPermission(nullptr, permission);
    if (!permitted) {
        qCDebug(lcReports).noquote()
            << QStringLiteral("Report %1 refused: no \"%2\"").arg(latinText(row.reportType), permission);
        throw ReportError(QStringLiteral("You do not have permission to view this report."));
    }

    const ReportOptions& options = inputs.options;
    // Logged only when the row really sends the customer; for other reports queryOf drops the
    // option.
    if (options.customerGuid
        && std::find(row.optionalKeys.begin(), row.optionalKeys.end(), ReportKey::customer) != row.optionalKeys.end())
        logReportCustomer(*options.customerGuid);
    if (inputs.extra && row.optionalKeys[0] == ReportKey::statementCustomer)
        logReportCustomer(*inputs.extra);

    const QUrl address = addressOf(kind, inputs);
    if (row.logsAddress)
        qCDebug(lcReports).noquote() << QStringLiteral("URL: %1").arg(address.toString(QUrl::FullyEncoded));

    // Asking for no export is what makes a request a view; there is no flag of its own for it.
    const bool view = !options.pdf && !options.excel;
    // A view's bytes go to its parse as they come; an export's are kept whole.
    const bool rows = view && kind == ReportKind::inStock && options.inStockRows;
    const auto parse = view ? std::make_shared<StreamedParse>(rows) : nullptr;
    // The sink shares ownership, so the parse outlives any piece the transfer still delivers. For
    // an export it holds a null pointer, but then it is never handed on.
    std::function<void(QByteArray)> sink = [parse](QByteArray bytes) { parse->feed(std::move(bytes)); };
    const std::chrono::milliseconds timeout = requestTimeouts().report;
    HttpResponse response;
    if (view)
        response = co_await getWithinStreamed(address, timeout, std::move(sink));
    else
        response = co_await getWithin(address, timeout);
    ReportReply reply;
    // With both flags set there is no single kind of file to check or save, so the reply goes back
    // empty whatever the status was.
    if (options.pdf && options.excel)
        co_return reply;

    if (view) {
        // Leaving here without calling finish is allowed: when the last owner lets go of the
        // parse, its destructor cancels and joins the worker.
        if (response.statusCode != 200) {
            // The body of a failed report may echo what was asked; only its size is logged.
            qCDebug(lcReports).noquote() << QStringLiteral("Report %1: status %2, %3 bytes")
                                                .arg(latinText(row.reportType))
                                                .arg(response.statusCode)
                                                .arg(response.body.size());
            throw ReportError(latinText(row.failureText));
        }
        const QFuture<void> parsed = parse->finish();
        // A small reply was parsed inside finish and the future is done already; for a big one the
        // event loop runs on until the worker is through.
        co_await qCoro(parsed).waitForFinished();
        json::value value = parse->take();
        // When rows were read, value is null, so they must be looked for before the object test
        // below, which would otherwise report a failure.
        if (std::shared_ptr<InStockRows> read = parse->takeRows()) {
            qCDebug(lcReports).noquote() << QStringLiteral("Report %1: status 200, %2 categories")
                                                .arg(latinText(row.reportType))
                                                .arg(read->categories.size());
            reply.inStockRows = std::move(read);
            co_return reply;
        }
        // One test covers two cases: bytes that were not valid JSON left a null value, and valid
        // JSON such as a list is not an object either.
        if (!value.is_object()) {
            qCDebug(lcReports).noquote()
                << QStringLiteral("Report %1: the reply is not a JSON object").arg(latinText(row.reportType));
            throw ReportError(latinText(row.failureText));
        }
        // Moved and not copied: the object keeps its share of the parser's arena, which lives as
        // long as the reply's view does.
        reply.view = std::move(value.get_object());
        qCDebug(lcReports).noquote() << QStringLiteral("Report %1: status 200, %2 items")
                                            .arg(latinText(row.reportType))
                                            .arg(reportItemCount(*reply.view));
        co_return reply;
    }

    if (response.statusCode != 200)
        throw ReportError(QStringLiteral("Failed to download the file. Status: %1").arg(response.statusCode));
    const bool pdf = options.pdf;
    // Status 200 alone does not prove a file came; a JSON message in its place is stopped here,
    // before anything is written. Views and requests with both flags have returned above, so not
    // pdf means excel.
    if (pdf ? !looksLikePdf(response.body) : !looksLikeXlsx(response.body)) {
        qCDebug(lcReports).noquote() << QStringLiteral("Report %1: the export is not a%2 file (%3 bytes)")
                                            .arg(latinText(row.reportType),
                                                pdf ? QStringLiteral(" PDF") : QStringLiteral("n xlsx"))
                                            .arg(response.body.size());
        throw ReportError(pdf ? QStringLiteral("Failed to download the file: the reply is not a PDF document.")
                              : QStringLiteral("Failed to download the file: the reply is not an Excel workbook."));
    }
    try {
        reply.savedPath
            = platformSpecificDownloadFile(response.body, exportFileName(kind, pdf, QDateTime::currentDateTime()),
                s_reportFolders ? *s_reportFolders : systemFolders());
    } catch (const std::exception& e) {
        // The cause goes to the log, while the screen gets a fixed text.
        qCDebug(lcReports).noquote()
            << QStringLiteral("Error saving report %1: %2").arg(latinText(row.reportType), QString::fromUtf8(e.what()));
        throw ReportError(QStringLiteral("Failed to save the file."));
    }
    qCDebug(lcReports).noquote()
        << QStringLiteral("Report %1 saved: %2 bytes").arg(latinText(row.reportType)).arg(response.body.size());
    co_return reply;
}

namespace {

// Fills what all reports share. fixedValue stays empty and extra unset; the methods that need them
// set them afterwards.
ReportInputs commonInputs(QString cguid, QString sguid, QString dateStart, QString dateEnd, ReportOptions options)
{
    ReportInputs inputs;
    inputs.cguid = std::move(cguid);
    inputs.sguid = std::move(sguid);
    inputs.dateStart = std::move(dateStart);
    inputs.dateEnd = std::move(dateEnd);
    inputs.options = std::move(options);
    return inputs;
}

} // namespace

// For the reports without positional extras. Each expansion is a plain function and not a
// coroutine: it returns fetch's own task, whose frame holds the inputs, so nothing refers to the
// parameters once it has returned.
#define TUVANE_REPORT_METHOD(name, kind)                                                                               \
    QCoro::Task<ReportReply> ReportUtility::name(                                                                      \
        QString cguid, QString sguid, QString dateStart, QString dateEnd, ReportOptions options)                       \
    {                                                                                                                  \
        return fetch(kind, commonInputs(cguid, sguid, dateStart, dateEnd, std::move(options)));                        \
    }

// The kind chooses the table row and with it the permission and path, so a name paired with the
// wrong kind would compile and fetch another report.
TUVANE_REPORT_METHOD(getSaleSummary, ReportKind::saleSummary)
TUVANE_REPORT_METHOD(getSaleDetailedSummary, ReportKind::saleDetailedSummary)
TUVANE_REPORT_METHOD(getSaleDailySummary, ReportKind::saleDailySummary)
TUVANE_REPORT_METHOD(getSalePerCustomer, ReportKind::salePerCustomer)
TUVANE_REPORT_METHOD(getSaleAudit, ReportKind::saleAudit)
TUVANE_REPORT_METHOD(getLowStock, ReportKind::lowStock)
TUVANE_REPORT_METHOD(getMovementSummary, ReportKind::movementSummary)
TUVANE_REPORT_METHOD(getSupplierSummary, ReportKind::supplierSummary)
TUVANE_REPORT_METHOD(getItemAudit, ReportKind::itemAudit)
TUVANE_REPORT_METHOD(getCustomerBalances, ReportKind::customerBalances)
TUVANE_REPORT_METHOD(getCustomerPurchaseSummary, ReportKind::customerPurchaseSummary)
TUVANE_REPORT_METHOD(getCustomerPurchaseDetailed, ReportKind::customerPurchaseDetailed)

#undef TUVANE_REPORT_METHOD

QCoro::Task<ReportReply> ReportUtility::getInStock(
    QString cguid, QString sguid, QString dateStart, QString dateEnd, QString zeroQuantity, ReportOptions options)
{
    ReportInputs inputs = commonInputs(cguid, sguid, dateStart, dateEnd, std::move(options));
    // Sent as "zeroquantity" through the row's fixed key, with no test here for an empty text.
    inputs.fixedValue = zeroQuantity;
    return fetch(ReportKind::inStock, std::move(inputs));
}

QCoro::Task<ReportReply> ReportUtility::getTopProducts(QString cguid, QString sguid, QString dateStart, QString dateEnd,
    std::optional<QString> sortOrder, ReportOptions options)
{
    ReportInputs inputs = commonInputs(cguid, sguid, dateStart, dateEnd, std::move(options));
    inputs.extra = sortOrder;
    return fetch(ReportKind::topProducts, std::move(inputs));
}

QCoro::Task<ReportReply> ReportUtility::getTopCustomers(QString cguid, QString sguid, QString dateStart,
    QString dateEnd, std::optional<QString> sortOrder, ReportOptions options)
{
    ReportInputs inputs = commonInputs(cguid, sguid, dateStart, dateEnd, std::move(options));
    inputs.extra = sortOrder;
    return fetch(ReportKind::topCustomers, std::move(inputs));
}

QCoro::Task<ReportReply> ReportUtility::getCustomerStatement(QString cguid, QString sguid, QString dateStart,
    QString dateEnd, QString cashierGuid, std::optional<QString> customerGuid, ReportOptions options)
{
    ReportInputs inputs = commonInputs(cguid, sguid, dateStart, dateEnd, std::move(options));
    // Two different routes: the cashier goes out with the row's fixed key, right after the dates,
    // and the customer with its optional key at the end. options.customerGuid and
    // options.cashierGuid have no effect on this report.
    inputs.fixedValue = cashierGuid;
    inputs.extra = customerGuid;
    return fetch(ReportKind::customerStatement, std::move(inputs));
}

QString reportStartText(const QDate& day)
{
    return day.toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral(" 00:00:00");
}

// The last second of the day, so a report for one day passes the same date to both functions and
// spans 00:00:00 to 23:59:59. An invalid date formats as empty, leaving just the time part.
QString reportEndText(const QDate& day)
{
    return day.toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral(" 23:59:59");
}
