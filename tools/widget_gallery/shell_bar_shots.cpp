#include "shell_bar_shots.h"

#include "app/bar_services.h"
#include "app/root_routes.h"
#include "app/v_navigation_bar.h"
#include "app/v_tab_bar_mobile.h"
#include "blocs/bloc.h"
#include "blocs/general_setting_bloc.h"
#include "blocs/service_registry.h"
#include "dev_backend.h"
#include "models/basket.h"
#include "models/permission.h"
#include "models/product.h"
#include "models/record_adapters.h"
#include "models/site.h"
#include "models/tender.h"
#include "models/user.h"
#include "models/user_permission.h"
#include "models/v_local_config.h"
#include "store/adapter_registry.h"
#include "store/box.h"
#include "store/box_set.h"
#include "store/store.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>
#include <cstdio>
#include <qcoro/qcorotask.h>

namespace {

// The bars only read the routes; nothing is navigated while the pictures are taken.
class StillRoutes : public RootRoutes
{
public:
    void pushNamed(const QString&) override { }
    void pushReplacementNamed(const QString&) override { }
    void pushNamedAndRemoveAll(const QString&) override { }
    void pop() override { }
    // A constant answer fits the empty overrides above: no request changes the route, so the bars
    // see the same one throughout.
    QString currentRoute() const override { return QStringLiteral("/home"); }
};

// With the default of 0 this makes one pass of up to 20 ms. The five extra passes pick up events
// that earlier ones posted, such as a repaint that follows a layout change.
void settle(int ms = 0)
{
    QElapsedTimer timer;
    timer.start();
    do {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    } while (timer.elapsed() < ms);
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
}

// Searches all descendants, but not `root` itself, and returns the first visible match or null.
// Hidden widgets with the same name are skipped, and a widget inside a hidden parent counts as
// hidden too.
QWidget* visibleChild(QWidget* root, const QString& name)
{
    for (QWidget* widget : root->findChildren<QWidget*>(name)) {
        if (widget->isVisible())
            return widget;
    }
    return nullptr;
}

// Returns false when there is nothing visible to click, so a renamed object shows up in the exit
// code. True means only that the click was delivered, not that it had an effect.
bool click(QWidget* root, const QString& name)
{
    QWidget* widget = visibleChild(root, name);
    if (!widget) {
        std::fprintf(stderr, "no visible %s\n", qPrintable(name));
        return false;
    }
    QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center());
    settle();
    return true;
}

// A window that holds the bar at its top, as the main screen does.
struct BarWindow
{
    // The bar is a child of `window` and is deleted with it. It is placed by hand without a
    // layout, so it would not follow a later resize. The height of 760 is used again by the caller
    // to place the tab bar.
    BarWindow(int width, int selected)
    {
        window.resize(width, 760);
        bar = new VNavigationBar(
            selected, [](int) {}, &window);
        bar->setGeometry(0, 0, width, VNavigationBar::barHeight);
        window.show();
        settle();
    }
    QWidget window;
    VNavigationBar* bar = nullptr;
};

bool save(const QPixmap& picture, const QString& file)
{
    if (picture.save(file))
        return true;
    std::fprintf(stderr, "could not write %s\n", qPrintable(file));
    return false;
}

} // namespace

int grabShellBarShots(const QString& folder)
{
    if (!QDir().mkpath(folder)) {
        std::fprintf(stderr, "could not create %s\n", qPrintable(folder));
        return 1;
    }
    // The update check of every bar asks the stand-in, which publishes nothing.
    DevBackend backend;
    if (!backend.listen(0))
        return 1;
    qputenv("TUVANE_RELEASE_URL", backend.baseUrl().toUtf8());

    // The locals from here on are destroyed in reverse order, so the routes, services and store go
    // before the folder that holds the records.
    QTemporaryDir dir;
    auto registry = std::make_shared<AdapterRegistry>();
    registerRecordAdapters(*registry);
    auto store = Store::open(dir.path() + QStringLiteral("/records"), registry);
    QCoro::waitFor(openBoxes(*store, recordBoxNames()));
    setLocalStore(store.get());
    ServiceRegistry services;
    // The only service registered here. A bar that starts to need another one must have it added
    // before the first window is built.
    services.add<GeneralSettingBloc>();
    ServiceRegistry::setCurrent(&services);
    StillRoutes routes;
    RootRoutes::setCurrent(&routes);
    // Both coroutines finish at once without doing anything. Pressing the sync button therefore
    // sends nothing through the runner, and the checker does not touch the online flag that is set
    // by hand below.
    BarServices::setUploadRunner([](UploadStep, std::shared_ptr<ScreenContext>) -> QCoro::Task<void> { co_return; });
    BarServices::setConnectionChecker([](QWidget*) -> QCoro::Task<void> { co_return; });
    BarServices::setMainScreenOpener([](int) {});

    auto box = [&store](const char* name) { return store->box(QString::fromLatin1(name)); };
    // Kept in a local because the second block changes this same object to take the bar offline.
    auto config = std::make_shared<VLocalConfig>();
    box("localConfigBox")->add(config);
    box("userBox")->add(std::make_shared<User>(UserFields {
        .guid = QString("u1"), .fname = QString("Thandi"), .sname = QString("Mokoena"), .isSignedIn = true}));
    box("siteBox")->add(std::make_shared<Site>(
        SiteFields {.guid = QString("s1"), .name = QString("Rosebank Store"), .isSignedIn = true}));
    // A permission reaches the user through a linking record. "Allow Reports" is stored as
    // `p-Allow Reports`, and `up-Allow Reports` ties that guid to `u1`, which has to match the
    // guid of the user added above.
    for (const QString permission : {"Allow Supplier Management", "Allow Reports", "Allow Store Switching"}) {
        const QString guid = QStringLiteral("p-") + permission;
        box("permissionBox")->add(std::make_shared<Permission>(PermissionFields {.guid = guid, .name = permission}));
        box("userPermissionBox")
            ->add(std::make_shared<UserPermission>(UserPermissionFields {
                .guid = QStringLiteral("up-") + permission, .userGuid = QString("u1"), .permissionGuid = guid}));
    }
    // Three records waiting for the upload pass, so the pending-uploads screen has rows.
    box("productBox")->add(std::make_shared<Product>());
    box("tenderBox")->add(std::make_shared<Tender>());
    box("basketBox")->add(std::make_shared<Basket>(BasketFields {.guid = QString("sale"), .status = 3}));

    bool ok = true;
    {
        // The block ends the wide window before the config changes, so the two windows never exist
        // together.
        BarWindow wide(1440, 0);
        ok = save(wide.bar->grab(), folder + QStringLiteral("/bar_wide.png")) && ok;
        ok = click(wide.bar, QStringLiteral("userArea")) && ok;
        // Grabs the window instead of the bar, keeping the top 420 of its 760 pixels, so that what
        // opens below the bar is in the picture.
        ok = save(wide.window.grab(QRect(0, 0, 1440, 420)), folder + QStringLiteral("/user_menu.png")) && ok;
    }
    {
        // Saved before the narrow bar is built, so the bar starts out offline. The click on
        // `offlineBadge` fails if that badge is not showing.
        config->isOnline = false;
        config->save();
        BarWindow narrow(1000, 5);
        // A stack object with a parent, so it must be declared after `narrow`. It is then
        // destroyed first and leaves its parent; in the other order the window would delete an
        // object it does not own.
        VTabBarMobile tabs(
            1, [](int) {}, &narrow.window);
        // Flush with the bottom edge: a bar 60 high would start at 700 in the 760 high window.
        tabs.setGeometry(0, 760 - VTabBarMobile::barHeight, 1000, VTabBarMobile::barHeight);
        // Needed because the parent is already on screen, and a child added after that stays
        // hidden until it is shown.
        tabs.show();
        ok = click(narrow.bar, QStringLiteral("offlineBadge")) && ok;
        ok = save(narrow.window.grab(), folder + QStringLiteral("/bar_narrow.png")) && ok;
        ok = click(narrow.bar, QStringLiteral("syncButton")) && ok;
        // Waits longer than the brief settle inside click(), giving the opened screen time to fill
        // before it is grabbed.
        settle(400);
        ok = save(narrow.window.grab(), folder + QStringLiteral("/pending_uploads.png")) && ok;
    }

    // Both windows are gone by now, so no bar can call these any more. The pointers below refer to
    // locals of this function and must not outlive it.
    BarServices::setUploadRunner({});
    BarServices::setConnectionChecker({});
    BarServices::setMainScreenOpener({});
    RootRoutes::setCurrent(nullptr);
    ServiceRegistry::setCurrent(nullptr);
    setLocalStore(nullptr);
    qunsetenv("TUVANE_RELEASE_URL");
    return ok ? 0 : 1;
}
