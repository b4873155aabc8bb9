// A till holding a sales history: the deletions still owed to the backend and the basket lookups
// are found without building the history's records, and none is missed whatever happens between
// passes.

#include "blocs/basket_bloc.h"
#include "blocs/bloc.h"
#include "blocs/product_bloc.h"
#include "blocs/service_registry.h"
#include "blocs/tender_bloc.h"
#include "models/basket.h"
#include "models/basket_line.h"
#include "models/brand.h"
#include "models/community.h"
#include "models/company.h"
#include "models/product.h"
#include "models/receipt_line.h"
#include "models/site.h"
#include "models/user.h"
#include "store/box.h"
#include "support/backend_fixture.h"
#include "support/record_store.h"
#include "sync/clean_up_templates.h"
#include "sync/clean_up_utility.h"

#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>
#include <set>

namespace {

const QDateTime kSold = QDateTime::fromString(QStringLiteral("2024-05-02 10:00:00"), Qt::ISODate);

// A store folder with every record box, a signed-in company, site and user, and the sale services;
// it can be closed and opened again as the next start of the till.
class History
{
public:
    History()
    {
        open();
        box("companyBox")->add(std::make_shared<Company>(CompanyFields {.guid = "c-1", .isSignedIn = true}));
        box("siteBox")->add(std::make_shared<Site>(SiteFields {.guid = "s-1", .isSignedIn = true}));
        box("userBox")->add(std::make_shared<User>(UserFields {.guid = "u-1", .isSignedIn = true}));
    }
    ~History() { close(); }

    void reopen()
    {
        close();
        open();
    }
    Box* box(const QString& name) { return m_store->box(name); }
    BasketBloc& baskets() { return m_services->get<BasketBloc>(); }
    DevBackend& backend() { return m_backend.backend(); }

    // `baskets` completed sales of `linesEach` lines, written as a download would.
    void writeSales(int baskets, int linesEach)
    {
        std::vector<std::shared_ptr<Record>> basketRecords;
        std::vector<std::shared_ptr<Record>> lineRecords;
        for (int b = 0; b < baskets; ++b) {
            const QString guid = QStringLiteral("b-%1").arg(b);
            basketRecords.push_back(std::make_shared<Basket>(
                BasketFields {.guid = guid, .sguid = "s-1", .status = 3, .lineQty = linesEach, .createdAt = kSold}));
            for (int l = 0; l < linesEach; ++l) {
                auto line = std::make_shared<BasketLine>(BasketLineFields {.guid = lineGuid(b * linesEach + l),
                    .basketGuid = guid,
                    .lineNumber = l + 1,
                    .productGuid = "tea",
                    .qty = 1.0,
                    .sell = 10.0,
                    .createdAt = kSold});
                line->isUploaded = true;
                line->isSynced = true;
                lineRecords.push_back(line);
            }
        }
        box("basketBox")->addAll(basketRecords);
        box("basketLineBox")->addAll(lineRecords);
    }
    static QString lineGuid(int n) { return QStringLiteral("l-%1").arg(n); }

    template<class T> std::shared_ptr<T> byGuid(const QString& boxName, const QString& guid)
    {
        for (const auto& record : box(boxName)->valuesAs<T>()) {
            if (record->guid == guid)
                return record;
        }
        return nullptr;
    }
    void markDeleted(const std::shared_ptr<StoreObject>& record)
    {
        if (auto line = std::dynamic_pointer_cast<BasketLine>(record))
            line->deletedAt = QDateTime::currentDateTime();
        if (auto basket = std::dynamic_pointer_cast<Basket>(record))
            basket->deletedAt = QDateTime::currentDateTime();
        record->save();
    }

    // The guids the stand-in was asked to DELETE at the path, in order, since the last forget().
    QStringList deleted(const QString& path)
    {
        QStringList guids;
        for (const auto& recorded : backend().requestsTo(path)) {
            if (recorded.request.method != "DELETE")
                continue;
            QString guid = recorded.request.queryValue(QStringLiteral("guid"));
            for (const auto& [key, value] : recorded.form) {
                if (key == QLatin1String("guid"))
                    guid = value;
            }
            guids << guid;
        }
        return guids;
    }
    void forget() { backend().clearRequests(); }
    void pass() { awaitTask(baskets().sendPendingDeletes()); }

private:
    void open()
    {
        m_store = openRecordStore(m_dir.path());
        m_services = std::make_unique<ServiceRegistry>();
        m_services->add<ProductBloc>();
        m_services->add<TenderBloc>();
        m_services->add<BasketBloc>();
        ServiceRegistry::setCurrent(m_services.get());
    }
    void close()
    {
        ServiceRegistry::setCurrent(nullptr);
        m_services.reset();
        setLocalStore(nullptr);
        m_store.reset();
    }

    BackendFixture m_backend;
    QTemporaryDir m_dir;
    std::unique_ptr<Store> m_store;
    std::unique_ptr<ServiceRegistry> m_services;
};

} // namespace

class TestOwedDeletes : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Deletions left from an earlier run, in a history read back from its files: the pass finds them
    // from their stored dates and builds nothing else.
    void passOverAHistoryBuildsOnlyTheDeletedRecords()
    {
        History h;
        h.writeSales(200, 25);
        for (int n : {0, 2500, 4999})
            h.markDeleted(h.byGuid<BasketLine>("basketLineBox", History::lineGuid(n)));
        h.markDeleted(h.byGuid<Basket>("basketBox", "b-150"));
        h.reopen();
        Box* lines = h.box("basketLineBox");
        Box* baskets = h.box("basketBox");
        QCOMPARE(lines->unbuiltCount(), 5000);
        QCOMPARE(baskets->unbuiltCount(), 200);

        h.pass();
        QCOMPARE(h.deleted("/basketlines"), (QStringList {"l-0", "l-2500", "l-4999"}));
        QCOMPARE(h.deleted("/baskets"), QStringList {"b-150"});
        h.forget();
        // Accepted, so purged: what is left was never built.
        QCOMPARE(lines->length(), 4997);
        QCOMPARE(lines->unbuiltCount(), 4997);
        QCOMPARE(baskets->length(), 199);
        QCOMPARE(baskets->unbuiltCount(), 199);

        h.pass();
        QCOMPARE(h.deleted("/basketlines"), QStringList());
        QCOMPARE(h.deleted("/baskets"), QStringList());
    }

    // However a deletion comes to be owed after the index was made, a pass sends it; what is no
    // longer owed is never sent.
    void noOwedDeleteIsMissed()
    {
        History h;
        h.writeSales(4, 3);
        h.pass(); // the indexes are made, with nothing owed
        Box* lines = h.box("basketLineBox");

        // Removed at the till while the backend is unreachable: the DELETE is owed.
        h.backend().setFault("/basketlines", DevBackend::statusFault(503));
        auto offline = h.byGuid<BasketLine>("basketLineBox", "l-0");
        awaitTask(h.baskets().removeBasketLine(offline));
        QVERIFY(offline->isInBox() && offline->deletedAt.isValid());
        h.backend().clearFaults();
        h.forget();

        // Marked deleted while a pass's DELETE is on its way: the next pass sends it.
        const HeldReplyTimeouts heldReplies;
        h.backend().setFault("/basketlines", DevBackend::delayFault(heldReplyMs));
        QCoro::Task<void> running = h.baskets().sendPendingDeletes();
        QTRY_COMPARE(h.backend().requestsTo("/basketlines").size(), 1);
        auto during = h.byGuid<BasketLine>("basketLineBox", "l-1");
        h.markDeleted(during);
        awaitTask(std::move(running));
        h.backend().clearFaults();
        QCOMPARE(h.deleted("/basketlines"), QStringList {"l-0"});
        h.forget();
        QVERIFY(!offline->isInBox());
        QVERIFY(during->isInBox());

        // Replaced under its key by a deleted record; one marked and then taken back is not owed.
        auto replaced = h.byGuid<BasketLine>("basketLineBox", "l-2");
        auto replacement = std::make_shared<BasketLine>(
            BasketLineFields {.guid = "l-2r", .basketGuid = "b-0", .deletedAt = QDateTime::currentDateTime()});
        lines->put(*replaced->key(), replacement);
        auto undone = h.byGuid<BasketLine>("basketLineBox", "l-3");
        h.markDeleted(undone);
        undone->deletedAt = QDateTime();
        undone->save();
        auto basket = h.byGuid<Basket>("basketBox", "b-3");
        h.markDeleted(basket);
        h.pass();
        QCOMPARE(h.deleted("/basketlines"), (QStringList {"l-1", "l-2r"}));
        QCOMPARE(h.deleted("/baskets"), QStringList {"b-3"});
        h.forget();
        QVERIFY(undone->isInBox());
        QVERIFY(!basket->isInBox());

        // A box cleared and written again: only what it holds now.
        h.markDeleted(h.byGuid<BasketLine>("basketLineBox", "l-4"));
        lines->clear();
        auto afterClear = std::make_shared<BasketLine>(
            BasketLineFields {.guid = "l-new", .basketGuid = "b-1", .deletedAt = QDateTime::currentDateTime()});
        lines->add(afterClear);
        h.pass();
        QCOMPARE(h.deleted("/basketlines"), QStringList {"l-new"});
        h.forget();

        // Owed when the till closed: the reopened box is indexed afresh.
        h.backend().setFault("/basketlines", DevBackend::statusFault(503));
        auto last = std::make_shared<BasketLine>(BasketLineFields {.guid = "l-last", .basketGuid = "b-1"});
        lines->add(last);
        awaitTask(h.baskets().removeBasketLine(last));
        h.backend().clearFaults();
        h.forget();
        h.reopen();
        h.pass();
        QCOMPARE(h.deleted("/basketlines"), QStringList {"l-last"});
        QCOMPARE(h.box("basketLineBox")->length(), 0);
    }

    // The basket and line lookups of a history read back from its files build only the records
    // they give, and follow every write to the boxes, whoever makes it.
    void basketLookupsFollowEveryWriteWithoutBuildingTheHistory()
    {
        History h;
        h.writeSales(200, 25);
        h.reopen();
        BasketBloc& bloc = h.baskets();
        Box* lines = h.box("basketLineBox");
        Box* baskets = h.box("basketBox");
        const auto guidsOf = [](const std::vector<std::shared_ptr<BasketLine>>& found) {
            QStringList guids;
            for (const auto& line : found)
                guids << line->guid.value_or(QString());
            return guids;
        };

        auto seven = bloc.basketByGuid(QStringLiteral("b-7"));
        QVERIFY(seven);
        QCOMPARE(bloc.linesOf(*seven).size(), std::size_t(25));
        QCOMPARE(guidsOf(bloc.linesOf(*seven)).front(), QStringLiteral("l-175"));
        QVERIFY(!bloc.mostRecentOpenBasket());
        QCOMPARE(lines->unbuiltCount(), 5000 - 25);
        QCOMPARE(baskets->unbuiltCount(), 199);

        // Written straight to the box: a line added joins, one moved to another basket and one
        // deleted leave, a replacement under a key is the one given.
        auto added = std::make_shared<BasketLine>(BasketLineFields {.guid = "l-added", .basketGuid = "b-7"});
        lines->add(added);
        auto moved = bloc.linesOf(*seven)[1];
        moved->basketGuid = QStringLiteral("b-8");
        moved->save();
        lines->delete_(*bloc.linesOf(*seven)[2]->key());
        const BoxKey replacedKey = *bloc.linesOf(*seven)[0]->key();
        auto replacement = std::make_shared<BasketLine>(BasketLineFields {.guid = "l-replaced", .basketGuid = "b-7"});
        lines->put(replacedKey, replacement);
        const QStringList now = guidsOf(bloc.linesOf(*seven));
        QCOMPARE(now.size(), 24);
        QCOMPARE(now.front(), QStringLiteral("l-replaced"));
        QCOMPARE(now.back(), QStringLiteral("l-added"));
        QVERIFY(!now.contains(QStringLiteral("l-176")) && !now.contains(QStringLiteral("l-178")));
        QVERIFY(guidsOf(bloc.linesOf(*bloc.basketByGuid(QStringLiteral("b-8")))).contains(QStringLiteral("l-176")));

        // An open basket, then completed through the service: the open lookup follows.
        auto open = std::make_shared<Basket>(BasketFields {.guid = "b-open", .sguid = "s-1", .status = 1});
        baskets->add(open);
        QCOMPARE(bloc.mostRecentOpenBasket(), open);
        open->status = 3;
        awaitTask(bloc.updateBasket(open));
        QVERIFY(!bloc.mostRecentOpenBasket());
        QCOMPARE(bloc.openBaskets().size(), std::size_t(0));

        lines->clear();
        QCOMPARE(bloc.linesOf(*seven).size(), std::size_t(0));
        QCOMPARE(baskets->unbuiltCount(), 198);
    }

    // The start-up clean-up takes an unfinished basket's lines out of a sales history, and finds
    // the baskets that tenders point at, from the stored parent guids: no line or tender is built.
    void cleanUpLinksReadTheHistoryWithoutBuildingIt()
    {
        History h;
        h.writeSales(200, 25);
        for (int l = 0; l < 2; ++l)
            h.box("basketLineBox")
                ->add(std::make_shared<BasketLine>(
                    BasketLineFields {.guid = QStringLiteral("open-%1").arg(l), .basketGuid = "b-open"}));
        h.box("basketLineBox")->add(std::make_shared<BasketLine>(BasketLineFields {.guid = "orphan"}));
        h.reopen();
        Box* lines = h.box("basketLineBox");
        const CleanUpLink link = cleanUpLink<BasketLine, &BasketLine::basketGuid>("basketLineBox");
        QVERIFY(link.storedNumber >= 0);

        const QSet<QString> parents = sync_detail::linkedParents(link);
        QCOMPARE(parents.size(), 202); // 200 sales, the open basket, and the empty text of the orphan
        QVERIFY(parents.contains(QString()));
        sync_detail::removeChildren(link, {QStringLiteral("b-open"), QString()});
        QCOMPARE(lines->length(), 5000);
        QCOMPARE(lines->unbuiltCount(), 5000);
        // A line built and moved in memory is judged by what it holds now.
        auto moved = h.baskets().linesOf(*h.baskets().basketByGuid(QStringLiteral("b-3"))).front();
        moved->basketGuid = QStringLiteral("b-gone");
        sync_detail::removeChildren(link, {QStringLiteral("b-gone")});
        QCOMPARE(lines->length(), 4999);
        QVERIFY(!moved->isInBox());
    }

    // The start-up clean-up of baskets and products, on a history and catalogue read back from their
    // files: what it removes is as before, and it builds only the records its first look at their
    // stored status or upload flag leaves in question.
    void startUpCleanUpBuildsOnlyWhatItMayRemove()
    {
        History h;
        h.writeSales(200, 2);
        Box* basketBox = h.box("basketBox");
        basketBox->add(std::make_shared<Basket>(BasketFields {.guid = "b-open", .sguid = "s-1", .status = 1}));
        basketBox->add(std::make_shared<Basket>(BasketFields {.guid = "b-new", .sguid = "s-1", .status = 0}));
        basketBox->add(std::make_shared<Basket>(BasketFields {.guid = "b-nostatus", .sguid = "s-1"}));
        h.box("basketLineBox")
            ->add(std::make_shared<BasketLine>(BasketLineFields {.guid = "open-line", .basketGuid = "b-open"}));
        Box* productBox = h.box("productBox");
        std::vector<std::shared_ptr<Record>> catalogue;
        for (int i = 0; i < 300; ++i) {
            auto product = std::make_shared<Product>(ProductFields {.guid = QStringLiteral("p-%1").arg(i)});
            product->isUploaded = true; // nameless, but the backend has it: never removed
            catalogue.push_back(product);
        }
        productBox->addAll(catalogue);
        productBox->add(std::make_shared<Product>(ProductFields {.guid = "p-blank"}));
        productBox->add(std::make_shared<Product>(
            ProductFields {.guid = "p-whole", .name = "Tea", .sku = "TEA", .cost = 1.0, .sell = 2.0}));
        h.reopen();

        DetachedScreenContext context;
        CleanUpUtility cleanUp;
        awaitTask(cleanUp.clean(QStringLiteral("cleanBaskets"), context));
        awaitTask(cleanUp.clean(QStringLiteral("cleanProducts"), context));

        basketBox = h.box("basketBox");
        productBox = h.box("productBox");
        QCOMPARE(basketBox->length(), 201); // the open and new baskets went; the sales and the one without status stay
        QVERIFY(!h.byGuid<Basket>("basketBox", "b-open"));
        QVERIFY(!h.byGuid<Basket>("basketBox", "b-new"));
        QVERIFY(h.byGuid<Basket>("basketBox", "b-nostatus"));
        QVERIFY(!h.byGuid<BasketLine>("basketLineBox", "open-line"));
        QCOMPARE(productBox->length(), 301);
        QVERIFY(!h.byGuid<Product>("productBox", "p-blank"));
        QVERIFY(h.byGuid<Product>("productBox", "p-whole"));

        // Built: the two products in question, not the sales nor the catalogue; the baskets-by-status
        // lookup answers for the basket without a status too, so no basket is built.
        h.reopen();
        awaitTask(CleanUpUtility().clean(QStringLiteral("cleanBaskets"), context));
        awaitTask(CleanUpUtility().clean(QStringLiteral("cleanProducts"), context));
        QCOMPARE(h.box("basketBox")->unbuiltCount(), 201);
        QCOMPARE(h.box("productBox")->unbuiltCount(), 300);
    }

    // The products' clean-up over a catalogue larger than one turn's read, part of it built (a
    // product list shown builds what it lists): it removes exactly the products a reference in the
    // test says are incomplete and never uploaded, built or not, and keeps every other.
    void productsCleanUpOfAPartlyBuiltCatalogueRemovesExactlyTheIncomplete_data()
    {
        QTest::addColumn<int>("seed");
        for (int seed = 1; seed <= 3; ++seed)
            QTest::addRow("seed %d", seed) << seed;
    }
    void productsCleanUpOfAPartlyBuiltCatalogueRemovesExactlyTheIncomplete()
    {
        QFETCH(int, seed);
        QRandomGenerator random {quint32(seed)};
        History h;
        std::vector<std::shared_ptr<Record>> catalogue;
        std::set<QString> kept;
        const int count = 6000 + random.bounded(3000);
        for (int i = 0; i < count; ++i) {
            const QString guid = QStringLiteral("p-%1").arg(i);
            ProductFields fields {.guid = guid, .type = 1 + random.bounded(3)};
            if (const int name = random.bounded(12); name == 0)
                fields.name = QString();
            else if (name > 1)
                fields.name = QStringLiteral("Product %1").arg(i);
            if (random.bounded(12) != 0)
                fields.sku = QStringLiteral("SKU-%1").arg(i);
            if (random.bounded(10) != 0)
                fields.cost = 1.0;
            if (random.bounded(10) != 0)
                fields.sell = 2.0;
            auto product = std::make_shared<Product>(fields);
            product->isUploaded = random.bounded(3) == 0;
            product->isSynced = random.bounded(10) == 0;
            const bool pricesOwn = fields.type != 2 && fields.type != 3;
            const bool incomplete = !fields.name || fields.name->isEmpty() || !fields.sku
                || (pricesOwn && (!fields.cost || !fields.sell));
            if (product->isUploaded || product->isSynced || !incomplete)
                kept.insert(guid);
            catalogue.push_back(product);
        }
        h.box("productBox")->addAll(catalogue);
        h.reopen();
        Box* productBox = h.box("productBox");
        for (const BoxKey& key : productBox->keys()) {
            if (random.bounded(2) == 0)
                QVERIFY(productBox->getAs<Product>(key));
        }
        QVERIFY(productBox->unbuiltCount() > 0 && productBox->unbuiltCount() < count);

        DetachedScreenContext context;
        awaitTask(CleanUpUtility().clean(QStringLiteral("cleanProducts"), context));

        std::set<QString> left;
        for (const auto& product : productBox->valuesAs<Product>())
            left.insert(product->guid.value_or(QString()));
        QCOMPARE(left.size(), kept.size());
        QVERIFY(left == kept);
        QVERIFY(int(kept.size()) < count);
    }

    // The clean-up of records without a name (or text), on boxes read back from their files: it
    // takes the nameless and the empty ones, and builds only those.
    void namelessRecordsAreFoundFromTheirStoredText()
    {
        History h;
        const auto fill = [&](const QString& box, auto make) {
            std::vector<std::shared_ptr<Record>> records;
            for (int i = 0; i < 200; ++i)
                records.push_back(
                    make(QStringLiteral("%1-%2").arg(box).arg(i), Maybe<QString>(QStringLiteral("x %1").arg(i))));
            records.push_back(make(QStringLiteral("%1-missing").arg(box), Maybe<QString>()));
            records.push_back(make(QStringLiteral("%1-empty").arg(box), Maybe<QString>(QString())));
            h.box(box)->addAll(records);
        };
        fill(QStringLiteral("communityBox"), [](QString guid, Maybe<QString> text) {
            return std::make_shared<Community>(CommunityFields {.guid = guid, .name = text});
        });
        fill(QStringLiteral("brandBox"), [](QString guid, Maybe<QString> text) {
            return std::make_shared<Brand>(BrandFields {.guid = guid, .name = text});
        });
        fill(QStringLiteral("receiptLineBox"), [](QString guid, Maybe<QString> text) {
            auto line = std::make_shared<ReceiptLine>(ReceiptLineFields {.content = text});
            line->guid = guid;
            return line;
        });
        h.reopen();

        DetachedScreenContext context;
        awaitTask(CleanUpUtility().cleanAll(context));
        for (const char* name : {"communityBox", "brandBox", "receiptLineBox"}) {
            Box* box = h.box(QString::fromLatin1(name));
            QCOMPARE(box->length(), 200);
            QCOMPARE(box->unbuiltCount(), 200);
        }
        QVERIFY(!h.byGuid<Community>("communityBox", "communityBox-missing"));
        QVERIFY(!h.byGuid<Community>("communityBox", "communityBox-empty"));
        QVERIFY(h.byGuid<Brand>("brandBox", "brandBox-7"));
    }
};

QTEST_GUILESS_MAIN(TestOwedDeletes)
#include "test_owed_deletes.moc"
