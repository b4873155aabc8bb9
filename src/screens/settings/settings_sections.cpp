/*
 * Keeps the table of settings sections, pairing each entry's texts with an access rule and a
 * screen builder, and builds the page shown when a rule refuses. The rules are closures that read
 * the connection and the permission at the moment they are asked, so an answer holds only for that
 * moment. Builders get the host and give their screens callbacks that hold it by reference, so the
 * host must outlive those screens. For users and locations the host's page and record decide
 * between list and editor. A screen opened by a route of its own is checked against the same
 * table.
 */
#include "screens/settings/settings_sections.h"

#include "app/root_routes.h"
#include "backend/detached_task.h"
#include "blocs/community_bloc.h"
#include "blocs/local_config_bloc.h"
#include "blocs/permission_checks.h"
#include "blocs/service_registry.h"
#include "models/site.h"
#include "models/user.h"
#include "screens/customers/customers_section.h"
#include "screens/hardware/hardware_manage.h"
#include "screens/settings/account/account_settings_screen.h"
#include "screens/settings/general/general_settings_screen.h"
#include "screens/settings/locations/locations_editor.h"
#include "screens/settings/locations/locations_manage.h"
#include "screens/settings/settings_constants.h"
#include "screens/settings/settings_page.h"
#include "screens/settings/support/support_details_screen.h"
#include "screens/settings/updates/update_manage_screen.h"
#include "screens/settings/users/user_editor.h"
#include "screens/settings/users/users_manage.h"

#include <QVBoxLayout>

namespace {

namespace I = SettingsSectionIndex;

using Access = std::function<SectionAccess(QObject*, std::function<void()>)>;

Access always()
{
    return [](QObject*, std::function<void()>) { return SectionAccess::allowed; };
}

// Access is by permission only: a missing permission record counts as not granted.
Access permission(const QString& name, bool needsConnection = false)
{
    // The connection is asked first: offline, a user without the permission gets needsConnection
    // too, and the permission check with its rebuild callback is not reached.
    return [name, needsConnection](QObject* screen, std::function<void()> rebuild) {
        if (needsConnection && !service<LocalConfigBloc>().isOnline())
            return SectionAccess::needsConnection;
        return checkPermissionUpdateLive(screen, name, std::move(rebuild)) ? SectionAccess::allowed
                                                                           : SectionAccess::needsPermission;
    };
}

Access online()
{
    return [](QObject*, std::function<void()>) {
        return service<LocalConfigBloc>().isOnline() ? SectionAccess::allowed : SectionAccess::needsConnection;
    };
}

// The returned callback refers to the host and does not keep it alive, so it must not be called
// once the host is gone.
std::function<void()> sidebarOf(SettingsSectionHost& host)
{
    return [&host] { host.toggleSidebar(); };
}

// Page 1 alone does not open the editor: the record must also be a User. A null record or one of
// another type makes the cast yield null, and the list is built instead of an editor with nothing
// to edit.
QWidget* usersPage(SettingsSectionHost& host)
{
    if (host.pageOf(I::users) == 1) {
        if (auto user = std::dynamic_pointer_cast<User>(host.editedRecord(I::users)))
            return new UserEditorScreen(user, sidebarOf(host), [&host] { host.closeEditor(I::users); });
    }
    return new UsersManageScreen(
        [&host](std::shared_ptr<User> user) { host.openEditor(I::users, std::move(user)); }, sidebarOf(host));
}

// Follows the scheme of usersPage, with Site records and its own section index.
QWidget* locationsPage(SettingsSectionHost& host)
{
    if (host.pageOf(I::locations) == 1) {
        if (auto site = std::dynamic_pointer_cast<Site>(host.editedRecord(I::locations)))
            return new LocationEditorScreen(site, sidebarOf(host), [&host] { host.closeEditor(I::locations); });
    }
    return new LocationsManageScreen(
        [&host](std::shared_ptr<Site> site) { host.openEditor(I::locations, std::move(site)); }, sidebarOf(host));
}

} // namespace

// Any access value other than needsConnection gets the permission text, so callers pass only a
// refusal. The page has no parent yet; the caller takes it over.
QWidget* settingsBlockedPage(const QString& title, SectionAccess access, std::function<void()> onSideMenu)
{
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("sectionBlocked"));
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(SettingsScreens::wideMargin, 20, SettingsScreens::wideMargin, 20);
    layout->addWidget(new SettingsHeader(title, std::move(onSideMenu), page));
    layout->addStretch();
    auto* text = SettingsStyle::label(access == SectionAccess::needsConnection
            ? QStringLiteral("This section needs a connection. Connect to the internet and try again.")
            : QStringLiteral("You do not have permission to open this section."),
        16, 500, page, 0.6);
    text->setObjectName(QStringLiteral("blockedText"));
    text->setAlignment(Qt::AlignCenter);
    text->setWordWrap(true);
    layout->addWidget(text);
    layout->addStretch();
    return page;
}

// Asks the rule once, with no screen and an empty rebuild callback. An index that is not in the
// table counts as needsPermission, under an empty title. `build` runs only after an allowed
// answer, so a refused screen is not even constructed.
QWidget* settingsRoutePage(int section, const std::function<QWidget*()>& build)
{
    const SettingsSection* row = findSettingsSection(section);
    const SectionAccess access = row ? row->access(nullptr, {}) : SectionAccess::needsPermission;
    if (access == SectionAccess::allowed)
        return build();
    // The routes are looked up at the click and not captured, since there may be no current one by
    // then.
    return settingsBlockedPage(row ? row->title : QString(), access, [] {
        if (RootRoutes* routes = RootRoutes::current())
            routes->pop();
    });
}

QWidget* settingsPlaceholderPage(const QString& title, SettingsSectionHost& host)
{
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("sectionPlaceholder"));
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(SettingsScreens::wideMargin, 20, SettingsScreens::wideMargin, 20);
    layout->addWidget(new SettingsHeader(title, sidebarOf(host), page));
    layout->addStretch();
    auto* text = SettingsStyle::label(QStringLiteral("%1 is coming soon.").arg(title), 16, 500, page, 0.6);
    text->setAlignment(Qt::AlignCenter);
    layout->addWidget(text);
    layout->addStretch();
    return page;
}

// The table is built at the first call and stays unchanged until the program ends, so pointers
// into it stay valid. An index is not a position: no row has index 6, so account, seventh in the
// table, has index 7. Rows that leave out the last member have an empty `prepare`, which must be
// tested before it is called.
const std::vector<SettingsSection>& settingsSections()
{
    static const std::vector<SettingsSection> sections {
        {I::general, QStringLiteral("General Settings"), QStringLiteral("Manage your till settings"), VIcon::settings,
            permission(QStringLiteral("Allow General Settings")),
            [](SettingsSectionHost& host) -> QWidget* { return new GeneralSettingsScreen(sidebarOf(host)); }},
        {I::hardware, QStringLiteral("Connect Hardware"), QStringLiteral("Connect and manage hardware"), VIcon::print,
            always(), [](SettingsSectionHost& host) -> QWidget* { return new HardwareManageScreen(sidebarOf(host)); }},
        {I::users, QStringLiteral("Users"), QStringLiteral("Add and manage users"), VIcon::users,
            permission(QStringLiteral("Allow Users"), true), usersPage},
        {I::customers, QStringLiteral("Customers"), QStringLiteral("Add and manage customers"), VIcon::user,
            permission(QStringLiteral("Allow Customers")),
            [](SettingsSectionHost& host) -> QWidget* { return new CustomersSection(sidebarOf(host)); },
            [] {
                // The service is fetched when `prepare` runs, not when the table is built, and the
                // caller does not wait for the task.
                runDetached(service<CommunityBloc>().prepareCustomers(), QStringLiteral("Preparing the customers"));
            }},
        {I::locations, QStringLiteral("Locations"), QStringLiteral("Add and manage locations"), VIcon::mapPin,
            permission(QStringLiteral("Allow Locations"), true), locationsPage},
        {I::updates, QStringLiteral("Software Updates"), QStringLiteral("Check for updates"), VIcon::download, online(),
            [](SettingsSectionHost& host) -> QWidget* { return new UpdateManageScreen(sidebarOf(host)); }},
        // The company's own names are the shop's settings: the same right as the general settings.
        {I::account, QStringLiteral("Account"), QStringLiteral("Manage your account settings"), VIcon::store,
            permission(QStringLiteral("Allow General Settings")),
            [](SettingsSectionHost& host) -> QWidget* { return new AccountSettingsScreen(sidebarOf(host)); }},
        {I::support, QStringLiteral("Support"), QStringLiteral("Get support & access resources"), VIcon::warning,
            always(), [](SettingsSectionHost& host) -> QWidget* { return new SupportDetailsScreen(sidebarOf(host)); }},
    };
    return sections;
}

const SettingsSection* findSettingsSection(int index)
{
    // Walked by reference, since the address returned must be that of the table's row and not of a
    // copy that ends with the loop.
    for (const SettingsSection& section : settingsSections()) {
        if (section.index == index)
            return &section;
    }
    return nullptr;
}
