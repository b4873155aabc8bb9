#pragma once

#include "components/v_hub_screen.h"

#include <QUrl>
#include <array>
#include <optional>

// The page of the main screen's Reports tab: a sidebar of the report groups the user may open,
// "Legacy Reports", and the chosen group's screen beside it.
class ReportsScreen : public VHubScreen
{
    Q_OBJECT

public:
    enum Section { dashboard = 0, sales = 1, stock = 2, movements = 3, topSell = 4, customers = 5 };

    // The main screen passes 1, the customer list 5 with "Customer Statement". A page pushed over
    // another screen passes `onClose`: its sidebar then offers the way back.
    explicit ReportsScreen(int initialSection = sales, std::optional<QString> initialReport = {},
        QWidget* parent = nullptr, std::function<void()> onClose = {});

    bool isGroupEnabled(int section) const;

    // "Legacy Reports": the web back office in the browser, an http or https address only.
    bool openLegacyReports();

    // The web back office's reports address, a setting of the installation.
    static QUrl legacyReportsUrl();

private:
    std::vector<VHubSection> sections();

    // The report the customers group opens on, asked for once.
    std::optional<QString> m_initialReport;
    std::function<void()> m_onClose;
    // False on a pushed page for a user without "Allow Reports": only its own group is offered.
    bool m_wholeHub = true;
    std::array<bool, 6> m_enabled {};
};
