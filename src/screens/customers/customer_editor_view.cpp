/*
 * Builds the customer form and ties its controls to a form object that holds the edits. Controls
 * are created, then given the form's values, and only then connected, so that loading writes
 * nothing back. Saving, deleting and discarding are handed to the editor base class as tasks,
 * while picking a picture runs as a detached task of its own. The save and picture tasks check
 * after each wait that the view still exists before they touch it. One width test, made on show
 * and on resize, turns the layout between side by side and stacked.
 */
#include "screens/customers/customer_editor_view.h"

#include "backend/detached_task.h"
#include "backend/http_utility.h"
#include "blocs/community_bloc.h"
#include "blocs/service_registry.h"
#include "blocs/v_image_bloc.h"
#include "components/customer_confirm_dialog.h"
#include "components/customer_style.h"
#include "components/image_pickers/platform_image_picker_web.h"
#include "components/v_back_icon.h"
#include "components/v_button_icon.h"
#include "components/v_button_primary.h"
#include "components/v_button_secondary.h"
#include "components/v_palette.h"
#include "components/v_popup_menu_button.h"
#include "components/v_spinner.h"
#include "components/v_switch.h"
#include "components/v_textfield.h"
#include "components/v_textfield_currency.h"
#include "components/v_toast_error.h"
#include "models/community.h"
#include "models/v_image.h"
#include "screens/customers/customer_picture_box.h"
#include "screens/customers/customer_screen_constants.h"

#include <QCheckBox>
#include <QDebug>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QResizeEvent>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace {

using F = CustomerField;
namespace CUS = CustomerScreens;

// The colours are written into the string when it is built, so a box keeps them until its style
// sheet is set again.
QString checkBoxStyle()
{
    const VColorRoles& roles = VPalette::roles();
    return QStringLiteral("QCheckBox { color: %1; spacing: 10px; }"
                          "QCheckBox::indicator { width: 18px; height: 18px; border-radius: 4px;"
                          " border: 1.5px solid %2; background: %3; }"
                          "QCheckBox::indicator:checked { background: %4; border-color: %4; }")
        .arg(roles.onSurface.name(), VKit::grey().name(), roles.inputFill.name(), VKit::accent().name());
}

// The card behind each section. It reads the palette at each paint, so a repaint is enough to pick
// up changed colours.
class SectionCard : public QWidget
{
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        const VColorRoles& roles = VPalette::roles();
        VKit::paintCard(painter, rect(), 14, roles.primaryContainer, roles.tertiary);
    }
};

} // namespace

// The order matters: `m_form` is initialised before the body, which reads its flags, and the body
// creates the edits that the loops below look up in `m_fields`.
CustomerEditorView::CustomerEditorView(Mode mode, std::shared_ptr<Community> customer, QWidget* parent)
    : VEditorScreen(
        viewSpec(mode), [this] { emit sideMenuRequested(); }, [this] { emit finished(); }, parent)
    , m_mode(mode)
    , m_form(std::move(customer))
{
    setObjectName(QStringLiteral("customerEditor"));
    // A customer that was never saved is discarded, after the question.
    editorSpec().mustConfirmLeave = [this] { return m_form.isNew(); };
    editorSpec().leaveTitle = QStringLiteral("Discard Customer?");
    editorSpec().leaveText
        = QStringLiteral("Are you sure you want to discard this Customer? This action cannot be undone.");
    // The bloc is looked up when the discard runs, not when the editor is built.
    editorSpec().discardConfirmed
        = [this]() -> QCoro::Task<void> { co_await m_form.discard(service<CommunityBloc>()); };
    QVBoxLayout* layout = content();
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The selector reaches the scroll area, its viewport and the body inside it; a filled one
    // among them would cover the page's background.
    scroll->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }")
        + CustomerStyle::scrollBars());
    // The body comes without a parent; the scroll area takes ownership of it here.
    scroll->setWidget(buildBody());
    layout->addWidget(scroll, 1);

    // Filled before the listeners are attached: loading is not an edit.
    for (const CustomerFieldRow& row : customerFieldRows())
        m_fields.at(row.field)->setText(m_form.text(row.field));
    // Each keystroke goes straight into the form, so `save` has nothing to collect. The name also
    // refreshes the header, whose title comes from the form.
    for (const CustomerFieldRow& row : customerFieldRows()) {
        const CustomerField field = row.field;
        connect(m_fields.at(field), &QLineEdit::textChanged, this, [this, field](const QString& text) {
            m_form.setText(field, text);
            if (field == F::name)
                refreshHeader();
        });
    }
    m_picture->setAddress(m_form.customer()->imagePath);
    // The check boxes were set before their signals were connected, so this call gives the account
    // rows their first visibility and label.
    refreshAccount();
    // Held while open: the upload pass leaves it to this editor's save.
    setRecord(m_form.customer());
    // A callback rather than a fixed state: title and new flag are read from the form each time it
    // runs. Delete is offered for a saved customer on the settings page, and neither for a new one
    // nor in the till dialog.
    setStateSource([this] {
        const bool deletable = m_mode == Mode::settingsPage && !m_form.isNew();
        return VEditorHeader::State {.title = m_form.title(),
            .isNew = m_form.isNew(),
            .deleteOffered = deletable,
            .compactDeleteOffered = deletable};
    });
}

// Static because the constructor passes its result to the base class, before the members exist.
// `save` calls it again for the validation text.
VEditorSpec CustomerEditorView::viewSpec(Mode mode)
{
    VEditorSpec spec;
    spec.margins = {};
    spec.look.divider = false;
    spec.look.statusRing = false;
    spec.look.keepWideWidth = false;
    // The till's dialog has no side menu.
    spec.look.menuUpTo = mode == Mode::settingsPage ? CUS::sideMenuMaxWidth : -1;
    spec.look.compactBelow = CUS::editorCompactBelow;
    spec.validationText = QStringLiteral("Check that all required fields are filled, and try again.");
    spec.ask = confirmDialogAsk();
    return spec;
}

CustomerEditorView::~CustomerEditorView() = default;

// The card has no parent yet; it gets one when the column it is added to becomes part of the
// body's layout. Callers cast its layout to QVBoxLayout, so that type must stay.
QWidget* CustomerEditorView::section(const QString& title)
{
    auto* card = new SectionCard;
    auto* layout = new QVBoxLayout(card);
    layout->setContentsMargins(20, 18, 20, 20);
    layout->setSpacing(12);
    layout->addWidget(CustomerStyle::label(title, 16, 600, card));
    return card;
}

// Makes the edit for one field under its label and records it in `m_fields`. The constructor looks
// up each row of the table there with `at`, which throws on a gap, so `buildBody` must call this
// for each row, and once only: a second call would replace the first edit in the map.
QWidget* CustomerEditorView::labelled(CustomerField field)
{
    // The enum value is the index, so the table's rows must stand in the order of the enum.
    const CustomerFieldRow& row = customerFieldRows()[std::size_t(field)];
    auto* holder = new QWidget;
    auto* layout = new QVBoxLayout(holder);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    // An empty label leaves the edit alone in its holder, without a line above it. The pointer
    // itself must not be null, as it is dereferenced.
    if (*row.label)
        layout->addWidget(CustomerStyle::label(QString::fromUtf8(row.label), 13, 500, holder, 0.8));
    QLineEdit* edit = nullptr;
    if (row.amount) {
        edit = new VTextFieldCurrency({.hintText = QString::fromUtf8(row.hint)}, holder);
        // Read-only stops typing, not `setText`, so the constructor can still fill in the balance.
        if (field == F::balance)
            edit->setReadOnly(true);
    } else {
        edit = new VTextField({.hintText = QString::fromUtf8(row.hint)}, holder);
    }
    // The name carries the enum's number, so the field with value 0 is found as "field0";
    // reordering the enum renames the edits.
    edit->setObjectName(QStringLiteral("field%1").arg(int(field)));
    m_fields[field] = edit;
    layout->addWidget(edit);
    return holder;
}

// Puts two widgets in a row and keeps the row in `m_pairs`, so that `relayout` can turn it. The
// first has stretch 2: with the default 1 for the second, a row 600 wide less 12 of spacing splits
// into about 392 and 196, with 2 into 294 each, as far as the widgets' minimum sizes allow.
QBoxLayout* CustomerEditorView::pair(QWidget* first, QWidget* second, int secondStretch)
{
    auto* row = new QBoxLayout(QBoxLayout::LeftToRight);
    row->setSpacing(12);
    row->addWidget(first, 2);
    row->addWidget(second, secondStretch);
    m_pairs.push_back(row);
    return row;
}

QWidget* CustomerEditorView::buildBody()
{
    auto* body = new QWidget;
    // Built side by side, to match `m_stacked` being false at first: `relayout` changes directions
    // only when that flag changes, so the two must start in agreement.
    m_columns = new QBoxLayout(QBoxLayout::LeftToRight, body);
    m_columns->setContentsMargins(0, 0, 0, 0);
    m_columns->setSpacing(24);

    auto* pictureColumn = new QVBoxLayout;
    pictureColumn->setSpacing(10);
    m_picture = new CustomerPictureBox(CUS::pictureSize, body);
    connect(m_picture, &CustomerPictureBox::tapped, this, &CustomerEditorView::pickImage);
    pictureColumn->addWidget(m_picture, 0, Qt::AlignHCenter);
    m_sizeHint = CustomerStyle::label(QStringLiteral("Recommended size: 500 x 500"), 12, 400, body, 0.6);
    m_sizeHint->setAlignment(Qt::AlignCenter);
    pictureColumn->addWidget(m_sizeHint);
    pictureColumn->addStretch();
    m_columns->addLayout(pictureColumn);

    auto* formColumn = new QVBoxLayout;
    formColumn->setSpacing(16);

    QWidget* general = section(QStringLiteral("General"));
    // The cast is unchecked and relies on `section` having installed a QVBoxLayout.
    auto* generalLayout = static_cast<QVBoxLayout*>(general->layout());
    auto* activeHolder = new QWidget;
    m_activeHolder = activeHolder;
    auto* activeRow = new QHBoxLayout(activeHolder);
    // The 22 above the switch is the margin of the wide layout; `relayout` sets the same number
    // again when it returns from the stack, so change both together.
    activeRow->setContentsMargins(0, 22, 0, 0);
    // The label is made after the switch, so the callback reaches it through the member at the
    // time of a flip instead of capturing a pointer that is not set yet.
    m_active = new VSwitch(
        m_form.isActive(),
        [this](bool on) {
            m_form.setActive(on);
            m_activeLabel->setText(on ? QStringLiteral("Active") : QStringLiteral("Inactive"));
        },
        activeHolder);
    m_active->setObjectName(QStringLiteral("activeSwitch"));
    m_activeLabel = CustomerStyle::label(
        m_form.isActive() ? QStringLiteral("Active") : QStringLiteral("Inactive"), 14, 500, activeHolder);
    activeRow->addWidget(m_active);
    activeRow->addWidget(m_activeLabel);
    activeRow->addStretch();
    generalLayout->addLayout(pair(labelled(F::name), activeHolder));
    formColumn->addWidget(general);

    QWidget* contact = section(QStringLiteral("Contact Information"));
    auto* contactLayout = static_cast<QVBoxLayout*>(contact->layout());
    contactLayout->addLayout(pair(labelled(F::fname), labelled(F::sname), 2));
    contactLayout->addLayout(pair(labelled(F::email), labelled(F::number), 2));
    contactLayout->addWidget(labelled(F::taxReference));
    contactLayout->addWidget(CustomerStyle::label(QStringLiteral("Physical Address"), 13, 500, contact, 0.8));
    contactLayout->addWidget(labelled(F::address1));
    contactLayout->addWidget(labelled(F::address2));
    contactLayout->addWidget(labelled(F::address3));
    contactLayout->addWidget(labelled(F::city));
    contactLayout->addLayout(pair(labelled(F::states), labelled(F::zip), 1));
    contactLayout->addWidget(labelled(F::countryCode));
    formColumn->addWidget(contact);

    QWidget* account = section(QStringLiteral("Account and Balance"));
    auto* accountLayout = static_cast<QVBoxLayout*>(account->layout());
    m_account = new QCheckBox(QStringLiteral("Enable Customer Account"), account);
    m_account->setObjectName(QStringLiteral("accountBox"));
    m_account->setFont(VKit::font(14, 500));
    m_account->setStyleSheet(checkBoxStyle());
    // Set before `toggled` is connected, so that showing the stored state does not write to the
    // form.
    m_account->setChecked(m_form.hasAccount());
    accountLayout->addWidget(m_account);
    accountLayout->addWidget(
        CustomerStyle::label(QStringLiteral("Let customers manage an account and make payments toward their balance"),
            12, 400, account, 0.6));
    // Balance and credit limit share this holder, so hiding it takes them away together.
    m_accountDetails = new QWidget(account);
    auto* details = new QVBoxLayout(m_accountDetails);
    details->setContentsMargins(0, 8, 0, 0);
    details->setSpacing(12);
    details->addWidget(labelled(F::balance));
    m_creditLimit = new QCheckBox(m_accountDetails);
    m_creditLimit->setObjectName(QStringLiteral("creditLimitBox"));
    m_creditLimit->setFont(VKit::font(14, 500));
    m_creditLimit->setStyleSheet(checkBoxStyle());
    m_creditLimit->setChecked(m_form.hasCreditLimit());
    details->addWidget(m_creditLimit);
    m_creditLimitAmount = labelled(F::creditLimit);
    details->addWidget(m_creditLimitAmount);
    accountLayout->addWidget(m_accountDetails);
    // The form is told first, since `refreshAccount` reads the credit limit's label back from it.
    connect(m_account, &QCheckBox::toggled, this, [this](bool on) {
        m_form.setAccount(on);
        refreshAccount();
    });
    connect(m_creditLimit, &QCheckBox::toggled, this, [this](bool on) {
        m_form.setCreditLimit(on);
        refreshAccount();
    });
    formColumn->addWidget(account);
    formColumn->addStretch();
    // The only stretch in this layout: spare width goes to the form and the picture column keeps
    // its own.
    m_columns->addLayout(formColumn, 1);
    return body;
}

QString CustomerEditorView::titleText() const
{
    return header()->title();
}

// Brings the account rows in line with the two boxes. It only shows and hides and clears no edit.
// The amount follows the credit limit box, but lies inside the details, so it stays out of sight
// while the account box is off, even with a limit ticked.
void CustomerEditorView::refreshAccount()
{
    m_accountDetails->setVisible(m_account->isChecked());
    m_creditLimit->setText(m_form.creditLimitLabel());
    m_creditLimitAmount->setVisible(m_creditLimit->isChecked());
}

// Cheap to call on each resize: directions are set only when the width crosses the limit. The
// header is refreshed on each call, also when the stacking stays as it was.
void CustomerEditorView::relayout()
{
    // Strictly below: at exactly `editorStackBelow` the columns still stand side by side.
    const bool stacked = width() < CUS::editorStackBelow;
    if (stacked != m_stacked) {
        m_stacked = stacked;
        m_columns->setDirection(stacked ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight);
        for (QBoxLayout* row : m_pairs)
            row->setDirection(stacked ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight);
        // Beside the name field the switch lines up with the field, under it with nothing.
        m_activeHolder->layout()->setContentsMargins(0, stacked ? 0 : 22, 0, 0);
    }
    refreshHeader();
}

void CustomerEditorView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    relayout();
}

// Measures again on show, so that the first appearance fits the width the view has by then.
void CustomerEditorView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    relayout();
}

// Does nothing while a save is running, and stops at an invalid form before any task starts, so
// `runSave` only sees a form that passed `isValid`.
void CustomerEditorView::save()
{
    if (isSaving())
        return;
    if (!m_form.isValid()) {
        // Which fields, so that the cashier need not hunt for them; at the window's top left, clear
        // of the Cancel and Add buttons at the head of the form and of the fields to fill.
        VToastOptions options;
        options.type = VToastType::error;
        options.alignment = Qt::AlignTop | Qt::AlignLeft;
        // With two missing fields A and B the text ends in "Missing: A, B."
        VToastError::showToast(this,
            viewSpec(m_mode).validationText + QStringLiteral(" Missing: ")
                + m_form.missingFields().join(QStringLiteral(", ")) + QLatin1Char('.'),
            QStringLiteral("Validation Error"), options);
        return;
    }
    startSave([this] { return runSave(); }, QStringLiteral("Customer save"));
}

// The task behind `save`. An exception from the form's save is not caught here and passes to
// whoever awaits the task, in which case `saved` is not emitted.
QCoro::Task<VEditorScreen::SaveOutcome> CustomerEditorView::runSave()
{
    QPointer<CustomerEditorView> self(this);
    co_await m_form.save(service<CommunityBloc>());
    // The editor may have been closed during the wait; from here on its members may be used only
    // if the pointer still holds.
    if (!self)
        co_return SaveOutcome::abandoned;
    // A slot may close the editor, so nothing of the view is used after this signal.
    emit saved();
    co_return SaveOutcome::saved;
}

// Repeats the conditions under which the header offers Delete, because the method is public and
// can be called without the button.
void CustomerEditorView::requestDelete()
{
    if (m_mode != Mode::settingsPage || m_form.isNew())
        return;
    // A customer may have no name: "Corner Shop" gives the question Delete "Corner Shop"?, an
    // unset or empty name the general wording without quotes.
    const QString name = m_form.customer()->name.value_or(QString());
    const QString title
        = name.isEmpty() ? QStringLiteral("Delete this customer?") : QStringLiteral("Delete \"%1\"?").arg(name);
    // The editor is busy while the DELETE is out: a second Delete, Update or Cancel waits for it.
    confirm(
        title, QStringLiteral("Are you sure you want to delete this customer? This action cannot be undone."), [this] {
            startDelete([this] { return m_form.deleteCustomer(service<CommunityBloc>()); },
                QStringLiteral("The customer is deleted on this till; the server hears of it with the next upload."),
                QStringLiteral("Customer delete"));
        });
}

// One picture at a time. The uploading flag is raised before the picker opens, so it turns away a
// second call both while the user chooses and while the upload runs.
void CustomerEditorView::pickImage()
{
    if (m_picture->isUploading())
        return;
    runDetached(runPickImage(), QStringLiteral("Customer picture"));
}

// Picks, uploads, then shows the picture. The flag raised here must come down on each path where
// the view survives, or the box would take no more taps; that is why errors are caught and the end
// is shared.
QCoro::Task<void> CustomerEditorView::runPickImage()
{
    QPointer<CustomerEditorView> self(this);
    m_picture->setUploading(true);
    // Carries the error out of the catch block, so that the flag is reset before the toast
    // appears.
    std::optional<QString> failure;
    try {
        PlatformImagePickerWeb picker(m_imagePicker, this);
        const std::optional<QByteArray> bytes = co_await picker.pickImage();
        if (!self)
            co_return;
        // Without bytes nothing was picked: form and box stay as they are and only the uploading
        // state ends.
        if (bytes) {
            m_picked = true;
            m_sizeHint->hide();
            const std::shared_ptr<Community> customer = m_form.customer();
            const QString guid = customer->guid.value_or(QString());
            const QString cguid = customer->cguid.value_or(QString());
            const QString type = QStringLiteral("Community");
            // Named locals live in the coroutine's frame, so they last through the upload even
            // where a parameter is taken by reference.
            const QByteArray picked = *bytes;
            const QString address = co_await service<VImageBloc>().uploadOwnerPicture(guid, cguid, type, picked);
            if (!self)
                co_return;
            // Reached only after a finished upload, so the form and the box change together or not
            // at all.
            m_form.setPicture(address);
            m_picture->setAddress(address);
        }
    } catch (const std::exception& e) {
        failure = QString::fromUtf8(e.what());
    }
    // Needed again after the catch: an exception can arrive from a wait during which the view was
    // destroyed.
    if (!self)
        co_return;
    m_picture->setUploading(false);
    if (failure) {
        qDebug().noquote() << QStringLiteral("Error picking or uploading image: %1").arg(*failure);
        // The old picture stays; say so rather than leave the user guessing.
        VToastError::showToast(this, QStringLiteral("The picture could not be uploaded. The previous picture is kept."),
            QStringLiteral("Picture"), {.type = VToastType::error});
    }
}
