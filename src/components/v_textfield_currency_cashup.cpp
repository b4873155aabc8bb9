#include "components/v_textfield_currency_cashup.h"

#include "components/v_field_style.h"
#include "components/v_number_check.h"
#include "components/v_toast_error.h"

#include <QMouseEvent>
#include <chrono>
#include <memory>

VTextFieldCurrencyCashup::VTextFieldCurrencyCashup(std::function<void(const QString&)> onSubmitted, QWidget* parent)
    : QLineEdit(parent)
{
    setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    setPlaceholderText(QStringLiteral("0.00"));
    setInputMethodHints(Qt::ImhFormattedNumbersOnly | Qt::ImhNoPredictiveText);
    setMinimumWidth(120);
    VFieldStyle::apply(this);
    VNumberCheck::install(this, TypedNumberRange::money());
    // Enter submits, as it always did; leaving the field (Tab, a click elsewhere) submits what was
    // typed, so a correction is never shown and not kept. Enter ends the edit: no second submit.
    auto submit = std::make_shared<std::function<void(const QString&)>>(std::move(onSubmitted));
    connect(this, &QLineEdit::returnPressed, this, [this, submit] {
        setModified(false);
        if (*submit)
            (*submit)(text());
    });
    connect(this, &QLineEdit::editingFinished, this, [this, submit] {
        if (!isModified())
            return;
        setModified(false);
        if (*submit)
            (*submit)(text());
    });
}

void VTextFieldCurrencyCashup::mousePressEvent(QMouseEvent* event)
{
    QLineEdit::mousePressEvent(event);
    // At once: a key typed right after the tap replaces the amount and is never itself selected.
    selectAll();
    VToastError::showToast(this, QStringLiteral("Please note that changing this amount will notify the store manager"),
        QString(), {.autoCloseDuration = std::chrono::milliseconds(reminderMs)});
}
