/*
 * Follows catalogue records between the local boxes and a development backend, through upload
 * passes, downloads, upserts and clean-ups. Each test builds a CatalogueFixture and then a
 * CatalogueServices, because services are found through the current registry. It puts records into
 * the boxes, at times also into the backend, runs a CloudSyncUtility pass or an entry of
 * syncTables(), and checks the requests received together with the flags left on the records. What
 * a pass sends depends on those flags along with live, createdAt and deletedAt, so the way a test
 * sets them up decides its outcome.
 */
#include "blocs/attribute_bloc.h"
#include "blocs/attribute_line_bloc.h"
#include "blocs/barcode_bloc.h"
#include "blocs/brand_bloc.h"
#include "blocs/category_bloc.h"
#include "blocs/check_sum_bloc.h"
#include "blocs/product_bloc.h"
#include "blocs/product_tag_bloc.h"
#include "blocs/product_tag_join_bloc.h"
#include "blocs/product_variant_attribute_join_bloc.h"
#include "blocs/screen_context.h"
#include "blocs/service_registry.h"
#include "blocs/v_image_bloc.h"
#include "catalogue_fixture.h"
#include "models/attribute_line.h"
#include "models/check_sum.h"
#include "models/composite.h"
#include "models/product_variant_attribute.h"
#include "sync/cloud_sync_utility.h"
#include "sync/sync_rows.h"

#include <QtTest>

namespace {

// The catalogue services found by type, as the service tree registers them.
struct CatalogueServices
{
    // Owned here while the current registry is only a pointer to it, so this object must stay
    // where it was made and outlive each lookup of a service.
    ServiceRegistry registry;
    CatalogueServices()
    {
        registry.add<ProductBloc>();
        registry.add<AttributeBloc>();
        registry.add<AttributeLineBloc>();
        registry.add<ProductVariantAttributeJoinBloc>();
        registry.add<CategoryBloc>();
        registry.add<BrandBloc>();
        registry.add<ProductTagBloc>();
        registry.add<ProductTagJoinBloc>();
        registry.add<BarcodeBloc>();
        registry.add<VImageBloc>();
        registry.add<CheckSumBloc>();
        // Made current last, when all the services are registered, so that none can be looked up
        // in a half-filled registry.
        ServiceRegistry::setCurrent(&registry);
    }
    // Runs before the registry member is destroyed, so the current pointer never refers to a dead
    // registry. It clears the pointer whatever it refers to: a second instance must be made only
    // after the first is gone, or it would lose its registration.
    ~CatalogueServices() { ServiceRegistry::setCurrent(nullptr); }
};

// A product as it stands before its first upload: live, both flags down and no createdAt, which
// the tests below use as the sign that the backend already has a record. The guid also serves as
// name and SKU, which keeps those distinct between products.
std::shared_ptr<Product> pendingProduct(const QString& guid)
{
    return std::make_shared<Product>(ProductFields {
        .guid = guid, .cguid = "c-1", .name = guid, .live = "1", .sku = guid, .cost = 1.0, .sell = 2.0, .type = 1});
}

} // namespace

class TestCatalogueSync : public QObject
{
    Q_OBJECT

private slots:
    // One failed request must hold up neither the rest of the pass nor a later try. The second
    // pass has to send just what failed, and the third nothing.
    void uploadPassRetriesWhatFailed()
    {
        CatalogueFixture f;
        CatalogueServices services;
        auto tea = pendingProduct("tea");
        auto cake = pendingProduct("cake");
        auto hidden = pendingProduct("hidden");
        // Inactive and without a createdAt, so the backend has never heard of it and no pass
        // should send it.
        hidden->live = "0";
        f.box("productBox")->add(tea);
        f.box("productBox")->add(cake);
        f.box("productBox")->add(hidden);
        auto barcode = awaitTask(service<BarcodeBloc>().createBarcode("tea"));
        // Gives the new barcode its code, which is the value the second pass must deliver.
        awaitTask(service<BarcodeBloc>().updateBarcode(barcode, "600100"));

        // The first attempt of each path fails.
        auto once = DevBackend::statusFault(500);
        // The fault is used up by one request on its path, so of the two products only the first,
        // tea, fails. The barcode is the only request on its own path and fails as well.
        once.times = 1;
        f.backend()->setFault("/products", once);
        f.backend()->setFault("/barcodes", once);
        DetachedScreenContext context;
        CloudSyncUtility pass;
        awaitTask(pass.syncAllData(context));
        QVERIFY(!tea->isUploaded);
        // The success fills in createdAt, which pendingProduct left empty; from then on the
        // product counts as known to the backend.
        QVERIFY(cake->isUploaded && cake->isSynced && cake->createdAt.isValid());
        QVERIFY(!barcode->isUploaded);
        // Barcodes go after the products they belong to.
        const auto& requests = f.backend()->requests();
        QStringList order;
        for (const auto& request : requests)
            order << QString::fromUtf8(request.request.target);
        // Two product requests and one for the barcode, in that order, and none for the hidden
        // product. The list is taken before the second pass adds to it.
        QCOMPARE(order, QStringList({"/products", "/products", "/barcodes"}));

        awaitTask(pass.syncAllData(context));
        QVERIFY(tea->isUploaded && tea->isSynced);
        QVERIFY(barcode->isUploaded);
        QCOMPARE(valueOf(f.lastForm("/barcodes"), "barcode"), QString("600100"));
        QVERIFY(!hidden->isUploaded);
        // Three in all: tea failing, cake, and tea again. Cake was not sent a second time.
        QCOMPARE(f.backend()->requestsTo("/products").size(), 3);

        // Nothing pending: no request.
        f.backend()->clearRequests();
        awaitTask(pass.syncAllData(context));
        QVERIFY(f.backend()->requests().isEmpty());
    }

    // Products, variants, variant joins and composite rows deleted while the backend refused
    // connections: still deleted after a restart and a download, and deleted on the backend by
    // the next upload pass.
    void deletesMadeHereReachTheBackendThroughARestart()
    {
        CatalogueFixture f;
        // Held by pointer, so the services can be taken down before the restart and built anew
        // after it, as when the program starts again.
        auto services = std::make_unique<CatalogueServices>();
        // A createdAt in the past on each record says that the backend has it, so its deletion has
        // to be sent and can't simply be forgotten here.
        const QDateTime before = QDateTime::currentDateTime().addDays(-1);
        // The record as the backend lists it: live is a number and the prices are text, where the
        // local product has live as text and prices as numbers.
        const auto backendProduct = [](const char* guid, qint64 type) {
            return boost::json::object {{"guid", guid}, {"cguid", "c-1"}, {"sguid", "s-1"}, {"name", guid}, {"live", 1},
                {"sku", guid}, {"cost", "1.00"}, {"sell", "2.00"}, {"type", type},
                {"updated_at", "Thu, 02 May 2024 10:00:00 GMT"}};
        };
        // Puts the same product on both sides and marks it settled with both flags raised, so that
        // only the deletion below can leave something to send.
        const auto held = [&](const char* guid, qint64 type) {
            auto product = pendingProduct(guid);
            product->type = type;
            product->createdAt = before;
            product->isUploaded = true;
            product->isSynced = true;
            f.box("productBox")->add(product);
            f.backend()->addRecord("/products", backendProduct(guid, type));
            return product;
        };
        auto shirt = held("shirt", 3);
        auto red = held("shirt-red", 4);
        // The product was added to the box without its parent, so the change needs a save of its
        // own to survive the restart.
        red->parent = QStringLiteral("shirt");
        red->save();
        auto join = std::make_shared<ProductVariantAttributeJoin>(
            ProductVariantAttributeJoinFields {.guid = "j-red", .live = "1", .createdAt = before});
        join->isUploaded = true;
        join->isSynced = true;
        f.box("productVariantAttributeJoinBox")->add(join);
        f.backend()->addRecord("/variants", {{"guid", "j-red"}, {"cguid", "c-1"}, {"live", 1}});
        auto row = std::make_shared<Composite>(CompositeFields {
            .guid = "row-1", .parentGuid = "box", .productGuid = "tea", .live = "1", .createdAt = before});
        row->isUploaded = true;
        row->isSynced = true;
        f.box("compositeBox")->add(row);
        f.backend()->addRecord("/composite_products", {{"guid", "row-1"}, {"cguid", "c-1"}});

        f.backend()->setRefusingConnections(true);
        // The deletion is written to the box before the backend is told. With the connection
        // refused the request comes to nothing, and the stored date is then all that remains of
        // the deletion.
        for (const auto& product : {red, shirt}) {
            product->deletedAt = QDateTime::currentDateTime();
            product->live = QStringLiteral("0");
            product->save();
            awaitTask(service<ProductBloc>().deleteProductConveyan(product));
        }
        join->deletedAt = QDateTime::currentDateTime();
        join->live = QStringLiteral("0");
        join->save();
        awaitTask(service<ProductVariantAttributeJoinBloc>().deleteProductVariantAttributeJoinConveyan(join));
        row->deletedAt = QDateTime::currentDateTime();
        row->live = QStringLiteral("0");
        row->save();
        awaitTask(service<ProductBloc>().deleteCompositeConveyan(row));
        // Each flag was raised above, so it was the failed delete that lowered it. That is what
        // lets the next upload pass find the records.
        QVERIFY(!shirt->isUploaded && !red->isUploaded && !join->isUploaded && !row->isUploaded);

        // The till starts again; the backend answers once more and still lists them all.
        shirt.reset();
        // The test lets go of its own pointers before the restart, so that the later checks can
        // only look at records read from the boxes.
        red.reset();
        join.reset();
        row.reset();
        // The old instance goes before the new one is made, since its destructor clears the
        // current registry.
        services.reset();
        f.restart();
        services = std::make_unique<CatalogueServices>();
        f.backend()->setRefusingConnections(false);
        // The local stamp is 1 May and the backend's is set to 2 May, so the backend looks newer
        // and the product download has a reason to run.
        f.box("checkSumBox")
            ->add(std::make_shared<CheckSum>(CheckSumFields {
                .cguid = "c-1", .products = QDateTime::fromString("2024-05-01T10:00:00", Qt::ISODate)}));
        f.backend()->setChecksumStamp(
            "cguid", "c-1", "products", QDateTime::fromString("2024-05-02T10:00:00", Qt::ISODate));
        DetachedScreenContext context;
        awaitTask(syncTables().download("product")->fetch(context));
        // True when each record in the box has a deletion date, whatever its type. An empty box
        // passes too, so the DELETE requests counted further down are what shows that the records
        // were still there.
        const auto stillDeleted = [&](const char* boxName) {
            for (const auto& record : f.box(QString::fromLatin1(boxName))->values()) {
                const QDateTime deletedAt = [&] {
                    if (auto p = std::dynamic_pointer_cast<Product>(record))
                        return p->deletedAt;
                    if (auto c = std::dynamic_pointer_cast<Composite>(record))
                        return c->deletedAt;
                    if (auto j = std::dynamic_pointer_cast<ProductVariantAttributeJoin>(record))
                        return j->deletedAt;
                    return QDateTime();
                }();
                if (!deletedAt.isValid())
                    return false;
            }
            return true;
        };
        QVERIFY(stillDeleted("productBox"));
        QVERIFY(stillDeleted("compositeBox"));
        QVERIFY(stillDeleted("productVariantAttributeJoinBox"));

        // The backend still lists the records as live, so this pass has to go by the local
        // deletion dates to know what to send.
        awaitTask(CloudSyncUtility().syncAllData(context));
        QStringList deleted;
        for (const auto& request : f.backend()->requests()) {
            if (request.request.method == "DELETE")
                deleted << QString::fromUtf8(request.request.target) + QLatin1Char(' ') + valueOf(request.form, "guid");
        }
        // Sorted because the test is about which deletions arrive, not about their order.
        deleted.sort();
        // Path and guid together show that each kind of record goes to its own address, once each.
        // The outer parentheses keep the preprocessor from splitting the macro's argument at the
        // commas within the braces.
        QCOMPARE(deleted,
            (QStringList {"/composite_products row-1", "/products shirt", "/products shirt-red", "/variants j-red"}));
        // The products stay in the box with their deletion date; isUploaded now says that the
        // backend knows of it.
        for (const auto& product : f.box("productBox")->valuesAs<Product>())
            QVERIFY(product->isUploaded && product->deletedAt.isValid());
        for (const auto& c : f.box("compositeBox")->valuesAs<Composite>())
            QVERIFY(c->isUploaded);
        for (const auto& j : f.box("productVariantAttributeJoinBox")->valuesAs<ProductVariantAttributeJoin>())
            QVERIFY(j->isUploaded);
        // Nothing is left owing: the next pass sends nothing.
        f.backend()->clearRequests();
        awaitTask(CloudSyncUtility().syncAllData(context));
        QVERIFY(f.backend()->requests().isEmpty());
    }

    // Switching off and deleting are sent differently: an inactive product goes up as a change, a
    // deleted attribute as a deletion. Once sent, neither may block what the backend changes
    // later.
    void deactivationMadeHereReachesTheBackendAndTheDownloadMovesOn()
    {
        CatalogueFixture f;
        CatalogueServices services;
        const QDateTime yesterday = QDateTime::currentDateTime().addDays(-1);
        const auto backendProduct = [](const char* guid, const char* name) {
            return boost::json::object {{"guid", guid}, {"cguid", "c-1"}, {"sguid", "s-1"}, {"name", name}, {"live", 1},
                {"sku", guid}, {"cost", "1.00"}, {"sell", "2.00"}, {"type", 1},
                {"updated_at", "Thu, 02 May 2024 10:00:00 GMT"}};
        };
        f.backend()->addRecord("/products", backendProduct("old", "Old"));
        f.backend()->addRecord("/attributes",
            {{"guid", "a-1"}, {"cguid", "c-1"}, {"name", "Size"}, {"live", 1},
                {"updated_at", "Thu, 02 May 2024 10:00:00 GMT"}});
        // The backend has these; they were switched off here while offline.
        auto old = pendingProduct("old");
        old->live = "0";
        old->createdAt = yesterday;
        f.box("productBox")->add(old);
        auto size = std::make_shared<Attribute>(
            AttributeFields {.guid = "a-1", .cguid = "c-1", .name = "Size", .live = "1", .createdAt = yesterday});
        f.box("attributeBox")->add(size);
        // Sets the deletion date on the attribute and leaves it in the box for the upload pass.
        awaitTask(service<AttributeBloc>().deleteAttribute(size));
        // Never sent and inactive: there is nothing to tell the backend.
        auto draft = pendingProduct("draft");
        draft->live = "0";
        f.box("productBox")->add(draft);

        DetachedScreenContext context;
        awaitTask(CloudSyncUtility().syncAllData(context));
        // One request for two inactive products. It is a PATCH carrying live as "0", since the
        // backend has the record and needs only the change.
        QCOMPARE(f.backend()->requestsTo("/products").size(), 1);
        QCOMPARE(f.lastMethod("/products"), QByteArray("PATCH"));
        QCOMPARE(valueOf(f.lastForm("/products"), "guid"), QString("old"));
        QCOMPARE(valueOf(f.lastForm("/products"), "live"), QString("0"));
        // The attribute was deleted here, not switched off: it goes by its DELETE.
        QCOMPARE(f.lastMethod("/attributes"), QByteArray("DELETE"));
        QCOMPARE(valueOf(f.lastForm("/attributes"), "guid"), QString("a-1"));
        // The backend keeps the deleted record and dates it, so the check looks for the date and
        // not for an empty list.
        QVERIFY(f.backend()->records("/attributes").front().contains("deleted_at"));
        QVERIFY(old->isUploaded && size->isUploaded);
        QVERIFY(!draft->isUploaded);

        // A later change on the backend reaches the record, which no longer waits to be sent.
        auto& stored = const_cast<std::vector<boost::json::object>&>(f.backend()->records("/products"));
        stored.front() = backendProduct("old", "Renamed");
        stored.front()["live"] = 0;
        // A category this till does not know yet: the product takes it as the backend has it.
        stored.front()["category_id"] = "cat-unknown";
        // A different local value, so the check can tell that the downloaded category replaced it
        // even though no such category is stored here.
        old->categoryGuid = QStringLiteral("cat-mine");
        // The local stamp is a day older than the one set on the backend, which makes the product
        // table due for download.
        f.box("checkSumBox")
            ->add(std::make_shared<CheckSum>(CheckSumFields {
                .cguid = "c-1", .products = QDateTime::fromString("2024-05-01T10:00:00", Qt::ISODate)}));
        f.backend()->setChecksumStamp(
            "cguid", "c-1", "products", QDateTime::fromString("2024-05-02T10:00:00", Qt::ISODate));
        awaitTask(syncTables().download("product")->fetch(context));
        QCOMPARE(*old->name, QString("Renamed"));
        // The product stays off, because the edited backend record has live at 0 as well; the new
        // name shows that the download did reach it.
        QCOMPARE(*old->live, QString("0"));
        QCOMPARE(old->categoryGuid, std::optional<QString>("cat-unknown"));
        QVERIFY(old->isSynced);
        // The local stamp has moved from 1 May to the backend's 2 May, so the same change isn't
        // taken as new next time.
        QCOMPARE(f.box("checkSumBox")->valuesAs<CheckSum>().front()->products,
            QDateTime::fromString("2024-05-02T10:00:00", Qt::ISODate));
    }

    // Covers two kinds of join with different rules and different addresses: tag joins go to
    // /product_tags and variant joins to /variants.
    void tagJoinsAndVariantRecordsGoUp()
    {
        CatalogueFixture f;
        CatalogueServices services;
        auto join = std::make_shared<ProductTagJoin>(QString("tea"), QString("t-1"));
        f.box("productTagJoinBox")->add(join);
        auto synced = std::make_shared<ProductTagJoin>(QString("tea"), QString("t-2"));
        // isSynced alone keeps a tag join from being sent, even with isUploaded down. It stays
        // down afterwards, and the one request is for the other join.
        synced->isSynced = true;
        f.box("productTagJoinBox")->add(synced);
        auto variantJoin = std::make_shared<ProductVariantAttributeJoin>(
            ProductVariantAttributeJoinFields {.guid = "j-1", .cguid = "c-1", .variantProductGuid = "v", .live = "1"});
        f.box("productVariantAttributeJoinBox")->add(variantJoin);
        DetachedScreenContext context;
        awaitTask(CloudSyncUtility().syncAllData(context));
        QVERIFY(join->isUploaded);
        QVERIFY(!synced->isUploaded);
        QCOMPARE(f.backend()->requestsTo("/product_tags").size(), 1);
        QVERIFY(variantJoin->isUploaded);
        QCOMPARE(valueOf(f.lastForm("/variants"), "guid"), QString("j-1"));
    }

    // An option is removed and a download reads the options before the backend has answered its
    // DELETE: the option stays removed here, and once answered it is settled as deleted.
    void aDownloadReadWhileADeleteIsOutDoesNotBringItBack()
    {
        CatalogueFixture f;
        CatalogueServices services;
        f.box("checkSumBox")->add(std::make_shared<CheckSum>(CheckSumFields {.cguid = "c-1"}));
        const QDateTime created = QDateTime::currentDateTime().addDays(-2);
        auto option = std::make_shared<AttributeLine>(AttributeLineFields {.guid = "large",
            .cguid = "c-1",
            .name = "Large",
            .live = "1",
            .attributeGuid = "size",
            .createdAt = created});
        // Settled on both sides at the start, so whatever is still to be sent comes from the
        // removal.
        option->isUploaded = option->isSynced = true;
        f.box("attributeLineBox")->add(option);
        f.backend()->addRecord("/attributelines",
            {{"guid", "large"}, {"cguid", "c-1"}, {"name", "Large"}, {"live", 1}, {"attribute_guid", "size"}});
        const HeldReplyTimeouts heldReplies;
        // Only DELETE is slowed down, which keeps the removal unanswered long enough for a
        // download to be applied in between.
        DevBackend::Fault slow = DevBackend::delayFault(heldReplyMs);
        slow.method = "DELETE";
        f.backend()->setFault("/attributelines", slow);

        // Started but not awaited: a QCoro task runs at once up to its first suspension. The task
        // is kept, because the test still has to wait for its end.
        QCoro::Task<void> removing = service<AttributeLineBloc>().removeAttributeLine(option);
        // Runs the event loop until the DELETE has reached the backend, for at most 5 seconds.
        // Without this wait the download could be applied before the request was even out.
        QVERIFY(QTest::qWaitFor([&] { return !f.backend()->requestsTo("/attributelines").isEmpty(); }, 5000));
        // The option is dated as deleted before the backend has answered, and the download below
        // relies on that mark.
        QVERIFY(option->deletedAt.isValid());
        // The list as the backend would have given it before handling the DELETE: the option is
        // present and live.
        const QByteArray listed = R"({"attributes":[{"guid":"large","cguid":"c-1","name":"Large","live":1,)"
                                  R"("attribute_guid":"size","created_at":"Wed, 01 May 2024 08:00:00 GMT",)"
                                  R"("updated_at":"Thu, 02 May 2024 10:00:00 GMT"}]})";
        // The answer is applied directly instead of being fetched, which fixes the moment: after
        // the request went out and before its reply.
        awaitTask(syncTables().download("attributeLine")->applyChanges(listed));
        QVERIFY(option->deletedAt.isValid());
        QCOMPARE(option->live, std::optional<QString>("0"));

        // QCoro tasks can only be moved. Waiting here also lets the delayed reply be handled while
        // the option, the services and the backend still exist.
        awaitTask(std::move(removing));
        QVERIFY(option->deletedAt.isValid());
        // With the reply in, nothing is left to send, and the downloaded copy has not brought the
        // option back to life.
        QVERIFY(option->isUploaded);
        QVERIFY(option->isSynced);
    }

    // A product refers to its category by guid, so a rename made elsewhere must change the
    // category's own record and leave the product alone.
    void downloadRenamesTheCategoryAProductPointsAt()
    {
        CatalogueFixture f;
        CatalogueServices services;
        auto drinks = std::make_shared<VCategory>(
            VCategoryFields {.guid = "cat-1", .cguid = "c-1", .name = "Drinks", .live = "1"});
        awaitTask(service<CategoryBloc>().createCategory(drinks));
        // Creating the category stores it here, and this call sends it to the backend, which needs
        // the record before it can be renamed there.
        awaitTask(service<CategoryBloc>().insertCategoryConveyan(drinks));
        auto tea = pendingProduct("tea");
        tea->categoryGuid = "cat-1";
        f.box("productBox")->add(tea);
        // No stamp for categories yet; the last check expects the download to have filled it in.
        f.box("checkSumBox")->add(std::make_shared<CheckSum>(CheckSumFields {.cguid = "c-1"}));

        // The back office renames it.
        auto client = createPerformanceHttpClient();
        // Goes to the backend as a separate write past the local services, so the boxes know
        // nothing of it until the download.
        FormFields rename {{"guid", "cat-1"}, {"cguid", "c-1"}, {"name", "Beverages"}, {"color", "00FF00"}};
        QVERIFY(awaitTask(writeThrough(*client, WriteVerb::patch, "/categories", rename)).succeeded);

        DetachedScreenContext context;
        awaitTask(syncTables().download("category")->fetch(context));
        // Still one category, and drinks itself has the new name and colour: the download found
        // the record by guid and changed it instead of adding a second.
        QCOMPARE(f.box("categoryBox")->length(), 1);
        QCOMPARE(*drinks->name, QString("Beverages"));
        QCOMPARE(*drinks->color, QString("00FF00"));
        QCOMPARE(*tea->categoryGuid, QString("cat-1"));
        QCOMPARE(service<CategoryBloc>().categoryByGuid(tea->categoryGuid), drinks);
        QVERIFY(f.box("checkSumBox")->valuesAs<CheckSum>().front()->categories.isValid());
    }

    // One answer holds all three cases: a barcode known here with another code, one not known
    // here, and one the backend has deleted.
    void barcodeUpsertAddsOverwritesAndDeletes()
    {
        CatalogueFixture f;
        CatalogueServices services;
        auto held = awaitTask(service<BarcodeBloc>().createBarcode("p-1"));
        held->barcode = "old";
        // Both flags raised mean that no local change is waiting, so the backend's code may
        // replace the one held here.
        held->isUploaded = held->isSynced = true;
        held->save();
        // Came from the backend as it holds it: both flags set.
        auto gone = std::make_shared<Barcode>(BarcodeFields {.guid = "b-gone", .barcode = "999"});
        gone->isUploaded = gone->isSynced = true;
        f.box("barcodeBox")->add(gone);
        // createBarcode chose the guid itself, so it is copied to the backend's record for the two
        // to match.
        const std::string heldGuid = held->guid->toStdString();
        f.backend()->addRecord(
            "/barcodes", {{"guid", heldGuid}, {"cguid", "c-1"}, {"pguid", "p-1"}, {"barcode", "new"}});
        f.backend()->addRecord("/barcodes", {{"guid", "b-2"}, {"cguid", "c-1"}, {"pguid", "p-2"}, {"barcode", "222"}});
        // The deletion date is what tells the upsert to remove the local barcode; the code alone
        // is the same on both sides.
        f.backend()->addRecord("/barcodes",
            {{"guid", "b-gone"}, {"cguid", "c-1"}, {"barcode", "999"},
                {"deleted_at", "Mon, 01 Jan 2024 10:00:00 GMT"}});

        DetachedScreenContext context;
        awaitTask(syncTables().upsert("fetchUpsertBarcodes")->fetch(context, {}));
        // "old" has become "new" on the same object, b-2 was added with the backend's pguid as its
        // product, and b-gone is removed. That leaves two barcodes.
        QCOMPARE(*held->barcode, QString("new"));
        QCOMPARE(service<BarcodeBloc>().barcodeByCode("222")->productGuid, std::optional<QString>("p-2"));
        QVERIFY(!service<BarcodeBloc>().barcodeByGuid(QString("b-gone")));
        QCOMPARE(f.box("barcodeBox")->length(), 2);
    }

    // The clean-ups drop empty leftovers, but not a record with content still to be sent, nor one
    // the backend already has.
    void cleanUpKeepsWhatCanStillBeSent()
    {
        CatalogueFixture f;
        CatalogueServices services;
        auto blank = std::make_shared<Product>(ProductFields {.guid = "blank", .live = "1"});
        // As empty as the blank product, but marked synced, and that mark is what has to save it.
        auto sentBlank = std::make_shared<Product>(ProductFields {.guid = "sent"});
        sentBlank->isSynced = true;
        f.box("productBox")->add(blank);
        f.box("productBox")->add(sentBlank);
        // Not uploaded yet but with a price, so it is still worth sending and must stay.
        auto pendingRow = std::make_shared<Composite>(CompositeFields {.guid = "r1", .sell = 1.0, .live = "1"});
        auto sentRow = std::make_shared<Composite>(CompositeFields {.guid = "r2", .sell = 1.0, .live = "1"});
        sentRow->isUploaded = true;
        // Zero prices alone would make this row look empty; it is kept because it has been
        // uploaded.
        auto zeroRow = std::make_shared<Composite>(CompositeFields {.guid = "r3", .cost = 0.0, .sell = 0.0});
        zeroRow->isUploaded = true;
        for (const auto& row : {pendingRow, sentRow, zeroRow})
            f.box("compositeBox")->add(row);
        // A barcode with an empty code is removed, while the category beside it has a name and
        // stays.
        f.box("barcodeBox")->add(std::make_shared<Barcode>(BarcodeFields {.guid = "b", .barcode = ""}));
        f.box("categoryBox")->add(std::make_shared<VCategory>(VCategoryFields {.guid = "c", .name = "Drinks"}));

        DetachedScreenContext context;
        // Each clean-up is looked up by its name and run to its end, and they share one detached
        // context, so no screen is needed.
        for (const char* operation : {"cleanProducts", "cleanComposites", "cleanBarcodes", "cleanCategories"})
            awaitTask(syncTables().cleanUp(operation)->run(context));
        // The test still holds the pointer, so the removed record can be asked whether it is in a
        // box.
        QVERIFY(!blank->isInBox());
        QVERIFY(sentBlank->isInBox());
        QVERIFY(pendingRow->isInBox());
        // A row the backend has stays until the backend says otherwise.
        QVERIFY(sentRow->isInBox());
        QVERIFY(zeroRow->isInBox());
        QCOMPARE(f.box("barcodeBox")->length(), 0);
        QCOMPARE(f.box("categoryBox")->length(), 1);
    }
};

// Brings its own main, so this test is a separate program from the one for the services and shares
// no process-wide state with it.
QTEST_GUILESS_MAIN(TestCatalogueSync)
#include "test_catalogue_sync.moc"
