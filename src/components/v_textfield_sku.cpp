/*
 * Applies the SKU rules by rewriting edits in a validator, which is lifted for as long as a stored
 * text is put in.
 */
#include "components/v_textfield_sku.h"

#include "components/v_field_style.h"
#include "rules/sku_rules.h"

SkuInputFormatter::SkuInputFormatter(QObject* parent)
    : QValidator(parent)
{ }

// Corrects text and caret in place and reports Acceptable, so returnPressed, which QLineEdit holds
// back for unacceptable input, still fires.
QValidator::State SkuInputFormatter::validate(QString& input, int& pos) const
{
    const SkuRules::Edit edit = SkuRules::format(input, pos);
    input = edit.text;
    pos = edit.caret;
    return Acceptable;
}

VTextFieldSKU::VTextFieldSKU(QWidget* parent)
    : QLineEdit(parent)
    , m_formatter(new SkuInputFormatter(this))
{
    setPlaceholderText(tr("Enter..."));
    VFieldStyle::apply(this);
    setValidator(m_formatter);
    connect(this, &QLineEdit::returnPressed, this, &VTextFieldSKU::writeBackTrimmed);
}

void VTextFieldSKU::setStoredText(const QString& text)
{
    // setText() passes through the validator as well, so it is taken off here and put back for
    // later edits.
    setValidator(nullptr);
    setText(text);
    setValidator(m_formatter);
}

void VTextFieldSKU::focusOutEvent(QFocusEvent* event)
{
    QLineEdit::focusOutEvent(event);
    writeBackTrimmed();
}

void VTextFieldSKU::writeBackTrimmed()
{
    const QString trimmed = SkuRules::trimmed(text());
    if (trimmed != text())
        setStoredText(trimmed);
}
