/*
 * Builds a light and a dark set of colours, chooses one from the stored setting and the desktop's
 * brightness, and hands it to Qt and to the widget kit. Control runs from applyThemeFromSettings()
 * through themeFor() to applyTheme(), which keeps a pointer to the chosen theme for
 * currentTheme(). Theme fields keep their translucency; palette() and kitRoles() blend several of
 * them onto the background they are expected to lie on.
 */
#include "components/themes.h"

#include "components/v_palette.h"

#include <QApplication>
#include <QSettings>

namespace {

// The value carries red, green and blue only: fromRgb() ignores its top byte, so 0xF44336 is
// opaque unless an opacity is given.
QColor rgb(QRgb value, qreal opacity = 1.0)
{
    QColor color = QColor::fromRgb(value);
    color.setAlphaF(opacity);
    return color;
}

// Initialised at start-up, while the themes that copy it are built on first use. They should
// therefore first be asked for once static initialisation is over.
const QColor kStandardRed = rgb(0xF44336);

// A colour left out here would stay an invalid QColor, so a new role needs a line in both this
// function and makeDark().
Theme makeLight()
{
    Theme t;
    t.dark = false;
    t.fontFamily = QStringLiteral("Inter");
    t.primary = rgb(0x59B55A);
    t.onPrimary = rgb(0x212325);
    t.primaryContainer = Qt::white;
    t.secondary = rgb(0x59B55A, 0.5);
    t.onSecondary = rgb(0x212325);
    t.secondaryContainer = rgb(0x59B55A, 0.05);
    t.tertiary = rgb(0xFAF9F9);
    t.onTertiary = rgb(0x4D4F51);
    t.tertiaryContainer = rgb(0x212325, 0.05);
    t.error = kStandardRed;
    t.onError = Qt::white;
    t.surface = rgb(0xF6F5F5);
    t.onSurface = rgb(0x212325);
    t.surfaceBright = Qt::white;
    t.surfaceContainer = Qt::white;
    t.pageBackground = rgb(0xF6F5F5);
    t.appBarBackground = rgb(0xF6F5F5);
    t.card = Qt::white;
    t.cardShadow = rgb(0x000000, 0.3);
    t.cardElevation = 11;
    t.divider = rgb(0xF0F0F0);
    t.buttonColor = rgb(0x59B55A);
    t.inputFill = rgb(0x212325, 0.05);
    t.inputHint = rgb(0x4D4F51, 0.5);
    t.inputLabel = rgb(0x212325);
    t.datePickerBackground = Qt::white;
    t.datePickerWeekday = rgb(0x4D4F51, 0.5);
    t.datePickerDivider = rgb(0x4D4F51, 0.2);
    t.checkMark = Qt::white;
    t.textStrong = rgb(0x212325);
    t.textBody = rgb(0x212325);
    t.textOther = rgb(0x212325);
    t.gradientStart = rgb(0xE5F7E5);
    t.gradientEnd = rgb(0xDCE7F3);
    return t;
}

Theme makeDark()
{
    Theme t;
    t.dark = true;
    t.fontFamily = QStringLiteral("Inter");
    t.primary = rgb(0x59B55A);
    t.onPrimary = Qt::white;
    t.primaryContainer = rgb(0x1C1C1C);
    t.secondary = rgb(0x59B55A, 0.5);
    t.onSecondary = Qt::white;
    t.secondaryContainer = rgb(0x59B55A, 0.01);
    t.tertiary = rgb(0x232325);
    t.onTertiary = rgb(0xD0D2D4);
    t.tertiaryContainer = rgb(0xFFFFFF, 0.05);
    t.error = kStandardRed;
    t.onError = Qt::white;
    t.surface = rgb(0x0F0F10);
    t.onSurface = Qt::white;
    t.surfaceBright = rgb(0x232325);
    t.surfaceContainer = rgb(0x1C1C1C);
    t.pageBackground = rgb(0x0F0F10);
    t.appBarBackground = rgb(0x0F0F10);
    t.card = rgb(0x1C1C1C);
    t.cardShadow = rgb(0x000000, 0.3);
    t.cardElevation = 0;
    t.divider = rgb(0x2F2F2F);
    t.buttonColor = rgb(0x59B55A);
    t.inputFill = rgb(0xFFFFFF, 0.05);
    t.inputHint = rgb(0xD0D2D4, 0.5);
    t.inputLabel = Qt::white;
    t.datePickerBackground = rgb(0x1C1C1C);
    t.datePickerWeekday = rgb(0xD0D2D4, 0.5);
    t.datePickerDivider = rgb(0xD0D2D4, 0.2);
    t.checkMark = Qt::white;
    t.textStrong = Qt::white;
    // The dark theme grades its text by opacity, 1.0, 0.9 and 0.8, where the light theme uses one
    // opaque colour for all three.
    t.textBody = rgb(0xFFFFFF, 0.9);
    t.textOther = rgb(0xFFFFFF, 0.8);
    t.gradientStart = rgb(0x112A24);
    t.gradientEnd = rgb(0x162636);
    return t;
}

// A translucent role laid over the page, as the widget palette needs opaque colours.
QColor over(const QColor& top, const QColor& base)
{
    // Each channel is a weighted mean, and the base's own alpha is ignored. The light inputFill,
    // 0x212325 at 0.05 over white, gives red 33 * 0.05 + 255 * 0.95, about 244. An opaque top
    // colour comes back unchanged.
    const qreal a = top.alphaF();
    return QColor::fromRgbF(top.redF() * a + base.redF() * (1 - a), top.greenF() * a + base.greenF() * (1 - a),
        top.blueF() * a + base.blueF() * (1 - a));
}

// Does not own the theme; null means that none has been applied yet.
const Theme* g_current = nullptr;

} // namespace

// Built once, on the first call. The reference stays valid for the rest of the run, which lets
// applyTheme() keep its address.
const Theme& lightTheme()
{
    static const Theme theme = makeLight();
    return theme;
}

const Theme& darkTheme()
{
    static const Theme theme = makeDark();
    return theme;
}

QPalette Theme::palette() const
{
    QPalette p;
    // In the dark theme this is white at 0.8 over 0x0F0F10, about 207 per channel.
    const QColor text = over(textOther, pageBackground);
    // Both groups get the same colours, so a window looks the same when it loses the focus.
    for (auto group : {QPalette::Active, QPalette::Inactive}) {
        p.setColor(group, QPalette::Window, pageBackground);
        p.setColor(group, QPalette::WindowText, over(onSurface, pageBackground));
        p.setColor(group, QPalette::Base, surfaceContainer);
        p.setColor(group, QPalette::AlternateBase, over(inputFill, surfaceContainer));
        p.setColor(group, QPalette::Text, text);
        // Blended over the colour used for Base, since the hint text is drawn inside input fields.
        p.setColor(group, QPalette::PlaceholderText, over(inputHint, surfaceContainer));
        p.setColor(group, QPalette::Button, surfaceBright);
        p.setColor(group, QPalette::ButtonText, text);
        p.setColor(group, QPalette::Highlight, primary);
        p.setColor(group, QPalette::HighlightedText, Qt::white);
        p.setColor(group, QPalette::ToolTipBase, surfaceContainer);
        p.setColor(group, QPalette::ToolTipText, text);
        p.setColor(group, QPalette::Link, primary);
        p.setColor(group, QPalette::Mid, divider);
        p.setColor(group, QPalette::Midlight, divider);
        p.setColor(group, QPalette::Light, surfaceBright);
        p.setColor(group, QPalette::Dark, over(onTertiary, pageBackground).darker(120));
    }
    // Disabled text takes the faint hint colour, blended over the page this time because one value
    // serves labels and buttons as well as fields.
    const QColor disabled = over(inputHint, pageBackground);
    p.setColor(QPalette::Disabled, QPalette::Window, pageBackground);
    p.setColor(QPalette::Disabled, QPalette::Base, surfaceContainer);
    p.setColor(QPalette::Disabled, QPalette::Button, surfaceBright);
    p.setColor(QPalette::Disabled, QPalette::WindowText, disabled);
    p.setColor(QPalette::Disabled, QPalette::Text, disabled);
    p.setColor(QPalette::Disabled, QPalette::ButtonText, disabled);
    return p;
}

VColorRoles Theme::kitRoles() const
{
    VColorRoles r;
    r.primary = primary;
    r.onPrimary = onPrimary;
    r.primaryContainer = primaryContainer;
    r.secondary = secondary;
    r.onSecondary = onSecondary;
    r.tertiary = tertiary;
    r.onTertiary = onTertiary;
    // Blended over surfaceContainer because that is what the kit receives as its surface below;
    // the theme's own surface colour is not passed on.
    r.tertiaryContainer = over(tertiaryContainer, surfaceContainer);
    r.surface = surfaceContainer;
    r.onSurface = onSurface;
    r.inputFill = over(inputFill, surfaceContainer);
    r.hint = over(inputHint, surfaceContainer);
    // Same source colour as tertiaryContainer above, but laid over the page, so the two differ
    // wherever page and card colours do.
    r.neutralContainer = over(tertiaryContainer, pageBackground);
    r.background = pageBackground;
    return r;
}

ThemeMode themeModeSetting()
{
    // A missing key gives an empty string, which matches neither name and ends as system. The
    // comparison is case-sensitive, so "Dark" counts as system too.
    const QString value = QSettings().value(QStringLiteral("appearance/theme")).toString();
    if (value == QLatin1String("light"))
        return ThemeMode::light;
    if (value == QLatin1String("dark"))
        return ThemeMode::dark;
    return ThemeMode::system;
}

void setThemeModeSetting(ThemeMode mode)
{
    QSettings settings;
    switch (mode) {
    case ThemeMode::light:
        settings.setValue(QStringLiteral("appearance/theme"), QStringLiteral("light"));
        break;
    case ThemeMode::dark:
        settings.setValue(QStringLiteral("appearance/theme"), QStringLiteral("dark"));
        break;
    case ThemeMode::system:
        // System is stored as the absence of the key, which themeModeSetting() reads back as
        // system.
        settings.remove(QStringLiteral("appearance/theme"));
        break;
    }
}

bool isDarkPalette(const QPalette& systemPalette)
{
    // Compares lightness from 0 to 255 and needs no fixed threshold. Equal values count as light.
    return systemPalette.color(QPalette::Window).lightness() < systemPalette.color(QPalette::WindowText).lightness();
}

// The palette matters for system mode alone; an explicit light or dark choice ignores it.
const Theme& themeFor(ThemeMode mode, const QPalette& systemPalette)
{
    switch (mode) {
    case ThemeMode::light:
        return lightTheme();
    case ThemeMode::dark:
        return darkTheme();
    case ThemeMode::system:
        break;
    }
    return isDarkPalette(systemPalette) ? darkTheme() : lightTheme();
}

const Theme& currentTheme()
{
    return g_current ? *g_current : lightTheme();
}

// Keeps the address of its argument, so the theme must outlive its use: pass lightTheme() or
// darkTheme(), not a temporary.
void applyTheme(const Theme& theme)
{
    // Set first, because the calls below send change events, and a widget that reads
    // currentTheme() in response should see the new theme.
    g_current = &theme;
    // Comes before the font is set, so that a family registered by the kit can be found.
    VKit::registerFonts();
    QFont font(theme.fontFamily);
    font.setPixelSize(14);
    font.setStyleStrategy(QFont::PreferAntialias);
    QApplication::setFont(font);
    QApplication::setPalette(theme.palette());
    VPalette::instance().setPalette(theme.kitRoles(), theme.dark);
}

// Needs a QApplication, and its first call must come before any direct applyTheme(): the palette
// is captured once, on that call. If the dark theme were already applied, system mode would take
// our own dark palette for the desktop's. Later calls re-read the setting but reuse the captured
// palette.
void applyThemeFromSettings()
{
    // The desktop's palette as it was before ours replaced it.
    static const QPalette systemPalette = QApplication::palette();
    applyTheme(themeFor(themeModeSetting(), systemPalette));
}
