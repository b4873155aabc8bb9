/*
 * Checks what saving, cancelling and deleting a product does to the local boxes and to the
 * requests a development backend records. Each test declares the fixture first and the services
 * second, so the services work on the fixture's store and are gone before it. Products go straight
 * into their box, variants, composite rows and barcodes through the services, and then
 * ProductSaver runs. The outcome is read from the order of the recorded requests and from the
 * flags on the shared objects: createdAt for a record the backend knows, isSynced and isUploaded
 * for what is still to be sent, live and deletedAt for a soft delete.
 */
#include "../catalogue/catalogue_fixture.h"
#include "blocs/attribute_bloc.h"
#include "blocs/attribute_line_bloc.h"
#include "blocs/barcode_bloc.h"
#include "blocs/product_bloc.h"
#include "blocs/product_variant_attribute_join_bloc.h"
#include "blocs/screen_context.h"
#include "blocs/variant_bloc.h"
#include "flows/products/product_saver.h"
#include "store/box.h"
#include "sync/sync_rows.h"

#include <QtTest>

namespace {

// The real catalogue services on the fixture's store, and a saver over them.
struct Services
{
    ProductBloc products;
    AttributeBloc attributes;
    AttributeLineBloc lines;
    ProductVariantAttributeJoinBloc joins;
    BarcodeBloc barcodes;
    VariantBloc variants;
    // The saver is handed five services. VariantBloc is not among them: the tests call it directly
    // to create and list variants.
    CatalogueServices all() { return {products, attributes, lines, joins, barcodes}; }
};

// Fills in the company and the live mark just where the test left them unset, so an explicit value
// survives. The product goes into the box without any service, which sends no request and leaves
// createdAt and the sync flags as the test set them.
std::shared_ptr<Product> addProduct(CatalogueFixture& f, ProductFields fields)
{
    if (!fields.cguid)
        fields.cguid = "c-1";
    if (!fields.live)
        fields.live = "1";
    auto product = std::make_shared<Product>(std::move(fields));
    f.box("productBox")->add(product);
    return product;
}

// Lists the requests in the order the backend got them, as method and path. The query is cut at
// the question mark, so "PATCH /products?guid=tea" would be listed as "PATCH /products", and a
// test can compare whole sequences without the guids.
QStringList targets(CatalogueFixture& f)
{
    QStringList out;
    for (const auto& request : f.backend()->requests())
        out << QString::fromLatin1(request.request.method + ' ')
                + QString::fromLatin1(request.request.target).section('?', 0, 0);
    return out;
}

// Looks for a record by its guid among what the backend holds under the path. The type check comes
// before as_string(), which throws on a value that is not a string.
bool backendHas(CatalogueFixture& f, const QString& path, const QString& guid)
{
    for (const auto& record : f.backend()->records(path)) {
        if (const auto* g = record.if_contains("guid");
            g && g->is_string() && QString::fromStdString(std::string(g->as_string())) == guid)
            return true;
    }
    return false;
}

// Awaits one whole save and gathers the titles of the failures it reports; without a list they are
// dropped. The short wait afterwards turns the event loop, without which the checks on leftovers
// would run before the clean-up.
void runSave(Services& s, std::shared_ptr<Product> product, QStringList* failures = nullptr)
{
    ProductSaver saver(s.all());
    awaitTask(saver.upsertProduct(product, [failures](const QString& title, const QString&) {
        if (failures)
            *failures << title;
    }));
    // The clean-up runs on after the save.
    QTest::qWait(20);
}

} // namespace

class TestProductSave : public QObject
{
    Q_OBJECT

private slots:
    void formCheckAndDuplicateBarcodes();
    void standardProductSavedAndReadBack();
    void compositeSavedWithItsRows();
    void variantProductSavedInOrder();
    void unchangedProductSendsOnlyBarcodes();
    void optionRejectedByBackendStaysUnsynced();
    void offlineSaveCleansOtherTypesLeftovers();
    void onlineSaveCleansNeverUploadedLeftoversToo();
    void variantNamesRebuiltFromLiveJoinsOnly();
    void cancelRemovesWhatANewProductLeft();
    void deleteSoftDeletesVariantsThenParent();
    void removedBarcodeIsRetriedNotHardDeleted();
    void trimmedBarcodeFoundByScan();
};

void TestProductSave::formCheckAndDuplicateBarcodes()
{
    CatalogueFixture f;
    Services s;
    struct Case
    {
        // A standard product, type 1, needs a name, an SKU, a cost and a selling price: taking any
        // one of the first three away makes it invalid here. Types 2 and 3 pass with neither
        // price.
        ProductFields fields;
        bool valid;
    };
    const Case cases[] {
        {{.name = "Tea", .sku = "T", .cost = 1.0, .sell = 2.0, .type = 1}, true},
        {{.name = "Tea", .sku = "T", .sell = 2.0, .type = 1}, false},
        {{.name = "Tea", .sku = "", .cost = 1.0, .sell = 2.0, .type = 1}, false},
        {{.name = "", .sku = "T", .cost = 1.0, .sell = 2.0, .type = 1}, false},
        {{.name = "Box", .sku = "B", .type = 2}, true},
        {{.name = "Shirt", .sku = "S", .type = 3}, true},
    };
    for (const Case& c : cases)
        QCOMPARE(ProductSaver::validateForm(Product(c.fields)), c.valid);

    auto tea = addProduct(f, {.guid = "tea", .name = "Tea", .type = 1});
    auto other = addProduct(f, {.guid = "other", .name = "Other", .type = 1});
    ProductSaver saver(s.all());
    // The third pair gives "tea" the code 222, which "other" already holds. The saver's check
    // still finds nothing, since it compares the codes within one product.
    for (const auto& [guid, code] : {std::pair {"tea", "111"}, std::pair {"other", "222"}, std::pair {"tea", "222"}}) {
        auto barcode = awaitTask(s.barcodes.createBarcode(guid));
        awaitTask(s.barcodes.updateBarcode(barcode, code));
    }
    QCOMPARE(saver.duplicateBarcode(*tea), std::nullopt);
    // Now "tea" holds 111 twice, and the check names that code. For "other", with its single 222,
    // the answer stays empty.
    auto again = awaitTask(s.barcodes.createBarcode("tea"));
    awaitTask(s.barcodes.updateBarcode(again, "111"));
    QCOMPARE(saver.duplicateBarcode(*tea), std::optional<QString>("111"));
    QCOMPARE(saver.duplicateBarcode(*other), std::nullopt);
}

void TestProductSave::standardProductSavedAndReadBack()
{
    CatalogueFixture f;
    Services s;
    // The prices agree with each other: 10.00 plus 50% markup is 15.00, and 15% tax on that gives
    // 17.25, the figure expected in the form that is sent.
    auto tea = addProduct(f,
        {.guid = "tea",
            .name = "Tea",
            .sku = "T-1",
            .cost = 10.0,
            .sell = 17.25,
            .markup = 50.0,
            .vat = 15.0,
            .type = 1});
    auto barcode = awaitTask(s.barcodes.createBarcode("tea"));
    awaitTask(s.barcodes.updateBarcode(barcode, "6001"));
    QStringList failures;
    runSave(s, tea, &failures);

    QVERIFY(failures.isEmpty());
    // The pending barcode goes out before the product. Both are new, so both are POSTs.
    QCOMPARE(targets(f), (QStringList {"POST /barcodes", "POST /products"}));
    QVERIFY(tea->isSynced && tea->isUploaded && tea->createdAt.isValid());
    QVERIFY(barcode->isSynced);
    QVERIFY(backendHas(f, "/products", "tea"));
    QCOMPARE(valueOf(f.lastForm("/products"), "sell"), QStringLiteral("17.25"));
    QCOMPARE(valueOf(f.lastForm("/products"), "sku"), QStringLiteral("T-1"));

    // A change afterwards goes as an update.
    tea->sell = 20.0;
    // The mark has to be cleared by hand, because a product still marked as synced causes no
    // product request. As createdAt was set by the first save, the second one sends a PATCH.
    tea->isSynced = false;
    tea->save();
    f.backend()->clearRequests();
    runSave(s, tea);
    QCOMPARE(targets(f), (QStringList {"PATCH /products"}));
}

void TestProductSave::compositeSavedWithItsRows()
{
    CatalogueFixture f;
    Services s;
    auto a = addProduct(f, {.guid = "a", .name = "A", .cost = 4.0, .sell = 6.9, .type = 1});
    auto b = addProduct(f, {.guid = "b", .name = "B", .cost = 6.0, .sell = 11.5, .type = 1});
    auto box = addProduct(f, {.guid = "box", .name = "Box", .sku = "BX", .type = 2});
    awaitTask(s.products.createComposite(box, a));
    awaitTask(s.products.createComposite(box, b));
    // A composite cannot hold itself.
    awaitTask(s.products.createComposite(box, box));
    // Three calls were made, but the one that would put the box into itself adds no row.
    QCOMPARE(s.products.compositeRows(*box).size(), std::size_t(2));

    runSave(s, box);
    // The parent goes first and its two rows after it. The components are not sent along, though
    // they were never uploaded either.
    QCOMPARE(targets(f), (QStringList {"POST /products", "POST /composite_products", "POST /composite_products"}));
    for (const auto& row : s.products.compositeRows(*box))
        QVERIFY(row->isUploaded);
}

void TestProductSave::variantProductSavedInOrder()
{
    CatalogueFixture f;
    Services s;
    auto shirt = addProduct(f,
        {.guid = "shirt",
            .name = "Shirt",
            .sku = "SH",
            .cost = 10.0,
            .sell = 17.25,
            .markup = 50.0,
            .vat = 15.0,
            .type = 3});
    // "0" says the variant names were not edited by hand, so the save may rebuild them from the
    // options. With "1" they would be kept as typed.
    shirt->printLabel = "0";
    // 3 attributes of 10 options each: 1,000 variants.
    for (int a = 0; a < 3; ++a) {
        auto attribute = std::make_shared<Attribute>(AttributeFields {
            .guid = QString("att-%1").arg(a), .cguid = "c-1", .name = QString("A%1").arg(a), .live = "1"});
        f.box("attributeBox")->add(attribute);
        for (int o = 0; o < 10; ++o) {
            f.box("attributeLineBox")
                ->add(std::make_shared<AttributeLine>(AttributeLineFields {.guid = QString("l-%1-%2").arg(a).arg(o),
                    .cguid = "c-1",
                    .name = QString("O%1%2").arg(a).arg(o),
                    .live = "1",
                    .attributeGuid = attribute->guid}));
        }
        // A fresh spy for each attribute: creating the combinations must give one change notice
        // per call, even when the last call takes the variants from 100 to 1,000.
        QSignalSpy changed(&s.variants, &Bloc::changed);
        awaitTask(s.variants.createVariantsFromExistingAttribute(shirt, attribute));
        QCOMPARE(changed.count(), 1);
    }
    // 10 x 10 x 10 options make 1,000 variants, and each variant has one join per attribute, which
    // makes 3,000 joins.
    QCOMPARE(s.variants.children(*shirt).size(), std::size_t(1000));
    QCOMPARE(f.box("productVariantAttributeJoinBox")->length(), 3000);

    // The save announces itself once, not once per record it sends.
    QSignalSpy productNotices(&s.products, &Bloc::changed);
    runSave(s, shirt);
    QCOMPARE(productNotices.count(), 1);
    const QStringList sent = targets(f);
    // The parent and its 1,000 variants share the same path, hence 1,001. The first request must
    // be a product, and the last of them must precede the first attribute.
    QCOMPARE(sent.count("POST /products"), 1001);
    QCOMPARE(sent.first(), QStringLiteral("POST /products"));
    QCOMPARE(sent.count("POST /attributes"), 3);
    QCOMPARE(sent.count("POST /attributelines"), 30);
    QCOMPARE(sent.count("POST /variants"), 3000);
    // Parent, variants, attributes, options, joins.
    QVERIFY(sent.lastIndexOf("POST /products") < sent.indexOf("POST /attributes"));
    QVERIFY(sent.lastIndexOf("POST /attributelines") < sent.indexOf("POST /variants"));
    // Names follow the options.
    const auto first = s.variants.children(*shirt).front();
    // The first variant combines option 0 of each of the three attributes, joined to the parent's
    // name in the order the attributes were added.
    QCOMPARE(first->name, QStringLiteral("Shirt / O00 / O10 / O20"));
    QVERIFY(first->isSynced && shirt->isSynced);
}

void TestProductSave::unchangedProductSendsOnlyBarcodes()
{
    CatalogueFixture f;
    Services s;
    auto tea = addProduct(f, {.guid = "tea", .name = "Tea", .sku = "T", .cost = 1.0, .sell = 2.0, .type = 1});
    // Both flags and createdAt together describe a product that is already at the backend with
    // nothing left to send.
    tea->isSynced = tea->isUploaded = true;
    tea->createdAt = QDateTime::currentDateTime();
    tea->save();
    // A type 4 product is a variant. Under a standard parent it is a leftover that a save with a
    // product request would clean away.
    auto stray = addProduct(f, {.guid = "stray", .parent = "tea", .type = 4});
    // This barcode belongs to another product, yet saving "tea" sends it: the save takes the
    // pending barcodes along whatever product they are for.
    auto barcode = awaitTask(s.barcodes.createBarcode("other"));
    awaitTask(s.barcodes.updateBarcode(barcode, "9"));
    runSave(s, tea);
    QCOMPARE(targets(f), (QStringList {"POST /barcodes"}));
    // No clean-up for a product that needed no request.
    QVERIFY(stray->isInBox());
}

void TestProductSave::optionRejectedByBackendStaysUnsynced()
{
    CatalogueFixture f;
    Services s;
    auto shirt = addProduct(f, {.guid = "shirt", .name = "Shirt", .sku = "S", .type = 3});
    shirt->printLabel = "1";
    shirt->createdAt = QDateTime::currentDateTime();
    shirt->save();
    auto option = std::make_shared<AttributeLine>(
        AttributeLineFields {.guid = "l-1", .cguid = "c-1", .name = "Large", .live = "1", .attributeGuid = "a"});
    // With createdAt set the option counts as known to the backend, so it goes as a PATCH. Its
    // attribute is neither in the box nor tied to the shirt, and it is sent all the same.
    option->createdAt = QDateTime::currentDateTime();
    f.box("attributeLineBox")->add(option);
    // The backend answers the option with status 422. The request is made, but a refused option
    // must keep its unsynced mark so that it can be sent again.
    f.backend()->setFault("/attributelines", DevBackend::statusFault(422));
    runSave(s, shirt);
    QVERIFY(targets(f).contains("PATCH /attributelines"));
    QVERIFY(!option->isSynced);
}

void TestProductSave::offlineSaveCleansOtherTypesLeftovers()
{
    CatalogueFixture f;
    Services s;
    auto p = addProduct(f, {.guid = "p", .name = "Shirt", .sku = "S", .cost = 1.0, .sell = 2.0, .type = 3, .qty = 5.0});
    awaitTask(s.variants.createVariantFromAttribute(p));
    auto comp = addProduct(f, {.guid = "c", .name = "C", .cost = 1.0, .sell = 1.0, .type = 1});
    awaitTask(s.products.createComposite(p, comp));
    // The connection drops on the product request, so the save cannot reach the backend, while the
    // clean-up of what this type does not use still has to happen locally.
    f.backend()->setFault("/products", DevBackend::fault(DevBackend::FaultKind::dropConnection));
    runSave(s, p);
    QVERIFY(!p->isSynced);
    // Variants stay (its type's own), composite rows go; the unused fields are cleared and marked.
    QCOMPARE(s.variants.children(*p).size(), std::size_t(1));
    QVERIFY(s.products.compositeRows(*p).empty());
    QVERIFY(!p->cost && !p->sell && !p->qty && !p->markup);
    QVERIFY(!p->isUploaded);
    // The next start's clean-up keeps the parent, so its variants keep their parent.
    DetachedScreenContext context;
    awaitTask(syncTables().cleanUp(QStringLiteral("cleanProducts"))->run(context));
    QVERIFY(p->isInBox());
    QCOMPARE(s.variants.children(*p).size(), std::size_t(1));
}

void TestProductSave::onlineSaveCleansNeverUploadedLeftoversToo()
{
    CatalogueFixture f;
    Services s;
    auto p = addProduct(f, {.guid = "p", .name = "Tea", .sku = "T", .cost = 1.0, .sell = 2.0, .type = 3});
    awaitTask(s.variants.createVariantFromAttribute(p));
    // The product turns from one with variants into a standard one while its variant was never
    // uploaded. The save must remove that variant and its join, and keep the prices, which a
    // standard product does use.
    p->type = 1;
    p->save();
    runSave(s, p);
    QVERIFY(p->isSynced);
    QVERIFY(s.variants.children(*p).empty());
    QCOMPARE(f.box("productVariantAttributeJoinBox")->length(), 0);
    // Its own prices stay.
    QCOMPARE(*p->cost, 1.0);
}

void TestProductSave::variantNamesRebuiltFromLiveJoinsOnly()
{
    CatalogueFixture f;
    Services s;
    auto p = addProduct(f, {.guid = "p", .name = "Shirt", .sku = "S", .type = 3});
    // Two calls add two attributes with one option each. One option times one option is still a
    // single variant, now with two joins.
    awaitTask(s.variants.createVariantFromAttribute(p));
    awaitTask(s.variants.createVariantFromAttribute(p));
    auto child = s.variants.children(*p).front();
    auto joins = s.variants.liveJoins(*child);
    QCOMPARE(joins.size(), std::size_t(2));
    // A soft-deleted join stays in its box with live "0" and a deletion time. The rebuilt name
    // must leave its option out, so one option follows "Shirt" instead of two.
    joins[1]->live = "0";
    joins[1]->deletedAt = QDateTime::currentDateTime();
    joins[1]->save();
    // No names-edited mark at all counts as "not edited".
    p->printLabel.reset();
    p->save();
    runSave(s, p);
    QCOMPARE(child->name, QStringLiteral("Shirt / New Attribute Line"));

    child->name = "Typed";
    p->printLabel = "1";
    // Without clearing the mark the second save would have no product request to make, and the
    // typed name would not be put to the test.
    p->isSynced = false;
    p->save();
    runSave(s, p);
    QCOMPARE(child->name, QStringLiteral("Typed"));
}

void TestProductSave::cancelRemovesWhatANewProductLeft()
{
    CatalogueFixture f;
    Services s;
    auto p = addProduct(f, {.guid = "p", .name = "Shirt", .type = 3});
    awaitTask(s.variants.createVariantFromAttribute(p));
    auto comp = addProduct(f, {.guid = "c", .name = "C", .type = 1});
    awaitTask(s.products.createComposite(p, comp));
    awaitTask(s.barcodes.createBarcode("p"));
    ProductSaver saver(s.all());
    awaitTask(saver.discardChanges(p));
    QVERIFY(!p->isInBox());
    QCOMPARE(f.box("productVariantAttributeJoinBox")->length(), 0);
    QCOMPARE(f.box("compositeBox")->length(), 0);
    QCOMPARE(f.box("barcodeBox")->length(), 0);
    // One product is left, the component "c": discarding the new product takes its variant, joins,
    // composite row and barcode, but not a product that it merely contained.
    QCOMPARE(f.box("productBox")->length(), 1);

    // An existing product keeps everything but its never-uploaded barcodes.
    auto known = addProduct(f, {.guid = "k", .name = "Known", .type = 3});
    // createdAt is what tells an existing product from a new one here, and so decides between
    // dropping its barcodes and dropping the product as a whole.
    known->createdAt = QDateTime::currentDateTime();
    known->save();
    awaitTask(s.variants.createVariantFromAttribute(known));
    awaitTask(s.barcodes.createBarcode("k"));
    awaitTask(saver.discardChanges(known));
    QVERIFY(known->isInBox());
    QCOMPARE(s.variants.children(*known).size(), std::size_t(1));
    QCOMPARE(f.box("barcodeBox")->length(), 0);
    // Neither of the two discards may talk to the backend.
    QVERIFY(f.backend()->requests().isEmpty());
}

void TestProductSave::deleteSoftDeletesVariantsThenParent()
{
    CatalogueFixture f;
    Services s;
    auto p = addProduct(f, {.guid = "p", .name = "Shirt", .sku = "S", .type = 3});
    awaitTask(s.variants.createVariantFromAttribute(p));
    awaitTask(s.variants.createVariantFromAttribute(p));
    p->createdAt = QDateTime::currentDateTime();
    p->save();
    ProductSaver saver(s.all());
    awaitTask(saver.deleteProduct(p));
    // Two attributes with one option each gave one variant, so there is one DELETE for it and one
    // for the parent.
    QCOMPARE(targets(f), (QStringList {"DELETE /products", "DELETE /products"}));
    QVERIFY(p->deletedAt.isValid() && p->live == "0" && p->isInBox());
    for (const auto& child : s.products.variantChildren(*p))
        QVERIFY(child->deletedAt.isValid() && child->live == "0");
}

void TestProductSave::removedBarcodeIsRetriedNotHardDeleted()
{
    CatalogueFixture f;
    Services s;
    auto fresh = awaitTask(s.barcodes.createBarcode("tea"));
    awaitTask(s.barcodes.removeBarcode(fresh));
    // Never sent: gone at once, no DELETE.
    QVERIFY(!fresh->isInBox());
    QVERIFY(f.backend()->requests().isEmpty());

    auto known = awaitTask(s.barcodes.createBarcode("tea"));
    awaitTask(s.barcodes.updateBarcode(known, "6001"));
    // Sends the barcode and sets createdAt. From here on, removing it has to reach the backend.
    awaitTask(s.barcodes.insertBarcodeConveyan(known));
    QVERIFY(known->createdAt.isValid());
    f.backend()->setFault("/barcodes", DevBackend::fault(DevBackend::FaultKind::dropConnection));
    awaitTask(s.barcodes.removeBarcode(known));
    QVERIFY(known->isInBox());
    // The delete could not be sent, so the record stays in the box, marked deleted and not
    // uploaded, for a later pass to retry. A lookup by its code no longer finds it in the
    // meantime.
    QVERIFY(known->deletedAt.isValid() && !known->isUploaded);
    QCOMPARE(s.barcodes.barcodeByCode("6001"), nullptr);
    // The retry of the upload pass.
    f.backend()->clearFaults();
    awaitTask(s.barcodes.deleteBarcodeSync(known));
    QVERIFY(!known->isInBox());
}

void TestProductSave::trimmedBarcodeFoundByScan()
{
    CatalogueFixture f;
    Services s;
    auto barcode = awaitTask(s.barcodes.createBarcode("tea"));
    awaitTask(s.barcodes.updateBarcode(barcode, " 6001234 "));
    // The spaces are removed when the code is stored, so a scanner's plain digits match it
    // exactly.
    QCOMPARE(barcode->barcode, QStringLiteral("6001234"));
    QCOMPARE(s.barcodes.barcodeByCode("6001234"), barcode);
}

// None of these tests needs a widget, so the main function runs without a GUI application. The moc
// output is included below because the Q_OBJECT class is declared in this source file.
QTEST_GUILESS_MAIN(TestProductSave)
#include "test_product_save.moc"
