// The stock reports at their biggest, from the reply's bytes to their first screenful: In Stock
// with 100,000 products in 100 categories, and Item Audit with 10,000 movements of 100 products.
// Each iteration parses the reply in the report service's slices, hands it to a fresh screen and
// paints what is in sight; "stall_ms" is the longest stretch without a return to the event loop.
#include "bench_store_setup.h"
#include "bench_targets.h"
#include "screens/reports/movements/movement_reports.h"
#include "screens/reports/stock/stock_reports.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QScrollArea>
#include <QVBoxLayout>
#include <benchmark/benchmark.h>
#include <boost/json.hpp>

namespace json = boost::json;

namespace {

// 524,288 bytes. A smaller slice shortens the longest parse step but needs more steps for the same
// reply.
constexpr std::size_t kGroupParseSlice = 512 * 1024;

// The unit prices and the level vary with i, the rest is constant: i = 42 gives a unit cost of
// 8.5, a unit sell of 27 and 12 on hand. Product rows and totals share this shape.
json::object inStockFigures(int i)
{
    return json::object {{"unit_cost", 8.5 + i % 7}, {"unit_sell", 25.0 + i % 5}, {"onhand", 10 + i % 40},
        {"cost", 340.0}, {"sell", 1000.0}, {"gross_profit", 660.0}, {"gross_profit_percent", 66.0}};
}

std::string inStockReply(int products, int categories)
{
    json::array list;
    // Whole-number division: 100,000 products in 100 categories make 1,000 each. A count that does
    // not divide evenly loses its remainder, as 10 in 3 would give 9 products.
    const int perCategory = products / categories;
    // Runs on across the categories. The products are keyed by this number within an object, where
    // a repeated key would replace a row instead of adding one.
    int next = 0;
    for (int c = 0; c < categories; ++c) {
        json::object rows;
        for (int p = 0; p < perCategory; ++p, ++next) {
            json::object row = inStockFigures(next);
            row["sku"] = "SKU-" + std::to_string(next);
            row["name"] = "Product number " + std::to_string(next);
            rows["product-" + std::to_string(next)] = std::move(row);
        }
        list.push_back(json::object {
            {"name", "Category " + std::to_string(c)}, {"products", std::move(rows)}, {"totals", inStockFigures(c)}});
    }
    // Turned into text here, so that the benchmark starts from bytes and pays for the parse.
    return json::serialize(
        json::object {{"instock", json::object {{"categories", std::move(list)}}}, {"totals", inStockFigures(0)}});
}

// Spreads the movements evenly: 10,000 over 100 products in 10 categories gives 100 movements a
// product and 10 products a category. Both divisions drop a remainder.
std::string itemAuditReply(int movements, int products, int categories)
{
    json::array list;
    const int perProduct = movements / products;
    const int perCategory = products / categories;
    int next = 0;
    for (int c = 0; c < categories; ++c) {
        json::array rows;
        for (int p = 0; p < perCategory; ++p, ++next) {
            json::array moves;
            // Every third movement, from the first, is a receipt: 100 movements make 34 receipts
            // and 66 sales. The quantities are text, as is the closing balance, while the opening
            // balance is a number.
            for (int m = 0; m < perProduct; ++m)
                moves.push_back(json::object {{"date", "2026-03-05 10:12:00"},
                    {"type", m % 3 == 0 ? "Received" : "Sale"}, {"qty", m % 3 == 0 ? "10.00" : "-1.00"}});
            rows.push_back(json::object {{"product_name", "Product " + std::to_string(next)}, {"onhand", 40},
                {"opening_balance", 12}, {"closing_balance", "52.00"}, {"movements", std::move(moves)}});
        }
        list.push_back(
            json::object {{"category_name", "Category " + std::to_string(c)}, {"products", std::move(rows)}});
    }
    return json::serialize(json::object {{"categories", std::move(list)}});
}

template<class Screen> void groupFirstScreenful(benchmark::State& state, const std::string& reply)
{
    // One store for each screen type this template is used with, set up on the first run and kept
    // until the program ends.
    static SignedInBenchStore store;
    // Puts the screen's own first fetch far beyond the run, so the reply handed over below is the
    // one it shows.
    ReportScreenBase::setFirstFetchDelay(std::chrono::hours(1));
    double parseMs = 0;
    double showMs = 0;
    double stallMs = 0;
    double applyMs = 0;
    double buildMs = 0;
    for (auto _ : state) {
        // Owns the layout, the scroll area and the screen through Qt's parent links, so the end of
        // each pass frees them all.
        QWidget window;
        window.resize(1300, 900);
        auto* layout = new QVBoxLayout(&window);
        auto* scroll = new QScrollArea(&window);
        scroll->setWidgetResizable(true);
        layout->addWidget(scroll);
        auto* screen = new Screen(QStringLiteral("2026-03-01 00:00:00"), QStringLiteral("2026-03-31 23:59:59"));
        scroll->setWidget(screen);
        window.show();
        // Lets the empty window settle before the clock starts; its first layout and paint are not
        // part of the figures.
        QCoreApplication::processEvents();

        QElapsedTimer timer;
        timer.start();
        json::stream_parser parser;
        // The shared resource is counted, so the parsed value keeps it alive after the release
        // from the parser, and its memory goes in one piece.
        parser.reset(json::make_shared_resource<json::monotonic_resource>());
        boost::system::error_code error;
        // The last slice takes what is left: 1,200,000 bytes go in as two full slices and one of
        // 151,424.
        for (std::size_t offset = 0; offset < reply.size(); offset += kGroupParseSlice) {
            QElapsedTimer slice;
            slice.start();
            parser.write(reply.data() + offset, std::min(kGroupParseSlice, reply.size() - offset), error);
            stallMs = std::max(stallMs, double(slice.nsecsElapsed()) / 1e6);
        }
        // Marks the end of the input; the parser can release its value once the document is
        // complete.
        parser.finish(error);
        json::value parsed = parser.release();
        const double parsedAt = double(timer.nsecsElapsed()) / 1e6;
        // One clock read three times, so each figure includes the one before. With 12 ms after the
        // build, 20 after the posted events and 45 after painting, the turn counts as a stall of
        // 45.
        QElapsedTimer turn;
        turn.start();
        if (!screen->applyReply(std::move(parsed.as_object())))
            state.SkipWithError("the reply was refused");
        buildMs = std::max(buildMs, double(turn.nsecsElapsed()) / 1e6);
        // Delivers the events the new content queued, such as layout requests, without going back
        // to the event loop.
        QCoreApplication::sendPostedEvents();
        applyMs = std::max(applyMs, double(turn.nsecsElapsed()) / 1e6);
        // Renders the window to a pixmap, which forces the paint to happen now, on the offscreen
        // platform too.
        window.grab();
        stallMs = std::max(stallMs, double(turn.nsecsElapsed()) / 1e6);
        parseMs += parsedAt;
        showMs += double(timer.nsecsElapsed()) / 1e6;
        benchmark::DoNotOptimize(screen->body());
    }
    // Parse and shown times are means over the passes; the stall, apply and build figures below
    // are the worst pass.
    state.counters["parse_ms"] = parseMs / double(state.iterations());
    state.counters["shown_ms"] = showMs / double(state.iterations());
    state.counters["stall_ms"] = stallMs;
    state.counters["apply_ms"] = applyMs;
    state.counters["build_ms"] = buildMs;
    state.counters["reply_mb"] = double(reply.size()) / 1e6;
}

void BM_InStock100000Products(benchmark::State& state)
{
    static const std::string reply = inStockReply(100000, 100);
    groupFirstScreenful<InStockScreen>(state, reply);
}
BENCHMARK(BM_InStock100000Products)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_ItemAudit10000Movements(benchmark::State& state)
{
    static const std::string reply = itemAuditReply(10000, 100, 10);
    groupFirstScreenful<ItemAuditScreen>(state, reply);
}
BENCHMARK(BM_ItemAudit10000Movements)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

int main(int argc, char** argv)
{
    // Qt reads this when the application object is built, so it is set before that. A platform
    // already chosen in the environment is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Set regardless of the environment, unlike the platform above, so a backend configured in the
    // shell does not reach the benchmark.
    qputenv("TUVANE_BACKEND_URL", "http://127.0.0.1:9");
    qputenv("TUVANE_LOOPBACK_ONLY", "1");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    // What each figure must not exceed; a benchmark not listed has no target.
    using Target = BenchTargets::Target;
    // The first screen has limits on both its total and its longest stall; the second on its total
    // alone.
    BenchTargets::run({
        Target::ofCounter("BM_InStock100000Products", "shown_ms", 200, "ms"),
        Target::ofCounter("BM_InStock100000Products", "stall_ms", 50, "ms"),
        Target::ofCounter("BM_ItemAudit10000Movements", "shown_ms", 200, "ms"),
    });
    benchmark::Shutdown();
    return BenchTargets::finish();
}
