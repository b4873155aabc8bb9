/*
 * Checks the bytes that slips are made of and the way they reach a printer. Encoder, layout and
 * command tests compare generator output with byte strings written out by hand, so a changed
 * escape sequence or column shows as a failed comparison. Kitchen orders and receipts are built
 * from small in-memory shops, whose records a test alters before the slip is built. Transport
 * tests send jobs over loopback to a PrinterSim or to a bare QTcpServer, with awaitTask turning a
 * coroutine's failure into an ordinary exception. One test replaces the process-wide
 * NetworkPrinter defaults and puts them back, since tests that run later share them.
 */
#include "models/basket.h"
#include "models/basket_line.h"
#include "models/receipt_printer.h"
#include "output/receipts/extension_service.h"
#include "output/receipts/kitchen_order.h"
#include "output/receipts/open_cashdrawer.h"
#include "output/receipts/receipt_command_generator.h"
#include "output/receipts/slip_formats.h"
#include "output/receipts/tax_invoice.h"
#include "platform/network_printer.h"
#include "printer_sim.h"
#include "slip_fixture.h"
#include "support/log_capture.h"

#include <QElapsedTimer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

namespace {

// Runs a task to its end and rethrows what it threw.
void awaitTask(QCoro::Task<void>&& task)
{
    // Lives in this frame while the coroutine writes to it by reference, which holds because
    // waitFor does not return before the guarded task has ended.
    std::exception_ptr error;
    // The lambda captures nothing and takes the task by value, so the coroutine frame owns what it
    // needs after a suspension. A capture would live in the lambda object instead of in the frame.
    auto guarded = [](QCoro::Task<void> inner, std::exception_ptr& caught) -> QCoro::Task<void> {
        try {
            co_await std::move(inner);
        } catch (...) {
            // Keeps the original exception object, so a caller can still catch PrinterError by its
            // own type after the rethrow.
            caught = std::current_exception();
        }
    };
    QCoro::waitFor(guarded(std::move(task), error));
    if (error)
        std::rethrow_exception(error);
}

QByteArray bytesOf(std::initializer_list<int> values)
{
    QByteArray out;
    // Taking ints and casting each one lets callers write values above 127, which a braced list of
    // char would refuse as narrowing where char is signed.
    for (const int value : values)
        out.append(char(value));
    return out;
}

using Gen = ReceiptCommandGenerator;

// The heading every slip opens with: ESC @, FS ., ESC t 19.
const QByteArray kInit = bytesOf({27, 64, 28, 46, 27, 116, 19});

std::shared_ptr<ReceiptPrinter> networkPrinter(const QString& address, std::optional<qint64> width = std::nullopt)
{
    // With no width given, charactersPerLine stays unset, and the kitchen order tests then expect
    // the 42-column layout.
    auto printer = std::make_shared<ReceiptPrinter>();
    printer->type = QStringLiteral("ip");
    printer->address = address;
    printer->description = QStringLiteral("Kitchen");
    printer->charactersPerLine = width;
    return printer;
}

// One small shop: a site, a cashier, a drinks category and a food one, two products (one a variant
// whose parent is a drink), and a composite line with its component.
struct KitchenFixture
{
    // The basket, its lines and the lookup are public so that a test can remove or change records
    // before building a slip. Lines and lookup meet through guids: a line names a product, and a
    // product names its category and perhaps a parent product.
    Basket basket;
    std::vector<std::shared_ptr<BasketLine>> lines;
    SlipLookup lookup;

    KitchenFixture()
    {
        basket.documentNumber = QStringLiteral("B-0042");
        // Same guid as the cashier in the lookup below, so the basket and the user record agree on
        // who made the sale.
        basket.cashierGuid = QStringLiteral("u1");
        basket.note = QStringLiteral("Table 4");
        lookup.site = std::make_shared<Site>();
        lookup.site->name = QStringLiteral("Main Street");
        lookup.cashier = std::make_shared<User>();
        lookup.cashier->guid = QStringLiteral("u1");
        lookup.cashier->fname = QStringLiteral("Ann");
        lookup.cashier->sname = QStringLiteral("Lee");
        addCategory(QStringLiteral("c-drinks"), QStringLiteral("Drinks"));
        addCategory(QStringLiteral("c-food"), QStringLiteral("Food"));
        addProduct(QStringLiteral("p-cola"), QStringLiteral("Cola"), QStringLiteral("c-drinks"), std::nullopt,
            QStringLiteral("can"));
        // A variant filed under Food whose parent is a drink: it goes by the parent.
        addProduct(QStringLiteral("p-cola-lg"), QStringLiteral("Cola Large"), QStringLiteral("c-food"),
            QStringLiteral("p-cola"), std::nullopt);
        addProduct(
            QStringLiteral("p-burger"), QStringLiteral("Burger"), QStringLiteral("c-food"), std::nullopt, std::nullopt);
        // The three lines cover three cases: a quantity with a note, a component with a parent
        // line, and a line with no quantity, which is expected to print as 0.
        addLine(QStringLiteral("p-burger"), 2.0, QStringLiteral("no onion"), std::nullopt);
        // addLine sets no guid, so no line in the fixture is called l-burger. The expected slips
        // leave this line out although its parent cannot be found among the lines.
        addLine(QStringLiteral("p-cola"), 0.5, std::nullopt, QStringLiteral("l-burger")); // component: never printed
        addLine(QStringLiteral("p-cola-lg"), std::nullopt, std::nullopt, std::nullopt);
    }
    void addCategory(const QString& guid, const QString& name)
    {
        auto category = std::make_shared<VCategory>();
        category->guid = guid;
        category->name = name;
        lookup.categories.insert(guid, category);
    }
    void addProduct(const QString& guid, const QString& name, const QString& category, std::optional<QString> parent,
        std::optional<QString> unit)
    {
        auto product = std::make_shared<Product>();
        product->guid = guid;
        product->name = name;
        product->categoryGuid = category;
        product->parent = std::move(parent);
        product->unit = std::move(unit);
        // The map holds a shared pointer, so a test that fetches a product with value() and
        // changes it changes the record that the slip builder reads.
        lookup.products.insert(guid, product);
    }
    void addLine(
        const QString& product, std::optional<double> qty, std::optional<QString> note, std::optional<QString> parent)
    {
        auto line = std::make_shared<BasketLine>();
        line->productGuid = product;
        line->qty = qty;
        line->note = std::move(note);
        line->parent = std::move(parent);
        lines.push_back(line);
    }
};

// Month, day, hour, minute and second are single digits, so the expected 07-03-2026 and 09:05:03
// also prove the zero padding and the day-first order.
const QDateTime kPrintedAt(QDate(2026, 3, 7), QTime(9, 5, 3));

// Wraps one item row in its style bytes: double width and bold on, then bold off and normal size.
// The newline sits inside the styled span, so the reset comes after the row has been printed.
QByteArray itemRow(const QByteArray& row)
{
    return bytesOf({29, 33, 16, 27, 69, 1}) + row + "\n" + bytesOf({27, 69, 0, 29, 33, 0});
}

// Builds the end of a kitchen order: note, blank line, rule, blank lines and cut. The width has to
// be that of the printer under test, or the rule will not match.
QByteArray kitchenTail(const QByteArray& note, int width = 42)
{
    const QByteArray rule = QByteArray(width, '-') + '\n';
    return "Note: " + note + "\n\n" + rule + "\n\n" + bytesOf({29, 86, 66, 0});
}

} // namespace

// Qt Test runs the private slots in order of declaration. A slot whose name ends in _data fills a
// table, and the slot of the same name without the ending runs once for each row of it.
class TestReceipts : public QObject
{
    Q_OBJECT

private slots:
    void slipsPrintWhatTheyHave_data();
    void slipsPrintWhatTheyHave();
    void encoderMapsTextToTheCodePage_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("ascii") << QStringLiteral("Total 12.50") << QByteArray("Total 12.50");
        QTest::newRow("e acute") << QStringLiteral("café") << QByteArray("caf\x82");
        QTest::newRow("u umlaut") << QStringLiteral("Müller") << QByteArray("M\x81ller");
        // The literal is split because a hex escape takes as many hex digits as follow: written
        // together, the 5 would become part of the escape.
        QTest::newRow("euro") << QStringLiteral("€5")
                              << QByteArray("\xd5"
                                            "5");
        QTest::newRow("n tilde") << QStringLiteral("Año") << QByteArray("A\xa4o");
        QTest::newRow("cjk") << QStringLiteral("茶 tea") << QByteArray("? tea");
        // An emoji gives no byte at all, while the CJK row above and the row below give a question
        // mark. Columns depend on this difference, as a dropped character takes up no space.
        QTest::newRow("an emoji prints nothing") << QStringLiteral("a\U0001F600b") << QByteArray("ab");
        QTest::newRow("outside the BMP with nothing near is one mark")
            << QStringLiteral("a\U00020000b") << QByteArray("a?b");
        // ESC, newline, tab and DEL each become one question mark, so a note can neither start a
        // command nor break the line. The literal is split after the escape because b is a hex
        // digit.
        QTest::newRow("control characters") << QStringLiteral("a\x1b"
                                                              "b\nc\td\x7f")
                                            << QByteArray("a?b?c?d?");
        QTest::newRow("C1 controls") << QString(QChar(0x9b)) << QByteArray("?");
        // Low bytes ESC p 0 "22" would open the drawer if text were cut to 8 bits.
        QTest::newRow("drawer kick in a note")
            << (QStringLiteral("ěp") + QChar(0x100) + QStringLiteral("22")) << QByteArray("epA22");
    }
    void encoderMapsTextToTheCodePage()
    {
        QFETCH(QString, text);
        QFETCH(QByteArray, bytes);
        QCOMPARE(Gen::encode(text), bytes);
        QByteArray line;
        // printLine must give the same bytes as encode plus one newline, so text takes the same
        // mapping whichever of the two is called.
        Gen(line).printLine(text);
        QCOMPARE(line, bytes + '\n');
    }

    void eachCodePageHasItsOwnTable_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("bytes");
        // The number sent after ESC t, which tells the printer which table to use. It has to match
        // the table used for encoding, since the same byte shows different characters in different
        // tables.
        QTest::addColumn<char>("escT");
        QTest::newRow("unset is PC858") << "" << QStringLiteral("€é") << QByteArray("\xd5\x82") << char(19);
        QTest::newRow("PC858") << "PC858" << QStringLiteral("€é") << QByteArray("\xd5\x82") << char(19);
        // Byte 0xD5 is the euro sign in PC858 and the dotless i in PC850. The euro therefore falls
        // back to E here, while the dotless i takes the byte.
        QTest::newRow("PC850 has no euro") << "PC850" << QStringLiteral("€ıé") << QByteArray("E\xd5\x82") << char(2);
        // The lower-case name shows that the lookup ignores case. Ø is missing from PC437 and
        // prints as O, and the other four characters have bytes of their own.
        QTest::newRow("PC437") << "pc437" << QStringLiteral("é£Ø½ß") << QByteArray("\x82\x9cO\xab\xe1") << char(0);
        QTest::newRow("unknown is PC858") << "KOI8" << QStringLiteral("Ø") << QByteArray("\x9d") << char(19);
    }
    void eachCodePageHasItsOwnTable()
    {
        QFETCH(QString, name);
        QFETCH(QString, text);
        QFETCH(QByteArray, bytes);
        QFETCH(char, escT);
        const PrinterCodePage page = printerCodePageNamed(name);
        QCOMPARE(Gen::encode(text, page), bytes);
        QByteArray init;
        Gen(init, page).initializePrinter();
        // The selector is added as a char, so the zero for PC437 is kept as a byte. Inside a C
        // string it would count as the terminator.
        QCOMPARE(init, QByteArray("\x1b\x40\x1c\x2e\x1b\x74", 6) + escT);
        // What the printer shows for every byte reads back as the same byte.
        QByteArray all;
        // Covers the upper half, where the tables differ. The round trip holds only if no two
        // bytes of a table decode to the same character.
        for (int b = 0x80; b < 0x100; ++b)
            all.append(char(b));
        QCOMPARE(Gen::encode(Gen::decode(all, page), page), all);
        // The printer's record chooses the table of every slip.
        ReceiptPrinter printer;
        printer.compatibilityMode = name;
        QCOMPARE(slipCodePage(printer), page);
    }

    void noTextFormsACommandByte()
    {
        // Every character of the BMP, alone: what comes out is one printable byte, or nothing for a
        // character that prints nothing, and the columns count it so.
        for (char32_t unit = 0; unit < 0x10000; ++unit) {
            // Surrogate halves are not characters by themselves; pairs are covered by the rows
            // outside the BMP in the encoder test.
            if (unit >= 0xD800 && unit < 0xE000)
                continue;
            const QString text = QString(QChar(char16_t(unit)));
            const QByteArray out = Gen::encode(text);
            // Both conditions matter: one byte at most per character, and a printedLength that
            // agrees. If the two drifted apart, padded columns would end at the wrong place.
            if (out.size() > 1 || out.size() != Gen::printedLength(text))
                QFAIL(qPrintable(QStringLiteral("U+%1 gives %2 bytes").arg(uint(unit), 4, 16).arg(out.size())));
            if (out.isEmpty())
                continue;
            // Read as unsigned, since a signed char holding 0x82 is negative and would wrongly
            // count as below 0x20.
            const auto byte = quint8(out[0]);
            if (byte < 0x20 || byte == 0x7F)
                QFAIL(qPrintable(QStringLiteral("U+%1 gives byte %2").arg(uint(unit), 4, 16).arg(byte)));
        }
    }

    void theNearestCharacterPrintsWhereTheTableLacksOne_data()
    {
        QTest::addColumn<QString>("codePage");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("printed");
        QTest::newRow("dashes") << "PC858" << QStringLiteral("Tea — large – hot")
                                << QStringLiteral("Tea - large - hot");
        QTest::newRow("quotes") << "PC858" << QStringLiteral("Joe’s ‘best’ “tea”")
                                << QStringLiteral("Joe's 'best' \"tea\"");
        QTest::newRow("accents stay") << "PC858" << QStringLiteral("Café Crème Müsli Ñandú")
                                      << QStringLiteral("Café Crème Müsli Ñandú");
        // The letter e followed by a combining acute accent has to come out as the single
        // character é, taking one column and not two.
        QTest::newRow("accent typed apart") << "PC858" << QStringLiteral("Cafe\u0301") << QStringLiteral("Café");
        QTest::newRow("letters the table lacks")
            << "PC858" << QStringLiteral("Łódź Dvořák") << QStringLiteral("Lódz Dvorák");
        // The emoji and its skin tone modifier vanish together, but the space between the two
        // emoji stays, which gives the single space before the exclamation mark.
        QTest::newRow("emoji dropped") << "PC858" << QStringLiteral("Latte☕ 👍🏽!") << QStringLiteral("Latte !");
        // A flag is two regional indicator characters, and the second picture is two emoji tied by
        // a joiner. None of these parts may leave a question mark behind.
        QTest::newRow("flag and joined emoji dropped")
            << "PC858" << QStringLiteral("Tea🇿🇦 👩‍🍳") << QStringLiteral("Tea ");
        // The ellipsis becomes one dot and not three, which keeps the rule of at most one byte per
        // character.
        QTest::newRow("ellipsis and bullet") << "PC858" << QStringLiteral("Wait… • ok") << QStringLiteral("Wait. * ok");
        QTest::newRow("nothing near") << "PC858" << QStringLiteral("茶 Σ") << QStringLiteral("? ?");
        QTest::newRow("euro in PC858") << "PC858" << QStringLiteral("€5") << QStringLiteral("€5");
        QTest::newRow("euro in PC437") << "PC437" << QStringLiteral("€5") << QStringLiteral("E5");
        QTest::newRow("PC437 keeps its own")
            << "PC437" << QStringLiteral("Ångström £ ½ ß") << QStringLiteral("Ångström £ ½ ß");
        QTest::newRow("PC437 lacks Ø and Á") << "PC437" << QStringLiteral("Øl Ávila") << QStringLiteral("Ol Avila");
        QTest::newRow("PC850 has ı, not €") << "PC850" << QStringLiteral("ıi €") << QStringLiteral("ıi E");
    }
    // Printed on the loopback printer and read back by it in the table the slip selected.
    void theNearestCharacterPrintsWhereTheTableLacksOne()
    {
        QFETCH(QString, codePage);
        QFETCH(QString, text);
        QFETCH(QString, printed);
        const PrinterCodePage page = printerCodePageNamed(codePage);
        QByteArray job;
        Gen gen(job, page);
        // Has to come before the text: it selects the code page by which the simulator decodes the
        // bytes that follow.
        gen.initializePrinter();
        gen.printLine(text);
        // The columns count what prints: the right text ends at the line's end.
        gen.printLine(Gen::formatColumns(text, QStringLiteral("12.50"), 42));
        PrinterSim sim;
        QVERIFY(sim.listen());
        // The port is read after listen() has succeeded, because the simulator has no port to
        // connect to before that.
        const NetworkPrinter printer({.port = sim.port()});
        awaitTask(printer.print(QStringLiteral("127.0.0.1"), job));
        // Runs the event loop until the job has arrived. The print task ending says that the bytes
        // were sent, not that the simulator has already taken them in.
        QTRY_COMPARE(sim.jobs().size(), 1);
        const QList<SimLine> lines = PrinterSim::parse(sim.jobs().first());
        QCOMPARE(lines.size(), 2);
        QCOMPARE(lines[0].text, printed);
        QCOMPARE(lines[1].text.size(), 42);
        // The text must sit at the left and the amount at the right of the same 42 columns, so
        // dropped or composed characters have to be made up for by padding.
        QVERIFY2(lines[1].text.startsWith(printed) && lines[1].text.endsWith(QStringLiteral(" 12.50")),
            qPrintable(lines[1].text));
    }

    void encoderAndDecoderAgreeOnTheTable()
    {
        QByteArray all;
        // Covers the printable range of the default table, ASCII included. DEL is left out because
        // the encoder replaces it with a question mark, so it cannot survive the round trip.
        for (int b = 0x20; b < 0x100; ++b)
            if (b != 0x7F)
                all.append(char(b));
        QCOMPARE(Gen::encode(Gen::decode(all)), all);
    }

    void commandsAppendTheirBytes_data()
    {
        // Rows hold the call itself, so one test body serves every command. The explicit
        // std::function around each lambda is needed because a value's type must be exactly the
        // type of its column.
        QTest::addColumn<std::function<void(Gen&)>>("call");
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("initialise") << std::function<void(Gen&)>([](Gen& g) { g.initializePrinter(); }) << kInit;
        QTest::newRow("centre") << std::function<void(Gen&)>([](Gen& g) { g.setAlignment(1); }) << bytesOf({27, 97, 1});
        QTest::newRow("bold off") << std::function<void(Gen&)>([](Gen& g) { g.setBold(false); })
                                  << bytesOf({27, 69, 0});
        // The arguments are height, then width. The size byte is (width - 1) * 16 + (height - 1):
        // 2,1 gives 1, 1,2 gives 16 and 2,2 gives 17.
        QTest::newRow("double height") << std::function<void(Gen&)>([](Gen& g) { g.setFontSize(2, 1); })
                                       << bytesOf({29, 33, 1});
        QTest::newRow("double width") << std::function<void(Gen&)>([](Gen& g) { g.setFontSize(1, 2); })
                                      << bytesOf({29, 33, 16});
        QTest::newRow("double both") << std::function<void(Gen&)>([](Gen& g) { g.setFontSize(2, 2); })
                                     << bytesOf({29, 33, 17});
        QTest::newRow("empty line") << std::function<void(Gen&)>([](Gen& g) { g.printLine({}); }) << QByteArray("\n");
        // A rule of no width still ends its line, so the slip moves down by one row.
        QTest::newRow("rule of 0") << std::function<void(Gen&)>([](Gen& g) { g.printSeparator(0); })
                                   << QByteArray("\n");
        QTest::newRow("rule of 42") << std::function<void(Gen&)>([](Gen& g) { g.printSeparator(42); })
                                    << QByteArray(42, '-') + '\n';
        QTest::newRow("cut") << std::function<void(Gen&)>([](Gen& g) { g.cutPaper(); }) << bytesOf({29, 86, 66, 0});
        QTest::newRow("drawer") << std::function<void(Gen&)>([](Gen& g) { g.openCashDrawer(); })
                                << bytesOf({27, 112, 0, 50, 50});
    }
    void commandsAppendTheirBytes()
    {
        QFETCH(std::function<void(Gen&)>, call);
        QFETCH(QByteArray, bytes);
        // Starting from a buffer that is not empty proves that a command appends to the slip and
        // does not overwrite what is there.
        QByteArray out("x");
        Gen generator(out);
        call(generator);
        QCOMPARE(out, "x" + bytes);
    }

    // The drawer job is shorter than a slip's heading: it resets the printer but selects no code
    // page, as it prints no text.
    void drawerSlipIsInitialiseThenPulse() { QCOMPARE(openCashDrawer(), bytesOf({27, 64, 27, 112, 0, 50, 50})); }

    void columnsFillExactlyTheWidth_data()
    {
        QTest::addColumn<QString>("left");
        QTest::addColumn<QString>("right");
        QTest::addColumn<int>("width");
        QTest::addColumn<QString>("expected");
        // 16 and 14 characters leave 12 of the 42 columns for padding.
        QTest::newRow("date and time") << QStringLiteral("Date: 07-03-2026") << QStringLiteral("Time: 09:05:03") << 42
                                       << QStringLiteral("Date: 07-03-2026            Time: 09:05:03");
        QTest::newRow("one short of full")
            << QString(30, 'L') << QString(11, 'R') << 42 << QString(30, 'L') + ' ' + QString(11, 'R');
        // 30 and 12 would fill the line with no gap, so the left side gives up one character for
        // the space. The right side, usually an amount, is kept whole.
        QTest::newRow("exactly full cuts the left")
            << QString(30, 'L') << QString(12, 'R') << 42 << QString(29, 'L') + ' ' + QString(12, 'R');
        // The amount takes 4 of 20 columns and the space 1, so 15 characters of the left text
        // remain.
        QTest::newRow("long left") << QString(60, 'L') << QStringLiteral("9.99") << 20
                                   << QString(15, 'L') + QStringLiteral(" 9.99");
        // The right side is cut only when it is wider than the line by itself; nothing of the left
        // side is printed then.
        QTest::newRow("right wider than the line") << QStringLiteral("a") << QString(25, 'R') << 20 << QString(20, 'R');
        QTest::newRow("accents count once")
            << QStringLiteral("Café") << QStringLiteral("€1") << 10 << QStringLiteral("Café    €1");
        QTest::newRow("empty both") << QString() << QString() << 5 << QStringLiteral("     ");
    }
    void columnsFillExactlyTheWidth()
    {
        QFETCH(QString, left);
        QFETCH(QString, right);
        QFETCH(int, width);
        QFETCH(QString, expected);
        const QString line = Gen::formatColumns(left, right, width);
        QCOMPARE(line, expected);
        // Measures encoded bytes and not characters, since the printer advances one column per
        // byte.
        QCOMPARE(Gen::encode(line).size(), width);
    }

    void threeColumnsFillExactlyTheWidth_data()
    {
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("second");
        QTest::addColumn<QString>("third");
        QTest::addColumn<int>("width");
        QTest::addColumn<QString>("expected");
        // The texts take 3 + 2 + 6 = 11 of 21 columns, and the spare 10 is split into 5 and 5.
        QTest::newRow("spare split") << QStringLiteral("2.0") << QStringLiteral("kg") << QStringLiteral("Coffee") << 21
                                     << QStringLiteral("2.0     kg     Coffee");
        // With 3 spare columns the first gap gets 1 and the second 2, so the odd space goes after
        // the middle column.
        QTest::newRow("odd spare") << QStringLiteral("1") << QStringLiteral("x") << QStringLiteral("y") << 6
                                   << QStringLiteral("1 x  y");
        QTest::newRow("just fits with single spaces")
            << QStringLiteral("1") << QStringLiteral("x") << QStringLiteral("yy") << 6 << QStringLiteral("1 x yy");
        // Single spaces are kept around the middle text, here two blanks: 4 + 1 + 2 + 1 = 8
        // columns, which leaves 13 of 21 for the dish name.
        QTest::newRow("too long cuts the end")
            << QStringLiteral("12.5") << QStringLiteral("  ") << QStringLiteral("Very long dish name") << 21
            << QStringLiteral("12.5    Very long dis");
    }
    void threeColumnsFillExactlyTheWidth()
    {
        QFETCH(QString, first);
        QFETCH(QString, second);
        QFETCH(QString, third);
        QFETCH(int, width);
        QFETCH(QString, expected);
        const QString line = Gen::formatThreeColumns(first, second, third, width);
        QCOMPARE(line, expected);
        QCOMPARE(line.size(), width);
    }

    void kitchenOrderForEveryCategory()
    {
        KitchenFixture shop;
        LogCapture log({"tuvane.receipts"});
        const auto printer = networkPrinter(QStringLiteral("127.0.0.1"));
        // Double-width type halves the 42 columns to 21: 3 + 12 + 6 for the burger and 1 + 10 + 10
        // for the cola. The item's note follows in normal type, after the style has been reset.
        const QByteArray items = itemRow("2.0" + QByteArray(12, ' ') + "Burger") + "   Note: no onion\n"
            + itemRow("0" + QByteArray(10, ' ') + "Cola Large");
        const QByteArray expected = kInit + bytesOf({27, 97, 1, 29, 33, 17, 27, 69, 1}) + "B-0042\n\n"
            + bytesOf({29, 33, 1, 27, 69, 0}) + "KITCHEN ORDER\n" + bytesOf({29, 33, 0}) + "\n"
            + bytesOf({27, 97, 0, 27, 69, 1}) + "Date: 07-03-2026            Time: 09:05:03\n" + bytesOf({27, 69, 0})
            + "Store: Main Street\nCashier: Ann Lee\nPrinter: Kitchen\n\n" + QByteArray(42, '-') + "\n" + items + "\n"
            + QByteArray(42, '-') + "\n" + kitchenTail("Table 4");
        // Compares the whole slip byte for byte, so a change to the order of its parts, its blank
        // lines or its style bytes has to be made here too.
        QCOMPARE(buildKitchenOrder(shop.basket, shop.lines, *printer, shop.lookup, kPrintedAt), expected);
        // Two entries for three basket lines: the component is not logged as printed.
        QCOMPARE(log.lines().count(QStringLiteral("Printed (all categories)}")), 2);
    }

    void kitchenNamesWrapAndAreNeverCut_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QStringList>("rows");
        QTest::newRow("fits") << 42 << "Burger" << QStringList {"2.0" + QString(12, ' ') + "Burger"};
        // The name starts at column 7, so 21 columns leave 14 for it. Margherita Pizza needs 16,
        // so the break comes after the first word, and the next row is indented to the same
        // column.
        QTest::newRow("two words on") << 42 << "Margherita Pizza Large"
                                      << QStringList {"2.0    Margherita", "       Pizza Large"};
        // Paper of 48 columns gives 24 in double width and 17 for the name: Margherita Pizza fits
        // with 16, and Small moves down.
        QTest::newRow("wide paper") << 48 << "Margherita Pizza Small"
                                    << QStringList {"2.0    Margherita Pizza", "       Small"};
        // 32 columns give 16, less 7 for the quantity is 9. A word longer than that is split every
        // 9 characters, so the cook still reads the full name.
        QTest::newRow("one long word") << 32 << "Quattroformaggipizza"
                                       << QStringList {"2.0    Quattrofo", "       rmaggipiz", "       za"};
    }

    void kitchenNamesWrapAndAreNeverCut()
    {
        QFETCH(int, width);
        QFETCH(QString, name);
        QFETCH(QStringList, rows);
        KitchenFixture shop;
        shop.lookup.products.value(QStringLiteral("p-burger"))->name = name;
        const QByteArray slip = buildKitchenOrder(
            shop.basket, shop.lines, *networkPrinter(QStringLiteral("127.0.0.1"), width), shop.lookup, kPrintedAt);
        QByteArray expected;
        for (const QString& row : rows) {
            // Guards the table itself: a row is printed in double width, so it may fill at most
            // half of the paper's columns.
            QVERIFY(row.size() <= width / 2);
            expected += row.toLatin1() + "\n";
        }
        // A single styled span has to enclose the wrapped rows, with nothing between them. itemRow
        // would not say this as plainly, since it describes one row.
        QVERIFY2(slip.contains(bytesOf({29, 33, 16, 27, 69, 1}) + expected + bytesOf({27, 69, 0, 29, 33, 0})),
            slip.constData());
    }

    void kitchenOrderFiltersByCategory()
    {
        KitchenFixture shop;
        auto printer = networkPrinter(QStringLiteral("127.0.0.1"), 48);
        // A list of category guids limits the slip to those categories; with the list unset, as in
        // the earlier test, the items of both categories print.
        printer->kitchenPrinterCategories = QStringList {QStringLiteral("c-drinks")};
        LogCapture log({"tuvane.receipts"});
        const QByteArray slip = buildKitchenOrder(shop.basket, shop.lines, *printer, shop.lookup, kPrintedAt);
        // The variant prints under its parent's category; the burger is Food and stays off.
        QVERIFY(slip.contains(itemRow("0" + QByteArray(13, ' ') + "Cola Large")));
        QVERIFY(!slip.contains("Burger"));
        QVERIFY(slip.contains(QByteArray(48, '-')));
        QVERIFY(log.contains(QStringLiteral("Skipped: Product: Burger - Category: Food")));
        QVERIFY(log.contains(QStringLiteral("Printed: Product: Cola Large - Category: Drinks")));
    }

    void kitchenOrderFallsBackWhenRecordsAreMissing()
    {
        KitchenFixture shop;
        shop.lookup.site.reset();
        shop.lookup.cashier.reset();
        shop.lookup.products.remove(QStringLiteral("p-burger"));
        shop.lookup.categories.remove(QStringLiteral("c-drinks"));
        shop.basket.documentNumber.reset();
        shop.basket.note.reset();
        auto printer = networkPrinter(QStringLiteral("127.0.0.1"));
        printer->description.reset();
        LogCapture log({"tuvane.receipts"});
        const QByteArray all = buildKitchenOrder(shop.basket, shop.lines, *printer, shop.lookup, kPrintedAt);
        for (const char* text : {"B-0001\n", "Store: Unknown Store\n", "Cashier: Unkown Cashier \n",
                 "Printer: Unknown Printer\n", "Unkown", "Note: No note\n"})
            QVERIFY2(all.contains(text), text);
        QVERIFY(log.anyStartsWith(QStringLiteral("Kitchen order: no signed-in site")));
        QVERIFY(log.anyStartsWith(QStringLiteral("Kitchen order: product not found: p-burger")));

        // With a category list, lines whose category is unknown are left out and the rest prints.
        printer->kitchenPrinterCategories = QStringList {QStringLiteral("c-food")};
        // The variant goes by its parent's category, so moving the parent to Food is what lets
        // Cola Large pass the filter.
        shop.lookup.products.value(QStringLiteral("p-cola"))->categoryGuid = QStringLiteral("c-food");
        const QByteArray filtered = buildKitchenOrder(shop.basket, shop.lines, *printer, shop.lookup, kPrintedAt);
        // The leading space and the newline match an item row that ends in the fallback name. The
        // cashier fallback has a further word after it, so it does not trip this check.
        QVERIFY(!filtered.contains(" Unkown\n"));
        QVERIFY(filtered.contains("Cola Large"));
        QVERIFY(filtered.endsWith(bytesOf({29, 86, 66, 0})));
    }

    void printerSimReceivesExactlyTheJob()
    {
        PrinterSim sim;
        QVERIFY(sim.listen());
        QByteArray job;
        // 7 is odd, so 256 steps run through every byte value once, and i / 256 shifts each block
        // by one. Lost, repeated or swapped blocks therefore show, as does a transport that treats
        // zero or newline specially.
        for (int i = 0; i < 64 * 1024; ++i)
            job.append(char(i * 7 + i / 256));
        const NetworkPrinter printer({.port = sim.port()});
        awaitTask(printer.print(QStringLiteral("127.0.0.1"), job));
        QTRY_COMPARE(sim.jobs().size(), 1);
        QCOMPARE(sim.jobs().first(), job);
    }

    void tillPrintsThroughTheNetworkTransport()
    {
        PrinterSim sim;
        QVERIFY(sim.listen());
        // ExtensionService is given no port, so the simulator's port has to come in through the
        // shared defaults.
        const NetworkPrinterOptions before = NetworkPrinter::defaultOptions();
        NetworkPrinter::setDefaultOptions({.port = sim.port()});
        KitchenFixture shop;
        const auto printer = networkPrinter(QStringLiteral("127.0.0.1"));
        const QByteArray slip = buildKitchenOrder(shop.basket, shop.lines, *printer, shop.lookup, kPrintedAt);
        awaitTask(ExtensionService().printReceipt(*printer, slip));
        // Restored before the checks: a failing check returns from the test at once and would
        // leave later tests printing to this port.
        NetworkPrinter::setDefaultOptions(before);
        QTRY_COMPARE(sim.jobs().size(), 1);
        QCOMPARE(sim.jobs().first(), slip);
        const QString text = PrinterSim::renderText(sim.jobs().first());
        // The drawing marks the document number with asterisks; the slip prints it bold and at
        // double size.
        QVERIFY2(text.contains(QStringLiteral("*B-0042*")), qPrintable(text));
        QVERIFY(text.contains(QStringLiteral("Store: Main Street")));
        QVERIFY(text.endsWith(QStringLiteral("~~~~~~~~ cut ~~~~~~~~")));
    }

    void unreachablePrinterReportsFailureInTime_data()
    {
        QTest::addColumn<bool>("acceptsButNeverReads");
        QTest::newRow("refused") << false;
        QTest::newRow("never reads") << true;
    }
    void unreachablePrinterReportsFailureInTime()
    {
        QFETCH(bool, acceptsButNeverReads);
        QTcpServer server;
        // Listening first makes the system choose a free port, for the refused case as well.
        QVERIFY(server.listen(QHostAddress::LocalHost));
        // Read before the server may be closed, since a closed QTcpServer reports port 0.
        const quint16 port = server.serverPort();
        // Connections queue in the kernel's backlog and nobody reads them.
        server.pauseAccepting();
        if (!acceptsButNeverReads)
            server.close(); // nothing listens there now: refused
        // Far more than loopback buffers hold, so a printer that never reads cannot take it.
        const QByteArray job(acceptsButNeverReads ? 256 * 1024 * 1024 : 16, 'x');
        // The two limits add up to 2.5 seconds, well inside the 5 seconds allowed below, so a slow
        // machine has some room.
        const NetworkPrinter printer({.port = port,
            .connectTimeout = std::chrono::milliseconds(2000),
            .writeTimeout = std::chrono::milliseconds(500)});
        QElapsedTimer clock;
        clock.start();
        bool failed = false;
        try {
            awaitTask(printer.print(QStringLiteral("127.0.0.1"), job));
        } catch (const PrinterError& e) {
            failed = true;
            // The message must name the address and port, so that staff can tell which printer
            // failed.
            QVERIFY2(QString::fromUtf8(e.what()).contains(QStringLiteral("127.0.0.1:%1").arg(port)), e.what());
        }
        // Without this check a print that returned quietly would pass, as the catch block would
        // never run.
        QVERIFY(failed);
        QVERIFY2(clock.elapsed() < 5000, qPrintable(QString::number(clock.elapsed())));
    }

    void dispatchRejectsWhatItCannotPrint_data()
    {
        QTest::addColumn<std::optional<QString>>("type");
        QTest::addColumn<std::optional<QString>>("address");
        QTest::addColumn<QString>("message");
        // No address is set either, yet the message is about the type: the type is checked first,
        // and its case matters.
        QTest::newRow("type case differs") << std::optional<QString>(QStringLiteral("IP")) << std::optional<QString>()
                                           << QStringLiteral("Unsupported printer type: IP");
        QTest::newRow("no type") << std::optional<QString>() << std::optional<QString>()
                                 << QStringLiteral("Unsupported printer type: null");
        QTest::newRow("bluetooth") << std::optional<QString>(QStringLiteral("bluetooth")) << std::optional<QString>()
                                   << QStringLiteral("Bluetooth printing is not supported on this platform.");
        QTest::newRow("no address") << std::optional<QString>(QStringLiteral("ethernet")) << std::optional<QString>()
                                    << QStringLiteral("Printer must have a valid IP address.");
        // Names are not resolved: the address has to be a literal IP address, or the job is
        // refused before anything is sent.
        QTest::newRow("host name, not an address")
            << std::optional<QString>(QStringLiteral("ip")) << std::optional<QString>(QStringLiteral("printer.example"))
            << QStringLiteral("Printer must have a valid IP address.");
    }
    void dispatchRejectsWhatItCannotPrint()
    {
        QFETCH(std::optional<QString>, type);
        QFETCH(std::optional<QString>, address);
        QFETCH(QString, message);
        ReceiptPrinter printer;
        printer.type = type;
        printer.address = address;
        try {
            awaitTask(ExtensionService().printReceipt(printer, QByteArray("x")));
            // Reached only if no exception came; without it a job that was wrongly accepted would
            // pass.
            QFAIL("printed");
        } catch (const std::exception& e) {
            QCOMPARE(QString::fromUtf8(e.what()), message);
        }
    }
};

void TestReceipts::slipsPrintWhatTheyHave_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QStringList>("present");
    QTest::addColumn<QStringList>("absent");
    // The absent list holds labels that must not start a line, so a value with nothing to say
    // takes its label with it.
    QTest::newRow("sale without customer or shop details")
        << QStringLiteral("bare") << QStringList {"Change: 10.00", "Cash Tendered: 40.00"}
        << QStringList {"Email:", "Phone:", "Note:", "VAT No:", "Customer:", "Change Tendered"};
    QTest::newRow("sale with every detail")
        << QStringLiteral("full")
        << QStringList {"TAX INVOICE", "Email: shop@main.test", "Phone: 0215550000", "VAT No: 4100200300",
               "Note: Table 4", "Customer: Acme Ltd", "Change: 10.00"}
        << QStringList {"Change Tendered"};
    // The payment of 60 set in the test accounts for the two balances: 210.00 - 60.00 = 150.00.
    QTest::newRow("account payment") << QStringLiteral("account payment")
                                     << QStringList {"ACCOUNT PAYMENT", "Customer: Acme Ltd",
                                            "Account Balance Before: 210.00", "Account Balance After: 150.00"}
                                     << QStringList {"VAT No:"};
    // A refund keeps the sale's heading and VAT number and shows the tender as negative. The
    // change line stays, at 0.00.
    QTest::newRow("refund") << QStringLiteral(
        "refund") << QStringList {"TAX INVOICE", "VAT No: 4100200300", "Cash Tendered: -60.00", "Change: 0.00"}
                            << QStringList {"Change Tendered", "Account Balance"};
}

// A slip as bytes and as the loopback printer prints and draws it: a line only where there is
// something to say, the change once, the VAT number on a tax invoice, an account payment's balances.
void TestReceipts::slipsPrintWhatTheyHave()
{
    QFETCH(QString, kind);
    QFETCH(QStringList, present);
    QFETCH(QStringList, absent);
    SlipFixture shop;
    // The fixture's own tenders are dropped so that each kind below adds exactly the ones its
    // expected lines speak of.
    shop.lookup.tenders.clear();
    shop.lookup.site->taxNumber = QStringLiteral("4100200300");
    if (kind == QLatin1String("bare")) {
        // Missing values come in several forms here: a reset optional, an empty QString and the
        // text null. Each must suppress its line, so that no bare label or the word null is
        // printed.
        shop.lookup.site->email.reset();
        shop.lookup.site->phoneNumber = QString();
        shop.lookup.site->taxNumber = QStringLiteral("null");
        shop.basket.note = QString();
        shop.basket.communityGuid.reset();
        for (const auto& line : shop.lines)
            line->note.reset();
    }
    if (kind == QLatin1String("account payment")) {
        shop.basket.status = 5;
        shop.basket.excl = shop.basket.incl = shop.basket.tenderTotal = 60;
        shop.basket.tenderChange = 0;
        shop.addTender(QStringLiteral("Cash"), 60);
    } else if (kind == QLatin1String("refund")) {
        shop.basket.excl = -52.17;
        shop.basket.incl = shop.basket.tenderTotal = -60;
        shop.basket.tenderChange = 0;
        shop.addTender(QStringLiteral("Cash"), -60);
    } else {
        shop.addTender(QStringLiteral("Cash"), 40);
        shop.addTender(QStringLiteral("Card"), 30);
        // The tenders add up to the sale: 40 + 30 - 10 = 60. The negative Change entry must appear
        // as Change: 10.00 and not as a tender of its own, which would read Change Tendered.
        shop.addTender(QStringLiteral("Change"), -10);
    }
    const QByteArray bytes = buildReceipt(shop.basket, shop.lines, false, shop.printer, shop.lookup);

    const QString paper = PrinterSim::renderText(bytes);
    QStringList printed;
    for (const QString& line : paper.split(QLatin1Char('\n')))
        printed << line.trimmed().remove(QLatin1Char('*'));
    for (const QString& line : present)
        QVERIFY2(printed.contains(line) || paper.contains(line), qPrintable(line + QStringLiteral("\n") + paper));
    for (const QString& label : absent)
        QVERIFY2(
            std::none_of(printed.begin(), printed.end(), [&](const QString& line) { return line.startsWith(label); }),
            qPrintable(label + QStringLiteral("\n") + paper));
    // The change is said once, whatever tenders made it.
    QCOMPARE(paper.count(QStringLiteral("Change")), 1);
    for (const QString& line : describeSlip(bytes)) {
        // Lines in square brackets are exempt from the 42-column limit; the others have to fit the
        // paper.
        if (!line.startsWith(QLatin1Char('[')))
            QVERIFY2(line.size() <= 42, qPrintable(line));
    }

    const QImage picture = PrinterSim::renderPng(bytes);
    QVERIFY(!picture.isNull());
    // A slip with a single character gives the reference width, so the content must not widen the
    // picture.
    QCOMPARE(picture.width(), PrinterSim::renderPng(QByteArray("x\n")).width());
    // Saves the pictures for a look by eye when the variable names a folder, for example
    // slip_account_payment.png. The folder must exist, as QImage::save creates none, and the
    // result of saving does not affect the test.
    if (const QString folder = qEnvironmentVariable("TUVANE_SLIP_DUMP"); !folder.isEmpty())
        picture.save(folder + QStringLiteral("/slip_") + QString(kind).replace(QLatin1Char(' '), QLatin1Char('_'))
            + QStringLiteral(".png"));
}

// Supplies main() with the application object that sockets, timers and waiting need. The moc file
// is included after it because the Q_OBJECT class is defined in this source file and not in a
// header.
QTEST_MAIN(TestReceipts)
#include "test_receipts.moc"
