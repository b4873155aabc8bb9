#include "app/app_fixture.h"
#include "app/main_screen.h"
#include "blocs/basket_bloc.h"
#include "components/manager_pin_dialog.h"
#include "components/searchable_dropdown/searchable_dropdown.h"
#include "components/searchable_dropdown/searchable_dropdown_card.h"
#include "components/v_button_base.h"
#include "components/v_button_icon.h"
#include "components/v_button_large.h"
#include "components/v_dropdown_customer_detailed.h"
#include "components/v_stepper.h"
#include "components/v_textfield.h"
#include "components/v_textfield_currency.h"
#include "components/v_textfield_discount.h"
#include "components/v_textfield_qty.h"
#include "components/v_textfield_value_discount.h"
#include "components/v_toast_service.h"
#include "flows/customers/customer_form.h"
#include "flows/till/basket_panel_model.h"
#include "flows/till/product_selection.h"
#include "flows/till/till_services.h"
#include "models/attribute.h"
#include "models/attribute_line.h"
#include "models/barcode.h"
#include "models/community.h"
#include "models/company.h"
#include "models/composite.h"
#include "models/permission.h"
#include "models/product.h"
#include "models/product_variant_attribute.h"
#include "models/promotion.h"
#include "models/receipt_printer.h"
#include "models/site.h"
#include "models/tender_type.h"
#include "models/user.h"
#include "models/user_permission.h"
#include "rules/payment_money.h"
#include "screens/customers/customer_editor_view.h"
#include "screens/customers/customers_editor_modal.h"
#include "screens/till/basket_product.h"
#include "screens/till/till_dialog.h"
#include "screens/till/till_screen.h"
#include "screens/till/v_till_basket.h"
#include "support/backend_fixture.h"
#include "support/failing_box_file.h"
#include "support/fake_platform.h"
#include "support/person.h"

#include <QLabel>
#include <QListView>
#include <QScrollBar>
#include <QSignalSpy>
#include <QVBoxLayout>
#include <QtTest>

namespace {

// What the payment side was asked for.
class RecordingTillServices : public TillServices
{
public:
    // Moves the hand-over into the list instead of opening a payment screen. The whole object is
    // kept because a test later runs its onComplete callback to play the end of a payment.
    void showSaleModal(ScreenContext&, SaleHandOver sale) override { sales.push_back(std::move(sale)); }
    // The recorded word is the control's own name on the panel, as it is for pettyCash below, so
    // controlTable can compare the calls with the name of the button it clicked.
    void showCustomerPaymentModal(ScreenContext&) override { calls << QStringLiteral("accountPayment"); }
    void showPayoutModal(ScreenContext&) override { calls << QStringLiteral("pettyCash"); }
    // A coroutine that finishes at once: co_return makes it a valid task to await, and no device
    // is contacted. Each call leaves one pair in the list, so the number of pairs is the number of
    // print jobs.
    QCoro::Task<void> printReceipt(std::shared_ptr<ReceiptPrinter> printer, QByteArray bytes) override
    {
        // A printer with no description is recorded under an empty name rather than dropped, so
        // the count of jobs stays right.
        printed.push_back({printer->description.value_or(QString()), bytes});
        co_return;
    }
    std::vector<SaleHandOver> sales;
    std::vector<std::pair<QString, QByteArray>> printed;
    QStringList calls;
};

// Turns an amount into whole cents so that tests compare integers and not doubles. Rounding
// absorbs binary fractions: 17.39 gives 1739 even if the product lands a hair beside it. A missing
// value reads as 0, so this cannot tell "not set" from zero. It is also used on percentages, where
// 10 % simply becomes 1000.
qint64 moneyCents(std::optional<double> value)
{
    return std::llround(value.value_or(0.0) * 100);
}

// A till with a store, its services, the stand-in, a signed-in company, site and user, and the
// till screen in a window of the given size.
class TillEnv
{
public:
    // Everything the screen reads when it starts is stored here, before open() creates it. Tests
    // about permissions pass false for technician, because a technician gets controls such as the
    // discount button with no grant at all, which would hide the effect of grant().
    explicit TillEnv(bool technician = true, QSize size = {1400, 900})
    {
        AnalyticsService::setLayer(std::make_shared<FakeAnalytics>());
        box("companyBox")->add(std::make_shared<Company>(CompanyFields {.guid = "c-1", .isSignedIn = true}));
        box("siteBox")->add(
            std::make_shared<Site>(SiteFields {.guid = "s-1", .name = "Main Street", .isSignedIn = true}));
        // The user is completed before it is added: technician is set on the object after
        // construction, as it is not among the fields given to the constructor here.
        auto user
            = std::make_shared<User>(UserFields {.guid = "u-1", .fname = "Ann", .sname = "Bell", .isSignedIn = true});
        user->technician = technician;
        box("userBox")->add(user);
        services = std::make_shared<RecordingTillServices>();
        // The services are set for the whole process, not for one screen, so they must be in place
        // before open() and are taken out again by the destructor.
        setTillServices(services);
        window.resize(size);
    }
    ~TillEnv()
    {
        // The screen goes first, while the services, the store and the backend still exist.
        // Deleting it also takes it out of its parent window, so the window does not delete it a
        // second time. A test that deletes the screen itself must set this pointer to null;
        // deleting null does nothing, which also covers a test that never opened one.
        delete screen;
        setTillServices(nullptr);
        // Writes the services started (a product's stock after a sale) are answered before the
        // services go: the product service does not outlive its own requests.
        QTest::qWait(150);
    }

    Box* box(const char* name) { return app.box(QString::fromLatin1(name)); }
    // The same basket service the screen works with, so a test can change a sale behind the
    // panel's back or check the panel against it.
    BasketBloc& baskets() { return service<BasketBloc>(); }
    // Gives the signed-in user a permission by storing two records: the permission itself and the
    // link from user u-1 to it. For "Allow Sale" the guids are "perm-Allow Sale" and "up-Allow
    // Sale", so different names never collide. The tests call it before open().
    void grant(const QString& name)
    {
        const QString guid = QStringLiteral("perm-") + name;
        box("permissionBox")->add(std::make_shared<Permission>(PermissionFields {.guid = guid, .name = name}));
        box("userPermissionBox")
            ->add(std::make_shared<UserPermission>(UserPermissionFields {
                .guid = QStringLiteral("up-") + name, .userGuid = "u-1", .permissionGuid = guid}));
    }
    // Stores a product whose visible texts follow from its guid: "tea" becomes the name "Tea" and,
    // unless one is given, the SKU "TEA". The guid must not be empty, since its first character is
    // read. Prices carry 15 % VAT, which the figures in the pay test depend on. The composite
    // tests pass type 2; the variant test passes 3 for the parent and 4 for its variants.
    std::shared_ptr<Product> product(const QString& guid, double sell, qint64 type = 1,
        std::optional<QString> parent = {}, std::optional<QString> sku = {})
    {
        auto p = std::make_shared<Product>(ProductFields {.guid = guid,
            .name = guid.at(0).toUpper() + guid.mid(1),
            .live = "1",
            .sku = sku.value_or(guid.toUpper()),
            .sell = sell,
            .vat = 15.0,
            .parent = parent,
            .type = type});
        box("productBox")->add(p);
        return p;
    }
    // One way to pay. Without it pay() hands nothing over, so tests that expect a sale to reach
    // the payment side call this before open().
    void tenderType()
    {
        box("tenderTypeBox")
            ->add(std::make_shared<TenderType>(TenderTypeFields {.guid = "cash", .name = "Cash", .category = 0}));
    }
    // Creates the screen, shows the window and lets the events already queued run. Call it once
    // per environment and after the boxes are filled. The basket may still be missing on return,
    // which is why many tests wait for basket() before they look at anything else.
    TillScreen* open()
    {
        screen = new TillScreen(&window);
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(screen);
        window.show();
        // A window that is not exposed in time only produces a warning here; the test goes on and
        // its own checks decide.
        if (!QTest::qWaitForWindowExposed(&window))
            qWarning("till window not exposed");
        QCoreApplication::processEvents();
        return screen;
    }
    // Needs open() to have been called, as the other accessors below do too: they go through the
    // screen pointer.
    VTillBasket* panel() { return screen->basketPanel(); }
    // May be null while the till is still getting its basket. It also changes to another object
    // when a sale is completed, parked or deleted, so a test that follows one sale keeps its own
    // copy of the pointer.
    std::shared_ptr<Basket> basket() { return panel()->basket(); }
    // Dereferences the basket, so one must be there. The list is fetched anew on each call and
    // therefore reflects the latest state.
    std::vector<std::shared_ptr<BasketLine>> lines() { return baskets().linesOf(*basket()); }
    // Selects a product as a tap on it would and waits until the basket has a line. A second sale
    // of the same product raises the quantity of its line instead of adding one, so a changed
    // count alone would never come; that is why a basket that is not empty also ends the wait.
    // Tests that need the exact result poll for it afterwards.
    void sell(const QString& guid, double qty = 1.0)
    {
        const auto before = lines().size();
        screen->selectProduct(guid, qty);
        waitUntil([&] { return lines().size() != before || !lines().empty(); }, 10000);
        QCoreApplication::processEvents();
    }

    // Members are destroyed in reverse order, so the window goes before the store and the backend
    // goes last. Keep the backend first: what is torn down after the destructor's body can then
    // still reach it.
    BackendFixture backend;
    AppStore app;
    QWidget window;
    // Owned through the destructor above, and null until open().
    TillScreen* screen = nullptr;
    std::shared_ptr<RecordingTillServices> services;
};

// Finds the PIN dialog anywhere in the window of the given widget, or null if there is none. Tests
// poll it both ways: for it to appear after a click and to be gone after Cancel.
ManagerPinDialog* pinDialog(QWidget* any)
{
    return any->window()->findChild<ManagerPinDialog*>();
}

// Looks a child up by object name in the topmost till dialog. It returns null when no dialog is
// open or when the child has another name or type, so a test can poll it until the right dialog is
// up.
template<class T> T* inDialog(QWidget* any, const QString& name)
{
    TillDialog* dialog = TillDialog::topOf(any);
    return dialog ? dialog->findChild<T*>(name) : nullptr;
}

} // namespace

// Qt Test runs each private slot as a test, and a slot ending in _data fills the table for the
// slot of the same name, which then runs once per row. The tests share no members; what they set
// for the whole process, such as the till services or a promotion lookup, has to be put back by
// the test or its environment.
class TestTillScreen : public QObject
{
    Q_OBJECT

private slots:
    // The widths sit on both sides of the two points where the layout changes. At 929 the panel
    // takes the full width and the product area is hidden, at 930 they share it half and half, and
    // from 1367 the panel narrows to 40 %.
    void layout_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("productArea");
        QTest::addColumn<int>("panelPercent");
        QTest::newRow("929") << 929 << false << 100;
        QTest::newRow("930") << 930 << true << 50;
        QTest::newRow("1366") << 1366 << true << 50;
        QTest::newRow("1367") << 1367 << true << 40;
    }

    // Opens the till at one width and measures the share the panel got.
    void layout()
    {
        QFETCH(int, width);
        TillEnv env(true, {width, 800});
        auto* screen = env.open();
        // The layout is only measured once the till has its basket.
        QTRY_VERIFY(env.basket());
        QTEST(screen->productArea()->isVisible(), "productArea");
        QFETCH(int, panelPercent);
        // Integer division and whole pixels make the share inexact, so one percent either way is
        // allowed. At 1367 a panel of 546 pixels gives 54600 / 1367 = 39, which still passes for
        // 40.
        QVERIFY(std::abs(env.panel()->width() * 100 / width - panelPercent) <= 1);
        // The narrow panel carries its own title and product search.
        QCOMPARE(env.panel()->productSearch()->isVisible(), width < 930);
    }

    // The second row closes the screen before the refresh is due, to show that the pending work
    // ends with it.
    void theStartUpRefreshWaitsAndStopsWithTheScreen_data()
    {
        QTest::addColumn<bool>("closedDuringThePause");
        QTest::newRow("shown") << false;
        QTest::newRow("closed during the pause") << true;
    }

    // Uses the health request as the sign that start-up is under way, checks that no basket has
    // been asked for shortly after, and then waits past the pause. What must have happened by then
    // depends on whether the screen still exists.
    void theStartUpRefreshWaitsAndStopsWithTheScreen()
    {
        QFETCH(bool, closedDuringThePause);
        TillEnv env;
        auto* screen = env.open();
        QTRY_VERIFY(!env.backend->requestsTo("/health").isEmpty());
        QTest::qWait(100);
        QCOMPARE(env.backend->requestsTo("/baskets").size(), 0);
        if (closedDuringThePause) {
            // The environment's pointer is cleared right after, or its destructor would delete the
            // screen a second time.
            delete screen;
            env.screen = nullptr;
        }
        // Long enough for the pause to run out in both rows. For the closed screen this matters
        // most: without the wait, finding no requests would prove nothing.
        QTest::qWait(2300);
        // Counts reads only. The till also writes to some of these paths, and a POST must not pass
        // for the refresh.
        const auto gets = [&](const QString& path) {
            int count = 0;
            for (const auto& request : env.backend->requestsTo(path))
                count += request.request.method == "GET" ? 1 : 0;
            return count;
        };
        if (closedDuringThePause) {
            // Checked once and not polled, because an absence is already true at the first look;
            // the wait above is what gives it meaning.
            QCOMPARE(gets("/baskets") + gets("/tenders"), 0);
            return;
        }
        QTRY_VERIFY(gets("/baskets") > 0);
        QTRY_VERIFY(gets("/tenders") > 0);
        QTRY_VERIFY(!screen->isLoading());
    }

    // Follows one sale through the panel. Two teas at 10.00 and a cake at 115.00 make 135.00, one
    // more tea makes 145.00, and deleting the tea line leaves 115.00.
    void sellingPutsLinesAndTotalsInThePanel()
    {
        TillEnv env;
        env.product("tea", 10.0);
        env.product("cake", 115.0);
        env.open();
        QTRY_VERIFY(env.basket());
        QVERIFY(env.panel()->emptyState()->isVisible());
        QCOMPARE(env.panel()->emptyTitle()->text(), QStringLiteral("Your next sale awaits!"));
        env.sell("tea");
        env.sell("tea");
        // Selling tea twice gives one row with a quantity of 2, not two rows.
        QTRY_COMPARE(env.panel()->rows().size(), 1);
        QCOMPARE(env.panel()->rows().first()->quantityLabel()->text(), QStringLiteral("Quantity: 2.0"));
        env.sell("cake");
        QTRY_COMPARE(env.panel()->rows().size(), 2);
        QCOMPARE(env.panel()->totalLabel()->text(), QStringLiteral("135.00"));
        QCOMPARE(env.panel()->payLabel()->text(), QStringLiteral("Pay"));

        // Quantity through the line editor's stepper.
        BasketProduct* tea = env.panel()->rows().first();
        // The row has to be expanded before its stepper is used. The same row object is used again
        // after the increment, so a change of quantity must update the row and not replace it.
        tea->setExpanded(true);
        QVERIFY(tea->stepper());
        tea->stepper()->increment();
        QTRY_COMPARE(env.panel()->totalLabel()->text(), QStringLiteral("145.00"));

        // Delete the line: gone from the panel at once.
        QTest::mouseClick(tea->deleteButton(), Qt::LeftButton);
        // The total is compared straight after the row count, so both have to change together.
        QTRY_COMPARE(env.panel()->rows().size(), 1);
        QCOMPARE(env.panel()->totalLabel()->text(), QStringLiteral("115.00"));
    }

    // A composite puts a line for itself and one for each component into the basket, but the panel
    // shows a single row at the composite's own price: 99.00, not 147.00 with the eggs and the
    // toast added. Deleting that row has to take the component lines along.
    void aCompositeShowsItsComponentsAndGoesWithThem()
    {
        TillEnv env;
        env.product("breakfast", 99.0, 2);
        env.product("eggs", 30.0);
        env.product("toast", 18.0);
        // Each record links one component product to the composite by guid; the first value is
        // only the guid of the link itself.
        for (const auto& [guid, part] : {std::pair {"b-eggs", "eggs"}, std::pair {"b-toast", "toast"}})
            env.box("compositeBox")
                ->add(std::make_shared<Composite>(
                    CompositeFields {.guid = guid, .parentGuid = "breakfast", .qty = 1.0, .productGuid = part}));
        env.open();
        env.sell("breakfast");
        // Three lines in the basket, yet one row in the panel: the components are lines without a
        // row of their own.
        QTRY_COMPARE(env.lines().size(), std::size_t(3));
        QTRY_COMPARE(env.panel()->rows().size(), 1);
        BasketProduct* row = env.panel()->rows().first();
        // The names come from product(), which capitalises the guids.
        QTRY_COMPARE(row->componentsLabel()->text(), QStringLiteral("Components: Eggs, Toast"));
        QVERIFY(!row->struckPriceLabel()->isVisible());
        QCOMPARE(env.panel()->totalLabel()->text(), QStringLiteral("99.00"));
        QTest::mouseClick(row->deleteButton(), Qt::LeftButton);
        QTRY_VERIFY(env.lines().empty());
        // Three requests for three lines: the components' removal is reported to the backend as
        // well as the composite's.
        QTRY_COMPARE(env.backend->requestsTo("/basketlines").size(), 3);
    }

    // Toast belongs to both composites and tea to neither, so a mix-up between parents would show
    // in the labels. The rows are breakfast, tea and lunch, in the order they were sold.
    void eachCompositeShowsTheComponentsItsLookupGives()
    {
        TillEnv env;
        env.product("breakfast", 99.0, 2);
        env.product("lunch", 60.0, 2);
        env.product("eggs", 30.0);
        env.product("toast", 18.0);
        env.product("tea", 10.0);
        for (const auto& [guid, parent, part] : {std::tuple {"b-eggs", "breakfast", "eggs"},
                 std::tuple {"b-toast", "breakfast", "toast"}, std::tuple {"l-toast", "lunch", "toast"}})
            env.box("compositeBox")
                ->add(std::make_shared<Composite>(
                    CompositeFields {.guid = guid, .parentGuid = parent, .qty = 1.0, .productGuid = part}));
        env.open();
        env.sell("breakfast");
        env.sell("tea");
        env.sell("lunch");
        QTRY_COMPARE(env.panel()->rows().size(), 3);
        // A component taken off the breakfast since: neither the lookup nor the row counts it.
        const std::shared_ptr<BasketLine> breakfast = env.panel()->rows().first()->line();
        // Added straight to the box and not through the till, with its deletion time already set.
        // It names the breakfast line as its parent, so only that time keeps "Tea" out of the
        // breakfast's components.
        env.box("basketLineBox")
            ->add(std::make_shared<BasketLine>(BasketLineFields {.id = 9001,
                .guid = "gone-part",
                .basketGuid = breakfast->basketGuid,
                .lineNumber = 99,
                .productGuid = "tea",
                .qty = 1.0,
                .deletedAt = QDateTime::currentDateTime(),
                .parent = breakfast->guid}));
        // Makes the panel refresh after the direct write above. Tea is already in the basket, so
        // the number of rows stays at three.
        env.sell("tea");
        // Builds the label from the basket service's own lookup, in the order the lookup returns
        // the parts. A line without components gives an empty text and not the bare prefix. Each
        // part's product must be in the store, since the result is dereferenced.
        const auto expected = [&](const BasketLine& line) {
            QStringList names;
            for (const auto& part : env.baskets().componentLinesOf(line))
                names << env.baskets().productByGuid(part->productGuid)->name.value_or(QString());
            return names.isEmpty() ? QString() : QStringLiteral("Components: ") + names.join(QStringLiteral(", "));
        };
        QTRY_COMPARE(env.panel()->rows().size(), 3);
        for (BasketProduct* row : env.panel()->rows())
            QCOMPARE(row->componentsLabel()->text(), expected(*row->line()));
        // Fixed texts are checked as well, because the comparison above would also hold if the
        // lookup and the row were wrong in the same way.
        QCOMPARE(env.panel()->rows().at(0)->componentsLabel()->text(), QStringLiteral("Components: Eggs, Toast"));
        QVERIFY(!env.panel()->rows().at(1)->componentsLabel()->isVisible());
        QCOMPARE(env.panel()->rows().at(2)->componentsLabel()->text(), QStringLiteral("Components: Toast"));
    }

    // The starting point is two shirts at 20.00, so 40.00. A unit price of 15 gives 30.00 with
    // 40.00 struck through and (20 - 15) / 20 = 25 % discount. A price of 25 gives 50.00 and no
    // discount, as the price went up. A discount of 10 % leaves 36.00. An empty struck text means
    // that the label is hidden, and an empty refusal that no toast is looked for.
    void lineEditor_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("price");
        QTest::addColumn<QString>("struck");
        QTest::addColumn<QString>("discountText");
        QTest::addColumn<QString>("refusal");
        QTest::newRow("price below") << "unitPrice"
                                     << "15"
                                     << "30.00"
                                     << "40.00"
                                     << "25.000"
                                     << "";
        QTest::newRow("price above") << "unitPrice"
                                     << "25"
                                     << "50.00"
                                     << "40.00"
                                     << "0.000"
                                     << "";
        // Refunds come from the refund flow, not from a negative price.
        QTest::newRow("negative price") << "unitPrice"
                                        << "-5"
                                        << "40.00"
                                        << ""
                                        << "0.000"
                                        << "Price can not be negative";
        QTest::newRow("10 %") << "lineDiscount"
                              << "10"
                              << "36.00"
                              << "40.00"
                              << "10.000"
                              << "";
        // A percentage over 100 leaves price and discount as they were. Unlike the negative price,
        // the row does not ask for a message.
        QTest::newRow("150 % snaps back") << "lineDiscount"
                                          << "150"
                                          << "40.00"
                                          << ""
                                          << "0.000"
                                          << "";
    }

    // Types one entry into the named field of an expanded row, submits it with Enter and compares
    // the row's labels, the line's stored discount and, where the row names one, the toast.
    void lineEditor()
    {
        QFETCH(QString, field);
        QFETCH(QString, text);
        TillEnv env;
        env.product("shirt", 20.0);
        env.open();
        env.sell("shirt", 2);
        QTRY_COMPARE(env.panel()->rows().size(), 1);
        BasketProduct* row = env.panel()->rows().first();
        row->setExpanded(true);
        // The fields are found by object name, so the data table's first column must match the
        // names set in the row widget.
        auto* edit = row->findChild<QLineEdit*>(field);
        QVERIFY(edit);
        QVERIFY(person::typeInto(edit, text));
        QVERIFY(person::pressKey(Qt::Key_Return));
        QFETCH(QString, price);
        QTRY_COMPARE(row->priceLabel()->text(), price);
        QFETCH(QString, struck);
        // A hidden label may still hold an old text, so it counts as empty unless it is visible.
        QCOMPARE(row->struckPriceLabel()->isVisible() ? row->struckPriceLabel()->text() : QString(), struck);
        // The discount is compared as text with three decimals, which avoids an exact comparison
        // of doubles. A line without a discount reads as 0.000.
        QTEST(QString::number(env.lines().front()->discountPercentage.value_or(0.0), 'f', 3), "discountText");
        // A refused entry says why.
        QFETCH(QString, refusal);
        // Looks through the toasts on this window for one with exactly the expected message. It is
        // a function because the toast is polled for below and the list has to be read anew each
        // time.
        const auto said = [&] {
            for (VToastCard* card : VToastService::instance().cards(&env.window)) {
                if (card->findChild<QLabel*>(QStringLiteral("message"))->text() == refusal)
                    return true;
            }
            return false;
        };
        if (!refusal.isEmpty())
            QTRY_VERIFY(said());
    }

    // Each of the two fields is left once by Tab and once by a click on the other field, since
    // these move the focus in different ways.
    void aPriceOrNoteLeftWithoutEnterIsKept_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("byTab");
        QTest::newRow("price, Tab") << "unitPrice"
                                    << "15" << true;
        QTest::newRow("price, a click on the note") << "unitPrice"
                                                    << "15" << false;
        QTest::newRow("note, Tab") << "lineNote"
                                   << "no ice" << true;
        QTest::newRow("note, a click on the price") << "lineNote"
                                                    << "no ice" << false;
    }

    // What the cashier typed is what the line gets, however the field is left.
    void aPriceOrNoteLeftWithoutEnterIsKept()
    {
        QFETCH(QString, field);
        QFETCH(QString, text);
        QFETCH(bool, byTab);
        TillEnv env;
        env.product("shirt", 20.0);
        env.open();
        env.sell("shirt", 2);
        QTRY_COMPARE(env.panel()->rows().size(), 1);
        BasketProduct* row = env.panel()->rows().first();
        row->setExpanded(true);
        auto* edit = row->findChild<QLineEdit*>(field);
        // The field to click on is the one not being edited: the note when a price is typed, the
        // price when a note is.
        auto* other = row->findChild<QLineEdit*>(field == QLatin1String("unitPrice") ? "lineNote" : "unitPrice");
        QVERIFY(edit && other);
        // Enters the field without typing anything. The Backspace presses that follow name no
        // target, so the field has to be the one receiving keys. Their loop ends when the text is
        // empty and after 12 presses at the latest, so a field that refuses to empty cannot hang
        // the test.
        QVERIFY(person::typeInto(edit, QString()));
        // Emptied as a person does, one key at a time.
        for (int i = 0; i < 12 && !edit->text().isEmpty(); ++i)
            QVERIFY(person::pressKey(Qt::Key_Backspace));
        QVERIFY(person::type(text));
        QVERIFY(byTab ? person::leaveByTab() : person::leaveByClick(other));
        // The pointer is kept and polled, so the edit has to change this very line and not put a
        // new one in its place.
        const auto line = env.lines().front();
        if (field == QLatin1String("unitPrice")) {
            // The price is checked at three levels: 15.00 for one unit on the line, 30.00 for two
            // in the row, and 3000 cents in the basket's total including VAT.
            QTRY_COMPARE(money::cents(line->sell), 1500);
            QTRY_COMPARE(row->priceLabel()->text(), QStringLiteral("30.00"));
            QTRY_COMPARE(money::cents(env.baskets().basketByGuid(line->basketGuid)->incl), 3000);
        } else {
            QTRY_COMPARE(line->note, std::optional<QString>(text));
        }
    }

    // Submitting an empty note field is not a way to delete a note: the first text is stored by
    // Enter, and clearing the field and pressing Enter again leaves it on the line.
    void aLineNoteKeepsItsTextWhenSubmittedEmpty()
    {
        TillEnv env;
        env.product("tea", 10.0);
        env.open();
        env.sell("tea");
        QTRY_COMPARE(env.panel()->rows().size(), 1);
        BasketProduct* row = env.panel()->rows().first();
        row->setExpanded(true);
        // The keys are sent straight to the field, so the focus is set by hand.
        row->noteField()->setFocus();
        QTest::keyClicks(row->noteField(), "no sugar");
        QTest::keyClick(row->noteField(), Qt::Key_Return);
        QTRY_COMPARE(env.lines().front()->note, QStringLiteral("no sugar"));
        row->noteField()->clear();
        QTest::keyClick(row->noteField(), Qt::Key_Return);
        QCOMPARE(env.lines().front()->note, QStringLiteral("no sugar"));
    }

    // Every PIN-guarded control, with and without its permission, with and without the PIN rule.
    void theDrawerButtonKicksEveryPrinter_data()
    {
        QTest::addColumn<bool>("granted");
        QTest::newRow("granted") << true;
        QTest::newRow("refused") << false;
    }

    // The user is no technician, so the button's visibility depends on the grant alone. With the
    // grant, one click has to send the same bytes to both printers; without it the button is
    // hidden and the test ends there.
    void theDrawerButtonKicksEveryPrinter()
    {
        QFETCH(bool, granted);
        TillEnv env(false);
        // Given in both rows, so that the drawer permission is the only difference between them.
        env.grant("Allow Sale");
        if (granted)
            env.grant("Allow Open Cash Drawer");
        for (const char* name : {"Front", "Kitchen"})
            env.box("receiptPrinterBox")
                ->add(std::make_shared<ReceiptPrinter>(ReceiptPrinterFields {.description = name, .type = "ip"}));
        env.open();
        QWidget* drawer = env.panel()->control(QStringLiteral("drawer"));
        QVERIFY(drawer);
        QTRY_COMPARE(drawer->isVisible(), granted);
        if (!granted)
            return;
        QTest::mouseClick(drawer, Qt::LeftButton);
        // Initialise, then pulse pin 2: ESC @, ESC p 0 50 50, to each printer once.
        const QByteArray kick("\x1b\x40\x1b\x70\x00\x32\x32", 7);
        // The expected bytes are built with an explicit length of 7 because the fifth of them is
        // zero and would end an ordinary C string. Waiting for the count first also makes the
        // indexing below valid.
        QTRY_COMPARE(env.services->printed.size(), std::size_t(2));
        // The printers are served in the order they were stored, Front before Kitchen.
        QCOMPARE(env.services->printed[0], std::make_pair(QStringLiteral("Front"), kick));
        QCOMPARE(env.services->printed[1], std::make_pair(QStringLiteral("Kitchen"), kick));
    }

    // Crosses five controls with granted or not and with the PIN rule on or off, which makes 20
    // rows. A PIN is expected only when the control is visible, the rule applies and the control
    // is one of the three guarded ones. That holds for three rows, one for each guarded control.
    void controlTable_data()
    {
        QTest::addColumn<QString>("control");
        QTest::addColumn<QString>("permission");
        QTest::addColumn<bool>("granted");
        QTest::addColumn<bool>("pinRule");
        QTest::addColumn<bool>("asksPin");
        // Pairs each control's name on the panel with the permission that shows it. For
        // accountPayment and pettyCash the name is also the word the recording services store.
        const QList<QPair<QString, QString>> controls {{"delete", "Allow Delete Sale in Till"},
            {"accountPayment", "Allow Customer Payment Transactions"}, {"pettyCash", "Allow Petty Cash Transactions"},
            {"history", "Allow Sales History"}, {"storeSale", "Allow All Stored Sales"}};
        for (const auto& [control, permission] : controls) {
            const bool guarded = control == "delete" || control == "accountPayment" || control == "pettyCash";
            for (bool granted : {false, true}) {
                for (bool pin : {false, true}) {
                    QTest::addRow(
                        "%s %s %s", qPrintable(control), granted ? "granted" : "refused", pin ? "PIN" : "no PIN")
                        << control << permission << granted << pin << (granted && pin && guarded);
                }
            }
        }
    }

    // Sells one tea so that there is a sale to act on, then clicks the control. Without the
    // permission it must be hidden; with the PIN rule the action has to wait for the dialog;
    // otherwise it happens directly.
    void controlTable()
    {
        QFETCH(QString, control);
        QFETCH(QString, permission);
        QFETCH(bool, granted);
        QFETCH(bool, pinRule);
        QFETCH(bool, asksPin);
        TillEnv env(false);
        env.tenderType();
        env.grant("Allow Sale");
        if (granted)
            env.grant(permission);
        if (pinRule)
            env.grant(QStringLiteral("Require Manager PIN"));
        env.product("tea", 10.0);
        env.open();
        env.sell("tea");
        QTRY_COMPARE(env.panel()->rows().size(), 1);
        // Held so that later checks can tell whether the panel still shows this very basket or has
        // moved on to another.
        const auto shown = env.basket();
        QWidget* widget = env.panel()->control(control);
        QVERIFY(widget);
        QCOMPARE(widget->isVisible(), granted);
        if (!granted)
            return;
        if (control == "storeSale" || control == "history")
            return; // no PIN; their flows are tested on their own
        QTest::mouseClick(widget, Qt::LeftButton);
        if (asksPin) {
            QTRY_VERIFY(pinDialog(env.panel()));
            // Cancelling changes nothing.
            QTest::mouseClick(pinDialog(env.panel())->cancelButton(), Qt::LeftButton);
            QTRY_VERIFY(!pinDialog(env.panel()));
            // After Cancel three things must be untouched: no payment dialog was asked for, the
            // basket has no deletion time, and the panel shows the same basket object.
            QVERIFY(env.services->calls.isEmpty());
            QVERIFY(!shown->deletedAt.isValid());
            QCOMPARE(env.basket(), shown);
            return;
        }
        if (control == "delete") {
            // Deleting stamps the basket with a deletion time, after which the till has to come up
            // with a different one. The pointer is tested for null first because there may be a
            // moment without a basket.
            QTRY_VERIFY(shown->deletedAt.isValid());
            QTRY_VERIFY(env.basket() && env.basket() != shown);
        } else {
            // The whole list is compared, so a second call or a call to the wrong dialog would
            // fail too.
            QTRY_COMPARE(env.services->calls, QStringList {control});
        }
    }

    // Only "sale" is told apart in the test; "methods" and "empty" name the reason for the reader
    // and both mean that nothing is handed over.
    void payHandsTheRoundedFiguresOver_data()
    {
        QTest::addColumn<bool>("tenderTypes");
        QTest::addColumn<bool>("lines");
        QTest::addColumn<QString>("outcome");
        QTest::newRow("no methods, lines") << false << true << "methods";
        QTest::newRow("no methods, no lines") << false << false << "methods";
        QTest::newRow("no lines") << true << false << "empty";
        QTest::newRow("sale") << true << true << "sale";
    }

    // Two teas at 10.00 make 20.00 including 15 % VAT. Without VAT that is 20.00 / 1.15 = 17.391,
    // rounded to 17.39, and the VAT is the remaining 2.61, so the rounded parts still add up to
    // the total.
    void payHandsTheRoundedFiguresOver()
    {
        QFETCH(bool, tenderTypes);
        QFETCH(bool, lines);
        QFETCH(QString, outcome);
        TillEnv env;
        if (tenderTypes)
            env.tenderType();
        env.product("tea", 10.0);
        env.open();
        QTRY_VERIFY(env.basket());
        if (lines) {
            env.sell("tea");
            env.sell("tea");
            QTRY_COMPARE(env.panel()->totalLabel()->text(), QStringLiteral("20.00"));
        }
        // pay() has to hand over before it returns, because the list is compared right after it
        // without waiting.
        env.panel()->pay();
        QCOMPARE(env.services->sales.size(), std::size_t(outcome == "sale" ? 1 : 0));
        if (outcome != "sale")
            return;
        const SaleHandOver& sale = env.services->sales.front();
        QCOMPARE(moneyCents(sale.subtotal), 1739);
        QCOMPARE(moneyCents(sale.vat), 261);
        QCOMPARE(moneyCents(sale.total), 2000);
        // Compared without rounding in the test: the basket itself must hold 17.39 and not the
        // unrounded quotient.
        QCOMPARE(sale.basket->excl, 17.39);
        QVERIFY(!sale.isStoredSale);
    }

    // The payment completes: the panel readies itself without touching the completed sale.
    void theResetAfterAPaymentLeavesTheCompletedBasketAlone()
    {
        TillEnv env;
        env.tenderType();
        env.product("tea", 50.0);
        env.open();
        env.sell("tea", 2);
        QTRY_COMPARE(env.panel()->rows().size(), 1);
        // Fills all three texts that the reset has to clear later: note, discount and tip.
        env.panel()->setNoteText(QStringLiteral("birthday"));
        env.panel()->setDiscountText(QStringLiteral("10"));
        env.panel()->setTipText(QStringLiteral("5"));
        const auto sale = env.basket();
        // Two teas at 50.00 make 100.00, and 10 % of that is 10.00, or 1000 cents. The tip of 5 is
        // an amount.
        QTRY_COMPARE(moneyCents(sale->discount), 1000);
        QCOMPARE(moneyCents(sale->tip), 500);
        env.panel()->pay();
        QCOMPARE(env.services->sales.size(), std::size_t(1));
        // Storing the sale with this status makes the till take another basket. Only after that is
        // the payment's callback run, so the panel resets itself while a different basket is shown
        // than the one that was paid.
        sale->status = 3;
        awaitTask(env.baskets().updateBasket(sale));
        QTRY_VERIFY(env.basket() && env.basket() != sale);
        // Runs the callback that came with the hand-over, as the payment side would at the end.
        env.services->sales.front().onComplete();
        QCoreApplication::processEvents();
        QCOMPARE(moneyCents(sale->discount), 1000);
        // This is the percentage and not an amount: 10 % times 100 happens to give the same 1000
        // as the discount of 10.00 above.
        QCOMPARE(moneyCents(sale->discountPercentage), 1000);
        QCOMPARE(moneyCents(sale->tip), 500);
        QCOMPARE(sale->note, QStringLiteral("birthday"));
        // The panel's own texts are back at their starting values and the new basket has no
        // discount, while the paid sale above kept everything.
        QCOMPARE(env.panel()->noteText(), QString());
        QCOMPARE(env.panel()->discountText(), QStringLiteral("0.00"));
        QCOMPARE(env.basket()->discount.value_or(0.0), 0.0);
    }

    // While the panel still shows a completed sale (its first line discounted), the panel writes
    // nothing into it: its discount stays, and "Delete" does not take it.
    void thePanelLeavesACompletedSaleAlone()
    {
        TillEnv env;
        env.grant(QStringLiteral("Allow Basket Discount in Till"));
        env.product("tea", 50.0);
        env.open();
        env.sell("tea", 2);
        QTRY_COMPARE(env.lines().size(), std::size_t(1));
        // The line discount is given through the basket service and not through the row, so that
        // it is stored before the sale is completed.
        BasketLineUpdate update;
        update.discount = 10.0;
        update.discountMode = DiscountMode::percentage;
        const auto sale = env.basket();
        awaitTask(env.baskets().updateBasketLine(sale, env.lines().front(), update));
        sale->discount = 10.0;
        sale->status = 3;
        awaitTask(env.baskets().updateBasket(sale));
        // Waits until the till has moved on by itself, and only then puts the completed sale back
        // into the panel. The other way round, the move would take it out again.
        QTRY_VERIFY(env.basket() != sale);
        env.panel()->setBasket(sale);
        QVERIFY(env.panel()->model().hasLines());
        // The first line does carry a discount, but the panel's model does not report it for a
        // completed sale, although it still has its lines.
        QCOMPARE(env.panel()->model().hasBasketLineDiscount(), false);
        QCOMPARE(moneyCents(sale->discount), 1000);
        QCOMPARE(env.baskets().linesOf(*sale).size(), std::size_t(1));
        QCOMPARE(env.panel()->basket(), sale);
        // Asks for the deletion directly, past any button. The short wait after it gives work that
        // was started a chance to show before the sale is found still stored with its line.
        env.panel()->deleteBasket();
        QTest::qWait(50);
        QVERIFY(sale->isInBox());
        QCOMPARE(env.baskets().linesOf(*sale).size(), std::size_t(1));
    }

    // Parks a sale with a note and a 10 % discount, checks what was stored and sent, and takes it
    // back. The same basket object has to return to the panel with its texts.
    void storeSaleParksTheSaleAndTheTillMovesOn()
    {
        TillEnv env;
        env.product("tea", 50.0);
        env.open();
        env.sell("tea", 2);
        QTRY_COMPARE(env.panel()->rows().size(), 1);
        env.panel()->setDiscountText(QStringLiteral("10"));
        // Keeps the parked basket; after the dialog the panel's own basket is a new one.
        const auto sale = env.basket();
        env.panel()->showStoreSaleDialog();
        // Note field and button are found by the object names that the till's text dialogs share,
        // so the dialog on top must be the right one.
        auto* field = inDialog<VTextField>(env.panel(), "dialogField");
        QVERIFY(field);
        QTest::keyClicks(field, "table 4");
        QTest::mouseClick(inDialog<VButtonBase>(env.panel(), "dialogPrimary"), Qt::LeftButton);
        // The order follows the work: the sale's status changes, then it is marked as synced, and
        // the dialog closes. The panel is only examined once another basket is in place.
        QTRY_COMPARE(sale->status, 2);
        QTRY_VERIFY(sale->isSynced);
        QTRY_VERIFY(!TillDialog::topOf(env.panel()));
        QCOMPARE(sale->note, QStringLiteral("table 4"));
        QCOMPARE(moneyCents(sale->discount), 1000);
        QTRY_VERIFY(env.basket() && env.basket() != sale);
        QVERIFY(env.panel()->emptyState()->isVisible());
        QCOMPARE(env.panel()->noteText(), QString());
        // Counted since the start of the test: one line request and one basket request, a POST,
        // for the whole sale up to and including the parking.
        QCOMPARE(env.backend->requestsTo("/basketlines").size(), 1);
        const auto stored = env.backend->requestsTo("/baskets");
        QCOMPARE(stored.size(), 1);
        QCOMPARE(stored.first().request.method, QByteArray("POST"));

        // Retrieve it: the panel shows it again, with its texts, as a stored sale.
        QTRY_COMPARE(env.panel()->control("storeSale")->isVisible(), true);
        env.panel()->retrieveSale(*sale->guid);
        // Compares pointers, so the stored object itself has to come back and not a copy with the
        // same guid.
        QTRY_COMPARE(env.basket(), sale);
        QTRY_VERIFY(env.panel()->isStoredSale());
        QCOMPARE(sale->status, 1);
        // Its texts come with its lines, which the backend is asked for after the take-up.
        QTRY_COMPARE(env.panel()->noteText(), QStringLiteral("table 4"));
        // The stored percentage as a number with its fraction, and the discount worked out anew.
        QCOMPARE(env.panel()->discountText(), QStringLiteral("10.0"));
        // 10 % of 100.00 again gives 10.00, this time worked out from the percentage that was
        // stored with the sale.
        QTRY_COMPARE(moneyCents(sale->discount), 1000);
    }

    // Parking that cannot be stored (a full disk): nothing goes to the backend, the sale stays in the
    // till as it was, and the dialog stays open with a toast saying so.
    void aParkThatCannotBeStoredKeepsTheSale()
    {
        // The sale is built while the store still works, and the write is made to fail just for
        // the press of the button.
        TillEnv env;
        env.product("tea", 50.0);
        env.open();
        env.sell("tea", 2);
        QTRY_COMPARE(env.panel()->rows().size(), 1);
        const auto sale = env.basket();
        // The number of basket requests so far, to be compared at the end; what counts is that
        // parking adds none.
        const int basketWrites = int(env.backend->requestsTo("/baskets").size());
        env.panel()->showStoreSaleDialog();
        auto* field = inDialog<VTextField>(env.panel(), "dialogField");
        QVERIFY(field);
        QVERIFY(person::typeInto(field, QStringLiteral("table 4")));
        {
            // Makes writes to the basket box fail while this object lives, so the braces set how
            // long the fault lasts. The toast is awaited inside them because the attempt to store
            // must meet the fault. The check on the next line stops the test if the fault could
            // not be set up, when the rest would prove nothing.
            FailingBoxFile broken(env.app.store().folder() + QStringLiteral("/basketbox.box"));
            QVERIFY(broken.isArmed());
            QVERIFY(person::press(inDialog<VButtonBase>(env.panel(), "dialogPrimary")));
            // Looks for the toast by its title. A card without a title label is passed over
            // instead of being dereferenced.
            const auto said = [&] {
                for (VToastCard* card : VToastService::instance().cards(&env.window)) {
                    if (card->findChild<QLabel*>(QStringLiteral("title"))
                        && card->findChild<QLabel*>(QStringLiteral("title"))->text()
                            == QLatin1String("Sale Not Stored"))
                        return true;
                }
                return false;
            };
            QTRY_VERIFY(said());
        }
        QVERIFY(TillDialog::topOf(env.panel()));
        QCOMPARE(sale->status, std::optional<qint64>(1));
        QCOMPARE(env.basket(), sale);
        // Gives a late request time to arrive before the count is compared.
        QTest::qWait(200);
        QCOMPARE(int(env.backend->requestsTo("/baskets").size()), basketWrites);
    }

    // The contact line joins email and number with a dash when both are there and is empty when
    // neither is. A customer who is chosen but not in the store still gets a row, with a fixed
    // name and a balance of 0.00.
    void customerRow_data()
    {
        QTest::addColumn<QString>("email");
        QTest::addColumn<QString>("number");
        QTest::addColumn<bool>("stored");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("contact");
        QTest::addColumn<QString>("balance");
        QTest::newRow("both") << "a@b.test"
                              << "082" << true << "Ann Bell"
                              << "a@b.test - 082"
                              << "12.50";
        QTest::newRow("neither") << ""
                                 << "" << true << "Ann Bell"
                                 << ""
                                 << "12.50";
        QTest::newRow("unknown") << ""
                                 << "" << false << "Unknown Customer"
                                 << ""
                                 << "0.00";
    }

    // Chooses the customer by guid, compares the row's three labels, then changes the balance and
    // finally removes the customer again.
    void customerRow()
    {
        QFETCH(QString, email);
        QFETCH(QString, number);
        QFETCH(bool, stored);
        TillEnv env;
        if (stored) {
            auto customer = std::make_shared<Community>(CommunityFields {.guid = "cust",
                .name = "Ann Bell",
                .fname = "Ann",
                .sname = "Bell",
                .type = "0",
                .live = "1",
                .currentBalance = 12.5});
            // Email and number are left unset, not set to an empty text, when the row has none.
            if (!email.isEmpty())
                customer->email = email;
            if (!number.isEmpty())
                customer->number = number;
            env.box("communityBox")->add(customer);
        }
        env.open();
        QTRY_VERIFY(env.basket());
        env.panel()->chooseCustomer(QStringLiteral("cust"));
        QTRY_VERIFY(env.panel()->customerRow()->isVisible());
        QTEST(env.panel()->customerRow()->findChild<QLabel*>("customerName")->text(), "name");
        QTEST(env.panel()->customerRow()->findChild<QLabel*>("customerContact")->text(), "contact");
        QTEST(env.panel()->customerRow()->findChild<QLabel*>("customerBalance")->text(), "balance");
        if (stored) {
            // A payment on the account moves the balance the till shows.
            auto customer = env.box("communityBox")->valuesAs<Community>().front();
            // Changes the stored customer directly, with no call to the panel. The row has to
            // notice the save by itself and go from 12.50 to 2.50.
            customer->currentBalance = 2.5;
            customer->save();
            QTRY_COMPARE(
                env.panel()->customerRow()->findChild<QLabel*>("customerBalance")->text(), QStringLiteral("2.50"));
        }
        // Dropping the customer clears it, and the next update tells the backend so.
        env.panel()->removeCustomer();
        // The picker takes the row's place again once no customer is set.
        QTRY_VERIFY(env.panel()->customerPicker()->isVisible());
        QCOMPARE(env.basket()->communityGuid, QString());
    }

    // Goes the whole way from the till: opens the picker, adds a customer in the editor, finds the
    // customer on the sale, removes it and picks it again from the list.
    void aCustomerAddedFromTheTillIsSoldTo()
    {
        TillEnv env;
        env.product("tea", 50.0);
        env.open();
        env.sell("tea");
        QTRY_COMPARE(env.panel()->rows().size(), 1);
        auto* picker = qobject_cast<VDropdownCustomerDetailed*>(env.panel()->customerPicker());
        QVERIFY(picker);
        QCOMPARE(picker->objectName(), QStringLiteral("tillCustomerPicker"));
        QVERIFY(person::click(picker->face()));
        // The card is there before its entries are, so the test waits for it to leave its loading
        // page before it uses the text for adding a customer.
        QTRY_VERIFY(picker->openCard() && picker->openCard()->page() != SearchableDropdownCard::Page::loading);
        QVERIFY(!picker->openCard()->addEntryText().isEmpty());
        QVERIFY(person::press(picker->openCard(), picker->openCard()->addEntryText()));
        // The customer editor opens on a new customer, not a notice.
        CustomersEditorModal* editor = nullptr;
        // The assignment sits inside the polled condition, so the pointer is looked up again on
        // each try and holds the editor once the wait ends.
        QTRY_VERIFY((editor = env.window.findChild<CustomersEditorModal*>()) != nullptr);
        QVERIFY(env.window.findChildren<VToastCard*>().isEmpty());
        // Three fields are enough for the form to be valid, which is checked before saving;
        // otherwise a refused save would only show up as a timeout further down.
        QTest::keyClicks(editor->view()->field(CustomerField::name), "Zed Traders");
        QTest::keyClicks(editor->view()->field(CustomerField::fname), "Zed");
        QTest::keyClicks(editor->view()->field(CustomerField::email), "zed@traders.test");
        QVERIFY(editor->view()->form().isValid());
        editor->view()->save();
        // Saving includes a request to the backend, so it gets 15 seconds. Either ending counts:
        // the editor is destroyed or merely hidden.
        QTRY_VERIFY_WITH_TIMEOUT(!env.window.findChild<CustomersEditorModal*>()
                || !env.window.findChild<CustomersEditorModal*>()->isVisible(),
            15000);
        std::shared_ptr<Community> added;
        // The lambda is called on the spot and again on each try. It leaves the customer it found
        // in added, whose guid the checks below need.
        QTRY_VERIFY([&] {
            for (const auto& c : env.box("communityBox")->valuesAs<Community>()) {
                if (c->name == QLatin1String("Zed Traders"))
                    added = c;
            }
            return added != nullptr;
        }());
        QTRY_VERIFY(!env.backend->requestsTo("/communities").isEmpty());
        // Added from the sale, the new customer is the sale's at once.
        QTRY_COMPARE(env.basket()->communityGuid, added->guid);
        QTRY_VERIFY(env.panel()->customerRow()->isVisible());
        QCOMPARE(env.panel()->customerRow()->findChild<QLabel*>("customerName")->text(), QStringLiteral("Zed Traders"));
        // Taken off again by its X, the picker is back.
        QVERIFY(person::press(env.panel()->customerRow()->findChild<QAbstractButton*>("removeCustomer")));
        // This is the same picker widget as before the customer was added, so it must have been
        // hidden and not rebuilt.
        QTRY_VERIFY(picker->isVisible());
        QTRY_COMPARE(env.basket()->communityGuid, std::optional<QString>(QString()));

        // Chosen from the same picker, the new customer is the sale's.
        QVERIFY(person::click(picker->face()));
        // Opening it again loads the list anew, hence the second wait; the new customer may then
        // take a moment longer to be listed.
        QTRY_VERIFY(picker->openCard() && picker->openCard()->page() != SearchableDropdownCard::Page::loading);
        QTRY_VERIFY(picker->openCard()->shownLabels().contains(QStringLiteral("Zed Traders")));
        // Saves a picture of the window only when the environment variable names a folder;
        // otherwise the line has no effect on the test.
        if (const QString folder = qEnvironmentVariable("TUVANE_SCREENSHOTS"); !folder.isEmpty())
            env.window.grab().save(folder + QStringLiteral("/till_customer_picker.png"));
        // A short list fits its card: no scroll bar beside one customer.
        QTest::qWait(50);
        auto* list = picker->openCard()->findChild<QListView*>();
        QVERIFY(list);
        // On failure the message gives the height of the viewport and of one row, which tells
        // whether the card was too small or the row too tall.
        QVERIFY2(!list->verticalScrollBar()->isVisible(),
            qPrintable(
                QStringLiteral("viewport %1, rows %2").arg(list->viewport()->height()).arg(list->sizeHintForRow(0))));
        QVERIFY(person::pickRow(picker, QStringLiteral("Zed Traders")));
        QTRY_COMPARE(env.basket()->communityGuid, added->guid);
        QTRY_VERIFY(env.panel()->customerRow()->isVisible());
        QCOMPARE(env.panel()->customerRow()->findChild<QLabel*>("customerName")->text(), QStringLiteral("Zed Traders"));
    }

    // Checks that the promotion lookups after a change of customer run one after the other and not
    // side by side.
    void choosingACustomerLooksEachLineUp()
    {
        TillEnv env;
        env.product("tea", 50.0);
        env.product("bun", 20.0);
        env.box("communityBox")
            ->add(std::make_shared<Community>(
                CommunityFields {.guid = "cust", .name = "Ann Bell", .type = "0", .live = "1"}));
        env.box("promotionBox")->add(std::make_shared<Promotion>(PromotionFields {.guid = "promo"}));
        env.open();
        env.sell("tea");
        env.sell("bun");
        QTRY_COMPARE(env.panel()->rows().size(), 2);
        // Selling the two products may have caused lookups of its own, so the record is emptied
        // first. The delay is set only now, so it does not slow the selling down.
        env.backend->clearRequests();
        env.backend->setFault(QStringLiteral("/apply-promotions"), DevBackend::delayFault(400));
        env.panel()->chooseCustomer(QStringLiteral("cust"));
        // Collects the products asked about, in the order of arrival, and keeps only requests that
        // carry the chosen customer.
        const auto looked = [&] {
            QStringList products;
            for (const auto& recorded : env.backend->requestsTo(QStringLiteral("/apply-promotions"))) {
                if (recorded.request.queryValue("internal_link") == QLatin1String("cust"))
                    products << recorded.request.queryValue("pguid");
            }
            return products;
        };
        // One lookup per line, in the lines' order, each with the customer, the next after the
        // answer to the one before.
        QTRY_COMPARE(looked().size(), 1);
        // With each answer held back for 400 ms, the first is still open after these 200 ms. If
        // both lookups had been sent together, bun would already be in the list.
        QTest::qWait(200);
        QCOMPARE(looked(), QStringList {"tea"});
        QTRY_COMPARE(looked(), (QStringList {"tea", "bun"}));
        env.backend->clearFaults();
    }

    // With the PIN rule on, the discount button is visible but leads to the PIN dialog first.
    // Cancelling must not open the discount dialog, and setting the text directly must not get
    // round the missing approval.
    void theSaleDiscountNeedsAManagerWhereTheRoleSaysSo()
    {
        TillEnv env(false);
        for (const char* name : {"Allow Sale", "Allow Basket Discount in Till", "Require Manager PIN"})
            env.grant(QString::fromLatin1(name));
        env.product("tea", 50.0);
        env.open();
        env.sell("tea", 2);
        QTRY_VERIFY(env.panel()->control("discount")->isVisible());
        env.panel()->showBasketDiscountDialog();
        QTRY_VERIFY(pinDialog(env.panel()));
        QVERIFY(!TillDialog::topOf(env.panel()));
        QTest::mouseClick(pinDialog(env.panel())->cancelButton(), Qt::LeftButton);
        QTRY_VERIFY(!pinDialog(env.panel()));
        // A dialog that opened slightly late would be missed by an immediate check, so a moment is
        // allowed for it.
        QTest::qWait(20);
        QVERIFY(!TillDialog::topOf(env.panel()));
        // Typed without a manager, the text is not applied.
        env.panel()->setDiscountText(QStringLiteral("10"));
        QCOMPARE(env.basket()->discount.value_or(0.0), 0.0);
    }

    // A manager's PIN given for the sale discount lasts for that basket, not for the next sale.
    void theManagersSaleDiscountGrantEndsWithItsBasket()
    {
        TillEnv env(false);
        for (const char* name : {"Allow Sale", "Allow Basket Discount in Till", "Require Manager PIN"})
            env.grant(QString::fromLatin1(name));
        // The manager's PIN is checked on this till.
        env.backend->setFault("/managerpins", DevBackend::statusFault(503));
        // The second user needs three things to count as a manager here: a live record with a PIN,
        // this permission, and the link between the two that is stored below.
        env.box("permissionBox")
            ->add(std::make_shared<Permission>(PermissionFields {.guid = "perm-manager", .name = "Manager Actions"}));
        env.box("userBox")->add(std::make_shared<User>(
            UserFields {.guid = "u-manager", .fname = "Mandla", .live = true, .pin = SecretText("4321")}));
        env.box("userPermissionBox")
            ->add(std::make_shared<UserPermission>(UserPermissionFields {
                .guid = "up-manager", .userGuid = "u-manager", .permissionGuid = "perm-manager"}));
        env.product("tea", 50.0);
        env.open();
        env.sell("tea", 2);
        // Keeps the first sale, since the grant is to be tested against this basket and the one
        // after it.
        const auto first = env.basket();
        QTRY_VERIFY(env.panel()->control("discount")->isVisible());
        env.panel()->showBasketDiscountDialog();
        QTRY_VERIFY(pinDialog(env.panel()));
        QTest::keyClicks(pinDialog(env.panel())->pinField(), "4321");
        QTest::mouseClick(pinDialog(env.panel())->authoriseButton(), Qt::LeftButton);
        // The discount dialog opens by itself once the PIN is accepted.
        QTRY_VERIFY(inDialog<VTextFieldValueDiscount>(env.panel(), "saleDiscount"));
        env.panel()->setDiscountText(QStringLiteral("10"));
        // The same call that has no effect without a manager now gives 10 % of 100.00. It is
        // compared at once, as the grant is already there.
        QCOMPARE(moneyCents(first->discount), 1000);
        TillDialog::topOf(env.panel())->dismiss();
        QTRY_VERIFY(!TillDialog::topOf(env.panel()));

        // The sale completes; the next one starts without the grant.
        first->status = 3;
        awaitTask(env.baskets().updateBasket(first));
        QTRY_VERIFY(env.basket() && env.basket() != first);
        // The new basket needs a line of its own, so that a discount of 0 shows a missing grant
        // and not an empty sale.
        env.sell("tea", 1);
        QTRY_VERIFY(env.panel()->control("discount")->isVisible());
        env.panel()->setDiscountText(QStringLiteral("10"));
        QCOMPARE(moneyCents(env.basket()->discount), 0);
        // Asking for the dialog again brings up the PIN dialog, so the earlier approval was not
        // carried over.
        env.panel()->showBasketDiscountDialog();
        QTRY_VERIFY(pinDialog(env.panel()));
        QVERIFY(!TillDialog::topOf(env.panel()));
        QTest::mouseClick(pinDialog(env.panel())->cancelButton(), Qt::LeftButton);
        QTRY_VERIFY(!pinDialog(env.panel()));
        // The attempt on the second sale must not have reached back into the first one.
        QCOMPARE(moneyCents(first->discount), 1000);
    }

    // The sale discount's mode belongs to the basket panel: chosen as an amount, the dialog opens
    // again as an amount, and what was given stays what it was.
    void theSaleDiscountDialogKeepsItsMode()
    {
        // The user is a technician here, so no PIN stands between the button and the dialog.
        TillEnv env;
        env.product("tea", 50.0);
        env.open();
        env.sell("tea", 2);
        QTRY_VERIFY(env.panel()->control("discount")->isVisible());
        QVERIFY(person::show(env.panel()->window()));
        QVERIFY(person::click(env.panel()->control("discount")));
        VTextFieldValueDiscount* field = nullptr;
        // The field is fetched inside the condition, so the pointer is set as soon as the dialog
        // has it. The extra brackets mark the single = as an assignment that is meant.
        QTRY_VERIFY((field = inDialog<VTextFieldValueDiscount>(env.panel(), "saleDiscount")));
        // Waits until the centre of the mode button can actually be reached, so that the press
        // after it lands on the button.
        QTRY_VERIFY(person::detail::reaches(field->valueButton(), field->valueButton()->rect().center()));
        QVERIFY(person::press(field->valueButton()));
        QCOMPARE(field->mode(), DiscountMode::value);
        QVERIFY(person::typeInto(field, QString()));
        // Presses Backspace as many times as the field has characters at the start. The count is
        // taken once, so the loop ends even if a press removes nothing.
        for (qsizetype held = field->text().size(); held > 0; --held)
            QVERIFY(person::pressKey(Qt::Key_Backspace));
        QVERIFY(person::type(QStringLiteral("15")));
        // 15 is an amount here, so 1500 cents. As the sale is 100.00, 15 % would come to the same
        // sum; that is why the field's mode is checked separately, both now and after reopening.
        QTRY_COMPARE(moneyCents(env.basket()->discount), 1500);
        TillDialog::topOf(env.panel())->dismiss();
        QTRY_VERIFY(!TillDialog::topOf(env.panel()));

        // Opens the dialog a second time. The field is a new lookup, because the earlier pointer
        // belonged to the dialog just dismissed.
        QVERIFY(person::click(env.panel()->control("discount")));
        QTRY_VERIFY((field = inDialog<VTextFieldValueDiscount>(env.panel(), "saleDiscount")));
        QCOMPARE(field->mode(), DiscountMode::value);
        // The text typed last is still there.
        QCOMPARE(field->text(), QStringLiteral("15"));
        // Filling the reopened field must not apply anything different, so the discount is looked
        // at again after a short wait.
        QTest::qWait(50);
        QCOMPARE(moneyCents(env.basket()->discount), 1500);
        TillDialog::topOf(env.panel())->dismiss();
    }

    // What the line's discount field shows when the cashier leaves it is what the line gets,
    // whether by Enter, Tab or a click elsewhere; a text that is no discount goes back.
    void aLineDiscountIsAppliedWhenItsFieldIsLeft_data()
    {
        // Two shirts at 20.00 make 40.00. A discount of 10 % leaves 36.00 and 25 % leaves 30.00,
        // while 150 is no valid percentage and leaves 40.00 with no discount.
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("leave");
        QTest::addColumn<QString>("percentage");
        QTest::addColumn<QString>("total");
        QTest::newRow("enter") << "10"
                               << "enter"
                               << "10.000"
                               << "36.00";
        QTest::newRow("tab") << "10"
                             << "tab"
                             << "10.000"
                             << "36.00";
        QTest::newRow("a click in the note") << "25"
                                             << "note"
                                             << "25.000"
                                             << "30.00";
        QTest::newRow("straight to Pay") << "10"
                                         << "pay"
                                         << "10.000"
                                         << "36.00";
        QTest::newRow("over 100 % goes back") << "150"
                                              << "tab"
                                              << "0.000"
                                              << "40.00";
    }

    // Types a discount and leaves the field in the way the row names. The line, the total and the
    // field's own text must then agree with each other.
    void aLineDiscountIsAppliedWhenItsFieldIsLeft()
    {
        QFETCH(QString, typed);
        QFETCH(QString, leave);
        QFETCH(QString, total);
        TillEnv env;
        env.tenderType();
        env.product("shirt", 20.0);
        env.open();
        env.sell("shirt", 2);
        QTRY_COMPARE(env.panel()->rows().size(), 1);
        BasketProduct* row = env.panel()->rows().first();
        row->setExpanded(true);
        auto* field = row->findChild<QLineEdit*>(QStringLiteral("lineDiscount"));
        QVERIFY(field);
        // Set up before any typing, to count how often the field reports that editing has
        // finished. It has to be exactly once: leaving the field must not submit the same entry
        // twice.
        QSignalSpy finished(field, &QLineEdit::editingFinished);
        QVERIFY(person::typeInto(field, typed));
        if (leave == QLatin1String("enter"))
            QVERIFY(person::pressKey(Qt::Key_Return));
        else if (leave == QLatin1String("tab"))
            QVERIFY(person::leaveByTab());
        else if (leave == QLatin1String("note")) {
            auto* note = row->findChild<QLineEdit*>(QStringLiteral("lineNote"));
            QVERIFY(person::leaveByClick(note));
        } else
            QVERIFY(person::leaveByClick(env.panel()->payButton()));
        QCOMPARE(finished.count(), 1);
        // Checked without waiting: the discount must be on the line as soon as the field has been
        // left. Only the total in the panel is given time to follow.
        QTEST(QString::number(env.lines().front()->discountPercentage.value_or(0.0), 'f', 3), "percentage");
        QTRY_COMPARE(env.panel()->totalLabel()->text(), total);
        // For a refused entry this also shows that the field went back: it must read as 0 again
        // and not as the 150 that was typed.
        QCOMPARE(field->text().toDouble(), env.lines().front()->discountPercentage.value_or(0.0));
        // A single click both leaves the field and pays, so the discount has to be applied before
        // the hand-over is made up. The sale must come over at 36.00 and not at 40.00.
        if (leave == QLatin1String("pay")) {
            QCOMPARE(env.services->sales.size(), std::size_t(1));
            QCOMPARE(moneyCents(env.services->sales.front().total), 3600);
        }
    }

    // Replaces the promotion lookup with one that records its questions. The coupon brings tea
    // from 50.00 to 45.00, and cancelling the coupon dialog asks again for both lines and brings
    // the price back.
    void clearingTheCouponReappliesPromotions()
    {
        TillEnv env;
        env.product("tea", 50.0);
        env.product("cake", 20.0);
        env.box("promotionBox")->add(std::make_shared<Promotion>(PromotionFields {.guid = "promo"}));
        // The lookup installed below holds a reference to this list, so it has to be taken out
        // again before the list goes away; the last line of the test does that.
        QStringList asked;
        // The texts are taken by value because this is a coroutine, whose parameters should not
        // refer to something that may end before it does. Each question is noted as
        // coupon/product, and only SAVE10 yields a promotion of 10 %.
        setPromotionLookup([&asked](QString coupon, QString, QString product) -> QCoro::Task<std::optional<double>> {
            asked << coupon + QLatin1Char('/') + product;
            co_return coupon == QStringLiteral("SAVE10") ? 10.0 : 0.0;
        });
        env.open();
        env.sell("tea");
        env.sell("cake");
        QTRY_COMPARE(env.lines().size(), std::size_t(2));
        // Drops the questions asked while selling, so that only those caused by the coupon are
        // compared.
        asked.clear();
        env.panel()->showAddCouponDialog();
        QTest::keyClicks(inDialog<VTextField>(env.panel(), "dialogField"), "SAVE10");
        QTest::mouseClick(inDialog<VButtonBase>(env.panel(), "dialogPrimary"), Qt::LeftButton);
        // One question per line and in the order of the lines; the list must match exactly, so an
        // extra lookup would fail.
        QTRY_COMPARE(asked, (QStringList {"SAVE10/tea", "SAVE10/cake"}));
        QTRY_COMPARE(moneyCents(env.lines().front()->sell), 4500);
        asked.clear();
        // The dialog's second button takes the coupon off the sale here; it does more than close
        // the dialog.
        env.panel()->showAddCouponDialog();
        QTest::mouseClick(inDialog<VButtonBase>(env.panel(), "dialogCancel"), Qt::LeftButton);
        // Without a coupon the lookup is given the word "null" as its text, not an empty one, so
        // that is what appears before the slash.
        QTRY_COMPARE(asked, (QStringList {"null/tea", "null/cake"}));
        QTRY_COMPARE(moneyCents(env.lines().front()->sell), 5000);
        QCOMPARE(env.basket()->coupon, QString());
        setPromotionLookup({});
    }

    // ---- the keyboard wedge

    void wedge_data()
    {
        // A quantity of 0 stands for a scan that must add nothing. The two Enter keys are separate
        // rows because Qt reports the keypad's under its own code.
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("enter");
        QTest::addColumn<double>("qty");
        QTest::newRow("scanner burst") << "6001234567890" << int(Qt::Key_Return) << 1.0;
        QTest::newRow("keypad enter") << "6001234567890" << int(Qt::Key_Enter) << 1.0;
        // Scale label: SKU in characters 2-7, 12.50 in 8-12, of a product at 25.00.
        QTest::newRow("scale label") << "2SCALE0012505" << int(Qt::Key_Return) << 0.5;
        QTest::newRow("unknown code") << "999" << int(Qt::Key_Return) << 0.0;
    }

    // Sends keys to the screen as a scanner would, one character after the other and then Enter.
    // The characters gather in a buffer that Enter must empty, whether or not the code was found.
    void wedge()
    {
        QFETCH(QString, typed);
        QFETCH(int, enter);
        QFETCH(double, qty);
        TillEnv env;
        env.product("beans", 10.0);
        auto barcode = std::make_shared<Barcode>(
            BarcodeFields {.guid = "bc", .productGuid = "beans", .barcode = "6001234567890"});
        // Both flags are set so that the stored barcode does not count as a change still to be
        // sent.
        barcode->isUploaded = barcode->isSynced = true;
        env.box("barcodeBox")->add(barcode);
        // The SKU is given explicitly, as the scale label carries SCALE0 and not the SCALE that
        // would follow from the guid.
        env.product("scale", 25.0, 1, std::nullopt, QStringLiteral("SCALE0"));
        auto* screen = env.open();
        QTRY_VERIFY(env.basket());
        // Characters before an Enter that found nothing do not leak into the scan.
        QTest::keyClicks(screen, "77");
        QTest::keyClick(screen, Qt::Key_Return);
        QCOMPARE(screen->barcodeBuffer(), QString());
        // The buffer must equal the typed text exactly, so anything left of the 77 from before
        // would show here.
        QTest::keyClicks(screen, typed);
        QCOMPARE(screen->barcodeBuffer(), typed);
        // The keypad's Enter is sent with the keypad modifier, as Qt does for a real press.
        QTest::keyClick(screen, Qt::Key(enter), enter == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier);
        QCOMPARE(screen->barcodeBuffer(), QString());
        if (qty == 0) {
            // Nothing can be polled for when nothing should happen, so the test waits a moment and
            // then looks for lines.
            QTest::qWait(50);
            QVERIFY(env.lines().empty());
            return;
        }
        QTRY_COMPARE(env.lines().size(), std::size_t(1));
        QCOMPARE(env.lines().front()->qty, qty);
    }

    // Keys that are not part of a scan must stay out of the buffer: repeats of a key held down,
    // combinations with Ctrl, and whatever is typed into a field.
    void wedgeIgnoresTypingRepeatsAndControls()
    {
        TillEnv env;
        auto* screen = env.open();
        QTRY_VERIFY(env.basket());
        // The last argument marks the event as an automatic repeat; otherwise it is an ordinary 5
        // that the buffer would take.
        QKeyEvent repeat(QEvent::KeyPress, Qt::Key_5, Qt::NoModifier, QStringLiteral("5"), true);
        QCoreApplication::sendEvent(screen, &repeat);
        // Ctrl+A does carry a text, the control character 1, so a check for empty text alone would
        // let it into the buffer.
        QKeyEvent control(QEvent::KeyPress, Qt::Key_A, Qt::ControlModifier, QStringLiteral("\x01"));
        QCoreApplication::sendEvent(screen, &control);
        QCOMPARE(screen->barcodeBuffer(), QString());
        // A focused note field keeps its keys.
        env.panel()->showAddNoteDialog();
        // The dialog uses the same field name as the other text dialogs. Its field must really
        // have the focus, since the keys below go to whichever widget has it.
        auto* field = inDialog<VTextField>(env.panel(), "dialogField");
        QVERIFY(field);
        field->setFocus();
        QTRY_VERIFY(field->hasFocus());
        QTest::keyClicks(QApplication::focusWidget(), "1234");
        QCOMPARE(screen->barcodeBuffer(), QString());
        QCOMPARE(field->text(), QStringLiteral("1234"));
        // The note reaches the basket while it is typed, with no Enter and no button.
        QTRY_COMPARE(env.basket()->note, QStringLiteral("1234"));
    }

    // ---- variants

    void aProductWithVariantsIsNarrowedInItsDialogs()
    {
        // Three variants are stored: red in S and M, and blue in S only. The parent has a price of
        // 0.00, so the prices on the options can come only from the variants.
        TillEnv env;
        env.product("shirt", 0.0, 3);
        env.product("red-s", 20.0, 4, QStringLiteral("shirt"));
        env.product("red-m", 21.0, 4, QStringLiteral("shirt"));
        env.product("blue-s", 22.0, 4, QStringLiteral("shirt"));
        env.box("attributeBox")->add(std::make_shared<Attribute>(AttributeFields {.guid = "colour", .name = "Colour"}));
        env.box("attributeBox")->add(std::make_shared<Attribute>(AttributeFields {.guid = "size", .name = "Size"}));
        // The options come after the two attributes they belong to; each names its attribute by
        // guid.
        for (const auto& [guid, attribute, name] : std::vector<std::tuple<QString, QString, QString>> {
                 {"red", "colour", "Red"}, {"blue", "colour", "Blue"}, {"s", "size", "S"}, {"m", "size", "M"}})
            env.box("attributeLineBox")
                ->add(std::make_shared<AttributeLine>(
                    AttributeLineFields {.guid = guid, .name = name, .attributeGuid = attribute}));
        // Gives each variant one record per attribute, six in all. These joins are what lets the
        // dialogs narrow the choice step by step.
        for (const auto& [variant, colour, size] : std::vector<std::tuple<QString, QString, QString>> {
                 {"red-s", "red", "s"}, {"red-m", "red", "m"}, {"blue-s", "blue", "s"}}) {
            for (const auto& [attribute, option] :
                {std::pair {QStringLiteral("colour"), colour}, std::pair {QStringLiteral("size"), size}})
                env.box("productVariantAttributeJoinBox")
                    ->add(std::make_shared<ProductVariantAttributeJoin>(
                        ProductVariantAttributeJoinFields {.parentProductGuid = "shirt",
                            .variantProductGuid = variant,
                            .attributeGuid = attribute,
                            .attributeLineGuid = option}));
        }
        env.open();
        QTRY_VERIFY(env.basket());
        // Called directly and not through sell(), which would wait for a line; here none comes
        // until the last dialog has been answered.
        env.screen->selectProduct(QStringLiteral("shirt"));
        QTRY_VERIFY(TillDialog::topOf(env.panel())
            && TillDialog::topOf(env.panel())->objectName() == QStringLiteral("attributePicker"));
        auto* picker = TillDialog::topOf(env.panel());
        // One dialog at a time, naming the product; each option shows what it sells for.
        const auto openDialogs = [&env] {
            int open = 0;
            for (auto* dialog : env.panel()->window()->findChildren<TillDialog*>(Qt::FindDirectChildrenOnly))
                open += dialog->isVisible() ? 1 : 0;
            return open;
        };
        QCOMPARE(openDialogs(), 1);
        // Reads the price label inside an option's button. An option or label that does not exist
        // gives an empty text, so the comparison fails cleanly instead of following a null
        // pointer.
        const auto priceOf = [](TillDialog* dialog, const char* option) {
            auto* entry = dialog->findChild<VButtonBase*>(option);
            auto* price = entry ? entry->findChild<QLabel*>("optionPrice") : nullptr;
            return price ? price->text() : QString();
        };
        // Red covers two variants at 20.00 and 21.00 and shows the range; Blue has a single one
        // and shows one price.
        QCOMPARE(priceOf(picker, "Red"), QStringLiteral("20.00 - 21.00"));
        QCOMPARE(priceOf(picker, "Blue"), QStringLiteral("22.00"));
        QVERIFY(!picker->findChildren<QLabel*>().isEmpty());
        bool named = false;
        for (auto* label : picker->findChildren<QLabel*>())
            named = named || label->text().contains(QStringLiteral("Select options for"));
        QVERIFY(named);
        QVERIFY(picker->findChild<VButtonBase*>("Red"));
        QVERIFY(person::press(picker->findChild<VButtonBase*>("Red")));
        // Pressing Red has to bring up a second dialog. The old pointer serves only for comparison
        // here, as the first dialog may already be gone.
        QTRY_VERIFY(TillDialog::topOf(env.panel()) && TillDialog::topOf(env.panel()) != picker);
        auto* sizes = TillDialog::topOf(env.panel());
        QTRY_VERIFY(sizes->findChild<VButtonBase*>("M"));
        QTRY_COMPARE(openDialogs(), 1);
        // With red chosen, each size is down to one variant, so the ranges have become single
        // prices.
        QCOMPARE(priceOf(sizes, "S"), QStringLiteral("20.00"));
        QCOMPARE(priceOf(sizes, "M"), QStringLiteral("21.00"));
        QVERIFY(person::press(sizes->findChild<VButtonBase*>("M")));
        QTRY_COMPARE(env.lines().size(), std::size_t(1));
        // Red and M lead to the variant itself: the line holds red-m and not the parent shirt.
        QCOMPARE(env.lines().front()->productGuid, QStringLiteral("red-m"));
        QTRY_VERIFY(!TillDialog::topOf(env.panel()));
    }

    // ---- the kit's fields

    void valueDiscountField()
    {
        // The field is tried on its own, without a till; its mode changes are collected through
        // the callback it is given.
        QList<DiscountMode> modes;
        VTextFieldValueDiscount field(
            {.hintText = "0.00", .onSubmitted = {}, .onModeChanged = [&](DiscountMode m) { modes << m; }});
        field.show();
        field.setFocus();
        // A comma is accepted as the decimal mark: the text stays as typed while the value reads
        // as 12.5.
        QTest::keyClicks(&field, "12,5");
        QCOMPARE(field.text(), QStringLiteral("12,5"));
        QCOMPARE(field.value(), std::optional<double>(12.5));
        // A second mark is kept in view and shown invalid, never read as another number.
        QTest::keyClicks(&field, ".");
        QCOMPARE(field.text(), QStringLiteral("12,5."));
        QVERIFY(field.property("invalid").toBool());
        // With two marks there is no value at all, and the caller can tell that from 0. Removing
        // the second mark below makes the entry usable again.
        QCOMPARE(field.value(), std::nullopt);
        QTest::keyClick(&field, Qt::Key_Backspace);
        // The field starts out as a percentage, so pressing that button changes nothing and must
        // not be reported. Only the switch to an amount is, and the text stays as it was.
        field.percentageButton()->click();
        QVERIFY(modes.isEmpty());
        field.valueButton()->click();
        QCOMPARE(modes, QList<DiscountMode> {DiscountMode::value});
        QCOMPARE(field.text(), QStringLiteral("12,5"));
        // The event is sent by hand so that the test does not depend on moving the real focus.
        // Leaving the field turns 12,5 into 12.50.
        QFocusEvent out(QEvent::FocusOut);
        QCoreApplication::sendEvent(&field, &out);
        QCOMPARE(field.text(), QStringLiteral("12.50"));
        // A text that is no number is left alone when the field is left, not turned into 0.00.
        field.setText(QStringLiteral("-"));
        QCoreApplication::sendEvent(&field, &out);
        QCOMPARE(field.text(), QStringLiteral("-"));
    }

    // On Enter the quantity field trims the text and reduces runs of spaces to one: "  2  x"
    // becomes "2 x", both in what is submitted and in the field. It does not judge whether that is
    // a number.
    void quantityAndPercentFields()
    {
        QString submitted;
        VTextFieldQty qty({.hintText = "Enter Qty...", .onSubmitted = [&](const QString& t) { submitted = t; }});
        qty.show();
        qty.setFocus();
        QTest::keyClicks(&qty, "  2  x");
        QTest::keyClick(&qty, Qt::Key_Return);
        QCOMPARE(submitted, QStringLiteral("2 x"));
        QCOMPARE(qty.text(), QStringLiteral("2 x"));
        // The discount field's constructor takes its hint and not its content, so the 0 appears as
        // the placeholder.
        VTextFieldDiscount percent(QStringLiteral("0"));
        QCOMPARE(percent.placeholderText(), QStringLiteral("0"));
    }

    // ---- the real application

    void theRealApplicationSellsAndStoresASale()
    {
        // Builds the surroundings without TillEnv, because the screen has to come from the
        // application's own navigation and not from a bare window. No recording services are set
        // either; parking a sale needs none.
        BackendFixture backend;
        backend->seedDemo();
        AppStore app;
        app.box("companyBox")->add(std::make_shared<Company>(CompanyFields {.guid = "c-1", .isSignedIn = true}));
        app.box("siteBox")->add(
            std::make_shared<Site>(SiteFields {.guid = "s-1", .name = "Main Street", .isSignedIn = true}));
        auto user
            = std::make_shared<User>(UserFields {.guid = "u-1", .fname = "Ann", .sname = "Bell", .isSignedIn = true});
        // As a technician the user needs no permission records to sell and to park.
        user->technician = true;
        app.box("userBox")->add(user);
        app.box("productBox")
            ->add(std::make_shared<Product>(ProductFields {
                .guid = "latte", .name = "Latte", .live = "1", .sku = "LATTE", .sell = 34.5, .vat = 15.0, .type = 1}));
        // Goes to the home route and from there to the first tab. Both casts are checked, so a
        // different screen in either place ends the test before it is used.
        app.root().pushNamed(QStringLiteral("/home"));
        auto* main = qobject_cast<MainScreen*>(app.root().topScreen());
        QVERIFY(main);
        main->onTabSelected(0);
        auto* till = qobject_cast<TillScreen*>(main->currentNavigator()->firstScreen());
        QVERIFY(till);
        QTRY_VERIFY(till->basketPanel() && till->basketPanel()->basket());
        // The keys are meant for the screen itself, which reads them like a scan; here they spell
        // the SKU, as the product has no barcode stored.
        till->setFocus();
        QTest::keyClicks(till, "LATTE");
        QTest::keyClick(till, Qt::Key_Return);
        QTRY_COMPARE(till->basketPanel()->rows().size(), 1);
        QCOMPARE(till->basketPanel()->rows().first()->nameLabel()->text(), QStringLiteral("Latte"));
        QCOMPARE(till->basketPanel()->totalLabel()->text(), QStringLiteral("34.50"));

        // Held before parking, since the till replaces its basket afterwards.
        const auto sale = till->basketPanel()->basket();
        till->basketPanel()->showStoreSaleDialog();
        QTest::keyClicks(inDialog<VTextField>(till, "dialogField"), "window seat");
        QTest::mouseClick(inDialog<VButtonBase>(till, "dialogPrimary"), Qt::LeftButton);
        // Once the sale is marked as synced its requests have been made, so they can be counted
        // without polling.
        QTRY_VERIFY(sale->isSynced);
        const auto lines = backend->requestsTo("/basketlines");
        QCOMPARE(lines.size(), 1);
        const auto baskets = backend->requestsTo("/baskets");
        QCOMPARE(baskets.size(), 1);
        // Searches the fields of the form that was sent, so the test sees what the backend was
        // told and not only what the till holds.
        bool parked = false;
        for (const auto& [key, value] : baskets.first().form)
            parked |= key == QStringLiteral("status") && value == QStringLiteral("2");
        QVERIFY(parked);
        QTRY_VERIFY(till->basketPanel()->basket() != sale);
        // Leaves time for requests still under way to be answered before the store and the backend
        // go out of scope.
        QTest::qWait(150);
    }
};

// Supplies main() with the application object that widgets need and runs the class above. The
// generated moc code is included after it because a class with Q_OBJECT is defined in this source
// file and not in a header.
QTEST_MAIN(TestTillScreen)
#include "test_till_screen.moc"
