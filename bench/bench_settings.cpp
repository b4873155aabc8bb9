// The settings lists and the user editor with 500 users, 200 locations and the 64 permissions:
// each list's first page from opening to painted, and the user editor with its permission rows.
#include "app/service_tree.h"
#include "bench_store_setup.h"
#include "bench_targets.h"
#include "blocs/permission_grants.h"
#include "blocs/service_registry.h"
#include "models/permission.h"
#include "models/site.h"
#include "models/user.h"
#include "models/user_permission.h"
#include "screens/settings/locations/locations_manage.h"
#include "screens/settings/users/user_editor.h"
#include "screens/settings/users/users_manage.h"
#include "store/box.h"

#include <QApplication>
#include <QVBoxLayout>
#include <benchmark/benchmark.h>

namespace {

// Builds one filled store and one window, then times how long a settings screen takes to be
// constructed, laid out and painted. The benchmarks share that fixture through settingsBench(),
// and each hands openAndPaint() a factory for its screen. A new screen goes into the window for
// every iteration and is deleted with the clock stopped. main() creates the QApplication before
// the benchmarks run, because the fixture holds a widget.
constexpr int userCount = 500;
constexpr int siteCount = 200;

struct SettingsBench : SignedInBenchStore
{
    // Fills the boxes first, then makes the services current, and shows the window last. Users 0,
    // 7, 14 and so on are not live, which leaves 428 live of the 500 added here; sites 0, 5, 10
    // and so on are not live either, which leaves 160 of 200.
    SettingsBench()
    {
        std::vector<std::shared_ptr<Record>> users;
        for (int i = 0; i < userCount; ++i) {
            auto user = std::make_shared<User>(UserFields {.guid = QStringLiteral("user-%1").arg(i),
                .cguid = "c-1",
                .fname = QStringLiteral("First%1").arg(i),
                .sname = QStringLiteral("Last%1").arg(i),
                .email = QStringLiteral("user%1@shop.test").arg(i),
                .live = i % 7 != 0});
            user->isUploaded = true;
            user->isSynced = true;
            users.push_back(user);
        }
        store->box(QStringLiteral("userBox"))->addAll(users);
        std::vector<std::shared_ptr<Record>> sites;
        for (int i = 0; i < siteCount; ++i)
            sites.push_back(std::make_shared<Site>(SiteFields {.guid = QStringLiteral("site-%1").arg(i),
                .cguid = "c-1",
                .name = QStringLiteral("Store %1").arg(i),
                .live = i % 5 ? 1 : 0}));
        store->box(QStringLiteral("siteBox"))->addAll(sites);
        std::vector<std::shared_ptr<Record>> permissions;
        std::vector<std::shared_ptr<Record>> grants;
        int n = 0;
        for (const PermissionSection& section : permissionSections()) {
            for (const PermissionRow& row : section.rows) {
                const QString guid = QStringLiteral("perm-%1").arg(n++);
                permissions.push_back(
                    std::make_shared<Permission>(PermissionFields {.guid = guid, .name = row.name, .live = 1}));
                // n has already moved on, so an odd n means an even guid: perm-0 is granted with n
                // at 1, perm-1 is passed over with n at 2. Every second row is granted this way,
                // to user-1.
                if (n % 2)
                    grants.push_back(std::make_shared<UserPermission>(UserPermissionFields {
                        .guid = QStringLiteral("g-") + guid, .userGuid = "user-1", .permissionGuid = guid}));
            }
        }
        store->box(QStringLiteral("permissionBox"))->addAll(permissions);
        store->box(QStringLiteral("userPermissionBox"))->addAll(grants);
        registerServices(services);
        ServiceRegistry::setCurrent(&services);
        window.resize(1400, 900);
        // The window owns this layout. openAndPaint() reaches it through layout(), which would be
        // null without this line.
        new QVBoxLayout(&window);
        window.show();
    }

    ServiceRegistry services;
    QWidget window;
};

// The fixture is built on the first call, so that call must come after QApplication exists; later
// calls get the same store and window.
SettingsBench& settingsBench()
{
    static SettingsBench bench;
    return bench;
}

template<class Make> void openAndPaint(benchmark::State& state, Make make)
{
    SettingsBench& bench = settingsBench();
    for (auto _ : state) {
        QWidget* screen = make();
        bench.window.layout()->addWidget(screen);
        screen->show();
        // grab() renders the window with its children before it returns, so painting falls inside
        // the timed span without waiting for a paint event.
        const QPixmap shown = bench.window.grab();
        benchmark::DoNotOptimize(shown);
        state.PauseTiming();
        // Deleting the screen also takes it out of the window's layout, so the next one has the
        // space to itself. Events still queued then run before the clock restarts.
        delete screen;
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
}

void BM_UsersListFirstPage(benchmark::State& state)
{
    openAndPaint(state, [] { return new UsersManageScreen({}, {}); });
    state.counters["users"] = userCount;
}
BENCHMARK(BM_UsersListFirstPage)->Unit(benchmark::kMillisecond);

void BM_LocationsListFirstPage(benchmark::State& state)
{
    openAndPaint(state, [] { return new LocationsManageScreen({}, {}); });
    state.counters["sites"] = siteCount;
}
BENCHMARK(BM_LocationsListFirstPage)->Unit(benchmark::kMillisecond);

void BM_UserEditorWithPermissions(benchmark::State& state)
{
    SettingsBench& bench = settingsBench();
    // Fetched before the timed loop; the box must hold at least three users. The lambda keeps its
    // own shared pointer to the user for all iterations.
    const auto user = bench.store->box(QStringLiteral("userBox"))->valuesAs<User>().at(2);
    openAndPaint(state, [user] { return new UserEditorScreen(user, {}, {}); });
    state.counters["rows"] = permissionRowCount();
}
BENCHMARK(BM_UserEditorWithPermissions)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    // QApplication picks its platform plugin when constructed, so this has to come first. A
    // platform already set in the environment is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The screens' refreshes go nowhere: a closed loopback port.
    qputenv("TUVANE_BACKEND_URL", "http://127.0.0.1:9");
    qputenv("TUVANE_LOOPBACK_ONLY", "1");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    // What each figure must not exceed; a benchmark not listed has no target.
    using Target = BenchTargets::Target;
    BenchTargets::run({
        Target::wall("BM_UsersListFirstPage", 50, "ms"),
        Target::wall("BM_LocationsListFirstPage", 50, "ms"),
        Target::wall("BM_UserEditorWithPermissions", 50, "ms"),
    });
    benchmark::Shutdown();
    return BenchTargets::finish();
}
