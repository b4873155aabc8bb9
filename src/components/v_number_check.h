#pragma once

#include "rules/typed_number.h"

#include <QObject>
#include <optional>

class QLineEdit;
class QWidget;

// Reads a number field with the one reader of typed numbers each time its text changes, and shows a
// text that is no number, or one out of the field's range, as invalid at once: a red outline, the
// reason as the tool tip. The owner takes value(), which is nothing for such a text, and never 0.
class VNumberCheck : public QObject
{
    Q_OBJECT

public:
    static VNumberCheck* install(QLineEdit* edit, const TypedNumberRange& range);
    // The check a field carries, or none.
    static VNumberCheck* of(const QLineEdit* edit);

    TypedNumber reading() const;
    std::optional<double> value() const { return reading().value; }
    bool invalid() const;
    const TypedNumberRange& range() const { return m_range; }
    void setRange(const TypedNumberRange& range);

Q_SIGNALS:
    void validityChanged(bool invalid);

private:
    VNumberCheck(QLineEdit* edit, const TypedNumberRange& range);
    void recheck();

    QLineEdit* m_edit;
    TypedNumberRange m_range;
    bool m_invalid = false;
};

// The value of a number field: through its check where it has one, else read as money.
std::optional<double> vFieldNumber(const QLineEdit* edit);
// The first field under root that shows an invalid number, or none: forms refuse to save past it.
QLineEdit* vFirstInvalidNumberField(const QWidget* root);
