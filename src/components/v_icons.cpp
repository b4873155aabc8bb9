/*
 * Turns an icon into a pixmap or a QIcon in the colour and size asked for. The shapes are kept as
 * SVG fragments without colour; `svgFor` finds the right one and wraps it in a document that
 * carries the paint, and `pixmap` renders that document into a transparent picture. Finished
 * pictures go into a cache that is never emptied and has no lock, so these functions belong on the
 * GUI thread, as QPixmap itself does. `icon` goes through the same cache.
 */
#include "components/v_icons.h"

#include <QHash>
#include <QPainter>
#include <QSvgRenderer>

namespace {

struct IconShape
{
    VIcon icon;
    // Holds no colour or line width of its own: the elements inherit both from the group that
    // `svgFor` puts round them.
    const char* body; // SVG elements on a 24 by 24 grid
    // True paints the inside of the shape and no outline; false strokes the lines and leaves the
    // inside empty.
    bool filled;
};

// clang-format off
const IconShape shapes[] = {
    { VIcon::chevronLeft, R"(<path d="M15 18l-6-6 6-6"/>)", false },
    { VIcon::chevronDown, R"(<path d="M6 9l6 6 6-6"/>)", false },
    { VIcon::menu, R"(<path d="M4 6h16M4 12h16M4 18h16"/>)", false },
    { VIcon::close, R"(<path d="M6 6l12 12M18 6L6 18"/>)", false },
    { VIcon::arrowBack, R"(<path d="M19 12H5M12 19l-7-7 7-7"/>)", false },
    { VIcon::search, R"(<circle cx="11" cy="11" r="7"/><path d="M20 20l-3.5-3.5"/>)", false },
    { VIcon::calendar, R"(<rect x="3" y="5" width="18" height="16" rx="2"/><path d="M16 3v4M8 3v4M3 10h18"/>)", false },
    { VIcon::plus, R"(<path d="M12 5v14M5 12h14"/>)", false },
    { VIcon::minus, R"(<path d="M5 12h14"/>)", false },
    { VIcon::warning, R"(<path d="M10.3 3.9L1.8 18a2 2 0 0 0 1.7 3h16.9a2 2 0 0 0 1.7-3L13.7 3.9a2 2 0 0 0-3.4 0z"/><path d="M12 9v4M12 17h.01"/>)", false },
    { VIcon::doubleCheck, R"(<path d="M7 12l5 5 10-10M2 12l5 5M12 12l5-5"/>)", false },
    { VIcon::bookmark, R"(<path d="M6 3h12v18l-6-4-6 4z"/><path d="M6 7h12"/>)", false },
    { VIcon::refresh, R"(<path d="M20 11A8 8 0 0 0 4.5 8M4 4v4h4M4 13a8 8 0 0 0 15.5 3M20 20v-4h-4"/>)", false },
    { VIcon::mapPin, R"(<path fill-rule="evenodd" d="M12 2a7 7 0 0 0-7 7c0 5.25 7 13 7 13s7-7.75 7-13a7 7 0 0 0-7-7zm0 4.5a2.5 2.5 0 1 1 0 5 2.5 2.5 0 0 1 0-5z"/>)", true },
    { VIcon::eye, R"(<path d="M2 12s3.5-7 10-7 10 7 10 7-3.5 7-10 7S2 12 2 12z"/><circle cx="12" cy="12" r="3"/>)", false },
    { VIcon::eyeOff, R"(<path d="M2 12s3.5-7 10-7 10 7 10 7-3.5 7-10 7S2 12 2 12z"/><circle cx="12" cy="12" r="3"/><path d="M3 3l18 18"/>)", false },
    { VIcon::moreVertical, R"(<circle cx="12" cy="5" r="1"/><circle cx="12" cy="12" r="1"/><circle cx="12" cy="19" r="1"/>)", false },
    { VIcon::user, R"(<circle cx="12" cy="8" r="4"/><path d="M4 21a8 8 0 0 1 16 0"/>)", false },
    { VIcon::store, R"(<path d="M3 9l1.5-5h15L21 9M4 9v11h16V9M9 20v-6h6v6"/>)", false },
    { VIcon::edit, R"(<path d="M4 20h4L19 9l-4-4L4 16v4zM13.5 6.5l4 4"/>)", false },
    { VIcon::trash, R"(<path d="M4 7h16M10 11v6M14 11v6M6 7l1 13h10l1-13M9 7V4h6v3"/>)", false },
    { VIcon::print, R"(<path d="M6 9V3h12v6M6 18H4v-7h16v7h-2"/><path d="M6 14h12v7H6z"/>)", false },
    { VIcon::settings, R"(<circle cx="12" cy="12" r="3"/><path d="M12 2v3M12 19v3M4.9 4.9l2.1 2.1M17 17l2.1 2.1M2 12h3M19 12h3M4.9 19.1L7 17M17 7l2.1-2.1"/>)", false },
    { VIcon::banknote, R"(<rect x="2" y="6" width="20" height="12" rx="2"/><circle cx="12" cy="12" r="2.5"/><path d="M6 12h.01M18 12h.01"/>)", false },
    { VIcon::percent, R"(<path d="M19 5L5 19"/><circle cx="6.5" cy="6.5" r="2.5"/><circle cx="17.5" cy="17.5" r="2.5"/>)", false },
    { VIcon::tag, R"(<path d="M3 12V4a1 1 0 0 1 1-1h8l9 9-9 9z"/><circle cx="7.5" cy="7.5" r="1.5"/>)", false },
    { VIcon::note, R"(<path d="M5 3h10l4 4v14H5z"/><path d="M14 3v5h5M8 13h8M8 17h5"/>)", false },
    { VIcon::ticket, R"(<path d="M3 7a2 2 0 0 0 2-2h14a2 2 0 0 0 2 2v3a2 2 0 0 0 0 4v3a2 2 0 0 0-2 2H5a2 2 0 0 0-2-2v-3a2 2 0 0 0 0-4z"/><path d="M13 5v2M13 11v2M13 17v2"/>)", false },
    { VIcon::drawer, R"(<rect x="3" y="4" width="18" height="16" rx="2"/><path d="M3 12h18M10 16h4"/>)", false },
    { VIcon::history, R"(<path d="M3 12a9 9 0 1 0 3-6.7L3 8M3 3v5h5"/><path d="M12 7v5l3 3"/>)", false },
    { VIcon::basket, R"(<path d="M5 9h14l-1.5 10h-11z"/><path d="M9 9l3-5 3 5M10 13v3M14 13v3"/>)", false },
    { VIcon::chevronUp, R"(<path d="M6 15l6-6 6 6"/>)", false },
    { VIcon::archive, R"(<rect x="3" y="4" width="18" height="5" rx="1"/><path d="M5 9v11h14V9M10 13h4"/>)", false },
    { VIcon::check, R"(<path d="M5 12l5 5L20 7"/>)", false },
    { VIcon::chevronRight, R"(<path d="M9 18l6-6-6-6"/>)", false },
    { VIcon::image, R"(<rect x="3" y="3" width="18" height="18" rx="2"/><circle cx="8.5" cy="8.5" r="1.5"/><path d="M21 15l-5-5L5 21"/>)", false },
    { VIcon::users, R"(<circle cx="9" cy="8" r="4"/><path d="M1 21a8 8 0 0 1 16 0M16 4a4 4 0 0 1 0 8M19 14a6 6 0 0 1 4 7"/>)", false },
    { VIcon::upload, R"(<path d="M12 16V4M7 9l5-5 5 5M4 17v3h16v-3"/>)", false },
    { VIcon::download, R"(<path d="M12 4v12M7 11l5 5 5-5M4 17v3h16v-3"/>)", false },
    { VIcon::fileText, R"(<path d="M14 3H6v18h12V7z"/><path d="M14 3v4h4M9 13h6M9 17h6"/>)", false },
    { VIcon::heart, R"(<path d="M12 21s-8-5.3-8-11a4.5 4.5 0 0 1 8-2.8A4.5 4.5 0 0 1 20 10c0 5.7-8 11-8 11z"/>)", false },
    { VIcon::package, R"(<path d="M3 7l9-4 9 4v10l-9 4-9-4z"/><path d="M3 7l9 4 9-4M12 11v10M7.5 5l9 4"/>)", false },
    { VIcon::layers, R"(<path d="M12 3l9 5-9 5-9-5z"/><path d="M3 13l9 5 9-5"/>)", false },
    { VIcon::grid, R"(<rect x="3" y="3" width="7" height="7" rx="1"/><rect x="14" y="3" width="7" height="7" rx="1"/><rect x="3" y="14" width="7" height="7" rx="1"/><rect x="14" y="14" width="7" height="7" rx="1"/>)", false },
    { VIcon::mail, R"(<rect x="3" y="5" width="18" height="14" rx="2"/><path d="M3 7l9 6 9-6"/>)", false },
    { VIcon::chefHat, R"(<path d="M7 14a4 4 0 0 1-.5-8A5 5 0 0 1 16 5a4 4 0 0 1 1 9v6H7z"/><path d="M7 17h10"/>)", false },
    { VIcon::refund, R"(<path d="M4 8h13l-3-3M20 16H7l3 3"/>)", false },
    { VIcon::cart, R"(<path d="M3 4h2l2.5 11h10.5l2-8H6.5"/><circle cx="9" cy="19.5" r="1.5"/><circle cx="17" cy="19.5" r="1.5"/>)", false },
    { VIcon::cloudUpload, R"(<path d="M7 18a5 5 0 0 1-.5-10A6 6 0 0 1 18 9a4.5 4.5 0 0 1-1 9"/><path d="M12 21v-8M9 16l3-3 3 3"/>)", false },
    { VIcon::moreHorizontal, R"(<circle cx="5" cy="12" r="1"/><circle cx="12" cy="12" r="1"/><circle cx="19" cy="12" r="1"/>)", false },
    { VIcon::circle, R"(<circle cx="12" cy="12" r="8"/>)", false },
    { VIcon::circleCheck, R"(<circle cx="12" cy="12" r="8"/><path d="M8.5 12l2.5 2.5 4.5-5"/>)", false },
    { VIcon::handCoins, R"(<path d="M11 15h2a2 2 0 1 0 0-4h-3c-.6 0-1.1.2-1.4.6L3 17"/><path d="M7 21l1.6-1.4c.3-.4.8-.6 1.4-.6h4c1.1 0 2.1-.4 2.8-1.2l4.6-4.4a2 2 0 0 0-2.8-2.9l-4.2 3.9"/><path d="M2 16l6 6"/><circle cx="16" cy="9" r="2.9"/><circle cx="6" cy="5" r="3"/>)", false },
    { VIcon::receipt, R"(<path d="M6 2.5h12v19l-2-1.5-2 1.5-2-1.5-2 1.5-2-1.5-2 1.5z"/><path d="M9 7.5h6M9 11h6M9 14.5h4"/>)", false },
};
// clang-format on

QByteArray svgFor(VIcon icon, const QColor& color, qreal strokeWidth)
{
    // Rows are matched by value, so their order need not follow the enum's.
    for (const IconShape& shape : shapes) {
        if (shape.icon != icon)
            continue;
        // HexRgb leaves the alpha out, so it travels in a separate opacity attribute: a red with
        // alpha 128 becomes #ff0000 with an opacity of about 0.502.
        const QByteArray colour = color.name(QColor::HexRgb).toLatin1();
        const QByteArray opacity = QByteArray::number(color.alphaF());
        // A filled shape ignores `strokeWidth`. For the others the width is in units of the 24 by
        // 24 grid and scales with the picture: a width of 2 drawn at 48 pixels comes out 4 pixels
        // wide.
        QByteArray paint = shape.filled
            ? "fill=\"" + colour + "\" fill-opacity=\"" + opacity + "\" stroke=\"none\""
            : "fill=\"none\" stroke=\"" + colour + "\" stroke-opacity=\"" + opacity + "\" stroke-width=\""
                + QByteArray::number(strokeWidth) + "\" stroke-linecap=\"round\" stroke-linejoin=\"round\"";
        return "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 24 24\"><g " + paint + ">" + shape.body
            + "</g></svg>";
    }
    // Reached when an icon has no row in the table. The renderer then has nothing to draw, so
    // `pixmap` returns and caches a fully transparent picture: a new enum value needs its row here
    // to be seen.
    return {};
}

} // namespace

namespace VIcons {

QPixmap pixmap(VIcon icon, const QColor& color, int size, qreal strokeWidth, qreal devicePixelRatio)
{
    static QHash<QString, QPixmap> cache;
    // Whatever changes the drawing must be part of the key, or one caller would get another's
    // picture. The slashes keep neighbouring numbers apart. An opaque red icon of enum value 0, at
    // size 20, stroke 2 and ratio 2, has the key "0/4294901760/20/2/2"; the colour's number
    // includes its alpha.
    const QString key = QStringLiteral("%1/%2/%3/%4/%5")
                            .arg(int(icon))
                            .arg(color.rgba())
                            .arg(size)
                            .arg(strokeWidth)
                            .arg(devicePixelRatio);
    if (auto it = cache.constFind(key); it != cache.constEnd())
        return *it;
    // `size` is in logical pixels and the picture is made in device pixels: 20 at a ratio of 2
    // gives a side of 40, and 15 at 1.5 gives 22.5, rounded to 23.
    const int side = qRound(size * devicePixelRatio);
    QPixmap pm(side, side);
    // A new pixmap's content is undefined, so it is cleared before the icon is drawn over it.
    pm.fill(Qt::transparent);
    QSvgRenderer renderer(svgFor(icon, color, strokeWidth));
    QPainter painter(&pm);
    painter.setRenderHint(QPainter::Antialiasing);
    // The target is in device pixels because the pixmap's ratio is still 1 here. Were the ratio of
    // 2 set before painting, the painter would count in logical pixels, and a 40 by 40 target on a
    // 20 by 20 surface would show just the icon's top left quarter.
    renderer.render(&painter, QRectF(0, 0, side, side));
    // The painter has to let go of the pixmap before its ratio is set and the cache takes a copy
    // that shares its data.
    painter.end();
    pm.setDevicePixelRatio(devicePixelRatio);
    cache.insert(key, pm);
    return pm;
}

QIcon icon(VIcon icon, const QColor& color, int size, qreal strokeWidth)
{
    QIcon result;
    // Both pictures have the same logical size but different detail: for size 20 they are 20 and
    // 40 device pixels wide, and QIcon chooses between them by the screen it is painted on.
    result.addPixmap(pixmap(icon, color, size, strokeWidth, 1.0));
    result.addPixmap(pixmap(icon, color, size, strokeWidth, 2.0));
    return result;
}

} // namespace VIcons
