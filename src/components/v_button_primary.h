#pragma once

#include "components/v_button_base.h"

struct VPrimaryButtonOptions
{
    std::optional<QFont> textStyle;
    std::optional<VIcon> icon;
    std::optional<bool> enabled;
};

// Filled text button, 40 high. An absent enabled flag counts as enabled; a disabled one is grey
// and ignores presses.
class VPrimaryButton : public VButtonBase
{
    Q_OBJECT

public:
    using Options = VPrimaryButtonOptions;

    VPrimaryButton(std::function<void()> onPressed, const QColor& background, const QColor& foreground,
        const QString& label, const Options& options = {}, QWidget* parent = nullptr);
};
