#pragma once

#include "resources/utils/retrieval_utility.h"

#include <QTimer>
#include <QWidget>
#include <qcoro/qcorotask.h>
#include <functional>
#include <memory>

class FileOpener;
class FilePicker;
class Folders;
class Product;
class ProductTableModel;
class QLabel;
class QLineEdit;
class VListBody;
class VButtonIcon;
class VTableProducts;

// The product list: searched, paged 50 at a time, refreshed from the backend when it opens,
// with spreadsheet import and export and "Add Product". Usable as a tab of a host: the host
// decides what opening a product does.
class ProductsManageScreen : public QWidget
{
    Q_OBJECT

public:
    using OnProductSelected = std::function<void(std::shared_ptr<Product>)>;

    ProductsManageScreen(OnProductSelected onProductSelected, std::function<void()> onMenuPressed,
        QWidget* parent = nullptr);
    ~ProductsManageScreen() override;

    // What import and export use in place of the system's dialogs and folders (tests).
    struct FileServices
    {
        FilePicker* picker = nullptr;
        Folders* folders = nullptr;
        FileOpener* opener = nullptr;
    };
    static void setFileServices(FileServices services);

    ProductTableModel* model() const { return m_model; }
    VTableProducts* table() const { return m_table; }
    QLineEdit* searchField() const { return m_search; }
    QString countText() const;
    QStringList offeredActions() const { return m_offered; }
    bool isEmptyPanelShown() const;
    bool isLoading() const { return m_loading; }

    void addProduct();
    void importProducts();
    void exportProducts();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QCoro::Task<void> fetchProducts();
    QCoro::Task<void> downloadProducts();
    QCoro::Task<void> runAdd();
    QCoro::Task<void> runImport();
    QCoro::Task<void> runExport();
    void loadInitialData();
    void runFilter();
    void rebuild();
    void rebuildActions();

    OnProductSelected m_onProductSelected;
    std::function<void()> m_onMenuPressed;
    ProductTableModel* m_model;
    RetrievalUtility m_retrieval;
    QTimer m_searchTimer;
    QString m_keyBuffer;
    bool m_loading = false;
    bool m_refreshStarted = false;
    QStringList m_offered;
    QWidget* m_menuIcon = nullptr;
    QLabel* m_subtitle = nullptr;
    QWidget* m_actions = nullptr;
    QLineEdit* m_search = nullptr;
    VListBody* m_body = nullptr;
    VTableProducts* m_table = nullptr;
};
