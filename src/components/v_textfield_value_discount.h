#pragma once

#include "models/discount_mode.h"
#include "rules/typed_number.h"

#include <QLineEdit>
#include <functional>
#include <optional>

class VNumberCheck;

class VButtonIcon;

struct VTextFieldValueDiscountOptions
{
    QString hintText;
    std::function<void(const QString&)> onSubmitted;
    std::function<void(DiscountMode)> onModeChanged;
    // The mode it starts in (the owner's current one), without a call of onModeChanged.
    DiscountMode initialMode = DiscountMode::percentage;
};

// A discount entry with a switch between an amount (banknote) and a percentage; the owner reads
// the text in the mode it follows through onModeChanged. Starts in the options' initial mode.
class VTextFieldValueDiscount : public QLineEdit
{
    Q_OBJECT

public:
    using Options = VTextFieldValueDiscountOptions;
    explicit VTextFieldValueDiscount(const Options& options = {}, QWidget* parent = nullptr);

    DiscountMode mode() const { return m_mode; }
    // The typed discount, or nothing while the text is no number in the mode's range (a percentage
    // from -100 to 100, an amount money can hold).
    std::optional<double> value() const;
    static TypedNumberRange rangeFor(DiscountMode mode);
    VButtonIcon* valueButton() const { return m_valueButton; }
    VButtonIcon* percentageButton() const { return m_percentageButton; }

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void updateDiscountMode(DiscountMode mode);
    void restyleButtons();

    std::function<void(const QString&)> m_onSubmitted;
    std::function<void(DiscountMode)> m_onModeChanged;
    DiscountMode m_mode = DiscountMode::percentage;
    VButtonIcon* m_valueButton = nullptr;
    VButtonIcon* m_percentageButton = nullptr;
    VNumberCheck* m_check = nullptr;
};
