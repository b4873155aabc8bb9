// The start-up clean-up reads a large store's tenders a slice per event-loop turn, while the
// tenders' lookup is still made behind the screens and the till goes on writing. Whatever the till
// writes meanwhile, a basket with a payment stays, a basket it opened or paid meanwhile stays, no
// tender's money moves, and what goes is exactly what a reference written here says.

#include "blocs/basket_bloc.h"
#include "blocs/foreground_hold.h"
#include "blocs/screen_context.h"
#include "blocs/service_registry.h"
#include "blocs/tender_bloc.h"
#include "models/advise.h"
#include "models/basket.h"
#include "models/record_adapters.h"
#include "models/tender.h"
#include "store/adapter_registry.h"
#include "store/box.h"
#include "store/box_set.h"
#include "store/store.h"
#include "sync/clean_up_utility.h"
#include "sync/sync_rows.h"

#include <QElapsedTimer>
#include <QHash>
#include <QRandomGenerator>
#include <QSet>
#include <QTemporaryDir>
#include <QtTest>
#include <cmath>
#include <map>
#include <qcoro/qcorotask.h>
#include <set>

namespace clean_up_behind {

std::shared_ptr<AdapterRegistry> cleanUpRegistry()
{
    static const auto registry = [] {
        auto made = std::make_shared<AdapterRegistry>();
        registerRecordAdapters(*made);
        return made;
    }();
    return registry;
}

qint64 centsOf(const Tender& tender)
{
    return std::llround(tender.amount.value_or(0.0) * 100.0);
}

double amountOf(qint64 cents)
{
    return double(cents) / 100.0;
}

// A store of a year's sales, written, closed and opened again so that nothing of it is built,
// with the services whose lookups are being made behind the screens but held, as on the way to
// the till, so that the clean-up finds them unmade.
struct CleanUpWorld
{
    explicit CleanUpWorld(quint32 seed)
        : random(seed)
    { }

    void open()
    {
        store = Store::open(dir.path(), cleanUpRegistry());
        setLocalStore(store.get());
        QCoro::waitFor(openBoxes(*store, recordBoxNames()));
        services = std::make_unique<ServiceRegistry>();
        services->add<BasketBloc>();
        services->add<TenderBloc>();
        ServiceRegistry::setCurrent(services.get());
        onTheWay.emplace();
        services->get<BasketBloc>().seedLookupsBehind();
        services->get<TenderBloc>().seedLookupsBehind();
    }

    ~CleanUpWorld()
    {
        onTheWay.reset();
        ServiceRegistry::setCurrent(nullptr);
        services.reset();
        setLocalStore(nullptr);
    }

    Box& baskets() const { return *store->box(QStringLiteral("basketBox")); }
    Box& tenders() const { return *store->box(QStringLiteral("tenderBox")); }

    // Runs the clean-up operation while the till writes between its turns; the writes made
    // before it ended.
    int runWhileWriting(const QString& operation, const std::function<void()>& write)
    {
        SyncTables rows;
        addOrganisationSyncRows(rows);
        rows.sort();
        DetachedScreenContext context;
        CleanUpUtility cleanUps(rows);
        bool done = false;
        std::exception_ptr failed;
        const auto clean = [&]() -> QCoro::Task<void> {
            try {
                co_await cleanUps.clean(operation, context);
            } catch (...) {
                failed = std::current_exception();
            }
            done = true;
        };
        auto task = clean();
        int writes = 0;
        QElapsedTimer waited;
        waited.start();
        while (!done && waited.elapsed() < 60000) {
            for (int w = int(random.bounded(3)); w >= 0 && !done; --w, ++writes)
                write();
            QCoreApplication::processEvents();
        }
        if (failed)
            std::rethrow_exception(failed);
        if (!done)
            qFatal("the clean-up did not end");
        return writes;
    }

    QTemporaryDir dir;
    QRandomGenerator random;
    std::unique_ptr<Store> store;
    std::unique_ptr<ServiceRegistry> services;
    std::optional<ForegroundHold::Scope> onTheWay;
};

QString basketName(int i)
{
    return QStringLiteral("basket-%1").arg(i);
}

} // namespace clean_up_behind

using namespace clean_up_behind;

class TestCleanUpBehind : public QObject
{
    Q_OBJECT

private slots:
    void aBasketWithAPaymentOrTouchedMeanwhileStays_data();
    void aBasketWithAPaymentOrTouchedMeanwhileStays();
    void tendersStandingForNoMoneyGoOnlyWhereNothingWasPaidMeanwhile_data();
    void tendersStandingForNoMoneyGoOnlyWhereNothingWasPaidMeanwhile();
};

void TestCleanUpBehind::aBasketWithAPaymentOrTouchedMeanwhileStays_data()
{
    QTest::addColumn<quint32>("seed");
    QTest::addColumn<bool>("adviceHeld");
    QTest::addColumn<bool>("guidless");
    for (quint32 seed = 1; seed <= 8; ++seed)
        QTest::addRow("seed %u", seed) << seed << false << (seed % 3 == 0);
    QTest::newRow("a card approval held") << quint32(41) << true << false;
    QTest::newRow("a card approval held, a basket without guid") << quint32(42) << true << true;
}

void TestCleanUpBehind::aBasketWithAPaymentOrTouchedMeanwhileStays()
{
    QFETCH(quint32, seed);
    QFETCH(bool, adviceHeld);
    QFETCH(bool, guidless);
    CleanUpWorld world(seed);
    QRandomGenerator& random = world.random;
    const int basketCount = 300 + int(random.bounded(200));
    const int tenderCount = 40000 + int(random.bounded(20000));
    // The reference: each basket's status as written, whether it had a tender, and each basket's
    // tenders in cents.
    std::map<QString, qint64> statusOf;
    std::set<QString> uploaded;
    QSet<QString> paid;
    QHash<QString, qint64> centsOfBasket;
    QHash<QString, int> tendersOfBasket;
    // A guidless basket is found as the empty text; a tender without a basket belongs to it.
    const QString noGuid;
    const bool guidlessPaid = guidless && random.bounded(2) == 0;
    {
        auto writing = Store::open(world.dir.path(), cleanUpRegistry());
        QCoro::waitFor(openBoxes(*writing, recordBoxNames()));
        std::vector<std::shared_ptr<Record>> baskets;
        for (int i = 0; i < basketCount; ++i) {
            const quint32 roll = random.bounded(100);
            const qint64 status = roll < 12 ? 1 : roll < 15 ? 0 : roll < 22 ? 2 : roll < 25 ? 4 : 3;
            auto basket = std::make_shared<Basket>(BasketFields {.guid = basketName(i), .status = status});
            basket->isUploaded = random.bounded(4) == 0;
            if (basket->isUploaded)
                uploaded.insert(*basket->guid);
            statusOf[*basket->guid] = status;
            baskets.push_back(std::move(basket));
        }
        if (guidless) {
            baskets.push_back(std::make_shared<Basket>(BasketFields {.status = 1}));
            statusOf[noGuid] = 1;
        }
        writing->box(QStringLiteral("basketBox"))->addAll(baskets);
        std::vector<std::shared_ptr<Record>> tenders;
        // Mostly the year's sales; one open basket in three is paid on.
        std::vector<QString> paidOn;
        for (int i = 0; i < basketCount; ++i) {
            const qint64 status = statusOf[basketName(i)];
            if ((status != 0 && status != 1) || random.bounded(3) == 0)
                paidOn.push_back(basketName(i));
        }
        for (int i = 0; i < tenderCount; ++i) {
            const QString basket = paidOn[random.bounded(quint32(paidOn.size()))];
            const qint64 cents = qint64(random.bounded(40000)) - 5000;
            auto tender = std::make_shared<Tender>(TenderFields {.guid = QStringLiteral("tender-%1").arg(i),
                .basketGuid = basket,
                .title = random.bounded(3) == 0 ? QStringLiteral("PAX") : QStringLiteral("Cash"),
                .amount = amountOf(cents)});
            // A void card record is a payment's record all the same.
            if (random.bounded(10) == 0)
                tender->deletedAt = QDateTime::currentDateTime();
            paid.insert(basket);
            centsOfBasket[basket] += cents;
            tendersOfBasket[basket] += 1;
            tenders.push_back(std::move(tender));
        }
        if (guidlessPaid) {
            tenders.push_back(std::make_shared<Tender>(TenderFields {
                .guid = QStringLiteral("tender-of-none"), .title = QStringLiteral("Cash"), .amount = 5.0}));
            paid.insert(noGuid);
            centsOfBasket[noGuid] += 500;
            tendersOfBasket[noGuid] += 1;
        }
        writing->box(QStringLiteral("tenderBox"))->addAll(tenders);
        if (adviceHeld) {
            writing->box(QStringLiteral("adviseBox"))
                ->add(std::make_shared<Advise>(AdviseFields {.guid = QStringLiteral("held"),
                    .xml = QStringLiteral("<Advice><RRN>600000000001</RRN></Advice>"),
                    .status = -1}));
        }
    }
    world.open();
    Box& basketBox = world.baskets();
    Box& tenderBox = world.tenders();
    std::vector<QString> openAtStart;
    for (const auto& [guid, status] : statusOf) {
        if (status == 0 || status == 1)
            openAtStart.push_back(guid);
    }
    QVERIFY(!openAtStart.empty());
    const auto keyOf = [&](const QString& guid) -> std::optional<BoxKey> {
        std::optional<BoxKey> found;
        basketBox.peekStoredValue(quint8(Basket::fields().storedNumberOf("guid")),
            [&](const BoxKey& key, const Record* built, const StoreValue* stored) {
                const QString of = built ? static_cast<const Basket*>(built)->guid.value_or(QString())
                    : stored && stored->kind() == ValueKind::Text ? stored->toText()
                                                                  : QString();
                if (of == guid)
                    found = key;
            });
        return found;
    };
    std::set<QString> paidMeanwhile;
    std::set<QString> touchedMeanwhile;
    std::set<QString> madeMeanwhile;
    int made = 0;
    const auto write = [&] {
        const quint32 choice = random.bounded(5);
        const QString basket = openAtStart[random.bounded(quint32(openAtStart.size()))];
        if (choice == 0 && !basket.isEmpty()) {
            // A payment taken on an open basket.
            const qint64 cents = 100 + qint64(random.bounded(9000));
            tenderBox.add(std::make_shared<Tender>(TenderFields {.guid = QStringLiteral("late-%1").arg(made++),
                .basketGuid = basket,
                .title = QStringLiteral("Cash"),
                .amount = amountOf(cents)}));
            paidMeanwhile.insert(basket);
            centsOfBasket[basket] += cents;
            tendersOfBasket[basket] += 1;
        } else if (choice == 1 && !basket.isEmpty()) {
            // The basket taken up on the till: saved with a note.
            if (const std::optional<BoxKey> key = keyOf(basket)) {
                if (auto record = basketBox.getAs<Basket>(*key); record && !record->deletedAt.isValid()) {
                    record->note = QStringLiteral("on the till");
                    record->save();
                    touchedMeanwhile.insert(basket);
                }
            }
        } else if (choice == 2) {
            const QString guid = QStringLiteral("new-%1").arg(made++);
            basketBox.add(std::make_shared<Basket>(BasketFields {.guid = guid, .status = 1}));
            madeMeanwhile.insert(guid);
        } else {
            // A sale elsewhere in the history paid again: noise the walk reads past.
            const QString sale = basketName(int(random.bounded(quint32(basketCount))));
            if (statusOf[sale] == 3) {
                tenderBox.add(std::make_shared<Tender>(TenderFields {.guid = QStringLiteral("noise-%1").arg(made++),
                    .basketGuid = sale,
                    .title = QStringLiteral("Cash"),
                    .amount = 1.0}));
                centsOfBasket[sale] += 100;
                tendersOfBasket[sale] += 1;
            }
        }
    };
    const int writes = world.runWhileWriting(QStringLiteral("cleanBaskets"), write);
    // The walk went over turns, the till writing between them, with the lookup still unmade.
    QVERIFY2(writes > 0, qPrintable(QString::number(writes)));
    QVERIFY(!world.services->get<TenderBloc>().tenderLookupIsMade());

    std::map<QString, std::shared_ptr<Basket>> left;
    for (const auto& basket : basketBox.valuesAs<Basket>())
        left[basket->guid.value_or(QString())] = basket;
    int removed = 0;
    for (const auto& [guid, status] : statusOf) {
        const bool removable = status == 0 || status == 1;
        const bool stays = !removable || adviceHeld || paid.contains(guid) || paidMeanwhile.count(guid)
            || touchedMeanwhile.count(guid);
        const auto it = left.find(guid);
        const bool standing = it != left.end() && !it->second->deletedAt.isValid();
        QVERIFY2(standing == stays, qPrintable(QStringLiteral("%1 (status %2)").arg(guid).arg(status)));
        // One the backend may hold is kept marked deleted for the upload pass's DELETE.
        if (!stays) {
            QCOMPARE(it != left.end(), uploaded.count(guid) == 1);
            ++removed;
        }
    }
    for (const QString& guid : madeMeanwhile)
        QVERIFY2(left.count(guid) && !left[guid]->deletedAt.isValid(), qPrintable(guid));
    if (!adviceHeld)
        QVERIFY(removed > 0);

    // The basket clean-up moves no money: every tender is where it was, to the cent.
    QHash<QString, qint64> cents;
    QHash<QString, int> counted;
    for (const auto& tender : tenderBox.valuesAs<Tender>()) {
        cents[tender->basketGuid.value_or(QString())] += centsOf(*tender);
        counted[tender->basketGuid.value_or(QString())] += 1;
    }
    centsOfBasket.removeIf([](const auto& entry) { return entry.value() == 0; });
    cents.removeIf([](const auto& entry) { return entry.value() == 0; });
    QCOMPARE(cents, centsOfBasket);
    QCOMPARE(counted, tendersOfBasket);
}

void TestCleanUpBehind::tendersStandingForNoMoneyGoOnlyWhereNothingWasPaidMeanwhile_data()
{
    QTest::addColumn<quint32>("seed");
    for (quint32 seed = 101; seed <= 108; ++seed)
        QTest::addRow("seed %u", seed) << seed;
}

void TestCleanUpBehind::tendersStandingForNoMoneyGoOnlyWhereNothingWasPaidMeanwhile()
{
    QFETCH(quint32, seed);
    CleanUpWorld world(seed);
    QRandomGenerator& random = world.random;
    const int sales = 16000 + int(random.bounded(6000));
    const int openCount = 30 + int(random.bounded(30));
    // The open baskets that survived the basket clean-up: each has tenders, some that stand for
    // no money (a payment and its reversal), some a card approval, some money.
    // Kept in hashes: the year's tenders are tens of thousands, and each is looked up by its guid.
    QHash<QString, std::vector<QString>> tendersOf;
    QHash<QString, qint64> standingCents;
    QHash<QString, bool> cardOf;
    QSet<QString> sentTenders;
    QSet<QString> voidAtStart;
    QHash<QString, qint64> centsOfTender;
    {
        auto writing = Store::open(world.dir.path(), cleanUpRegistry());
        QCoro::waitFor(openBoxes(*writing, recordBoxNames()));
        std::vector<std::shared_ptr<Record>> baskets;
        std::vector<std::shared_ptr<Record>> tenders;
        int t = 0;
        const auto addTender = [&](const QString& basket, qint64 cents, const QString& title, bool sent, bool isVoid) {
            auto tender = std::make_shared<Tender>(TenderFields {.guid = QStringLiteral("tender-%1").arg(t++),
                .basketGuid = basket,
                .title = title,
                .amount = amountOf(cents)});
            tender->isUploaded = sent;
            tender->isSynced = sent;
            if (isVoid)
                tender->deletedAt = QDateTime::currentDateTime();
            tendersOf[basket].push_back(*tender->guid);
            centsOfTender[*tender->guid] = cents;
            if (sent)
                sentTenders.insert(*tender->guid);
            if (isVoid)
                voidAtStart.insert(*tender->guid);
            else
                standingCents[basket] += cents;
            cardOf[basket] = cardOf[basket] || (title == QLatin1String("PAX") && !isVoid);
            tenders.push_back(std::move(tender));
        };
        for (int i = 0; i < sales; ++i) {
            const QString guid = QStringLiteral("sale-%1").arg(i);
            baskets.push_back(std::make_shared<Basket>(BasketFields {.guid = guid, .status = 3}));
            for (int n = 1 + int(random.bounded(4)); n > 0; --n)
                addTender(guid, 100 + qint64(random.bounded(20000)), QStringLiteral("Cash"), true, false);
        }
        for (int i = 0; i < openCount; ++i) {
            const QString guid = basketName(i);
            baskets.push_back(std::make_shared<Basket>(BasketFields {.guid = guid, .status = 1}));
            const qint64 cents = 100 + qint64(random.bounded(9000));
            switch (random.bounded(4)) {
            case 0: // paid and reversed: stands for nothing
                addTender(guid, cents, QStringLiteral("Cash"), true, false);
                addTender(guid, -cents, QStringLiteral("Cash"), random.bounded(2) == 0, false);
                break;
            case 1: // a card approval and its reversal: the terminal's record stays
                addTender(guid, cents, QStringLiteral("PAX"), true, false);
                addTender(guid, -cents, QStringLiteral("Cash"), true, false);
                break;
            case 2: // money standing
                addTender(guid, cents, QStringLiteral("Cash"), true, false);
                break;
            default: // a void card record beside a payment and its reversal
                addTender(guid, cents, QStringLiteral("PAX"), true, true);
                addTender(guid, cents, QStringLiteral("Cash"), true, false);
                addTender(guid, -cents, QStringLiteral("Cash"), true, false);
                break;
            }
        }
        writing->box(QStringLiteral("basketBox"))->addAll(baskets);
        writing->box(QStringLiteral("tenderBox"))->addAll(tenders);
    }
    world.open();
    Box& tenderBox = world.tenders();
    QVERIFY(tenderBox.length() >= 40000);
    std::set<QString> paidMeanwhile;
    int made = 0;
    const auto write = [&] {
        if (random.bounded(3) != 0)
            return;
        const QString basket = basketName(int(random.bounded(quint32(openCount))));
        const qint64 cents = 100 + qint64(random.bounded(5000));
        auto tender = std::make_shared<Tender>(TenderFields {.guid = QStringLiteral("late-%1").arg(made++),
            .basketGuid = basket,
            .title = QStringLiteral("Cash"),
            .amount = amountOf(cents)});
        tenderBox.add(tender);
        tendersOf[basket].push_back(*tender->guid);
        standingCents[basket] += cents;
        paidMeanwhile.insert(basket);
    };
    const int writes = world.runWhileWriting(QStringLiteral("cleanInvalidTenders"), write);
    QVERIFY2(writes > 0, qPrintable(QString::number(writes)));

    // The reference: an open basket nothing was paid on meanwhile, whose standing tenders sum to
    // nothing and hold no card approval, loses its sent tenders (marked removed, their DELETE owed).
    std::set<QString> expectRemoved;
    for (const auto& [basket, guids] : tendersOf.asKeyValueRange()) {
        if (!basket.startsWith(QLatin1String("basket-")) || paidMeanwhile.count(basket) || standingCents[basket] != 0
            || cardOf[basket])
            continue;
        for (const QString& guid : guids) {
            if (sentTenders.contains(guid) && !voidAtStart.contains(guid))
                expectRemoved.insert(guid);
        }
    }
    std::set<QString> removed;
    QHash<QString, qint64> standingAfter;
    for (const auto& tender : tenderBox.valuesAs<Tender>()) {
        const QString guid = tender->guid.value_or(QString());
        if (tender->deletedAt.isValid() && !voidAtStart.contains(guid)) {
            removed.insert(guid);
            QVERIFY(TenderBloc::owesRemoval(*tender));
            QVERIFY(!tender->isUploaded);
        }
        if (!tender->deletedAt.isValid())
            standingAfter[tender->basketGuid.value_or(QString())] += centsOf(*tender);
    }
    QCOMPARE(removed, expectRemoved);
    // No other money moved: each basket stands at what it stood at, less what went.
    for (const auto& [basket, guids] : tendersOf.asKeyValueRange()) {
        for (const QString& guid : guids) {
            if (expectRemoved.count(guid))
                standingCents[basket] -= centsOfTender[guid];
        }
    }
    standingCents.removeIf([](const auto& entry) { return entry.value() == 0; });
    standingAfter.removeIf([](const auto& entry) { return entry.value() == 0; });
    QCOMPARE(standingAfter, standingCents);
}

QTEST_GUILESS_MAIN(TestCleanUpBehind)
#include "test_clean_up_behind.moc"
