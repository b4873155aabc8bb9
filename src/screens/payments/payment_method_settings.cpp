/*
 * Lets the cashier tick the built-in payment methods and add, edit or delete custom ones. The
 * section draws itself from its model: a click on a tile goes to the model, whose change signal
 * triggers the redraw. Custom methods are handled in a dialog that works on a shared method object
 * and waits for the backend in coroutines. However that dialog closes, the section reloads its
 * model. The page at the end puts the section in a scroll area under a back button.
 */
#include "screens/payments/payment_method_settings.h"

#include "app/root_routes.h"
#include "backend/detached_task.h"
#include "blocs/service_registry.h"
#include "blocs/tender_type_bloc.h"
#include "components/v_button_icon.h"
#include "components/v_button_large.h"
#include "components/v_button_secondary.h"
#include "components/v_display_helpers.h"
#include "components/v_dropdown_plain.h"
#include "components/v_icons.h"
#include "components/v_palette.h"
#include "components/v_screen_context.h"
#include "components/v_spinner.h"
#include "components/v_textfield.h"
#include "screens/payments/payment_widgets.h"
#include "store/box.h"

#include <QBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QStackedWidget>

namespace {

QLabel* caption(const QString& text, QWidget* parent)
{
    return sectionLabel(text, parent, 12, 600, true);
}

} // namespace

TenderTypeSelectionWidget::TenderTypeSelectionWidget(QWidget* parent)
    : QWidget(parent)
    , m_model(new PaymentMethodSettingsModel(this))
{
    setObjectName(QStringLiteral("tenderTypeSelection"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    auto* title = new QHBoxLayout;
    title->addWidget(sectionLabel(QStringLiteral("Payment Methods"), this, 18, 600));
    m_spinner = new VSpinner(20, 3, this);
    title->addWidget(m_spinner);
    title->addStretch(1);
    column->addLayout(title);
    column->addWidget(caption(QStringLiteral("DEFAULT METHODS"), this));
    m_tileRow = new QBoxLayout(QBoxLayout::LeftToRight);
    m_tileRow->setSpacing(10);
    // Tiles are appended in the order of builtInCategories(), because refresh() pairs the two
    // lists by index.
    for (TenderTypeEnum category : PaymentMethodSettingsModel::builtInCategories()) {
        auto* tile = new PaymentMethodTile(
            TenderTypeEnumExtension::iconName(category), TenderTypeEnumExtension::label(category),
            [this, category] { m_model->toggle(category, VScreenContext::of(this)); }, this);
        tile->setFixedAspect(false);
        // A fixed height keeps the tiles equally tall whether they stand side by side or stacked
        // on a narrow window.
        tile->setFixedHeight(100);
        tile->setObjectName(QStringLiteral("tile_") + TenderTypeEnumExtension::label(category));
        m_tileRow->addWidget(tile, 1);
        m_tiles << tile;
    }
    column->addLayout(m_tileRow);
    m_customHost = new QWidget(this);
    auto* custom = new QVBoxLayout(m_customHost);
    custom->setContentsMargins(0, 8, 0, 0);
    custom->addWidget(caption(QStringLiteral("CUSTOM METHODS"), m_customHost));
    m_chipRow = new QHBoxLayout;
    m_chipRow->setSpacing(8);
    custom->addLayout(m_chipRow);
    column->addWidget(m_customHost);
    VSecondaryButtonOptions addOptions;
    addOptions.icon = VIcon::plus;
    auto* add = new VSecondaryButton(
        [this] { showCreateTenderTypeModal(); }, QStringLiteral("Add Payment Method"), addOptions, this);
    add->setObjectName(QStringLiteral("addPaymentMethod"));
    add->setFixedHeight(PaymentLayout::controlHeight);
    column->addWidget(add, 0, Qt::AlignLeft);
    // Connected before the first load, so that no change the load reports is missed. The direct
    // refresh() below shows the model's state before loading; later redraws come through the
    // signal.
    connect(m_model, &PaymentMethodSettingsModel::changed, this, &TenderTypeSelectionWidget::refresh);
    refresh();
    reload();
}

void TenderTypeSelectionWidget::reload()
{
    runDetached(m_model->reload(VScreenContext::of(this)), QStringLiteral("Payment methods"));
}

// Rebuilds everything that depends on the model: the spinner, the ticks and the whole row of
// chips. The chips are recreated on each call, so a pointer to one must not be kept across a
// refresh.
void TenderTypeSelectionWidget::refresh()
{
    m_spinner->setVisible(m_model->isLoading());
    const auto categories = PaymentMethodSettingsModel::builtInCategories();
    for (int i = 0; i < m_tiles.size(); ++i)
        m_tiles[i]->setChosen(m_model->isSelected(categories[i]));
    // Deletion is deferred to the event loop, so a chip is not destroyed while one of its own
    // events is still being handled.
    for (VButtonBase* chip : m_chips)
        chip->deleteLater();
    m_chips.clear();
    // takeAt() hands over ownership of the layout item, not of the chip inside it. The loop also
    // removes the stretch added by the previous pass; otherwise the stretches would pile up.
    while (QLayoutItem* item = m_chipRow->takeAt(0))
        delete item;
    for (const auto& method : m_model->customs()) {
        VSecondaryButtonOptions options;
        options.icon = VIcon::edit;
        // The handler holds its own shared pointer, so the method stays valid for as long as the
        // chip exists, even if the model replaces its list.
        auto* chip = new VSecondaryButton(
            [this, method] { showUpdateTenderTypeModal(method); }, methodName(*method), options, m_customHost);
        chip->setToolTip(QStringLiteral("Edit"));
        chip->setFixedHeight(36);
        m_chipRow->addWidget(chip);
        m_chips << chip;
    }
    m_chipRow->addStretch(1);
    // Hides the caption together with the chips when there are no custom methods.
    m_customHost->setVisible(!m_model->customs().empty());
}

void TenderTypeSelectionWidget::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // Only a width strictly below the limit stacks the tiles; at exactly the limit they stay in a
    // row.
    m_tileRow->setDirection(
        width() < PaymentLayout::settingsNarrowBelow ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight);
}

void TenderTypeSelectionWidget::showCreateTenderTypeModal()
{
    // A null method puts the dialog into its "add" mode.
    showUpdateTenderTypeModal(nullptr);
}

void TenderTypeSelectionWidget::showUpdateTenderTypeModal(std::shared_ptr<TenderType> method)
{
    auto* modal = new TenderTypeModal(std::move(method));
    QPointer<TenderTypeSelectionWidget> self(this);
    SlideUpModal* shown = SlideUpModal::open(this, modal, SlideUpModal::Dismiss::never);
    // The reload follows each close, a cancelled one included, since the dialog does not report
    // here whether anything was changed.
    connect(shown, &SlideUpModal::closed, this, [self] {
        if (self)
            self->reload();
    });
}

// A null method means adding, otherwise editing; the mode decides the object name, the button text
// and whether there is a Delete button. The widgets are built first and refresh() runs at the end,
// because it touches the icon, the notice and the save button.
TenderTypeModal::TenderTypeModal(std::shared_ptr<TenderType> editing, QWidget* parent)
    : AuthModalCard(parent)
    , m_editing(std::move(editing))
{
    setObjectName(m_editing ? QStringLiteral("updateTenderTypeModal") : QStringLiteral("createTenderTypeModal"));
    if (m_editing) {
        try {
            m_category = m_editing->tenderType();
        } catch (const std::exception&) {
            // A category that cannot be converted shows as cash, and saving then stores cash
            // unless another group is picked.
            m_category = TenderTypeEnum::cash;
        }
    }
    QVBoxLayout* body = this->body();
    auto* top = new QHBoxLayout;
    top->addStretch(1);
    top->addWidget(new VButtonIcon(
        VIcon::close, [this] { SlideUpModal::closeContaining(this); }, VButtonIconOptions::plain(VKit::grey(), 20),
        this));
    body->addLayout(top);
    m_icon = new QLabel(this);
    m_icon->setAlignment(Qt::AlignCenter);
    body->addWidget(m_icon);
    body->addWidget(sectionLabel(QStringLiteral("Payment Method Name"), this, 14, 500));
    m_taken = sectionLabel(
        QStringLiteral("Unable to use that name, create a default payment method instead"), this, 13, 400);
    QPalette red = m_taken->palette();
    red.setColor(QPalette::WindowText, QColor(0xE5, 0x39, 0x35));
    m_taken->setPalette(red);
    body->addWidget(m_taken);
    m_name = new VTextField({.hintText = QStringLiteral("Name...")}, this);
    m_name->setObjectName(QStringLiteral("nameField"));
    m_name->setFixedHeight(PaymentLayout::controlHeight);
    if (m_editing)
        m_name->setText(m_editing->name.value_or(QString()));
    // Connected only after the initial setText(): the handler calls refresh(), which uses m_save,
    // and that is still null at this point. As a result the name an edited method already has is
    // not checked until the text changes.
    connect(m_name, &QLineEdit::textChanged, this, [this](const QString& text) {
        // Trimmed the same way as in save(), so spaces around a reserved name do not hide it.
        m_nameTaken = TenderTypeBloc::isReservedName(text.trimmed());
        refresh();
    });
    body->addWidget(m_name);
    body->addWidget(sectionLabel(QStringLiteral("Select a Group"), this, 14, 500));
    QList<VDropdownPlainItem> groups {{QString(), QStringLiteral("Select...")}};
    // The label serves as both value and text, so the picker hands chooseGroup() a label to
    // convert back.
    for (TenderTypeEnum category : TenderTypeEnumExtension::values())
        groups << VDropdownPlainItem {
            TenderTypeEnumExtension::label(category), TenderTypeEnumExtension::label(category)};
    // Without a category the picker gets the empty value, which belongs to the "Select..." entry.
    m_group = new VDropdownPlain(
        m_category ? std::optional(TenderTypeEnumExtension::label(*m_category)) : QString(), groups,
        [this](const QString& label) { chooseGroup(label); }, QMargins(10, 0, 10, 0), this);
    m_group->setObjectName(QStringLiteral("groupPicker"));
    m_group->setFixedHeight(PaymentLayout::controlHeight);
    body->addWidget(m_group);

    // Page 0 holds the buttons and page 1 the spinner; setLoading() relies on this order.
    m_actions = new QStackedWidget(this);
    auto* buttons = new QWidget(this);
    auto* buttonColumn = new QVBoxLayout(buttons);
    buttonColumn->setContentsMargins(0, 0, 0, 0);
    auto* save = new VButtonPrimaryLarge([this] { pressSave(); }, VKit::grey(),
        m_editing ? QStringLiteral("Update Payment Method") : QStringLiteral("Add Payment Method"), buttons);
    save->setObjectName(QStringLiteral("saveButton"));
    m_save = save;
    buttonColumn->addWidget(save);
    if (m_editing) {
        auto* remove = new VSecondaryButton([this] { pressDelete(); }, QStringLiteral("Delete"), {}, buttons);
        remove->setObjectName(QStringLiteral("deleteButton"));
        remove->setFixedHeight(PaymentLayout::controlHeight);
        buttonColumn->addWidget(remove);
    }
    m_actions->addWidget(buttons);
    auto* spinnerHost = new QWidget(this);
    auto* spinnerLayout = new QHBoxLayout(spinnerHost);
    spinnerLayout->addWidget(new VSpinner(32, 4, spinnerHost), 0, Qt::AlignCenter);
    m_actions->addWidget(spinnerHost);
    body->addWidget(m_actions);
    refresh();
}

// Turns the picked label back into a category. A label that cannot be converted clears the choice,
// and pressSave() then ignores presses until a group is picked.
void TenderTypeModal::chooseGroup(const QString& label)
{
    try {
        m_category = TenderTypeEnumExtension::fromValue(TenderTypeEnumExtension::fromString(label));
    } catch (const std::exception&) {
        m_category.reset();
    }
    refresh();
}

void TenderTypeModal::refresh()
{
    const VColorRoles& roles = VPalette::roles();
    m_icon->setPixmap(m_category
            ? getIconData(TenderTypeEnumExtension::iconName(*m_category), roles.primary, 30).pixmap(30, 30)
            : getIconData(QString(), VKit::grey(), 30).pixmap(30, 30));
    m_taken->setVisible(m_nameTaken);
    // This changes the colour only. The button is not disabled; pressSave() decides whether a
    // press counts.
    m_save->setBackground(m_category || m_editing ? roles.primary : VKit::grey());
}

void TenderTypeModal::setLoading(bool loading)
{
    m_loading = loading;
    m_actions->setCurrentIndex(loading ? 1 : 0);
}

void TenderTypeModal::pressSave()
{
    // save() dereferences m_category, so it must be set here. The loading check stops a second
    // press from starting another request while one is running.
    if (m_loading || m_nameTaken || !m_category)
        return;
    runDetached(save(), QStringLiteral("Payment method"));
}

void TenderTypeModal::pressDelete()
{
    if (m_loading || !m_editing)
        return;
    runDetached(remove(), QStringLiteral("Payment method"));
}

// Stores the name and group, then closes the dialog. On failure it shows a notice and brings the
// buttons back, with the entered text still in place.
QCoro::Task<void> TenderTypeModal::save()
{
    // The dialog may be destroyed while the coroutine waits. After each co_await, members may be
    // touched only once this pointer has been checked.
    QPointer<TenderTypeModal> self(this);
    setLoading(true);
    TenderTypeBloc& methods = service<TenderTypeBloc>();
    const QString name = m_name->text().trimmed();
    const int category = TenderTypeEnumExtension::value(*m_category);
    try {
        if (m_editing) {
            // The shared object, and its stored record if it has one, change before the backend is
            // asked. A failed call does not roll them back; another try writes the fields again
            // and repeats the request.
            m_editing->name = name;
            m_editing->category = category;
            if (m_editing->isInBox())
                m_editing->save();
            co_await methods.updateTenderTypeConveyan(m_editing);
        } else {
            // The last argument is one more than the number of stored methods: with 6 in the box,
            // 7 is passed.
            co_await methods.createCustomTenderType(name, category, methods.tenderTypeBox()->length() + 1);
        }
    } catch (...) {
        if (self) {
            // The dialog stays for another try; its close button still closes it.
            setLoading(false);
            showPaymentNotice(window(),
                {QStringLiteral("An unexpected error occurred"),
                    QStringLiteral("The payment method could not be saved, please try again."),
                    ScreenToastKind::error});
        }
        co_return;
    }
    if (!self)
        co_return;
    setLoading(false);
    // Emitted before closing, so listeners are told while the dialog is still open.
    emit finished();
    SlideUpModal::closeContaining(this);
}

// Deletes the local record first and then asks the backend. If the backend call fails, the local
// deletion is not undone and the dialog stays open for another try.
QCoro::Task<void> TenderTypeModal::remove()
{
    QPointer<TenderTypeModal> self(this);
    setLoading(true);
    // This copy lives in the coroutine, so the method outlasts the dialog if that is destroyed
    // during the wait.
    auto method = m_editing;
    try {
        // A method without a stored record goes straight to the backend call.
        if (method->isInBox())
            method->delete_();
        co_await service<TenderTypeBloc>().deleteTenderTypeConveyan(method);
    } catch (...) {
        if (self) {
            setLoading(false);
            showPaymentNotice(window(),
                {QStringLiteral("An unexpected error occurred"),
                    QStringLiteral("The payment method could not be deleted at the backend, please try again."),
                    ScreenToastKind::error});
        }
        co_return;
    }
    if (!self)
        co_return;
    // The loading state is left on after success, so further presses on Save or Delete are ignored
    // while the dialog closes.
    emit finished();
    SlideUpModal::closeContaining(this);
}

PaymentMethodSettingsScreen::PaymentMethodSettingsScreen(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("paymentMethodSettingsScreen"));
    setAutoFillBackground(true);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 16, 24, 16);
    auto* header = new QHBoxLayout;
    header->addWidget(new VButtonIcon(
        VIcon::chevronLeft,
        [] {
            // Without a current route host the back button does nothing.
            if (RootRoutes* routes = RootRoutes::current())
                routes->pop();
        },
        VButtonIconOptions::plain(VPalette::roles().onSurface, 22), this));
    header->addWidget(sectionLabel(QStringLiteral("Settings"), this, 20, 600), 1);
    column->addLayout(header);
    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    // Makes the section follow the viewport's width, which is what lets its resizeEvent() switch
    // between row and stack.
    scroll->setWidgetResizable(true);
    auto* inner = new QWidget(scroll);
    auto* innerColumn = new QVBoxLayout(inner);
    m_section = new TenderTypeSelectionWidget(inner);
    innerColumn->addWidget(m_section);
    // Takes up the spare height, so the section stays at the top of the page.
    innerColumn->addStretch(1);
    scroll->setWidget(inner);
    column->addWidget(scroll, 1);
}
