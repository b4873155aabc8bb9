#include "components/v_input_formatter_adapter.h"

#include <QLineEdit>

VInputFormatterAdapter::VInputFormatterAdapter(QLineEdit* lineEdit, VInputFormatter formatter)
    : QObject(lineEdit)
    , m_lineEdit(lineEdit)
    , m_formatter(std::move(formatter))
    , m_knownText(lineEdit->text())
    , m_caretBefore(lineEdit->cursorPosition())
{
    // QLineEdit reports a user edit as cursorPositionChanged, textEdited, then textChanged; the last may
    // carry the text from before a reformat, so the known text is always read back from the field.
    connect(lineEdit, &QLineEdit::textChanged, this, [this] { m_knownText = m_lineEdit->text(); });
    connect(lineEdit, &QLineEdit::cursorPositionChanged, this, [this](int before, int) { m_caretBefore = before; });
    connect(lineEdit, &QLineEdit::textEdited, this, &VInputFormatterAdapter::edited);
}

VInputFormatterAdapter* VInputFormatterAdapter::install(QLineEdit* lineEdit, VInputFormatter formatter)
{
    return new VInputFormatterAdapter(lineEdit, std::move(formatter));
}

void VInputFormatterAdapter::edited(const QString& text)
{
    const VEditValue before = VEditValue::collapsed(m_knownText, std::clamp(m_caretBefore, 0, int(m_knownText.size())));
    const VEditValue proposed = VEditValue::collapsed(text, m_lineEdit->cursorPosition());
    const VEditValue result = m_formatter(before, proposed);
    if (result.text != text)
        m_lineEdit->setText(result.text);
    m_lineEdit->setCursorPosition(result.caret());
    m_knownText = result.text;
}
