#pragma once

#include <QDateTime>
#include <QLineEdit>
#include <QPointer>
#include <functional>

#include <QDialog>
class VButtonIcon;

struct VDatePickerFieldOptions
{
    QString hintText;
    bool isRange = false;
    // A single date is reported at 23:59:59 instead of midnight; a range always ends at 23:59:59.
    bool endOfDay = false;
    std::function<void(const QDateTime&)> onDateSelected;
    std::function<void(const QDateTime& start, const QDateTime& end)> onRangeSelected;
    std::function<void()> onClear;
};

// Read-only field that picks one date or a range through a calendar dialog and shows it as text.
class VDatePickerField : public QLineEdit
{
    Q_OBJECT

public:
    using Options = VDatePickerFieldOptions;

    explicit VDatePickerField(const Options& options, QWidget* parent = nullptr);

    static QString dateText(const QDate& date);
    // The dialog while it is open, else null.
    QDialog* openDialog() const { return m_dialog; }
    VButtonIcon* clearButton() const { return m_clear; }
    void clear();

protected:
    void mousePressEvent(QMouseEvent* event) override;

private:
    void handleTap();

    Options m_options;
    VButtonIcon* m_clear;
    QPointer<QDialog> m_dialog;
};
