/*
 * Shows the sales audit store by store, with totals around a list of basket cards that grows as
 * the page scrolls. takeReply() sorts and stores the reply's sites in m_sites, which
 * resultSummary() counts and buildTables() turns into widgets. Scrolling then calls showMore(),
 * which adds cards to the lists already built.
 */
#include "screens/reports/sales/sales_audit_screen.h"

#include "components/v_palette.h"
#include "flows/reports/report_values.h"
#include "screens/reports/report_screen_constants.h"
#include "screens/reports/report_table.h"
#include "screens/reports/sales/v_basket_card.h"
#include "screens/reports/v_report_panels.h"

#include <QLabel>
#include <QVBoxLayout>

namespace json = boost::json;
namespace rv = report_values;
namespace RS = ReportScreens;

namespace {

QLabel* auditHeading(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setFont(VKit::font(18, 700));
    return label;
}

} // namespace

// m_sites starts as an empty array, not a null pointer, because the other methods dereference it
// without a check.
SalesAuditScreen::SalesAuditScreen(QString dateStart, QString dateEnd, QWidget* parent)
    : ReportScreenBase(ReportKind::saleAudit, std::move(dateStart), std::move(dateEnd), parent)
    , m_sites(std::make_shared<json::array>())
{
    setObjectName(QStringLiteral("salesAuditScreen"));
    startOnCurrentStore();
}

// Returns false for a reply without a sites array and leaves the earlier m_sites in place.
bool SalesAuditScreen::takeReply(json::object reply)
{
    json::value* sites = reply.if_contains("sites");
    if (!sites || !sites->is_array())
        return false;
    // Sorting happens here because the array is const once stored. Entries that are not objects
    // are skipped but stay in the array, so the readers below check for them again.
    for (json::value& site : sites->get_array()) {
        if (!site.is_object())
            continue;
        if (json::value* baskets = site.get_object().if_contains("baskets"); baskets && baskets->is_array())
            rv::sortBasketsByNumber(baskets->get_array());
    }
    // Puts the reply in a new array instead of changing the old one, so whatever still shares the
    // earlier pointer keeps its data.
    m_sites = std::make_shared<json::array>(std::move(sites->get_array()));
    return true;
}

// Counts from the data, not from the cards built so far. Two stores, one with baskets of 3 and 1
// lines and one without baskets, give "2 stores, 2 sales, 4 lines".
QString SalesAuditScreen::resultSummary() const
{
    qsizetype baskets = 0;
    qsizetype lines = 0;
    for (const json::value& site : *m_sites) {
        const json::array* list = site.is_object() ? rv::array(site.get_object(), "baskets") : nullptr;
        if (!list)
            continue;
        baskets += qsizetype(list->size());
        for (const json::value& basket : *list) {
            if (const json::array* rows = basket.is_object() ? rv::array(basket.get_object(), "basket_lines") : nullptr)
                lines += qsizetype(rows->size());
        }
    }
    return QStringLiteral("%1 stores, %2 sales, %3 lines").arg(m_sites->size()).arg(baskets).arg(lines);
}

QList<VBasketCardList*> SalesAuditScreen::cardLists() const
{
    return body() ? body()->findChildren<VBasketCardList*>() : QList<VBasketCardList*>();
}

// Adds at most one page per call, and moves to a later list only when those before it are
// complete. False means that no list has more to build.
bool SalesAuditScreen::showMore()
{
    for (VBasketCardList* list : cardLists()) {
        if (!list->isComplete()) {
            list->addPage();
            return true;
        }
    }
    return false;
}

QWidget* SalesAuditScreen::buildTables(QWidget* parent)
{
    if (m_sites->empty())
        return nullptr;
    const int rowHeight = reportRowHeight(windowWidth());
    const int rowCap = reportRowCap(windowWidth());
    auto* sections = new QWidget(parent);
    auto* layout = new QVBoxLayout(sections);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    // Static because its address is passed to the totals tables, which must not be left pointing
    // at a local that ended with this call.
    static const json::object none;
    for (std::size_t i = 0; i < m_sites->size(); ++i) {
        // Binds to the object inside m_sites without copying it. The pointers taken from it point
        // into that array, which is why m_sites is handed over beside them.
        const json::object& site = (*m_sites)[i].is_object() ? (*m_sites)[i].get_object() : none;
        if (i > 0)
            layout->addWidget(reportDivider(sections));
        const QString name = rv::text(site, "site_name", QStringLiteral("Unknown Site"));
        const json::object* totals = rv::object(site, "site_totals");
        layout->addWidget(auditHeading(QStringLiteral("Site Totals"), sections));
        layout->addWidget(
            makeSalesAuditTotalsTable(m_sites, name, totals ? totals : &none, rowHeight, sections, rowCap));
        layout->addWidget(reportDivider(sections));
        layout->addWidget(auditHeading(name, sections));
        // The last value is the window height below auditCardsTop, held to at least 1 for a window
        // shorter than that offset.
        layout->addWidget(new VBasketCardList(m_sites, rv::array(site, "baskets"),
            {true, rowHeight, rowCap, std::max(1, window()->height() - RS::auditCardsTop)}, sections));
        layout->addWidget(reportDivider(sections));
        layout->addWidget(auditHeading(QStringLiteral("Site Totals"), sections));
        layout->addWidget(
            makeSalesAuditTotalsTable(m_sites, name, totals ? totals : &none, rowHeight, sections, rowCap));
    }
    // The scroll callback may outlive this screen, so it checks a guarded pointer first.
    QPointer<SalesAuditScreen> self(this);
    watchScrollForMore([self] {
        if (self)
            self->showMore();
    });
    return sections;
}
