#pragma once

#include <QLineEdit>

// A plain percentage entry: a number field with a grey percent sign at its end. The owner reads
// and checks the text.
class VTextFieldDiscount : public QLineEdit
{
    Q_OBJECT

public:
    explicit VTextFieldDiscount(const QString& hintText = {}, QWidget* parent = nullptr);
};
