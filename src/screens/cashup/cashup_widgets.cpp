/*
 * Shared building parts for the cash-up pages: cards, headings, a scrolling page, the transactions
 * section with its pager, the discard flow and a save that reports failure. Most functions make
 * widgets under the parent they are given, and Qt's parent ownership frees them. Discarding runs
 * from discardCashUp() through DiscardDialog, which asks, awaits the deletion passed to it and
 * then removes itself. Callbacks that can fire after a page is gone go through a QPointer.
 */
#include "screens/cashup/cashup_widgets.h"

#include "backend/detached_task.h"
#include "blocs/bloc.h"
#include "blocs/cash_up_bloc.h"
#include "blocs/service_registry.h"
#include "components/v_button_icon.h"
#include "components/v_button_primary.h"
#include "components/v_button_secondary.h"
#include "components/v_palette.h"
#include "components/v_spinner.h"
#include "components/v_table.h"
#include "components/v_table_cashup_breakdown.h"
#include "components/v_table_cashup_common.h"
#include "components/v_table_cashup_tenders.h"
#include "components/v_toast_error.h"
#include "models/tender.h"
#include "rules/payment_money.h"
#include "store/record.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

namespace CUK = CashUpKit;

namespace CashUpUi {

namespace {

class IconView : public QLabel
{
public:
    IconView(VIcon icon, QWidget* parent)
        : QLabel(parent)
    {
        setPixmap(VIcons::pixmap(icon, VKit::grey(), 40));
        setFixedSize(44, 44);
        setAlignment(Qt::AlignCenter);
    }
};

} // namespace

Panel::Panel(QWidget* parent, QColor fill, QColor border)
    : QWidget(parent)
    , m_fill(fill)
    , m_border(border)
{ }

// An invalid colour stands for the palette's own. The palette is read at each painting, so a panel
// without colours of its own follows a changed palette the next time it is painted.
void Panel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const VColorRoles& roles = VPalette::roles();
    VKit::paintCard(painter, rect(), VKit::radius, m_fill.isValid() ? m_fill : roles.primaryContainer,
        m_border.isValid() ? m_border : roles.tertiary);
}

// Returns the column inside the scroll area, to which the caller adds its content. A negative
// spacing keeps the layout's default.
QVBoxLayout* scrollingPage(QBoxLayout* outer, QWidget* owner, const QMargins& margins, int spacing)
{
    auto* scroll = new QScrollArea(owner);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* page = new QWidget(scroll);
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(margins);
    if (spacing >= 0)
        column->setSpacing(spacing);
    scroll->setWidget(page);
    outer->addWidget(scroll, 1);
    return column;
}

// Adds the breakdown, one page of tenders, the total and the pager to the column. The total is the
// figure passed in, not a sum of the rows on show, so it stays the same from page to page.
void addTransactions(QVBoxLayout* column, QWidget* parent, qint64 salesCents, qint64 pettyCents, qint64 tipsCents,
    qint64 totalCents, const std::vector<std::shared_ptr<Tender>>& tenders, int page,
    std::function<void(int page)> onPage)
{
    column->addWidget(heading(QStringLiteral("CASH BREAKDOWN"), parent));
    auto* breakdown = new VTableCashUpBreakdown(
        money::amount(salesCents), money::amount(pettyCents), money::amount(tipsCents), parent);
    // Narrow, the card's one column carries every figure in its cell and has no heading: no empty
    // heading row above it.
    if (CUK::isCompact(parent)) {
        breakdown->table()->headerWidget()->hide();
        CUK::fitToRows(breakdown->table());
    }
    column->addWidget(breakdown);
    column->addWidget(heading(QStringLiteral("TRANSACTIONS"), parent));
    // `page` counts from 0 and must not start beyond the end of the tenders. For example, with 20
    // to a page and 45 tenders, page 2 runs from 40 to 45, the end being cut to the size. An empty
    // list on page 0 gives an empty table.
    const int from = page * CUK::tendersPerPage;
    const int to = std::min<int>(int(tenders.size()), from + CUK::tendersPerPage);
    column->addWidget(new VTableCashUpTenders({tenders.begin() + from, tenders.begin() + to}, parent));
    auto* bar = new Panel(parent);
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(20, 12, 20, 12);
    row->addWidget(CUK::text(QStringLiteral("Total"), bar, 14, 600));
    row->addStretch();
    auto* totalText = CUK::text(CUK::amountText(totalCents), bar, 14, 600);
    totalText->setObjectName(QStringLiteral("transactionsTotal"));
    row->addWidget(totalText);
    column->addWidget(bar);
    QPointer<QWidget> owner(parent);
    auto* pager = new Pager(
        [owner, onPage = std::move(onPage)](int p) {
            // The page is built again after the tap has returned.
            if (owner)
                QTimer::singleShot(0, owner, [owner, onPage, p] {
                    if (owner)
                        onPage(p);
                });
        },
        parent);
    pager->set(page, int(tenders.size()), CUK::tendersPerPage);
    column->addWidget(pager);
}

// Nothing is deleted until the dialog is confirmed. The cash-up is looked up by its step at that
// moment and not when the dialog opens, so one that has moved on meanwhile is left alone.
void discardCashUp(QWidget* screen, qint64 step, std::function<void()> beforeDelete, std::function<void()> onDiscarded)
{
    QPointer<QWidget> self(screen);
    DiscardDialog::open(screen, [self, step, beforeDelete, onDiscarded]() -> QCoro::Task<void> {
        CashUpBloc& cashUps = service<CashUpBloc>();
        const auto cashUp = cashUps.firstAtStep(step);
        // While the cash-up is still being populated nothing is deleted either; the dialog just
        // closes.
        if (!cashUp || cashUps.isPopulating(cashUp->guid))
            co_return;
        if (self && beforeDelete)
            beforeDelete();
        bool reached = true;
        try {
            co_await cashUps.deleteCashupConveyan(cashUp);
        } catch (const std::exception&) {
            reached = false;
        }
        // Done whether or not the remote deletion worked, and before the screen is tested, so the
        // cash-up leaves this till even if its page was closed during the wait.
        cashUps.deleteLocally(cashUp);
        if (!self)
            co_return;
        if (!reached)
            VToastError::showToast(self, QStringLiteral("The till is offline: the cash up was discarded on this till."),
                QStringLiteral("Cash Up discarded"));
        if (onDiscarded)
            onDiscarded();
    });
}

QWidget* emptyState(VIcon icon, const QString& title, const QString& message, QWidget* parent)
{
    // Transparent is a valid colour, so the panel takes it as given and does not fall back to the
    // palette's border.
    auto* card = new Panel(parent, VKit::withAlpha(VKit::grey(), 0.12), Qt::transparent);
    card->setObjectName(QStringLiteral("emptyState"));
    card->setMinimumHeight(220);
    auto* v = new QVBoxLayout(card);
    v->setContentsMargins(24, 32, 24, 32);
    v->setSpacing(8);
    v->addStretch();
    v->addWidget(new IconView(icon, card), 0, Qt::AlignHCenter);
    auto* t = CUK::text(title, card, 16, 600);
    t->setObjectName(QStringLiteral("emptyTitle"));
    t->setAlignment(Qt::AlignCenter);
    v->addWidget(t);
    auto* m = CUK::text(message, card, 14, 400, VKit::grey());
    m->setObjectName(QStringLiteral("emptyMessage"));
    m->setAlignment(Qt::AlignCenter);
    m->setWordWrap(true);
    v->addWidget(m);
    v->addStretch();
    return card;
}

QLabel* heading(const QString& text, QWidget* parent)
{
    auto* label = CUK::text(text, parent, 13, 600, VKit::grey());
    label->setContentsMargins(0, 12, 0, 4);
    return label;
}

// Takes over `value`: it becomes a child of the returned box and is deleted with it.
QWidget* detail(const QString& label, QWidget* value, QWidget* parent)
{
    auto* box = new QWidget(parent);
    auto* v = new QVBoxLayout(box);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(4);
    v->addWidget(CUK::text(label, box, 12, 500, VKit::grey()));
    value->setParent(box);
    v->addWidget(value);
    return box;
}

// The buttons only report the page wanted and m_page does not change here; the owner answers by
// calling set() or by building a new pager.
Pager::Pager(std::function<void(int page)> onPage, QWidget* parent)
    : QWidget(parent)
    , m_onPage(std::move(onPage))
{
    setObjectName(QStringLiteral("pager"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 8, 0, 8);
    row->addStretch();
    m_back = new VButtonIcon(
        VIcon::chevronLeft, [this] { m_onPage(m_page - 1); }, {}, this);
    m_back->setObjectName(QStringLiteral("pageBack"));
    m_text = CUK::text(QString(), this);
    m_text->setObjectName(QStringLiteral("pageText"));
    m_forward = new VButtonIcon(
        VIcon::chevronRight, [this] { m_onPage(m_page + 1); }, {}, this);
    m_forward->setObjectName(QStringLiteral("pageForward"));
    row->addWidget(m_back);
    row->addWidget(m_text);
    row->addWidget(m_forward);
    row->addStretch();
}

// `page` counts from 0 and is shown from 1; pageSize must not be 0. The division rounds up: 41
// rows at 20 to a page give (41 + 19) / 20 = 3 pages. Forward is off on the last page: with 40
// rows, page 1 ends at 2 * 20 = 40, which is not below 40.
void Pager::set(int page, int count, int pageSize)
{
    m_page = page;
    const int pages = (count + pageSize - 1) / pageSize;
    m_text->setText(QStringLiteral("Page %1 of %2").arg(page + 1).arg(pages));
    m_back->setEnabled(page >= 1);
    m_forward->setEnabled((page + 1) * pageSize < count);
}

QString Pager::text() const
{
    return m_text->text();
}

// The dialog covers the whole window and belongs to it, not to `over`, so it can outlive the page
// that opened it. It also deletes itself, so a caller should not count on the returned pointer for
// long.
DiscardDialog* DiscardDialog::open(QWidget* over, std::function<QCoro::Task<void>()> onDelete)
{
    auto* dialog = new DiscardDialog(over->window(), std::move(onDelete));
    dialog->show();
    dialog->raise();
    return dialog;
}

DiscardDialog::DiscardDialog(QWidget* window, std::function<QCoro::Task<void>()> onDelete)
    : QWidget(window)
    , m_onDelete(std::move(onDelete))
{
    setObjectName(QStringLiteral("discardDialog"));
    setGeometry(window->rect());
    // The dialog is in no layout, so it has to watch the window to follow its size; eventFilter()
    // does that.
    window->installEventFilter(this);
    m_card = new QWidget(this);
    m_card->setObjectName(QStringLiteral("discardCard"));
    m_card->setFixedWidth(420);
    auto* v = new QVBoxLayout(m_card);
    v->setContentsMargins(24, 24, 24, 20);
    v->setSpacing(12);
    v->addWidget(CUK::text(QStringLiteral("Discard Cash Up?"), m_card, 18, 600));
    auto* body = CUK::text(
        QStringLiteral("Are you sure you want to discard this cash up? This action cannot be undone."), m_card);
    body->setWordWrap(true);
    v->addWidget(body);
    m_buttons = new QWidget(m_card);
    auto* row = new QHBoxLayout(m_buttons);
    row->setContentsMargins(0, 8, 0, 0);
    row->addStretch();
    auto* cancelButton = new VSecondaryButton([this] { cancel(); }, QStringLiteral("Cancel"), {}, m_buttons);
    cancelButton->setObjectName(QStringLiteral("discardCancel"));
    auto* deleteButton = new VPrimaryButton(
        [this] { confirm(); }, VKit::destructive(), Qt::white, QStringLiteral("Delete"), {}, m_buttons);
    deleteButton->setObjectName(QStringLiteral("discardDelete"));
    row->addWidget(cancelButton);
    row->addWidget(deleteButton);
    v->addWidget(m_buttons);
    m_ring = new VSpinner(28, 3, m_card);
    m_ring->setObjectName(QStringLiteral("discardRing"));
    m_ring->hide();
    v->addWidget(m_ring, 0, Qt::AlignHCenter);
    m_card->adjustSize();
    m_card->move((width() - m_card->width()) / 2, (height() - m_card->height()) / 2);
}

// The flag lets the deletion start once only, and the ring takes the place of the buttons while it
// runs.
void DiscardDialog::confirm()
{
    if (m_deleting)
        return;
    m_deleting = true;
    m_buttons->hide();
    m_ring->show();
    runDetached(runDelete(), QStringLiteral("Discard cash up"));
}

QCoro::Task<void> DiscardDialog::runDelete()
{
    QPointer<DiscardDialog> self(this);
    // The copy lives in this coroutine's frame. The dialog can be destroyed during the wait,
    // taking m_onDelete along, and a lambda that is a coroutine still reads its captures from the
    // function object.
    auto onDelete = m_onDelete;
    // The flow ends whatever happens: the ring never stays.
    try {
        co_await onDelete();
    } catch (...) {
        if (self)
            self->deleteLater();
        throw;
    }
    if (self)
        self->deleteLater();
}

// Hidden at once because deleteLater() takes effect only back in the event loop.
void DiscardDialog::cancel()
{
    hide();
    deleteLater();
}

void DiscardDialog::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Half-black over the whole window. The card's background is painted here as well, because
    // m_card is a plain widget that only holds the content.
    painter.fillRect(rect(), QColor(0, 0, 0, 128));
    VKit::paintCard(painter, m_card->geometry(), VKit::radius, VPalette::roles().surface, VPalette::roles().tertiary);
}

// A press beside the card closes the dialog as Cancel does. Presses on the card that its widgets
// leave unhandled arrive here too, hence the test.
void DiscardDialog::mousePressEvent(QMouseEvent* event)
{
    if (!m_card->geometry().contains(event->position().toPoint()))
        cancel();
}

// Covers the window's new size and centres the card again. The event is passed on, so the window
// still handles its own resize.
bool DiscardDialog::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize) {
        setGeometry(parentWidget()->rect());
        m_card->move((width() - m_card->width()) / 2, (height() - m_card->height()) / 2);
    }
    return QWidget::eventFilter(watched, event);
}

// Wide, the two stand side by side and the fields get twice the share: 600 and 300 of 900 pixels,
// spacing aside. Narrow, they are stacked with the figures on top.
void placeDetails(QBoxLayout* box, QBoxLayout* fields, QBoxLayout* figures, bool wide)
{
    if (wide) {
        box->addLayout(fields, 2);
        box->addLayout(figures, 1);
    } else {
        box->addLayout(figures);
        box->addLayout(fields);
    }
}

// Turns any exception from save() into false, so a caller must look at the result before going on
// as if the change were stored. The failure is always logged; the toast needs a context widget and
// is left out when that is null.
bool saveOrTell(QWidget* context, StoreObject& record)
{
    try {
        record.save();
        return true;
    } catch (...) {
        logBlocError(QStringLiteral("Error saving a cash up change: "), std::current_exception());
        if (context)
            VToastError::showToast(context,
                QStringLiteral("This change could not be stored on the till: ") + errorText(std::current_exception()),
                QStringLiteral("Not Saved"));
        return false;
    }
}

} // namespace CashUpUi
