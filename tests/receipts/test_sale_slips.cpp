/*
 * Builds receipt slips from a small sample shop and checks the printer output entry by entry. A
 * builder returns raw bytes, describeSlip turns them into a list of strings in print order, and
 * the checks run on that list: a bracketed entry such as "[cut]" is a printer command, the rest is
 * printed text. The golden tests compare the whole list with one put together from the shared
 * blocks at the top, so a change to one block moves several tests at once. The other tests change
 * a few fields of a SlipFixture before building and then look for, count or add up particular
 * entries. Slots ending in _data supply the rows that the slot of the same name reads with QFETCH.
 */
#include "output/receipts/pro_forma.h"
#include "output/receipts/receipt_command_generator.h"
#include "output/receipts/slip_formats.h"
#include "output/receipts/slip_sections.h"
#include "output/receipts/tax_invoice.h"
#include "output/receipts/test_print.h"
#include "output/receipts/unsuccessful_account_payment.h"
#include "output/receipts/unsuccessful_transaction.h"
#include "slip_fixture.h"
#include "support/log_capture.h"

#include <QtTest>

namespace {

// A full-width rule for a printer with no width set, where a line is 42 characters.
// widthsShapeRulesAndTotals checks the rule at 48 as well.
const QString kRule(42, QLatin1Char('-'));

// The store block that opens a slip, after the "[init 19]" entry the callers put in front. The
// title is the fourth entry here, so it lands at index 4 of the finished slip, which is what the
// title checks read with at(4). A further address line is indented by nine spaces, the length of
// "Address: ", so the parts stand under each other.
QStringList shopHeading(const QString& title, const QString& documentNumber = QStringLiteral("INV-0007"))
{
    return {QStringLiteral("[align 1]"), QStringLiteral("[size 17]"), QStringLiteral("[bold 1]"), title, QString(),
        QStringLiteral("[size 1]"), QStringLiteral("Main Street"), QStringLiteral("[size 0]"),
        QStringLiteral("[bold 0]"), documentNumber, QString(), QStringLiteral("[align 0]"), QStringLiteral("[bold 1]"),
        row(QStringLiteral("Date: 04-03-2026"), QStringLiteral("Time: 09:05:07")), QStringLiteral("[bold 0]"),
        QStringLiteral("Store: Main Street"), QStringLiteral("Email: shop@main.test"),
        QStringLiteral("Phone: 0215550000"), QStringLiteral("Address: 12 Long St"), QStringLiteral("         Gardens"),
        QStringLiteral("         Cape Town"), QStringLiteral("Cashier: Ann Lee")};
}

// Printed from the lookup's header lines. The two rules belong to the block: when the header lines
// are cleared, as in failedAccountPaymentGolden, the rules go with them.
const QStringList kHeaderLines {kRule, QStringLiteral("Welcome!"), QString(), kRule};

// Stops after the first address line because the slips differ from there: the receipt goes on with
// "Cape Town", the pro forma goes straight to a blank line and a rule. Entries are compared
// exactly, so the spelling here has to be the printed one, letter for letter.
const QStringList kCustomer {QString(), QStringLiteral("Customer: Acme Ltd"),
    QStringLiteral("Customer Phone: 0215550100"), QStringLiteral("Customer Email: acc@acme.test"),
    QStringLiteral("Customer VAT: Unkown"), QStringLiteral("Address: 1 Dock Rd")};

const QStringList kLines {QStringLiteral("[bold 1]"), row(QStringLiteral("Cola"), QStringLiteral("20.00")),
    QStringLiteral("[bold 0]"), QStringLiteral("   2.0 X 10.00"), QStringLiteral("[bold 1]"),
    row(QStringLiteral("Combo"), QStringLiteral("40.00")), QStringLiteral("[bold 0]"), QStringLiteral("   1.0 X 40.00"),
    QStringLiteral("   -10.00% Discount"), QStringLiteral("   Note: No onions"), kRule};

const QStringList kTotals {QStringLiteral("[align 2]"), QStringLiteral("[size 16]"), QStringLiteral("[bold 1]"),
    row(QStringLiteral("TOTAL"), QStringLiteral("60.00"), 21), QStringLiteral("[bold 0]"), QStringLiteral("[size 0]"),
    QStringLiteral("[align 0]"), kRule, QString(), QStringLiteral("Total Excl. = 52.17"),
    QStringLiteral("Total VAT   = 7.83"), QStringLiteral("Total Incl. = 60.00"), QString()};

// The first two entries come from the lookup's footer lines and vanish together when those are
// cleared. The cut is the last entry, so whatever follows this block starts on a new piece of
// paper.
const QStringList kClosing {QStringLiteral("No refunds without slip"), kRule, QString(), QStringLiteral("[align 1]"),
    QStringLiteral("Powered by Tuvane 2.0"), QStringLiteral("Thank you!"), QString(), QString(),
    QStringLiteral("[cut]")};

// The card table of one copy, from the date row to "Budget Plan:".
QStringList cardRows(bool merchant, const QString& documentNumber, const Tender& t)
{
    // A field the tender does not have leaves its label with an empty value, so the number of rows
    // does not depend on what the card service sent. The status joins code and description with "
    // - " even when both are empty.
    QStringList rows {row(QStringLiteral("Date: 04-03-2026"), QStringLiteral("Time: 09:05:07")),
        row(QStringLiteral("Merchant ID:"), t.mid.value_or("")),
        row(QStringLiteral("Terminal ID:"), t.tid.value_or("")),
        row(QStringLiteral("Merchant Name:"), QStringLiteral("Main Street")),
        row(QStringLiteral("Invoice Number:"), documentNumber),
        row(QStringLiteral("Operator:"), QStringLiteral("Ann Lee")),
        row(QStringLiteral("Merchant Ref:"), t.rrn.value_or("")),
        row(QStringLiteral("Authorisation:"), t.authId.value_or("")),
        row(QStringLiteral("Card Number:"), t.cardMasked.value_or("")),
        row(QStringLiteral("UUID:"), t.eftuuid.value_or("")),
        row(QStringLiteral("POS Entry Mode:"), t.posEntryCode.value_or("")),
        row(QStringLiteral("Status:"), t.resCode.value_or("") + " - " + t.resDesc.value_or("")),
        row(QStringLiteral("PIN Statement:"), t.cvr.value_or("")),
        row(QStringLiteral("EMV App ID:"), t.identifier.value_or("")),
        row(QStringLiteral("EMV TVR:"), t.tvr.value_or("")),
        row(QStringLiteral("EMV AID:"), t.identifier.value_or(""))};
    // Three rows that only the merchant copy has. They sit between "EMV AID:" and "Budget Plan:",
    // which makes 20 rows on the merchant copy and 17 on the customer's.
    if (merchant)
        rows << row(QStringLiteral("EMV TSI:"), t.statusinfo.value_or(""))
             << row(QStringLiteral("EMV TC:"), t.certificate.value_or(""))
             << row(QStringLiteral("CVM Results:"), t.cvmresults.value_or(QString()));
    // Added after the merchant rows, so that it closes the table on both copies.
    rows << row(QStringLiteral("Budget Plan:"), t.budgetperiod.value_or(""));
    return rows;
}

// Stands where the signature line would be on a copy that asks for none. It returns to left
// alignment at the end, since the entries after it depend on the alignment left behind.
QStringList notRequired()
{
    return {
        QString(), QStringLiteral("[align 1]"), QStringLiteral("Signature not required"), QStringLiteral("[align 0]")};
}

// The kind is a list so that it can be joined straight into the heading; the callers here pass one
// line. An empty document number still takes up its line, which is how a failed slip without a
// number prints.
QStringList copyHead(const QStringList& kind, const QString& documentNumber, bool merchant)
{
    return QStringList {QStringLiteral("[align 1]")} + kind
        + QStringList {documentNumber, merchant ? QStringLiteral("Merchant Copy") : QStringLiteral("Customer Copy"),
            QString(20, QLatin1Char('-')), QStringLiteral("[align 0]")};
}

// Switches bold off again right after the line, so the text that follows is not bold.
QStringList bold(const QString& line)
{
    return {QStringLiteral("[bold 1]"), line, QStringLiteral("[bold 0]")};
}

// Where each receipt copy starts: the title line after the heading commands.
int count(const QStringList& slip, const QString& entry)
{
    // Counts entries equal to the whole text, not entries that contain it: "REVERSAL" does not
    // count "Reversal Transaction processed". The cast to int lets QCOMPARE take the result next
    // to an int, as it wants the same type on both sides.
    return int(slip.count(entry));
}

} // namespace

// Tests that build a slip make their own SlipFixture, once for each data row, so what one test
// changes in the basket, the printer or the lookup cannot reach the next. The slots have to stay
// private slots with their _data partner named alike, because Qt Test finds them by that.
class TestSaleSlips : public QObject
{
    Q_OBJECT

private slots:
    // The full output of a sale paid by cash and card: the receipt, the merchant copy, the
    // customer copy and last the drawer pulse. A line added, lost or moved anywhere makes it fail.
    void receiptGolden()
    {
        SlipFixture shop;
        const QStringList slip = describeSlip(buildReceipt(shop.basket, shop.lines, true, shop.printer, shop.lookup));
        const QStringList card = copyHead({QStringLiteral("PURCHASE")}, QStringLiteral("INV-0007"), true);
        // The tender figures follow from the 60.00 total: 40.00 cash and 30.00 by card make 70.00,
        // which leaves 10.00 change. The saving takes the place of the last blank of kTotals, and
        // its own blank follows it.
        QStringList expected = QStringList {QStringLiteral("[init 19]")} + shopHeading(QStringLiteral("TAX INVOICE"))
            + QStringList {QStringLiteral("Note: Table 4"), QString()} + kHeaderLines + kCustomer
            + QStringList {QStringLiteral("         Cape Town"), QStringLiteral("[align 2]"),
                QStringLiteral("[align 0]"), QString(), kRule}
            + kLines + kTotals.mid(0, kTotals.size() - 1)
            + QStringList {QStringLiteral("Total Saving = 4.44"), QString(), QStringLiteral("[align 2]"),
                QStringLiteral("Cash Tendered: 40.00"), QStringLiteral("PAX Tendered: 30.00"),
                QStringLiteral("Tendered Total: 70.00"), QStringLiteral("Change: 10.00"), QStringLiteral("[align 0]"),
                QString(), kRule}
            + kClosing;
        // The ending of a card copy for a payment that went through. It has its own cut, so each
        // copy comes off separately; the failed copies end with just two blanks and the cut.
        const QStringList thanks {QString(), QStringLiteral("[align 1]"), QStringLiteral("Thank you!"), QString(),
            QStringLiteral("Powered by adumo Payments"), QStringLiteral("[align 0]"), QString(), QString(),
            QStringLiteral("[cut]")};
        // The merchant copy comes first. The comparison goes by position, so the order of this
        // loop is part of what is checked.
        for (const bool merchant : {true, false}) {
            expected += copyHead({QStringLiteral("PURCHASE")}, QStringLiteral("INV-0007"), merchant);
            expected += cardRows(merchant, QStringLiteral("INV-0007"), *shop.card);
            expected += bold(row(QStringLiteral("TOTAL:"), QStringLiteral("30.00")));
            expected += notRequired();
            expected += thanks;
        }
        // The drawer opens once, after the last cut, and not once for each copy.
        expected << QStringLiteral("[drawer]");
        QCOMPARE(slip, expected);
    }

    // The setting is free text. Unset, empty, not a number or below one gives a single copy; a
    // fraction is rounded, 2.5 to 3; a large number stops at ten, so 50 gives 10.
    void receiptCopies_data()
    {
        QTest::addColumn<std::optional<QString>>("setting");
        QTest::addColumn<int>("copies");
        QTest::newRow("no setting") << std::optional<QString>() << 1;
        QTest::newRow("empty") << std::optional<QString>(QString()) << 1;
        QTest::newRow("0") << std::optional<QString>("0") << 1;
        QTest::newRow("-3") << std::optional<QString>("-3") << 1;
        QTest::newRow("abc") << std::optional<QString>("abc") << 1;
        QTest::newRow("NaN") << std::optional<QString>("NaN") << 1;
        QTest::newRow("2") << std::optional<QString>("2") << 2;
        QTest::newRow("2.5 rounds up") << std::optional<QString>("2.5") << 3;
        QTest::newRow("50 is clamped") << std::optional<QString>("50") << 10;
    }
    void receiptCopies()
    {
        QFETCH(std::optional<QString>, setting);
        QFETCH(int, copies);
        // The leading :: is needed: the slot has the same name as the function under test and
        // would hide it inside the class.
        QCOMPARE(::receiptCopies(setting), copies);
        // Each copy complete with its own cut, before the card copies (which are not repeated).
        SlipFixture shop;
        shop.lookup.copiesSetting = setting;
        const QStringList slip = describeSlip(buildReceipt(shop.basket, shop.lines, false, shop.printer, shop.lookup));
        QCOMPARE(count(slip, QStringLiteral("TAX INVOICE")), copies);
        // One cut for each receipt copy and one each for the merchant and customer card copies: a
        // setting of 50 gives 10 receipts and 12 cuts.
        QCOMPARE(count(slip, QStringLiteral("[cut]")), copies + 2);
        QCOMPARE(count(slip, QStringLiteral("Merchant Copy")), 1);
        // The last closing block belongs to the last receipt copy. The first merchant copy must
        // lie after it, so no card copy may slip in between two receipts.
        QVERIFY(
            slip.indexOf(QStringLiteral("Merchant Copy")) > slip.lastIndexOf(QStringLiteral("Powered by Tuvane 2.0")));
    }

    // A setting that cannot be used as it stands still gives a number of copies, but leaves a
    // trace in the log: 12 becomes 10 and "abc" becomes 1. The capture has to exist before the
    // calls, or their messages are missed.
    void clampedCopiesAreLogged()
    {
        LogCapture log({"tuvane.receipts"});
        QCOMPARE(::receiptCopies(QStringLiteral("12")), 10);
        QVERIFY(log.anyContains(QStringLiteral("more than")));
        QVERIFY(log.contains(QStringLiteral("numberOfReceipts: 10")));
        QCOMPARE(::receiptCopies(QStringLiteral("abc")), 1);
        QVERIFY(log.anyStartsWith(QStringLiteral("Error parsing numberOfReceipts: abc")));
    }

    // The title depends on the status and on the kind of slip, so each row holds two. Statuses 1
    // and 3 share their titles; unset, 0 and 9 give "RECEIPT" on both slips. Status 4 is "VOID" on
    // the receipt only, and 6 has one title for both.
    void titlesByStatus_data()
    {
        QTest::addColumn<std::optional<qint64>>("status");
        QTest::addColumn<QString>("receipt");
        QTest::addColumn<QString>("failed");
        using S = std::optional<qint64>;
        QTest::newRow("unset") << S() << "RECEIPT"
                               << "RECEIPT";
        QTest::newRow("0") << S(0) << "RECEIPT"
                           << "RECEIPT";
        QTest::newRow("1") << S(1) << "TAX INVOICE"
                           << "UNSUCCESSFUL TRANSACTION";
        QTest::newRow("3") << S(3) << "TAX INVOICE"
                           << "UNSUCCESSFUL TRANSACTION";
        QTest::newRow("4 void") << S(4) << "VOID"
                                << "TAX INVOICE";
        QTest::newRow("5") << S(5) << "ACCOUNT PAYMENT"
                           << "UNSUCCESSFUL TRANSACTION";
        QTest::newRow("6") << S(6) << "PETTY CASH RECEIPT"
                           << "PETTY CASH RECEIPT";
        QTest::newRow("9") << S(9) << "RECEIPT"
                           << "RECEIPT";
    }
    // The slip's money rows add up to its TOTAL as printed: the lines at their own (discounted)
    // prices, then the sale discount taken off (given back on a refund) and the tip.
    void theRowsAddUpToTheTotal_data()
    {
        QTest::addColumn<int>("sign"); // 1 a sale, -1 its refund
        QTest::addColumn<qint64>("saleDiscountCents");
        QTest::addColumn<qint64>("tipCents");
        QTest::addColumn<QString>("discountRow"); // empty: none printed
        QTest::newRow("a line discount alone") << 1 << 0ll << 0ll << QString();
        // 60.00 of lines less 13.50 gives a TOTAL of 46.50; the next row adds a tip of 8.00 and
        // comes to 54.50.
        QTest::newRow("and a sale discount") << 1 << 1350ll << 0ll << "-13.50";
        QTest::newRow("and a tip") << 1 << 1350ll << 800ll << "-13.50";
        QTest::newRow("three cents off the sale") << 1 << 3ll << 0ll << "-0.03";
        // Each sign turns round: -20.00 and -40.00 for the lines, 13.50 given back and -8.00 for
        // the tip make -54.50.
        QTest::newRow("its refund") << -1 << 1350ll << 800ll << "13.50";
        QTest::newRow("a refund of the line discount alone") << -1 << 0ll << 0ll << QString();
    }
    void theRowsAddUpToTheTotal()
    {
        QFETCH(int, sign);
        QFETCH(qint64, saleDiscountCents);
        QFETCH(qint64, tipCents);
        QFETCH(QString, discountRow);
        SlipFixture shop;
        // Cola 2 x 10.00 and the combo at 40.00 (44.44 less 4.44): 60.00 of lines.
        for (const auto& line : shop.lines)
            line->qty = sign * line->qty.value_or(1);
        // The basket keeps one discount for both kinds: with 13.50 off the sale it is 4.44 + 13.50
        // = 17.94. The slip may print only the 13.50, since the 4.44 is already in the combo's
        // price; with 4.44 alone no discount row is printed.
        shop.basket.discount = sign * (4.44 + saleDiscountCents / 100.0);
        shop.basket.tip = sign * tipCents / 100.0;
        // Counted in whole cents, so the sums below can be compared exactly.
        const qint64 total = sign * (6000 - saleDiscountCents + tipCents);
        shop.basket.incl = total / 100.0;
        shop.basket.excl = sign * 50.0;
        const QStringList slip = describeSlip(buildReceipt(shop.basket, shop.lines, false, shop.printer, shop.lookup));
        // Takes only rows made of one of these names, spaces and an amount. The anchors and the
        // capitals keep out "-10.00% Discount", the "2.0 X 10.00" lines, "Total Incl. = ..." and
        // the card copies' "TOTAL:" with its colon, which would otherwise be added in.
        const QRegularExpression money(QStringLiteral("^(Cola|Combo|Discount|Tip|TOTAL) +(-?\\d+\\.\\d\\d)$"));
        qint64 rows = 0;
        qint64 printedTotal = 0;
        QString printedDiscount;
        for (const QString& line : slip) {
            const auto match = money.match(line.trimmed());
            if (!match.hasMatch())
                continue;
            // Rounded, not cut off, because an amount such as 0.03 has no exact double and times
            // 100 could fall just short of a whole cent.
            const qint64 cents = qRound64(match.captured(2).toDouble() * 100);
            if (match.captured(1) == QLatin1String("TOTAL"))
                printedTotal = cents;
            else
                rows += cents;
            if (match.captured(1) == QLatin1String("Discount"))
                printedDiscount = match.captured(2);
        }
        // When no discount row was found the text is still empty, which matches the rows that
        // expect none.
        QCOMPARE(printedDiscount, discountRow);
        QCOMPARE(printedTotal, total);
        // For the sale with a discount and a tip: 2000 + 4000 - 1350 + 800 = 5450, the same as the
        // printed TOTAL.
        QCOMPARE(rows, total);
    }

    // A voided sale's slip says so, and every money row on it adds up: lines, totals and tenders
    // (the sale's and their reversals, change included) all come to nothing.
    void aVoidSaysVoidAndTotalsNothing()
    {
        SlipFixture shop;
        shop.basket.status = 4;
        shop.basket.incl = 0;
        shop.basket.tenderTotal = 0;
        shop.basket.tenderChange = 0;
        // The tip and the VAT keep an amount while the totals are zero. The slip still has to
        // print VAT of 0.00 and no tip row, so copying these two fields as they stand would fail
        // the test.
        shop.basket.tip = 2.5;
        shop.basket.vat = 7.83;
        for (const auto& line : shop.lines)
            line->sell = 0;
        // A card sale is never voided: only the cash and its change, each with its reversal.
        std::erase(shop.lookup.tenders, shop.card);
        // With the fixture's 40 in cash, the tenders are now 40, -10, -40 and 10, which cancel
        // out.
        shop.addTender(QStringLiteral("Change"), -10);
        shop.addTender(QStringLiteral("Cash"), -40);
        shop.addTender(QStringLiteral("Change"), 10);
        const QStringList slip = describeSlip(buildReceipt(shop.basket, shop.lines, false, shop.printer, shop.lookup));
        QCOMPARE(slip.at(4), QStringLiteral("VOID"));
        for (const QString& row : {QStringLiteral("Total Excl. = 0.00"), QStringLiteral("Total VAT   = 0.00"),
                 QStringLiteral("Total Incl. = 0.00"), QStringLiteral("Tendered Total: 0.00"),
                 QStringLiteral("Change: 0.00")})
            QVERIFY2(slip.contains(row), qPrintable(row));
        // Adds up the amounts as printed, in cents. "Tendered Total:" does not contain " Tendered:
        // " and so is not counted on top of the tenders it sums.
        qint64 tendered = 0;
        for (const QString& line : slip) {
            // The line is not trimmed here, so the combo's indented "-10.00% Discount" does not
            // count as a discount row.
            QVERIFY2(!line.startsWith(QLatin1String("Discount")) && !line.startsWith(QLatin1String("Tip")),
                qPrintable(line));
            if (line.contains(QLatin1String(" Tendered: ")))
                tendered += qRound64(line.section(QLatin1String(" Tendered: "), 1).toDouble() * 100);
        }
        QCOMPARE(tendered, 0);
    }

    // A card sale voided before the till refused it: the negated card tender the void booked is
    // no reversal the card service made, so the slip prints the purchase's copies and no others.
    void aVoidPrintsNoCardReversalItNeverHad()
    {
        SlipFixture shop;
        shop.basket.status = 4;
        shop.basket.incl = 0;
        shop.basket.tenderTotal = 0;
        shop.basket.tenderChange = 0;
        shop.addTender(QStringLiteral("Cash"), -40);
        auto copy = shop.addTender(QStringLiteral("PAX"), -30);
        *copy = *shop.card;
        // Copying the whole card tender also copied its amount of 30, so the negative amount has
        // to be set again afterwards.
        copy->amount = -30;
        const QStringList slip = describeSlip(buildReceipt(shop.basket, shop.lines, false, shop.printer, shop.lookup));
        // Two is one purchase on its merchant and customer copies. The negated tender still shows
        // among the tenders as -30.00; it just gets no card copies.
        QCOMPARE(slip.count(QStringLiteral("PURCHASE")), 2);
        QCOMPARE(slip.count(QStringLiteral("REVERSAL")), 0);
        QVERIFY(slip.contains(QStringLiteral("PAX Tendered: -30.00")));
        // A sale's own negative card tender (the service's reversal) still prints as one.
        shop.basket.status = 3;
        // The tenders are the same as before and only the status differs, so the status alone
        // decides whether the negative card tender gets its two copies.
        const QStringList sale = describeSlip(buildReceipt(shop.basket, shop.lines, false, shop.printer, shop.lookup));
        QCOMPARE(sale.count(QStringLiteral("REVERSAL")), 2);
    }

    // A refund's slip names the sale it credits, under its own number.
    void aRefundNamesTheSaleItCredits()
    {
        SlipFixture shop;
        shop.basket.excl = -52.17;
        shop.basket.incl = -60;
        shop.basket.originalGuid = QStringLiteral("sale-1");
        // The refund holds just the guid of the first sale; the number and the date on the slip
        // are read from this basket. The date is printed as day, month and year without the time.
        shop.lookup.refundedSale = std::make_shared<Basket>();
        shop.lookup.refundedSale->documentNumber = QStringLiteral("INV-0006");
        shop.lookup.refundedSale->updatedAt = QDateTime(QDate(2026, 3, 3), QTime(17, 40));
        const QStringList slip = describeSlip(buildReceipt(shop.basket, shop.lines, false, shop.printer, shop.lookup));
        const qsizetype number = slip.indexOf(QStringLiteral("INV-0007"));
        // A number that is not found gives -1, and the next check would then read the first entry
        // of the slip.
        QVERIFY(number > 0);
        QCOMPARE(slip.at(number + 1), QStringLiteral("Refund of INV-0006 (03-03-2026)"));
    }

    void titlesByStatus()
    {
        QFETCH(std::optional<qint64>, status);
        QFETCH(QString, receipt);
        QFETCH(QString, failed);
        SlipFixture shop;
        shop.basket.status = status;
        // Index 4 is the title, after the init entry and the three commands that set up the
        // heading.
        QCOMPARE(describeSlip(buildReceipt(shop.basket, shop.lines, false, shop.printer, shop.lookup)).at(4), receipt);
        QCOMPARE(describeSlip(
                     buildUnsuccessfulReceipt("250", shop.basket, shop.lines, shop.printer, shop.lookup, *shop.card))
                     .at(4),
            failed);
        // The pro forma keeps its own title whatever the status is.
        QCOMPARE(describeSlip(buildProForma(shop.basket, shop.lines, shop.printer, shop.lookup)).at(4),
            QStringLiteral("PRO FORMA"));
    }

    // The CVM results decide when there are any: "420300" needs no signature although entry mode
    // 901 would ask for one. The entry mode counts only when the results are empty or unset; then
    // 901, 801 and 010 ask and 071 does not. A value as short as "5E" does not ask.
    void signatureRule_data()
    {
        QTest::addColumn<std::optional<QString>>("cvm");
        QTest::addColumn<QString>("entry");
        QTest::addColumn<bool>("signature");
        using T = std::optional<QString>;
        QTest::newRow("signature CVM 5E") << T("5E0300") << "071" << true;
        QTest::newRow("signature CVM 1e, lower case") << T("1e0000") << "071" << true;
        QTest::newRow("no CVM 3F") << T("3F0000") << "071" << true;
        QTest::newRow("PIN CVM, signature entry mode") << T("420300") << "901" << false;
        QTest::newRow("CVM too short") << T("5E") << "071" << false;
        QTest::newRow("empty CVM, 901") << T("") << "901" << true;
        QTest::newRow("unset CVM, 801") << T() << "801" << true;
        QTest::newRow("empty CVM, 010") << T("") << "010" << true;
        QTest::newRow("empty CVM, 071") << T("") << "071" << false;
    }
    void signatureRule()
    {
        QFETCH(std::optional<QString>, cvm);
        QFETCH(QString, entry);
        QFETCH(bool, signature);
        SlipFixture shop;
        shop.card->cvmresults = cvm;
        shop.card->posEntryCode = entry;
        // The rule is checked by itself first and then on the printed slip, so a failure shows
        // whether the decision or the printing is at fault.
        QCOMPARE(merchantCopyNeedsSignature(*shop.card), signature);
        const QStringList slip = describeSlip(buildReceipt(shop.basket, shop.lines, false, shop.printer, shop.lookup));
        // "Signature:" and 32 underscores fill 42 exactly; a row keeps one space, so the colon goes.
        const QString line = QStringLiteral("Signature ") + QString(32, QLatin1Char('_'));
        // Only the merchant copy can ask; the customer copy never does.
        QCOMPARE(count(slip, line), signature ? 1 : 0);
        // When the merchant copy asks, the notice is left on the customer copy only; otherwise
        // both copies carry it.
        QCOMPARE(count(slip, QStringLiteral("Signature not required")), signature ? 1 : 2);
        // The failed slips never ask for a signature.
        const QStringList failed = describeSlip(
            buildUnsuccessfulReceipt("250", shop.basket, shop.lines, shop.printer, shop.lookup, *shop.card));
        QCOMPARE(count(failed, line), 0);
    }

    // The drawer opens when the caller asks for it and there is cash to handle: a cash tender, or
    // change to give on a card sale. Without the request neither of them opens it.
    void drawerRule_data()
    {
        QTest::addColumn<bool>("requested");
        QTest::addColumn<bool>("cashTender");
        QTest::addColumn<double>("change");
        QTest::addColumn<bool>("pulse");
        QTest::newRow("cash sale") << true << true << 0.0 << true;
        QTest::newRow("card only, no change") << true << false << 0.0 << false;
        QTest::newRow("card only, change 10") << true << false << 10.0 << true;
        QTest::newRow("not requested") << false << true << 10.0 << false;
    }
    void drawerRule()
    {
        QFETCH(bool, requested);
        QFETCH(bool, cashTender);
        QFETCH(double, change);
        QFETCH(bool, pulse);
        SlipFixture shop;
        // The cash tender is the first in the fixture; taking it out leaves the card alone.
        if (!cashTender)
            shop.lookup.tenders.erase(shop.lookup.tenders.begin());
        shop.basket.tenderChange = change;
        const QStringList slip
            = describeSlip(buildReceipt(shop.basket, shop.lines, requested, shop.printer, shop.lookup));
        QCOMPARE(count(slip, QStringLiteral("[drawer]")), pulse ? 1 : 0);
        // The pulse must come after everything printed, card copies included.
        if (pulse)
            QCOMPARE(slip.last(), QStringLiteral("[drawer]"));
        // These builders have no drawer argument, and the tenders and change that open it for a
        // receipt must not open it here.
        for (const QByteArray& other : {buildProForma(shop.basket, shop.lines, shop.printer, shop.lookup),
                 buildUnsuccessfulReceipt("250", shop.basket, shop.lines, shop.printer, shop.lookup, *shop.card),
                 buildUnsuccessfulAccountPaymentReceipt("250", shop.basket, shop.printer, shop.lookup, *shop.card)})
            QVERIFY(!describeSlip(other).contains(QStringLiteral("[drawer]")));
    }

    void receiptCardKindsAndBalance()
    {
        SlipFixture shop;
        // A refund by type, a negative amount of another type is a reversal.
        shop.card->transactionType = QStringLiteral("20");
        // The amount is negative, yet this tender counts as a refund: the type is looked at before
        // the sign.
        shop.card->amount = -30;
        auto reversal = shop.addTender(QStringLiteral("PAX"), -5);
        reversal->cvmresults = QString();
        auto account = shop.addTender(QStringLiteral("Account"), 100);
        shop.basket.tenderTotal = 100;
        shop.lookup.showAccountBalance = true;
        shop.lookup.accountAmount = 100; // what forSale finds for a tender of the "Account" type
        const QStringList slip = describeSlip(buildReceipt(shop.basket, shop.lines, false, shop.printer, shop.lookup));
        // Two copies for each card tender, the merchant's and the customer's.
        QCOMPARE(count(slip, QStringLiteral("REFUND")), 2);
        QCOMPARE(count(slip, QStringLiteral("REVERSAL")), 2);
        QCOMPARE(count(slip, QStringLiteral("Reversal Transaction processed")), 2);
        // Merchant 1, merchant 2, customer 1, customer 2.
        const int firstCustomer = int(slip.indexOf(QStringLiteral("Customer Copy")));
        // The copies go by reader first and by tender second: the second tender's merchant copy is
        // printed before the first tender's customer copy.
        QVERIFY(slip.indexOf(QStringLiteral("REVERSAL")) < firstCustomer);
        QCOMPARE(count(slip, QStringLiteral("Account (Acme Ltd) Tendered: 100.00")), 1);
        // What the account held before: the balance less the sale's account tenders.
        const int before = int(slip.indexOf(QStringLiteral("Account Balance Before: 50.00")));
        // The account stands at 150.00 after the sale and 100.00 of that is this sale's tender, so
        // it held 50.00 before.
        QVERIFY(before > 0);
        QCOMPARE(slip.at(before - 1), QStringLiteral("[align 2]"));
        QCOMPARE(slip.at(before + 1), QStringLiteral("Account Balance After: 150.00"));
        // Without an account tender there are no balance lines.
        shop.lookup.tenders.pop_back();
        Q_UNUSED(account);
        // The balance setting and the account amount are still set; taking away the account tender
        // is enough to drop both balance lines.
        const QStringList plain = describeSlip(buildReceipt(shop.basket, shop.lines, false, shop.printer, shop.lookup));
        QVERIFY(!plain.join('\n').contains(QStringLiteral("Account Balance")));
    }

    // A slip is still printed when the records around it cannot be found. Each reset below has its
    // substitute in the list of expected lines: no document number gives "B-0001", an invalid time
    // gives zeros, no quantity counts as one, and a missing total or card amount prints as 0.00.
    void receiptFallsBackWhenRecordsAreMissing()
    {
        SlipFixture shop;
        shop.lookup.site.reset();
        shop.lookup.cashier.reset();
        shop.lookup.products.clear();
        shop.basket.documentNumber.reset();
        shop.basket.note.reset();
        shop.basket.incl.reset();
        shop.basket.updatedAt = QDateTime();
        shop.lines.front()->qty.reset();
        shop.card->amount.reset();
        shop.card->cvmresults.reset();
        // Set up before the slip is built, since the missing site and product are reported while
        // building.
        LogCapture log({"tuvane.receipts"});
        const QStringList slip = describeSlip(buildReceipt(shop.basket, shop.lines, false, shop.printer, shop.lookup));
        for (const QString& line : {QStringLiteral("Unknown Store"), QStringLiteral("B-0001"),
                 QStringLiteral("Store: Unknown"), QStringLiteral("Cashier: Unkown "), QStringLiteral("   1.0 X 10.00"),
                 row(QStringLiteral("Date: 00-00-0000"), QStringLiteral("Time: 00:00:00")),
                 row(QStringLiteral("Unkown"), QStringLiteral("10.00")),
                 row(QStringLiteral("TOTAL"), QStringLiteral("0.00"), 21),
                 row(QStringLiteral("Operator:"), QStringLiteral("Unkown Unkown")),
                 row(QStringLiteral("TOTAL:"), QStringLiteral("0.00")), row(QStringLiteral("CVM Results:"), QString())})
            QVERIFY2(slip.contains(line), qPrintable(line));
        // A label with nothing to say is left out: no "Note:", "Email:" or "Phone:" of their own.
        for (const QString& label : {QStringLiteral("Note:"), QStringLiteral("Email:"), QStringLiteral("Phone:")})
            QVERIFY2(std::none_of(slip.begin(), slip.end(), [&](const QString& l) { return l.startsWith(label); }),
                qPrintable(label));
        // Missing fields print as nothing: a customer never reads the word "null" on a slip.
        QVERIFY2(
            !slip.join(QLatin1Char('\n')).contains(QLatin1String("null")), qPrintable(slip.join(QLatin1Char('\n'))));
        // The gaps are covered up on paper, so the log has to name them.
        QVERIFY(log.anyContains(QStringLiteral("no signed-in site")));
        QVERIFY(log.anyContains(QStringLiteral("product not found")));
    }

    // A pro forma prints the lines and totals only. The fixture's cash and card tenders are still
    // there, but no tender line, change, balance or card copy may appear.
    void proFormaGolden()
    {
        SlipFixture shop;
        shop.basket.status = 5;
        // Not a completed sale: its discount is the sale discount alone, here none.
        shop.basket.discount.reset();
        // Three copies, the account balance and an account tender are set up to show they have no
        // effect: the expected list holds a single slip with one cut.
        shop.lookup.copiesSetting = QStringLiteral("3");
        shop.lookup.showAccountBalance = true;
        shop.addTender(QStringLiteral("Account"), 10);
        const QStringList slip = describeSlip(buildProForma(shop.basket, shop.lines, shop.printer, shop.lookup));
        // kTotals is used whole here, with its closing blank, because no saving line takes that
        // place.
        const QStringList expected = QStringList {QStringLiteral("[init 19]")}
            + shopHeading(QStringLiteral("PRO FORMA")) + QStringList {QStringLiteral("Note: Table 4"), QString()}
            + kHeaderLines + kCustomer + QStringList {QString(), kRule} + kLines + kTotals + QStringList {kRule}
            + kClosing;
        QCOMPARE(slip, expected);
    }

    // The slip for a card payment that was turned down during a sale. It leaves out the note and
    // the customer block, and then gives the card copies under their own heading.
    void failedSlipGolden()
    {
        SlipFixture shop;
        // Without a number the shop heading falls back to "B-0001", while the card copies leave
        // the number empty.
        shop.basket.documentNumber.reset();
        shop.card->resCode = QString();
        shop.card->resDesc = QString();
        // The amount on the card copies comes from this text in cents, "-250" as -2.50, and not
        // from the tender, which holds 30.
        const QStringList slip = describeSlip(
            buildUnsuccessfulReceipt("-250", shop.basket, shop.lines, shop.printer, shop.lookup, *shop.card));
        QStringList expected = QStringList {QStringLiteral("[init 19]")}
            + shopHeading(QStringLiteral("UNSUCCESSFUL TRANSACTION"), QStringLiteral("B-0001"))
            + QStringList {QString()} + kHeaderLines + kLines + kTotals + QStringList {kRule} + kClosing;
        Tender failed = *shop.card;
        // The same table and signature notice as after a purchase, but without the thanks at the
        // end.
        for (const bool merchant : {true, false}) {
            expected += copyHead({QStringLiteral("TRANSACTION UNSUCCESSFUL")}, QString(), merchant);
            expected += cardRows(merchant, QString(), failed);
            expected += bold(row(QStringLiteral("TOTAL:"), QStringLiteral("-2.50")));
            expected += notRequired();
            expected += QStringList {QString(), QString(), QStringLiteral("[cut]")};
        }
        QCOMPARE(slip, expected);
        QVERIFY(slip.contains(row(QStringLiteral("Status:"), QStringLiteral(" - "))));
    }

    void failedAccountPaymentGolden()
    {
        SlipFixture shop;
        shop.basket.status = 5;
        // With no header or footer text the expected slip has neither their lines nor the rules
        // that go with them.
        shop.lookup.headerLines.clear();
        shop.lookup.footerLines.clear();
        // This builder takes no basket lines, so the totals follow right after the first rule.
        const QStringList slip = describeSlip(
            buildUnsuccessfulAccountPaymentReceipt("250", shop.basket, shop.printer, shop.lookup, *shop.card));
        QStringList expected = QStringList {QStringLiteral("[init 19]")}
            + shopHeading(QStringLiteral("UNSUCCESSFUL TRANSACTION")) + QStringList {QString(), QString(), kRule}
            + kTotals
            + QStringList {kRule, QString(), QStringLiteral("[align 1]"), QStringLiteral("Powered by Tuvane 2.0"),
                QStringLiteral("Thank you!"), QString(), QString(), QStringLiteral("[cut]")};
        for (const bool merchant : {true, false}) {
            expected += copyHead({QStringLiteral("TRANSACTION UNSUCCESSFUL")}, QStringLiteral("INV-0007"), merchant);
            expected += cardRows(merchant, QStringLiteral("INV-0007"), *shop.card);
            expected += bold(row(QStringLiteral("TOTAL:"), QStringLiteral("2.50")));
            expected += notRequired();
            expected += QStringList {QString(), QString(), QStringLiteral("[cut]")};
        }
        QCOMPARE(slip, expected);
    }

    // The cents arrive as text. Anything that is not a number counts as zero, and fewer than three
    // digits are filled up, so "5" is 0.05.
    void centsAsMoney_data()
    {
        QTest::addColumn<QString>("cents");
        QTest::addColumn<QString>("money");
        QTest::newRow("250") << "250"
                             << "2.50";
        QTest::newRow("-250") << "-250"
                              << "-2.50";
        QTest::newRow("empty") << ""
                               << "0.00";
        QTest::newRow("letters") << "abc"
                                 << "0.00";
        QTest::newRow("5") << "5"
                           << "0.05";
    }
    void centsAsMoney()
    {
        QFETCH(QString, cents);
        QFETCH(QString, money);
        // The :: reaches the function, which the slot of the same name would hide.
        QCOMPARE(::centsAsMoney(cents), money);
    }

    // A printer without a width counts as 42 characters wide.
    void widthsShapeRulesAndTotals_data()
    {
        QTest::addColumn<std::optional<qint64>>("width");
        QTest::addColumn<int>("expected");
        QTest::newRow("unset") << std::optional<qint64>() << 42;
        QTest::newRow("48") << std::optional<qint64>(48) << 48;
    }
    void widthsShapeRulesAndTotals()
    {
        QFETCH(std::optional<qint64>, width);
        QFETCH(int, expected);
        SlipFixture shop;
        shop.printer.charactersPerLine = width;
        for (const QByteArray& bytes : {buildReceipt(shop.basket, shop.lines, false, shop.printer, shop.lookup),
                 buildProForma(shop.basket, shop.lines, shop.printer, shop.lookup),
                 buildUnsuccessfulReceipt("250", shop.basket, shop.lines, shop.printer, shop.lookup, *shop.card)}) {
            const QStringList slip = describeSlip(bytes);
            QVERIFY(slip.contains(QString(expected, QLatin1Char('-'))));
            // Half the line for the TOTAL row: 21 of 42, or 24 of 48.
            QVERIFY(slip.contains(row(QStringLiteral("TOTAL"), QStringLiteral("60.00"), expected / 2)));
            // The copy's hyphen line stays 20 long; its rows fill the width.
            for (const QString& line : slip) {
                // Entries that start with a bracket are commands and take no room on the paper.
                if (!line.startsWith(QLatin1Char('[')))
                    QVERIFY2(line.size() <= expected, qPrintable(line));
            }
        }
    }

    // Amounts have two decimals and no thousands separator. 0.125 can be held exactly in a double,
    // so it is a true half and shows the rounding away from zero on both sides. An amount that
    // rounds to nothing loses its minus sign: -0.001 prints as 0.00.
    void moneyFormat_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("text");
        QTest::newRow("whole") << 3.0 << "3.00";
        QTest::newRow("negative") << -20.0 << "-20.00";
        QTest::newRow("half away from zero") << 0.125 << "0.13";
        QTest::newRow("negative half") << -0.125 << "-0.13";
        QTest::newRow("tiny negative") << -0.001 << "0.00";
        QTest::newRow("no grouping") << 1234567.891 << "1234567.89";
        QTest::newRow("NaN") << std::nan("") << "NaN";
    }
    void moneyFormat()
    {
        QFETCH(double, value);
        QFETCH(QString, text);
        QCOMPARE(slipMoney(value), text);
    }

    // The test page takes no printer, so it shows both widths, 42 and 48, for the reader to see
    // which one fits the paper.
    void testPrintGolden()
    {
        const QStringList sample {QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZ"),
            QStringLiteral("abcdefghijklmnopqrstuvwxyz"), QStringLiteral("0123456789"),
            QStringLiteral("!\"#$%&'()*+,-./:;<=>?@[\\]^_`{|}~")};
        // The sample is printed twice to compare the two weights: bold stays on from the title
        // until after the first run, and the second run is plain.
        const QStringList expected
            = QStringList {QStringLiteral("[init 19]"), QStringLiteral("[align 1]"), QStringLiteral("[size 17]"),
                  QStringLiteral("[bold 1]"), QStringLiteral("TEST PRINT"), QString(), QStringLiteral("[size 1]"),
                  QStringLiteral("Test Print"), QStringLiteral("[size 0]"), QString(), QStringLiteral("[align 0]"),
                  QStringLiteral("Seperator: 42"), QString(42, '-'), QString(), QStringLiteral("Seperator: 48"),
                  QString(48, '-'), QString(), QStringLiteral("[size 0]")}
            + sample + QStringList {QStringLiteral("[bold 0]"), QString()} + sample
            + QStringList {QString(), QString(), QStringLiteral("[cut]")};
        QCOMPARE(describeSlip(buildPrintTest()), expected);
        // The sample has 32 signs once the escapes are read, which guards the literal above
        // against a lost or doubled backslash.
        QCOMPARE(sample.last().size(), 32);
    }
};

// Supplies main and runs the slots. The moc file is included below the class because Q_OBJECT is
// used in a .cpp file, and its generated code needs the class to be declared first.
QTEST_MAIN(TestSaleSlips)
#include "test_sale_slips.moc"
