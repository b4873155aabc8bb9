#pragma once

// A stock take counted on the Inventory tab as a person does it: the counting screen opened (a
// new take of the drinks through New Stock Take, or the take in progress the hub shows again), a
// count typed into a product's line and Enter, and Complete pressed (and Complete again when asked
// about the lines not counted) until the take's detail shows.

#include "e2e_fixture.h"

#include "app/main_screen.h"
#include "blocs/stock_take_bloc.h"
#include "components/customer_confirm_dialog.h"
#include "components/v_textfield_qty.h"
#include "components/v_toast_service.h"
#include "models/stock_take.h"
#include "models/stock_take_line.h"
#include "screens/inventory/inventory_screen.h"
#include "screens/inventory/stock_take/stock_take_count_overview.h"
#include "screens/inventory/stock_take/stock_take_count_screen.h"
#include "screens/inventory/stock_take/stock_take_detail_screen.h"
#include "screens/inventory/stock_take/stock_take_manage_screen.h"
#include "screens/inventory/stock_take/stocktake_type_screen.h"
#include "screens/inventory/stock_take/v_table_stock_take_lines.h"
#include "support/person.h"

#include <functional>

namespace e2e {

// The Inventory hub as it stands, nothing selected.
inline InventoryScreen* inventoryHub(SaleWorld& world)
{
    auto* main = qobject_cast<MainScreen*>(world.app().rootStack()->topScreen());
    return main ? qobject_cast<InventoryScreen*>(main->currentNavigator()->firstScreen()) : nullptr;
}

inline InventoryScreen* stockTakeTab(SaleWorld& world)
{
    auto* main = qobject_cast<MainScreen*>(world.app().rootStack()->topScreen());
    if (!main)
        return nullptr;
    main->onTabSelected(2);
    auto* hub = qobject_cast<InventoryScreen*>(main->currentNavigator()->firstScreen());
    if (hub)
        hub->selectTab(InventoryScreen::stockTake);
    return hub;
}

// The counting screen of the take in progress, a new take of the drinks started when none is.
inline StockTakeCountScreen* openCounting(SaleWorld& world, QString* failed)
{
    InventoryScreen* hub = stockTakeTab(world);
    if (!hub) {
        *failed = QStringLiteral("no Inventory");
        return nullptr;
    }
    StockTakeCountScreen* counting = nullptr;
    StockTakeManageScreen* list = nullptr;
    if (!waitUntil(
            [&] {
                counting = qobject_cast<StockTakeCountScreen*>(hub->content());
                list = qobject_cast<StockTakeManageScreen*>(hub->content());
                return counting || list;
            },
            5000)) {
        *failed = QStringLiteral("no stock take list");
        return nullptr;
    }
    if (!counting) {
        list->newStockTake();
        StocktakeTypeScreen* start = nullptr;
        if (!waitUntil([&] { return (start = openModal<StocktakeTypeScreen>(world.window())) != nullptr; }, 10000)) {
            *failed = QStringLiteral("no New Stock Take");
            return nullptr;
        }
        QTest::qWait(300);
        QTest::mouseClick(start->findChild<QWidget*>(QStringLiteral("fullCount")), Qt::LeftButton);
        start->chooseCategory(QStringLiteral("demo-category-drinks"));
        QTest::mouseClick(start->findChild<QWidget*>(QStringLiteral("startButton")), Qt::LeftButton);
    }
    if (!waitUntil([&] { return (counting = qobject_cast<StockTakeCountScreen*>(hub->content())) != nullptr; }, 20000)
        || !waitUntil([&] { return counting->isLoaded() && counting->countTable(); }, 5000)) {
        *failed = QStringLiteral("no count screen");
        return nullptr;
    }
    return counting;
}

// The count typed into the product's line and Enter.
inline bool typeCount(StockTakeCountScreen* counting, const QString& product, const QString& count, QString* failed)
{
    const auto take = counting->take();
    const auto line = take ? service<StockTakeBloc>().lineOfProduct(*take, product) : nullptr;
    VTextFieldQty* field = line ? counting->countTable()->countField(*line->guid) : nullptr;
    if (!field || !person::typeInto(field, count) || !person::pressKey(Qt::Key_Return)
        || !waitUntil([&] { return line->counted; }, 3000)) {
        *failed = QStringLiteral("%1 not counted").arg(product);
        return false;
    }
    return true;
}

// Complete pressed; the take's detail, once it shows.
inline StockTakeDetailScreen* completeOnScreen(SaleWorld& world, StockTakeCountScreen* counting, QString* failed)
{
    InventoryScreen* hub = inventoryHub(world);
    if (!hub || !person::press(counting->action(QStringLiteral("complete")))) {
        *failed = QStringLiteral("no Complete");
        return nullptr;
    }
    StockTakeDetailScreen* detail = nullptr;
    const bool shown = waitUntil(
        [&] {
            if (auto* question = world.window()->findChild<CustomerConfirmDialog*>(); question && question->isVisible())
                person::press(question, QStringLiteral("Complete"));
            return (detail = qobject_cast<StockTakeDetailScreen*>(hub->content())) != nullptr;
        },
        20000);
    if (!shown || !waitUntil([&] { return !detail->isLoading(); }, 5000)) {
        QStringList toasts;
        for (VToastCard* card : VToastService::instance().cards(world.window()))
            toasts << card->content().title;
        QStringList open;
        for (QWidget* widget : world.window()->findChildren<QWidget*>()) {
            if (widget->isVisible() && QByteArray(widget->metaObject()->className()).contains("Dialog"))
                open << QString::fromLatin1(widget->metaObject()->className());
        }
        *failed = QStringLiteral("no detail after Complete (%1; %2; %3)")
                      .arg(toasts.join(QStringLiteral(", ")), open.join(QStringLiteral(", ")),
                          QString::fromLatin1(hub->content() ? hub->content()->metaObject()->className() : "none"));
        return nullptr;
    }
    return detail;
}

// The espresso counted and the take completed: the take, and the actual figure its detail shows.
inline std::shared_ptr<StockTake> countEspressoOnTheScreen(SaleWorld& world, const QString& count, QString* actualShown,
    QString* failed, const std::function<void(const std::shared_ptr<StockTake>&)>& beforeComplete = {})
{
    StockTakeCountScreen* counting = openCounting(world, failed);
    if (!counting || !typeCount(counting, QStringLiteral("demo-product-espresso"), count, failed))
        return nullptr;
    const auto take = counting->take();
    if (beforeComplete)
        beforeComplete(take);
    StockTakeDetailScreen* detail = completeOnScreen(world, counting, failed);
    if (!detail)
        return nullptr;
    *actualShown = detail->overview()->figure(QStringLiteral("Actual"));
    return take;
}

} // namespace e2e
