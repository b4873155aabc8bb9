/*
 * Turns outline icons held as SVG fragments into pixmaps in a requested colour and size. A request
 * is answered from a cache shared by all calls; on a miss the fragment is wrapped in a complete
 * SVG document, rendered at device resolution and stored. The cache has no lock, so calls belong
 * on the GUI thread, where QPixmap is normally used.
 */
#include "app/shell_icons.h"

#include <QHash>
#include <QPainter>
#include <QSvgRenderer>

namespace {

// Rows are matched by their enum value, not by position, so their order is free. The fragments set
// no colour or line width and inherit both from the group that pixmap puts around them.
struct ShellIconShape
{
    ShellIcon icon;
    const char* body; // outline paths on a 24 by 24 grid
};

// clang-format off
const ShellIconShape kShellIconShapes[] = {
    { ShellIcon::noSignal, R"(<path d="M2 8.8a15 15 0 0 1 4.2-2.6M10.7 5.1A15 15 0 0 1 22 8.8M5 12.6a10 10 0 0 1 5.2-2.5M16.8 11a10 10 0 0 1 2.2 1.6M8.5 16.1a5 5 0 0 1 7 0M12 20h.01M3 3l18 18"/>)" },
    { ShellIcon::cloudDownload, R"(<path d="M7 18a5 5 0 0 1-.6-9.96A6 6 0 0 1 18 9a4 4 0 0 1 .5 7.97"/><path d="M12 11v9M8.5 16.5L12 20l3.5-3.5"/>)" },
    { ShellIcon::cloud, R"(<path d="M7 19a5 5 0 0 1-.6-9.96A6 6 0 0 1 18 10a4.5 4.5 0 0 1 0 9z"/>)" },
    { ShellIcon::cloudUpload, R"(<path d="M7 18a5 5 0 0 1-.6-9.96A6 6 0 0 1 18 9a4 4 0 0 1 .5 7.97"/><path d="M12 20v-9M8.5 14.5L12 11l3.5 3.5"/>)" },
    { ShellIcon::checkCircle, R"(<circle cx="12" cy="12" r="9.5"/><path d="M7.5 12.5l3 3 6-6.5"/>)" },
    { ShellIcon::chat, R"(<path d="M21 11.5a8.4 8.4 0 0 1-8.5 8.5 8.6 8.6 0 0 1-3.9-.9L3 21l1.9-5.6A8.5 8.5 0 0 1 12.5 3 8.4 8.4 0 0 1 21 11.5z"/>)" },
    { ShellIcon::headset, R"(<path d="M4 15v-3a8 8 0 0 1 16 0v3"/><path d="M4 14h3v6H5a1 1 0 0 1-1-1zM20 14h-3v6h2a1 1 0 0 0 1-1z"/><path d="M17 20a3 3 0 0 1-3 2h-2"/>)" },
    { ShellIcon::signOut, R"(<path d="M9 21H5a2 2 0 0 1-2-2V5a2 2 0 0 1 2-2h4M16 17l5-5-5-5M21 12H9"/>)" },
    { ShellIcon::reload, R"(<path d="M20 11A8 8 0 0 0 4.5 8M4 4v4h4M4 13a8 8 0 0 0 15.5 3M20 20v-4h-4"/>)" },
    { ShellIcon::store, R"(<path d="M3 9l1.5-5h15L21 9M4 9v11h16V9M9 20v-6h6v6"/>)" },
    { ShellIcon::settings, R"(<circle cx="12" cy="12" r="3"/><path d="M19.4 15a1.7 1.7 0 0 0 .3 1.8l.1.1a2 2 0 1 1-2.8 2.8l-.1-.1a1.7 1.7 0 0 0-1.8-.3 1.7 1.7 0 0 0-1 1.5V21a2 2 0 1 1-4 0v-.1a1.7 1.7 0 0 0-1.1-1.5 1.7 1.7 0 0 0-1.8.3l-.1.1a2 2 0 1 1-2.8-2.8l.1-.1a1.7 1.7 0 0 0 .3-1.8 1.7 1.7 0 0 0-1.5-1H3a2 2 0 1 1 0-4h.1a1.7 1.7 0 0 0 1.5-1.1 1.7 1.7 0 0 0-.3-1.8l-.1-.1a2 2 0 1 1 2.8-2.8l.1.1a1.7 1.7 0 0 0 1.8.3H9a1.7 1.7 0 0 0 1-1.5V3a2 2 0 1 1 4 0v.1a1.7 1.7 0 0 0 1 1.5 1.7 1.7 0 0 0 1.8-.3l.1-.1a2 2 0 1 1 2.8 2.8l-.1.1a1.7 1.7 0 0 0-.3 1.8V9a1.7 1.7 0 0 0 1.5 1H21a2 2 0 1 1 0 4h-.1a1.7 1.7 0 0 0-1.5 1z"/>)" },
    { ShellIcon::shopFront, R"(<path d="M3 9l1.6-5h14.8L21 9a3 3 0 0 1-6 0 3 3 0 0 1-6 0 3 3 0 0 1-6 0z"/><path d="M5 11.5V20h14v-8.5M10 20v-5h4v5"/>)" },
    { ShellIcon::moneyBox, R"(<rect x="3" y="6" width="18" height="13" rx="2"/><path d="M3 10h18"/><circle cx="12" cy="14.5" r="2"/><path d="M9 3h6"/>)" },
    { ShellIcon::package, R"(<path d="M21 8l-9-5-9 5v8l9 5 9-5z"/><path d="M3 8l9 5 9-5M12 13v8M7.5 5.5l9 5"/>)" },
    { ShellIcon::person, R"(<circle cx="12" cy="8" r="4"/><path d="M4 21a8 8 0 0 1 16 0"/>)" },
    { ShellIcon::barChart, R"(<path d="M4 20h16M7 20v-6M12 20V6M17 20v-10"/>)" },
};
// clang-format on

} // namespace

namespace ShellIcons {

QPixmap pixmap(ShellIcon icon, const QColor& color, int size, qreal devicePixelRatio)
{
    // Lives as long as the process and drops nothing, so each new mix of icon, colour, size and
    // ratio adds an entry.
    static QHash<QString, QPixmap> cache;
    // The colour number includes alpha, so two opacities of one colour stay apart. Icon 0 in
    // opaque black at size 24 and ratio 2 gives "0/4278190080/24/2".
    const QString key = QStringLiteral("%1/%2/%3/%4").arg(int(icon)).arg(color.rgba()).arg(size).arg(devicePixelRatio);
    if (auto it = cache.constFind(key); it != cache.constEnd())
        return *it;
    QByteArray body;
    // An icon without a row leaves the body empty, which renders as a fully transparent pixmap.
    for (const ShellIconShape& shape : kShellIconShapes) {
        if (shape.icon == icon)
            body = shape.body;
    }
    // HexRgb drops the alpha, so opacity is passed separately: alpha 128 becomes about 0.502.
    const QByteArray svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 24 24\"><g fill=\"none\" stroke=\""
        + color.name(QColor::HexRgb).toLatin1() + "\" stroke-opacity=\"" + QByteArray::number(color.alphaF())
        + "\" stroke-width=\"2\" stroke-linecap=\"round\" stroke-linejoin=\"round\">" + body + "</g></svg>";
    // Size is in logical pixels: 24 at ratio 2 gives 48 device pixels, and 22 at 1.25 gives 27.5,
    // rounded to 28.
    const int side = qRound(size * devicePixelRatio);
    QPixmap pm(side, side);
    // A new pixmap's contents are undefined until filled.
    pm.fill(Qt::transparent);
    QSvgRenderer renderer(svg);
    QPainter painter(&pm);
    painter.setRenderHint(QPainter::Antialiasing);
    renderer.render(&painter, QRectF(0, 0, side, side));
    painter.end();
    // Set only after painting, because the painter would otherwise scale the device-pixel
    // rectangle by the ratio again and draw the icon too large.
    pm.setDevicePixelRatio(devicePixelRatio);
    cache.insert(key, pm);
    return pm;
}

} // namespace ShellIcons
