#pragma once

#include "components/v_list_screen.h"
#include "components/v_table_supplier_orders.h"

#include <functional>
#include <initializer_list>
#include <memory>
#include <qcoro/qcorotask.h>
#include <vector>

class ScreenContext;
class SupplierOrder;

// What one list of supplier documents is: its texts, the types it lists, how a new document is
// made and how the list refreshes itself from the backend.
struct SupplierListKind
{
    QString title;
    QString loadingText;
    QString searchHint;
    QString emptyTitle;
    QString emptyText;
    VIcon emptyIcon = VIcon::package;
    QString createLabel;
    QString createName;
    std::vector<qint64> types;
    VTableSupplierOrders::Parties parties = VTableSupplierOrders::Parties::supplier;
    // Makes the new draft (the document service's creation of this kind).
    std::function<QCoro::Task<std::shared_ptr<SupplierOrder>>(QWidget* screen)> create;
    // The download of the opening refresh.
    std::function<QCoro::Task<void>(ScreenContext& context)> download;
};

// A list of supplier documents on the back office's list frame: the store's documents of its
// types, newest first, 50 a page, found by number, reference, note, date or supplier, drawn by
// `VTableSupplierOrders`; the create action makes a draft and opens it.
class SupplierDocumentsList : public VListScreen
{
    Q_OBJECT

public:
    using OnOpen = std::function<void(std::shared_ptr<SupplierOrder>)>;

    SupplierDocumentsList(SupplierListKind kind, OnOpen onOpen, std::function<void()> onMenu, QWidget* parent = nullptr);

    // The documents of the types that the search text finds, newest first (every one for an
    // empty text).
    static std::vector<std::shared_ptr<SupplierOrder>> documentsFor(const std::vector<qint64>& types, const QString& text);
    std::vector<std::shared_ptr<SupplierOrder>> documentsShown() const;
    // The create action: a new draft, opened at once; nothing opens when the creation fails.
    void createDocument();

private:
    QCoro::Task<void> runCreate();

    SupplierListKind m_kind;
    OnOpen m_onOpen;
    bool m_creating = false;
};

// The stock orders of the site.
class OrdersManageScreen : public SupplierDocumentsList
{
    Q_OBJECT

public:
    OrdersManageScreen(OnOpen onOpen, std::function<void()> onMenu, QWidget* parent = nullptr);
};

// Stock received and incoming transfers, drafts and completed ones together.
class ReceivedManageScreen : public SupplierDocumentsList
{
    Q_OBJECT

public:
    ReceivedManageScreen(OnOpen onOpen, std::function<void()> onMenu, QWidget* parent = nullptr);
};

// The site's returns to its suppliers.
class ReturnsManageScreen : public SupplierDocumentsList
{
    Q_OBJECT

public:
    ReturnsManageScreen(OnOpen onOpen, std::function<void()> onMenu, QWidget* parent = nullptr);
};

// The site's transfers of stock to other sites.
class TransfersManageScreen : public SupplierDocumentsList
{
    Q_OBJECT

public:
    TransfersManageScreen(OnOpen onOpen, std::function<void()> onMenu, QWidget* parent = nullptr);
};
