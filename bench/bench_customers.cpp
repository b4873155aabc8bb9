// The customer screens over 50,000 customers: the list's first page from the box, a search term's
// matches once the debounce has fired, and the detailed picker from the tap to its shown list.
#include "bench_store_setup.h"
#include "bench_targets.h"
#include "blocs/bloc.h"
#include "blocs/community_bloc.h"
#include "blocs/service_registry.h"
#include "components/searchable_dropdown/searchable_dropdown_card.h"
#include "components/v_dropdown_customer_detailed.h"
#include "components/v_table_customers.h"
#include "flows/customers/customer_table_model.h"
#include "flows/list_filters.h"
#include "models/community.h"
#include "models/company.h"
#include "models/record_adapters.h"
#include "models/user.h"
#include "store/box.h"
#include "store/store.h"

#include <QApplication>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <qcoro/qcorotask.h>

namespace {

// Times the customer list, the customer search and the detailed picker against one box of 50,000
// customers. customerBench() fills the store once, on first use, and registers CommunityBloc,
// which most of the benchmarks then reach through service<CommunityBloc>(). The list and the
// search are each measured twice: the plain benchmark can use what an earlier pass built, while
// its AfterWrite partner saves a record first and pays for the rebuilding. Widgets are made anew
// on each pass as children of the shared window and painted with grab(), so painting counts too.
constexpr int customerCount = 50000;

struct CustomerBench : SignedInBenchStore
{
    CustomerBench()
    {
        std::vector<std::shared_ptr<Record>> customers;
        for (int i = 0; i < customerCount; ++i) {
            // Surnames repeat every 977 customers: 50,000 is 51 * 977 + 173, so Last0 to Last172
            // belong to 52 customers each and the rest to 51. The type is "2" for customers 0, 3,
            // 6 and so on, and "0" for the others. The number is padded to seven digits, so
            // customer 42 gets 0210000042.
            auto customer = std::make_shared<Community>(CommunityFields {.guid = QStringLiteral("customer-%1").arg(i),
                .cguid = "c-1",
                .name = QStringLiteral("Customer %1").arg(i),
                .fname = QStringLiteral("First%1").arg(i),
                .sname = QStringLiteral("Last%1").arg(i % 977),
                .email = QStringLiteral("customer%1@shop.test").arg(i),
                .number = QStringLiteral("021%1").arg(i, 7, 10, QLatin1Char('0')),
                .type = i % 3 ? "0" : "2",
                .live = "1",
                .currentBalance = i * 0.5});
            customer->isUploaded = true;
            customer->isSynced = true;
            customers.push_back(customer);
        }
        store->box(QStringLiteral("communityBox"))->addAll(customers);
        services.add<CommunityBloc>();
        ServiceRegistry::setCurrent(&services);
        window.resize(1280, 800);
        window.show();
    }

    ServiceRegistry services;
    QWidget window;
};

CustomerBench& customerBench()
{
    // The box is filled here on the first call, ahead of the caller's timed loop. The fixture owns
    // a widget, so the QApplication has to exist by then.
    static CustomerBench bench;
    return bench;
}

void BM_CustomersFirstPage(benchmark::State& state)
{
    CustomerBench& bench = customerBench();
    for (auto _ : state) {
        CustomerTableModel model;
        model.setCustomers(service<CommunityBloc>().customers());
        // The table is given a pointer to the model, so it is declared after the model and
        // destroyed before it.
        VTableCustomers table(&model, {}, &bench.window);
        table.resize(1200, 700);
        table.show();
        // Painted once: what the user sees of the first page.
        const QPixmap shown = table.grab();
        benchmark::DoNotOptimize(shown);
    }
    state.counters["customers"] = customerCount;
}
BENCHMARK(BM_CustomersFirstPage)->Unit(benchmark::kMillisecond);

// Opening after a write to the box: the sorted list is built again first.
void BM_CustomersFirstPageAfterWrite(benchmark::State& state)
{
    CustomerBench& bench = customerBench();
    const auto someone = bench.store->box(QStringLiteral("communityBox"))->valuesAs<Community>().front();
    for (auto _ : state) {
        // No field is changed; the write alone is what forces the list to be built again. Its own
        // cost is part of the figure.
        someone->save();
        CustomerTableModel model;
        model.setCustomers(service<CommunityBloc>().customers());
        VTableCustomers table(&model, {}, &bench.window);
        table.resize(1200, 700);
        table.show();
        const QPixmap shown = table.grab();
        benchmark::DoNotOptimize(shown);
    }
}
BENCHMARK(BM_CustomersFirstPageAfterWrite)->Unit(benchmark::kMillisecond);

// What the screen runs when its debounce fires: the service's index, then the model.
void BM_CustomerSearchMatches(benchmark::State& state)
{
    // Called for its effect: it fills the box and makes the registry current, which
    // service<CommunityBloc>() below relies on.
    customerBench();
    CustomerTableModel model;
    int i = 0;
    for (auto _ : state) {
        // The number steps from 0 to 976 and starts again, so a pass never repeats the term of the
        // pass before it, and each term is the surname of at least 51 customers. The term is in
        // lower case, while the stored names start with a capital.
        const QString term = QStringLiteral("last%1").arg(i++ % 977);
        model.setCustomers(service<CommunityBloc>().filterCustomers(term));
        benchmark::DoNotOptimize(model.rowCount());
    }
    // The model still holds the result of the last pass, so this is the count for one term, not a
    // total or an average.
    state.counters["matches"] = model.count();
}
BENCHMARK(BM_CustomerSearchMatches)->Unit(benchmark::kMillisecond);

// The first search after a write to the box rebuilds the index.
void BM_CustomerSearchAfterWrite(benchmark::State& state)
{
    CustomerBench& bench = customerBench();
    const auto someone = bench.store->box(QStringLiteral("communityBox"))->valuesAs<Community>().front();
    CustomerTableModel model;
    int i = 0;
    for (auto _ : state) {
        // Has to stay inside the loop: with a single save before it, the passes after the first
        // would find the index already rebuilt.
        someone->save();
        const QString term = QStringLiteral("last%1").arg(i++ % 977);
        model.setCustomers(service<CommunityBloc>().filterCustomers(term));
        benchmark::DoNotOptimize(model.rowCount());
    }
}
BENCHMARK(BM_CustomerSearchAfterWrite)->Unit(benchmark::kMillisecond);

// The shared customer filter that the kit falls back on without a service tree.
void BM_SharedCustomerFilter(benchmark::State& state)
{
    customerBench();
    int i = 0;
    for (auto _ : state) {
        const QString term = QStringLiteral("last%1").arg(i++ % 977);
        std::size_t found = 0;
        // The callback writes to a local by reference, and found is read right after the call, so
        // the count depends on the callback running before filterCustomers() returns.
        filterCustomers(
            HelperContext(), [&](std::vector<std::shared_ptr<Community>> matches) { found = matches.size(); }, term);
        benchmark::DoNotOptimize(found);
    }
}
BENCHMARK(BM_SharedCustomerFilter)->Unit(benchmark::kMillisecond);

void BM_DetailedPickerOpens(benchmark::State& state)
{
    CustomerBench& bench = customerBench();
    // The lambda captures nothing, so the coroutine does not depend on the lambda object staying
    // alive. It awaits nothing either, so the picker's wait is its own work and not the loader's.
    const VCommunityLoader loader = []() -> QCoro::Task<std::vector<std::shared_ptr<Community>>> {
        co_return service<CommunityBloc>().customers();
    };
    for (auto _ : state) {
        VDropdownCustomerDetailed picker(loader, &bench.window);
        picker.setGeometry(20, 20, 520, 44);
        picker.show();
        picker.showDropdownDialog();
        // The card reaches its list through the event loop, so events are handled here until it
        // has left the loading page. The null check comes first because there may be no card yet.
        // This waiting is part of the measured time.
        while (!picker.openCard() || picker.openCard()->page() == SearchableDropdownCard::Page::loading)
            QCoreApplication::processEvents();
        const QPixmap shown = picker.openCard()->grab();
        benchmark::DoNotOptimize(shown);
        picker.closeCard();
    }
}
BENCHMARK(BM_DetailedPickerOpens)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    // What each figure must not exceed; a benchmark not listed has no target.
    using Target = BenchTargets::Target;
    // BM_SharedCustomerFilter is not listed, so it is reported without a limit.
    BenchTargets::run({
        Target::wall("BM_CustomersFirstPage", 50, "ms"),
        Target::wall("BM_CustomersFirstPageAfterWrite", 50, "ms"),
        Target::wall("BM_CustomerSearchMatches", 16, "ms"),
        Target::wall("BM_CustomerSearchAfterWrite", 16, "ms"),
        Target::wall("BM_DetailedPickerOpens", 50, "ms"),
    });
    benchmark::Shutdown();
    return BenchTargets::finish();
}
