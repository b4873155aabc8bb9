#pragma once

#include <QAbstractButton>
#include <functional>

// On/off switch. A press reports the new value to the change callback.
class VSwitch : public QAbstractButton
{
    Q_OBJECT

public:
    VSwitch(bool value, std::function<void(bool)> onChanged, QWidget* parent = nullptr);

    bool value() const { return isChecked(); }
    void setValue(bool value) { setChecked(value); }

    QSize sizeHint() const override { return {46, 28}; }

protected:
    void paintEvent(QPaintEvent* event) override;
};
