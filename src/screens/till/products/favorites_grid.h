#pragma once

#include "models/product.h"

#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <memory>
#include <qcoro/qcorotask.h>
#include <vector>

class ProductCard;
class ProductListModal;
class QLabel;
class QScrollArea;
class QStackedWidget;
class VButtonBase;
class VSpinner;

using FavouriteList = std::vector<std::shared_ptr<Product>>;

// The favourites view: up to 50 product cards in the shop's order. Holding a card picks it up to
// move it; the edit mode adds, removes and saves. Every change is reported through `onChanged`.
// Save keeps the new order in the local records first (marked not yet sent) and then writes each
// through in display order, so a refused or unanswered write leaves the order for the upload pass.
class FavoritesGrid : public QWidget
{
    Q_OBJECT

public:
    struct Callbacks
    {
        std::function<void(const FavouriteList&)> onChanged;
        std::function<void()> onDone;
        std::function<void(const QString& guid)> onSell;
        // The grid turned its edit mode on by itself ("Setup", or a tile picked up).
        std::function<void()> onEditStarted;
    };

    FavoritesGrid(FavouriteList favourites, bool isEditing, Callbacks callbacks, QWidget* parent = nullptr);

    const FavouriteList& localFavorites() const { return m_favourites; }
    bool isEditMode() const { return m_editMode; }
    bool isSaving() const { return m_saving; }
    void setEditing(bool editing);
    // The tiles made so far: beyond the first screenful, they are made over the next turns.
    QList<ProductCard*> cards() const { return m_cards; }
    QString headerText() const;
    VButtonBase* addButton() const { return m_addButton; }
    VButtonBase* saveButton() const { return m_saveButton; }
    VButtonBase* setupButton() const { return m_setupButton; }
    bool showsSetupPanel() const;
    ProductListModal* openSheet() const;

    void add(std::shared_ptr<Product> product);
    void removeAt(int index);
    void moveTile(int from, int to);
    // Opens the add-favourite sheet; a chosen product is appended.
    void openAddSheet();
    QCoro::Task<void> save();

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void rebuild();
    void addMoreTiles();
    ProductCard* makeCard(int index);
    // Places the tiles from `from` on.
    void placeCards(int from = 0);
    int dropIndexAt(const QPoint& globalPos) const;
    void report();

    FavouriteList m_favourites;
    Callbacks m_callbacks;
    bool m_editMode = false;
    bool m_saving = false;
    QStackedWidget* m_pages = nullptr;
    QWidget* m_header = nullptr;
    QLabel* m_headerText = nullptr;
    VButtonBase* m_addButton = nullptr;
    VButtonBase* m_saveButton = nullptr;
    VSpinner* m_spinner = nullptr;
    VButtonBase* m_setupButton = nullptr;
    QScrollArea* m_scroll = nullptr;
    QWidget* m_tiles = nullptr;
    // The tiles made so far, in the favourites' order: a long list's last ones follow the first paint.
    QList<ProductCard*> m_cards;
    QTimer m_moreTiles;
    bool m_tilesRemovable = false; // the edit mode the tiles were made in
    QPointer<ProductListModal> m_sheet;
};
