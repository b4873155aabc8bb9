/*
 * Checks how the company, site and user services write local records and send them to the backend.
 * A test prepares a record, calls a bloc method that edits it, then a Conveyan method that sends
 * it, and reads the method, keys and values back from the fake backend. Injected faults show that
 * a refused send returns false, while an action that needs a current record throws NoCurrentRecord
 * when there is none. For users, isUploaded and isSynced carry the outcome of a send over to the
 * later resend.
 */
#include "org_fixture.h"

#include "blocs/company_bloc.h"
#include "blocs/current_records.h"
#include "blocs/screen_context.h"
#include "blocs/site_bloc.h"
#include "blocs/user_bloc.h"

#include <QSignalSpy>
#include <QtTest>

namespace {

// Builds a signed-in user that the backend is taken to know already: both upload marks are set,
// and the technician mark is there to show whether later writes keep it. The returned pointer is
// the one handed to the box, so a test can edit the record and save it again.
std::shared_ptr<User> storedUser(Box* box)
{
    auto user = std::make_shared<User>(UserFields {
        .guid = "u1",
        .cguid = "c1",
        .fname = "Old",
        .sname = "Name",
        .email = "old@example.com",
        .password = SecretText("old-pass"),
        .live = true,
        .imagePath = "https://img/u1.png",
        .isSignedIn = true,
        .pin = SecretText("1111"),
    });
    user->isUploaded = true;
    user->isSynced = true;
    user->technician = true;
    box->add(user);
    return user;
}

} // namespace

class TestOrgPeople : public QObject
{
    Q_OBJECT

private slots:
    void companyIsAddedAndPatchedWithItsForm()
    {
        OrgFixture f;
        CompanyBloc bloc;
        auto company = std::make_shared<Company>(CompanyFields {
            .guid = "c1", .name = "Acme", .tradingAs = "Acme Shop", .live = 1, .countryCode = "ZA", .onBoarded = 0});
        await(bloc.createCompany(company));
        QCOMPARE(f.box("companyBox")->length(), 1);
        // The backend refuses a PATCH for a record it does not know, so "c1" is registered there
        // first.
        f.backend->addRecord("/companies", boost::json::object {{"guid", "c1"}});

        QVERIFY(await(bloc.updateCompanyConveyan(company)));
        QCOMPARE(f.lastMethod("/companies"), QByteArray("PATCH"));
        // The keys differ from the field names: name travels as "company" and onBoarded as
        // "OnBoarded". Comparing lists also fixes their order, so a reordered form fails here.
        QCOMPARE(f.lastKeys("/companies"),
            (QStringList {"guid", "company", "trading_as", "country_code", "live", "OnBoarded"}));
        QCOMPARE(f.lastValue("/companies", "trading_as"), QString("Acme Shop"));
        QCOMPARE(f.lastValue("/companies", "OnBoarded"), QString("0"));

        // Companies are not uploaded again later: the caller must learn that this one failed.
        f.backend->setFault("/companies", DevBackend::statusFault(500));
        // An error status and a dropped connection must both end in false, so the caller needs no
        // separate handling for a lost reply.
        QVERIFY(!await(bloc.updateCompanyConveyan(company)));
        f.backend->setFault("/companies", DevBackend::fault(DevBackend::FaultKind::dropConnection));
        QVERIFY(!await(bloc.updateCompanyConveyan(company)));
    }

    void newSiteNeedsACurrentCompany()
    {
        OrgFixture f;
        SiteBloc bloc;
        OrgLogCapture log;
        // The failure is logged and then passed on to the caller, and no half-made site may be
        // left in the box.
        QVERIFY_THROWS_EXCEPTION(NoCurrentRecord, await(bloc.createAndRetreiveSite()));
        QVERIFY(log.anyStartsWith("Error creating site: "));
        QVERIFY(f.box("siteBox")->isEmpty());

        // A company without a guid gives "0000".
        f.box("companyBox")->add(std::make_shared<Company>(CompanyFields {.isSignedIn = true}));
        // The signed-in flag is what makes the company current. It has no guid, so the new site
        // gets the placeholder "0000" instead of an empty cguid.
        auto site = await(bloc.createAndRetreiveSite());
        QCOMPARE(site->cguid, std::optional<QString>("0000"));
        QCOMPARE(site->live, std::optional<qint64>(1));
        QVERIFY(!site->createdAt.isValid());
        // QUuid::fromString gives a null id for malformed text, so this check rejects both a bad
        // guid and an all-zero one.
        QVERIFY(!QUuid::fromString(*site->guid).isNull());
        QCOMPARE(f.box("siteBox")->length(), 1);
        // The exact list also shows that the earlier failed attempt recorded no event.
        QCOMPARE(f.analytics->events, QStringList {"site_created"});
    }

    void siteWritesAndDates()
    {
        OrgFixture f;
        SiteBloc bloc;
        QSignalSpy changed(&bloc, &Bloc::changed);
        auto site = std::make_shared<Site>(SiteFields {.guid = "s1",
            .cguid = "c1",
            .lat = "-33.9",
            .long_ = "18.4",
            .imagePath = "logo.png",
            .phoneNumber = "021",
            .email = "a@b.c",
            .taxNumber = "T1",
            .registrationNumber = "R1"});
        // One second of slack keeps the later comparison from failing on rounding or a small clock
        // difference.
        const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
        await(bloc.createSite(site));
        QVERIFY(site->createdAt >= before);
        QVERIFY(site->isInBox());

        // The null string and nullopt stand for address parts that have no value. Contact details,
        // tax data, coordinates and the logo are not parameters of this call, so they must come
        // through unchanged.
        await(bloc.updateSiteFromDB(site, QString("Main"), 0, QString("1 Road"), QString(), std::nullopt,
            QString("Cape Town"), QString("WC"), QString("8001"), QString("ZA"), QDateTime()));
        QCOMPARE(site->name, std::optional<QString>("Main"));
        QCOMPARE(site->live, std::optional<qint64>(0));
        QCOMPARE(site->city, std::optional<QString>("Cape Town"));
        // What the location editor owns stays.
        QCOMPARE(site->phoneNumber, std::optional<QString>("021"));
        QCOMPARE(site->email, std::optional<QString>("a@b.c"));
        QCOMPARE(site->taxNumber, std::optional<QString>("T1"));
        QCOMPARE(site->registrationNumber, std::optional<QString>("R1"));
        QCOMPARE(site->lat, std::optional<QString>("-33.9"));
        QCOMPARE(site->imagePath, std::optional<QString>("logo.png"));
        // Neither createSite nor updateSiteFromDB announces a change, so the count starts at zero
        // for updateSite, which does.
        QCOMPARE(changed.count(), 0);

        const QDateTime created = site->createdAt;
        // Empty strings are real values here: the phone number goes from "021" to "". This differs
        // from updateUser, where an empty password keeps the old one. The call leaves both dates
        // alone, so updatedAt is still invalid afterwards.
        await(bloc.updateSite(site, "Shop", "", "shop@x.com", "", "", 1, "A1", "", "", "Durban", "KZN", "4001", "ZA"));
        QCOMPARE(changed.count(), 1);
        QCOMPARE(site->phoneNumber, std::optional<QString>(""));
        QCOMPARE(site->email, std::optional<QString>("shop@x.com"));
        QCOMPARE(site->createdAt, created);
        QVERIFY(!site->updatedAt.isValid());

        // Unlike updateSite, changing the logo stamps updatedAt; createdAt must still be the value
        // taken earlier.
        await(bloc.updateSiteLogoImage("https://img/logo2.png", site));
        QCOMPARE(site->imagePath, std::optional<QString>("https://img/logo2.png"));
        QVERIFY(site->updatedAt.isValid());
        QCOMPARE(site->createdAt, created);

        // What the box holds after a reopen is what was saved.
        auto stored = f.box("siteBox")->valuesAs<Site>().front();
        QCOMPARE(stored->name, std::optional<QString>("Shop"));

        site->isSignedIn = true;
        await(bloc.logoutSite(site));
        QCOMPARE(site->isSignedIn, std::optional<bool>(false));
        // The count was 1 after updateSite, so the logo change and the sign-out together add a
        // single signal.
        QCOMPARE(changed.count(), 2);
    }

    void siteFormGoesInOrder()
    {
        OrgFixture f;
        SiteBloc bloc;
        // The ampersand tests that the name arrives whole and is not split as a field separator.
        // Fields left unset here, such as email, are still sent, as the text "null".
        auto site = std::make_shared<Site>(SiteFields {.guid = "s1",
            .cguid = "c1",
            .name = "Main & Co",
            .live = 1,
            .address1 = "1 Road",
            .lat = "-33.9",
            .phoneNumber = "021"});
        QVERIFY(await(bloc.insertSiteConveyan(site)));
        QCOMPARE(f.lastMethod("/sites"), QByteArray("POST"));
        QCOMPARE(f.lastKeys("/sites"),
            (QStringList {"guid", "cguid", "name", "phone_number", "email", "tax_number", "registration_number",
                "address1", "address2", "address3", "latitude", "longitude", "states", "zip", "country_code", "city",
                "live"}));
        QCOMPARE(f.lastValue("/sites", "name"), QString("Main & Co"));
        QCOMPARE(f.lastValue("/sites", "latitude"), QString("-33.9"));
        QCOMPARE(f.lastValue("/sites", "email"), QString("null"));
        QCOMPARE(f.lastValue("/sites", "live"), QString("1"));

        // The POST above has made "s1" known to the backend, so this PATCH can succeed without a
        // separate addRecord.
        QVERIFY(await(bloc.updateSiteConveyan(site)));
        QCOMPARE(f.lastMethod("/sites"), QByteArray("PATCH"));
        f.backend->setFault("/sites", DevBackend::statusFault(422));
        QVERIFY(!await(bloc.updateSiteConveyan(site)));
    }

    // Qt Test runs the body once for each row. The rule differs by service: deleting a site
    // succeeds on 200 but treats 204 as a failure, while deleting a user accepts 204. Code that
    // shares one status check between the two would break a row.
    void deleteOfSiteCountsOnly200_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("succeeded");
        QTest::newRow("site 200") << "/sites" << 200 << true;
        QTest::newRow("site 204") << "/sites" << 204 << false;
        QTest::newRow("user 204") << "/users" << 204 << true;
        QTest::newRow("user 404") << "/users" << 404 << false;
    }
    void deleteOfSiteCountsOnly200()
    {
        QFETCH(QString, path);
        QFETCH(int, status);
        QFETCH(bool, succeeded);
        OrgFixture f;
        SiteBloc sites;
        UserBloc users;
        OrgLogCapture log;
        // The fault answers the DELETE with the row's status, so the records need not exist on the
        // backend or in a box.
        f.backend->setFault(path, DevBackend::statusFault(status, "{\"message\":\"gone\"}"));
        const bool ok = path == "/sites"
            ? await(sites.deleteSiteConveyan(std::make_shared<Site>(SiteFields {.guid = "s1"})))
            : await(users.deleteUserConveyan(std::make_shared<User>(UserFields {.guid = "u1"})));
        QCOMPARE(ok, succeeded);
        QCOMPARE(f.lastMethod(path), QByteArray("DELETE"));
        QCOMPARE(f.lastKeys(path), QStringList {"guid"});
        // The log has to agree with the result: an error line appears when the delete failed, and
        // none when it succeeded.
        QCOMPARE(log.anyStartsWith("Error: "), !succeeded);
    }

    void newUserNeedsACurrentCompany()
    {
        OrgFixture f;
        UserBloc bloc;
        OrgLogCapture log;
        QVERIFY_THROWS_EXCEPTION(NoCurrentRecord, await(bloc.createAndRetreiveUser()));
        QVERIFY(log.anyStartsWith("Error creating user: "));
        QVERIFY(f.box("userBox")->isEmpty());

        // With a company signed in, the same call works and takes its cguid from that company.
        f.signInCompany("c1");
        auto user = await(bloc.createAndRetreiveUser());
        QCOMPARE(user->cguid, std::optional<QString>("c1"));
        QCOMPARE(user->live, std::optional<bool>(true));
        QVERIFY(!user->createdAt.isValid());
        // A new user starts with both upload marks off, since nothing has been sent yet.
        QVERIFY(!user->isUploaded && !user->isSynced && !user->technician);
        QCOMPARE(f.box("userBox")->length(), 1);
        QCOMPARE(f.analytics->events, QStringList {"user_created"});
    }

    // An empty password or pin means "leave as it is", and so does a pin that is not given. In the
    // "empty pin" row both secrets are empty, so "old-pass" and "1111" stay. A user therefore
    // cannot be left without a secret through this call.
    void updateUserKeepsEmptySecrets_data()
    {
        QTest::addColumn<QString>("password");
        QTest::addColumn<std::optional<QString>>("pin");
        QTest::addColumn<QString>("storedPassword");
        QTest::addColumn<QString>("storedPin");
        QTest::newRow("both given") << "new-pass" << std::optional<QString>("2222") << "new-pass"
                                    << "2222";
        QTest::newRow("empty password") << "" << std::optional<QString>("2222") << "old-pass"
                                        << "2222";
        QTest::newRow("no pin") << "new-pass" << std::optional<QString>() << "new-pass"
                                << "1111";
        QTest::newRow("empty pin") << "" << std::optional<QString>("") << "old-pass"
                                   << "1111";
    }
    void updateUserKeepsEmptySecrets()
    {
        QFETCH(QString, password);
        QFETCH(std::optional<QString>, pin);
        QFETCH(QString, storedPassword);
        QFETCH(QString, storedPin);
        OrgFixture f;
        UserBloc bloc;
        QSignalSpy changed(&bloc, &Bloc::changed);
        auto user = storedUser(f.box("userBox"));
        const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
        await(bloc.updateUser(user, "New", "Person", "new@example.com", password, false, pin));
        QCOMPARE(user->fname, std::optional<QString>("New"));
        QCOMPARE(user->live, std::optional<bool>(false));
        QCOMPARE(user->password.plain(), std::optional<QString>(storedPassword));
        QCOMPARE(user->pin.plain(), std::optional<QString>(storedPin));
        // This update stamps createdAt and leaves updatedAt invalid, the reverse of what
        // updateUserImage does to updatedAt.
        QVERIFY(user->createdAt >= before);
        QVERIFY(!user->updatedAt.isValid());
        // The change is not on the backend yet.
        QVERIFY(!user->isSynced);
        // One signal and one analytics event are expected per update, whatever the row does with
        // the secrets.
        QCOMPARE(changed.count(), 1);
        QCOMPARE(f.analytics->events, QStringList {"user_updated"});
    }

    void downloadedUserKeepsLocalMarks()
    {
        OrgFixture f;
        UserBloc bloc;
        auto user = storedUser(f.box("userBox"));
        // The two empty strings act differently here: an empty password keeps "old-pass", but an
        // empty pin clears the stored "1111". In updateUser both would be kept.
        await(bloc.updateUserFromDB(user, "Down", "Loaded", "d@example.com", "", "", false));
        QCOMPARE(user->fname, std::optional<QString>("Down"));
        QCOMPARE(user->email, std::optional<QString>("d@example.com"));
        QCOMPARE(user->password.plain(), std::optional<QString>("old-pass"));
        QVERIFY(user->pin.isEmpty());
        QCOMPARE(user->live, std::optional<bool>(false));
        QVERIFY(user->createdAt.isValid());
        QVERIFY(user->technician);
        QCOMPARE(user->isSignedIn, std::optional<bool>(true));
        QCOMPARE(user->imagePath, std::optional<QString>("https://img/u1.png"));
        QCOMPARE(user->cguid, std::optional<QString>("c1"));
        // The data came from the backend, so there is nothing to send back: both marks stay set,
        // whereas updateUser clears isSynced.
        QVERIFY(user->isUploaded && user->isSynced);

        // And so does the record on disk.
        auto stored = f.box("userBox")->valuesAs<User>().front();
        QVERIFY(stored->technician);
        QCOMPARE(stored->isSignedIn, std::optional<bool>(true));

        await(bloc.updateUserImage("https://img/new.png", user));
        QCOMPARE(user->imagePath, std::optional<QString>("https://img/new.png"));
        QVERIFY(user->updatedAt.isValid());

        await(bloc.logoutUser(user));
        QCOMPARE(user->isSignedIn, std::optional<bool>(false));
    }

    void userFormCarriesSecretsButTheLogDoesNot()
    {
        OrgFixture f;
        UserBloc bloc;
        OrgLogCapture log;
        // Secrets travel when they were set on this till (typed in an editor), not because the
        // record holds them.
        auto user = std::make_shared<User>(UserFields {.guid = "u9",
            .cguid = "c1",
            .fname = "Ann",
            .sname = "Lee",
            .email = "ann@example.com",
            .password = SecretText("stored-pw"),
            .pin = SecretText("1111")});
        // Creating the record with secrets in it does not count as typing them, so the form that
        // follows has neither "password" nor "login_pin".
        await(bloc.createUser(user));
        // (The backend does not know the user yet, so this PATCH is refused; what it carried counts.)
        await(bloc.updateUserConveyan(user));
        QCOMPARE(f.lastKeys("/users"), (QStringList {"guid", "cguid", "fname", "sname", "email", "live"}));
        // Passing the secrets through updateUser marks them as set on this till, and the next form
        // carries both. The false passed for live is what arrives as "0" below.
        await(bloc.updateUser(user, "Ann", "Lee", "ann@example.com", "s3cret-pw", false, QString("4321")));
        QVERIFY(await(bloc.insertUserConveyan(user)));
        QCOMPARE(f.lastMethod("/users"), QByteArray("POST"));
        QCOMPARE(f.lastKeys("/users"),
            (QStringList {"guid", "cguid", "fname", "sname", "email", "password", "login_pin", "live"}));
        QCOMPARE(f.lastValue("/users", "password"), QString("s3cret-pw"));
        QCOMPARE(f.lastValue("/users", "login_pin"), QString("4321"));
        // An empty `live` goes as "0".
        QCOMPARE(f.lastValue("/users", "live"), QString("0"));
        QVERIFY(user->isUploaded && user->isSynced);
        // The capture has been running since before the first call, so these checks cover the edit
        // as well as the send.
        QVERIFY(!log.anyContains("s3cret-pw"));
        QVERIFY(!log.anyContains("4321"));

        // A user without a password sends none rather than the text "null".
        auto noSecrets = std::make_shared<User>(UserFields {.guid = "u10", .live = true});
        QVERIFY(await(bloc.insertUserConveyan(noSecrets)));
        QCOMPARE(f.lastKeys("/users"), (QStringList {"guid", "cguid", "fname", "sname", "email", "live"}));
        QCOMPARE(f.lastValue("/users", "live"), QString("1"));
    }

    void failedUserWritesWaitForTheResend()
    {
        OrgFixture f;
        UserBloc bloc;
        auto fresh = std::make_shared<User>(UserFields {.guid = "u1", .cguid = "c1", .live = true});
        f.box("userBox")->add(fresh);
        auto known = storedUser(f.box("userBox"));
        // storedUser gives the same guid as the fresh user, so it is changed to "u2" and saved to
        // keep the two records apart.
        known->guid = "u2";
        known->save();

        f.backend->setFault("/users", DevBackend::statusFault(500));
        QVERIFY(!await(bloc.insertUserConveyan(fresh)));
        // With both marks off, the resend must POST this user, because the backend has not
        // accepted it yet.
        QVERIFY(!fresh->isUploaded && !fresh->isSynced);
        await(bloc.updateUser(known, "Changed", "Name", "c@example.com", "", true));
        QVERIFY(!await(bloc.updateUserConveyan(known)));
        // This user was uploaded before, so only isSynced is off and the resend must use PATCH. A
        // failed update must not clear isUploaded, or the user would be posted a second time.
        QVERIFY(known->isUploaded && !known->isSynced);

        f.backend->clearFaults();
        // Dropping the recorded requests makes the count below cover the resend alone. "u2" is
        // then registered so that its PATCH is accepted.
        f.backend->clearRequests();
        f.backend->addRecord("/users", boost::json::object {{"guid", "u2"}});
        // The result is the number of users sent, 2 here. Both end up synced, so a second call
        // finds nothing pending and returns 0.
        QCOMPARE(await(bloc.resendPendingUsers()), 2);
        const auto sent = f.backend->requestsTo("/users");
        QCOMPARE(sent.size(), 2);
        QCOMPARE(sent[0].request.method, QByteArray("POST"));
        QCOMPARE(sent[1].request.method, QByteArray("PATCH"));
        QVERIFY(fresh->isSynced && known->isSynced);
        QCOMPARE(await(bloc.resendPendingUsers()), 0);
    }

    void supportLoginIsShared()
    {
        OrgFixture f;
        UserBloc bloc;
        auto context = std::make_shared<DetachedScreenContext>();
        // Nobody is signed in yet, so there is no cguid to send. The single toast counted after
        // the successful call shows that this attempt displayed none.
        QVERIFY_THROWS_EXCEPTION(NoCurrentRecord, await(bloc.shareSupportLoginConveyan(context)));

        // The stored user is signed in with cguid "c1", which becomes the one field of the form.
        storedUser(f.box("userBox"));
        QVERIFY(await(bloc.shareSupportLoginConveyan(context)));
        QCOMPARE(f.lastMethod("/support_login"), QByteArray("POST"));
        QCOMPARE(f.lastKeys("/support_login"), QStringList {"cguid"});
        QCOMPARE(f.lastValue("/support_login", "cguid"), QString("c1"));
        QCOMPARE(context->toasts().size(), size_t(1));
        QCOMPARE(context->toasts()[0].title, QString("Temporary Access Shared Successfully"));
        QCOMPARE(
            context->toasts()[0].message, QString("Sign-in details have been securely shared with Tuvane Support."));
        QCOMPARE(context->toasts()[0].kind, ScreenToastKind::success);

        // Starting the capture here ties the error line to the failing call and not to the earlier
        // ones.
        OrgLogCapture log;
        f.backend->setFault("/support_login", DevBackend::statusFault(500));
        QVERIFY(!await(bloc.shareSupportLoginConveyan(context)));
        // The count is still 1: a failed share is logged and returned as false, without a toast
        // from this method.
        QCOMPARE(context->toasts().size(), size_t(1));
        QVERIFY(log.anyStartsWith("Error: "));
    }
};

QTEST_GUILESS_MAIN(TestOrgPeople)
#include "test_org_people.moc"
