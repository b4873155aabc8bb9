/*
 * Switches one layout between the customer list and the editor, with a single current page at a
 * time. The pages call back into showEditor and showList, so a switch normally starts inside the
 * page being replaced.
 */
#include "screens/customers/customers_section.h"

#include "screens/customers/customer_editor_screen.h"
#include "screens/customers/customers_manage_screen.h"

#include <QVBoxLayout>

CustomersSection::CustomersSection(std::function<void()> onSideMenu, QWidget* parent)
    : QWidget(parent)
    , m_onSideMenu(std::move(onSideMenu))
    , m_layout(new QVBoxLayout(this))
{
    setObjectName(QStringLiteral("customersSection"));
    m_layout->setContentsMargins(0, 0, 0, 0);
    showList();
}

void CustomersSection::showList()
{
    replacePage(new CustomersManageScreen(
        [this](std::shared_ptr<Community> customer) { showEditor(std::move(customer)); }, m_onSideMenu));
}

void CustomersSection::showEditor(std::shared_ptr<Community> customer)
{
    replacePage(new CustomerEditorScreen(std::move(customer), m_onSideMenu, [this] { showList(); }));
}

void CustomersSection::replacePage(QWidget* page)
{
    if (m_page) {
        // Hidden at once so two pages never show together, but deleted later because its own
        // callback may still be running.
        m_page->hide();
        m_page->deleteLater();
    }
    m_page = page;
    m_layout->addWidget(page);
    page->show();
}
