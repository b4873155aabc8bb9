/*
 * Has zint encode a text as a QR code and unpacks zint's bit rows into one bool per module. A
 * failure gives an empty matrix.
 */
#include "flows/auth/qr_code.h"

#include <zint.h>

#include <memory>

namespace {

// zint packs eight modules per byte of a row, lowest bit first.
bool moduleIsSet(const zint_symbol& symbol, int row, int column)
{
    // Column 10 is bit 2 of byte 1: 10 >> 3 = 1 and 10 & 7 = 2.
    return ((symbol.encoded_data[row][column >> 3] >> (column & 7)) & 1) != 0;
}

// Frees the symbol on every return path of encodeQrCode.
struct SymbolDeleter
{
    void operator()(zint_symbol* symbol) const { ZBarcode_Delete(symbol); }
};

} // namespace

QrMatrix encodeQrCode(const QString& text, QString* error)
{
    std::unique_ptr<zint_symbol, SymbolDeleter> symbol(ZBarcode_Create());
    if (!symbol) {
        if (error)
            *error = QStringLiteral("Out of memory");
        return {};
    }
    symbol->symbology = BARCODE_QRCODE;
    symbol->option_1 = 1; // error-correction level L
    symbol->option_2 = 0; // automatic version
    symbol->input_mode = UNICODE_MODE;
    const QByteArray bytes = text.toUtf8();
    const int status
        = ZBarcode_Encode(symbol.get(), reinterpret_cast<const unsigned char*>(bytes.constData()), int(bytes.size()));
    // Lower non-zero codes are zint warnings, with which the symbol is still made.
    if (status >= ZINT_ERROR) {
        if (error)
            *error = QString::fromLatin1(symbol->errtxt);
        return {};
    }
    QrMatrix matrix;
    matrix.size = symbol->width;
    // One size serves rows and columns alike, so only a square symbol fits; the return drops the
    // matrix whose size is already set.
    if (symbol->rows != symbol->width)
        return {};
    matrix.modules.resize(size_t(matrix.size) * size_t(matrix.size));
    for (int row = 0; row < symbol->rows; ++row) {
        for (int column = 0; column < symbol->width; ++column)
            matrix.modules[size_t(row) * size_t(matrix.size) + size_t(column)] = moduleIsSet(*symbol, row, column);
    }
    return matrix;
}
