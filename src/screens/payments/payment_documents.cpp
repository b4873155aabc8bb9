/*
 * Builds the payment dialogs' sale documents afresh on each call, writing to an output kept in one
 * process-wide slot. While that slot is empty, the system output is used.
 */
#include "screens/payments/payment_documents.h"

#include "blocs/bloc.h"
#include "blocs/general_setting_bloc.h"
#include "blocs/service_registry.h"
#include "output/pdfs/data/logo_fetcher.h"
#include "store/store.h"

namespace {

std::optional<PdfOutput>& outputSlot()
{
    static std::optional<PdfOutput> output;
    return output;
}

} // namespace

SaleDocuments paymentDocuments()
{
    return SaleDocuments(
        SaleDocumentSources::fromServices(localStore(), ServiceRegistry::current(), LogoFetcher::shared()),
        outputSlot().value_or(PdfOutput::system()));
}

void setPaymentDocumentOutput(std::optional<PdfOutput> output)
{
    outputSlot() = output;
}
