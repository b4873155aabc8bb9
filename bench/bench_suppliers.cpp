// The Suppliers tab over 100,000 products and 5,000 supplier documents: the stock order list's
// first page painted, a 200-line document opened and painted, a scan from the scanner's Enter to
// its line painted again, and the product picker's search from the end of its debounce to the
// list painted.
#include "app/service_tree.h"
#include "bench_store_setup.h"
#include "bench_targets.h"
#include "blocs/product_bloc.h"
#include "blocs/service_registry.h"
#include "blocs/supplier_order_bloc.h"
#include "components/v_dropdown_product_cost.h"
#include "flows/till/product_search_index.h"
#include "models/product.h"
#include "models/supplier_order.h"
#include "models/supplier_order_line.h"
#include "screens/suppliers/order_line.h"
#include "screens/suppliers/supplier_document_editor.h"
#include "screens/suppliers/supplier_documents_list.h"
#include "store/box.h"
#include "store/store.h"
#include "store_generator.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <benchmark/benchmark.h>

namespace {

constexpr int productCount = 100000;
constexpr int documentCount = 5000;
constexpr int bigDocumentLines = 200;

QString documentGuid(int i)
{
    return QStringLiteral("doc-%1").arg(i);
}

struct SupplierBench : SignedInBenchStore
{
    SupplierBench()
    {
        std::vector<std::shared_ptr<Record>> products;
        products.reserve(productCount);
        for (int i = 0; i < productCount; ++i)
            products.push_back(generatedProduct(i));
        store->box(QStringLiteral("productBox"))->addAll(products);

        // Orders mostly, some receipts and incoming transfers, a third still drafts.
        std::vector<std::shared_ptr<Record>> documents;
        const QDateTime start(QDate(2026, 1, 1), QTime(9, 0));
        for (int i = 0; i < documentCount; ++i) {
            const qint64 type = i % 5 == 0 ? 2 : (i % 17 == 0 ? 5 : 1);
            auto document = std::make_shared<SupplierOrder>(SupplierOrderFields {.guid = documentGuid(i),
                .sguid = QStringLiteral("s-1"),
                .supplierGuid = QStringLiteral("supplier-%1").arg(i % 40),
                .type = type,
                .excl = 100.0 + i % 900,
                .vat = 15.0,
                .status = i % 3 == 0 ? 0 : 1,
                .docNumber = QStringLiteral("INV-%1").arg(i),
                .name = QStringLiteral("SO-BNCH-%1").arg(i),
                .createdAt = start.addSecs(qint64(i) * 3600),
                .updatedAt = start.addSecs(qint64(i) * 3600)});
            document->isUploaded = true;
            document->isSynced = true;
            documents.push_back(std::move(document));
        }
        // The large draft order.
        documents.push_back(std::make_shared<SupplierOrder>(SupplierOrderFields {.guid = QStringLiteral("big"),
            .sguid = QStringLiteral("s-1"),
            .supplierGuid = QStringLiteral("supplier-1"),
            .type = 1,
            .status = 0,
            .name = QStringLiteral("SO-BNCH-BIG"),
            .updatedAt = start}));
        store->box(QStringLiteral("supplierOrderBox"))->addAll(documents);

        std::vector<std::shared_ptr<Record>> lines;
        for (int i = 0; i < bigDocumentLines; ++i) {
            const auto product = generatedProduct(i * 37);
            lines.push_back(std::make_shared<SupplierOrderLine>(
                SupplierOrderLineFields {.guid = QStringLiteral("big-line-%1").arg(i),
                    .orderGuid = QStringLiteral("big"),
                    .lineNumber = i + 1,
                    .productGuid = product->guid,
                    .qty = 2.0,
                    .cost = 2.0 * product->cost.value_or(0.0),
                    .sell = product->cost,
                    .vat = 0.0}));
        }
        store->box(QStringLiteral("supplierOrderLineBox"))->addAll(lines);
        registerServices(services);
        ServiceRegistry::setCurrent(&services);
        // The till has its product lookups built long before a document opens.
        service<ProductBloc>().productByGuid(generatedProduct(0)->guid);
        window->resize(1280, 800);
        window->show();
        QApplication::processEvents();
    }

    std::shared_ptr<SupplierOrder> bigDocument() const
    {
        return service<SupplierOrderBloc>().documentByGuid(QStringLiteral("big"));
    }

    ServiceRegistry services;
    // Left to the end of the process: the application has gone before this holder would.
    QWidget* window = new QWidget;
};

SupplierBench& supplierBench()
{
    static SupplierBench bench;
    return bench;
}

template<class Done> void spinUntil(Done done)
{
    while (!done())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
}

// From the tab asking for the list to its first page of 50 painted.
void BM_StockOrderListFirstPage(benchmark::State& state)
{
    SupplierBench& bench = supplierBench();
    std::size_t shown = 0;
    // One list made before the clock runs: what is built once per run (fonts, icons, styles).
    {
        OrdersManageScreen warm([](std::shared_ptr<SupplierOrder>) {}, [] {}, bench.window);
        warm.show();
        spinUntil([&] { return !warm.documentsShown().empty(); });
        benchmark::DoNotOptimize(warm.grab());
    }
    QCoreApplication::processEvents();
    for (auto _ : state) {
        auto list = std::make_unique<OrdersManageScreen>([](std::shared_ptr<SupplierOrder>) {}, [] {}, bench.window);
        list->setGeometry(0, 0, 1280, 800);
        list->show();
        spinUntil([&] { return !list->documentsShown().empty(); });
        const QPixmap painted = list->grab();
        benchmark::DoNotOptimize(painted);
        state.PauseTiming();
        shown = list->documentsShown().size();
        list.reset();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
    state.counters["documents"] = double(documentCount);
    state.counters["listed"] = double(shown);
}
BENCHMARK(BM_StockOrderListFirstPage)->Unit(benchmark::kMillisecond);

// From the row's tap to the editor painted with its 200 lines (their download answered at once:
// no backend runs here).
void BM_OpenDocumentOf200Lines(benchmark::State& state)
{
    SupplierBench& bench = supplierBench();
    const auto document = bench.bigDocument();
    std::size_t rows = 0;
    double built = 0, shown = 0, loaded = 0, painted = 0;
    {
        SupplierOrderEditorScreen warm(
            document, [] {}, [] {}, bench.window);
        warm.show();
        spinUntil([&] { return !warm.isLoading(); });
        benchmark::DoNotOptimize(warm.grab());
    }
    QCoreApplication::processEvents();
    for (auto _ : state) {
        QElapsedTimer phase;
        phase.start();
        auto editor = std::make_unique<SupplierOrderEditorScreen>(
            document, [] {}, [] {}, bench.window);
        built += double(phase.nsecsElapsed()) / 1e6;
        phase.restart();
        editor->setGeometry(0, 0, 1280, 800);
        editor->show();
        shown += double(phase.nsecsElapsed()) / 1e6;
        phase.restart();
        spinUntil([&] { return !editor->isLoading(); });
        loaded += double(phase.nsecsElapsed()) / 1e6;
        phase.restart();
        const QPixmap picture = editor->grab();
        benchmark::DoNotOptimize(picture);
        painted += double(phase.nsecsElapsed()) / 1e6;
        state.PauseTiming();
        rows = std::size_t(editor->lineList()->count());
        editor.reset();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
    state.counters["lines"] = double(rows);
    const double n = double(state.iterations());
    state.counters["built ms"] = built / n;
    state.counters["shown ms"] = shown / n;
    state.counters["loaded ms"] = loaded / n;
    state.counters["painted ms"] = painted / n;
}
BENCHMARK(BM_OpenDocumentOf200Lines)->Unit(benchmark::kMillisecond);

// Counts the paints of the widget it watches.
struct PaintCounter : QObject
{
    bool eventFilter(QObject*, QEvent* event) override
    {
        count += event->type() == QEvent::Paint ? 1 : 0;
        return false;
    }
    int count = 0;
};

// A keyboard-wedge scan of a product already on the 200-line document: its SKU typed, Enter,
// the line's quantity raised and its row painted again (with whatever else the change left to
// paint: the window's dirty region is painted in one go).
void BM_ScanToLineUpdated(benchmark::State& state)
{
    SupplierBench& bench = supplierBench();
    const auto document = bench.bigDocument();
    SupplierOrderEditorScreen editor(
        document, [] {}, [] {}, bench.window);
    editor.setGeometry(0, 0, 1280, 800);
    editor.show();
    spinUntil([&] { return !editor.isLoading(); });
    SupplierOrderBloc& documents = service<SupplierOrderBloc>();
    // The till's code lookups are built at sign-in: one scan before the clock runs builds them here.
    const auto scan = [&](const QString& code) {
        for (const QChar c : code) {
            QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
            QApplication::sendEvent(&editor, &press);
        }
        QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QApplication::sendEvent(&editor, &enter);
    };
    {
        const auto first = generatedProduct(0);
        const auto before = documents.lineOfProduct(*document, *first->guid);
        const double qty = before ? before->qty.value_or(0.0) : 0.0;
        scan(*first->sku);
        spinUntil([&] {
            const auto now = documents.lineOfProduct(*document, *first->guid);
            return now && now->qty.value_or(0.0) > qty;
        });
    }
    PaintCounter paints;
    editor.lineList()->viewport()->installEventFilter(&paints);
    QCoreApplication::processEvents();
    int i = 1;
    double updated = 0, painted = 0;
    for (auto _ : state) {
        QElapsedTimer phase;
        phase.start();
        const int paintsBefore = paints.count;
        const int line = (i++ * 7) % bigDocumentLines;
        const auto product = generatedProduct(line * 37);
        const QString code = *product->sku;
        const auto before = documents.lineOfProduct(*document, *product->guid);
        const double qty = before ? before->qty.value_or(0.0) : 0.0;
        scan(code);
        spinUntil([&] {
            const auto now = documents.lineOfProduct(*document, *product->guid);
            return now && now->qty.value_or(0.0) > qty;
        });
        updated += double(phase.nsecsElapsed()) / 1e6;
        phase.restart();
        // What the change left to paint (the row, the totals) is painted in the next turns.
        spinUntil([&] { return paints.count > paintsBefore; });
        painted += double(phase.nsecsElapsed()) / 1e6;
    }
    state.counters["lines"] = double(editor.lineList()->count());
    state.counters["updated ms"] = updated / double(state.iterations());
    state.counters["painted ms"] = painted / double(state.iterations());
}
BENCHMARK(BM_ScanToLineUpdated)->Unit(benchmark::kMillisecond);

// The picker over 100,000 products: from the end of the debounce (the search it runs) to its page
// of matches painted in the popup.
void BM_ProductPickerSearch(benchmark::State& state)
{
    SupplierBench& bench = supplierBench();
    ProductSearchIndex::current().ensureBuilt();
    VDropdownProductCost picker(
        [](const Product& product) {
            return product.live == QLatin1String("1") && product.isPhysical == 1 && product.type != 2
                && product.type != 3;
        },
        [](const QString&) {}, bench.window);
    picker.setGeometry(20, 20, 700, 40);
    picker.show();
    picker.open();
    QCoreApplication::processEvents();
    const QStringList terms {
        QStringLiteral("SKU-0421"), QStringLiteral("fresh"), QStringLiteral("bread 12"), QStringLiteral("zzz nothing")};
    // The variants' names are read once, when the picker first searches.
    picker.search(terms[1]);
    int i = 0;
    double listed = 0;
    for (auto _ : state) {
        picker.search(terms[i++ % terms.size()]);
        const QPixmap painted = picker.popup()->grab();
        benchmark::DoNotOptimize(painted);
        listed += double(picker.shownNames().size());
    }
    state.counters["products"] = double(productCount);
    // Rows on the page, on average over the four searches.
    state.counters["listed"] = listed / double(state.iterations());
}
BENCHMARK(BM_ProductPickerSearch)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    qputenv(
        "QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    // What each figure must not exceed; a benchmark not listed has no target.
    using Target = BenchTargets::Target;
    BenchTargets::run({
        Target::wall("BM_StockOrderListFirstPage", 50, "ms"),
        Target::wall("BM_OpenDocumentOf200Lines", 100, "ms"),
        Target::wall("BM_ScanToLineUpdated", 16, "ms"),
        Target::wall("BM_ProductPickerSearch", 16, "ms"),
    });
    benchmark::Shutdown();
    return BenchTargets::finish();
}
