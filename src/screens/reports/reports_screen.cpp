#include "components/v_hub_sidebar.h"
#include "screens/reports/reports_screen.h"

#include "components/v_back_icon.h"
#include "components/v_palette.h"
#include "components/v_sidebar_item.h"
#include "platform/open_outcome.h"
#include "resources/helper_methods_permissions.h"
#include "resources/reports/report_utility.h"
#include "screens/reports/dashboard/reports_dashboard_manage_screen.h"
#include "screens/reports/report_screen_constants.h"
#include "screens/reports/reports_group_screen.h"
#include "screens/reports/sales/reports_sales_manage_screen.h"
#include "screens/reports/v_report_panels.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QPropertyAnimation>
#include <QSettings>
#include <QTimer>
#include <QVBoxLayout>
#include <utility>

namespace RS = ReportScreens;

namespace {

struct ReportGroup
{
    int section;
    const char* title;
    const char* subtitle;
    // Any one of these opens the group.
    QStringList permissions;
};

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
        p.drawPolygon(QPolygonF {{3, 8}, {11, 8}, {13, 10.5}, {25, 10.5}, {25, 23}, {3, 23}});
    }
};

} // namespace

QUrl ReportsScreen::legacyReportsUrl()
{
    return QUrl(QSettings().value(QStringLiteral("reports/legacyUrl"), QStringLiteral("https://backoffice.tuvane.co.za/reports")).toString());
}

ReportsScreen::ReportsScreen(
    int initialSection, std::optional<QString> initialReport, QWidget* parent, std::function<void()> onClose)
    : QWidget(parent)
    , m_initialReport(std::move(initialReport))
    , m_onClose(std::move(onClose))
{
    setObjectName(QStringLiteral("reportsScreen"));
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
        for (int section = 0; section < int(m_enabled.size()); ++section)
            m_enabled[std::size_t(section)] = m_enabled[std::size_t(section)] && section == initialSection;
    }
    m_selected = initialSection;
    if (initialSection == sales) {
        for (int section = sales; section <= customers; ++section) {
            if (m_enabled[std::size_t(section)]) {
                m_selected = section;
                break;
            }
        }
    }

    m_row = new QHBoxLayout(this);
    m_row->setContentsMargins(0, 0, 0, 0);
    m_row->setSpacing(0);
    m_docked = new QWidget(this);
    m_docked->setObjectName(QStringLiteral("dockedSidebar"));
    m_docked->setFixedWidth(RS::sidebarWidth);
    new QVBoxLayout(m_docked);
    m_docked->layout()->setContentsMargins(0, 0, 0, 0);
    m_row->addWidget(m_docked);
    m_contentHolder = new QWidget(this);
    // The content follows the window, never the other way: its layouts adapt to the width they
    // get (report buttons, filters and tables stack or scroll), so what they would like is no
    // floor under the window.
    m_contentHolder->setMinimumWidth(1);
    m_contentLayout = new QVBoxLayout(m_contentHolder);
    m_contentLayout->setContentsMargins(0, 0, 0, 0);
    m_row->addWidget(m_contentHolder, 1);
    m_layer = VHubSidebar::dimLayer([this] { closeSidebar(); }, this);
    m_layer->hide();
    m_overlay = new QWidget(this);
    m_overlay->setObjectName(QStringLiteral("overlaySidebar"));
    new QVBoxLayout(m_overlay);
    m_overlay->layout()->setContentsMargins(0, 0, 0, 0);
    m_overlay->hide();
    rebuild();
}

bool ReportsScreen::isGroupEnabled(int section) const
{
    return section >= 0 && section < int(m_enabled.size()) && m_enabled[std::size_t(section)];
}

void ReportsScreen::selectSection(int section)
{
    const bool same = section == m_selected && m_content;
    m_selected = section;
    m_sidebarOpen = false;
    if (same) {
        placeSidebar();
        return;
    }
    rebuild();
}

void ReportsScreen::toggleSidebar()
{
    m_sidebarOpen = !m_sidebarOpen;
    placeSidebar();
}

void ReportsScreen::closeSidebar()
{
    m_sidebarOpen = false;
    placeSidebar();
}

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

void ReportsScreen::rebuild()
{
    QWidget* next = buildContent();
    if (m_content) {
        m_contentLayout->removeWidget(m_content);
        m_content->hide();
        m_content->deleteLater();
    }
    m_content = next;
    m_contentLayout->addWidget(m_content);
    rebuildSidebar();
}

QWidget* ReportsScreen::buildContent()
{
    QPointer<ReportsScreen> self(this);
    auto toggle = [self] {
        if (self)
            self->toggleSidebar();
    };
    switch (m_selected) {
    case dashboard:
        return new ReportsDashboardManageScreen(toggle, this);
    case sales:
        return new ReportsSalesManageScreen(toggle, this);
    case stock:
        return new ReportsStockManageScreen(toggle, this);
    case movements:
        return new ReportsMovementsManageScreen(toggle, this);
    case topSell:
        return new ReportsTopSellManageScreen(toggle, this);
    case customers:
        // The customer list's statements open on the statement; coming back to the group later
        // opens it on its first report.
        return new ReportsCommunityManageScreen(toggle, std::exchange(m_initialReport, std::nullopt), this);
    default:
        break;
    }
    auto* none = new QLabel(QStringLiteral("Select a tab"), this);
    none->setAlignment(Qt::AlignCenter);
    return none;
}

QWidget* ReportsScreen::buildSidebarPanel(QWidget* parent, bool withBack)
{
    QWidget* panel = VHubSidebar::panel(parent);
    panel->setObjectName(QStringLiteral("sidebarPanel"));
    auto* layout = new QVBoxLayout(panel);
    layout->setContentsMargins(16, 20, 16, 16);
    layout->setSpacing(6);
    if (withBack) {
        auto* back = new VBackIcon([this] { closeSidebar(); }, {.iconData = VIcon::arrowBack, .iconSize = 25}, panel);
        back->setObjectName(QStringLiteral("sidebarBack"));
        layout->addWidget(back, 0, Qt::AlignLeft);
        layout->addSpacing(15);
    }
    QStringList titles;
    QPointer<ReportsScreen> self(this);
    if (m_onClose) {
        auto* close = new VSidebarItem(QStringLiteral("Back"), QStringLiteral("Return to Customers"),
            new VBackIcon([] {}, {.iconData = VIcon::arrowBack, .iconSize = 25}, panel), false,
            [self] {
                if (self && self->m_onClose)
                    self->m_onClose();
            },
            false, panel);
        close->setObjectName(QStringLiteral("closeReports"));
        layout->addWidget(close);
    }
    for (const ReportGroup& group : reportGroups()) {
        if (!m_enabled[std::size_t(group.section)])
            continue;
        const bool selected = group.section == m_selected;
        auto* icon = new VReportChartIcon(28, selected ? VKit::accent() : VKit::grey(), panel);
        const int section = group.section;
        auto* item = new VSidebarItem(QString::fromLatin1(group.title), QString::fromLatin1(group.subtitle), icon,
            selected,
            [self, section] {
                QTimer::singleShot(0, self, [self, section] {
                    if (self)
                        self->selectSection(section);
                });
            },
            false, panel);
        item->setObjectName(QStringLiteral("section_%1").arg(section));
        layout->addWidget(item);
        titles << QString::fromLatin1(group.title);
    }
    if (m_wholeHub) {
        auto* legacy = new VSidebarItem(QStringLiteral("Legacy Reports"), QStringLiteral("View legacy Tuvane reports"),
            new LegacyFolderIcon(panel), false,
            [self] {
                if (self)
                    self->openLegacyReports();
            },
            false, panel);
        legacy->setObjectName(QStringLiteral("legacyReports"));
        layout->addWidget(legacy);
        titles << QStringLiteral("Legacy Reports");
    }
    layout->addStretch();
    m_titles = titles;
    return panel;
}

void ReportsScreen::rebuildSidebar()
{
    sidebar().refill([this](QWidget* holder, bool inOverlay) { return buildSidebarPanel(holder, inOverlay); },
        window()->width(), m_sidebarOpen);
}

VHubSidebar ReportsScreen::sidebar()
{
    return VHubSidebar {.host = this,
        .docked = m_docked,
        .layer = m_layer,
        .overlay = m_overlay,
        .breakWidth = RS::sideMenuMaxWidth,
        .overlayWidth = RS::overlaySidebarWidth,
        .slideMs = RS::sidebarSlideMs};
}

void ReportsScreen::placeSidebar()
{
    sidebar().place(window()->width(), m_sidebarOpen);
}

void ReportsScreen::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    const int width = window()->width();
    const int widthClass = width > RS::sideMenuMaxWidth ? 2 : (width == RS::sideMenuMaxWidth ? 1 : 0);
    sidebar().fitToHost();
    if (widthClass != m_shownWidthClass) {
        m_shownWidthClass = widthClass;
        QTimer::singleShot(0, this, &ReportsScreen::rebuildSidebar);
    }
}
