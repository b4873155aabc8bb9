#include "output/pdfs/pdf_render.h"

#include "output/pdfs/pdf_fonts.h"

#include <QtConcurrent/QtConcurrentRun>
#include <exception>
#include <memory>
#include <qcoro/qcorofuture.h>

namespace {

struct Outcome
{
    QByteArray bytes;
    std::exception_ptr error;
};

// The document goes to the worker, which lets go of it once painted: a year of rows takes
// longer to free than an event-loop turn may.
QCoro::Task<QByteArray> renderShared(std::shared_ptr<const pdf::Document> document, QString title)
{
    // The future is made in a statement of its own: g++ 12 destroys temporaries of a co_await
    // operand twice.
    QFuture<Outcome> future = QtConcurrent::run([document = std::move(document), title]() mutable {
        Outcome result;
        try {
            result.bytes = document->toBytes(title);
        } catch (...) {
            result.error = std::current_exception();
        }
        document.reset();
        return result;
    });
    const Outcome outcome = co_await future;
    if (outcome.error)
        std::rethrow_exception(outcome.error);
    co_return outcome.bytes;
}

} // namespace

QCoro::Task<QByteArray> renderPdf(pdf::Document document, QString title)
{
    // Registers the bundled fonts on this thread before the worker measures with them.
    (void)pdf::font(pdf::TextStyle {});
    return renderShared(std::make_shared<const pdf::Document>(std::move(document)), std::move(title));
}
