// Variant generation: the 1,000 children of a product with 3 attributes of 10 options, with their
// 3,000 joins, in a store on disk. Reports the notifications the service sent per generation.
#include "bench_targets.h"
#include "blocs/bloc.h"
#include "blocs/variant_bloc.h"
#include "models/attribute.h"
#include "models/attribute_line.h"
#include "models/company.h"
#include "models/product.h"
#include "models/record_adapters.h"
#include "store/box.h"
#include "store/store.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <qcoro/qcorotask.h>

namespace {

// Each iteration builds a fresh store and catalogue with the clock paused, times the three
// attribute calls and one flush, then checks the result and tears everything down with the clock
// paused again.
void BM_ThousandVariants(benchmark::State& state)
{
    auto registry = std::make_shared<AdapterRegistry>();
    registerRecordAdapters(*registry);
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir dir;
        auto store = Store::open(dir.path() + "/records", registry);
        for (const QString& name : recordBoxNames())
            QCoro::waitFor(store->openBox(name));
        // The bloc is given no store of its own, so the local store has to be set before it is
        // built. It is a bare pointer: the unique owner stays here, and line order below clears it
        // before the store goes.
        setLocalStore(store.get());
        store->box("companyBox")->add(std::make_shared<Company>(CompanyFields {.guid = "c-1", .isSignedIn = true}));
        auto product = std::make_shared<Product>(ProductFields {.guid = "p", .name = "Shirt", .sell = 10.0, .type = 3});
        store->box("productBox")->add(product);
        std::vector<std::shared_ptr<Attribute>> attributes;
        for (int a = 0; a < 3; ++a) {
            auto attribute = std::make_shared<Attribute>(AttributeFields {.guid = QString("a%1").arg(a), .live = "1"});
            store->box("attributeBox")->add(attribute);
            for (int o = 0; o < 10; ++o) {
                store->box("attributeLineBox")
                    ->add(std::make_shared<AttributeLine>(AttributeLineFields {.guid = QString("a%1-o%2").arg(a).arg(o),
                        .name = QString::number(o),
                        .live = "1",
                        .attributeGuid = attribute->guid}));
            }
            attributes.push_back(attribute);
        }
        int notifications = 0;
        {
            // The inner scope destroys the bloc, and with it the counting connection, while the
            // store and the counter it refers to still exist.
            VariantBloc bloc;
            QObject::connect(&bloc, &Bloc::changed, [&] { ++notifications; });
            state.ResumeTiming();
            for (const auto& attribute : attributes)
                QCoro::waitFor(bloc.createVariantsFromExistingAttribute(product, attribute));
            // Inside the timed part, so the figure includes getting the records out to disk.
            store->flush();
            state.PauseTiming();
        }
        // 10 x 10 x 10 options give 1,000 children, and the parent makes 1,001. Each child is
        // joined to one option of each of the 3 attributes, hence 3,000 joins.
        if (store->box("productBox")->length() != 1001
            || store->box("productVariantAttributeJoinBox")->length() != 3000)
            state.SkipWithError("wrong number of variants or joins");
        // One iteration makes three generation calls, so 12 notifications would report 4. The
        // assignment replaces the previous iteration's figure.
        state.counters["notifications_per_generation"] = notifications / 3.0;
        setLocalStore(nullptr);
        store.reset();
        state.ResumeTiming();
    }
}

} // namespace

BENCHMARK(BM_ThousandVariants)->Unit(benchmark::kMillisecond)->Iterations(5);

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    // What each figure must not exceed; a benchmark not listed has no target.
    using Target = BenchTargets::Target;
    BenchTargets::run({
        Target::wall("BM_ThousandVariants", 500, "ms"),
    });
    benchmark::Shutdown();
    return BenchTargets::finish();
}
