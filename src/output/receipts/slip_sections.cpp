/*
 * Writes the blocks of a slip to its command generator, from the basket and the records already
 * gathered in the lookup. The blocks share the printer's state: alignment, bold and font size stay
 * as the last command left them. heading ends centred, shopBlock turns to the left, and
 * headerBlock, lineBlock and the footer texts print at whatever alignment they find, so the order
 * of calls shapes the result. The free functions serve the card copies: they classify a tender,
 * choose the wording, decide on a signature, and printCardCopy prints one copy and cuts it off.
 */
#include "output/receipts/slip_sections.h"

#include "output/receipts/receipts_log.h"
#include "output/receipts/slip_formats.h"
#include "rules/payment_money.h"
#include "rules/sale_figures.h"

#include <algorithm>

namespace {

// As wide as "Address: ", so the further address rows line up under the first one.
const QString kNine(9, QLatin1Char(' '));

// Guards the optional rows. It refuses the word "null" as slipText does, but here the caller drops
// the row, label included.
bool printable(const std::optional<QString>& text)
{
    return text && !text->isEmpty() && *text != QLatin1String("null");
}

} // namespace

QString SlipWriter::customerName() const
{
    return lookup.customer ? textOr(lookup.customer->name, QStringLiteral("Unkown Customer"))
                           : QStringLiteral("Unkown Customer");
}

QString SlipWriter::cashierFirstName() const
{
    return lookup.cashier ? textOr(lookup.cashier->fname, QStringLiteral("Unkown")) : QStringLiteral("Unkown");
}

// An empty underNumber prints no row. The block leaves the printer centred, at normal size and not
// bold.
void SlipWriter::heading(const QString& title, const QString& underNumber)
{
    // A missing site or cashier is logged once here and does not stop the slip; the blocks print
    // their fallbacks.
    if (!lookup.site)
        qCWarning(lcReceipts) << "Slip: no signed-in site found";
    if (!lookup.cashier)
        qCWarning(lcReceipts).noquote() << "Slip: cashier not found:" << basket.cashierGuid.value_or(QString());
    out.setAlignment(1);
    out.setFontSize(2, 2);
    out.setBold(true);
    out.printLine(title);
    blank();
    // Double height only: the shop name keeps normal width, so a long one still has the full
    // number of columns.
    out.setFontSize(2, 1);
    out.printLine(
        lookup.site ? textOr(lookup.site->name, QStringLiteral("Unknown Store")) : QStringLiteral("Unknown Store"));
    out.setFontSize(1, 1);
    out.setBold(false);
    out.printLine(textOr(basket.documentNumber, QStringLiteral("B-0001")));
    if (!underNumber.isEmpty())
        out.printLine(underNumber);
    blank();
}

// Sets left alignment for itself and for the blocks after it that set none.
void SlipWriter::shopBlock(bool withVatNumber)
{
    out.setAlignment(0);
    out.setBold(true);
    // The date part takes 16 characters and the time part 14, so at 42 columns 12 spaces stand
    // between them. On a line too narrow for both, formatColumns cuts the date and keeps the time.
    out.printLine(
        ReceiptCommandGenerator::formatColumns(QStringLiteral("Date: ") + slipDateOrZeros(madeOrUpdated(basket)),
            QStringLiteral("Time: ") + slipTimeOrZeros(madeOrUpdated(basket)), width));
    out.setBold(false);
    // An empty Site stands in for a missing one, so each field below reads as unset and needs no
    // null check of its own.
    const Site empty;
    const Site& site = lookup.site ? *lookup.site : empty;
    out.printLine(QStringLiteral("Store: ") + textOr(site.name, QStringLiteral("Unknown")));
    // A label with nothing after it is only noise on a narrow slip.
    if (printable(site.email))
        out.printLine(QStringLiteral("Email: ") + *site.email);
    if (printable(site.phoneNumber))
        out.printLine(QStringLiteral("Phone: ") + *site.phoneNumber);
    // A tax invoice names the seller's VAT registration.
    if (withVatNumber && printable(site.taxNumber))
        out.printLine(QStringLiteral("VAT No: ") + *site.taxNumber);
    // Printed even when address1 is unset, because the rows below are indented to sit under this
    // label.
    out.printLine(QStringLiteral("Address: ") + slipText(site.address1));
    if (printable(site.address2))
        out.printLine(kNine + *site.address2);
    if (printable(site.address3))
        out.printLine(kNine + *site.address3);
    if (printable(site.city))
        out.printLine(kNine + *site.city);
    // An unset sname leaves the first name and a trailing space; printCardCopy prints a fallback
    // word there instead.
    const QString sname = lookup.cashier ? lookup.cashier->sname.value_or(QString()) : QString();
    out.printLine(QStringLiteral("Cashier: ") + cashierFirstName() + QLatin1Char(' ') + sname);
}

// The upper rule belongs to the header texts. Without any, just the blank and the closing rule
// print, so two rules never stand together.
void SlipWriter::headerBlock()
{
    if (!lookup.headerLines.isEmpty()) {
        rule();
        for (const QString& line : lookup.headerLines)
            out.printLine(line);
    }
    blank();
    rule();
}

// Prints nothing at all, not even the rule, unless the basket names a customer and the lookup
// holds one. The balance rows sit inside the withCity branch, so withBalance has no effect without
// withCity.
void SlipWriter::customerBlock(bool withCity, bool withBalance)
{
    if (!basket.communityGuid || !lookup.customer)
        return;
    const Community& customer = *lookup.customer;
    blank();
    out.printLine(QStringLiteral("Customer: ") + customerName());
    out.printLine(QStringLiteral("Customer Phone: ") + textOr(customer.number, QStringLiteral("Unkown")));
    out.printLine(QStringLiteral("Customer Email: ") + textOr(customer.email, QStringLiteral("Unkown")));
    out.printLine(QStringLiteral("Customer VAT: ") + textOr(customer.taxReference, QStringLiteral("Unkown")));
    out.printLine(QStringLiteral("Address: ") + slipText(customer.address1));
    if (printable(customer.address2))
        out.printLine(kNine + *customer.address2);
    if (printable(customer.address3))
        out.printLine(kNine + *customer.address3);
    if (withCity) {
        if (printable(customer.city))
            out.printLine(kNine + *customer.city);
        // Right alignment is meant for the balance rows alone. It is set whether or not one
        // prints, and the matching reset below keeps the next block on the left.
        out.setAlignment(2);
        // Goes by the tender's title, while lookup.accountAmount was summed by the name of the
        // tender type. A change to how account tenders are marked has to keep both in step.
        const auto isAccount = [](const auto& tender) { return tender && tender->title == QLatin1String("Account"); };
        // The stored balance already includes this sale: with 250.00 stored and 100.00 on account
        // the rows read 150.00 before and 250.00 after.
        if (withBalance && customer.type == QLatin1String("0") && lookup.showAccountBalance
            && std::any_of(lookup.tenders.begin(), lookup.tenders.end(), isAccount)) {
            // What the account held before this sale: its balance less what this sale put on it.
            out.printLine(QStringLiteral("Account Balance Before: ")
                + slipMoney(accountBalanceBefore(customer.currentBalance, lookup.accountAmount)));
            out.printLine(QStringLiteral("Account Balance After: ")
                + (customer.currentBalance ? slipMoney(*customer.currentBalance) : QStringLiteral("0.00")));
        } else if (withBalance && basket.status == BasketStatus::accountPayment
            && customer.type == QLatin1String("0")) {
            // An account payment: the account held this payment more before it.
            const double balance = customer.currentBalance.value_or(0);
            // A payment lowers the balance, so it is added back: 150.00 stored after paying 100.00
            // prints 250.00 before. This branch does not ask for the show-balance setting.
            out.printLine(QStringLiteral("Account Balance Before: ")
                + slipMoney(money::amount(money::cents(balance) + money::cents(basket.incl))));
            out.printLine(QStringLiteral("Account Balance After: ") + slipMoney(balance));
        }
        out.setAlignment(0);
    }
    blank();
    rule();
}

// Prints one entry per line and then the rows that apply to the whole sale. The list is passed on
// whole to the sale discount, including the lines skipped in the loop.
void SlipWriter::lineBlock(const std::vector<std::shared_ptr<BasketLine>>& lines)
{
    for (const auto& line : lines) {
        // A line with a parent gets no entry of its own.
        if (!line || line->parent)
            continue;
        const auto product = lookup.product(line->productGuid);
        if (!product)
            qCWarning(lcReceipts).noquote() << "Slip: product not found:" << line->productGuid.value_or(QString());
        // A product that was not gathered costs the line its name only; quantity and price come
        // from the line itself.
        const QString name = product ? textOr(product->name, QStringLiteral("Unkown")) : QStringLiteral("Unkown");
        out.setBold(true);
        out.printLine(ReceiptCommandGenerator::formatColumns(name,
            // A line without a quantity counts once.
            slipMoney(money::amount(line->qty ? money::lineInclCents(*line) : money::cents(line->sell))), width));
        out.setBold(false);
        // An unset quantity prints as 1.0, in step with the amount above, which then is the bare
        // selling price: "1.0 X 12.50" beside 12.50.
        out.printLine(QStringLiteral("   ") + slipQuantity(line->qty.value_or(1)) + QStringLiteral(" X ")
            + slipMoney(line->sell));
        // The discount decides whether the row prints, the percentage is what it shows: 10 prints
        // as "-10.00% Discount".
        if (line->discount && *line->discount != 0)
            out.printLine(QStringLiteral("   -") + slipMoney(line->discountPercentage.value_or(0))
                + QStringLiteral("% Discount"));
        if (line->note && !line->note->isEmpty())
            out.printLine(QStringLiteral("   Note: ") + *line->note);
    }
    rule();
    // A void ends after the rule, with no discount or tip row.
    if (basket.status == BasketStatus::voided)
        return;
    // The lines print at their own discounted prices: only the sale discount comes off them here.
    if (const qint64 discount = money::saleDiscountCents(basket, lines); discount != 0)
        out.printLine(ReceiptCommandGenerator::formatColumns(
            QStringLiteral("Discount"), money::text(money::discountRowCents(discount)), width));
    // An unset tip and a tip of zero both print no row.
    if (basket.tip && *basket.tip != 0)
        out.printLine(ReceiptCommandGenerator::formatColumns(QStringLiteral("Tip"), slipMoney(*basket.tip), width));
}

// Prints the large total, then the three figures behind it. Size, bold and alignment are put back
// before the rule, so later rows can count on normal-width columns again.
void SlipWriter::totalBlock(bool withSaving)
{
    out.setAlignment(2);
    out.setFontSize(1, 2);
    out.setBold(true);
    // At double width half the columns fill the paper.
    out.printLine(ReceiptCommandGenerator::formatColumns(QStringLiteral("TOTAL"), slipMoney(basket.incl), width / 2));
    out.setBold(false);
    out.setFontSize(1, 1);
    out.setAlignment(0);
    rule();
    blank();
    // The sale's stored figures, as every other document prints them; a record without its VAT
    // has it between the other two.
    // A void keeps the figures it voided in its record; it totals nothing.
    const bool voided = basket.status == BasketStatus::voided;
    const double excl = voided ? 0.0 : basket.excl.value_or(0);
    const double incl = basket.incl.value_or(0);
    out.printLine(QStringLiteral("Total Excl. = ") + slipMoney(excl));
    // Only an unset VAT is worked out: 115.00 incl. and 100.00 excl. give 15.00. A stored VAT of 0
    // prints as 0.00.
    out.printLine(QStringLiteral("Total VAT   = ") + slipMoney(!voided && basket.vat ? *basket.vat : incl - excl));
    out.printLine(QStringLiteral("Total Incl. = ") + slipMoney(incl));
    // What the sale took off in all, line discounts included: a saving, not a row of the sum above.
    if (withSaving && basket.status == BasketStatus::sale && money::cents(basket.discount) != 0)
        out.printLine(QStringLiteral("Total Saving = ") + slipMoney(basket.discount));
    blank();
}

// Goes last, as it ends in the cut. The footer texts keep the alignment of the block before, and
// centring starts after them. Without footer texts their rule is left out too.
void SlipWriter::closing()
{
    if (!lookup.footerLines.isEmpty()) {
        for (const QString& line : lookup.footerLines)
            out.printLine(line);
        rule();
    }
    blank();
    out.setAlignment(1);
    out.printLine(QStringLiteral("Powered by Tuvane 2.0"));
    out.printLine(QStringLiteral("Thank you!"));
    blank();
    blank();
    out.cutPaper();
}

// Tells whether a card tender of a voided basket merely reverses an earlier one: same rrn,
// opposite amount. With 80.00 followed by -80.00 under one rrn, the second gives true and the
// first false. It relies on the list being in the order the tenders were made.
bool isVoidsCardCopy(bool voided, const std::vector<std::shared_ptr<Tender>>& tenders, const Tender& tender)
{
    if (!voided || tender.title != QLatin1String("PAX") || !tender.rrn || tender.rrn->isEmpty())
        return false;
    for (const auto& earlier : tenders) {
        // Only tenders before this one count, so the search stops on reaching it. It is recognised
        // by address: pass the object held in the list, not a copy. A null entry ends the search
        // as well.
        if (!earlier || earlier.get() == &tender)
            return false;
        // Amounts are compared in cents, since two doubles for the same price need not be exactly
        // opposite.
        if (earlier->title == QLatin1String("PAX") && earlier->rrn == tender.rrn
            && money::cents(earlier->amount) == -money::cents(tender.amount))
            return true;
    }
    return false;
}

// The transaction type is tested before the sign, so a refund stored as -50.00 with type "20"
// reads REFUND, while -50.00 without that type gets the three reversal rows. An unset amount
// counts as 0 and reads PURCHASE.
QStringList cardKindLines(const Tender& tender)
{
    if (tender.transactionType && tender.transactionType->trimmed() == QLatin1String("20"))
        return {QStringLiteral("REFUND")};
    if (tender.amount.value_or(0) >= 0)
        return {QStringLiteral("PURCHASE")};
    return {QStringLiteral("REVERSAL"), QStringLiteral("Transaction was unsuccessful"),
        QStringLiteral("Reversal Transaction processed")};
}

// The CVM results decide whenever they are not blank; the entry code is consulted only without
// them. "1e0300" gives the method "1E" and asks for a signature, "020300" does not. Results
// shorter than four characters never ask for one, and the entry code is not tried then.
bool merchantCopyNeedsSignature(const Tender& tender)
{
    const QString cvm = tender.cvmresults.value_or(QString()).trimmed();
    if (!cvm.isEmpty()) {
        // The first byte of the CVM results names the method performed.
        const QString method = cvm.left(2).toUpper();
        return cvm.size() >= 4
            && (method == QLatin1String("5E") || method == QLatin1String("1E") || method == QLatin1String("3F"));
    }
    const QString entry = tender.posEntryCode.value_or(QString()).trimmed();
    return entry == QLatin1String("901") || entry == QLatin1String("801") || entry == QLatin1String("010");
}

// Prints one complete copy and cuts it, so merchant and customer copies come off as separate
// pieces. The caller settles the wording, date, time, total and signature flag in CardCopy; the
// remaining values come from the tender and the slip.
void printCardCopy(SlipWriter& slip, const CardCopy& copy)
{
    ReceiptCommandGenerator& out = slip.out;
    const Tender& tender = copy.tender;
    // Label left, value right. When a row is too long the label gives way first: at 42 columns
    // "UUID:" and a value of 36 characters just fit with one space, and a longer value starts to
    // cut the label.
    const auto row = [&](const QString& label, const QString& value) {
        out.printLine(ReceiptCommandGenerator::formatColumns(label, value, slip.width));
    };
    // Set at the start because the block printed before may have left another alignment.
    out.setAlignment(1);
    for (const QString& line : copy.kindLines)
        out.printLine(line);
    out.printLine(copy.documentNumber);
    out.printLine(copy.customerCopy ? QStringLiteral("Customer Copy") : QStringLiteral("Merchant Copy"));
    out.printLine(QString(20, QLatin1Char('-')));
    out.setAlignment(0);

    row(QStringLiteral("Date: ") + copy.date, QStringLiteral("Time: ") + copy.time);
    row(QStringLiteral("Merchant ID:"), slipText(tender.mid));
    row(QStringLiteral("Terminal ID:"), slipText(tender.tid));
    row(QStringLiteral("Merchant Name:"),
        slip.lookup.site ? textOr(slip.lookup.site->name, QStringLiteral("Unknown")) : QStringLiteral("Unknown"));
    row(QStringLiteral("Invoice Number:"), slipText(slip.basket.documentNumber));
    const QString sname
        = slip.lookup.cashier ? textOr(slip.lookup.cashier->sname, QStringLiteral("Unkown")) : QStringLiteral("Unkown");
    row(QStringLiteral("Operator:"), slip.cashierFirstName() + QLatin1Char(' ') + sname);
    row(QStringLiteral("Merchant Ref:"), slipText(tender.rrn));
    row(QStringLiteral("Authorisation:"), slipText(tender.authId));
    row(QStringLiteral("Card Number:"), slipText(tender.cardMasked));
    row(QStringLiteral("UUID:"), slipText(tender.eftuuid));
    row(QStringLiteral("POS Entry Mode:"), slipText(tender.posEntryCode));
    // The separator prints even when both parts are unset, so the row keeps its shape.
    row(QStringLiteral("Status:"), slipText(tender.resCode) + QStringLiteral(" - ") + slipText(tender.resDesc));
    row(QStringLiteral("PIN Statement:"), slipText(tender.cvr));
    row(QStringLiteral("EMV App ID:"), slipText(tender.identifier));
    row(QStringLiteral("EMV TVR:"), slipText(tender.tvr));
    row(QStringLiteral("EMV AID:"), slipText(tender.identifier));
    // These three rows appear on the merchant's copy alone.
    if (!copy.customerCopy) {
        row(QStringLiteral("EMV TSI:"), slipText(tender.statusinfo));
        row(QStringLiteral("EMV TC:"), slipText(tender.certificate));
        // An unset result counts as none reported.
        row(QStringLiteral("CVM Results:"), tender.cvmresults.value_or(QString()));
    }
    row(QStringLiteral("Budget Plan:"), slipText(tender.budgetperiod));

    out.setBold(true);
    // The total arrives as finished text and is printed as given, with no rounding or sign change
    // here.
    row(QStringLiteral("TOTAL:"), copy.total);
    out.setBold(false);

    slip.blank();
    // A signature row needs both the flag and a merchant copy, so a customer copy prints the "not
    // required" text even when the flag is set.
    if (copy.signatureLine && !copy.customerCopy) {
        row(QStringLiteral("Signature:"), QString(32, QLatin1Char('_')));
    } else {
        out.setAlignment(1);
        out.printLine(QStringLiteral("Signature not required"));
        out.setAlignment(0);
    }
    // The closing words are centred, and the alignment goes back to the left so that another copy
    // or block can follow.
    if (copy.thanks) {
        slip.blank();
        out.setAlignment(1);
        out.printLine(QStringLiteral("Thank you!"));
        slip.blank();
        out.printLine(QStringLiteral("Powered by adumo Payments"));
        out.setAlignment(0);
    }
    slip.blank();
    slip.blank();
    out.cutPaper();
}
