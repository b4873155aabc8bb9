/*
 * Runs the customer and supplier code against a development backend and a local store, checking
 * the forms sent, the flags left on the record, the balance owed and what the list and the edit
 * form show. Most of the tests follow one path: a Community record is put in communityBox, a call
 * on the bloc, the form or a sync row changes or sends it, and the requests the backend received
 * are compared with the record afterwards. Balance tests must promise a change and then keep it,
 * under the same key and kind, before anything is sent. Amounts are qint64 cents in the
 * owed-balance calls and doubles on the record, so 2500 there is 25.0 here.
 */
#include "backend/write_through.h"
#include "customers_fixture.h"
#include "flows/customers/customer_form.h"
#include "flows/customers/customer_table_model.h"
#include "flows/list_filters.h"
#include "store/box.h"
#include "support/held_disk.h"
#include "support/json_text.h"
#include "support/log_capture.h"
#include "sync/sync_rows.h"
#include "sync/upload_templates.h"

#include "rules/payment_money.h"

#include <QRandomGenerator>
#include <QSignalSpy>
#include <QtTest>

// QTest::addColumn and QFETCH carry values through QVariant, so a record pointer or an optional
// string can be a column of a data table only once its type is known to the meta-type system.
Q_DECLARE_METATYPE(std::shared_ptr<Community>)
Q_DECLARE_METATYPE(std::optional<QString>)

namespace {

// Flattens the form to key=value strings in the order it holds them, so a single QCOMPARE checks
// keys, values and order together and a failure prints the pair that differs.
QStringList pairsOf(const FormFields& form)
{
    QStringList pairs;
    for (const auto& [key, value] : form.pairs())
        pairs << key + QLatin1Char('=') + value;
    return pairs;
}

// Takes the form as the backend parsed it and drops the values, for checks on the order of the
// fields alone.
QStringList keysOf(const TextPairs& form)
{
    QStringList keys;
    for (const auto& [key, value] : form)
        keys << key;
    return keys;
}

// A linear search of the box by guid. It gives nullptr when no record matches, and several callers
// dereference the result at once, so the record must have been added before.
std::shared_ptr<Community> held(Box& box, const QString& guid)
{
    for (const auto& community : box.valuesAs<Community>()) {
        if (community->guid == guid)
            return community;
    }
    return nullptr;
}

// The twenty fields of a customer's form in the order they go out, the same order as the rows of
// customerForm_data. A field added to the form or moved within it has to change in both places.
const QStringList kCustomerKeys {"guid", "cguid", "type", "name", "fname", "sname", "email", "number",
    "current_balance", "credit_limit", "daily_limit", "address1", "address2", "address3", "city", "states", "zip",
    "country_code", "tax_reference", "live"};

} // namespace

// Qt Test runs each private slot as a test, except those ending in _data, which fill the rows for
// the slot of the same name. The class has no fields, so a test can hand nothing to the next one
// through it; each sets up the store, backend or model that it needs.
class TestCommunityService : public QObject
{
    Q_OBJECT

private slots:
    void customerForm_data();
    void customerForm();
    void supplierFormAlwaysSendsTypeOne_data();
    void supplierFormAlwaysSendsTypeOne();
    void writeOutcomes_data();
    void writeOutcomes();
    void writeThatGetsNoAnswerLeavesTheRecordUnsent();
    void blankCustomer();
    void blankCustomerWithoutCompanyFails();
    void updateCustomerLeavesNameLimitsBalanceAndFlags();
    void downloadedVersionReplacesTheFields();
    void downloadKeepsUnsentLocalChangeAndRenames();
    void uploadPassPostsNewAndPatchesKnown();
    void aBalanceHoldsEveryTillsChangesOnce();
    void aPaymentWhileTheBalanceIsOutGoesAfterIt();
    void aSlowDiskHoldsTheSentBalanceButNotTheTill_data();
    void aSlowDiskHoldsTheSentBalanceButNotTheTill();
    void aChangeWrittenOverByAnotherTillsLateWriteIsToCheck();
    void aLostAnswersDoubtAndHoldAreTimedByTheServicesClock();
    void loadingStepAndUploadRowAreInTheTables();

    void validation_data();
    void validation();
    void onlyAChangedValueIsAnEdit();
    void saveWritesTypeLimitAndNeverTheBalance();
    void saveSendsPostForNewAndPatchForKnown();
    void discardRemovesOnlyANewCustomer();
    void deleteMarksAndSendsTheGuid();

    void customerListOrderAndExclusions();
    void customersPreparedBehindAreEachListedOnce();
    void indexedSearchMatchesTheSharedFilter_data();
    void indexedSearchMatchesTheSharedFilter();
    void paging_data();
    void paging();
    void searchGoesBackToTheFirstPage();
    void tableTexts_data();
    void tableTexts();
};

// Two extremes of the customer form: every field set, and nearly none. Whole doubles keep one
// decimal (300.0 goes as "300.0", not "300"). An empty string and an absent one differ: the blank
// row's cguid is set to "" and goes as "cguid=", while its unset name goes as "name=null".
void TestCommunityService::customerForm_data()
{
    QTest::addColumn<std::shared_ptr<Community>>("record");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("full") << std::make_shared<Community>(CommunityFields {.guid = "g1",
        .cguid = "c1",
        .name = "Corner Cafe",
        .fname = "Ann",
        .sname = "Lee",
        .email = "ann@cafe.test",
        .number = "021 555",
        .type = "0",
        .live = "1",
        .currentBalance = 12.5,
        .dailyLimit = 1.0,
        .creditLimit = 300.0,
        .taxReference = "VAT9",
        .address1 = "1 Main",
        .address2 = "Unit 2",
        .address3 = "Block C",
        .city = "Cape Town",
        .states = "WC",
        .zip = "8001",
        .countryCode = "ZA"})
                          << QStringList {"guid=g1", "cguid=c1", "type=0", "name=Corner Cafe", "fname=Ann", "sname=Lee",
                                 "email=ann@cafe.test", "number=021 555", "current_balance=12.5", "credit_limit=300.0",
                                 "daily_limit=1.0", "address1=1 Main", "address2=Unit 2", "address3=Block C",
                                 "city=Cape Town", "states=WC", "zip=8001", "country_code=ZA", "tax_reference=VAT9",
                                 "live=1"};
    // A blank customer: balance and switch zero, everything absent sent as "null".
    QTest::newRow("blank") << std::make_shared<Community>(
        CommunityFields {.guid = "g2", .cguid = "", .type = "0", .live = "1", .currentBalance = 0.0, .dailyLimit = 0.0})
                           << QStringList {"guid=g2", "cguid=", "type=0", "name=null", "fname=null", "sname=null",
                                  "email=null", "number=null", "current_balance=0.0", "credit_limit=null",
                                  "daily_limit=0.0", "address1=null", "address2=null", "address3=null", "city=null",
                                  "states=null", "zip=null", "country_code=null", "tax_reference=null", "live=1"};
}

// Checks the form twice: as built directly from the record, values included, and then as the
// backend receives it from a real create call, where encoding or a reordering on the way could
// still change it.
void TestCommunityService::customerForm()
{
    QFETCH(std::shared_ptr<Community>, record);
    QFETCH(QStringList, expected);
    QCOMPARE(pairsOf(CommunityBloc::customerForm(*record)), expected);

    // On the wire in the same order, form-encoded.
    CustomersFixture f;
    // The record goes into the box before the create call, as a customer made at the till would
    // already be stored when it is sent.
    f.box("communityBox")->add(record);
    awaitTask(f.bloc().createCustomerConveyan(record));
    const auto posts = f.requests("POST");
    QCOMPARE(posts.size(), 1);
    // Only the keys are compared here, because the values were already checked on the form itself.
    QCOMPARE(keysOf(posts.first().form), kCustomerKeys);
    QVERIFY(posts.first().request.header("content-type").startsWith("application/x-www-form-urlencoded"));
}

// The three types a record can bring to the supplier form: the right one, a customer's, and none
// at all. The expected form is the same for each.
void TestCommunityService::supplierFormAlwaysSendsTypeOne_data()
{
    QTest::addColumn<std::optional<QString>>("type");
    QTest::newRow("supplier") << std::optional<QString>("1");
    QTest::newRow("customer type") << std::optional<QString>("0");
    QTest::newRow("no type") << std::optional<QString>();
}

// The supplier form has no current_balance, credit_limit or daily_limit, although the record below
// holds a balance of 5.0. Its tax_reference also comes after live, where the customer form puts it
// before, so neither form can stand in for the other.
void TestCommunityService::supplierFormAlwaysSendsTypeOne()
{
    QFETCH(std::optional<QString>, type);
    const Community supplier(CommunityFields {.guid = "s1",
        .cguid = "c1",
        .name = "Beans Ltd",
        .type = type,
        .live = "1",
        .currentBalance = 5.0,
        .taxReference = "T1"});
    QCOMPARE(pairsOf(CommunityBloc::supplierForm(supplier)),
        QStringList({"guid=s1", "cguid=c1", "type=1", "name=Beans Ltd", "fname=null", "sname=null", "email=null",
            "number=null", "address1=null", "address2=null", "address3=null", "city=null", "states=null", "zip=null",
            "country_code=null", "live=1", "tax_reference=T1"}));
}

// One row for each kind of write and answer. The same status can mean different things: 204 is
// accepted for a POST and a failure for a DELETE. The failure line is a prefix of the expected log
// line, and is left empty where the write is accepted.
void TestCommunityService::writeOutcomes_data()
{
    QTest::addColumn<QString>("write");
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<QString>("failureLine");
    QTest::newRow("POST 201") << "createCustomer" << 201 << true << "";
    QTest::newRow("POST 204 counts") << "createCustomer" << 204 << true << "";
    QTest::newRow("POST refused") << "createCustomer" << 422 << false << "Error creating community in Conveyan";
    QTest::newRow("supplier POST refused")
        << "createSupplier" << 500 << false << "Error creating community in Conveyan";
    QTest::newRow("PATCH 200 moves createdAt") << "updateCustomer" << 200 << true << "";
    QTest::newRow("PATCH refused") << "updateCustomer" << 500 << false << "Error: ";
    QTest::newRow("supplier PATCH 200") << "updateSupplier" << 200 << true << "";
    QTest::newRow("DELETE 200") << "delete" << 200 << true << "";
    QTest::newRow("DELETE 204 is a failure") << "delete" << 204 << false << "Error: ";
}

// Sends one write of the kind the row names, with the backend set to answer with the row's status,
// then checks the log, the record's flags, the changed signal and the creation stamp against
// whether the answer counts as accepted.
void TestCommunityService::writeOutcomes()
{
    QFETCH(QString, write);
    QFETCH(int, status);
    QFETCH(bool, accepted);
    QFETCH(QString, failureLine);
    CustomersFixture f;
    // A moment far in the past, so that a creation stamp set by the write cannot be mistaken for
    // one the record had before.
    const QDateTime before(QDate(2024, 1, 2), QTime(3, 4, 5));
    // The second argument enters the record as one the backend already knows. It is false for the
    // two creates, which need a new record, and true for updates and the delete.
    auto record = f.addCustomer({.guid = "w1", .name = "Corner Cafe", .fname = "Ann", .type = "0", .live = "1"},
        write != QLatin1String("createCustomer") && write != QLatin1String("createSupplier"));
    // Both flags start cleared, whatever the record was entered with. If they are set afterwards,
    // the write did it.
    record->isUploaded = false;
    record->isSynced = false;
    // The write itself answers so: a customer's PATCH reads the backend's balance just before.
    DevBackend::Fault answer = DevBackend::statusFault(status, status == 204 ? "" : "{}");
    // The verb has to be the one that the call below sends. With another, the fault would not be
    // met, the write would get a normal answer and the rows for refusals would test nothing.
    answer.method = write == QLatin1String("delete")                                           ? QByteArray("DELETE")
        : write == QLatin1String("createCustomer") || write == QLatin1String("createSupplier") ? QByteArray("POST")
                                                                                               : QByteArray("PATCH");
    f.backend().setFault(QStringLiteral("/communities"), answer);
    QSignalSpy changed(&f.bloc(), &Bloc::changed);
    LogCapture log({});

    // Only the delete reports through its return value. The creates and updates report through the
    // record's flags, so this stays false and unread for them.
    bool deleted = false;
    if (write == QLatin1String("createCustomer"))
        awaitTask(f.bloc().createCustomerConveyan(record));
    else if (write == QLatin1String("createSupplier"))
        awaitTask(f.bloc().createSupplierConveyan(record));
    else if (write == QLatin1String("updateCustomer"))
        awaitTask(f.bloc().updateCustomerConveyan(record));
    else if (write == QLatin1String("updateSupplier"))
        awaitTask(f.bloc().updateSupplierConveyan(record));
    else
        deleted = awaitTask(f.bloc().deleteCommunityConveyan(record));

    // Logged for accepted and refused writes alike. The prefix stops after "Response: ", so it
    // also fits a 204, whose body is empty.
    QVERIFY(log.anyStartsWith(QStringLiteral("API call status: %1, Response: ").arg(status)));
    if (!failureLine.isEmpty())
        QVERIFY2(log.anyStartsWith(failureLine), qPrintable(log.joined()));
    // The delete is judged by its result and its form alone, and returns before the checks on
    // flags and stamps, which describe creates and updates.
    if (write == QLatin1String("delete")) {
        QCOMPARE(deleted, accepted);
        // A DELETE carries the guid and nothing else. The last request is taken, in case others
        // came before it.
        QCOMPARE(f.requests("DELETE").last().form, TextPairs({{"guid", "w1"}}));
        // A DELETE never touches the record.
        QVERIFY(!record->isUploaded);
        return;
    }
    // An accepted write sets both flags and emits changed once. A refused one leaves the flags
    // cleared and emits nothing, so the record still counts as unsent.
    QCOMPARE(record->isUploaded, accepted);
    QCOMPARE(record->isSynced, accepted);
    QCOMPARE(changed.count(), accepted ? 1 : 0);
    // The stamp must lie over a minute after the 2024 moment, which any stamp of today does. A
    // refused write leaves the stamp as it was, which for a new record means not valid.
    if (accepted)
        QVERIFY(record->createdAt > before.addSecs(60));
    else
        QVERIFY(!record->createdAt.isValid() || record->createdAt == before);
}

// Covers a connection dropped under both a POST and a DELETE. The fault names no verb, as it is
// meant for the two calls alike.
void TestCommunityService::writeThatGetsNoAnswerLeavesTheRecordUnsent()
{
    CustomersFixture f;
    auto record = f.addCustomer({.guid = "t1", .name = "Cafe", .type = "0"});
    f.backend().setFault(QStringLiteral("/communities"), DevBackend::fault(DevBackend::FaultKind::dropConnection));
    // A transport failure is a result, never an exception: the record waits for the upload pass.
    awaitTask(f.bloc().createCustomerConveyan(record));
    // Its result is not looked at: what counts is that the call returns without throwing and that
    // the flags below are still cleared.
    awaitTask(f.bloc().deleteCommunityConveyan(record));
    QVERIFY(!record->isUploaded);
    QVERIFY(!record->isSynced);
}

// Checks the starting values of a customer made by the bloc before anyone has typed anything:
// stored at once, owned by the current company, an active account customer with a zero balance,
// and marked as unsent.
void TestCommunityService::blankCustomer()
{
    CustomersFixture f;
    // One second of slack, so that an updatedAt kept at a coarser precision than the clock's
    // cannot appear to lie before the test began.
    const QDateTime start = QDateTime::currentDateTime().addSecs(-1);
    const auto customer = awaitTask(f.bloc().createAndRetreiveCustomer());
    QVERIFY(customer->isInBox());
    // A UUID in text form without braces is 32 hex digits and 4 hyphens. The character at index 14
    // is its version digit, and 4 marks a random one.
    QCOMPARE(customer->guid->size(), 36);
    QCOMPARE(customer->guid->at(14), QLatin1Char('4'));
    QCOMPARE(customer->cguid, std::optional<QString>(kCompany));
    QCOMPARE(customer->type, std::optional<QString>("0"));
    QCOMPARE(customer->live, std::optional<QString>("1"));
    QCOMPARE(customer->currentBalance, std::optional<double>(0.0));
    QCOMPARE(customer->dailyLimit, std::optional<double>(0.0));
    // Name, credit limit and creation stamp are absent rather than empty or zero. On the form an
    // absent value goes out as "null", and the creation stamp is set only by an accepted write.
    QVERIFY(!customer->name && !customer->creditLimit && !customer->createdAt.isValid());
    QVERIFY(customer->updatedAt >= start);
    QVERIFY(!customer->isUploaded && !customer->isSynced);
    QVERIFY(f.events().contains("customer_created"));
}

// The fixture is built with false here, which leaves the till without a company. The create call
// then throws instead of making a customer that belongs to nobody.
void TestCommunityService::blankCustomerWithoutCompanyFails()
{
    CustomersFixture f(false);
    LogCapture log({});
    // The exception travels through the task and comes out where it is awaited. The failure is
    // also logged, and the empty box below shows that no half-made record was stored first.
    QVERIFY_THROWS_EXCEPTION(std::exception, awaitTask(f.bloc().createAndRetreiveCustomer()));
    QVERIFY(log.anyStartsWith("Error creating customer: "));
    QCOMPARE(f.box("communityBox")->length(), 0);
}

// An update through CustomerValues writes only the fields that struct is meant to change. Name,
// daily limit and balance must come out as they went in, and the upload flags are left for the
// write that follows.
void TestCommunityService::updateCustomerLeavesNameLimitsBalanceAndFlags()
{
    CustomersFixture f;
    auto record = f.addCustomer(
        {.guid = "u1", .name = "Old Name", .type = "2", .currentBalance = 40.0, .dailyLimit = 1.0}, true);
    // The two flags are made to differ, false and true, so that a call which set both or cleared
    // both would be caught by the check on them below.
    record->isUploaded = false;
    QSignalSpy changed(&f.bloc(), &Bloc::changed);
    // Type is given as "0" over a stored "2", and live as "0" where the record has none, so that
    // both are seen to be written.
    CustomerValues values {.fname = "Ann",
        .sname = "Lee",
        .email = "a@b.test",
        .number = "1",
        .creditLimit = 250.0,
        .city = "Durban",
        .live = "0",
        .type = "0"};
    awaitTask(f.bloc().updateCustomer(record, values));
    QCOMPARE(record->fname, std::optional<QString>("Ann"));
    QCOMPARE(record->creditLimit, std::optional<double>(250.0));
    QCOMPARE(record->city, std::optional<QString>("Durban"));
    QCOMPARE(record->live, std::optional<QString>("0"));
    QCOMPARE(record->type, std::optional<QString>("0"));
    QCOMPARE(record->name, std::optional<QString>("Old Name"));
    QCOMPARE(record->dailyLimit, std::optional<double>(1.0));
    QCOMPARE(record->currentBalance, std::optional<double>(40.0));
    // Still false and true as set above: updateCustomer changes and saves the record but does not
    // decide whether it has been sent.
    QVERIFY(!record->isUploaded && record->isSynced);
    QCOMPARE(changed.count(), 1);
    QVERIFY(f.events().contains("customer_updated"));
    // Saved: the store holds the values.
    QCOMPARE(held(*f.box("communityBox"), "u1")->city, std::optional<QString>("Durban"));
}

// Lays a downloaded copy over a local record. A field the copy lacks does not keep its old local
// value but takes a default: zip goes from "8001" to "", live becomes "0" and creditLimit 0.0. The
// exceptions checked here are the image path and, for a nameless copy, the name.
void TestCommunityService::downloadedVersionReplacesTheFields()
{
    CustomersFixture f;
    auto local = f.addCustomer({.guid = "d1", .name = "Cafe", .zip = "8001", .imagePath = "https://img/1.png"}, true);
    const Community downloaded(CommunityFields {.guid = "d1",
        .name = "Cafe Renamed",
        .fname = "Ann",
        .type = "0",
        .currentBalance = 9.0,
        .billingCity = "Paarl"});
    awaitTask(f.bloc().updateCommunityFromDB(local, downloaded));
    QCOMPARE(local->name, std::optional<QString>("Cafe Renamed"));
    QCOMPARE(local->fname, std::optional<QString>("Ann"));
    QCOMPARE(local->zip, std::optional<QString>(""));
    QCOMPARE(local->live, std::optional<QString>("0"));
    QCOMPARE(local->creditLimit, std::optional<double>(0.0));
    QCOMPARE(local->currentBalance, std::optional<double>(9.0));
    QCOMPARE(local->billingCity, std::optional<QString>("Paarl"));
    // The copy has no image path, yet the local one stays, unlike zip above.
    QCOMPARE(local->imagePath, std::optional<QString>("https://img/1.png"));
    // A nameless copy does not blank the local name (the clean-up would remove the customer).
    awaitTask(f.bloc().updateCommunityFromDB(local, Community(CommunityFields {.guid = "d1"})));
    QCOMPARE(local->name, std::optional<QString>("Cafe Renamed"));
}

// Runs the community download three times: into an empty box, over a local balance change not yet
// sent, and after another till has moved the same balance on the backend. Kiosk has the unsent
// change; Deli has none and shows what a download does otherwise.
void TestCommunityService::downloadKeepsUnsentLocalChangeAndRenames()
{
    CustomersFixture f;
    DetachedScreenContext context;
    f.backend().addRecord("/communities",
        boost::json::object {{"guid", "k1"}, {"cguid", kCompany}, {"name", "Kiosk"}, {"type", 0}, {"live", 1},
            {"current_balance", "10.00"}});
    f.backend().addRecord("/communities",
        boost::json::object {{"guid", "k2"}, {"cguid", kCompany}, {"name", "Deli"}, {"type", 2}, {"live", 1}});
    // The download is taken from the sync tables by name, so the test goes through the row that a
    // real sync uses. The check after it keeps a missing row from being dereferenced.
    const DownloadRow* row = syncTables().download("community");
    QVERIFY(row);
    awaitTask(row->fetch(context));
    Box* box = f.box("communityBox");
    QCOMPARE(box->length(), 2);
    auto kiosk = held(*box, "k1");
    // The backend sends the balance as the text "10.00"; the record holds it as a number.
    QCOMPARE(kiosk->currentBalance, std::optional<double>(10.0));

    // An account sale offline raised the balance here; the back office renames both meanwhile.
    f.bloc().promiseBalanceChange(*kiosk, 2500, "offline-sale", BalanceChange::sale);
    // Keeping the promise needs the same key and kind as making it. Together the two calls raise
    // the balance by 2500 cents, from 10.00 to 35.00, and mark the record as unsent.
    f.bloc().keepBalancePromise(kiosk, "offline-sale", BalanceChange::sale);
    QCOMPARE(kiosk->currentBalance, std::optional<double>(35.0));
    QVERIFY(!kiosk->isUploaded && !kiosk->isSynced);
    // A client of its own plays the back office and the other till. It writes straight to the
    // backend, so this till's bloc learns of the changes only by downloading them.
    auto client = createPerformanceHttpClient();
    // The renames carry no current_balance, so the backend's figure for the kiosk stays at 10.00
    // and only the name differs from the local record.
    for (const auto& [guid, name] : {std::pair {"k1", "Kiosk One"}, std::pair {"k2", "Deli Two"}}) {
        FormFields form;
        form.add("guid", guid).add("cguid", kCompany).add("name", name).add("type", "0").add("live", "1");
        QVERIFY(awaitTask(writeThrough(*client, WriteVerb::patch, "/communities", form)).succeeded);
    }
    // The stamp is put ahead of the present time, and further ahead again before the third fetch,
    // so that each of these fetches meets a later stamp than the one before.
    f.backend().setChecksumStamp("cguid", kCompany, "community", QDateTime::currentDateTime().addSecs(5));
    awaitTask(row->fetch(context));
    // The unsent kiosk keeps both its balance of 35.00 and its old name, while the deli, with
    // nothing waiting, takes the new name from the same download.
    QCOMPARE(kiosk->currentBalance, std::optional<double>(35.0));
    QCOMPARE(kiosk->name, std::optional<QString>("Kiosk"));
    QCOMPARE(held(*box, "k2")->name, std::optional<QString>("Deli Two"));

    // Another till's sale of 4.00 reached the backend meanwhile: the kiosk shows it under its own.
    FormFields other;
    // The other till's figure is the 10.00 the backend held plus its own 4.00. It knows nothing of
    // the 25.00 still owed here.
    other.add("guid", "k1").add("cguid", kCompany).add("current_balance", "14.0");
    QVERIFY(awaitTask(writeThrough(*client, WriteVerb::patch, "/communities", other)).succeeded);
    f.backend().setChecksumStamp("cguid", kCompany, "community", QDateTime::currentDateTime().addSecs(10));
    awaitTask(row->fetch(context));
    // The download replaces the part of the balance that the backend knows and puts the unsent
    // part back on top: 14.00 + 25.00 = 39.00.
    QCOMPARE(kiosk->currentBalance, std::optional<double>(39.0));
    // The owed amount is unchanged by the download. Had it been taken off here, the sale would be
    // shown at this till but never reach the backend.
    QCOMPARE(f.bloc().owedBalanceOf("k1"), qint64(2500));
}

// Fills the box with one record for each case the upload must tell apart, runs the pass twice and
// checks which guids went out, and by which verb.
void TestCommunityService::uploadPassPostsNewAndPatchesKnown()
{
    CustomersFixture f;
    DetachedScreenContext context;
    auto fresh = f.addCustomer({.guid = "n1", .name = "New Cafe", .fname = "Nia", .type = "0", .live = "1"});
    // Known to the backend but marked unsent again just below. It has to go as a PATCH, since a
    // POST would send a guid the backend already has.
    auto known = f.addCustomer({.guid = "k1", .name = "Known Cafe", .type = "0", .live = "1"}, true);
    known->isUploaded = false;
    known->isSynced = false;
    known->save();
    auto supplier = f.addCustomer({.guid = "s1", .name = "Beans", .type = "1", .live = "1"});
    // Neither a name nor a first name: the pass skips it and it stays unsent. The next record has
    // a first name only, and that is enough for it to go.
    auto blank = f.addCustomer({.guid = "b1", .type = "0", .live = "1"});
    auto firstNameOnly = f.addCustomer({.guid = "f1", .fname = "Fay", .type = "2", .live = "1"});
    // Already sent and unchanged, so its guid must turn up in neither list.
    auto done = f.addCustomer({.guid = "u1", .name = "Done", .type = "0"}, true);
    // Forgets whatever requests the setup made, so that the lists below hold only what the two
    // passes sent.
    f.backend().clearRequests();

    const UploadRow* row = syncTables().upload("uploadCommunityData");
    QVERIFY(row);
    // The second pass finds everything sendable already sent. If it sent a record again, the guid
    // would appear twice in the lists below.
    for (int pass = 0; pass < 2; ++pass) {
        UploadPass upload;
        awaitTask(row->run(context, upload));
        awaitTask(upload.finish());
    }
    QStringList posted;
    for (const auto& request : f.requests("POST")) {
        // The backend itself marks a POST whose guid it had already, which catches a repeated
        // create even where the lists alone might not explain it.
        QVERIFY2(!request.duplicateGuid, qPrintable(formValueOf(request.form, "guid")));
        posted << formValueOf(request.form, "guid");
    }
    QStringList patched;
    for (const auto& request : f.requests("PATCH"))
        patched << formValueOf(request.form, "guid");
    // Sorted before comparing, because the order in which new records go up is not something this
    // test fixes.
    posted.sort();
    QCOMPARE(posted, QStringList({"f1", "n1", "s1"}));
    QCOMPARE(patched, QStringList({"k1"}));
    // A supplier goes up with its own type through the customer form.
    for (const auto& request : f.requests("POST")) {
        if (formValueOf(request.form, "guid") == "s1")
            QCOMPARE(formValueOf(request.form, "type"), QString("1"));
    }
    QVERIFY(fresh->isUploaded && known->isUploaded && supplier->isUploaded && firstNameOnly->isUploaded);
    QVERIFY(!blank->isUploaded);
    QVERIFY(fresh->createdAt.isValid());
}

namespace {

// Reads the balance straight from the backend's records, in cents, so that comparisons are exact.
// It returns -1 when no record has the guid.
qint64 backendBalance(DevBackend& backend, const QString& guid)
{
    for (const auto& record : backend.records("/communities")) {
        if (jsonText(record, "guid") == guid)
            return money::cents(jsonText(record, "current_balance").toDouble());
    }
    return -1;
}

// The account's uploaders of the pass, in their order.
void sendAccounts(DetachedScreenContext& context)
{
    // Owed balances go first and the records after them. Each uploader has its own pass, finished
    // before the next one starts, so the second sees what the first has settled.
    for (const char* name : {"uploadOwedBalances", "uploadCommunityData"}) {
        UploadPass upload;
        awaitTask(syncTables().upload(name)->run(context, upload));
        awaitTask(upload.finish());
    }
}

} // namespace

// Sales and payments on the cafe's account at this till and at another one, drawn from a seed,
// with the network dropping and the balance's writes losing their replies, answered by a proxy
// (502), applied behind a 504 or cut in between. Once the network is back and the upload pass has
// run, the backend holds the opening balance plus every change of both tills, each once, and the
// till shows it.
void TestCommunityService::aBalanceHoldsEveryTillsChangesOnce()
{
    // Counts, over all the seeds, the doubts that had to be answered by hand. The test ends by
    // requiring at least one, or that branch would pass without having run.
    int checked = 0;
    // Each seed gets a fresh fixture with its own backend and store, so no seed depends on what an
    // earlier one left.
    for (int seed = 1; seed <= 30; ++seed) {
        CustomersFixture f;
        DetachedScreenContext context;
        f.backend().addRecord("/communities",
            boost::json::object {{"guid", "acct"}, {"cguid", kCompany}, {"name", "Cafe"}, {"type", 0}, {"live", 1},
                {"current_balance", "120.00"}});
        // Both sides start at 120.00. The local record is then marked by hand as created and sent,
        // since its counterpart was put on the backend directly above.
        auto cafe = f.addCustomer({.guid = "acct", .name = "Cafe", .type = "0", .live = "1", .currentBalance = 120.0});
        cafe->createdAt = QDateTime(QDate(2024, 1, 2), QTime(3, 4, 5));
        cafe->isUploaded = true;
        cafe->isSynced = true;
        cafe->save();
        auto client = createPerformanceHttpClient();
        // Seeded with the loop's number, so a failing seed draws the same steps again when the
        // test is repeated.
        QRandomGenerator random {quint32(seed)};
        // The balance in cents that the backend must reach, kept by the test itself: the opening
        // 120.00 plus each change at either till, added at the moment it is made, whatever becomes
        // of its write.
        qint64 expected = 12000;
        bool offline = false;
        // The fault waiting for this till's next PATCH: the other till's own write never meets it.
        std::optional<DevBackend::Fault> armed;
        // The steps taken, in words. They go into the message of each check after the loop, so a
        // failure shows what led to it.
        QStringList story;
        for (int step = 0; step < 14; ++step) {
            // Seven kinds: 0 a sale here, 1 a payment here, 2 a change at the other till, 3 the
            // network going down or up, 4 a fault for the next PATCH, 5 and 6 an upload pass. A 2
            // drawn while offline matches no branch, and the step does nothing.
            const int kind = int(random.bounded(7));
            // Between 1.00 and 90.99, and negative about one time in three. The sign is drawn
            // apart from the kind, so sales and payments both go in either direction.
            const qint64 cents = (random.bounded(3) == 0 ? -1 : 1) * (100 + qint64(random.bounded(9000)));
            if (kind <= 1) {
                // A sale (or a payment) on account here, written through at once.
                const QString basket = QStringLiteral("b%1-%2").arg(seed).arg(step);
                // Taken before the promise, so the check below covers the promise and its keeping
                // together: the till's own balance moves by the full amount at once, before
                // anything is sent.
                const qint64 before = money::cents(cafe->currentBalance);
                f.bloc().promiseBalanceChange(
                    *cafe, cents, basket, kind == 0 ? BalanceChange::sale : BalanceChange::payment);
                f.bloc().keepBalancePromise(cafe, basket, kind == 0 ? BalanceChange::sale : BalanceChange::payment);
                QCOMPARE(money::cents(cafe->currentBalance), before + cents);
                awaitTask(f.bloc().updateCustomerConveyan(cafe));
                // While online the PATCH has reached the backend and used up the waiting fault.
                // Offline it never got there, so the fault is still to come and must stay
                // remembered.
                if (!offline)
                    armed.reset();
                expected += cents;
                story << QStringLiteral("here %1").arg(cents);
            } else if (kind == 2 && !offline) {
                // The other till adds its own change to what the backend holds.
                const qint64 held = backendBalance(f.backend(), "acct");
                FormFields other;
                other.add("guid", "acct")
                    .add("cguid", kCompany)
                    .add("current_balance", formValue(money::amount(held + cents)));
                // The fault waiting for this till is lifted for the other till's write and put
                // back after it, so that the one-time fault is not spent on the wrong PATCH.
                f.backend().clearFaults();
                QVERIFY(awaitTask(writeThrough(*client, WriteVerb::patch, "/communities", other)).succeeded);
                if (armed)
                    f.backend().setFault("/communities", *armed);
                expected += cents;
                story << QStringLiteral("there %1").arg(cents);
            } else if (kind == 3) {
                offline = !offline;
                // While this is on, the backend refuses connections, so this till's changes pile
                // up as owed until it is switched back.
                f.backend().setRefusingConnections(offline);
                story << (offline ? QStringLiteral("down") : QStringLiteral("up"));
            } else if (kind == 4) {
                static const DevBackend::FaultKind kinds[] = {DevBackend::FaultKind::loseReply,
                    DevBackend::FaultKind::gatewayTimeoutAfterApply, DevBackend::FaultKind::dropConnection};
                // 0 to 2 pick from the array above; 3 is the proxy's 502 with an HTML body, which
                // is built from a status and not from a fault kind.
                const int which = int(random.bounded(4));
                DevBackend::Fault fault = which == 3
                    ? DevBackend::statusFault(502, QByteArrayLiteral("<html>Bad Gateway</html>"))
                    : DevBackend::fault(kinds[which]);
                // Met once and then gone, so that a later retry can get through. Being limited to
                // PATCH, it lets the read before the write succeed.
                fault.times = 1;
                fault.method = QByteArray("PATCH");
                f.backend().setFault("/communities", fault);
                armed = fault;
                story << QStringLiteral("fault %1").arg(which);
            } else if (kind >= 5) {
                sendAccounts(context);
                if (!offline)
                    armed.reset();
                story << QStringLiteral("pass");
            }
        }
        f.backend().setRefusingConnections(false);
        f.backend().clearFaults();
        // Built once, after the steps are over, as a byte array whose data stays valid for all the
        // messages below.
        const QByteArray told = QStringLiteral("seed %1: %2").arg(seed).arg(story.join(", ")).toUtf8();
        // Runs until nothing is owed and the record counts as sent, with at most six rounds. A
        // balance that never settles fails the checks after the loop instead of hanging the test.
        for (int pass = 0; pass < 6 && (!f.bloc().customersOwingBalance().isEmpty() || !cafe->isUploaded); ++pass) {
            // A PATCH whose answer was lost is left alone while the backend may still apply it.
            QTest::qWait(int(requestTimeouts().other.count()));
            sendAccounts(context);
            // A read that proved neither outcome: the till says so with its figures and sends
            // nothing more until a person answers, as the test's own books do here.
            for (const CommunityBloc::BalanceCheck& check : f.bloc().balanceChecks()) {
                QVERIFY2(check.customerGuid == "acct" && !check.fileLost && check.backendNow, told.constData());
                // The figures of a doubt belong together: what was posted is the balance read
                // before the write plus the amount owed then, and a doubt over nothing is not
                // raised.
                QVERIFY2(check.posted == check.base + check.owed && check.owed != 0, told.constData());
                const qint64 held = backendBalance(f.backend(), "acct");
                // A backend at the posted figure would prove that the write landed, and one at the
                // base that it did not. Only a third figure leaves the question open.
                QVERIFY2(*check.backendNow != check.posted && *check.backendNow != check.base, told.constData());
                // All that is still owed, which takes in the amount in doubt and any changes made
                // since.
                const qint64 owing = f.bloc().owedBalanceOf("acct");
                // Say the base is 120.00, 10.00 is in doubt and the other till added 5.00, so
                // 135.00 is expected. If the backend holds 135.00, leaving out the doubtful 10.00
                // fits and it landed. If it holds 125.00, the 10.00 is needed to reach 135.00 and
                // it did not.
                const bool landed = held + owing - check.owed == expected;
                // Exactly one of the two readings may fit the expected total. If both or neither
                // did, a change would already have been lost or counted twice.
                QVERIFY2(landed != (held + owing == expected), told.constData());
                // True drops the doubtful amount from what is owed; false lets it be sent again
                // over the balance the backend holds.
                f.bloc().settleBalanceCheck("acct", landed);
                ++checked;
            }
        }
        QVERIFY2(backendBalance(f.backend(), "acct") == expected, told.constData());
        QVERIFY2(f.bloc().owedBalanceOf("acct") == 0 && cafe->isUploaded && cafe->isSynced, told.constData());
        // With nothing owed the file of owed balances is gone altogether, not left behind empty.
        QVERIFY2(!QFile::exists(QDir(f.app().store().folder()).filePath(CommunityBloc::owedBalanceFile())),
            told.constData());
        // The till shows the backend's balance once it downloads it.
        f.backend().setChecksumStamp("cguid", kCompany, "community", QDateTime::currentDateTime().addSecs(5));
        awaitTask(syncTables().download("community")->fetch(context));
        // Nothing is owed any more, so the download must bring the till to exactly the backend's
        // figure.
        QVERIFY2(money::cents(cafe->currentBalance) == expected, told.constData());
    }
    // The seeds hold other tills' writes between a lost answer and the read after it.
    QVERIFY(checked > 0);
}

// A sale of 10.00 on account goes up; while its PATCH is out the customer pays 25.00 in. The
// answer takes off only the sale: the payment is still owed, and goes next, over the balance the
// backend then holds.
void TestCommunityService::aPaymentWhileTheBalanceIsOutGoesAfterIt()
{
    CustomersFixture f;
    auto cafe = f.addCustomer({.guid = "r1", .name = "Ann", .type = "0", .live = "1", .currentBalance = 100.0}, true);
    f.bloc().promiseBalanceChange(*cafe, 1000, "sale-1", BalanceChange::sale);
    f.bloc().keepBalancePromise(cafe, "sale-1", BalanceChange::sale);
    const HeldReplyTimeouts heldReplies;
    DevBackend::Fault slow = DevBackend::delayFault(heldReplyMs);
    slow.method = QByteArray("PATCH");
    f.backend().setFault("/communities", slow);
    // The coroutine starts running as soon as it is called and is kept unawaited, so that the test
    // can act while the PATCH is out.
    QCoro::Task<void> out = f.bloc().updateCustomerConveyan(cafe);
    // Waits until the backend has the request. Only then is it certain that the payment below
    // comes too late to be part of the first figure sent.
    QTRY_COMPARE(f.requests("PATCH").size(), 1);
    QCOMPARE(formValueOf(f.requests("PATCH").first().form, "current_balance"), QString("110.0"));
    // A payment in lowers what the customer owes, so its amount is negative. The till shows 110.00
    // - 25.00 = 85.00 before the first answer has arrived.
    f.bloc().promiseBalanceChange(*cafe, -2500, "payment-1", BalanceChange::payment);
    f.bloc().keepBalancePromise(cafe, "payment-1", BalanceChange::payment);
    QCOMPARE(cafe->currentBalance, std::optional(85.0));
    awaitTask(std::move(out));
    // The one call made above sends both: once the first answer is in, it finds 25.00 still owed
    // and sends a second PATCH before it finishes.
    QCOMPARE(f.requests("PATCH").size(), 2);
    // The backend holds 110.00 after the first write, and the payment takes it to 85.00. Had the
    // answer cleared all that was owed, this second write would never have gone.
    QCOMPARE(formValueOf(f.requests("PATCH").last().form, "current_balance"), QString("85.0"));
    QCOMPARE(cafe->currentBalance, std::optional(85.0));
    QCOMPARE(f.bloc().owedBalanceOf("r1"), qint64(0));
    QVERIFY(cafe->isUploaded && cafe->isSynced);
}

// An empty text lets the disk finish its work; any other is the error the disk reports.
void TestCommunityService::aSlowDiskHoldsTheSentBalanceButNotTheTill_data()
{
    QTest::addColumn<QString>("failure");
    QTest::newRow("the disk takes it") << QString();
    QTest::newRow("the disk fails it") << QStringLiteral("the storage card was pulled");
}

// A sale of 10.00 on account is answered; the customer is stored as sent, and the entry owing it
// goes only once the disk has that. The till turns meanwhile, and a payment of 25.00 in made then
// is owed on top of the balance sent. A sync that fails settles nothing.
void TestCommunityService::aSlowDiskHoldsTheSentBalanceButNotTheTill()
{
    QFETCH(QString, failure);
    CustomersFixture f;
    auto cafe = f.addCustomer({.guid = "r1", .name = "Ann", .type = "0", .live = "1", .currentBalance = 100.0}, true);
    f.bloc().promiseBalanceChange(*cafe, 1000, "sale-1", BalanceChange::sale);
    f.bloc().keepBalancePromise(cafe, "sale-1", BalanceChange::sale);
    // The path is needed to see for itself whether the owed entry is still on the disk, apart from
    // what the bloc says it owes.
    const QString owedFile = QDir(f.app().store().folder()).filePath(CommunityBloc::owedBalanceFile());
    LogCapture log({"tuvane.blocs"});
    // Comes after the sale has been promised and kept, so that the test holds up the disk work of
    // the write's answer and not that of entering the sale.
    HeldDisk disk;

    QCoro::Task<void> out = f.bloc().updateCustomerConveyan(cafe);
    QTRY_COMPARE(f.requests("PATCH").size(), 1);
    QCOMPARE(formValueOf(f.requests("PATCH").first().form, "current_balance"), QString("110.0"));
    // The record in memory is marked as sent while its copy is still waiting for the disk. This is
    // the gap in which a crash would leave the old record stored.
    QTRY_VERIFY_WITH_TIMEOUT(cafe->isUploaded && disk.waiting() > 0, 10000);
    // At least five more ticks while the disk is held show that the event loop goes on turning,
    // which it could not do if the write blocked the thread until the disk was done.
    const int ticksAtHold = disk.ticks();
    QTRY_VERIFY_WITH_TIMEOUT(disk.ticks() - ticksAtHold >= 5, 10000);
    // Asked again after the ticks: if the disk had finished meanwhile, the checks that follow
    // would prove nothing about waiting.
    QVERIFY(disk.waiting() > 0);
    // Not settled before the disk has the customer as sent.
    QCOMPARE(f.bloc().owedBalanceOf("r1"), qint64(1000));
    QVERIFY(QFile::exists(owedFile));

    if (failure.isEmpty()) {
        f.bloc().promiseBalanceChange(*cafe, -2500, "payment-1", BalanceChange::payment);
        f.bloc().keepBalancePromise(cafe, "payment-1", BalanceChange::payment);
        // 100.00 + 10.00 - 25.00. The payment is entered while the sale's entry is still there, so
        // both are owed at this moment.
        QCOMPARE(cafe->currentBalance, std::optional(85.0));
        disk.release();
        awaitTask(std::move(out));
        // Once the disk is done, the sale is settled and the payment alone goes out, over the
        // 110.00 that the backend holds.
        QCOMPARE(f.requests("PATCH").size(), 2);
        QCOMPARE(formValueOf(f.requests("PATCH").last().form, "current_balance"), QString("85.0"));
        QCOMPARE(backendBalance(f.backend(), "r1"), qint64(8500));
        QCOMPARE(cafe->currentBalance, std::optional(85.0));
        QCOMPARE(f.bloc().owedBalanceOf("r1"), qint64(0));
        QVERIFY(cafe->isUploaded && cafe->isSynced);
        return;
    }
    disk.failWith(failure);
    awaitTask(std::move(out));
    // The disk's own message is carried into the log line, so the cause of the failure can be read
    // there. The awaited task does not throw.
    QVERIFY2(log.anyContains(QStringLiteral("Error updating community after cloud sync: Box communityBox did not "
                                            "reach the disk: the storage card was pulled")),
        qPrintable(log.joined()));
    // Still owed, as the answer left it: a read settles it by proof, and nothing went twice.
    QCOMPARE(f.bloc().owedBalanceOf("r1"), qint64(1000));
    QVERIFY(QFile::exists(owedFile));
    // The backend already has the sale, though it still counts as owed here. The call must not
    // take that as a reason to send it again at once.
    QCOMPARE(f.requests("PATCH").size(), 1);
    QCOMPARE(backendBalance(f.backend(), "r1"), qint64(11000));
}

// The other till read 100.00 and sent 120.00; its backend applies that PATCH after the till gave
// up on it, and after this till read 100.00 too and had its 110.00 answered. Both tills' reads
// then find their own figure or one they cannot explain: this till's read after the late write
// must not count its sale as landed, and says so with its figures until a person answers.
void TestCommunityService::aChangeWrittenOverByAnotherTillsLateWriteIsToCheck()
{
    CustomersFixture f;
    // The timeouts are shared by the whole program. The scope guard puts them back even when a
    // failed check leaves the function early, so the next tests run with the usual ones.
    const RequestTimeouts saved = requestTimeouts();
    RequestTimeouts slower = saved;
    slower.other = std::chrono::milliseconds(2000);
    setRequestTimeouts(slower);
    const auto restore = qScopeGuard([saved] { setRequestTimeouts(saved); });
    DetachedScreenContext context;
    auto cafe = f.addCustomer({.guid = "r1", .name = "Ann", .type = "0", .live = "1", .currentBalance = 100.0}, true);
    // Entering the customer as known also put it on the backend with the same balance, which gives
    // both tills the same 100.00 to start from.
    QCOMPARE(backendBalance(f.backend(), "r1"), qint64(10000));

    // The answer is held half a second longer than the client waits, 2500 ms against 2000 ms, so
    // the other till has given up before its write takes effect.
    DevBackend::Fault late = DevBackend::delayFault(int(slower.other.count()) + 500);
    late.method = QByteArray("PATCH");
    // Only the first PATCH is delayed. This till's own, sent while that one is pending, is
    // answered straight away.
    late.times = 1;
    f.backend().setFault("/communities", late);
    auto client = createPerformanceHttpClient();
    FormFields other;
    other.add("guid", "r1").add("cguid", kCompany).add("current_balance", "120.00");
    QCoro::Task<WriteResult> otherTill = writeThrough(*client, WriteVerb::patch, "/communities", other);
    // The other till's request must have arrived before this till sends anything, or the delay
    // would fall on the wrong PATCH.
    QTRY_COMPARE(f.requests("PATCH").size(), 1);

    f.bloc().promiseBalanceChange(*cafe, 1000, "sale-1", BalanceChange::sale);
    f.bloc().keepBalancePromise(cafe, "sale-1", BalanceChange::sale);
    awaitTask(f.bloc().updateCustomerConveyan(cafe));
    QCOMPARE(f.requests("PATCH").size(), 2);
    // Read at 100.00 while the other write was still pending, so the figure is 110.00 and leaves
    // out the other till's 20.00.
    QCOMPARE(formValueOf(f.requests("PATCH").last().form, "current_balance"), QString("110.0"));
    QCOMPARE(backendBalance(f.backend(), "r1"), qint64(11000));
    // The answer came normally, so there is no doubt at this point. It arises only when a later
    // read finds a balance that does not fit.
    QVERIFY(f.bloc().balanceChecks().isEmpty());

    // The other till's write lands over this one's.
    QVERIFY(awaitTask(std::move(otherTill)).outcomeUnknown);
    // Polled, because the client's giving up says nothing about when the backend applies the
    // write.
    QTRY_COMPARE_WITH_TIMEOUT(backendBalance(f.backend(), "r1"), qint64(12000), 5000);
    sendAccounts(context);
    const QList<CommunityBloc::BalanceCheck> checks = f.bloc().balanceChecks();
    QCOMPARE(checks.size(), 1);
    QCOMPARE(checks.first().customerGuid, QString("r1"));
    // Read at 100.00, posted 110.00, found 120.00. That is neither the figure sent nor the one
    // before it, so it cannot be told from the balance whether the 10.00 is in it.
    QCOMPARE(checks.first().base, qint64(10000));
    QCOMPARE(checks.first().posted, qint64(11000));
    QCOMPARE(checks.first().backendNow, std::optional<qint64>(12000));
    QCOMPARE(checks.first().owed, qint64(1000));
    QCOMPARE(f.bloc().owedBalanceOf("r1"), qint64(1000));
    // Nothing more goes on a guess, however many passes run.
    sendAccounts(context);
    // Still the two PATCHes from before: a customer with an open doubt is passed over by both
    // uploaders.
    QCOMPARE(f.requests("PATCH").size(), 2);
    QCOMPARE(backendBalance(f.backend(), "r1"), qint64(12000));

    // The manager finds the sale missing from the account: it goes again, over what the backend holds.
    f.bloc().settleBalanceCheck("r1", false);
    // The answer false means the sale did not land, so the 10.00 goes out again on top of the
    // 120.00 found, which gives 130.00. Both tills' changes are then in the balance.
    sendAccounts(context);
    QCOMPARE(f.requests("PATCH").size(), 3);
    QCOMPARE(formValueOf(f.requests("PATCH").last().form, "current_balance"), QString("130.0"));
    QCOMPARE(backendBalance(f.backend(), "r1"), qint64(13000));
    QVERIFY(f.bloc().balanceChecks().isEmpty());
    QCOMPARE(f.bloc().owedBalanceOf("r1"), qint64(0));
}

// A balance's PATCH applied behind a 504: its doubt lasts a request timeout from the answer and the
// balance it proved landed is held two more, each timed by the service's clock. The timeout is
// long, so that only that clock can have gone past them.
void TestCommunityService::aLostAnswersDoubtAndHoldAreTimedByTheServicesClock()
{
    CustomersFixture f;
    const RequestTimeouts saved = requestTimeouts();
    RequestTimeouts longer = saved;
    // One minute, far longer than the test takes, so real time cannot end any of the waiting
    // periods on its own.
    longer.other = std::chrono::milliseconds(60000);
    setRequestTimeouts(longer);
    const qint64 timeoutMs = longer.other.count();
    qint64 ahead = 0;
    // Moves the service's clock forward by adding to the total so far. The clock captures that
    // total by value, so a new one has to be installed on each move; changing the variable alone
    // would have no effect.
    const auto standOn = [&](qint64 ms) {
        ahead += ms;
        f.bloc().setClock([ahead] { return QDateTime::currentMSecsSinceEpoch() + ahead; });
    };
    // An empty function takes the test's clock away again. It runs before the locals it refers to
    // are gone, and also when a check fails halfway.
    const auto restore = qScopeGuard([&] {
        setRequestTimeouts(saved);
        f.bloc().setClock({});
    });
    DetachedScreenContext context;
    auto cafe = f.addCustomer({.guid = "r1", .name = "Ann", .type = "0", .live = "1", .currentBalance = 100.0}, true);
    DevBackend::Fault lost = DevBackend::fault(DevBackend::FaultKind::gatewayTimeoutAfterApply);
    lost.method = QByteArray("PATCH");
    lost.times = 1;
    f.backend().setFault("/communities", lost);
    f.bloc().promiseBalanceChange(*cafe, 1000, "sale-1", BalanceChange::sale);
    f.bloc().keepBalancePromise(cafe, "sale-1", BalanceChange::sale);
    awaitTask(f.bloc().updateCustomerConveyan(cafe));
    f.backend().clearFaults();
    QCOMPARE(f.requests("PATCH").size(), 1);
    // The backend applied the write although the answer was a 504, so here the sale did land and
    // the till does not yet know it.
    QCOMPARE(backendBalance(f.backend(), "r1"), qint64(11000));
    // The number of reads so far. Any further GET shows that the service has gone to look at the
    // balance again.
    const int readsBefore = int(f.requests("GET").size());

    // Within the doubt the backend may still be at it: nothing is read or sent.
    standOn(2 * timeoutMs - 10000);
    // The clock is 110 seconds past real time (2 x 60 - 10). The pass runs but leaves this
    // customer alone.
    sendAccounts(context);
    QCOMPARE(int(f.requests("GET").size()), readsBefore);
    QCOMPARE(f.requests("PATCH").size(), 1);
    QCOMPARE(f.bloc().owedBalanceOf("r1"), qint64(1000));
    // Past it, a read proves it landed: owed no more, held against another till's late write. The
    // record goes up as it landed, nothing added twice.
    standOn(10000 + 100);
    // Now 120.1 seconds ahead in all, just over two timeouts. The read finds 110.00, the figure
    // that was sent, and that is the proof.
    sendAccounts(context);
    QVERIFY(int(f.requests("GET").size()) > readsBefore);
    QCOMPARE(f.bloc().owedBalanceOf("r1"), qint64(0));
    // Nothing is owed, yet the customer is still listed: the list also holds those whose landed
    // balance is being watched, so it is not the same as asking for an owed amount above zero.
    QCOMPARE(f.bloc().customersOwingBalance(), QStringList {"r1"});
    QCOMPARE(formValueOf(f.requests("PATCH").last().form, "current_balance"), QString("110.0"));
    QCOMPARE(backendBalance(f.backend(), "r1"), qint64(11000));
    // Counted after the record itself went up, so that the last check can show that the end of the
    // hold sends nothing.
    const int patches = int(f.requests("PATCH").size());
    standOn(2 * timeoutMs - 10000);
    sendAccounts(context);
    QCOMPARE(f.bloc().customersOwingBalance(), QStringList {"r1"});
    // The hold over, and the backend as it left it: nothing more to send or hold.
    standOn(10000 + 100);
    // Another 120.1 seconds have passed since the proof. The backend still holds 110.00, so the
    // watch ends without a doubt being raised.
    sendAccounts(context);
    QCOMPARE(int(f.requests("PATCH").size()), patches);
    QVERIFY(f.bloc().customersOwingBalance().isEmpty());
    QVERIFY(f.bloc().balanceChecks().isEmpty());
    QCOMPARE(backendBalance(f.backend(), "r1"), qint64(11000));
}

// Ties the community sync to its place in the start-up steps and the upload order. Renumbering or
// renaming a step breaks this test on purpose, since other code finds these rows by name.
void TestCommunityService::loadingStepAndUploadRowAreInTheTables()
{
    bool found = false;
    // Stops at the first step numbered 14, whatever its label is, so a second step with that
    // number would not rescue a wrong first one.
    for (const LoadingStep& step : loadingSteps()) {
        if (step.number == 14) {
            found = step.label == QLatin1String("communities");
            break;
        }
    }
    QVERIFY(found);
    QVERIFY(syncTables().download("community")->fetchAll);
    const UploadRow* row = syncTables().upload("uploadCommunityData");
    QCOMPARE(row->order, 15.0);
}

// The rule behind the rows: name and first name must both be filled in, and at least one of e-mail
// and phone. Filled in means not empty; the text is not trimmed, so a single space is enough, and
// an e-mail address is not checked for its form.
void TestCommunityService::validation_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("fname");
    QTest::addColumn<QString>("email");
    QTest::addColumn<QString>("number");
    QTest::addColumn<bool>("valid");
    QTest::newRow("name, first name and phone") << "Cafe"
                                                << "Ann"
                                                << ""
                                                << "021" << true;
    QTest::newRow("name, first name and e-mail") << "Cafe"
                                                 << "Ann"
                                                 << "a@b"
                                                 << "" << true;
    QTest::newRow("no first name") << "Cafe"
                                   << ""
                                   << "a@b"
                                   << "" << false;
    QTest::newRow("no name") << ""
                             << "Ann"
                             << "a@b"
                             << "021" << false;
    QTest::newRow("neither e-mail nor phone") << "Cafe"
                                              << "Ann"
                                              << ""
                                              << "" << false;
    QTest::newRow("spaces count") << " "
                                  << " "
                                  << " "
                                  << "" << true;
}

void TestCommunityService::validation()
{
    QFETCH(QString, name);
    QFETCH(QString, fname);
    QFETCH(QString, email);
    QFETCH(QString, number);
    QFETCH(bool, valid);
    QCOMPARE(CustomerForm::isValid(name, fname, email, number), valid);
}

// Typing into the form changes the record and stores it at once, without a save. The upload flags
// are cleared only when the text really differs, or opening and clicking through a customer would
// send it again.
void TestCommunityService::onlyAChangedValueIsAnEdit()
{
    CustomersFixture f;
    auto record = f.addCustomer({.guid = "e1", .name = "Cafe", .fname = "Ann", .type = "0", .live = "1"}, true);
    CustomerForm form(record);
    QCOMPARE(form.text(CustomerField::name), QString("Cafe"));
    // The record has no balance at all; the form shows that as zero with two decimals.
    QCOMPARE(form.text(CustomerField::balance), QString("0.00"));
    // What a caret or selection move reports: the same text.
    form.setText(CustomerField::name, "Cafe");
    QVERIFY(record->isUploaded && record->isSynced);
    form.setText(CustomerField::name, "Cafe 2");
    QVERIFY(!record->isUploaded && !record->isSynced);
    // Read back from the box, which shows that the edit is stored by setText itself.
    QCOMPARE(held(*f.box("communityBox"), "e1")->name, std::optional<QString>("Cafe 2"));
    // Text that is not a number leaves the limit absent, not zero. The two are different on the
    // form sent, "null" against "0.0".
    form.setText(CustomerField::creditLimit, "abc");
    QCOMPARE(record->creditLimit, std::nullopt);
    form.setText(CustomerField::creditLimit, "120.5");
    QCOMPARE(record->creditLimit, std::optional<double>(120.5));
}

// Saves a customer whose type is missing and whose limit has been emptied, then saves again with
// both switches on. The balance field is typed into but must not reach the record or the backend.
void TestCommunityService::saveWritesTypeLimitAndNeverTheBalance()
{
    CustomersFixture f;
    auto record = f.addCustomer({.guid = "v1",
                                    .name = "Cafe",
                                    .fname = "Ann",
                                    .number = "021",
                                    .live = "1",
                                    .currentBalance = 80.0,
                                    .creditLimit = 100.0},
        true);
    CustomerForm form(record);
    QCOMPARE(form.creditLimitLabel(), QString("Credit Limit Enabled")); // no switch value yet
    form.setText(CustomerField::balance, "0.00");
    // An emptied limit counts as absent while typing, and the save turns it into 0.0.
    form.setText(CustomerField::creditLimit, "");
    awaitTask(form.save(f.bloc()));
    // With the account switch off, the save gives a record without a type the "2" of a customer
    // without an account.
    QCOMPARE(record->type, std::optional<QString>("2"));
    QCOMPARE(record->creditLimit, std::optional<double>(0.0));
    QCOMPARE(record->currentBalance, std::optional<double>(80.0));
    const auto patch = f.requests("PATCH").last().form;
    QCOMPARE(formValueOf(patch, "credit_limit"), QString("0.0"));
    // The stored 80.0 goes out and not the 0.00 typed above. A balance changes through promised
    // sales and payments alone, so an edit here could otherwise wipe out what a customer owes.
    QCOMPARE(formValueOf(patch, "current_balance"), QString("80.0"));

    // The account switch decides type, "0" when it is on, and the credit limit switch decides
    // daily_limit, 1.0 when it is on.
    form.setAccount(true);
    form.setCreditLimit(true);
    awaitTask(form.save(f.bloc()));
    QCOMPARE(formValueOf(f.requests("PATCH").last().form, "type"), QString("0"));
    QCOMPARE(formValueOf(f.requests("PATCH").last().form, "daily_limit"), QString("1.0"));
}

// Follows one customer through three saves: the first creates it on the backend, the second
// updates it, and the third fails on the way.
void TestCommunityService::saveSendsPostForNewAndPatchForKnown()
{
    CustomersFixture f;
    auto fresh = awaitTask(f.bloc().createAndRetreiveCustomer());
    CustomerForm form(fresh);
    form.setText(CustomerField::name, "Cafe");
    form.setText(CustomerField::fname, "Ann");
    form.setText(CustomerField::number, "021");
    QVERIFY(form.isNew());
    awaitTask(form.save(f.bloc()));
    QCOMPARE(f.requests("POST").size(), 1);
    // The accepted POST alone makes the customer known; the same form object then sends a PATCH
    // without being opened again.
    QVERIFY(!form.isNew());
    awaitTask(form.save(f.bloc()));
    QCOMPARE(f.requests("POST").size(), 1);
    QCOMPARE(f.requests("PATCH").size(), 1);

    // Unreachable as the PATCH goes: logged, and the record waits for the upload pass.
    DevBackend::Fault dropped = DevBackend::fault(DevBackend::FaultKind::dropConnection);
    // Only the PATCH is dropped, so the read of the balance before it still works and the failure
    // falls on the write itself.
    dropped.method = QByteArray("PATCH");
    f.backend().setFault("/communities", dropped);
    LogCapture log({});
    form.setText(CustomerField::city, "Paarl");
    awaitTask(form.save(f.bloc()));
    QVERIFY(log.anyStartsWith("API call failed: /communities"));
    // The edit had cleared the flag and the failed write did not set it, so the upload pass will
    // find this record.
    QVERIFY(!fresh->isUploaded);
}

// Leaving the form without saving must remove the blank record that was stored when the form was
// opened, but never a customer that the backend knows.
void TestCommunityService::discardRemovesOnlyANewCustomer()
{
    CustomersFixture f;
    auto fresh = awaitTask(f.bloc().createAndRetreiveCustomer());
    auto known = f.addCustomer({.guid = "x1", .name = "Cafe", .type = "0"}, true);
    CustomerForm newForm(fresh);
    // Typing stores the record straight away, so the discard has to take out a customer with a
    // name and not just an untouched blank one.
    newForm.setText(CustomerField::name, "Typed");
    awaitTask(newForm.discard(f.bloc()));
    CustomerForm knownForm(known);
    awaitTask(knownForm.discard(f.bloc()));
    QCOMPARE(f.box("communityBox")->length(), 1);
    QVERIFY(known->isInBox());
    QVERIFY(f.requests("POST").isEmpty());
}

// Deleting is a mark, not a removal: the record stays in the box with a deletion time and live
// "0", the backend is sent the DELETE, and the list of customers leaves the record out.
void TestCommunityService::deleteMarksAndSendsTheGuid()
{
    CustomersFixture f;
    auto known = f.addCustomer({.guid = "del1", .name = "Cafe", .type = "0", .live = "1"}, true);
    CustomerForm form(known);
    awaitTask(form.deleteCustomer(f.bloc()));
    QVERIFY(known->deletedAt.isValid());
    QCOMPARE(known->live, std::optional<QString>("0"));
    QVERIFY(known->isInBox());
    QCOMPARE(f.requests("DELETE").size(), 1);
    QVERIFY(f.bloc().customers().empty());
}

// Names are compared by character code, so capitals come before small letters: a missing name
// first, then Alpha, Zulu and bistro. The supplier and the deleted customer are left out.
void TestCommunityService::customerListOrderAndExclusions()
{
    CustomersFixture f;
    f.addCustomer({.guid = "1", .name = "bistro", .type = "0"});
    f.addCustomer({.guid = "2", .name = "Zulu", .type = "2"});
    f.addCustomer({.guid = "3", .name = "Alpha", .type = "0"});
    f.addCustomer({.guid = "4", .type = "2"});
    f.addCustomer({.guid = "5", .name = "Supplier", .type = "1"});
    f.addCustomer({.guid = "6", .name = "Gone", .type = "0", .deletedAt = QDateTime::currentDateTime()});
    QStringList order;
    for (const auto& customer : f.bloc().customers())
        order << *customer->guid;
    QCOMPARE(order, QStringList({"4", "3", "2", "1"}));
}

void TestCommunityService::customersPreparedBehindAreEachListedOnce()
{
    // A shop's customers read back from the disk, built a slice per turn behind the screens while
    // the box is written: the list then holds each listed customer once, in name order, as the box
    // is at its end, and its first read builds nothing more.
    QTemporaryDir folder;
    // Enough records that building them takes several slices. The test depends on catching the
    // work half done.
    constexpr int count = 6000;
    {
        // The first store lives in a block of its own, so it is closed before the second one opens
        // the same folder and reads the records from disk.
        AppStore first(folder.path());
        std::vector<std::shared_ptr<Record>> customers;
        // 7919 and 6000 share no factor, so i * 7919 % 6000 gives each number once: the names are
        // unique and not in the order of the keys. Padding to four digits makes text order the
        // same as number order. Every ninth record, starting with the first, is a supplier.
        for (int i = 0; i < count; ++i)
            customers.push_back(std::make_shared<Community>(CommunityFields {.guid = QStringLiteral("g%1").arg(i),
                .cguid = QString::fromLatin1(kCompany),
                .name = QStringLiteral("Customer %1").arg((i * 7919) % count, 4, 10, QLatin1Char('0')),
                .type = i % 9 == 0 ? QStringLiteral("1") : QStringLiteral("0")}));
        first.box(QStringLiteral("communityBox"))->addAll(customers);
        first.store().flush();
    }
    AppStore till(folder.path());
    Box* box = till.box(QStringLiteral("communityBox"));
    // After reopening, no record has been built as an object yet, so the work is all still to be
    // done.
    QCOMPARE(box->unbuiltCount(), qint64(count));
    CommunityBloc& bloc = service<CommunityBloc>();
    QCoro::Task<void> prepared = bloc.prepareCustomers();
    // A turn at a time, until some records are built and others not: no turn builds them all.
    QElapsedTimer waited;
    waited.start();
    qint64 unbuilt = count;
    // Each round lets the event loop run once and then counts. The loop ends as soon as the first
    // records are built, or after ten seconds if nothing happens.
    while (unbuilt == count && waited.elapsed() < 10000) {
        QCoreApplication::processEvents();
        unbuilt = box->unbuiltCount();
    }
    QVERIFY2(unbuilt > 0 && unbuilt < count, "the records were not built over several turns");
    // Between two of its slices: one added, one renamed, one deleted, one becomes a supplier.
    box->add(std::make_shared<Community>(CommunityFields {.guid = "new", .name = "Aardvark Cafe", .type = "0"}));
    // The keys were given out from 0, so count - 1 is record 5999. It and the two before it leave
    // 5, 4 and 3 when divided by nine, so all three are customers before they are changed here.
    auto renamed = box->getAs<Community>(BoxKey(count - 1));
    renamed->name = QStringLiteral("Zebra Deli");
    renamed->save();
    box->delete_(BoxKey(count - 2));
    auto supplier = box->getAs<Community>(BoxKey(count - 3));
    supplier->type = QStringLiteral("1");
    supplier->save();
    awaitTask(std::move(prepared));
    QCOMPARE(box->unbuiltCount(), qint64(0));

    // The expected list is worked out afresh from the box, by type and then by name, without using
    // anything the bloc has prepared. The names are all different, so the order is fully fixed.
    std::vector<std::shared_ptr<Community>> listed;
    for (const auto& customer : box->valuesAs<Community>()) {
        if (customer->type == QLatin1String("0") || customer->type == QLatin1String("2"))
            listed.push_back(customer);
    }
    std::stable_sort(listed.begin(), listed.end(),
        [](const auto& a, const auto& b) { return a->name.value_or(QString()) < b->name.value_or(QString()); });
    QStringList expected;
    for (const auto& customer : listed)
        expected << *customer->guid;
    QStringList shown;
    for (const auto& customer : bloc.customers())
        shown << *customer->guid;
    // 667 suppliers from the start; one deleted, one made a supplier, one added.
    QCOMPARE(shown.size(), count - 667 - 2 + 1);
    QCOMPARE(shown, expected);
    // Both changes made halfway show at the ends: the added Aardvark Cafe sorts before every
    // "Customer ...", and the record renamed to Zebra Deli after them.
    QCOMPARE(shown.first(), QStringLiteral("new"));
    QCOMPARE(shown.last(), *renamed->guid);
}

// Terms that should match, terms on fields that are not searched, and an empty one. The last row
// joins the end of a name and a first name with a line break: an index that keeps its fields as
// one joined text could match it by mistake.
void TestCommunityService::indexedSearchMatchesTheSharedFilter_data()
{
    QTest::addColumn<QString>("term");
    QTest::newRow("part of an e-mail, any case") << "CAFE.TE";
    QTest::newRow("phone digits") << "5550";
    QTest::newRow("surname") << "lee";
    QTest::newRow("VAT number is not searched") << "vat77";
    QTest::newRow("city is not searched") << "paarl";
    QTest::newRow("empty") << "";
    QTest::newRow("across two fields") << "cafe\nann";
}

// Runs each term through the bloc's indexed search and through the shared filter, and requires the
// same customers in the same order. The filter is the reference, so the rows need no expected
// results of their own.
void TestCommunityService::indexedSearchMatchesTheSharedFilter()
{
    QFETCH(QString, term);
    CustomersFixture f;
    f.addCustomer({.guid = "1",
        .name = "Corner Cafe",
        .fname = "Ann",
        .sname = "Lee",
        .email = "ann@cafe.test",
        .type = "0",
        .taxReference = "VAT77",
        .city = "Paarl"});
    f.addCustomer({.guid = "2", .name = "bistro", .number = "021 5550", .type = "2"});
    f.addCustomer({.guid = "3", .name = "Beans", .email = "x@cafe.test", .type = "1"});
    // The supplier above and this deleted customer both have a cafe.test address, so they would
    // turn up for the e-mail term if the index left out either exclusion.
    f.addCustomer({.guid = "4",
        .name = "Gone Cafe",
        .email = "g@cafe.test",
        .type = "0",
        .deletedAt = QDateTime::currentDateTime()});
    const auto guidsOf = [](const std::vector<std::shared_ptr<Community>>& found) {
        QStringList guids;
        for (const auto& c : found)
            guids << *c->guid;
        return guids;
    };
    // Filled by the filter's callback, and used again after the box has been written to.
    QStringList shared;
    filterCustomers(
        HelperContext(), [&](auto found) { shared = guidsOf(found); }, term);
    QCOMPARE(guidsOf(f.bloc().filterCustomers(term)), shared);

    // A write to the box renews the index.
    auto later = f.addCustomer({.guid = "5", .name = "Later", .type = "0"});
    // The record was added with a name only and now gets an e-mail and a phone number that fit the
    // terms "CAFE.TE" and "5550". An index kept from the first search would miss it.
    later->email = QStringLiteral("later@cafe.test");
    later->number = QStringLiteral("5550");
    later->save();
    filterCustomers(
        HelperContext(), [&](auto found) { shared = guidsOf(found); }, term);
    QCOMPARE(guidsOf(f.bloc().filterCustomers(term)), shared);
}

// A page holds 50 rows. The rows sit on either side of that edge: 50 fill one page, 51 need a
// second with a single row, and 150 make three full pages without an empty fourth.
void TestCommunityService::paging_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("pages");
    QTest::addColumn<int>("lastPageRows");
    QTest::newRow("50") << 50 << 1 << 50;
    QTest::newRow("51") << 51 << 2 << 1;
    QTest::newRow("1") << 1 << 1 << 1;
    QTest::newRow("150") << 150 << 3 << 50;
}

void TestCommunityService::paging()
{
    QFETCH(int, count);
    QFETCH(int, pages);
    QFETCH(int, lastPageRows);
    std::vector<std::shared_ptr<Community>> list;
    for (int i = 0; i < count; ++i)
        list.push_back(std::make_shared<Community>(CommunityFields {.guid = QString::number(i)}));
    CustomerTableModel model;
    model.setCustomers(list);
    QCOMPARE(model.pageCount(), pages);
    QCOMPARE(model.pageText(), QStringLiteral("Page 1 of %1").arg(pages));
    QVERIFY(!model.canGoBack());
    // One step fewer than there are pages, as the model starts on the first. After the loop it
    // must be on the last page.
    for (int page = 1; page < pages; ++page) {
        QVERIFY(model.canGoForward());
        model.goForward();
    }
    QVERIFY(!model.canGoForward());
    QCOMPARE(model.rowCount(), lastPageRows);
    // The last row of the last page has to be the last customer of the list, which shows that the
    // rows are offset by the pages before them and that none is skipped.
    QCOMPARE(model.customerAt(lastPageRows - 1)->guid, std::optional<QString>(QString::number(count - 1)));
    QCOMPARE(model.canGoBack(), pages > 1);
}

// A new list shorter than the page being shown would otherwise leave the table on a page that does
// not exist.
void TestCommunityService::searchGoesBackToTheFirstPage()
{
    std::vector<std::shared_ptr<Community>> list;
    for (int i = 0; i < 140; ++i)
        list.push_back(std::make_shared<Community>(CommunityFields {.guid = QString::number(i)}));
    CustomerTableModel model;
    model.setCustomers(list);
    model.goForward();
    model.goForward();
    QCOMPARE(model.pageIndex(), 2);
    // The range leaves 40 customers, a single page. Page index 2 would begin at row 100 of these
    // 40 and show nothing.
    model.setCustomers({list.begin() + 100, list.end()});
    QCOMPARE(model.pageIndex(), 0);
    QCOMPARE(model.rowCount(), 40);
}

// Initials are the capitalised first letters of the names that are there. Status is "Active" only
// for live "1", so an absent value reads as inactive. The balance is shown with two decimals for
// type "0" alone, with a missing one as 0.00 and other types left blank even when they have a
// balance.
void TestCommunityService::tableTexts_data()
{
    QTest::addColumn<std::shared_ptr<Community>>("record");
    QTest::addColumn<QString>("initials");
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("balance");
    QTest::newRow("account without balance")
        << std::make_shared<Community>(CommunityFields {.fname = "ann", .sname = "lee", .type = "0", .live = "1"})
        << "AL"
        << "Active"
        << "0.00";
    QTest::newRow("no names, inactive") << std::make_shared<Community>(
        CommunityFields {.type = "0", .live = "0", .currentBalance = 12.345})
                                        << ""
                                        << "Inactive"
                                        << "12.35";
    QTest::newRow("without account") << std::make_shared<Community>(
        CommunityFields {.sname = "lee", .type = "2", .live = "1", .currentBalance = 5.0})
                                     << "L"
                                     << "Active"
                                     << "";
    QTest::newRow("supplier") << std::make_shared<Community>(CommunityFields {.type = "1"}) << ""
                              << "Inactive"
                              << "";
}

void TestCommunityService::tableTexts()
{
    QFETCH(std::shared_ptr<Community>, record);
    QFETCH(QString, initials);
    QFETCH(QString, status);
    QFETCH(QString, balance);
    CustomerTableModel model;
    model.setCustomers({record});
    // The initials come through a role of their own on the first column; status and balance are
    // the ordinary display text of their columns.
    QCOMPARE(model.data(model.index(0, 0), CustomerTableModel::initialsRole).toString(), initials);
    QCOMPARE(model.data(model.index(0, CustomerTableModel::statusColumn)).toString(), status);
    QCOMPARE(model.data(model.index(0, CustomerTableModel::balanceColumn)).toString(), balance);
}

// Makes the main function that creates the application and runs the slots. The class is declared
// in a .cpp file, so the generated .moc has to be included after it for its meta-object code to be
// compiled.
QTEST_MAIN(TestCommunityService)
#include "test_community_service.moc"
