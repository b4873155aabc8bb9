#pragma once

#include "models/basket.h"
#include "models/basket_line.h"

#include <QPointer>
#include <QWidget>
#include <memory>
#include <qcoro/qcorotask.h>
#include <vector>

class SaleDetailScreen;

// The actions of the sale detail on the transaction it shows. Each is started from the detail's
// controls and checks again, when it runs, what it needs (permissions, the manager PIN).
namespace SaleActions {

// Prints the receipt on every printer; without printers opens the document the status calls for.
QCoro::Task<void> printReceipt(std::shared_ptr<Basket> basket);
QCoro::Task<void> printKitchenOrder(QPointer<SaleDetailScreen> detail, std::shared_ptr<Basket> basket);
void showReceiptEmailModal(SaleDetailScreen* detail, std::shared_ptr<Basket> basket);
QCoro::Task<void> refund(QPointer<SaleDetailScreen> detail, std::shared_ptr<Basket> basket);
QCoro::Task<void> void_(QPointer<SaleDetailScreen> detail, std::shared_ptr<Basket> basket);

} // namespace SaleActions
