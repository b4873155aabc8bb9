/*
 * Builds a chip around a widget or a text label. restyle() gives text, icon and outline the same
 * palette colour, and runs at construction, on selection and on palette changes.
 */
#include "components/v_button_chip.h"

#include "components/v_palette.h"

#include <QLabel>

VChipButton::VChipButton(
    std::function<void()> onPressed, QWidget* label, std::optional<VIcon> trailingIcon, bool selected, QWidget* parent)
    : VButtonBase(parent)
    , m_selected(selected)
{
    setFixedHeight(37);
    setRadius(VKit::chipRadius);
    setBackground(Qt::transparent);
    setInsets(QMargins(15, 8, 15, 8));
    if (label)
        setContentWidget(label);
    setTrailingIcon(trailingIcon, VKit::iconSize);
    restyle();
    connect(&VPalette::instance(), &VPalette::changed, this, &VChipButton::restyle);
    setPressCallback(std::move(onPressed));
}

// The cast selects the widget constructor, which skips the null label; the text is then added in
// the foreground already set there.
VChipButton::VChipButton(std::function<void()> onPressed, const QString& label, std::optional<VIcon> trailingIcon,
    bool selected, QWidget* parent)
    : VChipButton(std::move(onPressed), static_cast<QWidget*>(nullptr), trailingIcon, selected, parent)
{
    setLabelText(label, VKit::font(14, 500));
}

void VChipButton::setSelected(bool selected)
{
    m_selected = selected;
    restyle();
}

void VChipButton::restyle()
{
    const QColor colour = VPalette::roles().onTertiary;
    setForeground(colour);
    // Width 0 makes paintEvent() skip the outline.
    setOutline(colour, m_selected ? 1.5 : 0);
}
