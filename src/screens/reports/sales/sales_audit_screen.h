#pragma once

#include "screens/reports/report_screen_base.h"

#include <boost/json/array.hpp>

class VBasketCardList;

// Sales Audit: every sale of the period store by store, each store's totals above and below its
// sales, the sales highest document number first. Cards are built a page at a time as the page
// scrolls, so a period of thousands of sales shows its first screen at once.
class SalesAuditScreen : public ReportScreenBase
{
    Q_OBJECT

public:
    SalesAuditScreen(QString dateStart, QString dateEnd, QWidget* parent = nullptr);

    QList<VBasketCardList*> cardLists() const;
    // Builds the next page of cards of the first store that has more.
    bool showMore();

protected:
    bool takeReply(boost::json::object reply) override;
    QWidget* buildTables(QWidget* parent) override;
    QString resultSummary() const override;

private:
    std::shared_ptr<const boost::json::array> m_sites;
};
