#pragma once

#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>
#include <qcoro/qcorotask.h>
#include <vector>

class CashUp;
class QLabel;
class QVBoxLayout;
class Tender;
class VPrimaryButton;
class VScreenHeader;
class VTableCashUp;
class VTextField;

namespace CashUpUi {
class Pager;
}

// The review of a counted cash-up: counted against expected per payment method with the counted
// amounts correctable, who completed it and a note, the cash breakdown and the transactions; then
// Complete, Cancel, Back to the count, or Refresh when sales came in after it started.
class CashUpOverviewScreen : public QWidget
{
    Q_OBJECT

public:
    CashUpOverviewScreen(std::function<void()> onToggleSidebar, std::function<void()> onCompleted,
        std::function<void()> onBackToCount, std::function<void()> onDiscarded, QWidget* parent = nullptr);

    void complete();
    void cancel();
    void back();
    void refresh();
    void setPage(int page);
    void updateNote(const QString& text);
    void chooseUser(const QString& guid);

    bool isBusy() const { return m_busy; }
    bool amountsEdited() const { return m_amountsEdited; }
    const std::vector<std::shared_ptr<Tender>>& tenders() const { return *m_tenders; }
    VTableCashUp* cashUpTable() const { return m_table; }
    QWidget* newSalesBanner() const { return m_banner; }
    QLabel* overUnder() const { return m_overUnder; }
    QLabel* totalCash() const { return m_totalCash; }

private:
    void build();
    void rebuildTransactions();
    void updateFigures();
    void setBusy(bool busy);
    void sendNotices(bool difference);
    QCoro::Task<void> runRefresh();
    QCoro::Task<void> runComplete();
    std::shared_ptr<CashUp> cashUp() const;

    std::function<void()> m_onToggleSidebar;
    std::function<void()> m_onCompleted;
    std::function<void()> m_onBackToCount;
    std::function<void()> m_onDiscarded;
    // As the cash-up service made them, shared with it.
    std::shared_ptr<const std::vector<std::shared_ptr<Tender>>> m_tenders
        = std::make_shared<const std::vector<std::shared_ptr<Tender>>>();
    qint64 m_sales = 0;
    qint64 m_petty = 0;
    qint64 m_tips = 0;
    qint64 m_total = 0;
    int m_page = 0;
    bool m_amountsEdited = false;
    bool m_busy = false;
    bool m_blind = false;
    bool m_updateQueued = false;
    VScreenHeader* m_header = nullptr;
    QWidget* m_banner = nullptr;
    VPrimaryButton* m_refresh = nullptr;
    VTableCashUp* m_table = nullptr;
    QLabel* m_overUnderLabel = nullptr;
    QLabel* m_overUnder = nullptr;
    QLabel* m_totalCash = nullptr;
    QVBoxLayout* m_transactions = nullptr;
    QWidget* m_transactionsContent = nullptr;
};
