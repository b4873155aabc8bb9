/*
 * Turns a code and a barcode type into bar rectangles, an overall size and the printed text, using
 * zint. A display name goes through symbologyFor to a Symbology, which encode checks for length
 * and maps to zint's own type. The zint symbol lives just for the call; what the caller gets is a
 * copy. A code that cannot be encoded gives an empty Symbol and, if asked for, an error text.
 */
#include "resources/products/barcode_symbols.h"

#include <memory>
#include <zint.h>

namespace BarcodeSymbols {

namespace {

struct SymbolDeleter
{
    // Also frees the vector and its rectangles, so nothing may point into them afterwards.
    void operator()(zint_symbol* symbol) const { ZBarcode_Delete(symbol); }
};

int zintType(Symbology symbology)
{
    switch (symbology) {
    case Symbology::code128:
        return BARCODE_CODE128;
    // Four kinds share one zint type, which chooses among them by digit count. encode therefore
    // runs lengthFits first; without it, five digits sent as EAN-8 would come out as EAN-5.
    case Symbology::ean13:
    case Symbology::ean8:
    case Symbology::ean5:
    case Symbology::ean2:
        return BARCODE_EANX;
    case Symbology::code39:
        return BARCODE_CODE39;
    case Symbology::code93:
        return BARCODE_CODE93;
    case Symbology::upcA:
        return BARCODE_UPCA;
    case Symbology::upcE:
        return BARCODE_UPCE;
    case Symbology::itf:
        return BARCODE_C25INTER;
    case Symbology::itf14:
        return BARCODE_ITF14;
    case Symbology::gs1_128:
        return BARCODE_GS1_128;
    case Symbology::isbn:
        return BARCODE_ISBNX;
    }
    // Reached for a value outside the enum.
    return BARCODE_CODE128;
}

// The digit counts zint's EAN family tells apart by length.
bool lengthFits(Symbology symbology, const QString& code)
{
    switch (symbology) {
    case Symbology::ean13:
        // Twelve digits leave the check digit to zint; thirteen include it. EAN-8 accepts seven or
        // eight in the same way.
        return code.size() == 12 || code.size() == 13;
    case Symbology::ean8:
        return code.size() == 7 || code.size() == 8;
    case Symbology::ean5:
        return code.size() == 5;
    case Symbology::ean2:
        return code.size() == 2;
    default:
        // Other types have no length test here; zint judges them itself.
        return true;
    }
}

} // namespace

// Apart from the Code128 entry, these names must match the table in symbologyFor letter for
// letter; a changed name would silently select Code128.
const QStringList& typeNames()
{
    static const QStringList names {QStringLiteral("Code128 (Standard Barcode)"),
        QStringLiteral("EAN-13 (Weighted Barcode)"), QStringLiteral("Code39"), QStringLiteral("Code93"),
        QStringLiteral("EAN-8"), QStringLiteral("EAN-5"), QStringLiteral("EAN-2"), QStringLiteral("UPC-A"),
        QStringLiteral("UPC-E"), QStringLiteral("ITF"), QStringLiteral("ITF-14"), QStringLiteral("ITF-16"),
        QStringLiteral("GS1-128"), QStringLiteral("ISBN")};
    return names;
}

Symbology symbologyFor(const QString& name)
{
    // "ITF-16" shares the plain ITF symbology. The Code128 name has no row, because it gets the
    // same result as an unknown name: the fallback below.
    static const std::pair<const char*, Symbology> table[] {{"EAN-13 (Weighted Barcode)", Symbology::ean13},
        {"Code39", Symbology::code39}, {"Code93", Symbology::code93}, {"EAN-8", Symbology::ean8},
        {"EAN-5", Symbology::ean5}, {"EAN-2", Symbology::ean2}, {"UPC-A", Symbology::upcA},
        {"UPC-E", Symbology::upcE}, {"ITF", Symbology::itf}, {"ITF-14", Symbology::itf14},
        {"ITF-16", Symbology::itf}, {"GS1-128", Symbology::gs1_128}, {"ISBN", Symbology::isbn}};
    for (const auto& [typeName, symbology] : table) {
        if (name == QLatin1String(typeName))
            return symbology;
    }
    return Symbology::code128;
}

Symbol encode(const QString& code, Symbology symbology, QString* error)
{
    Symbol out;
    // Refused before a zint symbol is created, so out is still empty. The error text is written on
    // failure alone and left untouched on success.
    if (code.isEmpty() || !lengthFits(symbology, code)) {
        if (error)
            *error = QStringLiteral("The code does not fit this barcode type");
        return out;
    }
    std::unique_ptr<zint_symbol, SymbolDeleter> symbol(ZBarcode_Create());
    symbol->symbology = zintType(symbology);
    if (symbology == Symbology::itf14)
        symbol->border_width = 2;
    const QByteArray bytes = code.toUtf8();
    // The length is passed in UTF-8 bytes, which can exceed the number of characters. The last
    // argument is the rotation: none.
    const int status = ZBarcode_Encode_and_Buffer_Vector(
        symbol.get(), reinterpret_cast<const unsigned char*>(bytes.constData()), int(bytes.size()), 0);
    // Lower non-zero statuses are zint warnings, and the symbol is still usable. The vector is
    // tested too, since the loop below reads through it.
    if (status >= ZINT_ERROR || !symbol->vector) {
        if (error)
            *error = QString::fromLatin1(symbol->errtxt);
        return out;
    }
    // The rectangles form a linked list owned by the symbol, so each is copied out before the
    // symbol is freed on return.
    for (const zint_vector_rect* rect = symbol->vector->rectangles; rect; rect = rect->next)
        out.bars.emplace_back(rect->x, rect->y, rect->width, rect->height);
    out.size = QSizeF(symbol->vector->width, symbol->vector->height);
    // Taken from zint instead of the input, so a twelve-digit EAN-13 shows its added check digit.
    out.text = QString::fromUtf8(reinterpret_cast<const char*>(symbol->text));
    return out;
}

} // namespace BarcodeSymbols
