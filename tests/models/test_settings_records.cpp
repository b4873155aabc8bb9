/*
 * Runs Qt Test cases over the settings records, converting each between JSON, its C++ fields and
 * the binary store layout. JSON cases parse a literal, pass it to a record's fromJson and compare
 * fields, or expect JsonConversionError; toJson results are checked by key order and by value.
 * Store cases write a record through its adapter and read the bytes back, or hand the adapter
 * bytes put together by hand and expect StoreError. The slots share no mutable state, only
 * file-local helpers and one fixed date, so they can run alone or in any order.
 */
#include "models/check_sum.h"
#include "models/community.h"
#include "models/currency.h"
#include "models/currency_enum.h"
#include "models/device.h"
#include "models/general_setting.h"
#include "models/receipt_printer.h"
#include "models/sns_profile.h"
#include "models/v_local_config.h"
#include "support/json_test_helpers.h"

#include <QUuid>
#include <QtTest>

namespace json = boost::json;

// Qt Test finds the private slots through the meta-object. A slot ending in _data fills a table,
// and the slot with the same name without that ending then runs once for each row, so the two
// names must stay paired.
class TestSettingsRecords : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Renaming one slot of such a pair leaves the other without its rows, and QFETCH then has no
    // column to read.
    void communityAmount_data();
    void communityAmount();
    void communityCodes_data();
    void communityCodes();
    void communityKeys();
    void generalSettingFromJson();
    void generalSettingActive();
    void localConfigIsFreshUntilRead();
    void localConfigNeedsBothFields_data();
    void localConfigNeedsBothFields();
    void deviceWritesItsFlags();
    void receiptPrinterJsonBothWays();
    void receiptPrinterRejects_data();
    void receiptPrinterRejects();
    void snsProfileIsAPlainValue();
    void currencyRecord();
    void currencyCodeFromName_data();
    void currencyCodeFromName();
    void currencyCodeValues();
    void checkSumKeys();
    void checkSumSiteAnswer();
    void checkSumRejects_data();
    void checkSumRejects();
};

namespace {

// Reads one record with a fresh adapter A. The dynamic cast yields null when the adapter returns
// an object of another type, and a StoreError thrown while reading passes through to the caller.
template<class T, class A> std::shared_ptr<T> readBack(const QByteArray& bytes)
{
    BinaryReader reader(bytes);
    return std::dynamic_pointer_cast<T>(A().read(reader));
}

// The adapter comes first in the template list because it must be named by the caller, while T is
// deduced from the record. readBack takes the two in the opposite order.
template<class A, class T> std::shared_ptr<T> writeAndRead(const T& record)
{
    BinaryWriter writer;
    A().write(writer, record);
    return readBack<T, A>(writer.bytes());
}

// A stored layout written by hand: field numbers and their values.
QByteArray layout(const QList<QPair<int, StoreValue>>& fields)
{
    // Builds the same shape an adapter reads: one byte with the field count, then for each field a
    // number byte and its value. For example {{1, true}} gives a count of 1, field number 1 and
    // the stored true. This allows records with missing or wrongly typed fields, which an
    // adapter's own write would not give.
    BinaryWriter writer;
    // Count and field numbers are one byte each, so a layout holds at most 255 fields and larger
    // numbers would wrap.
    writer.writeByte(quint8(fields.size()));
    for (const auto& [number, value] : fields) {
        writer.writeByte(quint8(number));
        writer.write(value);
    }
    return writer.bytes();
}

// The JSON inputs say 07:28 GMT, yet this value is 07:28 local time. The tests thus expect the
// readers to keep the clock reading as it stands and not shift it into the local zone; converting
// would break the comparisons wherever local time differs from GMT.
const QDateTime october21(QDate(2015, 10, 21), QTime(7, 28), Qt::LocalTime);

} // namespace

void TestSettingsRecords::communityAmount_data()
{
    // The value column holds raw JSON text that is spliced into an object, so a row for a JSON
    // string has to carry its own quotes.
    QTest::addColumn<QString>("value");
    QTest::addColumn<bool>("fails");
    QTest::addColumn<bool>("empty");
    QTest::addColumn<double>("amount");
    QTest::newRow("integer") << "150" << false << false << 150.0;
    QTest::newRow("fraction") << "-12.25" << false << false << -12.25;
    QTest::newRow("text") << R"("150.00")" << false << false << 150.0;
    QTest::newRow("text with blanks") << R"("  7.5 ")" << false << false << 7.5;
    QTest::newRow("text with exponent") << R"("1e3")" << false << false << 1000.0;
    // Null is accepted and leaves the amount empty, while an empty string two rows of meaning away
    // is an error: only null or a missing key may stand for no amount.
    QTest::newRow("null") << "null" << false << true << 0.0;
    QTest::newRow("empty text") << R"("")" << true << false << 0.0;
    QTest::newRow("word") << R"("abc")" << true << false << 0.0;
    // A decimal comma must fail outright and not be read as 12 or 125.
    QTest::newRow("comma") << R"("12,5")" << true << false << 0.0;
    // Text that names a floating-point value without being a finite number is refused, so no NaN
    // gets into a balance or limit.
    QTest::newRow("nan") << R"("nan")" << true << false << 0.0;
    QTest::newRow("bool") << "true" << true << false << 0.0;
    QTest::newRow("list") << "[1]" << true << false << 0.0;
    QTest::newRow("map") << "{}" << true << false << 0.0;
}

void TestSettingsRecords::communityAmount()
{
    QFETCH(QString, value);
    QFETCH(bool, fails);
    QFETCH(bool, empty);
    QFETCH(double, amount);
    // The three amounts share their conversion; each is checked under its own key.
    for (const char* key : {"current_balance", "daily_limit", "credit_limit"}) {
        // Both placeholders are filled in one call. With key daily_limit and value "  7.5 " in
        // quotes, the text becomes {"daily_limit": "  7.5 "}.
        const json::object in = parseObject(QStringLiteral(R"({"%1": %2})").arg(QLatin1String(key), value));
        if (fails) {
            QVERIFY_THROWS_EXCEPTION(JsonConversionError, Community::fromJson(in));
            // A rejected row has no record to look at, so the loop goes on to the next key.
            continue;
        }
        const auto community = Community::fromJson(in);
        // Wrapping key in QByteArray compares the characters; comparing the bare pointers would
        // test addresses.
        const std::optional<double> read = QByteArray(key) == "current_balance" ? community->currentBalance
            : QByteArray(key) == "daily_limit"                                  ? community->dailyLimit
                                                                                : community->creditLimit;
        QCOMPARE(read.has_value(), !empty);
        // The value may be dereferenced only when present; the null row stops at the has_value
        // check above. QCOMPARE on doubles allows for tiny rounding differences.
        if (read)
            QCOMPARE(*read, amount);
    }
    // A missing key gives an empty amount, just as an explicit null does.
    QVERIFY(!Community::fromJson(parseObject("{}"))->currentBalance);
}

void TestSettingsRecords::communityCodes_data()
{
    QTest::addColumn<QString>("json");
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("live");
    // An empty expected text: the reader fails.
    QTest::newRow("supplier, inactive") << R"({"type": 1, "live": 0})"
                                        << "1"
                                        << "0";
    // The codes are kept as text, and a missing one becomes the four-letter text null instead of
    // an empty optional.
    QTest::newRow("both absent") << "{}"
                                 << "null"
                                 << "null";
    QTest::newRow("both null") << R"({"type": null, "live": null})"
                               << "null"
                               << "null";
    QTest::newRow("live as text") << R"({"type": 0, "live": "1"})"
                                  << ""
                                  << "";
    // A code must be a whole number. This is stricter than the community id, where 9.8 is cut to
    // 9.
    QTest::newRow("type fractional") << R"({"type": 1.5, "live": 1})"
                                     << ""
                                     << "";
    QTest::newRow("type as bool") << R"({"type": true})"
                                  << ""
                                  << "";
}

void TestSettingsRecords::communityCodes()
{
    QFETCH(QString, json);
    QFETCH(QString, type);
    QFETCH(QString, live);
    // The type column alone marks a failing row, so a row that should succeed must give it some
    // text.
    if (type.isEmpty()) {
        QVERIFY_THROWS_EXCEPTION(JsonConversionError, Community::fromJson(parseObject(json)));
        return;
    }
    const auto community = Community::fromJson(parseObject(json));
    // The fallback word differs from every expected text, so an empty optional fails here and
    // cannot pass for the stored text null.
    QCOMPARE(community->type.value_or(QStringLiteral("empty")), type);
    QCOMPARE(community->live.value_or(QStringLiteral("empty")), live);
}

void TestSettingsRecords::communityKeys()
{
    // The input mixes key styles on purpose: most keys are snake_case, but the billing e-mail is
    // read from billingEmail. Coordinates come from latitude and longitude although the fields and
    // the written keys are shorter.
    const auto community = Community::fromJson(parseObject(QStringLiteral(R"({
        "id": 9.8, "latitude": "-33.9", "longitude": "18.4", "billing_latitude": "1", "billing_longitude": "2",
        "billing_fname": "Ann", "billingEmail": "ann@example.com", "billing_email": "ignored@example.com",
        "country_code": "ZA", "tax_reference": "4000", "imagePath": "ignored", "image_path": "ignored",
        "created_at": "Wed, 21 Oct 2015 07:28:00 GMT", "updated_at": "yesterday"})")));
    // Fractional ids are truncated, so 9.8 gives 9 and not 10.
    QCOMPARE(community->id.value_or(-1), 9);
    QCOMPARE(community->lat.value_or(QString()), QStringLiteral("-33.9"));
    QCOMPARE(community->long_.value_or(QString()), QStringLiteral("18.4"));
    QCOMPARE(community->billingLat.value_or(QString()), QStringLiteral("1"));
    QCOMPARE(community->billingLong.value_or(QString()), QStringLiteral("2"));
    QCOMPARE(community->billingFName.value_or(QString()), QStringLiteral("Ann"));
    QCOMPARE(community->billingEmail.value_or(QString()), QStringLiteral("ann@example.com"));
    QCOMPARE(community->countryCode.value_or(QString()), QStringLiteral("ZA"));
    QCOMPARE(community->taxReference.value_or(QString()), QStringLiteral("4000"));
    // Neither spelling of the image path is taken from JSON, though toJson still writes the key.
    QVERIFY(!community->imagePath);
    QCOMPARE(community->createdAt, october21);
    // A date text that can't be parsed leaves a null date and does not throw.
    QVERIFY(community->updatedAt.isNull());
    // A record that came from JSON counts as already uploaded and synced, unlike one built
    // locally, which is checked further down.
    QVERIFY(community->isUploaded && community->isSynced);

    // A billing e-mail under a snake_case key alone is not read.
    QVERIFY(!Community::fromJson(parseObject(R"({"billing_email": "x@example.com"})"))->billingEmail);

    // The written keys differ from the ones read, for example countryCode against country_code, so
    // this output is not meant to be fed back to fromJson. The list comparison fixes the order of
    // the keys as well as their names.
    const json::object out = community->toJson();
    QCOMPARE(keysOf(out),
        QStringList({"id", "guid", "cguid", "name", "description", "fname", "sname", "email", "number", "type", "live",
            "currentBalance", "dailyLimit", "creditLimit", "taxReference", "address1", "address2", "address3", "city",
            "states", "zip", "countryCode", "lat", "long", "billingFName", "billingSName", "billingEmail",
            "billingAddress1", "billingAddress2", "billingAddress3", "billingCity", "billingStates", "billingZip",
            "billingCountryCode", "billingLat", "billingLong", "createdAt", "updatedAt", "deletedAt", "imagePath"}));
    QVERIFY(out.at("long") == "18.4");
    // The missing type was turned into text when read, so it is written as a JSON string. An empty
    // amount is written as a real JSON null, as the last check here shows.
    QVERIFY(out.at("type") == "null");
    QVERIFY(out.at("createdAt") == "2015-10-21T07:28:00.000");
    QVERIFY(out.at("currentBalance").is_null());

    // The flags are stored though not written to JSON.
    Community local({.currentBalance = 150.0});
    // The record is built in code, so both flags start off. Reading it from the store must keep
    // them off and not switch them on the way fromJson does.
    const auto back = writeAndRead<CommunityAdapter>(local);
    QVERIFY(!back->isUploaded && !back->isSynced);
    QCOMPARE(back->currentBalance.value_or(0), 150.0);
}

void TestSettingsRecords::generalSettingFromJson()
{
    // The id in the input has no counterpart in the written keys: it is accepted and dropped.
    const auto setting = GeneralSetting::fromJson(parseObject(
        R"({"guid": "g1", "cguid": "c1", "sguid": "s1", "setting": "auto_print_receipts", "value": "1", "active": 1,
            "id": 7})"));
    QCOMPARE(setting->setting.value_or(QString()), QStringLiteral("auto_print_receipts"));
    QCOMPARE(setting->value.value_or(QString()), QStringLiteral("1"));
    QCOMPARE(setting->active.value_or(-1), 1);
    QVERIFY(setting->isUploaded && setting->isSynced);

    // Here the timestamps keep snake_case in both directions, unlike the community record.
    const json::object out = setting->toJson();
    QCOMPARE(keysOf(out),
        QStringList(
            {"guid", "cguid", "sguid", "setting", "value", "active", "created_at", "updated_at", "deleted_at"}));
    QVERIFY(out.at("created_at").is_null());
    QVERIFY(out.at("updated_at").is_null());
    QVERIFY(out.at("deleted_at").is_null());

    // In HTTP form, out in ISO form, under the same key.
    const auto dated = GeneralSetting::fromJson(parseObject(R"({"deleted_at": "Wed, 21 Oct 2015 07:28:00 GMT"})"));
    QCOMPARE(dated->deletedAt, october21);
    QVERIFY(dated->toJson().at("deleted_at") == "2015-10-21T07:28:00.000");
}

void TestSettingsRecords::generalSettingActive()
{
    // The flag is truncated, not rounded: 1.9 gives 1.
    QCOMPARE(GeneralSetting::fromJson(parseObject(R"({"active": 1.9})"))->active.value_or(-1), 1);
    QCOMPARE(GeneralSetting::fromJson(parseObject(R"({"active": 0})"))->active.value_or(-1), 0);
    QVERIFY(!GeneralSetting::fromJson(parseObject("{}"))->active);
    // Each input breaks one field with a wrong JSON type. A number for a date throws, whereas date
    // text that can't be parsed does not.
    for (const char* bad : {R"({"active": "1"})", R"({"value": 1})", R"({"setting": true})", R"({"created_at": 1})"})
        QVERIFY_THROWS_EXCEPTION(JsonConversionError, GeneralSetting::fromJson(parseObject(bad)));
}

void TestSettingsRecords::localConfigIsFreshUntilRead()
{
    // Every new configuration makes its own guid, so two default ones must differ.
    const VLocalConfig first;
    const VLocalConfig second;
    QVERIFY(first.guid != second.guid);
    // Text that is not a well-formed UUID parses to a null one, which has no random version, so
    // this also checks the format.
    QCOMPARE(QUuid::fromString(first.guid).version(), QUuid::Random);
    QVERIFY(first.isOnline && second.isOnline);

    VLocalConfig offline;
    // Both values differ from what the constructor supplies, so the check passes only if the
    // stored fields replace the fresh guid and the default online state. The guid also needn't be
    // a UUID.
    offline.guid = QStringLiteral("installation-1");
    offline.isOnline = false;
    const auto back = writeAndRead<VLocalConfigAdapter>(offline);
    QCOMPARE(back->guid, QStringLiteral("installation-1"));
    QVERIFY(!back->isOnline);
    QVERIFY(back->toJson() == parseObject(R"({"guid": "installation-1", "isOnline": false})"));
}

void TestSettingsRecords::localConfigNeedsBothFields_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("error");
    // An empty error column means that some StoreError is expected but its message is not
    // compared.
    QTest::newRow("no guid") << layout({{1, true}})
                             << "Stored VLocalConfig lacks field 0 (guid), which may not be empty.";
    // A field that is present but null counts as missing and gives the same kind of message.
    QTest::newRow("null isOnline") << layout({{0, QStringLiteral("g")}, {1, StoreValue()}})
                                   << "Stored VLocalConfig lacks field 1 (isOnline), which may not be empty.";
    // An integer 1 is not accepted in place of a bool.
    QTest::newRow("isOnline as integer") << layout({{0, QStringLiteral("g")}, {1, qint64(1)}}) << "";
    // Dropping the last byte cuts into the value of field 1, so the reader runs out of data
    // instead of finding the field absent.
    QTest::newRow("cut short") << layout({{0, QStringLiteral("g")}, {1, true}}).chopped(1)
                               << "Not enough bytes available.";
}

void TestSettingsRecords::localConfigNeedsBothFields()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, error);
    // A plain try block is used because the message has to be compared. QFAIL records the failure
    // and returns without throwing, so the handler can't swallow it.
    try {
        readBack<VLocalConfig, VLocalConfigAdapter>(bytes);
        QFAIL("the record was read");
    } catch (const StoreError& e) {
        if (!error.isEmpty())
            QCOMPARE(e.message(), error);
    }
}

void TestSettingsRecords::deviceWritesItsFlags()
{
    Device device({.guid = QStringLiteral("d1"), .createdAt = october21});
    // Only one flag is set, so a mix-up of the two in the adapter would show.
    device.isUploaded = true;
    const auto back = writeAndRead<DeviceAdapter>(device);
    QVERIFY(back->isUploaded);
    QVERIFY(!back->isSynced);
    QCOMPARE(back->createdAt, october21);
    // Comparing JSON objects ignores key order, unlike the keysOf checks. This record writes its
    // two flags to JSON; the community record does not.
    QVERIFY(back->toJson() == parseObject(R"({"guid": "d1", "createdAt": "2015-10-21T07:28:00.000", "updatedAt": null,
            "deletedAt": null, "isUploaded": true, "isSynced": false})"));

    // With only fields 0 and 4 stored, reading must fail and not fill the gap with a default.
    QVERIFY_THROWS_EXCEPTION(
        StoreError, readBack<Device, DeviceAdapter>(layout({{0, QStringLiteral("d1")}, {4, true}})));
}

void TestSettingsRecords::receiptPrinterJsonBothWays()
{
    // Designated initializers must follow the declaration order of the members, so a new field has
    // to be added at its matching place.
    ReceiptPrinter printer({
        .sguid = QStringLiteral("s1"),
        .description = QStringLiteral("Ethernet Printer 1"),
        .make = QStringLiteral("EPOS2_TM_P20"),
        .model = QStringLiteral("TM-T20"),
        .serialNumber = QStringLiteral("04b8:0e15"),
        .type = QStringLiteral("ip"),
        .address = QStringLiteral("127.0.0.5"),
        .status = QStringLiteral("online"),
        .charactersPerLine = 48,
        .compatibilityMode = QStringLiteral("default"),
        .isKitchenPrinter = true,
        .kitchenPrinterCategories = QStringList {QStringLiteral("c1"), QString()},
    });
    // The guid is set afterwards and is not part of the initializer.
    printer.guid = QStringLiteral("p1");
    const json::object out = printer.toJson();
    QCOMPARE(keysOf(out),
        QStringList({"guid", "sguid", "description", "make", "model", "serialNumber", "type", "address", "status",
            "charactersPerLine", "compatibilityMode", "isKitchenPrinter", "kitchenPrinterCategories"}));
    // A null QString in the list is written as empty text, not as JSON null, which the reader's
    // string-only list needs.
    QVERIFY(out.at("kitchenPrinterCategories") == json::parse(R"(["c1", ""])"));
    // Reading and writing use the same keys for printers, so a full round trip must give an equal
    // object.
    QVERIFY(ReceiptPrinter::fromJson(out)->toJson() == out);

    // A USB printer: no guid.
    const auto usb = ReceiptPrinter::fromJson(parseObject(R"({"type": "usb", "charactersPerLine": 48.0})"));
    QVERIFY(!usb->guid);
    // 48.0 has no fraction to lose and is read as the integer 48.
    QCOMPARE(usb->charactersPerLine.value_or(0), 48);
    QVERIFY(!usb->kitchenPrinterCategories);
    QVERIFY(!usb->isKitchenPrinter);

    const auto everyCategory = ReceiptPrinter::fromJson(parseObject(R"({"kitchenPrinterCategories": []})"));
    // An empty list is kept apart from a missing one: the optional holds a value here, while the
    // USB printer above has none. The failing check would return, so the next line dereferences
    // only a list that exists.
    QVERIFY(everyCategory->kitchenPrinterCategories);
    QVERIFY(everyCategory->kitchenPrinterCategories->isEmpty());
}

void TestSettingsRecords::receiptPrinterRejects_data()
{
    QTest::addColumn<QString>("json");
    // One element of the wrong type rejects the whole list; the valid c1 is not kept.
    QTest::newRow("category list with a number") << R"({"kitchenPrinterCategories": ["c1", 2]})";
    QTest::newRow("categories not a list") << R"({"kitchenPrinterCategories": "c1"})";
    // Numbers in text form are refused here, although community amounts accept them.
    QTest::newRow("width as text") << R"({"charactersPerLine": "48"})";
    QTest::newRow("kitchen flag as number") << R"({"isKitchenPrinter": 1})";
    QTest::newRow("address as number") << R"({"address": 10})";
    QTest::newRow("guid as number") << R"({"guid": 1})";
}

void TestSettingsRecords::receiptPrinterRejects()
{
    QFETCH(QString, json);
    QVERIFY_THROWS_EXCEPTION(JsonConversionError, ReceiptPrinter::fromJson(parseObject(json)));
}

void TestSettingsRecords::snsProfileIsAPlainValue()
{
    SNSProfile profile({.fcmGuid = QStringLiteral("fcm-1")});
    profile.cguid = QStringLiteral("c1");
    profile.sguid = QStringLiteral("s1");
    // A profile just built is not tied to any store object, and writing it through the adapter
    // works without one.
    QVERIFY(!profile.storeObject());

    BinaryWriter writer;
    SNSProfileAdapter().write(writer, profile);
    // The first byte is the field count. Only three fields have been set, yet it is 8, so empty
    // fields are written too.
    QCOMPARE(quint8(writer.bytes().at(0)), quint8(8));
    const auto back = readBack<SNSProfile, SNSProfileAdapter>(writer.bytes());
    QCOMPARE(back->fcmGuid.value_or(QString()), QStringLiteral("fcm-1"));
    QCOMPARE(back->cguid.value_or(QString()), QStringLiteral("c1"));
    QCOMPARE(back->sguid.value_or(QString()), QStringLiteral("s1"));
    QVERIFY(!back->id);
    QCOMPARE(keysOf(back->toJson()),
        QStringList({"id", "guid", "cguid", "sguid", "fcmGuid", "createdAt", "updatedAt", "deletedAt"}));
}

void TestSettingsRecords::currencyRecord()
{
    const json::object empty = Currency().toJson();
    // An empty currency still writes all its keys, each with null, so a consumer can tell an unset
    // field by its value and not by a missing key.
    QCOMPARE(keysOf(empty),
        QStringList(
            {"id", "guid", "symbol", "description", "onStripe", "sageId", "createdAt", "updatedAt", "deletedAt"}));
    for (const auto& member : empty)
        QVERIFY(member.value().is_null());

    const auto back = writeAndRead<CurrencyAdapter>(
        Currency({.symbol = QStringLiteral("R"), .onStripe = 1, .sageId = QStringLiteral("17")}));
    QCOMPARE(back->onStripe.value_or(-1), 1);
    QCOMPARE(back->sageId.value_or(QString()), QStringLiteral("17"));
    // The flag stays an integer and does not become a bool, while the digits in sageId stay text.
    QVERIFY(back->toJson().at("onStripe").is_int64());
    QVERIFY(back->toJson().at("sageId") == "17");
}

void TestSettingsRecords::currencyCodeFromName_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("code");
    QTest::newRow("ZAR") << "ZAR"
                         << "710";
    QTest::newRow("NAM") << "NAM"
                         << "516";
    // Codes are text because a number would turn 072 into 72.
    QTest::newRow("BWP keeps its leading zero") << "BWP"
                                                << "072";
    QTest::newRow("lower case") << "zar"
                                << "710";
    // This row proves that matching is case-sensitive: nam falls back to 710 instead of finding
    // 516. The zar row alone could not show it, since its match and the fallback are the same
    // code.
    QTest::newRow("lower-case NAM") << "nam"
                                    << "710";
    QTest::newRow("unknown") << "NAD"
                             << "710";
    // Names are matched without trimming, so one leading blank is enough to cause the fallback.
    QTest::newRow("leading blank") << " NAM"
                                   << "710";
    QTest::newRow("empty") << ""
                           << "710";
    // The text from toString is not a valid name; only the short name is looked up.
    QTest::newRow("the value's text") << "Currency.BWP"
                                      << "710";
}

void TestSettingsRecords::currencyCodeFromName()
{
    QFETCH(QString, name);
    QFETCH(QString, code);
    QCOMPARE(CurrencyCode::codeFromName(name), code);
}

void TestSettingsRecords::currencyCodeValues()
{
    const QList<CurrencyCode> values = CurrencyCode::values();
    QCOMPARE(values.size(), qsizetype(3));
    const QStringList texts = {"Currency.ZAR", "Currency.NAM", "Currency.BWP"};
    for (int i = 0; i < values.size(); ++i) {
        // An index equals the position in values(), so reordering the list changes the indexes.
        QCOMPARE(values[i].index(), i);
        QCOMPARE(values[i].toString(), texts[i]);
        // Looking up each value's own name must lead back to its code. For the second value that
        // is NAM to 516, which the fallback would not give.
        QCOMPARE(CurrencyCode::codeFromName(values[i].name()), values[i].code());
    }
    // Equality holds between separately built values, not just copies from the list.
    QVERIFY(values[1] == CurrencyCode(CurrencyCode::NAM));
}

void TestSettingsRecords::checkSumKeys()
{
    const QString date = QStringLiteral("\"Wed, 21 Oct 2015 07:28:00 GMT\"");
    // These four stamps use the spelling that is not read, so they stay null without an error. The
    // extra attribute_lines key is the right spelling but has a date with no time, which also
    // gives null.
    const auto checkSum = CheckSum::fromJson(parseObject(
        QStringLiteral(R"({"supplierOrders": %1, "userPermissions": %1, "attributeLines": %1, "tender_types": %1,
            "attribute_lines": "Wed, 21 Oct 2015"})")
            .arg(date)));
    QVERIFY(checkSum->supplierOrders.isNull());
    QVERIFY(checkSum->userPermissions.isNull());
    QVERIFY(checkSum->attributeLines.isNull());
    QVERIFY(checkSum->tenderTypes.isNull());

    // The accepted spellings are mixed: three keys are snake_case, while tenderTypes is camelCase.
    // The one placeholder number is replaced everywhere it occurs.
    const auto snake = CheckSum::fromJson(parseObject(
        QStringLiteral(R"({"supplier_orders": %1, "user_permissions": %1, "attribute_lines": %1, "tenderTypes": %1})")
            .arg(date)));
    QCOMPARE(snake->supplierOrders, october21);
    QCOMPARE(snake->userPermissions, october21);
    QCOMPARE(snake->attributeLines, october21);
    QCOMPARE(snake->tenderTypes, october21);

    const json::object out = snake->toJson();
    QCOMPARE(keysOf(out),
        QStringList({"id", "cguid", "sguid", "products", "sites", "community", "users", "categories", "brands",
            "tenderTypes", "baskets", "tags", "attributes", "cashups", "images", "movements", "roles", "stocktakes",
            "supplier_orders", "user_permissions", "variants", "tenders", "attribute_lines", "onhand"}));
    QVERIFY(out.at("supplier_orders") == "2015-10-21T07:28:00.000");
    QVERIFY(out.at("products").is_null());
    // Every stamp key toJson writes is read by fromJson.
    json::object in;
    // Building the input from the written keys means a stamp added to toJson but not to fromJson
    // stays null and is caught below.
    for (const QString& key : keysOf(out))
        in[key.toStdString()] = "Wed, 21 Oct 2015 07:28:00 GMT";
    // These three are not stamps, so the date text is overwritten; for id it would even throw.
    in["id"] = 1;
    in["cguid"] = "c1";
    in["sguid"] = "s1";
    // The message names the key, since the loop position alone would not tell which stamp was
    // lost.
    for (const auto& member : CheckSum::fromJson(in)->toJson())
        QVERIFY2(!member.value().is_null(), member.key().data());
}

void TestSettingsRecords::checkSumSiteAnswer()
{
    // An answer may carry just some of the stamps; here seven are given and the other fourteen
    // must stay null.
    const auto site = CheckSum::fromJson(parseObject(QStringLiteral(R"({"id": 4.5, "sguid": "s1",
        "baskets": %1, "cashups": %1, "movements": %1, "stocktakes": %1, "supplier_orders": %1, "tenders": %1,
        "onhand": %1})")
                                                         .arg(QStringLiteral("\"Wed, 21 Oct 2015 07:28:00 GMT\""))));
    // The id is truncated as in the community record, so 4.5 gives 4.
    QCOMPARE(site->id.value_or(-1), 4);
    QCOMPARE(site->sguid.value_or(QString()), QStringLiteral("s1"));
    QVERIFY(!site->cguid);
    for (const QDateTime& stamp : {site->baskets, site->cashups, site->movements, site->stocktakes,
             site->supplierOrders, site->tenders, site->onhand})
        QCOMPARE(stamp, october21);
    // Together with the seven above, this covers every stamp the record writes, so a new stamp
    // belongs in one of the two lists.
    for (const QDateTime& stamp : {site->products, site->sites, site->community, site->users, site->categories,
             site->brands, site->tenderTypes, site->tags, site->attributes, site->images, site->userPermissions,
             site->variants, site->attributeLines, site->roles})
        QVERIFY(stamp.isNull());
}

void TestSettingsRecords::checkSumRejects_data()
{
    QTest::addColumn<QString>("json");
    QTest::newRow("id as text") << R"({"id": "4"})";
    QTest::newRow("cguid as number") << R"({"cguid": 4})";
    QTest::newRow("sguid as list") << R"({"sguid": ["s1"]})";
    QTest::newRow("sguid as map") << R"({"sguid": {}})";
    // A numeric stamp is rejected, not read as a count of time. Wrong types throw, while
    // unreadable date text only leaves the stamp null.
    QTest::newRow("stamp as number") << R"({"products": 1445412480})";
    QTest::newRow("snake stamp as bool") << R"({"user_permissions": true})";
}

void TestSettingsRecords::checkSumRejects()
{
    QFETCH(QString, json);
    QVERIFY_THROWS_EXCEPTION(JsonConversionError, CheckSum::fromJson(parseObject(json)));
}

// Creates a main with a QCoreApplication, so no display is needed. The moc file is included after
// it because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestSettingsRecords)
#include "test_settings_records.moc"
