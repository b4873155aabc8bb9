#include "components/v_textfield_currency.h"

#include "components/v_field_style.h"
#include "components/v_input_formatter_adapter.h"

VTextFieldCurrency::VTextFieldCurrency(const Options& options, QWidget* parent)
    : QLineEdit(parent)
    , m_onSubmitted(options.onSubmitted)
{
    VFieldStyle::apply(this);
    setPlaceholderText(options.hintText);
    setEnabled(options.enabled);
    setInputMethodHints(Qt::ImhFormattedNumbersOnly | Qt::ImhNoPredictiveText);
    VInputFormatterAdapter::install(this, vFormatter(CurrencyInputFormatter(options.negatives)));
    connect(this, &QLineEdit::returnPressed, this, [this] {
        if (m_onSubmitted)
            m_onSubmitted(text());
    });
}

void VTextFieldCurrency::mousePressEvent(QMouseEvent* event)
{
    QLineEdit::mousePressEvent(event);
    // Typing then replaces the amount.
    selectAll();
}

void VTextFieldCurrency::focusOutEvent(QFocusEvent* event)
{
    QLineEdit::focusOutEvent(event);
    if (text().isEmpty())
        return;
    if (const std::optional<double> value = vParseDecimal(text()))
        setText(vFormatAmount(*value));
}
