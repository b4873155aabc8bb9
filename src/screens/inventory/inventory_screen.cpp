#include "components/v_hub_sidebar.h"
#include "screens/inventory/inventory_screen.h"

#include "app/placeholder_screen.h"
#include "blocs/local_config_bloc.h"
#include "blocs/service_registry.h"
#include "components/v_back_icon.h"
#include "components/v_palette.h"
#include "components/v_sidebar_item.h"
#include "models/attribute.h"
#include "models/brand.h"
#include "models/product.h"
#include "models/promotion.h"
#include "models/stock_take.h"
#include "components/v_toast_error.h"
#include "screens/inventory/stock_take/stock_take_count_screen.h"
#include "screens/inventory/stock_take/stock_take_detail_screen.h"
#include "screens/inventory/stock_take/stock_take_manage_screen.h"
#include "models/v_category.h"
#include "resources/helper_methods_permissions.h"
#include "screens/inventory/attributes_screens.h"
#include "screens/inventory/brands_screens.h"
#include "screens/inventory/catalogue_screen_constants.h"
#include "screens/inventory/categories_screens.h"
#include "screens/promotions/promotion_editor_screen.h"
#include "screens/promotions/promotions_manage_screen.h"
#include "store/box.h"
#include "store/store.h"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPropertyAnimation>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

namespace {

namespace CS = CatalogueScreens;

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
            p.rotate(-70);
            p.drawEllipse(QPointF(0, 0), 11, 4.5);
            p.restore();
            p.setBrush(m_color);
            p.drawEllipse(QPointF(14, 14), 2, 2);
            break;
        case SectionIcon::ticket: {
            QPainterPath path;
            path.moveTo(3, 8);
            path.lineTo(25, 8);
            path.lineTo(25, 11);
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

struct Section
{
    const char* title;
    const char* subtitle;
    SectionIcon icon;
    int tab;
};

// The sidebar's entries in their order; each shows under its own condition.
constexpr Section kSections[] = {
    {"Products", "Add and manage products", SectionIcon::parcel, InventoryScreen::products},
    {"Categories", "Add and manage categories", SectionIcon::shapes, InventoryScreen::categories},
    {"Brands", "Add and manage brands", SectionIcon::tag, InventoryScreen::brands},
    {"Attributes", "Add and manage variant attributes", SectionIcon::orbits, InventoryScreen::attributes},
    {"Promotions", "Run and manage promotions", SectionIcon::ticket, InventoryScreen::promotions},
    {"Stock Take", "Count and keep track of stock", SectionIcon::sheet, InventoryScreen::stockTake},
};

} // namespace

void InventoryScreen::setProductsPages(ProductsListFactory list, ProductsEditorFactory editor)
{
    productsList() = std::move(list);
    productsEditor() = std::move(editor);
}

InventoryScreen::InventoryScreen(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("inventoryScreen"));
    m_row = new QHBoxLayout(this);
    m_row->setContentsMargins(0, 0, 0, 0);
    m_row->setSpacing(0);
    m_docked = new QWidget(this);
    m_docked->setObjectName(QStringLiteral("dockedSidebar"));
    m_docked->setFixedWidth(CS::sidebarWidth);
    new QVBoxLayout(m_docked);
    m_docked->layout()->setContentsMargins(0, 0, 0, 0);
    m_row->addWidget(m_docked);
    m_contentHolder = new QWidget(this);
    m_contentLayout = new QVBoxLayout(m_contentHolder);
    m_contentLayout->setContentsMargins(0, 0, 0, 0);
    m_row->addWidget(m_contentHolder, 1);
    m_layer = VHubSidebar::dimLayer([this] { closeSidebar(); }, this);
    m_layer->hide();
    m_overlay = new QWidget(this);
    m_overlay->setObjectName(QStringLiteral("overlaySidebar"));
    new QVBoxLayout(m_overlay);
    m_overlay->layout()->setContentsMargins(0, 0, 0, 0);
    m_overlay->hide();

    // The opening rule: Products first for those who may see it, and a stock take in progress
    // always opens on its counting screen.
    m_selected = checkPermission(this, QStringLiteral("Allow Products")) ? products : categories;
    if (stockTakeInProgress()) {
        m_modes[stockTake] = 1;
        m_selected = stockTake;
    }
    connect(&service<LocalConfigBloc>(), &Bloc::changed, this, &InventoryScreen::rebuildSidebar);
    rebuild();
}

InventoryScreen::~InventoryScreen() = default;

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

QStringList InventoryScreen::sidebarTitles() const
{
    return m_titles;
}

void InventoryScreen::selectTab(int tab)
{
    m_selected = tab;
    m_sidebarOpen = false;
    rebuild();
}

void InventoryScreen::toggleSidebar()
{
    m_sidebarOpen = !m_sidebarOpen;
    placeSidebar();
}

void InventoryScreen::closeSidebar()
{
    m_sidebarOpen = false;
    placeSidebar();
}

void InventoryScreen::openRecord(int tab, std::shared_ptr<Record> record)
{
    m_holds[std::size_t(tab)] = std::make_unique<OpenEditors::Hold>(record.get());
    m_records[std::size_t(tab)] = std::move(record);
    m_modes[std::size_t(tab)] = 1;
    rebuild();
}

void InventoryScreen::closeEditor(int tab)
{
    m_selected = tab;
    m_modes[std::size_t(tab)] = 0;
    m_holds[std::size_t(tab)].reset();
    rebuild();
}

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
        take->status = 0;
        if (take->isInBox())
            take->save();
        m_detailTake.reset();
        m_modes[stockTake] = 1;
    } else {
        m_detailTake = std::move(take);
    }
    rebuild();
}

void InventoryScreen::showStockTakeDetail(std::shared_ptr<StockTake> take)
{
    m_detailTake = std::move(take);
    rebuild();
}

void InventoryScreen::closeStockTake()
{
    m_detailTake.reset();
    m_modes[stockTake] = 0;
    rebuild();
}

void InventoryScreen::rebuild()
{
    m_modes[stockTake] = stockTakeInProgress() ? 1 : 0;
    QWidget* next = buildContent();
    if (m_content) {
        m_contentLayout->removeWidget(m_content);
        m_content->deleteLater();
    }
    m_content = next;
    m_contentLayout->addWidget(m_content);
    rebuildSidebar();
}

QWidget* InventoryScreen::buildContent()
{
    const int tab = m_selected;
    const bool editor = m_modes[std::size_t(tab)] == 1;
    const auto record = m_records[std::size_t(tab)];
    QPointer<InventoryScreen> self(this);
    auto menu = [self] {
        if (self)
            self->toggleSidebar();
    };
    auto close = [self, tab] {
        // Later: the editor that asks is still on the call stack.
        QTimer::singleShot(0, self, [self, tab] {
            if (self)
                self->closeEditor(tab);
        });
    };
    auto open = [self, tab](std::shared_ptr<Record> chosen) {
        QTimer::singleShot(0, self, [self, tab, chosen] {
            if (self)
                self->openRecord(tab, chosen);
        });
    };
    switch (tab) {
    case products:
        if (editor && productsEditor())
            return productsEditor()(std::static_pointer_cast<Product>(record), menu, close);
        if (productsList())
            return productsList()([open](std::shared_ptr<Product> product) { open(product); }, menu);
        return new PlaceholderScreen(QStringLiteral("Products"), this);
    case categories:
        if (editor)
            return new CategoryEditorScreen(std::static_pointer_cast<VCategory>(record), menu, close, this);
        return new CategoriesManageScreen([open](std::shared_ptr<VCategory> category) { open(category); }, menu, this);
    case brands:
        if (editor)
            return new BrandEditorScreen(std::static_pointer_cast<Brand>(record), menu, close, this);
        return new BrandsManageScreen([open](std::shared_ptr<Brand> brand) { open(brand); }, menu, this);
    case promotions:
        if (editor && record)
            return new PromotionEditorScreen(std::static_pointer_cast<Promotion>(record), menu, close, this);
        return new PromotionsManageScreen([open](std::shared_ptr<Promotion> promotion) { open(promotion); }, menu, this);
    case attributes:
        if (editor && record)
            return new AttributesMainEditorScreen(std::static_pointer_cast<Attribute>(record), menu, close, this);
        return new AttributesManageScreen([open](std::shared_ptr<Attribute> attribute) { open(attribute); }, menu, this);
    default: {
        const auto later = [self](std::function<void(InventoryScreen&)> change) {
            QTimer::singleShot(0, self, [self, change] {
                if (self)
                    change(*self);
            });
        };
        if (m_detailTake)
            return new StockTakeDetailScreen(m_detailTake, menu, [later] { later([](InventoryScreen& hub) { hub.closeStockTake(); }); }, this);
        if (m_modes[stockTake] == 1)
            return new StockTakeCountScreen(
                menu, [later] { later([](InventoryScreen& hub) { hub.closeStockTake(); }); },
                [later](std::shared_ptr<StockTake> take) {
                    later([take](InventoryScreen& hub) { hub.showStockTakeDetail(take); });
                },
                this);
        return new StockTakeManageScreen(
            menu, [later] { later([](InventoryScreen& hub) { hub.rebuild(); }); },
            [later](std::shared_ptr<StockTake> take) { later([take](InventoryScreen& hub) { hub.openStockTake(take); }); },
            this);
    }
    }
}

QWidget* InventoryScreen::buildSidebarPanel(QWidget* parent, bool withBack)
{
    QWidget* panel = VHubSidebar::panel(parent);
    panel->setObjectName(QStringLiteral("sidebarPanel"));
    auto* layout = new QVBoxLayout(panel);
    layout->setContentsMargins(16, 20, 16, 16);
    layout->setSpacing(6);
    if (withBack) {
        auto* back = new VBackIcon([this] { closeSidebar(); }, {.iconData = VIcon::arrowBack, .iconSize = 25}, panel);
        back->setObjectName(QStringLiteral("sidebarBack"));
        layout->addWidget(back, 0, Qt::AlignLeft);
        layout->addSpacing(15);
    }
    const bool online = service<LocalConfigBloc>().isOnline();
    QStringList titles;
    for (const Section& section : kSections) {
        bool shown = true;
        if (section.tab == products)
            shown = checkPermissionUpdateLive(this, QStringLiteral("Allow Products"), [this] { rebuildSidebar(); });
        else if (section.tab == promotions)
            shown = online;
        else if (section.tab == stockTake)
            shown = online
                && checkPermissionUpdateLive(this, QStringLiteral("Allow Stock Takes"), [this] { rebuildSidebar(); });
        if (!shown)
            continue;
        const bool selected = section.tab == m_selected;
        auto* icon = new SectionIconView(section.icon, selected ? VKit::accent() : VKit::grey(), panel);
        const int tab = section.tab;
        QPointer<InventoryScreen> self(this);
        auto* item = new VSidebarItem(QString::fromUtf8(section.title), QString::fromUtf8(section.subtitle), icon,
            selected,
            [self, tab] {
                QTimer::singleShot(0, self, [self, tab] {
                    if (self)
                        self->selectTab(tab);
                });
            },
            false, panel);
        item->setObjectName(QStringLiteral("section_%1").arg(tab));
        layout->addWidget(item);
        titles << QString::fromUtf8(section.title);
    }
    layout->addStretch();
    m_titles = titles;
    return panel;
}

void InventoryScreen::rebuildSidebar()
{
    sidebar().refill([this](QWidget* holder, bool inOverlay) { return buildSidebarPanel(holder, inOverlay); },
        window()->width(), m_sidebarOpen);
}

VHubSidebar InventoryScreen::sidebar()
{
    return VHubSidebar {.host = this,
        .docked = m_docked,
        .layer = m_layer,
        .overlay = m_overlay,
        .breakWidth = CS::sideMenuMaxWidth,
        .overlayWidth = CS::overlaySidebarWidth,
        .slideMs = CS::sidebarSlideMs};
}

void InventoryScreen::placeSidebar()
{
    sidebar().place(window()->width(), m_sidebarOpen);
}

void InventoryScreen::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    const int width = window()->width();
    const int widthClass = width > CS::sideMenuMaxWidth ? 2 : (width == CS::sideMenuMaxWidth ? 1 : 0);
    sidebar().fitToHost();
    if (widthClass != m_shownWidthClass) {
        m_shownWidthClass = widthClass;
        QTimer::singleShot(0, this, &InventoryScreen::rebuildSidebar);
    }
}
