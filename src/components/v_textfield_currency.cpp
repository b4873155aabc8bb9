/*
 * Takes typed amounts and sorts out a barcode scanner's keystrokes by their timing. Characters go
 * into the field as they arrive while m_burst records them along with the text from before the
 * first, so a Return that closes a scan can put the old text back. The number check judges the
 * text, and value, isInvalid and the rewrite on focus loss rely on it.
 */
#include "components/v_textfield_currency.h"

#include "components/v_field_style.h"
#include "components/v_input_formatter_adapter.h"
#include "components/v_toast_error.h"

#include <QKeyEvent>

VTextFieldCurrency::VTextFieldCurrency(const Options& options, QWidget* parent)
    : QLineEdit(parent)
    , m_onSubmitted(options.onSubmitted)
    , m_onScanned(options.onScanned)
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

void VTextFieldCurrency::keyPressEvent(QKeyEvent* event)
{
    // The time the key was made: a busy till may take its time over each key of a burst.
    const qint64 now = qint64(event->timestamp());
    // A gap of exactly 35 ms still belongs to the burst; the -1 of an empty burst never does.
    const bool inBurst = m_burst.lastKeyMs >= 0 && now - m_burst.lastKeyMs <= wedgeKeyGapMs;
    const int key = event->key();
    // Enter on the number pad is left out, so an amount keyed quickly there is not mistaken for a
    // scan and submits as usual.
    if (key == Qt::Key_Return || (key == Qt::Key_Enter && !(event->modifiers() & Qt::KeypadModifier))) {
        if (inBurst && m_burst.code.size() >= shortestScannedCode) {
            // The burst is emptied before any handler runs. With 12.50 in the field, a quick
            // 50123456 and Return restores 12.50 and hands over the code; the Return goes no
            // further, so nothing is submitted.
            const Burst burst = std::exchange(m_burst, Burst {});
            setText(burst.textBefore);
            setCursorPosition(burst.cursorBefore);
            if (m_onScanned)
                m_onScanned(burst.code);
            else
                VToastError::showToast(this,
                    QStringLiteral("The barcode %1 was scanned into an amount field and is not taken as an amount.")
                        .arg(burst.code),
                    QStringLiteral("Barcode Scanned"));
            event->accept();
            return;
        }
        m_burst = {};
        QLineEdit::keyPressEvent(event);
        return;
    }
    const QString text = event->text();
    const bool printable = text.size() == 1 && text.at(0).isLetterOrNumber()
        && !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier));
    if (printable) {
        if (!inBurst)
            m_burst = {QString(), this->text(), cursorPosition(), now};
        // The code is collected from the key events, so it does not depend on what the formatter
        // leaves in the field.
        m_burst.code += text;
        m_burst.lastKeyMs = now;
    } else {
        m_burst = {};
    }
    QLineEdit::keyPressEvent(event);
}

void VTextFieldCurrency::mousePressEvent(QMouseEvent* event)
{
    // The base class places the cursor on a press, which would drop a selection made earlier.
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
    // Reading again with 15 decimals lifts only the decimal limit; the field's minimum and maximum
    // still apply. Without a value the text stays as typed.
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
