#pragma once

#include <QLineEdit>
#include <QValidator>

// Keeps every edit of an SKU inside the SKU character rules (see SkuRules::format).
class SkuInputFormatter : public QValidator
{
    Q_OBJECT

public:
    explicit SkuInputFormatter(QObject* parent = nullptr);
    State validate(QString& input, int& pos) const override;
};

// The single-line SKU field of the product editors. The caller owns nothing here but listens to
// textChanged; text it puts in with setStoredText() is not formatted. Enter and focus loss trim.
class VTextFieldSKU : public QLineEdit
{
    Q_OBJECT

public:
    explicit VTextFieldSKU(QWidget* parent = nullptr);

    // The stored SKU as it is, without the formatter.
    void setStoredText(const QString& text);

protected:
    void focusOutEvent(QFocusEvent* event) override;

private:
    void writeBackTrimmed();

    SkuInputFormatter* m_formatter;
};
