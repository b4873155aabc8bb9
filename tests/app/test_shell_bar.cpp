/*
 * Drives the navigation bar, the mobile tab bar, the user menu, the sync screen and the updates
 * screen as real widgets over a temporary store and a local test backend. ShellFixture installs
 * the store, services and recording fakes as process-wide globals and takes them down again, so it
 * has to exist before a widget is built and outlive it. Tests put records into its boxes, open a
 * widget, click it, and compare what it shows with the routes, links, upload steps and screen
 * indexes the fakes wrote down. Work that finishes later is polled for with the QTRY macros.
 */
#include "app/bar_services.h"
#include "app/root_routes.h"
#include "app/v_navigation_bar.h"
#include "app/v_sync_modal_screen.h"
#include "app/v_tab_bar_mobile.h"
#include "app/v_updates_screen.h"
#include "app/v_user_menu.h"
#include "blocs/bloc.h"
#include "blocs/general_setting_bloc.h"
#include "blocs/service_registry.h"
#include "components/v_avatar.h"
#include "components/v_button_secondary.h"
#include "components/v_question_dialog.h"
#include "models/advise.h"
#include "models/basket.h"
#include "models/basket_line.h"
#include "models/brand.h"
#include "models/cash_up.h"
#include "models/community.h"
#include "models/composite.h"
#include "models/general_setting.h"
#include "models/permission.h"
#include "models/product.h"
#include "models/product_tag_join.h"
#include "models/record_adapters.h"
#include "models/site.h"
#include "models/supplier_order.h"
#include "models/tender.h"
#include "models/user.h"
#include "models/user_permission.h"
#include "models/v_local_config.h"
#include "platform/url_launcher.h"
#include "store/box.h"
#include "store/store.h"
#include "support/backend_fixture.h"
#include "support/fake_platform.h"
#include "support/temp_store.h"

#include <QAbstractButton>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QScrollArea>
#include <QtTest>

// Lets std::optional<QString> be a test data column, so a missing name and an empty one can be
// told apart in the user area table.
Q_DECLARE_METATYPE(std::optional<QString>)

namespace {

// Turns each navigation call into one line of text, so a test can compare the whole history at
// once: a replacement with /sign-in is recorded as "replace /sign-in". Nothing is navigated, and
// currentRoute() is empty whatever was pushed.
class FakeRoutes : public RootRoutes
{
public:
    QStringList calls;
    void pushNamed(const QString& route) override { calls << "push " + route; }
    void pushReplacementNamed(const QString& route) override { calls << "replace " + route; }
    void pushNamedAndRemoveAll(const QString& route) override { calls << "removeAll " + route; }
    void pop() override { calls << "pop"; }
    QString currentRoute() const override { return {}; }
};

// Keeps the requested addresses in order and opens nothing, so no browser or mail program starts
// during a run.
class FakeUrlLauncher : public UrlLauncher
{
public:
    QList<QUrl> launched;
    std::optional<QString> launch(const QUrl& url) override
    {
        launched << url;
        return std::nullopt;
    }
};

// A store with every record box open, a signed-in user and site, and the fakes every bar reaches.
class ShellFixture
{
public:
    // Builds the environment from the bottom up: adapters into the registry, the store on that
    // registry, every box opened, then the globals that widgets look up. The globals receive
    // pointers to members of this fixture, so two fixtures must not be alive at the same time.
    ShellFixture()
    {
        auto registry = std::make_shared<AdapterRegistry>();
        registerRecordAdapters(*registry);
        m_store = Store::open(m_temp.folder() + "/records", registry);
        // Opening a box is asynchronous; each is awaited so that box() can be used as soon as the
        // constructor returns.
        for (const QString& name : recordBoxNames())
            await(m_store->openBox(name));
        setLocalStore(m_store.get());
        m_services.add<GeneralSettingBloc>();
        ServiceRegistry::setCurrent(&m_services);
        RootRoutes::setCurrent(&routes);
        setUrlLauncher(&launcher);
        setSupportMessenger(&messenger);
        // The update check of every bar asks the stand-in, which publishes nothing unless told.
        qputenv("TUVANE_RELEASE_URL", backend->baseUrl().toUtf8());
        // Records the step in place of uploading. The co_return makes the lambda a coroutine,
        // which it has to be to return a Task although it waits for nothing.
        BarServices::setUploadRunner([this](UploadStep step, std::shared_ptr<ScreenContext>) -> QCoro::Task<void> {
            uploads.push_back(step);
            co_return;
        });
        // Counts the checks but leaves the online flag alone, so a fixture set offline stays
        // offline after a tap on the badge.
        BarServices::setConnectionChecker([this](QWidget*) -> QCoro::Task<void> {
            ++healthChecks;
            co_return;
        });
        BarServices::setMainScreenOpener([this](int index) { openedMainScreens << index; });
        // setOnline() takes the first local config record, so one has to be there from the start.
        box("localConfigBox")->add(std::make_shared<VLocalConfig>());
    }
    // Clears the globals in the destructor body, while the members they point to still exist; the
    // members are destroyed only after it. Without this the next test in the process would start
    // with dangling pointers and callbacks into a dead fixture.
    ~ShellFixture()
    {
        BarServices::setUploadRunner({});
        BarServices::setConnectionChecker({});
        BarServices::setMainScreenOpener({});
        setSupportMessenger(nullptr);
        setUrlLauncher(nullptr);
        RootRoutes::setCurrent(nullptr);
        qunsetenv("TUVANE_RELEASE_URL");
        ServiceRegistry::setCurrent(nullptr);
        setLocalStore(nullptr);
    }

    // The store owns the box, so the pointer is good only as long as the fixture.
    Box* box(const QString& name) { return m_store->box(name); }

    // Adds a signed-in user with the fixed guid "u1", which grant() relies on, and a signed-in
    // site unless withSite is false. Passing an empty optional stores a user without that name
    // part.
    std::shared_ptr<User> signIn(std::optional<QString> fname = QString("Ann"),
        std::optional<QString> sname = QString("Lee"), bool withSite = true)
    {
        auto user = std::make_shared<User>(
            UserFields {.guid = QString("u1"), .fname = fname, .sname = sname, .isSignedIn = true});
        box("userBox")->add(user);
        if (withSite)
            box("siteBox")->add(std::make_shared<Site>(
                SiteFields {.guid = QString("s1"), .name = QString("Rosebank Store"), .isSignedIn = true}));
        return user;
    }

    // A permission takes two records: the permission itself and the join that gives it to user
    // "u1". "Allow Reports" becomes permission "p-Allow Reports" and join "up-Allow Reports". A
    // bar that is already open picks the grant up from the store.
    void grant(const QString& permission)
    {
        const QString guid = "p-" + permission;
        box("permissionBox")->add(std::make_shared<Permission>(PermissionFields {.guid = guid, .name = permission}));
        box("userPermissionBox")
            ->add(std::make_shared<UserPermission>(
                UserPermissionFields {.guid = "up-" + permission, .userGuid = QString("u1"), .permissionGuid = guid}));
    }

    // Changes the config record the constructor added. Saving it is what lets an open bar notice
    // the new flag and rebuild.
    void setOnline(bool online)
    {
        auto config = box("localConfigBox")->valuesAs<VLocalConfig>().front();
        config->isOnline = online;
        config->save();
    }

    // Declared ahead of the store members, so the backend is running before the constructor body
    // asks for its address and is the last member to be destroyed.
    BackendFixture backend;
    FakeRoutes routes;
    FakeUrlLauncher launcher;
    FakeSupportMessenger messenger;
    // Upload steps in the order they were asked for; they pile up over several passes until the
    // fixture goes.
    std::vector<UploadStep> uploads;
    int healthChecks = 0;
    QList<int> openedMainScreens;

private:
    // Declared before the store so that the folder exists first and is still there when the store
    // is destroyed.
    TempStore m_temp;
    std::unique_ptr<Store> m_store;
    ServiceRegistry m_services;
};

// Keeps the order of the buttons, so comparing the result checks their sequence as well as their
// presence.
QStringList labelsOf(const QList<VSecondaryButton*>& buttons)
{
    QStringList labels;
    for (auto* button : buttons)
        labels << button->labelText();
    return labels;
}

// A window that holds the bar at its top, as the main screen does.
struct BarWindow
{
    // Shows a bar inside a plain window and collects the indexes it asks for in selections. The
    // callback holds this, so the object has to stay where it was built. The window is the parent
    // of the bar and deletes it.
    explicit BarWindow(int width, int selected = 0)
    {
        window.resize(width, 760);
        bar = new VNavigationBar(
            selected, [this](int index) { selections << index; }, &window);
        // The bar is placed by hand and the window has no layout, so resizing the window alone
        // does not resize the bar.
        bar->setGeometry(0, 0, width, VNavigationBar::barHeight);
        window.show();
        // Visibility checks and mouse clicks need a window that is really on screen.
        QVERIFY(QTest::qWaitForWindowExposed(&window));
    }
    QWidget window;
    VNavigationBar* bar = nullptr;
    QList<int> selections;
};

// Clicks the middle of the widget and then handles the events the click posted. For a null widget
// QVERIFY records a failure and leaves this function only; the calling test carries on.
void click(QWidget* widget)
{
    QVERIFY(widget);
    QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center());
    QCoreApplication::processEvents();
}

// Finds a descendant by type and name whether or not it is shown. Use visibleChild() where being
// on screen is part of the question.
template<class T = QWidget> T* child(QWidget* root, const QString& name)
{
    return root->findChild<T*>(name);
}

// Returns the first shown widget of that name, since hidden ones may carry the same name. The
// result is null for a hidden widget as well as a missing one, so tests turn it into a bool that
// means "shown".
QWidget* visibleChild(QWidget* root, const QString& name)
{
    for (QWidget* widget : root->findChildren<QWidget*>(name)) {
        if (widget->isVisible())
            return widget;
    }
    return nullptr;
}

// Lists the menu entries from top to bottom.
QStringList itemLabels(VUserMenu* menu)
{
    QStringList labels;
    for (auto* item : menu->items())
        labels << item->label();
    return labels;
}

// Reads the first label inside each item, so each item has to contain one.
QStringList mobileLabels(VTabBarMobile& bar)
{
    QStringList labels;
    for (QWidget* item : bar.items())
        labels << item->findChild<QLabel*>()->text();
    return labels;
}

// Handling one event can post another, such as a rebuild followed by a deferred delete, so the
// queue is run several times. It waits for neither timers nor the network; QTRY macros or qWait()
// do that.
void settle()
{
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
}

} // namespace

// A slot whose name ends in _data fills the table for the test of the same name, which Qt Test
// then runs once per row. Tests that open widgets declare the fixture first: locals are destroyed
// in reverse order, so the widgets go while the store and the services are still there.
class TestShellBar : public QObject
{
    Q_OBJECT

private slots:
    void tabButtonsFollowPermissionsAndOnline_data()
    {
        QTest::addColumn<bool>("suppliers");
        QTest::addColumn<bool>("reports");
        QTest::addColumn<bool>("online");
        QTest::addColumn<QStringList>("labels");

        const QStringList base {"Till", "Cash Up", "Inventory"};
        QTest::newRow("no permissions") << false << false << true << base;
        QTest::newRow("suppliers") << true << false << true << (base + QStringList {"Suppliers"});
        QTest::newRow("reports online") << false << true << true << (base + QStringList {"Reports"});
        // Reports needs the permission and a connection, so being offline hides it even when
        // granted.
        QTest::newRow("reports offline") << false << true << false << base;
        QTest::newRow("both") << true << true << true << (base + QStringList {"Suppliers", "Reports"});
    }

    void tabButtonsFollowPermissionsAndOnline()
    {
        QFETCH(bool, suppliers);
        QFETCH(bool, reports);
        QFETCH(bool, online);
        QFETCH(QStringList, labels);
        ShellFixture fixture;
        fixture.signIn();
        if (suppliers)
            fixture.grant("Allow Supplier Management");
        if (reports)
            fixture.grant("Allow Reports");
        fixture.setOnline(online);
        // 1400 is wide enough for the tab buttons to be shown. The permissions and the flag are
        // set beforehand, so this checks the first build and not a later rebuild.
        BarWindow w(1400, 1);
        QCOMPARE(labelsOf(w.bar->tabButtons()), labels);
        // The badge is the exact opposite of the online flag in each row.
        QCOMPARE(bool(visibleChild(w.bar, "offlineBadge")), !online);

        // The selected tab stands out; a tap asks for its index.
        auto* selected = child<VSecondaryButton>(w.bar, "tab1");
        auto* other = child<VSecondaryButton>(w.bar, "tab0");
        // Only a difference in background is required, so the colours can change without touching
        // this test.
        QVERIFY(selected->background() != other->background());
        click(other);
        // The list holds exactly one index, so the tap was reported once.
        QCOMPARE(w.selections, QList<int> {0});
    }

    // Changes the store under an open bar instead of building a new one, so it covers the bar's
    // own reaction to saved records.
    void grantsAndOnlineFlagRebuildTheBar()
    {
        ShellFixture fixture;
        fixture.signIn();
        fixture.grant("Allow Reports");
        BarWindow w(1400);
        QVERIFY(labelsOf(w.bar->tabButtons()).contains("Reports"));
        fixture.setOnline(false);
        // The rebuild is not finished when save() returns, so the events have to run before the
        // buttons are read.
        settle();
        QVERIFY(!labelsOf(w.bar->tabButtons()).contains("Reports"));
        QVERIFY(visibleChild(w.bar, "offlineBadge"));
        fixture.setOnline(true);
        fixture.grant("Allow Supplier Management");
        settle();
        // Reports was granted first, yet Suppliers comes before it: the order is the bar's own and
        // does not follow the grants.
        QCOMPARE(labelsOf(w.bar->tabButtons()), (QStringList {"Till", "Cash Up", "Inventory", "Suppliers", "Reports"}));
        QVERIFY(!visibleChild(w.bar, "offlineBadge"));
    }

    // Each pair of rows sits on both sides of a limit: the user's name appears from 580 and the
    // tab buttons from 1367.
    void widthBreakpoints_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("tabs");
        QTest::addColumn<bool>("names");
        QTest::newRow("579") << 579 << false << false;
        QTest::newRow("580") << 580 << false << true;
        QTest::newRow("1366") << 1366 << false << true;
        QTest::newRow("1367") << 1367 << true << true;
    }

    void widthBreakpoints()
    {
        QFETCH(int, width);
        QFETCH(bool, tabs);
        QFETCH(bool, names);
        ShellFixture fixture;
        fixture.signIn();
        BarWindow w(width);
        QCOMPARE(!w.bar->tabButtons().isEmpty(), tabs);
        QCOMPARE(bool(visibleChild(w.bar, "userName")), names);
        // The avatar stays at every width in the table, also where the name is dropped.
        QVERIFY(visibleChild(w.bar, "avatar"));
        if (tabs) {
            // Both divisions drop the remainder: at 1367 the left block is 341 wide and the middle
            // one 683.
            QCOMPARE(visibleChild(w.bar, "leftBlock")->width(), width / 4);
            QCOMPARE(visibleChild(w.bar, "middleBlock")->width(), width / 2);
        }
        // Crossing the breakpoint rebuilds the bar.
        w.window.resize(tabs ? 1366 : 1367, 760);
        w.bar->resize(tabs ? 1366 : 1367, VNavigationBar::barHeight);
        settle();
        QCOMPARE(!w.bar->tabButtons().isEmpty(), !tabs);
    }

    void userAreaShowsNameSiteAndInitials_data()
    {
        QTest::addColumn<std::optional<QString>>("fname");
        QTest::addColumn<std::optional<QString>>("sname");
        QTest::addColumn<QString>("nameLine");
        QTest::addColumn<QString>("initials");
        // The name line keeps the case it was stored in; only the initials are put in capitals.
        QTest::newRow("both") << std::optional<QString>("ann") << std::optional<QString>("lee") << "ann lee"
                              << "AL";
        // A missing surname is replaced by "My User", while an empty one is kept as it is and
        // leaves the trailing space of the next row. A missing first name has no replacement,
        // hence the leading space in " Lee".
        QTest::newRow("no surname") << std::optional<QString>("Ann") << std::optional<QString>() << "Ann My User"
                                    << "A";
        QTest::newRow("empty surname") << std::optional<QString>("Ann") << std::optional<QString>("") << "Ann "
                                       << "A";
        QTest::newRow("no first name") << std::optional<QString>() << std::optional<QString>("Lee") << " Lee"
                                       << "L";
    }

    void userAreaShowsNameSiteAndInitials()
    {
        QFETCH(std::optional<QString>, fname);
        QFETCH(std::optional<QString>, sname);
        QFETCH(QString, nameLine);
        QFETCH(QString, initials);
        ShellFixture fixture;
        fixture.signIn(fname, sname);
        BarWindow w(1000);
        // The tooltip carries the full name line, whereas the label text may be shortened to fit.
        QCOMPARE(child<QLabel>(w.bar, "userName")->toolTip(), nameLine);
        QCOMPARE(child<QLabel>(w.bar, "siteName")->text(), QString("Rosebank Store"));
        QCOMPARE(child<VAvatar>(w.bar, "avatar")->initials(), initials);
    }

    void longNamesAreCutOff()
    {
        ShellFixture fixture;
        fixture.signIn(QString("Bartholomew-Alexander"), QString("Montgomery-Worthington"));
        BarWindow w(1000);
        auto* name = child<QLabel>(w.bar, "userName");
        // 0x2026 is the single ellipsis character, not three full stops.
        QVERIFY(name->text().endsWith(QChar(0x2026)));
        QVERIFY(name->width() <= 150);
    }

    void withoutSignedInSiteTheRightBlockIsEmpty()
    {
        ShellFixture fixture;
        // The user is signed in but no site record is stored.
        fixture.signIn(QString("Ann"), QString("Lee"), false);
        BarWindow w(1400);
        QVERIFY(!visibleChild(w.bar, "userArea"));
        QVERIFY(!visibleChild(w.bar, "settingsButton"));
        // Only the right block depends on the site; the three tabs that need no permission remain.
        QCOMPARE(w.bar->tabButtons().size(), 3);
    }

    void rightBlockButtons()
    {
        ShellFixture fixture;
        fixture.signIn();
        // Starts on tab 2, so the logo's request for 0 is a real change of tab.
        BarWindow w(1000, 2);
        click(visibleChild(w.bar, "settingsButton"));
        // Settings has no tab button; the bar asks for it as index 5 through the same callback.
        QCOMPARE(w.selections, QList<int> {5});
        click(visibleChild(w.bar, "logo"));
        QCOMPARE(w.selections, (QList<int> {5, 0}));
        click(visibleChild(w.bar, "supportButton"));
        QCOMPARE(fixture.launcher.launched.size(), 1);
        // At this place support opens a mail link through the launcher, unlike "Get Support" in
        // the user menu, which opens a main screen.
        QCOMPARE(fixture.launcher.launched[0].scheme(), QString("mailto"));
        QVERIFY(fixture.launcher.launched[0].toString().contains("subject=Tuvane Support:"));

        click(visibleChild(w.bar, "syncButton"));
        settle();
        auto* layer = w.window.findChild<QWidget*>("syncModalLayer");
        QVERIFY(layer && layer->isVisible());
        // A press beside the screen does not close it; its back arrow does.
        QTest::mouseClick(layer, Qt::LeftButton, {}, QPoint(5, 5));
        settle();
        QVERIFY(w.window.findChild<QWidget*>("syncModalLayer"));
        click(layer->findChild<QWidget*>("backButton"));
        // The layer may be deleted a little after the click, so its absence is polled for.
        QTRY_VERIFY(!w.window.findChild<QWidget*>("syncModalLayer"));

        // Again: the back arrow stays above the list, the text names no button the screen lacks,
        // and Escape closes it.
        click(visibleChild(w.bar, "syncButton"));
        settle();
        // The first layer no longer exists, so the pointer has to be fetched anew before it is
        // used.
        QTRY_VERIFY((layer = w.window.findChild<QWidget*>("syncModalLayer")) && layer->isVisible());
        QWidget* back = layer->findChild<QWidget*>("backButton");
        QVERIFY(back);
        // Climbs from the arrow to the layer; a scroll area anywhere on that path would mean the
        // arrow moves with the list.
        for (QWidget* up = back->parentWidget(); up && up != layer; up = up->parentWidget())
            QVERIFY2(!qobject_cast<QScrollArea*>(up), "the back arrow scrolls away with the list");
        for (QLabel* label : layer->findChildren<QLabel*>())
            QVERIFY2(!label->text().contains(QStringLiteral("sync button")), qPrintable(label->text()));
        // The key press below is sent to the window, and Qt hands it to the focused widget, so the
        // screen must have the focus first.
        QTRY_VERIFY(layer->findChild<VSyncModalScreen*>()->hasFocus());
        QTest::keyClick(w.window.windowHandle(), Qt::Key_Escape);
        QTRY_VERIFY(!w.window.findChild<QWidget*>("syncModalLayer"));
    }

    void offlineBadgeTogglesItsLabelAndReconnects()
    {
        ShellFixture fixture;
        fixture.signIn();
        // The replaced connection check never sets the flag back, so the badge is still there for
        // the second tap.
        fixture.setOnline(false);
        BarWindow w(1000);
        QVERIFY(!visibleChild(w.bar, "offlineBadgeLabel"));
        click(visibleChild(w.bar, "offlineBadge"));
        QTRY_COMPARE(fixture.healthChecks, 1);
        QVERIFY(w.bar->showOfflineLabel());
        // The text is read as a Qt property, so the test need not know the widget's class.
        QCOMPARE(visibleChild(w.bar, "offlineBadgeLabel")->property("text").toString(), QString("OFFLINE"));
        // The chain is the full pass without the card advices.
        QTRY_COMPARE(fixture.uploads.size(), size_t(15));
        QCOMPARE(fixture.uploads.front(), UploadStep::products);
        QCOMPARE(fixture.uploads.back(), UploadStep::communities);
        QVERIFY(std::find(fixture.uploads.begin(), fixture.uploads.end(), UploadStep::saf) == fixture.uploads.end());

        click(visibleChild(w.bar, "offlineBadge"));
        // The second tap hides the label but still does the whole work again: another check and
        // another 15 steps, 30 in all.
        QTRY_COMPARE(fixture.healthChecks, 2);
        QVERIFY(!w.bar->showOfflineLabel());
        QVERIFY(!visibleChild(w.bar, "offlineBadgeLabel"));
        QTRY_COMPARE(fixture.uploads.size(), size_t(30));
    }

    void uploadChainStopsWhenTheBarGoes()
    {
        ShellFixture fixture;
        fixture.signIn();
        // The bar has no parent and is deleted by the runner below. The guarded pointer turns null
        // at that moment, which is how the chain can tell that the bar is gone.
        QPointer<VNavigationBar> bar = new VNavigationBar(0, [](int) {});
        int runs = 0;
        // Takes the place of the fixture's recorder and deletes the bar in the middle of the
        // second step.
        BarServices::setUploadRunner([&](UploadStep, std::shared_ptr<ScreenContext>) -> QCoro::Task<void> {
            if (++runs == 2)
                delete bar.data();
            co_return;
        });
        await(VNavigationBar::syncData(bar, std::make_shared<DetachedScreenContext>()));
        // Exactly 2: the step during which the bar went is the last one, and no third is started.
        QCOMPARE(runs, 2);
    }

    // The permission only adds an entry at the top. Other tests count on these positions, taking
    // Switch Location as the first item and Sign Out as the last.
    void userMenuItems_data()
    {
        QTest::addColumn<bool>("switching");
        QTest::addColumn<QStringList>("labels");
        QTest::newRow("without store switching") << false << QStringList {"Reload", "Get Support", "Sign Out"};
        QTest::newRow("with store switching")
            << true << QStringList {"Switch Location", "Reload", "Get Support", "Sign Out"};
    }

    void userMenuItems()
    {
        QFETCH(bool, switching);
        QFETCH(QStringList, labels);
        ShellFixture fixture;
        fixture.signIn();
        if (switching)
            fixture.grant("Allow Store Switching");
        // The test reads the menu's labels after opening it with a click, so the permission has to
        // be granted before this point.
        BarWindow w(1400);
        click(visibleChild(w.bar, "userArea"));
        QVERIFY(w.bar->isDropdownOpen());
        VUserMenu* menu = w.bar->userMenu();
        QVERIFY(menu && menu->isVisible());
        QCOMPARE(itemLabels(menu), labels);
        QCOMPARE(menu->width(), 260);
        // Right edge 70 from the window's, top 10 above the bar's bottom.
        const QRect panel(menu->mapTo(&w.window, QPoint(0, 0)), menu->size());
        QCOMPARE(w.window.width() - (panel.x() + panel.width()), 70);
        QCOMPARE(panel.y(), VNavigationBar::barHeight - 10);
        // Called on the spot, so the collected texts can be kept in a constant list.
        const QStringList texts = [&] {
            QStringList all;
            for (auto* label : menu->findChildren<QLabel*>())
                all << label->text();
            return all;
        }();
        QVERIFY(texts.contains("User: Ann Lee"));
        QVERIFY(texts.contains("Store: Rosebank Store"));
        QVERIFY(texts.contains("Version 1.83.1"));

        // The user area closes it again.
        click(visibleChild(w.bar, "userArea"));
        // The open flag drops at once, while the layer widget may take a moment longer to go, so
        // only the layer is polled for.
        QVERIFY(!w.bar->isDropdownOpen());
        QTRY_VERIFY(!w.window.findChild<QWidget*>("userMenuLayer"));
    }

    // Each row lists the full effect of one entry, the empty columns included: Reload must not
    // sign out of the messenger, and Get Support must not change the route.
    void userMenuActions_data()
    {
        QTest::addColumn<QString>("item");
        QTest::addColumn<QStringList>("routes");
        QTest::addColumn<QList<int>>("mainScreens");
        QTest::addColumn<int>("messengerSignOuts");
        QTest::newRow("reload") << "Reload" << QStringList {"replace /sign-in"} << QList<int> {} << 0;
        QTest::newRow("support") << "Get Support" << QStringList {} << QList<int> {8} << 0;
        QTest::newRow("sign out") << "Sign Out" << QStringList {"replace /sign-out"} << QList<int> {} << 1;
    }

    void userMenuActions()
    {
        QFETCH(QString, item);
        QFETCH(QStringList, routes);
        QFETCH(QList<int>, mainScreens);
        QFETCH(int, messengerSignOuts);
        ShellFixture fixture;
        fixture.signIn();
        BarWindow w(1000);
        click(visibleChild(w.bar, "userArea"));
        for (auto* entry : w.bar->userMenu()->items()) {
            if (entry->label() == item)
                click(entry);
        }
        QVERIFY(!w.bar->isDropdownOpen());
        // The route can come after asynchronous work such as the messenger's sign-out, so it is
        // polled for. Comparing the whole list also catches an extra navigation.
        QTRY_COMPARE(fixture.routes.calls, routes);
        // By the time the routes match, a row that expects none may have matched at once; here the
        // opened screens are compared without waiting, so they have to be recorded during the
        // click.
        QCOMPARE(fixture.openedMainScreens, mainScreens);
        QCOMPARE(fixture.messenger.signOuts, messengerSignOuts);
    }

    void signOutGoesOnWhenTheMessengerFails()
    {
        ShellFixture fixture;
        fixture.signIn();
        // Set before the menu is used, so the messenger's sign-out fails when the entry is tapped.
        fixture.messenger.fails = true;
        BackendLogCapture log("tuvane.bar");
        BarWindow w(1000);
        click(visibleChild(w.bar, "userArea"));
        click(w.bar->userMenu()->items().last());
        // A failing messenger must not keep the user signed in: the route is still replaced, and
        // the failure only shows in the log.
        QTRY_COMPARE(fixture.routes.calls, QStringList {"replace /sign-out"});
        QVERIFY(log.contains("Error signing out of Intercom"));
    }

    void tapBesideTheMenuClosesIt()
    {
        ShellFixture fixture;
        fixture.signIn();
        BarWindow w(1000);
        click(visibleChild(w.bar, "userArea"));
        auto* layer = w.window.findChild<QWidget*>("userMenuLayer");
        // In a window 1000 wide the menu spans 670 to 930, so a press at x 20 lands on the layer
        // beside it.
        QTest::mouseClick(layer, Qt::LeftButton, {}, QPoint(20, 500));
        settle();
        QVERIFY(!w.bar->isDropdownOpen());
        QVERIFY(fixture.routes.calls.isEmpty());
    }

    void linksOpenPagesAndKeepTheMenuOpen()
    {
        ShellFixture fixture;
        fixture.signIn();
        BarWindow w(1000);
        click(visibleChild(w.bar, "userArea"));
        VUserMenu* menu = w.bar->userMenu();
        // The enter event is built and sent by hand, so the hover state does not depend on where
        // the real mouse pointer is.
        QEnterEvent enter(QPointF(1, 1), QPointF(1, 1), QPointF(1, 1));
        QCoreApplication::sendEvent(menu->termsLink(), &enter);
        QVERIFY(menu->isTermsHovered());
        QVERIFY(menu->termsLink()->font().underline());
        // Hovering is tracked per link; entering one must leave the other alone.
        QVERIFY(!menu->isPrivacyHovered());
        click(menu->termsLink());
        click(menu->privacyLink());
        QCOMPARE(fixture.launcher.launched,
            (QList<QUrl> {
                QUrl("https://www.tuvane.app/terms-and-conditions/"), QUrl("https://www.tuvane.app/privacy-policy/")}));
        // Unlike the menu entries, a link leaves the menu open, so both could be clicked in a row.
        QVERIFY(w.bar->isDropdownOpen());
    }

    void switchLocationAsksFirst_data()
    {
        QTest::addColumn<QString>("answer"); // cancel, outside or continue
        QTest::addColumn<QStringList>("routes");
        QTest::newRow("cancel") << "cancel" << QStringList {};
        QTest::newRow("tap outside") << "outside" << QStringList {};
        QTest::newRow("continue") << "continue" << QStringList {"replace /switch"};
    }

    void switchLocationAsksFirst()
    {
        QFETCH(QString, answer);
        QFETCH(QStringList, routes);
        ShellFixture fixture;
        fixture.signIn();
        // This permission puts Switch Location at the top of the menu, where items().first() picks
        // it up.
        fixture.grant("Allow Store Switching");
        BarWindow w(1000);
        click(visibleChild(w.bar, "userArea"));
        click(w.bar->userMenu()->items().first());
        // The menu closes as soon as the entry is tapped, before the question is answered.
        QVERIFY(!w.bar->isDropdownOpen());
        auto* layer = w.window.findChild<QWidget*>("switchConfirmationLayer");
        QVERIFY(layer && layer->isVisible());
        QStringList texts;
        for (auto* label : layer->findChildren<QLabel*>())
            texts << label->text();
        QVERIFY(texts.contains("Confirmation"));
        QVERIFY(texts.contains("Any information that has not synced completely to the cloud will be lost."));
        QVERIFY(texts.contains("Would you like to continue? This action cannot be undone."));
        // Every line is read whole once the dialog has come up: no label or button is cut by the
        // card, no label shorter than its wrapped text.
        auto* card = layer->findChild<QWidget*>("switchConfirmation");
        QVERIFY(card);
        // Compares real geometry, so it answers false until the card is visible and everything in
        // it has its final size. That makes it fit to be polled while the dialog is still coming
        // up.
        const auto readsWhole = [card] {
            if (!card->isVisible())
                return false;
            for (auto* label : card->findChildren<QLabel*>()) {
                // Label positions are relative to their own parent, so they are mapped into the
                // card before the rectangles are compared.
                if (!card->rect().contains(QRect(label->mapTo(card, QPoint()), label->size()))
                    || label->height() < label->heightForWidth(label->width()))
                    return false;
            }
            for (auto* button : card->findChildren<QAbstractButton*>()) {
                if (!card->rect().contains(QRect(button->mapTo(card, QPoint()), button->size())))
                    return false;
            }
            return true;
        };
        QTRY_VERIFY(readsWhole());
        // A picture is saved only when the environment variable names a folder; an ordinary run
        // writes nothing.
        if (const QString folder = qEnvironmentVariable("TUVANE_SCREENSHOTS"); !folder.isEmpty())
            w.window.grab().save(folder + "/switch_location_confirmation.png");
        if (answer == "cancel")
            click(layer->findChild<QWidget*>("cancelButton"));
        else if (answer == "continue")
            click(layer->findChild<QWidget*>("continueButton"));
        else
            QTest::mouseClick(layer, Qt::LeftButton, {}, QPoint(5, 5));
        // Each of the three answers takes the dialog away; only "continue" may leave a route
        // behind.
        QTRY_VERIFY(!w.window.findChild<QWidget*>("switchConfirmationLayer"));
        QCOMPARE(fixture.routes.calls, routes);
    }

    void updateBadge_data()
    {
        QTest::addColumn<QString>("version");
        QTest::addColumn<bool>("shown");
        // The running version is 1.83.1, as the user menu shows, so 1.84.0 is newer and an equal
        // version brings no badge.
        QTest::newRow("newer") << "1.84.0" << true;
        QTest::newRow("same") << "1.83.1" << false;
    }

    void updateBadge()
    {
        QFETCH(QString, version);
        QFETCH(bool, shown);
        ShellFixture fixture;
        fixture.signIn();
        // The release description is one object per platform, here "windows", with the version,
        // the address and the file name.
        boost::json::object windows {{"version", version.toStdString()}, {"url", "https://downloads.example/setup.exe"},
            {"fileName", "setup.exe"}};
        fixture.backend->setReleaseMetadata(boost::json::object {{"windows", windows}});
        // The bar begins its update check by itself, so the log has to be captured before the bar
        // is built.
        BackendLogCapture log("tuvane.bar");
        BarWindow w(1000);
        // Waiting for this line means the check has ended. Without it the row that expects no
        // badge would pass before an answer had come.
        QTRY_VERIFY(log.contains("Checked for update..."));
        QCOMPARE(w.bar->updateAvailable(), shown);
        QCOMPARE(bool(visibleChild(w.bar, "updateBadge")), shown);
        if (!shown)
            return;
        // The tap both dismisses the badge and opens the main screen at index 5, the one the
        // settings button asks for.
        click(visibleChild(w.bar, "updateBadge"));
        QVERIFY(!w.bar->updateAvailable());
        QVERIFY(!visibleChild(w.bar, "updateBadge"));
        QCOMPARE(fixture.openedMainScreens, QList<int> {5});
    }

    void failedUpdateCheckShowsNoBadge()
    {
        ShellFixture fixture;
        fixture.signIn();
        fixture.backend->setFault("/releases/metadata.json", DevBackend::fault(DevBackend::FaultKind::malformedJson));
        BackendLogCapture log("tuvane.bar");
        BarWindow w(1000);
        // A failed check never logs its closing line, so the test waits for the request to arrive
        // and then allows a short time for the reply to be handled.
        QTRY_VERIFY(!fixture.backend->requestsTo("/releases/metadata.json").isEmpty());
        settle();
        QTest::qWait(50);
        QVERIFY(!w.bar->updateAvailable());
        QVERIFY(!log.contains("Checked for update..."));
    }

    void mobileTabBarItems_data()
    {
        QTest::addColumn<bool>("suppliers");
        QTest::addColumn<bool>("reports");
        QTest::addColumn<bool>("online");
        QTest::addColumn<QStringList>("labels");
        const QStringList base {"Till", "Cash Up", "Inventory"};
        QTest::newRow("none") << false << false << true << base;
        QTest::newRow("all online") << true << true << true << (base + QStringList {"Suppliers", "Reports"});
        // Offline takes away only Reports; Suppliers stays, since it depends on the permission
        // alone.
        QTest::newRow("all offline") << true << true << false << (base + QStringList {"Suppliers"});
    }

    void mobileTabBarItems()
    {
        QFETCH(bool, suppliers);
        QFETCH(bool, reports);
        QFETCH(bool, online);
        QFETCH(QStringList, labels);
        ShellFixture fixture;
        fixture.signIn();
        if (suppliers)
            fixture.grant("Allow Supplier Management");
        if (reports)
            fixture.grant("Allow Reports");
        fixture.setOnline(online);
        QList<int> taps;
        VTabBarMobile bar(2, [&](int index) { taps << index; });
        bar.resize(900, VTabBarMobile::barHeight);
        bar.show();
        QCOMPARE(mobileLabels(bar), labels);
        for (QWidget* item : bar.items())
            QCOMPARE(item->property("selected").toBool(), item->property("tabIndex").toInt() == 2);
        click(bar.items().first());
        QCOMPARE(taps, QList<int> {0});
    }

    void mobileTabBarFollowsTheOnlineFlag()
    {
        ShellFixture fixture;
        fixture.signIn();
        fixture.grant("Allow Reports");
        // The bar is never shown: its items follow the store even while it is hidden.
        VTabBarMobile bar(0, [](int) {});
        QVERIFY(mobileLabels(bar).contains("Reports"));
        fixture.setOnline(false);
        // No events are run between the save and this check, so the mobile bar has to update its
        // items within save() itself, unlike the wide bar, whose test settles first.
        QVERIFY(!mobileLabels(bar).contains("Reports"));
        fixture.setOnline(true);
        QVERIFY(mobileLabels(bar).contains("Reports"));
        // Settings is not an item: with it selected nothing is highlighted.
        bar.setSelectedIndex(5);
        for (QWidget* item : bar.items())
            QVERIFY(!item->property("selected").toBool());
    }

    void mobileTabBarSpacing_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("spaces");
        // The limit lies between these rows: 649 gets no leading spaces and 650 gets two.
        QTest::newRow("649") << 649 << 0;
        QTest::newRow("650") << 650 << 2;
    }

    void mobileTabBarSpacing()
    {
        QFETCH(int, width);
        QFETCH(int, spaces);
        ShellFixture fixture;
        fixture.signIn();
        VTabBarMobile bar(0, [](int) {});
        bar.resize(width, VTabBarMobile::barHeight);
        bar.show();
        settle();
        QCOMPARE(bar.leadingSpaces(), spaces);
    }

    void pendingCountsPerGroup()
    {
        ShellFixture fixture;
        fixture.signIn();
        // Reads the queue from the store afresh on each call, so every comparison sees the records
        // added so far. Each label maps to a count and a separate pending state, and the two need
        // not agree.
        const auto counts = [] {
            std::map<QString, std::pair<int, bool>> byLabel;
            for (const PendingUploadRow& row : VSyncModalScreen::cloudQueue())
                byLabel[row.label] = {row.count, row.pending};
            return byLabel;
        };
        auto rows = counts();
        // The map is keyed by label, so 12 means twelve different groups, which are listed even
        // when nothing waits.
        QCOMPARE(rows.size(), size_t(12));
        for (const auto& [label, value] : rows)
            QCOMPARE(value, (std::pair<int, bool> {0, false}));

        // Tag joins count under "Products" but leave it clear.
        auto join = std::make_shared<ProductTagJoin>(QString("p1"), QString("t1"));
        fixture.box("productTagJoinBox")->add(join);
        // The join raises the number to 1 but does not make the group pending.
        QCOMPARE(counts()["Products"], (std::pair<int, bool> {1, false}));
        // A soft-deleted product still counts, which the upload pass never sends.
        auto deleted = std::make_shared<Product>(ProductFields {.guid = QString("p1")});
        deleted->deletedAt = QDateTime::currentDateTime();
        fixture.box("productBox")->add(deleted);
        // With both flags set the composite counts for nothing, so the group holds the join and
        // the deleted product: 2. It is the product that turns the group pending.
        auto uploaded = std::make_shared<Composite>();
        uploaded->isUploaded = true;
        uploaded->isSynced = true;
        fixture.box("compositeBox")->add(uploaded);
        QCOMPARE(counts()["Products"], (std::pair<int, bool> {2, true}));

        // An open basket counts neither itself nor its lines; a waiting sale counts both.
        fixture.box("basketBox")->add(std::make_shared<Basket>(BasketFields {.guid = QString("open"), .status = 1}));
        fixture.box("basketLineBox")
            ->add(std::make_shared<BasketLine>(BasketLineFields {.basketGuid = QString("open")}));
        QCOMPARE(counts()["Baskets"], (std::pair<int, bool> {0, false}));
        fixture.box("basketBox")->add(std::make_shared<Basket>(BasketFields {.guid = QString("sale"), .status = 3}));
        fixture.box("basketLineBox")
            ->add(std::make_shared<BasketLine>(BasketLineFields {.basketGuid = QString("sale")}));
        fixture.box("basketLineBox")
            ->add(std::make_shared<BasketLine>(BasketLineFields {.basketGuid = QString("sale")}));
        // One basket and its two lines make 3; the open basket and its line still add nothing.
        QCOMPARE(counts()["Baskets"], (std::pair<int, bool> {3, true}));
        // Status 0 counts for the number but not the state; a line of an uploaded basket counts nowhere.
        auto sent = std::make_shared<Basket>(BasketFields {.guid = QString("sent"), .status = 3});
        sent->isUploaded = true;
        sent->isSynced = true;
        fixture.box("basketBox")->add(sent);
        fixture.box("basketLineBox")
            ->add(std::make_shared<BasketLine>(BasketLineFields {.basketGuid = QString("sent")}));
        fixture.box("basketBox")->add(std::make_shared<Basket>(BasketFields {.guid = QString("zero"), .status = 0}));
        // The basket with status 0 raises 3 to 4. The sent basket and its line add nothing,
        // although that line was never marked as uploaded itself.
        QCOMPARE(counts()["Baskets"], (std::pair<int, bool> {4, true}));

        // A new record starts with neither flag set, which is enough to make it wait.
        fixture.box("tenderBox")->add(std::make_shared<Tender>());
        QCOMPARE(counts()["Tenders"], (std::pair<int, bool> {1, true}));
        auto advice = std::make_shared<Advise>();
        fixture.box("adviseBox")->add(advice);
        QCOMPARE(counts()["Adumo Transactions"], (std::pair<int, bool> {1, true}));

        // A supplier document completed here and taken by the backend, not processed yet, still
        // waits; a processed one and a draft do not.
        auto pending
            = std::make_shared<SupplierOrder>(SupplierOrderFields {.guid = QString("so-1"), .type = 2, .status = 1});
        pending->isUploaded = true;
        fixture.box("supplierOrderBox")->add(pending);
        auto processed
            = std::make_shared<SupplierOrder>(SupplierOrderFields {.guid = QString("so-2"), .type = 2, .status = 1});
        processed->isUploaded = true;
        processed->isSynced = true;
        fixture.box("supplierOrderBox")->add(processed);
        fixture.box("supplierOrderBox")
            ->add(
                std::make_shared<SupplierOrder>(SupplierOrderFields {.guid = QString("so-3"), .type = 2, .status = 0}));
        QCOMPARE(counts()["Supplier Documents"], (std::pair<int, bool> {1, true}));
    }

    // Records the backend has, changed here since (isSynced cleared): the upload pass sends each as
    // an update, so each waits on the screen until it has.
    void laterChangesWait()
    {
        ShellFixture fixture;
        fixture.signIn();
        // Reads the store anew on each call, as the comparisons after every single change need.
        const auto counts = [] {
            std::map<QString, std::pair<int, bool>> byLabel;
            for (const PendingUploadRow& row : VSyncModalScreen::cloudQueue())
                byLabel[row.label] = {row.count, row.pending};
            return byLabel;
        };
        // Marks a record as known to the backend and up to date. Being generic, it hands back the
        // same record type, so the result can be kept and changed later.
        const auto sent = [](auto record) {
            record->isUploaded = true;
            record->isSynced = true;
            return record;
        };
        auto sale = sent(std::make_shared<Basket>(BasketFields {.guid = QString("sale"), .status = 3}));
        auto line = sent(std::make_shared<BasketLine>(BasketLineFields {.basketGuid = QString("sale")}));
        auto tender = sent(std::make_shared<Tender>());
        auto product = sent(std::make_shared<Product>(ProductFields {.guid = QString("p1")}));
        auto composite = sent(std::make_shared<Composite>());
        auto brand = sent(std::make_shared<Brand>());
        auto customer = sent(std::make_shared<Community>());
        auto cashUp = sent(std::make_shared<CashUp>());
        fixture.box("basketBox")->add(sale);
        fixture.box("basketLineBox")->add(line);
        fixture.box("tenderBox")->add(tender);
        fixture.box("productBox")->add(product);
        fixture.box("compositeBox")->add(composite);
        fixture.box("brandBox")->add(brand);
        fixture.box("communityBox")->add(customer);
        fixture.box("cashUpBox")->add(cashUp);
        // Checks the starting point: with both flags set on each record, no group has anything
        // waiting.
        for (const auto& [label, value] : counts())
            QCOMPARE(value, (std::pair<int, bool> {0, false}));

        // Clears isSynced and leaves isUploaded set, which is what sets a change apart from a
        // record that was never sent. The record has to be in a box already for the save.
        const auto changeLater = [](auto record) {
            record->isSynced = false;
            record->save();
        };
        changeLater(line);
        // The line waits although its basket is fully sent. A line that was never uploaded under
        // such a basket is not counted, so the line's own isUploaded flag makes the difference.
        QCOMPARE(counts()["Baskets"], (std::pair<int, bool> {1, true}));
        changeLater(sale);
        // The changed sale is added to its changed line, 1 + 1 = 2.
        QCOMPARE(counts()["Baskets"], (std::pair<int, bool> {2, true}));
        changeLater(tender);
        QCOMPARE(counts()["Tenders"], (std::pair<int, bool> {1, true}));
        changeLater(product);
        changeLater(composite);
        // Products and composites share one group, so one change in each gives 2.
        QCOMPARE(counts()["Products"], (std::pair<int, bool> {2, true}));
        changeLater(brand);
        QCOMPARE(counts()["Brands"], (std::pair<int, bool> {1, true}));
        changeLater(customer);
        QCOMPARE(counts()["Customers & Suppliers"], (std::pair<int, bool> {1, true}));
        changeLater(cashUp);
        QCOMPARE(counts()["Cash Ups"], (std::pair<int, bool> {1, true}));

        // Sent again: clear.
        sale->isSynced = line->isSynced = tender->isSynced = product->isSynced = true;
        composite->isSynced = brand->isSynced = customer->isSynced = cashUp->isSynced = true;
        // The records have different types, so the list is spelled out with their common base to
        // let one loop save them all.
        for (const std::shared_ptr<StoreObject>& record :
            std::vector<std::shared_ptr<StoreObject>> {sale, line, tender, product, composite, brand, customer, cashUp})
            record->save();
        for (const auto& [label, value] : counts())
            QCOMPARE(value, (std::pair<int, bool> {0, false}));
    }

    void statusZeroBasketAloneStaysClear()
    {
        ShellFixture fixture;
        fixture.box("basketBox")->add(std::make_shared<Basket>(BasketFields {.guid = QString("zero"), .status = 0}));
        // This basket has no status at all, which is not the same as status 0. Both count towards
        // the 2, but it is this one that makes the group pending.
        fixture.box("basketBox")->add(std::make_shared<Basket>(BasketFields {.guid = QString("none")}));
        for (const PendingUploadRow& row : VSyncModalScreen::cloudQueue()) {
            if (row.label == "Baskets") {
                QCOMPARE(row.count, 2);
                QVERIFY(row.pending); // the basket without a status is the pass's to send
            }
        }
    }

    void syncScreenRowsButtonsAndSafQueue()
    {
        ShellFixture fixture;
        fixture.signIn();
        fixture.box("tenderBox")->add(std::make_shared<Tender>());
        QWidget window;
        window.resize(1000, 900);
        window.show();
        // The window owns the screen, so the test does not delete it.
        auto* screen = new VSyncModalScreen(&window);
        screen->show();
        settle();
        // Without the card terminal settings the SAF queue is left out altogether.
        QVERIFY(!screen->findChild<QWidget*>("safQueue"));
        QWidget* tenders = nullptr;
        // The rows share one object name and are told apart by their label property; hidden ones
        // are passed over.
        for (QWidget* row : screen->findChildren<QWidget*>("queueRow")) {
            if (row->isVisible() && row->property("label").toString() == "Tenders")
                tenders = row;
        }
        QVERIFY(tenders);
        QCOMPARE(tenders->property("count").toInt(), 1);
        QVERIFY(tenders->findChild<QWidget*>("stateButton")->property("pending").toBool());
        click(tenders->findChild<QWidget*>("stateButton"));
        // The state button sends only its own group: one step is recorded, not the whole pass.
        QTRY_COMPARE(fixture.uploads, std::vector<UploadStep> {UploadStep::basketTendersAndLines});

        // Configured card terminal: the SAF queue counts every advice not soft-deleted.
        for (const char* key : {"merchant_id", "terminal_id", "vuvez_url", "vuvez_timeout", "vuvez_auth_approve_codes",
                 "vuvez_auth_reverse_codes", "vuvez_adv_approve_codes", "vuvez_currency_code", "vuvez_client_type"})
            fixture.box("generalSettingBox")
                ->add(std::make_shared<GeneralSetting>(
                    GeneralSettingFields {.setting = QString(key), .value = QString("x"), .active = 0}));
        auto uploaded = std::make_shared<Advise>();
        uploaded->isUploaded = true;
        fixture.box("adviseBox")->add(uploaded);
        auto removed = std::make_shared<Advise>();
        removed->deletedAt = QDateTime::currentDateTime();
        fixture.box("adviseBox")->add(removed);
        // The screen was open before the settings were saved, so the queue has to appear without
        // the screen being opened again.
        QTRY_VERIFY(screen->findChild<QWidget*>("safQueue"));
        // Of the two advices the uploaded one counts and the soft-deleted one does not, which
        // leaves 1.
        QCOMPARE(VSyncModalScreen::safQueueSize(), 1);
    }

    void syncScreenWidth_data()
    {
        QTest::addColumn<int>("available");
        QTest::addColumn<int>("width");
        // Below 700 the panel is the available width less 30, so 699 gives 669. From 700 on it has
        // a fixed width of 500.
        QTest::newRow("699") << 699 << 669;
        QTest::newRow("700") << 700 << 500;
    }

    void syncScreenWidth()
    {
        QFETCH(int, available);
        QFETCH(int, width);
        // The width comes from a static function, so neither a fixture nor a window is needed.
        QCOMPARE(VSyncModalScreen::panelWidthFor(available), width);
    }

    void updatesScreenDownloadsButDoesNotInstallHere()
    {
        ShellFixture fixture;
        // 20 KiB of one repeated byte; the saved file is compared with it in full at the end.
        const QByteArray installer(20 * 1024, 'z');
        const QString url = fixture.backend->addReleaseFile("TuvaneSetup.exe", installer);
        boost::json::object windows {
            {"version", "1.90.0"}, {"url", url.toStdString()}, {"fileName", "../TuvaneSetup.exe"}};
        fixture.backend->setReleaseMetadata(boost::json::object {{"windows", windows}});
        VUpdatesScreen screen;
        screen.resize(900, 640);
        screen.show();
        // The screen looks for an update by itself once it is created, so the test only waits for
        // the state.
        QTRY_COMPARE(screen.state(), VUpdatesScreen::State::available);
        QCOMPARE(screen.findChild<QLabel*>("heading")->text(), QString("Update Available - Version 1.90.0"));
        // The kit's question: "Later" downloads nothing, "Yes" starts the download.
        QTest::mouseClick(screen.findChild<QWidget*>("actionButton"), Qt::LeftButton);
        // The dialog is looked up over the screen; the button's click opens it without blocking
        // the test.
        VQuestionDialog* asked = VQuestionDialog::topOf(&screen);
        QVERIFY(asked);
        QCOMPARE(asked->title(), QString("Confirm Update"));
        // value() gives an empty string when there are fewer lines, so a shorter text fails the
        // comparison instead of stopping the program.
        QCOMPARE(asked->lines().value(2), QString("Would you like to continue?"));
        QCOMPARE(asked->noButton()->labelText(), QString("Later"));
        QTest::mouseClick(asked->noButton(), Qt::LeftButton);
        QTRY_VERIFY(!VQuestionDialog::topOf(&screen));
        // A download started by mistake gets time to reach the backend before its requests are
        // checked.
        QTest::qWait(50);
        QCOMPARE(screen.state(), VUpdatesScreen::State::available);
        QVERIFY(fixture.backend->requestsTo("/releases/files/TuvaneSetup.exe").isEmpty());
        QTest::mouseClick(screen.findChild<QWidget*>("actionButton"), Qt::LeftButton);
        // The second tap opens a new dialog, since the first has already closed.
        asked = VQuestionDialog::topOf(&screen);
        QVERIFY(asked);
        QCOMPARE(asked->yesButton()->labelText(), QString("Yes"));
        QTest::mouseClick(asked->yesButton(), Qt::LeftButton);
        // The path stays empty until the download has finished, so it serves as the signal that
        // the file can be read.
        QTRY_VERIFY(!screen.downloadedFile().isEmpty());
        QCOMPARE(QFileInfo(screen.downloadedFile()).fileName(), QString("TuvaneSetup.exe"));
        QFile saved(screen.downloadedFile());
        QVERIFY(saved.open(QIODevice::ReadOnly));
        QCOMPARE(saved.readAll(), installer);
        QCOMPARE(screen.progress(), 1.0);
#ifndef Q_OS_WIN
        // No signature check here: the installer is kept, never started, and the user is told.
        QVERIFY(!VQuestionDialog::topOf(&screen));
        QCOMPARE(screen.state(), VUpdatesScreen::State::available);
        QVERIFY(screen.findChild<QLabel*>("note")->text().contains("not supported"));
#endif
        // Removes the folder that holds the download along with the file.
        QDir(QFileInfo(screen.downloadedFile()).absolutePath()).removeRecursively();
    }

    void updatesScreenLeftWhileAskingDownloadsNothing()
    {
        // The section is left with "Confirm Update" still open; a late "Yes" must not act on the gone page.
        ShellFixture fixture;
        const QString url = fixture.backend->addReleaseFile("TuvaneSetup.exe", QByteArray(1024, 'z'));
        boost::json::object windows {
            {"version", "1.90.0"}, {"url", url.toStdString()}, {"fileName", "TuvaneSetup.exe"}};
        fixture.backend->setReleaseMetadata(boost::json::object {{"windows", windows}});
        // The window is the parent of the screen, and the dialog is looked up over the window, so
        // the dialog can outlive the screen.
        QWidget window;
        window.resize(900, 640);
        auto* screen = new VUpdatesScreen(&window);
        window.show();
        QTRY_COMPARE(screen->state(), VUpdatesScreen::State::available);
        QTest::mouseClick(screen->findChild<QWidget*>("actionButton"), Qt::LeftButton);
        // The guarded pointer turns null when the dialog is deleted, which the test waits for
        // further down.
        QPointer<VQuestionDialog> asked = VQuestionDialog::topOf(&window);
        QVERIFY(asked);
        // From here on the waiting question has no page to go back to.
        delete screen;
        QTest::mouseClick(asked->yesButton(), Qt::LeftButton);
        // The dialog still has to close on its own after the answer.
        QTRY_VERIFY(!asked);
        // Gives a late download time to show up among the backend's requests.
        QTest::qWait(100);
        QVERIFY(fixture.backend->requestsTo("/releases/files/TuvaneSetup.exe").isEmpty());
    }

    // A check that got no answer does not say "You're up to date!" over its own failure.
    void updatesScreenSaysWhenItCouldNotCheck()
    {
        ShellFixture fixture;
        // The version equals the running one, so the same description leads to "up to date" once
        // the fault is cleared.
        boost::json::object windows {{"version", "1.83.1"}, {"url", "https://x.example/a.exe"}, {"fileName", "a.exe"}};
        fixture.backend->setReleaseMetadata(boost::json::object {{"windows", windows}});
        fixture.backend->setFault(
            QStringLiteral("/releases/metadata.json"), DevBackend::fault(DevBackend::FaultKind::malformedJson));
        VUpdatesScreen screen;
        // The screen is never shown here; the check starts without that.
        QTRY_VERIFY(screen.findChild<QLabel*>("note")->text().startsWith("Could not check for updates"));
        QTRY_COMPARE(screen.findChild<QLabel*>("heading")->text(), QString("Update Check Failed"));
        // The body label may be absent in this state. If there is one, it must not claim the
        // latest version.
        QVERIFY(!screen.findChild<QLabel*>("body")
            || !screen.findChild<QLabel*>("body")->text().contains(QStringLiteral("latest version")));

        // Answered again: up to date, and said so.
        fixture.backend->clearFaults();
        // Checks again on the same screen, so the failure heading has to be replaced and not only
        // set at the start.
        screen.checkForUpdate();
        QTRY_COMPARE(screen.findChild<QLabel*>("heading")->text(), QString("You're up to date!"));
    }

    void updatesScreenUpToDateAndRefusedDownload()
    {
        ShellFixture fixture;
        boost::json::object windows {{"version", "1.83.1"}, {"url", "https://x.example/a.exe"}, {"fileName", "a.exe"}};
        fixture.backend->setReleaseMetadata(boost::json::object {{"windows", windows}});
        VUpdatesScreen screen;
        QTRY_COMPARE(screen.state(), VUpdatesScreen::State::upToDate);
        QCOMPARE(screen.findChild<QLabel*>("heading")->text(), QString("You're up to date!"));

        // The published description holds a copy of this object, so changing it here has no effect
        // until it is set again. "2.0" has only two parts and still counts as newer than 1.83.1.
        windows["version"] = "2.0";
        // A plain http address: the update is offered as available, but the download is refused.
        windows["url"] = "http://downloads.example/setup.exe";
        fixture.backend->setReleaseMetadata(boost::json::object {{"windows", windows}});
        // Answers the question with yes at once and without a dialog, so updateApp() goes straight
        // on to the download.
        screen.setConfirm([](QWidget*, QString, QStringList) -> QCoro::Task<bool> { co_return true; });
        screen.checkForUpdate();
        QTRY_COMPARE(screen.state(), VUpdatesScreen::State::available);
        screen.updateApp();
        QTRY_VERIFY(screen.findChild<QLabel*>("note")->text().contains("only https"));
        // After the refusal the update is still on offer, and no file path has been set.
        QCOMPARE(screen.state(), VUpdatesScreen::State::available);
        QVERIFY(screen.downloadedFile().isEmpty());
    }
};

// Supplies main() and runs the private slots; the moc include has to follow because the class with
// Q_OBJECT lives in this .cpp file.
QTEST_MAIN(TestShellBar)
#include "test_shell_bar.moc"
