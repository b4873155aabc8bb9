/*
 * Builds the supplier form and runs its saving, deleting and picture upload. The data and the
 * write permission live in m_form; the widgets are filled from it once in the constructor, and
 * after that each text edit is written straight back to it. Saving and deleting go through the
 * base class (startSave, startDelete), which is given the coroutines defined here, while a picture
 * runs as a detached task of its own. Coroutines that touch widgets after a co_await test a
 * QPointer first, because the screen can be destroyed while they wait.
 */
#include "screens/suppliers/supplier_editor_screen.h"

#include "backend/detached_task.h"
#include "blocs/community_bloc.h"
#include "blocs/service_registry.h"
#include "blocs/v_image_bloc.h"
#include "components/catalogue_form_widgets.h"
#include "components/customer_confirm_dialog.h"
#include "components/customer_style.h"
#include "components/image_pickers/platform_image_picker_web.h"
#include "components/v_switch.h"
#include "components/v_textfield.h"
#include "models/community.h"
#include "screens/customers/customer_picture_box.h"
#include "screens/products/product_form_kit.h"
#include "screens/suppliers/supplier_screen_constants.h"

#include <QDebug>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QPointer>
#include <QResizeEvent>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

using F = SupplierField;
namespace SUS = SupplierScreens;

} // namespace

// Static because the constructor calls it for the base class before any member exists. resizeEvent
// calls it again just to read the margins, so it must depend on nothing in the instance and give
// the same margins each time.
VEditorSpec SupplierEditorScreen::editorSpecFor()
{
    VEditorSpec spec;
    spec.look.menuUpTo = SUS::sideMenuMaxWidth;
    spec.look.compactBelow = SUS::compactBelow;
    spec.ask = confirmDialogAsk();
    // A new supplier is in no box until "Add": leaving drops it; a stored one keeps its changes.
    spec.discard = []() -> QCoro::Task<void> { co_return; };
    return spec;
}

// The form is made in the initializer list, so buildCard can already ask it about permission,
// newness and the active state. The order in the body matters too: buildCard creates the line
// edits and m_picture, which the lines after it use without a null check.
SupplierEditorScreen::SupplierEditorScreen(std::shared_ptr<Community> supplier, std::function<void()> onSideMenu,
    std::function<void()> onClose, QWidget* parent)
    : VEditorScreen(editorSpecFor(), std::move(onSideMenu), std::move(onClose), parent)
    , m_form(std::move(supplier))
{
    setObjectName(QStringLiteral("supplierEditor"));
    // The wide header must not hold the window above the width at which it turns compact.
    header()->setSizePolicy(QSizePolicy::Ignored, header()->sizePolicy().verticalPolicy());
    auto* holder = new QWidget;
    auto* holderLayout = new QVBoxLayout(holder);
    holderLayout->setContentsMargins(0, 0, 0, 0);
    holderLayout->addWidget(buildCard());
    // Takes the spare height, so a short card stays at the top of the scroll area instead of being
    // stretched.
    holderLayout->addStretch();
    content()->addWidget(CatalogueForm::scrollBody(holder, this), 1);

    // Filled before the listeners are attached: loading is not an edit.
    for (const SupplierFieldRow& row : supplierFieldRows())
        m_fields.at(row.field)->setText(m_form.text(row.field));
    // at() throws std::out_of_range for a row that has no line edit, so a row added to
    // supplierFieldRows() also needs its labelled() call in buildCard.
    for (const SupplierFieldRow& row : supplierFieldRows()) {
        const SupplierField field = row.field;
        QLineEdit* edit = m_fields.at(field);
        edit->setReadOnly(!m_form.mayWrite());
        connect(
            edit, &QLineEdit::textChanged, this, [this, field](const QString& text) { m_form.setText(field, text); });
    }
    if (!m_form.isNew())
        m_picture->setAddress(m_form.supplier()->imagePath);
    // The header state is worked out from m_form at each call, not stored. With write permission a
    // stored supplier gets both save and delete, and a new one gets save without delete; without
    // it both are off.
    setStateSource([this] {
        const bool deletable = !m_form.isNew() && m_form.mayWrite();
        return VEditorHeader::State {
            .title = m_form.isNew() ? QStringLiteral("Add Supplier") : QStringLiteral("Update Supplier"),
            .isNew = m_form.isNew(),
            .deleteOffered = deletable,
            .compactDeleteOffered = deletable,
            .saveEnabled = m_form.mayWrite()};
    });
}

SupplierEditorScreen::~SupplierEditorScreen() = default;

// Builds the caption and line edit of one field and registers the edit in m_fields. The enum value
// serves as the index into supplierFieldRows(), so the rows must stay in the order of
// SupplierField; otherwise a field would get the label and hint of another.
QWidget* SupplierEditorScreen::labelled(SupplierField field, QWidget* parent)
{
    const SupplierFieldRow& row = supplierFieldRows()[std::size_t(field)];
    auto* holder = new QWidget(parent);
    auto* layout = new QVBoxLayout(holder);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    layout->addWidget(CustomerStyle::label(QString::fromUtf8(row.label), 13, 500, holder, 0.8));
    auto* edit = new VTextField({.hintText = QString::fromUtf8(row.hint)}, holder);
    // The name ends in the enum's number: the field with value 3 is supplierField3, so reordering
    // the enum renames the widgets.
    edit->setObjectName(QStringLiteral("supplierField%1").arg(int(field)));
    m_fields[field] = edit;
    layout->addWidget(edit);
    return holder;
}

// Gives both fields equal width and records the row in m_pairs. A row laid out without this method
// would stay side by side when relayout stacks the card.
QBoxLayout* SupplierEditorScreen::pair(QWidget* first, QWidget* second)
{
    auto* row = new QBoxLayout(QBoxLayout::LeftToRight);
    row->setSpacing(12);
    row->addWidget(first, 1);
    row->addWidget(second, 1);
    m_pairs.push_back(row);
    return row;
}

// Runs once, from the constructor. The permission notice and the enabled state of the switch are
// decided here, and nothing in this class updates them later.
QWidget* SupplierEditorScreen::buildCard()
{
    m_card = new CatalogueForm::Card;
    m_card->setObjectName(QStringLiteral("supplierCard"));
    m_columns = new QBoxLayout(QBoxLayout::LeftToRight, m_card);
    m_columns->setContentsMargins(24, 24, 24, 24);
    m_columns->setSpacing(28);

    auto* pictureColumn = new QVBoxLayout;
    pictureColumn->setSpacing(10);
    m_picture = new CustomerPictureBox(SUS::pictureSize, m_card);
    connect(m_picture, &CustomerPictureBox::tapped, this, &SupplierEditorScreen::pickImage);
    pictureColumn->addWidget(m_picture, 0, Qt::AlignHCenter);
    m_sizeHint = CustomerStyle::label(QStringLiteral("Recommended size: 500 x 500"), 12, 400, m_card, 0.6);
    m_sizeHint->setObjectName(QStringLiteral("sizeHint"));
    m_sizeHint->setAlignment(Qt::AlignCenter);
    pictureColumn->addWidget(m_sizeHint);
    pictureColumn->addStretch();
    m_columns->addLayout(pictureColumn);

    auto* form = new QVBoxLayout;
    form->setSpacing(14);
    if (!m_form.mayWrite()) {
        auto* notice = CustomerStyle::label(m_form.isNew()
                ? QStringLiteral("You do not have permission to add suppliers.")
                : QStringLiteral("You do not have permission to edit or delete suppliers."),
            13, 500, m_card);
        notice->setObjectName(QStringLiteral("permissionNotice"));
        notice->setStyleSheet(
            QStringLiteral("color: %1; background: transparent;").arg(CustomerStyle::dangerRed().name()));
        form->addWidget(notice);
    }
    form->addWidget(CustomerStyle::label(QStringLiteral("General"), 16, 600, m_card));
    form->addLayout(pair(labelled(F::name, m_card), labelled(F::taxReference, m_card)));
    m_status = new CatalogueForm::StatusRow(
        m_form.isActive(), [this](bool on) { m_form.setActive(on); }, m_card);
    m_status->setObjectName(QStringLiteral("activeRow"));
    m_status->setMaximumWidth(SUS::statusRowWidth);
    m_status->toggle()->setEnabled(m_form.mayWrite());
    form->addWidget(m_status);
    form->addWidget(ProductFormKit::divider(m_card));
    form->addWidget(CustomerStyle::label(QStringLiteral("Contact Information"), 16, 600, m_card));
    form->addLayout(pair(labelled(F::fname, m_card), labelled(F::sname, m_card)));
    form->addLayout(pair(labelled(F::email, m_card), labelled(F::number, m_card)));
    form->addWidget(CustomerStyle::label(QStringLiteral("Physical Address"), 14, 600, m_card));
    for (const F field : {F::address1, F::address2, F::address3, F::city})
        form->addWidget(labelled(field, m_card));
    form->addLayout(pair(labelled(F::states, m_card), labelled(F::zip, m_card)));
    form->addWidget(labelled(F::countryCode, m_card));
    // Stretch 1 gives the form the spare width, while the picture column keeps its own.
    m_columns->addLayout(form, 1);
    return m_card;
}

// The limit itself still counts as wide: a card of 768 stacks, one of 769 stays side by side.
// m_stacked starts false, which matches the left-to-right direction the layouts are built with, so
// the early return also holds on the first call.
void SupplierEditorScreen::relayout(int cardWidth)
{
    const bool stacked = cardWidth < SUS::editorStackBelow;
    if (stacked == m_stacked)
        return;
    m_stacked = stacked;
    m_columns->setDirection(stacked ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight);
    for (QBoxLayout* row : m_pairs)
        row->setDirection(stacked ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight);
}

void SupplierEditorScreen::resizeEvent(QResizeEvent* event)
{
    VEditorScreen::resizeEvent(event);
    // The card is as wide as the editor less its side margins.
    const QMargins margins = editorSpecFor().margins;
    // With side margins of 25 each, for example, an editor 818 wide leaves a card of 768, which
    // stacks; 819 leaves 769, which does not.
    relayout(event->size().width() - margins.left() - margins.right());
}

// Permission is tested before validity, so a user who may not write is told that and is not asked
// to correct fields that are read-only.
void SupplierEditorScreen::save()
{
    if (isBusy())
        return;
    if (!m_form.mayWrite()) {
        showError(QStringLiteral("Not Allowed"),
            m_form.isNew() ? QStringLiteral("You do not have permission to add suppliers.")
                           : QStringLiteral("You do not have permission to edit or delete suppliers."));
        return;
    }
    if (!m_form.isValid()) {
        showValidationError();
        return;
    }
    startSave([this] { return runSave(); }, QStringLiteral("Supplier save"));
}

// Turns the form's result into an outcome for the base class: refused and notSent keep the editor
// open, any other result ends as saved, and abandoned means the screen was gone when the save came
// back.
QCoro::Task<VEditorScreen::SaveOutcome> SupplierEditorScreen::runSave()
{
    QPointer<SupplierEditorScreen> self(this);
    CommunityBloc& bloc = service<CommunityBloc>();
    VImageBloc& images = service<VImageBloc>();
    const SupplierForm::SaveResult result = co_await m_form.save(bloc, images);
    if (!self)
        co_return SaveOutcome::abandoned;
    // The form can still refuse although save() has checked the permission, so its answer is
    // handled here as well.
    if (result == SupplierForm::SaveResult::refused) {
        showError(QStringLiteral("Not Allowed"), QStringLiteral("You do not have permission to save this supplier."));
        co_return SaveOutcome::kept;
    }
    if (result == SupplierForm::SaveResult::notSent) {
        // Stored here; the editor stays so that a picture not yet sent is not lost with it.
        showNotSaved(QStringLiteral("Failed to save supplier"),
            QStringLiteral(
                "The supplier is kept on this till and sent with the next sync. Press Save to try again now."));
        co_return SaveOutcome::kept;
    }
    // A failed save closes the editor too: what could be stored is in the store already.
    if (result == SupplierForm::SaveResult::failed)
        showError(QStringLiteral("Failed to save supplier"), QStringLiteral("Please try again."));
    co_return SaveOutcome::saved;
}

// Tests the same conditions under which the header offers delete, since this method can also be
// called directly. The removal is handed to confirm() as a callback; nothing is deleted in this
// method itself.
void SupplierEditorScreen::requestDelete()
{
    if (m_form.isNew() || !m_form.mayWrite())
        return;
    // A missing name and an empty one are treated alike: both give the title without a name.
    const QString name = m_form.supplier()->name.value_or(QString());
    const QString title
        = name.isEmpty() ? QStringLiteral("Delete supplier?") : QStringLiteral("Delete \"%1\"?").arg(name);
    confirm(
        title, QStringLiteral("Are you sure you want to delete this supplier? This action cannot be undone."), [this] {
            startDelete(
                [this]() -> QCoro::Task<bool> {
                    CommunityBloc& bloc = service<CommunityBloc>();
                    co_return co_await m_form.remove(bloc);
                },
                QStringLiteral("The supplier is deleted on this till; the backend has not heard of it yet."),
                QStringLiteral("Supplier delete"));
        });
}

// QCoro tasks start at once, so runPickImage has already set the uploading mark when this returns,
// and a second tap is ignored while the picker is open.
void SupplierEditorScreen::pickImage()
{
    if (m_picture->isUploading() || isBusy() || !m_form.mayWrite())
        return;
    runDetached(runPickImage(), QStringLiteral("Supplier picture"));
}

// A picked picture goes one of two ways: it is kept in the form for a later save, or uploaded now
// if the supplier is already marked as uploaded. Without a picked picture just the uploading mark
// is reset.
QCoro::Task<void> SupplierEditorScreen::runPickImage()
{
    QPointer<SupplierEditorScreen> self(this);
    m_picture->setUploading(true);
    // Carries the error text out of the catch block, so that self is tested before a widget is
    // touched, after a failure as after a success.
    std::optional<QString> failure;
    try {
        PlatformImagePickerWeb picker(m_imagePicker, this);
        const std::optional<QByteArray> bytes = co_await picker.pickImage();
        if (!self)
            co_return;
        if (bytes) {
            m_sizeHint->hide();
            if (m_form.isNew() || !m_form.supplier()->isUploaded) {
                // Uploaded once the backend holds the supplier ("Add" gives it its guid).
                m_form.keepPicture(*bytes);
                // This branch returns early and skips the common reset at the end; without this
                // line the box would go on ignoring taps.
                m_picture->setUploading(false);
                m_picture->setLocalPicture(QImage::fromData(*bytes));
                co_return;
            }
            CommunityBloc& bloc = service<CommunityBloc>();
            VImageBloc& images = service<VImageBloc>();
            co_await m_form.uploadPicture(*bytes, bloc, images);
            if (!self)
                co_return;
            // Read after the upload has finished, so the box shows the address the supplier holds
            // by then.
            m_picture->setAddress(m_form.supplier()->imagePath);
        }
    } catch (const std::exception& e) {
        failure = QString::fromUtf8(e.what());
    }
    if (!self)
        co_return;
    // Reached after an upload, after a failure and after a pick without a picture, so the box
    // accepts taps again in all three cases.
    m_picture->setUploading(false);
    if (failure)
        qDebug().noquote() << QStringLiteral("Error picking or uploading image: %1").arg(*failure);
}
