/*
 * Combines a filtered text entry with an optional number check, and value() reads through that
 * check when there is one.
 */
#include "components/v_textfield_qty.h"

#include "components/v_field_style.h"
#include "components/v_input_formatter_adapter.h"
#include "components/v_number_check.h"

VTextFieldQty::VTextFieldQty(const Options& options, QWidget* parent)
    : QLineEdit(parent)
    , m_onSubmitted(options.onSubmitted)
    , m_onTap(options.onTap)
{
    VFieldStyle::apply(this);
    setPlaceholderText(options.hintText);
    // A disabled widget gets no mouse presses, so onTap stays silent then too.
    setEnabled(options.enabled);
    setAlignment(Qt::AlignVCenter | Qt::AlignLeft);
    setInputMethodHints(Qt::ImhNoPredictiveText);
    VInputFormatterAdapter::install(this, vFormatter(VTextInputFormatter()));
    if (options.number)
        VNumberCheck::install(this, *options.number);
    connect(this, &QLineEdit::returnPressed, this, [this] {
        const QString trimmed = text().trimmed();
        setText(trimmed);
        if (m_onSubmitted)
            m_onSubmitted(trimmed);
    });
}

std::optional<double> VTextFieldQty::value() const
{
    if (const VNumberCheck* check = VNumberCheck::of(this))
        return check->value();
    // With no range in the options no check was installed, so the text is parsed here on each
    // call.
    return readTypedNumber(text(), TypedNumberRange::any()).value;
}

void VTextFieldQty::mousePressEvent(QMouseEvent* event)
{
    // The base class places the cursor first, so onTap may change the selection without it being
    // undone.
    QLineEdit::mousePressEvent(event);
    if (m_onTap)
        m_onTap();
}
