/*
 * Lists each customer's name, account sales total and baskets, one customer under another.
 * buildTables() makes one card list per customer from m_customers, which the base class holds, and
 * then asks to be told when the reader scrolls towards the end. Each such call reaches showMore(),
 * which lengthens a single list by one page, so the cards of a large result are added in steps.
 */
#include "screens/reports/sales/sales_per_customer_screen.h"

#include "components/v_dropdown_communities.h"
#include "components/v_palette.h"
#include "flows/reports/report_values.h"
#include "models/community.h"
#include "screens/reports/report_records.h"
#include "screens/reports/report_screen_constants.h"
#include "screens/reports/report_table.h"
#include "screens/reports/sales/v_basket_card.h"

#include <QLabel>
#include <QVBoxLayout>

namespace json = boost::json;
namespace rv = report_values;
namespace RS = ReportScreens;

SalesPerCustomerScreen::SalesPerCustomerScreen(QString dateStart, QString dateEnd, QWidget* parent)
    : CustomerSalesReportScreen(ReportKind::salePerCustomer, std::move(dateStart), std::move(dateEnd), parent)
{
    setObjectName(QStringLiteral("salesPerCustomerScreen"));
}

QList<VBasketCardList*> SalesPerCustomerScreen::cardLists() const
{
    // Without a body there are no lists, so showMore() finds nothing to do and returns false.
    return body() ? body()->findChildren<VBasketCardList*>() : QList<VBasketCardList*>();
}

// Fills the lists from the top: the first one that is not complete gets one page and the rest
// wait. With the first list complete and two others unfinished, a call extends the second only.
// False means that every list is complete.
bool SalesPerCustomerScreen::showMore()
{
    for (VBasketCardList* list : cardLists()) {
        if (!list->isComplete()) {
            list->addPage();
            return true;
        }
    }
    return false;
}

QWidget* SalesPerCustomerScreen::buildTables(QWidget* parent)
{
    if (m_customers->empty())
        return nullptr;
    const int rowHeight = reportRowHeight(windowWidth());
    auto* sections = new QWidget(parent);
    auto* layout = new QVBoxLayout(sections);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    static const json::object none;
    for (std::size_t i = 0; i < m_customers->size(); ++i) {
        const json::object& customer = (*m_customers)[i].is_object() ? (*m_customers)[i].get_object() : none;
        if (i > 0) {
            auto* divider = new QFrame(sections);
            divider->setFixedHeight(1);
            divider->setStyleSheet(QStringLiteral("background: %1; border: none;")
                                       .arg(VKit::withAlpha(VPalette::roles().onSurface, 0.12).name(QColor::HexArgb)));
            layout->addWidget(divider);
        }
        auto* name = new QLabel(rv::text(customer, "customer_name", QStringLiteral("Unknown Customer")), sections);
        name->setFont(VKit::font(18, 700));
        layout->addWidget(name);
        // A total that is missing or null is shown as "0.00"; any other value appears as the reply
        // has it.
        const json::value* total = rv::member(customer, "account_sale_total");
        auto* account = new QLabel(QStringLiteral("Account Sales Total: ")
                + (total && !total->is_null() ? rv::plain(total) : QStringLiteral("0.00")),
            sections);
        account->setFont(VKit::font(14, 500));
        layout->addWidget(account);
        // The baskets pointer leads into m_customers, so the shared pointer is handed over with
        // it; it is null when the customer has no such array.
        layout->addWidget(
            new VBasketCardList(m_customers, rv::array(customer, "baskets"), {false, rowHeight}, sections));
    }
    QPointer<SalesPerCustomerScreen> self(this);
    // The callback may come after the screen is gone, hence the guarded pointer.
    watchScrollForMore([self] {
        if (self)
            self->showMore();
    });
    return sections;
}
