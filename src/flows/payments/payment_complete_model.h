#pragma once

#include "models/basket.h"
#include "models/basket_line.h"
#include "models/receipt_printer.h"

#include <QDateTime>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

// What the payment-complete dialog shows and prints for a settled basket, without the dialog.
class PaymentCompleteModel
{
public:
    PaymentCompleteModel(std::shared_ptr<Basket> basket, bool skipKitchenOrder);

    const std::shared_ptr<Basket>& basket() const { return m_basket; }
    bool skipKitchenOrder() const { return m_skipKitchenOrder; }
    bool isCancelled() const;
    // Account payment (5) or payout (6).
    bool isSettlement() const;
    QString title() const;
    QString amountText() const;
    QString changeDueText() const;
    // A "Cash" or "Change" tender of the basket.
    bool cashUsed() const;

private:
    std::shared_ptr<Basket> m_basket;
    bool m_skipKitchenOrder;
};

// The automatic sign-out of the payment-complete dialog, against a clock that tests can move.
class SignOutCountdown
{
public:
    using Clock = std::function<QDateTime()>;
    explicit SignOutCountdown(Clock clock = {});

    // The seconds of the general settings, the last one that is on: 300 for "sign_out_after_5_min",
    // 5 for "sign_out_after_5_sec"; none when both are off.
    static std::optional<int> secondsFor(bool fiveMinutes, bool fiveSeconds);

    void start(int seconds);
    void cancel() { m_deadline = {}; }
    bool isRunning() const { return m_deadline.isValid(); }
    int totalSeconds() const { return m_seconds; }
    // Rounded up; 0 once due.
    int secondsLeft() const;
    double fractionLeft() const;
    bool isDue() const;

private:
    QDateTime now() const;
    Clock m_clock;
    QDateTime m_deadline;
    int m_seconds = 0;
};
