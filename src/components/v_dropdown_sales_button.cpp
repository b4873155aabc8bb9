/*
 * Fills a button dropdown from a basket loader and passes on the guid of the chosen entry. The
 * constructor puts the load coroutine and the choice callback into the dropdown's settings; an
 * event filter on the button's face then resets the items just before a press opens the card. Each
 * entry carries its own basket copy, from which its row is drawn.
 */
#include "components/v_dropdown_sales_button.h"

#include "components/searchable_dropdown/button_dropdown.h"
#include "components/searchable_dropdown/searchable_dropdown_controller.h"
#include "components/v_icons.h"
#include "components/v_palette.h"
#include "flows/till/sales_history.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace {

QWidget* storedSaleRow(const Basket& basket, QWidget* parent)
{
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    auto* cart = new QLabel(row);
    cart->setPixmap(VIcons::pixmap(VIcon::cart, VKit::grey(), 20));
    cart->setFixedSize(20, 20);
    cart->setScaledContents(true);
    layout->addWidget(cart, 0, Qt::AlignTop);
    auto* lines = new QVBoxLayout;
    lines->setSpacing(2);
    auto* label = new QLabel(storedSaleLabel(basket), row);
    label->setFont(VKit::font(14, 700));
    label->setWordWrap(true);
    lines->addWidget(label);
    for (const QString& text : {storedSaleDateLine(basket), storedSaleTotalsLine(basket)}) {
        auto* line = new QLabel(text, row);
        line->setFont(VKit::font(12, 400));
        lines->addWidget(line);
    }
    layout->addLayout(lines, 1);
    return row;
}

} // namespace

VDropdownSalesButton::VDropdownSalesButton(
    VBasketLoader loader, std::function<void(const QString& guid)> onChanged, QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("retrieveSale"));
    SearchableDropdownSettings settings;
    settings.hint = QStringLiteral("Retrieve Sale");
    settings.futureRequest = [loader]() -> QCoro::Task<SearchableDropdownItems> {
        std::vector<std::shared_ptr<Basket>> baskets;
        // Kept out of a conditional expression: the compiler mishandles co_await there.
        if (loader)
            baskets = co_await loader();
        SearchableDropdownItems items;
        for (const auto& basket : baskets) {
            // The row builder may run after this coroutine has ended, so it holds the basket by
            // value, and later changes to the shared basket do not reach rows already listed.
            const Basket copy = *basket;
            items.append({storedSaleLabel(copy), copy.guid.value_or(QString()),
                [copy](QWidget* parent) { return storedSaleRow(copy, parent); }});
        }
        co_return items;
    };
    settings.onChanged = [onChanged = std::move(onChanged)](const std::optional<QString>& guid) {
        // A basket without a guid was listed with an empty value above; like a cleared choice, it
        // is not reported.
        if (guid && !guid->isEmpty() && onChanged)
            onChanged(*guid);
    };
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_dropdown = new ButtonDropdown(settings, this);
    layout->addWidget(m_dropdown);
    m_dropdown->face()->installEventFilter(this);
}

// An event filter sees the press before the face does, so the items are reset before the card
// opens; the base class then lets the press through. With a card already open, the list is left
// alone.
bool VDropdownSalesButton::eventFilter(QObject* watched, QEvent* event)
{
    // Every opening asks the owner again: a sale parked or taken back meanwhile shows as it is.
    if (watched == m_dropdown->face() && event->type() == QEvent::MouseButtonPress && !m_dropdown->openCard())
        m_dropdown->dropdownController()->setItems(std::nullopt);
    return QWidget::eventFilter(watched, event);
}
