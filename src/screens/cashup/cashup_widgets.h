#pragma once

#include "components/v_icons.h"

#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>
#include <qcoro/qcorotask.h>
#include <vector>

class QBoxLayout;
class QLabel;
class QVBoxLayout;
class Tender;
class VButtonIcon;

class StoreObject;

namespace CashUpUi {

// A rounded card, filled with the primary container colour and edged with the tertiary one unless
// told otherwise.
class Panel : public QWidget
{
public:
    explicit Panel(QWidget* parent, QColor fill = {}, QColor border = {});

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor m_fill;
    QColor m_border;
};

// The page under a screen's header that scrolls: added to `outer` with the rest of the height; its
// column, which the screen fills.
QVBoxLayout* scrollingPage(QBoxLayout* outer, QWidget* owner, const QMargins& margins, int spacing = -1);

// The cash breakdown (sales, petty cash and tips in cents) and one page of the transactions under
// it with their total (`totalCents`, all of `tenders` added up) and the pager, as the review and
// the detail show them.
void addTransactions(QVBoxLayout* column, QWidget* parent, qint64 salesCents, qint64 pettyCents, qint64 tipsCents,
    qint64 totalCents, const std::vector<std::shared_ptr<Tender>>& tenders, int page,
    std::function<void(int page)> onPage);

// Asks "Discard Cash Up?" and on Delete removes the cash-up at `step`: the backend is asked to delete
// it, the till deletes it in any case and says so when the backend could not be reached.
// `beforeDelete` runs first (the notices), `onDiscarded` last, both only while `screen` exists.
void discardCashUp(QWidget* screen, qint64 step, std::function<void()> beforeDelete, std::function<void()> onDiscarded);

// The details box's two columns: the fields beside the figures when wide, the figures over the
// fields otherwise.
void placeDetails(QBoxLayout* box, QBoxLayout* fields, QBoxLayout* figures, bool wide);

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

// Saves a record a widget changed. A store that cannot take it (a full disk) is told to the user
// over `context` and logged; nothing is thrown into the event loop. False when not stored.
bool saveOrTell(QWidget* context, StoreObject& record);

} // namespace CashUpUi
