/*
 * Runs the catalogue services (products, composites, categories, brands, attributes, barcodes, tax
 * types) against record boxes and checks what a call returns as well as what it leaves on the
 * stored records. Tests that touch boxes build a CatalogueFixture first and the services after it,
 * then run each returned task to its end with awaitTask before checking. Records are shared
 * pointers, so many checks look at the very object that was put in the box. The flags isSynced and
 * isUploaded come up throughout: tests often set them to true beforehand, so that a service
 * clearing them can be seen.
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
#include "blocs/tax_type_bloc.h"
#include "blocs/tax_types_data.h"
#include "catalogue_fixture.h"
#include "config/flavor.h"
#include "platform/analytics.h"
#include "support/fake_platform.h"

#include <QRegularExpression>
#include <QSignalSpy>
#include <QUuid>
#include <QtTest>
#include <map>
#include <set>

namespace {

// The guid argument replaces whatever guid the field set carries, so callers name only the other
// fields. The record exists in memory alone until a test adds it to a box, and deleteProduct is
// even handed such an unboxed copy.
std::shared_ptr<Product> product(const QString& guid, ProductFields fields = {})
{
    fields.guid = guid;
    return std::make_shared<Product>(std::move(fields));
}

} // namespace

class TestCatalogueServices : public QObject
{
    Q_OBJECT

private slots:
    // QtTest runs this once before the first test function, so the flavor set here holds for all
    // of them.
    void initTestCase() { setActiveFlavor(Flavor::production); }

    // Both ways of creating give a new record: the create-or-retrieve call does not hand back the
    // blank product that the first call just made.
    void createProductIsBlankAndScoped()
    {
        CatalogueFixture f;
        ProductBloc bloc;
        QSignalSpy changed(&bloc, &Bloc::changed);
        auto a = awaitTask(bloc.createProduct());
        auto b = awaitTask(bloc.createOrRetrieveProduct());
        QVERIFY(a->guid != b->guid);
        // With ids drawn from 0 to 99, two products can share one, so the check for distinct
        // records compares guids instead.
        QVERIFY(*a->id >= 0 && *a->id < 100);
        QCOMPARE(*a->cguid, QString("c-1"));
        QCOMPARE(*a->live, QString("1"));
        QCOMPARE(*a->type, 1);
        QCOMPARE(*a->isPhysical, 1);
        QCOMPARE(*a->vat, 0.0);
        // A new product has no name and no createdAt, and both flags are down. In the sync tests
        // createdAt becomes valid once an upload has succeeded, so it must not be filled in here.
        QVERIFY(!a->name && !a->createdAt.isValid() && a->updatedAt.isValid() && !a->isSynced && !a->isUploaded);
        // One signal for each of the two creations so far; a listener redraws once per product.
        QCOMPARE(changed.count(), 2);

        // An empty company guid falls back to "0000", while being signed out makes the creation
        // throw. The throw stores nothing: the three products in the box are a, b and the one
        // scoped to "0000".
        currentCompany()->guid = QString();
        QCOMPARE(*awaitTask(bloc.createProduct())->cguid, QString("0000"));
        currentCompany()->isSignedIn = false;
        QVERIFY_THROWS_EXCEPTION(NoCurrentRecord, awaitTask(bloc.createProduct()));
        QCOMPARE(f.box("productBox")->length(), 3);
    }

    // Tags are given by name and stored as joins by guid, so this covers a name that matches, a
    // name that matches nothing, and a name given twice for the same product.
    void updateProductJoinsTagsOnce()
    {
        CatalogueFixture f;
        ProductBloc bloc;
        f.box("productTagBox")->add(std::make_shared<ProductTag>(BrandFields {.guid = "t-red", .name = "Red"}));
        f.box("productTagBox")->add(std::make_shared<ProductTag>(BrandFields {.guid = "t-hot", .name = "Hot"}));
        auto tea = product("tea", {.live = "1"});
        auto coffee = product("coffee");
        // Raised so that the check further down can tell that the edit lowered them again.
        tea->isSynced = tea->isUploaded = true;
        f.box("productBox")->add(tea);
        f.box("productBox")->add(coffee);

        // Placed before the updates, since the message about the unknown tag is logged while the
        // first of them runs.
        BackendLogCapture log("tuvane.blocs");
        // "Red" and "Hot" are joined and "Cold", which has no tag, is only logged: the update goes
        // on to "Hot" after it. The second call adds no second join for "Red" and does not drop
        // "Hot" for being absent from the list, so tea ends with two joins and coffee with one.
        awaitTask(bloc.updateProduct(tea, {.brand = "br-1", .productTags = QStringList {"Red", "Cold", "Hot"}}));
        awaitTask(bloc.updateProduct(tea, {.productTags = QStringList {"Red"}}));
        awaitTask(bloc.updateProduct(coffee, {.productTags = QStringList {"Red"}}));
        QVERIFY(log.anyContains("Error finding product tag for Cold: "));
        QCOMPARE(bloc.tagJoins(*tea).size(), std::size_t(2));
        QCOMPARE(bloc.tagJoins(*coffee).size(), std::size_t(1));
        // The join has already been sent by the time updateProduct is done, as a pair of guids and
        // not the tag's name; the last form is coffee's because that update ran last.
        QCOMPARE(f.lastForm("/product_tags"), TextPairs({{"product_guid", "coffee"}, {"tag_guid", "t-red"}}));
        QVERIFY(bloc.tagJoins(*coffee)[0]->isUploaded);
        QCOMPARE(*tea->brandGuid, QString("br-1"));
        QVERIFY(!tea->isSynced && !tea->isUploaded);

        // Removing "Red" leaves the join for "Hot". A second removal finds no such join and
        // throws, so callers can't take a repeated delete for a success.
        awaitTask(bloc.deleteProductTag(tea, "Red"));
        QCOMPARE(bloc.tagJoins(*tea).size(), std::size_t(1));
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, awaitTask(bloc.deleteProductTag(tea, "Red")));
    }

    void deleteProductFindsTheRecordNotAPosition()
    {
        CatalogueFixture f;
        ProductBloc bloc;
        auto a = product("a");
        auto b = product("b");
        f.box("productBox")->add(a);
        f.box("productBox")->add(b);
        f.box("productBox")->add(product("c"));
        // A download removes "a" between listing and acting: "b" moves to the first position.
        f.box("productBox")->delete_(*a->key());
        // The argument is a fresh object that shares only its guid with the stored record. If the
        // service went by a position noted earlier, 1 would now mean "c"; going by guid it removes
        // "b" and leaves "c" as the one record.
        awaitTask(bloc.deleteProduct(product("b")));
        QVERIFY(!bloc.productByGuid(QString("b")));
        QVERIFY(bloc.productByGuid(QString("c")));
        QCOMPARE(f.box("productBox")->length(), 1);
    }

    // Switching a parent off must reach its variants and nothing else that happens to name the
    // same parent.
    void childrenFollowTheirParent()
    {
        CatalogueFixture f;
        ProductBloc bloc;
        auto parent = product("p", {.name = "Shirt", .type = 3});
        f.box("productBox")->add(parent);
        for (const char* guid : {"c1", "c2"})
            f.box("productBox")->add(product(QString::fromLatin1(guid), {.live = "1", .parent = "p", .type = 4}));
        // Same parent but type 1: only type 4 counts as a variant child, so this one has to stay
        // live through the cascade.
        f.box("productBox")->add(product("other", {.live = "1", .parent = "p", .type = 1}));
        for (const auto& child : bloc.variantChildren(*parent))
            child->isSynced = child->isUploaded = true;
        // The cascade sets live to "0" and lowers both flags on each child, which leaves the
        // change waiting to be uploaded. The flags were raised just before so that this shows.
        awaitTask(bloc.cascadeInactiveToChildVariants(parent));
        const auto kids = bloc.variantChildren(*parent);
        QCOMPARE(kids.size(), std::size_t(2));
        for (const auto& kid : kids)
            QVERIFY(*kid->live == "0" && !kid->isSynced && !kid->isUploaded);
        QCOMPARE(*bloc.productByGuid(QString("other"))->live, QString("1"));
    }

    void productsByGuidAndChildrenByParentAfterARestart()
    {
        CatalogueFixture f;
        // A fixed seed gives the same catalogue on each run, so a failure can be repeated.
        QRandomGenerator random(75);
        std::map<QString, QString> names; // guid to name
        std::map<QString, std::set<QString>> variants; // parent guid to its type-4 children
        const auto add = [&](int i) {
            const QString guid = QStringLiteral("g-%1").arg(i);
            std::optional<QString> parent;
            // The first twenty products never get a parent, and parents are picked from g-0 to
            // g-19 only. Of the later ones about two in three get one, so a parent has many
            // children and the tree is one level deep.
            if (i >= 20 && random.bounded(3) != 0)
                parent = QStringLiteral("g-%1").arg(random.bounded(20));
            // About one in four of the products with a parent stays type 1. Those are left out of
            // the expected children, so a lookup that went by parent alone would return too many.
            const qint64 type = parent && random.bounded(4) != 0 ? 4 : 1;
            const QString name = QStringLiteral("Product %1").arg(i);
            f.box("productBox")->add(product(guid, {.name = name, .parent = parent, .type = type}));
            names[guid] = name;
            if (parent && type == 4)
                variants[*parent].insert(guid);
        };
        for (int i = 0; i < 400; ++i)
            add(i);
        // Read back from the file: the lookups come from the stored bytes, and a product written
        // since the start is among them too.
        f.restart();
        add(400);
        ProductBloc bloc;
        // The box holds g-0 to g-400, that is 401 products. The guids g-401 to g-419 are unknown
        // and must give no product and no children.
        for (int i = 0; i < 420; ++i) {
            const QString guid = QStringLiteral("g-%1").arg(i);
            const auto found = bloc.productByGuid(guid);
            QCOMPARE(bool(found), names.contains(guid));
            if (found)
                QCOMPARE(found->name.value_or(QString()), names[guid]);
            // A bare record with just a guid is enough to ask for children, so the question can
            // also be put for a parent that isn't stored.
            Product parent;
            parent.guid = guid;
            std::set<QString> children;
            for (const auto& child : bloc.variantChildren(parent))
                children.insert(child->guid.value_or(QString()));
            // Indexing the map makes an empty set for a guid without variants, which is the answer
            // expected for it.
            QCOMPARE(children, variants[guid]);
        }
    }

    // The SKU check against a plain scan of what the test holds, over random catalogues read back
    // from the file, while the lookup is made behind the screens and products are saved, added
    // and removed meanwhile: "taken" is right at every step, before, during and after the build.
    void skuTakenMatchesAPlainScanWhileTheLookupIsMade_data()
    {
        QTest::addColumn<int>("seed");
        QTest::addColumn<int>("products");
        // The seed also sets the size: 4000, 5000, 6000 and 7000 products. The row is named after
        // its seed, so a failing catalogue can be run again alone.
        for (int seed = 1; seed <= 4; ++seed)
            QTest::addRow("seed %d", seed) << seed << 3000 + 1000 * seed;
    }
    void skuTakenMatchesAPlainScanWhileTheLookupIsMade()
    {
        QFETCH(int, seed);
        QFETCH(int, products);
        // What the test believes is stored for one product, limited to the fields the SKU check
        // depends on. Each change to a record has to be made here too, or the plain scan and the
        // service would differ for no fault of the service.
        struct Held
        {
            std::optional<QString> sku;
            QString live;
            qint64 type = 1;
        };
        QRandomGenerator random {quint32(seed)};
        // One draw in sixty gives no SKU and one gives an empty SKU, two cases the check must keep
        // apart. The rest pick from half as many numbers as there are products: with 4000
        // products, 2000 SKUs, about two holders each, so an SKU often stays taken after one
        // holder lets go of it.
        const auto anySku = [&]() -> std::optional<QString> {
            const int pick = random.bounded(60);
            if (pick == 0)
                return std::nullopt;
            if (pick == 1)
                return QString();
            return QStringLiteral("SKU-%1").arg(random.bounded(products / 2));
        };
        // About one product in five is inactive and one in six is type 4; neither kind makes its
        // SKU taken, so the lookup has to filter on both.
        const auto anyLive = [&] { return random.bounded(5) == 0 ? QStringLiteral("0") : QStringLiteral("1"); };
        const auto anyType = [&]() -> qint64 { return random.bounded(6) == 0 ? 4 : 1 + random.bounded(3); };
        std::map<QString, Held> held;
        std::vector<QString> guids;
        CatalogueFixture f;
        {
            // The scope ends before the restart, so the test no longer holds the products it built
            // when the box is read back from the file.
            std::vector<std::shared_ptr<Record>> made;
            for (int i = 0; i < products; ++i) {
                const QString guid = QStringLiteral("p-%1").arg(i);
                const Held h {anySku(), anyLive(), anyType()};
                made.push_back(product(guid, {.live = h.live, .sku = h.sku, .type = h.type}));
                held[guid] = h;
                guids.push_back(guid);
            }
            f.box("productBox")->addAll(made);
        }
        f.restart();
        Box* box = f.box("productBox");
        ProductBloc bloc;
        // The rule in its simplest form: an SKU is taken when a live product other than self, and
        // not of type 4, has it. Without a self no guid is left out. A missing SKU equals nothing,
        // but an empty one equals an empty question, so two products without a number can still
        // differ here.
        const auto plainScan = [&](const QString& sku, const std::optional<QString>& self) {
            for (const auto& [guid, h] : held) {
                if (self != guid && h.type != 4 && h.live == QLatin1String("1") && h.sku == sku)
                    return true;
            }
            return false;
        };
        // Added in one write, in guid order: the keys run in the same order. Only the products a
        // step touches are built; the rest are read from their stored bytes.
        std::map<QString, BoxKey> keyOf;
        const QList<BoxKey> keys = box->keys();
        QCOMPARE(keys.size(), qsizetype(products));
        for (qsizetype i = 0; i < keys.size(); ++i)
            keyOf[guids[std::size_t(i)]] = keys[i];
        // Checks the pairing of keys and guids at its far end. If the keys ran in another order,
        // later steps would change one product and record the change for another.
        QCOMPARE(box->getAs<Product>(keys.back())->guid, std::optional<QString>(guids.back()));
        // Starts the build and lets the test carry on at once. From here on the service has to
        // answer correctly from whatever part of the lookup exists.
        bloc.seedLookupsBehind();
        int asked = 0;
        int added = products;
        // A turn now and then: the lookup's slices (a few thousand products each) are made over
        // most of the steps, and SKUs are asked before its first slice, between its slices and
        // once it is made.
        int askedWhileBeingMade = 0;
        for (int step = 0; step < 600; ++step) {
            // Out of 100 draws, 1 gives the event loop a turn, 21 change or remove a product, 6
            // add one and 72 ask about an SKU. Turns are kept rare so that many questions fall
            // between two slices.
            const int what = random.bounded(100);
            if (what < 1) {
                QCoreApplication::processEvents();
            } else if (what < 22 && !keyOf.empty()) {
                // A product saved with new values, or removed.
                auto it = keyOf.begin();
                std::advance(it, random.bounded(int(keyOf.size())));
                const auto stored = box->getAs<Product>(it->second);
                QVERIFY(stored);
                // One in eight of these steps removes the product. The model is erased first,
                // because it->first is read through the iterator that the second erase makes
                // invalid, and the step ends there so that the removed record isn't saved again.
                if (random.bounded(8) == 0) {
                    stored->delete_();
                    held.erase(it->first);
                    keyOf.erase(it);
                    continue;
                }
                Held& h = held[it->first];
                // Only one of the three fields changes in a step, so the lookup must follow a new
                // SKU, a switch of live and a change of type each by itself. The model and the
                // record get the same value.
                switch (random.bounded(3)) {
                case 0:
                    h.sku = anySku();
                    stored->sku = h.sku;
                    break;
                case 1:
                    h.live = anyLive();
                    stored->live = h.live;
                    break;
                default:
                    h.type = anyType();
                    stored->type = h.type;
                }
                // The record is written only now; this save is the lookup's chance to learn of the
                // new value, even for a product whose slice is already done.
                stored->save();
            } else if (what < 28) {
                // The counter starts at the number of products made at first, so with 4000 of them
                // the first new guid is p-4000 and none is used twice, not even after a removal.
                const QString guid = QStringLiteral("p-%1").arg(added++);
                const Held h {anySku(), anyLive(), anyType()};
                keyOf[guid] = box->add(product(guid, {.live = h.live, .sku = h.sku, .type = h.type}));
                held[guid] = h;
            } else {
                // Mostly an SKU some product holds or held, at times one nobody has.
                const QString sku = random.bounded(10) == 0 ? QStringLiteral("FREE-%1").arg(step)
                                                            : anySku().value_or(QStringLiteral("SKU-0"));
                // A quarter of the questions come from a product not stored yet, half from a
                // stored one and the rest from nobody. For a stored product that is the SKU's only
                // holder the answer must be "not taken", or it could not be saved with its own
                // SKU.
                std::optional<QString> self;
                if (const int pick = random.bounded(4); pick == 0)
                    self = QStringLiteral("new-product");
                else if (pick < 3 && !keyOf.empty())
                    self = std::next(keyOf.begin(), random.bounded(int(keyOf.size())))->first;
                // Read before the question is put, so it counts answers given while the lookup was
                // unfinished.
                askedWhileBeingMade += bloc.skuLookupIsBeingMade() ? 1 : 0;
                // Compared at each step and not only at the end, with the step, the SKU and the
                // asking product in the message, since a wrong answer can vanish again once the
                // next slice is made.
                QVERIFY2(bloc.isSkuTaken(sku, self) == plainScan(sku, self),
                    qPrintable(QStringLiteral("step %1: %2 for %3").arg(step).arg(sku, self.value_or("none"))));
                ++asked;
            }
        }
        // About 432 of the 600 steps should ask. These two limits keep the test from passing on a
        // run that asked little, or one in which the lookup was finished before the questions
        // came.
        QVERIFY(asked > 350);
        QVERIFY2(askedWhileBeingMade > 50, qPrintable(QString::number(askedWhileBeingMade)));
        // Once made, the same answers.
        for (int i = 0; i < 200; ++i) {
            // Each round gives the event loop a turn, so the slices still due are made here and
            // the lookup is complete by the check after the loop.
            QCoreApplication::processEvents();
            const QString sku = anySku().value_or(QString());
            QCOMPARE(bloc.isSkuTaken(sku, std::nullopt), plainScan(sku, std::nullopt));
        }
        QVERIFY(bloc.skuLookupIsMade());
    }

    // Adding the same component twice must count up one row rather than make a second one, and a
    // deleted row is taken up again in place of a new one.
    void compositesCountAndRevive()
    {
        CatalogueFixture f;
        ProductBloc bloc;
        auto box = product("box", {.type = 2});
        auto cup = product("cup", {.live = "1", .cost = 3.0, .sell = 7.5, .markup = 150.0, .vat = 15.0});
        f.box("productBox")->add(box);
        f.box("productBox")->add(cup);

        // The first call makes the row with quantity 1 and copies the prices of that moment; the
        // second finds the row by its component and raises it to 2. The selling price stays 7.5
        // although the component costs 9.0 by then.
        awaitTask(bloc.createComposite(box, cup));
        cup->sell = 9.0; // later changes of the component stay off the row
        awaitTask(bloc.createComposite(box, cup));
        auto rows = bloc.compositeRows(*box);
        QCOMPARE(rows.size(), std::size_t(1));
        QCOMPARE(*rows[0]->qty, 2.0);
        QCOMPARE(*rows[0]->sell, 7.5);
        QCOMPARE(*rows[0]->markup, 150.0);
        QCOMPARE(*rows[0]->productGuid, QString("cup"));

        // A deleted row comes back as one component, marked for the upload pass.
        rows[0]->deletedAt = QDateTime::currentDateTime();
        rows[0]->live = "0";
        rows[0]->isSynced = rows[0]->isUploaded = true;
        rows[0]->save();
        // The row stood at 2 when it was deleted. Reviving it starts again at 1, not 3, clears the
        // deletion date and lowers both flags, which had been raised to show this.
        awaitTask(bloc.createComposite(box, cup));
        rows = bloc.compositeRows(*box);
        QCOMPARE(rows.size(), std::size_t(1));
        QCOMPARE(*rows[0]->qty, 1.0);
        QCOMPARE(*rows[0]->live, QString("1"));
        QVERIFY(!rows[0]->deletedAt.isValid() && !rows[0]->isSynced && !rows[0]->isUploaded);

        // The downloaded row has quantity 4 and markup 1. Only the quantity is taken: the local
        // markup stays at 150. The row then counts as synced, while isUploaded remains down from
        // the revival.
        Composite downloaded(CompositeFields {.qty = 4.0, .markup = 1.0, .productGuid = "cup"});
        downloaded.parentGuid = "box";
        awaitTask(bloc.updateCompositeFromDB(rows[0], downloaded));
        QCOMPARE(*rows[0]->qty, 4.0);
        QCOMPARE(*rows[0]->markup, 150.0);
        QVERIFY(rows[0]->isSynced && !rows[0]->isUploaded);
    }

    void downloadedProductTakesPricesRatesAndClassification_data()
    {
        // The backend's category value may be a guid or a name. The columns hold what was sent,
        // the guid the product must end with, and whether an unmatched value is expected in the
        // log.
        QTest::addColumn<QString>("sentCategory");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<bool>("logged");
        QTest::newRow("guid") << "cat-2"
                              << "cat-2" << false;
        QTest::newRow("renamed category by name") << "Beverages"
                                                  << "cat-1" << false;
        // One made elsewhere and not downloaded yet is still the product's: the old one would show
        // its colour and go back with the next edit.
        QTest::newRow("unknown is taken as sent") << "cat-9"
                                                  << "cat-9" << true;
    }
    void downloadedProductTakesPricesRatesAndClassification()
    {
        QFETCH(QString, sentCategory);
        QFETCH(QString, expected);
        QFETCH(bool, logged);
        CatalogueFixture f;
        ProductBloc products;
        CategoryBloc categories;
        // Two categories are known locally: cat-1, which the product points at and which is
        // renamed below, and cat-2, which the first row moves the product to.
        auto drinks = std::make_shared<VCategory>(VCategoryFields {.guid = "cat-1", .name = "Drinks", .live = "1"});
        awaitTask(categories.createCategory(drinks));
        awaitTask(categories.createCategoryFromDB(
            std::make_shared<VCategory>(VCategoryFields {.guid = "cat-2", .name = "Food"})));
        auto tea = product("tea", {.name = "Tea", .categoryGuid = "cat-1", .sell = 10.0, .markup = 50.0, .vat = 15.0});
        f.box("productBox")->add(tea);

        // A download renames the category the local product points at.
        awaitTask(
            categories.updateCategoryFromDB(drinks, VCategory(VCategoryFields {.name = "Beverages", .live = "1"})));
        // The rename is written into the existing object, so the pointer is still the one created
        // above and the product's guid still leads to it. It has to come before the product
        // download, or "Beverages" would match no category in the second row.
        QCOMPARE(categories.categoryByName(QString("Beverages")), drinks);
        QCOMPARE(*tea->categoryGuid, QString("cat-1"));

        Product downloaded(ProductFields {
            .name = "Green tea", .categoryGuid = sentCategory, .sell = 12.0, .markup = 60.0, .vat = 16.0, .type = 1});
        // Started after the category calls, so that only the product update can supply the message
        // looked for.
        BackendLogCapture log("tuvane.blocs");
        // The downloaded values carry no guid, and the local record keeps its own; name, prices
        // and rate are overwritten, and the record ends up synced.
        awaitTask(products.updateProductFromDB(tea, downloaded));
        QCOMPARE(*tea->categoryGuid, expected);
        QCOMPARE(log.anyContains("Error finding category: "), logged);
        QCOMPARE(*tea->name, QString("Green tea"));
        QCOMPARE(*tea->sell, 12.0);
        QCOMPARE(*tea->vat, 16.0);
        QCOMPARE(*tea->markup, 60.0);
        QVERIFY(tea->isSynced);
        QCOMPARE(*tea->guid, QString("tea"));
    }

    void editedCategoriesAndBrandsAreStoredByIdentity()
    {
        CatalogueFixture f;
        auto layer = std::make_shared<FakeAnalytics>();
        // The layer is set for the whole process and not for this test, which is why the last line
        // takes it away again.
        AnalyticsService::setLayer(layer);
        CategoryBloc categories;
        BrandBloc brands;
        auto first = std::make_shared<VCategory>(VCategoryFields {.guid = "cat-0"});
        f.box("categoryBox")->add(first);
        auto stored = std::make_shared<VCategory>(VCategoryFields {.guid = "cat-1", .name = "Drinks"});
        awaitTask(categories.createCategory(stored));
        f.box("categoryBox")->add(std::make_shared<VCategory>(VCategoryFields {.guid = "cat-2", .name = "Food"}));
        // A download removes the first record while the editor is open; its copy of "cat-1"
        // replaces "cat-1", not whatever now sits at the old position.
        f.box("categoryBox")->delete_(*first->key());
        // A separate object with the same guid, as an editor would hold it. After the update the
        // box returns this object itself for "cat-1", so the former one is no longer the stored
        // record.
        auto edited = std::make_shared<VCategory>(VCategoryFields {.guid = "cat-1", .name = "Beverages"});
        awaitTask(categories.updateCategory(edited));
        QCOMPARE(f.box("categoryBox")->length(), 2);
        QCOMPARE(categories.categoryByGuid(QString("cat-1")), edited);
        QCOMPARE(*categories.categoryByGuid(QString("cat-2"))->name, QString("Food"));

        // A brand whose editor is left unsaved never reaches the box.
        auto blank = awaitTask(brands.createAndRetrieveBrand());
        QVERIFY(!blank->isInBox());
        QCOMPARE(f.box("brandBox")->length(), 0);
        blank->guid = "br-1";
        awaitTask(brands.updateBrand(blank));
        QCOMPARE(f.box("brandBox")->length(), 1);
        awaitTask(brands.discardBrand(blank));
        QCOMPARE(f.box("brandBox")->length(), 0);
        // The two categories put straight into the box report nothing, since events come from the
        // services, and discarding the brand adds no deletion event.
        QCOMPARE(
            layer->events, QStringList({"category_created", "category_updated", "brand_created", "brand_updated"}));
        AnalyticsService::setLayer(nullptr);
    }

    // Follows an attribute and one option through creation, local edit, download and deletion,
    // because the two differ in what a download does to their flags.
    void attributesAndOptions()
    {
        CatalogueFixture f;
        AttributeBloc attributes;
        AttributeLineBloc lines;
        ProductVariantAttributeJoinBloc joins;
        auto size = awaitTask(attributes.createAttribute());
        QCOMPARE(*size->name, QString("New Attribute"));
        auto small = awaitTask(lines.createAttributeLine(size));
        QCOMPARE(*small->name, QString("New Attribute Option"));
        QCOMPARE(small->attributeGuid, size->guid);

        // Raised first, so the check shows that a local rename lowers both and leaves the option
        // waiting to be sent.
        small->isSynced = small->isUploaded = true;
        awaitTask(lines.updateAttributeLine(small, "Small"));
        QVERIFY(!small->isSynced && !small->isUploaded && small->updatedAt.isValid());

        // The download switches the attribute off but does not count as a deletion: deletedAt
        // stays unset. The local list of options is kept too, so ["a"] is not replaced by ["b",
        // "c"].
        size->lines = QStringList {"a"};
        awaitTask(attributes.updateAttributeFromDB(
            size, Attribute(AttributeFields {.name = "Size", .live = "0", .lines = QStringList {"b", "c"}})));
        QCOMPARE(*size->live, QString("0"));
        QCOMPARE(*size->lines, QStringList {"a"});
        QVERIFY(size->isSynced && !size->deletedAt.isValid());
        // Unlike the attribute, the option is not marked synced by its download. It is still found
        // under its attribute through attributeGuid.
        awaitTask(lines.updateAttributeLineFromDB(
            small, AttributeLine(AttributeLineFields {.name = "S", .attributeGuid = size->guid})));
        QVERIFY(!small->isSynced);
        QCOMPARE(lines.linesOf(*size).size(), std::size_t(1));

        // An ordinary delete only dates the record and leaves it in the box, where the sync can
        // still find it to send the deletion. The permanent delete is the one that removes it.
        awaitTask(attributes.deleteAttribute(size));
        QVERIFY(size->deletedAt.isValid() && size->isInBox());
        awaitTask(attributes.deleteAttributePermanently(size));
        QVERIFY(!attributes.attributeByGuid(size->guid));

        auto join = std::make_shared<ProductVariantAttributeJoin>(ProductVariantAttributeJoinFields {.guid = "j-1"});
        awaitTask(joins.createProductVariantAttributeJoinFromDB(join));
        // The downloaded join is stored as the object passed in, not as a copy: the pointers are
        // equal.
        QCOMPARE(joins.joinByGuid(QString("j-1")), join);

        // Without a signed-in company the failure is both logged and passed on, so the caller must
        // be ready for the exception.
        currentCompany()->isSignedIn = false;
        BackendLogCapture log("tuvane.blocs");
        QVERIFY_THROWS_EXCEPTION(NoCurrentRecord, awaitTask(attributes.createAttribute()));
        QVERIFY(log.anyContains("Error creating attribute: "));
    }

    void downloadedBarcodeKeepsLocalDatesAndFlags()
    {
        CatalogueFixture f;
        BarcodeBloc bloc;
        auto local = awaitTask(bloc.createBarcode("p-1"));
        local->isSynced = true;
        // Copied before the download is applied, to compare with the value afterwards.
        const QDateTime updated = local->updatedAt;
        Barcode downloaded(BarcodeFields {
            .guid = local->guid, .cguid = "c-9", .sguid = "s-9", .productGuid = "p-2", .barcode = "7001"});
        // Code and product are taken from the download, while updatedAt and both flags stay as
        // they were here. Looking up by code and by product must already follow the new values.
        awaitTask(bloc.updateBarcodeFromDB(local, downloaded));
        QCOMPARE(*local->barcode, QString("7001"));
        QCOMPARE(*local->productGuid, QString("p-2"));
        QCOMPARE(local->updatedAt, updated);
        QVERIFY(local->isSynced && !local->isUploaded);
        QCOMPARE(bloc.barcodeByCode("7001"), local);
        QCOMPARE(bloc.barcodesOf("p-2").size(), std::size_t(1));
    }

    // Needs no boxes: the table is built in. Since products refer to tax types by guid, a changed
    // row would affect stored products as well.
    void taxTable()
    {
        const auto rows = builtInTaxTypes();
        QCOMPARE(rows.size(), std::size_t(314));
        const auto types = TaxTypeBloc::predefinedTaxTypes();
        QSet<QString> guids;
        int noTax = 0;
        int previous = 0;
        for (const auto& type : types) {
            // Strictly rising ids can't repeat. They run from 1 to 315 with 291 left out, which
            // gives the 314 rows counted above.
            QVERIFY(*type->id > previous);
            previous = int(*type->id);
            QVERIFY(*type->id != 291);
            guids.insert(*type->guid);
            // The 5 at the start of the third group is the version digit of a name-based UUID: the
            // guid is derived from a name, so it comes out the same wherever it is computed.
            QVERIFY(QRegularExpression("^[0-9a-f]{8}-[0-9a-f]{4}-5[0-9a-f]{3}-[0-9a-f]{4}-[0-9a-f]{12}$")
                        .match(*type->guid)
                        .hasMatch());
            noTax += int(*type->noTax);
            // The first twenty rows carry no date of change; the later ones all do.
            QCOMPARE(type->updatedAt.isValid(), *type->id > 20);
            // Holds in one direction only: a row marked as no tax has rate 0, but a rate of 0
            // doesn't imply the mark, as "Exempt From VAT" in the South African rows shows.
            if (*type->noTax)
                QCOMPARE(*type->percentage, 0.0);
        }
        // As many different guids as rows, so no two tax types share one.
        QCOMPARE(guids.size(), 314);
        QCOMPARE(noTax, 253);
        QCOMPARE(*types.front()->name, QString("Zero Rated VAT"));
        QCOMPARE(*types.front()->countryCode, QString("na"));
        QCOMPARE(*types.back()->id, 315);
        QCOMPARE(*types.back()->countryCode, QString("id"));
        QCOMPARE(*types.back()->name, QString("No Tax"));
        // The same guids on every till, and from one release to the next: products name their tax
        // type by it. The literal is the name-based UUID of "za/273" in the table's namespace.
        const auto standardZa = std::find_if(types.begin(), types.end(), [](const auto& t) { return t->id == 273; });
        QVERIFY(standardZa != types.end());
        QCOMPARE(*(*standardZa)->guid, QString("c775b9a5-00c5-53be-b309-fa319a20175e"));

        // Each row is put into one string of id, name, percentage and the no-tax mark, so 15.0
        // reads "15" and the first line becomes "273 Standard VAT 15 0". The comparison then
        // covers the order and number of rows too.
        QStringList za;
        for (const auto& type : types) {
            if (type->countryCode == "za")
                za << QStringLiteral("%1 %2 %3 %4")
                          .arg(*type->id)
                          .arg(*type->name)
                          .arg(*type->percentage)
                          .arg(*type->noTax);
        }
        QCOMPARE(za, QStringList({"273 Standard VAT 15 0", "290 Exempt From VAT 0 0", "292 Zero Rated VAT 0 1"}));
        const auto gh = std::find_if(types.begin(), types.end(), [](const auto& t) { return t->id == 112; });
        QCOMPARE(*(*gh)->abbreviation, QString("TAX"));
        // Built without a time zone on this side, so it is read as local time and the test gives
        // the same result in any zone.
        QCOMPARE((*gh)->updatedAt, QDateTime(QDate(2022, 1, 19), QTime(6, 23, 31)));
        const auto ng = std::find_if(types.begin(), types.end(), [](const auto& t) { return t->id == 277; });
        // The abbreviation is present but empty, which differs from a missing one: it can be read
        // without a check.
        QCOMPARE(*(*ng)->abbreviation, QString(""));
    }

    void seedingFillsWhatIsMissing()
    {
        CatalogueFixture f;
        Box* box = f.box("taxTypeBox");
        // The sixth row is there before seeding starts, as in a box that was filled only in part.
        box->add(TaxTypeBloc::predefinedTaxTypes()[5]);
        {
            // Constructing the service is what seeds the box. It adds the 313 missing rows and
            // leaves the one present alone.
            TaxTypeBloc bloc;
            QCOMPARE(box->length(), 314);
        }
        // The length alone could hide a duplicate beside a gap; 314 different ids rule that out.
        QSet<qint64> ids;
        for (const auto& type : box->valuesAs<TaxType>())
            ids.insert(*type->id);
        QCOMPARE(ids.size(), 314);
        // A second service on a full box adds nothing, so it can be constructed at each start.
        TaxTypeBloc again;
        QCOMPARE(box->length(), 314);
        // In id order on a fresh box.
        box->clear();
        TaxTypeBloc::insertPredefinedTaxTypes(box);
        QCOMPARE(*box->valuesAs<TaxType>().front()->id, 1);
        QCOMPARE(*box->valuesAs<TaxType>().back()->id, 315);
    }
};

// Supplies a main with a core application and no GUI, which processEvents above depends on. The
// moc output is included below because the Q_OBJECT class is declared in this source file and not
// in a header.
QTEST_GUILESS_MAIN(TestCatalogueServices)
#include "test_catalogue_services.moc"
