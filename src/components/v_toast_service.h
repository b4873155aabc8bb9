#pragma once

#include "components/v_icons.h"
#include "components/v_toast_error.h"

#include <QDeadlineTimer>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <map>

class QLabel;
class QVBoxLayout;

struct VToastContent
{
    VToastType type = VToastType::warning;
    QString title;
    QString message;
    VIcon icon = VIcon::warning;
    Qt::Alignment alignment = Qt::AlignTop | Qt::AlignRight;
    std::chrono::milliseconds autoCloseDuration {5000};
    // A button under the message ("Open"); a press runs the action and closes the card.
    QString actionLabel;
    std::function<void()> onAction;
};

// One card. Its countdown pauses while the pointer is over it.
class VToastCard : public QWidget
{
    Q_OBJECT

public:
    VToastCard(const VToastContent& content, QWidget* parent);

    const VToastContent& content() const { return m_content; }
    static QColor typeColor(VToastType type);
    bool isPaused() const { return m_paused; }
    void close();

Q_SIGNALS:
    void closed();

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    VToastContent m_content;
    QTimer m_timer;
    QDeadlineTimer m_deadline;
    std::chrono::milliseconds m_remaining;
    bool m_paused = false;
};

// A column of cards at one alignment of one window. It stands at its alignment unless that would
// put it over a button a person could press there; then it moves along the edge to the nearest
// place clear of them (or, on a window full of buttons, the one over the fewest). Only the cards
// take taps: the gaps between them pass through to what is beneath.
class VToastColumn : public QWidget
{
    Q_OBJECT

public:
    VToastColumn(QWidget* window, Qt::Alignment alignment);

    void add(VToastCard* card);
    QList<VToastCard*> cards() const;
    void place();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QList<QRect> buttonsToKeepClear() const;
    QPoint clearSpot(QPoint natural, QSize own) const;

    Qt::Alignment m_alignment;
    QVBoxLayout* m_layout;
    // Screens change under a shown toast (a dialog slides up, a page opens): the column looks again.
    QTimer m_watch;
};

// The process-wide toast service: one column per window and alignment.
class VToastService : public QObject
{
    Q_OBJECT

public:
    static VToastService& instance();

    VToastCard* show(QWidget* context, const VToastContent& content);
    QList<VToastCard*> cards(QWidget* window) const;
    VToastColumn* column(QWidget* window, Qt::Alignment alignment) const;

private:
    std::map<std::pair<QWidget*, int>, QPointer<VToastColumn>> m_columns;
};
