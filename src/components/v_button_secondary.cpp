/*
 * Assembles a text button in accent colours unless the options override them.
 */
#include "components/v_button_secondary.h"

#include "components/v_palette.h"

VSecondaryButton::VSecondaryButton(
    std::function<void()> onPressed, const QString& label, const Options& options, QWidget* parent)
    : VButtonBase(parent)
{
    setFixedHeight(VKit::controlHeight);
    setRadius(VKit::radius);
    // Keeps the chosen background when disabled, where the base would paint grey.
    setGreyWhenDisabled(false);
    setBackground(options.backgroundColor.value_or(VKit::transparentAccent()));
    setForeground(options.foregroundColor.value_or(VKit::accent()));
    setLeadingIcon(options.icon, VKit::iconSize);
    // An icon narrows the left inset from 20 to 12.
    setInsets(options.icon ? QMargins(12, 10, 20, 10) : QMargins(20, 10, 20, 10));
    setLabelText(label, options.textStyle.value_or(VKit::font(14, 500)));
    setPressCallback(std::move(onPressed));
}
