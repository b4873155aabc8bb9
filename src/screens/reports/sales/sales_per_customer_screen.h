#pragma once

#include "screens/reports/community/community_reports.h"

#include <boost/json/array.hpp>

class VBasketCardList;

// Sales Per Customer: customer by customer, the account sales total and each sale as the audit's
// basket card without its note and customer. One store (no site filter), and a customer filter.
class SalesPerCustomerScreen : public CustomerSalesReportScreen
{
    Q_OBJECT

public:
    SalesPerCustomerScreen(QString dateStart, QString dateEnd, QWidget* parent = nullptr);

    QList<VBasketCardList*> cardLists() const;
    bool showMore();

protected:
    QWidget* buildTables(QWidget* parent) override;
};
