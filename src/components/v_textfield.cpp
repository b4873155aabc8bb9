/*
 * Sets up a line edit from its options and keeps surrounding spaces out of the text it ends up
 * with. Losing focus and pressing Return both go through writeBackTrimmed, and Return does so
 * before the submit handler reads the text.
 */
#include "components/v_textfield.h"

#include "components/v_field_style.h"
#include "components/v_input_formatter_adapter.h"
#include "components/v_palette.h"

#include <QLabel>

VTextField::VTextField(const Options& options, QWidget* parent)
    : QLineEdit(parent)
    , m_onSubmitted(options.onSubmitted)
    , m_autofillHints(options.autofillHints)
{
    VFieldStyle::apply(this);
    setPlaceholderText(options.hintText);
    setEchoMode(options.obscureText ? QLineEdit::Password : QLineEdit::Normal);
    setEnabled(options.enabled);
    Qt::InputMethodHints hints = Qt::ImhNoPredictiveText;
    if (options.keyboardType == VKeyboardType::emailAddress)
        hints |= Qt::ImhEmailCharactersOnly;
    else if (options.keyboardType == VKeyboardType::number)
        hints |= Qt::ImhFormattedNumbersOnly;
    // These hints steer on-screen keyboards; they do not restrict what a hardware keyboard types.
    setInputMethodHints(hints);
    if (options.prefixIcon)
        VFieldStyle::addLeadingIcon(this, *options.prefixIcon);
    if (!options.suffixText.isEmpty()) {
        auto* suffix = new QLabel(options.suffixText);
        suffix->setTextFormat(Qt::PlainText);
        suffix->setFont(VKit::font(14));
        suffix->setStyleSheet(QStringLiteral("color: %1;").arg(VPalette::roles().hint.name()));
        VFieldStyle::addTrailingWidget(this, suffix);
    }
    VInputFormatterAdapter::install(this, vFormatter(VTextInputFormatter()));
    connect(this, &QLineEdit::returnPressed, this, [this] {
        writeBackTrimmed();
        if (m_onSubmitted)
            m_onSubmitted(text());
    });
}

void VTextField::focusOutEvent(QFocusEvent* event)
{
    QLineEdit::focusOutEvent(event);
    writeBackTrimmed();
}

void VTextField::writeBackTrimmed()
{
    const QString trimmed = text().trimmed();
    // setText moves the cursor to the end and clears the undo history, so it is skipped when
    // nothing was trimmed.
    if (trimmed != text())
        setText(trimmed);
}
