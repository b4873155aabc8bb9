#pragma once

#include "screens/products/product_editor.h"

#include <QWidget>
#include <memory>
#include <qcoro/qcorotask.h>

class Product;

// The quick product editor the till opens: the product editor on a panel over the till, shaped
// by its options. A save keeps the panel open on the product (it then reads "Update Product" and
// offers "Delete"); the back chevron and "Cancel" discard what a new product left behind, and
// "Delete" deletes it, both as in the product editor, and then the panel closes.
class ProductsOnboardingEditorScreen : public QWidget
{
    Q_OBJECT

public:
    explicit ProductsOnboardingEditorScreen(std::shared_ptr<Product> product, QWidget* parent = nullptr);

    // The product editor's options for this panel.
    static ProductsEditorScreen::Options editorOptions();
    // Shows the panel over the window of `over`, in a slide-up modal a tap outside does not close.
    static ProductsOnboardingEditorScreen* open(QWidget* over, std::shared_ptr<Product> product);
    // The till's add entries: a blank standard product in the product box, then the panel on it.
    // Nothing opens when the product cannot be made.
    static QCoro::Task<void> openForNewProduct(QWidget* over);

    ProductsEditorScreen* editor() const { return m_editor; }
    std::shared_ptr<Product> product() const;

    static int widthFor(int windowWidth);
    static int marginFor(int windowWidth);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;

private:
    void fitWindow();

    ProductsEditorScreen* m_editor;
};
