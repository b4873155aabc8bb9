/*
 * Builds one completed sale in memory and reads finished slips back, so that a test can compare
 * printed bytes with plain text. The constructor fills the basket, its lines and the lookup, whose
 * parts refer to each other by guid, so a guid changed in one place has to change in the others.
 * describeSlip turns bytes into a list of commands and lines, and row spells out a padded line to
 * compare with them.
 */
#pragma once

// One small shop for the slip tests: a site, a cashier, two products and a composite (with its
// component), a customer, header and footer lines and two tenders, gathered as a slip reads them.

#include "models/basket.h"
#include "models/basket_line.h"
#include "models/receipt_printer.h"
#include "output/receipts/slip_lookup.h"

#include <QStringList>

struct SlipFixture
{
    Basket basket;
    std::vector<std::shared_ptr<BasketLine>> lines;
    SlipLookup lookup;
    ReceiptPrinter printer;
    std::shared_ptr<Tender> cash;
    std::shared_ptr<Tender> card;

    // The amounts agree with each other: two colas at 10 and a combo at 40 make the incl of 60,
    // tenders of 40 and 30 make 70, and 70 less 60 leaves the change of 10. A changed line or
    // tender has to be carried into the basket's figures. The basket's guid must be set before
    // addTender runs, which puts it on the tender.
    SlipFixture()
    {
        basket.guid = QStringLiteral("b1");
        basket.status = 3;
        basket.documentNumber = QStringLiteral("INV-0007");
        basket.updatedAt = QDateTime(QDate(2026, 3, 4), QTime(9, 5, 7));
        basket.note = QStringLiteral("Table 4");
        basket.cashierGuid = QStringLiteral("u1");
        basket.communityGuid = QStringLiteral("c1");
        basket.excl = 52.17;
        basket.incl = 60;
        // A completed sale's discount holds its lines' discounts (the combo's 4.44) as well.
        basket.discount = 4.44;
        basket.tenderTotal = 70;
        basket.tenderChange = 10;

        lookup.site = std::make_shared<Site>();
        lookup.site->name = QStringLiteral("Main Street");
        lookup.site->email = QStringLiteral("shop@main.test");
        lookup.site->phoneNumber = QStringLiteral("0215550000");
        lookup.site->address1 = QStringLiteral("12 Long St");
        lookup.site->address2 = QStringLiteral("Gardens");
        lookup.site->city = QStringLiteral("Cape Town");
        lookup.cashier = std::make_shared<User>();
        lookup.cashier->guid = QStringLiteral("u1");
        lookup.cashier->fname = QStringLiteral("Ann");
        lookup.cashier->sname = QStringLiteral("Lee");
        addProduct(QStringLiteral("p-cola"), QStringLiteral("Cola"));
        addProduct(QStringLiteral("p-combo"), QStringLiteral("Combo"));
        addProduct(QStringLiteral("p-fries"), QStringLiteral("Fries"));

        addLine(QStringLiteral("l1"), QStringLiteral("p-cola"), 2, 10);
        auto& combo = addLine(QStringLiteral("l2"), QStringLiteral("p-combo"), 1, 40);
        // 4.44 is 10 percent of 44.44, and 44.44 less 4.44 is the 40 passed as sell, so sell
        // already has the discount taken off.
        combo.discount = 4.44;
        combo.discountPercentage = 10;
        combo.note = QStringLiteral("No onions");
        // The parent is the guid of the combo's line, not of its product. The price is 0, so the
        // component adds nothing to the 60.
        addLine(QStringLiteral("l3"), QStringLiteral("p-fries"), 1, 0).parent = QStringLiteral("l2");

        lookup.customer = std::make_shared<Community>();
        lookup.customer->guid = QStringLiteral("c1");
        lookup.customer->name = QStringLiteral("Acme Ltd");
        lookup.customer->number = QStringLiteral("0215550100");
        lookup.customer->email = QStringLiteral("acc@acme.test");
        lookup.customer->address1 = QStringLiteral("1 Dock Rd");
        lookup.customer->city = QStringLiteral("Cape Town");
        lookup.customer->type = QStringLiteral("0");
        lookup.customer->currentBalance = 150;
        lookup.headerLines = QStringList {QStringLiteral("Welcome!")};
        lookup.footerLines = QStringList {QStringLiteral("No refunds without slip")};

        cash = addTender(QStringLiteral("Cash"), 40);
        card = addTender(QStringLiteral("PAX"), 30);
        // cash and card share their objects with lookup.tenders, so a field set here, or later by
        // a test, is set on the tender the slip reads.
        card->transactionType = QStringLiteral("00");
        card->mid = QStringLiteral("M100");
        card->tid = QStringLiteral("T7");
        card->rrn = QStringLiteral("R55");
        card->authId = QStringLiteral("A12");
        card->cardMasked = QStringLiteral("4111****1111");
        card->eftuuid = QStringLiteral("U-9");
        card->posEntryCode = QStringLiteral("071");
        card->resCode = QStringLiteral("00");
        card->resDesc = QStringLiteral("Approved");
        card->cvr = QStringLiteral("PIN OK");
        card->identifier = QStringLiteral("A0000000031010");
        card->tvr = QStringLiteral("0000008000");
        card->statusinfo = QStringLiteral("E800");
        card->certificate = QStringLiteral("C0FFEE");
        card->cvmresults = QStringLiteral("420300");
        card->budgetperiod = QStringLiteral("0");
    }

    void addProduct(const QString& guid, const QString& name)
    {
        auto product = std::make_shared<Product>();
        product->guid = guid;
        product->name = name;
        lookup.products.insert(guid, product);
    }
    BasketLine& addLine(const QString& guid, const QString& product, double qty, double sell)
    {
        auto line = std::make_shared<BasketLine>();
        line->guid = guid;
        line->productGuid = product;
        line->qty = qty;
        line->sell = sell;
        lines.push_back(line);
        // The reference outlives later calls: when the vector grows it moves the shared pointers,
        // not the lines they own.
        return *line;
    }
    std::shared_ptr<Tender> addTender(const QString& title, double amount)
    {
        auto tender = std::make_shared<Tender>();
        tender->basketGuid = basket.guid;
        tender->title = title;
        tender->amount = amount;
        lookup.tenders.push_back(tender);
        return tender;
    }
};

// A slip as a list of what the printer is told: commands in brackets, each printed line as its
// text (a blank line as ""). Read byte by byte, apart from the generator.
inline QStringList describeSlip(const QByteArray& bytes)
{
    QStringList out;
    QString line;
    // The cast keeps bytes from 0x80 up positive where char is signed. Past the end the answer is
    // -1, which equals no byte, so the branches may look ahead freely.
    const auto at = [&bytes](qsizetype i) { return i < bytes.size() ? int(quint8(bytes[i])) : -1; };
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const int b = at(i);
        if (b == 0x0A) {
            // Text waits here for its line feed while commands are listed at once. Bold on, Hi,
            // bold off, line feed therefore reads [bold 1], [bold 0], Hi.
            out << line;
            line.clear();
        } else if (b == 0x1B && at(i + 1) == 0x40 && at(i + 2) == 0x1C && at(i + 3) == 0x2E && at(i + 4) == 0x1B
            && at(i + 5) == 0x74) {
            out << QStringLiteral("[init %1]").arg(at(i + 6));
            // The command has seven bytes; the loop's own step takes the seventh. The other
            // branches skip one less than their length in the same way.
            i += 6;
        } else if (b == 0x1B && at(i + 1) == 0x61) {
            out << QStringLiteral("[align %1]").arg(at(i + 2));
            i += 2;
        } else if (b == 0x1B && at(i + 1) == 0x45) {
            out << QStringLiteral("[bold %1]").arg(at(i + 2));
            i += 2;
        } else if (b == 0x1D && at(i + 1) == 0x21) {
            out << QStringLiteral("[size %1]").arg(at(i + 2));
            i += 2;
        } else if (b == 0x1D && at(i + 1) == 0x56 && at(i + 2) == 0x42 && at(i + 3) == 0) {
            out << QStringLiteral("[cut]");
            i += 3;
        } else if (b == 0x1B && at(i + 1) == 0x70 && at(i + 2) == 0 && at(i + 3) == 50 && at(i + 4) == 50) {
            out << QStringLiteral("[drawer]");
            i += 4;
        } else if (b >= 0x20 && b < 0x7F) {
            line += QLatin1Char(char(b));
        } else {
            // Bytes that are neither a known command nor plain ASCII stay visible as two hex
            // digits, so 0xD5 becomes <d5>.
            line += QStringLiteral("<%1>").arg(b, 2, 16, QLatin1Char('0'));
        }
    }
    if (!line.isEmpty())
        out << line + QStringLiteral("<no line feed>");
    return out;
}

// A row of two texts across the width, as the golden slips spell them out.
inline QString row(const QString& left, const QString& right, int width = 42)
{
    // Cola and 20.00 take 9 of the 42 columns and get 33 spaces between them. Texts too long for
    // the width get none, and the row runs over.
    return left + QString(width - left.size() - right.size(), QLatin1Char(' ')) + right;
}
