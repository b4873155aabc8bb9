/*
 * Offers a store or a cashier cash-up and starts the chosen one. rebuild() is the centre: it reads
 * the blocs, works out what may start, then draws the header, the notice and the content, and bloc
 * changes reach it through a queued call. Whether a cashier may start is found by walking tenders
 * in parts, with the place and the answer kept in m_cashierCheck between turns. start() runs
 * startCashUp(), which fetches, creates or resumes the cash-up, opens the drawers and calls
 * m_onCashUpStarted. The coroutines hold a QPointer to the screen and test it after a wait, since
 * the screen can go meanwhile.
 */
#include "screens/cashup/cash_up_type_screen.h"

#include "app/app_connection_context.h"
#include "backend/detached_task.h"
#include "backend/http_utility.h"
#include "blocs/basket_bloc.h"
#include "blocs/cash_up_bloc.h"
#include "blocs/community_bloc.h"
#include "blocs/local_config_bloc.h"
#include "blocs/onhand_bloc.h"
#include "blocs/receipt_printer_bloc.h"
#include "blocs/service_registry.h"
#include "blocs/tender_bloc.h"
#include "blocs/tender_type_bloc.h"
#include "blocs/user_bloc.h"
#include "components/v_dropdown_pickers.h"
#include "components/v_palette.h"
#include "components/v_screen_context.h"
#include "components/v_screen_header.h"
#include "components/v_table_cashup_common.h"
#include "components/v_toast_error.h"
#include "components/v_toast_service.h"
#include "flows/checks_waiting.h"
#include "flows/till/till_services.h"
#include "models/receipt_printer.h"
#include "models/user.h"
#include "rules/payment_money.h"
#include "screens/cashup/cashup_widgets.h"
#include "store/box.h"
#include "store/turn_share.h"
#include "sync/retrieval_utility.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

namespace CUK = CashUpKit;

namespace {

// Looks at the whole list, so its order does not matter. Of two with the same createdAt the first
// one met is kept, and the result is null when no cash-up is complete.
std::shared_ptr<CashUp> lastCompleted()
{
    std::shared_ptr<CashUp> last;
    for (const auto& c : service<CashUpBloc>().cashUps()) {
        if (c->step == cashup::kStepComplete && (!last || c->createdAt > last->createdAt))
            last = c;
    }
    return last;
}

// The newest tender whose amount is not 0; a placeholder when every tender has amount 0.
// Looked up in the tenders by time: a year's tenders are not walked on every redraw.
std::shared_ptr<Tender> lastPayment()
{
    if (service<TenderBloc>().tenderBox()->isEmpty())
        return nullptr;
    // A tender without an amount is accepted here: only an amount that is set and comes to 0 cents
    // is passed over.
    const auto newest = service<CashUpBloc>().tendersByTime().newest(
        [](const Tender& t) { return !(t.amount && money::cents(t.amount) == 0); });
    // Null means there are no tenders at all, and rebuild() then refuses every start. The
    // placeholder was never put in a box, so isStoreCashUpPossible() turns it down once there is a
    // completed cash-up.
    return newest ? newest : std::make_shared<Tender>();
}

std::vector<std::shared_ptr<User>> users()
{
    return service<UserBloc>().userBox()->valuesAs<User>();
}

// The first user in the box that is both signed in and live, or null. A flag that is not set
// counts as false.
std::shared_ptr<User> signedInUser()
{
    for (const auto& u : users()) {
        if (u->isSignedIn.value_or(false) && u->live.value_or(false))
            return u;
    }
    return nullptr;
}

// One choice of the card: outlined in the primary colour while selected.
class OptionTile : public QWidget
{
public:
    // The selection is fixed for the life of the tile. A tap leads to rebuild(), which makes new
    // tiles with the new selection, so nothing here has to change colours later.
    OptionTile(VIcon icon, const QString& title, const QString& text, bool selected, std::function<void()> onTap,
        QWidget* parent)
        : QWidget(parent)
        , m_selected(selected)
        , m_onTap(std::move(onTap))
    {
        setCursor(Qt::PointingHandCursor);
        setMinimumHeight(130);
        const QColor color = selected ? VKit::accent() : VKit::grey();
        auto* v = new QVBoxLayout(this);
        v->setContentsMargins(20, 18, 20, 18);
        auto* picture = new QLabel(this);
        picture->setPixmap(VIcons::pixmap(icon, color, 32));
        v->addWidget(picture);
        v->addWidget(CUK::text(title, this, 16, 600, selected ? VKit::accent() : VPalette::roles().onSurface));
        auto* body = CUK::text(text, this, 13, 400, color);
        body->setWordWrap(true);
        v->addWidget(body);
        v->addStretch();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        if (m_selected)
            VKit::paintCard(painter, rect(), VKit::radius, VKit::withAlpha(VKit::accent(), 0.08),
                VKit::withAlpha(VKit::accent(), 0.5));
        else
            VKit::paintCard(
                painter, rect(), VKit::radius, VKit::withAlpha(VKit::grey(), 0.08), VKit::withAlpha(VKit::grey(), 0.2));
    }
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        if (event->button() == Qt::LeftButton && m_onTap)
            m_onTap();
    }

private:
    bool m_selected;
    std::function<void()> m_onTap;
};

} // namespace

// Without a completed cash-up the answer is yes before the payment is looked at; rebuild() asks
// for a payment separately. Otherwise the payment must have been updated strictly after the last
// cash-up was created: with a cash-up from 18:00, a payment updated at 18:05 allows a new one and
// one updated at 17:55 does not. It is updatedAt that counts, so an older tender changed since
// then also allows it.
bool CashUpTypeScreen::isStoreCashUpPossible(
    const std::shared_ptr<CashUp>& last, const std::shared_ptr<Tender>& payment)
{
    if (!last)
        return true;
    if (!payment)
        return false;
    // Both records must be in their boxes and the payment must not be of 0 cents; a payment
    // without an amount passes this test.
    if ((payment->amount && money::cents(payment->amount) == 0) || !payment->isInBox() || !last->isInBox())
        return false;
    return payment->updatedAt.isValid() && payment->updatedAt > last->createdAt;
}

namespace {

// The start of the last completed cash-up a cashier cash-up of `cashierGuid` follows: a store one,
// or that cashier's own.
QDateTime cashierBound(const QString& cashierGuid)
{
    // Stays invalid when no cash-up counts. Example: a store cash-up on Monday, this cashier's own
    // on Tuesday and another cashier's on Wednesday give Tuesday, because the other cashier's is
    // passed over.
    QDateTime bound;
    for (const auto& c : service<CashUpBloc>().cashUps()) {
        // A cash-up still in progress sets no bound, and one without a valid time cannot be put in
        // order.
        if (c->step != cashup::kStepComplete || !c->createdAt.isValid())
            continue;
        const bool counts = c->cashupType == cashup::kStoreCashUp
            || (c->cashupType == cashup::kCashierCashUp && c->userGuid == cashierGuid);
        if (counts && (!bound.isValid() || c->createdAt > bound))
            bound = c->createdAt;
    }
    return bound;
}

// A payment of the cashier's own sale that took money.
std::function<bool(const Tender&)> isCashiersPayment(const QString& cashierGuid)
{
    // The guid is copied but the bloc is held by reference, so the function must not outlive
    // BasketBloc. Both users in this file make it and use it up within one call.
    return [cashierGuid, &baskets = service<BasketBloc>()](const Tender& t) {
        if (t.amount && money::cents(t.amount) == 0)
            return false;
        // The cashier is known only through the sale, so a tender whose basket is not found does
        // not count.
        const auto basket = baskets.basketByGuid(t.basketGuid);
        return basket && basket->cashierGuid == cashierGuid;
    };
}

void logCashierCheckError(const std::exception& e)
{
    qCDebug(lcCashUp).noquote()
        << QStringLiteral("Error checking cashier cash-up possibility: %1").arg(QString::fromUtf8(e.what()));
}

} // namespace

// The whole search in one call, for callers that need a plain yes or no. The screen draws from
// cashierCashUpPossibleSoFar(), which applies the same bound and the same test in parts.
bool CashUpTypeScreen::isCashierCashUpPossible(const QString& cashierGuid)
{
    if (cashierGuid.isEmpty())
        qCDebug(lcCashUp).noquote() << QStringLiteral("No cashier guid");
    try {
        // Only the tenders since the last cash-up that counts are looked at, newest first.
        return service<CashUpBloc>().tendersByTime().anyNewerThan(
            cashierBound(cashierGuid), isCashiersPayment(cashierGuid));
    } catch (const std::exception& e) {
        logCashierCheckError(e);
    }
    // Reached after an exception: a check that failed refuses the cash-up.
    return false;
}

// Keeps one check, for one cashier. Asked again for the same cashier it returns what is known so
// far without starting over; another cashier, or a check that was reset, begins a new walk. This
// lets rebuild() call it on every drawing.
std::optional<bool> CashUpTypeScreen::cashierCashUpPossibleSoFar(const QString& cashierGuid)
{
    if (m_cashierCheck && m_cashierCheck->cashier == cashierGuid)
        return m_cashierCheck->answer;
    if (cashierGuid.isEmpty())
        qCDebug(lcCashUp).noquote() << QStringLiteral("No cashier guid");
    m_cashierCheck = CashierCheck {.cashier = cashierGuid};
    try {
        m_cashierCheck->bound = cashierBound(cashierGuid);
    } catch (const std::exception& e) {
        logCashierCheckError(e);
        m_cashierCheck->answer = false;
        return false;
    }
    // The new round number makes a timer still queued for the previous walk stop at its first
    // test. The first part runs right here, so a short walk is answered in the same drawing.
    checkCashierPart(++m_cashierCheckRound, true);
    return m_cashierCheck->answer;
}

// The newest tenders first, a part per turn, so that a year of them is never built in one; drawn
// again once the answer is known.
void CashUpTypeScreen::checkCashierPart(quint64 round, bool first)
{
    // A queued part can arrive after the check was reset, replaced by a newer round or answered.
    // In each case it must neither go on walking nor queue another part.
    if (!m_cashierCheck || round != m_cashierCheckRound || m_cashierCheck->answer)
        return;
    CashierCheck& check = *m_cashierCheck;
    try {
        const auto visit = isCashiersPayment(check.cashier);
        const cashup::TenderTimeIndex& byTime = service<CashUpBloc>().tendersByTime();
        // A few tenders since the last cash-up are answered for at once, before the screen is drawn.
        if (first)
            check.answer = byTime.anyNewerThanPart(check.bound, check.walked, kCashierCheckPart, visit);
        // The place reached is kept in check.walked, so each slice goes on where the last one
        // stopped. The slices can end without an answer, and the rest is then left to a later
        // turn.
        if (!check.answer)
            TurnShare::runSlices([&] {
                check.answer = byTime.anyNewerThanPart(check.bound, check.walked, kCashierCheckPart, visit);
                return check.answer.has_value();
            });
    } catch (const std::exception& e) {
        // Settling on "no" also ends the walk; without an answer the failing part would be queued
        // again and again.
        logCashierCheckError(e);
        check.answer = false;
    }
    if (!check.answer) {
        // With this screen as the context the timer is dropped if the screen is destroyed. The
        // round goes along unchanged, so the next part can tell whether it is still wanted.
        QTimer::singleShot(0, this, [this, round] { checkCashierPart(round, false); });
        return;
    }
    // The first part is called from within rebuild(), which uses the answer itself, and drawing
    // here would nest one rebuild in another. Later parts come from the timer and have to ask for
    // the drawing. `check` must not be used after this, as rebuild() may replace m_cashierCheck.
    if (!first)
        rebuild();
}

namespace {

// Type screens on show: the next cash-up's period is let go of once none is (a type screen made
// again for a resize keeps it).
int& typeScreensShown()
{
    // One count for all type screens: the constructor adds to it and the destructor takes away.
    static int shown = 0;
    return shown;
}

} // namespace

// The decision waits one turn because a resize may destroy the old screen before it makes the new
// one. The count then goes 1, 0, 1 and the timer reads 1, so the period stays; when no new screen
// came it reads 0 and the period is dropped.
CashUpTypeScreen::~CashUpTypeScreen()
{
    --typeScreensShown();
    // A copy of the pointer, because the timer fires after this screen is gone. It is null if the
    // bloc was destroyed first, and there is then nothing to drop.
    const QPointer<CashUpBloc> cashUps = m_cashUpBloc;
    if (!cashUps)
        return;
    QTimer::singleShot(0, cashUps.data(), [cashUps] {
        if (cashUps && typeScreensShown() == 0)
            cashUps->dropNextPeriod();
    });
}

// The header, the body layout and the notice have to exist before the first rebuild() at the end,
// which writes to all three. That drawing shows what the till already holds, and the detached
// fetch then brings newer records and draws again.
CashUpTypeScreen::CashUpTypeScreen(
    std::function<void()> onToggleSidebar, std::function<void()> onCashUpStarted, QWidget* parent)
    : QWidget(parent)
    , m_onToggleSidebar(std::move(onToggleSidebar))
    , m_onCashUpStarted(std::move(onCashUpStarted))
{
    setObjectName(QStringLiteral("cashUpTypeScreen"));
    ++typeScreensShown();
    m_cashUpBloc = &service<CashUpBloc>();
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(24, 20, 24, 16);
    v->setSpacing(16);
    m_header = new VScreenHeader(
        {},
        [this] {
            if (m_onToggleSidebar)
                m_onToggleSidebar();
        },
        {}, this);
    m_header->setTitle(QStringLiteral("Cash Up"));
    m_header->setActionSource([this](bool) {
        // This is put together from the current state each time the header asks for its actions,
        // so a change of m_starting or of the colour shows only after refreshActions(). The tap is
        // passed on one turn later because start() has the button made again while it would still
        // be handling the tap.
        VHeaderAction go {.label = QStringLiteral("Continue"),
            .icon = VIcon::chevronRight,
            .style = VHeaderAction::Style::primary,
            .run = [this] { QTimer::singleShot(0, this, [this] { start(); }); },
            .name = QStringLiteral("continueButton"),
            .compactName = QStringLiteral("continueIcon"),
            .iconOnButton = false,
            .enabled = !m_starting,
            // Lit while online and the start is allowed; grey otherwise, and still tappable.
            .color = continueLit() ? std::nullopt : std::optional<QColor>(VKit::grey())};
        return QList<VHeaderAction> {go};
    });
    v->addWidget(m_header);
    m_body = new QVBoxLayout;
    // Before the day is closed, whoever closes it hears of the figures the cloud may hold wrong.
    m_checksNotice = CUK::text({}, this, 13, 600, VToastCard::typeColor(VToastType::warning));
    m_checksNotice->setObjectName(QStringLiteral("checksNotice"));
    m_checksNotice->setWordWrap(true);
    m_body->addWidget(m_checksNotice);
    // The notice is at index 0 and the stretch comes last; rebuild() puts the content between them
    // at index 1 and relies on this order.
    m_body->addStretch();
    v->addLayout(m_body, 1);
    // Gathers the changes of one turn: three blocs that change together cause one rebuild, not
    // three.
    const auto later = [this] {
        if (m_rebuildQueued)
            return;
        m_rebuildQueued = true;
        QTimer::singleShot(0, this, [this] {
            // Cleared before the drawing, so that a change reported during rebuild() queues
            // another one and is not lost.
            m_rebuildQueued = false;
            rebuild();
        });
    };
    for (Bloc* bloc :
        std::initializer_list<Bloc*> {&service<CashUpBloc>(), &service<TenderBloc>(), &service<TenderTypeBloc>(),
            &service<UserBloc>(), &service<LocalConfigBloc>(), &service<ReceiptPrinterBloc>()})
        connect(bloc, &Bloc::changed, this, later);
    // A tender or a sale written, or the tenders by time made again: the cashier's tenders are
    // walked again at the next drawing.
    const auto walkAgain = [this, later] {
        m_cashierCheck.reset();
        later();
    };
    connect(&service<CashUpBloc>(), &CashUpBloc::tendersByTimeMade, this, walkAgain);
    connect(service<TenderBloc>().tenderBox(), &Box::changed, this, walkAgain);
    // The sales are read without listening to them: a sale written only makes the next drawing walk
    // again, unless a walk it may have misled is still under way.
    connect(service<BasketBloc>().basketBox(), &Box::changed, this, [this, walkAgain] {
        if (m_cashierCheck && !m_cashierCheck->answer)
            walkAgain();
        else
            m_cashierCheck.reset();
    });
    // These two blocs may not be registered, so each is asked for only after has() has confirmed
    // it.
    if (ServiceRegistry::current().has<OnhandBloc>())
        connect(&service<OnhandBloc>(), &Bloc::changed, this, later);
    if (ServiceRegistry::current().has<CommunityBloc>())
        connect(&service<CommunityBloc>(), &Bloc::changed, this, later);
    rebuild();
    runDetached(fetchData(), QStringLiteral("Cash up type fetch"));
}

// A store cash-up goes back to the signed-in user, dropping a cashier picked earlier. Changing to
// a cashier cash-up keeps the present user as the first choice.
void CashUpTypeScreen::selectType(int type)
{
    m_type = type;
    if (type == cashup::kStoreCashUp)
        m_user = signedInUser();
    rebuild();
}

// A guid that matches no user leaves the present user in place; the screen is drawn again either
// way.
void CashUpTypeScreen::selectUser(const QString& guid)
{
    for (const auto& u : users()) {
        if (u->guid == guid)
            m_user = u;
    }
    rebuild();
}

bool CashUpTypeScreen::continueLit() const
{
    return m_startAllowed && service<LocalConfigBloc>().isOnline();
}

// Works out the whole state anew and can run at any time, also during a fetch or a start.
// m_startAllowed has to be set before the action state is compared and the header refreshed, since
// the button's colour is read from it through continueLit().
void CashUpTypeScreen::rebuild()
{
    // A year of tenders is read behind the screens: the choice is made once their times are.
    CashUpBloc& cashUps = service<CashUpBloc>();
    cashUps.prepareTendersByTimeBehind();
    // The period of the store cash-up the choice may start, read while it is made.
    cashUps.prepareNextStorePeriodBehind();
    // Until the times are ready only the header changes and the content already on show stays. The
    // tendersByTimeMade signal, connected in the constructor, brings the next drawing.
    if (!cashUps.tendersByTimeAreMade()) {
        m_startAllowed = false;
        m_header->setStatus(QStringLiteral("Loading New Cash Ups..."), true);
        const int actionState = (m_starting ? 2 : 0) | (continueLit() ? 4 : 0);
        if (actionState != m_actionState) {
            m_actionState = actionState;
            m_header->refreshActions();
        }
        return;
    }
    const auto last = lastCompleted();
    const auto payment = lastPayment();
    // A cashier who was picked is kept across drawings; the signed-in user steps in only when
    // there is no user or the user has no guid.
    if (!m_user || isEmptyText(m_user->guid))
        m_user = signedInUser();
    const bool realUser = m_user && m_user->isInBox();
    const bool storePossible = isStoreCashUpPossible(last, payment);
    // Known once the tenders since the cashier's last cash-up are walked, behind the screens.
    const std::optional<bool> cashierKnown
        = cashierCashUpPossibleSoFar(m_user ? m_user->guid.value_or(QString()) : QString());
    // Not known yet counts as "no" here, so Continue stays grey during the walk; `waiting` keeps
    // the page from saying that there are no sales.
    const bool cashierPossible = cashierKnown.value_or(false);
    Box* methods = service<TenderTypeBloc>().tenderTypeBox();
    Box* tenders = service<TenderBloc>().tenderBox();
    // The start depends on the type selected, not on either type being possible. With type 1
    // selected and only a store cash-up possible, the store tile is still offered but Continue is
    // not lit.
    m_startAllowed = realUser && !methods->isEmpty() && !tenders->isEmpty() && payment
        && ((m_type == 0 && storePossible) || (m_type == 1 && cashierPossible));
    // Nothing to choose yet: neither is known possible while the cashier's tenders are walked.
    const bool waiting = !cashierKnown && !storePossible;

    if (m_loading || waiting)
        m_header->setStatus(QStringLiteral("Loading New Cash Ups..."), true);
    else if (!last)
        m_header->setStatus(QStringLiteral("No Cash Ups"), false);
    else
        m_header->setStatus(QStringLiteral("Last Cash Up: ") + cashup::dateAtText(last->createdAt), false);
    // The button is made again only when its look changes: a tap in progress is never lost.
    const int actionState = (m_startAllowed ? 1 : 0) | (m_starting ? 2 : 0) | (continueLit() ? 4 : 0);
    if (actionState != m_actionState) {
        m_actionState = actionState;
        m_header->refreshActions();
    }

    const QString checks = checksWaitingNotice(checksWaiting(), mayAnswerChecks(this));
    m_checksNotice->setText(checks);
    m_checksNotice->setVisible(!checks.isEmpty());

    // The old content leaves the layout at once but is deleted only later, so that one of its
    // widgets still handling an event is not destroyed under it.
    if (m_content) {
        m_body->removeWidget(m_content);
        m_content->deleteLater();
    }
    // The first reason that applies is the one shown, so the order matters: a till that is offline
    // and has no users says that it is offline. An empty widget stands in while the cashier's
    // tenders are walked, since "No Sales To Cash Up" might prove untrue a moment later.
    if (!service<LocalConfigBloc>().isOnline())
        m_content = CashUpUi::emptyState(VIcon::warning, QStringLiteral("Your Till is offline"),
            QStringLiteral("Reconnect to the internet before attempting a Cash Up"), this);
    else if (!realUser)
        m_content = CashUpUi::emptyState(VIcon::users, QStringLiteral("Your Till currently has 0 users"),
            QStringLiteral("Create a user before attempting a Cash Up"), this);
    else if (methods->isEmpty())
        m_content = CashUpUi::emptyState(VIcon::banknote, QStringLiteral("Your Till currently has 0 payment methods"),
            QStringLiteral("Add at least 1 payment method before attempting a Cash Up"), this);
    else if (waiting)
        m_content = new QWidget(this);
    else if (tenders->isEmpty() || (!storePossible && !cashierPossible))
        m_content = CashUpUi::emptyState(VIcon::basket, QStringLiteral("No Sales To Cash Up"),
            QStringLiteral("Complete at least 1 sale before attempting a Cash Up"), this);
    else
        m_content = choiceCard(storePossible, users().size() > 1 && cashierPossible);
    m_body->insertWidget(1, m_content);
}

QWidget* CashUpTypeScreen::choiceCard(bool storeShown, bool cashierShown)
{
    auto* card = new QWidget(this);
    card->setObjectName(QStringLiteral("choiceCard"));
    auto* v = new QVBoxLayout(card);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(14);
    v->addWidget(CUK::text(QStringLiteral("What type of Cash Up would you like to do?"), card, 16, 600));
    auto* row = new QHBoxLayout;
    row->setSpacing(10);
    QPointer<CashUpTypeScreen> self(this);
    if (storeShown) {
        auto* store = new OptionTile(
            VIcon::store, QStringLiteral("Store Cash Up"),
            QStringLiteral("I would like to reconcile the cash on-hand for my entire store"), m_type == 0,
            [self] {
                // One turn later the tile's mouse handler has returned, and only then does
                // selectType() replace the card the tile sits on. The second test of `self` guards
                // the deferred call itself.
                QTimer::singleShot(0, self, [self] {
                    if (self)
                        self->selectType(0);
                });
            },
            card);
        store->setObjectName(QStringLiteral("storeOption"));
        row->addWidget(store, 1);
    }
    if (cashierShown) {
        auto* cashier = new OptionTile(
            VIcon::user, QStringLiteral("Cashier Cash Up"), QStringLiteral("I would like to reconcile my cash on-hand"),
            m_type == 1,
            [self] {
                QTimer::singleShot(0, self, [self] {
                    if (self)
                        self->selectType(1);
                });
            },
            card);
        cashier->setObjectName(QStringLiteral("cashierOption"));
        row->addWidget(cashier, 1);
    }
    v->addLayout(row);
    // The picker belongs to the cashier choice and is made anew with the card, so the cashier
    // chosen before is shown again through the hint.
    if (m_type == 1 && cashierShown) {
        v->addWidget(CUK::text(QStringLiteral("Select a Cashier"), card, 14, 500));
        const QString hint = m_user && m_user->fname
            ? m_user->fname.value_or(QString()) + QLatin1Char(' ') + m_user->sname.value_or(QString())
            : QStringLiteral("Select...");
        auto* picker = new VDropdownUsers(
            hint,
            []() -> QCoro::Task<QList<VUserItem>> {
                QList<VUserItem> items;
                for (const auto& u : users()) {
                    // Only live users with a guid are offered, because selectUser() finds the user
                    // by guid.
                    if (u->live.value_or(false) && u->guid)
                        items.append({*u->guid, u->fname, u->sname, {}, true});
                }
                co_return items;
            },
            [self](const std::optional<QString>& guid) {
                if (self && guid)
                    QTimer::singleShot(0, self, [self, g = *guid] {
                        if (self)
                            self->selectUser(g);
                    });
            },
            true, card);
        picker->setObjectName(QStringLiteral("cashierPicker"));
        v->addWidget(picker);
    }
    return card;
}

// Runs once for the new screen and again within each start. The screen may be closed during any of
// the waits, so `self` is tested after each one before a member is touched.
QCoro::Task<void> CashUpTypeScreen::fetchData()
{
    QPointer<CashUpTypeScreen> self(this);
    auto screen = VScreenContext::of(this);
    co_await HttpUtility::checkConnection(std::make_shared<AppConnectionContext>(screen));
    if (!self)
        co_return;
    m_loading = true;
    rebuild();
    RetrievalUtility retrieval;
    // Fetched one after another; m_loading stays set until the last is done, so the header shows
    // the loading text throughout.
    for (const char* key : {"cashup", "basket", "tender"}) {
        co_await retrieval.fetchData(QString::fromLatin1(key), *screen);
        if (!self)
            co_return;
    }
    m_loading = false;
    rebuild();
}

// A second tap is refused because startCashUp() sets m_starting before its first wait, and a QCoro
// task runs up to that point as soon as it is called.
void CashUpTypeScreen::start()
{
    if (m_starting)
        return;
    runDetached(startCashUp(), QStringLiteral("Start cash up"));
}

QCoro::Task<void> CashUpTypeScreen::startCashUp()
{
    QPointer<CashUpTypeScreen> self(this);
    // What the button allowed when tapped is what counts. Records written during the fetch can
    // restart the cashier walk, and m_startAllowed is then false until it finishes.
    const bool allowedAtTap = m_startAllowed;
    m_starting = true;
    rebuild();
    auto screen = VScreenContext::of(this);
    co_await HttpUtility::checkConnection(std::make_shared<AppConnectionContext>(screen));
    if (!self)
        co_return;
    const bool online = service<LocalConfigBloc>().isOnline();
    co_await fetchData();
    if (!self)
        co_return;
    // Each way out below that still has a screen must pass through this: with m_starting left set,
    // start() would refuse every later tap.
    const auto done = [&] {
        m_starting = false;
        rebuild();
    };
    // No toast here, as rebuild() shows the offline card while the till is offline.
    if (!online) {
        done();
        co_return;
    }
    const auto toast = [this](const QString& message) {
        VToastError::showToast(this, message, QStringLiteral("Failed to start Cash Up"));
    };
    // A cash-up in progress is resumed, never doubled.
    if (service<CashUpBloc>().inProgress()) {
        done();
        if (m_onCashUpStarted)
            m_onCashUpStarted();
        co_return;
    }
    // The fetch may have changed the users, so the user is tested again and not only the
    // permission from the tap.
    if (!m_user || !m_user->isInBox() || !allowedAtTap) {
        done();
        toast(QStringLiteral("Something went wrong, please try again."));
        co_return;
    }
    const CashUpStart started
        = co_await service<CashUpBloc>().createCashUpBoilerplate(m_user->guid.value_or(QString()), m_type);
    if (!self)
        co_return;
    done();
    // Started and resumed both go on to the count. The other outcomes say what is wrong and leave
    // the user on this screen.
    switch (started.outcome) {
    case CashUpStartOutcome::started:
    case CashUpStartOutcome::resumed:
        break;
    case CashUpStartOutcome::noCashMethod:
        toast(QStringLiteral("Add a payment method of the cash category before attempting a Cash Up."));
        co_return;
    case CashUpStartOutcome::noUser:
        toast(QStringLiteral("Create a user before attempting a Cash Up."));
        co_return;
    case CashUpStartOutcome::noSignedInSite:
        toast(QStringLiteral("No store is signed in on this till."));
        co_return;
    case CashUpStartOutcome::failed:
        toast(QStringLiteral("Something went wrong, please try again."));
        co_return;
    }
    // The cash-up is stored before the drawer opens; a drawer that fails does not hold it back.
    if (started.outcome == CashUpStartOutcome::started) {
        // Only a new cash-up opens the drawer; a resumed one goes straight on.
        const QByteArray pulse = openCashDrawer();
        for (const auto& printer : service<ReceiptPrinterBloc>().receiptPrinterBox()->valuesAs<ReceiptPrinter>()) {
            try {
                // Each printer has its own try, so one that fails is logged and the next still
                // gets the pulse.
                co_await tillServices().printReceipt(printer, pulse);
            } catch (const std::exception& e) {
                qCDebug(lcCashUp).noquote()
                    << QStringLiteral("Printer extension failed: %1").arg(QString::fromUtf8(e.what()));
            }
            if (!self)
                co_return;
        }
    }
    // Nothing of this screen is used after the call, so its owner may replace the screen in
    // answer.
    if (m_onCashUpStarted)
        m_onCashUpStarted();
}
