/*
 * Starts and closes the application in process on temporary store folders and checks what it
 * leaves behind: files, global pointers, screens, themes and requests still out. The tests of
 * start-up make a MyApp and wait for its state to leave `opening`; the others use AppStore, which
 * opens the boxes and sets the local store and services itself. Local store, service registry,
 * routes, flavor, analytics layer and palette are shared by the whole process, so init() and
 * cleanup() put some back between tests and the order in which objects go matters. Damaged stores
 * are made by writing frames straight into the box files while no store has them open.
 */
#include "app/my_app.h"
#include "app/placeholder_screen.h"
#include "app/root_stack.h"
#include "app/route_table.h"
#include "app/service_tree.h"
#include "app_fixture.h"
#include "blocs/attribute_bloc.h"
#include "blocs/attribute_line_bloc.h"
#include "blocs/company_bloc.h"
#include "blocs/general_setting_bloc.h"
#include "blocs/product_bloc.h"
#include "blocs/site_bloc.h"
#include "blocs/tax_type_bloc.h"
#include "components/slide_up_modal.h"
#include "components/themes.h"
#include "components/v_button_large.h"
#include "components/v_palette.h"
#include "components/v_textfield.h"
#include "components/v_textfield_password.h"
#include "config/flavor.h"
#include "flows/auth/sign_in_activity.h"
#include "flows/till/sales_history.h"
#include "models/attribute.h"
#include "models/attribute_line.h"
#include "models/check_sum.h"
#include "models/company.h"
#include "models/composite.h"
#include "models/general_setting.h"
#include "models/product.h"
#include "platform/crash_reporting.h"
#include "screens/auth/app_sign_in_services.h"
#include "screens/auth/sign_up_screen.h"
#include "screens/auth/signin.h"
#include "screens/history/sales_history_screen.h"
#include "screens/products/attribute_selector.h"
#include "screens/till/till_screen.h"
#include "store/binary_writer.h"
#include "store/frame.h"
#include "support/backend_fixture.h"
#include "support/fake_platform.h"
#include "support/settle_time.h"
#include "sync/sync_rows.h"

#include <QChildEvent>
#include <QDir>
#include <QLabel>
#include <QSignalSpy>

namespace {

// Calls back with each child a watched object gains, as it is added.
class ChildAddedWatch : public QObject
{
public:
    // Must be made before the child it waits for, since children already there are not reported.
    // Qt drops the filter by itself when either object is destroyed.
    ChildAddedWatch(QObject* watched, std::function<void(QObject*)> added)
        : m_added(std::move(added))
    {
        watched->installEventFilter(this);
    }
    // Set by the callback and never by this class: it lets a callback act on the first child it
    // cares about and pass over later ones.
    bool seen = false;

protected:
    // Returns the base class's answer (false), so the watched object still gets every event. A
    // child that was given its parent in its constructor is not yet its own class here:
    // qobject_cast to that class succeeds only for one that gets its parent once it is built.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::ChildAdded)
            m_added(static_cast<QChildEvent*>(event)->child());
        return QObject::eventFilter(watched, event);
    }

private:
    // Called for each added child without a check, so it has to hold a callable: an empty
    // std::function would throw from inside event delivery.
    std::function<void(QObject*)> m_added;
};

} // namespace

// Qt Test runs each private slot as a test, once per row when a slot of the same name ending in
// _data fills a table. startApp() stands outside the slots section so that it is not run as one.
class TestAppStart : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Runs before every test and every data row, so that events recorded by one are not counted in
    // the next.
    void init() { AnalyticsService::setLayer(std::make_shared<FakeAnalytics>()); }
    void cleanup();
    void writeOutWhenTheServicesGo_data();
    void writeOutWhenTheServicesGo();
    void loopOutWhenTheServicesGo_data();
    void loopOutWhenTheServicesGo();
    void emptyFolderStarts();
    void corruptBoxMovesFilesAside();
    void unreadableBoxRecoversBeforeAnyRead_data();
    void unreadableBoxRecoversBeforeAnyRead();
    void failedBoxClosesTheApplicationBeforeTheOthersOpen();
    void storeHeldElsewhereShowsError();
    void serviceTreeOrder();
    void title();
    void themeChoice_data();
    void themeChoice();
    void themeColours();
    void rootRoutesBuildTheirScreens();
    void replacedScreensGoAndViewsAreRecorded();
    void crashReportingHook();
    void signUpReturnsToSignIn_data();
    void signUpReturnsToSignIn();

private:
    static MyApp::State startApp(MyApp& app);
};

// Runs after a failed test too. A test may therefore end on the qa flavor, as title() does,
// without putting it back itself.
void TestAppStart::cleanup()
{
    setActiveFlavor(Flavor::production);
    AnalyticsService::setLayer(std::make_shared<FakeAnalytics>());
}

// The result of the wait is dropped: after 10 s without a change this returns `opening`, and the
// caller's comparison fails with the state shown. QVERIFY cannot stand here, because on failure it
// returns without a value.
MyApp::State TestAppStart::startApp(MyApp& app)
{
    waitUntil([&] { return app.state() != MyApp::State::opening; }, 10000);
    return app.state();
}

void TestAppStart::emptyFolderStarts()
{
    QTemporaryDir dir;
    // Neither of the two levels exists yet, so the start has to make the whole path and not just
    // the last folder.
    const QString folder = QDir(dir.path()).filePath(QStringLiteral("new/TuvanePOS"));
    {
        // The inner block ends the application before the last checks, which look at what remains
        // after it.
        MyApp app(folder, recordRegistry());
        QCOMPARE(startApp(app), MyApp::State::ready);
        for (const QString& name : recordBoxNames())
            QVERIFY2(app.store()->box(name)->isEmpty(), qPrintable(name));
        QCOMPARE(app.rootStack()->currentRoute(), QStringLiteral("/sign-in"));
        // The cast gives both sides the same pointer type, which QCOMPARE needs, and compares the
        // RootRoutes part of the stack with the current routes.
        QCOMPARE(RootRoutes::current(), static_cast<RootRoutes*>(app.rootStack()));
        QCOMPARE(&ServiceRegistry::current(), app.services());
        QCOMPARE(&localStore(), app.store());
    }
    QVERIFY(QDir(folder).exists());
    // With the application gone, asking for the local store throws instead of handing out a
    // reference to a deleted one.
    QVERIFY_THROWS_EXCEPTION(std::logic_error, localStore());
}

// One unreadable record sends the whole store aside, sound boxes included: the product box was
// intact and still comes up empty, with its old file kept under recovery.
void TestAppStart::corruptBoxMovesFilesAside()
{
    QTemporaryDir dir;
    {
        // Opened once so that the box files exist, then closed by the end of the block: a store
        // still open on the folder would make the application's start fail, as
        // storeHeldElsewhereShowsError() shows.
        auto store = Store::open(dir.path(), recordRegistry());
        await(openBoxes(*store, recordBoxNames()));
        store->box(QStringLiteral("productBox"))->add(std::make_shared<Product>());
    }
    // A whole frame whose record the category adapter cannot read.
    BinaryWriter value;
    value.writeByte(5 + 32);
    value.writeByte(1);
    value.writeByte(0);
    value.writeBool(true);
    QByteArray frame;
    // The store's own writer builds the frame, so the frame is sound and the failure comes from
    // reading the record in it. A damaged frame is another case, which Frame::scan() reports
    // through its own callback.
    Frame::append(frame, BoxKey(7), value.bytes().constData(), value.size());
    QFile file(QDir(dir.path()).filePath(QStringLiteral("categorybox.box")));
    QVERIFY(file.open(QIODevice::Append));
    file.write(frame);
    // Closing writes out what is buffered; the application must find the frame on disk when it
    // opens the box.
    file.close();

    MyApp app(dir.path(), recordRegistry());
    QCOMPARE(startApp(app), MyApp::State::ready);
    QVERIFY(app.store()->box(QStringLiteral("productBox"))->isEmpty());
    const QDir recovery(QDir(dir.path()).filePath(QStringLiteral("recovery")));
    const QStringList moves = recovery.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    // One folder stands for one recovery. A second would mean that the fresh store had been moved
    // aside as well.
    QCOMPARE(moves.size(), 1);
    // Moved, not deleted: the product is still in its old file.
    const QDir moved(recovery.filePath(moves.first()));
    QVERIFY(moved.exists(QStringLiteral("productbox.box")));
    QVERIFY(moved.exists(QStringLiteral("categorybox.box")));
    QVERIFY(QFileInfo(moved.filePath(QStringLiteral("productbox.box"))).size() > 0);
}

void TestAppStart::unreadableBoxRecoversBeforeAnyRead_data()
{
    // One box the sign-in screen reads, and one that opens behind it.
    QTest::addColumn<QString>("box");
    // Has to be the number the box's own adapter goes by, because it becomes the first byte of the
    // record written below.
    QTest::addColumn<int>("typeId");
    QTest::newRow("read by the first screen") << QStringLiteral("userBox") << 1;
    QTest::newRow("opened behind the first screen") << QStringLiteral("basketLineBox") << 10;
}

// Checks that a recovery inside the start stays unseen from outside: one state change, straight to
// ready, whether the bad box is read by the first screen or opened behind it.
void TestAppStart::unreadableBoxRecoversBeforeAnyRead()
{
    QFETCH(QString, box);
    QFETCH(int, typeId);
    QTemporaryDir dir;
    {
        auto store = Store::open(dir.path(), recordRegistry());
        await(openBoxes(*store, recordBoxNames()));
        store->box(QStringLiteral("productBox"))->add(std::make_shared<Product>());
    }
    // A whole frame whose record the box's adapter cannot read: field 0 holds a bool.
    BinaryWriter value;
    // The first byte is the type number plus 32: 1 + 32 = 33 for userBox, 10 + 32 = 42 for
    // basketLineBox. The sum has to fit one byte, so a number above 223 would wrap.
    value.writeByte(quint8(typeId + 32));
    value.writeByte(1);
    value.writeByte(0);
    value.writeBool(true);
    QByteArray frame;
    Frame::append(frame, BoxKey(7), value.bytes().constData(), value.size());
    QFile file(QDir(dir.path()).filePath(Store::boxFileName(box)));
    QVERIFY(file.open(QIODevice::Append));
    file.write(frame);
    file.close();

    MyApp app(dir.path(), recordRegistry());
    // Connected before the event loop runs, so that no change is missed.
    QSignalSpy states(&app, &MyApp::stateChanged);
    QCOMPARE(startApp(app), MyApp::State::ready);
    // The failed opening is not announced as a state of its own; the only change is the one from
    // opening to ready.
    QCOMPARE(states.count(), 1);
    // The application that comes up is the one on the recovered store.
    QCOMPARE(app.rootStack()->currentRoute(), QStringLiteral("/sign-in"));
    QCOMPARE(&localStore(), app.store());
    QVERIFY(app.store()->box(box)->isEmpty());
    QVERIFY(app.store()->box(QStringLiteral("productBox"))->isEmpty());
    const QDir recovery(QDir(dir.path()).filePath(QStringLiteral("recovery")));
    const QStringList moves = recovery.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    QCOMPARE(moves.size(), 1);
    // The file name comes from the store, so the check follows the box of the row and any rule for
    // naming files.
    QVERIFY(QDir(recovery.filePath(moves.first())).exists(Store::boxFileName(box)));
}

void TestAppStart::failedBoxClosesTheApplicationBeforeTheOthersOpen()
{
    // A box opened behind the sign-in screen fails while a long one is still being read: the
    // screens and services go at once, so none of them can read the failed box in the meantime.
    QTemporaryDir dir;
    {
        auto store = Store::open(dir.path(), recordRegistry());
        await(openBoxes(*store, recordBoxNames()));
        store->box(QStringLiteral("productBox"))->add(std::make_shared<Product>(ProductFields {.name = "Tea"}));
    }
    // The product's frame again under 150,000 keys: a box that takes a while to check.
    const QString productPath = QDir(dir.path()).filePath(Store::boxFileName(QStringLiteral("productBox")));
    // The file is used three times: read for its one frame, closed, then opened again with
    // Truncate so that the new frames replace the old one instead of following it.
    QFile products(productPath);
    QVERIFY(products.open(QIODevice::ReadOnly));
    const QByteArray one = products.readAll();
    products.close();
    QByteArray value;
    // Takes the record's bytes out of their frame, so that they can be framed again under other
    // keys. The bytes are copied, as frame.value is only a pointer and a length. Damage is ignored
    // here because the check after it fails if no frame was found.
    Frame::scan(
        one.constData(), one.size(),
        [&](const Frame::Scanned& frame) { value = QByteArray(frame.value, frame.valueSize); },
        [](const Frame::Damage&) {});
    QVERIFY(!value.isEmpty());
    QByteArray many;
    // The keys run from 0 to 149,999 without a repeat, so every frame is a record of its own and
    // has to be read.
    for (int key = 0; key < 150000; ++key)
        Frame::append(many, BoxKey(key), value.constData(), value.size());
    QVERIFY(products.open(QIODevice::WriteOnly | QIODevice::Truncate));
    products.write(many);
    products.close();
    // A whole frame the basket-line adapter cannot read.
    BinaryWriter bad;
    // 10 + 32 = 42, the same type byte as in the basketLineBox row of
    // unreadableBoxRecoversBeforeAnyRead_data().
    bad.writeByte(quint8(10 + 32));
    bad.writeByte(1);
    bad.writeByte(0);
    bad.writeBool(true);
    QByteArray frame;
    Frame::append(frame, BoxKey(7), bad.bytes().constData(), bad.size());
    QFile lines(QDir(dir.path()).filePath(Store::boxFileName(QStringLiteral("basketLineBox"))));
    QVERIFY(lines.open(QIODevice::Append));
    lines.write(frame);
    lines.close();

    MyApp app(dir.path(), recordRegistry());
    // Looked at the moment the first screens go. They are watched from the moment they are made:
    // on a busy machine they can come and go between two polls of the test.
    std::optional<bool> productsStillOpening;
    // The callback names `watch` inside its own initialiser, which works because it runs only
    // later, from the event loop. The optional stays empty until the first root stack is
    // destroyed, so the test can tell "not gone yet" from "gone after the products were read".
    ChildAddedWatch watch(&app, [&](QObject* child) {
        auto* root = qobject_cast<RootStack*>(child);
        // Only the first root stack is followed. Recovery makes a second one, which lives until
        // `app` goes at the end of the function; by then `productsStillOpening`, declared after
        // `app`, is already gone, and a handler on that stack would write to it.
        if (!root || watch.seen)
            return;
        watch.seen = true;
        // destroyed() is sent from the QObject destructor, when the RootStack part no longer
        // exists, so the handler asks the application and not the root. The store has to outlive
        // the screens for this to work.
        connect(root, &QObject::destroyed, this,
            [&] { productsStillOpening = app.store()->box(QStringLiteral("productBox"))->isOpening(); });
    });
    QVERIFY(waitUntil([&] { return productsStillOpening.has_value(); }, 30000));
    // True means the screens went while the long box was still being read. False would mean the
    // application had waited for it before closing them.
    QVERIFY(*productsStillOpening);
    // Recovery still waits for every opening, then brings the application back.
    QVERIFY(waitUntil([&] { return app.state() != MyApp::State::opening; }, 120000));
    // The wait above is written out because startApp() gives up after 10 s, which may be too short
    // when 150,000 records are read first.
    QCOMPARE(app.state(), MyApp::State::ready);
    QCOMPARE(app.rootStack()->currentRoute(), QStringLiteral("/sign-in"));
    QVERIFY(app.store()->box(QStringLiteral("basketLineBox"))->isEmpty());
}

// A folder held by another store is not treated as damage: the start ends in `failed` with a
// message on screen, and neither services nor screens are made.
void TestAppStart::storeHeldElsewhereShowsError()
{
    QTemporaryDir dir;
    // Kept in a variable to the end of the test; letting go of it earlier would free the folder
    // for the application.
    auto holder = Store::open(dir.path(), recordRegistry());
    MyApp app(dir.path(), recordRegistry());
    QSignalSpy states(&app, &MyApp::stateChanged);
    QCOMPARE(startApp(app), MyApp::State::failed);
    QCOMPARE(states.count(), 1);
    QVERIFY(!app.rootStack());
    QVERIFY(!app.services());
    auto* label = app.findChild<QLabel*>(QStringLiteral("storeFailure"));
    QVERIFY(label);
    QCOMPARE(label->text(), QStringLiteral("The local store failed to initialise."));
    QVERIFY_THROWS_EXCEPTION(std::logic_error, localStore());
}

void TestAppStart::serviceTreeOrder()
{
    // The tree as the application registers it, outermost first.
    const QStringList expected {"CompanyBloc", "SiteBloc", "UserBloc", "CommunityBloc", "ProductBloc", "CategoryBloc",
        "BrandBloc", "ProductTagBloc", "TenderBloc", "TenderTypeBloc", "BasketBloc", "ProductVariantAttributeJoinBloc",
        "AttributeBloc", "AttributeLineBloc", "TaxTypeBloc", "SNSProfileBloc", "CashUpBloc", "StockTakeBloc",
        "SupplierOrderBloc", "CheckSumBloc", "ProductTagJoinBloc", "RoleBloc", "PermissionBloc", "RoleBuiltBloc",
        "UserPermissionBloc", "OnhandBloc", "CurrencyBloc", "VImageBloc", "LocalConfigBloc", "ReceiptPrinterBloc",
        "ReceiptLineBloc", "BarcodeBloc", "GeneralSettingBloc", "SocketMobileBloc", "VUVEZBloc", "VUVEZSafBlock",
        "PromotionBloc", "PromotionProductBloc", "DeviceBloc", "VariantBloc"};
    QCOMPARE(serviceTreeNames(), expected);

    // Each class registered so far is the one its row names, in the row's place. (A type's name
    // from the compiler ends with the class name.)
    AppStore app;
    ServiceRegistry& registry = ServiceRegistry::current();
    int previous = -1;
    for (const std::type_index& type : registry.types()) {
        const QString mangled = QString::fromLatin1(type.name());
        int row = -1;
        for (int i = 0; i < expected.size(); ++i) {
            // Relies on the type names of GCC and Clang, where a class name follows its length:
            // CompanyBloc ends in "11CompanyBloc". The length keeps names apart that end alike:
            // "18UserPermissionBloc" ends with PermissionBloc but not with "14PermissionBloc".
            if (mangled.endsWith(QString::number(expected[i].size()) + expected[i]))
                row = i;
        }
        // Strictly rising rows mean right order and no class twice, while rows without a
        // registered class may be skipped. A class not in the list keeps row -1 and fails even as
        // the first, since `previous` starts at -1.
        QVERIFY2(row > previous, qPrintable(mangled));
        previous = row;
    }

    // Registering creates nothing; the first lookup creates, later ones find the same object.
    QVERIFY(!registry.isCreated<CompanyBloc>());
    CompanyBloc* first = &registry.get<CompanyBloc>();
    QVERIFY(registry.isCreated<CompanyBloc>());
    QCOMPARE(&registry.get<CompanyBloc>(), first);
    // Creating one service leaves the next one in the list uncreated.
    QVERIFY(!registry.isCreated<SiteBloc>());
}

void TestAppStart::title()
{
    setActiveFlavor(Flavor::production);
    QCOMPARE(applicationTitle(), QStringLiteral("Tuvane 2.0"));
    setActiveFlavor(Flavor::qa);
    QCOMPARE(applicationTitle(), QStringLiteral("Tuvane 2.0 QA"));
}

// Lets the enum be a column of test data; it has to come before the first addColumn or QFETCH that
// uses it.
Q_DECLARE_METATYPE(ThemeMode)

void TestAppStart::themeChoice_data()
{
    QTest::addColumn<ThemeMode>("mode");
    QTest::addColumn<bool>("systemDark");
    QTest::addColumn<bool>("dark");
    QTest::newRow("system light") << ThemeMode::system << false << false;
    QTest::newRow("system dark") << ThemeMode::system << true << true;
    // The forced rows set the mode against the desktop, so a themeFor() that still followed the
    // palette would fail them.
    QTest::newRow("forced light on a dark desktop") << ThemeMode::light << true << false;
    QTest::newRow("forced dark on a light desktop") << ThemeMode::dark << false << true;
}

void TestAppStart::themeChoice()
{
    QFETCH(ThemeMode, mode);
    QFETCH(bool, systemDark);
    QFETCH(bool, dark);
    QPalette system;
    // Window and text are set together, so the palette is a consistent dark one (light text on
    // 0x20 grey) or light one (black on 0xF0).
    system.setColor(QPalette::Window, systemDark ? QColor(0x20, 0x20, 0x20) : QColor(0xF0, 0xF0, 0xF0));
    system.setColor(QPalette::WindowText, systemDark ? Qt::white : Qt::black);
    QCOMPARE(themeFor(mode, system).dark, dark);
}

void TestAppStart::themeColours()
{
    const Theme& light = lightTheme();
    const Theme& dark = darkTheme();
    QCOMPARE(light.primary, QColor(0x59, 0xB5, 0x5A));
    QCOMPARE(dark.primary, QColor(0x59, 0xB5, 0x5A));
    QCOMPARE(light.surface, QColor(0xF6, 0xF5, 0xF5));
    QCOMPARE(dark.surface, QColor(0x0F, 0x0F, 0x10));
    // Comparing two QColor values includes their alpha. rgb() leaves it out on both sides, and the
    // next check takes the alpha by itself.
    QCOMPARE(light.tertiaryContainer.rgb(), QColor(0x21, 0x23, 0x25).rgb());
    // Rounded to whole percent because a colour stores its alpha in steps: 5 percent held in 8
    // bits would be 13/255, which is 5.098 and rounds to 5.
    QCOMPARE(qRound(light.tertiaryContainer.alphaF() * 100), 5);
    QCOMPARE(qRound(dark.secondaryContainer.alphaF() * 100), 1);
    QCOMPARE(light.gradientStart, QColor(0xE5, 0xF7, 0xE5));
    QCOMPARE(dark.gradientEnd, QColor(0x16, 0x26, 0x36));
    QCOMPARE(light.fontFamily, QStringLiteral("Inter"));
    QCOMPARE(qRound(dark.textBody.alphaF() * 100), 90);
    applyTheme(dark);
    QVERIFY(VPalette::instance().isDark());
    QCOMPARE(QApplication::palette().color(QPalette::Window), QColor(0x0F, 0x0F, 0x10));
    // The palette belongs to the whole process, so the light theme is applied last and the tests
    // that follow do not start on the dark one.
    applyTheme(light);
    QVERIFY(!VPalette::instance().isDark());
}

void TestAppStart::rootRoutesBuildTheirScreens()
{
    AppStore app;
    RootStack& root = app.root();
    const QStringList names {QStringLiteral("/home"), QStringLiteral("/sign-in"), QStringLiteral("/onboarding"),
        QStringLiteral("/till"), QStringLiteral("/till/history"), QStringLiteral("/cashup"), QStringLiteral("/switch"),
        QStringLiteral("/loading"), QStringLiteral("/sign-out"), QStringLiteral("/settings/customers"),
        QStringLiteral("/settings/hardware"), QStringLiteral("/settings/card-terminal"),
        QStringLiteral("/settings/payment-methods"), QStringLiteral("/reports")};
    // Equal sizes and every name found together leave no room for a route not listed here; a new
    // route has to be added to this list too.
    QCOMPARE(int(rootRouteTable().size()), names.size());
    for (const QString& name : names)
        QVERIFY2(findRootRoute(name), qPrintable(name));

    root.pushNamed(QStringLiteral("/till/history"));
    auto* history = qobject_cast<SalesHistoryScreen*>(root.topScreen());
    QVERIFY(history);
    QCOMPARE(history->objectName(), QStringLiteral("salesHistoryScreen"));
    root.pushNamed(QStringLiteral("/home"));
    QCOMPARE(root.topScreen()->objectName(), QStringLiteral("mainScreen"));
    QCOMPARE(root.depth(), 2);
    root.pop();
    QCOMPARE(root.currentRoute(), QStringLiteral("/till/history"));
    // The bottom route cannot be popped: the history is alone on the stack by now, and the depth
    // is still 1 afterwards.
    root.pop();
    QCOMPARE(root.depth(), 1);

    // The till's own route opens the till.
    root.pushNamed(QStringLiteral("/till"));
    QVERIFY(qobject_cast<TillScreen*>(root.topScreen()));
    QCOMPARE(root.topScreen()->objectName(), QStringLiteral("tillScreen"));
    // The history's first download waits a moment after it opens; that wait ends before the app goes.
    QTest::qWait(SalesHistoryLimits::downloadDelayMs + 200);
}

void TestAppStart::replacedScreensGoAndViewsAreRecorded()
{
    AppStore app;
    auto analytics = std::make_shared<FakeAnalytics>();
    AnalyticsService::setLayer(analytics);
    RootStack& root = app.root();
    root.setRouteObserver([](const QString& route) { AnalyticsService::logScreenView(route); });

    root.pushNamed(QStringLiteral("/till"));
    // A QPointer turns null when its widget is destroyed, which shows that a replaced screen is
    // deleted and not merely hidden.
    QPointer<QWidget> till = root.topScreen();
    root.pushReplacementNamed(QStringLiteral("/cashup"));
    QCOMPARE(root.depth(), 1);
    // Waited for, as a screen may be deleted through deleteLater(); waitUntil() also delivers
    // those pending deletions.
    QVERIFY(waitUntil([&] { return till.isNull(); }, settleMs));
    root.pushNamedAndRemoveAll(QStringLiteral("/onboarding"));
    QCOMPARE(root.depth(), 1);
    QCOMPARE(root.currentRoute(), QStringLiteral("/onboarding"));
    QCOMPARE(analytics->events,
        QStringList({QStringLiteral("screen_view /till"), QStringLiteral("screen_view /cashup"),
            QStringLiteral("screen_view /onboarding")}));

    // No screen views outside production.
    setActiveFlavor(Flavor::qa);
    root.pushNamed(QStringLiteral("/till"));
    // The observer still runs for this push, so it is logScreenView() that holds the event back.
    QCOMPARE(analytics->events.size(), 3);
}

void TestAppStart::crashReportingHook()
{
    auto analytics = std::make_shared<FakeAnalytics>();
    AnalyticsService::setLayer(analytics);
    // The state of crash reporting is shared by the process; clearing it makes the refusals below
    // independent of what ran before.
    CrashReporting::resetForTesting();
    QVERIFY_THROWS_EXCEPTION(CloudProjectError, CrashReporting::startCloudProject(CloudProjectSettings {}));
    // The hook needs a started project. The call above was refused for its empty settings, so this
    // one is refused too, and the next check shows that it left no hook behind.
    QVERIFY_THROWS_EXCEPTION(CloudProjectError, CrashReporting::installCrashReportingHook());
    QVERIFY(!CrashReporting::isCrashReportingHookInstalled());

    CloudProjectSettings settings;
    settings.apiKey = QString(39, QLatin1Char('k'));
    settings.appId = QStringLiteral("1:till:desktop");
    settings.projectId = QStringLiteral("tuvane");
    CrashReporting::startCloudProject(settings);
    CrashReporting::installCrashReportingHook();
    QVERIFY(CrashReporting::isCrashReportingHookInstalled());
    // Has to come before the message. It also fails the test if the message never reaches Qt Test,
    // so the hook must pass on what it records.
    QTest::ignoreMessage(QtCriticalMsg, "framework failure");
    qCritical("framework failure");
    qWarning("only a warning");
    // Done before the comparison, which returns from the test when it fails and would leave the
    // hook installed for later tests.
    CrashReporting::resetForTesting();
    QCOMPARE(analytics->fatalErrors, QStringList {QStringLiteral("framework failure")});
}

void TestAppStart::signUpReturnsToSignIn_data()
{
    QTest::addColumn<bool>("tillInUse"); // a company and a checksum stored: the wipe comes first
    QTest::addColumn<QString>("email");
    QTest::addColumn<QString>("confirmation"); // the modal's title; empty: "Already have an account?"
    QTest::newRow("account created") << false << "new.owner@demo.test"
                                     << "Account Created Successfully";
    // This address has to belong to an account that seedDemo() creates, and the one in the row
    // above must not.
    QTest::newRow("account exists") << false << "owner@demo.test"
                                    << "Account Already Exists";
    // Rows with an empty confirmation leave by the link on the page; the form is not filled in, so
    // their email is not used.
    QTest::newRow("already have an account") << false << ""
                                             << "";
    QTest::newRow("after the wipe") << true << ""
                                    << "";
}

// Goes from sign-in to sign-up and back by each way out, and checks that a new sign-in screen is
// left alone on the stack, with nothing over it.
void TestAppStart::signUpReturnsToSignIn()
{
    QFETCH(bool, tillInUse);
    QFETCH(QString, email);
    QFETCH(QString, confirmation);
    BackendFixture backend;
    backend->seedDemo();
    AppStore app;
    installAppSignInServices();
    if (tillInUse) {
        // These two records make the till count as used, so creating an account first asks whether
        // to wipe it.
        app.box(QStringLiteral("companyBox"))->add(std::make_shared<Company>(CompanyFields {.guid = "c-old"}));
        app.box(QStringLiteral("checkSumBox"))->add(std::make_shared<CheckSum>(CheckSumFields {.cguid = "c-old"}));
    }
    RootStack& root = app.root();
    root.pushNamed(QStringLiteral("/sign-in"));
    QPointer<SignInScreen> first = qobject_cast<SignInScreen*>(root.topScreen());
    QVERIFY(first);
    QWidget* window = root.window();
    first->createAccount();
    if (tillInUse) {
        // The confirmation first; its "Continue" starts the wipe and opens the page beside it.
        QWidget* dialog = window->findChild<QWidget*>(QStringLiteral("confirmationDialog"));
        // Looked up without waiting: the dialog has to be there as soon as createAccount()
        // returns.
        QVERIFY(dialog);
        QTest::mouseClick(dialog->findChild<QWidget*>(QStringLiteral("continueButton")), Qt::LeftButton);
    }
    SignUpScreen* signUp = nullptr;
    // The single `=` is meant: each look stores what it finds in `signUp`, and the wait ends once
    // that page is also visible.
    QVERIFY(waitUntil([&] { return (signUp = window->findChild<SignUpScreen*>()) && signUp->isVisible(); }, settleMs));
    // The page opens while the wipe is still running, so the boxes are looked at only after the
    // activity is over.
    QVERIFY(waitUntil([] { return !SignInActivity::instance().isBusy(); }, 5000));
    if (tillInUse) {
        QVERIFY(app.box(QStringLiteral("companyBox"))->isEmpty());
        // The built-in tax types are there for the next company.
        QCOMPARE(app.box(QStringLiteral("taxTypeBox"))->length(), int(TaxTypeBloc::predefinedTaxTypes().size()));
    }
    if (confirmation.isEmpty()) {
        QTest::mouseClick(signUp->findChild<QWidget*>(QStringLiteral("haveAccount")), Qt::LeftButton);
    } else {
        signUp->firstName()->setText(QStringLiteral("Nomsa"));
        signUp->lastName()->setText(QStringLiteral("Dube"));
        signUp->businessName()->setText(QStringLiteral("Corner Cafe"));
        signUp->email()->setText(email);
        signUp->password()->setText(QStringLiteral("secret-1"));
        signUp->confirmation()->setText(QStringLiteral("secret-1"));
        signUp->createAccount();
        ConfimationScreen* modal = nullptr;
        QVERIFY(
            waitUntil([&] { return (modal = window->findChild<ConfimationScreen*>()) && modal->isVisible(); }, 5000));
        QCOMPARE(modal->title(), confirmation);
        QTest::qWait(350); // the modal's slide
        // Spaces in the row's name become underscores: "account created" gives
        // sign_up_account_created.png.
        saveScreenshot(window, QStringLiteral("sign_up_") + QString(QTest::currentDataTag()).replace(' ', '_'));
        // "continueButton" names a container, and the click has to go to the button inside it.
        QTest::mouseClick(
            modal->findChild<QWidget*>(QStringLiteral("continueButton"))->findChild<VButtonPrimaryLarge*>(),
            Qt::LeftButton);
    }
    // A fresh sign-in screen is what shows: no sign-up page or modal is left over it.
    QCOMPARE(root.currentRoute(), QStringLiteral("/sign-in"));
    QCOMPARE(root.depth(), 1);
    // `first` turning null proves that the screen on top is a new one and not the old one
    // uncovered again.
    QVERIFY(waitUntil([&] { return SlideUpModal::openOver(window).isEmpty() && first.isNull(); }, settleMs));
    QVERIFY(window->findChildren<SignUpScreen*>().isEmpty());
    QVERIFY(window->findChildren<ConfimationScreen*>().isEmpty());
    auto* fresh = qobject_cast<SignInScreen*>(root.topScreen());
    QVERIFY(fresh);
    QVERIFY(fresh->isVisible());
    QVERIFY(fresh->emailField()->text().isEmpty());
    QVERIFY(fresh->findChild<QWidget*>(QStringLiteral("signInButton"))->isVisible());
    SignInServices::setFactory({});
}

// A write still out when the till closes: the services go, the answer comes after, and the write
// ends without them (under the sanitizer, a resumption into a deleted service fails the run).
void TestAppStart::writeOutWhenTheServicesGo_data()
{
    QTest::addColumn<QString>("write");
    QTest::addColumn<QString>("path");
    QTest::newRow("a setting") << "setting"
                               << "/settings";
    QTest::newRow("a product deleted") << "delete"
                                       << "/products";
}

void TestAppStart::writeOutWhenTheServicesGo()
{
    QFETCH(QString, write);
    QFETCH(QString, path);
    BackendFixture backend;
    // A named object, so it lasts until the function returns and covers the late answer too; a
    // temporary would be gone at the end of this line.
    const HeldReplyTimeouts heldReplies;
    backend->setFault(path, DevBackend::delayFault(heldReplyMs));
    // Declared outside the block so that the task outlives the services. It is optional because it
    // gets its value only inside the block.
    std::optional<QCoro::Task<void>> out;
    {
        // The end of this block is the till closing: ~AppStore lets go of the services, then of
        // the local store, while the request is still unanswered.
        AppStore app;
        if (write == QLatin1String("setting")) {
            app.box(QStringLiteral("generalSettingBox"))
                ->add(std::make_shared<GeneralSetting>(GeneralSettingFields {.guid = QStringLiteral("s1"),
                    .setting = QStringLiteral("auto_print_receipts"),
                    .value = QStringLiteral("0"),
                    .active = 1,
                    .createdAt = QDateTime::currentDateTime()}));
            out = service<GeneralSettingBloc>().upsertGeneralSetting(
                QStringLiteral("auto_print_receipts"), QStringLiteral("1"));
        } else {
            auto product = std::make_shared<Product>(ProductFields {.guid = QStringLiteral("p1"),
                .name = QStringLiteral("Tea"),
                .live = "1",
                .createdAt = QDateTime::currentDateTime()});
            app.box(QStringLiteral("productBox"))->add(product);
            product->deletedAt = QDateTime::currentDateTime();
            product->save();
            // Turns the Task<bool> into the Task<void> that `out` holds. The task is passed as a
            // parameter, which the coroutine keeps in its own frame; a capture would belong to the
            // lambda, which is gone at the end of this statement while the coroutine still waits.
            out = [](QCoro::Task<bool> deleting) -> QCoro::Task<void> { co_await std::move(deleting); }(
                                                     service<ProductBloc>().deleteProductSync(product));
        }
        // The request must have reached the backend before the till closes, or the test would pass
        // without a write being out; the next check makes sure that the answer has not come yet.
        QVERIFY(QTest::qWaitFor([&] { return !backend->requestsTo(path).isEmpty(); }, 5000));
        QVERIFY(!out->isReady());
    }
    // The answer arrives after the services and the store have gone.
    QVERIFY(QTest::qWaitFor([&] { return out->isReady(); }, 5000));
}

// A loop of requests still on its first when the till closes: the services go, the answer comes
// after, and the loop stops without them rather than calling a service already gone at its next
// step (under the sanitizer, that fails the run).
void TestAppStart::loopOutWhenTheServicesGo_data()
{
    QTest::addColumn<QString>("loop");
    QTest::addColumn<QString>("path");
    QTest::newRow("composite rows after a product download") << "composites"
                                                             << "/composite_products";
    QTest::newRow("an attribute deleted with its options") << "attribute"
                                                           << "/attributelines";
}

// Each case has two records that would take one request each. The first is held back until the
// services have gone, and the number of requests at the end tells whether the loop went on.
void TestAppStart::loopOutWhenTheServicesGo()
{
    QFETCH(QString, loop);
    QFETCH(QString, path);
    BackendFixture backend;
    const HeldReplyTimeouts heldReplies;
    backend->setFault(path, DevBackend::delayFault(heldReplyMs));
    std::optional<QCoro::Task<void>> out;
    // Held outside the block but reset inside it, so that the screen goes before the services, in
    // the order a closing till follows.
    std::unique_ptr<AttributesEditorScreen> screen;
    {
        AppStore app;
        app.box(QStringLiteral("companyBox"))
            ->add(std::make_shared<Company>(CompanyFields {.guid = "c-1", .name = "Harbour", .isSignedIn = true}));
        const QDateTime created = QDateTime::currentDateTime().addDays(-1);
        if (loop == QLatin1String("composites")) {
            boost::json::array listed;
            for (const QString& guid : {QStringLiteral("hamper-1"), QStringLiteral("hamper-2")}) {
                app.box(QStringLiteral("productBox"))
                    ->add(std::make_shared<Product>(ProductFields {
                        .guid = guid, .cguid = "c-1", .name = guid, .live = "1", .type = 2, .createdAt = created}));
                app.box(QStringLiteral("compositeBox"))
                    ->add(std::make_shared<Composite>(
                        CompositeFields {.guid = guid + QStringLiteral("-row"), .parentGuid = guid, .qty = 1.0}));
                // The body lists the same two guids that were just stored, so applying it meets
                // products the till already has.
                listed.push_back({{"guid", guid.toStdString()}, {"cguid", "c-1"}, {"name", guid.toStdString()},
                    {"live", 1}, {"type", 2}, {"created_at", "Wed, 01 May 2024 08:00:00 GMT"},
                    {"updated_at", "Thu, 02 May 2024 10:00:00 GMT"}});
            }
            const QByteArray body
                = QByteArray::fromStdString(boost::json::serialize(boost::json::object {{"products", listed}}));
            // Uses the change pass's own code without a list download, so the requests on the path
            // come from the composite rows. The body is passed by value and may go at the end of
            // this branch.
            out = syncTables().download(QStringLiteral("product"))->applyChanges(body);
        } else {
            auto attribute = std::make_shared<Attribute>(
                AttributeFields {.guid = "size", .cguid = "c-1", .name = "Size", .live = "1", .createdAt = created});
            app.box(QStringLiteral("attributeBox"))->add(attribute);
            for (const QString& guid : {QStringLiteral("small"), QStringLiteral("large")}) {
                auto option = std::make_shared<AttributeLine>(AttributeLineFields {.guid = guid,
                    .cguid = "c-1",
                    .name = guid,
                    .live = "1",
                    .attributeGuid = "size",
                    .createdAt = created});
                // With both flags set the option owes no upload, so a request seen on the path
                // comes from the delete.
                option->isUploaded = true;
                option->isSynced = true;
                app.box(QStringLiteral("attributeLineBox"))->add(option);
            }
            screen = std::make_unique<AttributesEditorScreen>();
            out = screen->deleteAttribute(attribute);
        }
        QVERIFY(QTest::qWaitFor([&] { return !backend->requestsTo(path).isEmpty(); }, 5000));
        QVERIFY(!out->isReady());
        // The till closes: its screens first, then the services.
        screen.reset();
    }
    QVERIFY(QTest::qWaitFor([&] { return out->isReady(); }, 5000));
    // Gives a loop that wrongly went on the time to send its second request; counting at once
    // could miss it.
    QTest::qWait(400);
    // Only the first step went out.
    QCOMPARE(backend->requestsTo(path).size(), 1);
}

// Makes the application object that the widgets need and runs the slots. The .moc file is included
// after it because the Q_OBJECT class is declared in this source file and not in a header.
QTEST_MAIN(TestAppStart)
#include "test_app_start.moc"
