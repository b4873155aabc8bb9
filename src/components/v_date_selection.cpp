/*
 * A left click opens one calendar dialog at a time, for a single day or for a range depending on
 * the options. Accepting it writes the chosen dates into the field first and then calls the
 * matching callback with full date-times; cancelling changes nothing. The text itself drives the
 * clear button: when it changes, the button shows for a non-empty text and hides for an empty one.
 */
#include "components/v_date_selection.h"

#include "components/v_button_icon.h"
#include "components/v_date_dialogs.h"
#include "components/v_field_style.h"
#include "components/v_palette.h"
#include "rules/shown_texts.h"

#include <QMouseEvent>

VDatePickerField::VDatePickerField(const Options& options, QWidget* parent)
    : QLineEdit(parent)
    , m_options(options)
    , m_clear(new VButtonIcon(
          VIcon::close, [this] { clear(); }, VButtonIconOptions::plain(VKit::grey(), 18)))
{
    VFieldStyle::apply(this);
    setReadOnly(true);
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::PointingHandCursor);
    setPlaceholderText(options.hintText);
    VFieldStyle::addTrailingWidget(this, m_clear);
    m_clear->setVisible(false);
    connect(this, &QLineEdit::textChanged, this, [this](const QString& text) {
        m_clear->setVisible(!text.isEmpty());
        // Read-only: show the start of the text, not the end where the caret would be.
        setCursorPosition(0);
    });
}

QString VDatePickerField::dateText(const QDate& date)
{
    return dayText(date);
}

void VDatePickerField::clear()
{
    // The text goes first, so the field is already empty and the clear button hidden when onClear
    // runs.
    setText(QString());
    if (m_options.onClear)
        m_options.onClear();
}

void VDatePickerField::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        handleTap();
    event->accept();
}

void VDatePickerField::handleTap()
{
    if (m_dialog)
        return;
    clearFocus();
    const QDateTime now = QDateTime::currentDateTime();
    if (m_options.isRange) {
        // 604800 seconds are 7 * 86400, so opened on the 15th the range starts out as the 8th to
        // the 15th.
        auto* dialog = new VDateRangeDialog(now.addSecs(-604800).date(), now.date(), this);
        m_dialog = dialog;
        connect(dialog, &QDialog::accepted, this, [this, dialog] {
            const QDateTime start(dialog->start(), QTime(0, 0));
            const QDateTime end(dialog->end(), QTime(23, 59, 59));
            setText(dateText(dialog->start()) + QStringLiteral(" to ") + dateText(dialog->end()));
            if (m_options.onRangeSelected)
                m_options.onRangeSelected(start, end);
        });
    } else {
        auto* dialog = new VDateDialog(now.date(), this);
        m_dialog = dialog;
        connect(dialog, &QDialog::accepted, this, [this, dialog] {
            const QDate date = dialog->selectedDate();
            const QDateTime picked(date, m_options.endOfDay ? QTime(23, 59, 59) : QTime(0, 0));
            setText(dateText(date));
            if (m_options.onDateSelected)
                m_options.onDateSelected(picked);
        });
    }
    // Closing deletes the dialog, which resets the QPointer m_dialog to null and lets the next
    // click open a new one.
    m_dialog->setAttribute(Qt::WA_DeleteOnClose);
    m_dialog->open();
}
