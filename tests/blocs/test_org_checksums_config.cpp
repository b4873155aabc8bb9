/*
 * Runs the checksum and local-config services against the fixture's record boxes and fake backend,
 * then checks that currency, SNS profile and device records survive a reopen of the store. A test
 * usually puts a record in a box, lets a bloc change it, and looks at the result through the
 * shared pointer, the box or the request the backend received. The blocs are given no store: they
 * reach it through shared state, so the fixture or store has to be created before them.
 */
#include "org_fixture.h"

#include "blocs/check_sum_bloc.h"
#include "blocs/currency_bloc.h"
#include "blocs/device_bloc.h"
#include "blocs/local_config_bloc.h"
#include "blocs/sns_profile_bloc.h"
#include "models/check_sum.h"
#include "models/currency.h"
#include "models/device.h"
#include "models/sns_profile.h"
#include "models/v_local_config.h"

#include <QSignalSpy>
#include <QtTest>

namespace {

const QDateTime kOld(QDate(2024, 1, 1), QTime(8, 0));
// The 250 milliseconds matter: the posted form must show them as "09:30:15.250", so a format that
// drops fractions fails.
const QDateTime kNew(QDate(2024, 6, 1), QTime(9, 30, 15, 250));

// Every stamp set to the old time.
std::shared_ptr<CheckSum> fullCheckSum()
{
    auto c = std::make_shared<CheckSum>(CheckSumFields {.id = 1, .cguid = "c1", .sguid = "s1"});
    // Looping over pointers lets the assignment reach the record's own fields; a list of QDateTime
    // values would change copies. A stamp left out here would not be kOld, and the sign-out test
    // relies on that starting value.
    for (QDateTime* stamp :
        {&c->products, &c->sites, &c->community, &c->users, &c->categories, &c->brands, &c->tenderTypes, &c->baskets,
            &c->tags, &c->attributes, &c->cashups, &c->images, &c->movements, &c->roles, &c->stocktakes,
            &c->supplierOrders, &c->userPermissions, &c->variants, &c->tenders, &c->attributeLines, &c->onhand})
        *stamp = kOld;
    return c;
}

} // namespace

class TestOrgChecksumsConfig : public QObject
{
    Q_OBJECT

private slots:
    void updateCheckSumMovesOnlyWhatIsGiven()
    {
        OrgFixture f;
        CheckSumBloc bloc;
        auto c = fullCheckSum();
        await(bloc.createCheckSum(c));
        QCOMPARE(f.box("checkSumBox")->length(), 1);

        CheckSumUpdate update;
        update.tenders = kNew;
        // A null string counts as not given, so sguid has to stay "s1" after the update.
        update.sguid = QString();
        await(bloc.updateCheckSum(c, update));
        QCOMPARE(c->tenders, kNew);
        QCOMPARE(c->baskets, kOld);
        QCOMPARE(c->sguid, std::optional<QString>("s1"));
        QCOMPARE(c->roles, kOld);
        QCOMPARE(f.box("checkSumBox")->valuesAs<CheckSum>().front()->tenders, kNew);

        // A fresh update object is used so that the second call names just four fields; products,
        // named in neither call, must still be kOld.
        CheckSumUpdate more;
        more.cguid = QString("c2");
        more.userPermissions = kNew;
        more.attributeLines = kNew;
        more.onhand = kNew;
        await(bloc.updateCheckSum(c, more));
        QCOMPARE(c->cguid, std::optional<QString>("c2"));
        QCOMPARE(c->userPermissions, kNew);
        QCOMPARE(c->attributeLines, kNew);
        QCOMPARE(c->onhand, kNew);
        QCOMPARE(c->products, kOld);
    }

    void stampsNamedByMemberFollowTheSameRule()
    {
        OrgFixture f;
        CheckSumBloc bloc;
        auto c = fullCheckSum();
        f.box("checkSumBox")->add(c);
        // The three listed stamps cover three cases: products is valid and moves to kNew, baskets
        // is invalid and keeps kOld, and roles keeps kOld although the download holds a valid
        // kNew. The closing flags match the guids: false leaves cguid at "c1", true takes "s9".
        auto downloaded = std::make_shared<CheckSum>(
            CheckSumFields {.cguid = "c9", .sguid = "s9", .products = kNew, .baskets = QDateTime(), .roles = kNew});
        await(bloc.updateCheckSumStamps(
            c, downloaded, {&CheckSumFields::products, &CheckSumFields::baskets, &CheckSumFields::roles}, false, true));
        QCOMPARE(c->products, kNew);
        QCOMPARE(c->baskets, kOld);
        QCOMPARE(c->roles, kOld);
        QCOMPARE(c->cguid, std::optional<QString>("c1"));
        QCOMPARE(c->sguid, std::optional<QString>("s9"));
    }

    void signOutDropsTheSiteHalfOnly()
    {
        OrgFixture f;
        CheckSumBloc bloc;
        QSignalSpy changed(&bloc, &Bloc::changed);
        auto c = fullCheckSum();
        f.box("checkSumBox")->add(c);
        await(bloc.logoutSiteCheckSum(c));
        QVERIFY(!c->sguid);
        // These seven site stamps and the fourteen company stamps below add up to the 21 set by
        // fullCheckSum. A new stamp belongs in one of the two lists, or sign-out goes unchecked
        // for it.
        for (const QDateTime& siteStamp :
            {c->baskets, c->cashups, c->movements, c->stocktakes, c->supplierOrders, c->tenders, c->onhand})
            QVERIFY(!siteStamp.isValid());
        for (const QDateTime& companyStamp :
            {c->products, c->sites, c->community, c->users, c->categories, c->brands, c->tenderTypes, c->tags,
                c->attributes, c->images, c->roles, c->userPermissions, c->variants, c->attributeLines})
            QCOMPARE(companyStamp, kOld);
        QCOMPARE(c->cguid, std::optional<QString>("c1"));
        // Clearing sguid and seven stamps must reach listeners as one signal, not one per field.
        QCOMPARE(changed.count(), 1);
        QVERIFY(!f.box("checkSumBox")->valuesAs<CheckSum>().front()->sguid);
    }

    void siteCheckSumIsPosted()
    {
        OrgFixture f;
        CheckSumBloc bloc;
        auto c = std::make_shared<CheckSum>(CheckSumFields {.sguid = "s1", .baskets = kNew});
        QVERIFY(await(bloc.insertSiteCheckSumConveyan(c)));
        QCOMPARE(f.lastMethod("/checksums"), QByteArray("POST"));
        // The form holds sguid and the seven stamps that sign-out clears. Unset stamps are still
        // sent, as the text "null", and the list comparison also fixes the key order.
        QCOMPARE(f.lastKeys("/checksums"),
            (QStringList {
                "sguid", "baskets", "cashups", "movements", "stocktakes", "supplier_orders", "tenders", "onhand"}));
        QCOMPARE(f.lastValue("/checksums", "baskets"), QString("2024-06-01 09:30:15.250"));
        QCOMPARE(f.lastValue("/checksums", "tenders"), QString("null"));

        f.backend->setFault("/checksums", DevBackend::statusFault(500));
        QVERIFY(!await(bloc.insertSiteCheckSumConveyan(c)));
    }

    void onlineFlagAlwaysWritesTheFirstRecord()
    {
        OrgFixture f;
        LocalConfigBloc bloc;
        QSignalSpy changed(&bloc, &Bloc::changed);
        OrgLogCapture log;
        // With an empty box there is no record to write: the call logs an error, does not throw,
        // emits nothing and creates no record.
        await(bloc.updateConnectionOnline());
        QVERIFY(log.anyStartsWith("Error updating localConfig connection online: "));
        await(bloc.updateConnectionOffline());
        QVERIFY(log.anyStartsWith("Error updating localConfig connection offline: "));
        QCOMPARE(changed.count(), 0);
        QVERIFY(f.box("localConfigBox")->isEmpty());

        auto first = std::make_shared<VLocalConfig>();
        auto second = std::make_shared<VLocalConfig>();
        await(bloc.createLocalConfig(first));
        await(bloc.createLocalConfig(second));
        QCOMPARE(changed.count(), 2);
        QCOMPARE(f.box("localConfigBox")->length(), 2);

        await(bloc.updateConnectionOnline());
        QCOMPARE(changed.count(), 3);
        await(bloc.updateConnectionOffline());
        QCOMPARE(changed.count(), 4);
        QVERIFY(!first->isOnline);
        // Neither call touched the second record, so it is still online after the switch to
        // offline. isOnline() agrees with the front record, which is the one written.
        QVERIFY(second->isOnline);
        QVERIFY(!bloc.isOnline());
        QVERIFY(!f.box("localConfigBox")->valuesAs<VLocalConfig>().front()->isOnline);
    }

    // The services that only hold a box find there what an earlier run stored: their boxes are among
    // those the start-up opens, with adapters that read the records back.
    void minorServicesSeeWhatAnEarlierRunStored()
    {
        QTemporaryDir dir;
        const QString folder = dir.path() + QStringLiteral("/store");
        const QDateTime created(QDate(2024, 3, 1), QTime(10, 0, 0, 125));
        {
            // This block plays the earlier run. The shared store is cleared and the local handle
            // leaves scope before the folder is opened again, so the later reads come from disk
            // and not from objects still in memory. The 125 milliseconds in the creation time must
            // survive too.
            auto store = openRecordStore(folder);
            store->box("currencyBox")
                ->add(std::make_shared<Currency>(
                    CurrencyFields {.guid = "cur-1", .symbol = "R", .onStripe = 1, .createdAt = created}));
            store->box("snsProfileBox")
                ->add(std::make_shared<SNSProfile>(
                    SNSProfileFields {.guid = "sns-1", .fcmGuid = "fcm-1", .createdAt = created}));
            store->box("deviceBox")
                ->add(std::make_shared<Device>(DeviceFields {.guid = "dev-1", .createdAt = created}));
            setLocalStore(nullptr);
        }
        auto store = openRecordStore(folder);
        CurrencyBloc currency;
        SNSProfileBloc sns;
        DeviceBloc device;

        const auto currencies = currency.currencyBox()->valuesAs<Currency>();
        QCOMPARE(currencies.size(), std::size_t(1));
        QCOMPARE(currencies.front()->guid, std::optional<QString>("cur-1"));
        QCOMPARE(currencies.front()->symbol, std::optional<QString>("R"));
        QCOMPARE(currencies.front()->onStripe, std::optional<qint64>(1));
        QCOMPARE(currencies.front()->createdAt, created);

        const auto profiles = sns.snsProfileBox()->valuesAs<SNSProfile>();
        QCOMPARE(profiles.size(), std::size_t(1));
        QCOMPARE(profiles.front()->fcmGuid, std::optional<QString>("fcm-1"));
        QCOMPARE(profiles.front()->createdAt, created);

        const auto devices = device.deviceBox()->valuesAs<Device>();
        QCOMPARE(devices.size(), std::size_t(1));
        QCOMPARE(devices.front()->guid, std::optional<QString>("dev-1"));
        QCOMPARE(devices.front()->createdAt, created);
        setLocalStore(nullptr);
    }
};

// Supplies a main without a GUI application. The moc include after it is needed because the
// Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestOrgChecksumsConfig)
#include "test_org_checksums_config.moc"
