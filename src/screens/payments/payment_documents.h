#pragma once

#include "output/pdfs/sale_documents.h"

#include <optional>

// The sale documents of the payment dialogs, over the application's store and services; where they
// are written and opened can be pointed elsewhere (tests).
SaleDocuments paymentDocuments();
void setPaymentDocumentOutput(std::optional<PdfOutput> output);
