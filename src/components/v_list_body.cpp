/*
 * Stacks two pages, the list with its pager and the empty panel, and shows one at a time. The
 * caller supplies the table and the panel, and this widget disposes of the ones it replaces. Which
 * page shows and which arrows work is decided by the caller.
 */
#include "components/v_list_body.h"

#include "components/v_button_icon.h"
#include "components/v_palette.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

VListBody::VListBody(std::function<void()> onBack, std::function<void()> onForward, QWidget* parent)
    : QStackedWidget(parent)
{
    auto* listPage = new QWidget(this);
    auto* listLayout = new QVBoxLayout(listPage);
    listLayout->setContentsMargins(0, 0, 0, 0);
    listLayout->setSpacing(12);
    m_tableHolder = new QVBoxLayout;
    m_tableHolder->setContentsMargins(0, 0, 0, 0);
    listLayout->addLayout(m_tableHolder, 1);

    auto* paging = new QHBoxLayout;
    paging->addStretch();
    const VButtonIconOptions arrows = VButtonIconOptions::plain(VPalette::roles().onSurface, 22);
    m_back = new VButtonIcon(VIcon::chevronLeft, std::move(onBack), arrows, listPage);
    m_back->setObjectName(QStringLiteral("pageBack"));
    m_pageText = new QLabel(listPage);
    m_pageText->setObjectName(QStringLiteral("pageText"));
    m_pageText->setFont(VKit::font(14, 500));
    QPalette palette = m_pageText->palette();
    palette.setColor(QPalette::WindowText, VKit::withAlpha(VPalette::roles().onSurface, 0.8));
    m_pageText->setPalette(palette);
    m_forward = new VButtonIcon(VIcon::chevronRight, std::move(onForward), arrows, listPage);
    m_forward->setObjectName(QStringLiteral("pageForward"));
    paging->addWidget(m_back);
    paging->addWidget(m_pageText);
    paging->addWidget(m_forward);
    paging->addStretch();
    listLayout->addLayout(paging);
    // Added first, so the list page holds index 0 and the empty panel index 1, the numbers
    // showEmptyPanel and isEmptyPanelShown rely on.
    addWidget(listPage);
}

void VListBody::setTable(QWidget* table)
{
    // Without this check, setting the same table again would delete the one on show.
    if (m_table == table)
        return;
    if (m_table) {
        // deleteLater keeps the old table alive until control is back in the event loop, so it is
        // hidden now; otherwise it could stay painted beside the new one.
        m_table->hide();
        m_tableHolder->removeWidget(m_table);
        m_table->deleteLater();
    }
    m_table = table;
    if (m_table)
        m_tableHolder->addWidget(m_table);
}

void VListBody::setEmptyPanel(QWidget* panel)
{
    if (m_empty) {
        removeWidget(m_empty);
        m_empty->deleteLater();
    }
    m_empty = panel;
    addWidget(m_empty);
}

void VListBody::showEmptyPanel(bool empty)
{
    // Until a panel has been set, the list page stays up whatever is asked.
    setCurrentIndex(empty && m_empty ? 1 : 0);
}

bool VListBody::isEmptyPanelShown() const
{
    return currentIndex() == 1;
}

void VListBody::setPager(const QString& text, bool canGoBack, bool canGoForward)
{
    setPagerArrows(m_back, canGoBack, m_forward, canGoForward);
    m_pageText->setText(text);
}
