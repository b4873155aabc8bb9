// The lookups and the pending-uploads index over a large box are made a slice per event-loop turn,
// behind the screens, while the till goes on writing. Whatever was written meanwhile, the result
// is what a whole walk of the box would find at the end.

#include "blocs/basket_bloc.h"
#include "blocs/bloc.h"
#include "blocs/service_registry.h"
#include "models/site.h"
#include "models/user.h"
#include "blocs/indexed_box.h"
#include "blocs/screen_context.h"
#include "models/basket.h"
#include "models/tender.h"
#include "resources/utils/sync/clean_up_utility.h"
#include "resources/utils/sync/sync_rows.h"
#include "store/box_set.h"
#include "models/basket_line.h"
#include "models/record_adapters.h"
#include "resources/utils/backend/pending_uploads.h"
#include "store/adapter_registry.h"
#include "store/box.h"
#include "store/store.h"
#include "store/store_value.h"

#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>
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

std::shared_ptr<BasketLine> randomLine(QRandomGenerator& random, int i)
{
    auto line = std::make_shared<BasketLine>();
    line->guid = QStringLiteral("line-%1").arg(i);
    line->basketGuid = basketOf(random);
    line->isUploaded = random.bounded(4) != 0;
    return line;
}

// A box of lines written, closed and opened again, so that its records are not built.
struct LineStore
{
    LineStore(quint32 seed, int count)
        : random(seed)
    {
        {
            auto writing = Store::open(dir.path(), seedsRegistry());
            Box* box = QCoro::waitFor(writing->openBox(QStringLiteral("basketLineBox")));
            std::vector<std::shared_ptr<Record>> lines;
            for (int i = 0; i < count; ++i)
                lines.push_back(randomLine(random, i));
            box->addAll(lines);
        }
        store = Store::open(dir.path(), seedsRegistry());
        box = QCoro::waitFor(store->openBox(QStringLiteral("basketLineBox")));
    }

    // One random write of the till: a new line, a line moved or sent, a line removed.
    void write(int& made)
    {
        const QList<BoxKey> keys = box->keys();
        const int choice = int(random.bounded(4));
        if (choice == 0 || keys.isEmpty()) {
            box->add(randomLine(random, made++));
            return;
        }
        const BoxKey key = keys[qsizetype(random.bounded(quint32(keys.size())))];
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
};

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
    void lookupAskedBeforeTheSlicesEndIsWhole();
    void pendingUploadsReadInSlicesMatchAWalk();
    void linesOfRemovedBasketsGoBeforeTheirBoxIsRead();
    void theTillsFirstBasketWaitsForNoSalesHistory();
};

void TestSeedsBehind::lookupMadeBehindTheScreensMatchesAWalk()
{
    for (quint32 seed = 1; seed <= 12; ++seed) {
        LineStore lines(seed, 1 + int(QRandomGenerator(seed).bounded(50000)));
        IndexedBox<BasketLine> index(lines.box,
            std::vector<IndexedBox<BasketLine>::Lookup> {{"basketGuid", [](const BasketLine& l) { return l.basketGuid; }}});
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
    const QStringList names = {QStringLiteral("basketBox"), QStringLiteral("tenderBox"), QStringLiteral("basketLineBox")};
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

// The till's first basket, made while the sales history's lines are still being read, shows its
// (no) lines without waiting for that box; once a line is added the box is read and it counts.
void TestSeedsBehind::theTillsFirstBasketWaitsForNoSalesHistory()
{
    QTemporaryDir dir;
    const QString linesName = QStringLiteral("basketLineBox");
    {
        auto writing = Store::open(dir.path(), seedsRegistry());
        QCoro::waitFor(openBoxes(*writing, recordBoxNames()));
        writing->box(QStringLiteral("siteBox"))->add(std::make_shared<Site>(SiteFields {.guid = "s-1", .isSignedIn = true}));
        writing->box(QStringLiteral("userBox"))->add(std::make_shared<User>(UserFields {.guid = "u-1", .isSignedIn = true}));
        std::vector<std::shared_ptr<Record>> lines;
        for (int i = 0; i < 5000; ++i)
            lines.push_back(std::make_shared<BasketLine>(BasketLineFields {.guid = QStringLiteral("l-%1").arg(i), .basketGuid = "sale"}));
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
        store->box(linesName)->add(std::make_shared<BasketLine>(BasketLineFields {.guid = "new", .basketGuid = basket->guid}));
        QCOMPARE(baskets.linesOf(*basket).size(), std::size_t(1));
    }
    ServiceRegistry::setCurrent(nullptr);
    setLocalStore(nullptr);
}

QTEST_GUILESS_MAIN(TestSeedsBehind)
#include "test_seeds_behind.moc"
