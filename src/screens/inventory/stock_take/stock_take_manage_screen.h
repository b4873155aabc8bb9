#pragma once

#include "components/v_list_screen.h"

#include <QDateTime>
#include <QWidget>
#include <functional>
#include <memory>
#include <qcoro/qcorotask.h>
#include <vector>

class StockTake;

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

// The Stock Take section's list on the back office's list frame: "New Stock Take" opens the start
// modal; a tap hands the take to the hub.
class StockTakeManageScreen : public VListScreen
{
    Q_OBJECT

public:
    StockTakeManageScreen(std::function<void()> onMenu, std::function<void()> onCounting,
        std::function<void(std::shared_ptr<StockTake>)> onOpen, QWidget* parent = nullptr);

    // The takes that pass the search and the range, newest first (a pure function of the store).
    static std::vector<std::shared_ptr<StockTake>> filtered(
        const QString& search, const QDateTime& rangeStart, const QDateTime& rangeEnd);

    // The takes listed under the search and the range.
    std::vector<std::shared_ptr<StockTake>> takesShown() const;
    VTableStockTakeHistory* historyTable() const;
    void newStockTake();

private:
    QCoro::Task<void> runNewStockTake();

    std::function<void()> m_onCounting;
    bool m_online = true;
};
