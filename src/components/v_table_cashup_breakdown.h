#pragma once

#include <QWidget>

class VTable;

// The cash taken, in one row "Cash": sales less tips, tips, petty cash and their total.
class VTableCashUpBreakdown : public QWidget
{
    Q_OBJECT

public:
    VTableCashUpBreakdown(double salesTotal, double pettyCashTotal, double tipsTotal, QWidget* parent = nullptr);
    VTable* table() const { return m_table; }

private:
    VTable* m_table = nullptr;
};
