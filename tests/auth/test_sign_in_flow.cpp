/*
 * Drives the sign-in flow from request to end state against a local backend, and checks what the
 * user sees and what the till stores. Most sign-in tests build an Env, seed the backend or fix its
 * next answer, run the flow to its end, then look at the toasts, events, service calls and boxes.
 * Others call the wipe of stored data, the choice of startup route, sign-up and password reset
 * directly. Tests that vary only in input and expected result take their rows from the matching
 * _data function.
 */
#include "auth_fixture.h"
#include "blocs/tax_type_bloc.h"
#include "flows/auth/account_requests.h"
#include "flows/auth/auth_messages.h"
#include "flows/auth/pin_backoff.h"
#include "flows/auth/sign_in_activity.h"
#include "flows/auth/stored_data_wipe.h"
#include "models/general_setting.h"
#include "models/product.h"
#include "models/tax_type.h"
#include "support/backend_fixture.h"

#include <QDir>
#include <QProcess>
#include <QSslKey>
#include <QSslServer>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>
#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

namespace json = boost::json;

namespace {

// Every line any category writes while it lives.
class AllLogs : public LogCapture
{
public:
    AllLogs()
        : LogCapture(QList<const char*> {})
    { }
};

QByteArray bytes(const json::value& value)
{
    return QByteArray::fromStdString(json::serialize(value));
}

// An onBoarded of 0 makes the flow route to onboarding; the default of 1 lets it carry on to the
// sites.
json::object company(const char* guid, int onBoarded = 1)
{
    return json::object {{"guid", guid}, {"name", std::string("Co ") + guid}, {"live", 1}, {"OnBoarded", onBoarded}};
}

// The owning company is fixed to c1, so answers built with this need a company c1 if the site is
// to belong to one of them.
json::object site(const char* guid)
{
    return json::object {{"guid", guid}, {"cguid", "c1"}, {"name", std::string("Site ") + guid}, {"live", 1}};
}

// Builds the body of a successful /authenticate answer. Missing sites are written as an explicit
// JSON null, which is a different case from an empty array: null leads to onboarding, while an
// empty array ends in the noSite toast. Without a user the key is left out altogether rather than
// set to null.
json::object answerWith(
    json::array companies, std::optional<json::array> sites, bool withUser = true, const char* userGuid = "u1")
{
    json::object answer;
    answer["company"] = json::object {{"companies", std::move(companies)}};
    if (withUser)
        answer["user"] = json::object {{"guid", userGuid}, {"cguid", "c1"}, {"fname", "Ann"}, {"live", 1}};
    json::object siteList;
    if (sites)
        siteList["sites"] = std::move(*sites);
    else
        siteList["sites"] = nullptr;
    answer["sites"] = std::move(siteList);
    return answer;
}

} // namespace

// Qt Test runs the private slots as tests, in the order they are declared, and calls a slot named
// with _data first to fill the table of its namesake. Helpers such as Env therefore sit in the
// plain private section, where they are not taken for tests.
class TestSignInFlow : public QObject
{
    Q_OBJECT

private:
    // One till with its own backend and doubles, built afresh for each test or table row, so no
    // records or recorded calls carry over. The members are destroyed in reverse order, so the
    // store outlives the backend and the doubles.
    struct Env
    {
        TillStore till;
        BackendFixture backend;
        std::shared_ptr<FakeHost> host = std::make_shared<FakeHost>();
        std::shared_ptr<FakeServices> services = std::make_shared<FakeServices>();
        PinBackoff backoff;
        // The run shares ownership of the doubles but only points at backoff, so the Env must
        // outlive the flow. Because each run points at the same object, PIN failures add up over
        // several sign-ins in one Env.
        SignInFlow::Run run() { return {host, services, &backoff}; }
        // Waits until the flow has finished, so the checks that follow see its end state.
        void signIn(SignInInputs inputs) { awaitTask(SignInFlow::signIn(run(), std::move(inputs))); }
        // Fixes the answer of /authenticate to status 200 with this body. The backend's accounts
        // play no part, so the email and password are arbitrary.
        void answer(const json::object& body)
        {
            backend->setFault(QStringLiteral("/authenticate"), DevBackend::statusFault(200, bytes(body)));
            signIn({"a@b.test", "pw", {}});
        }
    };

private slots:
    void refusedSignInShowsTheTableToast_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("message");
        const QString retry = "Please check your email and password, and try again.";
        QTest::newRow("no username") << 400 << QByteArray("username Not Provided") << "An error occurred."
                                     << "No email provided, please try again.";
        QTest::newRow("no password") << 400 << QByteArray("password Not Provided") << "An error occurred."
                                     << "No password provided, please try again.";
        // The trailing space is deliberate: the body must match the known text exactly, and
        // anything else gets the general 400 toast. The next row shows that the same words wrapped
        // in JSON do not match either.
        QTest::newRow("400 other") << 400 << QByteArray("username Not Provided ") << "Bad request." << retry;
        QTest::newRow("400 json") << 400 << QByteArray(R"({"error":"username Not Provided"})") << "Bad request."
                                  << retry;
        QTest::newRow("403") << 403 << QByteArray("nope") << "Invalid credentials." << retry;
        // With status 429 the server's own words reach the user. A reason with code 7 becomes
        // "Slow down (7)", and a null code drops the brackets.
        QTest::newRow("429 reason and code")
            << 429 << QByteArray(R"({"reason":"Slow down","reason_code":7})") << "An error occurred."
            << "Slow down (7)";
        QTest::newRow("429 reason") << 429 << QByteArray(R"({"reason":"Slow down","reason_code":null})")
                                    << "An error occurred."
                                    << "Slow down";
        QTest::newRow("429 error") << 429 << QByteArray(R"({"error":"Too many"})") << "An error occurred."
                                   << "Too many";
        // A null error holds no text to show, so the message falls back to the raw body, just as
        // it does for a body that is not JSON.
        QTest::newRow("429 null error") << 429 << QByteArray(R"({"error":null})") << "An error occurred."
                                        << R"({"error":null})";
        QTest::newRow("429 text") << 429 << QByteArray("Try later") << "An error occurred."
                                  << "Try later";
        QTest::newRow("500") << 500 << QByteArray("boom") << "An error occurred."
                             << "Sign in failed. Please check your credentials and try again.";
    }
    void refusedSignInShowsTheTableToast()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, title);
        QFETCH(QString, message);
        Env env;
        env.backend->setFault("/authenticate", DevBackend::statusFault(status, body));
        env.signIn({"a@b.test", "secret-pw", {}});
        QCOMPARE(env.host->toasts.size(), 1);
        QCOMPARE(env.host->toasts[0].first, title);
        QCOMPARE(env.host->toasts[0].second, message);
        // Busy goes on once and off once; a flow that forgot to switch it off would leave the
        // screen blocked after a refusal.
        QCOMPARE(env.host->busyChanges, (QList<bool> {true, false}));
        // A refusal must leave no trace in the store.
        QVERIFY(env.till.box("companyBox").isEmpty());
        QVERIFY(env.till.box("userBox").isEmpty());
    }

    // Same scheme as the sign-in table but with texts about the code. The reason code is text
    // here, "R1", where the sign-in table has the number 7; both end up in brackets after the
    // reason.
    void refusedVerificationShowsTheTableToast_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("message");
        QTest::newRow("missing") << 400 << QByteArray("Missing mfa_guid or mfa_code parameter") << "An error occurred."
                                 << "No verification code provided, please try again.";
        QTest::newRow("400 other") << 400 << QByteArray("x") << "Bad request."
                                   << "Please enter a verification code, and try again.";
        QTest::newRow("403") << 403 << QByteArray("x") << "Invalid credentials."
                             << "Please check your verification code, and try again.";
        QTest::newRow("429") << 429 << QByteArray(R"({"reason":"Wait","reason_code":"R1"})") << "An error occurred."
                             << "Wait (R1)";
        QTest::newRow("429 text") << 429 << QByteArray("plain") << "An error occurred."
                                  << "plain";
        QTest::newRow("502") << 502 << QByteArray("x") << "An error occurred."
                             << "MFA verification failed. Please try again.";
    }
    void refusedVerificationShowsTheTableToast()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, title);
        QFETCH(QString, message);
        Env env;
        env.backend->setFault("/mfalogin", DevBackend::statusFault(status, body));
        // Called directly, without a sign-in before it: the fixed answer makes both the code and
        // the guid arbitrary.
        awaitTask(SignInFlow::verifySecondFactor(env.run(), "123456", "g-1"));
        QCOMPARE(env.host->toasts.size(), 1);
        QCOMPARE(env.host->toasts[0], qMakePair(title, message));
        QVERIFY(!env.host->busy);
    }

    // The password contains an ampersand, an equals sign and a space, which would split or change
    // the query if they were not encoded. Reading it back whole on the server side proves the
    // encoding.
    void requestCarriesCredentialsInTheQueryOnly()
    {
        Env env;
        // Capturing starts before the sign-in, since lines written earlier would not be seen.
        AllLogs logs;
        env.signIn({"owner@demo.test", "p&ss=w rd", "4321"}); // PIN typed, but no users stored
        const auto request = env.backend.last("/authenticate").request;
        QCOMPARE(request.method, QByteArray("POST"));
        QCOMPARE(request.queryValue("username"), QString("owner@demo.test"));
        QCOMPARE(request.queryValue("password"), QString("p&ss=w rd"));
        QVERIFY(request.body.isEmpty());
        QCOMPARE(request.header("Content-Type"), QByteArray("application/json; charset=UTF-8"));
        QVERIFY(env.backend->requestsTo("/pin-login").isEmpty());
        QVERIFY(logs.contains("Auth Status: 403, Method: Email/Password"));
        // The password is looked for both as typed and percent-encoded, where "ss=w" turns into
        // "ss%3Dw", because logging the request URL would give away the second form.
        QVERIFY(!logs.joined().contains("p&ss"));
        QVERIFY(!logs.joined().contains("ss%3Dw"));
    }

    // With a company and a user on the till, a typed PIN takes precedence over the email and
    // password, and the stored company's guid goes along so the server knows whose PIN it is.
    void storedCompanyAndUserSendThePin()
    {
        Env env;
        env.till.addCompany("demo-company-0001");
        env.till.addUser("demo-user-cashier");
        env.till.addSite("demo-site-0001");
        env.backend->seedDemo();
        AllLogs logs;
        env.signIn({"ignored@x.test", "ignored", "1234"});
        const auto request = env.backend.last("/pin-login").request;
        QCOMPARE(request.queryValue("pin"), QString("1234"));
        QCOMPARE(request.queryValue("cguid"), QString("demo-company-0001"));
        // The email route must not be tried as well, neither before nor after the PIN.
        QVERIFY(env.backend->requestsTo("/authenticate").isEmpty());
        QVERIFY(logs.contains("Auth Status: 200, Method: PIN"));
        QVERIFY(!logs.joined().contains("1234"));
        QVERIFY(env.till.box("userBox").valuesAs<User>()[0]->isSignedIn.value_or(false));
    }

    // A server whose certificate the till refuses: sign-in says what was refused and why, never
    // that the network is down. The certificates are made here with openssl, signed by nobody the
    // till trusts.
    void aRefusedCertificateIsSaidOnSignIn_data()
    {
        // All three certificates are self-signed, so the expired one and the misnamed one are
        // untrusted too. Their rows expect the more specific reason, which means that expiry and a
        // wrong name must win over the missing authority.
        QTest::addColumn<QString>("subject");
        QTest::addColumn<QString>("host");
        QTest::addColumn<bool>("expired");
        QTest::addColumn<QString>("reason");
        QTest::newRow("expired") << "localhost"
                                 << "localhost" << true << "it has expired, or this till's date and time are wrong";
        QTest::newRow("wrong name") << "elsewhere.example"
                                    << "localhost" << false << "it was made out to another name than the server's";
        QTest::newRow("not trusted") << "localhost"
                                     << "localhost" << false << "it is not signed by an authority this till trusts";
    }

    void aRefusedCertificateIsSaidOnSignIn()
    {
        QFETCH(QString, subject);
        QFETCH(QString, host);
        QFETCH(bool, expired);
        QFETCH(QString, reason);
        const QString openssl = QStandardPaths::findExecutable(QStringLiteral("openssl"));
        // Without the tool there is nothing to present, so the row is skipped instead of failing.
        if (openssl.isEmpty())
            QSKIP("openssl is not installed: no certificate to refuse");
        QTemporaryDir dir;
        const QString key = dir.filePath(QStringLiteral("key.pem"));
        const QString cert = dir.filePath(QStringLiteral("cert.pem"));
        QProcess make;
        // Asks for a self-signed certificate and an unencrypted key, which QSslKey can then read
        // without a passphrase. The name goes into the subject and the alternative name alike, so
        // that a name mismatch comes from the table row alone.
        QStringList arguments {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
            QStringLiteral("rsa:2048"), QStringLiteral("-nodes"), QStringLiteral("-keyout"), key,
            QStringLiteral("-out"), cert, QStringLiteral("-subj"), QStringLiteral("/CN=") + subject,
            QStringLiteral("-addext"), QStringLiteral("subjectAltName=DNS:") + subject};
        // Both ends of the validity lie in the past, so the certificate is expired whatever the
        // day of the run.
        if (expired)
            arguments << QStringLiteral("-not_before") << QStringLiteral("20200101000000Z")
                      << QStringLiteral("-not_after") << QStringLiteral("20200201000000Z");
        else
            arguments << QStringLiteral("-days") << QStringLiteral("30");
        make.start(openssl, arguments);
        QVERIFY(make.waitForFinished(60'000));
        // Not every openssl accepts explicit dates, so only the expired row may be skipped on
        // failure. In the other rows a failed call is an error, caught by the next comparison.
        if (make.exitCode() != 0 && expired)
            QSKIP(qPrintable(QStringLiteral("this openssl makes no certificate with given dates: ")
                + QString::fromLocal8Bit(make.readAllStandardError())));
        QCOMPARE(make.exitCode(), 0);
        QFile keyFile(key);
        QFile certFile(cert);
        QVERIFY(keyFile.open(QIODevice::ReadOnly) && certFile.open(QIODevice::ReadOnly));
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.setPrivateKey(QSslKey(keyFile.readAll(), QSsl::Rsa));
        tls.setLocalCertificate(QSslCertificate(certFile.readAll()));
        QSslServer server;
        server.setSslConfiguration(tls);
        // Port 0 lets the system pick a free port, which is read back below to build the address.
        QVERIFY(server.listen(QHostAddress::LocalHost, 0));

        Env env;
        // Points the till at the TLS server for this one sign-in. The variable is put back
        // straight afterwards, before any check, because a failing QCOMPARE leaves the function at
        // once and later code would still be aimed at this server.
        qputenv("TUVANE_BACKEND_URL", QStringLiteral("https://%1:%2").arg(host).arg(server.serverPort()).toUtf8());
        AllLogs logs;
        env.signIn({"a@b.test", "hunter22", {}});
        qputenv("TUVANE_BACKEND_URL", env.backend->baseUrl().toUtf8());
        QCOMPARE(env.host->toasts.size(), 1);
        QCOMPARE(env.host->toasts[0].second, AuthTexts::certificateRefused(reason));
        // Spelled out although the comparison above fixes the text: a refused certificate must not
        // read like a network that is down.
        QVERIFY(env.host->toasts[0].second != AuthTexts::noConnection);
        QVERIFY(!logs.joined().contains("hunter22"));
        // Nothing went to the stand-in either.
        QVERIFY(env.backend->requestsTo("/authenticate").isEmpty());
    }

    // The server drops the connection without answering, so there is no status to look up and the
    // flow has to end through its error path: one toast, busy switched off, and a log line that
    // leaves out the password.
    void networkFailureEndsWithAToastAndNoSecretInTheLog()
    {
        Env env;
        env.backend->setFault("/authenticate", DevBackend::fault(DevBackend::FaultKind::dropConnection));
        AllLogs logs;
        env.signIn({"a@b.test", "hunter22", {}});
        QCOMPARE(env.host->toasts.size(), 1);
        QCOMPARE(env.host->toasts[0].second, AuthTexts::noConnection);
        QVERIFY(!env.host->busy);
        QVERIFY(!logs.joined().contains("hunter22"));
        QVERIFY(logs.joined().contains("Sign-in request failed"));
    }

    // The demo owner has one company and two sites. The company needs no choice and is signed in
    // at once, while the sites stay signed out until the user picks one.
    void emptyTillSignsInTheDemoOwnerUpToTheSitePicker()
    {
        Env env;
        env.backend->seedDemo();
        env.signIn({"owner@demo.test", "demo1234", {}});
        QCOMPARE(env.till.box("companyBox").length(), 1);
        QCOMPARE(env.till.box("userBox").length(), 1);
        QCOMPARE(env.till.box("siteBox").length(), 2);
        auto user = env.till.box("userBox").valuesAs<User>()[0];
        QVERIFY(user->isSignedIn.value_or(false));
        QVERIFY(!user->technician);
        QVERIFY(env.till.box("companyBox").valuesAs<Company>()[0]->isSignedIn.value_or(false));
        for (const auto& s : env.till.box("siteBox").valuesAs<Site>()) {
            QVERIFY(!s->isSignedIn.value_or(false));
            QVERIFY(s->createdAt.isValid());
        }
        QCOMPARE(env.host->events, QStringList {"sitePicker"});
        // Nothing is downloaded yet, as that depends on which site is picked.
        QVERIFY(env.services->calls.isEmpty());
    }

    // With several companies the user is signed in but no company is, and the company picker opens
    // before any question of sites, even though the answer lists a single one.
    void threeCompaniesOpenTheCompanyPicker()
    {
        Env env;
        env.answer(answerWith(json::array {company("c3"), company("c1"), company("c2")}, json::array {site("s1")}));
        const auto companies = env.till.box("companyBox").valuesAs<Company>();
        QCOMPARE(companies.size(), size_t(3));
        // The box keeps the order of the answer, c3, c1, c2, and does not sort by guid.
        QCOMPARE(*companies[0]->guid, QString("c3"));
        QCOMPARE(*companies[2]->guid, QString("c2"));
        for (const auto& c : companies)
            QVERIFY(!c->isSignedIn.value_or(false));
        QVERIFY(env.till.box("userBox").valuesAs<User>()[0]->isSignedIn.value_or(false));
        QCOMPARE(env.host->events, QStringList {"companyPicker"});
        QVERIFY(env.services->calls.isEmpty());
    }

    // With one company and one site there is nothing to choose, so the site is signed in, the
    // downloads run and the loading page opens. The checksums come first and the user's own
    // permissions last; comparing the whole list pins that order.
    void oneCompanyOneSiteDownloadsThenLoads()
    {
        Env env;
        env.answer(answerWith(json::array {company("c1")}, json::array {site("s1")}));
        QVERIFY(env.till.box("siteBox").valuesAs<Site>()[0]->isSignedIn.value_or(false));
        QCOMPARE(env.services->calls,
            (QStringList {"companyCheckSum", "siteCheckSum", "roles", "permissions", "userPermissions:u1"}));
        QCOMPARE(env.host->events, QStringList {"route:/loading"});
    }

    // The stored checksum already covers the company, so that download is left out. It names no
    // site, so the site checksum is still fetched before the roles and permissions.
    void checksumWithoutSiteIsFetchedAgain()
    {
        Env env;
        env.till.addCheckSum(std::nullopt);
        env.answer(answerWith(json::array {company("c1")}, json::array {site("s1")}));
        QCOMPARE(env.services->calls, (QStringList {"siteCheckSum", "roles", "permissions", "userPermissions:u1"}));
    }

    // Three ways to reach onboarding, which differ in what is stored by then. Without a user the
    // listed site is not stored either; with null sites the user is kept; with a company not yet
    // onboarded both are kept. The company is stored in each case.
    void onboardingRoutes_data()
    {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<int>("storedSites");
        QTest::addColumn<int>("storedUsers");
        QTest::newRow("no user") << bytes(answerWith(json::array {company("c1")}, json::array {site("s1")}, false)) << 0
                                 << 0;
        QTest::newRow("sites null") << bytes(answerWith(json::array {company("c1")}, std::nullopt)) << 0 << 1;
        QTest::newRow("not onboarded") << bytes(answerWith(json::array {company("c1", 0)}, json::array {site("s1")}))
                                       << 1 << 1;
    }
    void onboardingRoutes()
    {
        QFETCH(QByteArray, answer);
        QFETCH(int, storedSites);
        QFETCH(int, storedUsers);
        Env env;
        env.backend->setFault("/authenticate", DevBackend::statusFault(200, answer));
        env.signIn({"a@b.test", "pw", {}});
        QCOMPARE(env.host->events, QStringList {"route:/onboarding"});
        QCOMPARE(env.till.box("companyBox").length(), 1);
        QCOMPARE(env.till.box("siteBox").length(), storedSites);
        QCOMPARE(env.till.box("userBox").length(), storedUsers);
    }

    // Kind 0 opens the setup modal with its provisioning URL, kind 1 asks for a code, and kind 2
    // opens nothing. An empty event in the table stands for an empty event list.
    void secondFactorOpensItsModal_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("event");
        QTest::newRow("enrol") << 0 << "mfaSetup:g-7|otpauth://totp/T:a?secret=ABC";
        QTest::newRow("verify") << 1 << "mfa:g-7";
        QTest::newRow("other") << 2 << "";
    }
    void secondFactorOpensItsModal()
    {
        QFETCH(int, kind);
        QFETCH(QString, event);
        Env env;
        // The answer carries a complete company, user and site next to the second-factor part, so
        // the empty company box below proves that they are held back until the factor is verified.
        json::object answer = answerWith(json::array {company("c1")}, json::array {site("s1")});
        answer["mfa"] = json::object {{"mfa",
            json::array {json::object {
                {"mfa_guid", "g-7"}, {"provisioning_url", "otpauth://totp/T:a?secret=ABC"}, {"mfa", kind}}}}};
        env.answer(answer);
        QCOMPARE(env.host->events, event.isEmpty() ? QStringList {} : QStringList {event});
        QVERIFY(env.host->toasts.isEmpty());
        QVERIFY(!env.host->busy);
        // Storing anything here would let the till count as set up before the second step is done.
        QVERIFY(env.till.box("companyBox").isEmpty());
    }

    // Plays the whole second factor: the password step yields a guid, a code is computed from the
    // shared demo secret, and the verification ends where a plain sign-in would, at the site
    // picker.
    void verifiedSecondFactorSignsInWithoutTechnician()
    {
        Env env;
        env.backend->seedDemo();
        env.signIn({"manager@demo.test", "demo1234", {}});
        QCOMPARE(env.host->events.size(), 1);
        QVERIFY(env.host->events[0].startsWith("mfa:"));
        // The event reads "mfa:" followed by the guid, so dropping four characters leaves the
        // guid.
        const QString guid = env.host->events[0].mid(4);
        env.host->events.clear();
        // The code depends on the time, so it is computed right before it is sent, on the same
        // clock the backend runs on.
        const QString code = DevBackend::totpCode(DevBackend::demoTotpSecret(), QDateTime::currentSecsSinceEpoch());
        awaitTask(SignInFlow::verifySecondFactor(env.run(), code, guid));
        // The connection check comes before the other service calls, in its loading mode.
        QCOMPARE(env.services->calls.value(0), QString("health:loading"));
        const auto request = env.backend.last("/mfalogin").request;
        QCOMPARE(request.queryValue("mfa_code"), code);
        QCOMPARE(request.queryValue("mfa_guid"), guid);
        QVERIFY(request.body.isEmpty());
        QCOMPARE(env.host->events, QStringList {"sitePicker"});
        auto user = env.till.box("userBox").valuesAs<User>()[0];
        QVERIFY(user->isSignedIn.value_or(false));
        QVERIFY(!user->technician);
    }

    // The flag follows the number in the answer: 1 and 1.0 both count, although the parser yields
    // an integer for one and a floating-point value for the other. The text "1" does not count,
    // and neither does a missing key.
    void technicianComesFromTheAnswerOnly_data()
    {
        QTest::addColumn<QByteArray>("technicians");
        QTest::addColumn<bool>("expected");
        QTest::newRow("1") << QByteArray("1") << true;
        QTest::newRow("1.0") << QByteArray("1.0") << true;
        QTest::newRow("0") << QByteArray("0") << false;
        QTest::newRow("absent") << QByteArray() << false;
        QTest::newRow("text 1") << QByteArray("\"1\"") << false;
    }
    void technicianComesFromTheAnswerOnly()
    {
        QFETCH(QByteArray, technicians);
        QFETCH(bool, expected);
        Env env;
        json::object answer = answerWith(json::array {company("c1")}, json::array {site("s1")});
        // An empty cell stands for an answer without the key; it is not parsed, since empty text
        // is not valid JSON.
        if (!technicians.isEmpty())
            answer["technicians"] = json::parse(technicians.toStdString());
        env.answer(answer);
        QCOMPARE(env.till.box("userBox").valuesAs<User>()[0]->technician, expected);
    }

    // A till may still hold a signed-in user and site from before. Signing in as u1 must clear
    // both, or two users would count as signed in at the same time.
    void staleSignedInRecordsAreCleared()
    {
        Env env;
        env.till.addCompany("c1");
        auto stale = env.till.addUser("u0", true);
        // The old user is saved as a technician too, so the stale record differs from a new one in
        // more than the signed-in flag.
        stale->technician = true;
        stale->save();
        env.till.addUser("u1");
        auto oldSite = env.till.addSite("s0", true);
        env.till.addSite("s1");
        env.answer(answerWith(json::array {company("c1")}, json::array {site("s1")}));
        QVERIFY(!stale->isSignedIn.value_or(false));
        QVERIFY(!oldSite->isSignedIn.value_or(false));
        const auto users = env.till.box("userBox").valuesAs<User>();
        // Boxes keep insertion order, so index 1 is u1, added after u0.
        QVERIFY(users[1]->isSignedIn.value_or(false));
        // The answer lists one site, as in oneCompanyOneSiteDownloadsThenLoads, but the till
        // already holds two, and here the picker opens instead of the loading page.
        QCOMPARE(env.host->events, QStringList {"sitePicker"});
    }

    // Each of these arrives with status 200, so it is the content that must be caught. A JSON
    // array parses but is no object, so it counts as unreadable; a company given as the number 1
    // is skipped, which leaves no company.
    void unusableAnswersEndWithAToast_data()
    {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<bool>("userStored");
        QTest::addColumn<QString>("message");
        QTest::newRow("not json") << QByteArray("<html>") << false << AuthTexts::unreadableAnswer;
        QTest::newRow("json array") << QByteArray("[1]") << false << AuthTexts::unreadableAnswer;
        QTest::newRow("no companies") << bytes(answerWith(json::array {}, json::array {site("s1")})) << false
                                      << AuthTexts::noCompany;
        QTest::newRow("no sites") << bytes(answerWith(json::array {company("c1")}, json::array {})) << false
                                  << AuthTexts::noSite;
        QTest::newRow("user not on till")
            << bytes(answerWith(json::array {company("c1")}, json::array {site("s1")}, true, "u-new")) << true
            << AuthTexts::userNotOnTill;
        QTest::newRow("company not object")
            << bytes(json::object {{"company", json::object {{"companies", json::array {1}}}}}) << false
            << AuthTexts::noCompany;
    }
    void unusableAnswersEndWithAToast()
    {
        QFETCH(QByteArray, answer);
        QFETCH(bool, userStored);
        QFETCH(QString, message);
        Env env;
        // Fills the till with the same company and site but with user u1, so the u-new of the
        // answer is the one thing that does not fit.
        if (userStored) {
            env.till.addCompany("c1");
            env.till.addUser("u1");
            env.till.addSite("s1");
        }
        env.backend->setFault("/authenticate", DevBackend::statusFault(200, answer));
        env.signIn({"a@b.test", "pw", {}});
        QCOMPARE(env.host->toasts.size(), 1);
        QCOMPARE(env.host->toasts[0].second, message);
        QVERIFY(!env.host->busy);
        // Whatever else was noted, no page may be opened after an unusable answer.
        QVERIFY(env.host->events.filter("route:").isEmpty());
    }

    // The stored company differs from the one the server answers with. The first half checks that
    // asking changes nothing; the second plays the user's consent and follows the upload, the
    // backup, the wipe and the repeated sign-in.
    void companyMismatchWipesAfterUploadAndBackupThenSignsInAgain()
    {
        Env env;
        env.till.addCompany("old-company");
        env.till.addUser("u-old", true);
        env.till.addSite("s-old", true);
        env.till.box("productBox").add(std::make_shared<Product>(ProductFields {.guid = "p1", .name = "Tea"}));
        env.till.box("generalSettingBox").add(std::make_shared<GeneralSetting>());
        env.backend->seedDemo();
        env.signIn({"owner@demo.test", "demo1234", {}});
        QCOMPARE(env.host->events, QStringList {"mismatch"});
        // Until the user agrees, the old company and its signed-in user must remain untouched.
        QCOMPARE(env.till.box("companyBox").length(), 1);
        QVERIFY(env.till.box("userBox").valuesAs<User>()[0]->isSignedIn.value_or(false));

        env.host->events.clear();
        // The callback returns nothing to wait on, so the next line polls until the repeated
        // sign-in has reached the picker; checking at once would be too early.
        env.host->mismatchAction();
        QTRY_COMPARE(env.host->events, QStringList {"sitePicker"});
        // The upload pass ran while the products were still there.
        QCOMPARE(env.services->calls.value(0), QString("upload:1"));
        // One request from the first sign-in and one from the repeat after the wipe.
        QCOMPARE(env.backend->requestsTo("/authenticate").size(), 2);
        QCOMPARE(*env.till.box("companyBox").valuesAs<Company>()[0]->guid, QString("demo-company-0001"));
        QVERIFY(env.till.box("productBox").isEmpty());
        // General settings belong to the till rather than the company and survive the change.
        QCOMPARE(env.till.box("generalSettingBox").length(), 1);
        const QStringList backups = QDir(env.till.folder() + "/recovery").entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        QCOMPARE(backups.size(), 1);
        QVERIFY(backups[0].endsWith("-wipe"));
        // A filled product file proves that the backup was taken before the boxes were emptied.
        QVERIFY(QFileInfo(env.till.folder() + "/recovery/" + backups[0] + "/productbox.box").size() > 0);
        QVERIFY(QFileInfo::exists(env.till.folder() + "/recovery/" + backups[0] + "/companybox.box"));
    }

    // Calls the wipe directly to pin its order and its limits: which boxes it empties, when the
    // upload runs, and what is kept or put back.
    void wipeEmptiesTheListedBoxesInOrder()
    {
        TillStore till;
        till.addCompany("c1");
        till.addUser("u1");
        till.box("productBox").add(std::make_shared<Product>(ProductFields {.guid = "p1"}));
        till.box("generalSettingBox").add(std::make_shared<GeneralSetting>());
        // A tax rate of the company's own, so the test can tell a box that was refilled from one
        // that was never cleared.
        till.box("taxTypeBox").add(std::make_shared<TaxType>(TaxTypeFields {.id = 9001, .guid = "company-own-rate"}));
        // Adding a box to the list changes this count; the company box has to stay at the end.
        QCOMPARE(wipedBoxNames().size(), 37);
        QCOMPARE(wipedBoxNames().first(), QString("basketBox"));
        QCOMPARE(wipedBoxNames().last(), QString("companyBox"));
        QVERIFY(countNotUploaded(till.store()) >= 2); // the product and the user
        QStringList order;
        // Connected after the records were added, so order holds changes made by the wipe alone.
        for (const QString& name : wipedBoxNames())
            connect(till.store().box(name), &Box::changed, this, [&order, name] { order << name; });
        // Becomes true only if the pass runs while the product is still stored.
        bool uploaded = false;
        // A coroutine lambda reads its captures from the lambda object, so that object must live
        // until the coroutine ends. The named variable sees to this, and so do the captured
        // locals, which outlive the wait.
        std::function<QCoro::Task<void>()> upload = [&]() -> QCoro::Task<void> {
            uploaded = !till.box("productBox").isEmpty();
            co_return;
        };
        const QString folder = await(clearStoredData(till.store(), upload));
        QVERIFY(uploaded);
        QVERIFY(QDir(folder).exists());
        // Emptied in order; last, the built-in tax types are put back.
        QCOMPARE(order, (QStringList {"productBox", "taxTypeBox", "userBox", "companyBox", "taxTypeBox"}));
        for (const QString& name : wipedBoxNames()) {
            // Left out of the check because the refill has already put records back into it.
            if (name != QLatin1String("taxTypeBox"))
                QVERIFY2(till.box(name).isEmpty(), qPrintable(name));
        }
        const auto taxTypes = till.box("taxTypeBox").valuesAs<TaxType>();
        QCOMPARE(int(taxTypes.size()), int(TaxTypeBloc::predefinedTaxTypes().size()));
        for (const auto& type : taxTypes)
            QVERIFY(type->guid != QStringLiteral("company-own-rate"));
        QCOMPARE(till.box("generalSettingBox").length(), 1);
        // The tax types put back do not count as waiting for upload, so the result is zero
        // although that box is not empty.
        QCOMPARE(countNotUploaded(till.store()), 0);
    }

    // The second wipe is started from inside the first one's upload, which guarantees that the two
    // overlap without relying on timing.
    void secondWipeWhileOneRunsIsRefused()
    {
        TillStore till;
        till.box("productBox").add(std::make_shared<Product>(ProductFields {.guid = "p1"}));
        // Tells three results apart: empty if the upload never ran, "ran" if the second wipe got
        // through, and otherwise the message it was refused with.
        std::optional<QString> second;
        std::function<QCoro::Task<void>()> upload = [&]() -> QCoro::Task<void> {
            // A second wipe started while the first one uploads.
            try {
                co_await clearStoredData(till.store(), {});
                second = QStringLiteral("ran");
            } catch (const WipeError& error) {
                second = error.message();
            }
        };
        // The running mark is shared by the whole process, so it is checked before and after: if
        // it stayed set, later wipes would be refused.
        QVERIFY(!SignInActivity::instance().isRunning(SignInActivity::Kind::wipe));
        await(clearStoredData(till.store(), upload));
        QCOMPARE(second, std::optional<QString>(QStringLiteral("The till is already being cleared")));
        QVERIFY(!SignInActivity::instance().isRunning(SignInActivity::Kind::wipe));
        // One backup, from the wipe that ran.
        QCOMPARE(QDir(till.folder() + "/recovery").entryList(QDir::Dirs | QDir::NoDotAndDotDot).size(), 1);
        QVERIFY(till.box("productBox").isEmpty());
    }

    // An upload that fails, for instance offline, must not stop the wipe, and the backup then
    // holds the records that never reached the server.
    void failedUploadPassStillBacksUpBeforeWiping()
    {
        TillStore till;
        till.box("productBox").add(std::make_shared<Product>(ProductFields {.guid = "p1"}));
        std::function<QCoro::Task<void>()> upload = []() -> QCoro::Task<void> {
            // The co_return below is never reached, but it makes the lambda a coroutine, so the
            // error travels through the task instead of being thrown at the call.
            throw std::runtime_error("offline");
            co_return;
        };
        const QString folder = await(clearStoredData(till.store(), upload));
        QVERIFY(QFileInfo(folder + "/productbox.box").size() > 0);
        QVERIFY(till.box("productBox").isEmpty());
    }

    // An empty route means that the user has to sign in. That is the result without a signed-in
    // user and also without a checksum. In the "not onboarded" row no site is signed in either,
    // yet the route is /onboarding and not /switch, so onboarding is decided first.
    void startupRoute_data()
    {
        QTest::addColumn<bool>("userSignedIn");
        QTest::addColumn<bool>("withCheckSum");
        QTest::addColumn<bool>("siteSignedIn");
        QTest::addColumn<int>("onBoarded");
        QTest::addColumn<QString>("route");
        QTest::newRow("nobody signed in") << false << true << true << 1 << "";
        QTest::newRow("no checksum") << true << false << true << 1 << "";
        QTest::newRow("site signed in") << true << true << true << 1 << "/loading";
        QTest::newRow("no site signed in") << true << true << false << 1 << "/switch";
        QTest::newRow("not onboarded") << true << true << false << 0 << "/onboarding";
        QTest::newRow("onboarded, another stored company not") << true << true << true << 2 << "/loading";
    }
    void startupRoute()
    {
        QFETCH(bool, userSignedIn);
        QFETCH(bool, withCheckSum);
        QFETCH(bool, siteSignedIn);
        QFETCH(int, onBoarded);
        QFETCH(QString, route);
        TillStore till;
        // 2: the signed-in company is onboarded, a second stored company is not.
        till.addCompany("c1", onBoarded == 2 ? 1 : onBoarded)->isSignedIn = true;
        if (onBoarded == 2)
            till.addCompany("c2", 0);
        till.addUser("u1", userSignedIn);
        till.addSite("s1", siteSignedIn);
        if (withCheckSum)
            till.addCheckSum();
        // The real services class suffices here: the route comes back as text, and no host or
        // backend takes part.
        SignInServices services;
        QCOMPARE(SignInFlow::startupRoute(services), route);
    }

    // Five wrong PINs are free, then each further failure lengthens the wait: 30 seconds after the
    // fifth, 60 after the sixth. A correct PIN resets everything.
    void repeatedPinFailuresBackOff()
    {
        Env env;
        QDateTime now = QDateTime::currentDateTimeUtc();
        // The clock reads now by reference, so moving that variable forward lets the wait pass
        // without sleeping.
        env.backoff = PinBackoff([&now] { return now; });
        env.till.addCompany("demo-company-0001");
        env.till.addUser("demo-user-cashier");
        env.backend->seedDemo();
        for (int i = 0; i < PinBackoff::kFreeAttempts; ++i)
            env.signIn({{}, {}, "0000"});
        QCOMPARE(env.backend->requestsTo("/pin-login").size(), 5);
        // Clears the toasts of the five refusals, so index 0 below is the one about waiting.
        env.host->toasts.clear();
        // This PIN is right, but the wait is still on, so it is turned down on the till: the
        // number of requests stays at 5.
        env.signIn({{}, {}, "1234"});
        QCOMPARE(env.backend->requestsTo("/pin-login").size(), 5);
        QCOMPARE(env.host->toasts.value(0).first, AuthTexts::tooManyPinTitle);
        QVERIFY(env.host->toasts.value(0).second.contains("30 seconds"));
        QVERIFY(!env.host->busy);
        // One second past the 30, so the next attempt does go out. It is wrong again, which brings
        // the requests to 6 and the wait to 60 seconds.
        now = now.addSecs(31);
        env.signIn({{}, {}, "0000"});
        QCOMPARE(env.backend->requestsTo("/pin-login").size(), 6);
        QCOMPARE(env.backoff.secondsToWait(), 60);
        now = now.addSecs(61);
        env.signIn({{}, {}, "1234"});
        QCOMPARE(env.backoff.failuresInARow(), 0);
        QCOMPARE(env.backoff.secondsToWait(), 0);
    }

    // An existing account is reported by a redirect, so the client must hand back the 301 itself.
    // If it followed the redirect, the status would be lost and a request to /signin would show
    // up.
    void signUpSeesTheBackendsRedirect()
    {
        BackendFixture backend;
        backend->seedDemo();
        auto client = createPerformanceHttpClient(RedirectMode::manual);
        AllLogs logs;
        SignUpForm form {"Olivia", "Owner", "Demo", "", "owner@demo.test", "pw 1"};
        const HttpResponse exists = awaitTask(postSignUp(*client, form));
        QCOMPARE(exists.statusCode, 301);
        QVERIFY(backend->requestsTo("/signin").isEmpty());
        const auto recorded = backend.last("/signup");
        // Compared as an ordered list: the empty phone number is still sent, and os is added by
        // the request, not by the form.
        QCOMPARE(recorded.form,
            (TextPairs {{"fname", "Olivia"}, {"sname", "Owner"}, {"company_name", "Demo"}, {"cellnumber", ""},
                {"email", "owner@demo.test"}, {"password", "pw 1"}, {"os", "windows"}}));
        QVERIFY(logs.contains("API call status: 301"));
        QString message;
        QCOMPARE(signUpOutcome(exists.statusCode, exists.body, &message), SignUpOutcome::accountExists);

        // The email alone changes, so the different outcome is due to it.
        form.email = "someone.new@demo.test";
        const HttpResponse created = awaitTask(postSignUp(*client, form));
        QCOMPARE(signUpOutcome(created.statusCode, created.body, &message), SignUpOutcome::accountCreated);
    }

    // A 200 is not enough: the body must be JSON and must not contain an mfa part. A 301 means an
    // existing account whatever the body says, and 429 passes on the server's words as sign-in
    // does.
    void signUpOutcomes_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("outcome");
        QTest::addColumn<QString>("message");
        const QString failed = "We were not able to create your account, please try again.";
        QTest::newRow("created") << 200 << QByteArray("{}") << int(SignUpOutcome::accountCreated) << "";
        QTest::newRow("200 with mfa") << 200 << QByteArray(R"({"mfa":{}})") << int(SignUpOutcome::failed) << failed;
        QTest::newRow("200 not json") << 200 << QByteArray("ok") << int(SignUpOutcome::failed) << failed;
        QTest::newRow("301") << 301 << QByteArray("anything") << int(SignUpOutcome::accountExists) << "";
        QTest::newRow("429 text") << 429 << QByteArray("Later") << int(SignUpOutcome::failed) << "Later";
        QTest::newRow("429 json") << 429 << QByteArray(R"({"reason":"R","reason_code":3})")
                                  << int(SignUpOutcome::failed) << "R (3)";
        QTest::newRow("500") << 500 << QByteArray("x") << int(SignUpOutcome::failed) << failed;
    }
    void signUpOutcomes()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(int, outcome);
        QFETCH(QString, message);
        // Starts empty and is compared in each row, so the rows with an empty message prove that
        // success and an existing account leave no text behind.
        QString got;
        QCOMPARE(int(signUpOutcome(status, body, &got)), outcome);
        QCOMPARE(got, message);
    }

    // An empty address goes to the server like any other and comes back as 404, the status with a
    // message of its own; 500 gets the general one.
    void passwordResetRequest()
    {
        BackendFixture backend;
        backend->seedDemo();
        auto client = createPerformanceHttpClient();
        QCOMPARE(awaitTask(postPasswordResetEmail(*client, "owner@demo.test")).statusCode, 200);
        QCOMPARE(backend.last("/reset_password_email").form, (TextPairs {{"email", "owner@demo.test"}}));
        QCOMPARE(awaitTask(postPasswordResetEmail(*client, "")).statusCode, 404);
        QCOMPARE(passwordResetFailureMessage(404),
            QString("We can't find an account matching the email provided, please try again."));
        QCOMPARE(passwordResetFailureMessage(500), QString("Something went wrong, please try again."));
    }
};

// Starts the tests with an event loop but without a display, since no widgets are used. The moc
// include after it is needed because the Q_OBJECT class is declared in a source file and not in a
// header.
QTEST_GUILESS_MAIN(TestSignInFlow)
#include "test_sign_in_flow.moc"
