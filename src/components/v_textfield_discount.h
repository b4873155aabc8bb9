#pragma once

#include "rules/typed_number.h"

#include <QLineEdit>
#include <optional>

// A plain percentage entry: a number field with a grey percent sign at its end. A text that is no
// number in the field's range (by default a markup: up to a million percent either way) shows
// invalid at once; value() gives nothing for it.
class VTextFieldDiscount : public QLineEdit
{
    Q_OBJECT

public:
    static TypedNumberRange markupRange() { return {-1'000'000, 1'000'000, 2}; }

    explicit VTextFieldDiscount(
        const QString& hintText = {}, QWidget* parent = nullptr, const TypedNumberRange& range = markupRange());

    std::optional<double> value() const;
};
