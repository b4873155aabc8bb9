/*
 * Searches the catalogue and lets the user pick one product from a popup. Each edit restarts a
 * short timer; when it runs out, the search merges two name-ordered sources, the shared product
 * index and a variant list kept here, and fills the model the delegate paints. The variant list
 * hangs on the product service, so fields share it, and it is refreshed lazily after catalogue
 * writes. A pick closes the popup and empties the field before the guid is handed over. The popup
 * is a child of the window, so the field itself places and deletes it.
 */
#include "components/v_dropdown_product_cost.h"

#include "blocs/helper_context.h"
#include "blocs/indexed_box.h"
#include "blocs/product_bloc.h"
#include "blocs/service_registry.h"
#include "components/v_display_helpers.h"
#include "components/v_icons.h"
#include "components/v_image_cache.h"
#include "components/v_palette.h"
#include "components/v_product_thumb.h"
#include "components/v_textfield.h"
#include "flows/till/product_browser.h"
#include "flows/till/product_search_index.h"
#include "models/attribute_line.h"
#include "models/product.h"
#include "models/product_variant_attribute.h"
#include "rules/payment_money.h"
#include "store/box.h"
#include "store/store.h"

#include <QAbstractListModel>
#include <QBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListView>
#include <QLocale>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QTimer>
#include <algorithm>
#include <map>

namespace {

// Used both by the delegate's size hint and by placePopup(), which works out the popup's height
// without asking the list; the two have to agree.
constexpr int kProductCostRowHeight = 56;
constexpr int kProductCostRowsShown = 6;
constexpr int kProductCostPopupGap = 4;
// Typing is searched this long after the last key.
constexpr int kProductCostDebounceMs = 300;

// An unset name and an empty one both read as "Unnamed".
QString productCostUnnamed(const std::optional<QString>& name)
{
    return name && !name->isEmpty() ? *name : QStringLiteral("Unnamed");
}

// Variant names and the variants to search, kept beside the product service: a variant's name
// is read from its joins and options by their indexes, and the list of variants follows every
// write to the catalogue's boxes.
class SupplierProductNames : public QObject
{
public:
    using Join = ProductVariantAttributeJoin;

    // Parented to the service, which therefore owns it and is where of() finds it again. Each
    // indexed box gets a single key, so index 0 means "by variant guid" for the joins and "by
    // guid" for the options.
    explicit SupplierProductNames(ProductBloc& products)
        : QObject(&products)
        , m_products(products)
        , m_joins(localStore().box(QStringLiteral("productVariantAttributeJoinBox")),
              std::vector<IndexedBox<Join>::KeyOf> {[](const Join& join) { return join.variantProductGuid; }})
        , m_options(localStore().box(QStringLiteral("attributeLineBox")),
              std::vector<IndexedBox<AttributeLine>::KeyOf> {[](const AttributeLine& line) { return line.guid; }})
    {
        // The flag tells the product box, whose writes can be filed key by key, from the join and
        // option boxes, whose writes cannot.
        const auto follow = [this](Box* box, bool products) {
            if (!box)
                return;
            connect(box, &Box::keysWritten, this, [this, box, products](const QList<BoxKey>& keys) {
                // Nothing to keep up to date yet: the next search reads the whole box anyway.
                if (!m_built)
                    return;
                // A written join or option does not say by its key which variants it renames, so
                // the list is dropped and read again at the next search. So is a batch of more
                // than 500 products; one of exactly 500 is still filed one by one.
                if (!products || keys.size() > 500) {
                    m_built = false;
                    return;
                }
                for (const BoxKey& key : keys) {
                    auto product = box->getAs<Product>(key);
                    // A parent's name is in each of its variants' names.
                    if (product && product->type == 3) {
                        // Stopping halfway through the keys is fine, as the rebuild clears
                        // whatever was filed before this one.
                        m_built = false;
                        return;
                    }
                    // A null product is passed on too: file() then only empties the slot the key
                    // held.
                    file(key, std::move(product));
                }
                // Sorting waits for the next search, so a run of writes costs one sort and not one
                // per write.
                m_sorted = false;
            });
        };
        follow(products.productBox(), true);
        follow(m_joins.box(), false);
        follow(m_options.box(), false);
    }

    static SupplierProductNames& of(ProductBloc& products)
    {
        // Found by its type among the service's children: it has no meta-object of its own.
        for (QObject* child : products.children()) {
            if (auto* names = dynamic_cast<SupplierProductNames*>(child))
                return *names;
        }
        // Not a leak: the constructor makes the service its parent.
        return *new SupplierProductNames(products);
    }

    // As the catalogue names a variant: its parent's name and each option, " / " between them;
    // its own name while an option is missing.
    QString variantName(const Product& product) const
    {
        // Read from the boxes and not from the cached list, so displayName() may call this before
        // any search has built it. For a parent "Shirt" with the options "Red" and "M" the result
        // is "Shirt / Red / M".
        if (!product.guid || !m_joins.box())
            return productCostUnnamed(product.name);
        QStringList options;
        for (const auto& join : m_joins.group(0, *product.guid)) {
            const auto option = m_options.box() ? m_options.first(0, join->attributeLineGuid) : nullptr;
            // One option without a name gives up the whole composed name, as a partial one could
            // look like another variant's.
            if (!option || !option->name || option->name->isEmpty())
                return productCostUnnamed(product.name);
            options.append(*option->name);
        }
        if (options.isEmpty())
            return productCostUnnamed(product.name);
        // A parent that is not found still leaves the options readable, as "Unnamed / Red / M".
        const auto parent = product.parent ? m_products.productByGuid(product.parent) : nullptr;
        options.prepend(productCostUnnamed(parent ? parent->name : std::nullopt));
        return options.join(QStringLiteral(" / "));
    }

    struct Variant
    {
        // Null marks a free slot, which the sort and the walk skip.
        std::shared_ptr<Product> product;
        QString name;
        QString searched; // the lower-cased name and SKU
    };

    // The variants whose name or SKU holds the lower-cased text, in name order.
    template<class Visit> void forEachMatching(const QString& lowered, Visit&& visit)
    {
        // The text must come lower-cased, since `searched` is. An empty text is contained in every
        // string and so matches all variants. A visitor returning false ends the walk; it gets a
        // reference into m_variants, so it must not write products meanwhile, which could refile
        // the slots.
        ensureBuilt();
        for (int slot : m_order) {
            const Variant& variant = m_variants[std::size_t(slot)];
            if (variant.product && variant.searched.contains(lowered) && !visit(variant))
                return;
        }
    }

private:
    // Two stages, each with its own flag: reading the box again, which makes the order stale as
    // well, and sorting, which is all that is needed after a few products were filed singly.
    void ensureBuilt()
    {
        if (!m_built) {
            m_built = true;
            m_variants.clear();
            m_slots.clear();
            m_free.clear();
            if (Box* box = m_products.productBox()) {
                // A record that is not a product casts to null, and file() leaves it out.
                box->forEach([&](const BoxKey& key, const std::shared_ptr<Record>& record) {
                    file(key, std::dynamic_pointer_cast<Product>(record));
                });
            }
            m_sorted = false;
        }
        if (!m_sorted) {
            m_sorted = true;
            m_order.clear();
            // The order holds slot numbers, so sorting moves integers and leaves the variants
            // where m_slots expects them.
            for (std::size_t i = 0; i < m_variants.size(); ++i) {
                if (m_variants[i].product)
                    m_order.push_back(int(i));
            }
            std::sort(m_order.begin(), m_order.end(), [this](int a, int b) {
                // Compared by character code, so "Zebra" comes before "apple";
                // productCostMatches() merges with the same comparison. Equal names fall back to
                // the slot number, which keeps their order definite although std::sort is not
                // stable.
                const int byName = m_variants[std::size_t(a)].name.compare(m_variants[std::size_t(b)].name);
                return byName != 0 ? byName < 0 : a < b;
            });
        }
    }

    // Takes the key's old entry out first and then files the product anew if it still qualifies,
    // so one path serves adding, changing and removing. A variant rewritten in slot 7 frees 7 and
    // takes it straight back, as the slot freed last is reused first.
    void file(const BoxKey& key, std::shared_ptr<Product> product)
    {
        const auto held = m_slots.find(key);
        if (held != m_slots.end()) {
            // Emptied and not erased from the vector: erasing would shift the later variants and
            // break the slot numbers kept for them.
            m_variants[std::size_t(held->second)] = Variant {};
            m_free.push_back(held->second);
            m_slots.erase(held);
        }
        // A product that stopped being a variant or was marked deleted ends here, its old entry
        // already gone.
        if (!product || product->type != 4 || product->deletedAt.isValid())
            return;
        Variant variant;
        variant.name = variantName(*product);
        // The control character keeps a match from running across the two parts: with the name
        // "Shirt / M" and the SKU "12", typing "m12" finds nothing.
        variant.searched = variant.name.toLower() + QChar(0x1f) + product->sku.value_or(QString()).toLower();
        // Moved last, because the name and the SKU above are still read through this pointer.
        variant.product = std::move(product);
        int slot;
        if (!m_free.empty()) {
            slot = m_free.back();
            m_free.pop_back();
            m_variants[std::size_t(slot)] = std::move(variant);
        } else {
            slot = int(m_variants.size());
            m_variants.push_back(std::move(variant));
        }
        m_slots.emplace(key, slot);
    }

    ProductBloc& m_products;
    IndexedBox<Join> m_joins;
    IndexedBox<AttributeLine> m_options;
    // False when the variants must be read from the box again; the initial state and the answer to
    // any write too broad to follow.
    bool m_built = false;
    bool m_sorted = false;
    std::vector<Variant> m_variants;
    // Holds filed variants only, so a key not found here has no slot to free.
    std::map<BoxKey, int> m_slots;
    std::vector<int> m_free;
    // Slots in name order, valid only while m_sorted is true.
    std::vector<int> m_order;
};

} // namespace

// Takes at most `limit` from each source, since either one alone might fill the page, and merges
// the two sorted lists. With the standard products "Apple" and "Cup", the variant "Bag / Red" and
// a limit of 2, the page is "Apple", "Bag / Red" and the total 3.
ProductCostMatches productCostMatches(const QString& text, const std::function<bool(const Product&)>& offer, int limit)
{
    ProductCostMatches matches;
    const QString lowered = text.toLower();
    std::vector<std::shared_ptr<Product>> standard;
    std::vector<std::pair<std::shared_ptr<Product>, QString>> variants;
    // Counted in full, kept up to a page each: the page is the first `limit` of both in name order.
    ProductSearchIndex::current().forEachMatching(text, [&](const std::shared_ptr<Product>& product) {
        // Variants are left to the second walk, which knows their full names; taking them here too
        // would list them twice. An empty `offer` admits everything.
        if (product->type == 4 || (offer && !offer(*product)))
            return true;
        ++matches.total;
        if (int(standard.size()) < limit)
            standard.push_back(product);
        // Goes on after the page is full, because the total still has to be counted.
        return true;
    });
    SupplierProductNames::of(service<ProductBloc>()).forEachMatching(lowered, [&](const auto& variant) {
        if (offer && !offer(*variant.product))
            return true;
        ++matches.total;
        if (int(variants.size()) < limit)
            variants.emplace_back(variant.product, variant.name);
        return true;
    });
    std::size_t s = 0;
    std::size_t v = 0;
    while (int(matches.products.size()) < limit && (s < standard.size() || v < variants.size())) {
        // Once one list runs out the other supplies the rest. On equal names the standard product
        // goes first, as the variant must compare strictly less. The merge relies on both lists
        // arriving in name order.
        const bool takeVariant = s >= standard.size()
            || (v < variants.size() && variants[v].second.compare(standard[s]->name.value_or(QString())) < 0);
        matches.products.push_back(takeVariant ? variants[v++].first : standard[s++]);
    }
    return matches;
}

QString VDropdownProductCost::costText(const Product& product)
{
    return money::text(money::cents(product.cost));
}

QString VDropdownProductCost::displayName(const Product& product)
{
    // Only variants go through the composed name. A standard product without a name gives an empty
    // text here, not "Unnamed".
    if (product.type == 4)
        return SupplierProductNames::of(service<ProductBloc>()).variantName(product);
    return product.name.value_or(QString());
}

// Holds one page of results with their texts and colours worked out once in setProducts(), so that
// painting and scrolling look up no names. It stands outside the unnamed namespace because the
// header declares it for the field's member.
class ProductCostModel : public QAbstractListModel
{
public:
    using QAbstractListModel::QAbstractListModel;

    struct Row
    {
        std::shared_ptr<Product> product;
        QString name;
        QString sku;
        QString cost;
        // Made from the product's own name, even where `name` is the composed one of a variant.
        QString letters;
        QColor colour;
        QString picture;
    };

    // A flat list: an item has no children, hence 0 for a valid parent.
    int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : int(m_rows.size()); }
    QVariant data(const QModelIndex& index, int role) const override
    {
        if (!index.isValid() || index.row() >= int(m_rows.size()))
            return {};
        const Row& row = m_rows[std::size_t(index.row())];
        if (role == Qt::DisplayRole)
            return row.name;
        if (role == Qt::UserRole)
            return row.product->guid.value_or(QString());
        return {};
    }
    // Unchecked: the caller must pass a row from 0 up to rowCount() - 1.
    const Row& row(int at) const { return m_rows[std::size_t(at)]; }

    void setProducts(const std::vector<std::shared_ptr<Product>>& products)
    {
        // The reset also makes the view forget its current row, which is why search() marks the
        // first one again afterwards.
        beginResetModel();
        m_rows.clear();
        m_rows.reserve(products.size());
        for (const auto& product : products) {
            Row row;
            row.product = product;
            row.name = VDropdownProductCost::displayName(*product);
            row.sku = product->sku.value_or(QString());
            row.cost = VDropdownProductCost::costText(*product);
            row.letters = productTileText(product->name, 4);
            row.colour = categoryColor(HelperContext(), *product);
            row.picture = product->imagePath.value_or(QString());
            m_rows.push_back(std::move(row));
        }
        endResetModel();
    }

private:
    std::vector<Row> m_rows;
};

namespace {

// One product of the popup: the tile, the name (two lines at most) over the SKU, the cost at the
// right.
class ProductCostDelegate : public QStyledItemDelegate
{
public:
    ProductCostDelegate(ProductCostModel* model, QObject* parent)
        : QStyledItemDelegate(parent)
        , m_model(model)
    { }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const VColorRoles& roles = VPalette::roles();
        const ProductCostModel::Row& row = m_model->row(index.row());
        // The view paints its rows with one painter, so pen, brush, font and render hint must be
        // put back at the end.
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        const QRect rect = option.rect.adjusted(6, 0, -6, 0);
        if (option.state & (QStyle::State_Selected | QStyle::State_MouseOver)) {
            painter->setPen(Qt::NoPen);
            painter->setBrush(VKit::withAlpha(roles.onSurface, option.state & QStyle::State_Selected ? 0.10 : 0.05));
            painter->drawRoundedRect(rect, 8, 8);
        }
        const QRect thumb(rect.left() + 8, rect.top() + (rect.height() - 40) / 2, 40, 40);
        paintProductThumb(*painter, thumb, row.colour, row.letters, 8, VImageCache::find(row.picture));
        const QFont costFont = VKit::font(14, 600);
        const int costWidth = QFontMetrics(costFont).horizontalAdvance(row.cost) + 4;
        const QRect costRect(rect.right() - 8 - costWidth, rect.top(), costWidth, rect.height());
        // For a row starting at x = 0 the highlight starts at 6, the tile covers 14 to 53, and the
        // text starts at 64.
        const int textLeft = thumb.right() + 11;
        // A very long cost could otherwise leave a negative width; the text keeps at least 10
        // pixels.
        const int textWidth = std::max(10, costRect.left() - 10 - textLeft);
        const QFont nameFont = VKit::font(14, 600);
        const QFont skuFont = VKit::font(12);
        const QFontMetrics nm(nameFont);
        const QFontMetrics sm(skuFont);
        // Two lines of the name at most, the second cut with an ellipsis.
        const QStringList lines = [&] {
            QStringList out;
            QString rest = row.name;
            while (!rest.isEmpty() && out.size() < 2) {
                // The second line takes all that is left and elides it; a name that fits whole
                // ends the loop on the first.
                if (out.size() == 1 || nm.horizontalAdvance(rest) <= textWidth) {
                    out << nm.elidedText(rest, Qt::ElideRight, textWidth);
                    break;
                }
                int cut = rest.size();
                // Stops at one character even if that is too wide, so the loop always moves
                // forward.
                while (cut > 1 && nm.horizontalAdvance(rest.left(cut)) > textWidth)
                    --cut;
                // Breaks at the last blank that fits: if "Blue Cotton Sh" is what fits of "Blue
                // Cotton Shirt", the lines are "Blue Cotton" and "Shirt". Without a blank the word
                // itself is cut, and a blank at position 0 is ignored because it would give an
                // empty line.
                const int blank = rest.left(cut).lastIndexOf(QLatin1Char(' '));
                if (blank > 0)
                    cut = blank;
                out << rest.left(cut);
                rest = rest.mid(cut).trimmed();
            }
            return out;
        }();
        // Name lines and SKU are centred as one block; without a SKU the name alone is centred.
        const int textHeight = int(lines.size()) * nm.height() + (row.sku.isEmpty() ? 0 : sm.height() + 1);
        int y = rect.top() + (rect.height() - textHeight) / 2;
        painter->setFont(nameFont);
        painter->setPen(roles.onSurface);
        for (const QString& line : lines) {
            painter->drawText(QRect(textLeft, y, textWidth, nm.height()), Qt::AlignLeft | Qt::AlignVCenter, line);
            y += nm.height();
        }
        if (!row.sku.isEmpty()) {
            painter->setFont(skuFont);
            painter->setPen(VKit::withAlpha(roles.onSurface, 0.6));
            painter->drawText(QRect(textLeft, y + 1, textWidth, sm.height()), Qt::AlignLeft | Qt::AlignVCenter,
                sm.elidedText(row.sku, Qt::ElideRight, textWidth));
        }
        painter->setFont(costFont);
        painter->setPen(roles.onSurface);
        painter->drawText(costRect, Qt::AlignRight | Qt::AlignVCenter, row.cost);
        painter->restore();
    }

    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override
    {
        return {240, kProductCostRowHeight};
    }

private:
    ProductCostModel* m_model;
};

// The popup's rounded panel.
class ProductCostPanel : public QWidget
{
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const VColorRoles& roles = VPalette::roles();
        VKit::paintCard(painter, rect().adjusted(0, 0, -1, -1), 12, roles.tertiaryContainer, roles.tertiary);
    }
};

} // namespace

VDropdownProductCost::VDropdownProductCost(
    Offer offer, std::function<void(const QString& guid)> onChanged, QWidget* parent)
    : QWidget(parent)
    , m_offer(std::move(offer))
    , m_onChanged(std::move(onChanged))
{
    setObjectName(QStringLiteral("productCostSearch"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_field = new VTextField({.hintText = QStringLiteral("Search Products..."), .prefixIcon = VIcon::search}, this);
    m_field->setObjectName(QStringLiteral("productCostField"));
    m_field->setFixedHeight(fieldHeight);
    // Focus, clicks and the arrow, Enter and Escape keys of the field are handled in
    // eventFilter().
    m_field->installEventFilter(this);
    layout->addWidget(m_field);
    setFixedHeight(fieldHeight);

    m_debounce = new QTimer(this);
    m_debounce->setSingleShot(true);
    m_debounce->setInterval(kProductCostDebounceMs);
    connect(m_debounce, &QTimer::timeout, this, [this] { search(m_field->text()); });
    // Emitted for the user's edits only, so the clear() in choose() neither reopens the popup nor
    // starts a search. Starting a running timer begins its wait again, so a burst of keys ends in
    // one search.
    connect(m_field, &QLineEdit::textEdited, this, [this] {
        open();
        m_debounce->start();
    });

    // A panel over the window, under the field: its list never takes the keyboard from the field.
    m_popup = new ProductCostPanel(window());
    m_popup->setObjectName(QStringLiteral("productCostPopup"));
    auto* popupLayout = new QVBoxLayout(m_popup);
    popupLayout->setContentsMargins(4, 6, 4, 6);
    popupLayout->setSpacing(4);
    m_model = new ProductCostModel(this);
    m_list = new QListView(m_popup);
    m_list->setObjectName(QStringLiteral("productCostResults"));
    m_list->setModel(m_model);
    // The view does not take ownership of its delegate, hence the list as parent.
    m_list->setItemDelegate(new ProductCostDelegate(m_model, m_list));
    // If a click gave the list the focus, the field's FocusOut would hide the popup before the
    // click was complete.
    m_list->setFocusPolicy(Qt::NoFocus);
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setUniformItemSizes(true);
    // Without tracking, hover would not follow a mouse moved with no button down.
    m_list->setMouseTracking(true);
    m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->viewport()->setAutoFillBackground(false);
    m_list->setAutoFillBackground(false);
    m_list->setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
    connect(m_list, &QListView::clicked, this, [this](const QModelIndex& index) { choose(index.row()); });
    popupLayout->addWidget(m_list);
    m_more = new QLabel(m_popup);
    m_more->setObjectName(QStringLiteral("productCostMore"));
    m_more->setFont(VKit::font(12));
    m_more->setAlignment(Qt::AlignCenter);
    m_more->hide();
    popupLayout->addWidget(m_more);
    m_popup->hide();
}

// The popup goes before the field's own children, so the list is gone while its model still
// exists. If the window has already destroyed the popup, the QPointer is null and the delete does
// nothing.
VDropdownProductCost::~VDropdownProductCost()
{
    // The popup lives on the window, which may outlast the field.
    delete m_popup.data();
}

bool VDropdownProductCost::isOpen() const
{
    return m_popup->isVisible();
}

void VDropdownProductCost::open()
{
    if (!isEnabled())
        return;
    // The field may have been put into another window since it was made. Changing the parent hides
    // a widget, so this comes before show().
    if (m_popup->parentWidget() != window())
        m_popup->setParent(window());
    // The popup stays where it opened: a form scrolled under it closes it.
    for (QWidget* up = parentWidget(); up; up = up->parentWidget()) {
        // This runs at every opening, so the unique connection keeps the slots from piling up; it
        // works with a member function but not with a lambda, which is why closePopup is named
        // directly.
        if (auto* area = qobject_cast<QAbstractScrollArea*>(up))
            connect(area->verticalScrollBar(), &QScrollBar::valueChanged, this, &VDropdownProductCost::closePopup,
                Qt::UniqueConnection);
    }
    // True only before the first search and after a choice. Otherwise reopening shows the last
    // page again without a new search.
    if (!m_searchedOnce)
        search(m_field->text());
    // Placed here because search() moves the popup only while it is visible.
    placePopup();
    m_popup->show();
    m_popup->raise();
}

void VDropdownProductCost::closePopup()
{
    // A search still waiting is dropped. The typed text then differs from m_searched, and Enter
    // uses that to notice the page is out of date.
    m_debounce->stop();
    m_popup->hide();
}

void VDropdownProductCost::search(const QString& text)
{
    m_searchedOnce = true;
    m_searched = text;
    const ProductCostMatches matches = productCostMatches(text, m_offer, pageSize);
    m_model->setProducts(matches.products);
    // Each picture once it has come; the letters' tile until then.
    QPointer<QListView> list(m_list);
    for (const auto& product : matches.products) {
        if (!isEmptyText(product->imagePath))
            VImageCache::request(*product->imagePath, m_list, [list] {
                // The picture may arrive after the popup was deleted, so the list is reached
                // through the guarded pointer. The repaint lets the delegate look in the cache
                // again.
                if (list)
                    list->viewport()->update();
            });
    }
    // Marks the best-placed match so that Enter can take it without an arrow key.
    if (m_model->rowCount() > 0)
        m_list->setCurrentIndex(m_model->index(0));
    // With 120 matches the page holds 50 and the line says so; with 50 or fewer it stays empty and
    // hidden, except that no match at all is reported.
    const QString more = int(matches.products.size()) < matches.total
        ? QStringLiteral("Showing %1 of %2: type more to narrow the list")
              .arg(QLocale().toString(qlonglong(matches.products.size())), QLocale().toString(matches.total))
        : (matches.total == 0 ? QStringLiteral("No products found") : QString());
    m_more->setText(more);
    m_more->setVisible(!more.isEmpty());
    // Comes last, because the height depends on the new row count and on whether the line below
    // the list is shown.
    if (m_popup->isVisible())
        placePopup();
}

QString VDropdownProductCost::moreText() const
{
    // isHidden() reads the label's own state, so the answer holds while the popup itself is
    // closed.
    return m_more->isHidden() ? QString() : m_more->text();
}

QStringList VDropdownProductCost::shownNames() const
{
    QStringList names;
    for (int row = 0; row < m_model->rowCount(); ++row)
        names << m_model->row(row).name;
    return names;
}

QStringList VDropdownProductCost::shownGuids() const
{
    QStringList guids;
    for (int row = 0; row < m_model->rowCount(); ++row)
        guids << m_model->row(row).product->guid.value_or(QString());
    return guids;
}

void VDropdownProductCost::choose(int row)
{
    // Enter with nothing marked arrives as row -1 and is ignored here.
    if (row < 0 || row >= m_model->rowCount())
        return;
    const QString guid = m_model->row(row).product->guid.value_or(QString());
    closePopup();
    m_field->clear();
    // The rows still belong to the text just cleared, so the next open() must search again.
    m_searchedOnce = false;
    // Called last, with the field already empty and closed, so a callback that opens it again gets
    // a new search.
    if (!guid.isEmpty() && m_onChanged)
        m_onChanged(guid);
}

// Ten rows without the message line want 6 * 56 + 2 = 338 pixels and need at least 3 * 56 + 2 + 12
// = 182. With 200 free below, the popup stays under the field and the list shrinks to 200 - 12 =
// 188. With 100 below and 400 above, it opens upwards at the full 338.
void VDropdownProductCost::placePopup()
{
    QWidget* host = m_popup->parentWidget();
    if (!host)
        return;
    const int rows = m_model->rowCount();
    // The 12 are the layout's top and bottom margins of 6 each; the message line adds 24.
    const int extra = (m_more->isHidden() ? 0 : 24) + 12;
    const QPoint below = mapTo(host, QPoint(0, height() + kProductCostPopupGap));
    // Under the field while three rows fit there, above it otherwise; never past the window.
    const int roomBelow = host->height() - below.y() - kProductCostPopupGap;
    // Two gaps are taken off, one towards the field and one towards the window's top edge.
    const int roomAbove = mapTo(host, QPoint(0, 0)).y() - 2 * kProductCostPopupGap;
    const int wanted = std::clamp(rows, 1, kProductCostRowsShown) * kProductCostRowHeight + 2;
    const int least = std::min(rows, 3) * kProductCostRowHeight + 2 + extra;
    const bool under = roomBelow >= least || roomBelow >= roomAbove;
    // Leaves room for at least one row, so the list height below cannot turn negative.
    const int room = std::max(kProductCostRowHeight + extra, (under ? roomBelow : roomAbove));
    const int listHeight = rows == 0 ? 0 : std::min(wanted, room - extra);
    m_list->setFixedHeight(listHeight);
    m_list->setVisible(rows > 0);
    const int popupHeight = listHeight + extra;
    const QPoint at = under ? below : mapTo(host, QPoint(0, -kProductCostPopupGap - popupHeight));
    m_popup->setGeometry(QRect(at, QSize(width(), popupHeight)));
}

void VDropdownProductCost::moveMark(int step)
{
    const int rows = m_model->rowCount();
    if (rows == 0)
        return;
    // Stops at both ends and does not wrap. With nothing marked the current row is -1, so Down
    // gives the first row, and Up is clamped to it as well.
    const int at = std::clamp(m_list->currentIndex().row() + step, 0, rows - 1);
    m_list->setCurrentIndex(m_model->index(at));
}

bool VDropdownProductCost::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != m_field)
        return QWidget::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::FocusIn:
        open();
        break;
    case QEvent::FocusOut:
        closePopup();
        break;
    case QEvent::MouseButtonPress:
        // A field that still has the focus, as after Escape or a choice, gets no new FocusIn, so
        // the click has to open the popup. The press then goes on to the field, which places its
        // cursor.
        if (!isOpen())
            open();
        break;
    case QEvent::KeyPress: {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Down || key->key() == Qt::Key_Up) {
            if (!isOpen())
                open();
            moveMark(key->key() == Qt::Key_Down ? 1 : -1);
            // Reporting the key as handled keeps it from the field and from any widget around it;
            // for Enter below this means a dialog's default button is not pressed as well.
            return true;
        }
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            // What is typed is searched before it is chosen from.
            if (m_debounce->isActive() || m_searched != m_field->text()) {
                m_debounce->stop();
                search(m_field->text());
            }
            choose(m_list->currentIndex().row());
            return true;
        }
        // Taken only while the popup is open; otherwise Escape passes on, for example to close the
        // dialog around the field.
        if (key->key() == Qt::Key_Escape && isOpen()) {
            closePopup();
            return true;
        }
        break;
    }
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}
