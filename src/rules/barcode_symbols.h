#pragma once

#include <QRectF>
#include <QString>
#include <QStringList>
#include <vector>

// The barcode types a label can use, and their symbols as bars for drawing.
namespace BarcodeSymbols {

enum class Symbology { code128, ean13, code39, code93, ean8, ean5, ean2, upcA, upcE, itf, itf14, gs1_128, isbn };

// The type names, in the order offered.
const QStringList& typeNames();
// Every name not listed gives Code 128.
Symbology symbologyFor(const QString& typeName);

struct Symbol
{
    std::vector<QRectF> bars; // in symbol units
    QSizeF size;
    QString text; // the human-readable text zint puts under it
    bool isEmpty() const { return bars.empty(); }
};

// The symbol, or an empty one with the reason in `error` when the code does not fit the symbology.
Symbol encode(const QString& code, Symbology symbology, QString* error = nullptr);

} // namespace BarcodeSymbols
