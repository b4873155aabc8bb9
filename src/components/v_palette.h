#pragma once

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
