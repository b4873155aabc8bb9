/*
 * Sets up a number entry whose text is judged by an installed number check, and reads the parsed
 * value back from that same check.
 */
#include "components/v_textfield_discount.h"

#include "components/v_field_style.h"
#include "components/v_icons.h"
#include "components/v_number_check.h"
#include "components/v_palette.h"
#include "components/v_select_on_tap.h"

#include <QLabel>

VTextFieldDiscount::VTextFieldDiscount(const QString& hintText, QWidget* parent, const TypedNumberRange& range)
    : QLineEdit(parent)
{
    VNumberCheck::install(this, range);
    VFieldStyle::apply(this);
    setPlaceholderText(hintText);
    setInputMethodHints(Qt::ImhFormattedNumbersOnly | Qt::ImhNoPredictiveText);
    auto* sign = new QLabel(this);
    sign->setPixmap(VIcons::pixmap(VIcon::percent, VKit::grey(), 20));
    sign->setFixedSize(20, 20);
    sign->setScaledContents(true);
    VFieldStyle::addTrailingWidget(this, sign);
    vSelectAllOnTap(this);
}

std::optional<double> VTextFieldDiscount::value() const
{
    // The check is found through the widget, so no member holds it; the result is used without a
    // null test because the constructor installs one.
    return VNumberCheck::of(this)->value();
}
