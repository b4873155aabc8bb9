#pragma once

#include "components/v_list_screen.h"

#include <QWidget>
#include <functional>
#include <memory>
#include <qcoro/qcorotask.h>
#include <vector>

class StockTake;
class StockTakeLine;
class StockTakeCountOverview;

// A completed take's lines: product, expected, actual and their difference, read-only.
class VTableStockTakeLinesDetail : public QWidget
{
    Q_OBJECT

public:
    VTableStockTakeLinesDetail(
        std::shared_ptr<StockTake> take, std::vector<std::shared_ptr<StockTakeLine>> lines, QWidget* parent = nullptr);
};

// One take shown read-only: its overview with figures computed from its lines (nothing is
// rewritten), the lines ten a page, and Print. It downloads the take's lines when it opens.
class StockTakeDetailScreen : public VListScreen
{
    Q_OBJECT

public:
    StockTakeDetailScreen(std::shared_ptr<StockTake> take, std::function<void()> onMenu, std::function<void()> onClose,
        QWidget* parent = nullptr);

    const std::vector<std::shared_ptr<StockTakeLine>>& lines() const { return m_lines; }
    StockTakeCountOverview* overview() const { return m_overview; }
    // Until the take's lines are downloaded and read.
    bool isLoading() const { return !m_loaded; }
    void goToPage(int page);
    // The result sheet: the lines whose count differs from the expected quantity.
    void printSheet();

private:
    static VListSpec spec(StockTakeDetailScreen* self, std::shared_ptr<StockTake> take, std::function<void()> onClose);
    void loadLines();

    std::shared_ptr<StockTake> m_take;
    std::vector<std::shared_ptr<StockTakeLine>> m_lines;
    bool m_loaded = false;
    StockTakeCountOverview* m_overview = nullptr;
};
