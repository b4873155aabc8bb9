/*
 * Supplies the shared catalogue list with promotions. promotionsKind() bundles texts, permission
 * names and callbacks into one CatalogueListKind, which the constructor passes to
 * CatalogueListScreen. Records come from PromotionBloc, travel as Record pointers and are cast
 * back to Promotion where they are sorted, drawn or opened. Tapping a row and creating a promotion
 * both end in the caller's onOpen, but creation first waits for the bloc in a detached coroutine.
 */
#include "screens/promotions/promotions_manage_screen.h"

#include "backend/detached_task.h"
#include "blocs/permission_checks.h"
#include "blocs/promotion_bloc.h"
#include "blocs/service_registry.h"
#include "components/catalogue_form_widgets.h"
#include "components/customer_style.h"
#include "components/v_screen_context.h"
#include "components/v_status_pill.h"
#include "models/promotion.h"
#include "rules/shown_texts.h"
#include "screens/inventory/catalogue_screen_constants.h"
#include "sync/retrieval_utility.h"

#include <QHBoxLayout>
#include <QPointer>
#include <QVBoxLayout>
#include <algorithm>

namespace {

namespace CF = CatalogueForm;

// Returns the bare name cell unless the bloc still keeps the promotion as unsent; then the cell
// shares a row with a pill. A missing name is drawn as empty text.
QWidget* nameWithMark(const Promotion& promotion, QWidget* parent)
{
    if (!PromotionBloc::isKeptUnsent(promotion))
        return CF::nameCell(promotion.name.value_or(QString()), false, parent, 2);
    auto* holder = new QWidget(parent);
    auto* row = new QHBoxLayout(holder);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    row->addWidget(CF::nameCell(promotion.name.value_or(QString()), false, holder, 2), 1);
    // A Save the backend refused: kept here until a Save gets through.
    auto* pill = new VStatusPill(QStringLiteral("Not sent"), VStatusPill::orange(), holder);
    pill->setObjectName(QStringLiteral("notSentPill"));
    row->addWidget(pill);
    return holder;
}

CatalogueListKind promotionsKind()
{
    CatalogueListKind kind;
    kind.title = QStringLiteral("Promotions");
    kind.loadingText = QStringLiteral("Loading New Promotions...");
    kind.emptyTitle = QStringLiteral("No Promotions Yet");
    kind.emptyText = QStringLiteral("Create your first Promotion, or reload the Till to get the latest data.");
    kind.emptyIcon = VIcon::ticket;
    kind.createLabel = QStringLiteral("Create Promotion");
    kind.createPermission = QStringLiteral("Allow Add Promotions");
    kind.refillsAfterDownload = true;
    // An empty query lets all promotions through. The result must hold nothing but Promotion
    // objects, because the sort, the cells and the open callback cast without a check.
    kind.records = [](const QString& query) {
        std::vector<std::shared_ptr<Record>> out;
        for (const auto& promotion : service<PromotionBloc>().promotions()) {
            if (query.isEmpty() || CF::nameMatches(promotion->name, query))
                out.push_back(promotion);
        }
        // The stable sort leaves promotions with equal names in the order the bloc gave them, so
        // they don't swap places between refills.
        std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) {
            return CF::nameLess(
                std::static_pointer_cast<Promotion>(a)->name, std::static_pointer_cast<Promotion>(b)->name);
        });
        return out;
    };
    // The width limit here must stay the same as in the cell callback: below it there is one
    // column, and that column's cell stacks all four values.
    kind.columns = [](int width) {
        if (width < CatalogueScreens::promotionTableNarrowBelow)
            return QList<VTable::Column> {{QStringLiteral("Promotion Name"), 1}};
        return QList<VTable::Column> {{QStringLiteral("Promotion Name"), 3}, {QStringLiteral("Discount"), 1},
            {QStringLiteral("Start Date"), 2}, {QStringLiteral("End Date"), 2}};
    };
    kind.cell = [](const std::shared_ptr<Record>& record, int column, int width, QWidget* parent) -> QWidget* {
        const auto promotion = std::static_pointer_cast<Promotion>(record);
        // An unset date is spelled out, as an invalid QDateTime has nothing to format.
        const QString start = promotion->startDate.isValid() ? PromotionsManageScreen::listDate(promotion->startDate)
                                                             : QStringLiteral("No Start Date");
        const QString end = promotion->endDate.isValid() ? PromotionsManageScreen::listDate(promotion->endDate)
                                                         : QStringLiteral("No End Date");
        const QString discount = PromotionsManageScreen::discountText(*promotion);
        if (width < CatalogueScreens::promotionTableNarrowBelow) {
            auto* holder = new QWidget(parent);
            auto* layout = new QVBoxLayout(holder);
            layout->setContentsMargins(0, 4, 0, 4);
            layout->setSpacing(2);
            layout->addWidget(nameWithMark(*promotion, holder));
            layout->addWidget(CF::textCell(QStringLiteral("Discount: ") + discount, holder, 0.7));
            layout->addWidget(CF::textCell(QStringLiteral("Start Date: ") + start, holder, 0.7));
            layout->addWidget(CF::textCell(QStringLiteral("End Date: ") + end, holder, 0.7));
            return holder;
        }
        switch (column) {
        case 0:
            return nameWithMark(*promotion, parent);
        case 1:
            return CF::textCell(discount, parent);
        case 2:
            return CF::textCell(start, parent);
        // Column 3, the end date, is the last one the wide layout has.
        default:
            return CF::textCell(end, parent);
        }
    };
    kind.mayOpen = [] { return checkPermission(nullptr, QStringLiteral("Allow Edit or Delete Promotions")); };
    // Captures nothing, since a coroutine lambda's captures live in the lambda object and not in
    // the coroutine frame. The local context does live in the frame and so lasts until the fetch
    // has ended.
    kind.download = [](QWidget* screen) -> QCoro::Task<void> {
        auto context = VScreenContext::of(screen);
        RetrievalUtility retrieval;
        co_await retrieval.fetchUpsert(QStringLiteral("fetchUpsertPromotions"), *context);
    };
    return kind;
}

} // namespace

QString PromotionsManageScreen::listDate(const QDateTime& at)
{
    return dateAtText(at);
}

QString PromotionsManageScreen::discountText(const Promotion& promotion)
{
    // The parentheses make the percent sign follow either branch; without them it would join only
    // the fallback. No discount gives "0.00%".
    return (promotion.discountValue ? decimalText(*promotion.discountValue) : QStringLiteral("0.00"))
        + QLatin1Char('%');
}

// The create callback captures this while the base is still being built, so it may run only after
// construction. An empty onOpen makes a tap do nothing.
PromotionsManageScreen::PromotionsManageScreen(OnOpen onOpen, std::function<void()> onSideMenu, QWidget* parent)
    : CatalogueListScreen(
        promotionsKind(),
        [onOpen](std::shared_ptr<Record> record) {
            if (onOpen)
                onOpen(std::static_pointer_cast<Promotion>(record));
        },
        [this, onOpen] { runDetached(createPromotion(onOpen), QStringLiteral("Create promotion")); },
        std::move(onSideMenu), parent)
{
    setObjectName(QStringLiteral("promotionsManageScreen"));
}

QCoro::Task<void> PromotionsManageScreen::createPromotion(OnOpen onOpen)
{
    // The screen can be closed while the promotion is being made. The guarded pointer then reads
    // null and no editor opens, though the new promotion remains.
    QPointer<PromotionsManageScreen> self(this);
    std::shared_ptr<Promotion> promotion;
    try {
        promotion = co_await service<PromotionBloc>().createAndRetrievePromotion();
    } catch (...) {
        // Logged by the service; the list stays.
        co_return;
    }
    if (self && onOpen)
        onOpen(promotion);
}
