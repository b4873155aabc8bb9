#pragma once

#include "flows/paged_table_model.h"

#include <memory>
#include <vector>

class Community;

// The supplier directory's table: the listed suppliers a page of 50 at a time. A search replaces
// the list and goes back to the first page; only the current page is ever turned into rows.
class SupplierTableModel : public PagedTableModel
{
    Q_OBJECT

public:
    enum Column { supplierColumn, contactColumn, statusColumn, columnCount_ };
    enum Role {
        initialsRole = Qt::UserRole + 1,
        imagePathRole,
        activeRole, // bool: `live` is "1"
        contactRole, // the contact person, also shown under the name in the narrow form
    };

    explicit SupplierTableModel(QObject* parent = nullptr);
    ~SupplierTableModel() override;

    // Replaces the listed suppliers and goes back to page 1 (an empty directory is "Page 1 of 1").
    void setSuppliers(std::vector<std::shared_ptr<Community>> suppliers);
    // Rows show their records' values again (after a download changed them).
    void refreshRows();

    std::shared_ptr<Community> supplierAt(int row) const;
    // The suppliers of the current page, in order.
    std::vector<std::shared_ptr<Community>> page() const;

    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    // "Ann Lee"; a missing part as the empty text.
    static QString contactPerson(const Community& supplier);

private:
    std::vector<std::shared_ptr<Community>> m_suppliers;
};
