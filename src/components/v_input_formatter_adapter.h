#pragma once

#include "components/v_input_formatters.h"

#include <QObject>

class QLineEdit;

// Runs a formatter on every user edit of a line edit (textEdited); text the program sets passes unformatted.
class VInputFormatterAdapter : public QObject
{
    Q_OBJECT

public:
    static VInputFormatterAdapter* install(QLineEdit* lineEdit, VInputFormatter formatter);

private:
    VInputFormatterAdapter(QLineEdit* lineEdit, VInputFormatter formatter);
    void edited(const QString& text);

    QLineEdit* m_lineEdit;
    VInputFormatter m_formatter;
    QString m_knownText;
    int m_caretBefore = 0;
};
