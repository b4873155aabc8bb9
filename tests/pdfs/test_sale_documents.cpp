/*
 * Draws the shop's sale documents from a small record store and reads them back. Shop sets up the
 * store, a fake file opener, fake folders and a local backend; makeDocument turns a Kind into PDF
 * bytes through the prepare and generate functions or through SaleDocuments. The tests follow that
 * path in order: gathering records into a data object, drawing it, then writing and opening the
 * file. Logo fetching runs beside it, with its limits, its memory of earlier answers and its early
 * start. Most work is asynchronous, so tests use await or poll the event loop before they check a
 * result.
 */
#include "blocs/general_setting_bloc.h"
#include "dev_backend.h"
#include "models/community.h"
#include "models/company.h"
#include "models/general_setting.h"
#include "models/product.h"
#include "models/receipt_line.h"
#include "models/site.h"
#include "models/tender_type.h"
#include "models/user.h"
#include "output/pdfs/data/account_payment_data.h"
#include "output/pdfs/data/logo_fetcher.h"
#include "output/pdfs/data/tax_invoice_data.h"
#include "output/pdfs/pdf_account_payment.h"
#include "output/pdfs/pdf_delivery_note.h"
#include "output/pdfs/pdf_pay_out_receipt.h"
#include "output/pdfs/pdf_preparation.h"
#include "output/pdfs/pdf_pro_forma_invoice.h"
#include "output/pdfs/pdf_quote.h"
#include "output/pdfs/pdf_tax_invoice.h"
#include "output/pdfs/pdf_unsuccessful_transaction.h"
#include "output/pdfs/sale_documents.h"
#include "pdf_readers.h"
#include "platform/file_opener.h"
#include "platform/open_outcome.h"
#include "site_logo.h"
#include "store/box.h"
#include "support/fake_platform.h"
#include "support/record_store.h"

#include <QElapsedTimer>
#include <QtTest>

using pdf_readers::keepForALook;
using pdf_readers::PdfFile;
using pdf_readers::squeezed;

namespace {

// Used both as the number given to a sale and as the barcode expected on its pages, so the two
// cannot drift apart.
const QString kSale = QStringLiteral("INV-TM-W-000123");

// One shop with a customer, a supplier, three products and receipt lines, and the baskets the
// documents are drawn from. Every document of the table reads the same records.
class Shop
{
public:
    // The initialisers follow the order of the fields, not of this list: the temporary folder
    // exists before the store is opened in it.
    Shop()
        : m_store(openRecordStore(m_dir.path()))
        , m_settings(std::make_unique<GeneralSettingBloc>())
    {
        // Only the path is set; the folder is not created. The viewing test relies on that to show
        // that writing a document makes its folder.
        m_folders.documents = m_dir.filePath(QStringLiteral("Documents/Tuvane"));
        m_backend.listen();

        auto company = std::make_shared<Company>();
        company->guid = QStringLiteral("company-1");
        company->name = QStringLiteral("Acme Trading (Pty) Ltd");
        company->isSignedIn = true;
        add("companyBox", company);

        // Kept as a member as well as added to the box. Tests set imagePath through this pointer
        // later and count on gathering to see it.
        site = std::make_shared<Site>();
        site->guid = QStringLiteral("site-1");
        site->cguid = QStringLiteral("company-1");
        site->name = QStringLiteral("Harbour Deli");
        site->address1 = QStringLiteral("12 Dock Road");
        site->city = QStringLiteral("Cape Town");
        site->states = QStringLiteral("Western Cape");
        site->countryCode = QStringLiteral("ZA");
        site->zip = QStringLiteral("8001");
        site->email = QStringLiteral("hello@harbourdeli.co.za");
        site->phoneNumber = QStringLiteral("021 555 0101");
        site->taxNumber = QStringLiteral("4123456789");
        site->registrationNumber = QStringLiteral("2019/123456/07");
        site->isSignedIn = true;
        add("siteBox", site);

        auto cashier = std::make_shared<User>();
        cashier->guid = QStringLiteral("user-1");
        cashier->fname = QStringLiteral("Thandi");
        cashier->sname = QStringLiteral("Mokoena");
        add("userBox", cashier);

        customer = std::make_shared<Community>();
        customer->guid = QStringLiteral("customer-1");
        customer->name = QStringLiteral("Blue Crane Cafe");
        customer->fname = QStringLiteral("Sipho");
        customer->sname = QStringLiteral("Dlamini");
        customer->email = QStringLiteral("sipho@bluecrane.co.za");
        customer->number = QStringLiteral("082 555 0199");
        customer->taxReference = QStringLiteral("4987654321");
        customer->address1 = QStringLiteral("3 Long Street");
        customer->city = QStringLiteral("Cape Town");
        // The customer and the supplier share one box and differ in this type: "0" here, "1" for
        // the supplier.
        customer->type = QStringLiteral("0");
        // This is the balance after the sale. With 50 paid on account, the invoice has to show 150
        // - 50 = 100 as the balance before it.
        customer->currentBalance = 150;
        add("communityBox", customer);
        auto supplier = std::make_shared<Community>();
        supplier->guid = QStringLiteral("supplier-1");
        supplier->name = QStringLiteral("Fresh Farm Dairy");
        supplier->fname = QStringLiteral("Peter");
        supplier->type = QStringLiteral("1");
        add("communityBox", supplier);

        // One entry spells out std::pair, because the bare brace lists beside it have no type from
        // which the loop could deduce its own.
        for (const auto& [guid, name] :
            {std::pair {"tt-cash", "Cash"}, {"tt-account", "Account"}, {"tt-card", "Card"}}) {
            auto type = std::make_shared<TenderType>();
            type->guid = QString::fromLatin1(guid);
            type->name = QString::fromLatin1(name);
            add("tenderTypeBox", type);
        }
        for (const auto& [guid, name] : {std::pair {"p-flat", "Flat White"}, {"p-croissant", "Croissant"},
                 {"p-combo", "Breakfast Combo"}, {"p-egg", "Combo Egg"}}) {
            auto product = std::make_shared<Product>();
            product->guid = QString::fromLatin1(guid);
            product->name = QString::fromLatin1(name);
            add("productBox", product);
        }
        // The second argument is the line's place: 1 puts it in the heading, 0 in the footer, and
        // 2 in neither. The deleted line and the line of another store have to be filtered out,
        // although their place is right.
        addReceiptLine(QStringLiteral("Open 7 days a week"), 1);
        addReceiptLine(QStringLiteral("Deleted header"), 1, true);
        addReceiptLine(QStringLiteral("Another store's header"), 1, false, QStringLiteral("site-2"));
        addReceiptLine(QStringLiteral("Thank you for shopping with us"), 0);
        // The word "null" as content is still gathered with the footer lines, but the printed
        // invoice has to leave it out. Two tests check the two halves of this.
        addReceiptLine(QStringLiteral("null"), 0);
        addReceiptLine(QStringLiteral("Neither header nor footer"), 2);

        auto setting = std::make_shared<GeneralSetting>();
        setting->cguid = QStringLiteral("company-1");
        setting->sguid = QStringLiteral("site-1");
        // Turns the account balance on for this store. It is not enough alone: a sale without an
        // "Account" tender still prints no balance.
        setting->setting = QStringLiteral("show_account_balance_on_tax_invoices");
        setting->value = QStringLiteral("1");
        setting->active = 1;
        add("generalSettingBox", setting);
    }

    // Built anew on each call from the same store, settings and fetcher, so records added between
    // two calls are there for the second.
    SaleDocumentSources sources() { return SaleDocumentSources::fromStore(*m_store, m_settings.get(), m_logos); }
    // For tests that need their own logo limits or a fresh memory of fetched addresses; everything
    // else comes from the same shop.
    SaleDocumentSources sourcesWith(LogoFetcher& logos)
    {
        return SaleDocumentSources::fromStore(*m_store, m_settings.get(), logos);
    }
    Store& store() { return *m_store; }
    // Hands out pointers to the shop's fakes, so the shop has to outlive every document started
    // with them. Changing a fake later also affects a SaleDocuments made earlier.
    PdfOutput output() { return {&m_folders, &m_opener}; }
    SaleDocuments documents() { return SaleDocuments(sources(), output()); }
    DevBackend& backend() { return m_backend; }
    FakeFileOpener& opener() { return m_opener; }
    FakeFolders& folders() { return m_folders; }
    LogoFetcher& logos() { return m_logos; }

    // The box is found by name at run time, so the caller has to pair the name with the right
    // record type.
    template<class T> void add(const char* box, std::shared_ptr<T> record)
    {
        m_store->box(QString::fromLatin1(box))->add(std::move(record));
    }

    // The totals are fixed figures, 86.96 + 13.04 = 100, and are not the sum of the lines added
    // for the basket. A document that shows them takes them from the basket. The basket is
    // returned to the caller and not put in the store.
    Basket basket(const QString& guid, qint64 status, const QString& number)
    {
        Basket basket;
        basket.guid = guid;
        basket.sguid = QStringLiteral("site-1");
        basket.status = status;
        basket.documentNumber = number;
        basket.cashierGuid = QStringLiteral("user-1");
        basket.communityGuid = QStringLiteral("customer-1");
        basket.createdAt = QDateTime(QDate(2024, 3, 5), QTime(13, 5, 9));
        basket.excl = 86.96;
        basket.vat = 13.04;
        basket.incl = 100;
        basket.discount = 5;
        basket.tenderTotal = 150;
        basket.tenderChange = 50;
        basket.note = QStringLiteral("Deliver after 14:00");
        return basket;
    }

    void addLine(const QString& basketGuid, const char* product, double qty, double sell, double discountPercentage = 0,
        const QString& note = {}, const QString& parent = {})
    {
        auto line = std::make_shared<BasketLine>();
        line->basketGuid = basketGuid;
        line->productGuid = QString::fromLatin1(product);
        // Drops the "p-" in front: "p-flat" gives "SKU-FLAT", the text the read-back tests look
        // for.
        line->sku = QStringLiteral("SKU-") + QString::fromLatin1(product).mid(2).toUpper();
        line->qty = qty;
        line->sell = sell;
        line->vat = 15;
        line->discountPercentage = discountPercentage;
        line->note = note;
        // A line without a parent leaves the field unset instead of holding an empty string, since
        // a parent marks the line as a component of a composite.
        if (!parent.isEmpty())
            line->parent = parent;
        add("basketLineBox", line);
    }

    std::shared_ptr<Tender> addTender(const QString& basketGuid, const char* type, const char* title, double amount)
    {
        auto tender = std::make_shared<Tender>();
        tender->basketGuid = basketGuid;
        tender->tenderTypeGuid = QString::fromLatin1(type);
        tender->title = QString::fromLatin1(title);
        tender->amount = amount;
        // The title decides whether the tender carries a terminal answer. The comparison goes
        // through QByteArray because comparing two char pointers would compare addresses, not
        // text.
        if (QByteArray(title) == "PAX")
            fillTerminalAnswer(*tender);
        add("tenderBox", tender);
        // Returned so that a test can go on changing the tender after it was added, for example to
        // turn it into a refund.
        return tender;
    }

    // Static, as it touches only the tender it is given. The stored card payments and the declined
    // tender, which is never stored, thus share the same answer.
    static void fillTerminalAnswer(Tender& tender)
    {
        tender.mid = QStringLiteral("000000012345678");
        tender.tid = QStringLiteral("T1002345");
        tender.rrn = QStringLiteral("407512345678");
        tender.authId = QStringLiteral("A1B2C3");
        tender.cardMasked = QStringLiteral("************4242");
        tender.eftuuid = QStringLiteral("5f1c2d3e-0000-4000-8000-000000000042");
        tender.posEntryCode = QStringLiteral("07");
        tender.resCode = QStringLiteral("00");
        tender.resDesc = QStringLiteral("APPROVED");
        tender.cvr = QStringLiteral("PIN VERIFIED");
        tender.identifier = QStringLiteral("A0000000031010");
        tender.tvr = QStringLiteral("0000008000");
        tender.statusinfo = QStringLiteral("E800");
        tender.certificate = QStringLiteral("9F26A1B2C3D4E5F6");
        tender.cvmresults = QStringLiteral("420300");
        tender.budgetperiod = QStringLiteral("00");
    }

    // A cash sale with change, a discounted line with a note and a composite with its component.
    Basket cashSale(const QString& guid = QStringLiteral("basket-cash"), const QString& number = kSale)
    {
        addLine(guid, "p-flat", 2, 28.75);
        addLine(guid, "p-croissant", 1, 30, 10, QStringLiteral("warm"));
        addLine(guid, "p-combo", 1, 40);
        // The parent names no line that is added here. That a parent is set at all has to be
        // enough to keep the component off the documents.
        addLine(guid, "p-egg", 1, 0, 0, {}, QStringLiteral("combo-line"));
        addTender(guid, "tt-cash", "Cash", 150);
        // Change is stored as a tender of its own with a negative amount: 150 given and 50 back
        // leave the 100 of the sale.
        addTender(guid, "tt-cash", "Change", -50);
        return basket(guid, 3, number);
    }

    // Starts from an approved answer and replaces only its code and description. The tender is
    // handed straight to the generators, as a refused payment is not among the basket's tenders.
    Tender declined() const
    {
        Tender tender;
        fillTerminalAnswer(tender);
        tender.resCode = QStringLiteral("05");
        tender.resDesc = QStringLiteral("DO NOT HONOUR");
        return tender;
    }

private:
    void addReceiptLine(
        const QString& content, qint64 top, bool deleted = false, const QString& site = QStringLiteral("site-1"))
    {
        auto line = std::make_shared<ReceiptLine>();
        line->content = content;
        line->top = top;
        line->sguid = site;
        if (deleted)
            line->deletedAt = QDateTime::currentDateTime();
        add("receiptLineBox", line);
    }

    // The order of these fields matters: they are destroyed from the last to the first, so the
    // store is closed before the temporary folder that holds it is removed.
    QTemporaryDir m_dir;
    std::unique_ptr<Store> m_store;
    std::unique_ptr<GeneralSettingBloc> m_settings;
    LogoFetcher m_logos;
    FakeFolders m_folders;
    FakeFileOpener m_opener;
    DevBackend m_backend;

public:
    std::shared_ptr<Site> site;
    std::shared_ptr<Community> customer;
};

// Names one way through makeDocument. The data table can carry this value but no finished bytes,
// since a document needs a living Shop, and that exists only inside the test.
enum class Kind {
    taxInvoice,
    withoutNumber,
    taxReturn,
    cardSale,
    proForma,
    quote,
    deliveryNote,
    failedTransaction,
    accountPayment,
    failedAccountPayment,
    pettyCash
};

// Adds the records its kind needs to the shop and waits for the bytes. Meant for one call per
// shop: several kinds use the same basket guid, and their lines would pile up.
QByteArray makeDocument(Shop& shop, Kind kind)
{
    const auto invoiceData = [&](Basket basket) {
        auto documents = shop.documents();
        // Reads the lines while the basket is still whole; the next statement moves it into the
        // task.
        auto lines = documents.linesOf(basket);
        return await(prepareTaxInvoiceData(std::move(basket), std::move(lines), shop.sources()));
    };
    switch (kind) {
    case Kind::taxInvoice:
        return await(shop.documents().taxInvoiceBytes(shop.cashSale()));
    case Kind::withoutNumber:
        return await(shop.documents().taxInvoiceBytes(shop.cashSale(QStringLiteral("basket-unnumbered"), QString())));
    // The number alone makes no return: the totals turn negative, and the heading changes from
    // "Tax Invoice" to "Return".
    case Kind::taxReturn: {
        Basket refund = shop.cashSale(QStringLiteral("basket-return"), QStringLiteral("RET-TM-W-000007"));
        refund.excl = -86.96;
        refund.vat = -13.04;
        refund.incl = -100;
        return await(shop.documents().taxInvoiceBytes(refund));
    }
    case Kind::cardSale: {
        shop.addLine(QStringLiteral("basket-card"), "p-flat", 2, 28.75);
        shop.addTender(QStringLiteral("basket-card"), "tt-card", "PAX", 100);
        shop.addTender(QStringLiteral("basket-card"), "tt-cash", "Cash", 50);
        return await(shop.documents().taxInvoiceBytes(shop.basket(QStringLiteral("basket-card"), 3, kSale)));
    }
    case Kind::proForma:
        return await(shop.documents().proFormaBytes(shop.cashSale()));
    case Kind::quote:
        return await(generateQuotePdf(invoiceData(shop.cashSale())));
    case Kind::deliveryNote:
        return await(generateDeliveryNotePdf(invoiceData(shop.cashSale())));
    case Kind::failedTransaction:
        // The amount is the terminal's own text in cents, without a decimal point: "250" has to
        // appear as 2.50.
        return await(
            generateUnsuccessfulTransactionPdf(invoiceData(shop.cashSale()), shop.declined(), QStringLiteral("250")));
    case Kind::accountPayment: {
        shop.addTender(QStringLiteral("basket-account"), "tt-cash", "Cash", 150);
        // Status 5 goes with account payments, 6 with payouts and 3 with ordinary sales.
        // viewSaleDocument chooses the document by it; here the generator is called directly.
        Basket payment = shop.basket(QStringLiteral("basket-account"), 5, QStringLiteral("ACC-TM-W-000042"));
        payment.incl = 150;
        payment.note = QStringLiteral("Ref 42");
        return await(generateAccountPaymentPdf(await(prepareAccountPaymentData(payment, shop.sources()))));
    }
    case Kind::failedAccountPayment: {
        shop.addTender(QStringLiteral("basket-failed-account"), "tt-card", "PAX", 12.5);
        // The basket keeps its incl of 100. The 12.50 expected on the page agrees with the tender
        // of 12.5 and with the terminal's "1250".
        Basket payment = shop.basket(QStringLiteral("basket-failed-account"), 5, QStringLiteral("ACC-TM-W-000043"));
        return await(
            generateUnsuccessfulAccountPaymentPdf(await(prepareUnsuccessfulAccountPaymentData(payment, shop.sources())),
                shop.declined(), QStringLiteral("1250")));
    }
    case Kind::pettyCash: {
        Basket payout = shop.basket(QStringLiteral("basket-payout"), 6, QStringLiteral("PAY-TM-W-000009"));
        // A payout goes to the supplier, so the receipt has to show the first name from that
        // record, "Peter", and not the customer's.
        payout.communityGuid = QStringLiteral("supplier-1");
        payout.incl = 150;
        payout.note = QStringLiteral("Milk for the staff room");
        return await(generatePayOutPdf(await(preparePayOutReceiptData(payout, shop.sources()))));
    }
    }
    // Each Kind returns from its own case above, so this is reached only by a value outside the
    // enum. The empty result would then fail the page count.
    return {};
}

} // namespace

// Makes Kind usable as a test column. The macro has to stand at global scope, after the namespace
// that defines the enum.
Q_DECLARE_METATYPE(Kind)

class TestSaleDocuments : public QObject
{
    Q_OBJECT

private slots:
    void gatheringFillsTheDataObject();
    void gatheringFallsBackForMissingRecords();
    void removedLinesAreOnNoDocument();
    void aDocumentThatCannotBeOpenedIsReported();
    void documentsReadBack_data();
    void documentsReadBack();
    void cardPagesFollowTheInvoice();
    void longInvoicesFlowWithoutSplitRows();
    void pageCountCoversTheCardPages();
    void headingTallerThanAPageFlowsOn();
    void missingOrBrokenLogosStillGiveADocument_data();
    void missingOrBrokenLogosStillGiveADocument();
    void oversizedLogoIsLeftOut();
    void logoAddressesAreChecked_data();
    void logoAddressesAreChecked();
    void viewingWritesAndOpensTheFile();
    void documentsOutliveWhoStartedThem_data();
    void documentsOutliveWhoStartedThem();
    void lockedFileIsWrittenUnderAFreeName();
    void fileNamesStayInTheirFolder_data();
    void fileNamesStayInTheirFolder();
    void onlyDocumentsAreOpened_data();
    void onlyDocumentsAreOpened();
    void theSessionsFirstDocumentFindsItsLogoFetched();
};

void TestSaleDocuments::gatheringFillsTheDataObject()
{
    Shop shop;
    Basket sale = shop.cashSale();
    // 50 on account: the balance before is the balance less the sum of the "Account" tenders.
    shop.addTender(*sale.guid, "tt-account", "Account", 50);
    // The lines are passed in separately, while names, tenders, receipt lines and settings are
    // looked up in the sources.
    const TaxInvoiceDTO data = await(prepareTaxInvoiceData(sale, shop.documents().linesOf(sale), shop.sources()));

    QCOMPARE(data.storeName, QStringLiteral("Harbour Deli"));
    QCOMPARE(data.companyName, QStringLiteral("Acme Trading (Pty) Ltd"));
    // Street, town and country are set apart by two spaces, and the parts within a group by a
    // comma. The customer below has no state and no postcode, and leaves no stray comma behind.
    QCOMPARE(data.storeAddress, QStringLiteral("12 Dock Road  Cape Town, Western Cape  ZA, 8001"));
    QCOMPARE(data.cashierName, QStringLiteral("Thandi Mokoena"));
    QCOMPARE(data.customerContact, QStringLiteral("Sipho Dlamini"));
    QCOMPARE(data.customerAddress, QStringLiteral("3 Long Street  Cape Town"));
    QVERIFY(data.isAccountCustomer);
    QCOMPARE(data.balanceAfter, QStringLiteral("150.00"));
    QCOMPARE(data.balanceBefore, QStringLiteral("100.00"));
    QVERIFY(data.showAccountBalance);
    // Of the four heading candidates one is left: the others are deleted, belong to site-2 or have
    // a place other than 1.
    QCOMPARE(data.headerLines, QStringList {QStringLiteral("Open 7 days a week")});
    QCOMPARE(
        data.footerLines, (QStringList {QStringLiteral("Thank you for shopping with us"), QStringLiteral("null")}));
    // Cash, change and the account tender. Change counts as a tender of its own.
    QCOMPARE(data.tenders.size(), size_t(3));
    QVERIFY(!data.logo);

    // The component line of the composite is left out; unit prices come from sell and the rate.
    QCOMPARE(data.lines.size(), size_t(3));
    QCOMPARE(data.lines[0].productName, QStringLiteral("Flat White"));
    // Prices are per unit, whatever the quantity of 2: 28.75 / 1.15 = 25.00 and 25.00 * 0.15 =
    // 3.75. Rounding to whole cents keeps floating-point noise out of the comparison.
    QCOMPARE(qRound(data.lines[0].excl * 100), 2500);
    QCOMPARE(qRound(data.lines[0].vat * 100), 375);
    QCOMPARE(data.lines[1].discountPercentage, 10.0);
    QCOMPARE(data.lines[1].note, QStringLiteral("warm"));
}

// Nothing this basket points to exists, and its number, date and totals are unset. Gathering has
// to give a complete data object all the same, with fixed words in place of the names.
void TestSaleDocuments::gatheringFallsBackForMissingRecords()
{
    Shop shop;
    Basket stray;
    stray.guid = QStringLiteral("basket-stray");
    stray.sguid = QStringLiteral("no-such-site");
    stray.cashierGuid = QStringLiteral("gone");
    shop.addLine(*stray.guid, "p-deleted", 1, 10);
    // The type says account but the title says Cash, which separates two rules: the balance before
    // follows the type, 0 - 50 = -50, while showing the balance depends on the title.
    shop.addTender(*stray.guid, "tt-account", "Cash", 50);
    // The basket has no date, so the current time is expected. The second taken off leaves room
    // for a stored time that is cut to whole seconds.
    const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
    const TaxInvoiceDTO data = await(prepareTaxInvoiceData(stray, shop.documents().linesOf(stray), shop.sources()));

    QCOMPARE(data.storeName, QStringLiteral("Unknown Store"));
    QCOMPARE(data.companyName, QStringLiteral("Unknown Company"));
    // First name and surname are joined by a space even when there is no surname, hence the space
    // at the end here and the lone space for the customer.
    QCOMPARE(data.cashierName, QStringLiteral("Unknown Cashier "));
    QCOMPARE(data.customerContact, QStringLiteral(" "));
    QVERIFY(data.customerName.isEmpty() && data.customerAddress.isEmpty() && data.storeAddress.isEmpty());
    QCOMPARE(data.balanceAfter, QStringLiteral("0.00"));
    QCOMPARE(data.balanceBefore, QStringLiteral("-50.00")); // the tender's type is the account type
    QVERIFY(!data.showAccountBalance); // no tender titled "Account"
    QCOMPARE(data.lines.front().productName, QStringLiteral("Unknown Product"));
    QVERIFY(data.saleDate >= before);
    QCOMPARE(data.excl, 0.0);
}

// Each row lists text that has to be found in the document, text that must not be, the number of
// pages and the barcode of the first page. The lists are built from shared parts, so a change to a
// common heading is made in one place.
void TestSaleDocuments::documentsReadBack_data()
{
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<QStringList>("shown");
    QTest::addColumn<QStringList>("absent");
    QTest::addColumn<int>("pages");
    QTest::addColumn<QString>("barcode"); // empty: none in the footer

    const QStringList frame {
        QStringLiteral("Harbour Deli"), QStringLiteral("Powered by Tuvane 2.0"), QStringLiteral("Version 1.83.1")};
    const QStringList invoiceDetails = frame
        + QStringList {QStringLiteral("PRINTED DATE"), QStringLiteral("SALE DATE"),
            QStringLiteral("2024-03-05 at 13:05:09"), QStringLiteral("COMPANY"),
            QStringLiteral("Acme Trading (Pty) Ltd"), QStringLiteral("REG. NUMBER"), QStringLiteral("12 Dock Road"),
            QStringLiteral("ZA, 8001"), QStringLiteral("CASHIER"), QStringLiteral("Thandi Mokoena"),
            QStringLiteral("ADDITIONAL"), QStringLiteral("Open 7 days a week"),
            QStringLiteral("Thank you for shopping with us"), QStringLiteral("Flat White"),
            QStringLiteral("Page 1 / ")};
    // The figures agree with sharing the 5.00 by price before line discounts: the lines come to
    // 57.50 + 30 + 40 = 127.50, so this one bears 5 * 57.50 / 127.50 = 2.25. That leaves 55.25,
    // which is 48.04 and 7.21 VAT at 15 percent.
    const QStringList priced {QStringLiteral("EXCL."), QStringLiteral("INCL."),
        // 2 × 28.75 less its share of the sale's 5.00 off, and the VAT of what it was charged.
        QStringLiteral("Flat White SKU-FLAT 2.00 48.04 7.21 55.25"), QStringLiteral("Disc. -10.00%"),
        QStringLiteral("Note: warm"), QStringLiteral("Discount: 5.00"), QStringLiteral("TOTAL")};
    const QStringList customer {QStringLiteral("CUSTOMER DETAILS"), QStringLiteral("Blue Crane Cafe"),
        QStringLiteral("CUSTOMER VAT NUMBER"), QStringLiteral("CUSTOMER ADDRESS"), QStringLiteral("3 Long Street")};
    const QStringList payments {QStringLiteral("Cash Tendered 150.00"), QStringLiteral("Change Tendered -50.00"),
        QStringLiteral("Tendered Total 150.00"), QStringLiteral("Change 50.00")};
    // These texts exist in the store but are filtered out in different ways: by a parent, by a
    // deletion date and by a place that is neither heading nor footer.
    const QStringList neverShown {
        QStringLiteral("Combo Egg"), QStringLiteral("Deleted header"), QStringLiteral("Neither header nor footer")};

    QTest::newRow("tax invoice") << Kind::taxInvoice
                                 << invoiceDetails + priced + customer + payments
            + QStringList {QStringLiteral("Tax Invoice (INV-TM-W-000123)"), QStringLiteral("TOTAL 86.96 13.04"),
                QStringLiteral("Deliver after 14:00")}
                                 << neverShown + QStringList {QStringLiteral("ACCOUNT BALANCE"), QStringLiteral("null")}
                                 << 2 << kSale;
    // Without a number the heading keeps its empty brackets, and the footer has to do without a
    // barcode instead of drawing one that cannot be read.
    QTest::newRow("without a number: no barcode")
        << Kind::withoutNumber << QStringList {QStringLiteral("Tax Invoice ()"), QStringLiteral("Page 2 / 2")}
        << QStringList {} << 2 << QString();
    // The opening bracket ties the unwanted text to the heading, so the words alone elsewhere on
    // the page would not fail the row.
    QTest::newRow("return") << Kind::taxReturn
                            << QStringList {QStringLiteral("Return (RET-TM-W-000007)"), QStringLiteral("-86.96"),
                                   QStringLiteral("-13.04"), QStringLiteral("-100.00")}
                            << QStringList {QStringLiteral("Tax Invoice (")} << 2 << QStringLiteral("RET-TM-W-000007");
    // Paying by card adds the two copies to the file: one page of invoice, one for the merchant
    // and one for the customer.
    QTest::newRow("card sale") << Kind::cardSale
                               << QStringList {QStringLiteral("PAX Tendered 100.00"), QStringLiteral("Merchant Copy"),
                                      QStringLiteral("Customer Copy"), QStringLiteral("Page 3 / 3")}
                               << QStringList {} << 3 << kSale;
    QTest::newRow("pro forma") << Kind::proForma
                               << invoiceDetails + priced + customer
            + QStringList {QStringLiteral("Pro Forma Invoice (INV-TM-W-000123)")}
                               << neverShown
            + QStringList {QStringLiteral("Tendered"), QStringLiteral("ACCOUNT BALANCE")}
                               << 1 << QString();
    QTest::newRow("quote") << Kind::quote
                           << invoiceDetails + priced + customer
            + QStringList {QStringLiteral("Quote (INV-TM-W-000123)")}
                           << neverShown + QStringList {QStringLiteral("Tendered")} << 1 << QString();
    // A delivery note tells what is handed over, not what it costs. The 57.50 is what two Flat
    // Whites come to, so a price slipping into the row would be noticed.
    QTest::newRow("delivery note") << Kind::deliveryNote
                                   << invoiceDetails + customer
            + QStringList {QStringLiteral("Delivery Note (INV-TM-W-000123)"), QStringLiteral("PRODUCT SKU QTY"),
                QStringLiteral("Flat White SKU-FLAT 2.00"), QStringLiteral("Note: warm")}
                                   << neverShown
            + QStringList {QStringLiteral("EXCL."), QStringLiteral("TOTAL"), QStringLiteral("57.50"),
                QStringLiteral("Disc."), QStringLiteral("Tendered")}
                                   << 1 << QString();
    // This document has its own customer block with name and phone number, which is why the
    // invoice's "CUSTOMER DETAILS" has to be absent.
    QTest::newRow("failed transaction") << Kind::failedTransaction
                                        << invoiceDetails + priced
            + QStringList {QStringLiteral("Unsuccessful Transaction (INV-TM-W-000123)"),
                QStringLiteral("CUSTOMER NAME"), QStringLiteral("Sipho Dlamini"),
                QStringLiteral("CUSTOMER PHONE NUMBER"), QStringLiteral("TRANSACTION UNSUCCESSFUL"),
                QStringLiteral("Status : 05 - DO NOT HONOUR"), QStringLiteral("TOTAL : 2.50"),
                QStringLiteral("Signature : No Signature Required"), QStringLiteral("Page 3 / 3")}
                                        << neverShown
            + QStringList {QStringLiteral("Tendered"), QStringLiteral("CUSTOMER DETAILS")}
                                        << 3 << QString();
    // The 76 dots are the line to sign on. They have to come back as one unbroken run of text.
    QTest::newRow("account payment") << Kind::accountPayment
                                     << frame
            + QStringList {QStringLiteral("Customer Account Payment (ACC-TM-W-000042)"), QStringLiteral("DATE"),
                QStringLiteral("CUSTOMER"), QStringLiteral("Blue Crane Cafe"), QStringLiteral("Sipho Dlamini"),
                QStringLiteral("REFERENCE"), QStringLiteral("Ref 42"), QStringLiteral("AMOUNT"),
                QStringLiteral("150.00"), QStringLiteral("PAYMENT METHOD"), QStringLiteral("SIGNED"),
                QString(76, QLatin1Char('.')), QStringLiteral("Page 1 / 1")}
                                     << QStringList {QStringLiteral("ADDITIONAL"), QStringLiteral("Merchant Copy")} << 1
                                     << QStringLiteral("ACC-TM-W-000042");
    QTest::newRow("failed account payment") << Kind::failedAccountPayment
                                            << frame
            + QStringList {QStringLiteral("Unsuccessful Account Payment (ACC-TM-W-000043)"), QStringLiteral("AMOUNT"),
                QStringLiteral("12.50"), QStringLiteral("PAYMENT METHOD"), QStringLiteral("PAX"),
                QStringLiteral("TOTAL : 12.50"), QStringLiteral("Page 1 / 3"), QStringLiteral("Page 3 / 3")}
                                            << QStringList {QStringLiteral("ADDITIONAL")} << 3 << QString();
    QTest::newRow("petty cash") << Kind::pettyCash
                                << frame
            + QStringList {QStringLiteral("Petty Cash Receipt (PAY-TM-W-000009)"), QStringLiteral("DATE"),
                QStringLiteral("CASH PAID OUT TO"), QStringLiteral("Peter"), QStringLiteral("AMOUNT"),
                QStringLiteral("150.00"), QStringLiteral("REASON"), QStringLiteral("Milk for the staff room"),
                QStringLiteral("SIGNED")}
                                << QStringList {QStringLiteral("ADDITIONAL"), QStringLiteral("COMPANY")} << 1
                                << QStringLiteral("PAY-TM-W-000009");
}

void TestSaleDocuments::documentsReadBack()
{
    QFETCH(Kind, kind);
    QFETCH(QStringList, shown);
    QFETCH(QStringList, absent);
    QFETCH(int, pages);
    QFETCH(QString, barcode);

    Shop shop;
    const QByteArray bytes = makeDocument(shop, kind);
    keepForALook(bytes);
    const PdfFile file(bytes);
    QCOMPARE(file.pageCount(), pages);
    const QString content = squeezed(file.text());
    for (const QString& text : shown)
        QVERIFY2(content.contains(text), qPrintable(QStringLiteral("missing \"%1\" in:\n%2").arg(text, content)));
    for (const QString& text : absent)
        QVERIFY2(!content.contains(text), qPrintable(QStringLiteral("unexpected \"%1\"").arg(text)));
    // Only the first page is checked here. An empty name in the table means that no barcode at all
    // may be found on it.
    QCOMPARE(file.barcodes(1), barcode.isEmpty() ? QStringList {} : QStringList {barcode});
}

void TestSaleDocuments::cardPagesFollowTheInvoice()
{
    Shop shop;
    const QString guid = QStringLiteral("basket-cards");
    shop.addLine(guid, "p-flat", 1, 28.75);
    shop.addTender(guid, "tt-cash", "Cash", 50);
    shop.addTender(guid, "tt-card", "PAX", 100);
    // The refund and the reversal below both have negative amounts. What tells them apart is the
    // transaction type "20" on this one and the missing answer on the other.
    auto refund = shop.addTender(guid, "tt-card", "PAX", -20);
    refund->transactionType = QStringLiteral("20");
    auto reversal = shop.addTender(guid, "tt-card", "PAX", -5);
    // Without a code and a description the card table has to say that the transaction was
    // unsuccessful, and its status line ends after the dash.
    reversal->resCode.reset();
    reversal->resDesc.reset();
    const PdfFile file(await(shop.documents().taxInvoiceBytes(shop.basket(guid, 3, kSale))));

    // The invoice is one page; each copy takes the pages its three card tables need.
    const int count = file.pageCount();
    QVERIFY(count >= 3);
    QString merchant;
    QString customer;
    // Sorts the pages into the two copies. They go to the merchant until one shows "Customer
    // Copy"; from then on customer is no longer empty and takes the rest. With the mark on page 4
    // of 5, pages 2 and 3 are the merchant's, 4 and 5 the customer's.
    for (int page = 2; page <= count; ++page) {
        const QString content = squeezed(file.text(page));
        (customer.isEmpty() && !content.contains(QStringLiteral("Customer Copy")) ? merchant : customer) += content;
    }
    QVERIFY(!merchant.isEmpty() && !customer.isEmpty());
    for (const QString& page : {merchant, customer}) {
        for (const char* text : {"Merchant Details", "Payment Methods:", "Cash : 50.00", "PAX : 100.00", "PURCHASE",
                 "REFUND", "REVERSAL", "Transaction was unsuccessful", "Date : 2024-03-05", "Time : 13:05:09",
                 "Merchant Name. : Acme Trading (Pty) Ltd", "Operator ID : Thandi Mokoena", "EMV AID : A0000000031010",
                 "Status : 00 - APPROVED", "TOTAL : -20.00", "Powered by Adumo Payments"})
            QVERIFY2(page.contains(QString::fromLatin1(text)), text);
    }
    QVERIFY(squeezed(file.text()).contains(QRegularExpression(QStringLiteral("Status : -\\s*\\n"))));
    QVERIFY(merchant.contains(QStringLiteral("Merchant Copy")));
    QVERIFY(customer.contains(QStringLiteral("Customer Copy")));
    // The customer's copy leaves out the terminal details and the signature, so each of these has
    // to be on one copy and missing on the other.
    for (const char* merchantOnly : {"EMV TSI", "EMV TC", "CVM Results", "Signature"}) {
        QVERIFY2(merchant.contains(QString::fromLatin1(merchantOnly)), merchantOnly);
        QVERIFY2(!customer.contains(QString::fromLatin1(merchantOnly)), merchantOnly);
    }
    QVERIFY(merchant.contains(QString(32, QLatin1Char('_'))));
    // The same placeholder stands twice, and arg() fills both: the last page has to name itself as
    // the total.
    QVERIFY(customer.contains(QStringLiteral("Page %1 / %1").arg(count)));
    QCOMPARE(file.barcodes(count), QStringList {kSale});
}

void TestSaleDocuments::longInvoicesFlowWithoutSplitRows()
{
    Shop shop;
    const QString guid = QStringLiteral("basket-long");
    // Quantities run from 1 to 300 at 1.15, so each row can be told from the others. The largest
    // amount is 345.00, which keeps every figure below a thousand.
    for (int i = 0; i < 300; ++i)
        shop.addLine(guid, "p-flat", i + 1, 1.15);
    // No sale discount: each row is its own line's figures.
    Basket sale = shop.basket(guid, 3, kSale);
    sale.discount = 0.0;
    const PdfFile file(await(shop.documents().taxInvoiceBytes(sale)));
    const int count = file.pageCount();
    QVERIFY(count > 5);
    int rows = 0;
    for (int page = 1; page <= count; ++page) {
        const QString content = squeezed(file.text(page));
        QVERIFY(content.contains(QStringLiteral("Page %1 / %2").arg(page).arg(count)));
        // The heading and the table's column titles are drawn once, on the first page; the pages
        // after it carry on with bare rows.
        QCOMPARE(content.contains(QStringLiteral("Tax Invoice (")), page == 1);
        QCOMPARE(content.contains(QStringLiteral("PRODUCT")), page == 1);
        // Each row whole on its page: quantity q gives excl q.00, VAT 0.15q and incl 1.15q.
        static const QRegularExpression row(
            QStringLiteral("Flat White SKU-FLAT (\\d+)\\.00 (\\d+)\\.00 (\\d+\\.\\d\\d) (\\d+\\.\\d\\d)"));
        for (auto it = row.globalMatch(content); it.hasNext();) {
            const auto match = it.next();
            const int quantity = match.captured(1).toInt();
            QCOMPARE(match.captured(2).toInt(), quantity);
            // Compared in whole cents: for a quantity of 3 the row shows 3.45, and both sides give
            // 345.
            QCOMPARE(qRound(match.captured(4).toDouble() * 100), qRound(quantity * 115.0));
            ++rows;
        }
    }
    // The pattern needs all the figures of a row on one page. A row cut by a page break would not
    // match and would leave the count below 300.
    QCOMPARE(rows, 300);
    QVERIFY(squeezed(file.text(count)).contains(QStringLiteral("Tendered Total")));
}

void TestSaleDocuments::pageCountCoversTheCardPages()
{
    Shop shop;
    const QString guid = QStringLiteral("basket-three-pages");
    // Enough lines to carry the invoice onto a third page. The number depends on the row height,
    // so a change of font size or spacing may call for another one.
    for (int i = 0; i < 35; ++i)
        shop.addLine(guid, "p-croissant", 1, 30);
    shop.addTender(guid, "tt-card", "PAX", 1050);
    const PdfFile file(await(shop.documents().taxInvoiceBytes(shop.basket(guid, 3, kSale))));
    // Three pages of invoice and one for each card copy. The total in the footers has to include
    // the copies from page 1 on, though they are laid out last.
    QCOMPARE(file.pageCount(), 5);
    for (int page = 1; page <= 5; ++page) {
        const QString content = squeezed(file.text(page));
        QVERIFY(content.contains(QStringLiteral("Page %1 / 5").arg(page)));
        QCOMPARE(content.contains(QStringLiteral("Croissant")), page <= 3);
        QCOMPARE(content.contains(QStringLiteral("Merchant Details")), page > 3);
        QCOMPARE(file.barcodes(page), QStringList {kSale});
    }
    QVERIFY(squeezed(file.text(4)).contains(QStringLiteral("Merchant Copy")));
    QVERIFY(squeezed(file.text(5)).contains(QStringLiteral("Customer Copy")));
}

void TestSaleDocuments::headingTallerThanAPageFlowsOn()
{
    Shop shop;
    // Sixty lines for the heading, on top of the shop's own. The block grows taller than a page
    // and has to be split, not clipped.
    for (int i = 0; i < 60; ++i) {
        auto line = std::make_shared<ReceiptLine>();
        line->content = QStringLiteral("Header line %1").arg(i);
        line->top = 1;
        line->sguid = QStringLiteral("site-1");
        shop.add("receiptLineBox", line);
    }
    const QByteArray bytes = await(shop.documents().taxInvoiceBytes(shop.cashSale()));
    keepForALook(bytes);
    const PdfFile file(bytes);
    const int count = file.pageCount();
    QVERIFY(count >= 2);
    const QString content = squeezed(file.text());
    for (int i = 0; i < 60; ++i)
        QVERIFY2(content.contains(QRegularExpression(QStringLiteral("Header line %1\\b").arg(i))),
            qPrintable(QString::number(i)));
    QVERIFY(content.contains(QStringLiteral("Tendered Total")));
    for (int page = 1; page <= count; ++page)
        QVERIFY(file.text(page).contains(QStringLiteral("Page %1 / %2").arg(page).arg(count)));
}

void TestSaleDocuments::missingOrBrokenLogosStillGiveADocument_data()
{
    // The answer is stored as an int so that -1 can stand beside the LogoAnswer values.
    QTest::addColumn<int>("answer"); // -1: the site names no logo
    QTest::addColumn<bool>("hasLogo");

    QTest::newRow("no imagePath") << -1 << false;
    QTest::newRow("logo") << int(LogoAnswer::image) << true;
    QTest::newRow("404") << int(LogoAnswer::notFound) << false;
    QTest::newRow("not an image") << int(LogoAnswer::notAnImage) << false;
    QTest::newRow("never answers") << int(LogoAnswer::never) << false;
}

void TestSaleDocuments::missingOrBrokenLogosStillGiveADocument()
{
    QFETCH(int, answer);
    QFETCH(bool, hasLogo);

    Shop shop;
    // The address goes into the site's record before anything is gathered, as gathering is what
    // reads it and starts the fetch.
    if (answer >= 0)
        shop.site->imagePath = serveSiteLogo(shop.backend(), QStringLiteral("site-1"), LogoAnswer(answer));
    // A logo server that never answers is given up at the transfer timeout: a second here.
    const bool silent = answer == int(LogoAnswer::never);
    LogoFetcher logos(LogoFetcher::Limits {.transferTimeout = std::chrono::milliseconds(silent ? 1000 : 5000)});
    Basket sale = shop.cashSale();
    const TaxInvoiceDTO data
        = await(prepareTaxInvoiceData(sale, shop.documents().linesOf(sale), shop.sourcesWith(logos)));
    QCOMPARE(bool(data.logo), hasLogo);
    const QByteArray bytes = await(generateTaxInvoicePdf(data));
    keepForALook(bytes);
    const PdfFile file(bytes);
    QCOMPARE(file.pageCount(), 2);
    QCOMPARE(file.imageCount(), hasLogo ? 1 : 0);
    QVERIFY(squeezed(file.text()).contains(QStringLiteral("Harbour Deli Tax Invoice (INV-TM-W-000123)")));
    // The site's logo is the only thing asked of the backend in this test, so all of its requests
    // can be counted.
    QCOMPARE(shop.backend().requests().size(), answer >= 0 ? 1 : 0);

    // Logo bytes that are no image leave the logo out; the document is still made.
    TaxInvoiceDTO broken = data;
    // Goes round the fetcher and hands the generator the bytes directly, so that drawing is shown
    // to cope with them by itself.
    broken.logo = QByteArray("<html>moved</html>");
    const PdfFile withoutLogo(await(generateTaxInvoicePdf(broken)));
    QCOMPARE(withoutLogo.pageCount(), 2);
    QCOMPARE(withoutLogo.imageCount(), 0);

    // An address is asked once, whether its logo came back or not: a failure is remembered, so a
    // dead logo server does not hold up every document.
    QElapsedTimer clock;
    clock.start();
    await(prepareTaxInvoiceData(sale, {}, shop.sourcesWith(logos)));
    // In the row that never answers, asking again would take the full timeout of 1000 ms. Staying
    // below it shows that the earlier failure was used.
    QVERIFY(clock.elapsed() < 1000);
    QCOMPARE(shop.backend().requests().size(), answer < 0 ? 0 : 1);
    // Once the failure is forgotten the address is asked again.
    logos.clear();
    await(prepareTaxInvoiceData(sale, {}, shop.sourcesWith(logos)));
    QCOMPARE(shop.backend().requests().size(), answer < 0 ? 0 : 2);
}

void TestSaleDocuments::removedLinesAreOnNoDocument()
{
    // The sale is made once and its basket reused for all five documents, so its lines are not
    // added twice.
    Shop shop;
    Basket sale = shop.cashSale();
    auto muffin = std::make_shared<Product>();
    muffin->guid = QStringLiteral("p-muffin");
    muffin->name = QStringLiteral("Removed Muffin");
    shop.add("productBox", muffin);
    // Taken off the sale while the till was offline: the line stays in the box, marked removed.
    auto removed = std::make_shared<BasketLine>();
    removed->basketGuid = sale.guid;
    removed->productGuid = QStringLiteral("p-muffin");
    removed->qty = 1;
    removed->sell = 22;
    removed->deletedAt = QDateTime::currentDateTime();
    shop.add("basketLineBox", removed);

    auto documents = shop.documents();
    std::vector<std::shared_ptr<BasketLine>> handed = documents.linesOf(sale);
    // Compares pointers: linesOf hands out the records of the box themselves, and the removed one
    // must not be among them.
    QVERIFY(std::none_of(handed.begin(), handed.end(), [&](const auto& line) { return line == removed; }));
    // Handed in by a caller, the removed line is still left out.
    handed.push_back(removed);
    const TaxInvoiceDTO data = await(prepareTaxInvoiceData(sale, handed, shop.sources()));
    for (const auto& row : data.lines)
        QVERIFY(row.productName != QLatin1String("Removed Muffin"));

    // The view functions return the path of a file, not bytes. A file that cannot be read gives an
    // empty text, which the search for "Croissant" below then fails.
    const auto textOfFile = [](const QString& path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? PdfFile(file.readAll()).text() : QString();
    };
    const QStringList texts {PdfFile(await(documents.taxInvoiceBytes(sale))).text(),
        PdfFile(await(documents.proFormaBytes(sale))).text(), textOfFile(await(documents.viewQuote(sale))),
        textOfFile(await(documents.viewDeliveryNote(sale))),
        textOfFile(await(documents.viewUnsuccessfulTransaction(sale, shop.declined(), QStringLiteral("5000"))))};
    for (const QString& text : texts) {
        // Without this check a document with no text at all would pass the next one.
        QVERIFY(squeezed(text).contains(QStringLiteral("Croissant")));
        QVERIFY2(!text.contains(QStringLiteral("Removed Muffin")), qPrintable(text));
    }
}

void TestSaleDocuments::aDocumentThatCannotBeOpenedIsReported()
{
    Shop shop;
    QStringList told;
    // The handler serves the whole program and holds a reference to the local list, which is why
    // it is taken off again at the end of the test.
    setOpenFailureHandler([&told](const OpenFailure& failure) { told << failure.target << failure.reason; });
    shop.opener().defaultFailure = QStringLiteral("no viewer for PDF");
    const QString path = await(shop.documents().viewSaleDocument(shop.cashSale()));
    // Exactly two entries, one target and one reason: the failure is told once, and the path is
    // returned as if the file had opened.
    QCOMPARE(told, (QStringList {path, QStringLiteral("no viewer for PDF")}));
    QVERIFY(QFileInfo::exists(path));
    // Opened: nothing to tell.
    shop.opener().defaultFailure.reset();
    told.clear();
    await(shop.documents().viewSaleDocument(shop.cashSale()));
    QVERIFY(told.isEmpty());
    setOpenFailureHandler(nullptr);
}

void TestSaleDocuments::oversizedLogoIsLeftOut()
{
    Shop shop;
    const QString address = serveSiteLogo(shop.backend(), QStringLiteral("site-1"));
    // A size limit of 256 is too small for the served logo. The default limits below let the same
    // image through, which shows that it was the size that stopped it.
    LogoFetcher small(LogoFetcher::Limits {std::chrono::milliseconds(5000), 256});
    QVERIFY(!await(small.fetch(address)));
    // A second fetcher is needed, since each remembers its own answers: the first would give its
    // failure again without asking.
    LogoFetcher roomy;
    QVERIFY(await(roomy.fetch(address)).has_value());
}

void TestSaleDocuments::logoAddressesAreChecked_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("allowed");

    // The rule the rows trace: https needs a host, plain http is accepted for this machine only,
    // and other schemes are refused.
    QTest::newRow("https") << QStringLiteral("https://cdn.example.com/logo.png") << true;
    QTest::newRow("http to loopback") << QStringLiteral("http://127.0.0.1:8080/logo.png") << true;
    QTest::newRow("http to localhost") << QStringLiteral("http://localhost/logo.png") << true;
    QTest::newRow("http elsewhere") << QStringLiteral("http://cdn.example.com/logo.png") << false;
    QTest::newRow("file") << QStringLiteral("file:///etc/passwd") << false;
    QTest::newRow("empty") << QString() << false;
    QTest::newRow("no host") << QStringLiteral("https:///logo.png") << false;
}

void TestSaleDocuments::logoAddressesAreChecked()
{
    QFETCH(QString, address);
    QFETCH(bool, allowed);
    QCOMPARE(LogoFetcher::isAllowedAddress(address), allowed);
    if (!allowed) {
        // The fetcher has to apply the check itself and not leave it to its callers. Allowed
        // addresses are not fetched here, so the test needs no network.
        LogoFetcher fetcher;
        QVERIFY(!await(fetcher.fetch(address)));
    }
}

void TestSaleDocuments::viewingWritesAndOpensTheFile()
{
    Shop shop;
    // The documents folder does not exist yet.
    QVERIFY(!QDir(shop.folders().documents).exists());
    auto documents = shop.documents();
    const QString first = await(documents.viewSaleDocument(shop.cashSale()));
    // Another guid as well as another number: with the same guid this sale would also hold the
    // lines of the first.
    const QString second = await(
        documents.viewSaleDocument(shop.cashSale(QStringLiteral("basket-second"), QStringLiteral("INV-TM-W-000124"))));
    // Each sale keeps its own file, named by its kind and number: the second does not replace the first.
    QCOMPARE(first, QDir(shop.folders().documents).filePath(QStringLiteral("tax_invoice_INV-TM-W-000123.pdf")));
    QCOMPARE(second, QDir(shop.folders().documents).filePath(QStringLiteral("tax_invoice_INV-TM-W-000124.pdf")));
    QCOMPARE(shop.opener().openedWithDefault, (QStringList {first, second}));
    QVERIFY(shop.opener().openedWithShell.isEmpty());
    for (const auto& [path, number, other] : {std::tuple {first, "INV-TM-W-000123", "INV-TM-W-000124"},
             std::tuple {second, "INV-TM-W-000124", "INV-TM-W-000123"}}) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QString text = PdfFile(file.readAll()).text();
        QVERIFY(text.contains(QString::fromLatin1(number)));
        QVERIFY(!text.contains(QString::fromLatin1(other)));
    }
    // Printed again, a sale's document replaces only its own file.
    QCOMPARE(await(documents.viewSaleDocument(shop.cashSale())), first);
    // Still two files after three calls, so printing again added no numbered copy beside the
    // first.
    QCOMPARE(QDir(shop.folders().documents).entryList(QDir::Files).size(), 2);

    // From here on viewSaleDocument chooses the kind itself: status 6 gives a payout receipt, 5 an
    // account payment, and a sale with a negative total a return. The start of the file name tells
    // which was made.
    Basket payout = shop.basket(QStringLiteral("basket-payout"), 6, QStringLiteral("PAY-1"));
    QCOMPARE(
        QFileInfo(await(documents.viewSaleDocument(payout))).fileName(), QStringLiteral("payout_receipt_PAY-1.pdf"));
    Basket payment = shop.basket(QStringLiteral("basket-payment"), 5, QStringLiteral("ACC-1"));
    QCOMPARE(
        QFileInfo(await(documents.viewSaleDocument(payment))).fileName(), QStringLiteral("account_payment_ACC-1.pdf"));
    Basket refund = shop.cashSale(QStringLiteral("basket-refund"), QStringLiteral("S-TMW-9"));
    // A negative excl is enough for a return; vat and incl keep their positive values here.
    refund.excl = -86.96;
    QCOMPARE(QFileInfo(await(documents.viewSaleDocument(refund))).fileName(), QStringLiteral("return_S-TMW-9.pdf"));
    QCOMPARE(
        QFileInfo(await(documents.viewQuote(shop.cashSale(QStringLiteral("basket-open"), QStringLiteral("S-TM-3")))))
            .fileName(),
        QStringLiteral("quote_S-TM-3.pdf"));
    // A number is never a way out of the folder.
    QCOMPARE(QFileInfo(await(documents.viewTaxInvoice(shop.cashSale(QStringLiteral("basket-odd"), "../x/y"))))
                 .absolutePath(),
        QFileInfo(first).absolutePath());

    // Started without waiting, as the screens do: the file is opened once it is written, and a
    // failure is only logged.
    SaleDocuments::runInBackground(documents.viewDeliveryNote(shop.cashSale()), QStringLiteral("delivery note"));
    // The last opened file is still the oddly numbered invoice, so the condition cannot hold
    // before the background task has finished. Waiting runs the event loop the task needs.
    QTRY_COMPARE(QFileInfo(shop.opener().openedWithDefault.last()).fileName(),
        QStringLiteral("delivery_note_INV-TM-W-000123.pdf"));
    const QString documentsFolder = shop.folders().documents;
    // SaleDocuments reaches the folders through a pointer, so the object made earlier sees the
    // missing folder too. It is put back below, because the next view has to write again.
    shop.folders().documents.clear();
    const auto opened = shop.opener().openedWithDefault.size();
    SaleDocuments::runInBackground(documents.viewDeliveryNote(shop.cashSale()), QStringLiteral("delivery note"));
    // No event marks that nothing happened, so the test gives the task a fixed time to fail and
    // then checks that no further file was opened.
    QTest::qWait(300);
    QCOMPARE(shop.opener().openedWithDefault.size(), opened);
    shop.folders().documents = documentsFolder;

    // A failed opening is only logged: the file stays written.
    shop.opener().defaultFailure = QStringLiteral("No application");
    QVERIFY(QFile::exists(await(documents.viewQuote(shop.cashSale()))));
}

void TestSaleDocuments::documentsOutliveWhoStartedThem_data()
{
    // The numbers are the cases of the switch in the test, with 7 falling to its default, so a new
    // row needs a new case.
    QTest::addColumn<int>("kind");
    QTest::newRow("tax invoice") << 0;
    QTest::newRow("by status: account payment") << 1;
    QTest::newRow("pro forma") << 2;
    QTest::newRow("quote") << 3;
    QTest::newRow("delivery note") << 4;
    QTest::newRow("payout") << 5;
    QTest::newRow("declined card") << 6;
    QTest::newRow("e-mailed bytes") << 7;
}

// The screens make a SaleDocuments on the stack, start a view and return at once; the logo arrives
// later. The work must not read the object that started it.
void TestSaleDocuments::documentsOutliveWhoStartedThem()
{
    QFETCH(int, kind);
    Shop shop;
    shop.site->imagePath = serveSiteLogo(shop.backend(), QStringLiteral("site-1"));
    // Holds the logo back for 300 ms, so each task is still waiting for it when its SaleDocuments
    // is destroyed. The path has to match the address the helper returned.
    shop.backend().setFault(QStringLiteral("/files/logo-site-1.png"), DevBackend::delayFault(300));
    const Basket sale = shop.cashSale();
    // Declared outside the inner block because the task has to live longer than the object that
    // made it. A QCoro task starts running when it is called, so the logo request does not wait
    // for the await below.
    std::optional<QCoro::Task<QString>> view;
    std::optional<QCoro::Task<QByteArray>> bytes;
    {
        // Placed on the heap so that reset() frees its memory at a known moment, while the task is
        // suspended.
        auto documents = std::make_unique<SaleDocuments>(shop.sources(), shop.output());
        switch (kind) {
        case 0:
            view.emplace(documents->viewTaxInvoice(sale));
            break;
        case 1:
            view.emplace(documents->viewSaleDocument(shop.basket(QStringLiteral("basket-pay"), 5, "CP-TM-1")));
            break;
        case 2:
            view.emplace(documents->viewProFormaInvoice(sale));
            break;
        case 3:
            view.emplace(documents->viewQuote(sale));
            break;
        case 4:
            view.emplace(documents->viewDeliveryNote(sale));
            break;
        case 5:
            view.emplace(documents->viewPayOutReceipt(shop.basket(QStringLiteral("basket-po"), 6, "PO-TM-1")));
            break;
        case 6:
            view.emplace(documents->viewUnsuccessfulTransaction(sale, shop.declined(), QStringLiteral("250")));
            break;
        default:
            bytes.emplace(documents->taxInvoiceBytes(sale));
            break;
        }
        // Gone before the logo comes back (under ASan a read of it is a heap-use-after-free).
        documents.reset();
    }
    if (view) {
        const QString path = await(std::move(*view));
        QVERIFY(QFile::exists(path));
        QCOMPARE(QFileInfo(path).absolutePath(), QFileInfo(shop.folders().documents).absoluteFilePath());
        QCOMPARE(shop.opener().openedWithDefault, QStringList {path});
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // One image in the file shows that the task went on after the logo arrived and did not
        // finish without it.
        QCOMPARE(PdfFile(file.readAll()).imageCount(), 1);
    } else {
        QCOMPARE(PdfFile(await(std::move(*bytes))).imageCount(), 1);
    }
}

void TestSaleDocuments::lockedFileIsWrittenUnderAFreeName()
{
    Shop shop;
    QVERIFY(QDir().mkpath(shop.folders().documents));
    // A stale invoice a viewer holds open; here it cannot be replaced because it is a folder.
    const QString locked = QDir(shop.folders().documents).filePath(QStringLiteral("tax_invoice_INV-TM-W-000123.pdf"));
    // A folder of the document's own name cannot be overwritten by a file on any platform, which
    // stands in for a lock without needing another program.
    QVERIFY(QDir().mkpath(locked));
    const QString written = await(shop.documents().viewTaxInvoice(shop.cashSale()));
    // The number goes before the suffix, so the file still ends in .pdf and counts as a document
    // that may be opened.
    QCOMPARE(QFileInfo(written).fileName(), QStringLiteral("tax_invoice_INV-TM-W-000123 (1).pdf"));
    QCOMPARE(shop.opener().openedWithDefault, QStringList {written});

    // No documents folder at all: the call fails and nothing is opened.
    shop.folders().documents.clear();
    QVERIFY_THROWS_EXCEPTION(std::runtime_error, await(shop.documents().viewTaxInvoice(shop.cashSale())));
    // Still the one opening from the first half: a failed write must not lead to an opening.
    QCOMPARE(shop.opener().openedWithDefault.size(), 1);
}

void TestSaleDocuments::fileNamesStayInTheirFolder_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("safe");

    QTest::newRow("fixed name") << QStringLiteral("tax_invoice.pdf") << QStringLiteral("tax_invoice.pdf");
    // Both leading dots and the slash each become an underscore, so "../x" turns into "___x" and
    // names a plain file.
    QTest::newRow("parent folder") << QStringLiteral("../x") << QStringLiteral("___x");
    QTest::newRow("drive letter") << QStringLiteral("a:b") << QStringLiteral("a_b");
    // Only dots at the start are replaced. The second pair stays, because without a separator
    // beside it ".." is ordinary text within a name.
    QTest::newRow("backslash") << QStringLiteral("..\\..\\evil.pdf") << QStringLiteral("___.._evil.pdf");
    QTest::newRow("hidden") << QStringLiteral(".profile") << QStringLiteral("_profile");
    QTest::newRow("time and space") << QStringLiteral("barcodes_1714570200000.pdf")
                                    << QStringLiteral("barcodes_1714570200000.pdf");
    // Each refused character becomes one underscore, so "$(" and ")|" turn into two each. Spaces
    // and hyphens are kept.
    QTest::newRow("shell characters") << QStringLiteral("a;rm -rf $(x)|.pdf") << QStringLiteral("a_rm -rf __x__.pdf");
    QTest::newRow("empty") << QString() << QStringLiteral("document.pdf");
}

void TestSaleDocuments::fileNamesStayInTheirFolder()
{
    QFETCH(QString, name);
    QFETCH(QString, safe);
    QCOMPARE(safeDocumentFileName(name), safe);

    Shop shop;
    // Writes a file under the raw name as well, to show that the writer cleans it itself. The
    // bytes are only a PDF signature, as nothing reads them back.
    const QString path = platformSpecificViewPdf(QByteArray("%PDF-1.4"), name, shop.output());
    QCOMPARE(QFileInfo(path).absolutePath(), QFileInfo(shop.folders().documents).absoluteFilePath());
}

void TestSaleDocuments::onlyDocumentsAreOpened_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("openable");

    // The last suffix decides, in upper or lower case. That is why "invoice.pdf.bat" is refused
    // although it contains ".pdf".
    QTest::newRow("pdf") << QStringLiteral("tax_invoice.pdf") << true;
    QTest::newRow("upper-case pdf") << QStringLiteral("REPORT.PDF") << true;
    QTest::newRow("xlsx") << QStringLiteral("Sales-Summary-2024-05-01 14_30_00.xlsx") << true;
    QTest::newRow("csv") << QStringLiteral("export.csv") << true;
    QTest::newRow("script") << QStringLiteral("run.sh") << false;
    QTest::newRow("program") << QStringLiteral("setup.exe") << false;
    QTest::newRow("pdf then more") << QStringLiteral("invoice.pdf.bat") << false;
    QTest::newRow("no suffix") << QStringLiteral("invoice") << false;
}

void TestSaleDocuments::onlyDocumentsAreOpened()
{
    QFETCH(QString, name);
    QFETCH(bool, openable);
    QCOMPARE(isOpenableDocument(name), openable);

    // The system opener refuses anything else before it starts a program.
    QTemporaryDir dir;
    const QString path = dir.filePath(name);
    QFile file(path);
    // Creates the file, so that the refusal below cannot be put down to a missing one.
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    // Only refused names reach the real opener; an accepted one would start a viewer on the
    // machine running the tests. A returned value is the reason for the failure.
    if (!openable)
        QVERIFY(SystemFileOpener().openWithDefaultApplication(path).has_value());
}

void TestSaleDocuments::theSessionsFirstDocumentFindsItsLogoFetched()
{
    // Once its boxes are open the till prepares the documents behind its screens: the signed-in
    // store's logo is fetched then, so that the session's first document does not wait for it.
    LogoFetcher::shared().clear();
    Shop shop;
    const QString address = serveSiteLogo(shop.backend(), QStringLiteral("site-1"));
    const QString logoPath = QUrl(address).path();
    // The delay keeps the first fetch under way while the second preparation is asked for. Without
    // it the logo might already be there, and the two requests would not overlap.
    shop.backend().setFault(logoPath, DevBackend::delayFault(300));
    shop.site->imagePath = address;
    pdf::prepareBehind(shop.store().box(QStringLiteral("siteBox")));
    // Asked again while its first preparation is under way: no second fetch.
    pdf::prepareBehind(shop.store().box(QStringLiteral("siteBox")));
    // Polls with the event loop running, as the fetch needs it to finish. The wait after it lets
    // the rest of the preparation end before requests are counted.
    QTRY_VERIFY(LogoFetcher::shared().holds(address));
    pdf::waitUntilPrepared();
    QCOMPARE(shop.backend().requestsTo(logoPath).size(), 1);

    // Takes the shared fetcher, the one that the preparation filled. The shop's own fetcher knows
    // nothing of this address and would ask the server again.
    SaleDocuments documents(shop.sourcesWith(LogoFetcher::shared()), shop.output());
    const QString path = await(documents.viewTaxInvoice(shop.cashSale()));
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const PdfFile pdf(file.readAll());
    QCOMPARE(pdf.imageCount(), 1);
    QVERIFY2(squeezed(pdf.text()).contains(QStringLiteral("Harbour Deli")), qPrintable(pdf.text()));
    // The document took the logo fetched before: the server was not asked again.
    QCOMPARE(shop.backend().requestsTo(logoPath).size(), 1);
    // The shared fetcher lives as long as the program, so it is emptied again and leaves nothing
    // behind for code that runs later.
    LogoFetcher::shared().clear();
}

QTEST_MAIN(TestSaleDocuments)
#include "test_sale_documents.moc"
