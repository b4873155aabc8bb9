#pragma once

#include <QStringList>
#include <QWidget>
#include <array>
#include <functional>
#include <memory>

class QHBoxLayout;
class QVBoxLayout;
class Record;
struct VHubSidebar;

// The page of the main screen's Suppliers tab: a sidebar of up to five sections (Suppliers, Stock
// Orders, Stock Received, Stock Returns, Stock Transfers) beside the chosen section's list or
// editor. Each section keeps its view and record while another is shown. Which sections are
// offered follows the online flag, the user's permissions and the number of active sites; "Stock
// Received" carries a dot while a receipt or incoming transfer waits to be processed.
class SuppliersScreen : public QWidget
{
    Q_OBJECT

public:
    enum Section { suppliers = 0, orders = 1, received = 2, returns = 3, transfers = 4 };
    static constexpr int sectionCount = 5;

    explicit SuppliersScreen(QWidget* parent = nullptr);
    ~SuppliersScreen() override;

    int selectedSection() const { return m_selected; }
    int sectionView(int section) const { return m_views[std::size_t(section)]; }
    bool isSidebarOpen() const { return m_sidebarOpen; }
    QStringList sidebarTitles() const { return m_titles; }
    bool receivedAttention() const { return m_attention; }
    QWidget* content() const { return m_content; }
    QWidget* overlayLayer() const { return m_layer; }

    void selectSection(int section);
    void toggleSidebar();
    void closeSidebar();
    void openRecord(int section, std::shared_ptr<Record> record);
    void closeEditor(int section);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void rebuild();
    void rebuildSidebar();
    void placeSidebar();
    VHubSidebar sidebar();
    QWidget* buildContent();
    QWidget* buildSidebarPanel(QWidget* parent, bool withBack);
    bool offered(int section);

    int m_selected = suppliers;
    bool m_sidebarOpen = false;
    bool m_attention = false;
    std::array<int, sectionCount> m_views {};
    std::array<std::shared_ptr<Record>, sectionCount> m_records {};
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
