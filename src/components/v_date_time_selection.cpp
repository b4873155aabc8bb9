/*
 * A left click on the enabled field opens a calendar on today's date, and accepting it writes the
 * chosen day with a time of day into the text. No callback is called, so a caller reads the text
 * or listens to textChanged. A second click while a dialog exists is ignored.
 */
#include "components/v_date_time_selection.h"

#include "components/v_date_dialogs.h"
#include "components/v_field_style.h"
#include "components/v_palette.h"

#include <QLabel>
#include <QMouseEvent>

VDateTimePickerField::VDateTimePickerField(const QString& hintText, bool enabled, QWidget* parent)
    : QLineEdit(parent)
{
    VFieldStyle::apply(this);
    setReadOnly(true);
    setFocusPolicy(Qt::NoFocus);
    setPlaceholderText(hintText);
    setEnabled(enabled);
    setCursor(enabled ? Qt::PointingHandCursor : Qt::ArrowCursor);
    auto* icon = new QLabel;
    icon->setPixmap(VIcons::pixmap(VIcon::calendar, VKit::grey(), 20));
    icon->setAttribute(Qt::WA_TransparentForMouseEvents);
    VFieldStyle::addTrailingWidget(this, icon);
    connect(this, &QLineEdit::textChanged, this, [this] { setCursorPosition(0); });
}

void VDateTimePickerField::mousePressEvent(QMouseEvent* event)
{
    event->accept();
    if (event->button() != Qt::LeftButton || !isEnabled() || m_dialog)
        return;
    clearFocus();
    auto* dialog = new VDateDialog(QDate::currentDate(), this);
    m_dialog = dialog;
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(dialog, &QDialog::accepted, this, [this, dialog] {
        // The time is taken on acceptance, not on opening: opened at 10:00 and accepted at 10:02,
        // the field shows 10:02.
        const QDateTime picked(dialog->selectedDate(), QTime::currentTime());
        setText(picked.toString(QStringLiteral("dd/MM/yyyy HH:mm:ss")));
    });
    dialog->open();
}
