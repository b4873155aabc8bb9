/*
 * Shows one sale at the till and turns the cashier's actions into changes of its basket. The model
 * holds the basket, and its changed signal leads to refresh(), which redraws controls, customer,
 * lines and summary from the model and the permissions. Edits of the note, customer and coupon
 * alter the shared basket object first and then save it through the basket service in detached
 * coroutines, which check after a wait whether the panel still exists. The note, discount and tip
 * texts live in the panel beside the basket, so storing, retrieving and deleting have to keep both
 * in step.
 */
#include "screens/till/v_till_basket.h"

#include "app/app_connection_context.h"
#include "backend/detached_task.h"
#include "backend/form_encoding.h"
#include "backend/http_utility.h"
#include "blocs/basket_bloc.h"
#include "blocs/community_bloc.h"
#include "blocs/current_records.h"
#include "blocs/owner_guard.h"
#include "blocs/permission_checks.h"
#include "blocs/service_registry.h"
#include "components/manager_pin_dialog.h"
#include "components/searchable_dropdown/searchable_dropdown.h"
#include "components/v_avatar.h"
#include "components/v_button_icon.h"
#include "components/v_button_large.h"
#include "components/v_button_primary.h"
#include "components/v_button_secondary.h"
#include "components/v_dropdown_customer_detailed.h"
#include "components/v_dropdown_sales_button.h"
#include "components/v_palette.h"
#include "components/v_popup_menu_button.h"
#include "components/v_popup_menu_item.h"
#include "components/v_screen_context.h"
#include "components/v_spinner.h"
#include "components/v_textfield.h"
#include "components/v_textfield_value_discount.h"
#include "components/v_toast_error.h"
#include "flows/till/basket_line_view.h"
#include "flows/till/basket_panel_model.h"
#include "flows/till/product_selection.h"
#include "flows/till/sale_printing.h"
#include "flows/till/sales_history.h"
#include "flows/till/stored_sales.h"
#include "flows/till/till_services.h"
#include "models/community.h"
#include "models/product.h"
#include "screens/customers/customers_editor_modal.h"
#include "screens/onboarding/products_onboarding_editor_screen.h"
#include "screens/till/basket_product.h"
#include "screens/till/till_dialog.h"
#include "screens/till/till_layout.h"
#include "store/box.h"
#include "store/store.h"
#include "sync/retrieval_utility.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// How long after a line was added the list keeps scrolling it into view while the layouts settle.
constexpr int kScrollSettleMs = 1500;

// Keys under which build() registers controls in m_controls, and by which refreshControls() and
// control() find them again. kAccount, kPetty and kMenu are also handed to guardedAction(), which
// picks its modal and its wording by them, so the values must stay distinct from one another.
const QString kNote = QStringLiteral("note");
const QString kCoupon = QStringLiteral("coupon");
const QString kDiscount = QStringLiteral("discount");
const QString kDrawer = QStringLiteral("drawer");
const QString kStore = QStringLiteral("storeSale");
const QString kDelete = QStringLiteral("delete");
const QString kAccount = QStringLiteral("accountPayment");
const QString kPetty = QStringLiteral("pettyCash");
const QString kMenu = QStringLiteral("paymentsMenu");
const QString kHistory = QStringLiteral("history");

// Below full opacity the label gets its own palette with a faded onSurface colour; at 1.0 the
// palette is left alone, so the label follows the text colour build() gave the panel. Either way
// the colour is fixed when the label is made, which is why a palette change rebuilds the panel.
QLabel* panelLabel(const QString& text, int size, int weight, QWidget* parent, double opacity = 1.0)
{
    auto* label = new QLabel(text, parent);
    label->setFont(VKit::font(size, weight));
    if (opacity < 1.0) {
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, VKit::withAlpha(VPalette::roles().onSurface, opacity));
        label->setPalette(palette);
    }
    return label;
}

// The button is a square with VKit::controlHeight as its side, the same height build() gives the
// search field and the customer picker, so they line up in one row. The callback is moved into the
// button.
VButtonIcon* panelIconButton(VIcon icon, const QString& tip, std::function<void()> onPressed, QWidget* parent)
{
    VButtonIcon::Options options;
    options.backgroundColor = VKit::withAlpha(VPalette::roles().primary, 0.10);
    options.iconColor = VPalette::roles().primary;
    options.iconSize = 20;
    auto* button = new VButtonIcon(icon, std::move(onPressed), options, parent);
    button->setFixedSize(VKit::controlHeight, VKit::controlHeight);
    button->setToolTip(tip);
    return button;
}

void panelErrorToast(QWidget* over, const QString& message, const QString& title)
{
    VToastOptions options;
    options.type = VToastType::error;
    VToastError::showToast(over, message, title, options);
}

// Text counts when it is set, not empty and not the literal word "null". A customer guid of "null"
// therefore reads as no customer, and a customer name of "null" is shown as "Unknown Customer".
bool panelHasText(const std::optional<QString>& value)
{
    return value && !value->isEmpty() && *value != QStringLiteral("null");
}

// Walks the customer box until a guid matches. The result is null both when the box is missing and
// when the customer is not held on this till, so callers must be able to draw a customer they know
// by guid alone.
std::shared_ptr<Community> panelCustomer(const QString& guid)
{
    Box* box = localStore().box(QStringLiteral("communityBox"));
    if (!box)
        return nullptr;
    for (const auto& community : box->valuesAs<Community>()) {
        if (community->guid == guid)
            return community;
    }
    return nullptr;
}

} // namespace

VTillBasket::VTillBasket(ProductChosen onProductChosen, QWidget* parent)
    : QWidget(parent)
    , m_onProductChosen(std::move(onProductChosen))
    , m_model(new BasketPanelModel(service<BasketBloc>(), this))
{
    // build() runs before the signals are connected and before the first refresh(), because the
    // refresh methods use the widgets it creates without testing them. The connections name the
    // panel as their context, so Qt drops them when it is destroyed even though the services, the
    // store and the palette live on.
    setObjectName(QStringLiteral("tillBasket"));
    build();
    connect(m_model, &BasketPanelModel::changed, this, &VTillBasket::refresh);
    connect(&service<BasketBloc>(), &BasketBloc::inputRefused, this, &VTillBasket::showRefusal);
    // A payment on the customer's account writes the customer record: the row follows its balance.
    if (Box* customers = localStore().box(QStringLiteral("communityBox")))
        connect(customers, &Box::changed, this, [this] { refreshCustomer(); });
    connect(&VPalette::instance(), &VPalette::changed, this, [this] {
        // Colours are read when widgets are made: make them again.
        for (BasketProduct* row : std::as_const(m_rows))
            row->deleteLater();
        // The rows and, below, the controls are forgotten together with their widgets; otherwise
        // refreshLines() and refreshControls() would reach for deleted objects. m_shownQuantities
        // is kept, so rows made again for an unchanged basket do not count as newly added and do
        // not scroll the list.
        m_rows.clear();
        // The old layout must go before build() installs its own, since Qt refuses a second layout
        // on a widget that already has one. The search that follows takes widgets alone, so the
        // model, which is a child of the panel too, survives with its basket.
        delete layout();
        qDeleteAll(findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly));
        m_controls.clear();
        build();
        refresh();
    });
    refresh();
}

VTillBasket::~VTillBasket() = default;

// Reads the local product box at the moment it is called and finishes without waiting. Products of
// type 4, those whose live value is not "1" and those with a valid deletion time are left out. A
// missing box gives an empty list, and a missing guid becomes an empty one, which the search's
// onChanged handler then ignores.
QCoro::Task<SearchableDropdownItems> VTillBasket::productSearchItems()
{
    SearchableDropdownItems items;
    if (Box* box = localStore().box(QStringLiteral("productBox"))) {
        for (const auto& product : box->valuesAs<Product>()) {
            if (product->type == 4 || product->live != QStringLiteral("1") || product->deletedAt.isValid())
                continue;
            items.append({product->name.value_or(QString()), product->guid.value_or(QString()), {}});
        }
    }
    co_return items;
}

// Null while the model is not showing, even if it still holds a basket. The edits of note,
// customer, coupon, discount and tip go through here, so they stop when nothing is in front of the
// cashier.
std::shared_ptr<Basket> VTillBasket::basket() const
{
    return m_model->isShowing() ? m_model->basket() : nullptr;
}

// An unknown name gives null rather than an error. The pointer holds until the next palette
// change, when the controls are deleted and made again.
QWidget* VTillBasket::control(const QString& name) const
{
    return m_controls.value(name);
}

// The order comes from the layout, because m_rows is a hash and keeps none. The stretch at the end
// of the layout has no widget, so the cast yields null and it is skipped.
QList<BasketProduct*> VTillBasket::rows() const
{
    QList<BasketProduct*> out;
    for (int i = 0; i < m_linesLayout->count(); ++i) {
        if (auto* row = qobject_cast<BasketProduct*>(m_linesLayout->itemAt(i)->widget()))
            out << row;
    }
    return out;
}

// Makes the whole widget tree and is called again after a palette change, so it must not rely on
// anything but members that outlive the widgets. Data is filled in by the refresh methods; here
// the widgets get their fixed texts, colours and callbacks. Page order in the stacked widgets
// matters, because other methods switch them by index.
void VTillBasket::build()
{
    const VColorRoles& roles = VPalette::roles();
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, roles.surface);
    palette.setColor(QPalette::WindowText, roles.onSurface);
    setPalette(palette);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    m_progressOrPanel = new QStackedWidget(this);
    outer->addWidget(m_progressOrPanel);

    // Page 0 is the spinner and the panel added next is page 1; refresh() and
    // setFirstBasketPending() rely on these numbers.
    auto* waiting = new QWidget(m_progressOrPanel);
    auto* waitingLayout = new QVBoxLayout(waiting);
    waitingLayout->addWidget(new VSpinner(36, 4, waiting), 0, Qt::AlignCenter);
    m_progressOrPanel->addWidget(waiting);

    auto* panel = new QWidget(m_progressOrPanel);
    m_progressOrPanel->addWidget(panel);
    auto* column = new QVBoxLayout(panel);
    column->setContentsMargins(16, 12, 16, 16);
    column->setSpacing(10);

    // Top row: the narrow till's title, then the payments side and the history.
    m_topRow = new QWidget(panel);
    auto* top = new QHBoxLayout(m_topRow);
    top->setContentsMargins(0, 0, 0, 0);
    top->setSpacing(8);
    m_topTitle = panelLabel(QStringLiteral("Till"), 22, 600, m_topRow);
    top->addWidget(m_topTitle);
    m_topSpinner = new VSpinner(18, 2.5, m_topRow);
    top->addWidget(m_topSpinner);
    top->addStretch(1);
    // The two payment actions exist twice, as buttons here and as entries of the menu beside them.
    // refreshControls() shows one form or the other by the window's width.
    auto* account
        = new VSecondaryButton([this] { runDetached(guardedAction(kAccount), QStringLiteral("Account payment")); },
            QStringLiteral("Account Payment"), {}, m_topRow);
    auto* petty = new VSecondaryButton([this] { runDetached(guardedAction(kPetty), QStringLiteral("Petty cash")); },
        QStringLiteral("Petty Cash"), {}, m_topRow);
    auto* menu = new VPopupMenuButton(VIcon::moreVertical, QString(), {}, {}, m_topRow);
    VSecondaryButton::Options historyOptions;
    historyOptions.icon = VIcon::history;
    auto* history = new VSecondaryButton(
        [this] { emit openSalesHistory(); }, QStringLiteral("History"), historyOptions, m_topRow);
    m_controls.insert(kAccount, account);
    m_controls.insert(kPetty, petty);
    m_controls.insert(kMenu, menu);
    m_controls.insert(kHistory, history);
    top->addWidget(account);
    top->addWidget(petty);
    top->addWidget(menu);
    top->addWidget(history);
    column->addWidget(m_topRow);

    SearchableDropdownSettings search;
    search.hint = QStringLiteral("Search Products by Name, SKU, Category, Brand, Tags...");
    search.showAddNew = true;
    // The typed text is not used: the product editor opens blank. The search card is closed first
    // so that it does not stay open over the editor, and without the permission nothing happens.
    search.onAddNew = [this](const QString&) {
        if (!checkPermission(this, QStringLiteral("Allow Products")))
            return;
        m_productSearch->closeCard();
        runDetached(ProductsOnboardingEditorScreen::openForNewProduct(this), QStringLiteral("Till add product"));
    };
    search.futureRequest = productSearchItems;
    // Clearing the field also reports a change, with an unset or empty guid, and the callback
    // given to the constructor may be empty. The three tests keep either case from reaching it.
    search.onChanged = [this](const std::optional<QString>& guid) {
        if (guid && !guid->isEmpty() && m_onProductChosen)
            m_onProductChosen(*guid);
    };
    m_productSearch = new SearchableDropdown(SearchableDropdownVariant::clearableProduct, search, panel);
    m_productSearch->setFixedHeight(VKit::controlHeight);
    column->addWidget(m_productSearch);

    m_contentScroll = new QScrollArea(panel);
    m_contentScroll->setFrameShape(QFrame::NoFrame);
    m_contentScroll->setWidgetResizable(true);
    m_contentScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_content = new QWidget(m_contentScroll);
    m_contentScroll->setWidget(m_content);
    m_contentScroll->viewport()->setAutoFillBackground(false);
    m_content->setAutoFillBackground(false);
    column->addWidget(m_contentScroll, 1);

    auto* content = new QVBoxLayout(m_content);
    content->setContentsMargins(0, 0, 0, 0);
    content->setSpacing(10);

    // Header: title (wide till), then the basket's controls.
    auto* header = new QHBoxLayout;
    header->setSpacing(8);
    m_headerTitle = panelLabel(QStringLiteral("Till"), 22, 600, m_content);
    header->addWidget(m_headerTitle);
    m_headerSpinner = new VSpinner(18, 2.5, m_content);
    header->addWidget(m_headerSpinner);
    header->addStretch(1);
    // The drawer opens without a manager's PIN here; whether the button can be reached at all is
    // settled in refreshControls(), by permission and by there being a receipt printer.
    auto* drawer = panelIconButton(
        VIcon::drawer, QStringLiteral("Open Cash Drawer"),
        [this] {
            runDetached(printAndReport(openCashDrawerAll(), VScreenContext::of(this)), QStringLiteral("Cash drawer"));
        },
        m_content);
    auto* discount = panelIconButton(
        VIcon::tag, QStringLiteral("Sale Discount"), [this] { showBasketDiscountDialog(); }, m_content);
    auto* coupon = panelIconButton(
        VIcon::ticket, QStringLiteral("Coupon Code"), [this] { showAddCouponDialog(); }, m_content);
    auto* note = panelIconButton(
        VIcon::note, QStringLiteral("Sale Note"), [this] { showAddNoteDialog(); }, m_content);
    // One place in the header with three faces: page 0 stores the sale, page 1 picks a parked one,
    // page 2 is the spinner while a sale is retrieved. refreshControls() chooses by index, so the
    // order of the three addWidget() calls below must match it.
    m_storedSale = new QStackedWidget(m_content);
    VSecondaryButton::Options storeOptions;
    storeOptions.icon = VIcon::archive;
    storeOptions.backgroundColor = VKit::withAlpha(roles.primary, 0.10);
    auto* store = new VSecondaryButton(
        [this] { showStoreSaleDialog(); }, QStringLiteral("Store Sale"), storeOptions, m_storedSale);
    // The parked sales, asked anew at each opening, never the basket the panel shows. Only the
    // parked baskets are built, never the year of sales beside them. What the lambda holds is
    // read before the wait: the panel may be gone when the list comes back.
    m_retrievePicker = new VDropdownSalesButton(
        [this]() -> QCoro::Task<std::vector<std::shared_ptr<Basket>>> {
            const std::optional<QString> shown
                = m_model->isShowing() && m_model->basket() ? m_model->basket()->guid : std::nullopt;
            const std::optional<QString> site = guidOr0000(currentSiteOrEmpty()->guid);
            const std::vector<std::shared_ptr<Basket>> parked = co_await service<BasketBloc>().parkedBaskets();
            co_return storedSalesFor(parked, shown, site);
        },
        [this](const QString& guid) { retrieveSale(guid); }, m_storedSale);
    m_retrieveSpinner = new VSpinner(22, 3, m_storedSale);
    m_storedSale->addWidget(store);
    m_storedSale->addWidget(m_retrievePicker);
    m_storedSale->addWidget(m_retrieveSpinner);
    m_storedSale->setFixedHeight(VKit::controlHeight);
    auto* remove = panelIconButton(
        VIcon::trash, QStringLiteral("Delete Basket"), [this] { deleteBasket(); }, m_content);
    m_controls.insert(kDrawer, drawer);
    m_controls.insert(kDiscount, discount);
    m_controls.insert(kCoupon, coupon);
    m_controls.insert(kNote, note);
    m_controls.insert(kStore, m_storedSale);
    m_controls.insert(kDelete, remove);
    for (QWidget* widget :
        {static_cast<QWidget*>(drawer), static_cast<QWidget*>(discount), static_cast<QWidget*>(coupon),
            static_cast<QWidget*>(note), static_cast<QWidget*>(m_storedSale), static_cast<QWidget*>(remove)})
        header->addWidget(widget);
    content->addLayout(header);

    // The area holds two alternatives, the picker with its add button and the row of the chosen
    // customer. refreshCustomer() shows one of them, while refreshControls() hides the area as a
    // whole when the permission is missing.
    m_customerArea = new QWidget(m_content);
    auto* customer = new QVBoxLayout(m_customerArea);
    customer->setContentsMargins(0, 0, 0, 0);
    // Every customer but suppliers and inactive ones; the add entry opens the customer editor on a
    // new customer, who can then be chosen here.
    auto* picker = new VDropdownCustomerDetailed(
        []() -> QCoro::Task<std::vector<std::shared_ptr<Community>>> {
            std::vector<std::shared_ptr<Community>> out;
            for (const auto& community : service<CommunityBloc>().customers()) {
                if (community->type != QLatin1String("1") && community->live == QLatin1String("1"))
                    out.push_back(community);
            }
            co_return out;
        },
        [this](const QString& guid) {
            if (!guid.isEmpty())
                chooseCustomer(guid);
        },
        [this](const QString& typed) { addCustomer(typed); }, m_customerArea);
    picker->setObjectName(QStringLiteral("tillCustomerPicker"));
    m_customerPicker = picker;
    m_customerPicker->setFixedHeight(VKit::controlHeight);
    // Adding a customer is offered beside the search, not only once a search found nobody.
    auto* pickerRow = new QHBoxLayout;
    pickerRow->setContentsMargins(0, 0, 0, 0);
    pickerRow->setSpacing(8);
    pickerRow->addWidget(m_customerPicker, 1);
    m_addCustomer = panelIconButton(
        VIcon::plus, QStringLiteral("Add Customer"), [this] { addCustomer({}); }, m_customerArea);
    m_addCustomer->setObjectName(QStringLiteral("addCustomer"));
    m_addCustomer->setAccessibleName(QStringLiteral("Add Customer"));
    pickerRow->addWidget(m_addCustomer);
    customer->addLayout(pickerRow);
    // The frame stays empty here. refreshCustomer() gives it a layout and children when there is a
    // customer to draw, and reads the missing layout as a sign that nothing has been drawn yet.
    m_customerRow = new QFrame(m_customerArea);
    m_customerRow->setObjectName(QStringLiteral("customerRow"));
    m_customerRow->setStyleSheet(QStringLiteral("QFrame#customerRow { background: %1; border-radius: 11px; }")
                                     .arg(VKit::withAlpha(roles.primary, 0.07).name(QColor::HexArgb)));
    customer->addWidget(m_customerRow);
    content->addWidget(m_customerArea);

    // Lines: a scrolling column of rows, or the empty state.
    auto* linesFrame = new QStackedWidget(m_content);
    linesFrame->setObjectName(QStringLiteral("linesFrame"));
    m_linesScroll = new QScrollArea(linesFrame);
    m_linesScroll->setFrameShape(QFrame::NoFrame);
    m_linesScroll->setWidgetResizable(true);
    m_linesScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_linesHost = new QWidget(m_linesScroll);
    m_linesLayout = new QVBoxLayout(m_linesHost);
    m_linesLayout->setContentsMargins(0, 0, 0, 0);
    m_linesLayout->setSpacing(0);
    // The stretch stays the last item: refreshLines() inserts rows at positions counted from 0,
    // before it. A short list is thereby held at the top instead of being spread over the height.
    m_linesLayout->addStretch(1);
    m_linesScroll->setWidget(m_linesHost);
    m_emptyState = new QWidget(linesFrame);
    auto* empty = new QVBoxLayout(m_emptyState);
    empty->addStretch(1);
    m_emptyIcon = new QLabel(m_emptyState);
    m_emptyIcon->setPixmap(VIcons::pixmap(VIcon::basket, VKit::withAlpha(roles.onSurface, 0.25), 72));
    m_emptyIcon->setFixedSize(72, 72);
    m_emptyIcon->setScaledContents(true);
    empty->addWidget(m_emptyIcon, 0, Qt::AlignHCenter);
    m_emptyTitle = panelLabel(QString(), 18, 600, m_emptyState);
    m_emptyTitle->setAlignment(Qt::AlignCenter);
    m_emptyText = panelLabel(QString(), 14, 400, m_emptyState, 0.6);
    m_emptyText->setAlignment(Qt::AlignCenter);
    m_emptyText->setWordWrap(true);
    empty->addWidget(m_emptyTitle);
    empty->addWidget(m_emptyText);
    empty->addStretch(1);
    linesFrame->addWidget(m_linesScroll);
    linesFrame->addWidget(m_emptyState);
    linesFrame->setMinimumHeight(TillLayout::linesMinimumHeight);
    content->addWidget(linesFrame, 1);
    // A range changes before the rows move to their new places (a row added, the summary grown by
    // a promotion's discount): the row just added is shown again after that. The cashier's own
    // scrolling ends it.
    for (QScrollArea* area : {m_linesScroll, m_contentScroll}) {
        connect(area->verticalScrollBar(), &QScrollBar::rangeChanged, this, [this] {
            if (m_scrollTarget)
                QTimer::singleShot(0, this, [self = QPointer<VTillBasket>(this)] {
                    if (self)
                        self->showScrollTarget();
                });
        });
        // actionTriggered follows scrolling by wheel, keys or mouse on the bar.
        // ensureWidgetVisible() sets the bar's value directly and does not raise it, so the
        // panel's own scrolling does not end the pursuit of the new row.
        connect(area->verticalScrollBar(), &QScrollBar::actionTriggered, this, [this] { m_scrollTarget = nullptr; });
    }

    // Summary, below the scrolling content: Pay stays in view on a short screen, however many
    // lines and controls are above it.
    auto* summaryHost = new QWidget(panel);
    auto* summary = new QVBoxLayout(summaryHost);
    summary->setContentsMargins(0, 10, 0, 0);
    summary->setSpacing(8);
    // Parented to the scrolling content at first, but adding it to the summary's layout moves it
    // under summaryHost, outside the scroll area. The same goes for the discount row and the pay
    // button below.
    m_noteRow = new QWidget(m_content);
    auto* noteLayout = new QBoxLayout(QBoxLayout::LeftToRight, m_noteRow);
    noteLayout->setContentsMargins(0, 0, 0, 0);
    m_noteCaption = panelLabel(QStringLiteral("Note"), 14, 600, m_noteRow);
    m_noteValue = panelLabel(QString(), 14, 400, m_noteRow, 0.75);
    m_noteValue->setWordWrap(true);
    noteLayout->addWidget(m_noteCaption);
    noteLayout->addWidget(m_noteValue, 1);
    summary->addWidget(m_noteRow);
    m_discountRow = new QWidget(m_content);
    auto* discountLayout = new QHBoxLayout(m_discountRow);
    discountLayout->setContentsMargins(0, 0, 0, 0);
    auto* tag = new QLabel(m_discountRow);
    tag->setPixmap(VIcons::pixmap(VIcon::tag, roles.primary, 18));
    tag->setFixedSize(18, 18);
    tag->setScaledContents(true);
    discountLayout->addWidget(tag);
    discountLayout->addWidget(panelLabel(QStringLiteral("Discount"), 14, 600, m_discountRow));
    discountLayout->addStretch(1);
    m_discountValue = panelLabel(QString(), 14, 600, m_discountRow);
    QPalette accent = m_discountValue->palette();
    accent.setColor(QPalette::WindowText, roles.primary);
    m_discountValue->setPalette(accent);
    discountLayout->addWidget(m_discountValue);
    summary->addWidget(m_discountRow);

    // The face lies on the pay button and lets mouse events through, so a press on its labels
    // still reaches the button. Page 0 shows the label and the total, page 1 the spinner;
    // refreshSummary() switches them by m_isPosting.
    m_payFace = new QStackedWidget;
    m_payFace->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* face = new QWidget(m_payFace);
    auto* faceRow = new QHBoxLayout(face);
    faceRow->setContentsMargins(8, 0, 8, 0);
    m_payLabel = new QLabel(QStringLiteral("Pay"), face);
    m_payLabel->setFont(VKit::font(18, 600));
    m_totalLabel = new QLabel(QStringLiteral("0.00"), face);
    m_totalLabel->setFont(VKit::font(20, 700));
    for (QLabel* label : {m_payLabel, m_totalLabel})
        label->setStyleSheet(QStringLiteral("color: white; background: transparent;"));
    faceRow->addWidget(m_payLabel);
    faceRow->addStretch(1);
    faceRow->addWidget(m_totalLabel);
    m_payFace->addWidget(face);
    auto* paying = new VSpinner(26, 3, m_payFace);
    paying->setColor(Qt::white);
    m_payFace->addWidget(paying);
    m_payButton = new VButtonPrimaryLarge([this] { pay(); }, roles.primary, m_payFace, m_content);
    m_payButton->setObjectName(QStringLiteral("payButton"));
    m_payButton->setFixedHeight(58);
    summary->addWidget(m_payButton);
    column->addWidget(summaryHost);
}

// A different basket goes to the model, whose changed signal is wired to refresh(). The comparison
// is by pointer: another object with the same guid counts as a different basket here, although
// refreshLines() compares guids and treats it as the same sale.
void VTillBasket::setBasket(std::shared_ptr<Basket> basket)
{
    if (basket == m_model->basket()) {
        // The same basket asked again: products or permissions changed, every row is redrawn.
        m_redrawRows = true;
        refresh();
        return;
    }
    m_model->setBasket(std::move(basket));
}

// Affects the small spinners next to the titles and nothing else; the panel stays usable while
// something loads. Which of the two spinners shows depends on m_narrow, so the work is left to
// refreshControls().
void VTillBasket::setLoading(bool loading)
{
    m_isLoading = loading;
    refreshControls();
}

void VTillBasket::setNarrow(bool narrow)
{
    m_narrow = narrow;
    refreshControls();
}

// While the first basket is pending the panel itself is shown, although the model has no basket
// yet, rather than the waiting spinner. The index is worked out as in refresh(), and both must
// change together.
void VTillBasket::setFirstBasketPending(bool pending)
{
    m_firstBasketPending = pending;
    m_progressOrPanel->setCurrentIndex(m_model->isShowing() || m_firstBasketPending ? 1 : 0);
}

// Redraws from the model without changing the basket's figures, so it can run as often as signals
// and permission callbacks ask for it. The customer row and the line rows compare with what they
// last showed and leave unchanged parts standing.
void VTillBasket::refresh()
{
    m_progressOrPanel->setCurrentIndex(m_model->isShowing() || m_firstBasketPending ? 1 : 0);
    refreshControls();
    refreshCustomer();
    refreshLines();
    refreshSummary();
}

void VTillBasket::refreshControls()
{
    // The permission checks below take this callback along for later use, by which time the panel
    // may be gone; hence the guarded pointer instead of this.
    QPointer<VTillBasket> self(this);
    const auto again = [self] {
        if (self)
            self->refresh();
    };
    // The width is that of the top-level window, not of the panel, which is one part of it. It is
    // read at the moment of the call, so a resize takes effect with the next refresh.
    const int width = window()->width();
    const bool compact = width < TillLayout::compactBelow;
    m_topTitle->setVisible(m_narrow);
    m_topSpinner->setVisible(m_narrow && m_isLoading);
    m_headerTitle->setVisible(!m_narrow);
    m_headerSpinner->setVisible(!m_narrow && m_isLoading);
    m_productSearch->setVisible(m_narrow);

    const bool account = checkPermissionUpdateLive(this, QStringLiteral("Allow Customer Payment Transactions"), again);
    const bool petty = checkPermissionUpdateLive(this, QStringLiteral("Allow Petty Cash Transactions"), again);
    // On a window narrower than compactBelow the two buttons give way to the menu, which lists the
    // permitted actions. With one permission the menu has one entry; with neither it is empty and
    // stays hidden.
    m_controls[kAccount]->setVisible(account && !compact);
    m_controls[kPetty]->setVisible(petty && !compact);
    auto* menu = static_cast<VPopupMenuButton*>(m_controls[kMenu]);
    QList<VPopupMenuItem> entries;
    if (account)
        entries << VPopupMenuItem {VIcon::user,
            [this] { runDetached(guardedAction(kMenu), QStringLiteral("Account payment")); },
            QStringLiteral("Account Payment"), 1};
    if (petty)
        entries << VPopupMenuItem {VIcon::banknote,
            [this] { runDetached(guardedAction(kPetty), QStringLiteral("Petty cash")); }, QStringLiteral("Petty Cash"),
            2};
    menu->setItems(entries);
    menu->setVisible(compact && !entries.isEmpty());
    m_controls[kHistory]->setVisible(checkPermissionUpdateLive(this, QStringLiteral("Allow Sales History"), again));

    // Needed several times below: with no lines there is nothing to discount or to put a coupon
    // on, and the place of the store button is given to the picker for parked sales.
    const bool hasLines = m_model->hasLines();
    m_controls[kDrawer]->setVisible(
        checkPermission(this, QStringLiteral("Allow Open Cash Drawer")) && !receiptPrinters().empty());
    const bool basketDiscount
        = hasLines && checkPermissionUpdateLive(this, QStringLiteral("Allow Basket Discount in Till"), again);
    bool lineDiscountFree = false;
    if (basketDiscount) {
        const bool hadSaleDiscount = tillCents(m_model->basket()->discount.value_or(0.0)) != 0;
        lineDiscountFree = m_model->hasBasketLineDiscount();
        if (!lineDiscountFree && hadSaleDiscount)
            m_discountText = QStringLiteral("0");
    }
    m_controls[kDiscount]->setVisible(basketDiscount && lineDiscountFree);
    m_controls[kCoupon]->setVisible(hasLines);
    auto* note = static_cast<VButtonIcon*>(m_controls[kNote]);
    // The button's colour tells that the sale carries a note: the accent colour on a stronger
    // background, 0.22 instead of 0.10. It follows the panel's own text, so whatever changes
    // m_noteText should be followed by a refresh of the controls.
    note->setForeground(m_noteText.isEmpty() ? VPalette::roles().primary : VKit::accent());
    note->setBackground(VKit::withAlpha(
        m_noteText.isEmpty() ? VPalette::roles().primary : VKit::accent(), m_noteText.isEmpty() ? 0.10 : 0.22));
    m_controls[kStore]->setVisible(
        checkPermissionUpdateLive(this, QStringLiteral("Allow All Stored Sales"), again) && m_model->isShowing());
    // The order of the tests decides: a retrieval in front wins and shows the spinner (2);
    // otherwise a basket without lines offers the parked sales (1), since there is nothing to
    // store; otherwise the store button shows (0). With one line in the basket and no retrieval
    // the result is 0.
    m_storedSale->setCurrentIndex(retrievalInFront() ? 2 : (m_model->isShowing() && !hasLines ? 1 : 0));
    m_controls[kDelete]->setVisible(
        checkPermissionUpdateLive(this, QStringLiteral("Allow Delete Sale in Till"), again));
    m_customerArea->setVisible(checkPermissionUpdateLive(this, QStringLiteral("Allow Add Customer to Sale"), again));
    // The outer area scrolls on a low window. On a higher one its bar is off and the line list
    // inside it, which takes the spare height, does the scrolling.
    m_contentScroll->setVerticalScrollBarPolicy(
        window()->height() < TillLayout::scrollBelowHeight ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
}

// Also called by itself when a record in the customer box changes, so it has to be cheap when
// nothing visible moved. It first switches between picker and row, then compares a text of what
// the row shows with the last one drawn and leaves early if they agree.
void VTillBasket::refreshCustomer()
{
    const auto shown = m_model->isShowing() ? m_model->basket() : nullptr;
    const bool hasCustomer = shown && panelHasText(shown->communityGuid);
    m_customerPicker->setVisible(!hasCustomer);
    m_addCustomer->setVisible(!hasCustomer);
    m_customerRow->setVisible(hasCustomer);
    const QString guid = hasCustomer ? *shown->communityGuid : QString();
    const auto customer = hasCustomer ? panelCustomer(guid) : nullptr;
    // The row is drawn again when what it shows changes: an account payment moves the balance.
    const QString state = customer
        ? QStringList {guid, customer->name.value_or(QString()), customer->email.value_or(QString()),
            customer->number.value_or(QString()), QString::number(customer->currentBalance.value_or(0.0), 'f', 2),
            customer->imagePath.value_or(QString())}
              .join(QLatin1Char('\n'))
        : guid;
    // The layout test matters after the panel was rebuilt: m_shownCustomer still holds the old
    // text then, but the new frame is empty and must be filled all the same.
    if (state == m_shownCustomer && m_customerRow->layout())
        return;
    m_shownCustomer = state;
    // The layout goes first, then the frame's direct children, because deleting a layout does not
    // delete the widgets in it. Without both steps the new row would be laid over the old one.
    delete m_customerRow->layout();
    qDeleteAll(m_customerRow->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly));
    if (!hasCustomer)
        return;
    auto* row = new QHBoxLayout(m_customerRow);
    row->setContentsMargins(12, 8, 8, 8);
    row->setSpacing(10);
    auto* avatar = new VAvatar(customer ? VAvatar::userInitials(customer->fname, customer->sname) : QString(),
        QColor(0x1E, 0x88, 0xE5), QSize(30, 30), VAvatar::Shape::circle, m_customerRow);
    if (customer && panelHasText(customer->imagePath))
        avatar->loadPicture(customer->imagePath);
    row->addWidget(avatar);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(0);
    const QString name
        = customer && panelHasText(customer->name) ? *customer->name : QStringLiteral("Unknown Customer");
    auto* nameLabel = panelLabel(name, 14, 600, m_customerRow);
    nameLabel->setObjectName(QStringLiteral("customerName"));
    texts->addWidget(nameLabel);
    const QString email = customer ? customer->email.value_or(QString()) : QString();
    const QString number = customer ? customer->number.value_or(QString()) : QString();
    // The separator is placed just between two values. With one of them missing the concatenation
    // is the other one alone, and with both missing the text is empty.
    const QString contact
        = !email.isEmpty() && !number.isEmpty() ? email + QStringLiteral(" - ") + number : email + number;
    auto* contactLabel = panelLabel(contact, 12, 400, m_customerRow, 0.6);
    contactLabel->setObjectName(QStringLiteral("customerContact"));
    contactLabel->setWordWrap(true);
    // Caps the contact text at two lines plus 2 pixels, so a long address cannot push the row
    // higher. With a line spacing of 16 the limit is 34.
    contactLabel->setMaximumHeight(contactLabel->fontMetrics().lineSpacing() * 2 + 2);
    texts->addWidget(contactLabel);
    row->addLayout(texts, 1);
    auto* balance = new QVBoxLayout;
    balance->setSpacing(0);
    auto* caption = panelLabel(QStringLiteral("Current Balance"), 11, 400, m_customerRow, 0.6);
    caption->setAlignment(Qt::AlignRight);
    auto* amount = panelLabel(
        QString::number(customer ? customer->currentBalance.value_or(0.0) : 0.0, 'f', 2), 14, 600, m_customerRow);
    amount->setObjectName(QStringLiteral("customerBalance"));
    amount->setAlignment(Qt::AlignRight);
    balance->addWidget(caption);
    balance->addWidget(amount);
    row->addLayout(balance);
    auto* drop = new VButtonIcon(
        VIcon::close, [this] { removeCustomer(); },
        VButtonIcon::Options::plain(VKit::withAlpha(VPalette::roles().onSurface, 0.6), 18), m_customerRow);
    drop->setObjectName(QStringLiteral("removeCustomer"));
    row->addWidget(drop);
}

// Brings the rows in line with the basket in one pass: rows are taken out of m_rows by line guid,
// reused or replaced, and put at their position. What is left in m_rows afterwards belongs to
// lines that are gone and is removed. The pass also finds the row to scroll to by comparing
// quantities with those of the last pass.
void VTillBasket::refreshLines()
{
    const auto& lines = m_model->topLevelLines();
    auto* frame = static_cast<QStackedWidget*>(m_linesScroll->parentWidget());
    const bool allowed
        = checkPermissionUpdateLive(this, QStringLiteral("Allow Sale"), [self = QPointer<VTillBasket>(this)] {
              if (self)
                  self->refresh();
          });
    m_emptyTitle->setText(allowed ? QStringLiteral("Your next sale awaits!") : QStringLiteral("Not Authorised"));
    m_emptyText->setText(allowed ? QStringLiteral("Select or search for products to make a sale.")
                                 : QStringLiteral("You currently do not have permission to make a sale."));
    frame->setCurrentWidget(lines.empty() ? m_emptyState : static_cast<QWidget*>(m_linesScroll));

    // Rows are kept per line, so a scan changes one row, not the whole list.
    QHash<QString, BasketProduct*> kept;
    // What was just added to the basket on show: a new line, or one whose quantity rose (the same
    // product scanned again). It is scrolled into view, however short the screen.
    const std::shared_ptr<Basket> shown = m_model->basket();
    const QString basketGuid = shown ? shown->guid.value_or(QString()) : QString();
    // Growth is judged within one basket. When another sale comes on show its lines are new to the
    // panel but were not just added, so the list does not jump. A basket without a guid cannot be
    // recognised and is treated as another one.
    const bool sameBasket = !basketGuid.isEmpty() && basketGuid == m_shownBasketGuid;
    QHash<QString, double> quantities;
    BasketProduct* added = nullptr;
    int position = 0;
    for (const auto& line : lines) {
        const QString guid = line->guid.value_or(QString());
        const double qty = line->qty.value_or(0.0);
        const auto before = m_shownQuantities.constFind(guid);
        // With {A: 1, B: 1} shown before, a scan that makes A 2 counts, as does a new line C,
        // while B going from 2 to 1 does not. If several lines grew in one pass, the last in the
        // list's order becomes the scroll target.
        const bool grew = sameBasket && (before == m_shownQuantities.constEnd() || qty > *before);
        quantities.insert(guid, qty);
        BasketProduct* row = m_rows.take(guid);
        // The same guid can come back as another line object, and a row keeps working on the
        // object it was made with. Such a row is replaced rather than updated. deleteLater()
        // leaves it alive until control is back in the event loop, in case the call came out of
        // the row itself.
        if (row && row->line() != line) {
            row->deleteLater();
            row = nullptr;
        }
        if (!row)
            row = new BasketProduct(m_model->basket(), line, m_linesHost);
        else {
            // The basket is set again on a kept row because the model may hold another object by
            // now. The full redraw is for products or permissions that changed without a change in
            // the line, which refreshIfChanged() is not relied on to notice.
            row->setBasket(m_model->basket());
            if (m_redrawRows)
                row->refresh();
            else
                row->refreshIfChanged();
        }
        // A new row is not in the layout, so indexOf() gives -1 and it is inserted at its place. A
        // row already at its position is not touched, which spares the layout work when a single
        // line changed.
        if (m_linesLayout->indexOf(row) != position) {
            m_linesLayout->removeWidget(row);
            m_linesLayout->insertWidget(position, row);
        }
        ++position;
        kept.insert(guid, row);
        if (grew)
            added = row;
    }
    // The loop above took the rows it used out of m_rows, so the ones remaining here have no line
    // in the basket any more.
    for (BasketProduct* gone : std::as_const(m_rows)) {
        m_linesLayout->removeWidget(gone);
        gone->deleteLater();
    }
    m_rows = kept;
    // The request for a full redraw holds for one pass. The quantities and the basket's guid are
    // stored after the loop, since the loop compares against the previous values.
    m_redrawRows = false;
    m_shownQuantities = std::move(quantities);
    m_shownBasketGuid = basketGuid;
    // A target left from the previous sale is dropped before a new one may be set, so the list of
    // the next sale is not scrolled for it.
    if (!sameBasket)
        m_scrollTarget = nullptr;
    if (added) {
        m_scrollTarget = added;
        scrollToTarget();
    }
}

// Does nothing without a target, so timers and range changes may call it freely. activate() makes
// a pending layout run at once; without it the row could still report its old place. The zero
// margins scroll no further than is needed to show the row.
void VTillBasket::showScrollTarget()
{
    if (!m_scrollTarget)
        return;
    m_linesLayout->activate();
    // The list first, then the panel around it, which scrolls on a short screen.
    m_linesScroll->ensureWidgetVisible(m_scrollTarget, 0, 0);
    m_contentScroll->ensureWidgetVisible(m_scrollTarget, 0, 0);
}

void VTillBasket::scrollToTarget()
{
    // The row's place is known once the layouts have run: now, after this turn, and whenever a
    // range changes meanwhile.
    showScrollTarget();
    QTimer::singleShot(0, this, [self = QPointer<VTillBasket>(this)] {
        if (self)
            self->showScrollTarget();
    });
    // Settled by then: a later change of the list's length (a row opened to edit it) or the
    // cashier's own scrolling is left alone.
    QTimer::singleShot(kScrollSettleMs, this, [self = QPointer<VTillBasket>(this), target = m_scrollTarget] {
        if (self && self->m_scrollTarget == target)
            self->m_scrollTarget = nullptr;
    });
}

void VTillBasket::refreshSummary()
{
    const int width = window()->width();
    m_noteRow->setVisible(m_model->showsNoteRow());
    // The note is dereferenced below, so the same condition that shows the row also guards the
    // access. On a narrow window the caption stands above the text, which is then aligned left
    // instead of right.
    if (m_model->showsNoteRow()) {
        auto* layout = static_cast<QBoxLayout*>(m_noteRow->layout());
        const bool stacked = width < TillLayout::compactBelow;
        layout->setDirection(stacked ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight);
        m_noteValue->setAlignment(stacked ? Qt::AlignLeft : Qt::AlignRight);
        m_noteValue->setText(*m_model->basket()->note);
    }
    m_discountRow->setVisible(m_model->showsDiscountRow());
    m_discountValue->setText(m_model->discountRowText());
    m_payFace->setCurrentIndex(m_isPosting ? 1 : 0);
    m_payLabel->setText(m_model->isRefund() ? QStringLiteral("Refund") : QStringLiteral("Pay"));
    m_totalLabel->setText(QString::number(m_model->calculateTotal(), 'f', 2));
    // Grey is a hint, not a lock: the button can still be pressed without lines, and pay() answers
    // with a message saying what is missing.
    m_payButton->setBackground(m_model->hasLines() ? VPalette::roles().primary : VKit::disabledGrey());
}

// The signal comes from the basket service, which others use too. A panel that is not visible
// stays quiet rather than putting a message over another screen.
void VTillBasket::showRefusal(const QString& message)
{
    if (isVisible())
        VToastError::showToast(this, message, QStringLiteral("Invalid Entry"));
}

// Resets the panel's own state after a completed payment and leaves the basket object as it is. It
// writes the members directly instead of using the setters, because setNoteText() and its kin
// would carry the empty values into the basket on show. The controls are refreshed since the note
// button's colour depends on the text.
void VTillBasket::resetBasketState()
{
    // The next sale is a new one: its kitchen order prints when it is paid.
    m_isStoredSale = false;
    m_noteText.clear();
    m_discountText = QStringLiteral("0.00");
    m_tipText = QStringLiteral("0.00");
    refreshControls();
}

// Called for each change of the text in the note and store dialogs, so the basket carries the note
// while it is still being typed.
void VTillBasket::setNoteText(const QString& text)
{
    m_noteText = text;
    applyNoteText();
}

// A basket that is not open keeps its note: a sale already paid or parked must not be altered from
// a dialog left standing. The shared object changes at once, and saving follows on its own.
void VTillBasket::applyNoteText()
{
    const auto shown = basket();
    if (!shown || shown->status != BasketStatus::open)
        return;
    shown->note = m_noteText;
    runDetached(service<BasketBloc>().updateBasket(shown), QStringLiteral("Sale note"));
}

// The text is kept in the panel in both cases. Without the authorisation it is remembered but does
// not reach the basket, and discountAuthorised() ties that authorisation to one particular basket.
void VTillBasket::setDiscountText(const QString& text)
{
    m_discountText = text;
    // A user who needs a manager's PIN has the text applied once a manager authorised it.
    if (discountAuthorised() || !checkPermission(this, PermissionNames::requireManagerPin))
        applyDiscountText();
}

void VTillBasket::applyDiscountText()
{
    if (!basket()) {
        qCDebug(lcTill).noquote() << QStringLiteral("Couldn't update discount because basket doesn't exist");
        return;
    }
    QString message;
    // A refusal with a message puts the text back to the one the model gives for the current mode,
    // which the dialog then shows in its field. A refusal without a message leaves the typed text
    // standing. Neither changes the basket.
    if (!m_model->validateDiscount(m_discountText, m_discountMode, &message)) {
        if (!message.isEmpty()) {
            qCDebug(lcTill).noquote() << message;
            m_discountText = m_model->discountText(m_discountMode);
        }
        return;
    }
    m_model->applyDiscountText(m_discountText, m_discountMode);
}

// The panel keeps the text even when it is not applied, either for want of a basket or because the
// model turned it down. The message about a negative tip follows from the model's answer; there is
// no check of the text here.
void VTillBasket::setTipText(const QString& text)
{
    m_tipText = text;
    if (!basket()) {
        qCDebug(lcTill).noquote() << QStringLiteral("Couldn't update tip because basket doesn't exist");
        return;
    }
    if (!m_model->applyTipText(text))
        VToastError::showToast(this, QStringLiteral("A tip can not be negative."), QStringLiteral("Invalid Entry"));
}

// A missing box counts as no payment methods. pay() and guardedAction() both stop on it, because
// their modals have nothing to take money with.
bool VTillBasket::hasTenderTypes() const
{
    Box* box = localStore().box(QStringLiteral("tenderTypeBox"));
    return box && !box->isEmpty();
}

// Checks in order what would make a payment pointless, then waits for promotions if need be, and
// opens the payment last. Taking the focus away comes first, because an edit finished by it can
// still change the totals that openPayment() reads.
void VTillBasket::pay()
{
    // A field being typed in (a line's discount) is finished before the figures are taken.
    if (QWidget* typing = QApplication::focusWidget(); typing && isAncestorOf(typing))
        typing->clearFocus();
    if (!hasTenderTypes()) {
        panelErrorToast(this, QStringLiteral("Setup atleast one payment method, then try again."),
            QStringLiteral("Your Till currently has 0 payment methods"));
        return;
    }
    if (!m_model->hasLines()) {
        VToastOptions options;
        options.type = VToastType::error;
        options.autoCloseDuration = TillLayout::emptyBasketToast;
        VToastError::showToast(this, QStringLiteral("Add a product to the basket and try again"),
            QStringLiteral("No products in basket"), options);
        return;
    }
    // A promotion answer still out would change the figures under the open payment: the payment
    // opens once the answers are on their lines (or the wait's bound has passed).
    const QString basketGuid = m_model->basket() ? m_model->basket()->guid.value_or(QString()) : QString();
    // A line whose promotion could not be asked is asked again first: the backend may answer now.
    if (promotionLookupsOut(basketGuid) || promotionsNotChecked(basketGuid)) {
        // Further presses while the wait is running fall through without effect; otherwise each
        // press would start its own wait and several payments would open at the end.
        if (!m_payWaitsForPromotions) {
            m_payWaitsForPromotions = true;
            runDetached(payOncePromotionsAnswered(basketGuid), QStringLiteral("Pay after the promotions"));
        }
        return;
    }
    openPayment();
}

// Asks failed promotion lookups again, waits for the answers up to the bound, and then opens the
// payment if the same sale is still there. The guid is taken by value because the coroutine goes
// on after the caller's string is gone. It ends in openPayment() and not in pay(), so a lookup
// that keeps failing cannot start the wait over.
QCoro::Task<void> VTillBasket::payOncePromotionsAnswered(QString basketGuid)
{
    QPointer<VTillBasket> self(this);
    const std::chrono::milliseconds bound = kPayWaitsForPromotions;
    if (const auto shown = m_model->basket(); shown && shown->guid.value_or(QString()) == basketGuid) {
        // The lines are moved into a coroutine that takes everything as parameters. Parameters are
        // kept in the coroutine's own frame, whereas captures would belong to the lambda object,
        // which is gone after this statement while the lookup is still out.
        if (auto unchecked = linesWithPromotionsNotChecked(*shown); !unchecked.empty()) {
            // Its own context: the lookups may outlast this wait (and the panel).
            auto context = std::make_shared<VScreenContext>(this);
            runDetached(
                [](std::shared_ptr<Basket> basket, std::shared_ptr<VScreenContext> context,
                    std::vector<std::shared_ptr<BasketLine>> lines) -> QCoro::Task<void> {
                    co_await applyPromotions(basket, *context, std::move(lines));
                }(shown, context, std::move(unchecked)),
                QStringLiteral("Promotions asked again"));
        }
    }
    co_await promotionLookupsAnswered(basketGuid, bound);
    if (!self)
        co_return;
    // Released before the checks, so that the early return below does not leave the pay button
    // blocked for the next sale.
    m_payWaitsForPromotions = false;
    // The sale may have been paid, stored or emptied meanwhile.
    if (!m_model->basket() || m_model->basket()->guid.value_or(QString()) != basketGuid || !m_model->hasLines())
        co_return;
    // Still out of reach: the sale is paid as it stands, and the cashier knows it.
    if (promotionsNotChecked(basketGuid))
        panelErrorToast(this, kPromotionsNotCheckedText, kPromotionsNotCheckedTitle);
    openPayment();
}

// Expects a basket with lines, which pay() and payOncePromotionsAnswered() have checked; the
// basket is dereferenced here without a test. Rounding is stored first and the figures are read
// from the basket afterwards, so the payment shows the same amounts the basket holds.
void VTillBasket::openPayment()
{
    m_model->storeRoundedTotals();
    const auto shown = m_model->basket();
    SaleHandOver sale;
    sale.basket = shown;
    sale.lines = m_model->lines();
    sale.subtotal = shown->excl.value_or(0.0);
    sale.discountTotal = m_model->discountTotal();
    sale.tip = shown->tip.value_or(0.0);
    sale.vat = shown->vat.value_or(0.0);
    sale.total = shown->incl.value_or(0.0);
    sale.isStoredSale = m_isStoredSale;
    QPointer<VTillBasket> self(this);
    // Runs once the payment reports completion, possibly long after this method returned, so it
    // holds a guarded pointer to the panel.
    sale.onComplete = [self] {
        if (self)
            self->resetBasketState();
    };
    VScreenContext context(this);
    tillServices().showSaleModal(context, std::move(sale));
}

// The manager's PIN comes first, then the test for payment methods, then the modal. The dialog can
// outlast the panel, so self is tested after the wait even when the PIN was granted. kPetty leads
// to the payout modal; the other two keys, kAccount and kMenu, lead to the customer payment modal.
// The key is passed by value to survive the wait.
QCoro::Task<void> VTillBasket::guardedAction(QString action)
{
    QPointer<VTillBasket> self(this);
    if (!co_await showManagerPINDialog(this) || !self)
        co_return;
    if (!hasTenderTypes()) {
        const QString message = action == kMenu ? QStringLiteral("Setup at least one payment method, then try again.")
                                                : QStringLiteral("Setup atleast one payment method, then try again.");
        panelErrorToast(this, message, QStringLiteral("Your Till currently has 0 payment methods"));
        co_return;
    }
    VScreenContext context(this);
    if (action == kPetty)
        tillServices().showPayoutModal(context);
    else
        tillServices().showCustomerPaymentModal(context);
}

void VTillBasket::deleteBasket()
{
    // The lambda captures nothing and gets the panel as a parameter, since a coroutine's
    // parameters live as long as it does and a temporary lambda's captures do not. The same form
    // is used for the other detached steps in this class.
    runDetached(
        [](QPointer<VTillBasket> self) -> QCoro::Task<void> {
            if (!self || !co_await showManagerPINDialog(self) || !self)
                co_return;
            // Read after the PIN dialog, so what is deleted is the basket on show at that moment
            // and not one that was paid or replaced while the dialog was open.
            const auto shown = self->basket();
            // Only the open basket: a completed sale is voided from the history, never deleted here.
            if (!shown || shown->status != BasketStatus::open)
                co_return;
            // The members are emptied directly. setNoteText() would write an empty note to the
            // basket and save it just before it is discarded.
            self->m_noteText.clear();
            self->m_discountText.clear();
            self->m_tipText.clear();
            self->m_isStoredSale = false;
            // The local records go first; the backend deletes follow and wait for the upload
            // pass when they cannot be sent.
            co_await service<BasketBloc>().discardBasket(shown);
        }(QPointer<VTillBasket>(this)),
        QStringLiteral("Delete basket"));
}

// Sets the customer on the open basket, saves it, and then looks the promotions up again. The save
// is awaited first so that the lookups start from a basket that already carries the customer.
// Saving goes on if the panel disappears meanwhile; the lookups need the panel and are then left
// out.
void VTillBasket::chooseCustomer(const QString& communityGuid)
{
    const auto shown = basket();
    if (!shown || shown->status != BasketStatus::open)
        return;
    shown->communityGuid = communityGuid;
    runDetached(
        [](QPointer<VTillBasket> self, std::shared_ptr<Basket> shown) -> QCoro::Task<void> {
            co_await service<BasketBloc>().updateBasket(shown);
            if (self)
                co_await self->reapplyPromotions();
        }(QPointer<VTillBasket>(this), shown),
        QStringLiteral("Choose customer"));
}

void VTillBasket::addCustomer(const QString& typedName)
{
    if (!checkPermission(this, QStringLiteral("Allow Add Customers"))) {
        panelErrorToast(
            this, QStringLiteral("You are not allowed to add customers."), QStringLiteral("Not Authorised"));
        return;
    }
    // The editor reports the new guid later, and chooseCustomer() then applies it through its own
    // checks. If the sale has been closed by then, the customer exists but is not put on a basket.
    QPointer<VTillBasket> self(this);
    // The new customer goes on the sale that asked for it.
    CustomersEditorModal::openForNewCustomer(this, m_customerPicker, typedName, [self](const QString& guid) {
        if (self)
            self->chooseCustomer(guid);
    });
}

// The mirror of chooseCustomer(), with the same order of save and lookup: promotions bound to the
// customer have to be judged again without one. The picker comes back because refreshCustomer()
// reads an empty guid as no customer.
void VTillBasket::removeCustomer()
{
    const auto shown = basket();
    if (!shown || shown->status != BasketStatus::open)
        return;
    // Empty, not unset: the next update then clears the customer at the backend too.
    shown->communityGuid = QString();
    runDetached(
        [](QPointer<VTillBasket> self, std::shared_ptr<Basket> shown) -> QCoro::Task<void> {
            co_await service<BasketBloc>().updateBasket(shown);
            if (self)
                co_await self->reapplyPromotions();
        }(QPointer<VTillBasket>(this), shown),
        QStringLiteral("Remove customer"));
}

// Looks up the promotion of each line again and collects the outcomes, so that the cashier gets
// one message at the end instead of one per line. It expects the customer or coupon to be on the
// basket already. The panel is tested before each lookup, because it can go away during the
// previous one.
QCoro::Task<void> VTillBasket::reapplyPromotions()
{
    const auto shown = basket();
    if (!shown)
        co_return;
    QPointer<VTillBasket> self(this);
    VScreenContext context(this);
    // Each line of the basket, components too, in store order, one lookup after the other: a
    // customer-bound promotion then reaches every line it covers.
    std::vector<PromotionOutcome> outcomes;
    for (const auto& line : service<BasketBloc>().linesOf(*shown)) {
        if (!self)
            co_return;
        const QString productGuid = line->productGuid.value_or(QString());
        PromotionOutcome outcome = co_await applyPromotion(shown, context, productGuid, line);
        outcomes.push_back(std::move(outcome));
    }
    if (!self)
        co_return;
    // A discount the cashier typed stays; the customer's or the coupon's is then not applied, and
    // the cashier is told which, rather than left to wonder why the price did not move.
    QStringList kept;
    bool failed = false;
    for (const PromotionOutcome& outcome : outcomes) {
        failed = failed || outcome.kind == PromotionOutcome::Kind::lookupFailed;
        // Just the lines that kept a typed discount are reported. Outcomes without a line are
        // passed over, since there is no product to name.
        if (outcome.kind != PromotionOutcome::Kind::keptOwnDiscount || !outcome.line)
            continue;
        const auto product = service<BasketBloc>().productByGuid(outcome.line->productGuid);
        const QString productName
            = product && panelHasText(product->name) ? *product->name : QStringLiteral("Unknown Product");
        // A promotion called "Spring" at 10 percent becomes "Spring (10.00%)", and one without a
        // name just "10.00%". With a product "Coffee" discounted by 5 the message reads "Coffee
        // keeps its own discount of 5.00%; Spring (10.00%) was not applied."
        const QString promotion = outcome.promotionName.isEmpty()
            ? QStringLiteral("%1%").arg(QString::number(outcome.percentage, 'f', 2))
            : QStringLiteral("%1 (%2%)").arg(outcome.promotionName, QString::number(outcome.percentage, 'f', 2));
        kept << QStringLiteral("%1 keeps its own discount of %2%; %3 was not applied.")
                    .arg(productName, QString::number(outcome.line->discountPercentage.value_or(0.0), 'f', 2),
                        promotion);
    }
    // One toast at the most: kept discounts take precedence, and a failed lookup is mentioned when
    // there are none to report.
    if (!kept.isEmpty()) {
        VToastOptions options;
        options.type = VToastType::warning;
        VToastError::showToast(this, kept.join(QLatin1Char('\n')), QStringLiteral("Discount Not Applied"), options);
    } else if (failed) {
        panelErrorToast(this, kPromotionsNotCheckedText, kPromotionsNotCheckedTitle);
    }
}

void VTillBasket::retrieveSale(const QString& basketGuid)
{
    runDetached(retrieve(basketGuid), QStringLiteral("Retrieve sale"));
}

namespace {

// The sale in front of the cashier: open, in the box, and the most recent open basket.
bool isTheOpenSale(const std::shared_ptr<Basket>& basket)
{
    // The comparison with the most recent open basket is by pointer, so it holds for this very
    // object and not for another with the same guid. retrieve() uses the test after each wait, and
    // retrievalInFront() uses it to decide whether the spinner still concerns the cashier.
    return basket->isInBox() && basket->status == BasketStatus::open && !basket->deletedAt.isValid()
        && service<BasketBloc>().mostRecentOpenBasket() == basket;
}

} // namespace

// Takes up a parked sale in stages: reopen it locally, show the lines held here, fetch the
// backend's lines, then show the basket again and work out its texts. After each wait it may find
// the panel gone, the services gone or the sale no longer in front, and these are told apart by
// self, alive and stillInFront().
QCoro::Task<void> VTillBasket::retrieve(QString basketGuid)
{
    QPointer<VTillBasket> self(this);
    BasketBloc& baskets = service<BasketBloc>();
    // The till may close while the backend is asked: its services go with it.
    const OwnerGuard alive = OwnerGuard::ofServices();
    const auto chosen = baskets.basketByGuid(basketGuid);
    if (!chosen || chosen->status != BasketStatus::parked)
        co_return;
    // Marks this sale as the one being retrieved. Until retrieveStoredSale() is through, the sale
    // is still parked and cannot pass isTheOpenSale(), so m_retrievingTaken stays false and
    // retrievalInFront() shows the spinner without asking that test.
    m_retrieving = chosen;
    m_retrievingTaken = false;
    refreshControls();
    // The cashier may pay the sale, store it again or the till move on while its lines are fetched:
    // what comes back then is no longer the basket in front of them, and the panel is left as it is.
    const auto stillInFront = [chosen] { return isTheOpenSale(chosen); };
    try {
        co_await baskets.retrieveStoredSale(basket(), chosen);
        if (!self)
            co_return;
        // A second retrieval may have replaced the first during the wait. The flag belongs to the
        // sale in m_retrieving, so an earlier one must not set it for its successor.
        if (m_retrieving == chosen)
            m_retrievingTaken = true;
        // Taken up, it is a stored sale, even when it is paid before its lines have come back.
        m_isStoredSale = true;
        // The lines this till holds show at once; the backend's, asked for next, follow when they
        // come (a slow network must not keep the cashier from the sale).
        if (stillInFront())
            m_model->setBasket(chosen);
        // The inner block keeps a failed connection or fetch from ending the retrieval: the sale
        // is already open locally, so after the message the code goes on with the lines this till
        // holds. The outer handler is left with failures of taking the sale up and of the final
        // steps.
        try {
            auto screen = VScreenContext::of(this);
            co_await HttpUtility::checkConnection(std::make_shared<AppConnectionContext>(screen));
            // The panel may have gone while the backend was asked.
            if (!self) {
                if (alive)
                    baskets.notifyListeners();
                co_return;
            }
            VScreenContext context(this);
            RetrievalUtility utility;
            QStringList parameters;
            parameters << chosen->guid.value_or(QString());
            if (self)
                co_await utility.fetchUpsert(QStringLiteral("fetchUpsertBasketLines"), context, parameters);
            if (!self)
                co_return;
            // The lines have arrived, but the sale was paid or stored again meanwhile. Listeners
            // are told about the new data, the spinner is released, and the texts of the sale now
            // on show are not overwritten.
            if (!alive || !stillInFront()) {
                if (alive)
                    baskets.notifyListeners();
                finishRetrieval(chosen);
                co_return;
            }
            m_noteText = chosen->note.value_or(QString());
            // Written as a number with its fraction ("10.0"), as the panel shows a stored one.
            m_discountText = formValue(chosen->discountPercentage.value_or(0.0));
            m_tipText = formValue(chosen->tipPercentage.value_or(0.0));
            m_isStoredSale = true;
        } catch (...) {
            if (self) {
                panelErrorToast(
                    this, QStringLiteral("The retrieved basket is empty."), QStringLiteral("Received Basket Empty"));
            }
        }
        if (!alive)
            co_return;
        // Sent whether or not the panel is still there, because others listening to the basket
        // service need to see the fetched lines too. The test of alive above has to come first, as
        // baskets is a plain reference to a service.
        baskets.notifyListeners();
        // Only the open sale is put back in front of the cashier: a late answer never takes the
        // panel from the next sale to the one already paid.
        if (self && stillInFront()) {
            m_model->setBasket(chosen);
            // The texts are worked out again against the retrieved sale's current lines.
            if (discountAuthorised() || !checkPermission(this, PermissionNames::requireManagerPin))
                applyDiscountText();
            m_model->applyTipText(m_tipText);
        }
    } catch (const std::exception& error) {
        qCDebug(lcTill).noquote() << QStringLiteral("Error retrieving basket: ") + QString::fromUtf8(error.what());
    }
    if (self)
        finishRetrieval(chosen);
}

// Compares pointers so that a finished retrieval clears just its own mark. If sale A is being
// fetched and the cashier picks B, the end of A leaves B's spinner running until B is through.
void VTillBasket::finishRetrieval(const std::shared_ptr<Basket>& chosen)
{
    // A later take-up is still on its way: its spinner stays.
    if (m_retrieving != chosen)
        return;
    m_retrieving.reset();
    refreshControls();
}

// Decides whether the stored-sale control shows its spinner. Before the sale is taken up the
// answer is yes, as it cannot be the open sale yet; afterwards it is yes as long as the sale is
// still in front.
bool VTillBasket::retrievalInFront() const
{
    if (!m_retrieving)
        return false;
    // Paid, stored again or deleted while its lines were asked for: the next sale's controls show.
    return !m_retrievingTaken || isTheOpenSale(m_retrieving);
}

namespace {

// Plain pointers into one dialog, handed out so that the caller can connect its own handling. The
// widgets belong to the dialog through their Qt parents, so callbacks that may run later guard the
// dialog rather than keep this struct.
struct TextDialogParts
{
    TillDialog* dialog = nullptr;
    VTextField* field = nullptr;
    QStackedWidget* actions = nullptr;
    VButtonBase* cancel = nullptr;
    VButtonBase* primary = nullptr;
};

// The form the note, coupon and store-sale dialogs share: title, explanation, a field with an X
// beside it, then Cancel and the primary action (a spinner stands in while it runs).
TextDialogParts panelTextDialog(QWidget* owner, const QString& title, const QString& text, const QString& hint,
    const QString& primaryLabel, const QString& initial)
{
    TextDialogParts parts;
    parts.dialog = new TillDialog(owner, 440, TillDialog::OutsideTap::closes);
    parts.dialog->setObjectName(title);
    parts.dialog->addHeading(title, text);
    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    VTextField::Options options;
    options.hintText = hint;
    parts.field = new VTextField(options, parts.dialog->card());
    parts.field->setObjectName(QStringLiteral("dialogField"));
    parts.field->setFixedHeight(VKit::controlHeight);
    // Set before the caller connects to textChanged, so filling in the initial text does not count
    // as typing and does not write to the basket.
    parts.field->setText(initial);
    row->addWidget(parts.field, 1);
    auto* clear = new VButtonIcon(
        VIcon::close, nullptr, VButtonIcon::Options::plain(VPalette::roles().onSurface, 20), parts.dialog->card());
    clear->setObjectName(QStringLiteral("dialogClear"));
    row->addWidget(clear);
    parts.dialog->column()->addLayout(row);
    // Page 0 holds the buttons, page 1 the spinner. continueCoupon() and storeSale() find this
    // widget as the dialog's first QStackedWidget, so another one placed in the dialog could be
    // picked up in its place.
    parts.actions = new QStackedWidget(parts.dialog->card());
    auto* buttons = new QWidget(parts.actions);
    auto* buttonRow = new QHBoxLayout(buttons);
    buttonRow->setContentsMargins(0, 6, 0, 0);
    buttonRow->addStretch(1);
    parts.cancel = new VSecondaryButton(nullptr, QStringLiteral("Cancel"), {}, buttons);
    parts.cancel->setObjectName(QStringLiteral("dialogCancel"));
    parts.primary = new VPrimaryButton(nullptr, VPalette::roles().primary, Qt::white, primaryLabel, {}, buttons);
    parts.primary->setObjectName(QStringLiteral("dialogPrimary"));
    buttonRow->addWidget(parts.cancel);
    buttonRow->addWidget(parts.primary);
    parts.actions->addWidget(buttons);
    auto* busy = new QWidget(parts.actions);
    auto* busyRow = new QHBoxLayout(busy);
    busyRow->setContentsMargins(0, 6, 0, 0);
    busyRow->addStretch(1);
    busyRow->addWidget(new VSpinner(28, 3, busy));
    parts.actions->addWidget(busy);
    // The extra 6 matches the top margin of both pages. The fixed height keeps the dialog from
    // changing size when the spinner takes the place of the buttons.
    parts.actions->setFixedHeight(VKit::controlHeight + 6);
    parts.dialog->column()->addWidget(parts.actions);
    // Clearing the field raises textChanged, so a caller connected to that signal sees the empty
    // text as if it had been typed.
    QObject::connect(clear, &QAbstractButton::clicked, parts.field, [field = parts.field] { field->clear(); });
    return parts;
}

// The focus is given in the next turn of the event loop, once the dialog has been opened, and the
// guarded pointer covers a dialog closed before that.
void panelOpen(TillDialog* dialog, QWidget* field)
{
    dialog->open();
    QTimer::singleShot(0, field, [field = QPointer<QWidget>(field)] {
        if (field)
            field->setFocus(Qt::OtherFocusReason);
    });
}

} // namespace

// The text goes to the basket while it is typed, so by the time a button is pressed the note is
// already there. Save applies it once more and closes the dialog, while Cancel just closes it.
void VTillBasket::showAddNoteDialog()
{
    TextDialogParts parts = panelTextDialog(this, QStringLiteral("Sale Note"),
        QStringLiteral("Enter a note to help you remember what the sale was for."), QStringLiteral("Enter note..."),
        QStringLiteral("Save"), m_noteText);
    QPointer<VTillBasket> self(this);
    connect(parts.field, &QLineEdit::textChanged, this, [this](const QString& text) { setNoteText(text); });
    QPointer<TillDialog> dialog(parts.dialog);
    parts.cancel->setPressCallback([dialog] {
        if (dialog)
            dialog->dismiss();
    });
    parts.primary->setPressCallback([self, dialog] {
        if (self)
            self->setNoteText(self->m_noteText);
        if (dialog)
            dialog->dismiss();
    });
    panelOpen(parts.dialog, parts.field);
}

void VTillBasket::showAddCouponDialog()
{
    TextDialogParts parts = panelTextDialog(this, QStringLiteral("Coupon Code"),
        QStringLiteral("Enter a coupon code to apply a promotion to the sale."), QStringLiteral("Enter coupon code..."),
        QStringLiteral("Continue"), m_couponText);
    QPointer<VTillBasket> self(this);
    QPointer<TillDialog> dialog(parts.dialog);
    connect(parts.field, &QLineEdit::textChanged, this, [this](const QString& text) { m_couponText = text; });
    // Shared by the X beside the field and by Cancel. It empties the panel's text and, on an open
    // sale, sets the coupon to an empty text, saves the basket and then looks the promotions up
    // again, in that order, so that the lookups no longer find the coupon.
    const auto clearCoupon = [self] {
        if (!self)
            return;
        self->m_couponText.clear();
        const auto shown = self->basket();
        if (shown && shown->status == BasketStatus::open) {
            shown->coupon = QString();
            runDetached(
                [](QPointer<VTillBasket> self, std::shared_ptr<Basket> shown) -> QCoro::Task<void> {
                    co_await service<BasketBloc>().updateBasket(shown);
                    // Without the coupon its promotions no longer hold.
                    if (self)
                        co_await self->reapplyPromotions();
                }(self, shown),
                QStringLiteral("Clear coupon"));
        }
    };
    // Runs after the connection made in panelTextDialog(), because Qt calls slots in the order
    // they were connected: the field is emptied first, and the coupon is taken off the basket
    // next.
    connect(parts.dialog->findChild<VButtonIcon*>(QStringLiteral("dialogClear")), &QAbstractButton::clicked, this,
        clearCoupon);
    parts.cancel->setPressCallback([clearCoupon, dialog] {
        clearCoupon();
        if (dialog)
            dialog->dismiss();
    });
    parts.primary->setPressCallback([self, dialog] {
        if (self)
            runDetached(self->continueCoupon(dialog), QStringLiteral("Coupon"));
    });
    panelOpen(parts.dialog, parts.field);
}

// Puts the coupon on the basket, saves it and then looks the promotions up again, with the spinner
// in place of the buttons meanwhile. Without an open sale it shows a message and brings the
// buttons back, leaving the dialog open. The dialog is closed at the end even if the panel has
// gone in between.
QCoro::Task<void> VTillBasket::continueCoupon(QPointer<TillDialog> dialog)
{
    QPointer<VTillBasket> self(this);
    auto* actions = dialog ? dialog->findChild<QStackedWidget*>() : nullptr;
    if (actions)
        actions->setCurrentIndex(1);
    const auto shown = basket();
    if (!shown || shown->status != BasketStatus::open) {
        panelErrorToast(this, QStringLiteral("Something went wrong, please try again."),
            QStringLiteral("Error Applying Promotion"));
        if (actions)
            actions->setCurrentIndex(0);
        co_return;
    }
    shown->coupon = m_couponText;
    co_await service<BasketBloc>().updateBasket(shown);
    if (self)
        co_await reapplyPromotions();
    if (dialog)
        dialog->dismiss();
}

// Asks for the note that will identify the parked sale, starting from the note it already has.
// Cancel leaves the sale in the till; Continue goes on in storeSale(), which closes the dialog
// itself once the sale is parked.
void VTillBasket::showStoreSaleDialog()
{
    TextDialogParts parts = panelTextDialog(this, QStringLiteral("Add Note"),
        QStringLiteral("Add a note to help you remember what the sale was for."), QStringLiteral("Add a note..."),
        QStringLiteral("Continue"), m_noteText);
    QPointer<VTillBasket> self(this);
    QPointer<TillDialog> dialog(parts.dialog);
    connect(parts.field, &QLineEdit::textChanged, this, [this](const QString& text) { setNoteText(text); });
    parts.cancel->setPressCallback([dialog] {
        if (dialog)
            dialog->dismiss();
    });
    parts.primary->setPressCallback([self, dialog] {
        if (self)
            runDetached(self->storeSale(dialog), QStringLiteral("Store sale"));
    });
    panelOpen(parts.dialog, parts.field);
}

// Parks the sale locally, then prints the kitchen order and uploads the sale without waiting for
// either. The panel's texts are emptied before the wait, so that they are ready for the next sale,
// and are put back if parking fails.
QCoro::Task<void> VTillBasket::storeSale(QPointer<TillDialog> dialog)
{
    QPointer<VTillBasket> self(this);
    auto* actions = dialog ? dialog->findChild<QStackedWidget*>() : nullptr;
    const auto shown = basket();
    if (!shown || shown->status != BasketStatus::open) {
        panelErrorToast(
            this, QStringLiteral("Something went wrong, please try again."), QStringLiteral("Error Storing Basket"));
        co_return;
    }
    if (actions)
        actions->setCurrentIndex(1);
    // Copies for the way back. The note is also handed to the basket service, since m_noteText is
    // already empty when the sale is stored.
    const QString note = m_noteText;
    const QString discountText = m_discountText;
    const QString tipText = m_tipText;
    const bool wasStoredSale = m_isStoredSale;
    // The panel's texts are for the next sale: emptied without touching the basket being parked.
    m_noteText.clear();
    m_discountText.clear();
    m_tipText.clear();
    m_isStoredSale = false;
    // Shows the spinner on the pay button through refreshSummary() while the sale is being parked.
    // Both outcomes below reset the flag and refresh again, or the spinner would stay for the next
    // sale.
    m_isPosting = true;
    refreshSummary();
    BasketBloc& baskets = service<BasketBloc>();
    // Parked locally first: offline the sale is stored all the same and the upload pass sends it.
    if (!co_await baskets.storeSale(shown, note)) {
        // Not stored (a full disk): no ticket, no upload; the sale stays in the till and the dialog open.
        if (!self)
            co_return;
        // Puts back what was emptied above, including the stored-sale mark, so the sale still
        // counts as one taken up before if it was. A second attempt then starts from the same
        // state as the first.
        m_noteText = note;
        m_discountText = discountText;
        m_tipText = tipText;
        m_isStoredSale = wasStoredSale;
        m_isPosting = false;
        refreshSummary();
        if (actions)
            actions->setCurrentIndex(0);
        panelErrorToast(this,
            QStringLiteral("The sale could not be stored on this till. Check the device's storage and try again."),
            QStringLiteral("Sale Not Stored"));
        co_return;
    }
    // The kitchen gets its ticket as soon as the sale is parked, and neither the ticket nor the next
    // sale waits on the upload: a hung backend holds up nothing at the till.
    if (self)
        runDetached(
            printAndReport(printKitchenOrders(shown), VScreenContext::of(this)), QStringLiteral("Kitchen order"));
    // Needs no panel, so it is started even when the panel has gone; the kitchen order above needs
    // one for its screen context and is skipped in that case.
    runDetached(postBasket(shown), QStringLiteral("Stored sale upload"));
    if (self) {
        m_isPosting = false;
        refreshSummary();
    }
    if (dialog)
        dialog->dismiss();
}

// The authorisation holds for one basket, by guid. Granted for sale A it is void as soon as sale B
// is on show, and it counts again if A is retrieved before another sale was authorised. The test
// for an empty guid keeps a panel without a grant from matching a basket that has an empty one.
bool VTillBasket::discountAuthorised() const
{
    const auto shown = basket();
    return shown && !m_discountAuthorisedFor.isEmpty() && shown->guid == m_discountAuthorisedFor;
}

void VTillBasket::showBasketDiscountDialog()
{
    if (!checkPermission(this, PermissionNames::requireManagerPin) || discountAuthorised()) {
        openBasketDiscountDialog();
        return;
    }
    // A role that needs a manager for prices needs one for the sale discount too.
    runDetached(
        [](QPointer<VTillBasket> self) -> QCoro::Task<void> {
            // The basket is remembered before the PIN dialog opens and compared after it, so a
            // grant does not pass to another sale that came on show during the wait. With no
            // basket at the start the grant has nothing to be tied to and is dropped.
            const auto shown = self->basket();
            const bool granted = co_await showManagerPINDialog(self);
            if (!self || !granted || !shown || shown != self->basket())
                co_return;
            self->m_discountAuthorisedFor = shown->guid.value_or(QString());
            self->openBasketDiscountDialog();
        }(QPointer<VTillBasket>(this)),
        QStringLiteral("Sale discount"));
}

// Works directly on the sale: the discount is applied while the cashier types, so Done just closes
// the dialog. Both callers of the PIN rule end here, so this method itself does not ask for one.
void VTillBasket::openBasketDiscountDialog()
{
    auto* dialog = new TillDialog(this, 440, TillDialog::OutsideTap::closes);
    dialog->setObjectName(QStringLiteral("Sale Discount"));
    dialog->addHeading(
        QStringLiteral("Sale Discount"), QStringLiteral("Add a value-based or percentage-based discount to the sale."));
    QPointer<VTillBasket> self(this);
    QPointer<TillDialog> guard(dialog);
    VTextFieldValueDiscount::Options options;
    options.hintText = QStringLiteral("0.00");
    // The mode is the panel's: the dialog opens again in the mode last chosen.
    options.initialMode = m_discountMode;
    VTextFieldValueDiscount* field = nullptr;
    options.onModeChanged = [self, guard](DiscountMode mode) {
        if (!self)
            return;
        qCDebug(lcTill).noquote() << QStringLiteral("Changed to: ") + discountModeText(mode);
        // The new mode is stored before the text is judged, because applyDiscountText() reads the
        // mode from the panel. The same digits mean something else in the other mode: a text that
        // passes is applied anew, and one that does not is replaced by the model's text for that
        // mode, in the panel and in the field.
        self->m_discountMode = mode;
        auto* discountField = guard ? guard->findChild<VTextFieldValueDiscount*>() : nullptr;
        if (discountField)
            self->m_discountText = discountField->text();
        QString message;
        if (self->m_model->validateDiscount(self->m_discountText, mode, &message)) {
            self->applyDiscountText();
        } else {
            if (!message.isEmpty())
                qCDebug(lcTill).noquote() << message;
            self->m_discountText = self->m_model->discountText(mode);
            if (discountField)
                discountField->setText(self->m_discountText);
        }
    };
    field = new VTextFieldValueDiscount(options, dialog->card());
    field->setObjectName(QStringLiteral("saleDiscount"));
    field->setFixedHeight(VKit::controlHeight);
    field->setText(m_discountText);
    dialog->column()->addWidget(field);
    // textEdited reports the cashier's typing and not setText(), so writing back into the field
    // does not come round again. setDiscountText() may have replaced a refused text; the field
    // then takes over the panel's version, with its signals blocked so that other listeners do not
    // see this as a further change.
    connect(field, &QLineEdit::textEdited, this, [this, field](const QString& text) {
        setDiscountText(text);
        if (m_discountText != text) {
            QSignalBlocker block(field);
            field->setText(m_discountText);
        }
    });
    auto* buttons = new QHBoxLayout;
    buttons->setContentsMargins(0, 6, 0, 0);
    VSecondaryButton::Options red;
    red.foregroundColor = QColor(0xE5, 0x39, 0x35);
    red.backgroundColor = QColor(0xE5, 0x39, 0x35, 24);
    auto* clear = new VSecondaryButton(
        [self, guard] {
            if (self) {
                // setDiscountText() brings the panel's text to zero and may apply it. The call to
                // the model after it sets the zero on the basket directly, without depending on
                // the checks in between, and is skipped when no basket is on show.
                self->setDiscountText(QStringLiteral("0.00"));
                if (const auto shown = self->basket())
                    self->m_model->applyDiscountText(QStringLiteral("0.00"), self->m_discountMode);
            }
            if (guard)
                guard->dismiss();
        },
        QStringLiteral("Clear"), red, dialog->card());
    clear->setObjectName(QStringLiteral("discountClear"));
    auto* done = new VPrimaryButton(
        [guard] {
            if (guard)
                guard->dismiss();
        },
        VPalette::roles().primary, Qt::white, QStringLiteral("Done"), {}, dialog->card());
    done->setObjectName(QStringLiteral("discountDone"));
    buttons->addWidget(clear);
    buttons->addStretch(1);
    buttons->addWidget(done);
    dialog->column()->addLayout(buttons);
    panelOpen(dialog, field);
}
