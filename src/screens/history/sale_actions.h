#pragma once

#include "models/basket.h"
#include "models/basket_line.h"
#include "output/pdfs/pdf_mobile.h"

#include <QPointer>
#include <QWidget>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>
#include <vector>

class SaleDetailScreen;
class ScreenContext;

// The actions of the sale detail on the transaction it shows. Each is started from the detail's
// controls and checks again, when it runs, what it needs (permissions, the manager PIN).
namespace SaleActions {

// Where a reprint without printers writes and opens its document; none: the system's folders and
// viewer. Tests put their own.
void setDocumentOutput(std::optional<PdfOutput> output);

// Prints the receipt on every printer; without printers opens the document the status calls for.
// The printers that failed are named in one toast on the context while it is shown.
QCoro::Task<void> printReceipt(std::shared_ptr<Basket> basket, std::shared_ptr<ScreenContext> context = nullptr);
QCoro::Task<void> printKitchenOrder(QPointer<SaleDetailScreen> detail, std::shared_ptr<Basket> basket);
void showReceiptEmailModal(SaleDetailScreen* detail, std::shared_ptr<Basket> basket);
QCoro::Task<void> refund(QPointer<SaleDetailScreen> detail, std::shared_ptr<Basket> basket);
QCoro::Task<void> void_(QPointer<SaleDetailScreen> detail, std::shared_ptr<Basket> basket);

} // namespace SaleActions
