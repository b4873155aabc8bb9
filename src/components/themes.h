#pragma once

#include <QColor>
#include <QPalette>
#include <QString>

struct VColorRoles;
class QApplication;

// The application's two themes. Every screen takes its colours from these roles.
struct Theme
{
    bool dark = false;
    QString fontFamily;
    QColor primary;
    QColor onPrimary;
    QColor primaryContainer;
    QColor secondary;
    QColor onSecondary;
    QColor secondaryContainer;
    QColor tertiary;
    QColor onTertiary;
    QColor tertiaryContainer;
    QColor error;
    QColor onError;
    QColor surface;
    QColor onSurface;
    QColor surfaceBright;
    QColor surfaceContainer;
    QColor pageBackground;
    QColor appBarBackground;
    QColor card;
    QColor cardShadow;
    int cardElevation = 0;
    QColor divider;
    QColor buttonColor;
    QColor inputFill;
    QColor inputHint;
    QColor inputLabel;
    QColor datePickerBackground;
    QColor datePickerWeekday;
    QColor datePickerDivider;
    QColor checkMark;
    // Text styles: display, large headline and titles; medium body; every other style.
    QColor textStrong;
    QColor textBody;
    QColor textOther;
    // The flow pages' diagonal gradient, top left to bottom right.
    QColor gradientStart;
    QColor gradientEnd;

    // The widget palette and the kit's colour roles made from these colours.
    QPalette palette() const;
    VColorRoles kitRoles() const;
};

const Theme& lightTheme();
const Theme& darkTheme();

// Which theme the application shows; "system" follows the desktop's brightness.
enum class ThemeMode { system, light, dark };
// The setting "appearance/theme": "light", "dark" or anything else for system.
ThemeMode themeModeSetting();
void setThemeModeSetting(ThemeMode mode);

// Qt 6.4 has no colour-scheme query: a system palette whose window is darker than its text is dark.
bool isDarkPalette(const QPalette& systemPalette);
const Theme& themeFor(ThemeMode mode, const QPalette& systemPalette);

// The theme shown now; light until applyTheme() runs.
const Theme& currentTheme();
// Sets the application's font, palette and the kit's roles.
void applyTheme(const Theme& theme);
// Chooses by the setting and the system palette as it was before the first call, and applies it.
void applyThemeFromSettings();
