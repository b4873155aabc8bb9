#pragma once

#include "resources/products/barcode_symbols.h"

#include <QByteArray>
#include <QStringList>
#include <qcoro/qcorotask.h>

// Barcode labels as a PDF: one page per code (empty codes left out), exactly the label's size;
// 29 mm labels carry the name and price above the 75 × 12 mm barcode.
namespace BarcodePdfLabel {

struct Label
{
    QStringList codes;
    int heightMm = 29;
    int widthMm = 90;
    QString price;
    QString productName;
    BarcodeSymbols::Symbology symbology = BarcodeSymbols::Symbology::code128;
};

// Fails (throws) when a code does not fit the symbology.
QCoro::Task<QByteArray> build(Label label);

} // namespace BarcodePdfLabel
