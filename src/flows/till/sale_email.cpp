/*
 * Holds the one process-wide service that e-mails sale documents, beginning with a default that
 * only shows a warning toast.
 */
#include "flows/till/sale_email.h"

#include "blocs/screen_context.h"

namespace {

std::shared_ptr<SaleEmailService>& saleEmailSlot()
{
    static std::shared_ptr<SaleEmailService> slot = std::make_shared<SaleEmailService>();
    return slot;
}

} // namespace

void SaleEmailService::showReceiptEmailModal(ScreenContext& context, SaleEmailRequest request)
{
    Q_UNUSED(request);
    context.showToast(QStringLiteral("E-mailing documents is not available on this till yet."),
        QStringLiteral("Email Unavailable"), ScreenToastKind::warning);
}

SaleEmailService& saleEmailService()
{
    return *saleEmailSlot();
}

void setSaleEmailService(std::shared_ptr<SaleEmailService> service)
{
    // The slot is never null, because saleEmailService dereferences it. References obtained
    // earlier must not be kept across this call.
    saleEmailSlot() = service ? std::move(service) : std::make_shared<SaleEmailService>();
}
