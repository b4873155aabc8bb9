/*
 * Checks the PDF layout engine from single blocks up to whole files. The block tests ask a block
 * for its height, split, cell frames or size at a given width and compare the numbers. The page
 * tests hand page sequences to a Document and look at layout() for positions and clipping, or at
 * the written bytes through PdfFile for the text, barcodes and fonts a reader finds. Sizes are in
 * points on a landscape A4 page, with a margin of 56.69 on each side.
 */
#include "output/pdfs/pdf_blocks.h"
#include "output/pdfs/pdf_document.h"
#include "output/pdfs/pdf_fonts.h"
#include "pdf_readers.h"

#include <QBuffer>
#include <QImage>
#include <QtTest>

using namespace pdf;
// Lets a BlockPtr travel through QTest::addColumn and QFETCH. The macro has to stand outside any
// namespace, hence its place above the anonymous one.
Q_DECLARE_METATYPE(pdf::BlockPtr)
using pdf_readers::PdfFile;

namespace {

// Page width less both margins: 841.89 - 113.38 = 728.51. The frame tests measure against this
// value, so it has to follow the page format and margin the engine uses.
constexpr double kContentWidth = 841.89 - 2 * 56.69;

// A block of known height, no width of its own and no lines to split at, so a test can work out
// page breaks without measuring any font.
BlockPtr fixedBlock(double height)
{
    return std::make_shared<Gap>(0, height);
}

PageBuilder numberedFooter()
{
    // The text holds the total as well as the current number, so the engine has to know how many
    // pages the file has before it can build even the first footer.
    return [](const PageContext& page) {
        return text(QStringLiteral("Page %1 / %2").arg(page.pageNumber).arg(page.pageCount), {9});
    };
}

QByteArray pngOf(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    // A new QImage starts with uninitialised pixels; filling it gives the encoder defined content.
    image.fill(Qt::darkGreen);
    QByteArray bytes;
    // The buffer writes straight into bytes, so nothing has to be copied out of it before the
    // return.
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Every placed block lies between the header and the footer of its page, and no page is empty.
void checkPagesWithinRoom(const std::vector<LaidOutPage>& pages, double top, double bottom)
{
    // A failing QVERIFY returns from this helper, not from the test that called it; the test is
    // marked failed but its later lines still run.
    for (const LaidOutPage& page : pages) {
        QVERIFY(!page.blocks.empty());
        for (const PlacedBlock& placed : page.blocks) {
            // Positions are sums of many doubles, so the limits give way by a millionth of a
            // point; an exact comparison could fail on rounding alone.
            QVERIFY(placed.top >= top - 1e-6);
            QVERIFY2(placed.top + placed.height <= bottom + 1e-6, "a block runs into the footer");
        }
    }
}

} // namespace

class TestPdfLayout : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs each private slot as a test. One whose name ends in _data is not a test itself:
    // it fills the table, and the slot it is named after runs once for each row.
    void textWrapsAndSplitsAtLines_data();
    void textWrapsAndSplitsAtLines();
    void rowCellFrames_data();
    void rowCellFrames();
    void overwideNaturalCellsShrinkAndWrap();
    void imageFitsItsBox_data();
    void imageFitsItsBox();
    void rowsNeverSplitAcrossPages();
    void tallBlocksSplitOrClipWithoutLooping_data();
    void tallBlocksSplitOrClipWithoutLooping();
    void pageNumbersCountTheWholeFile();
    void code128IsReadableOrLeftEmpty_data();
    void code128IsReadableOrLeftEmpty();
    void bundledFontsAreUsed();
};

void TestPdfLayout::textWrapsAndSplitsAtLines_data()
{
    QTest::addColumn<QString>("content");
    QTest::addColumn<double>("width");
    QTest::addColumn<int>("lines");
    QTest::addColumn<double>("roomInLines");
    QTest::addColumn<int>("firstLines"); // -1: no split

    const QString words = QStringLiteral("alpha beta gamma delta epsilon zeta eta theta iota kappa");
    QTest::newRow("one line fits") << QStringLiteral("short") << 500.0 << 1 << 5.0 << -1;
    // Four lines with room for 2.5: a line is taken whole or not at all, so two stay and two move
    // on.
    QTest::newRow("explicit breaks") << QStringLiteral("a\nb\nc\nd") << 500.0 << 4 << 2.5 << 2;
    // Ten words at two to a line make five lines; with room for three, the split leaves two for
    // the second part. The width of 60 depends on the font's measures at size 10.
    QTest::newRow("wraps at words, two a line") << words << 60.0 << 5 << 3.0 << 3;
    // Half a line of room gives no split rather than an empty first part. Without that rule a
    // caller could go on splitting without placing anything.
    QTest::newRow("no line fits") << QStringLiteral("a\nb") << 500.0 << 2 << 0.5 << -1;
    QTest::newRow("all fit: nothing to split") << QStringLiteral("a\nb") << 500.0 << 2 << 2.0 << -1;
    QTest::newRow("a word wider than the width stays whole")
        << QStringLiteral("Supercalifragilistic") << 10.0 << 1 << 3.0 << -1;
}

void TestPdfLayout::textWrapsAndSplitsAtLines()
{
    QFETCH(QString, content);
    QFETCH(double, width);
    QFETCH(int, lines);
    QFETCH(double, roomInLines);
    QFETCH(int, firstLines);

    const Text block(content, {10});
    QCOMPARE(block.wrappedLines(width).size(), lines);
    QCOMPARE(block.height(width), block.lineHeight() * lines);
    // A split is returned only when both parts get at least one line, so the rows marked -1 cover
    // two different cases: nothing fits, and everything does.
    const auto parts = block.split(width, block.lineHeight() * roomInLines);
    if (firstLines < 0) {
        QVERIFY(!parts);
        return;
    }
    QVERIFY(parts);
    // The two heights together make up the height of the unsplit block, which shows that no line
    // is lost or repeated at the cut.
    QCOMPARE(parts->first->height(width), block.lineHeight() * firstLines);
    QCOMPARE(parts->second->height(width), block.lineHeight() * (lines - firstLines));
}

void TestPdfLayout::rowCellFrames_data()
{
    QTest::addColumn<QList<double>>("weights"); // 0: a fixed cell of the width in `fixed`
    QTest::addColumn<QList<double>>("fixed");
    QTest::addColumn<bool>("spread");
    QTest::addColumn<QList<double>>("lefts");
    QTest::addColumn<QList<double>>("widths");

    // 728.5 wide with 10 pt insets: 708.5 shared 2:1:1:1:1:1.
    const double seventh = 708.5 / 7;
    // A seventh is 708.5 / 7 = 101.21. The cell of weight 2 is 202.43 wide, so the second cell
    // starts at 10 + 202.43 = 212.43.
    QTest::newRow("item table weights") << QList<double> {2, 1, 1, 1, 1, 1} << QList<double> {0, 0, 0, 0, 0, 0} << false
                                        << QList<double> {10, 10 + 2 * seventh, 10 + 3 * seventh, 10 + 4 * seventh,
                                               10 + 5 * seventh, 10 + 6 * seventh}
                                        << QList<double> {2 * seventh, seventh, seventh, seventh, seventh, seventh};
    // The fixed cell takes its 100 first and the weighted one gets what is left: 708.5 - 100 =
    // 608.5, starting at 10 + 100 = 110.
    QTest::newRow("fixed label and weighted value") << QList<double> {0, 1} << QList<double> {100, 0} << false
                                                    << QList<double> {10, 110} << QList<double> {100, 608.5};
    // The cells use 250 of 708.5, which leaves 458.5 for two gaps of 229.25. The second cell
    // starts at 10 + 100 + 229.25 = 339.25, the third at 339.25 + 50 + 229.25 = 618.5.
    QTest::newRow("spread spaces neighbours equally")
        << QList<double> {0, 0, 0} << QList<double> {100, 50, 100} << true << QList<double> {10, 339.25, 618.5}
        << QList<double> {100, 50, 100};
}

void TestPdfLayout::rowCellFrames()
{
    QFETCH(QList<double>, weights);
    QFETCH(QList<double>, fixed);
    QFETCH(bool, spread);
    QFETCH(QList<double>, lefts);
    QFETCH(QList<double>, widths);

    std::vector<Row::Cell> cells;
    for (qsizetype i = 0; i < weights.size(); ++i)
        cells.push_back(
            weights[i] > 0 ? Row::weighted(fixedBlock(5), weights[i]) : Row::fixed(fixedBlock(5), fixed[i]));
    const Row row(std::move(cells), {VAlign::top, {10, 0, 10, 0}, spread});
    const auto frames = row.cellFrames(kContentWidth);
    QCOMPARE(qsizetype(frames.size()), lefts.size());
    for (size_t i = 0; i < frames.size(); ++i) {
        QVERIFY2(qAbs(frames[i].first - lefts[qsizetype(i)]) < 0.01, qPrintable(QString::number(frames[i].first)));
        QVERIFY(qAbs(frames[i].second - widths[qsizetype(i)]) < 0.01);
    }
}

void TestPdfLayout::overwideNaturalCellsShrinkAndWrap()
{
    QStringList words;
    for (int i = 0; i < 80; ++i)
        words << QStringLiteral("word%1").arg(i);
    const BlockPtr wide = text(words.join(QLatin1Char(' ')), {10});
    QVERIFY(wide->naturalWidth() > kContentWidth);
    // Each text alone is wider than the page, so the natural cells have to give way while the
    // fixed one keeps its 50. Some 678 points are left for the two texts.
    const Row row({Row::natural(wide), Row::fixed(spacer(50), 50), Row::natural(wide)}, {VAlign::top, {}, true});
    const auto frames = row.cellFrames(kContentWidth);
    QCOMPARE(frames.size(), size_t(3));
    QVERIFY(frames.back().first + frames.back().second <= kContentWidth + 0.01);
    QCOMPARE(frames[1].second, 50.0);
    // More than two lines high means that the shrunken cells wrapped their text instead of running
    // past their frame.
    QVERIFY(row.height(kContentWidth) > 2 * Text(QStringLiteral("x"), {10}).lineHeight());
    const QString content = PdfFile([&] {
        Document document;
        document.addPageSequence({PageFormat::a4Landscape(), {std::make_shared<Row>(row)}});
        return document.toBytes();
    }())
                                .text();
    // The last word of the text is the first to go missing if wrapped lines are cut off, so
    // finding it in the file covers the whole cell.
    QVERIFY(content.contains(QStringLiteral("word79")));
}

void TestPdfLayout::imageFitsItsBox_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QSizeF>("size"); // empty: not an image

    // The box is 75 by 150 and the smaller of the two ratios sets the scale. Here 75 / 200 = 0.375
    // wins over 150 / 100, giving 75 by 37.5.
    QTest::newRow("wide logo fills the width") << pngOf(200, 100) << QSizeF(75, 37.5);
    // Now the height decides: 150 / 400 = 0.375, so the width becomes 50 * 0.375 = 18.75.
    QTest::newRow("tall logo fills the height") << pngOf(50, 400) << QSizeF(18.75, 150);
    // The scale may exceed 1: 75 / 15 = 5 enlarges the image to 75 by 75.
    QTest::newRow("small logo grows to the box") << pngOf(15, 15) << QSizeF(75, 75);
    QTest::newRow("not an image") << QByteArray("<html>nope</html>") << QSizeF();
    QTest::newRow("empty") << QByteArray() << QSizeF();
}

void TestPdfLayout::imageFitsItsBox()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QSizeF, size);

    const auto image = Image::fromBytes(bytes, 75, 150);
    // An empty size marks bytes that are no image; fromBytes then has to return nothing instead of
    // a block without content.
    if (size.isEmpty()) {
        QVERIFY(!image);
        return;
    }
    QVERIFY(image);
    QCOMPARE(image->naturalWidth(), size.width());
    QCOMPARE(image->height(75), size.height());
}

void TestPdfLayout::rowsNeverSplitAcrossPages()
{
    PageSequence sequence;
    sequence.footer = numberedFooter();
    for (int i = 0; i < 300; ++i) {
        // The name carries the number padded to three digits and the amount carries it plain, as
        // in "Item 007" and "7.00". That lets the read-back pair the two cells of a row.
        sequence.body.push_back(
            row({Row::weighted(text(QStringLiteral("Item %1").arg(i, 3, 10, QLatin1Char('0')), {10}), 2),
                    Row::weighted(text(QStringLiteral("%1.00").arg(i), {10}, Align::right), 1)},
                {VAlign::center, {10, 5, 10, 5}}));
    }
    Document document;
    document.addPageSequence(sequence);
    const auto pages = document.layout();
    QVERIFY(pages.size() > 5);
    // The footer is one line whatever its numbers are, so a sample gives its height. The body has
    // to end that much above the bottom margin.
    const double footer = text(QStringLiteral("Page 1 / 1"), {9})->height(kContentWidth);
    checkPagesWithinRoom(pages, 56.69, 595.28 - 56.69 - footer);
    size_t placed = 0;
    for (const LaidOutPage& page : pages) {
        for (const PlacedBlock& block : page.blocks)
            QVERIFY(!block.clipped);
        placed += page.blocks.size();
    }
    // Exactly 300 blocks: a row split over two pages would be placed twice and raise the count, a
    // dropped one would lower it.
    QCOMPARE(placed, size_t(300));

    // Read back: every item's name and amount on the same line of the same page.
    const PdfFile file(document.toBytes());
    QCOMPARE(file.pageCount(), int(pages.size()));
    int found = 0;
    for (int page = 1; page <= file.pageCount(); ++page) {
        const QString content = pdf_readers::squeezed(file.text(page));
        QVERIFY(content.contains(QStringLiteral("Page %1 / %2").arg(page).arg(pages.size())));
        static const QRegularExpression itemLine(QStringLiteral("Item (\\d{3}) (\\d+)\\.00"));
        for (auto it = itemLine.globalMatch(content); it.hasNext();) {
            const auto match = it.next();
            QCOMPARE(match.captured(1).toInt(), match.captured(2).toInt());
            ++found;
        }
    }
    QCOMPARE(found, 300);
}

void TestPdfLayout::tallBlocksSplitOrClipWithoutLooping_data()
{
    QTest::addColumn<BlockPtr>("block");
    QTest::addColumn<int>("expectedPages");
    QTest::addColumn<bool>("clipped");

    QStringList many;
    for (int i = 0; i < 150; ++i)
        many << QStringLiteral("Header line %1").arg(i);
    const BlockPtr tallText = text(many.join(QLatin1Char('\n')), {10});
    // Lines that fit on a page, rounded down because a line is not divided. The next line rounds
    // the pages up: with 40 lines to a page, (150 + 39) / 40 gives 4.
    const int linesPerPage = int((595.28 - 2 * 56.69) / Text(QStringLiteral("x"), {10}).lineHeight());
    const int textPages = (150 + linesPerPage - 1) / linesPerPage;

    QTest::newRow("text splits at lines") << tallText << textPages << false;
    QTest::newRow("stack of a tall text splits inside it")
        << stack({text(QStringLiteral("ADDITIONAL"), {9, true}), tallText}) << textPages << false;
    // The short cells run out on the first page while the tall one goes on, so the row has to
    // continue with cells that have nothing left to show.
    QTest::newRow("row of a tall column splits its cells")
        << row({Row::natural(tallText), Row::natural(spacer(50)), Row::natural(text(QStringLiteral("short"), {10}))})
        << textPages << false;
    // 5000 points fit on no page and there is no line to split at. The block is cut to one page,
    // since moving it to the next page would never end.
    QTest::newRow("unsplittable block is clipped on one page") << fixedBlock(5000) << 1 << true;
}

void TestPdfLayout::tallBlocksSplitOrClipWithoutLooping()
{
    QFETCH(BlockPtr, block);
    QFETCH(int, expectedPages);
    QFETCH(bool, clipped);

    Document document;
    // The text behind the block shows that layout goes on after a split or a clip.
    document.addPageSequence({PageFormat::a4Landscape(), {block, text(QStringLiteral("after"), {10})}});
    const auto pages = document.layout();
    const double bottom = 595.28 - 56.69;
    // The block's pages, and "after" on the last one or the next.
    QVERIFY(int(pages.size()) == expectedPages || int(pages.size()) == expectedPages + 1);
    checkPagesWithinRoom(pages, 56.69, bottom);
    bool anyClipped = false;
    for (const LaidOutPage& page : pages) {
        for (const PlacedBlock& placed : page.blocks)
            anyClipped = anyClipped || placed.clipped;
    }
    QCOMPARE(anyClipped, clipped);
    if (!clipped) {
        const QString content = PdfFile(document.toBytes()).text();
        for (int i : {0, 1, 75, 149})
            QVERIFY2(content.contains(QRegularExpression(QStringLiteral("Header line %1\\b").arg(i))),
                qPrintable(QString::number(i)));
    }
}

void TestPdfLayout::pageNumbersCountTheWholeFile()
{
    Document document;
    PageSequence invoice;
    invoice.footer = numberedFooter();
    for (int i = 0; i < 3; ++i)
        invoice.body.push_back(fixedBlock(400)); // one per page
    // 400 points fit into the page's 481.9 but 800 do not, so this sequence takes three pages. The
    // two card sequences below add one each, which makes five.
    document.addPageSequence(invoice);
    for (const char* copy : {"Merchant Copy", "Customer Copy"}) {
        PageSequence card;
        card.header = [](const PageContext&) { return text(QStringLiteral("Merchant Details"), {10, true}); };
        card.footer = numberedFooter();
        card.body.push_back(text(QString::fromLatin1(copy), {9}));
        document.addPageSequence(card);
    }
    const PdfFile file(document.toBytes());
    QCOMPARE(file.pageCount(), 5);
    for (int page = 1; page <= 5; ++page)
        QVERIFY(file.text(page).contains(QStringLiteral("Page %1 / 5").arg(page)));
    QVERIFY(file.text(4).contains(QStringLiteral("Merchant Copy")));
    QVERIFY(file.text(5).contains(QStringLiteral("Customer Copy")));
    QVERIFY(file.text(5).contains(QStringLiteral("Merchant Details")));

    // A sequence without body still has its page.
    Document empty;
    // The fields are the format, the body, the header and the footer; the two empty braces stand
    // for no body and no header.
    empty.addPageSequence({PageFormat::a4Landscape(), {}, {}, numberedFooter()});
    QCOMPARE(PdfFile(empty.toBytes()).pageCount(), 1);
}

void TestPdfLayout::code128IsReadableOrLeftEmpty_data()
{
    QTest::addColumn<QString>("number");
    QTest::addColumn<bool>("readable");

    QTest::newRow("sale number") << QStringLiteral("INV-JD-W-000123") << true;
    QTest::newRow("digits") << QStringLiteral("1234567890") << true;
    QTest::newRow("empty") << QString() << false;
    // More digits than the barcode block will encode. It then reports itself empty, and the page
    // is still made without it.
    QTest::newRow("too long to encode") << QString(200, QLatin1Char('9')) << false;
}

void TestPdfLayout::code128IsReadableOrLeftEmpty()
{
    QFETCH(QString, number);
    QFETCH(bool, readable);

    const auto barcode = std::make_shared<Barcode>(number);
    QCOMPARE(barcode->isEmpty(), !readable);
    Document document;
    // The barcode sits in a row beside other content, so the empty case also shows that a row
    // copes with a cell that has nothing to draw.
    document.addPageSequence({PageFormat::a4Landscape(), {row({Row::natural(spacer(200)), Row::natural(barcode)})}});
    const PdfFile file(document.toBytes());
    QCOMPARE(file.pageCount(), 1);
    if (readable) {
        QCOMPARE(file.barcodes(), QStringList {number});
        QVERIFY(file.text().contains(number));
    } else {
        QVERIFY(file.barcodes().isEmpty());
    }
}

void TestPdfLayout::bundledFontsAreUsed()
{
    Document document;
    document.addPageSequence({PageFormat::a4Landscape(),
        {text(QStringLiteral("Sans"), {10}), text(QStringLiteral("Mono"), {10, true, true})}});
    // Reads the font names recorded in the file. Had the system put another face in place of a
    // bundled one, the name looked for below would be missing.
    const QString fonts = PdfFile(document.toBytes()).fonts();
    QVERIFY2(fonts.contains(QStringLiteral("LiberationSans")), qPrintable(fonts));
    QVERIFY2(fonts.contains(QStringLiteral("LiberationMono")), qPrintable(fonts));
}

QTEST_MAIN(TestPdfLayout)
#include "test_pdf_layout.moc"
