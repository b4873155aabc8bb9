/*
 * Prints a sale's slips and opens the drawer: each print function builds jobs for the configured
 * printers and hands them to sendAll, which starts them together and gathers the failures into a
 * PrintOutcome. The bytes are all built before the first send. sendJob turns exceptions into
 * values, so one failing printer does not keep the others from being awaited. printAndReport waits
 * for an outcome and shows its failures in one toast. No state is kept here; the printers are read
 * from the store for each print.
 */
#include "flows/till/sale_printing.h"

#include "blocs/bloc.h"
#include "blocs/screen_context.h"
#include "flows/till/till_services.h"
#include "output/receipts/kitchen_order.h"
#include "output/receipts/open_cashdrawer.h"
#include "output/receipts/pro_forma.h"
#include "output/receipts/receipts_log.h"
#include "output/receipts/slip_formats.h"
#include "output/receipts/slip_lookup.h"
#include "output/receipts/tax_invoice.h"
#include "output/receipts/unsuccessful_account_payment.h"
#include "output/receipts/unsuccessful_transaction.h"
#include "platform/raw_spooler.h"
#include "store/box.h"
#include "store/store.h"

#include <QSet>

namespace {

// One slip for one printer; what points at a string literal, so it needs no owner.
struct Job
{
    std::shared_ptr<ReceiptPrinter> printer;
    QByteArray bytes;
    const char* what; // for the log
};

QString printerName(const ReceiptPrinter& printer)
{
    return textOr(printer.description, QStringLiteral("Unknown Printer"));
}

// error is the text for the log; reason stays empty unless the spooler itself refused, because
// only a refusal's words are shown to the cashier.
struct JobError
{
    QString error;
    QString reason;
};

QCoro::Task<std::optional<JobError>> sendJob(Job job)
{
    // Everything is caught, so awaiting a job in sendAll does not throw and the remaining jobs are
    // still collected.
    try {
        co_await tillServices().printReceipt(job.printer, std::move(job.bytes));
        co_return std::nullopt;
    } catch (const SpoolerRefusal& refusal) {
        const QString reason = QString::fromUtf8(refusal.what());
        co_return JobError {reason, reason};
    } catch (const std::exception& error) {
        co_return JobError {QString::fromUtf8(error.what()), {}};
    } catch (...) {
        co_return JobError {QStringLiteral("unknown error"), {}};
    }
}

// Every job starts before the first is awaited.
QCoro::Task<PrintOutcome> sendAll(std::vector<Job> jobs)
{
    std::vector<QCoro::Task<std::optional<JobError>>> running;
    running.reserve(jobs.size());
    for (const Job& job : jobs) {
        qCDebug(lcReceipts).noquote() << QStringLiteral("Printing %1 for printer: ").arg(QLatin1String(job.what))
                + job.printer->description.value_or(QString());
        // A QCoro task runs when called, up to its first suspension, so this loop starts each
        // send. sendJob takes its own copy of the job, which leaves jobs intact for the names and
        // log texts below.
        running.push_back(sendJob(job));
    }
    PrintOutcome outcome;
    QSet<const ReceiptPrinter*> failed;
    for (std::size_t i = 0; i < running.size(); ++i) {
        const auto error = co_await std::move(running[i]);
        ++outcome.sent;
        if (!error)
            continue;
        qCDebug(lcReceipts).noquote() << QStringLiteral("Error printing %1: ").arg(QLatin1String(jobs[i].what))
                + error->error;
        // A printer is listed once, with its first error. If a lone kitchen printer fails both its
        // receipt and its kitchen order, sent is 2 but failures has one entry; the second error
        // reaches only the log.
        if (!failed.contains(jobs[i].printer.get())) {
            failed.insert(jobs[i].printer.get());
            outcome.failures.push_back({printerName(*jobs[i].printer), error->error, error->reason});
        }
    }
    co_return outcome;
}

bool isKitchen(const ReceiptPrinter& printer)
{
    return printer.isKitchenPrinter.value_or(false);
}

void addKitchenJob(std::vector<Job>& jobs, const std::shared_ptr<ReceiptPrinter>& printer, const Basket& basket,
    const std::vector<std::shared_ptr<BasketLine>>& lines, const SlipLookup& lookup)
{
    const auto productOf = [&lookup](const std::optional<QString>& guid) { return lookup.product(guid); };
    // An empty answer means that none of the lines goes to this printer, so no slip is queued for
    // it.
    if (!kitchenRoutes(lines, {printer}, productOf).empty())
        jobs.push_back({printer, buildKitchenOrder(basket, lines, *printer, lookup), "kitchen order"});
}

} // namespace

std::vector<std::shared_ptr<ReceiptPrinter>> configuredPrinters()
{
    // A missing box and a std::logic_error while reading it both give an empty list, which callers
    // treat as a till without printers.
    try {
        if (Box* box = localStore().box(QStringLiteral("receiptPrinterBox")))
            return box->valuesAs<ReceiptPrinter>();
    } catch (const std::logic_error&) { }
    return {};
}

QCoro::Task<PrintOutcome> printSaleReceipts(std::shared_ptr<Basket> basket,
    std::vector<std::shared_ptr<BasketLine>> lines, bool openDrawer, bool skipKitchenOrder)
{
    const auto printers = configuredPrinters();
    // The empty outcome counts as ok(), so showPrintFailures stays silent; only sent, at 0, tells
    // that nothing was printed.
    if (!basket || printers.empty())
        co_return PrintOutcome {};
    const SlipLookup lookup = SlipLookup::forSale(*basket, lines);
    std::vector<Job> jobs;
    for (const auto& printer : printers) {
        const bool kitchen = isKitchen(*printer);
        // A lone printer takes the receipt even when it is a kitchen printer, and can then get two
        // jobs. With a till printer and a kitchen printer, the first gets the receipt and the
        // second only the kitchen order.
        if (printers.size() == 1 || !kitchen)
            jobs.push_back({printer, buildReceipt(*basket, lines, openDrawer, *printer, lookup), "receipt"});
        if (kitchen && !skipKitchenOrder)
            addKitchenJob(jobs, printer, *basket, lines, lookup);
    }
    co_return co_await sendAll(std::move(jobs));
}

QCoro::Task<PrintOutcome> printReceiptOnEveryPrinter(
    std::shared_ptr<Basket> basket, std::vector<std::shared_ptr<BasketLine>> lines)
{
    if (!basket)
        co_return PrintOutcome {};
    const SlipLookup lookup = SlipLookup::forSale(*basket, lines);
    std::vector<Job> jobs;
    for (const auto& printer : configuredPrinters())
        jobs.push_back({printer, buildReceipt(*basket, lines, false, *printer, lookup), "receipt"});
    co_return co_await sendAll(std::move(jobs));
}

QCoro::Task<PrintOutcome> printKitchenOrdersAll(
    std::shared_ptr<Basket> basket, std::vector<std::shared_ptr<BasketLine>> lines)
{
    if (!basket)
        co_return PrintOutcome {};
    const SlipLookup lookup = SlipLookup::forSale(*basket, lines);
    std::vector<Job> jobs;
    for (const auto& printer : configuredPrinters()) {
        if (isKitchen(*printer))
            addKitchenJob(jobs, printer, *basket, lines, lookup);
    }
    co_return co_await sendAll(std::move(jobs));
}

QCoro::Task<PrintOutcome> printProFormaAll(
    std::shared_ptr<Basket> basket, std::vector<std::shared_ptr<BasketLine>> lines)
{
    if (!basket)
        co_return PrintOutcome {};
    const SlipLookup lookup = SlipLookup::forSale(*basket, lines);
    std::vector<Job> jobs;
    for (const auto& printer : configuredPrinters())
        jobs.push_back({printer, buildProForma(*basket, lines, *printer, lookup), "pro-forma"});
    co_return co_await sendAll(std::move(jobs));
}

QCoro::Task<PrintOutcome> printUnsuccessfulAll(QString amountCentsText, std::shared_ptr<Basket> basket,
    std::vector<std::shared_ptr<BasketLine>> lines, Tender tender)
{
    if (!basket)
        co_return PrintOutcome {};
    const SlipLookup lookup = SlipLookup::forSale(*basket, lines);
    std::vector<Job> jobs;
    for (const auto& printer : configuredPrinters())
        jobs.push_back(
            {printer, buildUnsuccessfulReceipt(amountCentsText, *basket, lines, *printer, lookup, tender), "receipt"});
    co_return co_await sendAll(std::move(jobs));
}

QCoro::Task<PrintOutcome> printUnsuccessfulAccountPaymentAll(
    QString amountCentsText, std::shared_ptr<Basket> basket, Tender tender)
{
    if (!basket)
        co_return PrintOutcome {};
    // This slip has no basket lines, so the lookup is made from the basket alone.
    const SlipLookup lookup = SlipLookup::forSale(*basket, {});
    std::vector<Job> jobs;
    for (const auto& printer : configuredPrinters())
        jobs.push_back({printer,
            buildUnsuccessfulAccountPaymentReceipt(amountCentsText, *basket, *printer, lookup, tender), "receipt"});
    co_return co_await sendAll(std::move(jobs));
}

QCoro::Task<PrintOutcome> openCashDrawerAll()
{
    std::vector<Job> jobs;
    for (const auto& printer : configuredPrinters())
        jobs.push_back({printer, openCashDrawer(), "cash drawer"});
    co_return co_await sendAll(std::move(jobs));
}

QString printFailureMessage(const PrintOutcome& outcome)
{
    QStringList names;
    for (const PrintFailure& failure : outcome.failures)
        names << failure.printer;
    QString message = QStringLiteral("Could not print on %1.").arg(names.join(QStringLiteral(", ")));
    for (const PrintFailure& failure : outcome.failures) {
        if (failure.reason.isEmpty())
            continue;
        // A single failure needs no second mention of its printer; with several, each reason is
        // prefixed. Kitchen refusing with "Paper out" and Bar failing without a reason give "Could
        // not print on Kitchen, Bar. Kitchen: Paper out".
        message += outcome.failures.size() == 1 ? QLatin1Char(' ') + failure.reason
                                                : QStringLiteral(" %1: %2").arg(failure.printer, failure.reason);
    }
    return message;
}

QCoro::Task<void> printAndReport(QCoro::Task<PrintOutcome> print, std::shared_ptr<ScreenContext> context)
{
    const PrintOutcome outcome = co_await std::move(print);
    // Checked after the wait, because the screen may have closed while the printers worked; the
    // shared pointer keeps the context alive, not shown.
    if (context && context->isShown())
        showPrintFailures(*context, outcome);
}

void showPrintFailures(ScreenContext& context, const PrintOutcome& outcome)
{
    if (outcome.ok())
        return;
    context.showToast(printFailureMessage(outcome), QStringLiteral("Printing Failed"), ScreenToastKind::error);
}
