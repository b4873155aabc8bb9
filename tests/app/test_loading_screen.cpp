/*
 * Drives the loading screen from its first label to the route it ends on, "/home" or "/sign-in",
 * with a backend fixture and an AppStore made anew in each test. Some tests run the real step
 * table; others pass in short step lists whose bodies wait in sleepFor, so time passes in the
 * event loop. Those sleeps hang on g_testRun: cleanup deletes it, which wakes them, then waits for
 * g_sleeping to reach zero before the next test begins. Two tests call the connection check
 * directly, and the last one watches the upload pass that follows loading.
 */
#include "app/app_connection_context.h"
#include "app/flow_page.h"
#include "app/loading_screen.h"
#include "app/upload_pass.h"
#include "app_fixture.h"
#include "backend/http_utility.h"
#include "blocs/current_records.h"
#include "blocs/general_setting_bloc.h"
#include "components/v_button_base.h"
#include "components/v_screen_context.h"
#include "components/v_toast_service.h"
#include "models/basket.h"
#include "models/check_sum.h"
#include "models/company.h"
#include "models/general_setting.h"
#include "models/site.h"
#include "models/user.h"
#include "models/v_category.h"
#include "models/v_local_config.h"
#include "support/backend_fixture.h"
#include "sync/cloud_sync_utility.h"
#include "sync/retrieval_utility.h"

#include <QLabel>
#include <QPointer>
#include <QScopeGuard>
#include <QTimer>
#include <qcoro/qcorotimer.h>

namespace {

// What a step waits on lives as long as the test function that made it: a step the screen gave up
// on ends with its test rather than running on into the next one (or past the end of the run).
QPointer<QObject> g_testRun;
// Raised before a sleep suspends and lowered after it resumes, so zero means that no step is still
// waiting on a timer.
int g_sleeping = 0;

// False when the test ended first: the step then returns without touching what the test made.
QCoro::Task<bool> sleepFor(int ms)
{
    QTimer timer;
    timer.setSingleShot(true);
    timer.start(ms);
    bool cutShort = false;
    // Once cleanup has deleted the run object the pointer is null, and a sleep begun then runs its
    // full time.
    if (g_testRun) {
        // The timer is also the context of the connection, so the connection ends with the sleep
        // and cannot write to cutShort after the coroutine frame is gone.
        QObject::connect(g_testRun, &QObject::destroyed, &timer, [&] {
            cutShort = true;
            // Restarting replaces the running interval: a 60,000 ms sleep ends on a coming pass of
            // the event loop, through the same co_await as a normal end.
            timer.start(0);
        });
    }
    ++g_sleeping;
    co_await timer;
    --g_sleeping;
    co_return !cutShort;
}

// The loading table as the till's users know it: number and label of each step.
const QList<QPair<int, QString>> kStepLabels {
    {1, "permissions"},
    {2, "permissions"},
    {3, "permissions"},
    {4, "permissions"},
    {5, "users"},
    {6, "categories"},
    {7, "brands"},
    {8, "products"},
    {9, "variant joins"},
    {10, "attributes"},
    {11, "attribute lines"},
    {12, "tender types"},
    {13, "product tags"},
    {14, "communities"},
    {15, "baskets"},
    {16, "onhand data"},
    {17, "barcodes"},
    {18, "receipt lines"},
    {19, "images"},
    {20, "general settings"},
    {21, "promotions"},
    {22, "promotions"},
    {23, "advises"},
};

// The card terminal test stores each key as an active setting with the value "1" and expects the
// production check to say yes; with none stored it expects no.
const QStringList kCardTerminalKeys {"merchant_id", "terminal_id", "vuvez_url", "vuvez_timeout",
    "vuvez_auth_approve_codes", "vuvez_auth_reverse_codes", "vuvez_adv_approve_codes", "vuvez_currency_code",
    "vuvez_client_type"};

// A till that is signed in all the way: the sign-in screen would send it straight on to loading.
void signInTill(AppStore& app)
{
    // The fallback test later looks at the user, site and checksum entries separately, because
    // undoing the sign-in clears the user's flag and leaves the other two alone.
    app.box("companyBox")
        ->add(std::make_shared<Company>(CompanyFields {.guid = "c-1", .live = 1, .isSignedIn = true, .onBoarded = 1}));
    app.box("siteBox")->add(
        std::make_shared<Site>(SiteFields {.guid = "s-1", .name = "Main", .live = 1, .isSignedIn = true}));
    app.box("userBox")->add(std::make_shared<User>(UserFields {.guid = "u-1", .fname = "Ann", .isSignedIn = true}));
    app.box("checkSumBox")->add(std::make_shared<CheckSum>(CheckSumFields {.cguid = "c-1", .sguid = "s-1"}));
}

// For bodies that need neither the screen context nor the retrieval utility: the wrapper accepts
// both and drops them. body is captured by copy because the parameter is gone by the time the
// screen runs the step.
LoadingStep step(int number, const QString& label, std::function<QCoro::Task<void>()> body, bool cardOnly = false)
{
    return {number, label, cardOnly, [body](ScreenContext&, RetrievalUtility&) { return body(); }};
}

} // namespace

// Qt Test calls init before and cleanup after each test function and each of its data rows, also
// when a failed check returned early, so sleeps never share a run object across rows.
class TestLoadingScreen : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init() { g_testRun = new QObject(this); }
    void cleanup()
    {
        // Must come before the wait: deleting emits destroyed, which cuts the pending sleeps
        // short, and the wait then spins the event loop so that they can resume and count
        // themselves out.
        delete g_testRun.data();
        // The test function's locals are already gone here, so a woken step may do no more than
        // return. A sleep that does not end within 5 seconds fails the test.
        QVERIFY(QTest::qWaitFor([] { return g_sleeping == 0; }, 5000));
    }
    void firstStartAgainstStandIn();
    void stepsRunInOrderAndCount();
    void backendNeverAnswering();
    void boundIsOnInactivity_data();
    void boundIsOnInactivity();
    void fallbackDoesNotStartASecondLoading();
    void stepErrorFallsBack();
    void cardTerminalDecidedAfterGeneralSettings_data();
    void cardTerminalDecidedAfterGeneralSettings();
    void tableStepsCarryTheirLabels();
    void sessionCheckSkippedOnlyForSignedInTechnician_data();
    void sessionCheckSkippedOnlyForSignedInTechnician();
    void rejectedSessionShowsTheDialogThenSignsOut();
    void uploadPassRunsBehindTheMainScreen();

private:
    // Returns the pointer it was given, so a test can create, push and keep the screen in one
    // expression.
    static LoadingScreen* open(AppStore& app, LoadingScreen* screen)
    {
        app.root().pushScreen(screen, QStringLiteral("/loading"));
        return screen;
    }
    // Searches the root's window rather than the loading screen, since the tests ask after the
    // route has moved on.
    static bool toastShown(AppStore& app) { return !app.root().window()->findChildren<VToastCard*>().isEmpty(); }
};

void TestLoadingScreen::firstStartAgainstStandIn()
{
    BackendFixture backend;
    AppStore app;
    // The second round pushes "/loading" over "/home", so its wait cannot pass on the old route.
    // Both rounds share one AppStore: a count of 1 in the second shows the configuration being
    // reused, not added again.
    for (int run = 0; run < 2; ++run) {
        open(app, new LoadingScreen());
        QVERIFY(waitUntil([&] { return app.root().currentRoute() == QLatin1String("/home"); }, 10000));
        // One local configuration, made on the first start, online after the health check.
        const auto configs = app.box(QStringLiteral("localConfigBox"))->valuesAs<VLocalConfig>();
        QCOMPARE(int(configs.size()), 1);
        QVERIFY(configs.front()->isOnline);
    }
    QVERIFY(!backend->requestsTo(QStringLiteral("/health")).isEmpty());
    // The loading form of the check asks for no session.
    QVERIFY(backend->requestsTo(QStringLiteral("/validation")).isEmpty());
}

void TestLoadingScreen::stepsRunInOrderAndCount()
{
    BackendFixture backend;
    AppStore app;
    QStringList ran;
    QStringList labelsShown;
    std::vector<LoadingStep> steps;
    QPointer<LoadingScreen> screen;
    // Numbers follow the position in the list, from 1. With built false the run function stays
    // empty, which is how a step without a download looks to the screen.
    const auto add = [&](const QString& label, bool built) {
        LoadingStep s {int(steps.size()) + 1, label, false, {}};
        if (built) {
            // label is copied because the reference parameter ends when add returns, before the
            // step runs. screen is captured by reference because it is still null here and is set
            // further down.
            s.run = [&, label](ScreenContext&, RetrievalUtility&) -> QCoro::Task<void> {
                // Read while the step is running, so this also shows that the text is set before
                // the body starts.
                labelsShown << screen->page()->textLabel()->text();
                ran << label;
                co_await sleepFor(5);
            };
        }
        steps.push_back(s);
    };
    add(QStringLiteral("permissions"), true);
    add(QStringLiteral("permissions"), true);
    // Takes number 3 but is neither run nor counted: the six entries give a total of 5.
    add(QStringLiteral("users"), false);
    add(QStringLiteral("products"), true);
    add(QStringLiteral("promotions"), true);
    // Runs because the screen below is given a check that returns true. It adds to ran but not to
    // labelsShown, which is why the last label recorded is the one for promotions.
    steps.push_back(step(
        23, "advises",
        [&]() -> QCoro::Task<void> {
            ran << QStringLiteral("advises");
            co_return;
        },
        true));

    screen = open(app, new LoadingScreen(steps, [] { return true; }));
    QCOMPARE(screen->page()->textLabel()->text(), QStringLiteral("Loading offline data..."));
    QCOMPARE(screen->page()->counterLabel()->text(), QStringLiteral("(0/5)"));
    // The steps need the event loop to get through their sleeps, and finished.wait is what spins
    // it, so a spy attached here does not miss the signal.
    QSignalSpy finished(screen.data(), &LoadingScreen::finished);
    QVERIFY(finished.wait(10000));
    QCOMPARE(finished.first().first().toString(), QStringLiteral("/home"));
    QCOMPARE(ran,
        QStringList({QStringLiteral("permissions"), QStringLiteral("permissions"), QStringLiteral("products"),
            QStringLiteral("promotions"), QStringLiteral("advises")}));
    QCOMPARE(labelsShown.first(), QStringLiteral("Loading permissions..."));
    QCOMPARE(labelsShown.last(), QStringLiteral("Loading promotions..."));
    // The two permissions steps share a label but count separately: 2 + products + promotions +
    // advises = 5, and the bar stands at 5/5 = 1.0.
    QCOMPARE(screen->completedSteps(), 5.0);
    QCOMPARE(screen->page()->counterLabel()->text(), QStringLiteral("(5/5)"));
    QCOMPARE(screen->page()->progressBar()->value(), 1.0);
    QVERIFY(!screen->showSlowHint());
}

void TestLoadingScreen::backendNeverAnswering()
{
    BackendFixture backend;
    backend->setFault(QStringLiteral("/health"), DevBackend::fault(DevBackend::FaultKind::neverAnswer));
    AppStore app;
    QElapsedTimer clock;
    clock.start();
    open(app, new LoadingScreen());
    // The health check gives up at the client's timeout; the till then works offline.
    QVERIFY(waitUntil([&] { return app.root().currentRoute() == QLatin1String("/home"); }, 10000));
    // The 10 seconds above merely end a hang; this is the actual limit on how long a silent
    // backend may hold up the start.
    QVERIFY(clock.elapsed() < 5000);
    const auto configs = app.box(QStringLiteral("localConfigBox"))->valuesAs<VLocalConfig>();
    QCOMPARE(int(configs.size()), 1);
    QVERIFY(!configs.front()->isOnline);
}

void TestLoadingScreen::boundIsOnInactivity_data()
{
    QTest::addColumn<int>("writeEveryMs"); // 0: the step writes nothing while it runs
    QTest::addColumn<int>("runsMs");
    QTest::addColumn<QString>("route");
    // The bound is 600 ms: a step that keeps writing may run far longer, one that falls silent may not.
    QTest::newRow("slow but writing") << 100 << 2000 << "/home";
    // Without a single write the 600 ms run out long before the minute is over.
    QTest::newRow("silent") << 0 << 60'000 << "/sign-in";
    // Ten writes fill the first second, then silence follows, so the screen gives up at roughly
    // 1000 + 600 = 1600 ms.
    QTest::newRow("writes, then hangs") << 100 << -1 << "/sign-in";
}

void TestLoadingScreen::boundIsOnInactivity()
{
    QFETCH(int, writeEveryMs);
    QFETCH(int, runsMs);
    QFETCH(QString, route);
    BackendFixture backend;
    AppStore app;
    Box* categories = app.box("categoryBox");
    bool laterStepRan = false;
    std::vector<LoadingStep> steps {
        step(8, "products",
            [=]() -> QCoro::Task<void> {
                // -1: writes for a second, then never ends.
                const int writing = runsMs < 0 ? 1000 : runsMs;
                // With 100 and 2000 this makes 20 writes 100 ms apart, each inside the 600 ms
                // bound although the step as a whole takes over three times that long. The test
                // for writeEveryMs > 0 also prevents an endless loop, as elapsed would never grow
                // with 0.
                for (int elapsed = 0; writeEveryMs > 0 && elapsed < writing; elapsed += writeEveryMs) {
                    const bool slept = co_await sleepFor(writeEveryMs);
                    // categories is a copied raw pointer obtained from the AppStore, a local of
                    // the test function, so it must not be used after a sleep that was cut short.
                    if (!slept)
                        co_return;
                    categories->add(std::make_shared<VCategory>());
                }
                // The rest of the step: a minute of silence for -1, nothing more for the row that
                // wrote throughout, and the full 60,000 ms for the silent row.
                co_await sleepFor(runsMs < 0 ? 60'000 : (writeEveryMs > 0 ? 0 : runsMs));
            }),
        step(20, "general settings",
            [&]() -> QCoro::Task<void> {
                // Set only if the step before it ended by itself; once a step is given up on, the
                // remaining ones must not start.
                laterStepRan = true;
                co_return;
            }),
    };
    auto* screen = open(app, new LoadingScreen(steps, [] { return false; }));
    screen->setIdleBound(std::chrono::milliseconds(600));
    QVERIFY(waitUntil([&] { return app.root().currentRoute() == route; }, 10000));
    // The outcomes belong together: "/home" means that the next step ran and no toast is up,
    // "/sign-in" that the list stopped and the user was told.
    QCOMPARE(laterStepRan, route == QLatin1String("/home"));
    QCOMPARE(toastShown(app), route == QLatin1String("/sign-in"));
}

void TestLoadingScreen::fallbackDoesNotStartASecondLoading()
{
    BackendFixture backend;
    AppStore app;
    // Without this the test would prove little: it is a till still signed in that the sign-in
    // screen's check would send back to loading after the fallback.
    signInTill(app);
    std::vector<LoadingStep> steps {
        step(8, "products", []() -> QCoro::Task<void> { co_await sleepFor(60'000); }),
    };
    // As the sign-in flow leaves it: the sign-in screen beneath the loading screen.
    app.root().pushScreen(new QWidget, QStringLiteral("/sign-in"));
    auto* screen = open(app, new LoadingScreen(steps, [] { return false; }));
    screen->setIdleBound(std::chrono::milliseconds(300));
    QVERIFY(waitUntil([&] { return app.root().currentRoute() == QLatin1String("/sign-in"); }, 5000));
    // The sign-in screen's start-up check has run by now; the till is no longer signed in, so it stays.
    QTest::qWait(200);
    QCOMPARE(app.root().currentRoute(), QStringLiteral("/sign-in"));
    // No loading screen or earlier sign-in page is left underneath for a back action to reach.
    QCOMPARE(app.root().depth(), 1);
    QVERIFY(app.root().findChildren<LoadingScreen*>().isEmpty());
    QVERIFY(!app.box("userBox")->valuesAs<User>().front()->isSignedIn.value_or(false));
    // What the till holds stays: only the sign-in is undone.
    QVERIFY(app.box("siteBox")->valuesAs<Site>().front()->isSignedIn.value_or(false));
    QCOMPARE(app.box("checkSumBox")->length(), 1);
}

void TestLoadingScreen::stepErrorFallsBack()
{
    BackendFixture backend;
    AppStore app;
    std::vector<LoadingStep> steps {
        step(5, "users",
            []() -> QCoro::Task<void> {
                // The sleep moves the throw into the event loop, after open has returned, so the
                // expected warning can be registered in time.
                co_await sleepFor(1);
                throw std::runtime_error("unexpected reply");
            }),
    };
    open(app, new LoadingScreen(steps, [] { return false; }));
    // Qt Test also fails the test if this message never appears, so the line checks the logging as
    // well as keeping it quiet.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Error loading data: unexpected reply"));
    QVERIFY(waitUntil([&] { return app.root().currentRoute() == QLatin1String("/sign-in"); }, 5000));
    QVERIFY(toastShown(app));
}

void TestLoadingScreen::cardTerminalDecidedAfterGeneralSettings_data()
{
    QTest::addColumn<bool>("settingsDownloaded");
    QTest::addColumn<int>("advises");
    QTest::addColumn<QString>("counter");
    QTest::newRow("terminal set up by the download") << true << 1 << "(2/2)";
    // A skipped card terminal step stays in the total: one of two steps done leaves "(1/2)" at the
    // end, and loading still goes on to "/home".
    QTest::newRow("no terminal") << false << 0 << "(1/2)";
}

void TestLoadingScreen::cardTerminalDecidedAfterGeneralSettings()
{
    QFETCH(bool, settingsDownloaded);
    QFETCH(int, advises);
    QFETCH(QString, counter);
    BackendFixture backend;
    AppStore app;
    Box* settings = app.box("generalSettingBox");
    int advisesRan = 0;
    // Before loading the till holds no terminal settings; the general settings step brings them.
    std::vector<LoadingStep> steps {
        step(20, "general settings",
            [=]() -> QCoro::Task<void> {
                if (settingsDownloaded) {
                    // Stored while step 20 runs, so the check has to be made when step 23 comes
                    // up. An answer taken on opening would be no in both rows.
                    for (const QString& key : kCardTerminalKeys)
                        settings->add(std::make_shared<GeneralSetting>(
                            GeneralSettingFields {.setting = key, .value = QStringLiteral("1"), .active = 1}));
                }
                co_return;
            }),
        step(
            23, "advises",
            [&]() -> QCoro::Task<void> {
                ++advisesRan;
                co_return;
            },
            true),
    };
    // The production reading of the settings.
    auto* screen = open(app, new LoadingScreen(steps, [] { return checkVUVEZIntegration(); }));
    QCOMPARE(screen->totalSteps(), 2);
    QString counterAtEnd;
    // Read in the signal handler because the pointer may no longer be valid once the route has
    // changed.
    connect(screen, &LoadingScreen::finished, this, [&] { counterAtEnd = screen->page()->counterLabel()->text(); });
    QVERIFY(waitUntil([&] { return app.root().currentRoute() == QLatin1String("/home"); }, 5000));
    QCOMPARE(advisesRan, advises);
    QCOMPARE(counterAtEnd, counter);
}

void TestLoadingScreen::tableStepsCarryTheirLabels()
{
    // Steps whose downloads are not built yet are left out; those there keep their place and label.
    const std::vector<LoadingStep> table = loadingSteps();
    QVERIFY(!table.empty());
    int previous = 0;
    for (const LoadingStep& s : table) {
        // Strictly rising numbers rule out duplicates as well as a wrong order, and the upper
        // limit keeps number - 1 a valid index into kStepLabels.
        QVERIFY2(s.number > previous && s.number <= kStepLabels.size(), qPrintable(s.label));
        QCOMPARE(s.label, kStepLabels[s.number - 1].second);
        QCOMPARE(s.cardTerminalOnly, s.number == 23);
        previous = s.number;
    }

    // The real screen shows each of them, in that order, against the stand-in.
    BackendFixture backend;
    AppStore app;
    auto* screen = open(app, new LoadingScreen());
    QStringList shown;
    QTimer sampler;
    // A zero interval fires whenever the event loop has handled its pending events. The route is
    // tested before screen is touched, as the pointer may be stale once loading is over.
    QObject::connect(&sampler, &QTimer::timeout, [&] {
        if (app.root().currentRoute() != QLatin1String("/loading"))
            return;
        const QString text = screen->page()->textLabel()->text();
        if (shown.isEmpty() || shown.last() != text)
            shown << text;
    });
    sampler.start(0);
    QVERIFY(waitUntil([&] { return app.root().currentRoute() == QLatin1String("/home"); }, 20000));
    sampler.stop();
    QStringList expected {QStringLiteral("Loading offline data...")};
    // Folds neighbours with equal text as the sampler does, so steps 1 to 4 give at most one
    // permissions entry. The card terminal step is left out because this till holds no terminal
    // settings.
    for (const LoadingStep& s : table) {
        const QString text = QStringLiteral("Loading %1...").arg(s.label);
        if (!s.cardTerminalOnly && expected.last() != text)
            expected << text;
    }
    // A quick step may pass between two samples, so the shown labels are a subsequence.
    int at = 0;
    // at only moves forward. With A, B, C expected, A, C passes by skipping B, while C, A fails
    // because A is not found from C onwards.
    for (const QString& text : shown) {
        while (at < expected.size() && expected[at] != text)
            ++at;
        QVERIFY2(at < expected.size(), qPrintable(text));
    }
    QVERIFY(!backend->requestsTo(QStringLiteral("/health")).isEmpty());
}

void TestLoadingScreen::sessionCheckSkippedOnlyForSignedInTechnician_data()
{
    QTest::addColumn<bool>("signedInIsTechnician");
    QTest::addColumn<bool>("otherIsTechnician");
    QTest::addColumn<bool>("anyoneSignedIn");
    QTest::addColumn<QString>("validated"); // the uguid asked for; empty: no request
    QTest::newRow("technician signed in") << true << false << true << "";
    // The technician here is signed out and must not exempt the cashier who is signed in.
    QTest::newRow("a technician left in the box") << false << true << true << "u-cashier";
    // The request still goes out, with the literal text "null" as its uguid.
    QTest::newRow("nobody signed in") << false << true << false << "null";
    QTest::newRow("cashier only") << false << false << true << "u-cashier";
}

void TestLoadingScreen::sessionCheckSkippedOnlyForSignedInTechnician()
{
    QFETCH(bool, signedInIsTechnician);
    QFETCH(bool, otherIsTechnician);
    QFETCH(bool, anyoneSignedIn);
    QFETCH(QString, validated);
    BackendFixture backend;
    AppStore app;
    auto cashier = std::make_shared<User>(UserFields {.guid = "u-cashier", .isSignedIn = anyoneSignedIn});
    cashier->technician = signedInIsTechnician;
    auto support = std::make_shared<User>(UserFields {.guid = "u-support", .isSignedIn = false});
    support->technician = otherIsTechnician;
    // Added first on purpose for the second row: a check that took the first entry, or any
    // technician in the box, would skip the request there.
    app.box("userBox")->add(support);
    app.box("userBox")->add(cashier);
    QWidget screen;
    screen.show();
    auto connection = std::make_shared<AppConnectionContext>(VScreenContext::of(&screen));
    awaitTask(HttpUtility::checkConnection(connection, ConnectionCheckMode::normal));
    const auto requests = backend->requestsTo(QStringLiteral("/validation"));
    if (validated.isEmpty()) {
        QVERIFY(requests.isEmpty());
    } else {
        QCOMPARE(requests.size(), 1);
        QCOMPARE(requests.first().request.queryValue("uguid"), validated);
    }
}

void TestLoadingScreen::rejectedSessionShowsTheDialogThenSignsOut()
{
    BackendFixture backend;
    // HTTP 401 means that the backend answered and refused the session, unlike a backend that
    // cannot be reached.
    backend->setFault(QStringLiteral("/validation"), DevBackend::statusFault(401));
    AppStore app;
    signInTill(app);
    RootStack& root = app.root();
    root.pushNamed(QStringLiteral("/home"));
    // Takes the context from whichever screen is on top at the time, and waits for the task to end
    // so that the dialog can be looked up right after the call.
    const auto check = [&] {
        auto connection = std::make_shared<AppConnectionContext>(VScreenContext::of(root.topScreen()));
        awaitTask(HttpUtility::checkConnection(connection, ConnectionCheckMode::normal));
    };
    check();
    QWidget* dialog = root.window()->findChild<QWidget*>(QStringLiteral("invalidSessionDialog"));
    QVERIFY(dialog);
    QVERIFY(dialog->isVisible());
    QStringList texts;
    for (auto* label : dialog->findChildren<QLabel*>()) {
        if (label->isVisible() && !label->text().isEmpty())
            texts << label->text();
    }
    // Compares the first two visible texts, title and message; the button's label is checked
    // separately below.
    QCOMPARE(texts.mid(0, 2),
        QStringList(
            {QStringLiteral("Invalid Session"), QStringLiteral("Your session has expired. Please sign in again.")}));
    auto* signOut = dialog->findChild<VButtonBase*>(QStringLiteral("signOutButton"));
    QVERIFY(signOut);
    QCOMPARE(signOut->labelText(), QStringLiteral("Sign Out"));
    saveScreenshot(root.window(), QStringLiteral("invalid_session"));

    // Neither a tap outside nor a second rejected check changes anything.
    QTest::mouseClick(dialog->parentWidget(), Qt::LeftButton, {}, QPoint(3, 3));
    check();
    QTest::qWait(20);
    QVERIFY(dialog->isVisible());
    QCOMPARE(root.window()->findChildren<QWidget*>(QStringLiteral("invalidSessionDialog")).size(), 1);
    QCOMPARE(root.currentRoute(), QStringLiteral("/home"));

    // "/sign-out" is current as soon as the click returns. Its work then finishes in the event
    // loop and ends on "/sign-in" with no user signed in.
    QTest::mouseClick(signOut, Qt::LeftButton);
    QCOMPARE(root.currentRoute(), QStringLiteral("/sign-out"));
    QVERIFY(waitUntil([&] { return root.currentRoute() == QLatin1String("/sign-in"); }, 5000));
    QVERIFY(!firstSignedIn<User>(*app.box(QStringLiteral("userBox"))));
    QVERIFY(root.window()->findChildren<QWidget*>(QStringLiteral("invalidSessionDialog")).isEmpty());
}

// A day's sales the backend never had do not keep the cashier on the loading page: the upload pass
// the health check calls for runs once the main screen is up, and sends them from there.
void TestLoadingScreen::uploadPassRunsBehindTheMainScreen()
{
    // Filters by method because other requests to the same path do not mean that a basket was
    // sent.
    const auto posts = [](BackendFixture& fixture) {
        QList<DevBackend::RecordedRequest> out;
        for (const auto& recorded : fixture->requestsTo(QStringLiteral("/baskets"))) {
            if (recorded.request.method == "POST")
                out << recorded;
        }
        return out;
    };
    BackendFixture backend;
    AppStore app;
    signInTill(app);
    auto basket = std::make_shared<Basket>(BasketFields {.guid = "b-day", .sguid = "s-1", .status = 3, .incl = 10.0});
    basket->isUploaded = basket->isSynced = false;
    app.box("basketBox")->add(basket);
    bool homeBeforeTheBasket = false;
    QObject watch;
    // Evaluated at the moment the route changes; after the wait below the pass might already have
    // sent the basket. watch is the connection's context and is destroyed before app and the flag,
    // so the handler cannot run on dead locals.
    connect(&app.root(), &RootStack::routeChanged, &watch, [&](const QString& route) {
        if (route == QLatin1String("/home"))
            homeBeforeTheBasket = posts(backend).isEmpty();
    });
    // The shell's own pass, watched to its end: it runs on without any screen.
    auto passEnded = std::make_shared<bool>(false);
    // passEnded is shared rather than captured by reference because the pass can outlive this
    // function when a check fails early.
    setUploadPass([passEnded](std::shared_ptr<ScreenContext> context) -> QCoro::Task<void> {
        CloudSyncUtility sync;
        co_await sync.syncAllData(*context);
        *passEnded = true;
    });
    // A failed QVERIFY returns at once, so the reset is left to a scope guard; otherwise this pass
    // would stay set for whatever runs next.
    const auto restore = qScopeGuard([] { setUploadPass({}); });
    open(app, new LoadingScreen());
    QVERIFY(waitUntil([&] { return app.root().currentRoute() == QLatin1String("/home"); }, 10000));
    QVERIFY(homeBeforeTheBasket);
    QVERIFY(waitUntil([&] { return basket->isUploaded; }, 10000));
    // The basket may be marked before the pass is over. Waiting for the end keeps the pass out of
    // the teardown of app and backend, and makes the count of one final.
    QVERIFY(waitUntil([&] { return *passEnded; }, 30000));
    QCOMPARE(posts(backend).size(), 1);
}

QTEST_MAIN(TestLoadingScreen)
#include "test_loading_screen.moc"
