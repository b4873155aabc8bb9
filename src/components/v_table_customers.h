#pragma once

#include <QHash>
#include <QImage>
#include <QTableView>
#include <functional>
#include <memory>
#include <vector>

class Community;
class CustomerTableModel;

// The customers screen's table: avatar and name, status tag, balance, one page of the model at a
// time. A tap opens the customer when the user may edit customers.
class VTableCustomers : public QTableView
{
    Q_OBJECT

public:
    using OnTap = std::function<void(std::shared_ptr<Community>)>;
    static constexpr int rowHeight = 64;
    static constexpr int avatarSize = 40;

    // Over the given customers, paged by its own model.
    VTableCustomers(std::vector<std::shared_ptr<Community>> customers, OnTap onTap, QWidget* parent = nullptr);
    // Over a model its owner keeps (the customers screen pages and searches it).
    VTableCustomers(CustomerTableModel* model, OnTap onTap, QWidget* parent = nullptr);

    CustomerTableModel* customerModel() const { return m_model; }
    // Taps the row as a pointer would.
    void tapRow(int row);
    // The avatar picture of an address, once loaded; null until then.
    QImage picture(const QString& address) const { return m_pictures.value(address); }

signals:
    void customerTapped(std::shared_ptr<Community> customer);

private:
    void setUp();
    void loadPicture(const QString& address);

    CustomerTableModel* m_model;
    OnTap m_onTap;
    QHash<QString, QImage> m_pictures;
    friend class CustomerRowDelegate;
};
