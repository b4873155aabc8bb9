#include "components/v_textfield_currency_cashup.h"

#include "components/v_field_style.h"
#include "components/v_toast_error.h"

#include <QMouseEvent>
#include <QTimer>
#include <chrono>

VTextFieldCurrencyCashup::VTextFieldCurrencyCashup(std::function<void(const QString&)> onSubmitted, QWidget* parent)
    : QLineEdit(parent)
{
    setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    setPlaceholderText(QStringLiteral("0.00"));
    setInputMethodHints(Qt::ImhFormattedNumbersOnly | Qt::ImhNoPredictiveText);
    setMinimumWidth(120);
    VFieldStyle::apply(this);
    connect(this, &QLineEdit::returnPressed, this, [this, onSubmitted = std::move(onSubmitted)] {
        if (onSubmitted)
            onSubmitted(text());
    });
}

void VTextFieldCurrencyCashup::mousePressEvent(QMouseEvent* event)
{
    QLineEdit::mousePressEvent(event);
    QTimer::singleShot(0, this, [this] { selectAll(); });
    VToastError::showToast(this, QStringLiteral("Please note that changing this amount will notify the store manager"),
        QString(), {.autoCloseDuration = std::chrono::milliseconds(reminderMs)});
}
