#pragma once

#include <QWidget>
#include <functional>
#include <memory>
#include <qcoro/qcorotask.h>
#include <vector>

class StockTake;
class StockTakeLine;
class StockTakeCountOverview;
class VListBody;
class QVBoxLayout;

// A completed take's lines: product, expected, actual and their difference, read-only.
class VTableStockTakeLinesDetail : public QWidget
{
    Q_OBJECT

public:
    VTableStockTakeLinesDetail(
        std::shared_ptr<StockTake> take, std::vector<std::shared_ptr<StockTakeLine>> lines, QWidget* parent = nullptr);
};

// One take shown read-only: its overview with figures computed from its lines (nothing is
// rewritten), the lines ten a page, and Print.
class StockTakeDetailScreen : public QWidget
{
    Q_OBJECT

public:
    StockTakeDetailScreen(std::shared_ptr<StockTake> take, std::function<void()> onMenu, std::function<void()> onClose,
        QWidget* parent = nullptr);

    const std::vector<std::shared_ptr<StockTakeLine>>& lines() const { return m_lines; }
    StockTakeCountOverview* overview() const { return m_overview; }
    QString pageText() const;
    bool isLoading() const { return m_loading; }
    void goToPage(int page);
    // The result sheet: the lines whose count differs from the expected quantity.
    void printSheet();

private:
    QCoro::Task<void> load();
    void rebuildBody();

    std::shared_ptr<StockTake> m_take;
    std::function<void()> m_onMenu;
    std::function<void()> m_onClose;
    std::vector<std::shared_ptr<StockTakeLine>> m_lines;
    int m_page = 0;
    bool m_loading = false;
    QVBoxLayout* m_layout;
    StockTakeCountOverview* m_overview = nullptr;
    VListBody* m_list = nullptr;
    QWidget* m_spinner = nullptr;
};
