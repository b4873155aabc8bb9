// The biggest sales reports from the reply's bytes to their first screenful: a Sales Audit of
// 5,000 sales and 50,000 lines, and a Sales Detailed Summary of 10,000 products. Each iteration
// parses the reply, hands it to a fresh screen and paints what is in sight; "stall_ms" is the
// longest stretch without a return to the event loop.
#include "bench_store_setup.h"
#include "bench_targets.h"
#include "screens/reports/report_screen_base.h"
#include "screens/reports/sales/sales_audit_screen.h"
#include "screens/reports/sales/sales_detailed_summary_screen.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QScrollArea>
#include <QVBoxLayout>
#include <benchmark/benchmark.h>
#include <boost/json.hpp>

namespace json = boost::json;

namespace {

// The report service's parse slice.
constexpr std::size_t kParseSlice = 512 * 1024;

// Builds a one-site reply with every sale holding the same lines; 5,000 sales of 10 lines make the
// 50,000 lines.
std::string auditReply(int baskets, int linesPerBasket)
{
    json::array sales;
    for (int b = 0; b < baskets; ++b) {
        json::array lines;
        for (int l = 0; l < linesPerBasket; ++l) {
            // The line number decides what is filled in: of 10 lines, numbers 0, 4 and 8 carry a
            // discount and 0 and 5 a note. The quantities cycle through 1, 2 and 3.
            lines.push_back(json::object {{"sku", "SKU-" + std::to_string(1000 + l)},
                {"product_name", "Product " + std::to_string(l)}, {"qty", 1 + l % 3},
                {"discount", l % 4 == 0 ? 10.0 : 0.0}, {"line_note", l % 5 == 0 ? "no sugar" : ""}, {"cost", 8.5},
                {"sell_excl", 21.74}, {"vat", 3.26}, {"sell", 25.0}, {"gp_amount", 13.24}, {"gp_percent", 60.9}});
        }
        // Every ninth sale has a note and every seventh a customer, so sale 63 has both. The
        // others send empty text, which keeps the keys present in each sale.
        sales.push_back(json::object {{"document_number", "S-DS-" + std::to_string(b)},
            {"created_at", "2026-03-05 10:12:00"}, {"cashier", "Ann Lee"}, {"note", b % 9 == 0 ? "Deliver" : ""},
            {"customer_name", b % 7 == 0 ? "Kim" : ""}, {"basket_lines", std::move(lines)},
            {"basket_line_totals",
                json::object {{"qty", 20}, {"discount", 5}, {"cost", 85}, {"sell_excl", 217.4}, {"vat", 32.6},
                    {"sell", 250}, {"gp_amount", 132.4}, {"gp_percent", 60.9}}},
            {"tenders", json::array {json::object {{"title", "Cash"}, {"amount", 250}}}}, {"incl", 250},
            {"tender_total", 250}, {"tender_change", 0}});
    }
    // These totals are constants that fit 5,000 sales at 20 items and 250 each, giving 100,000 and
    // 1,250,000. They do not follow the arguments, so another number of sales needs other totals.
    json::object site {{"site_name", "Main Street"}, {"site_totals", json::object {{"qty", 100000}, {"sell", 1250000}}},
        {"baskets", std::move(sales)}};
    return json::serialize(json::object {{"sites", json::array {std::move(site)}}});
}

// Nests products in categories in cashiers. The category names start again for each cashier, while
// the product numbers run on through the whole reply.
std::string detailedReply(int products, int categoriesPerCashier, int cashiers)
{
    json::array cashierList;
    // Whole-number division over all the categories: 10,000 / (25 * 2) = 200 products each. A
    // remainder would be left out of the reply.
    const int perCategory = products / (categoriesPerCashier * cashiers);
    int next = 0;
    for (int c = 0; c < cashiers; ++c) {
        json::array categories;
        for (int k = 0; k < categoriesPerCashier; ++k) {
            json::object rows;
            for (int p = 0; p < perCategory; ++p, ++next) {
                // Products are members of an object and not elements of an array, so each needs a
                // key of its own; a repeated one would overwrite the earlier row.
                rows["product-" + std::to_string(next)] = json::object {{"sku", "SKU-" + std::to_string(next)},
                    {"product_name", "Product " + std::to_string(next)}, {"qty", 3}, {"onhand", 40}, {"discount", 0},
                    {"cost", 25.5}, {"sell_excl", 65.2}, {"vat", 9.8}, {"sell", 75}, {"gp_amount", 39.7},
                    {"gp_percent", 60.9}};
            }
            // Totals follow from the fixed 3 items and 75 per product: with 200 products, 600
            // items and 15,000.
            categories.push_back(
                json::object {{"category_name", "Category " + std::to_string(k)}, {"products", std::move(rows)},
                    {"category_totals", json::object {{"qty", 3 * perCategory}, {"sell", 75 * perCategory}}}});
        }
        cashierList.push_back(
            json::object {{"cashier_name", "Cashier " + std::to_string(c)}, {"categories", std::move(categories)}});
    }
    json::object site {{"site_name", "Main Street"}, {"cashiers", std::move(cashierList)}};
    // The grand total is a constant that fits 10,000 products at 75 each, and has to change with
    // the product count.
    return json::serialize(
        json::object {{"sites", json::array {std::move(site)}}, {"totals", json::object {{"sell", 750000}}}});
}

// Measures any screen that can be built from two date texts and takes its reply through
// applyReply. The counters time the work from the first parsed byte to the paint; the benchmark's
// own time also includes building and freeing the window.
template<class Screen> void firstScreenful(benchmark::State& state, const std::string& reply)
{
    // A static in a template, so each screen type gets its own store, made on its first run and
    // reused by the later passes.
    static SignedInBenchStore store;
    // The screens' own first fetch never comes: the benchmark hands them the reply.
    ReportScreenBase::setFirstFetchDelay(std::chrono::hours(1));
    // The first two add up over the passes and are divided at the end; the third keeps the longest
    // single stretch of any pass.
    double parseMs = 0;
    double showMs = 0;
    double stallMs = 0;
    for (auto _ : state) {
        QWidget window;
        window.resize(1300, 900);
        auto* layout = new QVBoxLayout(&window);
        auto* scroll = new QScrollArea(&window);
        scroll->setWidgetResizable(true);
        layout->addWidget(scroll);
        auto* screen = new Screen(QStringLiteral("2026-03-01 00:00:00"), QStringLiteral("2026-03-31 23:59:59"));
        // The scroll area takes ownership of the screen and the window owns the scroll area, so
        // nothing is deleted by hand.
        scroll->setWidget(screen);
        window.show();
        // Gets the empty window's first events out of the way before the clock starts.
        QCoreApplication::processEvents();

        // As the report service does it: slices of the reply between returns to the event loop.
        QElapsedTimer timer;
        timer.start();
        // Uses the default memory resource, so the parsed values are allocated one by one. A new
        // parser for each pass leaves no state behind.
        json::stream_parser parser;
        boost::system::error_code error;
        for (std::size_t offset = 0; offset < reply.size(); offset += kParseSlice) {
            QElapsedTimer slice;
            slice.start();
            // The length is capped at what remains, as the last slice is usually shorter than the
            // others.
            parser.write(reply.data() + offset, std::min(kParseSlice, reply.size() - offset), error);
            stallMs = std::max(stallMs, double(slice.nsecsElapsed()) / 1e6);
        }
        // Tells the parser that no more input comes, which completes the document so that its
        // value can be released.
        parser.finish(error);
        json::value parsed = parser.release();
        const double parsedAt = double(timer.nsecsElapsed()) / 1e6;
        QElapsedTimer turn;
        // Times everything from handing over the reply to the finished paint as one stretch, since
        // nothing in between goes back to the event loop.
        turn.start();
        // Moves the parsed object into the screen, so no copy of a large reply is counted; the
        // parsed value is not read afterwards.
        if (!screen->applyReply(std::move(parsed.as_object())))
            state.SkipWithError("the reply was refused");
        // Handles the layout and other events the reply queued, so that the paint below shows the
        // screen as laid out.
        QCoreApplication::sendPostedEvents();
        // Paints the window into a pixmap at once, where a plain update would wait for the event
        // loop.
        window.grab();
        stallMs = std::max(stallMs, double(turn.nsecsElapsed()) / 1e6);
        const double total = double(timer.nsecsElapsed()) / 1e6;
        parseMs += parsedAt;
        showMs += total;
        benchmark::DoNotOptimize(screen->body());
    }
    // Divided by the number of passes, while the stall below stays the worst one: an average could
    // hide a single long freeze.
    state.counters["parse_ms"] = parseMs / double(state.iterations());
    state.counters["shown_ms"] = showMs / double(state.iterations());
    state.counters["stall_ms"] = stallMs;
    state.counters["reply_mb"] = double(reply.size()) / 1e6;
}

void BM_SalesAuditFirstScreenful(benchmark::State& state)
{
    // Built once, before the measured loop begins, and kept for the program's lifetime.
    static const std::string reply = auditReply(5000, 10);
    firstScreenful<SalesAuditScreen>(state, reply);
}
BENCHMARK(BM_SalesAuditFirstScreenful)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_SalesDetailedSummary10000Products(benchmark::State& state)
{
    // 25 categories for each of 2 cashiers, so 50 categories of 200 products.
    static const std::string reply = detailedReply(10000, 25, 2);
    firstScreenful<SalesDetailedSummaryScreen>(state, reply);
}
BENCHMARK(BM_SalesDetailedSummary10000Products)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

int main(int argc, char** argv)
{
    // Has to come before the application object, which picks its platform when it is built; a
    // choice already in the environment stands.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("TUVANE_BACKEND_URL", "http://127.0.0.1:9");
    qputenv("TUVANE_LOOPBACK_ONLY", "1");
    // The full widget application and not the core one, because the screens are widgets and get
    // painted.
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    // What each figure must not exceed; a benchmark not listed has no target.
    using Target = BenchTargets::Target;
    // Benchmarks and counters are matched by these texts, so they have to stay equal to the
    // function names and counter keys above.
    BenchTargets::run({
        Target::ofCounter("BM_SalesAuditFirstScreenful", "shown_ms", 200, "ms"),
        Target::ofCounter("BM_SalesAuditFirstScreenful", "stall_ms", 50, "ms"),
        Target::ofCounter("BM_SalesDetailedSummary10000Products", "shown_ms", 200, "ms"),
    });
    benchmark::Shutdown();
    // The outcome of the target check becomes the program's exit status.
    return BenchTargets::finish();
}
