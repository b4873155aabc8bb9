#pragma once

#include <QDateTime>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

class CashUp;
class CashUpBloc;
class QLabel;
class QVBoxLayout;
class Tender;
class User;
class VScreenHeader;

// The start of a cash-up: why one cannot start, or the choice of a store or a cashier cash-up (and
// the cashier); "Continue" starts it, opens the drawer on every receipt printer and hands over to
// the count.
class CashUpTypeScreen : public QWidget
{
    Q_OBJECT

public:
    CashUpTypeScreen(
        std::function<void()> onToggleSidebar, std::function<void()> onCashUpStarted, QWidget* parent = nullptr);
    ~CashUpTypeScreen() override;

    static bool isStoreCashUpPossible(
        const std::shared_ptr<CashUp>& lastCompleted, const std::shared_ptr<Tender>& lastPayment);
    static bool isCashierCashUpPossible(const QString& cashierGuid);

    void selectType(int type);
    void selectUser(const QString& guid);
    int selectedType() const { return m_type; }
    bool isStartAllowed() const { return m_startAllowed; }
    // Continue in the primary colour: online and the start allowed.
    bool continueLit() const;
    bool isLoading() const { return m_loading; }
    VScreenHeader* header() const { return m_header; }
    // What waits to be checked, shown above the choice; hidden when nothing waits.
    QLabel* checksNotice() const { return m_checksNotice; }
    // Continue, as the button does.
    void start();

private:
    QPointer<CashUpBloc> m_cashUpBloc;
    void rebuild();
    QCoro::Task<void> fetchData();
    QCoro::Task<void> startCashUp();
    QWidget* choiceCard(bool storeShown, bool cashierShown);
    // Whether a cashier cash-up of `cashierGuid` can start; empty while its tenders are still walked.
    std::optional<bool> cashierCashUpPossibleSoFar(const QString& cashierGuid);
    void checkCashierPart(quint64 round, bool first);

    struct CashierCheck
    {
        QString cashier;
        QDateTime bound;
        std::size_t walked = 0;
        std::optional<bool> answer;
    };
    std::optional<CashierCheck> m_cashierCheck;
    quint64 m_cashierCheckRound = 0;
    static constexpr std::size_t kCashierCheckPart = 200;

    std::function<void()> m_onToggleSidebar;
    std::function<void()> m_onCashUpStarted;
    VScreenHeader* m_header;
    QVBoxLayout* m_body;
    QLabel* m_checksNotice;
    QWidget* m_content = nullptr;
    bool m_loading = false;
    bool m_starting = false;
    int m_type = 0;
    std::shared_ptr<User> m_user;
    bool m_startAllowed = false;
    bool m_rebuildQueued = false;
    int m_actionState = -1;
};
