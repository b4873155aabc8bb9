#pragma once

#include "components/v_input_formatters.h"
#include "components/v_number_check.h"

#include <QLineEdit>
#include <functional>
#include <optional>

struct VTextFieldCurrencyOptions
{
    QString hintText;
    std::function<void(const QString&)> onSubmitted;
    bool enabled = true;
    CurrencyInputFormatter::Negatives negatives = CurrencyInputFormatter::Negatives::refused;
    // What the field takes; money (signed money where negatives are taken) when none is given.
    std::optional<TypedNumberRange> range;
};

// Amount field: a point or a comma as the decimal mark, a leading minus only where the caller takes
// negative amounts; a text that is no amount in the field's range shows invalid at once and value()
// gives nothing for it; a tap selects the whole amount; focus loss writes a number with two decimals.
class VTextFieldCurrency : public QLineEdit
{
    Q_OBJECT

public:
    using Options = VTextFieldCurrencyOptions;

    explicit VTextFieldCurrency(const Options& options = {}, QWidget* parent = nullptr);

    std::optional<double> value() const;
    bool isInvalid() const;
    VNumberCheck* numberCheck() const { return m_check; }

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    std::function<void(const QString&)> m_onSubmitted;
    VNumberCheck* m_check = nullptr;
};
