#pragma once

#include "components/v_icons.h"

class QLineEdit;
class QWidget;

// The look every single-line field of the kit shares: Inter 14, inset 16, radius 11, filled without a
// border while enabled, unfilled with a tertiary border line while disabled.
namespace VFieldStyle {
void apply(QLineEdit* edit);
// Places a widget (a button, a suffix text) inside the field at its end.
void addTrailingWidget(QLineEdit* edit, QWidget* widget);
void addLeadingIcon(QLineEdit* edit, VIcon icon);
} // namespace VFieldStyle
