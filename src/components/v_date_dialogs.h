#pragma once

#include <QCalendarWidget>
#include <QDate>
#include <QDialog>

class QLabel;

// The calendar dialogs behind the date fields; every picker offers 1 January 1900 to 1 January 2100.
namespace VDateLimits {
inline QDate first()
{
    return QDate(1900, 1, 1);
}
inline QDate last()
{
    return QDate(2100, 1, 1);
}
} // namespace VDateLimits

class VDateDialog : public QDialog
{
    Q_OBJECT

public:
    VDateDialog(const QDate& initial, QWidget* parent = nullptr);

    QDate selectedDate() const;
    QCalendarWidget* calendar() const { return m_calendar; }

private:
    QCalendarWidget* m_calendar;
};

// A calendar that paints the chosen range as one band.
class VRangeCalendar : public QCalendarWidget
{
    Q_OBJECT

public:
    explicit VRangeCalendar(QWidget* parent = nullptr);

    void setRange(const QDate& start, const QDate& end);
    QDate start() const { return m_start; }
    QDate end() const { return m_end; }
    // The first click starts a new range, the second closes it.
    void pick(const QDate& date);

Q_SIGNALS:
    void rangeChanged();

protected:
    void paintCell(QPainter* painter, const QRect& rect, QDate date) const override;

private:
    QDate m_start;
    QDate m_end;
    bool m_waitingForEnd = false;
};

class VDateRangeDialog : public QDialog
{
    Q_OBJECT

public:
    VDateRangeDialog(const QDate& start, const QDate& end, QWidget* parent = nullptr);

    QDate start() const { return m_calendar->start(); }
    QDate end() const { return m_calendar->end(); }
    VRangeCalendar* calendar() const { return m_calendar; }

private:
    void showRange();

    VRangeCalendar* m_calendar;
    QLabel* m_summary;
};
