/*
 * Checks how products, categories, brands, tags and product-tag joins are built from JSON, written
 * back to JSON and numbered in the binary store. Incoming JSON goes through fromJson to a record,
 * whose fields are compared before toJson is called on it; records built in code start from toJson
 * or the store instead. The expected key and number lists are spelled out in full, so adding,
 * dropping or renumbering a field fails here until its list is changed too. The slots share no
 * state and can run in any order.
 */
#include "models/brand.h"
#include "models/product.h"
#include "models/product_tag.h"
#include "models/product_tag_join.h"
#include "models/v_category.h"
#include "support/json_test_helpers.h"

#include <QtTest>

namespace json = boost::json;

// Qt Test runs a slot once for each row that the slot of the same name ending in _data has added,
// so the two names must stay paired.
class TestCatalogueRecords : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void productFromJson();
    void productFromJsonRejects_data();
    void productFromJsonRejects();
    void newProductToJson();
    void productStoredNumbers();
    void categoryEquality_data();
    void categoryEquality();
    void newCategoryJsonAndStore();
    void brandAndTagShareTheirForm();
    void tagJoin();
};

namespace {

// Writes the record to memory through its adapter, then reads back only the layout and returns its
// field numbers in layout order. The values are never read, so a default record serves as well as
// a filled one.
template<class T> QList<int> storedNumbers(const T& record)
{
    BinaryWriter writer;
    RecordAdapter<T>(0, QStringLiteral("probe")).write(writer, record);
    BinaryReader reader(writer.bytes());
    // Reading starts at the first byte, so this relies on the layout standing ahead of the values.
    const RecordLayout layout = RecordLayout::read(reader);
    QList<int> numbers;
    for (const auto& field : layout.fields())
        numbers.append(field.number);
    return numbers;
}

} // namespace

void TestCatalogueRecords::productFromJson()
{
    const auto product = Product::fromJson(parseObject(R"({
        "id": 12.7, "guid": "p1", "live": 0, "print_label": 1, "category_id": "c1", "brand_id": "b1",
        "tax_id": "t1", "cost": "12.50", "type": 4, "parent": "p0", "weight": 2,
        "created_at": "Wed, 21 Oct 2015 07:28:00 GMT", "updated_at": "not a date", "imagePath": "ignored"})"));
    // The fraction is cut off, not rounded: 12.7 gives 12, not 13.
    QCOMPARE(shown(product->id), QStringLiteral("12"));
    QCOMPARE(shown(product->live), QStringLiteral("0"));
    QCOMPARE(shown(product->printLabel), QStringLiteral("1"));
    QCOMPARE(shown(product->categoryGuid), QStringLiteral("c1"));
    QCOMPARE(shown(product->brandGuid), QStringLiteral("b1"));
    QCOMPARE(shown(product->tax), QStringLiteral("t1"));
    QCOMPARE(shown(product->cost), QStringLiteral("12.5"));
    // Decimal texts that are absent give 0.0, numbers that are absent stay empty.
    QCOMPARE(shown(product->sell), QStringLiteral("0"));
    QCOMPARE(shown(product->markup), QStringLiteral("0"));
    QCOMPARE(shown(product->vat), QStringLiteral("0"));
    QVERIFY(!product->qty);
    QCOMPARE(shown(product->weight), QStringLiteral("2"));
    QCOMPARE(shown(product->type), QStringLiteral("4"));
    // The clock time is kept as written and taken as local: 07:28 GMT becomes 07:28 local time,
    // with no shift by the zone's offset.
    QCOMPARE(product->createdAt, QDateTime(QDate(2015, 10, 21), QTime(7, 28), Qt::LocalTime));
    // A date text that can't be read leaves the field null without throwing, whereas a date given
    // as a number is refused (see the reject rows).
    QVERIFY(product->updatedAt.isNull());
    // Input in this spelling is not picked up, although toJson writes a key of the same name.
    QVERIFY(!product->imagePath);
    QVERIFY(product->isSynced);
    QVERIFY(product->isUploaded);

    // Output keys differ from input keys: category_id comes in, categoryGuid goes out.
    const json::object out = product->toJson();
    QVERIFY(out.at("categoryGuid") == "c1");
    QVERIFY(!out.contains("category_id"));
    QVERIFY(out.at("createdAt") == "2015-10-21T07:28:00.000");
    QVERIFY(out.at("isSynced") == true);
}

void TestCatalogueRecords::productFromJsonRejects_data()
{
    QTest::addColumn<QString>("json");
    // The flags need whole numbers, so 1 passes while "1" and 1.5 throw; id is laxer and accepts
    // 12.7.
    QTest::newRow("live as text") << R"({"live": "1"})";
    QTest::newRow("live fractional") << R"({"live": 1.5})";
    QTest::newRow("print_label as text") << R"({"print_label": "1"})";
    // Amounts work the other way round: "12.50" as text is read, the bare number 12.5 throws.
    QTest::newRow("cost as number") << R"({"cost": 12.5})";
    QTest::newRow("sell not a number") << R"({"sell": "abc"})";
    QTest::newRow("markup with comma") << R"({"markup": "12,5"})";
    QTest::newRow("qty as text") << R"({"qty": "2"})";
    QTest::newRow("guid as number") << R"({"guid": 5})";
    QTest::newRow("date as number") << R"({"created_at": 1445412480})";
}

void TestCatalogueRecords::productFromJsonRejects()
{
    QFETCH(QString, json);
    // Before :: only namespaces, types and templates are looked up, so json::parse means the alias
    // even though the fetched string is also called json.
    QVERIFY_THROWS_EXCEPTION(JsonConversionError, Product::fromJson(json::parse(json.toStdString()).as_object()));
}

void TestCatalogueRecords::newProductToJson()
{
    const Product product({.name = QStringLiteral("Tea"), .updatedAt = QDateTime(QDate(2024, 2, 3), QTime(4, 5, 6))});
    QVERIFY(!product.isSynced);
    QVERIFY(!product.isUploaded);
    const json::object out = product.toJson();
    // The lists are compared in order, so the sequence of the keys counts as well as their names.
    QCOMPARE(keysOf(out),
        QStringList({"id", "guid", "cguid", "name", "description", "live", "sku", "categoryGuid", "brandGuid", "cost",
            "sell", "markup", "vat", "tax", "weight", "parent", "type", "favourite", "printLabel", "unit", "isPhysical",
            "qty", "lowStockWarningAmount", "ecommerceManageStock", "ecommerce", "imagePath", "isSynced", "createdAt",
            "updatedAt", "deletedAt"}));
    for (const auto& member : out) {
        // The key is a view with its own length, which is passed on instead of relying on a
        // terminating zero.
        const QString key = QString::fromUtf8(member.key().data(), qsizetype(member.key().size()));
        if (key == QLatin1String("name") || key == QLatin1String("isSynced") || key == QLatin1String("updatedAt"))
            continue;
        QVERIFY2(member.value().is_null(), qPrintable(key));
    }
    QVERIFY(out.at("isSynced") == false);
    QVERIFY(out.at("updatedAt") == "2024-02-03T04:05:06.000");
}

void TestCatalogueRecords::productStoredNumbers()
{
    QList<int> expected;
    for (int number = 0; number <= 24; ++number)
        expected.append(number);
    // 25, 27 and 29 are absent, so the numbers can't be derived from a field's position.
    expected << 26 << 28 << 30 << 31 << 32 << 33;
    QCOMPARE(storedNumbers(Product()), expected);
}

void TestCatalogueRecords::categoryEquality_data()
{
    QTest::addColumn<QString>("guidA");
    QTest::addColumn<QString>("guidB");
    QTest::addColumn<bool>("equal");
    // "-" stands for an empty guid.
    QTest::newRow("same guid") << "g1"
                               << "g1" << true;
    QTest::newRow("other guid") << "g1"
                                << "g2" << false;
    QTest::newRow("one without guid") << "g1"
                                      << "-" << false;
    QTest::newRow("both without guid") << "-"
                                       << "-" << true;
}

void TestCatalogueRecords::categoryEquality()
{
    QFETCH(QString, guidA);
    QFETCH(QString, guidB);
    QFETCH(bool, equal);
    // A QString column can't hold an empty optional, hence the "-" marker turned into nullopt
    // here.
    const auto guidOf = [](const QString& text) { return text == "-" ? std::nullopt : std::optional<QString>(text); };
    // Only the guid counts: names, colours and flags differ.
    VCategory a({.guid = guidOf(guidA), .name = QStringLiteral("Drinks"), .color = QStringLiteral("FF0000")});
    VCategory b({.guid = guidOf(guidB), .name = QStringLiteral("Food"), .live = QStringLiteral("0")});
    b.isSynced = true;
    QCOMPARE(a == b, equal);
    QCOMPARE(b == a, equal);
    // Equal records must hash alike; unequal ones may collide, so their hashes are not compared.
    if (equal)
        QCOMPARE(a.hashCode(), b.hashCode());
    QVERIFY(a == a);
}

void TestCatalogueRecords::newCategoryJsonAndStore()
{
    const VCategory category;
    const json::object out = category.toJson();
    QCOMPARE(keysOf(out),
        QStringList({"id", "guid", "cguid", "name", "color", "live", "createdAt", "updatedAt", "deletedAt"}));
    for (const auto& member : out)
        QVERIFY(member.value().is_null());
    QCOMPARE(storedNumbers(category), QList<int>({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));

    const auto read = VCategory::fromJson(parseObject(R"({"id": 42.9, "live": 1, "color": "00FF00"})"));
    QCOMPARE(shown(read->id), QStringLiteral("42"));
    QCOMPARE(shown(read->live), QStringLiteral("1"));
    QCOMPARE(shown(read->color), QStringLiteral("00FF00"));
    // An explicit null is accepted and leaves the field empty, just as a missing key does on the
    // next line.
    QVERIFY(!VCategory::fromJson(parseObject(R"({"live": null})"))->live);
    QVERIFY(!VCategory::fromJson(parseObject("{}"))->id);
}

void TestCatalogueRecords::brandAndTagShareTheirForm()
{
    const json::object in = parseObject(R"({"id": 3, "guid": "b1", "cguid": "c1", "name": "Acme", "live": 1,
        "color": "FF0000", "deleted_at": "Fri, 05 Jan 2024 10:00:00 GMT"})");
    const auto brand = Brand::fromJson(in);
    const auto tag = ProductTag::fromJson(in);
    const json::object brandJson = brand->toJson();
    QCOMPARE(
        keysOf(brandJson), QStringList({"id", "guid", "cguid", "name", "live", "createdAt", "updatedAt", "deletedAt"}));
    // Boost.JSON ignores key order when comparing objects, so the order is checked for the brand
    // only.
    QVERIFY(brandJson == tag->toJson());
    QVERIFY(brandJson.at("live") == "1");
    QVERIFY(brandJson.at("deletedAt") == "2024-01-05T10:00:00.000");
    QVERIFY(brand->isSynced && brand->isUploaded && tag->isSynced && tag->isUploaded);
    QCOMPARE(storedNumbers(*tag), QList<int>({0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
    // Both record types have the same form, so the adapters themselves have to compare unequal.
    QVERIFY(BrandAdapter() != ProductTagAdapter());
}

void TestCatalogueRecords::tagJoin()
{
    const ProductTagJoin join(QStringLiteral("p1"), QStringLiteral("t1"));
    QVERIFY(!join.isSynced && !join.isUploaded);
    QVERIFY(join.toJson() == parseObject(R"({"id": null, "productGuid": "p1", "tagGuid": "t1"})"));
    // Five numbers are stored against three JSON keys, so the store's list is checked apart from
    // the JSON.
    QCOMPARE(storedNumbers(join), QList<int>({0, 1, 2, 3, 4}));
}

// Runs without a GUI application; the .moc include below is needed because the Q_OBJECT class is
// declared in a source file.
QTEST_GUILESS_MAIN(TestCatalogueRecords)
#include "test_catalogue_records.moc"
