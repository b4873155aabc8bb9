#pragma once

#include <functional>

#include <QColor>
#include <QFont>
#include <QObject>
#include <QRect>

class QPainter;

// The colour roles the kit reads. One neutral light and one dark set live here until the application
// themes take over; they replace the values through setPalette().
struct VColorRoles
{
    QColor primary;
    QColor onPrimary;
    QColor primaryContainer;
    QColor secondary;
    QColor onSecondary;
    QColor tertiary;
    QColor onTertiary;
    QColor tertiaryContainer;
    QColor surface;
    QColor onSurface;
    QColor inputFill;
    QColor hint;
    QColor neutralContainer;
    QColor background;
};

class VPalette : public QObject
{
    Q_OBJECT

public:
    static VPalette& instance();
    static const VColorRoles& roles() { return instance().m_roles; }

    static VColorRoles light();
    static VColorRoles dark();

    bool isDark() const { return m_dark; }
    void setDark(bool dark);
    void setPalette(const VColorRoles& roles, bool dark);

Q_SIGNALS:
    void changed();

private:
    VPalette();
    VColorRoles m_roles;
    bool m_dark = false;
};

// Shared measures of the kit.
namespace VKit {
inline constexpr QRgb accentRgb = 0xFF59B55A;
inline QColor accent()
{
    return QColor::fromRgba(accentRgb);
}
inline QColor transparentAccent()
{
    return QColor::fromRgba(0x0059B55A);
}
inline QColor withAlpha(QColor color, qreal opacity)
{
    color.setAlphaF(color.alphaF() * opacity);
    return color;
}
// Fills a rounded card over the whole of `rect` and draws its one-pixel border inside it.
void paintCard(QPainter& painter, const QRect& rect, qreal radius, const QColor& fill, const QColor& border);
// Qt's raster engine hands a fill or a blend of more than about a hundred rows to its worker
// threads and waits for them: on a till whose cores are busy (the store opening, another program)
// that wait holds the event loop far longer than the painting. These paint a large area in bands
// short enough for the painting thread to do alone; what they paint is the same.
void fillInBands(QPainter& painter, const QRect& rect, const QBrush& brush);
void drawPixmapInBands(QPainter& painter, const QPoint& at, const QPixmap& pixmap);
// Runs `paint` once per band of `rect`, the painter clipped to the band.
void paintInBands(QPainter& painter, const QRect& rect, const std::function<void()>& paint);
inline QColor disabledGrey()
{
    return QColor(0xBD, 0xBD, 0xBD);
}
inline QColor grey()
{
    return QColor(0x9E, 0x9E, 0x9E);
}
// The one colour of an answer that deletes or throws work away.
inline QColor destructive()
{
    return QColor(0xE5, 0x39, 0x35);
}

inline constexpr int radius = 11;
inline constexpr int chipRadius = 20;
inline constexpr int toastRadius = 22;
inline constexpr int controlHeight = 40;
inline constexpr int largeHeight = 50;
inline constexpr int iconSize = 20;

// Sizes are logical pixels, as every other measure of the kit.
QFont font(int pixelSize = 14, int weight = 400);
void registerFonts();
} // namespace VKit
