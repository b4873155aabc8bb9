// A change-driven download of 100,000 records of one type into a box that holds 100,000: the
// reply is read element by element and merged by guid, once with one batched store write and once
// through the production product row (the owning service's update, record by record). The reply's
// reading alone, beside a plain parse of the same bytes and the read through a whole document.
// The upload pass of a day offline: 2,000 sales against the stand-in, and how long the event loop
// is held at most while it runs.
#include "app/service_tree.h"
#include "backend/http_client.h"
#include "backend/write_journal.h"
#include "bench_targets.h"
#include "blocs/bloc.h"
#include "blocs/product_bloc.h"
#include "blocs/screen_context.h"
#include "blocs/service_registry.h"
#include "dev_backend.h"
#include "models/basket.h"
#include "models/basket_line.h"
#include "models/brand.h"
#include "models/company.h"
#include "models/record_adapters.h"
#include "models/site.h"
#include "models/tender.h"
#include "models/user.h"
#include "stall_watch.h"
#include "store/store.h"
#include "store_generator.h"
#include "sync/cloud_sync_utility.h"
#include "sync/download_templates.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <benchmark/benchmark.h>
#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <cstdlib>
#include <qcoro/qcorotask.h>

namespace {

constexpr int recordCount = 100000;

QByteArray replyBody(const QString& name)
{
    boost::json::array list;
    list.reserve(recordCount);
    for (int i = 0; i < recordCount; ++i) {
        boost::json::object record;
        record["guid"] = QStringLiteral("brand-%1").arg(i).toStdString();
        record["cguid"] = "c1";
        record["name"] = QStringLiteral("%1 %2").arg(name).arg(i).toStdString();
        record["live"] = 1;
        record["updated_at"] = "Thu, 02 May 2024 10:00:00 GMT";
        list.push_back(std::move(record));
    }
    boost::json::object body;
    body["brands"] = std::move(list);
    return QByteArray::fromStdString(boost::json::serialize(body));
}

MergeRules<Brand> brandRules()
{
    return {.box = storeBox("brandBox"),
        .copy =
            [](Brand& held, const Brand& downloaded) {
                held.name = downloaded.name;
                held.live = downloaded.live;
                held.updatedAt = downloaded.updatedAt;
            },
        .deletion = DeletionRule::markedDeleted};
}

void BM_ChangeDownloadOf100kIntoBoxOf100k(benchmark::State& state)
{
    QTemporaryDir dir;
    auto registry = std::make_shared<AdapterRegistry>();
    registerRecordAdapters(*registry);
    auto store = Store::open(dir.path() + QStringLiteral("/store"), registry);
    QCoro::waitFor(store->openBox(QStringLiteral("brandBox")));
    setLocalStore(store.get());
    const MergeRules<Brand> rules = brandRules();
    // The box starts with the same 100,000 guids, so every reply record is an update.
    QCoro::waitFor(sync_detail::mergeRecords(
        rules, sync_detail::parseRecords<Brand>(replyBody(QStringLiteral("Old")), "brands", QStringLiteral("brand"))));
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const QByteArray body = replyBody(QStringLiteral("Round %1").arg(++round));
        state.ResumeTiming();
        auto reply = sync_detail::parseRecords<Brand>(body, "brands", QStringLiteral("brand"));
        QCoro::waitFor(sync_detail::mergeRecords(rules, std::move(reply)));
    }
    state.counters["records"] = double(store->box(QStringLiteral("brandBox"))->length());
    setLocalStore(nullptr);
}
BENCHMARK(BM_ChangeDownloadOf100kIntoBoxOf100k)->Unit(benchmark::kMillisecond)->Iterations(3);

// Products as the backend lists them: money as decimal texts, dates as HTTP dates.
QByteArray productReplyBody(const QString& name)
{
    boost::json::array list;
    list.reserve(recordCount);
    for (int i = 0; i < recordCount; ++i) {
        boost::json::object record;
        record["id"] = i;
        record["guid"] = QStringLiteral("product-%1").arg(i).toStdString();
        record["cguid"] = "c1";
        record["name"] = QStringLiteral("%1 %2").arg(name).arg(i).toStdString();
        record["live"] = 1;
        record["sku"] = QStringLiteral("SKU%1").arg(i).toStdString();
        record["category_id"] = "cat-1";
        record["cost"] = "4.50";
        record["sell"] = "9.99";
        record["vat"] = "15.00";
        record["tax_id"] = "t-15";
        record["type"] = 1;
        record["qty"] = 12;
        record["created_at"] = "Wed, 01 May 2024 08:00:00 GMT";
        record["updated_at"] = "Thu, 02 May 2024 10:00:00 GMT";
        list.push_back(std::move(record));
    }
    boost::json::object body;
    body["products"] = std::move(list);
    return QByteArray::fromStdString(boost::json::serialize(body));
}

void BM_ProductRowChangeDownloadOf100kIntoBoxOf100k(benchmark::State& state)
{
    QTemporaryDir dir;
    auto registry = std::make_shared<AdapterRegistry>();
    registerRecordAdapters(*registry);
    auto store = Store::open(dir.path() + QStringLiteral("/store"), registry);
    for (const QString& name : recordBoxNames())
        QCoro::waitFor(store->openBox(name));
    setLocalStore(store.get());
    store->box(QStringLiteral("categoryBox"))
        ->add(std::make_shared<VCategory>(
            VCategoryFields {.guid = "cat-1", .cguid = "c1", .name = "Drinks", .live = "1"}));
    ServiceRegistry services;
    services.add<ProductBloc>();
    ServiceRegistry::setCurrent(&services);
    const DownloadRow* row = syncTables().download(QStringLiteral("product"));
    // The box starts with the same 100,000 guids (added through the row), so every reply record is
    // an update.
    QCoro::waitFor(row->applyChanges(productReplyBody(QStringLiteral("Old"))));
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        QByteArray body = productReplyBody(QStringLiteral("Round %1").arg(++round));
        state.ResumeTiming();
        QCoro::waitFor(row->applyChanges(std::move(body)));
    }
    state.counters["records"] = double(store->box(QStringLiteral("productBox"))->length());
    ServiceRegistry::setCurrent(nullptr);
    setLocalStore(nullptr);
}
BENCHMARK(BM_ProductRowChangeDownloadOf100kIntoBoxOf100k)->Unit(benchmark::kMillisecond)->Iterations(3);

// The reading part of the above alone: the reply read into products from the parser's events.
void BM_ProductReplyReadOf100k(benchmark::State& state)
{
    const QByteArray body = productReplyBody(QStringLiteral("Read"));
    std::size_t read = 0;
    for (auto _ : state)
        read = sync_detail::parseRecords<Product>(body, "products", QStringLiteral("product")).size();
    state.counters["records"] = double(read);
}
BENCHMARK(BM_ProductReplyReadOf100k)->Unit(benchmark::kMillisecond)->Iterations(3);

// The yardstick of the read above: the same bytes parsed into a JSON document by Boost.JSON, and
// nothing more.
void BM_ProductReplyRawParseOf100k(benchmark::State& state)
{
    const QByteArray body = productReplyBody(QStringLiteral("Read"));
    std::size_t elements = 0;
    for (auto _ : state) {
        const boost::json::value document
            = boost::json::parse(std::string_view(body.constData(), std::size_t(body.size())));
        elements = document.at("products").as_array().size();
    }
    state.counters["records"] = double(elements);
}
BENCHMARK(BM_ProductReplyRawParseOf100k)->Unit(benchmark::kMillisecond)->Iterations(3);

// The read as it was done through a document: parsed whole, then every element through fromJson.
void BM_ProductReplyReadThroughDocumentOf100k(benchmark::State& state)
{
    const QByteArray body = productReplyBody(QStringLiteral("Read"));
    std::size_t read = 0;
    for (auto _ : state) {
        const boost::json::value document
            = boost::json::parse(std::string_view(body.constData(), std::size_t(body.size())));
        std::vector<std::shared_ptr<Product>> records;
        for (const boost::json::value& element : document.at("products").as_array())
            records.push_back(Product::fromJson(element.as_object()));
        read = records.size();
    }
    state.counters["records"] = double(read);
}
BENCHMARK(BM_ProductReplyReadThroughDocumentOf100k)->Unit(benchmark::kMillisecond)->Iterations(3);

// The stand-in on a thread of its own, so that its work is not counted as the till's.
class BackendThread
{
public:
    BackendThread()
    {
        m_thread.start();
        m_anchor.moveToThread(&m_thread);
        onThread([this] {
            m_backend = new DevBackend;
            m_backend->listen(0);
        });
    }
    ~BackendThread()
    {
        QThread* home = QThread::currentThread();
        onThread([this, home] {
            delete m_backend;
            m_anchor.moveToThread(home);
        });
        m_thread.quit();
        m_thread.wait();
    }
    template<class F> void onThread(F&& work)
    {
        QMetaObject::invokeMethod(&m_anchor, std::forward<F>(work), Qt::BlockingQueuedConnection);
    }
    QString baseUrl()
    {
        QString url;
        onThread([&] { url = m_backend->baseUrl(); });
        return url;
    }
    int requests()
    {
        int count = 0;
        onThread([&] { count = int(m_backend->requests().size()); });
        return count;
    }

private:
    QThread m_thread;
    QObject m_anchor;
    DevBackend* m_backend = nullptr;
};

// A day offline: completed sales that never reached the backend, five lines and one and a half
// tenders each (2,000 sales: 10,000 lines, 3,000 tenders).
void fillBacklog(Store& store, int sales)
{
    StoreScale scale {
        .products = 100, .customers = 10, .baskets = sales, .basketLines = 5 * sales, .tenders = 3 * sales / 2};
    store.box(QStringLiteral("companyBox"))
        ->add(std::make_shared<Company>(CompanyFields {.guid = "c-1", .isSignedIn = true}));
    store.box(QStringLiteral("siteBox"))->add(std::make_shared<Site>(SiteFields {.guid = "s-1", .isSignedIn = true}));
    auto user = std::make_shared<User>(UserFields {.guid = "u-0", .cguid = "c-1", .isSignedIn = true});
    store.box(QStringLiteral("userBox"))->add(user);
    const auto unsent = [](auto record) {
        record->createdAt = {};
        record->isUploaded = false;
        record->isSynced = false;
        return record;
    };
    std::vector<std::shared_ptr<Record>> baskets, lines, tenders;
    for (int i = 0; i < scale.baskets; ++i) {
        auto basket = unsent(generatedBasket(i, scale));
        basket->status = 3;
        baskets.push_back(basket);
    }
    for (int i = 0; i < scale.basketLines; ++i)
        lines.push_back(unsent(generatedBasketLine(i, scale)));
    for (int i = 0; i < scale.tenders; ++i)
        tenders.push_back(unsent(generatedTender(i, scale)));
    store.box(QStringLiteral("basketBox"))->addAll(baskets);
    store.box(QStringLiteral("basketLineBox"))->addAll(lines);
    store.box(QStringLiteral("tenderBox"))->addAll(tenders);
    store.flush();
}

void BM_UploadPassOf2000SalesEventLoopStall(benchmark::State& state)
{
    constexpr int sales = 2000;
    BackendThread backend;
    qputenv("TUVANE_BACKEND_URL", backend.baseUrl().toUtf8());
    qputenv("TUVANE_LOOPBACK_ONLY", "1");
    double longest = 0;
    double total = 0;
    int requests = 0;
    int uploaded = 0;
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir dir;
        auto store = Store::open(dir.path() + QStringLiteral("/store"), benchRecordRegistry());
        for (const QString& name : recordBoxNames())
            QCoro::waitFor(store->openBox(name));
        setLocalStore(store.get());
        fillBacklog(*store, sales);
        ServiceRegistry services;
        registerServices(services);
        ServiceRegistry::setCurrent(&services);
        DetachedScreenContext context;
        const int before = backend.requests();
        state.ResumeTiming();

        QElapsedTimer elapsed;
        elapsed.start();
        {
            StallWatch watch;
            QCoro::waitFor(CloudSyncUtility().syncAllData(context));
            longest = std::max(longest, watch.longestMs());
        }
        total = double(elapsed.nsecsElapsed()) / 1e6;

        state.PauseTiming();
        requests = backend.requests() - before;
        uploaded = 0;
        for (const auto& basket : store->box(QStringLiteral("basketBox"))->valuesAs<Basket>())
            uploaded += basket->isUploaded ? 1 : 0;
        for (const auto& line : store->box(QStringLiteral("basketLineBox"))->valuesAs<BasketLine>())
            uploaded += line->isUploaded ? 1 : 0;
        for (const auto& tender : store->box(QStringLiteral("tenderBox"))->valuesAs<Tender>())
            uploaded += tender->isUploaded ? 1 : 0;
        ServiceRegistry::setCurrent(nullptr);
        setLocalStore(nullptr);
        store.reset();
        state.ResumeTiming();
    }
    state.counters["longest_stall_ms"] = longest;
    state.counters["pass_ms"] = total;
    state.counters["requests"] = requests;
    state.counters["uploaded"] = uploaded; // of 15,000 records
    qunsetenv("TUVANE_BACKEND_URL");
}
BENCHMARK(BM_UploadPassOf2000SalesEventLoopStall)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

int main(int argc, char** argv)
{
    // As the application does: without TZ every local-time conversion reads the zone file again.
    if (!std::getenv("TZ"))
        setenv("TZ", ":/etc/localtime", 0);
    QCoreApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("tuvane.*.debug=false"));
    benchmark::Initialize(&argc, argv);
    // What each figure must not exceed; a benchmark not listed has no target.
    using Target = BenchTargets::Target;
    BenchTargets::run({
        Target::wall("BM_ProductRowChangeDownloadOf100kIntoBoxOf100k", 2000, "ms"),
        Target::ofCounter("BM_UploadPassOf2000SalesEventLoopStall", "longest_stall_ms", 50, "ms"),
    });
    benchmark::Shutdown();
    return BenchTargets::finish();
}
