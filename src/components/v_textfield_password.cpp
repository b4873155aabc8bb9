/*
 * Keeps a secret entry trimmed: an installed input formatter handles edits, while Enter and loss
 * of focus both go through writeBackTrimmed(). On Enter this happens before the submit callback is
 * run.
 */
#include "components/v_textfield_password.h"

#include "components/v_field_style.h"
#include "components/v_input_formatter_adapter.h"

VPasswordTextField::VPasswordTextField(bool obscureText, const Options& options, QWidget* parent)
    : QLineEdit(parent)
    , m_onSubmitted(options.onSubmitted)
{
    VFieldStyle::apply(this);
    setPlaceholderText(options.hintText);
    setInputMethodHints(Qt::ImhNoPredictiveText | Qt::ImhSensitiveData | Qt::ImhNoAutoUppercase);
    setObscureText(obscureText);
    if (options.suffixButton)
        VFieldStyle::addTrailingWidget(this, options.suffixButton);
    VInputFormatterAdapter::install(this, vFormatter(VPasswordTextInputFormatter()));
    connect(this, &QLineEdit::returnPressed, this, [this] {
        // Trimmed first, so the callback gets the same text the field is left showing.
        writeBackTrimmed();
        if (m_onSubmitted)
            m_onSubmitted(text());
    });
}

void VPasswordTextField::setObscureText(bool obscure)
{
    setEchoMode(obscure ? QLineEdit::Password : QLineEdit::Normal);
}

void VPasswordTextField::focusOutEvent(QFocusEvent* event)
{
    QLineEdit::focusOutEvent(event);
    writeBackTrimmed();
}

void VPasswordTextField::writeBackTrimmed()
{
    const QString trimmed = text().trimmed();
    // setText() moves the cursor to the end and drops the undo history, so a text already trimmed
    // is left alone.
    if (trimmed != text())
        setText(trimmed);
}
