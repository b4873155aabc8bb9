#pragma once

#include "flows/till/sales_history.h"

#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <qcoro/qcorotask.h>

class QHBoxLayout;
class QLabel;
class QScrollArea;
class QSpacerItem;
class QStackedWidget;
class QVBoxLayout;
class VButtonBase;
class VDatePickerField;
class VDropdownCommunities;
class VDropdownPlain;
class VDropdownUsers;
class VSpinner;
class VTableSales;
class VTextField;

namespace SalesHistoryLayout {
constexpr int statusButtonsFrom = 1000;
constexpr int wideMarginsFrom = 580;
constexpr int filterFieldWidth = 250;
} // namespace SalesHistoryLayout

// The till's finished transactions, newest first: narrowed by status, search, dates, cashier and
// customer, fifty rows a page; a row opens the sale's detail. Two seconds after opening it asks
// the backend for new baskets and tenders, and whatever arrives, or changes in the basket box,
// is listed under the filters in force.
class SalesHistoryScreen : public QWidget
{
    Q_OBJECT

public:
    // How the screen is made: whole in its constructor, or its frame first ("History", the count
    // saying it loads) and the rest a part per turn after, so that a tap that opens it never holds
    // the till for the whole screen's making. Until built, the parts not made yet are null.
    enum class Build { atOnce, overTurns };

    // `onBack` closes the screen; by default it leaves the tab's or the window's stack.
    explicit SalesHistoryScreen(
        std::function<void()> onBack = {}, QWidget* parent = nullptr, Build build = Build::atOnce);
    ~SalesHistoryScreen() override;

    // Whether every part is made and the list is shown or being read.
    bool isBuilt() const { return m_built; }

    const BasketList& filteredBaskets() const { return m_filtered; }
    BasketList pagedBaskets() const;
    const SalesHistoryFilter& filter() const { return m_filter; }
    int currentPage() const { return m_currentPage; }
    bool isLoading() const { return m_isLoading; }
    bool showsFilters() const { return m_showFilters; }

    QString countText() const;
    QString pageText() const;
    QString emptyTitle() const;
    QString emptyText() const;
    bool showsEmptyPanel() const;
    VTableSales* table() const { return m_table; }
    QList<VButtonBase*> statusButtons() const { return m_statusButtons; }
    VDropdownPlain* statusDropdown() const { return m_statusDropdown; }
    VButtonBase* filterButton() const { return m_filterButton; }
    VTextField* searchField() const { return m_search; }
    VDatePickerField* dateField() const { return m_dateField; }
    VDropdownUsers* userPicker() const { return m_userPicker; }
    VDropdownCommunities* customerPicker() const { return m_customerPicker; }
    VButtonBase* backArrow() const { return m_back; }
    VButtonBase* forwardArrow() const { return m_forward; }

    void setStatus(qint64 status);
    void setCashier(const QString& guid);
    void setCustomer(const QString& guid);
    void setDateRange(const QDateTime& start, const QDateTime& end);
    void setShowFilters(bool show);
    void setPage(int page);
    // Recomputes the list from the box with every filter and goes back to the first page.
    void filterBaskets();
    // Closes the screen as its back icon does.
    void leave();

protected:
    void resizeEvent(QResizeEvent* event) override;

Q_SIGNALS:
    void built();

private:
    // The parts after the frame, in the order they are made.
    void buildSearchAndStatus();
    void buildResults();
    void finishBuilding();
    // Makes the next part on a later turn, after the events of this one (its paint among them).
    void buildNextPart(void (SalesHistoryScreen::*part)());
    void buildStatusArea();
    void buildFilterPanel();
    void showList();
    void refreshKeepingPage();
    // Whether the sales are indexed; if not, starts reading them over several turns and lists
    // them once read.
    bool salesAreIndexed();
    void openDetail(std::shared_ptr<Basket> basket);
    QCoro::Task<void> fetchData();

    std::function<void()> m_onBack;
    SalesHistoryFilter m_filter;
    BasketList m_filtered;
    int m_currentPage = 0;
    bool m_showFilters = false;
    bool m_isLoading = false;
    bool m_built = false;
    bool m_inTurns = false;
    QTimer m_nextPart;
    QMetaObject::Connection m_indexWait;
    bool m_wideStatus = true;
    QTimer m_debounce;
    QTimer m_refresh;

    QVBoxLayout* m_column = nullptr;
    QSpacerItem* m_listPlace = nullptr;
    QLabel* m_count = nullptr;
    VSpinner* m_loadingSpinner = nullptr;
    QHBoxLayout* m_statusRow = nullptr;
    QWidget* m_statusArea = nullptr;
    QList<VButtonBase*> m_statusButtons;
    VDropdownPlain* m_statusDropdown = nullptr;
    VButtonBase* m_filterButton = nullptr;
    VTextField* m_search = nullptr;
    QScrollArea* m_filterPanel = nullptr;
    VDatePickerField* m_dateField = nullptr;
    QString m_dateText;
    VDropdownUsers* m_userPicker = nullptr;
    VDropdownCommunities* m_customerPicker = nullptr;
    QStackedWidget* m_results = nullptr;
    VTableSales* m_table = nullptr;
    QLabel* m_pageLabel = nullptr;
    VButtonBase* m_back = nullptr;
    VButtonBase* m_forward = nullptr;
    QLabel* m_emptyTitle = nullptr;
    QLabel* m_emptyText = nullptr;
};
