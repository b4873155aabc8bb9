/*
 * Checks the sales history layer by layer: the plain functions that filter, sort and word sales,
 * the index that answers for the basket box, the table model, the screens, and whole flows such as
 * a void or a refund. Cases mostly build a HistoryEnv, fill its boxes, open the history over its
 * window, then read back texts, guids and the requests the backend recorded. Where the index is
 * tested, filterSalesHistory over the whole box gives the answer it must match. Store, services
 * and analytics are set process-wide, so they are set before use and given back afterwards. Much
 * of the work needs event loop turns, hence the many waits.
 */
#include "app/app_fixture.h"
#include "app/main_screen.h"
#include "app/upload_pass.h"
#include "blocs/basket_bloc.h"
#include "blocs/screen_context.h"
#include "blocs/tender_bloc.h"
#include "components/manager_pin_dialog.h"
#include "components/searchable_dropdown/searchable_dropdown.h"
#include "components/searchable_dropdown/searchable_dropdown_card.h"
#include "components/searchable_dropdown/searchable_dropdown_controller.h"
#include "components/themes.h"
#include "components/v_avatar.h"
#include "components/v_button_base.h"
#include "components/v_dropdown_products.h"
#include "components/v_dropdown_sales_button.h"
#include "components/v_table_sales.h"
#include "components/v_toast_service.h"
#include "flows/till/sales_history.h"
#include "flows/till/sales_history_index.h"
#include "models/basket.h"
#include "models/basket_line.h"
#include "models/community.h"
#include "models/company.h"
#include "models/onhand.h"
#include "models/permission.h"
#include "models/product.h"
#include "models/receipt_printer.h"
#include "models/site.h"
#include "models/tender.h"
#include "models/user.h"
#include "models/user_permission.h"
#include "models/v_category.h"
#include "screens/history/sale_actions.h"
#include "screens/history/sale_detail_screen.h"
#include "screens/history/sales_history_screen.h"
#include "screens/till/products/favorites_grid.h"
#include "screens/till/products/product_card.h"
#include "screens/till/products/products_and_search.h"
#include "screens/till/till_dialog.h"
#include "screens/till/till_screen.h"
#include "screens/till/v_till_basket.h"
#include "support/backend_fixture.h"
#include "support/fake_platform.h"
#include "support/person.h"
#include "support/solid_pictures.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <QtTest>

namespace {

// Texts here carry no zone, so Qt reads them as local time. A text that is not ISO gives an
// invalid QDateTime instead of an error, so a typing slip in a case shows up only as a wrong order
// or a missing row.
QDateTime at(const QString& text)
{
    return QDateTime::fromString(text, Qt::ISODate);
}

// Builds a basket of site "s-1" that is stored nowhere until a case adds it to a box. The document
// number is the guid in capitals, so guid "ref" shows as "REF" in banners and searches. The given
// time goes into updatedAt alone; cases about where a sale stands in the list set createdAt or
// madeAt themselves. A null total leaves excl null as well.
std::shared_ptr<Basket> sale(const QString& guid, qint64 status, const QString& when, std::optional<double> incl,
    std::optional<QString> cashier = QStringLiteral("u-1"), std::optional<QString> customer = {})
{
    // The amount before tax is worked back from the total at 15%: an incl of 115.0 gives an excl
    // of 100.0. A negative total keeps its sign, so a refund of -23.0 has an excl of about -20.0,
    // and the discount texts depend on that sign.
    auto basket = std::make_shared<Basket>(BasketFields {.guid = guid,
        .sguid = "s-1",
        .status = status,
        .documentNumber = guid.toUpper(),
        .excl = incl ? std::optional<double>(*incl / 1.15) : std::nullopt,
        .incl = incl,
        .communityGuid = std::move(customer),
        .cashierGuid = std::move(cashier),
        .updatedAt = at(when)});
    return basket;
}

// Keeps the order of the list, so comparing two results checks sorting as well as membership. A
// basket without a guid becomes an empty string and is not dropped, which keeps the lengths equal
// too.
QStringList guidsOf(const BasketList& baskets)
{
    QStringList guids;
    for (const auto& b : baskets)
        guids << b->guid.value_or(QString());
    return guids;
}

// A signed-in till with its store, services and the stand-in.
class HistoryEnv
{
public:
    // The members are built before this body runs, so the boxes can be filled here. The company,
    // site and user are flagged as signed in, and sale() uses the same "s-1" and "u-1" guids, so
    // its baskets belong to this till and cashier by default. Cases about rights pass false for
    // technician and then grant what they need by name.
    explicit HistoryEnv(bool technician = true, QSize size = {1400, 900})
    {
        AnalyticsService::setLayer(std::make_shared<FakeAnalytics>());
        box("companyBox")->add(std::make_shared<Company>(CompanyFields {.guid = "c-1", .isSignedIn = true}));
        box("siteBox")->add(std::make_shared<Site>(SiteFields {.guid = "s-1", .name = "Main", .isSignedIn = true}));
        auto user = std::make_shared<User>(
            UserFields {.guid = "u-1", .fname = "Ann", .sname = "Bell", .live = true, .isSignedIn = true});
        user->technician = technician;
        box("userBox")->add(user);
        window.resize(size);
    }
    // The screen goes first, while the store, services and backend still exist, because it may
    // have work under way. The short wait lets pending turns finish before the members are
    // destroyed. Deleting a null screen does nothing, so a case that deletes its screen early must
    // also set the pointer to null.
    ~HistoryEnv()
    {
        delete screen;
        QTest::qWait(150);
        AnalyticsService::setLayer(nullptr);
    }
    Box* box(const char* name) { return app.box(QString::fromLatin1(name)); }
    // A right takes two records: the permission with its name, and the link that gives it to user
    // "u-1". Both guids are derived from the name, so the link finds its permission. Deleting the
    // link alone takes the right away again, which the refund case relies on.
    void grant(const QString& name)
    {
        const QString guid = QStringLiteral("perm-") + name;
        box("permissionBox")->add(std::make_shared<Permission>(PermissionFields {.guid = guid, .name = name}));
        box("userPermissionBox")
            ->add(std::make_shared<UserPermission>(UserPermissionFields {
                .guid = QStringLiteral("up-") + name, .userGuid = "u-1", .permissionGuid = guid}));
    }
    std::shared_ptr<Basket> add(std::shared_ptr<Basket> basket)
    {
        box("basketBox")->add(basket);
        return basket;
    }
    // Call it at most once per environment. It installs a layout on the window, and Qt refuses a
    // second layout on the same widget; the screen pointer would also lose the first screen. Boxes
    // are best filled before this call unless the case is about records that arrive later.
    SalesHistoryScreen* open()
    {
        auto* history = new SalesHistoryScreen([] {}, &window);
        screen = history;
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(history);
        window.show();
        // A window that is not exposed only gives a warning: many checks read texts and models and
        // do not need a real display.
        if (!QTest::qWaitForWindowExposed(&window))
            qWarning("history window not exposed");
        QCoreApplication::processEvents();
        return history;
    }

    // The order of these members matters, since C++ destroys them in reverse: the window with its
    // widgets first, then the store and services, and the backend last. Widgets may still use the
    // services, and the services may still talk to the backend.
    BackendFixture backend;
    AppStore app;
    QWidget window;
    QWidget* screen = nullptr;
};

} // namespace

// Qt Test runs each private slot as a case, and a slot with a matching _data function once per
// row. Functions outside the slots section are helpers and are not run by themselves. A failed
// QVERIFY or QCOMPARE returns from the function it stands in, so lambdas and helpers that return a
// value hand back a result for the slot to check.
class TestSalesHistory : public QObject
{
    Q_OBJECT

    // The baskets of the filter table: every status, cashier, customer and edge of a day.
    static BasketList filterTableBaskets()
    {
        // Sales two seconds inside and exactly on midnight probe the limits of a day: "late" at
        // 23:59:59 belongs to 1 May, "next-day" at 00:00:00 to 2 May. The baskets "parked",
        // "open", "no-cashier" and "no-site" are in no expected list, so each stands for one
        // reason to leave a basket out. "odd", with status 0, is listed when no status is chosen.
        BasketList baskets {
            sale("sale-1", 3, "2024-05-01T14:03:07", 125.5),
            sale("sale-2", 3, "2024-05-01T14:59:59", 10.0, QStringLiteral("u-2")),
            sale("late", 3, "2024-05-01T23:59:59", 99.0, QStringLiteral("u-1"), QStringLiteral("cust-1")),
            sale("next-day", 3, "2024-05-02T00:00:00", 12.0),
            sale("voided", 4, "2024-05-01T16:00:00", 0.0),
            sale("refund", 3, "2024-05-01T17:00:00", -40.0, QStringLiteral("u-1"), QStringLiteral("cust-2")),
            sale("odd", 0, "2024-05-01T15:00:00", 5.0),
            sale("parked", 2, "2024-05-01T18:00:00", 5.0),
            sale("open", 1, "2024-05-01T19:00:00", 5.0),
            sale("no-cashier", 3, "2024-05-01T12:00:00", 5.0, std::nullopt),
        };
        auto noSite = sale("no-site", 3, "2024-05-01T13:00:00", 5.0);
        noSite->sguid.reset();
        baskets.push_back(noSite);
        // Parked in the evening (when the backend first had it), paid the next morning, and its
        // receipt e-mailed a day later: it stands where it was paid.
        auto paidNextDay = sale("paid-next-day", 3, "2024-05-03T08:00:00", 7.0);
        // Three times compete here: updatedAt on 3 May, createdAt on 1 May and madeAt on 2 May at
        // 09:00. The expected lists place it first, above "next-day", and in the range of 2 May,
        // so madeAt wins over both others.
        paidNextDay->createdAt = at("2024-05-01T20:00:00");
        paidNextDay->madeAt = at("2024-05-02T09:00:00");
        baskets.push_back(paidNextDay);
        // Downloaded from the backend, without the till's stamp, changed there since.
        auto downloaded = sale("downloaded", 3, "2024-05-02T12:00:00", 8.0);
        // With no madeAt, createdAt comes before updatedAt: the sale stands at 11:00 on 1 May,
        // last of the expected list, although it was changed at noon on 2 May.
        downloaded->createdAt = at("2024-05-01T11:00:00");
        baskets.push_back(downloaded);
        return baskets;
    }
    // The filter of the current row of filters_data().
    static SalesHistoryFilter filterOfRow()
    {
        QFETCH(QString, search);
        QFETCH(qint64, status);
        QFETCH(QString, cashier);
        QFETCH(QString, customer);
        QFETCH(QString, start);
        QFETCH(QString, end);
        SalesHistoryFilter filter;
        filter.search = search;
        filter.status = status;
        filter.cashierGuid = cashier;
        filter.customerGuid = customer;
        filter.start = start.isEmpty() ? QDateTime() : at(start);
        filter.end = end.isEmpty() ? QDateTime() : at(end);
        return filter;
    }

private slots:
    // The sales lines are read behind the screens after the sign-in: a sale's page opened before
    // they are read waits for them without blocking, says that they are loading and shows them
    // once read; a lines box that cannot be read is said on the page, never thrown.
    void salePageOpenedWhileItsLinesAreRead_data()
    {
        // The two columns choose independent things: whether the lines box can be opened at all,
        // and how many lines of other sales it holds. The single line of sale "s" is added after
        // the others, so a lookup has to get through all of them to be complete.
        QTest::addColumn<bool>("unreadable");
        QTest::addColumn<int>("otherLines");
        QTest::newRow("read") << false << 0;
        QTest::newRow("unreadable") << true << 0;
        // A year's lines are looked up a slice per turn once read; the page waits for that too.
        QTest::newRow("a year of lines") << false << 25000;
    }
    void salePageOpenedWhileItsLinesAreRead()
    {
        QFETCH(bool, unreadable);
        QFETCH(int, otherLines);
        AnalyticsService::setLayer(std::make_shared<FakeAnalytics>());
        BackendFixture backend;
        QTemporaryDir dir;
        {
            // The inner block closes this first store before anything else happens, so the second
            // opening reads from files and not from memory. It also means the box file is no
            // longer in use when the unreadable row replaces it.
            AppStore first(dir.path());
            first.box("companyBox")->add(std::make_shared<Company>(CompanyFields {.guid = "c-1", .isSignedIn = true}));
            first.box("siteBox")->add(
                std::make_shared<Site>(SiteFields {.guid = "s-1", .name = "Main", .isSignedIn = true}));
            auto user = std::make_shared<User>(
                UserFields {.guid = "u-1", .fname = "Ann", .sname = "Bell", .live = true, .isSignedIn = true});
            user->technician = true;
            first.box("userBox")->add(user);
            first.box("productBox")
                ->add(std::make_shared<Product>(ProductFields {.guid = "tea", .name = "Tea", .sell = 20.0, .type = 1}));
            first.box("basketBox")->add(sale("s", 3, "2024-05-01T10:00:00", 40.0));
            std::vector<std::shared_ptr<Record>> others;
            for (int i = 0; i < otherLines; ++i)
                others.push_back(std::make_shared<BasketLine>(BasketLineFields {.guid = QStringLiteral("o-%1").arg(i),
                    .basketGuid = QStringLiteral("other-%1").arg(i / 5),
                    .productGuid = "tea",
                    .qty = 1.0,
                    .sell = 20.0}));
            first.box("basketLineBox")->addAll(others);
            first.box("basketLineBox")
                ->add(std::make_shared<BasketLine>(
                    BasketLineFields {.guid = "l", .basketGuid = "s", .productGuid = "tea", .qty = 2.0, .sell = 20.0}));
        }
        if (unreadable) {
            // A directory with the name of the box file makes opening it as a file fail, whatever
            // rights the account running the case has. Removing read permission would not stop an
            // administrator.
            const QString path = QDir(dir.path()).filePath(Store::boxFileName(QStringLiteral("basketLineBox")));
            QVERIFY(QFile::remove(path));
            QVERIFY(QDir().mkdir(path));
        }
        // As the application starts: every box read before the main screen but the lines.
        auto store = Store::open(dir.path(), recordRegistry());
        // The lines box is taken out of the awaited list and handed to deferOpening instead. If it
        // stayed in the list it would be open before the page exists, and the loading state could
        // not be seen.
        QStringList names = recordBoxNames();
        names.removeAll(QStringLiteral("basketLineBox"));
        await(openBoxes(*store, names));
        store->deferOpening({QStringLiteral("basketLineBox")});
        // The store must be made current before the services are registered, and the registry made
        // current before a screen is built, because the page finds both through these process-wide
        // pointers.
        setLocalStore(store.get());
        auto services = std::make_unique<ServiceRegistry>();
        registerServices(*services);
        ServiceRegistry::setCurrent(services.get());
        {
            // The window lives in its own block so that it and the page inside it are destroyed
            // while the services and the store are still there.
            QWidget window;
            window.resize(1400, 900);
            window.show();
            auto basket = store->box("basketBox")->valuesAs<Basket>().front();
            SaleDetailScreen* detail = SaleDetailScreen::open(&window, basket);
            QVERIFY(detail);
            // Opened without reading them: the lines are still being read, and the page says so. The
            // page asks for the box at the cashier's priority, so a box of a few lines may be read
            // before the page is looked at; a year's lines never are.
            if (otherLines > 0)
                QVERIFY(store->box("basketLineBox")->isOpening());
            // For a small box this part may be skipped, since the box can already be open by now.
            // The 25000 lines are what make sure that the loading text is checked at least once.
            if (store->box("basketLineBox")->isOpening()) {
                QVERIFY(!detail->areLinesRead());
                auto* note = detail->findChild<QLabel*>(QStringLiteral("linesNote"));
                QVERIFY(note);
                QCOMPARE(note->text(), QStringLiteral("Loading the sale's items..."));
            }
            if (unreadable) {
                // The note is looked up anew at each try, because the page may replace its labels
                // as its state changes. A pointer kept from before could be dangling.
                QTRY_VERIFY(detail->findChild<QLabel*>(QStringLiteral("linesNote"))
                    && detail->findChild<QLabel*>(QStringLiteral("linesNote"))->text()
                        == QStringLiteral("The sale's items could not be read."));
                QVERIFY(detail->lineTitles().isEmpty());
            } else {
                // The turns between the box's opening and the lines shown: one for a small box;
                // for a year's, the lookup's slices, the page saying meanwhile that it loads.
                int openTurns = 0;
                QElapsedTimer waited;
                waited.start();
                // Turns are run by hand so that each one can be looked at. Turns while the box is
                // still opening, and the last one in which the lines appear, are skipped; those
                // left over are the lookup's slices, and in each the page must still show its
                // loading text. The 60 seconds only stop a hang from lasting forever.
                while (!detail->areLinesRead() && waited.elapsed() < 60000) {
                    QCoreApplication::processEvents();
                    if (store->box("basketLineBox")->isOpening() || detail->areLinesRead())
                        continue;
                    ++openTurns;
                    QCOMPARE(detail->findChild<QLabel*>(QStringLiteral("linesNote"))->text(),
                        QStringLiteral("Loading the sale's items..."));
                }
                QVERIFY(detail->areLinesRead());
                QVERIFY(service<BasketBloc>().lineLookupIsMade());
                // More than two turns between the open box and the shown lines prove that the
                // lookup gave the event loop its turn. One long pass over 25000 lines would give a
                // count near zero and hold up the till.
                if (otherLines > 0)
                    QVERIFY2(openTurns > 2, qPrintable(QString::number(openTurns)));
                QTRY_COMPARE(detail->lineTitles().size(), 1);
                QTRY_VERIFY(!detail->findChild<QLabel*>(QStringLiteral("linesNote")));
            }
        }
        // The order is the reverse of the setup: leftover turns run first, then the registry stops
        // being current before it is destroyed, and the store is let go last. Services destroyed
        // after the store would be left with a dead pointer.
        QTest::qWait(50);
        ServiceRegistry::setCurrent(nullptr);
        services.reset();
        setLocalStore(nullptr);
        store.reset();
        AnalyticsService::setLayer(nullptr);
    }

    // A year of sales, tenders and customers read from the store's files: a sale's page, the
    // sales table and a void each read the records they show or change, never the whole box.
    // A year of sales is indexed a slice per turn: History opened at once says it is reading, and
    // then lists every sale, one completed while it read among them, as a whole build would.
    void aYearOfSalesIsListedWithoutHoldingTheTill()
    {
        HistoryEnv env;
        std::vector<std::shared_ptr<Record>> baskets;
        // Each fifth sale is a void, which gives 600 voids and 2400 sales. The day runs from 01 to
        // 28 and is padded to two digits, since "2024-05-1T10:00:00" would not be read as an ISO
        // date. About 107 sales share each moment, so equal times are common.
        for (int i = 0; i < 3000; ++i)
            baskets.push_back(sale(QStringLiteral("sale-%1").arg(i), i % 5 == 0 ? 4 : 3,
                QStringLiteral("2024-05-%1T10:00:00").arg(1 + i % 28, 2, 10, QLatin1Char('0')), 10.0 + i % 7));
        env.box("basketBox")->addAll(baskets);
        // The screen is made without env.open(), because that processes events and would let the
        // index get ahead. Here the index must still be unbuilt and already under way when it is
        // first looked at.
        auto* history = new SalesHistoryScreen([] {}, &env.window);
        env.screen = history;
        SalesHistoryIndex& index = SalesHistoryIndex::of(service<BasketBloc>());
        QVERIFY(!index.isBuilt());
        QVERIFY(index.isBuilding());
        QCOMPARE(history->countText(), QStringLiteral("Loading Transactions..."));
        // One slice, then a sale completed while the rest is read.
        QCoreApplication::processEvents();
        // This sale arrives when part of the box has been read. The index must neither miss it nor
        // count it twice: 3000 sales and this one make 3001. Its date in June is later than all of
        // the others, so it must come first on the page.
        env.add(sale(QStringLiteral("late"), 3, QStringLiteral("2024-06-01T09:00:00"), 12.0));
        QTRY_VERIFY(index.isBuilt());
        QTRY_COMPARE(history->countText(), QStringLiteral("Count: 3001"));
        QCOMPARE(history->pagedBaskets().front()->guid, std::optional<QString>(QStringLiteral("late")));
        // The same answer as a filter over the whole box, for every status.
        BasketList all;
        for (const auto& basket : env.box("basketBox")->valuesAs<Basket>())
            all.push_back(basket);
        // Status 0 means no choice of status, so it lists sales and voids together. The other two
        // rounds check that sales and voids are each complete and in order.
        for (const qint64 status : {qint64(0), qint64(3), qint64(4)}) {
            SalesHistoryFilter filter;
            filter.status = status;
            QCOMPARE(guidsOf(index.filter(filter)), guidsOf(filterSalesHistory(all, filter)));
        }
    }

    // Many sales of the same minute, read and then sorted over turns while the till completes,
    // changes and removes sales at every turn: once built, every status lists what a filter over
    // the whole box lists, in the same order.
    void aHistoryReadAndSortedOverTurnsMatchesTheWholeBox()
    {
        HistoryEnv env;
        // A fixed seed makes the same draws in the same order on each run. The number of turns
        // still depends on the machine, so a failure may stop at another turn, but it grows from
        // the same sequence.
        QRandomGenerator random(58);
        // 28 days, 10 hours and 4 quarters give 1120 different times for 30000 sales, so some 27
        // share each one. The order among equal times is therefore tested heavily, and an index
        // that settles ties otherwise than the plain filter fails.
        const auto randomTime = [&random] {
            return QStringLiteral("2024-05-%1T%2:%3:00")
                .arg(1 + random.bounded(28), 2, 10, QLatin1Char('0'))
                .arg(8 + random.bounded(10), 2, 10, QLatin1Char('0'))
                .arg(15 * random.bounded(4), 2, 10, QLatin1Char('0'));
        };
        const auto randomStatus = [&random] { return random.bounded(3) == 0 ? qint64(4) : qint64(3); };
        std::vector<std::shared_ptr<Record>> baskets;
        // A year's sales were sent long ago: the screen's download has only the late ones to send.
        for (int i = 0; i < 30000; ++i) {
            auto basket = sale(QStringLiteral("sale-%1").arg(i), randomStatus(), randomTime(), 5.0 + i % 11);
            basket->isUploaded = basket->isSynced = true;
            baskets.push_back(basket);
        }
        Box* box = env.box("basketBox");
        box->addAll(baskets);
        auto* history = new SalesHistoryScreen([] {}, &env.window);
        env.screen = history;
        SalesHistoryIndex& index = SalesHistoryIndex::of(service<BasketBloc>());
        QVERIFY(index.isBuilding());
        int made = 0;
        int turns = 0;
        // Each turn makes one random change and then lets the index do one share of its work, so
        // changes hit sales already read, sales not yet read and the sorting itself. The limit of
        // 20000 turns ends the loop if changes ever kept the index from finishing; the check after
        // it then fails.
        while (!index.isBuilt() && turns < 20000) {
            const QList<BoxKey> keys = box->keys();
            // The keys are read anew each turn, since the turn before may have added or removed a
            // record. The box starts with 30000 records and loses at most about one per turn, so
            // the list does not run empty here.
            const auto key = keys[qsizetype(random.bounded(quint32(keys.size())))];
            const quint32 choice = random.bounded(4);
            // The four choices are equally likely: 0 adds a sale, 3 deletes one, 1 changes one of
            // its three times and 2 draws a new status, which may be the one it had. A key that
            // yields no basket leaves the turn without a change.
            if (choice == 0) {
                box->add(sale(QStringLiteral("late-%1").arg(made++), randomStatus(), randomTime(), 9.5));
            } else if (choice == 3) {
                box->delete_(key);
            } else if (auto basket = box->getAs<Basket>(key)) {
                if (choice == 1) {
                    // One of the three times is chosen and assigned through a single expression.
                    // Whether the sale moves depends on which of them counts for it: a new
                    // updatedAt on a sale that has a madeAt must leave it where it is.
                    const quint32 which = random.bounded(3);
                    (which == 0          ? basket->updatedAt
                            : which == 1 ? basket->createdAt
                                         : basket->madeAt)
                        = at(randomTime());
                } else
                    basket->status = randomStatus();
                basket->save();
            }
            QCoreApplication::processEvents();
            ++turns;
        }
        QVERIFY(index.isBuilt());
        // A build that was over within three turns would have met almost none of the changes, and
        // the comparison below would prove little.
        QVERIFY2(turns > 3, "the index was built in one turn");
        BasketList all;
        for (const auto& basket : box->valuesAs<Basket>())
            all.push_back(basket);
        for (const qint64 status : {qint64(0), qint64(3), qint64(4)}) {
            SalesHistoryFilter filter;
            filter.status = status;
            QCOMPARE(guidsOf(index.filter(filter)), guidsOf(filterSalesHistory(all, filter)));
        }
        // Once the screen's download of new transactions is back.
        QTRY_COMPARE_WITH_TIMEOUT(history->countText(), QStringLiteral("Count: %1").arg(box->length()), 30000);
    }

    void aSaleReadsOnlyItsOwnRecords()
    {
        // More sales than customers, so customers repeat: sale i belongs to customer i % 2000. The
        // sales looked at below have numbers under 2000, so sale 7 is simply Customer 7.
        constexpr int sales = 3000;
        constexpr int customers = 2000;
        AnalyticsService::setLayer(std::make_shared<FakeAnalytics>());
        BackendFixture backend;
        QTemporaryDir dir;
        {
            // The records are written by one store and read back by another. Only a store opened
            // from files has records that are not built yet; those added in memory exist already
            // and could not show how many a page reads.
            AppStore first(dir.path());
            first.box("companyBox")->add(std::make_shared<Company>(CompanyFields {.guid = "c-1", .isSignedIn = true}));
            first.box("siteBox")->add(
                std::make_shared<Site>(SiteFields {.guid = "s-1", .name = "Main", .isSignedIn = true}));
            auto user = std::make_shared<User>(
                UserFields {.guid = "u-1", .fname = "Ann", .sname = "Bell", .live = true, .isSignedIn = true});
            user->technician = true;
            first.box("userBox")->add(user);
            std::vector<std::shared_ptr<Record>> people;
            for (int i = 0; i < customers; ++i)
                people.push_back(std::make_shared<Community>(CommunityFields {.guid = QStringLiteral("cust-%1").arg(i),
                    .name = QStringLiteral("Customer %1").arg(i),
                    .type = "0"}));
            first.box("communityBox")->addAll(people);
            std::vector<std::shared_ptr<Record>> baskets;
            std::vector<std::shared_ptr<Record>> tenders;
            for (int i = 0; i < sales; ++i) {
                baskets.push_back(sale(QStringLiteral("sale-%1").arg(i), 3, "2024-05-01T10:00:00", 10.0,
                    QStringLiteral("u-1"), QStringLiteral("cust-%1").arg(i % customers)));
                tenders.push_back(std::make_shared<Tender>(TenderFields {.guid = QStringLiteral("t-%1").arg(i),
                    .basketGuid = QStringLiteral("sale-%1").arg(i),
                    .amount = 10.0}));
            }
            auto refund = sale("ref", 3, "2024-05-02T10:00:00", -10.0);
            // The link from a refund to its sale stands on the refund. To show the banner on sale
            // 7 the page has to find "ref" by the sale's guid, without building 3000 baskets to
            // look for it.
            refund->originalGuid = QStringLiteral("sale-7");
            baskets.push_back(refund);
            first.box("basketBox")->addAll(baskets);
            first.box("tenderBox")->addAll(tenders);
        }
        AppStore again(dir.path());
        Box* baskets = again.box("basketBox");
        Box* tenders = again.box("tenderBox");
        Box* people = again.box("communityBox");
        // unbuiltCount tells how many records of a box have been stored but not yet made into
        // objects. Taken now, it is the mark that the checks at the end compare with; each record
        // read from here on lowers it by one.
        const qint64 basketsUnbuilt = baskets->unbuiltCount();
        const qint64 tendersUnbuilt = tenders->unbuiltCount();
        const qint64 peopleUnbuilt = people->unbuiltCount();
        // Opening the store may build a few records of its own, so up to nine are allowed for
        // sales and customers. If opening built whole boxes, the differences measured later would
        // mean nothing.
        QVERIFY(basketsUnbuilt > sales - 10);
        QVERIFY(tendersUnbuilt > sales - 10);
        QVERIFY(peopleUnbuilt > customers - 10);

        QWidget window;
        window.resize(1400, 900);
        window.show();
        const auto sold = service<BasketBloc>().basketByGuid(QStringLiteral("sale-7"));
        QVERIFY(sold);
        SaleDetailScreen* detail = SaleDetailScreen::open(&window, sold);
        QCOMPARE(detail->bannerTexts(), QStringList {"This sale has been refunded. View Refund (REF)."});
        // Looks through the labels that exist at the moment of the call, so it answers for what is
        // on the page and not for what the model knows.
        const auto shows = [&](const QString& text) {
            for (QLabel* label : detail->findChildren<QLabel*>()) {
                if (label->text() == text)
                    return true;
            }
            return false;
        };
        QVERIFY(shows(QStringLiteral("Customer 7")));
        detail->close_();

        // The table's page names each row's customer.
        VTableSales table;
        std::vector<std::shared_ptr<Basket>> page;
        // Sales 100 to 149 fill one page of 50 rows. Their customers have the same numbers, so the
        // first and last names show that each row got its own customer and not a neighbour's.
        for (int i = 100; i < 150; ++i)
            page.push_back(service<BasketBloc>().basketByGuid(QStringLiteral("sale-%1").arg(i)));
        table.setBaskets(page);
        QStringList named;
        for (int row = 0; row < table.salesModel()->rowCount(); ++row)
            named << table.salesModel()->customerName(row);
        QCOMPARE(named.size(), 50);
        QCOMPARE(named.front(), QStringLiteral("Customer 100"));
        QCOMPARE(named.back(), QStringLiteral("Customer 149"));

        // A void reverses the sale's own tender, and only it.
        const auto voided = service<BasketBloc>().basketByGuid(QStringLiteral("sale-8"));
        // The void is awaited to its end, because the tenders are counted straight after it. It
        // adds a tender of -10.00 beside the 10.00 that was paid, so the two cancel out, and the
        // box grows from 3000 to 3001.
        QVERIFY(await(service<BasketBloc>().voidBasketLocally({}, voided)));
        QStringList amounts;
        for (const auto& tender : service<TenderBloc>().tendersOf(QStringLiteral("sale-8")))
            amounts << QString::number(tender->amount.value_or(0), 'f', 2);
        QCOMPARE(amounts, (QStringList {"10.00", "-10.00"}));
        QCOMPARE(tenders->length(), sales + 1);

        // Each read the few records it needed.
        QVERIFY2(baskets->unbuiltCount() > basketsUnbuilt - 200, qPrintable(QString::number(baskets->unbuiltCount())));
        QVERIFY2(tenders->unbuiltCount() > tendersUnbuilt - 20, qPrintable(QString::number(tenders->unbuiltCount())));
        QVERIFY2(people->unbuiltCount() > peopleUnbuilt - 200, qPrintable(QString::number(people->unbuiltCount())));
        AnalyticsService::setLayer(nullptr);
    }

    void filters_data()
    {
        QTest::addColumn<QString>("search");
        QTest::addColumn<qint64>("status");
        QTest::addColumn<QString>("cashier");
        QTest::addColumn<QString>("customer");
        QTest::addColumn<QString>("start");
        QTest::addColumn<QString>("end");
        QTest::addColumn<QStringList>("expected");
        // The newest sale comes first. The same list serves as the answer for rows without any
        // filter; rows with a filter give a part of it in the same order.
        const QStringList everyone {
            "paid-next-day", "next-day", "late", "refund", "voided", "odd", "sale-2", "sale-1", "downloaded"};
        QTest::newRow("all") << "" << qint64(0) << ""
                             << ""
                             << ""
                             << "" << everyone;
        // A refund is a completed sale with a negative total, so status 3 includes it. "voided"
        // and "odd" are the two that fall out of the full list.
        QTest::newRow("sales") << "" << qint64(3) << ""
                               << ""
                               << ""
                               << ""
                               << QStringList {
                                      "paid-next-day", "next-day", "late", "refund", "sale-2", "sale-1", "downloaded"};
        QTest::newRow("voids") << "" << qint64(4) << ""
                               << ""
                               << ""
                               << "" << QStringList {"voided"};
        QTest::newRow("a cashier") << "" << qint64(0) << "u-2"
                                   << ""
                                   << ""
                                   << "" << QStringList {"sale-2"};
        // A chosen customer lists that customer's sales only, never the anonymous ones.
        QTest::newRow("a customer") << "" << qint64(0) << ""
                                    << "cust-1"
                                    << ""
                                    << "" << QStringList {"late"};
        // Both ends belong to the range: "late" stands exactly on the end at 23:59:59 and is
        // listed, while "next-day" one second later is not.
        QTest::newRow("one day") << "" << qint64(0) << ""
                                 << ""
                                 << "2024-05-01T00:00:00"
                                 << "2024-05-01T23:59:59"
                                 << QStringList {"late", "refund", "voided", "odd", "sale-2", "sale-1", "downloaded"};
        QTest::newRow("the day it was paid") << "" << qint64(0) << ""
                                             << ""
                                             << "2024-05-02T00:00:00"
                                             << "2024-05-02T23:59:59" << QStringList {"paid-next-day", "next-day"};
        QTest::newRow("made date as shown") << "2024-05-02 at 09" << qint64(0) << ""
                                            << ""
                                            << ""
                                            << "" << QStringList {"paid-next-day"};
        // The search matches the texts as the table shows them.
        QTest::newRow("time as shown") << "at 14" << qint64(0) << ""
                                       << ""
                                       << ""
                                       << "" << QStringList {"sale-2", "sale-1"};
        QTest::newRow("time without the space") << "at14" << qint64(0) << ""
                                                << ""
                                                << ""
                                                << "" << QStringList {};
        // The total 125.5 is found as "125.50" because the search looks at the text with two
        // decimals.
        QTest::newRow("total with 2 decimals") << "125.50" << qint64(0) << ""
                                               << ""
                                               << ""
                                               << "" << QStringList {"sale-1"};
        QTest::newRow("document number") << "VOIDED" << qint64(0) << ""
                                         << ""
                                         << ""
                                         << "" << QStringList {"voided"};
        QTest::newRow("negative total") << "-40.00" << qint64(0) << ""
                                        << ""
                                        << ""
                                        << "" << QStringList {"refund"};
    }

    // Runs the plain function without store, services or screen. If this case fails together with
    // the index case, the fault is in the shared rules; if only the index case fails, it is in how
    // the index follows the box.
    void filters() { QTEST(guidsOf(filterSalesHistory(filterTableBaskets(), filterOfRow())), "expected"); }

    // The index the screen filters through answers as a run over the whole box does, at first and
    // after each kind of change under it: new baskets, changed statuses, dates, customers and
    // totals, a record replaced, deletions and a clear.
    void indexFollowsTheBox_data() { filters_data(); }
    void indexFollowsTheBox()
    {
        HistoryEnv env;
        Box* box = env.box("basketBox");
        std::vector<std::shared_ptr<Record>> records;
        for (const auto& basket : filterTableBaskets())
            records.push_back(basket);
        box->addAll(records);
        // No event turn runs between asking for the index and filtering through it, so the answer
        // must be complete even though the build over turns has had no chance to run.
        SalesHistoryIndex& index = SalesHistoryIndex::of(service<BasketBloc>());
        const SalesHistoryFilter filter = filterOfRow();
        QTEST(guidsOf(index.filter(filter)), "expected");

        // Walks the box and stops the whole program if the guid is missing. A null result would
        // crash in the next line anyway, without naming the basket.
        const auto byGuid = [&](const QString& guid) {
            for (const auto& basket : box->valuesAs<Basket>()) {
                if (basket->guid == guid)
                    return basket;
            }
            qFatal("no basket %s", qPrintable(guid));
        };
        // Puts the same question to the index and to the whole box, with no turn of the event loop
        // in between: the index must know of a change by the time it is next asked. Both answers
        // are printed when they differ, since the caller's check tells only which step failed.
        const auto answersAsTheBox = [&](const char* step) {
            const QStringList fromIndex = guidsOf(index.filter(filter));
            const QStringList fromBox = guidsOf(filterSalesHistory(box->valuesAs<Basket>(), filter));
            if (fromIndex != fromBox)
                qWarning(
                    "after %s: index %s, box %s", step, qPrintable(fromIndex.join(',')), qPrintable(fromBox.join(',')));
            return fromIndex == fromBox;
        };

        // The batch mixes sales that belong in the list with one that does not, as "new-parked" is
        // still parked. "same-time" has exactly the time and total of "sale-1", so their order
        // among themselves is checked too.
        box->addAll({sale("new-1", 3, "2024-05-01T14:30:00", 7.25, QStringLiteral("u-2"), QStringLiteral("cust-1")),
            sale("new-2", 4, "2024-05-01T09:00:00", 0.0), sale("new-parked", 2, "2024-05-01T14:31:00", 3.0),
            sale("same-time", 3, "2024-05-01T14:03:07", 125.5)});
        QVERIFY(answersAsTheBox("a batch of new baskets"));

        // Setting a field changes only the object; save() is what stores it and lets the index
        // learn of it. Each change here moves a sale in another way: a new status, a new date, a
        // new customer and total, or a basket that starts to count.
        auto sale1 = byGuid("sale-1");
        sale1->status = 4;
        sale1->save();
        // This sale has only updatedAt, so the new time does move it: from the end of 1 May to 30
        // April, out of the row that asks for one day.
        auto late = byGuid("late");
        late->updatedAt = at("2024-04-30T10:00:00");
        late->save();
        // Reprinted or e-mailed: a later change does not move it; a stamp does.
        auto paidNextDay = byGuid("paid-next-day");
        paidNextDay->updatedAt = at("2024-04-29T10:00:00");
        paidNextDay->save();
        auto downloaded = byGuid("downloaded");
        // The new stamp takes the place of createdAt, so the sale moves from 11:00 to 14:40,
        // between "sale-1" and "sale-2", and now has a time that the search for "at 14" matches.
        downloaded->madeAt = at("2024-05-01T14:40:00");
        downloaded->save();
        auto odd = byGuid("odd");
        // The guid is the one of "cust-1" in capitals. Index and plain filter must treat the
        // difference in case alike, and the row with a chosen customer shows it if they do not.
        odd->communityGuid = QStringLiteral("CUST-1");
        odd->incl = 140.0;
        odd->save();
        auto parked = byGuid("parked");
        // Until now this basket was in no list, because it was parked. It has to enter the index
        // through a saved change and not through an addition, as does the one without a cashier
        // below.
        parked->status = 3;
        parked->save();
        auto noCashier = byGuid("no-cashier");
        noCashier->cashierGuid = QStringLiteral("u-2");
        noCashier->documentNumber = QStringLiteral("VOIDED-2");
        noCashier->save();
        QVERIFY(answersAsTheBox("saved changes"));

        const auto refundKey = *byGuid("refund")->key();
        // Another object takes over the key, so the index must drop "refund" and take in
        // "replaced". The total is again -40.0, which the search for a negative total matches for
        // the new one only.
        box->put(refundKey, sale("replaced", 3, "2024-05-01T14:45:00", -40.0));
        QVERIFY(answersAsTheBox("a record replaced under its key"));

        byGuid("sale-2")->delete_();
        // The keys are gathered before the call, as a deleted record can no longer be found by its
        // guid. Single and group deletion are both used, since the box may report them
        // differently.
        box->deleteAll({*byGuid("next-day")->key(), *byGuid("new-1")->key()});
        QVERIFY(answersAsTheBox("deletions"));

        // A clear removes everything at once. The sale added next shows that the index still
        // follows the box afterwards and keeps nothing of the old content.
        box->clear();
        QVERIFY(index.filter(filter).empty());
        box->add(sale("after-clear", 3, "2024-05-01T14:10:00", 125.5, QStringLiteral("u-2"), QStringLiteral("cust-1")));
        QVERIFY(answersAsTheBox("a clear and a new sale"));
    }

    void shownTexts()
    {
        // A sale without a total shows "0.0" and one with a total shows two decimals, so the two
        // texts differ in form and not only in value.
        auto basket = sale("s", 3, "2024-05-01T14:03:07", std::nullopt);
        QCOMPARE(saleDateText(*basket), QStringLiteral("2024-05-01 at 14:03:07"));
        QCOMPARE(saleTotalText(*basket), QStringLiteral("0.0"));
        basket->incl = 125.5;
        QCOMPARE(saleTotalText(*basket), QStringLiteral("125.50"));
        // A payout of 20.00 left the drawer.
        auto payout = sale("po", 6, "2024-05-01T14:03:07", 20.0);
        QCOMPARE(saleTotalText(*payout), QStringLiteral("-20.00"));
        QCOMPARE(quantityText(2.0), QStringLiteral("2.0"));
        QCOMPARE(quantityText(-1.0), QStringLiteral("-1.0"));
        QCOMPARE(quantityText(0.25), QStringLiteral("0.25"));
        QCOMPARE(quantityText(std::nullopt), QStringLiteral("0.0"));
        QCOMPARE(componentsText({"Burger", "Chips"}), QStringLiteral("(Burger, Chips)"));
        // Twelve names are too long for the line, so the middle is replaced by "..." while the
        // first ones and the last two stay. The short list above is shown whole.
        QStringList many;
        for (int i = 0; i < 12; ++i)
            many << QStringLiteral("Component %1").arg(i);
        const QString shortened = componentsText(many);
        QVERIFY(shortened.startsWith(QStringLiteral("(Component 0, Component 1, Component 2, ")));
        QVERIFY(shortened.endsWith(QStringLiteral(", ..., Component 10, Component 11)")));

        // The retrieve-sale entries.
        auto parked = sale("p", 2, "2025-03-05T09:07:00", 45.0);
        parked->documentNumber.reset();
        parked->note = "table 4";
        parked->lineQty = 3;
        QCOMPARE(storedSaleLabel(*parked), QStringLiteral("Sale - table 4"));
        // Day, month, hour and minute are written without leading zeros: 5 March at 09:07 becomes
        // "5/3/2025 9:7". The history table writes dates in another form, so the two must not
        // share a function.
        QCOMPARE(storedSaleDateLine(*parked), QStringLiteral("Date: 5/3/2025 9:7"));
        QCOMPARE(storedSaleTotalsLine(*parked), QStringLiteral("Items: 3, Total: R45.00"));
        // The word "null" as a note counts as no note. Without that rule the cashier would read
        // "Sale - null" in the list.
        parked->note = "null";
        QCOMPARE(storedSaleLabel(*parked), QStringLiteral("Sale"));
        auto shown = sale("shown", 2, "2025-03-05T09:07:00", 1.0);
        // Of the three, "done" is left out for its status and "shown" because its guid is passed
        // as the basket now on screen, which leaves only the parked one.
        const BasketList stored {parked, shown, sale("done", 3, "2025-03-05T09:07:00", 1.0)};
        QCOMPARE(guidsOf(storedSalesFor(stored, shown->guid)), QStringList {"p"});
        // A sale parked at another site, kept through a store switch, is offered only there.
        auto elsewhere = sale("elsewhere", 2, "2025-03-05T09:07:00", 5.0);
        elsewhere->sguid = "s-2";
        const BasketList both {parked, elsewhere};
        QCOMPARE(guidsOf(storedSalesFor(both, std::nullopt, QStringLiteral("s-1"))), QStringList {"p"});
        QCOMPARE(guidsOf(storedSalesFor(both, std::nullopt, QStringLiteral("s-2"))), QStringList {"elsewhere"});
    }

    void saleActions_data()
    {
        QTest::addColumn<qint64>("status");
        QTest::addColumn<double>("incl");
        QTest::addColumn<bool>("reprint");
        QTest::addColumn<bool>("online");
        QTest::addColumn<bool>("printers");
        QTest::addColumn<bool>("refunded");
        QTest::addColumn<bool>("narrow");
        QTest::addColumn<QStringList>("expected");
        // The rows name what is expected in the order of the buttons, and the order is part of the
        // check: a wide window puts email before print, a narrow one print before email.
        QTest::newRow("wide, everything") << qint64(3) << 10.0 << true << true << true << false << false
                                          << QStringList {"email", "print", "kitchen", "refund", "void"};
        QTest::newRow("narrow, everything") << qint64(3) << 10.0 << true << true << true << false << true
                                            << QStringList {"print", "email", "kitchen", "refund", "void"};
        // E-mail needs the reprint right in both layouts.
        QTest::newRow("narrow, no reprint")
            << qint64(3) << 10.0 << false << true << false << false << true << QStringList {"refund", "void"};
        // Without a connection both refund and void disappear, while the actions that only put out
        // the receipt stay.
        QTest::newRow("offline") << qint64(3) << 10.0 << true << false << true << false << false
                                 << QStringList {"email", "print", "kitchen"};
        // A sale that has been refunded can still be voided but not refunded a second time. The
        // kitchen action is missing here because the row has no printers, not because of the
        // refund.
        QTest::newRow("refunded sale") << qint64(3) << 10.0 << true << true << false << true << false
                                       << QStringList {"email", "print", "void"};
        QTest::newRow("voided") << qint64(4) << 0.0 << true << true << false << true << false
                                << QStringList {"email", "print"};
        QTest::newRow("account payment") << qint64(5) << 50.0 << true << true << false << false << false
                                         << QStringList {"email", "print"};
    }

    void saleActions()
    {
        QFETCH(qint64, status);
        QFETCH(double, incl);
        SaleActionRights rights;
        QFETCH(bool, reprint);
        QFETCH(bool, online);
        QFETCH(bool, printers);
        QFETCH(bool, refunded);
        QFETCH(bool, narrow);
        rights.allowReprint = reprint;
        rights.allowSale = true;
        rights.online = online;
        rights.hasPrinters = printers;
        rights.refundOrHasRefund = refunded;
        const auto basket = sale("s", status, "2024-05-01T10:00:00", incl);
        QStringList names;
        for (SaleAction action : saleActionsFor(*basket, rights, narrow)) {
            // The labels are picked by the number of the action, so their order must be that of
            // the SaleAction values. A value added or moved there needs the same change here; one
            // past the fifth would read beyond the array.
            static const char* const labels[] = {"print", "email", "kitchen", "refund", "void"};
            names << QString::fromLatin1(labels[int(action)]);
        }
        QTEST(names, "expected");
        // A free sale voids with the refund wording.
        auto free = sale("free", 3, "2024-05-01T10:00:00", 0.0);
        QCOMPARE(voidWordingFor(*free).title, QStringLiteral("Confirm Void Refund"));
        QCOMPARE(
            voidWordingFor(*sale("paid", 3, "2024-05-01T10:00:00", 10.0)).title, QStringLiteral("Confirm Void Sale"));
    }

    void tableLayouts_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("columns");
        // The widths stand on both sides of each limit: one column up to 399, two from 400 to 1199
        // and six from 1200.
        QTest::newRow("399") << 399 << 1;
        QTest::newRow("400") << 400 << 2;
        QTest::newRow("1199") << 1199 << 2;
        QTest::newRow("1200") << 1200 << 6;
    }

    void tableLayouts()
    {
        QFETCH(int, width);
        HistoryEnv env(true, {width, 800});
        env.box("communityBox")->add(std::make_shared<Community>(CommunityFields {.guid = "cust-1", .name = "Zed"}));
        auto refund = sale("r", 3, "2024-05-01T10:00:00", -20.0, QStringLiteral("u-1"), QStringLiteral("cust-1"));
        // The second sale has a cashier no user record matches, no customer and no total, and is
        // marked as synced. It checks what the table does when there is nothing to show, while the
        // refund beside it has all of these.
        auto stranger = sale("x", 3, "2024-05-01T09:00:00", std::nullopt, QStringLiteral("nobody"));
        stranger->isSynced = true;
        env.add(refund);
        env.add(stranger);
        // The model is used without a view, so the column count depends on the layout that is set
        // and not on the real size of a widget. The layout is set before the baskets.
        SalesTableModel table;
        SalesTableModel* model = &table;
        model->setLayout(salesTableLayoutFor(width));
        model->setBaskets({refund, stranger});
        QTEST(model->columnCount(), "columns");
        QCOMPARE(model->data(model->index(0, 0), SalesTableModel::badgeRole).toString(), QStringLiteral("Refund"));
        QVERIFY(model->data(model->index(0, 0), SalesTableModel::unsyncedRole).toBool());
        QVERIFY(!model->data(model->index(1, 0), SalesTableModel::unsyncedRole).toBool());
        QCOMPARE(model->cashierName(0), QStringLiteral("Ann Bell"));
        QCOMPARE(model->cashierName(1), QString());
        const QStringList lines = model->data(model->index(1, 0), SalesTableModel::linesRole).toStringList();
        if (model->columnCount() == 6) {
            QCOMPARE(model->data(model->index(1, 5), Qt::DisplayRole).toString(), QStringLiteral("0.0"));
            QCOMPARE(model->data(model->index(0, 3), Qt::DisplayRole).toString(), QStringLiteral("Zed"));
        } else {
            // The folded first cell: no Cashier line for an unknown cashier.
            QCOMPARE(lines, (QStringList {"X", "2024-05-01 at 09:00:00", "Incl. Total: 0.0"}));
        }
        // The status control follows the window: buttons from 1000 up, a dropdown below.
        auto* history = env.open();
        QCOMPARE(history->statusDropdown() != nullptr, env.window.width() < 1000);
    }

    void pagingAndEmptyPanels()
    {
        HistoryEnv env;
        // The sales are one minute apart, so b0 is the oldest and b150 the newest. With 50 on a
        // page, 151 sales need four pages, the last with a single sale: one more than fits on
        // three.
        for (int i = 0; i < 151; ++i)
            env.add(sale(QStringLiteral("b%1").arg(i), 3,
                QDateTime(QDate(2024, 5, 1), QTime(8, 0)).addSecs(i * 60).toString(Qt::ISODate), 10.0));
        auto* history = env.open();
        QCOMPARE(history->countText(), QStringLiteral("Count: 151"));
        QCOMPARE(history->pageText(), QStringLiteral("Page 1 of 4"));
        QVERIFY(!history->backArrow()->isEnabled());
        // Pages count from 0 while the text counts from 1, so page 2 reads "Page 3 of 4". It
        // starts after 100 sales, and counting down from b150 the next one is b50.
        history->setPage(2);
        QCOMPARE(history->pageText(), QStringLiteral("Page 3 of 4"));
        QCOMPARE(history->pagedBaskets().front()->guid, std::optional<QString>("b50"));
        // Any filter change goes back to the first page.
        history->setStatus(3);
        QCOMPARE(history->currentPage(), 0);
        history->setPage(3);
        QCOMPARE(history->pagedBaskets().size(), std::size_t(1));
        QVERIFY(!history->forwardArrow()->isEnabled());
        // No basket has status 5, so the list is empty although the box is not. The panel then
        // speaks of search and filter, unlike the one for a till that has made no sale yet.
        history->setStatus(5);
        QVERIFY(history->showsEmptyPanel());
        QCOMPARE(history->emptyTitle(), QStringLiteral("No Transactions Found"));
        QCOMPARE(history->emptyText(), QStringLiteral("Try changing your search or filter."));
    }

    void emptyStoreAndOneBasket()
    {
        {
            // The first environment must be gone before the second is made: its destructor clears
            // the process-wide analytics layer and would take away the one the second had just
            // set.
            HistoryEnv env;
            auto* history = env.open();
            QCOMPARE(history->emptyTitle(), QStringLiteral("No Transactions Yet"));
            QCOMPARE(history->emptyText(),
                QStringLiteral("Process your first Transaction, or reload the Till to get the latest data."));
        }
        HistoryEnv env;
        // A parked sale is no transaction, so the title stays the same. But the box is no longer
        // empty, and the hint changes from processing a first sale to changing the filter.
        env.add(sale("parked", 2, "2024-05-01T10:00:00", 5.0));
        auto* history = env.open();
        QCOMPARE(history->emptyTitle(), QStringLiteral("No Transactions Yet"));
        QCOMPARE(history->emptyText(), QStringLiteral("Try changing your search or filter."));
    }

    void newBasketsAppearWithoutAFilterChange()
    {
        HistoryEnv env;
        env.add(sale("first", 3, "2024-05-01T10:00:00", 5.0));
        auto* history = env.open();
        history->setStatus(3);
        QCOMPARE(history->countText(), QStringLiteral("Count: 1"));
        // A basket that arrives (a download, a refund) is listed under the filters in force.
        env.add(sale("second", 3, "2024-05-01T11:00:00", 6.0));
        // A void does not meet status 3, so the count goes from 1 to 2 and not to 3. The wait for
        // the count covers the moment until the screen has taken in the new baskets.
        env.add(sale("voided", 4, "2024-05-01T12:00:00", 0.0));
        QTRY_COMPARE(history->countText(), QStringLiteral("Count: 2"));
        QCOMPARE(guidsOf(history->filteredBaskets()), (QStringList {"second", "first"}));
        // The opening download asks for baskets and tenders after its pause.
        QTRY_VERIFY_WITH_TIMEOUT(!env.backend->requestsTo("/tenders").isEmpty(), 5000);
        QTRY_VERIFY(!history->isLoading());
    }

    void filterPanelKeepsTheFiltersInForce()
    {
        HistoryEnv env;
        env.add(sale("a", 3, "2024-05-01T10:00:00", 5.0, QStringLiteral("u-1"), QStringLiteral("cust-1")));
        env.add(sale("b", 3, "2024-05-01T11:00:00", 5.0, QStringLiteral("u-1")));
        auto* history = env.open();
        QTest::mouseClick(history->filterButton(), Qt::LeftButton);
        QTRY_VERIFY(history->showsFilters());
        QCOMPARE(history->filterButton()->labelText(), QStringLiteral("Hide Filters"));
        QVERIFY(history->userPicker());
        history->setCustomer("cust-1");
        QCOMPARE(guidsOf(history->filteredBaskets()), QStringList {"a"});
        // Closing and opening the panel may build its controls anew. The filter must therefore
        // live in the screen and not in the controls, or hiding the panel would list all
        // customers' sales again.
        history->setShowFilters(false);
        history->setShowFilters(true);
        QCOMPARE(history->filter().customerGuid, QStringLiteral("cust-1"));
        QCOMPARE(guidsOf(history->filteredBaskets()), QStringList {"a"});
    }

    void detailShowsTheSale()
    {
        HistoryEnv env;
        env.box("productBox")
            ->add(std::make_shared<Product>(ProductFields {.guid = "meal", .name = "Meal", .sell = 50.0, .type = 2}));
        env.box("productBox")
            ->add(std::make_shared<Product>(ProductFields {.guid = "burger", .name = "Burger", .type = 1}));
        env.box("productBox")
            ->add(std::make_shared<Product>(ProductFields {.guid = "chips", .name = "Chips", .type = 1}));
        env.box("productBox")
            ->add(std::make_shared<Product>(ProductFields {.guid = "tea", .name = "tea", .sell = 20.0, .type = 1}));
        auto original = env.add(sale("orig", 3, "2024-05-01T10:00:00", 100.0));
        auto refund = sale("ref", 3, "2024-05-01T11:00:00", -23.0);
        refund->originalGuid = "orig";
        refund->discount = 5.0;
        refund->note = "null";
        env.add(refund);
        // Adds one line to the refund. A line with a parent is a component of that line, here the
        // burger and the chips of the meal: it appears among its parent's details and gets no
        // title of its own.
        auto line = [&](const QString& guid, const QString& product, double qty, double sell,
                        std::optional<QString> parent = {}) {
            env.box("basketLineBox")
                ->add(std::make_shared<BasketLine>(BasketLineFields {.guid = guid,
                    .basketGuid = "ref",
                    .productGuid = product,
                    .qty = qty,
                    .sell = sell,
                    .parent = std::move(parent)}));
        };
        line("l1", "meal", -1.0, 50.0);
        line("l2", "burger", -1.0, 0.0, QStringLiteral("l1"));
        line("l3", "chips", -1.0, 0.0, QStringLiteral("l1"));
        line("l4", "tea", -1.0, 18.0);
        // Sold at 20.00 less 2.00; the catalogue's price has moved on since.
        for (const auto& sold : env.box("basketLineBox")->valuesAs<BasketLine>()) {
            if (sold->guid == QLatin1String("l4"))
                sold->discount = 2.0;
        }
        // Only the product's price in the catalogue changes. The expected list price is still
        // 20.00, the line's 18.00 plus its 2.00 discount; a page that took the catalogue's price
        // would show 26.00.
        service<BasketBloc>().productByGuid(QStringLiteral("tea"))->sell = 26.0;
        env.box("tenderBox")
            ->add(std::make_shared<Tender>(TenderFields {.guid = "t1", .basketGuid = "ref", .amount = -23.0}));
        auto* history = env.open();
        SaleDetailScreen* detail = SaleDetailScreen::open(history, refund);
        QCOMPARE(detail->badgeText(), QStringLiteral("Refund"));
        QCOMPARE(detail->bannerTexts(), QStringList {"Refund of Sale (ORIG)."});
        QCOMPARE(detail->lineTitles(), (QStringList {"Meal", "tea"}));
        QVERIFY(detail->summaryRows().contains(QStringLiteral("Discount: -5.00")));
        QVERIFY(detail->summaryRows().contains(QStringLiteral("Tender Tendered: -23.00")));
        QVERIFY(detail->summaryRows().contains(QStringLiteral("Cashier: Ann Bell")));
        QVERIFY(!detail->summaryRows().join(QLatin1Char('|')).contains(QStringLiteral("Note")));
        const auto rows = saleLineRows(service<BasketBloc>().linesOf(*refund),
            [](const std::optional<QString>& guid) { return service<BasketBloc>().productByGuid(guid); }, {});
        QCOMPARE(rows.at(0).details, (QStringList {"Quantity: -1.0", "Components: (Burger, Chips)"}));
        // The price is the quantity times the line's price, -1 × 18.00. The price before discount
        // carries the same sign, -1 × (18.00 + 2.00). The meal has no discount, so it has no list
        // price text at all.
        QCOMPARE(rows.at(1).priceText, QStringLiteral("-18.00"));
        QCOMPARE(rows.at(1).listPriceText, QStringLiteral("-20.00"));
        QCOMPARE(rows.at(0).listPriceText, QString());
        // Signed as the rows add up: a refund's discount (negative) is given back, a sale's taken off.
        Basket given;
        given.excl = -10.0;
        given.discount = -12.7;
        QCOMPARE(saleDiscountText(given), QStringLiteral("12.70"));
        given.excl = 10.0;
        given.discount = 12.7;
        QCOMPARE(saleDiscountText(given), QStringLiteral("-12.70"));
        // The refund of a line download: the original's lines, then its own, by the query.
        const auto lineReads = [&] {
            QStringList asked;
            for (const auto& request : env.backend->requestsTo("/basketlines"))
                if (request.request.method == "GET")
                    asked << request.request.queryValue("basket_guid");
            return asked;
        };
        QTRY_COMPARE(lineReads(), (QStringList {"orig", "ref"}));
        // The refunded sale names its refund.
        detail->close_();
        SaleDetailScreen* originalDetail = SaleDetailScreen::open(history, original);
        QCOMPARE(originalDetail->bannerTexts(), QStringList {"This sale has been refunded. View Refund (REF)."});
        originalDetail->close_();
    }

    void voidWithAndWithoutThePinRule_data()
    {
        QTest::addColumn<bool>("pinRule");
        QTest::newRow("no PIN rule") << false;
        QTest::newRow("PIN rule, cancelled") << true;
    }

    void voidWithAndWithoutThePinRule()
    {
        QFETCH(bool, pinRule);
        // Without technician status, the rights come from the grants below. The row with the PIN
        // rule differs only in a third grant, so what changes in the flow comes from that right.
        HistoryEnv env(false);
        env.grant(QStringLiteral("Allow Sale"));
        env.grant(QStringLiteral("Allow Reprint"));
        if (pinRule)
            env.grant(QStringLiteral("Require Manager PIN"));
        env.box("productBox")
            ->add(std::make_shared<Product>(ProductFields {.guid = "tea", .name = "Tea", .sell = 20.0, .type = 1}));
        env.box("onhandBox")
            ->add(std::make_shared<Onhand>(OnhandFields {.sguid = "s-1", .productGuid = "tea", .onhandQty = 4.0}));
        auto basket = env.add(sale("s", 3, "2024-05-01T10:00:00", 40.0));
        env.box("basketLineBox")
            ->add(std::make_shared<BasketLine>(
                BasketLineFields {.guid = "l", .basketGuid = "s", .productGuid = "tea", .qty = 2.0, .sell = 20.0}));
        env.box("tenderBox")
            ->add(std::make_shared<Tender>(TenderFields {.guid = "t", .basketGuid = "s", .amount = 40.0}));
        auto* history = env.open();
        SaleDetailScreen* detail = SaleDetailScreen::open(history, basket);
        QVERIFY(detail->actionNames().contains(QStringLiteral("Void")));
        detail->runAction(QStringLiteral("Void"));
        // This row ends here. After the dialog is cancelled the sale must still have status 3, and
        // no further question may lie on top: either nothing is open or only the sale's own page.
        if (pinRule) {
            QTRY_VERIFY(env.window.findChild<ManagerPinDialog*>());
            QTest::mouseClick(env.window.findChild<ManagerPinDialog*>()->cancelButton(), Qt::LeftButton);
            QTRY_VERIFY_WITH_TIMEOUT(
                !env.window.findChild<ManagerPinDialog*>() || !env.window.findChild<ManagerPinDialog*>()->isVisible(),
                10000);
            QTest::qWait(100);
            QCOMPARE(basket->status, std::optional<qint64>(3));
            QVERIFY(!TillDialog::topOf(history) || TillDialog::topOf(history)->objectName() == "saleDetailModal");
            return;
        }
        QTRY_VERIFY(TillDialog::topOf(history) && TillDialog::topOf(history)->objectName() == "saleActionDialog");
        TillDialog* confirm = TillDialog::topOf(history);
        QVERIFY(confirm->findChildren<QLabel*>().size() >= 2);
        // The buttons are found by their text, since the dialog has several. The search is limited
        // to the dialog, as the page under it has an action called Void too.
        VButtonBase* voidButton = nullptr;
        for (auto* button : confirm->findChildren<VButtonBase*>())
            if (button->labelText() == QStringLiteral("Void"))
                voidButton = button;
        QVERIFY(voidButton);
        // A destructive action: the red button, never the green one.
        QCOMPARE(voidButton->background(), QColor(0xE5, 0x39, 0x35));
        // The whole title shows.
        const auto wholeTitle = [](TillDialog* dialog) {
            QLabel* title = dialog->findChild<QLabel*>(QStringLiteral("dialogTitle"));
            return title && title->height() >= title->heightForWidth(title->width())
                && (title->wordWrap() || title->fontMetrics().horizontalAdvance(title->text()) <= title->width());
        };
        QTRY_VERIFY(wholeTitle(confirm));
        QTest::mouseClick(voidButton, Qt::LeftButton);
        // The items' question comes first: nothing is voided until it is answered.
        QTRY_VERIFY(TillDialog::topOf(history) && TillDialog::topOf(history) != confirm
            && TillDialog::topOf(history)->objectName() == "saleActionDialog");
        QTest::qWait(100);
        QCOMPARE(basket->status, std::optional<qint64>(3));
        TillDialog* question = TillDialog::topOf(history);
        QCOMPARE(question->findChild<QLabel*>(QStringLiteral("dialogTitle"))->text(),
            QStringLiteral("Would you like to return these items to stock?"));
        QTRY_VERIFY(wholeTitle(question));
        // A stray tap beside the card neither closes the question nor leaves the sale standing.
        QPointer<TillDialog> asked(question);
        QVERIFY(person::detail::clickAt(question, QPoint(4, 4)));
        QTest::qWait(100);
        QVERIFY(asked && asked->isVisible());
        QCOMPARE(TillDialog::topOf(history), question);
        QCOMPARE(basket->status, std::optional<qint64>(3));
        VButtonBase* yes = nullptr;
        for (auto* button : question->findChildren<VButtonBase*>())
            if (button->labelText() == QStringLiteral("Yes, return items"))
                yes = button;
        QVERIFY(yes);
        QTest::mouseClick(yes, Qt::LeftButton);
        QTRY_COMPARE(basket->status, std::optional<qint64>(4));
        QCOMPARE(basket->incl, std::optional<double>(0.0));
        // The void reaches the backend (as an update, or an insert when the upload pass has not
        // sent this basket yet), with its status.
        QTRY_VERIFY([&] {
            for (const auto& request : env.backend->requestsTo("/baskets")) {
                if (request.form.contains({"status", "4"}))
                    return true;
            }
            return false;
        }());
        QTRY_VERIFY(!env.backend->requestsTo("/tenders").isEmpty());
        // And the items go back on hand.
        const auto stock = [&] {
            QStringList figures;
            for (const auto& onhand : env.box("onhandBox")->valuesAs<Onhand>())
                figures << onhand->productGuid.value_or(QString()) + QLatin1Char('=')
                        + QString::number(onhand->onhandQty.value_or(-1));
            return figures;
        };
        QTRY_COMPARE_WITH_TIMEOUT(stock(), QStringList {"tea=6"}, 5000);
        QTRY_VERIFY(env.backend.last("/onhand", "POST").form.contains({"onhand", "6.0"}));
        // The detail shows the void: no Void, no Refund.
        QTRY_VERIFY(!detail->actionNames().contains(QStringLiteral("Void")));
        QVERIFY(!detail->actionNames().contains(QStringLiteral("Refund")));
    }

    // A printer set up after the cashier learnt where Print is moves no button: the kitchen
    // reprint's place is kept. Its reprint with nothing for the kitchen says that nothing printed.
    void detailButtonsStayPutAndAnEmptyKitchenReprintSaysSo()
    {
        HistoryEnv env;
        auto basket = env.add(sale("s", 3, "2024-05-01T10:00:00", 40.0));
        auto* history = env.open();
        QVERIFY(person::show(&env.window));
        QTRY_VERIFY(!history->isLoading());
        // Notes the horizontal place of each button within the page. A button that does not exist
        // gives a text of its own, so the two lists compare entry by entry even when one is
        // absent.
        const auto placesOf = [&](SaleDetailScreen* detail) {
            QStringList places;
            for (const char* name : {"Email", "Print", "Refund", "Void"}) {
                auto* button = detail->findChild<QWidget*>(QString::fromLatin1(name));
                places << (button ? QStringLiteral("%1@%2")
                                        .arg(QString::fromLatin1(name))
                                        .arg(button->mapTo(detail, QPoint()).x())
                                  : QString::fromLatin1(name) + QStringLiteral(" missing"));
            }
            return places;
        };
        // The first page is opened without a printer and closed again before the second is opened,
        // so the two places are measured on pages built in the same way. Only the printer record
        // lies between them.
        SaleDetailScreen* without = SaleDetailScreen::open(history, basket);
        QTRY_VERIFY(without->findChild<QWidget*>(QStringLiteral("Print")));
        QVERIFY(!without->findChild<QWidget*>(QStringLiteral("Reprint Kitchen Order")));
        const QStringList before = placesOf(without);
        without->close_();
        QTRY_VERIFY(!SaleDetailScreen::shownOver(history));

        env.box("receiptPrinterBox")
            ->add(std::make_shared<ReceiptPrinter>(ReceiptPrinterFields {.description = QStringLiteral("Front"),
                .type = QStringLiteral("ip"),
                .address = QStringLiteral("127.0.0.1")}));
        SaleDetailScreen* with = SaleDetailScreen::open(history, basket);
        QTRY_VERIFY(with->findChild<QWidget*>(QStringLiteral("Reprint Kitchen Order")));
        QCOMPARE(placesOf(with), before);

        // The one printer is no kitchen printer: nothing goes out, and the cashier is told.
        auto* kitchen = with->findChild<QAbstractButton*>(QStringLiteral("Reprint Kitchen Order"));
        // The card slides up and comes to rest before it takes taps.
        QPoint last(-1, -1);
        QTRY_VERIFY([&] {
            const QPoint now = kitchen->mapToGlobal(QPoint());
            const bool still = now == last;
            last = now;
            return still && person::detail::reaches(kitchen, kitchen->rect().center());
        }());
        QVERIFY(person::press(kitchen));
        QTRY_VERIFY([&] {
            for (VToastCard* card : env.window.findChildren<VToastCard*>()) {
                if (card->content().title == QLatin1String("Nothing to Print"))
                    return true;
            }
            return false;
        }());
    }

    // Only a completed refund makes a sale "refunded": one still open at the till, parked or
    // discarded, leaves the sale as it was, and Refund offered.
    void onlyACompletedRefundIsShownAsTheRefund_data()
    {
        QTest::addColumn<qint64>("status");
        QTest::addColumn<bool>("deleted");
        QTest::addColumn<bool>("banner");
        QTest::newRow("open") << qint64(1) << false << false;
        QTest::newRow("parked") << qint64(2) << false << false;
        // A discarded refund has the same status as an open one and differs by its deletion time
        // alone, so looking at the status would not be enough if the rule ever allowed status 1.
        QTest::newRow("discarded") << qint64(1) << true << false;
        QTest::newRow("completed") << qint64(3) << false << true;
    }
    void onlyACompletedRefundIsShownAsTheRefund()
    {
        QFETCH(qint64, status);
        QFETCH(bool, deleted);
        QFETCH(bool, banner);
        HistoryEnv env;
        auto original = env.add(sale("orig", 3, "2024-05-01T10:00:00", 23.0));
        auto refund = sale("ref", status, "2024-05-01T11:00:00", -23.0);
        refund->originalGuid = QStringLiteral("orig");
        refund->documentNumber = QStringLiteral("REF");
        if (deleted)
            refund->deletedAt = QDateTime::currentDateTime();
        env.add(refund);
        auto* history = env.open();
        SaleDetailScreen* detail = SaleDetailScreen::open(history, original);
        QCOMPARE(
            detail->bannerTexts().contains(QStringLiteral("This sale has been refunded. View Refund (REF).")), banner);
        // Esc, as a cashier at a keyboard leaves it.
        QVERIFY(person::show(&env.window));
        QVERIFY(person::pressKey(Qt::Key_Escape));
        QTRY_VERIFY(!SaleDetailScreen::shownOver(history));
        QTRY_VERIFY(!history->isLoading());
    }

    // The cashier and the customer are shown by their pictures where they have one.
    void thePeopleOfASaleShowTheirPictures()
    {
        HistoryEnv env;
        // The fetcher is set before the page is opened, because the avatars ask for their pictures
        // as they are built. It also notes each address it was asked for, which is how the checks
        // below know that both pictures were requested.
        auto pictures = std::make_shared<SolidPictures>();
        VImageFetcher::setDefault(pictures);
        const auto cashier = env.box("userBox")->valuesAs<User>().front();
        cashier->imagePath = QStringLiteral("https://pictures.example/green-cashier.png");
        cashier->save();
        auto customer = std::make_shared<Community>();
        customer->guid = QStringLiteral("cu-1");
        customer->name = QStringLiteral("Corner Cafe");
        customer->fname = QStringLiteral("Cara");
        customer->imagePath = QStringLiteral("https://pictures.example/customer.png");
        env.box("communityBox")->add(customer);
        auto basket = env.add(sale("s", 3, "2024-05-01T10:00:00", 40.0, QStringLiteral("u-1"), QStringLiteral("cu-1")));
        auto* history = env.open();
        SaleDetailScreen* detail = SaleDetailScreen::open(history, basket);
        // Looked up at each look: the page is rebuilt as its records change.
        for (const char* name : {"cashierAvatar", "customerAvatar"}) {
            QTRY_VERIFY2(
                [&] {
                    auto* avatar = detail->findChild<VAvatar*>(QString::fromLatin1(name));
                    return avatar && avatar->hasPicture();
                }(),
                name);
        }
        QVERIFY(pictures->asked.contains(QStringLiteral("https://pictures.example/green-cashier.png")));
        QVERIFY(pictures->asked.contains(QStringLiteral("https://pictures.example/customer.png")));
        detail->close_();
        QTRY_VERIFY(!history->isLoading());
        // The fetcher is shared by the whole process, so it is taken out again; otherwise later
        // cases would get these plain pictures too.
        VImageFetcher::setDefault(nullptr);
    }

    // "Yes, return items" puts the items back on hand at once, stored, while the void is still on
    // its way to the backend; the screen left meanwhile loses nothing, and the upload pass posts
    // the figure once. A line of the void whose write is in doubt goes before the level: the
    // backend, holding no level of the tea yet, moves the one posted before the line lands.
    void voidReturnsTheItemsAtOnce_data()
    {
        QTest::addColumn<bool>("lineUnanswered");
        QTest::newRow("its lines answered late") << false;
        QTest::newRow("a line never answered") << true;
    }

    void voidReturnsTheItemsAtOnce()
    {
        QFETCH(bool, lineUnanswered);
        HistoryEnv env(false);
        // Answered late, never timed out: the void's writes are still out while the test looks.
        // Never answered: in doubt once the till gives up, and held back for two timeouts from then,
        // past the next pass.
        const RequestTimeouts saved = requestTimeouts();
        const auto restore = qScopeGuard([&] { setRequestTimeouts(saved); });
        // For the late answers the timeout is four times the delay, so a reply arrives well before
        // the till gives up. For the missing answer it is 1.5 seconds, short enough for the write
        // to become doubtful while the case waits.
        const std::chrono::milliseconds timeout(lineUnanswered ? 1500 : 4 * heldReplyMs);
        setRequestTimeouts({timeout, timeout, saved.report});
        env.grant(QStringLiteral("Allow Sale"));
        env.box("productBox")
            ->add(std::make_shared<Product>(ProductFields {.guid = "tea", .name = "Tea", .sell = 20.0, .type = 1}));
        // The level starts as already uploaded, so no pass has a reason to send it. When the flag
        // is found false later on, it was the void that cleared it.
        auto onhand = std::make_shared<Onhand>(OnhandFields {.sguid = "s-1", .productGuid = "tea", .onhandQty = 4.0});
        onhand->isUploaded = true;
        onhand->isSynced = true;
        env.box("onhandBox")->add(onhand);
        auto basket = env.add(sale("s", 3, "2024-05-01T10:00:00", 40.0));
        env.box("basketLineBox")
            ->add(std::make_shared<BasketLine>(
                BasketLineFields {.guid = "l", .basketGuid = "s", .productGuid = "tea", .qty = 2.0, .sell = 20.0}));
        env.box("tenderBox")
            ->add(std::make_shared<Tender>(TenderFields {.guid = "t", .basketGuid = "s", .amount = 40.0}));
        if (lineUnanswered) {
            DevBackend::Fault unanswered = DevBackend::fault(DevBackend::FaultKind::neverAnswer);
            // Only the first insert of a line goes unanswered; reads are answered as usual, and so
            // is the second try. The fault thus puts exactly one write in doubt.
            unanswered.times = 1;
            unanswered.method = QByteArray("POST");
            env.backend->setFault("/basketlines", unanswered);
        } else {
            env.backend->setFault("/basketlines", DevBackend::delayFault(heldReplyMs));
        }
        auto* history = env.open();
        SaleDetailScreen* detail = SaleDetailScreen::open(history, basket);
        detail->runAction(QStringLiteral("Void"));
        QTRY_VERIFY(TillDialog::topOf(history) && TillDialog::topOf(history)->objectName() == "saleActionDialog");
        TillDialog* confirm = TillDialog::topOf(history);
        for (auto* button : confirm->findChildren<VButtonBase*>())
            if (button->labelText() == QStringLiteral("Void"))
                QTest::mouseClick(button, Qt::LeftButton);
        QTRY_VERIFY(TillDialog::topOf(history) && TillDialog::topOf(history) != confirm);
        TillDialog* question = TillDialog::topOf(history);
        VButtonBase* yes = nullptr;
        for (auto* button : question->findChildren<VButtonBase*>())
            if (button->labelText() == QStringLiteral("Yes, return items"))
                yes = button;
        QVERIFY(yes);
        QTest::mouseClick(yes, Qt::LeftButton);
        // Long enough for a busy machine: what proves "at once" is that the level is back while the
        // void's writes are still out (below), not how soon a loaded machine gets to it.
        QTRY_COMPARE_WITH_TIMEOUT(basket->status, std::optional<qint64>(4), 10000);
        // Back on hand before the void's lines have even been answered.
        QTRY_COMPARE_WITH_TIMEOUT(onhand->onhandQty, std::optional<double>(6.0), 10000);
        QVERIFY(!onhand->isUploaded);
        // At this moment the level has changed in the store and nothing has been sent for it.
        // Together with the flag above, this shows that the return to stock does not wait for the
        // backend.
        QVERIFY(env.backend->requestsTo("/onhand").isEmpty());
        // The cashier leaves the sale's page while the void is out.
        delete history;
        env.screen = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT(!env.backend->requestsTo("/tenders").isEmpty(), 10000);
        if (lineUnanswered) {
            // The line's insert is out, unanswered, and the till gives up on it.
            QTRY_VERIFY_WITH_TIMEOUT(
                env.backend.last(QStringLiteral("/basketlines"), "POST").request.method == "POST", 10000);
            QTRY_VERIFY_WITH_TIMEOUT(writesInDoubtHeldUntil().has_value(), 10000);
        }
        env.backend->clearFaults();
        // The pass is given a context without a screen, as the page is gone. The case waits for
        // the whole pass, so the checks after it look at a finished state.
        awaitTask(runUploadPass(std::make_shared<DetachedScreenContext>()));
        if (lineUnanswered) {
            // The line is held back: the level waits for it, read perhaps, never posted.
            for (const auto& request : env.backend->requestsTo("/onhand"))
                QCOMPARE(request.request.method, QByteArray("GET"));
            QVERIFY(!onhand->isUploaded);
            // The first pass must leave the level alone, as the line before it is still in doubt.
            // Once the hold has run out, a second pass may send the line and then the level.
            waitOutTheHolds();
            awaitTask(runUploadPass(std::make_shared<DetachedScreenContext>()));
        }
        QTRY_VERIFY_WITH_TIMEOUT(onhand->isUploaded, 5000);
        // One post of the level; the till may read the level back after it.
        QList<DevBackend::RecordedRequest> posts;
        for (const auto& request : env.backend->requestsTo("/onhand")) {
            if (request.request.method == "POST")
                posts << request;
        }
        // Exactly one post: the figure is a total, not a difference, and it must not go out once
        // before and once after the line.
        QCOMPARE(posts.size(), 1);
        QVERIFY(posts.front().form.contains({"onhand", "6.0"}));
        QCOMPARE(onhand->onhandQty, std::optional<double>(6.0));
        // And the backend holds it, the void's line taken once.
        QStringList held;
        for (const auto& record : env.backend->records(QStringLiteral("/onhand")))
            held << QString::fromStdString(boost::json::serialize(record));
        QCOMPARE(held.size(), 1);
        QVERIFY2(held.front().contains(QStringLiteral("\"onhand\":\"6.0\"")), qPrintable(held.front()));
        int lines = 0;
        for (const auto& record : env.backend->records(QStringLiteral("/basketlines")))
            lines += record.at("guid").as_string() == "l" ? 1 : 0;
        QCOMPARE(lines, 1);
    }

    void refundChecksTheRightWhenItRuns()
    {
        HistoryEnv env(false);
        env.grant(QStringLiteral("Allow Sale"));
        auto basket = env.add(sale("s", 3, "2024-05-01T10:00:00", 40.0));
        env.box("basketLineBox")
            ->add(std::make_shared<BasketLine>(
                BasketLineFields {.guid = "l", .basketGuid = "s", .productGuid = "tea", .qty = 2.0, .sell = 20.0}));
        auto* history = env.open();
        SaleDetailScreen* detail = SaleDetailScreen::open(history, basket);
        QVERIFY(detail->actionNames().contains(QStringLiteral("Refund")));
        // The right is taken away after the menu was built: the refund does nothing.
        for (const auto& grant : env.box("userPermissionBox")->valuesAs<UserPermission>())
            grant->delete_();
        detail->runAction(QStringLiteral("Refund"));
        // A short wait gives a refund that was wrongly started time to make its basket, so the
        // check for none means something. A check straight after the action could pass too early.
        QTest::qWait(100);
        QVERIFY(!service<BasketBloc>().mostRecentOpenBasket());
        env.grant(QStringLiteral("Allow Sale"));
        detail->runAction(QStringLiteral("Refund"));
        QTRY_VERIFY(service<BasketBloc>().mostRecentOpenBasket());
        const auto refund = service<BasketBloc>().mostRecentOpenBasket();
        // The new basket points back to its sale, and the quantity of 2 becomes -2, so the refund
        // brings the same items back. The page closes once the refund is under way.
        QCOMPARE(refund->originalGuid, std::optional<QString>("s"));
        QCOMPARE(service<BasketBloc>().linesOf(*refund).front()->qty, std::optional<double>(-2.0));
        QTRY_VERIFY(!SaleDetailScreen::shownOver(history));
    }

    void reprintWithoutPrintersOpensTheDocumentOfItsStatus_data()
    {
        QTest::addColumn<qint64>("status");
        QTest::addColumn<QString>("file");
        QTest::newRow("sale") << qint64(3) << "Tax Invoice";
        QTest::newRow("account payment") << qint64(5) << "Account Payment";
        QTest::newRow("petty cash") << qint64(6) << "Pay Out";
    }

    void reprintWithoutPrintersOpensTheDocumentOfItsStatus()
    {
        QFETCH(qint64, status);
        QFETCH(QString, file);
        HistoryEnv env;
        QTemporaryDir documents;
        FakeFolders folders;
        folders.documents = documents.path();
        folders.downloads = documents.path();
        FakeFileOpener opener;
        // The output holds plain pointers to two objects of this case. It must be reset before the
        // case ends, since a later print would otherwise use objects that no longer exist.
        SaleActions::setDocumentOutput(PdfOutput {&folders, &opener});
        auto basket = env.add(sale("s", status, "2024-05-01T10:00:00", 40.0));
        awaitTask(SaleActions::printReceipt(basket));
        QTRY_VERIFY_WITH_TIMEOUT(!opener.openedWithDefault.isEmpty(), 10000);
        // The path may hold the whole title, or the file name just its first word: for "Tax
        // Invoice" a name with "tax" in it is enough. Case does not matter, so the check does not
        // depend on how the file name joins its words.
        QVERIFY2(opener.openedWithDefault.first().contains(file, Qt::CaseInsensitive)
                || QFileInfo(opener.openedWithDefault.first())
                       .fileName()
                       .contains(file.section(' ', 0, 0), Qt::CaseInsensitive),
            qPrintable(opener.openedWithDefault.first()));
        SaleActions::setDocumentOutput(std::nullopt);
    }

    void retrieveSaleListIsAskedAnewAndLeavesOutTheShownBasket()
    {
        HistoryEnv env;
        auto shown = std::make_shared<Basket>(BasketFields {.guid = "shown", .status = 2});
        env.add(shown);
        env.add(std::make_shared<Basket>(BasketFields {.guid = "p1", .status = 2, .documentNumber = "P1"}));
        int loads = 0;
        // The button asks this loader for its sales, and the counter tells how often. Two openings
        // must give two loads; a list kept from the first would lack the sale parked in between.
        VDropdownSalesButton button(
            [&]() -> QCoro::Task<std::vector<std::shared_ptr<Basket>>> {
                ++loads;
                co_return storedSalesFor(env.box("basketBox")->valuesAs<Basket>(), QStringLiteral("shown"));
            },
            [](const QString&) {}, &env.window);
        env.window.show();
        QWidget* face = button.dropdown()->face();
        QTest::mouseClick(face, Qt::LeftButton);
        QTRY_VERIFY(button.dropdown()->dropdownController()->items().has_value());
        QCOMPARE(button.dropdown()->dropdownController()->items()->size(), 1);
        button.dropdown()->closeCard();
        env.add(std::make_shared<Basket>(BasketFields {.guid = "p2", .status = 2, .documentNumber = "P2"}));
        QTest::mouseClick(face, Qt::LeftButton);
        // The list may be empty for a moment while the second load runs, so a missing value is
        // read as no items and tried again, where taking the value directly would fail.
        QTRY_COMPARE(button.dropdown()->dropdownController()->items().value_or(SearchableDropdownItems {}).size(), 2);
        QCOMPARE(loads, 2);
        button.dropdown()->closeCard();
    }

    // The whole application: the till tab's product area sells a favourite, the History button
    // opens the history, and a sale's void reaches the stand-in.
    void tillToHistoryOnTheRealApplication()
    {
        HistoryEnv env;
        auto tea = std::make_shared<Product>(ProductFields {
            .guid = "tea", .name = "Tea", .live = "1", .sell = 20.0, .vat = 15.0, .type = 1, .favourite = 1});
        env.box("productBox")->add(tea);
        auto done = env.add(sale("done", 3, "2024-05-01T10:00:00", 40.0));
        RootStack& root = env.app.root();
        root.resize(1400, 900);
        root.pushNamed(QStringLiteral("/home"));
        TillScreen* till = nullptr;
        // The assignment stands in the condition so that the screen is searched for at each try,
        // until it exists and is built. The same form is used below for the history screen.
        QTRY_VERIFY((till = root.findChild<TillScreen*>()) && till->isBuilt());
        auto* area = qobject_cast<ProductsAndSearch*>(till->productArea());
        QVERIFY(area);
        QTRY_VERIFY(till->basketPanel()->basket());
        QCOMPARE(area->favoritesGrid()->cards().size(), 1);
        QTest::mouseClick(area->favoritesGrid()->cards().first(), Qt::LeftButton);
        // One tap on the only favourite makes one line in the till's current basket. That basket
        // is still open, so it must not show up in the history later on, where "done" is the only
        // entry.
        QTRY_COMPARE(service<BasketBloc>().linesOf(*till->basketPanel()->basket()).size(), std::size_t(1));
        saveScreenshot(&root, QStringLiteral("till_product_area"));

        // The signal is sent directly instead of pressing the button, as what matters here is
        // where it leads: the history must appear inside the tab navigator and not over it.
        Q_EMIT till->basketPanel()->openSalesHistory();
        SalesHistoryScreen* history = nullptr;
        QTRY_VERIFY((history = root.findChild<SalesHistoryScreen*>()) && history->isVisible());
        QVERIFY(qobject_cast<TabNavigator*>(history->parentWidget()));
        // The tab's History is made a part per turn after its frame, which says meanwhile that
        // the list loads.
        if (!history->isBuilt())
            QCOMPARE(history->countText(), QStringLiteral("Loading Transactions..."));
        QTRY_VERIFY(history->isBuilt());
        QCOMPARE(guidsOf(history->filteredBaskets()), QStringList {"done"});
        QCOMPARE(history->countText(), QStringLiteral("Count: 1"));
        saveScreenshot(&root, QStringLiteral("sales_history"));
        Q_EMIT history->table()->basketTapped(done);
        SaleDetailScreen* detail = SaleDetailScreen::shownOver(history);
        QVERIFY(detail);
        saveScreenshot(&root, QStringLiteral("sale_detail"));
        detail->runAction(QStringLiteral("Void"));
        QTRY_VERIFY(TillDialog::topOf(history) && TillDialog::topOf(history)->objectName() == "saleActionDialog");
        for (auto* button : TillDialog::topOf(history)->findChildren<VButtonBase*>())
            if (button->labelText() == QStringLiteral("Void"))
                QTest::mouseClick(button, Qt::LeftButton);
        // The items stay where they are.
        TillDialog* question = nullptr;
        QTRY_VERIFY((question = TillDialog::topOf(history))
            && question->findChild<QLabel*>(QStringLiteral("dialogTitle"))
            && question->findChild<QLabel*>(QStringLiteral("dialogTitle"))
                   ->text()
                   .startsWith(QStringLiteral("Would you like")));
        // This is the other answer to the question, so the void goes through without a return to
        // stock.
        for (auto* button : question->findChildren<VButtonBase*>())
            if (button->labelText() == QStringLiteral("No, discard items"))
                QTest::mouseClick(button, Qt::LeftButton);
        QTRY_COMPARE(done->status, std::optional<qint64>(4));
        // The upload pass may still be sending the sale when it is voided: the void follows it.
        const auto patched = [&] {
            for (const auto& request : env.backend->requestsTo("/baskets")) {
                if (request.request.method == "PATCH" && request.form.contains({"guid", "done"}))
                    return true;
            }
            return false;
        };
        QTRY_VERIFY(patched());
        // The history lists it as a void at once.
        history->setStatus(4);
        QCOMPARE(guidsOf(history->filteredBaskets()), QStringList {"done"});
    }

    // Pictures of the product area and the history for looking at, light and dark, when
    // TUVANE_SCREENSHOTS names a folder.
    void pictures()
    {
        if (qEnvironmentVariableIsEmpty("TUVANE_SCREENSHOTS"))
            QSKIP("TUVANE_SCREENSHOTS is not set");
        for (const bool dark : {false, true}) {
            // The theme is set before the environment is made, so the widgets are built with its
            // colours. Each round has an environment of its own, and the light theme is set again
            // after the last.
            applyTheme(dark ? darkTheme() : lightTheme());
            const QString suffix = dark ? QStringLiteral("_dark") : QStringLiteral("_light");
            HistoryEnv env;
            const char* const names[] = {"Flat White", "Cappuccino", "Rooibos Tea", "Blueberry Muffin", "Croissant",
                "Chocolate Brownie", "Lemon Cake", "Toasted Sandwich", "Fresh Orange Juice", "Espresso"};
            const char* const colours[] = {"E57373", "64B5F6", "81C784", "FFB74D"};
            for (int c = 0; c < 4; ++c)
                env.box("categoryBox")
                    ->add(std::make_shared<VCategory>(VCategoryFields {.guid = QStringLiteral("cat-%1").arg(c),
                        .name = QStringList {"Coffee", "Tea", "Bakery", "Cold Drinks"}.at(c),
                        .color = colours[c],
                        .live = "1"}));
            // The first six products are favourites in places 1 to 6, the other four are not.
            // Categories repeat after four, so "cat-0" holds products 0, 4 and 8. The price starts
            // at 18.50 and rises by 4.00 each.
            for (int i = 0; i < 10; ++i)
                env.box("productBox")
                    ->add(std::make_shared<Product>(ProductFields {.guid = QStringLiteral("p%1").arg(i),
                        .name = names[i],
                        .live = "1",
                        .sku = QStringLiteral("SKU-%1").arg(100 + i),
                        .categoryGuid = QStringLiteral("cat-%1").arg(i % 4),
                        .sell = 18.5 + i * 4,
                        .type = i == 3 ? 3 : (i == 7 ? 2 : 1),
                        .favourite = i < 6 ? std::optional<qint64>(i + 1) : std::nullopt}));
            auto original = env.add(sale("s-1001", 3, "2024-05-01T10:12:44", 118.5));
            original->isSynced = true;
            env.add(sale("s-1002", 4, "2024-05-01T11:02:10", 0.0));
            env.add(sale("s-1003", 5, "2024-05-01T12:30:00", 250.0));
            auto refund = sale("s-1004", 3, "2024-05-01T13:45:00", -22.5);
            refund->originalGuid = "s-1001";
            env.add(refund);
            env.box("basketLineBox")
                ->add(std::make_shared<BasketLine>(BasketLineFields {
                    .guid = "rl", .basketGuid = "s-1004", .productGuid = "p0", .qty = -1.0, .sell = 22.5}));
            RootStack& root = env.app.root();
            root.resize(1500, 900);
            root.pushNamed(QStringLiteral("/home"));
            TillScreen* till = nullptr;
            QTRY_VERIFY((till = root.findChild<TillScreen*>()) && till->isBuilt());
            auto* area = qobject_cast<ProductsAndSearch*>(till->productArea());
            // The waits in this case let loading and animations come to rest before a picture is
            // taken. Nothing is compared, so too short a wait gives a bad picture and not a failed
            // check.
            QTest::qWait(300);
            saveScreenshot(&root, QStringLiteral("till_favourites_wide") + suffix);
            area->setEditingFavourites(true);
            QTest::qWait(200);
            saveScreenshot(&root, QStringLiteral("till_favourites_edit") + suffix);
            area->favoritesGrid()->saveButton()->click();
            QTest::qWait(300);
            area->selectCategory("cat-0");
            QTest::qWait(200);
            saveScreenshot(&root, QStringLiteral("till_grid_wide") + suffix);
            {
                // The window's frame keeps the root at its own width: the split till stands alone.
                QWidget split;
                split.resize(1100, 800);
                auto* layout = new QVBoxLayout(&split);
                layout->setContentsMargins(0, 0, 0, 0);
                auto* narrowTill = new TillScreen(&split);
                layout->addWidget(narrowTill);
                split.show();
                qobject_cast<ProductsAndSearch*>(narrowTill->productArea())->selectCategory("cat-0");
                QTest::qWait(400);
                saveScreenshot(&split, QStringLiteral("till_grid_split") + suffix);
            }
            // The search card is opened by call and its field looked up inside it. Without a field
            // the typing is skipped; the longer wait then leaves the search time to list its
            // finds.
            area->searchField()->dropdown()->showDropdownDialog();
            QTRY_VERIFY(area->searchField()->dropdown()->openCard());
            if (auto* field = area->searchField()->dropdown()->openCard()->findChild<QLineEdit*>())
                QTest::keyClicks(field, "co");
            QTest::qWait(600);
            saveScreenshot(&root, QStringLiteral("till_search_open") + suffix);
            area->searchField()->dropdown()->closeCard();

            Q_EMIT till->basketPanel()->openSalesHistory();
            SalesHistoryScreen* history = nullptr;
            QTRY_VERIFY((history = root.findChild<SalesHistoryScreen*>()) && history->isVisible());
            QTest::qWait(300);
            saveScreenshot(&root, QStringLiteral("history_wide") + suffix);
            SaleDetailScreen::open(history, refund);
            QTest::qWait(400);
            saveScreenshot(&root, QStringLiteral("sale_detail_refund") + suffix);
            SaleDetailScreen::shownOver(history)->close_();
            QTest::qWait(200);
            // At 700 wide the table has two columns, and the status choice is a dropdown, as that
            // width lies under both limits checked in the layout case.
            QWidget narrow;
            narrow.resize(700, 900);
            auto* layout = new QVBoxLayout(&narrow);
            layout->setContentsMargins(0, 0, 0, 0);
            layout->addWidget(new SalesHistoryScreen([] {}, &narrow));
            narrow.show();
            QTest::qWait(400);
            saveScreenshot(&narrow, QStringLiteral("history_narrow") + suffix);
        }
        applyTheme(lightTheme());
    }
};

// Provides the main function, which makes the application object and runs the class. The include
// after it brings in the code that moc generates for a Q_OBJECT class declared in a source file;
// without it the program does not link.
QTEST_MAIN(TestSalesHistory)
#include "test_sales_history.moc"
