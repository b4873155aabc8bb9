#include "screens/cashup/cash_up_screen.h"

#include "backend/detached_task.h"
#include "blocs/cash_up_bloc.h"
#include "blocs/permission_checks.h"
#include "blocs/service_registry.h"
#include "components/v_icons.h"
#include "components/v_palette.h"
#include "components/v_spinner.h"
#include "components/v_table_cashup_common.h"
#include "screens/cashup/cash_up_cash_screen.h"
#include "screens/cashup/cash_up_detail_screen.h"
#include "screens/cashup/cash_up_manage_screen.h"
#include "screens/cashup/cash_up_overview_screen.h"
#include "screens/cashup/cash_up_type_screen.h"

#include <QLabel>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

namespace CUK = CashUpKit;

namespace {

const QString kManagement = QStringLiteral("Allow Cash Up Management");

std::function<QWidget*(bool, QWidget*)> iconOf(VIcon icon)
{
    return [icon](bool selected, QWidget* parent) -> QWidget* {
        auto* label = new QLabel(parent);
        label->setPixmap(VIcons::pixmap(icon, selected ? VKit::accent() : VKit::grey(), 28, 1.5));
        label->setFixedSize(28, 28);
        return label;
    };
}

} // namespace

CashUpScreen::CashUpScreen(QWidget* parent)
    : VHubScreen(VHubLook {.sidebarWidth = CUK::sidebarWidth,
                     .breakWidth = CUK::sidebarBreak,
                     .overlayWidth = CUK::overlaySidebarWidth,
                     .slideMs = CUK::sidebarSlideMs,
                     // The hosted screens lay out by width class: they are made again when it changes.
                     .contentBreaks = {CUK::compactBreak},
                     .pageFollowsWidthClass = true,
                     .hidesReplacedPage = true},
        parent)
{
    setObjectName(QStringLiteral("cashUpScreen"));
    setSections({
        {.id = newCashUp,
            .title = QStringLiteral("New Cash Up"),
            .subtitle = QStringLiteral("Track and reconcile your cash"),
            .icon = iconOf(VIcon::banknote),
            .content = [this] { return stepPage(); }},
        {.id = manage,
            .title = QStringLiteral("Manage Cash Ups"),
            .subtitle = QStringLiteral("View and manage cash-ups"),
            .icon = iconOf(VIcon::history),
            .offered = [this] { return checkPermission(this, kManagement); },
            .content = [this] { return managePage(); }},
    });
    rebuild();
    runDetached(checkForInProgressCashUp(), QStringLiteral("Cash up in progress"));
}

CashUpScreen::~CashUpScreen() = default;

QCoro::Task<void> CashUpScreen::checkForInProgressCashUp()
{
    QPointer<CashUpScreen> self(this);
    const auto running = co_await service<CashUpBloc>().getInProgressCashUp();
    if (!self)
        co_return;
    if (running)
        setStep(int(running->step));
}

void CashUpScreen::later(std::function<void(CashUpScreen&)> change)
{
    // The hosted screen that asks is still on the call stack: it goes at the next turn.
    QPointer<CashUpScreen> self(this);
    QTimer::singleShot(0, this, [self, change = std::move(change)] {
        if (self)
            change(*self);
    });
}

void CashUpScreen::setStep(int step)
{
    m_step = step;
    rebuild();
}

void CashUpScreen::selectCashUp(std::shared_ptr<CashUp> cashUp)
{
    m_selected = std::move(cashUp);
    rebuild();
}

QWidget* CashUpScreen::managePage()
{
    const auto menu = [this] { later([](CashUpScreen& s) { s.toggleSidebar(); }); };
    if (m_selected)
        return new CashUpDetailScreen(
            m_selected, menu, [this] { later([](CashUpScreen& s) { s.selectCashUp(nullptr); }); }, contentHolder());
    return new CashUpManageScreen(
        menu,
        [this] {
            later([](CashUpScreen& s) {
                s.setSelectedSection(newCashUp);
                s.setStep(0);
            });
        },
        [this](std::shared_ptr<CashUp> c) { later([c](CashUpScreen& s) { s.selectCashUp(c); }); }, contentHolder());
}

QWidget* CashUpScreen::stepPage()
{
    const auto menu = [this] { later([](CashUpScreen& s) { s.toggleSidebar(); }); };
    // The step is the cash-up in progress's own, at every build: a tab tap or a resize mid-way (or
    // during Complete) shows where the cash-up stands, never a step it has left.
    const auto running = service<CashUpBloc>().inProgress();
    m_step = running ? int(running->step) : 0;
    switch (m_step) {
    case 1:
        return new CashUpCashScreen(
            menu, [this] { later([](CashUpScreen& s) { s.setStep(2); }); },
            [this] { later([](CashUpScreen& s) { s.setStep(0); }); }, contentHolder());
    case 2: {
        // A review opened before its period is read (the till started again on it): the wait shows
        // until the period is read behind the screens, then the review.
        CashUpBloc& cashUps = service<CashUpBloc>();
        if (cashUps.preparePeriodBehind(running) && !cashUps.periodIsMade(*running)) {
            auto* wait = new QWidget(contentHolder());
            wait->setObjectName(QStringLiteral("reviewWait"));
            auto* column = new QVBoxLayout(wait);
            column->addStretch();
            auto* ring = new VSpinner(32, 4, wait);
            ring->setObjectName(QStringLiteral("reviewProgress"));
            column->addWidget(ring, 0, Qt::AlignHCenter);
            column->addStretch();
            connect(
                &cashUps, &CashUpBloc::periodReady, wait, [this] { later([](CashUpScreen& s) { s.setStep(2); }); },
                Qt::SingleShotConnection);
            return wait;
        }
        // Completion may end after this review was replaced: the action asks for the section itself.
        return new CashUpOverviewScreen(
            menu,
            [self = QPointer<CashUpScreen>(this)] {
                if (!self)
                    return;
                self->later([](CashUpScreen& s) {
                    if (checkPermission(&s, kManagement))
                        s.setSelectedSection(manage);
                    s.setStep(0);
                });
            },
            [this] { later([](CashUpScreen& s) { s.setStep(1); }); },
            [this] { later([](CashUpScreen& s) { s.setStep(0); }); }, contentHolder());
    }
    default:
        // A start that resumed a cash-up already in progress goes to its own step.
        return new CashUpTypeScreen(
            menu,
            [this] {
                later([](CashUpScreen& s) {
                    const auto running = service<CashUpBloc>().inProgress();
                    s.setStep(running ? int(running->step) : 1);
                });
            },
            contentHolder());
    }
}
