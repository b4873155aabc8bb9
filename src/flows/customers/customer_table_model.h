#pragma once

#include "flows/paged_table_model.h"

#include <memory>
#include <vector>

class Community;

// The customers screen's table: the shown list a page at a time. Searching replaces the list and
// goes back to the first page; only the current page is ever turned into rows.
class CustomerTableModel : public PagedTableModel
{
    Q_OBJECT

public:
    enum Column { customerColumn, statusColumn, balanceColumn, columnCount_ };
    enum Role {
        initialsRole = Qt::UserRole + 1,
        imagePathRole,
        activeRole, // bool: `live` is "1"
        guidRole,
    };

    explicit CustomerTableModel(QObject* parent = nullptr);
    ~CustomerTableModel() override;

    // Replaces the shown list and goes back to page 1.
    void setCustomers(std::vector<std::shared_ptr<Community>> customers);
    const std::vector<std::shared_ptr<Community>>& customers() const { return m_customers; }
    std::shared_ptr<Community> customerAt(int row) const;

    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    // The table's texts of one record.
    static QString initialsOf(const Community& customer);
    static QString statusText(const Community& customer);
    static QString balanceText(const Community& customer);

private:
    std::vector<std::shared_ptr<Community>> m_customers;
};
