/*
 * Paints one product tile and decides whether a press on it is a tap or a drag. Pressing a
 * holdable tile starts a timer; if the timer fires before the release, the tile counts as held,
 * and from then on it reports moves and the final drop instead of a tap. The tile never changes
 * its own position: it emits signals, and the owner moves it or rearranges its list. Name, price
 * and picture are read at each paint, whereas the category colour is taken once at construction.
 */
#include "screens/till/products/product_card.h"

#include "components/v_button_icon.h"
#include "components/v_display_helpers.h"
#include "components/v_icons.h"
#include "components/v_image_cache.h"
#include "components/v_palette.h"
#include "components/v_product_thumb.h"
#include "flows/till/product_browser.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

// Counts by the width of the whole window, not of the grid: 1366 gives two columns and 1367 gives
// three. Without a widget it falls back to two.
int ProductGridLayout::columnsFor(const QWidget* anyWidgetOfWindow)
{
    const QWidget* window = anyWidgetOfWindow ? anyWidgetOfWindow->window() : nullptr;
    return window && window->width() >= threeColumnsFrom ? 3 : 2;
}

// The product must not be null, because the colour is read from it straight away. That initialiser
// uses the member, since the parameter has been moved from by then, and so m_product has to stay
// declared before m_color.
ProductCard::ProductCard(
    std::shared_ptr<Product> product, std::function<void(const QString& guid)> onTap, QWidget* parent)
    : QWidget(parent)
    , m_product(std::move(product))
    , m_onTap(std::move(onTap))
    , m_color(categoryColor(HelperContext(), *m_product))
{
    setObjectName(QStringLiteral("productCard"));
    setFixedHeight(ProductGridLayout::tileHeight);
    setCursor(Qt::PointingHandCursor);
    m_hold.setSingleShot(true);
    m_hold.setInterval(ProductGridLayout::holdMs);
    connect(&m_hold, &QTimer::timeout, this, [this] {
        // Guards against a timeout that arrives after the release, or after holding was switched
        // off during the press.
        if (!m_pressed || !m_holdable)
            return;
        m_held = true;
        // Brings the tile above its siblings, so that it is not drawn beneath them while it is
        // dragged.
        raise();
        Q_EMIT pickedUp();
    });
    // The picture through the shared cache; the letters until it is there, or when it cannot be had.
    VImageCache::request(m_product->imagePath.value_or(QString()), this, [this] { update(); });
}

QString ProductCard::nameText() const
{
    return m_product->name && !m_product->name->isEmpty() ? *m_product->name : QStringLiteral("My Product");
}

QString ProductCard::priceText() const
{
    return productCardPriceText(*m_product);
}

void ProductCard::setRemovable(bool removable, std::function<void()> onRemove)
{
    if (!removable) {
        delete m_remove;
        m_remove = nullptr;
        return;
    }
    // A further call with true keeps the existing button and its first callback. To replace the
    // callback, remove the button with false first.
    if (!m_remove) {
        auto options = VButtonIconOptions::plain(Qt::white, 12);
        options.backgroundColor = QColor(0xE5, 0x39, 0x35);
        m_remove = new VButtonIcon(VIcon::close, std::move(onRemove), options, this);
        m_remove->setObjectName(QStringLiteral("removeFavourite"));
        m_remove->setRadius(11);
        m_remove->setFixedSize(22, 22);
        m_remove->show();
    }
    // The offset is the button's width of 22 plus a margin of 4: on a tile 320 wide the button
    // starts at 294.
    m_remove->move(width() - 26, 4);
}

void ProductCard::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // No layout looks after the button, so it follows the right edge here. This also corrects its
    // first position when it was added before the tile got its real width.
    if (m_remove)
        m_remove->move(width() - 26, 4);
}

void ProductCard::paintEvent(QPaintEvent*)
{
    const VColorRoles& roles = VPalette::roles();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath path;
    path.addRoundedRect(box, 12, 12);
    painter.fillPath(path, m_held ? VKit::withAlpha(roles.primary, 0.12) : roles.surface);
    painter.setPen(QPen(VKit::withAlpha(roles.onSurface, m_held ? 0.35 : 0.10), m_held ? 1.5 : 1));
    painter.drawPath(path);
    // The clip rounds the strip's left corners along with the tile. Saving and restoring the
    // painter keeps it from affecting the drawing that follows.
    painter.save();
    painter.setClipPath(path);
    painter.fillRect(QRect(0, 0, 8, height()), m_color);
    painter.restore();

    const QRect thumb(18, (height() - 60) / 2, 60, 60);
    paintProductThumb(painter, thumb, m_color, productTileText(m_product->name), 10,
        VImageCache::find(m_product->imagePath.value_or(QString())));

    const int textLeft = thumb.right() + 12;
    // On a tile 320 wide the thumb ends at 77 and the text starts at 89, which leaves 219 for it,
    // or 201 beside a remove button.
    const int textWidth = width() - textLeft - (m_remove ? 30 : 12);
    painter.setPen(roles.onSurface);
    QFont nameFont = VKit::font(14, 600);
    painter.setFont(nameFont);
    const QFontMetrics nameMetrics(nameFont);
    // Two lines at most, the second cut with an ellipsis.
    QString name = nameText();
    QStringList lines;
    QString rest = name;
    for (int i = 0; i < 2 && !rest.isEmpty(); ++i) {
        // A rest that fits is taken whole, and the second line is taken in any case; elidedText()
        // shortens it only when it is too wide.
        if (i == 1 || nameMetrics.horizontalAdvance(rest) <= textWidth) {
            lines << nameMetrics.elidedText(rest, Qt::ElideRight, textWidth);
            break;
        }
        int cut = rest.size();
        // Shortens the line until it fits, but keeps at least one character, so even a very narrow
        // tile makes progress.
        while (cut > 1 && nameMetrics.horizontalAdvance(rest.left(cut)) > textWidth)
            --cut;
        // Goes back to the last space, so "Large Oat Mi" becomes "Large Oat" and the next line
        // starts with "Milk". A word without a space is split where the width ends, and a space at
        // the very start is ignored, as cutting there would give an empty line.
        const int space = rest.left(cut).lastIndexOf(QLatin1Char(' '));
        if (space > 0)
            cut = space;
        lines << rest.left(cut);
        rest = rest.mid(cut).trimmed();
    }
    int y = 14;
    for (const QString& line : lines) {
        painter.drawText(QRect(textLeft, y, textWidth, nameMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter, line);
        y += nameMetrics.height();
    }
    QFont small = VKit::font(12, 500);
    painter.setFont(small);
    painter.setPen(VKit::withAlpha(roles.onSurface, 0.65));
    const QRect priceLine(
        textLeft, height() - 14 - QFontMetrics(small).height(), textWidth, QFontMetrics(small).height());
    painter.drawText(priceLine, Qt::AlignLeft | Qt::AlignVCenter, priceText());
    if (m_product->type == 2 || m_product->type == 3) {
        const QPixmap icon = VIcons::pixmap(
            m_product->type == 2 ? VIcon::layers : VIcon::grid, VKit::grey(), 16, 2.0, devicePixelRatioF());
        painter.drawPixmap(priceLine.right() - 16, priceLine.center().y() - 8, 16, 16, icon);
    }
}

void ProductCard::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return QWidget::mousePressEvent(event);
    m_pressed = true;
    // A new press starts clean, whatever state the previous one ended in.
    m_held = false;
    if (m_holdable)
        m_hold.start();
}

void ProductCard::mouseMoveEvent(QMouseEvent* event)
{
    // Movement before the hold time is up neither cancels the hold nor moves the tile.
    if (m_held)
        Q_EMIT dragged(event->globalPosition().toPoint());
}

void ProductCard::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !m_pressed)
        return QWidget::mouseReleaseEvent(event);
    m_pressed = false;
    m_hold.stop();
    if (m_held) {
        // The state is reset before the signal goes out, since a receiver may rearrange or replace
        // the tile in response.
        m_held = false;
        update();
        Q_EMIT dropped(event->globalPosition().toPoint());
        return;
    }
    // Releasing outside the tile cancels the tap. On a tile that is not holdable a long press
    // still counts as a tap, because its timer was never started.
    if (rect().contains(event->position().toPoint()) && m_onTap)
        m_onTap(m_product->guid.value_or(QString()));
}
