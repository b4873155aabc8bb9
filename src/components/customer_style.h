#pragma once

#include "components/v_palette.h"

#include <QLabel>

// The few looks the customer screens share beyond the kit.
namespace CustomerStyle {

inline QColor dangerRed()
{
    return QColor(0xE5, 0x39, 0x35);
}

// A label in the theme's text colour, faded by `opacity`.
inline QLabel* label(const QString& text, int size, int weight, QWidget* parent, qreal opacity = 1.0)
{
    auto* label = new QLabel(text, parent);
    label->setFont(VKit::font(size, weight));
    label->setStyleSheet(QStringLiteral("color: %1; background: transparent;")
                             .arg(VKit::withAlpha(VPalette::roles().onSurface, opacity).name(QColor::HexArgb)));
    return label;
}

// A slim scroll bar in the theme's colours.
inline QString scrollBars()
{
    return QStringLiteral("QScrollBar:vertical { background: transparent; width: 8px; margin: 2px; }"
                          "QScrollBar::handle:vertical { background: %1; border-radius: 3px; min-height: 32px; }"
                          "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }"
                          "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: none; }")
        .arg(VKit::withAlpha(VKit::grey(), 0.5).name(QColor::HexArgb));
}

} // namespace CustomerStyle
