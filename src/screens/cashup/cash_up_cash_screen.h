#pragma once

#include <QWidget>
#include <array>
#include <functional>
#include <qcoro/qcorotask.h>

class QLabel;
class QLineEdit;
class VPrimaryButton;
class VTextField;
class VTextFieldCurrency;

// Counting the till: note by note and coin by coin, or the total typed; "Continue" makes the lines
// with the counted cash and moves the cash-up to review; the back chevron discards it.
class CashUpCashScreen : public QWidget
{
    Q_OBJECT

public:
    struct Denomination
    {
        qint64 cents;
        const char* picture;
        bool note;
    };
    static const std::array<Denomination, 11>& denominations();

    CashUpCashScreen(std::function<void()> onToggleSidebar, std::function<void()> onCountConfirmed,
        std::function<void()> onDiscarded, QWidget* parent = nullptr);

    VTextField* countField(int index) const { return m_counts[std::size_t(index)]; }
    QLabel* rowTotal(int index) const { return m_rowTotals[std::size_t(index)]; }
    VTextFieldCurrency* totalField() const { return m_total; }
    bool isContinuing() const { return m_continuing; }
    void continueToReview();
    void discard();

private:
    void countSubmitted(int index, const QString& text);
    void updateCashTotal();
    void clearCounts();
    QCoro::Task<void> confirm(qint64 countedCents);

    std::function<void()> m_onToggleSidebar;
    std::function<void()> m_onCountConfirmed;
    std::function<void()> m_onDiscarded;
    std::array<VTextField*, 11> m_counts {};
    std::array<QLabel*, 11> m_rowTotals {};
    std::array<qint64, 11> m_rowCents {};
    VTextFieldCurrency* m_total = nullptr;
    bool m_updating = false;
    bool m_continuing = false;
};
