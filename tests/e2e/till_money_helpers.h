#pragma once

// What the money tests of the whole application read back: a basket's tenders in the store and at
// the stand-in, and the refund of a sale opened on the till as the sale detail opens it.

#include "e2e_fixture.h"

#include "components/searchable_dropdown/searchable_dropdown.h"
#include "components/searchable_dropdown/searchable_dropdown_card.h"
#include "components/v_textfield_value_discount.h"
#include "flows/till/basket_panel_model.h"
#include "flows/till/product_selection.h"
#include "rules/payment_money.h"
#include "screens/till/basket_product.h"
#include "screens/till/till_dialog.h"
#include "screens/till/v_till_basket.h"
#include "support/person.h"

namespace e2e {

inline constexpr const char* kWaterBarcode = "6001234000028";

// A scan of a code the basket may already hold: the same product goes on the line it has, so the
// scan is done once the basket holds one more item, whichever line took it, and the line's
// promotion has been asked for (the total shown includes it then).
inline bool scanOneItem(SaleWorld& world, const QString& code)
{
    const auto items = [&] {
        double qty = 0;
        for (const auto& line : world.lines())
            qty += line->qty.value_or(0);
        return qty;
    };
    const double before = items();
    world.till()->setFocus();
    QTest::keyClicks(world.till(), code);
    QTest::keyClick(world.till(), Qt::Key_Return);
    return waitUntil(
        [&] { return items() == before + 1 && !promotionLookupsOut(world.basket()->guid.value_or(QString())); }, 10000);
}

inline std::vector<std::shared_ptr<Tender>> tendersOf(const QString& basketGuid)
{
    std::vector<std::shared_ptr<Tender>> out;
    for (const auto& tender : localStore().box(QStringLiteral("tenderBox"))->valuesAs<Tender>()) {
        if (tender->basketGuid == basketGuid)
            out.push_back(tender);
    }
    return out;
}

// "Cash 50.00, PAX 25.00".
inline QString tenderList(const QString& basketGuid)
{
    QStringList parts;
    for (const auto& tender : tendersOf(basketGuid))
        parts << tender->title.value_or(QString()) + QLatin1Char(' ') + money::text(money::cents(tender->amount));
    return parts.join(QStringLiteral(", "));
}

inline qint64 tenderSum(const QString& basketGuid)
{
    qint64 sum = 0;
    for (const auto& tender : tendersOf(basketGuid))
        sum += money::cents(tender->amount);
    return sum;
}

// The stand-in's copy of a basket.
inline std::optional<boost::json::object> heldBasket(SaleWorld& world, const QString& guid)
{
    for (const auto& record : world.backend->records(QStringLiteral("/baskets"))) {
        if (jsonText(record, "guid") == guid)
            return record;
    }
    return std::nullopt;
}

inline QStringList heldTenders(SaleWorld& world, const QString& basketGuid)
{
    QStringList out;
    for (const auto& record : world.backend->records(QStringLiteral("/tenders"))) {
        if (jsonText(record, "basket_guid") == basketGuid)
            out << jsonText(record, "title") + QLatin1Char(' ') + jsonText(record, "amount");
    }
    out.sort();
    return out;
}

// The refund of a sold basket opened on the till, as the sale detail's "Refund" does it.
inline bool openRefund(SaleWorld& world, const std::shared_ptr<Basket>& sold)
{
    BasketBloc& baskets = service<BasketBloc>();
    if (!awaitTask(baskets.refundBasket(world.till(), sold, baskets.linesOf(*sold))))
        return false;
    return waitUntil([&] { return world.basket() && world.basket()->originalGuid == sold->guid; }, 10000);
}

// A tap on the field, then Backspace until what it held is gone.
inline bool emptyAsAPersonDoes(QLineEdit* field)
{
    if (!person::typeInto(field, QString()))
        return false;
    for (int i = 0; i < 16 && !field->text().isEmpty(); ++i) {
        if (!person::pressKey(Qt::Key_Backspace))
            return false;
    }
    return field->text().isEmpty();
}

// The panel's "discount" control, a percentage typed into the sale discount and "Done".
inline bool giveSaleDiscount(SaleWorld& world, const QString& percent)
{
    VTillBasket* panel = world.till()->basketPanel();
    if (!waitUntil(
            [&] {
                return panel->control(QStringLiteral("discount"))
                    && panel->control(QStringLiteral("discount"))->isVisible();
            },
            10000)
        || !person::click(panel->control(QStringLiteral("discount")))
        || !waitUntil([&] { return TillDialog::topOf(panel) != nullptr; }, 10000))
        return false;
    auto* field = TillDialog::topOf(panel)->findChild<VTextFieldValueDiscount*>(QStringLiteral("saleDiscount"));
    if (!field || !waitUntil([&] { return field->isVisible(); }, 5000) || !emptyAsAPersonDoes(field)
        || !person::type(percent) || !person::press(TillDialog::topOf(panel), QStringLiteral("Done")))
        return false;
    return waitUntil([&] { return TillDialog::topOf(panel) == nullptr; }, 10000);
}

} // namespace e2e
