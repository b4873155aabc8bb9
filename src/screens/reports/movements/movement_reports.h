#pragma once

#include "screens/reports/report_screen_base.h"

#include <boost/json/array.hpp>

class VReportTable;

// Movement Summary: for each kind of stock movement, its value per store excluding VAT, the VAT
// and including VAT, with the backend's totals. All stores, or one with the site filter.
class MovementSummaryScreen : public ReportScreenBase
{
    Q_OBJECT

public:
    MovementSummaryScreen(QString dateStart, QString dateEnd, QWidget* parent = nullptr);

    QList<VReportTable*> tables() const;

protected:
    bool takeReply(boost::json::object reply) override;
    QWidget* buildTables(QWidget* parent) override;
    QString resultSummary() const override;

private:
    std::shared_ptr<const boost::json::array> m_movements;
};

// Supplier Summary: the supplier documents store by store and kind by kind, each with its date,
// supplier, reference, line count and values, and the backend's totals per kind.
class SupplierSummaryScreen : public ReportScreenBase
{
    Q_OBJECT

public:
    SupplierSummaryScreen(QString dateStart, QString dateEnd, QWidget* parent = nullptr);

    QList<VReportTable*> tables() const;

protected:
    bool takeReply(boost::json::object reply) override;
    QWidget* buildTables(QWidget* parent) override;
    QString resultSummary() const override;

private:
    std::shared_ptr<const boost::json::array> m_movements;
};

// Item Audit: product by product, every stock movement of the range between the opening and the
// closing balance, grouped by category. Filters: movement type, category and product.
class ItemAuditScreen : public ReportScreenBase
{
    Q_OBJECT

public:
    ItemAuditScreen(QString dateStart, QString dateEnd, QWidget* parent = nullptr);

    // The movement-type filter's entries, each sent as it reads ("All Movements" sends none).
    static const QStringList& movementTypes();

    QString movementType() const { return m_movementType; }
    std::optional<QString> categoryFilter() const { return m_category; }
    std::optional<QString> productFilter() const { return m_product; }
    void pickMovementType(const std::optional<QString>& type);
    void pickCategory(const std::optional<QString>& guid);
    void pickProduct(const std::optional<QString>& guid);
    QList<VReportTable*> tables() const;

protected:
    QList<QWidget*> buildFilters(bool narrow) override;
    ReportInputs inputs(const QString& currentSiteGuid) const override;
    bool takeReply(boost::json::object reply) override;
    QWidget* buildTables(QWidget* parent) override;
    QString resultSummary() const override;

private:
    QString m_movementType = QStringLiteral("All Movements");
    std::optional<QString> m_category;
    std::optional<QString> m_product;
    std::shared_ptr<const boost::json::array> m_categories;
};
