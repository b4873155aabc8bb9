#pragma once

#include "components/v_hub_screen.h"

#include <array>
#include <memory>

class Record;

// The page of the main screen's Suppliers tab: a sidebar of up to five sections (Suppliers, Stock
// Orders, Stock Received, Stock Returns, Stock Transfers) beside the chosen section's list or
// editor. Each section keeps its view and record while another is shown. Which sections are
// offered follows the online flag, the user's permissions and the number of active sites; "Stock
// Received" carries a dot while a receipt or incoming transfer waits to be processed.
class SuppliersScreen : public VHubScreen
{
    Q_OBJECT

public:
    enum Section { suppliers = 0, orders = 1, received = 2, returns = 3, transfers = 4 };
    static constexpr int sectionCount = 5;

    explicit SuppliersScreen(QWidget* parent = nullptr);
    ~SuppliersScreen() override;

    int sectionView(int section) const { return m_views[std::size_t(section)]; }
    bool receivedAttention() const { return m_attention; }

    void openRecord(int section, std::shared_ptr<Record> record);
    void closeEditor(int section);

protected:
    void beforeSidebar() override;

private:
    std::vector<VHubSection> sections();
    // A document section's pages: its list, or the document open in its editor.
    template<class List, class Editor> std::function<QWidget*()> documentPages(int section);

    bool m_attention = false;
    std::array<int, sectionCount> m_views {};
    std::array<std::shared_ptr<Record>, sectionCount> m_records {};
};
