/*
 * Builds the reports hub: it works out from the user's permissions which report groups are open,
 * picks the section to start on and describes the sidebar rows to VHubScreen. The constructor
 * fills m_enabled, narrows it for a pushed page, chooses the section, and only then calls
 * sections() and rebuild(). sections() joins each row of reportGroups() to a factory that creates
 * the group's screen, while the back and legacy rows run an action instead. Legacy Reports ends in
 * openLegacyReports(), which checks the configured address before opening it.
 */
#include "screens/reports/reports_screen.h"

#include "blocs/permission_checks.h"
#include "components/v_back_icon.h"
#include "components/v_palette.h"
#include "flows/reports/report_utility.h"
#include "platform/open_outcome.h"
#include "screens/reports/dashboard/reports_dashboard_manage_screen.h"
#include "screens/reports/report_screen_constants.h"
#include "screens/reports/reports_group_screen.h"
#include "screens/reports/sales/reports_sales_manage_screen.h"
#include "screens/reports/v_report_panels.h"

#include <QPainter>
#include <QPointer>
#include <QSettings>
#include <map>
#include <utility>

namespace RS = ReportScreens;

namespace {

// One sidebar row for a group of reports, with the permissions that decide whether it is offered.
struct ReportGroup
{
    // A ReportsScreen::Section value. It indexes m_enabled and is looked up in the page map of
    // sections(), so a new group needs room in the array and a page there.
    int section;
    const char* title;
    const char* subtitle;
    // Any one of these opens the group.
    QStringList permissions;
};

// Built on the first call and shared afterwards. The order of the rows is the order in which
// sections() adds them to the sidebar table.
const QList<ReportGroup>& reportGroups()
{
    static const QList<ReportGroup> table {
        {ReportsScreen::sales, "Sales Reports", "Reports on your sales",
            {"Sales Summary Report", "Sales Detailed Summary Report", "Sales Daily Summary Report",
                "Sales Per Customer Report", "Sales Audit Report"}},
        {ReportsScreen::stock, "Stock Reports", "Reports on your products", {"In Stock Report", "Low Stock Report"}},
        {ReportsScreen::movements, "Movement Reports", "Reports on your stock movements",
            {"Movement Summary Report", "Supplier Summary Report", "Movement Audit Report"}},
        {ReportsScreen::topSell, "Top Sell Reports", "View top products and customers",
            {"Top Products Report", "Top Customers Report"}},
        {ReportsScreen::customers, "Customer Reports", "Reports on your customers",
            {"Customer Balances Report", "Customer Statements Report", "Customer Purchase Summary Report",
                "Customer Purchase Detailed Report"}},
    };
    return table;
}

class LegacyFolderIcon : public QWidget
{
public:
    explicit LegacyFolderIcon(QWidget* parent)
        : QWidget(parent)
    {
        setFixedSize(28, 28);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(VKit::grey(), 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        // Traces the folder clockwise inside the 28 by 28 box: the tab runs from x 3 to 11 at y 8,
        // then slopes down to the body's top edge at 10.5. No brush is set, so only the outline is
        // drawn.
        p.drawPolygon(QPolygonF {{3, 8}, {11, 8}, {13, 10.5}, {25, 10.5}, {25, 23}, {3, 23}});
    }
};

} // namespace

// Reads the setting on each call, so a changed address counts from the next opening. The default
// applies only when the key is absent; whatever is stored is judged later by openLegacyReports().
QUrl ReportsScreen::legacyReportsUrl()
{
    return QUrl(
        QSettings()
            .value(QStringLiteral("reports/legacyUrl"), QStringLiteral("https://backoffice.tuvane.co.za/reports"))
            .toString());
}

ReportsScreen::ReportsScreen(
    int initialSection, std::optional<QString> initialReport, QWidget* parent, std::function<void()> onClose)
    : VHubScreen(VHubLook {.sidebarWidth = RS::sidebarWidth,
                     .breakWidth = RS::sideMenuMaxWidth,
                     .overlayWidth = RS::overlaySidebarWidth,
                     .slideMs = RS::sidebarSlideMs,
                     .keepsPageOnReselect = true,
                     .hidesReplacedPage = true},
        parent)
    , m_initialReport(std::move(initialReport))
    , m_onClose(std::move(onClose))
{
    setObjectName(QStringLiteral("reportsScreen"));
    // One granted permission is enough to open a group, so the search stops at the first. The
    // dashboard has no row in the table, and its flag therefore stays false.
    for (const ReportGroup& group : reportGroups()) {
        for (const QString& permission : group.permissions) {
            if (checkPermission(this, permission)) {
                m_enabled[std::size_t(group.section)] = true;
                break;
            }
        }
    }
    // A page pushed from elsewhere (the customer list's "Statements") is no way round the Reports
    // tab's own right: without "Allow Reports" it offers the group it was opened on and nothing else.
    m_wholeHub = !m_onClose || checkPermission(this, QStringLiteral("Allow Reports"));
    if (!m_wholeHub) {
        // Masks rather than grants: the opening section stays on only if a permission already
        // enabled it. Opened on 5 with stock and customers enabled, the page keeps 5 and drops 2;
        // without a customers permission nothing is left.
        for (int section = 0; section < int(m_enabled.size()); ++section)
            m_enabled[std::size_t(section)] = m_enabled[std::size_t(section)] && section == initialSection;
    }
    setSelectedSection(initialSection);
    // The default start moves on to the first group the user may open: with only stock and
    // customers enabled it lands on 2. With none enabled it stays on sales, and a start other than
    // sales is kept as asked.
    if (initialSection == sales) {
        for (int section = sales; section <= customers; ++section) {
            if (m_enabled[std::size_t(section)]) {
                setSelectedSection(section);
                break;
            }
        }
    }
    // The content follows the window, never the other way: its layouts adapt to the width they
    // get (report buttons, filters and tables stack or scroll), so what they would like is no
    // floor under the window.
    contentHolder()->setMinimumWidth(1);
    // Must follow the permission work above, because sections() reads m_onClose and m_wholeHub
    // once to decide which rows exist.
    setSections(sections());
    rebuild();
}

// Returns the rows in sidebar order: the way back on a pushed page, the dashboard, the report
// groups, then Legacy Reports for the whole hub.
std::vector<VHubSection> ReportsScreen::sections()
{
    // The callbacks are handed to other objects, so they go through a guarded pointer and do
    // nothing once this screen is gone.
    QPointer<ReportsScreen> self(this);
    auto toggle = [self] {
        if (self)
            self->toggleSidebar();
    };
    // Factories rather than widgets, so a section's screen is created only when its factory is
    // called. The table gets copies, which lets this map end with the function.
    const std::map<int, std::function<QWidget*()>> pages {
        {dashboard, [this, toggle] { return new ReportsDashboardManageScreen(toggle, this); }},
        {sales, [this, toggle] { return new ReportsSalesManageScreen(toggle, this); }},
        {stock, [this, toggle] { return new ReportsStockManageScreen(toggle, this); }},
        {movements, [this, toggle] { return new ReportsMovementsManageScreen(toggle, this); }},
        {topSell, [this, toggle] { return new ReportsTopSellManageScreen(toggle, this); }},
        // The customer list's statements open on the statement; coming back to the group later
        // opens it on its first report.
        {customers,
            [this, toggle] {
                // Takes the report out of m_initialReport and leaves it empty, so a second call of
                // this factory passes no report.
                return new ReportsCommunityManageScreen(toggle, std::exchange(m_initialReport, std::nullopt), this);
            }},
    };
    std::vector<VHubSection> table;
    if (m_onClose) {
        table.push_back({.title = QStringLiteral("Back"),
            .subtitle = QStringLiteral("Return to Customers"),
            .icon = [](bool, QWidget* parent) -> QWidget* {
                // The icon's own callback is empty; closing is the work of the row's action.
                return new VBackIcon([] {}, {.iconData = VIcon::arrowBack, .iconSize = 25}, parent);
            },
            .action =
                [self] {
                    if (self && self->m_onClose)
                        self->m_onClose();
                },
            .objectName = QStringLiteral("closeReports"),
            .listed = false});
    }
    // Opened only from outside the bar.
    table.push_back({.id = dashboard, .offered = [] { return false; }, .content = pages.at(dashboard)});
    // The offered check reads m_enabled when it is called, while the section number is copied into
    // the callback. at() throws for a group that has no page in the map.
    for (const ReportGroup& group : reportGroups()) {
        const int section = group.section;
        table.push_back({.id = section,
            .title = QString::fromLatin1(group.title),
            .subtitle = QString::fromLatin1(group.subtitle),
            .icon = [](bool selected, QWidget* parent) -> QWidget* {
                return new VReportChartIcon(28, selected ? VKit::accent() : VKit::grey(), parent);
            },
            .offered = [this, section] { return m_enabled[std::size_t(section)]; },
            .content = pages.at(section)});
    }
    if (m_wholeHub) {
        table.push_back({.title = QStringLiteral("Legacy Reports"),
            .subtitle = QStringLiteral("View legacy Tuvane reports"),
            .icon = [](bool, QWidget* parent) -> QWidget* { return new LegacyFolderIcon(parent); },
            .action =
                [self] {
                    if (self)
                        self->openLegacyReports();
                },
            .objectName = QStringLiteral("legacyReports")});
    }
    return table;
}

// The range is tested before the conversion to an unsigned index, so -1 and 6 answer false instead
// of reading outside the array.
bool ReportsScreen::isGroupEnabled(int section) const
{
    return section >= 0 && section < int(m_enabled.size()) && m_enabled[std::size_t(section)];
}

// Returns false after reporting a refused address; otherwise the result is that of openAddress().
bool ReportsScreen::openLegacyReports()
{
    const QUrl address = legacyReportsUrl();
    const QString scheme = address.scheme().toLower();
    // The address is a setting: anything but a web page (a file, a program's scheme) is refused.
    if (!address.isValid() || address.host().isEmpty()
        || (scheme != QLatin1String("http") && scheme != QLatin1String("https"))) {
        qCDebug(lcReports).noquote() << QStringLiteral("Could not launch %1").arg(address.toString());
        reportOpenFailure({OpenFailure::Kind::address, address.toDisplayString(), QStringLiteral("not a web page")});
        return false;
    }
    return openAddress(address);
}
