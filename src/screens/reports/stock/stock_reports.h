#pragma once

#include "screens/reports/report_screen_base.h"

#include <boost/json/array.hpp>

class VReportTable;

// In Stock: the stock of one store valued at cost and at selling price, category by category
// with each category's totals, then the grand totals. Filters: category, product and whether
// products with nothing on hand are left out.
class InStockScreen : public ReportScreenBase
{
    Q_OBJECT

public:
    InStockScreen(QString dateStart, QString dateEnd, QWidget* parent = nullptr);

    std::optional<QString> categoryFilter() const { return m_category; }
    std::optional<QString> productFilter() const { return m_product; }
    QString zeroQuantity() const { return m_zeroQuantity; }
    void pickCategory(const std::optional<QString>& guid);
    void pickProduct(const std::optional<QString>& guid);
    void pickZeroQuantity(const QString& choice);
    QList<VReportTable*> categoryTables() const;
    VReportTable* grandTotalTable() const;
    QStringList headings() const;

protected:
    QList<QWidget*> buildFilters(bool narrow) override;
    ReportInputs inputs(const QString& currentSiteGuid) const override;
    bool takeReply(boost::json::object reply) override;
    bool takeInStockRows(std::shared_ptr<const InStockRows> rows) override;
    QWidget* buildTables(QWidget* parent) override;
    QString resultSummary() const override;

private:
    QWidget* buildRowTables(QWidget* parent);

    std::optional<QString> m_category;
    std::optional<QString> m_product;
    QString m_zeroQuantity = QStringLiteral("true");
    std::shared_ptr<const boost::json::array> m_categories;
    std::shared_ptr<const boost::json::object> m_totals;
    // The last reply read as rows; while it is set, the tree above is empty.
    std::shared_ptr<const InStockRows> m_rows;
};

// Low Stock: the products the backend finds low in one store, as it lists them. An empty list
// shows the table's heading alone.
class LowStockScreen : public ReportScreenBase
{
    Q_OBJECT

public:
    LowStockScreen(QString dateStart, QString dateEnd, QWidget* parent = nullptr);

    VReportTable* table() const;

protected:
    bool takeReply(boost::json::object reply) override;
    QWidget* buildTables(QWidget* parent) override;
    QString resultSummary() const override;

private:
    std::shared_ptr<const boost::json::array> m_rows;
};
