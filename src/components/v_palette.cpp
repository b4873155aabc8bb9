/*
 * Keeps the current colour roles in one palette object for the whole process and offers the kit's
 * shared painting and font helpers. Replacing the roles stores them and emits changed(), on which
 * widgets can repaint. The band helpers share one row limit, and paintCard() draws through them.
 * font() registers the bundled font files on its first call, so callers need no set-up step of
 * their own.
 */
#include "components/v_palette.h"

#include <QDirIterator>
#include <QFontDatabase>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>

// The resources live in a static library, so the linker needs to be told to keep them.
static void initAssets()
{
    // This macro cannot be used inside a namespace, which is why the helper stands outside VKit.
    Q_INIT_RESOURCE(assets);
}

VPalette& VPalette::instance()
{
    static VPalette palette;
    return palette;
}

VPalette::VPalette()
    : m_roles(light())
{ }

VColorRoles VPalette::light()
{
    VColorRoles r;
    r.primary = VKit::accent();
    r.onPrimary = QColor(0x1F, 0x23, 0x28);
    r.primaryContainer = QColor(0xFF, 0xFF, 0xFF);
    r.secondary = QColor(0x6B, 0x72, 0x80);
    r.onSecondary = QColor(0xFF, 0xFF, 0xFF);
    r.tertiary = QColor(0xE4, 0xE7, 0xEB);
    r.onTertiary = QColor(0x37, 0x41, 0x51);
    r.tertiaryContainer = QColor(0xF1, 0xF3, 0xF5);
    r.surface = QColor(0xFF, 0xFF, 0xFF);
    r.onSurface = QColor(0x11, 0x18, 0x27);
    r.inputFill = QColor(0xF1, 0xF3, 0xF5);
    r.hint = QColor(0x9C, 0xA3, 0xAF);
    r.neutralContainer = QColor(0xF1, 0xF3, 0xF5);
    r.background = QColor(0xF7, 0xF8, 0xFA);
    return r;
}

VColorRoles VPalette::dark()
{
    VColorRoles r;
    r.primary = VKit::accent();
    r.onPrimary = QColor(0xF3, 0xF4, 0xF6);
    r.primaryContainer = QColor(0x1E, 0x22, 0x29);
    r.secondary = QColor(0x9C, 0xA3, 0xAF);
    r.onSecondary = QColor(0x11, 0x18, 0x27);
    r.tertiary = QColor(0x33, 0x39, 0x43);
    r.onTertiary = QColor(0xD1, 0xD5, 0xDB);
    r.tertiaryContainer = QColor(0x2A, 0x2F, 0x37);
    r.surface = QColor(0x1E, 0x22, 0x29);
    r.onSurface = QColor(0xF3, 0xF4, 0xF6);
    r.inputFill = QColor(0x2A, 0x2F, 0x37);
    r.hint = QColor(0x80, 0x88, 0x94);
    r.neutralContainer = QColor(0x2A, 0x2F, 0x37);
    r.background = QColor(0x14, 0x17, 0x1C);
    return r;
}

void VPalette::setDark(bool dark)
{
    // The parameter hides the static function of the same name, so the calls are qualified.
    setPalette(dark ? VPalette::dark() : VPalette::light(), dark);
}

void VPalette::setPalette(const VColorRoles& roles, bool dark)
{
    // Both members are set before the signal, so a slot that reads roles() or isDark() sees the
    // new state. The signal also goes out when the values are the same as before.
    m_roles = roles;
    m_dark = dark;
    Q_EMIT changed();
}

namespace VKit {

void paintCard(QPainter& painter, const QRect& rect, qreal radius, const QColor& fill, const QColor& border)
{
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath card;
    // The half-pixel inset centres the one-pixel pen inside the edge: for a rect from 0 to 100 the
    // outline runs at 0.5 and 99.5, and its stroke covers 0 to 1 and 99 to 100.
    card.addRoundedRect(QRectF(rect).adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
    painter.setPen(QPen(border, 1));
    // Each band draws the whole path and lets the clip cut it, so the corners and border join up
    // across bands.
    paintInBands(painter, rect, [&] {
        painter.fillPath(card, fill);
        painter.drawPath(card);
    });
}

namespace {

// Fewer rows than the raster engine's smallest share for a worker, with room for a clip of a few
// rectangles side by side.
constexpr int kBandRows = 24;

} // namespace

// The callback can run several times for one call, or not at all when the clip misses rect, so it
// should do nothing but paint, and paint the same each time.
void paintInBands(QPainter& painter, const QRect& rect, const std::function<void()>& paint)
{
    if (rect.height() <= kBandRows) {
        paint();
        return;
    }
    // Only the bands the device's clip reaches are painted.
    const QRect reach = painter.hasClipping() ? painter.clipBoundingRect().toAlignedRect().intersected(rect) : rect;
    // bottom() is the last row itself, hence the + 1. Sixty rows from 0 give bands at 0, 24 and
    // 48, the last with 59 + 1 - 48 = 12 rows.
    for (int top = reach.top(); top <= reach.bottom(); top += kBandRows) {
        painter.save();
        // Intersecting keeps the caller's own clip. Without the save and restore around it, the
        // second band would be intersected with the first and come out empty.
        painter.setClipRect(
            QRect(rect.left(), top, rect.width(), std::min(kBandRows, reach.bottom() + 1 - top)), Qt::IntersectClip);
        paint();
        painter.restore();
    }
}

void fillInBands(QPainter& painter, const QRect& rect, const QBrush& brush)
{
    // The bands meet without overlapping, so a translucent brush covers each row just once.
    for (int top = rect.top(); top <= rect.bottom(); top += kBandRows)
        painter.fillRect(QRect(rect.left(), top, rect.width(), std::min(kBandRows, rect.bottom() + 1 - top)), brush);
}

void drawPixmapInBands(QPainter& painter, const QPoint& at, const QPixmap& pixmap)
{
    // A pixmap's width and height are in device pixels; dividing by the ratio gives the logical
    // size it takes up on the painter.
    const qreal ratio = pixmap.devicePixelRatio();
    const int height = qRound(pixmap.height() / ratio);
    const int width = qRound(pixmap.width() / ratio);
    for (int top = 0; top < height; top += kBandRows) {
        const int rows = std::min(kBandRows, height - top);
        // The target is in logical pixels, the source in device pixels: at ratio 2 the band at row
        // 24 reads 48 rows from source row 48.
        painter.drawPixmap(QRect(at.x(), at.y() + top, width, rows), pixmap,
            QRectF(0, top * ratio, pixmap.width(), rows * ratio).toRect());
    }
}

QFont font(int pixelSize, int weight)
{
    registerFonts();
    QFont f(QStringLiteral("Inter"));
    f.setPixelSize(pixelSize);
    f.setWeight(static_cast<QFont::Weight>(weight));
    f.setStyleStrategy(QFont::PreferAntialias);
    return f;
}

void registerFonts()
{
    // The fonts are added once per process. Adding them needs a QGuiApplication, so font() must
    // not be called before one exists.
    static bool done = false;
    if (done)
        return;
    done = true;
    // Must come before the directory is listed, or the resource path may not be there yet and no
    // font is found.
    initAssets();
    QDirIterator it(QStringLiteral(":/fonts/inter"), {QStringLiteral("*.otf")});
    while (it.hasNext())
        QFontDatabase::addApplicationFont(it.next());
}

} // namespace VKit
