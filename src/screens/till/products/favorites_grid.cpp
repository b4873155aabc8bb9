/*
 * Shows the favourite products as a grid of tiles that can be rearranged, extended, thinned out
 * and saved. The list m_favourites leads: a change edits it first, then rebuild() makes the tiles
 * anew from it and report() hands the list to the owner. The tiles in m_cards follow the same
 * order, so a tile's index is also its product's index, even while a long list is only partly
 * built. New positions and moves reach the local records and the backend through save(), whereas a
 * removal is stored and sent right away.
 */
#include "screens/till/products/favorites_grid.h"

#include "backend/detached_task.h"
#include "blocs/owner_guard.h"
#include "blocs/product_bloc.h"
#include "blocs/service_registry.h"
#include "components/v_button_primary.h"
#include "components/v_button_secondary.h"
#include "components/v_icons.h"
#include "components/v_palette.h"
#include "components/v_spinner.h"
#include "components/v_toast_error.h"
#include "flows/till/product_browser.h"
#include "screens/till/products/product_card.h"
#include "screens/till/products/product_list_modal.h"

#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QLabel>
#include <QLoggingCategory>
#include <QPainter>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace {

// Keeps the favourite position in the local record, marked for the upload pass, then writes it
// through; the write marks it sent once the backend accepts it.
void keepFavourite(const std::shared_ptr<Product>& product)
{
    // Both marks are cleared before save(), so that the stored record already carries them. A
    // product that is in no box gets them in memory only.
    product->isSynced = false;
    product->isUploaded = false;
    if (product->isInBox())
        product->save();
}

// The product comes by value, so the coroutine's own frame keeps it alive while the write waits. A
// failure is logged and swallowed here, which lets the loop in save() go on to the next product.
QCoro::Task<void> sendFavourite(std::shared_ptr<Product> product)
{
    try {
        co_await service<ProductBloc>().updateProductConveyan(product);
    } catch (const std::exception& error) {
        qWarning().noquote() << QStringLiteral("Error saving favourite: ") + QString::fromUtf8(error.what());
    }
}

// The tinted, outlined panel of the edit mode.
class FavouriteTiles : public QWidget
{
public:
    using QWidget::QWidget;
    // Set by the grid through a static_cast, because the header knows the panel only as a QWidget.
    // A change shows at the next paint, so whoever sets it also has to ask for an update.
    bool tinted = false;

protected:
    void paintEvent(QPaintEvent*) override
    {
        if (!tinted)
            return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const VColorRoles& roles = VPalette::roles();
        painter.setPen(QPen(VKit::withAlpha(roles.primary, 0.35), 1));
        painter.setBrush(VKit::withAlpha(roles.primary, 0.04));
        // The half-pixel inset puts the middle of the one-pixel pen between pixel edges: on a
        // panel 200 wide the outline runs from 0.5 to 199.5 and is not cut off at the border.
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 14, 14);
    }
};

constexpr int kPanelPadding = 12;
// More tiles than a screen shows are made at once; the rest follow, this long per event-loop turn.
constexpr int kTilesAtOnce = 60;
constexpr qint64 kTileTurnMs = 8;

} // namespace

FavoritesGrid::FavoritesGrid(FavouriteList favourites, bool isEditing, Callbacks callbacks, QWidget* parent)
    : QWidget(parent)
    , m_favourites(std::move(favourites))
    , m_callbacks(std::move(callbacks))
    , m_editMode(isEditing)
{
    setObjectName(QStringLiteral("favoritesGrid"));
    // Products with equal positions keep the order in which the caller passed them, since the sort
    // is stable. Only the grid's own list is reordered; the products themselves are shared with
    // the caller.
    std::stable_sort(m_favourites.begin(), m_favourites.end(),
        [](const auto& a, const auto& b) { return favouritePosition(*a) < favouritePosition(*b); });
    const VColorRoles& roles = VPalette::roles();
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);

    m_header = new QWidget(this);
    auto* headerRow = new QHBoxLayout(m_header);
    headerRow->setContentsMargins(0, 0, 0, 0);
    headerRow->setSpacing(10);
    m_headerText = new QLabel(m_header);
    m_headerText->setObjectName(QStringLiteral("favouritesHeader"));
    m_headerText->setFont(VKit::font(12, 600));
    QPalette muted = m_headerText->palette();
    muted.setColor(QPalette::WindowText, VKit::withAlpha(roles.onSurface, 0.6));
    m_headerText->setPalette(muted);
    headerRow->addWidget(m_headerText, 1);
    VSecondaryButton::Options addOptions;
    addOptions.icon = VIcon::plus;
    m_addButton
        = new VSecondaryButton([this] { openAddSheet(); }, QStringLiteral("Add Favourite"), addOptions, m_header);
    headerRow->addWidget(m_addButton);
    m_saveButton = new VPrimaryButton([this] { runDetached(save(), QStringLiteral("Favourites save")); },
        VKit::accent(), Qt::white, QStringLiteral("Save"), {}, m_header);
    headerRow->addWidget(m_saveButton);
    m_spinner = new VSpinner(24, 3, m_header);
    headerRow->addWidget(m_spinner);
    column->addWidget(m_header);

    m_pages = new QStackedWidget(this);
    // The setup panel: shown while there are no favourites.
    auto* empty = new QWidget(m_pages);
    auto* emptyColumn = new QVBoxLayout(empty);
    emptyColumn->addStretch(1);
    auto* heart = new QLabel(empty);
    heart->setPixmap(VIcons::pixmap(VIcon::heart, VKit::withAlpha(roles.primary, 0.8), 56));
    heart->setFixedSize(56, 56);
    heart->setScaledContents(true);
    emptyColumn->addWidget(heart, 0, Qt::AlignHCenter);
    auto* title = new QLabel(QStringLiteral("Speed up sales with Favourites"), empty);
    title->setFont(VKit::font(18, 600));
    title->setAlignment(Qt::AlignCenter);
    emptyColumn->addWidget(title);
    auto* text = new QLabel(
        QStringLiteral("Quickly get to your most popular items when making a sale with Favourites"), empty);
    text->setWordWrap(true);
    text->setAlignment(Qt::AlignCenter);
    text->setFont(VKit::font(14, 400));
    text->setPalette(muted);
    emptyColumn->addWidget(text);
    m_setupButton = new VPrimaryButton(
        [this] {
            // The mode is switched before rebuild() so that the header with Save appears. The
            // setup panel itself stays until the sheet delivers the first product, because the
            // page depends on the list and not on the mode.
            m_editMode = true;
            rebuild();
            if (m_callbacks.onEditStarted)
                m_callbacks.onEditStarted();
            openAddSheet();
        },
        VKit::accent(), Qt::white, QStringLiteral("Setup"), {}, empty);
    m_setupButton->setFixedWidth(160);
    emptyColumn->addWidget(m_setupButton, 0, Qt::AlignHCenter);
    emptyColumn->addStretch(2);
    m_pages->addWidget(empty);

    m_scroll = new QScrollArea(m_pages);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->viewport()->setAutoFillBackground(false);
    // The tiles follow the viewport's own width: a grid built while hidden learns it only later.
    m_scroll->viewport()->installEventFilter(this);
    m_tiles = new FavouriteTiles(m_scroll);
    m_tiles->setAutoFillBackground(false);
    m_scroll->setWidget(m_tiles);
    m_pages->addWidget(m_scroll);
    column->addWidget(m_pages, 1);
    m_moreTiles.setSingleShot(true);
    // With no delay the timer fires once the waiting events are handled, so input and painting get
    // their turn between two slices of tiles. It is single-shot: addMoreTiles() starts it again
    // while tiles are missing.
    m_moreTiles.setInterval(0);
    connect(&m_moreTiles, &QTimer::timeout, this, &FavoritesGrid::addMoreTiles);
    // Comes last because it touches the header, the pages, the panel and the timer made above.
    rebuild();
}

ProductListModal* FavoritesGrid::openSheet() const
{
    return m_sheet.data();
}

QString FavoritesGrid::headerText() const
{
    return QStringLiteral("PRESS AND HOLD TO REARRANGE (%1 / %2)")
        .arg(m_favourites.size())
        .arg(ProductBrowserLimits::maxFavourites);
}

bool FavoritesGrid::showsSetupPanel() const
{
    // Page 0 is the setup panel because it was added to the stack first; rebuild() relies on the
    // same order.
    return m_pages->currentIndex() == 0;
}

void FavoritesGrid::setEditing(bool editing)
{
    // An owner may answer onEditStarted with setEditing(true): the mode is on by then, so this
    // returns early. A rebuild at that point would delete the tile the cashier is still holding.
    if (editing == m_editMode)
        return;
    m_editMode = editing;
    rebuild();
}

void FavoritesGrid::rebuild()
{
    // The tiles are deleted at once, not at the end of the event, so pointers taken from cards()
    // earlier are invalid after any rebuild.
    qDeleteAll(m_cards);
    m_cards.clear();
    const bool hasFavourites = !m_favourites.empty();
    m_pages->setCurrentIndex(hasFavourites ? 1 : 0);
    // Save stays while editing, also once every favourite is removed.
    m_header->setVisible(m_editMode);
    m_headerText->setText(headerText());
    m_addButton->setVisible(int(m_favourites.size()) < ProductBrowserLimits::maxFavourites);
    // Save and the spinner take each other's place, so while a save is being prepared there is no
    // button to start a second one.
    m_saveButton->setVisible(!m_saving);
    m_spinner->setVisible(m_saving);
    static_cast<FavouriteTiles*>(m_tiles)->tinted = m_editMode;
    // The tiles a screen shows are made at once, a long list's others a slice per turn after it.
    m_moreTiles.stop();
    m_tilesRemovable = m_editMode;
    // With 100 favourites, 60 tiles are made here and the timer adds the other 40. The constructor
    // does not shorten the list it is given, so the length is not bounded by the limit that add()
    // keeps.
    const int atOnce = std::min(int(m_favourites.size()), kTilesAtOnce);
    for (int i = 0; i < atOnce; ++i)
        m_cards << makeCard(i);
    if (m_cards.size() < qsizetype(m_favourites.size()))
        m_moreTiles.start();
    placeCards();
}

void FavoritesGrid::addMoreTiles()
{
    QElapsedTimer spent;
    spent.start();
    // The number of tiles made so far is also the index of the next favourite. This holds because
    // the methods that change the list call rebuild(), which stops the timer and starts again from
    // the first tile.
    const int from = int(m_cards.size());
    // The time is checked before each tile, so a turn may run over its 8 ms by the one tile in
    // progress.
    while (m_cards.size() < qsizetype(m_favourites.size()) && spent.elapsed() < kTileTurnMs)
        m_cards << makeCard(int(m_cards.size()));
    placeCards(from);
    if (m_cards.size() < qsizetype(m_favourites.size()))
        m_moreTiles.start();
}

ProductCard* FavoritesGrid::makeCard(int i)
{
    auto* card = new ProductCard(m_favourites[std::size_t(i)], m_callbacks.onSell, m_tiles);
    card->setHoldable(true);
    // A tile picked up turns the edit mode on without making the tiles again: the later ones match.
    if (m_tilesRemovable) {
        // The tile's index is looked up when the button is pressed, not captured when the tile is
        // made. A tile that is gone or no longer listed gives -1, and nothing is removed.
        QPointer<ProductCard> guard(card);
        card->setRemovable(true, [this, guard] {
            const int at = int(m_cards.indexOf(guard.data()));
            if (at >= 0)
                removeAt(at);
        });
    }
    // No rebuild here, as it would delete the tile in the cashier's hand. Only the header and the
    // tint change now; the remove buttons come with the rebuild that follows the drop.
    connect(card, &ProductCard::pickedUp, this, [this] {
        if (!m_editMode) {
            m_editMode = true;
            m_header->setVisible(true);
            static_cast<FavouriteTiles*>(m_tiles)->tinted = true;
            m_tiles->update();
            if (m_callbacks.onEditStarted)
                m_callbacks.onEditStarted();
        }
    });
    connect(card, &ProductCard::dragged, this, [card, this](const QPoint& global) {
        // The tile is centred under the pointer: for a pointer at (300, 200) in the panel, a tile
        // of 200 by 80 moves to (200, 160).
        const QPoint local = m_tiles->mapFromGlobal(global);
        card->move(local - QPoint(card->width() / 2, card->height() / 2));
    });
    connect(card, &ProductCard::dropped, this, [card, this](const QPoint& global) {
        // Both indexes are worked out now, while the pointer position and the layout still belong
        // together. Only the move waits in the queue, and it is discarded if the grid is destroyed
        // first.
        const int from = int(m_cards.indexOf(card));
        const int to = dropIndexAt(global);
        // The drop arrives from the card's own event: it is replaced after the event ends.
        QMetaObject::invokeMethod(
            this, [this, from, to] { moveTile(from, to); }, Qt::QueuedConnection);
    });
    // A child added to a parent that is already visible stays hidden until it is shown, which is
    // the case for tiles made in later turns.
    card->show();
    return card;
}

void FavoritesGrid::placeCards(int from)
{
    using namespace ProductGridLayout;
    const int columns = columnsFor(this);
    const int padding = m_editMode ? kPanelPadding : 0;
    const int available = std::max(100, m_scroll->viewport()->width() - 2 * padding);
    // The columns share what is left after the gaps. A viewport of 655 with two columns and no
    // padding gives (655 - 15) / 2 = 320, so tile 3 lands in row 1, column 1, at x 335 and y 95.
    // The floor of 100 above keeps the width positive in a very narrow viewport.
    const int tileWidth = (available - (columns - 1) * gap) / columns;
    for (int i = from; i < m_cards.size(); ++i) {
        const int row = i / columns;
        const int col = i % columns;
        m_cards[i]->setGeometry(
            padding + col * (tileWidth + gap), padding + row * (tileHeight + gap), tileWidth, tileHeight);
    }
    // The panel is as tall as every favourite's tile, those still to be made included.
    const int rows = (int(m_favourites.size()) + columns - 1) / columns;
    // The division above rounds up: seven favourites in three columns need three rows, 3 * 95 - 15
    // = 270 high, plus 24 of padding while editing. An empty list would give -15, hence the lower
    // bound of 0.
    m_tiles->setMinimumHeight(2 * padding + std::max(0, rows * (tileHeight + gap) - gap));
    m_tiles->update();
}

// Inverts the arithmetic of placeCards(), so padding, gap and tile size have to change in both
// together. With three columns of 320, the panel point (700, 100) gives column 700 / 335 = 2 and
// row 100 / 95 = 1, which is index 5. A point in a gap counts for the tile before it, and one
// outside the tiles is clamped to a valid index.
int FavoritesGrid::dropIndexAt(const QPoint& globalPos) const
{
    using namespace ProductGridLayout;
    const int columns = columnsFor(this);
    const int padding = m_editMode ? kPanelPadding : 0;
    const QPoint local = m_tiles->mapFromGlobal(globalPos) - QPoint(padding, padding);
    const int available = std::max(100, m_scroll->viewport()->width() - 2 * padding);
    const int tileWidth = (available - (columns - 1) * gap) / columns;
    const int col = std::clamp(local.x() / (tileWidth + gap), 0, columns - 1);
    const int row = std::max(0, local.y() / (tileHeight + gap));
    return std::clamp(row * columns + col, 0, std::max(0, int(m_favourites.size()) - 1));
}

void FavoritesGrid::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    placeCards();
}

bool FavoritesGrid::eventFilter(QObject* watched, QEvent* event)
{
    // The viewport also changes width without the grid doing so, for instance when the vertical
    // scroll bar appears. The event is passed on, so the viewport still handles it.
    if (watched == m_scroll->viewport() && event->type() == QEvent::Resize)
        placeCards();
    return QWidget::eventFilter(watched, event);
}

void FavoritesGrid::report()
{
    if (m_callbacks.onChanged)
        m_callbacks.onChanged(m_favourites);
}

void FavoritesGrid::add(std::shared_ptr<Product> product)
{
    if (!product || int(m_favourites.size()) >= ProductBrowserLimits::maxFavourites)
        return;
    // Positions count from 1, since 0 marks a product that is no favourite: the fifth product gets
    // 5. The position is set in memory only until save() stores and sends it.
    product->favourite = qint64(m_favourites.size() + 1);
    m_favourites.push_back(std::move(product));
    rebuild();
    report();
}

void FavoritesGrid::removeAt(int index)
{
    if (index < 0 || index >= int(m_favourites.size()))
        return;
    // Held here because the erase below drops the list's own reference, while the product is still
    // needed for the writes.
    auto product = m_favourites[std::size_t(index)];
    product->favourite = 0;
    m_favourites.erase(m_favourites.begin() + index);
    rebuild();
    report();
    // Stored and sent now, without waiting for Save: the product has left the list, and save()
    // goes through that list only. The local record comes first, so a failed send leaves it marked
    // for the upload pass.
    keepFavourite(product);
    runDetached(sendFavourite(std::move(product)), QStringLiteral("Favourite removal"));
}

void FavoritesGrid::moveTile(int from, int to)
{
    if (from < 0 || from >= int(m_favourites.size())) {
        // The index is -1 when the dropped tile was no longer listed. Laying the tiles out again
        // puts a dragged one back in its place.
        placeCards();
        return;
    }
    moveFavourite(m_favourites, from, to);
    // Runs even when a tile is dropped on its own place, since the drag has moved it away from
    // there.
    rebuild();
    report();
}

void FavoritesGrid::openAddSheet()
{
    // One sheet at a time. The pointer clears itself when the sheet is deleted after closing, and
    // the next call can open a new one.
    if (m_sheet)
        return;
    QPointer<FavoritesGrid> self(this);
    m_sheet = new ProductListModal(this, [self](std::shared_ptr<Product> product) {
        if (self)
            self->add(std::move(product));
    });
    m_sheet->open();
}

QCoro::Task<void> FavoritesGrid::save()
{
    if (m_saving)
        co_return;
    // The grid may be destroyed by the owner during the steps below, so this guard is asked before
    // members are used again.
    QPointer<FavoritesGrid> self(this);
    m_saving = true;
    rebuild();
    // A copy: tiles removed or added while the writes run change the grid, not this pass.
    const FavouriteList order = m_favourites;
    // Every position is kept locally before the first write waits on the network.
    try {
        for (const auto& product : order)
            keepFavourite(product);
    } catch (const std::exception& error) {
        // Not kept (a full disk): editing goes on, with Save back to try again.
        qWarning().noquote() << QStringLiteral("Error saving favourite: ") + QString::fromUtf8(error.what());
        // Cleared so that the next Save is not turned away by the check at the top. The edit mode
        // stays on, and a retry goes through the whole list again, including products already
        // stored.
        m_saving = false;
        rebuild();
        VToastError::showToast(this,
            QStringLiteral("The favourites could not be saved on this till. Please try again."),
            QStringLiteral("Favourites Not Saved"), {.type = VToastType::error});
        co_return;
    }
    // Editing ends once the positions are kept: the writes go on behind it, one after the other,
    // and what the backend does not take (or never answers) the upload pass sends, each record
    // being marked not uploaded.
    runDetached(
        [](FavouriteList order) -> QCoro::Task<void> {
            // The till may close between two writes.
            const OwnerGuard services = OwnerGuard::ofServices();
            // The list is a parameter and not a capture: parameters are copied into the
            // coroutine's frame, while captures would vanish with the temporary lambda at its
            // first wait.
            for (const auto& product : order) {
                co_await sendFavourite(product);
                if (!services)
                    co_return;
            }
        }(order),
        QStringLiteral("Favourites upload"));
    if (!self)
        co_return;
    if (m_callbacks.onDone)
        m_callbacks.onDone();
    // The callback may have closed the view and deleted the grid with it, so the members below are
    // touched only if it still exists.
    if (!self)
        co_return;
    m_saving = false;
    m_editMode = false;
    rebuild();
}
