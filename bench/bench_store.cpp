// Store speed and memory: opening a box of 100,000 product-sized records, a batch of 100,000 puts,
// and a single put + save.
#include "bench_targets.h"
#include "store/adapter_registry.h"
#include "store/binary_reader.h"
#include "store/binary_writer.h"
#include "store/box.h"
#include "store/frame.h"
#include "store/record_layout.h"
#include "store/store.h"
#include "store/store_error.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <qcoro/qcorotask.h>

namespace {

// Measures the store through a synthetic 31-field record and the adapter that writes and reads it.
// makeRecord() derives a record from its number alone, so each run works on the same data. The
// benchmarks open their stores in temporary folders with the one shared adapter registry, except
// the encoding one, which calls the registry and the frame writer directly. Setup and teardown are
// largely kept off the clock, either by pausing it or by timing by hand.
constexpr int recordCount = 100000;
// Must equal the number of assignments in makeRecord(), which fills the array by a running index
// without a bounds check. It also has to fit the single byte the adapter writes for it.
constexpr int fieldCount = 31;

// 31 fields of the kinds a product holds: texts, integers, doubles, bools, a date.
struct WideRecord : StoreObject
{
    std::array<StoreValue, fieldCount> fields;
};

class WideRecordAdapter : public TypedAdapter<WideRecord>
{
public:
    int typeId() const override { return 3; }
    QString recordClassName() const override { return QStringLiteral("WideRecord"); }

protected:
    // Writes the field count as one byte, then for each field its index byte and its value.
    // readRecord() looks fields up by that same index, so the numbering must agree on both sides.
    void writeRecord(BinaryWriter& writer, const WideRecord& record) const override
    {
        writer.writeByte(fieldCount);
        for (int i = 0; i < fieldCount; ++i) {
            writer.writeByte(quint8(i));
            writer.write(record.fields[i]);
        }
    }
    std::shared_ptr<WideRecord> readRecord(BinaryReader& reader) const override
    {
        const RecordLayout layout = RecordLayout::read(reader);
        auto record = std::make_shared<WideRecord>();
        for (int i = 0; i < fieldCount; ++i) {
            // A field the layout does not hold gives null here, and the record keeps its default
            // empty value.
            if (const StoreValue* value = layout.field(quint8(i)))
                record->fields[i] = *value;
        }
        return record;
    }
};

// Mixes texts that differ per record with texts that are the same in all of them, so that sharing
// repeated texts has something to work on. Fields 17 and 26 are left empty on purpose of the mix.
// For i = 42 the text in field 1 ends in 000000000042, field 7 is 6001000000042 and field 8 is
// 96.99.
std::shared_ptr<WideRecord> makeRecord(int i)
{
    auto r = std::make_shared<WideRecord>();
    const QString n = QString::number(i);
    int f = 0;
    r->fields[f++] = qint64(i);
    r->fields[f++] = QStringLiteral("9f1c2d3e-4b5a-46c7-8d9e-%1").arg(i, 12, 10, QLatin1Char('0'));
    r->fields[f++] = QStringLiteral("2b7e1516-28ae-4d2a-a6f7-15880912c0de");
    r->fields[f++] = QStringLiteral("3c8f2627-39bf-4e3b-b708-26991a23d1ef");
    r->fields[f++] = QStringLiteral("Organic free-range eggs, large, tray of ") + n;
    r->fields[f++] = QStringLiteral("Fresh from the farm, graded and packed daily. Keep refrigerated.");
    r->fields[f++] = QStringLiteral("SKU-") + n;
    r->fields[f++] = QStringLiteral("600") + QString::number(1000000000 + i);
    r->fields[f++] = 54.99 + i % 100;
    r->fields[f++] = 39.5 + i % 50;
    r->fields[f++] = 15.0;
    r->fields[f++] = qint64(1);
    r->fields[f++] = QStringLiteral("1");
    r->fields[f++] = bool(i % 2);
    r->fields[f++] = bool(i % 3);
    r->fields[f++] = QDateTime::fromMSecsSinceEpoch(1700000000000 + i * 1000LL, Qt::LocalTime);
    r->fields[f++] = QDateTime::fromMSecsSinceEpoch(1710000000000 + i * 1000LL, Qt::LocalTime);
    r->fields[f++] = StoreValue();
    r->fields[f++] = QStringLiteral("Dairy & Eggs");
    r->fields[f++] = QStringLiteral("Farm Fresh");
    r->fields[f++] = 0.75;
    r->fields[f++] = qint64(i % 400);
    r->fields[f++] = QStringLiteral("each");
    r->fields[f++] = true;
    r->fields[f++] = false;
    r->fields[f++] = QStringLiteral("https://images.example.com/products/") + n + QStringLiteral(".png");
    r->fields[f++] = StoreValue();
    r->fields[f++] = qint64(12);
    r->fields[f++] = 1.0;
    r->fields[f++] = QStringLiteral("VAT");
    r->fields[f++] = QStringLiteral("ZA");
    return r;
}

// Built once, on the first call, and then shared by every store opened here.
std::shared_ptr<AdapterRegistry> registry()
{
    static auto shared = [] {
        auto r = std::make_shared<AdapterRegistry>();
        r->registerAdapter(std::make_shared<WideRecordAdapter>());
        return r;
    }();
    return shared;
}

// Adds the blocks malloc maps separately (hblkhd) to those in its arenas (uordblks); large buffers
// are often mapped and would otherwise be missed. mallinfo2 is specific to glibc.
std::size_t heapInUse()
{
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

// Flushes before the store goes out of scope, so the file is complete when its path is returned.
// The caller owns the folder, and the file lasts only as long as that does.
QString fillBox(QTemporaryDir& dir)
{
    auto store = Store::open(dir.path(), registry());
    Box* box = QCoro::waitFor(store->openBox(QStringLiteral("productBox")));
    std::vector<std::shared_ptr<Record>> records;
    records.reserve(recordCount);
    for (int i = 0; i < recordCount; ++i)
        records.push_back(makeRecord(i));
    box->addAll(records);
    box->flush();
    return store->boxFilePath(QStringLiteral("productBox"));
}

void BM_OpenBox100k(benchmark::State& state)
{
    QTemporaryDir dir;
    const QString path = fillBox(dir);
    const double fileSize = double(QFileInfo(path).size());

    // The decoded values alone, for the overhead figure: the same records read from the same
    // bytes, sharing repeated texts as the box does, held in a plain vector.
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    const QByteArray bytes = file.readAll();
    // Taken after the file's bytes are in memory, so they do not count towards the values.
    std::size_t before = heapInUse();
    {
        std::vector<std::shared_ptr<Record>> plain;
        plain.reserve(recordCount);
        TextPool pool;
        Frame::scan(
            bytes.constData(), bytes.size(),
            [&](const Frame::Scanned& frame) {
                BinaryReader reader(frame.value, frame.valueSize);
                reader.setTextPool(&pool);
                plain.push_back(registry()->readRecord(reader));
            },
            [](const Frame::Damage&) {});
        const double valuesBytes = double(heapInUse() - before);
        state.counters["values_MB"] = valuesBytes / 1e6;

        for (auto _ : state) {
            // The baseline is taken again for each opening, with the plain vector still alive, so
            // only what the opening allocates is counted.
            before = heapInUse();
            auto store = Store::open(dir.path(), registry());
            Box* box = QCoro::waitFor(store->openBox(QStringLiteral("productBox")));
            const double boxBytes = double(heapInUse() - before);
            benchmark::DoNotOptimize(box->length());
            state.PauseTiming();
            // What the box costs beyond the decoded values: 100 MB for the box against 90 MB for
            // the values would give 100 bytes per record.
            state.counters["overhead_B_per_record"] = (boxBytes - valuesBytes) / recordCount;
            state.counters["file_MB"] = fileSize / 1e6;
            // Released while the clock is stopped; left to the end of the scope, it would be
            // released on the clock and add to the figure.
            store.reset();
            state.ResumeTiming();
        }
    }
}

// Reports its own time through SetIterationTime(), which takes seconds and counts because the
// benchmark is registered with UseManualTime().
void BM_PutAll100k(benchmark::State& state)
{
    std::vector<std::pair<BoxKey, std::shared_ptr<Record>>> records;
    records.reserve(recordCount);
    for (int i = 0; i < recordCount; ++i)
        records.emplace_back(BoxKey(i), makeRecord(i));
    for (auto _ : state) {
        QTemporaryDir dir;
        auto store = Store::open(dir.path(), registry());
        Box* box = QCoro::waitFor(store->openBox(QStringLiteral("productBox")));
        // Timed by hand: only the batch and its one sync.
        QElapsedTimer timer;
        timer.start();
        box->putAll(records);
        const double written = double(timer.nsecsElapsed());
        box->flush();
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
        // The total less the time at which putAll() returned: 250 ms in all with 200 ms written
        // gives a sync of about 50 ms.
        state.counters["sync_ms"] = (double(timer.nsecsElapsed()) - written) / 1e6;
        store.reset();
        // The next store gets new objects that have never been in a box, under the same keys and
        // with the same contents.
        for (auto& [key, record] : records)
            record = makeRecord(int(key.toInt()));
    }
}

// The encoding share of a batch: every record written to frames in memory, no file.
void BM_EncodeFrames100k(benchmark::State& state)
{
    std::vector<std::shared_ptr<WideRecord>> records;
    records.reserve(recordCount);
    for (int i = 0; i < recordCount; ++i)
        records.push_back(makeRecord(i));
    for (auto _ : state) {
        QByteArray frames;
        BinaryWriter value(512);
        for (int i = 0; i < recordCount; ++i) {
            value.clear();
            registry()->writeRecord(value, *records[i]);
            Frame::append(frames, BoxKey(i), value.bytes().constData(), value.size());
            // Drops the frames gathered so far once they pass 1 MiB (1,048,576 bytes), so memory
            // stays bounded over the whole batch.
            if (frames.size() > (1 << 20))
                frames.resize(0);
        }
        benchmark::DoNotOptimize(frames.size());
    }
}

void BM_PutAndSaveOne(benchmark::State& state)
{
    QTemporaryDir dir;
    auto store = Store::open(dir.path(), registry());
    Box* box = QCoro::waitFor(store->openBox(QStringLiteral("productBox")));
    auto record = makeRecord(1);
    // save() is given neither box nor key, so the record has to be put first.
    box->put(BoxKey(1), record);
    int turn = 0;
    for (auto _ : state) {
        // Field 8 is a double in makeRecord(); a new value each turn means no two saves write the
        // same record.
        record->fields[8] = 10.0 + turn;
        record->save();
        // The sync is coalesced per event-loop turn; give the loop a turn every 100 saves, as a
        // busy till would, and count that work too.
        if (++turn % 100 == 0)
            QCoreApplication::processEvents();
    }
}

// Sign-out empties the basket-line box: deleting every key, or all but one, of 100,000.
void BM_DeleteAll(benchmark::State& state)
{
    // The argument is the number of keys to delete, counted from 0. With 99,999 of them, key
    // 99,999 is the one that stays.
    const int deleted = int(state.range(0));
    std::vector<std::pair<BoxKey, std::shared_ptr<Record>>> records;
    QList<BoxKey> doomed;
    for (int i = 0; i < deleted; ++i)
        doomed.append(BoxKey(i));
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir dir;
        auto store = Store::open(dir.path(), registry());
        Box* box = QCoro::waitFor(store->openBox(QStringLiteral("basketLineBox")));
        records.clear();
        // The records hold only empty values, and they are made again each time because the
        // deletion empties the box.
        for (int i = 0; i < recordCount; ++i)
            records.emplace_back(BoxKey(i), std::make_shared<WideRecord>());
        box->putAll(records);
        box->flush();
        state.ResumeTiming();
        box->deleteAll(doomed);
        // Flushed inside the timed span, so the figure includes bringing the deletions to the file
        // and not just the change in memory.
        box->flush();
        state.PauseTiming();
        benchmark::DoNotOptimize(box->length());
        store.reset();
        state.ResumeTiming();
    }
}

} // namespace

BENCHMARK(BM_DeleteAll)->Arg(recordCount)->Arg(recordCount - 1)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_OpenBox100k)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_PutAll100k)->Unit(benchmark::kMillisecond)->Iterations(3)->UseManualTime();
BENCHMARK(BM_EncodeFrames100k)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_PutAndSaveOne)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv)
{
    // The store work needs no widgets, but BM_PutAndSaveOne needs an application object to give
    // the event loop its turns.
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    // What each figure must not exceed; a benchmark not listed has no target.
    using Target = BenchTargets::Target;
    // Spread over 100,000 records, 500 ms for opening is 5 µs each and 300 ms for the batch is 3
    // µs each. The deletion and encoding benchmarks are not held to a limit.
    BenchTargets::run({
        Target::wall("BM_OpenBox100k", 500, "ms"),
        Target::ofCounter("BM_OpenBox100k", "overhead_B_per_record", 200, "B"),
        Target::wall("BM_PutAll100k", 300, "ms"),
        Target::wall("BM_PutAndSaveOne", 50, "us"),
    });
    benchmark::Shutdown();
    return BenchTargets::finish();
}
