#pragma once

#include "components/v_button_base.h"

// Filled button 50 high around any child: a label, or a spinner while the caller works.
class VButtonPrimaryLarge : public VButtonBase
{
    Q_OBJECT

public:
    VButtonPrimaryLarge(
        std::function<void()> onPressed, const QColor& background, QWidget* child, QWidget* parent = nullptr);
    // Convenience for the common case of a plain label.
    VButtonPrimaryLarge(
        std::function<void()> onPressed, const QColor& background, const QString& label, QWidget* parent = nullptr);
};
