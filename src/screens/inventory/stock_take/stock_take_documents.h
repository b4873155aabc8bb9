#pragma once

#include "output/pdfs/pdf_mobile.h"

#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

class ScreenContext;
class StockTake;

// The two documents of a stock take: the count sheet to count by hand (every line; the expected
// quantities left out for a blind count) and the result sheet (the lines whose count differs).
// Each completes with the path written, or empty when there was nothing to print or it failed
// (the screen has been told).
namespace StockTakeDocuments {

QCoro::Task<QString> viewCountSheet(std::shared_ptr<StockTake> take, std::shared_ptr<ScreenContext> screen);
QCoro::Task<QString> viewResultSheet(std::shared_ptr<StockTake> take, std::shared_ptr<ScreenContext> screen);
// Where the documents go; the system's folders and viewer unless a test sets its own.
void setOutput(std::optional<PdfOutput> output);

} // namespace StockTakeDocuments
