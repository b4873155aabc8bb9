#include "components/v_palette.h"

#include <QDirIterator>
#include <QFontDatabase>
#include <QPainter>
#include <QPainterPath>

// The resources live in a static library, so the linker needs to be told to keep them.
static void initAssets()
{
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
    setPalette(dark ? VPalette::dark() : VPalette::light(), dark);
}

void VPalette::setPalette(const VColorRoles& roles, bool dark)
{
    m_roles = roles;
    m_dark = dark;
    Q_EMIT changed();
}

namespace VKit {

void paintCard(QPainter& painter, const QRect& rect, qreal radius, const QColor& fill, const QColor& border)
{
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath card;
    card.addRoundedRect(QRectF(rect).adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
    painter.fillPath(card, fill);
    painter.setPen(QPen(border, 1));
    painter.drawPath(card);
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
    static bool done = false;
    if (done)
        return;
    done = true;
    initAssets();
    QDirIterator it(QStringLiteral(":/fonts/inter"), {QStringLiteral("*.otf")});
    while (it.hasNext())
        QFontDatabase::addApplicationFont(it.next());
}

} // namespace VKit
