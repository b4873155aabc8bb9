/*
 * A button that builds a new menu from its current entries on each click and opens it just below
 * itself. Every entry is a row widget wrapped in an action, and a click on it closes the menu and
 * then runs the entry's callback. The menu deletes itself on closing, and the guarded pointer to
 * it then turns null.
 */
#include "components/v_popup_menu_button.h"

#include "components/v_palette.h"

#include <QMenu>
#include <QWidgetAction>

VPopupMenuButton::VPopupMenuButton(
    VIcon icon, const QString& label, const QList<VPopupMenuItem>& items, const Options& options, QWidget* parent)
    : VButtonBase(parent)
    , m_items(items)
{
    setFixedHeight(VKit::controlHeight);
    setRadius(VKit::radius);
    setBackground(VKit::transparentAccent());
    setForeground(VKit::accent());
    setLeadingIcon(icon, VKit::iconSize);
    if (!label.isEmpty())
        setLabelText(label, VKit::font(14, 500));
    // The wider right inset follows hasText, not the label, so a caller that gives a label sets
    // both.
    setInsets(options.hasText.value_or(false) ? QMargins(12, 10, 20, 10) : QMargins(10, 10, 10, 10));
    connect(this, &QAbstractButton::clicked, this, &VPopupMenuButton::showMenu);
}

void VPopupMenuButton::showMenu()
{
    if (m_menu)
        m_menu->close();
    auto* menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    // Lets the corners outside the rounded border show what lies behind the menu instead of a
    // filled square.
    menu->setAttribute(Qt::WA_TranslucentBackground);
    menu->setWindowFlags(menu->windowFlags() | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint);
    // The colours are read at each opening, so a palette change shows the next time the menu
    // opens.
    const VColorRoles& roles = VPalette::roles();
    menu->setStyleSheet(
        QStringLiteral("QMenu { background: %1; border: 1px solid %2; border-radius: 11px; padding: 6px; }")
            .arg(roles.surface.name(), VKit::withAlpha(VKit::grey(), 0.2).name(QColor::HexArgb)));
    for (const VPopupMenuItem& item : std::as_const(m_items)) {
        auto* action = new QWidgetAction(menu);
        auto* entry = new VPopupMenuEntry(item, menu);
        action->setDefaultWidget(entry);
        menu->addAction(action);
        // A click on an embedded widget does not trigger its action, so the menu is closed by
        // hand, before the callback opens anything of its own. The callback is captured by copy
        // and so does not depend on m_items, which setItems() may replace meanwhile.
        connect(entry, &QAbstractButton::clicked, menu, [menu, onTap = item.onTap] {
            menu->close();
            if (onTap)
                onTap();
        });
    }
    m_menu = menu;
    menu->popup(mapToGlobal(QPoint(0, height() + 4)));
}
