#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// The character table the printer is switched to at initialisation, with its ESC t number.
enum class PrinterCodePage {
    pc437 = 0, // the printers' factory table
    pc850 = 2, // multilingual Latin-1
    pc858 = 19, // PC850 with the euro sign at 0xD5
};

// The code pages a printer can be set to, with the names its card and its record use.
struct PrinterCodePageChoice
{
    PrinterCodePage codePage;
    const char* name;
};
inline constexpr PrinterCodePageChoice kPrinterCodePages[]
    = {{PrinterCodePage::pc858, "PC858"}, {PrinterCodePage::pc437, "PC437"}, {PrinterCodePage::pc850, "PC850"}};
// A stored name as its code page: PC858 for an unset or unknown one.
PrinterCodePage printerCodePageNamed(const QString& name);

// Appends ESC/POS commands and lines of text to a byte list that the caller owns. Text goes
// through one code-page encoder, so no text can ever form a command: a character the table lacks
// prints as the nearest it has (a dash as "-", "ő" as "o"), an emoji prints nothing, and "?" stands
// only where nothing is near and for every control character.
class ReceiptCommandGenerator
{
public:
    explicit ReceiptCommandGenerator(QByteArray& bytes, PrinterCodePage codePage = PrinterCodePage::pc858);

    // ESC @, FS . (no double-byte mode) and ESC t selecting the code page, so the printer reads
    // every byte in the table the encoder wrote it for.
    void initializePrinter();
    // 0 left, 1 centre, 2 right.
    void setAlignment(int alignment);
    void setBold(bool on);
    // Height, then width multiplier, 1 to 16 each.
    void setFontSize(int height, int width);
    void printLine(const QString& text);
    void printSeparator(int count);
    // GS V 66 0: feed and partial cut.
    void cutPaper();
    // ESC p 0 50 50: pulse on connector pin 2.
    void openCashDrawer();

    // The text as the printer's table holds it, at most one byte per character.
    static QByteArray encode(const QString& text, PrinterCodePage codePage = PrinterCodePage::pc858);
    // What the printer shows for bytes in the table; control bytes come back as "?".
    static QString decode(const QByteArray& bytes, PrinterCodePage codePage = PrinterCodePage::pc858);
    // Printed columns of a text: one per character (code point) that prints, whatever the table.
    static qsizetype printedLength(const QString& text);
    // Left text at the start, right text at the end, exactly width long. A pair that does not fit
    // keeps one space and cuts the left text; a right text wider than the line is cut too.
    static QString formatColumns(const QString& left, const QString& right, int width);
    // Three texts across exactly width columns, the spare spaces split over the two gaps (the first
    // gets the smaller half). What does not fit with single spaces is cut from the end.
    static QString formatThreeColumns(const QString& first, const QString& second, const QString& third, int width);
    // The text in rows of at most width columns, broken between words; a word longer than a row is
    // broken inside. Nothing is cut.
    static QStringList wrapColumns(const QString& text, int width);

private:
    QByteArray& m_bytes;
    PrinterCodePage m_codePage;
};
