#include "store/box.h"
#include "support/temp_store.h"

#include <QRandomGenerator>
#include <QtTest>
#include <algorithm>
#include <map>
#include <optional>
#include <set>

// Reading one stored field of every record without building the records.
class TestBoxPeek : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void storedValuesAreReadWithoutBuilding();
    void aWalkInSlicesVisitsEveryKeyOnceWhileTheBoxIsWritten();
    void keysWithAStoredTextMatchAWalkOfTheRecords();
    void keysWithStoredFlagsSetAreTheUnbuiltOnesThatHoldThem();
    void aScanAskedWhileTheBoxOpensIsMadeByItsWorker();
};

namespace {

struct Seen
{
    bool built = false;
    bool unreadable = false;
    StoreValue value;
};

std::map<quint32, Seen> peek(Box* box, quint8 number)
{
    std::map<quint32, Seen> seen;
    box->peekStoredValue(number, [&](const BoxKey& key, const Record* built, const StoreValue* stored) {
        Seen& one = seen[key.toInt()];
        one.built = built != nullptr;
        one.unreadable = !built && !stored;
        if (stored)
            one.value = *stored;
    });
    return seen;
}

} // namespace

void TestBoxPeek::storedValuesAreReadWithoutBuilding()
{
    TempStore temp;
    Box* box = temp.open(QStringLiteral("itemBox"));
    const QDateTime when = QDateTime::fromMSecsSinceEpoch(1700000000000, Qt::UTC);
    auto dated = makeItem("dated", 3);
    dated->when = when;
    dated->note = QStringLiteral("a note");
    box->add(dated);
    box->add(makeItem("plain", 4));
    auto overwritten = makeItem("first", 5);
    box->add(overwritten);
    auto replacement = makeItem("second", 6);
    replacement->note = QStringLiteral("later");
    box->put(BoxKey(2), replacement);
    temp.reopen();
    box = temp.open(QStringLiteral("itemBox"));
    QCOMPARE(box->unbuiltCount(), 3);

    // A date, a text, an integer; an empty date and an absent note read as null.
    const auto dates = peek(box, 5);
    QCOMPARE(dates.size(), std::size_t(3));
    QCOMPARE(dates.at(0).value.kind(), ValueKind::DateTime);
    QCOMPARE(dates.at(0).value.toDateTime(), when);
    QCOMPARE(dates.at(1).value.kind(), ValueKind::Null);
    const auto notes = peek(box, 6);
    QCOMPARE(notes.at(0).value.toText(), QStringLiteral("a note"));
    QCOMPARE(notes.at(1).value.kind(), ValueKind::Null);
    QCOMPARE(notes.at(2).value.toText(), QStringLiteral("later"));
    QCOMPARE(peek(box, 1).at(2).value.toInt(), 6);
    // A number no record stores.
    for (const auto& [key, one] : peek(box, 42)) {
        QVERIFY(!one.built && !one.unreadable);
        QCOMPARE(one.value.kind(), ValueKind::Null);
    }
    QCOMPARE(box->unbuiltCount(), 3);

    // A record built is asked itself, also once it differs from its bytes; a new one is built.
    auto built = box->getAs<TestItem>(BoxKey(1));
    built->note = QStringLiteral("in memory");
    box->add(makeItem("new", 7));
    const auto after = peek(box, 6);
    QCOMPARE(after.size(), std::size_t(4));
    QVERIFY(after.at(1).built);
    QVERIFY(after.at(3).built);
    QVERIFY(!after.at(0).built && !after.at(2).built);
    QCOMPARE(after.at(0).value.toText(), QStringLiteral("a note"));
    QCOMPARE(box->unbuiltCount(), 2);
}

// A large box's walk spread over many turns: between two slices anything may be written. Every key
// that stays in the box is visited exactly once, in key order; what a key's bytes say is what was
// stored under it until a write built it.
void TestBoxPeek::aWalkInSlicesVisitsEveryKeyOnceWhileTheBoxIsWritten()
{
    for (quint32 seed = 1; seed <= 40; ++seed) {
        QRandomGenerator random(seed);
        TempStore temp;
        Box* box = temp.open(QStringLiteral("itemBox"));
        const int count = 1 + int(random.bounded(400));
        std::map<quint32, QString> stored;
        for (int i = 0; i < count; ++i) {
            auto item = makeItem(QStringLiteral("item-%1").arg(i), i);
            item->note = QStringLiteral("note-%1").arg(random.bounded(20));
            stored[box->add(item).toInt()] = *item->note;
        }
        temp.reopen();
        box = temp.open(QStringLiteral("itemBox"));

        // Without writes, the slices together are the whole walk.
        std::map<quint32, QString> whole;
        box->peekStoredValue(6, [&](const BoxKey& key, const Record*, const StoreValue* value) {
            whole[key.toInt()] = value ? value->toText() : QString();
        });
        std::map<quint32, QString> sliced;
        std::optional<BoxKey> next;
        do {
            next = box->peekStoredValueSlice(6, next, 1 + qsizetype(random.bounded(50)),
                [&](const BoxKey& key, const Record*, const StoreValue* value) {
                    QVERIFY(!sliced.contains(key.toInt()));
                    sliced[key.toInt()] = value ? value->toText() : QString();
                });
        } while (next);
        QCOMPARE(sliced, whole);
        QCOMPARE(sliced, stored);

        // With writes between the slices.
        std::set<quint32> deleted, rewritten;
        std::vector<quint32> visited;
        next.reset();
        do {
            next = box->peekStoredValueSlice(6, next, 1 + qsizetype(random.bounded(30)),
                [&](const BoxKey& key, const Record* built, const StoreValue* value) {
                    visited.push_back(key.toInt());
                    if (!built) {
                        QVERIFY2(!rewritten.contains(key.toInt()), "a rewritten record is given built");
                        QVERIFY(value);
                        QCOMPARE(value->toText(), stored.at(key.toInt()));
                    }
                });
            for (int w = int(random.bounded(4)); w > 0; --w) {
                const quint32 key = quint32(random.bounded(quint32(count)));
                switch (random.bounded(3)) {
                case 0:
                    if (box->containsKey(BoxKey(key))) {
                        box->delete_(BoxKey(key));
                        deleted.insert(key);
                    }
                    break;
                case 1:
                    if (box->containsKey(BoxKey(key))) {
                        auto item = box->getAs<TestItem>(BoxKey(key));
                        item->note = QStringLiteral("changed");
                        item->save();
                        rewritten.insert(key);
                    }
                    break;
                default:
                    box->add(makeItem(QStringLiteral("later")));
                }
            }
        } while (next);
        QVERIFY(std::is_sorted(visited.begin(), visited.end()));
        QVERIFY(std::adjacent_find(visited.begin(), visited.end()) == visited.end());
        for (const auto& [key, note] : stored) {
            if (!deleted.contains(key))
                QVERIFY2(std::binary_search(visited.begin(), visited.end(), key), qPrintable(QString::number(key)));
        }
    }
}

void TestBoxPeek::keysWithAStoredTextMatchAWalkOfTheRecords()
{
    // The scan of the stored bytes on several threads must find exactly the keys a walk of the
    // built records finds: texts and no text, records built and not, keys written after opening.
    // The large boxes are held against what was written to them, kept up to date with each edit,
    // rather than built whole again; the small ones are walked as well.
    QRandomGenerator random(12);
    // The notes drawn, made once and shared by the records that hold them: a large box draws
    // hundreds of thousands.
    QStringList notes;
    for (int n = 0; n < 40; ++n)
        notes << QStringLiteral("basket-%1-é").arg(n);
    for (int round = 0; round < 6; ++round) {
        const int count = round < 4 ? 300 : 210000; // more than one thread scans
        TempStore temp;
        Box* box = temp.open(QStringLiteral("itemBox"));
        const auto noteOf = [&](int) -> std::optional<QString> {
            const quint32 pick = random.bounded(60);
            if (pick == 0)
                return std::nullopt;
            if (pick == 1)
                return QString();
            return notes[pick % 40];
        };
        std::vector<std::pair<BoxKey, std::shared_ptr<Record>>> batch;
        batch.reserve(std::size_t(count));
        std::map<BoxKey, std::optional<QString>> written;
        for (int i = 0; i < count; ++i) {
            auto item = makeItem(QStringLiteral("item %1").arg(i), i);
            item->note = noteOf(i);
            written.emplace_hint(written.end(), BoxKey(i), item->note);
            batch.emplace_back(BoxKey(i), item);
        }
        box->putAll(batch);
        temp.reopen();
        box = temp.open(QStringLiteral("itemBox"));
        // Some records built and edited since, one replaced, one written under a text key.
        for (int i = 0; i < 20; ++i) {
            const BoxKey key(int(random.bounded(count)));
            const auto item = box->getAs<TestItem>(key);
            item->note = noteOf(0);
            written[key] = item->note;
        }
        auto late = makeItem(QStringLiteral("late"), -1);
        late->note = QStringLiteral("basket-3-é");
        box->put(BoxKey(QStringLiteral("late")), late);
        written[BoxKey(QStringLiteral("late"))] = late->note;

        QSet<QString> wanted;
        for (int n = 0; n < 1 + round; ++n)
            wanted.insert(QStringLiteral("basket-%1-é").arg(random.bounded(40)));
        wanted.insert(QStringLiteral("basket-3-é"));
        wanted.insert(QStringLiteral("no such basket"));
        const std::vector<BoxKey> keys = box->keysWithStoredText(6, wanted, [](const Record& record) {
            const auto* item = dynamic_cast<const TestItem*>(&record);
            return item ? item->note : std::nullopt;
        });
        std::vector<BoxKey> expected;
        for (const auto& [key, note] : written) {
            if (note && wanted.contains(*note))
                expected.push_back(key);
        }
        if (count < 1000) {
            std::vector<BoxKey> walked;
            box->forEach([&](const BoxKey& key, const std::shared_ptr<Record>& record) {
                const auto* item = dynamic_cast<const TestItem*>(record.get());
                if (item && item->note && wanted.contains(*item->note))
                    walked.push_back(key);
            });
            QVERIFY(walked == expected);
        }
        QCOMPARE(box->length(), int(written.size()));
        QCOMPARE(keys.size(), expected.size());
        QVERIFY(keys == expected);
        QVERIFY(!expected.empty());
    }
}

void TestBoxPeek::keysWithStoredFlagsSetAreTheUnbuiltOnesThatHoldThem()
{
    // The scan of the stored bytes on several threads names exactly the records not built whose
    // flag is stored true: never one built since the opening (its bytes may be stale), nor one
    // whose bytes hold no bool under the number.
    QRandomGenerator random(75);
    for (int round = 0; round < 3; ++round) {
        const int count = round < 2 ? 500 : 120000; // more than one thread scans
        TempStore temp;
        Box* box = temp.open(QStringLiteral("itemBox"));
        std::vector<bool> active(static_cast<std::size_t>(count), false);
        std::vector<std::pair<BoxKey, std::shared_ptr<Record>>> batch;
        for (int i = 0; i < count; ++i) {
            auto item = makeItem(QStringLiteral("item %1").arg(i), i);
            item->active = random.bounded(3) != 0;
            active[std::size_t(i)] = item->active;
            batch.emplace_back(BoxKey(i), item);
        }
        box->putAll(batch);
        temp.reopen();
        box = temp.open(QStringLiteral("itemBox"));
        std::set<int> built;
        for (int i = 0; i < 40; ++i) {
            const int at = int(random.bounded(count));
            built.insert(at);
            // Built, and some switched off in memory only: the scan must not trust their bytes.
            if (auto item = box->getAs<TestItem>(BoxKey(at)); item && i % 2)
                item->active = false;
        }
        auto late = makeItem(QStringLiteral("late"), -1);
        late->active = true;
        box->put(BoxKey(QStringLiteral("late")), late);

        std::vector<BoxKey> expected;
        for (int i = 0; i < count; ++i) {
            if (active[std::size_t(i)] && !built.contains(i))
                expected.push_back(BoxKey(i));
        }
        QVERIFY(box->unbuiltKeysWithStoredFlags(3, -1) == expected);
        // The same flag twice is the flag; a number whose bytes hold an integer is never set.
        QVERIFY(box->unbuiltKeysWithStoredFlags(3, 3) == expected);
        QVERIFY(box->unbuiltKeysWithStoredFlags(3, 1).empty());
        QVERIFY(box->unbuiltKeysWithStoredFlags(1, -1).empty());
        QVERIFY(!expected.empty());

        // Walked a slice at a time, the same keys, and every other key once, in key order.
        std::vector<BoxKey> settled;
        std::vector<BoxKey> others;
        std::optional<BoxKey> next;
        int slices = 0;
        do {
            next = box->storedFlagsSlice(3, 3, next, 777, settled, others);
            ++slices;
        } while (next);
        QVERIFY(settled == expected);
        QCOMPARE(slices, (box->length() + 776) / 777);
        std::vector<BoxKey> every = settled;
        every.insert(every.end(), others.begin(), others.end());
        std::sort(every.begin(), every.end());
        QVERIFY(std::adjacent_find(every.begin(), every.end()) == every.end());
        QVERIFY(QList<BoxKey>(every.begin(), every.end()) == box->keys());
        QVERIFY(std::is_sorted(others.begin(), others.end()));
    }
}

void TestBoxPeek::aScanAskedWhileTheBoxOpensIsMadeByItsWorker()
{
    // A scan asked for before the worker has read the file is answered on the event loop before
    // opened() and before any reader, with the keys a walk finds, whether the opening is awaited or
    // forced by a read. Asked once the box is open, it is refused, so the caller scans itself.
    QRandomGenerator random(44);
    const QString name = QStringLiteral("itemBox");
    const QSet<QString> wanted {QStringLiteral("basket-4"), QStringLiteral("basket-7")};
    const auto noteOf = [](const Record& record) -> std::optional<QString> {
        const auto* item = dynamic_cast<const TestItem*>(&record);
        return item ? item->note : std::nullopt;
    };
    for (const bool forcedByARead : {false, true}) {
        TempStore temp;
        Box* box = temp.open(name);
        std::vector<std::pair<BoxKey, std::shared_ptr<Record>>> batch;
        for (int i = 0; i < 30000; ++i) {
            auto item = makeItem(QStringLiteral("item %1").arg(i), i);
            if (const quint32 pick = random.bounded(40); pick > 0)
                item->note = QStringLiteral("basket-%1").arg(pick % 12);
            batch.emplace_back(BoxKey(i), item);
        }
        box->putAll(batch);
        temp.close();
        auto store = Store::open(temp.folder(), testRegistry());
        store->deferOpening({name});
        box = store->box(name);
        QVERIFY(box->isOpening());
        std::vector<BoxKey> found;
        int answers = 0;
        bool openedFirst = false;
        connect(box, &Box::opened, box, [&] { openedFirst = answers == 0; });
        QVERIFY(box->scanWhileOpening(6, wanted, noteOf, [&](const std::vector<BoxKey>& keys) {
            found = keys;
            ++answers;
            QCOMPARE(box->unbuiltCount(), qint64(30000)); // from the bytes: nothing built
        }));
        if (forcedByARead) {
            QCOMPARE(box->length(), 30000);
        } else {
            store->startDeferredOpenings();
            QCoro::waitFor(store->whenOpen(name));
        }
        QCOMPARE(answers, 1);
        QVERIFY(!openedFirst);
        std::vector<BoxKey> expected;
        box->forEach([&](const BoxKey& key, const std::shared_ptr<Record>& record) {
            if (const std::optional<QString> note = noteOf(*record); note && wanted.contains(*note))
                expected.push_back(key);
        });
        QVERIFY(!expected.empty());
        QVERIFY(found == expected);
        QVERIFY(!box->scanWhileOpening(6, wanted, noteOf, [&](const std::vector<BoxKey>&) { ++answers; }));
        QCOMPARE(answers, 1);
    }
}

QTEST_GUILESS_MAIN(TestBoxPeek)
#include "test_box_peek.moc"
