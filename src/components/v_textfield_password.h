#pragma once

#include <QLineEdit>
#include <QStringList>
#include <functional>

struct VPasswordTextFieldOptions
{
    QString hintText;
    std::function<void(const QString&)> onSubmitted;
    QWidget* suffixButton = nullptr; // taken over by the field
    QStringList autofillHints;
};

// Password and PIN field: never holds a space, always enabled; the caller flips the obscure flag,
// usually from the suffix button it passes.
class VPasswordTextField : public QLineEdit
{
    Q_OBJECT

public:
    using Options = VPasswordTextFieldOptions;

    VPasswordTextField(bool obscureText, const Options& options = {}, QWidget* parent = nullptr);

    void setObscureText(bool obscure);
    bool obscureText() const { return echoMode() == QLineEdit::Password; }

protected:
    void focusOutEvent(QFocusEvent* event) override;

private:
    void writeBackTrimmed();

    std::function<void(const QString&)> m_onSubmitted;
};
