#include "blocs/basket_bloc.h"
#include "blocs/community_bloc.h"
#include "blocs/company_bloc.h"
#include "blocs/general_setting_bloc.h"
#include "blocs/product_bloc.h"
#include "blocs/screen_context.h"
#include "blocs/site_bloc.h"
#include "blocs/user_bloc.h"
#include "dev_backend.h"
#include "models/basket.h"
#include "models/community.h"
#include "models/company.h"
#include "models/general_setting.h"
#include "models/product.h"
#include "models/site.h"
#include "models/user.h"
#include "output/pdfs/barcode_pdf_label.h"
#include "output/pdfs/data/logo_fetcher.h"
#include "output/pdfs/pdf_cashup_report.h"
#include "output/pdfs/pdf_promotion.h"
#include "output/pdfs/pdf_stock_take.h"
#include "output/pdfs/pdf_supplier_documents.h"
#include "pdf_readers.h"
#include "site_logo.h"
#include "store/box.h"
#include "support/fake_platform.h"
#include "support/record_store.h"

#include <QImage>
#include <QtTest>

using pdf_readers::keepForALook;
using pdf_readers::PdfFile;
using pdf_readers::squeezed;

namespace {

// The single-digit month, day, minute and second show that printed dates are padded with zeros:
// 2025-03-07 at 14:05:09.
const QDateTime kDate(QDate(2025, 3, 7), QTime(14, 5, 9));

// A shop's records in a temporary store, read through the real services, with the documents
// folder and the viewer faked and the stand-in serving logos.
class Office
{
public:
    Office()
        : m_store(openRecordStore(m_dir.path()))
    {
        // This sets the path but does not create the folder, so a test that expects no file also
        // has to accept a missing folder.
        m_folders.documents = m_dir.filePath(QStringLiteral("Documents"));
        m_backend.listen();
        add("companyBox",
            std::make_shared<Company>(CompanyFields {.guid = "company-1", .name = "Acme Trading", .isSignedIn = true}));
        site = std::make_shared<Site>(SiteFields {.guid = "site-1",
            .cguid = "company-1",
            .name = "Harbour Deli",
            .isSignedIn = true,
            .taxNumber = "4123456789",
            .registrationNumber = "2019/123456/07"});
        add("siteBox", site);
        add("siteBox",
            std::make_shared<Site>(SiteFields {.guid = "site-2", .cguid = "company-1", .name = "Beachfront"}));
        // This site and customer-2 below have no name; promotionSheetVariants relies on them to
        // reach the fallbacks Unknown Location and Unknown Customer.
        add("siteBox", std::make_shared<Site>(SiteFields {.guid = "site-3", .cguid = "company-1"}));
        add("communityBox",
            std::make_shared<Community>(CommunityFields {
                .guid = "supplier-1", .name = "Fresh Farm Dairy", .type = "1", .taxReference = "4987654321"}));
        add("communityBox",
            std::make_shared<Community>(CommunityFields {.guid = "customer-1", .name = "Blue Crane Cafe"}));
        add("communityBox", std::make_shared<Community>(CommunityFields {.guid = "customer-2"}));
        add("userBox", std::make_shared<User>(UserFields {.guid = "user-1", .fname = "Thandi", .sname = "Mokoena"}));
        product("p-milk", "Milk 1L", "MILK1", 20, 15);
        // The small initial makes the sort order visible: by character code "apple juice" comes
        // after "Milk 1L", while a sort that ignores case would put it first.
        product("p-apple", "apple juice", "APJ", 30, 18);
        product("p-banana", "Banana", "BAN", 5, 3);
        // Price and cost of zero give a stock-take row whose profit percentage would be a division
        // of zero by zero.
        product("p-free", "Free Sample", "FREE", 0, 0);
        m_products = std::make_unique<ProductBloc>();
        m_sites = std::make_unique<SiteBloc>();
        m_communities = std::make_unique<CommunityBloc>();
        m_companies = std::make_unique<CompanyBloc>();
        m_users = std::make_unique<UserBloc>();
        m_baskets = std::make_unique<BasketBloc>();
        m_settings = std::make_unique<GeneralSettingBloc>();
    }

    // The box is picked by name at run time and nothing in this signature ties the name to T, so
    // the caller has to pair the two correctly.
    template<class T> void add(const char* box, std::shared_ptr<T> record)
    {
        m_store->box(QString::fromLatin1(box))->add(std::move(record));
    }
    // Takes the selling price before the cost, although the fields below name the cost first:
    // designated initializers must follow the order in which the members are declared. VAT stays
    // unset, and the stock-take figures then treat the price as free of VAT.
    void product(const char* guid, const char* name, const char* sku, double sell, double cost)
    {
        add("productBox",
            std::make_shared<Product>(
                ProductFields {.guid = guid, .name = name, .sku = sku, .cost = cost, .sell = sell}));
    }
    // The setting belongs to company-1 and site-1, the signed-in pair, and is active. It has to be
    // stored before the document that depends on it is viewed.
    void setting(const QString& key, const QString& value)
    {
        add("generalSettingBox",
            std::make_shared<GeneralSetting>(GeneralSettingFields {
                .cguid = "company-1", .sguid = "site-1", .setting = key, .value = value, .active = 1}));
    }

    ProductBloc& products() { return *m_products; }
    SiteBloc& sites() { return *m_sites; }
    CommunityBloc& communities() { return *m_communities; }
    CompanyBloc& companies() { return *m_companies; }
    UserBloc& users() { return *m_users; }
    BasketBloc& baskets() { return *m_baskets; }
    GeneralSettingBloc& settings() { return *m_settings; }
    LogoFetcher* logos() { return &m_logos; }
    DevBackend& backend() { return m_backend; }
    FakeFolders& folders() { return m_folders; }
    FakeFileOpener& opener() { return m_opener; }
    std::shared_ptr<DetachedScreenContext> screen() { return m_screen; }
    // Hands out raw pointers to the fakes and shares the screen, so the Office must outlive any
    // view that uses the result. Toasts raised by a view can then be read through screen().
    BackOfficeOutput output() { return {m_screen, {&m_folders, &m_opener}}; }

    // A supplier document with lines whose costs add up to exactly 60.60 in cents.
    SupplierOrder document(qint64 type)
    {
        // The type decides nothing here; callers pass 1 for an order, 2 for a receipt, 3 for a
        // return and 4 for a transfer. Both locations are site-2, so Beachfront can appear on a
        // page only through a location and not as the heading.
        return SupplierOrder(SupplierOrderFields {.guid = "doc-guid-1",
            .sguid = "site-1",
            .supplierGuid = "supplier-1",
            .type = type,
            .docNumber = "INV-7781",
            .note = "Deliver at the back",
            .name = "PO-TM-000042",
            .address1 = "12 Dock Road",
            .address3 = "Harbour",
            .state = "Western Cape",
            .zip = "8001",
            .countryCode = "ZA",
            .city = "Cape Town",
            .deliveryDate = QDateTime(QDate(2025, 3, 10), QTime(9, 0)),
            .createdAt = kDate,
            .sendingLocationGuid = "site-2",
            .receivingLocationGuid = "site-2"});
    }
    std::vector<std::shared_ptr<SupplierOrderLine>> documentLines()
    {
        // The cost is the amount of the whole line and is not multiplied by the quantity: 2.5
        // bananas print 20.20. VAT adds up to 1.52 + 3.03 + 4.55 = 9.10, and the total with VAT to
        // 69.70. No product p-gone exists, so its line prints as Unknown Product.
        return {line("p-milk", 1, 10.10, 1.52), line("p-banana", 2.5, 20.20, 3.03), line("p-apple", 3, 30.30, 4.55),
            line("p-gone", 1, 0, 0)};
    }
    static std::shared_ptr<SupplierOrderLine> line(const char* product, double qty, double cost, double vat)
    {
        return std::make_shared<SupplierOrderLine>(SupplierOrderLineFields {
            .orderGuid = "doc-guid-1", .productGuid = product, .qty = qty, .cost = cost, .vat = vat});
    }

    StockTake stockTake() const
    {
        // Type 0 prints as Full Count.
        return StockTake(StockTakeFields {.guid = "take-guid-1", .sguid = "site-1", .type = 0, .createdAt = kDate});
    }
    static std::shared_ptr<StockTakeLine> takeLine(const char* product, double expected, double actual)
    {
        // The difference is counted less expected, so a shortfall is negative: 7 counted of 10
        // expected gives -3.
        return std::make_shared<StockTakeLine>(StockTakeLineFields {
            .productGuid = product, .expected = expected, .actual = actual, .difference = actual - expected});
    }

    CashUp cashUp() const
    {
        return CashUp(CashUpFields {.guid = "cashup-guid-1",
            .sguid = "site-1",
            .userGuid = "user-1",
            .cashupType = 1,
            .note = "Float of 500 kept",
            .createdAt = kDate});
    }

private:
    // The folder stands before the store because members are initialized in this order and the
    // store is opened inside the folder. Destruction runs backwards: the services go first, then
    // the store, and the folder is removed last.
    QTemporaryDir m_dir;
    std::unique_ptr<Store> m_store;
    std::unique_ptr<ProductBloc> m_products;
    std::unique_ptr<SiteBloc> m_sites;
    std::unique_ptr<CommunityBloc> m_communities;
    std::unique_ptr<CompanyBloc> m_companies;
    std::unique_ptr<UserBloc> m_users;
    std::unique_ptr<BasketBloc> m_baskets;
    std::unique_ptr<GeneralSettingBloc> m_settings;
    LogoFetcher m_logos;
    FakeFolders m_folders;
    FakeFileOpener m_opener;
    DevBackend m_backend;
    std::shared_ptr<DetachedScreenContext> m_screen = std::make_shared<DetachedScreenContext>();

public:
    // The same pointer is handed to siteBox, which lets a test change the signed-in site after it
    // was stored, as logoOfTheRightSite does with the image path.
    std::shared_ptr<Site> site;
};

enum class Doc { order, receipt, supplierReturn, transfer, cashUp, stockTake, countSheet, blindCountSheet, promotion };

std::shared_ptr<Tender> tender(const char* basket, const char* title, double amount)
{
    // Dated one hour before kDate, so the transactions table must show 13:05:09. Printing the
    // cash-up's own time of 14:05:09 there would fail the test.
    return std::make_shared<Tender>(
        TenderFields {.basketGuid = basket, .title = title, .amount = amount, .createdAt = kDate.addSecs(-3600)});
}

// Prepares the document from the office's records and views it; returns the path written.
QString viewDocument(Office& office, Doc doc)
{
    // In each case the inner await completes the prepared data before the view call takes it. The
    // number given to document() has to match the prepare function beside it.
    switch (doc) {
    case Doc::order:
        return await(viewSupplierOrderPdf(await(prepareSupplierOrderData(office.document(1), office.documentLines(),
                                              office.communities(), office.products(), office.sites(), office.logos())),
            office.output()));
    case Doc::receipt:
        return await(viewStockReceiptPdf(await(prepareStockReceiptData(office.document(2), office.documentLines(),
                                             office.communities(), office.products(), office.sites(), office.logos())),
            office.output()));
    case Doc::supplierReturn:
        return await(
            viewSupplierReturnPdf(await(prepareSupplierReturnData(office.document(3), office.documentLines(),
                                      office.communities(), office.products(), office.sites(), office.logos())),
                office.output()));
    // No communities are passed, since a transfer runs between two sites; the supplier guid that
    // the document still carries must not reach the page.
    case Doc::transfer:
        return await(viewStockTransferPdf(await(prepareStockTransferData(office.document(4), office.documentLines(),
                                              office.products(), office.sites(), office.logos())),
            office.output()));
    // The baskets give the transactions their labels: status 3 with a number prints Sale
    // (INV-000123), status 6 without one prints Petty Cash (). They are added to the store on each
    // call, so a second cash-up from the same Office would add them again.
    case Doc::cashUp: {
        office.add("basketBox",
            std::make_shared<Basket>(BasketFields {.guid = "sale-1", .status = 3, .documentNumber = "INV-000123"}));
        office.add("basketBox", std::make_shared<Basket>(BasketFields {.guid = "payout-1", .status = 6}));
        // The last line has neither a tender name nor a calculated amount and prints as Unknown
        // Tender with 0.00 expected. The totals are 470.00 + 112.50 = 582.50 expected and 480.10 +
        // 100.00 + 0.20 = 580.30 counted, a difference of -2.20.
        const std::vector<std::shared_ptr<CashUpLine>> lines {
            std::make_shared<CashUpLine>(
                CashUpLineFields {.tenderName = "Cash", .declared = 480.10, .calculated = 470.00}),
            std::make_shared<CashUpLine>(
                CashUpLineFields {.tenderName = "Card", .declared = 100.00, .calculated = 112.50}),
            std::make_shared<CashUpLine>(CashUpLineFields {.declared = 0.20})};
        // No basket sale-gone exists; its tender must still be listed, as Sale () with empty
        // brackets.
        const std::vector<std::shared_ptr<Tender>> tenders {
            tender("sale-1", "Cash", 520), tender("payout-1", "Cash", -50), tender("sale-gone", "Card", 12.5)};
        // The three amounts are the sales with tips, the tips and the petty cash. The breakdown
        // prints 500 - 20 = 480.00 for sales, and 480 + 20 - 50 = 450.00 as the total.
        return await(viewCashupPdf(await(prepareCashupData(office.cashUp(), lines, office.sites(), office.users(),
                                       tenders, 500, 20, -50, office.logos())),
            office.baskets(), office.output()));
    }
    case Doc::stockTake:
    case Doc::countSheet:
    case Doc::blindCountSheet: {
        // The lines are deliberately out of name order, since the printed rows must come sorted.
        // Summed they give 39 expected and 34 counted, hence the total difference of -5.
        const std::vector<std::shared_ptr<StockTakeLine>> lines {office.takeLine("p-milk", 10, 7),
            office.takeLine("p-apple", 4, 6), office.takeLine("p-banana", 20, 17), office.takeLine("p-free", 5, 4)};
        StockTakeDTO data
            = await(prepareStocktakeData(office.stockTake(), lines, office.products(), office.sites(), office.logos()));
        if (doc == Doc::stockTake)
            return await(viewStockTakePdf(std::move(data), office.output()));
        // The setting must be in the store before the view below, which reads it through the
        // settings service and then leaves out the EXPECTED column.
        if (doc == Doc::blindCountSheet)
            office.setting(QStringLiteral("blind_stocktake"), QStringLiteral("1"));
        return await(viewStockTakeCountPdf(std::move(data), office.settings(), office.output()));
    }
    case Doc::promotion: {
        // The location list names site-2 twice and a site-9 that does not exist; the sheet shows
        // Beachfront once and nothing for the other. The customer comes from internalLinks.
        Promotion promotion(PromotionFields {.guid = "promo-guid-1",
            .cguid = "company-1",
            .name = "Summer Sale",
            .sguids = QStringList {"site-2", "site-9", "site-2"},
            .internalLinks = QStringList {"customer-1"},
            .discountValue = 12.5,
            .startDate = kDate,
            .couponCode = "SUMMER25"});
        // Milk at 20.00 less 25 percent sells for 15.00. The second rule points to a missing
        // product and prints Unknown Product, Unknown SKU and a price of 0.00 instead of being
        // dropped.
        const std::vector<std::shared_ptr<PromotionProduct>> rows {
            std::make_shared<PromotionProduct>(
                PromotionProductFields {.productGuid = "p-milk", .discountPercentage = 25}),
            std::make_shared<PromotionProduct>(
                PromotionProductFields {.productGuid = "p-gone", .discountPercentage = 10})};
        return await(viewPromotionPdf(
            await(preparePromotionData(promotion, rows, office.sites(), office.companies(), office.products(),
                office.communities(), QStringLiteral("Summer Sale runs from 7 Mar 2025, and discounts all products."),
                office.logos())),
            office.output()));
    }
    }
    // No enumerator gets here, as each case above returns; the line gives the function a result on
    // the path after the switch.
    return {};
}

// The text with runs of blanks squeezed, every line trimmed and empty lines left out.
QString compact(const QString& text)
{
    // Table cells become separated by single blanks and rows by single line breaks, so an expected
    // string can hold a whole row, or several adjacent rows joined by a line break. Trimming also
    // removes the form feed that pdftotext puts between pages.
    QStringList lines;
    for (const QString& line : squeezed(text).split(QLatin1Char('\n'))) {
        if (!line.trimmed().isEmpty())
            lines << line.trimmed();
    }
    return lines.join(QLatin1Char('\n'));
}

// A file that cannot be opened gives empty bytes, which the tools cannot read as a PDF; a check of
// the page count then fails on -1.
QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

// Lets a Doc be stored in a column of the test table. The macro specializes a template of Qt's
// own, so it stands outside the unnamed namespace.
Q_DECLARE_METATYPE(Doc)

class TestBackOfficeDocuments : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test pairs the slots by name: the one ending in _data fills the table first, then its
    // partner runs once for each row. Renaming one without the other breaks the pair.
    void documentsReadBack_data();
    void documentsReadBack();
    void supplierDocumentsFallBack_data();
    void supplierDocumentsFallBack();
    void supplierTotalsAreTheSumOfThePrintedRows();
    void stockTakeGrossProfit_data();
    void stockTakeGrossProfit();
    void longStockTakeFlowsWithoutSplitRows();
    void unencodableFooterBarcodeLeavesTheBoxEmpty_data();
    void unencodableFooterBarcodeLeavesTheBoxEmpty();
    void cashupFallsBack();
    void promotionSheetVariants();
    void logoOfTheRightSite();
    void labelsReadBack_data();
    void labelsReadBack();
    void labelSizes_data();
    void labelSizes();
    void labelsWithoutACodeMakeNoFile();
    void failuresAreToastedNeverRaised();
};

void TestBackOfficeDocuments::documentsReadBack_data()
{
    QTest::addColumn<Doc>("doc");
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QStringList>("shown");
    QTest::addColumn<QStringList>("absent");
    QTest::addColumn<QString>("barcode"); // empty: none in the footer

    // Shared by the rows up to the blind count sheet. The promotion sheet is headed by the company
    // instead of the site, so it lists its own texts. The version is a literal here and has to
    // change together with the printed one.
    const QStringList frame {QStringLiteral("Harbour Deli"), QStringLiteral("Powered by Tuvane 2.0"),
        QStringLiteral("Version 1.83.1"), QStringLiteral("Page 1 / 1")};
    // Sorted by name in character-code order: "Banana", "Milk 1L", "Unknown Product", then "apple juice".
    const QStringList supplierTable {QStringLiteral("ORDER DATE"), QStringLiteral("2025-03-07 at 14:05:09"),
        QStringLiteral("REFERENCE"), QStringLiteral("INV-7781"), QStringLiteral("TAX NUMBER"),
        QStringLiteral("4123456789"), QStringLiteral("REG. NUMBER"), QStringLiteral("2019/123456/07"),
        QStringLiteral("PRODUCT QTY EXCL. VAT INCL."),
        QStringLiteral("Banana 2.5 20.20 3.03 23.23\nMilk 1L 1.0 10.10 1.52 11.62\nUnknown Product 1.0 0.00 0.00 0.00\n"
                       "apple juice 3.0 30.30 4.55 34.85"),
        QStringLiteral("TOTAL 60.60 9.10 69.70"), QStringLiteral("doc-guid-1")};
    const QStringList supplier {QStringLiteral("SUPPLIER"), QStringLiteral("Fresh Farm Dairy"),
        QStringLiteral("SUPPLIER TAX REF"), QStringLiteral("4987654321"), QStringLiteral("NOTE"),
        QStringLiteral("Deliver at the back")};
    // The delivery date is stored with a time of 09:00 but prints as a day alone. City and state
    // share a line, and so do country code and zip.
    const QStringList delivery {QStringLiteral("DELIVERY DATE"), QStringLiteral("2025-03-10"),
        QStringLiteral("DELIVERY ADDRESS"), QStringLiteral("12 Dock Road"), QStringLiteral("Harbour"),
        QStringLiteral("Cape Town, Western Cape"), QStringLiteral("ZA, 8001")};

    // The plus signs bind tighter than the stream operators, so the lists are joined into one
    // value before it enters the "shown" column; the list after it goes into "absent".
    QTest::newRow("stock order") << Doc::order << QStringLiteral("order.pdf")
                                 << frame + supplierTable + supplier + delivery
            + QStringList {QStringLiteral("Stock Order (PO-TM-000042)")}
                                 << QStringList {QStringLiteral("LOCATION"), QStringLiteral("TRANSFER")}
                                 << QStringLiteral("PO-TM-000042");
    // The record carries a delivery date and address here too, but a receipt must show the
    // receiving location in place of them.
    QTest::newRow("stock received") << Doc::receipt << QStringLiteral("stock_receipt.pdf")
                                    << frame + supplierTable + supplier
            + QStringList {QStringLiteral("Stock Received (PO-TM-000042)"), QStringLiteral("LOCATION"),
                QStringLiteral("Beachfront")}
                                    << QStringList {QStringLiteral("DELIVERY")} << QStringLiteral("PO-TM-000042");
    // A return shows both its sending location and the delivery block, so this row asks for more
    // labels than the order or the receipt.
    QTest::newRow("stock return") << Doc::supplierReturn << QStringLiteral("stock_return.pdf")
                                  << frame + supplierTable + supplier + delivery
            + QStringList {QStringLiteral("Stock Return (PO-TM-000042)"), QStringLiteral("LOCATION"),
                QStringLiteral("Beachfront")}
                                  << QStringList {QStringLiteral("TRANSFER")} << QStringLiteral("PO-TM-000042");
    // Fresh Farm is named among the absent texts because the record does hold that supplier's
    // guid; the row proves that a transfer ignores it.
    QTest::newRow("stock transfer") << Doc::transfer << QStringLiteral("stock_transfer.pdf")
                                    << frame + supplierTable
            + QStringList {QStringLiteral("Stock Transfer (PO-TM-000042)"), QStringLiteral("TRANSFER FROM"),
                QStringLiteral("TRANSFER TO"), QStringLiteral("Beachfront"), QStringLiteral("NOTE")}
                                    << QStringList {QStringLiteral("SUPPLIER"), QStringLiteral("DELIVERY"),
                                           QStringLiteral("Fresh Farm")}
                                    << QStringLiteral("PO-TM-000042");
    // The barcode holds the creation time with milliseconds, in another form than the date printed
    // on the page. "N/A" must be absent because this cash-up has a note; cashupFallsBack covers
    // the one without.
    QTest::newRow("cash-up report") << Doc::cashUp << QStringLiteral("cashup_report.pdf")
                                    << frame
            + QStringList {QStringLiteral("Cash Up"), QStringLiteral("DATE"), QStringLiteral("LOCATION"),
                QStringLiteral("CASH UP TYPE"), QStringLiteral("Cashier Cash Up"), QStringLiteral("COMPLETED BY"),
                QStringLiteral("Thandi Mokoena"), QStringLiteral("NOTE"), QStringLiteral("Float of 500 kept"),
                // Expected by the sales, then what was counted (ACTUAL), then counted less expected.
                QStringLiteral("TENDER EXPECTED ACTUAL DIFFERENCE"), QStringLiteral("Cash 470.00 480.10 10.10"),
                QStringLiteral("Card 112.50 100.00 -12.50"), QStringLiteral("Unknown Tender 0.00 0.20 0.20"),
                QStringLiteral("TOTAL 582.50 580.30 -2.20"),
                QStringLiteral("CASH BREAKDOWN SALES TOTAL TIPS TOTAL PETTY CASH TOTAL TOTAL"),
                // The sales total is the sales less their tips, as the cash-up screens show it.
                QStringLiteral("Cash Breakdown 480.00 20.00 -50.00 450.00"),
                QStringLiteral("TRANSACTION TENDER DATE TOTAL"),
                QStringLiteral("Sale (INV-000123) Cash 2025-03-07 at 13:05:09 520.00"),
                QStringLiteral("Petty Cash () Cash 2025-03-07 at 13:05:09 -50.00"),
                QStringLiteral("Sale () Card 2025-03-07 at 13:05:09 12.50"), QStringLiteral("cashup-guid-1")}
                                    << QStringList {QStringLiteral("null"), QStringLiteral("N/A")}
                                    << QStringLiteral("2025-03-07 14:05:09.000");
    // For the apple juice, 2 more than expected at 30 gives 60.00, the cost is 2 x 18 = 36, the
    // profit 24.00 and its share 40.00. The INCL. total is -15 + 0 - 60 + 60 = -15.00. The
    // unwanted "nan " ends in a blank because "Banana" contains the letters without it.
    QTest::newRow("stock-take sheet") << Doc::stockTake << QStringLiteral("stock_take.pdf")
                                      << frame
            + QStringList {QStringLiteral("Stock Take"), QStringLiteral("DATE"),
                QStringLiteral("2025-03-07 at 14:05:09"), QStringLiteral("LOCATION"), QStringLiteral("STOCK TAKE TYPE"),
                QStringLiteral("Full Count"), QStringLiteral("SKU PRODUCT EXPECTED ACTUAL DIFFERENCE INCL. GP GP %"),
                QStringLiteral("BAN Banana 20.00 17.00 -3.00 -15.00 -6.00 40.00\n"
                               "FREE Free Sample 5.00 4.00 -1.00 0.00 0.00 0.00\n"
                               "MILK1 Milk 1L 10.00 7.00 -3.00 -60.00 -15.00 25.00\n"
                               "APJ apple juice 4.00 6.00 2.00 60.00 24.00 40.00"),
                // GP % of the totals is Σgp / Σ(selling value without VAT): 3 / -15.
                QStringLiteral("TOTAL 39.00 34.00 -5.00 -15.00 3.00 -20.00"), QStringLiteral("take-guid-1")}
                                      << QStringList {QStringLiteral("NaN"), QStringLiteral("nan "),
                                             QStringLiteral("inf"), QStringLiteral("Count Sheet")}
                                      << QString();
    // The dots are the space for the counted number, so neither the counts nor anything worked out
    // from them may be printed.
    QTest::newRow("count sheet") << Doc::countSheet << QStringLiteral("stock_take_count.pdf")
                                 << frame
            + QStringList {QStringLiteral("Stock Take Count Sheet"), QStringLiteral("SKU PRODUCT EXPECTED ACTUAL"),
                QStringLiteral("BAN Banana 20.00 ..........................\n"),
                QStringLiteral("TOTAL 39.00 ..........................")}
                                 << QStringList {QStringLiteral("DIFFERENCE"), QStringLiteral("GP")} << QString();
    // Besides the column heading, the expected numbers themselves must be gone: 20.00 for the
    // bananas and 39.00 for the total would give the count away.
    QTest::newRow("blind count sheet") << Doc::blindCountSheet << QStringLiteral("stock_take_count.pdf")
                                       << frame
            + QStringList {QStringLiteral("Stock Take Count Sheet"), QStringLiteral("SKU PRODUCT ACTUAL"),
                QStringLiteral("BAN Banana ..........................\n"),
                QStringLiteral("TOTAL ..........................")}
                                       << QStringList {QStringLiteral("EXPECTED"), QStringLiteral("20.00"),
                                              QStringLiteral("39.00")}
                                       << QString();
    // The barcode holds the promotion's name, and the company heads the page, which is why the
    // site's name is among the absent texts. The discount of 12.5 prints with two decimals.
    QTest::newRow("promotion sheet")
        << Doc::promotion << QStringLiteral("promotion.pdf")
        << QStringList {QStringLiteral("Acme Trading"), QStringLiteral("Summer Sale"), QStringLiteral("SUMMARY"),
               QStringLiteral("Summer Sale runs from 7 Mar 2025, and discounts all products."),
               QStringLiteral("PRINTED DATE"), QStringLiteral("DISCOUNT PERCENT"), QStringLiteral("12.50%"),
               QStringLiteral("Applied Manually With Coupon Code"), QStringLiteral("COUPON CODE"),
               QStringLiteral("SUMMER25"), QStringLiteral("START DATE"), QStringLiteral("2025-03-07 at 14:05:09"),
               QStringLiteral("END DATE"), QStringLiteral("Continues indefinitely"), QStringLiteral("CUSTOMERS"),
               QStringLiteral("Blue Crane Cafe"), QStringLiteral("LOCATIONS"), QStringLiteral("Beachfront"),
               QStringLiteral("OVERRIDE RULES"), QStringLiteral("PRODUCT SKU SELL DISCOUNT NEW SELL"),
               QStringLiteral("Milk 1L MILK1 20.00 25.00% 15.00"),
               QStringLiteral("Unknown Product Unknown SKU 0.00 10.00% 0.00"), QStringLiteral("Powered by Tuvane 2.0"),
               QStringLiteral("Page 1 / 1"), QStringLiteral("promo-guid-1")}
        << QStringList {QStringLiteral("All Customers"), QStringLiteral("All Locations"),
               QStringLiteral("Applied Automatically"), QStringLiteral("No override rules"),
               QStringLiteral("Harbour Deli")}
        << QStringLiteral("Summer Sale");
}

void TestBackOfficeDocuments::documentsReadBack()
{
    QFETCH(Doc, doc);
    QFETCH(QString, fileName);
    QFETCH(QStringList, shown);
    QFETCH(QStringList, absent);
    QFETCH(QString, barcode);

    // A new Office for each row keeps the records that viewDocument adds, such as baskets and the
    // blind count setting, out of the other rows.
    Office office;
    const QString path = viewDocument(office, doc);
    QCOMPARE(path, QDir(office.folders().documents).filePath(fileName));
    // Comparing the whole list proves that the file was opened exactly once and that nothing else
    // was.
    QCOMPARE(office.opener().openedWithDefault, QStringList {path});
    QVERIFY(office.screen()->toasts().empty());
    const QByteArray bytes = readFile(path);
    keepForALook(bytes);
    const PdfFile file(bytes);
    QCOMPARE(file.pageCount(), 1);
    QVERIFY(file.text().contains(QStringLiteral("Powered by Tuvane 2.0")));
    const QString content = compact(file.text());
    for (const QString& text : shown)
        QVERIFY2(content.contains(text), qPrintable(QStringLiteral("missing \"%1\" in:\n%2").arg(text, content)));
    for (const QString& text : absent)
        QVERIFY2(!content.contains(text), qPrintable(QStringLiteral("unexpected \"%1\" in:\n%2").arg(text, content)));
    // The whole list is compared, so a second barcode fails as well as a missing one, and an empty
    // column demands that none is found.
    QCOMPARE(file.barcodes(1), barcode.isEmpty() ? QStringList {} : QStringList {barcode});
    // A4 landscape.
    QVERIFY(pdf_readers::run(QStringLiteral("pdfinfo"), {file.path()}).contains(QStringLiteral("842 x 595 pts (A4)")));
}

// An empty name means that the document data has no such field or leaves it blank. The fallback
// for a location differs: Unknown Location on receipts and transfers, Unknown Site on returns.
void TestBackOfficeDocuments::supplierDocumentsFallBack_data()
{
    QTest::addColumn<qint64>("type");
    QTest::addColumn<QString>("supplierName");
    QTest::addColumn<QString>("locationName");

    QTest::newRow("stock order") << qint64(1) << QString() << QString();
    QTest::newRow("stock received") << qint64(2) << QStringLiteral("Unknown Supplier")
                                    << QStringLiteral("Unknown Location");
    QTest::newRow("stock return") << qint64(3) << QStringLiteral("Unknown Supplier") << QStringLiteral("Unknown Site");
    QTest::newRow("stock transfer") << qint64(4) << QString() << QStringLiteral("Unknown Location");
}

void TestBackOfficeDocuments::supplierDocumentsFallBack()
{
    QFETCH(qint64, type);
    QFETCH(QString, supplierName);
    QFETCH(QString, locationName);

    Office office;
    // Each guid here points to nothing, and the number, the reference, the note and the creation
    // date are unset, so each falls back in its own way.
    SupplierOrder stray(SupplierOrderFields {.sguid = "no-such-site",
        .supplierGuid = "gone",
        .type = type,
        .address2 = "Unit 4",
        .city = "Durban",
        .sendingLocationGuid = "gone",
        .receivingLocationGuid = "gone"});
    // With no creation date the document takes the current time. The second taken off keeps the
    // later comparison from failing when the clock's fine parts are lost on the way.
    const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
    // An empty name must be treated like a missing product, so this line and the one for p-gone
    // both print Unknown Product.
    office.product("p-nameless", "", "NN", 1, 1);
    const auto lines = std::vector {Office::line("p-gone", 2, 0, 0), Office::line("p-nameless", 1, 0, 0)};
    // With the cost unset and a VAT of 1.5, the price with VAT is 0 + 1.5 = 1.50; the missing cost
    // counts as zero and does not spoil the sum.
    lines.front()->cost.reset();
    lines.front()->vat = 1.5;
    QString supplier;
    QString location;
    QString address;
    QByteArray bytes;
    // Takes the part that the four document types share, so the checks after the switch are
    // written once.
    SupplierDocumentDTO common;
    switch (type) {
    case 1: {
        auto dto = await(prepareSupplierOrderData(
            stray, lines, office.communities(), office.products(), office.sites(), office.logos()));
        supplier = dto.supplierName;
        address = dto.deliveryAddress;
        QVERIFY(!dto.deliveryDate);
        common = dto;
        bytes = await(generateSupplierOrderPdf(dto));
        break;
    }
    case 2: {
        auto dto = await(prepareStockReceiptData(
            stray, lines, office.communities(), office.products(), office.sites(), office.logos()));
        supplier = dto.supplierName;
        location = dto.receivingLocationName;
        common = dto;
        bytes = await(generateStockReceiptPdf(dto));
        break;
    }
    case 3: {
        auto dto = await(prepareSupplierReturnData(
            stray, lines, office.communities(), office.products(), office.sites(), office.logos()));
        supplier = dto.supplierName;
        location = dto.sendingLocationName;
        address = dto.deliveryAddress;
        common = dto;
        bytes = await(generateSupplierReturnPdf(dto));
        break;
    }
    // The transfer is the one type with two locations; the sending one goes through the shared
    // check and the receiving one is compared here.
    default: {
        auto dto = await(prepareStockTransferData(stray, lines, office.products(), office.sites(), office.logos()));
        location = dto.sendingLocationName;
        QCOMPARE(dto.receivingLocationName, QStringLiteral("Unknown Location"));
        common = dto;
        bytes = await(generateStockTransferPdf(dto));
        break;
    }
    }
    QCOMPARE(supplier, supplierName);
    QCOMPARE(location, locationName);
    // The comparison is exact down to the two blanks before Durban, unlike the checks on the page
    // text, where runs of blanks are squeezed.
    if (type == 1 || type == 3)
        QCOMPARE(address, QStringLiteral("Unit 4  Durban"));
    QCOMPARE(common.storeName, QStringLiteral("Unknown Store"));
    QVERIFY(common.taxNumber.isEmpty() && common.registrationNumber.isEmpty() && !common.logo);
    QVERIFY(common.orderDate >= before);
    QCOMPARE(common.lines.front().productName, QStringLiteral("Unknown Product"));
    QCOMPARE(common.lines.back().productName, QStringLiteral("Unknown Product"));
    // Both lines carry the same fallback name, so this relies on the sort leaving the line with
    // the VAT in front.
    QCOMPARE(common.lines.front().inclPrice, 1.5);

    const QString content = compact(PdfFile(bytes).text());
    // An empty number gives empty brackets, and no barcode; empty optional pairs are left out.
    QVERIFY2(content.contains(QStringLiteral("Unknown Store")), qPrintable(content));
    QVERIFY(content.contains(QStringLiteral(" ()")));
    QVERIFY(content.contains(QStringLiteral("REFERENCE")));
    // DELIVERY must be missing from the order and the return as well, even though their address
    // was filled above; what they lack is a delivery date.
    for (const char* label : {"TAX NUMBER", "REG. NUMBER", "SUPPLIER TAX REF", "NOTE", "DELIVERY"})
        QVERIFY2(!content.contains(QString::fromLatin1(label)), label);
    // The order leaves an unknown supplier blank and so drops the label, while the receipt and the
    // return print Unknown Supplier under it.
    QCOMPARE(content.contains(QStringLiteral("SUPPLIER")), !supplierName.isEmpty());
    QVERIFY(content.contains(QStringLiteral("TOTAL 0.00 1.50 1.50")));
    QCOMPARE(PdfFile(bytes).barcodes(1), QStringList {});
}

void TestBackOfficeDocuments::supplierTotalsAreTheSumOfThePrintedRows()
{
    Office office;
    // A hundred lines of 0.105 each: a double sum prints 10.50, the printed rows (0.11 each) 11.00.
    std::vector<std::shared_ptr<SupplierOrderLine>> lines;
    // VAT of 0.015 prints as 0.02, and the row's total adds the rounded parts: 0.11 + 0.02 = 0.13,
    // where rounding the plain sum of 0.12 would show a different figure. A hundred rows make
    // 11.00, 2.00 and 13.00.
    for (int i = 0; i < 100; ++i)
        lines.push_back(Office::line("p-milk", 1, 0.105, 0.015));
    const SupplierOrderDTO dto = await(prepareSupplierOrderData(
        office.document(1), lines, office.communities(), office.products(), office.sites(), office.logos()));
    QCOMPARE(dto.lines.size(), size_t(100));
    QCOMPARE(dto.excl, 11.0);
    QCOMPARE(dto.vat, 2.0);
    QCOMPARE(dto.incl, 13.0);
    const PdfFile file(await(generateSupplierOrderPdf(dto)));
    QVERIFY(file.pageCount() >= 3);
    const QString content = compact(file.text());
    // Counting whole rows over all pages shows that no page break lost, repeated or split one.
    QCOMPARE(content.count(QStringLiteral("Milk 1L 1.0 0.11 0.02 0.13")), 100);
    QVERIFY(content.contains(QStringLiteral("TOTAL 11.00 2.00 13.00")));
    // The header block stands on the first page only; every page has its footer.
    for (int page = 1; page <= file.pageCount(); ++page) {
        // Reads one page at a time, since the header and footer rules below are about single
        // pages.
        const QString text = compact(file.text(page));
        QCOMPARE(text.contains(QStringLiteral("ORDER DATE")), page == 1);
        QVERIFY(text.contains(QStringLiteral("Page %1 / %2").arg(page).arg(file.pageCount())));
        QVERIFY(text.contains(QStringLiteral("doc-guid-1")));
    }
}

// Each row gives a product and a stock difference, then the three results. In the shortfall row,
// -3 x 11.50 = -34.50 with VAT and -30.00 without; the cost is -3 x 8 = -24, so the profit is -6
// and its share -6 / -30 = 20 percent, positive because both are negative.
void TestBackOfficeDocuments::stockTakeGrossProfit_data()
{
    QTest::addColumn<double>("sell");
    QTest::addColumn<double>("vat");
    QTest::addColumn<double>("cost");
    QTest::addColumn<double>("difference");
    QTest::addColumn<double>("incl");
    QTest::addColumn<double>("gp");
    QTest::addColumn<double>("gpPercentage");

    // The profit is the selling value without VAT less the cost value, and its percentage a share
    // of that selling value, as on the sales reports (11.50 with 15 % VAT sells for 10.00).
    QTest::newRow("shortfall") << 11.5 << 15.0 << 8.0 << -3.0 << -34.5 << -6.0 << 20.0;
    QTest::newRow("surplus") << 11.5 << 15.0 << 6.0 << 2.0 << 23.0 << 8.0 << 40.0;
    // Here the price with VAT and without are the same: -36 less a cost of -24 leaves -12, a third
    // of -36.
    QTest::newRow("no VAT") << 12.0 << 0.0 << 8.0 << -3.0 << -36.0 << -12.0 << 33.333333333333336;
    // Without a selling value there is nothing to relate the profit to: 0, never NaN or infinity.
    QTest::newRow("no difference") << 11.5 << 15.0 << 8.0 << 0.0 << 0.0 << 0.0 << 0.0;
    QTest::newRow("no cost") << 11.5 << 15.0 << 0.0 << -2.0 << -23.0 << -20.0 << 100.0;
    QTest::newRow("no price and no cost") << 0.0 << 15.0 << 0.0 << 4.0 << 0.0 << 0.0 << 0.0;
    // The profit is still the negative cost, 0 - 4 x 5 = -20, but its percentage is 0 because the
    // selling value it would be divided by is zero.
    QTest::newRow("no price") << 0.0 << 15.0 << 5.0 << 4.0 << 0.0 << -20.0 << 0.0;
}

void TestBackOfficeDocuments::stockTakeGrossProfit()
{
    QFETCH(double, sell);
    QFETCH(double, vat);
    QFETCH(double, cost);
    QFETCH(double, difference);
    QFETCH(double, incl);
    QFETCH(double, gp);
    QFETCH(double, gpPercentage);

    Office office;
    // This product is added beside the standard ones because those have no VAT set.
    office.add("productBox",
        std::make_shared<Product>(ProductFields {.guid = "p-x", .name = "X", .cost = cost, .sell = sell, .vat = vat}));
    // The difference is worked out by takeLine from the two counts, so the table's figure is added
    // to an arbitrary 10.
    const auto line = office.takeLine("p-x", 10, 10 + difference);
    const StockTakeDTO dto
        = await(prepareStocktakeData(office.stockTake(), {line}, office.products(), office.sites(), office.logos()));
    const StockTakeLineDTO& row = dto.lines.front();
    // QCOMPARE allows doubles a tiny relative error, which the profit with VAT taken off needs.
    // Where the expected value is 0 there is no such margin and the result must be exactly zero.
    QCOMPARE(row.incl, incl);
    QCOMPARE(row.gp, gp);
    QCOMPARE(row.gpPercentage, gpPercentage);
    QVERIFY(std::isfinite(dto.gpPercentage));
    // With a single line the totals must give the same percentage as the row, though they are
    // worked out from the sums.
    QCOMPARE(dto.gpPercentage, gpPercentage);
    // Lower case catches NaN and Inf in any spelling. The bare search works here because the
    // product is called X; a name such as Banana would match by itself.
    const QString content = compact(PdfFile(await(generateStockTakePdf(dto))).text()).toLower();
    QVERIFY2(!content.contains(QStringLiteral("nan")) && !content.contains(QStringLiteral("inf")), qPrintable(content));

    // An empty sheet totals to 0.00 throughout.
    const StockTakeDTO empty
        = await(prepareStocktakeData(office.stockTake(), {}, office.products(), office.sites(), office.logos()));
    QCOMPARE(empty.gpPercentage, 0.0);
    QVERIFY(compact(PdfFile(await(generateStockTakePdf(empty))).text())
                .contains(QStringLiteral("TOTAL 0.00 0.00 0.00 0.00 0.00 0.00")));
}

void TestBackOfficeDocuments::longStockTakeFlowsWithoutSplitRows()
{
    Office office;
    // Filled by hand without the prepare step, so this tests the page layout alone, and values
    // that preparing would work out have to be set here.
    StockTakeDTO data;
    data.guid = QStringLiteral("take-guid-1000");
    data.storeName = QStringLiteral("Harbour Deli");
    data.typeName = QStringLiteral("Full Count");
    data.date = kDate;
    for (int i = 0; i < 1000; ++i) {
        StockTakeLineDTO line;
        // Padding to four digits gives Product 0007 for 7; the pattern below asks for exactly four
        // digits, so a name cut short does not match.
        line.productName = QStringLiteral("Product %1").arg(i, 4, 10, QLatin1Char('0'));
        line.sku = QStringLiteral("SKU%1").arg(i);
        line.expected = i;
        line.counted = i + 1;
        line.difference = 1;
        line.incl = 2;
        data.lines.push_back(line);
    }
    // The sum of 0 to 999 is 999 x 1000 / 2 = 499500. The layout prints the total it is given, so
    // it must be set here for the check on the last page.
    data.expected = 499500;
    const PdfFile file(await(generateStockTakePdf(data)));
    const int pages = file.pageCount();
    QVERIFY(pages > 20);
    // One reading of the whole file; pdftotext ends each page with a form feed.
    const QStringList pageTexts = file.text().split(QLatin1Char('\f'));
    // The form feed after the last page leaves an extra empty piece when splitting, so there may
    // be more pieces than pages but never fewer.
    QVERIFY(pageTexts.size() >= pages);
    // The groups catch the SKU number, the product number, the expected and the counted amount;
    // the rest is the fixed difference of 1, INCL. of 2 and zero profit. A row broken over two
    // pages does not match in either.
    static const QRegularExpression row(
        QStringLiteral("SKU(\\d+) Product (\\d{4}) (\\d+)\\.00 (\\d+)\\.00 1\\.00 2\\.00 0\\.00 0\\.00"));
    int rows = 0;
    int expectedNext = 0;
    for (int page = 1; page <= pages; ++page) {
        const QString content = compact(pageTexts[page - 1]);
        QVERIFY(content.contains(QStringLiteral("Page %1 / %2").arg(page).arg(pages)));
        QVERIFY(content.contains(QStringLiteral("take-guid-1000")));
        // The block with the document's details belongs to the first page, while the page number
        // and the guid above repeat on each.
        QCOMPARE(content.contains(QStringLiteral("STOCK TAKE TYPE")), page == 1);
        // Each row whole on one page and in order.
        for (auto it = row.globalMatch(content); it.hasNext();) {
            const auto match = it.next();
            const int index = match.captured(1).toInt();
            // The expected index runs on across pages, so a lost, repeated or misplaced row fails
            // at the first one out of step.
            QCOMPARE(index, expectedNext++);
            QCOMPARE(match.captured(2).toInt(), index);
            QCOMPARE(match.captured(3).toInt(), index);
            QCOMPARE(match.captured(4).toInt(), index + 1);
            ++rows;
        }
    }
    // Catches what the check on the order cannot see: rows missing from the end of the document.
    QCOMPARE(rows, 1000);
    QVERIFY(compact(pageTexts[pages - 1]).contains(QStringLiteral("TOTAL 499500.00")));
}

void TestBackOfficeDocuments::unencodableFooterBarcodeLeavesTheBoxEmpty_data()
{
    QTest::addColumn<QString>("number");
    QTest::addColumn<QString>("read");

    // This row is the control: it shows that the reader does find a barcode on these pages, so
    // that finding none in the other rows means something.
    QTest::newRow("plain") << QStringLiteral("PO-TM-000042") << QStringLiteral("PO-TM-000042");
    QTest::newRow("empty") << QString() << QString();
    QTest::newRow("outside Code 128") << QStringLiteral("PO-€-本") << QString();
}

void TestBackOfficeDocuments::unencodableFooterBarcodeLeavesTheBoxEmpty()
{
    QFETCH(QString, number);
    QFETCH(QString, read);

    Office office;
    // The two documents take their barcode from different fields, the promotion from its name and
    // the transfer from its document number; both get the same text.
    PromotionDTO promotion;
    promotion.name = number;
    promotion.guid = QStringLiteral("promo-guid-2");
    StockTransferDTO transfer;
    transfer.documentNumber = number;
    transfer.guid = QStringLiteral("doc-guid-2");
    for (const QByteArray& bytes :
        {await(generatePromotionPdf(promotion)), await(generateStockTransferPdf(transfer))}) {
        const PdfFile file(bytes);
        QCOMPARE(file.pageCount(), 1);
        QVERIFY(file.text().contains(QStringLiteral("Page 1 / 1")));
        // The page must come out whole in each case; text that cannot be encoded costs the barcode
        // but not the document.
        QCOMPARE(file.barcodes(1), read.isEmpty() ? QStringList {} : QStringList {read});
    }
}

void TestBackOfficeDocuments::cashupFallsBack()
{
    Office office;
    // The note holds the word null as text, which must count as no note and print N/A.
    CashUp bare(CashUpFields {.sguid = "no-such-site", .userGuid = "gone", .note = "null"});
    const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
    const CashupDTO dto
        = await(prepareCashupData(bare, {}, office.sites(), office.users(), {}, 0, 0, 0, office.logos()));
    QCOMPARE(dto.storeName, QStringLiteral("Unknown Store"));
    QCOMPARE(dto.typeName, QStringLiteral("Cashier Cash Up"));
    // The blank at the end is part of the expected text, as the comparison is exact.
    QCOMPARE(dto.completedBy, QStringLiteral("Unknown Cashier "));
    QVERIFY(dto.date >= before);
    const PdfFile file(await(generateCashupPdf(dto, office.baskets())));
    const QString content = compact(file.text());
    QVERIFY(content.contains(QStringLiteral("N/A")));
    QVERIFY(content.contains(QStringLiteral("TOTAL 0.00 0.00 0.00")));
    QVERIFY(content.contains(QStringLiteral("Cash Breakdown 0.00 0.00 0.00 0.00")));
    // No tenders: no transactions table at all.
    QVERIFY(!content.contains(QStringLiteral("TRANSACTION")));
    // A missing status and a status of 0 are different things: the first reads Sale, the second
    // Basket. The first matches the report, where a tender without a basket is listed as Sale ().
    QCOMPARE(cashupTransactionLabel(std::nullopt), QStringLiteral("Sale"));
    QCOMPARE(cashupTransactionLabel(1), QStringLiteral("Pending Basket"));
    QCOMPARE(cashupTransactionLabel(2), QStringLiteral("Parked"));
    QCOMPARE(cashupTransactionLabel(4), QStringLiteral("Void Sale"));
    QCOMPARE(cashupTransactionLabel(5), QStringLiteral("Account Payment"));
    QCOMPARE(cashupTransactionLabel(0), QStringLiteral("Basket"));
    // The breakdown's figures, shared with the cash-up screens.
    const CashBreakdownFigures figures = cashBreakdownFigures(100, 5, -20);
    QCOMPARE(figures.sales, qint64(9500));
    QCOMPARE(figures.tips, qint64(500));
    QCOMPARE(figures.pettyCash, qint64(-2000));
    QCOMPARE(figures.total, qint64(8000));
}

void TestBackOfficeDocuments::promotionSheetVariants()
{
    Office office;
    Promotion bare(PromotionFields {.cguid = "no-such-company"});
    const PromotionDTO dto = await(preparePromotionData(bare, {}, office.sites(), office.companies(), office.products(),
        office.communities(), QString(), office.logos()));
    QCOMPARE(dto.companyName, QStringLiteral("Unknown Company"));
    QCOMPARE(dto.name, QStringLiteral("Unknown Promotion"));
    // Empty lists are not an error: the sheet reads them as no restriction and prints All
    // Customers and All Locations.
    QVERIFY(dto.customers.isEmpty() && dto.locations.isEmpty());
    const QString content = compact(PdfFile(await(generatePromotionPdf(dto))).text());
    for (const char* text : {"Applied Automatically", "N/A", "Continues indefinitely", "All Customers", "All Locations",
             "No override rules", "0.00%"})
        QVERIFY2(content.contains(QString::fromLatin1(text)), text);
    // Without a code and without rules, the coupon pair and the rules table must vanish
    // completely, headings included.
    for (const char* text : {"COUPON CODE", "NEW SELL"})
        QVERIFY2(!content.contains(QString::fromLatin1(text)), text);

    // Names in the box's order, each once; a nameless customer and site have their fallbacks.
    Promotion listed(PromotionFields {.cguid = "company-1",
        .sguids = QStringList {"site-3", "site-2", "site-2"},
        .internalLinks = QStringList {"customer-2", "customer-1"},
        .endDate = kDate});
    // A rule without a discount leaves the price as it is, so milk keeps its 20.00.
    const auto rows
        = std::vector {std::make_shared<PromotionProduct>(PromotionProductFields {.productGuid = "p-milk"})};
    const PromotionDTO names = await(preparePromotionData(listed, rows, office.sites(), office.companies(),
        office.products(), office.communities(), QString(), office.logos()));
    QCOMPARE(names.customers, (QStringList {QStringLiteral("Blue Crane Cafe"), QStringLiteral("Unknown Customer")}));
    QCOMPARE(names.locations, (QStringList {QStringLiteral("Beachfront"), QStringLiteral("Unknown Location")}));
    QCOMPARE(names.products.front().newSell, 20.0);
    QCOMPARE(names.companyName, QStringLiteral("Acme Trading"));
}

void TestBackOfficeDocuments::logoOfTheRightSite()
{
    // A stock return shows its sending location's logo even when the document's site has none.
    Office office;
    // The signed-in site has no image path at this point, so a logo on the return can come only
    // from this one.
    const auto sending = std::make_shared<Site>(SiteFields {.guid = "site-logo",
        .name = "Depot",
        .imagePath = serveSiteLogo(office.backend(), QStringLiteral("site-logo"))});
    office.add("siteBox", sending);
    SupplierOrder document = office.document(3);
    document.sendingLocationGuid = QStringLiteral("site-logo");
    const auto returned = await(prepareSupplierReturnData(
        document, {}, office.communities(), office.products(), office.sites(), office.logos()));
    QVERIFY(returned.logo.has_value());
    const PdfFile file(await(generateSupplierReturnPdf(returned)));
    // Counting the images in the file proves that the logo was drawn and not merely fetched.
    QCOMPARE(file.imageCount(), 1);
    QVERIFY(compact(file.text()).contains(QStringLiteral("TOTAL 0.00 0.00 0.00")));
    // The same document prepared as an order looks to its own site, site-1, and finds no logo
    // there.
    const auto order = await(prepareSupplierOrderData(
        document, {}, office.communities(), office.products(), office.sites(), office.logos()));
    QVERIFY(!order.logo);

    // A logo the server will not give leaves the document without one.
    office.site->imagePath = serveSiteLogo(office.backend(), QStringLiteral("site-1"), LogoAnswer::notAnImage);
    const auto take
        = await(prepareStocktakeData(office.stockTake(), {}, office.products(), office.sites(), office.logos()));
    QVERIFY(!take.logo);
    QCOMPARE(PdfFile(await(generateStockTakePdf(take))).pageCount(), 1);
}

void TestBackOfficeDocuments::labelsReadBack_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("read"); // what zbar reads; empty: zbar does not read this symbology

    QTest::newRow("Code 128") << QStringLiteral("Code128 (Standard Barcode)") << QStringLiteral("ABC-12345")
                              << QStringLiteral("ABC-12345");
    // Twelve digits are given and the check digit is added: the digits in odd places sum to 26,
    // those in even places to 25, and 26 + 3 x 25 = 101 needs 9 to reach the next ten.
    QTest::newRow("EAN-13") << QStringLiteral("EAN-13 (Weighted Barcode)") << QStringLiteral("600123456789")
                            << QStringLiteral("6001234567899");
    QTest::newRow("Code 39") << QStringLiteral("Code39") << QStringLiteral("TEA-42") << QStringLiteral("TEA-42");
    QTest::newRow("Code 93") << QStringLiteral("Code93") << QStringLiteral("TEA42") << QStringLiteral("TEA42");
    // Seven digits are given and the eighth, the check digit 0, is added when the code is drawn.
    QTest::newRow("EAN-8") << QStringLiteral("EAN-8") << QStringLiteral("1234567") << QStringLiteral("12345670");
    QTest::newRow("UPC-A") << QStringLiteral("UPC-A") << QStringLiteral("03600029145")
                           << QStringLiteral("0036000291452"); // read as EAN-13
    // The last digit, 6, says how the zeros were squeezed out: 0 12345 0000 6 is the full number,
    // 5 its check digit, and a leading 0 makes it EAN-13.
    QTest::newRow("UPC-E") << QStringLiteral("UPC-E") << QStringLiteral("0123456")
                           << QStringLiteral("0012345000065"); // read expanded to EAN-13
    QTest::newRow("ITF") << QStringLiteral("ITF") << QStringLiteral("12345678") << QStringLiteral("12345678");
    // This number already has its check digit, so it reads back unchanged.
    QTest::newRow("ISBN") << QStringLiteral("ISBN") << QStringLiteral("9780306406157")
                          << QStringLiteral("9780306406157");
    // The brackets only mark the identifier 01 for the reader's eye; they are not part of the
    // encoded data.
    QTest::newRow("GS1-128") << QStringLiteral("GS1-128") << QStringLiteral("[01]09501101530003")
                             << QStringLiteral("0109501101530003");
    QTest::newRow("EAN-5") << QStringLiteral("EAN-5") << QStringLiteral("52495") << QString();
    QTest::newRow("EAN-2") << QStringLiteral("EAN-2") << QStringLiteral("05") << QString();
}

void TestBackOfficeDocuments::labelsReadBack()
{
    QFETCH(QString, type);
    QFETCH(QString, code);
    QFETCH(QString, read);

    // The symbology is looked up from the label type's display name, so each row also tests that a
    // name leads to the right one.
    const BarcodeSymbols::Symbology symbology = BarcodeSymbols::symbologyFor(type);
    const QByteArray bytes = await(BarcodePdfLabel::generateSingle(
        code, 29, QStringLiteral("R 12.50"), QStringLiteral("Rooibos Tea 80 bags"), symbology, 90));
    keepForALook(bytes);
    const PdfFile file(bytes);
    QCOMPARE(file.pageCount(), 1);
    const QString content = compact(file.text());
    QVERIFY2(content.contains(QStringLiteral("Rooibos Tea 80 bags")), qPrintable(content));
    QVERIFY(content.contains(QStringLiteral("R 12.50")));
    if (!read.isEmpty()) {
        QCOMPARE(file.barcodes(1), QStringList {read});
    } else {
        // zbar reads these only as add-ons; the bars are there, with their digits under them.
        QVERIFY(content.contains(code));
    }
}

void TestBackOfficeDocuments::labelSizes_data()
{
    QTest::addColumn<int>("heightMm");
    QTest::addColumn<int>("widthMm");
    QTest::addColumn<QString>("pageSize");
    QTest::addColumn<bool>("named");

    // The PDF writer gives the page whole points: 90 x 29 mm is 255.1 x 82.2 points.
    QTest::newRow("29x90") << 29 << 90 << QStringLiteral("size:  255 x 82 pts") << true;
    // 17 x 54 mm is 48.2 x 153.1 points. A label this low has room for the barcode alone, so
    // neither the price nor the name is printed.
    QTest::newRow("17x54") << 17 << 54 << QStringLiteral("size:  153 x 48 pts") << false;
}

void TestBackOfficeDocuments::labelSizes()
{
    QFETCH(int, heightMm);
    QFETCH(int, widthMm);
    QFETCH(QString, pageSize);
    QFETCH(bool, named);

    const QString longName
        = QStringLiteral("Extra Large Family Size Rooibos Tea With Honey And Vanilla Flavour, 160 bags");
    // The empty code stands in the middle, so that skipping it moves ABC-12 up to page 2 and
    // leaves no blank page.
    const PdfFile file(
        await(BarcodePdfLabel::generateMulti({QStringLiteral("6001234567890"), QString(), QStringLiteral("ABC-12")},
            heightMm, QStringLiteral("12.50"), longName, BarcodeSymbols::Symbology::code128, widthMm)));
    // One page per code; the empty one is left out.
    QCOMPARE(file.pageCount(), 2);
    // With a page range pdfinfo lists the size of each page, and the size must therefore occur
    // twice.
    const QString info = pdf_readers::run(QStringLiteral("pdfinfo"),
        {QStringLiteral("-f"), QStringLiteral("1"), QStringLiteral("-l"), QStringLiteral("2"), file.path()});
    QVERIFY2(info.count(pageSize) == 2, qPrintable(info));
    QCOMPARE(file.barcodes(1), QStringList {QStringLiteral("6001234567890")});
    QCOMPARE(file.barcodes(2), QStringList {QStringLiteral("ABC-12")});
    const QString text = compact(file.text(1));
    QCOMPARE(text.contains(QStringLiteral("12.50")), named);
    QCOMPARE(text.contains(QStringLiteral("Extra Large")), named);
    // The name stops after two lines.
    QVERIFY(!text.contains(QStringLiteral("160 bags")));

    // Nothing is drawn in the 20 points at either side: the barcode box fits the label.
    const QImage page(file.renderedPage(1));
    QVERIFY(!page.isNull());
    // At 300 dpi 20 points are 83 pixels; two are taken off as slack at the edge, which leaves 81.
    const int side = int(20.0 / 72 * 300) - 2;
    for (int y = 0; y < page.height(); ++y) {
        // Samples three columns in each margin, the outermost, the middle or inner ones, over the
        // full height. Grey of 200 and lighter still counts as blank.
        for (int x : {0, side / 2, side, page.width() - 1 - side, page.width() - 1}) {
            if (qGray(page.pixel(x, y)) < 200)
                QFAIL(qPrintable(QStringLiteral("ink at %1,%2").arg(x).arg(y)));
        }
    }
}

void TestBackOfficeDocuments::labelsWithoutACodeMakeNoFile()
{
    Office office;
    // With all codes empty there is no page to print, which is reported as an error and not
    // written as an empty file.
    const QString path = await(BarcodePdfLabel::viewMultiBarcodePdf({QString(), QString()}, 29, QStringLiteral("1.00"),
        QStringLiteral("Tea"), BarcodeSymbols::Symbology::code128, 90, office.output()));
    QVERIFY(path.isEmpty());
    QVERIFY(!QDir(office.folders().documents).exists() || QDir(office.folders().documents).isEmpty());
    QVERIFY(office.opener().openedWithDefault.isEmpty());
    QCOMPARE(office.screen()->toasts().size(), size_t(1));
    QVERIFY(office.screen()->toasts().front().message.startsWith(QStringLiteral("PDF error: ")));

    // A code the symbology cannot hold makes no file either; Code 128 leaves only the box empty.
    QVERIFY(await(BarcodePdfLabel::viewSingleBarcodePdf(QStringLiteral("ABC"), 29, QString(), QString(),
                      BarcodeSymbols::Symbology::ean13, 90, office.output()))
                .isEmpty());
    // The screen is the same one, so its toasts add up over the calls in this test.
    QCOMPARE(office.screen()->toasts().size(), size_t(2));
    // Code 128 treats text it cannot hold differently from EAN-13: the label is still made and
    // opened, just without bars.
    const QString made = await(BarcodePdfLabel::viewSingleBarcodePdf(
        QStringLiteral("€ 本"), 17, QString(), QString(), BarcodeSymbols::Symbology::code128, 54, office.output()));
    QVERIFY(QFileInfo(made).fileName().startsWith(QStringLiteral("barcode_")));
    QCOMPARE(PdfFile(readFile(made)).barcodes(1), QStringList {});
    const QString many = await(BarcodePdfLabel::viewMultiBarcodePdf(
        {QStringLiteral("A1")}, 17, QString(), QString(), BarcodeSymbols::Symbology::code128, 54, office.output()));
    QVERIFY(QFileInfo(many).fileName().startsWith(QStringLiteral("barcodes_")));
    // The two failed calls above must not have opened anything, so the list holds only the two
    // files that were made, in order.
    QCOMPARE(office.opener().openedWithDefault, (QStringList {made, many}));
}

void TestBackOfficeDocuments::failuresAreToastedNeverRaised()
{
    Office office;
    // No documents folder: the view completes without a path, tells the screen, opens nothing.
    office.folders().documents.clear();
    // One Office serves all kinds, so the toasts add up to eight. The blind count sheet is left
    // out; it goes through the same view function as the count sheet.
    for (Doc doc : {Doc::order, Doc::receipt, Doc::supplierReturn, Doc::transfer, Doc::cashUp, Doc::stockTake,
             Doc::countSheet, Doc::promotion}) {
        // The marker stays in place if viewDocument throws, so the comparison after the catch
        // fails and names the cause.
        QString path = QStringLiteral("<raised>");
        try {
            path = viewDocument(office, doc);
        } catch (...) { }
        QCOMPARE(path, QString());
    }
    QCOMPARE(office.screen()->toasts().size(), size_t(8));
    for (const auto& toast : office.screen()->toasts()) {
        QVERIFY(toast.message.startsWith(QStringLiteral("PDF error: ")));
        QCOMPARE(toast.kind, ScreenToastKind::error);
    }
    QVERIFY(office.opener().openedWithDefault.isEmpty());
    // A screen that has gone hears nothing.
    office.screen()->setShown(false);
    // The folder is still missing, so this view fails as before; the count of eight shows that a
    // hidden screen gets no toast for it.
    QVERIFY(viewDocument(office, Doc::order).isEmpty());
    QCOMPARE(office.screen()->toasts().size(), size_t(8));
}

QTEST_MAIN(TestBackOfficeDocuments)
#include "test_back_office_documents.moc"
