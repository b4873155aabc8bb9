/*
 * Handles a discount typed either as an amount or as a percentage, with two buttons inside the
 * field to switch. The current mode decides the range of the number check and the colour of the
 * buttons, so updateDiscountMode() changes all of them together. Leaving the field rewrites a
 * valid number in the standard amount format.
 */
#include "components/v_textfield_value_discount.h"

#include "components/v_button_icon.h"
#include "components/v_field_style.h"
#include "components/v_input_formatter_adapter.h"
#include "components/v_number_check.h"
#include "components/v_palette.h"

#include <QHBoxLayout>

VTextFieldValueDiscount::VTextFieldValueDiscount(const Options& options, QWidget* parent)
    : QLineEdit(parent)
    , m_onSubmitted(options.onSubmitted)
    , m_onModeChanged(options.onModeChanged)
{
    VFieldStyle::apply(this);
    setPlaceholderText(options.hintText);
    setInputMethodHints(Qt::ImhFormattedNumbersOnly | Qt::ImhNoPredictiveText);
    VInputFormatterAdapter::install(
        this, vFormatter(CurrencyInputFormatter(CurrencyInputFormatter::Negatives::leadingMinus)));
    m_check = VNumberCheck::install(this, rangeFor(options.initialMode));
    connect(this, &QLineEdit::returnPressed, this, [this] {
        if (m_onSubmitted)
            m_onSubmitted(text());
    });

    auto* buttons = new QWidget(this);
    auto* row = new QHBoxLayout(buttons);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    m_valueButton = new VButtonIcon(
        VIcon::banknote, [this] { updateDiscountMode(DiscountMode::value); },
        VButtonIcon::Options::plain(VKit::grey(), 18), buttons);
    m_percentageButton = new VButtonIcon(
        VIcon::percent, [this] { updateDiscountMode(DiscountMode::percentage); },
        VButtonIcon::Options::plain(VKit::grey(), 18), buttons);
    m_valueButton->setObjectName(QStringLiteral("valueMode"));
    m_percentageButton->setObjectName(QStringLiteral("percentageMode"));
    row->addWidget(m_valueButton);
    row->addWidget(m_percentageButton);
    VFieldStyle::addTrailingWidget(this, buttons);
    // Set directly, since updateDiscountMode() would report the initial mode to the owner. Both
    // buttons must exist by now, because restyleButtons() uses them unchecked.
    m_mode = options.initialMode;
    restyleButtons();
    connect(&VPalette::instance(), &VPalette::changed, this, &VTextFieldValueDiscount::restyleButtons);
}

void VTextFieldValueDiscount::updateDiscountMode(DiscountMode mode)
{
    if (mode == m_mode)
        return;
    // Mode and range change before the callback, so an owner that calls mode() or value() from it
    // sees the new state. A typed 150 that was valid as an amount gives no value once the
    // percentage range ends at 100.
    m_mode = mode;
    m_check->setRange(rangeFor(mode));
    restyleButtons();
    if (m_onModeChanged)
        m_onModeChanged(mode);
}

void VTextFieldValueDiscount::restyleButtons()
{
    const QColor active = VPalette::roles().primary;
    const QColor idle = VKit::grey();
    m_valueButton->setForeground(m_mode == DiscountMode::value ? active : idle);
    m_percentageButton->setForeground(m_mode == DiscountMode::percentage ? active : idle);
}

void VTextFieldValueDiscount::mousePressEvent(QMouseEvent* event)
{
    QLineEdit::mousePressEvent(event);
    // Selected after the base class has handled the press, which would otherwise clear the
    // selection again.
    selectAll();
}

void VTextFieldValueDiscount::focusOutEvent(QFocusEvent* event)
{
    QLineEdit::focusOutEvent(event);
    if (text().isEmpty())
        return;
    // A text that is no valid number stays as typed, so the user can correct it.
    if (const std::optional<double> value = m_check->value())
        setText(vFormatAmount(*value));
}

TypedNumberRange VTextFieldValueDiscount::rangeFor(DiscountMode mode)
{
    return mode == DiscountMode::percentage ? TypedNumberRange {-100, 100, 2} : TypedNumberRange::signedMoney();
}

std::optional<double> VTextFieldValueDiscount::value() const
{
    return m_check->value();
}
