#pragma once

#include "components/v_list_screen.h"
#include "screens/impex/impex_actions.h"
#include "sync/retrieval_utility.h"

#include <functional>
#include <memory>

class Community;
class SupplierSearchIndex;
class SupplierTableModel;
class VTableSuppliers;

// The supplier directory: the company's suppliers (inactive ones too) by name, 50 a page,
// searched after a pause in typing, refreshed from the backend when it opens, with spreadsheet
// import and export and "Add Supplier". The open callback gets the tapped supplier, or nothing
// for a new one.
class SuppliersManageScreen : public VListScreen
{
    Q_OBJECT

public:
    using OnOpen = std::function<void(std::shared_ptr<Community>)>;

    SuppliersManageScreen(OnOpen onOpen, std::function<void()> onSideMenu, QWidget* parent = nullptr);
    ~SuppliersManageScreen() override;

    // What import and export use in place of the system's dialog, folders and opener (tests).
    static void setFileServices(ImpexActions::Files files);

    SupplierTableModel* suppliersModel() const { return m_model; }
    VTableSuppliers* suppliersTable() const { return m_table; }

    void addSupplier();
    void importSuppliers();
    void exportSuppliers();

private:
    static VListSpec spec(SuppliersManageScreen* self);
    QList<VHeaderAction> actions();

    OnOpen m_onOpen;
    SupplierSearchIndex* m_index;
    SupplierTableModel* m_model;
    VTableSuppliers* m_table = nullptr;
    RetrievalUtility m_retrieval;
};
