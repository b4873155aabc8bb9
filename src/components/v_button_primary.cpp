/*
 * Assembles a filled text button from the shared base, with defaults for absent options.
 */
#include "components/v_button_primary.h"

#include "components/v_palette.h"

VPrimaryButton::VPrimaryButton(std::function<void()> onPressed, const QColor& background, const QColor& foreground,
    const QString& label, const Options& options, QWidget* parent)
    : VButtonBase(parent)
{
    setFixedHeight(VKit::controlHeight);
    setRadius(VKit::radius);
    setBackground(background);
    setForeground(foreground);
    setLeadingIcon(options.icon, VKit::iconSize);
    // With an icon the left inset drops from 20 to 10, while the right stays at 20.
    setInsets(options.icon ? QMargins(10, 10, 20, 10) : QMargins(20, 10, 20, 10));
    setLabelText(label, options.textStyle.value_or(VKit::font(14, 500)));
    setEnabled(options.enabled.value_or(true));
    setPressCallback(std::move(onPressed));
}
