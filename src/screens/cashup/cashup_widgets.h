#pragma once

#include "components/v_icons.h"

#include <QPointer>
#include <QWidget>
#include <functional>
#include <qcoro/qcorotask.h>

class QLabel;
class VButtonIcon;

namespace CashUpUi {

// The light grey card of a step that has nothing to show: an icon, a title and a message.
QWidget* emptyState(VIcon icon, const QString& title, const QString& message, QWidget* parent);
// A heading between the sections of a page ("DETAILS").
QLabel* heading(const QString& text, QWidget* parent);
// A label and its value over it, for the details box.
QWidget* detail(const QString& label, QWidget* value, QWidget* parent);

// The pager under a list: back arrow, "Page <n> of <m>", forward arrow.
class Pager : public QWidget
{
    Q_OBJECT

public:
    Pager(std::function<void(int page)> onPage, QWidget* parent = nullptr);
    void set(int page, int count, int pageSize);
    QString text() const;
    VButtonIcon* back() const { return m_back; }
    VButtonIcon* forward() const { return m_forward; }

private:
    std::function<void(int)> m_onPage;
    VButtonIcon* m_back;
    VButtonIcon* m_forward;
    QLabel* m_text;
    int m_page = 0;
};

// "Discard Cash Up?" over the window: Cancel, and Delete, which shows a ring while `onDelete` runs
// and closes when it ends. A tap outside closes it, also while it runs (the flow goes on).
class DiscardDialog : public QWidget
{
    Q_OBJECT

public:
    static DiscardDialog* open(QWidget* over, std::function<QCoro::Task<void>()> onDelete);
    void confirm();
    void cancel();
    bool isDeleting() const { return m_deleting; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    DiscardDialog(QWidget* window, std::function<QCoro::Task<void>()> onDelete);
    QCoro::Task<void> runDelete();

    std::function<QCoro::Task<void>()> m_onDelete;
    QWidget* m_card;
    QWidget* m_buttons;
    QWidget* m_ring;
    bool m_deleting = false;
};

} // namespace CashUpUi
