/*
 * Lists the catalogue's attributes and edits one of them together with its options. The list is a
 * CatalogueListScreen configured by attributesKind(), and opening or creating a record hands it to
 * the caller's callback. The editor writes name changes straight into the shared record and passes
 * option changes to the blocs, whose change signals rebuild the rows and refresh the header.
 * Saving then sends unsynced options first and the attribute last. The longer flows are coroutines
 * that can outlast their screen, so they keep their own record pointer and test the screen, and in
 * places the services, after a wait.
 */
#include "screens/inventory/attributes_screens.h"

#include "backend/detached_task.h"
#include "blocs/attribute_bloc.h"
#include "blocs/attribute_line_bloc.h"
#include "blocs/owner_guard.h"
#include "blocs/permission_checks.h"
#include "blocs/product_bloc.h"
#include "blocs/product_variant_attribute_join_bloc.h"
#include "blocs/service_registry.h"
#include "components/catalogue_form_widgets.h"
#include "components/customer_confirm_dialog.h"
#include "components/customer_style.h"
#include "components/v_avatar.h"
#include "components/v_button_icon.h"
#include "components/v_button_secondary.h"
#include "components/v_screen_context.h"
#include "components/v_select_on_tap.h"
#include "components/v_textfield.h"
#include "components/v_toast_error.h"
#include "flows/display_helpers.h"
#include "models/attribute.h"
#include "models/attribute_line.h"
#include "models/product.h"
#include "models/product_variant_attribute.h"
#include "rules/initials.h"
#include "screens/inventory/catalogue_screen_constants.h"
#include "sync/clean_up_utility.h"
#include "sync/retrieval_utility.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QPointer>
#include <QVBoxLayout>
#include <algorithm>

namespace {

namespace CF = CatalogueForm;
// One permission covers both the list's create button and each change made in the editor.
const QString kCataloguePermission = QStringLiteral("Allow Products");

// Returns a fresh vector, so a caller can loop over it across waits while the box changes. An
// option counts as active only if it has no deletion date and its live field is "1".
std::vector<std::shared_ptr<AttributeLine>> activeOptionsOf(const Attribute& attribute)
{
    std::vector<std::shared_ptr<AttributeLine>> out;
    for (const auto& line : service<AttributeLineBloc>().linesOf(attribute)) {
        if (!line->deletedAt.isValid() && line->live == QStringLiteral("1"))
            out.push_back(line);
    }
    return out;
}

// A nameless option still takes a place as an empty string, so Red, none, Blue joined with ", "
// reads "Red, , Blue".
QStringList optionNames(const Attribute& attribute)
{
    QStringList names;
    for (const auto& line : activeOptionsOf(attribute))
        names << line->name.value_or(QString());
    return names;
}

// Describes the list to CatalogueListScreen through callbacks. They look up the blocs at each call
// and hold no records, so each reading sees the box as it is then.
CatalogueListKind attributesKind()
{
    CatalogueListKind kind;
    kind.title = QStringLiteral("Attributes");
    kind.loadingText = QStringLiteral("Loading New Attributes...");
    kind.searchHint = QStringLiteral("Search Attributes...");
    kind.emptyTitle = QStringLiteral("No Attributes Yet");
    kind.emptyText = QStringLiteral("Create your first Attribute, or reload the Till to get the latest data.");
    kind.emptyIcon = VIcon::settings;
    kind.createLabel = QStringLiteral("Create Attribute");
    kind.createPermission = kCataloguePermission;
    kind.records = [](const QString& query) {
        std::vector<std::shared_ptr<Record>> out;
        // A null query lists every attribute that isn't deleted. An empty but non-null one still
        // goes through nameMatches.
        for (const auto& attribute : service<AttributeBloc>().attributeBox()->valuesAs<Attribute>()) {
            if (!attribute->deletedAt.isValid() && (query.isNull() || CF::nameMatches(attribute->name, query)))
                out.push_back(attribute);
        }
        // The casts hold because only Attribute records were added above. Attributes whose names
        // compare equal keep the order of the box.
        std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) {
            return CF::nameLess(
                std::static_pointer_cast<Attribute>(a)->name, std::static_pointer_cast<Attribute>(b)->name);
        });
        return out;
    };
    kind.columns = [](int width) {
        QList<VTable::Column> columns {{QStringLiteral("Attribute Name"), 2}};
        // The options column exists only from this width up. Below it the name cell has to carry
        // the options too, so this test and the one in the cell callback must use the same limit.
        if (width >= CatalogueScreens::attributeTableNarrowBelow)
            columns.append({QStringLiteral("Options"), 3});
        return columns;
    };
    // Column 1 is the options column of the wide table. Column 0 shows the name alone when wide,
    // and the name with the options beneath it when narrow, so the options are never lost with
    // their column.
    kind.cell = [](const std::shared_ptr<Record>& record, int column, int width, QWidget* parent) -> QWidget* {
        const auto attribute = std::static_pointer_cast<Attribute>(record);
        const QStringList options = optionNames(*attribute);
        if (column == 1)
            return CF::textCell(options.join(QStringLiteral("  /  ")), parent, 0.85, 2);
        if (width >= CatalogueScreens::attributeTableNarrowBelow)
            return CF::nameCell(attribute->name.value_or(QString()), true, parent);
        auto* holder = new QWidget(parent);
        auto* layout = new QVBoxLayout(holder);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(2);
        layout->addWidget(CF::nameCell(attribute->name.value_or(QString()), true, holder));
        layout->addWidget(CF::textCell(options.join(QStringLiteral(", ")), holder, 0.6, 2));
        return holder;
    };
    kind.mayOpen = [] { return mayChangeAttributes(); };
    // This coroutine lambda captures nothing, so it doesn't depend on the closure staying alive.
    // The context is a local of the coroutine and lasts through both waits.
    kind.cleanUp = [](QWidget* screen) -> QCoro::Task<void> {
        auto context = VScreenContext::of(screen);
        CleanUpUtility cleanUp;
        co_await cleanUp.clean(QStringLiteral("cleanAttributes"), *context);
        co_await cleanUp.clean(QStringLiteral("cleanAttributeLines"), *context);
    };
    // The two downloads run one after the other, attributes before their options.
    kind.download = [](QWidget* screen) -> QCoro::Task<void> {
        auto context = VScreenContext::of(screen);
        RetrievalUtility retrieval;
        co_await retrieval.fetchData(QStringLiteral("attribute"), *context);
        co_await retrieval.fetchData(QStringLiteral("attributeLine"), *context);
    };
    return kind;
}

// A null name gives no initials and a single letter is only raised, "a" to "A"; getInitials is
// called only with two characters or more.
QString avatarInitials(const std::optional<QString>& name)
{
    if (!name)
        return QString();
    return name->size() < 2 ? name->toUpper() : getInitials(name);
}

} // namespace

bool mayChangeAttributes()
{
    return checkPermission(nullptr, kCataloguePermission);
}

// The create callback captures this while the base class is still being constructed, so it may
// only be called once this constructor has ended.
AttributesManageScreen::AttributesManageScreen(OnOpen onOpen, std::function<void()> onSideMenu, QWidget* parent)
    : CatalogueListScreen(
        attributesKind(),
        [onOpen](std::shared_ptr<Record> record) {
            if (onOpen)
                onOpen(std::static_pointer_cast<Attribute>(record));
        },
        [this, onOpen] { runDetached(createAttribute(onOpen), QStringLiteral("Create attribute")); },
        std::move(onSideMenu), parent)
{
    setObjectName(QStringLiteral("attributesManageScreen"));
}

// Permission is tested before anything is stored. If the screen closes during the wait, the new
// attribute stays stored and is merely not opened.
QCoro::Task<void> AttributesManageScreen::createAttribute(OnOpen onOpen)
{
    QPointer<AttributesManageScreen> self(this);
    if (!mayChangeAttributes())
        co_return;
    const auto attribute = co_await service<AttributeBloc>().createAttribute();
    if (self && onOpen)
        onOpen(attribute);
}

// Builds the fixed layout first, then connects the signals and fills the two row layouts. That
// order matters: both rebuild methods use the layouts and the card made here.
AttributesMainEditorScreen::AttributesMainEditorScreen(std::shared_ptr<Attribute> attribute,
    std::function<void()> onSideMenu, std::function<void()> onClose, QWidget* parent)
    : VEditorScreen({}, std::move(onSideMenu), std::move(onClose), parent)
    , m_attribute(std::move(attribute))
{
    setObjectName(QStringLiteral("attributesMainEditorScreen"));
    setRecord(m_attribute);
    editorSpec().ask = confirmDialogAsk();
    // An attribute that was never saved goes with its options on the way out (the compact
    // menu's "Cancel" only closes, whatever the attribute).
    editorSpec().discard = [attribute = m_attribute]() -> QCoro::Task<void> {
        if (attribute->createdAt.isValid())
            co_return;
        AttributeLineBloc& lines = service<AttributeLineBloc>();
        // Goes through linesOf rather than the active options, so options the editor doesn't show
        // are removed as well. The attribute itself goes last.
        for (const auto& option : lines.linesOf(*attribute))
            co_await lines.removeAttributeLine(option);
        co_await service<AttributeBloc>().removeAttribute(attribute);
    };

    auto* body = new QWidget;
    auto* bodyLayout = new QVBoxLayout(body);
    bodyLayout->setContentsMargins(0, 0, 0, 0);
    bodyLayout->setSpacing(16);
    auto* card = new CF::Card(body);
    auto* cardLayout = new QVBoxLayout(card);
    cardLayout->setContentsMargins(20, 18, 20, 20);
    cardLayout->setSpacing(8);
    cardLayout->addWidget(CustomerStyle::label(QStringLiteral("Attribute Name"), 16, 600, card));
    cardLayout->addWidget(CustomerStyle::label(QStringLiteral("Example: Color"), 13, 400, card, 0.6));
    m_name = new VTextField({.hintText = QStringLiteral("Name...")}, card);
    m_name->setObjectName(QStringLiteral("nameField"));
    cardLayout->addWidget(m_name);
    auto* rule = new QFrame(card);
    rule->setFrameShape(QFrame::HLine);
    rule->setStyleSheet(QStringLiteral("color: %1;").arg(VPalette::roles().tertiary.name()));
    cardLayout->addSpacing(8);
    cardLayout->addWidget(rule);
    cardLayout->addSpacing(8);
    cardLayout->addWidget(CustomerStyle::label(QStringLiteral("Attribute Options"), 16, 600, card));
    cardLayout->addWidget(CustomerStyle::label(QStringLiteral("Example: Red, Blue, Green"), 13, 400, card, 0.6));
    m_optionRows = new QVBoxLayout;
    m_optionRows->setSpacing(5);
    cardLayout->addLayout(m_optionRows);
    VSecondaryButtonOptions plus;
    plus.icon = VIcon::plus;
    auto* add = new VSecondaryButton([this] { addOption(); }, QStringLiteral("Add Attribute Option"), plus, card);
    add->setObjectName(QStringLiteral("addOptionButton"));
    cardLayout->addWidget(add, 0, Qt::AlignLeft);
    bodyLayout->addWidget(card);

    m_variantsCard = new CF::Card(body);
    m_variantRows = new QVBoxLayout(m_variantsCard);
    m_variantRows->setContentsMargins(20, 18, 20, 20);
    m_variantRows->setSpacing(8);
    bodyLayout->addWidget(m_variantsCard);
    bodyLayout->addStretch();
    content()->addWidget(CF::scrollBody(body, this), 1);

    // The text is set before the signal is connected; otherwise opening the editor would already
    // mark the attribute as changed.
    m_name->setText(m_attribute->name.value_or(QString()));
    // Each keystroke changes the shared record and clears both flags, so it no longer counts as
    // synced or uploaded. This is a local write; the cloud is reached only through save().
    connect(m_name, &QLineEdit::textChanged, this, [this](const QString& text) {
        m_attribute->name = text;
        m_attribute->isSynced = false;
        m_attribute->isUploaded = false;
        try {
            // An attribute that is in no box keeps the new name in memory only. A failing save is
            // logged here so that the exception doesn't escape through Qt's signal delivery.
            if (m_attribute->box())
                m_attribute->save();
        } catch (const std::exception& error) {
            logBlocError(QStringLiteral("Error updating attribute: "), error);
        }
    });
    // Products and joins are watched too, because the variant card shows their data. With this as
    // the context object, Qt drops the connections when the editor is destroyed.
    for (Bloc* bloc : std::initializer_list<Bloc*> {&service<AttributeBloc>(), &service<AttributeLineBloc>(),
             &service<ProductVariantAttributeJoinBloc>(), &service<ProductBloc>()}) {
        connect(bloc, &Bloc::changed, this, [this] {
            rebuildOptions();
            rebuildVariants();
            refreshHeader();
        });
    }
    rebuildOptions();
    rebuildVariants();
    // The state is worked out at each call, so the title turns from "Add Attribute" to "Update
    // Attribute" once the record has a creation date.
    setStateSource([this] {
        const bool isNew = !m_attribute->createdAt.isValid();
        return VEditorHeader::State {
            .title = isNew ? QStringLiteral("Add Attribute") : QStringLiteral("Update Attribute"),
            .isNew = isNew,
            .deleteOffered = !isNew,
            .compactDeleteOffered = true};
    });
}

std::vector<std::shared_ptr<AttributeLine>> AttributesMainEditorScreen::activeOptions() const
{
    return activeOptionsOf(*m_attribute);
}

// Brings the rows in line with the active options. Rows are thrown away and made again, while each
// text field is kept in m_optionFields by the option's guid and moved into its new row, with its
// text and cursor.
void AttributesMainEditorScreen::rebuildOptions()
{
    // A rename changes no row: the rows stay, and so does the focus in the field being typed in.
    QStringList guids;
    for (const auto& option : activeOptions())
        guids.append(option->guid.value_or(QString()));
    // With a and b shown, renaming b gives the same guids and stops here; adding c gives a, b, c
    // and rebuilds. A change of order rebuilds too, because the lists are compared in sequence.
    if (m_optionRows->count() > 0 && guids == m_shownOptionGuids)
        return;
    m_shownOptionGuids = guids;
    // takeAt hands over the layout item, which must be deleted here; the widget inside it is
    // separate and needs its own deletion.
    while (QLayoutItem* item = m_optionRows->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            // The option fields live as long as the editor; only their rows go.
            for (QLineEdit* field : widget->findChildren<QLineEdit*>())
                field->setParent(this);
            // Deletion waits for the event loop, so a rebuild set off within a bin button's click
            // doesn't destroy that button under its own handler. The fields must have left the row
            // by then, or they would go with it.
            widget->deleteLater();
        }
        delete item;
    }
    for (const auto& option : activeOptions()) {
        const QString guid = option->guid.value_or(QString());
        // Null for an option seen for the first time. A field found here keeps its own text; the
        // name isn't read from the record again.
        QLineEdit* field = m_optionFields.value(guid);
        if (!field) {
            field = new VTextField({.hintText = QStringLiteral("Name...")}, this);
            field->setObjectName(QStringLiteral("option_") + guid);
            field->setText(option->name.value_or(QString()));
            // A new option shows its default name: a tap and typing replace it.
            vSelectAllOnTap(field);
            // Connected after the first setText, so filling the field starts no rename. The
            // handler shares ownership of the option, which thus lives at least as long as its
            // field.
            connect(field, &QLineEdit::textChanged, this, [option](const QString& text) {
                runDetached(service<AttributeLineBloc>().updateAttributeLine(option, text),
                    QStringLiteral("Rename attribute option"));
            });
            m_optionFields.insert(guid, field);
        }
        auto* row = new QWidget;
        auto* rowLayout = new QHBoxLayout(row);
        rowLayout->setContentsMargins(0, 0, 0, 0);
        field->setParent(row);
        // Qt hides a widget when its parent changes, so a field moved into a new row has to be
        // shown again.
        field->show();
        rowLayout->addWidget(field, 1);
        auto* bin = new VButtonIcon(
            VIcon::trash, [this, option] { removeOption(option); },
            VButtonIconOptions::plain(CustomerStyle::dangerRed(), 20), row);
        bin->setObjectName(QStringLiteral("removeOption_") + guid);
        rowLayout->addWidget(bin);
        m_optionRows->addWidget(row);
    }
}

// Clears the card and fills it anew at each call, with no test for changes, as nothing in it is
// typed into. Each join of this attribute yields one entry: a product row, or a line saying that
// none was found.
void AttributesMainEditorScreen::rebuildVariants()
{
    while (QLayoutItem* item = m_variantRows->takeAt(0)) {
        if (QWidget* widget = item->widget())
            widget->deleteLater();
        delete item;
    }
    std::vector<std::shared_ptr<ProductVariantAttributeJoin>> joins;
    for (const auto& join : service<ProductVariantAttributeJoinBloc>()
                                .productVariantAttributeJoinBox()
                                ->valuesAs<ProductVariantAttributeJoin>()) {
        // The first test is needed because two empty optionals compare equal: without it, a join
        // with no attribute would match an attribute with no guid.
        if (join->attributeGuid && join->attributeGuid == m_attribute->guid)
            joins.push_back(join);
    }
    // The whole card disappears when no variant uses the attribute. The old rows are already gone
    // by then, so returning early leaves nothing stale.
    m_variantsCard->setVisible(!joins.empty());
    if (joins.empty())
        return;
    m_variantRows->addWidget(
        CustomerStyle::label(QStringLiteral("Associated Variant Products"), 16, 600, m_variantsCard));
    // Read once for all the joins, as the loop below searches the list again for each of them.
    const auto products = service<ProductBloc>().productBox()->valuesAs<Product>();
    bool first = true;
    for (const auto& join : joins) {
        // Lines go between entries only: three joins get two. An entry without a product counts as
        // well, because the flag is cleared before the search.
        if (!first) {
            auto* rule = new QFrame;
            rule->setFrameShape(QFrame::HLine);
            rule->setStyleSheet(QStringLiteral("color: %1;").arg(VPalette::roles().tertiary.name()));
            m_variantRows->addWidget(rule);
        }
        first = false;
        std::shared_ptr<Product> product;
        for (const auto& candidate : products) {
            // A deleted or inactive product is passed over, so its join ends up with the "No
            // variant products found" line even though the guid matches.
            if (candidate->guid == join->variantProductGuid && !candidate->deletedAt.isValid()
                && candidate->live == QStringLiteral("1")) {
                product = candidate;
                break;
            }
        }
        if (!product) {
            m_variantRows->addWidget(
                CustomerStyle::label(QStringLiteral("No variant products found"), 14, 400, m_variantsCard, 0.7));
            continue;
        }
        auto* row = new QWidget;
        auto* rowLayout = new QHBoxLayout(row);
        rowLayout->setContentsMargins(0, 4, 0, 4);
        rowLayout->setSpacing(12);
        auto* avatar = new VAvatar(avatarInitials(product->name),
            QColor::fromRgba(categoryRgbOfProduct(this, *product)), QSize(40, 40), VAvatar::Shape::roundedBox, row);
        // The avatar is made with initials and a category colour first; a picture is loaded only
        // when there is a path that isn't empty.
        if (product->imagePath && !product->imagePath->isEmpty())
            avatar->loadPicture(product->imagePath);
        rowLayout->addWidget(avatar);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        // Only type 4 takes its name from getVariantProductName. For other types the fallback
        // replaces a null name, while an empty one is shown as it is.
        const QString name = product->type == 4 ? getVariantProductName(this, *product)
                                                : product->name.value_or(QStringLiteral("Unknown Product"));
        auto* nameLabel = CustomerStyle::label(name, 14, 700, row);
        nameLabel->setWordWrap(true);
        texts->addWidget(nameLabel);
        texts->addWidget(CustomerStyle::label(
            QStringLiteral("SKU: ") + product->sku.value_or(QStringLiteral("Unknown SKU")), 12, 400, row, 0.6));
        rowLayout->addLayout(texts, 1);
        m_variantRows->addWidget(row);
    }
}

// True means refused, and the toast has already been shown, so callers simply return. It stands
// before each add, remove, save and delete.
bool AttributesMainEditorScreen::refuseWithoutPermission()
{
    if (mayChangeAttributes())
        return false;
    VToastError::showToast(this, QStringLiteral("You currently do not have permission to change attributes."),
        QStringLiteral("Permission Denied"), {.type = VToastType::error});
    return true;
}

void AttributesMainEditorScreen::addOption()
{
    if (refuseWithoutPermission())
        return;
    // The attribute goes in as a parameter, which is copied into the coroutine. A capture would
    // belong to the temporary lambda and be gone after the first wait. The new row comes from the
    // bloc's change signal, not from here.
    runDetached(
        [](std::shared_ptr<Attribute> attribute) -> QCoro::Task<void> {
            co_await service<AttributeLineBloc>().createAttributeLine(attribute);
        }(m_attribute),
        QStringLiteral("Add attribute option"));
}

void AttributesMainEditorScreen::removeOption(std::shared_ptr<AttributeLine> option)
{
    if (refuseWithoutPermission())
        return;
    runDetached(removeOptionNow(std::move(option)), QStringLiteral("Remove attribute option"));
}

// Uses only its parameter and no member, so the removal can finish after the editor is gone.
QCoro::Task<void> AttributesMainEditorScreen::removeOptionNow(std::shared_ptr<AttributeLine> option)
{
    co_await service<AttributeLineBloc>().removeAttributeLine(std::move(option));
}

// The running save is tested first, so a second press neither shows an error nor starts another
// upload. The name comes before the permission, so an empty one is reported first.
void AttributesMainEditorScreen::save()
{
    if (isSaving())
        return;
    if (m_name->text().isEmpty()) {
        showValidationError();
        return;
    }
    if (refuseWithoutPermission())
        return;
    startSave([this] { return upsertAttribute(); }, QStringLiteral("Save attribute"));
}

// Sends the options one at a time, then the attribute. It returns saved or kept while the editor
// exists, and abandoned once the editor or the services are gone, so the caller doesn't act on a
// closed screen.
QCoro::Task<VEditorScreen::SaveOutcome> AttributesMainEditorScreen::upsertAttribute()
{
    QPointer<AttributesMainEditorScreen> self(this);
    // The till may close between two options' requests: the service is looked up after each.
    const OwnerGuard services = OwnerGuard::ofServices();
    // Own pointer to the record, because the member goes with the editor while this coroutine may
    // still be waiting.
    const auto attribute = m_attribute;
    try {
        for (const auto& option : activeOptionsOf(*attribute)) {
            // Of three options with one already synced, two are sent. An option without a creation
            // date is inserted, the others are updated.
            if (option->isSynced)
                continue;
            if (!option->createdAt.isValid())
                co_await service<ProductBloc>().insertAttributeLinesConveyan(option);
            else
                co_await service<ProductBloc>().updateAttributeLinesConveyan(option);
            // The next pass, or the attribute's request after the loop, looks up a service again,
            // which needs the services to be still there.
            if (!services)
                co_return SaveOutcome::abandoned;
        }
        // Either a creation date or the synced flag is enough for an update. The name field clears
        // the flag on typing, so for an edited attribute the date decides.
        if (attribute->createdAt.isValid() || attribute->isSynced)
            co_await service<ProductBloc>().updateAttributeConveyan(attribute);
        else
            co_await service<ProductBloc>().insertAttributeConveyan(attribute);
    } catch (const std::exception& error) {
        // An exception from any request lands here and skips those that follow, so one failing
        // option also holds back the attribute. Requests that already went through aren't undone.
        logBlocError(QStringLiteral("Error saving attribute to cloud: "), error);
        co_return self ? SaveOutcome::kept : SaveOutcome::abandoned;
    }
    co_return self ? SaveOutcome::saved : SaveOutcome::abandoned;
}

// Does nothing while the editor is busy, so the menu can't close it in the middle of its work.
void AttributesMainEditorScreen::leaveFromMenu()
{
    if (!isBusy())
        close();
}

void AttributesMainEditorScreen::requestDelete()
{
    if (refuseWithoutPermission())
        return;
    const QString name = m_attribute->name.value_or(QString());
    // An attribute named Color asks: Delete "Color"? Without a name the quotes would be empty,
    // hence the general wording.
    const QString title
        = name.isEmpty() ? QStringLiteral("Delete attribute?") : QStringLiteral("Delete \"%1\"?").arg(name);
    confirm(title, QStringLiteral("Are you sure you want to delete this attribute? This action cannot be undone."),
        [this] { runDetached(deleteAttribute(), QStringLiteral("Delete attribute")); });
}

// Removes the options before the attribute, including inactive ones the editor doesn't list, and
// skips those already deleted. If the services go in between, the attribute is left in place.
QCoro::Task<void> AttributesMainEditorScreen::deleteAttribute()
{
    QPointer<AttributesMainEditorScreen> self(this);
    const OwnerGuard services = OwnerGuard::ofServices();
    const auto attribute = m_attribute;
    for (const auto& option : service<AttributeLineBloc>().linesOf(*attribute)) {
        if (option->deletedAt.isValid())
            continue;
        co_await service<AttributeLineBloc>().removeAttributeLine(option);
        if (!services)
            co_return;
    }
    co_await service<AttributeBloc>().removeAttribute(attribute);
    // close() belongs to the editor, so it is called only if the editor outlived the waits.
    if (self)
        close();
}
