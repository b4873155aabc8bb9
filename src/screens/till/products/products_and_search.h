#pragma once

#include "models/product.h"
#include "models/v_category.h"

#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <memory>
#include <qcoro/qcorotask.h>
#include <vector>

class FavoritesGrid;
class ProductCard;
class QHBoxLayout;
class QLabel;
class QScrollArea;
class QStackedWidget;
class VButtonBase;
class VDropdownProducts;
class VPopupMenuButton;

// The product side of the till: the product search, the chip row of favourites and categories
// with the favourites' edit button or the sort menu, and the body (the favourites grid, a paged
// grid of the chosen category's products, or an empty panel). Choosing a product hands its guid
// to `onSelect`; the browser never changes a basket itself. Products and categories that change
// (a download, an editor) show on the next turn of the event loop, unless the favourites are
// being edited.
class ProductsAndSearch : public QWidget
{
    Q_OBJECT

public:
    struct Callbacks
    {
        std::function<void(const QString& guid)> onSelect;
        // The quick product editor; without it the add entries stay hidden.
        std::function<void()> onAddProduct;
    };

    explicit ProductsAndSearch(Callbacks callbacks, QWidget* parent = nullptr);

    QString sortOrder() const { return m_sortOrder; }
    std::shared_ptr<VCategory> selectedCategory() const { return m_selectedCategory; }
    const std::vector<std::shared_ptr<Product>>& categoryProducts() const { return m_categoryProducts; }
    std::vector<std::shared_ptr<Product>> pagedProducts() const;
    int currentPage() const { return m_currentPage; }
    bool isEditingFavourites() const { return m_isEditingFavourites; }
    const std::vector<std::shared_ptr<Product>>& localFavorites() const { return m_localFavorites; }

    // The chip row as shown: "Favourites", then the category chips or the one dropdown chip.
    QList<VButtonBase*> chips() const { return m_chips; }
    QWidget* categoryDropdown() const { return m_categoryDropdown; }
    VButtonBase* editButton() const { return m_editButton; }
    VPopupMenuButton* sortMenu() const { return m_sortMenu; }
    // The sort menu's entries in their order, and the one that carries the tick (empty for none).
    QStringList sortEntries() const { return m_sortEntries; }
    QString tickedSortEntry() const { return m_tickedSortEntry; }
    FavoritesGrid* favoritesGrid() const { return m_favorites; }
    QList<ProductCard*> productCards() const { return m_cards; }
    VDropdownProducts* searchField() const { return m_search; }
    // Whether the search field's list is made (behind the screens after the first paint, or at the
    // first search).
    bool hasSearchList() const { return !m_searchProducts->empty(); }
    QString pageText() const;
    VButtonBase* backArrow() const { return m_back; }
    VButtonBase* forwardArrow() const { return m_forward; }
    QString emptyText() const;
    bool showsEmptyPanel() const;
    VButtonBase* addProductButton() const { return m_addProduct; }

    void selectFavourites();
    void selectCategory(const QString& guid);
    void setSortOrder(const QString& order);
    void setPage(int page);
    void setEditingFavourites(bool editing);
    // Re-reads the products and categories (the till calls it after a catalogue change).
    void sortProducts();

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildChips();
    void buildRightEnd();
    void showBody();
    void buildPage();
    void placeCards();
    void addProduct();
    void refreshFromStore();
    void endFavouriteEditing();
    void warmUp();
    static QCoro::Task<void> warmUpBehind(QPointer<ProductsAndSearch> self);

    Callbacks m_callbacks;
    QString m_sortOrder;
    std::shared_ptr<VCategory> m_selectedCategory;
    std::vector<std::shared_ptr<Product>> m_categoryProducts;
    std::vector<std::shared_ptr<Product>> m_localFavorites;
    int m_currentPage = 0;
    bool m_isEditingFavourites = false;
    QTimer m_refresh;
    // Counts the lists made again after a catalogue change, so a list sorted meanwhile is let go.
    int m_catalogueRefreshes = 0;
    // The search field's list: the sellable products by name, made once after the first paint
    // and again after a catalogue change.
    std::shared_ptr<std::vector<std::shared_ptr<Product>>> m_searchProducts;

    VDropdownProducts* m_search = nullptr;
    QScrollArea* m_chipScroll = nullptr;
    QWidget* m_chipRow = nullptr;
    QHBoxLayout* m_chipLayout = nullptr;
    QList<VButtonBase*> m_chips;
    QWidget* m_categoryDropdown = nullptr;
    QHBoxLayout* m_rightEnd = nullptr;
    VButtonBase* m_editButton = nullptr;
    VPopupMenuButton* m_sortMenu = nullptr;
    QStringList m_sortEntries;
    QString m_tickedSortEntry;
    QStackedWidget* m_body = nullptr;
    QWidget* m_favouritesPage = nullptr;
    FavoritesGrid* m_favorites = nullptr;
    QWidget* m_gridPage = nullptr;
    QScrollArea* m_gridScroll = nullptr;
    QWidget* m_grid = nullptr;
    QList<ProductCard*> m_cards;
    QLabel* m_pageLabel = nullptr;
    VButtonBase* m_back = nullptr;
    VButtonBase* m_forward = nullptr;
    QWidget* m_emptyPage = nullptr;
    QLabel* m_emptyText = nullptr;
    VButtonBase* m_addProduct = nullptr;
};
