#include "screens/suppliers/suppliers_manage_screen.h"

#include "blocs/company_bloc.h"
#include "blocs/current_records.h"
#include "blocs/local_config_bloc.h"
#include "blocs/service_registry.h"
#include "blocs/site_bloc.h"
#include "components/v_screen_context.h"
#include "components/v_table_suppliers.h"
#include "models/community.h"
#include "models/company.h"
#include "resources/helper_methods_permissions.h"
#include "resources/list_filters.h"
#include "resources/utils/clean_up_utility.h"
#include "screens/suppliers/supplier_screen_constants.h"

namespace {

namespace C = SupplierScreens;

const QString kSuppliersKind = QStringLiteral("Suppliers");
const QString kImportPermission = QStringLiteral("Allow Supplier Import and Export");
const QString kAddPermission = QStringLiteral("Allow Add Suppliers");
const QString kEditPermission = QStringLiteral("Allow Edit or Delete Suppliers");

ImpexActions::Files& fileServices()
{
    static ImpexActions::Files files;
    return files;
}

std::vector<std::shared_ptr<Record>> listedSuppliers(const QString& query)
{
    std::vector<std::shared_ptr<Record>> listed;
    filterSuppliers(
        nullptr,
        [&listed](std::vector<std::shared_ptr<Community>> found) {
            listed.assign(std::make_move_iterator(found.begin()), std::make_move_iterator(found.end()));
        },
        query);
    return listed;
}

} // namespace

void SuppliersManageScreen::setFileServices(ImpexActions::Files files)
{
    fileServices() = files;
}

SuppliersManageScreen::SuppliersManageScreen(OnOpen onOpen, std::function<void()> onSideMenu, QWidget* parent)
    : VListScreen(spec(this), std::move(onSideMenu), parent)
    , m_onOpen(std::move(onOpen))
{
    setObjectName(QStringLiteral("suppliersManageScreen"));
    // The wide header must not hold the window above the width at which it turns compact.
    header()->setSizePolicy(QSizePolicy::Ignored, header()->sizePolicy().verticalPolicy());
    // The import and export buttons follow the online flag; the rows are not redrawn by the
    // community service (a download shows its suppliers at the next search or opening).
    for (Bloc* bloc : std::initializer_list<Bloc*> {&service<CompanyBloc>(), &service<SiteBloc>(),
             &service<LocalConfigBloc>()})
        connect(bloc, &Bloc::changed, this, &SuppliersManageScreen::refreshActions);
    open();
}

SuppliersManageScreen::~SuppliersManageScreen() = default;

VListSpec SuppliersManageScreen::spec(SuppliersManageScreen* self)
{
    VListSpec spec;
    spec.title = QStringLiteral("Suppliers");
    spec.loadingText = QStringLiteral("Loading New Suppliers...");
    spec.searchHint = QStringLiteral("Search Suppliers by Supplier Name, Contact Person, Email, Phone...");
    spec.searchName = QStringLiteral("supplierSearch");
    spec.searchDebounceMs = C::searchDebounceMs;
    spec.emptyIcon = VIcon::users;
    spec.emptyTitle = QStringLiteral("No Suppliers Yet");
    spec.emptyText = QStringLiteral("Create your first Supplier, or reload the Till to get the latest data.");
    spec.header.menuUpTo = C::sideMenuMaxWidth;
    spec.header.compactBelow = C::compactBelow;
    spec.pageSize = C::pageSize;
    spec.minPageCount = 1;
    spec.actions = [self](bool) { return self->actions(); };
    spec.records = [](const QString& query) { return listedSuppliers(query); };
    spec.table = [self](const std::vector<std::shared_ptr<Record>>& page, std::function<void(int)>,
                     QWidget* parent) -> QWidget* {
        std::vector<std::shared_ptr<Community>> suppliers;
        suppliers.reserve(page.size());
        for (const auto& record : page)
            suppliers.push_back(std::static_pointer_cast<Community>(record));
        // The table's own width: the list's (the window's until it is laid out) less its margins.
        const int width = (parent->isVisible() ? parent->width() : parent->window()->width()) - 48;
        return new VTableSuppliers(
            std::move(suppliers), width,
            [self = QPointer(self)](std::shared_ptr<Community> supplier) {
                if (self && self->m_onOpen)
                    self->m_onOpen(std::move(supplier));
            },
            parent);
    };
    spec.mayOpen = [] { return checkPermission(nullptr, kEditPermission); };
    spec.onOpen = [self](std::shared_ptr<Record> record) {
        if (self->m_onOpen)
            self->m_onOpen(std::static_pointer_cast<Community>(record));
    };
    spec.refresh.start = VListRefresh::Start::beforeFirstRead;
    spec.refresh.cleanUp = {[](QWidget* screen) -> QCoro::Task<void> {
        auto context = VScreenContext::of(screen);
        CleanUpUtility cleanUp;
        co_await cleanUp.clean(QStringLiteral("cleanCommunities"), *context);
    }};
    spec.refresh.waitMs = C::refreshDelayMs;
    spec.refresh.download = {
        [self](QWidget* screen) -> QCoro::Task<void> {
            auto context = VScreenContext::of(screen);
            co_await self->m_retrieval.fetchData(QStringLiteral("community"), *context);
        },
        [self](QWidget* screen) -> QCoro::Task<void> {
            auto context = VScreenContext::of(screen);
            QStringList images {currentCompanyOrEmpty()->guid.value_or(QString()), QStringLiteral("Community")};
            co_await self->m_retrieval.fetchUpsert(QStringLiteral("fetchUpsertImages"), *context, images);
        },
    };
    spec.refresh.afterDownload = VListRefresh::After::redraw;
    return spec;
}

QList<VHeaderAction> SuppliersManageScreen::actions()
{
    QList<VHeaderAction> out;
    if (service<LocalConfigBloc>().isOnline() && checkPermission(this, kImportPermission)) {
        const auto file = [&out](const QString& label, VIcon icon, int menuValue, std::function<void()> run) {
            VHeaderAction action;
            action.label = label;
            action.icon = icon;
            action.style = VHeaderAction::Style::secondary;
            action.run = std::move(run);
            action.name = label.toLower() + QStringLiteral("Button");
            action.menuValue = menuValue;
            out.append(action);
        };
        file(QStringLiteral("Import"), VIcon::upload, 1, [this] { importSuppliers(); });
        file(QStringLiteral("Export"), VIcon::download, 2, [this] { exportSuppliers(); });
    }
    if (checkPermission(this, kAddPermission)) {
        VHeaderAction add;
        add.label = QStringLiteral("Add Supplier");
        add.run = [this] { addSupplier(); };
        add.name = QStringLiteral("addSupplierButton");
        add.compactName = QStringLiteral("addSupplierIcon");
        out.append(add);
    }
    return out;
}

void SuppliersManageScreen::addSupplier()
{
    if (m_onOpen)
        m_onOpen(nullptr);
}

void SuppliersManageScreen::importSuppliers()
{
    ImpexActions::startImport(this, kSuppliersKind, QStringLiteral("Suppliers"), fileServices());
}

void SuppliersManageScreen::exportSuppliers()
{
    ImpexActions::startExport(this, kSuppliersKind, QStringLiteral("Suppliers"), fileServices());
}
