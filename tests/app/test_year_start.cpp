// The till as it starts after a year of sales: the store of a busy shop (the benchmarks' generator),
// with a day's sales the backend never had, and the cashier's PIN pressed the moment its
// field shows, while the large boxes are still being read behind the sign-in screen.

#include "app/main_screen.h"
#include "app/my_app.h"
#include "app/root_stack.h"
#include "app_fixture.h"
#include "blocs/basket_bloc.h"
#include "blocs/service_registry.h"
#include "components/slide_up_modal.h"
#include "components/v_button_large.h"
#include "components/v_textfield.h"
#include "components/v_textfield_password.h"
#include "flows/till/basket_panel_model.h"
#include "flows/till/product_browser.h"
#include "models/basket.h"
#include "models/basket_line.h"
#include "models/check_sum.h"
#include "models/community.h"
#include "models/company.h"
#include "models/composite.h"
#include "models/product.h"
#include "models/site.h"
#include "models/tender.h"
#include "models/user.h"
#include "platform/analytics.h"
#include "screens/auth/auth_widgets.h"
#include "screens/auth/selection_rows.h"
#include "screens/auth/signin.h"
#include "screens/auth/site_selection_screen.h"
#include "screens/till/products/favorites_grid.h"
#include "screens/till/products/product_card.h"
#include "screens/till/products/products_and_search.h"
#include "screens/till/till_screen.h"
#include "screens/till/v_till_basket.h"
#include "store/binary_writer.h"
#include "store/frame.h"
#include "store_generator.h"
#include "support/backend_fixture.h"
#include "support/fake_platform.h"
#include "support/log_capture.h"
#include "support/priority_watch.h"
#include "support/stall_watch.h"

#include <QElapsedTimer>
#include <QTimer>
#include <QtTest>

namespace {

constexpr int kDaySales = 200;

SiteSelectionScreen* sitePicker(QWidget* window)
{
    for (SlideUpModal* modal : SlideUpModal::openOver(window)) {
        if (auto* content = qobject_cast<SiteSelectionScreen*>(modal->content()))
            return content;
    }
    return nullptr;
}

bool pickDemoStore(QWidget* window)
{
    SiteSelectionScreen* picker = sitePicker(window);
    if (!picker)
        return false;
    // The card slides up before it takes taps.
    if (!waitUntil(
            [&] {
                const SlideUpModal* modal = SlideUpModal::containing(picker);
                return modal && !modal->isSliding();
            },
            10000))
        return false;
    for (SelectionRow* row : picker->findChildren<SelectionRow*>()) {
        if (row->text() != QLatin1String("Demo Store"))
            continue;
        QTest::mouseClick(row, Qt::LeftButton);
        auto* next = dynamic_cast<AuthUi::BusyLargeButton*>(picker->findChild<QWidget*>("continueButton"));
        if (!next)
            return false;
        QTest::mouseClick(next->button(), Qt::LeftButton);
        return true;
    }
    return false;
}

struct DayGuids
{
    QStringList baskets, lines, tenders;
    QStringList leftOpenLines; // of the sale the till was left in, open
};

// A day's sales made after the year's: five lines and one or two tenders each, none of them sent.
DayGuids addUnsentDay(Store& store, const StoreScale& scale)
{
    DayGuids day;
    std::vector<std::shared_ptr<Record>> baskets, lines, tenders;
    const auto unsent = [](auto record) {
        record->createdAt = {};
        record->isUploaded = false;
        record->isSynced = false;
        return record;
    };
    for (int k = 0; k < kDaySales; ++k) {
        auto basket = unsent(generatedBasket(k, scale));
        basket->guid = QStringLiteral("day-basket-%1").arg(k);
        basket->status = 3;
        day.baskets << *basket->guid;
        baskets.push_back(basket);
        for (int n = 0; n < 5; ++n) {
            auto line = unsent(generatedBasketLine(k * 10 + n, scale));
            line->guid = QStringLiteral("day-line-%1-%2").arg(k).arg(n);
            line->basketGuid = basket->guid;
            day.lines << *line->guid;
            lines.push_back(line);
        }
        for (int n = 0; n < 1 + k % 2; ++n) {
            auto tender = unsent(generatedTender(k, scale));
            tender->guid = QStringLiteral("day-tender-%1-%2").arg(k).arg(n);
            tender->basketGuid = basket->guid;
            day.tenders << *tender->guid;
            tenders.push_back(tender);
        }
    }
    // The sale the till was left in: open, two lines rung up, none of it sent.
    auto open = unsent(generatedBasket(kDaySales, scale));
    open->guid = QStringLiteral("left-open");
    open->status = 1;
    baskets.push_back(open);
    for (int n = 0; n < 2; ++n) {
        auto line = unsent(generatedBasketLine(kDaySales * 10 + n, scale));
        line->guid = QStringLiteral("left-open-line-%1").arg(n);
        line->basketGuid = open->guid;
        day.leftOpenLines << *line->guid;
        lines.push_back(line);
    }
    store.box(QStringLiteral("basketBox"))->addAll(baskets);
    store.box(QStringLiteral("basketLineBox"))->addAll(lines);
    store.box(QStringLiteral("tenderBox"))->addAll(tenders);
    store.flush();
    return day;
}

// The guids of a list that the stand-in does not hold.
QStringList notHeld(DevBackend& backend, const QString& path, const QStringList& guids)
{
    QSet<QString> held;
    for (const auto& record : backend.records(path)) {
        if (const auto* guid = record.if_contains("guid"); guid && guid->is_string())
            held.insert(QString::fromUtf8(guid->as_string().c_str()));
    }
    QStringList missing;
    for (const QString& guid : guids) {
        if (!held.contains(guid))
            missing << guid;
    }
    return missing;
}

} // namespace

class TestYearStart : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init() { AnalyticsService::setLayer(std::make_shared<FakeAnalytics>()); }
    void cleanup() { AnalyticsService::setLayer(nullptr); }
    void pinPressedAtOnceOnAYearsStore();
    void boxFailingWhileTheLoadingWaitsForItRecovers();
};

void TestYearStart::pinPressedAtOnceOnAYearsStore()
{
    BackendFixture backend;
    backend->seedDemo();
    // The stand-in answers on this thread, behind the store's own work.
    setRequestTimeouts({std::chrono::milliseconds(10'000), std::chrono::milliseconds(30'000)});
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("TuvanePOS"));
    QElapsedTimer setup;
    setup.start();
    // Under the sanitizers a whole year (1,250,000 records) takes minutes just to write; the suite runs
    // a tenth of it, and TUVANE_YEAR_STORE_FULL=1 the whole (with QTEST_FUNCTION_TIMEOUT raised).
    const StoreScale scale = qEnvironmentVariableIsSet("TUVANE_YEAR_STORE_FULL") ? StoreScale() : StoreScale::small();
    DayGuids day;
    struct
    {
        QString guid, sku;
    } scanned;
    {
        auto store = Store::open(folder, recordRegistry());
        generateStore(*store, scale);
    }
    qInfo("generated the year's store in %lld ms", setup.elapsed());

    // The till's first sign-in, by e-mail: the demo company comes down beside the year's records.
    {
        MyApp first(folder, recordRegistry());
        first.resize(1280, 800);
        first.show();
        QVERIFY(waitUntil(
            [&] { return first.rootStack() && qobject_cast<SignInScreen*>(first.rootStack()->topScreen()); }, 120'000));
        auto* signIn = qobject_cast<SignInScreen*>(first.rootStack()->topScreen());
        QTest::keyClicks(signIn->emailField(), QStringLiteral("owner@demo.test"));
        QTest::keyClicks(signIn->passwordField(), QStringLiteral("demo1234"));
        QTest::mouseClick(signIn->findChild<QWidget*>(QStringLiteral("signInButton")), Qt::LeftButton);
        QVERIFY(waitUntil([&] { return sitePicker(first.window()) != nullptr; }, 60'000));
        QVERIFY(pickDemoStore(first.window()));
        QVERIFY(waitUntil([&] { return first.rootStack() && first.rootStack()->currentRoute() == "/home"; }, 120'000));
        QVERIFY(waitUntil([&] { return first.state() != MyApp::State::opening; }, 120'000));
        // Signed out as a cashier leaves it: the company, its users and sites stay.
        for (const auto& user : first.store()->box(QStringLiteral("userBox"))->valuesAs<User>()) {
            user->isSignedIn = false;
            user->save();
        }
    }
    // The day the backend never had, made after the first run, whose upload pass cannot have sent it.
    // Also some of the year's products made favourites, and a composite whose rows the till never
    // had (the backend holds them): both are found from the stored bytes behind the main screen.
    {
        auto store = Store::open(folder, recordRegistry());
        QCoro::waitFor(openBoxes(*store, recordBoxNames()));
        day = addUnsentDay(*store, scale);
        Box* products = store->box(QStringLiteral("productBox"));
        int position = 30;
        for (const BoxKey& key : products->keys()) {
            auto product = products->getAs<Product>(key);
            if (scanned.guid.isEmpty() && product->type == 1 && !product->parent && key.toInt() > 1000) {
                scanned.guid = product->guid.value_or(QString());
                scanned.sku = product->sku.value_or(QString());
            }
            if (position == 0)
                break;
            if (product->type == 1 && key.toInt() % 211 == 0) {
                product->favourite = position--;
                product->save();
            }
        }
        auto combo = std::make_shared<Product>(ProductFields {.guid = "year-combo",
            .cguid = "demo-company-0001",
            .name = "Year Combo",
            .live = "1",
            .sku = "YCOMBO",
            .sell = 30.0,
            .type = 2});
        combo->isUploaded = combo->isSynced = true;
        products->add(combo);
        store->flush();
    }
    backend->addRecord(QStringLiteral("/composite_products"),
        {{"guid", "year-combo-row"}, {"main_product_id", "year-combo"}, {"product_id", "demo-product-espresso"},
            {"qty", 2}, {"cost", 9.15}, {"sell", 26.0}, {"markup", 0.0}, {"vat", 15.0}, {"live", 1}});

    // Which box was read at which priority: the adapters note it as they check each record.
    PriorityWatch priorities(*recordRegistry());
    MyApp app(folder, priorities.registry());
    app.resize(1280, 800);
    app.show();
    SignInScreen* signIn = nullptr;
    QVERIFY(waitUntil(
        [&] {
            signIn = app.rootStack() ? qobject_cast<SignInScreen*>(app.rootStack()->topScreen()) : nullptr;
            return signIn && signIn->isPinShown();
        },
        120'000));
    QCOMPARE(app.state(), MyApp::State::opening);
    StallWatch watch;
    QElapsedTimer toHome;
    toHome.start();
    QTest::keyClicks(signIn->pinField(), QStringLiteral("9876"));
    QTest::mouseClick(signIn->findChild<QWidget*>(QStringLiteral("signInButton")), Qt::LeftButton);
    const auto atHome = [&] { return app.rootStack() && app.rootStack()->currentRoute() == QLatin1String("/home"); };
    QVERIFY(waitUntil([&] { return sitePicker(app.window()) != nullptr || atHome(); }, 60'000));
    if (!atHome())
        QVERIFY(pickDemoStore(app.window()));
    QVERIFY(waitUntil(atHome, 120'000));
    const qint64 homeMs = toHome.elapsed();
    // A product of the year scanned by its SKU the moment the main screen shows, before the till's
    // lookups are made behind it: the basket the till shows takes it.
    auto* main = qobject_cast<MainScreen*>(app.rootStack()->topScreen());
    QVERIFY(main);
    auto* till = qobject_cast<TillScreen*>(main->currentNavigator()->firstScreen());
    QVERIFY(till);
    till->setFocus();
    QTest::keyClicks(till, scanned.sku);
    QTest::keyClick(till, Qt::Key_Return);
    const auto shownLines = [&]() -> std::vector<std::shared_ptr<BasketLine>> {
        if (!till->basketPanel() || !till->basketPanel()->model().hasLines())
            return {};
        return till->basketPanel()->model().lines();
    };
    QVERIFY(waitUntil([&] { return !shownLines().empty(); }, 30'000));
    QCOMPARE(shownLines().size(), std::size_t(1));
    QCOMPARE(shownLines().front()->productGuid.value_or(QString()), scanned.guid);
    QVERIFY(waitUntil([&] { return app.state() != MyApp::State::opening; }, 120'000));
    QCOMPARE(app.state(), MyApp::State::ready);
    QVERIFY(atHome());
    for (const QString& name : recordBoxNames())
        QVERIFY2(!app.store()->box(name)->isOpening(), qPrintable(name));
    // What the PIN waited for was read at the cashier's priority, so that another program busy on
    // the till's cores slows it no more than the screen; the year's lines, waited for by nobody,
    // below it.
    const int cashierNice = PriorityWatch::niceOfThisThread();
    const std::set<int> atTheCashiers {cashierNice};
    QCOMPARE(priorities.nicesOf<Product>(), atTheCashiers);
    QCOMPARE(priorities.nicesOf<Basket>(), atTheCashiers);
    QCOMPARE(priorities.nicesOf<Tender>(), atTheCashiers);
    QCOMPARE(priorities.nicesOf<Community>(), atTheCashiers);
    QCOMPARE(priorities.nicesOf<User>(), atTheCashiers);
    const std::set<int> lines = priorities.nicesOf<BasketLine>();
    QVERIFY(!lines.empty());
    if (cashierNice < 19)
        QVERIFY2(*lines.begin() > cashierNice, qPrintable(QString::number(*lines.begin())));

    // The upload pass, behind the main screen, finds every record of the day.
    QVERIFY(waitUntil(
        [&] {
            return notHeld(backend.backend(), QStringLiteral("/baskets"), day.baskets).isEmpty()
                && notHeld(backend.backend(), QStringLiteral("/basketlines"), day.lines).isEmpty()
                && notHeld(backend.backend(), QStringLiteral("/tenders"), day.tenders).isEmpty();
        },
        240'000));
    // The sale left open went at the loading, and its lines once the lines' lookup was made behind
    // the main screen; the stand-in never had any of them.
    QVERIFY(!service<BasketBloc>().basketByGuid(QStringLiteral("left-open")));
    QVERIFY(waitUntil(
        [&] {
            QStringList held;
            app.store()
                ->box(QStringLiteral("basketLineBox"))
                ->forEach([&](const BoxKey&, const std::shared_ptr<Record>& record) {
                    const auto& line = static_cast<const BasketLine&>(*record);
                    if (line.basketGuid == QStringLiteral("left-open"))
                        held << line.guid.value_or(QString());
                });
            return held.isEmpty();
        },
        60'000));
    QCOMPARE(notHeld(backend.backend(), QStringLiteral("/basketlines"), day.leftOpenLines), day.leftOpenLines);
    QCOMPARE(notHeld(backend.backend(), QStringLiteral("/baskets"), {QStringLiteral("left-open")}),
        QStringList {QStringLiteral("left-open")});
    // The Till shows the shop's favourites in their order, and the composite's rows came down.
    QStringList favourites;
    for (const auto& product : favouritesInOrder(app.store()->box(QStringLiteral("productBox"))->valuesAs<Product>()))
        favourites << product->guid.value_or(QString());
    QCOMPARE(favourites.size(), 30);
    auto* browser = app.findChild<ProductsAndSearch*>();
    QVERIFY(browser);
    QVERIFY(waitUntil(
        [&] {
            QStringList shown;
            if (FavoritesGrid* grid = browser->favoritesGrid()) {
                for (ProductCard* card : grid->cards())
                    shown << card->product()->guid.value_or(QString());
            }
            return shown == favourites;
        },
        60'000));
    QVERIFY(waitUntil(
        [&] {
            for (const auto& row : app.store()->box(QStringLiteral("compositeBox"))->valuesAs<Composite>()) {
                if (row->guid == QStringLiteral("year-combo-row") && row->parentGuid == QStringLiteral("year-combo"))
                    return true;
            }
            return false;
        },
        60'000));
    int compositeReads = 0;
    for (const auto& recorded : backend->requestsTo(QStringLiteral("/composite_products"))) {
        if (recorded.request.method == "GET"
            && recorded.request.queryValue(QStringLiteral("main_product_id")) == "year-combo")
            ++compositeReads;
    }
    QCOMPARE(compositeReads, 1);
    qInfo("PIN to the main screen %lld ms; longest event-loop gap %.0f ms (sanitizers on)", homeMs, watch.longestMs());
    // Not a speed target (those are benchmarks, and this build runs under the sanitizers beside the
    // rest of the suite): only a frozen till, one that never gives the event loop back, fails here.
    QVERIFY2(watch.longestMs() < 30'000, qPrintable(QString::number(watch.longestMs())));
}

// A till left signed in goes from the sign-in screen straight to the loading, which waits for the
// sales box still being read behind it; that box turns out unreadable at its end. The application
// recovers as it does for any box that cannot be opened.
void TestYearStart::boxFailingWhileTheLoadingWaitsForItRecovers()
{
    BackendFixture backend;
    LogCapture log(QList<const char*> {});
    QTemporaryDir dir;
    {
        auto store = Store::open(dir.path(), recordRegistry());
        QCoro::waitFor(openBoxes(*store, recordBoxNames()));
        store->box(QStringLiteral("companyBox"))
            ->add(std::make_shared<Company>(CompanyFields {.guid = "c-1", .isSignedIn = true}));
        store->box(QStringLiteral("siteBox"))
            ->add(std::make_shared<Site>(SiteFields {.guid = "s-1", .isSignedIn = true}));
        store->box(QStringLiteral("userBox"))
            ->add(std::make_shared<User>(UserFields {.guid = "u-1", .cguid = "c-1", .isSignedIn = true}));
        store->box(QStringLiteral("checkSumBox"))->add(std::make_shared<CheckSum>(CheckSumFields {.cguid = "c-1"}));
        store->box(QStringLiteral("basketBox"))->add(generatedBasket(0, StoreScale()));
    }
    // The basket's frame again under 150,000 keys, so that the box takes a while to read, then a
    // frame whose record the basket adapter cannot read: field 0 holds a bool.
    const QString path = QDir(dir.path()).filePath(Store::boxFileName(QStringLiteral("basketBox")));
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray one = file.readAll();
    file.close();
    QByteArray value;
    Frame::scan(
        one.constData(), one.size(),
        [&](const Frame::Scanned& frame) { value = QByteArray(frame.value, frame.valueSize); },
        [](const Frame::Damage&) {});
    QVERIFY(!value.isEmpty());
    QByteArray many;
    for (int key = 0; key < 150'000; ++key)
        Frame::append(many, BoxKey(key), value.constData(), value.size());
    BinaryWriter bad;
    bad.writeByte(quint8(9 + 32));
    bad.writeByte(1);
    bad.writeByte(0);
    bad.writeBool(true);
    Frame::append(many, BoxKey(150'000), bad.bytes().constData(), bad.size());
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(many);
    file.close();

    MyApp app(dir.path(), recordRegistry());
    app.resize(1280, 800);
    app.show();
    StallWatch watch;
    bool loadingSeen = false;
    QVERIFY(waitUntil(
        [&] {
            loadingSeen
                = loadingSeen || (app.rootStack() && app.rootStack()->currentRoute() == QLatin1String("/loading"));
            return loadingSeen && app.state() != MyApp::State::opening;
        },
        120'000));
    // Recovery moved the store's files aside and started the application again on an empty store:
    // the sign-in screen, ready to be used.
    QCOMPARE(app.state(), MyApp::State::ready);
    const QDir recovery(QDir(dir.path()).filePath(QStringLiteral("recovery")));
    QCOMPARE(recovery.entryList(QDir::Dirs | QDir::NoDotAndDotDot).size(), 1);
    QVERIFY2(waitUntil([&] { return app.rootStack() && app.rootStack()->currentRoute() == QLatin1String("/sign-in"); },
                 60'000),
        qPrintable(app.rootStack() ? app.rootStack()->currentRoute() : QStringLiteral("no screens")));
    QVERIFY(qobject_cast<SignInScreen*>(app.rootStack()->topScreen()));
    QVERIFY(app.store()->box(QStringLiteral("basketBox"))->isEmpty());
    // Nothing escaped to the event loop, and the loading did not take the failure for its own.
    QVERIFY2(!log.anyContains(QStringLiteral("unknown error")), qPrintable(log.joined()));
    QVERIFY2(!log.anyContains(QStringLiteral("Error loading data")), qPrintable(log.joined()));
    QVERIFY2(!log.anyContains(QStringLiteral("Loading Failed")), qPrintable(log.joined()));
    QVERIFY2(watch.longestMs() < 5'000, qPrintable(QString::number(watch.longestMs())));
}

QTEST_MAIN(TestYearStart)
#include "test_year_start.moc"
