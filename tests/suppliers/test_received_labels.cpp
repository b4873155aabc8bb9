/*
 * Checks the label preview modal for received stock, from document lines through to a PDF that
 * real tools can read. Products and barcodes are put in the store, the modal is built from lines
 * or ready-made entries, and PDF output goes to a temporary folder with a fake opener that records
 * each file. The readability test then runs pdfinfo, pdftoppm and zbarimg as outside programs, so
 * these must be installed. The help link is tested apart, with a launcher that only records
 * addresses.
 */
#include "../customers/customers_fixture.h"

#include "blocs/barcode_bloc.h"
#include "blocs/product_bloc.h"
#include "components/slide_up_modal.h"
#include "components/v_toast_service.h"
#include "models/barcode.h"
#include "models/product.h"
#include "output/pdfs/barcode_pdf_label.h"
#include "platform/url_launcher.h"
#include "rules/barcode_symbols.h"
#include "screens/suppliers/barcode_preview_received_modal.h"
#include "support/fake_platform.h"

#include <QAbstractButton>
#include <QDir>
#include <QLabel>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>

namespace {

// Records the address in place of opening it. nullopt means no error, so openHelp sees each launch
// as a success.
class FakeLauncher : public UrlLauncher
{
public:
    QList<QUrl> launched;
    std::optional<QString> launch(const QUrl& url) override
    {
        launched << url;
        return std::nullopt;
    }
};

// The modal's PDF output is a static setting that points at this fixture's own folders and opener.
// The destructor clears it before those members are destroyed, so that no later test prints
// through dangling pointers.
struct LabelsFixture : CustomersFixture
{
    LabelsFixture()
    {
        // Documents and downloads share one folder, so pdfs() finds a file whichever of the two it
        // was saved to.
        folders.documents = folders.downloads = dir.path();
        BarcodePreviewReceivedModal::setPdfOutput(PdfOutput {&folders, &opener});
    }
    ~LabelsFixture() { BarcodePreviewReceivedModal::setPdfOutput(std::nullopt); }

    // Barcode guids are numbered from the product's: two codes for p-tea give p-tea-b1 and
    // p-tea-b2. Without codes, no barcode record is added.
    void product(const QString& guid, const QString& name, const QString& sku, double sell, QStringList codes = {})
    {
        box("productBox")
            ->add(std::make_shared<Product>(
                ProductFields {.guid = guid, .cguid = kCompany, .name = name, .live = "1", .sku = sku, .sell = sell}));
        int n = 0;
        for (const QString& code : codes)
            box("barcodeBox")
                ->add(std::make_shared<Barcode>(BarcodeFields {.guid = guid + QStringLiteral("-b%1").arg(++n),
                    .cguid = kCompany,
                    .productGuid = guid,
                    .barcode = code}));
    }
    QStringList pdfs() const { return QDir(dir.path()).entryList({"*.pdf"}, QDir::Files, QDir::Time); }

    QTemporaryDir dir;
    FakeFolders folders;
    FakeFileOpener opener;
};

// Each line gets quantity 12, so a label count that followed the quantity would show up in the
// tests.
std::vector<ReceivedLabelLine> lines(const QStringList& guids)
{
    std::vector<ReceivedLabelLine> out;
    for (const QString& guid : guids)
        out.push_back({guid, 12});
    return out;
}

// Returns only standard output, trimmed; errors the program prints are not included. "<timeout>"
// also comes back when the program could not be started, since waitForFinished returns false then
// too.
QString run(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(30000))
        return QStringLiteral("<timeout>");
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

// The codes zbarimg reads off the PDF's first page, rendered at 300 dpi.
QString scan(const QString& pdf)
{
    // pdftoppm adds ".png" to the name it is given, so a.pdf is rendered to a.pdf.scan.png, the
    // name passed to zbarimg. With --raw, zbarimg prints the bare data without the name of the
    // symbology.
    const QString png = pdf + QStringLiteral(".scan");
    run("pdftoppm", {"-r", "300", "-png", "-singlefile", pdf, png});
    return run("zbarimg", {"-q", "--raw", png + ".png"});
}

} // namespace

class TestReceivedLabels : public QObject
{
    Q_OBJECT

private slots:
    void titleFollowsProductsAndBarcodes_data();
    void titleFollowsProductsAndBarcodes();
    void entriesComeFromTheDocumentsLines();
    void sizeSwitchesTheNameAndPriceLine();
    void everyTypeMakesOneReadableLabelPerPress_data();
    void everyTypeMakesOneReadableLabelPerPress();
    void incompatibleCodeIsShownAndItsPrintFails();
    void helpLinkOpensOnlyHttps_data();
    void helpLinkOpensOnlyHttps();
};

// Each inner list holds the codes of one product. The rows pin both sides of the limit: three
// products with one code each keep the singular title, four take the plural, and a single product
// with two codes takes it as well.
void TestReceivedLabels::titleFollowsProductsAndBarcodes_data()
{
    QTest::addColumn<QList<QStringList>>("products");
    QTest::addColumn<QString>("title");
    QTest::newRow("two with one code") << QList<QStringList> {{"1"}, {"2"}} << "Print Barcode";
    QTest::newRow("three with one code") << QList<QStringList> {{"1"}, {"2"}, {"3"}} << "Print Barcode";
    QTest::newRow("four with one code") << QList<QStringList> {{"1"}, {"2"}, {"3"}, {"4"}} << "Print Barcodes";
    QTest::newRow("one with two codes") << QList<QStringList> {{"1", "2"}} << "Print Barcodes";
}

void TestReceivedLabels::titleFollowsProductsAndBarcodes()
{
    QFETCH(QList<QStringList>, products);
    QFETCH(QString, title);
    std::vector<ProductWithBarcodes> entries;
    for (const QStringList& codes : products) {
        ProductWithBarcodes entry {std::make_shared<Product>(), {}};
        for (const QString& code : codes)
            entry.barcodes.push_back(std::make_shared<Barcode>(BarcodeFields {.barcode = code}));
        entries.push_back(entry);
    }
    BarcodePreviewReceivedModal modal(entries);
    QCOMPARE(modal.title(), title);
    // The visible label is checked besides title(), as the two could drift apart.
    QCOMPARE(modal.findChild<QLabel*>("title")->text(), title);
}

void TestReceivedLabels::entriesComeFromTheDocumentsLines()
{
    LabelsFixture f;
    f.product("p-tea", "Rooibos", "TEA-1", 12.5, {"6001234000011", "6001234000028"});
    f.product("p-sku", "Muffin", "ABC123", 30);
    f.product("p-none", "", "", 0);
    QWidget window;
    window.resize(1280, 800);
    window.show();
    // Lines are not merged, lines of unknown products are left out, quantities change nothing.
    auto* modal
        = BarcodePreviewReceivedModal::openForLines(&window, lines({"p-tea", "p-sku", "p-gone", "p-sku", "p-none"}));
    QVERIFY(modal);
    // p-tea gives its two barcodes; p-sku has none, so its SKU stands in, once for each of its two
    // lines; p-gone and p-none add nothing. That makes four previews.
    QCOMPARE(modal->previewTexts(), QStringList({"6001234000011", "6001234000028", "ABC123", "ABC123"}));
    QStringList names;
    for (auto* label : modal->findChildren<QLabel*>("productName"))
        names << label->text();
    // The product without barcodes or SKU is named, with nothing to print.
    QCOMPARE(names, QStringList({"Rooibos", "Muffin", "Muffin", "Unknown Product"}));
    // One print button per preview: 2 + 1 + 1 + 0 = 4, although five lines were passed.
    QCOMPARE(modal->findChildren<QAbstractButton*>("printLabel").size(), 4);
    QCOMPARE(modal->title(), QStringLiteral("Print Barcodes"));
    QTest::qWait(400);
    saveScreenshot(&window, "received_labels_wide");
    window.resize(520, 800);
    QTest::qWait(100);
    saveScreenshot(&window, "received_labels_narrow");
    // In the 520 px window the modal may be at most 491 px wide: 30 px are left free, with 1 px of
    // tolerance.
    QVERIFY(modal->width() <= 520 - 30 + 1);

    // With no line of a known product there is nothing to show, and the call returns null instead
    // of an empty modal.
    QVERIFY(!BarcodePreviewReceivedModal::openForLines(&window, lines({"p-gone"})));
}

void TestReceivedLabels::sizeSwitchesTheNameAndPriceLine()
{
    LabelsFixture f;
    f.product("p-1", "Rooibos", "TEA-1", 12.5);
    BarcodePreviewReceivedModal modal(
        productsWithBarcodes(lines({"p-1"}), service<ProductBloc>(), service<BarcodeBloc>()));
    // The preview height at the starting size is kept, to compare with the small label and again
    // after the return to the default.
    const int tall = modal.findChild<QWidget*>("labelPreview")->height();
    QCOMPARE(modal.labelWidthMm(), 90);
    // The size text gives the height first: "17x54" is a label 54 mm wide and 17 mm high, which
    // has no name and price line and so a lower preview.
    modal.setLabelSize("17x54");
    QCOMPARE(modal.labelWidthMm(), 54);
    QCOMPARE(modal.labelHeightMm(), 17);
    QVERIFY(!modal.previewsShowNameAndPrice());
    QVERIFY(modal.findChild<QWidget*>("labelPreview")->height() < tall);
    // A size that is not recognised falls back to 90 by 29 mm and brings the name and price line
    // back.
    modal.setLabelSize("something else");
    QCOMPARE(modal.labelWidthMm(), 90);
    QCOMPARE(modal.labelHeightMm(), 29);
    QVERIFY(modal.previewsShowNameAndPrice());
    QCOMPARE(modal.findChild<QWidget*>("labelPreview")->height(), tall);
    // An empty type falls back to Code128 in the same way.
    modal.setBarcodeType("");
    QCOMPARE(modal.barcodeType(), QStringLiteral("Code128"));
}

// The expected text is matched as a part of the scan, since some types add a check digit or
// leading digits. For UPC-E, 0123456 expands to 01234500006 with check digit 5, so the scan holds
// 12345000065.
void TestReceivedLabels::everyTypeMakesOneReadableLabelPerPress_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("read"); // a part of what zbarimg reads; empty: zbar has no reader for it
    QTest::newRow("Code128") << "Code128 (Standard Barcode)"
                             << "ABC-123"
                             << "ABC-123";
    QTest::newRow("EAN-13") << "EAN-13 (Weighted Barcode)"
                            << "4006381333931"
                            << "4006381333931";
    QTest::newRow("Code39") << "Code39"
                            << "CODE39"
                            << "CODE39";
    QTest::newRow("Code93") << "Code93"
                            << "CODE93"
                            << "CODE93";
    // Seven digits go in and the check digit is added: 3 x (9 + 3 + 5 + 7) + (6 + 8 + 0) = 86, and
    // 4 more makes 90, so the scan reads 96385074.
    QTest::newRow("EAN-8") << "EAN-8"
                           << "9638507"
                           << "96385074";
    QTest::newRow("EAN-5") << "EAN-5"
                           << "54495"
                           << "";
    QTest::newRow("EAN-2") << "EAN-2"
                           << "53"
                           << "";
    // The expected text leaves out the leading zero, so it matches however many zeros the reader
    // puts in front; the check digit, 2 here, follows it in the scan.
    QTest::newRow("UPC-A") << "UPC-A"
                           << "03600029145"
                           << "3600029145";
    // zbar reads a UPC-E as its UPC-A expansion.
    QTest::newRow("UPC-E") << "UPC-E"
                           << "0123456"
                           << "12345000065";
    QTest::newRow("ITF") << "ITF"
                         << "12345678"
                         << "12345678";
    // Interleaved 2 of 5 encodes digits in pairs, so thirteen digits need a fourteenth, the check
    // digit. The row expects only the thirteen it supplied.
    QTest::newRow("ITF-14") << "ITF-14"
                            << "1234567890123"
                            << "1234567890123";
    QTest::newRow("ITF-16") << "ITF-16"
                            << "1234567890"
                            << "1234567890";
    // The brackets only mark the application identifier and are not part of the encoded data, so
    // the expected text is the number after them.
    QTest::newRow("GS1-128") << "GS1-128"
                             << "[01]09501101530003"
                             << "09501101530003";
    QTest::newRow("ISBN") << "ISBN"
                          << "9780306406157"
                          << "9780306406157";
}

void TestReceivedLabels::everyTypeMakesOneReadableLabelPerPress()
{
    QFETCH(QString, type);
    QFETCH(QString, code);
    QFETCH(QString, read);
    LabelsFixture f;
    f.product("p-1", "Rooibos", "TEA-1", 12.5, {code});
    QWidget window;
    window.resize(1280, 800);
    window.show();
    auto* modal = BarcodePreviewReceivedModal::openForLines(&window, lines({"p-1"}));
    QVERIFY(modal);
    // Ties the rows to the type names the code offers, so a renamed type fails here and not as a
    // puzzling scan.
    QVERIFY(BarcodeSymbols::typeNames().contains(type));
    modal->setBarcodeType(type);
    QCOMPARE(modal->previewTexts(), QStringList({code}));
    modal->findChild<QAbstractButton*>("printLabel")->click();
    // The press returns before the PDF has to be ready, so the check is retried until the opener
    // has received a file.
    QTRY_COMPARE(f.opener.openedWithDefault.size(), 1);
    const QString pdf = f.opener.openedWithDefault.front();
    QVERIFY2(QFileInfo(pdf).fileName().startsWith("barcode_"), qPrintable(pdf));
    const QString info = run("pdfinfo", {pdf});
    QVERIFY2(info.contains(QRegularExpression("Pages:\\s+1\\b")), qPrintable(info));
    // The page must have the default label size in points: 90 mm / 25.4 x 72 is about 255.1 and 29
    // mm about 82.2. The patterns accept any decimals.
    QVERIFY2(info.contains(QRegularExpression("Page size:\\s+255(\\.\\d+)? x 82(\\.\\d+)? pts")), qPrintable(info));
    // An empty expectation has to skip the scan, because every string contains the empty string
    // and the check would prove nothing.
    if (!read.isEmpty()) {
        const QString scanned = scan(pdf);
        QVERIFY2(scanned.contains(read), qPrintable(type + ": " + scanned));
    }
    // A second press is a second PDF of one label.
    modal->findChild<QAbstractButton*>("printLabel")->click();
    QTRY_COMPARE(f.opener.openedWithDefault.size(), 2);
}

// Letters cannot be encoded as EAN-13. The preview shows a message in place of the code, and
// printing it must end in an error toast, with no file opened and none left in the folder.
void TestReceivedLabels::incompatibleCodeIsShownAndItsPrintFails()
{
    LabelsFixture f;
    f.product("p-1", "Rooibos", "TEA-1", 12.5, {"LETTERS"});
    QWidget window;
    window.resize(1280, 800);
    window.show();
    auto* modal = BarcodePreviewReceivedModal::openForLines(&window, lines({"p-1"}));
    modal->setBarcodeType("EAN-13 (Weighted Barcode)");
    QCOMPARE(modal->previewTexts(), QStringList({"Incompatible barcode type"}));
    modal->printPreview(0);
    QTRY_VERIFY(!VToastService::instance().cards(&window).isEmpty());
    QVERIFY(VToastService::instance().cards(&window).front()->content().message.startsWith("PDF error: "));
    QVERIFY(f.opener.openedWithDefault.isEmpty());
    QVERIFY(f.pdfs().isEmpty());
}

// The last row has the right scheme but no host, so a check of the scheme alone would not pass
// this test.
void TestReceivedLabels::helpLinkOpensOnlyHttps_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("opened");
    QTest::newRow("https") << "https://www.tuvane.app/help/label-printers" << true;
    QTest::newRow("http") << "http://example.test/help" << false;
    QTest::newRow("file") << "file:///etc/passwd" << false;
    QTest::newRow("script") << "javascript:alert(1)" << false;
    QTest::newRow("no host") << "https:///path" << false;
}

void TestReceivedLabels::helpLinkOpensOnlyHttps()
{
    QFETCH(QString, address);
    QFETCH(bool, opened);
    FakeLauncher launcher;
    setUrlLauncher(&launcher);
    const auto error = BarcodePreviewReceivedModal::openHelp(QUrl(address));
    // Reset before the comparisons, because a failing QCOMPARE returns from the function at once
    // and would leave the global launcher pointing at a destroyed local.
    setUrlLauncher(nullptr);
    QCOMPARE(launcher.launched.size(), opened ? 1 : 0);
    // An error is returned exactly when nothing was launched, so a refused address is reported to
    // the caller and not dropped in silence.
    QCOMPARE(error.has_value(), !opened);
    if (error)
        QCOMPARE(*error, QStringLiteral("Could not launch %1").arg(QUrl(address).toString()));
    // The modal's own help address must itself meet the https rule, or its link would be refused.
    QCOMPARE(BarcodePreviewReceivedModal::helpAddress().scheme(), QStringLiteral("https"));
}

QTEST_MAIN(TestReceivedLabels)
#include "test_received_labels.moc"
