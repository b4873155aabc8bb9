#pragma once

#include "rules/typed_number.h"

#include <QLineEdit>
#include <functional>
#include <optional>

struct VTextFieldQtyOptions
{
    QString hintText;
    std::function<void(const QString&)> onSubmitted;
    bool enabled = true;
    std::function<void()> onTap;
    // Where given, the field holds a number in this range: a text that is not one shows invalid at
    // once and value() gives nothing for it.
    std::optional<TypedNumberRange> number;
};

// A quantity entry with the general field's character filter; Enter trims the text and hands it
// on. Given a number range it reads the text as a typed number (a comma or a point as the decimal
// mark) and shows one that is not as invalid.
class VTextFieldQty : public QLineEdit
{
    Q_OBJECT

public:
    using Options = VTextFieldQtyOptions;
    explicit VTextFieldQty(const Options& options = {}, QWidget* parent = nullptr);

    // The typed number (in the options' range, or any), nothing for a text that is not one.
    std::optional<double> value() const;

protected:
    void mousePressEvent(QMouseEvent* event) override;

private:
    std::function<void(const QString&)> m_onSubmitted;
    std::function<void()> m_onTap;
};
