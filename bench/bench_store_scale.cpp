// The store at a busy shop's scale (store_generator.h: 100,000 products, 5,000 customers, 100,000
// baskets with 1,000,000 lines, 150,000 tenders), each figure beside what SQLite or Boost.JSON takes
// for the same work in the same run. Run it on 2 cores:
//   taskset -c 0,1 build/dev/bin/bench_store_scale
// (the product box against SQLite keeps itself to one processor).
// TUVANE_BENCH_SMALL=1 takes a tenth of everything.
#include "bench_targets.h"
#include "models/basket_line.h"
#include "models/product.h"
#include "models/record_adapters.h"
#include "stall_watch.h"
#include "store/adapter_registry.h"
#include "store/box.h"
#include "store/box_set.h"
#include "store/file_sync.h"
#include "store/store.h"
#include "store_generator.h"
#include "sync/download_templates.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <benchmark/benchmark.h>
#include <boost/json.hpp>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <malloc.h>
#include <map>
#include <qcoro/qcorotask.h>
#include <random>
#include <sched.h>
#include <sqlite3.h>
#include <unistd.h>
#include <vector>

namespace json = boost::json;

namespace {

double residentBytes()
{
    malloc_trim(0);
    std::ifstream statm("/proc/self/statm");
    long pages = 0;
    long resident = 0;
    statm >> pages >> resident;
    return double(resident) * double(sysconf(_SC_PAGESIZE));
}

// What malloc has handed out and not had back, mapped blocks included.
double allocatedBytes()
{
    const struct mallinfo2 info = mallinfo2();
    return double(info.uordblks) + double(info.hblkhd);
}

double milliseconds(const QElapsedTimer& timer)
{
    return double(timer.nsecsElapsed()) / 1e6;
}

// Two ways of doing the same work, timed in the same iterations: each one's mean and their ratio.
void reportSideBySide(benchmark::State& state, const char* ours, double oursMs, const char* theirs, double theirsMs)
{
    const double iterations = double(state.iterations());
    state.counters[std::string(ours) + "_ms"] = oursMs / iterations;
    state.counters[std::string(theirs) + "_ms"] = theirsMs / iterations;
    state.counters[std::string(ours) + "_per_" + theirs] = oursMs / theirsMs;
}

// ---- SQLite: the same products as rows of 31 columns in a WAL database.

void check(int rc, sqlite3* db, const char* what)
{
    if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) {
        std::fprintf(stderr, "sqlite %s: %s\n", what, sqlite3_errmsg(db));
        std::abort();
    }
}

const char* const productColumns
    = "id, guid, cguid, name, description, live, sku, category_guid, brand_guid, cost, sell, markup, vat, tax, weight, "
      "parent, type, favourite, print_label, unit, is_physical, qty, low_stock_warning_amount, "
      "ecommerce_manage_stock, ecommerce, image_path, is_synced, created_at, updated_at, deleted_at, is_uploaded";

sqlite3* openSqlite(const QString& path)
{
    sqlite3* db = nullptr;
    check(sqlite3_open(QFile::encodeName(path).constData(), &db), db, "open");
    check(
        sqlite3_exec(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL;", nullptr, nullptr, nullptr), db, "pragma");
    return db;
}

const char* const basketLineColumns
    = "id, guid, basket_guid, line_no, product_guid, sku, qty, serial, cost, sell, discount, discount_percentage, "
      "vat, movement_guid, note, tax_type_id, created_at, updated_at, deleted_at, parent, is_synced, is_uploaded, "
      "is_weighted, promotion_percentage";

// Inserts the records in one transaction into `table`, one column per stored field in stored
// order, binding each field by its kind.
template<class T>
void insertRows(sqlite3* db, const char* table, const char* columnNames, const std::vector<std::shared_ptr<T>>& records)
{
    check(sqlite3_exec(db, (std::string("CREATE TABLE IF NOT EXISTS ") + table + " (" + columnNames + ");").c_str(),
              nullptr, nullptr, nullptr),
        db, "create");
    const auto* adapter = dynamic_cast<const RecordAdapterBase*>(benchRecordRegistry()->adapterFor(T()));
    const int columns = int(adapter->storedFields().size());
    std::string insert = std::string("INSERT INTO ") + table + " (" + columnNames + ") VALUES (?";
    for (int i = 1; i < columns; ++i)
        insert += ",?";
    insert += ")";
    sqlite3_stmt* statement = nullptr;
    check(sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr), db, "begin");
    check(sqlite3_prepare_v2(db, insert.c_str(), -1, &statement, nullptr), db, "prepare");
    for (const auto& record : records) {
        for (int i = 0; i < columns; ++i) {
            const StoreValue value = adapter->fieldValue(*record, i);
            switch (value.kind()) {
            case ValueKind::Int:
                sqlite3_bind_int64(statement, i + 1, value.toInt());
                break;
            case ValueKind::Double:
                sqlite3_bind_double(statement, i + 1, value.toDouble());
                break;
            case ValueKind::Bool:
                sqlite3_bind_int(statement, i + 1, value.toBool());
                break;
            case ValueKind::Text: {
                const QByteArray utf8 = value.toText().toUtf8();
                sqlite3_bind_text(statement, i + 1, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
                break;
            }
            case ValueKind::DateTime:
                sqlite3_bind_int64(statement, i + 1, value.toDateTime().toMSecsSinceEpoch());
                break;
            default:
                sqlite3_bind_null(statement, i + 1);
            }
        }
        check(sqlite3_step(statement), db, "insert");
        sqlite3_reset(statement);
    }
    sqlite3_finalize(statement);
    check(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), db, "commit");
}

void insertProducts(sqlite3* db, const std::vector<std::shared_ptr<Product>>& products)
{
    insertRows(db, "product", productColumns, products);
}

// A row's columns as the record's optional fields.
class RowReader
{
public:
    explicit RowReader(sqlite3_stmt* statement)
        : s(statement)
    { }
    std::optional<QString> text(int c) const
    {
        if (sqlite3_column_type(s, c) == SQLITE_NULL)
            return std::nullopt;
        return QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(s, c)), sqlite3_column_bytes(s, c));
    }
    std::optional<qint64> integer(int c) const
    {
        if (sqlite3_column_type(s, c) == SQLITE_NULL)
            return std::nullopt;
        return sqlite3_column_int64(s, c);
    }
    std::optional<double> real(int c) const
    {
        if (sqlite3_column_type(s, c) == SQLITE_NULL)
            return std::nullopt;
        return sqlite3_column_double(s, c);
    }
    std::optional<bool> flag(int c) const
    {
        if (sqlite3_column_type(s, c) == SQLITE_NULL)
            return std::nullopt;
        return sqlite3_column_int(s, c) != 0;
    }
    QDateTime date(int c) const
    {
        if (sqlite3_column_type(s, c) == SQLITE_NULL)
            return {};
        return QDateTime::fromMSecsSinceEpoch(sqlite3_column_int64(s, c), Qt::LocalTime);
    }

private:
    sqlite3_stmt* s;
};

// Every row into a BasketLine, as an application on SQLite would read its sales history.
std::vector<std::shared_ptr<BasketLine>> readBasketLines(sqlite3* db)
{
    std::vector<std::shared_ptr<BasketLine>> lines;
    sqlite3_stmt* s = nullptr;
    check(sqlite3_prepare_v2(
              db, (std::string("SELECT ") + basketLineColumns + " FROM basket_line").c_str(), -1, &s, nullptr),
        db, "select");
    const RowReader row(s);
    while (sqlite3_step(s) == SQLITE_ROW) {
        auto line = std::make_shared<BasketLine>(BasketLineFields {
            .id = row.integer(0),
            .guid = row.text(1),
            .basketGuid = row.text(2),
            .lineNumber = row.integer(3),
            .productGuid = row.text(4),
            .sku = row.text(5),
            .qty = row.real(6),
            .serial = row.text(7),
            .cost = row.real(8),
            .sell = row.real(9),
            .discount = row.real(10),
            .discountPercentage = row.real(11),
            .vat = row.real(12),
            .movementGuid = row.text(13),
            .note = row.text(14),
            .taxTypeId = row.text(15),
            .createdAt = row.date(16),
            .updatedAt = row.date(17),
            .deletedAt = row.date(18),
            .parent = row.text(19),
            .isWeighted = row.flag(22),
        });
        line->isSynced = sqlite3_column_int(s, 20) != 0;
        line->isUploaded = sqlite3_column_int(s, 21) != 0;
        line->promotionPercentage = row.real(23);
        lines.push_back(std::move(line));
    }
    sqlite3_finalize(s);
    return lines;
}

// Every row into a Product, as an application on SQLite would read its catalogue.
std::vector<std::shared_ptr<Product>> readProducts(sqlite3* db)
{
    std::vector<std::shared_ptr<Product>> products;
    sqlite3_stmt* s = nullptr;
    check(sqlite3_prepare_v2(db, (std::string("SELECT ") + productColumns + " FROM product").c_str(), -1, &s, nullptr),
        db, "select");
    const RowReader row(s);
    const auto text = [&](int c) { return row.text(c); };
    const auto integer = [&](int c) { return row.integer(c); };
    const auto real = [&](int c) { return row.real(c); };
    const auto date = [&](int c) { return row.date(c); };
    while (sqlite3_step(s) == SQLITE_ROW) {
        auto p = std::make_shared<Product>(ProductFields {
            .id = integer(0),
            .guid = text(1),
            .cguid = text(2),
            .name = text(3),
            .description = text(4),
            .live = text(5),
            .sku = text(6),
            .categoryGuid = text(7),
            .brandGuid = text(8),
            .cost = real(9),
            .sell = real(10),
            .markup = real(11),
            .vat = real(12),
            .tax = text(13),
            .weight = real(14),
            .parent = text(15),
            .type = integer(16),
            .favourite = integer(17),
            .printLabel = text(18),
            .unit = text(19),
            .isPhysical = integer(20),
            .qty = real(21),
            .lowStockWarningAmount = integer(22),
            .ecommerceManageStock = integer(23),
            .ecommerce = integer(24),
            .imagePath = text(25),
            .createdAt = date(27),
            .updatedAt = date(28),
            .deletedAt = date(29),
        });
        p->isSynced = sqlite3_column_int(s, 26) != 0;
        p->isUploaded = sqlite3_column_int(s, 30) != 0;
        products.push_back(std::move(p));
    }
    sqlite3_finalize(s);
    return products;
}

// A product row as plain data: the same fields, texts as std::string, dates as milliseconds.
struct ProductRow
{
    std::optional<qint64> id;
    std::optional<std::string> guid, cguid, name, description, live, sku, categoryGuid, brandGuid;
    std::optional<double> cost, sell, markup, vat;
    std::optional<std::string> tax;
    std::optional<double> weight;
    std::optional<std::string> parent;
    std::optional<qint64> type, favourite;
    std::optional<std::string> printLabel, unit;
    std::optional<qint64> isPhysical;
    std::optional<double> qty;
    std::optional<qint64> lowStockWarningAmount, ecommerceManageStock, ecommerce;
    std::optional<std::string> imagePath;
    bool isSynced = false;
    std::optional<qint64> createdAt, updatedAt, deletedAt;
    bool isUploaded = false;
};

// Every row into a ProductRow: one sqlite3_step loop, no Qt type in it.
std::vector<ProductRow> readProductRows(sqlite3* db)
{
    std::vector<ProductRow> rows;
    sqlite3_stmt* s = nullptr;
    check(sqlite3_prepare_v2(db, (std::string("SELECT ") + productColumns + " FROM product").c_str(), -1, &s, nullptr),
        db, "select");
    const auto text = [&](int c) -> std::optional<std::string> {
        if (sqlite3_column_type(s, c) == SQLITE_NULL)
            return std::nullopt;
        return std::string(
            reinterpret_cast<const char*>(sqlite3_column_text(s, c)), std::size_t(sqlite3_column_bytes(s, c)));
    };
    const auto integer = [&](int c) -> std::optional<qint64> {
        if (sqlite3_column_type(s, c) == SQLITE_NULL)
            return std::nullopt;
        return sqlite3_column_int64(s, c);
    };
    const auto real = [&](int c) -> std::optional<double> {
        if (sqlite3_column_type(s, c) == SQLITE_NULL)
            return std::nullopt;
        return sqlite3_column_double(s, c);
    };
    while (sqlite3_step(s) == SQLITE_ROW) {
        ProductRow& row = rows.emplace_back();
        row.id = integer(0);
        row.guid = text(1);
        row.cguid = text(2);
        row.name = text(3);
        row.description = text(4);
        row.live = text(5);
        row.sku = text(6);
        row.categoryGuid = text(7);
        row.brandGuid = text(8);
        row.cost = real(9);
        row.sell = real(10);
        row.markup = real(11);
        row.vat = real(12);
        row.tax = text(13);
        row.weight = real(14);
        row.parent = text(15);
        row.type = integer(16);
        row.favourite = integer(17);
        row.printLabel = text(18);
        row.unit = text(19);
        row.isPhysical = integer(20);
        row.qty = real(21);
        row.lowStockWarningAmount = integer(22);
        row.ecommerceManageStock = integer(23);
        row.ecommerce = integer(24);
        row.imagePath = text(25);
        row.isSynced = sqlite3_column_int(s, 26) != 0;
        row.createdAt = integer(27);
        row.updatedAt = integer(28);
        row.deletedAt = integer(29);
        row.isUploaded = sqlite3_column_int(s, 30) != 0;
    }
    sqlite3_finalize(s);
    return rows;
}

std::vector<std::shared_ptr<Product>> generatedProducts()
{
    std::vector<std::shared_ptr<Product>> products;
    products.reserve(std::size_t(benchStoreScale().products));
    for (int i = 0; i < benchStoreScale().products; ++i)
        products.push_back(generatedProduct(i));
    return products;
}

// ---- Benchmarks.

// Keeps every thread of this process on the first processor it may use while it lives, so that a
// comparison with single-threaded SQLite is single-threaded on our side too, however it is run.
// (Threads made meanwhile inherit the one processor from the thread that makes them.)
class OneProcessor
{
public:
    OneProcessor()
    {
        if (sched_getaffinity(0, sizeof(m_before), &m_before) != 0)
            return;
        cpu_set_t one;
        CPU_ZERO(&one);
        for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
            if (CPU_ISSET(cpu, &m_before)) {
                CPU_SET(cpu, &one);
                break;
            }
        }
        m_pinned = true;
        for (const pid_t thread : threads())
            m_pinned = sched_setaffinity(thread, sizeof(one), &one) == 0 && m_pinned;
    }
    ~OneProcessor()
    {
        for (const pid_t thread : threads())
            sched_setaffinity(thread, sizeof(m_before), &m_before);
    }
    OneProcessor(const OneProcessor&) = delete;
    OneProcessor& operator=(const OneProcessor&) = delete;
    bool pinned() const { return m_pinned; }

private:
    static std::vector<pid_t> threads()
    {
        std::vector<pid_t> found;
        for (const QString& name : QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
            found.push_back(pid_t(name.toInt()));
        return found;
    }

    cpu_set_t m_before {};
    bool m_pinned = false;
};

// Opening the product box against SQLite reading the same rows into Products, on one processor.
// "box_per_sqlite" is the opening (every frame and record checked, none built); the records are
// built when first read, and the figures count building all of them too: against SQLite reading
// into Products, and against SQLite reading into plain structs of the same fields
// ("sqlite_structs_ms").
void BM_ProductBoxAgainstSqlite(benchmark::State& state)
{
    const OneProcessor oneProcessor;
    state.counters["processors"] = oneProcessor.pinned() ? 1 : 0;
    const QString folder = benchStoreFolder();
    QTemporaryDir sqliteDir;
    const QString sqlitePath = sqliteDir.filePath(QStringLiteral("products.db"));
    {
        sqlite3* db = openSqlite(sqlitePath);
        insertProducts(db, generatedProducts());
        sqlite3_close(db);
    }
    double boxMs = 0;
    double buildMs = 0;
    double sqliteMs = 0;
    double plainMs = 0;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        auto store = Store::open(folder, benchRecordRegistry());
        Box* box = QCoro::waitFor(store->openBox(QStringLiteral("productBox")));
        boxMs += milliseconds(timer);
        if (box->length() != benchStoreScale().products)
            state.SkipWithError("products missing");
        // Opening checks every record and builds none; building them all is timed apart.
        timer.start();
        const auto built = box->valuesAs<Product>();
        buildMs += milliseconds(timer);
        if (int(built.size()) != benchStoreScale().products)
            state.SkipWithError("products not built");

        timer.start();
        sqlite3* db = openSqlite(sqlitePath);
        const auto rows = readProducts(db);
        sqlite3_close(db);
        sqliteMs += milliseconds(timer);
        if (int(rows.size()) != benchStoreScale().products)
            state.SkipWithError("rows missing");

        timer.start();
        db = openSqlite(sqlitePath);
        const auto plainRows = readProductRows(db);
        sqlite3_close(db);
        plainMs += milliseconds(timer);
        if (int(plainRows.size()) != benchStoreScale().products)
            state.SkipWithError("plain rows missing");
        state.PauseTiming();
        store.reset();
        state.ResumeTiming();
    }
    reportSideBySide(state, "box", boxMs, "sqlite", sqliteMs);
    state.counters["build_all_ms"] = buildMs / double(state.iterations());
    state.counters["sqlite_structs_ms"] = plainMs / double(state.iterations());
    BenchTargets::atMost(state, "products opened and built, per SQLite", (boxMs + buildMs) / sqliteMs, 0.35, "x");
    BenchTargets::atMost(
        state, "products opened and built, per SQLite into structs", (boxMs + buildMs) / plainMs, 1.0, "x");
}

// The largest box, a year of one busy till's basket lines, opened against SQLite reading the same
// rows into BasketLines, in the same run on the same processors. "box_per_sqlite" is the opening
// (every frame and record checked, none built); "box_and_build_per_sqlite" builds them all too.
void BM_OpenBasketLineBox(benchmark::State& state)
{
    const QString folder = benchStoreFolder();
    QTemporaryDir sqliteDir;
    const QString sqlitePath = sqliteDir.filePath(QStringLiteral("lines.db"));
    {
        auto store = Store::open(folder, benchRecordRegistry());
        Box* box = QCoro::waitFor(store->openBox(QStringLiteral("basketLineBox")));
        sqlite3* db = openSqlite(sqlitePath);
        insertRows(db, "basket_line", basketLineColumns, box->valuesAs<BasketLine>());
        sqlite3_close(db);
    }
    double boxMs = 0;
    double buildMs = 0;
    double sqliteMs = 0;
    for (auto _ : state) {
        const double allocatedBefore = allocatedBytes();
        QElapsedTimer timer;
        timer.start();
        auto store = Store::open(folder, benchRecordRegistry());
        Box* box = QCoro::waitFor(store->openBox(QStringLiteral("basketLineBox")));
        boxMs += milliseconds(timer);
        if (box->length() != benchStoreScale().basketLines)
            state.SkipWithError("lines missing");
        timer.start();
        const auto built = box->valuesAs<BasketLine>();
        buildMs += milliseconds(timer);
        // What malloc holds per line once all are built: record, texts, entry and the vector given.
        state.counters["built_allocated_per_line"] = (allocatedBytes() - allocatedBefore) / double(box->length());
        if (int(built.size()) != benchStoreScale().basketLines)
            state.SkipWithError("lines not built");

        timer.start();
        sqlite3* db = openSqlite(sqlitePath);
        const auto rows = readBasketLines(db);
        sqlite3_close(db);
        sqliteMs += milliseconds(timer);
        if (int(rows.size()) != benchStoreScale().basketLines)
            state.SkipWithError("rows missing");
        state.PauseTiming();
        store.reset();
        state.ResumeTiming();
    }
    reportSideBySide(state, "box", boxMs, "sqlite", sqliteMs);
    state.counters["build_all_ms"] = buildMs / double(state.iterations());
    BenchTargets::atMost(state, "line box opened and built, per SQLite", (boxMs + buildMs) / sqliteMs, 0.5, "x");
}

// Every box, as start-up opens them, and the resident memory the open store takes.
void BM_OpenWholeStore(benchmark::State& state)
{
    const QString folder = benchStoreFolder();
    double filesBytes = 0;
    for (const QFileInfo& file : QDir(folder).entryInfoList({QStringLiteral("*.box")}, QDir::Files))
        filesBytes += double(file.size());
    for (auto _ : state) {
        state.PauseTiming();
        const double before = residentBytes();
        state.ResumeTiming();
        auto store = Store::open(folder, benchRecordRegistry());
        QCoro::waitFor(openBoxes(*store, recordBoxNames()));
        state.PauseTiming();
        state.counters["files_MB"] = filesBytes / 1e6;
        state.counters["resident_MB"] = (residentBytes() - before) / 1e6;
        state.counters["resident_per_file_byte"] = (residentBytes() - before) / filesBytes;
        // Every record built, as if every screen had read every box; for each large box also what
        // its built records take per byte of its file (building them all lets go of the file's
        // bytes mapped at opening, which the records' figure counts back in).
        // "_allocated_per_file_byte" is what malloc hands out for them, without the pages its free
        // lists keep (the file's bytes are mapped, never malloc's).
        for (const QString& name : recordBoxNames()) {
            const double fileBytes = double(QFileInfo(store->box(name)->path()).size());
            const double unbuilt = fileBytes > 1e6 ? residentBytes() : 0;
            const double allocatedBefore = fileBytes > 1e6 ? allocatedBytes() : 0;
            benchmark::DoNotOptimize(store->box(name)->values().size());
            if (fileBytes > 1e6) {
                state.counters[(name + QStringLiteral("_records_per_file_byte")).toStdString()]
                    = (residentBytes() - unbuilt + fileBytes) / fileBytes;
                state.counters[(name + QStringLiteral("_allocated_per_file_byte")).toStdString()]
                    = (allocatedBytes() - allocatedBefore) / fileBytes;
            }
        }
        BenchTargets::atMost(
            state, "every record built, resident per file byte", (residentBytes() - before) / filesBytes, 1.2, "x");
        store.reset();
        state.ResumeTiming();
    }
}

// A batch put of every product, its sync included, against SQLite inserting them in one transaction.
void BM_PutAllProductsAgainstSqlite(benchmark::State& state)
{
    const auto products = generatedProducts();
    std::vector<std::pair<BoxKey, std::shared_ptr<Record>>> batch;
    double boxMs = 0;
    double sqliteMs = 0;
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir dir;
        auto store = Store::open(dir.path(), benchRecordRegistry());
        Box* box = QCoro::waitFor(store->openBox(QStringLiteral("productBox")));
        batch.clear();
        for (std::size_t i = 0; i < products.size(); ++i)
            batch.emplace_back(BoxKey(quint32(i)), generatedProduct(int(i)));
        state.ResumeTiming();

        QElapsedTimer timer;
        timer.start();
        box->putAll(batch);
        box->flush();
        boxMs += milliseconds(timer);

        timer.start();
        sqlite3* db = openSqlite(dir.filePath(QStringLiteral("products.db")));
        insertProducts(db, products);
        sqlite3_close(db);
        sqliteMs += milliseconds(timer);
        state.PauseTiming();
        store.reset();
        state.ResumeTiming();
    }
    reportSideBySide(state, "box", boxMs, "sqlite", sqliteMs);
}

// A product list reply turned into records, against Boost.JSON's raw parse of the same bytes.
void BM_ProductListAgainstRawParse(benchmark::State& state)
{
    std::string reply = R"({"products":[)";
    reply.reserve(std::size_t(benchStoreScale().products) * 900);
    for (int i = 0; i < benchStoreScale().products; ++i) {
        if (i)
            reply += ',';
        reply += generatedProductJson(i);
    }
    reply += "]}";
    const QByteArray body = QByteArray::fromRawData(reply.data(), qsizetype(reply.size()));
    double parseMs = 0;
    double recordsMs = 0;
    for (auto _ : state) {
        // Each side starts from a heap that holds no free memory of earlier work, whichever
        // benchmarks ran before: memory malloc kept from them would spare one side the kernel's
        // page faults and not the other (the parse's large blocks, or the records' small ones).
        malloc_trim(0);
        QElapsedTimer timer;
        timer.start();
        {
            json::monotonic_resource buffer;
            const json::value parsed = json::parse(reply, &buffer);
            benchmark::DoNotOptimize(parsed.as_object().size());
        }
        parseMs += milliseconds(timer);

        // As a download reads it: parsed into one buffer, then every element through its reader.
        malloc_trim(0);
        timer.start();
        std::vector<std::shared_ptr<Product>> products
            = sync_detail::parseRecords<Product>(body, "products", QStringLiteral("product"));
        benchmark::DoNotOptimize(products.data());
        recordsMs += milliseconds(timer);
        // The records are kept by the download; freeing them is not part of reading them.
        products.clear();
    }
    state.counters["reply_MB"] = double(reply.size()) / 1e6;
    reportSideBySide(state, "records", recordsMs, "parse", parseMs);
}

// The entry table of the 1,000,000-line box against the std::map it replaced, operation by
// operation as the box and its loader use them: the opening's appends in key order, the clean-up's
// 10,000 erases of one key per call, 10,000 inserts between the keys there, 100,000 lookups and a
// whole walk. "*_bytes_per_entry" is the resident memory each takes per entry once built.
template<class Table> void lineTableRound(benchmark::State& state, const char* name, int count, int changes)
{
    std::mt19937 random(20261218);
    std::vector<quint32> doomed(static_cast<std::size_t>(changes));
    std::vector<quint32> inserted(static_cast<std::size_t>(changes));
    std::vector<quint32> probes(static_cast<std::size_t>(count / 10));
    for (auto& key : doomed)
        key = 2 * quint32(random() % quint32(count));
    for (auto& key : inserted)
        key = 2 * quint32(random() % quint32(count)) + 1;
    for (auto& key : probes)
        key = 2 * quint32(random() % quint32(count));
    double appendMs = 0;
    double eraseMs = 0;
    double insertMs = 0;
    double findMs = 0;
    double walkMs = 0;
    double bytes = 0;
    for (auto _ : state) {
        const double before = residentBytes();
        QElapsedTimer timer;
        timer.start();
        {
            Table table;
            for (int i = 0; i < count; ++i) {
                const Box::Entry entry {nullptr, qint64(i) * 362, 362, qint64(i) * 362};
                // As the loader used the map: appended at its end with a hint.
                if constexpr (std::is_same_v<Table, Box::Entries>)
                    table.insert_or_assign(BoxKey(quint32(2 * i)), entry);
                else
                    table.emplace_hint(table.end(), BoxKey(quint32(2 * i)), entry);
            }
            appendMs += milliseconds(timer);
            state.PauseTiming();
            bytes += (residentBytes() - before) / double(count);
            state.ResumeTiming();
            timer.start();
            for (quint32 key : doomed)
                table.erase(BoxKey(key));
            eraseMs += milliseconds(timer);
            timer.start();
            for (quint32 key : inserted)
                table.insert_or_assign(BoxKey(key), Box::Entry {nullptr, 0, 362, 0});
            insertMs += milliseconds(timer);
            timer.start();
            qint64 found = 0;
            for (quint32 key : probes)
                found += table.find(BoxKey(key)) != table.end();
            findMs += milliseconds(timer);
            timer.start();
            qint64 length = 0;
            for (const auto& [key, entry] : table)
                length += entry.length;
            walkMs += milliseconds(timer);
            benchmark::DoNotOptimize(found + length);
            state.PauseTiming();
        }
        state.ResumeTiming();
    }
    const double iterations = double(state.iterations());
    const std::string prefix(name);
    state.counters[prefix + "_append_ms"] = appendMs / iterations;
    state.counters[prefix + "_erase_ms"] = eraseMs / iterations;
    state.counters[prefix + "_insert_ms"] = insertMs / iterations;
    state.counters[prefix + "_find_ms"] = findMs / iterations;
    state.counters[prefix + "_walk_ms"] = walkMs / iterations;
    state.counters[prefix + "_bytes_per_entry"] = bytes / iterations;
}

void BM_LineTableAgainstMap(benchmark::State& state)
{
    const int count = benchStoreScale().basketLines;
    const int changes = std::max(1, count / 100);
    // Each structure in its own round, so that one's memory is gone before the other's is measured.
    if (state.range(0) == 0)
        lineTableRound<Box::Entries>(state, "table", count, changes);
    else
        lineTableRound<std::map<BoxKey, Box::Entry>>(state, "map", count, changes);
}

// The clean-up's way with old lines: 10,000 of the 1,000,000-line box deleted one call at a time
// (each call writes its deletion frame), spread over the whole box, on a copy of its file.
void BM_CleanUpDeletesLinesOneByOne(benchmark::State& state)
{
    const QString source = QDir(benchStoreFolder()).filePath(QStringLiteral("basketlinebox.box"));
    const int count = benchStoreScale().basketLines;
    const int deletes = std::max(1, count / 100);
    double deleteMs = 0;
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir dir;
        if (!QFile::copy(source, dir.filePath(QStringLiteral("basketlinebox.box")))) {
            state.SkipWithError("the line box cannot be copied");
            return;
        }
        auto store = Store::open(dir.path(), benchRecordRegistry());
        Box* box = QCoro::waitFor(store->openBox(QStringLiteral("basketLineBox")));
        const QList<BoxKey> keys = box->keys();
        state.ResumeTiming();

        QElapsedTimer timer;
        timer.start();
        for (int i = 0; i < deletes; ++i)
            box->delete_(keys[qsizetype(i) * keys.size() / deletes]);
        box->flush();
        deleteMs += milliseconds(timer);
        if (box->length() != int(keys.size()) - deletes)
            state.SkipWithError("lines not deleted");
        state.PauseTiming();
        store.reset();
        state.ResumeTiming();
    }
    state.counters["delete_ms"] = deleteMs / double(state.iterations());
    state.counters["per_delete_us"] = 1000 * deleteMs / double(state.iterations()) / deletes;
}

// The million-line box compacted while the till goes on selling: most lines deleted (a clean-up of
// old sales), then a line written every 2 ms until the compacted copy is swapped in. The figure is
// the longest the event loop stood still from the end of the deletes to the swap: the copy, every
// round of it and its syncs, the last one included, run beside the event loop. Argument 1: every
// sync of the copy takes 100 ms more, as on a till's slow flash card.
void BM_CompactionOfTheLineBoxWhileSelling(benchmark::State& state)
{
    const bool slowCard = state.range(0) == 1;
    if (slowCard) {
        FileSync::setSyncHook([](const QString& path) {
            if (path.endsWith(QLatin1String(".tmp")))
                QThread::msleep(100);
            return QString();
        });
    }
    const QString source = QDir(benchStoreFolder()).filePath(Store::boxFileName(QStringLiteral("basketLineBox")));
    double longestStallMs = 0;
    double compactionMs = 0;
    double copiedMB = 0;
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir dir;
        QFile::copy(source, QDir(dir.path()).filePath(Store::boxFileName(QStringLiteral("basketLineBox"))));
        auto store = Store::open(dir.path(), benchRecordRegistry());
        Box* box = QCoro::waitFor(store->openBox(QStringLiteral("basketLineBox")));
        const QList<BoxKey> keys = box->keys();
        // Three lines in five go: twice as many dead frames as live ones.
        QList<BoxKey> doomed;
        for (qsizetype i = 0; i < keys.size(); ++i) {
            if (i % 5 < 3)
                doomed.append(keys[i]);
        }
        box->deleteAll(doomed);
        store->flush();
        const int deadBefore = box->deadFrames();
        state.ResumeTiming();

        QElapsedTimer timer;
        timer.start();
        StallWatch stalls;
        QTimer selling;
        int sold = 0;
        QObject::connect(&selling, &QTimer::timeout, [&] {
            auto line = generatedBasketLine(sold % 1000, benchStoreScale());
            box->put(BoxKey(quint32(benchStoreScale().basketLines + 10 + sold)), line);
            ++sold;
        });
        selling.start(2);
        const QString copy = Box::compactionCopyPath(box->path());
        while ((box->deadFrames() >= deadBefore / 2 || QFile::exists(copy)) && timer.elapsed() < 300000)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        selling.stop();
        compactionMs += milliseconds(timer);
        longestStallMs = std::max(longestStallMs, stalls.longestMs());
        if (box->deadFrames() >= deadBefore / 2)
            state.SkipWithError("the compaction did not end");
        copiedMB += double(QFileInfo(box->path()).size()) / 1e6;
        state.PauseTiming();
        store.reset();
        state.ResumeTiming();
    }
    const double iterations = double(state.iterations());
    state.counters["compaction_ms"] = compactionMs / iterations;
    state.counters["file_after_MB"] = copiedMB / iterations;
    FileSync::setSyncHook({});
    BenchTargets::atMost(state,
        slowCard ? "line box compaction, slow card: longest stall" : "line box compaction: longest stall",
        longestStallMs, 50, "ms");
}

} // namespace

BENCHMARK(BM_CompactionOfTheLineBoxWhileSelling)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_ProductBoxAgainstSqlite)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_OpenBasketLineBox)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_OpenWholeStore)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_LineTableAgainstMap)->Unit(benchmark::kMillisecond)->Iterations(3)->Arg(0)->Arg(1);
BENCHMARK(BM_CleanUpDeletesLinesOneByOne)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_PutAllProductsAgainstSqlite)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ProductListAgainstRawParse)->Unit(benchmark::kMillisecond)->Iterations(3);

int main(int argc, char** argv)
{
    // As the application does: without TZ every local-time conversion reads the zone file again.
    if (!std::getenv("TZ"))
        setenv("TZ", ":/etc/localtime", 0);
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    // What each figure must not exceed; the figures against SQLite are recorded by their benchmarks.
    using Target = BenchTargets::Target;
    BenchTargets::run({
        Target::ofCounter("BM_ProductListAgainstRawParse", "records_per_parse", 1.0, "x"),
    });
    benchmark::Shutdown();
    return BenchTargets::finish();
}
