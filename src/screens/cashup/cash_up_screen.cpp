#include "components/v_hub_sidebar.h"
#include "screens/cashup/cash_up_screen.h"

#include "blocs/cash_up_bloc.h"
#include "blocs/service_registry.h"
#include "components/v_back_icon.h"
#include "components/v_palette.h"
#include "components/v_sidebar_item.h"
#include "components/v_table_cashup_common.h"
#include "resources/helper_methods_permissions.h"
#include "resources/utils/backend/detached_task.h"
#include "screens/cashup/cash_up_cash_screen.h"
#include "screens/cashup/cash_up_detail_screen.h"
#include "screens/cashup/cash_up_manage_screen.h"
#include "screens/cashup/cash_up_overview_screen.h"
#include "screens/cashup/cash_up_type_screen.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPropertyAnimation>
#include <QTimer>
#include <QVBoxLayout>

namespace CUK = CashUpKit;

namespace {

const QString kManagement = QStringLiteral("Allow Cash Up Management");

class Scrim : public QWidget
{
public:
    Scrim(std::function<void()> onTap, QWidget* parent)
        : QWidget(parent)
        , m_onTap(std::move(onTap))
    { }

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), QColor(0, 0, 0, 128)); }
    void mousePressEvent(QMouseEvent*) override { m_onTap(); }

private:
    std::function<void()> m_onTap;
};

QWidget* sectionIcon(VIcon icon, bool selected, QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setPixmap(VIcons::pixmap(icon, selected ? VKit::accent() : VKit::grey(), 28, 1.5));
    label->setFixedSize(28, 28);
    return label;
}

} // namespace

CashUpScreen::CashUpScreen(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("cashUpScreen"));
    m_row = new QHBoxLayout(this);
    m_row->setContentsMargins(0, 0, 0, 0);
    m_row->setSpacing(0);
    m_docked = new QWidget(this);
    m_docked->setObjectName(QStringLiteral("dockedSidebar"));
    m_docked->setFixedWidth(CUK::sidebarWidth);
    new QVBoxLayout(m_docked);
    m_docked->layout()->setContentsMargins(0, 0, 0, 0);
    m_row->addWidget(m_docked);
    m_contentHolder = new QWidget(this);
    m_contentLayout = new QVBoxLayout(m_contentHolder);
    m_contentLayout->setContentsMargins(0, 0, 0, 0);
    m_row->addWidget(m_contentHolder, 1);
    m_scrim = new Scrim([this] { closeSidebar(); }, this);
    m_scrim->hide();
    m_overlay = new QWidget(this);
    m_overlay->setObjectName(QStringLiteral("overlaySidebar"));
    new QVBoxLayout(m_overlay);
    m_overlay->layout()->setContentsMargins(0, 0, 0, 0);
    m_overlay->hide();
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

void CashUpScreen::selectTab(int tab)
{
    m_tab = tab;
    m_sidebarOpen = false;
    rebuild();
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

void CashUpScreen::toggleSidebar()
{
    m_sidebarOpen = !m_sidebarOpen;
    placeSidebar();
}

void CashUpScreen::closeSidebar()
{
    m_sidebarOpen = false;
    placeSidebar();
}

void CashUpScreen::rebuild()
{
    QWidget* next = buildContentArea();
    if (m_content) {
        m_contentLayout->removeWidget(m_content);
        m_content->hide();
        m_content->deleteLater();
    }
    m_content = next;
    m_contentLayout->addWidget(m_content);
    rebuildSidebar();
}

QWidget* CashUpScreen::buildContentArea()
{
    const auto menu = [this] { later([](CashUpScreen& s) { s.toggleSidebar(); }); };
    if (m_tab == 1) {
        if (m_selected)
            return new CashUpDetailScreen(m_selected, menu, [this] { later([](CashUpScreen& s) { s.selectCashUp(nullptr); }); },
                m_contentHolder);
        return new CashUpManageScreen(menu,
            [this] {
                later([](CashUpScreen& s) {
                    s.m_tab = 0;
                    s.setStep(0);
                });
            },
            [this](std::shared_ptr<CashUp> c) { later([c](CashUpScreen& s) { s.selectCashUp(c); }); }, m_contentHolder);
    }
    // The step is the cash-up in progress's own, at every build: a tab tap or a resize mid-way (or
    // during Complete) shows where the cash-up stands, never a step it has left.
    const auto running = service<CashUpBloc>().inProgress();
    m_step = running ? int(running->step) : 0;
    switch (m_step) {
    case 1:
        return new CashUpCashScreen(menu, [this] { later([](CashUpScreen& s) { s.setStep(2); }); },
            [this] { later([](CashUpScreen& s) { s.setStep(0); }); }, m_contentHolder);
    case 2:
        // Completion may end after this review was replaced: the action asks for the section itself.
        return new CashUpOverviewScreen(menu,
            [self = QPointer<CashUpScreen>(this)] {
                if (!self)
                    return;
                self->later([](CashUpScreen& s) {
                    if (checkPermission(&s, kManagement))
                        s.m_tab = 1;
                    s.setStep(0);
                });
            },
            [this] { later([](CashUpScreen& s) { s.setStep(1); }); }, [this] { later([](CashUpScreen& s) { s.setStep(0); }); },
            m_contentHolder);
    default:
        // A start that resumed a cash-up already in progress goes to its own step.
        return new CashUpTypeScreen(menu, [this] {
            later([](CashUpScreen& s) {
                const auto running = service<CashUpBloc>().inProgress();
                s.setStep(running ? int(running->step) : 1);
            });
        }, m_contentHolder);
    }
}

QWidget* CashUpScreen::buildSidebar(QWidget* parent, bool withBack)
{
    QWidget* panel = VHubSidebar::panel(parent);
    panel->setObjectName(QStringLiteral("sidebarPanel"));
    auto* layout = new QVBoxLayout(panel);
    layout->setContentsMargins(16, 20, 16, 16);
    layout->setSpacing(6);
    if (withBack) {
        auto* back = new VBackIcon([this] { closeSidebar(); }, {.iconData = VIcon::arrowBack, .iconSize = 25}, panel);
        back->setObjectName(QStringLiteral("sidebarBack"));
        layout->addWidget(back, 0, Qt::AlignLeft);
        layout->addSpacing(15);
    }
    m_titles.clear();
    auto* fresh = new VSidebarItem(QStringLiteral("New Cash Up"), QStringLiteral("Track and reconcile your cash"),
        sectionIcon(VIcon::banknote, m_tab == 0, panel), m_tab == 0,
        [this] { later([](CashUpScreen& s) { s.selectTab(0); }); }, false, panel);
    fresh->setObjectName(QStringLiteral("section_0"));
    layout->addWidget(fresh);
    m_titles << QStringLiteral("New Cash Up");
    if (checkPermission(this, kManagement)) {
        auto* manage = new VSidebarItem(QStringLiteral("Manage Cash Ups"), QStringLiteral("View and manage cash-ups"),
            sectionIcon(VIcon::history, m_tab == 1, panel), m_tab == 1,
            [this] { later([](CashUpScreen& s) { s.selectTab(1); }); }, false, panel);
        manage->setObjectName(QStringLiteral("section_1"));
        layout->addWidget(manage);
        m_titles << QStringLiteral("Manage Cash Ups");
    }
    layout->addStretch();
    return panel;
}

void CashUpScreen::rebuildSidebar()
{
    sidebar().refill([this](QWidget* holder, bool inOverlay) { return buildSidebar(holder, inOverlay); },
        window()->width(), m_sidebarOpen);
}

VHubSidebar CashUpScreen::sidebar()
{
    return VHubSidebar {.host = this,
        .docked = m_docked,
        .layer = m_scrim,
        .overlay = m_overlay,
        .breakWidth = CUK::sidebarBreak,
        .overlayWidth = CUK::overlaySidebarWidth,
        .slideMs = CUK::sidebarSlideMs};
}

void CashUpScreen::placeSidebar()
{
    sidebar().place(window()->width(), m_sidebarOpen);
}

void CashUpScreen::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    const int width = window()->width();
    const int widthClass = width > CUK::sidebarBreak ? 3 : (width == CUK::sidebarBreak ? 2 : (width >= CUK::compactBreak ? 1 : 0));
    sidebar().fitToHost();
    if (widthClass != m_widthClass) {
        const bool first = m_widthClass < 0;
        m_widthClass = widthClass;
        // The hosted screens lay out by width class: they are made again when it changes.
        QTimer::singleShot(0, this, [this, first] {
            if (first)
                rebuildSidebar();
            else
                rebuild();
        });
    }
}
