#pragma once

#include "components/v_list_screen.h"

#include <QPointer>
#include <functional>
#include <memory>
#include <qcoro/qcorotask.h>
#include <vector>

class StockTake;
class StockTakeLine;
class StockTakeLineSearch;
class StockTakeCountOverview;
class VButtonBase;
class VTableStockTakeLines;

// Where the take in progress is counted: its overview, a search, the count table ten lines a
// page, Refresh, Complete, discard and the count sheet, and a banner when sales or supplier
// documents moved stock after the expected quantities were taken. While a completion or a
// refresh runs every action is disabled.
class StockTakeCountScreen : public VListScreen
{
    Q_OBJECT

public:
    enum class RefreshKind { online, quick, local };

    StockTakeCountScreen(std::function<void()> onMenu, std::function<void()> onClose,
        std::function<void(std::shared_ptr<StockTake>)> onFinished, QWidget* parent = nullptr);
    ~StockTakeCountScreen() override;

    std::shared_ptr<StockTake> take() const { return m_take; }
    const std::vector<std::shared_ptr<StockTakeLine>>& shownLines() const { return m_shown; }
    int page() const { return m_page; }
    int pageCount() const;
    bool isBusy() const { return m_busy; }
    bool isLoaded() const { return m_loaded; }
    bool isBannerShown() const;
    VTableStockTakeLines* countTable() const { return m_table; }
    StockTakeCountOverview* overview() const { return m_overview; }
    // The actions by name ("countSheet", "refresh", "cancel", "complete", "refreshIcon",
    // "closeIcon", "completeIcon", "bannerRefresh", "backChevron").
    VButtonBase* action(const QString& name) const;

    void goToPage(int page);
    void _goToPageForLine(const QString& lineGuid);
    // The text of the question Complete asks while lines are not counted.
    static QString uncountedText(qsizetype uncounted, qsizetype lines);
    // The three refreshes and the completion (withDocument: the wide layout's "Complete"). Lines
    // not counted are named first, and the completion waits for the answer.
    void refresh(RefreshKind kind);
    void complete(bool withDocument);
    void askToDiscard();
    void discard();
    // The count sheet of every line, to count by hand.
    void printCountSheet();
    // The search over the loaded lines, at once (the field runs it 300 ms after the last key).
    void runSearch();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    static VListSpec spec(StockTakeCountScreen* self);
    QList<VHeaderAction> headerActions(bool compact) const;
    QCoro::Task<void> runRefresh(RefreshKind kind);
    QCoro::Task<void> runCompletion(bool withDocument);
    QCoro::Task<bool> mayComplete();
    QCoro::Task<void> runDiscard();
    void loadInitialData();
    void prepareSearch(int generation);
    void search(const QString& text);
    void rebuildBanner();
    void setLoading(bool loading);
    void showPage();
    void checkStockMoved();
    void setBusy(bool busy);

    std::function<void()> m_onClose;
    std::function<void(std::shared_ptr<StockTake>)> m_onFinished;
    std::shared_ptr<StockTake> m_take;
    std::vector<std::shared_ptr<StockTakeLine>> m_all;
    std::vector<std::shared_ptr<StockTakeLine>> m_shown;
    std::unique_ptr<StockTakeLineSearch> m_lineSearch;
    int m_searchGeneration = 0;
    int m_movedGeneration = 0;
    bool m_stockMoved = false;
    int m_page = 0;
    bool m_busy = false;
    bool m_loaded = false;
    bool m_online = true;
    QWidget* m_banner = nullptr;
    QPointer<VButtonBase> m_bannerRefresh;
    StockTakeCountOverview* m_overview = nullptr;
    VTableStockTakeLines* m_table = nullptr;
    int m_bannerWide = -1;
};
