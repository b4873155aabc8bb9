#include "screens/customers/customers_manage_screen.h"

#include "app/app_connection_context.h"
#include "app/root_routes.h"
#include "app/route_table.h"
#include "blocs/community_bloc.h"
#include "blocs/current_records.h"
#include "blocs/customer_table_model.h"
#include "blocs/local_config_bloc.h"
#include "blocs/service_registry.h"
#include "components/v_back_icon.h"
#include "components/v_button_icon.h"
#include "components/v_button_primary.h"
#include "components/v_button_secondary.h"
#include "components/v_field_style.h"
#include "components/v_icons.h"
#include "components/v_list_body.h"
#include "components/v_palette.h"
#include "components/v_popup_menu_button.h"
#include "components/v_screen_context.h"
#include "components/v_spinner.h"
#include "components/v_table_customers.h"
#include "components/v_textfield.h"
#include "components/v_toast_error.h"
#include "models/company.h"
#include "models/site.h"
#include "platform/file_opener.h"
#include "platform/folders.h"
#include "resources/helper_methods_permissions.h"
#include "resources/list_filters.h"
#include "resources/utils/clean_up_utility.h"
#include "resources/utils/detached_task.h"
#include "resources/utils/http_utility.h"
#include "screens/customers/customer_screen_constants.h"
#include "screens/customers/customer_style.h"
#include "screens/customers/file_dialog_picker.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace {

namespace C = CustomerScreens;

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
    return currentCompanyOrEmpty()->guid.value_or(QString());
}

QString siteGuid()
{
    return currentSiteOrEmpty()->guid.value_or(QString());
}

class EmptyPanel : public QWidget
{
public:
    explicit EmptyPanel(QWidget* parent)
        : QWidget(parent)
    {
        setObjectName(QStringLiteral("emptyPanel"));
        auto* layout = new QVBoxLayout(this);
        layout->addStretch();
        auto* icon = new QLabel(this);
        icon->setPixmap(VIcons::pixmap(VIcon::users, VKit::accent(), 56, 1.6, devicePixelRatioF()));
        icon->setAlignment(Qt::AlignCenter);
        layout->addWidget(icon);
        auto* title = CustomerStyle::label(QStringLiteral("No Customers Yet"), 18, 600, this);
        title->setAlignment(Qt::AlignCenter);
        layout->addWidget(title);
        auto* text = CustomerStyle::label(
            QStringLiteral("Create your first Customer, or reload the Till to get the latest data."), 14, 400, this,
            0.6);
        text->setAlignment(Qt::AlignCenter);
        text->setWordWrap(true);
        layout->addWidget(text);
        layout->addStretch();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        const VColorRoles& roles = VPalette::roles();
        VKit::paintCard(painter, rect(), 14, roles.primaryContainer, roles.tertiary);
    }
};

} // namespace

void CustomersManageScreen::setFileServices(FileServices services)
{
    fileServices() = services;
}

CustomersManageScreen::CustomersManageScreen(OpenEditor onOpenEditor, std::function<void()> onSideMenu, QWidget* parent)
    : QWidget(parent)
    , m_onOpenEditor(std::move(onOpenEditor))
    , m_onSideMenu(std::move(onSideMenu))
    , m_model(new CustomerTableModel(this))
{
    setObjectName(QStringLiteral("customersManageScreen"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 20, 24, 16);
    layout->setSpacing(16);

    auto* header = new QHBoxLayout;
    header->setSpacing(10);
    m_menuIcon = new VBackIcon(
        [this] {
            if (m_onSideMenu)
                m_onSideMenu();
        },
        {.iconData = VIcon::menu, .iconSize = 24}, this);
    m_menuIcon->setObjectName(QStringLiteral("menuIcon"));
    header->addWidget(m_menuIcon);
    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::VLine);
    divider->setFixedHeight(32);
    divider->setStyleSheet(QStringLiteral("color: %1;").arg(VPalette::roles().tertiary.name()));
    m_divider = divider;
    header->addWidget(m_divider);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(2);
    titles->addWidget(CustomerStyle::label(QStringLiteral("Customers"), 22, 700, this));
    auto* subtitleRow = new QHBoxLayout;
    subtitleRow->setSpacing(6);
    m_loadingSpinner = new VSpinner(14, 2, this);
    m_loadingSpinner->hide();
    subtitleRow->addWidget(m_loadingSpinner);
    m_subtitle = CustomerStyle::label(QString(), 13, 400, this, 0.6);
    m_subtitle->setObjectName(QStringLiteral("countText"));
    subtitleRow->addWidget(m_subtitle);
    subtitleRow->addStretch();
    titles->addLayout(subtitleRow);
    header->addLayout(titles, 1);
    m_actions = new QWidget(this);
    m_actions->setObjectName(QStringLiteral("listActions"));
    new QHBoxLayout(m_actions);
    m_actions->layout()->setContentsMargins(0, 0, 0, 0);
    m_actions->layout()->setSpacing(8);
    header->addWidget(m_actions);
    layout->addLayout(header);

    m_search = new VTextField(
        {.hintText = QStringLiteral("Search Customers by Name, Phone Number, Email..."), .prefixIcon = VIcon::search},
        this);
    m_search->setObjectName(QStringLiteral("customerSearch"));
    layout->addWidget(m_search);

    m_body = new VListBody([this] { m_model->goBack(); }, [this] { m_model->goForward(); }, this);
    m_table = new VTableCustomers(
        m_model,
        [this](std::shared_ptr<Community> customer) {
            if (m_onOpenEditor)
                m_onOpenEditor(std::move(customer));
        },
        m_body);
    m_body->setTable(m_table);
    m_body->setEmptyPanel(new EmptyPanel(m_body));
    layout->addWidget(m_body, 1);
    connect(m_model, &CustomerTableModel::pageChanged, this, &CustomersManageScreen::rebuild);

    m_searchTimer.setSingleShot(true);
    m_searchTimer.setInterval(C::searchDebounceMs);
    connect(&m_searchTimer, &QTimer::timeout, this, &CustomersManageScreen::runFilter);
    connect(&service<LocalConfigBloc>(), &Bloc::changed, this, &CustomersManageScreen::rebuildActions);

    // The clean-up, the refresh's first step, runs before the list is read: nameless records
    // are gone by then.
    runDetached(fetchData(), QStringLiteral("Customer refresh"));
    connect(m_search, &QLineEdit::textChanged, this, &CustomersManageScreen::triggerFilter);
    loadInitialData();
    rebuildActions();
}

CustomersManageScreen::~CustomersManageScreen() = default;

QCoro::Task<void> CustomersManageScreen::fetchData()
{
    QPointer<CustomersManageScreen> self(this);
    auto context = VScreenContext::of(this);
    // Arguments as locals: GCC 12 mishandles temporaries inside a co_await expression.
    CleanUpUtility cleanUp;
    co_await cleanUp.clean(kCleanCommunities, *context);
    if (!self)
        co_return;
    const bool open = co_await checkConnectionThenPause(this, C::refreshDelayMs);
    if (!open)
        co_return;
    m_loading = true;
    rebuild();
    co_await m_retrieval.fetchData(kCommunityDownload, *context);
    if (!self)
        co_return;
    QStringList images;
    images << companyGuid() << kCommunityImages;
    co_await m_retrieval.fetchUpsert(kImagesMember, *context, images);
    if (!self)
        co_return;
    m_loading = false;
    rebuild();
}

void CustomersManageScreen::loadInitialData()
{
    m_model->setCustomers(service<CommunityBloc>().customers());
}

void CustomersManageScreen::triggerFilter()
{
    // The index is made while the debounce runs, after this keystroke has been drawn.
    if (!m_searchTimer.isActive())
        QTimer::singleShot(0, this, [] { service<CommunityBloc>().prepareSearch(); });
    m_searchTimer.start();
}

void CustomersManageScreen::runFilter()
{
    m_model->setCustomers(service<CommunityBloc>().filterCustomers(m_search->text()));
}

QString CustomersManageScreen::countText() const
{
    return m_subtitle->text();
}

QStringList CustomersManageScreen::offeredActions() const
{
    return m_offered;
}

bool CustomersManageScreen::isEmptyPanelShown() const
{
    return m_body->isEmptyPanelShown();
}

void CustomersManageScreen::rebuild()
{
    m_loadingSpinner->setVisible(m_loading);
    m_subtitle->setText(
        m_loading ? QStringLiteral("Loading New Customers...") : QStringLiteral("Count: %1").arg(m_model->count()));
    m_body->showEmptyPanel(m_model->count() == 0);
    m_body->setPager(m_model->pageText(), m_model->canGoBack(), m_model->canGoForward());
}

void CustomersManageScreen::rebuildActions()
{
    const int windowWidth = window()->width();
    m_menuIcon->setVisible(windowWidth <= C::sideMenuMaxWidth);
    m_divider->setVisible(windowWidth <= C::sideMenuMaxWidth);
    m_compact = windowWidth < C::listCompactBelow;
    QLayout* row = m_actions->layout();
    while (QLayoutItem* item = row->takeAt(0)) {
        if (QWidget* widget = item->widget())
            widget->deleteLater();
        delete item;
    }
    m_offered.clear();
    const bool online = service<LocalConfigBloc>().isOnline();
    const bool statements = online && statementsAvailable()
        && checkPermissionUpdateLive(this, QStringLiteral("Customer Statements Report"), [this] { rebuildActions(); });
    const bool files = online
        && checkPermissionUpdateLive(
            this, QStringLiteral("Allow Customer Import and Export"), [this] { rebuildActions(); });
    const bool add
        = checkPermissionUpdateLive(this, QStringLiteral("Allow Add Customers"), [this] { rebuildActions(); });
    if (statements)
        m_offered << kStatements;
    if (files)
        m_offered << kImport << kExport;
    if (add)
        m_offered << kAddCustomer;

    if (m_compact) {
        if (online) {
            QList<VPopupMenuItem> items;
            if (statements)
                items.append({VIcon::fileText, [this] { openStatements(); }, kStatements, 1});
            if (files) {
                items.append({VIcon::upload, [this] { importCustomers(); }, kImport, 2});
                items.append({VIcon::download, [this] { exportCustomers(); }, kExport, 3});
            }
            auto* menu = new VPopupMenuButton(VIcon::moreVertical, QString(), items, {}, m_actions);
            menu->setObjectName(QStringLiteral("actionsMenu"));
            row->addWidget(menu);
        }
        if (add) {
            VButtonIconOptions filled;
            filled.backgroundColor = VKit::accent();
            filled.iconColor = Qt::white;
            auto* plus = new VButtonIcon(
                VIcon::plus, [this] { addCustomer(); }, filled, m_actions);
            plus->setObjectName(QStringLiteral("addCustomerIcon"));
            row->addWidget(plus);
        }
    } else {
        const auto secondary = [this, row](const QString& label, VIcon icon, std::function<void()> onPressed) {
            VSecondaryButtonOptions options;
            options.icon = icon;
            auto* button = new VSecondaryButton(std::move(onPressed), label, options, m_actions);
            button->setObjectName(label.toLower() + QStringLiteral("Button"));
            row->addWidget(button);
        };
        if (statements)
            secondary(kStatements, VIcon::fileText, [this] { openStatements(); });
        if (files) {
            secondary(kImport, VIcon::upload, [this] { importCustomers(); });
            secondary(kExport, VIcon::download, [this] { exportCustomers(); });
        }
        if (add) {
            VPrimaryButtonOptions plus;
            plus.icon = VIcon::plus;
            auto* button = new VPrimaryButton(
                [this] { addCustomer(); }, VKit::accent(), Qt::white, kAddCustomer, plus, m_actions);
            button->setObjectName(QStringLiteral("addCustomerButton"));
            row->addWidget(button);
        }
    }
    rebuild();
}

void CustomersManageScreen::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    const int windowWidth = window()->width();
    const bool compact = windowWidth < C::listCompactBelow;
    if (compact != m_compact || m_menuIcon->isVisibleTo(this) != (windowWidth <= C::sideMenuMaxWidth))
        rebuildActions();
}

void CustomersManageScreen::addCustomer()
{
    runDetached(runAddCustomer(), QStringLiteral("Add customer"));
}

QCoro::Task<void> CustomersManageScreen::runAddCustomer()
{
    QPointer<CustomersManageScreen> self(this);
    const std::shared_ptr<Community> customer = co_await service<CommunityBloc>().createAndRetreiveCustomer();
    if (self && m_onOpenEditor)
        m_onOpenEditor(customer);
}

void CustomersManageScreen::openStatements()
{
    if (RootRoutes* routes = RootRoutes::current(); routes && statementsAvailable())
        routes->pushNamed(kStatementsRoute);
}

void CustomersManageScreen::showNotice(const QString& message)
{
    if (message.startsWith(QStringLiteral("Error")))
        VToastError::showToast(this, message, QStringLiteral("Customers"), {.type = VToastType::error});
    else
        VToastError::showSuccessToast(this, message, QStringLiteral("Customers"));
}

void CustomersManageScreen::importCustomers()
{
    runDetached(runImport(), QStringLiteral("Customer import"));
}

QCoro::Task<void> CustomersManageScreen::runImport()
{
    QPointer<CustomersManageScreen> self(this);
    FileDialogPicker dialog(this);
    FilePicker& picker = fileServices().picker ? *fileServices().picker : dialog;
    HttpUtility http;
    SnackBar notice = [self](const QString& message) {
        if (self)
            self->showNotice(message);
    };
    const QString company = companyGuid();
    const QString site = siteGuid();
    co_await http.uploadFile(picker, notice, company, site, kCustomersKind);
}

void CustomersManageScreen::exportCustomers()
{
    runDetached(runExport(), QStringLiteral("Customer export"));
}

QCoro::Task<void> CustomersManageScreen::runExport()
{
    QPointer<CustomersManageScreen> self(this);
    Folders& folders = fileServices().folders ? *fileServices().folders : systemFolders();
    FileOpener& opener = fileServices().opener ? *fileServices().opener : systemFileOpener();
    HttpUtility http;
    SnackBar notice = [self](const QString& message) {
        if (self)
            self->showNotice(message);
    };
    const QString company = companyGuid();
    const QString site = siteGuid();
    co_await http.downloadAndSaveFile(company, site, kCustomersKind, notice, folders, opener);
}
