// A change-driven download of 100,000 records of one type into a box that holds 100,000: the
// reply is read element by element and merged by guid, once with one batched store write and once
// through the production product row (the owning service's update, record by record).
#include "blocs/bloc.h"
#include "blocs/product_bloc.h"
#include "blocs/service_registry.h"
#include "models/brand.h"
#include "models/record_adapters.h"
#include "resources/utils/download_templates.h"
#include "store/store.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <boost/json/serialize.hpp>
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
    QCoro::waitFor(sync_detail::mergeRecords(rules,
        sync_detail::parseRecords<Brand>(replyBody(QStringLiteral("Old")), "brands", QStringLiteral("brand"))));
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

// The reading part of the above alone: the reply parsed and every element through Product::fromJson.
void BM_ProductReplyReadOf100k(benchmark::State& state)
{
    const QByteArray body = productReplyBody(QStringLiteral("Read"));
    std::size_t read = 0;
    for (auto _ : state)
        read = sync_detail::parseRecords<Product>(body, "products", QStringLiteral("product")).size();
    state.counters["records"] = double(read);
}
BENCHMARK(BM_ProductReplyReadOf100k)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("tuvane.*.debug=false"));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
