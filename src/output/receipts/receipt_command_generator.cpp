/*
 * Appends ESC/POS commands and encoded text to a byte array owned by the caller, and lays out text
 * in columns. Text goes through encode(), which gives each character one byte of the chosen code
 * page, a near substitute, "?" or nothing. The layout functions count with the same
 * printsNothing() rule that encode() uses, so a row measured as 42 columns prints as 42.
 * initializePrinter() has to precede text with characters above ASCII, because the printer must be
 * on the table the bytes were made for.
 */
#include "output/receipts/receipt_command_generator.h"

#include <QList>
#include <algorithm>
#include <array>

namespace {

// Unicode of the bytes 0x80 to 0xFF of PC858.
constexpr std::array<char32_t, 128> kPc858High = {0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2,
    0x00FB, 0x00F9, 0x00FF, 0x00D6, 0x00DC, 0x00F8, 0x00A3, 0x00D8, 0x00D7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA,
    0x00F1, 0x00D1, 0x00AA, 0x00BA, 0x00BF, 0x00AE, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592,
    0x2593, 0x2502, 0x2524, 0x00C1, 0x00C2, 0x00C0, 0x00A9, 0x2563, 0x2551, 0x2557, 0x255D, 0x00A2, 0x00A5, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x00E3, 0x00C3, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550,
    0x256C, 0x00A4, 0x00F0, 0x00D0, 0x00CA, 0x00CB, 0x00C8, 0x20AC, 0x00CD, 0x00CE, 0x00CF, 0x2518, 0x250C, 0x2588,
    0x2584, 0x00A6, 0x00CC, 0x2580, 0x00D3, 0x00DF, 0x00D4, 0x00D2, 0x00F5, 0x00D5, 0x00B5, 0x00FE, 0x00DE, 0x00DA,
    0x00DB, 0x00D9, 0x00FD, 0x00DD, 0x00AF, 0x00B4, 0x00AD, 0x00B1, 0x2017, 0x00BE, 0x00B6, 0x00A7, 0x00F7, 0x00B8,
    0x00B0, 0x00A8, 0x00B7, 0x00B9, 0x00B3, 0x00B2, 0x25A0, 0x00A0};

// Unicode of the bytes 0x80 to 0xFF of PC437, the printers' factory table.
constexpr std::array<char32_t, 128> kPc437High = {0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2,
    0x00FB, 0x00F9, 0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA,
    0x00F1, 0x00D1, 0x00AA, 0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592,
    0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550,
    0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C, 0x2588,
    0x2584, 0x258C, 0x2590, 0x2580, 0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398,
    0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0};

// PC850 is PC858 with the dotless i where PC858 has the euro sign.
constexpr char32_t kPc850AtD5 = 0x0131;

// The index is the byte minus 0x80 and must lie in 0 to 127.
char32_t highOf(PrinterCodePage codePage, int index)
{
    switch (codePage) {
    case PrinterCodePage::pc437:
        return kPc437High[std::size_t(index)];
    case PrinterCodePage::pc850:
        // Index 0x55 is byte 0xD5, the one place where the two tables differ.
        return index == 0x55 ? kPc850AtD5 : kPc858High[std::size_t(index)];
    case PrinterCodePage::pc858:
        break;
    }
    return kPc858High[std::size_t(index)];
}

bool inTable(PrinterCodePage codePage, char32_t unit, char* byte)
{
    // ASCII is the same in the three tables, so the character is its own byte. 0x7F is left out
    // because it is a control character.
    if (unit >= 0x20 && unit < 0x7F) {
        *byte = static_cast<char>(unit);
        return true;
    }
    // Everything in the table's upper half is a printable glyph, never a command.
    for (int i = 0; i < 128; ++i) {
        if (highOf(codePage, i) == unit) {
            *byte = static_cast<char>(0x80 + i);
            return true;
        }
    }
    return false;
}

// Looks through all the tables, not just the selected one, to keep the answer the same for every
// printer.
bool inAnyTable(char32_t unit)
{
    char byte = 0;
    for (const PrinterCodePageChoice& choice : kPrinterCodePages) {
        if (inTable(choice.codePage, unit, &byte))
            return true;
    }
    return false;
}

// Emoji with their joiners, skin tones and variation selectors, combining marks (the letter they
// sit on prints) and invisible format characters: none has a glyph in any table, and a "?" in
// their place would say something the text never said. Independent of the table, so that the
// columns of a slip do not depend on the printer.
bool printsNothing(char32_t unit)
{
    // A character found in some table keeps its column even on a printer that lacks it. The soft
    // hyphen is a format character, yet PC858 has it, so it counts as one column. Control
    // characters below 0x80 count too, since they print as "?".
    if (unit < 0x80 || inAnyTable(unit))
        return false;
    switch (QChar::category(unit)) {
    case QChar::Mark_NonSpacing:
    case QChar::Mark_SpacingCombining:
    case QChar::Mark_Enclosing:
    case QChar::Other_Format:
        return true;
    case QChar::Symbol_Other:
    case QChar::Symbol_Modifier:
        // Symbols below the arrows stay visible: the trade mark sign at 0x2122 goes on to
        // decomposition and prints as "T".
        return unit >= 0x2190;
    default:
        return false;
    }
}

// Characters that no letter decomposition reaches, with the plain character a reader takes them for.
char32_t nearestPlain(char32_t unit)
{
    // Each case gives a single character, because the layout has already counted one column for
    // the original.
    switch (unit) {
    case 0x2010:
    case 0x2011:
    case 0x2012:
    case 0x2013:
    case 0x2014:
    case 0x2015:
    case 0x2043:
    case 0x2212:
    case 0xFE58:
    case 0xFE63:
        return '-';
    case 0x02B9:
    case 0x02BC:
    case 0x2018:
    case 0x2019:
    case 0x201A:
    case 0x201B:
    case 0x2032:
    case 0x2035:
        return '\'';
    case 0x02BA:
    case 0x201C:
    case 0x201D:
    case 0x201E:
    case 0x201F:
    case 0x2033:
    case 0x2036:
        return '"';
    case 0x2039:
        return '<';
    case 0x203A:
        return '>';
    // One dot and not three: three would make the row two columns wider than measured.
    case 0x2026:
        return '.';
    case 0x2022:
    case 0x2023:
        return '*';
    case 0x2044:
    case 0x2215:
        return '/';
    case 0x00D7:
        return 'x';
    // Reached for PC437 and PC850, which have no euro sign.
    case 0x20AC:
        return 'E';
    case 0x00D0:
    case 0x0110:
        return 'D';
    case 0x00F0:
    case 0x0111:
        return 'd';
    case 0x00D8:
        return 'O';
    case 0x00F8:
        return 'o';
    case 0x0131:
        return 'i';
    case 0x0141:
        return 'L';
    case 0x0142:
        return 'l';
    default:
        break;
    }
    // Spaces of other widths become an ordinary space. The zero-width space at 0x200B is outside
    // the range and prints nothing.
    if ((unit >= 0x2000 && unit <= 0x200A) || unit == 0x202F || unit == 0x205F || unit == 0x3000)
        return ' ';
    // Zero means that no substitute is known; the callers test for it before looking in the table.
    return 0;
}

// The byte for a character, the nearest the table has when it lacks it, or nothing for what prints
// nothing; "?" only where nothing is near.
void appendNearest(QByteArray& out, PrinterCodePage codePage, char32_t unit)
{
    char byte = 0;
    if (inTable(codePage, unit, &byte)) {
        out.append(byte);
        return;
    }
    // Control characters in a text must not reach the printer as commands. An ESC or a line feed
    // inside a product name prints as "?", which also matches the one column counted for it.
    if (unit < 0x20 || (unit >= 0x7F && unit < 0xA0)) {
        out.append('?');
        return;
    }
    // Has to come before the fallbacks below, which would end in "?" for an emoji.
    if (printsNothing(unit))
        return;
    if (const char32_t plain = nearestPlain(unit); plain && inTable(codePage, plain, &byte)) {
        out.append(byte);
        return;
    }
    // A letter with a mark the table lacks prints as its letter ("ő" as "o", "Ā" as "A"), and a
    // compatibility form as what it stands for (a full-width "Ａ" as "A").
    const QString decomposed = QString::fromUcs4(&unit, 1).normalized(QString::NormalizationForm_KD);
    const QList<uint> parts = decomposed.toUcs4();
    // An unchanged first part means there is no decomposition to use. Only the first part is
    // printed and the rest dropped, so the "fi" ligature becomes "f" and still takes one column.
    if (!parts.isEmpty() && parts.first() != unit) {
        const char32_t base = parts.first();
        if (base >= 0x20 && base != 0x7F && inTable(codePage, base, &byte)) {
            out.append(byte);
            return;
        }
        // The base letter may itself be missing: "ǿ" decomposes to "ø" plus an accent, and PC437,
        // which has no "ø", prints "o".
        if (const char32_t plain = nearestPlain(base); plain && inTable(codePage, plain, &byte)) {
            out.append(byte);
            return;
        }
    }
    out.append('?');
}

QString cutToColumns(const QString& text, qsizetype columns)
{
    if (columns <= 0)
        return {};
    // Works on code points, so the cut never falls between the two halves of a surrogate pair.
    const QList<uint> codePoints = text.toUcs4();
    qsizetype printed = 0;
    qsizetype keep = 0;
    for (; keep < codePoints.size(); ++keep) {
        // Skipped before the limit is tested, so marks that follow the last kept letter stay with
        // it. Cutting "e", a combining accent and "x" to one column keeps the accent, and encode()
        // can still compose "é".
        if (printsNothing(codePoints[keep]))
            continue;
        if (printed == columns)
            break;
        ++printed;
    }
    if (keep == codePoints.size())
        return text;
    return QString::fromUcs4(reinterpret_cast<const char32_t*>(codePoints.constData()), keep);
}

} // namespace

PrinterCodePage printerCodePageNamed(const QString& name)
{
    // The comparison ignores case, and a name that matches no choice falls back to PC858.
    for (const PrinterCodePageChoice& choice : kPrinterCodePages) {
        if (name.compare(QLatin1String(choice.name), Qt::CaseInsensitive) == 0)
            return choice.codePage;
    }
    return PrinterCodePage::pc858;
}

// Keeps a reference to the array, which must outlive the generator. Nothing is written until a
// method is called.
ReceiptCommandGenerator::ReceiptCommandGenerator(QByteArray& bytes, PrinterCodePage codePage)
    : m_bytes(bytes)
    , m_codePage(codePage)
{ }

void ReceiptCommandGenerator::initializePrinter()
{
    // ESC @ resets the printer, so the table selection must follow it. FS . leaves the two-byte
    // character mode, in which bytes from 0x80 up would be read in pairs. ESC t then takes the
    // enum's value as the table number.
    m_bytes.append("\x1b\x40\x1c\x2e\x1b\x74", 6);
    m_bytes.append(static_cast<char>(m_codePage));
}

void ReceiptCommandGenerator::setAlignment(int alignment)
{
    // ESC a takes 0 for left, 1 for centre and 2 for right; other values are clamped to the
    // nearest end.
    m_bytes.append("\x1b\x61", 2);
    m_bytes.append(static_cast<char>(std::clamp(alignment, 0, 2)));
}

void ReceiptCommandGenerator::setBold(bool on)
{
    m_bytes.append("\x1b\x45", 2);
    m_bytes.append(static_cast<char>(on ? 1 : 0));
}

void ReceiptCommandGenerator::setFontSize(int height, int width)
{
    m_bytes.append("\x1d\x21", 2);
    // Width goes in the upper four bits and height in the lower, each less one. Height 2 and width
    // 3 give 2 * 16 + 1 = 33; normal size, 1 by 1, gives 0.
    m_bytes.append(static_cast<char>(((width - 1) & 15) * 16 + ((height - 1) & 15)));
}

void ReceiptCommandGenerator::printLine(const QString& text)
{
    // The text is neither cut nor wrapped here, so the caller fits it to the paper first.
    m_bytes.append(encode(text, m_codePage));
    m_bytes.append('\n');
}

void ReceiptCommandGenerator::printSeparator(int count)
{
    // A negative count gives no dashes, but the line feed still goes out.
    m_bytes.append(QByteArray(std::max(count, 0), '-'));
    m_bytes.append('\n');
}

void ReceiptCommandGenerator::cutPaper()
{
    // Feeds the paper to the cutter before a partial cut, so the last rows are not cut through.
    // The length is given because the final zero byte would otherwise end the string.
    m_bytes.append("\x1d\x56\x42\x00", 4);
}

void ReceiptCommandGenerator::openCashDrawer()
{
    // Both times are 0x32, or 50 units of 2 ms. The explicit length carries the zero byte that
    // selects the pin.
    m_bytes.append("\x1b\x70\x00\x32\x32", 5);
}

QByteArray ReceiptCommandGenerator::encode(const QString& text, PrinterCodePage codePage)
{
    QByteArray out;
    out.reserve(text.size());
    // Composed first, so that a letter typed with a separate accent keeps it where the table has
    // the accented letter. By code point: a character outside the BMP is never two bytes of its
    // surrogates.
    for (const uint codePoint : text.normalized(QString::NormalizationForm_C).toUcs4())
        appendNearest(out, codePage, codePoint);
    return out;
}

// Reads text bytes, not a command stream: control bytes, line feeds included, come back as "?".
// Substitutions made by encode() are not undone, so "ő" encoded as "o" stays "o".
QString ReceiptCommandGenerator::decode(const QByteArray& bytes, PrinterCodePage codePage)
{
    QString out;
    out.reserve(bytes.size());
    for (const char byte : bytes) {
        const auto value = quint8(byte);
        if (value >= 0x80) {
            const char32_t unit = highOf(codePage, value - 0x80);
            out += QString::fromUcs4(&unit, 1);
            continue;
        }
        out += value >= 0x20 && value < 0x7F ? QChar(value) : QChar(u'?');
    }
    return out;
}

qsizetype ReceiptCommandGenerator::printedLength(const QString& text)
{
    const QList<uint> codePoints = text.toUcs4();
    // A letter typed with a separate accent counts as one column, as it does once composed and
    // printed.
    return std::count_if(codePoints.begin(), codePoints.end(), [](uint unit) { return !printsNothing(unit); });
}

QString ReceiptCommandGenerator::formatColumns(const QString& left, const QString& right, int width)
{
    // The right column is served first and loses characters only when it is wider than the whole
    // row, so a price survives a long name.
    const qsizetype rightLength = std::min<qsizetype>(printedLength(right), std::max(width, 0));
    const QString fittedRight = cutToColumns(right, rightLength);
    const qsizetype room = width - rightLength;
    const qsizetype leftLength = printedLength(left);
    // Strictly less, so at least one space separates the columns. With width 20, "Coffee" and
    // "2.50" get 10 spaces between them.
    if (leftLength + rightLength < width)
        return left + QString(room - leftLength, QLatin1Char(' ')) + fittedRight;
    // With one column or none left over, no character of the left text fits beside its separating
    // space.
    if (room <= 1)
        return QString(room, QLatin1Char(' ')) + fittedRight;
    // With width 10, "Cappuccino" and "2.50" leave room for 6, so the row is "Cappu 2.50".
    return cutToColumns(left, room - 1) + QLatin1Char(' ') + fittedRight;
}

QString ReceiptCommandGenerator::formatThreeColumns(
    const QString& first, const QString& second, const QString& third, int width)
{
    const qsizetype spare = width - (printedLength(first) + printedLength(second) + printedLength(third));
    // Two gaps need at least two spaces. Without them the texts are joined by single spaces and
    // cut at the end, so the third column is the first to lose characters.
    if (spare < 2) {
        const QString joined = first + QLatin1Char(' ') + second + QLatin1Char(' ') + third;
        const QString cut = cutToColumns(joined, std::max(width, 0));
        return cut + QString(std::max<qsizetype>(width - printedLength(cut), 0), QLatin1Char(' '));
    }
    // An odd remainder goes to the second gap: 7 spare columns become 3 and 4.
    const qsizetype firstGap = spare / 2;
    return first + QString(firstGap, QLatin1Char(' ')) + second + QString(spare - firstGap, QLatin1Char(' ')) + third;
}

QStringList ReceiptCommandGenerator::wrapColumns(const QString& text, int width)
{
    QStringList rows;
    if (width <= 0)
        return rows;
    QString row;
    // Runs of spaces count as one and leading spaces vanish, because empty parts are skipped.
    for (QString word : text.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        // The 1 is the space before the word; a word that fills the row exactly still fits.
        if (!row.isEmpty() && printedLength(row) + 1 + printedLength(word) <= width) {
            row += QLatin1Char(' ') + word;
            continue;
        }
        if (!row.isEmpty())
            rows << row;
        row.clear();
        // A word wider than a row is split hard: "abcdefgh" at width 3 gives "abc" and "def", and
        // "gh" starts a row that later words may join. The width is at least 1 here, so each pass
        // shortens the word.
        while (printedLength(word) > width) {
            const QString head = cutToColumns(word, width);
            rows << head;
            word = word.mid(head.size());
        }
        row = word;
    }
    // Text without words still gives one empty row, while a width of zero or less gives none.
    if (!row.isEmpty() || rows.isEmpty())
        rows << row;
    return rows;
}
