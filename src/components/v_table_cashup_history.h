#pragma once

#include <QWidget>
#include <functional>
#include <memory>
#include <vector>

class CashUp;
class VTable;

// One row per cash-up: when, store or cashier, and whether it came out over, under or balanced.
class VTableCashUpHistory : public QWidget
{
    Q_OBJECT

public:
    VTableCashUpHistory(std::function<void(std::shared_ptr<CashUp>)> onCashUpSelected,
        std::vector<std::shared_ptr<CashUp>> cashUps, QWidget* parent = nullptr);
    VTable* table() const { return m_table; }

private:
    VTable* m_table = nullptr;
};
