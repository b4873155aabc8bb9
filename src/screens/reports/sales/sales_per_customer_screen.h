#pragma once

#include "screens/reports/report_screen_base.h"

#include <boost/json/array.hpp>

class VBasketCardList;

// Sales Per Customer: customer by customer, the account sales total and each sale as the audit's
// basket card without its note and customer. One store (no site filter), and a customer filter.
class SalesPerCustomerScreen : public ReportScreenBase
{
    Q_OBJECT

public:
    SalesPerCustomerScreen(QString dateStart, QString dateEnd, QWidget* parent = nullptr);

    std::optional<QString> customerFilter() const { return m_customer; }
    void pickCustomer(const std::optional<QString>& guid);
    QList<VBasketCardList*> cardLists() const;
    bool showMore();

protected:
    QList<QWidget*> buildFilters(bool narrow) override;
    ReportInputs inputs(const QString& currentSiteGuid) const override;
    bool takeReply(boost::json::object reply) override;
    QWidget* buildTables(QWidget* parent) override;
    QString resultSummary() const override;

private:
    std::optional<QString> m_customer;
    std::shared_ptr<const boost::json::array> m_customers;
};
