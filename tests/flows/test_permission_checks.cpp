/*
 * Tests permission lookups, the local and the backend manager PIN check, and the authorising
 * coroutine that combines them with a lock-out. init fills the local records with a signed-in
 * cashier and four holders of the manager grant, while setupBackendList gives the backend a list
 * that differs from them on purpose, so a test can tell which side refused a PIN. The lock-out,
 * its clock and the refresh hook are global, so they are reset around each test. Coroutines are
 * run to their end with awaitTask.
 */
#include "blocs/permission_checks.h"
#include "blocs/service_registry.h"
#include "blocs/user_permission_bloc.h"
#include "models/company.h"
#include "models/permission.h"
#include "models/site.h"
#include "models/user.h"
#include "models/user_permission.h"
#include "records_fixture.h"
#include "support/backend_fixture.h"

#include <QtTest>

using namespace std::chrono_literals;

namespace {

// Lets locks of up to two minutes be tested without waiting, since time passes only when a test
// adds to now.
struct ManualClock
{
    std::chrono::steady_clock::time_point now = std::chrono::steady_clock::time_point() + 1000h;
};

} // namespace

class TestPermissionChecks : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    // Qt Test calls a _data slot first and then runs the slot of the same name once for each row,
    // with init and cleanup around every row, so rows cannot affect each other through the
    // records.
    void permissionFollowsGrants_data();
    void permissionFollowsGrants();
    void noCurrentUserHoldsNothing();
    void liveFormTellsTheScreenAgain();

    void localPinCheck_data();
    void localPinCheck();
    void localPinCheckWithoutManagers();
    void constantTimeComparison_data();
    void constantTimeComparison();

    void backendListIsTheCompanys();
    void authorise_data();
    void authorise();
    void refreshBetweenBackendChecks();
    void offlineLeavesTheLocalCheck_data();
    void offlineLeavesTheLocalCheck();
    void noSiteChosenStillAsksTheCompanysManagers();
    void lockOutAfterFiveWrongPins();
    void lockOutDoublesAndSurvivesANewAttempt();
    void pinsNeverReachTheLog();

private:
    void grant(const QString& user, const QString& permission);
    void setupBackendList();

    std::unique_ptr<RecordsFixture> m_records;
    std::unique_ptr<BackendFixture> m_backend;
    // Kept so that tests can change the signed-in user's flags after init.
    std::shared_ptr<User> m_cashier;
    ManualClock m_clock;
};

void TestPermissionChecks::init()
{
    m_records = std::make_unique<RecordsFixture>();
    m_backend = std::make_unique<BackendFixture>();
    const struct
    {
        const char* guid;
        const char* name;
    } permissions[] = {
        {"p-sale", "Allow Sale"},
        {"p-reports", "Allow Reports"},
        {"p-require", "Require Manager PIN"},
        {"p-manager", "Manager Actions"},
    };
    for (const auto& p : permissions)
        m_records->add(
            "permissionBox", std::make_shared<Permission>(PermissionFields {.guid = p.guid, .name = p.name}));

    m_cashier = m_records->add("userBox",
        std::make_shared<User>(UserFields {.guid = "u-cashier",
            .fname = "Carla",
            .sname = "Cashier",
            .live = true,
            .isSignedIn = true,
            .pin = SecretText("1111")}));
    m_records->add("userBox",
        std::make_shared<User>(UserFields {
            .guid = "u-manager", .fname = "Mandla", .sname = "Manager", .live = true, .pin = SecretText("4321")}));
    // Live and granted, so only the deletion time can rule this manager out.
    m_records->add("userBox",
        std::make_shared<User>(UserFields {.guid = "u-gone",
            .fname = "Gone",
            .live = true,
            .deletedAt = QDateTime::currentDateTime(),
            .pin = SecretText("9999")}));
    // Not deleted and granted, so only the live flag can rule this one out.
    m_records->add("userBox",
        std::make_shared<User>(
            UserFields {.guid = "u-idle", .fname = "Idle", .live = false, .pin = SecretText("8888")}));
    // A valid manager locally who is left out of setupBackendList, so 5555 passes the local check
    // and fails the backend's.
    m_records->add("userBox",
        std::make_shared<User>(
            UserFields {.guid = "u-late", .fname = "Late", .live = true, .pin = SecretText("5555")}));
    for (const char* manager : {"u-manager", "u-gone", "u-idle", "u-late"})
        grant(manager, "p-manager");
    grant("u-cashier", "p-sale");
    m_records->add("siteBox", std::make_shared<Site>(SiteFields {.guid = "s1", .cguid = "c1", .isSignedIn = true}));

    // Goes back to the 1000 hour start given by the member initialiser, not to zero.
    m_clock = {};
    ManagerPinLockout::instance().setClock([this] { return m_clock.now; });
    ManagerPinLockout::instance().recordSuccess();
    setManagerActionsRefresh({});
}

void TestPermissionChecks::cleanup()
{
    // Hooks set by the tests capture their local variables by reference, so none may stay
    // installed after the test function has returned.
    setManagerActionsRefresh({});
    ManagerPinLockout::instance().recordSuccess();
    ManagerPinLockout::instance().setClock({});
    m_backend.reset();
    m_records.reset();
}

// The guid is built from both arguments, for example "u-cashier-p-sale", so granting the same pair
// again uses the same guid.
void TestPermissionChecks::grant(const QString& user, const QString& permission)
{
    m_records->add("userPermissionBox",
        std::make_shared<UserPermission>(
            UserPermissionFields {.guid = user + "-" + permission, .userGuid = user, .permissionGuid = permission}));
}

void TestPermissionChecks::setupBackendList()
{
    // The manager list of the company, and one of another company that must not count.
    const auto entry = [](const char* cguid, const char* uguid, const char* pin) {
        return boost::json::object {{"cguid", cguid}, {"uguid", uguid}, {"pguid", "p-manager"}, {"login_pin", pin}};
    };
    m_backend->backend().addRecord("/managerpins", entry("c1", "u-manager", "4321"));
    // There is no local user with this PIN, so the backend accepts 6666 while the local check
    // refuses it.
    m_backend->backend().addRecord("/managerpins", entry("c1", "u-remote", "6666"));
    m_backend->backend().addRecord("/managerpins", entry("c2", "u-other", "7777"));
}

void TestPermissionChecks::permissionFollowsGrants_data()
{
    QTest::addColumn<bool>("technician");
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("held");

    QTest::newRow("granted") << false << "Allow Sale" << true;
    QTest::newRow("not granted") << false << "Allow Reports" << false;
    QTest::newRow("name differs in case") << false << "allow sale" << false;
    QTest::newRow("no permission of that name") << false << "Allow Flying" << false;
    QTest::newRow("require pin not granted") << false << "Require Manager PIN" << false;
    // A technician holds permissions that were never granted to them.
    QTest::newRow("technician without grant") << true << "Allow Reports" << true;
    // The exception: this permission puts a demand on its holder, so the technician flag alone
    // must not switch it on.
    QTest::newRow("technician and require pin") << true << "Require Manager PIN" << false;
}

void TestPermissionChecks::permissionFollowsGrants()
{
    QFETCH(bool, technician);
    QFETCH(QString, name);
    QFETCH(bool, held);
    // Changed without save, so the lookup has to see this same object for the technician rows to
    // hold.
    m_cashier->technician = technician;
    // The answer must be the same with an empty context and with one made from an object.
    QCOMPARE(checkPermission({}, name), held);
    QCOMPARE(checkPermission(this, name), held);

    // "Require Manager PIN" always follows the grants, for a technician too.
    grant("u-cashier", "p-require");
    QVERIFY(checkPermission({}, "Require Manager PIN"));
}

void TestPermissionChecks::noCurrentUserHoldsNothing()
{
    // The flag is set to show that being a technician does not help when nobody is signed in.
    m_cashier->technician = true;
    m_cashier->isSignedIn = false;
    m_cashier->save();
    for (const char* name : {"Allow Sale", "Allow Reports", "Require Manager PIN"})
        QVERIFY2(!checkPermission({}, name), name);
}

void TestPermissionChecks::liveFormTellsTheScreenAgain()
{
    ServiceRegistry registry;
    registry.add<UserPermissionBloc>();
    ServiceRegistry::setCurrent(&registry);
    // Declared after the registry, so it runs first and the global pointer never outlasts the
    // registry, even when a failing check returns early.
    const auto unset = qScopeGuard([] { ServiceRegistry::setCurrent(nullptr); });
    // Held by pointer so the test can destroy the screen halfway and see whether the listening
    // stops.
    auto screen = std::make_unique<QObject>();
    int rebuilds = 0;
    bool shown = false;
    // Passes itself on as the callback, as a screen's build function would, so it needs a named
    // std::function captured by reference.
    std::function<void()> build = [&] {
        ++rebuilds;
        shown = checkPermissionUpdateLive(screen.get(), "Allow Reports", build);
    };
    // The first call only asks and registers; it does not run build, so rebuilds is still 0 when
    // the grant below changes.
    shown = checkPermissionUpdateLive(screen.get(), "Allow Reports", build);
    QVERIFY(!shown);

    grant("u-cashier", "p-reports");
    QTRY_COMPARE(rebuilds, 1);
    QVERIFY(shown);

    // A burst of changes is one rebuild; asking again from the rebuild adds no second listener.
    auto grants = m_records->box("userPermissionBox").valuesAs<UserPermission>();
    for (const auto& g : grants) {
        if (g->permissionGuid == QString("p-reports"))
            g->delete_();
    }
    // The cashier already has this grant from init. It is here only as one more change in the same
    // burst as the deletion, and both together must give one rebuild.
    grant("u-cashier", "p-sale");
    QTRY_COMPARE(rebuilds, 2);
    QVERIFY(!shown);
    // Leaves time for an unwanted extra rebuild to show up, because QTRY_COMPARE stops as soon as
    // the count is first right.
    QTest::qWait(20);
    QCOMPARE(rebuilds, 2);

    // The grants service's own announcement reaches the screen as well.
    emit service<UserPermissionBloc>().changed();
    QTRY_COMPARE(rebuilds, 3);

    // The listening ends with the screen.
    screen.reset();
    // The callback reads screen, which is now null, so a listener that was still connected would
    // ask with no screen as well as raise the count.
    grant("u-cashier", "p-reports");
    QTest::qWait(20);
    QCOMPARE(rebuilds, 3);
}

// Some refused PINs belong to real users who fail one condition each: 1111 has no manager grant,
// 9999 is deleted and 8888 is not live. The two near misses show that the whole PIN must match,
// not just its start.
void TestPermissionChecks::localPinCheck_data()
{
    QTest::addColumn<QString>("pin");
    QTest::addColumn<bool>("authorises");

    QTest::newRow("manager") << "4321" << true;
    QTest::newRow("wrong") << "1234" << false;
    QTest::newRow("empty") << "" << false;
    QTest::newRow("prefix of a manager's") << "432" << false;
    QTest::newRow("manager's and more") << "43210" << false;
    QTest::newRow("a user without the grant") << "1111" << false;
    QTest::newRow("deleted manager") << "9999" << false;
    QTest::newRow("inactive manager") << "8888" << false;
}

void TestPermissionChecks::localPinCheck()
{
    QFETCH(QString, pin);
    QFETCH(bool, authorises);
    QCOMPARE(validateManagerPIN({}, pin), authorises);
}

// Covers two ways to end up without managers: the grants are gone, or the permission they point to
// is gone.
void TestPermissionChecks::localPinCheckWithoutManagers()
{
    QVERIFY(hasUsersWithManagerPermission({}));
    for (const auto& g : m_records->box("userPermissionBox").valuesAs<UserPermission>()) {
        if (g->permissionGuid == QString("p-manager"))
            g->delete_();
    }
    QVERIFY(!hasUsersWithManagerPermission({}));
    QVERIFY(!validateManagerPIN({}, "4321"));

    // The grant is put back so that the missing permission alone explains the second refusal.
    grant("u-manager", "p-manager");
    for (const auto& p : m_records->box("permissionBox").valuesAs<Permission>()) {
        if (p->name == QString("Manager Actions"))
            p->delete_();
    }
    QVERIFY(!hasUsersWithManagerPermission({}));
    QVERIFY(!validateManagerPIN({}, "4321"));
}

void TestPermissionChecks::constantTimeComparison_data()
{
    QTest::addColumn<QByteArray>("a");
    QTest::addColumn<QByteArray>("b");
    QTest::addColumn<bool>("equal");
    QTest::newRow("same") << QByteArray("4321") << QByteArray("4321") << true;
    // A null byte array and an empty one count as equal.
    QTest::newRow("both empty") << QByteArray() << QByteArray("") << true;
    QTest::newRow("last differs") << QByteArray("4321") << QByteArray("4322") << false;
    QTest::newRow("prefix") << QByteArray("432") << QByteArray("4321") << false;
    // The explicit lengths matter: without them the constructor stops at the first nul, both sides
    // would be four bytes long and the row would compare equal values.
    QTest::newRow("padded with nul") << QByteArray("4321", 4) << QByteArray("4321\0", 5) << false;
}

void TestPermissionChecks::constantTimeComparison()
{
    QFETCH(QByteArray, a);
    QFETCH(QByteArray, b);
    QFETCH(bool, equal);
    // Compared both ways round, so a difference in length is noticed whichever side is shorter.
    QCOMPARE(constantTimeEquals(a, b), equal);
    QCOMPARE(constantTimeEquals(b, a), equal);
}

void TestPermissionChecks::backendListIsTheCompanys()
{
    setupBackendList();
    QVERIFY(awaitTask(validateManagerPINAPI({}, "4321")));
    // Accepted although no local user has it, because this check goes by the backend's list alone.
    QVERIFY(awaitTask(validateManagerPINAPI({}, "6666")));
    QVERIFY(!awaitTask(validateManagerPINAPI({}, "7777")));
    QVERIFY(!awaitTask(validateManagerPINAPI({}, "")));
    // The latest request carries the company as its one query parameter, so the typed PIN is not
    // part of the query.
    const auto request = m_backend->last("/managerpins").request;
    QCOMPARE(request.query.size(), 1);
    QCOMPARE(request.query.first().first, QString("cguid"));
    QCOMPARE(request.query.first().second, QString("c1"));

    // A server error comes out as an exception and not as false, so a caller can tell a backend
    // that failed from one that refused the PIN.
    m_backend->backend().setFault("/managerpins", DevBackend::statusFault(500));
    QVERIFY_THROWS_EXCEPTION(std::exception, awaitTask(validateManagerPINAPI({}, "4321")));
}

void TestPermissionChecks::authorise_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("withManagers");
    // Outcomes are passed as int so that a failed comparison prints a number.
    QTest::addColumn<int>("outcome");

    QTest::newRow("both lists accept") << "4321" << true << int(ManagerPinOutcome::authorised);
    QTest::newRow("spaces around are trimmed") << "  4321 " << true << int(ManagerPinOutcome::authorised);
    // The late manager's PIN is good locally, so this refusal comes from the backend. No refresh
    // hook is set here, so nothing can change its list.
    QTest::newRow("backend refuses") << "5555" << true << int(ManagerPinOutcome::invalidPin);
    QTest::newRow("backend accepts, no local manager has it") << "6666" << true << int(ManagerPinOutcome::invalidPin);
    // With the backend answering, an empty PIN is simply invalid; offlineLeavesTheLocalCheck_data
    // expects pinRequired for it instead.
    QTest::newRow("empty online") << "" << true << int(ManagerPinOutcome::invalidPin);
    // The backend would accept 4321, but without a local holder of the grant the answer is
    // noManagers.
    QTest::newRow("no local managers") << "4321" << false << int(ManagerPinOutcome::noManagers);
}

void TestPermissionChecks::authorise()
{
    QFETCH(QString, typed);
    QFETCH(bool, withManagers);
    QFETCH(int, outcome);
    setupBackendList();
    if (!withManagers) {
        for (const auto& g : m_records->box("userPermissionBox").valuesAs<UserPermission>()) {
            if (g->permissionGuid == QString("p-manager"))
                g->delete_();
        }
    }
    const ManagerPinAnswer answer = awaitTask(authoriseManagerPIN({}, typed));
    QCOMPARE(int(answer.outcome), outcome);
}

void TestPermissionChecks::refreshBetweenBackendChecks()
{
    setupBackendList();
    int refreshes = 0;
    // The refresh brings the late manager onto the backend's list, as a new grant would.
    setManagerActionsRefresh([&](HelperContext) -> QCoro::Task<void> {
        ++refreshes;
        // Uses the PIN the late manager already has locally, so after the refresh both checks
        // agree on 5555.
        m_backend->backend().addRecord("/managerpins",
            boost::json::object {{"cguid", "c1"}, {"uguid", "u-late"}, {"pguid", "p-manager"}, {"login_pin", "5555"}});
        co_return;
    });
    // The first backend check refuses 5555, the refresh adds it and the second check accepts it,
    // which makes one refresh and two requests.
    QCOMPARE(int(awaitTask(authoriseManagerPIN({}, "5555")).outcome), int(ManagerPinOutcome::authorised));
    QCOMPARE(refreshes, 1);
    QCOMPARE(m_backend->backend().requestsTo("/managerpins").size(), 2);

    // Accepted at once: no refresh.
    QCOMPARE(int(awaitTask(authoriseManagerPIN({}, "4321")).outcome), int(ManagerPinOutcome::authorised));
    QCOMPARE(refreshes, 1);
}

void TestPermissionChecks::offlineLeavesTheLocalCheck_data()
{
    QTest::addColumn<int>("fault");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("outcome");

    // Marks the rows that answer with status 503. It is negative so that it cannot be taken for
    // the FaultKind number the other rows carry.
    const int refused = -1;
    const int never = int(DevBackend::FaultKind::neverAnswer);
    QTest::newRow("refused, manager") << refused << "4321" << int(ManagerPinOutcome::authorised);
    QTest::newRow("refused, wrong") << refused << "1234" << int(ManagerPinOutcome::invalidPin);
    QTest::newRow("refused, empty") << refused << "" << int(ManagerPinOutcome::pinRequired);
    // Needs the authorising call to give up on a silent backend by itself and go on to the local
    // check.
    QTest::newRow("never answers, manager") << never << "4321" << int(ManagerPinOutcome::authorised);
    QTest::newRow("never answers, deleted manager") << never << "9999" << int(ManagerPinOutcome::invalidPin);
}

void TestPermissionChecks::offlineLeavesTheLocalCheck()
{
    QFETCH(int, fault);
    QFETCH(QString, typed);
    QFETCH(int, outcome);
    // The list is filled even though it cannot be reached, so the outcome is down to the fault and
    // not to an empty list.
    setupBackendList();
    m_backend->backend().setFault(
        "/managerpins", fault < 0 ? DevBackend::statusFault(503) : DevBackend::fault(DevBackend::FaultKind(fault)));
    QCOMPARE(int(awaitTask(authoriseManagerPIN({}, typed)).outcome), outcome);
}

// The PIN dialog can come up before a site is chosen (the site picker, a store switch): the
// managers are the company's, so the backend is still asked, and a PIN it no longer lists is
// refused even though this till's old grants hold it.
void TestPermissionChecks::noSiteChosenStillAsksTheCompanysManagers()
{
    setupBackendList();
    // Signing out the site leaves the company record added below as the source of the company
    // guid.
    for (const auto& site : m_records->box("siteBox").valuesAs<Site>()) {
        site->isSignedIn = false;
        site->save();
    }
    m_records->add("companyBox", std::make_shared<Company>(CompanyFields {.guid = "c1", .isSignedIn = true}));
    int refreshes = 0;
    setManagerActionsRefresh([&](HelperContext) -> QCoro::Task<void> {
        ++refreshes;
        co_return;
    });

    // 5555 still has its local grant, so invalidPin proves that the backend was asked and its
    // refusal counted.
    QCOMPARE(int(awaitTask(authoriseManagerPIN({}, "5555")).outcome), int(ManagerPinOutcome::invalidPin));
    QCOMPARE(refreshes, 1);
    const auto asked = m_backend->backend().requestsTo("/managerpins");
    // One request before the refresh and one after it, since the hook here changes nothing and the
    // second check refuses again.
    QCOMPARE(asked.size(), 2);
    QCOMPARE(asked.last().request.query.size(), 1);
    QCOMPARE(asked.last().request.query.first().first, QString("cguid"));
    QCOMPARE(asked.last().request.query.first().second, QString("c1"));

    QCOMPARE(int(awaitTask(authoriseManagerPIN({}, "4321")).outcome), int(ManagerPinOutcome::authorised));
    // Still one, because 4321 is accepted at the first check and needs no refresh.
    QCOMPARE(refreshes, 1);
}

void TestPermissionChecks::lockOutAfterFiveWrongPins()
{
    // With the backend failing, each try is settled by the local check, and wrong PINs must count
    // towards the lock in that case too.
    m_backend->backend().setFault("/managerpins", DevBackend::statusFault(503));
    ManagerPinLockout& lockout = ManagerPinLockout::instance();
    // Four failures are one short of the lock, which the fifth wrong PIN below sets off.
    for (int i = 0; i < 4; ++i)
        QCOMPARE(int(awaitTask(authoriseManagerPIN({}, "0000")).outcome), int(ManagerPinOutcome::invalidPin));
    QVERIFY(!lockout.isLocked());
    // An empty PIN is no try.
    QCOMPARE(int(awaitTask(authoriseManagerPIN({}, "")).outcome), int(ManagerPinOutcome::pinRequired));
    QCOMPARE(lockout.failuresInARow(), 4);

    QCOMPARE(int(awaitTask(authoriseManagerPIN({}, "0000")).outcome), int(ManagerPinOutcome::invalidPin));
    QVERIFY(lockout.isLocked());
    // Taken before the locked try, so an equal count afterwards shows that a locked try sends no
    // request.
    const qsizetype asked = m_backend->backend().requestsTo("/managerpins").size();

    // Even the right PIN is refused now, without being checked.
    ManagerPinAnswer answer = awaitTask(authoriseManagerPIN({}, "4321"));
    QCOMPARE(int(answer.outcome), int(ManagerPinOutcome::lockedOut));
    QCOMPARE(answer.retryAfter, std::chrono::milliseconds(30s));
    QCOMPARE(m_backend->backend().requestsTo("/managerpins").size(), asked);
    QCOMPARE(managerPinRefusal(answer).title, QString("Too Many Attempts"));
    QVERIFY(managerPinRefusal(answer).message.contains("30 seconds"));

    // Together the two steps test the edge: after 29 seconds the lock still holds, and at exactly
    // 30 it is over.
    m_clock.now += 29s;
    QCOMPARE(int(awaitTask(authoriseManagerPIN({}, "4321")).outcome), int(ManagerPinOutcome::lockedOut));
    m_clock.now += 1s;
    QCOMPARE(int(awaitTask(authoriseManagerPIN({}, "4321")).outcome), int(ManagerPinOutcome::authorised));
    QCOMPARE(lockout.failuresInARow(), 0);
    // Would be the sixth failure in a row and lock again if the success before it had not set the
    // count back to 0.
    QCOMPARE(int(awaitTask(authoriseManagerPIN({}, "0000")).outcome), int(ManagerPinOutcome::invalidPin));
    QVERIFY(!lockout.isLocked());
}

void TestPermissionChecks::lockOutDoublesAndSurvivesANewAttempt()
{
    m_backend->backend().setFault("/managerpins", DevBackend::statusFault(503));
    ManagerPinLockout& lockout = ManagerPinLockout::instance();
    for (int i = 0; i < 5; ++i)
        awaitTask(authoriseManagerPIN({}, "0000"));
    // The lock starts at 30 seconds on the fifth failure and doubles with each one after it: 60 on
    // the sixth, 120 on the seventh.
    QCOMPARE(lockout.remaining(), std::chrono::milliseconds(30s));
    // Waiting out a lock allows another try but does not clear the count, so the next wrong PIN is
    // number six and not number one.
    m_clock.now += 30s;

    // The sixth wrong PIN in a row locks for twice as long, the seventh for four times.
    QCOMPARE(int(awaitTask(authoriseManagerPIN({}, "0000")).outcome), int(ManagerPinOutcome::invalidPin));
    QCOMPARE(lockout.remaining(), std::chrono::milliseconds(60s));
    m_clock.now += 60s;
    awaitTask(authoriseManagerPIN({}, "0000"));
    QCOMPARE(lockout.remaining(), std::chrono::milliseconds(120s));
    // One second short of the 120, so the lock must still hold here and end with the next step.
    m_clock.now += 119s;
    QVERIFY(lockout.isLocked());
    m_clock.now += 1s;
    QVERIFY(!lockout.isLocked());
}

void TestPermissionChecks::pinsNeverReachTheLog()
{
    setupBackendList();
    // Must exist before the calls below, so that their log lines are captured.
    BackendLogCapture helpers("tuvane.helpers");
    QCOMPARE(int(awaitTask(authoriseManagerPIN({}, "4321")).outcome), int(ManagerPinOutcome::authorised));
    // The log names the manager by first and last name, which tells a maintainer who authorised
    // without giving the PIN.
    QVERIFY(helpers.contains("validateManagerPIN: PIN authorized for user Mandla Manager"));
    // Calls the local check directly, so the message for an empty PIN is tested without the
    // backend having a say.
    QVERIFY(!validateManagerPIN({}, ""));
    QVERIFY(helpers.contains("validateManagerPIN: PIN is empty"));
    // Goes through every captured line, so a message added later to this log category is covered
    // as well when these calls write it.
    for (const QString& line : helpers.lines())
        QVERIFY2(!line.contains("4321"), qPrintable(line));
}

// No widgets are used here, and the screen in liveFormTellsTheScreenAgain is a plain QObject, so
// an application without a GUI is enough.
QTEST_GUILESS_MAIN(TestPermissionChecks)
#include "test_permission_checks.moc"
