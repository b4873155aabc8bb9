// Boxes opened in the background: given at once, waited for on first use, and a box that cannot
// be opened fails every use (and its awaited opening) until the store recovers it.
#include "store/box.h"
#include "store/box_loader.h"
#include "store/box_set.h"
#include "store/file_sync.h"
#include "store/frame.h"
#include "support/priority_watch.h"
#include "support/temp_store.h"

#include <QDir>
#include <QSignalSpy>
#include <QThread>
#include <QTimer>
#include <QtTest>

namespace {

const QStringList kBoxes {QStringLiteral("itemBox"), QStringLiteral("otherBox")};

// A whole frame whose record the item adapter rejects.
void appendUnreadableFrame(const QString& path)
{
    BinaryWriter value;
    value.writeByte(TestItemAdapter::id + 32);
    value.writeByte(1);
    value.writeByte(0);
    value.writeBool(true);
    QByteArray frame;
    Frame::append(frame, BoxKey(9), value.bytes().constData(), value.size());
    QFile file(path);
    QVERIFY(file.open(QIODevice::Append));
    file.write(frame);
}

} // namespace

class TestStoreBackground : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void givenAtOnceAndReadWhenOpen_data();
    void givenAtOnceAndReadWhenOpen();
    void openingWaitsForTheBackground();
    void failedBoxFailsEveryUseUntilRecovered();
    void storeClosedWhileOpening();
    void awaitingAnOpeningKeepsTheEventLoopTurning();
    void failedOpeningIsSignalledOnceAndRaisedToItsAwaiters();
    void readingOrder_data();
    void readingOrder();
    void deferredBoxesOpenWhole_data();
    void deferredBoxesOpenWhole();
    void readAtThePriorityOfWhoWaits_data();
    void readAtThePriorityOfWhoWaits();
};

void TestStoreBackground::givenAtOnceAndReadWhenOpen_data()
{
    // Every first use of a box still being read waits for it and sees the stored records.
    QTest::addColumn<QString>("firstUse");
    for (const char* use : {"length", "get", "values", "keys", "add", "deleteAll", "clear"})
        QTest::newRow(use) << QString::fromLatin1(use);
}

void TestStoreBackground::givenAtOnceAndReadWhenOpen()
{
    QFETCH(QString, firstUse);
    TempStore temp;
    Box* written = temp.open(QStringLiteral("itemBox"));
    for (int i = 0; i < 500; ++i)
        written->add(makeItem(QStringLiteral("item %1").arg(i), i));
    temp.reopen();

    Store& store = temp.store();
    store.startOpening(kBoxes);
    QVERIFY(store.isBoxOpen(QStringLiteral("itemBox")));
    Box* box = store.box(QStringLiteral("itemBox"));
    if (firstUse == QLatin1String("length")) {
        QCOMPARE(box->length(), 500);
    } else if (firstUse == QLatin1String("get")) {
        QCOMPARE(box->getAs<TestItem>(BoxKey(42))->name, QStringLiteral("item 42"));
    } else if (firstUse == QLatin1String("values")) {
        QCOMPARE(box->valuesAs<TestItem>().back()->count, 499);
    } else if (firstUse == QLatin1String("keys")) {
        QCOMPARE(box->keys().size(), 500);
    } else if (firstUse == QLatin1String("add")) {
        // The next key follows the stored ones: nothing is written before the file is read.
        QCOMPARE(box->add(makeItem(QStringLiteral("new"))), BoxKey(500));
    } else if (firstUse == QLatin1String("deleteAll")) {
        box->deleteAll({BoxKey(0), BoxKey(1)});
        QCOMPARE(box->length(), 498);
    } else {
        QCOMPARE(box->clear(), 500);
    }
    // The other box is just as usable, and awaiting either gives the same box.
    QVERIFY(store.box(QStringLiteral("otherBox"))->isEmpty());
    QCOMPARE(await(store.openBox(QStringLiteral("itemBox"))), box);

    const int expected = firstUse == QLatin1String("add") ? 501
        : firstUse == QLatin1String("deleteAll")          ? 498
        : firstUse == QLatin1String("clear")              ? 0
                                                          : 500;
    temp.reopen();
    QCOMPARE(temp.open(QStringLiteral("itemBox"))->length(), expected);
}

void TestStoreBackground::openingWaitsForTheBackground()
{
    TempStore temp;
    temp.open(QStringLiteral("itemBox"))->add(makeItem(QStringLiteral("kept")));
    temp.reopen();
    temp.store().startOpening(kBoxes);
    Box* box = temp.store().box(QStringLiteral("itemBox"));
    await(openBoxes(temp.store(), kBoxes));
    QCOMPARE(temp.store().box(QStringLiteral("itemBox")), box);
    QCOMPARE(box->getAs<TestItem>(BoxKey(0))->name, QStringLiteral("kept"));
    // A sync of every box skips none and fails on none.
    temp.store().flush();
}

void TestStoreBackground::failedBoxFailsEveryUseUntilRecovered()
{
    TempStore temp;
    temp.open(QStringLiteral("itemBox"))->add(makeItem(QStringLiteral("unsent")));
    temp.open(QStringLiteral("otherBox"))->add(makeItem(QStringLiteral("other")));
    temp.close();
    appendUnreadableFrame(temp.filePath(QStringLiteral("otherBox")));
    temp.reopen();

    Store& store = temp.store();
    store.startOpening(kBoxes);
    Box* bad = store.box(QStringLiteral("otherBox"));
    // Neither a read nor a write gets past the failed opening; nothing reaches the file.
    const qint64 size = QFileInfo(temp.filePath(QStringLiteral("otherBox"))).size();
    QVERIFY_THROWS_EXCEPTION(StoreError, bad->length());
    QVERIFY_THROWS_EXCEPTION(StoreError, bad->add(makeItem(QStringLiteral("lost"))));
    QVERIFY_THROWS_EXCEPTION(StoreError, bad->values());
    QCOMPARE(QFileInfo(temp.filePath(QStringLiteral("otherBox"))).size(), size);
    // The store's flush and the box's stay quiet: nothing was written to it.
    store.flush();
    QCOMPARE(store.box(QStringLiteral("otherBox")), bad);

    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Box otherBox failed to open"));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Initialising the local store failed:"));
    QVERIFY_THROWS_EXCEPTION(StoreError, await(openBoxes(store, kBoxes)));

    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("attempting recovery"));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("moved to"));
    await(recoverBoxes(store, kBoxes));
    for (const QString& name : kBoxes)
        QVERIFY(store.box(name)->isEmpty());
    const QDir recovery(QDir(temp.folder()).filePath(QStringLiteral("recovery")));
    const QStringList moves = recovery.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    QCOMPARE(moves.size(), 1);
    QVERIFY(QDir(recovery.filePath(moves.first())).exists(QStringLiteral("itembox.box")));
}

void TestStoreBackground::storeClosedWhileOpening()
{
    TempStore temp;
    Box* written = temp.open(QStringLiteral("itemBox"));
    for (int i = 0; i < 20000; ++i)
        written->add(makeItem(QStringLiteral("item %1").arg(i)));
    temp.reopen();
    temp.store().startOpening(kBoxes);
    QCoro::Task<Box*> opening = temp.store().openBox(QStringLiteral("itemBox"));
    // The store goes while the file is read; the awaited opening ends with the store's error.
    temp.close();
    QVERIFY_THROWS_EXCEPTION(StoreError, await(std::move(opening)));
}

void TestStoreBackground::awaitingAnOpeningKeepsTheEventLoopTurning()
{
    // A box of mostly dead frames is rewritten as it opens; that and the reading take a while on
    // the worker, and a screen awaiting the box must not hold the event loop meanwhile.
    TempStore temp;
    Box* written = temp.open(QStringLiteral("itemBox"));
    for (int round = 0; round < 3; ++round) {
        for (int i = 0; i < 2000; ++i)
            written->put(BoxKey(i), makeItem(QStringLiteral("item %1 round %2").arg(i).arg(round), i));
    }
    temp.close();
    FileSync::setSyncHook([](const QString& path) {
        if (path.endsWith(QStringLiteral(".tmp")))
            QThread::msleep(300);
        return QString();
    });
    temp.reopen();
    Store& store = temp.store();
    store.startOpening(kBoxes);
    Box* box = store.box(QStringLiteral("itemBox"));
    QVERIFY(box->isOpening());
    QSignalSpy opened(box, &Box::opened);
    int ticks = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
    ticker.start(10);
    QCOMPARE(await(box->whenOpen()), box);
    FileSync::setSyncHook({});
    QVERIFY2(ticks >= 10, qPrintable(QStringLiteral("%1 ticks while the box opened").arg(ticks)));
    QVERIFY(box->isOpen());
    QCOMPARE(opened.size(), 1);
    QCOMPARE(box->deadFrames(), 0);
    QCOMPARE(box->getAs<TestItem>(BoxKey(1999))->name, QStringLiteral("item 1999 round 2"));
    // An open box is given at once, and awaiting it again signals nothing.
    QCOMPARE(await(store.whenOpen(QStringLiteral("itemBox"))), box);
    QCOMPARE(opened.size(), 1);
    QVERIFY_THROWS_EXCEPTION(StoreError, await(store.whenOpen(QStringLiteral("neverGivenBox"))));
}

void TestStoreBackground::failedOpeningIsSignalledOnceAndRaisedToItsAwaiters()
{
    TempStore temp;
    temp.open(QStringLiteral("otherBox"))->add(makeItem(QStringLiteral("other")));
    temp.close();
    appendUnreadableFrame(temp.filePath(QStringLiteral("otherBox")));
    temp.reopen();
    Store& store = temp.store();
    QSignalSpy failed(&store, &Store::boxFailed);
    store.deferOpening(kBoxes);
    Box* bad = store.box(QStringLiteral("otherBox"));
    // Two screens wait for it: both get the store's error, which is signalled once, before they
    // resume.
    int signalledBeforeResuming = -1;
    const auto awaitIt = [&]() -> QCoro::Task<QString> {
        try {
            co_await bad->whenOpen();
        } catch (const StoreError& e) {
            if (signalledBeforeResuming < 0)
                signalledBeforeResuming = int(failed.size());
            co_return e.message();
        }
        co_return QString();
    };
    QCoro::Task<QString> first = awaitIt();
    const QString second = await(awaitIt());
    const QString firstMessage = await(std::move(first));
    QCOMPARE(signalledBeforeResuming, 1);
    QVERIFY(second.contains(QStringLiteral("cannot be read")));
    QCOMPARE(firstMessage, second);
    QVERIFY(bad->hasFailed());
    QCOMPARE(bad->openingError(), second);
    QCOMPARE(failed.size(), 1);
    QCOMPARE(failed.front().at(0).toString(), QStringLiteral("otherBox"));
    QCOMPARE(failed.front().at(1).toString(), second);
    // Later uses fail with the same error, and signal nothing new.
    QVERIFY_THROWS_EXCEPTION(StoreError, await(store.whenOpen(QStringLiteral("otherBox"))));
    QVERIFY_THROWS_EXCEPTION(StoreError, bad->length());
    QCOMPARE(failed.size(), 1);
    // The other box opened well.
    QVERIFY(await(store.whenOpen(QStringLiteral("itemBox")))->isOpen());
}

void TestStoreBackground::readingOrder_data()
{
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QList<qint64>>("sizes");
    QTest::addColumn<QStringList>("expected");
    const qint64 mb = kSmallBoxFile;
    QTest::newRow("small ones smallest first")
        << QStringList {"a", "b", "c"} << QList<qint64> {900, 0, 30} << QStringList {"b", "c", "a"};
    QTest::newRow("big ones biggest first, after the small ones")
        << QStringList {"basket", "empty", "product", "tender", "community"}
        << QList<qint64> {42 * mb, 0, 51 * mb, 53 * mb, mb / 2}
        << QStringList {"empty", "community", "tender", "product", "basket"};
    QTest::newRow("equal sizes keep their order")
        << QStringList {"x", "y", "z", "w"} << QList<qint64> {5, 5, 2 * mb, 2 * mb} << QStringList {"x", "y", "z", "w"};
    QTest::newRow("a file just at the bound is big") << QStringList {"edge", "tiny",
        "huge"} << QList<qint64> {mb, mb - 1, 3 * mb} << QStringList {"tiny", "huge", "edge"};
    QTest::newRow("the sales lines last, small or big")
        << QStringList {"basketLineBox", "basket", "userBox", "saleLines"} << QList<qint64> {300 * mb, 40 * mb, 10, 0}
        << QStringList {"userBox", "basket", "saleLines", "basketLineBox"};
}

void TestStoreBackground::readingOrder()
{
    QFETCH(QStringList, names);
    QFETCH(QList<qint64>, sizes);
    QFETCH(QStringList, expected);
    std::vector<std::pair<QString, qint64>> files;
    for (qsizetype i = 0; i < names.size(); ++i)
        files.emplace_back(names[i], sizes[i]);
    QCOMPARE(
        ::readingOrder(std::move(files), {QStringLiteral("basketlinebox"), QStringLiteral("saleLines")}), expected);
}

void TestStoreBackground::deferredBoxesOpenWhole_data()
{
    QTest::addColumn<bool>("usedFirst");
    QTest::newRow("read in turn") << false;
    QTest::newRow("the last one used first") << true;
}

void TestStoreBackground::deferredBoxesOpenWhole()
{
    // Every deferred box is read once started, the one named last too; a screen that reads that
    // one first waits only for it.
    QFETCH(bool, usedFirst);
    const QStringList boxes {QStringLiteral("itemBox"), QStringLiteral("otherBox"), QStringLiteral("lineBox")};
    TempStore temp;
    for (const QString& name : boxes) {
        Box* written = temp.open(name);
        for (int i = 0; i < 3000; ++i)
            written->add(makeItem(QStringLiteral("%1 %2").arg(name).arg(i), i));
    }
    temp.reopen();
    Store& store = temp.store();
    store.deferOpening(boxes);
    Box* lines = store.box(QStringLiteral("lineBox"));
    QVERIFY(!lines->isBeingRead());
    store.startDeferredOpenings({QStringLiteral("lineBox")});
    for (const QString& name : boxes)
        QVERIFY2(store.box(name)->isBeingRead(), qPrintable(name));
    if (usedFirst) {
        QCOMPARE(lines->getAs<TestItem>(BoxKey(2999))->name, QStringLiteral("lineBox 2999"));
        QVERIFY(lines->isOpen());
    }
    await(openBoxes(store, boxes));
    for (const QString& name : boxes)
        QCOMPARE(store.box(name)->length(), 3000);
    // Starting again starts nothing twice.
    store.startDeferredOpenings({QStringLiteral("lineBox")});
    QCOMPARE(lines->length(), 3000);
}

void TestStoreBackground::readAtThePriorityOfWhoWaits_data()
{
    // How the box's opening is asked for, and whether its file is then read below the event loop's
    // priority (behind everything at normal priority, another busy program included).
    QTest::addColumn<QString>("how");
    QTest::addColumn<bool>("behind");
    QTest::newRow("started at once") << "start" << false;
    QTest::newRow("deferred for the screen, in its turn") << "screen" << false;
    QTest::newRow("deferred behind, in its turn") << "behind" << true;
    QTest::newRow("deferred behind, awaited before its turn") << "behind, awaited" << false;
    QTest::newRow("deferred behind, used before its turn") << "behind, used" << false;
    QTest::newRow("deferred behind, awaited after its turn came") << "behind, in turn, awaited" << true;
}

void TestStoreBackground::readAtThePriorityOfWhoWaits()
{
    QFETCH(QString, how);
    QFETCH(bool, behind);
    TempStore temp;
    Box* written = temp.open(QStringLiteral("itemBox"));
    // Enough records for the check to run on more than one thread.
    std::vector<std::shared_ptr<Record>> items;
    for (int i = 0; i < 50'000; ++i)
        items.push_back(makeItem(QStringLiteral("item %1").arg(i), i));
    written->addAll(items);
    temp.close();

    PriorityWatch watch(*testRegistry());
    auto store = Store::open(temp.folder(), watch.registry());
    const QStringList box {QStringLiteral("itemBox")};
    if (how == QLatin1String("start"))
        store->startOpening(box);
    else
        store->deferOpening(
            box, how == QLatin1String("screen") ? Store::Reading::forTheScreen : Store::Reading::behind);
    if (how == QLatin1String("behind, used"))
        QCOMPARE(store->box(box.first())->length(), 50'000);
    if (how != QLatin1String("behind, awaited") && how != QLatin1String("behind, used"))
        store->startDeferredOpenings();
    Box* opened = await(store->openBox(box.first()));
    QCOMPARE(opened->length(), 50'000);

    const int eventLoopNice = PriorityWatch::niceOfThisThread();
    const std::set<int> nices = watch.nicesOf<TestItem>();
    QCOMPARE(nices.size(), std::size_t(1));
    if (!behind)
        QCOMPARE(*nices.begin(), eventLoopNice);
    else if (eventLoopNice < 19)
        QVERIFY2(*nices.begin() > eventLoopNice, qPrintable(QString::number(*nices.begin())));
}

QTEST_GUILESS_MAIN(TestStoreBackground)
#include "test_store_background.moc"
