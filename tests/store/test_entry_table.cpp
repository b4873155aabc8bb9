/*
 * Checks EntryTable by applying the same operations to it and to a std::map, then comparing return
 * values, sizes and contents. The map is the reference, so a step that changes one has to change
 * the other. A random run and short scripts drive the table through the same probe and walk
 * helpers, at several chunk sizes. Two further tests cover the file places a Box::Entry holds and
 * a whole Box that is written, reopened and compared with a map of its own. Seeds come from the
 * data rows, so a failing row repeats with the same sequence.
 */
#include "store/box.h"
#include "store/entry_table.h"
#include "support/temp_store.h"

#include <QRandomGenerator>
#include <QtTest>
#include <algorithm>
#include <iterator>
#include <map>
#include <set>

// The box's entry table against std::map, and a box whose file replays to the same records.
class TestEntryTable : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls a slot ending in _data first, to fill the rows of the test it is named after;
    // the two names have to stay in step.
    void agreesWithAnOrderedMap_data();
    void agreesWithAnOrderedMap();
    void edgeCases_data();
    void edgeCases();
    void entryKeepsItsPlace_data();
    void entryKeepsItsPlace();
    void boxReopensToWhatWasWritten_data();
    void boxReopensToWhatWasWritten();
};

namespace {

using Model = std::map<BoxKey, quint64>;

// Text keys of a few shapes, mixed in with integers: the two kinds and their order meet.
BoxKey entryTableRandomKey(QRandomGenerator& random, quint32 keySpace)
{
    const quint32 n = random.bounded(keySpace);
    // Half the draws give integers, a quarter "kN" texts and a quarter texts made of digits. For n
    // = 12 the outcomes are the text "k12", the text "12" and the integer 12, and the last two
    // must stay separate keys.
    switch (random.bounded(4)) {
    case 0:
        return BoxKey(QStringLiteral("k%1").arg(n));
    case 1:
        return BoxKey(QString::number(n));
    default:
        return BoxKey(n);
    }
}

// The key an append should get: one above the largest integer key, or 0 when there is none. It
// relies on integers sorting before texts, so the entry just before the first text holds the
// largest integer. With keys 3, 7 and "b" the first text is "b", the entry before it is 7, and the
// result is 8.
template<class Map> BoxKey entryTableNextInt(const Map& model)
{
    const auto firstText = model.lower_bound(BoxKey(QString()));
    return firstText == model.begin() ? BoxKey(quint32(0)) : BoxKey(std::prev(firstText)->first.toInt() + 1);
}

// Both walks, forwards and backwards, visit the same entries.
template<class Table> bool entryTableWalksAgree(const Table& table, const Model& model)
{
    if (table.size() != model.size() || table.empty() != model.empty())
        return false;
    // The four-iterator form of std::equal also fails when one walk is longer, so iterators that
    // stop early or run on are caught even if size() is right.
    if (!std::equal(table.begin(), table.end(), model.begin(), model.end(),
            [](const auto& a, const auto& b) { return a.first == b.first && a.second == b.second; }))
        return false;
    // end() is stepped back before it is read, as it refers to no entry. With an empty model the
    // loop does not run, and the last line then requires end() to equal begin().
    auto back = table.end();
    for (auto it = model.rbegin(); it != model.rend(); ++it) {
        --back;
        if (!(back->first == it->first) || back->second != it->second)
            return false;
    }
    return back == table.begin();
}

// lower_bound and find for `key`, and a walk of a few entries from there, as the map gives them.
template<class Table> QString entryTableProbe(const Table& table, const Model& model, const BoxKey& key)
{
    // Disagreement comes back as a message and agreement as an empty string. QVERIFY cannot be
    // used here, because it leaves through a plain return that a function returning QString does
    // not allow.
    auto ours = table.lower_bound(key);
    auto theirs = model.lower_bound(key);
    // Twenty steps are more than two chunks of 8 can hold, so with that size a long enough walk
    // has to cross from chunk to chunk.
    for (int step = 0; step < 20; ++step, ++ours, ++theirs) {
        // Both ends are compared before either iterator is read. When both are at the end the loop
        // breaks before the increments, so neither moves past it.
        if ((ours == table.end()) != (theirs == model.end()))
            return QStringLiteral("walk from %1 ends at step %2 on one side only").arg(key.toString()).arg(step);
        if (theirs == model.end())
            break;
        if (!(ours->first == theirs->first) || ours->second != theirs->second)
            return QStringLiteral("walk from %1 gives %2 at step %3, not %4")
                .arg(key.toString(), ours->first.toString())
                .arg(step)
                .arg(theirs->first.toString());
    }
    const auto found = table.find(key);
    const bool present = model.contains(key);
    if ((found != table.end()) != present || table.contains(key) != present)
        return QStringLiteral("find(%1) disagrees").arg(key.toString());
    // Testing present first keeps find's end() from being read and at() from throwing for an
    // absent key.
    if (present && found->second != model.at(key))
        return QStringLiteral("find(%1) gives another value").arg(key.toString());
    return {};
}

// Random operations in the mix a box sees (mostly appends, then replaces, erases of one and of
// many, inserts anywhere), each checked against the map; every few hundred, whole walks.
template<std::size_t ChunkSize> void entryTableRandomRun(quint32 seed, int operations, quint32 keySpace)
{
    EntryTable<BoxKey, quint64, ChunkSize> table;
    Model model;
    QRandomGenerator random(seed);
    // Goes up with each operation, so a newly stored value differs from the ones before it and a
    // stale value left in the table shows up.
    quint64 stamp = 0;
    for (int op = 0; op < operations; ++op) {
        // Out of 100 draws: 35 append, 20 insert or replace, 7 insert only if absent, 15 erase
        // one, 5 erase many, 15 probe, 1 packs and 1 moves the table. The last one clears only one
        // time in twenty, about once in 2000 operations, so the table has time to grow.
        const int choice = int(random.bounded(100));
        ++stamp;
        if (choice < 35) {
            // The new key is above the integers but below any text keys, so with texts present
            // this inserts before them and not at the very end.
            const BoxKey key = entryTableNextInt(model);
            const auto [it, inserted] = table.insert_or_assign(key, stamp);
            QVERIFY(inserted);
            QVERIFY(it->first == key);
            model[key] = stamp;
        } else if (choice < 55) {
            const BoxKey key = entryTableRandomKey(random, keySpace);
            const auto [it, inserted] = table.insert_or_assign(key, stamp);
            // The model is asked before it is updated below; the other way round it would already
            // contain the key.
            QCOMPARE(inserted, !model.contains(key));
            QVERIFY(it->first == key && it->second == stamp);
            model[key] = stamp;
        } else if (choice < 62) {
            const BoxKey key = entryTableRandomKey(random, keySpace);
            // Unlike insert_or_assign this must leave an existing value alone, so for a present
            // key both iterators have to show the older stamp.
            const auto [it, inserted] = table.try_emplace(key, stamp);
            const auto [theirs, theyInserted] = model.try_emplace(key, stamp);
            QCOMPARE(inserted, theyInserted);
            QCOMPARE(it->second, theirs->second);
        } else if (choice < 77) {
            // Erase one key, most often one that is there.
            BoxKey key = entryTableRandomKey(random, keySpace);
            // Two times in three the random key gives way to one taken from the model; otherwise
            // it may be absent, and both erases then return 0.
            if (!model.empty() && random.bounded(3) > 0)
                key = std::next(model.begin(), random.bounded(quint32(model.size())))->first;
            QCOMPARE(table.erase(key), model.erase(key));
        } else if (choice < 82) {
            // Erase many: a run, a scatter, or everything, with absent keys among them.
            std::set<BoxKey> doomed;
            // One in ten takes everything and four in ten take a run of neighbours shorter than
            // three chunks: at most 23 keys for chunks of 8, enough to empty whole chunks. The
            // rest, and a run asked of an empty model, scatter up to 99 draws. The set hands the
            // keys over ascending and without repeats, and it may be empty.
            const quint32 shape = random.bounded(10);
            if (shape == 0) {
                for (const auto& [key, value] : model)
                    doomed.insert(key);
            } else if (shape < 5 && !model.empty()) {
                auto it = std::next(model.begin(), random.bounded(quint32(model.size())));
                for (quint32 n = random.bounded(3 * quint32(ChunkSize)); n > 0 && it != model.end(); --n, ++it)
                    doomed.insert(it->first);
            } else {
                for (quint32 n = random.bounded(100); n > 0; --n)
                    doomed.insert(entryTableRandomKey(random, keySpace));
            }
            std::map<BoxKey, quint64> left;
            const std::size_t erased = table.eraseSorted(doomed.begin(), doomed.end(),
                [&](const auto& leaving) { left.emplace(leaving.first, leaving.second); });
            std::map<BoxKey, quint64> expected;
            for (const BoxKey& key : doomed) {
                // Only keys the model really holds count as expected. The entry is copied before
                // the erase, which invalidates the iterator.
                if (const auto it = model.find(key); it != model.end()) {
                    expected.insert(*it);
                    model.erase(it);
                }
            }
            QCOMPARE(erased, expected.size());
            // Each entry that goes is seen once, with its own value, before it goes.
            QVERIFY(left == expected);
        } else if (choice < 97) {
            const QString failure = entryTableProbe(table, model, entryTableRandomKey(random, keySpace));
            QVERIFY2(failure.isEmpty(), qPrintable(failure));
        } else if (choice < 98) {
            // Packing must not change what can be seen, so the model stays as it is and the checks
            // that follow compare against the same entries.
            table.pack();
        } else if (choice < 99) {
            // A box takes the table its loader built; the one moved from is empty and usable.
            auto moved = std::move(table);
            QVERIFY(table.empty() && table.begin() == table.end() && !table.contains(BoxKey(0)));
            // This entry has to vanish when the table is assigned back. If the assignment kept it,
            // the size check below would be one too high.
            table.try_emplace(BoxKey(QStringLiteral("left behind")), 0);
            table = std::move(moved);
        } else if (random.bounded(20) == 0) {
            table.clear();
            model.clear();
        }
        // The size is compared after each operation because it is cheap; the full walks cost time
        // in proportion to the table, so they run every 500 operations and after the last.
        QCOMPARE(table.size(), model.size());
        if (op % 500 == 0 || op == operations - 1)
            QVERIFY2(entryTableWalksAgree(table, model), qPrintable(QStringLiteral("after operation %1").arg(op)));
    }
    // Every key there and every one beside it.
    for (const auto& [key, value] : model) {
        QString failure = entryTableProbe(table, model, key);
        // The next integer is often absent, which tests a lookup that falls between two entries;
        // in a dense stretch it is simply the following key.
        if (failure.isEmpty() && key.isInt())
            failure = entryTableProbe(table, model, BoxKey(key.toInt() + 1));
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
    }
}

// A script of steps over a table of chunks of 8: "a" appends the next integer key, "+K" stores
// under K (digits: an integer key), "-K" erases K, "-*" erases every key in one call, "-A..B"
// erases the integer keys A to B in one call, "p" packs, "c" clears.
void entryTableRunScript(EntryTable<BoxKey, quint64, 8>& table, Model& model, const QString& script)
{
    // Text counts as an integer only if the whole of it parses, so "10" becomes an integer key
    // while "0b" stays a text.
    const auto keyOf = [](const QString& text) {
        bool number = false;
        const quint32 n = text.toUInt(&number);
        return number ? BoxKey(n) : BoxKey(text);
    };
    quint64 stamp = 0;
    for (const QString& step : script.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        ++stamp;
        if (step == QLatin1String("a")) {
            const BoxKey key = entryTableNextInt(model);
            table.insert_or_assign(key, stamp);
            model[key] = stamp;
        } else if (step.startsWith(QLatin1Char('+'))) {
            table.insert_or_assign(keyOf(step.mid(1)), stamp);
            model[keyOf(step.mid(1))] = stamp;
        } else if (step == QLatin1String("-*")) {
            std::vector<BoxKey> keys;
            for (const auto& [key, value] : model)
                keys.push_back(key);
            QCOMPARE(table.eraseSorted(keys.begin(), keys.end(), [](const auto&) {}), model.size());
            model.clear();
        } else if (step.startsWith(QLatin1Char('-')) && step.contains(QLatin1String(".."))) {
            // A range has to be recognised before the plain erase below, which would take "0..7"
            // for one text key. Both ends are included.
            const QStringList ends = step.mid(1).split(QLatin1String(".."));
            std::vector<BoxKey> keys;
            std::size_t present = 0;
            for (quint32 n = ends[0].toUInt(); n <= ends[1].toUInt(); ++n) {
                keys.emplace_back(n);
                // Counts the keys that were really there, since the batch may name absent ones:
                // "-0..9" on an empty table passes ten keys and expects 0 erased.
                present += model.erase(BoxKey(n));
            }
            QCOMPARE(table.eraseSorted(keys.begin(), keys.end(), [](const auto&) {}), present);
        } else if (step.startsWith(QLatin1Char('-'))) {
            QCOMPARE(table.erase(keyOf(step.mid(1))), model.erase(keyOf(step.mid(1))));
        } else if (step == QLatin1String("p")) {
            table.pack();
        } else if (step == QLatin1String("c")) {
            table.clear();
            model.clear();
        } else {
            QFAIL(qPrintable(QStringLiteral("unknown step %1").arg(step)));
        }
    }
}

} // namespace

void TestEntryTable::agreesWithAnOrderedMap_data()
{
    QTest::addColumn<int>("chunkSize");
    QTest::addColumn<quint32>("seed");
    QTest::addColumn<int>("operations");
    QTest::addColumn<quint32>("keySpace");
    // Small chunks split and merge all the time; the box's own size is checked on its own terms.
    QTest::newRow("chunks of 8, few keys") << 8 << 1u << 20000 << 60u;
    QTest::newRow("chunks of 8, many keys") << 8 << 2u << 40000 << 5000u;
    QTest::newRow("chunks of 16") << 16 << 3u << 40000 << 2000u;
    QTest::newRow("the box's chunks") << 256 << 4u << 60000 << 20000u;
    QTest::newRow("the box's chunks, dense") << 256 << 5u << 60000 << 400u;
}

void TestEntryTable::agreesWithAnOrderedMap()
{
    QFETCH(int, chunkSize);
    QFETCH(quint32, seed);
    QFETCH(int, operations);
    QFETCH(quint32, keySpace);
    // The chunk size is a template argument, so the number in the row can only choose between
    // these instantiations. Anything other than 8 or 16 runs with 256, so a row with a new size
    // needs its own branch.
    if (chunkSize == 8)
        entryTableRandomRun<8>(seed, operations, keySpace);
    else if (chunkSize == 16)
        entryTableRandomRun<16>(seed, operations, keySpace);
    else
        entryTableRandomRun<256>(seed, operations, keySpace);
}

void TestEntryTable::edgeCases_data()
{
    QTest::addColumn<QString>("script");
    QTest::addColumn<int>("size");
    QTest::newRow("empty") << "" << 0;
    QTest::newRow("erase from empty") << "-3 -x -0..9" << 0;
    QTest::newRow("one entry") << "+7" << 1;
    QTest::newRow("one entry erased") << "+7 -7" << 0;
    QTest::newRow("one entry erased, then appended") << "+7 -7 a a" << 2;
    QTest::newRow("erase the first") << "a a a a a a a a a a a a a a a a a a a a -0" << 19;
    // After 19 goes the largest key is 18, so the final append gets 19 again and the size returns
    // to 20.
    QTest::newRow("erase the last") << "a a a a a a a a a a a a a a a a a a a a -19 a" << 20;
    QTest::newRow("a whole first chunk") << "a a a a a a a a a a a a a a a a a a a a -0..7" << 12;
    QTest::newRow("a chunk's first and last") << "a a a a a a a a a a a a a a a a a a a a -8 -15 -16" << 17;
    QTest::newRow("across a chunk boundary") << "a a a a a a a a a a a a a a a a a a a a -6..9" << 16;
    // The sixteen even keys come first. 14 is the eighth of them and 16 the ninth, so 15 goes
    // exactly between the first eight entries and the next eight, with 17 and 13 on either side of
    // that point.
    QTest::newRow("insert at a chunk boundary")
        << "+0 +2 +4 +6 +8 +10 +12 +14 +16 +18 +20 +22 +24 +26 +28 +30 +15 +17 +13" << 19;
    QTest::newRow("insert below the first") << "+10 +11 +12 +13 +14 +15 +16 +17 +18 +5 +4 +3" << 12;
    // Twenty entries lose eight, get the same eight back one at a time in the middle, then gain
    // 100 at the end: 20 - 8 + 8 + 1 = 21.
    QTest::newRow("fill a chunk in the middle")
        << "a a a a a a a a a a a a a a a a a a a a -8..15 +8 +9 +10 +11 +12 +13 +14 +15 +100" << 21;
    // A bare "a" appends an integer, while "+a" and "-a" act on the text key "a". What remains is
    // 0, 1, 2, "0b", "b" and "z9".
    QTest::newRow("texts after integers") << "+b +a a a +0b +z9 a -a" << 6;
    QTest::newRow("erase everything then append") << "a a a a a a a a a a a a a a a a a a a a +t -* a a" << 2;
    QTest::newRow("erase one by one then append") << "a a a a a a a a a a -0 -1 -2 -3 -4 -5 -6 -7 -8 -9 a a a" << 3;
    // Before the pack 0, 7, 8, 15, 16, 18 and 19 are left, few entries spread over the old range;
    // 3 is then inserted among them, which makes eight.
    QTest::newRow("thinned out, then packed") << "a a a a a a a a a a a a a a a a a a a a -1..6 -9..14 -17 p +3" << 8;
    QTest::newRow("cleared, then used") << "a a a +x c a +y" << 2;
}

void TestEntryTable::edgeCases()
{
    QFETCH(QString, script);
    QFETCH(int, size);
    EntryTable<BoxKey, quint64, 8> table;
    Model model;
    entryTableRunScript(table, model, script);
    // The size is written out in the row because table and model are driven by the same script: a
    // misread step would change both alike and pass the comparison.
    QCOMPARE(int(table.size()), size);
    QVERIFY(entryTableWalksAgree(table, model));
    QCOMPARE(table.begin() == table.end(), model.empty());
    // Covers present keys, the gaps between them and integers above most scripts' largest. The key
    // 100 that one script adds is still reached, as the lower bound of 39.
    for (quint32 n = 0; n < 40; ++n) {
        const QString failure = entryTableProbe(table, model, BoxKey(n));
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
    }
    for (const char* text : {"", "a", "b", "t", "x", "zz"}) {
        const QString failure = entryTableProbe(table, model, BoxKey(text));
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
    }
}

void TestEntryTable::entryKeepsItsPlace_data()
{
    QTest::addColumn<qint64>("offset");
    QTest::addColumn<qint64>("loadedAt");
    QTest::newRow("the start") << qint64(0) << qint64(0);
    QTest::newRow("built") << qint64(12) << qint64(-1);
    // 0xFFFFFFFF is the largest value 32 bits can hold and the next row starts one above it. A
    // place cut to 32 bits would come back there as 0 for the offset and 1 for the loaded place.
    QTest::newRow("below 4 GiB") << qint64(0xFFFFFFFF) << qint64(0xFFFFFFFE);
    QTest::newRow("past 4 GiB") << (qint64(1) << 32) << (qint64(1) << 32) + 1;
    QTest::newRow("a terabyte in") << (qint64(1) << 40) + 7 << (qint64(3) << 38) + 5;
    QTest::newRow("the last place") << Box::Entry::maximumOffset << Box::Entry::maximumOffset;
}

void TestEntryTable::entryKeepsItsPlace()
{
    QFETCH(qint64, offset);
    QFETCH(qint64, loadedAt);
    // The length has all 32 bits set, so if it ran into either place, the row with both at zero
    // would show it.
    const Box::Entry entry {nullptr, offset, 0xFFFFFFFFu, loadedAt};
    const Box::Entry copy = entry;
    for (const Box::Entry* e : {&entry, &copy}) {
        QCOMPARE(e->offset(), offset);
        QCOMPARE(e->loadedAt(), loadedAt);
        QCOMPARE(e->length, 0xFFFFFFFFu);
    }
    // Building a record lets go of its loaded place, and a compaction moves its frame.
    Box::Entry moved = entry;
    moved.setLoadedAt(-1);
    // Set after the loaded place was cleared, so the checks below also show that moving the offset
    // leaves -1 alone. Dividing by 3 takes 2^32 down to 1431655765, which fits in 32 bits, so the
    // old high part has to be cleared as well.
    moved.setOffset(offset / 3);
    QCOMPARE(moved.loadedAt(), qint64(-1));
    QCOMPARE(moved.offset(), offset / 3);
    QCOMPARE(Box::Entry().loadedAt(), qint64(-1));
}

void TestEntryTable::boxReopensToWhatWasWritten_data()
{
    QTest::addColumn<quint32>("seed");
    QTest::addColumn<int>("keySpace");
    // With 100000 possible numbers a drawn key is seldom one already stored; with 300 the 12000
    // operations keep returning to the same keys, which leaves many replaced records for the
    // reopening to get past.
    QTest::newRow("mostly adds") << 11u << 100000;
    QTest::newRow("a few keys rewritten over and over") << 12u << 300;
}

void TestEntryTable::boxReopensToWhatWasWritten()
{
    // Adds, puts under integer and text keys in any order, deletes of one and of batches (a key
    // named twice, absent keys): after each reopening the file replays to the same records, in
    // key order, and the next integer key follows the largest one.
    QFETCH(quint32, seed);
    QFETCH(int, keySpace);
    TempStore temp;
    Box* box = temp.open(QStringLiteral("itemBox"));
    std::map<BoxKey, qint64> model;
    QRandomGenerator random(seed);
    const auto item = [](qint64 count) -> std::shared_ptr<Record> { return makeItem(QStringLiteral("x"), count); };
    for (int round = 0; round < 4; ++round) {
        for (int op = 0; op < 3000; ++op) {
            // Four in ten add, three put, one deletes a single key, one deletes a batch and one
            // puts a pair. A single delete drawn while the model is empty falls through to the
            // batch branch, which copes with absent keys.
            const int choice = int(random.bounded(10));
            const BoxKey key = entryTableRandomKey(random, quint32(keySpace));
            if (choice < 4) {
                const BoxKey added = box->add(item(op));
                // The model is asked before it takes the new key, so this checks that the box
                // numbers on from its largest integer, including after a reopening or after that
                // largest key was deleted.
                QVERIFY(added == entryTableNextInt(model));
                model[added] = op;
            } else if (choice < 7) {
                box->put(key, item(op));
                model[key] = op;
            } else if (choice < 8 && !model.empty()) {
                const BoxKey doomed = std::next(model.begin(), random.bounded(quint32(model.size())))->first;
                box->delete_(doomed);
                model.erase(doomed);
            } else if (choice < 9) {
                QList<BoxKey> batch;
                auto from = model.lower_bound(key);
                for (int n = int(random.bounded(40)); n > 0 && from != model.end(); --n, ++from)
                    batch.append(from->first);
                batch.append(entryTableRandomKey(random, quint32(keySpace)));
                if (!batch.isEmpty())
                    batch.append(batch.front());
                // Puts the batch out of key order. A run of 4, 5, 6 with the extra key 90 and the
                // repeated front is 4, 5, 6, 90, 4, and reversed it becomes 4, 90, 6, 5, 4.
                std::reverse(batch.begin(), batch.end());
                box->deleteAll(batch);
                for (const BoxKey& doomed : batch)
                    model.erase(doomed);
            } else {
                const std::vector<std::pair<BoxKey, std::shared_ptr<Record>>> batch {
                    {key, item(op)}, {entryTableNextInt(model), item(op + 1)}};
                box->putAll(batch);
                // The order of these two lines matters. If the drawn key is itself the next
                // integer, the batch names it twice and the later record has to win, in the model
                // as in the box.
                model[batch[0].first] = op;
                model[batch[1].first] = op + 1;
            }
        }
        // Checked on the live box first, so a wrong count here points to the operations and not to
        // the replay of the file.
        QCOMPARE(box->length(), int(model.size()));
        temp.reopen();
        // The box is asked for again after the store reopens; the earlier pointer is not used past
        // this point.
        box = temp.open(QStringLiteral("itemBox"));
        QList<BoxKey> expectedKeys;
        for (const auto& [key, count] : model)
            expectedKeys.append(key);
        QCOMPARE(box->keys(), expectedKeys);
        for (const auto& [key, count] : model)
            QCOMPARE(box->getAs<TestItem>(key)->count, count);
        // Compacts after the second round has been checked, so the last two rounds append to a
        // rewritten file and their reopenings replay both parts.
        if (round == 1)
            box->compact();
    }
}

// Lets a main function elsewhere run these tests along with others. qExec returns 0 when none
// failed, so the result can be added into an exit code.
int runEntryTableTests(int argc, char** argv)
{
    TestEntryTable tests;
    return QTest::qExec(&tests, argc, argv);
}

#include "test_entry_table.moc"
