#pragma once

#include "models/basket.h"
#include "models/basket_line.h"
#include "models/tender.h"
#include "output/receipts/receipt_command_generator.h"
#include "output/receipts/slip_lookup.h"

#include <QByteArray>
#include <memory>
#include <vector>

// The pieces the sale slips share: the receipt's heading, shop, line, total and footer blocks and
// the card-transaction copy. Each appends through the slip's one generator.
struct SlipWriter
{
    QByteArray& bytes;
    ReceiptCommandGenerator& out;
    const SlipLookup& lookup;
    const Basket& basket;
    int width;

    void blank() { bytes.append('\n'); }
    void rule() { out.printSeparator(width); }

    // Centred, large and bold: the title, then the shop's name, the document number and, when
    // given, the line under it (what a refund credits).
    void heading(const QString& title, const QString& underNumber = {});
    // The date and time row, the shop's block (its e-mail and phone when it has them, its VAT
    // number when asked and it has one) and the cashier line.
    void shopBlock(bool withVatNumber = false);
    // The header lines (when any), then a blank line and a rule.
    void headerBlock();
    // The customer: withCity and withBalance select the receipt's long form.
    void customerBlock(bool withCity, bool withBalance);
    // One row group per top-level line, then a rule and the sale discount and tip rows, signed so
    // that the lines and these rows add up to the TOTAL (a void has neither: it totals nothing).
    void lineBlock(const std::vector<std::shared_ptr<BasketLine>>& lines);
    // The double-width TOTAL row and the three total lines, with a completed sale's total saving
    // (its discount, line discounts included) when asked, ending with a blank line.
    void totalBlock(bool withSaving = false);
    // The footer lines (when any), the closing lines and the cut.
    void closing();

    // The customer's name or "Unkown Customer".
    QString customerName() const;
    QString cashierFirstName() const;
};

// The card-transaction copy of one tender.
struct CardCopy
{
    const Tender& tender;
    bool customerCopy = false;
    // The lines under the alignment: "PURCHASE", "REFUND", the reversal lines or "TRANSACTION UNSUCCESSFUL".
    QStringList kindLines;
    // The document number as the copy prints it.
    QString documentNumber;
    QString date;
    QString time;
    QString total;
    bool signatureLine = false;
    // The "Thank you!" and "Powered by adumo Payments" lines.
    bool thanks = true;
};
void printCardCopy(SlipWriter& slip, const CardCopy& copy);

// A void books the negation of each tender; a card tender's negation is a copy the card service
// never made (same RRN, the opposite amount, after it), so no card copy is printed of it.
bool isVoidsCardCopy(bool voided, const std::vector<std::shared_ptr<Tender>>& tenders, const Tender& tender);

// The copy's kind lines by the tender's transaction type and amount.
QStringList cardKindLines(const Tender& tender);
// Whether the merchant copy asks for a signature: a card-verification result naming signature
// ("5E", "1E", "3F"), or, with none reported, an entry mode of "901", "801" or "010".
bool merchantCopyNeedsSignature(const Tender& tender);
