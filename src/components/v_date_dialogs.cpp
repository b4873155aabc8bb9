/*
 * Builds two modal-style pickers, one for a single date and one for a range, on calendars that
 * share their styling and their Cancel and OK row. In the range picker, clicks go to pick(), which
 * updates the two ends and emits rangeChanged(); the dialog answers by rewriting its summary line.
 * paintCell() draws the range from those same two ends, so each change to them must be followed by
 * updateCells().
 */
#include "components/v_date_dialogs.h"

#include "components/v_button_primary.h"
#include "components/v_button_secondary.h"
#include "components/v_palette.h"
#include "rules/shown_texts.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QTextCharFormat>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Sets the date limits and the look of either calendar. Palette colours are copied into the style
// sheet here, so an open calendar keeps them if the palette changes.
void styleCalendar(QCalendarWidget* calendar)
{
    const VColorRoles& r = VPalette::roles();
    calendar->setMinimumDate(VDateLimits::first());
    calendar->setMaximumDate(VDateLimits::last());
    calendar->setGridVisible(false);
    calendar->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
    calendar->setFirstDayOfWeek(Qt::Monday);
    calendar->setFont(VKit::font(13));
    calendar->setMinimumSize(320, 280);
    calendar->setStyleSheet(
        QStringLiteral("QCalendarWidget QWidget#qt_calendar_navigationbar { background: %1; border-radius: 8px; }"
                       "QCalendarWidget QToolButton { color: %2; background: transparent; font-weight: 600;"
                       " padding: 4px 8px; border-radius: 6px; }"
                       "QCalendarWidget QToolButton:hover { background: %3; }"
                       "QCalendarWidget QAbstractItemView { background: %4; color: %2; selection-background-color: %5;"
                       " selection-color: white; outline: 0; }"
                       "QCalendarWidget QAbstractItemView:disabled { color: %6; }")
            .arg(r.tertiaryContainer.name(), r.onSurface.name(), r.tertiary.name(), r.surface.name(),
                VKit::accent().name(), r.hint.name()));
    QTextCharFormat header;
    header.setForeground(r.hint);
    header.setFont(VKit::font(12, 500));
    calendar->setHeaderTextFormat(header);
    // Qt shows weekend days in red by default; this format gives them the ordinary text colour.
    QTextCharFormat weekend;
    weekend.setForeground(r.onSurface);
    calendar->setWeekdayTextFormat(Qt::Saturday, weekend);
    calendar->setWeekdayTextFormat(Qt::Sunday, weekend);
}

// The row is a child of the dialog, so the dialog pointer held by both callbacks outlives the
// buttons that use it.
QWidget* dialogButtons(QDialog* dialog)
{
    auto* row = new QWidget(dialog);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addStretch(1);
    layout->addWidget(new VSecondaryButton([dialog] { dialog->reject(); }, QObject::tr("Cancel"), {}, row));
    layout->addWidget(
        new VPrimaryButton([dialog] { dialog->accept(); }, VKit::accent(), Qt::white, QObject::tr("OK"), {}, row));
    return row;
}

void styleDialog(QDialog* dialog)
{
    const VColorRoles& r = VPalette::roles();
    dialog->setStyleSheet(QStringLiteral("QDialog { background: %1; }").arg(r.surface.name()));
}

} // namespace

VDateDialog::VDateDialog(const QDate& initial, QWidget* parent)
    : QDialog(parent)
    , m_calendar(new QCalendarWidget(this))
{
    setWindowTitle(tr("Select date"));
    styleDialog(this);
    styleCalendar(m_calendar);
    // The limits are already in place from styleCalendar(), so the initial date is selected
    // against them.
    m_calendar->setSelectedDate(initial);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 16);
    layout->setSpacing(16);
    layout->addWidget(m_calendar);
    layout->addWidget(dialogButtons(this));
    // A double click or the Enter key on a day accepts at once, without OK.
    connect(m_calendar, &QCalendarWidget::activated, this, &QDialog::accept);
}

QDate VDateDialog::selectedDate() const
{
    return m_calendar->selectedDate();
}

VRangeCalendar::VRangeCalendar(QWidget* parent)
    : QCalendarWidget(parent)
{
    styleCalendar(this);
    connect(this, &QCalendarWidget::clicked, this, &VRangeCalendar::pick);
}

// Start must not be later than end: the two are stored as given, and a reversed pair would match
// no date in paintCell(). Selecting the end date brings its month into view, and clearing the flag
// makes the next click begin a new range.
void VRangeCalendar::setRange(const QDate& start, const QDate& end)
{
    m_start = start;
    m_end = end;
    m_waitingForEnd = false;
    setSelectedDate(end);
    updateCells();
    Q_EMIT rangeChanged();
}

// Clicks alternate between opening and closing a range. A click on the 10th gives 10 to 10; a
// second on the 15th gives 10 to 15, while one on the 7th gives 7 to 10. Start therefore never
// passes end, and a dialog accepted after one click holds a single day.
void VRangeCalendar::pick(const QDate& date)
{
    if (!m_waitingForEnd) {
        m_start = m_end = date;
        m_waitingForEnd = true;
    } else {
        if (date < m_start)
            m_start = date;
        else
            m_end = date;
        m_waitingForEnd = false;
    }
    updateCells();
    Q_EMIT rangeChanged();
}

// Paints one cell in layers: background, range band, dot or ring, then the number. Later layers
// cover earlier ones, so the order matters.
void VRangeCalendar::paintCell(QPainter* painter, const QRect& rect, QDate date) const
{
    const VColorRoles& r = VPalette::roles();
    const bool inMonth = date.month() == monthShown();
    // The validity test keeps an unset range from marking any day.
    const bool inRange = m_start.isValid() && date >= m_start && date <= m_end;
    const bool isEnd = date == m_start || date == m_end;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->fillRect(rect, r.surface);
    const QRectF cell = QRectF(rect).adjusted(1, 3, -1, -3);
    // The band runs from the centre of the start cell to the centre of the end cell, so it seems
    // to grow out of the dots. A one-day range has no band, just its dot.
    if (inRange && m_start != m_end) {
        QRectF band = cell;
        if (date == m_start)
            band.setLeft(cell.center().x());
        if (date == m_end)
            band.setRight(cell.center().x());
        painter->fillRect(band, VKit::withAlpha(VKit::accent(), 0.18));
    }
    // The shorter side sets the diameter, so the mark stays a circle in a cell that is not square.
    const qreal side = std::min(cell.width(), cell.height());
    const QRectF dot(cell.center().x() - side / 2, cell.center().y() - side / 2, side, side);
    if (isEnd && inRange) {
        painter->setPen(Qt::NoPen);
        painter->setBrush(VKit::accent());
        painter->drawEllipse(dot);
    } else if (date == QDate::currentDate()) {
        painter->setPen(QPen(VKit::accent(), 1.2));
        painter->setBrush(Qt::NoBrush);
        painter->drawEllipse(dot.adjusted(1, 1, -1, -1));
    }
    QColor text = isEnd && inRange ? QColor(Qt::white) : r.onSurface;
    // This comes after the choice of white or normal text and overrides it: days of other months
    // and days beyond the limits are always faint.
    if (!inMonth || date < minimumDate() || date > maximumDate())
        text = VKit::withAlpha(r.onSurface, 0.3);
    painter->setPen(text);
    painter->setFont(VKit::font(13, isEnd && inRange ? 600 : 400));
    painter->drawText(rect, Qt::AlignCenter, QString::number(date.day()));
    // Undoes the pen, brush, font and hint changes, as the calendar uses the same painter for its
    // other cells.
    painter->restore();
}

VDateRangeDialog::VDateRangeDialog(const QDate& start, const QDate& end, QWidget* parent)
    : QDialog(parent)
    , m_calendar(new VRangeCalendar(this))
    , m_summary(new QLabel(this))
{
    setWindowTitle(tr("Select range"));
    styleDialog(this);
    m_summary->setFont(VKit::font(16, 600));
    m_summary->setStyleSheet(QStringLiteral("color: %1;").arg(VPalette::roles().onSurface.name()));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 16);
    layout->setSpacing(16);
    layout->addWidget(m_summary);
    layout->addWidget(m_calendar);
    layout->addWidget(dialogButtons(this));
    // Connected before setRange(), whose signal then fills the summary for the first time.
    connect(m_calendar, &VRangeCalendar::rangeChanged, this, &VDateRangeDialog::showRange);
    m_calendar->setRange(start, end);
}

void VDateRangeDialog::showRange()
{
    m_summary->setText(QStringLiteral("%1  –  %2").arg(dayText(start()), dayText(end())));
}
