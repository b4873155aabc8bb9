#include "screens/payments/payment_till_services.h"

#include "components/v_screen_context.h"
#include "screens/payments/settlement_screens.h"
#include "screens/payments/till_payment_screen.h"

namespace {

QWidget* screenOf(ScreenContext& context)
{
    auto* widget = dynamic_cast<VScreenContext*>(&context);
    return widget ? widget->widget() : nullptr;
}

} // namespace

void PaymentTillServices::showSaleModal(ScreenContext& context, SaleHandOver sale)
{
    if (QWidget* over = screenOf(context))
        TillPaymentScreen::open(over, std::move(sale));
}

void PaymentTillServices::showCustomerPaymentModal(ScreenContext& context)
{
    if (QWidget* over = screenOf(context))
        TillCustomerPaymentScreen::open(over);
}

void PaymentTillServices::showPayoutModal(ScreenContext& context)
{
    if (QWidget* over = screenOf(context))
        TillPayoutScreen::open(over);
}

void PaymentTillServices::install()
{
    setTillServices(std::make_shared<PaymentTillServices>());
}
