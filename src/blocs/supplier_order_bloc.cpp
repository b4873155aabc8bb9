/*
 * Keeps supplier orders, received invoices, returns and stock transfers with their lines in two
 * local boxes, and brings them to the backend. A document is a draft until completeDocument stores
 * it with status 1 and flushes it; finishProcessing then sends the owed line deletes, the unsent
 * lines, the document and last the request to process it, and a failed step leaves it pending for
 * another attempt. isUploaded says the backend has the record, isSynced that nothing newer waits
 * here, and a valid deletedAt marks a delete still owed. m_processing names the documents being
 * sent, so that two senders do not overlap. The processing path checks an OwnerGuard after its
 * waits, because the bloc may be gone by then.
 */
#include "blocs/supplier_order_bloc.h"

#include "backend/http_utility.h"
#include "backend/write_journal.h"
#include "blocs/catalogue_write.h"
#include "blocs/current_records.h"
#include "blocs/document_numbers.h"
#include "blocs/owner_guard.h"
#include "blocs/product_bloc.h"
#include "blocs/service_registry.h"
#include "models/product.h"
#include "models/site.h"
#include "platform/analytics.h"
#include "platform/halt_point.h"
#include "rules/payment_money.h"
#include "store/local_store.h"
#include "store/store.h"

#include <QPointer>
#include <QScopeGuard>
#include <algorithm>
#include <qcoro/qcorotimer.h>
#include <stdexcept>

namespace {

// The lines of a document sent at once: four rounds of the connections Qt keeps to one host, so
// that one waiting in Qt's queue, its transfer timeout already running, waits a few answers at most.
constexpr std::size_t kLinesSentAtOnce = 24;
// Reported when a wait ends and the bloc is gone, or the store is no longer the one that was
// written to. The document may already be stored as complete then, so this does not mean that it
// went back to a draft.
const QString kClosedBeforeProcessed = QStringLiteral("The till closed before the document was processed.");

// One row for each type that can be created here: the word its document number is made with, its
// analytics event and its name in the log. A type without a row, such as incomingTransfer, cannot
// go through createDocument.
struct SupplierDocKind
{
    qint64 type;
    const char* docKind;
    const char* event;
    const char* thing; // "Error creating <thing>"
};

// clang-format off
const SupplierDocKind kSupplierDocKinds[] = {
    {supplier_document::order,    "Order",    "supplierOrder_created",   "supplierOrder"},
    {supplier_document::received, "Received", "supplierInvoice_created", "supplierInvoice"},
    {supplier_document::return_,  "Return",   "supplierReturn_created",  "supplierReturn"},
    {supplier_document::transfer, "Transfer", "stockTransfer_created",   "stockTransfer"},
};
// clang-format on

const SupplierDocKind& supplierDocKindOf(qint64 type)
{
    for (const SupplierDocKind& kind : kSupplierDocKinds) {
        if (kind.type == type)
            return kind;
    }
    // A type without a row is a programming error, not a user's mistake. createDocument looks the
    // row up before its try block, so this reaches the caller without the "Error creating" log
    // line.
    throw std::logic_error("Not a document type made on the till.");
}

// The three overloads turn an unset value into nullopt, which the forms pass on to addOrNull, so
// that "not set" stays distinct from 0: an unset discount is not sent as a discount of 0.
std::optional<QString> supplierFormValue(const std::optional<double>& value)
{
    return value ? std::optional<QString>(formValue(*value)) : std::nullopt;
}

std::optional<QString> supplierFormValue(const std::optional<qint64>& value)
{
    return value ? std::optional<QString>(formValue(*value)) : std::nullopt;
}

// For a date, invalid is what counts as unset. A valid one is converted to local time before it is
// formatted, whatever time zone the record holds it in.
std::optional<QString> supplierFormValue(const QDateTime& value)
{
    return value.isValid() ? std::optional<QString>(formValue(value.toLocalTime())) : std::nullopt;
}

// What a failed send says to the user.
QString supplierFailureText(const WriteResult& result)
{
    // No status code means that no HTTP answer arrived, so the user is told about the connection.
    // With a code the backend did answer, and the code is shown.
    if (!result.statusCode)
        return QStringLiteral("The server could not be reached.");
    return QStringLiteral("The server answered %1.").arg(*result.statusCode);
}

// Joins what stopped with why: "A line was not taken." and a status of 500 give "A line was not
// taken. The server answered 500."
QString supplierStepStopped(const QString& step, const WriteResult& result)
{
    return step + QLatin1Char(' ') + supplierFailureText(result);
}

} // namespace

// Cost is brought to whole cents first and VAT is taken from that figure, so the stored VAT always
// belongs to the stored cost. A unit cost of 2.50, a quantity of 4 and a rate of 15 give 1000
// cents of cost and 10.00 * 15 / 100 = 1.50, so 150 cents of VAT. The rate is a percentage, not a
// fraction.
SupplierLineFigures supplierLineFigures(double unitCost, double qty, double vatRate)
{
    SupplierLineFigures figures;
    figures.costCents = money::cents(unitCost * qty);
    figures.vatCents = money::cents(money::amount(figures.costCents) * vatRate / 100.0);
    return figures;
}

// Lists the empty fields in a fixed order: date, reference, supplier, receiving site, sending
// site. An order needs no site and a transfer needs both; a received document needs supplier and
// receiving site, a return supplier and sending site, and an incoming transfer the receiving site
// alone. An empty list means that nothing is missing.
QList<SupplierDocumentField> missingSupplierFields(qint64 type, const SupplierDocumentInput& input)
{
    QList<SupplierDocumentField> missing;
    // Only presence is checked: a text of spaces passes, and a date that cannot be read passes
    // too. Reading it is left to readDocumentDate and readDeliveryDate.
    const auto need = [&](SupplierDocumentField field, const QString& value) {
        if (value.isEmpty())
            missing.append(field);
    };
    need(SupplierDocumentField::date, input.dateText);
    need(SupplierDocumentField::reference, input.reference);
    if (type == supplier_document::order || type == supplier_document::received || type == supplier_document::return_)
        need(SupplierDocumentField::supplier, input.supplierGuid);
    if (type == supplier_document::received || type == supplier_document::incomingTransfer
        || type == supplier_document::transfer)
        need(SupplierDocumentField::receivingSite, input.receivingSiteGuid);
    if (type == supplier_document::return_ || type == supplier_document::transfer)
        need(SupplierDocumentField::sendingSite, input.sendingSiteGuid);
    return missing;
}

namespace {

// Gives the numbers in the order written and leaves their meaning to the caller. Exactly three
// parts are needed, so a time of "14:30" is refused for its missing seconds; spaces around a part
// are allowed, while an empty part or one with letters refuses the whole text.
std::optional<QList<int>> supplierThreeNumbers(const QString& text, QChar separator)
{
    const QStringList parts = text.split(separator);
    if (parts.size() != 3)
        return std::nullopt;
    QList<int> numbers;
    for (const QString& part : parts) {
        bool ok = false;
        const int number = part.trimmed().toInt(&ok);
        if (!ok)
            return std::nullopt;
        numbers.append(number);
    }
    return numbers;
}

// Reads a date and a time divided by exactly one space; a second space, even at the end, makes a
// third part and the text is refused. Nothing is guessed or filled in: the result is nullopt or a
// complete local date and time.
std::optional<QDateTime> supplierReadDate(const QString& text, QChar dateSeparator, bool dayFirst)
{
    const QStringList halves = text.split(QLatin1Char(' '));
    if (halves.size() != 2)
        return std::nullopt;
    const auto date = supplierThreeNumbers(halves[0], dateSeparator);
    const auto time = supplierThreeNumbers(halves[1], QLatin1Char(':'));
    if (!date || !time)
        return std::nullopt;
    // QDate takes year, month, day, so the day-first form is turned round: "7/4/Y" gives the parts
    // 7, 4, Y and is read as day 7 of month 4.
    const QDate day = dayFirst ? QDate((*date)[2], (*date)[1], (*date)[0]) : QDate((*date)[0], (*date)[1], (*date)[2]);
    const QTime at((*time)[0], (*time)[1], (*time)[2]);
    // Three numbers can still name no real moment, such as day 31 of month 2 or hour 25. Qt marks
    // these as invalid and they are refused here.
    if (!day.isValid() || !at.isValid())
        return std::nullopt;
    return QDateTime(day, at, Qt::LocalTime);
}

} // namespace

// Year-month-day with hyphens, then hours:minutes:seconds. It differs from readDeliveryDate in
// both separator and order, so the two texts cannot be exchanged.
std::optional<QDateTime> readDocumentDate(const QString& text)
{
    return supplierReadDate(text, QLatin1Char('-'), false);
}

// Day/month/year with slashes, then hours:minutes:seconds.
std::optional<QDateTime> readDeliveryDate(const QString& text)
{
    return supplierReadDate(text, QLatin1Char('/'), true);
}

// The positions of the lookups matter: documentByGuid asks the order box for lookup 0 (guid), and
// allLinesOf asks the line box for lookup 1 (orderGuid). A lookup put in front of these would make
// both search by the wrong field unless their numbers are changed too.
SupplierOrderBloc::SupplierOrderBloc(QObject* parent)
    : Bloc(parent)
    , m_client(createPerformanceHttpClient())
    , m_orders(bindBox(QStringLiteral("supplierOrderBox")),
          std::vector<IndexedBox<SupplierOrder>::Lookup> {{"guid", [](const SupplierOrder& o) { return o.guid; }}})
    , m_lines(bindBox(QStringLiteral("supplierOrderLineBox")),
          std::vector<IndexedBox<SupplierOrderLine>::Lookup> {
              {"guid", [](const SupplierOrderLine& l) { return l.guid; }},
              {"orderGuid", [](const SupplierOrderLine& l) { return l.orderGuid; }},
          })
{
    bindBox(QStringLiteral("siteBox"));
    bindBox(QStringLiteral("productBox"));
    notify();
}

SupplierOrderBloc::~SupplierOrderBloc() = default;

std::shared_ptr<SupplierOrder> SupplierOrderBloc::documentByGuid(const std::optional<QString>& guid) const
{
    return m_orders.first(0, guid);
}

// Includes the lines whose delete is still owed, which numbering, discarding and deleting a
// document depend on. Use linesOf for what the user should see. A document without a guid has no
// lines.
std::vector<std::shared_ptr<SupplierOrderLine>> SupplierOrderBloc::allLinesOf(const SupplierOrder& document) const
{
    if (!document.guid)
        return {};
    return m_lines.group(1, *document.guid);
}

// Looks at the date alone. A line marked like this stays in the box so that its delete can be
// sent, but linesOf hides it.
bool SupplierOrderBloc::isPendingDelete(const SupplierOrderLine& line)
{
    return line.deletedAt.isValid();
}

// Whether the backend could have this line, even if no answer ever said so: it was accepted once,
// its insert is out now, or the write journal still carries a mark for it. A line for which this
// is false can be dropped locally with nothing owed. Without a guid there is nothing the backend
// could be asked to delete.
bool SupplierOrderBloc::mayBeHeld(const SupplierOrderLine& line)
{
    if (line.isUploaded)
        return true;
    if (!line.guid || line.guid->isEmpty())
        return false;
    const QString path = QStringLiteral("/supplierorderlines");
    return insertIsOut(path, *line.guid) || writeJournal().isMarked(path, *line.guid);
}

// Narrower than mayBeHeld: true only while an insert is on its way or its path and guid are still
// held back after one. An accepted line need not wait, because its insert has been answered and
// cannot arrive after the delete.
bool SupplierOrderBloc::deleteMustWait(const SupplierOrderLine& line)
{
    if (line.isUploaded || !line.guid)
        return false;
    const QString path = QStringLiteral("/supplierorderlines");
    if (insertIsOut(path, *line.guid))
        return true;
    return writeHeldUntil(path, *line.guid).has_value();
}

std::vector<std::shared_ptr<SupplierOrderLine>> SupplierOrderBloc::linesOf(const SupplierOrder& document) const
{
    std::vector<std::shared_ptr<SupplierOrderLine>> lines = allLinesOf(document);
    std::erase_if(lines, [](const auto& line) { return isPendingDelete(*line); });
    return lines;
}

std::vector<std::shared_ptr<SupplierOrderLine>> SupplierOrderBloc::pendingLineDeletes(
    const SupplierOrder& document) const
{
    std::vector<std::shared_ptr<SupplierOrderLine>> lines = allLinesOf(document);
    std::erase_if(lines, [](const auto& line) { return !isPendingDelete(*line); });
    return lines;
}

// Lines with an owed delete are passed over, so adding a product again after its line was removed
// makes a new line instead of reviving the deleted one. With several lines of one product the
// first of the group is returned.
std::shared_ptr<SupplierOrderLine> SupplierOrderBloc::lineOfProduct(
    const SupplierOrder& document, const QString& productGuid) const
{
    for (const auto& line : linesOf(document)) {
        if (line->productGuid == productGuid)
            return line;
    }
    return nullptr;
}

// Leaves out deleted documents and those without a type, and puts the most recently updated first.
// The sort is stable, so documents with equal dates keep their box order.
std::vector<std::shared_ptr<SupplierOrder>> SupplierOrderBloc::documentsOfTypes(
    std::initializer_list<qint64> types) const
{
    std::vector<std::shared_ptr<SupplierOrder>> out;
    for (auto& document : m_orders.box()->valuesAs<SupplierOrder>()) {
        if (document->deletedAt.isValid() || !document->type)
            continue;
        if (std::find(types.begin(), types.end(), *document->type) != types.end())
            out.push_back(std::move(document));
    }
    std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) {
        // Dated documents come before undated ones. Two undated ones fall through to the
        // comparison below, where neither is greater, so they count as equal and the ordering
        // stays valid for the sort.
        if (a->updatedAt.isValid() != b->updatedAt.isValid())
            return a->updatedAt.isValid();
        return a->updatedAt > b->updatedAt;
    });
    return out;
}

// Looks at every record without building a list of documents. A missing status counts as 0, so a
// receipt whose status was never set is a draft here as well.
bool SupplierOrderBloc::hasReceiptDrafts() const
{
    bool found = false;
    m_orders.box()->forEach([&](const BoxKey&, const std::shared_ptr<Record>& record) {
        const auto* document = dynamic_cast<const SupplierOrder*>(record.get());
        if (document
            && (document->type == supplier_document::received || document->type == supplier_document::incomingTransfer)
            && document->status.value_or(0) == 0 && !document->deletedAt.isValid())
            found = true;
    });
    return found;
}

// Status 1 means completed on the till, and only then does isSynced matter: false is pending, true
// is processed. Any other status, or none, is a draft, even with isSynced true, so clearing
// isSynced on a processed document would make it pending again.
SupplierDocumentState SupplierOrderBloc::stateOf(const SupplierOrder& document)
{
    if (document.status.value_or(0) != 1)
        return SupplierDocumentState::draft;
    return document.isSynced ? SupplierDocumentState::processed : SupplierDocumentState::pending;
}

// Adds whole cents so that the total is exactly the sum of the rounded lines: costs of 0.10 and
// 0.20 add up as 10 + 20 = 30 cents, without the drift of floating-point sums. No lines give zero
// for both figures.
SupplierDocumentTotals SupplierOrderBloc::totalsOf(const std::vector<std::shared_ptr<SupplierOrderLine>>& lines)
{
    SupplierDocumentTotals totals;
    for (const auto& line : lines) {
        totals.exclCents += money::cents(line->cost);
        totals.vatCents += money::cents(line->vat);
    }
    return totals;
}

// Stores an empty draft for the signed-in site, with a number made for its kind. Unlike the line
// methods it passes a failure on to the caller, who has no document to go on with. The event and
// the notification come after the add, so neither reports a document that was not stored.
QCoro::Task<std::shared_ptr<SupplierOrder>> SupplierOrderBloc::createDocument(HelperContext context, qint64 type)
{
    const SupplierDocKind& kind = supplierDocKindOf(type);
    std::shared_ptr<SupplierOrder> document;
    try {
        const auto site = firstSignedIn<Site>(*localStore().box(QStringLiteral("siteBox")));
        if (!site)
            throw std::runtime_error("No site is signed in.");
        document = std::make_shared<SupplierOrder>(SupplierOrderFields {.guid = newGuid(),
            .sguid = guidOr0000(site->guid),
            .type = type,
            .status = 0,
            .name = generateDocNumber(context, QString::fromLatin1(kind.docKind)),
            .updatedAt = QDateTime::currentDateTime()});
        m_orders.add(document);
    } catch (...) {
        // The log names only the kind of document; the reason travels with the exception thrown
        // again below.
        qCDebug(lcBlocs).noquote() << QStringLiteral("Error creating %1").arg(QString::fromLatin1(kind.thing));
        throw;
    }
    AnalyticsService::logEvent(QString::fromLatin1(kind.event));
    notify();
    co_return document;
}

QCoro::Task<std::shared_ptr<SupplierOrder>> SupplierOrderBloc::createSupplierOrder(HelperContext context)
{
    return createDocument(context, supplier_document::order);
}

QCoro::Task<std::shared_ptr<SupplierOrder>> SupplierOrderBloc::createSupplierInvoice(HelperContext context)
{
    return createDocument(context, supplier_document::received);
}

QCoro::Task<std::shared_ptr<SupplierOrder>> SupplierOrderBloc::createSupplierReturn(HelperContext context)
{
    return createDocument(context, supplier_document::return_);
}

QCoro::Task<std::shared_ptr<SupplierOrder>> SupplierOrderBloc::createStockTransfer(HelperContext context)
{
    return createDocument(context, supplier_document::transfer);
}

// Adds a line of quantity 1 at the product's cost. Every failure, an unknown product included, is
// logged and swallowed, so a caller who must know whether the line exists has to look for it
// afterwards.
QCoro::Task<void> SupplierOrderBloc::createStockOrderLine(std::shared_ptr<SupplierOrder> document, QString productGuid)
{
    try {
        const auto product = service<ProductBloc>().productByGuid(productGuid);
        if (!product)
            throw std::runtime_error(QStringLiteral("No product %1.").arg(productGuid).toStdString());
        // The largest number plus one: a count would repeat a number after a deletion.
        qint64 largest = 0;
        for (const auto& line : allLinesOf(*document))
            largest = std::max(largest, line->lineNumber.value_or(0));
        // A product without a cost is reckoned at 0 here, so its VAT is stored as 0, but the
        // line's cost and unit cost below stay unset. That lets a later update tell "no cost
        // known" from a cost of 0.
        const SupplierLineFigures figures
            = supplierLineFigures(product->cost.value_or(0.0), 1.0, product->vat.value_or(0.0));
        // On these lines `sell` holds the unit cost, not a selling price; updateSupplierOrderLine
        // reads it back from there when the quantity changes.
        const std::optional<double> unitCost
            = product->cost ? std::optional<double>(money::amount(money::cents(*product->cost))) : std::nullopt;
        auto line = std::make_shared<SupplierOrderLine>(SupplierOrderLineFields {.guid = newGuid(),
            .orderGuid = document->guid,
            .lineNumber = largest + 1,
            .status = 0,
            .productGuid = productGuid,
            .qty = 1.0,
            .cost = product->cost ? std::optional<double>(money::amount(figures.costCents)) : std::nullopt,
            .sell = unitCost,
            .discount = 0.0,
            .discountPercentage = 0.0,
            .vat = money::amount(figures.vatCents),
            .taxTypeGuid = std::nullopt});
        m_lines.add(line);
    } catch (...) {
        logBlocError(QStringLiteral("Error creating supplierOrderLine: "), std::current_exception());
        co_return;
    }
    notify();
}

// Changes what is given and leaves the other inputs alone, but cost and VAT are worked out again
// on every call, even for a note alone. A change of the product's VAT rate therefore reaches the
// line at its next edit.
QCoro::Task<void> SupplierOrderBloc::updateSupplierOrderLine(std::optional<QString> note, std::optional<double> qty,
    std::shared_ptr<SupplierOrderLine> line, std::optional<double> unitCost, std::shared_ptr<Product> associatedProduct)
{
    try {
        // Not given: the line's own product; a line with none (its product gone) has no VAT.
        const std::shared_ptr<Product> product
            = associatedProduct ? associatedProduct : service<ProductBloc>().productByGuid(line->productGuid);
        const std::optional<double> remembered = line->sell;
        if (qty)
            line->qty = *qty;
        if (unitCost)
            line->sell = *unitCost;
        // A line without a unit cost takes the product's cost, never its selling price.
        double used = 0.0;
        // The given unit cost wins, then the one kept on the line, then the product's, then 0.
        // With 3.50 on the line and 4.00 on the product, a change of quantity goes on with 3.50,
        // so a new catalogue cost does not reprice an existing line.
        if (unitCost)
            used = *unitCost;
        else if (remembered)
            used = *remembered;
        else if (product && product->cost)
            used = *product->cost;
        const double rate = product ? product->vat.value_or(0.0) : 0.0;
        // A line without a quantity is reckoned as one piece, though its quantity stays unset. For
        // a unit cost of 3.50, a quantity of 2 and a rate of 10, the line gets a cost of 7.00 and
        // VAT of 0.70.
        const SupplierLineFigures figures = supplierLineFigures(used, line->qty.value_or(1.0), rate);
        line->cost = money::amount(figures.costCents);
        if (note)
            line->note = *note;
        line->vat = money::amount(figures.vatCents);
        // finishProcessing sends only lines with isSynced false, so an edit that did not clear it
        // would not reach the backend before the document is processed.
        line->isSynced = false;
        // A line that is not in the box is changed in memory only; saving is for stored records.
        if (line->isInBox())
            line->save();
    } catch (...) {
        logBlocError(QStringLiteral("Error updating supplierOrderLine: "), std::current_exception());
        co_return;
    }
    notify();
}

// The local half of a removal: nothing is sent, and a line that has already left the box is no
// error. removeOrderLine comes here once the backend owes nothing for the line.
QCoro::Task<void> SupplierOrderBloc::deleteSupplierOrderLine(std::shared_ptr<SupplierOrderLine> line)
{
    try {
        if (line->isInBox())
            m_lines.remove(line);
        AnalyticsService::logEvent(QStringLiteral("supplierOrderLine_deleted"));
    } catch (...) {
        logBlocError(QStringLiteral("Error deleting supplierOrderLine: "), std::current_exception());
        co_return;
    }
    notify();
}

// Asks the backend first and then takes one of two ways: the line leaves the box, or it stays
// there hidden with its delete owed. The second is for a delete that was not taken while the
// backend may hold the line; dropping it then would leave nothing to send the delete from.
QCoro::Task<void> SupplierOrderBloc::removeOrderLine(std::shared_ptr<SupplierOrderLine> line)
{
    // An insert still out, or unanswered a moment ago, may land after this DELETE: the delete is
    // owed instead and goes with the upload pass.
    WriteResult result;
    // The result is filled in without a request. With no status code it goes the same way below as
    // a delete that was never answered.
    if (deleteMustWait(*line))
        result.transportError = QStringLiteral("an insert of the line is unanswered");
    else
        result = co_await deleteOrderLineConveyan(line);
    if (!result.statusCode)
        qCDebug(lcBlocs).noquote()
            << QStringLiteral("Error deleting order line in cloud: %1").arg(result.transportError);
    // A 404 counts as success: the backend does not have the line, which is what the delete was
    // for.
    const bool taken = result.succeeded || result.statusCode == 404;
    // A failed delete is owed only if the backend may have the line. For a line that never left
    // the till the failure means nothing, and it is removed like any other.
    if (!taken && mayBeHeld(*line) && line->isInBox()) {
        try {
            line->deletedAt = QDateTime::currentDateTime();
            line->isSynced = false;
            line->save();
        } catch (...) {
            logBlocError(QStringLiteral("Error deleting supplierOrderLine: "), std::current_exception());
            co_return;
        }
        notify();
        co_return;
    }
    co_await deleteSupplierOrderLine(line);
}

// Tries every owed delete and does not stop at a failure. True means that none is left, also when
// there was none to begin with; finishProcessing and the document deletes go on only after true.
QCoro::Task<bool> SupplierOrderBloc::sendPendingLineDeletes(std::shared_ptr<SupplierOrder> document)
{
    bool all = true;
    bool removed = false;
    for (const auto& line : pendingLineDeletes(*document)) {
        if (deleteMustWait(*line)) {
            all = false;
            continue;
        }
        const WriteResult result = co_await deleteOrderLineConveyan(line);
        if (!result.succeeded && result.statusCode != 404) {
            all = false;
            continue;
        }
        try {
            // Asked again because the line may have left the box while its delete was out.
            if (line->isInBox())
                m_lines.remove(line);
            removed = true;
        } catch (...) {
            logBlocError(QStringLiteral("Error deleting supplierOrderLine: "), std::current_exception());
            all = false;
        }
    }
    if (removed)
        notify();
    co_return all;
}

// The orders are collected before anything is sent, each once, because the sends below wait and
// remove lines from the box that is being walked here.
QCoro::Task<void> SupplierOrderBloc::sendAllPendingLineDeletes()
{
    QStringList owing;
    m_lines.box()->forEach([&](const BoxKey&, const std::shared_ptr<Record>& record) {
        const auto* line = dynamic_cast<const SupplierOrderLine*>(record.get());
        if (line && isPendingDelete(*line) && line->orderGuid && !owing.contains(*line->orderGuid))
            owing.append(*line->orderGuid);
    });
    for (const QString& guid : owing) {
        auto document = documentByGuid(guid);
        // The lines can outlast their document. sendPendingLineDeletes finds them by the
        // document's guid alone, so an unsaved record with just that guid is enough to send them.
        if (!document) {
            document = std::make_shared<SupplierOrder>();
            document->guid = guid;
        }
        if (!co_await sendPendingLineDeletes(document))
            qCDebug(lcBlocs).noquote() << QStringLiteral("Order %1 still owes a line's delete").arg(guid);
    }
}

// One line per product: the first call adds it with quantity 1, and later calls raise it, so three
// calls for one product give a single line of 3. No unit cost is passed on, so a cost already
// entered on the line is kept.
QCoro::Task<void> SupplierOrderBloc::addProduct(std::shared_ptr<SupplierOrder> document, QString productGuid)
{
    if (productGuid.isEmpty() || !document)
        co_return;
    const auto line = lineOfProduct(*document, productGuid);
    if (!line) {
        co_await createStockOrderLine(document, productGuid);
        qCDebug(lcBlocs).noquote() << QStringLiteral("Created new order line for product: %1").arg(productGuid);
        co_return;
    }
    const auto product = service<ProductBloc>().productByGuid(productGuid);
    co_await updateSupplierOrderLine(std::nullopt, line->qty.value_or(0.0) + 1.0, line, std::nullopt, product);
    qCDebug(lcBlocs).noquote() << QStringLiteral("Updated existing order line for product: %1").arg(productGuid);
}

// Replaces the whole header: an unset argument clears its field, unlike in
// updateSupplierOrderLine, where it leaves the field alone. Callers must pass every value they
// want to keep. A failure is only logged, which is why completeDocument checks the document's
// state after its header write.
QCoro::Task<void> SupplierOrderBloc::updateSupplierOrder(std::optional<QString> note, std::optional<QString> reference,
    qint64 status, std::optional<QString> supplierGuid, std::shared_ptr<SupplierOrder> document, double excl,
    double vat, SupplierOrderHeader header)
{
    try {
        m_orders.saveChanged(document, [&](SupplierOrder& d) {
            d.createdAt = header.date;
            d.docNumber = std::move(reference);
            d.supplierGuid = std::move(supplierGuid);
            d.note = std::move(note);
            d.deliveryDate = header.deliveryDate;
            d.address1 = std::move(header.address1);
            d.address2 = std::move(header.address2);
            d.address3 = std::move(header.address3);
            d.city = std::move(header.city);
            d.state = std::move(header.state);
            d.zip = std::move(header.zip);
            d.countryCode = std::move(header.country);
            // Amounts pass through whole cents, and the total below is added up in cents as well:
            // 100.00 and 15.00 become 10000 + 1500 = 11500 cents, stored as 115.00.
            d.excl = money::amount(money::cents(excl));
            d.vat = money::amount(money::cents(vat));
            // An incoming transfer is sent with its total including VAT; other kinds leave it to the backend.
            if (d.type == supplier_document::incomingTransfer)
                d.incl = money::amount(money::cents(excl) + money::cents(vat));
            d.receivingLocationGuid = std::move(header.receivingLocationGuid);
            d.sendingLocationGuid = std::move(header.sendingLocationGuid);
            d.status = status;
            // Together with status 1 this is what makes the document pending. Left true, a
            // document being completed would be taken as processed and never be sent for
            // processing.
            d.isSynced = false;
        });
    } catch (...) {
        logBlocError(QStringLiteral("Error updating supplierOrder: "), std::current_exception());
        co_return;
    }
    notify();
}

// The header write for a transfer between sites: as in updateSupplierOrder an unset argument
// clears its field, and failures are logged only.
QCoro::Task<void> SupplierOrderBloc::updateStockTransfer(std::optional<QString> note,
    std::optional<QString> receivingSiteGuid, std::optional<QString> reference, std::optional<QString> sendingSiteGuid,
    qint64 status, double excl, double vat, std::shared_ptr<SupplierOrder> document, QDateTime date)
{
    try {
        m_orders.saveChanged(document, [&](SupplierOrder& d) {
            d.sendingLocationGuid = std::move(sendingSiteGuid);
            d.receivingLocationGuid = std::move(receivingSiteGuid);
            d.createdAt = date;
            d.docNumber = std::move(reference);
            d.note = std::move(note);
            d.excl = money::amount(money::cents(excl));
            d.vat = money::amount(money::cents(vat));
            d.status = status;
            // The delivery date and address are emptied rather than left as they were, so none
            // from an earlier save goes out with the transfer.
            d.deliveryDate = {};
            d.address1.reset();
            d.address2.reset();
            d.address3.reset();
            d.city.reset();
            d.state.reset();
            d.zip.reset();
            d.countryCode.reset();
            d.isSynced = false;
        });
    } catch (...) {
        logBlocError(QStringLiteral("Error updating supplierOrder: "), std::current_exception());
        co_return;
    }
    notify();
}

// Local only; nothing is sent. The lines go before the document, so a failure part of the way
// leaves a document that can be discarded again instead of lines without one. The notification
// goes out even after a failure, because some lines may be gone by then.
void SupplierOrderBloc::discardDocument(const std::shared_ptr<SupplierOrder>& document)
{
    try {
        for (const auto& line : allLinesOf(*document)) {
            if (line->isInBox())
                m_lines.remove(line);
        }
        if (document->isInBox())
            m_orders.remove(document);
    } catch (...) {
        logBlocError(QStringLiteral("Error deleting supplierOrder: "), std::current_exception());
    }
    notify();
}

// The field names are the backend's and differ from the members in places, such as "states" and
// "doc_number". The form also serves as a fingerprint: sendDraft compares it before and after a
// send to notice edits. isUploaded and isSynced are not in it, so marking a document does not
// count as an edit, and neither does a change to any other member left out here.
FormFields SupplierOrderBloc::orderForm(const SupplierOrder& d)
{
    FormFields form;
    form.addOrNull(QStringLiteral("guid"), d.guid);
    form.addOrNull(QStringLiteral("sguid"), d.sguid);
    form.addOrNull(QStringLiteral("supplierguid"), d.supplierGuid);
    form.addOrNull(QStringLiteral("excl"), supplierFormValue(d.excl));
    form.addOrNull(QStringLiteral("incl"), supplierFormValue(d.incl));
    form.addOrNull(QStringLiteral("taxtype"), d.taxTypeGuid);
    form.addOrNull(QStringLiteral("vat"), supplierFormValue(d.vat));
    form.addOrNull(QStringLiteral("status"), supplierFormValue(d.status));
    form.addOrNull(QStringLiteral("doc_number"), d.docNumber);
    form.addOrNull(QStringLiteral("note"), d.note);
    form.addOrNull(QStringLiteral("name"), d.name);
    form.addOrNull(QStringLiteral("address1"), d.address1);
    form.addOrNull(QStringLiteral("address2"), d.address2);
    form.addOrNull(QStringLiteral("address3"), d.address3);
    form.addOrNull(QStringLiteral("longitude"), d.longitude);
    form.addOrNull(QStringLiteral("latitude"), d.latitude);
    form.addOrNull(QStringLiteral("states"), d.state);
    form.addOrNull(QStringLiteral("zip"), d.zip);
    form.addOrNull(QStringLiteral("country_code"), d.countryCode);
    form.addOrNull(QStringLiteral("city"), d.city);
    form.addOrNull(QStringLiteral("delivery_date"), supplierFormValue(d.deliveryDate));
    form.addOrNull(QStringLiteral("type"), supplierFormValue(d.type));
    form.addOrNull(QStringLiteral("sending_location_guid"), d.sendingLocationGuid);
    form.addOrNull(QStringLiteral("receiving_location_guid"), d.receivingLocationGuid);
    return form;
}

// Used in the same two ways as orderForm: as the body of a write, and by sendOrderLine to tell
// whether the line changed while its write was out. A new field that must reach the backend
// belongs here, or changes to it go unnoticed as well.
FormFields SupplierOrderBloc::orderLineForm(const SupplierOrderLine& l)
{
    FormFields form;
    form.addOrNull(QStringLiteral("guid"), l.guid);
    form.addOrNull(QStringLiteral("order_guid"), l.orderGuid);
    form.addOrNull(QStringLiteral("line_no"), supplierFormValue(l.lineNumber));
    form.addOrNull(QStringLiteral("status"), supplierFormValue(l.status));
    form.addOrNull(QStringLiteral("product_guid"), l.productGuid);
    form.addOrNull(QStringLiteral("qty"), supplierFormValue(l.qty));
    form.addOrNull(QStringLiteral("cost"), supplierFormValue(l.cost));
    form.addOrNull(QStringLiteral("sell"), supplierFormValue(l.sell));
    form.addOrNull(QStringLiteral("discount"), supplierFormValue(l.discount));
    form.addOrNull(QStringLiteral("discount_percentage"), supplierFormValue(l.discountPercentage));
    form.addOrNull(QStringLiteral("vat"), supplierFormValue(l.vat));
    form.addOrNull(QStringLiteral("movementguid"), l.movementGuid);
    form.addOrNull(QStringLiteral("note"), l.note);
    form.addOrNull(QStringLiteral("tax_type_id"), l.taxTypeGuid);
    return form;
}

// Builds the form at the moment of the call, so later edits of the document are not part of this
// request. The other writes below do the same.
QCoro::Task<WriteResult> SupplierOrderBloc::insertOrderConveyan(std::shared_ptr<SupplierOrder> document)
{
    return writeThrough(*m_client, WriteVerb::post, QStringLiteral("/supplierorder"), orderForm(*document));
}

QCoro::Task<WriteResult> SupplierOrderBloc::updateOrderConveyan(std::shared_ptr<SupplierOrder> document)
{
    return writeThrough(*m_client, WriteVerb::patch, QStringLiteral("/supplierorder"), orderForm(*document));
}

// A delete names the record by its guid and sends nothing else of it.
QCoro::Task<WriteResult> SupplierOrderBloc::deleteOrderConveyan(std::shared_ptr<SupplierOrder> document)
{
    return writeThrough(*m_client, WriteVerb::delete_, QStringLiteral("/supplierorder"),
        namingForm(QStringLiteral("guid"), document->guid));
}

QCoro::Task<WriteResult> SupplierOrderBloc::insertOrderLineConveyan(std::shared_ptr<SupplierOrderLine> line)
{
    return writeThrough(*m_client, WriteVerb::post, QStringLiteral("/supplierorderlines"), orderLineForm(*line));
}

QCoro::Task<WriteResult> SupplierOrderBloc::updateOrderLineConveyan(std::shared_ptr<SupplierOrderLine> line)
{
    return writeThrough(*m_client, WriteVerb::patch, QStringLiteral("/supplierorderlines"), orderLineForm(*line));
}

QCoro::Task<WriteResult> SupplierOrderBloc::deleteOrderLineConveyan(std::shared_ptr<SupplierOrderLine> line)
{
    return writeThrough(*m_client, WriteVerb::delete_, QStringLiteral("/supplierorderlines"),
        namingForm(QStringLiteral("guid"), line->guid));
}

QCoro::Task<WriteResult> SupplierOrderBloc::processOrderConveyan(std::shared_ptr<SupplierOrder> document)
{
    return writeThrough(*m_client, WriteVerb::post, processPath(), namingForm(QStringLiteral("guid"), document->guid));
}

// A record the backend is known to hold is changed with PATCH, any other is inserted with POST.
// `held` comes from isUploaded, which can be out of date, so a PATCH answered with 404 is followed
// by a POST and the caller gets that second result. Other failures are returned as they are,
// without a second try.
QCoro::Task<WriteResult> SupplierOrderBloc::upsert(QString path, FormFields form, bool held)
{
    if (!held)
        co_return co_await writeThrough(*m_client, WriteVerb::post, path, form);
    WriteResult result = co_await writeThrough(*m_client, WriteVerb::patch, path, form);
    // The backend lost it (or never had it): it is inserted.
    if (result.statusCode == 404)
        result = co_await writeThrough(*m_client, WriteVerb::post, path, form);
    co_return result;
}

// Sends the header and, once it is taken, sets isUploaded. isSynced is left alone on purpose: for
// a completed document it means processed, and having been received is not that yet.
QCoro::Task<WriteResult> SupplierOrderBloc::sendOrder(std::shared_ptr<SupplierOrder> document)
{
    const QString path = QStringLiteral("/supplierorder");
    const FormFields form = orderForm(*document);
    const OwnerGuard alive(this);
    WriteResult result = co_await upsert(path, form, document->isUploaded);
    // The till closed meanwhile: the record is no longer this process's to mark.
    if (!alive)
        co_return result;
    // Without this mark the next send would try to insert the document a second time instead of
    // changing it.
    if (result.succeeded && !document->isUploaded) {
        document->isUploaded = true;
        if (document->isInBox())
            document->save();
    }
    co_return result;
}

// Both flags together: the backend has the line, and has it as it stands here.
void SupplierOrderBloc::markLineSent(const std::shared_ptr<SupplierOrderLine>& line)
{
    line->isUploaded = true;
    line->isSynced = true;
    if (line->isInBox())
        line->save();
}

// Keeps the form it sends and compares it with the line once the answer is in. If a quantity went
// from 2 to 3 in the meantime, the backend has 2, so the line is not marked as synced and is sent
// again later.
QCoro::Task<WriteResult> SupplierOrderBloc::sendOrderLine(std::shared_ptr<SupplierOrderLine> line)
{
    const FormFields form = orderLineForm(*line);
    const OwnerGuard alive(this);
    WriteResult result = co_await upsert(QStringLiteral("/supplierorderlines"), form, line->isUploaded);
    if (!alive)
        co_return result;
    // A line changed while its write was out goes again.
    if (result.succeeded && orderLineForm(*line).pairs() == form.pairs())
        markLineSent(line);
    else if (result.succeeded && !line->isUploaded) {
        // The backend has the line, though in an older version. Recording that makes the next send
        // a PATCH, while isSynced keeps saying that something is still to be sent.
        line->isUploaded = true;
        if (line->isInBox())
            line->save();
    }
    co_return result;
}

// Stores everything on the till before anything is sent: the lines, then the header through
// `writeHeader`, then a flush to disk, and only then finishProcessing. A till that stops in
// between can so take up the document again from its own store. An error after the flush leaves
// the document pending, not a draft.
QCoro::Task<SupplierProcessOutcome> SupplierOrderBloc::completeDocument(
    std::shared_ptr<SupplierOrder> document, bool applyVat, std::function<QCoro::Task<void>()> writeHeader)
{
    SupplierProcessOutcome outcome;
    // Each line's VAT as it was, for a header write that fails after the lines were stored.
    std::vector<std::pair<std::shared_ptr<SupplierOrderLine>, std::optional<double>>> vatBefore;
    try {
        std::vector<std::pair<BoxKey, std::shared_ptr<Record>>> changed;
        for (const auto& line : linesOf(*document)) {
            vatBefore.emplace_back(line, line->vat);
            // Without VAT the lines are stored with 0. Their earlier figures are in vatBefore
            // already, so a line of 1.50 can get its 1.50 back if the document stays a draft.
            if (!applyVat)
                line->vat = 0.0;
            line->isSynced = false;
            // Only lines with a box key can go into the joint write; the others are changed in
            // memory alone.
            if (line->key())
                changed.emplace_back(*line->key(), line);
        }
        if (!changed.empty())
            m_lines.box()->putAll(changed);
        halt_point::pass("supplier document lines stored");
        const OwnerGuard alive(this);
        co_await writeHeader();
        if (!alive) {
            outcome.error = kClosedBeforeProcessed;
            co_return outcome;
        }
        // The header write may log its failure and return normally, so success is read from the
        // document itself: it must now have status 1 and isSynced false. The exception leads to
        // the catch block, which puts the VAT back if the document is still a draft.
        if (stateOf(*document) != SupplierDocumentState::pending)
            throw std::runtime_error("The document could not be stored as completed.");
        halt_point::pass("supplier document stored");
        // Held as being sent while the disk takes it, so that the upload pass waits rather than
        // send it first; finishProcessing takes it over in the same turn as it is let go.
        const QString guid = document->guid.value_or(QString());
        // If another sender has the guid already, it is not taken and, through `holding`, not
        // released here either; otherwise this would end the other one's claim early.
        const bool holding = !guid.isEmpty() && !m_processing.contains(guid);
        if (holding)
            m_processing.insert(guid);
        const auto letGo = qScopeGuard([&] {
            // m_processing belongs to the bloc and must not be touched once the bloc is gone.
            if (holding && alive)
                m_processing.remove(guid);
        });
        const bool sameStore = co_await flushedInTheSameStore();
        if (!alive || !sameStore) {
            outcome.error = kClosedBeforeProcessed;
            co_return outcome;
        }
        halt_point::pass("supplier document flushed");
    } catch (...) {
        logBlocError(QStringLiteral("Error completing supplierOrder: "), std::current_exception());
        outcome.error = QStringLiteral("The document could not be stored on this till.");
        // VAT goes back only while the document is a draft. Once the header was stored as
        // complete, the lines belong to that completed document and have to keep the VAT they were
        // completed with.
        if (stateOf(*document) == SupplierDocumentState::draft) {
            try {
                for (const auto& [line, vat] : vatBefore) {
                    line->vat = vat;
                    if (line->isInBox())
                        line->save();
                }
            } catch (...) {
                logBlocError(QStringLiteral("Error updating supplierOrderLine: "), std::current_exception());
            }
            notify();
        }
        co_return outcome;
    }
    notify();
    co_return co_await finishProcessing(document);
}

// Gives three answers: true if a line carries a stock movement, false if the backend answered and
// none does, and nullopt if it could not be asked. Callers must keep the last two apart, since
// taking "unknown" for "not processed" could process a document twice.
QCoro::Task<std::optional<bool>> SupplierOrderBloc::readBackProcessed(const SupplierOrder& document)
{
    std::vector<std::shared_ptr<SupplierOrderLine>> held;
    try {
        held = co_await HttpUtility().getOrderLines(document.guid.value_or(QString()));
    } catch (...) {
        logBlocError(QStringLiteral("Error reading back order lines: "), std::current_exception());
        co_return std::nullopt;
    }
    // The backend stamps each line it moved with its stock movement.
    for (const auto& line : held) {
        // One stamped line is enough. The text "null" is treated as no movement, the same as an
        // empty one. A document for which no lines come back counts as not processed.
        if (!isEmptyText(line->movementGuid) && line->movementGuid != QLatin1String("null"))
            co_return true;
    }
    co_return false;
}

// Adopts a result reached without this till, so that the document is not sent for processing
// again. True only when the backend confirmed it; an unanswered question gives false and changes
// nothing. Incoming transfers are asked about whatever their flags say.
QCoro::Task<bool> SupplierOrderBloc::takeUpProcessedElsewhere(std::shared_ptr<SupplierOrder> document)
{
    if (!document || isEmptyText(document->guid) || stateOf(*document) == SupplierDocumentState::processed)
        co_return false;
    // Only a document the backend has can have been processed there.
    if (!document->isUploaded && !document->isSynced && document->type != supplier_document::incomingTransfer)
        co_return false;
    const std::optional<bool> processed = co_await readBackProcessed(*document);
    if (!processed || !*processed)
        co_return false;
    qCInfo(lcBlocs).noquote()
        << QStringLiteral("Supplier document %1 was processed at the backend already").arg(*document->guid);
    try {
        // Status 1 and isSynced together make stateOf report processed, even if the document was a
        // draft here. The completion date is filled in only where there is none. A failed save is
        // logged, and the result stays true because the backend has processed the document either
        // way.
        document->status = 1;
        if (!document->createdAt.isValid())
            document->createdAt = QDateTime::currentDateTime();
        document->isSynced = true;
        document->isUploaded = true;
        if (document->isInBox())
            document->save();
    } catch (...) {
        logBlocError(QStringLiteral("Error updating supplierOrder: "), std::current_exception());
    }
    notify();
    co_return true;
}

// Takes a pending document through the steps in an order that matters: deletes, lines and header
// must be on the backend before it is told to process them. Each failure returns at once with a
// text for the user and leaves the document pending, so calling again goes on with whatever is
// still unsent. A document processed already is a success without any request.
QCoro::Task<SupplierProcessOutcome> SupplierOrderBloc::finishProcessing(std::shared_ptr<SupplierOrder> document)
{
    SupplierProcessOutcome outcome;
    if (!document || !document->guid) {
        outcome.error = QStringLiteral("No document to process.");
        co_return outcome;
    }
    if (stateOf(*document) == SupplierDocumentState::processed) {
        outcome.processed = true;
        co_return outcome;
    }
    if (stateOf(*document) != SupplierDocumentState::pending) {
        outcome.error = QStringLiteral("The document is a draft.");
        co_return outcome;
    }
    const QString guid = *document->guid;
    if (m_processing.contains(guid)) {
        // The upload pass (or another screen) is sending it now: its outcome is this one's, not a
        // failure shown while that send may still succeed.
        QPointer<SupplierOrderBloc> self(this);
        // Looks every 50 ms whether the other sender has let the guid go. The QPointer ends the
        // loop if the bloc is destroyed during a sleep; after that only the document is read,
        // which the shared pointer keeps alive.
        while (self && self->m_processing.contains(guid))
            co_await QCoro::sleepFor(std::chrono::milliseconds(50));
        if (stateOf(*document) == SupplierDocumentState::processed)
            outcome.processed = true;
        else
            outcome.error = QStringLiteral("The server did not process the document.");
        co_return outcome;
    }
    // There is no wait between the check above and this insert, so two callers on the same event
    // loop cannot both get past it.
    m_processing.insert(guid);
    // Every await below may outlive the services (the till closed while a send was out): what is
    // left is finished by the next start's upload pass.
    const OwnerGuard alive(this);
    // Lets the guid go on every way out, exceptions included; a guid left in the set would keep
    // later callers waiting in the loop above. It is declared after `alive`, so it is destroyed
    // first and can still ask it.
    struct Release
    {
        const OwnerGuard& alive;
        QSet<QString>& set;
        QString guid;
        ~Release()
        {
            if (alive)
                set.remove(guid);
        }
    } release {alive, m_processing, guid};

    // A line deleted here must be gone on the backend before its document is processed.
    const bool deletesTaken = co_await sendPendingLineDeletes(document);
    if (!alive) {
        outcome.error = kClosedBeforeProcessed;
        co_return outcome;
    }
    // Processing now would move stock for a line the user has removed, so the document waits until
    // the delete is taken.
    if (!deletesTaken) {
        outcome.error = QStringLiteral("A deleted line was not taken by the server.");
        co_return outcome;
    }
    // The lines go a few at a time: each insert waits for its mark to reach the disk, and the marks
    // of the inserts started in one turn reach it in one write; one line at a time, a long document
    // would wait for as many disk syncs and round trips as it has lines.
    std::vector<std::shared_ptr<SupplierOrderLine>> unsent;
    // Lines taken in an earlier attempt are skipped, so a document that stopped half-way sends
    // only the rest.
    for (const auto& line : linesOf(*document)) {
        if (!line->isSynced)
            unsent.push_back(line);
    }
    // With 50 unsent lines the waves are 24, 24 and 2. The next starts only when every line of the
    // one before was taken.
    for (std::size_t first = 0; first < unsent.size(); first += kLinesSentAtOnce) {
        std::vector<QCoro::Task<WriteResult>> wave;
        const std::size_t end = std::min(unsent.size(), first + kLinesSentAtOnce);
        for (std::size_t i = first; i < end; ++i) {
            std::shared_ptr<SupplierOrderLine> line = unsent[i];
            // A QCoro task starts running when it is called, so this loop puts the whole wave on
            // its way and the next one only collects the answers.
            wave.push_back(sendOrderLine(std::move(line)));
        }
        std::optional<WriteResult> refused;
        for (QCoro::Task<WriteResult>& sending : wave) {
            const WriteResult result = co_await std::move(sending);
            if (!alive) {
                outcome.error = kClosedBeforeProcessed;
                co_return outcome;
            }
            halt_point::pass("supplier document line sent");
            // The remaining answers of the wave are still awaited after a refusal, so that lines
            // which were taken get marked and are not sent again. The first refusal is the one
            // reported.
            if (!result.succeeded && !refused)
                refused = result;
        }
        if (refused) {
            outcome.error = supplierStepStopped(QStringLiteral("A line was not taken."), *refused);
            co_return outcome;
        }
    }
    // The header goes after its lines and is sent on every attempt, since isSynced cannot tell
    // here whether an earlier one already delivered it.
    const WriteResult sent = co_await sendOrder(document);
    if (!alive) {
        outcome.error = kClosedBeforeProcessed;
        co_return outcome;
    }
    halt_point::pass("supplier document sent");
    if (!sent.succeeded) {
        outcome.error = supplierStepStopped(QStringLiteral("The document was not taken."), sent);
        co_return outcome;
    }

    WriteJournal& journal = writeJournal();
    // Processing moves stock, so it must not be repeated blindly. A mark in the journal means that
    // a request may have been applied already, and the backend is asked before another one goes
    // out.
    if (journal.isMarked(processPath(), guid)) {
        // An earlier request went out and its answer was lost: it may have been applied.
        if (writeHeldUntil(processPath(), guid)) {
            outcome.error = QStringLiteral("The server has not answered yet; it is asked again later.");
            co_return outcome;
        }
        const std::optional<bool> applied = co_await readBackProcessed(*document);
        if (!alive) {
            outcome.error = kClosedBeforeProcessed;
            co_return outcome;
        }
        // Still unknown, so the mark stays and the next attempt comes back to this question
        // instead of sending a second request.
        if (!applied) {
            outcome.error = QStringLiteral("The server could not be reached.");
            co_return outcome;
        }
        // The lost answer was a success: the document is finished here without another request.
        if (*applied) {
            qCDebug(lcBlocs).noquote() << QStringLiteral("Order %1 was processed already").arg(guid);
            journal.clear(processPath(), guid);
            document->isSynced = true;
            if (document->isInBox())
                document->save();
            notify();
            outcome.processed = true;
            co_return outcome;
        }
        // The backend showed no movement, so the earlier request had no effect. Its mark goes and
        // the request is sent afresh below.
        journal.clear(processPath(), guid);
    }
    qCDebug(lcBlocs).noquote() << QStringLiteral("Processing order");
    const WriteResult processed = co_await processOrderConveyan(document);
    if (!alive) {
        outcome.error = kClosedBeforeProcessed;
        co_return outcome;
    }
    // The document stays pending with its lines and header already on the backend; the next
    // attempt skips the synced lines and comes back to this step.
    if (!processed.succeeded) {
        outcome.error = supplierStepStopped(QStringLiteral("The server did not process the document."), processed);
        notify();
        co_return outcome;
    }
    qCDebug(lcBlocs).noquote() << QStringLiteral("Processed order");
    try {
        // The backend has done its part, so a failed save is logged and the outcome is still a
        // success.
        document->isSynced = true;
        if (document->isInBox())
            document->save();
    } catch (...) {
        logBlocError(QStringLiteral("Error updating supplierOrder: "), std::current_exception());
    }
    halt_point::pass("supplier document processed");
    notify();
    outcome.processed = true;
    co_return outcome;
}

// Sends a draft as it stands without having it processed. A refused line does not stop the others
// or the header, and the result is true only if all of them were taken.
QCoro::Task<bool> SupplierOrderBloc::sendDraft(std::shared_ptr<SupplierOrder> document)
{
    bool all = true;
    for (const auto& line : linesOf(*document)) {
        const WriteResult result = co_await sendOrderLine(line);
        if (!result.succeeded) {
            qCDebug(lcBlocs).noquote()
                << QStringLiteral("Error updating order line in cloud: %1").arg(supplierFailureText(result));
            all = false;
        }
    }
    // The answer is for the version sent: a document completed or changed meanwhile stays unsent.
    const auto sent = orderForm(*document).pairs();
    const WriteResult result = co_await sendOrder(document);
    if (!result.succeeded) {
        qCDebug(lcBlocs).noquote()
            << QStringLiteral("Error updating order in cloud: %1").arg(supplierFailureText(result));
        co_return false;
    }
    // isSynced is set only if every line was taken and the document is unchanged. The check for a
    // draft is vital: on a document completed while the send was out, isSynced would mean
    // processed, and its processing would never be asked for.
    if (all && stateOf(*document) == SupplierDocumentState::draft && orderForm(*document).pairs() == sent) {
        document->isSynced = true;
        if (document->isInBox())
            document->save();
    }
    co_return all;
}

// Deletes at the backend first and then here. True means that every delete needed was taken. If
// one was not and the backend has the document, everything it may hold is kept with a deletion
// date for sendPendingDocumentDeletes.
QCoro::Task<bool> SupplierOrderBloc::deleteDocument(std::shared_ptr<SupplierOrder> document)
{
    bool heard = true;
    const auto lines = allLinesOf(*document);
    for (const auto& line : lines) {
        if (!mayBeHeld(*line))
            continue;
        // This line's insert may still arrive, so no delete is sent for it now and the deletion
        // counts as unfinished.
        if (deleteMustWait(*line)) {
            heard = false;
            continue;
        }
        const WriteResult result = co_await deleteOrderLineConveyan(line);
        if (!result.succeeded && result.statusCode != 404) {
            qCDebug(lcBlocs).noquote()
                << QStringLiteral("Error deleting on remote: %1").arg(supplierFailureText(result));
            heard = false;
        }
    }
    if (document->isUploaded) {
        const WriteResult result = co_await deleteOrderConveyan(document);
        if (!result.succeeded && result.statusCode != 404) {
            qCDebug(lcBlocs).noquote()
                << QStringLiteral("Error deleting on remote: %1").arg(supplierFailureText(result));
            heard = false;
        }
    }
    if (!heard && document->isUploaded) {
        // The backend still holds it: a download would bring it back. It stays here, hidden and
        // marked deleted, until the upload pass has the delete taken.
        try {
            for (const auto& line : allLinesOf(*document)) {
                // Nothing can be owed for a line the backend never had, so it goes at once and
                // only the others are marked. The lines are read afresh because some may have come
                // or gone during the waits above.
                if (!mayBeHeld(*line)) {
                    m_lines.remove(line);
                    continue;
                }
                line->deletedAt = QDateTime::currentDateTime();
                line->isSynced = false;
                line->save();
            }
            m_orders.saveChanged(document, [](SupplierOrder& d) {
                d.deletedAt = QDateTime::currentDateTime();
                d.isSynced = false;
            });
        } catch (...) {
            logBlocError(QStringLiteral("Error deleting supplierOrder: "), std::current_exception());
        }
        notify();
        co_return false;
    }
    discardDocument(document);
    co_return heard;
}

// All three conditions count: a document that was never uploaded has nothing to delete at the
// backend, and one with isSynced set has no change left to send.
bool SupplierOrderBloc::isPendingDelete(const SupplierOrder& document)
{
    return document.deletedAt.isValid() && !document.isSynced && document.isUploaded;
}

// Finishes what deleteDocument had to leave. The list is complete before the first send, because
// discarding changes the box. A document's own delete waits until all its line deletes are taken,
// and a failure moves on to the next document, leaving this one for a later pass.
QCoro::Task<void> SupplierOrderBloc::sendPendingDocumentDeletes()
{
    std::vector<std::shared_ptr<SupplierOrder>> owing;
    for (auto& document : m_orders.box()->valuesAs<SupplierOrder>()) {
        if (isPendingDelete(*document))
            owing.push_back(std::move(document));
    }
    for (const auto& document : owing) {
        if (!co_await sendPendingLineDeletes(document))
            continue;
        const WriteResult result = co_await deleteOrderConveyan(document);
        if (!result.succeeded && result.statusCode != 404) {
            qCDebug(lcBlocs).noquote() << QStringLiteral("Order %1 still owes its delete").arg(*document->guid);
            continue;
        }
        discardDocument(document);
    }
}

// Stores a downloaded record as it is given, without changing its flags. A failure is logged, so
// one bad record does not stop the caller's remaining ones.
QCoro::Task<void> SupplierOrderBloc::createOrderFromDB(std::shared_ptr<SupplierOrder> order)
{
    try {
        m_orders.add(std::move(order));
    } catch (...) {
        logBlocError(QStringLiteral("Error creating order from DB: "), std::current_exception());
    }
    co_return;
}

// Copies the downloaded values over the stored record, which keeps its identity, type, sites,
// creation date and deletion date. Local edits are not looked at and would be overwritten, so
// whether the record holds an unsent change has to be settled before the call.
QCoro::Task<void> SupplierOrderBloc::updateOrderFromDB(
    std::shared_ptr<SupplierOrder> stored, std::shared_ptr<SupplierOrder> d)
{
    try {
        m_orders.saveChanged(stored, [&](SupplierOrder& s) {
            s.supplierGuid = d->supplierGuid;
            s.excl = d->excl;
            s.incl = d->incl;
            s.taxTypeGuid = d->taxTypeGuid;
            s.vat = d->vat;
            s.status = d->status;
            s.docNumber = d->docNumber;
            s.note = d->note;
            s.name = d->name;
            s.address1 = d->address1;
            s.address2 = d->address2;
            s.address3 = d->address3;
            s.latitude = d->latitude;
            s.longitude = d->longitude;
            s.state = d->state;
            s.zip = d->zip;
            s.countryCode = d->countryCode;
            s.city = d->city;
            s.deliveryDate = d->deliveryDate;
            // It is the backend's version now.
            s.isUploaded = true;
            s.isSynced = true;
        });
    } catch (...) {
        logBlocError(QStringLiteral("Error updating order from DB: "), std::current_exception());
    }
    co_return;
}

QCoro::Task<void> SupplierOrderBloc::createOrderLineFromDB(std::shared_ptr<SupplierOrderLine> line)
{
    try {
        m_lines.add(std::move(line));
    } catch (...) {
        logBlocError(QStringLiteral("Error creating order line from DB: "), std::current_exception());
    }
    co_return;
}

// The line's counterpart of updateOrderFromDB. It copies the movement guid as well, the stamp that
// shows the backend moved stock for the line. The line's own guid, its order and its deletion date
// stay as stored.
QCoro::Task<void> SupplierOrderBloc::updateOrderLineFromDB(
    std::shared_ptr<SupplierOrderLine> stored, std::shared_ptr<SupplierOrderLine> d)
{
    try {
        m_lines.saveChanged(stored, [&](SupplierOrderLine& s) {
            s.lineNumber = d->lineNumber;
            s.status = d->status;
            s.productGuid = d->productGuid;
            s.qty = d->qty;
            s.cost = d->cost;
            s.sell = d->sell;
            s.discount = d->discount;
            s.discountPercentage = d->discountPercentage;
            s.vat = d->vat;
            s.movementGuid = d->movementGuid;
            s.note = d->note;
            s.taxTypeGuid = d->taxTypeGuid;
            s.isUploaded = true;
            s.isSynced = true;
        });
    } catch (...) {
        logBlocError(QStringLiteral("Error updating order line from DB: "), std::current_exception());
    }
    co_return;
}

// True for anything the backend does not have exactly as it stands here, an edited draft included.
// This is wider than isOwedToBackend, which leaves such a draft out once it has been uploaded.
bool SupplierOrderBloc::holdsUnsentChange(const SupplierOrder& document)
{
    return !document.isUploaded || !document.isSynced;
}

bool SupplierOrderBloc::holdsUnsentChange(const SupplierOrderLine& line)
{
    return !line.isUploaded || !line.isSynced;
}

// What must still be sent: a document the backend never had, a completed one not yet processed, or
// an owed delete. An uploaded draft with later edits is not owed, though holdsUnsentChange is true
// for it.
bool SupplierOrderBloc::isOwedToBackend(const SupplierOrder& document)
{
    return !document.isUploaded || stateOf(document) == SupplierDocumentState::pending || isPendingDelete(document);
}

bool SupplierOrderBloc::isOwedToBackend(const SupplierOrderLine& line) const
{
    // Settled from the line's own flags first, so a line that was never uploaded is owed even when
    // its document cannot be found.
    if (!line.isUploaded || (isPendingDelete(line) && !line.isSynced))
        return true;
    // A line that was sent and accepted is still owed while its document waits to be processed,
    // because the work it belongs to is unfinished. Without a stored document only the line's own
    // flags decide.
    const auto document = documentByGuid(line.orderGuid);
    return document && stateOf(*document) == SupplierDocumentState::pending;
}
