/*
 * Describes the customer list to VListScreen, which runs it: spec() supplies the texts and the
 * callbacks for reading, searching, paging, cleaning up and downloading. First read and search
 * both end in the model's setCustomers, and the model's pageChanged redraws the screen. The header
 * buttons are worked out anew by actions() from the online state, the permissions and the known
 * routes, and refreshActions is hooked to the configuration's changes. The constructor must set
 * the model and the table before it calls open().
 */
#include "screens/customers/customers_manage_screen.h"

#include "app/root_routes.h"
#include "app/route_table.h"
#include "backend/detached_task.h"
#include "blocs/community_bloc.h"
#include "blocs/current_records.h"
#include "blocs/local_config_bloc.h"
#include "blocs/permission_checks.h"
#include "blocs/service_registry.h"
#include "components/v_icons.h"
#include "components/v_list_body.h"
#include "components/v_screen_context.h"
#include "components/v_table_customers.h"
#include "flows/customers/customer_table_model.h"
#include "models/company.h"
#include "screens/customers/customer_screen_constants.h"
#include "sync/clean_up_utility.h"

#include <QPointer>

namespace {

namespace CUS = CustomerScreens;

const QString kStatements = QStringLiteral("Statements");
const QString kImport = QStringLiteral("Import");
const QString kExport = QStringLiteral("Export");
const QString kAddCustomer = QStringLiteral("Add Customer");
const QString kStatementsRoute = QStringLiteral("/reports");
const QString kCommunityImages = QStringLiteral("Community");
const QString kImagesMember = QStringLiteral("fetchUpsertImages");
const QString kCommunityDownload = QStringLiteral("community");
const QString kCleanCommunities = QStringLiteral("cleanCommunities");
const QString kCustomersKind = QStringLiteral("Customers");

// One set shared by every instance of the screen, made on first use. A replacement through
// setFileServices counts from the next import or export, as both read it when they start.
CustomersManageScreen::FileServices& fileServices()
{
    static CustomersManageScreen::FileServices services;
    return services;
}

// The statement report opens once the reports screen has a route of its own.
bool statementsAvailable()
{
    return findRootRoute(kStatementsRoute) != nullptr;
}

QString companyGuid()
{
    // A company without a guid yields an empty string.
    return currentCompanyOrEmpty()->guid.value_or(QString());
}

} // namespace

void CustomersManageScreen::setFileServices(FileServices services)
{
    fileServices() = services;
}

// spec(this) runs before m_model is constructed, so it may store self in callbacks but must not
// read members itself.
CustomersManageScreen::CustomersManageScreen(OpenEditor onOpenEditor, std::function<void()> onSideMenu, QWidget* parent)
    : VListScreen(spec(this), std::move(onSideMenu), parent)
    , m_onOpenEditor(std::move(onOpenEditor))
    , m_model(new CustomerTableModel(this))
{
    setObjectName(QStringLiteral("customersManageScreen"));
    m_table = new VTableCustomers(
        m_model,
        [this](std::shared_ptr<Community> customer) {
            if (m_onOpenEditor)
                m_onOpenEditor(std::move(customer));
        },
        body());
    setTable(m_table);
    connect(m_model, &CustomerTableModel::pageChanged, this, &CustomersManageScreen::redraw);
    // Going online or offline changes which actions are offered, so the header is worked out again
    // when the configuration changes.
    connect(&service<LocalConfigBloc>(), &Bloc::changed, this, &CustomersManageScreen::refreshActions);
    // The clean-up, the refresh's first step, runs before the list is read: nameless records
    // are gone by then.
    open();
}

CustomersManageScreen::~CustomersManageScreen() = default;

// Static with an explicit self, since it is called while the base class is still being
// initialised.
VListSpec CustomersManageScreen::spec(CustomersManageScreen* self)
{
    VListSpec spec;
    spec.title = kCustomersKind;
    spec.loadingText = QStringLiteral("Loading New Customers...");
    spec.searchHint = QStringLiteral("Search Customers by Name, Phone Number, Email...");
    spec.searchName = QStringLiteral("customerSearch");
    spec.searchHeight = 0;
    spec.searchDebounceMs = CUS::searchDebounceMs;
    // The index is made while the debounce runs, after this keystroke has been drawn.
    spec.prepareSearch = [] { service<CommunityBloc>().prepareSearch(); };
    spec.emptyIcon = VIcon::users;
    spec.emptyTitle = QStringLiteral("No Customers Yet");
    spec.emptyText = QStringLiteral("Create your first Customer, or reload the Till to get the latest data.");
    spec.header.menuUpTo = CUS::sideMenuMaxWidth;
    spec.header.compactBelow = CUS::listCompactBelow;
    spec.actions = [self](bool) { return self->actions(); };
    // Offline, the compact header keeps only the add icon.
    spec.menuShown = [] { return std::optional<bool>(service<LocalConfigBloc>().isOnline()); };
    // The pager gets a function instead of the pointer, because m_model is not yet set when the
    // spec is built.
    spec.pager = modelPager([self] { return self->m_model; });
    spec.firstRead = [self] { self->m_model->setCustomers(service<CommunityBloc>().customers()); };
    // The matches replace the model's customers, so paging then runs over the search result in the
    // same way as over the full list.
    spec.filter = [self](const QString& query) {
        self->m_model->setCustomers(service<CommunityBloc>().filterCustomers(query));
    };
    spec.refresh.start = VListRefresh::Start::beforeFirstRead;
    spec.refresh.cleanUp = {[](QWidget* screen) -> QCoro::Task<void> {
        auto context = VScreenContext::of(screen);
        // Arguments as locals: GCC 12 mishandles temporaries inside a co_await expression.
        CleanUpUtility cleanUp;
        co_await cleanUp.clean(kCleanCommunities, *context);
    }};
    spec.refresh.waitMs = CUS::refreshDelayMs;
    // The customer records are listed first, then their images. Both steps use the screen's own
    // m_retrieval.
    spec.refresh.download = {
        [self](QWidget* screen) -> QCoro::Task<void> {
            auto context = VScreenContext::of(screen);
            co_await self->m_retrieval.fetchData(kCommunityDownload, *context);
        },
        [self](QWidget* screen) -> QCoro::Task<void> {
            auto context = VScreenContext::of(screen);
            QStringList images;
            // The order counts: the company's guid comes first, the kind of image second.
            images << companyGuid() << kCommunityImages;
            co_await self->m_retrieval.fetchUpsert(kImagesMember, *context, images);
        },
    };
    return spec;
}

QList<VHeaderAction> CustomersManageScreen::actions()
{
    const bool online = service<LocalConfigBloc>().isOnline();
    // The operands are ordered so that the permission is not asked for while offline or while the
    // reports route is missing. The check receives refreshActions as its callback, so the header
    // can be built again from there.
    const bool statements = online && statementsAvailable()
        && checkPermissionUpdateLive(this, QStringLiteral("Customer Statements Report"), [this] { refreshActions(); });
    const bool files = online
        && checkPermissionUpdateLive(
            this, QStringLiteral("Allow Customer Import and Export"), [this] { refreshActions(); });
    // Unlike the other actions, adding does not depend on being online.
    const bool add
        = checkPermissionUpdateLive(this, QStringLiteral("Allow Add Customers"), [this] { refreshActions(); });
    QList<VHeaderAction> out;
    // Builds one secondary button that also has a place in the popup menu. The object name comes
    // from the label, so "Import" becomes "importButton", and changing a label changes the name
    // too.
    const auto secondary = [&out](const QString& label, VIcon icon, int menuValue, std::function<void()> run) {
        VHeaderAction action;
        action.label = label;
        action.icon = icon;
        action.style = VHeaderAction::Style::secondary;
        action.run = std::move(run);
        action.name = label.toLower() + QStringLiteral("Button");
        action.menuValue = menuValue;
        out.append(action);
    };
    // The menu values 1, 2 and 3 are fixed per action: Export stays 3 even when Statements is left
    // out.
    if (statements)
        secondary(kStatements, VIcon::fileText, 1, [this] { openStatements(); });
    if (files) {
        secondary(kImport, VIcon::upload, 2, [this] { importCustomers(); });
        secondary(kExport, VIcon::download, 3, [this] { exportCustomers(); });
    }
    // Added last and without a menu value. It has a second name for its compact form.
    if (add) {
        VHeaderAction action;
        action.label = kAddCustomer;
        action.run = [this] { addCustomer(); };
        action.name = QStringLiteral("addCustomerButton");
        action.compactName = QStringLiteral("addCustomerIcon");
        out.append(action);
    }
    return out;
}

void CustomersManageScreen::addCustomer()
{
    runDetached(runAddCustomer(), QStringLiteral("Add customer"));
}

QCoro::Task<void> CustomersManageScreen::runAddCustomer()
{
    // The screen can be closed while the record is being created. The QPointer is tested first,
    // because reading m_onOpenEditor on a destroyed screen would be invalid.
    QPointer<CustomersManageScreen> self(this);
    const std::shared_ptr<Community> customer = co_await service<CommunityBloc>().createAndRetreiveCustomer();
    if (self && m_onOpenEditor)
        m_onOpenEditor(customer);
}

void CustomersManageScreen::openStatements()
{
    // The route is checked again here, as this method is public and can be called without the
    // button that depends on it.
    if (RootRoutes* routes = RootRoutes::current(); routes && statementsAvailable())
        routes->pushNamed(kStatementsRoute);
}

void CustomersManageScreen::importCustomers()
{
    ImpexActions::startImport(this, kCustomersKind, kCustomersKind, fileServices());
}

void CustomersManageScreen::exportCustomers()
{
    ImpexActions::startExport(this, kCustomersKind, kCustomersKind, fileServices());
}
