#pragma once

#include <QLineEdit>
#include <functional>

// The counted-amount field of the cash-up review: right-aligned, hint "0.00", no filter and no
// reformatting; a text that is no amount shows invalid at once; Enter hands the text on; a tap selects it and reminds
// the user that a change notifies the store manager.
class VTextFieldCurrencyCashup : public QLineEdit
{
    Q_OBJECT

public:
    static constexpr int reminderMs = 10'000;

    explicit VTextFieldCurrencyCashup(std::function<void(const QString&)> onSubmitted, QWidget* parent = nullptr);

protected:
    void mousePressEvent(QMouseEvent* event) override;
};
