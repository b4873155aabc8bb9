/*
 * Drives the product area of the till, from plain functions over product lists up to real widgets
 * in a shown window. The helpers make products and a signed-in environment whose boxes feed both
 * the search index and the screens, so a test writes records, then asks the index or the area what
 * it now answers. A record changed after it was added must be saved before the index and the
 * screens can follow it. Work that ends on a later turn of the event loop is waited for with the
 * QTRY macros, while a plain QCOMPARE demands the answer at once. The tests that need files on
 * disk build their own store and must unhook the global pointers before the objects behind them
 * go.
 */
#include "app/app_fixture.h"
#include "blocs/product_bloc.h"
#include "components/searchable_dropdown/searchable_dropdown.h"
#include "components/searchable_dropdown/searchable_dropdown_controller.h"
#include "components/v_button_base.h"
#include "components/v_button_chip.h"
#include "components/v_button_icon.h"
#include "components/v_dropdown_chip_categories.h"
#include "components/v_dropdown_products.h"
#include "components/v_image_cache.h"
#include "components/v_image_fetcher.h"
#include "components/v_textfield.h"
#include "flows/till/list_page.h"
#include "flows/till/product_browser.h"
#include "flows/till/product_search_index.h"
#include "models/barcode.h"
#include "models/brand.h"
#include "models/company.h"
#include "models/general_setting.h"
#include "models/product.h"
#include "models/product_tag.h"
#include "models/product_tag_join.h"
#include "models/site.h"
#include "models/user.h"
#include "models/v_category.h"
#include "screens/till/products/favorites_grid.h"
#include "screens/till/products/product_card.h"
#include "screens/till/products/product_list_modal.h"
#include "screens/till/products/products_and_search.h"
#include "screens/till/till_dialog.h"
#include "support/backend_fixture.h"
#include "support/fake_platform.h"
#include "support/person.h"
#include <qcoro/qcorotimer.h>

#include "components/v_spinner.h"
#include "components/v_toast_service.h"
#include "store/file_sync.h"
#include <QListView>
#include <QRandomGenerator>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QtTest>
#include <cerrno>

namespace {

// Builds a live product that is in no box yet. The SKU is the guid in capitals, so a product with
// guid "latte" has the SKU "LATTE" and a search can hit it through the SKU as well as the name. A
// test that needs an old name to stop matching has to set another SKU. Type 1 is the default; the
// tests pass 4 for a variant, which is neither sold nor found on its own.
std::shared_ptr<Product> makeProduct(const QString& guid, std::optional<QString> name, std::optional<double> sell,
    qint64 type = 1, std::optional<QString> category = {})
{
    return std::make_shared<Product>(ProductFields {.guid = guid,
        .name = std::move(name),
        .live = "1",
        .sku = guid.toUpper(),
        .categoryGuid = std::move(category),
        .sell = sell,
        .type = type});
}

// A product without a name shows as "-", so that an expected list can state where it belongs; an
// empty name stays an empty string.
QStringList namesOf(const std::vector<std::shared_ptr<Product>>& products)
{
    QStringList names;
    for (const auto& p : products)
        names << p->name.value_or(QStringLiteral("-"));
    return names;
}

// Keeps the order of the list it is given, so comparing its result checks the order as well as the
// members.
QStringList guidsOf(const std::vector<std::shared_ptr<Product>>& products)
{
    QStringList guids;
    for (const auto& p : products)
        guids << p->guid.value_or(QString());
    return guids;
}

// A signed-in till with its store, services and the stand-in, and the product area in a window.
class ProductEnv
{
public:
    // The signed-in records are in their boxes before a test can call open(), so the widgets find
    // a company, a site and a user from the start. The default width of 1400 lies above the 1367
    // from which the grid has three columns; a test that passes a narrower size must expect
    // another layout.
    explicit ProductEnv(QSize size = {1400, 900})
    {
        AnalyticsService::setLayer(std::make_shared<FakeAnalytics>());
        box("companyBox")->add(std::make_shared<Company>(CompanyFields {.guid = "c-1", .isSignedIn = true}));
        box("siteBox")->add(std::make_shared<Site>(SiteFields {.guid = "s-1", .name = "Main", .isSignedIn = true}));
        auto user = std::make_shared<User>(UserFields {.guid = "u-1", .fname = "Ann", .isSignedIn = true});
        user->technician = true;
        box("userBox")->add(user);
        window.resize(size);
    }
    // The area goes first, while the store and the backend it uses still exist, and the short wait
    // lets the event loop finish what the area left queued. Only then is the global analytics
    // layer taken away. Deleting a null area is harmless, so a test that never calls open() ends
    // the same way. A failed QCOMPARE returns from the test function, and cleaning up in the
    // destructor covers that path too.
    ~ProductEnv()
    {
        delete area;
        QTest::qWait(50);
        AnalyticsService::setLayer(nullptr);
    }
    Box* box(const char* name) { return app.box(QString::fromLatin1(name)); }
    // Hands back the pointer it was given, so a caller can store a product in one expression and
    // go on to change and save that object.
    std::shared_ptr<Product> add(std::shared_ptr<Product> product)
    {
        box("productBox")->add(product);
        return product;
    }
    // The category is live, which the chip row requires before it counts one. The guid given here
    // is what a product names in its categoryGuid.
    void category(const QString& guid, const QString& name)
    {
        box("categoryBox")
            ->add(std::make_shared<VCategory>(
                VCategoryFields {.guid = guid, .name = name, .color = "3366CC", .live = "1"}));
    }
    // Call it after the records a test wants on the first view have been added, and once per
    // environment, since a widget takes only one layout. A tap on a product appends its guid to
    // sold, which is how tests see a sale. The events are processed once more after the window is
    // exposed, so that queued layout work is done before the first look at the cards.
    ProductsAndSearch* open()
    {
        ProductsAndSearch::Callbacks callbacks;
        callbacks.onSelect = [this](const QString& guid) { sold << guid; };
        area = new ProductsAndSearch(callbacks, &window);
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(area);
        window.show();
        if (!QTest::qWaitForWindowExposed(&window))
            qWarning("product window not exposed");
        QCoreApplication::processEvents();
        return area;
    }

    // The order of these members matters: they are destroyed from the last to the first, so the
    // window goes before the store and the store before the backend.
    BackendFixture backend;
    AppStore app;
    QWidget window;
    ProductsAndSearch* area = nullptr;
    QStringList sold;
};

} // namespace

// Qt Test runs each private slot as a test, and a slot named with the ending _data fills the table
// for the slot of the same name, which then runs once per row. Tests share no records with each
// other, since the environment or store is made inside the test function. Global hooks are the
// exception and have to be put back by the test that sets them.
class TestProductArea : public QObject
{
    Q_OBJECT

private slots:
    void sortOrders_data()
    {
        QTest::addColumn<QString>("order");
        QTest::addColumn<QStringList>("expected");
        // Names compare in lower case; unnamed and unpriced products go last.
        QTest::newRow("asc") << "asc" << QStringList {"apple", "Banana", "cherry", "-"};
        QTest::newRow("desc") << "desc" << QStringList {"cherry", "Banana", "apple", "-"};
        // The prices are cherry 5, apple 20 and 30 for the unnamed product, while Banana has none.
        // The descending row reverses the three priced ones only; Banana stays at the end in both.
        QTest::newRow("price asc") << "price asc" << QStringList {"cherry", "apple", "-", "Banana"};
        QTest::newRow("price desc") << "price desc" << QStringList {"-", "apple", "cherry", "Banana"};
        // A setting stored as empty text gives the same order as ascending by name.
        QTest::newRow("stored empty text") << "" << QStringList {"apple", "Banana", "cherry", "-"};
    }

    void sortOrders()
    {
        QFETCH(QString, order);
        // The starting order, Banana, unnamed, cherry, apple, equals none of the expected ones, so
        // a sort that did nothing would fail in each row.
        ProductList products {makeProduct("b", "Banana", std::nullopt), makeProduct("n", std::nullopt, 30.0),
            makeProduct("c", "cherry", 5.0), makeProduct("a", "apple", 20.0)};
        sortProducts(products, order);
        QTEST(namesOf(products), "expected");
    }

    void sellableAndFavourites()
    {
        auto variant = makeProduct("v", "Variant", 1.0, 4);
        variant->favourite = 1;
        auto inactive = makeProduct("i", "Inactive", 1.0);
        inactive->live = "0";
        auto deleted = makeProduct("d", "Deleted", 1.0);
        deleted->deletedAt = QDateTime::currentDateTime();
        auto first = makeProduct("f1", "One", 1.0);
        auto second = makeProduct("f2", "Two", 1.0);
        auto third = makeProduct("f3", "Three", 1.0);
        first->favourite = 1;
        second->favourite = 2;
        third->favourite = 3;
        // The three rejected products each fail for a different reason: the type, the live flag
        // and the deletion time. The favourites are mixed in out of position order, because
        // sellableProducts has to keep the order it is given (f3, f1, f2), while favouritesInOrder
        // has to sort.
        const ProductList all {third, variant, inactive, first, deleted, second};
        QCOMPARE(guidsOf(sellableProducts(all)), (QStringList {"f3", "f1", "f2"}));

        // Positions 3, 1, 2 show as 1, 2, 3; a variant with a position is never a favourite.
        ProductList favourites = favouritesInOrder(all);
        QCOMPARE(guidsOf(favourites), (QStringList {"f1", "f2", "f3"}));
        // Moving the last tile to the front gives it position 1 and shifts the others up.
        moveFavourite(favourites, 2, 0);
        // The tiles f1, f2, f3 become f3, f1, f2, numbered 1, 2, 3. The list holds shared
        // pointers, so the new positions are read from the products themselves: third goes from 3
        // to 1 and second from 2 to 3.
        QCOMPARE(guidsOf(favourites), (QStringList {"f3", "f1", "f2"}));
        QCOMPARE(third->favourite, std::optional<qint64>(1));
        QCOMPARE(second->favourite, std::optional<qint64>(3));
        // Candidates for a new favourite: sellable, not a favourite yet.
        auto plain = makeProduct("p", "Plain", 2.0);
        // Here first is sellable but already has a position, so it drops out along with the
        // variant, the inactive and the deleted product, and only the plain one is left.
        QCOMPARE(guidsOf(favouriteCandidates({plain, first, variant, inactive, deleted})), QStringList {"p"});
    }

    void priceTexts_data()
    {
        QTest::addColumn<qint64>("type");
        QTest::addColumn<std::optional<double>>("sell");
        QTest::addColumn<QString>("card");
        QTest::addColumn<QString>("search");
        QTest::newRow("standard") << qint64(1) << std::optional<double>(12.5) << "12.50"
                                  << "12.50";
        // The two texts differ for a missing price: the card pads it to "0.00", while the search
        // list shows "0.0".
        QTest::newRow("standard without price") << qint64(1) << std::optional<double>() << "0.00"
                                                << "0.0";
        // A composite (type 2) asks for an option only when its price is 0; at 12.5 it shows that
        // price. Type 3 asks for an option whatever its price, as the row with 9.0 checks.
        QTest::newRow("composite priced 0") << qint64(2) << std::optional<double>(0.0) << "Select Option"
                                            << "Select Option";
        QTest::newRow("composite priced") << qint64(2) << std::optional<double>(12.5) << "12.50"
                                          << "12.50";
        QTest::newRow("with variants") << qint64(3) << std::optional<double>(9.0) << "Select Option"
                                       << "Select Option";
    }

    void priceTexts()
    {
        QFETCH(qint64, type);
        QFETCH(std::optional<double>, sell);
        const auto product = makeProduct("x", "X", sell, type);
        QTEST(productCardPriceText(*product), "card");
        QTEST(productSearchPriceText(*product), "search");
    }

    void paging_data()
    {
        // Both the requested and the resulting page count from 0, and the rows are the end of the
        // range minus its first. With 50 to a page, 51 products make two pages of 50 and 1. An
        // empty list still has one page, so a page text never reads "of 0". A request for page 3
        // of 30 products falls back to page 0, the only one there is.
        QTest::addColumn<int>("size");
        QTest::addColumn<int>("requested");
        QTest::addColumn<int>("page");
        QTest::addColumn<int>("pages");
        QTest::addColumn<int>("rows");
        QTest::addColumn<bool>("back");
        QTest::addColumn<bool>("forward");
        QTest::newRow("empty") << 0 << 0 << 0 << 1 << 0 << false << false;
        QTest::newRow("50") << 50 << 0 << 0 << 1 << 50 << false << false;
        QTest::newRow("51") << 51 << 0 << 0 << 2 << 50 << false << true;
        QTest::newRow("51 page 2") << 51 << 1 << 1 << 2 << 1 << true << false;
        QTest::newRow("past the end clamps") << 30 << 3 << 0 << 1 << 30 << false << false;
    }

    void paging()
    {
        QFETCH(int, size);
        QFETCH(int, requested);
        const ListPage p = ListPage::of(size, requested, 50);
        QTEST(p.page, "page");
        QTEST(p.pageCount, "pages");
        QTEST(p.end - p.first, "rows");
        QTEST(p.canGoBack, "back");
        QTEST(p.canGoForward, "forward");
    }

    void searchIndex_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("expected");
        // Names, SKUs, categories, brands and tags match on a part of the text, whatever its case,
        // but a barcode has to be given whole. That keeps a few typed digits from bringing up
        // products by their codes. Where several products match, they come in name order, so Latte
        // stands before Tea.
        QTest::newRow("part of a name") << "lat" << QStringList {"latte"};
        QTest::newRow("part of a SKU") << "LAT" << QStringList {"latte"};
        QTest::newRow("category") << "hot dr" << QStringList {"latte", "tea"};
        QTest::newRow("brand") << "acme" << QStringList {"tea"};
        QTest::newRow("tag") << "organ" << QStringList {"tea"};
        QTest::newRow("whole barcode") << "6001234567890" << QStringList {"cake"};
        QTest::newRow("part of a barcode") << "600123" << QStringList {};
        QTest::newRow("a variant never") << "large" << QStringList {};
    }

    void searchIndex()
    {
        QFETCH(QString, text);
        ProductEnv env;
        env.category("hot", "Hot Drinks");
        env.box("brandBox")->add(std::make_shared<Brand>(BrandFields {.guid = "acme", .name = "Acme"}));
        env.box("productTagBox")->add(std::make_shared<ProductTag>(BrandFields {.guid = "org", .name = "Organic"}));
        env.add(makeProduct("latte", "Latte", 30.0, 1, QStringLiteral("hot")));
        // The brand is set after the product is already in its box, so it takes a save() to write
        // it there.
        auto tea = env.add(makeProduct("tea", "Tea", 20.0, 1, QStringLiteral("hot")));
        tea->brandGuid = "acme";
        tea->save();
        env.box("productTagJoinBox")
            ->add(std::make_shared<ProductTagJoin>(QStringLiteral("tea"), QStringLiteral("org")));
        env.add(makeProduct("cake", "Cake", 15.0));
        env.box("barcodeBox")
            ->add(std::make_shared<Barcode>(BarcodeFields {.productGuid = "cake", .barcode = "6001234567890"}));
        env.add(makeProduct("large", "Large", 32.0, 4));
        QTEST(ProductSearchIndex::current().matchingGuids(text), "expected");
    }

    void searchIndexFollowsTheCatalogue()
    {
        ProductEnv env;
        auto tea = makeProduct("tea", "Tea", 20.0);
        // With the SKU the helper gives, "TEA", a search for "tea" could still match after the
        // product is renamed, and the last check could not tell an old name from a current SKU.
        tea->sku = "R-1";
        env.add(tea);
        ProductSearchIndex& index = ProductSearchIndex::current();
        QCOMPARE(index.matchingGuids("tea"), QStringList {"tea"});
        tea->name = "Rooibos";
        tea->save();
        // Rebuilt on the next turn of the event loop, before a search's pause has run out.
        QTRY_VERIFY(index.isBuilt());
        QCOMPARE(index.matchingGuids("rooibos"), QStringList {"tea"});
        QVERIFY(index.matchingGuids("tea").isEmpty());
    }

    // Every catalogue write is applied to the built index in place: each step is answered at once,
    // with no event-loop turn between the write and the search, and the index is built once.
    void searchIndexAppliesEachWriteInPlace()
    {
        ProductEnv env;
        env.category("hot", "Hot Drinks");
        env.box("brandBox")->add(std::make_shared<Brand>(BrandFields {.guid = "acme", .name = "Acme"}));
        auto organic = std::make_shared<ProductTag>(BrandFields {.guid = "org", .name = "Organic"});
        env.box("productTagBox")->add(organic);
        auto tea = makeProduct("tea", "Tea", 20.0, 1, QStringLiteral("hot"));
        tea->sku = "R-1";
        env.add(tea);
        auto latte = env.add(makeProduct("latte", "Latte", 30.0, 1, QStringLiteral("hot")));
        auto cake = env.add(makeProduct("cake", "Cake", 15.0));
        ProductSearchIndex& index = ProductSearchIndex::current();
        // Building here fixes the count at 1 before the first write. Any later rise of wholeBuilds
        // then means that a write made the index start again instead of being applied in place.
        index.ensureBuilt();
        QCOMPARE(index.wholeBuilds(), 1);
        Box* barcodes = env.box("barcodeBox");
        Box* joins = env.box("productTagJoinBox");
        auto code = std::make_shared<Barcode>(BarcodeFields {.productGuid = "cake", .barcode = "6009"});
        auto join = std::make_shared<ProductTagJoin>(QStringLiteral("tea"), QStringLiteral("org"));
        auto hot = env.box("categoryBox")->valuesAs<VCategory>().front();

        // The steps form a chain: each one runs on what the steps before it left, so they cannot
        // be reordered or dropped alone. A step with an empty write checks a second effect of the
        // write before it, mainly that an old term no longer matches. An empty term lists all that
        // the index holds, in its own order, which is how the sorting is checked.
        const struct
        {
            const char* step;
            std::function<void()> write;
            QString term;
            QStringList expected;
        } steps[] = {
            {"product renamed",
                [&] {
                    // The guid stays "tea" while the name becomes Rooibos, so the later lists show
                    // "tea" after "latte": they are sorted as Cake, Latte, Rooibos.
                    tea->name = "Rooibos";
                    tea->save();
                },
                "rooibos", {"tea"}},
            {"old name gone", [] {}, "tea", {}},
            {"renamed product in name order", [] {}, "", {"cake", "latte", "tea"}},
            {"barcode added", [&] { barcodes->add(code); }, "6009", {"cake"}},
            {"barcode changed",
                [&] {
                    // A barcode is stored apart from its product, so the index must trace the
                    // change back to the cake through productGuid and also forget the old code.
                    // The next step checks the forgetting.
                    code->barcode = "7001";
                    code->save();
                },
                "7001", {"cake"}},
            {"old barcode gone", [] {}, "6009", {}},
            {"barcode removed", [&] { code->delete_(); }, "7001", {}},
            {"tag joined", [&] { joins->add(join); }, "organ", {"tea"}},
            {"tag renamed",
                [&] {
                    organic->name = "Bio";
                    organic->save();
                },
                "bio", {"tea"}},
            {"old tag name gone", [] {}, "organ", {}},
            {"tag join removed", [&] { join->delete_(); }, "bio", {}},
            {"category renamed",
                [&] {
                    // One category write has to reach both products that name it, although neither
                    // product was itself saved.
                    hot->name = "Warm";
                    hot->save();
                },
                "warm", {"latte", "tea"}},
            {"brand given",
                [&] {
                    // The brand was in its box from the start, but only this save ties a product
                    // to it, so the index has to look the name up when the product changes.
                    latte->brandGuid = "acme";
                    latte->save();
                },
                "acme", {"latte"}},
            {"product added", [&] { env.add(makeProduct("apple", "Apple pie", 5.0)); }, "",
                {"apple", "cake", "latte", "tea"}},
            {"capitals sort first", [&] { env.add(makeProduct("anchovy", "anchovy", 5.0)); }, "",
                {"apple", "cake", "latte", "tea", "anchovy"}},
            {"variant never", [&] { env.add(makeProduct("big", "Big latte", 5.0, 4)); }, "latte", {"latte"}},
            {"soft-deleted",
                [&] {
                    // Setting a deletion time leaves the record in its box, and the index still
                    // has to drop it. Of the two products on the renamed shelf only tea is left.
                    latte->deletedAt = QDateTime::currentDateTime();
                    latte->save();
                },
                "warm", {"tea"}},
            {"deleted from the box", [&] { cake->delete_(); }, "", {"apple", "tea", "anchovy"}},
            {"replaced under its key",
                [&] { env.box("productBox")->put(*tea->key(), makeProduct("tea2", "Zest", 1.0)); }, "",
                {"apple", "tea2", "anchovy"}},
        };
        for (const auto& step : steps) {
            step.write();
            // Asked straight after the write, before a search could hide the answer: an index that
            // was thrown away by the write would be built again by the search and give the right
            // result.
            QVERIFY2(index.isBuilt(), step.step);
            if (index.matchingGuids(step.term) != step.expected)
                QFAIL(qPrintable(QStringLiteral("%1: %2").arg(
                    QString::fromLatin1(step.step), index.matchingGuids(step.term).join(u','))));
        }
        QCOMPARE(index.wholeBuilds(), 1);
    }

    // The sellable list of a category follows a product's category and its active state.
    void categoryListFollowsItsProducts()
    {
        ProductEnv env;
        env.category("hot", "Hot");
        env.category("cold", "Cold");
        auto tea = env.add(makeProduct("tea", "Tea", 20.0, 1, QStringLiteral("hot")));
        env.add(makeProduct("latte", "Latte", 30.0, 1, QStringLiteral("hot")));
        ProductSearchIndex& index = ProductSearchIndex::current();
        // This first question builds the index, which is why the count at the end is 1 without a
        // call to ensureBuilt(). Latte comes before Tea by name.
        QCOMPARE(guidsOf(index.sellableInCategory("hot")), (QStringList {"latte", "tea"}));
        tea->categoryGuid = "cold";
        tea->save();
        QCOMPARE(guidsOf(index.sellableInCategory("hot")), QStringList {"latte"});
        QCOMPARE(guidsOf(index.sellableInCategory("cold")), QStringList {"tea"});
        tea->live = "0";
        tea->save();
        QVERIFY(index.sellableInCategory("cold").empty());
        // An inactive product is still found by the list's search.
        QCOMPARE(index.matchingGuids("tea"), QStringList {"tea"});
        QCOMPARE(index.wholeBuilds(), 1);
    }

    // After any mix of writes the index answers as one built from scratch over the same boxes; a
    // write of most of a box builds it again once.
    void searchIndexMatchesAFreshBuild()
    {
        ProductEnv env;
        Box* products = env.box("productBox");
        Box* barcodes = env.box("barcodeBox");
        Box* joins = env.box("productTagJoinBox");
        Box* tags = env.box("productTagBox");
        // The categories run from cat-0 to cat-3, while the products draw from five. A product on
        // cat-4 names a category that has no record, and the index has to cope with that as a
        // fresh build does.
        for (int c = 0; c < 4; ++c)
            env.category(QStringLiteral("cat-%1").arg(c), QStringLiteral("Shelf %1").arg(c));
        for (int t = 0; t < 6; ++t)
            tags->add(std::make_shared<ProductTag>(
                BrandFields {.guid = QStringLiteral("t%1").arg(t), .name = QStringLiteral("Label %1").arg(t)}));
        const QStringList words {"Tea", "tea", "Coffee", "Cake", "Bun", "Öl", "ÄPFEL", ""};
        // A fixed seed, so that a failing run can be repeated with the same build.
        QRandomGenerator random(7);
        auto pick = [&](int n) { return int(random.bounded(n)); };
        // Eighty products share at most sixty guids, so several records carry the same one under
        // different keys, and a barcode or tag that names such a guid concerns all of them. About
        // one in six is a variant. The empty word leaves a name that is only a digit, and the
        // words with umlauts and mixed case test how names are lowered and sorted.
        auto newProduct = [&](int i) {
            auto p
                = makeProduct(QStringLiteral("p%1").arg(pick(60)), words[pick(words.size())] + QString::number(pick(5)),
                    1.0, pick(6) == 0 ? 4 : 1, QStringLiteral("cat-%1").arg(pick(5)));
            p->sku = QStringLiteral("S%1").arg(i);
            return p;
        };
        for (int i = 0; i < 80; ++i)
            products->add(newProduct(i));
        ProductSearchIndex& index = ProductSearchIndex::current();
        index.ensureBuilt();
        for (int step = 0; step < 400; ++step) {
            const auto all = products->valuesAs<Product>();
            // Needs at least one product in the box. The eighty at the start and the equal chance
            // of adding and deleting leave room for that over 400 steps; a change to the weights
            // has to keep it so.
            const auto& some = all[std::size_t(pick(int(all.size())))];
            switch (pick(9)) {
            case 0:
                products->add(newProduct(1000 + step));
                break;
            case 1:
                some->name = words[pick(words.size())] + QString::number(pick(5));
                some->save();
                break;
            case 2:
                some->delete_();
                break;
            case 3:
                // Half of these writes clear the deletion time again, so a product the index
                // dropped has to come back with its name, tags and barcodes.
                some->deletedAt = pick(2) ? QDateTime::currentDateTime() : QDateTime();
                some->save();
                break;
            case 4:
                barcodes->add(std::make_shared<Barcode>(
                    BarcodeFields {.productGuid = some->guid, .barcode = QStringLiteral("B%1").arg(pick(20))}));
                break;
            case 5:
                // Either box can be empty at this point, so the record to delete is taken only
                // when there is one. Barcodes lose their oldest entry and, further down, tag joins
                // their newest.
                if (!barcodes->isEmpty())
                    barcodes->values().front()->storeObject()->delete_();
                break;
            case 6:
                // The joins draw from t0 to t6, while only t0 to t5 exist, so some of them point
                // to a tag without a record.
                joins->add(std::make_shared<ProductTagJoin>(some->guid, QStringLiteral("t%1").arg(pick(7))));
                break;
            case 7:
                if (!joins->isEmpty())
                    joins->values().back()->storeObject()->delete_();
                break;
            case 8: {
                // The tags are never deleted here, so there are six to pick from at each step. New
                // names run from Label 0 to Label 8, so two tags can end up with the same name and
                // a product may match through either.
                auto tag = tags->valuesAs<ProductTag>()[std::size_t(pick(6))];
                tag->name = QStringLiteral("Label %1").arg(pick(9));
                tag->save();
                break;
            }
            }
        }
        QCOMPARE(index.wholeBuilds(), 1);
        // A second index over the same boxes, with its own state and its own count. It builds
        // itself at the first question below and so serves as the reference for what the written
        // index should hold.
        ProductSearchIndex fresh;
        const QStringList terms {"", "tea", "TEA", "öl", "äpf", "shelf 2", "label 3", "label", "b7", "s10", "1"};
        for (const QString& term : terms)
            QCOMPARE(index.matchingGuids(term), fresh.matchingGuids(term));
        // Goes one past the last category on purpose, to compare the products that name the
        // missing cat-4.
        for (int c = 0; c < 5; ++c) {
            const QString category = QStringLiteral("cat-%1").arg(c);
            QCOMPARE(guidsOf(index.sellableInCategory(category)), guidsOf(fresh.sellableInCategory(category)));
        }

        // Adding 6000 products to a box of roughly eighty replaces nearly all of what the index
        // knew. It may then build anew, once, which takes the count from 1 to 2.
        std::vector<std::shared_ptr<Record>> many;
        for (int i = 0; i < 6000; ++i)
            many.push_back(makeProduct(QStringLiteral("m%1").arg(i), QStringLiteral("Many %1").arg(i), 1.0));
        products->addAll(many);
        QCOMPARE(index.matchingGuids("many 5999"), QStringList {"m5999"});
        QCOMPARE(index.wholeBuilds(), 2);
    }

    // Built behind the screens: the event loop goes on, and what is written meanwhile is in the
    // index once it is; a use meanwhile builds it at once and the build behind is let go; a write
    // of most of a box leaves it to be built again.
    void searchIndexBuiltBehind_data()
    {
        QTest::addColumn<QString>("meanwhile");
        QTest::newRow("writes") << "writes";
        QTest::newRow("a search") << "search";
        QTest::newRow("most of the box") << "many";
    }
    void searchIndexBuiltBehind()
    {
        QFETCH(QString, meanwhile);
        ProductEnv env;
        Box* products = env.box("productBox");
        Box* barcodes = env.box("barcodeBox");
        Box* joins = env.box("productTagJoinBox");
        Box* tags = env.box("productTagBox");
        env.category(QStringLiteral("cat-1"), QStringLiteral("Shelf"));
        tags->add(
            std::make_shared<ProductTag>(BrandFields {.guid = QStringLiteral("t1"), .name = QStringLiteral("Label")}));
        for (int i = 0; i < 300; ++i)
            products->add(makeProduct(
                QStringLiteral("p%1").arg(i), QStringLiteral("Tea %1").arg(i), 1.0, 1, QStringLiteral("cat-1")));
        ProductSearchIndex& index = ProductSearchIndex::current();
        // The task is kept in a variable because it is awaited further down. The check after it
        // shows that the call came back before the work was done, so the writes below do fall into
        // the build.
        QCoro::Task<void> behind = index.buildBehind();
        QVERIFY(!index.isBuilt());
        if (meanwhile == QLatin1String("writes")) {
            // Each kind of write hits another product, so the searches can tell them apart: p3 is
            // renamed, p4 removed, p5 soft-deleted, p6 given a barcode and p7 a tag. The tag is
            // renamed after the join, so p7 has to be found by the tag's new name.
            const auto all = products->valuesAs<Product>();
            all[3]->name = QStringLiteral("Coffee");
            all[3]->save();
            all[4]->delete_();
            all[5]->deletedAt = QDateTime::currentDateTime();
            all[5]->save();
            products->add(makeProduct(QStringLiteral("new"), QStringLiteral("Bun"), 1.0, 1, QStringLiteral("cat-1")));
            barcodes->add(std::make_shared<Barcode>(
                BarcodeFields {.productGuid = all[6]->guid, .barcode = QStringLiteral("B77")}));
            joins->add(std::make_shared<ProductTagJoin>(all[7]->guid, QStringLiteral("t1")));
            auto tag = tags->valuesAs<ProductTag>().front();
            tag->name = QStringLiteral("Special");
            tag->save();
        } else if (meanwhile == QLatin1String("search")) {
            // Asks for the last product added, which a half-built index could lack. The answer
            // must come without a turn of the event loop.
            QCOMPARE(index.matchingGuids(QStringLiteral("tea 299")), QStringList {"p299"});
        } else {
            std::vector<std::shared_ptr<Record>> many;
            for (int i = 0; i < 6000; ++i)
                many.push_back(makeProduct(QStringLiteral("m%1").arg(i), QStringLiteral("Many %1").arg(i), 1.0));
            products->addAll(many);
        }
        awaitTask(std::move(behind));
        // After the large write the build behind ends without an index. The first question in the
        // loop below then builds it.
        QCOMPARE(index.isBuilt(), meanwhile != QLatin1String("many"));
        ProductSearchIndex fresh;
        for (const QString term : {"", "tea", "coffee", "bun", "b77", "special", "label", "shelf", "many 5999"})
            QCOMPARE(index.matchingGuids(term), fresh.matchingGuids(term));
        QCOMPARE(guidsOf(index.sellableInCategory("cat-1")), guidsOf(fresh.sellableInCategory("cat-1")));
        if (meanwhile == QLatin1String("writes")) {
            QCOMPARE(index.matchingGuids("coffee"), QStringList {"p3"});
            QCOMPARE(index.matchingGuids("b77"), QStringList {"p6"});
            QCOMPARE(index.matchingGuids("special"), QStringList {"p7"});
        }
        // The count is 1 in all three cases, but for different reasons: the build behind finished,
        // the search built it and the build behind gave way, or the first question after the large
        // write built it.
        QCOMPARE(index.wholeBuilds(), 1);
    }

    // A catalogue large enough that its fields are copied over several turns, written between
    // them by the cashier and a download: the index is then as a build from scratch would make it,
    // each write applied in place.
    void searchIndexCopiedOverTurnsWhileWritten()
    {
        ProductEnv env;
        Box* products = env.box("productBox");
        Box* barcodes = env.box("barcodeBox");
        for (int c = 0; c < 3; ++c)
            env.category(QStringLiteral("cat-%1").arg(c), QStringLiteral("Shelf %1").arg(c));
        std::vector<std::shared_ptr<Record>> many;
        // Every ninth product is a variant, and a multiple of 9 is a multiple of 3 too, so the
        // variants all stand on cat-0; the other two shelves start with sellable products only.
        for (int i = 0; i < 15000; ++i)
            many.push_back(makeProduct(QStringLiteral("p%1").arg(i), QStringLiteral("Tea %1").arg(i), 1.0,
                i % 9 == 0 ? 4 : 1, QStringLiteral("cat-%1").arg(i % 3)));
        products->addAll(many);
        ProductSearchIndex& index = ProductSearchIndex::current();
        bool built = false;
        // The coroutine reads its captures from the lambda object, not from a copy of its own. The
        // lambda is therefore kept in a named variable that outlives the task; calling a temporary
        // one would leave the captures dangling after the first suspension.
        auto building = [&]() -> QCoro::Task<void> {
            co_await index.buildBehind();
            built = true;
        };
        auto behind = building();
        QRandomGenerator random(5);
        int turns = 0;
        int made = 0;
        // The limit on turns makes a build that never ends fail at the check below instead of
        // hanging the run.
        while (!built && turns < 20000) {
            // Keys are drawn from the number of records, and deletions leave gaps, so a drawn key
            // may have no record. That is why the cases below test for the product or the key
            // before they use it.
            const BoxKey key(quint32(random.bounded(quint32(products->length()))));
            switch (random.bounded(4)) {
            case 0:
                if (auto product = products->getAs<Product>(key)) {
                    product->name = QStringLiteral("Coffee %1").arg(turns);
                    product->save();
                }
                break;
            case 1:
                if (products->containsKey(key))
                    products->delete_(key);
                break;
            case 2:
                products->add(makeProduct(QStringLiteral("new%1").arg(made++), QStringLiteral("Bun %1").arg(turns), 1.0,
                    1, QStringLiteral("cat-1")));
                break;
            case 3:
                if (auto product = products->getAs<Product>(key))
                    barcodes->add(std::make_shared<Barcode>(
                        BarcodeFields {.productGuid = product->guid, .barcode = QStringLiteral("B%1").arg(turns)}));
                break;
            }
            // One write, then one turn: this lets the build take its next slice, so the writes
            // land between slices, on products already copied as well as on those still to come.
            QCoreApplication::processEvents();
            ++turns;
        }
        QVERIFY(built);
        QVERIFY(index.isBuilt());
        QCOMPARE(index.wholeBuilds(), 1);
        ProductSearchIndex fresh;
        for (const QString term : {"", "tea 1", "coffee", "bun", "b1", "b2", "shelf 2", "p14999"})
            QCOMPARE(index.matchingGuids(term), fresh.matchingGuids(term));
        for (int c = 0; c < 3; ++c) {
            const QString category = QStringLiteral("cat-%1").arg(c);
            QCOMPARE(guidsOf(index.sellableInCategory(category)), guidsOf(fresh.sellableInCategory(category)));
        }
    }

    // The favourites of a large catalogue are found behind the screens while the catalogue is
    // written, or at once when the till asks first; either way they are the favourites a walk of
    // the whole box finds, then and after every later write.
    void favouritesFoundBehindFollowTheCatalogue_data()
    {
        QTest::addColumn<bool>("askedMeanwhile");
        QTest::newRow("found behind") << false;
        QTest::newRow("asked for meanwhile") << true;
    }
    void favouritesFoundBehindFollowTheCatalogue()
    {
        QFETCH(bool, askedMeanwhile);
        ProductEnv env;
        Box* products = env.box("productBox");
        std::vector<std::shared_ptr<Record>> many;
        for (int i = 0; i < 12000; ++i) {
            auto product
                = makeProduct(QStringLiteral("p%1").arg(i), QStringLiteral("P %1").arg(i), 1.0, i % 13 == 0 ? 4 : 1);
            // Every 97th product gets a position from 1 to 50; product 97, for example, gets 1 +
            // 3589 % 50 = 40. That makes 124 positions over 50 values, so many are shared and the
            // order of equal ones is compared too. Product 0 and each further multiple of 1261 are
            // variants with a position, which must not show as favourites.
            product->favourite = i % 97 == 0 ? 1 + (i * 37) % 50 : 0;
            many.push_back(product);
        }
        products->addAll(many);
        ProductSearchIndex& index = ProductSearchIndex::current();
        QVERIFY(!index.knowsFavourites());
        bool found = false;
        // The lambda is named for the same reason as in the index test above: the coroutine uses
        // its captures after it has been suspended.
        auto finding = [&]() -> QCoro::Task<void> {
            co_await index.findFavouritesBehind();
            found = true;
        };
        auto behind = finding();
        QRandomGenerator random(3);
        int made = 0;
        const auto write = [&](int step) {
            const BoxKey key(quint32(random.bounded(quint32(products->length()))));
            switch (random.bounded(3)) {
            case 0:
                if (auto product = products->getAs<Product>(key)) {
                    // Switches a product both ways: one with a position loses it, and one without
                    // gets a position from 1 to 50.
                    product->favourite = product->favourite.value_or(0) ? 0 : 1 + step % 50;
                    product->save();
                }
                break;
            case 1:
                if (products->containsKey(key))
                    products->delete_(key);
                break;
            case 2: {
                auto product = makeProduct(QStringLiteral("new%1").arg(made++), QStringLiteral("New"), 1.0);
                // New products alternate with the step: an even one arrives as a favourite at
                // position 3, an odd one as a plain product.
                product->favourite = step % 2 ? 0 : 3;
                products->add(product);
                break;
            }
            }
        };
        // Walks the whole box with the plain function each time it is called, so it gives the
        // right answer for that moment, whatever the index has kept.
        const auto truth = [&] { return guidsOf(favouritesInOrder(products->valuesAs<Product>())); };
        int turns = 0;
        while (!found && turns < 20000) {
            write(turns);
            // Asked on the second turn, after two writes and one pass of the event loop, to catch
            // the search for favourites while it may still be under way. The finding must then end
            // properly as well, which the checks after the loop confirm.
            if (askedMeanwhile && turns == 1)
                QCOMPARE(guidsOf(favouritesInOrder(index.favouriteCandidates())), truth());
            QCoreApplication::processEvents();
            ++turns;
        }
        QVERIFY(found);
        QVERIFY(index.knowsFavourites());
        QCOMPARE(guidsOf(favouritesInOrder(index.favouriteCandidates())), truth());
        for (int step = 0; step < 200; ++step)
            write(10000 + step);
        // Clearing the box has to empty what the index remembers of the favourites. If any of the
        // old ones were kept, they would show beside the single one added afterwards.
        products->clear();
        products->add(makeProduct("after", "After", 1.0));
        auto last = makeProduct("last", "Last", 1.0);
        last->favourite = 2;
        products->add(last);
        QCOMPARE(guidsOf(favouritesInOrder(index.favouriteCandidates())), QStringList {"last"});
    }

    // A shop with more favourites than a screen shows: the grid shows the first ones at once and
    // the rest over the next turns, in order, its height that of every tile from the start; the
    // last tile, scrolled to, sells, and the edit mode reaches every tile.
    void aLongFavouritesListFillsItsGridOverTurns()
    {
        ProductEnv env;
        std::vector<std::shared_ptr<Record>> many;
        for (int i = 0; i < 400; ++i) {
            auto product = makeProduct(QStringLiteral("f%1").arg(i), QStringLiteral("Fav %1").arg(i), 1.0);
            // Positions run against the order of storage: f399 gets 1 and f0 gets 400. A grid that
            // showed the products as stored would start with the wrong tile.
            product->favourite = 400 - i;
            many.push_back(product);
        }
        env.box("productBox")->addAll(many);
        auto* area = env.open();
        const QStringList expected = guidsOf(area->localFavorites());
        QCOMPARE(expected.size(), 400);
        QCOMPARE(expected.first(), QStringLiteral("f399"));
        FavoritesGrid* grid = area->favoritesGrid();
        auto* scroll = grid->findChild<QScrollArea*>();
        QVERIFY(scroll && scroll->widget());
        // Taken before the remaining tiles are made and compared again once all 400 are there. If
        // the height grew with the tiles, the scroll bar would move under the cashier's hand.
        const int height = scroll->widget()->minimumHeight();
        QVERIFY(!grid->cards().isEmpty());
        QTRY_COMPARE(grid->cards().size(), 400);
        QCOMPARE(scroll->widget()->minimumHeight(), height);
        QStringList shown;
        for (ProductCard* card : grid->cards())
            shown << card->product()->guid.value_or(QString());
        QCOMPARE(shown, expected);
        ProductCard* lastCard = grid->cards().last();
        QVERIFY(lastCard->geometry().bottom() <= height);
        // The last tile lies far below the window, and a click needs it on screen, so the test
        // scrolls to the end and waits until a part of it is visible. It holds position 400, so
        // the sale is f0.
        scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
        QTRY_VERIFY(!lastCard->visibleRegion().isEmpty());
        QTest::mouseClick(lastCard, Qt::LeftButton, {}, QPoint(30, 40));
        QCOMPARE(env.sold, QStringList {"f0"});

        // The pencil while the tiles are made again: every one of them can be removed.
        QTest::mouseClick(area->editButton(), Qt::LeftButton);
        // The grid and its cards are asked for again, because the edit mode makes the tiles anew
        // and the card pointers from before the click may be gone.
        QTRY_COMPARE(area->favoritesGrid()->cards().size(), 400);
        for (ProductCard* card : area->favoritesGrid()->cards())
            QVERIFY(card->removeButton());
    }

    // Without a built index the first products are read from the box, in the index's order.
    void firstProductsWithoutTheIndex()
    {
        ProductEnv env;
        // Covers names that differ only in case, an equal pair and an empty name. The guid comes
        // from the box's length at that moment, which gives g0 to g6, so the two products named
        // Beta can be told apart and their order checked.
        for (const char* name : {"beta", "Beta", "alpha", "Alpha", "Beta", "", "Zed"})
            env.add(
                makeProduct(QStringLiteral("g%1").arg(env.box("productBox")->length()), QString::fromUtf8(name), 1.0));
        env.add(makeProduct("v", "Aardvark", 1.0, 4));
        auto gone = env.add(makeProduct("d", "Aa", 1.0));
        gone->deletedAt = QDateTime::currentDateTime();
        gone->save();
        ProductSearchIndex& index = ProductSearchIndex::current();
        // The total is 7 whatever the count, since the variant and the soft-deleted product are
        // not counted. Asking for 20 gives the seven there are, and asking for 0 gives an empty
        // list with the total still right.
        for (int count : {0, 3, 7, 20}) {
            const auto first = index.firstProducts(count);
            QCOMPARE(first.total, 7);
            QCOMPARE(index.wholeBuilds(), 0);
            // A separate index gives the order to expect. Asking the shared one instead would
            // build it, and the check that nothing was built would fail on the next round.
            ProductSearchIndex built;
            QCOMPARE(guidsOf(first.products), guidsOf(built.matching(QString())).mid(0, count));
        }
    }

    void chipRow_data()
    {
        QTest::addColumn<int>("categories");
        QTest::addColumn<int>("chips");
        QTest::addColumn<bool>("dropdown");
        // The favourites chip is part of each count: no categories leave that one chip, and five
        // make six. From the sixth category on they move into a dropdown, and the row is back to
        // one chip.
        QTest::newRow("none") << 0 << 1 << false;
        QTest::newRow("five") << 5 << 6 << false;
        QTest::newRow("six") << 6 << 1 << true;
    }

    void chipRow()
    {
        QFETCH(int, categories);
        ProductEnv env;
        for (int i = 0; i < categories; ++i)
            env.category(QStringLiteral("cat-%1").arg(i), QStringLiteral("Category %1").arg(i));
        // An inactive category does not count.
        env.box("categoryBox")
            ->add(std::make_shared<VCategory>(VCategoryFields {.guid = "off", .name = "Off", .live = "0"}));
        auto* area = env.open();
        QTEST(int(area->chips().size()), "chips");
        QTEST(area->categoryDropdown() != nullptr, "dropdown");
        QCOMPARE(area->chips().first()->labelText(), QStringLiteral("Favourites"));
        if (categories == 5) {
            // Pressing a chip selects its category; the rebuilt row shows it selected.
            QTest::mouseClick(area->chips().at(2), Qt::LeftButton);
            // The chip at 2 is cat-1, because 0 holds the favourites and 1 holds cat-0. The chips
            // are fetched from the area again after each press, since a selection rebuilds the
            // row.
            QTRY_VERIFY(area->selectedCategory());
            QCOMPARE(area->selectedCategory()->guid, std::optional<QString>("cat-1"));
            QVERIFY(static_cast<VChipButton*>(area->chips().at(2))->isSelected());
            QVERIFY(!static_cast<VChipButton*>(area->chips().at(0))->isSelected());
            QVERIFY(area->sortMenu());
            QTest::mouseClick(area->chips().at(0), Qt::LeftButton);
            QTRY_VERIFY(!area->selectedCategory());
        }
        // The favourites view carries the edit button, a category view the sort menu.
        QVERIFY(area->editButton());
        QVERIFY(!area->sortMenu());
        if (categories == 6) {
            auto* chip = static_cast<VDropdownChipCategories*>(area->categoryDropdown());
            QCOMPARE(chip->labelText(), QStringLiteral("Categories"));
            QVERIFY(!chip->isSelected());
            area->selectCategory("cat-3");
            // Fetched again, because the selection made a new dropdown chip and the earlier
            // pointer belongs to the old row.
            chip = static_cast<VDropdownChipCategories*>(area->categoryDropdown());
            QCOMPARE(chip->labelText(), QStringLiteral("Category 3"));
            QVERIFY(chip->isSelected());
            // A guid that matches no live category changes nothing.
            area->selectCategory("off");
            QCOMPARE(area->selectedCategory()->guid, std::optional<QString>("cat-3"));
        }
    }

    void gridPagesAndClampsToTheCategory()
    {
        ProductEnv env;
        env.category("big", "Big");
        env.category("small", "Small");
        // The numbers are padded to two digits so that the order by name is also the order by
        // number; without that, Item 10 would come before Item 9. The products run from 00 to 50,
        // one more than a page holds, which leaves Item 50 alone on the second page.
        for (int i = 0; i < 51; ++i)
            env.add(makeProduct(QStringLiteral("b%1").arg(i, 2, 10, QLatin1Char('0')),
                QStringLiteral("Item %1").arg(i, 2, 10, QLatin1Char('0')), 1.0, 1, QStringLiteral("big")));
        for (int i = 0; i < 3; ++i)
            env.add(makeProduct(
                QStringLiteral("s%1").arg(i), QStringLiteral("Small %1").arg(i), 1.0, 1, QStringLiteral("small")));
        auto* area = env.open();
        area->selectCategory("big");
        QCOMPARE(area->pageText(), QStringLiteral("Page 1 of 2"));
        QCOMPARE(area->productCards().size(), 50);
        QVERIFY(!area->backArrow()->isEnabled());
        QVERIFY(area->forwardArrow()->isEnabled());
        QTest::mouseClick(area->forwardArrow(), Qt::LeftButton);
        QCOMPARE(area->pageText(), QStringLiteral("Page 2 of 2"));
        QCOMPARE(area->productCards().size(), 1);
        QCOMPARE(area->productCards().first()->nameText(), QStringLiteral("Item 50"));
        QVERIFY(area->backArrow()->isEnabled());
        QVERIFY(!area->forwardArrow()->isEnabled());

        // A change of category on page 2 starts the smaller category at its first page.
        area->selectCategory("small");
        QCOMPARE(area->currentPage(), 0);
        QCOMPARE(area->pageText(), QStringLiteral("Page 1 of 1"));
        QCOMPARE(area->productCards().size(), 3);

        // A change of order does too.
        area->selectCategory("big");
        // Pages count from 0 here, so this is the one shown as Page 2 of 2.
        area->setPage(1);
        area->setSortOrder(ProductSortOrder::nameDescending);
        QCOMPARE(area->currentPage(), 0);
        QCOMPARE(area->productCards().first()->nameText(), QStringLiteral("Item 50"));

        // Tiles: three columns from 1367 wide, 80 high, 15 apart.
        const QRect a = area->productCards().at(0)->geometry();
        const QRect b = area->productCards().at(1)->geometry();
        const QRect d = area->productCards().at(3)->geometry();
        QCOMPARE(a.height(), 80);
        // QRect::right() is the last pixel inside the card, hence the extra 1: a card from 0 to 99
        // and the next one at 115 lie 115 - 99 - 1 = 15 apart. The same holds for bottom() in the
        // line below.
        QCOMPARE(b.left() - a.right() - 1, 15);
        QCOMPARE(d.top() - a.bottom() - 1, 15);
        QCOMPARE(d.left(), a.left());

        // A tap sells.
        QTest::mouseClick(area->productCards().at(1), Qt::LeftButton);
        // The order is still descending by name, so the second card is Item 49.
        QCOMPARE(env.sold, QStringList {"b49"});

        // A product that arrives later (a download) shows without leaving the category.
        area->selectCategory("small");
        env.add(makeProduct("s9", "Small 9", 1.0, 1, QStringLiteral("small")));
        QTRY_COMPARE(area->productCards().size(), 4);
        // This one has no category and is saved while a category is on screen; the area has to
        // renew its favourites although they are not being shown.
        auto favourite = env.add(makeProduct("fav", "Fav", 1.0));
        favourite->favourite = 1;
        favourite->save();
        QTRY_COMPARE(area->localFavorites().size(), std::size_t(1));
    }

    void emptyPanels()
    {
        {
            // The inner block ends the first environment before the second is made. Its destructor
            // clears the global analytics layer, which would otherwise be taken from under the
            // second one. With no product at all the text is "No Products Yet".
            ProductEnv env;
            env.category("c", "Drinks");
            auto* area = env.open();
            area->selectCategory("c");
            QVERIFY(area->showsEmptyPanel());
            QCOMPARE(area->emptyText(), QStringLiteral("No Products Yet"));
            // Without the quick product editor the add button stays hidden.
            QVERIFY(!area->addProductButton()->isVisibleTo(area));
        }
        ProductEnv env;
        env.category("c", "Drinks");
        auto inactive = env.add(makeProduct("i", "Inactive", 1.0, 1, QStringLiteral("c")));
        inactive->live = "0";
        inactive->save();
        env.add(makeProduct("v", "Variant", 1.0, 4, QStringLiteral("c")));
        auto deleted = env.add(makeProduct("d", "Deleted", 1.0, 1, QStringLiteral("c")));
        deleted->deletedAt = QDateTime::currentDateTime();
        deleted->save();
        auto* area = env.open();
        area->selectCategory("c");
        // The category has three records, but one is inactive, one a variant and one deleted, so
        // none can be sold and the text differs from that of a catalogue with no products.
        QCOMPARE(area->emptyText(), QStringLiteral("No Products Found"));
    }

    void sortOrderIsStoredAndTicked()
    {
        {
            ProductEnv env;
            env.category("c", "Drinks");
            env.add(makeProduct("a", "apple", 3.0, 1, QStringLiteral("c")));
            env.add(makeProduct("b", "Banana", 9.0, 1, QStringLiteral("c")));
            auto* area = env.open();
            area->selectCategory("c");
            // The entries are in the menu's own order. Banana at 9.0 is dearer than apple at 3.0,
            // so a change from Name A-Z to Price High-Low swaps the first card.
            QCOMPARE(area->sortEntries(), (QStringList {"Name A-Z", "Name Z-A", "Price High-Low", "Price Low-High"}));
            QCOMPARE(area->tickedSortEntry(), QStringLiteral("Name A-Z"));
            QCOMPARE(area->productCards().first()->nameText(), QStringLiteral("apple"));
            area->setSortOrder(ProductSortOrder::priceDescending);
            // The order applies at once and is kept locally before the write-through answers.
            QCOMPARE(area->productCards().first()->nameText(), QStringLiteral("Banana"));
            QCOMPARE(area->tickedSortEntry(), QStringLiteral("Price High-Low"));
            QCOMPARE(sortOrderFromSettings(), QStringLiteral("price desc"));
            QTRY_VERIFY(!env.backend->requestsTo("/settings").isEmpty());
        }
        // A stored order that is none of the four ticks nothing and sorts by name.
        ProductEnv env;
        env.box("generalSettingBox")
            ->add(
                std::make_shared<GeneralSetting>(GeneralSettingFields {.setting = "till_sort_order", .value = "odd"}));
        env.category("c", "Drinks");
        env.add(makeProduct("b", "Banana", 9.0, 1, QStringLiteral("c")));
        env.add(makeProduct("a", "apple", 3.0, 1, QStringLiteral("c")));
        auto* area = env.open();
        area->selectCategory("c");
        QCOMPARE(area->tickedSortEntry(), QString());
        QCOMPARE(area->productCards().first()->nameText(), QStringLiteral("apple"));
    }

    void cardsAndListShowTheProductsPictures()
    {
        // A fetcher that answers each address with a solid picture, later, as the network would.
        class Pictures : public VImageFetcher
        {
        public:
            // Records each address at the start of a fetch, so the count at the end shows how
            // often a picture was really asked for and not served from the cache.
            QStringList asked;
            QCoro::Task<QImage> fetch(QUrl url) override
            {
                asked << url.toString();
                // The pause makes the answer come after the cards are shown, so a card has to
                // repaint itself when its picture arrives. A null image stands for a picture that
                // could not be had.
                co_await QCoro::sleepFor(std::chrono::milliseconds(30));
                if (url.path().endsWith(QLatin1String("broken.png")))
                    co_return QImage();
                QImage picture(64, 64, QImage::Format_RGB32);
                picture.fill(url.path().contains(QLatin1String("red")) ? Qt::red : Qt::darkGreen);
                co_return picture;
            }
        };
        auto pictures = std::make_shared<Pictures>();
        // The default fetcher and the image cache are global. The cache is emptied first so that
        // no picture left from before answers in place of this fetcher, and both are put back at
        // the end of the test.
        VImageFetcher::setDefault(pictures);
        VImageCache::clear();
        ProductEnv env;
        env.category("c-1", "Drinks");
        const char* names[][3]
            = {{"p1", "Tomato Soup", "https://img.test/red.png"}, {"p2", "Green Tea", "https://img.test/green.png"},
                {"p3", "Broken Picture", "https://img.test/broken.png"}, {"p4", "No Picture", ""}};
        // Favourite positions follow the table, so card 0 is the red picture, 1 the green, 2 the
        // broken one and 3 the one without a picture.
        int rank = 1;
        for (const auto& [guid, name, picture] : names) {
            auto p = makeProduct(QString::fromLatin1(guid), QString::fromLatin1(name), 12.5);
            p->categoryGuid = QStringLiteral("c-1");
            // An empty text in the table means that the product gets no image path at all.
            if (*picture)
                p->imagePath = QString::fromLatin1(picture);
            p->favourite = rank++;
            env.add(p);
        }
        auto* area = env.open();
        FavoritesGrid* grid = area->favoritesGrid();
        QTRY_COMPARE(grid->cards().size(), 4);
        const auto thumbColour = [](ProductCard* card) {
            // The middle of the square picture, left on the card.
            const QImage shot = card->grab().toImage();
            return shot.pixelColor(48, shot.height() / 2);
        };
        QTRY_COMPARE(thumbColour(grid->cards().at(0)), QColor(Qt::red));
        QTRY_COMPARE(thumbColour(grid->cards().at(1)), QColor(Qt::darkGreen));
        // A picture that cannot be had, or none, keeps the letters' tile.
        QVERIFY(thumbColour(grid->cards().at(2)) != QColor(Qt::red));
        QVERIFY(thumbColour(grid->cards().at(3)) != QColor(Qt::darkGreen));
        // Each address is fetched once, however many tiles and lists show it.
        QCOMPARE(pictures->asked.count(QStringLiteral("https://img.test/red.png")), 1);
        // When the variable names a folder, a picture of the window is saved there for someone to
        // look at. QPixmap::save() does not create folders, so it has to exist; without the
        // variable nothing is written.
        const QString folder = qEnvironmentVariable("TUVANE_SCREENSHOTS");
        if (!folder.isEmpty())
            env.window.grab().save(folder + QStringLiteral("/till_favourites_pictures.png"));
        VImageFetcher::setDefault(nullptr);
        VImageCache::clear();
    }

    void favouritesEditMode()
    {
        ProductEnv env;
        for (int i = 1; i <= 49; ++i) {
            auto p = env.add(makeProduct(QStringLiteral("f%1").arg(i), QStringLiteral("Fav %1").arg(i), 1.0));
            p->favourite = 50 - i; // stored in reverse
            p->save();
        }
        env.add(makeProduct("extra", "Extra", 1.0));
        env.add(makeProduct("more", "More", 1.0));
        auto* area = env.open();
        FavoritesGrid* grid = area->favoritesGrid();
        // Positions run from 49 for f1 down to 1 for f49, so the first tile is the last one
        // stored.
        QCOMPARE(grid->cards().first()->product()->guid, std::optional<QString>("f49"));
        QTest::mouseClick(area->editButton(), Qt::LeftButton);
        QVERIFY(area->isEditingFavourites());
        QVERIFY(grid->isEditMode());
        QVERIFY(!area->editButton());
        QCOMPARE(grid->headerText(), QStringLiteral("PRESS AND HOLD TO REARRANGE (49 / 50)"));
        QVERIFY(grid->addButton()->isVisibleTo(grid));
        QVERIFY(grid->cards().first()->removeButton());

        // The sheet lists only what can become a favourite, and hands the tapped one over.
        QTest::mouseClick(grid->addButton(), Qt::LeftButton);
        ProductListModal* sheet = grid->openSheet();
        QVERIFY(sheet);
        // The 49 favourites are left out and only the two plain products remain, in name order.
        QCOMPARE(guidsOf(sheet->filteredProducts()), (QStringList {"extra", "more"}));
        QTest::keyClicks(sheet->searchField(), "mor");
        QTRY_COMPARE(guidsOf(sheet->filteredProducts()), QStringList {"more"});
        sheet->searchField()->clear();
        QTRY_COMPARE(guidsOf(sheet->filteredProducts()), (QStringList {"extra", "more"}));
        // The index counts in the filtered list, so the field is cleared first and the list
        // awaited; 0 is then Extra.
        sheet->choose(0);
        QTRY_VERIFY(!grid->openSheet());
        // The new favourite goes to the end, after 49, and takes position 50. That fills the grid,
        // so the add button disappears.
        QCOMPARE(grid->localFavorites().back()->favourite, std::optional<qint64>(50));
        QCOMPARE(grid->headerText(), QStringLiteral("PRESS AND HOLD TO REARRANGE (50 / 50)"));
        QVERIFY(!grid->addButton()->isVisibleTo(grid));
        // The browser keeps what the grid reports.
        QCOMPARE(area->localFavorites().size(), std::size_t(50));

        // Tapping a tile in edit mode still sells.
        QTest::mouseClick(grid->cards().at(2), Qt::LeftButton, {}, QPoint(30, 40));
        // The grid runs f49, f48, f47, so the third tile sells f47.
        QCOMPARE(env.sold, QStringList {"f47"});
    }

    void favouritesRemoveAndMove()
    {
        ProductEnv env;
        QStringList guids {"a", "b", "c"};
        for (int i = 0; i < 3; ++i) {
            auto p = env.add(makeProduct(guids[i], guids[i].toUpper(), 1.0));
            p->favourite = i + 1;
            p->save();
        }
        auto* area = env.open();
        area->setEditingFavourites(true);
        FavoritesGrid* grid = area->favoritesGrid();
        // Removing the second leaves positions 1 and 3; the removal is written at once.
        QTest::mouseClick(grid->cards().at(1)->removeButton(), Qt::LeftButton);
        // The grid closes the gap on screen, but the position numbers are left alone: c keeps 3
        // until a move numbers the list again.
        QCOMPARE(guidsOf(grid->localFavorites()), (QStringList {"a", "c"}));
        QCOMPARE(grid->localFavorites().back()->favourite, std::optional<qint64>(3));
        // The box returns its records in the order they were added, so index 1 is b. Its position
        // has been written as 0 and not cleared, and readers must treat 0 like no position.
        auto b = env.box("productBox")->valuesAs<Product>().at(1);
        QCOMPARE(b->favourite, std::optional<qint64>(0));
        QTRY_VERIFY(!env.backend->requestsTo("/products").isEmpty());
        // Any move afterwards renumbers 1 and 2.
        grid->moveTile(1, 0);
        // Moving c to the front numbers the whole list afresh: c goes from 3 to 1 and a from 1 to
        // 2.
        QCOMPARE(guidsOf(grid->localFavorites()), (QStringList {"c", "a"}));
        QCOMPARE(grid->localFavorites().front()->favourite, std::optional<qint64>(1));
        QCOMPARE(grid->localFavorites().back()->favourite, std::optional<qint64>(2));
        // Removing the rest shows the set-up panel, also in edit mode.
        QTest::mouseClick(grid->cards().at(0)->removeButton(), Qt::LeftButton);
        QTest::mouseClick(grid->cards().at(0)->removeButton(), Qt::LeftButton);
        // Card 0 was fetched anew for each removal, because the card that followed had moved into
        // its place.
        QVERIFY(grid->showsSetupPanel());
        QVERIFY(grid->isEditMode());
    }

    void savingKeepsTheEditorAndTheTilesWhole()
    {
        ProductEnv env;
        for (int i = 0; i < 2; ++i) {
            auto p = env.add(makeProduct(QStringLiteral("s%1").arg(i), QStringLiteral("S%1").arg(i), 1.0));
            p->favourite = i + 1;
            p->save();
        }
        env.category("cat-1", "Drinks");
        auto* area = env.open();
        area->setEditingFavourites(true);
        FavoritesGrid* grid = area->favoritesGrid();
        // Every favourite removed: the grid is still being edited and Save is still offered.
        QTest::mouseClick(grid->cards().at(0)->removeButton(), Qt::LeftButton);
        QTest::mouseClick(grid->cards().at(0)->removeButton(), Qt::LeftButton);
        QVERIFY(grid->showsSetupPanel());
        QVERIFY(grid->saveButton()->isVisibleTo(area));
        // Another view ends the editing, and the catalogue's changes reach the favourites again.
        area->selectCategory("cat-1");
        QVERIFY(!area->isEditingFavourites());
        // Added after the editing has ended, because the grid being edited keeps its own list. If
        // leaving the view did not end the editing, this product would not reach the favourites
        // and the wait below would run out.
        auto later = env.add(makeProduct("later", "Later", 1.0));
        later->favourite = 1;
        later->save();
        area->selectFavourites();
        QTRY_COMPARE(guidsOf(area->localFavorites()), QStringList {"later"});

        // After Save, and after the catalogue refreshes behind it, the tiles keep their width.
        area->setEditingFavourites(true);
        grid = area->favoritesGrid();
        QTest::mouseClick(grid->saveButton(), Qt::LeftButton);
        QTRY_VERIFY(!area->favoritesGrid()->isSaving());
        QTRY_VERIFY(!area->isEditingFavourites());
        auto again = env.add(makeProduct("again", "Again", 1.0));
        again->favourite = 2;
        again->save();
        QTRY_COMPARE(area->favoritesGrid()->cards().size(), 2);
        // The grid lays its cards out a turn after they are made.
        const auto narrowest = [&] {
            int width = std::numeric_limits<int>::max();
            for (ProductCard* card : area->favoritesGrid()->cards())
                width = std::min(width, card->width());
            return width;
        };
        QTRY_VERIFY2_WITH_TIMEOUT(narrowest() > 300, qPrintable(QString::number(narrowest())), 10000);
    }

    // Save ends the editing once the positions are kept on the till; a backend that never answers
    // holds up neither the editor nor the grid, and the writes are left to go behind it.
    void saveEndsOnceKeptLocally()
    {
        ProductEnv env;
        for (int i = 0; i < 50; ++i) {
            auto p = env.add(makeProduct(QStringLiteral("f%1").arg(i), QStringLiteral("F%1").arg(i), 1.0));
            p->favourite = i + 1;
            // Marked as uploaded to begin with, so that the flag can only be false at the end
            // because Save changed the product and left it to be sent.
            p->isUploaded = true;
            p->save();
        }
        env.backend->setFault(QStringLiteral("/products"), DevBackend::fault(DevBackend::FaultKind::neverAnswer));
        auto* area = env.open();
        area->setEditingFavourites(true);
        FavoritesGrid* grid = area->favoritesGrid();
        // Moving the last tile to the front changes all fifty positions: f49 goes from 50 to 1 and
        // each of the others moves up by one. Save thus has fifty products to write.
        grid->moveTile(49, 0);
        QVERIFY(person::press(grid->saveButton()));
        // Well within one request's timeout, let alone fifty.
        QTRY_VERIFY_WITH_TIMEOUT(!area->isEditingFavourites(), 10000);
        QVERIFY(!area->favoritesGrid()->isSaving());
        const auto products = env.box("productBox")->valuesAs<Product>();
        for (const auto& product : products) {
            // Kept with its place, and owed to the backend until it answers.
            QVERIFY(product->favourite.value_or(0) >= 1);
            QVERIFY(!product->isUploaded);
        }
        QCOMPARE(guidsOf(area->localFavorites()).front(), QStringLiteral("f49"));
        // The grid still follows the catalogue.
        auto fresh = env.add(makeProduct("fresh", "Fresh", 1.0));
        // A position past 50 is taken from the catalogue all the same; the limit applies to adding
        // in the grid.
        fresh->favourite = 51;
        fresh->save();
        QTRY_VERIFY(guidsOf(area->localFavorites()).contains(QStringLiteral("fresh")));
        env.backend->clearFaults();
    }

    void pressAndHoldMovesATile()
    {
        ProductEnv env;
        for (int i = 0; i < 3; ++i) {
            auto p = env.add(makeProduct(QStringLiteral("p%1").arg(i), QStringLiteral("P%1").arg(i), 1.0));
            p->favourite = i + 1;
            p->save();
        }
        auto* area = env.open();
        FavoritesGrid* grid = area->favoritesGrid();
        QVERIFY(!grid->isEditMode());
        ProductCard* last = grid->cards().at(2);
        ProductCard* first = grid->cards().at(0);
        // Worked out before the press, in global coordinates, because the tiles may move once one
        // of them is picked up.
        const QPoint target = first->mapToGlobal(first->rect().center());
        QTest::mousePress(last, Qt::LeftButton, {}, QPoint(20, 20));
        QTest::qWait(ProductGridLayout::holdMs);
        // Picking a tile up turns the edit mode on, and the browser's pencil gives way to it. The
        // hold's timer fires late on a busy machine; the press is held the while.
        QTRY_VERIFY_WITH_TIMEOUT(grid->isEditMode(), 10000);
        QVERIFY(area->isEditingFavourites());
        QVERIFY(!area->editButton());
        // Built by hand so that the event states the left button as held down and carries both the
        // local and the global point. The drag needs the button held, or the move would count as a
        // mere hover.
        QMouseEvent move(QEvent::MouseMove, last->mapFromGlobal(target), target, Qt::LeftButton, Qt::LeftButton, {});
        QCoreApplication::sendEvent(last, &move);
        // The local point is worked out again for the release, since the tile may have followed
        // the pointer after the move while the global target has stayed the same.
        QTest::mouseRelease(last, Qt::LeftButton, {}, last->mapFromGlobal(target));
        QTRY_COMPARE(guidsOf(grid->localFavorites()), (QStringList {"p2", "p0", "p1"}));
        QCOMPARE(grid->localFavorites().front()->favourite, std::optional<qint64>(1));
        // A held tile does not sell.
        QVERIFY(env.sold.isEmpty());
        QCOMPARE(guidsOf(area->localFavorites()), (QStringList {"p2", "p0", "p1"}));
    }

    // Save while the disk has no room: nothing is sent, the spinner stops, Save is back for another
    // try and the cashier is told; once there is room, Save keeps and sends the order.
    void aSaveTheDiskRefusesLeavesSaveToTryAgain()
    {
        QTemporaryDir dir;
        BackendFixture backend;
        AnalyticsService::setLayer(std::make_shared<FakeAnalytics>());
        // The store is opened on a real folder here, because the test has to refuse a write to one
        // of its files. The boxes must be open before the first record goes in, and the store has
        // to be set as the local one before the services and the grid look for it.
        auto store = Store::open(dir.path(), recordRegistry());
        awaitTask(openBoxes(*store, recordBoxNames()));
        setLocalStore(store.get());
        {
            // The inner block makes the services, the window and the grid go before the store. The
            // registry's current pointer is cleared at the end of the block, while the services
            // still exist.
            ServiceRegistry services;
            registerServices(services);
            ServiceRegistry::setCurrent(&services);
            store->box("companyBox")->add(std::make_shared<Company>(CompanyFields {.guid = "c-1", .isSignedIn = true}));
            store->box("siteBox")->add(std::make_shared<Site>(SiteFields {.guid = "s-1", .isSignedIn = true}));
            for (int i = 0; i < 3; ++i) {
                auto p = makeProduct(QStringLiteral("p%1").arg(i), QStringLiteral("P%1").arg(i), 1.0);
                p->favourite = i + 1;
                p->isSynced = true;
                p->isUploaded = true;
                store->box("productBox")->add(p);
            }
            QWidget window;
            window.resize(1400, 900);
            // The window is declared before the grid, so the grid is destroyed first and takes
            // itself off its parent. The other way round, the window would try to delete a child
            // that lives on the stack. The grid is in edit mode from the start, so no pencil is
            // pressed here.
            FavoritesGrid grid(favouritesInOrder(store->box("productBox")->valuesAs<Product>()), true, {}, &window);
            grid.resize(900, 600);
            window.show();
            QVERIFY(QTest::qWaitForWindowExposed(&window));
            grid.moveTile(2, 0);
            // Refuses only the file of the product box, with the error for a full disk; 0 lets all
            // other writes through. The hook is global and is taken away right after the press, so
            // the save has to reach the disk within the press itself. The checks that follow
            // therefore do not wait.
            FileSync::setWriteHook([](const QString& path) { return path.endsWith("productbox.box") ? ENOSPC : 0; });
            QVERIFY(person::press(grid.saveButton()));
            FileSync::setWriteHook({});
            QVERIFY(!grid.isSaving());
            QVERIFY(grid.isEditMode());
            QVERIFY(grid.saveButton()->isVisible());
            // The spinner still exists as a child of the grid and is only hidden, so its
            // visibility is what has to be checked.
            QVERIFY(!grid.findChild<VSpinner*>()->isVisible());
            QStringList titles;
            for (const VToastCard* card : VToastService::instance().cards(&window))
                titles << card->content().title;
            QVERIFY(titles.contains(QStringLiteral("Favourites Not Saved")));
            // Nothing may go to the backend before the order is kept on the till; otherwise the
            // two would disagree after a restart.
            QVERIFY(backend->requestsTo("/products").isEmpty());

            QVERIFY(person::press(grid.saveButton()));
            QVERIFY(!grid.isEditMode());
            // The move numbered all three again, p2 from 3 to 1, p0 from 1 to 2 and p1 from 2 to
            // 3, so each of them is sent.
            QTRY_COMPARE(backend->requestsTo("/products").size(), 3);
            // The requests can arrive in any order, so the product in first place is found by its
            // content: the form whose favourite is 1 is searched again for its guid.
            QString sentFirst;
            for (const auto& recorded : backend->requestsTo("/products")) {
                for (const auto& [key, value] : recorded.form) {
                    if (key == QLatin1String("favourite") && value == QLatin1String("1"))
                        for (const auto& [k, v] : recorded.form)
                            sentFirst = k == QLatin1String("guid") ? v : sentFirst;
                }
            }
            QCOMPARE(sentFirst, QStringLiteral("p2"));
            ServiceRegistry::setCurrent(nullptr);
        }
        setLocalStore(nullptr);
        AnalyticsService::setLayer(nullptr);
    }

    void anOfflineSaveKeepsTheOrderAcrossARestart()
    {
        QTemporaryDir dir;
        BackendFixture backend;
        // The connection is dropped on each product write, as when the till is offline, so the
        // order can only come from the disk later on.
        backend->setFault("/products", DevBackend::Fault {.kind = DevBackend::FaultKind::dropConnection});
        AnalyticsService::setLayer(std::make_shared<FakeAnalytics>());
        {
            auto store = Store::open(dir.path(), recordRegistry());
            awaitTask(openBoxes(*store, recordBoxNames()));
            setLocalStore(store.get());
            ServiceRegistry services;
            registerServices(services);
            ServiceRegistry::setCurrent(&services);
            store->box("companyBox")->add(std::make_shared<Company>(CompanyFields {.guid = "c-1", .isSignedIn = true}));
            store->box("siteBox")->add(std::make_shared<Site>(SiteFields {.guid = "s-1", .isSignedIn = true}));
            for (int i = 0; i < 3; ++i) {
                auto p = makeProduct(QStringLiteral("p%1").arg(i), QStringLiteral("P%1").arg(i), 1.0);
                p->favourite = i + 1;
                // Both flags start as true, so finding them false after the restart shows that
                // Save marked the products as still to be sent.
                p->isSynced = true;
                p->isUploaded = true;
                store->box("productBox")->add(p);
            }
            QWidget window;
            window.resize(1400, 900);
            FavoritesGrid grid(favouritesInOrder(store->box("productBox")->valuesAs<Product>()), true, {}, &window);
            grid.resize(900, 600);
            window.show();
            grid.moveTile(2, 0);
            QTest::mouseClick(grid.saveButton(), Qt::LeftButton);
            // The save ends once the order is kept locally: a write that gets no answer leaves no
            // spinner on, not even for a moment.
            QVERIFY(!grid.isSaving());
            QVERIFY(!grid.isEditMode());
            QTRY_VERIFY(!backend->requestsTo("/products").isEmpty());
            // Writes what is pending to the files before the store closes. The global pointers are
            // cleared next, while the objects they point to are still alive.
            store->flush();
            ServiceRegistry::setCurrent(nullptr);
            setLocalStore(nullptr);
        }
        // Opens the same folder again as a restart would: nothing is left in memory, so the order
        // and the flags are read from the files.
        auto store = Store::open(dir.path(), recordRegistry());
        awaitTask(openBoxes(*store, recordBoxNames()));
        QStringList order;
        for (const auto& p : favouritesInOrder(store->box("productBox")->valuesAs<Product>())) {
            order << p->guid.value_or(QString());
            // Left for the upload pass.
            QVERIFY(!p->isUploaded);
            QVERIFY(!p->isSynced);
        }
        QCOMPARE(order, (QStringList {"p2", "p0", "p1"}));
        AnalyticsService::setLayer(nullptr);
    }

    // The search field's list of a large catalogue, made behind the screens a slice per turn and
    // sorted on a worker: the sellable products by name, as the list made at once sorts them.
    void searchFieldListOfALargeCatalogue()
    {
        ProductEnv env;
        std::vector<std::shared_ptr<Record>> many;
        const QStringList names {"tea", "Tea", "apple", "Äpfel", "", "zed", "Bun"};
        // The factors mix the reasons for leaving a product out: type 4 at each tenth, inactive at
        // each seventh and deleted at each thirteenth. The seven names repeat in step with the
        // seventh, so the inactive ones are those whose name starts with a small "tea". Numbers
        // from 0 to 10 at the end make names repeat, which tests the order of equal ones.
        for (int i = 0; i < 6000; ++i) {
            auto product = makeProduct(QStringLiteral("p%1").arg(i), names[i % names.size()] + QString::number(i % 11),
                1.0, i % 10 == 0 ? 4 : 1);
            if (i % 7 == 0)
                product->live = "0";
            if (i % 13 == 0)
                product->deletedAt = QDateTime::currentDateTime();
            many.push_back(product);
        }
        env.box("productBox")->addAll(many);
        // The expected list comes from the plain functions over the whole box, so the list made in
        // slices and sorted on a worker has to agree with them, equal names included.
        auto expected = sellableProducts(env.box("productBox")->valuesAs<Product>());
        sortProducts(expected, ProductSortOrder::nameAscending);
        auto* area = env.open();
        // The cashier looks at the till a moment before searching.
        QTRY_VERIFY(area->hasSearchList());
        auto* dropdown = area->searchField()->dropdown();
        QVERIFY(person::click(dropdown->face()));
        // The items have no value until the dropdown has loaded them, so the test waits for that
        // before it reads them.
        QTRY_VERIFY(dropdown->dropdownController()->items().has_value());
        const auto items = *dropdown->dropdownController()->items();
        QVERIFY(!items.isEmpty());
        QStringList shown;
        for (const auto& item : items)
            shown << item.value;
        // The dropdown may hold only the first part of the list, so just as many of the expected
        // products are compared. The check above that there are items keeps an empty list from
        // passing.
        QCOMPARE(shown, guidsOf(expected).mid(0, shown.size()));
        QVERIFY(person::pressKey(Qt::Key_Escape));
        // Waits until the open card is gone, so that the environment is not taken down with a
        // popup still open.
        QTRY_VERIFY(!dropdown->openCard());
    }

    void searchFieldOffersSellableProductsAndSells()
    {
        ProductEnv env;
        env.add(makeProduct("tea", "Tea", 20.0));
        env.add(makeProduct("v", "Tea Large", 22.0, 4));
        auto* area = env.open();
        auto* dropdown = area->searchField()->dropdown();
        QVERIFY(person::click(dropdown->face()));
        QTRY_VERIFY(dropdown->dropdownController()->items().has_value());
        const auto items = *dropdown->dropdownController()->items();
        // The variant's name also starts with Tea, so only its type can keep it out of the list.
        // An item's value is the product's guid.
        QCOMPARE(items.size(), 1);
        QCOMPARE(items.first().value, QStringLiteral("tea"));
        QVERIFY(person::pressKey(Qt::Key_Escape));
        QTRY_VERIFY(!dropdown->openCard());
    }
};

// Makes the main function with an application object and runs the slots above. The class is
// declared in a source file and uses Q_OBJECT, so the output of moc has to be included here, after
// the class.
QTEST_MAIN(TestProductArea)
#include "test_product_area.moc"
