/*
 * Keeps a number and its text field in step while either the buttons or the keyboard change it.
 * Buttons and the Enter key go through updateValue, which clamps, rounds, rewrites the field and
 * reports. Typing goes through onControllerChanged, which reports but leaves the text alone. The
 * m_writing flag tells the two apart, because setText also emits textChanged.
 */
#include "components/v_stepper.h"

#include "components/v_button_icon.h"
#include "components/v_input_formatters.h"
#include "components/v_palette.h"
#include "components/v_select_on_tap.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <cmath>

namespace {
QString threeDecimals(double value)
{
    return QString::number(value, 'f', 3);
}

// Goes through the text so that the number equals what the field shows: 2.3456 becomes "2.346" and
// then 2.346.
double roundedToThree(double value)
{
    return threeDecimals(value).toDouble();
}
} // namespace

VStepper::VStepper(double initialValue, std::function<void(double)> onChanged, const Options& options, QWidget* parent)
    : QFrame(parent)
    , m_options(options)
    , m_onChanged(std::move(onChanged))
    , m_field(new QLineEdit(this))
{
    setFixedSize(150, 40);
    m_currentVal = clamp(initialValue);
    const VButtonIconOptions buttonOptions = VButtonIconOptions::plain(VKit::grey(), 16);
    auto* minus = new VButtonIcon(
        VIcon::minus, [this] { decrement(); }, buttonOptions, this);
    auto* plus = new VButtonIcon(
        VIcon::plus, [this] { increment(); }, buttonOptions, this);
    minus->setObjectName(QStringLiteral("minus"));
    plus->setObjectName(QStringLiteral("plus"));
    for (VButtonIcon* button : {minus, plus}) {
        button->setInsets(QMargins(10, 10, 10, 10));
        button->setFixedSize(36, 40);
    }
    m_field->setFont(VKit::font(14));
    m_field->setAlignment(Qt::AlignCenter);
    m_field->setFrame(false);
    m_field->setTextMargins(0, 0, 0, 0);
    m_field->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    m_field->setStyleSheet(
        QStringLiteral("QLineEdit { background: transparent; border: none; padding: 5px 10px; color: %1; }")
            .arg(VPalette::roles().onSurface.name()));
    // The text is set before textChanged is connected, so construction reports nothing to the
    // caller.
    m_field->setText(threeDecimals(m_currentVal));
    vSelectAllOnTap(m_field);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    row->addWidget(minus);
    row->addWidget(m_field, 1);
    row->addWidget(plus);
    connect(m_field, &QLineEdit::textChanged, this, &VStepper::onControllerChanged);
    connect(m_field, &QLineEdit::returnPressed, this, &VStepper::submit);
}

// Needs minimum to be no greater than maximum; std::clamp is undefined otherwise.
double VStepper::clamp(double value) const
{
    return std::clamp(value, double(m_options.minimum), double(m_options.maximum));
}

// A sum of exactly zero takes one more step: from -1 with step 1 the result is 1.
void VStepper::increment()
{
    double x = m_currentVal + m_options.step;
    if (x == 0)
        x += m_options.step;
    updateValue(roundedToThree(x));
}

// Mirrors increment: from 1 with step 1 the result is -1, while 0.5 simply becomes -0.5.
void VStepper::decrement()
{
    double x = m_currentVal - m_options.step;
    if (x == 0)
        x -= m_options.step;
    updateValue(roundedToThree(x));
}

void VStepper::updateValue(double value)
{
    // The caller gets the value the field shows: three decimals, reported once.
    m_currentVal = roundedToThree(clamp(value));
    // setText emits textChanged before it returns; without the flag onControllerChanged would
    // handle this write as typing.
    m_writing = true;
    m_field->setText(threeDecimals(m_currentVal));
    m_writing = false;
    if (m_onChanged)
        m_onChanged(m_currentVal);
}

// Runs on each edit of the text. Half-typed input that does not parse keeps the last value. The
// field is not rewritten here, since setText would move the cursor to the end in the middle of
// typing; submit tidies the text later.
void VStepper::onControllerChanged(const QString& text)
{
    if (m_writing)
        return;
    const std::optional<double> typed = vParseDecimal(text);
    if (!typed)
        return;
    const double value = roundedToThree(clamp(*typed));
    // Edits that leave the number as it was, such as "2.5" growing to "2.50", are not reported
    // again.
    if (value == m_currentVal)
        return;
    m_currentVal = value;
    if (m_onChanged)
        m_onChanged(m_currentVal);
}

// Enter normalises the text to three decimals within the limits. Unreadable text is replaced by
// the last value, without a report.
void VStepper::submit()
{
    const std::optional<double> typed = vParseDecimal(m_field->text());
    if (!typed) {
        m_writing = true;
        m_field->setText(threeDecimals(m_currentVal));
        m_writing = false;
        return;
    }
    updateValue(*typed);
}

void VStepper::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), VKit::radius, VKit::radius);
    painter.fillPath(shape, VPalette::roles().tertiaryContainer);
}
