#pragma once

#include <QWidget>
#include <functional>

// The reports dashboard, not built yet: its title row and a line of text.
class ReportsDashboardManageScreen : public QWidget
{
    Q_OBJECT

public:
    explicit ReportsDashboardManageScreen(std::function<void()> toggleSidebar, QWidget* parent = nullptr);
};
