#pragma once

#include <QAbstractTableModel>
#include <memory>
#include <vector>

class Community;

// The supplier directory's table: the listed suppliers a page of 50 at a time. A search replaces
// the list and goes back to the first page; only the current page is ever turned into rows.
class SupplierTableModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    static constexpr int pageSize = 50;
    enum Column { supplierColumn, contactColumn, statusColumn, columnCount_ };
    enum Role {
        initialsRole = Qt::UserRole + 1,
        imagePathRole,
        activeRole, // bool: `live` is "1"
        contactRole, // the contact person, also shown under the name in the narrow form
    };

    explicit SupplierTableModel(QObject* parent = nullptr);
    ~SupplierTableModel() override;

    // Replaces the listed suppliers and goes back to page 1.
    void setSuppliers(std::vector<std::shared_ptr<Community>> suppliers);
    int count() const { return int(m_suppliers.size()); }
    // Rows show their records' values again (after a download changed them).
    void refreshRows();

    int pageIndex() const { return m_page; }
    // Never fewer than one: an empty directory is "Page 1 of 1".
    int pageCount() const;
    bool canGoBack() const { return m_page >= 1; }
    bool canGoForward() const { return (m_page + 1) * pageSize < count(); }
    void goBack();
    void goForward();
    // "Page 2 of 3".
    QString pageText() const;
    std::shared_ptr<Community> supplierAt(int row) const;
    // The suppliers of the current page, in order.
    std::vector<std::shared_ptr<Community>> page() const;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    // "Ann Lee"; a missing part as the empty text.
    static QString contactPerson(const Community& supplier);

signals:
    void pageChanged();

private:
    void setPage(int page);
    int firstRow() const { return m_page * pageSize; }

    std::vector<std::shared_ptr<Community>> m_suppliers;
    int m_page = 0;
};
