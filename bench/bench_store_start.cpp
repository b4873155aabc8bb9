// Start-up on a busy shop's store (store_generator.h). On 2 cores:
//   QT_QPA_PLATFORM=offscreen taskset -c 0,1 build/dev/bin/bench_store_start
// BM_ProcessStartToSignIn runs the application itself (the `tuvane` beside this program) from its
// process start to the sign-in screen painted; BM_StartToSignIn times the same from the root view's
// creation inside this process, and how long the rest of the store takes to open behind it.
// BM_PinSignInToMainScreen: on a copy of the store that also holds the stand-in's demo company
// (its owner signed in once by e-mail, so the catalogue is stored), from the PIN's sign-in press to
// the main screen painted, the site picker's own taps left out, and the longest the event loop
// stalled from that press until a few seconds after the store finished opening. The stand-in
// answers from a thread of its own on the machine's other cores, as the backend would from its own
// machine (RemoteStandIn).
// TUVANE_STALL_PROFILE=<ms> prints, for BM_PinSignInToMainScreen, where the event loop was in each
// turn longer than that (stall_profiler.h), to find what froze it.
#include "app/main_window.h"
#include "app/my_app.h"
#include "app/root_stack.h"
#include "bench_targets.h"
#include "components/slide_up_modal.h"
#include "components/v_button_large.h"
#include "components/v_table_sales.h"
#include "components/v_textfield.h"
#include "components/v_textfield_password.h"
#include "dev_backend.h"
#include "models/basket.h"
#include "models/basket_line.h"
#include "models/record_adapters.h"
#include "models/site.h"
#include "models/user.h"
#include "person.h"
#include "running_app.h"
#include "screens/auth/auth_widgets.h"
#include "screens/auth/selection_rows.h"
#include "screens/auth/signin.h"
#include "screens/auth/site_selection_screen.h"
#include "screens/history/sale_detail_screen.h"
#include "screens/history/sales_history_screen.h"
#include "screens/till/till_screen.h"
#include "stall_profiler.h"
#include "stall_watch.h"
#include "store/adapter_registry.h"
#include "store/box.h"
#include "store/box_set.h"
#include "store/store.h"
#include "store_generator.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <pthread.h>
#include <qcoro/qcorotask.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

void BM_StartToSignIn(benchmark::State& state)
{
    const QString folder = benchStoreFolder();
    double wholeStoreMs = 0;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        auto window = std::make_unique<MainWindow>();
        auto* app = new MyApp(folder, benchRecordRegistry());
        window->setCentralWidget(app);
        window->show();
        // The application paints its first screen before it says so.
        qint64 shownAt = -1;
        {
            QEventLoop loop;
            QObject::connect(app, &MyApp::firstScreenShown, &loop, [&] {
                shownAt = timer.nsecsElapsed();
                loop.quit();
            });
            QObject::connect(app, &MyApp::stateChanged, &loop, &QEventLoop::quit);
            loop.exec();
        }
        state.SetIterationTime(double(shownAt) / 1e9);
        if (!app->rootStack() || app->rootStack()->currentRoute() != QStringLiteral("/sign-in"))
            state.SkipWithError("the sign-in screen was not shown");
        if (app->state() == MyApp::State::opening) {
            QEventLoop loop;
            QObject::connect(app, &MyApp::stateChanged, &loop, &QEventLoop::quit);
            loop.exec();
        }
        wholeStoreMs += double(timer.nsecsElapsed()) / 1e6;
        if (app->state() != MyApp::State::ready)
            state.SkipWithError("the store did not open");
        window.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    state.counters["whole_store_open_ms"] = wholeStoreMs / double(state.iterations());
}

// The application as a user starts it: LOCALAPPDATA names a folder whose TuvanePOS is the store.
void BM_ProcessStartToSignIn(benchmark::State& state)
{
    const QString program = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("tuvane"));
    if (!QFile::exists(program)) {
        state.SkipWithError("build the tuvane target beside this benchmark");
        return;
    }
    QTemporaryDir home;
    if (!QFile::link(QDir(benchStoreFolder()).absolutePath(), home.filePath(QStringLiteral("TuvanePOS")))) {
        state.SkipWithError("cannot link the store into a temporary folder");
        return;
    }
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("LOCALAPPDATA"), home.path());
    environment.insert(QStringLiteral("TUVANE_REPORT_FIRST_SCREEN"), QStringLiteral("1"));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("HOME"), home.path());
    for (auto _ : state) {
        QProcess process;
        process.setProcessEnvironment(environment);
        process.setProcessChannelMode(QProcess::SeparateChannels);
        QElapsedTimer timer;
        timer.start();
        process.start(program, {});
        bool shown = false;
        while (!shown && process.waitForReadyRead(20000)) {
            while (process.canReadLine()) {
                if (process.readLine().startsWith("first screen shown"))
                    shown = true;
            }
        }
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
        process.kill();
        process.waitForFinished();
        if (!shown) {
            state.SkipWithError("the application did not report its first screen");
            break;
        }
    }
}

// A few sales of today at the site the till signed in to, each with its lines, so that History
// has something to list there and a sale's page lines to read from the year's line box.
void addTodaysSalesAtTheSignedInSite(const QString& folder)
{
    auto store = Store::open(folder, benchRecordRegistry());
    QCoro::waitFor(openBoxes(*store, recordBoxNames()));
    std::optional<QString> site;
    for (const auto& candidate : store->box(QStringLiteral("siteBox"))->valuesAs<Site>()) {
        if (candidate->isSignedIn && candidate->guid)
            site = *candidate->guid;
    }
    std::optional<QString> cashier;
    for (const auto& user : store->box(QStringLiteral("userBox"))->valuesAs<User>()) {
        if (!cashier && user->guid)
            cashier = *user->guid;
    }
    std::vector<std::shared_ptr<Record>> baskets;
    std::vector<std::shared_ptr<Record>> lines;
    const QDateTime now = QDateTime::currentDateTime();
    for (int i = 0; i < 20; ++i) {
        const QString guid = QStringLiteral("today-%1").arg(i);
        auto basket = std::make_shared<Basket>(BasketFields {.guid = guid,
            .sguid = site,
            .status = 3,
            .documentNumber = QStringLiteral("TODAY-%1").arg(i),
            .excl = 20.0,
            .incl = 23.0,
            .cashierGuid = cashier,
            .updatedAt = now.addSecs(-60 * i)});
        basket->isUploaded = basket->isSynced = true;
        baskets.push_back(basket);
        for (int l = 0; l < 3; ++l) {
            auto line = std::make_shared<BasketLine>(BasketLineFields {
                .guid = guid + QStringLiteral("-%1").arg(l), .basketGuid = guid, .qty = 1.0, .sell = 7.67});
            line->isUploaded = line->isSynced = true;
            lines.push_back(line);
        }
    }
    store->box(QStringLiteral("basketBox"))->addAll(baskets);
    store->box(QStringLiteral("basketLineBox"))->addAll(lines);
}

double residentBytes()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> pages = statm.readAll().split(' ');
    return pages.size() > 1 ? pages[1].toDouble() * double(sysconf(_SC_PAGESIZE)) : 0;
}

// The main screen's History pressed as soon as it shows, and no sooner than 100 ms after the PIN,
// while the store is still being read: then the first sale of the list opened. The milliseconds
// from the PIN's press to the list's rows and to the sale's lines on its page; false when either
// did not show.
bool openHistoryAndASale(QWidget& window, QElapsedTimer& sincePin, double& rowsMs, double& linesMs)
{
    waitFor([&] { return sincePin.elapsed() >= 100; }, 1000);
    // The main screen makes its till a part per turn: History shows with the basket panel.
    waitFor(
        [&] {
            auto* till = window.findChild<TillScreen*>();
            return till && till->basketPanel();
        },
        10000);
    if (!person::press(&window, QStringLiteral("History")))
        return false;
    SalesHistoryScreen* history = nullptr;
    if (!waitFor(
            [&] {
                history = window.findChild<SalesHistoryScreen*>();
                // The table is made a turn or two after the screen's frame shows.
                return history && history->isVisible() && history->table() && history->table()->model()->rowCount() > 0;
            },
            60000))
        return false;
    rowsMs = double(sincePin.nsecsElapsed()) / 1e6;
    VTableSales* table = history->table();
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, table->visualRect(table->model()->index(0, 0)).center());
    SaleDetailScreen* detail = nullptr;
    if (!waitFor(
            [&] {
                detail = SaleDetailScreen::shownOver(&window);
                return detail && detail->areLinesRead() && !detail->lineTitles().isEmpty();
            },
            60000))
        return false;
    linesMs = double(sincePin.nsecsElapsed()) / 1e6;
    return true;
}

// perf's control pipe (`perf record --control fifo:<pipe> -D -1`), named by TUVANE_PERF_CONTROL: the
// profile is taken only from the PIN's press to the main screen painted, the site picker left out.
class PerfWindow
{
public:
    PerfWindow()
    {
        const QString pipe = qEnvironmentVariable("TUVANE_PERF_CONTROL");
        if (pipe.isEmpty())
            return;
        m_control.setFileName(pipe);
        if (!m_control.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
            std::fprintf(stderr, "cannot open perf's control pipe\n");
    }
    void enable() { send("enable\n"); }
    void disable() { send("disable\n"); }

private:
    void send(const char* command)
    {
        if (m_control.isOpen())
            m_control.write(command);
    }
    QFile m_control;
};

// Argument 0: the PIN is pressed the moment its field shows, while the large boxes are still being
// read behind the sign-in screen. Argument 1: once the store has finished opening, as when a
// cashier takes a few seconds to type the PIN. Both report the resident memory the running till
// has gained at the main screen against the size of the store's files. Argument 2: as 0, then
// History and a sale's page opened at once (openHistoryAndASale), the stalls watched until five
// seconds after the sale's lines show. Argument 3: as 0, with a CPU-bound process sharing the cores
// from the application's start.
void BM_PinSignInToMainScreen(benchmark::State& state)
{
    const bool afterOpening = state.range(0) == 1;
    const bool thenHistory = state.range(0) == 2;
    const bool busyNeighbour = state.range(0) == 3;
    double historyRowsMs = 0;
    double saleLinesMs = 0;
    double pinToHomeMs = 0;
    RemoteStandIn backend;
    if (!backend.listening()) {
        state.SkipWithError("the stand-in cannot listen");
        return;
    }
    state.counters["stand_in_own_cores"] = backend.onOwnCores() ? 1 : 0;
    qputenv("TUVANE_BACKEND_URL", backend.baseUrl().toUtf8());
    qputenv("TUVANE_LOOPBACK_ONLY", "1");
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("TuvanePOS"));
    QDir().mkpath(folder);
    for (const QFileInfo& file : QDir(benchStoreFolder()).entryInfoList({QStringLiteral("*.box")}, QDir::Files))
        QFile::copy(file.filePath(), QDir(folder).filePath(file.fileName()));

    // The till's first sign-in: the owner by e-mail, which downloads the demo company.
    {
        RunningApp first(folder);
        SignInScreen* signIn = nullptr;
        if (!waitFor([&] { return (signIn = first.signInScreen()) != nullptr; }, 30000)) {
            state.SkipWithError("no sign-in screen");
            return;
        }
        QTest::keyClicks(signIn->emailField(), QStringLiteral("owner@demo.test"));
        QTest::keyClicks(signIn->passwordField(), QStringLiteral("demo1234"));
        QTest::mouseClick(signIn->findChild<QWidget*>(QStringLiteral("signInButton")), Qt::LeftButton);
        if (!waitFor([&] { return sitePicker(&first.window) != nullptr; }, 60000) || !pickDemoStore(&first.window)
            || !waitFor([&] { return first.atHome(); }, 300000)) {
            state.SkipWithError("the first sign-in did not reach the main screen");
            return;
        }
        waitFor([&] { return first.app->state() != MyApp::State::opening; }, 60000);
    }
    signEveryoneOut(folder);
    if (thenHistory)
        addTodaysSalesAtTheSignedInSite(folder);

    double filesBytes = 0;
    for (const QFileInfo& file : QDir(folder).entryInfoList({QStringLiteral("*.box")}, QDir::Files))
        filesBytes += double(file.size());
    double startMs = 0;
    double residentGained = 0;
    double longestStallMs = 0;
    PerfWindow perf;
    for (auto _ : state) {
        const char* failure = nullptr;
        qint64 elapsed = 0;
        {
            const double residentBefore = residentBytes();
            std::optional<BusyNeighbour> neighbour;
            if (busyNeighbour)
                neighbour.emplace();
            std::optional<StallWatch> stalls;
            std::optional<StallProfiler> profile;
            RunningApp run(folder);
            QElapsedTimer timer;
            timer.start();
            QElapsedTimer sincePin;
            SignInScreen* signIn = nullptr;
            if (!waitFor([&] { return (signIn = run.signInScreen()) != nullptr && signIn->isPinShown(); }, 30000)) {
                failure = "no PIN on the sign-in screen";
            } else {
                startMs += double(timer.nsecsElapsed()) / 1e6;
                if (afterOpening)
                    waitFor([&] { return run.app->state() != MyApp::State::opening; }, 60000);
                QTest::keyClicks(signIn->pinField(), QStringLiteral("9876"));
                stalls.emplace();
                if (const int threshold = StallProfiler::thresholdFromEnvironment())
                    profile.emplace(threshold);
                perf.enable();
                timer.start();
                sincePin.start();
                QTest::mouseClick(signIn->findChild<QWidget*>(QStringLiteral("signInButton")), Qt::LeftButton);
                if (!waitFor([&] { return sitePicker(&run.window) != nullptr || run.atHome(); }, 60000))
                    failure = "the PIN sign-in went nowhere";
            }
            if (!failure) {
                elapsed = timer.nsecsElapsed();
                perf.disable();
                if (!run.atHome() && !pickDemoStore(&run.window))
                    failure = "no Demo Store to pick";
                perf.enable();
                timer.start();
                if (!failure && !waitFor([&] { return run.atHome(); }, 120000))
                    failure = "the main screen did not show";
                if (!failure)
                    paintNow(run.window);
                elapsed += timer.nsecsElapsed();
                perf.disable();
                residentGained = std::max(residentGained, residentBytes() - residentBefore);
            }
            if (!failure && thenHistory) {
                double rowsMs = 0;
                double linesMs = 0;
                if (!openHistoryAndASale(run.window, sincePin, rowsMs, linesMs))
                    failure = "History or the sale's lines did not show";
                historyRowsMs = std::max(historyRowsMs, rowsMs);
                saleLinesMs = std::max(saleLinesMs, linesMs);
                waitFor([] { return false; }, 5000);
            }
            // The store closes whole before the next run.
            waitFor([&] { return run.app->state() != MyApp::State::opening; }, 60000);
            // What runs behind the main screen (the clean-up, the upload pass, lookups made in
            // slices) must not freeze it either.
            if (!failure && stalls) {
                waitFor([] { return false; }, 3000);
                longestStallMs = std::max(longestStallMs, stalls->longestMs());
            }
            if (profile)
                profile->report();
        }
        signEveryoneOut(folder);
        if (failure) {
            state.SkipWithError(failure);
            break;
        }
        state.SetIterationTime(double(elapsed) / 1e9);
        pinToHomeMs += double(elapsed) / 1e6;
    }
    state.counters["start_to_pin_ms"] = startMs / double(state.iterations());
    state.counters["resident_MB"] = residentGained / 1e6;
    state.counters["resident_per_file_byte"] = filesBytes > 0 ? residentGained / filesBytes : 0;
    // From the PIN's press to three seconds after the store finished opening, site picker included.
    qunsetenv("TUVANE_BACKEND_URL");
    if (state.error_occurred())
        return;
    const char* const cases[] = {"PIN at once", "PIN after the opening", "PIN then History", "PIN at once, busy cores"};
    const std::string name = cases[state.range(0)];
    // Half a second with a CPU-bound process on the cores, a quarter of one on idle cores.
    BenchTargets::atMost(state, name + ": PIN to main screen",
        pinToHomeMs / double(std::max<qint64>(1, state.iterations())), busyNeighbour ? 500 : 250, "ms");
    // With a CPU-bound process on the same cores the PIN's figure is the one that must hold; the
    // longest turn there is the scheduler's as much as the till's, so it is shown as a figure.
    if (state.range(0) == 3)
        state.counters["longest_stall_ms"] = longestStallMs;
    else
        BenchTargets::atMost(state, name + ": longest stall", longestStallMs, 50, "ms");
    if (thenHistory) {
        state.counters["pin_to_history_rows_ms"] = historyRowsMs;
        state.counters["pin_to_sale_lines_ms"] = saleLinesMs;
    }
}

} // namespace

BENCHMARK(BM_ProcessStartToSignIn)->Unit(benchmark::kMillisecond)->Iterations(5)->UseManualTime();
BENCHMARK(BM_StartToSignIn)->Unit(benchmark::kMillisecond)->Iterations(3)->UseManualTime();
BENCHMARK(BM_PinSignInToMainScreen)
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->Arg(3)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseManualTime();

int main(int argc, char** argv)
{
    // As the application does: without TZ every local-time conversion reads the zone file again.
    if (!std::getenv("TZ"))
        setenv("TZ", ":/etc/localtime", 0);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    // What each figure must not exceed; the PIN's figures are recorded by their benchmark itself.
    using Target = BenchTargets::Target;
    BenchTargets::run({
        Target::wall("BM_ProcessStartToSignIn", 1000, "ms"),
        Target::wall("BM_StartToSignIn", 1000, "ms"),
    });
    benchmark::Shutdown();
    return BenchTargets::finish();
}
