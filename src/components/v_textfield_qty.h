#pragma once

#include <QLineEdit>
#include <functional>

struct VTextFieldQtyOptions
{
    QString hintText;
    std::function<void(const QString&)> onSubmitted;
    bool enabled = true;
    std::function<void()> onTap;
};

// A quantity entry with the general field's character filter; Enter trims the text and hands it
// on. It does not check that the text is a number: its owner does.
class VTextFieldQty : public QLineEdit
{
    Q_OBJECT

public:
    using Options = VTextFieldQtyOptions;
    explicit VTextFieldQty(const Options& options = {}, QWidget* parent = nullptr);

protected:
    void mousePressEvent(QMouseEvent* event) override;

private:
    std::function<void(const QString&)> m_onSubmitted;
    std::function<void()> m_onTap;
};
