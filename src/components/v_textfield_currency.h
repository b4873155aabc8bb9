#pragma once

#include "components/v_input_formatters.h"

#include <QLineEdit>
#include <functional>

struct VTextFieldCurrencyOptions
{
    QString hintText;
    std::function<void(const QString&)> onSubmitted;
    bool enabled = true;
    CurrencyInputFormatter::Negatives negatives = CurrencyInputFormatter::Negatives::refused;
};

// Amount field: digits and one full stop (a comma counts as one), a leading minus only where the caller
// takes negative amounts; a tap selects the whole amount; focus loss writes a number with two decimals.
class VTextFieldCurrency : public QLineEdit
{
    Q_OBJECT

public:
    using Options = VTextFieldCurrencyOptions;

    explicit VTextFieldCurrency(const Options& options = {}, QWidget* parent = nullptr);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    std::function<void(const QString&)> m_onSubmitted;
};
