// The whole application against the demo stand-in: the owner signs in, chooses "Demo Store", and
// the loading screen fills every box from the backend before the main screen shows.

#include "app/main_screen.h"
#include "app/my_app.h"
#include "app/root_stack.h"
#include "app_fixture.h"
#include "components/slide_up_modal.h"
#include "components/v_button_large.h"
#include "components/v_textfield.h"
#include "components/v_textfield_password.h"
#include "models/product.h"
#include "models/site.h"
#include "models/user.h"
#include "platform/analytics.h"
#include "screens/auth/auth_widgets.h"
#include "screens/auth/selection_rows.h"
#include "screens/auth/signin.h"
#include "screens/auth/site_selection_screen.h"
#include "screens/till/basket_product.h"
#include "screens/till/till_screen.h"
#include "screens/till/v_till_basket.h"
#include "support/backend_fixture.h"
#include "support/fake_platform.h"
#include "sync/sync_rows.h"

#include <QLabel>
#include <QLineEdit>
#include <QtTest>

namespace {

void snapshot(QWidget* widget, const QString& name)
{
    const QString dir = qEnvironmentVariable("TUVANE_SCREENSHOTS");
    if (dir.isEmpty())
        return;
    // Let the layouts settle before the picture.
    QTest::qWait(300);
    widget->grab().save(dir + QLatin1Char('/') + name + QStringLiteral(".png"));
}

template<class T> T* openModal(QWidget* window)
{
    for (SlideUpModal* modal : SlideUpModal::openOver(window)) {
        if (auto* content = qobject_cast<T*>(modal->content()))
            return content;
    }
    return nullptr;
}

// The demo company's records, by the box that holds them and the row that downloads them while
// loading; a row not in the tables yet is not asked for.
struct DemoBox
{
    const char* box;
    int count;
    const char* download; // a dispatcher identifier, or an upsert member
};

const DemoBox kDemoBoxes[] = {
    {"productBox", 9, "product"},
    {"categoryBox", 2, "category"},
    {"brandBox", 1, "brand"},
    {"productVariantAttributeJoinBox", 2, "variantJoin"},
    {"attributeBox", 1, "attribute"},
    {"attributeLineBox", 2, "attributeLine"},
    {"productTagBox", 1, "productTag"},
    {"tenderTypeBox", 4, "tenderType"},
    {"communityBox", 2, "community"},
    // The standard products and the variants of the chosen site.
    {"onhandBox", 7, "onhand"},
    {"userBox", 3, "user"},
    {"siteBox", 2, "site"},
    {"permissionBox", 63, "fetchUpsertPermissions"},
    {"roleBox", 1, "fetchUpsertRoles"},
    // The owner's 61 grants and the one holder of "Manager Actions".
    {"userPermissionBox", 62, "fetchUpsertUserPermissions"},
    {"barcodeBox", 3, "fetchUpsertBarcodes"},
    {"receiptLineBox", 2, "fetchUpsertReceiptLine"},
    // The company's setting and the two of the chosen site.
    {"generalSettingBox", 3, "fetchUpsertGeneralSettings"},
    {"promotionBox", 3, "fetchUpsertPromotions"},
    {"promotionProductBox", 2, "fetchUpsertPromotionProducts"},
};

bool inTables(const QString& name)
{
    const SyncTables& tables = syncTables();
    return tables.download(name) || tables.upsert(name);
}

} // namespace

class TestDemoSignIn : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init() { AnalyticsService::setLayer(std::make_shared<FakeAnalytics>()); }
    void cleanup() { AnalyticsService::setLayer(nullptr); }
    void ownerSignsInToTheDemoStore();
};

void TestDemoSignIn::ownerSignsInToTheDemoStore()
{
    BackendFixture backend;
    backend->seedDemo();
    QTemporaryDir dir;
    MyApp app(dir.filePath(QStringLiteral("TuvanePOS")), recordRegistry());
    app.resize(1280, 800);
    app.show();
    QVERIFY(waitUntil([&] { return app.state() != MyApp::State::opening; }, 10000));
    QCOMPARE(app.state(), MyApp::State::ready);
    QTRY_COMPARE(app.rootStack()->currentRoute(), QStringLiteral("/sign-in"));
    auto* signIn = qobject_cast<SignInScreen*>(app.rootStack()->topScreen());
    QVERIFY(signIn);

    QTest::keyClicks(signIn->emailField(), QStringLiteral("owner@demo.test"));
    QTest::keyClicks(signIn->passwordField(), QStringLiteral("demo1234"));
    QTest::mouseClick(signIn->findChild<QWidget*>(QStringLiteral("signInButton")), Qt::LeftButton);

    SiteSelectionScreen* picker = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((picker = openModal<SiteSelectionScreen>(app.window())), 10000);
    const auto demoStore = [&]() -> SelectionRow* {
        for (SelectionRow* row : picker->findChildren<SelectionRow*>()) {
            if (row->text() == QLatin1String("Demo Store"))
                return row;
        }
        return nullptr;
    };
    // The card slides up before it takes taps.
    QTest::qWait(400);
    QVERIFY(demoStore());
    QTest::mouseClick(demoStore(), Qt::LeftButton);
    QTRY_VERIFY(demoStore() && demoStore()->isChosen());
    auto* continueButton = dynamic_cast<AuthUi::BusyLargeButton*>(picker->findChild<QWidget*>("continueButton"));
    QVERIFY(continueButton);
    QTest::mouseClick(continueButton->button(), Qt::LeftButton);

    QTRY_COMPARE_WITH_TIMEOUT(app.rootStack()->currentRoute(), QStringLiteral("/home"), 30000);

    Store& store = *app.store();
    for (const DemoBox& expected : kDemoBoxes) {
        if (!inTables(QString::fromLatin1(expected.download)))
            continue;
        QVERIFY2(store.box(QString::fromLatin1(expected.box))->length() == expected.count,
            qPrintable(QStringLiteral("%1 holds %2 records")
                           .arg(QLatin1String(expected.box))
                           .arg(store.box(QString::fromLatin1(expected.box))->length())));
    }
    // Downloaded with the backend's dates and prices, so not taken for records never uploaded.
    for (const auto& product : store.box(QStringLiteral("productBox"))->valuesAs<Product>()) {
        QVERIFY2(product->createdAt.isValid(), qPrintable(product->name.value_or(QString())));
        QVERIFY(product->isUploaded);
        if (product->guid == QLatin1String("demo-product-espresso"))
            QCOMPARE(product->sell, std::optional(25.0));
    }
    std::shared_ptr<Site> signedInSite;
    for (const auto& site : store.box(QStringLiteral("siteBox"))->valuesAs<Site>()) {
        if (site->isSignedIn.value_or(false))
            signedInSite = site;
    }
    QVERIFY(signedInSite);
    QCOMPARE(signedInSite->name, std::optional<QString>("Demo Store"));

    // What the stand-in was asked, in order: the sign-in, then the loading's steps. A path asked
    // again at once, and the four image lists started together, count once.
    QStringList asked;
    for (const auto& recorded : backend->requests()) {
        const QString& path = recorded.request.path;
        if ((asked.isEmpty() || asked.last() != path) && !(path == QLatin1String("/images") && asked.contains(path)))
            asked << path;
    }
    const QList<QPair<QString, QString>> expected {{"/authenticate", ""}, {"/health", ""}, {"/checksums", ""},
        {"/roles", ""}, {"/permissions", ""}, {"/userpermissions", ""},
        // The loading screen.
        {"/health", ""}, {"/roles", "fetchUpsertRoles"}, {"/permissions", "fetchUpsertPermissions"},
        {"/userpermissions", "fetchUpsertUserPermissions"}, {"/managerpins", "fetchUpsertManagerActions"},
        {"/users", "user"}, {"/categories", "category"}, {"/brands", "brand"}, {"/products", "product"},
        {"/variants", "variantJoin"}, {"/attributes", "attribute"}, {"/attributelines", "attributeLine"},
        {"/tender_types", "tenderType"}, {"/tags", "productTag"}, {"/communities", "community"}, {"/baskets", "basket"},
        {"/onhand", "onhand"}, {"/barcodes", "fetchUpsertBarcodes"}, {"/receiptlines", "fetchUpsertReceiptLine"},
        {"/images", "fetchUpsertImages"}, {"/settings", "fetchUpsertGeneralSettings"},
        {"/promotions", "fetchUpsertPromotions"}, {"/product_promotions", "fetchUpsertPromotionProducts"}};
    QStringList wanted;
    for (const auto& [path, row] : expected) {
        if (row.isEmpty() || inTables(row))
            wanted << path;
    }
    // The main screen may already have begun its own requests: its connection checks, and the
    // composites its product area looks up once it is made.
    const QStringList mainScreens {
        QStringLiteral("/health"), QStringLiteral("/validation"), QStringLiteral("/composite_products")};
    while (asked.size() > wanted.size() && mainScreens.contains(asked.last()))
        asked.removeLast();
    if (asked != wanted)
        qInfo("asked: %s", qPrintable(asked.join(QStringLiteral(", "))));
    QCOMPARE(asked, wanted);

    // The downloaded catalogue sells: the espresso's barcode scanned at the till.
    auto* main = qobject_cast<MainScreen*>(app.rootStack()->topScreen());
    QVERIFY(main);
    main->onTabSelected(0);
    auto* till = qobject_cast<TillScreen*>(main->currentNavigator()->firstScreen());
    QVERIFY(till);
    QTRY_VERIFY(till->basketPanel() && till->basketPanel()->basket());
    snapshot(app.window(), QStringLiteral("demo_till_empty"));
    till->setFocus();
    QTest::keyClicks(till, QStringLiteral("6001234000011"));
    QTest::keyClick(till, Qt::Key_Return);
    QTRY_COMPARE(till->basketPanel()->rows().size(), 1);
    QCOMPARE(till->basketPanel()->rows().first()->nameLabel()->text(), QStringLiteral("Espresso"));
    QTRY_COMPARE(till->basketPanel()->totalLabel()->text(), QStringLiteral("25.00"));
    snapshot(app.window(), QStringLiteral("demo_till_espresso"));
}

QTEST_MAIN(TestDemoSignIn)
#include "test_demo_sign_in.moc"
