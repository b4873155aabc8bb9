#pragma once

#include "resources/utils/retrieval_utility.h"

#include <QTimer>
#include <QWidget>
#include <functional>
#include <memory>

class Community;
class CustomerTableModel;
class FileOpener;
class FilePicker;
class Folders;
class QLabel;
class QLineEdit;
class VListBody;
class VButtonIcon;
class VTableCustomers;

// The settings screen's customer list: a page of 50 at a time, searched, refreshed from the
// backend when it opens, with the statement report, spreadsheet import and export, and "Add
// Customer". A chosen or added customer goes to the open-editor callback.
class CustomersManageScreen : public QWidget
{
    Q_OBJECT

public:
    using OpenEditor = std::function<void(std::shared_ptr<Community>)>;

    CustomersManageScreen(OpenEditor onOpenEditor, std::function<void()> onSideMenu, QWidget* parent = nullptr);
    ~CustomersManageScreen() override;

    // What import and export use in place of the system's dialogs and folders (tests).
    struct FileServices
    {
        FilePicker* picker = nullptr;
        Folders* folders = nullptr;
        FileOpener* opener = nullptr;
    };
    static void setFileServices(FileServices services);

    CustomerTableModel* model() const { return m_model; }
    VTableCustomers* table() const { return m_table; }
    QLineEdit* searchField() const { return m_search; }
    bool isLoading() const { return m_loading; }
    bool isCompact() const { return m_compact; }
    QString countText() const;
    // The actions on offer now, by their labels ("Statements", "Import", "Export", "Add Customer").
    QStringList offeredActions() const;
    bool isEmptyPanelShown() const;

    void addCustomer();
    void importCustomers();
    void exportCustomers();
    void openStatements();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QCoro::Task<void> fetchData();
    QCoro::Task<void> runAddCustomer();
    QCoro::Task<void> runImport();
    QCoro::Task<void> runExport();
    void loadInitialData();
    void triggerFilter();
    void runFilter();
    void rebuild();
    void rebuildActions();
    void showNotice(const QString& message);

    OpenEditor m_onOpenEditor;
    std::function<void()> m_onSideMenu;
    CustomerTableModel* m_model;
    RetrievalUtility m_retrieval;
    QTimer m_searchTimer;
    bool m_loading = false;
    bool m_compact = false;
    QWidget* m_menuIcon = nullptr;
    QWidget* m_divider = nullptr;
    QLabel* m_subtitle = nullptr;
    QWidget* m_loadingSpinner = nullptr;
    QWidget* m_actions = nullptr;
    QStringList m_offered;
    QLineEdit* m_search = nullptr;
    VListBody* m_body = nullptr;
    VTableCustomers* m_table = nullptr;
};
