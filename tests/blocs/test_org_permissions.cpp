#include "org_fixture.h"

#include "blocs/permission_bloc.h"
#include "blocs/permission_grants.h"
#include "blocs/role_bloc.h"
#include "blocs/role_built_bloc.h"
#include "blocs/user_bloc.h"
#include "blocs/user_permission_bloc.h"
#include "models/permission.h"
#include "models/role.h"
#include "models/role_built.h"
#include "models/user_permission.h"

#include <QSignalSpy>
#include <QtTest>
#include <set>

namespace {

// The grants the stand-in holds for a user, by permission guid.
std::multiset<QString> backendGrants(DevBackend& backend, const QString& userGuid)
{
    std::multiset<QString> grants;
    for (const auto& record : backend.records("/userpermissions")) {
        const auto* uguid = record.if_contains("uguid");
        const auto* pguid = record.if_contains("pguid");
        if (uguid && uguid->is_string() && QString::fromUtf8(uguid->as_string().c_str()) == userGuid && pguid
            && pguid->is_string())
            grants.insert(QString::fromUtf8(pguid->as_string().c_str()));
    }
    return grants;
}

void grant(Box* box, const QString& userGuid, const QString& permissionGuid)
{
    box->add(std::make_shared<UserPermission>(UserPermissionFields {
        .guid = permissionGuid + "-" + userGuid, .userGuid = userGuid, .permissionGuid = permissionGuid}));
}

} // namespace

class TestOrgPermissions : public QObject
{
    Q_OBJECT

private slots:
    // The last holder of "Allow Users" is the last live, undeleted user who holds it: one switched
    // off or deleted holds it for nobody.
    void lastHolderOfTheUsersRight_data()
    {
        QTest::addColumn<QString>("other");
        QTest::addColumn<bool>("targetIsLast");
        QTest::newRow("another live holder") << "live" << false;
        QTest::newRow("the other switched off") << "off" << true;
        QTest::newRow("the other deleted") << "deleted" << true;
        QTest::newRow("no other") << "none" << true;
    }
    void lastHolderOfTheUsersRight()
    {
        QFETCH(QString, other);
        QFETCH(bool, targetIsLast);
        OrgFixture f;
        f.signInCompany("c1");
        Box* permissions = f.box("permissionBox");
        permissions->add(
            std::make_shared<Permission>(PermissionFields {.guid = "p-users", .name = "Allow Users", .live = 1}));
        // A support technician acts: rights alone never stop them, the last holder does.
        auto tech
            = std::make_shared<User>(UserFields {.guid = "u-tech", .cguid = "c1", .live = true, .isSignedIn = true});
        tech->technician = true;
        auto target = std::make_shared<User>(UserFields {.guid = "u-owner", .cguid = "c1", .live = true});
        f.box("userBox")->addAll({tech, target});
        Box* grants = f.box("userPermissionBox");
        grant(grants, "u-owner", "p-users");
        if (other != QLatin1String("none")) {
            auto second = std::make_shared<User>(
                UserFields {.guid = "u-second", .cguid = "c1", .live = other != QLatin1String("off")});
            if (other == QLatin1String("deleted"))
                second->deletedAt = QDateTime::currentDateTime();
            f.box("userBox")->add(second);
            grant(grants, "u-second", "p-users");
        }
        QVERIFY(mayActOnUser(*target, UserAction::edit));
        QCOMPARE(mayActOnUser(*target, UserAction::delete_), !targetIsLast);
        QCOMPARE(mayActOnUser(*target, UserAction::deactivate), !targetIsLast);
        QCOMPARE(mayActOnUser(*target, UserAction::revoke, "Allow Users"), !targetIsLast);
        QVERIFY(mayActOnUser(*target, UserAction::revoke, "Allow Sale"));
        // The service refuses the delete itself, whoever asks it.
        UserBloc users;
        if (targetIsLast) {
            QVERIFY(!await(users.deleteUser(target)));
            QVERIFY(!target->deletedAt.isValid() && target->live.value_or(false));
        }
    }

    void downloadedWritersCopyTheirFields()
    {
        OrgFixture f;
        PermissionBloc permissions;
        RoleBloc roles;
        RoleBuiltBloc rolesBuilt;
        QSignalSpy changed(&permissions, &Bloc::changed);
        const QDateTime deleted = QDateTime(QDate(2024, 1, 2), QTime(3, 4, 5));
        const QDateTime created = QDateTime(QDate(2024, 5, 1), QTime(10, 0));
        const QDateTime updated = QDateTime(QDate(2024, 5, 2), QTime(11, 0));

        auto permission = std::make_shared<Permission>(
            PermissionFields {.id = 7, .guid = "p1", .name = "Allow Sale", .live = 1, .deletedAt = deleted});
        await(permissions.createPermission(permission));
        await(permissions.updatePermissionFromDB(permission, QString("Allow Sales"), 0, created, updated));
        auto stored = f.box("permissionBox")->valuesAs<Permission>();
        QCOMPARE(stored.size(), size_t(1));
        QCOMPARE(stored[0]->name, std::optional<QString>("Allow Sales"));
        QCOMPARE(stored[0]->live, std::optional<qint64>(0));
        QCOMPARE(stored[0]->createdAt, created);
        QCOMPARE(stored[0]->updatedAt, updated);
        QCOMPARE(stored[0]->id, std::optional<qint64>(7));
        QCOMPARE(stored[0]->guid, std::optional<QString>("p1"));
        QCOMPARE(stored[0]->deletedAt, deleted);

        auto role = std::make_shared<Role>(RoleFields {.id = 3, .guid = "r1", .sguid = "s1", .name = "Cashier"});
        await(roles.createRole(role));
        await(roles.updateRoleFromDB(role, QString("s2"), QString("Manager"), 1, created, updated));
        QCOMPARE(role->sguid, std::optional<QString>("s2"));
        QCOMPARE(role->name, std::optional<QString>("Manager"));
        QCOMPARE(role->guid, std::optional<QString>("r1"));
        QCOMPARE(f.box("roleBox")->valuesAs<Role>().front()->name, std::optional<QString>("Manager"));

        auto row = std::make_shared<RoleBuilt>(RoleBuiltFields {.id = 1, .guid = "rb1", .deletedAt = deleted});
        await(rolesBuilt.createRoleBuilt(row));
        await(rolesBuilt.updateRoleBuiltFromDB(
            row, QString("Cashier"), QString("p1"), QString("r1"), QString("s1"), 1, created, updated));
        QCOMPARE(row->permissionGuid, std::optional<QString>("p1"));
        QCOMPARE(row->roleGuid, std::optional<QString>("r1"));
        QCOMPARE(row->sguid, std::optional<QString>("s1"));
        QCOMPARE(row->deletedAt, deleted);
        QCOMPARE(f.box("roleBuiltBox")->length(), 1);

        QCOMPARE(changed.count(), 0);
    }

    void updateOfARecordInNoBoxIsLogged()
    {
        OrgFixture f;
        RoleBloc roles;
        OrgLogCapture log;
        await(roles.updateRoleFromDB(std::make_shared<Role>(), QString("s"), QString("n"), 1, {}, {}));
        QVERIFY(log.anyStartsWith("Error updating role from DB: "));
    }

    void editorGrantsAreNewRecords()
    {
        OrgFixture f;
        UserPermissionBloc bloc;
        QSignalSpy changed(&bloc, &Bloc::changed);
        const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
        await(bloc.createUserPermissionEditor("u1", "p1"));
        await(bloc.createUserPermissionEditor("u1", "p1"));
        const auto grants = f.box("userPermissionBox")->valuesAs<UserPermission>();
        QCOMPARE(grants.size(), size_t(2));
        QVERIFY(grants[0]->guid != grants[1]->guid);
        for (const auto& g : grants) {
            QCOMPARE(g->userGuid, std::optional<QString>("u1"));
            QCOMPARE(g->permissionGuid, std::optional<QString>("p1"));
            QVERIFY(g->id && *g->id >= 0 && *g->id <= 99);
            QVERIFY(g->createdAt >= before);
            QCOMPARE(g->updatedAt, g->createdAt);
        }
        QCOMPARE(changed.count(), 2);
    }

    void grantWritesThrough()
    {
        OrgFixture f;
        UserPermissionBloc bloc;
        OrgLogCapture log;
        auto g = std::make_shared<UserPermission>(
            UserPermissionFields {.guid = "g1", .userGuid = "u1", .permissionGuid = "p1"});
        f.box("userPermissionBox")->add(g);
        QVERIFY(await(bloc.insertUserPermissionConveyan(g)));
        QCOMPARE(f.lastMethod("/userpermissions"), QByteArray("POST"));
        QCOMPARE(f.lastForm("/userpermissions"), (TextPairs {{"uguid", "u1"}, {"pguid", "p1"}}));

        f.backend->setFault("/userpermissions", DevBackend::statusFault(409, "{\"message\":\"exists\"}"));
        QVERIFY(!await(bloc.insertUserPermissionConveyan(g)));
        QVERIFY(log.contains("Error: {\"message\":\"exists\"}"));
        QCOMPARE(f.box("userPermissionBox")->length(), 1);

        // The delete goes out for a user without grants too.
        f.backend->clearFaults();
        await(bloc.deleteUserPermissionForUserConveyan(std::make_shared<User>(UserFields {.guid = "u2"})));
        QCOMPARE(f.lastMethod("/userpermissions"), QByteArray("DELETE"));
        QCOMPARE(f.lastForm("/userpermissions"), (TextPairs {{"uguid", "u2"}}));
    }

    // What a save sends, from what the backend holds, what the store holds for the user and what
    // the editor took away: grants are inserted one by one, never twice, and the user's grants are
    // deleted only for a grant taken away that the backend holds; every grant that stays then goes
    // back, another till's with them. Another user's grants are never touched.
    void grantsReachTheBackendOneByOne_data()
    {
        QTest::addColumn<QStringList>("atTheBackend");
        QTest::addColumn<QStringList>("local");
        QTest::addColumn<QStringList>("removed");
        QTest::addColumn<QString>("sent");
        QTest::addColumn<QStringList>("after");
        QTest::newRow("a new user") << QStringList {} << QStringList {"p1", "p2"} << QStringList {}
                                    << "GET POST:p1 POST:p2" << QStringList {"p1", "p2"};
        QTest::newRow("a grant added") << QStringList {"p1"} << QStringList {"p1", "p2"} << QStringList {}
                                       << "GET POST:p2" << QStringList {"p1", "p2"};
        QTest::newRow("nothing changed") << QStringList {"p1", "p2"} << QStringList {"p1", "p2"} << QStringList {}
                                         << "GET" << QStringList {"p1", "p2"};
        QTest::newRow("another till's grant to the user stays")
            << QStringList {"p1", "px"} << QStringList {"p1", "p2"} << QStringList {} << "GET POST:p2"
            << QStringList {"p1", "p2", "px"};
        QTest::newRow("a grant taken away")
            << QStringList {"p1", "p2", "px"} << QStringList {"p1", "p3"} << QStringList {"p2"}
            << "GET DELETE POST:p1 POST:p3 POST:px" << QStringList {"p1", "p3", "px"};
        QTest::newRow("taken away here, never at the backend")
            << QStringList {"p1"} << QStringList {"p1"} << QStringList {"p2"} << "GET" << QStringList {"p1"};
    }
    void grantsReachTheBackendOneByOne()
    {
        QFETCH(QStringList, atTheBackend);
        QFETCH(QStringList, local);
        QFETCH(QStringList, removed);
        QFETCH(QString, sent);
        QFETCH(QStringList, after);
        OrgFixture f;
        UserPermissionBloc bloc;
        auto user = std::make_shared<User>(UserFields {.guid = "u1"});
        for (const QString& permission : atTheBackend)
            f.backend->addRecord(
                "/userpermissions", boost::json::object {{"uguid", "u1"}, {"pguid", permission.toStdString()}});
        f.backend->addRecord("/userpermissions", boost::json::object {{"uguid", "u2"}, {"pguid", "p9"}});
        Box* box = f.box("userPermissionBox");
        for (const QString& permission : local)
            grant(box, "u1", permission);
        grant(box, "u2", "p8");

        bloc.queueUserPermissions(user, QSet<QString>(removed.begin(), removed.end()));
        QVERIFY(await(bloc.saveUserPermissions(user)));
        QStringList requests;
        for (const auto& recorded : f.backend->requestsTo("/userpermissions")) {
            QString request = QString::fromLatin1(recorded.request.method);
            if (recorded.request.method == "GET")
                QCOMPARE(recorded.request.queryValue("uguid"), QStringLiteral("u1"));
            else if (recorded.request.method == "DELETE")
                QCOMPARE(recorded.form, (TextPairs {{"uguid", "u1"}}));
            else
                for (const auto& [key, value] : recorded.form)
                    request += key == QLatin1String("pguid") ? QLatin1Char(':') + value : QString();
            requests << request;
        }
        QCOMPARE(requests.join(QLatin1Char(' ')), sent);
        QCOMPARE(backendGrants(f.backend.backend(), "u1"), std::multiset<QString>(after.begin(), after.end()));
        QCOMPARE(backendGrants(f.backend.backend(), "u2"), std::multiset<QString> {"p9"});
        QVERIFY(!bloc.hasPendingUserPermissions("u1"));
    }

    void interruptedSaveIsFinishedUntilItGetsThrough_data()
    {
        QTest::addColumn<int>("passing");
        QTest::addColumn<int>("faultKind");
        QTest::newRow("read refused") << 0 << int(DevBackend::FaultKind::status);
        QTest::newRow("delete refused") << 1 << int(DevBackend::FaultKind::status);
        QTest::newRow("second insert refused") << 3 << int(DevBackend::FaultKind::status);
        QTest::newRow("first insert applied, its answer lost") << 2 << int(DevBackend::FaultKind::loseReply);
        QTest::newRow("connection lost at the third insert") << 4 << int(DevBackend::FaultKind::dropConnection);
    }
    // The editor took "p0" away and gave "p2" and "p3": the save is cut short anywhere, the process
    // starts again with the grants box emptied, and the upload pass finishes it: the backend ends
    // with each chosen grant once and without "p0".
    void interruptedSaveIsFinishedUntilItGetsThrough()
    {
        QFETCH(int, passing);
        QFETCH(int, faultKind);
        OrgFixture f;
        auto bloc = std::make_unique<UserPermissionBloc>();
        auto user = std::make_shared<User>(UserFields {.guid = "u1"});
        for (const char* permission : {"p0", "p1"})
            f.backend->addRecord("/userpermissions", boost::json::object {{"uguid", "u1"}, {"pguid", permission}});
        Box* box = f.box("userPermissionBox");
        for (const QString p : {"p1", "p2", "p3"})
            grant(box, "u1", p);

        DevBackend::Fault fault = DevBackend::fault(DevBackend::FaultKind(faultKind));
        fault.status = 500;
        fault.after = passing;
        // Every later request fails too (the client repeats a request whose connection dropped).
        fault.times = -1;
        f.backend->setFault("/userpermissions", fault);
        bloc->queueUserPermissions(user, {"p0"});
        QVERIFY(!await(bloc->saveUserPermissions(user)));
        QVERIFY(bloc->hasPendingUserPermissions("u1"));

        // Sign-out empties the grants box, and the process starts again: the pending save still
        // knows what to send.
        box->clear();
        bloc = std::make_unique<UserPermissionBloc>();
        QCOMPARE(bloc->usersWithPendingPermissions(), QStringList {"u1"});

        f.backend->setFault("/userpermissions", DevBackend::statusFault(503));
        QCOMPARE(await(bloc->resendPendingUserPermissions()), 0);
        QVERIFY(bloc->hasPendingUserPermissions("u1"));

        f.backend->clearFaults();
        QCOMPARE(await(bloc->resendPendingUserPermissions()), 1);
        QCOMPARE(backendGrants(f.backend.backend(), "u1"), (std::multiset<QString> {"p1", "p2", "p3"}));
        QVERIFY(!bloc->hasPendingUserPermissions("u1"));
        QVERIFY(!QFile::exists(f.storeFolder() + "/pending_user_permissions.json"));

        f.backend->clearRequests();
        QCOMPARE(await(bloc->resendPendingUserPermissions()), 0);
        QVERIFY(f.backend->requestsTo("/userpermissions").isEmpty());
    }

    // The first save took "p2" away and was cut off after its delete; the user is saved again, a
    // right given, before the upload pass: what the first save was to put back (another till's
    // "px" with it) still goes back, and "p2" stays away.
    void aSecondSaveKeepsWhatTheFirstWasToPutBack()
    {
        OrgFixture f;
        UserPermissionBloc bloc;
        auto user = std::make_shared<User>(UserFields {.guid = "u1"});
        for (const char* permission : {"p1", "p2", "px"})
            f.backend->addRecord("/userpermissions", boost::json::object {{"uguid", "u1"}, {"pguid", permission}});
        Box* box = f.box("userPermissionBox");
        grant(box, "u1", "p1");
        DevBackend::Fault cut = DevBackend::fault(DevBackend::FaultKind::dropConnection);
        cut.method = "POST";
        f.backend->setFault("/userpermissions", cut);
        bloc.queueUserPermissions(user, {"p2"});
        QVERIFY(!await(bloc.saveUserPermissions(user)));
        QCOMPARE(backendGrants(f.backend.backend(), "u1"), std::multiset<QString> {});

        f.backend->clearFaults();
        grant(box, "u1", "p3");
        bloc.queueUserPermissions(user);
        QVERIFY(await(bloc.saveUserPermissions(user)));
        QCOMPARE(backendGrants(f.backend.backend(), "u1"), (std::multiset<QString> {"p1", "p3", "px"}));
    }

    void aSaveWhileThePassSendsTheSameUserSendsOnce_data()
    {
        QTest::addColumn<bool>("givenMeanwhile");
        QTest::addColumn<QString>("sent");
        QTest::addColumn<QStringList>("after");
        // The pass took up the grants the editor queued: they go once, by the pass.
        QTest::newRow("the pass sends what the save queued")
            << false << "GET DELETE POST:p1 POST:p2" << QStringList {"p1", "p2"};
        // A right given while the pass's read is out is queued again: the pass gives way to the
        // save, which sends the newer grants.
        QTest::newRow("a right given while the pass reads")
            << true << "GET GET DELETE POST:p1 POST:p2 POST:p3" << QStringList {"p1", "p2", "p3"};
    }
    // The editor took "p0" away and gave "p2"; the upload pass starts sending the user's grants while
    // the user's own write is out, and then the editor's save sends them: one send at a time, and
    // what was queued after the pass's send began is not lost with its end.
    void aSaveWhileThePassSendsTheSameUserSendsOnce()
    {
        QFETCH(bool, givenMeanwhile);
        QFETCH(QString, sent);
        QFETCH(QStringList, after);
        OrgFixture f;
        UserPermissionBloc bloc;
        auto user = std::make_shared<User>(UserFields {.guid = "u1"});
        for (const char* permission : {"p0", "p1"})
            f.backend->addRecord("/userpermissions", boost::json::object {{"uguid", "u1"}, {"pguid", permission}});
        Box* box = f.box("userPermissionBox");
        grant(box, "u1", "p1");
        grant(box, "u1", "p2");
        bloc.queueUserPermissions(user, {"p0"});
        // The pass's read is answered late: its send is out when the save comes.
        DevBackend::Fault slow = DevBackend::delayFault(300);
        slow.method = "GET";
        slow.times = 1;
        f.backend->setFault("/userpermissions", slow);
        bool passDone = false;
        QCoro::Task<void> pass = [](UserPermissionBloc& bloc, bool& done) -> QCoro::Task<void> {
            co_await bloc.resendPendingUserPermissions();
            done = true;
        }(bloc, passDone);
        QTRY_COMPARE_WITH_TIMEOUT(f.backend->requestsTo("/userpermissions").size(), 1, 10000);
        QVERIFY(!passDone);
        if (givenMeanwhile) {
            grant(box, "u1", "p3");
            bloc.queueUserPermissions(user);
        }
        QVERIFY(await(bloc.saveUserPermissions(user)));
        await(std::move(pass));
        QVERIFY(passDone);
        QStringList requests;
        for (const auto& recorded : f.backend->requestsTo("/userpermissions")) {
            QString request = QString::fromLatin1(recorded.request.method);
            for (const auto& [key, value] : recorded.form)
                request += key == QLatin1String("pguid") ? QLatin1Char(':') + value : QString();
            requests << request;
        }
        QCOMPARE(requests.join(QLatin1Char(' ')), sent);
        QCOMPARE(backendGrants(f.backend.backend(), "u1"), std::multiset<QString>(after.begin(), after.end()));
        QVERIFY(!bloc.hasPendingUserPermissions("u1"));
    }

    // A new user's save cut short after its first insert: the next pass reads what got there and
    // sends the rest, without a delete and without a grant twice.
    void aNewUsersSaveCutShortSendsOnlyWhatIsMissing()
    {
        OrgFixture f;
        UserPermissionBloc bloc;
        Box* box = f.box("userPermissionBox");
        grant(box, "u3", "p1");
        grant(box, "u3", "p2");
        DevBackend::Fault fault = DevBackend::statusFault(500);
        fault.after = 2;
        fault.times = 1;
        f.backend->setFault("/userpermissions", fault);
        QVERIFY(!await(bloc.saveUserPermissions(std::make_shared<User>(UserFields {.guid = "u3"}))));
        QCOMPARE(backendGrants(f.backend.backend(), "u3"), std::multiset<QString> {"p1"});

        QCOMPARE(await(bloc.resendPendingUserPermissions()), 1);
        QCOMPARE(backendGrants(f.backend.backend(), "u3"), (std::multiset<QString> {"p1", "p2"}));
        for (const auto& recorded : f.backend->requestsTo("/userpermissions"))
            QVERIFY(recorded.request.method != "DELETE");
    }

    // A save queued by the earlier version, which replaced every grant of the user, is finished as
    // such: what the backend holds beyond the saved grants goes.
    void aReplaceQueuedBeforeIsFinishedAsAReplace()
    {
        OrgFixture f;
        for (const char* permission : {"p0", "p1"})
            f.backend->addRecord("/userpermissions", boost::json::object {{"uguid", "u1"}, {"pguid", permission}});
        {
            QFile file(f.storeFolder() + "/pending_user_permissions.json");
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(R"({"u1":{"deleteFirst":true,"permissions":["p1","p2"]}})");
        }
        UserPermissionBloc bloc;
        QCOMPARE(await(bloc.resendPendingUserPermissions()), 1);
        QCOMPARE(backendGrants(f.backend.backend(), "u1"), (std::multiset<QString> {"p1", "p2"}));
    }

    void unreadablePendingFileIsKeptAside()
    {
        OrgFixture f;
        UserPermissionBloc bloc;
        const QString path = f.storeFolder() + "/pending_user_permissions.json";
        {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("{not json");
        }
        QCOMPARE(await(bloc.resendPendingUserPermissions()), 0);
        grant(f.box("userPermissionBox"), "u1", "p1");
        f.backend->setFault("/userpermissions", DevBackend::statusFault(500));
        QVERIFY(!await(bloc.saveUserPermissions(std::make_shared<User>(UserFields {.guid = "u1"}))));
        QVERIFY(bloc.hasPendingUserPermissions("u1"));
        const QStringList aside
            = QDir(f.storeFolder()).entryList({"pending_user_permissions.json.unreadable-*"}, QDir::Files);
        QCOMPARE(aside.size(), 1);
    }
};

QTEST_GUILESS_MAIN(TestOrgPermissions)
#include "test_org_permissions.moc"
