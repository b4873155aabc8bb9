/*
 * Checks the two foundations the blocs stand on: a registry that makes services on demand, and the
 * lookup of the current record in a box. The registry tests use small services that write their
 * creation and destruction to a shared Recorder, so the order can be compared. The lookup test
 * opens a temporary store and moves the sign-in mark between users.
 */
#include "blocs/bloc.h"
#include "blocs/current_records.h"
#include "blocs/service_registry.h"
#include "models/record_adapters.h"
#include "models/user.h"
#include "support/temp_store.h"

#include <QtTest>

namespace {

// Must outlive the registry, as the services hold a reference to it and write to it from their
// destructors.
struct Recorder
{
    std::vector<QString> created;
    std::vector<QString> destroyed;
};

class FirstService : public QObject
{
public:
    explicit FirstService(Recorder& r)
        : m_r(r)
    {
        m_r.created.push_back("first");
    }
    ~FirstService() override { m_r.destroyed.push_back("first"); }
    Recorder& m_r;
};

// Looks up the first service while it is being made.
class SecondService : public QObject
{
public:
    explicit SecondService(Recorder& r, ServiceRegistry& registry)
        : m_r(r)
    {
        // The lookup comes before the push, so FirstService is complete and recorded before
        // "second" is.
        registry.get<FirstService>();
        m_r.created.push_back("second");
    }
    ~SecondService() override { m_r.destroyed.push_back("second"); }
    Recorder& m_r;
};

std::shared_ptr<User> user(const QString& guid, std::optional<bool> signedIn)
{
    return std::make_shared<User>(UserFields {.guid = guid, .isSignedIn = signedIn});
}

} // namespace

class TestServiceFoundation : public QObject
{
    Q_OBJECT

private slots:
    void servicesAreMadeAtFirstLookupAndGoInReverse()
    {
        Recorder r;
        {
            ServiceRegistry registry;
            // Registered in the opposite order to the one expected, so "first" can only come first
            // because SecondService asks for it.
            registry.add<SecondService>([&] { return std::make_unique<SecondService>(r, registry); });
            registry.add<FirstService>([&] { return std::make_unique<FirstService>(r); });
            QVERIFY(r.created.empty());
            QVERIFY(!registry.isCreated<FirstService>());
            SecondService& second = registry.get<SecondService>();
            QCOMPARE(&registry.get<SecondService>(), &second);
            QCOMPARE(r.created, (std::vector<QString> {"first", "second"}));
            // A type can be registered once only, and a second attempt throws even when the
            // service already exists.
            QVERIFY_THROWS_EXCEPTION(
                std::logic_error, registry.add<FirstService>([&] { return std::make_unique<FirstService>(r); }));
        }
        QCOMPARE(r.destroyed, (std::vector<QString> {"second", "first"}));
    }

    void unregisteredTypeFails()
    {
        ServiceRegistry registry;
        QVERIFY_THROWS_EXCEPTION(std::logic_error, registry.get<FirstService>());
    }

    void currentRecordIsTheFirstMarkedExactlyTrue()
    {
        TempStore temp;
        auto registry = std::make_shared<AdapterRegistry>();
        registerRecordAdapters(*registry);
        auto store = Store::open(temp.folder() + "/records", registry);
        Box* users = await(store->openBox("userBox"));
        setLocalStore(store.get());

        // With no user stored, currentUser throws, while currentUserOrEmpty gives a blank record
        // that belongs to no box.
        QVERIFY_THROWS_EXCEPTION(NoCurrentRecord, currentUser());
        QVERIFY(!currentUserOrEmpty()->guid);
        QVERIFY(!currentUserOrEmpty()->isInBox());

        // An unset mark counts like false. So a and b are passed over, and c wins over d by being
        // added earlier.
        users->add(user("a", std::nullopt));
        users->add(user("b", false));
        users->add(user("c", true));
        users->add(user("d", true));
        QCOMPARE(*currentUser()->guid, QString("c"));

        // Sign-out clears the first mark only; the next marked one becomes current.
        currentUser()->isSignedIn = false;
        currentUser()->save();
        QCOMPARE(*currentUser()->guid, QString("d"));

        QCOMPARE(guidOr0000(std::nullopt), QString("0000"));
        // A null string is treated like a missing guid.
        QCOMPARE(guidOr0000(QString()), QString("0000"));
        QCOMPARE(guidOr0000(QString("g1")), QString("g1"));
        setLocalStore(nullptr);
    }
};

QTEST_GUILESS_MAIN(TestServiceFoundation)
#include "test_service_foundation.moc"
