#pragma once

#include <QDateTime>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <memory>
#include <qcoro/qcorotask.h>
#include <vector>

class StockTake;
class VListBody;
class VTextField;
class QLabel;
class QVBoxLayout;

// The takes of the local store with their status and type, newest first, 50 a page, found by
// date or site and filtered by a date range. A tap opens a take; a paused one resumes counting.
class VTableStockTakeHistory : public QWidget
{
    Q_OBJECT

public:
    VTableStockTakeHistory(std::function<void(std::shared_ptr<StockTake>)> onOpen,
        std::vector<std::shared_ptr<StockTake>> takes, QWidget* parent = nullptr);
    void tapRow(int row);

private:
    std::function<void(std::shared_ptr<StockTake>)> m_onOpen;
    std::vector<std::shared_ptr<StockTake>> m_takes;
};

// The Stock Take section's list: "New Stock Take" opens the start modal.
class StockTakeManageScreen : public QWidget
{
    Q_OBJECT

public:
    StockTakeManageScreen(std::function<void()> onMenu, std::function<void()> onCounting,
        std::function<void(std::shared_ptr<StockTake>)> onOpen, QWidget* parent = nullptr);

    // The takes that pass the search and the range, newest first (a pure function of the store).
    static std::vector<std::shared_ptr<StockTake>> filtered(
        const QString& search, const QDateTime& rangeStart, const QDateTime& rangeEnd);

    const std::vector<std::shared_ptr<StockTake>>& shown() const { return m_shown; }
    int page() const { return m_page; }
    QString pageText() const;
    QString countText() const;
    VTextField* searchField() const { return m_search; }
    VTableStockTakeHistory* table() const { return m_table; }
    void setRange(const QDateTime& start, const QDateTime& end);
    void newStockTake();
    void goToPage(int page);

protected:
    void showEvent(QShowEvent* event) override;

private:
    QCoro::Task<void> refresh();
    QCoro::Task<void> runNewStockTake();
    void fill();
    void filter();
    void rebuildBody();
    void rebuildHeader();

    std::function<void()> m_onMenu;
    std::function<void()> m_onCounting;
    std::function<void(std::shared_ptr<StockTake>)> m_onOpen;
    std::vector<std::shared_ptr<StockTake>> m_shown;
    int m_page = 0;
    bool m_loading = false;
    bool m_online = true;
    bool m_filtersShown = false;
    bool m_refreshStarted = false;
    QDateTime m_rangeStart;
    QDateTime m_rangeEnd;
    QTimer m_filterTimer;
    QVBoxLayout* m_layout;
    QWidget* m_header = nullptr;
    QWidget* m_filters = nullptr;
    VTextField* m_search = nullptr;
    VListBody* m_list = nullptr;
    VTableStockTakeHistory* m_table = nullptr;
    QLabel* m_count = nullptr;
};
