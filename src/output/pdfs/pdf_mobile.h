#pragma once

#include <functional>

#include <QByteArray>
#include <QString>
#include <qcoro/qcorotask.h>

class FileOpener;
class Folders;

// Where viewed documents go and how they are opened; the system's by default.
struct PdfOutput
{
    Folders* folders = nullptr;
    FileOpener* opener = nullptr;
    static PdfOutput system();
};

// A bare file name built from an allow-list (letters, digits, " ", "-", "_", "."); anything else
// becomes "_", and a leading "." too, so the name never leaves its folder or hides itself.
QString safeDocumentFileName(const QString& name);

// A sale document's file: its kind ("tax_invoice", "return", "quote" ...) and its number, such as
// "tax_invoice_S-HLBW-1.pdf", so that each sale keeps its own file and a reprint replaces only its
// own. Without a number, the kind alone.
QString saleDocumentFileName(const QString& kind, const QString& documentNumber);

// Writes the PDF under the safe name in the documents folder (created when missing), replacing
// an earlier file of that name, and opens it with the default viewer. When that file cannot be
// written (a viewer holds it), the bytes go under the next free "name (n).pdf" and that file is
// opened, never the stale one. One the machine does not open is reported (platform/open_outcome.h)
// with where it was saved. Returns the path written; raises when nothing could be written.
QString platformSpecificViewPdf(const QByteArray& bytes, const QString& fileName, const PdfOutput& output);
// The same, the file written on a worker: a long document takes longer to write than a turn may.
QCoro::Task<QString> viewPdfWrittenBehind(QByteArray bytes, QString fileName, PdfOutput output);
