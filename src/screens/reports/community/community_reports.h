#pragma once

#include "screens/reports/report_screen_base.h"

#include <boost/json/array.hpp>

class VReportTable;

// Customer Balances: each customer's contact details and account balance, as the backend lists them.
class CustomerBalancesScreen : public ReportScreenBase
{
    Q_OBJECT

public:
    CustomerBalancesScreen(QString dateStart, QString dateEnd, QWidget* parent = nullptr);

    VReportTable* table() const;

protected:
    bool takeReply(boost::json::object reply) override;
    QWidget* buildTables(QWidget* parent) override;
    QString resultSummary() const override;

private:
    std::shared_ptr<const boost::json::array> m_customers;
};

// Customer Statement: one account customer's opening balance, the transactions of the range and
// the closing balance. It opens on the first account customer of the store, asked for by the
// signed-in user as cashier.
class CustomerStatementScreen : public ReportScreenBase
{
    Q_OBJECT

public:
    CustomerStatementScreen(QString dateStart, QString dateEnd, QWidget* parent = nullptr);

    QString customerGuid() const { return m_customerGuid; }
    QString customerName() const { return m_customerName; }
    QString heading() const { return m_heading; }
    void pickCustomer(const std::optional<QString>& guid);
    VReportTable* table() const;

protected:
    QList<QWidget*> buildFilters(bool narrow) override;
    ReportInputs inputs(const QString& currentSiteGuid) const override;
    bool takeReply(boost::json::object reply) override;
    QWidget* buildTables(QWidget* parent) override;
    QString resultSummary() const override;

private:
    QString m_customerGuid;
    QString m_customerName;
    QString m_heading;
    double m_opening = 0;
    double m_closing = 0;
    std::shared_ptr<const boost::json::array> m_transactions;
};

// The reports of one customer's or every customer's sales: the customer filter with its "All
// Customers" entry, the request's customer keys and debug line, and each customer's sales
// ordered by document number, the highest first.
class CustomerSalesReportScreen : public ReportScreenBase
{
    Q_OBJECT

public:
    CustomerSalesReportScreen(ReportKind kind, QString dateStart, QString dateEnd, QWidget* parent = nullptr);

    std::optional<QString> customerFilter() const { return m_customer; }
    void pickCustomer(const std::optional<QString>& guid);

protected:
    QList<QWidget*> buildFilters(bool narrow) override;
    ReportInputs inputs(const QString& currentSiteGuid) const override;
    bool takeReply(boost::json::object reply) override;
    QString resultSummary() const override;

    std::shared_ptr<const boost::json::array> m_customers;

private:
    std::optional<QString> m_customer;
};

// Purchase Summary: customer by customer, each sale of the range with its amounts and tenders,
// and the customer's totals.
class CustomerPurchaseSummaryScreen : public CustomerSalesReportScreen
{
    Q_OBJECT

public:
    CustomerPurchaseSummaryScreen(QString dateStart, QString dateEnd, QWidget* parent = nullptr);

    QList<VReportTable*> tables() const;

protected:
    QWidget* buildTables(QWidget* parent) override;
};

// Purchase Detailed: customer by customer, every sale as a block with its lines, discount, VAT,
// total and tenders, then the customer's grand total.
class CustomerPurchaseDetailedScreen : public CustomerSalesReportScreen
{
    Q_OBJECT

public:
    CustomerPurchaseDetailedScreen(QString dateStart, QString dateEnd, QWidget* parent = nullptr);

    QList<VReportTable*> lineTables() const;
    QList<VReportTable*> totalTables() const;

protected:
    QWidget* buildTables(QWidget* parent) override;
};
