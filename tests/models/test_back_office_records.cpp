/*
 * Tests the cash-up, stock-take, supplier-order and receipt-line records on their way between
 * backend JSON, local JSON and the binary store format. Backend samples go in through fromJson,
 * local JSON comes out of toJson, and RecordAdapter carries the same records to bytes in memory
 * and back. Where one check applies to several types, a row names the type as a string and
 * recordTypes() turns that name into function pointers; the remaining tests use their record type
 * directly. The tests share just that constant table and one constant date, so they do not depend
 * on the order in which they run.
 */
#include "models/cash_up.h"
#include "models/cash_up_line.h"
#include "models/receipt_line.h"
#include "models/stock_take.h"
#include "models/stock_take_line.h"
#include "models/supplier_order.h"
#include "models/supplier_order_line.h"
#include "support/json_test_helpers.h"

#include <QtTest>

namespace json = boost::json;

// Qt Test runs the private slots in the order they are declared. A slot whose name ends in _data
// is not a test itself: it fills the rows for the slot of the same name, which then runs once for
// each row, so the two have to be renamed together.
class TestBackOfficeRecords : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void jsonKeys_data();
    void jsonKeys();
    void fromJsonRejects_data();
    void fromJsonRejects();
    void requiredStoredFields_data();
    void requiredStoredFields();

    void newCashUp();
    void cashUpStep_data();
    void cashUpStep();
    void cashUpFromJson();
    void cashUpLineAmountsDefault();

    void stockTakeFromJson();
    void stockTakeLineCounted_data();
    void stockTakeLineCounted();
    void stockTakeLineFromJson();

    void supplierOrderTaxType_data();
    void supplierOrderTaxType();
    void supplierOrderFromJson();
    void newSupplierOrderToJson();
    void supplierOrderLineFromJson();

    void receiptLineEmpty();
    void receiptLineFromJson();
};

namespace {

// Returns the bytes that the record's adapter writes. readStored() builds its adapter with the
// same two arguments, so the pair makes a round trip in memory.
template<class T> QByteArray storedBytes(const T& record)
{
    BinaryWriter writer;
    RecordAdapter<T>(0, QStringLiteral("probe")).write(writer, record);
    return writer.takeBytes();
}

// static_pointer_cast makes no check at run time, so the caller must pass bytes that were written
// for the same T. A decoding failure leaves as an exception, which requiredStoredFields() relies
// on.
template<class T> std::shared_ptr<T> readStored(const QByteArray& bytes)
{
    BinaryReader reader(bytes);
    return std::static_pointer_cast<T>(RecordAdapter<T>(0, QStringLiteral("probe")).read(reader));
}

// The record T as constructed, written with one field number left out, then read back.
template<class T> void readWithout(int number)
{
    // Starts from what the adapter itself writes, so the missing field is the one difference from
    // a normal record.
    const QByteArray bytes = storedBytes(T());
    BinaryReader reader(bytes);
    const RecordLayout layout = RecordLayout::read(reader);
    BinaryWriter writer;
    // A stored record opens with a one-byte field count, followed by pairs of number and value.
    // The count must match the pairs written below, so it is lowered by one: a ReceiptLine with 10
    // fields gets 9. This holds as long as the number is in the layout; otherwise all the pairs
    // would follow a count that is one too low.
    writer.writeByte(quint8(layout.fields().size() - 1));
    for (const auto& field : layout.fields()) {
        // Fields are matched by their stored number, not by their position. The others keep their
        // numbers and order, so the reader meets a gap and not a shift.
        if (field.number == number)
            continue;
        writer.writeByte(field.number);
        writer.write(field.value);
    }
    // The record read back is dropped, because the caller watches just for an exception.
    readStored<T>(writer.takeBytes());
}

// The operations of one record type with the type itself hidden, so that a test row can choose it
// by name at run time. Plain function pointers are enough because the lambdas behind them capture
// nothing.
struct RecordType
{
    // Keys that toJson writes for a default-constructed record, which means that keys of empty
    // fields are listed too.
    QStringList (*keys)();
    // Converts and discards the record; what counts is whether the conversion throws.
    void (*fromJson)(const json::object&);
    void (*readWithout)(int);
};

template<class T> RecordType recordType()
{
    return {
        [] { return keysOf(T().toJson()); },
        [](const json::object& object) { T::fromJson(object); },
        [](int number) { readWithout<T>(number); },
    };
}

// Built on the first call and kept for the rest of the run. The names must match the type column
// of the test rows: value() returns a RecordType with null pointers for a name that is not in the
// map, so a new type has to be added here before a row can use it.
const QMap<QString, RecordType>& recordTypes()
{
    static const QMap<QString, RecordType> types = {
        {"CashUp", recordType<CashUp>()},
        {"CashUpLine", recordType<CashUpLine>()},
        {"StockTake", recordType<StockTake>()},
        {"StockTakeLine", recordType<StockTakeLine>()},
        {"SupplierOrder", recordType<SupplierOrder>()},
        {"SupplierOrderLine", recordType<SupplierOrderLine>()},
        {"ReceiptLine", recordType<ReceiptLine>()},
    };
    return types;
}

// The JSON samples say 07:28:00 GMT, while this is 07:28 in the local zone: the tests expect the
// clock reading to be kept and the zone dropped, not the time converted. On a machine two hours
// ahead of UTC, a conversion would give 09:28 and the comparisons would fail.
const QDateTime octoberDate(QDate(2015, 10, 21), QTime(7, 28), Qt::LocalTime);

} // namespace

void TestBackOfficeRecords::jsonKeys_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<QStringList>("keys");
    // Backend keys renamed on the way in come out under the field's own name; no sync flags are written.
    QTest::newRow("CashUp") << "CashUp"
                            << QStringList {"id", "guid", "sguid", "userGuid", "cashupType", "difference", "total",
                                   "checked", "deviceName", "deviceGuid", "note", "createdAt", "updatedAt", "deletedAt",
                                   "step"};
    QTest::newRow("CashUpLine") << "CashUpLine"
                                << QStringList {"id", "guid", "cashupGuid", "tenderTypeGuid", "tenderName", "declared",
                                       "calculated", "index", "createdAt", "updatedAt", "deletedAt"};
    QTest::newRow("StockTake") << "StockTake"
                               << QStringList {"id", "guid", "sguid", "type", "expected", "actual", "difference",
                                      "total", "status", "deviceId", "createdAt", "updatedAt", "deletedAt",
                                      "supplierGuid", "brandGuid", "categoryGuid"};
    QTest::newRow("StockTakeLine") << "StockTakeLine"
                                   << QStringList {"id", "guid", "stocktakeGuid", "productGuid", "expected", "actual",
                                          "difference", "note", "checked", "createdAt", "updatedAt", "deletedAt",
                                          "counted"};
    QTest::newRow("SupplierOrder") << "SupplierOrder"
                                   << QStringList {"id", "guid", "sguid", "supplierGuid", "type", "excl", "incl",
                                          "taxTypeGuid", "vat", "status", "docNumber", "note", "parentGuid", "name",
                                          "address1", "address2", "address3", "latitude", "longitude", "state", "zip",
                                          "countryCode", "city", "deliveryDate", "createdAt", "updatedAt", "deletedAt",
                                          "sendingLocationGuid", "receivingLocationGuid"};
    QTest::newRow("SupplierOrderLine") << "SupplierOrderLine"
                                       << QStringList {"id", "guid", "orderGuid", "parentGuid", "lineNumber", "status",
                                              "productGuid", "qty", "serial", "cost", "sell", "discount",
                                              "discountPercentage", "vat", "taxTypeGuid", "movementGuid", "note",
                                              "createdAt", "updatedAt", "deletedAt"};
    QTest::newRow("ReceiptLine") << "ReceiptLine"
                                 << QStringList {"guid", "cguid", "sguid", "index", "content", "top", "active",
                                        "createdAt", "updatedAt", "deletedAt"};
}

void TestBackOfficeRecords::jsonKeys()
{
    QFETCH(QString, type);
    QFETCH(QStringList, keys);
    // The lists are compared element by element, so the order in which toJson adds its keys is
    // part of the check, not just which keys there are.
    QCOMPARE(recordTypes().value(type).keys(), keys);
}

// Each sample breaks a single field and so shows the form expected for it. Amounts such as
// difference, incl and qty arrive as decimal text: a JSON number is refused, and so is text like
// "abc" or "1,5". Values such as checked, index and status arrive as JSON numbers, so text is
// refused for them.
void TestBackOfficeRecords::fromJsonRejects_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("json");
    QTest::newRow("cash-up difference as number") << "CashUp"
                                                  << R"({"difference": -12.5})";
    QTest::newRow("cash-up total not a number") << "CashUp"
                                                << R"({"total": "abc"})";
    // 2.0 is parsed as a double and refused for step, although it equals 2. The id in
    // cashUpFromJson() is read more loosely: 4.9 is cut to 4.
    QTest::newRow("cash-up step fractional") << "CashUp"
                                             << R"({"step": 2.0})";
    QTest::newRow("cash-up step as text") << "CashUp"
                                          << R"({"step": "2"})";
    QTest::newRow("cash-up user_id as number") << "CashUp"
                                               << R"({"user_id": 7})";
    QTest::newRow("cash-up checked as text") << "CashUp"
                                             << R"({"checked": "0"})";
    QTest::newRow("cash-up line declared as number") << "CashUpLine"
                                                     << R"({"declared": 100})";
    QTest::newRow("cash-up line index as text") << "CashUpLine"
                                                << R"({"index": "1"})";
    QTest::newRow("stock take expected as number") << "StockTake"
                                                   << R"({"expected": 4})";
    QTest::newRow("stock take status as text") << "StockTake"
                                               << R"({"status": "1"})";
    QTest::newRow("stock take device_id as number") << "StockTake"
                                                    << R"({"device_id": 5})";
    // counted must be a JSON integer, so text, a bool and 1.0 are errors. An integer with an
    // unexpected value is not: stockTakeLineCounted() shows that 2 is accepted and read as false.
    QTest::newRow("stock-take line counted as text") << "StockTakeLine"
                                                     << R"({"counted": "1"})";
    QTest::newRow("stock-take line counted as bool") << "StockTakeLine"
                                                     << R"({"counted": true})";
    QTest::newRow("stock-take line counted fractional") << "StockTakeLine"
                                                        << R"({"counted": 1.0})";
    QTest::newRow("stock-take line actual with comma") << "StockTakeLine"
                                                       << R"({"actual": "1,5"})";
    // taxtype has to be a number even though it ends up as text in taxTypeGuid. The order line's
    // tax_type_id is the reverse and has to be text.
    QTest::newRow("document taxtype as text") << "SupplierOrder"
                                              << R"({"taxtype": "15"})";
    QTest::newRow("document taxtype as bool") << "SupplierOrder"
                                              << R"({"taxtype": true})";
    QTest::newRow("document incl as number") << "SupplierOrder"
                                             << R"({"incl": 11.5})";
    QTest::newRow("document states as number") << "SupplierOrder"
                                               << R"({"states": 3})";
    QTest::newRow("document line tax_type_id as number") << "SupplierOrderLine"
                                                         << R"({"tax_type_id": 15})";
    QTest::newRow("document line qty as number") << "SupplierOrderLine"
                                                 << R"({"qty": 1})";
    QTest::newRow("document line line_no as text") << "SupplierOrderLine"
                                                   << R"({"line_no": "3"})";
    QTest::newRow("receipt line top as text") << "ReceiptLine"
                                              << R"({"top": "1"})";
    QTest::newRow("receipt line content as number") << "ReceiptLine"
                                                    << R"({"content": 1})";
    // A date that is not text is refused, not converted.
    QTest::newRow("receipt line date as number") << "ReceiptLine"
                                                 << R"({"updated_at": 1445412480})";
}

void TestBackOfficeRecords::fromJsonRejects()
{
    QFETCH(QString, type);
    // The variable has the same name as the namespace alias. json::parse below still compiles,
    // because lookup of a name before :: skips variables.
    QFETCH(QString, json);
    // A sample with a syntax error would make json::parse throw a Boost exception, which is not a
    // JsonConversionError, so a mistyped row fails and does not pass by accident.
    QVERIFY_THROWS_EXCEPTION(
        JsonConversionError, recordTypes().value(type).fromJson(json::parse(json.toStdString()).as_object()));
}

// The numbers are stored field numbers, counted from 0. For these types they line up with the key
// lists in jsonKeys_data(): CashUp has id at 0, note at 10 and step at 14, and isUploaded, which
// JSON leaves out, comes next at 15. Moving or renumbering a field means changing the rows here.
void TestBackOfficeRecords::requiredStoredFields_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<int>("number");
    QTest::addColumn<bool>("fails");
    // A new CashUp starts with step 1, yet a stored record without step is an error: the reader
    // does not fall back on the constructor's value. A missing note, by contrast, is accepted.
    QTest::newRow("cash-up without step") << "CashUp" << 14 << true;
    QTest::newRow("cash-up without isUploaded") << "CashUp" << 15 << true;
    QTest::newRow("cash-up without note") << "CashUp" << 10 << false;
    QTest::newRow("cash-up line without isUploaded") << "CashUpLine" << 11 << true;
    QTest::newRow("stock-take line without counted") << "StockTakeLine" << 12 << true;
    QTest::newRow("stock-take line without isSynced") << "StockTakeLine" << 14 << true;
    QTest::newRow("document without isUploaded") << "SupplierOrder" << 29 << true;
    // Every field of a receipt line may be empty.
    QTest::newRow("receipt line without guid") << "ReceiptLine" << 0 << false;
    QTest::newRow("receipt line without deletedAt") << "ReceiptLine" << 9 << false;
}

void TestBackOfficeRecords::requiredStoredFields()
{
    QFETCH(QString, type);
    QFETCH(int, number);
    QFETCH(bool, fails);
    const RecordType record = recordTypes().value(type);
    // The macro catches the expected exception itself. The other branch needs no check, because an
    // exception that escapes from it fails the test.
    if (fails)
        QVERIFY_THROWS_EXCEPTION(StoreError, record.readWithout(number));
    else
        record.readWithout(number);
}

void TestBackOfficeRecords::newCashUp()
{
    const CashUp cashUp;
    QCOMPARE(cashUp.step, 1);
    QVERIFY(!cashUp.isUploaded && !cashUp.isSynced);
    // Empty fields must still appear in the JSON, as null, so that the set of keys does not depend
    // on what has been filled in.
    const json::object out = cashUp.toJson();
    QVERIFY(out.at("step") == 1);
    for (const auto& member : out) {
        if (member.key() != "step")
            QVERIFY2(member.value().is_null(), member.key().data());
    }

    CashUp moved;
    // 2 is neither the constructor's 1 nor the 3 that fromJson falls back on, so getting it back
    // proves that the value came from the stored bytes.
    moved.step = 2;
    QCOMPARE(readStored<CashUp>(storedBytes(moved))->step, 2);
}

// Null and absent are treated alike and give 3, whereas the constructor gives 1. The two defaults
// must stay separate, or finished cash-ups from the backend would look like ones that have just
// been started.
void TestBackOfficeRecords::cashUpStep_data()
{
    QTest::addColumn<QString>("json");
    QTest::addColumn<int>("step");
    // Finished cash-ups come without a step.
    QTest::newRow("absent") << "{}" << 3;
    QTest::newRow("null") << R"({"step": null})" << 3;
    QTest::newRow("reviewing") << R"({"step": 2})" << 2;
    QTest::newRow("counting") << R"({"step": 1})" << 1;
}

void TestBackOfficeRecords::cashUpStep()
{
    QFETCH(QString, json);
    QFETCH(int, step);
    QCOMPARE(CashUp::fromJson(json::parse(json.toStdString()).as_object())->step, step);
}

void TestBackOfficeRecords::cashUpFromJson()
{
    // Input and output names differ: user_id fills userGuid and devicename fills deviceName. The
    // sample also has a key with the output name userGuid, and its value must not reach the
    // record.
    const auto cashUp = CashUp::fromJson(parseObject(R"({"id": 4.9, "user_id": "u1", "cashup_type": 1,
        "difference": "-12.50", "devicename": "Till 1", "deviceguid": "d1", "checked": 0,
        "userGuid": "ignored", "created_at": "Wed, 21 Oct 2015 07:28:00 GMT"})"));
    // 4.9 becomes 4: the fraction is cut off, where rounding would give 5.
    QCOMPARE(cashUp->id, 4);
    QCOMPARE(cashUp->userGuid, QStringLiteral("u1"));
    QCOMPARE(cashUp->cashupType, 1);
    QCOMPARE(cashUp->difference, -12.5);
    // total is not in the sample. fromJson turns a missing amount into 0.0, whereas newCashUp()
    // expects null for a record built in code.
    QCOMPARE(cashUp->total, 0.0);
    QCOMPARE(cashUp->deviceName, QStringLiteral("Till 1"));
    QCOMPARE(cashUp->deviceGuid, QStringLiteral("d1"));
    QCOMPARE(cashUp->createdAt, octoberDate);
    // A record that came from the backend counts as uploaded and synced from the start; the
    // constructor leaves both flags false.
    QVERIFY(cashUp->isUploaded && cashUp->isSynced);

    const json::object out = cashUp->toJson();
    QVERIFY(out.at("userGuid") == "u1");
    QVERIFY(out.at("deviceName") == "Till 1");
    QVERIFY(out.at("deviceGuid") == "d1");
    // Amounts come in as text but go out as JSON numbers, so "-12.50" is written as -12.5 and the
    // written form could not be fed back into fromJson.
    QVERIFY(out.at("difference") == -12.5);
    // The date goes out in ISO form with milliseconds and no zone mark, unlike the HTTP form in
    // which it came.
    QVERIFY(out.at("createdAt") == "2015-10-21T07:28:00.000");
    QVERIFY(out.at("step") == 3);
}

void TestBackOfficeRecords::cashUpLineAmountsDefault()
{
    const auto line = CashUpLine::fromJson(parseObject(R"({"cashup_guid": "c1", "tender_type_guid": "t1",
        "tender_name": "Cash", "index": 2})"));
    // Amounts missing from the sample read as 0.0, not as empty. The same rule holds for the
    // stock-take and supplier-order amounts tested further down.
    QCOMPARE(line->declared, 0.0);
    QCOMPARE(line->calculated, 0.0);
    QCOMPARE(line->cashupGuid, QStringLiteral("c1"));
    QCOMPARE(line->tenderTypeGuid, QStringLiteral("t1"));
    QCOMPARE(line->tenderName, QStringLiteral("Cash"));
    QCOMPARE(line->index, 2);
    QVERIFY(line->isUploaded && line->isSynced);
}

void TestBackOfficeRecords::stockTakeFromJson()
{
    const auto take = StockTake::fromJson(parseObject(R"({"actual": "40", "difference": "-2", "status": 2,
        "type": 1, "device_id": "0000", "brand_guid": "b1", "category_guid": "c1", "supplier_guid": "s1"})"));
    QCOMPARE(take->actual, 40.0);
    QCOMPARE(take->difference, -2.0);
    QCOMPARE(take->expected, 0.0);
    QCOMPARE(take->total, 0.0);
    QCOMPARE(take->status, 2);
    QCOMPARE(take->type, 1);
    // The device id is text, so its four zeros are kept; read as a number it would shrink to 0.
    QCOMPARE(take->deviceId, QStringLiteral("0000"));
    QCOMPARE(take->brandGuid, QStringLiteral("b1"));
    QCOMPARE(take->categoryGuid, QStringLiteral("c1"));
    QCOMPARE(take->supplierGuid, QStringLiteral("s1"));
    QVERIFY(take->isUploaded && take->isSynced);
    QVERIFY(!StockTake().total);
}

// Just the number 1 means counted. 2 gives false, so the rule is equality with 1 and not "anything
// but zero". A null or missing value also gives false, without an error.
void TestBackOfficeRecords::stockTakeLineCounted_data()
{
    QTest::addColumn<QString>("json");
    QTest::addColumn<bool>("counted");
    QTest::newRow("1") << R"({"counted": 1})" << true;
    QTest::newRow("0") << R"({"counted": 0})" << false;
    QTest::newRow("2") << R"({"counted": 2})" << false;
    QTest::newRow("null") << R"({"counted": null})" << false;
    QTest::newRow("absent") << "{}" << false;
}

void TestBackOfficeRecords::stockTakeLineCounted()
{
    QFETCH(QString, json);
    QFETCH(bool, counted);
    const auto line = StockTakeLine::fromJson(json::parse(json.toStdString()).as_object());
    QCOMPARE(line->counted, counted);
    // Written as a JSON bool, never as the number it came as.
    QVERIFY(line->toJson().at("counted") == counted);
}

void TestBackOfficeRecords::stockTakeLineFromJson()
{
    const auto line = StockTakeLine::fromJson(parseObject(R"({"pguid": "p1", "stocktakeguid": "s1",
        "productGuid": "ignored", "stocktakeGuid": "ignored", "expected": "5", "checked": 0})"));
    QCOMPARE(line->productGuid, QStringLiteral("p1"));
    QCOMPARE(line->stocktakeGuid, QStringLiteral("s1"));
    QCOMPARE(line->expected, 5.0);
    QCOMPARE(line->actual, 0.0);
    QVERIFY(line->isUploaded && line->isSynced);
    // With the output name alone, productGuid stays empty and nothing is thrown. A misspelt key
    // therefore shows up as missing data, not as an error.
    QVERIFY(!StockTakeLine::fromJson(parseObject(R"({"productGuid": "p1"})"))->productGuid);

    // id, updatedAt and deletedAt are left out here and must come out as null. The named
    // initialisers have to follow the order in which the members are declared, as C++ requires.
    const StockTakeLine generated({.guid = QStringLiteral("l1"),
        .stocktakeGuid = QStringLiteral("s1"),
        .productGuid = QStringLiteral("p1"),
        .expected = 3.0,
        .actual = 0.0,
        .difference = 0.0,
        .note = QString(),
        .checked = 0,
        .createdAt = octoberDate});
    const json::object out = generated.toJson();
    QVERIFY(out.at("id").is_null());
    QVERIFY(out.at("updatedAt").is_null());
    QVERIFY(out.at("deletedAt").is_null());
    QVERIFY(out.at("productGuid") == "p1");
    // note was given as QString(), which is a null string but still a value: it is written as ""
    // and not as null.
    QVERIFY(out.at("note") == "");
    QVERIFY(out.at("counted") == false);
}

// The text follows the way the number was written in JSON: 15 is parsed as an integer and gives
// "15", while 15.0 is parsed as a double and gives "15.0". Code that compares this text has to
// treat the two as different.
void TestBackOfficeRecords::supplierOrderTaxType_data()
{
    QTest::addColumn<QString>("json");
    QTest::addColumn<QString>("taxTypeGuid");
    // "-" stands for empty.
    QTest::newRow("integer") << R"({"taxtype": 15})"
                             << "15";
    QTest::newRow("fraction") << R"({"taxtype": 15.5})"
                              << "15.5";
    QTest::newRow("whole number with a fraction") << R"({"taxtype": 15.0})"
                                                  << "15.0";
    QTest::newRow("absent") << "{}"
                            << "-";
    QTest::newRow("null") << R"({"taxtype": null})"
                          << "-";
}

void TestBackOfficeRecords::supplierOrderTaxType()
{
    QFETCH(QString, json);
    QFETCH(QString, taxTypeGuid);
    const auto order = SupplierOrder::fromJson(json::parse(json.toStdString()).as_object());
    QCOMPARE(order->taxTypeGuid.value_or(QStringLiteral("-")), taxTypeGuid);
    // toJson writes the tax type as a JSON string, not as the number it came from. There is no
    // text to compare when the field is empty.
    if (order->taxTypeGuid)
        QVERIFY(order->toJson().at("taxTypeGuid") == json::value(taxTypeGuid.toStdString()));
}

void TestBackOfficeRecords::supplierOrderFromJson()
{
    // states fills state, and supplierguid, all in lower case, fills supplierGuid. The sample also
    // has both output names with other values; if fromJson read those, state would be "ignored"
    // and not "Gauteng".
    const auto order = SupplierOrder::fromJson(parseObject(R"({"states": "Gauteng", "supplierguid": "s1",
        "state": "ignored", "supplierGuid": "ignored", "type": 5, "status": 1, "doc_number": "INV-9",
        "delivery_date": "Wed, 21 Oct 2015 07:28:00 GMT", "receiving_location_guid": "site2"})"));
    QCOMPARE(order->state, QStringLiteral("Gauteng"));
    QCOMPARE(order->supplierGuid, QStringLiteral("s1"));
    QCOMPARE(order->type, 5);
    QCOMPARE(order->docNumber, QStringLiteral("INV-9"));
    QCOMPARE(order->deliveryDate, octoberDate);
    QCOMPARE(order->receivingLocationGuid, QStringLiteral("site2"));
    QCOMPARE(order->excl, 0.0);
    QCOMPARE(order->incl, 0.0);
    QCOMPARE(order->vat, 0.0);
    QVERIFY(order->isUploaded && order->isSynced);

    const json::object out = order->toJson();
    QVERIFY(out.at("state") == "Gauteng");
    QVERIFY(out.at("supplierGuid") == "s1");
    QVERIFY(out.at("deliveryDate") == "2015-10-21T07:28:00.000");
}

void TestBackOfficeRecords::newSupplierOrderToJson()
{
    const SupplierOrder order({.guid = QStringLiteral("g1"),
        .sguid = QStringLiteral("0000"),
        .type = 1,
        .status = 0,
        .name = QStringLiteral("Order-0001"),
        .updatedAt = octoberDate});
    QVERIFY(!order.isUploaded && !order.isSynced);
    // An order built in code keeps an unset amount empty, where fromJson would have made it 0.0.
    // That is why excl, incl and vat are expected as null below.
    QVERIFY(!order.incl);
    const json::object out = order.toJson();
    for (const char* key : {"id", "supplierGuid", "excl", "incl", "vat", "createdAt"})
        QVERIFY2(out.at(key).is_null(), key);
    QVERIFY(out.at("name") == "Order-0001");
    // A status of 0 is a real value and must not be taken for an unset field, so the check asks
    // for an integer as well as for equality.
    QVERIFY(out.at("status").is_int64() && out.at("status") == 0);
    QVERIFY(out.at("updatedAt") == "2015-10-21T07:28:00.000");
}

void TestBackOfficeRecords::supplierOrderLineFromJson()
{
    // Order lines use line_no, product_guid and order_guid, with underscores that the order's own
    // supplierguid lacks. The lineNumber 9 in the sample must not win over line_no 3.
    const auto line = SupplierOrderLine::fromJson(parseObject(R"({"line_no": 3, "product_guid": "p1",
        "order_guid": "o1", "lineNumber": 9, "productGuid": "ignored", "orderGuid": "ignored",
        "tax_type_id": "15", "movementguid": "m1"})"));
    QCOMPARE(line->lineNumber, 3);
    QCOMPARE(line->productGuid, QStringLiteral("p1"));
    QCOMPARE(line->orderGuid, QStringLiteral("o1"));
    QCOMPARE(line->taxTypeGuid, QStringLiteral("15"));
    QCOMPARE(line->movementGuid, QStringLiteral("m1"));
    // The braces form a std::initializer_list, which works because the six amounts have the same
    // type. None of them is in the sample, so each must read as 0.0.
    for (const auto& amount : {line->qty, line->cost, line->sell, line->discount, line->discountPercentage, line->vat})
        QCOMPARE(amount, 0.0);
    QVERIFY(line->isUploaded && line->isSynced);

    const json::object out = line->toJson();
    QVERIFY(out.at("lineNumber") == 3);
    QVERIFY(out.at("productGuid") == "p1");
    QVERIFY(out.at("orderGuid") == "o1");
}

void TestBackOfficeRecords::receiptLineEmpty()
{
    const ReceiptLine line;
    const QByteArray bytes = storedBytes(line);
    BinaryReader reader(bytes);
    const RecordLayout layout = RecordLayout::read(reader);
    // The ten fields are written even when they are empty, each with a null value. An empty field
    // and a field left out of the bytes are therefore two different cases.
    QCOMPARE(layout.fields().size(), std::size_t(10));
    for (const auto& field : layout.fields())
        QVERIFY(field.value.isNull());
    const auto back = readStored<ReceiptLine>(bytes);
    QVERIFY(back->toJson() == line.toJson());
    for (const auto& member : line.toJson())
        QVERIFY(member.value().is_null());

    // An empty JSON object gives the same result as a new record: no defaults are filled in for
    // this type, unlike the 0.0 amounts of the others.
    const auto fromEmpty = ReceiptLine::fromJson(json::object());
    QVERIFY(fromEmpty->toJson() == line.toJson());

    // A removed line stays stored with its removal date.
    ReceiptLine removed({.content = QStringLiteral("Thank you"), .deletedAt = octoberDate});
    // 0 has to come back as 0; a store that took it for empty would lose it.
    removed.top = 0;
    const auto removedBack = readStored<ReceiptLine>(storedBytes(removed));
    QCOMPARE(removedBack->deletedAt, octoberDate);
    QCOMPARE(removedBack->top, 0);
    QCOMPARE(removedBack->content, QStringLiteral("Thank you"));
}

void TestBackOfficeRecords::receiptLineFromJson()
{
    const auto header = ReceiptLine::fromJson(parseObject(R"({"guid": "r1", "top": 1.0, "active": 1,
        "index": 2, "content": "Welcome", "updated_at": "Wed, 21 Oct 2015 07:28:00 GMT"})"));
    QCOMPARE(header->guid, QStringLiteral("r1"));
    // top may be written with a fraction: 1.0 gives 1, where the step of a cash-up refuses 2.0. It
    // goes out again as a JSON integer.
    QCOMPARE(header->top, 1);
    QCOMPARE(header->active, 1);
    QCOMPARE(header->index, 2);
    QCOMPARE(ReceiptLine::fromJson(parseObject(R"({"top": 0})"))->top, 0);

    const json::object out = header->toJson();
    QVERIFY(out.at("top").is_int64() && out.at("top") == 1);
    QVERIFY(out.at("active").is_int64() && out.at("active") == 1);
    QVERIFY(out.at("updatedAt") == "2015-10-21T07:28:00.000");
}

// Runs the slots with a QCoreApplication, so no display is needed. The moc file included below
// holds the meta-object code for the class and must come after its declaration.
QTEST_GUILESS_MAIN(TestBackOfficeRecords)
#include "test_back_office_records.moc"
