#include "screens/reports/sales/sales_per_customer_screen.h"

#include "components/v_dropdown_communities.h"
#include "components/v_palette.h"
#include "models/community.h"
#include "resources/utils/report_values.h"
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
    : ReportScreenBase(ReportKind::salePerCustomer, std::move(dateStart), std::move(dateEnd), parent)
    , m_customers(std::make_shared<json::array>())
{
    setObjectName(QStringLiteral("salesPerCustomerScreen"));
    setStoreRule({QStringLiteral("Select..."), false, false});
    startOnCurrentStore();
}

void SalesPerCustomerScreen::pickCustomer(const std::optional<QString>& guid)
{
    qCDebug(lcReports).noquote() << QStringLiteral("Selected customer with guid: %1").arg(guid.value_or(QStringLiteral("null")));
    m_customer = guid && !guid->isEmpty() && *guid != QLatin1String("null") ? guid : std::nullopt;
}

QList<QWidget*> SalesPerCustomerScreen::buildFilters(bool narrow)
{
    QPointer<SalesPerCustomerScreen> self(this);
    VCommunityLoader loader = []() -> QCoro::Task<std::vector<std::shared_ptr<Community>>> {
        std::vector<std::shared_ptr<Community>> out;
        for (auto& community : reportRecordsOf<Community>(QStringLiteral("communityBox"))) {
            const QString type = community->type.value_or(QString());
            if ((type == QLatin1String("0") || type == QLatin1String("2"))
                && community->live.value_or(QString()) == QLatin1String("1"))
                out.push_back(std::move(community));
        }
        std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) {
            return a->name.value_or(QString()) < b->name.value_or(QString());
        });
        // "All Customers" names no customer and stays first.
        out.insert(out.begin(), std::make_shared<Community>(CommunityFields {.name = QStringLiteral("All Customers")}));
        co_return out;
    };
    auto* picker = new VDropdownCommunities(QStringLiteral("All Customers"), loader,
        [self](const std::optional<QString>& guid) {
            if (self)
                self->pickCustomer(guid);
        },
        true);
    picker->setObjectName(QStringLiteral("customerPicker"));
    return {filterColumn(QStringLiteral("Choose a Customer"), picker, RS::pickerWidth, narrow)};
}

ReportInputs SalesPerCustomerScreen::inputs(const QString& currentSiteGuid) const
{
    ReportInputs in = ReportScreenBase::inputs(currentSiteGuid);
    in.options.customerGuid = m_customer;
    const QString site = storeFilter().isEmpty() ? QStringLiteral("Default site") : QStringLiteral("Selected site");
    const QString customer = m_customer ? QStringLiteral("Selected customer (%1)").arg(*m_customer) : QStringLiteral("All customers");
    qCDebug(lcReports).noquote() << site + QStringLiteral(" - ") + customer;
    return in;
}

bool SalesPerCustomerScreen::takeReply(json::object reply)
{
    json::value* customers = reply.if_contains("customers");
    if (!customers || !customers->is_array())
        return false;
    for (json::value& customer : customers->get_array()) {
        if (!customer.is_object())
            continue;
        if (json::value* baskets = customer.get_object().if_contains("baskets"); baskets && baskets->is_array())
            rv::sortBasketsByNumber(baskets->get_array());
    }
    m_customers = std::make_shared<json::array>(std::move(customers->get_array()));
    return true;
}

QString SalesPerCustomerScreen::resultSummary() const
{
    return QStringLiteral("%1 customers").arg(m_customers->size());
}

QList<VBasketCardList*> SalesPerCustomerScreen::cardLists() const
{
    return body() ? body()->findChildren<VBasketCardList*>() : QList<VBasketCardList*>();
}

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
        const json::value* total = rv::member(customer, "account_sale_total");
        auto* account = new QLabel(QStringLiteral("Account Sales Total: ")
                + (total && !total->is_null() ? rv::plain(total) : QStringLiteral("0.00")),
            sections);
        account->setFont(VKit::font(14, 500));
        layout->addWidget(account);
        layout->addWidget(new VBasketCardList(m_customers, rv::array(customer, "baskets"), {false, rowHeight}, sections));
    }
    QPointer<SalesPerCustomerScreen> self(this);
    watchScrollForMore([self] {
        if (self)
            self->showMore();
    });
    return sections;
}
