/*
 * Presents the supplier list as a three-column Qt table, one page at a time. The full list is kept
 * here, while the base class decides how many rows the current page has and maps a row to its
 * place in the list through listIndex. Cell values are read from the shared records at the moment
 * the view asks, so after a record changes refreshRows has to announce it. Initials and status
 * texts are borrowed from the customer table, so both directories word them alike.
 */
#include "flows/suppliers/supplier_table_model.h"

#include "flows/customers/customer_table_model.h"
#include "models/community.h"

SupplierTableModel::SupplierTableModel(QObject* parent)
    : PagedTableModel(1, parent)
{ }

SupplierTableModel::~SupplierTableModel() = default;

void SupplierTableModel::setSuppliers(std::vector<std::shared_ptr<Community>> suppliers)
{
    replaceList([&] {
        // The list is swapped inside the callable given to replaceList, which gets the new length
        // back, so that the paging and the list change together.
        m_suppliers = std::move(suppliers);
        return int(m_suppliers.size());
    });
}

void SupplierTableModel::refreshRows()
{
    // An empty page has no last row: rowCount() - 1 would be -1 and give an invalid index.
    if (rowCount() > 0)
        emit dataChanged(index(0, 0), index(rowCount() - 1, columnCount_ - 1));
}

std::shared_ptr<Community> SupplierTableModel::supplierAt(int row) const
{
    // A negative index means the row is not on the page; the null returned then makes data answer
    // with an empty value.
    const int at = listIndex(row);
    return at < 0 ? nullptr : m_suppliers[std::size_t(at)];
}

std::vector<std::shared_ptr<Community>> SupplierTableModel::page() const
{
    if (rowCount() == 0)
        return {};
    // A page is one unbroken stretch of the list: with 70 suppliers, page 2 starts at index 50 and
    // takes 20.
    const auto first = m_suppliers.begin() + listIndex(0);
    return {first, first + rowCount()};
}

int SupplierTableModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : columnCount_;
}

QString SupplierTableModel::contactPerson(const Community& supplier)
{
    // The space is added whatever is missing, so a first name alone gives "Ann " with the space at
    // its end.
    return supplier.fname.value_or(QString()) + QLatin1Char(' ') + supplier.sname.value_or(QString());
}

QVariant SupplierTableModel::data(const QModelIndex& index, int role) const
{
    const std::shared_ptr<Community> supplier = supplierAt(index.row());
    if (!supplier)
        return {};
    switch (role) {
    case Qt::DisplayRole:
        switch (index.column()) {
        case supplierColumn:
            return supplier->name.value_or(QString());
        case contactColumn:
            return contactPerson(*supplier);
        case statusColumn:
            return CustomerTableModel::statusText(*supplier);
        }
        return {};
    case Qt::ToolTipRole:
        return index.column() == supplierColumn ? QVariant(supplier->name.value_or(QString())) : QVariant();
    case initialsRole:
        return CustomerTableModel::initialsOf(*supplier);
    case imagePathRole:
        return supplier->imagePath.value_or(QString());
    case activeRole:
        return supplier->live == QStringLiteral("1");
    case contactRole:
        return contactPerson(*supplier);
    }
    return {};
}

QVariant SupplierTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal)
        return {};
    if (role == Qt::TextAlignmentRole)
        return int(Qt::AlignLeft | Qt::AlignVCenter);
    if (role != Qt::DisplayRole)
        return {};
    switch (section) {
    case supplierColumn:
        return QStringLiteral("Supplier");
    case contactColumn:
        return QStringLiteral("Contact Person");
    case statusColumn:
        return QStringLiteral("Status");
    }
    return {};
}
