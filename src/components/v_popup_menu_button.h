#pragma once

#include "components/v_button_base.h"
#include "components/v_popup_menu_item.h"

#include <QList>
#include <QMenu>
#include <QPointer>

class QMenu;

struct VPopupMenuButtonOptions
{
    std::optional<bool> hasText;
};

// A button that opens a menu of exactly the given entries, in their order, each time.
class VPopupMenuButton : public VButtonBase
{
    Q_OBJECT

public:
    using Options = VPopupMenuButtonOptions;

    // The opener is the icon, followed by the label when one is given.
    VPopupMenuButton(VIcon icon, const QString& label, const QList<VPopupMenuItem>& items, const Options& options = {},
        QWidget* parent = nullptr);

    void setItems(const QList<VPopupMenuItem>& items) { m_items = items; }
    // The menu while it is open, else null.
    QMenu* openMenu() const { return m_menu; }

private:
    void showMenu();

    QList<VPopupMenuItem> m_items;
    QPointer<QMenu> m_menu;
};
