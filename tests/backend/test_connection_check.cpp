/*
 * Runs HttpUtility::checkConnection against a DevBackend and a fake context, and checks which
 * effects each mix of answers leads to. The check asks /health, reports online or offline to the
 * context and runs the upload pass when health is good; /validation decides separately whether the
 * session ends with a messenger sign-out and a modal. The outcome table sets faults and context
 * state before the check and reads the counters after it. A second test closes the screen while
 * the health answer is still out.
 */
#include "backend/http_utility.h"
#include "support/backend_fixture.h"
#include "support/fake_platform.h"

#include <QTimer>
#include <QtTest>

namespace {

// The bool fields and the user are inputs a test sets before the check. The online state and the
// counters are results it reads afterwards, along with the sign-out count of the messenger.
class FakeConnectionContext : public ConnectionContext
{
public:
    bool shown = true;
    // Empty until one of the two updates runs, so comparing it with a filled optional also proves
    // that the check reported a state at all.
    std::optional<bool> online;
    int syncs = 0;
    bool syncFails = false;
    // Separate from the signed-in user: a till can have stored users while nobody is signed in,
    // and the check treats the two cases differently.
    bool usersStored = true;
    std::optional<SessionUser> user;
    FakeSupportMessenger messenger;
    int modals = 0;

    bool isScreenShown() const override { return shown; }
    QCoro::Task<void> updateConnectionOnline() override
    {
        online = true;
        co_return;
    }
    QCoro::Task<void> updateConnectionOffline() override
    {
        online = false;
        co_return;
    }
    QCoro::Task<void> syncAllData() override
    {
        // Counted before the throw, so a pass that fails still shows as one sync.
        ++syncs;
        // The exception is kept in the task and reaches the check when it awaits the pass.
        if (syncFails)
            throw std::runtime_error("upload pass broke");
        co_return;
    }
    bool hasStoredUsers() const override { return usersStored; }
    std::optional<SessionUser> signedInUser() const override { return user; }
    SupportMessenger& supportMessenger() override { return messenger; }
    void showInvalidSessionModal() override { ++modals; }
};

// signedIn and technician share the guid u1 and differ only in the flag. nobodySignedIn has stored
// users but no session user; none has neither.
enum class Users { signedIn, technician, nobodySignedIn, none };
// Cannot clash with an HTTP status, nor with the 0 that leaves /validation to the backend's own
// answer.
constexpr int kDrop = -1;

} // namespace

class TestConnectionCheck : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void outcomes_data();
    void outcomes();
    void screenClosedWhileHealthIsOnItsWay();
};

void TestConnectionCheck::outcomes_data()
{
    QTest::addColumn<int>("health"); // status, or kDrop
    QTest::addColumn<int>("validation"); // 0: the backend's own answer; else a status, or kDrop
    QTest::addColumn<bool>("loading");
    QTest::addColumn<int>("users");
    QTest::addColumn<bool>("messengerFails");
    QTest::addColumn<bool>("syncFails");
    QTest::addColumn<bool>("online");
    QTest::addColumn<int>("syncs");
    QTest::addColumn<QByteArray>("validationTarget"); // empty: no validation request
    QTest::addColumn<int>("modals");
    QTest::addColumn<QString>("logPart");

    const QByteArray asU1("/validation?uguid=u1");
    // clang-format off
    QTest::newRow("online, valid session") << 200 << 0 << false << int(Users::signedIn) << false << false << true << 1 << asU1 << 0 << QString();
    // Loading mode skips the session check but still goes online and runs the upload pass.
    QTest::newRow("loading: no session check") << 200 << 0 << true << int(Users::signedIn) << false << false << true << 1 << QByteArray() << 0 << QString();
    // A failed health check does not stop the session check: the device is offline with no sync,
    // yet the 401 still brings up the modal.
    QTest::newRow("503, then 401") << 503 << 401 << false << int(Users::signedIn) << false << false << false << 0 << asU1 << 1 << QStringLiteral("Received non-200 status code: 503");
    QTest::newRow("health unreachable") << kDrop << 0 << false << int(Users::signedIn) << false << false << false << 0 << asU1 << 0 << QStringLiteral(". Device offline.");
    // One sync and offline at the end: the raised error turns the state back to offline after
    // health had been good.
    QTest::newRow("upload pass raises") << 200 << 0 << false << int(Users::signedIn) << false << true << false << 1 << asU1 << 0 << QStringLiteral("Error occurred: upload pass broke. Device offline.");
    // A 500 says nothing about the session, so it is logged and no modal appears; 401 and 403 are
    // the answers here that end it.
    QTest::newRow("validation 500 keeps the session") << 200 << 500 << false << int(Users::signedIn) << false << false << true << 1 << asU1 << 0 << QStringLiteral("Validation check failed: Received status code 500");
    QTest::newRow("validation unreachable") << 200 << kDrop << false << int(Users::signedIn) << false << false << true << 1 << asU1 << 0 << QStringLiteral("Validation check failed: ");
    // A technician is signed in, yet no validation request goes out and the session stays.
    QTest::newRow("signed-in technician") << 200 << 0 << false << int(Users::technician) << false << false << true << 1 << QByteArray() << 0 << QString();
    QTest::newRow("empty user box") << 200 << 0 << false << int(Users::none) << false << false << true << 1 << QByteArray() << 0 << QString();
    // Without a session user the request carries the text null as its guid, and the backend's own
    // answer to that ends in the modal.
    QTest::newRow("nobody signed in") << 200 << 0 << false << int(Users::nobodySignedIn) << false << false << true << 1 << QByteArray("/validation?uguid=null") << 1 << QString();
    // The sign-out is tried and fails; the error is logged and the modal is still shown.
    QTest::newRow("messenger sign-out fails") << 200 << 403 << false << int(Users::signedIn) << true << false << true << 1 << asU1 << 1 << QStringLiteral("Error signing out of Intercom");
    // clang-format on
}

void TestConnectionCheck::outcomes()
{
    QFETCH(int, health);
    QFETCH(int, validation);
    QFETCH(bool, loading);
    QFETCH(int, users);
    QFETCH(bool, messengerFails);
    QFETCH(bool, syncFails);

    BackendFixture fixture;
    // The one user the backend knows, so its own validation answer can tell u1 from an unknown
    // guid.
    fixture->addRecord("/users", boost::json::object {{"guid", "u1"}, {"cguid", "c"}});
    if (health == kDrop)
        fixture->setFault("/health", DevBackend::fault(DevBackend::FaultKind::dropConnection));
    else if (health != 200)
        fixture->setFault("/health", DevBackend::statusFault(health));
    if (validation == kDrop)
        fixture->setFault("/validation", DevBackend::fault(DevBackend::FaultKind::dropConnection));
    else if (validation != 0)
        fixture->setFault("/validation", DevBackend::statusFault(validation));

    auto context = std::make_shared<FakeConnectionContext>();
    context->usersStored = Users(users) != Users::none;
    if (Users(users) == Users::signedIn || Users(users) == Users::technician)
        context->user = SessionUser {QStringLiteral("u1"), Users(users) == Users::technician};
    context->messenger.fails = messengerFails;
    context->syncFails = syncFails;

    BackendLogCapture log;
    awaitTask(
        HttpUtility::checkConnection(context, loading ? ConnectionCheckMode::loading : ConnectionCheckMode::normal));

    QFETCH(bool, online);
    QFETCH(int, syncs);
    QFETCH(QByteArray, validationTarget);
    QFETCH(int, modals);
    QFETCH(QString, logPart);
    QCOMPARE(context->online, std::optional<bool>(online));
    QCOMPARE(context->syncs, syncs);
    const auto validations = fixture->requestsTo("/validation");
    // Qt retries a GET once when its connection is dropped, so a dropped check may arrive twice.
    QCOMPARE(validations.isEmpty(), validationTarget.isEmpty());
    // The last request is compared because there may be two, and a repeat carries the same target.
    if (!validationTarget.isEmpty())
        QCOMPARE(validations.last().request.target, validationTarget);
    QCOMPARE(context->modals, modals);
    // Holds for a failing sign-out as well, since the attempt is what the rows count.
    QCOMPARE(context->messenger.signOuts, modals);
    if (!logPart.isEmpty())
        QVERIFY2(log.anyContains(logPart), qPrintable(log.lines().join('\n')));
    // The log must not carry the query of the validation request, which names the user.
    QVERIFY(!log.anyContains(QStringLiteral("uguid=")));
}

void TestConnectionCheck::screenClosedWhileHealthIsOnItsWay()
{
    BackendFixture fixture;
    const HeldReplyTimeouts heldReplies;
    fixture->setFault("/health", DevBackend::delayFault(heldReplyMs));
    auto context = std::make_shared<FakeConnectionContext>();
    context->user = SessionUser {QStringLiteral("u1"), false};
    // Fires while awaitTask is waiting for the held health answer, so the hold has to last longer
    // than 20 ms. The lambda holds its own reference to the context.
    QTimer::singleShot(20, [context] { context->shown = false; });

    awaitTask(HttpUtility::checkConnection(context));
    // The good health answer is still reported after the screen is gone, but neither the upload
    // pass nor the session check follows.
    QCOMPARE(context->online, std::optional<bool>(true));
    QCOMPARE(context->syncs, 0);
    QVERIFY(fixture->requestsTo("/validation").isEmpty());
}

QTEST_GUILESS_MAIN(TestConnectionCheck)
#include "test_connection_check.moc"
