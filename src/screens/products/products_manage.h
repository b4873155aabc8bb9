#pragma once

#include "components/v_list_screen.h"
#include "sync/retrieval_utility.h"

#include <functional>
#include <memory>
#include <qcoro/qcorotask.h>

class FileOpener;
class FilePicker;
class Folders;
class Product;
class ProductTableModel;
class VTableProducts;

// The product list: searched, paged 50 at a time, refreshed from the backend when it opens,
// with spreadsheet import and export and "Add Product". Usable as a tab of a host: the host
// decides what opening a product does.
class ProductsManageScreen : public VListScreen
{
    Q_OBJECT

public:
    using OnProductSelected = std::function<void(std::shared_ptr<Product>)>;

    ProductsManageScreen(
        OnProductSelected onProductSelected, std::function<void()> onMenuPressed, QWidget* parent = nullptr);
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
    bool isEmptyPanelShown() const { return isEmptyCardShown(); }

    void addProduct();
    void importProducts();
    void exportProducts();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    static VListSpec spec(ProductsManageScreen* self);
    QList<VHeaderAction> actions(bool compact);
    QCoro::Task<void> runAdd();

    OnProductSelected m_onProductSelected;
    ProductTableModel* m_model = nullptr;
    RetrievalUtility m_retrieval;
    QString m_keyBuffer;
    VTableProducts* m_table = nullptr;
};
