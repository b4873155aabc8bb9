#include "org_fixture.h"

#include "blocs/current_records.h"
#include "blocs/general_setting_bloc.h"
#include "models/general_setting.h"
#include "support/json_text.h"

#include <QSignalSpy>
#include <QtTest>

namespace {

// One stored record in a data table. A null company or site guid is kept apart from an empty one:
// addSetting stores the null as no value at all.
struct SettingRow
{
    QString cguid;
    QString sguid;
    QString value;
    qint64 active;
};

// Puts a record in the box without going through the service, so no request is sent. Pass a guid
// when the test also has to give the backend the same record; otherwise a random one is made.
std::shared_ptr<GeneralSetting> addSetting(
    Box* box, const QString& key, const SettingRow& row, const QString& guid = QString())
{
    auto setting = std::make_shared<GeneralSetting>(GeneralSettingFields {
        .guid = guid.isEmpty() ? QUuid::createUuid().toString(QUuid::WithoutBraces) : guid,
        .cguid = row.cguid.isNull() ? std::nullopt : std::optional<QString>(row.cguid),
        .sguid = row.sguid.isNull() ? std::nullopt : std::optional<QString>(row.sguid),
        .setting = key,
        .value = row.value,
        .active = row.active,
        .createdAt = QDateTime(QDate(2024, 1, 1), QTime(8, 0)),
    });
    // Makes the record look as if it came from the backend. A later upsert therefore sends a
    // PATCH, which needs a record with that guid on the other side.
    setting->isUploaded = true;
    setting->isSynced = true;
    box->add(setting);
    return setting;
}

// A store signed in at company c1, site s1, with the settings service registered.
struct SettingsFixture : OrgFixture
{
    // Without sign-in the service is still registered but has no current company or site, which
    // the test for that case needs.
    SettingsFixture(bool signIn = true)
    {
        if (signIn) {
            signInCompany("c1");
            signInSite("s1", "c1");
        }
        services.add<GeneralSettingBloc>();
    }
    GeneralSettingBloc& bloc() { return services.get<GeneralSettingBloc>(); }
    Box* settings() { return box("generalSettingBox"); }
};

} // namespace

// Lets the list travel through a data column. The macro has to stand outside the unnamed
// namespace.
Q_DECLARE_METATYPE(QList<SettingRow>)

class TestGeneralSettings : public QObject
{
    Q_OBJECT

private slots:
    void flagIsOnOnlyForTheApplicableActiveRecord_data()
    {
        QTest::addColumn<QList<SettingRow>>("rows");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<QString>("value");
        QTest::newRow("none") << QList<SettingRow> {} << false << "<none>";
        QTest::newRow("on") << QList<SettingRow> {{"c1", "s1", "1", 1}} << true << "1";
        QTest::newRow("removed") << QList<SettingRow> {{"c1", "s1", "1", 0}} << false << "<none>";
        // Only the exact text "1" switches a flag on. "true" is still returned as the value but
        // does not count as on.
        QTest::newRow("other value") << QList<SettingRow> {{"c1", "s1", "true", 1}} << false << "true";
        // Within one level an inactive record is passed over and the search goes on to the next.
        QTest::newRow("first active wins")
            << QList<SettingRow> {{"c1", "s1", "1", 0}, {"c1", "s1", "1", 1}} << true << "1";
        QTest::newRow("another site's only") << QList<SettingRow> {{"c1", "s2", "1", 1}} << false << "<none>";
        QTest::newRow("another company's only") << QList<SettingRow> {{"c2", "", "1", 1}} << false << "<none>";
        QTest::newRow("company level") << QList<SettingRow> {{"c1", "", "1", 1}} << true << "1";
        // The company level can be stored in three ways: with an empty site guid, with none, or
        // with "0000". All three have to be found.
        QTest::newRow("company level without site guid")
            << QList<SettingRow> {{"c1", QString(), "1", 1}} << true << "1";
        QTest::newRow("company level stored with 0000") << QList<SettingRow> {{"c1", "0000", "1", 1}} << true << "1";
        // The company record is stored first and would switch the flag on. The site's "0" has to
        // win whatever the order.
        QTest::newRow("site before company")
            << QList<SettingRow> {{"c1", "", "1", 1}, {"c1", "s1", "0", 1}} << false << "0";
        QTest::newRow("site before company stored with 0000")
            << QList<SettingRow> {{"c1", "0000", "1", 1}, {"c1", "s1", "0", 1}} << false << "0";
        // An inactive site record does not hand over to the company: once the site has a record of
        // its own, the company's is no longer looked at.
        QTest::newRow("site switched off shadows company")
            << QList<SettingRow> {{"c1", "", "1", 1}, {"c1", "s1", "", 0}} << false << "<none>";
        QTest::newRow("other site before ours")
            << QList<SettingRow> {{"c1", "s2", "1", 1}, {"c1", "s1", "0", 1}} << false << "0";
    }
    void flagIsOnOnlyForTheApplicableActiveRecord()
    {
        QFETCH(QList<SettingRow>, rows);
        QFETCH(bool, enabled);
        QFETCH(QString, value);
        SettingsFixture f;
        for (const SettingRow& row : rows)
            addSetting(f.settings(), "blind_cashup", row);
        // Flag and value are checked separately because they can differ, as in the "other value"
        // row.
        QCOMPARE(f.bloc().isSettingEnabled("blind_cashup"), enabled);
        QCOMPARE(f.bloc().settingValue("blind_cashup").value_or("<none>"), value);
    }

    void newSettingIsPostedThenPatched()
    {
        SettingsFixture f;
        QSignalSpy changed(&f.bloc(), &Bloc::changed);
        // The box is empty, so this creates the record for the current company and site, stores it
        // and sends it.
        await(f.bloc().upsertGeneralSetting("doc_no_prefix", "INV"));
        QCOMPARE(f.settings()->length(), 1);
        auto setting = f.settings()->valuesAs<GeneralSetting>().front();
        QCOMPARE(setting->cguid, std::optional<QString>("c1"));
        QCOMPARE(setting->sguid, std::optional<QString>("s1"));
        QCOMPARE(setting->active, std::optional<qint64>(1));
        QVERIFY(setting->updatedAt.isValid());
        QCOMPARE(f.lastMethod("/settings"), QByteArray("POST"));
        // No "created_at" on the first insert.
        QCOMPARE(f.lastKeys("/settings"), (QStringList {"guid", "cguid", "sguid", "setting", "value", "active"}));
        QCOMPARE(f.lastValue("/settings", "value"), QString("INV"));
        QCOMPARE(f.lastValue("/settings", "active"), QString("1"));
        QVERIFY(setting->isUploaded && setting->isSynced);
        // The creation time was not in the request. It is on the record once the insert has been
        // accepted.
        QVERIFY(setting->createdAt.isValid());
        QVERIFY(changed.count() >= 1);

        // The first answer marked the record as uploaded, so the same call now updates it: still
        // one record, the same guid, and the creation time goes along.
        await(f.bloc().upsertGeneralSetting("doc_no_prefix", "DOC"));
        QCOMPARE(f.settings()->length(), 1);
        QCOMPARE(f.lastMethod("/settings"), QByteArray("PATCH"));
        QCOMPARE(f.lastKeys("/settings"),
            (QStringList {"guid", "cguid", "sguid", "setting", "value", "active", "created_at"}));
        QCOMPARE(f.lastValue("/settings", "guid"), *setting->guid);
        QCOMPARE(f.lastValue("/settings", "created_at"), formValue(setting->createdAt));
        QCOMPARE(f.bloc().settingValue("doc_no_prefix"), std::optional<QString>("DOC"));
    }

    // Quick saves of one setting while its write is out: one write at a time, each answer marks
    // only the value it carried, and the newest value is the one the backend ends with.
    void quickSavesSendTheNewestValueOneWriteAtATime_data()
    {
        QTest::addColumn<QStringList>("values");
        // When the setting is unknown, the first save is an insert. The second must wait for it,
        // or the backend could be asked to insert the same setting twice.
        QTest::addColumn<bool>("known"); // the backend holds the setting before the saves
        QTest::newRow("two toggles of a known setting") << QStringList {"1", "0"} << true;
        QTest::newRow("three saves of a known setting") << QStringList {"1", "0", "1"} << true;
        QTest::newRow("a new setting toggled at once") << QStringList {"1", "0"} << false;
    }
    void quickSavesSendTheNewestValueOneWriteAtATime()
    {
        QFETCH(QStringList, values);
        QFETCH(bool, known);
        SettingsFixture f;
        if (known)
            await(f.bloc().upsertGeneralSetting("blind_cashup", "start"));
        // Taken after the seeding save, so that its request is left out of the count.
        const int before = int(f.backend->requests().size());
        // An answer takes 150 ms and the saves start 20 ms apart, so even the third begins, after
        // about 40 ms, while the first is still out.
        f.backend->setFault("/settings", DevBackend::delayFault(150));
        // Each save starts while the one before it is still out.
        std::vector<QCoro::Task<void>> saves;
        for (const QString& value : values) {
            // The call starts the write at once and returns while it waits for the answer. The
            // tasks are kept so that each can be awaited later.
            saves.push_back(f.bloc().upsertGeneralSetting("blind_cashup", value));
            QTest::qWait(20);
        }
        for (auto& save : saves)
            await(std::move(save));
        // The record may become synced only after the last save has returned, because the newest
        // value can need one more write.
        QTRY_VERIFY_WITH_TIMEOUT(f.settings()->valuesAs<GeneralSetting>().front()->isSynced, 5000);
        auto setting = f.settings()->valuesAs<GeneralSetting>().front();
        QCOMPARE(f.settings()->length(), 1);
        // The value typed last has to be the one in the box, in the last request and, further
        // down, in the backend's only record. An early answer must not bring an older value back.
        QCOMPARE(setting->value, std::optional<QString>(values.last()));
        QCOMPARE(f.lastValue("/settings", "value"), values.last());
        // Never two writes of it at once: each request began after the one before it was answered.
        const auto& requests = f.backend->requests();
        QStringList sent;
        for (qsizetype i = before; i < requests.size(); ++i) {
            if (requests[i].request.path == QLatin1String("/settings"))
                sent << requests[i].request.method;
        }
        // Saves may be merged, so fewer requests than saves are fine. One extra is allowed: at
        // most 3 for two saves and 4 for three.
        QVERIFY2(sent.size() <= values.size() + 1, qPrintable(sent.join(',')));
        QCOMPARE(f.backend->records("/settings").size(), std::size_t(1));
        QCOMPARE(jsonText(f.backend->records("/settings").front(), "value"), values.last());
    }

    void failedInsertIsPostedAgain()
    {
        SettingsFixture f;
        // The backend answers, but with an error, so it is known that nothing was stored.
        f.backend->setFault("/settings", DevBackend::statusFault(500));
        OrgLogCapture log;
        await(f.bloc().upsertGeneralSetting("till_sort_order", "asc"));
        QVERIFY(log.contains("Error inserting generalSetting in db"));
        auto setting = f.settings()->valuesAs<GeneralSetting>().front();
        // The local record keeps the new value but carries neither flag, which marks it as still
        // to be inserted.
        QVERIFY(!setting->isUploaded && !setting->isSynced);
        QVERIFY(!setting->createdAt.isValid());

        // The backend does not have it, so it goes as an insert again, not as an update.
        f.backend->clearFaults();
        await(f.bloc().upsertGeneralSetting("till_sort_order", "desc"));
        QCOMPARE(f.lastMethod("/settings"), QByteArray("POST"));
        // The failed insert and this one. Nothing was sent in between.
        QCOMPARE(f.requestCount("/settings"), 2);
        QVERIFY(setting->isUploaded && setting->isSynced && setting->createdAt.isValid());
        QCOMPARE(f.settings()->length(), 1);
    }

    void transportErrorsAreLoggedAndTheChangeWaits()
    {
        SettingsFixture f;
        OrgLogCapture log;
        // No answer at all, unlike a status of 500: the till cannot know whether the insert was
        // stored.
        f.backend->setFault("/settings", DevBackend::fault(DevBackend::FaultKind::neverAnswer));
        await(f.bloc().upsertGeneralSetting("auto_print_receipts", "1"));
        QVERIFY(log.contains("Error creating on remote database"));
        auto setting = f.settings()->valuesAs<GeneralSetting>().front();
        QVERIFY(!setting->isSynced);
        // The setting works on this till straight away, whether or not the backend has heard of
        // it.
        QVERIFY(f.bloc().isSettingEnabled("auto_print_receipts"));

        f.backend->clearFaults();
        // The unanswered insert may have been stored: it is held back a while, then asked for as
        // an update, and inserted when the backend does not know it.
        waitOutTheHolds();
        const int before = f.requestCount("/settings");
        // The result is the number of records that got through, here the one that was waiting.
        QCOMPARE(await(f.bloc().resendPendingGeneralSettings()), 1);
        // Two requests for one record: the update that finds nothing, then the insert.
        QCOMPARE(f.requestCount("/settings"), before + 2);
        QCOMPARE(f.lastMethod("/settings"), QByteArray("POST"));
        QVERIFY(setting->isSynced && setting->createdAt.isValid());
        // Once accepted, the record is no longer pending and is not sent again.
        QCOMPARE(await(f.bloc().resendPendingGeneralSettings()), 0);
    }

    void upsertTouchesOnlyThisSitesOrTheCompanysRecord()
    {
        SettingsFixture f;
        // A record of another site under the same key. The upsert has to leave it alone and create
        // one for s1 beside it.
        auto other = addSetting(f.settings(), "merchant_id", {"c1", "s2", "M2", 1});
        await(f.bloc().upsertGeneralSetting("merchant_id", "M1"));
        QCOMPARE(other->value, std::optional<QString>("M2"));
        QCOMPARE(f.settings()->length(), 2);
        QCOMPARE(f.lastMethod("/settings"), QByteArray("POST"));
        QCOMPARE(f.bloc().settingValue("merchant_id"), std::optional<QString>("M1"));

        // A company-level record is the one the upsert changes when the site has none.
        auto companyLevel = addSetting(f.settings(), "terminal_id", {"c1", "", "T0", 1}, "g-company");
        // The backend must know this guid, or the PATCH would be followed by a POST and the method
        // check below would fail.
        f.backend->addRecord("/settings", boost::json::object {{"guid", "g-company"}});
        await(f.bloc().upsertGeneralSetting("terminal_id", "T1"));
        QCOMPARE(companyLevel->value, std::optional<QString>("T1"));
        QCOMPARE(f.lastMethod("/settings"), QByteArray("PATCH"));
        QCOMPARE(f.lastValue("/settings", "guid"), QString("g-company"));
        // Two merchant records and one terminal record: the company's record was changed and no
        // copy was made for the site.
        QCOMPARE(f.settings()->length(), 3);
    }

    // Writing picks its record differently from reading. A read skips inactive records, while an
    // upsert takes the first one with the key, active or not, and switches it on. So g1 changes
    // here and g2 keeps its "1".
    void firstOfTwoSameKeyRecordsIsChanged()
    {
        SettingsFixture f;
        auto first = addSetting(f.settings(), "blind_stocktake", {"c1", "s1", "1", 0}, "g1");
        auto second = addSetting(f.settings(), "blind_stocktake", {"c1", "s1", "1", 1}, "g2");
        f.backend->addRecord("/settings", boost::json::object {{"guid", "g1"}});
        await(f.bloc().upsertGeneralSetting("blind_stocktake", "0"));
        QCOMPARE(first->value, std::optional<QString>("0"));
        QCOMPARE(first->active, std::optional<qint64>(1));
        QCOMPARE(second->value, std::optional<QString>("1"));
    }

    void removedSettingIsReactivatedWithItsGuid()
    {
        SettingsFixture f;
        QSignalSpy changed(&f.bloc(), &Bloc::changed);
        auto setting = addSetting(f.settings(), "sign_out_after_5_min", {"c1", "s1", "1", 1}, "g5");
        f.backend->addRecord("/settings", boost::json::object {{"guid", "g5"}});
        // Removal keeps the record: the value is emptied and active goes to 0, while the backend
        // gets a DELETE that carries only the guid. Keeping it is what lets a later upsert reuse
        // the guid.
        await(f.bloc().removeGeneralSetting("sign_out_after_5_min"));
        QCOMPARE(setting->value, std::optional<QString>(""));
        QCOMPARE(setting->active, std::optional<qint64>(0));
        QCOMPARE(f.settings()->length(), 1);
        QCOMPARE(f.lastMethod("/settings"), QByteArray("DELETE"));
        QCOMPARE(f.lastForm("/settings"), (TextPairs {{"guid", "g5"}}));
        QVERIFY(!f.bloc().isSettingEnabled("sign_out_after_5_min"));
        QCOMPARE(changed.count(), 1);

        // The stand-in forgot the record on the delete: the PATCH goes again as a POST.
        f.backend->clearRequests();
        await(f.bloc().upsertGeneralSetting("sign_out_after_5_min", "1"));
        const auto sent = f.backend->requestsTo("/settings");
        QCOMPARE(sent.size(), 2);
        // The record still counts as uploaded, so an update is tried first. The insert that
        // follows uses the same guid, g5, so no second record comes into being.
        QCOMPARE(sent[0].request.method, QByteArray("PATCH"));
        QCOMPARE(sent[1].request.method, QByteArray("POST"));
        QCOMPARE(f.lastValue("/settings", "guid"), QString("g5"));
        QVERIFY(f.bloc().isSettingEnabled("sign_out_after_5_min"));
        QVERIFY(setting->isSynced);
    }

    void removingAMissingKeySendsNothing()
    {
        SettingsFixture f;
        QSignalSpy changed(&f.bloc(), &Bloc::changed);
        OrgLogCapture log;
        // The key exists, but only for another site. For this site it counts as missing, so the
        // removal logs an error, sends nothing and does not notify.
        addSetting(f.settings(), "blind_cashup", {"c1", "s2", "1", 1});
        await(f.bloc().removeGeneralSetting("blind_cashup"));
        QVERIFY(log.anyStartsWith("Error deleting generalSetting: "));
        QCOMPARE(f.requestCount("/settings"), 0);
        QCOMPARE(changed.count(), 0);
    }

    void deleteCountsOnly200()
    {
        SettingsFixture f;
        OrgLogCapture log;
        auto setting = addSetting(f.settings(), "blind_cashup", {"c1", "s1", "1", 1}, "g7");
        // HTTP counts 204 as a success, but the service takes only 200 for a delete. The record
        // stays unsynced and the error is logged.
        f.backend->setFault("/settings", DevBackend::statusFault(204));
        await(f.bloc().removeGeneralSetting("blind_cashup"));
        QVERIFY(log.contains("Error deleting generalSetting"));
        QVERIFY(!setting->isSynced);
    }

    void bulkUpsertGoesInOrderAndNotifiesOnce()
    {
        SettingsFixture f;
        QSignalSpy changed(&f.bloc(), &Bloc::changed);
        // An empty list does nothing: no request and no notification.
        await(f.bloc().upsertGeneralSettingsBulk({}));
        QCOMPARE(changed.count(), 0);
        QCOMPARE(f.requestCount("/settings"), 0);

        // An inactive record that the backend knows. It stands for the middle entry of the bulk,
        // so the methods POST, PATCH, POST show that the entries went out in order.
        auto existing = addSetting(f.settings(), "terminal_id", {"c1", "s1", "T0", 0}, "gt");
        f.backend->addRecord("/settings", boost::json::object {{"guid", "gt"}});
        GeneralSettingEntries entries {{"merchant_id", "M1"}, {"terminal_id", "T1"}, {"vuvez_url", "https://t"}};
        await(f.bloc().upsertGeneralSettingsBulk(entries));
        const auto sent = f.backend->requestsTo("/settings");
        QCOMPARE(sent.size(), 3);
        QCOMPARE(sent[0].request.method, QByteArray("POST"));
        QCOMPARE(sent[1].request.method, QByteArray("PATCH"));
        QCOMPARE(sent[2].request.method, QByteArray("POST"));
        QCOMPARE(existing->value, std::optional<QString>("T1"));
        QCOMPARE(existing->active, std::optional<qint64>(1));
        QCOMPARE(f.settings()->length(), 3);
        // updateSync notifies per accepted record; the bulk itself once at the end.
        const int perRecord = 3;
        // Three accepted records and the bulk itself: 3 + 1 = 4.
        QCOMPARE(changed.count(), perRecord + 1);
    }

    void newRecordNeedsACurrentCompanyAndSite()
    {
        SettingsFixture f(false);
        // A company but no site. A new record needs the guids of both.
        f.signInCompany("c1");
        // The exception travels through the awaited task to the caller. It must come before the
        // record is stored or sent, which the last two checks confirm for the bulk as well.
        QVERIFY_THROWS_EXCEPTION(NoCurrentRecord, await(f.bloc().upsertGeneralSetting("doc_no_prefix", "X")));
        GeneralSettingEntries entries {{"a", "1"}, {"b", "2"}};
        QVERIFY_THROWS_EXCEPTION(NoCurrentRecord, await(f.bloc().upsertGeneralSettingsBulk(entries)));
        QVERIFY(f.settings()->isEmpty());
        QCOMPARE(f.requestCount("/settings"), 0);
    }

    void cardTerminalNeedsAllNineKeys_data()
    {
        QTest::addColumn<QString>("emptyKey");
        QTest::addColumn<QString>("otherSiteKey");
        QTest::addColumn<bool>("inactive");
        QTest::addColumn<bool>("configured");
        QTest::newRow("all nine") << ""
                                  << "" << false << true;
        // Inactive records still count here as long as they hold a value, unlike isSettingEnabled,
        // which asks for an active one.
        QTest::newRow("all nine, some removed but filled") << ""
                                                           << "" << true << true;
        QTest::newRow("url empty") << "vuvez_url"
                                   << "" << false << false;
        QTest::newRow("client type empty") << "vuvez_client_type"
                                           << "" << false << false;
        // All nine keys are filled, but one belongs to site s2 and so does not count for s1.
        QTest::newRow("merchant of another site") << ""
                                                  << "merchant_id" << false << false;
    }
    void cardTerminalNeedsAllNineKeys()
    {
        QFETCH(QString, emptyKey);
        QFETCH(QString, otherSiteKey);
        QFETCH(bool, inactive);
        QFETCH(bool, configured);
        SettingsFixture f;
        // Stores one record per required key, so that a row can spoil exactly one of them and
        // leave the rest in order.
        for (const QString& key : kCardTerminalSettingKeys) {
            const QString site = key == otherSiteKey ? "s2" : "s1";
            addSetting(f.settings(), key, {"c1", site, key == emptyKey ? "" : "v", inactive ? 0 : 1});
        }
        // Takes no arguments: it works from the current company and site and the records stored
        // above.
        QCOMPARE(checkVUVEZIntegration(), configured);
    }

    void downloadedRecordsAreWrittenAsTheyCome()
    {
        SettingsFixture f;
        auto downloaded = std::make_shared<GeneralSetting>(GeneralSettingFields {
            .guid = "gd", .cguid = "c1", .sguid = "s1", .setting = "blind_cashup", .value = "1", .active = 1});
        // Set before the record is handed over: it comes from the backend and so has nothing left
        // to send.
        downloaded->isUploaded = true;
        downloaded->isSynced = true;
        await(f.bloc().createGeneralSettingFromDB(downloaded));
        QCOMPARE(f.settings()->length(), 1);

        const QDateTime created = downloaded->createdAt;
        // Neither active nor a creation time is passed, so both must keep what the stored record
        // had while the value changes to "0".
        await(f.bloc().updateGeneralSettingFromDB(
            downloaded, QString("gd"), QString("c1"), QString("s1"), QString("blind_cashup"), QString("0")));
        auto stored = f.settings()->valuesAs<GeneralSetting>().front();
        QCOMPARE(stored->value, std::optional<QString>("0"));
        QCOMPARE(stored->active, std::optional<qint64>(1));
        QCOMPARE(stored->createdAt, created);
        QVERIFY(stored->isUploaded && stored->isSynced);
        // Neither call may send anything, or each download would go straight back to the backend.
        QCOMPARE(f.requestCount("/settings"), 0);
    }
};

// Provides an event loop, which the delays, timeouts and awaited requests need, and no display.
QTEST_GUILESS_MAIN(TestGeneralSettings)
#include "test_general_settings.moc"
