#include "app/flow_page.h"
#include "app/loading_screen.h"
#include "app_fixture.h"
#include "components/v_toast_service.h"
#include "models/v_local_config.h"
#include "resources/utils/retrieval_utility.h"
#include "support/backend_fixture.h"

#include <QLabel>
#include <QPointer>
#include <QTimer>
#include <qcoro/qcorotimer.h>

namespace {

QCoro::Task<void> sleepFor(int ms)
{
    QTimer timer;
    timer.setSingleShot(true);
    timer.start(ms);
    co_await timer;
}

} // namespace

class TestLoadingScreen : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void firstStartAgainstStandIn();
    void stepsRunInOrderAndCount();
    void backendNeverAnswering();
    void stepOutlastingItsBoundFallsBack();
    void stepErrorFallsBack();
    void cardTerminalStepOnlyWithTerminal();
    void realStepsAgainstStandIn();

private:
    static LoadingScreen* open(AppStore& app, LoadingScreen* screen)
    {
        app.root().pushScreen(screen, QStringLiteral("/loading"));
        return screen;
    }
    static bool toastShown(AppStore& app)
    {
        return !app.root().window()->findChildren<VToastCard*>().isEmpty();
    }
};

void TestLoadingScreen::firstStartAgainstStandIn()
{
    BackendFixture backend;
    AppStore app;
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
    const auto step = [&](const QString& label, bool built) {
        LoadingStep s {int(steps.size()) + 1, label, false, {}};
        if (built) {
            s.run = [&, label](ScreenContext&, RetrievalUtility&) -> QCoro::Task<void> {
                labelsShown << screen->page()->textLabel()->text();
                ran << label;
                co_await sleepFor(5);
            };
        }
        steps.push_back(s);
    };
    step(QStringLiteral("permissions"), true);
    step(QStringLiteral("permissions"), true);
    step(QStringLiteral("users"), false);
    step(QStringLiteral("products"), true);
    step(QStringLiteral("promotions"), true);
    steps.push_back({23, QStringLiteral("advises"), true, [&](ScreenContext&, RetrievalUtility&) -> QCoro::Task<void> {
                         ran << QStringLiteral("advises");
                         co_return;
                     }});

    screen = open(app, new LoadingScreen(steps, true));
    QCOMPARE(screen->page()->textLabel()->text(), QStringLiteral("Loading offline data..."));
    QCOMPARE(screen->page()->counterLabel()->text(), QStringLiteral("(0/5)"));
    QSignalSpy finished(screen.data(), &LoadingScreen::finished);
    QVERIFY(finished.wait(10000));
    QCOMPARE(finished.first().first().toString(), QStringLiteral("/home"));
    QCOMPARE(ran,
        QStringList({QStringLiteral("permissions"), QStringLiteral("permissions"), QStringLiteral("products"),
            QStringLiteral("promotions"), QStringLiteral("advises")}));
    QCOMPARE(labelsShown.first(), QStringLiteral("Loading permissions..."));
    QCOMPARE(labelsShown.last(), QStringLiteral("Loading promotions..."));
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
    QVERIFY(clock.elapsed() < 5000);
    const auto configs = app.box(QStringLiteral("localConfigBox"))->valuesAs<VLocalConfig>();
    QCOMPARE(int(configs.size()), 1);
    QVERIFY(!configs.front()->isOnline);
}

void TestLoadingScreen::stepOutlastingItsBoundFallsBack()
{
    BackendFixture backend;
    AppStore app;
    bool laterStepRan = false;
    std::vector<LoadingStep> steps {
        {8, QStringLiteral("products"), false,
            [](ScreenContext&, RetrievalUtility&) -> QCoro::Task<void> { co_await sleepFor(60'000); }},
        {23, QStringLiteral("advises"), true, [&](ScreenContext&, RetrievalUtility&) -> QCoro::Task<void> {
             laterStepRan = true;
             co_return;
         }},
    };
    auto* screen = open(app, new LoadingScreen(steps, true));
    screen->setStepBound(std::chrono::milliseconds(300));
    QVERIFY(waitUntil([&] { return app.root().currentRoute() == QLatin1String("/sign-in"); }, 5000));
    QVERIFY(!laterStepRan);
    QVERIFY(toastShown(app));
}

void TestLoadingScreen::stepErrorFallsBack()
{
    BackendFixture backend;
    AppStore app;
    std::vector<LoadingStep> steps {
        {5, QStringLiteral("users"), false, [](ScreenContext&, RetrievalUtility&) -> QCoro::Task<void> {
             co_await sleepFor(1);
             throw std::runtime_error("unexpected reply");
         }},
    };
    open(app, new LoadingScreen(steps, false));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Error loading data: unexpected reply"));
    QVERIFY(waitUntil([&] { return app.root().currentRoute() == QLatin1String("/sign-in"); }, 5000));
    QVERIFY(toastShown(app));
}

void TestLoadingScreen::cardTerminalStepOnlyWithTerminal()
{
    BackendFixture backend;
    AppStore app;
    int advises = 0;
    std::vector<LoadingStep> steps {
        {23, QStringLiteral("advises"), true, [&](ScreenContext&, RetrievalUtility&) -> QCoro::Task<void> {
             ++advises;
             co_return;
         }},
    };
    auto* screen = open(app, new LoadingScreen(steps, false));
    QCOMPARE(screen->totalSteps(), 0);
    QVERIFY(waitUntil([&] { return app.root().currentRoute() == QLatin1String("/home"); }, 5000));
    QCOMPARE(advises, 0);
}

void TestLoadingScreen::realStepsAgainstStandIn()
{
    BackendFixture backend;
    AppStore app;
    const std::vector<LoadingStep> table = loadingSteps();
    auto* screen = open(app, new LoadingScreen());
    const int total = screen->totalSteps();
    int runnable = 0;
    for (const LoadingStep& step : table)
        runnable += step.cardTerminalOnly ? 0 : 1;
    QCOMPARE(total, runnable);
    QPointer<LoadingScreen> watched(screen);
    QVERIFY(waitUntil([&] { return app.root().currentRoute() == QLatin1String("/home"); }, 20000));
    QVERIFY(!backend->requestsTo(QStringLiteral("/health")).isEmpty());
}

QTEST_MAIN(TestLoadingScreen)
#include "test_loading_screen.moc"
