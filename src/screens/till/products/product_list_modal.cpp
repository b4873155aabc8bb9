/*
 * Offers the products that may become favourites in a searchable dialog and hands the chosen one
 * to a callback. The candidates are collected once at construction; typing restarts a short delay,
 * after which the search narrows the list shown by the model. A click passes its row to choose(),
 * which closes the dialog and calls back at most once. The widgets live in the dialog, and this
 * object deletes itself after the dialog reports that it has closed.
 */
#include "screens/till/products/product_list_modal.h"

#include "components/v_image_cache.h"

#include "blocs/bloc.h"
#include "components/v_display_helpers.h"
#include "components/v_palette.h"
#include "components/v_product_thumb.h"
#include "components/v_textfield.h"
#include "flows/till/product_browser.h"
#include "flows/till/product_search_index.h"
#include "screens/till/till_dialog.h"
#include "store/box.h"
#include "store/store.h"

#include <QAbstractListModel>
#include <QListView>
#include <QPainter>
#include <QSet>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

class ProductListModel : public QAbstractListModel
{
public:
    using QAbstractListModel::QAbstractListModel;
    // The swap happens between the two reset calls, so the view drops its old indexes before it
    // reads the new rows. Entries must not be null, because data() and the delegate dereference
    // them unchecked.
    void setProducts(std::vector<std::shared_ptr<Product>> products)
    {
        beginResetModel();
        m_products = std::move(products);
        endResetModel();
    }
    const std::vector<std::shared_ptr<Product>>& products() const { return m_products; }
    int rowCount(const QModelIndex& parent = {}) const override
    {
        // The list is flat: only the invisible root has rows, and a product has none below it.
        return parent.isValid() ? 0 : int(m_products.size());
    }
    QVariant data(const QModelIndex& index, int role) const override
    {
        if (!index.isValid() || index.row() >= rowCount())
            return {};
        const Product& p = *m_products[std::size_t(index.row())];
        if (role == Qt::DisplayRole)
            return p.name && !p.name->isEmpty() ? *p.name : QStringLiteral("Unnamed");
        return {};
    }

private:
    std::vector<std::shared_ptr<Product>> m_products;
};

namespace {

// Draws picture and colour from the model's own product list and takes only the name through the
// index. The row therefore has to be a row of this very model, without a sorting or filtering
// proxy between them.
class ProductRowDelegate : public QStyledItemDelegate
{
public:
    ProductRowDelegate(ProductListModel* model, QObject* parent)
        : QStyledItemDelegate(parent)
        , m_model(model)
    { }
    // The height is the thumb of 40 with 8 above and below it, matching the offsets in paint().
    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override { return {200, 56}; }
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const VColorRoles& roles = VPalette::roles();
        const Product& product = *m_model->products()[std::size_t(index.row())];
        if (option.state & QStyle::State_MouseOver)
            painter->fillRect(option.rect, VKit::withAlpha(roles.onSurface, 0.05));
        const QRect thumb(option.rect.left() + 8, option.rect.top() + 8, 40, 40);
        const QString picture = product.imagePath.value_or(QString());
        // Asking while painting means that pictures are requested for rows that come into view,
        // not for the whole list. The view is drawn again when the picture arrives, and the cast
        // is needed because the style option holds it as const.
        if (auto* view = qobject_cast<QWidget*>(option.widget ? const_cast<QWidget*>(option.widget) : nullptr))
            VImageCache::request(picture, view, [view] { view->update(); });
        paintProductThumb(*painter, thumb, categoryColor(HelperContext(), product), productTileText(product.name), 8,
            VImageCache::find(picture));
        painter->setPen(roles.onSurface);
        painter->setFont(VKit::font(14, 500));
        // In a row 500 wide that starts at 0, the text begins at 59 and is 432 wide, which leaves
        // 9 free on the right.
        const QRect text(
            thumb.right() + 12, option.rect.top(), option.rect.width() - thumb.width() - 28, option.rect.height());
        painter->drawText(text, Qt::AlignLeft | Qt::AlignVCenter,
            painter->fontMetrics().elidedText(index.data().toString(), Qt::ElideRight, text.width()));
    }

private:
    ProductListModel* m_model;
};

std::vector<std::shared_ptr<Product>> allProducts()
{
    Box* box = localStore().box(QStringLiteral("productBox"));
    // Without the product box the dialog opens with an empty list.
    return box ? box->valuesAs<Product>() : std::vector<std::shared_ptr<Product>> {};
}

} // namespace

ProductListModal::ProductListModal(QWidget* anyWidgetOfWindow, std::function<void(std::shared_ptr<Product>)> onSelect)
    : m_onSelect(std::move(onSelect))
{
    // Filtered once: a product that becomes eligible while the dialog is open is not offered until
    // the next opening.
    m_candidates = favouriteCandidates(allProducts());
    m_dialog = new TillDialog(anyWidgetOfWindow, 560, TillDialog::OutsideTap::closes);
    m_dialog->setObjectName(QStringLiteral("productListModal"));
    m_dialog->addHeading(QStringLiteral("Add Favourite"));
    VTextField::Options options;
    options.hintText = QStringLiteral("Search Products");
    options.prefixIcon = VIcon::search;
    m_search = new VTextField(options, m_dialog->card());
    m_search->setFixedHeight(40);
    m_dialog->column()->addWidget(m_search);
    m_model = new ProductListModel(this);
    m_model->setProducts(m_candidates);
    m_list = new QListView(m_dialog->card());
    m_list->setModel(m_model);
    m_list->setItemDelegate(new ProductRowDelegate(m_model, m_list));
    m_list->setMouseTracking(true);
    m_list->setFrameShape(QFrame::NoFrame);
    // Lets the view measure one row and use its height for the rest, which holds because
    // sizeHint() is the same for each product.
    m_list->setUniformItemSizes(true);
    m_list->setMinimumHeight(360);
    m_list->viewport()->setAutoFillBackground(false);
    m_dialog->column()->addWidget(m_list, 1);
    m_debounce.setSingleShot(true);
    m_debounce.setInterval(searchDelayMs);
    connect(&m_debounce, &QTimer::timeout, this, &ProductListModal::runSearch);
    // Starting a running timer begins its delay again, so the search runs once typing pauses and
    // not for each letter.
    connect(m_search, &QLineEdit::textChanged, this, [this] { m_debounce.start(); });
    connect(m_list, &QListView::clicked, this, [this](const QModelIndex& index) { choose(index.row()); });
    connect(m_dialog, &TillDialog::closed, this, [this] {
        // Stopped so that no search starts between the closing and the deletion. The deletion is
        // deferred because this code still runs inside the dialog's signal.
        m_debounce.stop();
        Q_EMIT closed();
        deleteLater();
    });
}

ProductListModal::~ProductListModal() = default;

TillDialog* ProductListModal::dialog() const
{
    return m_dialog.data();
}

void ProductListModal::open()
{
    m_dialog->open();
    // Focus is given after opening, so the cashier can type a search at once without tapping the
    // field.
    m_search->setFocus();
}

void ProductListModal::dismiss()
{
    if (m_dialog)
        m_dialog->dismiss();
}

std::vector<std::shared_ptr<Product>> ProductListModal::filteredProducts() const
{
    return m_model->products();
}

void ProductListModal::runSearch()
{
    // The search field belongs to the dialog and is gone with it.
    if (!m_dialog)
        return;
    const QString text = m_search->text();
    // An empty field restores the full list of candidates without asking the index.
    if (text.isEmpty()) {
        m_model->setProducts(m_candidates);
        return;
    }
    // The index may match products that cannot be added, so its results are reduced to the
    // candidates while keeping the index's order. The comparison is by object and not by guid: a
    // match counts only if it is the same instance that was collected at construction.
    QSet<const Product*> candidates;
    for (const auto& p : m_candidates)
        candidates.insert(p.get());
    std::vector<std::shared_ptr<Product>> kept;
    for (auto& p : ProductSearchIndex::current().matching(text)) {
        if (candidates.contains(p.get()))
            kept.push_back(std::move(p));
    }
    m_model->setProducts(std::move(kept));
}

void ProductListModal::choose(int row)
{
    const auto& products = m_model->products();
    // The row refers to the list as it is shown now, which a search may have shortened since the
    // dialog opened.
    if (row < 0 || row >= int(products.size()))
        return;
    // Product and callback are copied into locals, so nothing after dismiss() depends on the model
    // or on this object. Clearing the member makes a second click during the closing do nothing
    // for the caller.
    auto chosen = products[std::size_t(row)];
    auto onSelect = m_onSelect;
    m_onSelect = nullptr;
    // Closing comes before the callback, so whatever the caller rebuilds or opens in response
    // happens with this dialog already dismissed.
    dismiss();
    if (onSelect)
        onSelect(std::move(chosen));
}
