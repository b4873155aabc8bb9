/*
 * Builds one menu row from an item's look and value; the tap callback is left for the row's
 * creator to connect.
 */
#include "components/v_popup_menu_item.h"

VPopupMenuEntry::VPopupMenuEntry(const VPopupMenuItem& item, QWidget* parent)
    : VButtonBase(parent)
    , m_value(item.value)
{
    setFixedHeight(48);
    setRadius(8);
    setBackground(Qt::transparent);
    setForeground(item.textColor);
    setContentSpacing(10);
    setInsets(QMargins(12, 0, 16, 0));
    setLeadingIcon(item.icon, VKit::iconSize);
    setLabelText(item.label, VKit::font(14, 500));
}
