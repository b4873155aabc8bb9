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
    // A scanner's burst typed into the field (a code of eight or more characters, each key within a
    // wedge's gap of the last, ending in Enter) is taken back out of it and handed here; without a
    // handler the field says that a code is no amount.
    std::function<void(const QString&)> onScanned;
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

    // Keys closer than this are a scanner's, never a person's.
    static constexpr int wedgeKeyGapMs = 35;
    static constexpr int shortestScannedCode = 8;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    std::function<void(const QString&)> m_onSubmitted;
    VNumberCheck* m_check = nullptr;
    std::function<void(const QString&)> m_onScanned;
    struct Burst
    {
        QString code;
        QString textBefore;
        int cursorBefore = 0;
        qint64 lastKeyMs = -1;
    };
    Burst m_burst;
};
