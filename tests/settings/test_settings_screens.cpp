#include "settings_fixture.h"
#include "support/person.h"

#include "app/app_connection_context.h"
#include "app/main_screen.h"
#include "app/open_failure_toasts.h"
#include "app/upload_pass.h"
#include "backend/detached_task.h"
#include "backend/http_client.h"
#include "backend/http_utility.h"
#include "backend/write_through.h"
#include "blocs/general_setting_bloc.h"
#include "blocs/local_config_bloc.h"
#include "blocs/permission_checks.h"
#include "blocs/permission_grants.h"
#include "blocs/receipt_line_bloc.h"
#include "blocs/screen_context.h"
#include "blocs/site_bloc.h"
#include "blocs/user_bloc.h"
#include "blocs/user_permission_bloc.h"
#include "components/image_pickers/image_file_picker.h"
#include "components/slide_up_modal.h"
#include "components/v_button_base.h"
#include "components/v_map_user.h"
#include "components/v_palette.h"
#include "components/v_question_dialog.h"
#include "components/v_screen_context.h"
#include "components/v_textfield.h"
#include "components/v_textfield_password.h"
#include "components/v_tile_map.h"
#include "components/v_toast_service.h"
#include "flows/customers/customer_table_model.h"
#include "models/basket.h"
#include "models/basket_line.h"
#include "models/community.h"
#include "models/general_setting.h"
#include "models/product.h"
#include "models/receipt_line.h"
#include "models/role.h"
#include "models/role_built.h"
#include "models/tender.h"
#include "platform/device_info.h"
#include "platform/open_outcome.h"
#include "platform/position_source.h"
#include "platform/url_launcher.h"
#include "screens/customers/customer_picture_box.h"
#include "screens/customers/customers_manage_screen.h"
#include "screens/onboarding/users_editor_onboarding_screen.h"
#include "screens/payments/payment_method_settings.h"
#include "screens/settings/account/account_settings_screen.h"
#include "screens/settings/general/general_settings_screen.h"
#include "screens/settings/general/manage_lines_modal.h"
#include "screens/settings/locations/locations_editor.h"
#include "screens/settings/settings_screen.h"
#include "screens/settings/support/support_details_screen.h"
#include "screens/settings/updates/update_manage_screen.h"
#include "screens/settings/users/permissions_editor.h"
#include "screens/settings/users/user_editor.h"
#include "screens/settings/users/users_manage.h"
#include "sync/cloud_sync_utility.h"
#include "sync/retrieval_utility.h"
#include "sync/sync_rows.h"

#include "components/v_switch.h"
#include "support/person.h"
#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QScopeGuard>
#include <QVBoxLayout>

namespace {

const QString kAllowUsers = QStringLiteral("Allow Users");
const QString kAllowGeneral = QStringLiteral("Allow General Settings");

// QVERIFY2 returns from this helper only: a missing button marks the test as failed, but the
// caller runs on. click() does nothing on a disabled button, so a press that must work needs the
// button enabled first.
void press(QWidget* in, const QString& name)
{
    auto* button = in->findChild<QAbstractButton*>(name);
    QVERIFY2(button, qPrintable(name));
    button->click();
}

// A window holding one screen at a given width, as the hub's sections see it.
struct Window
{
    // The layout has no margins, so the screen is as wide as the window and the tests of width can
    // set it exactly. The screen becomes a child of the window and is deleted with it. Declared
    // after the fixture, a Window goes before the fixture does, so no screen is left over a closed
    // store.
    explicit Window(QWidget* screen, int width = 1300)
    {
        window.resize(width, 800);
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        screen->setParent(&window);
        layout->addWidget(screen);
        window.show();
    }
    QWidget window;
};

// A launcher that takes or refuses every address, and remembers what it was given.
class ScriptedUrlLauncher : public UrlLauncher
{
public:
    // The address is noted before the answer, so refused ones are remembered too. An empty
    // optional means the address was opened; a text is the reason it was not.
    std::optional<QString> launch(const QUrl& url) override
    {
        asked << url.toString();
        return refusal;
    }
    std::optional<QString> refusal;
    QStringList asked;
};

// The title and message of every toast over the window.
QStringList toastsOver(QWidget* window)
{
    QStringList shown;
    // A toast reads "title|message". A label that is not found counts as empty text, so the bar is
    // there in either case and a check for "Not Allowed|" matches a whole title.
    for (VToastCard* card : VToastService::instance().cards(window)) {
        const auto* title = card->findChild<QLabel*>(QStringLiteral("title"));
        const auto* message = card->findChild<QLabel*>(QStringLiteral("message"));
        shown << (title ? title->text() : QString()) + QLatin1Char('|') + (message ? message->text() : QString());
    }
    return shown;
}

// The Settings tab of the application's main screen, shown; null when it does not open.
SettingsScreen* openSettingsTab(RootStack& root)
{
    // Everything on the stack is replaced by the main screen. Tab 5 is the one whose navigator
    // starts with the settings hub. A null return covers three cases: another screen on top,
    // another first screen in the tab, or a hub that does not become visible in time.
    root.pushNamedAndRemoveAll(QStringLiteral("/home"));
    auto* main = qobject_cast<MainScreen*>(root.topScreen());
    if (!main)
        return nullptr;
    main->onTabSelected(5);
    auto* hub = qobject_cast<SettingsScreen*>(main->currentNavigator()->firstScreen());
    if (!hub || !QTest::qWaitFor([hub] { return hub->isVisible(); }))
        return nullptr;
    return hub;
}

// A question started and left running: its answer once the user has given one.
struct PendingAnswer
{
    std::optional<bool> answer;
};
// The question starts at once and runs until it first has to wait. If it is decided without
// asking, the answer is already there when this returns, which the install tests use to tell a
// refusal from an open question. The lambda captures nothing and takes the task and the shared
// answer as parameters, because a coroutine's parameters live in its own frame while captures
// would go with the temporary lambda.
std::shared_ptr<PendingAnswer> startAsking(QCoro::Task<bool> asking)
{
    auto pending = std::make_shared<PendingAnswer>();
    runDetached(
        [](QCoro::Task<bool> task, std::shared_ptr<PendingAnswer> into) -> QCoro::Task<void> {
            into->answer = co_await std::move(task);
        }(std::move(asking), pending),
        QStringLiteral("question"));
    return pending;
}

// Looks the user up again in the box, so a check reads what is stored now and still works after a
// restart, when pointers taken earlier no longer belong to the open store.
std::shared_ptr<User> storedUser(SettingsFixture& f, const QString& guid)
{
    for (const auto& user : f.box("userBox")->valuesAs<User>()) {
        if (user->guid == guid)
            return user;
    }
    return nullptr;
}

// The list holds permission guids such as "p-Allow-Sale", taken from the POSTs recorded so far. It
// tells what was sent, repeats included, and not what the backend holds now: a grant sent and
// later taken back is still in it. backendHolds() answers the other question.
QStringList permissionNamesOfBackendUser(SettingsFixture& f, const QString& userGuid)
{
    QStringList names;
    for (const auto& request : f.requests(QStringLiteral("/userpermissions"), "POST")) {
        if (formOf(request.form, QStringLiteral("uguid")) == userGuid)
            names << formOf(request.form, QStringLiteral("pguid"));
    }
    names.sort();
    return names;
}

} // namespace

using IndexList = QList<int>;

class TestSettingsScreens : public QObject
{
    Q_OBJECT

private slots:
    void hubOffersSectionsByPermissionAndConnection_data();
    void hubOffersSectionsByPermissionAndConnection();
    void hubRechecksTheShownSection();
    void hubBuildsTheCustomersBehindAnotherSection();
    void hubSidebarFollowsTheWidth();
    void permissionsTableHasSixtyFourRows();
    void selfEditNeverWidensOwnRights();
    void applyRoleWithFailingTemplateChangesNothing();
    void applyRoleReplacesGrantsAndSaveDisabledUntilReady();
    void userEditorCancelLeavesStoredUserUnchanged();
    void userEditorFailedSaveStaysOpenAndUnsent();
    void newUserStoredOnlyOnSaveWithTypedSecretsOnly();
    void deletedUserSurvivesDownloadAndDeleteIsRetried();
    void deletedSiteSurvivesDownloadAndDeleteIsRetried();
    void newLocationCreatedOnlyByBackendSuccess();
    void locationMapCentresOnTheDeviceElseTheSite();
    void receiptLinesOfAnotherSiteNeverShownOrPrinted();
    void removedReceiptLineReachesTheBackend();
    void receiptLineDownloadAppliesDeletions();
    void generalSettingsTurnOffWritesTheOffValue();
    void numberOfReceiptsIsAWholeNumberFromOneToTen_data();
    void numberOfReceiptsIsAWholeNumberFromOneToTen();
    void deviceDetailsLeaveOutProductKeysAndMaskIds();
    void deviceDetailsSayWhatThePlatformCannotTell();
    void shareAccessAsksAndNeedsSettingsPermission();
    void addressesTheSystemIsGiven_data();
    void addressesTheSystemIsGiven();
    void whatTheMachineWillNotOpenIsTold_data();
    void whatTheMachineWillNotOpenIsTold();
    void supportLinkThatWillNotOpenInTheApplication();
    void addPaymentMethodIsTheKitsModal();
    void installRefusedWhileRecordsAreNotUploaded();
    void settingsTabInTheApplication();
    void accessRulesOnTheUserEditor_data();
    void accessRulesOnTheUserEditor();
    void usersTableOfRightsAndActions_data();
    void usersTableOfRightsAndActions();
    void bothUserEditorsAskBeforeDeleting_data();
    void bothUserEditorsAskBeforeDeleting();
    void theWizardsEditorSaysADeleteItMayNotDo();
    void wizardHandsOnOnlyHeldRights();
    void accountAndOwnRoutesFollowTheHubRules();
    void openEditorSurvivesAConnectionBlip();
    void userAndLocationEditsReachTheBackendThroughARestart();
    void updatesListUnsentRecordsAndDiscardNeedsTheSettingsRight();
    void installAnywayKeepsTheTakingsAndSendsThemLater();
    void userAndLocationPicturesAreUploaded();
    void screenshots_data();
    void screenshots();
};

void TestSettingsScreens::hubOffersSectionsByPermissionAndConnection_data()
{
    QTest::addColumn<QStringList>("grants");
    QTest::addColumn<bool>("online");
    QTest::addColumn<IndexList>("offered");
    const QStringList all {
        kAllowGeneral, kAllowUsers, QStringLiteral("Allow Customers"), QStringLiteral("Allow Locations")};
    // A single user in the box is no way into Users: the permission decides.
    // The account section needs the general settings' right.
    QTest::newRow("no grants, offline") << QStringList() << false << IndexList {1, 8};
    QTest::newRow("no grants, online") << QStringList() << true << IndexList {1, 5, 8};
    QTest::newRow("all, offline") << all << false << IndexList {0, 1, 3, 7, 8};
    QTest::newRow("all, online") << all << true << IndexList {0, 1, 2, 3, 4, 5, 7, 8};
    QTest::newRow("users only, online") << QStringList {kAllowUsers} << true << IndexList {1, 2, 5, 8};
    QTest::newRow("users only, offline") << QStringList {kAllowUsers} << false << IndexList {1, 8};
    QTest::newRow("locations only, online")
        << QStringList {QStringLiteral("Allow Locations")} << true << IndexList {1, 4, 5, 8};
    QTest::newRow("general only, offline") << QStringList {kAllowGeneral} << false << IndexList {0, 1, 7, 8};
}

void TestSettingsScreens::hubOffersSectionsByPermissionAndConnection()
{
    QFETCH(QStringList, grants);
    QFETCH(bool, online);
    QFETCH(IndexList, offered);
    SettingsFixture f(grants, online);
    auto* hub = new SettingsScreen();
    Window w(hub);
    QCOMPARE(hub->offeredSections(), offered);
    // The hub opens on the first section it may show: 0 with the general settings' right and
    // otherwise 1, which needs no right.
    QCOMPARE(hub->selectedSection(), grants.contains(kAllowGeneral) ? 0 : 1);
}

void TestSettingsScreens::hubRechecksTheShownSection()
{
    SettingsFixture f({kAllowUsers});
    // Opened at the users section; the grant is withdrawn while it shows.
    auto* hub = new SettingsScreen(2);
    Window w(hub);
    // The section may be the list itself or a page that holds it, so both are accepted.
    QVERIFY(hub->content()->findChild<QWidget*>(QStringLiteral("usersManageScreen"))
        || qobject_cast<UsersManageScreen*>(hub->content()));
    // Only the box is changed here and the test sends no signal of its own, so the hub has to
    // notice the withdrawn grant and replace the page it is already showing.
    f.revoke(kSettingsUser, kAllowUsers);
    QTRY_COMPARE(hub->content()->objectName(), QStringLiteral("sectionBlocked"));
    QVERIFY(!hub->offeredSections().contains(2));
    // Offline, the Software Updates section closes too; Support never needs anything.
    auto* updates = new SettingsScreen(5);
    Window w2(updates);
    QCOMPARE(updates->content()->objectName(), QStringLiteral("updateManageScreen"));
    // The backend goes out of reach and the till's own health check finds it so; a check the list
    // screens started before cannot answer "online" after it.
    QVERIFY(f.backend().setRefusingConnections(true));
    auto connection = std::make_shared<AppConnectionContext>(VScreenContext::of(updates));
    // Awaited to its end, the check has stored its finding by the next line. The hub then learns
    // of it in its own time, hence the QTRY below.
    awaitTask(HttpUtility::checkConnection(connection));
    QVERIFY(!service<LocalConfigBloc>().isOnline());
    QTRY_COMPARE(updates->content()->objectName(), QStringLiteral("sectionBlocked"));
    auto* support = new SettingsScreen(8);
    Window w3(support);
    QCOMPARE(support->content()->objectName(), QStringLiteral("supportDetailsScreen"));
}

// A shop's customers read back from the disk are built behind the hub while another section
// shows; the customers section then lists each of them once, in name order.
void TestSettingsScreens::hubBuildsTheCustomersBehindAnotherSection()
{
    SettingsFixture f({kAllowGeneral, QStringLiteral("Allow Customers")});
    constexpr int count = 300;
    std::vector<std::shared_ptr<Record>> customers;
    for (int i = 0; i < count; ++i)
        customers.push_back(std::make_shared<Community>(CommunityFields {.guid = QStringLiteral("cu-%1").arg(i),
            .cguid = QString::fromLatin1(kSettingsCompany),
            .name = QStringLiteral("Customer %1").arg(count - 1 - i, 3, 10, QLatin1Char('0')),
            .type = QStringLiteral("0"),
            .live = QStringLiteral("1")}));
    f.box("communityBox")->addAll(customers);
    f.restart();
    Box* box = f.box("communityBox");
    // After the restart the records are on disk but not yet turned into objects, so all 300 count
    // as unbuilt.
    QCOMPARE(box->unbuiltCount(), qint64(count));

    auto* hub = new SettingsScreen();
    Window w(hub);
    QCOMPARE(hub->selectedSection(), SettingsSectionIndex::general);
    // The general section is still the one shown, so the count can only fall to zero through work
    // done behind it.
    QTRY_COMPARE(box->unbuiltCount(), qint64(0));
    hub->selectSection(SettingsSectionIndex::customers);
    auto* list = hub->content()->findChild<CustomersManageScreen*>();
    QVERIFY(list);
    QCOMPARE(list->model()->customers().size(), std::size_t(count));
    QSet<QString> seen;
    for (int i = 0; i < count; ++i) {
        const auto& customer = list->model()->customers()[std::size_t(i)];
        QCOMPARE(customer->name, std::optional<QString>(QStringLiteral("Customer %1").arg(i, 3, 10, QLatin1Char('0'))));
        seen.insert(*customer->guid);
    }
    // The guids went into a set, so a size of 300 means 300 different records and not one listed
    // twice.
    QCOMPARE(seen.size(), qsizetype(count));
}

void TestSettingsScreens::hubSidebarFollowsTheWidth()
{
    SettingsFixture f({kAllowGeneral});
    auto* hub = new SettingsScreen();
    Window w(hub, 1250);
    // At 1250 the sidebar stands beside the content. At 1100 it is gone and the menu button brings
    // it back as an overlay. Exactly 1200 lies between the two: the sidebar is not there by
    // itself, but the button puts it beside the content and not over it.
    QVERIFY(hub->isSidebarInline());
    QVERIFY(!hub->isOverlayShown());
    w.window.resize(1100, 800);
    QTRY_VERIFY(!hub->isSidebarInline());
    QVERIFY(!hub->isOverlayShown());
    auto* menu = hub->content()->findChild<QWidget*>(QStringLiteral("menuIcon"));
    QVERIFY(menu && menu->isVisible());
    hub->toggleSidebar();
    QVERIFY(hub->isOverlayShown());
    auto* cover = hub->findChild<QWidget*>(QStringLiteral("sidebarCover"));
    QTRY_VERIFY(cover->isVisible());
    // The point (1000, 400) is on the right of an 1100 wide window, clear of the sidebar, so the
    // click lands on the cover and closes the overlay.
    QTest::mouseClick(cover, Qt::LeftButton, {}, QPoint(1000, 400));
    QVERIFY(!hub->isOverlayShown());
    // Exactly 1200: the menu button shows and hides the inline sidebar.
    w.window.resize(1200, 800);
    // The hub's own width is awaited, because the window passes its new size on through the layout
    // and the checks below depend on it.
    QTRY_COMPARE(hub->width(), 1200);
    QVERIFY(!hub->isSidebarInline());
    hub->toggleSidebar();
    QVERIFY(hub->isSidebarInline());
    QVERIFY(!hub->isOverlayShown());
    // Tapping an entry in the overlay selects and closes in one step.
    w.window.resize(1000, 800);
    QTRY_COMPARE(hub->width(), 1000);
    hub->selectSection(8);
    QCOMPARE(hub->selectedSection(), 8);
    QVERIFY(!hub->isSidebarOpen());
}

void TestSettingsScreens::permissionsTableHasSixtyFourRows()
{
    // The table of rows and sections is fixed, but a row is only shown if the till holds a
    // permission of that name. Of the 64 rows the fixture's eight permissions leave eight.
    QCOMPARE(permissionRowCount(), 64);
    QCOMPARE(int(permissionSections().size()), 7);
    SettingsFixture f({kAllowUsers});
    auto other = f.addUser(QStringLiteral("u-other"), QStringLiteral("Ola"), QStringLiteral("ola@cafe.test"));
    PermissionsEditor editor(other, PermissionGrants::Mode::settings);
    QTRY_VERIFY(editor.isReady());
    // Only the downloaded permissions have rows; "Allow Users" shows for another user.
    QCOMPARE(editor.shownRowCount(), SettingsFixture::allPermissionNames().size());
    QVERIFY(editor.row(kAllowUsers));
    f.box("permissionBox")->clear();
    // A second editor is built after the box is emptied. With no permission to match the table it
    // has no rows at all, and says so in a text instead of showing blank sections.
    PermissionsEditor empty(other, PermissionGrants::Mode::settings);
    QVERIFY(empty.isEmptyTextShown());
}

void TestSettingsScreens::selfEditNeverWidensOwnRights()
{
    SettingsFixture f({kAllowUsers, QStringLiteral("Allow Sale")});
    auto me = storedUser(f, kSettingsUser);
    // PermissionGrants holds the rules and the unsaved changes, and PermissionsEditor is the
    // widget over it. The rules are tried on the object first, then through the widget, since a
    // disabled box alone would not stop a caller.
    PermissionGrants grants(me, PermissionGrants::Mode::settings);
    QVERIFY(grants.isSelfEdit());
    QVERIFY(!grants.isOffered(kAllowUsers));
    // Not held: refused; held: may be given up and taken back.
    QVERIFY(!grants.set(QStringLiteral("Allow Reports"), true));
    QVERIFY(!grants.set(kAllowGeneral, true));
    // set() answers whether the change was taken. "Allow Sale" can be switched on again after
    // being given up, because what counts is the right the user holds in the store and not the
    // state of the unsaved form. "Allow Users" cannot be given up, or the user could lock
    // themselves out of this editor.
    QVERIFY(grants.set(QStringLiteral("Allow Sale"), false));
    QVERIFY(grants.set(QStringLiteral("Allow Sale"), true));
    QVERIFY(!grants.set(kAllowUsers, false));
    // A role with more than the user holds grants only what they hold, and keeps "Allow Users".
    grants.applyTemplate({SettingsFixture::permissionGuid(QStringLiteral("Allow Reports")),
        SettingsFixture::permissionGuid(QStringLiteral("Allow Sale"))});
    // The template named "Allow Reports" and "Allow Sale". The first falls out because the user
    // does not hold it, the second stays, and "Allow Users" is kept although the template leaves
    // it out. commit() is what writes this to the box.
    awaitTask(grants.commit());
    QCOMPARE(f.grantsOf(kSettingsUser), (QStringList {QStringLiteral("Allow Sale"), kAllowUsers}));
    // Through the widget: the row of a right not held cannot be ticked.
    PermissionsEditor editor(me, PermissionGrants::Mode::settings);
    QTRY_VERIFY(editor.isReady());
    QVERIFY(!editor.row(kAllowUsers));
    QVERIFY(!editor.row(QStringLiteral("Allow Reports"))->isEnabled());
    // setHeld() goes past the disabled box, so the refusal has to come from the grants behind it.
    editor.setHeld(QStringLiteral("Allow Reports"), true);
    QVERIFY(!editor.grants().holds(QStringLiteral("Allow Reports")));
}

void TestSettingsScreens::applyRoleWithFailingTemplateChangesNothing()
{
    SettingsFixture f({kAllowUsers});
    auto other = f.addUser(QStringLiteral("u-other"), QStringLiteral("Ola"), QStringLiteral("ola@cafe.test"));
    f.grant(QStringLiteral("u-other"), QStringLiteral("Allow Sale"));
    f.box("roleBox")->add(
        std::make_shared<Role>(RoleFields {.guid = "r-cashier", .sguid = kSettingsSite, .name = "Cashier"}));
    // The fault is on the path the role's rights come from, so the role itself is known on the
    // till but its contents cannot be fetched.
    f.backend().setFault(QStringLiteral("/rolesbuilt"), DevBackend::statusFault(500));
    PermissionsEditor editor(other, PermissionGrants::Mode::settings);
    QTRY_VERIFY(editor.isReady());
    // The spy is connected before the role is applied, so a notice sent at once would not be
    // missed.
    QSignalSpy notices(&editor, &PermissionsEditor::notice);
    editor.applyRole(QStringLiteral("r-cashier"));
    QTRY_COMPARE(notices.size(), 1);
    QCOMPARE(notices.first().at(0).toString(), QStringLiteral("Role Not Applied"));
    QVERIFY(editor.isReady());
    QVERIFY(editor.grants().holds(QStringLiteral("Allow Sale")));
    // A failed role must leave no trace: the old right is still ticked and nothing counts as
    // changed, so a Save afterwards would not write an emptied set of rights.
    QVERIFY(!editor.grants().isChanged());
}

void TestSettingsScreens::applyRoleReplacesGrantsAndSaveDisabledUntilReady()
{
    // The editor holds the role's right (nobody hands on a right they lack) and the user's (nobody
    // changes a user who holds a right they lack).
    SettingsFixture f({kAllowUsers, QStringLiteral("Allow Reports"), QStringLiteral("Allow Sale")});
    auto other = f.addUser(QStringLiteral("u-other"), QStringLiteral("Ola"), QStringLiteral("ola@cafe.test"));
    f.grant(QStringLiteral("u-other"), QStringLiteral("Allow Sale"));
    f.box("roleBox")->add(
        std::make_shared<Role>(RoleFields {.guid = "r-rep", .sguid = kSettingsSite, .name = "Reporter"}));
    f.backend().addRecord(QStringLiteral("/rolesbuilt"),
        {{"guid", "rb1"}, {"rguid", "r-rep"}, {"pguid", SettingsFixture::permissionGuid("Allow Reports").toStdString()},
            {"sguid", kSettingsSite}, {"live", 1}});
    // The answer is held back for 400 ms, so the check that follows the opening of the editor
    // falls while the download is still running.
    f.backend().setFault(QStringLiteral("/userpermissions"), DevBackend::delayFault(400));
    auto* editor = new UserEditorScreen(other, {}, {});
    Window w(editor);
    // The grants download is still running: no Save yet.
    QVERIFY(!editor->isSaveEnabled());
    QTRY_VERIFY(editor->isSaveEnabled());
    f.backend().clearFaults();
    editor->permissions()->applyRole(QStringLiteral("r-rep"));
    // Applying a role fetches its rights first. Save goes off at once and comes back when they
    // have arrived, so a half-applied role cannot be stored.
    QVERIFY(!editor->isSaveEnabled());
    QTRY_VERIFY(editor->isSaveEnabled());
    QVERIFY(editor->permissions()->grants().holds(QStringLiteral("Allow Reports")));
    QVERIFY(!editor->permissions()->grants().holds(QStringLiteral("Allow Sale")));
    // Nothing is stored until Save.
    QCOMPARE(f.grantsOf(QStringLiteral("u-other")), QStringList {QStringLiteral("Allow Sale")});
    bool closed = false;
    QObject::connect(editor, &UserEditorScreen::finished, [&] { closed = true; });
    editor->save();
    QTRY_VERIFY(closed);
    QCOMPARE(f.grantsOf(QStringLiteral("u-other")), QStringList {QStringLiteral("Allow Reports")});
    // "Allow Sale" went and "Allow Reports" came, so the backend sees one DELETE and one POST for
    // the change, and the local box holds the new right alone.
    QCOMPARE(f.requests(QStringLiteral("/userpermissions"), "DELETE").size(), 1);
    QCOMPARE(permissionNamesOfBackendUser(f, QStringLiteral("u-other")),
        QStringList {SettingsFixture::permissionGuid(QStringLiteral("Allow Reports"))});
}

void TestSettingsScreens::userEditorCancelLeavesStoredUserUnchanged()
{
    SettingsFixture f({kAllowUsers});
    auto other = f.addUser(QStringLiteral("u-other"), QStringLiteral("Ola"), QStringLiteral("ola@cafe.test"));
    // A PIN is stored first, so that the empty field further down shows it is being withheld and
    // not that there is none.
    other->pin = SecretText(QStringLiteral("4321"));
    other->save();
    bool closed = false;
    auto* editor = new UserEditorScreen(other, {}, [&] { closed = true; });
    Window w(editor);
    // Stored secrets never come into the form.
    QVERIFY(editor->pinField()->text().isEmpty());
    QVERIFY(editor->passwordField()->text().isEmpty());
    QCOMPARE(editor->titleText(), QStringLiteral("Edit Ola Smith"));
    // A text field, the e-mail, a secret and the switch are all changed before the cancel. The
    // stored user must keep its old values in each of them, so the form may not write to the user
    // object while it is being filled in.
    editor->firstNameField()->setText(QStringLiteral("Changed"));
    editor->emailField()->setText(QStringLiteral("changed@cafe.test"));
    QTest::keyClicks(editor->pinField(), "9999");
    editor->statusSwitch()->setValue(false);
    editor->cancel();
    QVERIFY(closed);
    auto stored = storedUser(f, QStringLiteral("u-other"));
    QCOMPARE(stored->fname, std::optional<QString>(QStringLiteral("Ola")));
    QCOMPARE(stored->email, std::optional<QString>(QStringLiteral("ola@cafe.test")));
    QCOMPARE(stored->pin.plain(), std::optional<QString>(QStringLiteral("4321")));
    QCOMPARE(stored->live, std::optional<bool>(true));
    QVERIFY(f.requests(QStringLiteral("/users"), "PATCH").isEmpty());
}

void TestSettingsScreens::userEditorFailedSaveStaysOpenAndUnsent()
{
    SettingsFixture f({kAllowUsers});
    auto other = f.addUser(QStringLiteral("u-other"), QStringLiteral("Ola"), QStringLiteral("ola@cafe.test"));
    bool closed = false;
    auto* editor = new UserEditorScreen(other, {}, [&] { closed = true; });
    Window w(editor);
    QTRY_VERIFY(editor->isSaveEnabled());
    // Set only once the editor is ready, so that the failure falls on the save and not on anything
    // the editor loads while opening.
    f.backend().setFault(QStringLiteral("/users"), DevBackend::statusFault(500));
    editor->lastNameField()->setText(QStringLiteral("Jones"));
    editor->save();
    QTRY_VERIFY(!editor->isBusy());
    // A late close would come through the event loop, so it is given 50 ms before the editor is
    // taken to have stayed open.
    QTest::qWait(50);
    QVERIFY(!closed);
    auto stored = storedUser(f, QStringLiteral("u-other"));
    // The typed name is kept on the till although the backend refused it. isSynced stays false,
    // and that is what lets the upload pass find the user later.
    QCOMPARE(stored->sname, std::optional<QString>(QStringLiteral("Jones")));
    QVERIFY(!stored->isSynced);
    // The upload pass sends it once the backend takes it.
    f.backend().clearFaults();
    // The service answers with the number of users it sent: the signed-in user is already synced,
    // so it is one.
    QCOMPARE(awaitTask(service<UserBloc>().resendPendingUsers()), 1);
    QVERIFY(stored->isSynced);
    // A password of the stored user was never sent back.
    for (const auto& request : f.requests(QStringLiteral("/users"), "PATCH"))
        QCOMPARE(formOf(request.form, QStringLiteral("password")), QStringLiteral("<absent>"));
}

void TestSettingsScreens::newUserStoredOnlyOnSaveWithTypedSecretsOnly()
{
    SettingsFixture f({kAllowUsers});
    std::shared_ptr<User> added;
    // The list creates the user and hands it to the callback without storing it. The length of the
    // box taken here is compared again after each refused save and must not move until a save goes
    // through.
    auto* list = new UsersManageScreen([&](std::shared_ptr<User> user) { added = user; }, {});
    Window w(list);
    const qsizetype before = f.box("userBox")->length();
    list->addUser();
    QVERIFY(added);
    QCOMPARE(f.box("userBox")->length(), before);
    bool closed = false;
    auto* editor = new UserEditorScreen(added, {}, [&] { closed = true; });
    Window w2(editor);
    QVERIFY(editor->isNewUser());
    QCOMPARE(editor->titleText(), QStringLiteral("New User"));
    QTRY_VERIFY(editor->isSaveEnabled());
    // The required fields first.
    editor->save();
    QCOMPARE(f.box("userBox")->length(), before);
    editor->firstNameField()->setText(QStringLiteral("Nia"));
    // An address another active user has is taken; an inactive user's is not.
    editor->emailField()->setText(QStringLiteral("mia@cafe.test"));
    QVERIFY(editor->isEmailTaken());
    editor->save();
    QCOMPARE(f.box("userBox")->length(), before);
    editor->emailField()->setText(QStringLiteral("nia@cafe.test"));
    QVERIFY(!editor->isEmailTaken());
    QTest::keyClicks(editor->pinField(), "1234");
    editor->save();
    QTRY_VERIFY(closed);
    QCOMPARE(f.box("userBox")->length(), before + 1);
    const auto posts = f.requests(QStringLiteral("/users"), "POST");
    QCOMPARE(posts.size(), 1);
    // The PIN was typed and travels; the password field was left alone, so the field is missing
    // from the form altogether and is not sent empty.
    QCOMPARE(formOf(posts.first().form, QStringLiteral("login_pin")), QStringLiteral("1234"));
    QCOMPARE(formOf(posts.first().form, QStringLiteral("password")), QStringLiteral("<absent>"));
    QVERIFY(storedUser(f, added->guid.value())->isUploaded);
    // No "null" ever travels as a secret, and a later PATCH does not carry the stored PIN again.
    QCOMPARE(awaitTask(service<UserBloc>().updateUserConveyan(added)), true);
    QCOMPARE(formOf(f.requests(QStringLiteral("/users"), "PATCH").last().form, QStringLiteral("login_pin")),
        QStringLiteral("<absent>"));
}

void TestSettingsScreens::deletedUserSurvivesDownloadAndDeleteIsRetried()
{
    SettingsFixture f({kAllowUsers});
    auto other = f.addUser(QStringLiteral("u-other"), QStringLiteral("Ola"), QStringLiteral("ola@cafe.test"));
    // The backend refuses the DELETE with 503. The editor closes all the same, because the delete
    // is recorded on the till through deletedAt and is sent again later.
    f.backend().setFault(QStringLiteral("/users"), DevBackend::statusFault(503));
    bool closed = false;
    auto* editor = new UserEditorScreen(other, {}, [&] { closed = true; });
    Window w(editor);
    QVERIFY(editor->offeredActions().contains(QStringLiteral("Delete")));
    editor->deleteUser();
    QTRY_VERIFY(closed);
    QVERIFY(other->deletedAt.isValid());
    f.backend().clearFaults();
    // The backend still lists the user: the download leaves the local delete alone.
    DetachedScreenContext context;
    RetrievalUtility retrieval;
    // At this point the two sides disagree: the backend has the user live and the till has them
    // deleted. Taking the download as it comes would bring the user back to life, so the unsent
    // local delete has to win.
    awaitTask(retrieval.fetchData(QStringLiteral("user"), context));
    QVERIFY(storedUser(f, QStringLiteral("u-other"))->deletedAt.isValid());
    QCOMPARE(storedUser(f, QStringLiteral("u-other"))->live, std::optional<bool>(false));
    // The upload pass repeats the DELETE.
    const qsizetype deletes = f.requests(QStringLiteral("/users"), "DELETE").size();
    QCOMPARE(awaitTask(service<UserBloc>().resendPendingUsers()), 1);
    QCOMPARE(f.requests(QStringLiteral("/users"), "DELETE").size(), deletes + 1);
    QVERIFY(storedUser(f, QStringLiteral("u-other"))->isSynced);
    // The signed-in user's own editor offers no Delete.
    auto* own = new UserEditorScreen(storedUser(f, kSettingsUser), {}, {});
    // Deleting oneself would leave the till signed in as nobody, so the action is not offered at
    // all.
    Window w2(own);
    QVERIFY(!own->offeredActions().contains(QStringLiteral("Delete")));
}

void TestSettingsScreens::deletedSiteSurvivesDownloadAndDeleteIsRetried()
{
    SettingsFixture f({QStringLiteral("Allow Locations")});
    auto branch = std::make_shared<Site>(SiteFields {.guid = "s-branch",
        .cguid = kSettingsCompany,
        .name = "Branch",
        .live = 1,
        .createdAt = QDateTime(QDate(2024, 2, 2), QTime(9, 0))});
    f.box("siteBox")->add(branch);
    // The backend needs its own live copy of the site, or the download would have nothing with
    // which to undo the delete.
    f.backend().addRecord(
        QStringLiteral("/sites"), {{"guid", "s-branch"}, {"cguid", kSettingsCompany}, {"name", "Branch"}, {"live", 1}});
    f.backend().setFault(QStringLiteral("/sites"), DevBackend::statusFault(503));
    bool closed = false;
    auto* editor = new LocationEditorScreen(branch, {}, [&] { closed = true; });
    Window w(editor);
    editor->deleteSite();
    QTRY_VERIFY(closed);
    // Sites waiting to be deleted are listed by guid. The list fills when the DELETE fails and is
    // empty again once a later one has gone through.
    QCOMPARE(service<SiteBloc>().pendingSiteDeletes(), QStringList {QStringLiteral("s-branch")});
    f.backend().clearFaults();
    DetachedScreenContext context;
    RetrievalUtility retrieval;
    awaitTask(retrieval.fetchData(QStringLiteral("site"), context));
    // The object the test has held from the start is checked, so the download may not have cleared
    // the mark on it.
    QVERIFY(branch->deletedAt.isValid());
    QCOMPARE(awaitTask(service<SiteBloc>().resendPendingSiteDeletes()), 1);
    QVERIFY(service<SiteBloc>().pendingSiteDeletes().isEmpty());
    // One DELETE refused with 503 and one accepted.
    QCOMPARE(f.requests(QStringLiteral("/sites"), "DELETE").size(), 2);
}

namespace {

// Permission is granted in all cases, so the switch for location services is the only thing that
// can stop a reading. The counter shows whether the position was asked for at all, which the map
// alone would not tell.
class FakeSystemPosition : public PositionSource
{
public:
    GeoPosition position;
    bool on = true;
    int asked = 0;
    bool isLocationServiceEnabled() override { return on; }
    LocationPermission checkPermission() override { return LocationPermission::granted; }
    QCoro::Task<LocationPermission> requestPermission() override { co_return LocationPermission::granted; }
    QCoro::Task<GeoPosition> getCurrentPosition() override
    {
        ++asked;
        co_return position;
    }
};

// The map sits inside a named frame, and the search goes through the frame so that another map in
// the editor would not be taken for it. Null when the frame or the map is missing.
UserLocationMap* locationMapOf(QWidget* editor)
{
    auto* frame = editor->findChild<QWidget*>(QStringLiteral("locationMap"));
    return frame ? frame->findChild<UserLocationMap*>() : nullptr;
}

} // namespace

void TestSettingsScreens::locationMapCentresOnTheDeviceElseTheSite()
{
    SettingsFixture f({QStringLiteral("Allow Locations")});
    const auto restore = qScopeGuard([] { PositionSource::setSystem(nullptr); });
    // No system geolocation: the site's own coordinates, as the backend writes them.
    auto site = std::make_shared<Site>(
        SiteFields {.guid = "s-map", .cguid = kSettingsCompany, .live = 1, .lat = "-33.9249", .long_ = "18.4241"});
    {
        auto* editor = new LocationEditorScreen(site, {}, {});
        Window w(editor);
        UserLocationMap* map = locationMapOf(editor);
        QVERIFY(map);
        QCOMPARE(map->parentWidget()->height(), 290);
        QTRY_VERIFY(map->isShowingMap());
        QCOMPARE(map->map()->zoom(), 18);
        // x holds the latitude and y the longitude. The site has "-33.9249", so adding 33.9249 to
        // x must give nearly zero; the small tolerance allows for turning the text into a number.
        QVERIFY(qAbs(map->map()->center().x() + 33.9249) < 1e-6);
        QVERIFY(qAbs(map->map()->center().y() - 18.4241) < 1e-6);
        QCOMPARE(editor->field(LocationEditorScreen::name)->text(), QString());
    }
    // Neither: the spinner stays, and nothing is asked.
    for (const auto& [lat, lon] :
        QList<QPair<QString, QString>> {{"", ""}, {"0", "0"}, {"abc", "18.4"}, {"-95", "18"}}) {
        // The pairs cover coordinates that are missing, the pair 0 and 0, a latitude that is no
        // number and one beyond the pole at -95. None of them may be shown as a place.
        auto bare = std::make_shared<Site>(
            SiteFields {.guid = "s-bare", .cguid = kSettingsCompany, .live = 1, .lat = lat, .long_ = lon});
        auto* editor = new LocationEditorScreen(bare, {}, {});
        Window w(editor);
        // That a map stays away cannot be waited for, so it gets 30 ms to appear before the check.
        QTest::qWait(30);
        QVERIFY2(!locationMapOf(editor)->isShowingMap(), qPrintable(lat + QLatin1Char(',') + lon));
    }
    // The device's own position wins where the platform has one, and the site's fields stay.
    auto device = std::make_shared<FakeSystemPosition>();
    device->position = {-26.2041, 28.0473};
    PositionSource::setSystem(device);
    {
        auto* editor = new LocationEditorScreen(site, {}, {});
        Window w(editor);
        UserLocationMap* map = locationMapOf(editor);
        QTRY_VERIFY(map->isShowingMap());
        QVERIFY(qAbs(map->map()->center().x() + 26.2041) < 1e-6);
        // The device was asked once, and its position only moves the map: the latitude stored with
        // the site is unchanged.
        QCOMPARE(device->asked, 1);
        QCOMPARE(site->lat, std::optional<QString>(QStringLiteral("-33.9249")));
    }
    // Location services off on the device: the spinner, not the site's coordinates.
    device->on = false;
    auto* editor = new LocationEditorScreen(site, {}, {});
    Window w(editor);
    QTest::qWait(30);
    QVERIFY(!locationMapOf(editor)->isShowingMap());
    // The count stays at one, so with location services off the editor does not ask for a
    // position.
    QCOMPARE(device->asked, 1);
}

void TestSettingsScreens::newLocationCreatedOnlyByBackendSuccess()
{
    SettingsFixture f({QStringLiteral("Allow Locations")});
    // The site has neither a name nor a createdAt, which makes it a new one to the editor.
    auto site = std::make_shared<Site>(SiteFields {.guid = "s-new", .cguid = kSettingsCompany, .live = 1});
    bool closed = false;
    auto* editor = new LocationEditorScreen(site, {}, [&] { closed = true; });
    Window w(editor);
    QCOMPARE(editor->titleText(), QStringLiteral("New Location"));
    using F = LocationEditorScreen::Field;
    // The second street line is a single space, so the field is not empty although it says
    // nothing.
    const QList<QPair<F, QString>> typed {{F::name, "Harbour"}, {F::street1, "1 Dock Rd"}, {F::street2, " "},
        {F::city, "Cape Town"}, {F::states, "WC"}, {F::zip, "8001"}, {F::country, "ZA"}};
    for (const auto& [field, text] : typed)
        editor->field(field)->setText(text);
    f.backend().setFault(QStringLiteral("/sites"), DevBackend::statusFault(500));
    editor->save();
    QTRY_VERIFY(!editor->isSaving());
    QVERIFY(!closed);
    // After the refusal the site is on the till but has no createdAt. That date marks a site the
    // backend has accepted, so it may not be set sooner, and the checksum row that goes with a new
    // site is not sent either.
    QVERIFY(site->isInBox());
    QVERIFY(!site->createdAt.isValid());
    QVERIFY(f.requests(QStringLiteral("/checksums"), "POST").isEmpty());
    f.backend().clearFaults();
    const QDateTime before = QDateTime::currentDateTime();
    editor->save();
    QTRY_VERIFY(closed);
    QVERIFY(site->createdAt.isValid());
    // Both saves posted the site, the refused one and the accepted one. A site without createdAt
    // is still sent as new, so the second try is a POST again and not a PATCH.
    QCOMPARE(f.requests(QStringLiteral("/sites"), "POST").size(), 2);
    const auto checksums = f.requests(QStringLiteral("/checksums"), "POST");
    QCOMPARE(checksums.size(), 1);
    // The checksum row belongs to the new site and is sent once, after the accepted POST only. It
    // carries the counters too, of which "baskets" is checked here.
    QCOMPARE(formOf(checksums.first().form, QStringLiteral("sguid")), QStringLiteral("s-new"));
    QVERIFY(formOf(checksums.first().form, QStringLiteral("baskets")) != QStringLiteral("<absent>"));
    Q_UNUSED(before);
}

void TestSettingsScreens::receiptLinesOfAnotherSiteNeverShownOrPrinted()
{
    SettingsFixture f({kAllowGeneral});
    // The last argument tells where a line is printed: 1 above the receipt and 0 below it. The
    // three calls give one line above for this site, one above for another site and one below with
    // control characters in it.
    const auto add = [&](const char* guid, const char* site, const char* content, qint64 top) {
        auto line = std::make_shared<ReceiptLine>(ReceiptLineFields {.cguid = kSettingsCompany,
            .sguid = site,
            .content = content,
            .createdAt = QDateTime(QDate(2024, 3, 3), QTime(1, 0))});
        line->guid = guid;
        line->top = top;
        f.box("receiptLineBox")->add(line);
    };
    add("l1", kSettingsSite, "Welcome", 1);
    add("l2", "s-elsewhere", "Other store", 1);
    add("l3", kSettingsSite, "Bye\x1b@\nnow", 0);
    // Two lines are stored with top 1, but only this site's may get a field.
    ManageLinesScreen top(QStringLiteral("Top"));
    QCOMPARE(top.fields().size(), 1);
    QCOMPARE(top.fields().first()->text(), QStringLiteral("Welcome"));
    QCOMPARE(receiptLineContents(f.box("receiptLineBox"), 1, kSettingsSite), QStringList {QStringLiteral("Welcome")});
    // Control characters never reach a printer.
    QCOMPARE(receiptLineContents(f.box("receiptLineBox"), 0, kSettingsSite), QStringList {QStringLiteral("Bye@now")});
    ManageLinesScreen bottom(QStringLiteral("Anything"));
    // The title decides which lines are edited: "Top" gives those above, and a title like this one
    // gives those below.
    QCOMPARE(bottom.top(), 0);
}

void TestSettingsScreens::removedReceiptLineReachesTheBackend()
{
    SettingsFixture f({kAllowGeneral});
    ReceiptLineBloc& bloc = service<ReceiptLineBloc>();
    auto first = std::make_shared<ReceiptLine>();
    // The line is made and stored first and gets its text in a second call. It has not been sent
    // yet, so its createdAt is empty until the dialog's Save has posted it.
    awaitTask(bloc.createReceiptLine(first, 1));
    bloc.setContent(first, QStringLiteral("Open daily"), 1);
    auto* screen = new ManageLinesScreen(QStringLiteral("Top"));
    Window w(screen);
    // The spy is set up before save(), so that the signal counts however soon it comes.
    QSignalSpy saved(screen, &ManageLinesScreen::saved);
    screen->save();
    QTRY_COMPARE(saved.size(), 1);
    QCOMPARE(f.requests(QStringLiteral("/receiptlines"), "POST").size(), 1);
    QVERIFY(first->createdAt.isValid());
    // Removed now: it leaves the editor at once and reaches the backend with the next Save.
    auto* again = new ManageLinesScreen(QStringLiteral("Top"));
    Window w2(again);
    QCOMPARE(again->fields().size(), 1);
    again->removeLine(0);
    QCOMPARE(again->fields().size(), 0);
    // The removed line is out of the printed text at once, before the backend has answered.
    QVERIFY(receiptLineContents(f.box("receiptLineBox"), 1, kSettingsSite).isEmpty());
    // Sent when made, not when the dialog is saved; the Save does not send it twice.
    QTRY_COMPARE(f.requests(QStringLiteral("/receiptlines"), "PATCH").size(), 1);
    QSignalSpy savedAgain(again, &ManageLinesScreen::saved);
    again->save();
    QTRY_COMPARE(savedAgain.size(), 1);
    const auto patches = f.requests(QStringLiteral("/receiptlines"), "PATCH");
    // Still one PATCH after the Save, so the removal that already went out was not sent a second
    // time.
    QCOMPARE(patches.size(), 1);
    // A removal travels as a PATCH with a deleted_at date and not as a DELETE, so the backend
    // keeps the record and other tills can learn of it. Once it is accepted the till drops its own
    // copy, and the box is empty.
    QVERIFY(formOf(patches.first().form, QStringLiteral("deleted_at")) != QStringLiteral("<absent>"));
    QCOMPARE(f.box("receiptLineBox")->length(), 0);
    QVERIFY(!f.backend().records(QStringLiteral("/receiptlines")).front().at("deleted_at").is_null());
    // With no reply the dialog stays open for another Save.
    auto second = std::make_shared<ReceiptLine>();
    awaitTask(bloc.createReceiptLine(second, 1));
    auto* third = new ManageLinesScreen(QStringLiteral("Top"));
    Window w3(third);
    f.backend().setFault(QStringLiteral("/receiptlines"), DevBackend::fault(DevBackend::FaultKind::dropConnection));
    QSignalSpy notSaved(third, &ManageLinesScreen::saved);
    third->save();
    QTRY_VERIFY(!third->isSaving());
    QCOMPARE(notSaved.size(), 0);
    // The line keeps its empty createdAt, so the next Save still finds it unsent. Setting the date
    // before the reply would lose the line for the backend.
    QVERIFY(!second->createdAt.isValid());
}

void TestSettingsScreens::receiptLineDownloadAppliesDeletions()
{
    SettingsFixture f;
    f.backend().addRecord(QStringLiteral("/receiptlines"),
        {{"guid", "d1"}, {"cguid", kSettingsCompany}, {"sguid", kSettingsSite}, {"content", "Kept"}, {"top", 1}});
    f.backend().addRecord(QStringLiteral("/receiptlines"),
        {{"guid", "d2"}, {"cguid", kSettingsCompany}, {"sguid", kSettingsSite}, {"content", "Gone"}, {"top", 0}});
    // A line of another site, which the download must leave out: of the three records two are
    // stored.
    f.backend().addRecord(QStringLiteral("/receiptlines"),
        {{"guid", "dx"}, {"cguid", kSettingsCompany}, {"sguid", "other"}, {"content", "Other"}, {"top", 1}});
    DetachedScreenContext context;
    RetrievalUtility retrieval;
    awaitTask(retrieval.fetchUpsert(QStringLiteral("fetchUpsertReceiptLine"), context));
    QCOMPARE(f.box("receiptLineBox")->length(), 2);
    // The backend deletes d2; the next download takes it out.
    f.backend().setFault(QStringLiteral("/nothing"), DevBackend::statusFault(500));
    // The delete is written straight to the backend, past this till's service, as another till
    // would do it. The lambda captures by reference, which holds because it lives until the whole
    // awaitTask call has ended.
    awaitTask([&]() -> QCoro::Task<void> {
        auto client = createPerformanceHttpClient();
        FormFields form {{"guid", "d2"}, {"deleted_at", "2026-01-01 00:00:00.000"}};
        co_await writeThrough(*client, WriteVerb::patch, QStringLiteral("/receiptlines"), form);
    }());
    // The record for d2 now carries a deleted_at. The second download has to take the local line
    // out and not just skip the record, or it would go on being printed here.
    awaitTask(retrieval.fetchUpsert(QStringLiteral("fetchUpsertReceiptLine"), context));
    QCOMPARE(receiptLineContents(f.box("receiptLineBox"), 1, kSettingsSite), QStringList {QStringLiteral("Kept")});
    QCOMPARE(f.box("receiptLineBox")->length(), 1);
}

void TestSettingsScreens::generalSettingsTurnOffWritesTheOffValue()
{
    SettingsFixture f({kAllowGeneral});
    auto* screen = new GeneralSettingsScreen({});
    Window w(screen);
    QVERIFY(!screen->checkBox("blind_cashup")->isChecked());
    QVERIFY(!screen->isReceiptsFieldShown());
    // The first click stores the setting and the second turns it off. The checks wait for the box
    // after each click, so that the second is not made while the first is still being written.
    screen->checkBox("blind_cashup")->click();
    QTRY_VERIFY(screen->checkBox("blind_cashup")->isChecked());
    screen->checkBox("blind_cashup")->click();
    QTRY_VERIFY(!screen->checkBox("blind_cashup")->isChecked());
    // Off is written, not deleted: other tills download "0".
    QVERIFY(f.requests(QStringLiteral("/settings"), "DELETE").isEmpty());
    QCOMPARE(formOf(f.requests(QStringLiteral("/settings"), "PATCH").last().form, QStringLiteral("value")),
        QStringLiteral("0"));
    // The sign-out timers exclude each other.
    screen->checkBox("sign_out_after_5_min")->click();
    QTRY_VERIFY(screen->checkBox("sign_out_after_5_min")->isChecked());
    screen->checkBox("sign_out_after_5_sec")->click();
    QTRY_VERIFY(screen->checkBox("sign_out_after_5_sec")->isChecked());
    // Choosing one sign-out time has to untick the other by itself: no click is made on the first
    // box here.
    QVERIFY(!screen->checkBox("sign_out_after_5_min")->isChecked());
    // Automatic printing brings the number of receipts.
    screen->checkBox("auto_print_receipts")->click();
    QTRY_VERIFY(screen->isReceiptsFieldShown());
    QTest::keyClicks(screen->receiptsField(), "3");
    // Typing alone shows the Save button. It goes again once the number is stored, so its absence
    // is the sign that the write is done and the count can be read.
    QVERIFY(screen->isReceiptsSaveShown());
    screen->saveReceipts();
    QTRY_VERIFY(!screen->isReceiptsSaveShown());
    QCOMPARE(service<GeneralSettingBloc>().numberOfReceiptCopies(), 3);
    screen->checkBox("auto_print_receipts")->click();
    QTRY_VERIFY(!screen->isReceiptsFieldShown());
    // With automatic printing off the stored number no longer counts and one copy is printed. The
    // earlier 3 must not come back through this path.
    QCOMPARE(service<GeneralSettingBloc>().numberOfReceiptCopies(), 1);
    // The prefix: Save shows on typing and goes once stored.
    QTest::keyClicks(screen->prefixField(), "INV");
    QVERIFY(screen->isPrefixSaveShown());
    screen->savePrefix();
    QTRY_VERIFY(!screen->isPrefixSaveShown());
    QCOMPARE(service<GeneralSettingBloc>().settingValue("doc_no_prefix"), std::optional<QString>("INV"));
    // At 650 pixels the buttons for the receipt lines no longer fit next to each other and are
    // stacked.
    w.window.resize(650, 800);
    QTRY_VERIFY(!screen->areLineButtonsSideBySide());
    // The second write of turning printing off is still on its way.
    QTest::qWait(500);
}

void TestSettingsScreens::numberOfReceiptsIsAWholeNumberFromOneToTen_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("copies");
    // In the copies column 0 means that the text is not accepted. 1 and 10 are the ends of the
    // allowed range, and 0 and 11 lie just outside it.
    QTest::newRow("one") << "1" << 1;
    QTest::newRow("ten") << "10" << 10;
    QTest::newRow("eleven") << "11" << 0;
    QTest::newRow("zero") << "0" << 0;
    QTest::newRow("negative") << "-2" << 0;
    QTest::newRow("fraction") << "2.5" << 0;
    QTest::newRow("text") << "two" << 0;
    QTest::newRow("empty") << "" << 0;
}

void TestSettingsScreens::numberOfReceiptsIsAWholeNumberFromOneToTen()
{
    QFETCH(QString, text);
    QFETCH(int, copies);
    // A refused text gives an empty optional, which becomes 0 here to match the column.
    QCOMPARE(parseReceiptCopies(text).value_or(0), copies);
    SettingsFixture f;
    awaitTask(service<GeneralSettingBloc>().upsertGeneralSetting("number_of_receipts", text));
    // The text is stored here as it is, without a check, as a value from another till might be.
    // Reading it has to apply the range again: a stored "11" gives one copy and not eleven.
    QCOMPARE(service<GeneralSettingBloc>().numberOfReceiptCopies(), copies == 0 ? 1 : copies);
}

void TestSettingsScreens::deviceDetailsLeaveOutProductKeysAndMaskIds()
{
    const DeviceInfoMap info {{"numberOfCores", 4}, {"digitalProductId", QVariantList {1, 2, 3}},
        {"deviceId", QStringLiteral("ABCDEF123456")}, {"productName", QVariant()},
        {"computerName", QStringLiteral("TILL")}};
    const auto rows = SupportDetailsScreen::deviceRows(info);
    // Five entries go in and four rows come out, since the product key is left out altogether. The
    // others keep the order they had in the map.
    QCOMPARE(rows.size(), 4);
    QCOMPARE(rows[0], (QPair<QString, QString> {"numberOfCores", "4"}));
    // The identifier has twelve characters: the first eight become stars and the last four stay,
    // enough to tell two tills apart. "TILL" has only four, so showing the last four would show
    // all of it, and it is starred out completely.
    QCOMPARE(rows[1], (QPair<QString, QString> {"deviceId", "********3456"}));
    QCOMPARE(rows[2], (QPair<QString, QString> {"productName", "N/A"}));
    QCOMPARE(rows[3], (QPair<QString, QString> {"computerName", "****"}));
    QCOMPARE(SupportDetailsScreen::formatDeviceInfoValue(QVariantList {1, 2}), QStringLiteral("1, 2"));
    // Two columns begin at 800 and three at 1200; 799 is the last width checked with one.
    QCOMPARE(SupportDetailsScreen::columnsFor(800), 2);
    QCOMPARE(SupportDetailsScreen::columnsFor(799), 1);
    QCOMPARE(SupportDetailsScreen::columnsFor(1200), 3);
}

namespace {

// An empty optional stands for a platform that cannot tell anything about itself, which is the
// state a new object starts in.
class FakePlatformSource : public PlatformSource
{
public:
    std::optional<PlatformFacts> facts;
    std::optional<PlatformFacts> read() const override { return facts; }
};

// An empty list means there is no panel; a panel that failed still has its title and the error
// text.
QStringList devicePanelTexts(QWidget* support)
{
    QStringList texts;
    auto* panel = support->findChild<QWidget*>(QStringLiteral("devicePanel"));
    if (!panel)
        return texts;
    for (auto* label : panel->findChildren<QLabel*>())
        texts << label->text();
    return texts;
}

} // namespace

void TestSettingsScreens::deviceDetailsSayWhatThePlatformCannotTell()
{
    SettingsFixture f;
    auto source = std::make_shared<FakePlatformSource>();
    PlatformSource::setInstance(source);
    const auto restore = qScopeGuard([] { PlatformSource::setInstance(nullptr); });
    RootStack& root = f.app().root();
    SettingsScreen* hub = openSettingsTab(root);
    QVERIFY(hub);
    hub->selectSection(SettingsSectionIndex::support);
    auto* support = qobject_cast<SupportDetailsScreen*>(hub->content());
    QVERIFY(support);
    QTRY_VERIFY(support->isVisible());
    // The failure travels in the same map as the details, under the key "Error:". The panel puts
    // its own colon behind a key, which gives the doubled one.
    QCOMPARE(devicePanelTexts(support),
        (QStringList {QStringLiteral("Device Details"), QStringLiteral("Error::"),
            QStringLiteral("Failed to get platform version.")}));

    // A platform that tells its version is read again once the source changes.
    source = std::make_shared<FakePlatformSource>();
    source->facts = PlatformFacts {QStringLiteral("12"), QStringLiteral("Debian GNU/Linux 12 (bookworm)"),
        QStringLiteral("debian"), QStringLiteral("linux"), QStringLiteral("6.1.0"), QStringLiteral("TILL-2"), {}};
    PlatformSource::setInstance(source);
    const DeviceInfoMap info = DeviceInfo::getDeviceInfo();
    QCOMPARE(DeviceInfo::value(info, QStringLiteral("productName")).toString(),
        QStringLiteral("Debian GNU/Linux 12 (bookworm)"));
    // The version is given as the text "12" and read as a number. With real facts the map must not
    // carry the error entry as well, which the next check asks for.
    QCOMPARE(DeviceInfo::value(info, QStringLiteral("majorVersion")).toInt(), 12);
    QVERIFY(!DeviceInfo::value(info, QStringLiteral("Error:")).isValid());
}

void TestSettingsScreens::shareAccessAsksAndNeedsSettingsPermission()
{
    {
        // Without the right the button is not offered, and calling the action directly must not
        // even open the question.
        SettingsFixture f;
        auto* screen = new SupportDetailsScreen({});
        Window w(screen);
        QVERIFY(!screen->isShareOffered());
        screen->shareAccess();
        QVERIFY(!VQuestionDialog::topOf(screen));
    }
    SettingsFixture f({kAllowGeneral});
    auto* screen = new SupportDetailsScreen({});
    Window w(screen);
    QVERIFY(screen->isShareOffered());
    // The kit's question, never a native message box; each way of saying no sends nothing.
    const QList<std::function<void(VQuestionDialog*)>> declines {
        [](VQuestionDialog* asked) { QTest::mouseClick(asked->noButton(), Qt::LeftButton); },
        [](VQuestionDialog* asked) { QTest::mouseClick(asked, Qt::LeftButton, {}, QPoint(5, 5)); },
        [](VQuestionDialog* asked) { QTest::keyClick(asked, Qt::Key_Escape); },
    };
    // The three ways to say no are the button, a click at (5, 5), which is on the dialog but
    // outside its card, and the Escape key. The question is opened anew for each of them, so a
    // dialog left over from the last round would show here.
    for (const auto& decline : declines) {
        QTest::mouseClick(screen->findChild<QWidget*>(QStringLiteral("shareAccessButton")), Qt::LeftButton);
        VQuestionDialog* asked = VQuestionDialog::topOf(screen);
        QVERIFY(asked);
        QCOMPARE(asked->title(), QStringLiteral("Share Access?"));
        QVERIFY(asked->lines().join(' ').contains(QStringLiteral("temporary access")));
        QCOMPARE(asked->noButton()->labelText(), QStringLiteral("Cancel"));
        // The dialog is a widget over the window and not a modal window of its own, so Qt knows of
        // no active modal widget while it is open.
        QVERIFY(!QApplication::activeModalWidget());
        decline(asked);
        QTRY_VERIFY(!VQuestionDialog::topOf(screen));
        // A request sent by mistake would start from the event loop, so it gets 50 ms before the
        // list is checked.
        QTest::qWait(50);
        QVERIFY(f.requests(QStringLiteral("/support_login"), "POST").isEmpty());
        QVERIFY(!screen->isSharing());
    }
    QTest::mouseClick(screen->findChild<QWidget*>(QStringLiteral("shareAccessButton")), Qt::LeftButton);
    VQuestionDialog* asked = VQuestionDialog::topOf(screen);
    QVERIFY(asked);
    QCOMPARE(asked->yesButton()->labelText(), QStringLiteral("Share Access"));
    QTest::mouseClick(asked->yesButton(), Qt::LeftButton);
    // Only the yes button leads to a request, and to one only. isSharing() falls back when the
    // reply is in, so the button can be used again.
    QTRY_COMPARE(f.requests(QStringLiteral("/support_login"), "POST").size(), 1);
    QTRY_VERIFY(!screen->isSharing());
}

void TestSettingsScreens::addressesTheSystemIsGiven_data()
{
    // Support's addresses are settings: only web pages over TLS, mail and plain phone numbers leave the till.
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("launchable");
    // The rows come in pairs around a limit. https passes and http does not; a number with a plus
    // passes, while one with a semicolon and more text after it does not, nor one without digits.
    // Schemes outside web, mail and telephone are refused whatever follows them.
    QTest::newRow("help page") << "https://help.tuvane.app/collections/cash-ups" << true;
    QTest::newRow("plain http") << "http://help.tuvane.app/" << false;
    QTest::newRow("file") << "file:///etc/passwd" << false;
    QTest::newRow("mail") << "mailto:support@tuvane.app" << true;
    QTest::newRow("phone") << "tel:+27210000000" << true;
    QTest::newRow("phone with a program's text") << "tel:+2721;rm -rf" << false;
    QTest::newRow("phone without digits") << "tel:support" << false;
    QTest::newRow("a program's scheme") << "teamviewer8://remotecontrol" << false;
}

void TestSettingsScreens::addressesTheSystemIsGiven()
{
    QFETCH(QString, address);
    QFETCH(bool, launchable);
    // Only the rule is asked here, so no browser or mail program is started by the test.
    QCOMPARE(SystemUrlLauncher::isLaunchable(QUrl(address)), launchable);
}

void TestSettingsScreens::whatTheMachineWillNotOpenIsTold_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("defaultFailure");
    QTest::addColumn<QString>("shellFailure");
    QTest::addColumn<bool>("fallback");
    QTest::addColumn<QString>("toast");
    const QString pdf = QStringLiteral("/tmp/docs/tax_invoice.pdf");
    // The message shows the path with the separators of the system the test runs on, so the
    // expected text has to be built the same way.
    const QString saved = QStringLiteral("Document Saved|This document could not be opened here. It was saved as %1.")
                              .arg(QDir::toNativeSeparators(pdf));
    // An empty failure means that this way of opening works, and a text is the reason it gives for
    // failing. The toast is "title|message", and an empty toast means that the target was opened
    // and nothing is said.
    QTest::newRow("address opened") << "https://help.tuvane.app/a"
                                    << ""
                                    << "" << false << "";
    QTest::newRow("address refused")
        << "https://help.tuvane.app/a"
        << "no browser"
        << "" << false << "Could Not Open|https://help.tuvane.app/a could not be opened on this computer.";
    QTest::newRow("mail refused") << "mailto:help@tuvane.app"
                                  << "no mail program"
                                  << "" << false
                                  << "Could Not Open|mailto:help@tuvane.app could not be opened on this computer.";
    QTest::newRow("file opened") << pdf << ""
                                 << "" << false << "";
    QTest::newRow("file refused, no second try") << pdf << "no viewer"
                                                 << "" << false << saved;
    QTest::newRow("file refused, the shell opens it") << pdf << "no viewer"
                                                      << "" << true << "";
    QTest::newRow("file refused twice") << pdf << "no viewer"
                                        << "no shell" << true << saved;
    // Nothing on the machine shows PDFs: said at once, nothing is started that would fail unheard.
    QTest::newRow("no program for the file") << pdf << ""
                                             << "" << true << saved;
}

void TestSettingsScreens::whatTheMachineWillNotOpenIsTold()
{
    QFETCH(QString, target);
    QFETCH(QString, defaultFailure);
    QFETCH(QString, shellFailure);
    QFETCH(bool, fallback);
    QFETCH(QString, toast);
    QWidget window;
    window.resize(900, 600);
    window.show();
    // The toasts are the handler for failures to open something and are tied to this window, so
    // both have to be taken away at the end, before the window goes.
    installOpenFailureToasts(&window);
    ScriptedUrlLauncher launcher;
    setUrlLauncher(&launcher);
    FakeFileOpener opener;
    bool opened = false;
    // A target that starts with a slash is a saved file and goes through the file opener; anything
    // else is an address and goes through the launcher. Only files have a second try through the
    // shell.
    if (target.startsWith('/')) {
        if (!defaultFailure.isEmpty())
            opener.defaultFailure = defaultFailure;
        if (!shellFailure.isEmpty())
            opener.shellFailure = shellFailure;
        // The one row without a viewer is recognised by its name, so renaming that row means
        // changing this line too.
        opener.viewer = QTest::currentDataTag() != QLatin1String("no program for the file");
        opened = openSavedFile(target, opener, fallback ? ShellFallback::yes : ShellFallback::no);
        // Without a viewer neither way of opening is tried. With one, the default program always
        // comes first, and the shell is asked only when that failed and the caller allowed a
        // second try.
        QCOMPARE(opener.openedWithDefault, opener.viewer ? QStringList {target} : QStringList {});
        QCOMPARE(opener.openedWithShell,
            opener.viewer && fallback && !defaultFailure.isEmpty() ? QStringList {target} : QStringList {});
    } else {
        if (!defaultFailure.isEmpty())
            launcher.refusal = defaultFailure;
        // The warning has to be announced before it is logged. Qt Test also fails the test if an
        // announced message does not come, so this checks that the refusal is logged.
        if (!defaultFailure.isEmpty())
            QTest::ignoreMessage(QtWarningMsg, qPrintable(QStringLiteral("Could not launch ") + target));
        opened = openAddress(QUrl(target));
        QCOMPARE(launcher.asked, QStringList {target});
    }
    // The launcher lives on this function's stack, so the global pointer to it must not outlast
    // the test.
    setUrlLauncher(nullptr);
    // The return value and the toast have to agree: opened means silence and not opened means a
    // toast.
    QCOMPARE(opened, toast.isEmpty());
    QTRY_COMPARE(toastsOver(&window), toast.isEmpty() ? QStringList {} : QStringList {toast});
    removeOpenFailureToasts(&window);
    setOpenFailureHandler(nullptr);
}

void TestSettingsScreens::supportLinkThatWillNotOpenInTheApplication()
{
    // Settings > Support > "View articles" on a machine without a browser, in the application.
    SettingsFixture f;
    RootStack& root = f.app().root();
    SettingsScreen* hub = openSettingsTab(root);
    QVERIFY(hub);
    hub->selectSection(SettingsSectionIndex::support);
    auto* support = qobject_cast<SupportDetailsScreen*>(hub->content());
    QVERIFY(support);
    QTRY_VERIFY(support->isVisible());
    ScriptedUrlLauncher launcher;
    launcher.refusal = QStringLiteral("No program to open it");
    setUrlLauncher(&launcher);
    VButtonBase* view = nullptr;
    // The button is found by its label, because that is how it is known to the user and several
    // buttons here have the same type.
    for (auto* button : support->findChildren<VButtonBase*>()) {
        if (button->labelText() == QLatin1String("View articles")) {
            view = button;
            break;
        }
    }
    QVERIFY(view);
    QTest::ignoreMessage(QtWarningMsg, "Could not launch https://help.tuvane.app/collections/getting-started");
    QTest::mouseClick(view, Qt::LeftButton);
    // The launcher can go straight after the click, because the address is handed over during the
    // click itself. Only the toast appears later and is waited for.
    setUrlLauncher(nullptr);
    QCOMPARE(launcher.asked, QStringList {QStringLiteral("https://help.tuvane.app/collections/getting-started")});
    QTRY_COMPARE(toastsOver(root.window()),
        QStringList {QStringLiteral("Could Not Open|https://help.tuvane.app/collections/getting-started could not be "
                                    "opened on this computer.")});
}

void TestSettingsScreens::addPaymentMethodIsTheKitsModal()
{
    // "Add Payment Method" opens the kit's modal in the theme, never a native box, and saves from it.
    SettingsFixture f({kAllowGeneral});
    auto* methods = new TenderTypeSelectionWidget;
    Window w(methods);
    QTest::mouseClick(methods->findChild<QWidget*>(QStringLiteral("addPaymentMethod")), Qt::LeftButton);
    QVERIFY(!QApplication::activeModalWidget());
    // The modal is looked for over this window, so that exactly one must be open, and it is the
    // kit's own: Qt's list of modal widgets is empty.
    const QList<SlideUpModal*> open = SlideUpModal::openOver(&w.window);
    QCOMPARE(open.size(), 1);
    QWidget* modal = open.first()->content();
    QCOMPARE(modal->objectName(), QStringLiteral("createTenderTypeModal"));
    QTest::keyClicks(modal->findChild<QLineEdit*>(QStringLiteral("nameField")), QStringLiteral("Voucher"));
    auto* group = modal->findChild<QComboBox*>(QStringLiteral("groupPicker"));
    QVERIFY(group);
    group->setCurrentIndex(1);
    // setCurrentIndex() does not send activated(), which Qt keeps for a choice made by the user.
    // The signal is sent by hand so that the form takes the group as chosen.
    emit group->activated(1);
    QTest::mouseClick(modal->findChild<QWidget*>(QStringLiteral("saveButton")), Qt::LeftButton);
    QTRY_COMPARE(f.requests(QStringLiteral("/tender_types"), "POST").size(), 1);
    QCOMPARE(formOf(f.requests(QStringLiteral("/tender_types"), "POST").first().form, QStringLiteral("name")),
        QStringLiteral("Voucher"));
    // The modal closes by itself after the save; left open, it would invite a second one.
    QTRY_VERIFY(SlideUpModal::openOver(&w.window).isEmpty());
}

void TestSettingsScreens::installRefusedWhileRecordsAreNotUploaded()
{
    SettingsFixture f;
    int passes = 0;
    // A counter takes the place of the real upload pass, so the test can see that a question
    // starts one, while nothing is sent and the pending user stays pending.
    setUploadPass([&](std::shared_ptr<ScreenContext>) -> QCoro::Task<void> {
        ++passes;
        co_return;
    });
    auto pending = f.addUser(QStringLiteral("u-pending"), QStringLiteral("Pat"), QStringLiteral("pat@cafe.test"));
    pending->isSynced = false;
    pending->save();
    auto* screen = new UpdateManageScreen({});
    Window w(screen);
    QCOMPARE(UpdateManageScreen::unsentCount(), 1);
    // The page's questions are the kit's, answered by a click.
    auto update = startAsking(screen->confirm(QStringLiteral("Confirm Update"), {QStringLiteral("line")}));
    // An update may go ahead with a record unsent, so here a question is open and there is no
    // answer yet.
    QVERIFY(!update->answer);
    VQuestionDialog* asked = VQuestionDialog::topOf(screen);
    QVERIFY(asked);
    QCOMPARE(asked->title(), QStringLiteral("Confirm Update"));
    QCOMPARE(asked->noButton()->labelText(), QStringLiteral("Later"));
    QTest::mouseClick(asked->yesButton(), Qt::LeftButton);
    QTRY_COMPARE(update->answer, std::optional(true));
    // The pass is started by the question itself and not by the test, so that the unsent record
    // gets another chance before anything is installed.
    QTRY_COMPARE(passes, 1);
    // Refused without a question while a record is not uploaded.
    auto refused = startAsking(screen->confirm(QStringLiteral("Confirm Install"), {}));
    // Compared without waiting: the refusal is decided before the first suspension, so
    // startAsking() returns with the answer filled in.
    QCOMPARE(refused->answer, std::optional(false));
    QVERIFY(!VQuestionDialog::topOf(screen));
    QTRY_COMPARE(passes, 2);
    pending->isSynced = true;
    pending->save();
    // With the user synced again nothing is in the way, and the same call that was refused above
    // now asks its question.
    QCOMPARE(UpdateManageScreen::unsentCount(), 0);
    auto install = startAsking(screen->confirm(QStringLiteral("Confirm Install"), {}));
    asked = VQuestionDialog::topOf(screen);
    QVERIFY(asked);
    QCOMPARE(asked->title(), QStringLiteral("Confirm Install"));
    QTest::mouseClick(asked->yesButton(), Qt::LeftButton);
    QTRY_COMPARE(install->answer, std::optional(true));
    // The installed pass counts in a variable of this function, so it has to be removed before
    // that variable goes.
    setUploadPass({});
}

void TestSettingsScreens::settingsTabInTheApplication()
{
    SettingsFixture f({kAllowGeneral, kAllowUsers, QStringLiteral("Allow Sale")});
    SettingsScreen* hub = openSettingsTab(f.app().root());
    QVERIFY(hub);
    QCOMPARE(hub->selectedSection(), 0);
    auto* general = qobject_cast<GeneralSettingsScreen*>(hub->content());
    QVERIFY(general);
    general->checkBox("auto_open_cash_drawer")->click();
    // The first POST for this setting decides: it has to carry the value "1". Other settings
    // posted in the meantime are passed over, so their order does not matter.
    const auto drawerPosted = [&] {
        for (const auto& request : f.requests(QStringLiteral("/settings"), "POST")) {
            if (formOf(request.form, QStringLiteral("setting")) == QLatin1String("auto_open_cash_drawer"))
                return formOf(request.form, QStringLiteral("value")) == QLatin1String("1");
        }
        return false;
    };
    QTRY_VERIFY(drawerPosted());
    // Users: the list, "Add User", the editor, Save, and the list again.
    hub->findChild<QWidget*>(QStringLiteral("section2"))->setFocus();
    hub->selectSection(2);
    auto* list = qobject_cast<UsersManageScreen*>(hub->content());
    QVERIFY(list);
    // Only the signed-in user is there at first. After the new user is saved, the list shows two.
    QCOMPARE(list->statusText(), QStringLiteral("Count: 1"));
    press(list, QStringLiteral("addUserButton"));
    QTRY_VERIFY(qobject_cast<UserEditorScreen*>(hub->content()));
    // The hub replaces its page when it changes from list to editor and back, so the pointer is
    // fetched from content() after each change and an old one is not used again.
    auto* editor = qobject_cast<UserEditorScreen*>(hub->content());
    QTest::keyClicks(editor->firstNameField(), "Sam");
    QTest::keyClicks(editor->emailField(), "sam@cafe.test");
    // Save stays off until the grants have been loaded, and a press on the disabled button would
    // do nothing.
    QTRY_VERIFY(editor->isSaveEnabled());
    editor->permissions()->setHeld(QStringLiteral("Allow Sale"), true);
    press(editor, QStringLiteral("saveButton"));
    QTRY_VERIFY(qobject_cast<UsersManageScreen*>(hub->content()));
    QTRY_COMPARE(qobject_cast<UsersManageScreen*>(hub->content())->statusText(), QStringLiteral("Count: 2"));
    const auto posts = f.requests(QStringLiteral("/users"), "POST");
    QCOMPARE(posts.size(), 1);
    QCOMPARE(formOf(posts.first().form, QStringLiteral("fname")), QStringLiteral("Sam"));
    // The grants follow the user in a request of their own, which may still be on its way when the
    // list is back, so it is waited for.
    QTRY_COMPARE(f.requests(QStringLiteral("/userpermissions"), "POST").size(), 1);
}

namespace {

const QString kManager = QStringLiteral("Manager Actions");
const QString kGate = QStringLiteral("Require Manager PIN");
const QString kTarget = QStringLiteral("u-t");

// Asks whether the grant was ever posted, which suits checks that a right was handed on. It stays
// true after the grant is taken back.
bool backendGot(SettingsFixture& f, const QString& userGuid, const QString& permission)
{
    return permissionNamesOfBackendUser(f, userGuid).contains(SettingsFixture::permissionGuid(permission));
}

// Whether the stand-in holds the grant now.
bool backendHolds(SettingsFixture& f, const QString& userGuid, const QString& permission)
{
    // The comparison is done on the stored JSON, so the names are turned into std::string once,
    // outside the loop.
    const std::string user = userGuid.toStdString();
    const std::string wanted = SettingsFixture::permissionGuid(permission).toStdString();
    for (const auto& record : f.backend().records(QStringLiteral("/userpermissions"))) {
        const auto* uguid = record.if_contains("uguid");
        const auto* pguid = record.if_contains("pguid");
        // Fields are looked up with if_contains because a record need not have them all. A record
        // with a deleted_at that is not null counts as taken back; one with null there, or without
        // the field, is still a grant.
        const auto* deleted = record.if_contains("deleted_at");
        if (uguid && uguid->is_string() && uguid->as_string() == user && pguid && pguid->is_string()
            && pguid->as_string() == wanted && !(deleted && !deleted->is_null()))
            return true;
    }
    return false;
}

} // namespace

void TestSettingsScreens::accessRulesOnTheUserEditor_data()
{
    QTest::addColumn<QStringList>("editor");
    QTest::addColumn<bool>("technician");
    QTest::addColumn<QStringList>("target");
    // The change is written as a kind and a permission with a colon between them, such as
    // "grant:Manager Actions" or "revoke:Allow Sale". "pin" and "reset" stand alone, and
    // "grant+pin" does both in one save.
    QTest::addColumn<QString>("change");
    QTest::addColumn<bool>("allowed");
    const QString sale = QStringLiteral("Allow Sale");
    const QStringList users {kAllowUsers};
    // The lists describe who is acting. Someone without "Require Manager PIN" counts as free of it
    // and may do what a manager's PIN would let through; someone with it may not. Holding that
    // right therefore makes a user weaker, which is why a pair of rows can differ in it alone and
    // have opposite results.
    const QStringList manager {kAllowUsers, kManager};
    // Under the manager's PIN: no stronger than a manager, whatever else they hold.
    const QStringList gated {kAllowUsers, kGate};
    const QStringList owner {kAllowUsers, sale};
    const QStringList cashier {sale, kGate};
    QTest::newRow("hands on a right held") << manager << false << QStringList() << "grant:" + kManager << true;
    // The same grant is refused here and allowed in the row after it. The two editors differ only
    // in "Require Manager PIN", which the first one holds.
    QTest::newRow("hands on a right not held") << gated << false << QStringList() << "grant:" + kManager << false;
    // Free of the manager's PIN, they do unasked what a manager's PIN lets through.
    QTest::newRow("free of the PIN, makes a manager") << users << false << QStringList() << "grant:" + kManager << true;
    QTest::newRow("anyone puts a cashier under the PIN")
        << gated << false << QStringList {} << "grant:" + kGate << true;
    // Being free of the PIN helps with the manager's right only. Any other right has to be held
    // before it can be handed on.
    QTest::newRow("hands on another right not held") << users << false << QStringList() << "grant:" + sale << false;
    QTest::newRow("technician hands on anything")
        << QStringList() << true << QStringList() << "grant:" + kManager << true;
    // A user holding a right the editor lacks is not theirs to change.
    QTest::newRow("takes away a right not held") << users << false << QStringList {sale} << "revoke:" + sale << false;
    QTest::newRow("PIN of a weaker user") << users << false << QStringList {} << QStringLiteral("pin") << true;
    QTest::newRow("PIN of a manager, not one")
        << gated << false << QStringList {kManager} << QStringLiteral("pin") << false;
    // The owner holds "Allow Sale" and is not under the PIN, so neither of the target's two rights
    // puts the target above them, although the owner holds no "Manager Actions".
    QTest::newRow("PIN of a manager, by the owner")
        << owner << false << QStringList {kManager, sale} << QStringLiteral("pin") << true;
    // The owner does unasked what the cashier must fetch a manager for: the cashier is theirs.
    QTest::newRow("PIN of a cashier under the PIN, by the owner")
        << owner << false << cashier << QStringLiteral("pin") << true;
    // The editor holds all that the target holds and still may not touch them, because the editor
    // is under the PIN and the target is not.
    QTest::newRow("PIN of a cashier free of the PIN, by one under it")
        << QStringList {kAllowUsers, sale, kGate} << false << QStringList {sale} << QStringLiteral("pin") << false;
    // Taking away "Require Manager PIN" makes the cashier stronger, so it needs an editor who is
    // free of it.
    QTest::newRow("owner frees a cashier of the PIN") << owner << false << cashier << "revoke:" + kGate << true;
    QTest::newRow("PIN of a manager, as one")
        << manager << false << QStringList {kManager} << QStringLiteral("pin") << true;
    QTest::newRow("PIN of a manager, technician")
        << QStringList() << true << QStringList {kManager} << QStringLiteral("pin") << true;
    QTest::newRow("reset of a stronger user")
        << users << false << QStringList {sale} << QStringLiteral("reset") << false;
    QTest::newRow("reset of an equal user")
        << users << false << QStringList {kAllowUsers} << QStringLiteral("reset") << true;
    // The way round: make a user a manager, then choose their PIN.
    QTest::newRow("grant then PIN, not a manager")
        << gated << false << QStringList() << "grant+pin:" + kManager << false;
}

void TestSettingsScreens::accessRulesOnTheUserEditor()
{
    QFETCH(QStringList, editor);
    QFETCH(bool, technician);
    QFETCH(QStringList, target);
    QFETCH(QString, change);
    QFETCH(bool, allowed);
    SettingsFixture f(editor);
    if (technician) {
        // The fixture has no setting for a technician, so the flag is put on the stored user and
        // saved before the editor is built.
        f.signedIn()->technician = true;
        f.signedIn()->save();
    }
    auto user = f.addUser(kTarget, QStringLiteral("Tia"), QStringLiteral("tia@cafe.test"));
    for (const QString& name : target)
        f.grant(kTarget, name);
    bool closed = false;
    auto* screen = new UserEditorScreen(user, {}, [&] { closed = true; });
    Window w(screen);
    // The target's grants are loaded while the editor opens. Acting before that would test the
    // rules against a user who seems to hold nothing.
    QTRY_VERIFY(screen->isSaveEnabled());
    // "grant:Manager Actions" is split into "grant" and the permission's name; "pin" has no second
    // part, so its name is empty.
    const QString kind = change.section(QLatin1Char(':'), 0, 0);
    const QString name = change.section(QLatin1Char(':'), 1);
    if (kind == QStringLiteral("reset")) {
        auto* reset = screen->findChild<QAbstractButton*>(QStringLiteral("resetPasswordButton"));
        QCOMPARE(reset->isEnabled(), allowed);
        // On a disabled button the click does nothing, so the action behind it is called as well.
        // A refusal therefore has to hold in the action and not only in the button.
        reset->click();
        screen->sendResetEmail();
        QTRY_VERIFY(!screen->isBusy());
        QTest::qWait(50);
        QCOMPARE(f.requests(QStringLiteral("/reset_password_email"), "POST").isEmpty(), !allowed);
        return;
    }
    if (kind.startsWith(QStringLiteral("grant")) || kind == QStringLiteral("revoke")) {
        // The row must be there even when the right may not be changed: it is shown disabled and
        // not left out.
        QCheckBox* box = screen->permissions()->row(name);
        QVERIFY(box);
        const bool held = kind != QStringLiteral("revoke");
        if (box->isEnabled())
            box->click();
        // The same change asked for past the box.
        screen->permissions()->setHeld(name, held);
    }
    const bool withPin = kind.endsWith(QStringLiteral("pin"));
    if (withPin) {
        // In the combined case the target holds nothing yet, so their PIN field is open; what must
        // fail there is the grant that would make them a manager.
        QCOMPARE(screen->pinField()->isEnabled(), allowed || kind == QStringLiteral("grant+pin"));
        // Typed whatever the field allows, as a field filled past its state would be.
        screen->pinField()->setText(QStringLiteral("7777"));
    }
    screen->save();
    // The refused cases end in two ways. A PIN or a revoke for a user who is stronger is refused
    // as a whole, and the editor stays open. A grant that was not taken has left the form as it
    // was, so the save finds nothing wrong and closes.
    if ((kind == QStringLiteral("pin") || kind == QStringLiteral("revoke")) && !allowed) {
        QTRY_VERIFY_WITH_TIMEOUT(!screen->isSaving(), 10000);
        QTest::qWait(100);
        QVERIFY(!closed);
    } else {
        QTRY_VERIFY(closed);
    }
    // The till and the backend are asked separately, so a grant refused on screen but sent all the
    // same would be found.
    if (kind == QStringLiteral("grant") || kind == QStringLiteral("grant+pin")) {
        QCOMPARE(f.grantsOf(kTarget).contains(name), allowed);
        QCOMPARE(backendGot(f, kTarget, name), allowed);
    }
    // A revoke is checked by what the backend holds now. The list of POSTs would be no use here,
    // since the grant was put there by the fixture and not sent.
    if (kind == QStringLiteral("revoke")) {
        QCOMPARE(!f.grantsOf(kTarget).contains(name), allowed);
        QCOMPARE(!backendHolds(f, kTarget, name), allowed);
    }
    // The PIN has to be missing from the request and from the stored user alike. All PATCHes are
    // looked through, because one save may send more than one.
    if (kind == QStringLiteral("pin")) {
        bool pinSent = false;
        for (const auto& request : f.requests(QStringLiteral("/users"), "PATCH"))
            pinSent = pinSent || formOf(request.form, QStringLiteral("login_pin")) == QStringLiteral("7777");
        QCOMPARE(pinSent, allowed);
        QCOMPARE(storedUser(f, kTarget)->pin.plain() == std::optional<QString>(QStringLiteral("7777")), allowed);
    }
    // A manager PIN gate takes a PIN only of a user made a manager by a manager.
    if (withPin)
        QCOMPARE(validateManagerPIN({}, QStringLiteral("7777")), allowed && f.grantsOf(kTarget).contains(kManager));
}

void TestSettingsScreens::usersTableOfRightsAndActions_data()
{
    QTest::addColumn<QStringList>("acting");
    QTest::addColumn<bool>("technician");
    QTest::addColumn<QStringList>("target");
    // Another live user holds "Allow Users" besides the target (and the acting user).
    QTest::addColumn<bool>("otherHolder");
    // The action is written like the change in the table above, with "edit", "delete" and
    // "deactivate" standing alone and "revoke:" followed by the right.
    QTest::addColumn<QString>("action");
    QTest::addColumn<bool>("allowed");
    const QString sale = QStringLiteral("Allow Sale");
    const QStringList users {kAllowUsers};
    const QStringList manager {kAllowUsers, kManager};
    const QStringList owner {kAllowUsers, kManager, sale};
    // Under the manager's PIN: weaker than a manager.
    const QStringList gated {kAllowUsers, kGate};
    // The company's owner as the demo has them: every right, free of the manager's PIN, no manager.
    const QStringList companyOwner {kAllowUsers, sale};
    const QStringList cashier {sale, kGate};
    // The first rows set the measure: a weaker or an equal user may be edited, have rights taken
    // away, be deactivated and be deleted; a stronger one none of these.
    QTest::newRow("weaker, edit") << users << false << QStringList() << false << "edit" << true;
    QTest::newRow("weaker, delete") << users << false << QStringList() << false << "delete" << true;
    QTest::newRow("equal, revoke") << QStringList {kAllowUsers, sale} << false << QStringList {sale} << false
                                   << "revoke:" + sale << true;
    // No other holder is needed here, because the acting manager holds "Allow Users" too and keeps
    // it when the target is gone.
    QTest::newRow("equal, deactivate") << manager << false << manager << false << "deactivate" << true;
    QTest::newRow("equal, delete") << manager << false << manager << false << "delete" << true;
    // The acting user is under the PIN and the target is a manager, so the target is the stronger
    // one. The five rows try the ways in which the weaker could still harm them.
    QTest::newRow("stronger, edit") << gated << false << manager << false << "edit" << false;
    QTest::newRow("stronger, revoke its users right")
        << gated << false << manager << false << "revoke:" + kAllowUsers << false;
    QTest::newRow("stronger, revoke manager") << gated << false << manager << false << "revoke:" + kManager << false;
    QTest::newRow("stronger, deactivate") << gated << false << manager << false << "deactivate" << false;
    QTest::newRow("stronger, delete") << gated << false << manager << false << "delete" << false;
    // Being a manager is not enough: the target also holds "Allow Sale", which the acting manager
    // lacks.
    QTest::newRow("owner by a manager, delete") << manager << false << owner << false << "delete" << false;
    // The owner manages every user of the company: a cashier under the manager's PIN, a manager.
    QTest::newRow("owner, cashier, edit") << companyOwner << false << cashier << false << "edit" << true;
    // The owner holds "Allow Sale" and the cashier does too, so it can be taken away. The
    // cashier's "Require Manager PIN" does not make them stronger.
    QTest::newRow("owner, cashier, revoke") << companyOwner << false << cashier << false << "revoke:" + sale << true;
    QTest::newRow("owner, cashier, deactivate") << companyOwner << false << cashier << false << "deactivate" << true;
    QTest::newRow("owner, cashier, delete") << companyOwner << false << cashier << false << "delete" << true;
    QTest::newRow("owner, manager, edit")
        << companyOwner << false << QStringList {kManager, sale} << false << "edit" << true;
    QTest::newRow("owner, manager, revoke manager")
        << companyOwner << false << QStringList {kManager, sale} << false << "revoke:" + kManager << true;
    QTest::newRow("owner, manager, delete") << companyOwner << false << manager << false << "delete" << true;
    // One under the PIN touches nobody free of it.
    QTest::newRow("under the PIN, cashier free of it, edit")
        << QStringList {kAllowUsers, sale, kGate} << false << QStringList {sale} << false << "edit" << false;
    QTest::newRow("under the PIN, cashier under it, edit")
        << QStringList {kAllowUsers, sale, kGate} << false << cashier << false << "edit" << true;
    QTest::newRow("owner by a manager, revoke manager")
        << manager << false << owner << false << "revoke:" + kManager << false;
    // A support technician may touch anyone, but never leave the company without "Allow Users".
    QTest::newRow("technician, stronger, revoke") << QStringList() << true << owner << true << "revoke:" + sale << true;
    // The technician has no grants of their own, so with no other holder the target is the last
    // one with "Allow Users". An edit of the name leaves that right alone and is allowed; taking
    // the right away, deactivating or deleting the user is not.
    QTest::newRow("technician, last holder, edit") << QStringList() << true << users << false << "edit" << true;
    QTest::newRow("technician, last holder, revoke")
        << QStringList() << true << users << false << "revoke:" + kAllowUsers << false;
    QTest::newRow("technician, last holder, deactivate")
        << QStringList() << true << users << false << "deactivate" << false;
    QTest::newRow("technician, last holder, delete") << QStringList() << true << users << false << "delete" << false;
    // With a second live holder the company keeps someone who can manage users, and the same two
    // actions become possible.
    QTest::newRow("technician, one of two holders, revoke")
        << QStringList() << true << users << true << "revoke:" + kAllowUsers << true;
    QTest::newRow("technician, one of two holders, delete")
        << QStringList() << true << users << true << "delete" << true;
}

// Each (acting rights, target rights, action) done as a person does it on the user editor, against
// the stand-in: what is allowed reaches it, what is not changes nothing on the till or there.
void TestSettingsScreens::usersTableOfRightsAndActions()
{
    QFETCH(QStringList, acting);
    QFETCH(bool, technician);
    QFETCH(QStringList, target);
    QFETCH(bool, otherHolder);
    QFETCH(QString, action);
    QFETCH(bool, allowed);
    SettingsFixture f(acting);
    if (technician) {
        // Saved so that the editor and the services, which read the stored user, see the flag as
        // well.
        f.signedIn()->technician = true;
        f.signedIn()->save();
    }
    auto user = f.addUser(kTarget, QStringLiteral("Tia"), QStringLiteral("tia@cafe.test"));
    for (const QString& name : target)
        f.grant(kTarget, name);
    if (otherHolder) {
        f.addUser(QStringLiteral("u-second"), QStringLiteral("Sam"), QStringLiteral("sam@cafe.test"));
        f.grant(QStringLiteral("u-second"), kAllowUsers);
    }
    // Taken before the editor opens, to show at the end that a refused action left the rights as
    // they were.
    const QStringList grantsBefore = f.grantsOf(kTarget);
    bool closed = false;
    auto* screen = new UserEditorScreen(user, {}, [&] { closed = true; });
    Window w(screen);
    QTRY_VERIFY(screen->isSaveEnabled());
    // Cleared once the editor is ready, so that what it fetched while opening is not counted with
    // what the action sends. The checks for an empty list below depend on this.
    f.backend().clearRequests();

    const QString kind = action.section(QLatin1Char(':'), 0, 0);
    const QString right = action.section(QLatin1Char(':'), 1);
    if (kind == QStringLiteral("delete")) {
        // Offered only where it is allowed; where it is, the question's "Delete" deletes.
        QCOMPARE(screen->offeredActions().contains(QStringLiteral("Delete")), allowed);
        if (allowed) {
            QVERIFY(person::press(w.window.findChild<QAbstractButton*>(QStringLiteral("deleteButton"))));
            QTRY_VERIFY(person::press(&w.window, QStringLiteral("Delete")));
            QTRY_VERIFY(closed);
        } else {
            // Asked for past the screen, the service refuses too.
            QVERIFY(!awaitTask(service<UserBloc>().deleteUser(user)));
        }
    } else {
        // The text is typed at the end of the field, so "Smith" becomes "Smithson", which is the
        // name looked for below.
        if (kind == QStringLiteral("edit"))
            QVERIFY(
                person::typeInto(screen->findChild<QWidget*>(QStringLiteral("lastNameField")), QStringLiteral("son")));
        if (kind == QStringLiteral("revoke")) {
            QCheckBox* box = screen->permissions()->row(right);
            QVERIFY(box);
            // In the refused cases the box is shown but cannot be clicked. The same change is then
            // asked for directly, and has to be refused there too.
            QCOMPARE(box->isEnabled(), allowed);
            if (allowed)
                QVERIFY(person::click(box));
            // The same change asked for past the box.
            screen->permissions()->setHeld(right, false);
        }
        if (kind == QStringLiteral("deactivate"))
            QVERIFY(person::click(screen->findChild<QWidget*>(QStringLiteral("statusSwitch"))));
        // The focus leaves the field before the button is pressed, as it would with a keyboard, so
        // that anything a field does when left has been done.
        QVERIFY(person::leaveByTab());
        QVERIFY(person::press(&w.window, QStringLiteral("Update")));
        if (allowed) {
            QTRY_VERIFY(closed);
        } else {
            // The save may ask the backend before it refuses, and a busy machine can be slow, so
            // it gets ten seconds to finish. A wrong close after that has 100 ms to show.
            QTRY_VERIFY_WITH_TIMEOUT(!screen->isSaving(), 10000);
            QTest::qWait(100);
            // Refused as a whole where the user is not the editor's to change; a revoke the boxes
            // would not take leaves nothing to change, and the save of nothing may close.
            if (!technician)
                QVERIFY(!closed);
        }
    }

    const auto stored = storedUser(f, kTarget);
    QVERIFY(stored);
    QList<QByteArray> sentVerbs;
    // Only requests that name the target are kept, since the acting user may be written as well
    // and would blur the result.
    for (const auto& request : f.backend().requestsTo(QStringLiteral("/users"))) {
        if (formOf(request.form, QStringLiteral("guid")) == kTarget)
            sentVerbs << request.request.method;
    }
    if (kind == QStringLiteral("edit")) {
        // An allowed edit reaches both sides and a refused one neither, so the same flag is
        // compared with the stored name and with the request.
        QCOMPARE(stored->sname.value_or(QString()) == QStringLiteral("Smithson"), allowed);
        QCOMPARE(sentVerbs.contains("PATCH"), allowed);
    } else if (kind == QStringLiteral("revoke")) {
        QCOMPARE(!f.grantsOf(kTarget).contains(right), allowed);
        // The save writes the user's rights again, one after the other: on a busy machine the
        // last of them may still be on its way when the editor has closed.
        QTRY_COMPARE(!backendHolds(f, kTarget, right), allowed);
    } else if (kind == QStringLiteral("deactivate")) {
        // Deactivating is a change of the user and travels as a PATCH; the user stays in the box.
        // Only a delete sets deletedAt and sends a DELETE.
        QCOMPARE(!stored->live.value_or(true), allowed);
        QCOMPARE(sentVerbs.contains("PATCH"), allowed);
    } else {
        QCOMPARE(stored->deletedAt.isValid(), allowed);
        QCOMPARE(sentVerbs.contains("DELETE"), allowed);
    }
    if (!allowed) {
        // A refusal has to leave the whole user alone and not just the field that was aimed at:
        // the same rights, still live and not deleted.
        QCOMPARE(f.grantsOf(kTarget), grantsBefore);
        QVERIFY(stored->live.value_or(true) && !stored->deletedAt.isValid());
        // A technician's save of nothing still writes the user as it is; nothing else goes.
        QVERIFY(technician ? !sentVerbs.contains("DELETE") : sentVerbs.isEmpty());
        if (!technician)
            QVERIFY(f.requests(QStringLiteral("/userpermissions"), "DELETE").isEmpty());
    }
}

void TestSettingsScreens::wizardHandsOnOnlyHeldRights()
{
    // The signed-in user is under the manager's PIN here, which is what makes the manager's right
    // one they cannot hand on.
    SettingsFixture f({kAllowUsers, QStringLiteral("Allow Sale"), kGate});
    auto user = f.addUser(kTarget, QStringLiteral("Tia"), QStringLiteral("tia@cafe.test"));
    {
        PermissionGrants grants(user, PermissionGrants::Mode::wizard);
        // In the wizard a right that cannot be given is not offered at all, and set() refuses it
        // as well for callers that do not ask first.
        QVERIFY(!grants.isOffered(kManager));
        QVERIFY(!grants.set(kManager, true));
        QVERIFY(grants.set(QStringLiteral("Allow Sale"), true));
        // The role contains a manager's right and a sale right. The first is dropped and the
        // second kept, so a role is cut down to what may be given and not refused as a whole.
        grants.applyTemplate(
            {SettingsFixture::permissionGuid(kManager), SettingsFixture::permissionGuid(QStringLiteral("Allow Sale"))});
        QVERIFY(!grants.holds(kManager));
        QVERIFY(grants.holds(QStringLiteral("Allow Sale")));
        // Who needs a manager's PIN makes only users who need one too, and frees nobody of it.
        QVERIFY(grants.holds(kGate));
        // "Require Manager PIN" was neither set nor part of the role, and is held all the same.
        // Had it been left out, the new user would be freer than the one who made them.
        QVERIFY(!grants.set(kGate, false));
    }
    // The flag is stored before the new PermissionGrants is made. The first one ended with its
    // block, so no state is carried over from the refusals above.
    f.signedIn()->technician = true;
    f.signedIn()->save();
    PermissionGrants grants(user, PermissionGrants::Mode::wizard);
    QVERIFY(grants.isOffered(kManager));
    QVERIFY(grants.set(kManager, true));
}

void TestSettingsScreens::accountAndOwnRoutesFollowTheHubRules()
{
    SettingsFixture f;
    RootStack& root = f.app().root();
    root.pushNamedAndRemoveAll(QStringLiteral("/home"));
    // Refused by the hub's rules: customers and the shop's payment methods.
    for (const QString& route : {QStringLiteral("/settings/customers"), QStringLiteral("/settings/payment-methods")}) {
        // The route leads to a page that says it is blocked and not to nothing, so the stack has
        // grown by one and pop() brings the main screen back for the next round.
        root.pushNamed(route);
        QCOMPARE(root.topScreen()->objectName(), QStringLiteral("sectionBlocked"));
        // Its menu button goes back.
        auto* menu = root.topScreen()->findChild<QWidget*>(QStringLiteral("menuIcon"));
        QVERIFY(menu);
        root.pop();
    }
    // The hardware page opens with no rights at all, which shows that the routes follow the rule
    // of their own section and are not all closed.
    root.pushNamed(QStringLiteral("/settings/hardware"));
    QVERIFY(root.topScreen()->objectName() != QStringLiteral("sectionBlocked"));
    root.pop();
    f.grant(kSettingsUser, QStringLiteral("Allow Customers"));
    // The same route as before opens after the grant, so the right is looked up when the route is
    // pushed and not once at the start.
    root.pushNamed(QStringLiteral("/settings/customers"));
    QVERIFY(root.topScreen()->objectName() != QStringLiteral("sectionBlocked"));
    root.pop();
    // The account section is the general settings' right, in the hub and at its Save.
    auto* hub = new SettingsScreen(SettingsSectionIndex::account);
    Window w(hub);
    QCOMPARE(hub->content()->objectName(), QStringLiteral("sectionBlocked"));
    // The screen is built directly, outside the hub, so the blocked page does not protect it and
    // its own Save has to ask for the right.
    auto* account = new AccountSettingsScreen({});
    Window w2(account);
    auto* name = account->findChild<QLineEdit*>(QStringLiteral("companyNameField"));
    QVERIFY(name);
    QVERIFY(person::typeInto(name, QStringLiteral("Taken Over Ltd")));
    // Save is shown as soon as the text has changed, even without the right. The refusal comes
    // when it is used, as a toast.
    QVERIFY(account->isSaveShown());
    account->save();
    QTRY_VERIFY_WITH_TIMEOUT(
        toastsOver(&w2.window).join(QLatin1Char('\n')).contains(QStringLiteral("Not Allowed|")), 10000);
    QTest::qWait(100);
    QVERIFY(f.requests(QStringLiteral("/companies"), "PATCH").isEmpty());
    f.grant(kSettingsUser, kAllowGeneral);
    // The blocked page gives way by itself once the grant is stored; the hub is not built again.
    QTRY_VERIFY(hub->content()->objectName() != QStringLiteral("sectionBlocked"));
    // The account screen is the one that was refused before, with the typed name still in it. This
    // time it sends, so the right is asked at each Save and not remembered.
    account->save();
    QTRY_COMPARE(f.requests(QStringLiteral("/companies"), "PATCH").size(), 1);
}

void TestSettingsScreens::openEditorSurvivesAConnectionBlip()
{
    SettingsFixture f({kAllowUsers, QStringLiteral("Allow Locations")});
    auto other = f.addUser(kTarget, QStringLiteral("Tia"), QStringLiteral("tia@cafe.test"));
    auto* hub = new SettingsScreen(SettingsSectionIndex::users);
    Window w(hub);
    // The editor is opened through the hub, because it is the hub that swaps pages when the
    // connection or the rights change.
    hub->openEditor(SettingsSectionIndex::users, other);
    QTRY_VERIFY(qobject_cast<UserEditorScreen*>(hub->content()));
    auto* editor = qobject_cast<UserEditorScreen*>(hub->content());
    QTRY_VERIFY(editor->isSaveEnabled());
    editor->lastNameField()->setText(QStringLiteral("Typed"));
    // Writes the state into the stored configuration and sends the service's signal by hand,
    // because a change to the record alone is not what the hub listens to for this.
    const auto setOnline = [&](bool online) {
        auto config = f.box("localConfigBox")->valuesAs<VLocalConfig>().front();
        config->isOnline = online;
        config->save();
        emit service<LocalConfigBloc>().changed();
    };
    setOnline(false);
    QTest::qWait(50);
    // The pointer is compared and not only the type of page: a rebuilt editor would look the same
    // but would have lost the typed name.
    QCOMPARE(hub->content(), static_cast<QWidget*>(editor));
    QCOMPARE(editor->lastNameField()->text(), QStringLiteral("Typed"));
    setOnline(true);
    QTest::qWait(50);
    QCOMPARE(hub->content(), static_cast<QWidget*>(editor));
    // The right is asked again at Save: withdrawn while offline, the Save is refused.
    setOnline(false);
    f.revoke(kSettingsUser, kAllowUsers);
    // The revoke changes the box, and the signal makes the hub look at the rights again now. Even
    // then the open editor stays, so that what was typed is not lost.
    emit service<UserPermissionBloc>().changed();
    QTest::qWait(50);
    QCOMPARE(hub->content(), static_cast<QWidget*>(editor));
    editor->save();
    QTest::qWait(100);
    QVERIFY(f.requests(QStringLiteral("/users"), "PATCH").isEmpty());
    // The name is neither sent nor stored. Keeping the editor on screen is harmless only because
    // the Save asks for the right itself.
    QCOMPARE(storedUser(f, kTarget)->sname, std::optional<QString>(QStringLiteral("Smith")));
    // A list is not an editor: offline, it gives way to the blocked page.
    setOnline(false);
    hub->selectSection(SettingsSectionIndex::locations);
    QCOMPARE(hub->content()->objectName(), QStringLiteral("sectionBlocked"));
    setOnline(true);
    QTRY_VERIFY(hub->content()->objectName() != QStringLiteral("sectionBlocked"));
    auto site = std::make_shared<Site>(SiteFields {.guid = "s-blip", .cguid = kSettingsCompany, .live = 1});
    // The same holds for a location that has never been saved. Losing this page would lose the
    // whole record, since nothing of it is in the box yet.
    hub->openEditor(SettingsSectionIndex::locations, site);
    QTRY_VERIFY(qobject_cast<LocationEditorScreen*>(hub->content()));
    auto* location = qobject_cast<LocationEditorScreen*>(hub->content());
    location->field(LocationEditorScreen::name)->setText(QStringLiteral("Harbour"));
    setOnline(false);
    QTest::qWait(50);
    QCOMPARE(hub->content(), static_cast<QWidget*>(location));
    QCOMPARE(location->field(LocationEditorScreen::name)->text(), QStringLiteral("Harbour"));
}

void TestSettingsScreens::userAndLocationEditsReachTheBackendThroughARestart()
{
    SettingsFixture f({kAllowUsers, kManager, QStringLiteral("Allow Locations"), QStringLiteral("Allow Sale")});
    auto manager = f.addUser(kTarget, QStringLiteral("Tia"), QStringLiteral("tia@cafe.test"));
    // The target gets both rights on the till and at the backend. The test later takes the
    // manager's right away, so the two sides will differ until the upload.
    f.grant(kTarget, kManager);
    f.grant(kTarget, QStringLiteral("Allow Sale"));
    auto branch = std::make_shared<Site>(SiteFields {.guid = "s-branch",
        .cguid = kSettingsCompany,
        .name = "Branch",
        .live = 1,
        .address1 = "1 Old Rd",
        .createdAt = QDateTime(QDate(2024, 2, 2), QTime(9, 0))});
    f.box("siteBox")->add(branch);
    f.backend().addRecord(QStringLiteral("/sites"),
        {{"guid", "s-branch"}, {"cguid", kSettingsCompany}, {"name", "Branch"}, {"address1", "1 Old Rd"}, {"live", 1}});
    auto greeting = std::make_shared<ReceiptLine>();
    awaitTask(service<ReceiptLineBloc>().createReceiptLine(greeting, 1));
    service<ReceiptLineBloc>().setContent(greeting, QStringLiteral("Welcome"), 1);
    // The line is sent before the connection goes, so the backend knows it and its later removal
    // is something that must be passed on. A line never sent could simply be dropped.
    QCOMPARE(awaitTask(service<ReceiptLineBloc>().insertReceiptLineConveyan(greeting)), ReceiptLineSend::sent);
    {
        bool closed = false;
        auto* editor = new UserEditorScreen(manager, {}, [&] { closed = true; });
        Window w(editor);
        QTRY_VERIFY(editor->isSaveEnabled());
        // From here until after the restart no connection is accepted, so the four changes below
        // exist only on the till.
        f.backend().setRefusingConnections(true);
        editor->permissions()->row(kManager)->click();
        QTest::keyClicks(editor->pinField(), "5151");
        editor->save();
        QTRY_VERIFY(!editor->isBusy());
        // The changes are stored on the till, but the editor stays open because the backend has
        // not taken them.
        QVERIFY(!closed);
    }
    {
        auto* editor = new LocationEditorScreen(branch, {}, {});
        Window w(editor);
        editor->field(LocationEditorScreen::name)->setText(QStringLiteral("Branch Renamed"));
        // Only empty fields are filled, so the old street stays and the new name is the one real
        // change. The form needs its fields filled before it saves.
        for (auto field : {LocationEditorScreen::street1, LocationEditorScreen::street2, LocationEditorScreen::city,
                 LocationEditorScreen::states, LocationEditorScreen::zip, LocationEditorScreen::country}) {
            if (editor->field(field)->text().isEmpty())
                editor->field(field)->setText(QStringLiteral("x"));
        }
        editor->save();
        QTRY_VERIFY(!editor->isSaving());
    }
    {
        // A site that the backend has never heard of. It has to go up as a new one after the
        // restart, while the branch goes up as a change.
        auto fresh = std::make_shared<Site>(SiteFields {.guid = "s-fresh", .cguid = kSettingsCompany, .live = 1});
        auto* editor = new LocationEditorScreen(fresh, {}, {});
        Window w(editor);
        using F = LocationEditorScreen::Field;
        for (auto field : {F::name, F::street1, F::street2, F::city, F::states, F::zip, F::country})
            editor->field(field)->setText(QStringLiteral("Harbour"));
        editor->save();
        QTRY_VERIFY(!editor->isSaving());
    }
    {
        auto* lines = new ManageLinesScreen(QStringLiteral("Top"));
        Window w(lines);
        lines->removeLine(0);
        // The removal is sent when it is made. The wait lets that attempt fail before the store is
        // closed.
        QTest::qWait(100);
    }
    greeting.reset();
    // The till starts again; the backend answers once more.
    f.restart();
    f.backend().setRefusingConnections(false);
    // Downloads everything that touches the four changes: the users, the sites, the target's
    // rights, the managers and the receipt lines. It runs once before the upload and once after
    // it.
    const auto pullAll = [&] {
        DetachedScreenContext context;
        RetrievalUtility retrieval;
        awaitTask(retrieval.fetchData(QStringLiteral("user"), context));
        awaitTask(retrieval.fetchData(QStringLiteral("site"), context));
        awaitTask(retrieval.fetchUpsertUserPermissions(context, kTarget));
        awaitTask(retrieval.fetchUpsertManagerActions(context));
        awaitTask(retrieval.fetchUpsert(QStringLiteral("fetchUpsertReceiptLine"), context));
    };
    // Checks on the till that the manager's right is gone, the new PIN is stored, the branch has
    // its new name, the fresh site exists and the greeting is no longer printed. A failed check
    // ends only the lambda, but the test is marked as failed.
    const auto checkLocal = [&] {
        QCOMPARE(f.grantsOf(kTarget), QStringList {QStringLiteral("Allow Sale")});
        QCOMPARE(storedUser(f, kTarget)->pin.plain(), std::optional<QString>(QStringLiteral("5151")));
        bool renamed = false;
        bool fresh = false;
        for (const auto& site : f.box("siteBox")->valuesAs<Site>()) {
            renamed = renamed || site->name == QStringLiteral("Branch Renamed");
            fresh = fresh || site->guid == QStringLiteral("s-fresh");
        }
        QVERIFY(renamed);
        QVERIFY(fresh);
        QVERIFY(receiptLineContents(f.box("receiptLineBox"), 1, kSettingsSite).isEmpty());
    };
    // A download before the upload pass undoes nothing.
    pullAll();
    checkLocal();
    awaitTask(runUploadPass(std::make_shared<DetachedScreenContext>()));
    // The stand-in holds every change.
    QStringList backendGrants;
    // The records are read without looking at deleted_at, so the manager's grant must have left
    // the list entirely and only "Allow Sale" may remain for this user.
    for (const auto& record : f.backend().records(QStringLiteral("/userpermissions"))) {
        if (record.at("uguid") == boost::json::value(kTarget.toStdString()))
            backendGrants << QString::fromUtf8(record.at("pguid").as_string().c_str());
    }
    QCOMPARE(backendGrants, QStringList {SettingsFixture::permissionGuid(QStringLiteral("Allow Sale"))});
    bool pinSent = false;
    for (const auto& request : f.requests(QStringLiteral("/users"), "PATCH"))
        pinSent = pinSent || formOf(request.form, QStringLiteral("login_pin")) == QStringLiteral("5151");
    QVERIFY(pinSent);
    QString backendName;
    bool freshOnBackend = false;
    // One walk over the sites answers both questions: whether the branch was renamed and whether
    // the fresh site has arrived.
    for (const auto& record : f.backend().records(QStringLiteral("/sites"))) {
        if (record.at("guid") == boost::json::value("s-branch"))
            backendName = QString::fromUtf8(record.at("name").as_string().c_str());
        freshOnBackend = freshOnBackend || record.at("guid") == boost::json::value("s-fresh");
    }
    QCOMPARE(backendName, QStringLiteral("Branch Renamed"));
    // The test made only one receipt line, so the first record is the greeting. It is still there,
    // marked as deleted.
    QVERIFY(!f.backend().records(QStringLiteral("/receiptlines")).front().at("deleted_at").is_null());
    QVERIFY(freshOnBackend);
    // The POST of a new site leaves created_at out, for a first try as well as for a repeated one.
    for (const auto& request : f.requests(QStringLiteral("/sites"), "POST"))
        QCOMPARE(formOf(request.form, QStringLiteral("created_at")), QStringLiteral("<absent>"));
    // Nothing is left to send, and a download afterwards keeps it all.
    QVERIFY(service<UserPermissionBloc>().usersWithPendingPermissions().isEmpty());
    QVERIFY(storedUser(f, kTarget)->isSynced);
    pullAll();
    checkLocal();
}

void TestSettingsScreens::updatesListUnsentRecordsAndDiscardNeedsTheSettingsRight()
{
    SettingsFixture f;
    // The upload pass does nothing here, so the two unsent records stay unsent and the counts
    // below do not change by themselves.
    setUploadPass([](std::shared_ptr<ScreenContext>) -> QCoro::Task<void> { co_return; });
    auto pending = f.addUser(QStringLiteral("u-pending"), QStringLiteral("Pat"), QStringLiteral("pat@cafe.test"));
    pending->isSynced = false;
    pending->save();
    // Put into the box without any mark of having been sent, the product counts as one the backend
    // has never had.
    auto refused = std::make_shared<Product>(ProductFields {.guid = "p-refused", .name = "Refused Tea", .live = "1"});
    f.box("productBox")->add(refused);
    auto* screen = new UpdateManageScreen({});
    Window w(screen);
    QCOMPARE(UpdateManageScreen::unsentCount(), 2);
    QStringList shown;
    for (auto* text : screen->findChildren<QLabel*>(QStringLiteral("unsentText")))
        shown << text->text();
    shown.sort();
    // The rows read as the kind of record, a colon and its name. They are sorted because the order
    // of the list is not what is being checked.
    QCOMPARE(shown, (QStringList {QStringLiteral("Product: Refused Tea"), QStringLiteral("User: Pat Smith")}));
    // Without the settings rights there is no way to give them up.
    QVERIFY(screen->findChildren<QAbstractButton*>(QStringLiteral("discardButton")).isEmpty());
    f.grant(kSettingsUser, kAllowGeneral);
    screen->refreshUnsent();
    // A product the backend never had is never given up here: only the user's change can be.
    QCOMPARE(screen->findChildren<QAbstractButton*>(QStringLiteral("discardButton")).size(), 1);
    // Each discard asks the kit's question, answered by a click on "Cancel" or "Discard".
    QStringList asked;
    // Finds the row by the start of its text, answers the question it opens and notes title and
    // first line for the checks below. It returns after that row, and reaches the failure at the
    // end only if no row matched.
    const auto discardRow = [&](const QString& startsWith, bool answer) {
        for (auto* row : screen->findChildren<QWidget*>(QStringLiteral("unsentRow"))) {
            if (row->findChild<QLabel*>(QStringLiteral("unsentText"))->text().startsWith(startsWith)) {
                auto* discard = row->findChild<QAbstractButton*>(QStringLiteral("discardButton"));
                QVERIFY(discard);
                QTest::mouseClick(discard, Qt::LeftButton);
                VQuestionDialog* question = VQuestionDialog::topOf(screen);
                QVERIFY(question);
                asked << question->title() + QLatin1Char('|') + question->lines().value(0);
                QCOMPARE(question->yesButton()->labelText(), QStringLiteral("Discard"));
                QTest::mouseClick(answer ? question->yesButton() : question->noButton(), Qt::LeftButton);
                QTRY_VERIFY(!VQuestionDialog::topOf(screen));
                // The answer is dealt with after the dialog has gone, so there is a short wait
                // before the caller looks at the store.
                QTest::qWait(20);
                return;
            }
        }
        QFAIL("no such row");
    };
    for (auto* row : screen->findChildren<QWidget*>(QStringLiteral("unsentRow"))) {
        if (row->findChild<QLabel*>(QStringLiteral("unsentText"))->text().startsWith(QStringLiteral("Product")))
            QVERIFY(!row->findChild<QAbstractButton*>(QStringLiteral("discardButton")));
    }
    // Said no: nothing changes.
    discardRow(QStringLiteral("User"), false);
    QCOMPARE(asked.last(), QStringLiteral("Discard Unsent Record?|User: Pat Smith"));
    QVERIFY(!storedUser(f, QStringLiteral("u-pending"))->isSynced);
    discardRow(QStringLiteral("User"), true);
    // Discarding marks the user as synced without sending anything. The record itself stays in the
    // box; only the wish to send its change is dropped.
    QTRY_VERIFY(storedUser(f, QStringLiteral("u-pending"))->isSynced);
    QVERIFY(storedUser(f, QStringLiteral("u-pending"))->isInBox());
    QVERIFY(refused->isInBox());
    QCOMPARE(UpdateManageScreen::unsentCount(), 1);
    QVERIFY(!screen->findChild<QWidget*>(QStringLiteral("unsentPanel"))->isHidden());
    // Not a manager: the install waits for the product, with no question.
    auto install = startAsking(screen->confirm(QStringLiteral("Confirm Install"), {}));
    // The refusal is there without waiting and without a question. Installing with unsent records
    // is a choice that only a manager is given.
    QCOMPARE(install->answer, std::optional(false));
    QVERIFY(!VQuestionDialog::topOf(screen));
    QVERIFY(refused->isInBox());
    setUploadPass({});
}

namespace {

class FakeImagePicker : public ImageFilePicker
{
public:
    // An empty optional stands for a picker closed without a choice. The counter shows that it was
    // opened at all, which is otherwise not visible when nothing is picked.
    std::optional<PickedFile> picked;
    int asked = 0;
    QCoro::Task<std::optional<PickedFile>> pickImageFile(ImagePickRequest) override
    {
        ++asked;
        std::optional<PickedFile> answer = picked;
        co_return answer;
    }
};

} // namespace

// A shop's takings are never given up for an install: the update section says what is unsent,
// tries again, and lets a manager install with everything kept; the records go up later.
void TestSettingsScreens::installAnywayKeepsTheTakingsAndSendsThemLater()
{
    SettingsFixture f({kAllowGeneral, kManager});
    // A loaded machine answers a whole pass slowly: a write timed out would stay for the next one.
    setRequestTimeouts({std::chrono::milliseconds(3000), std::chrono::milliseconds(3000)});
    int passes = 0;
    int passesEnded = 0;
    // This pass does the real upload. It counts its start and its end separately, because a pass
    // that has begun may run for a while, and the checks need to know when it is over.
    setUploadPass([&](std::shared_ptr<ScreenContext> context) -> QCoro::Task<void> {
        ++passes;
        co_await CloudSyncUtility().syncAllData(*context);
        ++passesEnded;
    });
    // A sale never sent, and a sent one whose only unsent part is a later change.
    auto sale
        = std::make_shared<Basket>(BasketFields {.guid = "b-new", .sguid = kSettingsSite, .status = 3, .incl = 25.0});
    auto line = std::make_shared<BasketLine>(
        BasketLineFields {.guid = "l-new", .basketGuid = "b-new", .productGuid = "p-tea", .qty = 1.0, .sell = 25.0});
    auto paid = std::make_shared<Tender>(
        TenderFields {.guid = "t-new", .sguid = kSettingsSite, .basketGuid = "b-new", .amount = 25.0});
    auto changed
        = std::make_shared<Basket>(BasketFields {.guid = "b-old", .sguid = kSettingsSite, .status = 3, .incl = 10.0});
    // With a date and the uploaded mark but not the synced one, the sale is known to the backend
    // and has been changed since. Its line and its payment are marked as done, so the sale itself
    // is the only part left to send.
    changed->createdAt = QDateTime::currentDateTime();
    changed->isUploaded = true;
    auto oldLine = std::make_shared<BasketLine>(
        BasketLineFields {.guid = "l-old", .basketGuid = "b-old", .productGuid = "p-tea", .qty = 1.0, .sell = 10.0});
    oldLine->isUploaded = oldLine->isSynced = true;
    auto oldPaid = std::make_shared<Tender>(
        TenderFields {.guid = "t-old", .sguid = kSettingsSite, .basketGuid = "b-old", .amount = 10.0});
    oldPaid->isUploaded = oldPaid->isSynced = true;
    f.box("basketBox")->addAll({sale, changed});
    f.box("basketLineBox")->addAll({line, oldLine});
    f.box("tenderBox")->addAll({paid, oldPaid});
    // The backend has the sent sale as it was before its later change.
    f.backend().addRecord(QStringLiteral("/baskets"),
        {{"guid", "b-old"}, {"sguid", kSettingsSite}, {"status", 3}, {"incl", "9.00"},
            {"created_at", "2024-05-01 08:00:00"}});
    // Only the sales are refused, and with an answer that says to try later, so the pass runs to
    // its end while the takings stay unsent.
    f.backend().setFault(QStringLiteral("/baskets"), DevBackend::statusFault(503));

    auto* screen = new UpdateManageScreen({});
    Window w(screen);
    QVERIFY(!screen->findChild<QWidget*>(QStringLiteral("unsentPanel"))->isHidden());
    QStringList shown;
    // A row reads "Sale: ..." and only the part before the colon is kept, since the kind is what
    // matters here.
    for (auto* text : screen->findChildren<QLabel*>(QStringLiteral("unsentText")))
        shown << text->text().section(QLatin1Char(':'), 0, 0);
    QVERIFY2(shown.contains(QStringLiteral("Sale")) && shown.contains(QStringLiteral("Sale line"))
            && shown.contains(QStringLiteral("Payment")),
        qPrintable(shown.join(", ")));
    // Nothing of the takings can be given up, whoever looks.
    QVERIFY(screen->findChildren<QAbstractButton*>(QStringLiteral("discardButton")).isEmpty());

    // Tried again: the backend still refuses, and everything stays.
    QVERIFY(person::press(&w.window, QStringLiteral("Try Again")));
    QTRY_COMPARE(passes, 1);
    // The new sale would go as a POST and the changed one as a PATCH. Which of them comes first is
    // left open, so either shows that the pass has tried.
    QTRY_VERIFY(!f.requests(QStringLiteral("/baskets"), "POST").isEmpty()
        || !f.requests(QStringLiteral("/baskets"), "PATCH").isEmpty());
    // That try ends before the manager goes on (a whole pass: slow on a busy machine); a question
    // asked while it runs would join it rather than try again.
    QTRY_COMPARE_WITH_TIMEOUT(passesEnded, 1, 20000);
    // At least the sale, its line and its payment are still waiting. The number is a lower limit,
    // because the changed sale counts as well.
    QVERIFY(UpdateManageScreen::unsentCount() >= 3);

    // A manager installs anyway, told what stays; nothing leaves the till.
    auto install = startAsking(screen->confirm(QStringLiteral("Confirm Install"), {}));
    VQuestionDialog* question = nullptr;
    // The question comes only after some work of its own, so it is waited for. The assignment
    // inside the check keeps the pointer for the lines below.
    QTRY_VERIFY((question = VQuestionDialog::topOf(screen)));
    QCOMPARE(question->title(), QStringLiteral("Install Anyway?"));
    QVERIFY(question->lines().join(' ').contains(QStringLiteral("stay on this till")));
    QVERIFY(person::press(question->yesButton()));
    QTRY_COMPARE(install->answer, std::optional(true));
    QVERIFY(sale->isInBox() && line->isInBox() && paid->isInBox());
    QVERIFY(changed->isInBox() && oldLine->isInBox() && oldPaid->isInBox());
    // The answer lets the install go on but does not mark anything as sent, so the next pass will
    // still find the records.
    QVERIFY(!sale->isUploaded && !changed->isSynced);

    // The install question tried the upload again too, still refused (a whole pass: slow on a busy machine).
    QTRY_COMPARE_WITH_TIMEOUT(passesEnded, 2, 20000);
    // Back online, the records go up once each and the list empties. A 503 may have come from a
    // proxy after the backend stored the sale: it is asked again once its hold is over.
    f.backend().clearFaults();
    waitOutTheHolds();
    QVERIFY(person::press(&w.window, QStringLiteral("Try Again")));
    QTRY_COMPARE_WITH_TIMEOUT(passesEnded, 3, 20000);
    QTRY_VERIFY(screen->findChild<QWidget*>(QStringLiteral("unsentPanel"))->isHidden());
    QVERIFY(sale->isUploaded && changed->isSynced && line->isUploaded && paid->isUploaded);
    // The new sale was offered in several passes but is applied once. A repeated sale would count
    // the takings twice.
    QCOMPARE(f.backend().appliedCount(QStringLiteral("sale"), QStringLiteral("b-new")), 1);
    // The older sale goes up as a change to the one the backend has, and not as a new sale.
    QVERIFY(!f.requests(QStringLiteral("/baskets"), "PATCH").isEmpty());
    setUploadPass({});
}

void TestSettingsScreens::userAndLocationPicturesAreUploaded()
{
    SettingsFixture f({kAllowUsers, QStringLiteral("Allow Locations")});
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("face.png"));
    // A real image file is written, small but readable, because the upload has to work on an
    // actual picture.
    QVERIFY(QImage(20, 20, QImage::Format_RGB32).save(file));
    FakeImagePicker picker;
    auto other = f.addUser(kTarget, QStringLiteral("Tia"), QStringLiteral("tia@cafe.test"));
    bool closed = false;
    auto* editor = new UserEditorScreen(other, {}, [&] { closed = true; });
    Window w(editor);
    editor->setImagePicker(&picker);
    QTRY_VERIFY(editor->isSaveEnabled());
    // Closed without a choice: nothing is sent.
    editor->pickImage();
    QTRY_COMPARE(picker.asked, 1);
    QTRY_VERIFY(!editor->picture()->isUploading());
    // The picker was opened and closed, and no request may come of it. The upload state is awaited
    // first, so that a request still being prepared would be noticed.
    QVERIFY(f.requests(QStringLiteral("/images"), "POST").isEmpty());
    picker.picked = PickedFile {file, std::nullopt};
    editor->pickImage();
    // The address is what the backend gave for the picture. It is held by the editor's picture and
    // not yet by the user.
    QTRY_VERIFY(editor->picture()->address().has_value());
    QTRY_VERIFY(!editor->picture()->isUploading());
    QCOMPARE(f.requests(QStringLiteral("/images"), "POST").size(), 1);
    // The user takes it with the rest of the form.
    QVERIFY(!other->imagePath);
    editor->save();
    QTRY_VERIFY(closed);
    // Until the Save the user had no picture, so a cancel would have left them without one. A
    // location behaves differently: below, the site takes its picture as soon as it is uploaded.
    QCOMPARE(storedUser(f, kTarget)->imagePath, editor->picture()->address());

    auto site = std::make_shared<Site>(SiteFields {.guid = "s-pic",
        .cguid = kSettingsCompany,
        .name = "Pier",
        .live = 1,
        .createdAt = QDateTime(QDate(2024, 2, 2), QTime(9, 0))});
    f.box("siteBox")->add(site);
    auto* location = new LocationEditorScreen(site, {}, {});
    Window w2(location);
    location->setImagePicker(&picker);
    location->pickImage();
    // Stored with the site at once, whatever becomes of the form.
    QTRY_VERIFY(site->imagePath.has_value());
    // The count includes the user's picture from above, so the location added exactly one.
    QCOMPARE(f.requests(QStringLiteral("/images"), "POST").size(), 2);
}

void TestSettingsScreens::screenshots_data()
{
    QTest::addColumn<bool>("dark");
    QTest::newRow("light") << false;
    QTest::newRow("dark") << true;
}

void TestSettingsScreens::screenshots()
{
    QFETCH(bool, dark);
    // The pictures are for looking at and check nothing, so an ordinary run skips them. They are
    // taken only when the environment variable is set.
    if (qEnvironmentVariableIsEmpty("TUVANE_SCREENSHOTS"))
        QSKIP("TUVANE_SCREENSHOTS names no folder");
    VPalette::instance().setDark(dark);
    const QString suffix = dark ? QStringLiteral("-dark") : QStringLiteral("-light");
    SettingsFixture f({kAllowGeneral, kAllowUsers, QStringLiteral("Allow Customers"), QStringLiteral("Allow Locations"),
        QStringLiteral("Allow Sale")});
    auto other = f.addUser(QStringLiteral("u-other"), QStringLiteral("Ola"), QStringLiteral("ola@cafe.test"));
    f.grant(QStringLiteral("u-other"), QStringLiteral("Allow Sale"));
    auto line = std::make_shared<ReceiptLine>();
    awaitTask(service<ReceiptLineBloc>().createReceiptLine(line, 1));
    service<ReceiptLineBloc>().setContent(line, QStringLiteral("Thank you for visiting Cafe Co"), 1);
    // The window around the screen gets the theme's background too. Otherwise the system's own
    // colour could show through where the screen paints nothing.
    const auto paint = [](QWidget& window) {
        QPalette palette = window.palette();
        palette.setColor(QPalette::Window, VPalette::roles().background);
        window.setPalette(palette);
        window.setAutoFillBackground(true);
    };
    // Builds a hub at the given section and width, lets the caller change it, waits 400 ms for it
    // to settle and saves the picture. The hook runs after the window is shown, so it can open a
    // page or the sidebar as a user would.
    const auto shoot
        = [&](int section, int width, const QString& name, std::function<void(SettingsScreen&)> before = {}) {
              auto* hub = new SettingsScreen(section);
              Window w(hub, width);
              paint(w.window);
              if (before)
                  before(*hub);
              QTest::qWait(400);
              saveScreenshot(&w.window, QStringLiteral("settings-") + name + suffix);
          };
    shoot(0, 1400, QStringLiteral("hub-general"));
    shoot(0, 1000, QStringLiteral("hub-narrow-overlay"), [](SettingsScreen& hub) { hub.toggleSidebar(); });
    shoot(2, 1400, QStringLiteral("users"));
    // The hub opens at the list first and the editor is then opened over the same section, which
    // gives the page with its real surroundings.
    shoot(2, 1400, QStringLiteral("user-editor"), [&](SettingsScreen& hub) { hub.openEditor(2, other); });
    shoot(4, 1400, QStringLiteral("locations"));
    shoot(4, 1400, QStringLiteral("location-editor"),
        [&](SettingsScreen& hub) { hub.openEditor(4, f.box("siteBox")->valuesAs<Site>().front()); });
    shoot(7, 1400, QStringLiteral("account"));
    shoot(8, 1400, QStringLiteral("support"));
    shoot(5, 1400, QStringLiteral("updates"));
    {
        QWidget window;
        window.resize(1000, 700);
        paint(window);
        window.show();
        // The dialog for the lines is opened over a plain window and not through the hub, so it is
        // photographed on its own.
        auto* lines = ManageLinesScreen::open(&window, QStringLiteral("Top"));
        Q_UNUSED(lines);
        QTest::qWait(500);
        saveScreenshot(&window, QStringLiteral("settings-receipt-lines") + suffix);
    }
    // The palette is shared by the whole program and is put back to light, so that the tests that
    // follow do not run in the dark theme.
    VPalette::instance().setDark(false);
}

// Defines main() with a QApplication, which widgets need. The macro only starts the class, so the
// slots that are defined after it are run just as those before it.
QTEST_MAIN(TestSettingsScreens)
// The settings' editor and the wizard's are one editor with their differences as data: each asks
// its own question before a delete, and "Delete" deletes the user on the backend once.
void TestSettingsScreens::bothUserEditorsAskBeforeDeleting_data()
{
    QTest::addColumn<bool>("wizard");
    QTest::addColumn<QString>("lastName");
    QTest::addColumn<QString>("question");
    // The two editors put the name together differently: with a space in the settings and without
    // one in the wizard. With no last name both ask the general question, so no half-empty name is
    // shown.
    QTest::newRow("settings") << false << "Smith"
                              << "Delete \"Tia Smith\"?";
    QTest::newRow("settings, no last name") << false << ""
                                            << "Delete user?";
    QTest::newRow("wizard") << true << "Smith"
                            << "Delete \"TiaSmith\"?";
    QTest::newRow("wizard, no last name") << true << ""
                                          << "Delete user?";
}

void TestSettingsScreens::bothUserEditorsAskBeforeDeleting()
{
    QFETCH(bool, wizard);
    QFETCH(QString, lastName);
    QFETCH(QString, question);
    SettingsFixture f({kAllowUsers});
    auto user = f.addUser(kTarget, QStringLiteral("Tia"), QStringLiteral("tia@cafe.test"));
    // The fixture gives all added users the last name "Smith", so it is replaced here, also by an
    // empty one, before the editor reads the user.
    user->sname = lastName;
    user->save();
    // Both kinds are used through the same base type, so the steps below are the same for them and
    // only the question differs.
    UserEditorScreen* editor = wizard ? new UsersEditorOnboardingScreen(user) : new UserEditorScreen(user, {}, [] {});
    QSignalSpy closed(editor, &VEditorScreen::closed);
    Window w(editor);
    QTRY_VERIFY(editor->isSaveEnabled());
    // Only the settings' editor manages PINs.
    QCOMPARE(editor->pinField() != nullptr, !wizard);
    f.backend().clearRequests();

    QVERIFY(person::press(w.window.findChild<QAbstractButton*>(QStringLiteral("deleteButton"))));
    QWidget* dialog = nullptr;
    QTRY_VERIFY((dialog = w.window.findChild<QWidget*>(QStringLiteral("customerConfirmDialog"))) != nullptr);
    QCOMPARE(dialog->findChild<QLabel*>(QStringLiteral("title"))->text(), question);
    // While the question is open nothing has been sent to /users; the delete may start only with
    // the answer.
    QVERIFY(f.backend().requestsTo(QStringLiteral("/users")).isEmpty());
    QTRY_VERIFY(person::press(&w.window, QStringLiteral("Delete")));
    QTRY_COMPARE(closed.count(), 1);
    QVERIFY(user->deletedAt.isValid());
    int deletes = 0;
    for (const auto& request : f.backend().requestsTo(QStringLiteral("/users")))
        deletes += request.request.method == "DELETE" ? 1 : 0;
    // The number is compared after the editor has closed. One press must lead to one DELETE, also
    // when the answer and the closing happen close together.
    QCOMPARE(deletes, 1);
}

// In the wizard, Delete of a user holding a right the signed-in user lacks: the question is asked,
// and then the refusal is said as such. Nothing is deleted here or at the backend, and the editor
// stays.
void TestSettingsScreens::theWizardsEditorSaysADeleteItMayNotDo()
{
    SettingsFixture f({kAllowUsers});
    auto user = f.addUser(kTarget, QStringLiteral("Tia"), QStringLiteral("tia@cafe.test"));
    f.addPermission(QStringLiteral("Allow Reports"));
    // The target now holds a right that the signed-in user lacks, which makes the delete one they
    // may not do.
    f.grant(kTarget, QStringLiteral("Allow Reports"));
    UserEditorScreen* editor = new UsersEditorOnboardingScreen(user);
    QSignalSpy closed(editor, &VEditorScreen::closed);
    Window w(editor);
    // The wizard offers Delete even so. The refusal can therefore only be learned by trying, and
    // has to be told clearly.
    QTRY_VERIFY(editor->isDeleteOffered());
    f.backend().clearRequests();

    QVERIFY(person::press(w.window.findChild<QAbstractButton*>(QStringLiteral("deleteButton"))));
    QTRY_VERIFY(w.window.findChild<QWidget*>(QStringLiteral("customerConfirmDialog")) != nullptr);
    QTRY_VERIFY(person::press(&w.window, QStringLiteral("Delete")));
    // The titles are read from the cards' own content. They are collected anew on each call, so
    // the wait below sees toasts that appear later.
    const auto titles = [&] {
        QStringList out;
        for (const VToastCard* card : VToastService::instance().cards(&w.window))
            out << card->content().title;
        return out;
    };
    QTRY_VERIFY(titles().contains(QStringLiteral("Not Allowed")));
    // The other toast would claim that the user is deleted here and only waiting to be sent, which
    // is wrong for a delete that was refused.
    QVERIFY(!titles().contains(QStringLiteral("Deleted on This Till")));
    QTest::qWait(100);
    QCOMPARE(closed.count(), 0);
    QVERIFY(!user->deletedAt.isValid());
    // The request list was cleared after the editor had opened, so an empty one means that not
    // even a refused DELETE was tried.
    QVERIFY(f.backend().requestsTo(QStringLiteral("/users")).isEmpty());
}

#include "test_settings_screens.moc"
