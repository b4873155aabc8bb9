/*
 * Declares the stepper, its limits and its step; the value it holds changes through the buttons,
 * typing or Enter.
 */
#pragma once

#include <QFrame>
#include <functional>

class QLineEdit;

// Stands outside VStepper because its member defaults are needed for the `options = {}` default
// argument, which compilers reject for a nested struct. Step and limits are whole numbers, though
// the value may have decimals.
struct VStepperOptions
{
    int maximum = 999999999;
    int minimum = -999999999;
    int step = 1;
};

// Edits a quantity to three decimals with minus and plus buttons that never land on zero.
class VStepper : public QFrame
{
    Q_OBJECT

public:
    using Options = VStepperOptions;

    VStepper(double initialValue, std::function<void(double)> onChanged, const Options& options = {},
        QWidget* parent = nullptr);

    double currentVal() const { return m_currentVal; }
    QLineEdit* field() const { return m_field; }
    void increment();
    void decrement();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double clamp(double value) const;
    void updateValue(double value);
    void onControllerChanged(const QString& text);
    void submit();

    Options m_options;
    std::function<void(double)> m_onChanged;
    QLineEdit* m_field;
    double m_currentVal = 0;
    // True only while the stepper itself writes the field.
    bool m_writing = false;
};
