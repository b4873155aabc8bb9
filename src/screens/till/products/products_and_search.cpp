/*
 * Builds the till's product browser and keeps it in step with the product and category boxes. A
 * choice of category, favourites or sort order ends in sortProducts, which refills the category's
 * list and then rebuilds the chips, the right end and the body; paging rebuilds just the cards.
 * Box changes start a zero-length timer whose timeout drops the search list and, unless favourites
 * are being edited, sorts again. The search list is filled either by a background coroutine or by
 * the first search, whichever comes first, and an empty list means "not made yet".
 */
#include "screens/till/products/products_and_search.h"

#include "backend/detached_task.h"
#include "blocs/bloc.h"
#include "blocs/general_setting_bloc.h"
#include "blocs/permission_checks.h"
#include "blocs/service_registry.h"
#include "components/v_button_chip.h"
#include "components/v_button_icon.h"
#include "components/v_button_primary.h"
#include "components/v_display_helpers.h"
#include "components/v_dropdown_chip_categories.h"
#include "components/v_dropdown_products.h"
#include "components/v_icons.h"
#include "components/v_palette.h"
#include "components/v_popup_menu_button.h"
#include "flows/till/list_page.h"
#include "flows/till/product_browser.h"
#include "flows/till/product_search_index.h"
#include "models/product.h"
#include "screens/till/products/favorites_grid.h"
#include "screens/till/products/product_card.h"
#include "screens/till/products/product_search_filters.h"
#include "store/box.h"
#include "store/build_behind.h"
#include "store/store.h"
#include "store/store_value.h"

#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <qcoro/qcorofuture.h>
#include <qcoro/qcorotimer.h>

namespace {

std::vector<std::shared_ptr<Product>> storedProducts()
{
    // A box that is not there reads as an empty catalogue.
    Box* box = localStore().box(QStringLiteral("productBox"));
    return box ? box->valuesAs<Product>() : std::vector<std::shared_ptr<Product>> {};
}

// The products that may be favourites, through the index's set of them: a large catalogue's few
// favourites are found without walking it.
std::vector<std::shared_ptr<Product>> storedFavouriteCandidates()
{
    return ProductSearchIndex::current().favouriteCandidates();
}

// The sellable products with their names, read a slice of the product box per event-loop turn
// (empty when the box closes meanwhile): a year's catalogue never holds the till.
QCoro::Task<NamedProducts> sellableNamedBehind()
{
    constexpr qsizetype keysPerCall = 1000;
    // The time is checked after a slice, not within one: each turn reads at least one slice and
    // may run somewhat past 6 ms. If slices took 4 ms, a turn would read two and yield at 8 ms.
    constexpr qint64 turnMs = 6;
    NamedProducts named;
    // Held weakly, because the box can go away while this coroutine is suspended.
    QPointer<Box> box = localStore().box(QStringLiteral("productBox"));
    if (!box)
        co_return named;
    named.reserve(std::size_t(box->length()));
    // Empty at the start to read from the first key; afterwards it is the key to resume from, and
    // empty again once the box is read through.
    std::optional<BoxKey> next;
    std::vector<BoxKey> passed;
    for (;;) {
        QElapsedTimer spent;
        spent.start();
        do {
            // Cleared for each slice, or the keys of earlier slices would be read and listed
            // again.
            passed.clear();
            // Only the keys are taken: the field number does not matter.
            next = box->peekStoredValueSlice(0, next, keysPerCall,
                [&](const BoxKey& key, const Record*, const StoreValue*) { passed.push_back(key); });
            for (const BoxKey& key : passed) {
                auto product = box->getAs<Product>(key);
                // Keys without a product and products that cannot be sold are left out. A missing
                // name becomes an empty sort key.
                if (product && isSellableProduct(*product))
                    named.emplace_back(product->name.value_or(QString()), std::move(product));
            }
        } while (next && spent.elapsed() < turnMs);
        if (!next)
            break;
        // A wait of zero still returns to the event loop, so input and painting get their turn
        // between slices.
        const std::chrono::milliseconds nextTurn(0);
        co_await QCoro::sleepFor(nextTurn);
        // Half a catalogue must not pass for the whole one, so what was read so far is dropped.
        // The empty result leaves the search list unmade, and warmUp fills it at the next search.
        if (!box)
            co_return NamedProducts {};
    }
    co_return named;
}

// Holds the address of the order string, not a copy: the table then does not depend on those
// strings being constructed before it, and they are read when the menu is built.
struct SortEntry
{
    const char* label;
    const QString* order;
};
// The menu shows the entries in this sequence, and sortEntries() reports them in it too.
const SortEntry kSortEntries[] = {
    {"Name A-Z", &ProductSortOrder::nameAscending},
    {"Name Z-A", &ProductSortOrder::nameDescending},
    {"Price High-Low", &ProductSortOrder::priceDescending},
    {"Price Low-High", &ProductSortOrder::priceAscending},
};

// Mutes the text through the palette's alpha: the surface's text colour at 60 percent.
QLabel* mutedLabel(const QString& text, int size, int weight, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setFont(VKit::font(size, weight));
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, VKit::withAlpha(VPalette::roles().onSurface, 0.6));
    label->setPalette(palette);
    return label;
}

// The content of a category chip: a small colour swatch beside the name. The swatch is painted
// from the colour's #rrggbb form, which carries no alpha.
QWidget* chipLabel(const QColor& colour, const QString& name, QWidget* parent)
{
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    auto* swatch = new QLabel(row);
    swatch->setFixedSize(10, 10);
    swatch->setStyleSheet(QStringLiteral("background:%1;border-radius:2px;").arg(colour.name()));
    layout->addWidget(swatch);
    auto* text = new QLabel(name, row);
    text->setFont(VKit::font(14, 500));
    layout->addWidget(text);
    return row;
}

} // namespace

// The order matters: settings and favourites are read first, then the widgets are made, then the
// timer is connected. sortProducts comes after these because it fills the chip row, the right end
// and the body pages, and needs them all to exist.
ProductsAndSearch::ProductsAndSearch(Callbacks callbacks, QWidget* parent)
    : QWidget(parent)
    , m_callbacks(std::move(callbacks))
{
    setObjectName(QStringLiteral("productsAndSearch"));
    // Done ahead of creating the search field, so the default filters are in place when it is
    // made.
    installProductSearchFilters();
    const VColorRoles& roles = VPalette::roles();
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, roles.background);
    palette.setColor(QPalette::WindowText, roles.onSurface);
    setPalette(palette);

    m_sortOrder = sortOrderFromSettings();
    m_localFavorites = favouritesInOrder(storedFavouriteCandidates());

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 16, 20, 16);
    column->setSpacing(12);

    // Left empty when the till gave no product editor; otherwise it goes through addProduct, which
    // checks the permission. The typed text is not passed on.
    std::function<void(const QString&)> onAdd;
    if (m_callbacks.onAddProduct)
        onAdd = [this](const QString&) { addProduct(); };
    m_searchProducts = std::make_shared<std::vector<std::shared_ptr<Product>>>();
    // The loader below may be called when this widget is gone; the weak pointer lets it answer
    // with an empty list.
    QPointer<ProductsAndSearch> self(this);
    m_search = new VDropdownProducts(
        [self]() -> QCoro::Task<std::vector<std::shared_ptr<Product>>> {
            if (!self)
                co_return std::vector<std::shared_ptr<Product>> {};
            // Makes the list now if the background run has not finished it, so a search never
            // waits for that run.
            self->warmUp();
            // A copy: co_return moves from an lvalue it is given, which would empty the till's list.
            std::vector<std::shared_ptr<Product>> products = *self->m_searchProducts;
            co_return products;
        },
        m_callbacks.onSelect, onAdd, this);
    column->addWidget(m_search);

    auto* chipBar = new QHBoxLayout;
    chipBar->setSpacing(10);
    m_chipScroll = new QScrollArea(this);
    m_chipScroll->setFrameShape(QFrame::NoFrame);
    m_chipScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_chipScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_chipScroll->setWidgetResizable(true);
    m_chipScroll->setFixedHeight(41);
    m_chipScroll->viewport()->setAutoFillBackground(false);
    // Wheel events over the chips arrive at the viewport, not at the scroll area, so the filter
    // sits there.
    m_chipScroll->viewport()->installEventFilter(this);
    m_chipRow = new QWidget(m_chipScroll);
    m_chipRow->setAutoFillBackground(false);
    m_chipLayout = new QHBoxLayout(m_chipRow);
    m_chipLayout->setContentsMargins(0, 2, 0, 2);
    m_chipLayout->setSpacing(5);
    m_chipScroll->setWidget(m_chipRow);
    chipBar->addWidget(m_chipScroll, 1);
    m_rightEnd = new QHBoxLayout;
    m_rightEnd->setSpacing(0);
    chipBar->addLayout(m_rightEnd);
    column->addLayout(chipBar);

    m_body = new QStackedWidget(this);
    m_favouritesPage = new QWidget(m_body);
    auto* favouritesColumn = new QVBoxLayout(m_favouritesPage);
    favouritesColumn->setContentsMargins(0, 0, 0, 0);
    m_body->addWidget(m_favouritesPage);

    m_gridPage = new QWidget(m_body);
    auto* gridColumn = new QVBoxLayout(m_gridPage);
    gridColumn->setContentsMargins(0, 0, 0, 0);
    gridColumn->setSpacing(10);
    m_gridScroll = new QScrollArea(m_gridPage);
    m_gridScroll->setFrameShape(QFrame::NoFrame);
    m_gridScroll->setWidgetResizable(true);
    m_gridScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_gridScroll->viewport()->setAutoFillBackground(false);
    // Has no layout: placeCards sets each card's geometry. The scroll area gives it its width, and
    // the minimum height set there makes it scroll.
    m_grid = new QWidget(m_gridScroll);
    m_grid->setAutoFillBackground(false);
    m_gridScroll->setWidget(m_grid);
    gridColumn->addWidget(m_gridScroll, 1);
    auto* pager = new QHBoxLayout;
    pager->addStretch(1);
    const auto arrowOptions = VButtonIconOptions::plain(roles.onSurface, 22);
    // The arrows just ask for the neighbouring page; setPage settles which page that is and
    // buildPage enables or greys them.
    m_back = new VButtonIcon(
        VIcon::chevronLeft, [this] { setPage(m_currentPage - 1); }, arrowOptions, m_gridPage);
    m_back->setObjectName(QStringLiteral("pageBack"));
    m_back->setGreyWhenDisabled(true);
    pager->addWidget(m_back);
    m_pageLabel = mutedLabel(QString(), 14, 500, m_gridPage);
    m_pageLabel->setObjectName(QStringLiteral("pageText"));
    pager->addWidget(m_pageLabel);
    m_forward = new VButtonIcon(
        VIcon::chevronRight, [this] { setPage(m_currentPage + 1); }, arrowOptions, m_gridPage);
    m_forward->setObjectName(QStringLiteral("pageForward"));
    m_forward->setGreyWhenDisabled(true);
    pager->addWidget(m_forward);
    pager->addStretch(1);
    gridColumn->addLayout(pager);
    m_body->addWidget(m_gridPage);

    m_emptyPage = new QWidget(m_body);
    auto* emptyColumn = new QVBoxLayout(m_emptyPage);
    emptyColumn->addStretch(1);
    auto* icon = new QLabel(m_emptyPage);
    icon->setPixmap(VIcons::pixmap(VIcon::package, VKit::withAlpha(roles.onSurface, 0.3), 64));
    icon->setFixedSize(64, 64);
    icon->setScaledContents(true);
    emptyColumn->addWidget(icon, 0, Qt::AlignHCenter);
    m_emptyText = new QLabel(m_emptyPage);
    m_emptyText->setObjectName(QStringLiteral("emptyText"));
    m_emptyText->setFont(VKit::font(18, 600));
    m_emptyText->setAlignment(Qt::AlignCenter);
    emptyColumn->addWidget(m_emptyText);
    VPrimaryButton::Options addOptions;
    addOptions.icon = VIcon::plus;
    m_addProduct = new VPrimaryButton(
        [this] { addProduct(); }, VKit::accent(), Qt::white, QStringLiteral("Add Product"), addOptions, m_emptyPage);
    m_addProduct->setFixedWidth(180);
    m_addProduct->setVisible(bool(m_callbacks.onAddProduct));
    emptyColumn->addWidget(m_addProduct, 0, Qt::AlignHCenter);
    emptyColumn->addStretch(2);
    m_body->addWidget(m_emptyPage);
    column->addWidget(m_body, 1);

    // A zero-length single shot gathers a burst of changes: each one restarts the timer, so 500
    // records written in one go lead to one refresh on the next turn of the event loop.
    m_refresh.setSingleShot(true);
    m_refresh.setInterval(0);
    connect(&m_refresh, &QTimer::timeout, this, &ProductsAndSearch::refreshFromStore);
    for (const char* name : {"productBox", "categoryBox"}) {
        // A box missing at this point is not connected, so its later changes do not reach this
        // widget.
        if (Box* box = localStore().box(QString::fromLatin1(name)))
            connect(box, &Box::changed, &m_refresh, qOverload<>(&QTimer::start));
    }
    sortProducts();
    // The search list and index are made after the first paint, not on the way to it; a year's
    // catalogue is built a slice per turn first, so the till answers the cashier meanwhile.
    runDetached(warmUpBehind(this), QStringLiteral("Preparing the product search"));
}

// Static and given a weak pointer because the widget may be destroyed during any wait. After each
// co_await, self is tested before it is used again.
QCoro::Task<void> ProductsAndSearch::warmUpBehind(QPointer<ProductsAndSearch> self)
{
    co_await QCoro::sleepFor(std::chrono::milliseconds(0));
    // The boxes are prepared before the index and the list, which come after them in the same run,
    // one wait at a time.
    for (const char* name : {"productBox", "productTagJoinBox", "barcodeBox"}) {
        if (!self)
            co_return;
        co_await buildBehind(localStore().box(QString::fromLatin1(name)));
    }
    if (!self)
        co_return;
    co_await ProductSearchIndex::current().buildBehind();
    if (!self)
        co_return;
    // A search typed during the waits has already made the list through warmUp, so the work below
    // would be wasted.
    if (!self->m_searchProducts->empty())
        co_return;
    // Remembered to notice a catalogue change during the reading and sorting: if the count was 3
    // here and is 4 at the end, the sorted list is stale and is dropped. A change whose refresh
    // has not run yet has not been counted, which is why the timer is checked as well.
    const int changesBefore = self->m_catalogueRefreshes;
    NamedProducts named = co_await sellableNamedBehind();
    if (!self)
        co_return;
    ProductList sorted = co_await sortedByNameBehind(std::move(named));
    // A search typed meanwhile made the list itself; a change to the catalogue meanwhile leaves
    // the list to be made again at the next search.
    if (self && self->m_searchProducts->empty() && !self->m_refresh.isActive()
        && self->m_catalogueRefreshes == changesBefore)
        *self->m_searchProducts = std::move(sorted);
}

// Makes the index and the search list in one go, for a search that comes before the background run
// is done. With the list already there it just makes sure of the index. A catalogue without
// sellable products leaves the list empty, so it is read again on the next call.
void ProductsAndSearch::warmUp()
{
    ProductSearchIndex::current().ensureBuilt();
    if (!m_searchProducts->empty())
        return;
    *m_searchProducts = sellableProducts(storedProducts());
    ::sortProducts(*m_searchProducts, ProductSortOrder::nameAscending);
}

void ProductsAndSearch::refreshFromStore()
{
    // The count and the clearing come before the editing check: the search list is renewed even
    // while the favourites are left alone.
    ++m_catalogueRefreshes;
    m_searchProducts->clear();
    // A grid being edited (or saving, or holding a picked-up tile) keeps its own list.
    if (m_isEditingFavourites || (m_favorites && (m_favorites->isEditMode() || m_favorites->isSaving())))
        return;
    m_localFavorites = favouritesInOrder(storedFavouriteCandidates());
    sortProducts();
}

// Cuts the same range out of the list as buildPage shows; the page's end is exclusive.
std::vector<std::shared_ptr<Product>> ProductsAndSearch::pagedProducts() const
{
    const ListPage page = ListPage::of(int(m_categoryProducts.size()), m_currentPage, ProductBrowserLimits::pageSize);
    return {m_categoryProducts.begin() + page.first, m_categoryProducts.begin() + page.end};
}

QString ProductsAndSearch::pageText() const
{
    return m_pageLabel->text();
}

QString ProductsAndSearch::emptyText() const
{
    return m_emptyText->text();
}

bool ProductsAndSearch::showsEmptyPanel() const
{
    return m_body->currentWidget() == m_emptyPage;
}

// Clearing the category is what selects the favourites: the other methods take an empty
// m_selectedCategory to mean them.
void ProductsAndSearch::selectFavourites()
{
    m_selectedCategory.reset();
    m_currentPage = 0;
    sortProducts();
}

// Looks the guid up among the live categories at the time of the call. A guid no longer found,
// such as one from a chip pressed just before its category was removed, changes nothing.
void ProductsAndSearch::selectCategory(const QString& guid)
{
    for (const auto& category : liveCategories()) {
        if (category->guid == guid) {
            // The favourites grid stays alive behind the category's page, so its edit mode has to
            // be ended here; left on, refreshFromStore would keep returning early and the category
            // would not follow the catalogue.
            endFavouriteEditing();
            m_selectedCategory = category;
            m_currentPage = 0;
            sortProducts();
            return;
        }
    }
}

void ProductsAndSearch::setSortOrder(const QString& order)
{
    // The setting is kept locally before the write-through waits: the order applies at once.
    runDetached(service<GeneralSettingBloc>().upsertGeneralSetting(ProductSortOrder::settingKey, order),
        QStringLiteral("Till sort order"));
    // Set before sortProducts, which sorts by this field and ticks the matching menu entry.
    m_sortOrder = order;
    m_currentPage = 0;
    sortProducts();
}

void ProductsAndSearch::setPage(int page)
{
    const ListPage clamped = ListPage::of(int(m_categoryProducts.size()), page, ProductBrowserLimits::pageSize);
    // Asking for the page already shown keeps its cards and the scroll position.
    if (clamped.page == m_currentPage)
        return;
    m_currentPage = clamped.page;
    buildPage();
}

void ProductsAndSearch::endFavouriteEditing()
{
    // Leaving the favourites ends their editing: the catalogue's refreshes resume.
    const bool gridEditing = m_favorites && m_favorites->isEditMode();
    if (!m_isEditingFavourites && !gridEditing)
        return;
    // Both edit states are switched off before the timer can fire, since refreshFromStore skips
    // the lists while either is on. The refresh then catches up on changes held back during the
    // editing.
    m_isEditingFavourites = false;
    if (m_favorites)
        m_favorites->setEditing(false);
    m_refresh.start();
}

// Passes the state to the living grid instead of rebuilding it through showBody. The edit button
// goes away while editing and comes back afterwards.
void ProductsAndSearch::setEditingFavourites(bool editing)
{
    m_isEditingFavourites = editing;
    if (m_favorites)
        m_favorites->setEditing(editing);
    buildRightEnd();
}

// The one path by which a changed selection, order or catalogue reaches the screen. It keeps the
// current page where it can, so callers that want the first page set m_currentPage to 0
// beforehand.
void ProductsAndSearch::sortProducts()
{
    if (m_selectedCategory) {
        // The index keeps each category's sellable products; the box is not read per switch.
        m_categoryProducts
            = ProductSearchIndex::current().sellableInCategory(m_selectedCategory->guid.value_or(QString()));
        ::sortProducts(m_categoryProducts, m_sortOrder);
    } else {
        m_categoryProducts.clear();
    }
    // The list may have become shorter since the page was chosen; the index is settled against the
    // new size before the body is built.
    m_currentPage = ListPage::of(int(m_categoryProducts.size()), m_currentPage, ProductBrowserLimits::pageSize).page;
    buildChips();
    buildRightEnd();
    showBody();
}

void ProductsAndSearch::buildChips()
{
    // Emptied along with the row, so chips() does not hand out pointers to deleted buttons.
    m_chips.clear();
    while (QLayoutItem* item = m_chipLayout->takeAt(0)) {
        // The widgets are deleted at once, which is why the press handlers below are queued. The
        // closing stretch has no widget, and deleting null does nothing.
        delete item->widget();
        delete item;
    }
    m_categoryDropdown = nullptr;
    // A press rebuilds the row, chip and all: it runs once the chip's own event is over.
    auto* favourites = new VChipButton(
        [this] {
            QMetaObject::invokeMethod(
                this, [this] { selectFavourites(); }, Qt::QueuedConnection);
        },
        QStringLiteral("Favourites"), std::nullopt, !m_selectedCategory, m_chipRow);
    favourites->setObjectName(QStringLiteral("favouritesChip"));
    m_chipLayout->addWidget(favourites);
    m_chips << favourites;
    const auto categories = liveCategories();
    // The number of live categories decides the form of the row: none beyond the favourites, a
    // chip for each, or one dropdown for them all.
    switch (categoryChipLayout(int(categories.size()))) {
    case CategoryChipLayout::favouritesOnly:
        break;
    case CategoryChipLayout::oneChipEach:
        for (const auto& category : categories) {
            // Copied into the handler, which outlives this loop; the category is looked up again
            // by guid when the chip is pressed.
            const QString guid = category->guid.value_or(QString());
            const bool selected = m_selectedCategory && m_selectedCategory->guid == category->guid;
            auto* chip = new VChipButton(
                [this, guid] {
                    QMetaObject::invokeMethod(
                        this, [this, guid] { selectCategory(guid); }, Qt::QueuedConnection);
                },
                chipLabel(categoryColorFromCategory(*category),
                    categoryChipName(*category, QStringLiteral("Unknown Category")), nullptr),
                std::nullopt, selected, m_chipRow);
            chip->setObjectName(QStringLiteral("categoryChip"));
            m_chipLayout->addWidget(chip);
            m_chips << chip;
        }
        break;
    case CategoryChipLayout::dropdown: {
        auto* dropdown = new VDropdownChipCategories(
            m_selectedCategory,
            []() -> QCoro::Task<std::vector<std::shared_ptr<VCategory>>> { co_return liveCategories(); },
            [this](const QString& guid) {
                // Rebuilding the chip row deletes the dropdown that reports: do it once it returned.
                QMetaObject::invokeMethod(
                    this, [this, guid] { selectCategory(guid); }, Qt::QueuedConnection);
            },
            m_chipRow);
        m_chipLayout->addWidget(dropdown);
        m_categoryDropdown = dropdown;
        break;
    }
    }
    // Takes up the spare width, so the chips stay together at the left.
    m_chipLayout->addStretch(1);
}

// Shows the edit button for the favourites, nothing while they are being edited, or the sort menu
// for a category.
void ProductsAndSearch::buildRightEnd()
{
    while (QLayoutItem* item = m_rightEnd->takeAt(0)) {
        if (QWidget* widget = item->widget())
            widget->deleteLater();
        delete item;
    }
    // Cleared before the early return below, so the accessors give null for whatever is not shown.
    m_editButton = nullptr;
    m_sortMenu = nullptr;
    const VColorRoles& roles = VPalette::roles();
    if (!m_selectedCategory) {
        if (m_isEditingFavourites)
            return;
        auto options = VButtonIconOptions::plain(roles.onSurface, 20);
        options.backgroundColor = roles.surface;
        m_editButton = new VButtonIcon(
            VIcon::edit, [this] { setEditingFavourites(true); }, options, this);
        m_editButton->setObjectName(QStringLiteral("editFavourites"));
        m_editButton->setFixedSize(40, 40);
        m_rightEnd->addWidget(m_editButton);
        return;
    }
    QList<VPopupMenuItem> items;
    m_sortEntries.clear();
    // Stays empty when the stored order matches none of the entries; no entry carries the tick
    // then.
    m_tickedSortEntry.clear();
    for (const SortEntry& entry : kSortEntries) {
        const QString order = *entry.order;
        m_sortEntries << QString::fromLatin1(entry.label);
        if (order == m_sortOrder)
            m_tickedSortEntry = QString::fromLatin1(entry.label);
        VPopupMenuItem item;
        item.icon = order == m_sortOrder ? VIcon::circleCheck : VIcon::circle;
        item.label = QString::fromLatin1(entry.label);
        item.textColor = roles.onSurface;
        // Queued because setSortOrder replaces the menu this entry belongs to; the order string is
        // copied into the handler.
        item.onTap = [this, order] {
            QMetaObject::invokeMethod(
                this, [this, order] { setSortOrder(order); }, Qt::QueuedConnection);
        };
        items << item;
    }
    m_sortMenu = new VPopupMenuButton(VIcon::menu, QStringLiteral("Sort"), items, {}, this);
    m_sortMenu->setObjectName(QStringLiteral("sortMenu"));
    m_rightEnd->addWidget(m_sortMenu);
}

// Picks the page of the stack: favourites without a category, the empty panel for a category
// without products, otherwise the card grid.
void ProductsAndSearch::showBody()
{
    if (!m_selectedCategory) {
        // The grid is made afresh from m_localFavorites each time. It is deleted at once, so none
        // of its own callbacks may lead here directly.
        delete m_favorites;
        m_favorites = nullptr;
        FavoritesGrid::Callbacks callbacks;
        // Keeps this widget's copy in step with the edits, so a grid made later starts from the
        // edited list.
        callbacks.onChanged = [this](const FavouriteList& list) { m_localFavorites = list; };
        // Rebuilds the right end alone: going through sortProducts would delete the grid while it
        // is still calling.
        callbacks.onDone = [this] {
            m_isEditingFavourites = false;
            buildRightEnd();
        };
        callbacks.onSell = m_callbacks.onSelect;
        callbacks.onEditStarted = [this] {
            m_isEditingFavourites = true;
            buildRightEnd();
        };
        // The edit state is handed on, so a grid made during editing opens in edit mode.
        m_favorites = new FavoritesGrid(m_localFavorites, m_isEditingFavourites, callbacks, m_favouritesPage);
        m_favouritesPage->layout()->addWidget(m_favorites);
        m_body->setCurrentWidget(m_favouritesPage);
        return;
    }
    if (m_categoryProducts.empty()) {
        // Tells an empty catalogue from an empty category: with no box or no records the text is
        // "No Products Yet", with products elsewhere it is "No Products Found".
        Box* box = localStore().box(QStringLiteral("productBox"));
        m_emptyText->setText(
            !box || box->length() == 0 ? QStringLiteral("No Products Yet") : QStringLiteral("No Products Found"));
        m_body->setCurrentWidget(m_emptyPage);
        return;
    }
    m_body->setCurrentWidget(m_gridPage);
    buildPage();
}

// Makes cards for the current page alone, so the cost of a page does not grow with the size of the
// category.
void ProductsAndSearch::buildPage()
{
    qDeleteAll(m_cards);
    m_cards.clear();
    const ListPage page = ListPage::of(int(m_categoryProducts.size()), m_currentPage, ProductBrowserLimits::pageSize);
    for (int i = page.first; i < page.end; ++i) {
        auto* card = new ProductCard(m_categoryProducts[std::size_t(i)], m_callbacks.onSelect, m_grid);
        // A child added to a parent that is already visible stays hidden until it is shown.
        card->show();
        m_cards << card;
    }
    // Pages are counted from 0 inside and from 1 on screen: index 2 of 5 pages reads "Page 3 of
    // 5".
    m_pageLabel->setText(QStringLiteral("Page %1 of %2").arg(page.page + 1).arg(page.pageCount));
    m_back->setEnabled(page.canGoBack);
    m_forward->setEnabled(page.canGoForward);
    // A new page starts at its top, not where the last one was scrolled to.
    m_gridScroll->verticalScrollBar()->setValue(0);
    placeCards();
}

// Lays the cards out row by row in equal columns. It is run after the cards are made and on each
// resize, and it moves the existing cards without making new ones.
void ProductsAndSearch::placeCards()
{
    using namespace ProductGridLayout;
    const int columns = columnsFor(this);
    // The floor of 100 pixels covers a viewport that is still very narrow, such as before the
    // first layout.
    const int available = std::max(100, m_gridScroll->viewport()->width());
    // The gaps lie between columns, one fewer than the columns. With 4 columns, a gap of 10 and
    // 430 pixels, a tile is (430 - 30) / 4 = 100 wide; a remainder stays free at the right.
    const int tileWidth = (available - (columns - 1) * gap) / columns;
    // With 4 columns, card 5 lands in column 5 % 4 = 1 and row 5 / 4 = 1, both counted from 0.
    for (int i = 0; i < m_cards.size(); ++i)
        m_cards[i]->setGeometry(
            (i % columns) * (tileWidth + gap), (i / columns) * (tileHeight + gap), tileWidth, tileHeight);
    // Rounds up to whole rows: 9 cards in 4 columns give (9 + 3) / 4 = 3. The last row has no gap
    // below it, and without cards the height would be minus one gap, so it is held at 0.
    const int rows = (int(m_cards.size()) + columns - 1) / columns;
    m_grid->setMinimumHeight(std::max(0, rows * (tileHeight + gap) - gap));
}

void ProductsAndSearch::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    placeCards();
}

bool ProductsAndSearch::eventFilter(QObject* watched, QEvent* event)
{
    // The chip row scrolls sideways under a vertical wheel.
    if (watched == m_chipScroll->viewport() && event->type() == QEvent::Wheel) {
        auto* wheel = static_cast<QWheelEvent*>(event);
        QScrollBar* bar = m_chipScroll->horizontalScrollBar();
        // A wheel turned away from the user has a positive delta and moves the row towards its
        // start: a delta of 120 lowers the bar's value by 120. The bar itself keeps the value
        // within its range.
        bar->setValue(bar->value() - wheel->angleDelta().y());
        // Reports the event as handled, so the scroll area does not act on it as well.
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

// Shared by the search field's add entry and the empty panel's button. Without an editor callback
// it returns before the permission is checked.
void ProductsAndSearch::addProduct()
{
    if (!m_callbacks.onAddProduct || !checkPermission(this, QStringLiteral("Allow Products")))
        return;
    m_callbacks.onAddProduct();
}
