/*
 * Lists the brands and edits one of them. brandsKind() gives the shared list frame its texts,
 * records, cells and refresh steps, and both a tapped row and "Create Brand" end in the onOpen
 * callback with a Brand. BrandEditorScreen edits the Brand it is given in place, with no draft
 * copy. An empty guid marks a brand as new, and that one test drives the title, the buttons, the
 * discard on leaving and the choice between insert and update. Saving and deleting are coroutines
 * that can outlast the screen, so they work on their own pointer to the brand and check a QPointer
 * before they touch the screen.
 */
#include "screens/inventory/brands_screens.h"

#include "backend/detached_task.h"
#include "blocs/brand_bloc.h"
#include "blocs/catalogue_write.h"
#include "blocs/current_records.h"
#include "blocs/permission_checks.h"
#include "blocs/service_registry.h"
#include "components/catalogue_form_widgets.h"
#include "components/customer_confirm_dialog.h"
#include "components/v_screen_context.h"
#include "components/v_switch.h"
#include "components/v_textfield.h"
#include "models/brand.h"
#include "models/company.h"
#include "sync/clean_up_utility.h"
#include "sync/retrieval_utility.h"

#include <QPointer>
#include <QVBoxLayout>
#include <algorithm>

namespace {

namespace CF = CatalogueForm;

CatalogueListKind brandsKind()
{
    CatalogueListKind kind;
    kind.title = QStringLiteral("Brands");
    kind.loadingText = QStringLiteral("Loading New Brands...");
    kind.searchHint = QStringLiteral("Search Brands...");
    kind.emptyTitle = QStringLiteral("No Brands Yet");
    kind.emptyText = QStringLiteral("Create your first Brand, or reload the Till to get the latest data.");
    kind.emptyIcon = VIcon::tag;
    kind.createLabel = QStringLiteral("Create Brand");
    kind.createPermission = QStringLiteral("Allow Add Brands");
    // A null query lists every brand that is not deleted; any other text has to pass nameMatches.
    // A deleted brand stays in the box with a valid deletedAt, so this filter is what hides it.
    kind.records = [](const QString& query) {
        std::vector<std::shared_ptr<Record>> out;
        for (const auto& brand : service<BrandBloc>().brandBox()->valuesAs<Brand>()) {
            if (!brand->deletedAt.isValid() && (query.isNull() || CF::nameMatches(brand->name, query)))
                out.push_back(brand);
        }
        // The sort is stable, so brands whose names compare equal keep the order the box gave them
        // and do not swap places between redraws.
        std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) {
            return CF::nameLess(std::static_pointer_cast<Brand>(a)->name, std::static_pointer_cast<Brand>(b)->name);
        });
        return out;
    };
    kind.columns = [](int) {
        return QList<VTable::Column> {{QStringLiteral("Brand Name"), 3}, {QStringLiteral("Status"), 1}};
    };
    // The unchecked cast holds because the records function above puts nothing but Brand objects
    // in the list. A brand without a live value compares unequal to "1" and gets the pill for
    // false.
    kind.cell = [](const std::shared_ptr<Record>& record, int column, int, QWidget* parent) -> QWidget* {
        const auto brand = std::static_pointer_cast<Brand>(record);
        if (column == 0)
            return CF::nameCell(brand->name.value_or(QString()), false, parent, 3);
        return CF::statusPill(brand->live == QStringLiteral("1"), parent);
    };
    kind.mayOpen = [] { return checkPermission(nullptr, QStringLiteral("Allow Edit or Delete Brands")); };
    // The context and the utility are locals of the coroutine, so they stay alive until the
    // awaited call has finished. The lambda captures nothing, so the coroutine does not depend on
    // the lambda object's lifetime.
    kind.cleanUp = [](QWidget* screen) -> QCoro::Task<void> {
        auto context = VScreenContext::of(screen);
        CleanUpUtility cleanUp;
        co_await cleanUp.clean(QStringLiteral("cleanBrands"), *context);
    };
    kind.download = [](QWidget* screen) -> QCoro::Task<void> {
        auto context = VScreenContext::of(screen);
        RetrievalUtility retrieval;
        co_await retrieval.fetchData(QStringLiteral("brand"), *context);
    };
    return kind;
}

} // namespace

// The create lambda captures this while the base class is still being built, so it must only run
// later, from the create action. The object name is set in the body to replace the one the base
// constructor gave.
BrandsManageScreen::BrandsManageScreen(OnOpen onOpen, std::function<void()> onSideMenu, QWidget* parent)
    : CatalogueListScreen(
        brandsKind(),
        [onOpen](std::shared_ptr<Record> record) {
            if (onOpen)
                onOpen(std::static_pointer_cast<Brand>(record));
        },
        [this, onOpen] { runDetached(createBrand(onOpen), QStringLiteral("Create brand")); }, std::move(onSideMenu),
        parent)
{
    setObjectName(QStringLiteral("brandsManageScreen"));
    connect(&service<BrandBloc>(), &Bloc::changed, this, &CatalogueListScreen::redraw);
}

// onOpen is taken by value so that it lives in the coroutine while the brand is being made. If the
// screen is destroyed in the meantime, self is null and the editor is not opened.
QCoro::Task<void> BrandsManageScreen::createBrand(OnOpen onOpen)
{
    QPointer<BrandsManageScreen> self(this);
    const auto brand = co_await service<BrandBloc>().createAndRetrieveBrand();
    if (self && onOpen)
        onOpen(brand);
}

BrandEditorScreen::BrandEditorScreen(
    std::shared_ptr<Brand> brand, std::function<void()> onSideMenu, std::function<void()> onClose, QWidget* parent)
    : VEditorScreen({}, std::move(onSideMenu), std::move(onClose), parent)
    , m_brand(brand ? std::move(brand) : std::make_shared<Brand>())
{
    setObjectName(QStringLiteral("brandEditorScreen"));
    setRecord(m_brand);
    editorSpec().ask = confirmDialogAsk();
    // A brand that was never added is dropped on the way out.
    editorSpec().discard = [brand = m_brand]() -> QCoro::Task<void> {
        if (isEmptyText(brand->guid))
            co_await service<BrandBloc>().discardBrand(brand);
    };
    auto* body = new QWidget;
    auto* bodyLayout = new QVBoxLayout(body);
    bodyLayout->setContentsMargins(0, 0, 0, 0);
    CF::Card* general = CF::section(QStringLiteral("General"), body);
    auto* generalLayout = static_cast<QVBoxLayout*>(general->layout());
    m_name = new VTextField({.hintText = QStringLiteral("Enter...")});
    m_name->setObjectName(QStringLiteral("nameField"));
    generalLayout->addWidget(CF::labelled(QStringLiteral("Name *"), m_name, general));
    // A brand with no live value starts switched on, the same as one that holds "1".
    m_status = new CF::StatusRow(
        m_brand->live.value_or(QStringLiteral("1")) == QStringLiteral("1"), [this](bool) { handleInputChange(); },
        general);
    generalLayout->addWidget(m_status);
    bodyLayout->addWidget(general);
    bodyLayout->addStretch();
    content()->addWidget(CF::scrollBody(body, this), 1);

    // The text is set before the signal is connected. The other way round, opening a brand would
    // count as an edit, clear its sync flags and save it.
    m_name->setText(m_brand->name.value_or(QString()));
    connect(m_name, &QLineEdit::textChanged, this, &BrandEditorScreen::handleInputChange);
    setStateSource([this] {
        return VEditorHeader::State {.title = isNew() ? QStringLiteral("Add Brand") : QStringLiteral("Update Brand"),
            .isNew = isNew(),
            .deleteOffered = !isNew(),
            .compactDeleteOffered = !isNew()};
    });
}

bool BrandEditorScreen::isNew() const
{
    return isEmptyText(m_brand->guid);
}

// Runs on each change of the name or the status and copies both into the brand, whichever one
// changed. Clearing the two flags marks the brand as differing from what was last uploaded and
// synced. A failed local save is logged, and the edit stays in memory.
void BrandEditorScreen::handleInputChange()
{
    m_brand->name = m_name->text();
    m_brand->live = m_status->toggle()->value() ? QStringLiteral("1") : QStringLiteral("0");
    m_brand->isUploaded = false;
    m_brand->isSynced = false;
    // A new brand is in no box until "Add".
    if (m_brand->box()) {
        try {
            m_brand->save();
        } catch (const std::exception& error) {
            logBlocError(QStringLiteral("Error updating brand: "), error);
        }
    }
}

void BrandEditorScreen::save()
{
    // A second press while a save is running is ignored, so the same brand is not written twice at
    // once.
    if (isSaving())
        return;
    if (m_name->text().isEmpty()) {
        showValidationError();
        return;
    }
    startSave([this] { return upsertBrand(); }, QStringLiteral("Save brand"));
}

// Reads m_brand once, before the first suspension, and uses only locals from there on. The result
// is saved when both writes return, kept when one throws, and abandoned when the screen has gone,
// whatever the writes did.
QCoro::Task<VEditorScreen::SaveOutcome> BrandEditorScreen::upsertBrand()
{
    QPointer<BrandEditorScreen> self(this);
    BrandBloc& brands = service<BrandBloc>();
    const auto brand = m_brand;
    try {
        // The guid is tested before it is filled, and filled before the writes, so both calls
        // carry the same one. If the first call throws, the second is not made.
        if (isEmptyText(brand->guid)) {
            brand->guid = newGuid();
            brand->cguid = guidOr0000(currentCompany()->guid);
            brand->createdAt = QDateTime();
            brand->updatedAt = QDateTime::currentDateTime();
            co_await brands.updateBrand(brand);
            co_await brands.insertBrandConveyan(brand);
        } else {
            co_await brands.updateBrand(brand);
            co_await brands.updateBrandConveyan(brand);
        }
    } catch (const std::exception& error) {
        logBlocError(QStringLiteral("Error saving brand to cloud: "), error);
        co_return self ? SaveOutcome::kept : SaveOutcome::abandoned;
    }
    co_return self ? SaveOutcome::saved : SaveOutcome::abandoned;
}

void BrandEditorScreen::requestDelete()
{
    if (isNew())
        return;
    const QString name = m_brand->name.value_or(QString());
    // A brand named Sample gives the title: Delete "Sample"? An empty name would leave bare
    // quotes, so it gets the general wording.
    const QString title = name.isEmpty() ? QStringLiteral("Delete brand?") : QStringLiteral("Delete \"%1\"?").arg(name);
    confirm(title, QStringLiteral("Are you sure you want to delete this brand? This action cannot be undone."),
        [this] { runDetached(deleteBrand(), QStringLiteral("Delete brand")); });
}

// Deletes by marking: the valid deletedAt takes the brand out of the list and live becomes "0",
// while the record itself is kept. The mark is saved locally before the backend call, so it does
// not depend on that call succeeding.
QCoro::Task<void> BrandEditorScreen::deleteBrand()
{
    QPointer<BrandEditorScreen> self(this);
    const auto brand = m_brand;
    try {
        brand->deletedAt = QDateTime::currentDateTime();
        brand->live = QStringLiteral("0");
        if (brand->box())
            brand->save();
        co_await service<BrandBloc>().deleteBrandConveyan(brand);
    } catch (const std::exception& error) {
        logBlocError(QStringLiteral("Error deleting in cloud: "), error);
    }
    if (self)
        close();
}
