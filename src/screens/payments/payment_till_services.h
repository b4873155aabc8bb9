#pragma once

#include "resources/till/till_services.h"

// The till's doors to the payment screens: the sale's payment, the account payment and the
// payout, each opened over the till's window. Printing stays with the defaults.
class PaymentTillServices : public TillServices
{
public:
    void showSaleModal(ScreenContext& context, SaleHandOver sale) override;
    void showCustomerPaymentModal(ScreenContext& context) override;
    void showPayoutModal(ScreenContext& context) override;

    // Installs these as the till's services.
    static void install();
};
