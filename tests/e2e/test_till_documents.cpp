// The papers a sale leaves behind on a till without a receipt printer: each sale's PDF in its own
// file, numbered from the site's first sale on.

#include "../pdfs/pdf_readers.h"
#include "e2e_fixture.h"
#include "resources/pdfs/pdf_mobile.h"
#include "screens/payments/payment_documents.h"
#include "store/box.h"
#include "till_money_helpers.h"

#include <QtTest>

using namespace e2e;
using pdf_readers::PdfFile;

namespace {

// The till with no receipt printer: a completed sale opens its tax invoice, written to a folder of
// the test's own.
struct PaperTill
{
    PaperTill()
    {
        folders.documents = documentsDir.path();
        setPaymentDocumentOutput(PdfOutput {&folders, &opener});
    }
    ~PaperTill() { setPaymentDocumentOutput(std::nullopt); }

    bool signIn()
    {
        if (!world.signInToTheTill())
            return false;
        world.store().box(QStringLiteral("receiptPrinterBox"))->clear();
        return true;
    }

    // Espresso paid in cash through the real screens; the basket sold and the file that opened.
    std::pair<std::shared_ptr<Basket>, QString> sellAnEspresso(const QString& cash)
    {
        const auto sold = world.basket();
        if (!world.scan(QString::fromLatin1(kEspressoBarcode)))
            return {};
        TillPaymentScreen* payment = world.openPayment();
        if (!payment || !SaleWorld::choose(payment, {{"Cash", cash}}))
            return {};
        const qsizetype opened = opener.openedWithDefault.size();
        TillPaymentCompleteScreen* complete = world.complete(payment);
        if (!complete || !waitUntil([&] { return opener.openedWithDefault.size() > opened; }, 15000))
            return {};
        const QString path = opener.openedWithDefault.last();
        if (!world.done(complete, sold))
            return {};
        return {sold, path};
    }

    SaleWorld world;
    QTemporaryDir documentsDir;
    FakeFolders folders;
    FakeFileOpener opener;
};

QString fileText(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return PdfFile(file.readAll()).text();
}

} // namespace

class TestTillDocuments : public QObject
{
    Q_OBJECT

private slots:
    void twoSalesKeepTwoDocumentsNumberedFromOne();
};

// The site has sold nothing yet: the first sale is number 1, the next 2, and each has its own PDF,
// which says its own number and not the other's.
void TestTillDocuments::twoSalesKeepTwoDocumentsNumberedFromOne()
{
    PaperTill till;
    QVERIFY(till.signIn());
    int sales = 0;
    for (const auto& basket : till.world.store().box(QStringLiteral("basketBox"))->valuesAs<Basket>())
        sales += basket->status == 3 ? 1 : 0;
    QCOMPARE(sales, 0);

    const auto [first, firstPath] = till.sellAnEspresso(QStringLiteral("30"));
    QVERIFY(first);
    const auto [second, secondPath] = till.sellAnEspresso(QStringLiteral("50"));
    QVERIFY(second);

    QCOMPARE(first->documentNumber, std::optional<QString>(QStringLiteral("S-DOOW-1")));
    QCOMPARE(second->documentNumber, std::optional<QString>(QStringLiteral("S-DOOW-2")));
    QCOMPARE(QFileInfo(firstPath).fileName(), QStringLiteral("tax_invoice_S-DOOW-1.pdf"));
    QCOMPARE(QFileInfo(secondPath).fileName(), QStringLiteral("tax_invoice_S-DOOW-2.pdf"));
    QCOMPARE(QDir(till.documentsDir.path()).entryList(QDir::Files),
        (QStringList {"tax_invoice_S-DOOW-1.pdf", "tax_invoice_S-DOOW-2.pdf"}));

    const QString one = pdf_readers::squeezed(fileText(firstPath));
    const QString two = pdf_readers::squeezed(fileText(secondPath));
    QVERIFY2(one.contains(QStringLiteral("Tax Invoice (S-DOOW-1)")), qPrintable(one));
    QVERIFY(!one.contains(QStringLiteral("S-DOOW-2")));
    QVERIFY2(two.contains(QStringLiteral("Tax Invoice (S-DOOW-2)")), qPrintable(two));
    QVERIFY(!two.contains(QStringLiteral("S-DOOW-1")));
    // Each names what was paid for it.
    QVERIFY(one.contains(QStringLiteral("Cash Tendered 30.00")));
    QVERIFY(two.contains(QStringLiteral("Cash Tendered 50.00")));

    // The stand-in holds both sales under those numbers.
    QTRY_VERIFY(heldBasket(till.world, *first->guid) && heldBasket(till.world, *second->guid));
    QCOMPARE(jsonText(*heldBasket(till.world, *first->guid), "document_number"), QStringLiteral("S-DOOW-1"));
    QCOMPARE(jsonText(*heldBasket(till.world, *second->guid), "document_number"), QStringLiteral("S-DOOW-2"));
}

QTEST_MAIN(TestTillDocuments)
#include "test_till_documents.moc"
