/*
 * Tests the sale records and their enums on three paths: the stored binary form, reading from JSON
 * and writing to JSON. The binary tests reach the adapters through one table keyed by class name,
 * so a data row can pick its record type by text, and they check field numbers, their order and
 * which fields may be absent. The JSON tests call each type's fromJson and toJson directly,
 * pinning accepted value kinds, defaults, key names and key order. Each test builds its own
 * records; only the adapter table is shared, and it is constant.
 */
#include "models/adv_type.h"
#include "models/advise.h"
#include "models/basket.h"
#include "models/basket_line.h"
#include "models/tender.h"
#include "models/tender_type.h"
#include "models/tender_type_enum.h"
#include "support/json_test_helpers.h"

#include <QtTest>
#include <stdexcept>

namespace json = boost::json;

// Gives Qt's meta-type system knowledge of the enum, which initTestCase then registers at run
// time. It has to stay at global scope, after the header that defines the enum.
Q_DECLARE_METATYPE(TenderTypeEnum)

class TestSaleRecords : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // QtTest finds these slots by name and runs them in the order declared, with initTestCase once
    // before the others. A slot ending in _data is no test of its own: it fills the table for the
    // slot with the same name without the suffix, which then runs once per row. Rename both of a
    // pair together, or QFETCH finds no columns.
    void initTestCase();
    void storedOrder_data();
    void storedOrder();
    void storedWithoutField_data();
    void storedWithoutField();
    void fromJsonRejects_data();
    void fromJsonRejects();
    void basketStatusNames_data();
    void basketStatusNames();
    void basketStatusComparesStoredCodes();
    void basketFromJson();
    void basketLineFromJson();
    void tenderFromJson();
    void tenderCardFieldsEmptyTextIsNotNull();
    void tenderTypeFromString_data();
    void tenderTypeFromString();
    void tenderTypeFromStringFails_data();
    void tenderTypeFromStringFails();
    void tenderTypeFromValue();
    void tenderTypeLabelsReadBack();
    void tenderTypeRecordJson();
    void adviseNew();
    void adviseFromJson();
    void adviseDates_data();
    void adviseDates();
    void adviseJsonRoundTrip();
};

namespace {

// Keeps the adapter's own order and does not sort, because the order is what storedOrder compares.
// For a tender the result starts 0, 1, 11, 2.
QList<int> numbersOf(const RecordAdapterBase& adapter)
{
    QList<int> numbers;
    for (const StoredFieldInfo& field : adapter.storedFields())
        numbers.append(field.number);
    return numbers;
}

// Both ends are included, so range(24, 34) gives eleven numbers. If from is greater than to the
// list is empty.
QList<int> range(int from, int to)
{
    QList<int> numbers;
    for (int n = from; n <= to; ++n)
        numbers.append(n);
    return numbers;
}

// The adapters of this family, by class name.
struct SaleType
{
    // The name is the key that the data rows use, and saleAdapter compares it exactly, capitals
    // included.
    const char* className;
    std::shared_ptr<const TypeAdapter> adapter;
};

const std::vector<SaleType>& saleTypes()
{
    // Built on the first call and kept until the program ends, so the references that saleAdapter
    // hands out stay valid in every test. A new record type needs an entry here before a data row
    // can name it.
    static const std::vector<SaleType> types = {
        {"Basket", std::make_shared<BasketAdapter>()},
        {"BasketLine", std::make_shared<BasketLineAdapter>()},
        {"Tender", std::make_shared<TenderAdapter>()},
        {"TenderType", std::make_shared<TenderTypeAdapter>()},
        {"Advise", std::make_shared<AdviseAdapter>()},
    };
    return types;
}

const TypeAdapter& saleAdapter(const QString& className)
{
    for (const SaleType& type : saleTypes()) {
        if (className == QLatin1String(type.className))
            return *type.adapter;
    }
    // qFatal ends the program and does not return, which is why no return statement follows. A
    // mistyped class name in a data row therefore stops the whole run rather than failing one row.
    qFatal("no adapter for %s", qPrintable(className));
}

// A fresh record of the type as stored, with one field number left out.
std::shared_ptr<Record> readWithout(const TypeAdapter& adapter, int omitted)
{
    // The field list and field values belong to RecordAdapterBase, not to TypeAdapter. The cast to
    // a reference throws std::bad_cast if an adapter in the table is not derived from that base.
    const auto& fields = dynamic_cast<const RecordAdapterBase&>(adapter);
    const std::shared_ptr<Record> record = fields.create();
    const QList<StoredFieldInfo> stored = fields.storedFields();
    BinaryWriter writer;
    // The record starts with a count byte, followed by pairs of field number and value. The count
    // must match the pairs written below, so omitted has to be one of the stored numbers. Leaving
    // field 7 out of an advise, which has 13 fields, gives a count of 12 and 12 pairs; an unknown
    // number would still give 12 but write 13.
    writer.writeByte(quint8(stored.size() - 1));
    for (int i = 0; i < stored.size(); ++i) {
        if (stored[i].number == omitted)
            continue;
        writer.writeByte(quint8(stored[i].number));
        // fieldValue takes the position in the stored list, while the byte before it is the field
        // number. The two differ: a basket has no number 23, so its field 31 sits at position 30.
        writer.write(fields.fieldValue(*record, i));
    }
    BinaryReader reader(writer.bytes());
    return adapter.read(reader);
}

// Works for a type with a static fromJson that takes the parsed object. T can't be deduced from
// the text, so each caller names it.
template<class T> std::shared_ptr<T> fromJsonText(const QString& text)
{
    return T::fromJson(parseObject(text));
}

} // namespace

void TestSaleRecords::initTestCase()
{
    // Makes the enum known to the run-time type registry before the first test runs.
    qRegisterMetaType<TenderTypeEnum>();
}

void TestSaleRecords::storedOrder_data()
{
    QTest::addColumn<QString>("className");
    QTest::addColumn<QList<int>>("numbers");
    // Number 23 is not used by a basket, so 23 numbers from the first range and 11 from the second
    // make 34 fields. The expected lists are written out by hand here, not derived from the
    // adapters, so that a reordered or renumbered field shows up as a failure.
    QTest::newRow("Basket") << "Basket" << range(0, 22) + range(24, 34);
    // Field 20 is stored third, ahead of 2 to 19, so the stored order is not the numeric order. A
    // tender has the same pattern with field 11.
    QTest::newRow("BasketLine") << "BasketLine" << QList<int> {0, 1, 20} + range(2, 19) + QList<int> {21, 22, 23};
    QTest::newRow("Tender") << "Tender" << QList<int> {0, 1, 11} + range(2, 10) + range(12, 30);
    QTest::newRow("TenderType") << "TenderType" << range(0, 11);
    QTest::newRow("Advise") << "Advise" << range(0, 12);
}

void TestSaleRecords::storedOrder()
{
    QFETCH(QString, className);
    QFETCH(QList<int>, numbers);
    const TypeAdapter& adapter = saleAdapter(className);
    QCOMPARE(numbersOf(dynamic_cast<const RecordAdapterBase&>(adapter)), numbers);

    // The bytes follow the same order.
    const auto record = dynamic_cast<const RecordAdapterBase&>(adapter).create();
    // The first comparison only covers what the adapter declares. Writing a fresh record and
    // reading its layout back shows that the bytes carry the same numbers in the same sequence,
    // and that empty fields are written too rather than skipped.
    BinaryWriter writer;
    adapter.write(writer, *record);
    BinaryReader reader(writer.bytes());
    const RecordLayout layout = RecordLayout::read(reader);
    QList<int> written;
    for (const auto& field : layout.fields())
        written.append(field.number);
    QCOMPARE(written, numbers);
}

void TestSaleRecords::storedWithoutField_data()
{
    QTest::addColumn<QString>("className");
    QTest::addColumn<int>("omitted");
    QTest::addColumn<QString>("error");
    // The two flags have different numbers in each type, and their order changes as well: isSynced
    // comes first in a basket, a basket line and an advise, but isUploaded comes first in a tender
    // and a tender type. Copying a row from one type to another without checking the number would
    // test a different field.
    QTest::newRow("basket isSynced") << "Basket" << 29
                                     << "Stored Basket lacks field 29 (isSynced), which may not be empty.";
    QTest::newRow("basket isUploaded") << "Basket" << 30
                                       << "Stored Basket lacks field 30 (isUploaded), which may not be empty.";
    // An empty error text marks a field that may be absent. storedWithoutField then expects the
    // read to succeed and the field to be null.
    QTest::newRow("basket coupon") << "Basket" << 31 << "";
    QTest::newRow("line isSynced") << "BasketLine" << 19
                                   << "Stored BasketLine lacks field 19 (isSynced), which may not be empty.";
    QTest::newRow("line isUploaded") << "BasketLine" << 21
                                     << "Stored BasketLine lacks field 21 (isUploaded), which may not be empty.";
    QTest::newRow("line isWeighted") << "BasketLine" << 22 << "";
    QTest::newRow("tender isUploaded") << "Tender" << 12
                                       << "Stored Tender lacks field 12 (isUploaded), which may not be empty.";
    QTest::newRow("tender isSynced") << "Tender" << 13
                                     << "Stored Tender lacks field 13 (isSynced), which may not be empty.";
    QTest::newRow("tender card field") << "Tender" << 20 << "";
    QTest::newRow("tender type isUploaded")
        << "TenderType" << 10 << "Stored TenderType lacks field 10 (isUploaded), which may not be empty.";
    QTest::newRow("tender type isSynced")
        << "TenderType" << 11 << "Stored TenderType lacks field 11 (isSynced), which may not be empty.";
    // Apart from the two flags, xml is the one field in this table that a record cannot be read
    // without.
    QTest::newRow("advise xml") << "Advise" << 7 << "Stored Advise lacks field 7 (xml), which may not be empty.";
    QTest::newRow("advise isSynced") << "Advise" << 8
                                     << "Stored Advise lacks field 8 (isSynced), which may not be empty.";
    QTest::newRow("advise isUploaded") << "Advise" << 9
                                       << "Stored Advise lacks field 9 (isUploaded), which may not be empty.";
    QTest::newRow("advise status") << "Advise" << 10 << "";
}

void TestSaleRecords::storedWithoutField()
{
    QFETCH(QString, className);
    QFETCH(int, omitted);
    QFETCH(QString, error);
    const TypeAdapter& adapter = saleAdapter(className);
    if (error.isEmpty()) {
        const auto record = readWithout(adapter, omitted);
        const auto& fields = dynamic_cast<const RecordAdapterBase&>(adapter);
        const QList<StoredFieldInfo> stored = fields.storedFields();
        // Searches by field number because fieldValue wants the position. Only the omitted field
        // is checked; the others hold whatever a fresh record holds.
        for (int i = 0; i < stored.size(); ++i) {
            if (stored[i].number == omitted)
                QVERIFY(fields.fieldValue(*record, i).isNull());
        }
        return;
    }
    // The whole message is compared, so type name, field number and field name are all part of
    // what is tested. QFAIL does not raise a StoreError, so a record that is read by mistake
    // cannot end up in the catch block and pass.
    try {
        readWithout(adapter, omitted);
        QFAIL("the record was read");
    } catch (const StoreError& e) {
        QCOMPARE(e.message(), error);
    }
}

void TestSaleRecords::fromJsonRejects_data()
{
    QTest::addColumn<QString>("className");
    QTest::addColumn<QString>("json");
    // Money and quantities must come as JSON text that holds a number: a bare 199.99 is refused,
    // and so is an empty text, which is not taken as zero. A missing key is different, as
    // basketFromJson shows: there the amount becomes 0.
    QTest::newRow("basket excl as number") << "Basket"
                                           << R"({"excl": 199.99})";
    QTest::newRow("basket excl empty text") << "Basket"
                                            << R"({"excl": ""})";
    QTest::newRow("basket tip_percent not a number") << "Basket"
                                                     << R"({"tip_percent": "5%"})";
    // Integer fields follow the opposite rule. They want a JSON number and refuse digits in
    // quotes, although a number with a fraction is accepted and cut, as the 3.7 in basketFromJson
    // shows.
    QTest::newRow("basket status as text") << "Basket"
                                           << R"({"status": "3"})";
    QTest::newRow("basket lineqty as text") << "Basket"
                                            << R"({"lineqty": "2"})";
    QTest::newRow("basket longitude as number") << "Basket"
                                                << R"({"longitude": 28.1})";
    QTest::newRow("line qty as number") << "BasketLine"
                                        << R"({"qty": 2})";
    QTest::newRow("line qty empty text") << "BasketLine"
                                         << R"({"qty": ""})";
    QTest::newRow("line line_no as text") << "BasketLine"
                                          << R"({"line_no": "4"})";
    QTest::newRow("line isWeighted as text") << "BasketLine"
                                             << R"({"isWeighted": "1"})";
    QTest::newRow("line isWeighted as number") << "BasketLine"
                                               << R"({"isWeighted": 1})";
    QTest::newRow("tender amount as number") << "Tender"
                                             << R"({"amount": 10})";
    QTest::newRow("tender amount empty text") << "Tender"
                                              << R"({"amount": ""})";
    QTest::newRow("tender category as number") << "Tender"
                                               << R"({"category": 0})";
    QTest::newRow("tender checked as text") << "Tender"
                                            << R"({"checked": "0"})";
    // The reader wants the category as a name, such as "EFT", and refuses the number. toJson
    // writes the number, so the JSON written for a tender type with a category set cannot be fed
    // back to fromJson.
    QTest::newRow("tender type category as number") << "TenderType"
                                                    << R"({"category": 3})";
    QTest::newRow("tender type unknown category") << "TenderType"
                                                  << R"({"category": "Voucher"})";
    QTest::newRow("tender type live as number") << "TenderType"
                                                << R"({"live": 1})";
    QTest::newRow("tender type index as text") << "TenderType"
                                               << R"({"index": "1"})";
    // An advise is stricter than the other types, which set both flags to true when the keys are
    // missing. Each advise row is complete except for its one wrong or missing value, so that only
    // this value can cause the rejection.
    QTest::newRow("advise without isSynced") << "Advise"
                                             << R"({"xml": "<a/>", "isUploaded": true})";
    QTest::newRow("advise without isUploaded") << "Advise"
                                               << R"({"xml": "<a/>", "isSynced": true})";
    QTest::newRow("advise isUploaded as number") << "Advise"
                                                 << R"({"xml": "<a/>", "isSynced": true, "isUploaded": 1})";
    QTest::newRow("advise isSynced null") << "Advise"
                                          << R"({"xml": "<a/>", "isSynced": null, "isUploaded": true})";
    QTest::newRow("advise xml null") << "Advise"
                                     << R"({"xml": null, "isSynced": true, "isUploaded": true})";
    QTest::newRow("advise without xml") << "Advise"
                                        << R"({"isSynced": true, "isUploaded": true})";
    QTest::newRow("advise xml as number") << "Advise"
                                          << R"({"xml": 1, "isSynced": true, "isUploaded": true})";
    QTest::newRow("advise status as text") << "Advise"
                                           << R"({"xml": "<a/>", "isSynced": true, "isUploaded": true, "status": "1"})";
    // A basket accepts this date format in created_at, while an advise refuses it in createdAt and
    // takes ISO text instead, as adviseDates shows.
    QTest::newRow("advise HTTP date") << "Advise"
                                      << R"({"xml": "<a/>", "isSynced": true, "isUploaded": true,
                                             "createdAt": "Fri, 01 Mar 2024 10:15:00 GMT"})";
    QTest::newRow("advise date as number")
        << "Advise"
        << R"({"xml": "<a/>", "isSynced": true, "isUploaded": true, "deletedAt": 1709288100})";
}

void TestSaleRecords::fromJsonRejects()
{
    QFETCH(QString, className);
    QFETCH(QString, json);
    // Parsed before the checks below, so that broken JSON in a row is not mistaken for the
    // rejection under test.
    const json::object object = parseObject(json);
    // fromJson is a static function of each type, so the class name has to be turned into a type
    // by hand. The last branch takes any name not listed above as an advise; a row for a new type
    // needs its own branch.
    if (className == "Basket")
        QVERIFY_THROWS_EXCEPTION(JsonConversionError, Basket::fromJson(object));
    else if (className == "BasketLine")
        QVERIFY_THROWS_EXCEPTION(JsonConversionError, BasketLine::fromJson(object));
    else if (className == "Tender")
        QVERIFY_THROWS_EXCEPTION(JsonConversionError, Tender::fromJson(object));
    else if (className == "TenderType")
        QVERIFY_THROWS_EXCEPTION(JsonConversionError, TenderType::fromJson(object));
    else
        QVERIFY_THROWS_EXCEPTION(JsonConversionError, Advise::fromJson(object));
}

void TestSaleRecords::basketStatusNames_data()
{
    // A row's values must have exactly the column's type, hence the explicit std::optional<qint64>
    // around each code below. Plain string literals are the exception, as QtTest stores them as
    // QString.
    QTest::addColumn<std::optional<qint64>>("status");
    QTest::addColumn<QString>("salesTable");
    QTest::addColumn<QString>("saleDetail");
    QTest::addColumn<QString>("cashUpTenders");
    // The same code can read differently in each place: 1 is "Basket" in two of them and "Pending
    // Basket" in the cash-up, and 3 is "Sale" in two and "Complete" in the sale detail.
    QTest::newRow("open") << std::optional<qint64>(1) << "Basket"
                          << "Basket"
                          << "Pending Basket";
    QTest::newRow("parked") << std::optional<qint64>(2) << "Parked"
                            << "Parked"
                            << "Parked";
    QTest::newRow("sale") << std::optional<qint64>(3) << "Sale"
                          << "Complete"
                          << "Sale";
    QTest::newRow("void") << std::optional<qint64>(4) << "Void"
                          << "Void"
                          << "Void Sale";
    QTest::newRow("account payment") << std::optional<qint64>(5) << "Account Payment"
                                     << "Account Payment"
                                     << "Account Payment";
    QTest::newRow("petty cash") << std::optional<qint64>(6) << "Petty Cash"
                                << "Petty Cash"
                                << "Petty Cash";
    // Codes outside 1 to 6 do not fail; they read as "Basket" in all three places. In the cash-up
    // this sets 0 apart from 1, which reads "Pending Basket" there.
    QTest::newRow("zero") << std::optional<qint64>(0) << "Basket"
                          << "Basket"
                          << "Basket";
    QTest::newRow("seven") << std::optional<qint64>(7) << "Basket"
                           << "Basket"
                           << "Basket";
    QTest::newRow("negative") << std::optional<qint64>(-3) << "Basket"
                              << "Basket"
                              << "Basket";
    // The cash-up lists tenders of completed sales: a basket without a status is one.
    QTest::newRow("absent") << std::optional<qint64>() << "Basket"
                            << "Basket"
                            << "Sale";
}

void TestSaleRecords::basketStatusNames()
{
    QFETCH(std::optional<qint64>, status);
    QFETCH(QString, salesTable);
    QFETCH(QString, saleDetail);
    QFETCH(QString, cashUpTenders);
    QCOMPARE(basketStatusName(status, StatusDisplay::salesTable), salesTable);
    QCOMPARE(basketStatusName(status, StatusDisplay::saleDetail), saleDetail);
    QCOMPARE(basketStatusName(status, StatusDisplay::cashUpTenders), cashUpTenders);
}

void TestSaleRecords::basketStatusComparesStoredCodes()
{
    // The status is held as an optional integer, so a record can carry any code. The comparisons
    // below set that integer against the enum directly, with the enum on either side.
    const auto stored = [](std::optional<qint64> code) { return Basket({.status = code}); };
    QVERIFY(stored(0).status == BasketStatus::none);
    QVERIFY(stored(3).status == BasketStatus::sale);
    QVERIFY(stored(3).status != BasketStatus::voided);
    QVERIFY(BasketStatus::parked == stored(2).status);
    // An empty status is no code at all, not even the zero of old records.
    QVERIFY(stored(std::nullopt).status != BasketStatus::none);
    QVERIFY(stored(std::nullopt).status != BasketStatus::open);
    // The stored integers stay what the store and the backend hold.
    QCOMPARE(qint64(BasketStatus::open), 1);
    QCOMPARE(qint64(BasketStatus::parked), 2);
    QCOMPARE(qint64(BasketStatus::sale), 3);
    QCOMPARE(qint64(BasketStatus::voided), 4);
    QCOMPARE(qint64(BasketStatus::accountPayment), 5);
    QCOMPARE(qint64(BasketStatus::pettyCash), 6);
}

void TestSaleRecords::basketFromJson()
{
    const auto empty = fromJsonText<Basket>("{}");
    // Missing amounts become 0 rather than staying empty, unlike the id, status and texts checked
    // next. Looping over pointers avoids copying the values.
    for (const auto* money : {&empty->excl, &empty->vat, &empty->incl, &empty->tenderTotal, &empty->tenderChange,
             &empty->discount, &empty->discountPercentage, &empty->tip, &empty->tipPercentage})
        QCOMPARE(shown(*money), QStringLiteral("0"));
    QVERIFY(!empty->id && !empty->status && !empty->guid && !empty->coupon && empty->createdAt.isNull());
    // A basket read from JSON starts with both flags true, whereas one built in the program starts
    // with both false. Swapping these defaults would change which records count as synced or
    // uploaded.
    QVERIFY(empty->isSynced && empty->isUploaded);
    QVERIFY(!Basket().isSynced && !Basket().isUploaded);

    const auto basket = fromJsonText<Basket>(R"({"status": 3.7, "excl": "199.99", "incl": "-229.99",
        "latitude": "-26.1", "longitude": "28.0", "cashier": "u1", "device_guid": "d1", "till_guid": "t1",
        "document_number": "S-12", "discount_percent": "10", "original_guid": "b0",
        "created_at": "Wed, 21 Oct 2015 07:28:00 GMT"})");
    // The fraction is cut off, not rounded: 3.7 gives 3, where rounding would give 4.
    QCOMPARE(shown(basket->status), QStringLiteral("3"));
    QCOMPARE(shown(basket->excl), QStringLiteral("199.99"));
    QCOMPARE(shown(basket->incl), QStringLiteral("-229.99"));
    QCOMPARE(shown(basket->lat), QStringLiteral("-26.1"));
    // The trailing zero survives because the position is kept as text. An amount is kept as a
    // number and loses it: in tenderFromJson "-10.00" is shown as -10.
    QCOMPARE(shown(basket->long_), QStringLiteral("28.0"));
    QCOMPARE(shown(basket->cashierGuid), QStringLiteral("u1"));
    // The write-through form's underscored names are not the reader's.
    QVERIFY(!basket->deviceGuid && !basket->tillGuid);
    QCOMPARE(shown(basket->discountPercentage), QStringLiteral("10"));

    const json::object out = basket->toJson();
    // This pins names and order together. The written names are not always the names read:
    // latitude becomes lat, cashier becomes cashierGuid and discount_percent becomes
    // discountPercentage, so toJson output is not a full input for fromJson.
    QCOMPARE(keysOf(out),
        QStringList({"id", "guid", "sguid", "status", "documentNumber", "excl", "vat", "incl", "tenderTotal",
            "tenderChange", "deviceGuid", "lat", "long", "customerTaxNumber", "lineQty", "note", "communityGuid",
            "cashierGuid", "ecommerce", "createdAt", "updatedAt", "deletedAt", "tillGuid", "discount",
            "discountPercentage", "tip", "tipPercentage", "originalGuid", "isSynced", "isUploaded", "coupon"}));
    QVERIFY(out.at("lat") == "-26.1");
    QVERIFY(out.at("long") == "28.0");
    QVERIFY(out.at("cashierGuid") == "u1");
    QVERIFY(out.at("originalGuid") == "b0");
    // The date read from HTTP format keeps its clock time and is written in ISO form with
    // milliseconds and no zone mark.
    QVERIFY(out.at("createdAt") == "2015-10-21T07:28:00.000");
    QVERIFY(out.at("isSynced") == true && out.at("isUploaded") == true);
    QVERIFY(out.at("deviceGuid").is_null());
}

void TestSaleRecords::basketLineFromJson()
{
    const auto empty = fromJsonText<BasketLine>("{}");
    for (const auto* number :
        {&empty->qty, &empty->cost, &empty->sell, &empty->discount, &empty->discountPercentage, &empty->vat})
        QCOMPARE(shown(*number), QStringLiteral("0"));
    // isWeighted stays empty when its key is missing, so it has three states: true, false and not
    // given. The two flags below have no empty state and become true.
    QVERIFY(!empty->id && !empty->lineNumber && !empty->isWeighted && !empty->parent);
    QVERIFY(empty->isSynced && empty->isUploaded);

    const auto line = fromJsonText<BasketLine>(R"({"qty": "-2", "line_no": 4, "parent_guid": "l1",
        "basket_guid": "b1", "isWeighted": true, "movementguid": "m1", "tax_type_id": "t1"})");
    QCOMPARE(shown(line->qty), QStringLiteral("-2"));
    QCOMPARE(shown(line->lineNumber), QStringLiteral("4"));
    QCOMPARE(shown(line->parent), QStringLiteral("l1"));
    QCOMPARE(shown(line->isWeighted), QStringLiteral("true"));
    // The reader's names mix styles: line_no and parent_guid have underscores, movementguid has
    // none, and isWeighted must be in camel case. A key in another style is ignored without an
    // error, so the field simply stays empty.
    QVERIFY(!fromJsonText<BasketLine>(R"({"is_weighted": true})")->isWeighted);

    const json::object out = line->toJson();
    QCOMPARE(keysOf(out),
        QStringList({"id", "guid", "basketGuid", "lineNumber", "productGuid", "sku", "qty", "serial", "cost", "sell",
            "discount", "discountPercentage", "vat", "movementGuid", "note", "taxTypeId", "createdAt", "updatedAt",
            "deletedAt", "parent", "isSynced", "isUploaded", "isWeighted"}));
    QVERIFY(out.at("lineNumber") == 4);
    QVERIFY(out.at("parent") == "l1");
    QVERIFY(out.at("basketGuid") == "b1");
    QVERIFY(out.at("movementGuid") == "m1");
    QVERIFY(out.at("taxTypeId") == "t1");
    QVERIFY(out.at("isWeighted") == true);
}

void TestSaleRecords::tenderFromJson()
{
    const auto empty = fromJsonText<Tender>("{}");
    QCOMPARE(shown(empty->amount), QStringLiteral("0"));
    QVERIFY(!empty->id && !empty->category && !empty->checked && !empty->mid && !empty->eftuuid);
    QVERIFY(empty->isSynced && empty->isUploaded);

    const auto tender = fromJsonText<Tender>(R"({"amount": "-10.00", "category": "0", "checked": 0,
        "tender_type_id": "tt1", "auth_id": "A1", "card_masked": "4000****0002", "res_code": "00",
        "res_desc": "Approved", "pos_entry_code": "07", "transaction_type": "20", "sguid": "s1"})");
    // The sign is kept and the amount is normalised, so "-10.00" and "-10" read alike. The
    // category of a tender stays the text "0", not a number, and is written back as text below.
    QCOMPARE(shown(tender->amount), QStringLiteral("-10"));
    QCOMPARE(shown(tender->category), QStringLiteral("0"));
    QCOMPARE(shown(tender->tenderTypeGuid), QStringLiteral("tt1"));

    const json::object out = tender->toJson();
    QCOMPARE(keysOf(out),
        QStringList({"id", "guid", "sguid", "basketGuid", "tenderTypeGuid", "category", "title", "amount", "checked",
            "createdAt", "updatedAt", "deletedAt", "isUploaded", "isSynced", "mid", "tid", "rrn", "authId",
            "cardMasked", "resCode", "resDesc", "posEntryCode", "cvr", "identifier", "tvr", "statusinfo", "certificate",
            "cvmresults", "budgetperiod", "transactionType", "eftuuid"}));
    QVERIFY(out.at("category") == "0");
    QVERIFY(out.at("tenderTypeGuid") == "tt1");
    QVERIFY(out.at("authId") == "A1");
    QVERIFY(out.at("cardMasked") == "4000****0002");
    QVERIFY(out.at("resCode") == "00");
    QVERIFY(out.at("resDesc") == "Approved");
    QVERIFY(out.at("posEntryCode") == "07");
    QVERIFY(out.at("transactionType") == "20");
    QVERIFY(out.at("sguid") == "s1");
}

void TestSaleRecords::tenderCardFieldsEmptyTextIsNotNull()
{
    // A reply that lacked an element leaves an empty text; a cash tender's card fields stay empty.
    Tender card({.title = QStringLiteral("PAX"), .mid = QString(), .rrn = QStringLiteral("123")});
    // Here mid is not set at all, while the card above sets it to a null QString. The optional
    // tells them apart: the first is written as JSON null, the second as "".
    const Tender cash({.title = QStringLiteral("Cash")});
    QVERIFY(card.toJson().at("mid") == "");
    QVERIFY(card.toJson().at("tid").is_null());
    QVERIFY(cash.toJson().at("mid").is_null());

    BinaryWriter writer;
    TenderAdapter().write(writer, card);
    BinaryReader reader(writer.bytes());
    const auto back = std::static_pointer_cast<Tender>(TenderAdapter().read(reader));
    // An empty text must also survive the binary form. Checking isEmpty alone would not do,
    // because the point is that the optional still holds a value.
    QVERIFY(back->mid.has_value() && back->mid->isEmpty());
    QVERIFY(!back->tid);
}

void TestSaleRecords::tenderTypeFromString_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("value");
    // Capitals do not matter. Some values have more than one spelling: "ACC" and "Account" both
    // give 2, and value 4 is accepted with or without the blank inside its name.
    QTest::newRow("CASH") << "CASH" << 0;
    QTest::newRow("Cash") << "Cash" << 0;
    QTest::newRow("cash") << "cash" << 0;
    QTest::newRow("card") << "Card" << 1;
    QTest::newRow("ACC") << "ACC" << 2;
    QTest::newRow("account") << "Account" << 2;
    QTest::newRow("EFT") << "EFT" << 3;
    QTest::newRow("Tuvane Pay") << "Tuvane Pay" << 4;
    QTest::newRow("TuvanePay") << "TuvanePay" << 4;
    QTest::newRow("BluMobi") << "BluMobi" << 5;
    QTest::newRow("bluemobi") << "bluemobi" << 5;
    QTest::newRow("masterpass") << "MasterPass" << 6;
    QTest::newRow("snapscan") << "SnapScan" << 7;
    QTest::newRow("zapper") << "Zapper" << 8;
    QTest::newRow("sureswipe") << "Sureswipe" << 9;
    QTest::newRow("tips") << "Tips" << 10;
    QTest::newRow("loyalty") << "Loyalty" << 11;
    QTest::newRow("innervation") << "Innervation" << 12;
    QTest::newRow("PAX") << "PAX" << 13;
}

void TestSaleRecords::tenderTypeFromString()
{
    QFETCH(QString, text);
    QFETCH(int, value);
    QCOMPARE(TenderTypeEnumExtension::fromString(text), value);
}

void TestSaleRecords::tenderTypeFromStringFails_data()
{
    QTest::addColumn<QString>("text");
    // Blanks are neither trimmed nor collapsed, so one extra blank is enough to fail. Digits are
    // refused too: the text "0" is not a name, and numbers go through fromValue.
    QTest::newRow("leading blank") << " cash";
    QTest::newRow("trailing blank") << "cash ";
    QTest::newRow("empty") << "";
    QTest::newRow("unknown keeps its capital") << "Voucher";
    QTest::newRow("two blanks") << "tuvane  pay";
    QTest::newRow("number") << "0";
}

void TestSaleRecords::tenderTypeFromStringFails()
{
    QFETCH(QString, text);
    try {
        TenderTypeEnumExtension::fromString(text);
        QFAIL("the text was accepted");
    } catch (const std::invalid_argument& e) {
        // The message must repeat the text exactly as passed in, capitals and outer blanks
        // included, even though matching ignores capitals.
        QCOMPARE(QString::fromUtf8(e.what()), QStringLiteral("Invalid tender type value: ") + text);
    }
}

void TestSaleRecords::tenderTypeFromValue()
{
    QCOMPARE(TenderTypeEnumExtension::fromValue(0), TenderTypeEnum::cash);
    QCOMPARE(TenderTypeEnumExtension::fromValue(13), TenderTypeEnum::pax);
    // 14 and -1 lie just outside the valid range of 0 to 13. The third value, 1 shifted left by
    // 40, has only zeros in its low 32 bits: if it were narrowed to a 32-bit integer before the
    // range check, it would become 0 and pass as cash.
    for (const qint64 bad : {qint64(14), qint64(-1), qint64(1) << 40}) {
        try {
            TenderTypeEnumExtension::fromValue(bad);
            QFAIL(qPrintable(QStringLiteral("%1 was accepted").arg(bad)));
        } catch (const std::invalid_argument& e) {
            QCOMPARE(QString::fromUtf8(e.what()), QStringLiteral("Invalid tender type value"));
        }
    }
}

void TestSaleRecords::tenderTypeLabelsReadBack()
{
    const QList<TenderTypeEnum>& values = TenderTypeEnumExtension::values();
    // A new enum value changes this count, the upper limit in tenderTypeFromValue and perhaps the
    // icon count below.
    QCOMPARE(values.size(), qsizetype(14));
    QSet<QString> icons;
    for (int i = 0; i < values.size(); ++i) {
        const TenderTypeEnum type = values[i];
        // The list must be in value order from 0 without gaps, because the position is compared
        // with the value itself.
        QCOMPARE(TenderTypeEnumExtension::value(type), i);
        const QString label = TenderTypeEnumExtension::label(type);
        // Closes the loop from type to label, to number and back to type. A label that fromString
        // does not know would throw here, so a changed label needs a matching spelling there.
        QCOMPARE(TenderTypeEnumExtension::fromValue(TenderTypeEnumExtension::fromString(label)), type);
        icons.insert(TenderTypeEnumExtension::iconName(type));
    }
    // The set drops repeats: 14 types share 8 icons. The two comparisons below name pairs that
    // must have the same one.
    QCOMPARE(icons.size(), qsizetype(8));
    QCOMPARE(TenderTypeEnumExtension::iconName(TenderTypeEnum::tuvanepay),
        TenderTypeEnumExtension::iconName(TenderTypeEnum::pax));
    QCOMPARE(TenderTypeEnumExtension::iconName(TenderTypeEnum::masterpass),
        TenderTypeEnumExtension::iconName(TenderTypeEnum::zapper));
    QCOMPARE(TenderTypeEnumExtension::label(TenderTypeEnum::eft), QStringLiteral("EFT"));
    QCOMPARE(TenderTypeEnumExtension::name(TenderTypeEnum::tuvanepay), QStringLiteral("tuvanepay"));
    QCOMPARE(TenderTypeEnumExtension::toString(TenderTypeEnum::cash), QStringLiteral("TenderTypeEnum.cash"));
    QCOMPARE(advTypeText(AdvType::finalise), QStringLiteral("AdvType.finalise"));
    QCOMPARE(advTypeText(AdvType::reverse), QStringLiteral("AdvType.reverse"));
}

void TestSaleRecords::tenderTypeRecordJson()
{
    const TenderType fresh;
    // An empty category counts as cash in the getter, while the category itself stays empty. The
    // JSON shows both: null under category and "cash" under tenderType.
    QCOMPARE(fresh.tenderType(), TenderTypeEnum::cash);
    const json::object freshJson = fresh.toJson();
    // tenderType is derived from the category and is not a stored field. The two flags are missing
    // here although the binary form stores them as fields 10 and 11.
    QCOMPARE(keysOf(freshJson),
        QStringList({"id", "guid", "cguid", "name", "category", "index", "live", "createdAt", "updatedAt", "deletedAt",
            "tenderType"}));
    QVERIFY(freshJson.at("category").is_null());
    QVERIFY(freshJson.at("tenderType") == "cash");

    QVERIFY(TenderType({.category = 4}).toJson().at("tenderType") == "tuvanepay");
    QVERIFY(TenderType({.category = 4}).toJson().at("category") == 4);
    // A stored category out of range fails the getter and the writer alike.
    QVERIFY_THROWS_EXCEPTION(std::invalid_argument, TenderType({.category = 14}).toJson());

    const auto read = fromJsonText<TenderType>(R"({"category": "EFT", "live": "1", "index": 3.9})");
    // The name is turned into its number on reading, so "EFT" is held as 3 and the getter maps it
    // back to the enum.
    QCOMPARE(shown(read->category), QStringLiteral("3"));
    QCOMPARE(shown(read->live), QStringLiteral("1"));
    QCOMPARE(shown(read->index), QStringLiteral("3"));
    QCOMPARE(read->tenderType(), TenderTypeEnum::eft);

    const auto empty = fromJsonText<TenderType>("{}");
    QVERIFY(!empty->id && !empty->category && !empty->live && !empty->index && empty->createdAt.isNull());
    QVERIFY(empty->isSynced && empty->isUploaded);

    try {
        fromJsonText<TenderType>(R"({"category": "Voucher"})");
        QFAIL("an unknown category was read");
    } catch (const JsonConversionError& e) {
        // The failure from the name lookup arrives as a JsonConversionError, not as
        // std::invalid_argument, so a caller needs to catch only one type. The test looks for the
        // original message inside the text because the conversion error may add words of its own.
        QVERIFY2(e.message().contains(QStringLiteral("Invalid tender type value: Voucher")), qPrintable(e.message()));
    }
}

void TestSaleRecords::adviseNew()
{
    const Advise advise({.guid = QStringLiteral("a1"),
        .cguid = QStringLiteral("0000"),
        .sguid = QStringLiteral("0000"),
        .xml = QStringLiteral("<Envelope/>"),
        .mid = QStringLiteral("M1"),
        .tid = QStringLiteral("T1")});
    QVERIFY(!advise.id && !advise.status);
    QVERIFY(advise.createdAt.isNull() && advise.updatedAt.isNull() && advise.deletedAt.isNull());
    QVERIFY(!advise.isSynced && !advise.isUploaded);

    BinaryWriter writer;
    AdviseAdapter().write(writer, advise);
    BinaryReader reader(writer.bytes());
    const RecordLayout layout = RecordLayout::read(reader);
    // All 13 fields are written although most are empty. This check also protects the lines below,
    // which dereference fields by number and need them to be present.
    QCOMPARE(layout.fields().size(), std::size_t(13));
    QVERIFY(*layout.field(7) == StoreValue(QStringLiteral("<Envelope/>")));
    QVERIFY(*layout.field(8) == StoreValue(false));
    QVERIFY(*layout.field(9) == StoreValue(false));

    // The two flags keep their own numbers: isSynced 8, isUploaded 9.
    Advise flagged = advise;
    flagged.isSynced = true;
    BinaryWriter flaggedWriter;
    AdviseAdapter().write(flaggedWriter, flagged);
    BinaryReader flaggedReader(flaggedWriter.bytes());
    const RecordLayout flaggedLayout = RecordLayout::read(flaggedReader);
    QVERIFY(*flaggedLayout.field(8) == StoreValue(true));
    QVERIFY(*flaggedLayout.field(9) == StoreValue(false));
    // A second reader over the same bytes, because the first one has already moved through them
    // while reading the layout.
    BinaryReader back(flaggedWriter.bytes());
    const auto read = std::static_pointer_cast<Advise>(AdviseAdapter().read(back));
    QVERIFY(read->isSynced && !read->isUploaded);
}

void TestSaleRecords::adviseFromJson()
{
    const auto advise = fromJsonText<Advise>(R"({"xml": "<a/>", "isSynced": false, "isUploaded": true})");
    QCOMPARE(advise->xml, QStringLiteral("<a/>"));
    QVERIFY(!advise->isSynced);
    QVERIFY(advise->isUploaded);
    QVERIFY(!advise->id && !advise->guid && !advise->cguid && !advise->sguid && !advise->status && !advise->mid
        && !advise->tid);
    QVERIFY(advise->createdAt.isNull() && advise->updatedAt.isNull() && advise->deletedAt.isNull());

    // camelCase keys only.
    const auto snake = fromJsonText<Advise>(
        R"({"xml": "", "isSynced": true, "isUploaded": true, "created_at": "2024-03-01T10:15:00", "status": 2.5})");
    QVERIFY(snake->createdAt.isNull());
    // Qt treats a null and an empty QString as equal, so this shows only that the empty text was
    // accepted. A JSON null for xml is refused, as the rejection rows show.
    QCOMPARE(snake->xml, QString());
    QCOMPARE(shown(snake->status), QStringLiteral("2"));

    QCOMPARE(keysOf(advise->toJson()),
        QStringList({"id", "guid", "cguid", "sguid", "createdAt", "updatedAt", "deletedAt", "xml", "isSynced",
            "isUploaded", "status", "mid", "tid"}));
    QVERIFY(advise->toJson().at("isSynced") == false);
}

void TestSaleRecords::adviseDates_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QDateTime>("expected");
    // Text ending in Z gives a UTC time and text without a zone gives local time. An offset is
    // converted to UTC: 12:15 at +02:00 becomes 10:15 UTC.
    QTest::newRow("UTC") << "2024-03-01T10:15:00.000Z" << QDateTime(QDate(2024, 3, 1), QTime(10, 15), Qt::UTC);
    QTest::newRow("local") << "2024-03-01T10:15:00" << QDateTime(QDate(2024, 3, 1), QTime(10, 15), Qt::LocalTime);
    QTest::newRow("offset") << "2024-03-01T12:15:00+02:00" << QDateTime(QDate(2024, 3, 1), QTime(10, 15), Qt::UTC);
}

void TestSaleRecords::adviseDates()
{
    QFETCH(QString, text);
    QFETCH(QDateTime, expected);
    const auto advise = fromJsonText<Advise>(
        QStringLiteral(R"({"xml": "<a/>", "isSynced": true, "isUploaded": true, "createdAt": "%1"})").arg(text));
    QCOMPARE(advise->createdAt, expected);
    // Comparing two QDateTime values compares moments in time only. On a machine whose local zone
    // is UTC the first check would pass even with the wrong kind of time, so the kind is checked
    // separately.
    QCOMPARE(advise->createdAt.timeSpec(), expected.timeSpec());
}

void TestSaleRecords::adviseJsonRoundTrip()
{
    // The values are chosen to be easy to lose: milliseconds, one UTC and one local date, a letter
    // outside ASCII in the xml, and an unset deletedAt.
    Advise advise({.id = 9,
        .guid = QStringLiteral("a1"),
        .cguid = QStringLiteral("c1"),
        .sguid = QStringLiteral("s1"),
        .createdAt = QDateTime(QDate(2024, 3, 1), QTime(10, 15, 0, 250), Qt::UTC),
        .updatedAt = QDateTime(QDate(2024, 3, 2), QTime(8, 0), Qt::LocalTime),
        .xml = QStringLiteral("<Envelope>ü</Envelope>"),
        .status = 3,
        .mid = QStringLiteral("M1"),
        .tid = QStringLiteral("T1")});
    advise.isUploaded = true;
    const json::object out = advise.toJson();
    // Only the UTC date gets a Z. That mark lets fromJson give back the right kind of time;
    // without it the date would be read as local.
    QVERIFY(out.at("createdAt") == "2024-03-01T10:15:00.250Z");
    QVERIFY(out.at("updatedAt") == "2024-03-02T08:00:00.000");
    QVERIFY(out.at("deletedAt").is_null());

    const auto back = Advise::fromJson(out);
    // Comparing Boost.JSON objects ignores key order, so this covers names and values;
    // adviseFromJson pins the order.
    QVERIFY(back->toJson() == out);
    QCOMPARE(back->createdAt.timeSpec(), Qt::UTC);
    QCOMPARE(back->updatedAt.timeSpec(), Qt::LocalTime);
    QCOMPARE(back->xml, advise.xml);
    QVERIFY(!back->isSynced && back->isUploaded);
}

// Creates a core application without a GUI, so the tests run without a display. The generated moc
// file is included last because the class is defined in this source file, and that code needs the
// full definition before it.
QTEST_GUILESS_MAIN(TestSaleRecords)
#include "test_sale_records.moc"
