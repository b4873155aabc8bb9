#pragma once

#include "components/v_button_base.h"

// Rounded chip, 37 high; a selected chip carries an outline.
class VChipButton : public VButtonBase
{
    Q_OBJECT

public:
    // The chip takes ownership of the label widget.
    VChipButton(std::function<void()> onPressed, QWidget* label, std::optional<VIcon> trailingIcon, bool selected,
        QWidget* parent = nullptr);
    VChipButton(std::function<void()> onPressed, const QString& label, std::optional<VIcon> trailingIcon, bool selected,
        QWidget* parent = nullptr);

    bool isSelected() const { return m_selected; }
    void setSelected(bool selected);

private:
    void restyle();
    bool m_selected = false;
};
