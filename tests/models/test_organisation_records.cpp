/*
 * Checks how organisation records travel between incoming JSON, their own JSON output and the
 * binary form kept in a store, with the closest attention given to a user's password and PIN.
 * Small helpers run the record adapters on plain byte arrays, so a test can look at one stored
 * field, while other tests open a real store in a temporary folder and search the raw file. All of
 * them share one process-wide current secret protector: setup installs it, some tests replace it,
 * and cleanup puts it back. Bytes must be read under the key they were written with, so the order
 * of protector changes matters.
 */
#include "models/company.h"
#include "models/permission.h"
#include "models/record_adapters.h"
#include "models/role.h"
#include "models/role_built.h"
#include "models/site.h"
#include "models/user.h"
#include "models/user_permission.h"
#include "platform/secret_protector.h"
#include "store/box.h"
#include "store/frame.h"
#include "store/store.h"
#include "support/json_test_helpers.h"
#include "support/temp_store.h"

#include <QtTest>

namespace json = boost::json;

// Qt Test runs the private slots in order of declaration. A slot ending in _data fills the table
// for the slot of the same name, which then runs once for each row.
class TestOrganisationRecords : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanup();

    void companyFromJson();
    void companyDates_data();
    void companyDates();
    void companyAndSiteOwnJsonBack();
    void siteFromJson();

    void userLive_data();
    void userLive();
    void userFromJson();
    void userSecretsStayOutOfTheStoreFile();
    void userLegacyPlainSecrets();
    void legacySecretsLeaveTheStoreFile();
    void userSecretThatCannotBeTurnedBack();
    void userSaveWithoutKeyFails();
    void userWithoutTechnicianFailsToRead();

    void permissionsFromJsonReject_data();
    void permissionsFromJsonReject();
    void permissionSkipsFieldTwo();
    void roleBuiltAndGrantKeys();
    void roleLiveAndDates();

private:
    // Kept as a member so that a test which installs another protector can return to the key its
    // bytes were written with.
    std::shared_ptr<const SecretProtector> m_protector;
    // Holds the key folder, so it must outlive every use of the protector. The folder is deleted
    // along with the test object.
    QTemporaryDir m_keys;
};

namespace {

// Runs only the adapter's write, so the result starts with the field count. The type id and the
// frame that surround a record in a box file are not part of it.
template<class T> QByteArray storedBytes(const T& record, int typeId)
{
    BinaryWriter writer;
    RecordAdapter<T>(typeId, QStringLiteral("probe")).write(writer, record);
    return writer.bytes();
}

// Splits the bytes into numbered fields without building a record, which lets a test see a
// secret's stored text before it is turned back.
RecordLayout layoutOf(const QByteArray& bytes)
{
    BinaryReader reader(bytes);
    return RecordLayout::read(reader);
}

// Secrets are turned back through the current protector, so the wanted one has to be installed
// before this is called. The static cast holds because a UserAdapter reads users.
std::shared_ptr<User> readUser(const QByteArray& bytes)
{
    BinaryReader reader(bytes);
    return std::static_pointer_cast<User>(UserAdapter().read(reader));
}

// A stored user as an older version wrote it: every field, password and PIN as plain text.
QByteArray legacyUserBytes(const QString& password, const QString& pin, bool withTechnician = true)
{
    BinaryWriter writer;
    // The count must match the number of fields written below: numbers 0 to 16 make 17, and
    // leaving out number 16, the technician flag, makes 16.
    writer.writeByte(withTechnician ? 17 : 16);
    for (int number = 0; number <= 16; ++number) {
        if (number == 16 && !withTechnician)
            break;
        // Each field is its number followed by a value that carries its own kind, so text, bool
        // and null can be mixed freely.
        writer.writeByte(quint8(number));
        if (number == 6)
            writer.writeText(password);
        else if (number == 15)
            writer.writeText(pin);
        else if (number == 13 || number == 14 || number == 16)
            writer.writeBool(true);
        else if (number == 1)
            writer.writeText(QStringLiteral("u1"));
        else
            writer.writeNull();
    }
    return writer.bytes();
}

User userWithSecrets(const QString& password, const QString& pin)
{
    return User({.guid = QStringLiteral("u1"), .fname = QStringLiteral("Thandi"), .password = password, .pin = pin});
}

} // namespace

void TestOrganisationRecords::initTestCase()
{
    // Without a valid folder the key path would lead nowhere, and the tests that protect secrets
    // would fail for a misleading reason.
    QVERIFY(m_keys.isValid());
    m_protector = std::make_shared<KeyFileSecretProtector>(m_keys.filePath(QStringLiteral("keys")));
    SecretProtector::setCurrent(m_protector);
}

void TestOrganisationRecords::cleanup()
{
    // Qt Test calls this after each test function and each data row, also when a check has failed
    // and returned early, so a replaced protector does not reach the next test.
    SecretProtector::setCurrent(m_protector);
}

void TestOrganisationRecords::companyFromJson()
{
    const auto company = Company::fromJson(parseObject(R"({"id": 12.0, "live": 1.9, "name": "Acme",
        "trading_as": "Acme Foods", "country_code": "ZA", "lastSale": 5, "isSignedIn": true})"));
    // Whole-number fields accept a JSON number with a fraction and cut it: 12.0 gives 12 and 1.9
    // gives 1, not 2.
    QCOMPARE(company->id, std::optional<qint64>(12));
    QCOMPARE(company->live, std::optional<qint64>(1));
    QCOMPARE(company->tradingAs, std::optional<QString>(QStringLiteral("Acme Foods")));
    // Never read, and no "OnBoarded" is not the same as 0.
    QVERIFY(!company->lastSale);
    QVERIFY(!company->onBoarded);
    QCOMPARE(company->isSignedIn, std::optional<bool>(true));
    QCOMPARE(Company::fromJson(parseObject(R"({"OnBoarded": 0})"))->onBoarded, std::optional<qint64>(0));
    // OnBoarded is stricter than id and live. It takes only a JSON integer, so even 1.0 is an
    // error.
    QVERIFY_THROWS_EXCEPTION(JsonConversionError, Company::fromJson(parseObject(R"({"OnBoarded": 1.0})")));
    QVERIFY_THROWS_EXCEPTION(JsonConversionError, Company::fromJson(parseObject(R"({"OnBoarded": "1"})")));

    const json::object out = Company().toJson();
    // An empty company still writes all its keys, in this order. The comparison is between lists,
    // so a moved key fails as well as a missing one.
    QCOMPARE(keysOf(out),
        QStringList({"id", "guid", "name", "tradingAs", "live", "lastSale", "countryCode", "createdAt", "updatedAt",
            "deletedAt", "isSignedIn", "OnBoarded"}));
}

void TestOrganisationRecords::companyDates_data()
{
    QTest::addColumn<QString>("createdAt");
    QTest::addColumn<QDateTime>("expected");
    QTest::addColumn<bool>("fails");
    const QDateTime tenUtc(QDate(2024, 1, 5), QTime(10, 0), Qt::UTC);
    QTest::newRow("Z") << "2024-01-05T10:00:00Z" << tenUtc << false;
    QTest::newRow("fraction and Z") << "2024-01-05T10:00:00.000000Z" << tenUtc << false;
    // Noon at two hours ahead of UTC is 10:00 UTC, so the row expects the same moment as the Z
    // rows, and in UTC rather than with its offset.
    QTest::newRow("offset") << "2024-01-05T12:00:00+02:00" << tenUtc << false;
    // Text without a zone is taken as local time, so the expected value is built as local too and
    // the row passes in whatever zone the machine uses.
    QTest::newRow("no zone is local") << "2024-01-05 10:00:00"
                                      << QDateTime(QDate(2024, 1, 5), QTime(10, 0), Qt::LocalTime) << false;
    QTest::newRow("date only") << "2024-01-05" << QDateTime(QDate(2024, 1, 5), QTime(0, 0), Qt::LocalTime) << false;
    // A company rejects the HTTP form, the very form that sites, users and roles use for their
    // dates.
    QTest::newRow("HTTP date") << "Fri, 05 Jan 2024 10:00:00 GMT" << QDateTime() << true;
    QTest::newRow("not a date") << "soon" << QDateTime() << true;
}

void TestOrganisationRecords::companyDates()
{
    QFETCH(QString, createdAt);
    QFETCH(QDateTime, expected);
    QFETCH(bool, fails);
    json::object in;
    in["created_at"] = createdAt.toStdString();
    if (fails) {
        QVERIFY_THROWS_EXCEPTION(JsonConversionError, Company::fromJson(in));
        return;
    }
    const QDateTime read = Company::fromJson(in)->createdAt;
    QCOMPARE(read, expected);
    // QDateTime equality compares moments, not zones. This second check catches a value that is
    // right in time but kept as local or with an offset.
    QCOMPARE(read.timeSpec(), expected.timeSpec());
}

// A record's own JSON is not a full round trip. Some fields are written under one key and read
// under another, such as tradingAs and trading_as, so only fields whose two keys agree come back.
void TestOrganisationRecords::companyAndSiteOwnJsonBack()
{
    const QDateTime when(QDate(2024, 1, 5), QTime(10, 0), Qt::UTC);
    const Company company({.id = 1,
        .guid = QStringLiteral("c1"),
        .name = QStringLiteral("Acme"),
        .tradingAs = QStringLiteral("Acme Foods"),
        .live = 1,
        .lastSale = 9,
        .countryCode = QStringLiteral("ZA"),
        .createdAt = when,
        .isSignedIn = true,
        .onBoarded = 1});
    const auto companyBack = Company::fromJson(company.toJson());
    QCOMPARE(companyBack->guid, company.guid);
    QCOMPARE(companyBack->name, company.name);
    QCOMPARE(companyBack->live, company.live);
    QCOMPARE(companyBack->isSignedIn, company.isSignedIn);
    QCOMPARE(companyBack->onBoarded, company.onBoarded);
    QVERIFY(!companyBack->tradingAs && !companyBack->lastSale && !companyBack->countryCode);
    // The date was written as createdAt, but reading looks for created_at, so it comes back null
    // without an error.
    QVERIFY(companyBack->createdAt.isNull());

    const Site site({.id = 2,
        .guid = QStringLiteral("s1"),
        .cguid = QStringLiteral("c1"),
        .live = 1,
        .city = QStringLiteral("Durban"),
        .countryCode = QStringLiteral("ZA"),
        .lat = QStringLiteral("-29.8"),
        .long_ = QStringLiteral("31.0"),
        .createdAt = when,
        .imagePath = QStringLiteral("https://img/logo.png"),
        .email = QStringLiteral("shop@example.com"),
        .taxNumber = QStringLiteral("T1")});
    // Site behaves the same way: lat is written as "lat" but read from "latitude", while cguid,
    // city and email use one key for both directions.
    const auto siteBack = Site::fromJson(site.toJson());
    QCOMPARE(siteBack->cguid, site.cguid);
    QCOMPARE(siteBack->city, site.city);
    QCOMPARE(siteBack->email, site.email);
    QVERIFY(
        !siteBack->countryCode && !siteBack->lat && !siteBack->long_ && !siteBack->imagePath && !siteBack->taxNumber);
    QVERIFY(siteBack->createdAt.isNull());
}

void TestOrganisationRecords::siteFromJson()
{
    const auto site = Site::fromJson(parseObject(R"({"latitude": "-26.1", "longitude": "28.0",
        "created_at": "Fri, 05 Jan 2024 10:00:00 GMT", "updated_at": "2024-01-05T10:00:00Z",
        "phone_number": "011", "registration_number": "R1", "imagePath": "ignored"})"));
    QCOMPARE(site->lat, std::optional<QString>(QStringLiteral("-26.1")));
    // The clock digits of the GMT text are kept and marked as local time, with no shift between
    // zones: 10:00 GMT becomes 10:00 local.
    QCOMPARE(site->createdAt, QDateTime(QDate(2024, 1, 5), QTime(10, 0), Qt::LocalTime));
    // A store's dates are HTTP dates: another text is no failure, only empty.
    QVERIFY(site->updatedAt.isNull());
    QVERIFY(!site->imagePath);

    const json::object out = site->toJson();
    QCOMPARE(keysOf(out),
        QStringList({"id", "guid", "cguid", "name", "live", "address1", "address2", "address3", "city", "states", "zip",
            "countryCode", "lat", "long", "createdAt", "updatedAt", "deletedAt", "isSignedIn", "imagePath",
            "phoneNumber", "email", "taxNumber", "registrationNumber"}));
    QVERIFY(out.at("lat") == "-26.1");
    QVERIFY(out.at("long") == "28.0");
    // The date is written with milliseconds and no zone mark, so this text is the same on every
    // machine.
    QVERIFY(out.at("createdAt") == "2024-01-05T10:00:00.000");
    QVERIFY(out.at("phoneNumber") == "011");
    // Coordinates are text, and a number is refused. The next line shows where leniency about
    // dates ends: an unknown text gives an empty date, but a value that is not text throws.
    QVERIFY_THROWS_EXCEPTION(JsonConversionError, Site::fromJson(parseObject(R"({"latitude": -26.1})")));
    QVERIFY_THROWS_EXCEPTION(JsonConversionError, Site::fromJson(parseObject(R"({"created_at": 1704448800})")));
}

// Only a JSON number equal to zero turns live off, and -0.0 equals zero. Everything else leaves it
// on: 0.5 is not cut to 0, and the text "0", false, null and a missing key all count as live.
void TestOrganisationRecords::userLive_data()
{
    QTest::addColumn<QString>("json");
    QTest::addColumn<bool>("live");
    QTest::newRow("0") << R"({"live": 0})" << false;
    QTest::newRow("0.0") << R"({"live": 0.0})" << false;
    QTest::newRow("-0.0") << R"({"live": -0.0})" << false;
    QTest::newRow("1") << R"({"live": 1})" << true;
    QTest::newRow("2") << R"({"live": 2})" << true;
    QTest::newRow("0.5") << R"({"live": 0.5})" << true;
    QTest::newRow("text 0") << R"({"live": "0"})" << true;
    QTest::newRow("false") << R"({"live": false})" << true;
    QTest::newRow("null") << R"({"live": null})" << true;
    QTest::newRow("absent") << "{}" << true;
}

void TestOrganisationRecords::userLive()
{
    QFETCH(QString, json);
    QFETCH(bool, live);
    // The fetched variable and the namespace alias are both called json. This compiles because a
    // name in front of :: is looked up only among namespaces and types, so the variable does not
    // hide the alias there.
    QCOMPARE(User::fromJson(json::parse(json.toStdString()).as_object())->live, std::optional<bool>(live));
}

void TestOrganisationRecords::userFromJson()
{
    // The input sets several keys that reading must pass over: pin, technician, isSynced and
    // imagePath. The PIN is taken from login_pin, which is why 904711 is expected and not 1111.
    const auto user = User::fromJson(parseObject(R"({"id": 4.2, "guid": "u1", "fname": "Thandi",
        "password": "Secret-Pa55word", "login_pin": "904711", "pin": "1111", "technician": true,
        "isUploaded": false, "isSynced": false, "imagePath": "ignored", "isSignedIn": true,
        "created_at": "Wed, 21 Oct 2015 07:28:00 GMT"})"));
    QCOMPARE(user->id, std::optional<qint64>(4));
    QCOMPARE(user->password.plain(), std::optional<QString>(QStringLiteral("Secret-Pa55word")));
    QCOMPARE(user->pin.plain(), std::optional<QString>(QStringLiteral("904711")));
    QVERIFY(user->isUploaded && user->isSynced);
    QVERIFY(!user->technician);
    QVERIFY(!user->imagePath);
    QVERIFY(User::fromJson(parseObject(R"({"pin": "1111"})"))->pin.isEmpty());
    QVERIFY_THROWS_EXCEPTION(JsonConversionError, User::fromJson(parseObject(R"({"login_pin": 1234})")));
    QVERIFY_THROWS_EXCEPTION(JsonConversionError, User::fromJson(parseObject(R"({"password": true})")));

    // The password and the PIN have no key here. Adding either to the JSON output breaks this list
    // as well as the text search below.
    const QStringList keys({"id", "guid", "cguid", "fname", "sname", "email", "live", "createdAt", "updatedAt",
        "deletedAt", "imagePath", "isSignedIn", "isUploaded", "isSynced", "technician"});
    const json::object out = user->toJson();
    QCOMPARE(keysOf(out), keys);
    // The input said technician true and isSynced false, and the output says the opposite of both,
    // so neither is taken from the incoming JSON.
    QVERIFY(out.at("technician") == false);
    QVERIFY(out.at("isSynced") == true);
    // The whole serialized text is searched, so a secret would be found under any key, not only
    // under its own.
    const QByteArray text = QByteArray::fromStdString(json::serialize(out));
    QVERIFY(!text.contains("Secret-Pa55word") && !text.contains("904711"));
    QCOMPARE(keysOf(User().toJson()), keys);
}

void TestOrganisationRecords::userSecretsStayOutOfTheStoreFile()
{
    // A password with a character outside ASCII, so that a UTF-8 leak would show as well.
    const QString password = QStringLiteral("Secret-Pa55wörd");
    const QString pin = QStringLiteral("904711");
    QTemporaryDir dir;
    auto registry = std::make_shared<AdapterRegistry>();
    registerRecordAdapters(*registry);
    {
        // The inner block ends this store's life before the file is read and the same folder is
        // opened again.
        auto store = Store::open(dir.path(), registry);
        Box* box = await(store->openBox(QStringLiteral("userBox")));
        auto user = std::make_shared<User>(userWithSecrets(password, pin));
        box->put(BoxKey(1), user);
        user->fname = QStringLiteral("Thandiwe");
        // The record is written a second time, through save instead of put, so both ways into the
        // file are covered by the searches below.
        user->save();
        // A user without secrets shares the box, to prove further down that empty values come back
        // empty and not as protected text.
        box->put(BoxKey(2), std::make_shared<User>());
        store->flush();
    }
    QFile file(dir.filePath(Store::boxFileName(QStringLiteral("userBox"))));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    QVERIFY(bytes.contains("Thandiwe"));
    // Finding the marker shows that the secrets did reach the file in protected form. Without it,
    // the negative searches would also pass if they had simply been dropped.
    QVERIFY(bytes.contains(SecretProtector::marker.toUtf8()));
    QVERIFY(!bytes.contains(password.toUtf8()));
    // The plain ASCII start of the password catches a leak in a one-byte encoding, where the ö
    // would differ from its UTF-8 form and the search above would miss it.
    QVERIFY(!bytes.contains("Secret-Pa55w"));
    QVERIFY(!bytes.contains(pin.toUtf8()));

    auto store = Store::open(dir.path(), registry);
    Box* box = await(store->openBox(QStringLiteral("userBox")));
    const auto back = std::dynamic_pointer_cast<User>(box->get(BoxKey(1)));
    QVERIFY(back);
    QCOMPARE(back->password.plain(), std::optional<QString>(password));
    QCOMPARE(back->pin.plain(), std::optional<QString>(pin));
    const auto empty = std::dynamic_pointer_cast<User>(box->get(BoxKey(2)));
    QVERIFY(empty->password.isEmpty() && empty->pin.isEmpty());

    // Fields 6 and 15 hold protected text, written afresh each time.
    const QByteArray first = storedBytes(*back, 1);
    const RecordLayout layout = layoutOf(first);
    QVERIFY(SecretProtector::isProtected(layout.field(6)->toText()));
    QVERIFY(SecretProtector::isProtected(layout.field(15)->toText()));
    // Protecting the same password twice gives two different texts, so stored texts cannot be
    // compared to find out whether a secret has changed.
    QVERIFY(layoutOf(storedBytes(*back, 1)).field(6)->toText() != layout.field(6)->toText());
}

void TestOrganisationRecords::userLegacyPlainSecrets()
{
    // Text without the marker is taken as the secret itself, which keeps old records readable.
    const auto user = readUser(legacyUserBytes(QStringLiteral("old-password"), QStringLiteral("1234")));
    QCOMPARE(user->password.plain(), std::optional<QString>(QStringLiteral("old-password")));
    QCOMPARE(user->pin.plain(), std::optional<QString>(QStringLiteral("1234")));
    QCOMPARE(user->guid, std::optional<QString>(QStringLiteral("u1")));

    // Writing protects whatever was read in clear, so one read and one write are enough to convert
    // a record.
    const QByteArray rewritten = storedBytes(*user, 1);
    QVERIFY(!rewritten.contains("old-password"));
    QVERIFY(!rewritten.contains("1234"));
    const auto back = readUser(rewritten);
    // The two values compare equal although one was read from clear text and the other from
    // protected text.
    QCOMPARE(back->password, user->password);
    QCOMPARE(back->pin, user->pin);
}

void TestOrganisationRecords::legacySecretsLeaveTheStoreFile()
{
    QTemporaryDir dir;
    auto registry = std::make_shared<AdapterRegistry>();
    registerRecordAdapters(*registry);
    const QString path = dir.filePath(Store::boxFileName(QStringLiteral("userBox")));
    {
        // A user box as an older version left it.
        BinaryWriter value;
        // In a box file a value is a type byte followed by the record layout. The helper returns
        // only the layout, so the byte is written by hand here.
        value.writeByte(1 + 32);
        const QByteArray layout = legacyUserBytes(QStringLiteral("old-password"), QStringLiteral("1234"));
        value.writeBytes(layout.constData(), layout.size());
        QByteArray frames;
        // The file is built from a raw frame without a store, because putting the user into a box
        // would already protect the secrets.
        Frame::append(frames, BoxKey(0), value.bytes().constData(), value.size());
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(frames);
    }
    auto store = Store::open(dir.path(), registry);
    Box* box = await(store->openBox(QStringLiteral("userBox")));
    // The result counts records, not secrets: this user holds both a password and a PIN and still
    // counts as 1. The second call gives 0 because nothing in clear is left, so the conversion can
    // be repeated.
    QCOMPARE(protectSecretsStoredInClear(*box), 1);
    QCOMPARE(protectSecretsStoredInClear(*box), 0);
    store->flush();
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    // The whole file is searched, so adding a protected copy behind the old frame is not enough.
    // The old bytes themselves must be gone.
    QVERIFY(!bytes.contains("old-password"));
    QVERIFY(!bytes.contains("1234"));
    QCOMPARE(box->getAs<User>(BoxKey(0))->password.plain(), std::optional<QString>(QStringLiteral("old-password")));
}

void TestOrganisationRecords::userSecretThatCannotBeTurnedBack()
{
    const QByteArray bytes
        = storedBytes(userWithSecrets(QStringLiteral("Secret-Pa55word"), QStringLiteral("904711")), 1);
    const QString storedPassword = layoutOf(bytes).field(6)->toText();

    // Another account's key, or none at all: the read does not fail and the secrets stay as they are.
    QTemporaryDir otherKeys;
    const QStringList keyFolders
        = {otherKeys.filePath(QStringLiteral("never-made")), otherKeys.filePath(QStringLiteral("other"))};
    auto other = std::make_shared<KeyFileSecretProtector>(keyFolders[1]);
    // Called only for its effect: it gives the second folder a key that differs from the shared
    // one. The first folder stays unmade, to stand for having no key.
    other->protect(QStringLiteral("makes its own key"));
    for (const QString& folder : keyFolders) {
        SecretProtector::setCurrent(std::make_shared<KeyFileSecretProtector>(folder));
        const auto user = readUser(bytes);
        // An unreadable secret is not an empty one. isEmpty tells whether something is stored,
        // isAvailable whether it can be turned back, and plain gives no value here instead of an
        // error.
        QVERIFY(!user->password.isEmpty());
        QVERIFY(!user->password.isAvailable());
        QVERIFY(!user->password.plain());
        QVERIFY(!user->pin.isAvailable());
        QCOMPARE(user->fname, std::optional<QString>(QStringLiteral("Thandi")));

        // Saving an unreadable secret must put back the stored text exactly. Protecting it again
        // under the present key, or writing it as empty, would lose the password for the account
        // that can still read it.
        const QByteArray again = storedBytes(*user, 1);
        QCOMPARE(layoutOf(again).field(6)->toText(), storedPassword);

        // Back with the right key, the value written unchanged turns back into the password.
        SecretProtector::setCurrent(m_protector);
        QCOMPARE(readUser(again)->password.plain(), std::optional<QString>(QStringLiteral("Secret-Pa55word")));
    }
    // Reading never makes a key of its own.
    QVERIFY(!QFileInfo::exists(keyFolders[0]));

    // A damaged protected text reads as unavailable too.
    const QByteArray damaged = legacyUserBytes(SecretProtector::marker + QStringLiteral("@@not base64@@"), {});
    QVERIFY(!readUser(damaged)->password.isAvailable());
    // The PIN was written as empty text. With nothing to turn back it counts as available, and one
    // damaged secret does not affect the other.
    QVERIFY(readUser(damaged)->pin.isAvailable());
}

void TestOrganisationRecords::userSaveWithoutKeyFails()
{
    // A key folder that cannot be made: a file stands where its parent should be.
    QTemporaryDir dir;
    QFile blocker(dir.filePath(QStringLiteral("blocker")));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    SecretProtector::setCurrent(std::make_shared<KeyFileSecretProtector>(blocker.fileName() + QStringLiteral("/keys")));

    auto registry = std::make_shared<AdapterRegistry>();
    registerRecordAdapters(*registry);
    auto store = Store::open(dir.filePath(QStringLiteral("store")), registry);
    Box* box = await(store->openBox(QStringLiteral("userBox")));
    // With no secrets to protect, no key is needed and the save succeeds. This also gives the file
    // a known size to compare with.
    box->put(BoxKey(1), std::make_shared<User>(User({.fname = QStringLiteral("NoSecrets")})));
    store->flush();
    const QString path = dir.filePath(QStringLiteral("store/") + Store::boxFileName(QStringLiteral("userBox")));
    const qint64 sizeBefore = QFileInfo(path).size();

    auto user = std::make_shared<User>(userWithSecrets(QStringLiteral("Secret-Pa55word"), QStringLiteral("904711")));
    // The error must come before the box or the file is touched. The checks that follow would show
    // a half-written frame as a changed size, and a record kept only in memory as a hit for key 2.
    QVERIFY_THROWS_EXCEPTION(SecretError, box->put(BoxKey(2), user));
    store->flush();
    QCOMPARE(QFileInfo(path).size(), sizeBefore);
    QVERIFY(!box->get(BoxKey(2)));
}

void TestOrganisationRecords::userWithoutTechnicianFailsToRead()
{
    // The same bytes with field 16 present are read first, so the failure below can only come from
    // the missing field. There is no fallback value for technician.
    QVERIFY(readUser(legacyUserBytes(QString(), QString()))->technician);
    QVERIFY_THROWS_EXCEPTION(StoreError, readUser(legacyUserBytes(QString(), QString(), false)));
}

// A missing key is accepted by these records, but a key that is present with the wrong JSON type
// must throw and not be converted or skipped.
void TestOrganisationRecords::permissionsFromJsonReject_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("json");
    QTest::newRow("Role id as text") << "Role"
                                     << R"({"id": "1"})";
    QTest::newRow("Role live as text") << "Role"
                                       << R"({"live": "1"})";
    QTest::newRow("Role sguid as number") << "Role"
                                          << R"({"sguid": 1})";
    QTest::newRow("Permission name as number") << "Permission"
                                               << R"({"name": 1})";
    QTest::newRow("Permission date as number") << "Permission"
                                               << R"({"created_at": 1445412480})";
    QTest::newRow("RoleBuilt pguid as number") << "RoleBuilt"
                                               << R"({"pguid": 1})";
    QTest::newRow("RoleBuilt rguid as number") << "RoleBuilt"
                                               << R"({"rguid": 1})";
    QTest::newRow("UserPermission uguid as number") << "UserPermission"
                                                    << R"({"uguid": 1})";
    QTest::newRow("UserPermission guid as bool") << "UserPermission"
                                                 << R"({"guid": true})";
}

void TestOrganisationRecords::permissionsFromJsonReject()
{
    QFETCH(QString, type);
    QFETCH(QString, json);
    const json::object in = json::parse(json.toStdString()).as_object();
    // Rows choose the record by name, and the last branch takes every name not listed before it,
    // so a new record type needs a branch of its own.
    if (type == "Role")
        QVERIFY_THROWS_EXCEPTION(JsonConversionError, Role::fromJson(in));
    else if (type == "Permission")
        QVERIFY_THROWS_EXCEPTION(JsonConversionError, Permission::fromJson(in));
    else if (type == "RoleBuilt")
        QVERIFY_THROWS_EXCEPTION(JsonConversionError, RoleBuilt::fromJson(in));
    else
        QVERIFY_THROWS_EXCEPTION(JsonConversionError, UserPermission::fromJson(in));
}

void TestOrganisationRecords::permissionSkipsFieldTwo()
{
    const Permission permission({.id = 3, .guid = QStringLiteral("p1"), .name = QStringLiteral("Allow Sale")});
    const QByteArray bytes = storedBytes(permission, 27);
    // The first byte is the field count. Numbers 0 to 7 without 2 make 7 fields, although the
    // highest number is also 7.
    QCOMPARE(quint8(bytes.at(0)), quint8(7));
    QList<int> numbers;
    const RecordLayout layout = layoutOf(bytes);
    for (const auto& field : layout.fields())
        numbers.append(field.number);
    QCOMPARE(numbers, QList<int>({0, 1, 3, 4, 5, 6, 7}));
    QCOMPARE(keysOf(permission.toJson()),
        QStringList({"id", "guid", "name", "live", "createdAt", "updatedAt", "deletedAt"}));

    // An old field 2 is read and ignored.
    BinaryWriter writer;
    // Three fields follow in the order 2, 3, 1, which shows that values are matched by number and
    // not by position. Field 2 still has to be read through, or the reader would lose its place
    // for the next one.
    writer.writeByte(3);
    writer.writeByte(2);
    writer.writeText(QStringLiteral("old"));
    writer.writeByte(3);
    writer.writeText(QStringLiteral("Manager Actions"));
    writer.writeByte(1);
    writer.writeText(QStringLiteral("p2"));
    BinaryReader reader(writer.bytes());
    const auto read = std::static_pointer_cast<Permission>(PermissionAdapter().read(reader));
    QCOMPARE(read->name, std::optional<QString>(QStringLiteral("Manager Actions")));
    QCOMPARE(read->guid, std::optional<QString>(QStringLiteral("p2")));
    // Field 0 is not in these bytes, so the id stays empty and the read does not fail.
    QVERIFY(!read->id);
}

void TestOrganisationRecords::roleBuiltAndGrantKeys()
{
    // The short keys pguid and rguid are for reading only; the output uses permissionGuid and
    // roleGuid.
    const auto row = RoleBuilt::fromJson(parseObject(R"({"pguid": "p1", "rguid": "r1"})"));
    QCOMPARE(row->permissionGuid, std::optional<QString>(QStringLiteral("p1")));
    QCOMPARE(row->roleGuid, std::optional<QString>(QStringLiteral("r1")));
    const json::object rowOut = row->toJson();
    QCOMPARE(keysOf(rowOut),
        QStringList({"id", "guid", "name", "permissionGuid", "roleGuid", "sguid", "live", "createdAt", "updatedAt",
            "deletedAt"}));
    // Of the ten keys, the eight that were not in the input must be present and null, not left
    // out.
    for (const auto& member : rowOut) {
        // A JSON key is a view with its own length, so the size is passed along instead of relying
        // on a closing zero.
        const QString key = QString::fromUtf8(member.key().data(), qsizetype(member.key().size()));
        if (key != QLatin1String("permissionGuid") && key != QLatin1String("roleGuid"))
            QVERIFY2(member.value().is_null(), qPrintable(key));
    }
    QVERIFY(rowOut.at("permissionGuid") == "p1");
    QVERIFY(rowOut.at("roleGuid") == "r1");

    const auto grant = UserPermission::fromJson(parseObject(R"({"uguid": "u1", "pguid": "p1", "guid": "g1"})"));
    QCOMPARE(grant->userGuid, std::optional<QString>(QStringLiteral("u1")));
    QCOMPARE(grant->permissionGuid, std::optional<QString>(QStringLiteral("p1")));
    const json::object grantOut = grant->toJson();
    QCOMPARE(keysOf(grantOut),
        QStringList({"id", "guid", "userGuid", "permissionGuid", "createdAt", "updatedAt", "deletedAt"}));
    // The grant's output uses the long names, which reading does not know, so both links are lost
    // on the way back while guid, spelled the same both ways, survives.
    const auto grantBack = UserPermission::fromJson(grantOut);
    QVERIFY(!grantBack->userGuid && !grantBack->permissionGuid);
    QCOMPARE(grantBack->guid, grant->guid);
}

void TestOrganisationRecords::roleLiveAndDates()
{
    const auto role = Role::fromJson(parseObject(R"({"live": 1.0, "sguid": "s1",
        "created_at": "Wed, 21 Oct 2015 07:28:00 GMT", "deleted_at": "yesterday"})"));
    // Roles follow the site rules: live accepts 1.0, a GMT date keeps its clock digits as local
    // time, and a text that is no date gives an empty one.
    QCOMPARE(role->live, std::optional<qint64>(1));
    QCOMPARE(role->createdAt, QDateTime(QDate(2015, 10, 21), QTime(7, 28), Qt::LocalTime));
    QVERIFY(role->deletedAt.isNull());
    const json::object out = role->toJson();
    QCOMPARE(keysOf(out), QStringList({"id", "guid", "sguid", "name", "live", "createdAt", "updatedAt", "deletedAt"}));
    QVERIFY(out.at("createdAt") == "2015-10-21T07:28:00.000");
    QVERIFY(out.at("sguid") == "s1");
}

// Supplies a main with a core application and no GUI, so the tests need no display. The moc
// include after it is required because the Q_OBJECT class is defined in a source file and not in a
// header.
QTEST_GUILESS_MAIN(TestOrganisationRecords)
#include "test_organisation_records.moc"
