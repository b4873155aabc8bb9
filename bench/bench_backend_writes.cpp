// A write against the stand-in backend keeping a year of a busy shop in its data file (a till's
// sale every few minutes for a year: baskets, their lines and tenders, stock on hand, cash-ups):
// the sale's insert as the till sends it, appended to the journal beside the file; and, to show
// what each write cost when the file was written whole after it, the whole file written once.
// TUVANE_BENCH_YEAR_SALES sets the year's sales (60,000).
#include "dev_backend.h"

#include <QCoreApplication>
#include <QDate>
#include <QSaveFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <boost/json/serialize.hpp>
#include <memory>

namespace {

namespace json = boost::json;

const char* const kCompany = "bench-company";
const char* const kSite = "bench-site";

struct YearBackend
{
    QTemporaryDir dir;
    DevBackend backend;
    int sales = 0;
};

YearBackend& yearBackend()
{
    static YearBackend* year = [] {
        auto* held = new YearBackend;
        DevBackend& b = held->backend;
        const int sales = qEnvironmentVariableIsSet("TUVANE_BENCH_YEAR_SALES")
            ? qEnvironmentVariableIntValue("TUVANE_BENCH_YEAR_SALES")
            : 60000;
        for (int p = 0; p < 2000; ++p) {
            const std::string guid = "product-" + std::to_string(p);
            b.addRecord(QStringLiteral("/products"),
                {{"guid", guid}, {"cguid", kCompany}, {"name", "Product " + std::to_string(p)}, {"sell", 10 + p % 40}});
            b.addRecord(QStringLiteral("/onhand"), {{"sguid", kSite}, {"pguid", guid}, {"onhand", "1000.0"}});
        }
        const QDate first = QDate::currentDate().addDays(-365);
        for (int s = 0; s < sales; ++s) {
            const std::string guid = "sale-" + std::to_string(s);
            const QDate day = first.addDays(s * 365 / std::max(sales, 1));
            for (int l = 0; l < 3; ++l) {
                b.addRecord(QStringLiteral("/basketlines"),
                    {{"guid", guid + "-" + std::to_string(l)}, {"basket_guid", guid}, {"line_no", l + 1},
                        {"product_guid", "product-" + std::to_string((s * 3 + l) % 2000)}, {"qty", 1}, {"sell", 12.5},
                        {"sguid", kSite}});
            }
            b.addRecord(QStringLiteral("/baskets"),
                {{"guid", guid}, {"sguid", kSite}, {"cguid", kCompany}, {"status", 3},
                    {"created_at", day.toString(QStringLiteral("yyyy-MM-dd 10:00:00")).toStdString()}});
            b.addRecord(QStringLiteral("/tenders"),
                {{"guid", guid + "-t"}, {"sguid", kSite}, {"basket_guid", guid}, {"title", "Cash"}, {"amount", 37.5}});
        }
        for (int d = 0; d < 365; ++d)
            b.addRecord(QStringLiteral("/cashups"), {{"guid", "cashup-" + std::to_string(d)}, {"sguid", kSite}});
        // Written whole once; the writes measured go on from there.
        b.setDataFile(held->dir.filePath(QStringLiteral("backend.json")));
        b.applyWriteFromElsewhere(QStringLiteral("/brands"), "POST", {{"guid", "start"}, {"cguid", kCompany}});
        return held;
    }();
    return *year;
}

// One sale as the till sends it: its line, its tender, and the basket that completes it (which
// moves the line's stock and counts the sale). Per write: three writes a sale.
void BM_SaleWritesOnAYear(benchmark::State& state)
{
    YearBackend& year = yearBackend();
    int n = 0;
    for (auto _ : state) {
        const QString guid = QStringLiteral("bench-new-%1").arg(n++);
        year.backend.applyWriteFromElsewhere(QStringLiteral("/basketlines"), "POST",
            {{"guid", guid + "-1"}, {"basket_guid", guid}, {"product_guid", "product-7"}, {"qty", "1.0"},
                {"sguid", kSite}});
        year.backend.applyWriteFromElsewhere(
            QStringLiteral("/tenders"), "POST", {{"guid", guid + "-t"}, {"basket_guid", guid}, {"sguid", kSite}});
        year.backend.applyWriteFromElsewhere(
            QStringLiteral("/baskets"), "POST", {{"guid", guid}, {"sguid", kSite}, {"cguid", kCompany}, {"status", "3"}});
    }
    // Seconds per write.
    state.counters["per_write"]
        = benchmark::Counter(double(state.iterations() * 3), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_SaleWritesOnAYear)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// What a write cost when the data file was written whole after each one: the held state put in
// JSON and the file written.
void BM_WholeFileWriteOfAYear(benchmark::State& state)
{
    YearBackend& year = yearBackend();
    const QString path = year.dir.filePath(QStringLiteral("whole.json"));
    for (auto _ : state) {
        const std::string text = json::serialize(year.backend.heldState());
        QSaveFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(text.data(), qint64(text.size())) < 0 || !file.commit())
            state.SkipWithError("cannot write the file");
    }
}
BENCHMARK(BM_WholeFileWriteOfAYear)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
