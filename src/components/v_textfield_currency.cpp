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
    m_check = VNumberCheck::install(this,
        options.range.value_or(options.negatives == CurrencyInputFormatter::Negatives::leadingMinus
                ? TypedNumberRange::signedMoney()
                : TypedNumberRange::money()));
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
    // More decimals than an amount holds are rounded as the person leaves (2.456 becomes 2.46).
    const TypedNumber read = m_check->reading();
    const std::optional<double> value = read.fault == TypedNumberFault::tooManyDecimals
        ? readTypedNumber(text(), {m_check->range().min, m_check->range().max, 15}).value
        : read.value;
    if (value)
        setText(vFormatAmount(*value));
}

std::optional<double> VTextFieldCurrency::value() const
{
    return m_check->value();
}

bool VTextFieldCurrency::isInvalid() const
{
    return m_check->invalid();
}
