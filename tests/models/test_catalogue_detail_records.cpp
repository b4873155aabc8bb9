/*
 * Checks that composite, attribute, barcode, image, tax-type, stock and promotion records keep
 * their values between backend JSON, local JSON and the binary store. Samples go in through
 * fromJson, and the results are compared field by field, through toJson, or through helpers that
 * write a record to memory and read back either its raw layout or the whole record. The types
 * follow different rules for the same kind of value: a missing number may stay empty or become
 * 0.0, and a date may be HTTP or ISO text. Expected values therefore belong to one type and cannot
 * be carried over to another.
 */
#include "models/attribute.h"
#include "models/attribute_line.h"
#include "models/barcode.h"
#include "models/composite.h"
#include "models/onhand.h"
#include "models/product_variant_attribute.h"
#include "models/promotion.h"
#include "models/promotion_product.h"
#include "models/tax_type.h"
#include "models/v_image.h"
#include "support/json_test_helpers.h"

#include <QtTest>
#include <functional>

namespace json = boost::json;

// fromJsonRejects and attributeLines run once for each row of their _data slots, the other tests
// once. The slots share nothing but the constant table behind readers().
class TestCatalogueDetailRecords : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void fromJsonRejects_data();
    void fromJsonRejects();
    void compositeNumbersStayEmpty();
    void attributeLines_data();
    void attributeLines();
    void attributeSyncFlagInJson();
    void optionAndJoinKeys();
    void joinNeedsItsGuid();
    void joinWritesGuidSecond();
    void barcodeProductKey();
    void imageIsoDates();
    void taxTypeIsAPlainValue();
    void onhandQuantities();
    void promotionFromJson();
    void promotionListsSurviveTheStore();
    void promotionProductFromJson();
};

namespace {

// Returns the fields as they were written, before they are turned back into a record. This lets a
// test check numbers, order and value kinds, which a round trip alone would not reveal: a writer
// and a reader that share a mistake still agree with each other.
template<class T> RecordLayout storedLayout(const T& record)
{
    BinaryWriter writer;
    RecordAdapter<T>(0, QStringLiteral("probe")).write(writer, record);
    BinaryReader reader(writer.bytes());
    return RecordLayout::read(reader);
}

// The numbers come in the order of writing and are not sorted, so a changed order fails a
// comparison just as a missing field does.
template<class T> QList<int> storedNumbers(const T& record)
{
    const RecordLayout layout = storedLayout(record);
    QList<int> numbers;
    for (const auto& field : layout.fields())
        numbers.append(field.number);
    return numbers;
}

// Makes a round trip with the type's own adapter class. A has to be named at the call while T is
// deduced from the argument, as in writeAndRead<PromotionAdapter>(promotion).
template<class A, class T> std::shared_ptr<T> writeAndRead(const T& record)
{
    const A adapter;
    BinaryWriter writer;
    adapter.write(writer, record);
    BinaryReader reader(writer.bytes());
    // The cast gives null if the adapter built something other than a T, and the check below
    // catches that.
    auto back = std::dynamic_pointer_cast<T>(adapter.read(reader));
    // Bytes left over mean that reading stopped before the end of what was written. qFatal ends
    // the whole program; QVERIFY would not compile here, because it returns without a value and
    // this function has to return a pointer.
    if (!back || reader.availableBytes() != 0)
        qFatal("the record did not read back whole");
    return back;
}

using Reader = std::function<void(const json::object&)>;

// Each fromJson returns a pointer to its own type. The lambda drops that result, so the types all
// fit the one Reader signature.
template<class T> Reader readerOf()
{
    return [](const json::object& object) { T::fromJson(object); };
}

// Looked up by the type column of fromJsonRejects_data(), so a type needs an entry here before a
// row can name it. TaxType has none: its test builds the record in code and does not read it from
// JSON.
const QHash<QString, Reader>& readers()
{
    static const QHash<QString, Reader> table {
        {"Composite", readerOf<Composite>()},
        {"Attribute", readerOf<Attribute>()},
        {"AttributeLine", readerOf<AttributeLine>()},
        {"ProductVariantAttributeJoin", readerOf<ProductVariantAttributeJoin>()},
        {"Barcode", readerOf<Barcode>()},
        {"VImage", readerOf<VImage>()},
        {"Onhand", readerOf<Onhand>()},
        {"Promotion", readerOf<Promotion>()},
        {"PromotionProduct", readerOf<PromotionProduct>()},
    };
    return table;
}

} // namespace

// A wrong JSON kind is an error even where null or a missing key is accepted. lines may be null as
// a whole, but ["red", null] is refused because each entry must be text. The guid of a join is
// stricter still, as null fails there too.
void TestCatalogueDetailRecords::fromJsonRejects_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("json");
    struct Row
    {
        const char* name;
        const char* type;
        const char* json;
    };
    static const Row rows[] = {
        {"composite qty as text", "Composite", R"({"qty": "2"})"},
        {"composite disc as text", "Composite", R"({"disc": "1.5"})"},
        {"composite live as text", "Composite", R"({"live": "1"})"},
        {"composite parent as number", "Composite", R"({"main_product_id": 7})"},
        {"attribute lines not a list", "Attribute", R"({"lines": "red"})"},
        {"attribute lines with a number", "Attribute", R"({"lines": ["red", 2]})"},
        {"attribute lines with null", "Attribute", R"({"lines": ["red", null]})"},
        {"attribute live fractional", "Attribute", R"({"live": 1.5})"},
        {"option attribute as number", "AttributeLine", R"({"attribute_guid": 3})"},
        {"join guid null", "ProductVariantAttributeJoin", R"({"guid": null})"},
        {"join guid as number", "ProductVariantAttributeJoin", R"({"guid": 1})"},
        {"barcode text as number", "Barcode", R"({"barcode": 6001234567890})"},
        {"barcode date as number", "Barcode", R"({"created_at": 1445412480})"},
        {"image id as text", "VImage", R"({"id": "12"})"},
        {"image live as text", "VImage", R"({"live": "1"})"},
        {"image http date", "VImage", R"({"created_at": "Wed, 21 Oct 2015 07:28:00 GMT"})"},
        {"onhand as number", "Onhand", R"({"onhand": 3})"},
        {"onhand not a number", "Onhand", R"({"onhand": "three"})"},
        {"onhand sell with comma", "Onhand", R"({"sell": "12,50"})"},
        {"onhand checked as text", "Onhand", R"({"checked": "1"})"},
        {"promotion sites not a list", "Promotion", R"({"sites": "s1"})"},
        {"promotion customers with a number", "Promotion", R"({"customers": ["c1", 5]})"},
        {"promotion customers with null", "Promotion", R"({"customers": [null]})"},
        {"promotion discount as number", "Promotion", R"({"discount_value": 10})"},
        {"promotion discount not a number", "Promotion", R"({"discount_value": "ten"})"},
        {"promotion priority as text", "Promotion", R"({"priority": "1"})"},
        {"promotion active as text", "Promotion", R"({"active": "1"})"},
        {"promotion name as list", "Promotion", R"({"name": ["a"]})"},
        {"promotion start as number", "Promotion", R"({"start_date": 0})"},
        {"line percentage as number", "PromotionProduct", R"({"discount_percentage": 5})"},
        {"line value not a number", "PromotionProduct", R"({"discount_value": "nan"})"},
        {"line product as map", "PromotionProduct", R"({"product_id": {}})"},
    };
    for (const Row& row : rows)
        QTest::newRow(row.name) << QString::fromLatin1(row.type) << QString::fromUtf8(row.json);
}

void TestCatalogueDetailRecords::fromJsonRejects()
{
    QFETCH(QString, type);
    QFETCH(QString, json);
    // For an unknown name value() would return an empty std::function, and calling that throws
    // std::bad_function_call. Checking first makes a mistyped type name easy to recognise.
    QVERIFY(readers().contains(type));
    // Parsed outside the macro, so the exception expected below can come from the conversion
    // alone.
    const json::object object = json::parse(json.toStdString()).as_object();
    QVERIFY_THROWS_EXCEPTION(JsonConversionError, readers().value(type)(object));
}

void TestCatalogueDetailRecords::compositeNumbersStayEmpty()
{
    // The key that fills discount is disc. The sample has disc 1.5 and discount 9, and the record
    // must end up with 1.5.
    const auto row = Composite::fromJson(parseObject(R"({"id": 3.9, "main_product_id": "p0", "product_id": "p1",
        "markup": 25, "disc": 1.5, "discount": 9, "live": 1})"));
    // JSON numbers that are absent stay empty, not 0.0 as the product's decimal texts do.
    QVERIFY(!row->qty && !row->cost && !row->sell && !row->vat && !row->discountPercentage);
    QCOMPARE(shown(row->markup), QStringLiteral("25"));
    QCOMPARE(shown(row->discount), QStringLiteral("1.5"));
    // The id is cut to a whole number, 3.9 to 3, while discount above keeps its fraction.
    QCOMPARE(shown(row->id), QStringLiteral("3"));
    QVERIFY(row->isSynced && row->isUploaded);
    // A JSON integer is accepted for a double field and widened, so 2 gives 2.0.
    QCOMPARE(Composite::fromJson(parseObject(R"({"qty": 2})"))->qty, std::optional<double>(2.0));

    const json::object out = row->toJson();
    // isSynced is among the keys but isUploaded is not, although fromJson sets both flags.
    QCOMPARE(keysOf(out),
        QStringList({"id", "guid", "parentGuid", "qty", "cost", "sell", "markup", "vat", "discount",
            "discountPercentage", "productGuid", "live", "isSynced", "createdAt", "updatedAt", "deletedAt"}));
    QVERIFY(out.at("parentGuid") == "p0");
    QVERIFY(out.at("productGuid") == "p1");
    QVERIFY(out.at("discount") == 1.5);
    // live arrives as the number 1 and goes out as the text "1". A VImage writes its live as a
    // number, so the two cannot be compared directly.
    QVERIFY(out.at("live") == "1");
    QVERIFY(out.at("qty").is_null());
}

// Three states have to stay apart: a list with entries, a list without entries, and no list at
// all. A null and a missing key both give the last one.
void TestCatalogueDetailRecords::attributeLines_data()
{
    QTest::addColumn<QString>("json");
    QTest::addColumn<bool>("present");
    QTest::addColumn<QStringList>("lines");
    QTest::newRow("two texts in order") << R"({"lines": ["red", "blue"]})" << true << QStringList {"red", "blue"};
    QTest::newRow("empty list") << R"({"lines": []})" << true << QStringList();
    QTest::newRow("null") << R"({"lines": null})" << false << QStringList();
    QTest::newRow("absent") << "{}" << false << QStringList();
}

void TestCatalogueDetailRecords::attributeLines()
{
    QFETCH(QString, json);
    QFETCH(bool, present);
    QFETCH(QStringList, lines);
    const auto attribute = Attribute::fromJson(json::parse(json.toStdString()).as_object());
    QCOMPARE(attribute->lines.has_value(), present);
    // An empty optional must not be dereferenced, so the entries are compared just for the rows
    // that have a list.
    if (present)
        QCOMPARE(*attribute->lines, lines);
    // An empty list stays a list in JSON and in the store; an empty field stays null.
    const json::object out = attribute->toJson();
    QCOMPARE(out.at("lines").is_array(), present);
    const auto back = writeAndRead<AttributeAdapter>(*attribute);
    // Comparing the optionals covers the missing list as well as the entries and their order.
    QCOMPARE(back->lines, attribute->lines);
}

void TestCatalogueDetailRecords::attributeSyncFlagInJson()
{
    const Attribute fresh;
    const json::object out = fresh.toJson();
    QCOMPARE(keysOf(out),
        QStringList(
            {"id", "guid", "cguid", "name", "live", "lines", "isSynced", "createdAt", "updatedAt", "deletedAt"}));
    QVERIFY(out.at("isSynced") == false);
    QVERIFY(!fresh.isUploaded);

    // The flag depends on where the record came from: false for a new attribute, true for one read
    // from backend JSON. isUploaded changes in the same way but has no key in the JSON.
    const auto read = Attribute::fromJson(parseObject(R"({"id": 42.9, "live": 0, "name": "Colour"})"));
    QVERIFY(read->toJson().at("isSynced") == true);
    QVERIFY(read->isUploaded);
    QCOMPARE(shown(read->id), QStringLiteral("42"));
    // A live of 0 is kept as a value and not taken for an empty field.
    QCOMPARE(shown(read->live), QStringLiteral("0"));
    // Eleven fields are stored against ten JSON keys, and a new record writes them all, including
    // the empty ones.
    QCOMPARE(storedNumbers(fresh), QList<int>({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
}

void TestCatalogueDetailRecords::optionAndJoinKeys()
{
    // attributeGuid is the output name, so its value in the sample must be passed over in favour
    // of attribute_guid.
    const auto option = AttributeLine::fromJson(
        parseObject(R"({"guid": "o1", "attributeGuid": "ignored", "attribute_guid": "a1", "live": 1})"));
    QCOMPARE(shown(option->attributeGuid), QStringLiteral("a1"));
    const json::object optionJson = option->toJson();
    QCOMPARE(keysOf(optionJson),
        QStringList({"id", "guid", "cguid", "name", "live", "attributeGuid", "isSynced", "createdAt", "updatedAt",
            "deletedAt"}));
    QVERIFY(optionJson.at("attributeGuid") == "a1");

    // In a join, product_guid means the variant and fills variantProductGuid, while the parent
    // product has a key of its own. A join has no name, so that key is skipped without an error
    // and does not appear in the output.
    const auto join = ProductVariantAttributeJoin::fromJson(parseObject(R"({"guid": "j1", "cguid": "c1",
        "parent_product_guid": "p0", "product_guid": "v1", "variantProductGuid": "ignored", "attribute_guid": "a1",
        "attribute_line_guid": "o1", "name": "ignored", "live": 1,
        "updated_at": "Wed, 21 Oct 2015 07:28:00 GMT"})"));
    QCOMPARE(shown(join->variantProductGuid), QStringLiteral("v1"));
    const json::object joinJson = join->toJson();
    QCOMPARE(keysOf(joinJson),
        QStringList({"id", "guid", "cguid", "parentProductGuid", "variantProductGuid", "attributeGuid",
            "attributeLineGuid", "live", "isSynced", "createdAt", "updatedAt", "deletedAt"}));
    QVERIFY(joinJson.at("variantProductGuid") == "v1");
    QVERIFY(joinJson.at("parentProductGuid") == "p0");
    QVERIFY(joinJson.at("attributeLineGuid") == "o1");
    QVERIFY(joinJson.at("updatedAt") == "2015-10-21T07:28:00.000");
}

void TestCatalogueDetailRecords::joinNeedsItsGuid()
{
    // The sample has the other keys in valid form, including the three dates, so the missing guid
    // is the one reason left for the conversion to fail.
    QVERIFY_THROWS_EXCEPTION(JsonConversionError,
        ProductVariantAttributeJoin::fromJson(parseObject(R"({"id": 1, "cguid": "c1", "parent_product_guid": "p0",
            "product_guid": "v1", "attribute_guid": "a1", "attribute_line_guid": "o1", "live": 1,
            "created_at": "Wed, 21 Oct 2015 07:28:00 GMT", "updated_at": "Wed, 21 Oct 2015 07:28:00 GMT",
            "deleted_at": "Wed, 21 Oct 2015 07:28:00 GMT"})")));

    // The reverse case: guid alone is enough, and the fields without a key stay empty with no
    // default filled in.
    const auto join = ProductVariantAttributeJoin::fromJson(parseObject(R"({"guid": "j1"})"));
    QCOMPARE(shown(join->guid), QStringLiteral("j1"));
    QVERIFY(!join->id && !join->cguid && !join->parentProductGuid && !join->variantProductGuid);
    QVERIFY(!join->attributeGuid && !join->attributeLineGuid && !join->live);
    QVERIFY(join->createdAt.isNull() && join->updatedAt.isNull() && join->deletedAt.isNull());
    QVERIFY(join->isSynced && join->isUploaded);

    // The field itself may be empty: a join made on the till has no guid.
    const ProductVariantAttributeJoin local({.cguid = QStringLiteral("c1"), .live = QStringLiteral("1")});
    QVERIFY(local.toJson().at("guid").is_null());
}

void TestCatalogueDetailRecords::joinWritesGuidSecond()
{
    // The fields hold different values, so two that were swapped on the way would show. The dates
    // differ in kind as well: local time with milliseconds, UTC, and local time in whole seconds.
    ProductVariantAttributeJoin join({
        .id = 5,
        .guid = QStringLiteral("j1"),
        .cguid = QStringLiteral("c1"),
        .parentProductGuid = QStringLiteral("p0"),
        .variantProductGuid = QStringLiteral("v1"),
        .attributeGuid = QStringLiteral("a1"),
        .attributeLineGuid = QStringLiteral("o1"),
        .live = QStringLiteral("1"),
        .createdAt = QDateTime(QDate(2024, 1, 2), QTime(3, 4, 5, 6)),
        .updatedAt = QDateTime(QDate(2024, 1, 3), QTime(3, 4, 5), Qt::UTC),
        .deletedAt = QDateTime(QDate(2024, 1, 4), QTime(3, 4, 5)),
    });
    // One flag is true and the other stays false, so mixing them up in the store would be caught
    // at the end of the test.
    join.isSynced = true;
    const RecordLayout layout = storedLayout(join);
    QList<int> numbers;
    for (const auto& field : layout.fields())
        numbers.append(field.number);
    // guid has number 11 but is written straight after id, so number and position differ for this
    // type. Stored records depend on these numbers: giving guid the 1 that its place suggests
    // would clash with cguid, which already has it.
    QCOMPARE(numbers, QList<int>({0, 11, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 12}));
    // field() looks up by number. Counted from 0, position 11 in the list above holds field 10,
    // which is not the guid.
    QCOMPARE(layout.field(11)->toText(), QStringLiteral("j1"));
    QCOMPARE(layout.field(1)->toText(), QStringLiteral("c1"));

    const auto back = writeAndRead<ProductVariantAttributeJoinAdapter>(join);
    // The JSON of a join carries isSynced but not isUploaded, so this comparison cannot cover both
    // flags and the next line checks them directly.
    QVERIFY(back->toJson() == join.toJson());
    QVERIFY(back->isSynced && !back->isUploaded);
}

void TestCatalogueDetailRecords::barcodeProductKey()
{
    // The product comes in under pguid. With the output name productGuid the field stays empty and
    // nothing is thrown.
    const auto wrongKey = Barcode::fromJson(parseObject(R"({"guid": "b1", "productGuid": "p1", "barcode": "600"})"));
    QVERIFY(!wrongKey->productGuid);
    QVERIFY(wrongKey->createdAt.isNull() && wrongKey->updatedAt.isNull() && wrongKey->deletedAt.isNull());
    QVERIFY(wrongKey->isSynced && wrongKey->isUploaded);

    const auto barcode = Barcode::fromJson(parseObject(R"({"pguid": "p1", "barcode": "0600123",
        "created_at": "Wed, 21 Oct 2015 07:28:00 GMT", "updated_at": "Wed, 21 Oct 2015"})"));
    QCOMPARE(shown(barcode->productGuid), QStringLiteral("p1"));
    // The code is text: its leading zero stays.
    QCOMPARE(shown(barcode->barcode), QStringLiteral("0600123"));
    // The sample's updated_at has a day but no time. Text that cannot be read as a full HTTP date
    // gives a null date without an error, whereas a JSON number in its place is refused.
    QVERIFY(barcode->updatedAt.isNull());
    const json::object out = barcode->toJson();
    // A barcode's JSON carries both sync flags, unlike that of a composite or an attribute, which
    // has isSynced alone.
    QCOMPARE(keysOf(out),
        QStringList({"guid", "cguid", "sguid", "productGuid", "barcode", "createdAt", "updatedAt", "deletedAt",
            "isUploaded", "isSynced"}));
    QVERIFY(out.at("productGuid") == "p1");
    QVERIFY(out.at("isUploaded") == true);
    QVERIFY(Barcode().toJson().at("isSynced") == false);
}

void TestCatalogueDetailRecords::imageIsoDates()
{
    // Images take ISO dates, not the HTTP form of the other records. They are also stricter: an
    // HTTP date throws here, as a row of fromJsonRejects_data() shows, where a barcode turns
    // unreadable text into a null date.
    const auto image = VImage::fromJson(parseObject(R"({"id": 12.9, "guid": "p1", "url": "https://img/p1.png",
        "size": "12kb", "live": 1.7, "type": "product", "created_at": null,
        "updated_at": "2024-03-01T10:00:00+02:00", "deleted_at": "2024-03-01T10:00:00"})"));
    QCOMPARE(shown(image->id), QStringLiteral("12"));
    QCOMPARE(shown(image->live), QStringLiteral("1"));
    QVERIFY(image->createdAt.isNull());
    // With an offset, the text names an exact instant: 10:00 at +02:00 is 08:00 UTC. Comparing
    // milliseconds since the epoch keeps the zone held by the QDateTime out of the check.
    QCOMPARE(
        image->updatedAt.toMSecsSinceEpoch(), QDateTime(QDate(2024, 3, 1), QTime(8, 0), Qt::UTC).toMSecsSinceEpoch());
    // The same clock time without an offset is taken as local time.
    QCOMPARE(image->deletedAt, QDateTime(QDate(2024, 3, 1), QTime(10, 0), Qt::LocalTime));
    const json::object out = image->toJson();
    QCOMPARE(keysOf(out),
        QStringList({"id", "guid", "cguid", "url", "size", "live", "type", "createdAt", "updatedAt", "deletedAt"}));
    // live is a number in this type: 1.7 was cut to 1 on the way in and goes out as 1, not as the
    // text "1".
    QVERIFY(out.at("live") == 1);
    QVERIFY(out.at("deletedAt") == "2024-03-01T10:00:00.000");
    QVERIFY(VImage().toJson().at("id").is_null());
}

void TestCatalogueDetailRecords::taxTypeIsAPlainValue()
{
    const TaxType vat({
        .id = 1,
        .guid = QStringLiteral("za-standard"),
        .countryCode = QStringLiteral("za"),
        .name = QStringLiteral("Standard VAT"),
        .abbreviation = QString(),
        .noTax = 0,
        .percentage = 15.0,
        .createdAt = QDateTime(QDate(2018, 4, 1), QTime(0, 0)),
    });
    QVERIFY(!vat.storeObject());

    const RecordLayout layout = storedLayout(vat);
    // 0 and 15.0 are both whole numbers, so the stored kind is what keeps the integer field and
    // the double field apart after reading.
    QCOMPARE(layout.field(5)->kind(), ValueKind::Int);
    QCOMPARE(layout.field(6)->kind(), ValueKind::Double);
    const auto back = writeAndRead<TaxTypeAdapter>(vat);
    QCOMPARE(back->percentage, std::optional<double>(15.0));
    QCOMPARE(back->noTax, std::optional<qint64>(0));
    // An empty abbreviation is text, not an empty field.
    QCOMPARE(back->abbreviation, std::optional<QString>(QString()));

    // Built from the copy that went through the store, so the kinds must have survived it: 15.0
    // has to go out as a double and not as the integer 15.
    const json::object out = back->toJson();
    QCOMPARE(keysOf(out),
        QStringList({"id", "guid", "countryCode", "name", "abbreviation", "noTax", "percentage", "createdAt",
            "updatedAt", "deletedAt"}));
    QVERIFY(out.at("percentage").is_double());
    QVERIFY(out.at("noTax").is_int64());
    QVERIFY(out.at("abbreviation") == "");
    QVERIFY(out.at("updatedAt").is_null());
}

void TestCatalogueDetailRecords::onhandQuantities()
{
    const auto absent = Onhand::fromJson(parseObject(R"({"pguid": "p1", "productGuid": "ignored", "checked": 1.9})"));
    // Missing amounts read as 0.0 here, and a null does the same below. The composite's numeric
    // fields stay empty in that case, so an Onhand cannot tell "no stock" from "not sent".
    QCOMPARE(absent->onhandQty, std::optional<double>(0.0));
    QCOMPARE(absent->sell, std::optional<double>(0.0));
    QCOMPARE(absent->cost, std::optional<double>(0.0));
    QCOMPARE(shown(absent->productGuid), QStringLiteral("p1"));
    QCOMPARE(shown(absent->checked), QStringLiteral("1"));
    QVERIFY(absent->isUploaded && absent->isSynced);
    QCOMPARE(Onhand::fromJson(parseObject(R"({"onhand": null})"))->onhandQty, std::optional<double>(0.0));

    // Quantities may be negative, and the decimal text may use an exponent: "1e1" is read as 10.
    const auto negative = Onhand::fromJson(parseObject(R"({"onhand": "-3", "sell": "12.50", "cost": "1e1"})"));
    QCOMPARE(negative->onhandQty, std::optional<double>(-3.0));
    QCOMPARE(negative->sell, std::optional<double>(12.5));
    QCOMPARE(negative->cost, std::optional<double>(10.0));

    const json::object out = absent->toJson();
    QCOMPARE(keysOf(out),
        QStringList({"id", "sguid", "productGuid", "onhandQty", "checked", "createdAt", "updatedAt", "deletedAt",
            "isUploaded", "isSynced", "sell", "cost"}));
    QVERIFY(out.at("productGuid") == "p1");
    QVERIFY(out.at("isUploaded") == true && out.at("isSynced") == true);
    // Twelve fields are stored, as many as there are keys in the JSON above.
    QCOMPARE(storedNumbers(Onhand()), QList<int>({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}));
}

void TestCatalogueDetailRecords::promotionFromJson()
{
    // sites fills sguids and customers fills internalLinks. One is null and the other is an empty
    // list, and that difference has to last: the first stays empty, the second becomes a list with
    // no entries.
    const auto promotion = Promotion::fromJson(parseObject(R"({"guid": "pr1", "cguid": "c1", "name": "Winter",
        "type": "percent", "sites": null, "customers": [], "priority": 2.5, "stackable": 0, "active": 0,
        "live": 0, "coupon_code": "WINTER", "start_date": "Mon, 01 Jul 2024 00:00:00 GMT",
        "end_date": "not a date"})"));
    // Absent, unlike the JSON-number fields: 0.0.
    QCOMPARE(promotion->discountValue, std::optional<double>(0.0));
    // The sample says live 0, yet the record gets 1, and so does an empty object further down.
    // active is read as sent and stays 0, so the two must not be treated as the same flag.
    QCOMPARE(promotion->live, std::optional<qint64>(1));
    QVERIFY(!promotion->sguids);
    QCOMPARE(promotion->internalLinks, std::optional<QStringList>(QStringList()));
    // The fraction of a priority is cut off, so 2.5 gives 2.
    QCOMPARE(shown(promotion->priority), QStringLiteral("2"));
    QCOMPARE(shown(promotion->active), QStringLiteral("0"));
    QCOMPARE(promotion->startDate, QDateTime(QDate(2024, 7, 1), QTime(0, 0), Qt::LocalTime));
    // Text that is no date gives a null end date and leaves the rest of the promotion usable; a
    // JSON number in its place would be refused.
    QVERIFY(promotion->endDate.isNull());
    QVERIFY(promotion->isUploaded && promotion->isSynced);
    QCOMPARE(Promotion::fromJson(parseObject("{}"))->live, std::optional<qint64>(1));
    QCOMPARE(
        Promotion::fromJson(parseObject(R"({"discount_value": "12.5"})"))->discountValue, std::optional<double>(12.5));

    const json::object out = promotion->toJson();
    QCOMPARE(keysOf(out),
        QStringList({"guid", "cguid", "name", "type", "sguids", "internalLinks", "discountValue", "startDate",
            "endDate", "priority", "stackable", "couponCode", "active", "live", "createdAt", "updatedAt", "deletedAt",
            "isUploaded", "isSynced"}));
    QVERIFY(out.at("sguids").is_null());
    QVERIFY(out.at("internalLinks").is_array() && out.at("internalLinks").as_array().empty());
    QVERIFY(out.at("live") == 1);

    // A promotion made on the till is not live until the backend has it.
    const Promotion local({.guid = QStringLiteral("pr2"), .cguid = QStringLiteral("0000"), .active = 1});
    QVERIFY(local.toJson().at("live").is_null());
    QVERIFY(!local.isUploaded && !local.isSynced);
}

void TestCatalogueDetailRecords::promotionListsSurviveTheStore()
{
    // The entries are out of alphabetical order, so a store that sorted them would fail the
    // comparison.
    Promotion promotion({
        .guid = QStringLiteral("pr1"),
        .sguids = QStringList {"s2", "s1", "s3"},
        .internalLinks = QStringList(),
        .active = 1,
    });
    auto back = writeAndRead<PromotionAdapter>(promotion);
    QCOMPARE(back->sguids, std::optional<QStringList>(QStringList {"s2", "s1", "s3"}));
    QCOMPARE(back->internalLinks, std::optional<QStringList>(QStringList()));

    // The second pass swaps the two states: the list that had entries is now missing, and the
    // empty one has an entry. Its letter outside ASCII also puts the text encoding to the test.
    promotion.sguids.reset();
    promotion.internalLinks = QStringList {QStringLiteral("ü-1")};
    back = writeAndRead<PromotionAdapter>(promotion);
    QVERIFY(!back->sguids);
    QCOMPARE(back->internalLinks, std::optional<QStringList>(QStringList {QStringLiteral("ü-1")}));
}

void TestCatalogueDetailRecords::promotionProductFromJson()
{
    // promotion_id and product_id fill promotionGuid and productGuid. The sample also has the
    // output name promotionGuid, whose value must be passed over.
    const auto line = PromotionProduct::fromJson(parseObject(R"({"guid": "l1", "promotion_id": "pr1",
        "product_id": "p1", "promotionGuid": "ignored", "deleted_at": "Wed, 21 Oct 2015 07:28:00 GMT",
        "updated_at": "Wed, 21 Oct 2015 07:28:00 GMT"})"));
    // Neither amount is in the sample. They read as 0.0 and not as empty, the same rule as for the
    // discount of a promotion.
    QCOMPARE(line->discountPercentage, std::optional<double>(0.0));
    QCOMPARE(line->discountValue, std::optional<double>(0.0));
    QCOMPARE(shown(line->promotionGuid), QStringLiteral("pr1"));
    QCOMPARE(shown(line->productGuid), QStringLiteral("p1"));
    QVERIFY(line->isUploaded && line->isSynced);
    QCOMPARE(PromotionProduct::fromJson(parseObject(R"({"discount_percentage": "7.5"})"))->discountPercentage,
        std::optional<double>(7.5));

    const json::object out = line->toJson();
    // The sample has a deleted_at, but toJson has no key for it: of the dates, createdAt and
    // updatedAt alone are written for this type.
    QCOMPARE(keysOf(out),
        QStringList({"guid", "promotionGuid", "productGuid", "discountPercentage", "discountValue", "createdAt",
            "updatedAt", "isUploaded", "isSynced"}));
    QVERIFY(out.at("promotionGuid") == "pr1");
    QVERIFY(out.at("updatedAt") == "2015-10-21T07:28:00.000");
}

// The class is declared in this source file and not in a header, so its moc output has to be
// included here, after the declaration, for the slots to be found.
QTEST_GUILESS_MAIN(TestCatalogueDetailRecords)
#include "test_catalogue_detail_records.moc"
