#pragma once

#include "components/v_table.h"

#include <QPointer>
#include <QWidget>
#include <functional>

class QVBoxLayout;

// The lines of the cash-up under review, one per payment method: the counted amount editable in
// place and, unless the cash-up is blind, the expected amount and the difference; then a total row.
class VTableCashUp : public QWidget
{
    Q_OBJECT

public:
    VTableCashUp(
        std::function<void()> onPaymentMethodsChanged, std::function<void()> onAmountEdited, QWidget* parent = nullptr);

    void rebuild();
    VTable* table() const { return m_table; }

private:
    void submit(const QString& lineGuid, const QString& text);

    std::function<void()> m_onPaymentMethodsChanged;
    std::function<void()> m_onAmountEdited;
    QVBoxLayout* m_layout;
    QPointer<VTable> m_table;
    // The cash-up whose vanished payment method was already reported: once per cash-up.
    QString m_reportedFor;
    bool m_rebuildQueued = false;
};
