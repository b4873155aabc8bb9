/*
 * Builds the inventory hub: a sidebar of sections and, beside it, a list or an editor made afresh
 * by the selected section's content lambda. A page asks for a change through the callbacks it was
 * given; these alter the mode, record, hold or detail take kept here, and rebuild() then shows the
 * result. Requests that replace a page are posted to the event loop, so the page asking is not
 * torn down inside its own call. Stock takes follow a separate path: their mode is derived from
 * the local store, and a take chosen for detail comes before it.
 */
#include "screens/inventory/inventory_screen.h"

#include "app/placeholder_screen.h"
#include "blocs/local_config_bloc.h"
#include "blocs/permission_checks.h"
#include "blocs/service_registry.h"
#include "components/v_palette.h"
#include "components/v_toast_error.h"
#include "models/attribute.h"
#include "models/brand.h"
#include "models/product.h"
#include "models/promotion.h"
#include "models/stock_take.h"
#include "models/v_category.h"
#include "screens/inventory/attributes_screens.h"
#include "screens/inventory/brands_screens.h"
#include "screens/inventory/catalogue_screen_constants.h"
#include "screens/inventory/categories_screens.h"
#include "screens/inventory/stock_take/stock_take_count_screen.h"
#include "screens/inventory/stock_take/stock_take_detail_screen.h"
#include "screens/inventory/stock_take/stock_take_manage_screen.h"
#include "screens/promotions/promotion_editor_screen.h"
#include "screens/promotions/promotions_manage_screen.h"
#include "store/box.h"
#include "store/store.h"

#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QTimer>

namespace {

namespace CS = CatalogueScreens;

// The factory lives in a function-local static, made on first use and shared by every hub.
// Returning a reference lets setProductsPages assign through the same accessor that the Products
// section reads.
InventoryScreen::ProductsListFactory& productsList()
{
    static InventoryScreen::ProductsListFactory factory;
    return factory;
}

InventoryScreen::ProductsEditorFactory& productsEditor()
{
    static InventoryScreen::ProductsEditorFactory factory;
    return factory;
}

enum class SectionIcon { parcel, shapes, tag, orbits, ticket, sheet };

// The sidebar's stroke icons, 28 pixels, strokes 1.5 wide.
class SectionIconView : public QWidget
{
public:
    SectionIconView(SectionIcon icon, QColor color, QWidget* parent)
        : QWidget(parent)
        , m_icon(icon)
        , m_color(color)
    {
        // The shapes below are written directly in this 28 by 28 space and nothing scales them, so
        // another size would crop them or leave them off centre.
        setFixedSize(28, 28);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(m_color, 1.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(Qt::NoBrush);
        switch (m_icon) {
        case SectionIcon::parcel:
            p.drawPolygon(QPolygonF {{14, 3}, {24, 8}, {24, 20}, {14, 25}, {4, 20}, {4, 8}});
            p.drawPolyline(QPolygonF {{4, 8}, {14, 13}, {24, 8}});
            p.drawLine(QPointF(14, 13), QPointF(14, 25));
            // Joins the midpoints of two opposite top edges: (4,8)-(14,3) gives (9,5.5), and
            // (14,13)-(24,8) gives (19,10.5).
            p.drawLine(QPointF(9, 5.5), QPointF(19, 10.5));
            break;
        case SectionIcon::shapes:
            p.drawRect(QRectF(4, 4, 8, 8));
            p.drawPolygon(QPolygonF {{20, 4}, {25, 12}, {15, 12}});
            p.drawEllipse(QPointF(9, 20), 4.5, 4.5);
            p.drawRoundedRect(QRectF(15.5, 15.5, 9, 9), 2, 2);
            break;
        case SectionIcon::tag: {
            QPainterPath path;
            path.moveTo(4, 5);
            path.lineTo(14, 5);
            path.lineTo(24, 15);
            path.lineTo(15, 24);
            path.lineTo(5, 14);
            path.closeSubpath();
            p.drawPath(path);
            p.drawEllipse(QPointF(9.5, 10), 1.8, 1.8);
            break;
        }
        case SectionIcon::orbits:
            p.save();
            p.translate(14, 14);
            p.rotate(35);
            p.drawEllipse(QPointF(0, 0), 11, 4.5);
            // Rotation accumulates: 35 - 70 = -35 degrees, so the second ellipse mirrors the
            // first.
            p.rotate(-70);
            p.drawEllipse(QPointF(0, 0), 11, 4.5);
            p.restore();
            // Set after restore(), which would otherwise bring back the empty brush and leave the
            // centre dot hollow.
            p.setBrush(m_color);
            p.drawEllipse(QPointF(14, 14), 2, 2);
            break;
        case SectionIcon::ticket: {
            QPainterPath path;
            path.moveTo(3, 8);
            path.lineTo(25, 8);
            path.lineTo(25, 11);
            // A half-circle notch cut into the right edge. The circle is centred on (25,14) with
            // radius 3; starting at 90 degrees, (25,11), and sweeping 180 counter-clockwise it
            // passes (22,14) and ends at (25,17). The left notch does the same from (3,17) up to
            // (3,11).
            path.arcTo(QRectF(22, 11, 6, 6), 90, 180);
            path.lineTo(25, 20);
            path.lineTo(3, 20);
            path.lineTo(3, 17);
            path.arcTo(QRectF(0, 11, 6, 6), 270, 180);
            path.closeSubpath();
            p.drawPath(path);
            p.drawLine(QPointF(11, 17), QPointF(17, 11));
            p.drawEllipse(QPointF(11.5, 11.5), 1.2, 1.2);
            p.drawEllipse(QPointF(16.5, 16.5), 1.2, 1.2);
            break;
        }
        case SectionIcon::sheet:
            p.drawRoundedRect(QRectF(5, 3, 15, 20), 2, 2);
            p.drawLine(QPointF(9, 8), QPointF(16, 8));
            p.drawLine(QPointF(9, 12), QPointF(14, 12));
            p.drawEllipse(QPointF(20, 20), 5, 5);
            p.drawPolyline(QPolygonF {{17.8, 20}, {19.5, 21.7}, {22.3, 18.6}});
            break;
        }
    }

private:
    SectionIcon m_icon;
    QColor m_color;
};

// The colour is fixed when the widget is made, so a change of selection needs a new icon, not a
// repaint.
QWidget* sectionIcon(SectionIcon icon, bool selected, QWidget* parent)
{
    return new SectionIconView(icon, selected ? VKit::accent() : VKit::grey(), parent);
}

// What a section's list and editor are given: the menu, back to the list, and a record to open.
struct PageCallbacks
{
    std::function<void()> menu;
    std::function<void()> close;
    std::function<void(std::shared_ptr<Record>)> open;
};

// Binds the callbacks to one tab, so a page need not know which section it belongs to. They hold
// the hub through a QPointer, because a copy kept by a page or a pending timer may outlive it.
PageCallbacks pageCallbacks(InventoryScreen* hub, int tab)
{
    QPointer<InventoryScreen> self(hub);
    return {.menu =
                [self] {
                    // Runs at once, unlike the other two, since it does not ask for the page to be
                    // replaced.
                    if (self)
                        self->toggleSidebar();
                },
        // Later: the editor that asks is still on the call stack.
        .close =
            [self, tab] {
                QTimer::singleShot(0, self, [self, tab] {
                    if (self)
                        self->closeEditor(tab);
                });
            },
        .open =
            [self, tab](std::shared_ptr<Record> chosen) {
                // Deferred for the same reason as close: the list that reports the choice is still
                // running. The shared pointer captured here keeps the record alive until the timer
                // fires.
                QTimer::singleShot(0, self, [self, tab, chosen] {
                    if (self)
                        self->openRecord(tab, chosen);
                });
            }};
}

} // namespace

// Only stores the factories. A hub already on screen picks them up the next time its Products page
// is built.
void InventoryScreen::setProductsPages(ProductsListFactory list, ProductsEditorFactory editor)
{
    productsList() = std::move(list);
    productsEditor() = std::move(editor);
}

InventoryScreen::InventoryScreen(QWidget* parent)
    : VHubScreen(VHubLook {.sidebarWidth = CS::sidebarWidth,
                     .breakWidth = CS::sideMenuMaxWidth,
                     .overlayWidth = CS::overlaySidebarWidth,
                     .slideMs = CS::sidebarSlideMs},
        parent)
{
    setObjectName(QStringLiteral("inventoryScreen"));
    // The content lambdas capture this and read the modes and records when they run, so handing
    // them over before the state is settled is fine.
    setSections(sections());
    // The opening rule: Products first for those who may see it, and a stock take in progress
    // always opens on its counting screen.
    setSelectedSection(checkPermission(this, QStringLiteral("Allow Products")) ? products : categories);
    if (stockTakeInProgress()) {
        // Modes are indexed by Tab value: 0 shows the list, 1 the editor or, for stock takes, the
        // counting screen.
        m_modes[stockTake] = 1;
        setSelectedSection(stockTake);
    }
    // The sections offered only when online depend on this configuration, so the sidebar is
    // rebuilt when it changes.
    connect(&service<LocalConfigBloc>(), &Bloc::changed, this, &InventoryScreen::rebuildSidebar);
    // Last, once the selection and modes are set, so the first page built is already the right
    // one.
    rebuild();
}

InventoryScreen::~InventoryScreen() = default;

// The order of this list differs from the numeric order of the ids: Attributes stands fourth but
// has id 5. State is looked up by id, never by position, so sections can be moved here without
// touching the arrays.
std::vector<VHubSection> InventoryScreen::sections()
{
    const auto icon = [](SectionIcon shape) {
        return [shape](bool selected, QWidget* parent) { return sectionIcon(shape, selected, parent); };
    };
    // Evaluated at each call rather than once, so the answer follows the connection state.
    const auto online = [] { return service<LocalConfigBloc>().isOnline(); };
    const auto editing = [this](int tab) { return m_modes[std::size_t(tab)] == 1; };
    const auto record = [this](int tab) { return m_records[std::size_t(tab)]; };
    return {
        {.id = products,
            .title = QStringLiteral("Products"),
            .subtitle = QStringLiteral("Add and manage products"),
            .icon = icon(SectionIcon::parcel),
            .permission = QStringLiteral("Allow Products"),
            .content =
                [this, editing, record] {
                    const PageCallbacks page = pageCallbacks(this, products);
                    // Falls through in steps: the editor if one is open and its factory is set,
                    // else the list, else the placeholder. The cast is unchecked and relies on
                    // openRecord having been given a Product for this tab.
                    if (editing(products) && productsEditor())
                        return productsEditor()(
                            std::static_pointer_cast<Product>(record(products)), page.menu, page.close);
                    if (productsList())
                        return productsList()(
                            [open = page.open](std::shared_ptr<Product> product) { open(product); }, page.menu);
                    // The cast gives this return the same type as the two above; without it the
                    // lambda's return type could not be deduced.
                    return static_cast<QWidget*>(new PlaceholderScreen(QStringLiteral("Products"), this));
                }},
        {.id = categories,
            .title = QStringLiteral("Categories"),
            .subtitle = QStringLiteral("Add and manage categories"),
            .icon = icon(SectionIcon::shapes),
            .content = [this, editing, record]() -> QWidget* {
                const PageCallbacks page = pageCallbacks(this, categories);
                if (editing(categories))
                    return new CategoryEditorScreen(
                        std::static_pointer_cast<VCategory>(record(categories)), page.menu, page.close, this);
                // The wrapper turns the typed pointer into the Record pointer that the shared open
                // callback takes.
                return new CategoriesManageScreen(
                    [open = page.open](std::shared_ptr<VCategory> category) { open(category); }, page.menu, this);
            }},
        {.id = brands,
            .title = QStringLiteral("Brands"),
            .subtitle = QStringLiteral("Add and manage brands"),
            .icon = icon(SectionIcon::tag),
            .content = [this, editing, record]() -> QWidget* {
                const PageCallbacks page = pageCallbacks(this, brands);
                if (editing(brands))
                    return new BrandEditorScreen(
                        std::static_pointer_cast<Brand>(record(brands)), page.menu, page.close, this);
                return new BrandsManageScreen(
                    [open = page.open](std::shared_ptr<Brand> brand) { open(brand); }, page.menu, this);
            }},
        {.id = attributes,
            .title = QStringLiteral("Attributes"),
            .subtitle = QStringLiteral("Add and manage variant attributes"),
            .icon = icon(SectionIcon::orbits),
            .content = [this, editing, record]() -> QWidget* {
                const PageCallbacks page = pageCallbacks(this, attributes);
                // Here a null record falls back to the list even in editing mode, whereas the
                // category and brand sections pass a null record on to their editor. Promotions
                // follow the same rule as this one.
                if (editing(attributes) && record(attributes))
                    return new AttributesMainEditorScreen(
                        std::static_pointer_cast<Attribute>(record(attributes)), page.menu, page.close, this);
                return new AttributesManageScreen(
                    [open = page.open](std::shared_ptr<Attribute> attribute) { open(attribute); }, page.menu, this);
            }},
        {.id = promotions,
            .title = QStringLiteral("Promotions"),
            .subtitle = QStringLiteral("Run and manage promotions"),
            .icon = icon(SectionIcon::ticket),
            .offered = online,
            .content = [this, editing, record]() -> QWidget* {
                const PageCallbacks page = pageCallbacks(this, promotions);
                if (editing(promotions) && record(promotions))
                    return new PromotionEditorScreen(
                        std::static_pointer_cast<Promotion>(record(promotions)), page.menu, page.close, this);
                return new PromotionsManageScreen(
                    [open = page.open](std::shared_ptr<Promotion> promotion) { open(promotion); }, page.menu, this);
            }},
        {.id = stockTake,
            .title = QStringLiteral("Stock Take"),
            .subtitle = QStringLiteral("Count and keep track of stock"),
            .icon = icon(SectionIcon::sheet),
            .offered = online,
            .permission = QStringLiteral("Allow Stock Takes"),
            .content = [this] { return stockTakePage(); }},
    };
}

// Scans the whole box for a take with status 0. The scan has no early exit, and records that are
// not stock takes are skipped by the dynamic cast. A missing box counts as no take in progress.
bool InventoryScreen::stockTakeInProgress() const
{
    Box* takes = localStore().box(QStringLiteral("stockTakeBox"));
    if (!takes)
        return false;
    bool found = false;
    takes->forEach([&](const BoxKey&, const std::shared_ptr<Record>& record) {
        if (const auto take = std::dynamic_pointer_cast<StockTake>(record); take && take->status == 0)
            found = true;
    });
    return found;
}

// Puts a tab into editing mode on the given record. The tab must be one of the Tab values, as it
// indexes the arrays unchecked, and the record must be of the type that section casts to.
void InventoryScreen::openRecord(int tab, std::shared_ptr<Record> record)
{
    // A product's editor holds its barcodes, composite rows and variants with it; the hub holds
    // as much, or they would go up under a product Cancel can still take back.
    const auto product = std::dynamic_pointer_cast<Product>(record);
    // Built from the raw pointer, so it must come before the record is moved from below. Assigning
    // it also drops the previous hold while the previous record is still owned by m_records.
    m_holds[std::size_t(tab)]
        = std::make_unique<OpenEditors::Hold>(record.get(), product ? product->guid.value_or(QString()) : QString());
    m_records[std::size_t(tab)] = std::move(record);
    m_modes[std::size_t(tab)] = 1;
    rebuild();
}

// Selects the tab as well, so closing returns to that section's list even if another was selected
// meanwhile. The record stays in m_records, but with mode 0 the sections ignore it, and the next
// openRecord replaces it.
void InventoryScreen::closeEditor(int tab)
{
    setSelectedSection(tab);
    m_modes[std::size_t(tab)] = 0;
    m_holds[std::size_t(tab)].reset();
    rebuild();
}

// Status 2 is a paused take, which resumes counting; any other status opens the detail screen, and
// a null take changes nothing.
void InventoryScreen::openStockTake(std::shared_ptr<StockTake> take)
{
    if (!take)
        return;
    if (take->status == 2) {
        // One take in progress at a time: a paused take waits while another is counted.
        if (stockTakeInProgress()) {
            VToastError::showToast(this, QStringLiteral("Complete or discard the stock take in progress first."),
                QStringLiteral("Stock Take In Progress"));
            return;
        }
        // Changed only after the check above, which would otherwise find this very take in
        // progress. Saving it lets the store report it as the take being counted.
        take->status = 0;
        if (take->isInBox())
            take->save();
        // stockTakePage looks at the detail take first, so one left over would hide the counting
        // screen.
        m_detailTake.reset();
        m_modes[stockTake] = 1;
    } else {
        m_detailTake = std::move(take);
    }
    rebuild();
}

// Leaves the mode alone, because a detail take is shown whatever the mode is.
void InventoryScreen::showStockTakeDetail(std::shared_ptr<StockTake> take)
{
    m_detailTake = std::move(take);
    rebuild();
}

// Clears the detail take too; resetting the mode alone would bring the same detail screen back.
void InventoryScreen::closeStockTake()
{
    m_detailTake.reset();
    m_modes[stockTake] = 0;
    rebuild();
}

// Derives the stock take mode from the store, overwriting whatever was set before. A take started,
// paused or completed by another screen is thus reflected without that screen telling the hub its
// mode.
void InventoryScreen::beforePage()
{
    m_modes[stockTake] = stockTakeInProgress() ? 1 : 0;
}

// Picks one of three pages in order of priority: the detail of a chosen take, the counting screen,
// then the list.
QWidget* InventoryScreen::stockTakePage()
{
    const PageCallbacks page = pageCallbacks(this, stockTake);
    QPointer<InventoryScreen> self(this);
    // Posts a change to the hub for the next turn of the event loop and drops it if the hub is
    // gone by then. Each callback below replaces the page that calls it, so none may run directly.
    const auto later = [self](std::function<void(InventoryScreen&)> change) {
        QTimer::singleShot(0, self, [self, change] {
            if (self)
                change(*self);
        });
    };
    if (m_detailTake)
        return new StockTakeDetailScreen(
            m_detailTake, page.menu, [later] { later([](InventoryScreen& hub) { hub.closeStockTake(); }); }, this);
    if (m_modes[stockTake] == 1)
        return new StockTakeCountScreen(
            page.menu, [later] { later([](InventoryScreen& hub) { hub.closeStockTake(); }); },
            [later](std::shared_ptr<StockTake> take) {
                later([take](InventoryScreen& hub) { hub.showStockTakeDetail(take); });
            },
            this);
    // The second callback only rebuilds, leaving it to the store to decide whether the list or the
    // counting screen comes next.
    return new StockTakeManageScreen(
        page.menu, [later] { later([](InventoryScreen& hub) { hub.rebuild(); }); },
        [later](std::shared_ptr<StockTake> take) { later([take](InventoryScreen& hub) { hub.openStockTake(take); }); },
        this);
}
