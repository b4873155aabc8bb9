#pragma once

#include "components/v_button_base.h"
#include "components/v_palette.h"

// One entry of a VPopupMenuButton. The value only tells entries apart; the tap callback acts.
struct VPopupMenuItem
{
    VIcon icon;
    std::function<void()> onTap;
    QString label;
    int value = 0;
    QColor textColor = VKit::accent();
};

// The row that stands for an entry in the open menu, 48 high and as narrow as its content.
class VPopupMenuEntry : public VButtonBase
{
    Q_OBJECT

public:
    explicit VPopupMenuEntry(const VPopupMenuItem& item, QWidget* parent = nullptr);

    int value() const { return m_value; }

private:
    int m_value;
};
