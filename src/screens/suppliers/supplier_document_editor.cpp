/*
 * Builds and runs the editor of one supplier document, with a SupplierEditorKind deciding which
 * parts a screen has and the four subclasses at the end only filling in that kind. The form's
 * fields and the three chosen guids are working copies: they reach the document only through
 * writeHeader(), while lines go to SupplierOrderBloc as they are added. Changes come back through
 * the bloc's changed signal, which runs redraw(). Process, save and delete are coroutines that
 * mark the editor busy, and the first two ask the backend whether another till was faster before
 * they write. After an await the editor may be gone, so a QPointer is tested before its members
 * are used again.
 */
#include "screens/suppliers/supplier_document_editor.h"

#include "app/app_connection_context.h"
#include "backend/detached_task.h"
#include "backend/http_utility.h"
#include "blocs/community_bloc.h"
#include "blocs/current_records.h"
#include "blocs/permission_checks.h"
#include "blocs/product_bloc.h"
#include "blocs/service_registry.h"
#include "blocs/site_bloc.h"
#include "components/catalogue_form_widgets.h"
#include "components/customer_confirm_dialog.h"
#include "components/manager_pin_dialog.h"
#include "components/slide_up_modal.h"
#include "components/v_button_primary.h"
#include "components/v_button_secondary.h"
#include "components/v_date_time_selection.h"
#include "components/v_dropdown_communities.h"
#include "components/v_dropdown_pickers.h"
#include "components/v_dropdown_product_cost.h"
#include "components/v_icons.h"
#include "components/v_palette.h"
#include "components/v_record_items.h"
#include "components/v_screen_context.h"
#include "components/v_spinner.h"
#include "components/v_status_pill.h"
#include "components/v_textfield.h"
#include "components/v_toast_error.h"
#include "flows/till/product_selection.h"
#include "models/community.h"
#include "models/product.h"
#include "models/site.h"
#include "models/supplier_order.h"
#include "models/supplier_order_line.h"
#include "output/pdfs/back_office_output.h"
#include "output/pdfs/data/supplier_document_data.h"
#include "output/pdfs/pdf_supplier_documents.h"
#include "rules/payment_money.h"
#include "screens/suppliers/barcode_preview_received_modal.h"
#include "screens/suppliers/order_line.h"
#include "screens/suppliers/supplier_screen_constants.h"
#include "store/box.h"
#include "store/store.h"
#include "sync/retrieval_utility.h"

#include <QCheckBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QResizeEvent>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

namespace CF = CatalogueForm;
namespace SS = SupplierScreens;

namespace {

// One slot shared by all editors, made at first use. While it holds no function it tests false,
// and "Print Barcodes" opens the preview modal instead.
SupplierDocumentEditor::BarcodeHook& barcodeHook()
{
    static SupplierDocumentEditor::BarcodeHook hook;
    return hook;
}

// The date field keeps this text and runProcess() reads it back with readDocumentDate(), so a
// change of format has to be matched there.
QString shownDate(const QDateTime& at)
{
    return at.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

// A missing value and the literal text "null" both become an empty string, so the guids taken from
// a document can be tested with isEmpty() alone.
QString nonEmpty(const std::optional<QString>& text)
{
    const QString value = text.value_or(QString());
    return value == QLatin1String("null") ? QString() : value;
}

// Empty for an empty guid, a community that is not found or one without a name; buildForm() then
// shows "Select..." in its place.
QString supplierLabel(const QString& guid)
{
    if (guid.isEmpty())
        return {};
    const auto community = service<CommunityBloc>().communityByGuid(guid);
    return community ? community->name.value_or(QString()) : QString();
}

// Walks the site box and takes the first match. Unlike the site picker's list it does not look at
// live or deletedAt, so a document still shows the name of a site that can no longer be chosen.
QString siteLabel(const QString& guid)
{
    if (guid.isEmpty())
        return {};
    for (const auto& site : localStore().box(QStringLiteral("siteBox"))->valuesAs<Site>()) {
        if (site->guid == guid)
            return site->name.value_or(QString());
    }
    return {};
}

// The object name is set only when one is given; redraw() changes the products heading through its
// member, not by that name.
QLabel* heading(const QString& text, int size, QWidget* parent, const QString& name = {})
{
    auto* label = new QLabel(text, parent);
    label->setFont(VKit::font(size, 600));
    if (!name.isEmpty())
        label->setObjectName(name);
    return label;
}

QFrame* divider(QWidget* parent)
{
    auto* line = new QFrame(parent);
    line->setFixedHeight(1);
    // Filled through the palette: one style sheet for each of a long document's dividers is slow.
    line->setAutoFillBackground(true);
    QPalette palette = line->palette();
    palette.setColor(QPalette::Window, VPalette::roles().tertiary);
    line->setPalette(palette);
    return line;
}

// Two fields beside each other on a wide card, one under the other on a narrow one.
class PairRow : public QWidget
{
public:
    explicit PairRow(QWidget* parent)
        : QWidget(parent)
    {
        m_layout = new QBoxLayout(QBoxLayout::LeftToRight, this);
        m_layout->setContentsMargins(0, 0, 0, 0);
        m_layout->setSpacing(15);
    }
    // Both widgets get stretch 1, so they share the row's width equally while they stand side by
    // side.
    void add(QWidget* widget) { m_layout->addWidget(widget, 1); }

protected:
    // Goes by the row's own width, not the window's; a row exactly editorColumnsFrom wide still
    // has its fields side by side. The direction is set only when it differs, which spares a new
    // layout on each resize step.
    void resizeEvent(QResizeEvent* event) override
    {
        QWidget::resizeEvent(event);
        const auto direction = width() >= SS::editorColumnsFrom ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom;
        if (m_layout->direction() != direction)
            m_layout->setDirection(direction);
    }

private:
    QBoxLayout* m_layout;
};

// "Discard …?" with Cancel, Delete and Save Draft; a ring stands in for the two last while busy.
class DiscardDialog : public QWidget
{
public:
    // Cancel only closes the modal. The two other buttons hand their action to run(), and it is
    // the action, not the dialog, that closes the modal when it succeeds.
    DiscardDialog(const QString& title, const QString& text, std::function<QCoro::Task<void>()> onDelete,
        std::function<QCoro::Task<void>()> onSaveDraft)
    {
        setObjectName(QStringLiteral("discardDialog"));
        setFixedWidth(460);
        const VColorRoles& roles = VPalette::roles();
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(24, 24, 24, 20);
        layout->setSpacing(12);
        auto* head = heading(title, 18, this, QStringLiteral("title"));
        head->setWordWrap(true);
        auto* body = new QLabel(text, this);
        body->setFont(VKit::font(14));
        body->setWordWrap(true);
        body->setStyleSheet(
            QStringLiteral("color: %1;").arg(VKit::withAlpha(roles.onSurface, 0.75).name(QColor::HexArgb)));
        layout->addWidget(head);
        layout->addWidget(body);
        layout->addSpacing(8);
        auto* buttons = new QHBoxLayout;
        buttons->addStretch();
        auto* cancel
            = new VSecondaryButton([this] { SlideUpModal::closeContaining(this); }, QStringLiteral("Cancel"), {}, this);
        cancel->setObjectName(QStringLiteral("discardCancel"));
        buttons->addWidget(cancel);
        m_cancel = cancel;
        m_busy = new VSpinner(28, 3, this);
        m_busy->hide();
        buttons->addWidget(m_busy);
        m_delete = new VPrimaryButton([this, onDelete] { run(onDelete); }, QColor(0xD9, 0x3B, 0x3B), Qt::white,
            QStringLiteral("Delete"), {}, this);
        m_delete->setObjectName(QStringLiteral("discardDelete"));
        buttons->addWidget(m_delete);
        m_save = new VPrimaryButton([this, onSaveDraft] { run(onSaveDraft); }, VKit::accent(), Qt::white,
            QStringLiteral("Save Draft"), {}, this);
        m_save->setObjectName(QStringLiteral("discardSaveDraft"));
        buttons->addWidget(m_save);
        layout->addLayout(buttons);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        VKit::paintCard(painter, rect(), 16, VPalette::roles().surface, VPalette::roles().tertiary);
    }

private:
    // Runs one action at a time: m_running turns away a second tap until the first action has
    // ended, and the buttons make way for the ring meanwhile.
    void run(const std::function<QCoro::Task<void>()>& action)
    {
        if (m_running)
            return;
        m_running = true;
        m_cancel->hide();
        m_delete->hide();
        m_save->hide();
        m_busy->show();
        // A tap outside must not leave the editor free while its draft is being written.
        if (SlideUpModal* modal = SlideUpModal::containing(this))
            modal->setDismiss(SlideUpModal::Dismiss::never);
        QPointer<DiscardDialog> self(this);
        // The pointer and the action are passed as parameters, not captured: a coroutine copies
        // its parameters into its frame, while a lambda's captures would end with the temporary
        // lambda at the first suspension.
        runDetached(
            [](QPointer<DiscardDialog> self, std::function<QCoro::Task<void>()> action) -> QCoro::Task<void> {
                // An exception is logged and goes no further, so the steps below still run and the
                // user gets the buttons back.
                try {
                    co_await action();
                } catch (...) {
                    qCWarning(lcBlocs) << "The discard dialog's action failed";
                }
                // A successful action closes the modal, so the dialog may be gone by now.
                if (!self)
                    co_return;
                // The action may have left the dialog open (a refused PIN).
                self->m_running = false;
                self->m_busy->hide();
                self->m_cancel->show();
                self->m_delete->show();
                self->m_save->show();
                if (SlideUpModal* modal = SlideUpModal::containing(self))
                    modal->setDismiss(SlideUpModal::Dismiss::byTapOutside);
            }(self, action),
            QStringLiteral("discard dialog"));
    }

    QWidget* m_cancel;
    QWidget* m_delete;
    QWidget* m_save;
    VSpinner* m_busy;
    // True from the tap until the action has ended, also when it ended with an exception.
    bool m_running = false;
};

} // namespace

// Replaces the hook for all editors, those already open included, because actions() looks it up at
// the moment of the press. An empty hook brings back the preview modal.
void SupplierDocumentEditor::setPrintBarcodesHook(BarcodeHook hook)
{
    barcodeHook() = std::move(hook);
}

// The order of the steps matters: the guids are read before buildForm(), which labels the pickers
// with them, and m_openedHeader is taken after it, since typedHeader() reads the fields. The
// stored lines are drawn first; loadLines() then fetches and draws again.
SupplierDocumentEditor::SupplierDocumentEditor(SupplierEditorKind kind, std::shared_ptr<SupplierOrder> document,
    std::function<void()> onMenu, std::function<void()> onClose, QWidget* parent)
    : VEditorScreen(
        [] {
            VEditorSpec spec;
            spec.margins = QMargins(SS::wideMargin, 20, SS::wideMargin, 16);
            spec.look.menuUpTo = SS::sideMenuMaxWidth;
            spec.look.compactBelow = SS::compactBelow;
            // Up to three actions and the menu: their icons alone must fit a narrow window.
            spec.look.keepWideWidth = false;
            spec.ask = confirmDialogAsk();
            return spec;
        }(),
        std::move(onMenu), std::move(onClose), parent)
    , m_kind(std::move(kind))
    , m_document(std::move(document))
{
    setObjectName(QStringLiteral("supplierDocumentEditor"));
    // Lets the editor itself hold the keyboard focus, without which keyPressEvent() would not
    // collect a scanner's keys.
    setFocusPolicy(Qt::StrongFocus);
    // The back chevron is Cancel: a draft asks "Discard …?" before anything typed is dropped.
    editorSpec().leaveOwnWay = [this](std::function<void()> then) { cancelThen(std::move(then)); };
    // Lines are stored as they are added; the header's fields only by a save.
    editorSpec().holdsUnsaved = [this] { return isDraft() && typedHeader() != m_openedHeader; };
    // Working copies of the document's parties. The pickers change these, and the document keeps
    // its own values until writeHeader().
    m_supplierGuid = nonEmpty(m_document->supplierGuid);
    m_sendingGuid = nonEmpty(m_document->sendingLocationGuid);
    m_receivingGuid = nonEmpty(m_document->receivingLocationGuid);
    // A new transfer leaves from the site this till is signed in to.
    if (m_kind.transferHeader && m_sendingGuid.isEmpty() && isDraft()) {
        // This default is set before m_openedHeader is taken, so an untouched new transfer does
        // not count as holding unsaved input. With no signed-in site the sender stays empty.
        if (const auto site = firstSignedIn<Site>(*localStore().box(QStringLiteral("siteBox"))))
            m_sendingGuid = site->guid.value_or(QString());
    }
    content()->addWidget(buildForm(), 1);
    // The state holdsUnsaved compares with; any field changed after this point makes the two lists
    // differ.
    m_openedHeader = typedHeader();
    header()->setActionSource([this](bool compact) { return actions(compact); });
    // Evaluated anew when the header asks, so code that changes m_processing or m_loading has to
    // call refreshHeader() for it to show.
    setStateSource([this] {
        return VEditorHeader::State {
            .title = title(), .isNew = isDraft(), .saving = m_processing, .loading = m_loading};
    });
    // The bloc's signal names no document, so a change to any of them redraws this editor. With
    // `this` as context the connection ends with the editor.
    connect(&service<SupplierOrderBloc>(), &Bloc::changed, this, [this] { redraw(); });
    redraw();
    runDetached(loadLines(), QStringLiteral("supplier document lines"));
}

SupplierDocumentEditor::~SupplierDocumentEditor() = default;

// Two rules: with draftByStatus, status 0 or a missing status is a draft and status 1 is not; for
// the other kinds a document is a draft until it has a valid creation date. Much hangs on the
// answer, from the actions offered to whether products can be added.
bool SupplierDocumentEditor::isDraft() const
{
    if (m_kind.draftByStatus)
        return m_document->status.value_or(0) == 0;
    return !m_document->createdAt.isValid();
}

// A finished stock order named "12" reads "Stock Order (12)". Both parts go in through one arg()
// call, so a "%1" inside a name is left as it is.
QString SupplierDocumentEditor::title() const
{
    if (isDraft())
        return m_kind.newTitle;
    const QString name = m_document->name.value_or(QString());
    if (name.isEmpty())
        return m_kind.doneFallback;
    return QStringLiteral("%1 (%2)").arg(m_kind.doneTitle, name);
}

// Asked of the bloc on each call and not kept here, so totals, list and print work with the lines
// as they are at that moment.
std::vector<std::shared_ptr<SupplierOrderLine>> SupplierDocumentEditor::lines() const
{
    return service<SupplierOrderBloc>().linesOf(*m_document);
}

SupplierDocumentTotals SupplierDocumentEditor::totals() const
{
    return SupplierOrderBloc::totalsOf(lines());
}

QWidget* SupplierDocumentEditor::supplierPicker() const
{
    return m_supplier;
}

// Sets the working guid only. The picker's text is not touched, and the document follows at the
// next writeHeader(); until then typedHeader() reports the difference.
void SupplierDocumentEditor::chooseSupplier(const QString& guid)
{
    m_supplierGuid = guid;
}

void SupplierDocumentEditor::chooseSendingSite(const QString& guid)
{
    m_sendingGuid = guid;
}

void SupplierDocumentEditor::chooseReceivingSite(const QString& guid)
{
    m_receivingGuid = guid;
}

// Called by the checkbox and by code. When code calls it, setChecked() sends toggled, which enters
// here once more; that inner call finds the box already equal and stops there. So
// setApplyVat(false) on a ticked box nests exactly one level deep.
void SupplierDocumentEditor::setApplyVat(bool apply)
{
    m_applyVat = apply;
    if (m_applyVatBox && m_applyVatBox->isChecked() != apply)
        m_applyVatBox->setChecked(apply);
    refreshTotals();
}

// Creates the widgets that typedHeader(), input() and writeHeader() read later. Parts the kind
// lacks are not made, so the delivery fields may be used only after checking that they exist.
// Whether the document is a draft is read once here and decides which fields are enabled.
QWidget* SupplierDocumentEditor::buildForm()
{
    auto* body = new QWidget(this);
    auto* bodyLayout = new QVBoxLayout(body);
    bodyLayout->setContentsMargins(0, 0, 0, 0);
    auto* card = new CF::Card(body);
    card->setObjectName(QStringLiteral("documentCard"));
    auto* layout = new QVBoxLayout(card);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(14);
    const bool draft = isDraft();

    m_pending = new QLabel(card);
    m_pending->setObjectName(QStringLiteral("pendingBanner"));
    m_pending->setWordWrap(true);
    m_pending->setFont(VKit::font(13, 500));
    m_pending->setStyleSheet(QStringLiteral("color: #B86200; background: rgba(245,138,7,0.14); border-radius: 8px; "
                                            "padding: 10px;"));
    m_pending->setText(QStringLiteral("Not processed yet: the server has not processed this document. It is sent "
                                      "again with the next sync, or press Process to try now."));
    layout->addWidget(m_pending);

    layout->addWidget(heading(QStringLiteral("General"), 16, card));
    auto* dates = new PairRow(card);
    auto* date = new VDateTimePickerField(QStringLiteral("Choose a Date..."), false, card);
    date->setObjectName(QStringLiteral("dateField"));
    // A document without a creation date shows the moment its editor was opened. Process reads
    // this text, so it stores the shown time and not the time of the press.
    date->setText(shownDate(m_document->createdAt.isValid() ? m_document->createdAt : QDateTime::currentDateTime()));
    m_date = date;
    dates->add(CF::labelled(QStringLiteral("Date *"), date, dates));
    m_reference = new VTextField({.hintText = QStringLiteral("Enter..."), .enabled = draft}, card);
    m_reference->setObjectName(QStringLiteral("referenceField"));
    m_reference->setText(m_document->docNumber.value_or(QString()));
    dates->add(CF::labelled(QStringLiteral("Reference *"), m_reference, dates));
    // The index the dates row is about to take. The banner is at 0 and the heading at 1, so it is
    // 2; inserting the parties row at 2 later pushes the dates down to 3.
    const int datesAt = layout->count();
    layout->addWidget(dates);

    // Picker callbacks hold this guarded pointer, so one that arrives after the editor is gone
    // does nothing.
    QPointer<SupplierDocumentEditor> self(this);
    // Made before it is known whether the kind has any picker at all; if none is added, the row is
    // hidden further down and never enters the layout.
    auto* parties = new PairRow(card);
    bool anyParty = false;
    if (m_kind.supplierPicker) {
        const QString label = supplierLabel(m_supplierGuid);
        m_supplier = new VDropdownCommunities(
            label.isEmpty() ? QStringLiteral("Select...") : label,
            []() -> QCoro::Task<std::vector<std::shared_ptr<Community>>> {
                // Read from the local store each time the list is loaded. A community's type and
                // live are compared as texts here, while a site's live is compared as a number.
                std::vector<std::shared_ptr<Community>> suppliers;
                for (auto& community : localStore().box(QStringLiteral("communityBox"))->valuesAs<Community>()) {
                    if (community->type == QLatin1String("1") && community->live == QLatin1String("1"))
                        suppliers.push_back(std::move(community));
                }
                co_return suppliers;
            },
            [self](const std::optional<QString>& guid) {
                if (self)
                    self->chooseSupplier(guid.value_or(QString()));
            },
            draft, parties);
        m_supplier->setObjectName(QStringLiteral("supplierPicker"));
        parties->add(CF::labelled(QStringLiteral("Choose a Supplier *"), m_supplier, parties));
        anyParty = true;
    }
    // Captures by reference, which holds because it is called only inside buildForm(). The
    // callback the picker keeps takes `self` and `choose` by value instead, since it outlives this
    // function.
    const auto sitePicker = [&](const QString& text, const QString& guid, const QString& name,
                                std::function<void(SupplierDocumentEditor&, const QString&)> choose) {
        const QString label = siteLabel(guid);
        auto* picker = new VDropdownStores(
            label.isEmpty() ? QStringLiteral("Select...") : label,
            []() -> QCoro::Task<QList<VSiteItem>> {
                QList<VSiteItem> sites;
                for (const auto& site : localStore().box(QStringLiteral("siteBox"))->valuesAs<Site>()) {
                    // Only live, undeleted sites can be chosen; the label above may still name
                    // another one that the document already holds.
                    if (site->live == 1 && !site->deletedAt.isValid())
                        sites << vSiteItem(*site);
                }
                co_return sites;
            },
            [self, choose](const std::optional<QString>& chosen) {
                if (self)
                    choose(*self, chosen.value_or(QString()));
            },
            draft, parties);
        picker->setObjectName(name);
        parties->add(CF::labelled(text, picker, parties));
        anyParty = true;
    };
    if (!m_kind.sendingLabel.isEmpty())
        sitePicker(m_kind.sendingLabel, m_sendingGuid, QStringLiteral("sendingPicker"),
            [](SupplierDocumentEditor& e, const QString& g) { e.chooseSendingSite(g); });
    if (!m_kind.receivingLabel.isEmpty())
        sitePicker(m_kind.receivingLabel, m_receivingGuid, QStringLiteral("receivingPicker"),
            [](SupplierDocumentEditor& e, const QString& g) { e.chooseReceivingSite(g); });
    // insertWidget() at the remembered index puts the parties above the dates; otherwise they
    // follow below them.
    if (anyParty && m_kind.sitesFirst)
        layout->insertWidget(datesAt, parties);
    else if (anyParty)
        layout->addWidget(parties);
    else
        parties->hide();

    m_note = new VTextField({.hintText = QStringLiteral("Enter..."), .enabled = draft}, card);
    m_note->setObjectName(QStringLiteral("noteField"));
    m_note->setText(m_document->note.value_or(QString()));
    layout->addWidget(CF::labelled(QStringLiteral("Add a note"), m_note, card));
    layout->addWidget(divider(card));

    m_productsHeading = heading(QString(), 16, card, QStringLiteral("productsHeading"));
    layout->addWidget(m_productsHeading);
    // Only a draft gets the product search. eventFilter() therefore checks the picker before it
    // opens it.
    if (draft) {
        auto* picker = new VDropdownProductCost(
            [](const Product& product) {
                // All four conditions must hold: a live, physical product of type 2 or 3 is still
                // left out.
                return product.live == QLatin1String("1") && product.isPhysical == 1 && product.type != 2
                    && product.type != 3;
            },
            [self](const QString& guid) {
                if (self)
                    self->addProduct(guid);
            },
            card);
        m_picker = picker;
        layout->addWidget(CF::labelled(QStringLiteral("Choose Products *"), picker, card));
    }
    layout->addWidget(buildLinesBlock(card));

    if (m_kind.delivery) {
        layout->addWidget(divider(card));
        layout->addWidget(heading(QStringLiteral("Delivery Information"), 16, card));
        auto* physical = new QLabel(QStringLiteral("Physical Address"), card);
        physical->setFont(VKit::font(13, 500));
        layout->addWidget(physical);
        // Values and hints run in parallel, and writeHeader() reads m_address by the same
        // positions: 0 to 2 the address lines, 3 city, 4 state, 5 zip, 6 country. A field added or
        // moved has to be changed in all of these places.
        const Maybe<QString>* values[] = {&m_document->address1, &m_document->address2, &m_document->address3,
            &m_document->city, &m_document->state, &m_document->zip, &m_document->countryCode};
        const char* hints[] = {"Street", "Street", "Street", "City", "Province / State", "ZIP", "Country"};
        for (int i = 0; i < 7; ++i) {
            auto* field = new VTextField({.hintText = QString::fromLatin1(hints[i]), .enabled = draft}, card);
            field->setObjectName(QStringLiteral("address%1").arg(i + 1));
            field->setText(values[i]->value_or(QString()));
            m_address.append(field);
        }
        // The address lines and the city stand one under the other; state and zip share a row,
        // with the state taking the width the fixed zip field leaves.
        for (int i = 0; i < 4; ++i)
            layout->addWidget(m_address[i]);
        auto* stateRow = new QHBoxLayout;
        stateRow->setSpacing(15);
        stateRow->addWidget(m_address[4], 1);
        m_address[5]->setFixedWidth(SS::zipFieldWidth);
        stateRow->addWidget(m_address[5]);
        layout->addLayout(stateRow);
        layout->addWidget(m_address[6]);
        // Uses day-first text, unlike the document's date, and readDeliveryDate() reads it back.
        // It stays empty when the document has no delivery date.
        auto* delivery = new VDateTimePickerField(QStringLiteral("Enter..."), draft, card);
        delivery->setObjectName(QStringLiteral("deliveryDateField"));
        if (m_document->deliveryDate.isValid())
            delivery->setText(m_document->deliveryDate.toLocalTime().toString(QStringLiteral("dd/MM/yyyy HH:mm:ss")));
        m_deliveryDate = delivery;
        layout->addWidget(CF::labelled(QStringLiteral("Delivery Date"), delivery, card));
    }
    layout->addStretch();
    bodyLayout->addWidget(card);
    return CF::scrollBody(body, this);
}

// Makes the list, its spinner, the empty panel and the totals side by side in one block;
// rebuildLines() decides which of them show.
QWidget* SupplierDocumentEditor::buildLinesBlock(QWidget* parent)
{
    auto* block = new QWidget(parent);
    auto* layout = new QVBoxLayout(block);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    m_lines = new OrderLineList(m_document, block);
    layout->addWidget(m_lines);
    auto* linesSpinner = new VSpinner(28, 3, block);
    linesSpinner->setObjectName(QStringLiteral("linesSpinner"));
    linesSpinner->hide();
    m_linesSpinner = linesSpinner;
    layout->addWidget(linesSpinner, 0, Qt::AlignHCenter);

    m_emptyPanel = new QWidget(block);
    m_emptyPanel->setObjectName(QStringLiteral("linesEmpty"));
    m_emptyPanel->setStyleSheet(QStringLiteral("#linesEmpty { background: %1; border-radius: 12px; }")
                                    .arg(VPalette::roles().neutralContainer.name()));
    auto* emptyLayout = new QVBoxLayout(m_emptyPanel);
    emptyLayout->setContentsMargins(20, 24, 20, 24);
    auto* icon = new QLabel(m_emptyPanel);
    icon->setObjectName(QStringLiteral("linesEmptyIcon"));
    icon->setAlignment(Qt::AlignCenter);
    // The panel's children let the mouse through, so a click on the icon, ring or text is
    // delivered to the panel itself, the only object eventFilter() watches.
    icon->setAttribute(Qt::WA_TransparentForMouseEvents);
    emptyLayout->addWidget(icon);
    auto* emptySpinner = new VSpinner(28, 3, m_emptyPanel);
    emptySpinner->setObjectName(QStringLiteral("linesEmptySpinner"));
    emptySpinner->setAttribute(Qt::WA_TransparentForMouseEvents);
    emptySpinner->hide();
    m_emptySpinner = emptySpinner;
    emptyLayout->addWidget(emptySpinner, 0, Qt::AlignHCenter);
    m_emptyText = new QLabel(m_emptyPanel);
    m_emptyText->setObjectName(QStringLiteral("linesEmptyText"));
    m_emptyText->setAlignment(Qt::AlignCenter);
    m_emptyText->setFont(VKit::font(14, 500));
    m_emptyText->setAttribute(Qt::WA_TransparentForMouseEvents);
    emptyLayout->addWidget(m_emptyText);
    layout->addWidget(m_emptyPanel);
    // The draft's "Add Products" tile opens the product search.
    m_emptyPanel->installEventFilter(this);

    m_totalsBlock = new QWidget(block);
    m_totalsBlock->setObjectName(QStringLiteral("totals"));
    auto* totals = new QVBoxLayout(m_totalsBlock);
    totals->setContentsMargins(0, 6, 0, 0);
    totals->setSpacing(6);
    m_applyVatBox = new QCheckBox(QStringLiteral("Apply VAT"), m_totalsBlock);
    m_applyVatBox->setObjectName(QStringLiteral("applyVat"));
    // Ticked before the signal is connected, so the starting state does not run setApplyVat()
    // while the amount labels are not made yet.
    m_applyVatBox->setChecked(true);
    connect(m_applyVatBox, &QCheckBox::toggled, this, [this](bool on) { setApplyVat(on); });
    totals->addWidget(m_applyVatBox);
    // Makes one line of the totals and hands both labels back through the pointer references. The
    // VAT row's two labels go into members because refreshTotals() recolours them; the other two
    // captions never change and stay local.
    const auto amountRow = [&](const QString& text, QLabel*& label, QLabel*& amount, int weight, const QString& name) {
        auto* row = new QHBoxLayout;
        label = new QLabel(text, m_totalsBlock);
        label->setFont(VKit::font(14, weight));
        amount = new QLabel(m_totalsBlock);
        amount->setObjectName(name);
        amount->setFont(VKit::font(14, weight));
        row->addWidget(label);
        row->addStretch();
        row->addWidget(amount);
        totals->addLayout(row);
    };
    QLabel* exclLabel = nullptr;
    QLabel* inclLabel = nullptr;
    amountRow(QStringLiteral("Cost exclusive"), exclLabel, m_exclAmount, 400, QStringLiteral("costExclusive"));
    amountRow(QStringLiteral("VAT"), m_vatLabel, m_vatAmount, 400, QStringLiteral("vatTotal"));
    amountRow(QStringLiteral("Cost inclusive"), inclLabel, m_inclAmount, 600, QStringLiteral("costInclusive"));
    layout->addWidget(m_totalsBlock);
    return block;
}

// Brings everything that depends on the document up to date; it runs at each change of the bloc,
// after loading and after a failed processing, so its steps avoid work when nothing changed. If
// the document has left its box while the editor is open, the lines and totals are left alone.
void SupplierDocumentEditor::redraw()
{
    if (!m_document->isInBox() && !isClosed()) {
        // Deleted elsewhere: nothing is left to show.
        refreshHeader();
        return;
    }
    const bool draft = isDraft();
    m_productsHeading->setText(draft ? m_kind.productsHeadingDraft : m_kind.productsHeadingDone);
    m_pending->setVisible(SupplierOrderBloc::stateOf(*m_document) == SupplierDocumentState::pending);
    rebuildLines();
    refreshTotals();
    refreshHeader();
    // The actions are made again only when what they offer can have changed: a line's change
    // leaves them (and the window's paint) alone.
    const int actionsShown
        = int(draft) | int(SupplierOrderBloc::stateOf(*m_document)) << 1 | int(m_loading) << 3 | int(m_processing) << 4;
    // The four facts are packed into one number: draft in bit 0, state in bits 1 and 2, loading in
    // bit 3, processing in bit 4. A draft with state 0 gives 9 while loading and 1 afterwards, so
    // the actions are made again. The state's value has to stay below 4 or it would run into the
    // loading bit.
    if (actionsShown != m_actionsShown) {
        m_actionsShown = actionsShown;
        header()->refreshActions();
    }
}

// Chooses what the block shows. With lines it is the spinner while loading, then the list and
// totals; without lines it is the empty panel, whose icon gives way to a ring while loading. Lines
// already stored are thus hidden until the fetch has ended.
void SupplierDocumentEditor::rebuildLines()
{
    auto current = lines();
    const bool draft = isDraft();
    // Taken before `current` is moved into the list; afterwards the vector must not be asked.
    const bool any = !current.empty();
    m_lines->setLines(std::move(current), draft);
    m_lines->setVisible(any && !m_loading);
    m_linesSpinner->setVisible(any && m_loading);
    m_emptyPanel->setVisible(!any);
    if (!any) {
        // Found by the object name given in buildLinesBlock(), so the two names have to stay
        // equal.
        auto* icon = m_emptyPanel->findChild<QLabel*>(QStringLiteral("linesEmptyIcon"));
        icon->setVisible(!m_loading);
        m_emptySpinner->setVisible(m_loading);
        // A draft invites adding products even while loading; a finished document has nothing to
        // offer there and says whether it is still waiting.
        if (draft) {
            icon->setPixmap(VIcons::pixmap(VIcon::plus, VKit::accent(), 28));
            m_emptyText->setText(QStringLiteral("Add Products"));
        } else {
            icon->setPixmap(VIcons::pixmap(VIcon::warning, VStatusPill::orange(), 28));
            m_emptyText->setText(m_loading ? QStringLiteral("Loading") : QStringLiteral("No Data Found"));
        }
    }
    m_totalsBlock->setVisible(any && !m_loading);
    // Once a document is no longer a draft the choice is gone, and refreshTotals() counts the VAT
    // in whatever the box says.
    m_applyVatBox->setVisible(draft);
}

// Does nothing until the labels exist. In a draft with "Apply VAT" off the VAT amount remains
// visible but grey, and the inclusive cost is asked for without it; so the figure shown as VAT
// does not change with the box, only the total does.
void SupplierDocumentEditor::refreshTotals()
{
    if (!m_exclAmount)
        return;
    const SupplierDocumentTotals figures = totals();
    m_exclAmount->setText(money::text(figures.exclCents));
    m_vatAmount->setText(money::text(figures.vatCents));
    m_inclAmount->setText(money::text(figures.inclCents(m_applyVat || !isDraft())));
    const QString colour = m_applyVat || !isDraft() ? VPalette::roles().onSurface.name() : VKit::grey().name();
    // Setting a style sheet makes Qt style the label anew, and this method runs at each change of
    // the bloc, so the colour last set is remembered and an equal one skipped.
    if (colour == m_vatColour)
        return;
    m_vatColour = colour;
    m_vatLabel->setStyleSheet(QStringLiteral("color: %1;").arg(colour));
    m_vatAmount->setStyleSheet(QStringLiteral("color: %1;").arg(colour));
}

// Print Barcodes depends on the kind alone. After it comes exactly one branch: Cancel and Process
// for a draft, Process for a pending document, or Print for a finished one if the kind can print
// and the permission allows it.
QList<VHeaderAction> SupplierDocumentEditor::actions(bool compact)
{
    QList<VHeaderAction> out;
    QPointer<SupplierDocumentEditor> self(this);
    // Wraps a member function so that the action still held by a header does nothing once the
    // editor is gone.
    const auto call = [self](void (SupplierDocumentEditor::*member)()) {
        return [self, member] {
            if (self)
                (self.data()->*member)();
        };
    };
    if (m_kind.printBarcodes) {
        out.append(VHeaderAction {.label = QStringLiteral("Print Barcodes"),
            .icon = VIcon::print,
            .style = VHeaderAction::Style::secondary,
            .run =
                [self] {
                    if (!self)
                        return;
                    // A hook that was set takes over completely; the labels below are then not
                    // collected.
                    if (barcodeHook()) {
                        barcodeHook()(self, self->m_document);
                        return;
                    }
                    std::vector<ReceivedLabelLine> labels;
                    for (const auto& line : self->lines()) {
                        // Lines without a product or already deleted get no label. A missing
                        // quantity counts as 0, which does not remove the line.
                        if (line && line->productGuid && !line->deletedAt.isValid())
                            labels.push_back({*line->productGuid, line->qty.value_or(0)});
                    }
                    BarcodePreviewReceivedModal::openForLines(self, labels);
                },
            .name = QStringLiteral("printBarcodes"),
            .compactName = QStringLiteral("printBarcodesIcon"),
            .menuValue = 3});
    }
    // Read once, so the branches below judge the same state.
    const SupplierDocumentState state = SupplierOrderBloc::stateOf(*m_document);
    if (isDraft()) {
        out.append(VHeaderAction {.label = QStringLiteral("Cancel"),
            .icon = VIcon::close,
            .style = VHeaderAction::Style::secondary,
            .run = call(&SupplierDocumentEditor::cancel),
            .name = QStringLiteral("cancelButton"),
            .compactName = QStringLiteral("cancelIcon")});
        out.append(VHeaderAction {.label = QStringLiteral("Process"),
            .icon = compact ? VIcon::check : VIcon::plus,
            .run = call(&SupplierDocumentEditor::process),
            .name = QStringLiteral("processButton"),
            .compactName = QStringLiteral("processIcon")});
    } else if (state == SupplierDocumentState::pending) {
        out.append(VHeaderAction {.label = QStringLiteral("Process"),
            .icon = VIcon::refresh,
            .run = call(&SupplierDocumentEditor::process),
            .name = QStringLiteral("processButton"),
            .compactName = QStringLiteral("processIcon")});
    } else if (m_kind.print && checkPermissionUpdateLive(this, QStringLiteral("Allow Reprint"), [self] {
                   // Refreshing the actions calls actions() again, which repeats the permission
                   // check and shows or drops Print by its new answer.
                   if (self)
                       self->header()->refreshActions();
               })) {
        out.append(VHeaderAction {.label = QStringLiteral("Print"),
            .icon = VIcon::print,
            .run = call(&SupplierDocumentEditor::print),
            .name = QStringLiteral("printButton"),
            .compactName = QStringLiteral("printIcon")});
    }
    return out;
}

// Fetches the document's lines into the store, then asks whether another till has processed it. A
// failure at any step is only logged: the editor goes on with the lines it already has. Either way
// the loading state ends, unless the editor is gone.
QCoro::Task<void> SupplierDocumentEditor::loadLines()
{
    QPointer<SupplierDocumentEditor> self(this);
    try {
        const std::shared_ptr<ConnectionContext> connection
            = std::make_shared<AppConnectionContext>(VScreenContext::of(this));
        co_await HttpUtility::checkConnection(connection);
        if (!self)
            co_return;
        RetrievalUtility retrieval;
        auto context = VScreenContext::of(this);
        // A named local, as elsewhere in the awaited calls here; a document without a guid sends
        // an empty parameter.
        const QStringList parameters {m_document->guid.value_or(QString())};
        co_await retrieval.fetchUpsert(QStringLiteral("fetchUpsertOrderLines"), *context, parameters);
        if (!self)
            co_return;
        // The pointer is tested after the await has finished, since the editor may have been
        // destroyed during it.
        if (co_await service<SupplierOrderBloc>().takeUpProcessedElsewhere(m_document) && self)
            showProcessedElsewhere();
    } catch (...) {
        qCDebug(lcBlocs) << "Error fetching order line data";
    }
    if (!self)
        co_return;
    // Cleared before redraw(), which would otherwise keep the spinner in place of the lines.
    m_loading = false;
    redraw();
}

// Reached from loadLines() and from the check before a save or processing. Redrawing makes title,
// lines and actions follow the state the document has now.
void SupplierDocumentEditor::showProcessedElsewhere()
{
    VToastError::showToast(this,
        QStringLiteral("This document was processed at another till. It is shown as the server holds it and cannot "
                       "be changed here."),
        QStringLiteral("Already Processed"));
    refreshHeader();
    redraw();
}

// Before anything of the document is written: false, with the cashier told, when another till
// processed it meanwhile.
QCoro::Task<bool> SupplierDocumentEditor::stillOpenAtTheBackend()
{
    QPointer<SupplierDocumentEditor> self(this);
    // Its own share of the document keeps it alive across the await even if the editor goes. The
    // answer is then still returned, so a caller has to test its own pointer before it acts on it.
    const std::shared_ptr<SupplierOrder> document = m_document;
    const bool elsewhere = co_await service<SupplierOrderBloc>().takeUpProcessedElsewhere(document);
    if (elsewhere && self)
        showProcessedElsewhere();
    co_return !elsewhere;
}

void SupplierDocumentEditor::showEvent(QShowEvent* event)
{
    VEditorScreen::showEvent(event);
    // A scanner types into the editor as soon as it shows.
    QTimer::singleShot(0, this, [self = QPointer(this)] {
        if (self)
            self->setFocus(Qt::OtherFocusReason);
    });
}

void SupplierDocumentEditor::resizeEvent(QResizeEvent* event)
{
    VEditorScreen::resizeEvent(event);
    // The window's width, as the header's compact form reads it.
    const int side = window()->width() < SS::compactBelow ? SS::narrowMargin : SS::wideMargin;
    // Only the side margins vary; 20 above and 16 below repeat the values of the constructor's
    // spec. Setting margins starts a new layout, so equal ones are not set again.
    if (layout() && layout()->contentsMargins().left() != side)
        layout()->setContentsMargins(side, 20, side, 16);
}

// Acts on the release, not the press, and reports the event as handled. The search field gets the
// focus before its list opens, so typing goes on there at once.
bool SupplierDocumentEditor::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_emptyPanel && event->type() == QEvent::MouseButtonRelease && isDraft()) {
        if (auto* picker = qobject_cast<VDropdownProductCost*>(m_picker)) {
            picker->field()->setFocus(Qt::MouseFocusReason);
            picker->open();
            return true;
        }
    }
    return VEditorScreen::eventFilter(watched, event);
}

// Collects keys that no field has taken, as a scanner sends them: "6", "0", "0", "1" and Enter
// give runScan("6001"). Keys without printable text go on to the base class.
void SupplierDocumentEditor::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // Copied and cleared before anything else, so the next scan starts from nothing even when
        // this code is dropped because the document is not a draft. Enter with an empty buffer is
        // simply consumed.
        const QString code = m_scanBuffer;
        m_scanBuffer.clear();
        qCDebug(lcBlocs).noquote() << QStringLiteral("Scanned barcode: %1").arg(code);
        if (!code.isEmpty() && isDraft())
            runDetached(runScan(code), QStringLiteral("supplier document scan"));
        event->accept();
        return;
    }
    if (!event->text().isEmpty() && event->text().at(0).isPrint()) {
        m_scanBuffer += event->text();
        event->accept();
        return;
    }
    VEditorScreen::keyPressEvent(event);
}

// Takes the code by value because the coroutine may outlive the caller's string. A code that finds
// no product, or one without a guid, adds nothing and shows no message.
QCoro::Task<void> SupplierDocumentEditor::runScan(QString code)
{
    const ScannedProductResult found = getProductFromBarcode(code);
    if (found.product && !isEmptyText(found.product->guid))
        co_await service<SupplierOrderBloc>().addProduct(m_document, *found.product->guid);
}

// Does not touch the list itself; the new line comes into view when the bloc reports its change
// and redraw() runs.
void SupplierDocumentEditor::addProduct(const QString& productGuid)
{
    if (!isDraft() || productGuid.isEmpty())
        return;
    runDetached(service<SupplierOrderBloc>().addProduct(m_document, productGuid), QStringLiteral("add product"));
}

// What missingSupplierFields() checks before processing. A kind without a supplier picker hands
// over an empty supplier, even if the document came with one, so the check sees only what the user
// could choose.
SupplierDocumentInput SupplierDocumentEditor::input() const
{
    return SupplierDocumentInput {.dateText = m_date->text(),
        .reference = m_reference->text(),
        .supplierGuid = m_kind.supplierPicker ? m_supplierGuid : QString(),
        .receivingSiteGuid = m_receivingGuid,
        .sendingSiteGuid = m_sendingGuid};
}

// A flat snapshot of what the user can set in the header, compared as a whole list. Only equality
// counts, so the order is free, but a header field left out here would not be noticed as unsaved.
QStringList SupplierDocumentEditor::typedHeader() const
{
    QStringList typed {m_date->text(), m_reference->text(), m_note->text(), m_supplierGuid, m_sendingGuid,
        m_receivingGuid, m_applyVat ? QStringLiteral("1") : QStringLiteral("0")};
    if (m_deliveryDate)
        typed << m_deliveryDate->text();
    for (const QLineEdit* field : m_address)
        typed << field->text();
    return typed;
}

// Writes the form into the document: status 1 with a date from runProcess(), status 0 with an
// invalid date from saveDraft(). With 1500 cents of VAT and "Apply VAT" off, status 1 stores 0 and
// status 0 stores the amount of 1500. Transfers take their own call of the bloc; all other kinds
// collect the rest in a SupplierOrderHeader.
QCoro::Task<void> SupplierDocumentEditor::writeHeader(qint64 status, QDateTime date)
{
    SupplierOrderBloc& documents = service<SupplierOrderBloc>();
    const SupplierDocumentTotals figures = totals();
    const double excl = money::amount(figures.exclCents);
    // Process stores the VAT only when it is applied; a draft keeps the full figure.
    const double vat = money::amount(status == 1 && !m_applyVat ? 0 : figures.vatCents);
    // Every argument of an awaited call is a named local: g++ 12 destroys a temporary made in a
    // conditional operator inside a co_await twice.
    const std::optional<QString> note = m_note->text();
    const std::optional<QString> reference = m_reference->text();
    // Gives a set optional even for an empty field, so a cleared address line is passed on as
    // empty text and not as a missing value.
    const auto text = [](QLineEdit* field) { return std::optional<QString>(field->text()); };
    if (m_kind.transferHeader) {
        const std::optional<QString> receiving = m_receivingGuid;
        const std::optional<QString> sending = m_sendingGuid;
        co_await documents.updateStockTransfer(
            note, receiving, reference, sending, status, excl, vat, m_document, date);
        co_return;
    }
    SupplierOrderHeader header {.date = date};
    // The check is needed, not only tidy: kinds without delivery have no m_address entries and no
    // delivery date field to read.
    if (m_kind.delivery) {
        header.address1 = text(m_address[0]);
        header.address2 = text(m_address[1]);
        header.address3 = text(m_address[2]);
        header.city = text(m_address[3]);
        header.state = text(m_address[4]);
        header.zip = text(m_address[5]);
        header.country = text(m_address[6]);
        // Text that is not a date, an empty field included, becomes an invalid QDateTime, which
        // means no delivery date.
        header.deliveryDate = readDeliveryDate(m_deliveryDate->text()).value_or(QDateTime());
    }
    // Three cases: a kind that shows the sending picker passes the choice, an incoming transfer
    // passes on its stored sender, and otherwise the field is left unset.
    if (!m_kind.sendingLabel.isEmpty())
        header.sendingLocationGuid = m_sendingGuid;
    else if (m_document->type == supplier_document::incomingTransfer)
        // An incoming transfer keeps the site it was sent from.
        header.sendingLocationGuid = nonEmpty(m_document->sendingLocationGuid);
    if (!m_kind.receivingLabel.isEmpty())
        header.receivingLocationGuid = m_receivingGuid;
    // An incoming transfer keeps the supplier reference it came with.
    std::optional<QString> supplier = m_kind.supplierPicker ? m_supplierGuid : nonEmpty(m_document->supplierGuid);
    co_await documents.updateSupplierOrder(note, reference, status, supplier, m_document, excl, vat, header);
}

// A draft takes the full way through checks and header. A pending document was completed here
// before, so runFinish() only sends it again. The guard drops a second press while either is
// running.
void SupplierDocumentEditor::process()
{
    if (m_processing || isBusy())
        return;
    runDetached(isDraft() ? runProcess() : runFinish(), QStringLiteral("process supplier document"));
}

// Checks the input, marks the editor busy, asks the backend whether the document is still open,
// and then lets completeDocument() do the work. The checks come before the busy state, so their
// early returns have nothing to undo.
QCoro::Task<void> SupplierDocumentEditor::runProcess()
{
    QPointer<SupplierDocumentEditor> self(this);
    if (!missingSupplierFields(m_document->type.value_or(0), input()).isEmpty()) {
        VToastError::showToast(this, QStringLiteral("Check that all required fields are filled, and try again."),
            QStringLiteral("Validation Error"));
        co_return;
    }
    // Only transfers have both sites chosen by the user; equal guids would move stock from a
    // location to itself.
    if (m_kind.transferHeader && m_sendingGuid == m_receivingGuid) {
        VToastError::showToast(this,
            QStringLiteral(
                "Stock cannot be transferred to the location it leaves from. Choose another location to transfer to."),
            QStringLiteral("Same Location"));
        co_return;
    }
    // The text is parsed once here, and the same value is later written by writeHeader(), however
    // long the backend takes.
    const std::optional<QDateTime> date = readDocumentDate(m_date->text());
    if (!date) {
        VToastError::showToast(this, QStringLiteral("Please try again."), QStringLiteral("Something went wrong"));
        co_return;
    }
    // m_processing shows as saving in the header and is part of what redraw() compares for the
    // actions, while setBusy() is what saveDraft(), deleteDraft() and cancelThen() test. Both have
    // to be set and cleared together.
    m_processing = true;
    setBusy(true);
    refreshHeader();
    const bool open = co_await stillOpenAtTheBackend();
    if (!self)
        co_return;
    // Another till was faster and the user has been told, so only the busy state is taken back;
    // nothing typed is written.
    if (!open) {
        m_processing = false;
        setBusy(false);
        refreshHeader();
        co_return;
    }
    SupplierProcessOutcome outcome;
    try {
        // Named locals, never temporaries, in the awaited call: g++ 12 destroys a temporary there
        // twice, and a QPointer destroyed twice frees its guard under the editor's other pointers.
        const std::function<QCoro::Task<void>()> header = [self, date]() -> QCoro::Task<void> {
            // The bloc decides when this runs, and the editor may be gone by then; the header is
            // then not written. The function is a named local of this coroutine, so its captures
            // last until completeDocument() has returned.
            if (self)
                co_await self->writeHeader(1, *date);
        };
        const std::shared_ptr<SupplierOrder> document = m_document;
        const bool applyVat = m_applyVat;
        SupplierOrderBloc& documents = service<SupplierOrderBloc>();
        outcome = co_await documents.completeDocument(document, applyVat, header);
    } catch (...) {
        // An exception takes the same way as a refusal: showProcessed() gets an outcome that
        // carries just this text.
        outcome.error = QStringLiteral("Something went wrong while sending the document.");
    }
    if (!self)
        co_return;
    showProcessed(outcome);
}

// Sends a pending document again. It neither checks nor writes the header, since that was stored
// when the document was first completed.
QCoro::Task<void> SupplierDocumentEditor::runFinish()
{
    QPointer<SupplierDocumentEditor> self(this);
    m_processing = true;
    setBusy(true);
    refreshHeader();
    SupplierProcessOutcome outcome;
    try {
        outcome = co_await service<SupplierOrderBloc>().finishProcessing(m_document);
    } catch (...) {
        outcome.error = QStringLiteral("Something went wrong while sending the document.");
    }
    if (!self)
        co_return;
    showProcessed(outcome);
}

// The common end of runProcess() and runFinish(). It frees the editor first, because on failure
// the editor stays open and Process must be usable again.
void SupplierDocumentEditor::showProcessed(const SupplierProcessOutcome& outcome)
{
    m_processing = false;
    setBusy(false);
    if (!outcome.processed) {
        // Completed here and owed to the backend: the document stays open, shown as pending.
        VToastError::showToast(this, outcome.error + QStringLiteral(" The document is kept and sent again later."),
            QStringLiteral("Not Processed Yet"));
        redraw();
        return;
    }
    // For kinds that move stock, the on-hand figures are fetched first and the editor closes after
    // that, so the screen behind it opens on the new numbers.
    if (m_kind.refreshesStock) {
        QPointer<SupplierDocumentEditor> self(this);
        runDetached(
            [](QPointer<SupplierDocumentEditor> self) -> QCoro::Task<void> {
                RetrievalUtility retrieval;
                auto context = VScreenContext::of(self);
                co_await retrieval.fetchOnhand(*context);
                if (self)
                    self->close();
            }(self),
            QStringLiteral("stock on hand after processing"));
        return;
    }
    close();
}

// Leaves the editor and then runs `then`, which may be empty. A finished document closes without a
// question; a draft opens the dialog, and `then` waits for its answer. While the editor is busy
// the request is dropped, not queued.
void SupplierDocumentEditor::cancelThen(std::function<void()> then)
{
    if (m_processing || isBusy())
        return;
    if (!isDraft()) {
        close();
        if (then)
            then();
        return;
    }
    QPointer<SupplierDocumentEditor> self(this);
    // `then` only when the answer closed the editor: a refused PIN or a draft the store kept leave it open.
    const auto closedThen = [self, then] {
        if (self && self->isClosed() && then)
            then();
    };
    // run() keeps a copy of the action in its own coroutine, so these captures live through the
    // awaits even after saveDraft() or deleteDraft() has closed the dialog.
    auto* dialog = new DiscardDialog(
        m_kind.discardTitle, m_kind.discardText,
        [self, closedThen]() -> QCoro::Task<void> {
            if (!self)
                co_return;
            co_await self->deleteDraft();
            closedThen();
        },
        [self, closedThen]() -> QCoro::Task<void> {
            if (!self)
                co_return;
            co_await self->saveDraft();
            closedThen();
        });
    SlideUpModal::open(this, dialog, SlideUpModal::Dismiss::byTapOutside, SlideUpModal::Motion::none);
}

// Order: busy, check with the backend, write the header, send the draft if the kind does so, close
// the dialog, close the editor. Lines are not written here, as they were stored when added.
QCoro::Task<void> SupplierDocumentEditor::saveDraft()
{
    if (m_processing || isBusy())
        co_return;
    QPointer<SupplierDocumentEditor> self(this);
    // Busy until the draft is written and sent: Process and Back wait for it.
    setBusy(true);
    const bool open = co_await stillOpenAtTheBackend();
    if (!self)
        co_return;
    // The dialog closes but the editor stays, now showing the document as the server holds it. As
    // it is not closed, cancelThen() does not go on to its `then`.
    if (!open) {
        setBusy(false);
        for (SlideUpModal* modal : SlideUpModal::openOver(this))
            SlideUpModal::closeContaining(modal);
        co_return;
    }
    // Status 0 keeps the document a draft. The invalid date means that none is given; the date
    // field's text becomes a date only in runProcess().
    co_await writeHeader(0, QDateTime());
    // Sent only after the header is written, so the backend gets the fields just typed.
    if (self && m_kind.draftsGoToBackend)
        co_await service<SupplierOrderBloc>().sendDraft(m_document);
    if (!self)
        co_return;
    setBusy(false);
    for (SlideUpModal* modal : SlideUpModal::openOver(this))
        SlideUpModal::closeContaining(modal);
    close();
}

// An incoming transfer needs a manager's PIN first. If it is refused, this returns with the dialog
// still open, and the dialog's run() brings its buttons back.
QCoro::Task<void> SupplierDocumentEditor::deleteDraft()
{
    QPointer<SupplierDocumentEditor> self(this);
    if (m_document->type == supplier_document::incomingTransfer) {
        const bool authorised = co_await showManagerPINDialog(this);
        if (!authorised || !self)
            co_return;
    }
    // Tested after the PIN dialog and not before, because the editor's state can change while that
    // dialog waits.
    if (m_processing || isBusy())
        co_return;
    setBusy(true);
    // Stays true for kinds whose drafts live only in the local store, as there is no server to
    // refuse the delete.
    bool taken = true;
    if (m_kind.draftsGoToBackend)
        taken = co_await service<SupplierOrderBloc>().deleteDocument(m_document);
    else
        service<SupplierOrderBloc>().discardDocument(m_document);
    if (!self)
        co_return;
    setBusy(false);
    // Shown on the window, not on the editor, which closes a few lines below. The delete counts as
    // done here even when the server did not take it.
    if (!taken)
        VToastError::showToast(window(),
            QStringLiteral("The server did not take the delete. It is sent again with the next sync."),
            QStringLiteral("Deleted on This Till"));
    for (SlideUpModal* modal : SlideUpModal::openOver(this))
        SlideUpModal::closeContaining(modal);
    close();
}

// The printers take the document by value, so they work on a copy made now and can finish after
// the editor has closed. Kinds without a printer are turned away.
void SupplierDocumentEditor::print()
{
    if (!m_kind.print)
        return;
    runDetached(
        m_kind.print(*m_document, lines(), VScreenContext::of(this)), QStringLiteral("print supplier document"));
}

namespace {

// Gathers the data, then opens the PDF view. Data, output and view are named locals that are moved
// on, in keeping with the rule for awaited calls noted in writeHeader().
QCoro::Task<void> printOrder(SupplierOrder document, std::vector<std::shared_ptr<SupplierOrderLine>> lines,
    std::shared_ptr<ScreenContext> screen)
{
    SupplierOrderDTO data = co_await prepareSupplierOrderData(
        std::move(document), std::move(lines), service<CommunityBloc>(), service<ProductBloc>(), service<SiteBloc>());
    // The user may have left the screen while the data was gathered, and then no view opens. The
    // test has to come before `screen` is moved into the output.
    if (!screen->isShown())
        co_return;
    BackOfficeOutput output {std::move(screen)};
    auto view = viewSupplierOrderPdf(std::move(data), std::move(output));
    co_await std::move(view);
}

// Follows the same steps as printOrder() with the receipt's data and view; a change to the order
// of steps belongs in all four printers.
QCoro::Task<void> printReceipt(SupplierOrder document, std::vector<std::shared_ptr<SupplierOrderLine>> lines,
    std::shared_ptr<ScreenContext> screen)
{
    StockReceiptDTO data = co_await prepareStockReceiptData(
        std::move(document), std::move(lines), service<CommunityBloc>(), service<ProductBloc>(), service<SiteBloc>());
    if (!screen->isShown())
        co_return;
    BackOfficeOutput output {std::move(screen)};
    auto view = viewStockReceiptPdf(std::move(data), std::move(output));
    co_await std::move(view);
}

// The return's counterpart of printOrder(), again with the test of the screen between gathering
// and showing.
QCoro::Task<void> printReturn(SupplierOrder document, std::vector<std::shared_ptr<SupplierOrderLine>> lines,
    std::shared_ptr<ScreenContext> screen)
{
    SupplierReturnDTO data = co_await prepareSupplierReturnData(
        std::move(document), std::move(lines), service<CommunityBloc>(), service<ProductBloc>(), service<SiteBloc>());
    if (!screen->isShown())
        co_return;
    BackOfficeOutput output {std::move(screen)};
    auto view = viewSupplierReturnPdf(std::move(data), std::move(output));
    co_await std::move(view);
}

// Needs no CommunityBloc, unlike the other three: a transfer runs between two sites and its data
// is prepared from products and sites alone.
QCoro::Task<void> printTransfer(SupplierOrder document, std::vector<std::shared_ptr<SupplierOrderLine>> lines,
    std::shared_ptr<ScreenContext> screen)
{
    StockTransferDTO data = co_await prepareStockTransferData(
        std::move(document), std::move(lines), service<ProductBloc>(), service<SiteBloc>());
    if (!screen->isShown())
        co_return;
    BackOfficeOutput output {std::move(screen)};
    auto view = viewStockTransferPdf(std::move(data), std::move(output));
    co_await std::move(view);
}

} // namespace

// The order's draft state goes by the creation date, as draftByStatus is not set. It has no site
// labels and so no site pickers, but it does have the delivery section. Its drafts are saved and
// discarded without a call to the backend.
SupplierEditorKind SupplierOrderEditorScreen::kind()
{
    SupplierEditorKind kind;
    kind.newTitle = QStringLiteral("New Stock Order");
    kind.doneTitle = QStringLiteral("Stock Order");
    kind.doneFallback = QStringLiteral("Stock Order (Stock Order)");
    kind.productsHeadingDraft = QStringLiteral("Add Products to Order");
    kind.productsHeadingDone = QStringLiteral("Products Ordered");
    kind.discardTitle = QStringLiteral("Discard Stock Order?");
    kind.discardText
        = QStringLiteral("Are you sure you want to discard this Stock Order? This action cannot be undone.");
    kind.delivery = true;
    kind.print = printOrder;
    return kind;
}

// The base constructor has already given the common object name; the screen's own name replaces
// it.
SupplierOrderEditorScreen::SupplierOrderEditorScreen(std::shared_ptr<SupplierOrder> document,
    std::function<void()> onMenu, std::function<void()> onClose, QWidget* parent)
    : SupplierDocumentEditor(kind(), std::move(document), std::move(onMenu), std::move(onClose), parent)
{
    setObjectName(QStringLiteral("supplierOrderEditor"));
}

// Takes the document because one setting depends on its type: an incoming transfer shows no
// supplier picker. Draft is judged by status, so a receipt that already has a creation date can
// still be edited. Saving sends the draft to the backend and discarding deletes it there.
SupplierEditorKind SupplierInvoicesEditorScreen::kind(const SupplierOrder& document)
{
    SupplierEditorKind kind;
    kind.newTitle = QStringLiteral("Receive New Stock");
    kind.doneTitle = QStringLiteral("Stock Received");
    kind.doneFallback = QStringLiteral("Stock Recieved");
    kind.productsHeadingDraft = QStringLiteral("Add Products Received");
    kind.productsHeadingDone = QStringLiteral("Products Received");
    kind.discardTitle = QStringLiteral("Discard Stock Received?");
    kind.discardText = QStringLiteral("Are you sure you want to discard Stock Received? This action cannot be undone.");
    kind.draftByStatus = true;
    // An incoming transfer keeps the supplier reference it came with.
    kind.supplierPicker = document.type != supplier_document::incomingTransfer;
    kind.receivingLabel = QStringLiteral("Choose a Location *");
    kind.printBarcodes = true;
    kind.draftsGoToBackend = true;
    kind.refreshesStock = true;
    kind.print = printReceipt;
    return kind;
}

// `document` is passed on as a copy, not moved: the order in which arguments are evaluated is not
// fixed, and a move could empty the pointer before kind(*document) reads it.
SupplierInvoicesEditorScreen::SupplierInvoicesEditorScreen(std::shared_ptr<SupplierOrder> document,
    std::function<void()> onMenu, std::function<void()> onClose, QWidget* parent)
    : SupplierDocumentEditor(kind(*document), document, std::move(onMenu), std::move(onClose), parent)
{
    setObjectName(QStringLiteral("supplierInvoicesEditor"));
}

// Only the sending side is chosen, so writeHeader() sets no receiving site. Like an order it has
// the delivery section and is a draft until it has a creation date.
SupplierEditorKind SupplierReturnEditorScreen::kind()
{
    SupplierEditorKind kind;
    kind.newTitle = QStringLiteral("New Stock Return");
    kind.doneTitle = QStringLiteral("Stock Return");
    kind.doneFallback = QStringLiteral("Stock Return (Stock Return)");
    kind.productsHeadingDraft = QStringLiteral("Add Products to Return");
    kind.productsHeadingDone = QStringLiteral("Products Returned");
    kind.discardTitle = QStringLiteral("Discard Stock Return?");
    kind.discardText
        = QStringLiteral("Are you sure you want to discard this Stock Return? This action cannot be undone.");
    kind.sendingLabel = QStringLiteral("Return From *");
    kind.delivery = true;
    // The stock leaves this site: the till shows what is left at once, as after a receipt.
    kind.refreshesStock = true;
    kind.print = printReturn;
    return kind;
}

SupplierReturnEditorScreen::SupplierReturnEditorScreen(std::shared_ptr<SupplierOrder> document,
    std::function<void()> onMenu, std::function<void()> onClose, QWidget* parent)
    : SupplierDocumentEditor(kind(), std::move(document), std::move(onMenu), std::move(onClose), parent)
{
    setObjectName(QStringLiteral("supplierReturnEditor"));
}

// transferHeader changes three things: the sending site starts as the signed-in one, equal sites
// are refused, and the header is written by updateStockTransfer(). Both site pickers stand above
// the dates.
SupplierEditorKind StockTransferEditorScreen::kind()
{
    SupplierEditorKind kind;
    kind.newTitle = QStringLiteral("New Stock Transfer");
    kind.doneTitle = QStringLiteral("Stock Transfer");
    kind.doneFallback = QStringLiteral("Stock Transfer (Stock Transfer)");
    kind.productsHeadingDraft = QStringLiteral("Add Products to Transfer");
    kind.productsHeadingDone = QStringLiteral("Products Transferred");
    kind.discardTitle = QStringLiteral("Discard Stock Transfer?");
    kind.discardText
        = QStringLiteral("Are you sure you want to discard this Stock Transfer? This action cannot be undone.");
    kind.supplierPicker = false;
    kind.sendingLabel = QStringLiteral("Transferring From *");
    kind.receivingLabel = QStringLiteral("Transferring To *");
    kind.sitesFirst = true;
    kind.transferHeader = true;
    kind.refreshesStock = true;
    kind.print = printTransfer;
    return kind;
}

// The kind is built from constants and does not read the document, so the document can be moved
// here, unlike in the receipt's constructor.
StockTransferEditorScreen::StockTransferEditorScreen(std::shared_ptr<SupplierOrder> document,
    std::function<void()> onMenu, std::function<void()> onClose, QWidget* parent)
    : SupplierDocumentEditor(kind(), std::move(document), std::move(onMenu), std::move(onClose), parent)
{
    setObjectName(QStringLiteral("stockTransferEditor"));
}
