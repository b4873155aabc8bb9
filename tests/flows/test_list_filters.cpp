/*
 * Checks the filters behind the lists of products, stock take lines, customers, suppliers and
 * supplier orders. The tests fill the fixture's boxes, pass a search text and a callback to a
 * filter, and compare the names or guids handed to the callback, order included. Products and
 * communities come from the boxes, while stock take lines and supplier orders are passed in and
 * the boxes only supply what they refer to. The results are compared right after the call, so each
 * filter has to call back before it returns.
 */
#include "flows/list_filters.h"
#include "models/barcode.h"
#include "models/brand.h"
#include "models/community.h"
#include "models/product.h"
#include "models/product_tag.h"
#include "models/product_tag_join.h"
#include "models/stock_take_line.h"
#include "models/supplier_order.h"
#include "models/v_category.h"
#include "records_fixture.h"

#include <QtTest>

namespace {

// Keeps the order of the records, so comparing the names also checks the sorting. A record without
// a name shows up as a hyphen instead of being dropped.
template<class T> QStringList namesOf(const std::vector<std::shared_ptr<T>>& records)
{
    QStringList names;
    for (const auto& record : records)
        names << record->name.value_or("-");
    return names;
}

} // namespace

// init() and cleanup() run around each table row, so records a test adds itself do not pile up
// from row to row.
class TestListFilters : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup() { m_records.reset(); }

    void products_data();
    void products();
    void stockTakeLines_data();
    void stockTakeLines();
    void communities_data();
    void communities();
    void supplierOrders_data();
    void supplierOrders();

private:
    void product(const char* guid, const char* name, qint64 type, ProductFields extra = {});
    std::unique_ptr<RecordsFixture> m_records;
};

// Guid, name and type always come from the arguments and overwrite whatever extra holds for them;
// the other fields pass through.
void TestListFilters::product(const char* guid, const char* name, qint64 type, ProductFields extra)
{
    extra.guid = guid;
    extra.name = name;
    extra.type = type;
    m_records->add("productBox", std::make_shared<Product>(std::move(extra)));
}

// Each product is there for one way of being found or left out: Cola by its category, Juice by
// brand and barcode, Tea by its tag, Shirt and Shirt Red as parent and variant, Gone as deleted.
// Adding a product also changes the expected lists for an empty text.
void TestListFilters::init()
{
    m_records = std::make_unique<RecordsFixture>();
    m_records->add(
        "categoryBox", std::make_shared<VCategory>(VCategoryFields {.guid = "cat-bev", .name = "Beverages"}));
    m_records->add("brandBox", std::make_shared<Brand>(BrandFields {.guid = "br-acme", .name = "Acme"}));
    m_records->add(
        "productTagBox", std::make_shared<ProductTag>(BrandFields {.guid = "tag-sp", .name = "Beverage special"}));

    product("p-zucchini", "Zucchini", 1, {.sku = "VEG-1"});
    product("p-apple", "apple", 1, {.live = "0", .sku = "FR-1"}); // inactive
    product("p-cola", "Cola", 1, {.sku = "DR-1", .categoryGuid = "cat-bev"});
    product("p-juice", "Juice", 1, {.brandGuid = "br-acme"});
    product("p-shirt", "Shirt", 3, {});
    product("p-shirt-red", "Shirt Red", 4, {.parent = "p-shirt"});
    product("p-gone", "Gone", 1, {.deletedAt = QDateTime::currentDateTime()});
    product("p-tea", "Tea", 1, {});
    // Tea has no category, so only this join to the tag can make it match bev or special.
    m_records->add("productTagJoinBox", std::make_shared<ProductTagJoin>(QString("p-tea"), QString("tag-sp")));
    m_records->add(
        "barcodeBox", std::make_shared<Barcode>(BarcodeFields {.productGuid = "p-juice", .barcode = "AB-12"}));
    // A barcode record without a barcode, which the search has to get past while it compares whole
    // codes.
    m_records->add("barcodeBox", std::make_shared<Barcode>(BarcodeFields {.productGuid = "p-juice"}));
}

void TestListFilters::products_data()
{
    QTest::addColumn<bool>("withVariants");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("names");

    // Plain code order: capitals first; inactive products stay.
    QTest::newRow("empty text") << false << "" << QStringList {"Cola", "Juice", "Shirt", "Tea", "Zucchini", "apple"};
    // With variants, the parent Shirt gives way to its variant Shirt Red; without them it is the
    // other way round.
    QTest::newRow("empty text, with variants")
        << true << "" << QStringList {"Cola", "Juice", "Shirt Red", "Tea", "Zucchini", "apple"};
    QTest::newRow("name, any case") << false << "ZUCC" << QStringList {"Zucchini"};
    QTest::newRow("sku") << false << "dr-" << QStringList {"Cola"};
    // The text matches in two ways: Cola through the category Beverages, Tea through the tag
    // Beverage special.
    QTest::newRow("category name") << false << "bev" << QStringList {"Cola", "Tea"};
    QTest::newRow("brand name") << false << "acm" << QStringList {"Juice"};
    QTest::newRow("tag name") << false << "special" << QStringList {"Tea"};
    QTest::newRow("whole barcode, any case") << false << "ab-12" << QStringList {"Juice"};
    // Unlike names and SKUs, a barcode must match as a whole: ab-12 finds Juice, ab-1 does not.
    QTest::newRow("part of a barcode") << false << "ab-1" << QStringList {};
    QTest::newRow("deleted never") << false << "gone" << QStringList {};
    QTest::newRow("variant name without variants") << false << "red" << QStringList {};
    QTest::newRow("variant name with variants") << true << "shirt" << QStringList {"Shirt Red"};
}

void TestListFilters::products()
{
    QFETCH(bool, withVariants);
    QFETCH(QString, text);
    QFETCH(QStringList, names);
    // Counted because a filter that called back twice with the same list would otherwise pass.
    int calls = 0;
    QStringList got;
    const ProductsCallback callback = [&](std::vector<std::shared_ptr<Product>> list) {
        ++calls;
        got = namesOf(list);
    };
    if (withVariants)
        filterProductsWithVariants({}, callback, text);
    else
        filterProducts({}, callback, text);
    QCOMPARE(calls, 1);
    QCOMPARE(got, names);
}

void TestListFilters::stockTakeLines_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("products");

    // Lower-cased order; lines of deleted, inactive or unknown products never listed.
    QTest::newRow("empty text") << "" << QStringList {"p-cola", "p-juice", "p-tea", "p-zucchini"};
    QTest::newRow("category") << "bev" << QStringList {"p-cola", "p-tea"};
    QTest::newRow("barcode") << "AB-12" << QStringList {"p-juice"};
    // Differs from the product list, where the inactive apple stays: here its line is left out
    // even when its name is searched for.
    QTest::newRow("inactive product by name") << "apple" << QStringList {};
}

void TestListFilters::stockTakeLines()
{
    QFETCH(QString, text);
    QFETCH(QStringList, products);
    std::vector<std::shared_ptr<StockTakeLine>> lines;
    // Passed in neither the expected order nor its reverse, so the filter has to sort them.
    // p-missing has no product record at all, and its line must be dropped without failing.
    for (const char* guid : {"p-zucchini", "p-apple", "p-gone", "p-missing", "p-tea", "p-juice", "p-cola"})
        lines.push_back(std::make_shared<StockTakeLine>(StockTakeLineFields {.productGuid = guid}));
    QStringList got;
    filterStockTakeLines(
        {},
        [&](std::vector<std::shared_ptr<StockTakeLine>> kept) {
            for (const auto& line : kept)
                got << *line->productGuid;
        },
        text, lines);
    QCOMPARE(got, products);
}

void TestListFilters::communities_data()
{
    QTest::addColumn<bool>("suppliers");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("names");

    // Types 0 and 2 count as customers and type 1 as a supplier. Walk-in is added before Bongi but
    // expected after it, so the order comes from the name.
    QTest::newRow("customers, empty text") << false << "" << QStringList {"Bongi", "Walk-in"};
    QTest::newRow("suppliers, empty text") << true << "" << QStringList {"Fresh Farms"};
    QTest::newRow("customer by e-mail") << false << "@mail" << QStringList {"Bongi"};
    QTest::newRow("customer by number") << false << "0821" << QStringList {"Walk-in"};
    // Zulu is only in Bongi's sname field, so this row shows that the search goes beyond the name.
    QTest::newRow("customer by contact") << false << "zulu" << QStringList {"Bongi"};
    QTest::newRow("supplier not a customer") << false << "fresh" << QStringList {};
    QTest::newRow("deleted never") << false << "old" << QStringList {};
}

void TestListFilters::communities()
{
    QFETCH(bool, suppliers);
    QFETCH(QString, text);
    QFETCH(QStringList, names);
    m_records->add("communityBox",
        std::make_shared<Community>(
            CommunityFields {.guid = "c-w", .name = "Walk-in", .number = "0821234567", .type = "2"}));
    m_records->add("communityBox",
        std::make_shared<Community>(
            CommunityFields {.guid = "c-b", .name = "Bongi", .sname = "Zulu", .email = "b@mail.test", .type = "0"}));
    m_records->add("communityBox",
        std::make_shared<Community>(CommunityFields {.guid = "c-f", .name = "Fresh Farms", .type = "1"}));
    m_records->add("communityBox",
        std::make_shared<Community>(
            CommunityFields {.guid = "c-o", .name = "Old", .type = "0", .deletedAt = QDateTime::currentDateTime()}));
    QStringList got;
    const CommunitiesCallback callback = [&](std::vector<std::shared_ptr<Community>> list) { got = namesOf(list); };
    if (suppliers)
        filterSuppliers({}, callback, text);
    else
        filterCustomers({}, callback, text);
    QCOMPARE(got, names);
}

void TestListFilters::supplierOrders_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("names");

    // SO-2 is from June and SO-1 from May 2024, so they come in that order, with SO-3 after them.
    QTest::newRow("empty text, newest first") << "" << QStringList {"SO-2", "SO-1", "SO-3"};
    QTest::newRow("date") << "2024-05-06" << QStringList {"SO-1"};
    // Date and time are searched as a text with the word at before the hour: SO-1, updated at
    // 14:03:22, is found by its date, by at 14 and by 14:03.
    QTest::newRow("at the hour") << "at 14" << QStringList {"SO-1"};
    QTest::newRow("time") << "14:03" << QStringList {"SO-1"};
    QTest::newRow("supplier name") << "farms" << QStringList {"SO-2"};
    QTest::newRow("document number") << "inv-77" << QStringList {"SO-3"};
    QTest::newRow("note") << "urgent" << QStringList {"SO-2"};
}

void TestListFilters::supplierOrders()
{
    QFETCH(QString, text);
    QFETCH(QStringList, names);
    m_records->add("communityBox",
        std::make_shared<Community>(CommunityFields {.guid = "c-f", .name = "Fresh Farms", .type = "1"}));
    // Each document can be found by something the others lack: SO-1 by its time, SO-2 by its note
    // and its supplier's name, SO-3 by its document number. The supplier guid c-none has no
    // community record, and SO-3 must be listed all the same.
    const std::vector<std::shared_ptr<SupplierOrder>> documents {
        std::make_shared<SupplierOrder>(
            SupplierOrderFields {.name = "SO-1", .updatedAt = QDateTime(QDate(2024, 5, 6), QTime(14, 3, 22))}),
        std::make_shared<SupplierOrder>(SupplierOrderFields {.supplierGuid = "c-f",
            .note = "Urgent",
            .name = "SO-2",
            .updatedAt = QDateTime(QDate(2024, 6, 1), QTime(9, 0))}),
        // No update time: listed last.
        std::make_shared<SupplierOrder>(
            SupplierOrderFields {.supplierGuid = "c-none", .docNumber = "INV-77", .name = "SO-3"}),
    };
    QStringList got;
    filterSupplierOrders(
        {}, [&](std::vector<std::shared_ptr<SupplierOrder>> list) { got = namesOf(list); }, documents, text);
    QCOMPARE(got, names);
}

// Builds a main() without a GUI for this class; the moc output is included because the class is
// declared in a .cpp file.
QTEST_GUILESS_MAIN(TestListFilters)
#include "test_list_filters.moc"
