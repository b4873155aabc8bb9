#pragma once

struct VHubSidebar;
#include <QStringList>
#include <QUrl>
#include <QWidget>
#include <array>
#include <functional>
#include <optional>

class QHBoxLayout;
class QVBoxLayout;

// The page of the main screen's Reports tab: a sidebar of the report groups the user may open,
// "Legacy Reports", and the chosen group's screen beside it.
class ReportsScreen : public QWidget
{
    Q_OBJECT

public:
    enum Section { dashboard = 0, sales = 1, stock = 2, movements = 3, topSell = 4, customers = 5 };

    // The main screen passes 1, the customer list 5 with "Customer Statement". A page pushed over
    // another screen passes `onClose`: its sidebar then offers the way back.
    explicit ReportsScreen(int initialSection = sales, std::optional<QString> initialReport = {}, QWidget* parent = nullptr,
        std::function<void()> onClose = {});

    int selectedSection() const { return m_selected; }
    bool isSidebarOpen() const { return m_sidebarOpen; }
    bool isGroupEnabled(int section) const;
    QStringList sidebarTitles() const { return m_titles; }
    QWidget* content() const { return m_content; }
    QWidget* overlayLayer() const { return m_layer; }

    void selectSection(int section);
    void toggleSidebar();
    void closeSidebar();
    // "Legacy Reports": the web back office in the browser, an http or https address only.
    bool openLegacyReports();

    // The web back office's reports address, a setting of the installation.
    static QUrl legacyReportsUrl();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void rebuild();
    void rebuildSidebar();
    void placeSidebar();
    VHubSidebar sidebar();
    QWidget* buildContent();
    QWidget* buildSidebarPanel(QWidget* parent, bool withBack);

    int m_selected = sales;
    // The report the customers group opens on, asked for once.
    std::optional<QString> m_initialReport;
    std::function<void()> m_onClose;
    // False on a pushed page for a user without "Allow Reports": only its own group is offered.
    bool m_wholeHub = true;
    bool m_sidebarOpen = false;
    std::array<bool, 6> m_enabled {};
    QHBoxLayout* m_row;
    QWidget* m_docked;
    QWidget* m_contentHolder;
    QVBoxLayout* m_contentLayout;
    QWidget* m_content = nullptr;
    QWidget* m_layer;
    QWidget* m_overlay;
    QStringList m_titles;
    int m_shownWidthClass = -1;
};
