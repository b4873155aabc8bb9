/*
 * Wraps a searchable dropdown as a product search field whose hint, names and amounts come from a
 * Look. When the dropdown asks for its entries, the products are loaded, kept by the field and
 * turned into entries on several threads; each entry carries a maker for its painted row. Rows and
 * makers hold plain pointers to the Look and to the loaded list, so both must stay alive as long
 * as the entries are used.
 */
#include "components/v_dropdown_products.h"

#include "components/searchable_dropdown/searchable_dropdown.h"
#include "components/v_display_helpers.h"
#include "components/v_icons.h"
#include "components/v_palette.h"
#include "components/v_product_thumb.h"
#include "flows/till/product_browser.h"
#include "store/parallel_slices.h"

#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

namespace {

// One entry of the list, painted: the tile, the name over the SKU, the price at the right end.
class ProductSearchRow : public QWidget
{
public:
    // The category colour is worked out once here and not at each repaint. The product must not be
    // null, since it is dereferenced at once.
    ProductSearchRow(std::shared_ptr<Product> product, const VDropdownProducts::Look* look, QWidget* parent)
        : QWidget(parent)
        , m_product(std::move(product))
        , m_look(look)
        , m_colour(categoryColor(HelperContext(), *m_product))
    {
        setFixedHeight(44);
        setMinimumWidth(200);
    }
    QSize sizeHint() const override { return {320, 44}; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        const VColorRoles& roles = VPalette::roles();
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRect thumb(0, 2, 40, 40);
        paintProductThumb(painter, thumb, m_colour, productTileText(m_product->name), 8);
        const QString price = m_look->amount(*m_product);
        QFont priceFont = VKit::font(14, 600);
        const int priceWidth = QFontMetrics(priceFont).horizontalAdvance(price) + 4;
        // At the hinted width of 320 with a price 50 wide, the text starts at 49 and gets 320 - 40
        // - 20 - 50 = 210. It ends at 259, short of the price at 270.
        const QRect text(thumb.right() + 10, 0, width() - thumb.width() - 20 - priceWidth, height());
        QFont nameFont = VKit::font(14, 600);
        painter.setFont(nameFont);
        painter.setPen(roles.onSurface);
        const QFontMetrics nm(nameFont);
        painter.drawText(QRect(text.left(), 3, text.width(), nm.height()), Qt::AlignLeft | Qt::AlignVCenter,
            nm.elidedText(m_look->name(*m_product), Qt::ElideRight, text.width()));
        QFont small = VKit::font(12, 400);
        painter.setFont(small);
        painter.setPen(VKit::withAlpha(roles.onSurface, 0.6));
        const QString sku = m_product->sku.value_or(QString());
        const QFontMetrics sm(small);
        const int skuY = 3 + nm.height() + 2;
        painter.drawText(QRect(text.left(), skuY, text.width(), sm.height()), Qt::AlignLeft | Qt::AlignVCenter, sku);
        // Types 2 and 3 get an icon of their own right after the SKU; without a SKU it stands 6
        // pixels into the line.
        if (m_product->type == 2 || m_product->type == 3) {
            const int x = text.left() + sm.horizontalAdvance(sku) + 6;
            painter.drawPixmap(x, skuY + (sm.height() - 14) / 2, 14, 14,
                VIcons::pixmap(m_product->type == 2 ? VIcon::layers : VIcon::grid, VKit::grey(), 14));
        }
        painter.setFont(priceFont);
        painter.setPen(roles.onSurface);
        painter.drawText(
            QRect(width() - priceWidth, 0, priceWidth, height()), Qt::AlignRight | Qt::AlignVCenter, price);
    }

private:
    std::shared_ptr<Product> m_product;
    // Borrowed from the field, which owns the Look; the row does not keep it alive.
    const VDropdownProducts::Look* m_look;
    QColor m_colour;
};

} // namespace

// The plain catalogue search: delegates to the constructor below with a Look that shows the
// product's own name and its search price.
VDropdownProducts::VDropdownProducts(VProductLoader futureRequest, std::function<void(const QString& guid)> onSelect,
    std::function<void(const QString& text)> onAdd, QWidget* parent)
    : VDropdownProducts(Look {QStringLiteral("Search Products by Name, SKU, Category, Brand, Tags..."),
                            [](const Product& p) { return p.name.value_or(QString()); }, productSearchPriceText},
        std::move(futureRequest), std::move(onSelect), std::move(onAdd), parent)
{ }

VDropdownProducts::VDropdownProducts(Look look, VProductLoader futureRequest,
    std::function<void(const QString& guid)> onSelect, std::function<void(const QString& text)> onAdd, QWidget* parent)
    : QWidget(parent)
    , m_look(std::make_shared<const Look>(std::move(look)))
{
    setObjectName(QStringLiteral("productSearch"));
    SearchableDropdownSettings settings;
    settings.hint = m_look->hint;
    QPointer<VDropdownProducts> self(this);
    // Taken as a plain pointer so that the many entries can each hold it cheaply. The Look is
    // const and stays at one address.
    const Look* shownLook = m_look.get();
    settings.futureRequest = [futureRequest, self, shownLook]() -> QCoro::Task<SearchableDropdownItems> {
        std::vector<std::shared_ptr<Product>> products;
        // Kept out of a conditional expression: the compiler mishandles co_await there.
        if (futureRequest)
            products = co_await futureRequest();
        SearchableDropdownItems items;
        if (!self)
            co_return items;
        // The loaded list lives as long as this field, so that each entry's row maker holds a
        // plain pointer (kept inside the entry, where a shared pointer would cost an allocation).
        const auto& kept = self->m_loaded.emplace_back(
            std::make_shared<const std::vector<std::shared_ptr<Product>>>(std::move(products)));
        // Filled in slices on several threads: each entry only reads its own product.
        items.resize(qsizetype(kept->size()));
        // The entries all exist by now, so the slices write into places that no longer move, each
        // into its own range.
        SearchableDropdownMenuItem* entries = items.data();
        const Look* look = shownLook;
        // Works on references to locals, so every slice has to be finished before the items are
        // returned. A Look's name function is called from several threads at once and must allow
        // that.
        runInSlices(kept->size(), 25000, [&](std::size_t begin, std::size_t end) {
            for (std::size_t i = begin; i < end; ++i) {
                // The address stays valid when a later load adds to m_loaded, because each loaded
                // list is a separate constant vector behind its own shared pointer.
                const std::shared_ptr<Product>* held = &(*kept)[i];
                SearchableDropdownMenuItem& entry = entries[i];
                entry.label = look->name(**held);
                entry.value = (*held)->guid.value_or(QString());
                // Only the maker is stored here; the widget is built when it is called, as Qt
                // widgets may not be created on worker threads.
                entry.child
                    = [held, look](QWidget* parent) -> QWidget* { return new ProductSearchRow(*held, look, parent); };
            }
        });
        co_return items;
    };
    settings.onChanged = [onSelect = std::move(onSelect)](const std::optional<QString>& guid) {
        // Clearing the field arrives without a guid and is not reported to the caller.
        if (guid && !guid->isEmpty() && onSelect)
            onSelect(*guid);
    };
    // Must be read before the next line moves the callback away. Without a callback the entry for
    // adding is not offered.
    settings.showAddNew = bool(onAdd);
    settings.onAddNew = std::move(onAdd);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_dropdown = new SearchableDropdown(SearchableDropdownVariant::clearableProduct, settings, this);
    m_dropdown->setFixedHeight(fieldHeight);
    layout->addWidget(m_dropdown);
    setFixedHeight(fieldHeight);
}
