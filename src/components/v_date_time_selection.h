#pragma once

#include <QLineEdit>
#include <QPointer>

#include <QDialog>

// Field that picks a date and writes it with the present time of day, dd/MM/yyyy HH:mm:ss.
class VDateTimePickerField : public QLineEdit
{
    Q_OBJECT

public:
    VDateTimePickerField(const QString& hintText, bool enabled = true, QWidget* parent = nullptr);

    QDialog* openDialog() const { return m_dialog; }

protected:
    void mousePressEvent(QMouseEvent* event) override;

private:
    QPointer<QDialog> m_dialog;
};
