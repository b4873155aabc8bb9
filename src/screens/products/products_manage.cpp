#include "screens/products/products_manage.h"

#include "app/app_connection_context.h"
#include "blocs/current_records.h"
#include "blocs/local_config_bloc.h"
#include "blocs/onhand_bloc.h"
#include "blocs/product_bloc.h"
#include "blocs/service_registry.h"
#include "components/v_back_icon.h"
#include "components/v_button_icon.h"
#include "components/v_button_primary.h"
#include "components/v_button_secondary.h"
#include "components/v_icons.h"
#include "components/v_list_body.h"
#include "components/v_palette.h"
#include "components/v_popup_menu_button.h"
#include "components/v_screen_context.h"
#include "components/v_table_products.h"
#include "components/v_textfield.h"
#include "components/v_toast_error.h"
#include "models/company.h"
#include "models/product.h"
#include "models/site.h"
#include "platform/file_opener.h"
#include "platform/folders.h"
#include "resources/helper_methods_permissions.h"
#include "resources/list_filters.h"
#include "resources/till/product_search_index.h"
#include "resources/products/product_table_model.h"
#include "resources/utils/clean_up_utility.h"
#include "resources/utils/detached_task.h"
#include "resources/utils/http_utility.h"
#include "screens/customers/file_dialog_picker.h"
#include "screens/products/product_editor.h"
#include "screens/products/product_editor_constants.h"
#include "screens/products/product_form_kit.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <qcoro/qcorotimer.h>

namespace C = ProductScreens;
namespace K = ProductFormKit;

namespace {

const QString kImport = QStringLiteral("Import");
const QString kExport = QStringLiteral("Export");
const QString kAddProduct = QStringLiteral("Add Product");
const QString kProductsKind = QStringLiteral("Products");

ProductsManageScreen::FileServices& fileServices()
{
    static ProductsManageScreen::FileServices services;
    return services;
}

QString companyGuid()
{
    return currentCompanyOrEmpty()->guid.value_or(QString());
}

QString siteGuid()
{
    return currentSiteOrEmpty()->guid.value_or(QString());
}

} // namespace

void ProductsManageScreen::setFileServices(FileServices services)
{
    fileServices() = services;
}

ProductsManageScreen::ProductsManageScreen(
    OnProductSelected onProductSelected, std::function<void()> onMenuPressed, QWidget* parent)
    : QWidget(parent)
    , m_onProductSelected(std::move(onProductSelected))
    , m_onMenuPressed(std::move(onMenuPressed))
    , m_model(new ProductTableModel(this))
{
    setObjectName(QStringLiteral("productsManageScreen"));
    setFocusPolicy(Qt::StrongFocus);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 20, 24, 16);
    layout->setSpacing(16);
    auto* header = new QHBoxLayout;
    header->setSpacing(10);
    m_menuIcon = new VBackIcon([this] {
        if (m_onMenuPressed)
            m_onMenuPressed();
    },
        {.iconData = VIcon::menu, .iconSize = 25}, this);
    m_menuIcon->setObjectName(QStringLiteral("menuIcon"));
    header->addWidget(m_menuIcon);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(2);
    titles->addWidget(K::label(QStringLiteral("Products"), 22, 700, this));
    m_subtitle = K::label(QString(), 13, 400, this, 0.6);
    m_subtitle->setObjectName(QStringLiteral("countText"));
    titles->addWidget(m_subtitle);
    header->addLayout(titles, 1);
    m_actions = new QWidget(this);
    new QHBoxLayout(m_actions);
    m_actions->layout()->setContentsMargins(0, 0, 0, 0);
    m_actions->layout()->setSpacing(8);
    header->addWidget(m_actions);
    layout->addLayout(header);

    m_search = new VTextField(
        {.hintText = QStringLiteral("Search Products by Name, SKU, Category, Brand, Tags..."), .prefixIcon = VIcon::search},
        this);
    m_search->setObjectName(QStringLiteral("productSearch"));
    m_search->setFixedHeight(40);
    layout->addWidget(m_search);

    m_body = new VListBody([this] { m_model->goBack(); }, [this] { m_model->goForward(); }, this);
    m_table = new VTableProducts(
        m_model,
        [this](std::shared_ptr<Product> product) {
            if (m_onProductSelected)
                m_onProductSelected(std::move(product));
        },
        m_body);
    m_body->setTable(m_table);
    auto* empty = new QWidget(m_body);
    empty->setObjectName(QStringLiteral("emptyPanel"));
    auto* emptyLayout = new QVBoxLayout(empty);
    emptyLayout->addStretch();
    auto* icon = new QLabel(empty);
    icon->setPixmap(VIcons::pixmap(VIcon::archive, VKit::accent(), 56, 1.6, devicePixelRatioF()));
    icon->setAlignment(Qt::AlignCenter);
    emptyLayout->addWidget(icon);
    auto* emptyTitle = K::label(QStringLiteral("No Products Yet"), 18, 600, empty);
    emptyTitle->setAlignment(Qt::AlignCenter);
    emptyLayout->addWidget(emptyTitle);
    auto* emptyText = K::label(QStringLiteral("Create your first Product, or reload the Till to get the latest data."), 14, 400, empty, 0.6);
    emptyText->setAlignment(Qt::AlignCenter);
    emptyLayout->addWidget(emptyText);
    emptyLayout->addStretch();
    m_body->setEmptyPanel(empty);
    layout->addWidget(m_body, 1);
    connect(m_model, &ProductTableModel::pageChanged, this, &ProductsManageScreen::rebuild);

    m_searchTimer.setSingleShot(true);
    m_searchTimer.setInterval(C::searchDebounceMs);
    connect(&m_searchTimer, &QTimer::timeout, this, &ProductsManageScreen::runFilter);
    connect(&service<LocalConfigBloc>(), &Bloc::changed, this, &ProductsManageScreen::rebuildActions);

    connect(m_search, &QLineEdit::textChanged, this, [this] {
        // The index is brought up to date while the debounce runs, after this keystroke is drawn.
        if (!m_searchTimer.isActive())
            QTimer::singleShot(0, this, [this] { ProductSearchIndex::current().ensureBuilt(); });
        m_searchTimer.start();
    });
    loadInitialData();
    rebuildActions();
    QTimer::singleShot(0, this, [this] { setFocus(); });
}

ProductsManageScreen::~ProductsManageScreen() = default;

QCoro::Task<void> ProductsManageScreen::fetchProducts()
{
    QPointer<ProductsManageScreen> self(this);
    auto context = VScreenContext::of(this);
    CleanUpUtility cleanUp;
    const QString cleanProducts = QStringLiteral("cleanProducts");
    co_await cleanUp.clean(cleanProducts, *context);
    const QString cleanComposites = QStringLiteral("cleanComposites");
    co_await cleanUp.clean(cleanComposites, *context);
    std::shared_ptr<ConnectionContext> connection = std::make_shared<AppConnectionContext>(context);
    co_await HttpUtility::checkConnection(connection);
    // The wait belongs to the screen: a screen that goes first stops the refresh here.
    if (self)
        QTimer::singleShot(C::refreshDelayMs, this, [this] { runDetached(downloadProducts(), QStringLiteral("Product refresh")); });
}

QCoro::Task<void> ProductsManageScreen::downloadProducts()
{
    QPointer<ProductsManageScreen> self(this);
    auto context = VScreenContext::of(this);
    m_loading = true;
    rebuild();
    const QString productKind = QStringLiteral("product");
    co_await m_retrieval.fetchData(productKind, *context);
    if (!self)
        co_return;
    co_await m_retrieval.fetchOnhand(*context);
    if (!self)
        co_return;
    QStringList images;
    images << companyGuid() << QStringLiteral("Product");
    const QString imagesMember = QStringLiteral("fetchUpsertImages");
    co_await m_retrieval.fetchUpsert(imagesMember, *context, images);
    if (!self)
        co_return;
    m_loading = false;
    // What the download added is listed at once, under the search the user has typed.
    runFilter();
}

void ProductsManageScreen::loadInitialData()
{
    m_model->setOnhand(service<OnhandBloc>().onhandBox());
    m_model->setAllProducts(ProductSearchIndex::current());
}

void ProductsManageScreen::runFilter()
{
    m_model->setOnhand(service<OnhandBloc>().onhandBox());
    m_model->setProducts(ProductSearchIndex::current().matching(m_search->text()));
}

QString ProductsManageScreen::countText() const
{
    return m_subtitle->text();
}

bool ProductsManageScreen::isEmptyPanelShown() const
{
    return m_body->isEmptyPanelShown();
}

void ProductsManageScreen::rebuild()
{
    m_subtitle->setText(m_loading ? QStringLiteral("Loading New Products...") : QStringLiteral("Count: %1").arg(m_model->count()));
    m_body->showEmptyPanel(m_model->count() == 0);
    m_body->setPager(m_model->pageText(), m_model->canGoBack(), m_model->canGoForward());
}

void ProductsManageScreen::rebuildActions()
{
    const int windowWidth = window()->width();
    m_menuIcon->setVisible(windowWidth <= C::sideMenuMaxWidth);
    m_table->fitColumns(windowWidth);
    QLayout* row = m_actions->layout();
    while (QLayoutItem* item = row->takeAt(0)) {
        if (QWidget* widget = item->widget())
            widget->deleteLater();
        delete item;
    }
    m_offered.clear();
    const bool online = service<LocalConfigBloc>().isOnline();
    const bool files = checkPermissionUpdateLive(this, QStringLiteral("Allow Product Import and Export"), [this] { rebuildActions(); });
    const bool add = checkPermissionUpdateLive(this, QStringLiteral("Allow Add Products"), [this] { rebuildActions(); });
    if (windowWidth < C::listNarrowBelow) {
        if (files && online) {
            m_offered << kImport << kExport;
            QList<VPopupMenuItem> items {{VIcon::upload, [this] { importProducts(); }, kImport, 1},
                {VIcon::download, [this] { exportProducts(); }, kExport, 2}};
            row->addWidget(new VPopupMenuButton(VIcon::moreVertical, QString(), items, {}, m_actions));
        }
        if (add) {
            m_offered << kAddProduct;
            VButtonIconOptions filled;
            filled.backgroundColor = VKit::accent();
            filled.iconColor = Qt::white;
            auto* plus = new VButtonIcon(VIcon::plus, [this] { addProduct(); }, filled, m_actions);
            plus->setObjectName(QStringLiteral("addProductIcon"));
            row->addWidget(plus);
        }
    } else if (online) {
        if (files) {
            m_offered << kImport << kExport;
            auto* importButton = new VSecondaryButton([this] { importProducts(); }, kImport, {.icon = VIcon::upload}, m_actions);
            importButton->setObjectName(QStringLiteral("importButton"));
            row->addWidget(importButton);
            auto* exportButton = new VSecondaryButton([this] { exportProducts(); }, kExport, {.icon = VIcon::download}, m_actions);
            exportButton->setObjectName(QStringLiteral("exportButton"));
            row->addWidget(exportButton);
        }
        if (add) {
            m_offered << kAddProduct;
            auto* button = new VPrimaryButton([this] { addProduct(); }, VKit::accent(), Qt::white, kAddProduct, {.icon = VIcon::plus}, m_actions);
            button->setObjectName(QStringLiteral("addProductButton"));
            row->addWidget(button);
        }
    }
    rebuild();
}

void ProductsManageScreen::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    QTimer::singleShot(0, this, [this] { rebuildActions(); });
}

void ProductsManageScreen::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (m_refreshStarted)
        return;
    m_refreshStarted = true;
    runDetached(fetchProducts(), QStringLiteral("Product refresh"));
}

void ProductsManageScreen::keyPressEvent(QKeyEvent* event)
{
    if (event->isAutoRepeat()) {
        QWidget::keyPressEvent(event);
        return;
    }
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        if (!m_keyBuffer.isEmpty())
            m_search->setText(m_keyBuffer);
        m_keyBuffer.clear();
        return;
    }
    m_keyBuffer += event->text();
}

void ProductsManageScreen::addProduct()
{
    runDetached(runAdd(), QStringLiteral("Add product"));
}

QCoro::Task<void> ProductsManageScreen::runAdd()
{
    QPointer<ProductsManageScreen> self(this);
    const std::shared_ptr<Product> product = co_await service<ProductBloc>().createProduct();
    if (self && product && m_onProductSelected)
        m_onProductSelected(product);
}

void ProductsManageScreen::importProducts()
{
    runDetached(runImport(), QStringLiteral("Product import"));
}

QCoro::Task<void> ProductsManageScreen::runImport()
{
    QPointer<ProductsManageScreen> self(this);
    FileDialogPicker dialog(this);
    FilePicker& picker = fileServices().picker ? *fileServices().picker : dialog;
    HttpUtility http;
    SnackBar notice = [self](const QString& message) {
        if (self)
            VToastError::showToast(self, message, QStringLiteral("Products"),
                {.type = message.startsWith(QStringLiteral("Error")) ? VToastType::error : VToastType::success});
    };
    const QString company = companyGuid();
    const QString site = siteGuid();
    co_await http.uploadFile(picker, notice, company, site, kProductsKind);
}

void ProductsManageScreen::exportProducts()
{
    runDetached(runExport(), QStringLiteral("Product export"));
}

QCoro::Task<void> ProductsManageScreen::runExport()
{
    QPointer<ProductsManageScreen> self(this);
    HttpUtility http;
    SnackBar notice = [self](const QString& message) {
        if (self)
            VToastError::showToast(self, message, QStringLiteral("Products"),
                {.type = message.startsWith(QStringLiteral("Error")) ? VToastType::error : VToastType::success});
    };
    const QString company = companyGuid();
    const QString site = siteGuid();
    Folders& folders = fileServices().folders ? *fileServices().folders : systemFolders();
    FileOpener& opener = fileServices().opener ? *fileServices().opener : systemFileOpener();
    co_await http.downloadAndSaveFile(company, site, kProductsKind, notice, folders, opener);
}
