#pragma once

#include "output/pdfs/back_office_output.h"
#include "rules/barcode_symbols.h"

#include <QByteArray>
#include <QStringList>
#include <qcoro/qcorotask.h>

// Barcode labels as a PDF for label printers: one page per code, exactly the label's size
// ("29x90" and "17x54", height x width in millimetres). A 29 mm label carries the product name
// and the price above the barcode; the barcode box is 75 x 12 mm, narrowed to the label's width
// less 20 points on each side.
namespace BarcodePdfLabel {

struct Label
{
    QStringList codes; // empty codes are left out
    int heightMm = 29;
    int widthMm = 90;
    QString price;
    QString productName;
    BarcodeSymbols::Symbology symbology = BarcodeSymbols::Symbology::code128;
};

// The PDF of every code of the label. Raises when no code is left, or when a code does not fit
// a symbology other than Code 128 (a Code 128 that cannot be encoded leaves its box empty).
QCoro::Task<QByteArray> build(Label label);

QCoro::Task<QByteArray> generateSingle(QString code, int heightMm, QString priceText, QString productName,
    BarcodeSymbols::Symbology symbology, int widthMm);
QCoro::Task<QByteArray> generateMulti(QStringList codes, int heightMm, QString priceText, QString productName,
    BarcodeSymbols::Symbology symbology, int widthMm);

// Write "barcode_<ms>.pdf" / "barcodes_<ms>.pdf" (milliseconds since 1970) and open it; complete
// with the path written, or empty after a toast "PDF error: ..." when nothing could be made.
QCoro::Task<QString> viewSingleBarcodePdf(QString code, int heightMm, QString priceText, QString productName,
    BarcodeSymbols::Symbology symbology, int widthMm, BackOfficeOutput output = {});
QCoro::Task<QString> viewMultiBarcodePdf(QStringList codes, int heightMm, QString priceText, QString productName,
    BarcodeSymbols::Symbology symbology, int widthMm, BackOfficeOutput output = {});

} // namespace BarcodePdfLabel
