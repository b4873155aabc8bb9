/*
 * Checks the numbers generateDocNumber() gives to baskets, sales, payouts and supplier documents.
 * Each test puts records into the fixture's boxes, asks for a number by kind and compares the
 * whole text: prefix, letters of site and user, the till's character (left out for open baskets)
 * and a running number. That running number is one above the larger of two values: how many
 * records of the kind exist and the last number the ledger holds for the site. The ledger is a
 * file in the fixture's folder, synced on the store's sync thread, so several tests hold or fail
 * that sync through FileSync's hooks. Others check that tills of one site end up with different
 * characters.
 */
#include "blocs/document_numbers.h"
#include "blocs/general_setting_bloc.h"
#include "blocs/service_registry.h"
#include "models/basket.h"
#include "models/company.h"
#include "models/general_setting.h"
#include "models/site.h"
#include "models/supplier_order.h"
#include "models/user.h"
#include "models/v_local_config.h"
#include "records_fixture.h"

#include "store/file_sync.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QSemaphore>
#include <QThread>
#include <QtConcurrent/QtConcurrentRun>
#include <QtTest>
#include <atomic>
#include <cerrno>

// Qt Test runs the slots in the order declared here, with init() and cleanup() around each test
// function and around each row of its table, so every row starts from fresh records and a fresh
// ledger. A slot ending in _data fills the table for the slot named without that ending; rename
// both or neither.
class TestDocNumbers : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void numberOfEachKind_data();
    void numberOfEachKind();
    void fallbackLetters_data();
    void fallbackLetters();
    void prefixOfTheCurrentSite();
    void numbersNeverRepeat();
    void numbersGoOnAfterSignOutAndRestart();
    void unreadableLedgerIsKeptAside();
    void eachSiteStartsAtOne();
    void anOlderLedgerGoesOn();
    void aNumberIssuedBeforeAKillIsNotIssuedAgain();
    void theFlushWaitsForTheNumbersOnTheDisk();
    void aFailedWriteNeverRepeatsANumber();
    void twoTillsOfASiteNumberApart_data();
    void twoTillsOfASiteNumberApart();
    void otherTillsCharactersAreThoseOfTheirSales();

private:
    void addBaskets(qint64 status, int count);
    void addDocuments(qint64 type, int count);
    void setPrefix(const QString& sguid, const QString& value);

    // Declared before the registry and so destroyed after it, the same order cleanup() uses.
    std::unique_ptr<RecordsFixture> m_records;
    std::unique_ptr<ServiceRegistry> m_registry;
    // Site and user are kept so that a test can sign them out or rename them and save the change.
    std::shared_ptr<Site> m_site;
    std::shared_ptr<User> m_user;
};

// Signs in one company, site and user and registers the bloc for general settings, which hold the
// prefix. Harbour Road, Lena and Brandt give the H, L and B of the expected numbers. No local
// config record is added, and the till's character is J as long as that holds.
void TestDocNumbers::init()
{
    m_records = std::make_unique<RecordsFixture>();
    m_registry = std::make_unique<ServiceRegistry>();
    m_registry->add<GeneralSettingBloc>();
    ServiceRegistry::setCurrent(m_registry.get());
    m_records->add("companyBox", std::make_shared<Company>(CompanyFields {.guid = "c1", .isSignedIn = true}));
    m_site = m_records->add("siteBox",
        std::make_shared<Site>(SiteFields {.guid = "s1", .cguid = "c1", .name = "Harbour Road", .isSignedIn = true}));
    m_user = m_records->add("userBox",
        std::make_shared<User>(UserFields {.guid = "u1", .fname = "Lena", .sname = "Brandt", .isSignedIn = true}));
}

void TestDocNumbers::cleanup()
{
    // The current registry is cleared before the object it points to is destroyed, so that no
    // pointer to a dead registry stays behind.
    ServiceRegistry::setCurrent(nullptr);
    m_registry.reset();
    m_records.reset();
}

// Only the status is set, because it decides which kind counts a basket: 1 and 2 count for Basket,
// 3 for Sale and 5 for Account Payment. Site and device stay unset.
void TestDocNumbers::addBaskets(qint64 status, int count)
{
    for (int i = 0; i < count; ++i)
        m_records->add("basketBox", std::make_shared<Basket>(BasketFields {.status = status}));
}

// The type decides the kind: 1 counts for Order and 2 for Received, while 5 counts for none of the
// kinds tested.
void TestDocNumbers::addDocuments(qint64 type, int count)
{
    for (int i = 0; i < count; ++i)
        m_records->add("supplierOrderBox", std::make_shared<SupplierOrder>(SupplierOrderFields {.type = type}));
}

// The company guid is the one signed in by init(), so only the site guid decides whether the
// setting applies.
void TestDocNumbers::setPrefix(const QString& sguid, const QString& value)
{
    m_records->add("generalSettingBox",
        std::make_shared<GeneralSetting>(GeneralSettingFields {
            .cguid = "c1", .sguid = sguid, .setting = "doc_no_prefix", .value = value, .active = 1}));
}

// The running numbers here follow from the fixed record counts in numberOfEachKind(); changing a
// count there changes the expected numbers here.
void TestDocNumbers::numberOfEachKind_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("prefix");
    QTest::addColumn<QString>("number");

    QTest::newRow("basket: open and parked") << "Basket"
                                             << ""
                                             << "S-HLB-5";
    QTest::newRow("sale") << "Sale"
                          << ""
                          << "S-HLBJ-121";
    QTest::newRow("account payment") << "Account Payment"
                                     << ""
                                     << "CP-HLBJ-3";
    QTest::newRow("petty cash, none yet") << "Petty Cash"
                                          << ""
                                          << "PO-HLBJ-1";
    QTest::newRow("order") << "Order"
                           << ""
                           << "SO-HLBJ-8";
    QTest::newRow("received") << "Received"
                              << ""
                              << "IN-HLBJ-3";
    QTest::newRow("return") << "Return"
                            << ""
                            << "RE-HLBJ-2";
    QTest::newRow("transfer, incoming ones not counted") << "Transfer"
                                                         << ""
                                                         << "TR-HLBJ-2";
    // A prefix replaces the leading S of sales and baskets only; payouts and supplier documents
    // keep their own letters, as two rows further down check.
    QTest::newRow("sale with prefix") << "Sale"
                                      << "INV"
                                      << "INV-HLBJ-121";
    QTest::newRow("basket with prefix") << "Basket"
                                        << "INV"
                                        << "INV-HLB-5";
    QTest::newRow("empty prefix") << "Sale"
                                  << ""
                                  << "S-HLBJ-121";
    QTest::newRow("prefix never on payouts") << "Petty Cash"
                                             << "INV"
                                             << "PO-HLBJ-1";
    QTest::newRow("prefix never on documents") << "Order"
                                               << "INV"
                                               << "SO-HLBJ-8";
    // Kinds are matched with their case, so this is not taken for a sale although 120 of them
    // exist.
    QTest::newRow("kind in lower case") << "sale"
                                        << ""
                                        << "";
    QTest::newRow("unknown kind") << "Quote"
                                  << ""
                                  << "";
}

void TestDocNumbers::numberOfEachKind()
{
    QFETCH(QString, kind);
    QFETCH(QString, prefix);
    QFETCH(QString, number);
    // Open and parked baskets count together: 3 + 1 = 4, so the next Basket is 5. The 120
    // completed ones make the next Sale 121, and the 2 of status 5 make the next Account Payment
    // 3.
    addBaskets(1, 3);
    addBaskets(2, 1);
    addBaskets(3, 120);
    addBaskets(4, 7); // voided: no kind counts them
    addBaskets(5, 2);
    // Seven orders lead to SO-HLBJ-8 and two received to IN-HLBJ-3. Types 3 and 4 have one record
    // each, so Return and Transfer both expect 2; the four of type 5 would show up as a higher
    // number if they were counted.
    addDocuments(1, 7);
    addDocuments(2, 2);
    addDocuments(3, 1);
    addDocuments(4, 1);
    addDocuments(5, 4);
    setPrefix("s1", prefix);
    QCOMPARE(generateDocNumber({}, kind), number);
}

// Each missing part has its own letter. With nobody signed in the three letters are S, A and B; a
// signed-in site without a name gives A, a missing first name B and a missing last name C. The J
// after them is the till's character.
void TestDocNumbers::fallbackLetters_data()
{
    QTest::addColumn<bool>("withSite");
    QTest::addColumn<QString>("siteName");
    QTest::addColumn<bool>("withUser");
    QTest::addColumn<QString>("fname");
    QTest::addColumn<QString>("sname");
    QTest::addColumn<QString>("number");

    QTest::newRow("nobody signed in") << false << "" << false << ""
                                      << ""
                                      << "S-SABJ-1";
    QTest::newRow("site without name") << true << "" << true << "Lena"
                                       << "Brandt"
                                       << "S-ALBJ-1";
    QTest::newRow("user without last name") << true << "Harbour" << true << "Lena"
                                            << ""
                                            << "S-HLCJ-1";
    QTest::newRow("user without first name") << true << "Harbour" << true << ""
                                             << "Brandt"
                                             << "S-HBBJ-1";
    QTest::newRow("case kept") << true << "harbour road" << true << "lena"
                               << "Brandt"
                               << "S-hlBJ-1";
    // E followed by a combining acute accent is one character.
    QTest::newRow("letter with combining mark") << true << QString::fromUtf8("E\xCC\x81tage") << true << "Lena"
                                                << "Brandt" << QString::fromUtf8("S-E\xCC\x81LBJ-1");
}

void TestDocNumbers::fallbackLetters()
{
    QFETCH(bool, withSite);
    QFETCH(QString, siteName);
    QFETCH(bool, withUser);
    QFETCH(QString, fname);
    QFETCH(QString, sname);
    QFETCH(QString, number);
    m_site->isSignedIn = withSite;
    // A missing site name or first name is stored as null, while the last name is stored as the
    // row gives it, so both forms of missing text are covered.
    m_site->name = siteName.isEmpty() ? std::nullopt : std::optional<QString>(siteName);
    m_site->save();
    m_user->isSignedIn = withUser;
    m_user->fname = fname.isEmpty() ? std::nullopt : std::optional<QString>(fname);
    m_user->sname = sname;
    m_user->save();
    QCOMPARE(generateDocNumber({}, "Sale"), number);
}

// The prefix changes between calls but the running number goes on 1, 2, 3: the ledger counts by
// kind and site, not by prefix. The setting of site s2 is passed over, and the one of s1 wins
// although CO was added before it.
void TestDocNumbers::prefixOfTheCurrentSite()
{
    // Another site's setting comes first in the box, but this site's own applies.
    setPrefix("s2", "OTHER");
    QCOMPARE(generateDocNumber({}, "Sale"), QString("S-HLBJ-1"));
    setPrefix("", "CO");
    QCOMPARE(generateDocNumber({}, "Sale"), QString("CO-HLBJ-2"));
    setPrefix("s1", "HR");
    QCOMPARE(generateDocNumber({}, "Sale"), QString("HR-HLBJ-3"));
}

void TestDocNumbers::numbersNeverRepeat()
{
    // One open basket is counted, so the first number is 2.
    addBaskets(1, 1);
    QCOMPARE(generateDocNumber({}, "Basket"), QString("S-HLB-2"));
    // The basket completes: the count of open baskets drops, the number does not go back.
    auto basket = m_records->box("basketBox").valuesAs<Basket>().front();
    // Now no open basket is left and the count alone would give 1; the ledger's last number, 2,
    // leads to 3.
    basket->status = 3;
    basket->save();
    QCOMPARE(generateDocNumber({}, "Basket"), QString("S-HLB-3"));
    // Each kind runs on its own; more records than issued numbers lead.
    QCOMPARE(generateDocNumber({}, "Sale"), QString("S-HLBJ-2"));
    // Eleven completed baskets now outweigh the last issued 2, so the next number is 12.
    addBaskets(3, 10);
    QCOMPARE(generateDocNumber({}, "Sale"), QString("S-HLBJ-12"));
}

// With the boxes emptied the counts are 0, so from then on only the ledger can carry the numbers:
// 5, 6 and 7 for sales, 3 and 4 for orders.
void TestDocNumbers::numbersGoOnAfterSignOutAndRestart()
{
    addBaskets(3, 4);
    addDocuments(1, 2);
    QCOMPARE(generateDocNumber({}, "Sale"), QString("S-HLBJ-5"));
    QCOMPARE(generateDocNumber({}, "Order"), QString("SO-HLBJ-3"));

    // Sign-out empties the trading boxes.
    m_records->box("basketBox").clear();
    m_records->box("supplierOrderBox").clear();
    QCOMPARE(generateDocNumber({}, "Sale"), QString("S-HLBJ-6"));

    // The registry goes before the store restarts and is built anew after it, as when a process
    // ends and the next one begins. Nothing held in the old registry can then supply the number.
    ServiceRegistry::setCurrent(nullptr);
    m_registry.reset();
    m_records->restart();
    m_registry = std::make_unique<ServiceRegistry>();
    m_registry->add<GeneralSettingBloc>();
    ServiceRegistry::setCurrent(m_registry.get());
    QCOMPARE(generateDocNumber({}, "Sale"), QString("S-HLBJ-7"));
    QCOMPARE(generateDocNumber({}, "Order"), QString("SO-HLBJ-4"));
    // Asked without a site, the ledger answers with its number for the kind alone, which is kept
    // next to the one for the site.
    QCOMPARE(DocNumberLedger(m_records->folder()).lastIssued("Sale"), 7);
}

// A store switch empties the trading boxes: the next site's first sale is number 1, and the first
// site's numbers go on where they stopped when the till comes back to it.
void TestDocNumbers::eachSiteStartsAtOne()
{
    QCOMPARE(generateDocNumber({}, "Sale"), QString("S-HLBJ-1"));
    QCOMPARE(generateDocNumber({}, "Sale"), QString("S-HLBJ-2"));
    m_records->box("basketBox").clear();
    // One site is signed out before the next is signed in, so that just one is current when a
    // number is asked for.
    m_site->isSignedIn = false;
    m_site->save();
    auto second = m_records->add("siteBox",
        std::make_shared<Site>(SiteFields {.guid = "s2", .cguid = "c1", .name = "Dock Street", .isSignedIn = true}));
    // The ledger already holds 2 for sales at s1, yet s2 starts at 1; D is the letter of Dock
    // Street.
    QCOMPARE(generateDocNumber({}, "Sale"), QString("S-DLBJ-1"));
    QCOMPARE(generateDocNumber({}, "Account Payment"), QString("CP-DLBJ-1"));
    second->isSignedIn = false;
    second->save();
    m_site->isSignedIn = true;
    m_site->save();
    QCOMPARE(generateDocNumber({}, "Sale"), QString("S-HLBJ-3"));
}

// A ledger written before numbers were kept by site still holds: its numbers go on.
void TestDocNumbers::anOlderLedgerGoesOn()
{
    {
        // The inner block closes the file, which puts its text on the disk before
        // generateDocNumber() reads it.
        QFile file(DocNumberLedger(m_records->folder()).path());
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(R"({"Sale":5})");
    }
    QCOMPARE(generateDocNumber({}, "Sale"), QString("S-HLBJ-6"));
    // The number issued on top of the old 5 is stored under the site, so from here on s1 has an
    // entry of its own.
    QCOMPARE(DocNumberLedger(m_records->folder()).lastIssued("Sale", "s1"), 6);
}

// With no ledger to read, the count of records takes over: two sales lead to 3. A new ledger is
// written under the usual name, while the old text stays in the folder under a name ending in
// .unreadable- and a suffix.
void TestDocNumbers::unreadableLedgerIsKeptAside()
{
    const QString path = DocNumberLedger(m_records->folder()).path();
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("{not json");
    }
    addBaskets(3, 2);
    QCOMPARE(generateDocNumber({}, "Sale"), QString("S-HLBJ-3"));
    QCOMPARE(DocNumberLedger(m_records->folder()).lastIssued("Sale"), 3);
    const QStringList aside = QDir(m_records->folder()).entryList({DocNumberLedger::fileName() + ".unreadable-*"});
    QCOMPARE(aside.size(), 1);
}

namespace {

// True for files named after the ledger with a dot and more behind it, such as those a write
// leaves beside it, but not for the ledger itself. Only the file name counts, so the folder does
// not matter.
bool isLedgerWrite(const QString& path)
{
    return QFileInfo(path).fileName().startsWith(DocNumberLedger::fileName() + ".");
}

// What a process killed now leaves of the ledger: the files of the folder as the OS holds them.
QString copyOfLedgerFiles(const QString& folder, const QString& into)
{
    // The pattern takes the ledger and the files beside it, since a number not yet synced may be
    // only in one of those.
    QDir().mkpath(into);
    for (const QFileInfo& file : QDir(folder).entryInfoList({DocNumberLedger::fileName() + "*"}, QDir::Files))
        QFile::copy(file.filePath(), QDir(into).filePath(file.fileName()));
    return into;
}

// Holds every sync of the ledger's files on the store's sync thread until released.
struct HeldLedgerSyncs
{
    // Shared with the hook rather than owned by the struct alone: the sync thread may still be
    // waiting inside the hook when the struct is destroyed, and its copy of the pointer keeps the
    // semaphores alive.
    struct Gates
    {
        QSemaphore released;
        QSemaphore reached;
    };
    std::shared_ptr<Gates> gates = std::make_shared<Gates>();
    QSemaphore& released = gates->released;
    QSemaphore& reached = gates->reached;

    HeldLedgerSyncs()
    {
        FileSync::setSyncHook([gates = gates](const QString& path) {
            if (isLedgerWrite(path)) {
                // Tells the test that the sync thread has got here, before that thread blocks on
                // the next line.
                gates->reached.release();
                gates->released.acquire();
            }
            return QString();
        });
    }
    ~HeldLedgerSyncs()
    {
        // The hook is taken away first so that later syncs do not wait. The many permits then let
        // through any sync already waiting; without them the thread would hang and the next flush
        // with it.
        FileSync::setSyncHook({});
        gates->released.release(1000);
    }
};

} // namespace

// The disk's sync comes later, on the store's sync thread; what a killed process had issued is in
// the folder already, and the next process goes on after it.
void TestDocNumbers::aNumberIssuedBeforeAKillIsNotIssuedAgain()
{
    addBaskets(3, 2);
    QCOMPARE(generateDocNumber({}, "Sale"), QString("S-HLBJ-3"));
    // Puts 3 on the disk first, so what follows concerns only the numbers issued while the syncs
    // are held.
    m_records->store().flush();
    {
        HeldLedgerSyncs held;
        // Returned while the sync thread still waits to sync it.
        QCOMPARE(generateDocNumber({}, "Sale"), QString("S-HLBJ-4"));
        QCOMPARE(generateDocNumber({}, "Sale"), QString("S-HLBJ-5"));
        // Waits up to ten seconds for the sync thread to reach the hook, so the copy below is
        // surely taken while a sync is pending.
        QVERIFY(held.reached.tryAcquire(1, 10000));
        const QString killed = copyOfLedgerFiles(m_records->folder(), m_records->folder() + "-killed");
        QCOMPARE(DocNumberLedger(killed).lastIssued("Sale", "s1"), 5);
        QCOMPARE(DocNumberLedger(killed).lastIssued("Sale"), 5);
        // The next process issues after it, and its own write leaves no file of the old ones.
        DocNumberLedger next(killed);
        // The count of 2 passed in would lead to 3, but the files left behind say 5, so 6 is
        // issued.
        QCOMPARE(next.issue("Sale", "s1", 2), 6);
        QCOMPARE(DocNumberLedger(killed).lastIssued("Sale", "s1"), 6);
        QCOMPARE(QDir(killed).entryList({DocNumberLedger::fileName() + "*"}, QDir::Files),
            QStringList {DocNumberLedger::fileName()});
    }
    // Outside the block on purpose: a flush waits for the ledger's sync and would not return while
    // it is held.
    m_records->store().flush();
    QCOMPARE(QDir(m_records->folder()).entryList({DocNumberLedger::fileName() + "*"}, QDir::Files),
        QStringList {DocNumberLedger::fileName()});
    // Still 5, because the 6 was issued in the copied folder.
    QCOMPARE(DocNumberLedger(m_records->folder()).lastIssued("Sale", "s1"), 5);
}

// A completed sale forces a flush: once it returns, the sale's number is in the ledger itself.
void TestDocNumbers::theFlushWaitsForTheNumbersOnTheDisk()
{
    HeldLedgerSyncs held;
    QCOMPARE(generateDocNumber({}, "Sale"), QString("S-HLBJ-1"));
    // Once the sync thread is known to be waiting, a flush that returns early can only be one that
    // did not wait for it.
    QVERIFY(held.reached.tryAcquire(1, 10000));
    std::atomic<bool> letGo {false};
    auto release = QtConcurrent::run([&] {
        QThread::msleep(100);
        // Set before the release, so a flush that waited for the sync finds it true; one that did
        // not returns within the 100 ms and finds it false.
        letGo = true;
        held.released.release();
    });
    m_records->store().flush();
    QVERIFY2(letGo, "the flush returned before the number was on the disk");
    release.waitForFinished();
    QFile ledger(DocNumberLedger(m_records->folder()).path());
    QVERIFY(ledger.open(QIODevice::ReadOnly));
    // The bytes are compared as they stand, so a new key or another order of keys fails here. The
    // ledger holds the till's character for the site and the sale's number twice, for the kind
    // alone and for the site.
    QCOMPARE(ledger.readAll(), QByteArray(R"({"till@s1":"J","Sale":1,"Sale@s1":1})"));
}

// A ledger whose write fails leaves the numbers issued ahead of the file: this process never
// issues one again, and a later write that succeeds takes the failed one's file away.
void TestDocNumbers::aFailedWriteNeverRepeatsANumber()
{
    // Every sync of a file beside the ledger reports an I/O error until the hook is cleared
    // further down.
    FileSync::setSyncFaultHook([](const QString& path) { return isLedgerWrite(path) ? EIO : 0; });
    QCOMPARE(generateDocNumber({}, "Sale"), QString("S-HLBJ-1"));
    QVERIFY_THROWS_NO_EXCEPTION(m_records->store().flush());
    // The ledger never takes its usual name when the sync fails, and the flush above does not
    // throw for it.
    QVERIFY(!QFile::exists(DocNumberLedger(m_records->folder()).path()));
    QCOMPARE(generateDocNumber({}, "Sale"), QString("S-HLBJ-2"));
    m_records->store().flush();
    const QString killed = copyOfLedgerFiles(m_records->folder(), m_records->folder() + "-killed");
    // Although both syncs failed, the files left in the folder still tell a next process that 2
    // was issued.
    QCOMPARE(DocNumberLedger(killed).lastIssued("Sale", "s1"), 2);
    FileSync::setSyncFaultHook({});
    QCOMPARE(generateDocNumber({}, "Sale"), QString("S-HLBJ-3"));
    m_records->store().flush();
    QCOMPARE(QDir(m_records->folder()).entryList({DocNumberLedger::fileName() + "*"}, QDir::Files),
        QStringList {DocNumberLedger::fileName()});
    QCOMPARE(DocNumberLedger(m_records->folder()).lastIssued("Sale", "s1"), 3);
}

// Supplies main() with a QCoreApplication and no GUI. The moc output is included because the class
// with Q_OBJECT is declared in a .cpp file. Tests defined below this point run as well, since they
// are slots declared in the class.
QTEST_GUILESS_MAIN(TestDocNumbers)
#include "test_doc_numbers.moc"

void TestDocNumbers::twoTillsOfASiteNumberApart_data()
{
    QTest::addColumn<QString>("firstTill");
    QTest::addColumn<QString>("secondTill");
    QTest::newRow("guids apart") << "7f0c2a52-1111-4a8e-9d7e-0c4ad1e1a001"
                                 << "5be1d7e0-2222-4c21-8f0b-93b2a6c4b002";
    // Guids that point at the same character: only what the second till has seen of the first
    // tells them apart.
    QTest::newRow("guids on one character") << "7f0c2a52-1111-4a8e-9d7e-0c4ad1e1a001"
                                            << "5be1d7e0-2222-4c21-8f0b-93b2a6c4b020";
    QTest::newRow("one without a guid") << ""
                                        << "5be1d7e0-2222-4c21-8f0b-93b2a6c4b023";
}

// The same cashier at two tills of one site, the second signed in after the first has sold (its
// sales downloaded): no number of one is a number of the other, and each till keeps its character
// when the other's sales arrive later.
void TestDocNumbers::twoTillsOfASiteNumberApart()
{
    QFETCH(QString, firstTill);
    QFETCH(QString, secondTill);
    // The record is held on to, because the same one is given the second till's guid later; that
    // turns this store into the second till's.
    const auto config = std::make_shared<VLocalConfig>();
    config->guid = firstTill;
    m_records->add("localConfigBox", config);

    QSet<QString> numbers;
    QStringList first;
    for (int i = 0; i < 3; ++i) {
        // Each number goes into a completed basket with the first till's device guid, which is
        // what the second till will learn from.
        const QString number = generateDocNumber({}, "Sale");
        first << number;
        m_records->add("basketBox",
            std::make_shared<Basket>(BasketFields {.guid = QStringLiteral("a%1").arg(i),
                .sguid = "s1",
                .status = 3,
                .documentNumber = number,
                .deviceGuid = firstTill.isEmpty() ? QStringLiteral("0000") : firstTill}));
    }
    // The character is the last one of the second part: S-HLBJ-1 gives HLBJ and then J.
    const QString character = first.front().section('-', 1, 1).right(1);
    QVERIFY(DocNumberLedger::tillCharacters().contains(character));
    QVERIFY(character != "W");

    // The second till: its own store with the first till's sales downloaded into it.
    m_records->box("basketBox").clear();
    // The flush comes before the removal so that the ledger is on the disk to be removed and no
    // pending write brings it back. The character kept for the first till goes with it.
    m_records->store().flush();
    QVERIFY(QDir(m_records->folder()).remove(DocNumberLedger::fileName()));
    config->guid = secondTill;
    config->save();
    // The same three sales under the first till's device guid: their numbers are the second till's
    // only sign that the character is taken.
    for (int i = 0; i < 3; ++i) {
        m_records->add("basketBox",
            std::make_shared<Basket>(BasketFields {.guid = QStringLiteral("a%1").arg(i),
                .sguid = "s1",
                .status = 3,
                .documentNumber = first.at(i),
                .deviceGuid = firstTill.isEmpty() ? "0000" : firstTill}));
    }
    for (const QString& number : first)
        numbers.insert(number);
    for (int i = 0; i < 3; ++i) {
        const QString number = generateDocNumber({}, "Sale");
        QVERIFY2(!numbers.contains(number), qPrintable(number + " repeats " + first.join(' ')));
        // Differing characters are what keeps the tills apart: both count on their own, so their
        // running numbers may well be equal.
        QVERIFY2(number.section('-', 1, 1).right(1) != character, qPrintable(number));
        numbers.insert(number);
        m_records->add("basketBox",
            std::make_shared<Basket>(BasketFields {.guid = QStringLiteral("b%1").arg(i),
                .sguid = "s1",
                .status = 3,
                .documentNumber = number,
                .deviceGuid = secondTill}));
    }
    // Kept: a sale of a third till with the second's character does not move the second's.
    const QString second = generateDocNumber({}, "Sale").section('-', 1, 1).right(1);
    // This sale alone would mark the second till's character as taken by another device; the till
    // must go on with the one it has already used.
    m_records->add("basketBox",
        std::make_shared<Basket>(BasketFields {.guid = "c0",
            .sguid = "s1",
            .status = 3,
            .documentNumber = QStringLiteral("S-HLB%1-99").arg(second),
            .deviceGuid = "third"}));
    QCOMPARE(generateDocNumber({}, "Sale").section('-', 1, 1).right(1), second);
}

namespace {

// What a year of sales says of the other tills, from every basket built: the character before the
// running number of each sale, account payment or petty cash of the site not made on the till.
QSet<QString> referenceCharacters(Box& baskets, const QString& site, const QString& till)
{
    QSet<QString> taken;
    for (const auto& basket : baskets.valuesAs<Basket>()) {
        // A basket without a status becomes -1, which matches none of the three counted below.
        const qint64 status = basket->status ? qint64(*basket->status) : -1;
        if (status != 3 && status != 5 && status != 6)
            continue;
        // A basket without a site guid counts for whichever site is asked about; one with a guid
        // must match.
        if (!basket->documentNumber || (basket->sguid && *basket->sguid != site))
            continue;
        // A basket without a device guid counts as another till's. When the till asked about has
        // no guid, no basket is left out.
        if (!till.isEmpty() && basket->deviceGuid && *basket->deviceGuid == till)
            continue;
        const QString number = *basket->documentNumber;
        // In S-HLBJ-121 the last hyphen is at index 6, so J at index 5 is taken. INV123 has no
        // hyphen and -42 has nothing before it; both are skipped.
        const qsizetype hyphen = number.lastIndexOf('-');
        if (hyphen >= 1)
            taken.insert(number.mid(hyphen - 1, 1));
    }
    return taken;
}

// Draws baskets that reach each branch of referenceCharacters(). All randomness comes from the
// generator passed in, so a seed gives the same baskets again.
std::shared_ptr<Basket> randomBasket(QRandomGenerator& random)
{
    // One index past the end stands for null: with three options each comes up one time in four,
    // and so does a missing value.
    const auto pick = [&](const QStringList& options) -> std::optional<QString> {
        const int at = int(random.bounded(options.size() + 1));
        return at == options.size() ? std::nullopt : std::optional<QString>(options.at(at));
    };
    const QString characters = DocNumberLedger::tillCharacters() + QStringLiteral("W");
    std::optional<QString> number;
    // Three of the six cases give a well-formed number; the others give one without a hyphen, one
    // that begins with it, or none.
    switch (random.bounded(6)) {
    case 0:
        number = QStringLiteral("INV%1").arg(random.bounded(100000));
        break;
    case 1:
        number = QStringLiteral("-%1").arg(random.bounded(100));
        break;
    case 2:
        break;
    default:
        number = QStringLiteral("S-HLB%1-%2")
                     .arg(characters.at(random.bounded(characters.size())))
                     .arg(random.bounded(1000));
    }
    // Draws 0 to 7, and 7 leaves the status untouched, so both counted and uncounted statuses
    // occur.
    const qint64 status = qint64(random.bounded(8));
    auto basket = std::make_shared<Basket>(BasketFields {
        .sguid = pick({"s1", "s2", ""}), .documentNumber = number, .deviceGuid = pick({"me", "other", "third"})});
    if (status < 7)
        basket->status = status;
    return basket;
}

} // namespace

// The characters of the other tills read from a year of baskets on the disk, most of them never
// built, some built, changed, removed or added while the walk behind the screens is half way: the
// same as every basket built says.
void TestDocNumbers::otherTillsCharactersAreThoseOfTheirSales()
{
    // No random basket carries the site 0000, so that query is answered by baskets without a site
    // guid alone.
    const QList<std::pair<QString, QString>> asked {{"s1", "me"}, {"s1", ""}, {"s2", "other"}, {"0000", "third"}};
    for (quint32 seed = 1; seed <= 12; ++seed) {
        QRandomGenerator random(seed);
        m_records->box("basketBox").clear();
        // Seeds 3, 6, 9 and 12 use 5000 baskets, the others 1 to 399.
        const int count = seed % 3 == 0 ? 5000 : int(random.bounded(1, 400));
        std::vector<std::shared_ptr<Record>> baskets;
        for (int i = 0; i < count; ++i)
            baskets.push_back(randomBasket(random));
        m_records->box("basketBox").addAll(baskets);
        m_records->store().flush();
        // After the restart the box reads from the disk, so its baskets are not built until
        // something asks for them.
        m_records->restart();
        Box& box = m_records->box("basketBox");
        const QList<BoxKey> keys = box.keys();
        // A few built before the walk.
        for (int i = 0; i < count / 20; ++i)
            box.get(keys.at(random.bounded(keys.size())));
        // Even seeds start the walk early and give it one round of events; odd seeds leave all the
        // work to the question itself.
        if (seed % 2 == 0) {
            prepareTillCharacterBehind();
            QCoreApplication::processEvents();
        }
        // Changed, removed and added while the walk may be half way.
        for (int i = 0; i < 1 + count / 50; ++i) {
            const BoxKey key = keys.at(random.bounded(keys.size()));
            // The keys were listed before the changes began, so an earlier round may have removed
            // this one.
            if (!box.containsKey(key))
                continue;
            switch (random.bounded(3)) {
            case 0: {
                const auto basket = box.getAs<Basket>(key);
                const auto changed = randomBasket(random);
                basket->status = changed->status;
                basket->documentNumber = changed->documentNumber;
                basket->sguid = changed->sguid;
                basket->deviceGuid = changed->deviceGuid;
                basket->save();
                break;
            }
            case 1:
                box.delete_(key);
                break;
            default:
                box.add(randomBasket(random));
            }
        }
        // All answers are gathered before referenceCharacters() runs, because that builds every
        // basket and would end the state under test.
        QList<QSet<QString>> found;
        for (const auto& [site, till] : asked)
            found << otherTillsCharacters(site, till);
        // Written after the walk, then asked again.
        const BoxKey last = box.add(std::make_shared<Basket>(
            BasketFields {.sguid = "s1", .status = 3, .documentNumber = "S-HLB?-1", .deviceGuid = "other"}));
        const QSet<QString> withLast = otherTillsCharacters("s1", "me");
        QVERIFY2(withLast.contains("?"), qPrintable(QStringLiteral("seed %1").arg(seed)));
        // Removed again because the answers in found were gathered without it.
        box.delete_(last);
        for (qsizetype i = 0; i < asked.size(); ++i) {
            const QSet<QString> expected = referenceCharacters(box, asked[i].first, asked[i].second);
            QVERIFY2(found[i] == expected,
                qPrintable(QStringLiteral("seed %1, site %2, till %3: %4 against %5")
                               .arg(seed)
                               .arg(asked[i].first, asked[i].second, QStringList(found[i].values()).join(','),
                                   QStringList(expected.values()).join(','))));
        }
        // Asked once more after the removal: the question mark must be gone from the answer too.
        QCOMPARE(otherTillsCharacters("s1", "me"), referenceCharacters(box, "s1", "me"));
    }
}
