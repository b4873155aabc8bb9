#include "blocs/basket_bloc.h"
#include "blocs/bloc.h"
#include "blocs/document_numbers.h"
#include "blocs/general_setting_bloc.h"
#include "blocs/helper_context.h"
#include "blocs/service_registry.h"
#include "models/basket.h"
#include "models/company.h"
#include "models/site.h"
#include "models/user.h"
#include "store/box.h"
#include "store/store.h"
#include "store/store_value.h"
#include "support/record_store.h"
#include "sync/download_templates.h"

#include <QCoreApplication>
#include <QRandomGenerator>
#include <QSet>
#include <QTemporaryDir>
#include <QtTest>
#include <map>

// The till's counts of baskets by status, which number every sale, against what the test knows it
// stored: through new baskets, status changes saved and not saved, deletions, downloads of another
// till's baskets, sign-outs and restarts, with the status lookup still being read behind the screens.
class TestBasketCounts : public QObject
{
    Q_OBJECT

private slots:
    void countsFollowEveryWrite_data();
    void countsFollowEveryWrite();
};

namespace {

const std::vector<std::optional<qint64>> kStatuses = {std::nullopt, 0, 1, 2, 3, 4, 5, 6};

// The test's own account of the box: each basket's status as last stored.
struct Stored
{
    std::optional<qint64> status;
    bool synced = true;
    QString number;
};

class Till
{
public:
    explicit Till(const QString& folder)
        : m_folder(folder)
    {
        open();
    }
    ~Till() { close(); }

    void open()
    {
        m_store = openRecordStore(m_folder);
        m_services = std::make_unique<ServiceRegistry>();
        m_services->add<GeneralSettingBloc>();
        m_services->add<BasketBloc>();
        ServiceRegistry::setCurrent(m_services.get());
        m_services->get<BasketBloc>().seedLookupsBehind();
    }
    void close()
    {
        ServiceRegistry::setCurrent(nullptr);
        m_services.reset();
        setLocalStore(nullptr);
        m_store.reset();
    }
    void restart()
    {
        close();
        open();
    }

    Box* box(const QString& name) const { return m_store->box(name); }
    Box* baskets() const { return box(QStringLiteral("basketBox")); }
    BasketBloc& bloc() const { return m_services->get<BasketBloc>(); }

private:
    QString m_folder;
    std::unique_ptr<Store> m_store;
    std::unique_ptr<ServiceRegistry> m_services;
};

// The keys the test's baskets were stored under, so that a basket is found without a scan of a
// year's stored bytes at every step; a basket the test did not store itself (a download's) is
// found by the scan once. Only the basket asked for is built, as by the scan.
class KeysOfBaskets
{
public:
    void stored(const QString& guid, const BoxKey& key) { m_keys.insert_or_assign(guid, key); }
    void removed(const QString& guid) { m_keys.erase(guid); }
    void clear() { m_keys.clear(); }

    std::shared_ptr<Basket> basketOf(Box* box, const QString& guid)
    {
        if (const auto kept = m_keys.find(guid); kept != m_keys.end()) {
            if (auto basket = box->getAs<Basket>(kept->second); basket && basket->guid == guid)
                return basket;
        }
        for (const BoxKey& key : box->keysWithStoredText(quint8(Basket::fields().storedNumberOf("guid")), {guid},
                 [](const Record& record) { return static_cast<const Basket&>(record).guid; })) {
            if (auto basket = box->getAs<Basket>(key); basket && basket->guid == guid) {
                stored(guid, key);
                return basket;
            }
        }
        return nullptr;
    }

private:
    std::map<QString, BoxKey> m_keys;
};

// What the stored bytes of a box opened afresh say, record by record.
std::map<QString, std::optional<qint64>> storedStatuses(Box* box)
{
    std::map<QString, std::optional<qint64>> out;
    for (const auto& basket : box->valuesAs<Basket>())
        out[basket->guid.value_or(QString())] = basket->status;
    return out;
}

} // namespace

void TestBasketCounts::countsFollowEveryWrite_data()
{
    QTest::addColumn<quint32>("seed");
    QTest::addColumn<int>("held");
    QTest::newRow("a few baskets") << 1u << 40;
    QTest::newRow("a few baskets, another sequence") << 2u << 120;
    for (quint32 seed = 3; seed <= 8; ++seed)
        QTest::addRow("a year of baskets read behind the screens %u", seed) << seed << 6000 + int(seed) * 1000;
}

void TestBasketCounts::countsFollowEveryWrite()
{
    QFETCH(quint32, seed);
    QFETCH(int, held);
    QRandomGenerator random(seed);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    std::map<QString, Stored> stored;
    KeysOfBaskets keysOfBaskets;
    int made = 0;
    const auto randomStatus = [&] { return kStatuses[random.bounded(quint32(kStatuses.size()))]; };
    const auto newBasket = [&](std::optional<qint64> status, bool synced) {
        const QString guid = QStringLiteral("basket-%1").arg(++made);
        auto basket = std::make_shared<Basket>(BasketFields {.guid = guid, .sguid = "s-1", .status = status});
        basket->isSynced = basket->isUploaded = synced;
        stored[guid] = {status, synced, QString()};
        return basket;
    };
    {
        // The year the till starts with, written before it starts.
        auto store = openRecordStore(dir.path());
        store->box("companyBox")->add(std::make_shared<Company>(CompanyFields {.guid = "c-1", .isSignedIn = true}));
        store->box("siteBox")->add(
            std::make_shared<Site>(SiteFields {.guid = "s-1", .name = "Harbour Road", .isSignedIn = true}));
        store->box("userBox")->add(
            std::make_shared<User>(UserFields {.guid = "u-1", .fname = "Lena", .sname = "Brandt", .isSignedIn = true}));
        std::vector<std::shared_ptr<Record>> year;
        for (int i = 0; i < held; ++i)
            year.push_back(newBasket(randomStatus(), true));
        const QList<BoxKey> keys = store->box("basketBox")->addAll(year);
        for (qsizetype i = 0; i < keys.size(); ++i)
            keysOfBaskets.stored(*static_cast<const Basket&>(*year[std::size_t(i)]).guid, keys[i]);
        setLocalStore(nullptr);
    }

    Till till(dir.path());
    const auto anyGuid = [&]() -> std::optional<QString> {
        if (stored.empty())
            return std::nullopt;
        auto it = stored.begin();
        std::advance(it, random.bounded(quint32(stored.size())));
        return it->first;
    };
    const auto reference = [&](std::optional<qint64> status) {
        qsizetype count = 0;
        for (const auto& [guid, basket] : stored)
            count += status && basket.status == status ? 1 : 0;
        return count;
    };
    const auto checkCounts = [&](const char* after) {
        for (const auto& status : kStatuses) {
            if (!status)
                continue;
            // Each side counted once: the words of a check are made whether it holds or not.
            const qsizetype counted = till.bloc().countWithStatus(BasketStatus(*status));
            const qsizetype expected = reference(status);
            if (counted != expected) {
                QFAIL(qPrintable(QStringLiteral("status %1 after %2: counted %3, stored %4")
                                     .arg(*status)
                                     .arg(QString::fromLatin1(after))
                                     .arg(counted)
                                     .arg(expected)));
            }
        }
    };
    // Baskets changed in memory and not stored: the test's account keeps what was stored.
    std::vector<std::shared_ptr<Basket>> unsaved;
    qint64 lastNumber = 0;
    QSet<QString> numbers;
    const auto turn = [] { QCoreApplication::processEvents(QEventLoop::AllEvents); };

    // Steps after a start that ask for no count, so that the till's writes meet the status lookup
    // still being read behind the screens (a count, and so a sale's number, reads the rest at once).
    int quiet = 8 + int(random.bounded(16u));
    for (int step = 0; step < 300; ++step) {
        quint32 roll = random.bounded(100u);
        if (quiet > 0) {
            roll = random.bounded(66u);
            if (roll >= 30 && roll < 40)
                roll = 20;
        }
        const char* what = "";
        if (roll < 14) {
            what = "a new basket";
            auto basket = newBasket(randomStatus(), random.bounded(2u) == 0);
            keysOfBaskets.stored(*basket->guid, till.bloc().basketBox()->add(basket));
        } else if (roll < 30) {
            what = "a status saved";
            if (const auto guid = anyGuid()) {
                auto basket = keysOfBaskets.basketOf(till.baskets(), *guid);
                QVERIFY(basket);
                basket->status = randomStatus();
                basket->isSynced = false;
                basket->save();
                stored[*guid].status = basket->status;
                stored[*guid].synced = false;
            }
        } else if (roll < 40) {
            what = "a status changed in memory";
            // Asked for first: the lookup has read the box, so the change is one it has seen stored.
            checkCounts("the count before a change in memory");
            if (const auto guid = anyGuid()) {
                auto basket = keysOfBaskets.basketOf(till.baskets(), *guid);
                QVERIFY(basket);
                basket->status = randomStatus();
                unsaved.push_back(basket);
            }
        } else if (roll < 48) {
            what = "a basket removed";
            if (const auto guid = anyGuid()) {
                auto basket = keysOfBaskets.basketOf(till.baskets(), *guid);
                QVERIFY(basket);
                basket->delete_();
                stored.erase(*guid);
                keysOfBaskets.removed(*guid);
            }
        } else if (roll < 54) {
            what = "a basket marked deleted";
            if (const auto guid = anyGuid()) {
                auto basket = keysOfBaskets.basketOf(till.baskets(), *guid);
                QVERIFY(basket);
                basket->deletedAt = QDateTime::currentDateTime();
                basket->isSynced = false;
                basket->save();
                // A status changed in memory before goes with it.
                stored[*guid].status = basket->status;
                stored[*guid].synced = false;
            }
        } else if (roll < 66) {
            what = "a download of another till's baskets";
            MergeRules<Basket> rules;
            Box* box = till.baskets();
            rules.box = [box] { return box; };
            rules.create
                = [&till](std::shared_ptr<Basket> basket) { return till.bloc().createBasketFromDB(std::move(basket)); };
            rules.update = [&till](std::shared_ptr<Basket> held, std::shared_ptr<Basket> d) {
                return till.bloc().updateBasketFromDB(held,
                    BasketFromDB {.documentNumber = d->documentNumber, .status = d->status, .tillGuid = d->tillGuid});
            };
            rules.deletion = DeletionRule::markedDeleted;
            std::vector<std::shared_ptr<Basket>> reply;
            std::map<QString, std::optional<qint64>> comes;
            for (int n = 1 + int(random.bounded(8u)); n > 0; --n) {
                const std::optional<qint64> status = randomStatus();
                std::shared_ptr<Basket> basket;
                const auto guid = anyGuid();
                if (guid && random.bounded(2u) == 0) {
                    basket = std::make_shared<Basket>(BasketFields {.guid = *guid, .sguid = "s-1", .status = status});
                } else {
                    basket = std::make_shared<Basket>(BasketFields {
                        .guid = QStringLiteral("other-%1").arg(++made), .sguid = "s-1", .status = status});
                    basket->documentNumber = QStringLiteral("S-HRPX-%1").arg(made);
                }
                basket->isSynced = basket->isUploaded = true;
                comes[*basket->guid] = status;
                reply.push_back(basket);
            }
            await(sync_detail::mergeRecords(rules, reply));
            for (const auto& [guid, status] : comes) {
                auto held = stored.find(guid);
                if (held == stored.end())
                    stored[guid] = {status, true, QString()};
                else if (held->second.synced)
                    held->second.status = status;
                // One with a change of its own not sent is kept as the till has it.
            }
        } else if (roll < 84) {
            what = "a sale completed";
            // As the payment screen completes a basket: numbered, then stored as a sale.
            auto basket = newBasket(qint64(BasketStatus::open), false);
            keysOfBaskets.stored(*basket->guid, till.bloc().basketBox()->add(basket));
            const QString number = generateDocNumber(HelperContext(), QStringLiteral("Sale"));
            const qint64 expected = std::max(reference(qint64(BasketStatus::sale)), lastNumber) + 1;
            QCOMPARE(number.section(QLatin1Char('-'), -1).toLongLong(), expected);
            QVERIFY2(!numbers.contains(number), qPrintable(number));
            numbers.insert(number);
            lastNumber = expected;
            basket->documentNumber = number;
            basket->status = qint64(BasketStatus::sale);
            basket->save();
            stored[*basket->guid].status = basket->status;
            stored[*basket->guid].number = number;
        } else if (roll < 88) {
            what = "a sign-out";
            till.baskets()->clear();
            stored.clear();
            keysOfBaskets.clear();
            unsaved.clear();
        } else if (roll < 93) {
            what = "a restart";
            unsaved.clear();
            till.restart();
            quiet = 8 + int(random.bounded(16u));
            // What the box holds after the restart is what the test's account says.
            std::map<QString, std::optional<qint64>> expected;
            for (const auto& [guid, basket] : stored)
                expected[guid] = basket.status;
            QCOMPARE(storedStatuses(till.baskets()), expected);
            till.restart();
            continue;
        } else {
            what = "turns";
            for (int n = int(random.bounded(4u)); n >= 0; --n)
                turn();
        }
        if (quiet > 0) {
            --quiet;
            if (random.bounded(3u) == 0)
                turn();
            continue;
        }
        turn();
        if (random.bounded(3u) == 0 || roll >= 84)
            checkCounts(what);
        if (QTest::currentTestFailed())
            return;
    }
    checkCounts("the last step");
    // Every sale this till numbered and still holds carries its own number.
    QSet<QString> stillHeld;
    for (const auto& [guid, basket] : stored) {
        if (basket.number.isEmpty())
            continue;
        QVERIFY2(!stillHeld.contains(basket.number), qPrintable(basket.number));
        stillHeld.insert(basket.number);
    }
}

QTEST_MAIN(TestBasketCounts)
#include "test_basket_counts.moc"
