#pragma once

#include <QTableView>
#include <functional>
#include <memory>

class Community;
class SupplierTableModel;

// The supplier directory's table over the page its model shows: the avatar and name, the contact
// person and the status badge, painted by one delegate (under the name when the table is narrow).
// A search or a page turn changes the model; the table itself is built once. A tap hands the
// supplier on only while the signed-in user may edit suppliers, asked at the tap.
class VTableSuppliers : public QTableView
{
    Q_OBJECT

public:
    using OnTap = std::function<void(std::shared_ptr<Community>)>;

    VTableSuppliers(SupplierTableModel* model, OnTap onTap, QWidget* parent = nullptr);

    // Below this width of its own the table shows one column.
    static constexpr int narrowBelow = 600;
    static constexpr int wideRowHeight = 60;
    static constexpr int narrowRowHeight = 86;
    static constexpr int headerHeight = 50;
    static constexpr int avatarSize = 40;
    bool isNarrow() const { return m_narrow; }

    SupplierTableModel* supplierModel() const { return m_model; }
    // Taps the row of the current page as a pointer would.
    void tapRow(int row);
    // The row under the pointer, or -1.
    int hoveredRow() const { return m_hoveredRow; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void fitWidth(int width);
    void setHoveredRow(int row);

    SupplierTableModel* m_model;
    OnTap m_onTap;
    bool m_narrow = false;
    int m_hoveredRow = -1;
};
