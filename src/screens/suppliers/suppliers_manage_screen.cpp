/*
 * Sets up the general list frame for suppliers: spec() gives it the texts, paging, search and
 * refresh steps, and the frame calls back into this screen through them. The search index supplies
 * the suppliers, the table model holds the current set and the table draws it; the first read and
 * each search both end in setSuppliers. The refresh has a clean-up, a wait, and downloads of
 * records and images, after which the model refreshes its rows. The header actions depend on the
 * online flag and the user's permissions.
 */
#include "screens/suppliers/suppliers_manage_screen.h"

#include "blocs/community_bloc.h"
#include "blocs/company_bloc.h"
#include "blocs/current_records.h"
#include "blocs/local_config_bloc.h"
#include "blocs/permission_checks.h"
#include "blocs/service_registry.h"
#include "blocs/site_bloc.h"
#include "blocs/supplier_search_index.h"
#include "components/v_list_body.h"
#include "components/v_screen_context.h"
#include "components/v_table_suppliers.h"
#include "flows/suppliers/supplier_table_model.h"
#include "models/community.h"
#include "models/company.h"
#include "screens/suppliers/supplier_screen_constants.h"
#include "sync/clean_up_utility.h"

namespace {

namespace SUS = SupplierScreens;

const QString kSupplierListKind = QStringLiteral("Suppliers");
// Covers both file buttons in actions(), Import as well as Export.
const QString kSupplierListImportPermission = QStringLiteral("Allow Supplier Import and Export");
const QString kSupplierListAddPermission = QStringLiteral("Allow Add Suppliers");
const QString kSupplierListEditPermission = QStringLiteral("Allow Edit or Delete Suppliers");

// One set for the whole process, created at first use and shared by the supplier list screens. It
// stays default-constructed until setFileServices replaces it.
ImpexActions::Files& supplierListFileServices()
{
    static ImpexActions::Files files;
    return files;
}

} // namespace

// Also affects screens that are already open, since the set is read when an import or export
// starts. It stays in force until the next call.
void SuppliersManageScreen::setFileServices(ImpexActions::Files files)
{
    supplierListFileServices() = files;
}

// spec(this) runs before the base class and the members exist, so it may store the pointer but not
// use it. open() comes last because the callbacks of the spec need the index and the model, and
// the table must be in place.
SuppliersManageScreen::SuppliersManageScreen(OnOpen onOpen, std::function<void()> onSideMenu, QWidget* parent)
    : VListScreen(spec(this), std::move(onSideMenu), parent)
    , m_onOpen(std::move(onOpen))
    , m_index(new SupplierSearchIndex(service<CommunityBloc>().communityBox(), this))
    , m_model(new SupplierTableModel(this))
{
    setObjectName(QStringLiteral("suppliersManageScreen"));
    // One table for the screen's life: a search or a page turn changes its model, not its widgets.
    m_table = new VTableSuppliers(
        m_model,
        [self = QPointer(this)](std::shared_ptr<Community> supplier) {
            // The pointer turns null once the screen is destroyed, and calling an empty
            // std::function would throw; in either case the tap does nothing.
            if (self && self->m_onOpen)
                self->m_onOpen(std::move(supplier));
        },
        body());
    setTable(m_table);
    // Turning the page happens inside the model, so the frame has to be told to redraw.
    connect(m_model, &SupplierTableModel::pageChanged, this, &SuppliersManageScreen::redraw);
    // The wide header must not hold the window above the width at which it turns compact.
    header()->setSizePolicy(QSizePolicy::Ignored, header()->sizePolicy().verticalPolicy());
    // The import and export buttons follow the online flag; the rows are not redrawn by the
    // community service (a download shows its suppliers at the next search or opening).
    for (Bloc* bloc :
        std::initializer_list<Bloc*> {&service<CompanyBloc>(), &service<SiteBloc>(), &service<LocalConfigBloc>()})
        connect(bloc, &Bloc::changed, this, &SuppliersManageScreen::refreshActions);
    open();
}

SuppliersManageScreen::~SuppliersManageScreen() = default;

// Called while m_index and m_model have no value yet. The callbacks therefore read them through
// self when they run; copying either pointer here would capture garbage.
VListSpec SuppliersManageScreen::spec(SuppliersManageScreen* self)
{
    VListSpec spec;
    spec.title = QStringLiteral("Suppliers");
    spec.loadingText = QStringLiteral("Loading New Suppliers...");
    spec.searchHint = QStringLiteral("Search Suppliers by Supplier Name, Contact Person, Email, Phone...");
    spec.searchName = QStringLiteral("supplierSearch");
    spec.searchDebounceMs = SUS::searchDebounceMs;
    spec.emptyIcon = VIcon::users;
    spec.emptyTitle = QStringLiteral("No Suppliers Yet");
    spec.emptyText = QStringLiteral("Create your first Supplier, or reload the Till to get the latest data.");
    spec.header.menuUpTo = SUS::sideMenuMaxWidth;
    spec.header.compactBelow = SUS::compactBelow;
    spec.pageSize = SUS::pageSize;
    spec.minPageCount = 1;
    spec.actions = [self](bool) { return self->actions(); };
    // The index is made while the debounce runs, after the keystroke has been drawn.
    spec.prepareSearch = [self] { self->m_index->prepare(); };
    // Takes a function that returns the model, not the model itself, for the same reason: the
    // pointer is set after the spec is built.
    spec.pager = modelPager([self] { return self->m_model; });
    spec.firstRead = [self] { self->m_model->setSuppliers(self->m_index->listed()); };
    // Replaces the model's whole set with the matches, so the model needs to know nothing of the
    // query. With 120 matches and 50 a page, the last page holds 20.
    spec.filter = [self](const QString& query) { self->m_model->setSuppliers(self->m_index->filter(query)); };
    spec.refresh.start = VListRefresh::Start::beforeFirstRead;
    spec.refresh.cleanUp = {[](QWidget* screen) -> QCoro::Task<void> {
        auto context = VScreenContext::of(screen);
        CleanUpUtility cleanUp;
        co_await cleanUp.clean(QStringLiteral("cleanCommunities"), *context);
    }};
    spec.refresh.waitMs = SUS::refreshDelayMs;
    // The order counts: the supplier records come first, then their images, and the rows are
    // refreshed last so that they can show what the earlier steps brought.
    spec.refresh.download = {
        [self](QWidget* screen) -> QCoro::Task<void> {
            auto context = VScreenContext::of(screen);
            co_await self->m_retrieval.fetchData(QStringLiteral("community"), *context);
        },
        [self](QWidget* screen) -> QCoro::Task<void> {
            auto context = VScreenContext::of(screen);
            // Without a company guid the first entry is an empty string, so the list still has two
            // entries and "Community" stays second.
            QStringList images {currentCompanyOrEmpty()->guid.value_or(QString()), QStringLiteral("Community")};
            co_await self->m_retrieval.fetchUpsert(QStringLiteral("fetchUpsertImages"), *context, images);
        },
        // The frame runs a step only while the screen is there.
        [self](QWidget*) -> QCoro::Task<void> {
            self->m_model->refreshRows();
            co_return;
        },
    };
    // The rows already listed show their downloaded values (the download updates the records they
    // show); new suppliers come with the next search or opening.
    spec.refresh.afterDownload = VListRefresh::After::redraw;
    return spec;
}

// Builds the list afresh at each call, in the order Import, Export, Add Supplier. A user with both
// permissions gets all three online and just Add Supplier offline.
QList<VHeaderAction> SuppliersManageScreen::actions()
{
    QList<VHeaderAction> out;
    if (service<LocalConfigBloc>().isOnline() && checkPermission(this, kSupplierListImportPermission)) {
        const auto file = [&out](const QString& label, VIcon icon, int menuValue, std::function<void()> run) {
            VHeaderAction action;
            action.label = label;
            action.icon = icon;
            action.style = VHeaderAction::Style::secondary;
            action.run = std::move(run);
            // The object name follows from the label: "Import" gives importButton, so changing a
            // label also changes the name by which the button is found.
            action.name = label.toLower() + QStringLiteral("Button");
            action.menuValue = menuValue;
            out.append(action);
        };
        file(QStringLiteral("Import"), VIcon::upload, 1, [this] { importSuppliers(); });
        file(QStringLiteral("Export"), VIcon::download, 2, [this] { exportSuppliers(); });
    }
    if (checkPermission(this, kSupplierListAddPermission)) {
        VHeaderAction add;
        add.label = QStringLiteral("Add Supplier");
        add.run = [this] { addSupplier(); };
        add.name = QStringLiteral("addSupplierButton");
        add.compactName = QStringLiteral("addSupplierIcon");
        out.append(add);
    }
    return out;
}

// Hands over a null supplier, so a receiver of the open callback must test the pointer before
// using it.
void SuppliersManageScreen::addSupplier()
{
    if (m_onOpen)
        m_onOpen(nullptr);
}

void SuppliersManageScreen::importSuppliers()
{
    ImpexActions::startImport(this, kSupplierListKind, QStringLiteral("Suppliers"), supplierListFileServices());
}

// Uses the same kind and file services as importSuppliers, so one call of setFileServices covers
// both directions.
void SuppliersManageScreen::exportSuppliers()
{
    ImpexActions::startExport(this, kSupplierListKind, QStringLiteral("Suppliers"), supplierListFileServices());
}
