#pragma once

#include <QWidget>
#include <memory>

class CashUp;
class VTable;

// The lines of one cash-up with counted, expected and difference amounts, and a total row; nothing
// once the cash-up is no longer stored.
class VTableCashUpDetail : public QWidget
{
    Q_OBJECT

public:
    explicit VTableCashUpDetail(std::shared_ptr<CashUp> cashUp, QWidget* parent = nullptr);
    VTable* table() const { return m_table; }

private:
    VTable* m_table = nullptr;
};
