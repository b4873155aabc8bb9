#include "../pdfs/pdf_readers.h"
#include "../promotions/promotion_fixture.h"
#include "blocs/attribute_bloc.h"
#include "blocs/brand_bloc.h"
#include "blocs/category_bloc.h"
#include "blocs/local_config_bloc.h"
#include "blocs/promotion_bloc.h"
#include "blocs/promotion_product_bloc.h"
#include "components/catalogue_form_widgets.h"
#include "components/customer_confirm_dialog.h"
#include "components/themes.h"
#include "components/v_date_selection.h"
#include "components/v_editor_screen.h"
#include "components/v_palette.h"
#include "components/v_switch.h"
#include "components/v_toast_service.h"
#include "models/attribute.h"
#include "models/attribute_line.h"
#include "models/brand.h"
#include "models/permission.h"
#include "models/stock_take.h"
#include "models/user.h"
#include "models/user_permission.h"
#include "models/v_category.h"
#include "models/v_local_config.h"
#include "screens/inventory/attributes_screens.h"
#include "screens/inventory/brands_screens.h"
#include "screens/inventory/categories_screens.h"
#include "screens/inventory/inventory_screen.h"
#include "screens/promotions/promotion_editor_screen.h"
#include "screens/promotions/promotions_manage_screen.h"
#include "screens/promotions/v_drop_multi_promo.h"
#include "support/person.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QStandardPaths>
#include <QtTest>

namespace {

// A signed-in cashier whose grants the test gives, with the local configuration online.
class ScreensFixture : public PromotionFixture
{
public:
    // A technician gets past the permission checks with no grants, as the tests that tap rows
    // without granting anything show. Tests about permissions therefore pass false, otherwise a
    // missing grant would make no difference.
    explicit ScreensFixture(bool technician = true)
    {
        // The guid "u-1" is the one that grant() writes into its link records; if the two
        // differed, no grant would reach this user.
        m_user
            = std::make_shared<User>(UserFields {.guid = "u-1", .cguid = "c-1", .fname = "Tess", .isSignedIn = true});
        m_user->technician = technician;
        box("userBox")->add(m_user);
        box("localConfigBox")->add(std::make_shared<VLocalConfig>());
    }
    // A grant takes two records: the permission itself and a link from the user to it. "Allow
    // Products" becomes permission "perm-Allow-Products" and link "g-perm-Allow-Products", so the
    // guids can be told from the name.
    void grant(const QString& name)
    {
        // QString::replace changes its object in place, hence the copy of the const name.
        const QString guid = QStringLiteral("perm-") + QString(name).replace(QLatin1Char(' '), QLatin1Char('-'));
        box("permissionBox")
            ->add(std::make_shared<Permission>(PermissionFields {.guid = guid, .name = name, .live = 1}));
        box("userPermissionBox")
            ->add(std::make_shared<UserPermission>(
                UserPermissionFields {.guid = QStringLiteral("g-") + guid, .userGuid = "u-1", .permissionGuid = guid}));
    }
    // Changes the connection flag through the bloc and waits for that task. Screens that follow
    // the flag may still need a turn of the event loop, so callers poll for the effect.
    void setOnline(bool online)
    {
        LocalConfigBloc& config = service<LocalConfigBloc>();
        awaitTask(online ? config.updateConnectionOnline() : config.updateConnectionOffline());
    }

private:
    std::shared_ptr<User> m_user;
};

// Finds the first descendant of type T that can be seen, or null. A widget counts as visible only
// if its ancestors are too, so a screen kept alive in a hidden tab is passed over; that is what
// lets the tests tell the current section from the others.
template<class T> T* shown(QWidget* root)
{
    for (T* candidate : root->findChildren<T*>()) {
        if (candidate->isVisible())
            return candidate;
    }
    return nullptr;
}

// Clicks the centre of the first visible widget with this object name. When there is none, QFAIL
// records the failure and leaves this function, but the calling test goes on to its next line.
void press(QWidget* root, const QString& name)
{
    for (QWidget* widget : root->findChildren<QWidget*>(name)) {
        if (widget->isVisible()) {
            QTest::mouseClick(widget, Qt::LeftButton);
            return;
        }
    }
    QFAIL(qPrintable(QStringLiteral("no visible ") + name));
}

// Puts a category into the box as one that is already uploaded, and returns the same object the
// box holds. Callers use that to change a field afterwards, such as deletedAt or color, without
// storing it again. The live flag is text: "1" for active, "0" for inactive.
std::shared_ptr<VCategory> addCategory(Box* box, const QString& guid, const QString& name, const QString& live = "1")
{
    auto category = std::make_shared<VCategory>(VCategoryFields {.guid = guid, .name = name, .live = live});
    category->isUploaded = true;
    category->createdAt = QDateTime::currentDateTime();
    box->add(category);
    return category;
}

// Takes the background from the palette roles as they are at the moment of the call. The dark
// setting has to be chosen before this runs, because the window keeps the colour it was given.
void paintBackground(QWidget& window)
{
    QPalette palette = window.palette();
    palette.setColor(QPalette::Window, VPalette::roles().background);
    window.setPalette(palette);
    window.setAutoFillBackground(true);
}

} // namespace

// Qt Test runs the private slots one by one and feeds a test from the slot of the same name ending
// in _data. Each test that opens screens builds its own fixture, so no records are handed from one
// test to the next.
class TestInventoryScreens : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The lists' refresh waits 2 s (and 1 s more) before it looks whether its screen is still
    // there: the last ones end before the program does.
    void cleanupTestCase() { QTest::qWait(3500); }

    void theHubsTabsFollowPermissionsAndTheOnlineFlag()
    {
        // Starts without technician rights and offline, so that entries can be added one cause at
        // a time.
        ScreensFixture f(false);
        f.setOnline(false);
        InventoryScreen hub;
        hub.resize(1400, 800);
        hub.show();
        // Without "Allow Products" the hub opens on Categories, without the Products entry.
        QCOMPARE(hub.selectedTab(), int(InventoryScreen::categories));
        QCOMPARE(hub.sidebarTitles(), (QStringList {"Categories", "Brands", "Attributes"}));
        QVERIFY(shown<CategoriesManageScreen>(&hub));
        f.grant("Allow Products");
        // The hub is already on screen when the grant arrives, so its sidebar has to follow the
        // box. The check polls because that update is not immediate.
        QTRY_COMPARE(hub.sidebarTitles(), (QStringList {"Products", "Categories", "Brands", "Attributes"}));
        f.setOnline(true);
        // Promotions joins when the till comes online, with "Allow Products" already granted, and
        // takes its place after Attributes.
        QTRY_COMPARE(
            hub.sidebarTitles(), (QStringList {"Products", "Categories", "Brands", "Attributes", "Promotions"}));
        f.grant("Allow Stock Takes");
        QTRY_COMPARE(hub.sidebarTitles(),
            (QStringList {"Products", "Categories", "Brands", "Attributes", "Promotions", "Stock Take"}));
        hub.selectTab(InventoryScreen::promotions);
        // The screen must be open before the connection drops, since the next step checks that
        // losing the sidebar entry does not close it.
        QTRY_VERIFY(shown<PromotionsManageScreen>(&hub));
        // Going offline takes the entry away but leaves the screen.
        f.setOnline(false);
        QTRY_VERIFY(!hub.sidebarTitles().contains("Promotions"));
        QVERIFY(shown<PromotionsManageScreen>(&hub));
    }

    void aStockTakeInProgressOpensItsTab()
    {
        ScreensFixture f(false);
        f.setOnline(false);
        // The stock take is stored before the hub is built because the hub chooses its opening tab
        // from what is there. Status 0 is what counts here as in progress. The tab opens although
        // the user has no grants and the till is offline.
        f.box("stockTakeBox")->add(std::make_shared<StockTake>(StockTakeFields {.guid = "take", .status = 0}));
        InventoryScreen hub;
        hub.resize(1400, 800);
        hub.show();
        QCOMPARE(hub.selectedTab(), int(InventoryScreen::stockTake));
        QCOMPARE(hub.tabMode(InventoryScreen::stockTake), 1);
    }

    void aNarrowHubSlidesItsSidebarOver()
    {
        ScreensFixture f;
        InventoryScreen hub;
        // At 900 pixels the hub starts with its sidebar closed and lays it over the content on
        // demand, unlike the 1400 pixels used in other tests.
        hub.resize(900, 700);
        hub.show();
        hub.selectTab(InventoryScreen::categories);
        QTRY_VERIFY(shown<CategoriesManageScreen>(&hub));
        QVERIFY(!hub.isSidebarOpen());
        press(&hub, "menuIcon");
        QTRY_VERIFY(hub.isSidebarOpen());
        QVERIFY(hub.overlayLayer()->isVisible());
        // The point is relative to the overlay layer. In a hub 900 wide, x = 850 lies near the
        // right edge, away from the sidebar, so the click closes it and chooses nothing.
        QTest::mouseClick(hub.overlayLayer(), Qt::LeftButton, {}, QPoint(850, 300));
        QTRY_VERIFY(!hub.isSidebarOpen());
        QCOMPARE(hub.selectedTab(), int(InventoryScreen::categories));
        // Choosing an entry closes it and shows the section.
        hub.toggleSidebar();
        // The search starts at the overlay's own sidebar, so a widget named "section_2" elsewhere
        // in the hub cannot be hit by mistake.
        press(hub.findChild<QWidget*>("overlaySidebar"), "section_2");
        QTRY_VERIFY(shown<BrandsManageScreen>(&hub));
        QVERIFY(!hub.isSidebarOpen());
    }

    void aTabKeepsItsEditorWhileAnotherIsShown()
    {
        ScreensFixture f;
        // The returned pointer is kept so that the last line can check that the editor still holds
        // this very object and not merely an equal one.
        const auto fruit = addCategory(f.box("categoryBox"), "cat-1", "Fruit");
        InventoryScreen hub;
        hub.resize(1400, 800);
        hub.show();
        hub.selectTab(InventoryScreen::categories);
        QTRY_VERIFY(shown<CategoriesManageScreen>(&hub));
        shown<CategoriesManageScreen>(&hub)->tapRow(0);
        QTRY_VERIFY(shown<CategoryEditorScreen>(&hub));
        // Brands must really be on screen before going back, otherwise the return to Categories
        // would prove nothing about the editor having been kept.
        hub.selectTab(InventoryScreen::brands);
        QTRY_VERIFY(shown<BrandsManageScreen>(&hub));
        hub.selectTab(InventoryScreen::categories);
        QTRY_VERIFY(shown<CategoryEditorScreen>(&hub));
        QCOMPARE(shown<CategoryEditorScreen>(&hub)->category(), fruit);
    }

    void listsPageAndSearch()
    {
        ScreensFixture f;
        // 51 active records plus the inactive one added below give 52 to list. With 50 to a page
        // that makes two pages, the second holding 2. Names are padded to two digits, as in "Cat
        // 07", so they order the same way as text and as numbers.
        for (int i = 0; i < 51; ++i)
            addCategory(f.box("categoryBox"), QStringLiteral("c%1").arg(i),
                QStringLiteral("Cat %1").arg(i, 2, 10, QLatin1Char('0')));
        // The deletion mark is set on the stored object before the list is built, so the list has
        // to leave it out from the start.
        addCategory(f.box("categoryBox"), "gone", "Gone")->deletedAt = QDateTime::currentDateTime();
        addCategory(f.box("categoryBox"), "off", "Off", "0");
        QWidget window;
        window.resize(1400, 800);
        // The window is the list's parent, yet both live on the stack. The list is declared later
        // and so destroyed first, which takes it off the parent; in the other order the window
        // would delete a stack object.
        CategoriesManageScreen list([](auto) {}, [] {}, &window);
        list.resize(1400, 800);
        window.show();
        QCOMPARE(list.shown().size(), std::size_t(52)); // the inactive one too, not the deleted one
        QCOMPARE(list.pageText(), QStringLiteral("Page 1 of 2"));
        QVERIFY(!list.canGoBack() && list.canGoForward());
        list.goForward();
        QCOMPARE(list.page().size(), std::size_t(2));
        QVERIFY(list.canGoBack() && !list.canGoForward());
        // No name contains "zz", so the search finds nothing. It is typed while page 2 is open,
        // which is why the page index is then checked to be back at 0: a shorter result may not
        // have the old page.
        QTest::keyClicks(list.searchField(), "zz");
        QTRY_VERIFY(list.isEmptyCardShown());
        QCOMPARE(list.pageIndex(), 0);
        list.searchField()->clear();
        QTRY_COMPARE(list.shown().size(), std::size_t(52));
        QCOMPARE(list.countText(), QStringLiteral("Count: 52"));
    }

    void theCategoryEditorAgainstTheStandIn()
    {
        ScreensFixture f;
        std::shared_ptr<VCategory> opened;
        bool closed = false;
        // A null category opens the editor for a new one. The last callback tells that the editor
        // wants to close; the test only notes it, so the editor object stays usable.
        CategoryEditorScreen editor(
            nullptr, [] {}, [&] { closed = true; });
        editor.resize(1000, 700);
        editor.show();
        QCOMPARE(editor.header()->state().title, QStringLiteral("Add Category"));
        QVERIFY(!editor.header()->offeredActions().contains("Delete"));
        // Nothing is stored before "Add".
        QTest::keyClicks(editor.nameField(), "Fruit");
        QCOMPARE(f.box("categoryBox")->length(), 0);
        // A name without a colour is refused: a toast appears, the close callback is not called,
        // and the typed name stays for the second save.
        editor.save();
        QTRY_VERIFY(!VToastService::instance().cards(&editor).isEmpty()); // no colour yet
        QVERIFY(!closed);
        // Entry 5 of the palette is the colour written as 2196F3, six hex digits in capitals with
        // no leading sign. The same text goes into the field, the form and the stored record.
        editor.selectColor(QColor::fromRgb(categoryPalette()[5].rgb));
        QCOMPARE(editor.colorField()->text(), QStringLiteral("2196F3"));
        // Switched off before the successful save, so the record is stored with live "0" from the
        // beginning.
        editor.statusRow()->toggle()->click();
        QCOMPARE(editor.statusRow()->text(), QStringLiteral("Inactive"));
        editor.save();
        QTRY_VERIFY(closed);
        const auto stored = f.box("categoryBox")->valuesAs<VCategory>();
        QCOMPARE(stored.size(), std::size_t(1));
        QCOMPARE(stored.front()->live, QStringLiteral("0"));
        QVERIFY(stored.front()->isUploaded);
        // The form the backend received must carry the guid of the stored record. That guid ties
        // the two copies together, and a later change or deletion relies on it.
        const TextPairs form = f.backend().last("/categories").form;
        QCOMPARE(formOf(form, "name"), QStringLiteral("Fruit"));
        QCOMPARE(formOf(form, "color"), QStringLiteral("2196F3"));
        QCOMPARE(formOf(form, "guid"), *stored.front()->guid);

        // The stored record opens with its swatch and is deleted once.
        closed = false;
        // Both editors report through the same variable, so it had to be set back to false first;
        // otherwise the wait for closing would end at once.
        CategoryEditorScreen existing(
            stored.front(), [] {}, [&] { closed = true; });
        existing.resize(1000, 700);
        existing.show();
        QCOMPARE(existing.swatchColor(), QColor::fromRgb(0x2196F3));
        QVERIFY(existing.header()->offeredActions().contains("Delete"));
        // Asking for deletion opens a confirmation dialog under the editor's window, found there
        // by its object name. Nothing is deleted until the dialog is confirmed.
        existing.requestDelete();
        auto* confirm = existing.window()->findChild<QWidget*>("customerConfirmDialog");
        QVERIFY(confirm);
        // The dialog lives in the test's own thread, so invokeMethod calls the function directly
        // and the confirmation has been given when this line returns.
        QMetaObject::invokeMethod(confirm, [confirm] { static_cast<CustomerConfirmDialog*>(confirm)->confirm(); });
        QTRY_VERIFY(closed);
        // Deletion marks the record with a time; the object stays readable through the pointer
        // held here, with live at "0".
        QVERIFY(stored.front()->deletedAt.isValid());
        QCOMPARE(stored.front()->live, QStringLiteral("0"));
        QCOMPARE(f.backend()->requestsTo("/categories").last().request.method, QByteArray("DELETE"));
        int deletes = 0;
        // Going through the whole request log shows that the deletion went out a single time,
        // which a look at the last request alone could not tell.
        for (const auto& request : f.backend()->requestsTo("/categories"))
            deletes += request.request.method == "DELETE" ? 1 : 0;
        QCOMPARE(deletes, 1);
    }

    void aStoredColourThatIsNoNumberOpensWhite()
    {
        ScreensFixture f;
        auto odd = addCategory(f.box("categoryBox"), "odd", "Odd");
        // "zz" cannot be read as a hex number, so the editor falls back to white and still opens.
        odd->color = QStringLiteral("zz");
        CategoryEditorScreen editor(
            odd, [] {}, [] {});
        QCOMPARE(editor.swatchColor(), QColor(Qt::white));
        auto red = addCategory(f.box("categoryBox"), "red", "Red");
        // Read as hex, F44336 splits into F4, 43 and 36, that is red 244, green 67 and blue 54.
        red->color = QStringLiteral("F44336");
        CategoryEditorScreen second(
            red, [] {}, [] {});
        QCOMPARE(second.swatchColor(), QColor::fromRgb(0xF44336));
    }

    void theBrandEditorAgainstTheStandIn()
    {
        ScreensFixture f;
        QWidget window;
        window.resize(1400, 800);
        std::shared_ptr<Brand> opened;
        // The list does not open an editor itself: it hands the brand to this callback. Holding on
        // to it lets the test build the editor with the same object the list made.
        BrandsManageScreen list([&](std::shared_ptr<Brand> brand) { opened = brand; }, [] {}, &window);
        window.show();
        list.create();
        QTRY_VERIFY(opened);
        // "Create Brand" stores nothing; leaving leaves nothing behind.
        QCOMPARE(f.box("brandBox")->length(), 0);
        bool closed = false;
        {
            // This editor has its own scope so that it is gone before the next brand is created.
            BrandEditorScreen editor(
                opened, [] {}, [&] { closed = true; });
            editor.leave();
            QTRY_VERIFY(closed);
        }
        QCOMPARE(f.box("brandBox")->length(), 0);
        // Emptied so that the wait after the second create() ends on the new brand and not on the
        // abandoned one.
        opened.reset();
        list.create();
        QTRY_VERIFY(opened);
        closed = false;
        BrandEditorScreen editor(
            opened, [] {}, [&] { closed = true; });
        editor.resize(1000, 700);
        editor.show();
        QTest::keyClicks(editor.nameField(), "Acme");
        editor.save();
        QTRY_VERIFY(closed);
        QCOMPARE(f.box("brandBox")->length(), 1);
        // Gathers the method and target of each request to the brands path that is not a GET. The
        // text doubles as the failure message.
        QStringList writes;
        for (const auto& request : f.backend()->requestsTo("/brands")) {
            if (request.request.method != "GET")
                writes << QString::fromLatin1(request.request.method + " " + request.request.target);
        }
        // One new brand: the upload pass that the list's health check runs may send it again,
        // under the same guid.
        QVERIFY2(!writes.isEmpty() && writes.filter("POST").size() == writes.size(), qPrintable(writes.join(", ")));
        // However many times the POST was sent, the shared guid leaves one record at the backend.
        QCOMPARE(f.backend()->records("/brands").size(), std::size_t(1));
        QCOMPARE(f.backend().last("/brands").request.method, QByteArray("POST"));
        QCOMPARE(formOf(f.backend().last("/brands").form, "name"), QStringLiteral("Acme"));
        // Saving one new brand logs both events, the creation and the update.
        QVERIFY(f.analytics().events.contains("brand_created"));
        QVERIFY(f.analytics().events.contains("brand_updated"));
        list.reload();
        QCOMPARE(list.shown().size(), std::size_t(1));
        // Switching an existing brand off is stored at once, even when the editor is left.
        BrandEditorScreen again(
            opened, [] {}, [] {});
        // No save() follows. The switch alone changes the brand and clears its uploaded mark, and
        // both are checked without waiting because the change is made within the click.
        again.statusRow()->toggle()->click();
        QCOMPARE(opened->live, QStringLiteral("0"));
        QVERIFY(!opened->isUploaded);
    }

    void listActionsFollowPermissions()
    {
        ScreensFixture f(false);
        addCategory(f.box("categoryBox"), "c", "Cat");
        QWidget window;
        window.resize(1400, 800);
        int opened = 0;
        // The callback counts openings, so a tap that is refused shows as an unchanged number.
        CategoriesManageScreen list([&](auto) { ++opened; }, [] {}, &window);
        window.show();
        QVERIFY(!list.isCreateOffered());
        // Without the right to edit, tapping a row does nothing.
        list.tapRow(0);
        QCOMPARE(opened, 0);
        f.grant("Allow Add Categories");
        QTRY_VERIFY(list.isCreateOffered());
        f.grant("Allow Edit or Delete Categories");
        // The tap follows the grant with no wait between, so the list has to look up the
        // permission when it is tapped and cannot rely on an earlier answer.
        list.tapRow(0);
        QCOMPARE(opened, 1);
        // Attribute writes ask the catalogue permission.
        AttributesManageScreen attributes([&](auto) { ++opened; }, [] {}, &window);
        QVERIFY(!attributes.isCreateOffered());
        f.grant("Allow Products");
        QTRY_VERIFY(attributes.isCreateOffered());
    }

    void leavingANewAttribute()
    {
        ScreensFixture f;
        AttributeBloc& attributes = service<AttributeBloc>();
        // The back chevron takes a never-confirmed attribute away with its options.
        const auto dropped = awaitTask(attributes.createAttribute());
        bool closed = false;
        {
            AttributesMainEditorScreen editor(
                dropped, [] {}, [&] { closed = true; });
            editor.addOption();
            // Waits until the option exists; leaving earlier would not show that the options go
            // together with their attribute.
            QTRY_COMPARE(editor.activeOptions().size(), std::size_t(1));
            editor.leave();
            QTRY_VERIFY(closed);
        }
        QVERIFY(!dropped->isInBox());
        QCOMPARE(f.box("attributeLineBox")->length(), 0);
        // The compact menu's "Cancel" only closes.
        const auto kept = awaitTask(attributes.createAttribute());
        closed = false;
        AttributesMainEditorScreen editor(
            kept, [] {}, [&] { closed = true; });
        // This way out calls the close callback before it returns, hence the plain check, and the
        // attribute stays in the box.
        editor.leaveFromMenu();
        QVERIFY(closed);
        QVERIFY(kept->isInBox());
    }

    // Typing an option's name keeps the keyboard in its field: a rename rebuilds no row.
    void renamingAnOptionKeepsTheFocus()
    {
        ScreensFixture f;
        const auto attribute = awaitTask(service<AttributeBloc>().createAttribute());
        AttributesMainEditorScreen editor(
            attribute, [] {}, [] {});
        editor.resize(1000, 700);
        editor.show();
        // Typing needs a window that is really on screen, because keys go to the widget that has
        // the focus.
        QVERIFY(QTest::qWaitForWindowExposed(&editor));
        editor.addOption();
        QTRY_COMPARE(editor.activeOptions().size(), std::size_t(1));
        const auto option = editor.activeOptions().front();
        // The field is fetched once, by the option's guid, and the same pointer is used to the
        // end. If a rename rebuilt the row, this field would be replaced and the focus check at
        // the end could not hold.
        QLineEdit* field = editor.optionField(option->guid.value_or(QString()));
        QVERIFY(field);
        // A tap on the new option's field, then the keys.
        const QString shown = field->text();
        QVERIFY(person::typeInto(field, QStringLiteral("Large")));
        // A field that opened with text in it also goes through emptying and retyping. The name
        // must come out as "Large" again, and the focus must survive the moment when the field is
        // empty.
        if (!shown.isEmpty()) {
            QTRY_COMPARE(option->name, std::optional<QString>(QStringLiteral("Large")));
            // What the person does next: empties the field and types again.
            QVERIFY(person::erase(field));
            QVERIFY(person::type(QStringLiteral("Large")));
        }
        QTRY_COMPARE(option->name, std::optional<QString>(QStringLiteral("Large")));
        QCOMPARE(field->text(), QStringLiteral("Large"));
        QVERIFY(field->hasFocus());
    }

    void aRefusedPromotionSendsNoRows()
    {
        ScreensFixture f;
        f.product("tea", 200.0, "Rooibos Tea");
        PromotionBloc& promotions = service<PromotionBloc>();
        const auto promotion = awaitTask(promotions.createAndRetrievePromotion());
        bool closed = false;
        PromotionEditorScreen editor(
            promotion, [] {}, [&] { closed = true; });
        editor.resize(1300, 900);
        editor.show();
        // Keys typed into the discount field reach the promotion at once, before any save, which
        // the check on discountValue confirms.
        QTest::keyClicks(editor.nameField(), "Tea Time");
        QTest::keyClicks(editor.discountField(), "10");
        QCOMPARE(promotion->discountValue, std::optional(10.0));
        // The rows are added after the discount, so they start from 10. The second call with the
        // same product adds no second row, and the product is no longer offered.
        editor.addOverride("tea");
        editor.addOverride("tea");
        QTRY_COMPARE(service<PromotionProductBloc>().rowsOf(*promotion->guid).size(), std::size_t(1));
        QVERIFY(!editor.offeredProducts().contains("tea"));
        // Set after the rows were made and just before saving, so that the promotion's own upload
        // is what the backend refuses with status 422.
        f.backend()->setFault("/promotions", DevBackend::statusFault(422));
        editor.save();
        QTRY_VERIFY(!editor.isSaving());
        QTRY_VERIFY(!VToastService::instance().cards(&editor).isEmpty());
        QVERIFY(!closed);
        // Rows may go out only after their promotion has been accepted, since they refer to it.
        // Requests that merely read are allowed, so the log is searched for anything other than a
        // GET.
        QVERIFY(f.backend()->requestsTo("/product_promotions").isEmpty() || [&] {
            for (const auto& request : f.backend()->requestsTo("/product_promotions"))
                if (request.request.method != "GET")
                    return false;
            return true;
        }());
        // Kept: Cancel does not drop a promotion whose Save was refused.
        editor.leave();
        QTRY_VERIFY(closed);
        QVERIFY(promotion->isInBox());
        // The refused promotion counts as kept although it was never sent, and this sets it apart
        // from a fresh one, which leaving the editor removes.
        QVERIFY(PromotionBloc::isKeptUnsent(*promotion));

        // Once the backend takes it, its row follows.
        f.backend()->clearFaults();
        closed = false;
        // A new editor on the same promotion object. Its row is still in the box, so saving again
        // has both to send, with nothing typed anew.
        PromotionEditorScreen second(
            promotion, [] {}, [&] { closed = true; });
        second.show();
        second.save();
        QTRY_VERIFY(closed);
        // Downloads may come between: a write is the last request to its path that is not a GET.
        const auto lastWrite = [&](const char* path) {
            std::optional<DevBackend::RecordedRequest> write;
            for (const auto& request : f.backend()->requestsTo(path)) {
                if (request.request.method != "GET")
                    write = request;
            }
            return write;
        };
        const auto promotionWrite = lastWrite("/promotions");
        QVERIFY(promotionWrite);
        QCOMPARE(promotionWrite->request.method, QByteArray("POST"));
        const auto rowWrite = lastWrite("/product_promotions");
        QVERIFY(rowWrite);
        QCOMPARE(rowWrite->request.method, QByteArray("POST"));
        // The row carries the 10 per cent it took from the promotion when it was added, sent with
        // one decimal as "10.0".
        QCOMPARE(formOf(rowWrite->form, "discount_percentage"), QStringLiteral("10.0"));
        QVERIFY(PromotionBloc::isSaved(*promotion));
    }

    void aSavedPromotionPrintsItsSheet()
    {
        ScreensFixture f;
        QStandardPaths::setTestModeEnabled(true);
        const QString sheet = QDir(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation))
                                  .filePath(QStringLiteral("promotion.pdf"));
        // Both halves of the test depend on whether the file exists, so one left by an earlier run
        // has to go first.
        QFile::remove(sheet);
        f.product("tea", 80.0, "Rooibos Tea");
        const auto promotion = awaitTask(service<PromotionBloc>().createAndRetrievePromotion());
        promotion->name = QStringLiteral("Tea Time");
        promotion->discountValue = 25;
        {
            // Not saved yet: no Print.
            PromotionEditorScreen editor(
                promotion, [] {}, [] {});
            editor.resize(1300, 900);
            editor.show();
            QVERIFY(!editor.header()->offeredActions().contains(QStringLiteral("Print")));
            editor.print();
            // Something that must not happen cannot be polled for, so the test gives the print a
            // fixed 200 ms in which it could have written the file.
            QTest::qWait(200);
            QVERIFY(!QFile::exists(sheet));
        }
        // The uploaded mark together with a creation time makes the promotion count as saved. They
        // are set directly, without a round trip to the backend, and before the next editor is
        // built.
        promotion->isUploaded = true;
        promotion->createdAt = QDateTime::currentDateTime();
        PromotionEditorScreen editor(
            promotion, [] {}, [] {});
        editor.resize(1300, 900);
        editor.show();
        QVERIFY(editor.header()->offeredActions().contains(QStringLiteral("Print")));
        editor.addOverride("tea");
        QTRY_COMPARE(service<PromotionProductBloc>().rowsOf(*promotion->guid).size(), std::size_t(1));
        editor.print();
        QTRY_VERIFY(QFile::exists(sheet));
        QFile file(sheet);
        // The file may exist before its content has been written, so its size is awaited as well
        // before reading.
        QTRY_VERIFY(file.size() > 0);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QString text = pdf_readers::squeezed(pdf_readers::PdfFile(file.readAll()).text());
        // The row shows the sell price, the rate and the reduced price: 25 per cent of 80.00 is
        // 20.00, which leaves 60.00.
        QVERIFY2(text.contains(QStringLiteral("Rooibos Tea TEA 80.00 25.00% 60.00")), qPrintable(text));
        QVERIFY(text.contains(QStringLiteral("Tea Time")));
        QVERIFY(text.contains(QStringLiteral("Harbour")));
    }

    void theOverrideTablesArithmetic()
    {
        ScreensFixture f;
        f.product("tea", 200.0);
        const auto promotion = awaitTask(service<PromotionBloc>().createAndRetrievePromotion());
        PromotionEditorScreen editor(
            promotion, [] {}, [] {});
        editor.resize(1300, 900);
        editor.show();
        // Added while the discount is empty: no percentage, the sell price as its price.
        editor.addOverride("tea");
        QTRY_VERIFY(editor.overrideTable()->priceField("tea"));
        VTablePromotionProducts* table = editor.overrideTable();
        // With no discount on the promotion the row has no rate, so the percentage field is empty
        // and the price is the full 200.00.
        QCOMPARE(table->priceField("tea")->text(), QStringLiteral("200.00"));
        QCOMPARE(table->percentageField("tea")->text(), QString());
        const auto row = service<PromotionProductBloc>().rowOf(*promotion->guid, "tea");
        // Emptied first because typing would otherwise add to the 200.00 already there.
        table->priceField("tea")->clear();
        QTest::keyClicks(table->priceField("tea"), "150");
        // Price and rate are two views of one value, and the rate is what the row stores: (200 -
        // 150) / 200 gives 25 per cent.
        QTRY_COMPARE(row->discountPercentage, std::optional(25.0));
        // The field is asked for again through the editor because the table may have been filled
        // anew after the row changed.
        QTRY_VERIFY(editor.overrideTable()->percentageField("tea"));
        QCOMPARE(editor.overrideTable()->percentageField("tea")->text(), QStringLiteral("25.00"));
        // The rate is held between 0 and 100. A price of 250 on 200 would give -25 and becomes 0;
        // a price of -5 would give 102.5 and becomes 100. A sell price of 0 gives 0, so nothing is
        // divided by zero.
        QCOMPARE(calculateDiscountPercentage(200, 250), 0.0);
        QCOMPARE(calculateDiscountPercentage(200, -5), 100.0);
        QCOMPARE(calculateDiscountPercentage(0, 10), 0.0);
        QVERIFY(!discountedPrice(200.0, 150.0));
    }

    // Each case gives the promotion's discount, the rates of its rows and a part of the sentence
    // that must appear.
    void theSummarySentence_data()
    {
        QTest::addColumn<std::optional<double>>("discount");
        QTest::addColumn<QList<double>>("rates"); // -1: a row without a rate
        QTest::addColumn<QString>("part");
        // The count covers the whole list of rows, including the one at the promotion's own 10 per
        // cent, while the rate named is the one that differs. That gives 3 products at 15%.
        QTest::newRow("rows at one other rate") << std::optional(10.0) << QList<double> {10, 15, 15}
                                                << "discounts all products by 10% with 3 product(s) at 15%";
        // Two different rates besides the promotion's own cannot be named as one, so the text says
        // custom rates.
        QTest::newRow("rows at several rates") << std::optional(10.0) << QList<double> {10, 15, 20}
                                               << "discounts all products by 10% with 3 product(s) at custom rates";
        QTest::newRow("rows at the promotion's rate")
            << std::optional(10.0) << QList<double> {10, 10} << "discounts all products by 10% automatically";
        // A row without a rate does not make the rates differ, yet it is counted: 2 products at
        // 15%.
        QTest::newRow("an empty rate beside one")
            << std::optional(10.0) << QList<double> {-1, 15} << "with 2 product(s) at 15%";
        QTest::newRow("no discount") << std::optional<double>() << QList<double> {}
                                     << "and discounts all products automatically";
        // Decimals appear only where they are needed, so 12.5 stays as it is while 10.0 reads as
        // 10.
        QTest::newRow("a half percent") << std::optional(12.5) << QList<double> {} << "by 12.5%";
    }
    void theSummarySentence()
    {
        QFETCH(std::optional<double>, discount);
        QFETCH(QList<double>, rates);
        QFETCH(QString, part);
        // A name made of blanks counts as no name, so the sentence begins with "This promotion".
        // Without dates it runs indefinitely.
        Promotion promotion(PromotionFields {.name = "  ", .discountValue = discount});
        std::vector<std::shared_ptr<PromotionProduct>> rows;
        // Turns the table's -1 into a row whose rate is not set, which is different from a rate of
        // 0.
        for (double rate : rates)
            rows.push_back(std::make_shared<PromotionProduct>(
                PromotionProductFields {.discountPercentage = rate < 0 ? std::nullopt : std::optional(rate)}));
        const QString sentence = promotionSummary(promotion, rows, QString());
        QVERIFY2(sentence.contains(part), qPrintable(sentence));
        QVERIFY(sentence.startsWith("This promotion runs indefinitely, and "));
    }
    void theSummaryExample()
    {
        // Gives each optional part a value: name, both dates, discount, rows and sites. The two
        // site guids become "2 locations", and the times of day are left out of the sentence.
        Promotion summer(PromotionFields {.name = "Summer Sale",
            .sguids = QStringList {"s-1", "s-2"},
            .discountValue = 10.0,
            .startDate = QDateTime(QDate(2025, 3, 1), QTime(0, 0)),
            .endDate = QDateTime(QDate(2025, 3, 31), QTime(23, 59, 59))});
        std::vector<std::shared_ptr<PromotionProduct>> rows;
        for (int i = 0; i < 3; ++i)
            rows.push_back(std::make_shared<PromotionProduct>(PromotionProductFields {.discountPercentage = 15.0}));
        QCOMPARE(promotionSummary(summer, rows, QString()),
            QStringLiteral("Summer Sale runs from 1 Mar 2025 until 31 Mar 2025, and discounts all products by 10% with "
                           "3 product(s) at 15% automatically for all customers at 2 locations."));
        // A coupon code changes "automatically" into "manually", and the blanks around it are
        // trimmed. With no rows the part about products at other rates falls away.
        QCOMPARE(promotionSummary(summer, {}, " SAVE ").contains("manually, using the coupon code (SAVE) for"), true);
    }

    void theEditorsFieldsAndModes()
    {
        ScreensFixture f;
        const auto promotion = awaitTask(service<PromotionBloc>().createAndRetrievePromotion());
        // The code is stored before the editor opens, because the editor takes its mode from it: a
        // promotion with a coupon starts as manual.
        promotion->couponCode = QStringLiteral("SAVE5");
        promotion->save();
        PromotionEditorScreen editor(
            promotion, [] {}, [] {});
        editor.resize(1300, 900);
        editor.show();
        QCOMPARE(editor.applyMode(), PromotionEditorScreen::ApplyMode::manual);
        QVERIFY(editor.couponHolder()->isVisible());
        QVERIFY(editor.summaryText().contains("(SAVE5)"));
        // Opening changed nothing.
        QVERIFY(!promotion->updatedAt.isValid());
        // Going back to automatic removes the code from the field and from the promotion, since a
        // leftover code would contradict the mode.
        editor.setApplyMode(PromotionEditorScreen::ApplyMode::automatic);
        QCOMPARE(editor.couponField()->text(), QString());
        QVERIFY(!promotion->couponCode);
        QVERIFY(editor.summaryText().contains("automatically"));
        editor.pickEndDate(QDate(2025, 3, 31));
        // The picked day becomes 23:59:59, so that the last day belongs to the promotion in full.
        // The field shows the date alone.
        QCOMPARE(promotion->endDate, QDateTime(QDate(2025, 3, 31), QTime(23, 59, 59)));
        QCOMPARE(editor.endField()->text(), QStringLiteral("2025-03-31"));
        QVERIFY(promotion->updatedAt.isValid());
        editor.sites()->toggle("s-2");
        QTRY_COMPARE(promotion->sguids, std::optional(QStringList {"s-2"}));
        // A promotion created a moment ago leaves the store on Cancel.
        bool closed = false;
        const auto fresh = awaitTask(service<PromotionBloc>().createAndRetrievePromotion());
        PromotionEditorScreen cancelled(
            fresh, [] {}, [&] { closed = true; });
        // This promotion was neither saved nor refused, so leaving takes it out of the box. A
        // refused one stays, as another test here checks.
        cancelled.leave();
        QTRY_VERIFY(closed);
        QVERIFY(!fresh->isInBox());
    }

    void thePromotionListShowsItsTexts()
    {
        ScreensFixture f;
        // Has neither a name nor a discount, to show what the list does when both are missing.
        auto bare = std::make_shared<Promotion>(PromotionFields {.guid = "bare"});
        f.box("promotionBox")->add(bare);
        f.box("promotionBox")
            ->add(std::make_shared<Promotion>(PromotionFields {.guid = "z",
                .name = "Zed",
                .discountValue = 10.0,
                .startDate = QDateTime(QDate(2025, 3, 1), QTime(0, 0))}));
        f.box("promotionBox")->add(std::make_shared<Promotion>(PromotionFields {.guid = "a", .name = "apple"}));
        QWidget window;
        window.resize(1400, 800);
        PromotionsManageScreen list([](auto) {}, [] {}, &window);
        window.show();
        QCOMPARE(list.shown().size(), std::size_t(3));
        QCOMPARE(std::static_pointer_cast<Promotion>(list.shown()[0])->guid, QStringLiteral("bare"));
        // "Zed" stands before "apple", so an order by name that ignored case would fail here. The
        // promotion without a name comes first.
        QCOMPARE(std::static_pointer_cast<Promotion>(list.shown()[1])->guid, QStringLiteral("z"));
        // A missing discount reads "0.00%" with two decimals, whereas a set one keeps a single
        // decimal, as in "10.0%".
        QCOMPARE(PromotionsManageScreen::discountText(*bare), QStringLiteral("0.00%"));
        QCOMPARE(PromotionsManageScreen::discountText(*std::static_pointer_cast<Promotion>(list.shown()[1])),
            QStringLiteral("10.0%"));
        QCOMPARE(PromotionsManageScreen::listDate(QDateTime(QDate(2025, 3, 1), QTime(0, 0))),
            QStringLiteral("2025-03-01 at 00:00:00"));
    }

    // The application's own Inventory tab: a promotion made in the editor reaches the stand-in and
    // the till's lookup of the product finds it there.
    void aPromotionMadeInTheApplication()
    {
        ScreensFixture f;
        f.product("tea", 50.0, "Rooibos Tea");
        QWidget window;
        window.resize(1400, 900);
        paintBackground(window);
        // The window is the parent and deletes the hub, so there is no delete here. No layout
        // joins the two, which is why the hub is given its size by hand.
        auto* hub = new InventoryScreen(&window);
        hub->resize(1400, 900);
        window.show();
        hub->selectTab(InventoryScreen::promotions);
        QTRY_VERIFY(shown<PromotionsManageScreen>(hub));
        shown<PromotionsManageScreen>(hub)->create();
        QTRY_VERIFY(shown<PromotionEditorScreen>(hub));
        auto* editor = shown<PromotionEditorScreen>(hub);
        QCOMPARE(editor->header()->state().title, QStringLiteral("Add Promotion"));
        QTest::keyClicks(editor->nameField(), "Tea Week");
        // A typed 0 is a discount, unlike an empty field: the row added next starts with the rate
        // "0.0" and not with an empty one.
        QTest::keyClicks(editor->discountField(), "0");
        editor->addOverride("tea");
        QTRY_VERIFY(editor->overrideTable()->percentageField("tea"));
        QLineEdit* percent = editor->overrideTable()->percentageField("tea");
        QCOMPARE(percent->text(), QStringLiteral("0.0"));
        QVERIFY(person::typeInto(percent, QStringLiteral("20")));
        // Leaves the field as a person would. The row must hold 20 after that, and again after the
        // field is emptied and refilled.
        QVERIFY(person::leaveByTab());
        QTRY_COMPARE(service<PromotionProductBloc>().rowOf(*editor->promotion()->guid, "tea")->discountPercentage,
            std::optional(20.0));
        // What the person does next: empties the field and types again.
        QVERIFY(person::erase(percent));
        QVERIFY(person::type(QStringLiteral("20")));
        QTRY_COMPARE(service<PromotionProductBloc>().rowOf(*editor->promotion()->guid, "tea")->discountPercentage,
            std::optional(20.0));
        saveScreenshot(&window, QStringLiteral("inventory_promotion_editor"));
        // The editor's own button is pressed here, so the way from the click through saving to the
        // return to the list is covered too.
        press(editor, "addButton");
        QTRY_VERIFY(shown<PromotionsManageScreen>(hub));
        QCOMPARE(shown<PromotionsManageScreen>(hub)->countText(), QStringLiteral("Count: 1"));
        QCOMPARE(f.backend()->records("/promotions").size(), std::size_t(1));
        QCOMPARE(f.backend()->records("/product_promotions").size(), std::size_t(1));
        // Asks for the discount as the till does when it looks up a product. The 20 of the row has
        // to win over the promotion's own 0.
        const double found = awaitTask(service<PromotionBloc>().getPromotionDiscount("null", "null", "tea"));
        // The message shows what the backend holds and which lookup it was asked for. The two size
        // checks above end the test first if a record is absent, so front() has something to read.
        QVERIFY2(found == 20.0,
            qPrintable(QString::fromStdString(boost::json::serialize(f.backend()->records("/promotions").front()))
                + QString::fromStdString(boost::json::serialize(f.backend()->records("/product_promotions").front()))
                + QString::fromUtf8(f.backend().last("/apply-promotions").request.target)));
    }

    void screenshots_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }
    void screenshots()
    {
        QFETCH(bool, dark);
        // Pictures are made only on request. The skip comes before the palette is touched, so
        // skipped runs leave the shared colours alone.
        if (qEnvironmentVariable("TUVANE_SCREENSHOTS").isEmpty())
            QSKIP("TUVANE_SCREENSHOTS names no folder");
        // The palette is one object for the whole program. It is switched before any widget is
        // built, so that the window and the screens take their colours from the right set.
        VPalette::instance().setDark(dark);
        const QString suffix = dark ? QStringLiteral("_dark") : QStringLiteral("_light");
        {
            // The block ends the window and the fixture before the palette goes back to light, so
            // no screen has to repaint in between.
            ScreensFixture f;
            for (const char* name : {"Bakery", "Drinks", "Fruit & Veg", "Dairy"})
                addCategory(f.box("categoryBox"), QString::fromLatin1(name).toLower(), QString::fromLatin1(name))->color
                    = QStringLiteral("4CAF50");
            addCategory(f.box("categoryBox"), "old", "Seasonal", "0");
            for (const char* name : {"Acme", "Harbour Roasters", "Bayside"}) {
                auto brand = std::make_shared<Brand>(
                    BrandFields {.guid = QString::fromLatin1(name), .name = QString::fromLatin1(name), .live = "1"});
                f.box("brandBox")->add(brand);
            }
            auto size = std::make_shared<Attribute>(AttributeFields {.guid = "size", .name = "Size", .live = "1"});
            f.box("attributeBox")->add(size);
            for (const char* option : {"Small", "Medium", "Large"})
                f.box("attributeLineBox")
                    ->add(std::make_shared<AttributeLine>(AttributeLineFields {.guid = QString::fromLatin1(option),
                        .name = QString::fromLatin1(option),
                        .live = "1",
                        .attributeGuid = "size"}));
            f.product("espresso", 25.0, "Espresso");
            f.product("muffin", 30.0, "Blueberry Muffin");
            auto coffee = std::make_shared<Promotion>(PromotionFields {.guid = "coffee",
                .name = "Coffee Week",
                .sguids = QStringList {"s-1"},
                .discountValue = 10.0,
                .startDate = QDateTime(QDate(2026, 1, 1), QTime(0, 0)),
                .endDate = QDateTime(QDate(2026, 12, 31), QTime(23, 59, 59))});
            coffee->isUploaded = true;
            coffee->createdAt = QDateTime::currentDateTime();
            f.box("promotionBox")->add(coffee);
            f.box("promotionBox")
                ->add(std::make_shared<Promotion>(PromotionFields {
                    .guid = "muffin", .name = "Muffin Coupon", .discountValue = 20.0, .couponCode = "MUFFIN20"}));
            // One row differs from the promotion's 10 per cent and the next one equals it, so the
            // editor's picture shows both kinds.
            f.box("promotionProductBox")
                ->add(std::make_shared<PromotionProduct>(PromotionProductFields {
                    .promotionGuid = "coffee", .productGuid = "espresso", .discountPercentage = 15.0}));
            f.box("promotionProductBox")
                ->add(std::make_shared<PromotionProduct>(PromotionProductFields {
                    .promotionGuid = "coffee", .productGuid = "muffin", .discountPercentage = 10.0}));

            QWidget window;
            window.resize(1400, 860);
            paintBackground(window);
            auto* hub = new InventoryScreen(&window);
            hub->resize(1400, 860);
            window.show();
            // The wait gives the screen time to fill and paint. If the till has gone offline by
            // then, it is set online again so that the pictures keep the same state.
            const auto snap = [&](const QString& name) {
                QTest::qWait(120);
                if (!service<LocalConfigBloc>().isOnline())
                    f.setOnline(true);
                saveScreenshot(&window, QStringLiteral("inventory_") + name + suffix);
            };
            for (auto [tab, name] : {std::pair {InventoryScreen::products, "products"},
                     std::pair {InventoryScreen::categories, "categories"},
                     std::pair {InventoryScreen::brands, "brands"},
                     std::pair {InventoryScreen::attributes, "attributes"},
                     std::pair {InventoryScreen::promotions, "promotions"},
                     std::pair {InventoryScreen::stockTake, "stock_take"}}) {
                hub->selectTab(tab);
                snap(QString::fromLatin1(name));
            }
            // The record is handed to its section first and the tab chosen afterwards, so the
            // picture shows the editor and not the list.
            hub->openRecord(InventoryScreen::categories, f.box("categoryBox")->valuesAs<VCategory>().front());
            hub->selectTab(InventoryScreen::categories);
            snap(QStringLiteral("category_editor"));
            hub->openRecord(InventoryScreen::brands, f.box("brandBox")->valuesAs<Brand>().front());
            hub->selectTab(InventoryScreen::brands);
            snap(QStringLiteral("brand_editor"));
            hub->openRecord(InventoryScreen::attributes, size);
            hub->selectTab(InventoryScreen::attributes);
            snap(QStringLiteral("attribute_editor"));
            hub->openRecord(InventoryScreen::promotions, coffee);
            hub->selectTab(InventoryScreen::promotions);
            snap(QStringLiteral("promotion_editor"));
            // Scrolls each area of the editor to its end, because the rows lie below the part the
            // previous picture shows.
            if (auto* editor = hub->findChild<PromotionEditorScreen*>()) {
                for (QScrollArea* scroll : editor->findChildren<QScrollArea*>())
                    scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
            }
            snap(QStringLiteral("promotion_editor_rows"));
            // Narrow enough for the sidebar to lie over the content. Window and hub are both
            // resized, as nothing links their sizes.
            window.resize(900, 860);
            hub->resize(900, 860);
            hub->selectTab(InventoryScreen::categories);
            hub->toggleSidebar();
            // Lets the sidebar finish sliding in before the picture is taken.
            QTest::qWait(400);
            snap(QStringLiteral("narrow_sidebar"));
        }
        // Put back to light because the palette outlives this run and later widgets would
        // otherwise start dark.
        VPalette::instance().setDark(false);
    }
};

// Makes the application object and runs the slots. The class with Q_OBJECT is declared in a source
// file, so its generated code has to be included below, after the declaration.
QTEST_MAIN(TestInventoryScreens)
#include "test_inventory_screens.moc"
