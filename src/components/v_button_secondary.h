/*
 * Declares a text button and its options, each optional so that an unset one falls back to a
 * default chosen in the constructor.
 */
#pragma once

#include "components/v_button_base.h"

struct VSecondaryButtonOptions
{
    std::optional<QColor> backgroundColor;
    std::optional<QColor> foregroundColor;
    std::optional<VIcon> icon;
    std::optional<QFont> textStyle;
};

// Text button on a faint (by default transparent) accent background.
class VSecondaryButton : public VButtonBase
{
    Q_OBJECT

public:
    using Options = VSecondaryButtonOptions;

    VSecondaryButton(
        std::function<void()> onPressed, const QString& label, const Options& options = {}, QWidget* parent = nullptr);
};
