// The lookups and the pending-uploads index over a large box are made a slice per event-loop turn,
// behind the screens, while the till goes on writing. Whatever was written meanwhile, the result
// is what a whole walk of the box would find at the end.

#include "backend/pending_uploads.h"
#include "blocs/basket_bloc.h"
#include "blocs/bloc.h"
#include "blocs/foreground_hold.h"
#include "blocs/indexed_box.h"
#include "blocs/screen_context.h"
#include "blocs/service_registry.h"
#include "blocs/tender_bloc.h"
#include "models/basket.h"
#include "models/basket_line.h"
#include "models/record_adapters.h"
#include "models/site.h"
#include "models/tender.h"
#include "models/user.h"
#include "store/adapter_registry.h"
#include "store/box.h"
#include "store/box_set.h"
#include "store/build_behind.h"
#include "store/store.h"
#include "store/store_value.h"
#include "store/turn_share.h"
#include "sync/clean_up_templates.h"
#include "sync/clean_up_utility.h"
#include "sync/download_templates.h"
#include "sync/sync_rows.h"

#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>
#include <algorithm>
#include <functional>
#include <map>
#include <qcoro/qcorotask.h>
#include <set>

namespace {

std::shared_ptr<AdapterRegistry> seedsRegistry()
{
    static const auto registry = [] {
        auto made = std::make_shared<AdapterRegistry>();
        registerRecordAdapters(*made);
        return made;
    }();
    return registry;
}

QString basketOf(QRandomGenerator& random)
{
    return QStringLiteral("basket-%1").arg(random.bounded(30));
}

// What a random line is drawn from: its basket, then whether it was sent.
struct LineDraws
{
    quint32 basket;
    bool uploaded;
};

LineDraws drawLine(QRandomGenerator& random)
{
    const quint32 basket = random.bounded(30);
    return {basket, random.bounded(4) != 0};
}

std::shared_ptr<BasketLine> randomLine(QRandomGenerator& random, int i)
{
    const LineDraws drawn = drawLine(random);
    auto line = std::make_shared<BasketLine>();
    line->guid = QStringLiteral("line-%1").arg(i);
    line->basketGuid = QStringLiteral("basket-%1").arg(drawn.basket);
    line->isUploaded = drawn.uploaded;
    line->isSynced = line->isUploaded;
    return line;
}

QByteArray contentsOf(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        qFatal("cannot read %s", qPrintable(path));
    return file.readAll();
}

void writeFile(const QString& path, QByteArrayView bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes.data(), bytes.size()) != bytes.size())
        qFatal("cannot write %s", qPrintable(path));
}

// Where each frame of a box file ends: its first u32 is the frame's whole length.
std::vector<qsizetype> frameEnds(const QByteArray& bytes)
{
    std::vector<qsizetype> ends;
    for (qsizetype at = 0; at + 4 <= bytes.size();) {
        at += qsizetype(qFromLittleEndian<quint32>(bytes.constData() + at));
        ends.push_back(at);
    }
    return ends;
}

// The integer keys of a box in key order, kept up to date with every write to it (the till's and
// the clean-ups' alike), so that a random key is drawn without listing a year's box for each write.
class KeysOf
{
public:
    explicit KeysOf(Box* box)
        : m_box(box)
    {
        for (const BoxKey& key : box->keys())
            m_keys.push_back(key.toInt());
        m_connection = QObject::connect(box, &Box::keysWritten, [this](const QList<BoxKey>& keys) { follow(keys); });
    }
    ~KeysOf() { QObject::disconnect(m_connection); }
    KeysOf(const KeysOf&) = delete;
    KeysOf& operator=(const KeysOf&) = delete;

    // What box->keys() gives: the count, and the key at a place.
    qsizetype size() const
    {
        if (qsizetype(m_keys.size()) != qsizetype(m_box->length()))
            qFatal("the keys kept of box %s are not its keys", qPrintable(m_box->name()));
        return qsizetype(m_keys.size());
    }
    BoxKey at(qsizetype i) const { return BoxKey(m_keys[std::size_t(i)]); }

private:
    void follow(const QList<BoxKey>& keys)
    {
        if (m_box->isEmpty()) {
            m_keys.clear();
            return;
        }
        std::vector<quint32> gone;
        for (const BoxKey& key : keys) {
            const quint32 number = key.toInt();
            const auto at = std::lower_bound(m_keys.begin(), m_keys.end(), number);
            const bool kept = at != m_keys.end() && *at == number;
            if (!m_box->containsKey(key))
                gone.push_back(number);
            else if (!kept)
                m_keys.insert(at, number);
        }
        if (gone.empty())
            return;
        std::sort(gone.begin(), gone.end());
        m_keys.erase(std::remove_if(m_keys.begin(), m_keys.end(),
                         [&](quint32 key) { return std::binary_search(gone.begin(), gone.end(), key); }),
            m_keys.end());
    }

    Box* m_box;
    std::vector<quint32> m_keys;
    QMetaObject::Connection m_connection;
};

// A box of lines written, closed and opened again, so that its records are not built. The lines
// are drawn from the seed alone (without `basketAt`), one after another, and a box file is its
// frames one after another: the box of a seed's first n lines is the first n frames of a longer
// one drawn before, and a longer one is those frames followed by the frames of the lines after
// them. So each seed's lines are written once, however many boxes of it are asked.
struct LineStore
{
    // `basketAt`, when given, names line i's basket in place of one of thirty.
    LineStore(quint32 seed, int count, const std::function<QString(int)>& basketAt = {})
        : random(seed)
    {
        const QString path = dir.filePath(QStringLiteral("basketlinebox.box"));
        if (basketAt) {
            writeLines(dir.path(), 0, count, basketAt);
        } else {
            Drawn& drawn = drawnOf(seed);
            if (drawn.count < count) {
                random = drawn.after;
                QTemporaryDir more;
                writeLines(more.path(), drawn.count, count, {});
                const QByteArray longer = drawn.bytes + contentsOf(more.filePath(QStringLiteral("basketlinebox.box")));
                drawn = Drawn {longer, frameEnds(longer), count, random};
            }
            if (drawn.count == count) {
                random = drawn.after;
            } else {
                for (int i = 0; i < count; ++i)
                    drawLine(random);
            }
            writeFile(path, QByteArrayView(drawn.bytes).first(drawn.ends[std::size_t(count) - 1]));
        }
        store = Store::open(dir.path(), seedsRegistry());
        box = QCoro::waitFor(store->openBox(QStringLiteral("basketLineBox")));
        keys.emplace(box);
    }

    // One random write of the till: a new line, a line moved or sent, a line removed.
    void write(int& made)
    {
        const int choice = int(random.bounded(4));
        if (choice == 0 || keys->size() == 0) {
            box->add(randomLine(random, made++));
            return;
        }
        const BoxKey key = keys->at(qsizetype(random.bounded(quint32(keys->size()))));
        auto line = box->getAs<BasketLine>(key);
        if (choice == 1) {
            line->basketGuid = basketOf(random);
            line->save();
        } else if (choice == 2) {
            line->isUploaded = !line->isUploaded;
            line->save();
        } else {
            box->delete_(key);
        }
    }

    QTemporaryDir dir;
    QRandomGenerator random;
    std::unique_ptr<Store> store;
    Box* box = nullptr;
    std::optional<KeysOf> keys;

private:
    // Lines [first, end) under their own keys, into a box of a store in `folder`.
    void writeLines(const QString& folder, int first, int end, const std::function<QString(int)>& basketAt)
    {
        auto writing = Store::open(folder, seedsRegistry());
        Box* lines = QCoro::waitFor(writing->openBox(QStringLiteral("basketLineBox")));
        std::vector<std::pair<BoxKey, std::shared_ptr<Record>>> keyed;
        keyed.reserve(std::size_t(end - first));
        for (int i = first; i < end; ++i) {
            auto line = randomLine(random, i);
            if (basketAt)
                line->basketGuid = basketAt(i);
            keyed.emplace_back(BoxKey(quint32(i)), std::move(line));
        }
        lines->putAll(keyed);
    }

    // The longest box of a seed's lines written so far, and where the draws stand after it.
    struct Drawn
    {
        QByteArray bytes;
        std::vector<qsizetype> ends;
        int count = 0;
        QRandomGenerator after;
    };
    static Drawn& drawnOf(quint32 seed)
    {
        static std::map<quint32, Drawn> boxes;
        return boxes.try_emplace(seed, Drawn {{}, {}, 0, QRandomGenerator(seed)}).first->second;
    }
};

// Runs the event loop until `done`, a minute at most.
bool waitUntilDone(const bool& done)
{
    QElapsedTimer waited;
    waited.start();
    while (!done && waited.elapsed() < 60000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return done;
}

// Runs the event loop for a few turns, the slices' and the writes' alike.
void turns(int count)
{
    for (int i = 0; i < count; ++i)
        QCoreApplication::processEvents();
}

bool notUploaded(const Record& record)
{
    const auto* line = dynamic_cast<const BasketLine*>(&record);
    return line && !line->isUploaded;
}

} // namespace

class TestSeedsBehind : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void lookupMadeBehindTheScreensMatchesAWalk();
    void aLookupOfManyGroupsMadeInSlicesMatchesAWalk_data();
    void aLookupOfManyGroupsMadeInSlicesMatchesAWalk();
    void lookupAskedBeforeTheSlicesEndIsWhole();
    void groupsAskedWhileTheLookupIsMadeMatchAWalk();
    void pendingUploadsReadInSlicesMatchAWalk();
    void linesOfRemovedBasketsGoBeforeTheirBoxIsRead();
    void aCleanUpWaitsForNoLookupBeingMade();
    void aLookupForLaterWaitsWhileTheWayToTheTillIsHeld();
    void theTillsFirstBasketWaitsForNoSalesHistory();
    void aBasketMadeWhileTheLineLookupIsMadeBehindWaitsForNoneOfIt();
    void aStoredTextWalkOverTurnsMatchesTheBoxAtItsEnd();
    void aStoredValueWalkOverTurnsMatchesTheBoxAtItsEnd();
    void aFewDownloadedRecordsMergeIntoALargeBoxWithoutBuildingIt_data();
    void aFewDownloadedRecordsMergeIntoALargeBoxWithoutBuildingIt();
    void countsOfALookupMatchAWalkWithoutBuilding();
    void aCleanUpReadInSlicesLeavesWhatTheTillWroteMeanwhile();
    void whetherABoxHoldsOnlyUnsentIsReadOverTurns();
    void theParkedBasketsMatchAWalkWhateverTheTillWrites_data();
    void theParkedBasketsMatchAWalkWhateverTheTillWrites();
    void aGroupHandedOutStaysWhileManyGroupsJoin();
};

void TestSeedsBehind::lookupMadeBehindTheScreensMatchesAWalk()
{
    for (quint32 seed = 1; seed <= 12; ++seed) {
        LineStore lines(seed, 1 + int(QRandomGenerator(seed).bounded(50000)));
        IndexedBox<BasketLine> index(lines.box,
            std::vector<IndexedBox<BasketLine>::Lookup> {
                {"basketGuid", [](const BasketLine& l) { return l.basketGuid; }}});
        index.seedBehind(0);
        int made = 1'000'000;
        for (int round = 0; round < 12 && !index.isSeeded(0); ++round) {
            for (int w = int(lines.random.bounded(5)); w > 0; --w)
                lines.write(made);
            turns(1);
        }
        turns(20);
        QVERIFY(index.isSeeded(0));
        std::map<QString, std::vector<BoxKey>> walked;
        lines.box->forEach([&](const BoxKey& key, const std::shared_ptr<Record>& record) {
            walked[*static_cast<const BasketLine&>(*record).basketGuid].push_back(key);
        });
        for (int b = 0; b < 30; ++b) {
            const QString basket = QStringLiteral("basket-%1").arg(b);
            std::vector<BoxKey> found;
            for (const auto& line : index.group(0, basket))
                found.push_back(*line->key());
            std::sort(found.begin(), found.end());
            QCOMPARE(found, walked[basket]);
        }
    }
}

// A year's lines fall into hundreds of thousands of baskets, and the lookup makes room for them
// from what its first slice found: whether that foretells the rest well or badly, and whatever the
// till writes between slices, every group is what a walk of the box finds at the end. A batch a
// turn, as on a slow till, so that a small box takes many turns with writes between them.
void TestSeedsBehind::aLookupOfManyGroupsMadeInSlicesMatchesAWalk_data()
{
    QTest::addColumn<int>("linesPerBasket");
    QTest::addColumn<int>("firstInOne"); // lines at the start that share one basket
    QTest::newRow("three lines a basket") << 3 << 0;
    QTest::newRow("a basket a line") << 1 << 0;
    QTest::newRow("the first slice in one basket") << 2 << 2500;
    QTest::newRow("many lines a basket, then a basket a line") << 1 << 4000;
}

void TestSeedsBehind::aLookupOfManyGroupsMadeInSlicesMatchesAWalk()
{
    QFETCH(int, linesPerBasket);
    QFETCH(int, firstInOne);
    for (quint32 seed = 1; seed <= 3; ++seed) {
        // Not a whole number of batches: the last slice is a short one.
        const int count = 7000 + int(QRandomGenerator(seed).bounded(5000));
        LineStore lines(seed, count, [&](int i) {
            return i < firstInOne ? QStringLiteral("many-0") : QStringLiteral("many-%1").arg(i / linesPerBasket);
        });
        IndexedBox<BasketLine> index(lines.box,
            std::vector<IndexedBox<BasketLine>::Lookup> {
                {"basketGuid", [](const BasketLine& l) { return l.basketGuid; }}});
        index.seedBehind(0, std::chrono::nanoseconds(0));
        int made = 1'000'000;
        int slices = 0;
        while (!index.isSeeded(0) && slices < 200) {
            for (int w = int(lines.random.bounded(6)); w > 0; --w)
                lines.write(made);
            turns(1);
            ++slices;
        }
        QVERIFY(index.isSeeded(0));
        QVERIFY2(slices > 3, qPrintable(QString::number(slices)));
        std::map<QString, std::vector<BoxKey>> walked;
        lines.box->forEach([&](const BoxKey& key, const std::shared_ptr<Record>& record) {
            walked[*static_cast<const BasketLine&>(*record).basketGuid].push_back(key);
        });
        for (int b = 0; b < 30; ++b)
            walked.try_emplace(QStringLiteral("basket-%1").arg(b));
        for (int b = 0; b <= count / linesPerBasket; b += 7)
            walked.try_emplace(QStringLiteral("many-%1").arg(b));
        qsizetype inGroups = 0;
        for (const auto& [basket, keys] : walked) {
            std::vector<BoxKey> found;
            for (const auto& line : index.group(0, basket)) {
                QCOMPARE(line->basketGuid, std::optional<QString>(basket));
                found.push_back(*line->key());
            }
            std::sort(found.begin(), found.end());
            QCOMPARE(found, keys);
            inGroups += qsizetype(found.size());
        }
        QCOMPARE(inGroups, qsizetype(lines.box->length()));
    }
}

void TestSeedsBehind::lookupAskedBeforeTheSlicesEndIsWhole()
{
    LineStore lines(7, 70000);
    IndexedBox<BasketLine> index(lines.box,
        std::vector<IndexedBox<BasketLine>::Lookup> {{"basketGuid", [](const BasketLine& l) { return l.basketGuid; }}});
    index.seedBehind(0);
    turns(1);
    QVERIFY(!index.isSeeded(0));
    int made = 1'000'000;
    lines.write(made);
    qsizetype inGroups = 0;
    for (int b = 0; b < 30; ++b)
        inGroups += qsizetype(index.group(0, QStringLiteral("basket-%1").arg(b)).size());
    QVERIFY(index.isSeeded(0));
    QCOMPARE(inGroups, qsizetype(lines.box->length()));
}

// The groups of a few keys asked while the lookup is still made behind, at whatever point its
// slices have reached and whatever the till wrote meanwhile (lines moved and saved, removed, added,
// and lines changed in memory but not saved, on either side of that point): the lines a walk of the
// records finds holding those keys, in box order, and the lookup goes on being made.
void TestSeedsBehind::groupsAskedWhileTheLookupIsMadeMatchAWalk()
{
    for (quint32 seed = 1; seed <= 8; ++seed) {
        LineStore lines(seed, 9000 + int(QRandomGenerator(seed).bounded(6000)));
        IndexedBox<BasketLine> index(lines.box,
            std::vector<IndexedBox<BasketLine>::Lookup> {
                {"basketGuid", [](const BasketLine& l) { return l.basketGuid; }}});
        // A batch a turn.
        index.seedBehind(0, std::chrono::nanoseconds(0));
        int made = 1'000'000;
        const int rounds = 1 + int(lines.random.bounded(3));
        for (int round = 0; round < rounds; ++round) {
            for (int w = int(lines.random.bounded(8)); w > 0; --w)
                lines.write(made);
            turns(1);
        }
        // Lines changed in memory and not saved: anywhere in the box, to a key asked and away from one.
        for (int c = 0; c < 12; ++c) {
            const BoxKey key = lines.keys->at(qsizetype(lines.random.bounded(quint32(lines.keys->size()))));
            lines.box->getAs<BasketLine>(key)->basketGuid = basketOf(lines.random);
        }
        QVERIFY(index.isSeedingBehind(0));
        const QSet<QString> asked = {basketOf(lines.random), basketOf(lines.random), QStringLiteral("no-such-basket")};
        const QHash<QString, std::vector<std::shared_ptr<BasketLine>>> found = index.groups(0, asked);
        QVERIFY(index.isSeedingBehind(0));
        std::map<QString, std::vector<BoxKey>> walked;
        lines.box->forEach([&](const BoxKey& key, const std::shared_ptr<Record>& record) {
            const QString basket = static_cast<const BasketLine&>(*record).basketGuid.value_or(QString());
            if (asked.contains(basket))
                walked[basket].push_back(key);
        });
        QCOMPARE(qsizetype(found.size()), qsizetype(walked.size()));
        for (const auto& [basket, keys] : walked) {
            std::vector<BoxKey> inGroup;
            for (const auto& line : found.value(basket))
                inGroup.push_back(*line->key());
            QCOMPARE(inGroup, keys);
        }
    }
}

void TestSeedsBehind::pendingUploadsReadInSlicesMatchAWalk()
{
    for (quint32 seed = 1; seed <= 12; ++seed) {
        LineStore lines(seed, 1 + int(QRandomGenerator(seed).bounded(50000)));
        const quint8 flag = quint8(BasketLine::fields().storedNumberOf("isUploaded"));
        bool done = false;
        PendingUploads* found = nullptr;
        auto seeding = [&]() -> QCoro::Task<void> {
            found = co_await PendingUploads::whenSeeded(lines.box, flag, notUploaded);
            done = true;
        };
        auto task = seeding();
        int made = 1'000'000;
        for (int round = 0; round < 12 && !done; ++round) {
            for (int w = int(lines.random.bounded(5)); w > 0; --w)
                lines.write(made);
            turns(1);
        }
        // A caller that cannot wait gets the whole index at once.
        PendingUploads& now = PendingUploads::of(lines.box, flag, notUploaded);
        turns(5);
        QVERIFY(done);
        QCOMPARE(found, &now);
        std::vector<BoxKey> walked;
        lines.box->forEach([&](const BoxKey& key, const std::shared_ptr<Record>& record) {
            if (notUploaded(*record))
                walked.push_back(key);
        });
        // The index may hold a key whose record turned out sent; never one less.
        const std::vector<BoxKey> keys = now.keys();
        for (const BoxKey& key : walked)
            QVERIFY(std::binary_search(keys.begin(), keys.end(), key));
        for (const BoxKey& key : keys)
            QVERIFY(lines.box->containsKey(key));
        PendingUploads::forgetAll();
    }
}

// The basket clean-up runs while the sales history's lines are still being read behind the main
// screen. The lines of the baskets it removed are gone the moment that box opens, before the first
// reader sees it, whether that reader waits for it or blocks on it.
void TestSeedsBehind::linesOfRemovedBasketsGoBeforeTheirBoxIsRead()
{
    const QStringList names
        = {QStringLiteral("basketBox"), QStringLiteral("tenderBox"), QStringLiteral("basketLineBox")};
    for (const bool blockingReader : {false, true}) {
        QTemporaryDir dir;
        {
            auto writing = Store::open(dir.path(), seedsRegistry());
            QCoro::waitFor(openBoxes(*writing, names));
            writing->box(names[0])->add(std::make_shared<Basket>(BasketFields {.guid = "open", .status = 1}));
            writing->box(names[0])->add(std::make_shared<Basket>(BasketFields {.guid = "sale", .status = 3}));
            std::vector<std::shared_ptr<Record>> lines;
            for (int i = 0; i < 20000; ++i) {
                lines.push_back(std::make_shared<BasketLine>(BasketLineFields {
                    .guid = QStringLiteral("l-%1").arg(i), .basketGuid = i % 1000 == 0 ? "open" : "sale"}));
            }
            writing->box(names[2])->addAll(lines);
        }
        auto store = Store::open(dir.path(), seedsRegistry());
        setLocalStore(store.get());
        QCoro::waitFor(openBoxes(*store, names.mid(0, 2)));
        store->deferOpening({names[2]});
        Box* lineBox = store->box(names[2]);
        QVERIFY(lineBox->isOpening());

        SyncTables rows;
        addOrganisationSyncRows(rows);
        rows.sort();
        DetachedScreenContext context;
        QCoro::waitFor(CleanUpUtility(rows).clean(QStringLiteral("cleanBaskets"), context));
        QCOMPARE(store->box(names[0])->length(), 1);
        QVERIFY(lineBox->isOpening());

        if (!blockingReader) {
            store->startDeferredOpenings();
            QCoro::waitFor(store->whenOpen(names[2]));
        }
        // The first read: a blocking one forces the opening here.
        QCOMPARE(lineBox->length(), 19980);
        int open = 0;
        lineBox->peekStoredValue(quint8(BasketLine::fields().storedNumberOf("basketGuid")),
            [&](const BoxKey&, const Record*, const StoreValue* stored) {
                open += stored && stored->kind() == ValueKind::Text && stored->toText() == QLatin1String("open");
            });
        QCOMPARE(open, 0);
        setLocalStore(nullptr);
    }
}

// The basket clean-up started while the lines and tenders lookups are still made a slice per turn
// waits for them rather than scan a year's lines at once; then the open baskets go with their lines,
// lines the till wrote meanwhile included, and a basket with a tender stays.
// While the lookups of a year's tenders and lines are still made behind the screens, which baskets
// may go is read from the tenders' stored bytes (a basket with tenders stays), and the lines of
// those that go are left to the lines' lookup: they go the moment it is made, the ones written
// meanwhile too. The loading waits for neither lookup.
void TestSeedsBehind::aCleanUpWaitsForNoLookupBeingMade()
{
    constexpr int count = 100000;
    const QStringList names
        = {QStringLiteral("basketBox"), QStringLiteral("tenderBox"), QStringLiteral("basketLineBox")};
    QTemporaryDir dir;
    {
        auto writing = Store::open(dir.path(), seedsRegistry());
        QCoro::waitFor(openBoxes(*writing, names));
        writing->box(names[0])->add(std::make_shared<Basket>(BasketFields {.guid = "open", .status = 1}));
        writing->box(names[0])->add(std::make_shared<Basket>(BasketFields {.guid = "paid", .status = 0}));
        writing->box(names[0])->add(std::make_shared<Basket>(BasketFields {.guid = "sale", .status = 3}));
        writing->box(names[1])->add(
            std::make_shared<Tender>(TenderFields {.guid = "t-1", .basketGuid = "paid", .amount = 5.0}));
        std::vector<std::shared_ptr<Record>> lines;
        for (int i = 0; i < count; ++i) {
            const char* basket = i % 1000 == 0 ? "open" : i % 1000 == 1 ? "paid" : "sale";
            lines.push_back(std::make_shared<BasketLine>(
                BasketLineFields {.guid = QStringLiteral("l-%1").arg(i), .basketGuid = QString::fromLatin1(basket)}));
        }
        writing->box(names[2])->addAll(lines);
    }
    auto store = Store::open(dir.path(), seedsRegistry());
    setLocalStore(store.get());
    QCoro::waitFor(openBoxes(*store, recordBoxNames()));
    ServiceRegistry services;
    services.add<BasketBloc>();
    services.add<TenderBloc>();
    ServiceRegistry::setCurrent(&services);
    {
        BasketBloc& baskets = services.get<BasketBloc>();
        baskets.seedLookupsBehind();
        services.get<TenderBloc>().seedLookupsBehind();
        QVERIFY(baskets.lineLookupIsBeingMade());
        SyncTables rows;
        addOrganisationSyncRows(rows);
        rows.sort();
        DetachedScreenContext context;
        bool done = false;
        CleanUpUtility cleanUps(rows);
        const auto clean = [&]() -> QCoro::Task<void> {
            co_await cleanUps.clean(QStringLiteral("cleanBaskets"), context);
            done = true;
        };
        // Held as on the way to the till, so that both lookups are still being made after the
        // clean-up.
        std::optional<ForegroundHold::Scope> onTheWay;
        onTheWay.emplace();
        auto cleaning = clean();
        Box* lineBox = store->box(names[2]);
        for (int turn = 0; turn < 3; ++turn) {
            lineBox->add(std::make_shared<BasketLine>(
                BasketLineFields {.guid = QStringLiteral("late-%1").arg(turn), .basketGuid = "open"}));
            QCoreApplication::processEvents();
        }
        QVERIFY(waitUntilDone(done));
        QVERIFY(services.get<TenderBloc>().tenderLookupIsBeingMade());
        QVERIFY(!services.get<TenderBloc>().tenderLookupIsMade());
        QVERIFY(!baskets.lineLookupIsMade());
        QVERIFY(baskets.lineLookupIsBeingMade());
        const auto basketsLeft = [&] {
            QStringList left;
            for (const auto& basket : store->box(names[0])->valuesAs<Basket>())
                left << basket->guid.value_or(QString());
            left.sort();
            return left;
        };
        QCOMPARE(basketsLeft(), (QStringList {"paid", "sale"}));
        onTheWay.reset();
        bool linesGone = false;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            linesGone = baskets.lineLookupIsMade() && baskets.linesOf(Basket(BasketFields {.guid = "open"})).empty();
        });
        poll.start(5);
        QVERIFY(waitUntilDone(linesGone));
        QStringList left;
        for (const auto& basket : store->box(names[0])->valuesAs<Basket>())
            left << basket->guid.value_or(QString());
        left.sort();
        QCOMPARE(left, (QStringList {"paid", "sale"}));
        std::map<QString, int> linesOf;
        lineBox->peekStoredValue(quint8(BasketLine::fields().storedNumberOf("basketGuid")),
            [&](const BoxKey&, const Record* built, const StoreValue* stored) {
                linesOf[built ? static_cast<const BasketLine*>(built)->basketGuid.value_or(QString())
                              : stored->toText()]
                    += 1;
            });
        QCOMPARE(linesOf["open"], 0);
        QCOMPARE(linesOf["paid"], count / 1000);
        QCOMPARE(linesOf["sale"], count - 2 * (count / 1000));
        QVERIFY(baskets.linesOf(Basket(BasketFields {.guid = "open"})).empty());
    }
    ServiceRegistry::setCurrent(nullptr);
    setLocalStore(nullptr);
}

// The till's first basket, made while the sales history's lines are still being read, shows its
// (no) lines without waiting for that box; once a line is added the box is read and it counts.
void TestSeedsBehind::theTillsFirstBasketWaitsForNoSalesHistory()
{
    QTemporaryDir dir;
    const QString linesName = QStringLiteral("basketLineBox");
    {
        auto writing = Store::open(dir.path(), seedsRegistry());
        QCoro::waitFor(openBoxes(*writing, recordBoxNames()));
        writing->box(QStringLiteral("siteBox"))
            ->add(std::make_shared<Site>(SiteFields {.guid = "s-1", .isSignedIn = true}));
        writing->box(QStringLiteral("userBox"))
            ->add(std::make_shared<User>(UserFields {.guid = "u-1", .isSignedIn = true}));
        std::vector<std::shared_ptr<Record>> lines;
        for (int i = 0; i < 5000; ++i)
            lines.push_back(std::make_shared<BasketLine>(
                BasketLineFields {.guid = QStringLiteral("l-%1").arg(i), .basketGuid = "sale"}));
        writing->box(linesName)->addAll(lines);
    }
    auto store = Store::open(dir.path(), seedsRegistry());
    setLocalStore(store.get());
    QStringList others = recordBoxNames();
    others.removeAll(linesName);
    QCoro::waitFor(openBoxes(*store, others));
    store->deferOpening({linesName});
    ServiceRegistry services;
    services.add<BasketBloc>();
    ServiceRegistry::setCurrent(&services);
    {
        BasketBloc& baskets = services.get<BasketBloc>();
        const auto basket = QCoro::waitFor(baskets.createBasket(HelperContext()));
        QVERIFY(basket);
        QVERIFY(baskets.linesOf(*basket).empty());
        QVERIFY(store->box(linesName)->isOpening());
        // A basket from before is asked of the box, which is read for it.
        QCOMPARE(baskets.linesOf(Basket(BasketFields {.guid = "sale"})).size(), std::size_t(5000));
        QVERIFY(!store->box(linesName)->isOpening());
        store->box(linesName)->add(
            std::make_shared<BasketLine>(BasketLineFields {.guid = "new", .basketGuid = basket->guid}));
        QCOMPARE(baskets.linesOf(*basket).size(), std::size_t(1));
    }
    ServiceRegistry::setCurrent(nullptr);
    setLocalStore(nullptr);
}

// The till's basket made after the line box is read but while its lookup is still made behind
// (a main screen that asks for its basket a few turns after it shows): its lines are the ones
// written since, listed without the rest of the lookup made in one turn, and the same once made.
void TestSeedsBehind::aBasketMadeWhileTheLineLookupIsMadeBehindWaitsForNoneOfIt()
{
    QTemporaryDir dir;
    const QString linesName = QStringLiteral("basketLineBox");
    {
        auto writing = Store::open(dir.path(), seedsRegistry());
        QCoro::waitFor(openBoxes(*writing, recordBoxNames()));
        writing->box(QStringLiteral("siteBox"))
            ->add(std::make_shared<Site>(SiteFields {.guid = "s-1", .isSignedIn = true}));
        writing->box(QStringLiteral("userBox"))
            ->add(std::make_shared<User>(UserFields {.guid = "u-1", .isSignedIn = true}));
        std::vector<std::shared_ptr<Record>> lines;
        for (int i = 0; i < 50000; ++i)
            lines.push_back(std::make_shared<BasketLine>(
                BasketLineFields {.guid = QStringLiteral("l-%1").arg(i), .basketGuid = "sale"}));
        writing->box(linesName)->addAll(lines);
    }
    auto store = Store::open(dir.path(), seedsRegistry());
    setLocalStore(store.get());
    QCoro::waitFor(openBoxes(*store, recordBoxNames()));
    ServiceRegistry services;
    services.add<BasketBloc>();
    ServiceRegistry::setCurrent(&services);
    {
        BasketBloc& baskets = services.get<BasketBloc>();
        baskets.seedLookupsBehind();
        QVERIFY(baskets.lineLookupIsBeingMade());
        const auto basket = QCoro::waitFor(baskets.createBasket(HelperContext()));
        QVERIFY(basket);
        QVERIFY(baskets.linesOf(*basket).empty());
        Box* lineBox = store->box(linesName);
        lineBox->add(std::make_shared<BasketLine>(BasketLineFields {.guid = "first", .basketGuid = basket->guid}));
        QCoreApplication::processEvents();
        lineBox->add(std::make_shared<BasketLine>(BasketLineFields {.guid = "second", .basketGuid = basket->guid}));
        const auto listed = baskets.linesOf(*basket);
        QCOMPARE(listed.size(), std::size_t(2));
        QCOMPARE(listed.front()->guid, QStringLiteral("first"));
        QVERIFY2(!baskets.lineLookupIsMade(), "the basket's lines made the rest of the lookup at once");
        QTRY_VERIFY(baskets.lineLookupIsMade());
        QCOMPARE(baskets.linesOf(*basket).size(), std::size_t(2));
        QCOMPARE(baskets.linesOf(Basket(BasketFields {.guid = "sale"})).size(), std::size_t(50000));
    }
    ServiceRegistry::setCurrent(nullptr);
    setLocalStore(nullptr);
}

namespace {

std::optional<QString> basketGuidOf(const Record& record)
{
    const auto* line = dynamic_cast<const BasketLine*>(&record);
    return line ? line->basketGuid : std::nullopt;
}

} // namespace

// A walk of the stored bytes spread over turns, while the till writes between them: a slice per
// turn, and at its end exactly the keys a walk of the records finds then.
void TestSeedsBehind::aStoredTextWalkOverTurnsMatchesTheBoxAtItsEnd()
{
    const quint8 number = quint8(BasketLine::fields().storedNumberOf("basketGuid"));
    for (quint32 seed = 1; seed <= 10; ++seed) {
        const int count = 9000 + int(QRandomGenerator(seed).bounded(30000));
        LineStore lines(seed, count);
        const QSet<QString> wanted = {basketOf(lines.random), basketOf(lines.random), QStringLiteral("no-such-basket")};
        std::optional<std::vector<BoxKey>> found;
        auto walking = [&]() -> QCoro::Task<void> {
            QSet<QString> texts = wanted;
            std::function<std::optional<QString>(const Record&)> of = basketGuidOf;
            const std::chrono::milliseconds slicePerTurn(0);
            found = co_await keysWithStoredTextBehind(lines.box, number, std::move(texts), of, slicePerTurn);
        };
        auto task = walking();
        // A slice in the turn it was asked in, the rest in later ones.
        QVERIFY(!found);
        int made = 1'000'000;
        int rounds = 0;
        for (; rounds < 40 && !found; ++rounds) {
            for (int w = int(lines.random.bounded(6)); w > 0; --w)
                lines.write(made);
            turns(1);
        }
        QVERIFY(found);
        QVERIFY2(rounds > 1, qPrintable(QString::number(rounds)));
        // What it did not give, it did not build.
        QVERIFY(lines.box->unbuiltCount() > lines.box->length() / 2);
        std::vector<BoxKey> walked;
        lines.box->forEach([&](const BoxKey& key, const std::shared_ptr<Record>& record) {
            if (wanted.contains(static_cast<const BasketLine&>(*record).basketGuid.value_or(QString())))
                walked.push_back(key);
        });
        QCOMPARE(*found, walked);
    }
}

// The same walk for a field of any kind (the lines not sent yet, from their stored flag), while the
// till writes between the slices: the keys a walk of the records finds at its end, none built but
// those written.
void TestSeedsBehind::aStoredValueWalkOverTurnsMatchesTheBoxAtItsEnd()
{
    const quint8 number = quint8(BasketLine::fields().storedNumberOf("isUploaded"));
    for (quint32 seed = 1; seed <= 8; ++seed) {
        const int count = 9000 + int(QRandomGenerator(seed).bounded(30000));
        LineStore lines(seed, count);
        std::optional<std::vector<BoxKey>> found;
        auto walking = [&]() -> QCoro::Task<void> {
            StoredFieldTest mayBeUnsent = [](const Record* built, const StoreValue* stored) {
                if (built)
                    return notUploaded(*built);
                return !stored || stored->kind() != ValueKind::Bool || !stored->toBool();
            };
            const std::chrono::milliseconds slicePerTurn(0);
            found = co_await keysWithStoredValueBehind(lines.box, number, mayBeUnsent, slicePerTurn);
        };
        auto task = walking();
        QVERIFY(!found);
        int made = 1'000'000;
        int rounds = 0;
        for (; rounds < 40 && !found; ++rounds) {
            for (int w = int(lines.random.bounded(6)); w > 0; --w)
                lines.write(made);
            turns(1);
        }
        QVERIFY(found);
        QVERIFY2(rounds > 1, qPrintable(QString::number(rounds)));
        QVERIFY(lines.box->unbuiltCount() > lines.box->length() / 2);
        std::vector<BoxKey> walked;
        lines.box->forEach([&](const BoxKey& key, const std::shared_ptr<Record>& record) {
            if (notUploaded(*record))
                walked.push_back(key);
        });
        QCOMPARE(*found, walked);
    }
}

void TestSeedsBehind::aFewDownloadedRecordsMergeIntoALargeBoxWithoutBuildingIt_data()
{
    QTest::addColumn<quint32>("seed");
    QTest::addColumn<int>("count");
    QTest::newRow("small box, indexed whole") << 3u << 300;
    for (quint32 seed = 1; seed <= 6; ++seed)
        QTest::addRow("large box %u", seed) << seed << 12000 + int(seed) * 3000;
}

// A sale's lines come down against a year of them: each downloaded line goes over the one the box
// holds, or in once when it holds none, one the till made while the merge read the box included;
// an unsent one stays as the till has it. Only the lines the reply names are built.
void TestSeedsBehind::aFewDownloadedRecordsMergeIntoALargeBoxWithoutBuildingIt()
{
    QFETCH(quint32, seed);
    QFETCH(int, count);
    LineStore lines(seed, count);
    const qint64 before = lines.box->length();
    std::vector<std::shared_ptr<BasketLine>> reply;
    std::map<QString, double> sent; // guid: the qty the reply gives it, the last copy's
    auto downloaded = [&](const QString& guid) {
        auto line = std::make_shared<BasketLine>(
            BasketLineFields {.guid = guid, .basketGuid = "sale-down", .qty = double(1 + lines.random.bounded(50))});
        line->isUploaded = line->isSynced = true;
        reply.push_back(line);
        sent[guid] = *line->qty;
    };
    for (int i = 0; i < 25; ++i)
        downloaded(QStringLiteral("line-%1").arg(lines.random.bounded(quint32(count))));
    for (int i = 0; i < 5; ++i)
        downloaded(QStringLiteral("new-%1").arg(i));
    downloaded(QStringLiteral("new-0")); // listed twice: applied over the first
    downloaded(QStringLiteral("made-meanwhile"));
    // What the box holds of the reply before the merge: unsent ones are kept as they are.
    std::map<QString, std::optional<double>> keptUnsent;
    for (const auto& line : lines.box->valuesAs<BasketLine>()) {
        if (sent.count(*line->guid) && sync_detail::hasPendingChange(*line))
            keptUnsent[*line->guid] = line->qty;
    }
    // Opened again, so that nothing is built before the merge.
    lines.store.reset();
    lines.store = Store::open(lines.dir.path(), seedsRegistry());
    lines.box = QCoro::waitFor(lines.store->openBox(QStringLiteral("basketLineBox")));
    setLocalStore(lines.store.get());

    MergeRules<BasketLine> rules;
    Box* box = lines.box;
    rules.box = [box] { return box; };
    rules.create = [box](std::shared_ptr<BasketLine> line) -> QCoro::Task<void> {
        box->add(line);
        co_return;
    };
    rules.update = [](std::shared_ptr<BasketLine> held, std::shared_ptr<BasketLine> line) -> QCoro::Task<void> {
        held->qty = line->qty;
        held->basketGuid = line->basketGuid;
        held->save();
        co_return;
    };
    rules.deletion = DeletionRule::markedDeleted;
    bool done = false;
    auto merging = [&]() -> QCoro::Task<void> {
        co_await sync_detail::mergeRecords(rules, reply);
        done = true;
    };
    // The till completes a sale while the merge reads the box (a small box is read at once: before
    // it); the backend already has that line.
    auto meanwhile = std::make_shared<BasketLine>(
        BasketLineFields {.guid = "made-meanwhile", .basketGuid = "sale-down", .qty = 99.0});
    meanwhile->isUploaded = meanwhile->isSynced = true;
    const bool large = count >= sync_detail::kMergeIndexedWholeBelow;
    if (!large)
        box->add(meanwhile);
    // However fast this machine reads, the merge of a large box must not hold the turn: with the
    // turn's share already spent by other work, its read goes on in the next turn.
    if (large)
        TurnShare::spent() = TurnShare::kNanoseconds;
    auto task = merging();
    if (large) {
        QVERIFY(!done);
        box->add(meanwhile);
    }
    QVERIFY(waitUntilDone(done));

    QCOMPARE(qint64(box->length()), before + 6);
    std::map<QString, int> copies;
    box->peekStoredValue(quint8(BasketLine::fields().storedNumberOf("guid")),
        [&](const BoxKey& key, const Record* built, const StoreValue* stored) {
            const QString guid = built
                ? static_cast<const BasketLine*>(built)->guid.value_or(QString())
                : (stored ? stored->toText() : box->getAs<BasketLine>(key)->guid.value_or(QString()));
            if (sent.count(guid))
                copies[guid] += 1;
        });
    for (const auto& [guid, qty] : sent) {
        QCOMPARE(copies[guid], 1);
        std::shared_ptr<BasketLine> held;
        for (const BoxKey& key : box->keysWithStoredText(quint8(BasketLine::fields().storedNumberOf("guid")), {guid},
                 [](const Record& r) { return static_cast<const BasketLine&>(r).guid; }))
            held = box->getAs<BasketLine>(key);
        QVERIFY(held);
        if (keptUnsent.count(guid))
            QCOMPARE(held->qty, keptUnsent[guid]);
        else
            QCOMPARE(held->qty, std::optional<double>(qty));
    }
    if (large)
        QVERIFY2(box->unbuiltCount() > box->length() - 100, qPrintable(QString::number(box->unbuiltCount())));
    setLocalStore(nullptr);
}

// How many records a lookup gives a value, asked between the till's writes, without building the
// records: always what a walk of the records counts.
void TestSeedsBehind::countsOfALookupMatchAWalkWithoutBuilding()
{
    for (quint32 seed = 1; seed <= 8; ++seed) {
        LineStore lines(seed, 2000 + int(QRandomGenerator(seed).bounded(20000)));
        IndexedBox<BasketLine> index(lines.box,
            std::vector<IndexedBox<BasketLine>::Lookup> {
                {"basketGuid", [](const BasketLine& l) { return l.basketGuid; }}});
        int made = 1'000'000;
        for (int round = 0; round < 6; ++round) {
            std::map<QString, qsizetype> counted;
            for (int b = 0; b < 30; ++b)
                counted[QStringLiteral("basket-%1").arg(b)] = index.countOf(0, QStringLiteral("basket-%1").arg(b));
            QVERIFY(lines.box->unbuiltCount() > lines.box->length() / 2);
            std::map<QString, qsizetype> walked;
            for (int b = 0; b < 30; ++b)
                walked[QStringLiteral("basket-%1").arg(b)] = 0;
            lines.box->peekStoredValue(quint8(BasketLine::fields().storedNumberOf("basketGuid")),
                [&](const BoxKey&, const Record* built, const StoreValue* stored) {
                    walked[built ? static_cast<const BasketLine*>(built)->basketGuid.value_or(QString())
                                 : stored->toText()]
                        += 1;
                });
            QCOMPARE(counted, walked);
            for (int w = 1 + int(lines.random.bounded(20)); w > 0; --w)
                lines.write(made);
        }
    }
}

// The clean-up of a large box reads its stored field a slice per turn while the till writes: every
// unsent line it was to remove is gone, and none the till wrote meanwhile, nor any sent one.
void TestSeedsBehind::aCleanUpReadInSlicesLeavesWhatTheTillWroteMeanwhile()
{
    for (quint32 seed = 1; seed <= 6; ++seed) {
        LineStore lines(seed, sync_detail::kCleanUpReadAtOnceBelow + 4000 + int(QRandomGenerator(seed).bounded(20000)));
        setLocalStore(lines.store.get());
        Box* box = lines.box;
        auto spec = std::make_shared<CleanUpSpec<BasketLine>>();
        spec->operation = QStringLiteral("cleanLines");
        spec->box = [box] { return box; };
        spec->removes = [](const BasketLine& line) { return !line.isUploaded; };
        spec->prefilter = CleanUpPrefilter {"isUploaded",
            [](const StoreValue& stored) { return !(stored.kind() == ValueKind::Bool && stored.toBool()); }};
        const qint64 sentBefore = [&] {
            qint64 sent = 0;
            box->peekStoredBool(quint8(BasketLine::fields().storedNumberOf("isUploaded")),
                [&](const BoxKey&, const Record* built, std::optional<bool> stored) {
                    sent += built ? static_cast<const BasketLine*>(built)->isUploaded : stored.value_or(false);
                });
            return sent;
        }();
        bool done = false;
        auto cleaning = [&]() -> QCoro::Task<void> {
            co_await sync_detail::runCleanUp<BasketLine>(spec);
            done = true;
        };
        auto task = cleaning();
        QVERIFY(!done);
        std::set<BoxKey> writtenMeanwhile;
        const QMetaObject::Connection watch = QObject::connect(box, &Box::keysWritten,
            [&](const QList<BoxKey>& keys) { writtenMeanwhile.insert(keys.begin(), keys.end()); });
        int made = 1'000'000;
        for (int round = 0; round < 60 && !done; ++round) {
            for (int w = int(lines.random.bounded(6)); w > 0; --w)
                lines.write(made);
            turns(1);
        }
        QObject::disconnect(watch);
        QVERIFY(done);
        qint64 sent = 0;
        box->forEach([&](const BoxKey& key, const std::shared_ptr<Record>& record) {
            const auto& line = static_cast<const BasketLine&>(*record);
            sent += line.isUploaded;
            if (!line.isUploaded)
                QVERIFY2(writtenMeanwhile.count(key), qPrintable(line.guid.value_or(QString())));
        });
        // The sent ones stay, those the till changed meanwhile aside.
        QVERIFY(sent >= sentBefore - qint64(writtenMeanwhile.size()));
        setLocalStore(nullptr);
    }
}

namespace {

qint64 randomBasketStatus(QRandomGenerator& random)
{
    // Mostly finished sales, a few parked or open, and old records without a status.
    const quint32 roll = random.bounded(100);
    return roll < 4 ? 2 : roll < 6 ? 1 : roll < 7 ? 0 : roll < 12 ? 4 : 3;
}

} // namespace

void TestSeedsBehind::theParkedBasketsMatchAWalkWhateverTheTillWrites_data()
{
    QTest::addColumn<int>("lookup");
    QTest::newRow("lookup not begun") << 0;
    QTest::newRow("lookup being made behind") << 1;
    QTest::newRow("lookup made") << 2;
}

// The parked baskets of a large box, asked while the till parks, takes up, finishes and deletes
// sales between turns: those a walk of the box finds parked at the end, in box order; and before
// the lookup is made, no record built but those and the ones written.
void TestSeedsBehind::theParkedBasketsMatchAWalkWhateverTheTillWrites()
{
    QFETCH(int, lookup);
    for (quint32 seed = 1; seed <= 4; ++seed) {
        QRandomGenerator random(seed * 7919 + quint32(lookup));
        const int count = 20000 + int(random.bounded(20000));
        QTemporaryDir dir;
        {
            auto writing = Store::open(dir.path(), seedsRegistry());
            Box* box = QCoro::waitFor(writing->openBox(QStringLiteral("basketBox")));
            std::vector<std::shared_ptr<Record>> baskets;
            for (int i = 0; i < count; ++i) {
                auto basket = std::make_shared<Basket>(BasketFields {.guid = QStringLiteral("b-%1").arg(i)});
                if (const qint64 status = randomBasketStatus(random); random.bounded(50) != 0)
                    basket->status = status;
                baskets.push_back(std::move(basket));
            }
            box->addAll(baskets);
        }
        auto store = Store::open(dir.path(), seedsRegistry());
        setLocalStore(store.get());
        QCoro::waitFor(openBoxes(*store, recordBoxNames()));
        Box* box = store->box(QStringLiteral("basketBox"));
        ServiceRegistry services;
        services.add<BasketBloc>();
        ServiceRegistry::setCurrent(&services);
        {
            BasketBloc& baskets = services.get<BasketBloc>();
            if (lookup == 1)
                baskets.seedLookupsBehind();
            if (lookup == 2)
                QVERIFY(!baskets.keysWithStatus(BasketStatus::parked).empty());
            bool done = false;
            std::vector<std::shared_ptr<Basket>> parked;
            const auto ask = [&]() -> QCoro::Task<void> {
                parked = co_await baskets.parkedBaskets();
                done = true;
            };
            auto asking = ask();
            int made = count;
            int writes = 0;
            const KeysOf keys(box);
            while (!done && writes < 2000) {
                for (int w = int(random.bounded(4)); w > 0; --w, ++writes) {
                    const BoxKey key = keys.at(qsizetype(random.bounded(quint32(keys.size()))));
                    const quint32 choice = random.bounded(4);
                    if (choice == 0) {
                        box->add(std::make_shared<Basket>(BasketFields {
                            .guid = QStringLiteral("b-%1").arg(made++), .status = randomBasketStatus(random)}));
                    } else if (choice == 3) {
                        box->delete_(key);
                    } else {
                        auto basket = box->getAs<Basket>(key);
                        basket->status = choice == 1 ? 2 : randomBasketStatus(random);
                        basket->save();
                    }
                }
                QCoreApplication::processEvents();
            }
            QVERIFY(waitUntilDone(done));
            if (lookup == 0)
                QVERIFY2(box->unbuiltCount() >= count - writes - qsizetype(parked.size()),
                    qPrintable(QStringLiteral("%1 of %2 left unbuilt").arg(box->unbuiltCount()).arg(count)));
            QStringList walked;
            box->forEach([&](const BoxKey&, const std::shared_ptr<Record>& record) {
                const auto& basket = static_cast<const Basket&>(*record);
                if (basket.status == BasketStatus::parked)
                    walked << basket.guid.value_or(QString());
            });
            QStringList found;
            for (const auto& basket : parked)
                found << basket->guid.value_or(QString());
            QCOMPARE(found, walked);
        }
        ServiceRegistry::setCurrent(nullptr);
        setLocalStore(nullptr);
    }
}

// The sales lines' lookup is made for later: while a sign-in is on its way to the till its slices
// wait, and a lookup the way needs goes on beside it; let go, it is made, and whole.
void TestSeedsBehind::aLookupForLaterWaitsWhileTheWayToTheTillIsHeld()
{
    LineStore lines(7, 30000);
    const std::vector<IndexedBox<BasketLine>::Lookup> byBasket {
        {"basketGuid", [](const BasketLine& l) { return l.basketGuid; }}};
    IndexedBox<BasketLine> forLater(lines.box, byBasket);
    IndexedBox<BasketLine> onTheWay(lines.box, byBasket);
    std::optional<ForegroundHold::Scope> hold;
    hold.emplace();
    QVERIFY(ForegroundHold::isHeld());
    // A batch a turn each, so that the lookup the way needs takes several turns.
    forLater.seedBehind(0, std::chrono::nanoseconds(1), SeedTurns::notOnTheWayToTheTill);
    onTheWay.seedBehind(0, std::chrono::nanoseconds(1));
    int made = 1'000'000;
    for (int turn = 0; turn < 200 && !onTheWay.isSeeded(0); ++turn) {
        if (turn % 3 == 0)
            lines.write(made);
        turns(1);
    }
    QVERIFY(onTheWay.isSeeded(0));
    QVERIFY(forLater.isSeedingBehind(0));
    QVERIFY(!forLater.isSeeded(0));
    hold.reset();
    QVERIFY(!ForegroundHold::isHeld());
    for (int turn = 0; turn < 400 && !forLater.isSeeded(0); ++turn) {
        if (turn % 3 == 0)
            lines.write(made);
        turns(1);
    }
    QVERIFY(forLater.isSeeded(0));
    std::map<QString, std::vector<BoxKey>> walked;
    lines.box->forEach([&](const BoxKey& key, const std::shared_ptr<Record>& record) {
        walked[*static_cast<const BasketLine&>(*record).basketGuid].push_back(key);
    });
    for (int b = 0; b < 30; ++b) {
        const QString basket = QStringLiteral("basket-%1").arg(b);
        for (IndexedBox<BasketLine>* index : {&forLater, &onTheWay}) {
            std::vector<BoxKey> found;
            for (const auto& line : index->group(0, basket))
                found.push_back(*line->key());
            std::sort(found.begin(), found.end());
            QCOMPARE(found, walked[basket]);
        }
    }
}

QTEST_GUILESS_MAIN(TestSeedsBehind)
// The loading asks of each box it downloads into whether it holds only unsent records (then a
// full list is due): a year's box answers from its pending uploads read a slice per turn, while
// the till writes, and says what a walk of the box at the end would.
void TestSeedsBehind::whetherABoxHoldsOnlyUnsentIsReadOverTurns()
{
    // Sent lines among the first ones answer at once; only sent ones further on (or none) take the
    // box's pending-uploads index, read a slice per turn.
    enum class Sent { first, later, none };
    for (const Sent sent : {Sent::first, Sent::later, Sent::none}) {
        LineStore lines(sent == Sent::none ? 8 : 7, 30000);
        if (sent != Sent::first) {
            int at = 0;
            for (const auto& line : lines.box->valuesAs<BasketLine>()) {
                if (line->isUploaded && (sent == Sent::none || at < 5000)) {
                    line->isUploaded = line->isSynced = false;
                    line->save();
                }
                ++at;
            }
            PendingUploads::forgetAll();
        }
        std::optional<bool> answer;
        auto asking = [&]() -> QCoro::Task<void> {
            MergeRules<BasketLine> rules;
            const QPointer<Box> box(lines.box);
            answer = co_await sync_detail::holdsOnlyUnsent(rules, box);
        };
        auto task = asking();
        if (sent == Sent::first) {
            QVERIFY(answer);
            QCOMPARE(*answer, false);
            continue;
        }
        QVERIFY(!answer);
        int rounds = 0;
        for (; rounds < 400 && !answer; ++rounds) {
            // New lines the till makes meanwhile are unsent, and change nothing of the answer.
            lines.box->add(std::make_shared<BasketLine>(
                BasketLineFields {.guid = QStringLiteral("made-%1").arg(rounds), .basketGuid = QStringLiteral("b")}));
            turns(1);
        }
        QVERIFY(answer);
        QVERIFY2(rounds > 1, qPrintable(QString::number(rounds)));
        QCOMPARE(*answer, sent == Sent::none);
        PendingUploads::forgetAll();
    }
}

// A caller walks a group it was handed while the till writes lines of other baskets: the groups
// that join meanwhile (thousands, so the lookup's table grows several times) leave the group it
// holds where it was, with the records it had.
void TestSeedsBehind::aGroupHandedOutStaysWhileManyGroupsJoin()
{
    LineStore lines(11, 200, [](int i) { return i % 4 == 0 ? QStringLiteral("walked") : QStringLiteral("other"); });
    IndexedBox<BasketLine> index(lines.box,
        std::vector<IndexedBox<BasketLine>::Lookup> {{"basketGuid", [](const BasketLine& l) { return l.basketGuid; }}});
    const auto& walked = index.group(0, QStringLiteral("walked"));
    QCOMPARE(qsizetype(walked.size()), qsizetype(50));
    QStringList expected;
    for (const auto& line : walked)
        expected.append(line->guid.value_or(QString()));
    for (int i = 0; i < 5000; ++i) {
        index.add(std::make_shared<BasketLine>(BasketLineFields {
            .guid = QStringLiteral("joined-%1").arg(i), .basketGuid = QStringLiteral("basket-of-%1").arg(i)}));
        if (i % 500 == 0)
            QCOMPARE(index.group(0, QStringLiteral("basket-of-%1").arg(i)).size(), std::size_t(1));
    }
    QStringList held;
    for (const auto& line : walked)
        held.append(line->guid.value_or(QString()));
    QCOMPARE(held, expected);
    QCOMPARE(index.countOf(0, QStringLiteral("walked")), qsizetype(50));
    QCOMPARE(index.group(0, QStringLiteral("basket-of-4999")).size(), std::size_t(1));
}

#include "test_seeds_behind.moc"
