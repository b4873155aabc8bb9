// A void's items back owed to the backend, through the running application: a post of the level
// whose answer was lost, with another till moving the same level before this one reads it again;
// a power cut that leaves the owed file as its last sync left it; and an owed file torn or
// unreadable at start. Either the backend ends at the books the test keeps, or the pending-uploads
// screen shows the product to check with its figures and a person answers it there; never a
// change counted twice or lost without a word.

#include "e2e_fixture.h"

#include "app/main_screen.h"
#include "app/upload_pass.h"
#include "app/v_navigation_bar.h"
#include "app/v_sync_modal_screen.h"
#include "app/v_user_menu.h"
#include "blocs/current_records.h"
#include "blocs/onhand_bloc.h"
#include "components/v_toast_service.h"
#include "models/onhand.h"
#include "models/product.h"
#include "screens/cashup/cash_up_type_screen.h"
#include "store/file_sync.h"
#include "support/held_disk.h"
#include "support/json_text.h"
#include "support/log_capture.h"
#include "support/person.h"
#include "sync/retrieval_utility.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QScopeGuard>
#include <QThread>

using namespace e2e;

namespace {

double backendLevel(DevBackend& backend, const QString& site, const QString& product)
{
    for (const auto& record : backend.records(QStringLiteral("/onhand"))) {
        if (jsonText(record, "sguid") == site && jsonText(record, "pguid") == product)
            return jsonText(record, "onhand").toDouble();
    }
    return 0;
}

int postsOfOnhand(DevBackend& backend)
{
    int posts = 0;
    for (const auto& recorded : backend.requests())
        posts += recorded.request.path == QLatin1String("/onhand") && recorded.request.method == "POST" ? 1 : 0;
    return posts;
}

QWidget* visible(QWidget* root, const QString& name)
{
    for (QWidget* child : root->findChildren<QWidget*>(name)) {
        if (child->isVisible())
            return child;
    }
    return nullptr;
}

// What the screen shows now: a list it replaced may wait for its deletion, hidden.
QList<QWidget*> shown(QWidget* root, const QString& name)
{
    QList<QWidget*> widgets;
    for (QWidget* child : root->findChildren<QWidget*>(name)) {
        if (child->isVisible())
            widgets << child;
    }
    return widgets;
}

// The demo owner holds every grant but the managers' own: in these tests the owner is also a
// manager, so that the one who signs in may answer what waits to be checked.
void makeTheOwnerAManager(DevBackend& backend)
{
    for (const auto& permission : backend.records(QStringLiteral("/permissions"))) {
        if (jsonText(permission, "name") != QLatin1String("Manager Actions"))
            continue;
        const std::string guid = jsonText(permission, "guid").toStdString();
        backend.addRecord(QStringLiteral("/userpermissions"),
            {{"guid", "test-owner-manager-actions"}, {"uguid", "demo-user-owner"}, {"pguid", guid}});
        // The managers' grants are those of the company's manager list.
        backend.addRecord(QStringLiteral("/managerpins"),
            {{"uguid", "demo-user-owner"}, {"pguid", guid}, {"login_pin", "9876"}, {"cguid", "demo-company-0001"}});
    }
}

QStringList toastMessages(QWidget* window, const QString& title)
{
    QStringList messages;
    for (VToastCard* card : window->findChildren<VToastCard*>()) {
        if (card->isVisible() && card->content().title == title)
            messages << card->content().message;
    }
    return messages;
}

} // namespace

class TestOwedStock : public QObject
{
    Q_OBJECT

private slots:
    void init() { m_clockAhead = 0; }
    void aLostAnswerIsSettledOnProofOrShownToCheck_data();
    void aLostAnswerIsSettledOnProofOrShownToCheck();
    void anUnreadableOwedFileHoldsTheProductForAPerson_data();
    void anUnreadableOwedFileHoldsTheProductForAPerson();
    void whatWaitsIsToldToAManagerWhoAloneAnswersIt_data();
    void whatWaitsIsToldToAManagerWhoAloneAnswersIt();
    void anAnsweredLevelWrittenOverByALatePostIsToCheck_data();
    void anAnsweredLevelWrittenOverByALatePostIsToCheck();
    void theTillsOwnSalesDuringAHoldAreNoOtherTillsWrite_data();
    void theTillsOwnSalesDuringAHoldAreNoOtherTillsWrite();
    void aSlowDiskHoldsThePostedLevelButNotTheTill_data();
    void aSlowDiskHoldsThePostedLevelButNotTheTill();

private:
    struct Setup
    {
        QString site;
        QString product;
        QString name;
        std::shared_ptr<Onhand> record;
    };
    // The first stock-keeping product the site holds a level of, at the backend and here.
    static bool pick(SaleWorld& world, Setup& setup);
    // Opens the pending-uploads screen from the navigation bar as a person does.
    static VSyncModalScreen* openPendingUploads(SaleWorld& world);
    static void pass() { awaitTask(runUploadPass(std::make_shared<DetachedScreenContext>())); }
    // Two request timeouts go by for the stock: the till's stock clock stands that much further on
    // (the holds and doubts of a lost answer are timed by it) instead of the test sleeping through
    // them, and the read a hold's end takes has its turn.
    void waitOutTheDoubt()
    {
        m_clockAhead += 2 * qint64(requestTimeouts().other.count());
        const qint64 ahead = m_clockAhead;
        service<OnhandBloc>().setClock([ahead] { return QDateTime::currentMSecsSinceEpoch() + ahead; });
        QTest::qWait(200);
    }

    qint64 m_clockAhead = 0;
};

// The owed file as it is on the disk.
QByteArray owedFileOf(SaleWorld& world)
{
    QFile file(QDir(world.store().folder()).filePath(OnhandBloc::owedStockFile()));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool TestOwedStock::pick(SaleWorld& world, Setup& setup)
{
    setup.site = guidOr0000(currentSiteOrEmpty()->guid);
    OnhandBloc& stock = service<OnhandBloc>();
    for (const auto& product : world.store().box(QStringLiteral("productBox"))->valuesAs<Product>()) {
        if (!OnhandBloc::keepsStock(*product))
            continue;
        const auto record = stock.onhandOf(setup.site, *product->guid);
        if (!record || !record->isUploaded || record->onhandQty.value_or(0) < 3)
            continue;
        setup.product = *product->guid;
        setup.name = product->name.value_or(QString());
        setup.record = record;
        return true;
    }
    return false;
}

VSyncModalScreen* TestOwedStock::openPendingUploads(SaleWorld& world)
{
    QWidget* button = visible(world.window(), QStringLiteral("syncButton"));
    if (!button || !person::click(button))
        return nullptr;
    VSyncModalScreen* screen = nullptr;
    waitUntil([&] { return (screen = world.window()->findChild<VSyncModalScreen*>()) && screen->isVisible(); }, 10000);
    // Counted again as the boxes change: the list a person reads is the one that stays.
    QTest::qWait(300);
    return screen;
}

void TestOwedStock::aLostAnswerIsSettledOnProofOrShownToCheck_data()
{
    QTest::addColumn<int>("fault");
    // What another till's sale takes from the level between the lost answer and this till's read.
    QTest::addColumn<double>("otherSale");
    // The till stops dead after the lost answer and its owed file is put back as its last sync left it.
    QTest::addColumn<bool>("powerCut");
    const int lost = int(DevBackend::FaultKind::loseReply);
    const int gateway = int(DevBackend::FaultKind::gatewayTimeoutAfterApply);
    QTest::newRow("reply lost, nothing between") << lost << 0.0 << false;
    QTest::newRow("504 after the apply, nothing between") << gateway << 0.0 << false;
    QTest::newRow("reply lost, another till's sale between") << lost << 1.0 << false;
    // Not the two items owed: a sale of exactly them would bring the level back to the one the
    // post started from, which counts as proof that it never landed.
    QTest::newRow("504 after the apply, another till's sale between") << gateway << 3.0 << false;
    QTest::newRow("reply lost, then a power cut") << lost << 0.0 << true;
    QTest::newRow("reply lost, another till's sale, then a power cut") << lost << 1.0 << true;
}

void TestOwedStock::aLostAnswerIsSettledOnProofOrShownToCheck()
{
    QFETCH(int, fault);
    QFETCH(double, otherSale);
    QFETCH(bool, powerCut);
    SaleWorld world;
    makeTheOwnerAManager(world.backend.backend());
    QVERIFY(world.signInToTheTill());
    // A lost answer is held for a request timeout: short here.
    setRequestTimeouts({std::chrono::milliseconds(5000), std::chrono::milliseconds(1500)});
    Setup setup;
    QVERIFY(pick(world, setup));
    DevBackend& backend = world.backend.backend();
    const double start = backendLevel(backend, setup.site, setup.product);
    QCOMPARE(setup.record->onhandQty.value_or(0), start);
    const QString owedPath = QDir(world.store().folder()).filePath(OnhandBloc::owedStockFile());

    // What a power cut would leave of the owed file: its bytes at its folder's last sync.
    QByteArray lastSynced;
    bool doubtSyncedBeforePost = false;
    const QString folder = world.store().folder();
    FileSync::setSyncHook([&](const QString& path) -> QString {
        // The owed file is replaced on the event loop; the store's own folder syncs run elsewhere.
        if (QThread::currentThread() == qApp->thread() && QDir(path) == QDir(folder)) {
            QFile file(owedPath);
            lastSynced = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
            if (postsOfOnhand(backend) == 0 && lastSynced.contains("doubtLevel"))
                doubtSyncedBeforePost = true;
        }
        return {};
    });
    const auto unhook = qScopeGuard([] { FileSync::setSyncHook({}); });

    // A void's two items back; the post of the new level is applied, its answer lost.
    DevBackend::Fault lostAnswer = DevBackend::fault(DevBackend::FaultKind(fault));
    lostAnswer.times = 1;
    lostAnswer.method = QByteArray("POST");
    backend.setFault(QStringLiteral("/onhand"), lostAnswer);
    service<OnhandBloc>().owe(setup.record, 2.0);
    awaitTask(service<OnhandBloc>().updateOnhandConveyan(setup.record));
    QCOMPARE(backendLevel(backend, setup.site, setup.product), start + 2);
    QCOMPARE(postsOfOnhand(backend), 1);
    QVERIFY(doubtSyncedBeforePost);
    backend.clearFaults();

    // Another till sells from the level the backend holds now.
    if (otherSale > 0) {
        auto client = createPerformanceHttpClient();
        FormFields other;
        other.add("sguid", setup.site).add("pguid", setup.product).add("onhand", formValue(start + 2 - otherSale));
        QVERIFY(awaitTask(writeThrough(*client, WriteVerb::post, QStringLiteral("/onhand"), other)).succeeded);
    }
    const int postsBefore = postsOfOnhand(backend);
    // Within the timeout the backend may still be at it: nothing is read or posted for it.
    pass();
    QCOMPARE(postsOfOnhand(backend), postsBefore);
    if (powerCut) {
        QFile file(owedPath);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(lastSynced);
        file.close();
        FileSync::setSyncHook({});
        QVERIFY(world.restart());
        setup.record = service<OnhandBloc>().onhandOf(setup.site, setup.product);
        QVERIFY(setup.record);
    }
    waitOutTheDoubt();
    pass();

    const double ledger = start + 2 - otherSale;
    VSyncModalScreen* screen = openPendingUploads(world);
    QVERIFY(screen);
    const auto rows = shown(screen, QStringLiteral("checkRow"));
    if (otherSale == 0) {
        // The backend holds the level posted: it had landed, once.
        QCOMPARE(backendLevel(backend, setup.site, setup.product), ledger);
        QCOMPARE(postsOfOnhand(backend), postsBefore);
        QVERIFY(rows.isEmpty());
        // Held against another till's post applied late, then sent once the hold is over.
        waitOutTheDoubt();
        pass();
        QTRY_VERIFY_WITH_TIMEOUT(setup.record->isUploaded, 10000);
        QCOMPARE(setup.record->onhandQty.value_or(0), ledger);
        QCOMPARE(postsOfOnhand(backend), postsBefore);
        return;
    }
    // Neither the level posted nor the one it started from: shown with its figures, nothing sent.
    QCOMPARE(postsOfOnhand(backend), postsBefore);
    QCOMPARE(rows.size(), 1);
    const QString text = rows.first()->findChild<QLabel*>(QStringLiteral("checkText"))->text();
    QCOMPARE(text,
        QStringLiteral("Stock of %1: till's base %2, posted %3, cloud now %4, change owed +2")
            .arg(setup.name, QString::number(start), QString::number(start + 2), QString::number(ledger)));
    // The person who knows it landed says so; the till sends nothing more and shows the backend's.
    QVERIFY(person::click(rows.first()->findChild<QWidget*>(QStringLiteral("checkLanded"))));
    QTRY_VERIFY(shown(screen, QStringLiteral("checkRow")).isEmpty());
    pass();
    QCOMPARE(backendLevel(backend, setup.site, setup.product), ledger);
    QCOMPARE(postsOfOnhand(backend), postsBefore);
    QCOMPARE(setup.record->onhandQty.value_or(0), ledger);
    QVERIFY(setup.record->isUploaded);
}

void TestOwedStock::anUnreadableOwedFileHoldsTheProductForAPerson_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("removed");
    QTest::newRow("torn") << QByteArray() << false;
    QTest::newRow("empty") << QByteArray("") << false;
    QTest::newRow("not JSON") << QByteArray("\x01\x02garbage") << false;
    QTest::newRow("missing") << QByteArray() << true;
}

void TestOwedStock::anUnreadableOwedFileHoldsTheProductForAPerson()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, removed);
    SaleWorld world;
    makeTheOwnerAManager(world.backend.backend());
    QVERIFY(world.signInToTheTill());
    Setup setup;
    QVERIFY(pick(world, setup));
    DevBackend& backend = world.backend.backend();
    const double start = backendLevel(backend, setup.site, setup.product);
    const QString owedPath = QDir(world.store().folder()).filePath(OnhandBloc::owedStockFile());

    // Two items back while the backend is out of reach: owed on the disk.
    backend.setRefusingConnections(true);
    service<OnhandBloc>().owe(setup.record, 2.0);
    awaitTask(service<OnhandBloc>().updateOnhandConveyan(setup.record));
    QVERIFY(QFile::exists(owedPath));
    const int postsBefore = postsOfOnhand(backend);

    QVERIFY(world.restartUntilHome());
    if (removed) {
        QVERIFY(QFile::remove(owedPath));
    } else {
        QFile file(owedPath);
        QVERIFY(file.open(QIODevice::ReadWrite));
        const QByteArray whole = file.readAll();
        file.resize(0);
        file.seek(0);
        file.write(QTest::currentDataTag() == QLatin1String("torn") ? whole.left(whole.size() / 2) : bytes);
        file.close();
    }
    backend.setRefusingConnections(false);
    QVERIFY(world.restart());
    setup.record = service<OnhandBloc>().onhandOf(setup.site, setup.product);
    QVERIFY(setup.record);
    pass();
    // Nothing posted on a guess of what the file held.
    QCOMPARE(postsOfOnhand(backend), postsBefore);
    QCOMPARE(backendLevel(backend, setup.site, setup.product), start);
    if (!removed)
        QVERIFY(
            !service<OnhandBloc>().keptAsideFile().isEmpty() && QFile::exists(service<OnhandBloc>().keptAsideFile()));

    VSyncModalScreen* screen = openPendingUploads(world);
    QVERIFY(screen);
    QStringList texts;
    for (QWidget* label : shown(screen, QStringLiteral("checkText")))
        texts << static_cast<QLabel*>(label)->text();
    QCOMPARE(texts.size(), 2);
    QVERIFY2(texts.first().startsWith(QStringLiteral("The stock owed to the cloud could not be read")),
        qPrintable(texts.first()));
    QCOMPARE(texts.last(),
        QStringLiteral("Stock of %1: the till holds %2, what it owes the cloud is not known")
            .arg(setup.name, QString::number(start + 2)));
    // The person knows the two items came back and were never sent: the till's level goes, once.
    QWidget* row = nullptr;
    for (QWidget* candidate : shown(screen, QStringLiteral("checkRow"))) {
        if (candidate->property("key").toString().endsWith(setup.product))
            row = candidate;
    }
    QVERIFY(row);
    QVERIFY(person::click(row->findChild<QWidget*>(QStringLiteral("checkSendAgain"))));
    QTRY_VERIFY(shown(screen, QStringLiteral("checkRow")).isEmpty());
    pass();
    QCOMPARE(backendLevel(backend, setup.site, setup.product), start + 2);
    QCOMPARE(postsOfOnhand(backend), postsBefore + 1);
    QVERIFY(setup.record->isUploaded);
}

void TestOwedStock::whatWaitsIsToldToAManagerWhoAloneAnswersIt_data()
{
    QTest::addColumn<bool>("manager");
    QTest::newRow("a manager signs in") << true;
    QTest::newRow("a user without the managers' right signs in") << false;
}

// A post whose connection broke before the backend took it, and another till's sale between: the
// read proves neither, and the product waits to be checked. Whoever signs in next is told if they
// may answer, the cash-up's first screen says it to anyone, and only a manager's answer sends.
void TestOwedStock::whatWaitsIsToldToAManagerWhoAloneAnswersIt()
{
    QFETCH(bool, manager);
    SaleWorld world;
    if (manager)
        makeTheOwnerAManager(world.backend.backend());
    QVERIFY(world.signInToTheTill());
    setRequestTimeouts({std::chrono::milliseconds(5000), std::chrono::milliseconds(1500)});
    Setup setup;
    QVERIFY(pick(world, setup));
    DevBackend& backend = world.backend.backend();
    const double start = backendLevel(backend, setup.site, setup.product);

    DevBackend::Fault broken = DevBackend::fault(DevBackend::FaultKind::dropConnection);
    broken.times = 1;
    broken.method = QByteArray("POST");
    backend.setFault(QStringLiteral("/onhand"), broken);
    service<OnhandBloc>().owe(setup.record, 2.0);
    awaitTask(service<OnhandBloc>().updateOnhandConveyan(setup.record));
    backend.clearFaults();
    QCOMPARE(backendLevel(backend, setup.site, setup.product), start);
    {
        auto client = createPerformanceHttpClient();
        FormFields other;
        other.add("sguid", setup.site).add("pguid", setup.product).add("onhand", formValue(start - 1));
        QVERIFY(awaitTask(writeThrough(*client, WriteVerb::post, QStringLiteral("/onhand"), other)).succeeded);
    }
    waitOutTheDoubt();
    pass();
    QCOMPARE(service<OnhandBloc>().toCheck().size(), 1);
    // One more item back meanwhile: held behind the check, not posted on its own.
    service<OnhandBloc>().owe(service<OnhandBloc>().onhandOf(setup.site, setup.product), 1.0);
    pass();
    QCOMPARE(service<OnhandBloc>().toCheck().size(), 1);
    const int postsBefore = postsOfOnhand(backend);

    // Signed out from the user menu and in again as a person does.
    auto* bar = world.window()->findChild<VNavigationBar*>();
    QVERIFY(bar);
    QVERIFY(person::click(bar->findChild<QWidget*>(QStringLiteral("userArea"))));
    QTRY_VERIFY(bar->userMenu());
    VUserMenuItem* signOut = nullptr;
    for (VUserMenuItem* item : bar->userMenu()->items()) {
        if (item->label() == QLatin1String("Sign Out"))
            signOut = item;
    }
    QVERIFY(signOut);
    QVERIFY(person::click(signOut));
    QTRY_VERIFY_WITH_TIMEOUT(world.app().rootStack()->currentRoute() == QLatin1String("/sign-in"), 30000);
    QVERIFY(world.signInAgain());
    const QString told = QStringLiteral("1 stock level waits to be checked before more of it is sent to the cloud. ");
    if (manager) {
        QTRY_COMPARE(toastMessages(world.window(), QStringLiteral("To Check")),
            QStringList {
                told + QStringLiteral("Open Pending Uploads (the cloud button) and answer each under TO CHECK.")});
    } else {
        // Not asked to decide what they may not answer.
        QTest::qWait(500);
        QCOMPARE(toastMessages(world.window(), QStringLiteral("To Check")), QStringList {});
    }

    // The cash-up's first screen says it to whoever opens it.
    auto* main = qobject_cast<MainScreen*>(world.app().rootStack()->topScreen());
    QVERIFY(main);
    main->onTabSelected(1);
    CashUpTypeScreen* cashUp = nullptr;
    QTRY_VERIFY((cashUp = world.window()->findChild<CashUpTypeScreen*>()) && cashUp->isVisible());
    QTRY_VERIFY(cashUp->checksNotice()->isVisible());
    QCOMPARE(cashUp->checksNotice()->text(),
        told
            + (manager ? QStringLiteral("Open Pending Uploads (the cloud button) and answer each under TO CHECK.")
                       : QStringLiteral("A manager answers them on Pending Uploads.")));
    QVERIFY(world.backToTheTill());

    VSyncModalScreen* screen = openPendingUploads(world);
    QVERIFY(screen);
    const auto rows = shown(screen, QStringLiteral("checkRow"));
    QCOMPARE(rows.size(), 1);
    QCOMPARE(rows.first()->findChild<QLabel*>(QStringLiteral("checkText"))->text(),
        QStringLiteral("Stock of %1: till's base %2, posted %3, cloud now %4, change owed +2, and +1 since, sent "
                       "after it")
            .arg(setup.name, QString::number(start), QString::number(start + 2), QString::number(start - 1)));
    QWidget* sendAgain = visible(rows.first(), QStringLiteral("checkSendAgain"));
    if (!manager) {
        QVERIFY(!sendAgain);
        QVERIFY(!visible(rows.first(), QStringLiteral("checkLanded")));
        QVERIFY(visible(screen, QStringLiteral("checksReadOnly")));
        pass();
        QCOMPARE(postsOfOnhand(backend), postsBefore);
        QCOMPARE(backendLevel(backend, setup.site, setup.product), start - 1);
        QCOMPARE(service<OnhandBloc>().toCheck().size(), 1);
        return;
    }
    QVERIFY(!visible(screen, QStringLiteral("checksReadOnly")));
    // The manager knows the post never landed: the changes go once, over the other till's sale.
    QVERIFY(sendAgain);
    QVERIFY(person::click(sendAgain));
    QTRY_VERIFY(shown(screen, QStringLiteral("checkRow")).isEmpty());
    pass();
    pass();
    QCOMPARE(postsOfOnhand(backend), postsBefore + 1);
    QCOMPARE(backendLevel(backend, setup.site, setup.product), start + 2);
    // The till shows the cloud's level once it downloads the site's stock.
    {
        DetachedScreenContext context;
        RetrievalUtility retrieval;
        awaitTask(retrieval.fetchOnhand(context));
    }
    const auto record = service<OnhandBloc>().onhandOf(setup.site, setup.product);
    QVERIFY(record);
    QCOMPARE(record->onhandQty.value_or(0), start + 2);
    QVERIFY(service<OnhandBloc>().toCheck().isEmpty());
}

void TestOwedStock::anAnsweredLevelWrittenOverByALatePostIsToCheck_data()
{
    // Another till's post of a level, sent before this till's and applied by the backend after it.
    QTest::addColumn<bool>("latePost");
    // A further change owed while the first is held, posted on a read that agrees.
    QTest::addColumn<bool>("furtherChange");
    QTest::newRow("no late post") << false << false;
    QTest::newRow("no late post, a further change held with it") << false << true;
    QTest::newRow("another till's post lands late") << true << false;
    QTest::newRow("a further change, then another till's post lands late") << true << true;
}

void TestOwedStock::anAnsweredLevelWrittenOverByALatePostIsToCheck()
{
    QFETCH(bool, latePost);
    QFETCH(bool, furtherChange);
    SaleWorld world;
    makeTheOwnerAManager(world.backend.backend());
    QVERIFY(world.signInToTheTill());
    setRequestTimeouts({std::chrono::milliseconds(5000), std::chrono::milliseconds(1500)});
    Setup setup;
    QVERIFY(pick(world, setup));
    DevBackend& backend = world.backend.backend();
    const double start = backendLevel(backend, setup.site, setup.product);

    // A void's two items back, posted and answered.
    service<OnhandBloc>().owe(setup.record, 2.0);
    awaitTask(service<OnhandBloc>().updateOnhandConveyan(setup.record));
    QCOMPARE(backendLevel(backend, setup.site, setup.product), start + 2);
    QCOMPARE(postsOfOnhand(backend), 1);
    double owed = 2;
    int posts = 1;
    if (furtherChange) {
        // The read agrees with the level taken: the next change goes and is held with it.
        service<OnhandBloc>().owe(setup.record, 1.0);
        pass();
        QCOMPARE(backendLevel(backend, setup.site, setup.product), start + 3);
        QCOMPARE(postsOfOnhand(backend), ++posts);
        owed = 3;
    }
    // The other till sold one from the level it had read before this till's posts.
    if (latePost) {
        auto client = createPerformanceHttpClient();
        FormFields other;
        other.add("sguid", setup.site).add("pguid", setup.product).add("onhand", formValue(start - 1));
        QVERIFY(awaitTask(writeThrough(*client, WriteVerb::post, QStringLiteral("/onhand"), other)).succeeded);
        ++posts;
    }
    pass();
    VSyncModalScreen* screen = openPendingUploads(world);
    QVERIFY(screen);
    if (!latePost) {
        QVERIFY(shown(screen, QStringLiteral("checkRow")).isEmpty());
        QCOMPARE(service<OnhandBloc>().levelsToReadBack().size(), std::size_t(1));
        waitOutTheDoubt();
        pass();
        // Over, and the read agrees: the hold ends, nothing posted again.
        QTRY_VERIFY_WITH_TIMEOUT(service<OnhandBloc>().levelsToReadBack().empty(), 10000);
        QVERIFY(setup.record->isUploaded);
        QCOMPARE(backendLevel(backend, setup.site, setup.product), start + owed);
        QCOMPARE(postsOfOnhand(backend), posts);
        QCOMPARE(setup.record->onhandQty.value_or(0), start + owed);
        return;
    }
    // The change taken is wiped: shown once with its figures, and nothing posted on a guess.
    QCOMPARE(postsOfOnhand(backend), posts);
    QCOMPARE(backendLevel(backend, setup.site, setup.product), start - 1);
    const auto rows = shown(screen, QStringLiteral("checkRow"));
    QCOMPARE(rows.size(), 1);
    QCOMPARE(rows.first()->findChild<QLabel*>(QStringLiteral("checkText"))->text(),
        QStringLiteral("Stock of %1: till's base %2, posted %3, cloud now %4, change owed +%5")
            .arg(setup.name, QString::number(start), QString::number(start + owed), QString::number(start - 1),
                QString::number(owed)));
    QCOMPARE(service<OnhandBloc>().toCheck().size(), 1);
    waitOutTheDoubt();
    pass();
    QCOMPARE(postsOfOnhand(backend), posts);
    // A person who knows it did not hold says so: the change goes up on the backend's level.
    QVERIFY(person::click(
        shown(screen, QStringLiteral("checkRow")).first()->findChild<QWidget*>(QStringLiteral("checkSendAgain"))));
    QTRY_VERIFY(shown(screen, QStringLiteral("checkRow")).isEmpty());
    pass();
    QCOMPARE(backendLevel(backend, setup.site, setup.product), start - 1 + owed);
    QCOMPARE(postsOfOnhand(backend), ++posts);
    waitOutTheDoubt();
    pass();
    QTRY_VERIFY_WITH_TIMEOUT(setup.record->isUploaded, 10000);
    // The record is stored as sent before its entry is rewritten, once the disk has it.
    QTRY_VERIFY_WITH_TIMEOUT(service<OnhandBloc>().levelsToReadBack().empty(), 10000);
    QCOMPARE(postsOfOnhand(backend), posts);
    QCOMPARE(backendLevel(backend, setup.site, setup.product), start - 1 + owed);
    QVERIFY(service<OnhandBloc>().toCheck().isEmpty());
    // The till shows the cloud's level once it downloads the site's stock.
    {
        DetachedScreenContext context;
        RetrievalUtility retrieval;
        awaitTask(retrieval.fetchOnhand(context));
    }
    QCOMPARE(service<OnhandBloc>().onhandOf(setup.site, setup.product)->onhandQty.value_or(0), start - 1 + owed);
}

void TestOwedStock::theTillsOwnSalesDuringAHoldAreNoOtherTillsWrite_data()
{
    // The till stops dead after its sale is sent and starts again while the level is held.
    QTest::addColumn<bool>("restart");
    // Another till's post of a level it read before this till's change, applied after the sale.
    QTest::addColumn<bool>("latePost");
    QTest::newRow("a sale during the hold") << false << false;
    QTest::newRow("a sale, a stop, a sale during the hold") << true << false;
    QTest::newRow("a sale during the hold, then another till's post lands late") << false << true;
}

void TestOwedStock::theTillsOwnSalesDuringAHoldAreNoOtherTillsWrite()
{
    QFETCH(bool, restart);
    QFETCH(bool, latePost);
    SaleWorld world;
    makeTheOwnerAManager(world.backend.backend());
    QVERIFY(world.signInToTheTill());
    // A hold of two request timeouts: long enough for sales through the screens while it lasts,
    // on a busy machine too.
    setRequestTimeouts({std::chrono::milliseconds(5000), std::chrono::milliseconds(10000)});
    const qint64 holdMs = 2 * qint64(requestTimeouts().other.count());
    const QString water = QStringLiteral("6001234000028");
    Setup setup;
    setup.site = guidOr0000(currentSiteOrEmpty()->guid);
    setup.product = QStringLiteral("demo-product-water");
    setup.record = service<OnhandBloc>().onhandOf(setup.site, setup.product);
    QVERIFY(setup.record && setup.record->isUploaded);
    DevBackend& backend = world.backend.backend();
    const double start = backendLevel(backend, setup.site, setup.product);
    QVERIFY(start >= 3);

    // A void's two items back, posted and answered: held from here.
    QElapsedTimer held;
    held.start();
    service<OnhandBloc>().owe(setup.record, 2.0);
    awaitTask(service<OnhandBloc>().updateOnhandConveyan(setup.record));
    QCOMPARE(backendLevel(backend, setup.site, setup.product), start + 2);
    QCOMPARE(postsOfOnhand(backend), 1);
    QCOMPARE(service<OnhandBloc>().levelsToReadBack().size(), std::size_t(1));

    const auto sellOne = [&] {
        QString failed;
        const auto sold = world.sell({water}, {{QStringLiteral("Cash"), QString()}}, &failed);
        QVERIFY2(sold, qPrintable(failed));
        QTRY_VERIFY_WITH_TIMEOUT(sold->isUploaded, 10000);
    };
    double sold = 0;
    // The level goes as a write of its own after the sale's.
    sellOne();
    ++sold;
    QTRY_COMPARE_WITH_TIMEOUT(backendLevel(backend, setup.site, setup.product), start + 2 - sold, 10000);
    if (restart) {
        QVERIFY(world.restart());
        sellOne();
        ++sold;
        QTRY_COMPARE_WITH_TIMEOUT(backendLevel(backend, setup.site, setup.product), start + 2 - sold, 10000);
    }
    int posts = postsOfOnhand(backend);
    if (latePost) {
        auto client = createPerformanceHttpClient();
        FormFields other;
        other.add("sguid", setup.site).add("pguid", setup.product).add("onhand", formValue(start - 1));
        QVERIFY(awaitTask(writeThrough(*client, WriteVerb::post, QStringLiteral("/onhand"), other)).succeeded);
        ++posts;
    }
    // Read while the hold lasts: the till's own sales are in the level it expects.
    QVERIFY2(held.elapsed() < holdMs, "the sales outlasted the hold");
    pass();
    VSyncModalScreen* screen = openPendingUploads(world);
    QVERIFY(screen);
    if (latePost) {
        // The change and the sale are wiped: shown with the level the till expected, nothing posted.
        const auto rows = shown(screen, QStringLiteral("checkRow"));
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows.first()->findChild<QLabel*>(QStringLiteral("checkText"))->text(),
            QStringLiteral("Stock of %1: till's base %2, posted %3, cloud now %4, change owed +%5")
                .arg(QStringLiteral("Still Water 500 ml"), QString::number(start), QString::number(start + 2 - sold),
                    QString::number(start - 1), QString::number(2)));
        QCOMPARE(postsOfOnhand(backend), posts);
        return;
    }
    QVERIFY(shown(screen, QStringLiteral("checkRow")).isEmpty());
    QVERIFY(service<OnhandBloc>().toCheck().isEmpty());
    QCOMPARE(service<OnhandBloc>().levelsToReadBack().size(), std::size_t(1));
    // Over, and the read taken as it ends agrees, with no upload pass: the hold ends with nothing
    // posted again and nothing to check. The till's clock stands where the hold is over, rather
    // than the test waiting out what is left of it.
    const qint64 left = std::max<qint64>(0, holdMs - held.elapsed());
    service<OnhandBloc>().setClock([left] { return QDateTime::currentMSecsSinceEpoch() + left; });
    QTRY_VERIFY_WITH_TIMEOUT(service<OnhandBloc>().levelsToReadBack().empty(), 10000);
    pass();
    QVERIFY(service<OnhandBloc>().levelsToReadBack().empty());
    QVERIFY(service<OnhandBloc>().toCheck().isEmpty());
    QTRY_VERIFY(shown(screen, QStringLiteral("checkRow")).isEmpty());
    QCOMPARE(postsOfOnhand(backend), posts);
    QCOMPARE(backendLevel(backend, setup.site, setup.product), start + 2 - sold);
    const auto record = service<OnhandBloc>().onhandOf(setup.site, setup.product);
    QVERIFY(record && record->isUploaded);
}

void TestOwedStock::aSlowDiskHoldsThePostedLevelButNotTheTill_data()
{
    QTest::addColumn<QString>("failure");
    QTest::newRow("the disk takes it") << QString();
    QTest::newRow("the disk fails it") << QStringLiteral("the storage card was pulled");
}

// A void's two items back are posted and answered; the record is stored as sent while the disk
// takes its time, and the till turns meanwhile. Once the disk has it, the entry holds the level
// posted against another till's late post, owing nothing; a sync that fails is told in the log,
// and nothing is posted twice.
void TestOwedStock::aSlowDiskHoldsThePostedLevelButNotTheTill()
{
    QFETCH(QString, failure);
    SaleWorld world;
    QVERIFY(world.signInToTheTill());
    Setup setup;
    QVERIFY(pick(world, setup));
    DevBackend& backend = world.backend.backend();
    const double start = backendLevel(backend, setup.site, setup.product);
    QVERIFY(waitUntil([] { return PaymentWrites::instance().isIdle(); }, 10000));
    backend.clearRequests();
    service<OnhandBloc>().owe(setup.record, 2.0);
    QVERIFY(owedFileOf(world).contains(setup.product.toUtf8()));
    LogCapture log({"tuvane.blocs"});
    HeldDisk disk;

    QCoro::Task<void> out = service<OnhandBloc>().updateOnhandConveyan(setup.record);
    QTRY_COMPARE_WITH_TIMEOUT(postsOfOnhand(backend), 1, 10000);
    QTRY_VERIFY_WITH_TIMEOUT(setup.record->isUploaded && disk.waiting() > 0, 10000);
    const int ticksAtHold = disk.ticks();
    QTRY_VERIFY_WITH_TIMEOUT(disk.ticks() - ticksAtHold >= 5, 10000);
    QVERIFY(disk.waiting() > 0);
    QCOMPARE(backendLevel(backend, setup.site, setup.product), start + 2);

    if (failure.isEmpty()) {
        disk.release();
        awaitTask(std::move(out));
        const QByteArray owed = owedFileOf(world);
        QVERIFY2(owed.contains("guardLevel") && !owed.contains("doubtLevel"), owed.constData());
    } else {
        disk.failWith(failure);
        awaitTask(std::move(out));
        QVERIFY2(log.anyContains(QStringLiteral("Error updating onhand after cloud sync: Box onhandBox did not reach "
                                                "the disk: the storage card was pulled")),
            qPrintable(log.joined()));
    }
    QCOMPARE(postsOfOnhand(backend), 1);
    QCOMPARE(backendLevel(backend, setup.site, setup.product), start + 2);
    QCOMPARE(setup.record->onhandQty.value_or(0), start + 2);
}

QTEST_MAIN(TestOwedStock)
#include "test_owed_stock.moc"
