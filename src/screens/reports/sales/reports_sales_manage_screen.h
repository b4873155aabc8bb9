#pragma once

#include "screens/reports/reports_group_screen.h"

// The sales section of the reports hub: the sales reports the user may open, a date range, and
// the chosen report below them.
class ReportsSalesManageScreen : public ReportsGroupScreen
{
    Q_OBJECT

public:
    explicit ReportsSalesManageScreen(std::function<void()> toggleSidebar, QWidget* parent = nullptr);
    static ReportGroupSpec spec();
};
