/*
 * Runs the blocs' cloud writes against the fixture's backend and checks both ends: the request
 * that arrived and the state left on the local record. A test builds its CatalogueFixture first,
 * then its blocs, awaits one write at a time and reads the last request for that path. A fault set
 * on a path before the write decides the answer, so the order of fault, log capture and call
 * matters. The expectations pin form keys and their order, the status that counts as success for
 * each method, and the isSynced, isUploaded and createdAt values the upload pass later relies on.
 */
#include "blocs/attribute_bloc.h"
#include "blocs/attribute_line_bloc.h"
#include "blocs/barcode_bloc.h"
#include "blocs/brand_bloc.h"
#include "blocs/category_bloc.h"
#include "blocs/current_records.h"
#include "blocs/product_bloc.h"
#include "blocs/product_tag_bloc.h"
#include "blocs/product_variant_attribute_join_bloc.h"
#include "blocs/screen_context.h"
#include "blocs/service_registry.h"
#include "blocs/v_image_bloc.h"
#include "blocs/variant_bloc.h"
#include "catalogue_fixture.h"
#include "sync/cloud_sync_utility.h"

#include <QSignalSpy>
#include <QtTest>

namespace {

// Product and composite writes log one of these two lines on a refused status: this one for 400,
// the other for the remaining statuses tried here (204 on a DELETE, 300, 500).
const QString kBadRequest = QStringLiteral("Bad request - Please check the provided details and try again");
// The text speaks of creation, but failed DELETEs of products and composite rows are expected to
// log it too, so rewording it touches more than the POST path.
const QString kOtherFailure
    = QStringLiteral("An error occurred - Product creation failed. Please check your network and try again.");

// Gives a new record on each call, so flags set by one test can't leak into another. It has no
// parent, which keeps "parent" out of the first form, and no site guid, so the "sguid" in the form
// has to come from the current site.
std::shared_ptr<Product> fullProduct()
{
    // Designated initialisers must follow the member order of ProductFields; a member left out
    // keeps its default.
    return std::make_shared<Product>(ProductFields {.guid = "p-1",
        .cguid = "c-1",
        .name = "Tea",
        .description = "",
        .live = "1",
        .sku = "T1",
        .categoryGuid = "cat-1",
        .brandGuid = "br-1",
        .cost = 5.0,
        .sell = 12.0,
        .markup = 140.0,
        .vat = 15.0,
        .tax = "273",
        .weight = 0.25,
        .type = 1,
        .favourite = 0,
        .printLabel = "1",
        .unit = "each",
        .isPhysical = 1,
        .qty = 3.0,
        .lowStockWarningAmount = 2,
        .ecommerceManageStock = 0,
        .ecommerce = 1});
}

} // namespace

// Qt Test runs each private slot as a test. A slot ending in _data is not a test itself: it fills
// the table, and the slot of the same name then runs once per row.
class TestCatalogueWriteThrough : public QObject
{
    Q_OBJECT

private slots:
    // Sends one product twice, first as a POST and then as a PATCH, to show what the second write
    // adds to the form and what it leaves alone on the record.
    void productFormHasTheKeysInOrder()
    {
        CatalogueFixture f;
        ProductBloc bloc;
        auto product = fullProduct();
        f.box("productBox")->add(product);
        // The spy counts only signals emitted after it is attached, so it has to exist before the
        // insert.
        QSignalSpy changed(&bloc, &Bloc::changed);

        awaitTask(bloc.insertProductConveyan(product));
        const TextPairs form = f.lastForm("/products");
        // Compared as a list, so a moved key fails as surely as a missing one. Some keys differ
        // from the field names: categoryGuid goes as "category_id" and tax as "tax_id". The
        // record's markup of 140.0 is not sent at all.
        QCOMPARE(keysOf(form),
            QStringList({"guid", "cguid", "sguid", "type", "name", "brand_id", "category_id", "sku", "qty",
                "low_stock_warning_amount", "cost", "sell", "vat", "tax_id", "live", "weight", "unit", "favourite",
                "print_label", "ecommerce", "ecommerce_manage_stock", "is_physical"}));
        QCOMPARE(valueOf(form, "sguid"), QString("s-1"));
        // Doubles keep a decimal part on the wire, so 12.0 goes as "12.0" and not "12", while
        // integer fields such as type go as plain "1".
        QCOMPARE(valueOf(form, "sell"), QString("12.0"));
        QCOMPARE(valueOf(form, "weight"), QString("0.25"));
        QCOMPARE(valueOf(form, "type"), QString("1"));
        QCOMPARE(valueOf(form, "low_stock_warning_amount"), QString("2"));
        // 201: both flags and createdAt, one notification.
        QVERIFY(product->isSynced && product->isUploaded);
        QVERIFY(product->createdAt.isValid());
        QCOMPARE(changed.count(), 1);

        // Kept so the last check can show that a PATCH leaves the creation time from the POST in
        // place.
        const QDateTime created = product->createdAt;
        product->parent = "pp";
        awaitTask(bloc.updateProductConveyan(product));
        QCOMPARE(f.lastMethod("/products"), QByteArray("PATCH"));
        QCOMPARE(keysOf(f.lastForm("/products")).last(), QString("parent"));
        QCOMPARE(product->createdAt, created);
    }

    // A status of 0 means no fault is set and the backend gives its own answer, the one named in
    // the row. Success is 201 for POST, 204 for PATCH and 200 for DELETE. The match is exact, not
    // "any 2xx": 204 passes for a PATCH but fails for a DELETE. An empty line means no error text
    // is expected.
    void productWritesSucceedByTheirRule_data()
    {
        QTest::addColumn<QString>("op");
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("succeeded");
        QTest::addColumn<QString>("line");
        QTest::newRow("POST 201") << "post" << 0 << true << "";
        QTest::newRow("PATCH 204") << "patch" << 204 << true << "";
        QTest::newRow("POST 400") << "post" << 400 << false << kBadRequest;
        QTest::newRow("POST 500") << "post" << 500 << false << kOtherFailure;
        QTest::newRow("POST 300") << "post" << 300 << false << kOtherFailure;
        QTest::newRow("DELETE 200") << "delete" << 0 << true << "";
        QTest::newRow("DELETE 204") << "delete" << 204 << false << kOtherFailure;
        QTest::newRow("DELETE 400") << "delete" << 400 << false << kBadRequest;
    }
    // Runs one write per row and checks three things: that the status was logged, that an error
    // line appears exactly when the write failed, and that isUploaded follows the outcome.
    void productWritesSucceedByTheirRule()
    {
        QFETCH(QString, op);
        QFETCH(int, status);
        QFETCH(bool, succeeded);
        QFETCH(QString, line);
        CatalogueFixture f;
        ProductBloc bloc;
        auto product = fullProduct();
        f.box("productBox")->add(product);
        // PATCH and DELETE need a product the backend already holds. This insert must come before
        // the fault is set, or it would get the faulty answer itself.
        if (op != "post")
            awaitTask(bloc.insertProductConveyan(product));
        // The insert above has raised both flags. Without this reset, the PATCH row would find
        // isUploaded true even if the update had done nothing.
        product->isSynced = product->isUploaded = false;
        if (status)
            f.backend()->setFault("/products", DevBackend::statusFault(status));
        // Started after the preparing insert, so the lines checked below belong to the write under
        // test.
        BackendLogCapture log;
        if (op == "post")
            awaitTask(bloc.insertProductConveyan(product));
        else if (op == "patch")
            awaitTask(bloc.updateProductConveyan(product));
        else
            awaitTask(bloc.deleteProductConveyan(product));

        QVERIFY(log.anyContains("API call status: "));
        // Holds in both directions. For "DELETE 204" an error line is present and succeeded is
        // false, so true equals true; for "PATCH 204" neither line may appear.
        QCOMPARE(log.contains(kBadRequest) || log.contains(kOtherFailure), !succeeded);
        if (!line.isEmpty())
            QVERIFY(log.contains(line));
        if (op != "delete")
            QCOMPARE(product->isUploaded, succeeded);
        else
            QVERIFY(!product->isUploaded); // a DELETE never touches the record
    }

    // Tells two failures apart. A lost connection ends the task normally and leaves the record not
    // uploaded, so it can be sent later; a missing current site throws before any request goes
    // out.
    void sendWithoutAnswerOrSiteFails()
    {
        CatalogueFixture f;
        ProductBloc bloc;
        auto product = fullProduct();
        f.box("productBox")->add(product);
        f.backend()->setFault("/products", DevBackend::fault(DevBackend::FaultKind::dropConnection));
        // No answer is a failed write, not an exception: flows start these writes unawaited.
        awaitTask(bloc.insertProductConveyan(product));
        QVERIFY(!product->isUploaded);
        QVERIFY(!product->createdAt.isValid());

        f.backend()->clearFaults();
        // Drops what the first half sent, so the empty list below speaks only for the signed-out
        // call.
        f.backend()->clearRequests();
        currentSite()->isSignedIn = false;
        QVERIFY_THROWS_EXCEPTION(NoCurrentRecord, awaitTask(bloc.insertProductConveyan(product)));
        QVERIFY(f.backend()->requests().isEmpty());
    }

    // The main product's guid has two sources. createCompositeConveyan takes it from the product
    // passed in ("p-1"), the sync pair from the row's parentGuid ("from-row"); the two values
    // differ here so that a mix-up shows.
    void compositeRowForm()
    {
        CatalogueFixture f;
        ProductBloc bloc;
        auto main = fullProduct();
        auto row = std::make_shared<Composite>(CompositeFields {.guid = "r-1",
            .parentGuid = "from-row",
            .cost = 1.0,
            .sell = 2.5,
            .markup = 150.0,
            .vat = 15.0,
            .productGuid = "comp-1",
            .live = "1"});
        f.box("compositeBox")->add(row);

        awaitTask(bloc.createCompositeConveyan(row, main));
        TextPairs form = f.lastForm("/composite_products");
        // The row's vat and live are set but have no key in this form.
        QCOMPARE(keysOf(form),
            QStringList({"guid", "sguid", "main_product_id", "product_id", "qty", "cost", "sell", "disc",
                "discount_percentage", "markup"}));
        QCOMPARE(valueOf(form, "main_product_id"), QString("p-1"));
        // qty was never set on the row and goes as "0", and the unset discount as "0.00", while
        // values that were set print like other doubles, such as "1.0".
        QCOMPARE(valueOf(form, "qty"), QString("0"));
        QCOMPARE(valueOf(form, "disc"), QString("0.00"));
        QCOMPARE(valueOf(form, "cost"), QString("1.0"));
        QCOMPARE(valueOf(form, "markup"), QString("150.0"));
        QVERIFY(row->isUploaded && row->createdAt.isValid());

        // The upload pass's pair takes the main product from the row.
        awaitTask(bloc.updateCompositeSyncConveyan(row));
        QCOMPARE(f.lastMethod("/composite_products"), QByteArray("PATCH"));
        QCOMPARE(valueOf(f.lastForm("/composite_products"), "main_product_id"), QString("from-row"));

        // An empty site guid goes as "0000".
        currentSite()->guid = QString();
        awaitTask(bloc.createCompositeSyncConveyan(row));
        // The bloc was built while the site still had its guid, so this also shows that the guid
        // is looked up at each send and not remembered.
        QCOMPARE(valueOf(f.lastForm("/composite_products"), "sguid"), QString("0000"));
    }

    // Sends an attribute, one of its options and the join that ties them to a variant, all through
    // ProductBloc. The forms are compared whole, so an extra key fails too.
    void attributeOptionAndJoinForms()
    {
        CatalogueFixture f;
        ProductBloc bloc;
        auto attribute
            = std::make_shared<Attribute>(AttributeFields {.guid = "a-1", .cguid = "c-1", .name = "Size", .live = "1"});
        auto line = std::make_shared<AttributeLine>(
            AttributeLineFields {.guid = "l-1", .cguid = "c-1", .attributeGuid = "a-1"});
        auto join = std::make_shared<ProductVariantAttributeJoin>(ProductVariantAttributeJoinFields {.guid = "j-1",
            .cguid = "c-1",
            .parentProductGuid = "p-1",
            .variantProductGuid = "v-1",
            .attributeGuid = "a-1",
            .attributeLineGuid = "l-1",
            .live = "0"});
        f.box("attributeBox")->add(attribute);
        f.box("attributeLineBox")->add(line);
        f.box("productVariantAttributeJoinBox")->add(join);

        awaitTask(bloc.insertAttributeConveyan(attribute));
        // The attribute's live is "1" but is not part of its form, unlike the join's below.
        QCOMPARE(f.lastForm("/attributes"), TextPairs({{"guid", "a-1"}, {"cguid", "c-1"}, {"name", "Size"}}));
        QVERIFY(attribute->isSynced && attribute->isUploaded && attribute->createdAt.isValid());

        // An option without a name is posted without "name".
        awaitTask(bloc.insertAttributeLinesConveyan(line));
        QCOMPARE(
            f.lastForm("/attributelines"), TextPairs({{"guid", "l-1"}, {"cguid", "c-1"}, {"attribute_guid", "a-1"}}));

        // A soft-deleted join goes with its own live; its guid names it to the backend.
        awaitTask(bloc.insertVariantConveyan(join));
        // "product_guid" carries the variant's guid, v-1; the main product goes separately as
        // "parent_product_guid".
        QCOMPARE(f.lastForm("/variants"),
            TextPairs({{"guid", "j-1"}, {"cguid", "c-1"}, {"parent_product_guid", "p-1"}, {"product_guid", "v-1"},
                {"attribute_guid", "a-1"}, {"attribute_line_guid", "l-1"}, {"live", "0"}}));
        const QDateTime created = join->createdAt;
        QVERIFY(created.isValid());
        // The POST left this flag true, so it is lowered first; otherwise the check after the
        // PATCH would prove nothing.
        join->isSynced = false;
        awaitTask(bloc.updateVariantConveyan(join));
        QCOMPARE(f.lastMethod("/variants"), QByteArray("PATCH"));
        QVERIFY(join->isSynced);
        QCOMPARE(join->createdAt, created);
    }

    // Shows how unset values travel in these three forms: as the text "null", not as a missing
    // key. That differs from attribute options and barcodes, which drop the key of an unset name
    // or code.
    void categoryBrandAndTagForms()
    {
        CatalogueFixture f;
        CategoryBloc categories;
        BrandBloc brands;
        ProductTagBloc tags;
        auto category = std::make_shared<VCategory>(
            VCategoryFields {.guid = "cat-1", .cguid = "c-1", .name = "Drinks", .live = "1"});
        awaitTask(categories.createCategory(category));
        awaitTask(categories.insertCategoryConveyan(category));
        // The name is sent twice, as "cat" and as "name".
        QCOMPARE(f.lastForm("/categories"),
            TextPairs({{"guid", "cat-1"}, {"cguid", "c-1"}, {"cat", "Drinks"}, {"name", "Drinks"}, {"color", "null"},
                {"live", "1"}}));
        QVERIFY(category->isUploaded && category->isSynced);

        // Each successful PATCH moves createdAt on.
        category->createdAt = QDateTime::currentDateTime().addDays(-3);
        awaitTask(categories.updateCategoryConveyan(category));
        // createdAt was set three days back, so a value within the last minute can only come from
        // the PATCH. Joins, products and barcodes keep theirs on update.
        QVERIFY(category->createdAt > QDateTime::currentDateTime().addSecs(-60));

        auto brand = awaitTask(brands.createAndRetrieveBrand());
        brand->guid = "br-1";
        // QString("") is empty but not null, and the form keeps the difference: this name goes as
        // "", while the brand's unset cguid and live go as "null".
        brand->name = QString("");
        awaitTask(brands.updateBrand(brand));
        awaitTask(brands.insertBrandConveyan(brand));
        QCOMPARE(
            f.lastForm("/brands"), TextPairs({{"guid", "br-1"}, {"cguid", "null"}, {"name", ""}, {"live", "null"}}));

        auto tag = std::make_shared<ProductTag>(BrandFields {.guid = "t-1", .cguid = "c-1", .live = "1"});
        awaitTask(tags.createProductTag(tag));
        // The body is given along with the status because the tag's error line quotes it after
        // "Error: ".
        f.backend()->setFault("/tags", DevBackend::statusFault(300, "{\"no\":1}"));
        BackendLogCapture log;
        awaitTask(tags.insertProductTagConveyan(tag));
        QCOMPARE(f.lastForm("/tags"), TextPairs({{"guid", "t-1"}, {"cguid", "c-1"}, {"name", "null"}, {"live", "1"}}));
        QVERIFY(log.contains("Error: {\"no\":1}"));
        QVERIFY(!tag->isUploaded);
    }

    // The line column is a prefix of the expected error text, and empty for success. Statuses 201
    // and 204 are failures here, so a DELETE the backend answers that way leaves an error in the
    // log.
    void deletesNeedExactly200_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("line");
        QTest::newRow("attribute 204") << "/attributes" << 204 << "Error deleting attribute in cloud";
        QTest::newRow("option 204") << "/attributelines" << 204 << "Error deleting attributeLine in cloud";
        QTest::newRow("join 204") << "/variants" << 204 << "Error: ";
        QTest::newRow("category 204") << "/categories" << 204 << "Error: ";
        QTest::newRow("brand 201") << "/brands" << 201 << "Error: {}";
        QTest::newRow("barcode 204") << "/barcodes" << 204 << "Error deleting barcode";
        QTest::newRow("composite 204") << "/composite_products" << 204 << kOtherFailure;
        QTest::newRow("attribute 200") << "/attributes" << 200 << "";
        QTest::newRow("barcode 200") << "/barcodes" << 200 << "";
    }
    // Picks the bloc by path. The last branch takes every path not named above it, so a row for a
    // new path needs its own branch or it would send a composite DELETE.
    void deletesNeedExactly200()
    {
        QFETCH(QString, path);
        QFETCH(int, status);
        QFETCH(QString, line);
        CatalogueFixture f;
        ProductBloc products;
        AttributeBloc attributes;
        AttributeLineBloc lines;
        ProductVariantAttributeJoinBloc joins;
        CategoryBloc categories;
        BrandBloc brands;
        BarcodeBloc barcodes;
        // The answer is fixed even for the 200 rows, since g-1 was never added to the backend.
        f.backend()->setFault(path, DevBackend::statusFault(status, "{}"));
        BackendLogCapture log;
        const QString g = "g-1";
        if (path == "/attributes")
            awaitTask(attributes.deleteAttributeConveyan(std::make_shared<Attribute>(AttributeFields {.guid = g})));
        else if (path == "/attributelines")
            awaitTask(
                lines.deleteAttributeLineConveyan(std::make_shared<AttributeLine>(AttributeLineFields {.guid = g})));
        else if (path == "/variants")
            awaitTask(joins.deleteProductVariantAttributeJoinConveyan(
                std::make_shared<ProductVariantAttributeJoin>(ProductVariantAttributeJoinFields {.guid = g})));
        else if (path == "/categories")
            awaitTask(categories.deleteCategoryConveyan(std::make_shared<VCategory>(VCategoryFields {.guid = g})));
        else if (path == "/brands")
            awaitTask(brands.deleteBrandConveyan(std::make_shared<Brand>(BrandFields {.guid = g})));
        else if (path == "/barcodes")
            awaitTask(barcodes.deleteBarcodeConveyan(std::make_shared<Barcode>(BarcodeFields {.guid = g})));
        else
            awaitTask(products.deleteCompositeConveyan(std::make_shared<Composite>(CompositeFields {.guid = g})));
        const auto sent = f.backend().last(path);
        QCOMPARE(sent.request.method, QByteArray("DELETE"));
        QCOMPARE(sent.form, TextPairs({{"guid", g}}));
        // One log line comes with every answer and a failure adds a second. "attribute 200" gives
        // 1; "brand 201" gives 2, the last starting with "Error: {}".
        QCOMPARE(log.lines().size(), line.isEmpty() ? 1 : 2);
        if (!line.isEmpty())
            QVERIFY(log.lines().last().startsWith(line));
    }

    // A removal whose DELETE the backend applied but whose answer was lost: the upload pass sends it
    // again, the backend no longer knows the record (404), and that is the end of it, not a DELETE
    // sent again at every pass.
    void aDeleteAnswered404IsDone_data()
    {
        QTest::addColumn<QString>("path");
        QTest::newRow("barcode") << "/barcodes";
        QTest::newRow("composite row") << "/composite_products";
    }
    // Goes through three stages: a DELETE whose reply is lost, an upload pass that repeats it and
    // meets the 404, and a second pass that must send nothing.
    void aDeleteAnswered404IsDone()
    {
        QFETCH(QString, path);
        CatalogueFixture f;
        ServiceRegistry services;
        services.add<ProductBloc>();
        services.add<BarcodeBloc>();
        // service<T>() below finds its blocs through the current registry, so this has to come
        // before the first removal.
        ServiceRegistry::setCurrent(&services);
        const auto created = QDateTime::currentDateTime().addDays(-1);
        std::shared_ptr<StoreObject> record;
        QString uploader;
        if (path == "/barcodes") {
            f.backend()->addRecord(
                path, {{"guid", "row-1"}, {"cguid", "c-1"}, {"sguid", "s-1"}, {"pguid", "p-1"}, {"barcode", "600123"}});
            auto barcode = std::make_shared<Barcode>(BarcodeFields {.guid = "row-1",
                .cguid = "c-1",
                .sguid = "s-1",
                .productGuid = "p-1",
                .barcode = "600123",
                .createdAt = created});
            barcode->isUploaded = barcode->isSynced = true;
            f.box("barcodeBox")->add(barcode);
            // Unlike dropConnection, this fault lets the backend carry out the request, which the
            // empty record list checked further down confirms.
            f.backend()->setFault(path, DevBackend::fault(DevBackend::FaultKind::loseReply));
            awaitTask(service<BarcodeBloc>().removeBarcode(barcode));
            // Without an answer the barcode has to stay in its box with isUploaded lowered; if it
            // were dropped here, nothing would be left to repeat the DELETE from.
            QVERIFY(barcode->isInBox() && !barcode->isUploaded);
            record = barcode;
            uploader = "uploadBarcodeDeletions";
        } else {
            f.backend()->addRecord(
                path, {{"guid", "row-1"}, {"main_product_id", "p-1"}, {"product_id", "p-2"}, {"qty", 1}, {"live", 1}});
            auto row = std::make_shared<Composite>(CompositeFields {.guid = "row-1",
                .parentGuid = "p-1",
                .qty = 1.0,
                .productGuid = "p-2",
                .live = "1",
                .createdAt = created});
            row->isUploaded = row->isSynced = true;
            f.box("compositeBox")->add(row);
            // A composite row is soft-deleted and saved before its DELETE is sent, so the removal
            // is on record locally whatever the answer.
            row->deletedAt = QDateTime::currentDateTime();
            row->live = "0";
            row->save();
            f.backend()->setFault(path, DevBackend::fault(DevBackend::FaultKind::loseReply));
            QVERIFY(!awaitTask(service<ProductBloc>().deleteCompositeSync(row)));
            QVERIFY(!row->isUploaded);
            record = row;
            uploader = "uploadCompositeDeletions";
        }
        QVERIFY(f.backend()->records(path).empty());
        // With the fault gone, the repeated DELETE gets the backend's own answer for a guid it no
        // longer holds.
        f.backend()->clearFaults();

        CloudSyncUtility pass;
        DetachedScreenContext context;
        awaitTask(pass.runUploaders({uploader}, context));
        QCOMPARE(f.lastMethod(path), QByteArray("DELETE"));
        // The two kinds finish differently: a composite row stays in its box, soft-deleted and
        // marked uploaded, while a barcode leaves its box.
        if (auto row = std::dynamic_pointer_cast<Composite>(record))
            QVERIFY(row->isUploaded);
        else
            QVERIFY(!record->isInBox());

        f.backend()->clearRequests();
        awaitTask(pass.runUploaders({uploader}, context));
        QVERIFY(f.backend()->requestsTo(path).isEmpty());
        // The registry is a local of this test, so the global pointer to it must be cleared before
        // it goes out of scope.
        ServiceRegistry::setCurrent(nullptr);
    }

    // The guid is all a DELETE form carries, so without one the request would name no record. Both
    // blocs that can delete a join must throw before sending.
    void deleteOfARecordWithoutGuidSendsNothing()
    {
        CatalogueFixture f;
        ProductVariantAttributeJoinBloc joins;
        VariantBloc variants;
        auto join = std::make_shared<ProductVariantAttributeJoin>();
        QVERIFY_THROWS_EXCEPTION(
            std::invalid_argument, awaitTask(joins.deleteProductVariantAttributeJoinConveyan(join)));
        QVERIFY_THROWS_EXCEPTION(std::invalid_argument, awaitTask(variants.deleteVariantJoinConveyan(join)));
        QVERIFY(f.backend()->requests().isEmpty());
    }

    // Follows one barcode from creation through a refused POST, a successful retry and a later
    // change of code, checking which keys the form gains on the way.
    void barcodeFormAndRetry()
    {
        CatalogueFixture f;
        BarcodeBloc bloc;
        auto barcode = awaitTask(bloc.createBarcode(QString()));
        // Company and site are filled in by createBarcode from the signed-in records; the caller
        // passes only the product guid, null here.
        QCOMPARE(*barcode->cguid, QString("c-1"));
        QCOMPARE(*barcode->sguid, QString("s-1"));

        // Never typed: no "barcode"; no product: an empty "pguid"; new: no "created_at".
        f.backend()->setFault("/barcodes", DevBackend::statusFault(409));
        BackendLogCapture log;
        awaitTask(bloc.insertBarcodeConveyan(barcode));
        QCOMPARE(keysOf(f.lastForm("/barcodes")), QStringList({"guid", "cguid", "sguid", "pguid"}));
        QCOMPARE(valueOf(f.lastForm("/barcodes"), "pguid"), QString(""));
        QVERIFY(log.contains("Error inserting barcode in db"));
        QVERIFY(!barcode->isUploaded && !barcode->createdAt.isValid());

        f.backend()->clearFaults();
        // Typing a code and clearing it again is not the same as never typing one: the form now
        // has "barcode" with an empty value, where the first POST left the key out.
        awaitTask(bloc.updateBarcode(barcode, "600123"));
        awaitTask(bloc.updateBarcode(barcode, ""));
        awaitTask(bloc.insertBarcodeConveyan(barcode));
        QCOMPARE(valueOf(f.lastForm("/barcodes"), "barcode"), QString(""));
        QVERIFY(barcode->isUploaded && barcode->isSynced);
        const QDateTime created = barcode->createdAt;

        awaitTask(bloc.updateBarcode(barcode, "600999"));
        // An edit lowers both flags, which makes the barcode due for upload again, and the lookup
        // follows at once: 600999 finds it and 600123 no longer does.
        QVERIFY(!barcode->isSynced && !barcode->isUploaded);
        QCOMPARE(bloc.barcodeByCode("600999"), barcode);
        QVERIFY(!bloc.barcodeByCode("600123"));
        awaitTask(bloc.updateBarcodeConveyan(barcode));
        // Once a POST has set createdAt, later forms carry it, down to the millisecond.
        QCOMPARE(valueOf(f.lastForm("/barcodes"), "created_at"), created.toString("yyyy-MM-dd HH:mm:ss.zzz"));
        QCOMPARE(barcode->createdAt, created);
    }

    // The fixture is built with false, and createBarcode then finds no current record. It must
    // throw before storing anything, so that no barcode without an owner stays in the box.
    void barcodeNeedsSignedInCompanyAndSite()
    {
        CatalogueFixture f(false);
        BarcodeBloc bloc;
        QVERIFY_THROWS_EXCEPTION(NoCurrentRecord, awaitTask(bloc.createBarcode("p")));
        QCOMPARE(f.box("barcodeBox")->length(), 0);
    }

    // Unlike the record writes, an image upload has no local flag to carry its result, so the
    // returned bool is the caller's only answer: true on success, false for both a 500 and a lost
    // connection.
    void imageUploadReportsItsOutcome()
    {
        CatalogueFixture f;
        VImageBloc bloc;
        // The hex escape ends at the "j" because that is not a hex digit; a letter from a to f
        // there would be read as part of the byte.
        QVERIFY(awaitTask(bloc.insertVImageConveyan("site-9", "c-1", "Site", QByteArray("\xff\xd8jpeg"))));
        const auto sent = f.backend().last("/images");
        QCOMPARE(sent.parts.size(), 4);
        QCOMPARE(sent.parts[0].name, QString("guid"));
        QCOMPARE(sent.parts[2].bytes, QByteArray("Site"));
        QCOMPARE(sent.parts[3].name, QString("image"));
        // The file name starts with "User-" although the type passed in is "Site"; only the guid
        // part follows the arguments.
        QCOMPARE(sent.parts[3].fileName, QString("User-site-9"));
        QCOMPARE(sent.parts[3].contentType, QByteArray("image/jpeg"));

        f.backend()->setFault("/images", DevBackend::statusFault(500));
        QVERIFY(!awaitTask(bloc.insertVImageConveyan("p", "c", "Product", {})));

        f.backend()->setFault("/images", DevBackend::fault(DevBackend::FaultKind::dropConnection));
        BackendLogCapture log("tuvane.blocs");
        QVERIFY(!awaitTask(bloc.insertVImageConveyan("p", "c", "Product", {})));
        QVERIFY(log.anyContains("Error uploading data: "));
    }
};

// Starts the tests with a QCoreApplication, so there is an event loop but no need for a display.
// The moc include after it is required because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestCatalogueWriteThrough)
#include "test_catalogue_write_through.moc"
