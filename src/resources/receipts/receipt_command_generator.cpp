/*
 * Turns text and layout requests into ESC/POS bytes appended to a buffer the caller owns. Text
 * passes through encode, which yields one byte per code point and no control bytes, so commands
 * and line feeds come only from the methods that append them. The column helpers measure in code
 * points as well, which keeps their padding in step with the bytes printed at single width.
 * initializePrinter should precede printed text, since it selects the code page.
 */
#include "resources/receipts/receipt_command_generator.h"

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

// Printable ASCII keeps its value; other characters get 0x80 plus their position in the table. For
// example, é (0x00E9) stands at index 2 and becomes 0x82. Control characters and characters
// outside the table become "?", even a line feed inside a name.
char encodePc858(char32_t unit)
{
    if (unit >= 0x20 && unit < 0x7F)
        return static_cast<char>(unit);
    // Everything in the table's upper half is a printable glyph, never a command.
    const auto it = std::find(kPc858High.begin(), kPc858High.end(), unit);
    if (it != kPc858High.end())
        return static_cast<char>(0x80 + (it - kPc858High.begin()));
    return '?';
}

// Cuts by code point, not by UTF-16 unit, so a surrogate pair is never split and the result
// matches what encode prints.
QString cutToColumns(const QString& text, qsizetype columns)
{
    if (columns <= 0)
        return {};
    const QList<uint> codePoints = text.toUcs4();
    if (codePoints.size() <= columns)
        return text;
    return QString::fromUcs4(reinterpret_cast<const char32_t*>(codePoints.constData()), columns);
}

} // namespace

// Keeps a reference to the array, not a copy: the array must outlive the generator, and callers
// may append to it between calls.
ReceiptCommandGenerator::ReceiptCommandGenerator(QByteArray& bytes, PrinterCodePage codePage)
    : m_bytes(bytes)
    , m_codePage(codePage)
{ }

void ReceiptCommandGenerator::initializePrinter()
{
    // The last two bytes open the code page command; the byte appended next is its argument, so
    // nothing may come between them.
    m_bytes.append("\x1b\x40\x1c\x2e\x1b\x74", 6);
    m_bytes.append(static_cast<char>(m_codePage));
}

void ReceiptCommandGenerator::setAlignment(int alignment)
{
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
    // Both factors are stored less one, width in the high four bits and height in the low four:
    // height 1 and width 2 give 0x10, height 2 and width 1 give 0x01.
    m_bytes.append(static_cast<char>(((width - 1) & 15) * 16 + ((height - 1) & 15)));
}

void ReceiptCommandGenerator::printLine(const QString& text)
{
    m_bytes.append(encode(text, m_codePage));
    m_bytes.append('\n');
}

void ReceiptCommandGenerator::printSeparator(int count)
{
    m_bytes.append(QByteArray(std::max(count, 0), '-'));
    m_bytes.append('\n');
}

void ReceiptCommandGenerator::cutPaper()
{
    // The length is given because the command ends in a zero byte, which would otherwise be taken
    // for the end of the string.
    m_bytes.append("\x1d\x56\x42\x00", 4);
}

void ReceiptCommandGenerator::openCashDrawer()
{
    m_bytes.append("\x1b\x70\x00\x32\x32", 5);
}

QByteArray ReceiptCommandGenerator::encode(const QString& text, PrinterCodePage codePage)
{
    Q_UNUSED(codePage); // one table so far
    QByteArray out;
    out.reserve(text.size());
    // By code point: a character outside the BMP is one "?", never two bytes of its surrogates.
    for (const uint codePoint : text.toUcs4())
        out.append(encodePc858(codePoint));
    return out;
}

// The way back from encode for printable text; control bytes, line feeds included, come out as
// "?".
QString ReceiptCommandGenerator::decode(const QByteArray& bytes, PrinterCodePage codePage)
{
    Q_UNUSED(codePage);
    QString out;
    out.reserve(bytes.size());
    for (const char byte : bytes) {
        const auto value = quint8(byte);
        if (value >= 0x80)
            out += QString::fromUcs4(&kPc858High[value - 0x80], 1);
        else
            out += value >= 0x20 && value < 0x7F ? QChar(value) : QChar(u'?');
    }
    return out;
}

qsizetype ReceiptCommandGenerator::printedLength(const QString& text)
{
    return text.toUcs4().size();
}

QString ReceiptCommandGenerator::formatColumns(const QString& left, const QString& right, int width)
{
    // The right text has priority: it is cut only when it is wider than the whole line, and the
    // left text gets what remains.
    const qsizetype rightLength = std::min<qsizetype>(printedLength(right), std::max(width, 0));
    const QString fittedRight = cutToColumns(right, rightLength);
    const qsizetype room = width - rightLength;
    const qsizetype leftLength = printedLength(left);
    // Strictly less, so that at least one space parts the two texts.
    if (leftLength + rightLength < width)
        return left + QString(room - leftLength, QLatin1Char(' ')) + fittedRight;
    if (room <= 1)
        return QString(room, QLatin1Char(' ')) + fittedRight;
    // With width 10, a left text of 7 and a right text of 5, room is 5: four characters of the
    // left, one space and the right fill the line exactly.
    return cutToColumns(left, room - 1) + QLatin1Char(' ') + fittedRight;
}

QString ReceiptCommandGenerator::formatThreeColumns(
    const QString& first, const QString& second, const QString& third, int width)
{
    const qsizetype spare = width - (printedLength(first) + printedLength(second) + printedLength(third));
    // Two gaps need two spaces. With fewer to spare, the texts are joined by single spaces and cut
    // at the end, so the third text loses characters first.
    if (spare < 2) {
        const QString joined = first + QLatin1Char(' ') + second + QLatin1Char(' ') + third;
        const QString cut = cutToColumns(joined, std::max(width, 0));
        return cut + QString(std::max<qsizetype>(width - printedLength(cut), 0), QLatin1Char(' '));
    }
    // An odd space goes to the second gap: 7 to spare gives gaps of 3 and 4.
    const qsizetype firstGap = spare / 2;
    return first + QString(firstGap, QLatin1Char(' ')) + second + QString(spare - firstGap, QLatin1Char(' ')) + third;
}
