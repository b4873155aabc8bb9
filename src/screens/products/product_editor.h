#pragma once

#include "components/v_editor_screen.h"
#include "screens/products/product_editor_constants.h"

#include <QMargins>
#include <QWidget>
#include <functional>
#include <memory>
#include <qcoro/qcorotask.h>

class ImageFilePicker;
class PictureCard;
class Product;
class QBoxLayout;
class QLabel;
class QLineEdit;
class QStackedWidget;
class QVBoxLayout;
class VTextFieldSKU;

// The three kinds of product a new product can be switched between, and the form of its kind.
class ProductTypeTabs : public QWidget
{
    Q_OBJECT

public:
    explicit ProductTypeTabs(std::shared_ptr<Product> product, QWidget* parent = nullptr);

    int selectedIndex() const { return m_index; }
    void selectTab(int index);
    QWidget* content() const { return m_content; }
    // Shows the tabs again for the product as it now is (one that has become existing keeps its kind).
    void refresh() { rebuild(); }
    // While the editor's opening refresh brings attributes, options and variant joins: the
    // variants form shows it is busy (also a form made meanwhile).
    void setVariantsRefreshing(bool refreshing);
    bool isVariantsRefreshing() const { return m_variantsRefreshing; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void rebuild();

    QBoxLayout* m_tabsLayout = nullptr;

    std::shared_ptr<Product> m_product;
    int m_index = 0;
    bool m_variantsRefreshing = false;
    QVBoxLayout* m_layout;
    QWidget* m_tabs = nullptr;
    QWidget* m_content = nullptr;
};

// The editor of one product of any kind, on the editor frame. It works on the stored record
// itself: every field change is saved at once; "Add"/"Update" writes it through, "Cancel" removes
// what a new product left behind. The host passes the callbacks; later callers (the quick product
// editor) shape it with the options.
class ProductsEditorScreen : public VEditorScreen
{
    Q_OBJECT

public:
    struct Options
    {
        bool showImage = true;
        bool showTypeTabs = true;
        // The host's section-menu icon (on windows up to 1200 wide) and, on narrow windows, the
        // header of icons in place of the buttons.
        bool sectionMenu = true;
        bool compactHeader = true;
        // The duplicate-barcode check before a save.
        bool checkBarcodes = true;
        // A save leaves through onBack; otherwise the editor stays on the product.
        bool leaveAfterSave = true;
        // The product counts as existing once the backend has created it (createdAt), whatever its
        // sync flags say; otherwise also while it is synchronised.
        bool existingByCreatedAt = false;
        // Below this width of the body the image block and the form stack.
        int stackedBodyBelow = ProductScreens::stackedBodyBelow;
        QMargins margins {24, 20, 24, 0};
    };

    ProductsEditorScreen(std::shared_ptr<Product> product, std::function<void()> onMenuPressed,
        std::function<void()> onBack, QWidget* parent = nullptr);
    ProductsEditorScreen(std::shared_ptr<Product> product, std::function<void()> onMenuPressed,
        std::function<void()> onBack, Options options, QWidget* parent = nullptr);
    ~ProductsEditorScreen() override;

    std::shared_ptr<Product> product() const { return m_product; }
    QString title() const;
    // Existing for the title and the buttons: "Update", "Delete".
    bool isExisting() const;
    bool skuTaken() const;
    // Whether the signed-in user may save (add a new one, or edit an existing one).
    bool mayEdit() const;
    QLineEdit* nameField() const { return m_name; }
    QLineEdit* skuField() const;
    QLineEdit* descriptionField() const { return m_description; }
    ProductTypeTabs* typeTabs() const { return m_tabs; }

    void save() override;
    void cancel() { leave(); }
    void deleteProduct();
    void requestDelete() override { deleteProduct(); }
    // The picture card's tap: a picture picked is uploaded to the images service and becomes the
    // product's picture.
    void pickImage();
    PictureCard* pictureCard() const { return m_picture; }
    // Tests pick pictures through their own picker.
    void setImagePicker(ImageFilePicker* picker) { m_imagePicker = picker; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    static VEditorSpec specFor(const Options& options);
    QList<VHeaderAction> actions(bool compact) const;
    QCoro::Task<SaveOutcome> runSave();
    QCoro::Task<bool> runDelete();
    QCoro::Task<void> runPickImage();
    QCoro::Task<void> fetchData();
    QCoro::Task<void> downloadData();
    void workEnded();
    void refreshSkuLabel();
    void changed();
    QWidget* buildGeneral();
    void addTagChip(const QString& name);

    // The guid its records are held by while the editor is open.
    QString m_heldGuid;
    std::shared_ptr<Product> m_product;
    Options m_options;
    bool m_loading = false;
    bool m_refreshStarted = false;
    QLineEdit* m_name = nullptr;
    VTextFieldSKU* m_sku = nullptr;
    QLineEdit* m_description = nullptr;
    QLabel* m_skuTaken = nullptr;
    QWidget* m_chips = nullptr;
    QStringList m_selectedTags;
    ProductTypeTabs* m_tabs = nullptr;
    PictureCard* m_picture = nullptr;
    ImageFilePicker* m_imagePicker = nullptr;
};
