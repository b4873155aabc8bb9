/*
 * Puts the customer editor on a page with margins round it and hands its menu and finish signals
 * to two callbacks, either of which may be empty.
 */
#include "screens/customers/customer_editor_screen.h"

#include "screens/customers/customer_editor_view.h"

#include <QVBoxLayout>

CustomerEditorScreen::CustomerEditorScreen(std::shared_ptr<Community> customer, std::function<void()> onSideMenu,
    std::function<void()> onClose, QWidget* parent)
    : QWidget(parent)
    , m_view(new CustomerEditorView(CustomerEditorView::Mode::settingsPage, std::move(customer), this))
{
    setObjectName(QStringLiteral("customerEditorScreen"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 20, 24, 0);
    layout->addWidget(m_view);
    if (onSideMenu)
        connect(m_view, &CustomerEditorView::sideMenuRequested, this, std::move(onSideMenu));
    // Queued, so the callback runs from the event loop after the emitting code has returned and
    // may delete the editor.
    if (onClose)
        connect(m_view, &CustomerEditorView::finished, this, std::move(onClose), Qt::QueuedConnection);
}
