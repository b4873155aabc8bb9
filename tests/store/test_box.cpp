#include "store/box.h"
#include "store/build_behind.h"
#include "store/release_behind.h"
#include "support/temp_store.h"

#include <QRandomGenerator>
#include <QSignalSpy>
#include <QThread>
#include <QTimer>
#include <QtTest>
#include <algorithm>
#include <map>
#include <set>

class TestBox : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void addGivesNextIntegerKeys();
    void valuesInAscendingKeyOrder();
    void storeObjectSaveAndDelete();
    void deletedRecordLivesOnInNoBox();
    void objectNotInABox();
    void oneInstanceUnderOneKey();
    void plainValuesKnowNoBox();
    void putAllAndClear();
    void aLargeBoxClearedHoldsNothingOnDiskAndTakesWritesAfter();
    void changeSignal();
    void invalidTextKey();
    void survivesReopen();
    void mixedPutsAndDeletesSurviveReopen();
    void compactionKeepsEveryRecord();
    void repeatedTextsShareMemory();
    void textsDrawnFromALargeSetShareMemory();
    void textsReadFromTheFileBehaveAsTheirOwn();
    void deleteAllDeletesEachNamedKeyOnce_data();
    void deleteAllDeletesEachNamedKeyOnce();
    void flushReportsAFailedSync();
    void recordsBuiltWhenFirstAsked();
    void recordsBuiltBehindTheScreens();
};

namespace {
// Keys written as texts: all digits for an integer key, anything else for a text key.
BoxKey keyFrom(const QString& text)
{
    bool isNumber = false;
    const uint number = text.toUInt(&isNumber);
    return isNumber ? BoxKey(quint32(number)) : BoxKey(text);
}

QStringList numbers(int from, int to)
{
    QStringList out;
    for (int i = from; i < to; ++i)
        out.append(QString::number(i));
    return out;
}

// An item box of `count` records under keys 0 to count - 1, just opened again: nothing built.
Box* reopenedWithItems(TempStore& temp, int count)
{
    Box* box = temp.open(QStringLiteral("itemBox"));
    std::vector<std::pair<BoxKey, std::shared_ptr<Record>>> batch;
    for (int i = 0; i < count; ++i)
        batch.emplace_back(BoxKey(i), makeItem(QStringLiteral("item %1").arg(i), i));
    box->putAll(batch);
    temp.reopen();
    return temp.open(QStringLiteral("itemBox"));
}
} // namespace

void TestBox::addGivesNextIntegerKeys()
{
    TempStore temp;
    Box* box = temp.open(QStringLiteral("itemBox"));
    QCOMPARE(box->add(makeItem("a")).toInt(), 0u);
    QCOMPARE(box->add(makeItem("b")).toInt(), 1u);
    box->put(BoxKey(10), makeItem("c"));
    box->put(BoxKey(QStringLiteral("text")), makeItem("d"));
    // The next key follows the largest integer key; text keys do not count.
    QCOMPARE(box->add(makeItem("e")).toInt(), 11u);
    QCOMPARE(box->length(), 5);
    const QList<BoxKey> keys = box->addAll({makeItem("f"), makeItem("g")});
    QCOMPARE(keys, (QList<BoxKey> {BoxKey(12), BoxKey(13)}));
}

void TestBox::valuesInAscendingKeyOrder()
{
    TempStore temp;
    Box* box = temp.open(QStringLiteral("itemBox"));
    box->put(BoxKey(QStringLiteral("b")), makeItem("text b"));
    box->put(BoxKey(5), makeItem("five"));
    box->put(BoxKey(QStringLiteral("a")), makeItem("text a"));
    box->put(BoxKey(2), makeItem("two"));
    QStringList names;
    for (const auto& item : box->valuesAs<TestItem>())
        names.append(item->name);
    QCOMPARE(names, (QStringList {"two", "five", "text a", "text b"}));
    temp.reopen();
    names.clear();
    for (const auto& item : temp.open(QStringLiteral("itemBox"))->valuesAs<TestItem>())
        names.append(item->name);
    QCOMPARE(names, (QStringList {"two", "five", "text a", "text b"}));
}

void TestBox::storeObjectSaveAndDelete()
{
    TempStore temp;
    Box* box = temp.open(QStringLiteral("itemBox"));
    auto item = makeItem("Milk", 2);
    const BoxKey key = box->add(item);
    QCOMPARE(item->box(), box);
    QCOMPARE(*item->key(), key);

    item->count = 9;
    item->save();
    temp.reopen();
    box = temp.open(QStringLiteral("itemBox"));
    auto reread = box->getAs<TestItem>(key);
    QCOMPARE(reread->count, qint64(9));

    reread->delete_();
    QVERIFY(!reread->isInBox());
    QVERIFY(box->isEmpty());
    temp.reopen();
    QVERIFY(temp.open(QStringLiteral("itemBox"))->isEmpty());
}

void TestBox::deletedRecordLivesOnInNoBox()
{
    TempStore temp;
    Box* box = temp.open(QStringLiteral("itemBox"));
    auto item = makeItem("Eggs");
    box->put(BoxKey(3), item);
    box->delete_(BoxKey(3));
    QCOMPARE(item->name, QStringLiteral("Eggs"));
    QVERIFY(!item->box());
    QVERIFY(!item->key());
    // Replacing a record under its key leaves the old one in no box too.
    auto first = makeItem("first");
    auto second = makeItem("second");
    box->put(BoxKey(1), first);
    box->put(BoxKey(1), second);
    QVERIFY(!first->isInBox());
    QCOMPARE(second->box(), box);
}

void TestBox::objectNotInABox()
{
    TestItem loose;
    for (auto action :
        {std::function<void()>([&] { loose.save(); }), std::function<void()>([&] { loose.delete_(); })}) {
        try {
            action();
            QFAIL("a record in no box was saved or deleted");
        } catch (const StoreError& e) {
            QCOMPARE(e.message(), QStringLiteral("This object is currently not in a box."));
        }
    }
}

void TestBox::oneInstanceUnderOneKey()
{
    TempStore temp;
    Box* box = temp.open(QStringLiteral("itemBox"));
    Box* other = temp.open(QStringLiteral("otherBox"));
    auto item = makeItem("x");
    box->put(BoxKey(1), item);
    QVERIFY_THROWS_EXCEPTION(StoreError, box->put(BoxKey(2), item));
    QVERIFY_THROWS_EXCEPTION(StoreError, other->put(BoxKey(1), item));
    QCOMPARE(box->length(), 1);
    QVERIFY(other->isEmpty());
}

void TestBox::plainValuesKnowNoBox()
{
    TempStore temp;
    Box* box = temp.open(QStringLiteral("valueBox"));
    auto value = std::make_shared<TestValue>();
    value->name = QStringLiteral("VAT 15%");
    box->put(BoxKey(1), value);
    // The same plain value may sit under two keys: it carries no link.
    box->put(BoxKey(2), value);
    QCOMPARE(box->length(), 2);
    temp.reopen();
    QCOMPARE(temp.open(QStringLiteral("valueBox"))->getAs<TestValue>(BoxKey(2))->name, QStringLiteral("VAT 15%"));
}

void TestBox::putAllAndClear()
{
    TempStore temp;
    Box* box = temp.open(QStringLiteral("itemBox"));
    std::vector<std::pair<BoxKey, std::shared_ptr<Record>>> batch;
    for (int i = 0; i < 100; ++i)
        batch.emplace_back(BoxKey(i), makeItem(QStringLiteral("item %1").arg(i), i));
    box->putAll(batch);
    QCOMPARE(box->length(), 100);
    auto kept = box->getAs<TestItem>(BoxKey(50));
    QCOMPARE(box->clear(), 100);
    QVERIFY(!kept->isInBox());
    box->add(makeItem("after clear"));
    temp.reopen();
    box = temp.open(QStringLiteral("itemBox"));
    QCOMPARE(box->length(), 1);
    QCOMPARE(box->getAs<TestItem>(BoxKey(0))->name, QStringLiteral("after clear"));
}

void TestBox::aLargeBoxClearedHoldsNothingOnDiskAndTakesWritesAfter()
{
    // A box of a year's size is emptied by an empty file put in its place: nothing of it comes back
    // at the next opening, what is written after is kept, and a record someone still holds lives on.
    constexpr int count = 60000;
    TempStore temp;
    Box* box = temp.open(QStringLiteral("itemBox"));
    std::vector<std::pair<BoxKey, std::shared_ptr<Record>>> batch;
    const QString filler(200, QLatin1Char('x'));
    for (int i = 0; i < count; ++i)
        batch.emplace_back(BoxKey(i), makeItem(QStringLiteral("item %1 %2").arg(i).arg(filler), i));
    box->putAll(batch);
    batch.clear();
    temp.reopen();
    box = temp.open(QStringLiteral("itemBox"));
    const QString path = box->path();
    QVERIFY(QFileInfo(path).size() > 8 * 1024 * 1024);
    auto held = box->getAs<TestItem>(BoxKey(123));
    QList<BoxKey> removed;
    connect(box, &Box::keysWritten, box, [&](const QList<BoxKey>& keys) { removed = keys; });

    QCOMPARE(box->clear(), count);
    QCOMPARE(removed.size(), qsizetype(count));
    QVERIFY(box->isEmpty());
    QVERIFY(!held->isInBox());
    QCOMPARE(QFileInfo(path).size(), qint64(0));
    QVERIFY(!QFile::exists(Box::compactionCopyPath(path)));
    box->add(makeItem("after clear"));
    box->flush();
    ReleaseBehind::wait();
    QCOMPARE(held->name, QStringLiteral("item 123 %1").arg(filler));
    temp.reopen();
    box = temp.open(QStringLiteral("itemBox"));
    QCOMPARE(box->length(), 1);
    QCOMPARE(box->getAs<TestItem>(BoxKey(0))->name, QStringLiteral("after clear"));
}

void TestBox::changeSignal()
{
    TempStore temp;
    Box* box = temp.open(QStringLiteral("itemBox"));
    QSignalSpy spy(box, &Box::changed);
    box->add(makeItem("a"));
    box->put(BoxKey(7), makeItem("b"));
    box->delete_(BoxKey(7));
    box->delete_(BoxKey(99)); // nothing there: no change
    QCOMPARE(spy.count(), 3);
}

void TestBox::invalidTextKey()
{
    TempStore temp;
    Box* box = temp.open(QStringLiteral("itemBox"));
    QVERIFY_THROWS_EXCEPTION(StoreError, box->put(BoxKey(QStringLiteral("kéy")), makeItem("x")));
    QVERIFY_THROWS_EXCEPTION(StoreError, box->put(BoxKey(QString(256, QLatin1Char('k'))), makeItem("x")));
    QVERIFY(box->isEmpty());
}

void TestBox::survivesReopen()
{
    TempStore temp;
    Box* box = temp.open(QStringLiteral("itemBox"));
    auto item = makeItem("Coffee ☕", 3);
    item->active = true;
    item->when = QDateTime(QDate(2024, 2, 29), QTime(8, 15, 0, 250), Qt::LocalTime);
    item->note = QString();
    box->put(BoxKey(QStringLiteral("coffee")), item);
    temp.reopen();
    auto back = temp.open(QStringLiteral("itemBox"))->getAs<TestItem>(BoxKey(QStringLiteral("coffee")));
    QVERIFY(back);
    QCOMPARE(back->name, item->name);
    QCOMPARE(back->count, item->count);
    QCOMPARE(back->price, item->price);
    QCOMPARE(back->active, true);
    QCOMPARE(back->tags, item->tags);
    QCOMPARE(back->when, item->when);
    QVERIFY(back->note.has_value() && back->note->isEmpty());
}

void TestBox::mixedPutsAndDeletesSurviveReopen()
{
    // The box and a plain map take the same 10,000 random operations; after reopening they agree.
    TempStore temp;
    Box* box = temp.open(QStringLiteral("itemBox"));
    QMap<quint32, qint64> expected;
    QRandomGenerator random(20261216);
    for (int i = 0; i < 10000; ++i) {
        const quint32 key = random.bounded(500u);
        if (random.bounded(3) == 0) {
            box->delete_(BoxKey(key));
            expected.remove(key);
        } else {
            box->put(BoxKey(key), makeItem(QStringLiteral("r%1").arg(i), i));
            expected.insert(key, i);
        }
        if (i % 1000 == 0)
            QCoreApplication::processEvents(); // let the store sync and compact as it would in the app
    }
    temp.reopen();
    box = temp.open(QStringLiteral("itemBox"));
    QCOMPARE(box->length(), int(expected.size()));
    for (auto it = expected.cbegin(); it != expected.cend(); ++it) {
        auto item = box->getAs<TestItem>(BoxKey(it.key()));
        QVERIFY2(item, qPrintable(QString::number(it.key())));
        QCOMPARE(item->count, it.value());
    }
}

void TestBox::compactionKeepsEveryRecord()
{
    TempStore temp;
    Box* box = temp.open(QStringLiteral("itemBox"));
    for (int round = 0; round < 5; ++round) {
        for (int i = 0; i < 100; ++i)
            box->put(BoxKey(i), makeItem(QStringLiteral("round %1").arg(round), i));
    }
    const qint64 before = QFileInfo(temp.filePath(QStringLiteral("itemBox"))).size();
    QVERIFY(box->wantsCompaction());
    QCoreApplication::processEvents(); // the end of the turn syncs and starts the compaction
    // The copy is made and synced on the compaction thread, then swapped in on a later turn.
    QTRY_COMPARE(box->deadFrames(), 0);
    const qint64 after = QFileInfo(temp.filePath(QStringLiteral("itemBox"))).size();
    QVERIFY(after * 4 < before);
    box->put(BoxKey(5), makeItem("after compaction", 5));
    temp.reopen();
    box = temp.open(QStringLiteral("itemBox"));
    QCOMPARE(box->length(), 100);
    QCOMPARE(box->getAs<TestItem>(BoxKey(4))->name, QStringLiteral("round 4"));
    QCOMPARE(box->getAs<TestItem>(BoxKey(5))->name, QStringLiteral("after compaction"));
}

void TestBox::repeatedTextsShareMemory()
{
    TempStore temp;
    Box* box = temp.open(QStringLiteral("itemBox"));
    for (int i = 0; i < 3; ++i)
        box->add(makeItem(QStringLiteral("same company")));
    temp.reopen();
    const auto items = temp.open(QStringLiteral("itemBox"))->valuesAs<TestItem>();
    QCOMPARE(items.size(), std::size_t(3));
    QCOMPARE(items[0]->name, QStringLiteral("same company"));
    QCOMPARE(items[1]->name.constData(), items[0]->name.constData());
    QCOMPARE(items[2]->name.constData(), items[0]->name.constData());
    // Editing one record's text leaves the others alone.
    items[1]->name.append(QStringLiteral(" ltd"));
    QCOMPARE(items[2]->name, QStringLiteral("same company"));
}

void TestBox::textsDrawnFromALargeSetShareMemory()
{
    // Sale lines name one of thousands of products, and a basket's lines follow each other.
    TempStore temp;
    Box* box = temp.open(QStringLiteral("itemBox"));
    std::vector<std::shared_ptr<Record>> items;
    for (int i = 0; i < 6000; ++i) {
        auto item = makeItem(QStringLiteral("product-%1").arg(i % 2000), i);
        item->note = QStringLiteral("basket-%1").arg(i / 10);
        items.push_back(item);
    }
    box->addAll(items);
    temp.reopen();
    const auto read = temp.open(QStringLiteral("itemBox"))->valuesAs<TestItem>();
    QCOMPARE(read.size(), std::size_t(6000));
    for (int i = 2000; i < 6000; ++i) {
        QCOMPARE(read[std::size_t(i)]->name, QStringLiteral("product-%1").arg(i % 2000));
        QCOMPARE(read[std::size_t(i)]->name.constData(), read[std::size_t(i % 2000)]->name.constData());
    }
    for (int i = 0; i < 6000; ++i)
        QCOMPARE(read[std::size_t(i)]->note->constData(), read[std::size_t(i / 10 * 10)]->note->constData());
}

void TestBox::textsReadFromTheFileBehaveAsTheirOwn()
{
    // Distinct short texts read from the file lie side by side in shared blocks; each must still
    // act as a text of its own: its own value, edits that touch no other, a life past the store's.
    constexpr int count = 3000;
    TempStore temp;
    Box* box = temp.open(QStringLiteral("itemBox"));
    std::vector<std::shared_ptr<Record>> items;
    for (int i = 0; i < count; ++i) {
        auto item = makeItem(QStringLiteral("guid-%1-%2").arg(i).arg(i * 7919 % 100003), i);
        item->note = QStringLiteral("n%1").arg(i);
        items.push_back(item);
    }
    box->addAll(items);
    temp.reopen();
    auto read = temp.open(QStringLiteral("itemBox"))->valuesAs<TestItem>();
    QCOMPARE(int(read.size()), count);
    const auto expectedName = [](int i) { return QStringLiteral("guid-%1-%2").arg(i).arg(i * 7919 % 100003); };
    int adjacent = 0;
    for (int i = 0; i < count; ++i) {
        const QString& name = read[std::size_t(i)]->name;
        QCOMPARE(name, expectedName(i));
        QCOMPARE(name.utf16()[name.size()], u'\0');
        QCOMPARE(*read[std::size_t(i)]->note, QStringLiteral("n%1").arg(i));
        if (i > 0
            && read[std::size_t(i - 1)]->name.constData() + read[std::size_t(i - 1)]->name.size() + 1
                == name.constData())
            ++adjacent;
    }
    // Each record's name follows the name of the record before it in the same block.
    QVERIFY2(adjacent > count * 9 / 10, qPrintable(QString::number(adjacent)));

    // Edits of every kind change one text alone.
    read[10]->name.append(QStringLiteral("-more"));
    read[11]->name[0] = QLatin1Char('G');
    read[12]->name.resize(3);
    read[13]->name.prepend(QLatin1Char('>'));
    read[14]->name.replace(0, 4, QStringLiteral("id"));
    read[15]->name.clear();
    read[16]->name.squeeze();
    read[17]->name.reserve(200);
    read[17]->name += read[18]->name;
    QCOMPARE(read[10]->name, expectedName(10) + QStringLiteral("-more"));
    QCOMPARE(read[11]->name, QLatin1Char('G') + expectedName(11).mid(1));
    QCOMPARE(read[12]->name, expectedName(12).left(3));
    QCOMPARE(read[13]->name, QLatin1Char('>') + expectedName(13));
    QCOMPARE(read[14]->name, QStringLiteral("id") + expectedName(14).mid(4));
    QVERIFY(read[15]->name.isEmpty());
    QCOMPARE(read[16]->name, expectedName(16));
    QCOMPARE(read[17]->name, expectedName(17) + expectedName(18));
    for (int i : {9, 18, 19})
        QCOMPARE(read[std::size_t(i)]->name, expectedName(i));
    QCOMPARE(*read[9]->note, QStringLiteral("n9"));

    // Texts outlive the store and every other record; the last one left in its block may grow
    // in place, and texts let go on another thread free their blocks there.
    const auto kept = read[count / 2];
    QStringList handedOver;
    for (int i = 0; i < count; i += 3)
        handedOver.append(read[std::size_t(i)]->name);
    read.clear();
    temp.reopen();
    QThread* other = QThread::create([texts = std::move(handedOver)]() mutable { texts.clear(); });
    other->start();
    QVERIFY(other->wait(10000));
    delete other;
    kept->name.append(QStringLiteral("-grown"));
    kept->name.append(QString(300, QLatin1Char('x')));
    QCOMPARE(kept->name, expectedName(count / 2) + QStringLiteral("-grown") + QString(300, QLatin1Char('x')));
    QCOMPARE(*kept->note, QStringLiteral("n%1").arg(count / 2));
}

void TestBox::deleteAllDeletesEachNamedKeyOnce_data()
{
    QTest::addColumn<QStringList>("stored");
    QTest::addColumn<QStringList>("deleted");
    QTest::addColumn<QStringList>("left");

    QTest::newRow("every key") << numbers(0, 2000) << numbers(0, 2000) << QStringList();
    QTest::newRow("all but the last") << numbers(0, 2000) << numbers(0, 1999) << QStringList {"1999"};
    QTest::newRow("all but the first, backwards") << numbers(0, 300) << [] {
        QStringList keys = numbers(1, 300);
        std::reverse(keys.begin(), keys.end());
        return keys;
    }() << QStringList {"0"};
    QTest::newRow("named twice, and keys that are not there")
        << QStringList {"1", "2", "3", "a", "b"} << QStringList {"2", "a", "9", "2", "zz", "a", "2"}
        << QStringList {"1", "3", "b"};
    QTest::newRow("integer and text keys mixed")
        << QStringList {"5", "x", "7", "y"} << QStringList {"y", "5"} << QStringList {"7", "x"};
    QTest::newRow("nothing there") << QStringList {"1", "2"} << QStringList {"3", "q"} << QStringList {"1", "2"};
    QTest::newRow("empty list") << QStringList {"1"} << QStringList() << QStringList {"1"};
}

void TestBox::deleteAllDeletesEachNamedKeyOnce()
{
    QFETCH(QStringList, stored);
    QFETCH(QStringList, deleted);
    QFETCH(QStringList, left);

    TempStore temp;
    Box* box = temp.open(QStringLiteral("itemBox"));
    std::vector<std::pair<BoxKey, std::shared_ptr<Record>>> batch;
    for (const QString& key : stored)
        batch.emplace_back(keyFrom(key), makeItem(key));
    box->putAll(batch);
    QList<BoxKey> doomed;
    for (const QString& key : deleted)
        doomed.append(keyFrom(key));
    // The box's keys come out in key order, as a set keeps them.
    std::set<BoxKey> ordered;
    for (const QString& key : left)
        ordered.insert(keyFrom(key));
    const QList<BoxKey> expected(ordered.begin(), ordered.end());
    const int removed = int(stored.size() - left.size());
    std::vector<std::shared_ptr<TestItem>> before = box->valuesAs<TestItem>();

    QSignalSpy spy(box, &Box::changed);
    const int deadBefore = box->deadFrames();
    box->deleteAll(doomed);
    QCOMPARE(box->keys(), expected);
    QCOMPARE(spy.count(), removed > 0 ? 1 : 0);
    // One deletion frame per deleted key, however often it was named.
    QCOMPARE(box->deadFrames() - deadBefore, 2 * removed);
    int outOfBox = 0;
    for (const auto& item : before) {
        const bool kept = expected.contains(keyFrom(item->name));
        QCOMPARE(item->isInBox(), kept);
        outOfBox += kept ? 0 : 1;
    }
    QCOMPARE(outOfBox, removed);

    temp.reopen();
    box = temp.open(QStringLiteral("itemBox"));
    QCOMPARE(box->keys(), expected);
    for (const BoxKey& key : expected)
        QCOMPARE(box->getAs<TestItem>(key)->name, key.toString());
}

void TestBox::flushReportsAFailedSync()
{
    // A file the OS cannot sync: a completed sale must learn that it did not reach the disk.
    if (!QFile::exists(QStringLiteral("/dev/null")))
        QSKIP("needs /dev/null");
    TempStore temp;
    temp.close();
    QVERIFY(QFile::link(QStringLiteral("/dev/null"), temp.filePath(QStringLiteral("itemBox"))));
    temp.reopen();
    Box* box = temp.open(QStringLiteral("itemBox"));

    box->add(makeItem("sale"));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Error syncing box itemBox"));
    QVERIFY_THROWS_EXCEPTION(StoreError, box->flush());
    // Nothing written since: nothing to report.
    box->flush();

    // The end-of-turn sync fails first; the forced sync that follows still reports it.
    box->add(makeItem("next sale"));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Error syncing box itemBox"));
    QCoreApplication::processEvents();
    try {
        box->flush();
        QFAIL("a failed sync was reported as success");
    } catch (const StoreError& e) {
        QVERIFY2(e.message().contains(QStringLiteral("itemBox")), qPrintable(e.message()));
    }
}

void TestBox::recordsBuiltWhenFirstAsked()
{
    // More records than one thread builds, so building them all at once runs on several threads.
    constexpr int count = 30000;
    TempStore temp;
    Box* box = reopenedWithItems(temp, count);
    QCOMPARE(box->length(), count);

    // One record asked for: in the box under its key, the same instance every time.
    const auto seven = box->getAs<TestItem>(BoxKey(7));
    QCOMPARE(seven->count, qint64(7));
    QVERIFY(seven->isInBox());
    QCOMPARE(*seven->key(), BoxKey(7));
    QCOMPARE(box->get(BoxKey(7)).get(), seven.get());

    // Records never asked for can be replaced and deleted; a built one saves itself.
    box->put(BoxKey(8), makeItem(QStringLiteral("replaced"), -8));
    box->delete_(BoxKey(9));
    seven->name = QStringLiteral("saved");
    seven->save();

    const auto all = box->valuesAs<TestItem>();
    QCOMPARE(int(all.size()), count - 1);
    QCOMPARE(all[7].get(), seven.get());
    for (int i = 0; i < count - 1; ++i) {
        const int key = i < 9 ? i : i + 1;
        const auto& item = all[std::size_t(i)];
        QVERIFY(item->isInBox());
        QCOMPARE(*item->key(), BoxKey(key));
        QCOMPARE(item->count, key == 8 ? qint64(-8) : qint64(key));
        if (key != 7 && key != 8)
            QCOMPARE(item->name, QStringLiteral("item %1").arg(key));
    }
    QCOMPARE(box->get(BoxKey(20000)).get(), all[19999].get());

    // A compaction moves every frame; records not built yet still come from the bytes read at opening.
    temp.reopen();
    box = temp.open(QStringLiteral("itemBox"));
    box->compact();
    QCOMPARE(box->getAs<TestItem>(BoxKey(7))->name, QStringLiteral("saved"));
    QCOMPARE(box->getAs<TestItem>(BoxKey(8))->name, QStringLiteral("replaced"));
    QVERIFY(!box->get(BoxKey(9)));
    QCOMPARE(box->getAs<TestItem>(BoxKey(29999))->count, qint64(29999));
    QCOMPARE(box->clear(), count - 1);
    temp.reopen();
    QVERIFY(temp.open(QStringLiteral("itemBox"))->isEmpty());
}

void TestBox::recordsBuiltBehindTheScreens()
{
    // A large box built a slice per turn while it is written: every record ends up built once,
    // the same instance a reader had before, with what was written last; the event loop turns.
    constexpr int count = 30000;
    TempStore temp;
    Box* box = reopenedWithItems(temp, count);
    const auto early = box->getAs<TestItem>(BoxKey(count - 1));

    int turns = 0;
    QTimer writer;
    QRandomGenerator random(7);
    std::set<int> deleted;
    std::map<int, qint64> replaced;
    QObject::connect(&writer, &QTimer::timeout, [&] {
        ++turns;
        const int key = int(random.bounded(count));
        if (key == count - 1)
            return;
        if (random.bounded(2)) {
            box->delete_(BoxKey(key));
            deleted.insert(key);
            replaced.erase(key);
        } else {
            box->put(BoxKey(key), makeItem(QStringLiteral("replaced"), -key));
            replaced[key] = -key;
            deleted.erase(key);
        }
    });
    writer.start(0);
    await(buildBehind(box, std::chrono::milliseconds(1)));
    writer.stop();
    QCOMPARE(box->unbuiltCount(), qint64(0));
    QVERIFY2(turns > 3, qPrintable(QString::number(turns)));
    QCOMPARE(box->get(BoxKey(count - 1)).get(), early.get());
    QCOMPARE(box->length(), count - int(deleted.size()));
    box->forEach([&](const BoxKey& key, const std::shared_ptr<Record>& record) {
        const auto* item = dynamic_cast<const TestItem*>(record.get());
        QVERIFY(item && item->isInBox() && *item->key() == key);
        const int number = int(key.toInt());
        QVERIFY(!deleted.contains(number));
        QCOMPARE(item->count, replaced.contains(number) ? replaced[number] : qint64(number));
    });

    // A slice from a key on builds only the records it passes.
    temp.reopen();
    box = temp.open(QStringLiteral("itemBox"));
    const qint64 before = box->unbuiltCount();
    const std::optional<BoxKey> next = box->buildSlice(BoxKey(100), 50);
    QVERIFY(next && next->toInt() >= 150);
    QVERIFY(before - box->unbuiltCount() <= 50 && before - box->unbuiltCount() > 0);

    // A box closed while it is built behind ends the building quietly.
    auto building = buildBehind(box, std::chrono::milliseconds(1));
    temp.reopen();
    await(std::move(building));
}

// The entry table's own tests live beside the box's, in this program.
int runEntryTableTests(int argc, char** argv);

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTEST_SET_MAIN_SOURCE_PATH
    TestBox tests;
    const int status = QTest::qExec(&tests, argc, argv);
    return status | runEntryTableTests(argc, argv);
}

#include "test_box.moc"
