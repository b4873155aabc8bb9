/*
 * Maps route names and main-screen tabs to functions that make a new screen at each call. The root
 * stack finds a route's row by name, calls its build and takes the screen in. The "/settings/"
 * rows go through settingsRoutePage with a section index and a function that makes the page.
 * Screens with a way back get a callback that pops the root stack through RootRoutes::current(),
 * so the table holds no pointer to the stack itself.
 */
#include "app/route_table.h"

#include "app/loading_screen.h"
#include "app/main_screen.h"
#include "app/root_routes.h"
#include "app/sign_out_screen.h"
#include "app/switch_store_screen.h"
#include "screens/auth/signin.h"
#include "screens/card_terminal/vuvez_settings_widget.h"
#include "screens/cashup/cash_up_screen.h"
#include "screens/customers/customers_section.h"
#include "screens/hardware/hardware_manage.h"
#include "screens/history/sales_history_screen.h"
#include "screens/inventory/inventory_screen.h"
#include "screens/onboarding/onboarding_screens.h"
#include "screens/payments/payment_method_settings.h"
#include "screens/products/products_manage.h"
#include "screens/reports/reports_screen.h"
#include "screens/settings/settings_screen.h"
#include "screens/suppliers/suppliers_screen.h"
#include "screens/till/till_screen.h"

const std::vector<RootRoute>& rootRouteTable()
{
    // Filled at the first call and unchanged afterwards, so a pointer to a row, as findRootRoute
    // returns, stays valid until the program ends.
    static const std::vector<RootRoute> routes {
        {QStringLiteral("/home"), QStringLiteral("Home"), [] { return new MainScreen(); }},
        {QStringLiteral("/sign-in"), QStringLiteral("Sign In"), [] { return new SignInScreen(); }},
        {QStringLiteral("/onboarding"), QStringLiteral("Onboarding"), [] { return new OnboardingScreens(); }},
        {QStringLiteral("/till"), QStringLiteral("Till"),
            [] { return new TillScreen(nullptr, TillScreen::Build::overTurns); }},
        {QStringLiteral("/till/history"), QStringLiteral("Sales History"), [] { return new SalesHistoryScreen(); }},
        {QStringLiteral("/cashup"), QStringLiteral("Cash Up"), [] { return new CashUpScreen(); }},
        {QStringLiteral("/switch"), QStringLiteral("Switch Store"), [] { return new SwitchStoreScreen(); }},
        {QStringLiteral("/loading"), QStringLiteral("Loading"), [] { return new LoadingScreen(); }},
        {QStringLiteral("/sign-out"), QStringLiteral("Sign Out"), [] { return new SignOutScreen(); }},
        {QStringLiteral("/settings/card-terminal"), QStringLiteral("vuVEZ Settings"),
            [] { return settingsRoutePage(SettingsSectionIndex::hardware, [] { return new VUVEZSettingsPage(); }); }},
        // Until the settings screen hosts it; its menu icon goes back.
        {QStringLiteral("/settings/customers"), QStringLiteral("Customers"),
            [] {
                // The callback looks the routes up when it is invoked, not when the page is built,
                // and does nothing when none are set.
                return settingsRoutePage(SettingsSectionIndex::customers, [] {
                    return new CustomersSection([] {
                        if (RootRoutes* routes = RootRoutes::current())
                            routes->pop();
                    });
                });
            }},
        {QStringLiteral("/settings/hardware"), QStringLiteral("Hardware"),
            [] {
                // When this page is the only entry, RootStack::pop() returns early and the
                // callback leaves the page up.
                return settingsRoutePage(SettingsSectionIndex::hardware, [] {
                    return new HardwareManageScreen([] {
                        if (RootRoutes* routes = RootRoutes::current())
                            routes->pop();
                    });
                });
            }},
        // The customer list's "Statements": the customer reports on the statement; back pops it.
        {QStringLiteral("/reports"), QStringLiteral("Reports"),
            [] {
                // The last argument takes the user back to the screen that opened this one. The
                // reports tab further down passes no such function, since it is not an entry of
                // the root stack and a pop from there would take off the whole screen around it.
                return new ReportsScreen(ReportsScreen::customers, QStringLiteral("Customer Statement"), nullptr, [] {
                    if (RootRoutes* routes = RootRoutes::current())
                        routes->pop();
                });
            }},
        // The shop's tenders are shop settings: the general settings' right.
        {QStringLiteral("/settings/payment-methods"), QStringLiteral("Payment Methods"),
            [] {
                // The section index need not match the route's last part: this page goes under
                // general, as "/settings/card-terminal" goes under hardware.
                return settingsRoutePage(
                    SettingsSectionIndex::general, [] { return new PaymentMethodSettingsScreen(); });
            }},
    };
    return routes;
}

// Compares whole names, case included: "/till" does not find "/till/history", and "till" finds
// nothing. If two rows shared a name, the first would win and the second could not be reached. For
// a null result RootStack::build shows a placeholder with the route as its title.
const RootRoute* findRootRoute(const QString& name)
{
    for (const RootRoute& route : rootRouteTable()) {
        if (route.name == name)
            return &route;
    }
    return nullptr;
}

// The rows carry no index of their own, so their order counts: Till is entry 0 and Settings entry
// 5. The argument reaches only the settings screen, as the section to open; the other tabs ignore
// it.
const std::array<TabRoute, kTabCount>& tabRouteTable()
{
    // The array's size is fixed by kTabCount. One row too many does not compile, but raising the
    // count without adding a row does, and leaves an empty last entry, so change both together.
    static const std::array<TabRoute, kTabCount> tabs {{
        // The main screen's first paint shows the till's frame; its parts follow a turn each.
        {QStringLiteral("Till"),
            [](std::optional<int>) -> QWidget* { return new TillScreen(nullptr, TillScreen::Build::overTurns); }},
        {QStringLiteral("Cash Up"), [](std::optional<int>) -> QWidget* { return new CashUpScreen(); }},
        {QStringLiteral("Inventory"), [](std::optional<int>) -> QWidget* { return new InventoryScreen(); }},
        {QStringLiteral("Suppliers"), [](std::optional<int>) -> QWidget* { return new SuppliersScreen(); }},
        // The reports screen opens on its tab 1.
        {QStringLiteral("Reports"),
            [](std::optional<int>) -> QWidget* { return new ReportsScreen(ReportsScreen::sales); }},
        {QStringLiteral("Settings"),
            [](std::optional<int> section) -> QWidget* { return new SettingsScreen(section); }},
    }};
    return tabs;
}
