#pragma once

#include "components/v_list_screen.h"
#include "screens/impex/impex_actions.h"
#include "sync/retrieval_utility.h"

#include <functional>
#include <memory>

class Community;
class CustomerTableModel;
class VTableCustomers;

// The settings screen's customer list: a page of 50 at a time, searched, refreshed from the
// backend when it opens, with the statement report, spreadsheet import and export, and "Add
// Customer". A chosen or added customer goes to the open-editor callback.
class CustomersManageScreen : public VListScreen
{
    Q_OBJECT

public:
    using OpenEditor = std::function<void(std::shared_ptr<Community>)>;

    CustomersManageScreen(OpenEditor onOpenEditor, std::function<void()> onSideMenu, QWidget* parent = nullptr);
    ~CustomersManageScreen() override;

    // What import and export use in place of the system's dialog, folders and opener (tests).
    using FileServices = ImpexActions::Files;
    static void setFileServices(FileServices services);

    CustomerTableModel* model() const { return m_model; }
    VTableCustomers* table() const { return m_table; }
    bool isEmptyPanelShown() const { return isEmptyCardShown(); }

    void addCustomer();
    void importCustomers();
    void exportCustomers();
    void openStatements();

private:
    static VListSpec spec(CustomersManageScreen* self);
    QList<VHeaderAction> actions();
    QCoro::Task<void> runAddCustomer();

    OpenEditor m_onOpenEditor;
    CustomerTableModel* m_model = nullptr;
    RetrievalUtility m_retrieval;
    VTableCustomers* m_table = nullptr;
};
