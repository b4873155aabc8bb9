/*
 * Opens the payment, payout and receipt e-mail screens over the widget behind the caller's screen
 * context. A context without a widget makes each of these calls do nothing. install() registers
 * both services and the settings block, so it must run before they are needed.
 */
#include "screens/payments/payment_till_services.h"

#include "components/v_screen_context.h"
#include "screens/payments/email_receipt_screen.h"
#include "screens/payments/payment_method_settings.h"
#include "screens/payments/settlement_screens.h"
#include "screens/payments/till_payment_screen.h"
#include "screens/settings/general/general_settings_screen.h"

#include <optional>

namespace {

// Gives null for a context of another kind as well as for one whose widget is null.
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

void PaymentEmailService::showReceiptEmailModal(ScreenContext& context, SaleEmailRequest request)
{
    if (QWidget* over = screenOf(context)) {
        // Turns an empty text into no value, so the form can tell a missing name or address from a
        // given one.
        const auto optional = [](const QString& text) { return text.isEmpty() ? std::nullopt : std::optional(text); };
        EmailReceiptScreen::open(over, request.documentKind, std::move(request.basket), optional(request.customerName),
            optional(request.customerEmail));
    }
}

void PaymentTillServices::install()
{
    setTillServices(std::make_shared<PaymentTillServices>());
    setSaleEmailService(std::make_shared<PaymentEmailService>());
    // A factory rather than a widget: each call creates a new section owned by the given parent.
    GeneralSettingsScreen::setPaymentMethodsBlock(
        [](QWidget* parent) -> QWidget* { return new TenderTypeSelectionWidget(parent); });
}
