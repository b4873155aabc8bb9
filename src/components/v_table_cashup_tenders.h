#pragma once

#include <QWidget>
#include <memory>
#include <vector>

class Tender;
class VTable;

// One page of the tenders a cash-up covers, with the sale each belongs to.
class VTableCashUpTenders : public QWidget
{
    Q_OBJECT

public:
    explicit VTableCashUpTenders(std::vector<std::shared_ptr<Tender>> tenders, QWidget* parent = nullptr);
    VTable* table() const { return m_table; }

    // The label of a basket status; an absent status reads as a sale.
    static QString statusLabel(std::optional<qint64> status);

private:
    VTable* m_table = nullptr;
};
