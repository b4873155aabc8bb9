// A write against the stand-in backend keeping a year of a busy shop in its data file (a till's
// sale every few minutes for a year: baskets, their lines and tenders, stock on hand, cash-ups):
// a sale's inserts as the till sends them, appended to the journal beside the file (written whole
// again when the journal outgrows half of it: that cost is spread over the writes here); one insert
// kept or in memory only; and, to show what each write cost when the file was written whole after
// it, the whole file written once.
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

YearBackend* makeYear(bool withFile)
{
    {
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
        if (withFile)
            b.setDataFile(held->dir.filePath(QStringLiteral("backend.json")));
        b.applyWriteFromElsewhere(QStringLiteral("/brands"), "POST", {{"guid", "start"}, {"cguid", kCompany}});
        return held;
    }
}

YearBackend& yearBackend()
{
    static YearBackend* year = makeYear(true);
    return *year;
}

// The same year without a data file: what a write costs the stand-in before anything is kept.
YearBackend& yearInMemory()
{
    static YearBackend* year = makeYear(false);
    return *year;
}

// One sale's inserts as the till sends them: its line, its tender and the basket (written as
// another till's are, so the sale's stock is not applied here). per_write: three writes a sale.
void BM_SaleInsertsOnAYear(benchmark::State& state)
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
        year.backend.applyWriteFromElsewhere(QStringLiteral("/baskets"), "POST",
            {{"guid", guid}, {"sguid", kSite}, {"cguid", kCompany}, {"status", "3"}});
    }
    // Seconds per write.
    state.counters["per_write"]
        = benchmark::Counter(double(state.iterations() * 3), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_SaleInsertsOnAYear)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// One record's insert alone (a tender), kept in the file (range 1) or in memory only (range 0):
// the difference is what keeping it costs a write.
void BM_RecordWriteOnAYear(benchmark::State& state)
{
    YearBackend& year = state.range(0) ? yearBackend() : yearInMemory();
    int n = 0;
    for (auto _ : state) {
        year.backend.applyWriteFromElsewhere(QStringLiteral("/tenders"), "POST",
            {{"guid", QStringLiteral("bench-tender-%1").arg(n++)}, {"basket_guid", "x"}, {"sguid", kSite}});
    }
}
BENCHMARK(BM_RecordWriteOnAYear)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->MinTime(1.0);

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
