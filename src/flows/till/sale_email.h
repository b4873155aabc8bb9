#pragma once

// The door through which the sales history e-mails a sale's document. The payment side puts the
// e-mail screen behind it with setSaleEmailService(); until then the default tells the cashier
// that e-mailing is not available.

#include "models/basket.h"

#include <QString>
#include <memory>

class ScreenContext;

struct SaleEmailRequest
{
    QString documentKind; // "Tax Invoice"
    std::shared_ptr<Basket> basket;
    QString customerName; // prefills the form; empty when unknown
    QString customerEmail;
};

class SaleEmailService
{
public:
    virtual ~SaleEmailService() = default;
    virtual void showReceiptEmailModal(ScreenContext& context, SaleEmailRequest request);
};

SaleEmailService& saleEmailService();
// Null puts the default back.
void setSaleEmailService(std::shared_ptr<SaleEmailService> service);
