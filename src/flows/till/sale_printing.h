#pragma once

// What the payment, payment-complete, till and sale-detail screens call to print: each helper
// builds one byte list per configured printer (at that printer's width) and starts every send at
// once, so a printer that never answers holds up no other. Nothing here throws; the outcome says
// which printers failed, and showPrintFailures() tells the cashier in one toast.

#include "models/basket.h"
#include "models/basket_line.h"
#include "models/receipt_printer.h"
#include "models/tender.h"

#include <QString>
#include <QStringList>
#include <memory>
#include <qcoro/qcorotask.h>
#include <vector>

class ScreenContext;

struct PrintFailure
{
    QString printer; // its description, or "Unknown Printer"
    QString error;
    QString reason; // the spooler's own words, shown to the person
};

struct PrintOutcome
{
    // How many printers were sent something.
    int sent = 0;
    std::vector<PrintFailure> failures;

    bool ok() const { return failures.empty(); }
};

// The configured printers in the order they were added; empty when none (then the callers open the
// sale's PDF instead).
std::vector<std::shared_ptr<ReceiptPrinter>> configuredPrinters();

// After a sale (and its reprint): with one printer, the receipt on it and, when it is a kitchen
// printer, the kitchen order too; with several, the receipt on every receipt printer and the
// kitchen order on every kitchen printer. skipKitchenOrder leaves the kitchen orders out (they went
// out when the sale was stored). openDrawer ends each receipt with the drawer pulse when cash
// changed hands.
QCoro::Task<PrintOutcome> printSaleReceipts(std::shared_ptr<Basket> basket,
    std::vector<std::shared_ptr<BasketLine>> lines, bool openDrawer, bool skipKitchenOrder = false);
// A sale's reprint from its detail: the receipt on every printer, kitchen printers included, never
// with the drawer pulse.
QCoro::Task<PrintOutcome> printReceiptOnEveryPrinter(
    std::shared_ptr<Basket> basket, std::vector<std::shared_ptr<BasketLine>> lines);
// The kitchen order on every kitchen printer whose categories the basket has (all for a printer
// without categories).
QCoro::Task<PrintOutcome> printKitchenOrdersAll(
    std::shared_ptr<Basket> basket, std::vector<std::shared_ptr<BasketLine>> lines);
// The pro forma slip on every printer, kitchen printers included.
QCoro::Task<PrintOutcome> printProFormaAll(
    std::shared_ptr<Basket> basket, std::vector<std::shared_ptr<BasketLine>> lines);
// The failed-payment slips on every printer, kitchen printers included.
QCoro::Task<PrintOutcome> printUnsuccessfulAll(QString amountCentsText, std::shared_ptr<Basket> basket,
    std::vector<std::shared_ptr<BasketLine>> lines, Tender tender);
QCoro::Task<PrintOutcome> printUnsuccessfulAccountPaymentAll(
    QString amountCentsText, std::shared_ptr<Basket> basket, Tender tender);
// The drawer pulse through every printer.
QCoro::Task<PrintOutcome> openCashDrawerAll();

// Waits for a print and shows its failures on the screen that asked, while that screen is shown.
QCoro::Task<void> printAndReport(QCoro::Task<PrintOutcome> print, std::shared_ptr<ScreenContext> context);
// One toast naming every printer that failed; nothing when all printed.
void showPrintFailures(ScreenContext& context, const PrintOutcome& outcome);
// The toast's message: "Could not print on Kitchen." / "Could not print on Kitchen, Bar.", then what
// a spooler said ("Could not print on till. The print queue till is paused.").
QString printFailureMessage(const PrintOutcome& outcome);
