/*
 * Frames the product editor as a rounded card that slides up over another widget's window.
 * openForNewProduct() first waits for a product record and hands it to open(), which builds the
 * panel, gives it to the modal and fits it. The size comes from the surrounding width and height
 * through widthFor() and marginFor(), while fitWindow() applies the same margin to the panel's
 * inner layout. Saving and deleting stay with the embedded editor, which only calls back when the
 * panel is to close.
 */
#include "screens/onboarding/products_onboarding_editor_screen.h"

#include "backend/detached_task.h"
#include "blocs/product_bloc.h"
#include "blocs/service_registry.h"
#include "components/slide_up_modal.h"
#include "components/v_palette.h"
#include "models/product.h"
#include "screens/onboarding/quick_screen_constants.h"

#include <QDebug>
#include <QEvent>
#include <QPainter>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

ProductsOnboardingEditorScreen::ProductsOnboardingEditorScreen(std::shared_ptr<Product> product, QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("productsOnboardingEditorScreen"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(30, 30, 30, 30);
    // Both the editor's callback and the queued close check or depend on the panel still being
    // there: the callback tests this pointer, and the timer is dropped with its context object.
    QPointer<ProductsOnboardingEditorScreen> self(this);
    m_editor = new ProductsEditorScreen(
        std::move(product), {},
        [self] {
            // After the editor's own step has returned, not inside it.
            if (self)
                QTimer::singleShot(0, self, [self] { SlideUpModal::closeContaining(self); });
        },
        editorOptions(), this);
    layout->addWidget(m_editor);
}

ProductsEditorScreen::Options ProductsOnboardingEditorScreen::editorOptions()
{
    ProductsEditorScreen::Options options;
    options.sectionMenu = false;
    options.compactHeader = false;
    options.checkBarcodes = false;
    options.leaveAfterSave = false;
    options.existingByCreatedAt = true;
    options.stackedBodyBelow = QuickScreens::productStackedBodyBelow;
    options.margins = {};
    return options;
}

std::shared_ptr<Product> ProductsOnboardingEditorScreen::product() const
{
    return m_editor->product();
}

// In a narrow window the 30 pixels taken off are the two side margins of 15 from marginFor(): a
// narrow window of 400 gives a panel of 370. A wider one is also capped at productPanelWidth.
int ProductsOnboardingEditorScreen::widthFor(int windowWidth)
{
    return windowWidth < QuickScreens::narrowBelow ? windowWidth - 30
                                                   : std::min(QuickScreens::productPanelWidth, windowWidth - 30);
}

int ProductsOnboardingEditorScreen::marginFor(int windowWidth)
{
    return windowWidth < QuickScreens::narrowBelow ? 15 : 30;
}

QSize ProductsOnboardingEditorScreen::sizeHint() const
{
    // The modal layer covering the window sizes the panel from the window's size.
    const QWidget* space = parentWidget() ? parentWidget() : window();
    if (!space || space == this)
        return {QuickScreens::productPanelWidth, 760};
    const int margin = marginFor(space->width());
    // A space 800 high with margins of 30 gives 740. The floor of 320 wins in a very low one: 300
    // high with margins of 15 would give 270.
    return {widthFor(space->width()), std::max(320, space->height() - 2 * margin)};
}

void ProductsOnboardingEditorScreen::fitWindow()
{
    const QWidget* top = window();
    // Without a parent the panel is its own window, and measuring itself would say nothing about
    // the space around it; the margins then stay as they were.
    if (!top || top == this)
        return;
    const int margin = marginFor(top->width());
    layout()->setContentsMargins(margin, margin, margin, margin);
    updateGeometry();
}

bool ProductsOnboardingEditorScreen::event(QEvent* event)
{
    if (event->type() == QEvent::Show || event->type() == QEvent::ParentChange || event->type() == QEvent::Resize)
        fitWindow();
    return QWidget::event(event);
}

void ProductsOnboardingEditorScreen::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const VColorRoles& roles = VPalette::roles();
    VKit::paintCard(painter, rect(), 22, roles.primaryContainer, VKit::withAlpha(roles.onSurface, 0.08));
}

ProductsOnboardingEditorScreen* ProductsOnboardingEditorScreen::open(QWidget* over, std::shared_ptr<Product> product)
{
    auto* panel = new ProductsOnboardingEditorScreen(std::move(product));
    SlideUpModal::open(over, panel, SlideUpModal::Dismiss::never, SlideUpModal::Motion::slideUp);
    panel->fitWindow();
    return panel;
}

QCoro::Task<void> ProductsOnboardingEditorScreen::openForNewProduct(QWidget* over)
{
    // The widget may be destroyed while the product is being made, so it is held weakly and tested
    // again after the wait.
    QPointer<QWidget> host(over);
    std::shared_ptr<Product> product;
    try {
        product = co_await service<ProductBloc>().createOrRetrieveProduct();
    } catch (...) {
        // The product service has logged it.
        co_return;
    }
    if (host && product)
        open(host, product);
}
