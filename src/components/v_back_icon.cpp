/*
 * Sets up a transparent square icon button whose foreground follows the palette: restyle() runs
 * once during construction and again on each palette change.
 */
#include "components/v_back_icon.h"

#include "components/v_palette.h"

VBackIcon::VBackIcon(std::function<void()> onPressed, const Options& options, QWidget* parent)
    : VButtonBase(parent)
{
    setRadius(VKit::radius);
    setBackground(Qt::transparent);
    setInsets(QMargins(5, 5, 5, 5));
    setLeadingIcon(options.iconData, options.iconSize);
    // The extra 10 is the 5 inset on both sides: icon 30, button 40.
    setFixedSize(options.iconSize + 10, options.iconSize + 10);
    restyle();
    connect(&VPalette::instance(), &VPalette::changed, this, &VBackIcon::restyle);
    setPressCallback(std::move(onPressed));
}

void VBackIcon::restyle()
{
    setForeground(VPalette::roles().onSurface);
}
