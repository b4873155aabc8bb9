#include "app/switch_store_screen.h"

#include "app/bounded_task.h"
#include "app/flow_page.h"
#include "app/sign_out_flow.h"
#include "backend/detached_task.h"
#include "components/slide_up_modal.h"
#include "components/v_screen_context.h"
#include "screens/auth/site_selection_screen.h"

#include <QLoggingCategory>
#include <QTimer>
#include <QVBoxLayout>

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

SwitchStoreScreen::~SwitchStoreScreen()
{
    // The picker lies over the whole window: whoever replaced this screen must not find it there.
    if (m_modal)
        m_modal->close();
}

SiteSelectionScreen* SwitchStoreScreen::siteSelection() const
{
    return m_modal ? qobject_cast<SiteSelectionScreen*>(m_modal->content()) : nullptr;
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
    // The sign-in flow's own picker and modal, centred as a card; no tap outside closes it.
    m_modal = SlideUpModal::open(this, new SiteSelectionScreen(ScreenBeneath::replaced));
    Q_EMIT siteSelectionShown();
}
