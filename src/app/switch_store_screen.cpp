#include "app/switch_store_screen.h"

#include "app/bounded_task.h"
#include "app/flow_page.h"
#include "app/route_table.h"
#include "app/sign_out_flow.h"
#include "components/v_palette.h"
#include "components/v_screen_context.h"
#include "resources/themes.h"
#include "resources/utils/detached_task.h"

#include <QKeyEvent>
#include <QPainter>
#include <QPropertyAnimation>
#include <QTimer>
#include <QVBoxLayout>

SiteSelectionModal::SiteSelectionModal(QWidget* over)
    : QDialog(over, Qt::FramelessWindowHint | Qt::Dialog)
{
    setObjectName(QStringLiteral("siteSelectionModal"));
    setModal(true);
    setAttribute(Qt::WA_TranslucentBackground);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_page = buildSiteSelectionScreen();
    m_page->setParent(this);
    layout->addWidget(m_page);
}

void SiteSelectionModal::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    QWidget* host = parentWidget() ? parentWidget()->window() : nullptr;
    if (!host)
        return;
    const QRect area(host->mapToGlobal(QPoint(0, 0)), host->size());
    setGeometry(area);
    // In from one full height below, fast at first and slow at the end.
    auto* slide = new QPropertyAnimation(m_page, "pos", this);
    slide->setDuration(300);
    slide->setEasingCurve(QEasingCurve::OutCubic);
    slide->setStartValue(QPoint(0, area.height()));
    slide->setEndValue(QPoint(0, 0));
    slide->start(QAbstractAnimation::DeleteWhenStopped);
}

void SiteSelectionModal::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), QColor(0, 0, 0, 138));
}

void SiteSelectionModal::keyPressEvent(QKeyEvent* event)
{
    // Escape would close the dialog: what happens next is the picker's own flow.
    if (event->key() == Qt::Key_Escape)
        return;
    QDialog::keyPressEvent(event);
}

SwitchStoreScreen::SwitchStoreScreen(QWidget* parent)
    : QWidget(parent)
    , m_page(new FlowPage(FlowPage::Content::empty, this))
    , m_uploadBound(defaultStepBound())
{
    setObjectName(QStringLiteral("switchStoreScreen"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_page);
    QTimer::singleShot(0, this, [this] { runDetached(clearSiteData(), QStringLiteral("Error switching store")); });
}

QCoro::Task<void> SwitchStoreScreen::clearSiteData()
{
    auto context = VScreenContext::of(this);
    try {
        co_await switchStoreData(context, m_uploadBound);
    } catch (const std::exception& e) {
        qWarning().noquote() << "Error switching store:" << e.what();
    }
    if (!context->isShown())
        co_return;
    showSiteSelectionModal();
}

void SwitchStoreScreen::showSiteSelectionModal()
{
    m_modal = new SiteSelectionModal(this);
    m_modal->setAttribute(Qt::WA_DeleteOnClose);
    m_modal->open();
    Q_EMIT siteSelectionShown();
}
