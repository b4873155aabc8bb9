/*
 * Lays out the reports dashboard as one title row over a line of placeholder text, with a menu
 * button ahead of the title when the window is narrow.
 */
#include "screens/reports/dashboard/reports_dashboard_manage_screen.h"

#include "components/v_back_icon.h"
#include "components/v_palette.h"
#include "screens/reports/report_screen_constants.h"
#include "screens/reports/v_report_panels.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

ReportsDashboardManageScreen::ReportsDashboardManageScreen(std::function<void()> toggleSidebar, QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("reportsDashboard"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 20, 24, 20);
    auto* titleRow = new QHBoxLayout;
    titleRow->setSpacing(12);
    // The width is read once, during construction, so a later resize alone neither adds nor
    // removes the button. Without a parent, window() is this widget itself.
    if (!window() || window()->width() <= ReportScreens::sideMenuMaxWidth) {
        titleRow->addWidget(new VBackIcon(toggleSidebar, {.iconData = VIcon::menu, .iconSize = 25}, this));
        titleRow->addWidget(verticalDivider(this));
    }
    auto* title = new QLabel(QStringLiteral("Dashboard"), this);
    title->setFont(VKit::font(22, 600));
    titleRow->addWidget(title);
    titleRow->addStretch();
    layout->addLayout(titleRow);
    layout->addWidget(new QLabel(QStringLiteral("Dashboard reports..."), this));
    layout->addStretch();
}
