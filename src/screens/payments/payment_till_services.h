#pragma once

#include "flows/till/sale_email.h"
#include "flows/till/till_services.h"

// The till's doors to the payment screens: the sale's payment, the account payment and the
// payout, each opened over the till's window. Printing stays with the defaults.
class PaymentTillServices : public TillServices
{
public:
    void showSaleModal(ScreenContext& context, SaleHandOver sale) override;
    void showCustomerPaymentModal(ScreenContext& context) override;
    void showPayoutModal(ScreenContext& context) override;

    // Installs these as the till's services, with the e-mail form of the sales history and the
    // payment-method block of the general settings.
    static void install();
};

// The sales history's e-mail of a past sale: the e-mail form over the screen that asked.
class PaymentEmailService : public SaleEmailService
{
public:
    void showReceiptEmailModal(ScreenContext& context, SaleEmailRequest request) override;
};
