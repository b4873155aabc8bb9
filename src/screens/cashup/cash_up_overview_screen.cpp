/*
 * Builds the page on which a counted cash-up is reviewed, corrected, and then completed,
 * cancelled, refreshed or sent back to the count. The cash-up is not held: each action looks it up
 * by its reviewing step and does nothing when none is there. The constructor copies the period's
 * tenders and totals into members, build() lays out the widgets from them, and later service
 * changes rerun only updateFigures(); a new tender list comes only through refresh. Refresh and
 * completion run as detached coroutines, with m_busy holding off a second action, and both allow
 * for the screen being destroyed while they wait.
 */
#include "screens/cashup/cash_up_overview_screen.h"

#include "backend/detached_task.h"
#include "backend/http_utility.h"
#include "blocs/cash_up_bloc.h"
#include "blocs/cashup_notices_owed.h"
#include "blocs/general_setting_bloc.h"
#include "blocs/service_registry.h"
#include "blocs/tender_bloc.h"
#include "blocs/user_bloc.h"
#include "components/v_button_primary.h"
#include "components/v_dropdown_pickers.h"
#include "components/v_palette.h"
#include "components/v_screen_header.h"
#include "components/v_spinner.h"
#include "components/v_table_cashup.h"
#include "components/v_table_cashup_breakdown.h"
#include "components/v_table_cashup_common.h"
#include "components/v_table_cashup_tenders.h"
#include "components/v_textfield.h"
#include "components/v_toast_error.h"
#include "models/tender.h"
#include "models/user.h"
#include "rules/payment_money.h"
#include "screens/cashup/cashup_widgets.h"
#include "store/box.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

namespace CUK = CashUpKit;

namespace {

// A linear search of the user box, null when there is no guid or no match. The early return
// matters: two empty optionals compare equal, so without it a missing guid would match a user that
// has no guid.
std::shared_ptr<User> userOf(const std::optional<QString>& guid)
{
    if (!guid)
        return nullptr;
    for (const auto& u : service<UserBloc>().userBox()->valuesAs<User>()) {
        if (u->guid == guid)
            return u;
    }
    return nullptr;
}

QString fullName(const std::shared_ptr<User>& user)
{
    // Trimming removes the joining space when one of the names is missing, so a user with only a
    // first name gives that name alone.
    return user ? (user->fname.value_or(QString()) + QLatin1Char(' ') + user->sname.value_or(QString())).trimmed()
                : QString();
}

} // namespace

CashUpOverviewScreen::CashUpOverviewScreen(std::function<void()> onToggleSidebar, std::function<void()> onCompleted,
    std::function<void()> onBackToCount, std::function<void()> onDiscarded, QWidget* parent)
    : QWidget(parent)
    , m_onToggleSidebar(std::move(onToggleSidebar))
    , m_onCompleted(std::move(onCompleted))
    , m_onBackToCount(std::move(onBackToCount))
    , m_onDiscarded(std::move(onDiscarded))
{
    setObjectName(QStringLiteral("cashUpOverviewScreen"));
    if (const auto c = cashUp()) {
        // The service keeps the corrected mark by guid, so a review made again for the same
        // cash-up still knows that its amounts were edited.
        m_amountsEdited = service<CashUpBloc>().amountsCorrected(c->guid);
        // Made behind the screens while the count was typed.
        CashUpBloc::Period period = service<CashUpBloc>().periodOf(*c);
        // Only the tenders are moved out of the period; the breakdown read below is a separate
        // member and remains intact. m_tenders is dereferenced without a null check elsewhere, so
        // it must always point to a list, even an empty one.
        m_tenders = std::move(period.tenders);
        const auto& breakdown = period.breakdown;
        m_sales = breakdown.salesCents;
        m_petty = breakdown.pettyCashCents;
        m_tips = breakdown.tipsCents;
        m_total = breakdown.totalCents;
    }
    build();
    // Several services may signal changes in one turn of the event loop. The flag folds them into
    // a single updateFigures() at the next turn, and it is cleared before that call so a change
    // raised during the update queues another. With this as the timer's context, nothing runs
    // after the screen is destroyed.
    const auto later = [this] {
        if (m_updateQueued)
            return;
        m_updateQueued = true;
        QTimer::singleShot(0, this, [this] {
            m_updateQueued = false;
            updateFigures();
        });
    };
    connect(&service<CashUpBloc>(), &Bloc::changed, this, later);
    connect(&service<TenderBloc>(), &Bloc::changed, this, later);
    connect(&service<UserBloc>(), &Bloc::changed, this, later);
    connect(&service<GeneralSettingBloc>(), &Bloc::changed, this, later);
}

std::shared_ptr<CashUp> CashUpOverviewScreen::cashUp() const
{
    // Looked up at every call, so once the cash-up has left the reviewing step this gives null and
    // callers must check for it.
    return service<CashUpBloc>().firstAtStep(cashup::kStepReviewing);
}

void CashUpOverviewScreen::build()
{
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(24, 20, 24, 16);
    outer->setSpacing(12);
    const auto c = cashUp();
    // This early return leaves the header, banner, refresh button, labels and transactions layout
    // null. It is the reason why setBusy(), updateFigures() and rebuildTransactions() test their
    // pointers first.
    if (!c) {
        // No cash-up under review yet: only the wait shows.
        outer->addStretch();
        auto* ring = new VSpinner(32, 4, this);
        ring->setObjectName(QStringLiteral("reviewProgress"));
        outer->addWidget(ring, 0, Qt::AlignHCenter);
        outer->addStretch();
        return;
    }
    // Read before the figures and transactions are laid out, since both depend on it.
    m_blind = service<GeneralSettingBloc>().isSettingEnabled(QStringLiteral("blind_cashup"));
    m_header = new VScreenHeader(
        {.backChevron = true},
        [this] {
            if (m_onToggleSidebar)
                m_onToggleSidebar();
        },
        [this] { back(); }, this);
    m_header->setTitle(QStringLiteral("Cash Up Overview"));
    m_header->setStatus(QString(), false);
    // The header asks this source for its actions again when setBusy() calls refreshActions(), so
    // the enabled flags follow m_busy at that moment.
    m_header->setActionSource([this](bool) {
        // The zero timer lets the button's own click handling return before cancel() runs, since
        // that can end in this screen being replaced. Complete does the same.
        VHeaderAction cancelAction {.label = QStringLiteral("Cancel"),
            .icon = VIcon::close,
            .style = VHeaderAction::Style::secondary,
            .run = [this] { QTimer::singleShot(0, this, [this] { cancel(); }); },
            .name = QStringLiteral("cancelButton"),
            .compactName = QStringLiteral("cancelIcon"),
            .iconOnButton = false,
            .enabled = !m_busy};
        VHeaderAction completeAction {.label = QStringLiteral("Complete"),
            .icon = VIcon::check,
            .run = [this] { QTimer::singleShot(0, this, [this] { complete(); }); },
            .name = QStringLiteral("completeButton"),
            .compactName = QStringLiteral("completeIcon"),
            .enabled = !m_busy};
        return QList<VHeaderAction> {cancelAction, completeAction};
    });
    outer->addWidget(m_header);

    QVBoxLayout* v = CashUpUi::scrollingPage(outer, this, {0, 4, 0, 12}, 10);
    QWidget* page = v->parentWidget();

    m_banner = new CashUpUi::Panel(page, VKit::withAlpha(CUK::deepOrange(), 0.08));
    m_banner->setObjectName(QStringLiteral("newSalesBanner"));
    auto* bannerRow = new QHBoxLayout(m_banner);
    bannerRow->setContentsMargins(16, 12, 16, 12);
    auto* warn = new QLabel(m_banner);
    warn->setPixmap(VIcons::pixmap(VIcon::warning, CUK::deepOrange(), 24));
    bannerRow->addWidget(warn);
    auto* bannerText = new QVBoxLayout;
    bannerText->addWidget(
        CUK::text(QStringLiteral("New sales were done since this cash up started"), m_banner, 14, 600));
    bannerText->addWidget(CUK::text(QStringLiteral("Refresh the cash up to include new sales."), m_banner, 13));
    bannerRow->addLayout(bannerText, 1);
    m_refresh = new VPrimaryButton([this] { refresh(); }, CUK::deepOrange(), Qt::white, QStringLiteral("Refresh"),
        {.icon = VIcon::refresh}, m_banner);
    m_refresh->setObjectName(QStringLiteral("refreshButton"));
    bannerRow->addWidget(m_refresh);
    v->addWidget(m_banner);

    QPointer<CashUpOverviewScreen> self(this);
    m_table = new VTableCashUp(
        [self] {
            if (!self)
                return;
            // The step is put back before the section is told, because the section picks its page
            // from the step of the cash-up in progress.
            if (const auto current = self->cashUp())
                service<CashUpBloc>().returnToCounting(current);
            if (self->m_onBackToCount)
                self->m_onBackToCount();
        },
        [self] {
            if (!self)
                return;
            // Kept in two places: the member decides in runComplete() whether a difference notice
            // is owed, and the service's mark restores it when the screen is made again.
            self->m_amountsEdited = true;
            if (const auto current = self->cashUp())
                service<CashUpBloc>().noteAmountsCorrected(current->guid);
        },
        page);
    v->addWidget(m_table);

    v->addWidget(CashUpUi::heading(QStringLiteral("DETAILS"), page));
    auto* details = new CashUpUi::Panel(page);
    details->setObjectName(QStringLiteral("detailsBox"));
    const int width = CUK::windowWidth(parentWidget() ? parentWidget() : this);
    // The cast gives both branches the common type QBoxLayout*, since pointers to the two sibling
    // layouts do not convert to each other. The width is judged once per build; a change of width
    // class is handled by the hosting section making the page again.
    auto* detailsLayout
        = width > CUK::sidebarBreak ? static_cast<QBoxLayout*>(new QHBoxLayout(details)) : new QVBoxLayout(details);
    detailsLayout->setContentsMargins(20, 16, 20, 16);
    detailsLayout->setSpacing(16);
    auto* fields = new QVBoxLayout;
    fields->setSpacing(12);
    fields->addWidget(CashUpUi::detail(QStringLiteral("Type"),
        CUK::text(
            c->cashupType == cashup::kStoreCashUp ? QStringLiteral("Store Cash Up") : QStringLiteral("Cashier Cash Up"),
            details, 14, 600),
        details));
    auto* pair = width >= CUK::stackBreak ? static_cast<QBoxLayout*>(new QHBoxLayout) : new QVBoxLayout;
    const auto user = userOf(c->userGuid);
    auto* picker = new VDropdownUsers(
        user ? fullName(user) : QStringLiteral("Select..."),
        []() -> QCoro::Task<QList<VUserItem>> {
            QList<VUserItem> items;
            for (const auto& u : service<UserBloc>().userBox()->valuesAs<User>()) {
                // A user whose live flag is unset counts as not live, and one without a guid could
                // not be chosen, so both are left out.
                if (u->live.value_or(false) && u->guid)
                    items.append({*u->guid, u->fname, u->sname, {}, true});
            }
            co_return items;
        },
        [self](const std::optional<QString>& guid) {
            if (self && guid)
                self->chooseUser(*guid);
        },
        true, details);
    picker->setObjectName(QStringLiteral("completedByPicker"));
    // A cashier cash-up covers its cashier's sales: whose they are is fixed when it starts.
    picker->setEnabled(c->cashupType != cashup::kCashierCashUp);
    pair->addWidget(CashUpUi::detail(QStringLiteral("Completed By"), picker, details), 1);
    auto* date = new VTextField({.enabled = false}, details);
    date->setText(cashup::dateAtText(c->createdAt));
    date->setObjectName(QStringLiteral("dateField"));
    pair->addWidget(CashUpUi::detail(QStringLiteral("Date"), date, details), 1);
    fields->addLayout(pair);
    auto* note = new VTextField({.hintText = QStringLiteral("Enter..."),
                                    .onSubmitted =
                                        [self](const QString& text) {
                                            if (self)
                                                self->updateNote(text);
                                        }},
        details);
    note->setObjectName(QStringLiteral("noteField"));
    note->setText(c->note.value_or(QString()));
    fields->addWidget(CashUpUi::detail(QStringLiteral("Note"), note, details));
    auto* figures = new QVBoxLayout;
    figures->setSpacing(6);
    m_overUnderLabel = CUK::text(QString(), details, 13, 500);
    m_overUnder = CUK::text(QString(), details, 24, 700);
    m_overUnder->setObjectName(QStringLiteral("overUnder"));
    m_overUnderLabel->setObjectName(QStringLiteral("overUnderLabel"));
    // The two labels are created in blind mode as well, only hidden and kept out of the layout,
    // because updateFigures() writes to them without checking.
    if (!m_blind) {
        figures->addWidget(m_overUnderLabel, 0, Qt::AlignRight);
        figures->addWidget(m_overUnder, 0, Qt::AlignRight);
    } else {
        m_overUnderLabel->hide();
        m_overUnder->hide();
    }
    figures->addWidget(
        CUK::text(QStringLiteral("Total Cash in Till"), details, 13, 500, VKit::grey()), 0, Qt::AlignRight);
    m_totalCash = CUK::text(QString(), details, 24, 700);
    m_totalCash->setObjectName(QStringLiteral("totalCash"));
    figures->addWidget(m_totalCash, 0, Qt::AlignRight);
    figures->addStretch();
    CashUpUi::placeDetails(detailsLayout, fields, figures, width > CUK::sidebarBreak);
    v->addWidget(details);

    m_transactions = new QVBoxLayout;
    m_transactions->setContentsMargins(0, 0, 0, 0);
    v->addLayout(m_transactions);
    v->addStretch();
    // These come last because they fill the layout, labels and banner created above.
    rebuildTransactions();
    updateFigures();
}

void CashUpOverviewScreen::rebuildTransactions()
{
    if (!m_transactions)
        return;
    // The old block is deleted later, not at once: a page change comes from a pager inside that
    // block, whose handler may still be on the call stack.
    if (m_transactionsContent) {
        m_transactions->removeWidget(m_transactionsContent);
        m_transactionsContent->deleteLater();
        m_transactionsContent = nullptr;
    }
    // A blind cash-up shows no transactions, and an empty period leaves the area blank. The old
    // block is already gone by now, so nothing outdated remains.
    if (m_blind || m_tenders->empty())
        return;
    auto* box = new QWidget(this);
    box->setObjectName(QStringLiteral("transactions"));
    auto* v = new QVBoxLayout(box);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(10);
    QPointer<CashUpOverviewScreen> self(this);
    CashUpUi::addTransactions(v, box, m_sales, m_petty, m_tips, m_total, *m_tenders, m_page, [self](int page) {
        if (self)
            self->setPage(page);
    });
    m_transactionsContent = box;
    m_transactions->addWidget(box);
}

void CashUpOverviewScreen::updateFigures()
{
    const auto c = cashUp();
    // m_totalCash is the last created of the widgets used here, so this one test covers the banner
    // and the other labels too.
    if (!c || !m_totalCash)
        return;
    CashUpBloc& cashUps = service<CashUpBloc>();
    // Positive means more was counted than expected: 250 cents reads "Over By", -250 "Under By"
    // and 0 "Cash Up Balanced". The same sign chooses the colour.
    const qint64 difference = cashUps.differenceCents(*c);
    const QColor color = CUK::signColor(difference);
    m_overUnderLabel->setText(difference > 0
            ? QStringLiteral("Over By")
            : (difference < 0 ? QStringLiteral("Under By") : QStringLiteral("Cash Up Balanced")));
    CUK::setTextColor(m_overUnderLabel, color);
    m_overUnder->setText(CUK::amountText(difference));
    CUK::setTextColor(m_overUnder, color);
    m_totalCash->setText(CUK::amountText(cashUps.countedCashCents(*c)));
    // A sale on any till, by any cashier, after the start shows the banner.
    m_banner->setVisible(cashUps.anyTenderAfter(c->createdAt));
}

void CashUpOverviewScreen::setBusy(bool busy)
{
    // Set before refreshActions(), which reads it through the action source; the other way round
    // the buttons would show the previous state.
    m_busy = busy;
    if (m_header) {
        m_header->refreshActions();
        m_header->setStatus(QString(), busy);
    }
    if (m_refresh)
        m_refresh->setEnabled(!busy);
}

void CashUpOverviewScreen::setPage(int page)
{
    // Rounds up: if a page held 10, 21 tenders would give (21 + 9) / 10 = 3 pages, with indexes 0
    // to 2. The minimum of 1 keeps the upper bound at 0 for an empty list, as std::clamp needs a
    // high bound no lower than the low one.
    const int pages = std::max(1, int((m_tenders->size() + CUK::tendersPerPage - 1) / CUK::tendersPerPage));
    m_page = std::clamp(page, 0, pages - 1);
    rebuildTransactions();
}

void CashUpOverviewScreen::updateNote(const QString& text)
{
    if (const auto c = cashUp()) {
        c->note = text;
        CashUpUi::saveOrTell(this, *c);
    }
}

void CashUpOverviewScreen::chooseUser(const QString& guid)
{
    const auto c = cashUp();
    const auto user = userOf(guid);
    // The picker is already disabled for a cashier cash-up, but this method is public, so the rule
    // is held here too. An unknown guid changes nothing.
    if (!c || !user || c->cashupType == cashup::kCashierCashUp)
        return;
    c->userGuid = user->guid;
    CashUpUi::saveOrTell(this, *c);
}

void CashUpOverviewScreen::sendNotices(bool difference)
{
    // The cash-up is found by its reviewing step, so notices must be sent before the step changes;
    // afterwards this returns without sending.
    const auto c = cashUp() ? cashUp() : nullptr;
    if (!c)
        return;
    for (const CashUpNotice& n : service<CashUpBloc>().noticesFor(*c)) {
        // The notice is a parameter so that it is copied into the coroutine's own frame. The
        // captured flag lives in the lambda object, which is gone after this loop pass, so it may
        // be read only before the first suspension.
        auto send = [difference](CashUpNotice notice) -> QCoro::Task<void> {
            HttpUtility http;
            if (difference)
                co_await http.sendCashUpDiffEmail(
                    notice.guid, notice.email, notice.name, notice.cashierName, notice.siteName);
            else
                co_await http.sendCashUpCancelledEmail(
                    notice.guid, notice.email, notice.name, notice.cashierName, notice.siteName);
        };
        runDetached(send(n),
            difference ? QStringLiteral("Cash up difference notice") : QStringLiteral("Cash up cancellation notice"));
    }
}

void CashUpOverviewScreen::back()
{
    if (m_busy)
        return;
    const auto c = cashUp();
    if (!c)
        return;
    // Must come before returnToCounting(), after which sendNotices() may no longer find a cash-up
    // at the reviewing step.
    sendNotices(false);
    service<CashUpBloc>().returnToCounting(c);
    if (m_onBackToCount)
        m_onBackToCount();
}

void CashUpOverviewScreen::refresh()
{
    if (m_busy)
        return;
    runDetached(runRefresh(), QStringLiteral("Refresh cash up"));
}

QCoro::Task<void> CashUpOverviewScreen::runRefresh()
{
    QPointer<CashUpOverviewScreen> self(this);
    const auto c = cashUp();
    if (!c)
        co_return;
    setBusy(true);
    CashUpBloc& cashUps = service<CashUpBloc>();
    co_await cashUps.refreshCashUp(c);
    // The screen may have been destroyed during the wait, so no member may be touched before this
    // test. The service reference and the shared cash-up live in the coroutine's frame and do not
    // depend on it.
    if (!self)
        co_return;
    CashUpBloc::Period period = cashUps.periodOf(*c);
    m_tenders = std::move(period.tenders);
    const auto& breakdown = period.breakdown;
    m_sales = breakdown.salesCents;
    m_petty = breakdown.pettyCashCents;
    m_tips = breakdown.tipsCents;
    m_total = breakdown.totalCents;
    // The new list can be shorter than the old one, so paging starts again from the first page.
    // The block is rebuilt only now, when the tenders and all four totals belong to the same
    // period.
    m_page = 0;
    rebuildTransactions();
    updateFigures();
    setBusy(false);
}

void CashUpOverviewScreen::complete()
{
    if (m_busy || !cashUp())
        return;
    runDetached(runComplete(), QStringLiteral("Complete cash up"));
}

QCoro::Task<void> CashUpOverviewScreen::runComplete()
{
    QPointer<CashUpOverviewScreen> self(this);
    const auto c = cashUp();
    setBusy(true);
    // What follows the completion is shown even when this review was made again meanwhile (a
    // resize, a tab tap): over the window, and the section is told.
    const QPointer<QWidget> over = window();
    // A copy in the coroutine's frame, because the member is destroyed with the screen.
    const std::function<void()> onCompleted = m_onCompleted;
    // A correction owes the difference notice: stored before anything goes out, sent once the
    // backend holds the cash-up (now, or by a later upload pass).
    if (m_amountsEdited)
        cashup_notices::owe(service<CashUpBloc>().noticesFor(*c));
    const CashUpCompletion done = co_await service<CashUpBloc>().completeCashUp(c);
    // Two levels of success are told apart: acceptance of the cash-up itself is enough to send the
    // owed notices, while the success toast below needs everything accepted.
    if (done.cashUpAccepted) {
        auto send = []() -> QCoro::Task<void> { co_await cashup_notices::sendOwed(); };
        runDetached(send(), QStringLiteral("Cash up difference notice"));
    }
    // The toast goes over this screen if it still exists, otherwise over the window it was in.
    // With both gone there is nobody to tell, and the section's callback is skipped as well.
    QWidget* toastOver = self ? static_cast<QWidget*>(self.data()) : over.data();
    if (!toastOver)
        co_return;
    if (done.fullyAccepted())
        VToastError::showSuccessToast(
            toastOver, QStringLiteral("The cash up was completed."), QStringLiteral("Cash Up Complete"));
    else
        VToastError::showToast(toastOver,
            QStringLiteral("The cash up is complete on this till, but the server has not accepted it yet (%1). It will "
                           "be sent again.")
                .arg(done.problem),
            QStringLiteral("Cash Up not sent"));
    if (self)
        m_busy = false;
    // Called even when the server has not accepted everything, since the cash-up is complete on
    // this till either way.
    if (onCompleted)
        onCompleted();
}

void CashUpOverviewScreen::cancel()
{
    if (m_busy)
        return;
    QPointer<CashUpOverviewScreen> self(this);
    // The notices are passed as a callback because they can be made only while the cash-up is
    // still at the reviewing step. That callback checks the screen first, as it may run after the
    // screen is gone.
    CashUpUi::discardCashUp(
        this, cashup::kStepReviewing,
        [self] {
            if (self)
                self->sendNotices(false);
        },
        m_onDiscarded);
}
