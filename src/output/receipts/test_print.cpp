/*
 * Builds a fixed sample slip in a local buffer: two headings, separators, then the same character
 * rows first in bold and again in normal weight. Blank lines are appended straight to the buffer
 * the generator writes to, so they keep their place between its commands.
 */
#include "output/receipts/test_print.h"

#include "output/receipts/receipt_command_generator.h"

QByteArray buildPrintTest()
{
    return buildPrintTest(48);
}

QByteArray buildPrintTest(int lineWidth)
{
    QByteArray bytes;
    ReceiptCommandGenerator out(bytes);
    QString punctuation;
    // Runs from '!' to '~', leaving out space and DEL; what is neither letter nor digit is kept.
    for (char c = 33; c < 127; ++c) {
        if (!QChar(c).isLetterOrNumber())
            punctuation += QLatin1Char(c);
    }
    const QStringList sample {QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZ"),
        QStringLiteral("abcdefghijklmnopqrstuvwxyz"), QStringLiteral("0123456789"), punctuation};

    out.initializePrinter();
    out.setAlignment(1);
    out.setFontSize(2, 2);
    out.setBold(true);
    out.printLine(QStringLiteral("TEST PRINT"));
    bytes.append('\n');
    out.setFontSize(2, 1);
    out.printLine(QStringLiteral("Test Print"));
    out.setFontSize(1, 1);
    bytes.append('\n');
    out.setAlignment(0);
    for (const int width : {42, 48}) {
        // The 42-column rule is printed for any lineWidth, the 48-column one only from 48 up: a
        // width of 44 gives just the first.
        if (width > lineWidth && width != 42)
            continue;
        out.printLine(QStringLiteral("Seperator: %1").arg(width));
        out.printSeparator(width);
        bytes.append('\n');
    }
    out.setFontSize(1, 1);
    for (const QString& line : sample)
        out.printLine(line);
    out.setBold(false);
    bytes.append('\n');
    for (const QString& line : sample)
        out.printLine(line);
    bytes.append("\n\n");
    out.cutPaper();
    return bytes;
}
