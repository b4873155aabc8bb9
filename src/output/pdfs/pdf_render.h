#pragma once

#include "output/pdfs/pdf_document.h"

#include <QByteArray>
#include <qcoro/qcorotask.h>

// Lays out and paints the document on a worker thread, so that a long document never holds up
// the event loop; the blocks are immutable and shared safely. An error of the writer is raised.
QCoro::Task<QByteArray> renderPdf(pdf::Document document, QString title);
