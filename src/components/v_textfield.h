#pragma once

#include "components/v_icons.h"

#include <QLineEdit>
#include <QStringList>
#include <functional>
#include <optional>

enum class VKeyboardType { text, emailAddress, number };

struct VTextFieldOptions
{
    bool obscureText = false;
    VKeyboardType keyboardType = VKeyboardType::text;
    QString hintText;
    std::function<void(const QString&)> onSubmitted;
    bool enabled = true;
    QString suffixText;
    std::optional<VIcon> prefixIcon;
    QStringList autofillHints;
};

// General single-line text field. The line edit itself is the text holder the caller reads; the field
// filters what the user types, trims on focus loss and trims before it hands the text to onSubmitted.
class VTextField : public QLineEdit
{
    Q_OBJECT

public:
    using Options = VTextFieldOptions;

    explicit VTextField(const Options& options = {}, QWidget* parent = nullptr);

    QStringList autofillHints() const { return m_autofillHints; }

protected:
    void focusOutEvent(QFocusEvent* event) override;

private:
    void writeBackTrimmed();

    std::function<void(const QString&)> m_onSubmitted;
    QStringList m_autofillHints;
};
