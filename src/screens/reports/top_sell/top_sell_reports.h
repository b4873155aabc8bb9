#pragma once

#include "screens/reports/report_screen_base.h"

#include <boost/json/array.hpp>

class VReportTable;

// Top Products: the products sold in the range, category by category, ranked by the order the
// user picks (sent to the backend, which ranks them); each table shows its products by rank.
class TopProductsScreen : public ReportScreenBase
{
    Q_OBJECT

public:
    TopProductsScreen(QString dateStart, QString dateEnd, QWidget* parent = nullptr);

    static const QStringList& sortOrders();
    QString sortOrder() const { return m_sortOrder; }
    void pickSortOrder(const std::optional<QString>& order);
    QList<VReportTable*> tables() const;

protected:
    QList<QWidget*> buildFilters(bool narrow) override;
    ReportInputs inputs(const QString& currentSiteGuid) const override;
    bool takeReply(boost::json::object reply) override;
    QWidget* buildTables(QWidget* parent) override;
    QString resultSummary() const override;

private:
    QString m_sortOrder = QStringLiteral("Total Quantity");
    std::shared_ptr<const boost::json::array> m_categories;
};

// Top Customers: the customers of the range ranked by what the user picks, with their number of
// sales, total and average value.
class TopCustomersScreen : public ReportScreenBase
{
    Q_OBJECT

public:
    TopCustomersScreen(QString dateStart, QString dateEnd, QWidget* parent = nullptr);

    static const QStringList& sortOrders();
    QString sortOrder() const { return m_sortOrder; }
    void pickSortOrder(const std::optional<QString>& order);
    VReportTable* table() const;

protected:
    QList<QWidget*> buildFilters(bool narrow) override;
    ReportInputs inputs(const QString& currentSiteGuid) const override;
    bool takeReply(boost::json::object reply) override;
    QWidget* buildTables(QWidget* parent) override;
    QString resultSummary() const override;

private:
    QString m_sortOrder = QStringLiteral("Total Spent");
    std::shared_ptr<const boost::json::array> m_customers;
};
