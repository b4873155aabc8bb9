/*
 * Builds a large filled button with white content. The label constructor delegates to the widget
 * one with no child, then adds its text.
 */
#include "components/v_button_large.h"

#include "components/v_palette.h"

VButtonPrimaryLarge::VButtonPrimaryLarge(
    std::function<void()> onPressed, const QColor& background, QWidget* child, QWidget* parent)
    : VButtonBase(parent)
{
    setFixedHeight(VKit::largeHeight);
    setRadius(VKit::radius);
    setBackground(background);
    setForeground(Qt::white);
    setInsets(QMargins(20, 10, 20, 10));
    // Without a child the content slot stays empty and can be filled later through
    // setContentWidget().
    if (child)
        setContentWidget(child);
    setPressCallback(std::move(onPressed));
}

VButtonPrimaryLarge::VButtonPrimaryLarge(
    std::function<void()> onPressed, const QColor& background, const QString& label, QWidget* parent)
    : VButtonPrimaryLarge(std::move(onPressed), background, static_cast<QWidget*>(nullptr), parent)
{
    setLabelText(label, VKit::font(15, 600));
}
