/*
 * Shows the product list by describing it to the shared list frame: its texts, search, paging,
 * header actions and background refresh. The table draws from one model, which is filled from the
 * shared search index, either with all products or with the matches of a query. A product picked
 * in the table and one just created both leave through the same host callback. Import and export
 * work through file services shared by all instances of the screen.
 */
#include "screens/products/products_manage.h"

#include "backend/detached_task.h"
#include "backend/http_utility.h"
#include "blocs/current_records.h"
#include "blocs/local_config_bloc.h"
#include "blocs/onhand_bloc.h"
#include "blocs/permission_checks.h"
#include "blocs/product_bloc.h"
#include "blocs/service_registry.h"
#include "components/v_icons.h"
#include "components/v_list_body.h"
#include "components/v_screen_context.h"
#include "components/v_table_products.h"
#include "components/v_toast_error.h"
#include "flows/products/product_table_model.h"
#include "flows/till/product_search_index.h"
#include "models/company.h"
#include "models/product.h"
#include "models/site.h"
#include "platform/file_opener.h"
#include "platform/folders.h"
#include "screens/impex/impex_actions.h"
#include "screens/products/product_editor_constants.h"
#include "sync/clean_up_utility.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QPointer>
#include <QTimer>
#include <qcoro/qcorotimer.h>

namespace PRS = ProductScreens;

namespace {

const QString kImport = QStringLiteral("Import");
const QString kExport = QStringLiteral("Export");
const QString kAddProduct = QStringLiteral("Add Product");
const QString kProductsKind = QStringLiteral("Products");

// One set for the whole program, made on first use, so it can be replaced before or after a screen
// exists.
ProductsManageScreen::FileServices& fileServices()
{
    static ProductsManageScreen::FileServices services;
    return services;
}

// Gives an empty string when the current company has no guid.
QString companyGuid()
{
    return currentCompanyOrEmpty()->guid.value_or(QString());
}

} // namespace

void ProductsManageScreen::setFileServices(FileServices services)
{
    fileServices() = services;
}

// spec(this) runs for the base class before m_model and the other members are set, so it may only
// store self in lambdas and must not read members through it. The table is built and the signals
// are connected before open() is called.
ProductsManageScreen::ProductsManageScreen(
    OnProductSelected onProductSelected, std::function<void()> onMenuPressed, QWidget* parent)
    : VListScreen(spec(this), std::move(onMenuPressed), parent)
    , m_onProductSelected(std::move(onProductSelected))
    , m_model(new ProductTableModel(this))
{
    setObjectName(QStringLiteral("productsManageScreen"));
    setFocusPolicy(Qt::StrongFocus);
    m_table = new VTableProducts(
        m_model,
        [this](std::shared_ptr<Product> product) {
            if (m_onProductSelected)
                m_onProductSelected(std::move(product));
        },
        body());
    setTable(m_table);
    connect(m_model, &ProductTableModel::pageChanged, this, &ProductsManageScreen::redraw);
    // Being online decides which actions are offered, so a change in the local configuration
    // refreshes them.
    connect(&service<LocalConfigBloc>(), &Bloc::changed, this, &ProductsManageScreen::refreshActions);
    open();
    m_table->fitColumns(window()->width());
    // Focus is taken in a later turn of the event loop, once construction is over. With the focus
    // on the screen itself, typed keys reach keyPressEvent without a click in the search field.
    QTimer::singleShot(0, this, [this] { setFocus(); });
}

ProductsManageScreen::~ProductsManageScreen() = default;

VListSpec ProductsManageScreen::spec(ProductsManageScreen* self)
{
    VListSpec spec;
    spec.title = QStringLiteral("Products");
    spec.loadingText = QStringLiteral("Loading New Products...");
    spec.searchHint = QStringLiteral("Search Products by Name, SKU, Category, Brand, Tags...");
    spec.searchName = QStringLiteral("productSearch");
    spec.searchDebounceMs = PRS::searchDebounceMs;
    // The index is brought up to date while the debounce runs, after this keystroke is drawn.
    spec.prepareSearch = [] { ProductSearchIndex::current().ensureBuilt(); };
    spec.emptyIcon = VIcon::archive;
    spec.emptyTitle = QStringLiteral("No Products Yet");
    spec.emptyText = QStringLiteral("Create your first Product, or reload the Till to get the latest data.");
    spec.emptyCard = false;
    spec.emptyTextWraps = false;
    spec.header.divider = false;
    spec.header.menuIconSize = 25;
    spec.header.statusRing = false;
    spec.header.menuUpTo = PRS::sideMenuMaxWidth;
    spec.header.compactBelow = PRS::listNarrowBelow;
    spec.actions = [self](bool compact) { return self->actions(compact); };
    // The pager is given a getter rather than the model, because m_model is not yet set when this
    // runs.
    spec.pager = modelPager([self] { return self->m_model; });
    spec.firstRead = [self] {
        self->m_model->setOnhand(service<OnhandBloc>());
        self->m_model->setAllProducts(ProductSearchIndex::current());
    };
    // The query's matches replace the model's products; the stock source is handed over again
    // first, as in the first read.
    spec.filter = [self](const QString& query) {
        self->m_model->setOnhand(service<OnhandBloc>());
        self->m_model->setProducts(ProductSearchIndex::current().matching(query));
    };
    spec.refresh.start = VListRefresh::Start::whenShown;
    spec.refresh.cleanUp = {
        [](QWidget* screen) -> QCoro::Task<void> {
            // From a turn after the list's first drawing: a catalogue's clean-up takes a share of
            // each turn it runs in, and the drawing already fills its own.
            const QPointer<QWidget> alive(screen);
            // Even a zero wait returns to the event loop, and the screen can be destroyed
            // meanwhile. That is why the guarded pointer is checked before screen is used again.
            co_await QCoro::sleepFor(std::chrono::milliseconds(0));
            if (!alive)
                co_return;
            auto context = VScreenContext::of(screen);
            CleanUpUtility cleanUp;
            const QString cleanProducts = QStringLiteral("cleanProducts");
            co_await cleanUp.clean(cleanProducts, *context);
        },
        [](QWidget* screen) -> QCoro::Task<void> {
            auto context = VScreenContext::of(screen);
            CleanUpUtility cleanUp;
            const QString cleanComposites = QStringLiteral("cleanComposites");
            co_await cleanUp.clean(cleanComposites, *context);
        },
    };
    spec.refresh.waitMs = PRS::refreshDelayMs;
    // A capture lives in the lambda object, not in the coroutine's frame, so each step reads self
    // before its first suspension. A step that needs self after an await should copy it to a local
    // first.
    spec.refresh.download = {
        // The categories first: a product moved to one made elsewhere shows that one's colour.
        [self](QWidget* screen) -> QCoro::Task<void> {
            auto context = VScreenContext::of(screen);
            const QString categoryKind = QStringLiteral("category");
            co_await self->m_retrieval.fetchData(categoryKind, *context);
        },
        [self](QWidget* screen) -> QCoro::Task<void> {
            auto context = VScreenContext::of(screen);
            const QString productKind = QStringLiteral("product");
            co_await self->m_retrieval.fetchData(productKind, *context);
        },
        [self](QWidget* screen) -> QCoro::Task<void> {
            auto context = VScreenContext::of(screen);
            co_await self->m_retrieval.fetchOnhand(*context);
        },
        [self](QWidget* screen) -> QCoro::Task<void> {
            auto context = VScreenContext::of(screen);
            QStringList images;
            // The guid is read when this step runs, not when the spec is built, so it belongs to
            // the company current at that time.
            images << companyGuid() << QStringLiteral("Product");
            const QString imagesMember = QStringLiteral("fetchUpsertImages");
            co_await self->m_retrieval.fetchUpsert(imagesMember, *context, images);
        },
    };
    // What the download added is listed at once, under the search the user has typed.
    spec.refresh.afterDownload = VListRefresh::After::reread;
    return spec;
}

// The same list serves both header forms, so the compact flag is not used; the fields of each
// action tell them apart. With both permissions, online gives Import, Export and Add Product,
// while offline gives Add Product alone.
QList<VHeaderAction> ProductsManageScreen::actions(bool)
{
    const bool online = service<LocalConfigBloc>().isOnline();
    // Both permissions are asked for on every call, also when offline, and each gets a callback
    // that refreshes the actions.
    const bool files = checkPermissionUpdateLive(
        this, QStringLiteral("Allow Product Import and Export"), [this] { refreshActions(); });
    const bool add
        = checkPermissionUpdateLive(this, QStringLiteral("Allow Add Products"), [this] { refreshActions(); });
    QList<VHeaderAction> out;
    if (files && online) {
        out.append({.label = kImport,
            .icon = VIcon::upload,
            .style = VHeaderAction::Style::secondary,
            .run = [this] { importProducts(); },
            .name = QStringLiteral("importButton"),
            .menuValue = 1});
        out.append({.label = kExport,
            .icon = VIcon::download,
            .style = VHeaderAction::Style::secondary,
            .run = [this] { exportProducts(); },
            .name = QStringLiteral("exportButton"),
            .menuValue = 2});
    }
    if (add) {
        // Offline, only the compact header offers it.
        out.append({.label = kAddProduct,
            .run = [this] { addProduct(); },
            .name = QStringLiteral("addProductButton"),
            .compactName = QStringLiteral("addProductIcon"),
            .wide = online});
    }
    return out;
}

void ProductsManageScreen::resizeEvent(QResizeEvent* event)
{
    VListScreen::resizeEvent(event);
    // Fitting waits for the next turn, after this resize has been handled, and then reads the
    // width of the window rather than of the screen. The timer is tied to this screen, so nothing
    // runs if the screen is destroyed first.
    QTimer::singleShot(0, this, [this] { m_table->fitColumns(window()->width()); });
}

// Collects typed characters until Return or Enter, then puts them into the search field in one go,
// replacing its text. The keys 4, 0, 1 and Enter search for "401" and leave the buffer empty for
// the next entry. Enter with nothing collected leaves the current search as it is.
void ProductsManageScreen::keyPressEvent(QKeyEvent* event)
{
    // A key held down counts once; its repeats go to the base class and add nothing to the buffer.
    if (event->isAutoRepeat()) {
        QWidget::keyPressEvent(event);
        return;
    }
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        if (!m_keyBuffer.isEmpty())
            searchField()->setText(m_keyBuffer);
        m_keyBuffer.clear();
        return;
    }
    m_keyBuffer += event->text();
}

void ProductsManageScreen::addProduct()
{
    runDetached(runAdd(), QStringLiteral("Add product"));
}

// The screen may be closed while the product is being created, so self is checked before any
// member is read. In that case, or when no product comes back, the host is not called.
QCoro::Task<void> ProductsManageScreen::runAdd()
{
    QPointer<ProductsManageScreen> self(this);
    const std::shared_ptr<Product> product = co_await service<ProductBloc>().createProduct();
    if (self && product && m_onProductSelected)
        m_onProductSelected(product);
}

void ProductsManageScreen::importProducts()
{
    // The services are looked up at each import, so a set replaced while the screen is open is
    // used from the next one on.
    const FileServices& files = fileServices();
    ImpexActions::startImport(
        this, kProductsKind, QStringLiteral("Products"), {files.picker, files.folders, files.opener});
}

// Takes the same kind and file services as the import, so the two must be kept in step when either
// changes.
void ProductsManageScreen::exportProducts()
{
    const FileServices& files = fileServices();
    ImpexActions::startExport(
        this, kProductsKind, QStringLiteral("Products"), {files.picker, files.folders, files.opener});
}
