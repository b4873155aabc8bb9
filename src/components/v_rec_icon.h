#pragma once

#include "components/v_icons.h"

#include <QWidget>

// A 35 by 35 coloured tile with a white icon; not pressable.
class VRectangleIcon : public QWidget
{
    Q_OBJECT

public:
    VRectangleIcon(const QColor& tileColor, VIcon icon, QWidget* parent = nullptr);

    QColor tileColor() const { return m_color; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor m_color;
    VIcon m_icon;
};
