#include "screens/till/till_screen.h"

#include "app/app_connection_context.h"
#include "app/main_screen.h"
#include "app/root_routes.h"
#include "backend/detached_task.h"
#include "backend/http_utility.h"
#include "blocs/basket_bloc.h"
#include "blocs/general_setting_bloc.h"
#include "blocs/product_bloc.h"
#include "blocs/service_registry.h"
#include "components/searchable_dropdown/searchable_dropdown.h"
#include "components/v_dropdown_products.h"
#include "components/v_icons.h"
#include "components/v_palette.h"
#include "components/v_screen_context.h"
#include "flows/till/basket_panel_model.h"
#include "flows/till/product_selection.h"
#include "flows/till/promotion_lookup.h"
#include "flows/till/stored_sales.h"
#include "screens/history/sales_history_screen.h"
#include "screens/onboarding/products_onboarding_editor_screen.h"
#include "screens/till/products/products_and_search.h"
#include "screens/till/till_dialog.h"
#include "screens/till/till_layout.h"
#include "screens/till/v_till_basket.h"
#include "screens/till/variant_selection_screen.h"
#include "store/box.h"
#include "store/store.h"
#include "sync/retrieval_utility.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QStackedWidget>
#include <QTextEdit>
#include <QTimer>
#include <QVBoxLayout>
#include <qcoro/qcorotimer.h>

#include <algorithm>
#include <utility>

// The till's side of a product selection: its context, the variant picker over its window and
// the composite download of its own utility.
class TillProductSelection : public ProductSelectionScreen
{
public:
    explicit TillProductSelection(QWidget* screen)
        : m_screen(screen)
        , m_context(screen)
    { }
    ScreenContext& screenContext() override { return m_context; }
    std::shared_ptr<ConnectionContext> connectionContext() override
    {
        if (!m_screen)
            return nullptr;
        return std::make_shared<AppConnectionContext>(VScreenContext::of(m_screen));
    }
    void showVariantSelectionModal(std::shared_ptr<Product> product, std::vector<std::shared_ptr<Product>> variants,
        OnVariantChosen onChosen) override
    {
        if (!m_screen)
            return;
        auto* picker
            = new VariantSelectionScreen(m_screen, std::move(product), std::move(variants), std::move(onChosen));
        picker->open();
    }

private:
    QPointer<QWidget> m_screen;
    VScreenContext m_context;
};

namespace {

// Whether something stands over the till: a modal or popup window, or a layer over the window
// (a dialog, the payment screen, a picker) that covers the till. Toasts cover only a corner.
bool tillIsCovered(const QWidget* till)
{
    if (QApplication::activeModalWidget() || QApplication::activePopupWidget())
        return true;
    const QWidget* window = till->window();
    const QRect tillArea(till->mapTo(window, QPoint(0, 0)), till->size());
    for (const QObject* child : window->children()) {
        const auto* layer = qobject_cast<const QWidget*>(child);
        if (!layer || layer->isWindow() || !layer->isVisible() || layer->isAncestorOf(till))
            continue;
        if (layer->geometry().contains(tillArea))
            return true;
    }
    return false;
}

bool tillTextHasFocus()
{
    QWidget* focus = QApplication::focusWidget();
    return qobject_cast<QLineEdit*>(focus) || qobject_cast<QTextEdit*>(focus) || qobject_cast<QPlainTextEdit*>(focus)
        || qobject_cast<QAbstractSpinBox*>(focus);
}

} // namespace

// Holds the place of an area not made yet, in the colour the area fills itself with.
static QWidget* areaPlace(const QColor& fill, QWidget* parent)
{
    auto* place = new QWidget(parent);
    place->setAutoFillBackground(true);
    QPalette palette = place->palette();
    palette.setColor(QPalette::Window, fill);
    place->setPalette(palette);
    place->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    return place;
}

TillScreen::TillScreen(QWidget* parent, Build build)
    : QWidget(parent)
    , m_selection(std::make_shared<TillProductSelection>(this))
    , m_inTurns(build == Build::overTurns)
{
    setObjectName(QStringLiteral("tillScreen"));
    useBackendPromotionLookup();
    setFocusPolicy(Qt::StrongFocus);
    const VColorRoles& roles = VPalette::roles();
    m_row = new QHBoxLayout(this);
    m_row->setContentsMargins(0, 0, 0, 0);
    m_row->setSpacing(0);
    m_productArea = areaPlace(roles.background, this);
    m_row->addWidget(m_productArea);
    m_divider = new QWidget(this);
    m_divider->setFixedWidth(1);
    m_divider->setAutoFillBackground(true);
    QPalette line = m_divider->palette();
    line.setColor(QPalette::Window, VKit::withAlpha(roles.onSurface, 0.10));
    m_divider->setPalette(line);
    m_row->addWidget(m_divider);

    m_panelArea = new QStackedWidget(this);
    m_panelArea->setObjectName(QStringLiteral("tillPanelArea"));
    m_panelArea->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_panelArea->addWidget(areaPlace(roles.surface, m_panelArea));
    m_panelMessage = new QLabel(m_panelArea);
    m_panelMessage->setAlignment(Qt::AlignCenter);
    m_panelMessage->setFont(VKit::font(16, 500));
    m_panelArea->addWidget(m_panelMessage);
    m_row->addWidget(m_panelArea);

    // The scanner's keys are the till's from its frame on; a code read before the basket is
    // asked goes to the open basket all the same.
    qApp->installEventFilter(this);
    m_nextPart.setSingleShot(true);
    m_nextPart.setInterval(0);
    relayout();
    runDetached(checkThenRefresh(), QStringLiteral("Till refresh"));
    if (m_inTurns) {
        buildNextPart(&TillScreen::buildProductArea);
        return;
    }
    buildProductArea();
    buildPanel();
    finishBuilding();
}

void TillScreen::buildNextPart(void (TillScreen::*part)())
{
    disconnect(&m_nextPart, &QTimer::timeout, this, nullptr);
    connect(&m_nextPart, &QTimer::timeout, this, part);
    // Once this part is painted: Qt may run a zero timer twice in one turn, and two parts made in
    // one turn are painted together. A screen that is not painted (covered meanwhile) goes on later.
    m_partAfterPaint = isVisible();
    m_nextPart.start(m_partAfterPaint ? TillLayout::nextPartUnpainted : std::chrono::milliseconds(0));
}

void TillScreen::buildProductArea()
{
    ProductsAndSearch::Callbacks browser;
    browser.onSelect = [self = QPointer<TillScreen>(this)](const QString& guid) {
        if (self && !guid.isEmpty())
            self->selectProduct(guid);
    };
    browser.onAddProduct = [self = QPointer<TillScreen>(this)] {
        if (!self)
            return;
        // The search's list gives way to the editor.
        if (auto* area = qobject_cast<ProductsAndSearch*>(self->m_productArea))
            area->searchField()->dropdown()->closeCard();
        runDetached(ProductsOnboardingEditorScreen::openForNewProduct(self), QStringLiteral("Till add product"));
    };
    QWidget* place = m_productArea;
    m_productArea = new ProductsAndSearch(browser, this);
    // The stretch factors alone decide the split, whatever the contents would like.
    m_productArea->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    delete m_row->replaceWidget(place, m_productArea);
    delete place;
    // Shown now (unless the window is narrow), not by the layout on the next turn.
    relayout();
    if (m_inTurns)
        buildNextPart(&TillScreen::buildPanel);
}

void TillScreen::buildPanel()
{
    QPointer<TillScreen> self(this);
    m_panel = new VTillBasket(
        [self](const QString& guid) {
            if (self)
                self->selectProduct(guid);
        },
        m_panelArea);
    QWidget* place = m_panelArea->widget(0);
    m_panelArea->insertWidget(0, m_panel);
    m_panelArea->setCurrentWidget(m_panel);
    m_panelArea->removeWidget(place);
    delete place;
    connect(m_panel, &VTillBasket::openSalesHistory, this, [this] {
        for (QWidget* up = parentWidget(); up; up = up->parentWidget()) {
            if (auto* navigator = qobject_cast<TabNavigator*>(up)) {
                // The tap shows the screen's frame at once; the list follows a part per turn.
                navigator->push(new SalesHistoryScreen({}, nullptr, SalesHistoryScreen::Build::overTurns));
                return;
            }
        }
        // Opened as the root "/till" route, outside the main screen's tabs.
        if (RootRoutes* routes = RootRoutes::current())
            routes->pushNamed(QStringLiteral("/till/history"));
    });
    m_panel->setLoading(m_isLoading);
    relayout();
    if (!m_inTurns)
        return;
    // Its title and controls show at once; its basket is asked on the next turn.
    m_panel->setFirstBasketPending(true);
    buildNextPart(&TillScreen::finishBuilding);
}

void TillScreen::finishBuilding()
{
    connect(&service<BasketBloc>(), &BasketBloc::changed, this, [this] { rebind(); });
    // A product's name or price may show in any row: the panel redraws them all.
    connect(&service<ProductBloc>(), &ProductBloc::changed, this, [this] { rebind(true); });
    m_panel->setFirstBasketPending(false);
    rebind();
    m_built = true;
    Q_EMIT built();
}

TillScreen::~TillScreen()
{
    qApp->removeEventFilter(this);
}

void TillScreen::rebind(bool redraw)
{
    BasketBloc& baskets = service<BasketBloc>();
    if (auto open = baskets.mostRecentOpenBasket()) {
        m_panelArea->setCurrentWidget(m_panel);
        // The panel follows its own basket's changes; it needs telling only of another basket.
        if (redraw || open != m_panel->model().basket())
            m_panel->setBasket(open);
        return;
    }
    m_panel->setBasket(nullptr);
    if (!m_creating)
        runDetached(createBasket(), QStringLiteral("Open basket"));
}

QCoro::Task<void> TillScreen::createBasket()
{
    QPointer<TillScreen> self(this);
    m_creating = true;
    std::shared_ptr<Basket> basket;
    bool failed = false;
    try {
        basket = co_await service<BasketBloc>().getMostRecentBasket(m_selection->screenContext());
    } catch (...) {
        failed = true;
    }
    if (!self)
        co_return;
    m_creating = false;
    if (failed || !basket) {
        m_panelMessage->setText(
            failed ? QStringLiteral("Error loading basket") : QStringLiteral("No basket available"));
        m_panelArea->setCurrentWidget(m_panelMessage);
        co_return;
    }
    m_panelArea->setCurrentWidget(m_panel);
    m_panel->setBasket(basket);
}

void TillScreen::relayout()
{
    const int width = window() ? window()->width() : this->width();
    m_narrow = width < TillLayout::narrowBelow;
    m_productArea->setVisible(!m_narrow);
    m_divider->setVisible(!m_narrow);
    const bool wide = width >= TillLayout::wideFrom;
    m_row->setStretch(0, wide ? 6 : 5);
    m_row->setStretch(2, wide ? 4 : 5);
    if (m_panel)
        m_panel->setNarrow(m_narrow);
}

void TillScreen::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    relayout();
}

void TillScreen::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    relayout();
    if (!m_focused) {
        m_focused = true;
        QTimer::singleShot(0, this, [self = QPointer<TillScreen>(this)] {
            if (self && self->isVisible())
                self->setFocus(Qt::OtherFocusReason);
        });
    }
}

bool TillScreen::eventFilter(QObject* watched, QEvent* event)
{
    // A part is painted with the first paint of the till or of anything in it.
    if (m_partAfterPaint && event->type() == QEvent::Paint
        && (watched == this || isAncestorOf(qobject_cast<QWidget*>(watched)))) {
        m_partAfterPaint = false;
        m_nextPart.start(0);
    }
    if (event->type() == QEvent::Show && !m_barcodeBuffer.isEmpty()) {
        // Half a code typed before something opened over the till is not finished after it.
        auto* shown = qobject_cast<QWidget*>(watched);
        if (shown && !isAncestorOf(shown) && shown != this && isVisible() && tillIsCovered(this))
            m_barcodeBuffer.clear();
        return QWidget::eventFilter(watched, event);
    }
    if (event->type() != QEvent::KeyPress)
        return QWidget::eventFilter(watched, event);
    auto* widget = qobject_cast<QWidget*>(watched);
    if (!widget || !isVisible())
        return QWidget::eventFilter(watched, event);
    // Keys of this window only, while nothing is over the till: a code scanned over the payment
    // screen must not change the sale being paid.
    if (widget->window() != window() || TillDialog::topOf(this) || tillIsCovered(this)) {
        m_barcodeBuffer.clear();
        return QWidget::eventFilter(watched, event);
    }
    // A key this takes goes no further; one it leaves may travel up to the parents, which then
    // leave it alike.
    return handleBarcodeKeyEvent(static_cast<QKeyEvent*>(event));
}

bool TillScreen::handleBarcodeKeyEvent(QKeyEvent* event)
{
    // A typing cashier owns the keys of a field; a scanner's burst into one is taken back out.
    if (event->isAutoRepeat())
        return false;
    if (tillTextHasFocus()) {
        auto* field = qobject_cast<QLineEdit*>(QApplication::focusWidget());
        return field && isAncestorOf(field) && routeFieldKey(field, event);
    }
    const int key = event->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        const QString code = m_barcodeBuffer;
        m_barcodeBuffer.clear();
        if (!code.isEmpty())
            scan(code);
        return !code.isEmpty();
    }
    const QString text = event->text();
    if (text.isEmpty())
        return false;
    for (const QChar c : text) {
        if (c.category() == QChar::Other_Control || c.unicode() < 0x20 || c.unicode() == 0x7f)
            return false;
    }
    m_barcodeBuffer += text;
    return true;
}

bool TillScreen::routeFieldKey(QLineEdit* field, QKeyEvent* event)
{
    // The time the key was made, not when it is handled: a busy till may take its time over each
    // key, and a scanner's burst stays a burst.
    const qint64 now = qint64(event->timestamp());
    const bool inBurst
        = m_burst.field == field && m_burst.lastKeyMs >= 0 && now - m_burst.lastKeyMs <= TillLayout::wedgeKeyGapMs;
    const int key = event->key();
    if (key == Qt::Key_Return || (key == Qt::Key_Enter && !(event->modifiers() & Qt::KeypadModifier))) {
        // A discount or a price typed in a hurry is no product: only a code that names one is a scan.
        if (inBurst && m_burst.code.size() > 2 && getProductFromBarcode(m_burst.code).product) {
            const Burst burst = std::exchange(m_burst, Burst {});
            field->setText(burst.textBefore);
            field->setCursorPosition(burst.cursorBefore);
            field->setModified(burst.modifiedBefore);
            scan(burst.code);
            return true;
        }
        m_burst = {};
        return false;
    }
    const QString text = event->text();
    const bool printable = !text.isEmpty() && std::none_of(text.begin(), text.end(), [](QChar c) {
        return c.category() == QChar::Other_Control || c.unicode() < 0x20 || c.unicode() == 0x7f;
    });
    if (printable && !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
        if (!inBurst)
            m_burst = {field, QString(), field->text(), field->cursorPosition(), field->isModified(), now};
        m_burst.code += text;
        m_burst.lastKeyMs = now;
        return false;
    }
    m_burst = {};
    return false;
}

void TillScreen::scan(const QString& code)
{
    const ScannedProductResult found = getProductFromBarcode(code);
    if (!found.product || !found.product->guid) {
        qCDebug(lcTill).noquote() << QStringLiteral("No product found");
        return;
    }
    qCDebug(lcTill).noquote() << QStringLiteral("Found product: ") + found.product->name.value_or(QString());
    selectProduct(*found.product->guid, calculateWeightedQty(found.price, *found.product));
}

void TillScreen::selectProduct(const QString& productGuid, double qty)
{
    runDetached(handleProductSelection(m_selection, productGuid, qty), QStringLiteral("Product selection"));
}

QCoro::Task<void> TillScreen::checkThenRefresh()
{
    QPointer<TillScreen> self(this);
    co_await HttpUtility::checkConnection(std::make_shared<AppConnectionContext>(VScreenContext::of(this)));
    // The pause belongs to the screen: closed meanwhile, it starts no download.
    if (self)
        QTimer::singleShot(
            TillLayout::refreshDelay, this, [this] { runDetached(fetchData(), QStringLiteral("Till refresh")); });
}

QCoro::Task<void> TillScreen::fetchData()
{
    QPointer<TillScreen> self(this);
    auto screen = VScreenContext::of(this);
    m_isLoading = true;
    if (m_panel)
        m_panel->setLoading(true);
    RetrievalUtility utility;
    co_await utility.fetchData(QStringLiteral("basket"), *screen);
    if (self)
        co_await utility.fetchData(QStringLiteral("tender"), *screen);
    if (self && checkVUVEZIntegration(screen) && utility.hasUpsert(QStringLiteral("fetchUpsertAdvises")))
        co_await utility.fetchUpsert(QStringLiteral("fetchUpsertAdvises"), *screen);
    if (!self)
        co_return;
    m_isLoading = false;
    if (m_panel)
        m_panel->setLoading(false);
}
