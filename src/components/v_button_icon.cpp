/*
 * Configures a square icon button from optional settings, and updates a pair of such buttons as
 * pager arrows.
 */
#include "components/v_button_icon.h"

#include "components/v_palette.h"

#include <utility>

VButtonIcon::VButtonIcon(VIcon icon, std::function<void()> onPressed, const Options& options, QWidget* parent)
    : VButtonBase(parent)
{
    setRadius(VKit::radius);
    setBackground(options.backgroundColor.value_or(VKit::transparentAccent()));
    setForeground(options.iconColor.value_or(Qt::black));
    setInsets(QMargins(5, 5, 5, 5));
    setLeadingIcon(icon, options.iconSize);
    setFixedSize(options.iconSize + 10, options.iconSize + 10);
    setEnabled(options.enabled.value_or(true));
    setPressCallback(std::move(onPressed));
}

// Both pointers must be valid. The grey fill is turned off so that a disabled arrow shows only its
// faded icon. Colours are read at the call, so a palette change needs another call.
void setPagerArrows(VButtonIcon* back, bool canGoBack, VButtonIcon* forward, bool canGoForward)
{
    for (auto [arrow, enabled] : {std::pair {back, canGoBack}, std::pair {forward, canGoForward}}) {
        arrow->setGreyWhenDisabled(false);
        arrow->setEnabled(enabled);
        arrow->setForeground(enabled ? VPalette::roles().onSurface : VKit::withAlpha(VKit::grey(), 0.5));
    }
}
