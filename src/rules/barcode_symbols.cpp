/*
 * Turns a code and a type name into bars that can be drawn. symbologyFor maps the name to a
 * Symbology, and encode checks the length and then has zint build the symbol, copying its
 * rectangles out. A GS1-128 code that does not start with a bracket takes another path:
 * gs1PlainSymbol works out the Code 128 values, check value and bars itself. Both paths report a
 * failure as an empty Symbol, with the reason in the optional error string.
 */
#include "rules/barcode_symbols.h"

#include <memory>
#include <zint.h>

namespace BarcodeSymbols {

namespace {

// ZBarcode_Delete also frees the vector drawing and the text buffers the symbol holds, so encode
// must copy what it needs before the pointer goes out of scope.
struct SymbolDeleter
{
    void operator()(zint_symbol* symbol) const { ZBarcode_Delete(symbol); }
};

int zintType(Symbology symbology)
{
    switch (symbology) {
    case Symbology::code128:
        return BARCODE_CODE128;
    // zint has one type for these four and picks the member by the number of digits, which is why
    // lengthFits has to run first.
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
    return BARCODE_CODE128;
}

// The digit counts zint's EAN family tells apart by length.
bool lengthFits(Symbology symbology, const QString& code)
{
    switch (symbology) {
    case Symbology::ean13:
        // Twelve digits leave the check digit to zint, thirteen bring their own. Without the test
        // a 13-digit code asked for as EAN-8 would come out as an EAN-13.
        return code.size() == 12 || code.size() == 13;
    case Symbology::ean8:
        return code.size() == 7 || code.size() == 8;
    case Symbology::ean5:
        return code.size() == 5;
    case Symbology::ean2:
        return code.size() == 2;
    default:
        return true;
    }
}

// Code 128 with the function character FNC1 right after the start: the GS1-128 form of a code
// written without application identifiers. Digit runs go in code set C, the rest in set B.
Symbol gs1PlainSymbol(const QString& code, QString* error)
{
    // Indexed by symbol value, so the order must not change. Each digit is the width of a bar or a
    // gap in turn, beginning with a bar.
    static const char* const patterns[107] = {
        "212222",
        "222122",
        "222221",
        "121223",
        "121322",
        "131222",
        "122213",
        "122312",
        "132212",
        "221213",
        "221312",
        "231212",
        "112232",
        "122132",
        "122231",
        "113222",
        "123122",
        "123221",
        "223211",
        "221132",
        "221231",
        "213212",
        "223112",
        "312131",
        "311222",
        "321122",
        "321221",
        "312212",
        "322112",
        "322211",
        "212123",
        "212321",
        "232121",
        "111323",
        "131123",
        "131321",
        "112313",
        "132113",
        "132311",
        "211313",
        "231113",
        "231311",
        "112133",
        "112331",
        "132131",
        "113123",
        "113321",
        "133121",
        "313121",
        "211331",
        "231131",
        "213113",
        "213311",
        "213131",
        "311123",
        "311321",
        "331121",
        "312113",
        "312311",
        "332111",
        "314111",
        "221411",
        "431111",
        "111224",
        "111422",
        "121124",
        "121421",
        "141122",
        "141221",
        "112214",
        "112412",
        "122114",
        "122411",
        "142112",
        "142211",
        "241211",
        "221114",
        "413111",
        "241112",
        "134111",
        "111242",
        "121142",
        "121241",
        "114212",
        "124112",
        "124211",
        "411212",
        "421112",
        "421211",
        "212141",
        "214121",
        "412121",
        "111143",
        "111341",
        "131141",
        "114113",
        "114311",
        "411113",
        "411311",
        "113141",
        "114131",
        "311141",
        "411131",
        "211412",
        "211214",
        "211232",
        "2331112",
    };
    constexpr int startB = 104, startC = 105, toB = 100, toC = 99, fnc1 = 102, stop = 106;
    Symbol out;
    for (const QChar c : code) {
        // Within this range the character minus 32 gives 0 to 94, a plain set B value clear of the
        // control values below.
        if (c.unicode() < 32 || c.unicode() > 126) {
            if (error)
                *error = QStringLiteral("The code does not fit this barcode type");
            return out;
        }
    }
    const auto digitRun = [&](qsizetype from) {
        qsizetype end = from;
        while (end < code.size() && code.at(end).isDigit() && code.at(end).unicode() < 128)
            ++end;
        return end - from;
    };
    std::vector<int> values;
    // Starts in set C when that pays off at once: "12" and "12345" do, "123" starts in set B.
    bool inC = digitRun(0) >= 4 || (digitRun(0) == code.size() && code.size() % 2 == 0);
    values.push_back(inC ? startC : startB);
    values.push_back(fnc1);
    qsizetype at = 0;
    while (at < code.size()) {
        const qsizetype run = digitRun(at);
        if (inC) {
            if (run >= 2) {
                // Set C packs two digits into one symbol, so "47" becomes the value 47.
                values.push_back(code.mid(at, 2).toInt());
                at += 2;
                continue;
            }
            // Fewer than two digits are left here, so the run test below fails and the next
            // character goes out in set B.
            values.push_back(toB);
            inC = false;
        }
        // A run of four digits or more is worth the switch.
        if (run >= 4) {
            // An odd run gives its first digit to set B so that the rest pairs up: "A12345"
            // becomes 33 for A, 17 for the 1, the switch to C, 23 and 45.
            if (run % 2 == 1) {
                values.push_back(code.at(at).unicode() - 32);
                ++at;
            }
            values.push_back(toC);
            inC = true;
            continue;
        }
        values.push_back(code.at(at).unicode() - 32);
        ++at;
    }
    // The start value counts once and each later value times its position. For "12" that is 105 +
    // 1*102 + 2*12 = 231, and 231 % 103 = 25. The stop symbol follows the check value and is not
    // part of the sum.
    int check = values.front();
    for (std::size_t i = 1; i < values.size(); ++i)
        check += int(i) * values[i];
    values.push_back(check % 103);
    values.push_back(stop);
    constexpr double barHeight = 50;
    double x = 0;
    for (const int value : values) {
        bool dark = true;
        for (const char* width = patterns[value]; *width; ++width) {
            const double w = *width - '0';
            if (dark)
                out.bars.emplace_back(x, 0, w, barHeight);
            // Gaps move x forward without adding a rectangle. The first bar sits at x 0, so the
            // symbol carries no quiet zone; "12" is 57 units wide, four symbols of 11 and a stop
            // of 13.
            x += w;
            dark = !dark;
        }
    }
    out.size = QSizeF(x, barHeight);
    out.text = code;
    return out;
}

} // namespace

// symbologyFor compares against these same texts, so a name changed here must change in its table
// too. The Code128 name is absent there and reaches the fallback.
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
    // The match is exact, including case. ITF-16 shares the symbology of ITF, so encode cannot
    // tell the two apart.
    static const std::pair<const char*, Symbology> table[] {{"EAN-13 (Weighted Barcode)", Symbology::ean13},
        {"Code39", Symbology::code39}, {"Code93", Symbology::code93}, {"EAN-8", Symbology::ean8},
        {"EAN-5", Symbology::ean5}, {"EAN-2", Symbology::ean2}, {"UPC-A", Symbology::upcA}, {"UPC-E", Symbology::upcE},
        {"ITF", Symbology::itf}, {"ITF-14", Symbology::itf14}, {"ITF-16", Symbology::itf},
        {"GS1-128", Symbology::gs1_128}, {"ISBN", Symbology::isbn}};
    for (const auto& [typeName, symbology] : table) {
        if (name == QLatin1String(typeName))
            return symbology;
    }
    return Symbology::code128;
}

Symbol encode(const QString& code, Symbology symbology, QString* error)
{
    Symbol out;
    if (code.isEmpty() || !lengthFits(symbology, code)) {
        if (error)
            *error = QStringLiteral("The code does not fit this barcode type");
        return out;
    }
    // Application identifiers in brackets go to zint's GS1 checks; a plain code gets the FNC1
    // start on its own.
    if (symbology == Symbology::gs1_128 && !code.startsWith(QLatin1Char('[')))
        return gs1PlainSymbol(code, error);
    std::unique_ptr<zint_symbol, SymbolDeleter> symbol(ZBarcode_Create());
    symbol->symbology = zintType(symbology);
    if (symbology == Symbology::itf14)
        symbol->border_width = 2;
    const QByteArray bytes = code.toUtf8();
    const int status = ZBarcode_Encode_and_Buffer_Vector(
        symbol.get(), reinterpret_cast<const unsigned char*>(bytes.constData()), int(bytes.size()), 0);
    // Status values below ZINT_ERROR are warnings: the symbol is still drawn and the error string
    // stays untouched.
    if (status >= ZINT_ERROR || !symbol->vector) {
        if (error)
            *error = QString::fromLatin1(symbol->errtxt);
        return out;
    }
    // The rectangles form a linked list owned by the symbol, hence the copy by value.
    for (const zint_vector_rect* rect = symbol->vector->rectangles; rect; rect = rect->next)
        out.bars.emplace_back(rect->x, rect->y, rect->width, rect->height);
    out.size = QSizeF(symbol->vector->width, symbol->vector->height);
    out.text = QString::fromUtf8(reinterpret_cast<const char*>(symbol->text));
    return out;
}

} // namespace BarcodeSymbols
