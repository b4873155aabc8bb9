/*
 * Makes the parts that report screens share: pickers filled from the local store, choice buttons,
 * headings, boxed tables and a body built in timed turns. Each picker gets a loader that reads its
 * box when it runs, and passes picks to the caller's callback. ReportSectionList runs its queued
 * steps in order through start(), runTurn() and finish(), which share m_next, the index of the
 * next step.
 */
#include "screens/reports/report_filters.h"

#include "components/v_button_primary.h"
#include "components/v_dropdown_catalogue.h"
#include "components/v_dropdown_communities.h"
#include "components/v_dropdown_product_select.h"
#include "components/v_palette.h"
#include "models/community.h"
#include "models/product.h"
#include "models/v_category.h"
#include "screens/reports/report_records.h"
#include "screens/reports/report_screen_constants.h"
#include "screens/reports/report_table.h"

#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

std::optional<QString> reportFilterValue(const std::optional<QString>& picked)
{
    if (!picked || picked->isEmpty() || *picked == QLatin1String("null"))
        return std::nullopt;
    return picked;
}

VDropdownCategories* reportCategoryPicker(ReportPick onPick)
{
    VCatalogueLoader<VCategory> categories = []() -> QCoro::Task<std::vector<std::shared_ptr<VCategory>>> {
        std::vector<std::shared_ptr<VCategory>> out {
            std::make_shared<VCategory>(VCategoryFields {.name = QStringLiteral("All Categories")})};
        // The loop walks a fresh vector of shared pointers, so moving entries out of it leaves the
        // box's records as they are. A record without a live value fails the test and is left out.
        for (auto& category : reportRecordsOf<VCategory>(QStringLiteral("categoryBox"))) {
            if (category->live.value_or(QString()) == QLatin1String("1"))
                out.push_back(std::move(category));
        }
        co_return out;
    };
    auto* picker = new VDropdownCategories(
        QStringLiteral("All Categories"), categories, std::move(onPick), [](const QString&) {}, false);
    picker->setObjectName(QStringLiteral("categoryPicker"));
    return picker;
}

VDropdownProductSelect* reportProductPicker(ReportPick onPick)
{
    VProductSelectLoader products = []() -> QCoro::Task<std::vector<std::shared_ptr<Product>>> {
        std::vector<std::shared_ptr<Product>> out {
            std::make_shared<Product>(ProductFields {.name = QStringLiteral("All Products")})};
        for (auto& product : reportRecordsOf<Product>(QStringLiteral("productBox"))) {
            if (product->live.value_or(QString()) == QLatin1String("1"))
                out.push_back(std::move(product));
        }
        co_return out;
    };
    auto* picker = new VDropdownProductSelect(products, std::move(onPick));
    picker->setObjectName(QStringLiteral("productPicker"));
    return picker;
}

VDropdownCommunities* reportCustomerPicker(
    const QString& hint, const QStringList& types, bool withAllCustomers, ReportPick onPick)
{
    // The parameters are captured by value because the loader may run after this function has
    // returned.
    VCommunityLoader loader = [types, withAllCustomers]() -> QCoro::Task<std::vector<std::shared_ptr<Community>>> {
        std::vector<std::shared_ptr<Community>> out;
        for (auto& community : reportRecordsOf<Community>(QStringLiteral("communityBox"))) {
            if (types.contains(community->type.value_or(QString()))
                && community->live.value_or(QString()) == QLatin1String("1"))
                out.push_back(std::move(community));
        }
        // Names compare by UTF-16 code unit, so capitals come before small letters: Bea, Zed,
        // adam. Equal names keep their box order.
        std::stable_sort(out.begin(), out.end(),
            [](const auto& a, const auto& b) { return a->name.value_or(QString()) < b->name.value_or(QString()); });
        // "All Customers" names no customer and stays first.
        if (withAllCustomers)
            out.insert(
                out.begin(), std::make_shared<Community>(CommunityFields {.name = QStringLiteral("All Customers")}));
        co_return out;
    };
    auto* picker = new VDropdownCommunities(hint, loader, std::move(onPick), true);
    picker->setObjectName(QStringLiteral("customerPicker"));
    return picker;
}

// The row has no parent, so the caller has to place it in a layout. Colours are set once from
// current: nothing here recolours after a click, so a new choice shows when the row is built
// again.
QWidget* reportChoiceButtons(
    const QStringList& labels, const QString& current, std::function<void(const QString&)> onPick)
{
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(5);
    const VColorRoles& roles = VPalette::roles();
    for (const QString& label : labels) {
        const bool selected = label == current;
        auto* button
            = new VPrimaryButton([onPick, label] { onPick(label); }, selected ? VKit::grey() : roles.tertiaryContainer,
                selected ? QColor(Qt::white) : VKit::withAlpha(roles.onPrimary, 0.5), label, {}, row);
        button->setObjectName(QStringLiteral("choice_%1").arg(label));
        layout->addWidget(button);
    }
    return row;
}

QLabel* reportHeading(const QString& text, QWidget* parent, int size)
{
    auto* label = new QLabel(text, parent);
    label->setFont(VKit::font(size, 700));
    label->setWordWrap(true);
    return label;
}

QWidget* reportBoxedTable(ReportTableModel* model, int rowHeight, const QString& name, QWidget* parent, int rowCap)
{
    auto* box = new VReportBox(false, parent);
    // Box and table get different names, such as itemAuditTableBox and itemAuditTable, so a search
    // by exact name finds only the table.
    box->setObjectName(name + QStringLiteral("Box"));
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(1, 1, 1, 1);
    auto* table = new VReportTable(model, rowHeight, box, rowCap);
    table->setObjectName(name);
    layout->addWidget(table);
    return box;
}

VReportTable* reportTableIn(QWidget* widget)
{
    if (auto* table = qobject_cast<VReportTable*>(widget))
        return table;
    return widget ? widget->findChild<VReportTable*>() : nullptr;
}

ReportSectionList::ReportSectionList(QWidget* parent)
    : QWidget(parent)
    , m_layout(new QVBoxLayout(this))
{
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(12);
}

// The first stepsAtOnce steps run whatever they cost; more follow within turnBudgetMs, which is
// checked between steps and cannot cut one short. With steps of 3 ms the clock reads 3, 6, then 9,
// so three run here. A step must not call add(), as growing m_steps may move the function being
// run.
void ReportSectionList::start()
{
    QElapsedTimer timer;
    timer.start();
    while (m_next < m_steps.size() && (m_next < std::size_t(stepsAtOnce) || timer.elapsed() < turnBudgetMs))
        m_steps[m_next++]();
    // With this as the timer's context, a list destroyed in between gets no further turn.
    if (!isComplete())
        QTimer::singleShot(0, this, &ReportSectionList::runTurn);
}

void ReportSectionList::runTurn()
{
    QElapsedTimer timer;
    timer.start();
    // A step runs before the clock is read, so a turn makes progress even when one step alone
    // exceeds the budget.
    do {
        m_steps[m_next++]();
    } while (m_next < m_steps.size() && timer.elapsed() < turnBudgetMs);
    if (!isComplete())
        QTimer::singleShot(0, this, &ReportSectionList::runTurn);
}

// Takes up at m_next, so steps already run are not repeated.
void ReportSectionList::finish()
{
    while (m_next < m_steps.size())
        m_steps[m_next++]();
}
